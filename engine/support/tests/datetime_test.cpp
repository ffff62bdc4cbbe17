/*
 * Checks the date and time support: stored day numbers, whole-unit differences, interval parts,
 * ISO weeks, and text read or written by pattern or as SQL literals. Two tests compare results
 * with GNU date through a pipe and are skipped where that tool is absent; the rest use fixed
 * expected values. The fixture sets the clock to noon on 2026-06-15 and puts the format settings
 * back afterwards, since both are shared by the process.
 */
#include "engine/support/varnexlb_datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "engine/support/varnexlb_format.h"
#include "engine/support/varnexlb_sqltext.h"

namespace varnex {
namespace {

TVARNEXDateTime Date(int y, int m, int d) {
  TVARNEXDateTime v = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, v)) << y << "-" << m << "-" << d;
  return v;
}

// The plain sum works for dates from 1899-12-30 on. Earlier values are negative and carry their
// time differently: 06:00 on 1899-12-29 is -1.25, not -1 + 0.25.
TVARNEXDateTime At(int y, int m, int d, int h, int n, int s = 0, int ms = 0) {
  TVARNEXDateTime t = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, t));
  return Date(y, m, d) + t;
}

// The clock and the format settings are process-wide: each test sets what it needs.
class DateTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    SetClockSource([](bool) { return At(2026, 6, 15, 12, 0); });
  }
  void TearDown() override {
    SetClockSource(nullptr);
    SetFormatSettings(saved_);
  }
  TVARNEXFormatSettings saved_;
};

// Two scales meet here. Stored day numbers start with 1 at 0001-01-01, and a date-time value is 0
// at 1899-12-30, stored day 693594; 2000-01-01 is therefore 693594 + 36526 = 730120. Day 0 stands
// for no date: it is returned for 2023-02-29 and refused when decoded.
TEST_F(DateTimeTest, DayNumbersOfTheStoredForm) {
  EXPECT_EQ(DayNumberOfDate(1, 1, 1), 1);
  EXPECT_EQ(DayNumberOfDate(1899, 12, 30), 693594);
  EXPECT_EQ(DayNumberOfDate(9999, 12, 31), 3652059);
  EXPECT_EQ(DayNumberOfDate(2023, 2, 29), 0);
  EXPECT_EQ(DateTimeToTimeStamp(Date(1899, 12, 30)).Date, 693594);
  // Before the platform's day 0 the fraction still counts forward from midnight.
  const TVARNEXTimeStamp before = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(before.Date, 693593);
  EXPECT_EQ(before.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(before), -1.25);
  int y, m, d;
  EXPECT_FALSE(DateOfDayNumber(0, y, m, d));
  EXPECT_FALSE(DecodeDate(1e300, y, m, d));
  EXPECT_EQ(DateTimeToMSecs(At(2000, 1, 1, 0, 0, 0, 1)), 730120.0 * 86400000 + 1);
}

// Differences drop the unfinished unit and round toward zero, so swapping the operands just
// changes the sign: 12:58 less 10:59 is 1 hour 59 minutes and gives 1, the reverse gives -1. One
// minute can cost a whole unit: 365 days less a minute is 364 days.
TEST_F(DateTimeTest, WholeUnitDifferences) {
  EXPECT_EQ(DateTimeDiffHours(At(2020, 5, 1, 12, 58), At(2020, 5, 1, 10, 59)), 1);
  EXPECT_EQ(DateTimeDiffHours(At(2020, 5, 2, 1, 0), At(2020, 5, 1, 23, 0)), 2);
  EXPECT_EQ(DateTimeDiffHours(At(2020, 5, 1, 10, 59), At(2020, 5, 1, 12, 58)), -1);
  EXPECT_EQ(DateTimeDiffHours(At(2020, 5, 1, 23, 0), At(2020, 5, 2, 1, 0)), -2);
  EXPECT_EQ(DateTimeDiffSeconds(At(2020, 1, 1, 0, 0, 1), At(2019, 12, 31, 23, 59, 59, 500)), 1);
  EXPECT_EQ(DateTimeDiffMinutes(At(2024, 3, 1, 0, 0), At(2024, 2, 28, 0, 0)), 2 * 1440);  // leap day
  EXPECT_EQ(DateTimeDiffDays(At(2021, 3, 1, 0, 0), At(2020, 3, 1, 0, 1)), 364);
  EXPECT_EQ(DateTimeDiffWeeks(At(2024, 1, 15, 0, 0), At(2024, 1, 1, 0, 1)), 1);
}

