// The operating-system collector and its sub-collectors.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "collectors/ORU_OS.h"
#include "collectors/tests/peer.h"
#include "platform/osinfo.h"
#include "platform/registry.h"
#include "platform/tests/scoped_env.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

using platform::ScopedRegistryFixture;
using platform::testing::TempDir;

using platform::testing::ScopedEnv;

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

const char* kWindowsRegistry = R"(Trivok Registry 1
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Updates\Office 2016\SP1\KB111]
"Description"="Office fix"
"InstalledDate"="1/2/2020"
"InstalledBy"="admin"
"Type"="Update"
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Updates\Office 2016\SP1\KB222]
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\HotFix\kb111]
"Installed"=dword:00000001
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\HotFix\KB333]
"Installed"="1"
"Fix Description"="Text installed"
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\HotFix\KB444]
"Installed"=dword:00000000
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\HotFix\KB555]
"Installed"=hex:01
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion]
"RegisteredOwner"="Anna"
"RegisteredOrganization"="Example AG"
"UBR"="17"
"InstallDate"="not a number"
"ProductID"="00330-80000-00000-AA123"
"BuildLab"="old"
"BuildLabEx"="19041.1.amd64fre"
"ProgramFilesDir"="C:\Program Files"
"CommonFilesDir"="C:\Common"
"MediaPath"=""
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System]
"EnableLUA"="1"
"EnableVirtualization"=dword:00000001
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Parental Controls\Users\S-1-5-21-1]
"Parental Controls On"=dword:00000001
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Parental Controls\Users\S-1-5-21-2]
"Parental Controls On"=dword:00000000
)";

