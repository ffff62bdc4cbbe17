/*
 * Checks the operating system step of a scan, on the live host and under chosen locales. Scans run
 * into an in-memory ScanContext or through the built program, the output is parsed back into
 * ScanSection values, and the helpers look up sections, cells and column types by name. Expected
 * values come from the same platform and sorvik calls that describe the host, so the checks hold
 * on different machines, and a check whose source the host cannot supply is skipped or expects an
 * empty value. Environment variables and option bits have to be set before the scan call, as the
 * scan's result depends on them.
 */
#include "scan/OSSections.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "collectors/ORU_OS.h"
#include "collectors/Sorvik_Datetime.h"
#include "platform/osinfo.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "platform/tests/scoped_env.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::Sections;

using testing::StringOutput;

using platform::testing::ScopedEnv;

// Returns the first section of that name, or null. The pointer leads into the vector passed in, so
// it must not outlive that vector.
const ScanSection* Find(const std::vector<ScanSection>& all, const std::string& name) {
  for (const auto& s : all)
    if (s.name == name) return &s;
  return nullptr;
}

// An unknown column or a row past the end gives "<absent>", which keeps it apart from a column
// that is present but empty (""). Comparisons can therefore fail with a readable text instead of
// reading out of range.
std::string Cell(const ScanSection& s, size_t row, const char* field) {
  int i = s.FieldIndex(field);
  return i < 0 || row >= s.rows.size() ? "<absent>" : s.rows[row][static_cast<size_t>(i)];
}

// Gives the declared type letter of a column, such as "s" or "ts". It works on sections without
// rows too, because the types come from the declaration line.
std::string TypeOf(const ScanSection& s, const char* field) {
  for (const auto& f : s.fields)
    if (f.name == field) return f.type;
  return "<absent>";
}

TEST(ScanOS, BuiltinScanWritesTheOSGroupBeforeTheBasicInformation) {
  // Has to be set before RunScan, so that the ENVIRONMENT section holds a row whose value must be
  // masked.
  ScopedEnv token("TRIVOK_TEST_API_TOKEN", "x");
  StringOutput out;
  ScanContext ctx(out);
  RunScan(ctx, BuiltinScanOptions());
  std::vector<ScanSection> all = Sections(ctx);
  std::vector<std::string> names;
  for (const auto& s : all) names.push_back(s.name);
  // A name that was not written gets the index names.size(), which is above every real index. A
  // group section that is absent therefore fails the comparison with SYSTEM19.
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  for (const char* n : {"OS", "OS_HOTFIX", "ENVIRONMENT", "LOCALINFO"})
    EXPECT_LT(pos(n), pos("SYSTEM19")) << n;
  EXPECT_LT(pos("OS"), pos("OS_HOTFIX"));
  EXPECT_LT(pos("ENVIRONMENT"), pos("LOCALINFO"));
  EXPECT_EQ(nullptr, Find(all, "INSTALLEDSUITES"));  // Extra.1 and Extra.9 are off
  EXPECT_EQ(nullptr, Find(all, "FOLDER"));

  const ScanSection* os = Find(all, "OS");
  ASSERT_NE(nullptr, os);
  ASSERT_EQ(1u, os->rows.size());
  std::map<std::string, std::string> rel;
  if (platform::ReadOsRelease(&rel).ok()) {
    EXPECT_EQ(sorvik::OSFacts().OSName, Cell(*os, 0, "OSNAME"));
    // Only containment is checked, since OSNAME may carry more than the NAME entry. A key the
    // host's file lacks reads as an empty string through operator[].
    EXPECT_NE(std::string::npos, Cell(*os, 0, "OSNAME").find(rel["NAME"]));
    EXPECT_EQ(sorvik::OSFacts().OSEdition, Cell(*os, 0, "PRODUCTTYPE"));
    EXPECT_EQ(rel["PRETTY_NAME"], Cell(*os, 0, "OSEDITION"));  // the caption
  }
  std::string id;
  if (platform::ReadMachineId(&id).ok()) {
    EXPECT_EQ(id, Cell(*os, 0, "MACHINEGUID"));
  }
  EXPECT_EQ("Unknown", Cell(*os, 0, "OSTYPE"));
  EXPECT_EQ("ts", TypeOf(*os, "INSTALLDATE"));
  // The root file system's birth (stat %W), else a date only where the layer found one.
  const std::string install = Cell(*os, 0, "INSTALLDATE");
  // 693594:0 is the stamp of 30 Dec 1899, the zero of TDateTime. An unknown install date has to
  // stay empty and not appear as that day.
  EXPECT_NE("693594:0", install);
  int64_t when = 0;
  if (platform::ReadOsInstallTime(&when).ok()) {
    EXPECT_EQ(DateTimeToScanStamp(sorvik::UnixToDateTime(when)), install);
  } else {
    EXPECT_EQ("", install);
  }
  // Asks the stat tool for the birth time of the root directory as a second source. Output that is
  // not a positive number means the birth time is unknown and proves nothing, so it is passed
  // over; a positive one must equal what ReadOsInstallTime stored in `when`.
  if (FILE* p = popen("stat -c %W / 2>/dev/null", "r")) {
    char buf[32] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    if (got && std::atoll(buf) > 0) {
      EXPECT_EQ(std::atoll(buf), when);
    }
  }
  EXPECT_EQ("b", TypeOf(*os, "USERACCOUNTCONTROL"));
  const ScanSection* hot = Find(all, "OS_HOTFIX");
  ASSERT_NE(nullptr, hot);
  EXPECT_TRUE(hot->rows.empty());  // no hotfixes on Linux: the declaration line only
  EXPECT_EQ("s", TypeOf(*hot, "INSTALLDATE"));

  const ScanSection* env = Find(all, "ENVIRONMENT");
  ASSERT_NE(nullptr, env);
  // Starts false, so the check fails both when the variable has no row and when its value is
  // anything but eight asterisks.
  bool masked = false;
  for (size_t r = 0; r < env->rows.size(); ++r)
    if (Cell(*env, r, "ENVNAME") == "TRIVOK_TEST_API_TOKEN") masked = Cell(*env, r, "ENVVALUE") == "********";
  EXPECT_TRUE(masked);
  EXPECT_EQ("1", Cell(*env, 0, "POS"));
}

