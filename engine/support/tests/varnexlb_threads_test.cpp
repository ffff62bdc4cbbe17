/*
 * Runs the thread, timer and thread-stack classes against real threads and checks what they report
 * from outside. Most tests use a shared worker that spins until told to stop and counts its own
 * calls, so each test decides when the thread ends. Flags written on another thread are atomic, or
 * are read only after a wait or stop has returned. Loops that wait for an event poll in 1 ms
 * steps, and several have a deadline so that a failure shows as a failed check, not a hang.
 */
#include "engine/support/varnexlb_threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varnex {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs until terminated; records what it saw of its own object.
class Worker : public TVARNEXThread {
 public:
  // Tests that check saw_constructed need a non-zero code, because Execute derives that flag from
  // code_ != 0.
  explicit Worker(int code = 7, TVARNEXThreadPriority priority = tpNormal)
      : TVARNEXThread(priority), code_(code) {}
  // The wait has to happen here, not in a base destructor: by then the members below would be gone
  // and Execute could still be using them.
  ~Worker() override { TerminateAndWait(); }
  std::atomic<int> executed{0};
  std::atomic<int> terminated_calls{0};
  std::atomic<bool> saw_constructed{false};
  int code_;

 protected:
  void Execute() override {
    // Stored before executed is incremented, so a test that has seen executed become non-zero can
    // rely on this flag.
    saw_constructed = code_ != 0;  // a member of the derived class, set before Start
    ++executed;
    while (!Terminated()) std::this_thread::sleep_for(milliseconds(1));
    // Reached only once Terminated() is true, so waiting for a started Worker without terminating
    // it would not return.
    SetReturnValue(code_);
  }
  void DoTerminate() override {
    ++terminated_calls;
    TVARNEXThread::DoTerminate();
  }
};

TEST(Threads, RunOnlyAfterStartAndReturnTheExitCode) {
  Worker w(42);
  // Gives a thread that was wrongly started by the constructor time to show itself before the
  // counter is checked.
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(w.Started());
  EXPECT_EQ(w.executed.load(), 0);
  EXPECT_EQ(w.WaitFor(), 0);  // no thread yet
  // A plain pointer is enough because it is read only after WaitFor, by which time the handler
  // must have run.
  TVARNEXThread* sender = nullptr;
  w.SetOnTerminate([&](TVARNEXThread* s) { sender = s; });
  w.Start();
  EXPECT_TRUE(w.Started());
  EXPECT_NE(w.ThreadID(), 0u);
  // The ID is compared with a kernel thread ID, and the priority test passes it to getpriority, so
  // it has to be a kernel ID too.
  EXPECT_NE(w.ThreadID(), static_cast<std::uint32_t>(gettid()));
  while (w.executed.load() == 0) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_TRUE(w.saw_constructed.load());
  w.Terminate();
  EXPECT_EQ(w.WaitFor(), 42);
  // Waiting again on a finished thread must give the same code, and must not run DoTerminate a
  // second time.
  EXPECT_EQ(w.WaitFor(), 42);
  EXPECT_TRUE(w.Finished());
  EXPECT_EQ(sender, &w);
  EXPECT_EQ(w.terminated_calls.load(), 1);
}

// The thread still starts and ends, so DoTerminate runs once, but Execute is skipped. The code
// stays 0 instead of 42 because only Execute sets it.
TEST(Threads, TerminatedBeforeRunningSkipsExecute) {
  Worker w(42);
  w.Terminate();
  w.Start();
  EXPECT_EQ(w.WaitFor(), 0);
  EXPECT_EQ(w.executed.load(), 0);
  EXPECT_EQ(w.terminated_calls.load(), 1);
}

// There is no expectation here: the test passes by returning. Waiting for executed first makes
// sure the delete meets a thread that is inside Execute.
TEST(Threads, DestroyingARunningThreadStopsIt) {
  auto* w = new Worker(1);
  w->Start();
  while (w->executed.load() == 0) std::this_thread::sleep_for(milliseconds(1));
  delete w;  // terminates and waits
}

