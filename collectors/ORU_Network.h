// The network collector and its sub-collectors (the part the scan core uses). Each class is a
// collector (base TSorvik_Component): created without owner, filled by RefreshData with all
// scan objects (a failure is an exception), freed after use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/Sorvik_Shares.h"

namespace sorvik {

// One network adapter. Typ: 0 other, 1 Ethernet, 2 Token Ring, 3 FDDI, 4 PPP, 5 loopback,
// 6 ATM, 7 IEEE 802.11, 8 tunnel, 9 IEEE 1394, 10 WiMax, 11 GSM, 12 CDMA.
struct TAdapter {
  std::string Name;
  std::string Address;  // hardware address text
  uint32_t MaxSpeed = 0;
  uint32_t MTU = 0;
  uint8_t Typ = 0;
  bool EnableDHCP = false;
  bool HaveWINS = false;
  std::vector<std::string> IPAddress, IPAddressMask, Gateway_IPAddress, DHCP_IPAddress,
      PrimaryWINS_IPAddress, SecondaryWINS_IPAddress;  // one address per item
};

// TCP/IP configuration of the PC. NodeType 0..4: unknown, broadcast, peer-to-peer, mixed,
// hybrid.
class TSorvik_TCPIP {
 public:
  std::string HostName, DomainName, DHCPScopeName, PrimaryDNSSuffix;
  uint8_t NodeType = 0;
  bool EnableProxy = false, EnableRouting = false, EnableDNS = false;
  std::vector<std::string> DNSServers, DNSSuffixes;

  int AdapterCount() const;
  // A copy of adapter Index (from 0, taken as a 16-bit value).
  TAdapter GetAdapter(uint16_t Index) const;
};

// Windows Sockets information.
class TSorvik_Winsock {
 public:
  std::string Description, Status;
  uint16_t MajorVersion = 0, MinorVersion = 0;
};

// Server resources of the PC. An index outside a list leaves the record as it was.
class TSorvik_NetResources {
 public:
  int ConnectionCount() const;
  void GetConn(int Index, TConnectionRecord& Rec) const;
  int SessionCount() const;
  void GetSession(int Index, TNTSessionRecord& Rec) const;
  int OpenFileCount() const;
  void GetOpenFile(int Index, TOpenFileRecord& Rec) const;
};

// The network collector.
class TSorvik_Network {
 public:
  TSorvik_Network();
  ~TSorvik_Network();
  void RefreshData();

  TSorvik_TCPIP& TCPIP();
  TSorvik_Winsock& WinSock();
  TSorvik_NetResources& Resources();
  const std::vector<std::string>& IPAddresses() const;  // one IPv4 address per item
};

}  // namespace sorvik
