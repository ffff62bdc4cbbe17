/*
 * Checks rounding, conversion between the currency, BCD and packed decimal forms, and the reading
 * and writing of numbers as text. Currency values are 64-bit integers counting ten-thousandths, so
 * 12500 means 1.25, and most expected values here follow from that scale. The last test changes
 * the global format settings and therefore runs in a fixture that restores them.
 */
#include "engine/support/varnexlb_numeric.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/support/varnexlb_format.h"

namespace varnex {
namespace {

// Rounding sends ties away from zero and truncation cuts towards zero: 2.125 gives 2.13 and 2.12,
// and -2.125 gives -2.13 and -2.12. 1.15 rounds to 1.1 because the nearest double lies slightly
// below 1.15 and is no tie.
TEST(Numeric, RoundAndTruncateFloat) {
  struct Case {
    uint8_t decimals;
    double value, rounded, truncated;
  } cases[] = {
      {2, 2.125, 2.13, 2.12},   {2, -2.125, -2.13, -2.12}, {0, 2.5, 3, 2},       {0, -2.5, -3, -2},
      {0, 2.9, 3, 2},           {0, -2.9, -3, -2},         {2, 2.375, 2.38, 2.37}, {2, 1.239, 1.24, 1.23},
      {1, 1.15, 1.1, 1.1},      {1, -1.25, -1.3, -1.2},    {0, 0.0, 0.0, 0.0},     {3, 5.0, 5.0, 5.0},
      {2, 0.004, 0.0, 0.0},     {2, -0.005, -0.01, 0.0},
      // Decimals above 20 are treated as 20.
      {99, 1.5, 1.5, 1.5},      {20, 1e-25, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.decimals) << " " << c.value);
    EXPECT_DOUBLE_EQ(RoundFloat(c.decimals, c.value), c.rounded);
    EXPECT_DOUBLE_EQ(TruncateFloat(c.decimals, c.value), c.truncated);
  }
  EXPECT_EQ(RoundFloat(2, 1e300), 1e300);
  EXPECT_EQ(TruncateFloat(2, -1e300), -1e300);
}

// At 2 decimals 12449, or 1.2449, drops to 12400, while the tie 12450 rises to 12500. The largest
// 64-bit value ends in 5807 and would round up at 0 decimals, but the next step exceeds the range,
// so it is cut down instead.
TEST(Numeric, RoundAndTruncateCurrency) {
  EXPECT_EQ(RoundCurrency(0, 25000), 30000);
  EXPECT_EQ(RoundCurrency(0, -25000), -30000);
  EXPECT_EQ(RoundCurrency(2, 12449), 12400);
  EXPECT_EQ(RoundCurrency(2, 12450), 12500);
  EXPECT_EQ(RoundCurrency(2, -12450), -12500);
  EXPECT_EQ(TruncateCurrency(1, -12900), -12000);
  EXPECT_EQ(TruncateCurrency(9, 12345), 12345);  // 9 decimals act as 4
  EXPECT_EQ(RoundCurrency(9, 12345), 12345);
  // The largest value cannot round up past the range.
  EXPECT_EQ(RoundCurrency(0, std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max() - 5807);
}

// Dumps the raw bytes with the high half first, so packed digits read from left to right. The 34
// bytes give 68 characters.
std::string Hex(const TVARNEXBCD& bcd) {
  static const char* digits = "0123456789ABCDEF";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&bcd);
  std::string out;
  for (size_t i = 0; i < sizeof bcd; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

TEST(Numeric, BcdByteImages) {
  const std::string zeros32(64, '0');
  // The first byte, 20 hex, is a precision of 32 digits. The second holds the places, with 80 hex
  // added for negative values. -12500 is -1.25, so its digits 0125 end at position 32 and the
  // remaining half of the digit area stays zero.
  struct Case {
    uint8_t decimals;
    TVARNEXCurrency value;
    std::string hex;
  } cases[] = {
      {0, 0, "2000" + zeros32},
      {2, -12500, "2082" + std::string(28, '0') + "0125" + std::string(32, '0')},
      {4, std::numeric_limits<int64_t>::max(),
       "2004" + std::string(13, '0') + "9223372036854775807" + std::string(32, '0')},
      {2, 1234567, "2002" + std::string(27, '0') + "12346" + std::string(32, '0')},  // 123.4567 -> 123.46
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TVARNEXBCD bcd;
    ASSERT_TRUE(CurrencyToBcdValue(c.decimals, bcd, c.value));
    EXPECT_EQ(Hex(bcd), c.hex);
    // Reducing the places rounds rather than cuts, so the value read back equals the rounded
    // currency: 1234567 returns as 1234600.
    EXPECT_EQ(BcdToCurrencyValue(bcd), RoundCurrency(c.decimals, c.value));
  }
  TVARNEXBCD bcd;
  EXPECT_EQ(BcdToCurrencyValue(bcd), 0);  // precision 0
  ASSERT_TRUE(CurrencyToBcdValue(6, bcd, 15));  // 0.0015 with 6 places: 0.001500
  EXPECT_EQ(BcdToCurrencyValue(bcd), 15);
  // The value has 15 digits before the point, and 20 places make 35, more than the 32 available.
  // The call fails and leaves a precision of 0, which reads as zero.
  EXPECT_FALSE(CurrencyToBcdValue(20, bcd, std::numeric_limits<int64_t>::max()));  // 35 digits
  EXPECT_EQ(bcd.Precision, 0);
  // Records that are not valid BCD read as 0.
  TVARNEXBCD bad;
  bad.Precision = 4;
  // The high half of this byte is A, which is not a decimal digit.
  bad.Fraction[0] = 0xA1;
  // Starts at 1 so that the reset to 0 on failure can be seen.
  TVARNEXCurrency v = 1;
  EXPECT_FALSE(BcdToCurrency(bad, v));
  EXPECT_EQ(v, 0);
  // The 32 digit bytes hold at most 64 digits.
  bad.Precision = 65;
  EXPECT_FALSE(BcdToCurrency(bad, v));
}

TEST(Numeric, PackedDecimal) {
  // The last decimal digit tells how many places the digits before it have: 123452 is 12345 with 2
  // places, or 123.45, and -52 is -0.05. Places beyond the fourth are rounded, as the smallest
  // 64-bit value shows.
  EXPECT_EQ(PackedDecimalToCurrency(123452), 1234500);
  EXPECT_EQ(PackedDecimalToCurrency(-52), -500);
  EXPECT_EQ(PackedDecimalToCurrency(7), 0);
  EXPECT_EQ(PackedDecimalToCurrency(1230), 1230000);
  EXPECT_EQ(PackedDecimalToCurrency(std::numeric_limits<int64_t>::min()), -92233720368548);  // 9223372036.85477580
}

TEST(Numeric, IntegerTextAndLiteralChecks) {
  // A leading blank is accepted, but a trailing one, an empty text or a number outside 32 bits
  // throws.
  EXPECT_EQ(StringToInteger(" -42"), -42);
  EXPECT_EQ(StringToInteger("2147483647"), 2147483647);
  EXPECT_THROW(StringToInteger("2147483648"), EVARNEXConvertError);
  EXPECT_THROW(StringToInteger("12 "), EVARNEXConvertError);
  EXPECT_THROW(StringToInteger(""), EVARNEXConvertError);
  EXPECT_EQ(IntegerToString(-7), "-7");
  EXPECT_EQ(LargeIntToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  // The flags follow the range of each type: 65535 fits a word but not a small integer, and -1 the
  // reverse. A text with a decimal point is no integer at all, even 1.0.
  struct Case {
    const char* text;
    bool word, smallint, integer, largeint;
  } cases[] = {
      {"65535", true, false, true, true},      {"65536", false, false, true, true},
      {"-1", false, true, true, true},         {"-32768", false, true, true, true},
      {"32768", true, false, true, true},      {"-2147483649", false, false, false, true},
      {"9223372036854775808", false, false, false, false}, {"1.0", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsWordString(c.text), c.word);
    EXPECT_EQ(IsSmallIntString(c.text), c.smallint);
    EXPECT_EQ(IsIntegerString(c.text), c.integer);
    EXPECT_EQ(IsLargeIntString(c.text), c.largeint);
  }
  EXPECT_TRUE(IsSQLBooleanString("fAlSe"));
  EXPECT_FALSE(IsSQLBooleanString("1"));
  EXPECT_TRUE(IsSQLFloatString("-1.5e3"));
  EXPECT_FALSE(IsSQLFloatString("1,5"));
  EXPECT_TRUE(IsSQLCurrencyString("12.3456"));
  EXPECT_FALSE(IsSQLCurrencyString("1e20"));
}

// FormatSettings returns a reference to shared settings. The fixture keeps a copy by value and
// puts it back, so a changed separator does not reach other tests.
class WithSeparator : public testing::Test {
 protected:
  void SetUp() override { saved_ = FormatSettings(); }
  void TearDown() override { SetFormatSettings(saved_); }
  TVARNEXFormatSettings saved_;
};

TEST_F(WithSeparator, ImportExportTexts) {
  // The separator is passed to each call, so the results must be the same under either global
  // setting.
  for (char locale : {'.', ','}) {
    SCOPED_TRACE(locale);
    FormatSettings().DecimalSeparator = locale;
    char buffer[64] = "12,5";
    // The conversion works in place: the text in the buffer is replaced by the eight bytes of the
    // double, and the call further down turns those back into text.
    ASSERT_TRUE(FormattedTextToStoredNumber(buffer, sizeof buffer, dtFloat, 0, ','));
    double d = 0;
    std::memcpy(&d, buffer, 8);
    EXPECT_EQ(d, 12.5);
    ASSERT_TRUE(StoredNumberToFormattedText(buffer, sizeof buffer, dtFloat, ';'));
    EXPECT_STREQ(buffer, "12;5");

    std::strcpy(buffer, "-1234,567");
    // Two decimals are asked for, so -1234,567 is rounded to -1234.57 when stored.
    ASSERT_TRUE(FormattedTextToStoredNumber(buffer, sizeof buffer, dtBCD, 2, ','));
    TVARNEXBCD bcd;
    std::memcpy(&bcd, buffer, sizeof bcd);
    EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
    EXPECT_EQ(BcdToCurrencyValue(bcd), -12345700);
    ASSERT_TRUE(StoredNumberToFormattedText(buffer, sizeof buffer, dtBCD, '.'));
    EXPECT_STREQ(buffer, "-1234.57");

    std::strcpy(buffer, "12x5");
    EXPECT_FALSE(FormattedTextToStoredNumber(buffer, sizeof buffer, dtFloat, 0, ','));
    // Refused text leaves a zero value behind, not the old characters or a half-read number.
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0\0\0\0\0\0", 8), 0);
    std::strcpy(buffer, "text");
    // Text columns need no conversion, so the call succeeds and leaves the buffer alone.
    EXPECT_TRUE(FormattedTextToStoredNumber(buffer, sizeof buffer, dtString, 0, ','));
    EXPECT_STREQ(buffer, "text");
  }
  FormatSettings().DecimalSeparator = ',';
  // FloatToString follows the global separator, now a comma, while the two calls below obey the
  // one they are given.
  EXPECT_EQ(FloatToString(0.25), "0,25");
  EXPECT_EQ(FloatToTextBySeparator('.', 0.25), "0.25");
  EXPECT_EQ(TextToCurrencyBySeparator("3.75", '.'), 37500);
  // A text too long for the buffer is refused, not written past its end.
  char small[8];
  const double big = -1.23456789012345e-100;
  // Eight bytes are enough for the double but not for its text of some twenty characters.
  std::memcpy(small, &big, 8);
  EXPECT_FALSE(StoredNumberToFormattedText(small, sizeof small, dtFloat, '.'));
  EXPECT_STREQ(small, "");
}

}  // namespace
}  // namespace varnex
