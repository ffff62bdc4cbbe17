/*
 * Derives the engine's format settings from the user's environment locale on first use and keeps
 * them in one function-local static. Each item read from the locale replaces a default only when
 * the engine can represent it.
 */
#include "engine/support/varnexlb_format.h"

#include <langinfo.h>
#include <locale.h>

#include <optional>

namespace varnex {

namespace {

// Turns a C library date or time pattern (D_FMT, T_FMT) into the engine's pattern
// letters; nullopt for a conversion this does not know.
std::optional<std::string> EnginePattern(const std::string& c) {
  // "%m/%d/%Y" becomes "mm/dd/yyyy". One unknown conversion rejects the whole pattern, so the
  // caller keeps its default rather than a partial format.
  std::string out;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] != '%') {
      out += c[i];
      continue;
    }
    if (++i >= c.size()) return std::nullopt;
    switch (c[i]) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "mm"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'F': out += "yyyy-mm-dd"; break;
      case 'D': out += "mm/dd/yy"; break;
      case 'H': out += "hh"; break;
      case 'I': out += "hh"; break;
      case 'M': out += "mm"; break;
      case 'S': out += "ss"; break;
      case 'p': out += "AMPM"; break;
      case 'T': out += "hh:mm:ss"; break;
      case 'R': out += "hh:mm"; break;
      case 'r': out += "hh:mm:ss AMPM"; break;
      case '%': out += '%'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

TVARNEXFormatSettings FromEnvironment() {
  TVARNEXFormatSettings s;
  // Creates a separate locale object; the C library's global locale is not changed.
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return s;
  auto info = [loc](nl_item item) { return std::string(nl_langinfo_l(item, loc)); };
  const std::string radix = info(RADIXCHAR);
  // Separators are single chars, so an empty or multibyte one is passed over.
  if (radix.size() == 1) s.DecimalSeparator = radix[0];
  const std::string thousands = info(THOUSEP);
  if (thousands.size() == 1 && thousands[0] != s.DecimalSeparator) s.ThousandSeparator = thousands[0];
  // The two separators must differ: with a decimal "," and no usable thousands separator, the
  // default "," is replaced by ".".
  if (s.ThousandSeparator == s.DecimalSeparator) s.ThousandSeparator = s.DecimalSeparator == ',' ? '.' : ',';
  if (auto date = EnginePattern(info(D_FMT))) {
    s.ShortDateFormat = *date;
    for (char ch : *date) {
      // The first character that is not a pattern letter is the separator: "." in "dd.mm.yyyy".
      if (ch != 'd' && ch != 'm' && ch != 'y') {
        s.DateSeparator = ch;
        break;
      }
    }
  }
  if (auto time = EnginePattern(info(T_FMT)); time && !time->empty()) {
    s.LongTimeFormat = *time;
    const size_t last = time->rfind(":ss");
    // Cuts out only the seconds: "hh:mm:ss AMPM" becomes "hh:mm AMPM".
    s.ShortTimeFormat = last == std::string::npos ? *time : time->substr(0, last) + time->substr(last + 3);
  }
  const std::string am = info(AM_STR), pm = info(PM_STR);
  // The texts are taken as a pair or not at all; locales with a 24-hour clock may leave them
  // empty.
  if (!am.empty() && !pm.empty()) {
    s.TimeAMString = am;
    s.TimePMString = pm;
  }
  freelocale(loc);
  return s;
}

}  // namespace

TVARNEXFormatSettings& FormatSettings() {
  static TVARNEXFormatSettings settings = FromEnvironment();
  return settings;
}

void SetFormatSettings(const TVARNEXFormatSettings& settings) { FormatSettings() = settings; }

}  // namespace varnex
