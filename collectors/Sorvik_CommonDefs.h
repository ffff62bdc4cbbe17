// Value records that several collectors and the process, thread, handle and window monitors
// share: running statistics, version information, privileges and token groups, the volume
// table and the records of one handle, thread, module, window and process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/Sorvik_Datetime.h"
#include "collectors/Sorvik_Windows.h"

namespace sorvik {

// One measured quantity. The extremes start at 0, so Max never falls below 0, Min never
// rises above 0 and the first delta is measured from a Value of 0.
struct TSample {
  double Value = 0, Delta = 0;
  double Max = 0, Min = 0, MaxDelta = 0, MinDelta = 0;
  double AccumulatedValue = 0, AccumulatedDelta = 0;
  uint32_t AccumulatedCount = 0;

  // Zeroes the sums and the count; without AOnlyAccumulated also the value and extremes.
  void Clear(bool AOnlyAccumulated);
  void Update(double ANewValue);
  double AverageValue() const;  // 0 when nothing was given
  double AverageDelta() const;  // 0 below two values
  // The field rounded to the nearest integer, halves to even.
  int64_t RoundValue() const;
  uint64_t RoundUValue() const;
  int64_t RoundDelta() const;
  int64_t RoundMax() const;
  int64_t RoundMin() const;
  int64_t RoundMaxDelta() const;
  int64_t RoundMinDelta() const;
  int64_t RoundAccumulatedValue() const;
  int64_t RoundAccumulatedDelta() const;
};

struct TSamples {
  std::vector<TSample> Items;  // sized by its users

  void Clear() { Items.clear(); }
  void ClearValues(bool AOnlyAccumulated);
  // REQUIRES: 0 <= AIndex < Count().
  void Update(int AIndex, double ANewValue);
  int Count() const { return static_cast<int>(Items.size()); }
  double Sum() const;
  double SumDelta() const;
  double SumAccumulatedValue() const;
  double SumAccumulatedDelta() const;
  double AverageValue() const;  // 0 for no items
  double AverageDelta() const;
};

struct TVersionInfo {
  std::string FileName, FileVersion, ProductVersion, FileVersionText, ProductVersionText;
  std::string ProductName, CompanyName, Description, Comments, Copyright, Trademarks;
  std::string InternalName, OriginalFilename;
  uint32_t Major = 0, Minor = 0, Release = 0, Build = 0;
  uint32_t ProductMajor = 0, ProductMinor = 0, ProductRelease = 0, ProductBuild = 0;
  std::string SpecialBuild;
  bool PreReleaseBuild = false, DebugBuild = false, PrivateBuild = false;
  std::string BuildTimestamp;

