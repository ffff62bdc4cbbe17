/*
 * Checks how stored field values are converted between column types, how values are prepared for
 * comparison, and how expression tokens are cast. Small helpers build raw stored bytes, and two
 * tables of cases each run through one loop. Field data is converted in place and reports success,
 * while the compare conversion writes to a separate destination and reports overflow after
 * clamping. The fixture pins the decimal separator and the clock, both shared by the process,
 * because some expected values depend on them.
 */
#include "engine/support/varnexlb_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_format.h"
#include "engine/support/varnexlb_numeric.h"

namespace varnex {
namespace {

using Bytes = std::string;  // raw stored bytes

// Copies the object's bytes in the machine's own order. Bytes written out by hand, such as 01 02
// 03 04 for the integer 0x04030201, fit a little-endian machine.
template <typename T>
Bytes Raw(T v) {
  return Bytes(reinterpret_cast<const char*>(&v), sizeof v);
}
Bytes I16(int16_t v) { return Raw(v); }
Bytes U16(uint16_t v) { return Raw(v); }
Bytes I32(int32_t v) { return Raw(v); }
Bytes I64(int64_t v) { return Raw(v); }
Bytes F64(double v) { return Raw(v); }
// The terminator is part of the value: Text("70000") is 6 bytes long, and that length is passed as
// the source size. In an expected value it proves that the converted text was closed.
Bytes Text(const std::string& s) { return s + std::string(1, '\0'); }
// The currency value counts ten-thousandths, so Bcd(125000, 2) holds 12.5 with two places and
// Bcd(-5, 6) holds -0.0005 with six.
Bytes Bcd(TVARNEXCurrency c, uint8_t decimals) {
  TVARNEXBCD bcd;
  EXPECT_TRUE(CurrencyToBcdValue(decimals, bcd, c));
  return Raw(bcd);
}
int32_t Day(int y, int m, int d) { return DayNumberOfDate(y, m, d); }

struct Case {
  const char* name;
  uint8_t sourceType;
  Bytes source;
  // Matches the places a BCD source was built with; rows with other sources leave it at 0.
  uint8_t sourceDecimals;
  uint8_t destType;
  // Room for the result, counting the terminator of a text: a dtString of size 4 takes "abcdef" as
  // "abc" and still succeeds.
  uint16_t destSize;
  uint8_t destDecimals;
  bool ok;
  // Booleans come out in two forms that the rows keep apart: the text "true" is stored as 1, a
  // non-zero number as 0xFFFF. On the way in any non-zero word is true, so 7 becomes 1.0.
  Bytes expected;  // the first bytes of the buffer afterwards
};

class Convert : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    // A comma shows which conversions follow the locale. BCD text does: "12,345" is read and 12.5
    // is written as "12,50". Float text keeps the point: "2.5" is accepted, "2,5" is refused and
    // 12.5 is written as "12.5".
    FormatSettings().DecimalSeparator = ',';
    // Noon on a fixed day. A time turned into a timestamp takes its day from here, and the half
    // day must not leak in: 47100000 ms becomes 2026-06-15 13:05.
    SetClockSource([](bool) { return DayNumberToDateTime(Day(2026, 6, 15)) + 0.5; });
  }
  void TearDown() override {
    SetClockSource(nullptr);
    SetFormatSettings(saved_);
  }
  TVARNEXFormatSettings saved_;
};

