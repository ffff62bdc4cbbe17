#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/osinfo.h"

namespace sorvik {
namespace {

using test::PeerOutput;

TEST(WindowsNaming, NameTableByVersionAndBuild) {
  struct Case {
    uint32_t major, minor, build;
    uint8_t product_type;
    uint16_t arch;
    uint32_t product_info;
    const char* name;
    TOSVersion gen;
    const char* edition;
  };
  const Case cases[] = {
      {10, 0, 20000, 1, 9, 48, "Windows 10", TOSVersion::osWin10, "Professional x64"},
      {10, 0, 20001, 1, 0, 48, "Windows 11", TOSVersion::osWin11, "Professional"},
      {10, 0, 17662, 3, 9, 7, "Windows Server 2016", TOSVersion::os2K16, "Standard Full x64"},
      {10, 0, 17663, 3, 9, 19, "Windows Server 2019", TOSVersion::os2K19, "x64"},
      {10, 0, 19045, 1, 0, 19, "Windows 10", TOSVersion::osWin10, ""},
      {6, 0, 6002, 3, 0, 6, "Windows Vista", TOSVersion::osVista, "Business"},
      {6, 0, 6002, 3, 0, 7, "Windows Server 2008", TOSVersion::os2K8, "Standard Full"},
      {6, 1, 7601, 1, 9, 1, "Windows 7", TOSVersion::osSeven, "Ultimate x64"},
      {6, 3, 9600, 2, 9, 8, "Windows Server 2012 R2", TOSVersion::os2K12R2, "Datacenter Full x64"},
      {6, 4, 1, 1, 0, 48, "", TOSVersion::osUnknown, "Professional"},
      {5, 2, 3790, 1, 9, 48, "Windows XP", TOSVersion::osXP, "Professional x64"},
      {5, 2, 3790, 3, 0, 0, "Windows Server 2003", TOSVersion::os2K3, "Standard"},
      {5, 1, 2600, 1, 0, 0, "Windows XP", TOSVersion::osXP, "Professional"},
      {5, 0, 2195, 1, 0, 0, "Windows 2000", TOSVersion::os2K, "Professional"},
      {4, 0, 1381, 1, 0, 0, "", TOSVersion::osUnknown, "An unknown product"},
  };
  for (const Case& c : cases) {
    TOSVersionInfoEx v;
    v.dwMajorVersion = c.major, v.dwMinorVersion = c.minor, v.dwBuildNumber = c.build;
    v.dwPlatformId = VER_PLATFORM_WIN32_NT;
    v.wProductType = c.product_type;
    TSystemInfo s;
    s.wProcessorArchitecture = c.arch;
    TWindowsNameInputs in;
    in.ProductInfoBound = true;
    in.ProductInfoType = c.product_info;
    const TWindowsNameResult r = GetWindowsNameAndEdition(v, s, in);
    const std::string label = std::to_string(c.major) + "." + std::to_string(c.minor) + "." +
                              std::to_string(c.build) + " type " + std::to_string(c.product_type);
    EXPECT_EQ(r.Name, c.name) << label;
    EXPECT_EQ(r.OSVersion, c.gen) << label;
    EXPECT_EQ(r.Edition, c.edition) << label;
    EXPECT_EQ(r.IsOS64bit, c.arch == 9) << label;
  }
}

TEST(WindowsNaming, SuitesProductTypeInstallDateAndWinPE) {
  TOSVersionInfoEx v;
  v.dwMajorVersion = 5, v.dwMinorVersion = 2, v.dwPlatformId = VER_PLATFORM_WIN32_NT;
  v.wProductType = 2;
  v.wSuiteMask = 0x82;  // enterprise + datacenter
  TSystemInfo s;
  s.wProcessorArchitecture = 9;
  TWindowsNameInputs in;
  in.HasInstallDate = true;
  in.InstallDate = 86400 * 2 + 43200;
  TWindowsNameResult r = GetWindowsNameAndEdition(v, s, in);
  EXPECT_EQ(r.Edition, "Datacenter x64");
  EXPECT_EQ(r.OSProductType, TNtProductType::ptDataCenter);
  EXPECT_TRUE(r.OSSuites.Has(TNTSuite::suEnterprise));
  EXPECT_TRUE(r.OSSuites.Has(TNTSuite::suDataCenter));
  EXPECT_FALSE(r.OSSuites.Has(TNTSuite::suSmallBusiness));
  EXPECT_DOUBLE_EQ(r.OSInstallDate, 25569.0 + 2.5);
  EXPECT_EQ(r.FullText, "Windows Server 2003 Datacenter x64");

  // Not bound: product type 0; the embedded suite only fills an empty edition.
  TOSVersionInfoEx w10;
  w10.dwMajorVersion = 10, w10.dwBuildNumber = 19045, w10.wProductType = 1;
  w10.wSuiteMask = 0x40;
  TWindowsNameInputs unbound;
  EXPECT_EQ(GetWindowsNameAndEdition(w10, TSystemInfo{}, unbound).Edition, "An unknown product");
  TWindowsNameInputs pe;
  pe.ProductInfoBound = true;
  pe.ProductInfoType = 19;
  pe.IsWinPE = true;
  pe.WinPEVersion = "10.0";
  r = GetWindowsNameAndEdition(w10, TSystemInfo{}, pe);
  EXPECT_EQ(r.Edition, "Embedded");
  EXPECT_EQ(r.Name, "WinPE 10.0");
  EXPECT_EQ(r.OSVersion, TOSVersion::osWin10);
}

TEST(WindowsNaming, ShortenOSName) {
  EXPECT_EQ(ShortenOSName("Windows 10 Professional x64"), "Windows 10 Pro x64");
  EXPECT_EQ(ShortenOSName("Microsoft(R) Windows(TM) Server 2003 standard  Edition Service Pack 2"),
            "Windows Server 2003 Std SP2");
  EXPECT_EQ(ShortenOSName("Windows Seven ENTERPRISE\u00AE"), "Windows 7 Ent");
}

TEST(OSFacts, FixtureRootGivesTheFixturesFacts) {
  platform::ScopedFsRoot root(TRIVOK_SOURCE_DIR "/collectors/tests/fixtures/os-fedora");
  const TOSFacts f = BuildOSFacts();
  EXPECT_EQ(f.OSName, "Fedora Linux 39");
  EXPECT_EQ(f.OSEdition, "Workstation Edition");  // VARIANT
  EXPECT_EQ(f.OSFullName, "Fedora Linux 39 Workstation");
  EXPECT_EQ(f.OSVersion, TOSVersion::osUnknown);
  EXPECT_EQ(f.OSVersionInfo.dwMajorVersion, 6u);
  EXPECT_EQ(f.OSVersionInfo.dwMinorVersion, 5u);
  EXPECT_EQ(f.OSVersionInfo.dwBuildNumber, 6u);
  EXPECT_EQ(f.OSBuildText, "6");
  EXPECT_EQ(f.OSBuildLab, "#1 SMP PREEMPT_DYNAMIC Fri Oct  6 19:57:21 UTC 2023");
  EXPECT_EQ(f.KernelVersion, "6.5");
  EXPECT_FALSE(f.IsVersionEmulated);
  EXPECT_EQ(f.MachineName, "MYHOST");
  EXPECT_EQ(f.MachineId, "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(f.IsOS64bit);
  EXPECT_FALSE(f.IsServerOS);
  EXPECT_EQ(f.SystemInfo.wProcessorArchitecture, 9);
  EXPECT_EQ(f.SystemInfo.dwNumberOfProcessors, 5u);
  EXPECT_EQ(f.TotalPhysicalMemory, 8000000ull * 1024);
  EXPECT_EQ(f.MemoryStatus.ullAvailPhys, 2000000ull * 1024);
  EXPECT_EQ(f.MemoryStatus.ullTotalPageFile, 12000000ull * 1024);
  EXPECT_EQ(f.MemoryStatus.dwMemoryLoad, 75u);
  EXPECT_EQ(f.UserSID, "");
  EXPECT_EQ(f.OSServicePack, "");
}

TEST(OSFacts, EmptyRootLeavesFactsEmpty) {
  platform::ScopedFsRoot root(TRIVOK_SOURCE_DIR "/collectors/tests/fixtures/does-not-exist");
  const TOSFacts f = BuildOSFacts();
  EXPECT_EQ(f.OSName, "");
  EXPECT_EQ(f.MachineName, "");
  EXPECT_EQ(f.MachineId, "");
  EXPECT_EQ(f.TotalPhysicalMemory, 0u);
  EXPECT_EQ(f.OSFullName, "");
}

TEST(OSFacts, LiveMachineAgreesWithPeers) {
  const TOSFacts& f = OSFacts();
  const std::string release = PeerOutput("uname -r");
  platform::KernelInfo k;
  platform::ParseKernelRelease(release, &k);
  EXPECT_EQ(f.OSVersionInfo.dwMajorVersion, k.major);
  EXPECT_EQ(f.OSVersionInfo.dwMinorVersion, k.minor);
  EXPECT_EQ(f.OSBuildLab, PeerOutput("uname -v"));
  EXPECT_EQ(f.IsOS64bit, PeerOutput("uname -m") == "x86_64" || PeerOutput("uname -m") == "aarch64");
  // The shell's reading of os-release and the point-release file, not our parser.
  const std::string os_release = "(. /etc/os-release 2>/dev/null || . /usr/lib/os-release; ";
  const std::string name = PeerOutput(os_release + "echo \"$NAME\")");
  const std::string version = PeerOutput(os_release + "echo \"$VERSION_ID\")");
  const std::string point = PeerOutput("cat /etc/debian_version 2>/dev/null");
  const bool precise = !version.empty() && point.rfind(version + ".", 0) == 0 &&
                       point.find_first_not_of("0123456789.") == std::string::npos;
  EXPECT_EQ(f.OSName, name + " " + (precise ? point : version));
  EXPECT_EQ(f.OSEdition, PeerOutput(os_release + "echo \"${VARIANT:-$VERSION_CODENAME}\")"));
  EXPECT_EQ(f.OSName.find(name), f.OSName.rfind(name));  // named once
  std::string host = PeerOutput("hostname");
  host = host.substr(0, host.find('.')).substr(0, 15);
  for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(f.MachineName, host);
  EXPECT_EQ(f.UserName, PeerOutput("id -un"));
  EXPECT_EQ(f.TotalPhysicalMemory,
            std::stoull(PeerOutput("free -b | awk '/^Mem:/ {print $2}'")));
  EXPECT_FALSE(f.ExeFileName.empty());
  EXPECT_EQ(&f, &OSFacts());  // built once
}

TEST(FormatSettings, FollowTheUsersLocale) {
  const char* saved = std::getenv("LC_ALL");
  const std::string old = saved ? saved : "";
  const TFormatSettings before = FormatSettings();
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  const platform::LocaleFormats de = platform::UserLocaleFormats();
  if (de.decimal_separator == ',') {  // the German locale is installed
    InitFormatSettings();
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(FormatSettings().DateSeparator, '.');
    EXPECT_EQ(FormatSettings().ShortDateFormat, "dd.MM.yyyy");
  }
  setenv("LC_ALL", "C", 1);
  const platform::LocaleFormats c = platform::UserLocaleFormats();
  EXPECT_EQ(c.decimal_separator, '.');
  EXPECT_EQ(c.short_date_format, "MM/dd/yy");
  EXPECT_EQ(c.date_separator, '/');
  saved ? setenv("LC_ALL", old.c_str(), 1) : unsetenv("LC_ALL");
  FormatSettings() = before;
  // The process locale itself is left alone: numbers keep their ".".
  EXPECT_EQ(std::to_string(1.5).substr(0, 3), "1.5");
}

// The cached facts are those of the current root, whichever root asked first.
TEST(OSFacts, CachedFactsFollowTheFileSystemRoot) {
  InitOSFacts();
  const std::string live = BuildOSFacts().OSName;
  {
    platform::ScopedFsRoot root(TRIVOK_SOURCE_DIR "/collectors/tests/fixtures/os-fedora");
    EXPECT_EQ(OSFacts().OSName, "Fedora Linux 39");
  }
  EXPECT_EQ(OSFacts().OSName, live);
  FinalizeOSFacts();
}

TEST(OSFacts, StartUpNestsAndAddsTheHardwareProviders) {
  InitOSFacts();
  InitOSFacts();
  const TOSFacts* first = &OSFacts();
  FinalizeOSFacts();
  EXPECT_EQ(&OSFacts(), first);  // one shut-down step left
  {
    platform::ScopedFsRoot root(TRIVOK_SOURCE_DIR "/collectors/tests/fixtures/vm-vbox");
    EXPECT_EQ(ReadRegValueAsStr(platform::HKEY_LOCAL_MACHINE,
                                "HARDWARE\\DESCRIPTION\\System\\BIOS", "BIOSVendor", false),
              "innotek GmbH");
  }
  FinalizeOSFacts();
}

}  // namespace
}  // namespace sorvik
