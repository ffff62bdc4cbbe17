/*
 * Converts dates, times, booleans, floats and currency values to fixed SQL text and back. Float
 * and currency readers share ParseDecimal, which splits a text into digits and a power of ten;
 * ParseFloatText then goes through long double, while ParseCurrencyText stays in integers so that
 * its rounding is exact. The lower-level parsers report bad input by returning false, and the
 * SQLStringTo functions turn that into EVARNEXConvertError through RaiseConvertError. The
 * functions keep no state between calls; locale-dependent callers pass their own decimal separator
 * to the shared number functions.
 */
#include "engine/support/varnexlb_sqltext.h"

#include "engine/support/varnexlb_expr_internal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace varnex {

namespace {

// Removes spaces only, so a tab stays and makes the number parsers fail. The result points into
// the caller's text and must not outlive it.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Width counts digits without the sign: -5 with width 2 gives "-05". Longer numbers are not cut.
std::string Padded(int64_t value, size_t width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Narrows ParseIntegerText to the int range. On failure value keeps what it held, and a trailing
// blank counts as a failure.
bool ReadInt(std::string_view text, int& value) {
  int64_t v = 0;
  if (!ParseIntegerText(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return false;
  value = int(v);
  return true;
}

// Parsed form of a decimal number text: digits without leading zeros, and the power
// of ten that scales them.
struct DecimalText {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;  // value = digits x 10^exponent
};

// Expects a freshly constructed out, since digits are appended and the sign is set only when the
// text has one. "-012.50" collects "01250" with two fraction digits and ends as negative, digits
// "1250", exponent -2. A zero ends with empty digits and keeps its sign, so callers must handle
// empty digits before using them.
bool ParseDecimal(std::string_view text, char separator, DecimalText& out) {
  std::string_view s = TrimBlanks(text);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  size_t mantissaDigits = 0;
  int64_t fractionDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    out.digits += s[i++];
    ++mantissaDigits;
  }
  if (i < s.size() && s[i] == separator) {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      out.digits += s[i++];
      ++mantissaDigits;
      ++fractionDigits;
    }
  }
  // ".5" and "5." pass, but a lone separator or "E5" has no mantissa digit and is refused.
  if (mantissaDigits == 0) return false;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // The exponent stops growing once it reaches 100000, so a long run of exponent digits cannot
      // overflow it. The remaining digits are still consumed, which the end-of-text check below
      // needs.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
      ++expDigits;
    }
    if (expDigits == 0) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != s.size()) return false;
  out.exponent = exponent - fractionDigits;
  size_t lead = out.digits.find_first_not_of('0');
  out.digits = lead == std::string::npos ? std::string() : out.digits.substr(lead);
  return true;
}

}  // namespace

namespace internal {

// Prints in scientific form and takes that apart: 0.00015 with 15 significant digits prints as
// 1.50000000000000e-04 and becomes digits "15", exponent -4. With significant at 0 or below,
// to_chars picks the shortest text that reads back as the same value. The value must be finite,
// because the code relies on finding an 'e'; FormatGeneralFloat handles NaN and infinity first.
DecimalDigits DigitsOf(double value, int significant) {
  char buf[64];
  auto res = significant > 0
                 ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, significant - 1)
                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, size_t(res.ptr - buf));
  DecimalDigits out;
  out.negative = sci.front() == '-';
  if (out.negative) sci.remove_prefix(1);
  const size_t e = sci.find('e');
  for (char c : sci.substr(0, e))
    if (c != '.') out.digits += c;
  // from_chars accepts a minus sign but no plus, so a '+' after the 'e' is stepped over.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), out.exponent);
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// Text is stored whole or not at all: nine characters need ten bytes, for the terminating zero. On
// failure the buffer becomes an empty string, unless its size is 0, when it is not touched.
bool StoreTextResult(char* buffer, size_t bufferSize, const std::string& text, bool ok) {
  if (!ok || text.size() + 1 > bufferSize) {
    if (bufferSize > 0) buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace internal

// Replaces the first "%s" only, and does not scan the inserted argument again. SQLStringToBoolean
// ends in this call without a return value, which is why the noreturn mark matters.
[[noreturn]] void RaiseConvertError(std::string_view format, std::string_view argument) {
  std::string message(format);
  if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, argument);
  throw EVARNEXConvertError(message);
}

bool ParseIntegerText(std::string_view text, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // from_chars does not accept a plus sign, so it is skipped by hand. The second test stops "+-5"
  // from being read as -5.
  if (first < last && *first == '+') {
    ++first;
    if (first < last && (*first == '-' || *first == '+')) return false;
  }
  if (first == last) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last) return false;
  value = v;
  return true;
}

