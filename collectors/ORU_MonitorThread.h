// The worker-thread frame of the monitor threads: created suspended, resumed by the owner,
// suspends itself ("parks") after a pass when asked, waits between passes, and ends on
// request. The worker starts with the first Resume, so nothing runs during construction.
//
// Thread-safety: every member may be called from any thread. Destruction (Stop) must happen
// in the owner's thread, never in the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvik {

class TMonitorThread {
 public:
  TMonitorThread() = default;
  virtual ~TMonitorThread();
  TMonitorThread(const TMonitorThread&) = delete;
  TMonitorThread& operator=(const TMonitorThread&) = delete;

  // Starts the worker (first call) or wakes a parked one.
  void Resume();
  // True while the worker is parked or not yet started.
  bool Suspended() const;
  // True once the worker has left its loop.
  bool Finished() const;
  // Asks the worker to end after its current pass; a parked worker is woken.
  void Terminate();
  bool Terminated() const;
  // Runs the events the worker queued for the owner's thread, in the calling thread.
  void ProcessPendingEvents();
  // Waits up to Ms until the worker is parked, not yet started, or finished; true then.
  bool WaitUntilSuspended(uint32_t Ms) const;

 protected:
  // The loop; runs on the worker until Terminated.
  virtual void Execute() = 0;
  // Queues an event for ProcessPendingEvents (the events of the owner's thread).
  void QueueEvent(std::function<void()> Event);
  // Parks the worker until Resume or Terminate.
  void SuspendSelf();
  // Waits up to Ms, returning early on Terminate.
  void Delay(uint32_t Ms);
  // Ends the worker and waits for it. Descendants call it first in their destructor, so the
  // worker never sees a half-destroyed object.
  void Stop();

 private:
  void Run();

  mutable std::mutex FMutex;
  mutable std::condition_variable FCond;
  std::thread FThread;
  std::vector<std::function<void()>> FPending;
  bool FStarted = false, FSuspended = true, FTerminated = false, FFinished = false;
};

}  // namespace sorvik
