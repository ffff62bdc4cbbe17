// One root prefix for every read of /proc, /sys, /etc, /var and /run.
//
// Programs never set it: the default "/" reads the live machine. Tests point it at a fixture
// tree (platform/tests/fixtures/<case>/ or a folder's own tests/fixtures) so the same code
// runs on fixed data. Not thread-safe to change while readers run; set it before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// The current root, "/" by default; always ends without a trailing "/" except "/" itself.
const std::string& FsRoot();
// True while the root is the live "/" (no fixture tree).
bool FsRootIsLive();
void SetFsRoot(std::string root);

// "/proc/cpuinfo" under the current root. abs_path must be absolute.
std::string RootedPath(std::string_view abs_path);

// Reads a whole file below the root (RootedPath is applied). NotFound when it is missing.
Status ReadRootedFile(std::string_view abs_path, std::string* out);
// Reads a whole file by its real path (no root applied).
Status ReadWholeFile(const std::string& path, std::string* out);

// Check periods. A store that mirrors a file (the registry store, the dpkg database) asks
// FileCheckDue before it looks whether its file changed: true always while no period is open,
// else once per period (last_period is the caller's own note). A scan opens periods for its
// run and starts the next one at each step, so every file is checked at most once per step.
// Changing the root starts a new period.
bool FileCheckDue(uint64_t* last_period);
// The number of the current period; 0 while none is open.
uint64_t CurrentCheckPeriod();
void NextCheckPeriod();
// The periods of one outermost ScopedCheckPeriods form a run (a whole scan). RunCheckDue is
// FileCheckDue for facts that stay for a run: true always while no period is open, else once
// per run and again after the root changed.
bool RunCheckDue(uint64_t* last_run);
class ScopedCheckPeriods {
 public:
  ScopedCheckPeriods();
  ~ScopedCheckPeriods();
  ScopedCheckPeriods(const ScopedCheckPeriods&) = delete;
  ScopedCheckPeriods& operator=(const ScopedCheckPeriods&) = delete;
};

// Sets the root for the lifetime of the object; restores the previous one after.
class ScopedFsRoot {
 public:
  explicit ScopedFsRoot(std::string root);
  ~ScopedFsRoot();
  ScopedFsRoot(const ScopedFsRoot&) = delete;
  ScopedFsRoot& operator=(const ScopedFsRoot&) = delete;

 private:
  std::string previous_;
};

}  // namespace platform
