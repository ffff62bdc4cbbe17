/*
 * Builds the engine's list of locales and answers questions about them: their names and IDs, the
 * order of their characters, and how they write numbers, money, dates and times. The table of
 * Windows locale IDs is the starting point; each ID is turned into an ICU locale name, and ICU's
 * text and patterns are then rewritten in Windows-1252 and Windows picture syntax. PopulateLocales
 * fills the list that the lookups by name, by ID and for character maps scan from the front.
 * Formatting settings don't depend on that list: they are computed from the ID on each call, over
 * fallback values that stay wherever ICU gives nothing. Locale 0 is the built-in ANSI one and
 * never reaches ICU for its settings.
 */
#include "engine/storage/varnexen_locales.h"

#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <numeric>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_order.h"
#include "engine/support/codepage1252.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// ---- TVARNEXLocale -----------------------------------------------------------------------

TVARNEXLocale::TVARNEXLocale(TVARNEXEngineManager* Owner, std::uint32_t ID, std::string Name,
                             std::string ShortName)
    : FOwner(Owner), FID(ID), FName(std::move(Name)), FShortName(std::move(ShortName)) {}

// The map runs from rank to character: entry i holds the code that sorts at place i. It is built
// on the first call, and call_once lets threads ask at the same time; later calls only return the
// finished map.
const TVARNEXCharMap& TVARNEXLocale::GetCharMap() const {
  std::call_once(FCharMapBuilt, [this] {
    std::iota(FCharMap.begin(), FCharMap.end(), 0);
    // A locale that cannot compare keeps code order.
    if (FID == 0 || CompareCharsByLocale(FID, 'a', 'b') == -2) return;
    // The first 32 entries, the control codes, stay in place and only codes from 32 up are
    // ordered. The sort is stable, so characters the locale treats as equal keep their code order
    // and the map comes out the same on each build.
    std::stable_sort(FCharMap.begin() + 32, FCharMap.end(),
                     [this](std::uint8_t a, std::uint8_t b) {
                       return CompareCharByLocale(FID, a, b) < 0;
                     });
  });
  return FCharMap;
}

// Fixed settings that need no ICU. They serve locale 0 as they are, and GetFormatSettings starts
// from them, so a field added to the settings needs a value here.
TVARNEXLocaleSettings AnsiLocaleSettings() {
  TVARNEXLocaleSettings s;
  s.CurrencyString = "";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '-';
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongDateFormat = "dddd, mmmm dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return s;
}

// ---- ICU ---------------------------------------------------------------------------------

