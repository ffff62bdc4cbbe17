// The installed services as systemd unit files (the service control manager's list):
// every *.service file of the unit search path, its description, ExecStart, User, the
// dependency lines and the unit-file state, read from the files below the fixture root.
// Run states need the system bus, which this reader does not use: they stay unknown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

enum class UnitFileState { kEnabled, kDisabled, kStatic, kIndirect, kGenerated, kMasked, kAlias };

struct ServiceUnitInfo {
  std::string name;         // "ssh.service"
  std::string path;         // the unit file (FragmentPath)
  std::string description;  // Description=
  std::string exec_start;   // the first ExecStart= command line, its prefix characters removed
  std::string program;      // its first word: the program
  std::string user;         // User=
  std::vector<std::string> depends;  // Requires= and Wants= names in order
  UnitFileState state = UnitFileState::kStatic;
  int64_t mtime = 0;        // of the unit file, seconds since 1970
};

// The unit folders in search order.
const std::vector<std::string>& UnitSearchPath();
// Parses the text of one unit file (or drop-in) into info (name, path and state untouched):
// later assignments replace earlier ones, an empty ExecStart= clears the command. has_install
// tells whether an [Install] section names a target, alias or companion. Drop-ins
// (<unit>.d/*.conf of every unit folder) are read after the unit file.
void ParseServiceUnitText(std::string_view text, ServiceUnitInfo* info, bool* has_install);
// The service units sorted by name (the first folder of the search path wins for a name).
// Empty and OK when no unit folder exists.
Status ListServiceUnits(std::vector<ServiceUnitInfo>* out);
// One unit by its file name ("ssh.service"); NotFound when no folder holds it,
// InvalidArgument for a name that is no plain file name.
Status ReadServiceUnit(const std::string& name, ServiceUnitInfo* out);

// Start type of a unit-file state: enabled 2, masked 4, disabled 4, the others 3.
uint32_t UnitStartType(UnitFileState state);

}  // namespace platform
