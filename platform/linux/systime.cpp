#include "platform/systime.h"

#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/fsroot.h"

namespace platform {

uint64_t MillisecondsSinceBoot() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t UnixTimeMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool LocalOffsetAtUtc(int64_t utc_seconds, int32_t* offset_seconds) {
  time_t t = static_cast<time_t>(utc_seconds);
  tm local{};
  if (!localtime_r(&t, &local)) return false;
  *offset_seconds = static_cast<int32_t>(local.tm_gmtoff);
  return true;
}

std::string LocalTimeZoneName() {
  std::string name;
  if (ReadRootedFile("/etc/timezone", &name).ok()) {
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    if (!name.empty()) return name;
  }
  char buf[PATH_MAX];
  ssize_t n = readlink(RootedPath("/etc/localtime").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string target(buf, static_cast<size_t>(n));
  const std::string marker = "zoneinfo/";
  size_t pos = target.rfind(marker);
  return pos == std::string::npos ? "" : target.substr(pos + marker.size());
}

}  // namespace platform