// Refused rows expect zeros, except bad text to a date or timestamp, which leaves 1899-12-30: day
// 693594, or 693594 * 86400000 ms. Pairs with no rule, such as time to integer, are refused and
// zeroed too. A blob source differs: the call reports success and the bytes stay as they were.
TEST_F(Convert, FieldDataTable) {
  // Some rows rest on rounding rules. A fraction in a time text counts as plain milliseconds, so
  // 13:05:07.5 is 46800000 + 300000 + 7000 + 5 = 47107005. Floats and BCD lose their fraction on
  // the way to an integer (-12.9 gives -12), but a float going to BCD rounds ties to even: 1.03125
  // at four places becomes 1.0312. A timestamp rounds to the nearest millisecond before it is
  // split, so 86399999.6 ms into 31 January is midnight of 1 February.
  const Case cases[] = {
      // Strings into every type.
      {"text 70000 to smallint does not fit", dtString, Text("70000"), 0, dtSmallInt, 2, 0, false, I16(0)},
      {"text 70000 to word does not fit", dtString, Text("70000"), 0, dtWord, 2, 0, false, U16(0)},
      {"text -5 to word does not fit", dtString, Text("-5"), 0, dtWord, 2, 0, false, U16(0)},
      {"text 32767 to smallint", dtString, Text("32767"), 0, dtSmallInt, 2, 0, true, I16(32767)},
      {"text 70000 to integer", dtString, Text("70000"), 0, dtInteger, 4, 0, true, I32(70000)},
      {"text abc to integer", dtString, Text("abc"), 0, dtInteger, 4, 0, false, I32(0)},
      {"text to largeint", dtString, Text("-9223372036854775808"), 0, dtLargeInt, 8, 0, true,
       I64(std::numeric_limits<int64_t>::min())},
      {"text 2.5 to float", dtString, Text("2.5"), 0, dtFloat, 8, 0, true, F64(2.5)},
      {"text 2,5 to float", dtString, Text("2,5"), 0, dtFloat, 8, 0, false, F64(0)},
      {"text to BCD, locale separator", dtString, Text("12,345"), 0, dtBCD, 34, 2, true, Bcd(123450, 2)},
      {"text true to boolean", dtString, Text("true"), 0, dtBoolean, 2, 0, true, U16(1)},
      {"text yes to boolean", dtString, Text("yes"), 0, dtBoolean, 2, 0, false, U16(0)},
      {"text to date", dtString, Text("2020-02-29"), 0, dtDate, 4, 0, true, I32(Day(2020, 2, 29))},
      {"bad text to date", dtString, Text("2021-02-29"), 0, dtDate, 4, 0, false, I32(693594)},
      {"text to time", dtString, Text("13:05:07.5"), 0, dtTime, 4, 0, true, I32(47107005)},
      {"text to timestamp", dtString, Text("2020-02-29 01:00"), 0, dtTimeStamp, 8, 0, true,
       F64(Day(2020, 2, 29) * 86400000.0 + 3600000)},
      {"bad text to timestamp", dtString, Text("x"), 0, dtTimeStamp, 8, 0, false, F64(693594 * 86400000.0)},
      {"text to bytes", dtString, Text("ab"), 0, dtBytes, 5, 0, true, Bytes("ab\0\0\0", 5)},
      {"text cut to bytes", dtString, Text("abcdef"), 0, dtBytes, 3, 0, true, Bytes("abc", 3)},
      {"text to blob", dtString, Text("ab"), 0, dtBlob, 2, 0, false, Bytes("\0\0", 2)},
      {"text cut to a shorter text", dtString, Text("abcdef"), 0, dtString, 4, 0, true, Text("abc")},
      // Dates, booleans, integers.
      {"date to text", dtDate, I32(Day(2020, 2, 29)), 0, dtString, 11, 0, true, Text("2020-02-29")},
      {"date out of range to text", dtDate, I32(0), 0, dtString, 11, 0, false, Bytes(11, '\0')},
      {"date to timestamp", dtDate, I32(Day(2020, 2, 29)), 0, dtTimeStamp, 8, 0, true,
       F64(Day(2020, 2, 29) * 86400000.0)},
      {"date to time", dtDate, I32(Day(2020, 2, 29)), 0, dtTime, 4, 0, false, I32(0)},
      {"date to bytes", dtDate, I32(0x01020304), 0, dtBytes, 4, 0, true, I32(0x01020304)},
      {"true to text", dtBoolean, U16(1), 0, dtString, 6, 0, true, Text("True")},
      {"false to text", dtBoolean, U16(0), 0, dtString, 6, 0, true, Text("False")},
      {"true to largeint", dtBoolean, U16(0xFFFF), 0, dtLargeInt, 8, 0, true, I64(1)},
      {"true to float", dtBoolean, U16(7), 0, dtFloat, 8, 0, true, F64(1.0)},
      {"true to BCD", dtBoolean, U16(1), 0, dtBCD, 34, 2, true, Bcd(10000, 2)},
      {"smallint to integer sign-extends", dtSmallInt, I16(-2), 0, dtInteger, 4, 0, true, I32(-2)},
      {"word to largeint", dtWord, U16(65535), 0, dtLargeInt, 8, 0, true, I64(65535)},
      {"integer 70000 to smallint does not fit", dtInteger, I32(70000), 0, dtSmallInt, 2, 0, false, I16(0)},
      {"smallint -1 to word does not fit", dtSmallInt, I16(-1), 0, dtWord, 2, 0, false, U16(0)},
      {"integer to boolean", dtInteger, I32(-9), 0, dtBoolean, 2, 0, true, U16(0xFFFF)},
      {"integer to text", dtInteger, I32(-2147483647 - 1), 0, dtString, 12, 0, true, Text("-2147483648")},
      {"integer to BCD", dtInteger, I32(-125), 0, dtBCD, 34, 1, true, Bcd(-1250000, 1)},
      {"largeint 3e9 to integer does not fit", dtLargeInt, I64(3000000000LL), 0, dtInteger, 4, 0, false, I32(0)},
      {"largeint to word", dtLargeInt, I64(65535), 0, dtWord, 2, 0, true, U16(65535)},
      {"largeint too big for BCD", dtLargeInt, I64(std::numeric_limits<int64_t>::max()), 0, dtBCD, 34, 0, false,
       Bytes(34, '\0')},
      // Floats and BCD.
      {"float 2.5 to integer", dtFloat, F64(2.5), 0, dtInteger, 4, 0, true, I32(2)},
      {"float -2.5 to integer", dtFloat, F64(-2.5), 0, dtInteger, 4, 0, true, I32(-2)},
      {"float 3e9 to integer does not fit", dtFloat, F64(3e9), 0, dtInteger, 4, 0, false, I32(0)},
      {"float 3e9 to largeint", dtFloat, F64(3e9), 0, dtLargeInt, 8, 0, true, I64(3000000000LL)},
      {"float 1e19 to largeint", dtFloat, F64(1e19), 0, dtLargeInt, 8, 0, false, I64(0)},
      {"float NaN to integer", dtFloat, F64(std::nan("")), 0, dtInteger, 4, 0, false, I32(0)},
      {"float 2.5 to BCD", dtFloat, F64(2.5), 0, dtBCD, 34, 4, true, Bcd(25000, 4)},
      {"float halves to even in BCD", dtFloat, F64(1.03125), 0, dtBCD, 34, 4, true, Bcd(10312, 4)},
      {"float 1e300 to BCD", dtFloat, F64(1e300), 0, dtBCD, 34, 4, false, Bytes(34, '\0')},
      {"float 12.5 to text", dtFloat, F64(12.5), 0, dtString, 20, 0, true, Text("12.5")},
      {"float to boolean", dtFloat, F64(-0.1), 0, dtBoolean, 2, 0, true, U16(0xFFFF)},
      {"BCD 12.5 to text, locale separator", dtBCD, Bcd(125000, 2), 2, dtString, 20, 0, true, Text("12,50")},
      {"BCD to text with no places", dtBCD, Bcd(125000, 0), 0, dtString, 20, 0, true, Text("13")},
      {"BCD to integer truncates", dtBCD, Bcd(-129000, 2), 2, dtInteger, 4, 0, true, I32(-12)},
      {"BCD to smallint does not fit", dtBCD, Bcd(400000000, 0), 0, dtSmallInt, 2, 0, false, I16(0)},
      {"BCD to float", dtBCD, Bcd(-12500, 2), 2, dtFloat, 8, 0, true, F64(-1.25)},
      // Times, timestamps, bytes, blobs.
      {"time to text", dtTime, I32(47100000), 0, dtString, 20, 0, true, Text("13:05")},
      {"time to timestamp takes today", dtTime, I32(47100000), 0, dtTimeStamp, 8, 0, true,
       F64(Day(2026, 6, 15) * 86400000.0 + 47100000)},
      {"time out of range", dtTime, I32(-1), 0, dtString, 20, 0, false, Bytes(20, '\0')},
      {"timestamp to text", dtTimeStamp, F64(Day(2024, 1, 31) * 86400000.0 + 36000000.4), 0, dtString, 30, 0, true,
       Text("2024-01-31 10:00")},
      {"timestamp to date", dtTimeStamp, F64(Day(2024, 1, 31) * 86400000.0 + 86399999.6), 0, dtDate, 4, 0, true,
       I32(Day(2024, 2, 1))},
      {"timestamp to time", dtTimeStamp, F64(Day(2024, 1, 31) * 86400000.0 + 5), 0, dtTime, 4, 0, true, I32(5)},
      {"timestamp NaN to date", dtTimeStamp, F64(std::nan("")), 0, dtDate, 4, 0, false, I32(0)},
      {"bytes to integer keep their bytes", dtBytes, Bytes("\x01\x02\x03\x04", 4), 0, dtInteger, 4, 0, true,
       I32(0x04030201)},
      {"bytes to shorter text", dtBytes, Bytes("abcd", 4), 0, dtString, 3, 0, true, Bytes("ab\0", 3)},
      {"varbytes to blob", dtVarBytes, Bytes("abcd", 4), 0, dtBlob, 4, 0, false, Bytes(4, '\0')},
      {"blob to anything stays", dtBlob, Bytes("blob", 4), 0, dtInteger, 4, 0, true, Bytes("blob", 4)},
      {"time to integer has no rule", dtTime, I32(5), 0, dtInteger, 4, 0, false, I32(0)},
      // The remaining pairs of the table, one line each.
      {"text to varbytes", dtString, Text("a"), 0, dtVarBytes, 3, 0, true, Bytes("a\0\0", 3)},
      {"text to word", dtString, Text("65535"), 0, dtWord, 2, 0, true, U16(65535)},
      {"text 2147483648 to integer", dtString, Text("2147483648"), 0, dtInteger, 4, 0, false, I32(0)},
      {"date to varbytes", dtDate, I32(7), 0, dtVarBytes, 4, 0, true, I32(7)},
      {"true to smallint", dtBoolean, U16(1), 0, dtSmallInt, 2, 0, true, I16(1)},
      {"false to word", dtBoolean, U16(0), 0, dtWord, 2, 0, true, U16(0)},
      {"true to integer", dtBoolean, U16(2), 0, dtInteger, 4, 0, true, I32(1)},
      {"boolean to bytes", dtBoolean, U16(0xFFFF), 0, dtBytes, 2, 0, true, U16(0xFFFF)},
      {"boolean to date has no rule", dtBoolean, U16(1), 0, dtDate, 4, 0, false, I32(0)},
      {"word to text", dtWord, U16(65535), 0, dtString, 6, 0, true, Text("65535")},
      {"smallint to float", dtSmallInt, I16(-32768), 0, dtFloat, 8, 0, true, F64(-32768)},
      {"word 40000 to smallint does not fit", dtWord, U16(40000), 0, dtSmallInt, 2, 0, false, I16(0)},
      {"smallint to largeint", dtSmallInt, I16(-1), 0, dtLargeInt, 8, 0, true, I64(-1)},
      {"integer to word", dtInteger, I32(65535), 0, dtWord, 2, 0, true, U16(65535)},
      {"integer to bytes", dtInteger, I32(-1), 0, dtBytes, 4, 0, true, I32(-1)},
      {"largeint to text", dtLargeInt, I64(-5), 0, dtString, 21, 0, true, Text("-5")},
      {"largeint to boolean", dtLargeInt, I64(1LL << 40), 0, dtBoolean, 2, 0, true, U16(0xFFFF)},
      {"largeint to float", dtLargeInt, I64(1LL << 53), 0, dtFloat, 8, 0, true, F64(9007199254740992.0)},
      {"largeint to smallint", dtLargeInt, I64(-32768), 0, dtSmallInt, 2, 0, true, I16(-32768)},
      {"largeint to BCD", dtLargeInt, I64(-3), 0, dtBCD, 34, 0, true, Bcd(-30000, 0)},
      {"float to smallint", dtFloat, F64(-32768.9), 0, dtSmallInt, 2, 0, true, I16(-32768)},
      {"float to word does not fit", dtFloat, F64(-1), 0, dtWord, 2, 0, false, U16(0)},
      {"float to bytes", dtFloat, F64(1.5), 0, dtVarBytes, 8, 0, true, F64(1.5)},
      {"float to date has no rule", dtFloat, F64(1.5), 0, dtDate, 4, 0, false, I32(0)},
      {"BCD to boolean", dtBCD, Bcd(1, 4), 4, dtBoolean, 2, 0, true, U16(0xFFFF)},
      {"BCD to largeint", dtBCD, Bcd(-99999, 4), 4, dtLargeInt, 8, 0, true, I64(-9)},
      {"BCD to word", dtBCD, Bcd(655359999, 4), 4, dtWord, 2, 0, true, U16(65535)},
      {"BCD to text with six places", dtBCD, Bcd(-5, 6), 6, dtString, 20, 0, true, Text("-0,000500")},
      {"BCD to bytes", dtBCD, Bcd(1, 4), 4, dtBytes, 34, 0, true, Bcd(1, 4)},
      {"time to text with seconds", dtTime, I32(47107250), 0, dtString, 20, 0, true, Text("13:05:07.250")},
      {"time to bytes", dtTime, I32(9), 0, dtBytes, 4, 0, true, I32(9)},
      {"timestamp to bytes", dtTimeStamp, F64(1.0), 0, dtBytes, 8, 0, true, F64(1.0)},
      {"timestamp to float has no rule", dtTimeStamp, F64(86400000.0), 0, dtFloat, 8, 0, false, F64(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Source and result share this buffer, so it must hold the larger of the two.
    uint8_t buffer[kConvertBufferSize];
    // The non-zero fill exposes bytes the conversion does not write. Text "ab" into five bytes
    // puts a, b and a terminator in the buffer; the last two zeros expected there can come only
    // from padding.
    std::memset(buffer, 0x5A, sizeof buffer);
    std::memcpy(buffer, c.source.data(), c.source.size());
    // The arguments are not mirrored: source type, size and places come before the buffer, then
    // destination places, size and type. They are all plain integers, so a swap would compile.
    EXPECT_EQ(ConvertFieldData(c.sourceType, uint16_t(c.source.size()), c.sourceDecimals, buffer, c.destDecimals,
                               c.destSize, c.destType),
              c.ok);
    // Runs for refused rows too, and covers just as many bytes as the row names.
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buffer), c.expected.size()), c.expected);
  }
}

