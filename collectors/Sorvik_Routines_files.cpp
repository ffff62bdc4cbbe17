// Files, folders, environment expansion, disks and volumes, bit helpers.
#include <charconv>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_StrUtils.h"
#include "platform/fileinfo.h"
#include "platform/mounts.h"
#include "platform/paths.h"
#include "platform/swregistry.h"
#include "platform/system.h"
#include "platform/text.h"

namespace sorvik {
namespace {

constexpr size_t kMaxExpandedTail = 1024;

std::string Dequote(const std::string& s) { return DequoteStr(s, '"'); }

// Replaces text[pos, pos+len) by value; the rest after the value is cut to 1024 characters.
std::string ReplaceAt(const std::string& text, size_t pos, size_t len, const std::string& value) {
  std::string tail = text.substr(pos + len);
  if (tail.size() > kMaxExpandedTail) tail.resize(kMaxExpandedTail);
  return text.substr(0, pos) + value + tail;
}

std::string DropX86WhenMissing(const std::string& text) {
  if (ShellFileExists(text)) return text;
  const size_t at = FindText(text, " (x86)");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + text.substr(at + 6);
}

bool FindDrive(const std::string& drive, platform::DriveEntry* out) {
  if (drive.size() < 2 || drive[1] != ':') return false;
  const char letter = UpperCase(drive.substr(0, 1))[0];
  std::vector<platform::DriveEntry> drives;
  if (!platform::ReadDrives(&drives).ok()) return false;
  for (const platform::DriveEntry& d : drives)
    if (d.letter == letter) {
      *out = d;
      return true;
    }
  return false;
}

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

uint32_t HexField(const std::string& id, const char* prefix, size_t digits) {
  const size_t at = id.find(prefix);
  if (at == std::string::npos) return 0;
  const std::string part = id.substr(at + std::char_traits<char>::length(prefix), digits);
  return static_cast<uint32_t>(HexToIntDef(part, 0));
}

}  // namespace

std::string GetWinDir(bool AddBackslash) {
  std::string dir;  // no Windows folder on this system
  if (AddBackslash && !dir.empty()) dir += '/';
  return dir;
}

std::string GetSysDir(bool AddBackslash) {
  std::string dir;  // no system folder on this system
  if (AddBackslash && !dir.empty()) dir += '/';
  return dir;
}

std::string GetWindowsSearchPath() {
  const std::string win = GetWinDir(false), sys = GetSysDir(false);
  std::string path;
  if (!win.empty()) path += win + ";";
  if (!sys.empty()) path += sys + ";";
  return path;
}

std::string GetSpecialFolder(uintptr_t, int CSIDL) {
  using platform::SpecialFolder;
  switch (CSIDL) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return platform::SpecialFolderPath(SpecialFolder::kDesktop);
    case CSIDL_PERSONAL: return platform::SpecialFolderPath(SpecialFolder::kDocuments);
    case CSIDL_MYMUSIC: return platform::SpecialFolderPath(SpecialFolder::kMusic);
    case CSIDL_MYPICTURES: return platform::SpecialFolderPath(SpecialFolder::kPictures);
    case CSIDL_MYVIDEO: return platform::SpecialFolderPath(SpecialFolder::kVideos);
    case CSIDL_TEMPLATES: return platform::SpecialFolderPath(SpecialFolder::kTemplates);
    case CSIDL_APPDATA: return platform::SpecialFolderPath(SpecialFolder::kAppData);
    case CSIDL_LOCAL_APPDATA: return platform::SpecialFolderPath(SpecialFolder::kLocalAppData);
    case CSIDL_PROFILE: return platform::SpecialFolderPath(SpecialFolder::kProfile);
    case CSIDL_STARTUP: return platform::SpecialFolderPath(SpecialFolder::kStartup);
    case CSIDL_COMMON_STARTUP: return platform::SpecialFolderPath(SpecialFolder::kCommonStartup);
    case CSIDL_FONTS: return platform::SpecialFolderPath(SpecialFolder::kFonts);
    default: return "";
  }
}