TEST(OperatingSystem, WindowsRegistrySourcesWithUnexpectedTypesSkipped) {
  ScopedRegistryFixture reg(kWindowsRegistry, ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  TSorvik_OperatingSystem os;
  os.SetDetectUpdatesAndHotfixes(true);
  for (int round = 0; round < 2; ++round) {  // a second refresh doubles nothing
    os.RefreshData(TScanObjects::All());
    ASSERT_EQ(3u, os.UpdateCount()) << round;
    EXPECT_EQ("KB111", os.GetUpdateRec(0).ID);
    EXPECT_EQ("Office 2016 SP1", os.GetUpdateRec(0).SPInEffect);
    EXPECT_EQ("1/2/2020", os.GetUpdateRec(0).InstallDate);
    EXPECT_EQ("admin", os.GetUpdateRec(0).InstalledBy);
    EXPECT_EQ("Update", os.GetUpdateRec(0).Comment);
    EXPECT_EQ("KB222", os.GetUpdateRec(1).ID);
    EXPECT_EQ("KB333", os.GetUpdateRec(2).ID);
    EXPECT_EQ("Text installed", os.GetUpdateRec(2).Description);
    EXPECT_EQ((TStrings{"S-1-5-21-1"}), os.ParentalControls());
    EXPECT_EQ(1, std::count_if(os.Folders().begin(), os.Folders().end(),
                               [](const std::string& l) { return l.rfind("CommonFiles=", 0) == 0; }));
    // The shell has no "ProgramFiles" here: its empty answer removes the registry's entry.
    EXPECT_EQ(0, std::count_if(os.Folders().begin(), os.Folders().end(),
                               [](const std::string& l) { return l.rfind("ProgramFiles=", 0) == 0; }));
  }
  EXPECT_TRUE(os.DataAvailable());
  EXPECT_EQ("Anna", os.RegisteredUser());
  EXPECT_EQ("Example AG", os.RegisteredOrg());
  EXPECT_EQ("00330-80000-00000-AA123", os.ProductID());
  EXPECT_EQ("19041.1.amd64fre", os.BuildLab());
  EXPECT_EQ(std::to_string(os.BuildNumber()), os.OSBuild());  // a text UBR is not read
  EXPECT_EQ(0, os.InstallDate());
  EXPECT_FALSE(os.UserAccountControl());  // a text EnableLUA is not read
  EXPECT_TRUE(os.Virtualization());
  for (const std::string& l : os.Folders()) EXPECT_NE(0u, l.rfind("Media=", 0)) << l;

  TSorvik_OperatingSystem quiet;
  quiet.RefreshData(TScanObjects::All());
  EXPECT_EQ(0u, quiet.UpdateCount());  // updates only when asked for
}

TEST(OperatingSystem, LinuxFacts) {
  ScopedEnv a("TRIVOK_TEST_PLAIN", "1"), b("TRIVOK_TEST_PASSWORD", "hunter2"),
      c("TRIVOK_TEST_URL", "https://joe:pw@repo.example/x");
  TSorvik_OperatingSystem os;
  os.RefreshData(TScanObjects::All());
  std::string id;
  if (platform::ReadMachineId(&id).ok()) {
    EXPECT_EQ(id, os.MachineGUID());
  }
  EXPECT_EQ(OSFacts().OSName, os.OSName());
  EXPECT_EQ(64, os.Bits());
  EXPECT_EQ(test::PeerOutput("uname -r | cut -d. -f1,2"), os.TrueWindowsVersion());
  const TStrings& env = os.Environment();
  auto has = [&](const std::string& line) { return std::find(env.begin(), env.end(), line) != env.end(); };
  EXPECT_TRUE(has("TRIVOK_TEST_PLAIN=1"));
  EXPECT_TRUE(has("TRIVOK_TEST_PASSWORD=********"));
  EXPECT_TRUE(has("TRIVOK_TEST_URL=https://repo.example/x"));
  EXPECT_EQ(0u, os.UpdateCount());
  EXPECT_EQ("", os.LanguageID());
}

TEST(OperatingSystem, SuitesAndFormats) {
  TNTSuites s;
  TNtProductType p = TNtProductType::ptUnknown;
  ApplySuiteMask(0x0002 | 0x0080 | 0x1000 | 0x2000, s, p);
  EXPECT_EQ(TNtProductType::ptDataCenter, p);
  EXPECT_TRUE(s.Has(TNTSuite::suEnterprise));
  EXPECT_TRUE(s.Has(TNTSuite::suDataCenter));
  EXPECT_TRUE(s.Has(TNTSuite::suStorageServer));
  EXPECT_FALSE(s.Has(TNTSuite::suComputeCluster));
  TStrings lines;
  AppendInstalledSuites(s, lines);
  ASSERT_EQ(12u, lines.size());
  EXPECT_EQ("Enterprise Edition/Advanced Server=1", lines[1]);
  EXPECT_EQ("Datacenter Edition/Datacenter Server=1", lines[7]);
  EXPECT_EQ("Storage Server=1", lines[9]);
  EXPECT_EQ("Home Server=0", lines[11]);
  EXPECT_EQ("$0407", FormatLanguageID(0x0407));
  EXPECT_EQ("$00ff", FormatLanguageID(0xFF));
  EXPECT_EQ("", FormatLanguageID(0));
}

TEST(OperatingSystem, QuickFixEngineeringRecords) {
  TInstances inst = {
      {{"Description", "Security Update"}, {"HotFixID", "KB500"}, {"InstalledOn", "01d0a3f0c8a5b000"},
       {"InstalledBy", "NULL"}, {"FixComments", "c"}},
      {{"HotFixID", "KB501"}, {"InstalledOn", "3/4/2021"}, {"ServicePackInEffect", "SP1"}},
      {{"HotFixID", "File 1"}, {"InstalledOn", "3/4/2021"}},
  };
  TUpdates u;
  AddQuickFixUpdates(inst, false, u);
  ASSERT_EQ(2u, u.size());
  EXPECT_EQ("KB500", u[0].ID);
  EXPECT_EQ("06/11/2015", u[0].InstallDate);
  EXPECT_EQ("", u[0].InstalledBy);
  EXPECT_EQ("Security Update", u[0].Description);
  EXPECT_EQ("c", u[0].Comment);
  EXPECT_EQ("3/4/2021", u[1].InstallDate);
  EXPECT_EQ("SP1", u[1].SPInEffect);
}

TEST(SafeForms, EnvironmentAndProxies) {
  const std::pair<const char*, const char*> env[] = {
      {"A=1", "A=1"},
      {"API_TOKEN=x", "API_TOKEN=********"},
      {"db_password=p", "db_password=********"},
      {"AWS_SECRET_ACCESS_KEY=k", "AWS_SECRET_ACCESS_KEY=********"},
      {"GITHUB_PAT_CRED=z", "GITHUB_PAT_CRED=********"},
      {"PWD=/root", "PWD=/root"},
      {"OLDPWD=/tmp", "OLDPWD=/tmp"},
      {"MYSQL_PWD=x", "MYSQL_PWD=********"},
      {"DATABASE_URL=postgres://u:p@db/x", "DATABASE_URL=postgres://db/x"},
      {"EMPTY=", "EMPTY="},
  };
  for (const auto& [in, out] : env) EXPECT_EQ(out, SafeEnvironmentLine(in)) << in;
  EXPECT_EQ((TStrings{"0=proxy:80"}), ProxyServerLines("user:pw@proxy:80"));
  EXPECT_EQ((TStrings{"http=a:1", "https=b:2", "ftp=http://c:3"}),
            ProxyServerLines("http=a:1;https=x:y@b:2;ftp=http://u@c:3"));
  EXPECT_TRUE(ProxyServerLines("").empty());
}

TIME_ZONE_INFORMATION Berlin() {
  TIME_ZONE_INFORMATION z;
  z.Bias = -60;
  z.StandardName = "CET";
  z.StandardDate = SYSTEMTIME{0, 10, 0, 5, 3, 0, 0, 0};
  z.DaylightName = "CEST";
  z.DaylightDate = SYSTEMTIME{0, 3, 0, 5, 2, 0, 0, 0};
  z.DaylightBias = -60;
  return z;
}

// The TZI value of a zone as registry hex.
std::string Tzi(const TIME_ZONE_INFORMATION& z, size_t bytes = 44) {
  std::vector<uint8_t> d;
  auto i32 = [&](int32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  auto st = [&](const SYSTEMTIME& s) {
    for (platform::WORD w : {s.wYear, s.wMonth, s.wDayOfWeek, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds}) {
      d.push_back(static_cast<uint8_t>(w));
      d.push_back(static_cast<uint8_t>(w >> 8));
    }
  };
  i32(z.Bias);
  i32(z.StandardBias);
  i32(z.DaylightBias);
  st(z.StandardDate);
  st(z.DaylightDate);
  d.resize(bytes);
  std::string out = "hex:";
  char buf[4];
  for (size_t i = 0; i < d.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", d[i]);
    out += (i ? "," : "") + std::string(buf);
  }
  return out;
}

TEST(TimeZone, RegistryZonesMatchByRulesFirstInListOrder) {
  const TIME_ZONE_INFORMATION z = Berlin();
  const std::string base = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";
  const std::string text = "Trivok Registry 1\n" + base + "A Short]\n\"TZI\"=" + Tzi(z, 40) +
                           "\n\"Std\"=\"CET\"\n\"Display\"=\"short\"\n" + base +
                           "B Europe]\n\"TZI\"=" + Tzi(z) +
                           "\n\"Std\"=\"CET\"\n\"Dlt\"=\"CEST\"\n\"Display\"=\"(UTC+01:00) Berlin\"\n"
                           "\"MapID\"=\"-1,95\"\n" +
                           base + "C Again]\n\"TZI\"=" + Tzi(z) + "\n\"Std\"=\"CET\"\n\"Display\"=\"again\"\n";
  ScopedRegistryFixture reg(text, ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  TSorvik_TimeZone tz;
  tz.RefreshFromZone(z, 2025);
  EXPECT_EQ("(UTC+01:00) Berlin", tz.DisplayName());
  EXPECT_EQ("-1,95", tz.MapID());
  EXPECT_EQ(-60, tz.Bias());
  EXPECT_EQ(-120, tz.DaylightBias());
  EXPECT_EQ(-60, tz.StandardBias());
  TDateTime mar30 = 0, oct26 = 0;
  ASSERT_TRUE(TryEncodeDate(2025, 3, 30, mar30));
  ASSERT_TRUE(TryEncodeDate(2025, 10, 26, oct26));
  EXPECT_DOUBLE_EQ(mar30 + 2.0 / 24, tz.DaylightStart());
  EXPECT_DOUBLE_EQ(oct26 + 3.0 / 24, tz.StandardStart());

  TIME_ZONE_INFORMATION india;
  india.Bias = -330;
  india.StandardName = india.DaylightName = "IST";
  TSorvik_TimeZone flat;
  flat.RefreshFromZone(india, 2025);
  EXPECT_EQ("IST", flat.DisplayName());
  EXPECT_EQ(0, flat.DaylightStart());
  EXPECT_EQ(0, flat.StandardStart());
  EXPECT_EQ(0, flat.DaylightBias());
  EXPECT_EQ(-330, flat.Bias());
}

TEST(TimeZone, LiveZoneUnderTZ) {
  TSorvik_TimeZone z;
  {
    ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    z.RefreshData(TScanObjects::All());
  }
  tzset();
  EXPECT_EQ(-60, z.Bias());
  EXPECT_EQ("CET", z.StandardName());
  EXPECT_EQ("CEST", z.DaylightName());
  SYSTEMTIME d, s;
  ASSERT_TRUE(DateTimeToSystemTime(z.DaylightStart(), d));
  ASSERT_TRUE(DateTimeToSystemTime(z.StandardStart(), s));
  EXPECT_EQ(3, d.wMonth);
  EXPECT_EQ(0, d.wDayOfWeek);
  EXPECT_EQ(2, d.wHour);
  EXPECT_EQ(10, s.wMonth);
  EXPECT_EQ(3, s.wHour);
}

TEST(Internet, BrowserMailAndProxyFromTheSession) {
  TempDir dir;
  ScopedRegistryFixture reg("", ScopedRegistryFixture::From::kText);
  ScopedEnv a("XDG_CONFIG_HOME", dir.path() + "/config"), b("XDG_CONFIG_DIRS", dir.path() + "/none"),
      c("XDG_DATA_HOME", dir.path() + "/data"), d("XDG_DATA_DIRS", dir.path() + "/none"),
      e("http_proxy", "http://alice:pw@proxy.example:3128"), f("HTTP_PROXY", ""),
      g("https_proxy", ""), h("HTTPS_PROXY", ""), i("ftp_proxy", ""), j("FTP_PROXY", "");
  Write(dir.path() + "/config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
  Write(dir.path() + "/data/applications/web.desktop",
        "[Desktop Entry]\nName=Web Browser\nExec=" + dir.path() + "/web %u\n");
  Write(dir.path() + "/web", "#!/bin/sh\n");
  TSorvik_Internet in;
  in.RefreshData(TScanObjects::All());
  EXPECT_EQ("Web Browser", in.DefaultBrowserName());
  EXPECT_EQ(dir.path() + "/web", in.DefaultBrowser());
  EXPECT_EQ("", in.DefaultMailClientName());
  EXPECT_EQ((TStrings{"http=proxy.example:3128"}), in.ProxyServer());
  EXPECT_EQ(TConnectionType::ctLAN, in.ConnectionType());
  EXPECT_EQ("LAN", TSorvik_Internet::GetConnTypeStr(in.ConnectionType()));
}

TEST(LocaleInfo, GermanUser) {
  if (test::PeerOutput("locale -a | grep -ci '^de_DE.utf-\\?8$'") == "0") GTEST_SKIP() << "no de_DE.UTF-8";
  ScopedEnv env("LC_ALL", "de_DE.UTF-8");
  TSorvik_LocaleInfo l;
  l.RefreshData(TScanObjects::All());
  EXPECT_EQ(",", l.DecimalSeparator());
  EXPECT_EQ(".", l.DecimalThousandSeparator());
  EXPECT_EQ("€", l.LocalMonetarySymbol());
  EXPECT_EQ("EUR", l.InternationalMonetarySymbol());
  EXPECT_EQ("-1.1 €", l.NegativeCurrencyMode());  // pattern 8
  EXPECT_EQ(TPositiveCurrencyMode::Suffix_One_Char_Separation, l.PositiveCurrencyMode());
  EXPECT_EQ(TDateOrder::DMY, l.ShortDateOrder());
  EXPECT_EQ(TTimeFormat::H24, l.TimeFormatSpecifier());
  EXPECT_EQ(TYearFormat::FourDigit, l.YearFormat());
  EXPECT_EQ("dd.MM.yyyy", l.ShortDateFormat());
  EXPECT_EQ("DEU", l.AbbreviateCountryCode());
  EXPECT_EQ("German", l.FullLanguageEnglishName());
}

TEST(LocaleInfo, NegativeCurrencyPatterns) {
  EXPECT_EQ("-1.1 €", NegativeCurrencyText(8, "€"));
  EXPECT_EQ("(Fr. 1.1)", NegativeCurrencyText(14, "Fr."));
  EXPECT_EQ("($1.1)", NegativeCurrencyText(99, "$"));
  EXPECT_EQ("(1.1)", NegativeCurrencyText(0, ""));
}

TEST(OperatingSystem, SaveAndLoadKeepEverythingInTheirAreas) {
  ScopedRegistryFixture reg(kWindowsRegistry, ScopedRegistryFixture::From::kText);
  TSorvik_OperatingSystem os;
  os.SetDetectUpdatesAndHotfixes(true);
  os.RefreshData(TScanObjects::All());
  TempDir dir;
  const std::string file = dir.path() + "/os.sif";
  bool wh = true;
  os.SaveToStorage(file, wh, 1, "os", nullptr);
  EXPECT_FALSE(wh);

  TSorvik_OperatingSystem back;
  bool rh = true;
  ASSERT_TRUE(back.LoadFromStorage(file, rh, nullptr));
  EXPECT_TRUE(back.DataAvailable());
  EXPECT_EQ(os.Environment(), back.Environment());
  EXPECT_EQ(os.Folders(), back.Folders());
  EXPECT_EQ(os.ParentalControls(), back.ParentalControls());
  ASSERT_EQ(os.UpdateCount(), back.UpdateCount());
  EXPECT_EQ(os.GetUpdateRec(2).Description, back.GetUpdateRec(2).Description);
  EXPECT_EQ(os.RegisteredUser(), back.RegisteredUser());
  EXPECT_EQ(os.OSName(), back.OSName());
  EXPECT_EQ(os.MachineGUID(), back.MachineGUID());
  EXPECT_EQ(os.Virtualization(), back.Virtualization());
  EXPECT_EQ(os.LocaleInfo().ShortDateFormat(), back.LocaleInfo().ShortDateFormat());
  EXPECT_EQ(os.Internet().ProxyServer(), back.Internet().ProxyServer());
  EXPECT_EQ(os.TimeZone().StandardName(), back.TimeZone().StandardName());
  EXPECT_DOUBLE_EQ(os.TimeZone().DaylightStart(), back.TimeZone().DaylightStart());
  EXPECT_FALSE(back.LiveData());

  if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0) {
    std::string out = test::PeerOutput(
        "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
        "print(sorted(set(e[0] for e in o.listdir())))\" " + file);
    EXPECT_EQ("['\\x05SummaryInformation', 'Internet', 'LocaleInfo', 'OS', 'TimeZone', 'Updates', "
              "'WindowsExperienceIndex']",
              out);
  }
}

}  // namespace
}  // namespace sorvik
