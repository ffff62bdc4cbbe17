#include "service/ServiceInstall.h"

#include <syslog.h>

#include "platform/filewrite.h"
#include "platform/paths.h"

namespace service {
namespace {

void EventLog(const std::string& text) {
  openlog(kServiceName, LOG_PID, LOG_DAEMON);
  syslog(LOG_INFO, "%s", text.c_str());
  closelog();
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

platform::ServiceUnit ServiceUnitFor(const std::string& exe_path) {
  platform::ServiceUnit u;
  u.name = kServiceName;
  u.description = std::string("Malvorns Trivok Service. ") + TRIVOK_MAKER_URL;
  u.exec_path = exe_path;
  u.type = "exec";
  u.restart = "no";
  u.service_lines = {"LogsDirectory=RemoteTrivok", "LogsDirectoryMode=0750"};
  return u;
}

platform::Status InstallService(const std::string& exe_path, const std::string& unit_dir,
                                bool run_systemctl) {
  platform::Status s = platform::InstallServiceUnit(ServiceUnitFor(exe_path), unit_dir,
                                                    run_systemctl);
  if (!s.ok()) EventLog("Install error " + s.message());
  return s;
}

platform::Status UninstallService(const std::string& exe_path, const std::string& unit_dir,
                                  bool run_systemctl) {
  platform::Status s = platform::UninstallServiceUnit(kServiceName, unit_dir, run_systemctl);
  if (!s.ok()) EventLog("Uninstall error " + s.message());
  platform::Status removed = SelfUninstall(exe_path);
  return s.ok() ? removed : s;
}

platform::Status SelfUninstall(const std::string& exe_path) {
  platform::Status result;
  for (const std::string& path :
       {exe_path, platform::JoinPath(FolderOf(exe_path), "RemoteTrivok.ini")}) {
    if (platform::Status s = platform::RemoveFile(path); !s.ok() && !s.IsNotFound()) {
      EventLog("Self Uninstall error " + s.message());
      if (result.ok()) result = s;
    }
  }
  return result;
}

}  // namespace service
