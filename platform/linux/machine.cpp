/*
 * Derives a computer name of at most 15 upper-case characters, in the NetBIOS manner, from the
 * running host name or from /etc/hostname. Both functions clear the result first and fill it only
 * on success.
 */
#include "platform/machine.h"

#include <unistd.h>

#include <cctype>
#include <climits>

#include "platform/fsroot.h"
#include "platform/paths.h"

namespace platform {

Status MachineName(std::string* name) {
  name->clear();
  std::string host;
  if (FsRootIsLive()) {
    // The zeroed buffer is one byte longer than the size passed, so the name is terminated even if
    // it is cut.
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof(buf) - 1) != 0) return Status::FromErrno(errno, "gethostname");
    host = buf;
  } else {
    Status s = ReadRootedFile("/proc/sys/kernel/hostname", &host);
    if (!s.ok()) return s;
    while (!host.empty() && (host.back() == '\n' || host.back() == '\r')) host.pop_back();
  }
  if (host.find('\0') != std::string::npos)
    return Status::InvalidArgument("The computer name holds a NUL character");
  // Tested on the whole name, since the cut at the first dot below would hide it: "a..b" would
  // pass as "A".
  if (host.find("..") != std::string::npos)
    return Status::InvalidArgument("The computer name \"" + host + "\" holds \"..\"");
  std::string label = host.substr(0, host.find('.'));
  // "fileserver-berlin-02.lan" loses its domain, then becomes "FILESERVER-BERL".
  if (label.size() > 15) label.resize(15);
  for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (label.empty()) return Status::InvalidArgument("The computer name is empty");
  for (unsigned char c : label)
    if (c == '/' || c == '\\' || c < 0x20)
      return Status::InvalidArgument("The computer name \"" + host + "\" is not fit for a file name");
  *name = std::move(label);
  return Status::OK();
}

Status ConfiguredMachineName(std::string* name) {
  name->clear();
  std::string text;
  Status s = ReadRootedFile("/etc/hostname", &text);
  if (!s.ok()) return s;
  // Cuts at the first dot, blank or line end; without one, npos takes the whole text.
  std::string label = text.substr(0, text.find_first_of(".\r\n \t"));
  if (label.size() > 15) label.resize(15);
  for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!IsSafePathComponent(label))
    return Status::InvalidArgument("The name \"" + label + "\" of /etc/hostname is not fit for a file name");
  *name = std::move(label);
  return Status::OK();
}

}  // namespace platform
