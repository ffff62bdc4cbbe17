// Operating-system facts: the Windows naming table, the facts set once at start-up.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_StrUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/accounts.h"
#include "platform/fsroot.h"
#include "platform/hwregistry.h"
#include "platform/localeinfo.h"
#include "platform/machine.h"
#include "platform/memstatus.h"
#include "platform/osinfo.h"
#include "platform/osregistry.h"

namespace sorvik {
namespace {

struct EditionEntry {
  uint32_t type;
  const char* text;
};

constexpr EditionEntry kEditions[] = {
    {0, "An unknown product"}, {1, "Ultimate"}, {2, "Home Basic"}, {3, "Home Premium"},
    {4, "Enterprise"}, {5, "Home Basic N"}, {6, "Business"}, {7, "Standard Full"},
    {8, "Datacenter Full"}, {9, "Small Business"}, {10, "Enterprise Full"}, {11, "Starter"},
    {12, "Datacenter Core"}, {13, "Standard Core"}, {14, "Enterprise Core"},
    {15, "Enterprise for Itanium-based Systems"}, {16, "Business N"}, {17, "Web Server Full"},
    {18, "HPC Edition"}, {20, "Storage Server Express"}, {21, "Storage Server Standard"},
    {22, "Storage Server Workgroup"}, {23, "Storage Server Enterprise"},
    {24, "Essential Solutions"}, {25, "Small Business Server Premium"}, {26, "Home Premium N"},
    {27, "Enterprise N"}, {28, "Ultimate N"}, {29, "Web Server Core"},
    {30, "Windows Essential Business Server Management Server"},
    {31, "Windows Essential Business Server Security Server"},
    {32, "Windows Essential Business Server Messaging Server"}, {33, "Foundation"},
    {35, "without Hyper-V for Windows Essential Server Solutions"},
    {36, "Standard without Hyper-V Full"}, {37, "Datacenter without Hyper-V Full"},
    {38, "Enterprise without Hyper-V Full"}, {39, "Datacenter without Hyper-V Core"},
    {40, "Standard without Hyper-V Core"}, {41, "Enterprise without Hyper-V Core"},
    {42, "Microsoft Hyper-V Server"}, {47, "Starter N"}, {48, "Professional"},
    {49, "Professional N"}, {50, "Small Business Essentials"}, {51, "SB Solutions"},
    {52, "Solutions Premium"}, {53, "Solutions Premium (core installation)"},
    {54, "SB Solutions EM"}, {55, "SB Solutions EM"}, {56, "MultiPoint"},
    {59, "Essential Solution Management"}, {60, "Essential Solution Additional"},
    {61, "Essential Solution Management SVC"}, {62, "Essential Solution Additional SVC"},
    {63, "Small Business Server Premium (core installation)"}, {66, "Starter E"},
    {67, "Home Basic E"}, {68, "Home Premium E"}, {69, "Professional E"}, {70, "Enterprise E"},
    {71, "Ultimate E"}, {79, "Standard (evaluation installation)"}, {98, "Home N"},
    {99, "Home China"}, {100, "Home Single Language"}, {101, "Home"},
    {103, "Professional with Media Center"}, {104, "Mobile"}, {121, "Education"},
    {122, "Education N"}, {133, "Mobile Enterprise"},
};
static_assert(std::size(kEditions) == 72);

constexpr double kUnixEpochDate = 25569.0;  // 1970-01-01 as a date-time

// The version record of the program: there are no version resources, so the build's own
// version stands in ("5.5.0" gives 5.5.0.0).
TVersionInfo ProgramVersionInfo(const std::string& file) {
  TVersionInfo v;
  v.FileName = file;
  uint32_t* parts[] = {&v.Major, &v.Minor, &v.Release, &v.Build};
  const std::string text = TRIVOK_VERSION_TEXT;
  size_t pos = 0;
  for (uint32_t* p : parts) {
    if (pos > text.size()) break;
    const size_t dot = text.find('.', pos);
    *p = static_cast<uint32_t>(std::strtoul(text.substr(pos, dot - pos).c_str(), nullptr, 10));
    pos = dot == std::string::npos ? text.size() + 1 : dot + 1;
  }
  v.ProductMajor = v.Major, v.ProductMinor = v.Minor, v.ProductRelease = v.Release;
  v.ProductBuild = v.Build;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", v.Major, v.Minor, v.Release, v.Build);
  v.FileVersion = v.FileVersionText = buf;
  std::snprintf(buf, sizeof(buf), "%u.%u.%u", v.Major, v.Minor, v.Release);
  v.ProductVersion = v.ProductVersionText = buf;
  v.ProductName = "Trivok";
  return v;
}

std::string Format2(const char* fmt, uint32_t a, uint32_t b) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), fmt, a, b);
  return buf;
}

}  // namespace

