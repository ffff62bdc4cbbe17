/*
 * Collects the network state in four components: TSorvik_TCPIP holds adapters, addresses and
 * resolver settings, TSorvik_Winsock a status, TSorvik_NetResources shares, sessions, open files
 * and connections, and TSorvik_Network owns the other three and adds adapter names, protocols,
 * services and clients. A refresh of TSorvik_Network refreshes its children before it picks the
 * MAC addresses out of the TCPIP adapters. Saving and loading go through static property tables
 * that name the stored fields, and lists become streams numbered from 0. The components write
 * areas of their own into the same storage file.
 */
#include "collectors/ORU_Network.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_IPTypes.h"
#include "collectors/Sorvik_IpHlpApi.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_StrUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "platform/iphlpapi.h"
#include "platform/netif.h"
#include "platform/text.h"

namespace sorvik {
namespace {

// ---- storage helpers --------------------------------------------------------------------

// One "Item_N" stream of the TCPIP area.
const TStoredRecord<TAdapter>& AdapterRecord() {
  using A = TAdapter;
  // Built on the first call and used for saving and loading alike. The quoted names are the
  // storage format: after a rename, values saved under the former name are no longer found, and a
  // field without an entry is not stored at all.
  static const TStoredRecord<A> k = {
      StoredProp("Name", &A::Name),
      StoredProp("AdapterName", &A::AdapterName),
      StoredProp("Alias", &A::Alias),
      StoredProp("Address", &A::Address),
      StoredProp("MaxSpeed", &A::MaxSpeed),
      StoredProp("MTU", &A::MTU),
      StoredProp("AdminStatus", &A::AdminStatus),
      StoredProp("OperStatus", &A::OperStatus),
      StoredCommaProp("IPAddress", &A::IPAddress),
      StoredCommaProp("IPAddressMask", &A::IPAddressMask),
      StoredCommaProp("Gateway_IPAddress", &A::Gateway_IPAddress),
      StoredCommaProp("Gateway_IPAddressMask", &A::Gateway_IPAddressMask),
      StoredCommaProp("DHCP_IPAddress", &A::DHCP_IPAddress),
      StoredCommaProp("DHCP_IPAddressMask", &A::DHCP_IPAddressMask),
      StoredCommaProp("PrimaryWINS_IPAddress", &A::PrimaryWINS_IPAddress),
      StoredCommaProp("PrimaryWINS_IPAddressMask", &A::PrimaryWINS_IPAddressMask),
      StoredCommaProp("SecondaryWINS_IPAddress", &A::SecondaryWINS_IPAddress),
      StoredCommaProp("SecondaryWINS_IPAddressMask", &A::SecondaryWINS_IPAddressMask),
      StoredCommaProp("DNSServers", &A::DNSServers),
      StoredCommaProp("IPv6Address", &A::IPv6Address),
      StoredCommaProp("Gateway_IPv6", &A::Gateway_IPv6),
      StoredCommaProp("DHCP_IPv6", &A::DHCP_IPv6),
      StoredCommaProp("PrimaryWINS_IPv6", &A::PrimaryWINS_IPv6),
      StoredCommaProp("DNSServers_IPv6", &A::DNSServers_IPv6),
      StoredProp("DNSSuffix", &A::DNSSuffix),
      StoredOrdinalProp("Typ", &A::Typ, 12),
      StoredOneProp("EnableDHCP", &A::EnableDHCP),
      StoredOneProp("HaveWINS", &A::HaveWINS),
      StoredOneProp("DNSEnabled", &A::DNSEnabled),
      StoredOneProp("IPv4Enabled", &A::IPv4Enabled),
      StoredOneProp("IPv6Enabled", &A::IPv6Enabled),
      StoredProp("InterfaceIndex", &A::IntfIdx),
  };
  return k;
}

// One "IP_N" stream of the TCPIP area.
const TStoredRecord<TAddressRecord>& AddressRecord() {
  using R = TAddressRecord;
  // Typ is the plain number from the address table row here, not an enumeration as in TAdapter,
  // hence StoredProp and not StoredOrdinalProp.
  static const TStoredRecord<R> k = {
      StoredProp("IP", &R::IP),
      StoredProp("Mask", &R::Mask),
      StoredProp("InterfaceIndex", &R::IntfIdx),
      StoredProp("Typ", &R::Typ),
  };
  return k;
}

// One "Item_N" stream of the areas "Connections", "Shares", "Sessions" and "OpenFiles".
const TStoredRecord<TConnectionRecord>& ConnectionRecord() {
  using R = TConnectionRecord;
  static const TStoredRecord<R> k = {
      StoredProp("Name", &R::Name),
      StoredProp("Username", &R::UserName),
      StoredProp("ID", &R::ID),
      StoredOrdinalProp("Type", &R::ConnType, 4),
      StoredProp("Time", &R::Time),
      StoredProp("Files", &R::OpenFiles),
      StoredProp("Users", &R::Users),
  };
  return k;
}

// The password is stored empty.
const TStoredRecord<TNTShareRecord>& ShareRecord() {
  using R = TNTShareRecord;
  // Password needs a pair of functions of its own because the two directions differ: writing
  // ignores the field and puts down an empty text, reading takes what the stream holds.
  static const TStoredRecord<R> k = {
      StoredProp("Name", &R::Name),
      StoredProp("Comment", &R::Comment),
      StoredProp("Path", &R::Path),
      {"Password", [](TStrings& l, const std::string& n, const R&) { WriteStrProperty(l, n, ""); },
       [](const TStrings& l, const std::string& n, R& r) { r.Password = ReadStrProperty(l, n); }},
      StoredOrdinalProp("Type", &R::ShareType, 4),
      StoredProp("Permissions", &R::Permissions),
      StoredProp("MaxUserCount", &R::MaxUserCount),
      StoredProp("CurUserCount", &R::CurUserCount),
      StoredOneProp("SecurityDesc", &R::SecurityDesc),
  };
  return k;
}

// One "Item_N" stream of the "Sessions" area. Some stored names differ from their fields: SesiType
// is kept as "Type", ConnectedTime as "ConnTime".
const TStoredRecord<TNTSessionRecord>& SessionRecord() {
  using R = TNTSessionRecord;
  static const TStoredRecord<R> k = {
      StoredProp("Name", &R::Name),
      StoredProp("Username", &R::UserName),
      StoredProp("Type", &R::SesiType),
      StoredProp("Transport", &R::Transport),
      StoredProp("Files", &R::OpenFiles),
      StoredProp("ConnTime", &R::ConnectedTime),
      StoredProp("IdleTime", &R::IdleTime),
      StoredOneProp("Guest", &R::Guest),
  };
  return k;
}

// One "Item_N" stream of the "OpenFiles" area.
const TStoredRecord<TOpenFileRecord>& OpenFileRecord() {
  using R = TOpenFileRecord;
  static const TStoredRecord<R> k = {
      StoredProp("Name", &R::Name),
      StoredProp("Username", &R::UserName),
      StoredProp("Sharename", &R::Sharename),
      StoredProp("Locks", &R::Locks),
      StoredProp("Mode", &R::Mode),
      StoredProp("ID", &R::ID),
  };
  return k;
}

// Writes numbered streams "Item_%d" of an element, one per record.
template <class T, class F>
void WriteItems(TStructuredStorage& Area, const std::vector<T>& Items, const char* Prefix,
                TCodeStreamProcedure Codec, F ToLines) {
  // The numbers run from 0 without a gap, which ReadItems depends on to find the end of the list.
  // An empty vector writes no stream, and reading that back gives an empty list again.
  for (size_t i = 0; i < Items.size(); ++i) {
    TStrings L;
    ToLines(Items[i], L);
    WriteStreamLines(Area, Prefix + std::to_string(i), L, Codec);
  }
}
// Reads "Item_%d" streams from 0 up to the first missing one.
template <class F>
void ReadItems(TStructuredStorage& Area, const char* Prefix, TCodeStreamProcedure Codec, F FromLines) {
  // No count is stored, so the missing stream is the only end mark: with Item_0, Item_1 and Item_3
  // present, Item_3 is not reached. L is new for each stream, so no lines carry over from one
  // record to the next.
  for (int i = 0;; ++i) {
    TStrings L;
    if (!ReadStreamLines(Area, Prefix + std::to_string(i), L, Codec)) return;
    FromLines(L);
  }
}

// ---- IP Helper use ----------------------------------------------------------------------

// An address chain into an address list and its mask list; empty addresses are skipped.
void AddChain(const std::vector<platform::IP_ADDR_STRING>& Chain, TStrings& Addresses, TStrings& Masks) {
  for (const platform::IP_ADDR_STRING& e : Chain) {
    // Address and mask are skipped together, so both lists keep the same length and the mask at
    // position i belongs to the address at position i.
    if (e.IpAddress.empty()) continue;
    Addresses.push_back(e.IpAddress);
    Masks.push_back(e.IpMask);
  }
}

// Two upper-case hex digits per byte with colons between them: the bytes 0, 26 and 43 give
// "00:1A:2B". No bytes give an empty text.
std::string HardwareAddressText(const std::vector<uint8_t>& Bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : Bytes) {
    // The separator goes before a byte, and only once something has been written, so there is none
    // at either end.
    if (!out.empty()) out += ':';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string IPv6Text(const platform::SOCKET_ADDRESS& A) {
  std::string text;
  // InetNtopW is tested as a pointer first, since it can be unset. When it is, or when the call
  // fails, the text comes from the conversion routines below instead. Family 23 is AF_INET6 by the
  // Windows numbering that the platform layer follows, not the value of the Linux headers.
  if (InetNtopW && InetNtopW(23, A.Bytes.data(), text)) return text;
  return IPv6ToStr(InAddr6ToIPv6(A.Bytes.data()));
}

// Entries of another family are dropped, because IPv6Text reads the bytes as an IPv6 address
// whatever the family says.
void AddIPv6Chain(const std::vector<platform::SOCKET_ADDRESS>& Chain, TStrings& Out) {
  for (const platform::SOCKET_ADDRESS& a : Chain)
    if (a.Family == 23) Out.push_back(IPv6Text(a));
}

// Copies the first four bytes as they lie in memory, so the number is still in network order. On a
// little-endian machine the bytes 10, 0, 0, 1 become 0x0100000A, which is why the caller applies
// SwapDWord before IPv4ToStr. The copy also avoids reading the byte array through a pointer of
// another type.
uint32_t NetOrder(const std::array<uint8_t, 16>& Bytes) {
  uint32_t v;
  std::memcpy(&v, Bytes.data(), 4);
  return v;
}

}  // namespace

// ---- TSorvik_TCPIP ------------------------------------------------------------------------

TAdapterType AdapterTypeOf(uint32_t t) {
  // Maps the interface type number of an adapter to the enumeration: 6 gives atEthernet, 71 gives
  // atIEEE80211, and a number not listed gives atOther, so no adapter is refused for its type.
  switch (t) {
    case 6: return TAdapterType::atEthernet;
    case 9: return TAdapterType::atTokenRing;
    case 15: return TAdapterType::atFDDI;
    case 23: return TAdapterType::atPPP;
    case 24: return TAdapterType::atLoopback;
    case 28: case 37: return TAdapterType::atATM;
    case 71: return TAdapterType::atIEEE80211;
    case 131: return TAdapterType::atTunnel;
    case 144: return TAdapterType::atIEEE1394;
    case 237: return TAdapterType::atIEEE80216_WMAN;
    case 243: return TAdapterType::atWWANPP;
    case 244: return TAdapterType::atWWANPP2;
    default: return TAdapterType::atOther;
  }
}

TSorvik_TCPIP::TSorvik_TCPIP(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)) {}

// Called at the start of RefreshData and of LoadFromStorage. Both append to FAdapters and
// FAddresses, so without it a second run would list the entries twice.
void TSorvik_TCPIP::Clear() {
  FreeAdapters();
  FAddresses.clear();
  FEnableProxy = FEnableRouting = FEnableDNS = false;
  FHostName.clear();
  FDomainName.clear();
  FPrimaryDNSSuffix.clear();
  FDHCPScopeName.clear();
  FDNSServers.clear();
  FNodeType = TNodeType::ntUnknown;
  FBestInterfaceIdx = 0;
}

void TSorvik_TCPIP::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  // Without the IP Helper functions the component still reports data as available, with empty
  // adapter and address lists.
  if (!InitIpHlpAPI()) {
    SetDataAvailable(true);
    return;
  }
  // Adapters. Each adapter starts from an empty record: nothing of the one before carries over.
  std::vector<platform::IP_ADAPTER_INFO> infos;
  // The sections from here on test their own result codes. A call that fails leaves its part
  // empty, and the ones after it still run.
  if (platform::GetAdaptersInfo(&infos) == platform::ERROR_SUCCESS) {
    for (const platform::IP_ADAPTER_INFO& info : infos) {
      TAdapter a;
      a.AdapterName = Trim(info.AdapterName);
      a.Name = Trim(info.Description);
      a.Typ = AdapterTypeOf(info.Type);
      a.Address = HardwareAddressText(info.Address);
      a.EnableDHCP = info.DhcpEnabled;
      a.HaveWINS = info.HaveWins;
      AddChain(info.IpAddressList, a.IPAddress, a.IPAddressMask);
      AddChain(info.GatewayList, a.Gateway_IPAddress, a.Gateway_IPAddressMask);
      AddChain(info.DhcpServer, a.DHCP_IPAddress, a.DHCP_IPAddressMask);
      AddChain(info.PrimaryWinsServer, a.PrimaryWINS_IPAddress, a.PrimaryWINS_IPAddressMask);
      AddChain(info.SecondaryWinsServer, a.SecondaryWINS_IPAddress, a.SecondaryWINS_IPAddressMask);
      platform::MIB_IFROW row;
      // The interface row replaces the adapter name set above and adds speed, MTU and both states.
      // If the row can't be read, the name from the adapter info stays and the other fields keep
      // their defaults.
      if (platform::GetIfEntry(info.Index, &row) == platform::ERROR_SUCCESS) {
        a.AdapterName = Trim(row.wszName);
        a.MaxSpeed = row.dwSpeed;
        a.MTU = row.dwMtu;
        a.AdminStatus = row.dwAdminStatus;
        a.OperStatus = row.dwOperStatus;
      }
      // The interface index is the key by which FindAdapter links the address sections below to
      // this adapter, so it has to be set before the record is added.
      a.IntfIdx = info.Index;
      std::string alias;
      if (platform::GetInterfaceAlias(a.IntfIdx, &alias)) a.Alias = alias.substr(0, 257);
      // AddAdapter stores a copy, so a change to the local record after this call would be lost.
      // Later sections work on a reference into FAdapters instead.
      AddAdapter(a);
    }
  }
  // Adapter addresses: IPv4 flags, suffix and DNS servers, then the IPv6 addresses.
  std::vector<platform::IP_ADAPTER_ADDRESSES> addrs;
  if (platform::GetAdaptersAddresses(2, 0x110, &addrs) == platform::ERROR_SUCCESS) {
    for (const platform::IP_ADAPTER_ADDRESSES& e : addrs) {
      // Only adapters already listed are completed. An interface that this call alone reports is
      // passed over, so it never creates an adapter.
      int i = FindAdapter(e.IfIndex);
      if (i < 0) continue;
      TAdapter& a = FAdapters[i];
      a.DNSEnabled = e.Flags & platform::IP_ADAPTER_DDNS_ENABLED;
      a.NETBIOSEnabled = e.Flags & platform::IP_ADAPTER_NETBIOS_OVER_TCPIP_ENABLED;
      a.IPv4Enabled = e.Flags & platform::IP_ADAPTER_IPV4_ENABLED;
      a.IPv6Enabled = e.Flags & platform::IP_ADAPTER_IPV6_ENABLED;
      a.DNSSuffix = e.DnsSuffix;
      for (const platform::SOCKET_ADDRESS& d : e.FirstDnsServerAddress)
        if (d.Family == 2) a.DNSServers.push_back(IPv4ToStr(SwapDWord(NetOrder(d.Bytes))));
    }
  }
  // The second pass asks for family 23 and fills only the IPv6 lists; the flags and the DNS suffix
  // come from the first pass.
  if (platform::GetAdaptersAddresses(23, 0x10, &addrs) == platform::ERROR_SUCCESS) {
    for (const platform::IP_ADAPTER_ADDRESSES& e : addrs) {
      int i = FindAdapter(e.IfIndex);
      if (i < 0) continue;
      TAdapter& a = FAdapters[i];
      AddIPv6Chain(e.FirstUnicastAddress, a.IPv6Address);
      AddIPv6Chain(e.FirstDnsServerAddress, a.DNSServers_IPv6);
      AddIPv6Chain(e.FirstGatewayAddress, a.Gateway_IPv6);
      AddIPv6Chain(e.FirstWinsServerAddress, a.PrimaryWINS_IPv6);
      // The single server is wrapped in a list of one so that it passes the same family test as
      // the chains.
      if (e.HasDhcpv6Server) AddIPv6Chain({e.Dhcpv6Server}, a.DHCP_IPv6);
    }
  }
  // Network parameters.
  platform::FIXED_INFO fi;
  if (platform::GetNetworkParams(&fi) == platform::ERROR_SUCCESS) {
    // The node types are the separate values 1, 2, 4 and 8, not a running count; 0, 3 or anything
    // else becomes ntUnknown.
    switch (fi.NodeType) {
      case 1: FNodeType = TNodeType::ntBroadcast; break;
      case 2: FNodeType = TNodeType::ntPeerToPeer; break;
      case 4: FNodeType = TNodeType::ntMixed; break;
      case 8: FNodeType = TNodeType::ntHybrid; break;
      default: FNodeType = TNodeType::ntUnknown;
    }
    FDHCPScopeName = fi.ScopeId;
    FPrimaryDNSSuffix = fi.HasCurrentDnsServer ? fi.CurrentDnsServer.IpAddress : std::string();
    for (const platform::IP_ADDR_STRING& d : fi.DnsServerList) {
      // Reading stops, and does not just skip, at an entry equal to the one stored before it: A,
      // A, B keeps only A, while A, B, A keeps all three.
      if (!FDNSServers.empty() && FDNSServers.back() == d.IpAddress) break;
      FDNSServers.push_back(d.IpAddress);
    }
    FHostName = fi.HostName;
    FDomainName = fi.DomainName;
    FEnableProxy = fi.EnableProxy != 0;
    FEnableRouting = fi.EnableRouting != 0;
    FEnableDNS = fi.EnableDns != 0;
  }
  // Address table. An empty table still lets the remaining steps run: the adapters were read.
  std::vector<platform::MIB_IPADDRROW> rows;
  if (platform::GetIpAddrTable(&rows) == platform::ERROR_SUCCESS) {
    // The rows hold address and mask in network order, so both are swapped before they become
    // text, as with the DNS servers above.
    for (const platform::MIB_IPADDRROW& r : rows)
      FAddresses.push_back({IPv4ToStr(SwapDWord(r.dwAddr)), IPv4ToStr(SwapDWord(r.dwMask)),
                            r.dwIndex, r.wType});
  }
  uint32_t best = 0;
  // Asks which interface would carry traffic to a public address. All four bytes of the constant
  // are equal, so the swap leaves it unchanged. On failure FBestInterfaceIdx stays at the 0 that
  // Clear() gave it.
  if (platform::GetBestInterface(SwapDWord(0x08080808u), &best) == platform::ERROR_SUCCESS)
    FBestInterfaceIdx = best;
  // The search list, split as the registry value is: every text before a "," is one item,
  // the text after the last "," always one more.
  const std::string search = CommaText(platform::ReadResolverConfig().search);
  // The loop below only appends, so the items of an earlier refresh have to go first.
  FDNSSuffixes.clear();
  size_t pos = 0;
  while (true) {
    size_t comma = search.find(',', pos);
    // With "a,b" the first round finds the comma at 1 and stores "a", the second starts at 2,
    // finds none and stores the rest, "b". An empty search text gives one empty item, and "a,"
    // gives "a" and an empty item.
    FDNSSuffixes.push_back(search.substr(pos, comma == std::string::npos ? comma : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  SetDataAvailable(true);
}

// Returns the position of the new adapter, which stays valid until the adapters are freed.
int TSorvik_TCPIP::AddAdapter(const TAdapter& Adapter) {
  FAdapters.push_back(Adapter);
  return static_cast<int>(FAdapters.size()) - 1;
}

// An index past the end gives a default record, so the caller can't tell it from an empty adapter
// and should compare with the count first.
TAdapter TSorvik_TCPIP::GetAdapter(uint16_t Index) const {
  return Index < FAdapters.size() ? FAdapters[Index] : TAdapter();
}

TAddressRecord TSorvik_TCPIP::GetAddrRec(uint16_t Index) const {
  return Index < FAddresses.size() ? FAddresses[Index] : TAddressRecord();
}

// Returns the first match or -1; RefreshData relies on the -1 to pass over unknown interfaces.
int TSorvik_TCPIP::FindAdapter(uint32_t AIntfIdx) const {
  for (size_t i = 0; i < FAdapters.size(); ++i)
    if (FAdapters[i].IntfIdx == AIntfIdx) return static_cast<int>(i);
  return -1;
}
// Compares with Name, which a refresh fills from the adapter's description, and not with
// AdapterName or Alias.
int TSorvik_TCPIP::FindAdapter(const std::string& AName) const {
  for (size_t i = 0; i < FAdapters.size(); ++i)
    if (platform::SameName(FAdapters[i].Name, AName)) return static_cast<int>(i);
  return -1;
}
int TSorvik_TCPIP::FindAddress(const std::string& AIP) const {
  for (size_t i = 0; i < FAddresses.size(); ++i)
    if (platform::SameName(FAddresses[i].IP, AIP)) return static_cast<int>(i);
  return -1;
}
// An interface can have several addresses; the one that comes first in the address table is found.
int TSorvik_TCPIP::FindAddress(uint32_t AIntfIdx) const {
  for (size_t i = 0; i < FAddresses.size(); ++i)
    if (FAddresses[i].IntfIdx == AIntfIdx) return static_cast<int>(i);
  return -1;
}

std::string TSorvik_TCPIP::GetSubnetMask(const std::string& AIP) {
  const std::string first = AIP.substr(0, AIP.find('.'));
  unsigned v = 0;
  auto r = std::from_chars(first.data(), first.data() + first.size(), v);
  // The whole part before the first dot must be a number: "12x" or an empty text counts as 0 and
  // ends in the mask 0.0.0.0.
  if (r.ec != std::errc() || r.ptr != first.data() + first.size()) v = 0;
  // Keeps the low byte only, so 266 is treated as 10.
  v &= 255;
  if (v >= 1 && v <= 126) return "255.0.0.0";
  if (v >= 128 && v <= 191) return "255.255.0.0";
  if (v >= 192 && v <= 223) return "255.255.255.0";
  return "0.0.0.0";
}

const TStoredRecord<TSorvik_TCPIP>& TSorvik_TCPIP::StoredRecord() {
  using T = TSorvik_TCPIP;
  // Covers the single values of the component, which share the one "Properties" stream; adapters
  // and addresses have tables of their own.
  static const TStoredRecord<T> k = {
      StoredProp("HostName", &T::FHostName),
      StoredProp("DomainName", &T::FDomainName),
      StoredProp("PrimaryDNSSuffix", &T::FPrimaryDNSSuffix),
      StoredProp("DHCPScopeName", &T::FDHCPScopeName),
      StoredCommaProp("DNSServers", &T::FDNSServers),
      StoredCommaProp("DNSSuffixes", &T::FDNSSuffixes),
      StoredOrdinalProp("NodeType", &T::FNodeType, 4),
      StoredOneProp("EnableProxy", &T::FEnableProxy),
      StoredOneProp("EnableRouting", &T::FEnableRouting),
      StoredOneProp("EnableDNS", &T::FEnableDNS),
      StoredProp("BestInterfaceIndex", &T::FBestInterfaceIdx),
  };
  return k;
}

void TSorvik_TCPIP::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                  int32_t AFormat, const std::string& AComment,
                                  TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "TCPIP", [&](TStructuredStorage& area) {
    TStrings L;
    WriteStoredRecord(L, StoredRecord(), *this);
    WriteStreamLines(area, "Properties", L, ACodeStream);
    // The L inside the lambda is the list WriteItems makes for each record, not the outer L, which
    // still holds the lines of "Properties".
    WriteItems(area, FAdapters, "Item_", ACodeStream, [](const TAdapter& a, TStrings& L) {
      WriteStoredRecord(L, AdapterRecord(), a);
    });
    WriteItems(area, FAddresses, "IP_", ACodeStream, [](const TAddressRecord& r, TStrings& L) {
      WriteStoredRecord(L, AddressRecord(), r);
    });
  });
}

bool TSorvik_TCPIP::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                    TCodeStreamProcedure ACodeStream) {
  Clear();
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "TCPIP");
  // A file without a "TCPIP" area is no error: the result is true, the component stays cleared,
  // and SetDataAvailable is not called here.
  if (!area) return true;
  TStrings L;
  if (ReadStreamLines(*area, "Properties", L, ACodeStream)) {
    ReadStoredRecord(L, StoredRecord(), *this);
    SetDataAvailable(true);
  }
  // The record is created in FAddresses first and then filled in place. Addresses alone don't mark
  // the data as available; the "Properties" stream or at least one adapter does that.
  ReadItems(*area, "IP_", ACodeStream, [&](const TStrings& L) {
    ReadStoredRecord(L, AddressRecord(), FAddresses.emplace_back());
  });
  ReadItems(*area, "Item_", ACodeStream, [&](const TStrings& L) {
    TAdapter a;
    ReadStoredRecord(L, AdapterRecord(), a);
    AddAdapter(a);
    SetDataAvailable(true);
  });
  return true;
}

