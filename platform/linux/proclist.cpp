#include "platform/proclist.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>

#include "platform/fsroot.h"

namespace platform {

Status ListProcessIds(std::vector<uint32_t>* pids) {
  pids->clear();
  const std::string dir = RootedPath("/proc");
  DIR* d = opendir(dir.c_str());
  if (!d) return Status::FromErrno(errno, dir);
  while (dirent* e = readdir(d)) {
    uint32_t pid = 0;
    const char* end = e->d_name + std::char_traits<char>::length(e->d_name);
    auto [p, ec] = std::from_chars(e->d_name, end, pid);
    if (ec == std::errc() && p == end && pid > 0) pids->push_back(pid);
  }
  closedir(d);
  std::sort(pids->begin(), pids->end());
  return Status::OK();
}

Status ProcessImagePath(uint32_t pid, std::string* path) {
  path->clear();
  const std::string link = RootedPath("/proc/" + std::to_string(pid) + "/exe");
  char buf[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return Status::FromErrno(n < 0 ? errno : ENOENT, link);
  path->assign(buf, static_cast<size_t>(n));
  // The kernel marks an image that was replaced or removed after the start.
  const std::string deleted = " (deleted)";
  if (path->size() > deleted.size() && path->ends_with(deleted)) path->resize(path->size() - deleted.size());
  return Status::OK();
}

Status ProcessBaseName(uint32_t pid, std::string* name) {
  name->clear();
  std::string path;
  if (ProcessImagePath(pid, &path).ok()) {
    *name = path.substr(path.find_last_of('/') + 1);
    return Status::OK();
  }
  Status s = ReadRootedFile("/proc/" + std::to_string(pid) + "/comm", name);
  while (!name->empty() && name->back() == '\n') name->pop_back();
  return s;
}

}  // namespace platform
