// Locales the engine knows, their character sort maps and their number, date and time format
// settings.
//
// Locale 0 is the engine's own "ANSI Standard": byte order, fixed formats, no operating-system
// locale involved. The others are Windows locale IDs served by ICU: collation of the matching
// language and its format data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnex {

class TVARNEXEngineManager;

using TVARNEXCharMap = std::array<std::uint8_t, 256>;

class TVARNEXLocale {
 public:
  TVARNEXLocale(TVARNEXEngineManager* Owner, std::uint32_t ID, std::string Name,
                std::string ShortName);

  std::uint32_t ID() const { return FID; }
  const std::string& Name() const { return FName; }
  const std::string& ShortName() const { return FShortName; }

  // Entries 0..31 are the characters 0..31; entry 32+k the k-th of the characters 32..255 in
  // the locale's order (code order for locale 0). Built on first use; safe from any thread.
  const TVARNEXCharMap& GetCharMap() const;

 private:
  TVARNEXEngineManager* FOwner;
  std::uint32_t FID;
  std::string FName;
  std::string FShortName;
  mutable std::once_flag FCharMapBuilt;
  mutable TVARNEXCharMap FCharMap{};
};

// Mirrors the process-wide format settings the engine uses while importing or exporting text.
struct TVARNEXLocaleSettings {
  std::string CurrencyString;
  std::int32_t CurrencyFormat = 0;
  std::int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::int32_t CurrencyDecimals = 0;
  char DateSeparator = '/';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;   // Sunday first

  bool operator==(const TVARNEXLocaleSettings&) const = default;
};

// The settings of locale 0.
TVARNEXLocaleSettings AnsiLocaleSettings();

// Windows locale ID of the German phone-book sort (German, Germany; sort order 1).
inline constexpr std::uint32_t GermanPhoneBookLocaleID = 0x00010407;

// ICU behind the locales. Locale IDs are Windows LCIDs; text is Windows-1252.
namespace icu_locale {

struct SystemLocale {
  std::uint32_t ID;
  std::string Name;       // English display name, Windows-1252
  std::string ShortName;  // Windows abbreviated language name ("DEU"), never empty
};

// The locales ICU knows that have a Windows ID and abbreviation, one per ID.
std::vector<SystemLocale> EnumerateSystemLocales();

// True when ICU knows the Windows locale ID.
bool IsKnownLocaleID(std::uint32_t ID);

// The version of the collation behind an ID as text ("153.120"), "" for locale 0 or when
// ICU has none. Stored with indexes so a changed collation is noticed.
std::string CollationVersion(std::uint32_t ID);

// Format settings of the locale with the fallbacks of the engine; false when ICU does not
// know the ID (Settings then holds the fallbacks).
bool GetFormatSettings(std::uint32_t ID, TVARNEXLocaleSettings& Settings);

}  // namespace icu_locale

}  // namespace varnex