std::string GetKnownFolder(const std::string& FolderId) {
  static const std::pair<const char*, int> kIds[] = {
      {"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}", CSIDL_DESKTOP},
      {"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}", CSIDL_PERSONAL},
      {"{4BD8D571-6D19-48D3-BE97-422220080E43}", CSIDL_MYMUSIC},
      {"{33E28130-4E1E-4676-835A-98395C3BC3BB}", CSIDL_MYPICTURES},
      {"{18989B1D-99B5-455B-841C-AB7C74E4DDFC}", CSIDL_MYVIDEO},
      {"{A63293E8-664E-48DB-A079-DF759E0509F7}", CSIDL_TEMPLATES},
      {"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}", CSIDL_APPDATA},
      {"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}", CSIDL_LOCAL_APPDATA},
      {"{5E6C858F-0E22-4760-9AFE-EA3317B67173}", CSIDL_PROFILE},
      {"{B97D20BB-F46A-4C97-BA10-5E3608430854}", CSIDL_STARTUP},
      {"{82A5EA35-D9CD-47C5-9629-E15D2F714E6E}", CSIDL_COMMON_STARTUP},
      {"{FD228CB7-AE11-4AE3-864C-16F3910AB8FE}", CSIDL_FONTS},
  };
  for (const auto& [id, csidl] : kIds)
    if (SameText(FolderId, id)) return GetSpecialFolder(0, csidl);
  return "";
}

void GetEnvironmentList(std::vector<std::string>& List) {
  List.clear();
  for (const std::string& e : platform::EnvironmentStrings()) {
    if (!e.empty() && e[0] == '=') continue;
    List.push_back(Trim(e));
  }
}

std::string ExpandEnvVars(const std::string& Text, bool WithRootNames) {
  // Without a "%" and without a "\" in the first three places nothing can be replaced.
  const size_t slash = Text.find('\\');
  if (Text.find('%') == std::string::npos && (!WithRootNames || slash == std::string::npos || slash > 2))
    return Text;
  std::vector<std::string> env;
  GetEnvironmentList(env);
  std::string text = Text;
  for (const std::string& entry : env) {
    const size_t eq = entry.find('=');
    const std::string name = UpperCase(Trim(entry.substr(0, eq)));
    if (name.empty()) continue;
    const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
    const size_t at = UpperCase(text).find("%" + name + "%");
    if (at != std::string::npos) {
      text = DropX86WhenMissing(ReplaceAt(text, at, name.size() + 2, value));
    } else if (WithRootNames) {
      const size_t root = UpperCase(text).find("\\" + name);
      if (root != std::string::npos && root <= 2)
        text = DropX86WhenMissing(ReplaceAt(text, root, name.size() + 1, value));
    }
  }
  return text;
}

std::string ExtractExecPath(const std::string& CommandLine, bool WithRootNames) {
  const std::string text = ExpandEnvVars(CommandLine, WithRootNames);
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, have = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if (!quoted && (c == ' ' || c == ',')) {
      if (have) words.push_back(word);
      word.clear();
      have = false;
    } else {
      word += c;
      have = true;
    }
  }
  if (have) words.push_back(word);
  if (words.empty()) return "";
  std::string result = words[0];
  for (size_t i = 1; i < words.size() && !platform::IsRegularFile(result); ++i)
    result += " " + words[i];
  return result;
}

std::string TrimToExistingFile(const std::string& CommandText) {
  std::string text = Dequote(ExpandEnvVars(CommandText, true));
  // A shorter text that names a folder is no answer: only a regular file ends the search.
  while (!text.empty() && !platform::IsRegularFile(text)) {
    text.pop_back();
    text = Dequote(text);
  }
  return text;
}

bool ShellFileExists(const std::string& FileName) {
  return !FileName.empty() && platform::PathExists(FileName);
}

std::string FileSearchNoRedir(const std::string& Name, const std::string& FolderList) {
  if (platform::IsRegularFile(Name)) return Name;
  size_t pos = 0;
  while (pos <= FolderList.size()) {
    size_t end = FolderList.find(';', pos);
    if (end == std::string::npos) end = FolderList.size();
    const std::string folder = Trim(FolderList.substr(pos, end - pos));
    pos = end + 1;
    if (folder.empty()) continue;  // an empty entry is no folder (not the current one)
    const std::string candidate = platform::JoinPath(folder, Name);
    if (platform::IsRegularFile(candidate)) return candidate;
  }
  return "";
}

