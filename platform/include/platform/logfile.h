// Plain-text program logs: "[date time] message" lines appended to one file.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// Local date and time of now, "YYYY-MM-DD HH:MM:SS".
std::string LogTimestamp();
// "[<LogTimestamp()>] <text>".
std::string FormatLogLine(std::string_view text);
// Appends FormatLogLine(text) and a line feed to path, creating the file (mode 0640) when
// missing. The last component is never followed when it is a symbolic link (ELOOP is an
// error). The file is closed again before the call returns.
Status AppendLogLine(const std::string& path, std::string_view text);
// Replaces the file's contents with text (no timestamp), with the same creation mode and
// link rule as AppendLogLine.
Status ReplaceLogFile(const std::string& path, std::string_view text);

}  // namespace platform
