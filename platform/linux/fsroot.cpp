/*
 * Keeps one process-wide root directory that is put in front of absolute paths, and numbered check
 * periods that tell caches when to look at their files again. Caches hold the last number they saw
 * and pass it to FileCheckDue or RunCheckDue. Both numbers come from one counter that starts at 1,
 * so 0 is free to mean that nothing is open. Changing the root while a period is open starts new
 * numbers for both.
 */
#include "platform/fsroot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

std::string& RootStorage() {
  static std::string root = "/";
  return root;
}

// 0 while no check period is open; else the number of the current period.
std::atomic<uint64_t> g_period{0};
std::atomic<int> g_open_periods{0};
std::atomic<uint64_t> g_next_period{1};
// 0 while no period is open; else the number of the current run (from the same counter).
std::atomic<uint64_t> g_run{0};

}  // namespace

// With no period open, the answer is true and *last_period stays as it was. With period 7 open, a
// caller holding 5 gets true once, then false until the number moves on.
bool FileCheckDue(uint64_t* last_period) {
  const uint64_t now = g_period.load(std::memory_order_acquire);
  if (now == 0) return true;
  if (*last_period == now) return false;
  *last_period = now;
  return true;
}

uint64_t CurrentCheckPeriod() { return g_period.load(std::memory_order_acquire); }

bool RunCheckDue(uint64_t* last_run) {
  const uint64_t now = g_run.load(std::memory_order_acquire);
  if (now == 0) return true;
  if (*last_run == now) return false;
  *last_run = now;
  return true;
}

void NextCheckPeriod() {
  if (g_open_periods.load(std::memory_order_acquire) > 0)
    g_period.store(g_next_period.fetch_add(1), std::memory_order_release);
}

ScopedCheckPeriods::ScopedCheckPeriods() {
  // fetch_add returns the old count, so nested scopes leave the numbers of the outermost one in
  // place.
  if (g_open_periods.fetch_add(1) == 0) {
    g_period.store(g_next_period.fetch_add(1));
    g_run.store(g_next_period.fetch_add(1));
  }
}

ScopedCheckPeriods::~ScopedCheckPeriods() {
  if (g_open_periods.fetch_sub(1) == 1) {
    g_period.store(0);
    g_run.store(0);
  }
}

const std::string& FsRoot() { return RootStorage(); }

bool FsRootIsLive() { return RootStorage() == "/"; }

void SetFsRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // "/mnt//" has become "/mnt" by now, and an empty root means "/".
  if (root.empty()) root = "/";
  RootStorage() = std::move(root);
  NextCheckPeriod();  // files of another root are other files
  if (g_open_periods.load(std::memory_order_acquire) > 0)
    g_run.store(g_next_period.fetch_add(1), std::memory_order_release);
}

std::string RootedPath(std::string_view abs_path) {
  const std::string& root = FsRoot();
  if (root == "/") return std::string(abs_path);
  std::string out = root;
  if (abs_path.empty() || abs_path.front() != '/') out += '/';
  out += abs_path;
  return out;
}

Status ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno ? errno : ENOENT, path);
  char buf[16384];
  bool sized = false;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close(fd);
      out->clear();
      return Status::IOError(path + ": read error " + std::to_string(e));
    }
    out->append(buf, static_cast<size_t>(n));
    // A large file (the dpkg database) is read into room made once, not grown step by step.
    struct stat st {};
    // Files under /proc report size 0, so st_size > n skips the reservation for them.
    if (!sized && static_cast<size_t>(n) == sizeof buf && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > n)
      out->reserve(static_cast<size_t>(st.st_size) + 1);
    sized = true;
  }
  close(fd);
  return Status::OK();
}

Status ReadRootedFile(std::string_view abs_path, std::string* out) {
  return ReadWholeFile(RootedPath(abs_path), out);
}

// previous_ is set before the body replaces the root, so nested scopes must end in reverse order.
ScopedFsRoot::ScopedFsRoot(std::string root) : previous_(FsRoot()) { SetFsRoot(std::move(root)); }

ScopedFsRoot::~ScopedFsRoot() { SetFsRoot(previous_); }

}  // namespace platform
