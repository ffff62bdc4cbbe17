// Engine threads, the thread timer and the cache of idle threads.
//
// A TVARNEXThread runs Execute on a thread of its own from Start until Execute returns. The
// thread starts only when its owner calls Start, after the whole object is constructed, so
// Execute never meets a half-built object. A subclass whose Execute may still run when it is
// destroyed stops it in its own destructor (TerminateAndWait) before its members go.
//
// Lifecycle:
//   constructed --Start--> running --Execute returns--> finished (DoTerminate has run)
// Terminate before the thread got to run skips Execute; DoTerminate still runs and the exit
// code is 0. A thread with FreeOnTerminate frees itself when it finishes and must not be
// destroyed, waited for or touched by anybody else once started; any other thread is
// destroyed by its owner, which terminates and waits for it first.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/support/varnexlb_handles.h"
#include "engine/support/varnexlb_lists.h"
#include "engine/support/varnexlb_sync.h"

namespace varnex {

enum TVARNEXThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The Windows thread priority of a priority (-15, -2, -1, 0, 1, 2, 15) and the nice value
// that stands for it here (19, 10, 5, 0, -5, -10, -20).
int WindowsThreadPriority(TVARNEXThreadPriority priority);
int ThreadPriorityNice(TVARNEXThreadPriority priority);

class TVARNEXThread : public TVARNEXHandleObject {
 public:
  using TNotifyEvent = std::function<void(TVARNEXThread* Sender)>;

  explicit TVARNEXThread(TVARNEXThreadPriority ThreadPriority = tpNormal);
  // When started and not finished: Terminate and WaitFor (this class's Terminate: a
  // subclass that must wake its thread does so in its own destructor).
  ~TVARNEXThread() override;

  // Creates the thread with the default stack size, applies the priority and lets it run.
  // Once only. Throws std::runtime_error "Thread error: <message> (<code>)" when the thread
  // cannot be created or the priority not applied.
  void Start();
  // Sets the terminated flag that Execute polls; subclasses extend it to wake their thread.
  virtual void Terminate();
  // Waits without limit for the thread to end; its exit code (0 when it never started).
  // Not from the thread itself.
  std::int32_t WaitFor();
  // Terminate, then WaitFor.
  void TerminateAndWait();

  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  // True when called on this object's own thread.
  bool IsCurrentThread() const;

  pthread_t ThreadHandle() const { return FThreadHandle; }
  std::uint32_t ThreadID() const { return FThreadID.load(); }
  TVARNEXThreadPriority Priority() const { return FPriority; }
  // Stores the priority and, once the thread has started, applies it. A raise the process
  // has no right to make is kept as the stored value only.
  void SetPriority(TVARNEXThreadPriority value);
  bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }
  // Runs in the thread after Execute, with the thread as sender.
  void SetOnTerminate(TNotifyEvent handler) { FOnTerminate = std::move(handler); }

 protected:
  // Calls OnTerminate when assigned.
  virtual void DoTerminate();
  // The thread's work; polls Terminated.
  virtual void Execute() = 0;
  // The exit code WaitFor returns.
  void SetReturnValue(std::int32_t value) { FReturnValue.store(value); }

 private:
  static void* ThreadProc(void* self);
  void ApplyPriority();

  pthread_t FThreadHandle{};
  std::atomic<std::uint32_t> FThreadID{0};
  TVARNEXThreadPriority FPriority;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::atomic<std::int32_t> FReturnValue{0};
  TNotifyEvent FOnTerminate;

  std::mutex FJoinMutex;  // serialises WaitFor
  bool FJoined = false;
  std::int32_t FExitCode = 0;
  TVARNEXEvent FRunning;  // the thread's identity is known
  TVARNEXEvent FResume;   // the thread may run
};

class TVARNEXThreadTimer;

// The thread behind a TVARNEXThreadTimer: waits Interval ms on its event, fires the timer's
// OnTimer on every time-out, ends on a signal (Stop).
class TVARNEXTimerThread : public TVARNEXThread {
 public:
  TVARNEXTimerThread(TVARNEXThreadTimer* ATimer, std::int32_t IntervalToUse);
  ~TVARNEXTimerThread() override;
  // Terminate and wake the thread.
  void Stop();
  TVARNEXThreadTimer* Timer() const { return FTimer; }
  std::int32_t Interval() const { return FInterval; }

 protected:
  void Execute() override;

 private:
  TVARNEXEvent FEvent;
  TVARNEXThreadTimer* FTimer;
  std::int32_t FInterval;
};

// Calls OnTimer every Interval ms plus the handler's own time (never overlapping) from a
// thread of its own, while Enabled, Interval is not 0 and OnTimer is assigned. Every change
// replaces the thread: the old one is stopped and waited for, so a running handler finishes
// first. Used from its owner's thread; OnTimer runs in the timer's thread and may change or
// destroy its own timer.
class TVARNEXThreadTimer : public TVARNEXBaseObject {
 public:
  using TTimerEvent = std::function<void(TVARNEXThreadTimer* Sender)>;

  TVARNEXThreadTimer() = default;
  ~TVARNEXThreadTimer() override;

  std::int32_t Interval() const { return FInterval.load(); }
  void SetInterval(std::int32_t value);
  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool value);
  const TTimerEvent& OnTimer() const { return FOnTimer; }
  // Restarts the thread also when the handler is the same.
  void SetOnTimer(TTimerEvent handler);
  // Stops the current thread and starts a new one when the timer should run.
  void Restart();
  // True while a timer thread exists.
  bool Running() const { return FThread.load() != nullptr; }

 private:
  friend class TVARNEXTimerThread;
  void StopThread();
  void ReapRetired();

  // Atomic: a handler may stop its own timer while the owner looks at it.
  std::atomic<std::int32_t> FInterval{1000};
  std::atomic<TVARNEXTimerThread*> FThread{nullptr};
  // A thread its own handler stopped: it ends after the handler and is waited for and freed
  // by the next change or the destructor.
  std::atomic<TVARNEXTimerThread*> FRetired{nullptr};
  TTimerEvent FOnTimer;
  std::atomic<bool> FEnabled{false};
};

// The database server's cache of idle threads. Every operation holds the stack's section;
// Clear holds it while it waits for each thread, so a cached thread must not call back into
// the stack while it ends.
class TVARNEXThreadStack : public TVARNEXBaseObject {
 public:
  TVARNEXThreadStack() = default;
  ~TVARNEXThreadStack() override;
  void Push(TVARNEXThread* Thread);
  // The thread pushed last, or nullptr.
  TVARNEXThread* Pop();
  std::int32_t Count();
  // Terminates, waits for and frees every cached thread.
  void Clear();

 private:
  TVARNEXCriticalSection FSection;
  TVARNEXObjectStackOf<TVARNEXThread> FStack;
};

}  // namespace varnex
