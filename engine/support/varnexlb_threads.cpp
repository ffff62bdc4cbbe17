/*
 * Runs engine threads on pthreads, from creation to joining and freeing, and builds the periodic
 * timer and the idle-thread stack on them. Start and ThreadProc shake hands through two events:
 * the new thread publishes its id, then is held until its priority is set. Stopping is
 * cooperative: a flag is set, a sleeping timer thread is woken, and WaitFor joins once and keeps
 * the exit code. The timer holds its thread in one of two atomic slots, the second for a thread
 * stopped from its own handler, which cannot be joined there.
 */
#include "engine/support/varnexlb_threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

namespace {

// Both tables are indexed by the enum value, so their order must follow TVARNEXThreadPriority:
// tpLower is 2 and gives -1 here and nice 5 below.
constexpr int kWindowsPriority[] = {-15, -2, -1, 0, 1, 2, 15};
constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};

// The number in the message is the code OSErrorFromErrno returns, not the errno itself.
[[noreturn]] void RaiseThreadError(int err) {
  std::uint32_t code = OSErrorFromErrno(err);
  throw std::runtime_error("Thread error: " + SystemErrorMessage(code) + " (" + std::to_string(code) + ")");
}

}  // namespace

int WindowsThreadPriority(TVARNEXThreadPriority priority) { return kWindowsPriority[priority]; }
int ThreadPriorityNice(TVARNEXThreadPriority priority) { return kNice[priority]; }

// --- TVARNEXThread --------------------------------------------------------------------------

TVARNEXThread::TVARNEXThread(TVARNEXThreadPriority ThreadPriority) : FPriority(ThreadPriority) {}

TVARNEXThread::~TVARNEXThread() {
  if (!FStarted.load()) return;
  if (!FFinished.load()) TVARNEXThread::Terminate();
  try {
    WaitFor();  // also releases a thread that has already finished
  } catch (...) {
    RecordSwallowedError("TVARNEXThread::~TVARNEXThread: waiting for the thread");
  }
}

void TVARNEXThread::Start() {
  if (FStarted.load()) return;
  int err = pthread_create(&FThreadHandle, nullptr, &TVARNEXThread::ThreadProc, this);
  if (err != 0) RaiseThreadError(err == EAGAIN ? ENOMEM : err);
  // The thread stores FThreadID before it signals, and ApplyPriority below needs that id.
  FRunning.WaitFor(InfiniteTimeout);
  FStarted.store(true);
  // If ApplyPriority throws, the inner guard sets the terminated flag first and this one then
  // releases the thread, which would otherwise wait on FResume without end.
  TVARNEXScopeGuard resume([&] { FResume.Signal(); });
  {
    auto cancel = OnFailure([&] { FTerminated.store(true); });  // the thread ends without Execute
    ApplyPriority();
  }
  resume.Run();
}

void TVARNEXThread::Terminate() { FTerminated.store(true); }

std::int32_t TVARNEXThread::WaitFor() {
  if (!FStarted.load()) return 0;
  // Held across the join, since a pthread may be joined only once: a second caller blocks here,
  // then finds FJoined set and takes the stored exit code.
  std::lock_guard<std::mutex> guard(FJoinMutex);
  if (FJoined) return FExitCode;
  if (IsCurrentThread()) return FReturnValue.load();  // a thread cannot wait for itself
  void* result = nullptr;
  int err = pthread_join(FThreadHandle, &result);
  if (err != 0) RaiseThreadError(err);
  FJoined = true;
  FExitCode = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(result));
  return FExitCode;
}

void TVARNEXThread::TerminateAndWait() {
  Terminate();
  WaitFor();
}

bool TVARNEXThread::IsCurrentThread() const {
  return FStarted.load() && pthread_equal(pthread_self(), FThreadHandle) != 0;
}

void TVARNEXThread::SetPriority(TVARNEXThreadPriority value) {
  FPriority = value;
  if (FStarted.load() && !FFinished.load()) ApplyPriority();
}

void TVARNEXThread::ApplyPriority() {
  // On Linux, PRIO_PROCESS with a thread id changes the nice value of that thread alone.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(FThreadID.load()), ThreadPriorityNice(FPriority)) == 0)
    return;
  int err = errno;
  // Raising a priority needs a right the process may lack; the value stays stored.
  if (err == EPERM || err == EACCES) return;
  // The thread may just have ended between the check and the call.
  if (err == ESRCH && FFinished.load()) return;
  RaiseThreadError(err);
}

void TVARNEXThread::DoTerminate() {
  if (FOnTerminate) FOnTerminate(this);
}