// Values made ready for comparison are clamped to the nearest limit instead of being refused, and
// the flag tells that the result is not the real number. So 40000 to smallint gives 32767 with
// overflow set. NaN has no nearest limit and gives 0 with overflow. A lost fraction alone does not
// count: -2.9 becomes -2 with the flag clear.
TEST_F(Convert, ValueForCompareClamps) {
  struct Clamp {
    const char* name;
    uint8_t sourceType;
    Bytes source;
    uint8_t destType;
    // Smallint -1 to word is the case to remember: the 16 bits are kept, giving 65535 with no
    // overflow, although a word of 40000 going the other way is clamped.
    bool overflow;
    Bytes expected;
  } cases[] = {
      {"integer 40000 to smallint", dtInteger, I32(40000), dtSmallInt, true, I16(32767)},
      {"float -1.5 to word", dtFloat, F64(-1.5), dtWord, true, U16(0)},
      {"smallint -1 to word", dtSmallInt, I16(-1), dtWord, false, U16(65535)},
      {"word 40000 to smallint", dtWord, U16(40000), dtSmallInt, true, I16(32767)},
      {"float 1e30 to integer", dtFloat, F64(1e30), dtInteger, true, I32(2147483647)},
      {"float NaN to integer", dtFloat, F64(std::nan("")), dtInteger, true, I32(0)},
      {"float -1e30 to largeint", dtFloat, F64(-1e30), dtLargeInt, true, I64(std::numeric_limits<int64_t>::min())},
      {"float -2.9 to largeint", dtFloat, F64(-2.9), dtLargeInt, false, I64(-2)},
      {"BCD -3.5 to integer", dtBCD, Bcd(-35000, 1), dtInteger, false, I32(-3)},
      {"largeint to integer", dtLargeInt, I64(-3000000000LL), dtInteger, true, I32(-2147483647 - 1)},
      {"boolean to integer", dtBoolean, U16(0xFFFF), dtInteger, false, I32(1)},
      {"largeint to boolean", dtLargeInt, I64(5), dtBoolean, false, U16(1)},
      {"integer to float", dtInteger, I32(-7), dtFloat, false, F64(-7)},
      {"BCD to float", dtBCD, Bcd(12500, 2), dtFloat, false, F64(1.25)},
      {"integer to BCD", dtInteger, I32(12), dtBCD, false, Bcd(120000, 2)},
      {"float 1e300 to BCD", dtFloat, F64(1e300), dtBCD, true, Bcd(std::numeric_limits<int64_t>::max(), 2)},
      {"date to timestamp", dtDate, I32(Day(2000, 1, 1)), dtTimeStamp, false, F64(Day(2000, 1, 1) * 86400000.0)},
      {"timestamp to date", dtTimeStamp, F64(Day(2000, 1, 1) * 86400000.0 + 86399999.7), dtDate, false,
       I32(Day(2000, 1, 2))},
  };
  for (const Clamp& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t dest[34] = {};
    // Starts as the opposite of the expected flag, so a call that leaves it alone fails the row.
    bool overflow = !c.overflow;
    // The final 2 is the number of places, which is why the BCD rows expect two.
    ConvertValueForCompare(c.sourceType, c.source.data(), c.destType, overflow, dest, 2);
    EXPECT_EQ(overflow, c.overflow);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(dest), c.expected.size()), c.expected);
  }
  // A string source is not converted: the call clears the flag and leaves the destination alone.
  // The nines and the flag set to true beforehand make both effects visible.
  uint8_t untouched[4] = {9, 9, 9, 9};
  bool overflow = true;
  ConvertValueForCompare(dtString, "1", dtInteger, overflow, untouched, 0);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(untouched[0], 9);
}

