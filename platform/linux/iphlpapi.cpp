/*
 * Answers IP Helper style queries on adapters, addresses, routes and name servers from sysfs,
 * /proc, netlink, the udev database, systemd-networkd state and dhclient leases. List readers
 * gather raw records, and the public calls join them by interface index or, for routes, by device
 * name. Links and IPv4 dumps are kept for a check period; other files are read again on each call.
 * File paths go through the configured root, while netlink, gethostname and getaddrinfo describe
 * the running system and are used only when that root is "/".
 */
#include "platform/iphlpapi.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include "text_lines.h"
#include "platform/fsroot.h"
#include "period_memo.h"

namespace platform {
namespace {

using internal::ForEachLine;

// ---- small readers ----------------------------------------------------------------------

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// A file below the root, trimmed; empty when it cannot be read.
std::string ReadTrimmed(const std::string& path) {
  std::string text;
  if (!ReadRootedFile(path, &text).ok()) return {};
  return Trim(text);
}

// stat follows symbolic links, so a link whose target is missing counts as absent.
bool RootedExists(const std::string& path) {
  struct stat st;
  return stat(RootedPath(path).c_str(), &st) == 0;
}

// True only when the whole text is a number. On false *v may still have changed: "12x" stores 12,
// while an empty text leaves it alone. from_chars takes no "0x" prefix, which sysfs writes before
// the link flags, so base 16 strips it first.
template <class T>
bool ParseNum(std::string_view s, T* v, int base = 10) {
  if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v, base);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// The views point into the text behind line, which must outlive the result.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string Dotted(DWORD net_order) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a;
  a.s_addr = net_order;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

DWORD PrefixMask(int len) {  // network order
  // Both ends are handled apart, because shifting a 32-bit value by 32 is undefined. For 24, (1 <<
  // 8) - 1 is 0xFF and its complement 0xFFFFFF00, the mask 255.255.255.0.
  if (len <= 0) return 0;
  if (len >= 32) return 0xFFFFFFFFu;
  return htonl(~((1u << (32 - len)) - 1));
}

bool ParseIPv4(std::string_view text, DWORD* net_order) {
  in_addr a;
  // inet_pton needs a zero-terminated string, which a view does not promise.
  std::string s(text);
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  *net_order = a.s_addr;
  return true;
}

// 32 hexadecimal digits to 16 bytes.
bool ParseHex16(std::string_view hex, std::array<BYTE, 16>* out) {
  // Checked first, so that each of the 16 pairs below is complete.
  if (hex.size() != 32) return false;
  for (int i = 0; i < 16; ++i)
    if (!ParseNum(hex.substr(2 * i, 2), &(*out)[i], 16)) return false;
  return true;
}

// ---- links ------------------------------------------------------------------------------

constexpr unsigned kArphrdEther = 1, kArphrdAtm = 19, kArphrdIeee1394 = 24, kArphrdPpp = 512,
                   kArphrdTunnel = 768, kArphrdSit = 776, kArphrdLoopback = 772,
                   kArphrdNone = 65534;

// One entry of /sys/class/net. Only name and index are sure to be filled; a default that remains
// means that the file was missing or held no number, as with speed -1.
struct Link {
  std::string name;
  DWORD index = 0;
  unsigned flags = 0;
  DWORD mtu = 0;
  unsigned arphrd = 0;
  std::vector<BYTE> hw;
  std::string operstate;
  bool carrier = false;
  int64_t speed = -1;
  bool wireless = false;
};

// "00:1a:2b" gives three bytes. One bad pair empties the whole result, so a caller never gets part
// of an address.
std::vector<BYTE> ParseHardwareAddress(std::string_view text) {
  std::vector<BYTE> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t colon = text.find(':', pos);
    BYTE b;
    if (!ParseNum(text.substr(pos, colon == std::string_view::npos ? colon : colon - pos), &b, 16))
      return {};
    out.push_back(b);
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  return out;
}

std::vector<Link> ReadLinks() {
  std::vector<Link> links;
  DIR* dir = opendir(RootedPath("/sys/class/net").c_str());
  if (!dir) return links;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name.find('/') != std::string::npos) continue;
    const std::string base = "/sys/class/net/" + name + "/";
    Link l;
    l.name = name;
    // Drops entries that are not interfaces, such as the plain file bonding_masters, and
    // interfaces that vanished after readdir named them.
    if (!ParseNum(ReadTrimmed(base + "ifindex"), &l.index)) continue;
    ParseNum(ReadTrimmed(base + "flags"), &l.flags, 16);
    ParseNum(ReadTrimmed(base + "mtu"), &l.mtu);
    ParseNum(ReadTrimmed(base + "type"), &l.arphrd);
    // Starting at -1 lets the address be read when addr_len is missing; only a reported 0 rules it
    // out.
    int addr_len = -1;
    ParseNum(ReadTrimmed(base + "addr_len"), &addr_len);
    if (l.arphrd != kArphrdNone && addr_len != 0)
      l.hw = ParseHardwareAddress(ReadTrimmed(base + "address"));
    l.operstate = ReadTrimmed(base + "operstate");
    l.carrier = ReadTrimmed(base + "carrier") == "1";
    // Reading speed fails for many links that are down or virtual; the empty text then leaves -1
    // in place.
    ParseNum(ReadTrimmed(base + "speed"), &l.speed);
    l.wireless = RootedExists(base + "wireless") || RootedExists(base + "phy80211");
    links.push_back(std::move(l));
  }
  closedir(dir);
  // readdir has no fixed order; the public calls that list adapters inherit ascending index order
  // from here.
  std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.index < b.index; });
  return links;
}

