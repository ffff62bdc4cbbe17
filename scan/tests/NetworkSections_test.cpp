/*
 * Checks the network, share and connection sections over fixture PCs, with addresses, interfaces
 * and registry replaced as well. OfficePC installs these replacements together and must live until
 * the scan has ended. Some tests call a single scan step to see only its sections, while the
 * domain test goes through RunScan, because the value travels from the network step over the
 * context into SYSTEM19. The last test also swaps the share functions for fakes to reach values
 * that it sets itself.
 */
#include "scan/NetworkSections.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <map>

#include "collectors/Sorvik_IPTypes.h"
#include "collectors/Sorvik_Shares.h"
#include "platform/fsroot.h"
#include "platform/iphlpapi.h"
#include "platform/netif.h"
#include "platform/registry.h"
#include "scan/BasicInfoSections.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::SectionsByName;
using testing::Value;

using testing::StringOutput;

const std::string kFixtures = std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/";

// Describes one address of the link with the given index. The text must be a dotted IPv4 address,
// which inet_pton stores in network byte order.
platform::LinkIPv4Address V4(uint32_t index, const char* addr, int prefix) {
  platform::LinkIPv4Address a;
  a.index = index;
  inet_pton(AF_INET, addr, &a.address);
  a.prefix_len = prefix;
  a.permanent = false;
  return a;
}

// The office PC of the collectors' fixture tree.
struct OfficePC {
  // The members are built in the order of their declaration, and the body runs after them, so
  // InitWS2API already sees the replaced files, addresses and registry. They are removed in
  // reverse order when the struct goes out of scope.
  OfficePC()
      : root(kFixtures + "net-eth"),
        v4({V4(2, "192.168.0.17", 24), V4(3, "10.10.4.21", 16)}),
        reg("", platform::ScopedRegistryFixture::From::kText) {
    sorvik::InitWS2API();
  }
  platform::ScopedFsRoot root;
  platform::ScopedIPv4Addresses v4;
  // The host address list of the same PC, as the interfaces give it.
  platform::ScopedInterfaceAddresses ifs{{{"lo", true, "127.0.0.1", IFF_UP | IFF_LOOPBACK},
                                          {"enp0s25", true, "192.168.0.17", IFF_UP},
                                          {"wlp3s0", true, "10.10.4.21", IFF_UP}}};
  platform::ScopedRegistryFixture reg;
};

TEST(ScanNetwork, TcpipSectionsOfAFixturePC) {
  OfficePC pc;
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = TScanOptions{};
  // The mask covers bits 5 to 10: bit 5 is the TCPIP group itself, the other five are its
  // sub-sections.
  ctx.Options.Main = 0x7E0;  // TCPIP and all five sub-sections
  ScanNetwork(ctx);
  // The step leaves the domain in the context, where a later step of the same scan can pick it up.
  EXPECT_EQ(ctx.ScanDomain, "corp.example");
  auto secs = SectionsByName(ctx);
  const ScanSection& t = secs["TCPIP"];
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(Value(t, "POS"), "1");
  EXPECT_EQ(Value(t, "HOSTNAME"), "ws-017");
  EXPECT_EQ(Value(t, "DOMAINNAME"), "corp.example");
  EXPECT_EQ(Value(t, "NODETYPE"), "Unknown");
  EXPECT_EQ(Value(t, "ENABLEPROXY"), "0");
  EXPECT_EQ(Value(t, "ENABLEROUTING"), "1");
  EXPECT_EQ(Value(t, "ENABLEDNS"), "0");
  EXPECT_EQ(Value(t, "PRIMARYDNSSUFFIX"), "192.168.0.53");
  EXPECT_EQ(Value(t, "DNSSERVERS"), "192.168.0.53");
  EXPECT_EQ(Value(t, "DNSSUFFIXES"), "corp.example,lab.corp.example");
  EXPECT_EQ(Value(t, "IPADDRESSES"), "192.168.0.17,10.10.4.21");

  const ScanSection& a = secs["TCPIP_ADAPTER"];
  // Only links 2 and 3 were given an IPv4 address, yet six rows are expected: an adapter needs no
  // address to be listed.
  ASSERT_EQ(a.rows.size(), 6u);
  EXPECT_EQ(Value(a, "POS", 0), "1");
  EXPECT_EQ(Value(a, "ADAPTERNAME", 0), "Ethernet Connection I217-LM");
  EXPECT_EQ(Value(a, "ADDRESS", 0), "3C:97:0E:A1:B2:C3");
  EXPECT_EQ(Value(a, "IPADDRESS", 0), "192.168.0.17");
  // The mask is made from the prefix length: 24 leading one bits are 255.255.255.0.
  EXPECT_EQ(Value(a, "IPADDRESSMASK", 0), "255.255.255.0");
  EXPECT_EQ(Value(a, "GATEWAY_IPADDRESS", 0), "192.168.0.1");
  EXPECT_EQ(Value(a, "DHCP_IPADDRESS", 0), "192.168.0.1");
  EXPECT_EQ(Value(a, "MAXSPEED", 0), "1000000000");
  EXPECT_EQ(Value(a, "MTU", 0), "1500");
  EXPECT_EQ(Value(a, "ADAPTERTYP", 0), "Ethernet");
  EXPECT_EQ(Value(a, "ENABLEDHCP", 0), "1");
  EXPECT_EQ(Value(a, "HAVEWINS", 0), "0");
  EXPECT_EQ(Value(a, "ADAPTERTYP", 1), "IEEE 802.11 wireless");
  EXPECT_EQ(Value(a, "ADAPTERTYP", 2), "PPP");
  EXPECT_EQ(Value(a, "ADAPTERTYP", 3), "Tunnel encapsulation");
  EXPECT_EQ(Value(a, "POS", 5), "6");

  const ScanSection& w = secs["TCPIP_WINSOCK"];
  EXPECT_EQ(Value(w, "STATUS"), "Winsock cannot be initialized.");
  EXPECT_EQ(Value(w, "MAJORVERSION"), "0");
  // Connections, sessions and open files have no source here: the sections are empty.
  for (const char* name : {"NET_CONNECTIONS", "NET_SESSIONS", "NET_OPENFILES"}) {
    // The presence check must come first, because indexing inserts an empty section for a missing
    // name and the next check would then pass.
    ASSERT_TRUE(secs.count(name)) << name;
    EXPECT_TRUE(secs[name].rows.empty()) << name;
  }
}