// The type, subtype and size set on the target tell the cast what to produce. Text that does not
// convert gives NULL, not an exception. Some blocks share tokens, so their order matters: the
// integer token that one block fills is the source of a later one.
TEST_F(Convert, EvaluateCast) {
  TVARNEXExprToken source, target;
  // NULL into a memo.
  source.SetDataType(dtString);
  source.SetDataSize(4);
  source.SetIsNull(true);
  target.SetDataType(dtBlob);
  target.SetSubType(stMemo);
  target.SetDataSize(50);
  // A visible leftover, so that the zero checked below proves the cast cleared the value.
  target.Value()[0] = 'x';
  EvaluateCast(&target, &source);
  EXPECT_TRUE(target.IsNull());
  // The 50 bytes asked for shrink to the lone terminator of an empty memo.
  EXPECT_EQ(target.DataSize(), 1);
  EXPECT_EQ(target.Value()[0], 0);

  // A 600-byte memo into CHAR(10).
  TVARNEXExprToken memo, chars;
  memo.SetDataType(dtBlob);
  memo.SetSubType(stMemo);
  memo.SetDataSize(600);
  // The 600 bytes get no terminator, so the cast has to go by the sizes of the two tokens.
  for (int i = 0; i < 600; ++i) memo.Value()[i] = uint8_t('a' + i % 26);
  chars.SetDataType(dtString);
  chars.SetDataSize(11);
  EvaluateCast(&chars, &memo);
  EXPECT_STREQ(reinterpret_cast<char*>(chars.Value()), "abcdefghij");

  // A text into an integer, and one that does not convert.
  TVARNEXExprToken text, integer;
  text.SetDataType(dtString);
  text.SetDataSize(6);
  std::memcpy(text.Value(), "-42", 4);
  integer.SetDataType(dtInteger);
  integer.SetDataSize(4);
  EvaluateCast(&integer, &text);
  int32_t v = 0;
  std::memcpy(&v, integer.Value(), 4);
  EXPECT_EQ(v, -42);
  EXPECT_FALSE(integer.IsNull());
  // The integer token holds a non-null -42 at this point, so the NULL checked below must come from
  // the cast itself.
  std::memcpy(text.Value(), "x", 2);
  EvaluateCast(&integer, &text);
  EXPECT_TRUE(integer.IsNull());

  // A float into a boolean ends as 1, and an integer into a short text is cut.
  TVARNEXExprToken f, b;
  f.SetDataType(dtFloat);
  f.SetDataSize(8);
  const double d = 3.5;
  std::memcpy(f.Value(), &d, 8);
  b.SetDataType(dtBoolean);
  b.SetDataSize(2);
  // The field conversion in the table above stores 0xFFFF for a non-zero float, so the cast has
  // its own final form.
  EvaluateCast(&b, &f);
  uint16_t flag = 0;
  std::memcpy(&flag, b.Value(), 2);
  EXPECT_EQ(flag, 1);
  TVARNEXExprToken shortText;
  shortText.SetDataType(dtString);
  shortText.SetDataSize(3);
  std::memcpy(integer.Value(), &(v = 12345), 4);
  // The failed cast above left this token NULL, and without the reset its new value would not
  // count.
  integer.SetIsNull(false);
  EvaluateCast(&shortText, &integer);
  EXPECT_STREQ(reinterpret_cast<char*>(shortText.Value()), "12");

  // A string into a memo: the size follows the source.
  TVARNEXExprToken toMemo;
  toMemo.SetDataType(dtBlob);
  toMemo.SetSubType(stMemo);
  TVARNEXExprToken bytes;
  bytes.SetDataType(dtBytes);
  bytes.SetDataSize(3);
  // No terminator is copied, so the string comparison below relies on the one the cast adds.
  std::memcpy(bytes.Value(), "xyz", 3);
  EvaluateCast(&toMemo, &bytes);
  EXPECT_EQ(toMemo.DataSize(), 4);  // one more for the terminator of a memo
  EXPECT_STREQ(reinterpret_cast<char*>(toMemo.Value()), "xyz");
}

// Both readers take a number from stored bytes and give 0 for a type they do not cover. The
// integer reader does not truncate a float or a BCD: 2.75 and -1.25 both read as 0, so callers
// need the float reader for them. A large integer keeps its low 32 bits, so 0x100000005 reads as
// 5.
TEST_F(Convert, NumericReaders) {
  const double d = 2.75;
  EXPECT_EQ(NumericValueAsFloat(dtFloat, &d), 2.75);
  EXPECT_EQ(NumericValueAsInteger(dtFloat, &d), 0);
  const Bytes bcd = Bcd(-12500, 2);
  EXPECT_EQ(NumericValueAsFloat(dtBCD, bcd.data()), -1.25);
  EXPECT_EQ(NumericValueAsInteger(dtBCD, bcd.data()), 0);
  const int64_t big = 0x100000005LL;
  EXPECT_EQ(NumericValueAsInteger(dtLargeInt, &big), 5);
  const int16_t s = -3;
  EXPECT_EQ(NumericValueAsInteger(dtSmallInt, &s), -3);
  EXPECT_EQ(NumericValueAsFloat(dtString, "1"), 0);
}

}  // namespace
}  // namespace varnex