std::string EditionText(uint32_t ProductType) {
  for (const EditionEntry& e : kEditions)
    if (e.type == ProductType) return e.text;
  return "";
}

TWindowsNameResult GetWindowsNameAndEdition(const TOSVersionInfoEx& V, const TSystemInfo& S,
                                            const TWindowsNameInputs& In) {
  TWindowsNameResult r;
  if (In.HasInstallDate) r.OSInstallDate = kUnixEpochDate + In.InstallDate / 86400.0;

  const uint32_t product = In.ProductInfoBound ? In.ProductInfoType : 0;
  const uint16_t suite = V.wSuiteMask;
  std::string edition = EditionText(product);
  if (edition.empty()) {
    if (suite & 0x40) edition = "Embedded";
    else if (suite & 0x2) edition = "Enterprise";
  }

  const bool workstation = V.wProductType == 1;
  const uint16_t arch = S.wProcessorArchitecture;
  const uint32_t major = V.dwMajorVersion, minor = V.dwMinorVersion, build = V.dwBuildNumber;
  std::string name;
  TOSVersion gen = TOSVersion::osUnknown;
  auto pick = [&](const char* ws, TOSVersion wg, const char* srv, TOSVersion sg) {
    name = workstation ? ws : srv;
    gen = workstation ? wg : sg;
  };
  if (major == 10 || major == 6) {
    if (major == 10) {
      if (workstation && build <= 20000) {
        name = "Windows 10", gen = TOSVersion::osWin10;
      } else if (workstation) {
        name = "Windows 11", gen = TOSVersion::osWin11;
      } else if (build < 17663) {
        name = "Windows Server 2016", gen = TOSVersion::os2K16;
      } else {
        name = "Windows Server 2019", gen = TOSVersion::os2K19;
      }
    } else if (minor == 0) {
      const bool vista = workstation || product == 6 || product == 16;
      name = vista ? "Windows Vista" : "Windows Server 2008";
      gen = vista ? TOSVersion::osVista : TOSVersion::os2K8;
    } else if (minor == 1) {
      pick("Windows 7", TOSVersion::osSeven, "Windows Server 2008 R2", TOSVersion::os2K8R2);
    } else if (minor == 2) {
      pick("Windows 8", TOSVersion::osWin8, "Windows Server 2012", TOSVersion::os2K12);
    } else if (minor == 3) {
      pick("Windows 8.1", TOSVersion::osBlue, "Windows Server 2012 R2", TOSVersion::os2K12R2);
    }
    if (arch == PROCESSOR_ARCHITECTURE_AMD64) {
      edition = edition.empty() ? "x64" : edition + " x64";
      r.IsOS64bit = true;
    }
  } else if (major == 5) {
    edition.clear();
    if (minor == 2) {
      gen = TOSVersion::os2K3;
      if (workstation && arch == PROCESSOR_ARCHITECTURE_AMD64) {
        name = "Windows XP";
        edition = "Professional x64";
        r.IsOS64bit = true;
        gen = TOSVersion::osXP;
      } else if (In.ServerR2) {
        name = "Windows Server 2003 R2";
      } else if (suite & 0x2000) {
        name = "Windows Storage Server 2003";
      } else if (suite & 0x8000) {
        name = "Windows Home Server";
      } else {
        name = "Windows Server 2003";
      }
      if (!workstation) {
        if (arch == PROCESSOR_ARCHITECTURE_IA64) {
          if (suite & 0x80) edition = "Datacenter for Itanium-based Systems";
          else if (suite & 0x2) edition = "Enterprise for Itanium-based Systems";
        } else if (arch == PROCESSOR_ARCHITECTURE_AMD64) {
          r.IsOS64bit = true;
          edition = (suite & 0x80) ? "Datacenter x64" : (suite & 0x2) ? "Enterprise x64" : "Standard x64";
        } else {
          edition = (suite & 0x4000) ? "Compute Cluster"
                    : (suite & 0x80) ? "Datacenter"
                    : (suite & 0x2)  ? "Enterprise"
                    : (suite & 0x400) ? "Web"
                                      : "Standard";
        }
      }
    } else if (minor == 1) {
      name = "Windows XP";
      gen = TOSVersion::osXP;
      edition = (suite & 0x200) ? "Home" : "Professional";
      if (In.Starter) edition += " Starter";
      else if (In.TabletPC) edition += " Tablet PC";
      else if (In.MediaCenter) edition += " Media Center";
    } else if (minor == 0) {
      name = "Windows 2000";
      gen = TOSVersion::os2K;
      edition = workstation ? "Professional"
                : (suite & 0x80) ? "Datacenter Server"
                : (suite & 0x2)  ? "Advanced Server"
                                 : "Server";
    }
  }

  switch (V.wProductType) {
    case 1: r.OSProductType = TNtProductType::ptWorkStation; break;
    case 2: r.OSProductType = TNtProductType::ptAdvancedServer; break;
    case 3: r.OSProductType = TNtProductType::ptServer; break;
    default: break;
  }
  if (major >= 5 && V.wProductType == 2) r.OSProductType = TNtProductType::ptServer;
  if (suite & 0x2) r.OSProductType = TNtProductType::ptAdvancedServer;
  if (suite & 0x80) r.OSProductType = TNtProductType::ptDataCenter;
  if (suite & 0x400) r.OSProductType = TNtProductType::ptWeb;

  r.OSSuites.Bits = suite & 0x0FFF;
  r.Edition = Trim(edition);
  r.OSVersion = gen;
  r.Name = In.IsWinPE ? "WinPE " + In.WinPEVersion : name;
  r.FullText = Trim(r.Name + " " + r.Edition);
  return r;
}

