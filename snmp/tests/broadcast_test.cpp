// "Auto Scan" inside network namespaces of the test's own: the scanner's thread in one, snmpd
// in the other, a veth pair between them. Nothing is sent on the machine's interfaces.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "snmp/tests/snmp_peers.h"
#include "snmp/tests/snmp_test_util.h"

namespace tarvish::testing {
namespace {

// Two namespaces joined by a veth pair (scanner 10.213.0.1, agent 10.213.0.2); removed at
// the end of the scope.
class TNetPair {
 public:
  TNetPair() {
    const std::string n = std::to_string(getpid());
    a_ = "tvscan" + n;
    b_ = "tvagent" + n;
    const std::string va = "tva" + n, vb = "tvb" + n;
    ok_ = geteuid() == 0 &&
          Run("ip netns add " + a_) && Run("ip netns add " + b_) &&
          Run("ip link add " + va + " netns " + a_ + " type veth peer name " + vb + " netns " + b_) &&
          Run("ip -n " + a_ + " addr add 10.213.0.1/24 dev " + va) &&
          Run("ip -n " + b_ + " addr add 10.213.0.2/24 dev " + vb) &&
          Run("ip -n " + a_ + " link set " + va + " up") && Run("ip -n " + b_ + " link set " + vb + " up") &&
          Run("ip -n " + a_ + " link set lo up") && Run("ip -n " + b_ + " link set lo up") &&
          Run("ip -n " + a_ + " route add default dev " + va);
    agent_mac_ = CommandOutput("ip netns exec " + b_ + " cat /sys/class/net/" + vb + "/address");
  }
  ~TNetPair() {
    Run("ip netns del " + a_);
    Run("ip netns del " + b_);
  }
  bool Ok() const { return ok_; }
  const std::string& Scanner() const { return a_; }
  const std::string& Agent() const { return b_; }
  // The agent's MAC as upper-case hyphen text.
  std::string AgentMac() const {
    std::string m;
    for (char c : agent_mac_)
      if (c != '\n') m += c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return m;
  }

 private:
  static bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
  std::string a_, b_, agent_mac_;
  bool ok_ = false;
};

// This thread in the namespace for the scope.
class TInNamespace {
 public:
  explicit TInNamespace(const std::string& name) {
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
  }
  ~TInNamespace() {
    if (ok_ && setns(home_, CLONE_NEWNET) != 0) std::abort();
    if (home_ >= 0) close(home_);
  }
  bool Ok() const { return ok_; }

 private:
  int home_ = -1;
  bool ok_ = false;
};

class BroadcastTest : public TarvishFixture {};

TEST_F(BroadcastTest, AutoScanStoresTheAgentsRowInsideTheNamespaces) {
  TNetPair net;
  if (!net.Ok()) GTEST_SKIP() << "no network namespace can be made here (needs root and ip netns)";
  const std::string dir = t_.Dir("snmpd");
  platform::testing::WriteFileBytes(dir + "/snmpd.conf", std::string("rocommunity ") + kCommunity +
                                                             " 10.213.0.0/24\nsysName NsAgent\n"
                                                             "persistentDir " + dir + "/persist\n");
  std::vector<std::string> args = {"/usr/bin/env", "SNMP_PERSISTENT_DIR=" + dir + "/persist", "MIBS=",
                                   "/usr/sbin/ip", "netns", "exec", net.Agent(), "/usr/sbin/snmpd", "-f", "-Lf",
                                   dir + "/snmpd.log", "-C", "-c", dir + "/snmpd.conf", "udp:1161"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  struct TStop {
    pid_t pid;
    ~TStop() {
      kill(pid, SIGTERM);
      platform::testing::WaitChild(pid);
    }
  } stop{pid};

  auto dm = Make();
  dm->EnsureSettingsRow();
  auto& c = dm->SnmpConfigTable;
  c.Edit();
  c.FieldByName("COMMUNITY")->SetAsString(kCommunity);
  c.FieldByName("SNMPPORT")->SetAsInteger(1161);
  c.FieldByName("SNMPVERSION")->SetAsInteger(snmpverV2c);
  c.Post();
  std::vector<std::string> log;
  dm->SNMPMsg = [&](const std::string& m) { log.push_back(m); };
  TInNamespace inside(net.Scanner());
  ASSERT_TRUE(inside.Ok());
  std::map<std::string, std::string> row;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (row.empty() && std::chrono::steady_clock::now() < end) {
    dm->StartTarvish(TScanType::fromBroadcast);  // snmpd may still be starting: send again
    dm->ipnSNMPMgr.Pump(1000);
    row = DeviceRow(*dm, net.AgentMac());
  }
  std::string all;
  for (const std::string& l : log) all += l + "\n";
  ASSERT_FALSE(row.empty()) << all;
  EXPECT_EQ(row["IPADR"], "10.213.0.2");
  EXPECT_EQ(row["SNMPNAME"], "NsAgent");
  EXPECT_NE(all.find("Send Broadcast Scan to 255.255.255.255"), std::string::npos);
  EXPECT_EQ(CountRows(*dm, kTarvishTable), 1);
}

}  // namespace
}  // namespace tarvish::testing
