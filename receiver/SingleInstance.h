// One running instance per executable path: an exclusive lock on a file whose name is
// derived from that path.
#pragma once

#include <string>

namespace receiver {

class TSingleInstance {
 public:
  TSingleInstance() = default;
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when this is the only instance for exe_path; the lock is held until destruction.
  // lock_dir empty: $XDG_RUNTIME_DIR, else /run/lock. False also when the lock file cannot
  // be opened.
  bool Acquire(const std::string& exe_path, const std::string& lock_dir = "");
  // The lock file for exe_path in lock_dir.
  static std::string LockPath(const std::string& exe_path, const std::string& lock_dir);

 private:
  int fd_ = -1;
};

}  // namespace receiver