TEST(Threads, FreeOnTerminateFreesItself) {
  struct Self : TVARNEXThread {
    explicit Self(std::atomic<bool>* gone) : gone_(gone) {}
    ~Self() override { *gone_ = true; }
    void Execute() override { SetReturnValue(3); }
    // Points to a flag outside the object, so it can still be read after the object has been
    // destroyed.
    std::atomic<bool>* gone_;
  };
  std::atomic<bool> gone{false};
  auto* t = new Self(&gone);
  // Must be set before Start. Execute returns at once, so the object may already be gone when
  // Start returns and t is not used again.
  t->SetFreeOnTerminate(true);
  t->Start();
  auto start = Clock::now();
  while (!gone.load() && Clock::now() - start < std::chrono::seconds(5)) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_TRUE(gone.load());
}

TEST(Threads, ExceptionsInExecuteStillEndTheThread) {
  struct Throws : TVARNEXThread {
    void Execute() override {
      // Set before the throw, so the 5 read below shows that a code stored earlier survives the
      // exception.
      SetReturnValue(5);
      throw std::runtime_error("boom");
    }
  } t;
  bool ended = false;
  t.SetOnTerminate([&](TVARNEXThread*) { ended = true; });
  t.Start();
  EXPECT_EQ(t.WaitFor(), 5);
  EXPECT_TRUE(ended);
}

TEST(Threads, Priorities) {
  // Both tables are indexed by the enum value, so the priorities must run from 0 to 6 in this
  // order. Index 1, for example, pairs -2 with nice 10, the value expected for tpLowest below.
  const int windows[] = {-15, -2, -1, 0, 1, 2, 15};
  const int nice[] = {19, 10, 5, 0, -5, -10, -20};
  for (int p = tpIdle; p <= tpTimeCritical; ++p) {
    EXPECT_EQ(WindowsThreadPriority(static_cast<TVARNEXThreadPriority>(p)), windows[p]);
    EXPECT_EQ(ThreadPriorityNice(static_cast<TVARNEXThreadPriority>(p)), nice[p]);
  }
  // Without root a nice value can usually only go up: a run started at 0 expects max(0, 10) = 10,
  // one started at 15 expects 15.
  int base = getpriority(PRIO_PROCESS, 0);
  Worker w(1, tpLowest);
  w.Start();
  // Below the process's own value (started under nice) only where the process may raise.
  EXPECT_EQ(getpriority(PRIO_PROCESS, w.ThreadID()), geteuid() == 0 ? 10 : std::max(base, 10));
  // A raise is applied at once where the process may raise, else only stored.
  w.SetPriority(tpHigher);
  EXPECT_EQ(w.Priority(), tpHigher);
  // Without root the raise may have been refused, leaving the old value, so only the lower bound
  // of -5 is certain there.
  int now = getpriority(PRIO_PROCESS, w.ThreadID());
  if (geteuid() == 0) EXPECT_EQ(now, -5);
  else EXPECT_GE(now, -5);
  // The destructor calls this again, so a second call on an ended thread has to be harmless. The
  // worker named later is destroyed without ever being started.
  w.TerminateAndWait();
  Worker later(1);
  later.SetPriority(tpLower);  // before the start: stored only
  EXPECT_EQ(later.Priority(), tpLower);
}

