// The process snapshot thread: a live table of the running processes with CPU, memory and
// I/O usage between passes, machine-wide processor, memory and power figures, and threads,
// modules and handles of watched processes. Also the class routines that read machine
// figures and one process's details without a running thread.
//
// Linux: every snapshot field comes from /proc (platform/procfs.h). There are no pseudo
// processes (no idle process 0, no kernel process 4), no cycle counters and no processor
// performance distribution (the cycle figures stay 0, the performance fraction -1), and no
// windows, GUI objects or DPI figures (0). A process is System when it is a kernel thread or
// runs under a system account (real user id below UID_MIN of /etc/login.defs, 1000 by
// default). Command lines and environments are read only when asked for (ReadCommandLines,
// ReadEnvironments): without them CommandLine is the image name and Environment empty.
//
// Thread-safety: InternalLock guards the table, the watch list, the thread texts and every
// setting; a pass holds it from the tick update to the end of the sample reset, so readers
// see a finished pass. OnSample runs on the worker outside the lock; OnInterval is queued for
// the owner's thread (ProcessPendingEvents).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "collectors/ORU_MonitorThread.h"
#include "collectors/Sorvik_CommonDefs.h"
#include "collectors/Sorvik_Lists.h"

namespace sorvik {

struct TCPURecord {
  uint32_t Number = 0;
  double Usage = 0;
  uint32_t CurrentClock = 0, MaxClock = 0;
  double _Fraction = 0;
};

struct TCPUData {
  std::vector<TCPURecord> Items;
  // Index of the entry with that processor number; -1 when absent.
  int GetNumberIndex(uint32_t ANumber) const;
};

enum class TSampleMethod : uint8_t { smCurrent, smAverage };

struct TSampleRecord {
  uint32_t ID = 0, SessionID = 0;
  std::string Name;
  double CPUUsage = 0;
  int64_t MemUsage = 0;
  TDateTime CreateTime = 0;
  std::string CommandLine, Username;
};
using TSampleData = std::vector<TSampleRecord>;

class TSysProcMonThread;
using TSysProcMonNotifyEvent = std::function<void(TSysProcMonThread* Sender)>;
using TSysProcMonSampleEvent =
    std::function<void(TSysProcMonThread* Sender, const TSampleData& ASampleData)>;

// The system's memory counters of one process (PROCESS_MEMORY_COUNTERS_EX).
struct TProcessMemoryCounters {
  uint32_t cb = 44, PageFaultCount = 0;
  uint64_t PeakWorkingSetSize = 0, WorkingSetSize = 0;
  uint64_t QuotaPeakPagedPoolUsage = 0, QuotaPagedPoolUsage = 0;
  uint64_t QuotaPeakNonPagedPoolUsage = 0, QuotaNonPagedPoolUsage = 0;
  uint64_t PagefileUsage = 0, PeakPagefileUsage = 0, PrivateUsage = 0;
};

class TSysProcMonThread : public TMonitorThread {
 public:
  // Suspended; the owner resumes it. Defaults as documented on each property.
  TSysProcMonThread();
  ~TSysProcMonThread() override;

  // ---- settings (each under the lock) ----
  uint32_t Interval() const;
  // Also raises a nonzero SamplePeriod below the new value to it.
  void SetInterval(uint32_t Value);
  uint32_t SamplePeriod() const;
  // A nonzero value below Interval is stored as Interval.
  void SetSamplePeriod(uint32_t Value);
  TSampleMethod SampleMethod() const;
  void SetSampleMethod(TSampleMethod Value);
  bool AutoSuspend() const;
  void SetAutoSuspend(bool Value);
#define SORVIK_FLAG(Name)  \
  bool Name() const;       \
  void Set##Name(bool Value);
  SORVIK_FLAG(PerformanceMeasuring)    // on
  SORVIK_FLAG(EvaluateProcessInfo)     // on
  SORVIK_FLAG(EvaluateSecurityInfo)    // on
  SORVIK_FLAG(RetrieveProcessIcon)     // on (no icons here)
  SORVIK_FLAG(RetrieveProcessVersionInfo)  // on
  SORVIK_FLAG(AskFullProcessAccess)    // on
  SORVIK_FLAG(EvaluateSymbols)         // off
  SORVIK_FLAG(CalculateHash)           // off
  SORVIK_FLAG(EnumerateHandles)        // off
  SORVIK_FLAG(EnumerateModules)        // off
  SORVIK_FLAG(EnumerateThreads)        // off
  SORVIK_FLAG(ReadCommandLines)        // off
  SORVIK_FLAG(ReadEnvironments)        // off; watched processes only
#undef SORVIK_FLAG
  void SetOnInterval(TSysProcMonNotifyEvent Value);
  void SetOnSample(TSysProcMonSampleEvent Value);
  // Replaces the millisecond tick source (tests).
  void SetTickSource(std::function<uint64_t()> Value);