int64_t GetFileSizeByName(const std::string& FileName) {
  if (platform::IsDirectory(FileName)) return 0;
  return platform::FileSizeOf(FileName);
}

bool IsDriveReady(const std::string& Drive) {
  platform::DriveEntry d;
  if (!FindDrive(Drive, &d)) return false;
  platform::VolumeSpace space;
  return platform::QueryVolumeSpace(d.mount.mount_point, &space).ok();
}

void GetDiskInfo(const std::string& Drive, TDiskInfo& Info) {
  Info = TDiskInfo();
  Info.Sign = Drive;
  platform::DriveEntry d;
  if (!FindDrive(Drive, &d)) {
    Info.MediaType = TMediaType::dtNotExists;
    return;
  }
  Info.MediaType = d.optical     ? TMediaType::dtCDROM
                   : d.removable ? TMediaType::dtRemovable
                                 : TMediaType::dtFixed;
  platform::VolumeSpace space;
  if (!platform::QueryVolumeSpace(d.mount.mount_point, &space).ok()) return;

  const uint64_t cluster = space.fragment_size;
  uint32_t sector = platform::LogicalSectorSize(d.mount.major, d.mount.minor);
  if (sector == 0 || cluster % sector != 0) sector = static_cast<uint32_t>(cluster);
  Info.BytesPerSector = sector;
  Info.SectorsPerCluster = sector ? static_cast<uint32_t>(cluster / sector) : 0;
  Info.TotalClusters = Clamp32(space.total_blocks);
  Info.FreeClusters = Clamp32(space.avail_blocks);
  Info.Capacity = static_cast<int64_t>(space.total_blocks * cluster);
  Info.FreeSpace = static_cast<int64_t>(space.avail_blocks * cluster);

  Info.VolumeLabel = d.label;
  Info.FileSystem = d.mount.fs_type;
  if (platform::VolumeSerialOfUuid(d.uuid, &Info.Serial)) {
    const std::string hex = IntToHex(Info.Serial, 8);
    Info.SerialNumber = hex.substr(0, 4) + "-" + hex.substr(4);
  }
  const std::string fs = LowerCase(d.mount.fs_type);
  const bool fat = fs == "vfat" || fs == "msdos" || fs == "exfat" || fs == "fat";
  if (fs != "msdos") Info.FileFlags.Include(TFileFlag::fsCaseIsPreserved);
  if (!fat) Info.FileFlags.Include(TFileFlag::fsCaseSensitive);
  if (space.max_name_length == 255) Info.FileFlags.Include(TFileFlag::fsLongFileNames);
}

std::string GetLogicalDriveLetters(bool OnlyReady) {
  std::vector<platform::DriveEntry> drives;
  if (!platform::ReadDrives(&drives).ok()) return "";
  std::string letters;
  for (const platform::DriveEntry& d : drives)
    if (!OnlyReady || IsDriveReady(std::string(1, d.letter) + ":")) letters += d.letter;
  return letters;
}

int OpenDevice(const std::string& Path) { return platform::OpenDeviceReadOnly(Path); }

std::string GetErrorMessage(int ErrorCode) { return platform::SystemErrorMessage(ErrorCode); }

void GetProcessorCounts(uint32_t& Packages, uint32_t& Cores, uint32_t& Logical) {
  platform::ProcessorTopology t;
  (void)platform::ReadProcessorTopology(&t);
  Packages = t.packages;
  Cores = t.cores;
  Logical = t.logical;
}

