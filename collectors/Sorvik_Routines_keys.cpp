// Product keys and session detection.
#include "collectors/Sorvik_Routines.h"

namespace sorvik {
namespace {

// Divides the 15-byte little-endian number by 24 in place; returns the remainder.
unsigned DivideBy24(TProductKeyBytes& key) {
  unsigned r = 0;
  for (int i = 14; i >= 0; --i) {
    unsigned c = r * 256 + key[static_cast<size_t>(i)];
    key[static_cast<size_t>(i)] = static_cast<uint8_t>(c / 24);
    r = c % 24;
  }
  return r;
}

}  // namespace

std::string DecodeProductKey(TProductKeyBytes KeyBytes) {
  std::string result;
  for (int n = 29; n >= 1; --n) {
    if (n % 6 == 0)
      result.insert(result.begin(), '-');
    else
      result.insert(result.begin(), KeyAlphabet[DivideBy24(KeyBytes)]);
  }
  return result;
}

std::string DecodeProductKeyN(TProductKeyBytes KeyBytes) {
  std::string digits;
  unsigned last = 0;
  for (int round = 0; round < 25; ++round) {
    last = DivideBy24(KeyBytes);
    digits.insert(digits.begin(), KeyAlphabet[last]);
  }
  std::string key = digits.substr(1, last) + "N" + digits.substr(last + 1);
  for (size_t pos : {5u, 11u, 17u, 23u})
    if (key.size() >= pos) key.insert(pos, "-");
  return key;
}

bool UsesNewerKeyLayout(uint32_t Major, uint32_t Minor) {
  return Major > 6 || (Major == 6 && Minor >= 2);
}

std::string DecodeDigitalProductId(const std::vector<uint8_t>& Data, bool NewerLayout) {
  const size_t offset = Data.size() <= 164 ? 52 : 808;
  if (Data.size() < offset + 15) return "";
  TProductKeyBytes key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = Data[offset + i];
  if (!NewerLayout) return DecodeProductKey(key);
  key[14] &= 0xF7;
  return DecodeProductKeyN(key);
}

std::string SessionTypesToText(TSessionTypes Types) {
  static constexpr TSessionType kOrder[] = {
      TSessionType::stLocal, TSessionType::stTerminal, TSessionType::stCitrix,
      TSessionType::stVMWare, TSessionType::stVPC, TSessionType::stVBOX, TSessionType::stQEMU};
  std::string text;
  for (TSessionType t : kOrder)
    if (Types.Has(t)) text += std::string(SessionTypeNames[static_cast<size_t>(t)]) + "+";
  if (!text.empty()) text.pop_back();
  return text;
}

int SetByteToInt(TSessionTypes Types) { return Types.Bits & 0x7F; }

TSessionTypes IntToSetByte(int Value) { return TSessionTypes{static_cast<uint8_t>(Value & 0x7F)}; }

}  // namespace sorvik