std::string ShortenOSName(const std::string& Name) {
  static const std::pair<const char*, const char*> kSteps[] = {
      {"Service Pack ", "SP"}, {"Standard", "Std"}, {"Professional", "Pro"},
      {"Enterprise", "Ent"},   {"Edition", ""},     {"(R)", ""},
      {"NULL", ""},            {"\u00AE", ""},      {"(TM)", " "},
      {"Microsoft", ""},       {"Seven", "7"},
  };
  std::string s = Name;
  for (const auto& [from, to] : kSteps) s = ReplaceAllIgnoreCase(s, from, to);
  return Trim(CollapseSpaces(s));
}

void InitFormatSettings() {
  const platform::LocaleFormats f = platform::UserLocaleFormats();
  TFormatSettings& fs = FormatSettings();
  fs.DecimalSeparator = f.decimal_separator;
  fs.ThousandSeparator = f.thousand_separator;
  fs.DateSeparator = f.date_separator;
  if (!f.short_date_format.empty()) fs.ShortDateFormat = f.short_date_format;
  if (fs.ShortDateFormat.find('.') != std::string::npos) fs.DateSeparator = '.';
}

TOSFacts BuildOSFacts() {
  // One check period for the whole set (fsroot.h): the facts ask many values of the same
  // keys, and each would read their files again.
  platform::ScopedCheckPeriods once;
  TOSFacts f;

  platform::KernelInfo kernel;
  const bool have_kernel = platform::ReadKernelInfo(&kernel).ok();
  f.SystemInfo.wProcessorArchitecture = platform::ArchitectureCode(kernel.machine);
  f.SystemInfo.dwPageSize = platform::PageSize();
  f.SystemInfo.dwAllocationGranularity = f.SystemInfo.dwPageSize;
  f.SystemInfo.dwNumberOfProcessors = platform::OnlineProcessorCount();
  for (uint32_t i = 0; i < f.SystemInfo.dwNumberOfProcessors && i < 64; ++i)
    f.SystemInfo.dwActiveProcessorMask |= uint64_t{1} << i;

  // The kernel's release numbers; no Windows platform id, product type or service pack.
  if (have_kernel) {
    f.OSVersionInfo.dwMajorVersion = kernel.major;
    f.OSVersionInfo.dwMinorVersion = kernel.minor;
    f.OSVersionInfo.dwBuildNumber = kernel.patch;
  }
  f.CurrentSessionTypes = GetSessionType();
  f.IsServerOS = f.OSVersionInfo.wProductType > 1;
  f.MachineName = GetMachineName();

  if (f.OSVersionInfo.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    const TWindowsNameResult n = GetWindowsNameAndEdition(f.OSVersionInfo, f.SystemInfo, {});
    f.OSName = n.Name;
    f.OSEdition = n.Edition;
    f.OSVersion = n.OSVersion;
    f.OSProductType = n.OSProductType;
    f.OSSuites = n.OSSuites;
    f.OSInstallDate = n.OSInstallDate;
  } else {
    // A system outside the NT line names itself.
    platform::OsProductNames n;
    if (platform::ReadOsProductNames(&n).ok()) {
      f.OSName = Trim(n.name);
      f.OSEdition = Trim(n.edition);
    }
  }
  f.IsOS64bit = platform::Is64BitMachine(kernel.machine);
  const TOSVersion g = f.OSVersion;
  f.Is2K = g == TOSVersion::os2K;
  f.IsXP = g == TOSVersion::osXP;
  f.Is2K3 = g == TOSVersion::os2K3;
  f.IsVista = g == TOSVersion::osVista;
  f.IsSeven = g == TOSVersion::osSeven;
  f.IsWin8 = g == TOSVersion::osWin8;
  f.Is2K12 = g == TOSVersion::os2K12;
  f.IsBlue = g == TOSVersion::osBlue;
  f.IsWin10 = g == TOSVersion::osWin10;

  std::string home;
  if (!platform::CurrentUser(&f.UserName, &home).ok()) f.UserName.clear();
  f.UserProfilePath = GetUserProfilePath("");  // accounts have no SID: UserSID stays empty
  // Windows keeps these in CurrentVersion; without it the kernel's build text stands in.
  f.OSBuildLab = GetOSBuildLab();
  if (f.OSBuildLab.empty()) f.OSBuildLab = kernel.version;
  f.OSBuildText = GetOSBuildText(f.OSVersionInfo.dwBuildNumber);
  GetInstallationTypeAndProduct(f.OSInstallationType, f.OSProductName);
  f.UserMSAccount = GetLiveAccountName();
  f.DeviceClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class";

  platform::MemoryStatus mem;
  if (platform::ReadMemoryStatus(&mem).ok()) {
    f.MemoryStatus.dwMemoryLoad = mem.memory_load;
    f.MemoryStatus.ullTotalPhys = mem.total_phys;
    f.MemoryStatus.ullAvailPhys = mem.avail_phys;
    f.MemoryStatus.ullTotalPageFile = mem.total_page_file;
    f.MemoryStatus.ullAvailPageFile = mem.avail_page_file;
    f.TotalPhysicalMemory = mem.total_phys;
  }
  f.ExeFileName = platform::ExecutablePath();
  f.ExeVersionInfo = ProgramVersionInfo(f.ExeFileName);
  BuildVolumeTable(f.VolumeTable);

  if (f.OSVersionInfo.wServicePackMajor > 0)
    f.OSServicePack =
        Format2("%u.%u", f.OSVersionInfo.wServicePackMajor, f.OSVersionInfo.wServicePackMinor);
  // A caption that already holds the name stands for both.
  const std::string full = f.OSEdition.find(f.OSName) != std::string::npos && !f.OSName.empty()
                               ? f.OSEdition
                               : f.OSName + " " + f.OSEdition;
  f.OSFullName = ShortenOSName(full);
  if (!f.OSServicePack.empty()) f.OSFullName += " SP " + f.OSServicePack;

  f.KernelVersion = GetKernelVersion();
  f.TrueOSName = GetTrueWindowsName();
  f.UserLanguageID = GetUserLanguageID();
  f.IsVersionEmulated =
      !SameText(f.KernelVersion, Format2("%u.%u", f.OSVersionInfo.dwMajorVersion,
                                         f.OSVersionInfo.dwMinorVersion));
  std::string id;
  if (platform::ReadMachineId(&id).ok()) f.MachineId = id;
  return f;
}