void ParseDeviceID(const std::string& Id, uint32_t& Vendor, uint32_t& Device, uint32_t& Revision,
                   uint32_t& SubSystem) {
  Vendor = Device = Revision = SubSystem = 0;
  std::string id = Id;
  for (char& c : id)
    if (c == '#') c = '\\';
  if (id.find("VEN_") != std::string::npos) {
    Vendor = HexField(id, "VEN_", 4);
    Device = HexField(id, "DEV_", 4);
    SubSystem = HexField(id, "SUBSYS_", 8);
    Revision = HexField(id, "REV_", 2);
  } else if (id.find("VID_") != std::string::npos) {
    Vendor = HexField(id, "VID_", 4);
    Device = HexField(id, "PID_", 4);
  } else {
    Vendor = HexField(id, "&VID", 4);
    Device = HexField(id, "&PID", 4);
    Revision = HexField(id, "&REV", 4);
  }
}

namespace {
void QuickSortRange(void* ctx, int L, int R, uint8_t extra, TListCompare cmp, TListExchange xchg) {
  int I;
  do {
    I = L;
    int J = R;
    int P = (L + R) / 2;
    do {
      while (cmp(ctx, I, extra, P) < 0) ++I;
      while (cmp(ctx, J, extra, P) > 0) --J;
      if (I <= J) {
        if (I != J) xchg(ctx, I, J);
        if (P == I) P = J;
        else if (P == J) P = I;
        ++I;
        --J;
      }
    } while (I <= J);
    if (L < J) QuickSortRange(ctx, L, J, extra, cmp, xchg);
    L = I;
  } while (I < R);
}
}  // namespace

void QuickSortList(void* Context, int Lo, int Hi, uint8_t Extra, TListCompare Compare,
                   TListExchange Exchange) {
  if (Lo < Hi) QuickSortRange(Context, Lo, Hi, Extra, Compare, Exchange);
}

bool IsBitSet64(unsigned Bit, uint64_t Value) { return Bit < 64 && ((Value >> Bit) & 1u); }

uint32_t GetBitRange(uint32_t Value, unsigned LowBit, unsigned HighBit) {
  if (LowBit > 31 || HighBit < LowBit) return 0;
  if (HighBit > 31) HighBit = 31;
  const unsigned width = HighBit - LowBit + 1;
  const uint32_t v = Value >> LowBit;
  return width >= 32 ? v : v & ((1u << width) - 1);
}

unsigned CountSetBits(uint32_t Value) {
  unsigned n = 0;
  for (; Value; Value &= Value - 1) ++n;
  return n;
}

uint32_t GetBitField(uint32_t Value, unsigned Shift, unsigned Width) {
  const uint32_t v = Shift >= 32 ? 0 : Value >> Shift;
  return Width >= 32 ? v : v & ((1u << Width) - 1);
}

std::string GetRegValueAsText(platform::TRegistry& Key, const std::string& Name) {
  platform::RegValue v;
  if (!Key.ReadRawValue(Name, &v)) return "";
  switch (v.type) {
    case platform::REG_SZ:
      return v.AsText();
    case platform::REG_EXPAND_SZ:
      return ExpandEnvVars(v.AsText(), true);
    case platform::REG_DWORD:
      if (v.data.size() != 4) return "";
      return std::to_string(static_cast<int32_t>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 |
                                                 static_cast<uint32_t>(v.data[3]) << 24));
    case platform::REG_BINARY:
      if (v.data.size() > 2050) return "";
      return v.AsText();
    default:
      return "";
  }
}

std::string LoadModuleString(const std::string&, uint32_t) { return ""; }

std::string GetTaskManagerPath() {
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (reg->OpenKeyReadOnly(
          "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe") &&
      reg->ValueExists("Debugger")) {
    const std::string d = GetRegValueAsText(*reg, "Debugger");
    return Dequote(d);
  }
  return "taskmgr.exe";
}

namespace {
bool ThemeValueIsZero(const char* name) {
  auto reg = CreateRegReader(platform::HKEY_CURRENT_USER);
  if (!reg->OpenKeyReadOnly("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"))
    return false;
  if (reg->GetDataType(name) != platform::TRegDataType::rdInteger) return false;
  return reg->ReadInteger(name) == 0;
}
}  // namespace

bool IsSystemDarkTheme() { return ThemeValueIsZero("SystemUsesLightTheme"); }

