// The time-zone and regional-settings stand-ins, checked against zdump and locale -k.
#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/fsroot.h"
#include "platform/localeinfo.h"
#include "platform/timezone.h"
#include "scoped_env.h"
#include "temp_tree.h"

namespace platform {
namespace {

// Runs cmd in a shell and returns its standard output; a line longer than the buffer arrives in
// several pieces. The result is empty when popen fails or the command prints nothing, and the exit
// status is not reported, so callers test for emptiness.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::array<char, 512> buf;
  while (p && fgets(buf.data(), buf.size(), p.get())) out += buf.data();
  return out;
}

using platform::testing::ScopedEnv;

// One clock change, built by ZdumpChanges and compared with a rule by ExpectRuleMatches.
struct Change {
  struct tm before {};  // local wall time of the last second before the change
  bool to_dst = false;
};

// The changes of a zone in 2025 as zdump -v lists them (pairs of lines around each change).
std::vector<Change> ZdumpChanges(const std::string& zone) {
  std::vector<Change> out;
  std::istringstream in(RunCommand("zdump -v -c 2025,2026 " + zone + " 2>/dev/null"));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line))
    if (line.find(" UT = ") != std::string::npos) lines.push_back(line);
  // Each change takes two lines, the last second before it and the first second after it, hence
  // the step of 2. A last line without a partner is ignored.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    Change c;
    // Skips the 6 characters of " UT = " to reach the local time. strptime stops after the year,
    // so the zone name and isdst that follow do no harm.
    std::string local = lines[i].substr(lines[i].find(" UT = ") + 6);
    strptime(local.c_str(), "%a %b %e %H:%M:%S %Y", &c.before);
    // The second line of the pair tells which way the clock went: isdst=1 there means daylight
    // time begins.
    c.to_dst = lines[i + 1].find("isdst=1") != std::string::npos;
    out.push_back(c);
  }
  return out;
}

// Noon UTC of a date as a time_t. timegm ignores TZ, which the calling test has set to the zone
// under test.
int64_t Utc(int y, int m, int d) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = 12;
  return timegm(&t);
}

// Checks a yearly rule against the change zdump reports. The rule is in the wall time valid before
// the change: for Berlin in March, 01:59:59 plus one second is 02:00, although clocks then show
// 03:00.
void ExpectRuleMatches(const SYSTEMTIME& rule, const struct tm& before, const std::string& what) {
  struct tm at = before;
  at.tm_sec += 1;  // the rule names the first second of the change
  // The round trip through timegm and gmtime_r only carries the 60th second over and fills in the
  // weekday; treating the wall time as UTC keeps TZ from shifting it.
  time_t t = timegm(&at);
  gmtime_r(&t, &at);
  EXPECT_EQ(at.tm_mon + 1, rule.wMonth) << what;
  EXPECT_EQ(at.tm_hour, rule.wHour) << what;
  EXPECT_EQ(at.tm_min, rule.wMinute) << what;
  EXPECT_EQ(at.tm_wday, rule.wDayOfWeek) << what;
  const int week = (at.tm_mday - 1) / 7 + 1;
  // wDay counts the weekday's occurrence in the month, with 5 for the last one. Sunday 26 October
  // 2025 is week (26 - 1) / 7 + 1 = 4, but a rule of 5 also passes because 26 + 7 = 33 is above
  // 28.
  EXPECT_TRUE(rule.wDay == week || (rule.wDay == 5 && at.tm_mday + 7 > 28)) << what;
  EXPECT_EQ(0, rule.wYear) << what;
}

TEST(TimeZoneInformation, AgreesWithZdump) {
  // "command -v" prints nothing for an unknown program, so empty output means zdump is missing.
  if (RunCommand("command -v zdump").empty()) GTEST_SKIP() << "zdump is not installed";
  struct Case {
    const char* zone;
    // Minutes to add to local time to get UTC; daylight_bias comes on top in summer, so Berlin has
    // -60 and then -120. Sydney is on standard time in June, and Kolkata has no daylight time.
    LONG bias, daylight_bias;
    const char* std_name;
    const char* dst_name;
    DWORD summer_id;  // the id in June
  } cases[] = {
      {"Europe/Berlin", -60, -60, "CET", "CEST", TIME_ZONE_ID_DAYLIGHT},
      {"Asia/Kolkata", -330, 0, "IST", "IST", TIME_ZONE_ID_UNKNOWN},
      {"Australia/Sydney", -600, -60, "AEST", "AEDT", TIME_ZONE_ID_STANDARD},
  };
  for (const Case& c : cases) {
    ScopedEnv tz("TZ", c.zone);
    TimeZoneInformation z;
    EXPECT_EQ(c.summer_id, GetTimeZoneInformationAt(Utc(2025, 6, 15), &z)) << c.zone;
    EXPECT_EQ(c.bias, z.Bias) << c.zone;
    EXPECT_EQ(0, z.StandardBias) << c.zone;
    EXPECT_EQ(c.daylight_bias, z.DaylightBias) << c.zone;
    EXPECT_EQ(c.std_name, z.StandardName) << c.zone;
    EXPECT_EQ(c.dst_name, z.DaylightName) << c.zone;
    std::vector<Change> changes = ZdumpChanges(c.zone);
    // A zone without changes must leave both rule months at 0, the mark for "no rule".
    if (c.summer_id == TIME_ZONE_ID_UNKNOWN) {
      EXPECT_TRUE(changes.empty()) << c.zone;
      EXPECT_EQ(0, z.DaylightDate.wMonth);
      EXPECT_EQ(0, z.StandardDate.wMonth);
      continue;
    }
    // Must stop the test on failure: with any other number of changes the comparisons below would
    // not cover one start and one end of daylight time.
    ASSERT_EQ(2u, changes.size()) << c.zone;
    for (const Change& ch : changes)
      ExpectRuleMatches(ch.to_dst ? z.DaylightDate : z.StandardDate, ch.before,
                        std::string(c.zone) + (ch.to_dst ? " daylight" : " standard"));
  }
}

