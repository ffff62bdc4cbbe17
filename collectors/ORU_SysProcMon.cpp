/*
 * Keeps a table of the running processes with their processor, memory and I/O figures, renewed by
 * a thread in repeated passes. Execute calls ExecutePass, which takes the time, reads the
 * processor counters, has RefreshData merge a fresh snapshot into FList and then hands results to
 * the event handlers. Usage figures come from the difference between two passes, so the first pass
 * raises no events. FList, the settings and the totals are shared with callers under InternalLock,
 * and callers receive copies. The class routines towards the end read their figures directly and
 * need no pass.
 */
#include "collectors/ORU_SysProcMon.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "collectors/ORU_Startup.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_StrUtils.h"
#include "collectors/Sorvik_Windows.h"
#include "platform/absence.h"
#include "platform/accounts.h"
#include "platform/fsroot.h"
#include "platform/logfile.h"
#include "platform/memstatus.h"
#include "platform/mounts.h"
#include "platform/osinfo.h"
#include "platform/paths.h"
#include "platform/proclist.h"
#include "platform/process.h"
#include "platform/procfs.h"
#include "platform/registry.h"
#include "platform/sessions.h"

namespace sorvik {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// kWaiting together with kSuspendedReason is the pair MergeEntry looks for when it decides whether
// a whole process is suspended.
constexpr uint32_t kWaiting = 5, kRunning = 2, kSuspendedReason = 5;
constexpr uint64_t kHundredNs = 10000000;

uint64_t TicksTo100ns(uint64_t ticks) {
  // The division comes first and is done in whole numbers: at 100 ticks per second one tick is
  // 100000 units, so 250 ticks become 25000000, which is 2.5 seconds.
  return ticks * (kHundredNs / platform::ClockTicksPerSecond());
}

// Windows priority class of a nice value.
uint32_t PriorityClassOfNice(int32_t nice) {
  // The order of the tests forms the ranges: up to -15, -14 to -1, 0, 1 to 14, and 15 upwards.
  // BasePriorityOfNice cuts at the same points, so change both together or class and base priority
  // will disagree. Nice 10, for instance, gives 0x4000 here and 6 there.
  if (nice <= -15) return 0x80;    // high
  if (nice < 0) return 0x8000;     // above normal
  if (nice == 0) return 0x20;      // normal
  if (nice < 15) return 0x4000;    // below normal
  return 0x40;                     // idle
}
// Windows base priority of a nice value.
int32_t BasePriorityOfNice(int32_t nice) {
  if (nice <= -15) return 13;
  if (nice < 0) return 10;
  if (nice == 0) return 8;
  if (nice < 15) return 6;
  return 4;
}
// Every state letter other than R counts as waiting, so sleeping, stopped and zombie tasks all
// come out as kWaiting; WaitReasonOf then tells the stopped ones apart.
uint32_t ThreadStateOf(char s) { return s == 'R' ? kRunning : kWaiting; }
// T and t are the stopped and traced states of Linux; other letters give reason 0.
uint32_t WaitReasonOf(char s) { return s == 'T' || s == 't' ? kSuspendedReason : 0; }

TDateTime LocalTimeOfMs(int64_t ms) {
  // A TDateTime counts days, so the milliseconds left over after the whole seconds are divided by
  // the 86400000 in a day. For 1500 ms that is second 1 plus 500 / 86400000.
  return UTCToLocalTime(UnixToDateTime(ms / 1000) + static_cast<double>(ms % 1000) / 86400000.0);
}

// The process's creation time: boot time plus its start ticks, local.
TDateTime CreationTimeOf(int64_t boot_time, uint64_t starttime) {
  const uint64_t hz = platform::ClockTicksPerSecond();
  // Multiplying before dividing keeps the fraction of a second. With boot time 1000 and 250 start
  // ticks at 100 per second the result is 1000000 + 2500 = 1002500 ms; RefreshData compares this
  // time to tell a reused process id from the same process.
  return LocalTimeOfMs(boot_time * 1000 + static_cast<int64_t>(starttime * 1000 / hz));
}

// The read status is dropped on purpose: a key that could not be read is simply not in the map,
// and MemValue turns that into 0.
std::map<std::string, uint64_t> Meminfo() {
  std::map<std::string, uint64_t> m;
  (void)platform::ReadMeminfoValues(&m);
  return m;
}

uint64_t MemValue(const std::map<std::string, uint64_t>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

// A missing key or value must not break a caller that joins several texts, so an exception from
// the registry read becomes an empty string.
std::string ReadMachineValue(const char* key, const char* name) {
  try {
    return Trim(ReadRegValueAsStr(platform::HKEY_LOCAL_MACHINE, key, name, false));
  } catch (...) {
    return {};
  }
}

std::string ReadBiosValue(const char* name) {
  return ReadMachineValue("HARDWARE\\DESCRIPTION\\System\\BIOS", name);
}

// The mount of a disk text ("/" or a drive letter "C:").
std::string MountPointOfDisk(const std::string& ADisk) {
  // A path is taken as it stands, without checking that something is mounted there.
  if (!ADisk.empty() && ADisk[0] == '/') return ADisk;
  // A drive letter is looked up without regard to case, so "c:" finds the entry with letter C.
  // Without a match, or when the drives cannot be read, the result is empty and the Disk routines
  // answer 0 or an empty text.
  if (ADisk.size() >= 2 && ADisk[1] == ':') {
    std::vector<platform::DriveEntry> drives;
    if (platform::ReadDrives(&drives).ok())
      for (const auto& d : drives)
        if (std::toupper(static_cast<unsigned char>(ADisk[0])) == d.letter) return d.mount.mount_point;
  }
  return {};
}

// Fills the fields that follow from one stat reading and leaves Handle, Text and the usage samples
// alone, so RefreshThreads can apply it to an existing record without losing its history. The tick
// counts are turned into 100 ns units here.
void ThreadFromStat(const platform::ProcStat& st, uint32_t tid, const std::string& name,
                    uint64_t ctxt, TDateTime create, TThreadRecord& t) {
  t.ID = tid;
  t.State = ThreadStateOf(st.state);
  t.WaitReason = WaitReasonOf(st.state);
  t.Priority = BasePriorityOfNice(st.nice);
  t.BasePriority = t.Priority;
  t.KernelTime = static_cast<int64_t>(TicksTo100ns(st.stime));
  t.UserTime = static_cast<int64_t>(TicksTo100ns(st.utime));
  t.ContextSwitchCount = static_cast<uint32_t>(ctxt);
  t.CreateTime = create;
  t.Description = name;
}

}  // namespace

// Finds the position of a processor by its number, or -1. RefreshData needs this because clock
// readings are matched by processor number and not by their place in the list.
int TCPUData::GetNumberIndex(uint32_t ANumber) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].Number == ANumber) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Construction and settings
// ---------------------------------------------------------------------------------------------

TSysProcMonThread::TSysProcMonThread() {
  // Ignoring duplicates means that watching a process twice leaves one entry, so a single
  // SetWatchedProcess(id, false) ends the watch.
  FWatch.SetDuplicates(TDuplicates::dupIgnore);
  uint32_t logical = 0;
  GetProcessorCounts(FCPUPackageCount, FCPUCoreCount, logical);
  // FCPUCount is used as a divisor in the usage formulas, hence at least 1. The sample tables are
  // sized from it once, and the loops in GetCPUTimes and RefreshData rely on that size.
  FCPUCount = std::max<uint32_t>(1, LogicalCPUCount());
  FCPUData.Items.resize(FCPUCount);
  for (uint32_t i = 0; i < FCPUCount; ++i) FCPUData.Items[i].Number = i;
  FCPUIdle.Items.resize(FCPUCount);
  FCPUKernel.Items.resize(FCPUCount);
  FCPUUser.Items.resize(FCPUCount);
  FCPUCycle.Clear(false);
  FCPUIdleCycle.Clear(false);
  FCPUTotalTime.Clear(false);
  // Gives the clock a starting value, so that the first pass measures the time since construction
  // and not since the start of the tick counter.
  FTicks.Update(static_cast<double>(TickCount64()));
  FUidMin = platform::ReadUidMin();
  FCurrentProcess.Initialize();
}

TSysProcMonThread::~TSysProcMonThread() {
  {
    // Taking the handler away under the lock keeps a pass that is still running from queueing a
    // further interval event, because ExecutePass tests FOnInterval under the same lock.
    Lock l(InternalLock);
    FOnInterval = nullptr;
  }
  // Stop is called with the lock released: a running pass takes InternalLock itself and could not
  // finish while this thread held it.
  Stop();
  Lock l(InternalLock);
  ClearUnlocked();
}

