#include "collectors/ORU_Network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "collectors/Sorvik_IPTypes.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_StrUtils.h"
#include "platform/fsroot.h"
#include "platform/iphlpapi.h"
#include "platform/netif.h"

namespace sorvik {
namespace {

const std::string kFixtures = std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/";

platform::LinkIPv4Address V4(uint32_t index, const char* addr, int prefix, bool permanent) {
  platform::LinkIPv4Address a;
  a.index = index;
  inet_pton(AF_INET, addr, &a.address);
  a.prefix_len = prefix;
  a.permanent = permanent;
  return a;
}

// The office PC of the fixture tree: a wired and a wireless adapter with leases, a PPP link,
// a WireGuard tunnel, a bridge that is down and a 10-gigabit card.
struct OfficePC {
  OfficePC()
      : root(kFixtures + "net-eth"),
        v4({V4(1, "127.0.0.1", 8, true), V4(2, "192.168.0.17", 24, false),
            V4(3, "10.10.4.21", 16, false), V4(4, "100.64.0.5", 32, true)}) {
    InitWS2API();  // the start-up binding: IPv6 texts through InetNtopW
  }
  platform::ScopedFsRoot root;
  platform::ScopedIPv4Addresses v4;
  // The host address list of the same PC, as the interfaces give it.
  platform::ScopedInterfaceAddresses ifs{{{"lo", true, "127.0.0.1", IFF_UP | IFF_LOOPBACK},
                                          {"enp0s25", true, "192.168.0.17", IFF_UP},
                                          {"wlp3s0", true, "10.10.4.21", IFF_UP}}};
};

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("net_test_") + std::to_string(getpid()) + "_" + name))
      .string();
}