// Tries to load the locale without switching the process to it. LC_ALL_MASK makes this fail unless
// every category can be loaded.
bool HaveLocale(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  freelocale(l);
  return true;
}

// The keyword=value lines of locale -k for the categories, quotes removed.
std::map<std::string, std::string> LocaleK(const std::string& loc) {
  std::map<std::string, std::string> out;
  std::istringstream in(RunCommand("LC_ALL=" + loc +
                            " locale -k LC_NUMERIC LC_MONETARY LC_TIME LC_ADDRESS LC_TELEPHONE "
                            "LC_MEASUREMENT LC_IDENTIFICATION 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) {
    // Cuts at the first "=", so a value may contain further ones. Lines without any are skipped.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string v = line.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    out[line.substr(0, eq)] = v;
  }
  return out;
}

// The cast is needed because toupper is undefined for negative char values other than EOF.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(LocaleInfo, AgreesWithLocaleK) {
  for (const char* loc : {"de_DE.UTF-8", "en_US.UTF-8", "C"}) {
    if (!HaveLocale(loc)) {
      // A missing locale fails here instead of skipping, so this comparison cannot drop out
      // unnoticed; the other locale tests skip it.
      ADD_FAILURE() << loc << " is not installed (scripts/setup generates it)";
      continue;
    }
    ScopedEnv env("LC_ALL", loc);
    // A keyword that locale did not print reads as an empty string through operator[], so it
    // matches only an empty setting.
    auto k = LocaleK(loc);
    ASSERT_FALSE(k.empty()) << loc;
    auto get = [](DWORD t) { return GetLocaleInfo(LOCALE_USER_DEFAULT, t); };
    EXPECT_EQ(k["decimal_point"], get(LOCALE_SDECIMAL)) << loc;
    EXPECT_EQ(k["thousands_sep"], get(LOCALE_STHOUSAND)) << loc;
    EXPECT_EQ(k["currency_symbol"], get(LOCALE_SCURRENCY)) << loc;
    // The international symbol carries a separator as its fourth character, "EUR " for the euro,
    // which is removed before comparing.
    std::string intl = k["int_curr_symbol"];
    while (!intl.empty() && intl.back() == ' ') intl.pop_back();
    EXPECT_EQ(intl, get(LOCALE_SINTLSYMBOL)) << loc;
    EXPECT_EQ(k["mon_decimal_point"], get(LOCALE_SMONDECIMALSEP)) << loc;
    EXPECT_EQ(k["mon_thousands_sep"], get(LOCALE_SMONTHOUSANDSEP)) << loc;
    // locale -k prints -1 for "not specified", which the C locale has; the expected setting is
    // then empty.
    EXPECT_EQ(k["frac_digits"] == "-1" ? "" : k["frac_digits"], get(LOCALE_ICURRDIGITS)) << loc;
    EXPECT_EQ(k["lang_name"], get(LOCALE_SLANGUAGE)) << loc;
    EXPECT_EQ(k["language"], get(LOCALE_SENGLANGUAGE)) << loc;
    EXPECT_EQ(Upper(k["lang_term"]), get(LOCALE_SABBREVLANGNAME)) << loc;
    EXPECT_EQ(k["country_name"], get(LOCALE_SCOUNTRY)) << loc;
    EXPECT_EQ(k["country_ab3"], get(LOCALE_SABBREVCTRYNAME)) << loc;
    EXPECT_EQ(k["int_prefix"], get(LOCALE_ICOUNTRY)) << loc;
    // Only the value 2 (US units) maps to "1"; anything else counts as metric, "0".
    EXPECT_EQ(k["measurement"] == "2" ? "1" : "0", get(LOCALE_IMEASURE)) << loc;
    // Both sides rely on StrftimeToPicture, so this checks which format is chosen;
    // StrftimePictures checks the conversion itself.
    EXPECT_EQ(StrftimeToPicture(k["d_fmt"]), get(LOCALE_SSHORTDATE)) << loc;
    EXPECT_EQ(StrftimeToPicture(k["t_fmt"]), get(LOCALE_STIMEFORMAT)) << loc;
    // The list separator as Windows derives it from the decimal separator; the digits of
    // numbers are those of money.
    EXPECT_EQ(k["decimal_point"] == "," ? ";" : ",", get(LOCALE_SLIST)) << loc;
    EXPECT_EQ(k["frac_digits"] == "-1" ? "" : k["frac_digits"], get(LOCALE_IDIGITS)) << loc;
  }
}

