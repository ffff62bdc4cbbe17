// Windows services as systemd units: INSTALL writes a unit file and enables it, UNINSTALL
// disables and removes it. A program started by systemd runs its service work in the
// foreground.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

struct ServiceUnit {
  std::string name;         // unit name without ".service"; a safe path component
  std::string description;  // Description=
  std::string exec_path;    // absolute path of the program
  std::vector<std::string> args;
  std::string type = "exec";
  std::string restart = "no";
  std::vector<std::string> service_lines;  // further lines of [Service], e.g. "LogsDirectory=x"
  std::string wanted_by = "multi-user.target";
};

// Where units are installed: /etc/systemd/system.
std::string SystemUnitDir();
// The unit file's text. InvalidArgument when a field holds a control character or the name
// is no safe path component.
Status RenderServiceUnit(const ServiceUnit& unit, std::string* text);
// Writes <dir>/<name>.service atomically (mode 0644); with run_systemctl also runs
// "systemctl daemon-reload" and "systemctl enable <name>.service".
Status InstallServiceUnit(const ServiceUnit& unit, const std::string& dir, bool run_systemctl);
// With run_systemctl first "systemctl disable <name>.service"; removes the file (a missing
// file is no error); then "systemctl daemon-reload".
Status UninstallServiceUnit(const std::string& name, const std::string& dir, bool run_systemctl);
// True when the command line holds the switch name (any case) after "-" or "/", or also
// after "\" when backslash is true.
bool HasServiceSwitch(int argc, char** argv, const char* name, bool backslash);
// True when systemd started this process as a service (INVOCATION_ID is set).
bool StartedBySystemd();

}  // namespace platform
