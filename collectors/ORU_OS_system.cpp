// The operating-system collector.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "collectors/ORU_OS.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_StrUtils.h"
#include "platform/localeinfo.h"

namespace sorvik {

using platform::HKEY_LOCAL_MACHINE;
using platform::HKEY_USERS;
using platform::TRegDataType;
using platform::TRegistry;
using platform::BYTE;
using platform::WORD;

namespace {

constexpr const char* kCurrentVersion = "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A decimal number, def when the text is none.
int64_t IntDef(const std::string& text, int64_t def) {
  int64_t v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e && b != e ? v : def;
}

bool HasType(TRegistry& r, const std::string& name, TRegDataType t) {
  return r.ValueExists(name) && r.GetDataType(name) == t;
}

bool ReadText(TRegistry& r, const std::string& name, std::string& out) {
  if (!HasType(r, name, TRegDataType::rdString) && !HasType(r, name, TRegDataType::rdExpandString))
    return false;
  out = r.ReadString(name);
  return true;
}

bool ReadDword(TRegistry& r, const std::string& name, uint32_t& out) {
  if (!HasType(r, name, TRegDataType::rdInteger) || r.GetDataSize(name) > 4) return false;
  out = static_cast<uint32_t>(r.ReadInteger(name));
  return true;
}

std::string TextOr(TRegistry& r, const std::string& name) {
  std::string v;
  ReadText(r, name, v);
  return v;
}

// An MS-DOS date (high word) and time (low word) as a date-time; 0 when it is no date.
TDateTime DosDateTime(uint32_t v, bool ToLocal) {
  SYSTEMTIME st;
  const uint16_t date = static_cast<uint16_t>(v >> 16), time = static_cast<uint16_t>(v);
  st.wYear = static_cast<WORD>(1980 + (date >> 9));
  st.wMonth = static_cast<WORD>((date >> 5) & 15);
  st.wDay = static_cast<WORD>(date & 31);
  st.wHour = static_cast<WORD>(time >> 11);
  st.wMinute = static_cast<WORD>((time >> 5) & 63);
  st.wSecond = static_cast<WORD>((time & 31) * 2);
  FILETIME ft;
  if (!SystemTimeToFileTime(st, ft)) return 0;
  return FileTimeToDateTime(ft, ToLocal);
}

struct FolderEntry {
  const char* name;
  int csidl;
};
constexpr FolderEntry kShellFolders[] = {
    {"AdminTools", 48}, {"AltStartup", 29}, {"AppData", 26}, {"CDBurnArea", 59},
    {"CommonAdminTools", 47}, {"CommonDesktopDir", 25}, {"CommonAltStartUp", 30},
    {"CommonAppData", 35}, {"CommonDocuments", 46}, {"CommonFavorites", 31},
    {"CommonMusic", 53}, {"CommonPictures", 54}, {"CommonStartMenu", 22}, {"CommonStartup", 24},
    {"CommonTemplates", 45}, {"CommonVideo", 55}, {"Cookies", 33}, {"Controls", 3},
    {"Desktop", 0}, {"DesktopDir", 16}, {"Favorites", 6}, {"Drives", 17}, {"Fonts", 20},
    {"History", 34}, {"Internet", 1}, {"InternetCache", 32}, {"LocalAppData", 28},
    {"NetWork", 18}, {"NetHood", 19}, {"MyDocuments", 5}, {"MyMusic", 13}, {"MyPictures", 39},
    {"MyVideo", 14}, {"Personal", 5}, {"PrintHood", 27}, {"Printers", 4}, {"Programs", 2},
    {"Profile", 40}, {"Profiles", 62}, {"ProgramFiles", 38}, {"ProgramFilesCommon", 43},
    {"RecycleBin", 10}, {"Recent", 8}, {"SendTo", 9}, {"StartMenu", 11}, {"StartUp", 7},
    {"System", 37}, {"Windows", 36}, {"Templates", 21}};
static_assert(std::size(kShellFolders) == 49);

struct HiveFolder {
  const char* name;
  const char* value;
};
constexpr HiveFolder kHiveFolders[] = {
    {"AppData", "APPDATA"}, {"CommonDesktopDir", "COMMON DESKTOP DIRECTORY"},
    {"CommonAltStartUp", "COMMON ALTSTARTUP"}, {"RecycleBin", "BITBUCKET"},
    {"CDBurnArea", "CD BURNING"}, {"CommonAppData", "COMMON APPDATA"},
    {"CommonPrograms", "COMMON PROGRAMS"}, {"CommonStartMenu", "COMMON START MENU"},
    {"CommonStartup", "COMMON STARTUP"}, {"CommonFavorites", "COMMON FAVORITES"},
    {"CommonMusic", "COMMONMUSIC"}, {"CommonPictures", "COMMONPICTURES"},
    {"CommonVideo", "COMMONVIDEO"}, {"CommonDocuments", "COMMON DOCUMENTS"},
    {"CommonDesktop", "COMMON DESKTOP"}, {"Cookies", "COOKIES"}, {"Controls", "CONTROLS"},
    {"Desktop", "DESKTOP"}, {"DesktopDir", "DESKTOP DIRECTORY"}, {"Favorites", "FAVORITES"},
    {"Drives", "DRIVES"}, {"Fonts", "FONTS"}, {"History", "HISTORY"}, {"Internet", "INTERNET"},
    {"InternetCache", "CACHE"}, {"LocalAppData", "LOCAL APPDATA"}, {"MyMusic", "MY MUSIC"},
    {"MyPictures", "MY PICTURES"}, {"MyVideo", "MY VIDEO"}, {"NetWork", "NETWORK"},
    {"NetHood", "NETHOOD"}, {"MyDocuments", "PERSONAL"}, {"Personal", "PERSONAL"},
    {"PrintHood", "PRINTHOOD"}, {"Printers", "PRINTERS"}, {"Programs", "PROGRAMS"},
    {"Recent", "RECENT"}, {"SendTo", "SENDTO"}, {"StartMenu", "START MENU"},
    {"StartUp", "STARTUP"}, {"Templates", "TEMPLATES"}};

constexpr const char* kShellFoldersKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A folder of the session user's Shell Folders, else of the machine's.
std::string GetSessionShellFolder(const std::string& Name, uint32_t Session) {
  const std::string user = GetLoggedUser(Session);
  const std::string sid = user.empty() ? "" : GetAccountSIDText("", user);
  std::string path;
  if (!sid.empty()) {
    auto r = CreateRegReader(HKEY_USERS);
    if (r->OpenKeyReadOnly(sid + kShellFoldersKey)) path = TextOr(*r, Name);
  }
  if (path.empty()) {
    auto r = CreateRegReader(HKEY_LOCAL_MACHINE);
    if (r->OpenKeyReadOnly(kShellFoldersKey)) path = TextOr(*r, Name);
  }
  return path;
}

// "SID=name" lines of the local accounts. The account enumeration of the network API is not
// offered here: the list stays empty and the names come from the SID lookups alone.
void GetAccountSIDList(TStrings& List) { List.clear(); }

struct SuiteLine {
  const char* format;
  TNTSuite suite;
};
constexpr SuiteLine kSuiteLines[] = {
    {"Microsoft Small Business Server=%d", TNTSuite::suSmallBusiness},
    {"Enterprise Edition/Advanced Server=%d", TNTSuite::suEnterprise},
    {"Microsoft BackOffice Components=%d", TNTSuite::suBackOffice},
    {"Communications=%d", TNTSuite::suCommunications},
    {"Microsoft Small Business Server with the restrictive client license in force=%d",
     TNTSuite::suSmallBusinessRestricted},
    {"Terminal Services=%d", TNTSuite::suTerminal},
    {"Embedded NT=%d", TNTSuite::suEmbeddedNT},
    {"Datacenter Edition/Datacenter Server=%d", TNTSuite::suDataCenter},
    {"Web Edition=%d", TNTSuite::suBlade},
    {"Storage Server=%d", TNTSuite::suStorageServer},
    {"Compute Cluster Edition=%d", TNTSuite::suComputeCluster},
    {"Home Server=%d", TNTSuite::suHomeServer}};

std::string FormatLine(const char* fmt, int value) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

}  // namespace

std::string FormatLanguageID(uint16_t LangID) {
  if (LangID == 0) return "";
  char buf[8];
  std::snprintf(buf, sizeof buf, "$%.4x", LangID);
  return buf;
}

void AddQuickFixUpdates(const TInstances& Instances, bool ConvertTimeToLocal, TUpdates& Updates) {
  for (const TInstanceProperties& inst : Instances) {
    TUpdateRecord u;
    for (const TInstanceProperty& p : inst) {
      if (SameText(p.Name, "HotFixID")) {
        u.ID = p.Value;
        continue;
      }
      if (SameText(p.Value, "null")) continue;
      if (SameText(p.Name, "InstalledOn")) {
        if (p.Value.find('/') != std::string::npos) {
          u.InstallDate = p.Value;
        } else {
          const std::string hex = p.Value.size() >= 16 ? p.Value.substr(0, 16) : p.Value;
          uint32_t hi = static_cast<uint32_t>(HexToIntDef(hex.substr(0, std::min<size_t>(8, hex.size())), 0));
          uint32_t lo = hex.size() > 8 ? static_cast<uint32_t>(HexToIntDef(hex.substr(8), 0)) : 0;
          FILETIME ft{lo, hi};
          TDateTime d = FileTimeToDateTime(ft, false);
          if (ConvertTimeToLocal) d = UTCToLocalTime(d);
          SYSTEMTIME st;
          if (DateTimeToSystemTime(d, st)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", st.wMonth, st.wDay, st.wYear);
            u.InstallDate = buf;
          }
        }
      } else if (SameText(p.Name, "InstallDate")) {
        u.InstallDate = p.Value;
      } else if (SameText(p.Name, "InstalledBy")) {
        u.InstalledBy = p.Value;
      } else if (SameText(p.Name, "Description")) {
        u.Description = p.Value;
      } else if (SameText(p.Name, "ServicePackInEffect")) {
        u.SPInEffect = p.Value;
      } else if (SameText(p.Name, "FixComments")) {
        u.Comment = p.Value;
      }
    }
    if (u.ID.find("File") == std::string::npos) Updates.push_back(u);
  }
}

TSorvik_OperatingSystem::TSorvik_OperatingSystem(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)),
      FTZ(std::make_unique<TSorvik_TimeZone>(this, "TimeZone")),
      FInternet(std::make_unique<TSorvik_Internet>(this, "Internet")),
      FLocale(std::make_unique<TSorvik_LocaleInfo>(this, "LocaleInfo")),
      FWEI(std::make_unique<TSorvik_WEI>(this, "WindowsExperienceIndex")) {}

