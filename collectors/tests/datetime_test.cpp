#include "collectors/Sorvik_Datetime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/registry.h"
#include "platform/tests/test_support.h"
#include "platform/text.h"

namespace sorvik {
namespace {

TDateTime Date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, date));
  EXPECT_TRUE(TryEncodeTime(hh, mm, ss, ms, time));
  return date + time;
}

SYSTEMTIME Rule(int month, int dow, int occurrence, int hour) {
  SYSTEMTIME r;
  r.wMonth = static_cast<uint16_t>(month);
  r.wDayOfWeek = static_cast<uint16_t>(dow);
  r.wDay = static_cast<uint16_t>(occurrence);
  r.wHour = static_cast<uint16_t>(hour);
  return r;
}

// The local zone for one test: a POSIX TZ rule, so no zone database is needed.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr double kMs = 1.0 / 86400000;

TEST(Datetime, EncodingMatchesTheDateTimeType) {
  EXPECT_DOUBLE_EQ(Date(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(Date(1970, 1, 1), 25569);
  EXPECT_DOUBLE_EQ(Date(2022, 5, 1, 12), 44682.5);
  EXPECT_DOUBLE_EQ(Date(1, 1, 1), -693593);
  TDateTime v;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  SYSTEMTIME st;
  ASSERT_TRUE(DateTimeToSystemTime(Date(2022, 5, 1, 23, 59, 59, 999), st));
  EXPECT_EQ(st.wYear, 2022);
  EXPECT_EQ(st.wDayOfWeek, 0);  // a Sunday
  EXPECT_EQ(st.wMilliseconds, 999);
  ASSERT_TRUE(DateTimeToSystemTime(Date(2022, 5, 1) + 0.99999999999, st));
  EXPECT_EQ(st.wDay, 2);  // rounds to the next midnight
  EXPECT_EQ(st.wHour, 0);
}

TEST(Datetime, FileTimesAndSeconds) {
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(FILETIME{0, 0}, false), Date(1601, 1, 1));
  EXPECT_EQ(FileTimeToDateTime(FILETIME{0, 0x80000000u}, false), 0);   // top bit set
  EXPECT_EQ(FileTimeToDateTime(FILETIME{0xFFFFFFFFu, 0x7FFFFFFFu}, false), 0);  // past 9999
  // Seconds since 1970 mean that UTC instant (no extra hour).
  EXPECT_DOUBLE_EQ(SecondsToDateTime(0, false), Date(1970, 1, 1));
  EXPECT_NEAR(SecondsToDateTime(1700000000, false), Date(2023, 11, 14, 22, 13, 20), kMs);
  for (TDateTime v : {Date(1601, 1, 1), Date(2024, 2, 29, 13, 14, 15, 16), Date(9999, 12, 31, 23)}) {
    FILETIME ft;
    DateTimeToFileTime(ft, v);
    EXPECT_NEAR(FileTimeToDateTime(ft, false), v, kMs) << v;
  }
  FILETIME ft{1, 1};
  DateTimeToFileTime(ft, Date(1600, 12, 31));
  EXPECT_EQ(platform::FileTimeToU64(ft), 0u);
}

TEST(Datetime, TransitionRules) {
  struct Case {
    SYSTEMTIME rule;
    int year;
    TDateTime expected;
  };
  const Case cases[] = {
      {Rule(3, 0, 5, 2), 2024, Date(2024, 3, 31, 2)},    // last Sunday of March
      {Rule(10, 0, 5, 3), 2024, Date(2024, 10, 27, 3)},  // a fifth Sunday that exists only as 4th
      {Rule(2, 0, 5, 0), 2021, Date(2021, 2, 28)},       // February 2021 has four Sundays
      {Rule(11, 0, 1, 2), 2024, Date(2024, 11, 3, 2)},   // first Sunday
      {Rule(3, 6, 2, 1), 2024, Date(2024, 3, 9, 1)},     // second Saturday
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(GetTransitionDate(c.rule, c.year), c.expected) << c.year;
    EXPECT_DOUBLE_EQ(TZRuleToDateTime(c.rule, c.year), c.expected) << c.year;
  }
  EXPECT_EQ(TZRuleToDateTime(Rule(0, 0, 1, 2), 2024), 0);
  SYSTEMTIME absolute = Rule(7, 0, 15, 6);
  absolute.wYear = 2020;
  EXPECT_DOUBLE_EQ(TZRuleToDateTime(absolute, 2024), Date(2020, 7, 15, 6));
}

TEST(Datetime, CompareSystemTimeFieldByField) {
  SYSTEMTIME a = Rule(3, 0, 5, 2), b = a;
  EXPECT_EQ(CompareSystemTime(a, b), 0);
  b.wMilliseconds = 1;
  EXPECT_EQ(CompareSystemTime(a, b), -1);
  b.wYear = 0;
  a.wYear = 1;
  EXPECT_EQ(CompareSystemTime(a, b), 1);
}

TEST(Datetime, LocalTimeFromTheSystemZone) {
  ScopedTZ tz(kBerlin);
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  EXPECT_NEAR(UTCToLocalTime(Date(2024, 7, 1, 12)), Date(2024, 7, 1, 14), kMs);
  EXPECT_NEAR(UTCToLocalTime(Date(2024, 1, 15, 12)), Date(2024, 1, 15, 13), kMs);
  EXPECT_NEAR(UTCToLocalTimeBias(Date(2024, 3, 31, 1, 30)), Date(2024, 3, 31, 3, 30), kMs);
  EXPECT_NEAR(FileTimeToDateTime(FILETIME{0, 0}, true), Date(1601, 1, 1, 1), kMs);
  EXPECT_EQ(GetTimeZoneBias(Date(2024, 7, 1, 12)), -120);
  EXPECT_EQ(GetTimeZoneBias(Date(2024, 12, 1, 12)), -60);
}

// Agrees with zdump on the transitions of a real zone.
TEST(Datetime, LocalTimeAgreesWithZdump) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no tzdata";
  const std::string out = test::PeerOutput("zdump -v -c 2024,2026 Europe/Berlin 2>/dev/null");
  if (out.empty()) GTEST_SKIP() << "no zdump";
  ScopedTZ tz("Europe/Berlin");
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int checked = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Europe/Berlin  Sun Mar 31 01:00:00 2024 UT = Sun Mar 31 03:00:00 2024 CEST isdst=1 gmtoff=7200
    std::istringstream w(line);
    std::string zone, wday, mon, hms, ut, eq, rest;
    int day = 0, year = 0;
    if (!(w >> zone >> wday >> mon >> day >> hms >> year >> ut) || ut != "UT") continue;
    size_t g = line.find("gmtoff=");
    if (g == std::string::npos) continue;
    const int gmtoff = std::stoi(line.substr(g + 7));
    int month = 0;
    for (int i = 0; i < 12; ++i)
      if (mon == kMonths[i]) month = i + 1;
    const TDateTime utc = Date(year, month, day, std::stoi(hms.substr(0, 2)),
                               std::stoi(hms.substr(3, 2)), std::stoi(hms.substr(6, 2)));
    EXPECT_NEAR(UTCToLocalTime(utc) - utc, gmtoff / 86400.0, kMs) << line;
    EXPECT_EQ(GetTimeZoneBias(utc), -gmtoff / 60) << line;
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

constexpr const char* kZoneRegistry = R"([HKLM\SYSTEM\CurrentControlSet\Control\TimeZoneInformation]
"TimeZoneKeyName"="W. Europe Standard Time"
[HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Time Zones\W. Europe Standard Time]
"Display"="(UTC+01:00) Amsterdam, Berlin"
"Std"="Mitteleuropäische Zeit mit einem sehr langen Namen dahinter"
"Dlt"="Mitteleuropäische Sommerzeit"
"TZI"=hex:c4,ff,ff,ff,00,00,00,00,c4,ff,ff,ff,00,00,0a,00,00,00,05,00,03,00,00,00,00,00,00,00,00,00,03,00,00,00,05,00,02,00,00,00,00,00,00,00
[HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Time Zones\W. Europe Standard Time\Dynamic DST]
"2030"=hex:88,ff,ff,ff,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00
[HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Time Zones\Short]
"TZI"=hex:00,00
)";

