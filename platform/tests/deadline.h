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
#include <thread>

namespace platform::testing {

// Long enough for a child under the sanitizers on a loaded machine.
inline constexpr std::chrono::milliseconds kChildDeadline{60000};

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

}  // namespace platform::testing