std::string FormatGeneralFloat(double value, char decimalSeparator, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Catches negative zero too, which is therefore written without a sign.
  if (value == 0) return "0";
  const internal::DecimalDigits dd = internal::DigitsOf(value, precision);
  const bool negative = dd.negative;
  const std::string& digits = dd.digits;
  const int exp10 = dd.exponent;
  const int pointPos = exp10 + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  // With precision 15, 1e14 has pointPos 15 and is written out in full, while 1e15 has 16 and
  // becomes "1E15". At the small end 0.0001 has pointPos -3 and stays "0.0001", while 0.00001
  // becomes "1E-5".
  if (pointPos > precision || pointPos < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp10);
  } else if (pointPos <= 0) {
    out += '0';
    out += decimalSeparator;
    out.append(size_t(-pointPos), '0');
    out += digits;
  } else {
    // Digits lost their trailing zeros in DigitsOf, so 1200 arrives as "12" with pointPos 4 and
    // gets two zeros back. 12.5 arrives as "125" with pointPos 2 and is split instead.
    if (digits.size() <= size_t(pointPos)) {
      out += digits;
      out.append(size_t(pointPos) - digits.size(), '0');
    } else {
      out += digits.substr(0, size_t(pointPos));
      out += decimalSeparator;
      out += digits.substr(size_t(pointPos));
    }
  }
  return out;
}

bool ParseFloatText(std::string_view text, char decimalSeparator, double& value) {
  DecimalText d;
  if (!ParseDecimal(text, decimalSeparator, d)) return false;
  // Empty digits mean zero, whatever the exponent. Without this exit the rebuilt text would start
  // with 'e' and fail to parse.
  if (d.digits.empty()) {
    value = d.negative ? -0.0 : 0.0;
    return true;
  }
  // Rebuild in the form from_chars reads; the exponent is bounded, so the text stays short.
  if (d.exponent > 100000 || d.exponent < -100000) return false;
  std::string canonical = d.digits + "e" + std::to_string(d.exponent);
  long double v = 0;
  auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v);
  if (end != canonical.data() + canonical.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Beyond even the wide range: too large fails, too small is zero.
    if (d.exponent + int64_t(d.digits.size()) > 0) return false;
    v = 0;
  }
  // The largest double printed with 15 digits reads back a little above it: that text
  // still means the largest double.
  constexpr long double kMax = std::numeric_limits<double>::max();
  if (v > kMax) {
    // The 15-digit text of the largest double, 1.79769313486232E308, exceeds it by roughly 2.4
    // parts in 10^15, well within this margin.
    if (v > kMax * (1.0L + 1e-14L)) return false;
    v = kMax;
  }
  value = double(d.negative ? -v : v);
  return true;
}

std::string FormatCurrencyText(TVARNEXCurrency value, char decimalSeparator) {
  const bool negative = value < 0;
  // Negating in 128 bits keeps the lowest 64-bit value representable, since its magnitude does not
  // fit in int64_t.
  const unsigned __int128 magnitude =
      negative ? (unsigned __int128)(-(__int128)value) : (unsigned __int128)value;
  const uint64_t whole = uint64_t(magnitude / 10000);
  // Padding to four places keeps the zeros after the separator: a value of 5 gives "0005" and the
  // text "0.0005". For -12500 the fraction "2500" is trimmed to "25", giving "-1.25".
  std::string fraction = Padded(int64_t(magnitude % 10000), 4);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = negative ? "-" : "";
  out += std::to_string(whole);
  if (!fraction.empty()) {
    out += decimalSeparator;
    out += fraction;
  }
  return out;
}

