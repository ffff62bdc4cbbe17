#include "platform/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {

std::string ToNativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  out += name;
  return out;
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsSafePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string ServiceLogDir(std::string_view name) {
  const char* logs = std::getenv("LOGS_DIRECTORY");
  std::string dir = logs && *logs ? std::string(logs) : "/var/log/" + std::string(name);
  if (size_t colon = dir.find(':'); colon != std::string::npos) dir.resize(colon);
  return dir;
}

}  // namespace platform
