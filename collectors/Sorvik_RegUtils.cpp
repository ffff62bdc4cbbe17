#include "collectors/Sorvik_RegUtils.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Windows.h"
#include "platform/system.h"
#include "platform/text.h"

namespace sorvik {
namespace {

using platform::ERegistryException;
using platform::RegValue;

constexpr size_t kExpandBufferChars = 4096;
constexpr size_t kMountedDeviceMaxBytes = 2048;

std::string InvalidType(const std::string& name) {
  return "Ung\u00fcltiger Datentyp f\u00fcr '" + name + "'";
}

// The character of code c (0..255) in UTF-8.
void AppendLatin1(std::string& out, uint8_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string BytesAs8Bit(const std::vector<platform::BYTE>& data) {
  std::string out;
  for (uint8_t b : data) {
    if (b == 0) break;
    AppendLatin1(out, b);
  }
  return out;
}

// The number in the two characters before position end (1 = first), trimmed; 0 when none.
int32_t TwoDigitsBefore(const std::string& text, size_t end) {
  const size_t from = end >= 2 ? end - 2 : 0;
  const std::string part = Trim(text.substr(from, end - from));
  int32_t v = 0;
  auto r = std::from_chars(part.data(), part.data() + part.size(), v);
  return (r.ec == std::errc() && r.ptr == part.data() + part.size()) ? v : 0;
}

}  // namespace

std::unique_ptr<platform::TRegistry> CreateRegReader(platform::HKEY RootKey) {
  auto reg = std::make_unique<platform::TRegistry>(
      IsWow64() ? platform::KEY_READ | platform::KEY_WOW64_64KEY : platform::KEY_READ);
  reg->SetRootKey(RootKey);
  return reg;
}

std::string ReadRegString(platform::HKEY RootKey, const std::string& Key, const std::string& Name) {
  auto reg = CreateRegReader(RootKey);
  if (!reg->OpenKeyReadOnly(Key)) return "";
  return reg->ReadString(Name);
}

std::string ReadRegValueAsStr(platform::HKEY RootKey, const std::string& Key,
                              const std::string& Name, bool AsHex) {
  auto reg = CreateRegReader(RootKey);
  if (!reg->OpenKeyReadOnly(Key)) return "";
  RegValue v;
  if (!reg->ReadRawValue(Name, &v)) return "";
  switch (v.type) {
    case platform::REG_SZ:
      return v.AsText();
    case platform::REG_EXPAND_SZ: {
      std::string out;
      platform::ExpandEnvironmentStrings(v.AsText(), &out, kExpandBufferChars);
      return out;
    }
    case platform::REG_DWORD:
      return std::to_string(reg->ReadInteger(Name));
    case platform::REG_DWORD_BIG_ENDIAN:
      throw ERegistryException(InvalidType(Name));
    case platform::REG_MULTI_SZ:
      return v.AsText();
    default:
      break;
  }
  std::string out;
  for (uint8_t b : v.data) {
    if (AsHex) {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%2.2x ", b);
      out += hex;
    } else if (b > 31) {
      AppendLatin1(out, b);
    } else {
      out += '.';
    }
  }
  if (AsHex && !out.empty()) out.pop_back();
  return out;
}

uint32_t ReadRegDWORD(platform::TRegistry& Registry, const std::string& Name) {
  return static_cast<uint32_t>(Registry.ReadInteger(Name));
}

void FindResourceListKey(const std::string& Key, std::string& Path, std::string& ValueName) {
  Path.clear();
  ValueName.clear();
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (!reg->OpenKeyReadOnly(Key)) return;
  std::vector<std::string> names = reg->GetKeyNames();
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareNames(a, b) < 0;
  });
  for (const std::string& name : names) {
    auto sub = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
    const std::string path = Key + "\\" + name;
    if (!sub->OpenKeyReadOnly(path)) continue;
    for (const std::string& value : sub->GetValueNames()) {
      RegValue v;
      if (sub->ReadRawValue(value, &v) && v.type == platform::REG_RESOURCE_LIST) {
        Path = path;
        ValueName = value;
        break;
      }
    }
    sub->CloseKey();
    if (!Trim(Path).empty()) return;
  }
}

void ParseLocationInfo(const std::string& Location, int32_t& Bus, int32_t& Device,
                       int32_t& Function) {
  Bus = Device = Function = -1;
  if (Location.empty()) return;
  std::string s = Location;
  const size_t open = s.find('(');
  if (open != std::string::npos) {
    s = s.substr(open + 1);
    s = s.substr(0, s.find(')'));
    std::string spaced;
    for (char c : s) spaced += c == ',' ? std::string(", ") : std::string(1, c);
    s = " " + spaced;
  }
  size_t comma = s.find(',');
  if (comma == std::string::npos) return;
  Bus = TwoDigitsBefore(s, comma);
  s = s.substr(comma + 1);
  comma = s.find(',');
  Device = TwoDigitsBefore(s, comma == std::string::npos ? 0 : comma);
  if (comma != std::string::npos) s = s.substr(comma + 1);
  Function = TwoDigitsBefore(s, s.size());
}

void GetMountedDevices(std::vector<std::string>& List, bool DriveLettersOnly, bool Clean) {
  List.clear();
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (!reg->OpenKeyReadOnly("SYSTEM\\MountedDevices")) return;
  for (const std::string& name : reg->GetValueNames()) {
    const bool dos = StartsText("\\DosDevices\\", name);
    if (DriveLettersOnly && !dos) continue;
    RegValue v;
    if (!reg->ReadRawValue(name, &v) || v.data.empty() || v.data.size() > kMountedDeviceMaxBytes)
      continue;
    std::string text;
    if (v.data.size() < 33) {
      text = BytesAs8Bit(v.data);
    } else {
      text = v.AsText();
      if (text.rfind("???", 0) == 0) text = BytesAs8Bit(v.data);
    }
    if (Clean) {
      size_t at = text.find("\\#??#");
      if (at != std::string::npos) text.erase(0, at + 5);
      at = text.find("_??_");
      if (at != std::string::npos) text.erase(0, at + 4);
      std::replace(text.begin(), text.end(), '#', '\\');
    }
    const std::string label = dos && name.size() >= 13 ? name.substr(12, 1) : name;
    List.push_back(label + "=" + text);
  }
}

std::string GetDeviceFriendlyName(const std::string& DeviceInstanceId) {
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (!reg->OpenKeyReadOnly("SYSTEM\\CurrentControlSet\\Enum\\" + DeviceInstanceId)) return "";
  try {
    return reg->ReadString("FriendlyName");
  } catch (const ERegistryException&) {
    return "";
  }
}

}  // namespace sorvik