void* TVARNEXThread::ThreadProc(void* self) {
  auto* thread = static_cast<TVARNEXThread*>(self);
  thread->FThreadID.store(static_cast<std::uint32_t>(gettid()));
  thread->FRunning.Signal();
  thread->FResume.WaitFor(InfiniteTimeout);
  if (!thread->FTerminated.load()) {
    try {
      thread->Execute();
    } catch (...) {
      // The thread ends as usual; its exit code is what Execute had set.
      RecordSwallowedError("TVARNEXThread::ThreadProc: Execute");
    }
  }
  // Read after Execute, because a timer freed by its own handler sets this flag while Execute is
  // still running. A change made in DoTerminate comes too late for either value.
  bool freeIt = thread->FFreeOnTerminate.load();
  std::int32_t result = thread->FReturnValue.load();
  try {
    thread->DoTerminate();
  } catch (...) {
    RecordSwallowedError("TVARNEXThread::ThreadProc: OnTerminate");
  }
  if (freeIt) {
    // Nobody will join this thread, so it detaches itself. FJoined must be set before the delete:
    // the destructor calls WaitFor, which then returns at once instead of joining its own thread.
    pthread_detach(pthread_self());
    {
      std::lock_guard<std::mutex> guard(thread->FJoinMutex);
      thread->FJoined = true;
      thread->FExitCode = result;
    }
    thread->FFinished.store(true);
    delete thread;
  } else {
    thread->FFinished.store(true);  // the owner may free the object from here on
  }
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

// --- TVARNEXTimerThread ---------------------------------------------------------------------

TVARNEXTimerThread::TVARNEXTimerThread(TVARNEXThreadTimer* ATimer, std::int32_t IntervalToUse)
    : TVARNEXThread(tpLower), FTimer(ATimer), FInterval(IntervalToUse) {}

TVARNEXTimerThread::~TVARNEXTimerThread() {
  // The thread must have left Execute before FEvent is destroyed, and the base destructor would
  // wait only after that. When the thread deletes itself from ThreadProc, Execute has already
  // returned.
  Stop();
  try {
    if (!IsCurrentThread()) WaitFor();  // before the event goes
  } catch (...) {
    RecordSwallowedError("TVARNEXTimerThread::~TVARNEXTimerThread: waiting for the thread");
  }
}

void TVARNEXTimerThread::Stop() {
  Terminate();
  FEvent.Signal();
}

void TVARNEXTimerThread::Execute() {
  // After a handler has freed the timer, FTimer is dangling. The loop then ends on the thread's
  // own terminated flag, which Stop has set, without touching the timer again.
  while (!Terminated()) {
    int result = FEvent.WaitFor(FInterval);
    if (Terminated()) break;
    if (result == wrTimeout) {
      // A copy: the handler may replace its timer's handler or free the timer.
      TVARNEXThreadTimer::TTimerEvent handler = FTimer->FOnTimer;
      if (handler) handler(FTimer);
    } else if (result != wrAbandoned) {
      break;
    }
  }
}

// --- TVARNEXThreadTimer ---------------------------------------------------------------------

TVARNEXThreadTimer::~TVARNEXThreadTimer() {
  FEnabled.store(false);
  try {
    StopThread();  // disabled: Restart would only stop it
  } catch (...) {
    RecordSwallowedError("TVARNEXThreadTimer::~TVARNEXThreadTimer: stopping the thread");
  }
  // Freed by its own handler: the thread frees itself once the handler returns.
  if (TVARNEXTimerThread* retired = FRetired.exchange(nullptr)) retired->SetFreeOnTerminate(true);
}

void TVARNEXThreadTimer::SetInterval(std::int32_t value) {
  if (FInterval.exchange(value) == value) return;
  Restart();
}

void TVARNEXThreadTimer::SetEnabled(bool value) {
  if (FEnabled.exchange(value) == value) return;
  Restart();
}

void TVARNEXThreadTimer::SetOnTimer(TTimerEvent handler) {
  StopThread();  // the running thread reads the handler
  FOnTimer = std::move(handler);
  Restart();
}

void TVARNEXThreadTimer::Restart() {
  StopThread();
  if (FInterval.load() == 0 || !FEnabled.load() || !FOnTimer) return;
  auto* thread = new TVARNEXTimerThread(this, FInterval.load());
  FThread.store(thread);  // before it runs: its handler may stop it
  // When Start throws, the thread is deleted only if the slot still holds it; otherwise whoever
  // emptied the slot has taken charge of it.
  auto forget = OnFailure([&] {
    if (FThread.exchange(nullptr) == thread) delete thread;
  });
  thread->Start();
}

void TVARNEXThreadTimer::StopThread() {
  ReapRetired();
  TVARNEXTimerThread* thread = FThread.exchange(nullptr);
  if (thread == nullptr) return;
  thread->Stop();
  if (thread->IsCurrentThread()) {
    FRetired.store(thread);  // called from the handler: the thread ends after it
    return;
  }
  thread->WaitFor();
  delete thread;
}

void TVARNEXThreadTimer::ReapRetired() {
  TVARNEXTimerThread* retired = FRetired.load();
  if (retired == nullptr || retired->IsCurrentThread()) return;
  // Only the caller that wins this exchange joins and deletes the thread.
  if (!FRetired.compare_exchange_strong(retired, nullptr)) return;
  retired->WaitFor();
  delete retired;
}

// --- TVARNEXThreadStack ---------------------------------------------------------------------

TVARNEXThreadStack::~TVARNEXThreadStack() { Clear(); }

void TVARNEXThreadStack::Push(TVARNEXThread* Thread) {
  TVARNEXSectionGuard guard(FSection);
  FStack.Push(Thread);
}

TVARNEXThread* TVARNEXThreadStack::Pop() {
  TVARNEXSectionGuard guard(FSection);
  return FStack.Pop();
}

std::int32_t TVARNEXThreadStack::Count() {
  TVARNEXSectionGuard guard(FSection);
  return FStack.Count();
}

void TVARNEXThreadStack::Clear() {
  TVARNEXSectionGuard guard(FSection);
  while (TVARNEXThread* thread = FStack.Pop()) {
    // A thread that freed itself would leave WaitFor and the delete below with a dead pointer.
    thread->SetFreeOnTerminate(false);
    thread->Terminate();
    try {
      thread->WaitFor();
    } catch (...) {
      // freed all the same
      RecordSwallowedError("TVARNEXThreadStack::Clear: waiting for a thread");
    }
    delete thread;
  }
}

}  // namespace varnex
