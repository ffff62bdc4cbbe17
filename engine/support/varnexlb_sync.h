// Locks and synchronisation objects of the engine.
//
// Flat wrappers in the shape of the Windows calls (critical-section records, events,
// semaphores, interlocked operations), a reader/writer spin lock on one 32-bit word, and the
// classes the engine's objects hold. Time-outs are milliseconds, -1 meaning no limit. No lock
// here detects deadlocks; lock order is the callers' business. Every object may be used from
// any thread at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/support/varnexlb_base.h"

namespace varnex {

// Results of the waits on events and semaphores.
enum TVARNEXWaitResult : int { wrAbandoned = 0, wrSignaled = 1, wrTimeout = 2, wrError = 3 };

inline constexpr std::int32_t InfiniteTimeout = -1;

// --- Critical-section records ---------------------------------------------------------------
// Lifecycle: NewCriticalSection, InitCriticalSection, Enter/Leave..., DeleteCriticalSectionRecord,
// FreeCriticalSection. Re-entrant for the owning thread.

struct TVARNEXCriticalSectionRecord;

// A zero-filled record on the heap, not yet initialised.
TVARNEXCriticalSectionRecord* NewCriticalSection();
void InitCriticalSection(TVARNEXCriticalSectionRecord* record);
void EnterCriticalSectionRecord(TVARNEXCriticalSectionRecord* record);
void LeaveCriticalSectionRecord(TVARNEXCriticalSectionRecord* record);
void DeleteCriticalSectionRecord(TVARNEXCriticalSectionRecord* record);
// Frees the record and clears the variable.
void FreeCriticalSection(TVARNEXCriticalSectionRecord*& record);

// --- Interlocked operations ---------------------------------------------------------------

// Stores newValue when target equals comparand; returns the value target had.
std::int32_t InterlockedExchangeIf(std::atomic<std::int32_t>& target, std::int32_t newValue,
                                   std::int32_t comparand);
// Return the new value.
std::int32_t AtomicIncrement(std::atomic<std::int32_t>& counter);
std::int32_t AtomicDecrement(std::atomic<std::int32_t>& counter);

// --- Event and semaphore handles ----------------------------------------------------------

struct TVARNEXEventRecord;
struct TVARNEXSemaphoreRecord;
using TVARNEXEventHandle = TVARNEXEventRecord*;
using TVARNEXSemaphoreHandle = TVARNEXSemaphoreRecord*;

// An unnamed auto-reset event, not signalled: a signal releases exactly one wait.
TVARNEXEventHandle CreateEventHandle();
bool SignalEventHandle(TVARNEXEventHandle handle);
// wrSignaled, wrTimeout, or wrError for a null handle.
int WaitForEventHandle(TVARNEXEventHandle handle, std::int32_t timeout);
// Closes and clears the variable.
void CloseEventHandle(TVARNEXEventHandle& handle);

// nullptr (last error 87) unless 0 <= initial <= maximum and maximum > 0.
TVARNEXSemaphoreHandle CreateSemaphoreHandle(std::int32_t initial, std::int32_t maximum);
// Raises the count by one; false (last error 298) when it is at its maximum.
bool ReleaseSemaphoreHandle(TVARNEXSemaphoreHandle handle);
int WaitForSemaphoreHandle(TVARNEXSemaphoreHandle handle, std::int32_t timeout);
void CloseSemaphoreHandle(TVARNEXSemaphoreHandle& handle);

// --- Spin reader/writer lock on one word --------------------------------------------------
// The word: positive = readers inside, 0 = free, -1 = one writer inside. Enter gives up with
// false once the time-out has passed (timeout 0: at once, without trying); it yields the time
// slice while a writer (readers) are inside, from the second try on.

bool SpinEnterRead(std::atomic<std::int32_t>& word, std::int32_t timeout);
bool SpinEnterWrite(std::atomic<std::int32_t>& word, std::int32_t timeout);
// False when the word holds no reader.
bool SpinLeaveRead(std::atomic<std::int32_t>& word);
// False when the word does not hold the writer.
bool SpinLeaveWrite(std::atomic<std::int32_t>& word);

// --- Classes ------------------------------------------------------------------------------

// Re-entrant for its owning thread.
class TVARNEXCriticalSection : public TVARNEXBaseObject {
 public:
  TVARNEXCriticalSection();
  ~TVARNEXCriticalSection() override;
  void Enter();
  void Leave();

 private:
  TVARNEXCriticalSectionRecord* FHandle;
};

// Scoped Enter/Leave.
class TVARNEXSectionGuard {
 public:
  explicit TVARNEXSectionGuard(TVARNEXCriticalSection& section) : section_(section) { section_.Enter(); }
  ~TVARNEXSectionGuard() { section_.Leave(); }
  TVARNEXSectionGuard(const TVARNEXSectionGuard&) = delete;
  TVARNEXSectionGuard& operator=(const TVARNEXSectionGuard&) = delete;

 private:
  TVARNEXCriticalSection& section_;
};

// Auto-reset, created not signalled.
class TVARNEXEvent : public TVARNEXBaseObject {
 public:
  TVARNEXEvent();
  ~TVARNEXEvent() override;
  void Signal();
  int WaitFor(std::int32_t timeout);

 private:
  TVARNEXEventHandle FHandle;
};

class TVARNEXSemaphore : public TVARNEXBaseObject {
 public:
  TVARNEXSemaphore(std::int32_t AInitialCount, std::int32_t AMaxCount);
  ~TVARNEXSemaphore() override;
  bool Release();
  int WaitFor(std::int32_t timeout);

 private:
  TVARNEXSemaphoreHandle FHandle;
};

// Any number of readers or one writer. Readers hold the write semaphore as a group, so a
// steady flow of overlapping readers keeps a writer out; a reader may enter again while it
// reads; the write lock is not re-entrant (a thread holding it or a read lock waits for its
// own time-out on EnterWrite); any thread may leave a lock another entered.
class TVARNEXReadWriteLock : public TVARNEXBaseObject {
 public:
  TVARNEXReadWriteLock();
  bool EnterRead(std::int32_t Timeout);
  bool LeaveRead();
  bool EnterWrite(std::int32_t WaitTimeout);
  bool LeaveWrite();
  // Readers inside (for tests and diagnostics).
  std::int32_t ReaderCount() const { return FReaderCount.load(); }

 private:
  TVARNEXSemaphore FReadSemaphore;   // guards FReaderCount
  TVARNEXSemaphore FWriteSemaphore;  // held by the writer or by the readers as a group
  std::atomic<std::int32_t> FReaderCount{0};
};

// Busy-waiting reader/writer lock for very short sections (the socket layer's state changes).
class TVARNEXReadWriteSpinLock : public TVARNEXBaseObject {
 public:
  void BeginRead() { SpinEnterRead(FValue, InfiniteTimeout); }
  void EndRead() { SpinLeaveRead(FValue); }
  void BeginWrite() { SpinEnterWrite(FValue, InfiniteTimeout); }
  void EndWrite() { SpinLeaveWrite(FValue); }

 private:
  std::atomic<std::int32_t> FValue{0};
};

}  // namespace varnex