TEST(ThreadTimer, StartsOnlyWhenItShouldAndFiresPeriodically) {
  std::atomic<int> fired{0};
  TVARNEXThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_FALSE(timer.Enabled());
  TVARNEXThreadTimer* sender = nullptr;
  timer.SetOnTimer([&](TVARNEXThreadTimer* s) {
    sender = s;
    ++fired;
  });
  EXPECT_FALSE(timer.Running());  // not enabled
  timer.SetInterval(0);
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Running());  // interval 0
  // The timer is already enabled, so the new interval alone has to start it.
  timer.SetInterval(50);
  EXPECT_TRUE(timer.Running());
  // 290 ms holds five full periods of 50 ms. The bounds of 3 and 6 leave room for scheduling
  // delays.
  std::this_thread::sleep_for(milliseconds(290));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
  int n = fired.load();
  EXPECT_GE(n, 3);
  EXPECT_LE(n, 6);
  EXPECT_EQ(sender, &timer);
  // Longer than one 50 ms period, so a timer that was still running would fire again and change
  // the count.
  std::this_thread::sleep_for(milliseconds(80));
  EXPECT_EQ(fired.load(), n);  // stopped
}

TEST(ThreadTimer, ChangesReplaceTheThreadAndDestroyWaitsForTheHandler) {
  // Seeing inHandler first puts the delete inside the handler's 60 ms sleep; handlerDone is then
  // true only if the delete waited for the handler to return.
  std::atomic<bool> inHandler{false}, handlerDone{false};
  auto* timer = new TVARNEXThreadTimer;
  timer->SetInterval(10);
  timer->SetOnTimer([&](TVARNEXThreadTimer*) {
    inHandler = true;
    std::this_thread::sleep_for(milliseconds(60));
    handlerDone = true;
  });
  timer->SetEnabled(true);
  timer->SetEnabled(true);  // same value: nothing happens
  const auto start = Clock::now();
  while (!inHandler.load() && Clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(milliseconds(1));
  ASSERT_TRUE(inHandler.load());
  delete timer;
  EXPECT_TRUE(handlerDone.load());
}

TEST(ThreadTimer, HandlerMayStopItsOwnTimer) {
  std::atomic<int> fired{0};
  TVARNEXThreadTimer timer;
  timer.SetInterval(10);
  timer.SetOnTimer([&](TVARNEXThreadTimer* t) {
    ++fired;
    // Called from inside the handler, so stopping must not wait for the handler to finish.
    t->SetEnabled(false);
  });
  timer.SetEnabled(true);
  auto start = Clock::now();
  while (fired.load() == 0 && Clock::now() - start < std::chrono::seconds(5)) std::this_thread::sleep_for(milliseconds(1));
  // Five intervals of 10 ms, enough for a second firing to show up.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(fired.load(), 1);
  EXPECT_FALSE(timer.Running());
}

TEST(ThreadTimer, HandlerMayFreeItsOwnTimer) {
  std::atomic<int> fired{0};
  auto* timer = new TVARNEXThreadTimer;
  timer->SetInterval(10);
  timer->SetOnTimer([&](TVARNEXThreadTimer* t) {
    delete t;
    // Counted after the delete, so reaching 1 shows that the delete returned instead of waiting
    // for its own handler.
    ++fired;
  });
  timer->SetEnabled(true);
  auto start = Clock::now();
  while (fired.load() == 0 && Clock::now() - start < std::chrono::seconds(5)) std::this_thread::sleep_for(milliseconds(1));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(fired.load(), 1);
}

TEST(ThreadStack, PushPopCountClear) {
  TVARNEXThreadStack stack;
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(stack.Count(), 0);
  auto* a = new Worker(1);
  auto* b = new Worker(2);
  a->Start();
  b->Start();
  // Push hands the worker over to the stack and Pop hands it back: b is deleted by hand below,
  // while a and c are left to Clear.
  stack.Push(a);
  stack.Push(b);
  EXPECT_EQ(stack.Count(), 2);
  EXPECT_EQ(stack.Pop(), b);
  delete b;
  auto* c = new Worker(3);
  c->SetFreeOnTerminate(true);  // Clear takes it back
  c->Start();
  stack.Push(c);
  // Both remaining workers are still looping in Execute, so Clear has to end them as well as empty
  // the stack.
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
}

}  // namespace
}  // namespace varnex
