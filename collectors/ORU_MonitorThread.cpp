/*
 * Runs Execute() on a worker thread that the owner starts, wakes and ends through flags and an
 * event queue guarded by FMutex. Owner and worker wait on the same FCond, so a change to a flag
 * that a waiter tests is followed by notify_all, and the predicates sort out whom a wake-up
 * concerns. Stop() sets FTerminated and then joins, so Execute() has to return once it sees that
 * flag.
 */
#include "collectors/ORU_MonitorThread.h"

namespace sorvik {

TMonitorThread::~TMonitorThread() { Stop(); }

void TMonitorThread::Resume() {
  std::lock_guard<std::mutex> g(FMutex);
  if (FTerminated) return;
  FSuspended = false;
  if (!FStarted) {
    FStarted = true;
    FThread = std::thread([this] { Run(); });
  }
  FCond.notify_all();
}

bool TMonitorThread::Suspended() const {
  std::lock_guard<std::mutex> g(FMutex);
  return FSuspended;
}

bool TMonitorThread::WaitUntilSuspended(uint32_t Ms) const {
  std::unique_lock<std::mutex> l(FMutex);
  return FCond.wait_for(l, std::chrono::milliseconds(Ms), [this] { return FSuspended || FFinished; });
}

bool TMonitorThread::Finished() const {
  std::lock_guard<std::mutex> g(FMutex);
  return FFinished;
}

void TMonitorThread::Terminate() {
  std::lock_guard<std::mutex> g(FMutex);
  FTerminated = true;
  FCond.notify_all();
}

bool TMonitorThread::Terminated() const {
  std::lock_guard<std::mutex> g(FMutex);
  return FTerminated;
}

void TMonitorThread::QueueEvent(std::function<void()> Event) {
  std::lock_guard<std::mutex> g(FMutex);
  FPending.push_back(std::move(Event));
}

void TMonitorThread::ProcessPendingEvents() {
  std::vector<std::function<void()>> pending;
  {
    std::lock_guard<std::mutex> g(FMutex);
    // The swap lets the events run without the lock, so an event may itself call QueueEvent; what
    // it adds waits for the next call.
    pending.swap(FPending);
  }
  for (auto& e : pending) e();
}

void TMonitorThread::SuspendSelf() {
  std::unique_lock<std::mutex> l(FMutex);
  FSuspended = true;
  FCond.notify_all();
  FCond.wait(l, [this] { return !FSuspended || FTerminated; });
}

void TMonitorThread::Delay(uint32_t Ms) {
  std::unique_lock<std::mutex> l(FMutex);
  FCond.wait_for(l, std::chrono::milliseconds(Ms), [this] { return FTerminated; });
}

void TMonitorThread::Run() {
  try {
    Execute();
  } catch (...) {
    // An error that leaves the loop ends the thread; the owner stops waiting for it.
  }
  std::lock_guard<std::mutex> g(FMutex);
  FFinished = true;
  // Set together with FFinished, so Suspended() is also true for a worker that has ended.
  FSuspended = true;
  FCond.notify_all();
}

void TMonitorThread::Stop() {
  Terminate();
  if (FThread.joinable()) FThread.join();
}

}  // namespace sorvik