void TSorvik_OperatingSystem::SetOnReadHeader(THeaderReader Value) {
  TSorvik_Component::SetOnReadHeader(Value);
  FTZ->SetOnReadHeader(Value);
  FInternet->SetOnReadHeader(Value);
  FLocale->SetOnReadHeader(Value);
}

void TSorvik_OperatingSystem::SetOnWriteHeader(THeaderWriter Value) {
  TSorvik_Component::SetOnWriteHeader(Value);
  FTZ->SetOnWriteHeader(Value);
  FInternet->SetOnWriteHeader(Value);
  FLocale->SetOnWriteHeader(Value);
}

void TSorvik_OperatingSystem::Clear() {
  FDirs.clear();
  FPC.clear();
  FTZ->Clear();
  FInternet->Clear();
  FLocale->Clear();
  FWEI->Clear();
  FUR.clear();
  FDisplayVersion.clear();
}

void TSorvik_OperatingSystem::GetInstalledSuitesStr(TStrings& AList) const {
  AppendInstalledSuites(FSuites, AList);
}

void AppendInstalledSuites(TNTSuites Suites, TStrings& AList) {
  for (const SuiteLine& line : kSuiteLines)
    AList.push_back(FormatLine(line.format, Suites.Has(line.suite) ? 1 : 0));
}

