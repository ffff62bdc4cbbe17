#include "platform/netif.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdio>
#include <memory>
#include <sstream>

namespace platform {
namespace {

TEST(Netif, KeepsIPv4OfInterfacesThatAreUpAndNotLoopbackInOrder) {
  ScopedInterfaceAddresses fake({
      {"lo", true, "127.0.0.1", IFF_UP | IFF_LOOPBACK},
      {"eth0", true, "192.0.2.10", IFF_UP | IFF_RUNNING},
      {"eth0", false, "fe80::1", IFF_UP},
      {"wlan0", true, "198.51.100.7", 0},  // down
      {"eth1", true, "203.0.113.5", IFF_UP},
  });
  std::vector<std::string> ips;
  ASSERT_TRUE(ListIPv4Addresses(&ips).ok());
  EXPECT_EQ(ips, (std::vector<std::string>{"192.0.2.10", "203.0.113.5"}));
}

TEST(Netif, NoInterfacesGiveAnEmptyList) {
  ScopedInterfaceAddresses fake({{"lo", true, "127.0.0.1", IFF_UP | IFF_LOOPBACK}});
  std::vector<std::string> ips{"stale"};
  ASSERT_TRUE(ListIPv4Addresses(&ips).ok());
  EXPECT_TRUE(ips.empty());
}

// Agrees with `ip -4 -o addr` on this machine (interfaces that are up, loopback left out).
TEST(Netif, LiveListAgreesWithIp) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen("ip -4 -o addr show up 2>/dev/null", "r"), pclose);
  if (!p) GTEST_SKIP() << "no ip tool";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p.get())) out += buf;
  if (out.empty()) GTEST_SKIP() << "ip printed nothing";
  std::vector<std::string> expected;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string idx, name, inet, cidr;
    w >> idx >> name >> inet >> cidr;
    if (name == "lo" || inet != "inet") continue;
    expected.push_back(cidr.substr(0, cidr.find('/')));
  }
  std::vector<std::string> ips;
  ASSERT_TRUE(ListIPv4Addresses(&ips).ok());
  EXPECT_EQ(ips, expected);
}

}  // namespace
}  // namespace platform
