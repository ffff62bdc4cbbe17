// The network collector and its sub-collectors: TCP/IP configuration (adapters, addresses,
// host settings), Winsock, and the server resources (shares, sessions, open files,
// connections). Each is a collector (base TSorvik_Component): RefreshData fills it from the
// system, Clear empties it, SaveToStorage / LoadFromStorage keep it in a compound file.
// Records are handed out as copies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_Shares.h"

namespace sorvik {

// ---- TCP/IP -------------------------------------------------------------------------------

enum class TAdapterType : uint8_t {
  atOther, atEthernet, atTokenRing, atFDDI, atPPP, atLoopback, atATM, atIEEE80211, atTunnel,
  atIEEE1394, atIEEE80216_WMAN, atWWANPP, atWWANPP2
};
inline constexpr const char* AdapterTypeNames[] = {
    "Other", "Ethernet", "Token Ring", "FDDI", "PPP", "Loopback", "ATM",
    "IEEE 802.11 wireless", "Tunnel encapsulation",
    "IEEE 1394 (Firewire) high performance serial bus", "Mobile broadband for WiMax",
    "Mobile broadband for GSM", "Mobile broadband for CDMA"};
// The adapter type of an interface type; atOther for types not in the table.
TAdapterType AdapterTypeOf(uint32_t InterfaceType);

enum class TNodeType : uint8_t { ntUnknown, ntBroadcast, ntPeerToPeer, ntMixed, ntHybrid };
inline constexpr const char* NodeTypeNames[] = {"Unknown", "Broadcast", "Peer-To-Peer", "Mixed",
                                                "Hybrid"};

// One network adapter. Every field starts empty for each adapter of a refresh.
struct TAdapter {
  std::string Name;         // description
  std::string Alias;        // interface alias
  std::string AdapterName;  // device name of the interface
  std::string Address;      // hardware address "02:FC:00:00:00:01"; empty without one
  uint32_t MaxSpeed = 0;    // bits per second
  uint32_t MTU = 0;
  TAdapterType Typ = TAdapterType::atOther;
  uint32_t AdminStatus = 0;
  uint32_t OperStatus = 0;  // 5: operational
  bool EnableDHCP = false;
  bool HaveWINS = false;
  bool DNSEnabled = false;
  bool NETBIOSEnabled = false;
  bool IPv4Enabled = false;
  bool IPv6Enabled = false;
  TStrings IPAddress, IPAddressMask, Gateway_IPAddress, Gateway_IPAddressMask, DHCP_IPAddress,
      DHCP_IPAddressMask, PrimaryWINS_IPAddress, PrimaryWINS_IPAddressMask,
      SecondaryWINS_IPAddress, SecondaryWINS_IPAddressMask, DNSServers, IPv6Address,
      Gateway_IPv6, DHCP_IPv6, PrimaryWINS_IPv6, DNSServers_IPv6;
  std::string DNSSuffix;
  uint32_t IntfIdx = 0;
};

// One IPv4 address of the computer. Typ: 1 primary, 4 dynamic, 8 disconnected, 0x40
// deleted, 0x80 transient.
struct TAddressRecord {
  std::string IP;
  std::string Mask;
  uint32_t IntfIdx = 0;
  uint16_t Typ = 0;
};

// TCP/IP configuration of the PC (component name "TCPIP").
class TSorvik_TCPIP : public TSorvik_Component {
 public:
  explicit TSorvik_TCPIP(TSorvik_Component* AOwner = nullptr, std::string AName = "TCPIP");

  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  // Adapters and address rows emptied, host values reset; DNSSuffixes is kept.
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored "Properties" record in storage order.
  static const TStoredRecord<TSorvik_TCPIP>& StoredRecord();

  int AddAdapter(const TAdapter& Adapter);
  void FreeAdapters() { FAdapters.clear(); }
  int AdapterCount() const { return static_cast<int>(FAdapters.size()); }
  // A copy of adapter Index (from 0); an empty record beyond the count.
  TAdapter GetAdapter(uint16_t Index) const;
  int AddressRecordCount() const { return static_cast<int>(FAddresses.size()); }
  TAddressRecord GetAddrRec(uint16_t Index) const;
  // -1 when there is none. The name compares without regard to case.
  int FindAdapter(uint32_t AIntfIdx) const;
  int FindAdapter(const std::string& AName) const;
  int FindAddress(const std::string& AIP) const;
  int FindAddress(uint32_t AIntfIdx) const;
  // The class default mask of a dotted address by its first number.
  static std::string GetSubnetMask(const std::string& AIP);

  bool EnableProxy() const { return FEnableProxy; }
  bool EnableRouting() const { return FEnableRouting; }
  bool EnableDNS() const { return FEnableDNS; }
  const std::string& HostName() const { return FHostName; }
  const std::string& DomainName() const { return FDomainName; }
  // The address of the current DNS server (so named by the Windows API); empty without one.
  const std::string& PrimaryDNSSuffix() const { return FPrimaryDNSSuffix; }
  const TStrings& DNSServers() const { return FDNSServers; }
  const TStrings& DNSSuffixes() const { return FDNSSuffixes; }
  TNodeType NodeType() const { return FNodeType; }
  const std::string& DHCPScopeName() const { return FDHCPScopeName; }
  uint32_t BestInterfaceIdx() const { return FBestInterfaceIdx; }