void ApplySuiteMask(uint16_t Mask, TNTSuites& Suites, TNtProductType& Product) {
  Suites = TNTSuites{};
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (bit == 12 || !(Mask & (1u << bit))) continue;
    // Bits 0..11 are members 0..11; 0x2000, 0x4000, 0x8000 are members 12..14.
    const unsigned member = bit < 12 ? bit : bit - 1;
    Suites.Bits = static_cast<uint16_t>(Suites.Bits | (1u << member));
  }
  if (Mask & 0x0002) Product = TNtProductType::ptAdvancedServer;
  if (Mask & 0x0080) Product = TNtProductType::ptDataCenter;
  if (Mask & 0x0400) Product = TNtProductType::ptWeb;
}

void TSorvik_OperatingSystem::SetFolder(const std::string& Name, const std::string& Path) {
  for (auto it = FDirs.begin(); it != FDirs.end(); ++it) {
    if (!SameText(GetNamePart(*it, "="), Name)) continue;
    if (Path.empty())
      FDirs.erase(it);
    else
      *it = Name + "=" + Path;
    return;
  }
  if (!Path.empty()) FDirs.push_back(Name + "=" + Path);
}

void TSorvik_OperatingSystem::ComputeCompatibilityMode() {
  char v[32];
  std::snprintf(v, sizeof v, "%d.%d", FMajorVersion, FMinorVersion);
  FCM = !SameText(FTV, v);
}