// The links, read once per check period (fsroot.h): the network collector asks call after call.
std::vector<Link> ListLinks() {
  static std::mutex mu;
  static uint64_t checked = 0;
  static std::vector<Link> links;
  // Held over both the check and the read: FileCheckDue marks the period as seen before ReadLinks
  // has finished, so a second thread would otherwise get the old list.
  std::lock_guard<std::mutex> lock(mu);
  if (FileCheckDue(&checked)) links = ReadLinks();
  return links;
}

// ListLinks returns a copy, so moving the hit out of it leaves the cached list whole.
std::optional<Link> FindLink(DWORD index) {
  for (Link& l : ListLinks())
    if (l.index == index) return std::move(l);
  return std::nullopt;
}

DWORD InterfaceType(const Link& l) {
  switch (l.arphrd) {
    // Wi-Fi links report the Ethernet hardware type too; the wireless entry in sysfs tells them
    // apart.
    case kArphrdEther: return l.wireless ? IF_TYPE_IEEE80211 : IF_TYPE_ETHERNET_CSMACD;
    case kArphrdLoopback: return IF_TYPE_SOFTWARE_LOOPBACK;
    case kArphrdPpp: return IF_TYPE_PPP;
    case kArphrdTunnel: case kArphrdSit: case kArphrdNone: return IF_TYPE_TUNNEL;
    case kArphrdIeee1394: return IF_TYPE_IEEE1394;
    case kArphrdAtm: return IF_TYPE_ATM;
    default: return IF_TYPE_OTHER;
  }
}

// The udev database's model name of the link; empty when udev has none.
std::string UdevModel(DWORD index) {
  std::string text, model;
  if (!ReadRootedFile("/run/udev/data/n" + std::to_string(index), &text).ok()) return {};
  ForEachLine(text, [&](std::string_view line) {
    constexpr std::string_view kKey = "E:ID_MODEL_FROM_DATABASE=";
    if (model.empty() && line.substr(0, kKey.size()) == kKey) model = Trim(line.substr(kKey.size()));
  });
  return model;
}

// ---- IPv4 addresses (netlink) -----------------------------------------------------------

std::mutex& InjectedMu() {
  static std::mutex mu;
  return mu;
}
// The optional separates an injected empty list, meaning no addresses, from no injection at all.
// Hold InjectedMu around each use.
std::optional<std::vector<LinkIPv4Address>>& Injected() {
  static std::optional<std::vector<LinkIPv4Address>> v;
  return v;
}