namespace {

constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A string value of CurrentVersion; empty when missing or of another type.
std::string CurrentVersionString(const char* name) {
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (!reg->OpenKeyReadOnly(kCurrentVersionKey)) return "";
  try {
    return reg->ReadString(name);
  } catch (const platform::ERegistryException&) {
    return "";
  }
}

}  // namespace

std::string GetOSBuildText(uint32_t BuildNumber) {
  std::string text = std::to_string(BuildNumber);
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (reg->OpenKeyReadOnly(kCurrentVersionKey) &&
      reg->GetDataType("UBR") == platform::TRegDataType::rdInteger)
    text += "." + std::to_string(static_cast<uint32_t>(reg->ReadInteger("UBR")));
  return text;
}

std::string GetOSBuildLab() {
  const std::string ex = CurrentVersionString("BuildLabEx");
  return ex.empty() ? CurrentVersionString("BuildLab") : ex;
}

void GetInstallationTypeAndProduct(std::string& InstallationType, std::string& ProductName) {
  InstallationType = CurrentVersionString("InstallationType");
  ProductName = CurrentVersionString("ProductName");
}

bool IsWinPE() {
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  return reg->OpenKeyReadOnly(std::string(kCurrentVersionKey) + "\\WinPE") &&
         reg->ValueExists("Version");
}