// Defines a getter and a setter that take the lock for one field. A pass holds the same lock while
// it refreshes the table, so a setting changed from another thread takes effect between two
// refreshes and not halfway through one.
#define SORVIK_PROP(Type, Name, Field)             \
  Type TSysProcMonThread::Name() const {           \
    Lock l(InternalLock);                          \
    return Field;                                  \
  }                                                \
  void TSysProcMonThread::Set##Name(Type Value) {  \
    Lock l(InternalLock);                          \
    Field = Value;                                 \
  }
SORVIK_PROP(TSampleMethod, SampleMethod, FSampleMethod)
SORVIK_PROP(bool, AutoSuspend, FAutoSuspend)
SORVIK_PROP(bool, PerformanceMeasuring, FPerfMeas)
SORVIK_PROP(bool, EvaluateProcessInfo, FEvalProcInfo)
SORVIK_PROP(bool, EvaluateSecurityInfo, FEvalSecInfo)
SORVIK_PROP(bool, RetrieveProcessIcon, FProcIcon)
SORVIK_PROP(bool, RetrieveProcessVersionInfo, FProcVerInfo)
SORVIK_PROP(bool, AskFullProcessAccess, FAskFullProcessAccess)
SORVIK_PROP(bool, EvaluateSymbols, FEvalSym)
SORVIK_PROP(bool, CalculateHash, FCalcHash)
SORVIK_PROP(bool, EnumerateHandles, FEnumHandles)
SORVIK_PROP(bool, EnumerateModules, FEnumModules)
SORVIK_PROP(bool, EnumerateThreads, FEnumThreads)
SORVIK_PROP(bool, ReadCommandLines, FReadCmdLines)
SORVIK_PROP(bool, ReadEnvironments, FReadEnvironments)
#undef SORVIK_PROP

uint32_t TSysProcMonThread::Interval() const {
  Lock l(InternalLock);
  return FInterval;
}

void TSysProcMonThread::SetInterval(uint32_t Value) {
  Lock l(InternalLock);
  FInterval = Value;
  // Keeps the rule that FSamplePeriod is either 0 (no sampling) or at least FInterval. Raising the
  // interval from 1000 to 3000 with a period of 2000 lifts the period to 3000 as well.
  if (FSamplePeriod != 0 && FSamplePeriod < Value) FSamplePeriod = Value;
}

uint32_t TSysProcMonThread::SamplePeriod() const {
  Lock l(InternalLock);
  return FSamplePeriod;
}

void TSysProcMonThread::SetSamplePeriod(uint32_t Value) {
  Lock l(InternalLock);
  // The same rule from the other side: 0 switches sampling off, and a value below the interval is
  // raised to it. With an interval of 1000, a period of 500 is stored as 1000.
  FSamplePeriod = Value != 0 && Value < FInterval ? FInterval : Value;
}

void TSysProcMonThread::SetOnInterval(TSysProcMonNotifyEvent Value) {
  Lock l(InternalLock);
  FOnInterval = std::move(Value);
}

void TSysProcMonThread::SetOnSample(TSysProcMonSampleEvent Value) {
  Lock l(InternalLock);
  FOnSample = std::move(Value);
}

void TSysProcMonThread::SetTickSource(std::function<uint64_t()> Value) {
  Lock l(InternalLock);
  FTickSource = std::move(Value);
  // Readings of two different clocks cannot be subtracted from each other, so the old ones are
  // dropped and the new source supplies a fresh starting value. An empty function goes back to
  // TickCount64.
  FTicks.Clear(false);
  FTicks.Update(static_cast<double>(FTickSource ? FTickSource() : TickCount64()));
}

int TSysProcMonThread::RecordCount() const {
  Lock l(InternalLock);
  return static_cast<int>(FList.size());
}
double TSysProcMonThread::CPUUsage() const {
  Lock l(InternalLock);
  return FCPUUsage.Value;
}
uint32_t TSysProcMonThread::CPUCurrentClock() const {
  Lock l(InternalLock);
  return static_cast<uint32_t>(FCPUCurClock.RoundUValue());
}
uint32_t TSysProcMonThread::CPUMaxClock() const {
  Lock l(InternalLock);
  return static_cast<uint32_t>(FCPUMaxClock.RoundUValue());
}
uint8_t TSysProcMonThread::CPUCoreCount() const {
  Lock l(InternalLock);
  return static_cast<uint8_t>(FCPUCoreCount);
}
uint32_t TSysProcMonThread::CPUCount() const {
  Lock l(InternalLock);
  return FCPUCount;
}
// 0 means that no process had a figure above 0 in the last pass; the same holds for the memory and
// I/O counterparts below.
uint32_t TSysProcMonThread::MaxCPUUsageProcessID() const {
  Lock l(InternalLock);
  return FMaxCPUPID;
}
uint32_t TSysProcMonThread::MaxMemUsageProcessID() const {
  Lock l(InternalLock);
  return FMaxMemPID;
}
uint32_t TSysProcMonThread::MaxIOUsageProcessID() const {
  Lock l(InternalLock);
  return FMaxIOPID;
}
uint64_t TSysProcMonThread::TotalProcessPrivateBytes() const {
  Lock l(InternalLock);
  return FTotalPPB;
}
uint64_t TSysProcMonThread::TotalProcessWorkingSet() const {
  Lock l(InternalLock);
  return FTotalWS;
}
bool TSysProcMonThread::ACPower() const {
  Lock l(InternalLock);
  return FPSACLine != 0;
}
uint8_t TSysProcMonThread::BatteryRemaining() const {
  Lock l(InternalLock);
  return FPSPercent;
}
uint32_t TSysProcMonThread::BatteryStatus() const {
  Lock l(InternalLock);
  return FPSFlag;
}
int64_t TSysProcMonThread::BatterySecondsRemaining() const {
  Lock l(InternalLock);
  return static_cast<int64_t>(FPSLifeTime);
}
TProcessRecord TSysProcMonThread::CurrentProcess() const {
  Lock l(InternalLock);
  return FCurrentProcess;
}
bool TSysProcMonThread::FirstPass() const {
  Lock l(InternalLock);
  return FFirstPass;
}

// ---------------------------------------------------------------------------------------------
// Table
// ---------------------------------------------------------------------------------------------

void TSysProcMonThread::ClearUnlocked() {
  // The caller must hold InternalLock. Records are finalized before the list lets go of them, as
  // is done for ended processes in RefreshData. The watch list and the stored thread texts go too,
  // so processes have to be watched again afterwards.
  for (TProcessRecord& r : FList) r.Finalize();
  FList.clear();
  FWatch.Clear();
  FTL.clear();
}

void TSysProcMonThread::Clear() {
  Lock l(InternalLock);
  ClearUnlocked();
}

void TSysProcMonThread::ClearWatch() {
  Lock l(InternalLock);
  FWatch.Clear();
}

void TSysProcMonThread::SetWatchedProcess(uint32_t APID, bool AValue) {
  Lock l(InternalLock);
  if (AValue) {
    FWatch.Add(APID);
  } else {
    int i = FWatch.IndexOf(APID);
    if (i >= 0) FWatch.Delete(i);
  }
  if (TProcessRecord* r = FindPID(APID)) {
    // An empty name makes MergeEntry call ReadDetails again on the next pass, provided
    // EvaluateProcessInfo is on. The thread, module and handle lists are emptied so that they
    // start afresh when watching begins and do not go stale when it ends.
    r->Name.clear();
    // Clearing the list does not close the thread handles, so they are closed first.
    for (TThreadRecord& t : r->ThreadList) platform::CloseProcessHandle(t.Handle);
    r->ThreadList.clear();
    r->ModuleList.clear();
    r->HandleList.clear();
  }
}

bool TSysProcMonThread::IsProcessWatched(uint32_t APID) const {
  Lock l(InternalLock);
  return FWatch.IndexOf(APID) >= 0;
}

// Takes no lock, so the caller must hold it. The pointer leads into FList and becomes invalid as
// soon as a record is added or removed; nullptr means that the id is not in the table.
TProcessRecord* TSysProcMonThread::FindPID(uint32_t APID) {
  for (TProcessRecord& r : FList)
    if (r.PID == APID) return &r;
  return nullptr;
}

