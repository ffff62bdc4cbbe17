// INSTALL and UNINSTALL of the report web server: its systemd unit TrivokWebSrv (Type=exec;
// SIGTERM stops it, SIGUSR1 pauses, SIGUSR2 continues).
#pragma once

#include <string>

#include "platform/status.h"
#include "platform/sysunit.h"

namespace reportserver {

platform::ServiceUnit WebServiceUnitFor(const std::string& exe_path);
// Writes the unit into unit_dir (and with run_systemctl reloads and enables it); failures
// also go to syslog.
platform::Status InstallWebService(const std::string& exe_path, const std::string& unit_dir, bool run_systemctl);
// Disables (with run_systemctl) and removes the unit; failures also go to syslog.
platform::Status UninstallWebService(const std::string& unit_dir, bool run_systemctl);

}  // namespace reportserver