std::string GetWinPEVersion() {
  return ReadRegValueAsStr(platform::HKEY_LOCAL_MACHINE,
                           std::string(kCurrentVersionKey) + "\\WinPE", "Version", false);
}

std::string GetLiveAccountName() {
  auto reg = CreateRegReader(platform::HKEY_CURRENT_USER);
  if (!reg->OpenKeyReadOnly("SOFTWARE\\Microsoft\\IdentityCRL\\UserExtendedProperties")) return "";
  const std::vector<std::string> names = reg->GetKeyNames();
  return names.empty() ? "" : names.front();
}

std::string GetUserProfilePath(const std::string& User) {
  std::string home, name;
  if (User.empty()) {
    if (platform::CurrentUser(&name, &home).ok()) return home;
    return "";
  }
  // The account database names every user's profile folder.
  if (platform::HomeOfUserName(User, &home).ok()) return home;
  return "";
}

void GetRealOSVersion(TOSVersionInfoEx&) {
  // Neither RtlGetVersion nor NetServerGetInfo is offered here: the numbers stay as read.
}

std::string GetMachineName() {
  std::string name;
  return platform::MachineName(&name).ok() ? name : "";
}

std::string GetCurrentUserName() {
  std::string name, home;
  return platform::CurrentUser(&name, &home).ok() ? name : "";
}

std::string GetKernelVersion() {
  platform::KernelInfo k;
  if (!platform::ReadKernelInfo(&k).ok()) return "";
  return Format2("%u.%u", k.major, k.minor);
}

std::string GetTrueWindowsName() {
  if (IsWinPE()) return "WinPE " + GetWinPEVersion();
  return "";
}

int GetUserLanguageID() {
  const std::string t = platform::GetLocaleInfo(platform::LOCALE_USER_DEFAULT, platform::LOCALE_ILANGUAGE);
  int v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v, 16);
  return v;
}

std::string GetLocaleText(uint32_t LCID, uint32_t LCType) {
  return platform::GetLocaleInfo(LCID == 0 ? platform::LOCALE_USER_DEFAULT : LCID, LCType);
}

void FillLocaleList(std::vector<std::string>& List) { List.clear(); }

void FillCodePageList(std::vector<std::string>& List) { List.clear(); }

namespace {

struct FactsState {
  int nesting = 0;
  std::unique_ptr<TOSFacts> facts;
  std::string root;                               // the file-system root they were built under
  std::vector<std::unique_ptr<TOSFacts>> retired;  // built under an earlier root, still referenced
  std::vector<std::shared_ptr<platform::RegistryProvider>> providers;
};

FactsState& State() {
  static FactsState state;
  return state;
}

}  // namespace

void InitOSFacts() {
  FactsState& s = State();
  if (s.nesting++ > 0) return;
  InitFormatSettings();
  // Hardware facts of sysfs appear as the registry keys the session tests read.
  s.providers = {platform::MakeStorageEnumProvider(), platform::MakeBiosDescriptionProvider(),
                 platform::MakeCentralProcessorProvider(), platform::MakeMachineGuidProvider(),
                 platform::MakeInternetSettingsProvider()};
  for (const auto& p : s.providers) platform::AddRegistryProvider(p);
  s.facts = std::make_unique<TOSFacts>(BuildOSFacts());
  s.root = platform::FsRoot();
}

const TOSFacts& OSFacts() {
  FactsState& s = State();
  if (!s.facts) {
    InitOSFacts();
  } else if (s.root != platform::FsRoot()) {
    // Only tests change the root: the facts follow it, and the earlier ones stay valid.
    s.retired.push_back(std::move(s.facts));
    s.facts = std::make_unique<TOSFacts>(BuildOSFacts());
    s.root = platform::FsRoot();
  }
  return *s.facts;
}

void FinalizeOSFacts() {
  FactsState& s = State();
  if (s.nesting == 0 || --s.nesting > 0) return;
  s.facts.reset();
  s.retired.clear();
  for (const auto& p : s.providers) platform::RemoveRegistryProvider(p);
  s.providers.clear();
}

}  // namespace sorvik
