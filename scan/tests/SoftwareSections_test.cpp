#include "scan/SoftwareSections.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Datetime.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/registry.h"
#include "platform/swregistry.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::Sections;

using testing::StringOutput;

ScanSection Only(const ScanContext& ctx) {
  std::vector<ScanSection> all = Sections(ctx);
  EXPECT_EQ(all.size(), 1u);
  return all.empty() ? ScanSection{} : all[0];
}

std::string Cell(const ScanSection& s, size_t row, const char* field) {
  const int i = s.FieldIndex(field);
  return i < 0 || row >= s.rows.size() ? "<absent>" : s.rows[row][static_cast<size_t>(i)];
}

TEST(SoftwareSections, LookupLicenseKeyTakesTheFirstMatchIgnoringCase) {
  const std::vector<std::string> list = {"Windows 10 Pro=AAAAA", "office=first", "Office=second",
                                         "NoValue"};
  EXPECT_EQ(LookupLicenseKey(list, "OFFICE"), "first");
  EXPECT_EQ(LookupLicenseKey(list, "windows 10 pro"), "AAAAA");
  EXPECT_EQ(LookupLicenseKey(list, "NoValue"), "");
  EXPECT_EQ(LookupLicenseKey(list, "Other"), "");
}

TEST(SoftwareSections, ShortDateText) {
  const TDateTime d = EncodeDateTime(2021, 12, 4);
  EXPECT_EQ(ShortDateText(d, "dd.MM.yyyy", '.'), "04.12.2021");
  EXPECT_EQ(ShortDateText(d, "d/M/yy", '-'), "4-12-21");
  EXPECT_EQ(ShortDateText(d, "yyyy-MM-dd", '/'), "2021-12-04");
  EXPECT_EQ(ShortDateText(-1e9, "dd.MM.yyyy", '.'), "");
}

constexpr char kPrograms[] =
    "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A]\n"
    "\"DisplayName\"=\"Tool\"\n\"DisplayVersion\"=\"1.0\"\n\"Publisher\"=\"Maker\"\n"
    "\"InstallDate\"=\"20211204\"\n\"URLInfoAbout\"=\"https://about\"\n"
    "\"URLUpdateInfo\"=\"https://update\"\n\"UninstallString\"=\"C:\\u.exe\"\n"
    "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\B]\n"
    "\"DisplayName\"=\"KB123456\"\n"
    "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\C]\n"
    "\"DisplayName\"=\"Microsoft Office Professional\"\n";

TEST(SoftwareSections, ProgramsRowsWithTheOperatingSystemFirst) {
  platform::ScopedRegistryFixture reg(kPrograms, platform::ScopedRegistryFixture::From::kText);
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  ctx.HotfixList = {"kb123456"};
  const sorvik::TOSFacts& os = sorvik::OSFacts();
  ctx.ProductKeyList = {os.OSName + " " + os.OSEdition + "=OS-KEY",
                        "microsoft office professional=OFFICE-KEY"};
  ScanPrograms(ctx);
  const ScanSection s = Only(ctx);
  EXPECT_EQ(s.name, "PROGRAMS");
  std::vector<std::string> fields;
  for (const ScanField& f : s.fields) fields.push_back(f.name);
  EXPECT_EQ(fields, (std::vector<std::string>{"POS", "SHA", "PRODUKT", "SWVERSION", "UNINSTALL",
                                              "COMPANY", "INSTALLSOURCE", "INSTALLDATE",
                                              "URLINFOABOUT", "LIZENZKEY", "ISOS"}));
  ASSERT_EQ(s.rows.size(), 3u);  // the hotfix is left out
  EXPECT_EQ(Cell(s, 0, "POS"), "1");
  EXPECT_EQ(Cell(s, 0, "SHA"), StringSHA1(os.OSName + os.OSEdition));
  EXPECT_EQ(Cell(s, 0, "LIZENZKEY"), "OS-KEY");
  EXPECT_EQ(Cell(s, 0, "ISOS"), "1");
  EXPECT_EQ(Cell(s, 1, "POS"), "2");
  EXPECT_EQ(Cell(s, 1, "SHA"), "D1296EAA1E510011F6A518445AB2AEC63681D3E5");  // UTF-16LE "Tool1.0"
  EXPECT_EQ(Cell(s, 1, "PRODUKT"), "Tool");
  EXPECT_EQ(Cell(s, 1, "COMPANY"), "Maker");
  EXPECT_EQ(Cell(s, 1, "UNINSTALL"), "C:\\u.exe");
  const sorvik::TFormatSettings& fs = sorvik::FormatSettings();
  EXPECT_EQ(Cell(s, 1, "INSTALLDATE"),
            ShortDateText(EncodeDateTime(2021, 12, 4), fs.ShortDateFormat, fs.DateSeparator));
  EXPECT_EQ(Cell(s, 1, "URLINFOABOUT"), "https://update");
  EXPECT_EQ(Cell(s, 1, "ISOS"), "0");
  EXPECT_EQ(Cell(s, 2, "POS"), "3");
  EXPECT_EQ(Cell(s, 2, "LIZENZKEY"), "OFFICE-KEY");

  // Without the SHA bit and without OS_HOTFIX the update is listed and no SHA is declared.
  StringOutput out2;
  ScanContext plain(out2);
  plain.Options = BuiltinScanOptions();
  plain.Options.Extra = static_cast<uint16_t>(plain.Options.Extra & ~1u);
  ScanPrograms(plain);
  const ScanSection p = Only(plain);
  EXPECT_EQ(p.FieldIndex("SHA"), -1);
  ASSERT_EQ(p.rows.size(), 4u);
  EXPECT_EQ(Cell(p, 2, "PRODUKT"), "KB123456");
}