bool IsAppsDarkTheme() { return ThemeValueIsZero("AppsUseLightTheme"); }

void GetServerInfo(std::string& Comment, uint32_t& Type, uint32_t& Users, uint32_t& Licenses) {
  Comment.clear();
  Type = Users = Licenses = 0;
}

bool ReadVersionInfo(const std::string& FileName, TVersionInfo& Info) {
  Info = TVersionInfo();
  Info.FileName = FileName;
  return false;  // no file carries a version resource here
}

std::string GetFileVersion(const std::string& FileName) {
  TVersionInfo v;
  return ReadVersionInfo(FileName, v) ? v.FileVersion : "";
}

std::string GetSystemFileVersion(const std::string& Name) {
  // There is no system folder here: the platform answers for its libraries.
  return platform::SystemLibraryVersion(Name);
}

std::string GetFileDesc(const std::string& FileName) {
  TVersionInfo v;
  return ReadVersionInfo(FileName, v) ? v.Description : "";
}

void BuildVolumeTable(TVolumeTable& Table) {
  Table.Items.clear();
  std::vector<platform::DriveEntry> drives;
  if (!platform::ReadDrives(&drives).ok()) return;
  for (const platform::DriveEntry& d : drives) {
    TVolumeEntry e;
    e.DiskSign = std::string(1, d.letter) + ":";
    e.DeviceName = d.mount.source;
    if (!d.uuid.empty()) e.VolumeID = "/dev/disk/by-uuid/" + d.uuid;
    Table.Items.push_back(std::move(e));
  }
}

std::string GetVolumeDeviceName(const std::string& VolumeId) {
  TVolumeTable t;
  BuildVolumeTable(t);
  for (const TVolumeEntry& e : t.Items)
    if (!e.VolumeID.empty() && (e.VolumeID == VolumeId || e.VolumeID + "/" == VolumeId))
      return e.DeviceName;
  return "";
}

std::string KernelPathToDosPath(const std::string& Path, const TVolumeTable& Table) {
  std::string drive, rest = Path;
  for (const TVolumeEntry& e : Table.Items) {
    const std::string& dev = e.DeviceName;
    if (dev.empty() || Path.size() < dev.size() || !SameText(Path.substr(0, dev.size()), dev))
      continue;
    // "\Device\HarddiskVolume1" is no prefix of "\Device\HarddiskVolume10\x".
    if (Path.size() > dev.size() && Path[dev.size()] != '\\' && Path[dev.size()] != '/') continue;
    drive = e.DiskSign;
    rest = Path.substr(dev.size());
    break;
  }
  const std::string full = drive + rest;
  if (full.size() > 2 && platform::PathExists(full)) return full;  // the long form of a path
  if (!drive.empty() && rest.find('~') == std::string::npos) return full;
  return Path;
}

std::string KernelPathToDosPath(const std::string& Path) {
  return KernelPathToDosPath(Path, OSFacts().VolumeTable);
}

bool SameTimeZoneInfo(const TIME_ZONE_INFORMATION& A, const TIME_ZONE_INFORMATION& B) {
  return A.Bias == B.Bias && A.StandardBias == B.StandardBias &&
         CompareSystemTime(A.StandardDate, B.StandardDate) == 0 && A.StandardName == B.StandardName;
}

bool GetTimeZoneTransitions(const TIME_ZONE_INFORMATION& Info, int Year, TDateTime& DaylightStart,
                            TDateTime& StandardStart, int32_t& DaylightBias,
                            int32_t& StandardBias) {
  DaylightStart = StandardStart = 0;
  DaylightBias = StandardBias = 0;
  if (Info.DaylightDate.wMonth == 0 || Info.StandardDate.wMonth == 0) return false;
  DaylightStart = TZRuleToDateTime(Info.DaylightDate, Year);
  StandardStart = TZRuleToDateTime(Info.StandardDate, Year);
  if (DaylightStart <= 0 || StandardStart <= 0) return false;
  DaylightBias = Info.Bias + Info.DaylightBias;
  StandardBias = Info.Bias + Info.StandardBias;
  return true;
}

}  // namespace sorvik
