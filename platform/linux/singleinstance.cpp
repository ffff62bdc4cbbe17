/*
 * Holds a named lock for the life of an object by taking an exclusive flock on a file named from
 * the caller's name and a hash of the key. Acquire builds the path with LockPath and keeps the
 * descriptor; the destructor closes it, which releases the lock.
 */
#include "platform/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"

namespace platform {

TSingleInstance::~TSingleInstance() {
  if (fd_ >= 0) close(fd_);
}

std::string TSingleInstance::LockPath(const std::string& name, const std::string& key,
                                      const std::string& lock_dir) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hash[24];
  std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(h));
  std::string dir = lock_dir;
  if (dir.empty()) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    dir = xdg && *xdg ? xdg : "/run/lock";
  }
  return JoinPath(dir, name + "-" + hash + ".lock");
}

bool TSingleInstance::Acquire(const std::string& name, const std::string& key, const std::string& lock_dir) {
  if (fd_ >= 0) return true;
  std::string path = LockPath(name, key, lock_dir);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a second holder fail at once instead of waiting here.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace platform