void TSysProcMonThread::GetProcessList(std::vector<TProcessRecord>& AList) const {
  Lock l(InternalLock);
  AList.clear();
  AList.reserve(FList.size());
  for (const TProcessRecord& r : FList) AList.push_back(r);
}

void TSysProcMonThread::GetRecord(int AIndex, TProcessRecord& ARecord) const {
  Lock l(InternalLock);
  // The table may shrink between a call of RecordCount and this one, so an index out of range is
  // an ordinary case and yields an initialized record.
  if (AIndex >= 0 && AIndex < static_cast<int>(FList.size()))
    ARecord = FList[static_cast<size_t>(AIndex)];
  else
    ARecord.Initialize();
}

void TSysProcMonThread::GetRecordByPID(uint32_t APID, TProcessRecord& ARecord) const {
  Lock l(InternalLock);
  for (const TProcessRecord& r : FList)
    if (r.PID == APID) {
      ARecord = r;
      return;
    }
  ARecord.Initialize();
}

TCPURecord TSysProcMonThread::GetCPURecord(uint8_t Index) const {
  Lock l(InternalLock);
  // Index is a position, which equals the processor number because the constructor numbers the
  // items from 0. Past the end a default record is returned.
  return Index < FCPUData.Items.size() ? FCPUData.Items[Index] : TCPURecord{};
}

void TSysProcMonThread::GetChildProcesses(uint32_t APID, std::vector<std::string>& AList) const {
  Lock l(InternalLock);
  AList.clear();
  // The list of parents grows during the loop, which brings in grandchildren and deeper levels: if
  // 10 is asked for and 20 has parent 10, then a later record with parent 20 matches as well. A
  // record is compared with the ids collected before it in FList order.
  std::vector<uint32_t> parents = {APID};
  for (const TProcessRecord& r : FList) {
    if (std::find(parents.begin(), parents.end(), r.ParentPID) == parents.end()) continue;
    AList.push_back(std::to_string(r.PID) + "=" + r.ImageName);
    parents.push_back(r.PID);
  }
}

// Makes the next pass count as a later one, so that its events are raised.
void TSysProcMonThread::SkipFirstPass() { FFirstPass = false; }

// ---------------------------------------------------------------------------------------------
// Thread texts
// ---------------------------------------------------------------------------------------------

std::string TSysProcMonThread::GetThreadText(uint32_t AID) const {
  Lock l(InternalLock);
  return FindNameValue(FTL, std::to_string(AID), "=");
}

void TSysProcMonThread::SetThreadText(uint32_t AID, const std::string& AText) {
  Lock l(InternalLock);
  // The equals sign belongs to the key, so that id 12 does not match a line that begins with
  // "123=". An existing line is replaced in place, which keeps one line for an id.
  const std::string key = std::to_string(AID) + "=";
  for (std::string& line : FTL)
    if (line.starts_with(key)) {
      line = key + AText;
      return;
    }
  FTL.push_back(key + AText);
}

void TSysProcMonThread::RemoveThreadText(uint32_t AID) {
  Lock l(InternalLock);
  const std::string key = std::to_string(AID) + "=";
  std::erase_if(FTL, [&](const std::string& line) { return line.starts_with(key); });
}

void TSysProcMonThread::SaveThreadTexts(const std::string& AFilename, bool ANoLock) {
  if (Terminated()) return;
  std::vector<std::string> lines;
  // With ANoLock the caller has to make sure that FTL does not change during the copy. Either way
  // the file is written from the copy, so a slow disk does not hold the lock that is taken here.
  if (ANoLock) {
    lines = FTL;
  } else {
    Lock l(InternalLock);
    lines = FTL;
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // A second attempt follows after a short pause, in case the first write fails for a passing
  // reason. If that fails too, the texts stay in memory and the caller is not told.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (platform::ReplaceLogFile(AFilename, text).ok()) return;
    if (attempt == 0) Delay(100);
  }
}

void TSysProcMonThread::LoadThreadTexts(uint32_t APID, const std::string& AFilename, bool ANoLock) {
  std::string text;
  if (!platform::ReadWholeFile(AFilename, &text).ok()) return;
  std::vector<std::string> lines;
  size_t pos = 0;
  // Lines may end in LF or CRLF, and the last one may have no line end at all; without one, pos
  // jumps to the end of the text and the loop stops.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  auto apply = [&] {
    TProcessRecord* r = FindPID(APID);
    if (!r) return;
    for (TThreadRecord& t : r->ThreadList) {
      std::string v = FindNameValue(lines, std::to_string(t.ID), "=");
      // A thread without a line in the file keeps the text it has. FTL is not changed by loading.
      if (!v.empty()) t.Text = v;
    }
  };
  if (ANoLock) {
    apply();
  } else {
    Lock l(InternalLock);
    apply();
  }
}

std::string TSysProcMonThread::GetThreadDesc(uint32_t AID) const {
  std::string name = GetThreadName(AID);
  // The name the system holds for the thread takes precedence; the stored text serves threads
  // whose name is empty or cannot be read.
  return name.empty() ? GetThreadText(AID) : name;
}

void TSysProcMonThread::SetThreadDesc(uint32_t AID, const std::string& ADescription,
                                      const std::string& AFilename) {
  // Names of other processes' threads cannot be set here: the text takes the description.
  SetThreadText(AID, ADescription);
  if (!AFilename.empty()) SaveThreadTexts(AFilename, false);
}

void TSysProcMonThread::RemoveThreadDesc(uint32_t AID, const std::string& AFilename) {
  RemoveThreadText(AID);
  if (!AFilename.empty()) SaveThreadTexts(AFilename, false);
}

// ---------------------------------------------------------------------------------------------
// Pass loop
// ---------------------------------------------------------------------------------------------

void TSysProcMonThread::ExecutePass() {
  bool sample_due = false;
  TSampleData samples;
  TSysProcMonSampleEvent on_sample;
  bool first = false;
  std::string errors;
  {
    Lock l(InternalLock);
    FErrors.clear();
    // The time is taken just before the processor counters, because RefreshData divides the
    // counter differences by the tick difference and both must cover the same span.
    FTicks.Update(static_cast<double>(FTickSource ? FTickSource() : TickCount64()));
    if (FPerfMeas) {
      try {
        GetCPUTimes();
      } catch (const std::exception& e) {
        FErrors += std::string("TSysProcMonThread.GetCPUTimes: ") + e.what() + "\r\n";
      }
    }
    // Decided before the refresh but acted on after it, so the values of this pass still go into
    // the sample.
    sample_due = FSamplePeriod != 0 && FTicks.AccumulatedDelta >= FSamplePeriod;
    try {
      RefreshData();
    } catch (const std::exception& e) {
      // FStage holds the step RefreshData had reached, which puts the place of failure into the
      // message. The pass goes on with whatever was merged up to then.
      FErrors += "TSysProcMonThread.RefreshData[" + FStage + "]: " + e.what() + "\r\n";
    }
    if (sample_due) {
      if (FOnSample) {
        BuildSampleData(samples);
        on_sample = FOnSample;
      }
      // Starts a new averaging period. This has to come after BuildSampleData, which reads the
      // averages that are cleared here.
      FCPUUsage.Clear(true);
      FMemory.Clear(true);
      for (TProcessRecord& r : FList) {
        TProcessPerformanceRecord& p = r.Performance;
        for (TSample* s : {&p.CPUUsage, &p.PrivateBytes, &p.IOReadUsage, &p.IOWriteUsage,
                           &p.IOOtherUsage, &p.CPUTime, &p.CycleTime})
          s->Clear(true);
      }
    }
    first = FFirstPass;
    errors = FErrors;
    if (!first && !Terminated() && FOnInterval) {
      // The event gets its own copy of the handler, so a later SetOnInterval does not affect one
      // that is already queued.
      auto ev = FOnInterval;
      QueueEvent([this, ev] { ev(this); });
    }
  }
  if (!first && !Terminated() && sample_due) {
    // Unlike the interval event, the sample handler runs directly on this thread. The lock is
    // released by now, so the handler can take its time without blocking other threads that read
    // the table; it works on the local copy of the data.
    if (on_sample) on_sample(this, samples);
    Lock l(InternalLock);
    // Restarts the accumulated time, so that the next sample falls due one FSamplePeriod from
    // here.
    FTicks.Clear(true);
  }
  // The log is written from a copy and outside the lock. A pass without errors leaves the file
  // alone.
  if (!errors.empty()) {
    const std::string dir = platform::ExecutableDir();
    (void)platform::ReplaceLogFile(platform::JoinPath(dir, "TSysProcMonThread.log"), Trim(errors));
  }
}