// An interval is a count of milliseconds, with a year fixed at 365 days, or 31536000000 ms. One
// millisecond short of that is 0 years, 364 days and 999 ms in the last part. A negative interval
// gives negative parts, not a borrowed positive remainder.
TEST_F(DateTimeTest, IntervalComponents) {
  const int64_t almostYear = 365LL * 86400000 - 1;
  EXPECT_EQ(IntervalYears(almostYear), 0);
  EXPECT_EQ(IntervalDays(almostYear), 364);
  EXPECT_EQ(IntervalMilliseconds(almostYear), 999);
  const int64_t negative = -(86400000LL + 3600000 + 60000 + 1000 + 1);
  EXPECT_EQ(IntervalYears(negative), 0);
  EXPECT_EQ(IntervalDays(negative), -1);
  EXPECT_EQ(IntervalHours(negative), -1);
  EXPECT_EQ(IntervalMinutes(negative), -1);
  EXPECT_EQ(IntervalSeconds(negative), -1);
  EXPECT_EQ(IntervalMilliseconds(negative), -1);
  EXPECT_EQ(IntervalYears(2 * 31536000000LL + 5), 2);
}

// Week 1 holds the year's first Thursday, so days near New Year may belong to a neighbour:
// 2021-01-01, a Friday, is in week 53 of 2020, and 2024-12-31 is in week 1 of 2025. An ISO year
// starts on the Monday of week 1, which for 2020 falls on 2019-12-30.
TEST_F(DateTimeTest, IsoWeeks) {
  EXPECT_EQ(ISOWeekOfYear(Date(2021, 1, 1)), 53);
  EXPECT_EQ(ISOWeekOfYear(Date(2021, 1, 4)), 1);
  EXPECT_EQ(ISOWeekOfYear(Date(2024, 12, 31)), 1);
  EXPECT_EQ(ISODayOfWeek(Date(2021, 1, 1)), 5);
  EXPECT_EQ(DayNumberOfYear(Date(2024, 12, 31)), 366);
  EXPECT_EQ(StartOfISOYear(2021), Date(2021, 1, 4));
  EXPECT_EQ(StartOfISOYear(2020), Date(2019, 12, 30));
  EXPECT_EQ(ISOWeekOfYear(Date(9999, 12, 31)), 52);
}

