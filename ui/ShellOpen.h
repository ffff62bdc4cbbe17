// ShellOpen: a file or web address opened in the user's default program through xdg-open,
// started with an argument vector (posix_spawnp, no shell) and not waited for.
#pragma once

#include <string>

#include "client/ClientMessages.h"

namespace ui {

// The message when xdg-open is not installed.
inline constexpr const char* kNoXdgOpenMessage =
    "Das Programm xdg-open wurde nicht gefunden (Paket xdg-utils). \"%s\" kann nicht ge\xC3\xB6" "ffnet werden.";

// True when xdg-open was started for the target; otherwise *error says why. A target that
// is empty or begins with "-" (it would read as an option) is refused.
bool ShellOpen(const std::string& target, std::string* error);
// The same; a failure is shown through messages.
bool ShellOpen(const std::string& target, client::TMessages& messages);

}  // namespace ui
