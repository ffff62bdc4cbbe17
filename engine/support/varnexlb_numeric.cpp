/*
 * Rounds, cuts and converts numbers between double, currency, BCD and text. Currency is a 64-bit
 * integer counting 1/10000, so its arithmetic is exact; BCD reaches text by way of currency and so
 * carries at most four decimal places there. The import and export functions at the end build on
 * the converters above them, swapping the file's decimal separator for the locale's before parsing
 * and back after formatting. They convert in place, with number and text sharing one buffer.
 */
#include "engine/support/varnexlb_numeric.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/support/varnexlb_expr_internal.h"
#include "engine/support/varnexlb_format.h"
#include "engine/support/varnexlb_sqltext.h"

namespace varnex {

namespace {

constexpr int kBcdDigits = 32;

// Gives 1 for n of 0 or less. The result fits int64_t up to n = 18; the callers here stay within 0
// to 4.
int64_t PowerOf10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Divides a magnitude by unit, halves away from zero.
uint64_t DivideRounded(uint64_t magnitude, uint64_t unit) {
  // Doubling r cannot overflow, as the units used here are at most 10000. With unit 1 the
  // remainder is 0 and the magnitude is unchanged.
  const uint64_t q = magnitude / unit, r = magnitude % unit;
  return r * 2 >= unit ? q + 1 : q;
}

// Negating in unsigned arithmetic gives the lowest int64_t its magnitude 2^63, which a signed
// negation could not hold.
uint64_t Magnitude(int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); }

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

}  // namespace

// ---- Rounding and truncation ------------------------------------------------------------

double RoundFloat(uint8_t decimals, double value) {
  // Halves go away from zero: with 0 decimals 2.5 becomes 3 and -2.5 becomes -3. The half is added
  // with the sign of the value, then trunc cuts towards zero.
  if (value == 0) return value;
  if (decimals > 20) decimals = 20;
  long double p = 1;
  for (int i = 0; i < decimals; ++i) p *= 10;  // exact: 10^20 fits the 64-bit mantissa
  const long double scaled = static_cast<long double>(value) * p;
  return static_cast<double>(std::trunc(value > 0 ? scaled + 0.5L : scaled - 0.5L) / p);
}

double TruncateFloat(uint8_t decimals, double value) {
  if (value == 0 || !std::isfinite(value)) return value;
  if (decimals > 20) decimals = 20;
  if (decimals == 0) return std::trunc(value);
  // Cut the shortest decimal text that reads back as value, so a value such as 1.15
  // (held as 1.1499999...) is cut as the number the user wrote.
  internal::DecimalDigits dd = internal::DigitsOf(value, 0);
  std::string& digits = dd.digits;
  const int exp10 = dd.exponent;
  const bool negative = dd.negative;
  // digits d0 d1 ... stand for d0.d1... x 10^exp10; keep those above 10^-decimals.
  const int64_t keep = int64_t(exp10) + 1 + decimals;
  // The first digit already lies below the last place kept: 0.05 cut to 1 decimal has exp10 -2, so
  // keep is 0.
  if (keep <= 0) return 0.0;
  // There are no digits to cut, so the value goes back unchanged, bit for bit.
  if (keep >= int64_t(digits.size())) return value;
  digits.resize(size_t(keep));
  // The kept digits are written as a whole number with an exponent. For 1.15 at 1 decimal, keep is
  // 2, the digits are "11" and the text is "11e-1", which reads as 1.1. from_chars does not depend
  // on the locale.
  const std::string text = digits + "e" + std::to_string(exp10 + 1 - keep);
  double cut = 0;
  std::from_chars(text.data(), text.data() + text.size(), cut);
  return negative ? -cut : cut;
}

