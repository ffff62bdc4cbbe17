/*
 * Turns the raw bytes of a display's EDID block into a TEDIDRecord. DecodeEDID copies the input
 * into a zero-filled local block, resets the record, gathers the descriptor texts and then reads
 * the numeric fields at fixed offsets. DescriptorText cleans each text; Upper only serves to
 * compare texts without regard to ASCII case.
 */
#include "collectors/Sorvik_EDID.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "collectors/RtlUtils.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace sorvik {

namespace {

// The 13-byte text of a descriptor: ends at two NULs in a row, NULs skipped, trimmed, from
// the OEM code page.
std::string DescriptorText(const uint8_t* text) {
  std::string raw;
  for (int i = 0; i < 13; ++i) {
    if (text[i] == 0) {
      // A lone NUL is skipped, so A, NUL, B gives AB, but nothing after a pair of NULs is read.
      if (i + 1 < 13 && text[i + 1] == 0) break;
      continue;
    }
    raw.push_back(static_cast<char>(text[i]));
  }
  raw = Trim(raw);
  return Trim(platform::Utf16ToUtf8(platform::CodePageToUtf16(raw, platform::kOemCodePage)));
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void DecodeEDID(const uint8_t* Block, size_t Size, TEDIDRecord& EDID) {
  uint8_t b[128] = {};
  std::memcpy(b, Block, std::min<size_t>(Size, 128));
  EDID = TEDIDRecord{};
  const size_t slots[3] = {72, 90, 108};
  for (int d = 0; d < 3; ++d) {
    const uint8_t* slot = b + slots[d];
    const uint8_t tag = slot[3];
    if (tag != 0xFC && tag != 0xFF) continue;
    // Display descriptors begin with a zero pixel clock.
    if (slot[0] != 0 || slot[1] != 0) continue;
    std::string& target = tag == 0xFC ? EDID.Name : EDID.ProductNumber;
    const std::string text = DescriptorText(slot + 5);
    if (d == 0) {
      target = text;
    } else if (d == 1) {
      // The second slot is dropped only when it equals the target, the third when it occurs
      // anywhere in it: PANEL followed by panel stays PANEL.
      if (Upper(text) != Upper(target)) target += text;
    } else if (Upper(target).find(Upper(text)) == std::string::npos) {
      target += text;
    }
  }
  EDID.Width = b[21];
  EDID.Height = b[22];
  EDID.SerialNumber = static_cast<uint32_t>(b[12]) | (static_cast<uint32_t>(b[13]) << 8) |
                      (static_cast<uint32_t>(b[14]) << 16) | (static_cast<uint32_t>(b[15]) << 24);
  EDID.Week = b[16];
  EDID.Year = static_cast<uint16_t>(b[17] + 1990);
  EDID.ManufacturerCode = static_cast<uint16_t>(b[8] | (b[9] << 8));
  EDID.ProductCode = static_cast<uint16_t>(b[10] | (b[11] << 8));
  // A byte of 120 gives 2.2.
  EDID.Gamma = (b[23] + 100) / 100.0;
  char ver[16];
  std::snprintf(ver, sizeof ver, "%d.%d", b[18], b[19]);
  EDID.Version = ver;
  // Three five-bit letters with 1 for A: bytes 0x04 and 0x43 give 1, 2 and 3, so ABC.
  EDID.PNPID = {static_cast<char>(((b[8] & 0x7C) >> 2) + 0x40),
                static_cast<char>(((b[8] & 3) << 3) + ((b[9] & 0xE0) >> 5) + 0x40),
                static_cast<char>((b[9] & 0x1F) + 0x40)};
}

}  // namespace sorvik