  // ---- figures of the last pass ----
  int RecordCount() const;
  double CPUUsage() const;
  uint32_t CPUCurrentClock() const;
  uint32_t CPUMaxClock() const;
  uint8_t CPUCoreCount() const;
  uint32_t CPUCount() const;
  uint32_t MaxCPUUsageProcessID() const;
  uint32_t MaxMemUsageProcessID() const;
  uint32_t MaxIOUsageProcessID() const;
  uint64_t TotalProcessPrivateBytes() const;
  uint64_t TotalProcessWorkingSet() const;
  bool ACPower() const;
  uint8_t BatteryRemaining() const;
  uint32_t BatteryStatus() const;
  int64_t BatterySecondsRemaining() const;
  TProcessRecord CurrentProcess() const;

  // ---- table ----
  void Clear();
  void ClearWatch();
  void SetWatchedProcess(uint32_t APID, bool AValue);
  bool IsProcessWatched(uint32_t APID) const;
  void GetProcessList(std::vector<TProcessRecord>& AList) const;
  // A zeroed record for an index at or past RecordCount / an unknown id.
  void GetRecord(int AIndex, TProcessRecord& ARecord) const;
  void GetRecordByPID(uint32_t APID, TProcessRecord& ARecord) const;
  // REQUIRES: Index below the logical-processor count.
  TCPURecord GetCPURecord(uint8_t Index) const;
  // "%d=%s" (id, ImageName) of the children of APID and of their descendants.
  void GetChildProcesses(uint32_t APID, std::vector<std::string>& AList) const;
  void SkipFirstPass();

  // ---- thread texts ----
  std::string GetThreadText(uint32_t AID) const;
  void SetThreadText(uint32_t AID, const std::string& AText);
  void RemoveThreadText(uint32_t AID);
  void SaveThreadTexts(const std::string& AFilename, bool ANoLock);
  void LoadThreadTexts(uint32_t APID, const std::string& AFilename, bool ANoLock);
  // The thread's name (comm) where it has one, else the thread text.
  std::string GetThreadDesc(uint32_t AID) const;
  void SetThreadDesc(uint32_t AID, const std::string& ADescription, const std::string& AFilename);
  void RemoveThreadDesc(uint32_t AID, const std::string& AFilename);

  // One pass (steps 1 to 5 of the loop) in the calling thread; the loop's body.
  void ExecutePass();
  bool FirstPass() const;

  // ---- class routines: machine figures ----
  static uint64_t TotalPhysMemory();
  static uint64_t FreePhysMemory();
  static uint64_t UsedPhysMemory();
  static uint64_t InstalledMemory();  // whole GiB, rounded up
  static uint64_t InstalledMemoryOf(uint64_t TotalBytes);
  static uint32_t MemoryLoad();
  static uint64_t TotalVirtualMemory();
  static uint64_t FreeVirtualMemory();
  static uint64_t LimitCommitCharge();
  static uint64_t CurrentCommitCharge();
  static uint64_t SystemCache();
  static uint64_t PagedPool();
  static uint64_t NonPagedPool();
  static uint32_t ThreadCount();
  static uint32_t ProcessCount();
  static uint32_t HandleCount();
  static uint64_t TotalPageFile();
  static uint64_t FreePageFile();
  static uint32_t LogicalCPUCount();
  static uint32_t SessionID();
  static TDateTime BootTime();
  static TDateTime InstallDate();  // 0: not recorded here
  static TDateTime LastShutdown();
  static std::string ReleaseID();
  static std::string DisplayVersion();
  static std::string SystemDisk();  // "/"
  static std::string CPUName();
  static std::string SystemProductName();
  static std::string BaseBoardName();
  static std::string BIOS();
  static uint64_t DiskFreeSpace(const std::string& ADisk);
  static uint64_t DiskTotalSpace(const std::string& ADisk);
  static uint64_t DiskUserFreeSpace(const std::string& ADisk);
  static std::string DiskFileSystem(const std::string& ADisk);

