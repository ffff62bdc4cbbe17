// INSTALL and UNINSTALL of the scan service: its systemd unit RemoteTrivok (one attempt per
// boot, no restart) and, on removal, the program and its ini.
#pragma once

#include <string>

#include "platform/status.h"
#include "platform/sysunit.h"

namespace service {

inline constexpr const char* kServiceName = "RemoteTrivok";

// The unit of the program at exe_path: Type=exec, Restart=no, LogsDirectory=RemoteTrivok,
// wanted by multi-user.target, Description "Malvorns Trivok Service. <maker's address>".
platform::ServiceUnit ServiceUnitFor(const std::string& exe_path);
// Writes the unit into unit_dir (and with run_systemctl reloads and enables it). Failures
// also go to syslog.
platform::Status InstallService(const std::string& exe_path, const std::string& unit_dir,
                                bool run_systemctl);
// Removes the unit, then SelfUninstall.
platform::Status UninstallService(const std::string& exe_path, const std::string& unit_dir,
                                  bool run_systemctl);
// Deletes the program and RemoteTrivok.ini beside it (a running program may delete itself).
// Failures go to syslog as "Self Uninstall error <message>".
platform::Status SelfUninstall(const std::string& exe_path);

}  // namespace service
