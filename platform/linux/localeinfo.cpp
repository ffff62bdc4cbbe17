// Regional settings from the C library's locale data.
#include "platform/localeinfo.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/fsroot.h"

namespace platform {

namespace {

// The locale variables of the environment, which name the locale "" stands for.
std::string EnvironmentLocaleKey() {
  std::string key;
  // environ may be null, as after clearenv(), so the pointer is tested before it is read.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "LC_", 3) == 0 || std::strncmp(*e, "LANG=", 5) == 0 ||
        std::strncmp(*e, "LANGUAGE=", 9) == 0) {
      key += *e;
      key += '\n';
    }
  return key;
}

// The environment's locale, loaded again only when the locale variables changed: a scan asks
// for dozens of settings, and loading a locale reads a dozen files.
locale_t EnvironmentLocale() {
  // The mutex guards key and loc together and is held through duplocale, or another thread could
  // free the cached locale while it is being copied.
  static std::mutex mu;
  static std::string key;
  static locale_t loc = static_cast<locale_t>(0);
  std::lock_guard<std::mutex> lock(mu);
  const std::string now = EnvironmentLocaleKey();
  // A failed load leaves loc at 0, so the next call tries again even when the variables are the
  // same.
  if (loc == static_cast<locale_t>(0) || now != key) {
    if (loc != static_cast<locale_t>(0)) freelocale(loc);
    loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    key = now;
  }
  // The caller gets a duplicate of its own to free; the cached object may be freed by any later
  // call that sees changed variables.
  return loc == static_cast<locale_t>(0) ? loc : duplocale(loc);
}

// Owns one locale_t, either a copy of the environment's locale or a named one, and frees it at the
// end of its scope. Loading can fail, so test ok() before Text or Number: both hand loc_ straight
// to nl_langinfo_l, which needs a valid locale.
class Locale {
 public:
  Locale() : loc_(EnvironmentLocale()) {}
  explicit Locale(const char* name) : loc_(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0))) {}
  ~Locale() {
    if (ok()) freelocale(loc_);
  }
  // A copy would hold the same handle, and both destructors would free it.
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  bool ok() const { return loc_ != static_cast<locale_t>(0); }
  std::string Text(nl_item item) const {
    const char* s = nl_langinfo_l(item, loc_);
    return s ? s : "";
  }
  // A one-byte number item; CHAR_MAX (or less than 0) when the locale does not say.
  int Number(nl_item item) const {
    // The byte itself is the number, not a digit character: two fraction digits arrive as the byte
    // 2, not as '2'. The signed cast makes the byte 0xFF come out as -1, which Known rejects.
    const char* s = nl_langinfo_l(item, loc_);
    return s ? static_cast<signed char>(s[0]) : CHAR_MAX;
  }

 private:
  locale_t loc_;
};

// Strips blanks only; tabs and line ends stay.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so bytes above 0x7F must go through
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Tells a real setting from both marks of "not specified", a negative number and CHAR_MAX. Zero is
// a real setting.
bool Known(int v) { return v >= 0 && v != CHAR_MAX; }

// Windows language ids (primary language | sub-language << 10) of the locales' language and
// territory codes; a territory not listed takes the language's first (default) entry.
struct LangIdEntry {
  const char* lang;
  const char* country;
  WORD id;
};
// Order matters within a language: its first row is the default for territories without a row.
// With "de" first for DE, a German locale of Belgium gets 0x0407. The ids are built as described
// above: 0x0C07 for Austria is language 0x07 with sub-language 3, as 3 << 10 is 0x0C00.
constexpr LangIdEntry kLangIds[] = {
    {"ar", "SA", 0x0401}, {"ar", "EG", 0x0C01}, {"bg", "BG", 0x0402}, {"ca", "ES", 0x0403},
    {"zh", "TW", 0x0404}, {"zh", "CN", 0x0804}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"cs", "CZ", 0x0405}, {"da", "DK", 0x0406}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807},
    {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"el", "GR", 0x0408},
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A}, {"es", "US", 0x540A},
    {"fi", "FI", 0x040B}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"he", "IL", 0x040D}, {"hu", "HU", 0x040E},
    {"is", "IS", 0x040F}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810}, {"ja", "JP", 0x0411},
    {"ko", "KR", 0x0412}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"nb", "NO", 0x0414},
    {"nn", "NO", 0x0814}, {"pl", "PL", 0x0415}, {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816},
    {"ro", "RO", 0x0418}, {"ru", "RU", 0x0419}, {"hr", "HR", 0x041A}, {"sk", "SK", 0x041B},
    {"sq", "AL", 0x041C}, {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D}, {"th", "TH", 0x041E},
    {"tr", "TR", 0x041F}, {"id", "ID", 0x0421}, {"uk", "UA", 0x0422}, {"be", "BY", 0x0423},
    {"sl", "SI", 0x0424}, {"et", "EE", 0x0425}, {"lv", "LV", 0x0426}, {"lt", "LT", 0x0427},
    {"vi", "VN", 0x042A}, {"eu", "ES", 0x042D}, {"mk", "MK", 0x042F}, {"af", "ZA", 0x0436},
    {"hi", "IN", 0x0439}, {"ga", "IE", 0x083C}, {"ms", "MY", 0x043E}, {"sr", "RS", 0x241A},
    {"gl", "ES", 0x0456}, {"lb", "LU", 0x046E}, {"fa", "IR", 0x0429},
};

