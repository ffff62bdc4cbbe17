// Helpers shared by the SMBIOS decoder sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "collectors/ORU_SMBIOS.h"

namespace sorvik::smbios_internal {

// Ordinal code - 1 when the code has a member among Count, else kNoMember.
template <typename E>
E CodeMinusOne(uint8_t Code, size_t Count) {
  return static_cast<E>(Code >= 1 && Code <= Count ? Code - 1 : kNoMember);
}

template <typename E>
E Member(unsigned Ordinal) {
  return static_cast<E>(Ordinal);
}

// "Prefix" followed by the decimal index ("Processor_0").
inline std::string Numbered(const char* Prefix, size_t Index) {
  return Prefix + std::to_string(Index);
}

}  // namespace sorvik::smbios_internal