void TSysProcMonThread::Execute() {
  while (!Terminated()) {
    ExecutePass();
    if (!Terminated()) {
      bool first, autosuspend;
      uint32_t interval;
      {
        // The settings are copied so that the wait below runs without the lock; otherwise getters
        // and setters would block for the whole interval.
        Lock l(InternalLock);
        first = FFirstPass;
        autosuspend = FAutoSuspend;
        interval = FInterval;
      }
      // With AutoSuspend the thread makes one pass each time it is resumed. The first pass is
      // exempt and followed by a plain delay, because a second reading is needed before there are
      // differences to report.
      if (autosuspend && !first)
        SuspendSelf();
      else
        Delay(interval);
    }
    Lock l(InternalLock);
    // Cleared after the wait and not in ExecutePass, since the choice between suspending and
    // delaying above still depends on it.
    FFirstPass = false;
  }
}

void TSysProcMonThread::BuildSampleData(TSampleData& Data) const {
  // The caller must hold the lock. smCurrent takes the values of the latest pass; the other
  // setting takes the averages gathered since the last sample.
  const bool cur = FSampleMethod == TSampleMethod::smCurrent;
  TSampleRecord m;
  m.ID = 0;
  m.Name = "System";
  m.CreateTime = BootTime();
  m.CommandLine = OSFacts().OSName;
  m.CPUUsage = cur ? FCPUUsage.Value : FCPUUsage.AverageValue();
  m.MemUsage = cur ? FMemory.RoundValue() : std::llround(FMemory.AverageValue());
  Data.push_back(m);
  for (const TProcessRecord& r : FList) {
    // ID 0 already stands for the machine as a whole, which is the first record, so a process with
    // that id is left out.
    if (r.PID == 0) continue;
    TSampleRecord s;
    s.ID = r.PID;
    s.Name = r.Name;
    s.SessionID = r.SessionID;
    s.CPUUsage = cur ? r.Performance.CPUUsage.Value : r.Performance.CPUUsage.AverageValue();
    s.MemUsage = cur ? r.Performance.PrivateBytes.RoundValue()
                     : std::llround(r.Performance.PrivateBytes.AverageValue());
    s.CreateTime = r.CreationTime;
    s.CommandLine = r.CommandLine;
    s.Username = r.UserName;
    Data.push_back(std::move(s));
  }
}

void TSysProcMonThread::GetCPUTimes() {
  platform::SystemStat st;
  platform::Status s = platform::ReadSystemStat(&st);
  // The exception ends up as a line in FErrors in ExecutePass, and the refresh still runs.
  if (!s.ok()) throw std::runtime_error(s.message());
  if (st.boot_time) FBootTime = st.boot_time;
  if (st.cpus.size() >= FCPUCount) {
    for (uint32_t i = 0; i < FCPUCount; ++i) {
      const platform::CpuTimes& c = st.cpus[i];
      // Time spent waiting for I/O counts as idle, so a machine that waits for its disk does not
      // show as busy.
      FCPUIdle.Update(static_cast<int>(i), static_cast<double>(TicksTo100ns(c.idle + c.iowait)));
      FCPUKernel.Update(static_cast<int>(i),
                        static_cast<double>(TicksTo100ns(c.system + c.irq + c.softirq)));
      FCPUUser.Update(static_cast<int>(i), static_cast<double>(TicksTo100ns(c.user + c.nice)));
    }
    return;
  }
  // The machine totals shared out evenly.
  const platform::CpuTimes& t = st.total;
  // Used when fewer processors are listed than FCPUCount. With 4 processors and a total of 8000000
  // idle units, each is given 2000000, so the per-processor figures are equal but their mean is
  // right.
  const double n = FCPUCount;
  for (uint32_t i = 0; i < FCPUCount; ++i) {
    double idle = static_cast<double>(TicksTo100ns(t.idle + t.iowait)) / n;
    FCPUIdle.Update(static_cast<int>(i), idle);
    FCPUKernel.Update(static_cast<int>(i),
                      static_cast<double>(TicksTo100ns(t.system + t.irq + t.softirq)) / n);
    FCPUUser.Update(static_cast<int>(i), static_cast<double>(TicksTo100ns(t.user + t.nice)) / n);
  }
}

bool TSysProcMonThread::TakeSnapshot(std::vector<SnapshotEntry>& Snap) {
  std::vector<uint32_t> pids;
  // On false RefreshData stops before it touches FList, so a failed listing does not make the
  // processes look ended.
  if (!platform::ListProcessIds(&pids).ok()) return false;
  // GetCPUTimes normally supplies the boot time, but it does not run while PerformanceMeasuring is
  // off, and the creation times below depend on it.
  if (FBootTime == 0) {
    platform::SystemStat st;
    if (platform::ReadSystemStat(&st).ok()) FBootTime = st.boot_time;
  }
  for (uint32_t pid : pids) {
    platform::ProcStat ps;
    if (!platform::ReadProcStat(pid, &ps).ok()) continue;  // gone meanwhile
    SnapshotEntry e;
    e.pid = pid;
    e.ppid = ps.ppid;
    // The logon session (audit session id); processes outside one belong to session 0.
    const platform::DWORD sn = platform::ProcessSessionNumber(static_cast<int32_t>(pid));
    e.session = sn == platform::kNoSession ? 0 : sn;
    e.flags = ps.flags;
    e.state = ps.state;
    e.nice = ps.nice;
    std::string base;
    // The base name is preferred, with the name from the stat data as the fallback.
    e.name = platform::ProcessBaseName(pid, &base).ok() ? base : ps.comm;
    e.kernel_time = TicksTo100ns(ps.stime);
    e.user_time = TicksTo100ns(ps.utime);
    e.creation_time = CreationTimeOf(FBootTime, ps.starttime);
    platform::ProcMemory pm;
    (void)platform::ReadProcMemory(pid, &pm);
    e.vm.PeakVirtualSize = pm.vm_peak;
    e.vm.VirtualSize = pm.vm_size;
    e.vm.PageFaultCount = static_cast<uint32_t>(ps.minflt + ps.majflt);
    e.vm.PeakWorkingSetSize = pm.vm_hwm;
    e.vm.WorkingSetSize = pm.vm_rss;
    // Private memory is taken as the anonymous pages in memory plus those swapped out. No separate
    // page file figures or peaks are read, so the two fields below repeat this value.
    e.vm.PrivatePageCount = pm.rss_anon + pm.vm_swap;
    e.vm.PagefileUsage = e.vm.PrivatePageCount;
    e.vm.PeakPagefileUsage = e.vm.PrivatePageCount;
    e.affinity = pm.cpus_allowed;
    platform::ProcIO io;
    // The I/O counters of other users' processes may be unreadable; the entry is kept and its
    // counters stay as they were initialized.
    if (platform::ReadProcIO(pid, &io).ok()) {
      e.io.ReadOperationCount = io.syscr;
      e.io.WriteOperationCount = io.syscw;
      e.io.ReadTransferCount = io.rchar;
      e.io.WriteTransferCount = io.wchar;
    }
    (void)platform::CountOpenFiles(pid, &e.handle_count);
    std::vector<uint32_t> tids;
    (void)platform::ListThreadIds(pid, &tids);
    for (uint32_t tid : tids) {
      platform::ProcStat ts;
      // A thread can end between the listing and this read, in which case it is left out.
      // thread_count below therefore counts the threads that were read and not the ids listed.
      if (!platform::ReadThreadStat(pid, tid, &ts).ok()) continue;
      SnapshotThread t;
      t.tid = tid;
      t.state = ts.state;
      t.priority = ts.priority;
      t.nice = ts.nice;
      t.utime = ts.utime;
      t.stime = ts.stime;
      t.starttime = ts.starttime;
      t.name = ts.comm;
      e.threads.push_back(std::move(t));
    }
    e.thread_count = static_cast<uint32_t>(e.threads.size());
    Snap.push_back(std::move(e));
  }
  return true;
}

