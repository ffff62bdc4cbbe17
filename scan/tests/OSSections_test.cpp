#include "scan/OSSections.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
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

using testing::StringOutput;

using platform::testing::ScopedEnv;

std::vector<ScanSection> Sections(ScanContext& ctx) {
  ScanFileReader r;
  r.OpenRaw(ctx.ScanStream.Stream());
  std::vector<ScanSection> out;
  ScanSection sec;
  platform::Status s;
  while (r.Next(&sec, &s)) out.push_back(sec);
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

const ScanSection* Find(const std::vector<ScanSection>& all, const std::string& name) {
  for (const auto& s : all)
    if (s.name == name) return &s;
  return nullptr;
}

std::string Cell(const ScanSection& s, size_t row, const char* field) {
  int i = s.FieldIndex(field);
  return i < 0 || row >= s.rows.size() ? "<absent>" : s.rows[row][static_cast<size_t>(i)];
}

std::string TypeOf(const ScanSection& s, const char* field) {
  for (const auto& f : s.fields)
    if (f.name == field) return f.type;
  return "<absent>";
}

TEST(ScanOS, BuiltinScanWritesTheOSGroupBeforeTheBasicInformation) {
  ScopedEnv token("TRIVOK_TEST_API_TOKEN", "x");
  StringOutput out;
  ScanContext ctx(out);
  RunScan(ctx, BuiltinScanOptions());
  std::vector<ScanSection> all = Sections(ctx);
  std::vector<std::string> names;
  for (const auto& s : all) names.push_back(s.name);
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
  EXPECT_NE("693594:0", install);
  int64_t when = 0;
  if (platform::ReadOsInstallTime(&when).ok()) {
    EXPECT_EQ(DateTimeToScanStamp(sorvik::UnixToDateTime(when)), install);
  } else {
    EXPECT_EQ("", install);
  }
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
  ctx.Options.Main = 1u << 17;
  ScanOS(ctx);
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

TEST(ScanOS, GermanLocaleInLocalInfo) {
  locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) GTEST_SKIP() << "no de_DE.UTF-8";
  freelocale(l);
  ScopedEnv env("LC_ALL", "de_DE.UTF-8");
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options.Main = 1u << 17;
  ctx.Options.Extra = 1u << 10;
  ScanOS(ctx);
  std::vector<ScanSection> all = Sections(ctx);
  const ScanSection* li = Find(all, "LOCALINFO");
  ASSERT_NE(nullptr, li);
  EXPECT_EQ(",", Cell(*li, 0, "DECIMALSEPARATOR"));
  EXPECT_EQ("D-M-Y", Cell(*li, 0, "SHORTDATEORDER"));
  EXPECT_EQ("24H", Cell(*li, 0, "TIMEFORMATSPECIFIER"));
  EXPECT_EQ("Four Digit", Cell(*li, 0, "YEARFORMAT"));
  EXPECT_EQ("Metric", Cell(*li, 0, "MEASUREMENTSYSTEM"));
  EXPECT_EQ("Suffix_One_Char_Separation", Cell(*li, 0, "POSITIVECURRENCYMODE"));
  // The euro sign is outside the characters a scan value keeps: it becomes a blank.
  EXPECT_EQ("-1.1  ", Cell(*li, 0, "NEGATIVECURRENCYMODE"));
}

// The program with a bare environment: every variable is a row, a token's value is masked.
TEST(ScanOS, ProgramWithABareEnvironment) {
  testing::TempDir dir;
  const std::string cmd = std::string("env -i A=1 API_TOKEN=x LC_ALL=C ") + TRIVOK_BINARY_DIR +
                          "/bin/trivok " + dir.path + " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::vector<std::string> files = dir.Names();
  ASSERT_EQ(1u, files.size());
  std::vector<ScanSection> all;
  platform::Status s = ReadScanFile(dir.path + "/" + files[0], &all);
  ASSERT_TRUE(s.ok()) << s.message();
  const ScanSection* env = Find(all, "ENVIRONMENT");
  ASSERT_NE(nullptr, env);
  std::map<std::string, std::string> rows;
  for (size_t r = 0; r < env->rows.size(); ++r) rows[Cell(*env, r, "ENVNAME")] = Cell(*env, r, "ENVVALUE");
  EXPECT_EQ((std::map<std::string, std::string>{{"A", "1"}, {"API_TOKEN", "********"}, {"LC_ALL", "C"}}),
            rows);
}

TEST(ScanOS, GenerationNames) {
  EXPECT_EQ("Windows 8", OSGenerationName(static_cast<int>(sorvik::TOSVersion::osBlue)));
  EXPECT_EQ("Windows 11", OSGenerationName(static_cast<int>(sorvik::TOSVersion::osWin11)));
  EXPECT_EQ("Unknown", OSGenerationName(0));
  EXPECT_EQ("", OSGenerationName(16));
}

}  // namespace
}  // namespace scan