// Sends one request and calls f(nlmsghdr*) for every answer until NLMSG_DONE (a dump) or
// the first answer (a get). False when the socket or the request fails.
template <class F>
bool NetlinkRequest(void* req, size_t len, bool dump, F f) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  // The port id stays zero, which addresses the kernel.
  sockaddr_nl sa{};
  sa.nl_family = AF_NETLINK;
  bool ok = sendto(fd, req, len, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) >= 0;
  alignas(nlmsghdr) char buf[16384];
  while (ok) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) { ok = false; break; }
    bool done = false;
    // One recv can bring several messages, and a dump can span several recv calls, so only
    // NLMSG_DONE ends it. The messages lie in buf, which the next recv overwrites; f must copy
    // what it wants to keep.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, static_cast<unsigned>(n));
         h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type == NLMSG_DONE) { done = true; break; }
      // This break leaves only the inner loop; the cleared ok then ends the outer one.
      if (h->nlmsg_type == NLMSG_ERROR) { ok = false; break; }
      f(h);
      if (!dump) { done = true; break; }
    }
    if (done) break;
  }
  close(fd);
  return ok;
}

std::vector<LinkIPv4Address> ReadIPv4();

std::vector<LinkIPv4Address> ListIPv4() {
  {
    // An injected list comes before the root test, so it also works below another root. The inner
    // block releases the lock before the slower netlink dump.
    std::lock_guard lock(InjectedMu());
    if (Injected()) return *Injected();
  }
  std::vector<LinkIPv4Address> out;
  // Netlink knows only the running system; its addresses would not belong to the files of another
  // root.
  if (!FsRootIsLive()) return out;
  // The adapter, address and interface tables each ask: one dump per check period.
  static internal::PeriodMemo<std::vector<LinkIPv4Address>> memo;
  (void)memo.Get(&out, [](std::vector<LinkIPv4Address>* v) {
    *v = ReadIPv4();
    return Status::OK();
  });
  return out;
}

std::vector<LinkIPv4Address> ReadIPv4() {
  std::vector<LinkIPv4Address> out;
  struct {
    nlmsghdr h;
    ifaddrmsg m;
  } req{};
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = RTM_GETADDR;
  // NLM_F_DUMP asks for the whole address table in place of one entry.
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.m.ifa_family = AF_INET;
  NetlinkRequest(&req, sizeof req, true, [&](nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWADDR) return;
    auto* m = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
    if (m->ifa_family != AF_INET) return;
    LinkIPv4Address a;
    a.index = m->ifa_index;
    a.prefix_len = m->ifa_prefixlen;
    // The header field has room for 8 flag bits. When an IFA_FLAGS attribute follows, its 32-bit
    // value replaces this one.
    uint32_t flags = m->ifa_flags;
    bool have = false;
    int len = IFA_PAYLOAD(h);
    for (auto* rta = IFA_RTA(m); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
      // On point-to-point links IFA_ADDRESS is the peer and IFA_LOCAL the link's own address.
      // IFA_LOCAL therefore wins in either order, and IFA_ADDRESS counts only while nothing has
      // been found.
      if (rta->rta_type == IFA_LOCAL || (rta->rta_type == IFA_ADDRESS && !have)) {
        std::memcpy(&a.address, RTA_DATA(rta), 4);
        have = true;
      } else if (rta->rta_type == IFA_FLAGS) {
        std::memcpy(&flags, RTA_DATA(rta), 4);
      }
    }
    a.permanent = flags & IFA_F_PERMANENT;
    a.secondary = flags & IFA_F_SECONDARY;
    // An entry with neither address attribute is left out.
    if (have) out.push_back(a);
  });
  return out;
}

// ---- IPv6 addresses and routes (/proc/net) ----------------------------------------------

struct LinkIPv6Address {
  DWORD index = 0;
  std::array<BYTE, 16> bytes{};
};

std::vector<LinkIPv6Address> ListIPv6() {
  std::vector<LinkIPv6Address> out;
  std::string text;
  if (!ReadRootedFile("/proc/net/if_inet6", &text).ok()) return out;
  ForEachLine(text, [&](std::string_view line) {
    auto w = Words(line);
    LinkIPv6Address a;
    // The index is hexadecimal: "0a" is interface 10. Lines with fewer than six words or a
    // malformed address are skipped.
    if (w.size() >= 6 && ParseHex16(w[0], &a.bytes) && ParseNum(w[1], &a.index, 16))
      out.push_back(a);
  });
  return out;
}