TVARNEXCurrency RoundCurrency(uint8_t decimals, TVARNEXCurrency value) {
  if (value == 0) return 0;
  if (decimals > 4) decimals = 4;
  // With 2 decimals the unit is 100: 12350 (1.2350) gives 123 remainder 50, rounds to 124 and
  // returns 12400 (1.2400).
  const uint64_t unit = uint64_t(PowerOf10(4 - decimals));
  const uint64_t magnitude = DivideRounded(Magnitude(value), unit);
  // The rounded magnitude times unit can exceed the range only for the extreme values.
  const unsigned __int128 result = (unsigned __int128)magnitude * unit;
  // When the rounded amount does not fit, the value is cut towards zero instead of wrapping round.
  if (value > 0)
    return result > uint64_t(std::numeric_limits<int64_t>::max()) ? value - value % int64_t(unit)
                                                                   : TVARNEXCurrency(result);
  return result > Magnitude(std::numeric_limits<int64_t>::min()) ? value - value % int64_t(unit)
                                                                 : TVARNEXCurrency(-(__int128)result);
}

TVARNEXCurrency TruncateCurrency(uint8_t decimals, TVARNEXCurrency value) {
  if (value == 0) return 0;
  if (decimals > 4) decimals = 4;
  // The remainder has the sign of the value, so this cuts towards zero: -12399 at 2 decimals gives
  // -12300.
  return value - value % PowerOf10(4 - decimals);
}

// ---- BCD and currency -------------------------------------------------------------------

bool CurrencyToBcdValue(uint8_t decimals, TVARNEXBCD& bcd, TVARNEXCurrency value) {
  // Cleared first: a false return leaves an all-zero bcd, and the digit loop below can OR its
  // nibbles in.
  bcd = TVARNEXBCD{};
  if (decimals > kBcdDigits) return false;
  uint64_t magnitude = Magnitude(value);
  // Fewer than 4 decimals round, more append zeros: 12350 becomes "124" at 2 decimals and
  // "1235000" at 6.
  if (decimals < 4) magnitude = DivideRounded(magnitude, uint64_t(PowerOf10(4 - decimals)));
  std::string digits = std::to_string(magnitude);
  if (decimals > 4) digits.append(size_t(decimals - 4), '0');
  // A large amount with many decimals can need more than 32 digits; that is a failure, not a cut.
  if (digits.size() > size_t(kBcdDigits)) return false;
  digits.insert(0, size_t(kBcdDigits) - digits.size(), '0');
  bcd.Precision = kBcdDigits;
  // The low bits hold the decimal places and 0x80 the sign. An amount that rounds to zero gets no
  // sign, so no negative zero is stored.
  bcd.SignSpecialPlaces = uint8_t(decimals | (value < 0 && magnitude != 0 ? 0x80 : 0));
  for (size_t i = 0; i < digits.size(); ++i) {
    const uint8_t nibble = uint8_t(digits[i] - '0');
    // Two digits to a byte, the earlier one in the high nibble.
    bcd.Fraction[i / 2] |= i % 2 == 0 ? uint8_t(nibble << 4) : nibble;
  }
  return true;
}

// Places beyond the fourth are rounded, halves away from zero. value is 0 whenever the result is
// false; precision 0 counts as a valid zero.
bool BcdToCurrency(const TVARNEXBCD& bcd, TVARNEXCurrency& value) {
  value = 0;
  const int precision = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  if (precision == 0) return true;
  if (precision > 64 || places > precision) return false;
  unsigned __int128 whole = 0;
  unsigned __int128 fraction = 0;  // the first 4 places, scaled to 1/10000
  int roundDigit = 0;              // the fifth place
  for (int i = 0; i < precision; ++i) {
    const uint8_t byte = bcd.Fraction[i / 2];
    const int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (digit > 9) return false;
    // With precision 5 and 2 places, digits 1 2 3 4 5 have places -3 to 1 and stand for 123.45.
    const int place = i - (precision - places);  // 0 for the first decimal place
    if (place < 0) {
      whole = whole * 10 + unsigned(digit);
      // Checked at each digit, so that up to 64 digits cannot overflow the 128-bit sum.
      if (whole > (unsigned __int128)std::numeric_limits<uint64_t>::max()) return false;
    } else if (place < 4) {
      fraction += unsigned(digit) * (unsigned __int128)PowerOf10(3 - place);
    } else if (place == 4) {
      // The fifth place alone decides the rounding. Later digits are still checked to be decimal
      // but do not change the result.
      roundDigit = digit;
    }
  }
  unsigned __int128 scaled = whole * 10000 + fraction + (roundDigit >= 5 ? 1 : 0);
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  // The negative side reaches one further, to 2^63.
  if (scaled > (unsigned __int128)std::numeric_limits<int64_t>::max() + (negative ? 1 : 0)) return false;
  value = negative ? TVARNEXCurrency(-(__int128)scaled) : TVARNEXCurrency(scaled);
  return true;
}

