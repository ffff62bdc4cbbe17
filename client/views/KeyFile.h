// Licence and serial-number lists read from text files: one entry per line, UTF-8 or, when the
// bytes are not valid UTF-8, Windows-1252; CR LF or LF; blank lines skipped; an entry already
// listed (any case) added once only.
#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace client::views {

// The file's text: UTF-8 when the bytes are valid UTF-8 (a leading byte-order mark dropped),
// else Windows-1252 (its five unassigned bytes as the C1 controls of the same value).
QString DecodeKeyFileText(std::string_view bytes);

// The lines of bytes, each trimmed of blanks, that are not empty and not in `existing` nor
// earlier in the file, compared without regard to case; in file order.
QStringList ReadKeyFile(std::string_view bytes, const QStringList& existing);

// Whether list holds key, compared without regard to case; its index or -1.
int IndexOfKey(const QStringList& list, const QString& key);

}  // namespace client::views