// ---- TSorvik_Winsock ----------------------------------------------------------------------

void TSorvik_Winsock::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  // WSAStartup has no counterpart: the start fails.
  FStatus = "Winsock cannot be initialized.";
  // The failed start counts as a result, so the status text is available to the reader like any
  // other data.
  SetDataAvailable(true);
}

const TStoredRecord<TSorvik_Winsock>& TSorvik_Winsock::StoredRecord() {
  using W = TSorvik_Winsock;
  static const TStoredRecord<W> k = {
      StoredProp("MajorVersion", &W::FMajorVersion),
      StoredProp("MinorVersion", &W::FMinorVersion),
      StoredProp("Description", &W::FDescription),
      StoredProp("Status", &W::FStatus),
  };
  return k;
}

void TSorvik_Winsock::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Winsock", [&](TStructuredStorage& area) {
    TStrings L;
    WriteStoredRecord(L, StoredRecord(), *this);
    WriteStreamLines(area, "Properties", L, ACodeStream);
  });
}

bool TSorvik_Winsock::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  Clear();
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  // The two failures differ: a file that can't be opened gives true, while an open file without
  // the "Winsock" area or its "Properties" stream gives false.
  if (!root) return true;
  TStoragePtr area = OpenArea(*root, "Winsock");
  TStrings L;
  // The area is tested before it is dereferenced; the order of the two conditions matters.
  if (!area || !ReadStreamLines(*area, "Properties", L, ACodeStream)) return false;
  ReadStoredRecord(L, StoredRecord(), *this);
  SetDataAvailable(true);
  return true;
}