TEST(ScanNetwork, SubSectionsFollowTheirBits) {
  OfficePC pc;
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = TScanOptions{};
  ctx.Options.Main = 1u << 5;  // the TCPIP group only
  ScanNetwork(ctx);
  auto secs = SectionsByName(ctx);
  // An exact count of one shows that no sub-section is written while its own bit is clear.
  EXPECT_EQ(secs.size(), 1u);
  EXPECT_TRUE(secs.count("TCPIP"));
}

// The domain reaches SYSTEM19 when the network group runs, and stays empty without it.
TEST(ScanNetwork, DomainReachesTheBasicInformation) {
  for (bool network : {true, false}) {
    // Each pass gets a new PC and a new context, so the domain found in the first pass cannot leak
    // into the second, which expects an empty one.
    OfficePC pc;
    StringOutput out;
    ScanContext ctx(out);
    TScanOptions options;
    if (network) options.Main = 1u << 5;
    RunScan(ctx, options);
    auto secs = SectionsByName(ctx);
    EXPECT_EQ(secs.count("TCPIP"), network ? 1u : 0u);
    ASSERT_TRUE(secs.count("SYSTEM19")) << out.text;
    EXPECT_EQ(Value(secs["SYSTEM19"], "REG_DOMAIN"), network ? "corp.example" : "");
  }
}

TEST(ScanShares, SambaSharesAndPermissionText) {
  {
    // The inner block ends this root before the next one is installed, so the two fixture trees
    // are never active together.
    platform::ScopedFsRoot root(kFixtures + "net-samba");
    StringOutput out;
    ScanContext ctx(out);
    ScanShares(ctx);
    auto secs = SectionsByName(ctx);
    const ScanSection& s = secs["NTSHARE"];
    ASSERT_EQ(s.rows.size(), 6u);
    EXPECT_EQ(Value(s, "NAME", 1), "printers");
    EXPECT_EQ(Value(s, "SHARETYPE", 1), "Print");
    EXPECT_EQ(Value(s, "PATH", 2), "/srv/daten");
    EXPECT_EQ(Value(s, "COMMENT", 2), "Gemeinsame Daten");
    EXPECT_EQ(Value(s, "SHARETYPE", 3), "IPC");
    EXPECT_EQ(Value(s, "PERMISSIONS", 0), "-------");
    EXPECT_EQ(Value(s, "POS", 5), "6");
  }
  {
    platform::ScopedFsRoot root(kFixtures + "net-eth");  // no Samba
    StringOutput out;
    ScanContext ctx(out);
    ScanShares(ctx);
    ScanConnections(ctx);
    auto secs = SectionsByName(ctx);
    EXPECT_TRUE(secs["NTSHARE"].rows.empty());
    EXPECT_TRUE(secs["NTCONNECT"].rows.empty());
  }
  sorvik::TNetAPIFunctions f;
  // The fake adds one entry and returns 0 for success. The share type is left unset, and the row
  // is expected to read Disk.
  f.NetShareEnum = [](const std::string&, uint32_t*, std::vector<sorvik::SHARE_INFO_2>* e) {
    sorvik::SHARE_INFO_2 s;
    s.shi2_netname = "Daten";
    s.shi2_permissions = 3;
    e->push_back(s);
    return 0u;
  };
  f.NetConnectionEnum = [](const std::string&, const std::string&, uint32_t*,
                           std::vector<sorvik::CONNECTION_INFO_1>* e) {
    sorvik::CONNECTION_INFO_1 c;
    c.netname = "Daten";
    c.username = "anna";
    // Connection type 1 is written as Print.
    c.type = 1;
    e->push_back(c);
    return 0u;
  };
  // The fakes must be in place before the two scan steps run, and they stay in use until the end
  // of the test.
  sorvik::TScopedNetAPI scoped(f);
  StringOutput out;
  ScanContext ctx(out);
  ScanShares(ctx);
  ScanConnections(ctx);
  auto secs = SectionsByName(ctx);
  // The permission value 3 has its two lowest bits set, which show as R and W; the other five
  // places stay dashes, as in the Samba rows above.
  EXPECT_EQ(Value(secs["NTSHARE"], "PERMISSIONS"), "RW-----");
  EXPECT_EQ(Value(secs["NTSHARE"], "SHARETYPE"), "Disk");
  EXPECT_EQ(Value(secs["NTCONNECT"], "USERNAME"), "anna");
  EXPECT_EQ(Value(secs["NTCONNECT"], "CONNTYPE"), "Print");
}

}  // namespace
}  // namespace scan