bool ParseCurrencyText(std::string_view text, char decimalSeparator, TVARNEXCurrency& value) {
  DecimalText d;
  if (!ParseDecimal(text, decimalSeparator, d)) return false;
  // Scale to 4 decimals: value x 10000 = digits x 10^(exponent + 4).
  const int64_t shift = d.exponent + 4;
  // Zero leaves before the length test, which would otherwise refuse a text such as "0E99".
  if (d.digits.empty()) {
    value = 0;
    return true;
  }
  // Digits carry no leading zeros, so digits plus shift is the length of the scaled number. The
  // currency range ends at 19 digits, so more than 20 cannot fit, and refusing them also bounds
  // the multiplying loop.
  if (shift > 0 && int64_t(d.digits.size()) + shift > 20) return false;
  __int128 scaled = 0;
  if (shift >= 0) {
    for (char c : d.digits) scaled = scaled * 10 + (c - '0');
    for (int64_t k = 0; k < shift; ++k) scaled *= 10;
  } else {
    // "0.00125" has digits "125" and exponent -5, so shift is -1 and keep is 2: scaled becomes 12
    // and the cut digit is 5.
    const int64_t keep = int64_t(d.digits.size()) + shift;  // digits before the cut
    if (keep > 20) return false;
    for (int64_t k = 0; k < keep; ++k) scaled = scaled * 10 + (d.digits[size_t(k)] - '0');
    // Round half to even on the digits cut off.
    int first = keep >= 0 ? d.digits[size_t(keep)] - '0' : 0;
    bool restNonZero = false;
    for (size_t k = size_t(keep >= 0 ? keep + 1 : 0); k < d.digits.size(); ++k)
      if (d.digits[k] != '0') restNonZero = true;
    if (keep < 0) {
      // Every digit lies beyond the cut by more than one place.
      first = 0;
      restNonZero = true;
    }
    // An exact half rounds up only when scaled is odd: "0.00125" stays at 12, or 0.0012, while
    // "0.00135" goes from 13 to 14. The sign is applied afterwards, so negative values round by
    // magnitude in the same way.
    if (first > 5 || (first == 5 && (restNonZero || (scaled & 1)))) ++scaled;
  }
  if (d.negative) scaled = -scaled;
  if (scaled > std::numeric_limits<int64_t>::max() || scaled < std::numeric_limits<int64_t>::min()) return false;
  value = TVARNEXCurrency(scaled);
  return true;
}

std::string DateToSQLString(TVARNEXDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return Padded(y, 4) + "-" + Padded(m, 2) + "-" + Padded(d, 2);
}

std::string TimeToSQLString(bool militaryTime, TVARNEXDateTime value) {
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(value, h, n, s, ms);
  const char* suffix = "";
  if (!militaryTime) {
    // The suffix is chosen before the hour is reduced. Hour 0 becomes 12 AM, 12 stays 12 PM and 13
    // becomes 01 PM.
    suffix = h >= 12 ? " PM" : " AM";
    if (h > 12) h -= 12;
    if (h == 0) h = 12;
  }
  std::string out = Padded(h, 2) + ":" + Padded(n, 2);
  if (s != 0 || ms != 0) {
    out += ":" + Padded(s, 2);
    // No zeros are added, and SQLStringToTime reads the part after the dot as a whole number: ".5"
    // is 5 ms and ".500" is 500 ms.
    if (ms != 0) out += "." + std::to_string(ms);
  }
  return out + suffix;
}

std::string DateTimeToSQLString(bool militaryTime, TVARNEXDateTime value) {
  return DateToSQLString(value) + " " + TimeToSQLString(militaryTime, value);
}

TVARNEXDateTime SQLStringToDate(std::string_view text) {
  const size_t first = text.find('-');
  // A missing first dash leaves second at npos too, so the single test below covers both and runs
  // before any substr uses the positions.
  const size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
  int y = 0, m = 0, d = 0;
  TVARNEXDateTime result = 0;
  if (second == std::string_view::npos || !ReadInt(text.substr(0, first), y) ||
      !ReadInt(text.substr(first + 1, second - first - 1), m) || !ReadInt(text.substr(second + 1), d) ||
      !TryEncodeDate(y, m, d, result))
    RaiseConvertError("'%s' is not a valid date", text);
  return result;
}