// ---- TSorvik_NetResources -----------------------------------------------------------------

TSorvik_NetResources::TSorvik_NetResources(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)),
      FConnEnum(std::make_unique<TConnections>()),
      FShareEnum(std::make_unique<TNTShares>()) {}

void TSorvik_NetResources::Clear() {
  FConnections.clear();
  FShares.clear();
  FSessions.clear();
  FOpenFiles.clear();
}

void TSorvik_NetResources::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  // An exception ends the collection at that point but doesn't leave this method, so
  // TSorvik_Network goes on with its other children. The lists filled before it keep their
  // records.
  try {
    // Shares come first because their names are needed as qualifiers for the connections below.
    FShareEnum->RefreshShares();
    for (int i = 0; i < FShareEnum->ShareCount(); ++i) FShares.push_back(*FShareEnum->GetShare(i));
    FShareEnum->RefreshSessions();
    for (int i = 0; i < FShareEnum->SessionCount(); ++i) FSessions.push_back(*FShareEnum->GetSession(i));
    FShareEnum->RefreshOpenFiles();
    for (int i = 0; i < FShareEnum->OpenFileCount(); ++i) FOpenFiles.push_back(*FShareEnum->GetOpenFile(i));
    for (size_t i = 0; i < FShares.size(); ++i) {
      FConnEnum->SetQualifier(FShares[i].Name);
      // Connections are asked for share by share, with true only for the first: for shares A and B
      // the calls are Refresh(true) and Refresh(false). The result is copied once, after the last
      // share, not inside the loop.
      FConnEnum->Refresh(i == 0);
    }
    for (int i = 0; i < FConnEnum->ConnectionCount(); ++i) FConnections.push_back(*FConnEnum->GetConn(i));
  } catch (...) {
    // what was read so far stays
  }
}

