/*
 * Holds an flock on a file named by a hash of the executable path, from Acquire until the
 * destructor closes the descriptor.
 */
#include "receiver/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"

namespace receiver {

TSingleInstance::~TSingleInstance() {
  if (fd_ >= 0) close(fd_);
}

std::string TSingleInstance::LockPath(const std::string& exe_path, const std::string& lock_dir) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : exe_path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Prefix, 16 hex digits, suffix and terminator take 29 of the 40 bytes.
  char name[40];
  std::snprintf(name, sizeof(name), "mardoc-%016llx.lock", static_cast<unsigned long long>(h));
  std::string dir = lock_dir;
  if (dir.empty()) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    dir = xdg && *xdg ? xdg : "/run/lock";
  }
  return platform::JoinPath(dir, name);
}

bool TSingleInstance::Acquire(const std::string& exe_path, const std::string& lock_dir) {
  if (fd_ >= 0) return true;
  std::string path = LockPath(exe_path, lock_dir);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a second instance fail at once instead of waiting. The kernel drops the lock
  // when its holder dies, so a leftover file blocks nobody.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace receiver
