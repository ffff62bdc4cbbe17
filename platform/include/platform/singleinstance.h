// One running instance per name and key (a program path, a fixed text): an exclusive lock
// (flock) on a file whose name is derived from both. Stands for a named semaphore or mutex.
#pragma once

#include <string>

namespace platform {

class TSingleInstance {
 public:
  TSingleInstance() = default;
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when this is the only instance for (name, key); the lock is held until destruction.
  // lock_dir empty: $XDG_RUNTIME_DIR, else /run/lock. False also when the lock file cannot
  // be opened.
  bool Acquire(const std::string& name, const std::string& key, const std::string& lock_dir = "");
  // The lock file "<name>-<hash of key>.lock" in lock_dir.
  static std::string LockPath(const std::string& name, const std::string& key, const std::string& lock_dir);

 private:
  int fd_ = -1;
};

}  // namespace platform