// The kernel table names the device but gives no index, so users of this type match dev against
// Link::name.
struct Route4 {
  std::string dev;
  DWORD dest = 0, gateway = 0, mask = 0;  // network order
  unsigned flags = 0;
  unsigned metric = 0;
};
constexpr unsigned kRtfUp = 1, kRtfGateway = 2;

std::vector<Route4> ListRoutes4() {
  std::vector<Route4> out;
  std::string text;
  if (!ReadRootedFile("/proc/net/route", &text).ok()) return out;
  ForEachLine(text, [&](std::string_view line) {
    auto w = Words(line);
    Route4 r;
    if (w.size() < 8 || !ParseNum(w[1], &r.dest, 16) || !ParseNum(w[2], &r.gateway, 16) ||
        !ParseNum(w[3], &r.flags, 16) || !ParseNum(w[6], &r.metric) || !ParseNum(w[7], &r.mask, 16))
      return;  // the heading line
    r.dev = std::string(w[0]);
    // The kernel prints the network-order words as host numbers; on this little-endian
    // platform the parsed value is the network-order word again.
    out.push_back(std::move(r));
  });
  return out;
}

struct Route6 {
  std::string dev;
  int dest_prefix = 0;
  std::array<BYTE, 16> next_hop{};
  unsigned flags = 0;
};

std::vector<Route6> ListRoutes6() {
  std::vector<Route6> out;
  std::string text;
  if (!ReadRootedFile("/proc/net/ipv6_route", &text).ok()) return out;
  ForEachLine(text, [&](std::string_view line) {
    auto w = Words(line);
    Route6 r;
    std::array<BYTE, 16> dest;
    // The prefix length is hexadecimal, so "40" means 64. Word 4 is the next hop and word 9 the
    // device; dest is parsed only to reject malformed lines.
    if (w.size() < 10 || !ParseHex16(w[0], &dest) || !ParseNum(w[1], &r.dest_prefix, 16) ||
        !ParseHex16(w[4], &r.next_hop) || !ParseNum(w[8], &r.flags, 16))
      return;
    r.dev = std::string(w[9]);
    out.push_back(std::move(r));
  });
  return out;
}

// ---- DHCP leases and per-link settings --------------------------------------------------

// KEY=value lines of a systemd-networkd state file.
std::string NetworkdValue(const std::string& path, std::string_view key) {
  std::string text, value;
  if (!ReadRootedFile(path, &text).ok()) return {};
  internal::ForEachKeyValue(text, '=', [&](std::string_view k, std::string_view v) {
    // With a repeated key the last line wins. A missing file, a missing key and an empty value all
    // give "".
    if (k == key) value = Trim(v);
  });
  return value;
}

// The DHCP server of the link's lease: systemd-networkd, else the dhclient lease files (the
// last lease of the interface).
std::string DhcpServerOf(const Link& l) {
  std::string server =
      NetworkdValue("/run/systemd/netif/leases/" + std::to_string(l.index), "SERVER_ADDRESS");
  // The dhclient files are searched only when systemd-networkd names no server for this index.
  if (!server.empty()) return server;
  DIR* dir = opendir(RootedPath("/var/lib/dhcp").c_str());
  if (!dir) return {};
  std::vector<std::string> files;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    // Takes "dhclient.eth0.leases" and passes over "dhclient.conf".
    if (n.rfind("dhclient", 0) == 0 && n.size() > 7 && n.substr(n.size() - 7) == ".leases")
      files.push_back(n);
  }
  closedir(dir);
  // server is overwritten by each later match, so with several matching files the last name in
  // sorted order decides.
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    std::string text;
    if (!ReadRootedFile("/var/lib/dhcp/" + f, &text).ok()) continue;
    std::string iface, id;
    // Works as a small state machine: "lease {" clears the collected fields, the lines inside fill
    // them, and "}" takes the server over if the interface matches and an identifier was seen.
    // dhclient appends new leases, so the last match is the latest one in the file.
    ForEachLine(text, [&](std::string_view raw) {
      std::string line = Trim(raw);
      // The semicolon would otherwise stay on the last word and end up in the server's text.
      if (!line.empty() && line.back() == ';') line.pop_back();
      auto w = Words(line);
      if (w.size() >= 2 && w[0] == "lease" && w[1] == "{") {
        iface.clear();
        id.clear();
      } else if (w.size() >= 2 && w[0] == "interface") {
        iface = Trim(std::string(w[1]));
        iface.erase(std::remove(iface.begin(), iface.end(), '"'), iface.end());
      } else if (w.size() >= 3 && w[0] == "option" && w[1] == "dhcp-server-identifier") {
        id = std::string(w[2]);
      } else if (line == "}" && iface == l.name && !id.empty()) {
        server = id;
      }
    });
  }
  return server;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> out;
  for (auto w : Words(text)) out.emplace_back(w);
  return out;
}

