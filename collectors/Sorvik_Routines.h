// Windows helper routines of the collectors: product keys and session kind, operating-system
// facts, files, folders, disks and versions, processes, tokens and accounts.
//
// The routines report failure through their results (False, 0, -1, empty text) and do not
// raise. Linux facts reach them through the platform layer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvik {

// ---------------------------------------------------------------------------------------------
// Product keys and session detection
// ---------------------------------------------------------------------------------------------

// The 24 key digits; digit value v is KeyAlphabet[v].
inline constexpr char KeyAlphabet[] = "BCDFGHJKMPQRTVWXY2346789";

using TProductKeyBytes = std::array<uint8_t, 15>;

// Older layout: 25 key digits in five groups of five ("BBBBB-BBBBB-...").
std::string DecodeProductKey(TProductKeyBytes KeyBytes);
// Newer layout (Windows 8 on): the digits with the "N" inserted after L of them.
std::string DecodeProductKeyN(TProductKeyBytes KeyBytes);
// The key of a DigitalProductId value: offset 52 for a value of at most 164 bytes, else 808;
// empty when the value is too short. NewerLayout clears bit 3 of the last key byte and
// decodes with DecodeProductKeyN.
std::string DecodeDigitalProductId(const std::vector<uint8_t>& Data, bool NewerLayout);
// True when the running Windows version asks for the newer layout (above 6.1).
bool UsesNewerKeyLayout(uint32_t Major, uint32_t Minor);

enum class TSessionType : uint8_t { stLocal, stVMWare, stVPC, stVBOX, stQEMU, stTerminal, stCitrix };

// A set of TSessionType, one bit per member.
struct TSessionTypes {
  uint8_t Bits = 0;
  bool Has(TSessionType t) const { return Bits & (1u << static_cast<unsigned>(t)); }
  void Include(TSessionType t) { Bits = static_cast<uint8_t>(Bits | (1u << static_cast<unsigned>(t))); }
  bool operator==(const TSessionTypes&) const = default;
};

inline constexpr const char* SessionTypeNames[] = {"Local",      "VMWare", "VirtualPC",
                                                   "VirtualBox", "QEMU",   "Terminal",
                                                   "Citrix"};

// Names of the members joined by "+" in the order Local, Terminal, Citrix, VMWare, VirtualPC,
// VirtualBox, QEMU; empty for an empty set.
std::string SessionTypesToText(TSessionTypes Types);
int SetByteToInt(TSessionTypes Types);
TSessionTypes IntToSetByte(int Value);

}  // namespace sorvik