namespace icu_locale {
namespace {

// Windows abbreviated language names (LOCALE_SABBREVLANGNAME) of the locales the engine
// offers; a locale without one here is not listed.
struct WindowsLocaleName {
  // The Windows locale ID, also the key by which ICU finds its own locale: 0x0407 is listed with
  // "DEU".
  std::uint32_t ID;
  const char* ShortName;
};
constexpr WindowsLocaleName WindowsLocales[] = {
    {0x0401, "ARA"}, {0x0402, "BGR"}, {0x0403, "CAT"}, {0x0404, "CHT"}, {0x0405, "CSY"},
    {0x0406, "DAN"}, {0x0407, "DEU"}, {0x0408, "ELL"}, {0x0409, "ENU"}, {0x040A, "ESP"},
    {0x040B, "FIN"}, {0x040C, "FRA"}, {0x040D, "HEB"}, {0x040E, "HUN"}, {0x040F, "ISL"},
    {0x0410, "ITA"}, {0x0411, "JPN"}, {0x0412, "KOR"}, {0x0413, "NLD"}, {0x0414, "NOR"},
    {0x0415, "PLK"}, {0x0416, "PTB"}, {0x0418, "ROM"}, {0x0419, "RUS"}, {0x041A, "HRV"},
    {0x041B, "SKY"}, {0x041C, "SQI"}, {0x041D, "SVE"}, {0x041E, "THA"}, {0x041F, "TRK"},
    {0x0421, "IND"}, {0x0422, "UKR"}, {0x0423, "BEL"}, {0x0424, "SLV"}, {0x0425, "ETI"},
    {0x0426, "LVI"}, {0x0427, "LTH"}, {0x0429, "FAR"}, {0x042A, "VIT"}, {0x042D, "EUQ"},
    {0x0436, "AFK"}, {0x0439, "HIN"}, {0x043E, "MSL"}, {0x0456, "GLC"}, {0x0804, "CHS"},
    {0x0807, "DES"}, {0x0809, "ENG"}, {0x080A, "ESM"}, {0x080C, "FRB"}, {0x0810, "ITS"},
    {0x0813, "NLB"}, {0x0814, "NON"}, {0x0816, "PTG"}, {0x0C07, "DEA"}, {0x0C09, "ENA"},
    {0x0C0A, "ESN"}, {0x0C0C, "FRC"}, {0x1007, "DEL"}, {0x1009, "ENC"}, {0x100C, "FRS"},
    {0x1407, "DEC"}, {0x1409, "ENZ"}, {0x140C, "FRL"}, {0x1809, "ENI"},
};

// Fails on an ICU error, on an empty name, and when the name fills the buffer so exactly that no
// terminator fits. The name is left untouched then.
bool IcuLocaleFor(std::uint32_t id, std::string& name) {
  char buf[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uloc_getLocaleForLCID(id, buf, sizeof buf, &status);
  if (U_FAILURE(status) || n <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return false;
  name.assign(buf, static_cast<std::size_t>(n));
  return true;
}

// UTF-16 to Windows-1252; characters the code page lacks become "?" (narrow and other
// no-break spaces become the code page's no-break space).
std::string To1252(const UChar* text, int32_t length) {
  std::string out;
  // The loop has no step of its own because U16_NEXT moves i, by two units for a surrogate pair. A
  // character outside the basic plane therefore gives one "?" and not two.
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(text, i, length, c);
    if (c == 0x202F || c == 0x2007) c = 0xA0;
    int b = UnicodeToChar1252(static_cast<char32_t>(c));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

using UText16 = std::u16string;

// Names are asked for in English, so the list reads the same whatever the system language is. An
// empty result makes EnumerateSystemLocales leave the locale out.
std::string DisplayName(const std::string& icuLocale) {
  UChar buf[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uloc_getDisplayName(icuLocale.c_str(), "en", buf, 256, &status);
  if (U_FAILURE(status)) return {};
  return To1252(buf, std::min<int32_t>(n, 256));
}

// Pattern text of a date or time style.
UText16 DatePattern(const std::string& loc, UDateFormatStyle timeStyle,
                    UDateFormatStyle dateStyle) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU takes the time style before the date style; the callers pass UDAT_NONE for the half they
  // don't want, so the pattern holds only a date or only a time.
  UDateFormat* fmt = udat_open(timeStyle, dateStyle, loc.c_str(), nullptr, 0, nullptr, 0, &status);
  if (U_FAILURE(status)) return {};
  UChar buf[256];
  int32_t n = udat_toPattern(fmt, false, buf, 256, &status);
  udat_close(fmt);
  if (U_FAILURE(status)) return {};
  return UText16(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(std::min(n, 256)));
}

bool IsPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// An ICU date pattern in the Windows picture syntax.
std::string ToWindowsDatePicture(const UText16& p) {
  std::u16string out;
  for (std::size_t i = 0; i < p.size();) {
    char16_t c = p[i];
    if (c == u'\'') {  // quoted literal, kept with its quotes
      std::size_t end = p.find(u'\'', i + 1);
      // A quote that is never closed takes the rest of the pattern as literal, which also keeps
      // the append and the next i within the text.
      if (end == UText16::npos) end = p.size() - 1;
      out.append(p, i, end - i + 1);
      i = end + 1;
      continue;
    }
    if (!IsPatternLetter(c)) {
      out += c;
      ++i;
      continue;
    }
    // The length of a run of one letter selects the picture, so the whole run is measured and
    // consumed at once. "dd.MM.yy" becomes "dd.MM.yyyy": the two-letter day and month keep their
    // length, and the points are copied as they are.
    std::size_t run = 1;
    while (i + run < p.size() && p[i + run] == c) ++run;
    switch (c) {
      // Each year run becomes four digits, whether ICU wrote "y", "yy" or "yyyy".
      case u'y': case u'Y': case u'u': out += u"yyyy"; break;
      // One to three letters keep their count; longer runs, ICU's five-letter narrow form
      // included, end as the full name.
      case u'M': case u'L': out += run >= 4 ? u"MMMM" : std::u16string(run, u'M'); break;
      case u'd': out += run >= 2 ? u"dd" : u"d"; break;
      case u'E': case u'c': case u'e': out += run >= 4 ? u"dddd" : u"ddd"; break;
      case u'G': out += u"gg"; break;
      default: out.append(run, c); break;
    }
    i += run;
  }
  return To1252(reinterpret_cast<const UChar*>(out.data()), static_cast<int32_t>(out.size()));
}

// First separator character of a pattern (outside quotes, not a letter or blank).
char FirstSeparator(const UText16& p, char fallback) {
  bool quoted = false;
  for (char16_t c : p) {
    // The closing quote switches the flag off before the test below, so that test must also look
    // for the quote itself or it would be returned as the separator.
    if (c == u'\'') quoted = !quoted;
    if (quoted || c == u'\'' || IsPatternLetter(c) || c == u' ' || c == 0xA0 || c == 0x202F) {
      continue;
    }
    std::string s = To1252(reinterpret_cast<const UChar*>(&c), 1);
    return s.empty() ? fallback : s[0];
  }
  return fallback;
}

// Windows ICURRENCY / INEGCURR from an ICU currency pattern.
void CurrencyFormats(const UText16& pattern, std::int32_t& positive, std::int32_t& negative) {
  // Reduces a pattern to its outline: "$" for the currency sign, one "n" for a whole run of digit
  // places, commas and points, and blanks, minus signs and parentheses as they are. "#,##0.00 ¤"
  // gives "n $".
  auto shape = [](std::u16string_view part) {
    std::string s;
    for (char16_t c : part) {
      char t = 0;
      if (c == 0xA4) t = '$';
      else if (c == u'#' || c == u'0' || c == u',' || c == u'.') t = 'n';
      else if (c == u' ' || c == 0xA0 || c == 0x202F) t = ' ';
      else if (c == u'-' || c == u'(' || c == u')') t = static_cast<char>(c);
      if (t && !(t == 'n' && !s.empty() && s.back() == 'n')) s += t;
    }
    return s;
  };
  std::size_t semi = pattern.find(u';');
  std::u16string_view all(pattern);
  std::string pos = shape(all.substr(0, semi));
  // An ICU pattern without a second part writes negatives with a minus in front. The outline "n $"
  // thus gives "-n $", found at place 8 below, while the positive one is at place 3.
  std::string neg = semi == UText16::npos ? "-" + pos : shape(all.substr(semi + 1));
  // The place in each array is the Windows format number itself, so the entries must not be
  // reordered.
  static const char* const positives[] = {"$n", "n$", "$ n", "n $"};
  static const char* const negatives[] = {"($n)", "-$n",  "$-n",   "$n-",   "(n$)",  "-n$",
                                          "n-$",  "n$-",  "-n $",  "-$ n",  "n $-",  "$ n-",
                                          "$ -n", "n- $", "($ n)", "(n $)"};
  // An outline that matches no entry leaves the caller's value as it was.
  for (int i = 0; i < 4; ++i) {
    if (pos == positives[i]) positive = i;
  }
  for (int i = 0; i < 16; ++i) {
    if (neg == negatives[i]) negative = i;
  }
}

// Empty when ICU has no such symbol or fails, which the callers take as a sign to keep their
// fallback.
std::string NumberSymbol(UNumberFormat* fmt, UNumberFormatSymbol symbol) {
  UChar buf[64];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = unum_getSymbol(fmt, symbol, buf, 64, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  return To1252(buf, std::min(n, 64));
}

// Reads count symbols starting at ICU's index first into out[0] onwards, so out must have room for
// count strings. Each symbol has its own status: one that fails leaves its entry unchanged and
// doesn't stop the others.
void DateSymbols(UDateFormat* fmt, UDateFormatSymbolType type, int32_t first,
                 std::string* out, int count) {
  for (int i = 0; i < count; ++i) {
    UChar buf[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = udat_getSymbols(fmt, type, first + i, buf, 128, &status);
    if (U_SUCCESS(status) && n > 0) out[i] = To1252(buf, std::min(n, 128));
  }
}

// Hour part of a time format from an ICU time pattern: "hh" with a leading zero, else "h";
// 12-hour clocks get " AMPM".
std::string WindowsTimeFormat(const UText16& p, bool withSeconds) {
  std::size_t at = p.find_first_of(u"HhKk");
  bool leadingZero = at != UText16::npos && at + 1 < p.size() && p[at + 1] == p[at];
  // In ICU patterns "h" and "K" count twelve hours, "H" and "k" twenty-four. "h:mm a" gives "h:mm
  // AMPM", and "HH:mm" gives "hh:mm".
  bool twelveHour = at != UText16::npos && (p[at] == u'h' || p[at] == u'K');
  std::string f = leadingZero ? "hh" : "h";
  f += withSeconds ? ":mm:ss" : ":mm";
  if (twelveHour) f += " AMPM";
  return f;
}

}  // namespace

// Keeps the order of the table; an ID that ICU can't resolve or name is skipped, so the list may
// be shorter than the table.
std::vector<SystemLocale> EnumerateSystemLocales() {
  std::vector<SystemLocale> list;
  for (const auto& w : WindowsLocales) {
    std::string loc;
    if (!IcuLocaleFor(w.ID, loc)) continue;
    std::string name = DisplayName(loc);
    if (name.empty()) continue;
    list.push_back({w.ID, name, w.ShortName});
  }
  return list;
}

// Zero is refused here although the engine accepts it, because the ANSI locale has no ICU
// counterpart.
bool IsKnownLocaleID(std::uint32_t ID) {
  std::string loc;
  return ID != 0 && IcuLocaleFor(ID, loc);
}

// ICU's version of the locale's collator as dotted numbers. Empty for locale 0, for an unknown ID
// and when the collator can't be opened.
std::string CollationVersion(std::uint32_t ID) {
  std::string loc;
  if (ID == 0 || !IcuLocaleFor(ID, loc)) return {};
  UErrorCode status = U_ZERO_ERROR;
  UCollator* coll = ucol_open(loc.c_str(), &status);
  if (U_FAILURE(status)) return {};
  UVersionInfo version;
  ucol_getVersion(coll, version);
  ucol_close(coll);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}

// Overwrites all of s before anything can fail, so s is usable even when the result is false. True
// means only that the ID was resolved; single values may still be fallbacks.
bool GetFormatSettings(std::uint32_t ID, TVARNEXLocaleSettings& s) {
  // The fallbacks: those of locale 0 except for these.
  s = AnsiLocaleSettings();
  s.CurrencyString = "$";
  s.CurrencyDecimals = 0;
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";

  std::string loc;
  if (ID == 0 || !IcuLocaleFor(ID, loc)) return false;

  UErrorCode status = U_ZERO_ERROR;
  if (UNumberFormat* num = unum_open(UNUM_DECIMAL, nullptr, 0, loc.c_str(), nullptr, &status)) {
    if (U_SUCCESS(status)) {
      std::string t = NumberSymbol(num, UNUM_GROUPING_SEPARATOR_SYMBOL);
      // The separator fields hold one character, so only the first of ICU's symbol is kept. A
      // narrow no-break space has already become 0xA0 in To1252.
      if (!t.empty()) s.ThousandSeparator = t[0];
      std::string d = NumberSymbol(num, UNUM_DECIMAL_SEPARATOR_SYMBOL);
      if (!d.empty()) s.DecimalSeparator = d[0];
    }
    unum_close(num);
  }
  // ICU calls do nothing when handed a failed status, so it must be cleared or a failure with the
  // decimal format would also cost the currency values.
  status = U_ZERO_ERROR;
  if (UNumberFormat* cur = unum_open(UNUM_CURRENCY, nullptr, 0, loc.c_str(), nullptr, &status)) {
    if (U_SUCCESS(status)) {
      std::string c = NumberSymbol(cur, UNUM_CURRENCY_SYMBOL);
      if (!c.empty()) s.CurrencyString = c;
      s.CurrencyDecimals = unum_getAttribute(cur, UNUM_MAX_FRACTION_DIGITS);
      UChar buf[128];
      // The pattern has its own status: if it can't be read, the symbol and decimals set above
      // remain and only the two format numbers keep their fallback.
      UErrorCode ps = U_ZERO_ERROR;
      int32_t n = unum_toPattern(cur, false, buf, 128, &ps);
      if (U_SUCCESS(ps) && n > 0) {
        CurrencyFormats(UText16(reinterpret_cast<const char16_t*>(buf),
                                static_cast<std::size_t>(std::min(n, 128))),
                        s.CurrencyFormat, s.NegCurrFormat);
      }
    }
    unum_close(cur);
  }

  UText16 shortDate = DatePattern(loc, UDAT_NONE, UDAT_SHORT);
  UText16 longDate = DatePattern(loc, UDAT_NONE, UDAT_FULL);
  UText16 shortTime = DatePattern(loc, UDAT_SHORT, UDAT_NONE);
  if (!shortDate.empty()) {
    s.ShortDateFormat = ToWindowsDatePicture(shortDate);
    s.DateSeparator = FirstSeparator(shortDate, '/');
  }
  if (!longDate.empty()) s.LongDateFormat = ToWindowsDatePicture(longDate);
  if (!shortTime.empty()) {
    std::size_t hour = shortTime.find_first_of(u"HhKk");
    // The search starts at the hour letter, so that a mark standing before the hour isn't taken
    // for the time separator.
    UText16 rest = hour == UText16::npos ? shortTime : shortTime.substr(hour);
    s.TimeSeparator = FirstSeparator(rest, ':');
    s.ShortTimeFormat = WindowsTimeFormat(shortTime, false);
    s.LongTimeFormat = WindowsTimeFormat(shortTime, true);
  }

  // A formatter with default styles is enough here, since only its symbol names are read and not
  // its pattern.
  status = U_ZERO_ERROR;
  UDateFormat* fmt = udat_open(UDAT_DEFAULT, UDAT_DEFAULT, loc.c_str(), nullptr, 0, nullptr, 0,
                               &status);
  if (U_SUCCESS(status)) {
    std::string ampm[2];
    DateSymbols(fmt, UDAT_AM_PMS, 0, ampm, 2);
    if (!ampm[0].empty()) s.TimeAMString = ampm[0];
    if (!ampm[1].empty()) s.TimePMString = ampm[1];
    DateSymbols(fmt, UDAT_SHORT_MONTHS, 0, s.ShortMonthNames.data(), 12);
    DateSymbols(fmt, UDAT_MONTHS, 0, s.LongMonthNames.data(), 12);
    // ICU weekdays run 1 (Sunday) to 7.
    DateSymbols(fmt, UDAT_SHORT_WEEKDAYS, 1, s.ShortDayNames.data(), 7);
    DateSymbols(fmt, UDAT_WEEKDAYS, 1, s.LongDayNames.data(), 7);
  }
  if (fmt) udat_close(fmt);
  return true;
}

}  // namespace icu_locale

// ---- Engine manager: locales -------------------------------------------------------------

void TVARNEXEngineManager::PopulateLocales() {
  // Clearing drops the earlier locale objects together with their character maps, so a reference
  // from GetLocaleCharMap must not be kept across this call.
  FLocaleList.clear();
  for (const auto& l : icu_locale::EnumerateSystemLocales()) {
    FLocaleList.push_back(std::make_unique<TVARNEXLocale>(this, l.ID, l.Name, l.ShortName));
    // The phone book order is a second entry for German under its own ID, offered only when ICU
    // can resolve that ID.
    if (l.ID == 0x0407 && icu_locale::IsKnownLocaleID(GermanPhoneBookLocaleID)) {
      FLocaleList.push_back(std::make_unique<TVARNEXLocale>(
          this, GermanPhoneBookLocaleID, "German (German Phone Book)", "DEP"));
    }
  }
  std::stable_sort(FLocaleList.begin(), FLocaleList.end(),
                   [](const auto& a, const auto& b) { return CompareLocaleName(*a, *b) < 0; });
  // Inserted after the sort so that it stays first whatever the other names are.
  FLocaleList.insert(FLocaleList.begin(),
                     std::make_unique<TVARNEXLocale>(this, 0, "ANSI Standard", "ANSI"));
}

// Asks about the ID itself and not the list, so a valid ID need not have an entry that
// ConvertIDToLocaleConstant can find.
bool TVARNEXEngineManager::IsValidLocale(std::uint32_t LocaleID) const {
  return LocaleID == 0 || IsValidLocaleID(LocaleID);
}

bool TVARNEXEngineManager::IsValidLocaleConstant(const std::string& LocaleConstant) const {
  return std::any_of(FLocaleList.begin(), FLocaleList.end(), [&](const auto& l) {
    return SameTextValues(l->Name(), LocaleConstant);
  });
}

// An unknown name gives 0, which is also the ID of "ANSI Standard"; IsValidLocaleConstant tells
// the two apart.
std::uint32_t TVARNEXEngineManager::ConvertLocaleConstantToID(
    const std::string& LocaleConstant) const {
  for (const auto& l : FLocaleList) {
    if (SameTextValues(l->Name(), LocaleConstant)) return l->ID();
  }
  return 0;
}

// Empty when the ID isn't in the list.
std::string TVARNEXEngineManager::ConvertIDToLocaleConstant(std::uint32_t LocaleID) const {
  for (const auto& l : FLocaleList) {
    if (l->ID() == LocaleID) return l->Name();
  }
  return {};
}

// An ID that isn't listed, or a call before the list is filled, gets the ANSI map in plain code
// order. That fallback is static, so the returned reference outlives the call.
const TVARNEXCharMap& TVARNEXEngineManager::GetLocaleCharMap(std::uint32_t LocaleID) const {
  static const TVARNEXLocale ansi(nullptr, 0, "ANSI Standard", "ANSI");
  for (const auto& l : FLocaleList) {
    if (l->ID() == LocaleID) return l->GetCharMap();
  }
  return ansi.GetCharMap();
}

// Replaces what List held; the pairs follow the list's order, with the ANSI locale first once
// PopulateLocales has run.
void TVARNEXEngineManager::GetLocaleNames(
    std::vector<std::pair<std::string, std::uint32_t>>& List) const {
  List.clear();
  for (const auto& l : FLocaleList) List.emplace_back(l->Name(), l->ID());
}

void TVARNEXEngineManager::GetDefaultLocaleSettings(std::uint32_t LocaleID,
                                                    TVARNEXLocaleSettings& Settings) const {
  if (LocaleID == 0) {
    Settings = AnsiLocaleSettings();
    return;
  }
  // The result can be ignored because Settings is filled either way: an ID that ICU doesn't know
  // gets "$" and "M/d/yyyy".
  icu_locale::GetFormatSettings(LocaleID, Settings);
}

void TVARNEXEngineManager::GetLocaleSettings(TVARNEXLocaleSettings& Settings) const {
  Settings = FProcessLocaleSettings;
}

// Replaces the whole set that GetLocaleSettings hands out. GetDefaultLocaleSettings doesn't look
// at it and goes on giving the locale's own values.
void TVARNEXEngineManager::SetLocaleSettings(const TVARNEXLocaleSettings& Settings) {
  FProcessLocaleSettings = Settings;
}

}  // namespace varnex
