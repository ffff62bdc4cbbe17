#include "engine/support/varnexlb_sync.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/support/varnexlb_os.h"

namespace varnex {

// --- Critical-section records ---------------------------------------------------------------

struct TVARNEXCriticalSectionRecord {
  alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
  std::recursive_mutex& mutex() { return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage)); }
};

TVARNEXCriticalSectionRecord* NewCriticalSection() {
  auto* record = static_cast<TVARNEXCriticalSectionRecord*>(::operator new(sizeof(TVARNEXCriticalSectionRecord)));
  std::memset(static_cast<void*>(record), 0, sizeof(TVARNEXCriticalSectionRecord));
  return record;
}

void InitCriticalSection(TVARNEXCriticalSectionRecord* record) { new (record->storage) std::recursive_mutex; }
void EnterCriticalSectionRecord(TVARNEXCriticalSectionRecord* record) { record->mutex().lock(); }
void LeaveCriticalSectionRecord(TVARNEXCriticalSectionRecord* record) { record->mutex().unlock(); }
void DeleteCriticalSectionRecord(TVARNEXCriticalSectionRecord* record) {
  using Mutex = std::recursive_mutex;
  record->mutex().~Mutex();
}

void FreeCriticalSection(TVARNEXCriticalSectionRecord*& record) {
  ::operator delete(record);
  record = nullptr;
}

// --- Interlocked operations ---------------------------------------------------------------

std::int32_t InterlockedExchangeIf(std::atomic<std::int32_t>& target, std::int32_t newValue,
                                   std::int32_t comparand) {
  std::int32_t expected = comparand;
  target.compare_exchange_strong(expected, newValue);
  return expected;  // the value found, whether or not it was exchanged
}

std::int32_t AtomicIncrement(std::atomic<std::int32_t>& counter) { return counter.fetch_add(1) + 1; }
std::int32_t AtomicDecrement(std::atomic<std::int32_t>& counter) { return counter.fetch_sub(1) - 1; }

// --- Event and semaphore handles ----------------------------------------------------------

namespace {

// Waits on cv until ready() holds or the time-out passes; true when ready.
template <typename Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int32_t timeout,
               Ready ready) {
  if (timeout < 0) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeout), ready);
}

}  // namespace

struct TVARNEXEventRecord {
  std::mutex mutex;
  std::condition_variable cv;
  bool signaled = false;
};

struct TVARNEXSemaphoreRecord {
  std::mutex mutex;
  std::condition_variable cv;
  std::int32_t count = 0;
  std::int32_t maximum = 0;
};

TVARNEXEventHandle CreateEventHandle() { return new TVARNEXEventRecord; }

