// The requests of the USB host-controller and hub drivers, answered from sysfs
// (/sys/bus/usb/devices below the fixture root).
//
// Host controller i (0-based) is the bus usb<i+1>; its root hub is named "usb<i+1>". A hub's
// ports are 1..maxchild; the device on port M of the root hub "usbN" is "N-M", of a hub "H"
// it is "H.M" (the kernel's names, never device-supplied strings). The device descriptor and
// the configuration descriptors come from the "descriptors" file, the device address from
// "devnum", the strings from the kernel's cached "manufacturer", "product" and "serial".
// Connection status: 1 when a device is on the port, else 0. Driver keys: absent.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct UsbConnectionInfo {
  std::array<uint8_t, 18> DeviceDescriptor{};
  bool DeviceIsHub = false;  // bDeviceClass 9
  uint8_t DeviceAddress = 0;
  uint8_t ConnectionStatus = 0;
};

enum class UsbString { kManufacturer, kProduct, kSerial };

// False when the host controller i does not exist.
bool UsbRootHubName(int HostController, std::string* Name);
// bNumberOfPorts of a hub; false when the hub is not there.
bool UsbHubPortCount(const std::string& Hub, uint32_t* Ports);
// False when the hub or port does not exist.
bool UsbConnectionInformation(const std::string& Hub, uint32_t Port, UsbConnectionInfo* Info);
// The name of the hub on a port; false when no device is there.
bool UsbConnectionName(const std::string& Hub, uint32_t Port, std::string* Name);
// The configuration descriptor of the device on a port with everything after it, at most
// MaxBytes; false when there is none.
bool UsbConfigurationDescriptor(const std::string& Hub, uint32_t Port, size_t MaxBytes,
                                std::string* Data);
// A string of the device on a port (UTF-8); false when the device has none.
bool UsbStringDescriptor(const std::string& Hub, uint32_t Port, UsbString Which,
                         std::string* Text);

}  // namespace platform
