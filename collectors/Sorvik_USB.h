// The USB tree: node records, class and connection-status texts, the tree walk over the hub
// requests, and the serial and configuration-descriptor helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "collectors/Sorvik_Datetime.h"
#include "platform/structstg.h"

namespace sorvik {

enum class TUSBClass : uint8_t {
  usbReserved, usbAudio, usbCommunications, usbHID, usbMonitor, usbPhysicalIntf, usbPower,
  usbPrinter, usbStorage, usbHub, usbVendorSpec, usbExternalHub, usbHostController,
  usbUnknown, usbError
};

// "Reserved" .. "Host Controller"; usbUnknown "<error>", usbError "<unknown>".
std::string USBClassText(TUSBClass C);
// "No device connected" .. "Not enough power for device"; empty above 5.
std::string ConnectionStatusText(uint8_t Status);

struct TRegistryRecord {
  std::string Name, USBClass, DeviceClass;
  platform::GUID DeviceClassGUID;
  std::string IntfGUID, Drive;
  bool DriveConnected = false;
  TDateTime Timestamp = 0;
  std::string _PIP, _Key;
};
using TRegistrySet = std::vector<TRegistryRecord>;

struct TUSBDevice {
  uint32_t Port = 0, DeviceAddress = 0;
  std::string Manufacturer, Product, Serial;
  uint8_t ConnectionStatus = 0;
  uint16_t MaxPower = 0;
  uint8_t MajorVersion = 0, MinorVersion = 0;
  uint16_t ProductID = 0, VendorID = 0;
  std::string USBClassname;
  TRegistrySet Registry;
};

struct TUSBNode {
  std::string ConnectionName, DeviceInstanceId, Keyname;
  TUSBClass USBClass = TUSBClass::usbReserved;
  platform::GUID ClassGUID;
  int32_t ParentIndex = 0, Level = 0;
  TDateTime TimeStamp = 0;
  std::string HardwareID;
  uint32_t VendorID = 0, DeviceID = 0, SubSysID = 0, Revision = 0;
  TUSBDevice USBDevice;
};
using TUSBNodes = std::vector<TUSBNode>;

// The interface class of a configuration descriptor set: the first interface descriptor
// (type 4), found by walking every descriptor by its own length within wTotalLength and the
// data; 0-9 stay, 255 gives 10, others 11; none gives 14.
uint8_t InterfaceClassOf(const uint8_t* Config, size_t Size);
// bMaxPower in mA: 2 mA units, 8 mA for SuperSpeed devices (bcdUSB 3.0 and later).
uint16_t MaxPowerOf(const uint8_t* Config, size_t Size, uint16_t BcdUSB);
// Trimmed; pairs of hex digits that all code characters 32..127 become those characters (a
// last single digit dropped); any character below 32 or above 127 makes it empty.
std::string CleanSerial(const std::string& Serial);

// Walks host controllers 0-9, their root hubs and every hub port, depth first.
void EnumUSBTree(TUSBNodes& Nodes);

}  // namespace sorvik
