// Byte strings in the order std::less gives them: by memcmp over the common length, then the
// shorter first. GCC 12 at -O3 reads std::less<std::vector<std::uint8_t>> as a memcmp with a
// bound from the vectors' size difference and warns (-Wstringop-overread, a false positive);
// this comparison gives it nothing to warn about.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace varnex {

struct TVARNEXByteStringLess {
  bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
    const std::size_t common = std::min(a.size(), b.size());
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    return order != 0 ? order < 0 : a.size() < b.size();
  }
};

}  // namespace varnex