namespace {
// An index outside the list leaves Rec as the caller passed it, unlike GetAdapter, which returns a
// default record. Callers that reuse one record in a loop would see the previous values again.
template <class T>
void CopyAt(const std::vector<T>& List, int Index, T& Rec) {
  if (Index >= 0 && Index < static_cast<int>(List.size())) Rec = List[Index];
}
}  // namespace

void TSorvik_NetResources::GetConn(int Index, TConnectionRecord& Rec) const { CopyAt(FConnections, Index, Rec); }
void TSorvik_NetResources::GetShare(int Index, TNTShareRecord& Rec) const { CopyAt(FShares, Index, Rec); }
void TSorvik_NetResources::GetSession(int Index, TNTSessionRecord& Rec) const { CopyAt(FSessions, Index, Rec); }
void TSorvik_NetResources::GetOpenFile(int Index, TOpenFileRecord& Rec) const { CopyAt(FOpenFiles, Index, Rec); }

void TSorvik_NetResources::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                         int32_t AFormat, const std::string& AComment,
                                         TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  // The four lists can all use the prefix "Item_" because each has an area of its own.
  WriteStorageArea(AFilename, "Connections", [&](TStructuredStorage& area) {
    WriteItems(area, FConnections, "Item_", ACodeStream, [](const TConnectionRecord& r, TStrings& L) {
      WriteStoredRecord(L, ConnectionRecord(), r);
    });
  });
  WriteStorageArea(AFilename, "Shares", [&](TStructuredStorage& area) {
    WriteItems(area, FShares, "Item_", ACodeStream, [](const TNTShareRecord& r, TStrings& L) {
      WriteStoredRecord(L, ShareRecord(), r);
    });
  });
  WriteStorageArea(AFilename, "Sessions", [&](TStructuredStorage& area) {
    WriteItems(area, FSessions, "Item_", ACodeStream, [](const TNTSessionRecord& r, TStrings& L) {
      WriteStoredRecord(L, SessionRecord(), r);
    });
  });
  WriteStorageArea(AFilename, "OpenFiles", [&](TStructuredStorage& area) {
    WriteItems(area, FOpenFiles, "Item_", ACodeStream, [](const TOpenFileRecord& r, TStrings& L) {
      WriteStoredRecord(L, OpenFileRecord(), r);
    });
  });
}