std::string HostNameRaw() {
  if (FsRootIsLive()) {
    char buf[HOST_NAME_MAX + 1] = {};
    // One byte of the zeroed buffer is held back, so the name ends with a zero even when it fills
    // the rest.
    if (gethostname(buf, sizeof(buf) - 1) != 0) return {};
    return buf;
  }
  return ReadTrimmed("/proc/sys/kernel/hostname");
}

// Tries the sources in order of precision: the host name itself, so that "pc.lan" gives "lan",
// then the canonical name from the system resolver, then the configured domain, then the first
// search entry. The resolver step can wait on a name server and runs only for the live root.
std::string HostDomain(const std::string& host, const ResolverConfig& rc) {
  size_t dot = host.find('.');
  if (dot != std::string::npos) return host.substr(dot + 1);
  if (FsRootIsLive() && !host.empty()) {
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    std::string canon;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0) {
      if (res && res->ai_canonname) canon = res->ai_canonname;
      freeaddrinfo(res);
    }
    dot = canon.find('.');
    if (dot != std::string::npos) return canon.substr(dot + 1);
  }
  if (!rc.domain.empty()) return rc.domain;
  return rc.search.empty() ? std::string() : rc.search.front();
}

}  // namespace

// ---- the calls ----------------------------------------------------------------------------

ScopedIPv4Addresses::ScopedIPv4Addresses(std::vector<LinkIPv4Address> entries) {
  std::lock_guard lock(InjectedMu());
  Injected() = std::move(entries);
}
// Ending a scope clears the injected list outright and brings back no earlier one, so use one
// scope at a time.
ScopedIPv4Addresses::~ScopedIPv4Addresses() {
  std::lock_guard lock(InjectedMu());
  Injected().reset();
}

ResolverConfig ReadResolverConfig() {
  ResolverConfig rc;
  std::string text;
  // With systemd-resolved, /etc/resolv.conf often names just the local stub; the file under /run
  // lists the real upstream servers and is tried first. If neither can be read, the result is
  // empty.
  if (!ReadRootedFile("/run/systemd/resolve/resolv.conf", &text).ok() &&
      !ReadRootedFile("/etc/resolv.conf", &text).ok())
    return rc;
  ForEachLine(text, [&](std::string_view line) {
    auto w = Words(line);
    if (w.empty() || w[0][0] == '#' || w[0][0] == ';') return;
    if (w[0] == "nameserver" && w.size() >= 2) {
      rc.nameservers.emplace_back(w[1]);
    } else if (w[0] == "search" || w[0] == "domain") {
      // Each search or domain line replaces the list before it. A domain line also sets rc.domain,
      // which a later search line leaves unchanged.
      rc.search.clear();
      for (size_t i = 1; i < w.size() && w[i][0] != '#' && w[i][0] != ';'; ++i)
        rc.search.emplace_back(w[i]);
      if (w[0] == "domain") rc.domain = rc.search.empty() ? std::string() : rc.search.front();
    }
  });
  return rc;
}

