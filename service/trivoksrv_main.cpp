// trivoksrv: the scan service RemoteTrivok. Started by systemd it runs once: scan and upload,
// then it ends, with exit status 1 when no scan reached the server and none was waiting there.
// INSTALL / UNINSTALL (after "/" or "-") write or remove its systemd unit.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <strings.h>
#include <thread>

#include "collectors/Sorvik_Windows.h"
#include "platform/osinfo.h"
#include "platform/paths.h"
#include "platform/sysunit.h"
#include "service/RemoteTrivok.h"
#include "service/ServiceInstall.h"

int main(int argc, char** argv) {
  std::string exe = platform::ExecutablePath();
  if (platform::HasServiceSwitch(argc, argv, "INSTALL", false) || platform::HasServiceSwitch(argc, argv, "UNINSTALL", false)) {
    bool install = platform::HasServiceSwitch(argc, argv, "INSTALL", false);
    platform::Status s =
        install ? service::InstallService(exe, platform::SystemUnitDir(), true)
                : service::UninstallService(exe, platform::SystemUnitDir(), true);
    if (!s.ok()) std::cerr << s.message() << "\n";
    return s.ok() ? 0 : 1;
  }

  // Stop requests arrive as signals; one thread waits for them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  service::TRemoteTrivokSettings settings;
  settings.app_dir = platform::ExecutableDir();
  settings.log_dir = platform::ServiceLogDir("RemoteTrivok");  // systemd's LogsDirectory=
  service::TRemoteTrivok srv(settings);

  std::atomic<bool> done{false};
  std::thread waiter([&] {
    timespec tick{0, 200 * 1000 * 1000};
    while (!done) {
      if (sigtimedwait(&set, nullptr, &tick) > 0) srv.RequestStop();
    }
  });
  sorvik::InitCollectorUnits();
  srv.ServiceStart();
  srv.ServiceExecute();
  srv.ServiceStop();
  sorvik::FinalizeCollectorUnits();
  done = true;
  waiter.join();
  // A PC whose scan did not arrive must not look healthy: the unit shows as failed.
  if (srv.Delivered()) return 0;
  std::cerr << "trivoksrv: no scan reached the server: "
            << (srv.Failure().empty() ? std::string("stopped") : srv.Failure()) << "\n";
  return 1;
}
