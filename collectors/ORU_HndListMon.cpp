#include "collectors/ORU_HndListMon.h"

#include "collectors/ORU_SvcListMon.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/proclist.h"
#include "platform/process.h"

namespace sorvik {
namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

std::vector<int32_t> TSystemHandleTypes::Members() const {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < 32; ++i)
    if (Has(i)) out.push_back(i);
  return out;
}

THndListMonThread::THndListMonThread() = default;

THndListMonThread::~THndListMonThread() {
  {
    Lock l(InternalLock);
    FOnCompleted = nullptr;
  }
  Stop();
  Clear();
}

TSystemHandleTypes THndListMonThread::Types() const {
  Lock l(InternalLock);
  return FTypes;
}
void THndListMonThread::SetTypes(TSystemHandleTypes Value) {
  Lock l(InternalLock);
  FTypes = Value;
}
bool THndListMonThread::AutoSuspend() const {
  Lock l(InternalLock);
  return FAutoSuspend;
}
void THndListMonThread::SetAutoSuspend(bool Value) {
  Lock l(InternalLock);
  FAutoSuspend = Value;
}
uint32_t THndListMonThread::Completed() const {
  Lock l(InternalLock);
  return FCompleted;
}
void THndListMonThread::SetCompleted(uint32_t Value) {
  Lock l(InternalLock);
  FCompleted = Value;
}
void THndListMonThread::SetOnCompleted(THndListMonNotifyEvent Value) {
  Lock l(InternalLock);
  FOnCompleted = std::move(Value);
}
int THndListMonThread::RecordCount() const {
  Lock l(InternalLock);
  return static_cast<int>(FList.size());
}

void THndListMonThread::GetList(std::vector<THandleRecord>& AList) const {
  Lock l(InternalLock);
  AList = FList;
}

void THndListMonThread::GetRecord(int AIndex, THandleRecord& ARecord) const {
  Lock l(InternalLock);
  ARecord = AIndex >= 0 && AIndex < static_cast<int>(FList.size()) ? FList[static_cast<size_t>(AIndex)]
                                                                    : THandleRecord{};
}

void THndListMonThread::GetRecordByHandle(uint16_t AHandle, THandleRecord& ARecord) const {
  Lock l(InternalLock);
  for (const THandleRecord& r : FList)
    if (r.Handle == AHandle) {
      ARecord = r;
      return;
    }
  ARecord = THandleRecord{};
}

void THndListMonThread::Clear() {
  Lock l(InternalLock);
  FList.clear();
}

void THndListMonThread::RefreshPass() {
  Lock l(InternalLock);
  FList.clear();
  std::vector<uint32_t> pids;
  if (!platform::ListProcessIds(&pids).ok()) return;
  const std::vector<int32_t> types = FTypes.Members();
  for (uint32_t pid : pids) {
    if (Terminated()) break;
    uintptr_t h = OpenProcessBestAccess(pid, 0, true);
    if (h == 0) continue;
    std::vector<platform::OpenFileEntry> files;
    if (platform::ListOpenFiles(pid, &files).ok()) {
      std::string process_name;
      bool named = false;
      for (const platform::OpenFileEntry& f : files) {
        THandleRecord r;
        r._Exists = true;
        r.PID = pid;
        r.Handle = static_cast<uint16_t>(f.fd);
        r.Typ = OB_TYPE_FILE;
        r.FilePos = -1;
        GetHandleInfo(h, r, &types, 100);
        if (r.Name.empty()) continue;
        if (!named) {
          process_name = GetProcessNameByPID(pid);
          named = true;
        }
        r._ProcessName = process_name;
        FList.push_back(std::move(r));
      }
    }
    CloseProcessHandle(h);
  }
}

void THndListMonThread::Execute() {
  while (!Terminated()) {
    RefreshPass();
    bool autosuspend;
    uint32_t wait;
    {
      Lock l(InternalLock);
      if (FOnCompleted && !Terminated()) {
        auto ev = FOnCompleted;
        QueueEvent([this, ev] { ev(this); });
      }
      autosuspend = FAutoSuspend;
      wait = FCompleted;
    }
    if (Terminated()) break;
    // Without AutoSuspend the next pass waits Completed ms instead of starting at once.
    if (autosuspend)
      SuspendSelf();
    else
      Delay(wait);
  }
}

}  // namespace sorvik