DWORD GetAdaptersInfo(std::vector<IP_ADAPTER_INFO>* out) {
  out->clear();
  // Read once before the loop, then matched against each link.
  const std::vector<LinkIPv4Address> v4 = ListIPv4();
  const std::vector<Route4> routes = ListRoutes4();
  for (const Link& l : ListLinks()) {
    // Loopback is left out here, while GetAdaptersAddresses lists it.
    if (l.arphrd == kArphrdLoopback) continue;
    IP_ADAPTER_INFO a;
    a.AdapterName = l.name;
    a.Description = UdevModel(l.index);
    if (a.Description.empty()) a.Description = l.name;
    a.Address = l.hw;
    a.Index = l.index;
    a.Type = InterfaceType(l);
    for (const LinkIPv4Address& x : v4) {
      if (x.index != l.index) continue;
      a.IpAddressList.push_back({Dotted(x.address), Dotted(PrefixMask(x.prefix_len))});
      // An address that is not permanent has a limited lifetime, as leased ones do. One such
      // address marks the whole adapter and leads to the lease search below.
      if (!x.permanent) a.DhcpEnabled = true;
    }
    // Destination 0 with mask 0 is a default route; it counts only when it is up and goes through
    // a gateway.
    for (const Route4& r : routes)
      if (r.dev == l.name && r.dest == 0 && r.mask == 0 && (r.flags & kRtfGateway) && (r.flags & kRtfUp))
        a.GatewayList.push_back({Dotted(r.gateway), "255.255.255.255"});
    if (a.DhcpEnabled) {
      std::string server = DhcpServerOf(l);
      if (!server.empty()) a.DhcpServer.push_back({server, "255.255.255.255"});
    }
    out->push_back(std::move(a));
  }
  return out->empty() ? ERROR_NO_DATA : ERROR_SUCCESS;
}

DWORD GetIfEntry(DWORD index, MIB_IFROW* row) {
  std::optional<Link> l = FindLink(index);
  // An unknown index returns before *row is touched.
  if (!l) return ERROR_INVALID_PARAMETER;
  *row = MIB_IFROW();
  row->wszName = l->name;
  row->dwIndex = l->index;
  row->dwType = InterfaceType(*l);
  row->dwMtu = l->mtu;
  // sysfs gives megabits per second. 1000 becomes 1000000000; 10000 would pass the 32-bit range
  // and is capped at 0xFFFFFFFF. An unknown speed leaves the field at its default.
  if (l->speed > 0)
    row->dwSpeed = static_cast<DWORD>(std::min<int64_t>(l->speed * 1000000, 0xFFFFFFFFll));
  row->dwAdminStatus = (l->flags & IFF_UP) ? 1 : 2;
  // Drivers that do not maintain operstate report "unknown", as loopback does; the running flag or
  // the carrier then decides.
  const bool running = (l->flags & IFF_RUNNING) || l->carrier;
  if (l->operstate == "up" || (l->operstate == "unknown" && running))
    row->dwOperStatus = 5;
  else if (l->operstate == "dormant")
    row->dwOperStatus = 3;
  else
    row->dwOperStatus = 2;
  return ERROR_SUCCESS;
}

bool GetInterfaceAlias(DWORD index, std::string* alias) {
  std::optional<Link> l = FindLink(index);
  if (!l) return false;
  *alias = l->name;
  return true;
}

