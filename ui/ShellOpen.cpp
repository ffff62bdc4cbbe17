#include "ui/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace ui {

namespace {

bool InPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Replace(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

bool ShellOpen(const std::string& target, std::string* error) {
  if (target.empty() || target[0] == '-') {
    *error = "Ung\xC3\xBCltiges Ziel: \"" + target + "\"";
    return false;
  }
  if (!InPath("xdg-open")) {
    *error = Replace(kNoXdgOpenMessage, target);
    return false;
  }
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *error = "xdg-open: " + std::string(std::strerror(rc));
    return false;
  }
  // Reaped in the background so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool ShellOpen(const std::string& target, client::TMessages& messages) {
  std::string error;
  if (ShellOpen(target, &error)) return true;
  messages.ShowError(error);
  return false;
}

}  // namespace ui