void TSysProcMonThread::RefreshData() {
  FStage.clear();
  // The maxima and totals are rebuilt from nothing by MergeEntry, so they must be reset before the
  // merge or values of ended processes would remain.
  FMaxCPUPID = FMaxMemPID = FMaxIOPID = 0;
  FTotalPPB = FTotalWS = 0;
  FPassMaxCPU = FPassMaxMem = FPassMaxIO = 0;
  platform::PowerStatus ps;
  platform::ReadPowerStatus(&ps);
  FPSACLine = ps.ac_line_status;
  FPSFlag = ps.battery_flag;
  FPSPercent = ps.battery_life_percent;
  FPSLifeTime = ps.battery_life_time;

  if (FPerfMeas) {
    // No cycle counters here: FCPUCycle and FCPUIdleCycle stay 0.
    platform::SystemStat st;
    if (platform::ReadSystemStat(&st).ok()) {
      double total = 0;
      for (const platform::CpuTimes& c : st.cpus)
        total += static_cast<double>(TicksTo100ns(c.user + c.nice + c.system + c.irq + c.softirq +
                                                  c.idle + c.iowait));
      // The sum over the listed processors, idle time included. RefreshThreads divides by the
      // difference between two such sums, so this must be updated before the merge.
      FCPUTotalTime.Update(total);
    }
    std::vector<platform::CpuClock> clocks;
    if (platform::ReadCpuClocks(&clocks).ok()) {
      FCPUMaxClock.Update(clocks.front().max_mhz);
      // No performance distribution: the fraction is unknown, so the reported clocks count.
      FCPUCurClock.Update(clocks.front().current_mhz);
      for (const platform::CpuClock& c : clocks) {
        int i = FCPUData.GetNumberIndex(c.number);
        // The table has a fixed size from construction, so a processor whose number is not in it
        // is passed over.
        if (i < 0) continue;
        FCPUData.Items[static_cast<size_t>(i)].CurrentClock = c.current_mhz;
        FCPUData.Items[static_cast<size_t>(i)].MaxClock = c.max_mhz;
        FCPUData.Items[static_cast<size_t>(i)]._Fraction = -1;
      }
    }
  }

  FStage = "Snapshot";
  std::vector<SnapshotEntry> snap;
  if (!TakeSnapshot(snap)) return;

  FStage = "Reset";
  // First half of a mark and sweep: the marks are cleared here, set again for processes found in
  // the snapshot, and records left unmarked are dropped. The child figures restart at 0 because
  // MergeEntry adds to them.
  for (TProcessRecord& r : FList) {
    r._Exists = false;
    r.ChildCount = 0;
    r.ChildInstancesPrivateBytes = 0;
    r.ChildInstancesUsage = 0;
  }
  // A record lives while its process is seen with the same id and creation time.
  for (const SnapshotEntry& e : snap)
    for (TProcessRecord& r : FList)
      if (r.PID == e.pid && r.CreationTime == e.creation_time) r._Exists = true;

  FStage = "Drop";
  // Ended processes must go before the merge: if an id has been reused, FindPID would otherwise
  // find the old record, and the new process would inherit its handle and counters.
  std::erase_if(FList, [](TProcessRecord& r) {
    if (r._Exists) return false;
    r.Finalize();
    return true;
  });
  FList.shrink_to_fit();

  const double tick_delta = FTicks.Delta;
  if (FPerfMeas) {
    FStage = "Machine";
    FMemory.Update(static_cast<double>(UsedPhysMemory()));
    // Without elapsed time there is nothing to divide by, and the usage figures of the previous
    // pass stay.
    if (tick_delta > 0) {
      double sum = 0;
      for (uint32_t i = 0; i < FCPUCount; ++i) {
        // Idle time is in 100 ns units and ticks are in milliseconds, so idle / ticks / 100 is the
        // idle percentage. In a pass of 1000 ms, 7500000 idle units give 7500 / 100 = 75, which is
        // a usage of 25.
        double u = 100.0 - (FCPUIdle.Items[i].Delta / tick_delta / 100.0);
        // The two clocks are not read at the same instant and processor time advances in whole
        // ticks, so the idle time can exceed the elapsed time: 10100000 units in 1000 ms would
        // give -1.
        u = std::clamp(u, 0.0, 100.0);
        FCPUData.Items[i].Usage = u;
        sum += u;
      }
      FCPUUsage.Update(sum / FCPUCount);
    }
  }

  FStage = "Merge";
  for (const SnapshotEntry& e : snap) MergeEntry(e, tick_delta);
}

void TSysProcMonThread::MergeEntry(const SnapshotEntry& E, double TickDelta) {
  TProcessRecord* R = FindPID(E.pid);
  if (!R) {
    TProcessRecord n;
    n.Initialize();
    // Opened once for a new record and kept in it, so later passes do not open the process again.
    n.Handle = OpenProcessBestAccess(E.pid, 0, FAskFullProcessAccess);
    n.IsNew = true;
    n._ImageIndex = FDefaultIcon;
    n.Performance.CycleTime.Clear(false);
    n.Performance.CPUTime.Clear(false);
    FList.push_back(std::move(n));
    R = &FList.back();
  } else {
    R->IsNew = false;
  }
  const std::string& new_name = E.name;
  R->_Exists = true;
  R->PID = E.pid;
  R->SessionID = E.session;
  R->BasePriority = static_cast<uint32_t>(BasePriorityOfNice(E.nice));
  R->ParentPID = E.ppid;
  // Looked up after a new record has been added, since push_back can move the records and leave an
  // earlier pointer dangling. Parent 0 and a process that names itself as parent count as having
  // none.
  TProcessRecord* parent = E.ppid != 0 && E.ppid != E.pid ? FindPID(E.ppid) : nullptr;
  // Filled once, as soon as the parent has an image name, and kept from then on. ParentPID follows
  // the snapshot, but these texts still tell who started the process after that parent has ended.
  if (FEvalProcInfo && R->ParentImage.empty() && parent) {
    R->ParentImage = parent->ImageName;
    R->ParentCmd = parent->CommandLine;
  }
  R->ThreadCount = E.thread_count;
  R->HandleCount = E.handle_count;
  R->UserTime = E.user_time;
  R->KernelTime = E.kernel_time;
  R->CreationTime = E.creation_time;
  R->VMCounters = E.vm;
  R->IOCounters = E.io;

  if (FPerfMeas) {
    FTotalPPB += E.vm.PrivatePageCount;
    FTotalWS += E.vm.WorkingSetSize;
    TProcessPerformanceRecord& p = R->Performance;
    p.PrivateBytes.Update(static_cast<double>(E.vm.PrivatePageCount));
    p.IOReadUsage.Update(static_cast<double>(E.io.ReadTransferCount));
    p.IOWriteUsage.Update(static_cast<double>(E.io.WriteTransferCount));
    p.IOOtherUsage.Update(static_cast<double>(E.io.OtherTransferCount));
    // Priority class and affinity are set just for processes that could be opened; for the others
    // the fields keep their initial values.
    if (R->Handle != 0 && R->Handle != platform::INVALID_HANDLE_VALUE) {
      R->Priority = PriorityClassOfNice(E.nice);
      R->Affinity = static_cast<uintptr_t>(E.affinity);
    }
    p.CPUTime.Update(static_cast<double>(E.kernel_time + E.user_time));
    // The same units as in RefreshData, divided by the processor count so that 100 means the whole
    // machine. One processor fully used for 1000 ms out of 4 gives 10000000 / 1000 / 100 / 4 = 25.
    double s = TickDelta > 0 ? p.CPUTime.Delta / TickDelta / 100.0 / FCPUCount : 0;
    // The difference for a new record would cover the process's entire life and not this interval.
    if (R->IsNew) s = 0;  // no baseline yet
    // A value out of range comes from a counter or clock that jumped; the previous figure is used
    // again so that a spike does not enter the average.
    if (s < 0 || s > 100) s = p.CPUUsage.Value;
    p.CPUUsage.Update(s);
    if (R->PID != 0) {
      // The comparison is strict, so among equal values the first process in snapshot order wins,
      // and a figure of 0 does not name a process.
      if (p.CPUUsage.Value > FPassMaxCPU) {
        FPassMaxCPU = p.CPUUsage.Value;
        FMaxCPUPID = R->PID;
      }
      if (p.PrivateBytes.Value > FPassMaxMem) {
        FPassMaxMem = p.PrivateBytes.Value;
        FMaxMemPID = R->PID;
      }
      // Differences are used here, so this ranks processes by the bytes moved in this interval and
      // not over their lifetime.
      const double io = p.IOReadUsage.Delta + p.IOWriteUsage.Delta + p.IOOtherUsage.Delta;
      if (io > FPassMaxIO) {
        FPassMaxIO = io;
        FMaxIOPID = R->PID;
      }
    }
  }

  // Starts as true while process information is evaluated, and one thread that is not stopped
  // turns it to false below. This has to be settled before ReadDetails, which looks at it.
  R->IsSuspended = FEvalProcInfo;
  if (FEvalProcInfo) {
    if (parent) {
      ++parent->ChildCount;
      // Children with the parent's name are treated as further instances of the same program, and
      // their memory and usage are summed up in the parent. With two such children of 30 and 50 MB
      // the parent shows 80 MB, without its own share.
      if (SameText(parent->Name, new_name)) {
        parent->ChildInstancesPrivateBytes += E.vm.PrivatePageCount;
        parent->ChildInstancesUsage += R->Performance.CPUUsage.Value;
      }
    }
    for (const SnapshotThread& t : E.threads)
      if (!(ThreadStateOf(t.state) == kWaiting && WaitReasonOf(t.state) == kSuspendedReason))
        R->IsSuspended = false;
    // ReadDetails is costly, so it runs when the name is new or has changed. A process that starts
    // another program through exec keeps its id and start time, and then the name shows the
    // change; SetWatchedProcess empties the name to bring this about.
    if (R->Name.empty() || !SameText(R->Name, new_name)) {
      R->Name = new_name;
      ReadDetails(*R, E);
    }
  } else {
    R->Name = new_name;
  }

  // Modules, open files, threads and environment are expensive to read for a large table, so this
  // is done just for watched processes.
  if (FEvalProcInfo && FWatch.IndexOf(R->PID) >= 0) {
    R->WindowCount = CountProcessWindows(R->PID, true);
    bool modules_ok = false;
    if (FEnumModules) modules_ok = GetProcessModules(R->PID, R->ModuleList);
    if (FEnumHandles) GetProcessHandles(R->PID, R->Handle, R->HandleList);
    if (FEnumThreads) {
      RefreshThreads(*R, E);
      // Empties a module list that was not read in this pass, which includes the case that
      // EnumerateModules is off.
      if (!modules_ok) R->ModuleList.clear();
    }
    if (FReadEnvironments) {
      std::vector<std::string> env;
      GetProcessEnvironment(R->PID, R->Handle, env);
      R->Environment.clear();
      for (const std::string& v : env) R->Environment += (R->Environment.empty() ? "" : "\r\n") + v;
    }
  }
  // Copied last, so that the copy holds the figures and details of this pass.
  if (R->PID == platform::CurrentProcessId()) FCurrentProcess = *R;
}