TVARNEXDateTime SQLStringToTime(std::string_view text) {
  std::string work(text);
  std::string upper;
  // Upper-casing byte for byte keeps both strings the same length, so a position found in upper is
  // valid in work.
  for (char c : work) upper += AsciiUpper(c);
  int meridian = 0;  // 1 AM, 2 PM
  if (size_t at = upper.find("AM"); at != std::string::npos) {
    work.erase(at, 2);
    meridian = 1;
  } else if (size_t at = upper.find("PM"); at != std::string::npos) {
    work.erase(at, 2);
    meridian = 2;
  }
  // Removing the marker from "01:30 PM" leaves a trailing blank that ReadInt would refuse, so the
  // rest is trimmed first.
  std::string_view rest = TrimBlanks(work);
  int h = 0, n = 0, s = 0, ms = 0;
  bool ok = false;
  TVARNEXDateTime result = 0;
  if (size_t colon = rest.find(':'); colon != std::string_view::npos && ReadInt(rest.substr(0, colon), h)) {
    rest = rest.substr(colon + 1);
    ok = true;
    if (size_t colon2 = rest.find(':'); colon2 != std::string_view::npos) {
      ok = ReadInt(rest.substr(0, colon2), n);
      std::string_view seconds = rest.substr(colon2 + 1);
      if (size_t dot = seconds.find('.'); dot != std::string_view::npos)
        ok = ok && ReadInt(seconds.substr(0, dot), s) && ReadInt(seconds.substr(dot + 1), ms);
      else
        ok = ok && ReadInt(seconds, s);
    } else {
      ok = ReadInt(rest, n);
    }
  }
  // 12 AM is hour 0 and 12 PM stays 12; other PM hours move up by 12, so "01:30 PM" gives 13:30.
  if (ok && meridian == 1 && h == 12) h = 0;
  if (ok && meridian == 2 && h != 12) h += 12;
  if (!ok || !TryEncodeTime(h, n, s, ms, result)) RaiseConvertError("'%s' is not a valid time", text);
  return result;
}

TVARNEXDateTime SQLStringToDateTime(std::string_view text) {
  try {
    // The blank is tested before the colon, because a full timestamp holds both. Only the first
    // blank splits, so "2024-01-15 01:30 PM" passes "01:30 PM" on whole.
    if (size_t blank = text.find(' '); blank != std::string_view::npos) {
      TVARNEXTimeStamp date = DateTimeToTimeStamp(SQLStringToDate(text.substr(0, blank)));
      // Only the time field is taken from the second conversion; the day stays that of the date
      // part.
      date.Time = DateTimeToTimeStamp(SQLStringToTime(text.substr(blank + 1))).Time;
      return TimeStampToDateTime(date);
    }
    if (text.find(':') != std::string_view::npos) return SQLStringToTime(text);
    return SQLStringToDate(text);
  } catch (const EVARNEXConvertError&) {
    // The inner message would quote just the date or time part, so the error is raised anew with
    // the whole input.
    RaiseConvertError("'%s' is not a valid date and time", text);
  }
}

std::string BooleanToString(bool value) { return value ? "True" : "False"; }

bool SQLStringToBoolean(std::string_view text) {
  if (SameTextValues(text, "TRUE")) return true;
  if (SameTextValues(text, "FALSE")) return false;
  RaiseConvertError("'%s' is not a valid boolean", text);
}

std::string FloatToSQLString(double value) { return FormatGeneralFloat(value, '.'); }

double SQLStringToFloat(std::string_view text) {
  double v = 0;
  if (!ParseFloatText(text, '.', v)) RaiseConvertError("'%s' is not a valid floating point value", text);
  return v;
}

std::string CurrencyToSQLString(TVARNEXCurrency value) { return FormatCurrencyText(value, '.'); }

TVARNEXCurrency SQLStringToCurrency(std::string_view text) {
  TVARNEXCurrency v = 0;
  if (!ParseCurrencyText(text, '.', v)) RaiseConvertError("'%s' is not a valid floating point value", text);
  return v;
}

}  // namespace varnex
