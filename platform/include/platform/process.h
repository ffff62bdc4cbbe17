// Process and thread handles and the open files of a process.
//
// A handle is an open descriptor of the process's (or thread's) /proc folder below the
// fixture root: it names that process for as long as it is held and answers ESRCH-like
// failures once the process is gone. 0 is no handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

using HANDLE = std::uintptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = ~HANDLE{0};

// 0 when no such process (or thread) exists. A thread is looked up as /proc/<tid>, which
// every thread id of the system has.
HANDLE OpenProcessHandle(uint32_t pid);
HANDLE OpenThreadHandle(uint32_t tid);
// The process (or thread) id a handle was opened for; 0 for no handle.
uint32_t ProcessIdOfHandle(HANDLE handle);
void CloseProcessHandle(HANDLE handle);
// The process's own id.
uint32_t CurrentProcessId();

// One open descriptor of a process (/proc/<pid>/fd/<n> and fdinfo).
struct OpenFileEntry {
  uint32_t fd = 0;
  std::string target;   // "/home/x/file", "socket:[123]", "pipe:[45]", "anon_inode:[eventfd]"
  int64_t position = -1;  // fdinfo "pos:"; -1 when unknown
};
// The descriptors of the process; AccessDenied when they may not be read. Never blocks.
Status ListOpenFiles(uint32_t pid, std::vector<OpenFileEntry>* files);
// One descriptor of the process; NotFound when it is not open.
Status ReadOpenFile(uint32_t pid, uint32_t fd, OpenFileEntry* file);

}  // namespace platform