void TSysProcMonThread::ReadDetails(TProcessRecord& R, const SnapshotEntry& E) {
  const bool valid = R.Handle != 0 && R.Handle != platform::INVALID_HANDLE_VALUE;
  if (valid) {
    // Platform and ImageName are asked for while they are still unset, and a repeated call keeps
    // what is known; the command line, user and security data are read again.
    if (R.Platform == 0) R.Platform = platform::ProcessImageBits(R.PID);
    if (R.ImageName.empty()) {
      std::string path;
      if (platform::ProcessImagePath(R.PID, &path).ok()) R.ImageName = path;
    }
    if (FReadCmdLines) (void)platform::ReadProcCmdline(R.PID, &R.CommandLine);
    GetProcessUserAndDomain(R.Handle, R.UserName, R.DomainName);
    if (FEvalSecInfo) {
      GetProcessPrivileges(R.Handle, R.Privileges, R.Elevation);
      GetProcessGroups(R.Handle, R.Groups);
    }
  }
  // Kernel threads have no command line, and that of other processes may be unreadable; the image
  // name stands in, which can be empty too.
  if (R.CommandLine.empty()) R.CommandLine = R.ImageName;
  // The word size of the operating system serves as an assumption when the image itself gave no
  // answer.
  if (R.Platform == 0 && !R.IsSuspended && !R.ImageName.empty())
    R.Platform = OSFacts().IsOS64bit ? 64 : 32;
  if (FProcVerInfo && !R.ImageName.empty()) ReadVersionInfo(R.ImageName, R.VersionInfo);
  if (FCalcHash && !R.ImageName.empty()) R.SHA1 = BytesToHex(GetFileHash(R.ImageName, CALG_SHA1, 1024));
  platform::ProcessIdentity id;
  const bool kthread = platform::IsKernelThread(E.flags, E.pid, E.ppid);
  // Accounts below FUidMin belong to the system. If the limit is 1000, then user 33 counts as
  // system and user 1000 does not. If the identity cannot be read, the kernel thread test alone
  // decides.
  const bool system_uid = platform::ReadProcessIdentity(R.PID, &id).ok() && id.real_uid < FUidMin;
  R.System = kthread || system_uid;
}

