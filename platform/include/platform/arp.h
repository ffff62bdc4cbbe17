// The ARP table (GetIpNetTable / SendARP): IPv4 neighbours and their hardware addresses from
// /proc/net/arp under the fixture root, and the resolution of one address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A complete entry of the table (flag ATF_COM): the address, the interface and the hardware
// address as upper-case hyphen text ("AA-BB-CC-DD-EE-FF").
struct ArpEntry {
  std::string Address;
  std::string Device;
  std::string Mac;
};

// The entries of /proc/net/arp text; the header line, incomplete entries and malformed lines
// are left out.
std::vector<ArpEntry> ParseArpTable(std::string_view text);

// "aa:bb:cc:dd:ee:ff" as "AA-BB-CC-DD-EE-FF"; empty unless it is six two-digit hexadecimal
// groups separated by ":" and not all zero.
std::string MacToHyphenText(std::string_view colon_text);

// True for six two-digit upper-case hexadecimal groups joined by "-".
bool IsHyphenMac(std::string_view text);

// The table's hardware address of an IPv4 address (dotted quad); empty when it has none.
std::string ArpLookup(std::string_view address);

// The hardware address of an IPv4 address, empty when it cannot be resolved:
// - an address of this machine's own non-loopback interface: /sys/class/net/<if>/address;
// - 127.0.0.0/8: the ARP table only;
// - otherwise the ARP table; without an entry one UDP datagram to port 9 of the address
//   makes the kernel resolve it, and the table is polled for up to wait_ms.
std::string ResolveMacAddress(std::string_view address, int wait_ms = 1000);

}  // namespace platform