 private:
  std::vector<TAdapter> FAdapters;
  std::vector<TAddressRecord> FAddresses;
  bool FEnableProxy = false, FEnableRouting = false, FEnableDNS = false;
  std::string FHostName, FDomainName, FPrimaryDNSSuffix;
  TStrings FDNSServers, FDNSSuffixes;
  TNodeType FNodeType = TNodeType::ntUnknown;
  std::string FDHCPScopeName;
  uint32_t FBestInterfaceIdx = 0;
};

// Windows Sockets information (component name "Winsock"). There is no Winsock here: the
// refresh answers as a failed start.
class TSorvik_Winsock : public TSorvik_Component {
 public:
  using TSorvik_Component::TSorvik_Component;

  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  void Clear() override {}
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored "Properties" record in storage order.
  static const TStoredRecord<TSorvik_Winsock>& StoredRecord();

  const std::string& Description() const { return FDescription; }
  const std::string& Status() const { return FStatus; }
  uint16_t MajorVersion() const { return FMajorVersion; }
  uint16_t MinorVersion() const { return FMinorVersion; }

 private:
  std::string FDescription, FStatus;
  uint16_t FMajorVersion = 0, FMinorVersion = 0;
};

// Server resources of the PC (component name "NetResources"). An index outside a list
// leaves the caller's record as it was.
class TSorvik_NetResources : public TSorvik_Component {
 public:
  explicit TSorvik_NetResources(TSorvik_Component* AOwner = nullptr,
                                std::string AName = "NetResources");

  // Shares, sessions, open files, then the connections of every share; any failure keeps
  // what was read so far. DataAvailable is left as it is.
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  int ConnectionCount() const { return static_cast<int>(FConnections.size()); }
  void GetConn(int Index, TConnectionRecord& Rec) const;
  int ShareCount() const { return static_cast<int>(FShares.size()); }
  void GetShare(int Index, TNTShareRecord& Rec) const;
  int SessionCount() const { return static_cast<int>(FSessions.size()); }
  void GetSession(int Index, TNTSessionRecord& Rec) const;
  int OpenFileCount() const { return static_cast<int>(FOpenFiles.size()); }
  void GetOpenFile(int Index, TOpenFileRecord& Rec) const;

 private:
  std::unique_ptr<TConnections> FConnEnum;
  std::unique_ptr<TNTShares> FShareEnum;
  std::vector<TConnectionRecord> FConnections;
  std::vector<TNTShareRecord> FShares;
  std::vector<TNTSessionRecord> FSessions;
  std::vector<TOpenFileRecord> FOpenFiles;
};

// The network collector: adapters of the device classes, the host's addresses, the MAC
// addresses of operational adapters, network components, and the three sub-collectors.
class TSorvik_Network : public TSorvik_Component {
 public:
  explicit TSorvik_Network(TSorvik_Component* AOwner = nullptr, std::string AName = "Network");

  void SetOnReadHeader(THeaderReader Value) override;
  void SetOnWriteHeader(THeaderWriter Value) override;
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  // The seven lists, the resources, Winsock and the TCP/IP adapters (other TCP/IP values
  // stay).
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored "Properties" record in storage order.
  static const TStoredRecord<TSorvik_Network>& StoredRecord();

  const TStrings& VirtualAdapters() const { return FVirtualAdapters; }
  const TStrings& PhysicalAdapters() const { return FPhysicalAdapters; }
  TSorvik_Winsock& WinSock() { return FWinsock; }
  const TStrings& IPAddresses() const { return FIPAddresses; }  // one IPv4 address per item
  const TStrings& MACAddresses() const { return FMACAddresses; }
  const TStrings& Clients() const { return FClients; }
  const TStrings& Services() const { return FServices; }
  const TStrings& Protocols() const { return FProtocols; }
  TSorvik_TCPIP& TCPIP() { return FTCPIP; }
  TSorvik_NetResources& Resources() { return FResources; }

 private:
  TSorvik_NetResources FResources;
  TSorvik_Winsock FWinsock;
  TSorvik_TCPIP FTCPIP;
  TStrings FVirtualAdapters, FPhysicalAdapters, FIPAddresses, FMACAddresses, FClients,
      FServices, FProtocols;
};

// The dotted IPv4 addresses the host name resolves to, joined by ","; empty when it does not
// resolve.
std::string GetHostIPList();
// Descriptions of the installed network components of a setup class ("NetTrans",
// "NetService", "NetClient") from the registry; empty when the class is unknown.
TStrings ReadNetComponents(const std::string& AClass);

}  // namespace sorvik
