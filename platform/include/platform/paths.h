// Path routines: the system's code builds paths with "\"; the file system wants "/".
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Turns every "\" into "/" (a Windows-style path of our own code into a Linux one).
std::string ToNativePath(std::string_view path);
// Joins a folder and a name with one "/" between them (a trailing separator of dir is used).
std::string JoinPath(std::string_view dir, std::string_view name);
// Folder of the running executable (from /proc/self/exe), without a trailing "/".
std::string ExecutableDir();
// True when a name taken from outside input (a host, section or table name) is fit to be one
// path component: not empty, no "/", "\", NUL or control character, not "." or "..".
bool IsSafePathComponent(std::string_view name);
// The log folder of a service: the first entry of systemd's LOGS_DIRECTORY when it is set,
// else /var/log/<name>.
std::string ServiceLogDir(std::string_view name);

}  // namespace platform