// A bcd that cannot be converted gives 0, the same as a real zero; use BcdToCurrency to tell them
// apart.
TVARNEXCurrency BcdToCurrencyValue(const TVARNEXBCD& bcd) {
  TVARNEXCurrency value = 0;
  return BcdToCurrency(bcd, value) ? value : 0;
}

// The last decimal digit of value is the number of places, the digits before it are the number:
// 12342 means 12.34. Text that does not parse as currency gives 0.
TVARNEXCurrency PackedDecimalToCurrency(int64_t value) {
  std::string digits = std::to_string(value);
  const bool negative = digits.front() == '-';
  if (negative) digits.erase(0, 1);
  const size_t places = size_t(digits.back() - '0');
  digits.pop_back();
  // Fills up with zeros so that the point can be set: 53 has digit 5 and 3 places, becoming "005"
  // and then "0.005".
  if (digits.size() < places) digits.insert(0, places - digits.size(), '0');
  if (places > 0) digits.insert(digits.size() - places, 1, '.');
  if (digits.empty() || digits.front() == '.') digits.insert(0, 1, '0');
  TVARNEXCurrency result = 0;
  if (!ParseCurrencyText(digits, '.', result)) return 0;
  return negative ? -result : result;
}

// ---- Number text ------------------------------------------------------------------------

std::string IntegerToString(int32_t value) { return std::to_string(value); }
std::string LargeIntToString(int64_t value) { return std::to_string(value); }

