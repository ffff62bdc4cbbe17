#include "collectors/ORU_SvcListMon.h"

#include <algorithm>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/proclist.h"
#include "platform/svcunits.h"

namespace sorvik {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The comma-separated names of a list, compared whole and ignoring case.
bool ListHasName(const std::string& List, const std::string& Name) {
  size_t pos = 0;
  while (pos <= List.size()) {
    size_t c = List.find(',', pos);
    if (c == std::string::npos) c = List.size();
    if (SameText(Trim(std::string_view(List).substr(pos, c - pos)), Name)) return true;
    pos = c + 1;
  }
  return false;
}

}  // namespace

std::string GetProcessNameByPID(uint32_t APID) {
  std::string name;
  return platform::ProcessBaseName(APID, &name).ok() ? name : std::string();
}

TSvcListMonThread::TSvcListMonThread() : FWinDir(GetWinDir(true)) {}

TSvcListMonThread::~TSvcListMonThread() {
  {
    Lock l(InternalLock);
    FOnInterval = nullptr;
  }
  Stop();
  Clear();
}

uint32_t TSvcListMonThread::Interval() const {
  Lock l(InternalLock);
  return FInterval;
}
void TSvcListMonThread::SetInterval(uint32_t Value) {
  Lock l(InternalLock);
  FInterval = Value;
}
bool TSvcListMonThread::AutoSuspend() const {
  Lock l(InternalLock);
  return FAutoSuspend;
}
void TSvcListMonThread::SetAutoSuspend(bool Value) {
  Lock l(InternalLock);
  FAutoSuspend = Value;
}
TServiceTypes TSvcListMonThread::Types() const {
  Lock l(InternalLock);
  return FTypes;
}
void TSvcListMonThread::SetTypes(TServiceTypes Value) {
  Lock l(InternalLock);
  FTypes = Value;
}
void TSvcListMonThread::SetOnInterval(TSvcListMonNotifyEvent Value) {
  Lock l(InternalLock);
  FOnInterval = std::move(Value);
}
int TSvcListMonThread::RecordCount() const {
  Lock l(InternalLock);
  return static_cast<int>(FList.size());
}

void TSvcListMonThread::GetList(std::vector<TServiceRecord>& AList) const {
  Lock l(InternalLock);
  AList = FList;
}

void TSvcListMonThread::GetRecord(int AIndex, TServiceRecord& ARecord) const {
  Lock l(InternalLock);
  ARecord = AIndex >= 0 && AIndex < static_cast<int>(FList.size())
                ? FList[static_cast<size_t>(AIndex)]
                : TServiceRecord{};
}

void TSvcListMonThread::GetRecordByName(const std::string& AName, TServiceRecord& ARecord) const {
  Lock l(InternalLock);
  for (const TServiceRecord& r : FList)
    if (SameText(r.Name, AName)) {
      ARecord = r;
      return;
    }
  ARecord = TServiceRecord{};
}

void TSvcListMonThread::GetRecordByDisplayName(const std::string& AName,
                                               TServiceRecord& ARecord) const {
  Lock l(InternalLock);
  for (const TServiceRecord& r : FList)
    if (SameText(r.DisplayName, AName)) {
      ARecord = r;
      return;
    }
  ARecord = TServiceRecord{};
}

int TSvcListMonThread::GetRecordCount(TServiceTypes ATypes) const {
  Lock l(InternalLock);
  return static_cast<int>(
      std::count_if(FList.begin(), FList.end(), [&](const TServiceRecord& r) { return ATypes.Has(r.Typ); }));
}

void TSvcListMonThread::GetServicesByPID(uint32_t APID, std::vector<std::string>& AList) const {
  Lock l(InternalLock);
  AList.clear();
  for (const TServiceRecord& r : FList)
    if (r.PID == APID) AList.push_back(r.Name + "=" + r.DisplayName);
}

void TSvcListMonThread::GetServiceDependants(const std::string& AName,
                                             std::vector<std::string>& AList) const {
  // Under the lock: the worker may be rebuilding the table.
  Lock l(InternalLock);
  AList.clear();
  for (const TServiceRecord& r : FList)
    if (ListHasName(r.DependOnService, AName)) AList.push_back(r.Name + "=" + r.DisplayName);
}

