#include "scan/NetworkSections.h"

#include "collectors/ORU_Network.h"
#include "collectors/Sorvik_Shares.h"
#include "collectors/Sorvik_StrUtils.h"
#include "scan/ScanDispatcher.h"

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

// Declares the fields ("NAME=t") of a section.
void Declare(TMemFields& f, std::initializer_list<const char*> fields) {
  for (const char* d : fields) f.AddField(d);
}

}  // namespace

void ScanNetwork(ScanContext& ctx) {
  sorvik::TSorvik_Network net;
  GuardRefresh(ScanStep::kScanNetwork, [&] { net.RefreshData(TScanObjects::All()); });
  sorvik::TSorvik_TCPIP& tcpip = net.TCPIP();

  TMemFields f;
  Declare(f, {"POS=i", "HOSTNAME=s", "DOMAINNAME=s", "IPADDRESSES=s", "DHCPSCOPENAME=s",
              "NODETYPE=s", "ENABLEPROXY=s", "ENABLEROUTING=s", "ENABLEDNS=s",
              "PRIMARYDNSSUFFIX=s", "DNSSERVERS=s", "DNSSUFFIXES=s"});
  f.AddFieldValue("POS", "1");
  f.AddFieldValue("HOSTNAME", tcpip.HostName());
  f.AddFieldValue("DOMAINNAME", tcpip.DomainName());
  ctx.ScanDomain = tcpip.DomainName();
  f.AddFieldValue("IPADDRESSES", sorvik::CommaText(net.IPAddresses()));
  f.AddFieldValue("DHCPSCOPENAME", tcpip.DHCPScopeName());
  f.AddFieldValue("NODETYPE", NameOf(sorvik::NodeTypeNames, static_cast<unsigned>(tcpip.NodeType())));
  f.AddFieldValue("ENABLEPROXY", Flag(tcpip.EnableProxy()));
  f.AddFieldValue("ENABLEROUTING", Flag(tcpip.EnableRouting()));
  f.AddFieldValue("ENABLEDNS", Flag(tcpip.EnableDNS()));
  f.AddFieldValue("PRIMARYDNSSUFFIX", tcpip.PrimaryDNSSuffix());
  f.AddFieldValue("DNSSERVERS", sorvik::CommaText(tcpip.DNSServers()));
  f.AddFieldValue("DNSSUFFIXES", sorvik::CommaText(tcpip.DNSSuffixes()));
  WriteScanSection(ctx, "TCPIP", f);

  if (ctx.Options.Has(opt::kTCPIPAdapter)) {
    TMemFields a;
    Declare(a, {"POS=i", "ADAPTERNAME=s", "ADDRESS=s", "IPADDRESS=s", "IPADDRESSMASK=s",
                "DHCP_IPADDRESS=s", "GATEWAY_IPADDRESS=s", "PRIMARYWINS_IPADDRESS=s",
                "SECONDARYWINS_IPADDRESS=s", "MAXSPEED=i", "MTU=i", "ADAPTERTYP=s",
                "HAVEWINS=b", "ENABLEDHCP=b"});
    for (int i = 0; i < tcpip.AdapterCount(); ++i) {
      const sorvik::TAdapter r = tcpip.GetAdapter(static_cast<uint16_t>(i));
      a.AddFieldValue("POS", std::to_string(i + 1));
      a.AddFieldValue("ADAPTERNAME", r.Name);
      a.AddFieldValue("ADDRESS", r.Address);
      a.AddFieldValue("IPADDRESS", sorvik::CommaText(r.IPAddress));
      a.AddFieldValue("IPADDRESSMASK", sorvik::CommaText(r.IPAddressMask));
      a.AddFieldValue("DHCP_IPADDRESS", sorvik::CommaText(r.DHCP_IPAddress));
      a.AddFieldValue("GATEWAY_IPADDRESS", sorvik::CommaText(r.Gateway_IPAddress));
      a.AddFieldValue("PRIMARYWINS_IPADDRESS", sorvik::CommaText(r.PrimaryWINS_IPAddress));
      a.AddFieldValue("SECONDARYWINS_IPADDRESS", sorvik::CommaText(r.SecondaryWINS_IPAddress));
      a.AddFieldValue("MAXSPEED", std::to_string(r.MaxSpeed));
      a.AddFieldValue("MTU", std::to_string(r.MTU));
      a.AddFieldValue("ADAPTERTYP", NameOf(sorvik::AdapterTypeNames, static_cast<unsigned>(r.Typ)));
      a.AddFieldValue("HAVEWINS", Flag(r.HaveWINS));
      a.AddFieldValue("ENABLEDHCP", Flag(r.EnableDHCP));
    }
    WriteScanSection(ctx, "TCPIP_ADAPTER", a);
  }
  if (ctx.Options.Has(opt::kTCPIPWinsock)) {
    sorvik::TSorvik_Winsock& ws = net.WinSock();
    TMemFields w;
    Declare(w, {"POS=i", "DESCRIPTION=s", "STATUS=s", "MAJORVERSION=i", "MINORVERSION=i"});
    w.AddFieldValue("POS", "1");
    w.AddFieldValue("DESCRIPTION", ws.Description());
    w.AddFieldValue("STATUS", ws.Status());
    w.AddFieldValue("MAJORVERSION", std::to_string(ws.MajorVersion()));
    w.AddFieldValue("MINORVERSION", std::to_string(ws.MinorVersion()));
    WriteScanSection(ctx, "TCPIP_WINSOCK", w);
  }
  sorvik::TSorvik_NetResources& res = net.Resources();
  if (ctx.Options.Has(opt::kNetConnections)) {
    TMemFields c;
    Declare(c, {"POS=i", "CON_NAME=s", "CON_USERNAME=s", "CON_TYPE=s", "CON_ID=i", "CON_OPENFILES=i"});
    for (int i = 0; i < res.ConnectionCount(); ++i) {
      sorvik::TConnectionRecord r;
      res.GetConn(i, r);
      c.AddFieldValue("POS", std::to_string(i + 1));
      c.AddFieldValue("CON_NAME", r.Name);
      c.AddFieldValue("CON_USERNAME", r.UserName);
      c.AddFieldValue("CON_TYPE", ShareTypeText(r.ConnType));
      c.AddFieldValue("CON_ID", std::to_string(r.ID));
      c.AddFieldValue("CON_OPENFILES", std::to_string(r.OpenFiles));
    }
    WriteScanSection(ctx, "NET_CONNECTIONS", c);
  }
  if (ctx.Options.Has(opt::kNetSessions)) {
    TMemFields s;
    Declare(s, {"POS=i", "SES_NAME=s", "SES_USERNAME=s", "SES_SESITYPE=s", "SES_TRANSPORT=s"});
    for (int i = 0; i < res.SessionCount(); ++i) {
      sorvik::TNTSessionRecord r;
      res.GetSession(i, r);
      s.AddFieldValue("POS", std::to_string(i + 1));
      s.AddFieldValue("SES_NAME", r.Name);
      s.AddFieldValue("SES_USERNAME", r.UserName);
      s.AddFieldValue("SES_SESITYPE", r.SesiType);
      s.AddFieldValue("SES_TRANSPORT", r.Transport);
    }
    WriteScanSection(ctx, "NET_SESSIONS", s);
  }
  if (ctx.Options.Has(opt::kNetOpenFiles)) {
    TMemFields o;
    Declare(o, {"POS=i", "OF_NAME=s", "OF_USERNAME=s", "OF_SHARENAME=s"});
    for (int i = 0; i < res.OpenFileCount(); ++i) {
      sorvik::TOpenFileRecord r;
      res.GetOpenFile(i, r);
      o.AddFieldValue("POS", std::to_string(i + 1));
      o.AddFieldValue("OF_NAME", r.Name);
      o.AddFieldValue("OF_USERNAME", r.UserName);
      o.AddFieldValue("OF_SHARENAME", r.Sharename);
    }
    WriteScanSection(ctx, "NET_OPENFILES", o);
  }
}