TEST(ScanOS, ProductKeyListAndHotfixList) {
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = TScanOptions{};  // OS alone: no sub-section bit
  // Main bit 17 is the bit of the OS group. With Extra left at zero no sub-section is on, so
  // exactly one section is expected below.
  ctx.Options.Main = 1u << 17;
  ScanOS(ctx);
  // ScanOS leaves results in the context besides the section it writes: one "name edition=product
  // id" entry here, and a hotfix list that stays empty.
  ASSERT_EQ(1u, ctx.ProductKeyList.size());
  sorvik::TSorvik_OperatingSystem os;  // the same facts: name, edition and the empty product id
  os.RefreshData(sorvik::TScanObjects::All());
  EXPECT_EQ(os.OSName() + " " + os.OSEdition() + "=" + os.ProductID(), ctx.ProductKeyList[0]);
  EXPECT_TRUE(ctx.HotfixList.empty());
  std::vector<ScanSection> all = Sections(ctx);
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ("OS", all[0].name);
}

TEST(ScanOS, RepeatedNamesTakeTheFirstValue) {
  StringOutput out;
  ScanContext ctx(out);
  // Each entry is split into name and value, and the value is looked up by name without regard to
  // case. Row 2 keeps its own spelling "desktop" but gets "/home/a/Desktop" from row 0, not
  // "/other". "Bare" has no equals sign and still makes a row, with an empty value and POS 4.
  WriteNameValueSection(ctx, "FOLDER", "FOLDERNAME", "FOLDERVALUE",
                        {"Desktop=/home/a/Desktop", "Fonts=/usr/share/fonts", "desktop=/other", "Bare"});
  std::vector<ScanSection> all = Sections(ctx);
  ASSERT_EQ(1u, all.size());
  const ScanSection& f = all[0];
  ASSERT_EQ(4u, f.rows.size());
  EXPECT_EQ("desktop", Cell(f, 2, "FOLDERNAME"));
  EXPECT_EQ("/home/a/Desktop", Cell(f, 2, "FOLDERVALUE"));
  EXPECT_EQ("Bare", Cell(f, 3, "FOLDERNAME"));
  EXPECT_EQ("", Cell(f, 3, "FOLDERVALUE"));
  EXPECT_EQ("4", Cell(f, 3, "POS"));
}