  // ---- class routines: one process ----
  static std::string GetProcessImageNameByHandle(uintptr_t AHandle);
  static std::string GetProcessImageNameByPID(uint32_t APID);
  static TProcessMemoryCounters GetProcessMemoryCountersByHandle(uintptr_t AHandle);
  static TProcessMemoryCounters GetProcessMemoryCountersByPID(uint32_t APID);
  static void GetProcessEnvironment(uint32_t APID, uintptr_t AHandle, std::vector<std::string>& AList);
  static void GetProcessThreads(uint32_t APID, std::vector<TThreadRecord>& AList);
  // The open descriptors of one process merged into AList; every variant reads the same
  // source here.
  static void GetProcessHandles(uint32_t APID, uintptr_t AHandle, std::vector<THandleRecord>& AList);
  static void GetProcessHandlesEx(uint32_t APID, uintptr_t AHandle, std::vector<THandleRecord>& AList);
  static void GetProcessHandlesEx2(uint32_t APID, uintptr_t AHandle, std::vector<THandleRecord>& AList);
  // The mapped files of the process merged into AList; True when that process's mappings were
  // read. A process that cannot be read leaves the list empty (never another process's).
  static bool GetProcessModules(uint32_t APID, std::vector<TModuleRecord>& AList);
  static void GetProcessWindows(uint32_t APID, bool AOnlyVisible, std::vector<TWindowRecord>& AList);
  // Owning process of a thread; 0xFFFFFFFF when no thread has that id.
  static uint32_t FindThreadProcess(uint32_t AThreadID);
  static std::string GetThreadName(uint32_t AID);
  static void SetThreadName(uint32_t AID, const std::string& ADescription);

 protected:
  void Execute() override;

 private:
  struct SnapshotThread {
    uint32_t tid = 0;
    char state = '?';
    int32_t priority = 0, nice = 0;
    uint64_t utime = 0, stime = 0, starttime = 0, ctxt = 0;
    std::string name;
  };
  struct SnapshotEntry {
    uint32_t pid = 0, ppid = 0, session = 0, flags = 0;
    std::string name;
    char state = '?';
    int32_t nice = 0;
    uint32_t thread_count = 0, handle_count = 0;
    uint64_t kernel_time = 0, user_time = 0;  // 100 ns
    TDateTime creation_time = 0;              // local
    TVMCounters vm;
    TIOCounters io;
    uint64_t affinity = 0;
    std::vector<SnapshotThread> threads;
  };
  bool TakeSnapshot(std::vector<SnapshotEntry>& Snap);
  void GetCPUTimes();
  void RefreshData();
  void MergeEntry(const SnapshotEntry& E, double TickDelta);
  void ReadDetails(TProcessRecord& R, const SnapshotEntry& E);
  void RefreshThreads(TProcessRecord& R, const SnapshotEntry& E);
  void BuildSampleData(TSampleData& Data) const;
  TProcessRecord* FindPID(uint32_t APID);
  void ClearUnlocked();

  mutable std::recursive_mutex InternalLock;
  TSysProcMonNotifyEvent FOnInterval;
  uint32_t FInterval = 1000;
  std::vector<TProcessRecord> FList;
  TIntegerList FWatch;
  bool FAutoSuspend = false;
  uint32_t FMaxCPUPID = 0, FMaxMemPID = 0, FMaxIOPID = 0;
  double FPassMaxCPU = 0, FPassMaxMem = 0, FPassMaxIO = 0;
  int32_t FDefaultIcon = 0;
  uint64_t FTotalPPB = 0, FTotalWS = 0;
  bool FFirstPass = true;
  TSample FCPUUsage, FMemory;
  TCPUData FCPUData;
  TSamples FCPUIdle, FCPUKernel, FCPUUser;
  TSample FTicks;
  TSample FCPUMaxClock, FCPUCurClock;
  uint8_t FPSACLine = 1, FPSFlag = 128, FPSPercent = 255;
  uint32_t FPSLifeTime = 0xFFFFFFFFu;
  uint32_t FCPUCount = 1, FCPUPackageCount = 0, FCPUCoreCount = 0;
  std::vector<std::string> FTL;
  TSample FCPUCycle, FCPUIdleCycle, FCPUTotalTime;
  bool FCalcHash = false, FEnumHandles = false, FEnumModules = false, FEnumThreads = false;
  TSysProcMonSampleEvent FOnSample;
  uint32_t FSamplePeriod = 0;
  TSampleMethod FSampleMethod = TSampleMethod::smAverage;
  bool FEvalSym = false;
  TProcessRecord FCurrentProcess;
  bool FPerfMeas = true;
  bool FEvalSecInfo = true, FProcIcon = true, FProcVerInfo = true, FEvalProcInfo = true,
       FAskFullProcessAccess = true;
  bool FReadCmdLines = false, FReadEnvironments = false;
  std::string FStage;
  std::string FErrors;
  std::function<uint64_t()> FTickSource;
  uint32_t FUidMin = 1000;
  int64_t FBootTime = 0;
};

}  // namespace sorvik