void TSysProcMonThread::RefreshThreads(TProcessRecord& R, const SnapshotEntry& E) {
  // Marks and sweeps like RefreshData, so a thread that lives on keeps its handle, its maximum and
  // its average from pass to pass.
  for (TThreadRecord& t : R.ThreadList) t._Exists = false;
  for (const SnapshotThread& st : E.threads) {
    int i = R.IndexOfThread(st.tid);
    if (i < 0) {
      TThreadRecord t;
      t.CPUTime.Clear(false);
      t.Cycles.Clear(false);
      t.Handle = OpenThreadBestAccess(st.tid, 0);
      t.ID = st.tid;
      // No start addresses of other processes' threads here.
      t.StartAddressString = "0x0";
      R.ThreadList.push_back(std::move(t));
      i = static_cast<int>(R.ThreadList.size()) - 1;
    }
    TThreadRecord& t = R.ThreadList[static_cast<size_t>(i)];
    t._Exists = true;
    // Taken from FTL in each pass, so a changed or removed text shows up with the next refresh and
    // an id without a line gets an empty text.
    t.Text = FindNameValue(FTL, std::to_string(t.ID), "=");
    platform::ProcStat ps;
    ps.state = st.state;
    ps.nice = st.nice;
    ps.utime = st.utime;
    ps.stime = st.stime;
    // The snapshot carries no context switch count, so the present value is handed in and written
    // back unchanged.
    ThreadFromStat(ps, st.tid, st.name, t.ContextSwitchCount,
                   CreationTimeOf(FBootTime, st.starttime), t);
    t.CPUTime.Update(static_cast<double>(t.KernelTime + t.UserTime));
    // The share of the machine's processor time of this interval.
    double u = 0;
    // A difference equal to the value means that the count started from 0 and there is no earlier
    // reading, so the usage stays 0. Otherwise, with 4 processors over one second the total is
    // 40000000 units, and a thread that used 10000000 of them gets 25.
    if (t.CPUTime.Delta != t.CPUTime.Value && FCPUTotalTime.Delta > 0)
      u = t.CPUTime.Delta / FCPUTotalTime.Delta * 100.0;
    if (u < 0 || u > 100) u = 0;
    t.CPUUsage = u;
    t.MaxCPUUsage = std::max(t.MaxCPUUsage, u);
    // A running mean in which the newest value weighs one half: starting from 0, two passes of 40
    // give 20 and then 30. Old values fade out and no count is needed.
    t.AvgCPUUsage = (t.AvgCPUUsage + u) / 2;
  }
  std::erase_if(R.ThreadList, [](TThreadRecord& t) {
    if (t._Exists) return false;
    // The handle is closed here because removing the record does not do it.
    platform::CloseProcessHandle(t.Handle);
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// Class routines: machine figures
// ---------------------------------------------------------------------------------------------

uint64_t TSysProcMonThread::TotalPhysMemory() { return MemValue(Meminfo(), "MemTotal"); }
uint64_t TSysProcMonThread::FreePhysMemory() { return MemValue(Meminfo(), "MemAvailable"); }
uint64_t TSysProcMonThread::UsedPhysMemory() {
  // Both values come from one reading, so they fit together. The test before the subtraction keeps
  // the unsigned result from wrapping round when the available amount is not below the total.
  auto m = Meminfo();
  uint64_t t = MemValue(m, "MemTotal"), a = MemValue(m, "MemAvailable");
  return t > a ? t - a : 0;
}
uint64_t TSysProcMonThread::InstalledMemoryOf(uint64_t TotalBytes) {
  const uint64_t gib = 1ULL << 30;
  // Rounds up to whole GiB, since the system reports somewhat less memory than is fitted: 15.5 GiB
  // gives 16, exactly 16 GiB stays 16, and 0 stays 0.
  return (TotalBytes + gib - 1) / gib;
}
uint64_t TSysProcMonThread::InstalledMemory() { return InstalledMemoryOf(TotalPhysMemory()); }
uint32_t TSysProcMonThread::MemoryLoad() {
  platform::MemoryInfo mi;
  return platform::ReadMemoryInfo(&mi).ok() ? mi.load_percent : 0;
}
uint64_t TSysProcMonThread::TotalVirtualMemory() {
  platform::MemoryStatus ms;
  (void)platform::ReadMemoryStatus(&ms);
  return ms.total_virtual;
}
uint64_t TSysProcMonThread::FreeVirtualMemory() {
  platform::MemoryStatus ms;
  (void)platform::ReadMemoryStatus(&ms);
  return ms.avail_virtual;
}
uint64_t TSysProcMonThread::LimitCommitCharge() { return MemValue(Meminfo(), "CommitLimit"); }
uint64_t TSysProcMonThread::CurrentCommitCharge() { return MemValue(Meminfo(), "Committed_AS"); }
uint64_t TSysProcMonThread::SystemCache() { return MemValue(Meminfo(), "Cached"); }
uint64_t TSysProcMonThread::PagedPool() { return 0; }
uint64_t TSysProcMonThread::NonPagedPool() { return 0; }
uint32_t TSysProcMonThread::ThreadCount() {
  uint32_t n = 0;
  return platform::ReadThreadTotal(&n).ok() ? n : 0;
}
uint32_t TSysProcMonThread::ProcessCount() {
  std::vector<uint32_t> pids;
  return platform::ListProcessIds(&pids).ok() ? static_cast<uint32_t>(pids.size()) : 0;
}
uint32_t TSysProcMonThread::HandleCount() {
  uint64_t n = 0;
  return platform::ReadOpenFileTotal(&n).ok() ? static_cast<uint32_t>(n) : 0;
}
uint64_t TSysProcMonThread::TotalPageFile() {
  uint64_t total = 0, free = 0;
  (void)platform::ReadPageFileArea(&total, &free);  // 0 without a swap area
  return total;
}
uint64_t TSysProcMonThread::FreePageFile() {
  uint64_t total = 0, free = 0;
  (void)platform::ReadPageFileArea(&total, &free);  // 0 without a swap area
  return free;
}
uint32_t TSysProcMonThread::LogicalCPUCount() {
  return OSFacts().SystemInfo.dwNumberOfProcessors;
}
// Passes on kNoSession as it is, whereas the session id in a process record is turned into 0 in
// that case.
uint32_t TSysProcMonThread::SessionID() { return platform::ProcessSessionNumber(0); }
TDateTime TSysProcMonThread::BootTime() {
  platform::SystemStat st;
  // A time of 0 stands for an unknown boot time, and BuildSampleData hands it on as such for the
  // machine record.
  if (!platform::ReadSystemStat(&st).ok() || st.boot_time == 0) return 0;
  return UTCToLocalTime(UnixToDateTime(st.boot_time));
}
TDateTime TSysProcMonThread::InstallDate() {
  int64_t t = 0;
  if (!platform::ReadOsInstallTime(&t).ok()) return 0;
  return UTCToLocalTime(UnixToDateTime(t));
}
TDateTime TSysProcMonThread::LastShutdown() {
  std::vector<platform::LoginEvent> ev;
  if (!platform::ReadLoginHistory(&ev).ok()) return 0;
  // Goes from the end of the history to the front, so the shutdown listed last is returned;
  // without one the result is 0.
  for (auto it = ev.rbegin(); it != ev.rend(); ++it)
    if (it->kind == platform::LoginEvent::Kind::kShutdown)
      return UTCToLocalTime(UnixToDateTime(it->record.time));
  return 0;
}
std::string TSysProcMonThread::ReleaseID() {
  std::map<std::string, std::string> f;
  if (!platform::ReadOsRelease(&f).ok()) return {};
  auto it = f.find("VERSION_ID");
  return it == f.end() ? std::string() : it->second;
}
std::string TSysProcMonThread::DisplayVersion() {
  std::map<std::string, std::string> f;
  if (!platform::ReadOsRelease(&f).ok()) return {};
  auto it = f.find("VERSION");
  return it == f.end() ? std::string() : it->second;
}
std::string TSysProcMonThread::SystemDisk() { return "/"; }
std::string TSysProcMonThread::CPUName() {
  const char* key = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
  std::string name = ReadMachineValue(key, "ProcessorNameString");
  // Some processors supply no name string, and then the identifier is used. After that, runs of
  // blanks are collapsed and the @ is replaced, so "X  CPU @ 3 GHz" becomes "X CPU - 3 GHz".
  if (name.empty()) name = ReadMachineValue(key, "Identifier");
  name = CollapseSpaces(name);
  std::replace(name.begin(), name.end(), '@', '-');
  return name;
}
std::string TSysProcMonThread::SystemProductName() {
  std::string product = ReadBiosValue("SystemProductName");
  const std::string family = ReadBiosValue("SystemFamily");
  // A family already contained in the product name is not repeated, and one with an equals sign is
  // passed over. Family "Alpha" and product "Alpha 15" stay "Alpha 15", while product "15" becomes
  // "Alpha 15"; the maker is put in front in the same way.
  if (!family.empty() && !ContainsText(product, family) && family.find('=') == std::string::npos)
    product = family + " " + product;
  const std::string maker = ReadBiosValue("SystemManufacturer");
  if (!maker.empty() && !ContainsText(product, maker)) product = maker + " " + product;
  return Trim(product);
}
std::string TSysProcMonThread::BaseBoardName() {
  std::string s = ReadBiosValue("BaseBoardManufacturer") + " " + ReadBiosValue("BaseBoardProduct");
  const std::string v = ReadBiosValue("BaseBoardVersion");
  if (!v.empty() && !SameText(v, "N/A")) s += " " + v;
  return Trim(s);
}
std::string TSysProcMonThread::BIOS() {
  return Trim(ReadBiosValue("BIOSVendor") + " " + ReadBiosValue("BIOSVersion") + " " +
              ReadBiosValue("BIOSReleaseDate"));
}
uint64_t TSysProcMonThread::DiskFreeSpace(const std::string& ADisk) {
  platform::VolumeSpace v;
  const std::string mp = MountPointOfDisk(ADisk);
  if (mp.empty() || !platform::QueryVolumeSpace(mp, &v).ok()) return 0;
  // Counts all free blocks, including those a file system may reserve for the superuser;
  // DiskUserFreeSpace gives what ordinary users can fill.
  return v.free_blocks * v.fragment_size;
}
uint64_t TSysProcMonThread::DiskTotalSpace(const std::string& ADisk) {
  platform::VolumeSpace v;
  const std::string mp = MountPointOfDisk(ADisk);
  if (mp.empty() || !platform::QueryVolumeSpace(mp, &v).ok()) return 0;
  return v.total_blocks * v.fragment_size;
}
uint64_t TSysProcMonThread::DiskUserFreeSpace(const std::string& ADisk) {
  platform::VolumeSpace v;
  const std::string mp = MountPointOfDisk(ADisk);
  if (mp.empty() || !platform::QueryVolumeSpace(mp, &v).ok()) return 0;
  return v.avail_blocks * v.fragment_size;
}
std::string TSysProcMonThread::DiskFileSystem(const std::string& ADisk) {
  const std::string mp = MountPointOfDisk(ADisk);
  // The text must be an exact mount point. For a directory inside a mounted file system no entry
  // matches, and the result is empty.
  if (mp.empty()) return {};
  std::vector<platform::MountEntry> mounts;
  if (!platform::ReadMountinfo(&mounts).ok()) return {};
  std::string fs;
  for (const auto& m : mounts)
    if (m.mount_point == mp) fs = m.fs_type;  // the last mount on a point is the visible one
  return fs;
}

// ---------------------------------------------------------------------------------------------
// Class routines: one process
// ---------------------------------------------------------------------------------------------

std::string TSysProcMonThread::GetProcessImageNameByHandle(uintptr_t AHandle) {
  if (AHandle == 0 || AHandle == platform::INVALID_HANDLE_VALUE) return {};
  std::string path;
  if (!platform::ProcessImagePath(platform::ProcessIdOfHandle(AHandle), &path).ok()) return {};
  return path;
}

std::string TSysProcMonThread::GetProcessImageNameByPID(uint32_t APID) {
  // The handle is opened for this one question and closed again before the return, so nothing is
  // left for the caller to release.
  uintptr_t h = OpenProcessBestAccess(APID, 0, true);
  if (h == 0) return {};
  std::string s = GetProcessImageNameByHandle(h);
  CloseProcessHandle(h);
  return s;
}

TProcessMemoryCounters TSysProcMonThread::GetProcessMemoryCountersByHandle(uintptr_t AHandle) {
  TProcessMemoryCounters c;
  if (AHandle == 0 || AHandle == platform::INVALID_HANDLE_VALUE) return c;
  const uint32_t pid = platform::ProcessIdOfHandle(AHandle);
  platform::ProcMemory pm;
  platform::ProcStat ps;
  // Without memory data the counters are returned untouched; a failed stat read merely leaves out
  // the page faults.
  if (!platform::ReadProcMemory(pid, &pm).ok()) return c;
  if (platform::ReadProcStat(pid, &ps).ok())
    c.PageFaultCount = static_cast<uint32_t>(ps.minflt + ps.majflt);
  c.PeakWorkingSetSize = pm.vm_hwm;
  c.WorkingSetSize = pm.vm_rss;
  c.PrivateUsage = pm.rss_anon + pm.vm_swap;
  c.PagefileUsage = c.PrivateUsage;
  c.PeakPagefileUsage = c.PrivateUsage;
  return c;
}

TProcessMemoryCounters TSysProcMonThread::GetProcessMemoryCountersByPID(uint32_t APID) {
  uintptr_t h = OpenProcessBestAccess(APID, 0, true);
  TProcessMemoryCounters c = GetProcessMemoryCountersByHandle(h);
  if (h) CloseProcessHandle(h);
  return c;
}

void TSysProcMonThread::GetProcessEnvironment(uint32_t APID, uintptr_t AHandle,
                                              std::vector<std::string>& AList) {
  AList.clear();
  // When a handle is given it decides which process is read, and APID is ignored.
  const uint32_t pid = AHandle ? platform::ProcessIdOfHandle(AHandle) : APID;
  std::vector<std::string> env;
  if (!platform::ReadProcEnviron(pid, &env).ok()) return;
  // Entries that begin with an equals sign have no variable name and are skipped.
  for (const std::string& e : env)
    if (!e.empty() && e[0] != '=') AList.push_back(Trim(e));
}

void TSysProcMonThread::GetProcessThreads(uint32_t APID, std::vector<TThreadRecord>& AList) {
  // The records filled in below carry open thread handles that are not closed here, so the caller
  // closes them before using the list again or letting it go. A single reading has no interval,
  // hence CPUUsage is not computed.
  AList.clear();
  std::vector<uint32_t> tids;
  if (!platform::ListThreadIds(APID, &tids).ok()) return;
  platform::SystemStat sys;
  (void)platform::ReadSystemStat(&sys);
  for (uint32_t tid : tids) {
    platform::ProcStat ps;
    if (!platform::ReadThreadStat(APID, tid, &ps).ok()) continue;
    TThreadRecord t;
    t.Handle = OpenThreadBestAccess(tid, 0);
    t.StartAddressString = "0x0";
    ThreadFromStat(ps, tid, ps.comm, 0, CreationTimeOf(sys.boot_time, ps.starttime), t);
    t.CPUTime.Update(static_cast<double>(t.KernelTime + t.UserTime));
    AList.push_back(std::move(t));
  }
}

void TSysProcMonThread::GetProcessHandles(uint32_t APID, uintptr_t AHandle,
                                          std::vector<THandleRecord>& AList) {
  try {
    uintptr_t h = AHandle ? AHandle : OpenProcessBestAccess(APID, 0, true);
    const uint32_t pid = AHandle ? platform::ProcessIdOfHandle(AHandle) : APID;
    // The list may hold the records of an earlier call, which are updated in place. When the open
    // files cannot be listed, the marks stay false and the list ends up empty.
    for (THandleRecord& r : AList) r._Exists = false;
    std::vector<platform::OpenFileEntry> files;
    if (platform::ListOpenFiles(pid, &files).ok()) {
      for (const platform::OpenFileEntry& f : files) {
        const uint16_t hv = static_cast<uint16_t>(f.fd);
        auto it = std::find_if(AList.begin(), AList.end(),
                               [&](const THandleRecord& r) { return r.Handle == hv; });
        const bool is_new = it == AList.end();
        THandleRecord fresh;
        THandleRecord& r = is_new ? fresh : *it;
        r._Exists = true;
        if (is_new || r.Typ == 28) {
          r.PID = pid;
          r.Handle = hv;
          r.Typ = 28;
          // Reset before GetHandleInfo, so that a position from an earlier call does not survive.
          // Records made here have Typ 28, so they are read anew on later calls, because the
          // position and target of a descriptor can change.
          r.FilePos = -1;
          GetHandleInfo(h, r, nullptr, 100);
        }
        // A new descriptor for which no name was found is not listed.
        if (is_new && !r.Name.empty()) AList.push_back(std::move(fresh));
      }
    }
    std::erase_if(AList, [](const THandleRecord& r) { return !r._Exists; });
    AList.shrink_to_fit();
    // Closes the handle just if it was opened here; one that was passed in still belongs to the
    // caller.
    if (!AHandle && h) CloseProcessHandle(h);
  } catch (...) {
    platform::NoteAbsentFactOfCurrentException("threads of process " + std::to_string(APID));
  }
}

void TSysProcMonThread::GetProcessHandlesEx(uint32_t APID, uintptr_t AHandle,
                                            std::vector<THandleRecord>& AList) {
  GetProcessHandles(APID, AHandle, AList);
}

void TSysProcMonThread::GetProcessHandlesEx2(uint32_t APID, uintptr_t AHandle,
                                             std::vector<THandleRecord>& AList) {
  GetProcessHandles(APID, AHandle, AList);
}

bool TSysProcMonThread::GetProcessModules(uint32_t APID, std::vector<TModuleRecord>& AList) {
  for (TModuleRecord& m : AList) m._Exists = false;
  std::vector<platform::ProcModule> mods;
  // An empty module list counts as a failure, and MergeEntry relies on the returned value to
  // decide whether to clear the list. In that case the sweep below removes the old records as
  // well.
  const bool ok = platform::ListProcessModules(APID, &mods).ok() && !mods.empty();
  if (ok) {
    for (const platform::ProcModule& pm : mods) {
      // Without a slash find_last_of returns npos, and adding 1 wraps it to 0, so the whole path
      // becomes the name.
      const std::string name = pm.path.substr(pm.path.find_last_of('/') + 1);
      auto it = std::find_if(AList.begin(), AList.end(), [&](const TModuleRecord& m) {
        // Base address and name must both match, because another library can be loaded later at an
        // address that has become free. Known modules keep their version data and are not read
        // from disk again.
        return m.BaseAddress == pm.base && SameText(m.Name, name);
      });
      if (it == AList.end()) {
        TModuleRecord m;
        m.Name = name;
        m.ImageName = pm.path;
        m.BaseAddress = static_cast<uintptr_t>(pm.base);
        m.ImageSize = static_cast<uint32_t>(pm.size);
        int64_t size = GetFileSizeByName(pm.path);
        // A negative size means that the file could not be found or read, for example after it was
        // deleted while still loaded, so no version data is looked for.
        if (size >= 0) ReadVersionInfo(pm.path, m.VersionInfo);
        m.Size = size > 0 ? size : 0;
        AList.push_back(std::move(m));
        // push_back can move the elements, so the iterator is set again before the mark below is
        // written through it.
        it = AList.end() - 1;
      }
      it->_Exists = true;
    }
  }
  std::erase_if(AList, [](const TModuleRecord& m) { return !m._Exists; });
  AList.shrink_to_fit();
  return ok;
}

void TSysProcMonThread::GetProcessWindows(uint32_t, bool, std::vector<TWindowRecord>& AList) {
  AList.clear();  // no window system
}

uint32_t TSysProcMonThread::FindThreadProcess(uint32_t AThreadID) {
  uint32_t pid = 0;
  // An unknown thread gives 0xFFFFFFFF and not 0, since 0 is treated as a process id of its own
  // elsewhere in this class.
  return platform::ThreadOwner(AThreadID, &pid).ok() ? pid : 0xFFFFFFFFu;
}

std::string TSysProcMonThread::GetThreadName(uint32_t AID) {
  uint32_t pid = 0;
  if (!platform::ThreadOwner(AID, &pid).ok()) return {};
  std::string name;
  return platform::ReadThreadName(pid, AID, &name).ok() ? name : std::string();
}

// Has no effect; a description for a thread is kept through SetThreadDesc, which stores it in FTL.
void TSysProcMonThread::SetThreadName(uint32_t, const std::string&) {}

}  // namespace sorvik