void TSorvik_OperatingSystem::ReadCurrentVersion() {
  auto reg = CreateRegReader(HKEY_LOCAL_MACHINE);
  if (!reg->OpenKeyReadOnly(kCurrentVersion)) return;
  TRegistry& r = *reg;
  ReadText(r, "RegisteredOrganization", FRegOrg);
  ReadText(r, "RegisteredOwner", FRegUser);
  ReadText(r, "CurrentType", FVersion);
  ReadText(r, "ProductID", FProductID);
  ReadText(r, "ProductKey", FProductKey);
  ReadText(r, "BuildLab", FBuildLab);
  ReadText(r, "BuildLabEx", FBuildLab);
  uint32_t ubr = 0;
  if (ReadDword(r, "UBR", ubr)) FOSBuild += "." + std::to_string(ubr);
  ReadText(r, "ProductName", FPN);
  ReadText(r, "InstallationType", FIT);
  ReadText(r, "DisplayVersion", FDisplayVersion);
  if (r.ValueExists("FirstInstallDateTime")) {
    uint32_t v = 0;
    if (!ReadDword(r, "FirstInstallDateTime", v)) {
      std::vector<BYTE> d = r.GetDataType("FirstInstallDateTime") == TRegDataType::rdString
                                ? std::vector<BYTE>{}
                                : r.ReadBinaryData("FirstInstallDateTime");
      for (size_t i = 0; i < 4 && i < d.size(); ++i) v |= static_cast<uint32_t>(d[i]) << (8 * i);
    }
    FInstallDate = DosDateTime(v, ConvertTimeToLocal());
  }
  if (r.ValueExists("DVD_Region"))
    FDVD = ReadRegValueAsStr(HKEY_LOCAL_MACHINE, kCurrentVersion, "DVD_Region", true);
  FTV = GetKernelVersion();
  ComputeCompatibilityMode();
  const char* folders[][2] = {{"CommonFiles", "CommonFilesDir"}, {"ProgramFiles", "ProgramFilesDir"},
                              {"Device", "DevicePath"},          {"OtherDevice", "OtherDevicePath"},
                              {"Media", "MediaPath"},            {"Config", "ConfigPath"},
                              {"Wallpaper", "WallPaperDir"}};
  for (const auto& f : folders) SetFolder(f[0], TextOr(r, f[1]));
  r.CloseKey();
  if (!r.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")) return;
  uint32_t secs = 0;
  if (ReadDword(r, "InstallDate", secs)) FInstallDate = UnixToDateTime(secs);
  FRelID = TextOr(r, "ReleaseId");
  if (r.ValueExists("InstallTime") && r.GetDataType("InstallTime") != TRegDataType::rdString &&
      r.GetDataType("InstallTime") != TRegDataType::rdExpandString) {
    std::vector<BYTE> d = r.ReadBinaryData("InstallTime");
    if (d.size() >= 8) {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(d[i]) << (8 * i);
      FInstallDate = FileTimeToDateTime(platform::U64ToFileTime(v), false);
    }
  }
}

void TSorvik_OperatingSystem::ReadUpdatesFromRegistry() {
  auto reg = CreateRegReader(HKEY_LOCAL_MACHINE);
  const std::string updates = "\\SOFTWARE\\Microsoft\\Updates\\";
  if (reg->OpenKeyReadOnly(updates)) {
    for (const std::string& product : reg->GetKeyNames()) {
      auto pk = CreateRegReader(HKEY_LOCAL_MACHINE);
      if (!pk->OpenKeyReadOnly(updates + product)) continue;
      for (const std::string& package : pk->GetKeyNames()) {
        auto kk = CreateRegReader(HKEY_LOCAL_MACHINE);
        if (!kk->OpenKeyReadOnly(updates + product + "\\" + package)) continue;
        for (const std::string& update : kk->GetKeyNames()) {
          auto uk = CreateRegReader(HKEY_LOCAL_MACHINE);
          if (!uk->OpenKeyReadOnly(updates + product + "\\" + package + "\\" + update)) continue;
          TUpdateRecord u;
          u.ID = update;
          u.SPInEffect = product + " " + package;
          u.Description = TextOr(*uk, "Description");
          u.InstallDate = TextOr(*uk, "InstalledDate");
          u.InstalledBy = TextOr(*uk, "InstalledBy");
          u.Comment = TextOr(*uk, "Type");
          FUR.push_back(u);
        }
      }
    }
  }
  const std::string hotfix = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\HotFix\\";
  auto hk = CreateRegReader(HKEY_LOCAL_MACHINE);
  if (!hk->OpenKeyReadOnly(hotfix)) return;
  for (const std::string& id : hk->GetKeyNames()) {
    auto fk = CreateRegReader(HKEY_LOCAL_MACHINE);
    if (!fk->OpenKeyReadOnly(hotfix + id) || !fk->ValueExists("Installed")) continue;
    int64_t installed = 0;
    uint32_t dw = 0;
    std::string text;
    if (ReadDword(*fk, "Installed", dw))
      installed = dw;
    else if (ReadText(*fk, "Installed", text))
      installed = IntDef(Trim(text), 0);
    if (installed != 1) continue;
    bool known = std::any_of(FUR.begin(), FUR.end(), [&](const TUpdateRecord& u) { return SameText(u.ID, id); });
    if (known) continue;
    TUpdateRecord u;
    u.ID = id;
    u.Description = TextOr(*fk, "Fix Description");
    FUR.push_back(u);
  }
}

void TSorvik_OperatingSystem::ReadParentalControls() {
  auto reg = CreateRegReader(HKEY_LOCAL_MACHINE);
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Parental Controls\\Users\\";
  if (!reg->OpenKeyReadOnly(key)) return;
  std::vector<std::string> sids = reg->GetKeyNames();
  TStrings accounts;
  GetAccountSIDList(accounts);
  for (const std::string& sid : sids) {
    auto k = CreateRegReader(HKEY_LOCAL_MACHINE);
    uint32_t on = 0;
    if (!k->OpenKeyReadOnly(key + sid) || !ReadDword(*k, "Parental Controls On", on) || on != 1) continue;
    std::string name = FindNameValue(accounts, sid, "=");
    FPC.push_back(name.empty() ? sid : name);
  }
}

void TSorvik_OperatingSystem::ReadSpecialFolders() {
  if (SameText(LoggedUser(), GetCurrentUserName())) {
    for (const FolderEntry& f : kShellFolders) SetFolder(f.name, GetSpecialFolder(0, f.csidl));
    if (FMajorVersion > 5) {
      SetFolder("Programs64", GetKnownFolder("{6D809377-6AF0-444B-8957-A3773F02200E}"));
      SetFolder("Programs32", GetKnownFolder("{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}"));
    }
  } else {
    for (const HiveFolder& f : kHiveFolders) SetFolder(f.name, GetSessionShellFolder(f.value, SessionID()));
  }
}

void TSorvik_OperatingSystem::ReadVersionDetails() {
  const TOSVersionInfoEx& v = OSFacts().OSVersionInfo;
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5) return;
  if (v.wProductType == 1) FProduct = TNtProductType::ptWorkStation;
  if (v.wProductType == 2 || v.wProductType == 3) FProduct = TNtProductType::ptServer;
  ApplySuiteMask(v.wSuiteMask, FSuites, FProduct);
  FSPMajorVer = v.wServicePackMajor;
  FSPMinorVer = v.wServicePackMinor;
}

