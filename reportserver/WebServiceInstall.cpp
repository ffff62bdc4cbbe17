/*
 * Builds the systemd unit of the report web server and hands it, or for removal just its name, to
 * the platform layer, which does the file and systemctl work; a failure is copied to syslog and
 * the status still goes back to the caller.
 */
#include "reportserver/WebServiceInstall.h"

#include <syslog.h>

#include "reportserver/TrivokWebSrv.h"

namespace reportserver {
namespace {

void EventLog(const std::string& text) {
  openlog(kWebServiceName, LOG_PID, LOG_DAEMON);
  // The text goes in as an argument of "%s", so a percent sign in a path or message is printed and
  // not read as a format.
  syslog(LOG_ERR, "%s", text.c_str());
  closelog();
}

}  // namespace

platform::ServiceUnit WebServiceUnitFor(const std::string& exe_path) {
  platform::ServiceUnit u;
  u.name = kWebServiceName;
  u.description = "Malvorn Trivok report web server";
  u.exec_path = exe_path;
  u.type = "exec";
  u.restart = "no";
  // The reports render without a display; Qt's runtime folder is the unit's own.
  u.service_lines = {"Environment=QT_QPA_PLATFORM=offscreen", "RuntimeDirectory=TrivokWebSrv",
                     "RuntimeDirectoryMode=0700", "Environment=XDG_RUNTIME_DIR=/run/TrivokWebSrv"};
  return u;
}

platform::Status InstallWebService(const std::string& exe_path, const std::string& unit_dir, bool run_systemctl) {
  platform::Status s = platform::InstallServiceUnit(WebServiceUnitFor(exe_path), unit_dir, run_systemctl);
  if (!s.ok()) EventLog("Install error " + s.message());
  return s;
}

platform::Status UninstallWebService(const std::string& unit_dir, bool run_systemctl) {
  platform::Status s = platform::UninstallServiceUnit(kWebServiceName, unit_dir, run_systemctl);
  if (!s.ok()) EventLog("Uninstall error " + s.message());
  return s;
}

}  // namespace reportserver