void ScanShares(ScanContext& ctx) {
  sorvik::TNTShares shares;
  GuardRefresh(ScanStep::kScanShares, [&] { shares.RefreshShares(); });
  TMemFields f;
  Declare(f, {"POS=i", "NAME=s", "COMMENT=s", "PATH=s", "SHARETYPE=s", "PERMISSIONS=s"});
  for (int i = 0; i < shares.ShareCount(); ++i) {
    const sorvik::TNTShareRecord& r = *shares.GetShare(i);
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue("NAME", r.Name);
    f.AddFieldValue("COMMENT", r.Comment);
    f.AddFieldValue("PATH", r.Path);
    f.AddFieldValue("SHARETYPE", ShareTypeText(r.ShareType));
    f.AddFieldValue("PERMISSIONS", sorvik::GetSharePermissionsStr(r.Permissions));
  }
  WriteScanSection(ctx, "NTSHARE", f);
}

void ScanConnections(ScanContext& ctx) {
  sorvik::TConnections conns;
  GuardRefresh(ScanStep::kScanConnections, [&] { conns.Refresh(true); });
  TMemFields f;
  Declare(f, {"POS=i", "NAME=s", "USERNAME=s", "CONNTYPE=s"});
  for (int i = 0; i < conns.ConnectionCount(); ++i) {
    const sorvik::TConnectionRecord& r = *conns.GetConn(i);
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue("NAME", r.Name);
    f.AddFieldValue("USERNAME", r.UserName);
    f.AddFieldValue("CONNTYPE", ShareTypeText(r.ConnType));
  }
  WriteScanSection(ctx, "NTCONNECT", f);
}

}  // namespace scan
