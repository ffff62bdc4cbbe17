#include "platform/usbhub.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "platform/fsroot.h"

namespace platform {

namespace {

const char kUsbDevices[] = "/sys/bus/usb/devices/";

// Kernel names only: "usbN" or "N-M[.M...]".
bool IsDeviceName(const std::string& name) {
  return !name.empty() && name.size() < 64 &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'u' || c == 's' ||
                  c == 'b';
         });
}

bool Read(const std::string& dev, const char* attr, std::string* out) {
  if (!IsDeviceName(dev)) return false;
  return ReadRootedFile(kUsbDevices + dev + "/" + attr, out).ok();
}

bool Exists(const std::string& dev) {
  std::error_code ec;
  return IsDeviceName(dev) && std::filesystem::exists(RootedPath(kUsbDevices + dev), ec);
}

uint32_t Number(const std::string& text, int base) {
  uint32_t v = 0;
  size_t a = 0;
  while (a < text.size() && text[a] == ' ') ++a;
  std::from_chars(text.data() + a, text.data() + text.size(), v, base);
  return v;
}

std::string Child(const std::string& hub, uint32_t port) {
  if (hub.rfind("usb", 0) == 0) return hub.substr(3) + "-" + std::to_string(port);
  return hub + "." + std::to_string(port);
}

std::string Descriptors(const std::string& dev) {
  std::string d;
  if (!Read(dev, "descriptors", &d)) d.clear();
  return d;
}

}  // namespace

bool UsbRootHubName(int HostController, std::string* Name) {
  if (HostController < 0) return false;
  const std::string name = "usb" + std::to_string(HostController + 1);
  if (!Exists(name)) return false;
  *Name = name;
  return true;
}

bool UsbHubPortCount(const std::string& Hub, uint32_t* Ports) {
  std::string t;
  if (!Read(Hub, "maxchild", &t)) return false;
  *Ports = Number(t, 10);
  return true;
}

bool UsbConnectionInformation(const std::string& Hub, uint32_t Port, UsbConnectionInfo* Info) {
  uint32_t ports = 0;
  if (!UsbHubPortCount(Hub, &ports) || Port < 1 || Port > ports) return false;
  *Info = UsbConnectionInfo{};
  const std::string dev = Child(Hub, Port);
  if (!Exists(dev)) return true;
  Info->ConnectionStatus = 1;
  const std::string d = Descriptors(dev);
  std::memcpy(Info->DeviceDescriptor.data(), d.data(), std::min<size_t>(18, d.size()));
  Info->DeviceIsHub = d.size() > 4 && static_cast<uint8_t>(d[4]) == 9;
  std::string t;
  if (Read(dev, "devnum", &t)) Info->DeviceAddress = static_cast<uint8_t>(Number(t, 10));
  return true;
}

bool UsbConnectionName(const std::string& Hub, uint32_t Port, std::string* Name) {
  const std::string dev = Child(Hub, Port);
  if (!Exists(dev)) return false;
  *Name = dev;
  return true;
}

bool UsbConfigurationDescriptor(const std::string& Hub, uint32_t Port, size_t MaxBytes,
                                std::string* Data) {
  const std::string d = Descriptors(Child(Hub, Port));
  if (d.size() <= 18) return false;
  *Data = d.substr(18, MaxBytes);
  return true;
}

bool UsbStringDescriptor(const std::string& Hub, uint32_t Port, UsbString Which,
                         std::string* Text) {
  const char* attr = Which == UsbString::kManufacturer ? "manufacturer"
                     : Which == UsbString::kProduct    ? "product"
                                                       : "serial";
  std::string t;
  if (!Read(Child(Hub, Port), attr, &t)) return false;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  *Text = t;
  return true;
}

}  // namespace platform
