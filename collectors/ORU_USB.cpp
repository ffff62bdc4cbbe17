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

void TSorvik_USB::SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat,
                                const std::string& AComment, TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStoragePtr root = OpenStorageFileForWrite(AFilename);
  TStoragePtr area = RecreateArea(*root, "USB");
  for (size_t i = 0; i < FNodes.size(); ++i) {
    const TUSBNode& n = FNodes[i];
    const TUSBDevice& d = n.USBDevice;
    TStoragePtr sub = RecreateArea(*area, std::to_string(i));
    TStrings p;
    WriteStrProperty(p, "ConnectionName", n.ConnectionName);
    WriteDTProperty(p, "Timestamp", n.TimeStamp);
    WriteStrProperty(p, "KeyName", n.Keyname);
    WriteStrProperty(p, "USBClassname", d.USBClassname);
    WriteStrProperty(p, "USBClassGUID", platform::GuidToText(n.ClassGUID));
    WriteStrProperty(p, "HardwareID", n.HardwareID);
    WriteIntProperty(p, "USBClass", static_cast<int>(n.USBClass));
    WriteStrProperty(p, "Manufacturer", d.Manufacturer);
    WriteStrProperty(p, "Product", d.Product);
    WriteStrProperty(p, "Serial", d.Serial);
    WriteIntProperty(p, "ParentIndex", n.ParentIndex);
    WriteIntProperty(p, "Level", n.Level);
    WriteIntProperty(p, "Port", d.Port);
    WriteIntProperty(p, "DeviceAddress", d.DeviceAddress);
    WriteIntProperty(p, "ConnectionStatus", d.ConnectionStatus);
    WriteIntProperty(p, "MaxPower", d.MaxPower);
    WriteIntProperty(p, "MajorVersion", d.MajorVersion);
    WriteIntProperty(p, "MinorVersion", d.MinorVersion);
    WriteIntProperty(p, "ProductID", d.ProductID);
    WriteIntProperty(p, "VendorID", d.VendorID);
    WriteStreamLines(*sub, "Properties", p, ACodeStream);
    for (size_t j = 0; j < d.Registry.size(); ++j) {
      const TRegistryRecord& r = d.Registry[j];
      TStrings l;
      WriteStrProperty(l, "Name", r.Name);
      WriteDTProperty(l, "Timestamp", r.Timestamp);
      WriteStrProperty(l, "USBClass", r.USBClass);
      WriteStrProperty(l, "DeviceClassGUID", platform::GuidToText(r.DeviceClassGUID));
      WriteStrProperty(l, "DeviceClass", r.DeviceClass);
      WriteStrProperty(l, "IntfGUID", r.IntfGUID);
      WriteStrProperty(l, "Drive", r.Drive);
      WriteStreamLines(*sub, "Item_" + std::to_string(j), l, ACodeStream);
    }
  }
  area.reset();
  root->Commit();
}

bool TSorvik_USB::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                  TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool base = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  TStoragePtr area = root ? OpenArea(*root, "USB") : nullptr;
  if (!area) return base;
  for (int i = 0;; ++i) {
    TStoragePtr sub = OpenArea(*area, std::to_string(i));
    TStrings p;
    if (!sub || !ReadStreamLines(*sub, "Properties", p, StreamCodeProc())) break;
    TUSBNode n;
    TUSBDevice& d = n.USBDevice;
    auto num = [&](const char* name) { return ReadIntProperty(p, name); };
    n.ConnectionName = ReadStrProperty(p, "ConnectionName");
    n.TimeStamp = ReadDTProperty(p, "Timestamp");
    n.Keyname = ReadStrProperty(p, "KeyName");
    d.USBClassname = ReadStrProperty(p, "USBClassname");
    std::string guid = ReadStrProperty(p, "USBClassGUID");
    if (guid.empty()) guid = ReadStrProperty(p, "ClassGUID");
    if (!platform::TextToGuid(guid, &n.ClassGUID)) n.ClassGUID = platform::GUID{};
    n.HardwareID = ReadStrProperty(p, "HardwareID");
    ParseDeviceID(n.HardwareID, n.VendorID, n.DeviceID, n.Revision, n.SubSysID);
    const int64_t cls = num("USBClass");
    n.USBClass = static_cast<TUSBClass>(cls >= 0 && cls <= 14 ? cls : 13);
    d.Manufacturer = ReadStrProperty(p, "Manufacturer");
    d.Product = ReadStrProperty(p, "Product");
    d.Serial = ReadStrProperty(p, "Serial");
    n.ParentIndex = static_cast<int32_t>(num("ParentIndex"));
    n.Level = static_cast<int32_t>(num("Level"));
    d.Port = static_cast<uint32_t>(num("Port"));
    d.DeviceAddress = static_cast<uint32_t>(num("DeviceAddress"));
    d.ConnectionStatus = static_cast<uint8_t>(num("ConnectionStatus"));
    d.MaxPower = static_cast<uint16_t>(num("MaxPower"));
    d.MajorVersion = static_cast<uint8_t>(num("MajorVersion"));
    d.MinorVersion = static_cast<uint8_t>(num("MinorVersion"));
    d.ProductID = static_cast<uint16_t>(num("ProductID"));
    d.VendorID = static_cast<uint16_t>(num("VendorID"));
    TStrings l;
    for (int j = 0; ReadStreamLines(*sub, "Item_" + std::to_string(j), l, StreamCodeProc()); ++j) {
      TRegistryRecord r;
      r.Name = ReadStrProperty(l, "Name");
      r.Timestamp = ReadDTProperty(l, "Timestamp");
      r.USBClass = ReadStrProperty(l, "USBClass");
      if (!platform::TextToGuid(ReadStrProperty(l, "DeviceClassGUID"), &r.DeviceClassGUID))
        r.DeviceClassGUID = platform::GUID{};
      r.DeviceClass = ReadStrProperty(l, "DeviceClass");
      r.IntfGUID = ReadStrProperty(l, "IntfGUID");
      r.Drive = ReadStrProperty(l, "Drive");
      d.Registry.push_back(std::move(r));
    }
    FNodes.push_back(std::move(n));
  }
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
