/*
 * Opens a target through xdg-open after checking the target and looking for the program, with a
 * separate message for each way it can fail.
 */
#include "ui/ShellOpen.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "client/ClientRoutines.h"

namespace ui {

namespace {

// An empty entry in PATH means the current directory; without a PATH the usual system directories
// are searched.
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

// Only the first placeholder is filled and the inserted value is not scanned again, so a target
// containing "%s" appears unchanged.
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
  if (!client::SpawnDetached({"xdg-open", target})) {
    *error = "xdg-open konnte nicht gestartet werden: \"" + target + "\"";
    return false;
  }
  return true;
}

// A true result means that xdg-open was started, not that the target was opened.
bool ShellOpen(const std::string& target, client::TMessages& messages) {
  std::string error;
  if (ShellOpen(target, &error)) return true;
  messages.ShowError(error);
  return false;
}

}  // namespace ui