void TSorvik_OperatingSystem::ReadWMI() {
  auto query = [](const char* command, TInstances& out) {
    std::shared_ptr<ISWbemServices> services;
    out.clear();
    try {
      if (WMIConnect("", "", "", services)) WMICommand(services.get(), command, out);
    } catch (const std::exception&) {
      out.clear();
    }
    ReleaseIntf(services);
  };
  TInstances inst;
  if (FUR.empty() && FDUH) {
    query("Win32_QuickFixEngineering", inst);
    AddQuickFixUpdates(inst, ConvertTimeToLocal(), FUR);
  }
  query("Win32_OperatingSystem", inst);
  std::string v;
  GetInstancePropValue(inst, "NumberOfLicensedUsers", 0, v);
  FNOLU = static_cast<int32_t>(IntDef(v, 0));
  GetInstancePropValue(inst, "NumberOfUsers", 0, v);
  FNOU = static_cast<int32_t>(IntDef(v, 0));
  if (!FGW) {
    query("Win32_WindowsProductActivation", inst);
    if (!inst.empty()) {
      GetInstancePropValue(inst, "ActivationRequired", 0, v);
      FGW = IntDef(v, 1) == 0;
    }
  }
}

void TSorvik_OperatingSystem::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  FDirs.clear();
  FPC.clear();
  FUR.clear();
  const TScanObjects all = TScanObjects::All();
  FTZ->RefreshData(all);
  FInternet->RefreshData(all);
  FLocale->RefreshData(all);
  FWEI->RefreshData(all);

  uint32_t flags = FFlags;
  GetServerInfo(FComment, flags, FUsers, FLicenses);
  FFlags = flags;

  const TOSFacts& facts = OSFacts();
  FMajorVersion = static_cast<int32_t>(facts.OSVersionInfo.dwMajorVersion);
  FMinorVersion = static_cast<int32_t>(facts.OSVersionInfo.dwMinorVersion);
  FBuildNumber = static_cast<int32_t>(facts.OSVersionInfo.dwBuildNumber & 0xFFFF);
  FCSD = facts.OSVersionInfo.szCSDVersion.substr(0, 128);
  FOS = facts.OSVersion;
  FOSName = facts.OSName;
  FEdition = facts.OSEdition;

  FDisplayVersion.clear();
  FRegUser.clear();
  FRegOrg.clear();
  FProductID.clear();
  FPN.clear();
  FRelID.clear();
  FBits = facts.SystemInfo.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? 64 : 32;
  FOSBuild = std::to_string(FBuildNumber);
  FProductKey = GetWindowsProductKey();
  FTV = GetKernelVersion();
  ComputeCompatibilityMode();
  ReadCurrentVersion();

  auto reg = CreateRegReader(HKEY_LOCAL_MACHINE);
  if (FProduct == TNtProductType::ptUnknown &&
      reg->OpenKeyReadOnly("\\System\\CurrentControlSet\\Control\\ProductOptions")) {
    const std::string t = TextOr(*reg, "ProductType");
    if (t == "WinNT") FProduct = TNtProductType::ptWorkStation;
    else if (t == "ServerNT") FProduct = TNtProductType::ptServer;
    else if (t == "LanmanNT") FProduct = TNtProductType::ptAdvancedServer;
    reg->CloseKey();
  }
  if (reg->OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System")) {
    uint32_t v = 0;
    if (ReadDword(*reg, "EnableLUA", v)) FUAC = v == 1;
    if (ReadDword(*reg, "EnableVirtualization", v)) FV = v == 1;
    reg->CloseKey();
  }
  ReadParentalControls();
  if (FDUH) ReadUpdatesFromRegistry();
  if (FMajorVersion < 5) {
    SetFolder("Windows", GetWinDir(false));
    SetFolder("System", GetSysDir(false));
  }
  ReadSpecialFolders();

  TStrings env;
  GetEnvironmentList(env);
  FEnv.clear();
  for (const std::string& line : env) FEnv.push_back(SafeEnvironmentLine(line));
  FSysLangDefID = FormatLanguageID(platform::GetSystemDefaultLangID());
  FMGUID = ReadRegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGUID");
  FTM = GetTaskManagerPath();
  FLiveID = GetLiveAccountName();
  ReadVersionDetails();
  try {
    FGW = GetGenuineState() == 0;
  } catch (...) {
    FGW = false;
  }
  if (!FNoWMI) ReadWMI();
  FATM = IsAppsDarkTheme() ? TThemeMode::tmDark : TThemeMode::tmLight;
  FSTM = IsSystemDarkTheme() ? TThemeMode::tmDark : TThemeMode::tmLight;
  SetDataAvailable(true);
}

