// Windows helper routines of the collectors: product keys and session kind, operating-system
// facts, files, folders, disks and versions, processes, tokens and accounts.
//
// The routines report failure through their results (False, 0, -1, empty text) and do not
// raise. Linux facts reach them through the platform layer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "collectors/Sorvik_CommonDefs.h"
#include "collectors/Sorvik_Datetime.h"
#include "platform/registry.h"

namespace sorvik {

// ---------------------------------------------------------------------------------------------
// Product keys and session detection
// ---------------------------------------------------------------------------------------------

// The 24 key digits; digit value v is KeyAlphabet[v].
inline constexpr char KeyAlphabet[] = "BCDFGHJKMPQRTVWXY2346789";

using TProductKeyBytes = std::array<uint8_t, 15>;

// The binary DigitalProductId of an open key (False, Data empty, for another type or size 0).
bool ReadDigitalProductId(platform::TRegistry& Registry, std::vector<uint8_t>& Data);
// The same of HKLM SOFTWARE\Microsoft\Windows NT\CurrentVersion.
bool ReadWindowsDigitalProductId(std::vector<uint8_t>& Data);
// The Windows key / the key of the open product key; empty when there is none.
std::string GetWindowsProductKey();
std::string GetProductKeyFromRegistry(platform::TRegistry& Registry);
// SL_GENUINE_STATE of Windows, -1 when it cannot be asked (always here).
int GetGenuineState();

// Older layout: 25 key digits in five groups of five ("BBBBB-BBBBB-...").
std::string DecodeProductKey(TProductKeyBytes KeyBytes);
// Newer layout (Windows 8 on): the digits with the "N" inserted after L of them.
std::string DecodeProductKeyN(TProductKeyBytes KeyBytes);
// The key of a DigitalProductId value: offset 52 for a value of at most 164 bytes, else 808;
// empty when the value is too short. NewerLayout clears bit 3 of the last key byte and
// decodes with DecodeProductKeyN.
std::string DecodeDigitalProductId(const std::vector<uint8_t>& Data, bool NewerLayout);
// True when the running Windows version asks for the newer layout (above 6.1).
bool UsesNewerKeyLayout(uint32_t Major, uint32_t Minor);

enum class TSessionType : uint8_t { stLocal, stVMWare, stVPC, stVBOX, stQEMU, stTerminal, stCitrix };

// A set of TSessionType, one bit per member.
struct TSessionTypes {
  uint8_t Bits = 0;
  bool Has(TSessionType t) const { return Bits & (1u << static_cast<unsigned>(t)); }
  void Include(TSessionType t) { Bits = static_cast<uint8_t>(Bits | (1u << static_cast<unsigned>(t))); }
  bool operator==(const TSessionTypes&) const = default;
};

inline constexpr const char* SessionTypeNames[] = {"Local",      "VMWare", "VirtualPC",
                                                   "VirtualBox", "QEMU",   "Terminal",
                                                   "Citrix"};

// The kind of session: at most one virtual machine (the first test that holds), Citrix, and
// Terminal or Local.
TSessionTypes GetSessionType();
bool IsVMware();
bool IsVirtualBox();
bool IsVirtualPC();
bool IsQEMU();
bool IsCitrixSession();
bool IsRemoteSession();
// Text in one of the disk or optical-drive device texts (ignoring case).
bool IsDiskIDPresent(const std::string& Text);
// Text in the system or video BIOS version (case-sensitive), or the system manufacturer
// (equal ignoring case).
bool IsBIOSTextPresent(const std::string& Text);

// Names of the members joined by "+" in the order Local, Terminal, Citrix, VMWare, VirtualPC,
// VirtualBox, QEMU; empty for an empty set.
std::string SessionTypesToText(TSessionTypes Types);
int SetByteToInt(TSessionTypes Types);
TSessionTypes IntToSetByte(int Value);

// ---------------------------------------------------------------------------------------------
// Files, folders, environment, disks
// ---------------------------------------------------------------------------------------------

enum class TMediaType : uint8_t {
  dtUnknown, dtNotExists, dtRemovable, dtFixed, dtRemote, dtCDROM, dtRAMDisk
};
enum class TFileFlag : uint8_t {
  fsCaseIsPreserved, fsCaseSensitive, fsUnicodeStoredOnDisk, fsPersistentAcls, fsFileCompression,
  fsVolumeIsCompressed, fsLongFileNames, fsEncryptedFileSystemSupport, fsObjectIDsSupport,
  fsReparsePointsSupport, fsSparseFilesSupport, fsDiskQuotasSupport
};
struct TFileFlags {
  uint16_t Bits = 0;
  bool Has(TFileFlag f) const { return Bits & (1u << static_cast<unsigned>(f)); }
  void Include(TFileFlag f) { Bits = static_cast<uint16_t>(Bits | (1u << static_cast<unsigned>(f))); }
};
enum class TThemeMode : uint8_t { tmLight, tmDark };

struct TDiskInfo {
  std::string Sign;
  TMediaType MediaType = TMediaType::dtUnknown;
  TFileFlags FileFlags;
  uint32_t SectorsPerCluster = 0, BytesPerSector = 0, FreeClusters = 0, TotalClusters = 0;
  uint32_t Serial = 0;
  int64_t Capacity = 0, FreeSpace = 0;
  std::string VolumeLabel, SerialNumber, FileSystem;
};

// CSIDL values of GetSpecialFolder.
inline constexpr int CSIDL_DESKTOP = 0x0000, CSIDL_PERSONAL = 0x0005, CSIDL_STARTUP = 0x0007,
                     CSIDL_MYMUSIC = 0x000D, CSIDL_MYVIDEO = 0x000E,
                     CSIDL_DESKTOPDIRECTORY = 0x0010, CSIDL_FONTS = 0x0014,
                     CSIDL_TEMPLATES = 0x0015, CSIDL_COMMON_STARTUP = 0x0018,
                     CSIDL_APPDATA = 0x001A, CSIDL_LOCAL_APPDATA = 0x001C,
                     CSIDL_MYPICTURES = 0x0027, CSIDL_PROFILE = 0x0028;

// The Windows and system folders (none here: empty), with a trailing separator when asked.
std::string GetWinDir(bool AddBackslash);
std::string GetSysDir(bool AddBackslash);
// Windows folder, ";", system folder, ";"; empty when there are no such folders.
std::string GetWindowsSearchPath();
// The folder of a CSIDL / a known-folder id ("{B4BFCC3A-...}"); empty when there is none.
std::string GetSpecialFolder(uintptr_t Wnd, int CSIDL);
std::string GetKnownFolder(const std::string& FolderId);

// One trimmed NAME=value line per environment entry; entries starting with "=" skipped.
void GetEnvironmentList(std::vector<std::string>& List);
// %NAME% (compared in upper case) replaced by the variable's value, the first occurrence per
// variable; with WithRootNames also a "\NAME" at position 1 to 3. " (x86)" is dropped from a
// result that names nothing existing. Unknown variables stay as written.
std::string ExpandEnvVars(const std::string& Text, bool WithRootNames);
// The program a command line starts: words joined until they name an existing file.
std::string ExtractExecPath(const std::string& CommandLine, bool WithRootNames);
// The existing regular file named at the start of the text; empty when none.
std::string TrimToExistingFile(const std::string& CommandText);
bool ShellFileExists(const std::string& FileName);
// Name itself when it is a file, else the first folder of the ";" list that holds it.
std::string FileSearchNoRedir(const std::string& Name, const std::string& FolderList);
// Size of the named file (0 for a folder), -1 when it does not exist.
int64_t GetFileSizeByName(const std::string& FileName);

bool IsDriveReady(const std::string& Drive);
void GetDiskInfo(const std::string& Drive, TDiskInfo& Info);
std::string GetLogicalDriveLetters(bool OnlyReady);
// A device opened for queries (read-only); -1 (INVALID_HANDLE_VALUE) on failure.
int OpenDevice(const std::string& Path);
// The system's English text for an error code.
std::string GetErrorMessage(int ErrorCode);
// Packages, cores and logical processors; all 0 when the topology is unknown.
void GetProcessorCounts(uint32_t& Packages, uint32_t& Cores, uint32_t& Logical);
// Vendor, device, revision and subsystem numbers of a PCI or USB device instance id.
void ParseDeviceID(const std::string& Id, uint32_t& Vendor, uint32_t& Device, uint32_t& Revision,
                   uint32_t& SubSystem);

using TListCompare = int (*)(void* Context, int Index, uint8_t Extra, int Pivot);
using TListExchange = void (*)(void* Context, int I, int J);
// Quicksort over indices Lo..Hi through the caller's compare and exchange.
void QuickSortList(void* Context, int Lo, int Hi, uint8_t Extra, TListCompare Compare,
                   TListExchange Exchange);

// A value of the open key as text: strings as they are, expandable ones expanded (root names
// on), integers in decimal, binary data as UTF-16 text up to its first zero (empty above
// 2050 bytes); empty for a missing value or any other type.
std::string GetRegValueAsText(platform::TRegistry& Key, const std::string& Name);
// The text of a string resource of a module; empty (no string resources here).
std::string LoadModuleString(const std::string& ModuleFile, uint32_t ResourceId);
// "taskmgr.exe", or the Debugger that replaces it (Image File Execution Options).
std::string GetTaskManagerPath();
bool IsSystemDarkTheme();
bool IsAppsDarkTheme();
// Comment, type, users and licences of the local server; all empty / 0 (not offered here).
void GetServerInfo(std::string& Comment, uint32_t& Type, uint32_t& Users, uint32_t& Licenses);

// Version resource of a file (False, record cleared but for FileName: files here carry none).
bool ReadVersionInfo(const std::string& FileName, TVersionInfo& Info);
std::string GetFileVersion(const std::string& FileName);
std::string GetFileDesc(const std::string& FileName);
// The file version of a library of the system folder by name ("opengl32.dll"); empty when
// there is no such library or it carries no version.
std::string GetSystemFileVersion(const std::string& Name);

// The volumes: DiskSign the drive ("C:"), DeviceName the block device ("/dev/sda1"),
// VolumeID the by-uuid link of the file system (empty without one).
void BuildVolumeTable(TVolumeTable& Table);
// The device of a volume id of the table; empty when unknown.
std::string GetVolumeDeviceName(const std::string& VolumeId);
// A path that begins with a volume's device name (up to a separator or the end) as that
// volume's drive plus the rest; any other path unchanged.
std::string KernelPathToDosPath(const std::string& Path);
std::string KernelPathToDosPath(const std::string& Path, const TVolumeTable& Table);

// Equal Bias, StandardBias, StandardDate and StandardName (daylight fields not compared).
bool SameTimeZoneInfo(const TIME_ZONE_INFORMATION& A, const TIME_ZONE_INFORMATION& B);
// The two transitions of Year and the total biases; False without daylight saving rules or
// when a date cannot be built.
bool GetTimeZoneTransitions(const TIME_ZONE_INFORMATION& Info, int Year, TDateTime& DaylightStart,
                            TDateTime& StandardStart, int32_t& DaylightBias,
                            int32_t& StandardBias);

bool IsBitSet64(unsigned Bit, uint64_t Value);
uint32_t GetBitRange(uint32_t Value, unsigned LowBit, unsigned HighBit);
unsigned CountSetBits(uint32_t Value);
uint32_t GetBitField(uint32_t Value, unsigned Shift, unsigned Width);

// ---------------------------------------------------------------------------------------------
// Processes, tokens, accounts, windows, handles
// ---------------------------------------------------------------------------------------------

// Kernel object type names by type number (30 entries).
extern const char* const HandleTypeNames[30];

// True when the program runs with administrator rights (effective user id 0).
bool IsAdmin();
// User and domain of the process's token: the account name, else its identifier text (the
// numeric user id here); Domain stays empty for local accounts. False when the process
// cannot be asked.
bool GetProcessUserAndDomain(uintptr_t ProcessHandle, std::string& User, std::string& Domain);
// A process handle: the first attempt that works (extra access bits are accepted for the
// callers' sake). 0 when every attempt fails. The caller closes it with CloseProcessHandle.
uintptr_t OpenProcessBestAccess(uint32_t ProcessId, uint32_t ExtraAccess, bool TryAll);
uintptr_t OpenThreadBestAccess(uint32_t ThreadId, uint32_t ExtraAccess);
void CloseProcessHandle(uintptr_t Handle);

// Privileges of the process (the effective capabilities, each enabled) and its token
// elevation type (0: unknown).
void GetProcessPrivileges(uintptr_t ProcessHandle, TPrivilegeList& List, uint32_t& ElevationType);
// The groups of the process (no SIDs here: SID empty, Flags 0).
void GetProcessGroups(uintptr_t ProcessHandle, TTokenGroupList& List);
// SID text of an account; empty (accounts have no SIDs here).
std::string GetAccountSIDText(const std::string& Machine, const std::string& Account);
// Account name of a SID; empty when it cannot be resolved (always here).
std::string GetAccountNameOfSID(const TSID& Sid, const std::string& Machine);
// Fills the record of a window (without a window system: only Handle, and the style lists
// when asked).
void FillWindowRecord(uintptr_t Window, bool StyleLists, TWindowRecord& Record);
// Type and name of a handle (an open descriptor) of process Record.PID: files and sockets by
// their link text ("/path", "socket:[n]"), the file position when FilePos was -1 on entry.
// Types: File (28) for every descriptor. False when the descriptor cannot be inspected.
bool GetHandleInfo(uintptr_t ProcessHandle, THandleRecord& Record,
                   const std::vector<int32_t>* Types, uint32_t TimeLimitMs);

// Top-level windows of a process (none without a window system: 0).
uintptr_t FindProcessWindow(uint32_t ProcessId, bool AnyWindow);
int CountProcessWindows(uint32_t ProcessId, bool OnlyVisible);
std::string GetWindowTextTimeout(uintptr_t Window, uint32_t TimeoutMs);
// The names of the set style bits, in the order of the style tables.
std::vector<std::string> WindowStyleNames(int32_t Style);
std::vector<std::string> WindowExStyleNames(int32_t ExStyle);  // empty unless ExStyle > 0
std::vector<std::string> ClassStyleNames(int32_t ClassStyle);

// ---------------------------------------------------------------------------------------------
// Operating-system facts
// ---------------------------------------------------------------------------------------------

enum class TOSVersion : uint8_t {
  osUnknown, os2K, osXP, os2K3, osVista, os2K8, osSeven, os2K8R2, osWin8, os2K12, osBlue,
  os2K12R2, osWin10, os2K16, os2K19, osWin11
};
enum class TNtProductType : uint8_t {
  ptUnknown, ptWorkStation, ptServer, ptAdvancedServer, ptDataCenter, ptWeb
};
enum class TNTSuite : uint8_t {
  suSmallBusiness, suEnterprise, suBackOffice, suCommunications, suTerminal,
  suSmallBusinessRestricted, suEmbeddedNT, suDataCenter, suSingleUserTS, suPersonal, suBlade,
  suEmbeddedRestricted, suStorageServer, suComputeCluster, suHomeServer
};
// Set of TNTSuite, bit i for member i.
struct TNTSuites {
  uint16_t Bits = 0;
  bool Has(TNTSuite s) const { return Bits & (1u << static_cast<unsigned>(s)); }
};

inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;

// OSVERSIONINFOEXW.
struct TOSVersionInfoEx {
  uint32_t dwMajorVersion = 0, dwMinorVersion = 0, dwBuildNumber = 0, dwPlatformId = 0;
  std::string szCSDVersion;
  uint16_t wServicePackMajor = 0, wServicePackMinor = 0, wSuiteMask = 0;
  uint8_t wProductType = 0;
};

// SYSTEM_INFO.
struct TSystemInfo {
  uint16_t wProcessorArchitecture = 0;
  uint32_t dwPageSize = 0;
  uint64_t dwActiveProcessorMask = 0;
  uint32_t dwNumberOfProcessors = 0;
  uint32_t dwProcessorType = 0;
  uint32_t dwAllocationGranularity = 0;
  uint16_t wProcessorLevel = 0, wProcessorRevision = 0;
};

// MEMORYSTATUSEX.
struct TMemoryStatusEx {
  uint32_t dwMemoryLoad = 0;
  uint64_t ullTotalPhys = 0, ullAvailPhys = 0, ullTotalPageFile = 0, ullAvailPageFile = 0;
  uint64_t ullTotalVirtual = 0, ullAvailVirtual = 0, ullAvailExtendedVirtual = 0;
};

// What the Windows naming needs besides the version record and the architecture.
struct TWindowsNameInputs {
  bool ProductInfoBound = false;   // GetProductInfo offered
  uint32_t ProductInfoType = 0;    // its answer
  bool HasInstallDate = false;     // CurrentVersion InstallDate
  uint32_t InstallDate = 0;        // seconds since 1970 (UTC)
  bool ServerR2 = false, Starter = false, TabletPC = false, MediaCenter = false;  // metrics
  bool IsWinPE = false;
  std::string WinPEVersion;
};

struct TWindowsNameResult {
  std::string Name, Edition, FullText;
  TOSVersion OSVersion = TOSVersion::osUnknown;
  TNtProductType OSProductType = TNtProductType::ptUnknown;
  TNTSuites OSSuites;
  bool IsOS64bit = false;
  double OSInstallDate = 0;  // date-time, UTC
};

// Edition text of a GetProductInfo product type; empty for a type not in the table.
std::string EditionText(uint32_t ProductType);
// Name, edition and generation of a Windows version (the naming table).
TWindowsNameResult GetWindowsNameAndEdition(const TOSVersionInfoEx& Version,
                                            const TSystemInfo& System,
                                            const TWindowsNameInputs& Inputs);
// "Service Pack " to "SP", "Professional" to "Pro", ... ; blanks collapsed, trimmed.
std::string ShortenOSName(const std::string& Name);

// Registry facts of CurrentVersion (empty when missing): the build number with ".UBR", the
// build label (BuildLabEx over BuildLab), installation type and product name.
std::string GetOSBuildText(uint32_t BuildNumber);
std::string GetOSBuildLab();
void GetInstallationTypeAndProduct(std::string& InstallationType, std::string& ProductName);
bool IsWinPE();
std::string GetWinPEVersion();
// The first Microsoft account of the current user; empty when none.
std::string GetLiveAccountName();
// The profile (home) folder of User (empty: the current user); empty when unknown.
std::string GetUserProfilePath(const std::string& User);

// Corrects the version numbers through the native API (not offered here: unchanged).
void GetRealOSVersion(TOSVersionInfoEx& Version);
std::string GetMachineName();       // the computer name (upper case); empty when refused
std::string GetCurrentUserName();   // the effective user's name; empty on failure
// Major and minor of the running kernel ("6.1"); empty when unknown.
std::string GetKernelVersion();
// The name from the kernel file's version resource; "WinPE <version>" on Windows PE; empty
// without a version resource (always here).
std::string GetTrueWindowsName();
// Windows locale facts: no locale ids here (0, empty text, empty lists).
int GetUserLanguageID();
std::string GetLocaleText(uint32_t LCID, uint32_t LCType);
void FillLocaleList(std::vector<std::string>& List);
void FillCodePageList(std::vector<std::string>& List);

// The facts set once at start-up; read-only afterwards.
struct TOSFacts {
  TSystemInfo SystemInfo;
  TOSVersionInfoEx OSVersionInfo;
  std::string OSName, OSEdition, OSFullName;
  TOSVersion OSVersion = TOSVersion::osUnknown;
  std::string OSServicePack, OSBuildText, OSBuildLab, OSProductName, OSInstallationType;
  double OSInstallDate = 0;
  TNtProductType OSProductType = TNtProductType::ptUnknown;
  TNTSuites OSSuites;
  bool IsServerOS = false, IsOS64bit = false;
  bool Is2K = false, IsXP = false, Is2K3 = false, IsVista = false, IsSeven = false,
       IsWin8 = false, Is2K12 = false, IsBlue = false, IsWin10 = false;
  std::string MachineName, UserName, UserSID, UserProfilePath, UserMSAccount;
  std::string KernelVersion, TrueOSName;
  bool IsVersionEmulated = false;
  TMemoryStatusEx MemoryStatus;
  uint64_t TotalPhysicalMemory = 0;
  std::string ExeFileName;
  TVersionInfo ExeVersionInfo;  // the version compiled into the program
  int UserLanguageID = 0;
  TSessionTypes CurrentSessionTypes;
  std::vector<std::string> LocaleList, CodePageList;
  TVolumeTable VolumeTable;
  std::string DeviceClassKey;
  std::string MachineId;  // the installation's identifier (/etc/machine-id)
};

// Computes the facts from the platform layer (below the current fixture root).
TOSFacts BuildOSFacts();
// The program's facts: built by the first call (or InitOSFacts), read-only afterwards; built
// anew below a changed file-system root (tests), the earlier ones kept until the shut-down.
const TOSFacts& OSFacts();
// Start-up step (nested calls count; the first builds the facts and adds the registry
// providers of hardware facts) and its shut-down step (the last one frees them).
void InitOSFacts();
void FinalizeOSFacts();
// Sets the program's format settings from the user's locale.
void InitFormatSettings();

}  // namespace sorvik
