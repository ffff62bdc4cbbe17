#include "collectors/Sorvik_SetupApi.h"

#include <cstring>
#include <vector>

#include "platform/text.h"

namespace sorvik {

using namespace platform;

namespace {

// UTF-16LE bytes as characters (an odd last byte is dropped).
std::u16string WideOf(const std::vector<BYTE>& b) {
  std::u16string w(b.size() / 2, u'\0');
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  return w;
}

std::string UpToNul(const std::u16string& w) {
  return Utf16ToUtf8(std::u16string_view(w.data(), std::min(w.find(u'\0'), w.size())));
}

}  // namespace

void JoinMultiString(const char16_t* List, size_t MaxChars, std::string& Text) {
  size_t i = 0;
  while (i < MaxChars && List[i] != u'\0') {
    size_t j = i;
    while (j < MaxChars && List[j] != u'\0') ++j;
    if (!Text.empty()) Text += ", ";
    Text += Utf16ToUtf8(std::u16string_view(List + i, j - i));
    i = j + 1;
  }
}

std::string GetDeviceRegistryPropertyStr(HDEVINFO DevInfo, SP_DEVINFO_DATA DevData,
                                         uint32_t Property) {
  DWORD type = REG_SZ, size = 0;
  if (SetupDiGetDeviceRegistryPropertyW(DevInfo, &DevData, Property, &type, nullptr, 0, &size) ||
      SetupGetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) ||
      (type != REG_SZ && type != REG_MULTI_SZ))
    return {};
  std::vector<BYTE> buf(size + 2, 0);  // room for a closing NUL the data may lack
  if (!SetupDiGetDeviceRegistryPropertyW(DevInfo, &DevData, Property, &type, buf.data(), size,
                                         &size))
    return {};
  const std::u16string w = WideOf(buf);
  if (type == REG_SZ) return UpToNul(w);
  std::string out;
  JoinMultiString(w.data(), w.size(), out);
  return out;
}

bool GetDeviceRegistryPropertyBuf(HDEVINFO DevInfo, SP_DEVINFO_DATA DevData, uint32_t Property,
                                  void* Buffer, uint32_t Size) {
  DWORD type = REG_BINARY, needed = 0;
  return SetupDiGetDeviceRegistryPropertyW(DevInfo, &DevData, Property, &type,
                                           static_cast<BYTE*>(Buffer), Size, &needed);
}

uint32_t GetDeviceRegistryPropertyDWORD(HDEVINFO DevInfo, SP_DEVINFO_DATA DevData,
                                        uint32_t Property) {
  uint32_t v = 0;
  DWORD type = REG_DWORD, needed = 0;
  BYTE buf[4] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(DevInfo, &DevData, Property, &type, buf, 4, &needed))
    return 0;
  std::memcpy(&v, buf, 4);
  return v;
}

void GetDeviceRegistryPropertyGUID(HDEVINFO DevInfo, SP_DEVINFO_DATA DevData, uint32_t Property,
                                   GUID& Guid) {
  Guid = GUID{};
  const std::string text = GetDeviceRegistryPropertyStr(DevInfo, DevData, Property);
  if (!text.empty()) {
    // A malformed text leaves the GUID zero instead of failing the whole refresh.
    if (!TextToGuid(text, &Guid)) Guid = GUID{};
    return;
  }
  DWORD type = REG_BINARY, size = 0;
  if (SetupDiGetDeviceRegistryPropertyW(DevInfo, &DevData, Property, &type, nullptr, 0, &size) ||
      SetupGetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
    return;
  std::vector<BYTE> buf(size);
  if (!SetupDiGetDeviceRegistryPropertyW(DevInfo, &DevData, Property, &type, buf.data(), size,
                                         &size))
    return;
  BYTE raw[16] = {};
  std::memcpy(raw, buf.data(), std::min<size_t>(16, buf.size()));
  std::memcpy(&Guid.Data1, raw, 4);
  std::memcpy(&Guid.Data2, raw + 4, 2);
  std::memcpy(&Guid.Data3, raw + 6, 2);
  std::memcpy(Guid.Data4.data(), raw + 8, 8);
}

bool GetDevicePropertyBuf(HDEVINFO DevInfo, SP_DEVINFO_DATA& DevData, const DEVPROPKEY& Key,
                          void* Buffer, uint32_t Size) {
  std::memset(Buffer, 0, Size);
  DWORD type = 0, needed = 0;
  return SetupDiGetDevicePropertyW(DevInfo, &DevData, &Key, &type, static_cast<BYTE*>(Buffer),
                                   Size, &needed, 0);
}

std::string GetDevicePropertyText(HDEVINFO DevInfo, SP_DEVINFO_DATA& DevData,
                                  const DEVPROPKEY& Key) {
  std::vector<BYTE> buf(513, 0);
  if (!GetDevicePropertyBuf(DevInfo, DevData, Key, buf.data(), 513)) return {};
  return UpToNul(WideOf(buf));
}

}  // namespace sorvik