bool TSorvik_NetResources::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                           TCodeStreamProcedure ACodeStream) {
  Clear();
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (!root) return true;
  // Opens one area and hands its streams to the given function. An area that isn't there is passed
  // over, its list stays empty, and the method still returns true.
  auto each = [&](const char* element, auto from_lines) {
    if (TStoragePtr area = OpenArea(*root, element)) ReadItems(*area, "Item_", ACodeStream, from_lines);
  };
  each("Shares", [&](const TStrings& L) {
    TNTShareRecord r;
    ReadStoredRecord(L, ShareRecord(), r);
    FShares.push_back(std::move(r));
  });
  each("Sessions", [&](const TStrings& L) {
    TNTSessionRecord r;
    ReadStoredRecord(L, SessionRecord(), r);
    FSessions.push_back(std::move(r));
  });
  each("OpenFiles", [&](const TStrings& L) {
    TOpenFileRecord r;
    ReadStoredRecord(L, OpenFileRecord(), r);
    FOpenFiles.push_back(std::move(r));
  });
  each("Connections", [&](const TStrings& L) {
    TConnectionRecord r;
    ReadStoredRecord(L, ConnectionRecord(), r);
    FConnections.push_back(std::move(r));
  });
  return true;
}

// ---- TSorvik_Network ----------------------------------------------------------------------

