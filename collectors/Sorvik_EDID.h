// The decoded fields of an EDID base block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvik {

struct TEDIDRecord {
  std::string Name;           // monitor name descriptors (tag 0xFC)
  std::string ProductNumber;  // monitor serial-number descriptors (tag 0xFF)
  uint8_t Width = 0, Height = 0;  // bytes 21, 22: maximum image size in cm
  uint32_t SerialNumber = 0;      // bytes 12-15
  uint16_t Week = 0;              // byte 16
  uint16_t Year = 0;              // byte 17 + 1990
  uint16_t ManufacturerCode = 0;  // bytes 8-9, byte 8 low
  uint16_t ProductCode = 0;       // bytes 10-11
  double Gamma = 0;               // (byte 23 + 100) / 100
  std::string Version;            // "%d.%d" of bytes 18, 19
  std::string PNPID;              // three letters from bytes 8-9
  bool operator==(const TEDIDRecord&) const = default;
};

// Decodes the 128-byte base block at the start of Block (Size bytes; missing bytes count as
// zero). The second to fourth 18-byte descriptors (offsets 72, 90, 108) are read for names
// and serial texts: tag at +3, text at +5, 13 bytes.
void DecodeEDID(const uint8_t* Block, size_t Size, TEDIDRecord& EDID);

}  // namespace sorvik
