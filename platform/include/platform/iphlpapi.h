// The IP Helper and Winsock host calls the network collectors use, answered from Linux facts:
// /sys/class/net (links), netlink (IPv4 addresses, best route), /proc/net (IPv6 addresses,
// routes), resolv.conf (DNS), the DHCP clients' lease files and /proc/sys/net (flags).
//
// Results and error codes as the Windows calls give them; the variable-length buffers of the
// Windows calls are vectors here, and address chains are lists in chain order. What Linux has
// no counterpart for (WINS, NetBIOS node type and scope, dynamic DNS registration, DHCPv6
// servers) is answered as absent: empty lists, 0, false.
//
// Sysfs, /proc, /etc, /run and /var are read below the fixture root (platform/fsroot.h).
// Netlink has no files: while a fixture root is set, IPv4 addresses come only from
// ScopedIPv4Addresses (none otherwise) and the best interface from the /proc/net/route table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;

// Interface types (IF_TYPE_*) of the adapter records.
inline constexpr DWORD IF_TYPE_OTHER = 1, IF_TYPE_ETHERNET_CSMACD = 6, IF_TYPE_PPP = 23,
                       IF_TYPE_SOFTWARE_LOOPBACK = 24, IF_TYPE_ATM = 37,
                       IF_TYPE_IEEE80211 = 71, IF_TYPE_TUNNEL = 131, IF_TYPE_IEEE1394 = 144;

// One entry of an address chain: dotted address and mask texts.
struct IP_ADDR_STRING {
  std::string IpAddress;
  std::string IpMask;
};

// One adapter of GetAdaptersInfo.
struct IP_ADAPTER_INFO {
  std::string AdapterName;           // the interface name ("eth0")
  std::string Description;           // udev model name, else the interface name
  std::vector<BYTE> Address;         // hardware address; empty when the link has none
  DWORD Index = 0;
  DWORD Type = IF_TYPE_OTHER;
  bool DhcpEnabled = false;          // an IPv4 address of the link is not permanent
  std::vector<IP_ADDR_STRING> IpAddressList, GatewayList, DhcpServer;
  bool HaveWins = false;
  std::vector<IP_ADDR_STRING> PrimaryWinsServer, SecondaryWinsServer;
};

// The interface row of GetIfEntry.
struct MIB_IFROW {
  std::string wszName;  // the interface name
  DWORD dwIndex = 0;
  DWORD dwType = IF_TYPE_OTHER;
  DWORD dwMtu = 0;
  DWORD dwSpeed = 0;        // bits per second; 4294967295 at most; 0 when unknown
  DWORD dwAdminStatus = 0;  // 1 up, 2 down
  DWORD dwOperStatus = 0;   // 5 operational, 3 dormant, 2 otherwise
};

// Flags of IP_ADAPTER_ADDRESSES.
inline constexpr DWORD IP_ADAPTER_DDNS_ENABLED = 0x1, IP_ADAPTER_NETBIOS_OVER_TCPIP_ENABLED = 0x40,
                       IP_ADAPTER_IPV4_ENABLED = 0x80, IP_ADAPTER_IPV6_ENABLED = 0x100;
inline constexpr DWORD AF_INET_WIN = 2, AF_INET6_WIN = 23;

// An address of a socket-address chain: 4 bytes (family 2) or 16 bytes (family 23), network
// order.
struct SOCKET_ADDRESS {
  int Family = 0;
  std::array<BYTE, 16> Bytes{};
};

// One interface of GetAdaptersAddresses for one family.
struct IP_ADAPTER_ADDRESSES {
  DWORD IfIndex = 0;
  std::string AdapterName;
  DWORD Flags = 0;
  std::string DnsSuffix;  // the link's search domain where the network manager keeps one
  std::vector<SOCKET_ADDRESS> FirstUnicastAddress, FirstDnsServerAddress,
      FirstGatewayAddress, FirstWinsServerAddress;
  bool HasDhcpv6Server = false;
  SOCKET_ADDRESS Dhcpv6Server;
};

// FIXED_INFO of GetNetworkParams.
struct FIXED_INFO {
  std::string HostName;    // gethostname, up to the first "."
  std::string DomainName;  // the host's DNS domain
  bool HasCurrentDnsServer = false;
  IP_ADDR_STRING CurrentDnsServer;  // the resolver's first IPv4 name server
  std::vector<IP_ADDR_STRING> DnsServerList;  // the IPv4 name servers
  DWORD NodeType = 0;
  std::string ScopeId;
  DWORD EnableRouting = 0, EnableProxy = 0, EnableDns = 0;
};

// One row of GetIpAddrTable; addresses in network order.
inline constexpr WORD MIB_IPADDR_PRIMARY = 1, MIB_IPADDR_DYNAMIC = 4;
struct MIB_IPADDRROW {
  DWORD dwAddr = 0;
  DWORD dwIndex = 0;
  DWORD dwMask = 0;
  WORD wType = 0;
};

// Every link but the loopback, in interface-index order. ERROR_NO_DATA when there is none.
DWORD GetAdaptersInfo(std::vector<IP_ADAPTER_INFO>* out);
// ERROR_INVALID_PARAMETER for an unknown index.
DWORD GetIfEntry(DWORD index, MIB_IFROW* row);
// The interface name of an index (its alias); false when unknown.
bool GetInterfaceAlias(DWORD index, std::string* alias);
// Every link (the loopback too) for family 2 or 23. ERROR_NO_DATA when there is none.
DWORD GetAdaptersAddresses(DWORD family, DWORD flags, std::vector<IP_ADAPTER_ADDRESSES>* out);
DWORD GetNetworkParams(FIXED_INFO* out);
// Every IPv4 address of every link. ERROR_NO_DATA when there is none.
DWORD GetIpAddrTable(std::vector<MIB_IPADDRROW>* out);
// The interface of the route the kernel picks for dest (network order); sends nothing.
DWORD GetBestInterface(DWORD dest, DWORD* index);

// The network interfaces of the device classes (the SetupAPI stand-in), in interface-index
// order: a link with a "device" link in sysfs belongs to a bus device (location: the bus
// address, the device link's last name); one without is virtual (location empty).
// Description: udev's model name, else the interface name.
struct NetDeviceInterface {
  std::string name;
  std::string description;
  std::string location;
  bool has_device = false;
};
std::vector<NetDeviceInterface> ListNetDeviceInterfaces();

// ---- facts below the calls (also for tests) --------------------------------------------

// One IPv4 address of a link as netlink gives it.
struct LinkIPv4Address {
  DWORD index = 0;
  DWORD address = 0;  // network order
  int prefix_len = 0;
  bool permanent = true;   // IFA_F_PERMANENT: set by hand, not leased
  bool secondary = false;  // IFA_F_SECONDARY
};
// For tests: the IPv4 addresses of the links while the object lives.
class ScopedIPv4Addresses {
 public:
  explicit ScopedIPv4Addresses(std::vector<LinkIPv4Address> entries);
  ~ScopedIPv4Addresses();
  ScopedIPv4Addresses(const ScopedIPv4Addresses&) = delete;
  ScopedIPv4Addresses& operator=(const ScopedIPv4Addresses&) = delete;
};

// The resolver configuration: /run/systemd/resolve/resolv.conf when present (the servers
// systemd-resolved uses), else /etc/resolv.conf.
struct ResolverConfig {
  std::vector<std::string> nameservers;  // as written, IPv4 and IPv6
  std::vector<std::string> search;       // the last "search" or "domain" line wins
  std::string domain;                    // the "domain" line
};
ResolverConfig ReadResolverConfig();

}  // namespace platform
