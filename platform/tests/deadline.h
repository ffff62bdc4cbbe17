// Waits in tests that end by a deadline, so a fault in the code under test fails the test
// instead of hanging it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace platform::testing {

// Long enough for a child under the sanitizers on a loaded machine.
inline constexpr std::chrono::milliseconds kChildDeadline{30000};

// The wait status of child pid. A child still running at the deadline is killed, the test
// fails and the status is that of the kill.
inline int WaitChild(pid_t pid, std::chrono::milliseconds limit = kChildDeadline) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) {
      ADD_FAILURE() << "waitpid(" << pid << ") failed";
      return -1;
    }
    if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE() << "child " << pid << " still running after " << limit.count() << " ms; killed";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// True when child pid exited normally with code.
inline bool ChildExitsWith(pid_t pid, int code, std::chrono::milliseconds limit = kChildDeadline) {
  const int status = WaitChild(pid, limit);
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// read() of up to n bytes once fd is readable; -1 (and a failed test) when nothing comes by
// the deadline.
inline ssize_t ReadWithin(int fd, void* buf, std::size_t n,
                          std::chrono::milliseconds limit = kChildDeadline) {
  pollfd p{fd, POLLIN, 0};
  const int r = poll(&p, 1, static_cast<int>(limit.count()));
  if (r <= 0) {
    ADD_FAILURE() << "nothing to read after " << limit.count() << " ms";
    return -1;
  }
  return read(fd, buf, n);
}

// Runs fn on a thread of its own. When it has not returned by the deadline, the test process
// ends at once with a message: a thread stuck in a broken lock cannot be stopped or joined.
template <class F>
void FinishWithin(std::chrono::milliseconds limit, F&& fn) {
  std::packaged_task<void()> task(std::forward<F>(fn));
  std::future<void> done = task.get_future();
  std::thread t(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s.%s: still running after %lld ms; giving up\n",
                 test ? test->test_suite_name() : "?", test ? test->name() : "?",
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  t.join();
  done.get();
}

}  // namespace platform::testing
