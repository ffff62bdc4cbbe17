// The device information set of SetupAPI over sysfs, the DRM display facts and the CUPS
// destinations.
//
// Devices: every device of /sys/bus/{pci,usb,pnp}/devices (USB interfaces are not devices of
// their own), the SCSI disks and CD-ROMs, the other disks of /sys/block (virtio, NVMe, MMC),
// the input devices of /sys/class/input, the sound cards of /sys/class/sound that no PCI or
// USB device stands for, and the processors, each with:
//   SPDRP_DEVICEDESC   model name (pci.ids / usb.ids, the product string, the sysfs model;
//                      a PCI function pci.ids does not know as lspci names it, "Device 1045")
//   SPDRP_MFG          vendor name
//   SPDRP_HARDWAREID   "PCI\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X" and
//                      "USB\VID_%04X&PID_%04X&REV_%04X" (multi-string)
//   SPDRP_SERVICE      the bound driver (basename of the driver link)
//   SPDRP_CLASS / SPDRP_CLASSGUID  the Windows setup class mapped from the PCI class, the USB
//                      interface class or the subsystem
//   SPDRP_LOCATION_INFORMATION  "PCI bus %d, device %d, function %d" for PCI functions
//   SPDRP_FRIENDLYNAME the block-device model of disks
//   SPDRP_DEVICE_POWER_DATA  CM_POWER_DATA of USB devices with PD_MostRecentPowerState from
//                      power/runtime_status (active D0, suspended D3)
// The unified property API serves the same texts under its keys, and besides the instance
// id (Windows syntax, ending in the sysfs name), the driver version
// (/sys/module/<driver>/version) and the parent (the node whose sysfs folder holds the
// device's). Everything else is "not found". Device-supplied strings are only texts: they
// never take part in a path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/structstg.h"
#include "platform/wintypes.h"

namespace platform {

// ---- SetupAPI --------------------------------------------------------------------------------

inline constexpr DWORD DIGCF_DEFAULT = 0x01, DIGCF_PRESENT = 0x02, DIGCF_ALLCLASSES = 0x04,
                       DIGCF_PROFILE = 0x08, DIGCF_DEVICEINTERFACE = 0x10;
inline constexpr DWORD SPDRP_DEVICEDESC = 0, SPDRP_HARDWAREID = 1, SPDRP_SERVICE = 4,
                       SPDRP_CLASS = 7, SPDRP_CLASSGUID = 8, SPDRP_DRIVER = 9, SPDRP_MFG = 11,
                       SPDRP_FRIENDLYNAME = 12, SPDRP_LOCATION_INFORMATION = 13,
                       SPDRP_UI_NUMBER = 16, SPDRP_DEVICE_POWER_DATA = 30;
inline constexpr DWORD ERROR_INVALID_DATA_CODE = 13,
                       ERROR_NOT_FOUND_CODE = 1168;

struct DeviceInfoSet;
using HDEVINFO = DeviceInfoSet*;
inline HDEVINFO const INVALID_DEVINFO_HANDLE = nullptr;

struct SP_DEVINFO_DATA {
  DWORD cbSize = 28;
  GUID ClassGuid;
  DWORD DevInst = 0;
  uintptr_t Reserved = 0;
};

struct DEVPROPKEY {
  GUID fmtid;
  DWORD pid = 0;
};
inline constexpr DWORD DEVPROP_TYPE_STRING = 0x12, DEVPROP_TYPE_STRING_LIST = 0x2012,
                       DEVPROP_TYPE_GUID = 0x0D, DEVPROP_TYPE_UINT32 = 0x07;

// The error of the calling thread's last SetupAPI call (0 after a success).
DWORD SetupGetLastError();

// Flags as Windows: ClassGuid filters by setup class (DIGCF_ALLCLASSES: all), Enumerator by
// bus ("PCI", "USB"); DIGCF_DEVICEINTERFACE takes ClassGuid as an interface class, of which
// the display-adapter class {5B45201D-...} is served (the DRM cards). INVALID_DEVINFO_HANDLE
// never happens on Linux: a set without devices is empty.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, const char* Enumerator, void* hwndParent,
                              DWORD Flags);
bool SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
bool SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           SP_DEVINFO_DATA* DeviceInfoData);
// Data as Windows gives it: texts as UTF-16LE with their NULs, multi-strings double-NUL
// terminated. Too small a buffer: False, ERROR_INSUFFICIENT_BUFFER and *RequiredSize.
bool SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                       DWORD Property, DWORD* PropertyRegDataType,
                                       BYTE* PropertyBuffer, DWORD PropertyBufferSize,
                                       DWORD* RequiredSize);
bool SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                               const DEVPROPKEY* PropertyKey, DWORD* PropertyType,
                               BYTE* PropertyBuffer, DWORD PropertyBufferSize,
                               DWORD* RequiredSize, DWORD Flags);
// The Windows class description ("Display adapters"); False for a class not served.
bool SetupDiGetClassDescriptionW(const GUID* ClassGuid, char16_t* ClassDescription,
                                 DWORD ClassDescriptionSize, DWORD* RequiredSize);

// Braced upper-case text of a GUID and its parse (False on a malformed text).
std::string GuidToText(const GUID& g);
bool TextToGuid(std::string_view text, GUID* g);

// ---- names of Debian's pci.ids / usb.ids (empty when the file or the id is missing) -----

std::string PciVendorName(uint32_t vendor);
std::string PciDeviceName(uint32_t vendor, uint32_t device);
std::string UsbVendorName(uint32_t vendor);
std::string UsbProductName(uint32_t vendor, uint32_t product);

// ---- DRM ------------------------------------------------------------------------------------

struct DrmConnector {
  std::string Name;        // "HDMI-A-1" (the part after "cardN-")
  bool Connected = false;  // status "connected"
  std::string Edid;        // the edid file, empty when disconnected
  std::vector<std::string> Modes;  // "1920x1080" lines of the modes file
};

struct DrmCard {
  std::string Name;     // "card0"
  std::string PciSlot;  // "0000:01:00.0", empty for a card not on PCI
  uint32_t Vendor = 0, Device = 0, SubVendor = 0, SubDevice = 0, Revision = 0;
  std::string Driver;
  uint64_t VideoMemory = 0;  // amdgpu mem_info_vram_total, else 0
  std::vector<DrmConnector> Connectors;
};

// The cards of /sys/class/drm (card[0-9]+ without a connector part), in name order.
std::vector<DrmCard> ListDrmCards();

// ---- CUPS -----------------------------------------------------------------------------------

struct CupsDestination {
  std::string Name;
  bool IsDefault = false;
  std::vector<std::pair<std::string, std::string>> Options;
  std::string Option(std::string_view name) const;
};

// The destinations of the default CUPS server (libcups cupsGetDests2); empty when libcups
// is missing or no cupsd answers. libcups is loaded (once, and kept) only where a destination
// could come from: CUPS_SERVER or CUPS_SERVERROOT set, a client.conf or lpoptions of the system
// or the user, the scheduler's socket or port 631 on the loopback, or the DNS-SD daemon.
std::vector<CupsDestination> ListCupsDestinations();

// The path of a queue's PPD file (/etc/cups/ppd/<name>.ppd) when it can be read; empty for a
// name that is unfit for a file name or a queue without one.
std::string CupsPpdFile(std::string_view queue);

}  // namespace platform
