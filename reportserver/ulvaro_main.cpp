// ulvaro: the report web server TrivokWebSrv. Started by systemd it serves until SIGTERM
// (or SIGINT); SIGUSR1 pauses the report server, SIGUSR2 continues it. A start that fails
// ends with exit status 1. INSTALL / UNINSTALL (after "/" or "-") write or remove its unit.
#include <signal.h>

#include <QGuiApplication>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/osinfo.h"
#include "platform/paths.h"
#include "platform/sysunit.h"
#include "reportserver/TrivokWebSrv.h"
#include "reportserver/WebServiceInstall.h"

int main(int argc, char** argv) {
  if (platform::HasServiceSwitch(argc, argv, "INSTALL", false) || platform::HasServiceSwitch(argc, argv, "UNINSTALL", false)) {
    const bool install = platform::HasServiceSwitch(argc, argv, "INSTALL", false);
    const platform::Status s =
        install ? reportserver::InstallWebService(platform::ExecutablePath(), platform::SystemUnitDir(), true)
                : reportserver::UninstallWebService(platform::SystemUnitDir(), true);
    if (!s.ok()) std::cerr << s.message() << "\n";
    return s.ok() ? 0 : 1;
  }

  // Control requests arrive as signals; one thread waits for them. Blocked before any other
  // thread starts, so every thread inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // The reports render on Qt's offscreen platform: no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);

  reportserver::TTrivokWebSrv srv;
  if (!srv.ServiceStart()) return 1;

  std::atomic<bool> done{false};
  std::thread waiter([&] {
    const timespec tick{0, 200 * 1000 * 1000};
    while (!done) {
      const int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig == SIGUSR1) srv.RequestControl(reportserver::TServiceControl::Pause);
      else if (sig == SIGUSR2) srv.RequestControl(reportserver::TServiceControl::Continue);
      else if (sig == SIGTERM || sig == SIGINT) srv.RequestControl(reportserver::TServiceControl::Stop);
    }
  });
  const bool ok = srv.ServiceExecute();
  srv.ServiceStop();
  done = true;
  waiter.join();
  return ok ? 0 : 1;
}