int32_t StringToInteger(std::string_view text) {
  int64_t v = 0;
  // Parsed as 64 bits and then checked, so a number outside the 32-bit range raises an error
  // instead of wrapping.
  if (!ParseIntegerText(text, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    RaiseConvertError("'%s' is not a valid integer value", text);
  return int32_t(v);
}

std::string FloatToString(double value) { return FormatGeneralFloat(value, FormatSettings().DecimalSeparator); }

namespace {
bool IntegerInRange(std::string_view text, int64_t low, int64_t high) {
  int64_t v = 0;
  return ParseIntegerText(text, v) && v >= low && v <= high;
}
}  // namespace

bool IsWordString(std::string_view text) { return IntegerInRange(text, 0, 65535); }
bool IsIntegerString(std::string_view text) {
  return IntegerInRange(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}
bool IsSmallIntString(std::string_view text) { return IntegerInRange(text, -32768, 32767); }
bool IsLargeIntString(std::string_view text) {
  int64_t v = 0;
  return ParseIntegerText(text, v);
}
bool IsSQLBooleanString(std::string_view text) {
  // The conversion itself is the test, so both accept the same texts. Only a convert error means
  // false; other exceptions pass through.
  try {
    SQLStringToBoolean(text);
    return true;
  } catch (const EVARNEXConvertError&) {
    return false;
  }
}
bool IsSQLFloatString(std::string_view text) {
  double v = 0;
  return ParseFloatText(text, '.', v);
}
bool IsSQLCurrencyString(std::string_view text) {
  TVARNEXCurrency v = 0;
  return ParseCurrencyText(text, '.', v);
}

// ---- IMPORT TABLE / EXPORT TABLE texts --------------------------------------------------

double TextToFloatBySeparator(std::string_view text, char separator) {
  // The error message quotes the text as it came in, before the separator was replaced.
  const char locale = FormatSettings().DecimalSeparator;
  double v = 0;
  if (!ParseFloatText(ReplaceChar(text, separator, locale), locale, v))
    RaiseConvertError("'%s' is not a valid floating point value", text);
  return v;
}

TVARNEXCurrency TextToCurrencyBySeparator(std::string_view text, char separator) {
  const char locale = FormatSettings().DecimalSeparator;
  TVARNEXCurrency v = 0;
  if (!ParseCurrencyText(ReplaceChar(text, separator, locale), locale, v))
    RaiseConvertError("'%s' is not a valid floating point value", text);
  return v;
}

// The reverse of TextToFloatBySeparator: formatted with the locale's separator, which is then
// replaced by the wanted one.
std::string FloatToTextBySeparator(char separator, double value) {
  const char locale = FormatSettings().DecimalSeparator;
  return ReplaceChar(FormatGeneralFloat(value, locale), locale, separator);
}

std::string CurrencyToTextBySeparator(char separator, TVARNEXCurrency value) {
  const char locale = FormatSettings().DecimalSeparator;
  return ReplaceChar(FormatCurrencyText(value, locale), locale, separator);
}

// Turns the text in buffer into the binary number in the same place. Types other than dtFloat and
// dtBCD return true untouched. A null or too small buffer returns false and is not written to; a
// failed conversion leaves the number's bytes zero.
bool FormattedTextToStoredNumber(char* buffer, size_t bufferSize, uint8_t dataType, uint8_t decimals,
                                 char separator) {
  if (dataType != dtFloat && dataType != dtBCD) return true;
  const size_t stored = dataType == dtFloat ? sizeof(double) : sizeof(TVARNEXBCD);
  if (buffer == nullptr || bufferSize < stored) return false;
  // The text must be copied out before the memset, as the number overwrites it. strnlen allows for
  // text that fills the buffer without a closing zero.
  const std::string text(buffer, strnlen(buffer, bufferSize));
  std::memset(buffer, 0, stored);
  try {
    if (dataType == dtFloat) {
      const double v = TextToFloatBySeparator(text, separator);
      std::memcpy(buffer, &v, sizeof v);
      return true;
    }
    TVARNEXBCD bcd;
    // On false the buffer still holds the zeros set above.
    if (!CurrencyToBcdValue(decimals, bcd, TextToCurrencyBySeparator(text, separator))) return false;
    std::memcpy(buffer, &bcd, sizeof bcd);
    return true;
  } catch (const EVARNEXConvertError&) {
    std::memset(buffer, 0, stored);
    return false;
  }
}

// The in-place reverse of FormattedTextToStoredNumber. The number is copied out with memcpy before
// the text is stored over it, which also works when buffer is not aligned for a double.
bool StoredNumberToFormattedText(char* buffer, size_t bufferSize, uint8_t dataType, char separator) {
  if (dataType != dtFloat && dataType != dtBCD) return true;
  if (buffer == nullptr || bufferSize == 0) return false;
  std::string text;
  bool ok = true;
  if (dataType == dtFloat) {
    double v = 0;
    ok = bufferSize >= sizeof v;
    if (ok) {
      std::memcpy(&v, buffer, sizeof v);
      text = FloatToTextBySeparator(separator, v);
    }
  } else {
    TVARNEXBCD bcd;
    TVARNEXCurrency v = 0;
    ok = bufferSize >= sizeof bcd;
    if (ok) {
      std::memcpy(&bcd, buffer, sizeof bcd);
      // A BCD with a bad digit or outside the currency range fails here and leaves text empty.
      ok = BcdToCurrency(bcd, v);
    }
    if (ok) text = CurrencyToTextBySeparator(separator, v);
  }
  return internal::StoreTextResult(buffer, bufferSize, text, ok);
}

}  // namespace varnex
