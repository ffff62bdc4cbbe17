// Device registry properties of a device information set, read as text, bytes, number or
// GUID; and the unified device properties as text. Failures give empty results.
#pragma once

#include <cstdint>
#include <string>

#include "platform/devinfo.h"

namespace sorvik {

// REG_SZ up to its first NUL, REG_MULTI_SZ as its items joined by ", "; other types empty.
std::string GetDeviceRegistryPropertyStr(platform::HDEVINFO DevInfo, platform::SP_DEVINFO_DATA DevData,
                                         uint32_t Property);
// True when the property fit into Buffer (Size bytes).
bool GetDeviceRegistryPropertyBuf(platform::HDEVINFO DevInfo, platform::SP_DEVINFO_DATA DevData,
                                  uint32_t Property, void* Buffer, uint32_t Size);
// The 32-bit value; 0 when it cannot be read.
uint32_t GetDeviceRegistryPropertyDWORD(platform::HDEVINFO DevInfo,
                                        platform::SP_DEVINFO_DATA DevData, uint32_t Property);
// The GUID of a text or binary property; all zero when nothing could be read or the text is
// no GUID.
void GetDeviceRegistryPropertyGUID(platform::HDEVINFO DevInfo, platform::SP_DEVINFO_DATA DevData,
                                   uint32_t Property, platform::GUID& Guid);
// Appends each item of a double-NUL terminated list, ", " before an item whenever Text is
// not empty. Reads at most MaxChars characters.
void JoinMultiString(const char16_t* List, size_t MaxChars, std::string& Text);

// A unified device property read into a zeroed 513-byte buffer: a text up to its first NUL
// (of a list its first item), empty when missing or too large.
std::string GetDevicePropertyText(platform::HDEVINFO DevInfo, platform::SP_DEVINFO_DATA& DevData,
                                  const platform::DEVPROPKEY& Key);
// The raw bytes of a unified property into Buffer (Size bytes, zeroed first); false when
// missing or too large.
bool GetDevicePropertyBuf(platform::HDEVINFO DevInfo, platform::SP_DEVINFO_DATA& DevData,
                          const platform::DEVPROPKEY& Key, void* Buffer, uint32_t Size);

// The property keys the collectors read.
namespace devpkey {
inline constexpr platform::GUID kDevice{0xA45C254E, 0xDF1C, 0x4EFD,
                                        {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}};
inline constexpr platform::GUID kRelations{0x4340A6C5, 0x93FA, 0x4706,
                                           {0x97, 0x2C, 0x7B, 0x64, 0x80, 0x08, 0xA5, 0xA7}};
inline constexpr platform::GUID kDriver{0xA8B865DD, 0x2E3D, 0x4094,
                                        {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}};
inline constexpr platform::GUID kInstance{0x78C34FC8, 0x104A, 0x4ACA,
                                          {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}};
inline constexpr platform::DEVPROPKEY Key(const platform::GUID& g, uint32_t pid) {
  return platform::DEVPROPKEY{g, pid};
}
}  // namespace devpkey

}  // namespace sorvik
