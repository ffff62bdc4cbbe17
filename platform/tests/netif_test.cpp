#include "platform/netif.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "platform/fsroot.h"
#include "platform/iphlpapi.h"
#include "temp_tree.h"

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

// resolv.conf: systemd-resolved's file before /etc's; comments at the start of a line or after
// the names of a search line; the last search or domain line gives the search list.
TEST(Resolver, ServersAndSearchListOfResolvConf) {
  using List = std::vector<std::string>;
  const struct {
    const char* run;  // /run/systemd/resolve/resolv.conf, nullptr: absent
    const char* etc;  // /etc/resolv.conf
    List nameservers, search;
    const char* domain;
  } cases[] = {
      {nullptr,
       "# nameserver 198.51.100.9\n; nameserver 198.51.100.8\n\nnameserver 192.0.2.1\n"
       "nameserver\t2001:db8::1  \nnameserver\nnameserver 192.0.2.2 # backup\n"
       "search a.example b.example # old\noptions ndots:2\n",
       {"192.0.2.1", "2001:db8::1", "192.0.2.2"}, {"a.example", "b.example"}, ""},
      {"nameserver 127.0.0.53\nsearch lan\n", "nameserver 192.0.2.1\nsearch corp.example\n",
       {"127.0.0.53"}, {"lan"}, ""},
      {nullptr, "search a.example\ndomain corp.example\n", {}, {"corp.example"}, "corp.example"},
      {nullptr, "domain corp.example\nsearch x.example y.example ; rest\n", {},
       {"x.example", "y.example"}, "corp.example"},
      {nullptr, "search a.example\nsearch # none\n", {}, {}, ""},
      {nullptr, nullptr, {}, {}, ""},
  };
  for (const auto& c : cases) {
    test::TempTree t;
    if (c.run) t.Write("run/systemd/resolve/resolv.conf", c.run);
    if (c.etc) t.Write("etc/resolv.conf", c.etc);
    ScopedFsRoot root(t.dir);
    const ResolverConfig rc = ReadResolverConfig();
    const std::string what = c.run ? c.run : c.etc ? c.etc : "(none)";
    EXPECT_EQ(rc.nameservers, c.nameservers) << what;
    EXPECT_EQ(rc.search, c.search) << what;
    EXPECT_EQ(rc.domain, c.domain) << what;
  }
}

}  // namespace
}  // namespace platform