  // The company with the copyright, without repeating what the copyright already says.
  std::string GetCompany() const;
  // Description (or product name, or file name without extension), the version when asked,
  // and the product name when it differs from the description.
  std::string GetFullDesc(bool AIncludeVersion) const;
};

struct TPrivilegeInfo {
  std::string Name, DisplayName;
  uint32_t Flags = 0;
};
using TPrivilegeList = std::vector<TPrivilegeInfo>;

struct TTokenGroupInfo {
  std::string SID, Domain, Name;
  uint32_t Flags = 0;
};
using TTokenGroupList = std::vector<TTokenGroupInfo>;

struct TVolumeEntry {
  std::string DiskSign, DeviceName, VolumeID;
};

struct TVolumeTable {
  std::vector<TVolumeEntry> Items;
  // Index of the first entry whose DiskSign equals ADiskSign ignoring case; -1 when none.
  int FindVolume(const std::string& ADiskSign) const;
};

struct THandleRecord {
  uint32_t PID = 0;
  uint16_t Handle = 0;
  int32_t Typ = 0;
  uint32_t Access = 0, Address = 0, Attributes = 0;
  std::string Name, TypeName;
  int64_t FilePos = 0;
  bool _Exists = false;
  std::string _ProcessName;
};

struct TThreadRecord {
  uint32_t ID = 0;
  uintptr_t Handle = 0, StartAddress = 0;
  uint32_t ContextSwitchCount = 0, State = 0, WaitReason = 0;
  int32_t Priority = 0, BasePriority = 0;
  double CPUUsage = 0, MaxCPUUsage = 0, AvgCPUUsage = 0;
  int64_t KernelTime = 0, UserTime = 0;
  uint32_t WaitTime = 0;
  TDateTime CreateTime = 0;
  TSample CPUTime, Cycles;
  std::string Text, StartAddressString, Description;
  bool _Exists = false;
};

struct TModuleRecord {
  std::string Name, ImageName;
  uint32_t ImageSize = 0, EntryPoint = 0;
  uintptr_t BaseAddress = 0;
  TVersionInfo VersionInfo;
  int64_t Size = 0;
  bool _Exists = false;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TWindowRecord {
  std::string ClassName, Text;
  uintptr_t Handle = 0;
  uint32_t Process = 0, Thread = 0;
  int32_t ParentWin = 0, WndProc = 0, Instance = 0, ID = 0, UserData = 0, Style = 0, ExStyle = 0;
  TRect Rect, ClientRect;
  int32_t Atom = 0, ClassBytes = 0, WinBytes = 0, ClassWndProc = 0, ClassInstance = 0;
  int32_t Background = 0, Cursor = 0, Icon = 0, ClassStyle = 0;
  std::vector<std::string> Styles, ExStyles, ClassStyles;
  bool Visible = false, Enabled = false;
  uint32_t WindowAffinity = 0;
  TDpiAwareness DPIAwareness = TDpiAwareness::dpiUnavailable;
  bool _Flag = false;
};

struct TProcessPerformanceRecord {
  TSample CPUUsage, PrivateBytes, IOReadUsage, IOWriteUsage, IOOtherUsage, CPUTime, CycleTime;
};

// VM_COUNTERS with the private page count.
struct TVMCounters {
  uint64_t PeakVirtualSize = 0, VirtualSize = 0;
  uint32_t PageFaultCount = 0;
  uint64_t PeakWorkingSetSize = 0, WorkingSetSize = 0;
  uint64_t QuotaPeakPagedPoolUsage = 0, QuotaPagedPoolUsage = 0;
  uint64_t QuotaPeakNonPagedPoolUsage = 0, QuotaNonPagedPoolUsage = 0;
  uint64_t PagefileUsage = 0, PeakPagefileUsage = 0, PrivatePageCount = 0;
};

struct TIOCounters {
  uint64_t ReadOperationCount = 0, WriteOperationCount = 0, OtherOperationCount = 0;
  uint64_t ReadTransferCount = 0, WriteTransferCount = 0, OtherTransferCount = 0;
};

// One process. The record owns its three lists (plain values: copying the record copies
// them, and nothing needs freeing by hand).
struct TProcessRecord {
  uint32_t PID = 0, SessionID = 0;
  uintptr_t Handle = 0;
  std::string Name, ImageName, DomainName, UserName, CommandLine, Environment, ParentImage,
      ParentCmd;
  uint32_t Priority = 0, BasePriority = 0, ParentPID = 0, HandleCount = 0, GDIHandleCount = 0,
           USERHandleCount = 0, ThreadCount = 0;
  uintptr_t Affinity = 0;
  TVMCounters VMCounters;
  TIOCounters IOCounters;
  uint64_t KernelTime = 0, UserTime = 0;
  TPrivilegeList Privileges;
  TTokenGroupList Groups;
  uint32_t Platform = 0;
  TDateTime CreationTime = 0;
  TVersionInfo VersionInfo;
  TProcessPerformanceRecord Performance;
  bool IsSuspended = false, System = false;
  uint32_t Elevation = 0;
  TDpiAwareness DpiAwareness = TDpiAwareness::dpiUnavailable;
  uint64_t Cycles = 0;
  int32_t ChildCount = 0;
  uint64_t ChildInstancesPrivateBytes = 0;
  double ChildInstancesUsage = 0;
  int32_t WindowCount = 0;
  std::vector<TThreadRecord> ThreadList;
  std::vector<TModuleRecord> ModuleList;
  std::vector<THandleRecord> HandleList;
  bool IsNew = false;
  std::string SHA1;
  bool _Exists = false;
  int32_t _ImageIndex = 0;

  // Every field to its zero value and the three lists empty.
  void Initialize();
  // Closes the process handle (platform/process.h) and empties the three lists.
  void Finalize();
  // Index of the first thread with that id; -1 when none.
  int IndexOfThread(uint32_t ATID) const;
};

// Fills the block with zero bytes; nothing for a size of 0 or less.
void ZeroMem(void* Block, int Size);

}  // namespace sorvik
