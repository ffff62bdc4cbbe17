// The data-access layer's message texts (the platform's German texts).
#pragma once

namespace platform::db {

// Holds the German wording of the data layer's errors as inline constants, so every source that
// includes them shares one definition. Texts without a placeholder are complete; those with %s or
// %d are patterns to be filled in before display. The number, order and type of the placeholders
// are a contract with the code that fills them, which the compiler can't check through a plain
// pointer.
inline constexpr const char* SInvalidFieldSize = "Ungültige Feldgröße";
inline constexpr const char* SFieldNameMissing = "Feldname fehlt";
inline constexpr const char* SFieldNotFound = "Das Feld '%s' wurde nicht gefunden";
inline constexpr const char* SDuplicateIndexName = "Doppelter Indexname '%s'";
// Takes the whole field list as asked for, so a ";"-separated list appears as one text.
inline constexpr const char* SNoIndexForFields = "Kein Index für die Felder '%s' vorhanden";
inline constexpr const char* SIndexNotFound = "Index '%s' wurde nicht gefunden";
inline constexpr const char* SUnknownFieldType = "Typ für Feld '%s' ist unbekannt";
inline constexpr const char* SUnsupportedFieldType = "Der Typ von Feld '%s' wird nicht unterstützt";
inline constexpr const char* SParameterNotFound = "Parameter '%s' nicht gefunden";

// The duplicated name comes first, then the place that already holds it.
inline constexpr const char* SDuplicateName = "Doppelter Name '%s' in %s";
inline constexpr const char* SDataSetOpen =
    "Operation kann bei einer geöffneten Datenmenge nicht ausgeführt werden";
inline constexpr const char* SDataSetClosed =
    "Operation kann bei einer geschlossenen Datenmenge nicht ausgeführt werden";
inline constexpr const char* SDataSetEmpty =
    "Operation kann bei einer leeren Datenmenge nicht ausgeführt werden";
inline constexpr const char* SDataSetReadOnly =
    "Eine schreibgeschützte Datenmenge kann nicht geändert werden";
inline constexpr const char* SNotEditing =
    "Datenmenge befindet sich nicht im Editier- oder Einfügemodus";
inline constexpr const char* SRecordNotFound = "Datensatz nicht gefunden";
inline constexpr const char* SFieldRequired = "Feld '%s' muss einen Wert haben";
inline constexpr const char* SFieldReadOnly = "Feld '%s' kann nicht geändert werden";
// Order is field, expected type, actual type. With Preis, Float and String it reads: Typkonflikt
// für Feld 'Preis', erwartet: Float, tatsächlich: String. Swapped types would still format but
// reverse the meaning.
inline constexpr const char* SFieldTypeMismatch =
    "Typkonflikt für Feld '%s', erwartet: %s, tatsächlich: %s";
inline constexpr const char* SDataSetMissing = "Feld '%s' hat keine Datenmenge";
inline constexpr const char* SCircularDataLink = "Zirkuläre Datenverbindungen sind nicht erlaubt";
// The one pattern here that takes an integer; the others take text.
inline constexpr const char* SListIndexError = "Listenindex überschreitet das Maximum (%d)";
inline constexpr const char* SDuplicateString = "Stringliste erlaubt keine Duplikate";
inline constexpr const char* SSortedListError =
    "Operation bei sortierten Stringlisten nicht erlaubt";
inline constexpr const char* SAssignError = "%s kann nicht zu %s zugewiesen werden";
inline constexpr const char* SReadError = "Stream-Lesefehler";
inline constexpr const char* SWriteError = "Stream-Schreibfehler";
// File name first, then the reason for the failure; SFCreateError keeps the same order.
inline constexpr const char* SFOpenError = "Datei %s kann nicht geöffnet werden: %s";
inline constexpr const char* SFCreateError = "Datei %s kann nicht erstellt werden: %s";
// Source type first, then target type, as in SVarOverflow.
inline constexpr const char* SVarTypeCastError =
    "Variante des Typs (%s) konnte nicht in Typ (%s) konvertiert werden";
inline constexpr const char* SVarOverflow =
    "Überlauf bei der Konvertierung einer Variante des Typs (%s) in Typ (%s)";
inline constexpr const char* SNotInCodePage =
    "Der Text '%s' enthält Zeichen, die der Zeichensatz Windows-1252 nicht hat";
inline constexpr const char* SInvalidDate = "'%s' ist kein gültiges Datum";
inline constexpr const char* SDateEncodeError = "Ungültiges Argument zum Codieren des Datums";
inline constexpr const char* SBcdOverflow = "BCD-Überlauf";
inline constexpr const char* SInvalidBinaryValue = "'%s' ist kein gültiger Binärwert";

}  // namespace platform::db