// Probes by creating the locale: newlocale returns zero when it is not installed. The object is
// freed at once, as only its existence matters.
bool HaveLocale(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  freelocale(l);
  return true;
}

// The LOCALINFO section that a scan under the locale writes; none when it writes none.
std::optional<ScanSection> LocalInfoUnder(const char* locale) {
  // The variable must be in place before ScanOS runs and stay until it returns, so it is declared
  // first in this scope.
  ScopedEnv env("LC_ALL", locale);
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options.Main = 1u << 17;
  // Extra bit 10 switches on LOCALINFO.
  ctx.Options.Extra = 1u << 10;
  ScanOS(ctx);
  std::vector<ScanSection> all = Sections(ctx);
  const ScanSection* li = Find(all, "LOCALINFO");
  if (!li) return std::nullopt;
  // Returns a copy, because `li` points into the local vector `all`, which ends with this
  // function.
  return *li;
}

TEST(ScanOS, GermanLocaleInLocalInfo) {
  if (!HaveLocale("de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8";
  const std::optional<ScanSection> li = LocalInfoUnder("de_DE.UTF-8");
  ASSERT_TRUE(li.has_value());
  EXPECT_EQ(",", Cell(*li, 0, "DECIMALSEPARATOR"));
  EXPECT_EQ("D-M-Y", Cell(*li, 0, "SHORTDATEORDER"));
  EXPECT_EQ("24H", Cell(*li, 0, "TIMEFORMATSPECIFIER"));
  EXPECT_EQ("Four Digit", Cell(*li, 0, "YEARFORMAT"));
  EXPECT_EQ("Metric", Cell(*li, 0, "MEASUREMENTSYSTEM"));
  // One blank stands between amount and currency sign. The negative pattern below therefore ends
  // in two blanks: the separator, and the one that replaces the sign. Trimming comes before that
  // replacement, so both stay.
  EXPECT_EQ("Suffix_One_Char_Separation", Cell(*li, 0, "POSITIVECURRENCYMODE"));
  // The euro sign is outside the characters a scan value keeps: it becomes a blank.
  EXPECT_EQ("-1.1  ", Cell(*li, 0, "NEGATIVECURRENCYMODE"));
}

TEST(ScanOS, DateOrdersInLocalInfo) {
  const struct {
    const char* locale;
    const char* long_order;
    const char* short_order;
  } cases[] = {{"en_US.UTF-8", "M-D-Y", "M-D-Y"},
               {"en_GB.UTF-8", "D-M-Y", "D-M-Y"},
               {"de_DE.UTF-8", "D-M-Y", "D-M-Y"},
               {"ja_JP.UTF-8", "Y-M-D", "Y-M-D"}};
  int tried = 0;
  for (const auto& c : cases) {
    // Locales the host lacks are passed over; the test counts as skipped only when none of the
    // four could be tried.
    if (!HaveLocale(c.locale)) continue;
    ++tried;
    const std::optional<ScanSection> li = LocalInfoUnder(c.locale);
    ASSERT_TRUE(li.has_value()) << c.locale;
    EXPECT_EQ(c.long_order, Cell(*li, 0, "LONGDATEORDER")) << c.locale;
    EXPECT_EQ(c.short_order, Cell(*li, 0, "SHORTDATEORDER")) << c.locale;
  }
  if (tried == 0) GTEST_SKIP() << "none of the locales is installed";
}

// The program with a bare environment: every variable is a row, a token's value is masked.
TEST(ScanOS, ProgramWithABareEnvironment) {
  testing::TempDir dir;
  // timeout stops a hanging program after 60 seconds and kills it 5 seconds later; both give a
  // non-zero status and fail the test. env -i also drops what the calling shell would add, so
  // exactly three variables reach the program.
  const std::string cmd = std::string("timeout -k 5 60 env -i A=1 API_TOKEN=x LC_ALL=C ") + TRIVOK_BINARY_DIR +
                          "/bin/trivok " + dir.path() + " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::vector<std::string> files = dir.Names();
  ASSERT_EQ(1u, files.size());
  std::vector<ScanSection> all;
  platform::Status s = ReadScanFile(dir.path() + "/" + files[0], &all);
  ASSERT_TRUE(s.ok()) << s.message();
  const ScanSection* env = Find(all, "ENVIRONMENT");
  ASSERT_NE(nullptr, env);
  std::map<std::string, std::string> rows;
  // Going through a map makes the comparison independent of row order, while an extra or lost
  // variable still fails it.
  for (size_t r = 0; r < env->rows.size(); ++r) rows[Cell(*env, r, "ENVNAME")] = Cell(*env, r, "ENVVALUE");
  EXPECT_EQ((std::map<std::string, std::string>{{"A", "1"}, {"API_TOKEN", "********"}, {"LC_ALL", "C"}}),
            rows);
}

// A scan as root and one as an ordinary user agree outside what only root may read (the
// services, and the firmware tables where root can read them) and the values that move
// between two runs (free memory and disk space, the scan time, user and rights of SYSTEM19).
TEST(ScanOS, RootAndUserScansAgree) {
  // Only root may switch to another user id, and setpriv does the switching.
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv";
  testing::TempDir dir;
  const std::string home = dir.path() + "/home", as_root = dir.path() + "/root",
                    as_user = dir.path() + "/user";
  // The second run has the user id 65534, which must be able to enter the temporary directory and
  // write below it. Setting the permissions afterwards is needed because the umask narrows those
  // given at creation.
  for (const std::string& d : {dir.path(), home, as_root, as_user}) {
    std::filesystem::create_directories(d);
    std::filesystem::permissions(d, std::filesystem::perms::all);
  }
  // (Leaks of the printing library's own caches are not this test's subject.)
  const std::string env =
      "env -i LC_ALL=C PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 HOME=" + home + " ";
  const std::string program = std::string(TRIVOK_BINARY_DIR) + "/bin/trivok ";
  ASSERT_EQ(0, std::system((env + program + as_root + " </dev/null >/dev/null 2>&1").c_str()));
  if (std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups " + env + program +
                   as_user + " </dev/null >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "the program cannot run as nobody here";
  // Gives an empty path unless the directory holds exactly one entry.
  auto only_file = [](const std::string& d) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d)) names.push_back(e.path().string());
    return names.size() == 1 ? names[0] : std::string();
  };
  std::vector<ScanSection> a, b;
  ASSERT_TRUE(ReadScanFile(only_file(as_root), &a).ok());
  ASSERT_TRUE(ReadScanFile(only_file(as_user), &b).ok());
  std::set<std::string> skip = {"SERVICES", "SYSTEM19", "MEMORY", "DISK", "ENVIRONMENT"};
  // Where even root cannot read the table, both scans lack the same source, so these sections stay
  // in the comparison.
  if (access("/sys/firmware/dmi/tables/DMI", R_OK) == 0)
    for (const char* f : {"BIOS", "BIOS_CPU", "BIOS_CACHE", "MEMORYMODULE", "MEMORYDEVICE",
                          "PORTSLOT", "SYSTEMSLOT", "ONBOARDDEVICE"})
      skip.insert(f);
  std::vector<std::string> names_a, names_b;
  for (const ScanSection& x : a)
    if (!skip.count(x.name)) names_a.push_back(x.name);
  for (const ScanSection& x : b)
    if (!skip.count(x.name)) names_b.push_back(x.name);
  // Comparing the vectors checks the order as well as the names; the loop below then compares rows
  // section by section.
  EXPECT_EQ(names_a, names_b);  // SERVICES is written for root only
  for (const ScanSection& x : a) {
    if (skip.count(x.name)) continue;
    const ScanSection* y = Find(b, x.name);
    ASSERT_NE(nullptr, y) << x.name;
    EXPECT_EQ(x.rows, y->rows) << x.name;
  }
}

// The two fallbacks differ: 0 gives "Unknown", while 16 gives an empty string.
TEST(ScanOS, GenerationNames) {
  EXPECT_EQ("Windows 8", OSGenerationName(static_cast<int>(sorvik::TOSVersion::osBlue)));
  EXPECT_EQ("Windows 11", OSGenerationName(static_cast<int>(sorvik::TOSVersion::osWin11)));
  EXPECT_EQ("Unknown", OSGenerationName(0));
  EXPECT_EQ("", OSGenerationName(16));
}

}  // namespace
}  // namespace scan