TEST(Datetime, WindowsZoneDescriptionsFromTheRegistry) {
  ScopedTZ tz("UTC0");
  platform::ScopedRegistryFixture reg(kZoneRegistry, platform::ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  EXPECT_EQ(GetTimeZoneKeyName(), "W. Europe Standard Time");
  TIME_ZONE_INFORMATION info;
  std::string display;
  ASSERT_TRUE(ReadTimeZoneInfo("W. Europe Standard Time", info, 2024, display));
  EXPECT_EQ(display, "(UTC+01:00) Amsterdam, Berlin");
  EXPECT_EQ(info.Bias, -60);
  EXPECT_EQ(info.DaylightBias, -60);
  EXPECT_EQ(info.StandardDate.wMonth, 10);
  EXPECT_EQ(info.DaylightDate.wHour, 2);
  EXPECT_EQ(platform::Utf8ToUtf16(info.StandardName).size(), 31u);
  EXPECT_EQ(info.DaylightName, "Mitteleuropäische Sommerzeit");
  // The zone description decides, not the system zone (UTC here).
  EXPECT_EQ(GetTimeZoneBias(Date(2024, 7, 1, 12)), -120);
  EXPECT_EQ(GetTimeZoneBias(Date(2024, 12, 1, 12)), -60);
  EXPECT_EQ(GetTimeZoneBias(Date(2030, 7, 1, 12)), -120);  // Dynamic DST of 2030: no DST
  ASSERT_TRUE(ReadTimeZoneInfo("W. Europe Standard Time", info, 2030, display));
  EXPECT_EQ(info.Bias, -120);
  EXPECT_EQ(info.StandardDate.wMonth, 0);
  // Missing zones and a TZI of the wrong size leave the record zeroed.
  EXPECT_FALSE(ReadTimeZoneInfo("Nowhere", info, 2024, display));
  EXPECT_EQ(info.Bias, 0);
  EXPECT_FALSE(ReadTimeZoneInfo("Short", info, 2024, display));
  EXPECT_EQ(info.StandardName, "");
}

TEST(Datetime, ZoneNameFromTheSystemWithoutTheRegistry) {
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  platform::testing::TempDir dir;
  const std::string& root = dir.path();
  std::filesystem::create_directories(root + "/etc");
  std::filesystem::create_symlink("/usr/share/zoneinfo/America/New_York", root + "/etc/localtime");
  {
    platform::ScopedFsRoot fs(root);
    EXPECT_EQ(GetTimeZoneKeyName(), "America/New_York");
    std::ofstream(root + "/etc/timezone") << "Europe/Berlin\n";
    EXPECT_EQ(GetTimeZoneKeyName(), "Europe/Berlin");
  }
}

}  // namespace
}  // namespace sorvik