TEST(TCPIP, FixtureAdapters) {
  OfficePC pc;
  TSorvik_TCPIP t;
  t.RefreshData(TScanObjects::All());
  EXPECT_TRUE(t.DataAvailable());
  EXPECT_EQ(t.HostName(), "ws-017");
  EXPECT_EQ(t.DomainName(), "corp.example");
  EXPECT_EQ(t.DNSServers(), (TStrings{"192.168.0.53"}));  // the chain ends at a repeated server
  EXPECT_EQ(t.PrimaryDNSSuffix(), "192.168.0.53");
  EXPECT_EQ(t.DNSSuffixes(), (TStrings{"corp.example", "lab.corp.example"}));
  EXPECT_TRUE(t.EnableRouting());
  EXPECT_FALSE(t.EnableProxy());
  EXPECT_FALSE(t.EnableDNS());
  EXPECT_EQ(t.NodeType(), TNodeType::ntUnknown);
  EXPECT_EQ(t.BestInterfaceIdx(), 4u);  // the host route to 8.8.8.8 over ppp0

  struct Expected {
    const char* name;
    const char* adapter;
    const char* mac;
    uint32_t speed, mtu;
    TAdapterType typ;
    uint32_t admin, oper;
    bool dhcp;
    TStrings ip, mask, gateway, dhcp_server, ipv6, gateway6;
  };
  const Expected expected[] = {
      {"Ethernet Connection I217-LM", "enp0s25", "3C:97:0E:A1:B2:C3", 1000000000, 1500,
       TAdapterType::atEthernet, 1, 5, true, {"192.168.0.17"}, {"255.255.255.0"},
       {"192.168.0.1"}, {"192.168.0.1"}, {"2001:db8:1::25", "fe80::3e97:eff:fea1:b2c3"},
       {"fe80::1"}},
      {"wlp3s0", "wlp3s0", "A0:88:B4:01:02:03", 0, 1500, TAdapterType::atIEEE80211, 1, 3, true,
       {"10.10.4.21"}, {"255.255.0.0"}, {"10.10.0.1"}, {"10.10.0.1"}, {}, {}},
      {"ppp0", "ppp0", "", 0, 1492, TAdapterType::atPPP, 1, 5, false, {"100.64.0.5"},
       {"255.255.255.255"}, {}, {}, {}, {}},
      {"wg0", "wg0", "", 0, 1420, TAdapterType::atTunnel, 1, 5, false, {}, {}, {}, {}, {}, {}},
      {"br0", "br0", "52:54:00:AA:BB:CC", 0, 1500, TAdapterType::atEthernet, 2, 2, false, {}, {},
       {}, {}, {}, {}},
      {"eth10g", "eth10g", "00:1B:21:00:00:01", 4294967295u, 9000, TAdapterType::atEthernet, 1,
       5, false, {}, {}, {}, {}, {}, {}},
  };
  ASSERT_EQ(t.AdapterCount(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < t.AdapterCount(); ++i) {
    const TAdapter a = t.GetAdapter(static_cast<uint16_t>(i));
    const Expected& e = expected[i];
    SCOPED_TRACE(e.adapter);
    EXPECT_EQ(a.Name, e.name);
    EXPECT_EQ(a.AdapterName, e.adapter);
    EXPECT_EQ(a.Alias, e.adapter);
    EXPECT_EQ(a.Address, e.mac);
    EXPECT_EQ(a.MaxSpeed, e.speed);
    EXPECT_EQ(a.MTU, e.mtu);
    EXPECT_EQ(a.Typ, e.typ);
    EXPECT_EQ(a.AdminStatus, e.admin);
    EXPECT_EQ(a.OperStatus, e.oper);
    EXPECT_EQ(a.EnableDHCP, e.dhcp);
    EXPECT_EQ(a.IPAddress, e.ip);
    EXPECT_EQ(a.IPAddressMask, e.mask);
    EXPECT_EQ(a.Gateway_IPAddress, e.gateway);
    EXPECT_EQ(a.DHCP_IPAddress, e.dhcp_server);
    EXPECT_EQ(a.IPv6Address, e.ipv6);
    EXPECT_EQ(a.Gateway_IPv6, e.gateway6);
    EXPECT_FALSE(a.HaveWINS);
    EXPECT_TRUE(a.PrimaryWINS_IPAddress.empty());
  }
  const TAdapter wired = t.GetAdapter(0);
  EXPECT_TRUE(wired.IPv4Enabled);
  EXPECT_TRUE(wired.IPv6Enabled);
  EXPECT_FALSE(t.GetAdapter(1).IPv6Enabled);
  EXPECT_EQ(wired.IntfIdx, 2u);

  ASSERT_EQ(t.AddressRecordCount(), 4);
  EXPECT_EQ(t.GetAddrRec(0).IP, "127.0.0.1");
  EXPECT_EQ(t.GetAddrRec(0).Typ, 1);
  EXPECT_EQ(t.GetAddrRec(1).Mask, "255.255.255.0");
  EXPECT_EQ(t.GetAddrRec(1).Typ, 5);  // primary and dynamic
  EXPECT_EQ(t.FindAddress(std::string("10.10.4.21")), 2);
  EXPECT_EQ(t.FindAddress(uint32_t{4}), 3);
  EXPECT_EQ(t.FindAdapter(uint32_t{7}), 5);
  EXPECT_EQ(t.FindAdapter(uint32_t{99}), -1);
  EXPECT_EQ(t.FindAdapter(std::string("ETHERNET connection i217-lm")), 0);
  EXPECT_EQ(t.FindAdapter(std::string("none")), -1);
}

TEST(TCPIP, EmptySystem) {
  platform::ScopedFsRoot root(kFixtures + "net-samba");  // no network facts at all
  platform::ScopedIPv4Addresses none({});
  TSorvik_TCPIP t;
  t.RefreshData(TScanObjects::All());
  EXPECT_TRUE(t.DataAvailable());  // no address table does not stop the refresh
  EXPECT_EQ(t.AdapterCount(), 0);
  EXPECT_EQ(t.DNSSuffixes(), (TStrings{""}));  // an empty search list gives one empty suffix
  EXPECT_EQ(t.BestInterfaceIdx(), 0u);
  EXPECT_EQ(t.GetAdapter(3).Name, "");
}

TEST(TCPIP, TypesAndMasks) {
  EXPECT_EQ(AdapterTypeOf(28), TAdapterType::atATM);
  EXPECT_EQ(AdapterTypeOf(37), TAdapterType::atATM);
  EXPECT_EQ(AdapterTypeOf(244), TAdapterType::atWWANPP2);
  EXPECT_EQ(AdapterTypeOf(53), TAdapterType::atOther);
  const std::pair<const char*, const char*> masks[] = {
      {"10.1.2.3", "255.0.0.0"},   {"127.0.0.1", "0.0.0.0"}, {"172.16.0.1", "255.255.0.0"},
      {"192.168.1.1", "255.255.255.0"}, {"224.0.0.1", "0.0.0.0"}, {"x.1.2.3", "0.0.0.0"},
      {"266.1.1.1", "255.0.0.0"}};
  for (const auto& [ip, mask] : masks) EXPECT_EQ(TSorvik_TCPIP::GetSubnetMask(ip), mask) << ip;
}

TEST(Network, FixtureLists) {
  OfficePC pc;
  TSorvik_Network n;
  n.RefreshData(TScanObjects::All());
  EXPECT_TRUE(n.DataAvailable());
  EXPECT_EQ(n.PhysicalAdapters(), (TStrings{"Ethernet Connection I217-LM", "wlp3s0", "eth10g"}));
  EXPECT_EQ(n.VirtualAdapters(), (TStrings{"lo", "ppp0", "wg0", "br0"}));
  EXPECT_EQ(n.MACAddresses(), (TStrings{"3C:97:0E:A1:B2:C3", "", "", "00:1B:21:00:00:01"}));
  EXPECT_TRUE(n.Protocols().empty());
  EXPECT_TRUE(n.Clients().empty());
  EXPECT_EQ(n.WinSock().Status(), "Winsock cannot be initialized.");
  EXPECT_EQ(n.WinSock().MajorVersion(), 0);
  EXPECT_EQ(n.TCPIP().AdapterCount(), 6);
  EXPECT_EQ(n.IPAddresses(), (TStrings{"192.168.0.17", "10.10.4.21"}));
}

TEST(Network, StorageRoundTrip) {
  const std::string path = TempPath("store.cfb");
  std::filesystem::remove(path);
  {
    std::ofstream(path) << "not a compound file";
  }
  {
    OfficePC pc;
    TSorvik_Network n;
    n.RefreshData(TScanObjects::All());
    for (int round = 0; round < 2; ++round) {
      bool header = true;
      n.SaveToStorage(path, header);
      EXPECT_FALSE(header);
    }
  }
  TStoragePtr root = OpenStorageFileForRead(path);
  ASSERT_TRUE(root);
  for (const char* e : {"Network", "Winsock", "TCPIP", "Connections", "Shares", "Sessions", "OpenFiles"})
    EXPECT_TRUE(root->ElementExists(e)) << e;
  root.reset();

  TSorvik_Network back;
  bool header = true;
  EXPECT_TRUE(back.LoadFromStorage(path, header));
  EXPECT_FALSE(back.LiveData());
  EXPECT_TRUE(back.DataAvailable());
  EXPECT_EQ(back.PhysicalAdapters(), (TStrings{"Ethernet Connection I217-LM", "wlp3s0", "eth10g"}));
  EXPECT_EQ(back.MACAddresses(), (TStrings{"3C:97:0E:A1:B2:C3", "", "", "00:1B:21:00:00:01"}));
  TSorvik_TCPIP& t = back.TCPIP();
  ASSERT_EQ(t.AdapterCount(), 6);
  const TAdapter a = t.GetAdapter(0);
  EXPECT_EQ(a.Name, "Ethernet Connection I217-LM");
  EXPECT_EQ(a.IPv6Address, (TStrings{"2001:db8:1::25", "fe80::3e97:eff:fea1:b2c3"}));
  EXPECT_EQ(a.DHCP_IPAddress, (TStrings{"192.168.0.1"}));
  EXPECT_EQ(a.Typ, TAdapterType::atEthernet);
  EXPECT_TRUE(a.EnableDHCP);
  EXPECT_EQ(a.IntfIdx, 2u);
  EXPECT_EQ(t.GetAdapter(5).MaxSpeed, 4294967295u);
  EXPECT_EQ(t.AddressRecordCount(), 4);
  EXPECT_EQ(t.DNSSuffixes(), (TStrings{"corp.example", "lab.corp.example"}));
  EXPECT_EQ(t.BestInterfaceIdx(), 4u);
  EXPECT_EQ(back.WinSock().Status(), "Winsock cannot be initialized.");

  // Stored data is not saved again.
  bool h = false;
  EXPECT_THROW(back.SaveToStorage(path, h), EAbort);

  // A file without the "Network" element: the sub-collectors load, the result is False.
  const std::string only_tcpip = TempPath("tcpip.cfb");
  std::filesystem::remove(only_tcpip);
  {
    OfficePC pc;
    TSorvik_TCPIP tc;
    tc.RefreshData(TScanObjects::All());
    bool wh = true;
    tc.SaveToStorage(only_tcpip, wh);
  }
  TSorvik_Network partial;
  bool rh = false;
  EXPECT_FALSE(partial.LoadFromStorage(only_tcpip, rh));
  EXPECT_TRUE(partial.PhysicalAdapters().empty());
  EXPECT_EQ(partial.TCPIP().AdapterCount(), 6);
  EXPECT_EQ(partial.TCPIP().AddressRecordCount(), 4);
  std::filesystem::remove(path);
  std::filesystem::remove(only_tcpip);
}

TEST(NetResources, OutOfRangeLeavesTheRecord) {
  TSorvik_NetResources r;
  TNTSessionRecord s;
  s.Name = "kept";
  r.GetSession(5, s);
  EXPECT_EQ(s.Name, "kept");
  TConnectionRecord c;
  c.ID = 9;
  r.GetConn(-1, c);
  EXPECT_EQ(c.ID, 9u);
}

// ---- this machine, compared with the ip tool -----------------------------------------------

std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(TCPIP, MatchesTheIpTool) {
  if (Shell("command -v ip && command -v python3").empty()) GTEST_SKIP() << "ip or python3 missing";
  InitWS2API();
  TSorvik_TCPIP t;
  t.RefreshData(TScanObjects::All());
  // "index MAC" of every link but lo, upper case.
  const std::string links = Shell(
      "ip -j link | python3 -c 'import json,sys\n"
      "for l in json.load(sys.stdin):\n"
      "  if l[\"ifname\"] != \"lo\": print(l[\"ifindex\"], l.get(\"address\", \"\").upper() if "
      "l.get(\"link_type\") != \"none\" else \"\")'");
  std::string ours;
  for (int i = 0; i < t.AdapterCount(); ++i) {
    const TAdapter a = t.GetAdapter(static_cast<uint16_t>(i));
    ours += std::to_string(a.IntfIdx) + " " + a.Address + "\n";
  }
  EXPECT_EQ(ours, links);
  // IPv4 and IPv6 addresses per link, sorted: ip lists them in netlink order, the kernel's
  // address table may give another.
  const std::string addrs = Shell(
      "ip -j addr | python3 -c 'import json,sys\n"
      "for l in json.load(sys.stdin):\n"
      "  if l[\"ifname\"] == \"lo\": continue\n"
      "  for fam in (\"inet\", \"inet6\"):\n"
      "    print(l[\"ifindex\"], fam, \",\".join(sorted(a[\"local\"] for a in l.get(\"addr_info\", []) if "
      "a[\"family\"] == fam)))'");
  auto sorted = [](TStrings v) {
    std::sort(v.begin(), v.end());
    return CommaText(v);
  };
  std::string mine;
  for (int i = 0; i < t.AdapterCount(); ++i) {
    const TAdapter a = t.GetAdapter(static_cast<uint16_t>(i));
    mine += std::to_string(a.IntfIdx) + " inet " + sorted(a.IPAddress) + "\n";
    mine += std::to_string(a.IntfIdx) + " inet6 " + sorted(a.IPv6Address) + "\n";
  }
  EXPECT_EQ(mine, addrs);
  // The best interface is the device of the route to a non-local address.
  const std::string dev = Shell("ip -o route get 8.8.8.8 2>/dev/null | sed -n 's/.* dev \\([^ ]*\\).*/\\1/p'");
  if (!dev.empty()) {
    const std::string index = Shell("cat /sys/class/net/" + dev.substr(0, dev.find('\n')) + "/ifindex");
    EXPECT_EQ(std::to_string(t.BestInterfaceIdx()) + "\n", index);
  }
  // DNS suffixes: resolv.conf's search line.
  const std::string search = Shell(
      "python3 -c 'import sys\n"
      "s=[]\n"
      "for l in open(\"/etc/resolv.conf\"):\n"
      "  w=l.split()\n"
      "  if w and w[0] in (\"search\",\"domain\"): s=w[1:]\n"
      "print(\",\".join(s))'");
  if (!std::filesystem::exists("/run/systemd/resolve/resolv.conf")) {
    EXPECT_EQ(CommaText(t.DNSSuffixes()) + "\n", search == "\n" ? "\"\"\n" : search);
  }
}

}  // namespace
}  // namespace sorvik
