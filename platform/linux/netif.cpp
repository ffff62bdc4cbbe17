/*
 * Lists network addresses from getifaddrs. ListInterfaceAddresses returns the injected list while
 * one is set and otherwise a copy memoized per check period, and ListIPv4Addresses filters its
 * result. ListIPv4Networks calls getifaddrs itself, so neither the injected list nor the memo
 * affects it.
 */
#include "platform/netif.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "period_memo.h"

namespace platform {
namespace {

// Guards the injected list. As a function-local static it is built on first use, so it doesn't
// depend on the order of static initialization.
std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

// No value means that the real interfaces are read; an empty vector is a value too and stands for
// a machine without addresses. Hold Mu() while using the reference.
std::optional<std::vector<InterfaceAddress>>& Injected() {
  static std::optional<std::vector<InterfaceAddress>> entries;
  return entries;
}

}  // namespace

namespace {

Status ReadInterfaceAddresses(std::vector<InterfaceAddress>* out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Status::FromErrno(errno, "getifaddrs");
  for (ifaddrs* p = list; p; p = p->ifa_next) {
    // getifaddrs may report an interface without an address, so the pointer has to be tested
    // before sa_family is read.
    if (!p->ifa_addr) continue;
    InterfaceAddress e;
    e.interface = p->ifa_name ? p->ifa_name : "";
    e.flags = p->ifa_flags;
    char buf[INET6_ADDRSTRLEN] = {};
    if (p->ifa_addr->sa_family == AF_INET) {
      e.ipv4 = true;
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, buf, sizeof buf);
    } else if (p->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(p->ifa_addr)->sin6_addr, buf,
                sizeof buf);
    } else {
      continue;  // link-layer entries carry no address
    }
    e.address = buf;
    out->push_back(std::move(e));
  }
  // Names and addresses have been copied into strings by now, so nothing in out points into the
  // freed list.
  freeifaddrs(list);
  return Status::OK();
}

}  // namespace

Status ListInterfaceAddresses(std::vector<InterfaceAddress>* out) {
  out->clear();
  {
    // The lock covers just the injected list and is released before the memo is asked, so a slow
    // read of the interfaces doesn't hold it.
    std::lock_guard lock(Mu());
    if (Injected()) {
      *out = *Injected();
      return Status::OK();
    }
  }
  // Several collectors of a step ask: one netlink dump per check period.
  static internal::PeriodMemo<std::vector<InterfaceAddress>> memo;
  return memo.Get(out, ReadInterfaceAddresses);
}

Status ListIPv4Addresses(std::vector<std::string>* out) {
  out->clear();
  std::vector<InterfaceAddress> all;
  Status s = ListInterfaceAddresses(&all);
  if (!s.ok()) return s;
  for (const InterfaceAddress& e : all)
    if (e.ipv4 && (e.flags & IFF_UP) && !(e.flags & IFF_LOOPBACK)) out->push_back(e.address);
  return Status::OK();
}

// Saves the list it replaces, so these objects can be nested. They must end in reverse order of
// creation, or an older list comes back too early.
ScopedInterfaceAddresses::ScopedInterfaceAddresses(std::vector<InterfaceAddress> entries) {
  std::lock_guard lock(Mu());
  had_previous_ = Injected().has_value();
  if (had_previous_) previous_ = *Injected();
  Injected() = std::move(entries);
}

ScopedInterfaceAddresses::~ScopedInterfaceAddresses() {
  std::lock_guard lock(Mu());
  if (had_previous_)
    Injected() = std::move(previous_);
  else
    Injected().reset();
}

Status ListIPv4Networks(std::vector<IPv4Network>* out) {
  out->clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Status::FromErrno(errno, "getifaddrs");
  for (ifaddrs* p = list; p; p = p->ifa_next) {
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP) ||
        (p->ifa_flags & IFF_LOOPBACK))
      continue;
    char addr[INET_ADDRSTRLEN] = {}, mask[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, addr, sizeof addr);
    // Without an IPv4 netmask the mask stays an empty string, and the network is still listed.
    if (p->ifa_netmask && p->ifa_netmask->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr, mask, sizeof mask);
    out->push_back({addr, mask});
  }
  freeifaddrs(list);
  return Status::OK();
}

}  // namespace platform
