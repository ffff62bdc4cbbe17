#include "scan/NetworkSections.h"

#include "collectors/ORU_Network.h"
#include "collectors/Sorvik_Shares.h"
#include "collectors/Sorvik_StrUtils.h"
#include "scan/ScanDispatcher.h"

#include <array>
#include <functional>

namespace scan {
namespace {

using sorvik::TScanObjects;

template <size_t N>
const char* NameOf(const char* const (&names)[N], unsigned value) {
  return value < N ? names[value] : "";
}

const char* ShareTypeText(sorvik::TShareType t) {
  return NameOf(sorvik::ShareTypeNames, static_cast<unsigned>(t));
}

const char* Flag(bool b) { return b ? "1" : "0"; }

// Rows of a record list read by index into a record: get(i, record).
template <class Row, class Get>
void WriteRecords(ScanContext& ctx, std::string_view name, const std::vector<ScanColumn<Row>>& columns,
                  int count, Get get) {
  WriteTableSection(ctx, name, columns, static_cast<size_t>(count), [&](size_t i) {
    Row r;
    get(static_cast<int>(i), r);
    return r;
  });
}

}  // namespace

void ScanNetwork(ScanContext& ctx) {
  sorvik::TSorvik_Network net;
  GuardRefresh(ScanStep::kScanNetwork, [&] { net.RefreshData(TScanObjects::All()); });
  sorvik::TSorvik_TCPIP& tcpip = net.TCPIP();

  using T = sorvik::TSorvik_TCPIP;
  const std::vector<ScanColumn<T>> tcpip_columns = {
      PosColumn<T>(),
      {"HOSTNAME", "s", [](const T& t) { return t.HostName(); }},
      {"DOMAINNAME", "s", [](const T& t) { return t.DomainName(); }},
      {"IPADDRESSES", "s", [&](const T&) { return sorvik::CommaText(net.IPAddresses()); }},
      {"DHCPSCOPENAME", "s", [](const T& t) { return t.DHCPScopeName(); }},
      {"NODETYPE", "s",
       [](const T& t) { return NameOf(sorvik::NodeTypeNames, static_cast<unsigned>(t.NodeType())); }},
      {"ENABLEPROXY", "s", [](const T& t) { return Flag(t.EnableProxy()); }},
      {"ENABLEROUTING", "s", [](const T& t) { return Flag(t.EnableRouting()); }},
      {"ENABLEDNS", "s", [](const T& t) { return Flag(t.EnableDNS()); }},
      {"PRIMARYDNSSUFFIX", "s", [](const T& t) { return t.PrimaryDNSSuffix(); }},
      {"DNSSERVERS", "s", [](const T& t) { return sorvik::CommaText(t.DNSServers()); }},
      {"DNSSUFFIXES", "s", [](const T& t) { return sorvik::CommaText(t.DNSSuffixes()); }},
  };
  ctx.ScanDomain = tcpip.DomainName();
  WriteTableSection(ctx, "TCPIP", tcpip_columns, std::array{std::cref(tcpip)});

  if (ctx.Options.Has(opt::kTCPIPAdapter)) {
    using A = sorvik::TAdapter;
    static const std::vector<ScanColumn<A>> kColumns = {
        PosColumn<A>(),
        {"ADAPTERNAME", "s", [](const A& r) { return r.Name; }},
        {"ADDRESS", "s", [](const A& r) { return r.Address; }},
        {"IPADDRESS", "s", [](const A& r) { return sorvik::CommaText(r.IPAddress); }},
        {"IPADDRESSMASK", "s", [](const A& r) { return sorvik::CommaText(r.IPAddressMask); }},
        {"DHCP_IPADDRESS", "s", [](const A& r) { return sorvik::CommaText(r.DHCP_IPAddress); }},
        {"GATEWAY_IPADDRESS", "s", [](const A& r) { return sorvik::CommaText(r.Gateway_IPAddress); }},
        {"PRIMARYWINS_IPADDRESS", "s", [](const A& r) { return sorvik::CommaText(r.PrimaryWINS_IPAddress); }},
        {"SECONDARYWINS_IPADDRESS", "s",
         [](const A& r) { return sorvik::CommaText(r.SecondaryWINS_IPAddress); }},
        {"MAXSPEED", "i", [](const A& r) { return std::to_string(r.MaxSpeed); }},
        {"MTU", "i", [](const A& r) { return std::to_string(r.MTU); }},
        {"ADAPTERTYP", "s",
         [](const A& r) { return NameOf(sorvik::AdapterTypeNames, static_cast<unsigned>(r.Typ)); }},
        {"HAVEWINS", "b", [](const A& r) { return Flag(r.HaveWINS); }},
        {"ENABLEDHCP", "b", [](const A& r) { return Flag(r.EnableDHCP); }},
    };
    WriteTableSection(ctx, "TCPIP_ADAPTER", kColumns, static_cast<size_t>(tcpip.AdapterCount()),
                      [&](size_t i) { return tcpip.GetAdapter(static_cast<uint16_t>(i)); });
  }
  if (ctx.Options.Has(opt::kTCPIPWinsock)) {
    using W = sorvik::TSorvik_Winsock;
    static const std::vector<ScanColumn<W>> kColumns = {
        PosColumn<W>(),
        {"DESCRIPTION", "s", [](const W& w) { return w.Description(); }},
        {"STATUS", "s", [](const W& w) { return w.Status(); }},
        {"MAJORVERSION", "i", [](const W& w) { return std::to_string(w.MajorVersion()); }},
        {"MINORVERSION", "i", [](const W& w) { return std::to_string(w.MinorVersion()); }},
    };
    WriteTableSection(ctx, "TCPIP_WINSOCK", kColumns, std::array{std::cref(net.WinSock())});
  }
  sorvik::TSorvik_NetResources& res = net.Resources();
  if (ctx.Options.Has(opt::kNetConnections)) {
    using C = sorvik::TConnectionRecord;
    static const std::vector<ScanColumn<C>> kColumns = {
        PosColumn<C>(),
        {"CON_NAME", "s", [](const C& r) { return r.Name; }},
        {"CON_USERNAME", "s", [](const C& r) { return r.UserName; }},
        {"CON_TYPE", "s", [](const C& r) { return ShareTypeText(r.ConnType); }},
        {"CON_ID", "i", [](const C& r) { return std::to_string(r.ID); }},
        {"CON_OPENFILES", "i", [](const C& r) { return std::to_string(r.OpenFiles); }},
    };
    WriteRecords(ctx, "NET_CONNECTIONS", kColumns, res.ConnectionCount(),
                 [&](int i, C& r) { res.GetConn(i, r); });
  }
  if (ctx.Options.Has(opt::kNetSessions)) {
    using S = sorvik::TNTSessionRecord;
    static const std::vector<ScanColumn<S>> kColumns = {
        PosColumn<S>(),
        {"SES_NAME", "s", [](const S& r) { return r.Name; }},
        {"SES_USERNAME", "s", [](const S& r) { return r.UserName; }},
        {"SES_SESITYPE", "s", [](const S& r) { return r.SesiType; }},
        {"SES_TRANSPORT", "s", [](const S& r) { return r.Transport; }},
    };
    WriteRecords(ctx, "NET_SESSIONS", kColumns, res.SessionCount(),
                 [&](int i, S& r) { res.GetSession(i, r); });
  }
  if (ctx.Options.Has(opt::kNetOpenFiles)) {
    using O = sorvik::TOpenFileRecord;
    static const std::vector<ScanColumn<O>> kColumns = {
        PosColumn<O>(),
        {"OF_NAME", "s", [](const O& r) { return r.Name; }},
        {"OF_USERNAME", "s", [](const O& r) { return r.UserName; }},
        {"OF_SHARENAME", "s", [](const O& r) { return r.Sharename; }},
    };
    WriteRecords(ctx, "NET_OPENFILES", kColumns, res.OpenFileCount(),
                 [&](int i, O& r) { res.GetOpenFile(i, r); });
  }
}

void ScanShares(ScanContext& ctx) {
  sorvik::TNTShares shares;
  GuardRefresh(ScanStep::kScanShares, [&] { shares.RefreshShares(); });
  using S = sorvik::TNTShareRecord;
  static const std::vector<ScanColumn<S>> kColumns = {
      PosColumn<S>(),
      {"NAME", "s", [](const S& r) { return r.Name; }},
      {"COMMENT", "s", [](const S& r) { return r.Comment; }},
      {"PATH", "s", [](const S& r) { return r.Path; }},
      {"SHARETYPE", "s", [](const S& r) { return ShareTypeText(r.ShareType); }},
      {"PERMISSIONS", "s", [](const S& r) { return sorvik::GetSharePermissionsStr(r.Permissions); }},
  };
  WriteTableSection(ctx, "NTSHARE", kColumns, static_cast<size_t>(shares.ShareCount()),
                    [&](size_t i) { return std::cref(*shares.GetShare(static_cast<int>(i))); });
}

void ScanConnections(ScanContext& ctx) {
  sorvik::TConnections conns;
  GuardRefresh(ScanStep::kScanConnections, [&] { conns.Refresh(true); });
  using C = sorvik::TConnectionRecord;
  static const std::vector<ScanColumn<C>> kColumns = {
      PosColumn<C>(),
      {"NAME", "s", [](const C& r) { return r.Name; }},
      {"USERNAME", "s", [](const C& r) { return r.UserName; }},
      {"CONNTYPE", "s", [](const C& r) { return ShareTypeText(r.ConnType); }},
  };
  WriteTableSection(ctx, "NTCONNECT", kColumns, static_cast<size_t>(conns.ConnectionCount()),
                    [&](size_t i) { return std::cref(*conns.GetConn(static_cast<int>(i))); });
}

}  // namespace scan
