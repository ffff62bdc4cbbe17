#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <climits>

#include "platform/fsroot.h"
#include "text_lines.h"

namespace platform {
namespace {

HANDLE OpenProcFolder(uint32_t id) {
  if (id == 0) return 0;
  const std::string path = RootedPath("/proc/" + std::to_string(id));
  const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : static_cast<HANDLE>(fd) + 1;  // descriptor 0 is a valid handle too
}

int FdOf(HANDLE h) { return h == 0 || h == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(h - 1); }

}  // namespace

HANDLE OpenProcessHandle(uint32_t pid) { return OpenProcFolder(pid); }

HANDLE OpenThreadHandle(uint32_t tid) { return OpenProcFolder(tid); }

uint32_t ProcessIdOfHandle(HANDLE handle) {
  const int fd = FdOf(handle);
  if (fd < 0) return 0;
  char target[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, PATH_MAX);
  if (n <= 0) return 0;
  std::string_view t(target, static_cast<size_t>(n));
  t = t.substr(t.rfind('/') + 1);
  uint32_t id = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), id);
  return r.ec == std::errc() ? id : 0;
}

void CloseProcessHandle(HANDLE handle) {
  const int fd = FdOf(handle);
  if (fd >= 0) close(fd);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

namespace {
bool ReadEntry(const std::string& base, uint32_t fd, OpenFileEntry* f) {
  *f = OpenFileEntry();
  f->fd = fd;
  char target[PATH_MAX + 1];
  const std::string link = base + "/fd/" + std::to_string(fd);
  const ssize_t len = readlink(link.c_str(), target, PATH_MAX);
  if (len <= 0) return false;  // not open (or closed meanwhile)
  f->target.assign(target, static_cast<size_t>(len));
  std::string info;
  if (ReadWholeFile(base + "/fdinfo/" + std::to_string(fd), &info).ok())
    internal::ForEachKeyValue(info, ':', [f](std::string_view k, std::string_view v) {
      if (k == "pos") std::from_chars(v.data(), v.data() + v.size(), f->position);
    });
  return true;
}
}  // namespace

Status ListOpenFiles(uint32_t pid, std::vector<OpenFileEntry>* files) {
  files->clear();
  const std::string base = RootedPath("/proc/" + std::to_string(pid));
  DIR* d = opendir((base + "/fd").c_str());
  if (!d) return Status::FromErrno(errno, base + "/fd");
  while (dirent* e = readdir(d)) {
    uint32_t n = 0;
    const std::string_view name(e->d_name);
    auto r = std::from_chars(name.data(), name.data() + name.size(), n);
    if (r.ec != std::errc() || r.ptr != name.data() + name.size()) continue;
    OpenFileEntry f;
    if (ReadEntry(base, n, &f)) files->push_back(std::move(f));
  }
  closedir(d);
  return Status::OK();
}

Status ReadOpenFile(uint32_t pid, uint32_t fd, OpenFileEntry* file) {
  const std::string base = RootedPath("/proc/" + std::to_string(pid));
  if (!ReadEntry(base, fd, file))
    return Status::NotFound(base + "/fd/" + std::to_string(fd) + ": not open");
  return Status::OK();
}

}  // namespace platform