TSorvik_Network::TSorvik_Network(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)),
      FResources(this, "NetResources"),
      FWinsock(this, "Winsock"),
      FTCPIP(this, "TCPIP") {}

// The children call the base class for saving and loading themselves, so they are given the same
// callback as the parent. A component added to this class has to be added here and in
// SetOnWriteHeader too.
void TSorvik_Network::SetOnReadHeader(THeaderReader Value) {
  TSorvik_Component::SetOnReadHeader(Value);
  FResources.SetOnReadHeader(Value);
  FWinsock.SetOnReadHeader(Value);
  FTCPIP.SetOnReadHeader(Value);
}

void TSorvik_Network::SetOnWriteHeader(THeaderWriter Value) {
  TSorvik_Component::SetOnWriteHeader(Value);
  FResources.SetOnWriteHeader(Value);
  FWinsock.SetOnWriteHeader(Value);
  FTCPIP.SetOnWriteHeader(Value);
}

void TSorvik_Network::Clear() {
  for (TStrings* l : {&FVirtualAdapters, &FPhysicalAdapters, &FIPAddresses, &FMACAddresses,
                      &FClients, &FServices, &FProtocols})
    l->clear();
  FResources.Clear();
  FWinsock.Clear();
  // Only the adapters are dropped here. The other TCPIP values are reset by the component's own
  // Clear(), which its RefreshData and LoadFromStorage call first.
  FTCPIP.FreeAdapters();
}