namespace {

// One "Update_N" stream of the area "Updates".
const TStoredRecord<TUpdateRecord>& UpdateRecord() {
  using U = TUpdateRecord;
  static const TStoredRecord<U> k = {
      StoredProp("ID", &U::ID),
      StoredProp("InstallDate", &U::InstallDate),
      StoredProp("InstalledBy", &U::InstalledBy),
      StoredProp("Description", &U::Description),
      StoredProp("SPInEffect", &U::SPInEffect),
      StoredProp("Comment", &U::Comment),
  };
  return k;
}

}  // namespace

const TStoredRecord<TSorvik_OperatingSystem>& TSorvik_OperatingSystem::StoredRecord(int APart) {
  using O = TSorvik_OperatingSystem;
  static const TStoredRecord<O> kParts[3] = {
      {
          StoredOrdinalProp("OS", &O::FOS, static_cast<int>(TOSVersion::osWin11)),
          StoredProp("Name", &O::FOSName),
          StoredProp("Edition", &O::FEdition),
          StoredProp("Version", &O::FVersion),
          StoredProp("CSD", &O::FCSD),
          StoredProp("MajorVersion", &O::FMajorVersion),
          StoredProp("MinorVersion", &O::FMinorVersion),
          StoredProp("BuildNumber", &O::FBuildNumber),
          StoredProp("ReleaseID", &O::FRelID),
          StoredProp("DisplayVersion", &O::FDisplayVersion),
          StoredProp("Flags", &O::FFlags),
          StoredProp("InstallDate", &O::FInstallDate),
          StoredProp("ProductID", &O::FProductID),
          StoredProp("ProductKey", &O::FProductKey),
          StoredProp("RegisteredUser", &O::FRegUser),
          StoredProp("RegisteredOrganization", &O::FRegOrg),
          StoredCommaProp("Environment", &O::FEnv),
          StoredCommaProp("Folders", &O::FDirs),
          StoredProp("LanguageID", &O::FSysLangDefID),
          StoredProp("DVDRegion", &O::FDVD),
          StoredProp("BuildLab", &O::FBuildLab),
          StoredProp("OSBuild", &O::FOSBuild),
          StoredProp("MachineGUID", &O::FMGUID),
          StoredProp("TaskManager", &O::FTM),
          StoredProp("TrueWindowsVersion", &O::FTV),
          StoredProp("InstallationType", &O::FIT),
          StoredProp("ProductName", &O::FPN),
          StoredProp("LiveID", &O::FLiveID),
      },
      {
          StoredOrdinalProp("ProductType", &O::FProduct, 5),
          {"InstalledSuites",
           [](TStrings& l, const std::string& n, const O& o) {
             WriteIntProperty(l, n, o.FSuites.Bits);
           },
           [](const TStrings& l, const std::string& n, O& o) {
             o.FSuites.Bits = static_cast<uint16_t>(ReadIntProperty(l, n) & 0x7FFF);
           }},
          StoredProp("ServicePackMajorVersion", &O::FSPMajorVer),
          StoredProp("ServicePackMinorVersion", &O::FSPMinorVer),
          StoredProp("NumberOfLicensedUsers", &O::FNOLU),
          StoredProp("NumberOfUsers", &O::FNOU),
          StoredOneProp("Genuine", &O::FGW),
          StoredProp("ProductInfo", &O::FPI),
      },
      {
          StoredOneProp("UserAccountControl", &O::FUAC),
          StoredOneProp("Virtualization", &O::FV),
          StoredCommaProp("ParentalControls", &O::FPC),
      },
  };
  return kParts[APart];
}