bool SignalEventHandle(TVARNEXEventHandle handle) {
  if (handle == nullptr) {
    SetLastOSError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Notified under the lock: the released waiter may free the event as soon as it runs.
  std::lock_guard<std::mutex> guard(handle->mutex);
  handle->signaled = true;
  handle->cv.notify_one();
  return true;
}

int WaitForEventHandle(TVARNEXEventHandle handle, std::int32_t timeout) {
  if (handle == nullptr) {
    SetLastOSError(ERROR_INVALID_HANDLE);
    return wrError;
  }
  std::unique_lock<std::mutex> lock(handle->mutex);
  if (!WaitUntil(handle->cv, lock, timeout, [handle] { return handle->signaled; })) return wrTimeout;
  handle->signaled = false;  // auto-reset: this wait consumed the signal
  return wrSignaled;
}

void CloseEventHandle(TVARNEXEventHandle& handle) {
  delete handle;
  handle = nullptr;
}

TVARNEXSemaphoreHandle CreateSemaphoreHandle(std::int32_t initial, std::int32_t maximum) {
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    SetLastOSError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* record = new TVARNEXSemaphoreRecord;
  record->count = initial;
  record->maximum = maximum;
  return record;
}

bool ReleaseSemaphoreHandle(TVARNEXSemaphoreHandle handle) {
  if (handle == nullptr) {
    SetLastOSError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> guard(handle->mutex);
  if (handle->count >= handle->maximum) {
    SetLastOSError(ERROR_TOO_MANY_POSTS);
    return false;
  }
  ++handle->count;
  handle->cv.notify_one();  // under the lock, as for events
  return true;
}

int WaitForSemaphoreHandle(TVARNEXSemaphoreHandle handle, std::int32_t timeout) {
  if (handle == nullptr) {
    SetLastOSError(ERROR_INVALID_HANDLE);
    return wrError;
  }
  std::unique_lock<std::mutex> lock(handle->mutex);
  if (!WaitUntil(handle->cv, lock, timeout, [handle] { return handle->count > 0; })) return wrTimeout;
  --handle->count;
  return wrSignaled;
}

void CloseSemaphoreHandle(TVARNEXSemaphoreHandle& handle) {
  delete handle;
  handle = nullptr;
}

// --- Spin lock ------------------------------------------------------------------------------

namespace {

bool SpinEnter(std::atomic<std::int32_t>& word, std::int32_t timeout, bool write) {
  const std::uint32_t start = TickCount();
  for (int waits = 0;;) {
    if (timeout >= 0 && TickDifference(start, TickCount()) >= static_cast<std::uint32_t>(timeout))
      return false;
    std::int32_t seen = word.load();
    if (write ? seen == 0 : seen >= 0) {
      // A failed exchange means another thread moved first: try again at once.
      if (word.compare_exchange_strong(seen, write ? -1 : seen + 1)) return true;
      continue;
    }
    if (++waits >= 2) YieldThread();
  }
}

}  // namespace

bool SpinEnterRead(std::atomic<std::int32_t>& word, std::int32_t timeout) { return SpinEnter(word, timeout, false); }
bool SpinEnterWrite(std::atomic<std::int32_t>& word, std::int32_t timeout) { return SpinEnter(word, timeout, true); }

bool SpinLeaveRead(std::atomic<std::int32_t>& word) {
  for (;;) {
    std::int32_t seen = word.load();
    if (seen <= 0) return false;
    if (word.compare_exchange_strong(seen, seen - 1)) return true;
  }
}

bool SpinLeaveWrite(std::atomic<std::int32_t>& word) {
  std::int32_t expected = -1;
  return word.compare_exchange_strong(expected, 0);
}

// --- Classes ------------------------------------------------------------------------------

TVARNEXCriticalSection::TVARNEXCriticalSection() : FHandle(NewCriticalSection()) { InitCriticalSection(FHandle); }

TVARNEXCriticalSection::~TVARNEXCriticalSection() {
  DeleteCriticalSectionRecord(FHandle);
  FreeCriticalSection(FHandle);
}

void TVARNEXCriticalSection::Enter() { EnterCriticalSectionRecord(FHandle); }
void TVARNEXCriticalSection::Leave() { LeaveCriticalSectionRecord(FHandle); }

TVARNEXEvent::TVARNEXEvent() : FHandle(CreateEventHandle()) {}
TVARNEXEvent::~TVARNEXEvent() { CloseEventHandle(FHandle); }
void TVARNEXEvent::Signal() { SignalEventHandle(FHandle); }
int TVARNEXEvent::WaitFor(std::int32_t timeout) { return WaitForEventHandle(FHandle, timeout); }

TVARNEXSemaphore::TVARNEXSemaphore(std::int32_t AInitialCount, std::int32_t AMaxCount)
    : FHandle(CreateSemaphoreHandle(AInitialCount, AMaxCount)) {}
TVARNEXSemaphore::~TVARNEXSemaphore() { CloseSemaphoreHandle(FHandle); }
bool TVARNEXSemaphore::Release() { return ReleaseSemaphoreHandle(FHandle); }
int TVARNEXSemaphore::WaitFor(std::int32_t timeout) { return WaitForSemaphoreHandle(FHandle, timeout); }

TVARNEXReadWriteLock::TVARNEXReadWriteLock() : FReadSemaphore(1, 1), FWriteSemaphore(1, 1) {}

bool TVARNEXReadWriteLock::EnterRead(std::int32_t Timeout) {
  if (FReadSemaphore.WaitFor(Timeout) != wrSignaled) return false;
  bool entered = true;
  // The first reader in takes the write semaphore for the group, still holding the guard,
  // so later readers wait for it on the guard.
  if (FReaderCount.fetch_add(1) == 0 && FWriteSemaphore.WaitFor(Timeout) != wrSignaled) {
    FReaderCount.fetch_sub(1);
    entered = false;
  }
  FReadSemaphore.Release();
  return entered;
}

bool TVARNEXReadWriteLock::LeaveRead() {
  FReadSemaphore.WaitFor(InfiniteTimeout);
  std::int32_t readers = FReaderCount.load();
  if (readers > 0) {  // an unbalanced leave changes nothing
    FReaderCount.store(readers - 1);
    if (readers == 1) FWriteSemaphore.Release();
  }
  FReadSemaphore.Release();
  return true;
}

bool TVARNEXReadWriteLock::EnterWrite(std::int32_t WaitTimeout) {
  return FWriteSemaphore.WaitFor(WaitTimeout) == wrSignaled;
}

bool TVARNEXReadWriteLock::LeaveWrite() {
  FWriteSemaphore.Release();
  return true;
}

}  // namespace varnex
