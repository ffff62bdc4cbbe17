// The running processes as a process snapshot lists them: ids, names and image paths from
// /proc below the fixture root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// The ids of the running processes, ascending.
Status ListProcessIds(std::vector<uint32_t>* pids);
// The file name of the process's executable (the /proc/<pid>/exe link), or its command name
// (/proc/<pid>/comm) when the link cannot be read. NotFound when the process is gone.
Status ProcessBaseName(uint32_t pid, std::string* name);
// The full path of the process's executable; AccessDenied or NotFound when it cannot be read.
Status ProcessImagePath(uint32_t pid, std::string* path);

}  // namespace platform
