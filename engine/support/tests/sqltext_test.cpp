/*
 * Checks the conversions between values and their SQL text in both directions: dates, times,
 * timestamps, booleans, floats and currency. Fixed cases pin the exact text written, the spellings
 * accepted on reading and the inputs refused with EVARNEXConvertError. Expected dates and times
 * are built through the encoders rather than through the text reader, so a reader error cannot
 * cancel itself out. A last test sends random values through writer and reader and compares what
 * comes back. One test changes the shared format settings and has to put them back for those that
 * follow.
 */
#include "engine/support/varnexlb_sqltext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace varnex {
namespace {

// A refused date records a test failure but does not stop the caller, which goes on with whatever
// v holds.
TVARNEXDateTime Date(int y, int m, int d) {
  TVARNEXDateTime v = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, v));
  return v;
}

TVARNEXDateTime Time(int h, int n, int s, int ms) {
  TVARNEXDateTime v = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, v));
  return v;
}

// Compares times as whole milliseconds, so a tiny difference in the floating-point day fraction
// does not count.
int32_t MSecsOf(TVARNEXDateTime v) { return DateTimeToTimeStamp(v).Time; }

TEST(SQLText, DatesWrittenPaddedAndReadAtAnyWidth) {
  EXPECT_EQ(DateToSQLString(Date(987, 3, 5)), "0987-03-05");
  EXPECT_EQ(SQLStringToDate("987-3-5"), Date(987, 3, 5));
  EXPECT_EQ(DateToSQLString(Date(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(DateToSQLString(Date(9999, 12, 31)), "9999-12-31");
  EXPECT_EQ(SQLStringToDate("2024-02-29"), Date(2024, 2, 29));
  // Covers a 29 February outside a leap year, years on both sides of 1 to 9999, month 13, a
  // missing part, wrong separators and stray characters.
  for (const char* bad : {"2023-02-29", "0-01-01", "10000-01-01", "2020-13-01", "2020-01", "2020/01/01", "",
                          "2020-01-0x", "2020--01-01"}) {
    SCOPED_TRACE(bad);
    try {
      SQLStringToDate(bad);
      // Reached only if nothing was thrown. EXPECT_THROW would check the type but not the message.
      ADD_FAILURE() << "accepted";
    } catch (const EVARNEXConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid date");
    }
  }
}

TEST(SQLText, TimesOnBothClocks) {
  struct Case {
    bool military;
    TVARNEXDateTime value;
    const char* text;
  } cases[] = {
      {true, Time(13, 5, 0, 0), "13:05"},
      {false, Time(13, 5, 0, 0), "01:05 PM"},
      {false, Time(0, 0, 0, 0), "12:00 AM"},
      {false, Time(12, 0, 0, 0), "12:00 PM"},
      {true, Time(13, 5, 7, 250), "13:05:07.250"},
      {true, Time(13, 5, 7, 5), "13:05:07.5"},
      // Milliseconds survive a second of 0.
      {true, Time(10, 30, 0, 500), "10:30:00.500"},
      {false, Time(23, 59, 59, 999), "11:59:59.999 PM"},
  };
  // Seconds are left out only when seconds and milliseconds are both 0. The reader gets no clock
  // argument: the AM or PM in the text decides.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeToSQLString(c.military, c.value), c.text);
    EXPECT_EQ(MSecsOf(SQLStringToTime(c.text)), MSecsOf(c.value));
  }
  // The digits after the point are a count of milliseconds, not a decimal fraction: ".5" is 5 ms,
  // and half a second is ".500".
  EXPECT_EQ(MSecsOf(SQLStringToTime("13:05:07.5")), MSecsOf(Time(13, 5, 7, 5)));
}

// Hour 12 is the special case: 12:30 AM is 0:30 and 12:30 PM stays 12:30, while other PM hours
// gain 12. The marker is read in either case.
TEST(SQLText, TwelveHourReading) {
  EXPECT_EQ(MSecsOf(SQLStringToTime("12:30 AM")), MSecsOf(Time(0, 30, 0, 0)));
  EXPECT_EQ(MSecsOf(SQLStringToTime("12:30 PM")), MSecsOf(Time(12, 30, 0, 0)));
  EXPECT_EQ(MSecsOf(SQLStringToTime("1:00 pm")), MSecsOf(Time(13, 0, 0, 0)));
  // With a PM marker, hour 13 is out of range, and ".1000" is refused because milliseconds end at
  // 999.
  for (const char* bad : {"13:00 PM", "24:00", "10:60", "10:00:60", "10:00:00.1000", "1000", "", "ab:cd"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SQLStringToTime(bad), EVARNEXConvertError);
  }
}

TEST(SQLText, TimestampForms) {
  const TVARNEXDateTime ts = SQLStringToDateTime("2024-01-31 10:00");
  EXPECT_EQ(DateTimeToTimeStamp(ts).Date, DateTimeToTimeStamp(Date(2024, 1, 31)).Date);
  EXPECT_EQ(MSecsOf(ts), 10 * 3600000);
  // A time alone gives a value with no date part, and a date alone gives midnight.
  EXPECT_EQ(SQLStringToDateTime("10:00"), Time(10, 0, 0, 0));
  EXPECT_EQ(SQLStringToDateTime("2024-01-31"), Date(2024, 1, 31));
  EXPECT_EQ(DateTimeToSQLString(true, ts), "2024-01-31 10:00");
  // A date before 30 December 1899 keeps its time of day.
  const TVARNEXDateTime old = SQLStringToDateTime("1850-06-01 18:30:15.25");
  EXPECT_EQ(DateTimeToSQLString(true, old), "1850-06-01 18:30:15.25");
  try {
    SQLStringToDateTime("2024-01-31 25:00");
    ADD_FAILURE();
  } catch (const EVARNEXConvertError& e) {
    // The message quotes the whole timestamp although only its time part is wrong.
    EXPECT_STREQ(e.what(), "'2024-01-31 25:00' is not a valid date and time");
  }
}

TEST(SQLText, Booleans) {
  EXPECT_TRUE(SQLStringToBoolean("true"));
  EXPECT_FALSE(SQLStringToBoolean("False"));
  EXPECT_TRUE(SQLStringToBoolean("TRUE"));
  EXPECT_EQ(BooleanToString(true), "True");
  EXPECT_EQ(BooleanToString(false), "False");
  try {
    SQLStringToBoolean("yes");
    ADD_FAILURE();
  } catch (const EVARNEXConvertError& e) {
    EXPECT_STREQ(e.what(), "'yes' is not a valid boolean");
  }
}

TEST(SQLText, GeneralFloatText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {12.5, "12.5"},
      {-2.125, "-2.125"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {-1e20, "-1E20"},
      {1e300, "1E300"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
  };
  // At most 15 significant digits are kept, without trailing zeros. Plain notation holds for
  // 123456789012345 and 0.0001; one power of ten further, at 1E15 and 1E-5, the exponent form
  // takes over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToSQLString(c.value), c.text);
  }
  EXPECT_EQ(FormatGeneralFloat(12.5, ','), "12,5");
}

TEST(SQLText, FloatReading) {
  EXPECT_EQ(SQLStringToFloat("12.5"), 12.5);
  EXPECT_EQ(SQLStringToFloat(" -1.5E-7 "), -1.5e-7);
  EXPECT_EQ(SQLStringToFloat(".5"), 0.5);
  EXPECT_EQ(SQLStringToFloat("5."), 5.0);
  // "." stays the separator whatever the format settings hold.
  TVARNEXFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  EXPECT_EQ(SQLStringToFloat("1.5"), 1.5);
  EXPECT_THROW(SQLStringToFloat("1,5"), EVARNEXConvertError);
  // The settings are shared state; left changed, the comma would reach later tests.
  SetFormatSettings(saved);
  // The limits of the type read back from their own text.
  for (double limit : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                       std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min()}) {
    SCOPED_TRACE(limit);
    // The largest double is written as 1.79769313486232E308, rounded up to slightly above the
    // type's limit, yet it must read back as a finite value. For denorm_min the tolerance itself
    // underflows to 0, so that value must return exactly.
    EXPECT_NEAR(SQLStringToFloat(FloatToSQLString(limit)), limit, std::fabs(limit) * 1e-14);
  }
  // Too small a number becomes 0, whereas one too large, such as 1e400 or 1.7977E308 below, is
  // refused.
  EXPECT_EQ(SQLStringToFloat("1e-400"), 0.0);
  EXPECT_EQ(SQLStringToFloat("1e-6000"), 0.0);
  for (const char* bad : {"", ".", "1e", "1.2.3", "abc", "1e400", "1e6000", "1.7977E308", "0x10", "1 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SQLStringToFloat(bad), EVARNEXConvertError);
  }
}

// The value is an integer count of ten-thousandths: 125000 is 12.5 and -5 is -0.0005. The smallest
// int64_t has no positive counterpart, so its sign cannot simply be stripped by negating.
TEST(SQLText, CurrencyTextExact) {
  struct Case {
    TVARNEXCurrency value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {125000, "12.5"},
      {-5, "-0.0005"},
      {10000, "1"},
      {std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CurrencyToSQLString(c.value), c.text);
    EXPECT_EQ(SQLStringToCurrency(c.text), c.value);
  }
  // More than four decimals round to the even neighbour.
  EXPECT_EQ(SQLStringToCurrency("0.00005"), 0);
  // 0.00015 is 1.5 units and goes to 2, while 0.00005, half a unit, goes to 0 and -0.00025 goes
  // from -2.5 to -2.
  EXPECT_EQ(SQLStringToCurrency("0.00015"), 2);
  EXPECT_EQ(SQLStringToCurrency("0.000151"), 2);
  EXPECT_EQ(SQLStringToCurrency("-0.00025"), -2);
  EXPECT_EQ(SQLStringToCurrency("1.5E2"), 1500000);
  // One unit above the largest value; the same digits are valid only with a minus sign.
  EXPECT_THROW(SQLStringToCurrency("922337203685477.5808"), EVARNEXConvertError);
  EXPECT_THROW(SQLStringToCurrency("1E16"), EVARNEXConvertError);
}

TEST(SQLText, WriterReaderRoundTripsOverRandomValues) {
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int32_t> day(1, 3652059);
  std::uniform_int_distribution<int32_t> msec(0, 86399999);
  for (int i = 0; i < 20000; ++i) {
    const TVARNEXTimeStamp stamp{day(rng), msec(rng)};
    const TVARNEXDateTime value = TimeStampToDateTime(stamp);
    // Alternates between the 24-hour and the 12-hour clock.
    const std::string text = DateTimeToSQLString(i % 2 == 0, value);
    const TVARNEXTimeStamp back = DateTimeToTimeStamp(SQLStringToDateTime(text));
    ASSERT_EQ(back.Date, stamp.Date) << text;
    ASSERT_EQ(back.Time, stamp.Time) << text;
    // A random signed integer scaled by a power of two from -100 to 99 spreads the values over
    // many magnitudes, well inside the range of double.
    const double f = std::ldexp(double(int64_t(rng())), int(rng() % 200) - 100);
    const std::string ftext = FloatToSQLString(f);
    const double fback = SQLStringToFloat(ftext);
    // Fifteen digits cannot hold every double, so a small relative error is allowed; dates, times
    // and currency must return exactly.
    ASSERT_NEAR(fback, f, std::fabs(f) * 1e-14) << ftext;
    const TVARNEXCurrency c = TVARNEXCurrency(rng());
    ASSERT_EQ(SQLStringToCurrency(CurrencyToSQLString(c)), c);
  }
}

}  // namespace
}  // namespace varnex