TEST(SoftwareSections, EmptyMachine) {
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  ScanPrograms(ctx);
  EXPECT_EQ(Only(ctx).rows.size(), 1u);  // the operating system only
  ScanContext ms(out);
  ScanMSProduct(ms);
  const ScanSection m = Only(ms);
  EXPECT_EQ(m.name, "MSPRODUKT");
  EXPECT_EQ(m.fields.size(), 4u);
  EXPECT_TRUE(m.rows.empty());
  EXPECT_TRUE(ms.ProductKeyList.empty());
}

TEST(SoftwareSections, MSProductFeedsTheLicenceKeys) {
  platform::ScopedRegistryFixture reg(
      "[HKLM\\SOFTWARE\\Microsoft\\Tool\\9\\Registration\\{T}]\n\"ProductID\"=\"777-ID\"\n",
      platform::ScopedRegistryFixture::From::kText);
  StringOutput out;
  ScanContext ctx(out);
  ScanMSProduct(ctx);
  const ScanSection m = Only(ctx);
  ASSERT_EQ(m.rows.size(), 1u);
  EXPECT_EQ(Cell(m, 0, "PRODUKTNAME"), "Tool 9");
  EXPECT_EQ(Cell(m, 0, "PRODUKTID"), "777-ID");
  EXPECT_EQ(Cell(m, 0, "PRODUKTKEY"), "");
  EXPECT_EQ(ctx.ProductKeyList, std::vector<std::string>{"Tool 9=777-ID"});
}

TEST(SoftwareSections, StartupRows) {
  platform::ScopedRegistryFixture reg(
      "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n\"Agent\"=\"/no/agent -x\"\n",
      platform::ScopedRegistryFixture::From::kText);
  testing::TempDir empty;
  platform::ScopedFsRoot root(empty.path());
  StringOutput out;
  ScanContext ctx(out);
  ScanStartup(ctx);
  const ScanSection s = Only(ctx);
  EXPECT_EQ(s.name, "STARTUP");
  ASSERT_EQ(s.fields.size(), 7u);
  ASSERT_GE(s.rows.size(), 1u);
  EXPECT_EQ(Cell(s, 0, "POS"), "1");
  EXPECT_EQ(Cell(s, 0, "STARTSECTION"), "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(Cell(s, 0, "STARTNAME"), "Agent");
  EXPECT_EQ(Cell(s, 0, "STARTVALUE"), "/no/agent -x");
  EXPECT_EQ(Cell(s, 0, "VERSION"), "");
}

std::string Peer(const std::string& cmd) { return sorvik::test::PeerOutput(cmd); }

// A real scan of this machine's software steps: order of the sections, and one PROGRAMS row
// per installed package name (dpkg-query) besides the operating system.
TEST(SoftwareSections, RealScanOrderAndPackageCount) {
  if (!std::filesystem::exists("/var/lib/dpkg/status")) GTEST_SKIP() << "no dpkg database";
  const std::string names = Peer(
      "dpkg-query -W -f='${db:Status-Status} ${Package}\\n' 2>/dev/null | grep '^installed ' "
      "| cut -d' ' -f2 | sort -fu | wc -l");
  if (names.empty() || names == "0") GTEST_SKIP() << "no dpkg-query";
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  auto provider = platform::MakeInstalledProgramsProvider();
  platform::AddRegistryProvider(provider);
  std::vector<ScanStepEntry> steps;
  for (const ScanStepEntry& e : ScanSteps())
    if (e.step >= ScanStep::kScanStartup && e.step <= ScanStep::kScanEngines &&
        e.step != ScanStep::kScanOS)  // the software steps only
      steps.push_back(e);
  StringOutput out;
  ScanContext ctx(out);
  RunScan(ctx, BuiltinScanOptions(), steps);
  platform::RemoveRegistryProvider(provider);
  std::vector<std::string> order;
  size_t programs = 0;
  std::string sample_name, sample_version;
  for (const ScanSection& s : Sections(ctx)) {
    order.push_back(s.name);
    if (s.name != "PROGRAMS") continue;
    programs = s.rows.size();
    if (programs > 2) {
      sample_name = Cell(s, programs / 2, "PRODUKT");
      sample_version = Cell(s, programs / 2, "SWVERSION");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"STARTUP", "MSPRODUKT", "PROGRAMS", "ENGINES"}))
      << out.text;
  EXPECT_EQ(std::to_string(programs - 1), names);
  ASSERT_FALSE(sample_name.empty());
  // With multi-arch twins the version of either architecture may stand.
  const std::string versions =
      Peer("dpkg-query -W -f='${Version}\\n' '" + sample_name + "' 2>/dev/null");
  EXPECT_NE(versions.find(sample_version), std::string::npos) << sample_name;
}

TEST(SoftwareSections, EnginesOneRowOfEmptyVersions) {
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  testing::TempDir empty;  // no package database: no OpenGL driver either
  platform::ScopedFsRoot root(empty.path());
  StringOutput out;
  ScanContext ctx(out);
  ScanEngines(ctx);
  const ScanSection s = Only(ctx);
  EXPECT_EQ(s.name, "ENGINES");
  std::vector<std::string> fields;
  for (const ScanField& f : s.fields) fields.push_back(f.name);
  EXPECT_EQ(fields, (std::vector<std::string>{"POS", "ODBC", "BDE", "DAO", "ADO", "OPENGL", "IE",
                                              "NET", "DIRECTX", "MSI", "QT"}));
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(Cell(s, 0, "POS"), "1");
  for (size_t i = 1; i < s.fields.size(); ++i) EXPECT_EQ(s.rows[0][i], "") << s.fields[i].name;
}

}  // namespace
}  // namespace scan