// The language id of the locale's own codes ("de", "AT"); 0 for the C locale and the unknown.
WORD LangIdOf(const Locale& l) {
  const std::string lang = l.Text(_NL_ADDRESS_LANG_AB), country = l.Text(_NL_ADDRESS_COUNTRY_AB2);
  const LangIdEntry* first = nullptr;
  for (const LangIdEntry& e : kLangIds) {
    if (lang != e.lang) continue;
    if (country == e.country) return e.id;
    // Only the first row of the language is kept, while the loop goes on looking for an exact
    // territory.
    if (!first) first = &e;
  }
  return first ? first->id : 0;
}

// The first character between conversions of a pattern that is neither a letter nor a blank.
std::string FirstSeparator(const std::string& raw) {
  // Combined forms hide their separators: "%T" has none to find until it is spelled out as
  // "%H:%M:%S", which gives ":".
  std::string pattern;  // the combined forms spelled out
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%' || i + 1 == raw.size()) {
      pattern += raw[i];
      continue;
    }
    switch (raw[++i]) {
      case 'T': pattern += "%H:%M:%S"; break;
      case 'R': pattern += "%H:%M"; break;
      case 'r': pattern += "%I:%M:%S %p"; break;
      case 'D': pattern += "%m/%d/%y"; break;
      case 'F': pattern += "%Y-%m-%d"; break;
      // Other conversions are kept whole, "%%" included, so that the second loop can step over
      // them.
      default: pattern += '%'; pattern += raw[i];
    }
  }
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%') {
      // Skips the character after the percent sign. In "%-d/%m" that is the "-", so the flag is
      // not taken for the separator; the "d" is then passed over as a letter and "/" is returned.
      ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(pattern[i]);
    if (!std::isalnum(c) && c != ' ') return std::string(1, pattern[i]);
  }
  return "";
}

// The order of day, month and year in a Windows picture: 0 MDY, 1 DMY, 2 YMD; -1 unknown.
// Runs of "d" longer than two are weekday names, not the day.
int DateOrder(const std::string& picture) {
  // Positions of the first run of each letter. "dddd, MMMM d, yyyy" gives M at 6, d at 11 and y at
  // 14, thus 0; "dd.MM.yyyy" gives 0, 3 and 6, thus 1.
  size_t d = std::string::npos, m = std::string::npos, y = std::string::npos;
  for (size_t i = 0; i < picture.size();) {
    size_t j = i;
    while (j < picture.size() && picture[j] == picture[i]) ++j;
    char c = picture[i];
    if (c == 'd' && j - i <= 2 && d == std::string::npos) d = i;
    if (c == 'M' && m == std::string::npos) m = i;
    if (c == 'y' && y == std::string::npos) y = i;
    i = j;
  }
  if (d == std::string::npos || m == std::string::npos || y == std::string::npos) return -1;
  if (m < d && d < y) return 0;
  if (d < m && m < y) return 1;
  if (y < m && m < d) return 2;
  // All three parts are there but in an order without a number, such as year, day, month.
  return -1;
}

// Windows' negative money patterns (LOCALE_INEGCURR) of the C library's three settings.
int NegativePattern(int cs_precedes, int sep_by_space, int sign_posn) {
  // Indexed by [space or not][sign_posn]; sign_posn 0 means parentheses. A symbol in front without
  // a space and sign_posn 1 gives 1, as in -$1.1; a symbol behind with a space and sign_posn 1
  // gives 8, as in -1.1 $.
  static const int kBefore[2][5] = {{0, 1, 3, 1, 2}, {14, 9, 11, 9, 12}};
  static const int kAfter[2][5] = {{4, 5, 7, 6, 7}, {15, 8, 10, 13, 10}};
  // This test also keeps the table index within 0 to 4.
  if (!Known(cs_precedes) || !Known(sep_by_space) || !Known(sign_posn) || sign_posn > 4) return -1;
  // Each nonzero sep_by_space counts as a space, so the value 2 uses the same row as 1.
  int sep = sep_by_space ? 1 : 0;
  return cs_precedes ? kBefore[sep][sign_posn] : kAfter[sep][sign_posn];
}