DWORD GetAdaptersAddresses(DWORD family, DWORD, std::vector<IP_ADAPTER_ADDRESSES>* out) {
  out->clear();
  // One family per call; any other value is refused after the list has been cleared.
  if (family != AF_INET_WIN && family != AF_INET6_WIN) return ERROR_INVALID_PARAMETER;
  // The lists of the family not asked for stay empty without being read.
  const std::vector<LinkIPv4Address> v4 = family == AF_INET_WIN ? ListIPv4() : std::vector<LinkIPv4Address>();
  const std::vector<LinkIPv6Address> v6 = family == AF_INET6_WIN ? ListIPv6() : std::vector<LinkIPv6Address>();
  const std::vector<Route6> routes6 = family == AF_INET6_WIN ? ListRoutes6() : std::vector<Route6>();
  for (const Link& l : ListLinks()) {
    IP_ADAPTER_ADDRESSES a;
    a.IfIndex = l.index;
    a.AdapterName = l.name;
    if (RootedExists("/proc/sys/net/ipv4/conf/" + l.name)) a.Flags |= IP_ADAPTER_IPV4_ENABLED;
    // An unreadable file gives "", which differs from "0", so a link without IPv6 settings does
    // not get the flag.
    if (ReadTrimmed("/proc/sys/net/ipv6/conf/" + l.name + "/disable_ipv6") == "0")
      a.Flags |= IP_ADAPTER_IPV6_ENABLED;
    const std::string state = "/run/systemd/netif/links/" + std::to_string(l.index);
    std::vector<std::string> domains = SplitWords(NetworkdValue(state, "DOMAINS"));
    if (!domains.empty()) a.DnsSuffix = domains.front();
    for (const std::string& dns : SplitWords(NetworkdValue(state, "DNS"))) {
      SOCKET_ADDRESS s;
      in6_addr a6;
      // inet_pton also sorts the servers by family: an entry of the other family fails to parse
      // and is skipped.
      if (family == AF_INET_WIN && inet_pton(AF_INET, dns.c_str(), s.Bytes.data()) == 1) {
        s.Family = AF_INET_WIN;
        a.FirstDnsServerAddress.push_back(s);
      } else if (family == AF_INET6_WIN && inet_pton(AF_INET6, dns.c_str(), &a6) == 1) {
        s.Family = AF_INET6_WIN;
        std::memcpy(s.Bytes.data(), &a6, 16);
        a.FirstDnsServerAddress.push_back(s);
      }
    }
    if (family == AF_INET_WIN) {
      for (const LinkIPv4Address& x : v4) {
        if (x.index != l.index) continue;
        SOCKET_ADDRESS s;
        s.Family = AF_INET_WIN;
        std::memcpy(s.Bytes.data(), &x.address, 4);
        a.FirstUnicastAddress.push_back(s);
      }
    } else {
      for (const LinkIPv6Address& x : v6) {
        if (x.index != l.index) continue;
        SOCKET_ADDRESS s;
        s.Family = AF_INET6_WIN;
        s.Bytes = x.bytes;
        a.FirstUnicastAddress.push_back(s);
      }
      for (const Route6& r : routes6) {
        // Prefix length 0 with the gateway flag marks a default route; its next hop becomes the
        // gateway.
        if (r.dev != l.name || r.dest_prefix != 0 || !(r.flags & kRtfGateway)) continue;
        SOCKET_ADDRESS s;
        s.Family = AF_INET6_WIN;
        s.Bytes = r.next_hop;
        a.FirstGatewayAddress.push_back(s);
      }
    }
    out->push_back(std::move(a));
  }
  return out->empty() ? ERROR_NO_DATA : ERROR_SUCCESS;
}

DWORD GetNetworkParams(FIXED_INFO* out) {
  *out = FIXED_INFO();
  const ResolverConfig rc = ReadResolverConfig();
  const std::string host = HostNameRaw();
  // "pc.lan" gives the host "pc". Without a dot, find returns npos and substr keeps the whole
  // name.
  out->HostName = host.substr(0, host.find('.'));
  out->DomainName = HostDomain(host, rc);
  for (const std::string& ns : rc.nameservers) {
    DWORD a;
    // IPv6 servers fail here, so the list holds IPv4 only.
    if (!ParseIPv4(ns, &a)) continue;
    out->DnsServerList.push_back({Dotted(a), ""});
  }
  if (!out->DnsServerList.empty()) {
    out->HasCurrentDnsServer = true;
    // The first IPv4 server in file order counts as the current one.
    out->CurrentDnsServer = out->DnsServerList.front();
  }
  out->EnableRouting = ReadTrimmed("/proc/sys/net/ipv4/ip_forward") == "1";
  out->EnableProxy = ReadTrimmed("/proc/sys/net/ipv4/conf/all/proxy_arp") == "1";
  return ERROR_SUCCESS;
}

DWORD GetIpAddrTable(std::vector<MIB_IPADDRROW>* out) {
  out->clear();
  for (const LinkIPv4Address& x : ListIPv4()) {
    MIB_IPADDRROW r;
    r.dwAddr = x.address;
    r.dwIndex = x.index;
    r.dwMask = PrefixMask(x.prefix_len);
    // The two bits are independent: a first, leased address gets both, a permanent secondary one
    // gets neither.
    r.wType = static_cast<WORD>((x.secondary ? 0 : MIB_IPADDR_PRIMARY) |
                                (x.permanent ? 0 : MIB_IPADDR_DYNAMIC));
    out->push_back(r);
  }
  return out->empty() ? ERROR_NO_DATA : ERROR_SUCCESS;
}