void TSorvik_Network::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  // Interfaces of the network device class: physical when they belong to a bus device.
  std::vector<platform::NetDeviceInterface> ifs = platform::ListNetDeviceInterfaces();
  // At most the first 100 interfaces are sorted into the two lists; any beyond that are ignored.
  if (ifs.size() > 100) ifs.resize(100);
  for (const platform::NetDeviceInterface& d : ifs) {
    // Both conditions are needed for a physical adapter: an interface with a device but an empty
    // location is listed as virtual.
    if (d.has_device && !d.location.empty())
      FPhysicalAdapters.push_back(d.description);
    else
      FVirtualAdapters.push_back(d.description);
  }
  // The children are refreshed in full, whatever AScanObjects asks for. TCPIP has to be done
  // before the MAC addresses are gathered at the end.
  FResources.RefreshData(TScanObjects::All());
  FWinsock.RefreshData(TScanObjects::All());
  FTCPIP.RefreshData(TScanObjects::All());
  // Network cards of the registry.
  if (auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE)) {
    const std::string cards = "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
    if (reg->OpenKeyReadOnly(cards)) {
      for (const std::string& sub : reg->GetKeyNames()) {
        const std::string desc = ReadRegString(platform::HKEY_LOCAL_MACHINE, cards + "\\" + sub, "Description");
        bool known = false;
        // Compares with the physical list only, which grows inside this loop, so two registry
        // cards with the same description are added once.
        for (const std::string& p : FPhysicalAdapters) known = known || platform::SameName(p, desc);
        if (!known) FPhysicalAdapters.push_back(desc);
      }
    }
  }
  FIPAddresses = SplitCommaText(GetHostIPList());
  FProtocols = ReadNetComponents("NetTrans");
  FServices = ReadNetComponents("NetService");
  FClients = ReadNetComponents("NetClient");
  for (int i = 0; i < FTCPIP.AdapterCount(); ++i) {
    const TAdapter a = FTCPIP.GetAdapter(static_cast<uint16_t>(i));
    // Depends on the OperStatus that the TCPIP refresh took from the interface row; adapters with
    // another status give no MAC address.
    if (a.OperStatus == 5) FMACAddresses.push_back(a.Address);
  }
  SetDataAvailable(true);
}

const TStoredRecord<TSorvik_Network>& TSorvik_Network::StoredRecord() {
  using N = TSorvik_Network;
  // The key "IPAdress" is spelled with one "d" and is part of the storage format; correcting it
  // would lose the addresses of files already saved.
  static const TStoredRecord<N> k = {
      StoredCommaProp("PhysicalAdapters", &N::FPhysicalAdapters),
      StoredCommaProp("VirtualAdapters", &N::FVirtualAdapters),
      StoredCommaProp("IPAdress", &N::FIPAddresses),
      StoredCommaProp("MACAddress", &N::FMACAddresses),
      StoredCommaProp("Protocols", &N::FProtocols),
      StoredCommaProp("Services", &N::FServices),
      StoredCommaProp("Clients", &N::FClients),
  };
  return k;
}

