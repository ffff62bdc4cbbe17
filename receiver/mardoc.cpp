// mardoc: the scan receiving FTP server. Without arguments it runs with a tray icon (or its
// window when the desktop has no tray); started by systemd, or without any display, it runs
// without a window until SIGTERM (log lines also on stderr, SIGHUP keeps it running, exit
// status 1 when the server cannot start). INSTALL / UNINSTALL (after "-", "/" or "\") write or remove
// its systemd unit.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <strings.h>

#include "platform/osinfo.h"
#include "platform/paths.h"
#include "platform/sysunit.h"
#include "platform/singleinstance.h"
#include "receiver/main.h"
#include "receiver/views/MainWindow.h"

namespace {

int RunWithoutWindow(const std::string& dir, const std::string& file) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before the server's threads start
  receiver::TMainForm form(dir, file, nullptr);
  form.SetLogToStderr(true);
  form.Initialize();
  if (!form.Server().Active()) {  // a service that cannot serve fails, so systemd sees it
    std::cerr << "mardoc: the server could not start: " << form.StartStatus().message() << "\n";
    return 1;
  }
  int sig = 0;
  // SIGHUP (logrotate): each log line opens the file anew, so the next one goes to the new
  // file; the server keeps running.
  while (sigwait(&set, &sig) == 0 && sig == SIGHUP) {
  }
  form.Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = platform::ExecutablePath();
  std::string dir = platform::ExecutableDir();
  std::string file = exe.substr(exe.rfind('/') + 1);
  platform::TSingleInstance instance;
  if (!instance.Acquire("mardoc", exe)) return 0;

  bool install = platform::HasServiceSwitch(argc, argv, "INSTALL", true);
  if (install || platform::HasServiceSwitch(argc, argv, "UNINSTALL", true)) {
    std::string name = file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".exe") == 0
                           ? file.substr(0, file.size() - 4)
                           : file;
    platform::Status s;
    if (install) {
      s = receiver::InstallReceiverService(exe, name, platform::SystemUnitDir(), true);
    } else {
      s = platform::UninstallServiceUnit(name, platform::SystemUnitDir(), true);
    }
    if (!s.ok()) {
      std::cerr << s.message() << "\n";
      return 1;
    }
    return 0;
  }

  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || (qpa && *qpa);
  if (platform::StartedBySystemd() || !display) return RunWithoutWindow(dir, file);

  QApplication app(argc, argv);
  bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  app.setQuitOnLastWindowClosed(false);
  receiver::TMainWindow window(dir, file, tray);
  window.form().Initialize();
  if (!tray) window.show();
  return app.exec();
}
