// The network calculator: IPv4 texts and numbers, the local network, and the address boxes
// of the IP-range dialog.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace audit {

// An address text that is no IPv4 address; the message names it.
class EIpAddressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The address without one line end (LF or CR LF), then strictly four decimal octets
// (inet_pton); nothing else, no blanks.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
// As ParseIpv4, first octet most significant; raises EIpAddressError.
std::uint32_t IpToNum(std::string_view text);
// Dotted decimal.
std::string NumToIp(std::uint32_t num);

// The network of an address and its mask.
struct TNetworkCalc {
  std::uint32_t Address = 0xC0A80101;  // 192.168.1.1
  std::uint32_t Mask = 0xFFFFFF00;     // 255.255.255.0
  std::uint32_t NetworkAddress() const { return Address & Mask; }
  std::uint32_t BroadcastAddress() const { return (Address & Mask) | ~Mask; }
};

// The first IPv4 adapter that is up, not loopback and not 0.0.0.0 (getifaddrs); the
// 192.168.1.1/24 default when there is none or its mask is unreadable.
TNetworkCalc LocalNetwork();

// A box of addresses: per octet a range from From to To (the dialog's "von" and "bis").
struct TIpBox {
  std::array<int, 4> From{}, To{};
};
inline constexpr std::uint64_t kMaxIpListCount = 65536;
// Addresses in the box: the product of the octet spans; 0 when any To is below its From.
std::uint64_t IpBoxCount(const TIpBox& box);
// The box's addresses, first octet outermost. Raises std::length_error naming the count
// when it holds more than kMaxIpListCount; the list is then empty.
std::vector<std::string> BuildIpList(const TIpBox& box);
// The dialog's preset: network address to broadcast address, the fourth "von" octet 1 when
// it is 0, the fourth "bis" octet 254 when it is 255.
TIpBox PresetIpRange(const TNetworkCalc& calc);

}  // namespace audit