void TSorvik_Network::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  // AWriteHeader is passed by reference through all the calls, so a change made by one of them is
  // seen by the next.
  FResources.SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FWinsock.SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FTCPIP.SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Network", [&](TStructuredStorage& area) {
    TStrings L;
    WriteStoredRecord(L, StoredRecord(), *this);
    WriteStreamLines(area, "Properties", L, ACodeStream);
  });
}

bool TSorvik_Network::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  // Must come before the children are loaded, since it also empties them.
  Clear();
  bool result = FTCPIP.LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  // The call stands to the left of "&& result" so that it runs even when an earlier child returned
  // false; the other way round it would be skipped and the component left empty.
  result = FWinsock.LoadFromStorage(AFilename, AReadHeader, ACodeStream) && result;
  result = FResources.LoadFromStorage(AFilename, AReadHeader, ACodeStream) && result;
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (!root) return result;
  // Once the file is open, the result tells only whether the "Network" properties were read. The
  // combined result of the children is returned just for a file that can't be opened.
  result = false;
  TStrings L;
  if (TStoragePtr area = OpenArea(*root, "Network"); area && ReadStreamLines(*area, "Properties", L, ACodeStream)) {
    ReadStoredRecord(L, StoredRecord(), *this);
    result = true;
    SetDataAvailable(true);
  }
  return result;
}

// ---- free routines ------------------------------------------------------------------------

// The host's own addresses come from its interfaces (up, not loopback): resolving the host
// name gives 127.0.1.1 on Debian.
std::string GetHostIPList() {
  std::vector<std::string> addresses;
  if (!platform::ListIPv4Addresses(&addresses).ok()) return {};
  std::string out;
  for (const std::string& a : addresses) {
    // The comma goes before each address except the first, so the text splits back into exactly
    // the addresses. If the listing fails, the text is empty.
    if (!out.empty()) out += ',';
    out += a;
  }
  return out;
}

// Lists the display names of the installed network components of one class. It first looks for the
// class key whose "Class" value equals AClass, then reads the "Description" of the entries stored
// under the same key name in the Network branch. A missing reader, key or class gives an empty
// list.
TStrings ReadNetComponents(const std::string& AClass) {
  TStrings out;
  const platform::HKEY hklm = platform::HKEY_LOCAL_MACHINE;
  auto reg = CreateRegReader(hklm);
  const std::string classes = "\\SYSTEM\\CurrentControlSet\\Control\\Class";
  if (!reg || !reg->OpenKeyReadOnly(classes)) return out;
  std::string guid;
  for (const std::string& sub : reg->GetKeyNames())
    if (platform::SameName(ReadRegString(hklm, classes + "\\" + sub, "Class"), AClass)) {
      guid = sub;
      break;
    }
  const std::string network = "\\SYSTEM\\CurrentControlSet\\Control\\Network\\" + guid;
  // The empty test is needed because the path would otherwise name the parent key, and the subkeys
  // of every class would be read as components.
  if (guid.empty() || !reg->OpenKeyReadOnly(network)) return out;
  for (const std::string& sub : reg->GetKeyNames()) {
    auto key = CreateRegReader(hklm);
    // Entries that can't be opened or have no description add nothing to the list.
    if (!key->OpenKeyReadOnly(network + "\\" + sub) || !key->ValueExists("Description")) continue;
    std::string desc = key->ReadString("Description");
    // A text after a semicolon is the ready name and wins over any reference before it:
    // "@x.inf,%n%;My Filter" gives "My Filter".
    size_t semi = desc.find(';');
    if (semi != std::string::npos) {
      out.push_back(desc.substr(semi + 1, 255));
      continue;
    }
    // Without a semicolon the value is either plain text or a reference of the form
    // "@module,-number". The comma decides: without one, the text is used as it is, less a leading
    // "@".
    if (!desc.empty() && desc[0] == '@') desc.erase(0, 1);
    size_t comma = desc.find(',');
    if (comma == std::string::npos) {
      out.push_back(desc);
      continue;
    }
    const std::string module = ExpandEnvVars(desc.substr(0, comma), true);
    // Skips the comma and the minus sign, so "tcpip.sys,-100" leaves "100". The length test keeps
    // substr from throwing when the text ends at the comma.
    const std::string number = desc.size() > comma + 2 ? desc.substr(comma + 2, 255) : std::string();
    uint32_t id = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), id);
    // Only a failed conversion gives 0. Characters after the digits are ignored, so "100 x" still
    // gives 100, which is looser than the check in GetSubnetMask.
    if (r.ec != std::errc()) id = 0;
    // Three sources are tried in order until one gives a text: the string in the module, the
    // description of the module file, and the bare file name. For a path without a separator,
    // find_last_of returns npos, and adding 1 wraps to 0, so the whole text is taken.
    std::string item = LoadModuleString(module, id);
    if (item.empty()) item = GetFileDesc(module);
    if (item.empty()) item = module.substr(module.find_last_of("\\/") + 1);
    out.push_back(item);
  }
  return out;
}

}  // namespace sorvik