// dest is in network order. For the live root the kernel picks the route; for another root the
// choice is made here from its /proc/net/route. *index is written only when an interface was
// found.
DWORD GetBestInterface(DWORD dest, DWORD* index) {
  if (FsRootIsLive()) {
    struct {
      nlmsghdr h;
      rtmsg m;
      char attrs[64];
    } req{};
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.h.nlmsg_type = RTM_GETROUTE;
    req.h.nlmsg_flags = NLM_F_REQUEST;
    req.m.rtm_family = AF_INET;
    // 32 bits: the lookup is for one full address, not for a network.
    req.m.rtm_dst_len = 32;
    auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.h.nlmsg_len));
    rta->rta_type = RTA_DST;
    rta->rta_len = RTA_LENGTH(4);
    std::memcpy(RTA_DATA(rta), &dest, 4);
    // The length grows only after the attribute's place was computed from it: 28 bytes of headers
    // plus 8 for the attribute make 36.
    req.h.nlmsg_len = NLMSG_ALIGN(req.h.nlmsg_len) + RTA_LENGTH(4);
    bool found = false;
    NetlinkRequest(&req, req.h.nlmsg_len, false, [&](nlmsghdr* h) {
      if (h->nlmsg_type != RTM_NEWROUTE) return;
      auto* m = static_cast<rtmsg*>(NLMSG_DATA(h));
      int len = RTM_PAYLOAD(h);
      for (auto* a = RTM_RTA(m); RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type == RTA_OIF) {
          int oif;
          std::memcpy(&oif, RTA_DATA(a), 4);
          *index = static_cast<DWORD>(oif);
          found = true;
        }
    });
    // A failed request and an answer without an output interface both end as ERROR_NOT_FOUND.
    return found ? ERROR_SUCCESS : ERROR_NOT_FOUND;
  }
  // The routing table: longest prefix, then lowest metric.
  const std::vector<Route4> routes = ListRoutes4();
  const Route4* best = nullptr;
  for (const Route4& r : routes) {
    // All three words are in network order, so they can be masked and compared as they are. A
    // default route has mask 0 and destination 0 and matches any address.
    if (!(r.flags & kRtfUp) || (dest & r.mask) != r.dest) continue;
    // In host order a longer prefix is the larger number: 0xFFFFFF00 for 24 bits beats 0xFFFF0000
    // for 16. With equal mask and metric the earlier route stays.
    if (!best || ntohl(r.mask) > ntohl(best->mask) || (r.mask == best->mask && r.metric < best->metric))
      best = &r;
  }
  if (!best) return ERROR_NOT_FOUND;
  // The route carries a device name, so the links supply its index; a name without a link gives
  // ERROR_NOT_FOUND.
  for (const Link& l : ListLinks())
    if (l.name == best->dev) {
      *index = l.index;
      return ERROR_SUCCESS;
    }
  return ERROR_NOT_FOUND;
}

std::vector<NetDeviceInterface> ListNetDeviceInterfaces() {
  std::vector<NetDeviceInterface> out;
  for (const Link& l : ListLinks()) {
    NetDeviceInterface d;
    d.name = l.name;
    d.description = UdevModel(l.index);
    if (d.description.empty()) d.description = l.name;
    char target[PATH_MAX];
    // readlink writes no terminating zero, hence the string built from n below. Purely virtual
    // links have no device entry, so the call fails and location stays unset.
    ssize_t n = readlink(RootedPath("/sys/class/net/" + l.name + "/device").c_str(), target,
                         sizeof target - 1);
    if (n > 0) {
      std::string t(target, static_cast<size_t>(n));
      while (!t.empty() && t.back() == '/') t.pop_back();
      // A target ending in "/0000:03:00.0" gives "0000:03:00.0". Without a slash, npos + 1 wraps
      // to 0 and the whole text is kept.
      d.location = t.substr(t.rfind('/') + 1);
      d.has_device = true;
    }
    out.push_back(std::move(d));
  }
  return out;
}


}  // namespace platform
