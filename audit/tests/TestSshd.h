// A test sshd: /usr/sbin/sshd -D -e -f <config> on loopback at a free port with throwaway
// host and user keys, the remote folders below a scratch folder and systemctl a recording
// stand-in first on the remote PATH. Shared by the SSH tests and the benchmark.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/loopback.h"
#include "audit/RemoteHost.h"
#include "platform/tests/test_support.h"

namespace audit::testing {

namespace fs = std::filesystem;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command line through the shell; its output.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline int FreePort() { return platform::testing::FreeLoopbackPort(); }

// sshd on a free loopback port with its own keys and config.
class TestSshd {
 public:
  // listen: the addresses it listens on (0.0.0.0 only inside a network namespace of the
  // caller's own); known: the addresses TrustHostKey writes into the known_hosts file.
  explicit TestSshd(std::vector<std::string> listen = {"127.0.0.1"}, std::vector<std::string> known = {"127.0.0.1"})
      : listen_(std::move(listen)), addresses_(std::move(known)) {
    const std::string d = dir.path();
    fs::create_directories(d + "/bin");
    fs::create_directories(Remote("/opt/trivok"));
    fs::create_directories(Remote("/etc/systemd/system"));
    std::error_code ec;
    if (!fs::exists("/run/sshd")) fs::create_directories("/run/sshd", ec);
    // A login that is not root runs its root commands through "sudo -n": a stand-in runs them.
    std::ofstream(d + "/bin/sudo") << "#!/bin/sh\n[ \"$1\" = -n ] || exit 1\nshift\nexec \"$@\"\n";
    fs::permissions(d + "/bin/sudo", fs::perms::owner_all);
    Shell("ssh-keygen -q -t ed25519 -N '' -C host -f " + d + "/host_key");
    Shell("ssh-keygen -q -t ed25519 -N '' -C user -f " + d + "/user_key");
    fs::copy_file(d + "/user_key.pub", d + "/authorized_keys");
    std::ofstream(d + "/bin/systemctl") << "#!/bin/sh\n"
                                           "echo \"$*\" >> '"
                                        << d << "/systemctl.log'\n"
                                        << "state='" << d << "/running'\n"
                                        << "case \"$1\" in\n"
                                           "  is-active) if [ -f \"$state\" ]; then echo active; exit 0; fi; "
                                           "echo inactive; exit 3;;\n"
                                           "  stop) rm -f \"$state\";;\n"
                                           "  start|restart) touch \"$state\";;\n"
                                           "esac\nexit 0\n";
    fs::permissions(d + "/bin/systemctl", fs::perms::owner_all);
    port = FreePort();
    std::ofstream config(d + "/sshd_config");
    config << "Port " << port << "\n";
    for (const std::string& a : listen_) config << "ListenAddress " << a << "\n";
    config << "MaxStartups 200\nMaxSessions 100\nHostKey " << d
                                      << "/host_key\nAuthorizedKeysFile " << d
                                      << "/authorized_keys\nPidFile none\nPasswordAuthentication no\n"
                                         "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                                         "PermitRootLogin prohibit-password\nUsePAM no\nStrictModes no\n"
                                         "Subsystem sftp internal-sftp\nLogLevel FATAL\nSetEnv PATH="
                                      << d << "/bin:/usr/bin:/bin\n";
    config.close();
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (d + "/sshd_config").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(up = TcpPortOpen("127.0.0.1", port, 100)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~TestSshd() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string Remote(const std::string& rel) const { return dir.path() + "/remote" + rel; }
  std::string HostKeyLine(const std::string& address = "127.0.0.1") const {
    return "[" + address + "]:" + std::to_string(port) + " " + ReadAll(dir.path() + "/host_key.pub");
  }
  void TrustHostKey() const {
    std::ofstream out(KnownHosts());
    for (const std::string& a : addresses_) out << HostKeyLine(a);
  }
  std::string KnownHosts() const { return dir.path() + "/known_hosts"; }
  std::string Calls() const { return ReadAll(dir.path() + "/systemctl.log"); }
  void ClearCalls() const { fs::remove(dir.path() + "/systemctl.log"); }
  TRemoteSettings Settings() const {
    TRemoteSettings s;
    const passwd* pw = getpwuid(geteuid());
    s.RemoteUser = pw ? pw->pw_name : "root";
    s.KeyFile = dir.path() + "/user_key";
    s.KnownHostsFile = KnownHosts();
    s.SshPort = port;
    s.ProgramDir = Remote("/opt/trivok");
    s.UnitDir = Remote("/etc/systemd/system");
    s.FinishPauseMs = 0;
    s.StopPollMs = 10;
    s.StopTimeoutMs = 2000;
    return s;
  }

  platform::testing::TempDir dir;
  int port = 0;
  pid_t pid = -1;
  bool up = false;

 private:
  std::vector<std::string> listen_, addresses_;
};

}  // namespace audit::testing