void TSvcListMonThread::SetServiceRefresh(int AIndex) {
  Lock l(InternalLock);
  if (AIndex >= 0 && AIndex < static_cast<int>(FList.size()))
    FList[static_cast<size_t>(AIndex)]._ForceRefresh = true;
}

void TSvcListMonThread::Clear() {
  Lock l(InternalLock);
  FList.clear();
}

std::string TSvcListMonThread::CleanCmdLine(const std::string& CmdLine, const std::string& WinDir) {
  std::string s = ReplaceAllIgnoreCase(CmdLine, "\\??\\", "");
  s = ReplaceAllIgnoreCase(s, "\\SystemRoot\\", WinDir);
  if (StartsText("system32\\", s)) s = WinDir + s;
  return s;
}

void TSvcListMonThread::ReadConfig(TServiceRecord& R) {
  TServiceConfig cfg;
  if (!GetServiceConfig("", R.Name, cfg)) return;
  R.Description = GetServiceDescription(R.Name);
  R.Delayed = false;
  R.TriggerStart = false;
  R._Typ = cfg.dwServiceType;
  R.Typ = ServiceTypeOfBits(cfg.dwServiceType);
  R.StartUp = static_cast<int32_t>(cfg.dwStartType);
  R.ErrCtrl = static_cast<int32_t>(cfg.dwErrorControl);
  R.CmdLine = CleanCmdLine(cfg.BinaryPathName, FWinDir);
  R.Group = cfg.LoadOrderGroup;
  R.Tag = static_cast<int32_t>(cfg.dwTagId);
  R.ObjectName = cfg.ServiceStartName;
  R.DependOnService = cfg.Dependencies;
  std::replace(R.DependOnService.begin(), R.DependOnService.end(), ' ', ',');
  std::string unquoted = R.CmdLine;
  if (unquoted.size() >= 2 && unquoted.front() == '"' && unquoted.back() == '"')
    unquoted = unquoted.substr(1, unquoted.size() - 2);
  R.ImageName = !unquoted.empty() && ShellFileExists(unquoted) ? unquoted
                                                               : ExtractExecPath(R.CmdLine, true);
  if (!R.ImageName.empty()) {
    ReadVersionInfo(R.ImageName, R.VersionInfo);
    R.Size = std::max<int64_t>(0, GetFileSizeByName(R.ImageName));
  }
  if (R.ImageName.empty()) R.ImageName = " ";
}

void TSvcListMonThread::RefreshPass() {
  Lock l(InternalLock);
  for (TServiceRecord& r : FList) r._Exists = false;
  std::vector<TServiceEntry> entries;
  if (EnumServices("", ServiceTypesToBits(FTypes), SERVICE_STATE_ALL, entries) != 0)
    entries.clear();
  for (const TServiceEntry& e : entries) {
    auto it = std::find_if(FList.begin(), FList.end(),
                           [&](const TServiceRecord& r) { return SameText(r.Name, e.ServiceName); });
    if (it == FList.end()) {
      TServiceRecord r;
      r.New = true;
      r._ImageIndex = FDefaultIcon;
      platform::ServiceUnitInfo u;
      if (platform::ReadServiceUnit(e.ServiceName, &u).ok() && u.mtime > 0)
        r.Installed = UnixToDateTime(u.mtime);
      FList.push_back(std::move(r));
      it = FList.end() - 1;
    } else {
      it->New = false;
    }
    TServiceRecord& r = *it;
    r._Exists = true;
    r.Name = e.ServiceName;
    r.DisplayName = e.DisplayName;
    const bool reread = r._ForceRefresh || r.Status != e.CurrentState || r.ImageName.empty();
    r._ForceRefresh = false;
    r.Status = e.CurrentState;
    r.PID = e.ProcessId;
    if (reread) ReadConfig(r);
  }
  std::erase_if(FList, [](const TServiceRecord& r) { return !r._Exists; });
  FList.shrink_to_fit();
}

void TSvcListMonThread::Execute() {
  while (!Terminated()) {
    RefreshPass();
    bool autosuspend;
    uint32_t interval;
    {
      Lock l(InternalLock);
      if (FOnInterval && !Terminated()) {
        auto ev = FOnInterval;
        QueueEvent([this, ev] { ev(this); });
      }
      autosuspend = FAutoSuspend;
      interval = FInterval;
    }
    if (Terminated()) break;
    if (autosuspend)
      SuspendSelf();
    else
      Delay(interval);
  }
}

}  // namespace sorvik