void TSorvik_OperatingSystem::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                            int32_t AFormat, const std::string& AComment,
                                            TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FInternet->SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FLocale->SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FTZ->SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FWEI->SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);

  WriteStorageFile(AFilename, [&](TStructuredStorage& root) {
    {
      TStoragePtr os = RecreateArea(root, "OS");
      TStrings l;
      for (int part = 0; part < 3; ++part) WriteStoredRecord(l, StoredRecord(part), *this);
      WriteStreamLines(*os, "Properties", l, ACodeStream);
    }
    {
      TStoragePtr updates = RecreateArea(root, "Updates");
      for (size_t i = 0; i < FUR.size(); ++i) {
        TStrings l;
        WriteStoredRecord(l, UpdateRecord(), FUR[i]);
        WriteStreamLines(*updates, "Update_" + std::to_string(i), l, ACodeStream);
      }
    }
  });
}

bool TSorvik_OperatingSystem::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                              TCodeStreamProcedure ACodeStream) {
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  Clear();
  // Each sub-collector reads the header only while the flag is still set.
  bool sub = FInternet->LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  sub = FLocale->LoadFromStorage(AFilename, AReadHeader, ACodeStream) && sub;
  sub = FTZ->LoadFromStorage(AFilename, AReadHeader, ACodeStream) && sub;
  sub = FWEI->LoadFromStorage(AFilename, AReadHeader, ACodeStream) && sub;
  result = result && sub;
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (!root) return result;
  TStoragePtr os = OpenArea(*root, "OS");
  TStrings l;
  if (!os || !ReadStreamLines(*os, "Properties", l, StreamCodeProc())) return false;
  const bool legacy = StorageInfo().SIFVersion == 1;
  ReadStoredRecord(l, StoredRecord(0), *this);
  ComputeCompatibilityMode();
  if (legacy) {
    if (TStoragePtr nt = OpenArea(*root, "NTSpecific")) ReadStreamLines(*nt, "Properties", l, StreamCodeProc());
  }
  ReadStoredRecord(l, StoredRecord(1), *this);

  if (TStoragePtr updates = OpenArea(*root, legacy ? "NTSpecific" : "Updates")) {
    for (int i = 0;; ++i) {
      TStrings u;
      if (!ReadStreamLines(*updates, "Update_" + std::to_string(i), u, StreamCodeProc())) break;
      ReadStoredRecord(u, UpdateRecord(), FUR.emplace_back());
    }
  }
  if (legacy) {
    if (TStoragePtr vista = OpenArea(*root, "VistaSpecific")) ReadStreamLines(*vista, "Properties", l, StreamCodeProc());
  }
  ReadStoredRecord(l, StoredRecord(2), *this);
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
