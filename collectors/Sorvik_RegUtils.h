// Registry readers of the collectors: a read-only registry object, values as text whatever
// their type, resource lists, device locations, mounted devices and friendly names.
//
// Missing keys or values give empty results; the type and read errors named below raise
// platform::ERegistryException with the run-time library's texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace sorvik {

// A registry object (the caller owns it) on the root key, opened for KEY_READ (with the
// 64-bit view for a 32-bit process on 64-bit Windows).
std::unique_ptr<platform::TRegistry> CreateRegReader(platform::HKEY RootKey);

// The string value; empty when the key or value is missing. A value that is no string raises
// "Ungültiger Datentyp für '<name>'".
std::string ReadRegString(platform::HKEY RootKey, const std::string& Key,
                          const std::string& Name);
// Any value as text: strings as they are (expandable ones expanded), a dword in decimal, the
// first string of a multi-string, other data as bytes (hexadecimal pairs, or characters with
// "." for those below 32). Empty when the key or value is missing. A big-endian dword raises
// the type error.
std::string ReadRegValueAsStr(platform::HKEY RootKey, const std::string& Key,
                              const std::string& Name, bool AsHex);
// A REG_DWORD of the open key. Raises "Fehler beim Holen der Daten für '<name>'" when the read
// fails and "Ungültiger Datentyp für '<name>'" for another type.
uint32_t ReadRegDWORD(platform::TRegistry& Registry, const std::string& Name);

// The first REG_RESOURCE_LIST value below the HKLM Key (sub-keys in case-insensitive order).
void FindResourceListKey(const std::string& Key, std::string& Path, std::string& ValueName);
// Bus, device and function of a location text ("PCI bus 3, device 0, function 1" or one with
// the numbers in parentheses); all -1 when the text holds no ",".
void ParseLocationInfo(const std::string& Location, int32_t& Bus, int32_t& Device,
                       int32_t& Function);
// "<drive letter or value name>=<device text>" lines of HKLM SYSTEM\MountedDevices.
void GetMountedDevices(std::vector<std::string>& List, bool DriveLettersOnly, bool Clean);
// FriendlyName of HKLM SYSTEM\CurrentControlSet\Enum\<id>; empty when absent.
std::string GetDeviceFriendlyName(const std::string& DeviceInstanceId);

}  // namespace sorvik
