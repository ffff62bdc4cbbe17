// The addresses of the network interfaces (the IP-helper and Winsock host lists).
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// One address of an interface as getifaddrs gives it.
struct InterfaceAddress {
  std::string interface;  // "eth0"
  bool ipv4 = false;      // AF_INET; false for every other family
  std::string address;    // dotted decimal for IPv4, text form otherwise
  unsigned flags = 0;     // IFF_UP, IFF_LOOPBACK, ...
};

// Every address of every interface, in the order getifaddrs gives them (interface order).
Status ListInterfaceAddresses(std::vector<InterfaceAddress>* out);

// The IPv4 addresses of the interfaces that are up and not loopback, in interface order,
// in dotted decimal. Empty (and OK) when there are none.
Status ListIPv4Addresses(std::vector<std::string>* out);

// The IPv4 addresses with their masks (dotted decimal) of the interfaces that are up and not
// loopback, in interface order, read from getifaddrs.
struct IPv4Network {
  std::string address, netmask;
};
Status ListIPv4Networks(std::vector<IPv4Network>* out);

// For tests: ListInterfaceAddresses answers with the given entries (both filters still run
// on them) for the lifetime of the object.
class ScopedInterfaceAddresses {
 public:
  explicit ScopedInterfaceAddresses(std::vector<InterfaceAddress> entries);
  ~ScopedInterfaceAddresses();
  ScopedInterfaceAddresses(const ScopedInterfaceAddresses&) = delete;
  ScopedInterfaceAddresses& operator=(const ScopedInterfaceAddresses&) = delete;

 private:
  bool had_previous_;
  std::vector<InterfaceAddress> previous_;
};

}  // namespace platform
