// The installer against a real sshd on 127.0.0.1: throwaway host and user keys, the remote
// folders in a scratch folder, systemctl a recording stand-in on the remote PATH.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "audit/RemoteHost.h"
#include "audit/tests/TestSshd.h"
#include "audit/ServiceInstall.h"
#include "platform/sysunit.h"
#include "platform/tests/test_support.h"
#include "service/ServiceInstall.h"

namespace audit::testing {
namespace {


std::vector<TInstallReport> RunJob(const TRemoteSettings& s, TInstMethode m, const std::string& source,
                                   const std::string& address = "127.0.0.1") {
  TServiceInstall inst({"scans.example", address, source, 2121, m, 1, true}, s, NewLinuxRemoteHost(s));
  std::vector<TInstallReport> reports;
  inst.DoInstallClient = [&](const TInstallReport& r) { reports.push_back(r); };
  inst.Execute();
  return reports;
}

const std::string kBinDir = std::string(TRIVOK_BINARY_DIR) + "/bin";

TEST(SshInstallTest, InstallReinstallReplaceUninstall) {
  TestSshd sshd;
  if (!fs::is_directory("/run/sshd")) GTEST_SKIP() << "sshd needs /run/sshd, which this user cannot make";
  ASSERT_TRUE(sshd.up);
  sshd.TrustHostKey();
  const TRemoteSettings s = sshd.Settings();
  std::ofstream(sshd.Remote("/opt/trivok/RemoteTrivok.ini")) << "[Pellith]\nUserName=scan\nTLS=1\nServerName=old\n";

  auto r = RunJob(s, svInstallAuto, kBinDir);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].Msg, kMsgServiceStart);
  EXPECT_TRUE(r[1].Success);
  EXPECT_EQ(r[1].Host, "localhost");
  const std::string program = sshd.Remote("/opt/trivok/trivoksrv");
  EXPECT_TRUE(ReadAll(program) == ReadAll(kBinDir + "/trivoksrv")) << "the remote program differs";
  const std::string ini = sshd.Remote("/opt/trivok/RemoteTrivok.ini");
  EXPECT_EQ(ReadAll(ini), "[Pellith]\nUserName=scan\nTLS=1\nServerName=scans.example\nServerPort=2121\nPassiveMode=1\n");
  EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string unit = sshd.Remote("/etc/systemd/system/RemoteTrivok.service");
  std::string expected;
  ASSERT_TRUE(platform::RenderServiceUnit(service::ServiceUnitFor(program), &expected).ok());
  EXPECT_EQ(ReadAll(unit), expected);
  int status = -1;
  const std::string verify = Shell("systemd-analyze verify '" + unit + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << verify;
  EXPECT_EQ(sshd.Calls(), "daemon-reload\nenable RemoteTrivok.service\nrestart RemoteTrivok.service\n");
  for (const auto& e : fs::directory_iterator(sshd.Remote("/opt/trivok")))
    EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();

  // Again: nothing copied (same inode), the running service stopped and started.
  struct stat before {};
  stat(program.c_str(), &before);
  sshd.ClearCalls();
  r = RunJob(s, svInstallAuto, kBinDir);
  EXPECT_EQ(r[1].Msg, kMsgServiceStart);
  struct stat after {};
  stat(program.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(sshd.Calls(), "is-active RemoteTrivok.service\nstop RemoteTrivok.service\n"
                          "is-active RemoteTrivok.service\nrestart RemoteTrivok.service\n");

  // A different program while the service runs: replaced, then stopped and started.
  platform::testing::TempDir other;
  fs::copy_file(kBinDir + "/trivoksrv", other.path() + "/trivoksrv");
  std::ofstream(other.path() + "/trivoksrv", std::ios::app) << '\0';
  sshd.ClearCalls();
  r = RunJob(s, svInstallMan, other.path());
  EXPECT_EQ(r[1].Msg, kMsgServiceStart);
  EXPECT_TRUE(ReadAll(program) == ReadAll(other.path() + "/trivoksrv")) << "the remote program differs";
  EXPECT_EQ(sshd.Calls(), "is-active RemoteTrivok.service\nstop RemoteTrivok.service\n"
                          "is-active RemoteTrivok.service\nrestart RemoteTrivok.service\n");

  sshd.ClearCalls();
  r = RunJob(s, svUninstall, kBinDir);
  EXPECT_EQ(r[1].Msg, kMsgUninstalled);
  EXPECT_EQ(sshd.Calls(), "is-active RemoteTrivok.service\nstop RemoteTrivok.service\n"
                          "is-active RemoteTrivok.service\ndisable RemoteTrivok.service\ndaemon-reload\n");
  EXPECT_FALSE(fs::exists(program));
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_TRUE(fs::exists(ini));
  r = RunJob(s, svUninstall, kBinDir);
  EXPECT_EQ(r[1].Msg, kMsgNotInstalled);
}

TEST(SshInstallTest, HostKeysAreCheckedAndNoPasswordIsWritten) {
  TestSshd sshd;
  if (!fs::is_directory("/run/sshd")) GTEST_SKIP() << "sshd needs /run/sshd, which this user cannot make";
  ASSERT_TRUE(sshd.up);
  const TRemoteSettings s = sshd.Settings();
  // First contact: refused with the key's fingerprint.
  std::istringstream keygen(Shell("ssh-keygen -lf '" + sshd.dir.path() + "/host_key.pub'"));
  std::string bits, fingerprint;
  keygen >> bits >> fingerprint;
  ASSERT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << fingerprint;
  auto r = RunJob(s, svInstallAuto, kBinDir);
  EXPECT_FALSE(r[1].Success);
  EXPECT_NE(r[1].Msg.find(fingerprint), std::string::npos) << r[1].Msg;
  EXPECT_NE(r[1].Msg.find("unknown"), std::string::npos) << r[1].Msg;
  EXPECT_FALSE(fs::exists(sshd.Remote("/opt/trivok/RemoteTrivok.ini")));
  EXPECT_FALSE(fs::exists(s.KnownHostsFile));  // never written

  sshd.TrustHostKey();
  r = RunJob(s, svInstallAuto, kBinDir);
  EXPECT_EQ(r[1].Msg, kMsgServiceStart);
  int status = 0;
  Shell("grep -rIl -i -e password -e Trivok4Scans '" + sshd.Remote("") + "'", &status);
  EXPECT_EQ(status, 1) << "a written file names a password";

  // Another key for the same host: refused.
  Shell("ssh-keygen -q -t ed25519 -N '' -f '" + sshd.dir.path() + "/other_key'");
  std::ofstream(s.KnownHostsFile) << "[127.0.0.1]:" << sshd.port << " "
                                  << ReadAll(sshd.dir.path() + "/other_key.pub");
  r = RunJob(s, svInstallAuto, kBinDir);
  EXPECT_FALSE(r[1].Success);
  EXPECT_NE(r[1].Msg.find("changed"), std::string::npos) << r[1].Msg;
  EXPECT_NE(r[1].Msg.find(fingerprint), std::string::npos) << r[1].Msg;
  // A refused login: the uninstall's own message.
  sshd.TrustHostKey();
  TRemoteSettings bad = s;
  bad.KeyFile = sshd.dir.path() + "/other_key";
  r = RunJob(bad, svUninstall, kBinDir);
  EXPECT_EQ(r[1].Msg, kMsgNoRemoteService);
}

TEST(SshProbeTest, ClosedPortAndFullBacklog) {
  // The SSH port closed: the host still answers (the refusal), its name is reported.
  TRemoteSettings s;
  s.SshPort = FreePort();
  s.FinishPauseMs = 0;
  auto r = RunJob(s, svInstallAuto, kBinDir);
  EXPECT_EQ(r[1].Msg, kMsgNoShare);
  EXPECT_EQ(r[1].Host, "localhost");

  // A listener whose backlog is full does not answer within 100 ms.
  const int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(l, 0), 0);
  socklen_t len = sizeof sa;
  getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
  const int port = ntohs(sa.sin_port);
  std::vector<int> held;
  bool full = false;
  for (int i = 0; i < 64 && !full; ++i) {
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    held.push_back(c);
    connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    pollfd p{c, POLLOUT, 0};
    full = poll(&p, 1, 200) == 0;
  }
  ASSERT_TRUE(full);
  EXPECT_FALSE(TcpPortOpen("127.0.0.1", port, 100));
  for (int c : held) close(c);
  close(l);
  EXPECT_EQ(ShellQuote("a'b c"), "'a'\\''b c'");
}

}  // namespace
}  // namespace audit::testing
