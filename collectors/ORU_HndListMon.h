// The handle list thread: the open handles of chosen object types across all processes,
// rebuilt by every pass on a worker thread.
//
// Linux: the handles are the open descriptors of /proc/<pid>/fd (only the caller's own
// processes unless it runs as root), every one of type file.
//
// Thread-safety: InternalLock guards the table and the settings; a pass holds it throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "collectors/ORU_MonitorThread.h"
#include "collectors/Sorvik_CommonDefs.h"

namespace sorvik {

inline constexpr int32_t OB_TYPE_UNKNOWN = 0, OB_TYPE_PROCESS = 5, OB_TYPE_THREAD = 6,
                         OB_TYPE_KEY = 20, OB_TYPE_FILE = 28, OB_TYPE_WMIGUID = 29;

// A set of SYSTEM_HANDLE_TYPE members held in 32 bits (bit i = type i).
struct TSystemHandleTypes {
  uint32_t Bits = 1u << OB_TYPE_FILE;
  constexpr bool Has(int32_t t) const { return t >= 0 && t < 32 && (Bits & (1u << t)); }
  std::vector<int32_t> Members() const;
};

class THndListMonThread;
using THndListMonNotifyEvent = std::function<void(THndListMonThread* Sender)>;

class THndListMonThread : public TMonitorThread {
 public:
  THndListMonThread();
  ~THndListMonThread() override;

  TSystemHandleTypes Types() const;
  void SetTypes(TSystemHandleTypes Value);
  bool AutoSuspend() const;
  void SetAutoSuspend(bool Value);
  // Milliseconds between passes without AutoSuspend.
  uint32_t Completed() const;
  void SetCompleted(uint32_t Value);
  void SetOnCompleted(THndListMonNotifyEvent Value);
  int RecordCount() const;

  void GetList(std::vector<THandleRecord>& AList) const;
  void GetRecord(int AIndex, THandleRecord& ARecord) const;
  // The first record with that handle value, whatever its process; zeroed when none.
  void GetRecordByHandle(uint16_t AHandle, THandleRecord& ARecord) const;
  void Clear();

  // One pass in the calling thread.
  void RefreshPass();

 protected:
  void Execute() override;

 private:
  mutable std::recursive_mutex InternalLock;
  THndListMonNotifyEvent FOnCompleted;
  uint32_t FCompleted = 1000;
  std::vector<THandleRecord> FList;
  bool FAutoSuspend = false;
  TSystemHandleTypes FTypes;
};

}  // namespace sorvik