TEST(LocaleInfo, WindowsLanguageIds) {
  const struct {
    const char* locale;
    const char* id;
  } cases[] = {{"de_DE.UTF-8", "0407"}, {"en_US.UTF-8", "0409"}, {"C", ""}};
  for (const auto& c : cases) {
    if (!HaveLocale(c.locale)) continue;
    ScopedEnv env("LC_ALL", c.locale);
    EXPECT_EQ(c.id, GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE)) << c.locale;
  }
  // The system's language: LANG of /etc/default/locale, else the environment's.
  if (!HaveLocale("de_DE.UTF-8") || !HaveLocale("en_US.UTF-8")) GTEST_SKIP() << "locales missing";
  platform::test::TempTree t;
  ScopedFsRoot root(t.dir);
  ScopedEnv env("LC_ALL", "en_US.UTF-8");
  // The temporary root has no etc/default/locale yet, so LC_ALL decides. This call must come
  // before the file is written.
  EXPECT_EQ(0x0409, GetSystemDefaultLangID());
  // The file now wins over LC_ALL, with its comment line skipped and the quotes removed. The next
  // write shows that the file is read anew on each call and that C.UTF-8 has no id, giving 0.
  t.Write("etc/default/locale", "#  File generated by update-locale\nLANG=\"de_DE.UTF-8\"\n");
  EXPECT_EQ(0x0407, GetSystemDefaultLangID());
  t.Write("etc/default/locale", "LANG=C.UTF-8\n");
  EXPECT_EQ(0, GetSystemDefaultLangID());
}

TEST(LocaleInfo, GermanSettingsAsWindowsNamesThem) {
  if (!HaveLocale("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  ScopedEnv env("LC_ALL", "de_DE.UTF-8");
  // Fixed values, so this test needs no locale command to compare with.
  const std::pair<DWORD, const char*> expected[] = {
      {LOCALE_SDECIMAL, ","},        {LOCALE_SSHORTDATE, "dd.MM.yyyy"}, {LOCALE_SDATE, "."},
      {LOCALE_STIME, ":"},           {LOCALE_STIMEFORMAT, "HH:mm:ss"}, {LOCALE_IDATE, "1"},
      {LOCALE_ITIME, "1"},           {LOCALE_ICENTURY, "1"},           {LOCALE_INEGCURR, "8"},
      {LOCALE_ICURRENCY, "3"},       {LOCALE_SINTLSYMBOL, "EUR"},      {LOCALE_IMEASURE, "0"},
      {LOCALE_SABBREVLANGNAME, "DEU"}, {LOCALE_ICOUNTRY, "49"}};
  for (const auto& [type, text] : expected)
    EXPECT_EQ(text, GetLocaleInfo(LOCALE_USER_DEFAULT, type)) << std::hex << type;
  EXPECT_EQ("", GetLocaleInfo(0x0407, LOCALE_SDECIMAL));  // only the user's locale is known
}

// The short order from the date format, the long one from the long date format of date(1).
TEST(LocaleInfo, DateOrders) {
  // 0 stands for month first, 1 for day first and 2 for year first.
  const struct {
    const char* locale;
    const char* short_order;
    const char* long_order;
  } cases[] = {{"en_US.UTF-8", "0", "0"},  // month first
               {"en_GB.UTF-8", "1", "1"},
               {"de_DE.UTF-8", "1", "1"},
               {"ja_JP.UTF-8", "2", "2"}};  // year first
  // Counts the locales really checked, so that the test reports a skip rather than a pass when
  // none is installed.
  int tried = 0;
  for (const auto& c : cases) {
    if (!HaveLocale(c.locale)) continue;
    ++tried;
    ScopedEnv env("LC_ALL", c.locale);
    EXPECT_EQ(c.short_order, GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_IDATE)) << c.locale;
    EXPECT_EQ(c.long_order, GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_ILDATE)) << c.locale;
  }
  if (tried == 0) GTEST_SKIP() << "none of the locales is installed";
}

TEST(LocaleInfo, StrftimePictures) {
  // %e gives a single "d" where %d gives "dd", and %Z disappears together with the blank before
  // it. The word "de" is quoted since its "d" would otherwise read as a day field; the Japanese
  // characters need no quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"%d.%m.%Y", "dd.MM.yyyy"},
      {"%m/%d/%y", "MM/dd/yy"},
      {"%Y-%m-%d", "yyyy-MM-dd"},
      {"%a %d %b %Y %T %Z", "ddd dd MMM yyyy HH:mm:ss"},
      {"%I:%M:%S %p", "hh:mm:ss tt"},
      {"%e. %B %Y", "d. MMMM yyyy"},
      {"%Y年%m月", "yyyy年MM月"},
      {"%d de %B", "dd 'de' MMMM"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, StrftimeToPicture(in)) << in;
}

}  // namespace
}  // namespace platform
