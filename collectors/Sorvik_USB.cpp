#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_USB.h"

#include <algorithm>
#include <cstring>

#include "platform/usbhub.h"

namespace sorvik {

std::string USBClassText(TUSBClass C) {
  static const char* const kTexts[] = {
      "Reserved", "Audio", "Communications", "Human interface", "Monitor",
      "Physical interface", "Power", "Printer", "Storage", "Root Hub", "Vendor Specific",
      "External Hub", "Host Controller", "<error>", "<unknown>"};
  const auto i = static_cast<size_t>(C);
  return i < std::size(kTexts) ? kTexts[i] : std::string();
}

std::string ConnectionStatusText(uint8_t Status) {
  static const char* const kTexts[] = {"No device connected", "Device connected",
                                       "Device FAILED enumeration", "Device general FAILURE",
                                       "Device caused overcurrent", "Not enough power for device"};
  return Status <= 5 ? kTexts[Status] : std::string();
}

uint8_t InterfaceClassOf(const uint8_t* Config, size_t Size) {
  if (Size < 4) return 14;
  const size_t total = std::min<size_t>(Size, Config[2] | (Config[3] << 8));
  size_t off = 0;
  while (off + 2 <= total) {
    const uint8_t len = Config[off];
    if (len < 2) break;
    if (Config[off + 1] == 4 && off + 6 <= total) {
      const uint8_t cls = Config[off + 5];
      return cls <= 9 ? cls : cls == 255 ? 10 : 11;
    }
    off += len;
  }
  return 14;
}

uint16_t MaxPowerOf(const uint8_t* Config, size_t Size, uint16_t BcdUSB) {
  if (Size < 9) return 0;
  return static_cast<uint16_t>(Config[8] * (BcdUSB >= 0x0300 ? 8 : 2));
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string CleanSerial(const std::string& Serial) {
  std::string s = Trim(Serial);
  // Hex pairs coding printable characters.
  std::string decoded;
  bool hex = s.size() >= 2;
  for (size_t i = 0; hex && i + 1 < s.size(); i += 2) {
    const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    const int v = hi * 16 + lo;
    if (hi < 0 || lo < 0 || v < 32 || v > 127) hex = false;
    else decoded.push_back(static_cast<char>(v));
  }
  if (hex && (s.size() % 2 == 0 || HexDigit(s.back()) >= 0)) s = decoded;
  for (unsigned char c : s)
    if (c < 32 || c > 127) return {};
  return Trim(s);
}

namespace {

struct Walker {
  TUSBNodes& nodes;

  void Strings(const std::string& hub, uint32_t port, TUSBDevice& d) {
    using platform::UsbString;
    const bool product = platform::UsbStringDescriptor(hub, port, UsbString::kProduct, &d.Product);
    const bool mfg = product &&
        platform::UsbStringDescriptor(hub, port, UsbString::kManufacturer, &d.Manufacturer);
    const bool serial = mfg && platform::UsbStringDescriptor(hub, port, UsbString::kSerial, &d.Serial);
    if (serial) d.Serial = CleanSerial(d.Serial);
  }

  void Config(const std::string& hub, uint32_t port, uint16_t bcd, TUSBDevice& d, uint8_t* cls) {
    std::string cfg;
    if (!platform::UsbConfigurationDescriptor(hub, port, 2048, &cfg)) {
      if (cls) *cls = 14;
      return;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(cfg.data());
    d.MaxPower = MaxPowerOf(p, cfg.size(), bcd);
    if (cls) *cls = InterfaceClassOf(p, cfg.size());
  }

  void Ports(const std::string& hub, uint32_t count, int32_t level, int32_t parent) {
    for (uint32_t port = 1; port <= count; ++port) {
      platform::UsbConnectionInfo ci;
      if (!platform::UsbConnectionInformation(hub, port, &ci)) continue;
      TUSBNode n;
      n.ParentIndex = parent;
      n.Level = level;
      n.USBDevice.Port = port;
      n.USBDevice.DeviceAddress = ci.DeviceAddress;
      n.USBDevice.ConnectionStatus = ci.ConnectionStatus;
      if (ci.ConnectionStatus != 1) {
        nodes.push_back(std::move(n));
        continue;
      }
      const uint8_t* dd = ci.DeviceDescriptor.data();
      const uint16_t bcd = static_cast<uint16_t>(dd[2] | (dd[3] << 8));
      if (ci.DeviceIsHub) {
        std::string name;
        uint32_t ports = 0;
        if (!platform::UsbConnectionName(hub, port, &name) ||
            !platform::UsbHubPortCount(name, &ports))
          continue;
        n.ConnectionName = name;
        n.USBClass = TUSBClass::usbExternalHub;
        Config(hub, port, bcd, n.USBDevice, nullptr);
        Strings(hub, port, n.USBDevice);
        nodes.push_back(std::move(n));
        Ports(name, ports, level + 1, static_cast<int32_t>(nodes.size()) - 1);
        continue;
      }
      // No driver keys and no registry history here: Keyname and ConnectionName stay empty.
      n.USBDevice.MajorVersion = static_cast<uint8_t>(bcd >> 8);
      n.USBDevice.MinorVersion = static_cast<uint8_t>(bcd & 0xFF);
      n.USBDevice.VendorID = static_cast<uint16_t>(dd[8] | (dd[9] << 8));
      n.USBDevice.ProductID = static_cast<uint16_t>(dd[10] | (dd[11] << 8));
      uint8_t cls = 14;
      Config(hub, port, bcd, n.USBDevice, &cls);
      Strings(hub, port, n.USBDevice);
      n.USBClass = static_cast<TUSBClass>(cls < 11 ? cls : 14);
      nodes.push_back(std::move(n));
    }
  }
};

}  // namespace

void EnumUSBTree(TUSBNodes& Nodes) {
  Nodes.clear();
  Walker w{Nodes};
  for (int i = 0; i <= 9; ++i) {
    std::string root;
    if (!platform::UsbRootHubName(i, &root)) continue;
    TUSBNode hc;
    hc.ConnectionName = "HCD" + std::to_string(i);
    hc.USBClass = TUSBClass::usbHostController;
    hc.ParentIndex = -1;
    hc.Level = 0;
    hc.USBDevice.Port = static_cast<uint32_t>(i);
    hc.USBDevice.ConnectionStatus = 1;
    Nodes.push_back(std::move(hc));
    const int32_t hc_index = static_cast<int32_t>(Nodes.size()) - 1;
    uint32_t ports = 0;
    if (!platform::UsbHubPortCount(root, &ports)) continue;
    TUSBNode rh;
    rh.ConnectionName = root;
    rh.USBClass = TUSBClass::usbHub;
    rh.ParentIndex = hc_index;
    rh.Level = 1;
    rh.USBDevice.ConnectionStatus = 1;
    rh.USBDevice.Port = static_cast<uint32_t>(i);
    Nodes.push_back(std::move(rh));
    w.Ports(root, ports, 2, static_cast<int32_t>(Nodes.size()) - 1);
  }
}

}  // namespace sorvik