std::string LongDatePattern(const Locale& l) {
  return Trimmed(StrftimeToPicture(l.Text(D_T_FMT)));
}

}  // namespace

// Turns a strftime pattern into a Windows picture in one pass. Conversions become picture letters,
// and literal letters go between apostrophes so that they are not read as picture letters: "%d de
// %B" becomes "dd 'de' MMMM". The state in quoted is shared by the two lambdas, so all output in
// the loop must go through them.
std::string StrftimeToPicture(const std::string& pattern) {
  std::string out;
  bool quoted = false;
  auto literal = [&](char c) {
    bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    // An apostrophe is written only on a change between letters and other characters, so a whole
    // word gets one pair.
    if (letter != quoted) {
      out += '\'';
      quoted = letter;
    }
    out += c;
  };
  auto picture = [&](std::string_view p) {
    // An open quotation must end first, or the picture letters would become literal text.
    if (quoted) {
      out += '\'';
      quoted = false;
    }
    out += p;
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A percent sign at the very end has no conversion and is kept as a literal.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      literal(pattern[i]);
      continue;
    }
    char c = pattern[++i];
    // Skips glibc's flags and the E and O modifiers, so "%Ey" is read as "%y". The bound stops the
    // skipping at the end of the pattern.
    while ((c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^' || c == '#') &&
           i + 1 < pattern.size())
      c = pattern[++i];
    switch (c) {
      case 'd': picture("dd"); break;
      case 'e': picture("d"); break;
      case 'm': picture("MM"); break;
      case 'b': case 'h': picture("MMM"); break;
      case 'B': picture("MMMM"); break;
      case 'y': picture("yy"); break;
      case 'Y': picture("yyyy"); break;
      case 'a': picture("ddd"); break;
      case 'A': picture("dddd"); break;
      case 'H': picture("HH"); break;
      case 'k': picture("H"); break;
      case 'I': picture("hh"); break;
      case 'l': picture("h"); break;
      case 'M': picture("mm"); break;
      case 'S': picture("ss"); break;
      case 'p': case 'P': picture("tt"); break;
      case 'D': picture("MM/dd/yy"); break;
      case 'F': picture("yyyy-MM-dd"); break;
      case 'T': picture("HH:mm:ss"); break;
      case 'R': picture("HH:mm"); break;
      case 'r': picture("hh:mm:ss tt"); break;
      case '%': literal('%'); break;
      default: break;  // zone names and the like have no picture
    }
  }
  // Closes a word that ends the pattern. The blanks trimmed next can be left by a dropped
  // conversion: "%H:%M:%S %Z" ends as "HH:mm:ss".
  if (quoted) out += '\'';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Answers one setting as text from the environment's locale; the user and the system default give
// the same result here. An empty string stands for another locale id, a locale that cannot be
// loaded, an unsupported setting and a value the locale leaves open, so callers cannot tell these
// apart.
std::string GetLocaleInfo(DWORD locale, DWORD lctype) {
  if (locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT) return "";
  Locale l;
  if (!l.ok()) return "";
  switch (lctype) {
    case LOCALE_SLANGUAGE: return l.Text(_NL_ADDRESS_LANG_NAME);
    case LOCALE_SENGLANGUAGE: return l.Text(_NL_IDENTIFICATION_LANGUAGE);
    case LOCALE_SABBREVLANGNAME: return Upper(l.Text(_NL_ADDRESS_LANG_TERM));
    case LOCALE_ICOUNTRY: return l.Text(_NL_TELEPHONE_INT_PREFIX);
    case LOCALE_SCOUNTRY: return l.Text(_NL_ADDRESS_COUNTRY_NAME);
    case LOCALE_SABBREVCTRYNAME: return l.Text(_NL_ADDRESS_COUNTRY_AB3);
    case LOCALE_SDECIMAL: return l.Text(RADIXCHAR);
    case LOCALE_STHOUSAND: return l.Text(THOUSEP);
    case LOCALE_SCURRENCY: return l.Text(CURRENCY_SYMBOL);
    // The C library's international symbol carries a separator as its fourth character, as in "USD
    // ", which is trimmed off.
    case LOCALE_SINTLSYMBOL: return Trimmed(l.Text(INT_CURR_SYMBOL));
    case LOCALE_SMONDECIMALSEP: return l.Text(MON_DECIMAL_POINT);
    case LOCALE_SMONTHOUSANDSEP: return l.Text(MON_THOUSANDS_SEP);
    case LOCALE_ICURRDIGITS: {
      int d = l.Number(FRAC_DIGITS);
      return Known(d) ? std::to_string(d) : "";
    }
    case LOCALE_ICURRENCY: {
      int pre = l.Number(P_CS_PRECEDES), sep = l.Number(P_SEP_BY_SPACE);
      if (!Known(pre) || !Known(sep)) return "";
      // Windows numbers: 0 is the symbol in front, 1 behind, and 2 and 3 are the same with a
      // space. A symbol behind with a space gives 1 + 2 = 3.
      return std::to_string((pre ? 0 : 1) + (sep ? 2 : 0));
    }
    case LOCALE_INEGCURR: {
      int p = NegativePattern(l.Number(N_CS_PRECEDES), l.Number(N_SEP_BY_SPACE), l.Number(N_SIGN_POSN));
      return p < 0 ? "" : std::to_string(p);
    }
    case LOCALE_SDATE: return FirstSeparator(l.Text(D_FMT));
    case LOCALE_STIME: return FirstSeparator(l.Text(T_FMT));
    case LOCALE_SSHORTDATE: return StrftimeToPicture(l.Text(D_FMT));
    case LOCALE_SLONGDATE: return LongDatePattern(l);
    case LOCALE_STIMEFORMAT: return StrftimeToPicture(l.Text(T_FMT));
    case LOCALE_IDATE: {
      int o = DateOrder(StrftimeToPicture(l.Text(D_FMT)));
      return o < 0 ? "" : std::to_string(o);
    }
    case LOCALE_ILDATE: {
      // The long date of date(1); D_T_FMT puts the day first even for en_US.
      int o = DateOrder(StrftimeToPicture(l.Text(_DATE_FMT)));
      return o < 0 ? "" : std::to_string(o);
    }
    case LOCALE_ITIME: {
      std::string t = StrftimeToPicture(l.Text(T_FMT));
      // Case decides: "HH" or "H" is the 24-hour clock, "hh" or "h" the 12-hour one.
      if (t.find('H') != std::string::npos) return "1";
      if (t.find('h') != std::string::npos) return "0";
      return "";
    }
    case LOCALE_ICENTURY: {
      std::string d = StrftimeToPicture(l.Text(D_FMT));
      // The four-letter form must be tested first, because "yy" is also found inside "yyyy".
      if (d.find("yyyy") != std::string::npos) return "1";
      if (d.find("yy") != std::string::npos) return "0";
      return "";
    }
    case LOCALE_IMEASURE: {
      int m = l.Number(_NL_MEASUREMENT_MEASUREMENT);
      // The C library counts 1 for metric and 2 for US measure, Windows 0 and 1.
      return m == 1 ? "0" : m == 2 ? "1" : "";
    }
    case LOCALE_ILANGUAGE: {
      const WORD id = LangIdOf(l);
      if (id == 0) return "";
      char buf[8];
      // Four hex digits with leading zeros, so 0x0407 becomes "0407". A WORD never needs more, so
      // the buffer suffices.
      std::snprintf(buf, sizeof buf, "%04x", id);
      return buf;
    }
    case LOCALE_SLIST: {
      // As Windows sets it: ";" where the decimal separator is the comma, else ",".
      const std::string dec = l.Text(RADIXCHAR);
      return dec.empty() ? "" : dec == "," ? ";" : ",";
    }
    case LOCALE_IDIGITS: {
      // The C library keeps fraction digits for money only; numbers take the same count.
      int d = l.Number(FRAC_DIGITS);
      return Known(d) ? std::to_string(d) : "";
    }
    default: return "";  // the rest: no such setting
  }
}

// Takes the first file that yields a usable LANG name. LANG="de_DE.UTF-8" is stripped of its
// quotes, loaded, and gives 0x0407.
WORD GetSystemDefaultLangID() {
  // The system's locale: LANG of /etc/default/locale (or /etc/locale.conf), else the
  // environment's.
  for (const char* file : {"/etc/default/locale", "/etc/locale.conf"}) {
    std::string text;
    if (!ReadRootedFile(file, &text).ok()) continue;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = Trimmed(text.substr(at, end - at));
      at = end + 1;
      // The match is anchored at the line start and includes "=", so comment lines and LANGUAGE=
      // do not count.
      if (line.rfind("LANG=", 0) != 0) continue;
      std::string name = line.substr(5);
      if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
      // Leaves only the loop over lines, so the next file gets its turn. An empty name must not
      // reach newlocale, which would take it as the environment's locale.
      if (name.empty() || name.find('/') != std::string::npos) break;
      Locale l(name.c_str());
      // A usable name settles the answer: if its locale is not installed the result is 0, and
      // neither the next file nor the environment is asked.
      return l.ok() ? LangIdOf(l) : 0;
    }
  }
  Locale l;
  return l.ok() ? LangIdOf(l) : 0;
}

}  // namespace platform
