#include "audit/NetCalc.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/netif.h"

namespace audit {

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 15) return std::nullopt;
  const std::string z(text);  // inet_pton reads to the terminating zero: an inner zero ends it early
  if (z.find('\0') != std::string::npos) return std::nullopt;
  in_addr a{};
  if (inet_pton(AF_INET, z.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

std::uint32_t IpToNum(std::string_view text) {
  const auto n = ParseIpv4(text);
  if (!n) throw EIpAddressError("'" + std::string(text.substr(0, 64)) + "' is not a valid IP address");
  return *n;
}

std::string NumToIp(std::uint32_t num) {
  return std::to_string(num >> 24) + "." + std::to_string((num >> 16) & 0xFF) + "." +
         std::to_string((num >> 8) & 0xFF) + "." + std::to_string(num & 0xFF);
}

TNetworkCalc LocalNetwork() {
  TNetworkCalc calc;
  std::vector<platform::IPv4Network> all;
  if (!platform::ListIPv4Networks(&all).ok()) return calc;
  for (const auto& e : all) {
    const auto a = ParseIpv4(e.address), m = ParseIpv4(e.netmask);
    if (!a || *a == 0 || *a == 0x7F000001) continue;
    if (!m) return calc;
    calc.Address = *a;
    calc.Mask = *m;
    return calc;
  }
  return calc;
}

std::uint64_t IpBoxCount(const TIpBox& box) {
  std::uint64_t n = 1;
  for (int k = 0; k < 4; ++k) {
    const int from = std::clamp(box.From[k], 0, 255), to = std::clamp(box.To[k], 0, 255);
    if (to < from) return 0;
    n *= static_cast<std::uint64_t>(to - from + 1);
  }
  return n;
}

std::vector<std::string> BuildIpList(const TIpBox& box) {
  const std::uint64_t count = IpBoxCount(box);
  if (count > kMaxIpListCount)
    throw std::length_error("The range holds " + std::to_string(count) + " addresses, more than " +
                            std::to_string(kMaxIpListCount));
  std::array<int, 4> f{}, t{};
  for (int k = 0; k < 4; ++k) {
    f[k] = std::clamp(box.From[k], 0, 255);
    t[k] = std::clamp(box.To[k], 0, 255);
  }
  std::vector<std::string> list;
  list.reserve(count);
  for (int a = f[0]; a <= t[0]; ++a)
    for (int b = f[1]; b <= t[1]; ++b)
      for (int c = f[2]; c <= t[2]; ++c)
        for (int d = f[3]; d <= t[3]; ++d)
          list.push_back(std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
                         std::to_string(d));
  return list;
}

TIpBox PresetIpRange(const TNetworkCalc& calc) {
  const std::uint32_t first = calc.NetworkAddress(), last = calc.BroadcastAddress();
  TIpBox box;
  for (int k = 0; k < 4; ++k) {
    box.From[k] = static_cast<int>((first >> (24 - 8 * k)) & 0xFF);
    box.To[k] = static_cast<int>((last >> (24 - 8 * k)) & 0xFF);
  }
  if (box.From[3] == 0) box.From[3] = 1;
  if (box.To[3] == 255) box.To[3] = 254;
  return box;
}

}  // namespace audit
