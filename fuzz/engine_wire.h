// What the wire-frame targets share: one engine manager and the default key's cipher.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/server/varnexsv_frame.h"

namespace fuzz {

inline varnex::TVARNEXEngineManager& WireEngine() {
  static varnex::TVARNEXEngineManager engine;
  return engine;
}

inline varnex::TVARNEXCryptoContext& WireCipher() {
  static varnex::TVARNEXCryptoContext cipher = [] {
    varnex::TVARNEXCryptoContext c;
    varnex::MakeWireCipher(WireEngine(), varnex::DefaultEnginePassword, c);
    return c;
  }();
  return cipher;
}

// Decodes data[1..] as one message under a 1 MiB cap, encrypted when bit 0 of data[0] is
// set; false when the frame is refused (or there is no byte 0).
inline bool DecodeWire(varnex::TVARNEXMessageReader& reader, const uint8_t* data, size_t size) {
  return size >= 1 && reader.DecodeBytes(data + 1, size - 1, (data[0] & 1) ? &WireCipher() : nullptr);
}

}  // namespace fuzz
