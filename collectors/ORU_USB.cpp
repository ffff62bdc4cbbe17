#include "collectors/ORU_USB.h"

#include <cstring>

#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_SetupApi.h"
#include "platform/devinfo.h"
#include "platform/text.h"

namespace sorvik {

namespace {
const platform::GUID kDiskDrive{0x4D36E967, 0xE325, 0x11CE,
                                {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const platform::GUID kScsiAdapter{0x4D36E97B, 0xE325, 0x11CE,
                                  {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
}  // namespace

void TSorvik_USB::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  EnumUSBTree(FNodes);
  SetDataAvailable(true);
}

TUSBNode TSorvik_USB::GetUSBNode(int32_t Index) const {
  if (Index < 0 || Index >= USBNodeCount()) {
    TUSBNode n;
    n.USBClass = TUSBClass::usbUnknown;
    return n;
  }
  return FNodes[Index];
}

int32_t TSorvik_USB::ConnectedDevices() const {
  int32_t n = 0;
  for (const TUSBNode& x : FNodes)
    if (!x.USBDevice.USBClassname.empty()) ++n;
  return n;
}

TUSBNode TSorvik_USB::FindDevice(const std::string& ASerial) const {
  for (const TUSBNode& x : FNodes)
    if ((x.ClassGUID == kDiskDrive || x.ClassGUID == kScsiAdapter) &&
        platform::SameName(x.USBDevice.Serial, ASerial))
      return x;
  return {};
}

TUSBNode TSorvik_USB::FindDisk(char ADrive) const {
  const std::string letter(1, ADrive);
  for (const TUSBNode& x : FNodes)
    for (const TRegistryRecord& r : x.USBDevice.Registry)
      if (platform::SameName(r.Drive, letter)) return x;
  return {};
}

uint32_t TSorvik_USB::IsEjectable(const TUSBNode&) const { return 0; }

bool TSorvik_USB::EjectDevice(uint32_t) const { return false; }

int TSorvik_USB::GetDevicePowerState(const std::string& ADeviceInstanceID,
                                     const std::string& ADriverKey) const {
  if (ADeviceInstanceID.empty() && ADriverKey.empty()) return 0;
  std::string id = ADeviceInstanceID;
  for (size_t at = id.find("\\\\"); at != std::string::npos; at = id.find("\\\\", at + 1))
    id.erase(at, 1);
  const platform::HDEVINFO set = platform::SetupDiGetClassDevsW(
      nullptr, "USB", nullptr,
      platform::DIGCF_PRESENT | platform::DIGCF_ALLCLASSES | platform::DIGCF_PROFILE);
  if (set == platform::INVALID_DEVINFO_HANDLE) return 0;
  int state = 0;
  platform::SP_DEVINFO_DATA dev;
  for (platform::DWORD i = 0; platform::SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
    const bool match =
        !id.empty()
            ? platform::SameName(GetDevicePropertyText(set, dev, devpkey::Key(devpkey::kInstance, 256)), id)
            : platform::SameName(GetDevicePropertyText(set, dev, devpkey::Key(devpkey::kDevice, 11)),
                                 ADriverKey);
    if (!match) continue;
    uint8_t power[56] = {};
    uint32_t recent = 0;
    if (GetDevicePropertyBuf(set, dev, devpkey::Key(devpkey::kDevice, 32), power, sizeof power) ||
        GetDeviceRegistryPropertyBuf(set, dev, platform::SPDRP_DEVICE_POWER_DATA, power,
                                     sizeof power))
      std::memcpy(&recent, power + 4, 4);
    state = static_cast<int>(recent);
    break;
  }
  platform::SetupDiDestroyDeviceInfoList(set);
  return state;
}

namespace {

// The "Properties" stream of a node: the node's fields and its device's, mixed.
const TStoredRecord<TUSBNode>& NodeRecord() {
  using N = TUSBNode;
  using D = TUSBDevice;
  static const TStoredRecord<N> k = {
      StoredProp("ConnectionName", &N::ConnectionName),
      StoredProp("Timestamp", &N::TimeStamp),
      StoredProp("KeyName", &N::Keyname),
      StoredProp("USBClassname", &N::USBDevice, &D::USBClassname),
      StoredGuidProp("USBClassGUID", &N::ClassGUID, {"ClassGUID"}),
      StoredProp("HardwareID", &N::HardwareID),
      StoredOrdinalProp("USBClass", &N::USBClass, 14, TUSBClass::usbUnknown),
      StoredProp("Manufacturer", &N::USBDevice, &D::Manufacturer),
      StoredProp("Product", &N::USBDevice, &D::Product),
      StoredProp("Serial", &N::USBDevice, &D::Serial),
      StoredProp("ParentIndex", &N::ParentIndex),
      StoredProp("Level", &N::Level),
      StoredProp("Port", &N::USBDevice, &D::Port),
      StoredProp("DeviceAddress", &N::USBDevice, &D::DeviceAddress),
      StoredProp("ConnectionStatus", &N::USBDevice, &D::ConnectionStatus),
      StoredProp("MaxPower", &N::USBDevice, &D::MaxPower),
      StoredProp("MajorVersion", &N::USBDevice, &D::MajorVersion),
      StoredProp("MinorVersion", &N::USBDevice, &D::MinorVersion),
      StoredProp("ProductID", &N::USBDevice, &D::ProductID),
      StoredProp("VendorID", &N::USBDevice, &D::VendorID),
  };
  return k;
}

// One "Item_N" stream of a node: a registry record of its device.
const TStoredRecord<TRegistryRecord>& RegistryRecord() {
  using R = TRegistryRecord;
  static const TStoredRecord<R> k = {
      StoredProp("Name", &R::Name),
      StoredProp("Timestamp", &R::Timestamp),
      StoredProp("USBClass", &R::USBClass),
      StoredGuidProp("DeviceClassGUID", &R::DeviceClassGUID),
      StoredProp("DeviceClass", &R::DeviceClass),
      StoredProp("IntfGUID", &R::IntfGUID),
      StoredProp("Drive", &R::Drive),
  };
  return k;
}

}  // namespace

// Area "USB", a storage per node ("0", "1", ...) with its "Properties" and "Item_N" streams.
void TSorvik_USB::SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat,
                                const std::string& AComment, TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "USB", [&](TStructuredStorage& area) {
    for (size_t i = 0; i < FNodes.size(); ++i) {
      TStoragePtr sub = RecreateArea(area, std::to_string(i));
      TStrings p;
      WriteStoredRecord(p, NodeRecord(), FNodes[i]);
      WriteStreamLines(*sub, "Properties", p, ACodeStream);
      WriteStoredItems(*sub, FNodes[i].USBDevice.Registry, RegistryRecord(), ACodeStream);
    }
  });
}

bool TSorvik_USB::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                  TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool base = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "USB");
  if (!area) return base;
  for (int i = 0;; ++i) {
    TStoragePtr sub = OpenArea(*area, std::to_string(i));
    TStrings p;
    if (!sub || !ReadStreamLines(*sub, "Properties", p, StreamCodeProc())) break;
    TUSBNode& n = FNodes.emplace_back();
    ReadStoredRecord(p, NodeRecord(), n);
    ParseDeviceID(n.HardwareID, n.VendorID, n.DeviceID, n.Revision, n.SubSysID);
    ReadStoredItems(*sub, n.USBDevice.Registry, RegistryRecord(), StreamCodeProc());
  }
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
