/*
 * Writes log text to files, each call opening and closing the file itself. Appended lines get a
 * local time stamp and a line end; replacement text is written as given.
 */
#include "platform/logfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

std::string LogTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  size_t n = std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string FormatLogLine(std::string_view text) {
  std::string line = "[" + LogTimestamp() + "] ";
  line += text;
  return line;
}

namespace {

Status WriteAll(const std::string& path, std::string_view line, int flags) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The mode
  // counts only on creation and is narrowed by the umask.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0640);
  if (fd < 0) return Status::FromErrno(errno, path);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close may change errno, so it is saved first.
      int err = errno;
      close(fd);
      return Status::FromErrno(err, path);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
  return Status::OK();
}

}  // namespace

Status AppendLogLine(const std::string& path, std::string_view text) {
  std::string line = FormatLogLine(text);
  line += '\n';
  // O_APPEND moves to the current end of the file at each write, so several writers do not
  // overwrite each other's lines.
  return WriteAll(path, line, O_APPEND);
}

Status ReplaceLogFile(const std::string& path, std::string_view text) {
  return WriteAll(path, text, O_TRUNC);
}

}  // namespace platform