// Every day of 1990..2040 against GNU date's ISO week-year, week and weekday, plus day
// of the year; one `date -f` run reads them all.
TEST_F(DateTimeTest, IsoCalendarAgreesWithGnuDate) {
  if (std::system("date -d 2021-01-01 +%V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no GNU date";
  // mkstemp rewrites the X characters in place, so this must be a writable array.
  char path[] = "/tmp/varnex_dates_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::vector<int32_t> days;
  {
    // The inner block ends before date starts, which closes the stream and flushes the lines to
    // the file.
    std::ofstream out(path);
    for (int32_t day = DayNumberOfDate(1990, 1, 1); day <= DayNumberOfDate(2040, 12, 31); ++day) {
      days.push_back(day);
      out << DateToSQLString(DayNumberToDateTime(day)) << "\n";
    }
  }
  // UTC has no clock changes, so no listed midnight is missing, as it can be in a local zone.
  const std::string command = std::string("TZ=UTC date -f ") + path + " +%G-%V-%u-%j";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[64];
  size_t i = 0;
  while (fgets(line, sizeof line, pipe) != nullptr && i < days.size()) {
    int isoYear, week, weekday, yday;
    // The ISO year is read to keep the fields in step but is not compared. The first mismatch
    // stops the test, as one wrong rule could otherwise report thousands of days.
    ASSERT_EQ(std::sscanf(line, "%d-%d-%d-%d", &isoYear, &week, &weekday, &yday), 4);
    const TVARNEXDateTime value = DayNumberToDateTime(days[i]);
    ASSERT_EQ(ISOWeekOfYear(value), week) << line;
    ASSERT_EQ(ISODayOfWeek(value), weekday) << line;
    ASSERT_EQ(DayNumberOfYear(value), yday) << line;
    ++i;
  }
  pclose(pipe);
  std::remove(path);
  // Without this count, output that ended early would pass with the remaining days unchecked.
  EXPECT_EQ(i, days.size());
}

// Differences in days and seconds against GNU date's epoch seconds.
TEST_F(DateTimeTest, DifferencesAgreeWithGnuDate) {
  if (std::system("date -d 2021-01-01 +%s >/dev/null 2>&1") != 0) GTEST_SKIP() << "no GNU date";
  // The stamps sit around the leap-day rules: 2000 and 2024 have a 29 February, 1900 and 2100 do
  // not. Pairing each with each covers both signs and equal values.
  const char* stamps[] = {"1999-12-31 23:59:59", "2000-02-29 12:00:00", "2000-03-01 00:00:00",
                          "1900-02-28 06:30:00", "2100-03-01 00:00:01", "2024-02-29 23:59:59"};
  auto epochSeconds = [](const std::string& text) {
    FILE* pipe = popen(("TZ=UTC date -d '" + text + "' +%s").c_str(), "r");
    long long s = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lld", &s) != 1) ADD_FAILURE() << text;
    if (pipe) pclose(pipe);
    return s;
  };
  for (const char* a : stamps)
    for (const char* b : stamps) {
      const long long seconds = epochSeconds(a) - epochSeconds(b);
      const TVARNEXDateTime x = SQLStringToDateTime(a), y = SQLStringToDateTime(b);
      EXPECT_EQ(DateTimeDiffSeconds(x, y), seconds) << a << " - " << b;
      // Integer division truncates toward zero, the same rule as the functions under test.
      EXPECT_EQ(DateTimeDiffDays(x, y), seconds / 86400) << a << " - " << b;
      EXPECT_EQ(DateTimeDiffHours(x, y), seconds / 3600) << a << " - " << b;
    }
}

// Codes 32, 33, 35 and 36 pick the first, second, fourth and last such weekday of the month, and
// weekday 2 matches Mondays. In September 2020 those are the 7th, 14th, 21st and 28th, so the 28th
// is both fourth and last. Code 5 matches nothing here.
TEST_F(DateTimeTest, NthWeekdayOfMonth) {
  EXPECT_TRUE(IsNthWeekdayOfMonth(32, 2, Date(2020, 9, 7)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(32, 2, Date(2020, 9, 14)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(36, 2, Date(2020, 9, 28)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(33, 2, Date(2020, 9, 14)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(35, 2, Date(2020, 9, 28)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(36, 2, Date(2020, 9, 21)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(5, 2, Date(2020, 9, 7)));
}

TEST_F(DateTimeTest, CurrentYearFollowsTheClock) {
  EXPECT_EQ(CurrentYear(), 2026);
  // Without a source the real clock is read again, so the year has just a lower bound and the two
  // UTC readings may differ by up to a second.
  SetClockSource(nullptr);
  EXPECT_GE(CurrentYear(), 2024);
  const TVARNEXDateTime utc = CurrentUTCDateTime();
  EXPECT_LT(std::fabs(utc - UTCNow()), 1.0 / 86400);
}

TEST_F(DateTimeTest, PatternReading) {
  // Two-digit years are placed by a window. With the clock in 2026 they run from 1976 to 2075, so
  // 76 gives 1976 and 75 gives 2075. A four-digit pattern takes the year as written: 0021 is year
  // 21.
  EXPECT_EQ(FormattedTextToDate("05.03.21", "dd.mm.yy"), Date(2021, 3, 5));
  EXPECT_EQ(FormattedTextToDate("05.03.80", "dd.mm.yy"), Date(1980, 3, 5));
  EXPECT_EQ(FormattedTextToDate("05.03.76", "dd.mm.yy"), Date(1976, 3, 5));
  EXPECT_EQ(FormattedTextToDate("05.03.75", "dd.mm.yy"), Date(2075, 3, 5));
  EXPECT_EQ(FormattedTextToDate("0021/12/31", "yyyy/mm/dd"), Date(21, 12, 31));
  EXPECT_EQ(FormattedTextToDate("12-31-1999", "M-D-YYYY"), Date(1999, 12, 31));
  // With a window of 0 the year stays in the current century, so 80 turns from 1980 into 2080.
  FormatSettings().TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(FormattedTextToDate("05.03.80", "dd.mm.yy"), Date(2080, 3, 5));
  for (const char* bad : {"31.02.2021", "05.03", "aa.bb.cc", "", "05.03.2021.7"}) {
    SCOPED_TRACE(bad);
    try {
      FormattedTextToDate(bad, "dd.mm.yyyy");
      ADD_FAILURE();
    } catch (const EVARNEXConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid date");
    }
  }

  auto ms = [](TVARNEXDateTime v) { return DateTimeToTimeStamp(v).Time; };
  // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12, while 01:15 pm becomes 13:15; hour 13
  // with PM is refused. After an hour, mm reads minutes just as nn does.
  EXPECT_EQ(ms(FormattedTextToTime("12:30:00 AM", "hh:mm:ss am/pm")), 30 * 60000);
  EXPECT_EQ(ms(FormattedTextToTime("01:15:00 pm", "hh:mm:ss am/pm")), (13 * 60 + 15) * 60000);
  EXPECT_EQ(ms(FormattedTextToTime("12:15:00 PM", "hh:mm:ss am/pm")), (12 * 60 + 15) * 60000);
  EXPECT_EQ(ms(FormattedTextToTime("10:20:30.250", "hh:mm:ss.zzz")), ((10 * 60 + 20) * 60 + 30) * 1000 + 250);
  EXPECT_EQ(ms(FormattedTextToTime("10:20", "hh:nn")), (10 * 60 + 20) * 60000);
  EXPECT_THROW(FormattedTextToTime("13:00:00 PM", "hh:mm:ss am/pm"), EVARNEXConvertError);
  EXPECT_THROW(FormattedTextToTime("10:xx", "hh:mm"), EVARNEXConvertError);
  EXPECT_THROW(FormattedTextToTime("10:20:30.250:1", "hh:mm:ss.zzz"), EVARNEXConvertError);

  const TVARNEXDateTime dt = FormattedTextToDateTime("31.12.1999 11:59:58 PM", "dd.mm.yyyy", "hh:mm:ss am/pm");
  EXPECT_EQ(dt, At(1999, 12, 31, 23, 59, 58));
  EXPECT_THROW(FormattedTextToDateTime("31.12.1999", "dd.mm.yyyy", "hh:mm"), EVARNEXConvertError);
  EXPECT_THROW(FormattedTextToDateTime("31.12.1999 10:00", "", "hh:mm"), EVARNEXConvertError);
}

// The meaning of m depends on its place: month in yyyy-mm-dd, minute after an hour. Doubled
// letters pad with zeros and single ones do not, so 9 s and 45 ms print as 9.45 under s.z. The
// markers am/pm and AM/PM switch to the 12-hour clock and keep their case, and quoted parts are
// copied.
TEST_F(DateTimeTest, PatternWriting) {
  const TVARNEXDateTime v = At(2021, 3, 5, 14, 7, 9, 45);
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"dd.mm.yyyy", "05.03.2021"},
      {"d/m/yy", "5/3/21"},
      {"yyyy-mm-dd hh:mm:ss.zzz", "2021-03-05 14:07:09.045"},
      {"h:nn:ss am/pm", "2:07:09 pm"},
      {"hh:mm AM/PM", "02:07 PM"},
      {"hh:mm ampm", "02:07 PM"},
      {"s.z", "9.45"},
      {"\"day\" d 'of' mmm", "day 5 of Mar"},
      {"dddd, mmmm d", "Friday, March 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatDateTimeText(c.format, v), c.text);
  }
  EXPECT_EQ(FormatDateTimeText("hh:mm am/pm", At(2021, 3, 5, 0, 5)), "12:05 am");
  EXPECT_EQ(FormatDateTimeText("yyyy-mm-dd", Date(987, 3, 5)), "0987-03-05");
}

// Conversions work in place, so the buffer holds text, then a 4-byte day number or millisecond
// count or an 8-byte timestamp, then text again. Some calls read what the one before left, so
// their order matters. A failed read of a date or timestamp still writes the stored form of
// 1899-12-30.
TEST_F(DateTimeTest, StoredFormsFromAndToText) {
  char buffer[64] = "2024-02-29";
  ASSERT_TRUE(SQLTextToStoredDateTime(buffer, sizeof buffer, dtDate));
  int32_t day = 0;
  std::memcpy(&day, buffer, 4);
  EXPECT_EQ(day, DayNumberOfDate(2024, 2, 29));
  ASSERT_TRUE(StoredDateTimeToFormattedText(buffer, sizeof buffer, dtDate, "dd.mm.yyyy", "hh:mm"));
  EXPECT_STREQ(buffer, "29.02.2024");

  std::strcpy(buffer, "2023-02-29");
  EXPECT_FALSE(SQLTextToStoredDateTime(buffer, sizeof buffer, dtDate));
  std::memcpy(&day, buffer, 4);
  EXPECT_EQ(day, 693594);

  std::strcpy(buffer, "bad");
  EXPECT_FALSE(SQLTextToStoredDateTime(buffer, sizeof buffer, dtTimeStamp));
  double ms = 0;
  std::memcpy(&ms, buffer, 8);
  EXPECT_EQ(ms, 693594.0 * 86400000);

  std::strcpy(buffer, "13:05:07.5");
  ASSERT_TRUE(SQLTextToStoredDateTime(buffer, sizeof buffer, dtTime));
  int32_t time = 0;
  std::memcpy(&time, buffer, 4);
  // The digit after the point counts milliseconds, so .5 is 5 ms and is written back as .005.
  EXPECT_EQ(time, ((13 * 60 + 5) * 60 + 7) * 1000 + 5);
  ASSERT_TRUE(StoredDateTimeToFormattedText(buffer, sizeof buffer, dtTime, "", "hh:mm:ss.zzz"));
  EXPECT_STREQ(buffer, "13:05:07.005");

  std::strcpy(buffer, "05.03.21 01:15:00 pm");
  ASSERT_TRUE(FormattedTextToStoredDateTime(buffer, sizeof buffer, dtTimeStamp, "dd.mm.yy", "hh:mm:ss am/pm"));
  ASSERT_TRUE(StoredDateTimeToFormattedText(buffer, sizeof buffer, dtTimeStamp, "yyyy-mm-dd", "hh:mm"));
  EXPECT_STREQ(buffer, "2021-03-05 13:15");

  // Stored values outside the calendar, and texts that do not fit, give an empty text.
  day = 0;
  std::memcpy(buffer, &day, 4);
  EXPECT_FALSE(StoredDateTimeToFormattedText(buffer, sizeof buffer, dtDate, "yyyy", ""));
  EXPECT_STREQ(buffer, "");
  day = DayNumberOfDate(2020, 1, 1);
  std::memcpy(buffer, &day, 4);
  // The size given, 8, is too small for the 27 characters of "Wednesday, January 01, 2020", and
  // the result is an empty text, not a cut one.
  EXPECT_FALSE(StoredDateTimeToFormattedText(buffer, 8, dtDate, "dddd, mmmm dd, yyyy", ""));
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "abc");
  EXPECT_TRUE(SQLTextToStoredDateTime(buffer, sizeof buffer, dtString));
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(DateTimeTest, LiteralChecks) {
  EXPECT_TRUE(IsSQLDateString("2020-02-29"));
  EXPECT_FALSE(IsSQLDateString("2021-02-29"));
  EXPECT_TRUE(IsSQLTimeString("23:59:59.999"));
  EXPECT_FALSE(IsSQLTimeString("23:59:60"));
  EXPECT_TRUE(IsSQLDateTimeString("2020-02-29 10:00 PM"));
  EXPECT_FALSE(IsSQLDateTimeString("2020-02-29 10"));
  // The locale checks follow these settings, while the SQL checks above use fixed forms:
  // 2020-12-31 is refused under dd.mm.yyyy.
  FormatSettings().ShortDateFormat = "dd.mm.yyyy";
  FormatSettings().LongTimeFormat = "hh:mm:ss";
  EXPECT_TRUE(IsLocaleDateString("31.12.2020"));
  EXPECT_FALSE(IsLocaleDateString("2020-12-31"));
  EXPECT_TRUE(IsLocaleTimeString("10:00:00"));
  EXPECT_TRUE(IsLocaleDateTimeString("31.12.2020 10:00:00"));
  EXPECT_FALSE(IsLocaleDateTimeString("31.12.2020"));
}

}  // namespace
}  // namespace varnex
