#include "collectors/ORU_Devices.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_SetupApi.h"
#include "platform/devinfo.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace sorvik {

using namespace platform;

namespace {

const char* ResourceTypeName(uint8_t type) {
  switch (type) {
    case 1: return "Port";
    case 2: return "IRQ";
    case 3: return "Memory";
    case 4: return "DMA";
    default: return "";
  }
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One "Item_N" stream of the Devices area; a read "TimeStamp" stands for a missing
// "LastArrivalDate".
const TStoredRecord<TDevice>& DeviceRecord() {
  using D = TDevice;
  static const TStoredRecord<D> k = {
      StoredProp("Name", &D::Name),
      StoredProp("ClassName", &D::ClassName),
      StoredProp("ClassDesc", &D::ClassDesc),
      StoredProp("ClassIcon", &D::ClassIcon),
      StoredProp("FriendlyName", &D::FriendlyName),
      StoredProp("Description", &D::Description),
      StoredProp("GUID", &D::GUID),
      StoredProp("Manufacturer", &D::Manufacturer),
      StoredProp("Location", &D::Location),
      StoredProp("HardwareID", &D::HardwareID),
      StoredProp("Parent", &D::Parent),
      StoredProp("SymbolicLink", &D::SymbolicLink),
      StoredProp("DeviceParam", &D::DeviceParam),
      StoredProp("Driver", &D::Driver),
      StoredProp("DriverDate", &D::DriverDate),
      StoredProp("DriverVersion", &D::DriverVersion),
      StoredProp("DriverProvider", &D::DriverProvider),
      StoredProp("InfPath", &D::InfPath),
      StoredProp("Service", &D::Service),
      StoredProp("ServiceName", &D::ServiceName),
      StoredProp("ServiceGroup", &D::ServiceGroup),
      StoredProp("ServiceType", &D::ServiceType),
      StoredProp("RegKey", &D::RegKey),
      StoredProp("ResourceListKey", &D::ResourceListKey),
      StoredProp("ResourceListValue", &D::ResourceListValue),
      StoredProp("PCINumber", &D::PCINumber),
      StoredProp("DeviceNumber", &D::DeviceNumber),
      StoredProp("FunctionNumber", &D::FunctionNumber),
      StoredProp("UINumber", &D::UINumber),
      StoredProp("VendorID", &D::VendorID),
      StoredProp("DeviceID", &D::DeviceID),
      StoredProp("SubSysID", &D::SubSysID),
      StoredProp("Revision", &D::Revision),
      {"LastArrivalDate",
       [](TStrings& l, const std::string& n, const D& d) {
         WriteDTProperty(l, n, d.LastArrivalDate);
       },
       [](const TStrings& l, const std::string& n, D& d) {
         d.LastArrivalDate = ReadDTProperty(l, n);
         if (d.LastArrivalDate == 0) d.LastArrivalDate = ReadDTProperty(l, "TimeStamp");
       }},
  };
  return k;
}

}  // namespace

void ParseResourceList(const uint8_t* Data, size_t Size, const std::string& DeviceName,
                       const GUID& ClassGUID, TResourceList& RL) {
  for (size_t off = 20; off + 16 <= Size; off += 16) {
    const uint8_t* d = Data + off;
    const uint8_t type = d[0];
    if (type < 1 || type > 4) continue;
    TResourceItem item;
    item.Share = static_cast<CM_SHARE_DISPOSITION>(d[1] <= 2 ? d[1] : 0);
    item.Device = DeviceName;
    item.DeviceClassGUID = ClassGUID;
    char buf[64];
    const uint64_t start = U32(d + 4) | (uint64_t{U32(d + 8)} << 32);
    const uint32_t length = U32(d + 12);
    if (type == 1 || type == 3) {
      const uint64_t last = start + length - 1;
      std::snprintf(buf, sizeof buf, type == 1 ? "%s %4.4llX - %4.4llX" : "%s %8.8llX - %8.8llX",
                    ResourceTypeName(type), static_cast<unsigned long long>(start),
                    static_cast<unsigned long long>(last));
    } else {
      // Interrupts give their vector (second word), DMA its channel (first word).
      std::snprintf(buf, sizeof buf, "%s %2.2u", ResourceTypeName(type),
                    type == 2 ? U32(d + 8) : U32(d + 4));
    }
    item.Resource = buf;
    RL.push_back(std::move(item));
  }
}

TSorvik_Devices::TSorvik_Devices(TSorvik_Component* AOwner)
    : TSorvik_Component(AOwner, "Devices") {}

TDevice TSorvik_Devices::GetDevice(int32_t Index) const {
  if (Index < 0 || Index >= DeviceCount()) return {};
  return FList[Index];
}

TDevice TSorvik_Devices::GetDeviceByName(const std::string& AName) const {
  for (const TDevice& d : FList)
    if (SameName(d.Name, AName)) return d;
  for (auto it = FList.rbegin(); it != FList.rend(); ++it)
    if (SameName(it->Driver, AName)) return *it;
  return {};
}

int32_t TSorvik_Devices::GetDeviceByHardwareID(const std::string& AHardwareID) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (SameName(FList[i].HardwareID, AHardwareID)) return static_cast<int32_t>(i);
  return -1;
}

int32_t TSorvik_Devices::GetDeviceByHardwareIDAndDriver(const std::string& AHardwareID,
                                                        const std::string& ADriver) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (SameName(FList[i].HardwareID, AHardwareID) && SameName(FList[i].Driver, ADriver))
      return static_cast<int32_t>(i);
  return -1;
}

void TSorvik_Devices::GetResourceList(TResourceList& RL) const {
  RL.clear();
  if (!LiveData()) return;
  for (const TDevice& d : FList) {
    if (Trim(d.ResourceListKey).empty()) continue;
    auto reg = CreateRegReader(HKEY_LOCAL_MACHINE);
    if (!reg->OpenKeyReadOnly(d.ResourceListKey)) continue;
    const int size = reg->GetDataSize(d.ResourceListValue);
    if (size <= 0) continue;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    reg->ReadBinaryData(d.ResourceListValue, data.data(), size);
    ParseResourceList(data.data(), data.size(), d.Name, d.ClassGUID, RL);
  }
}

void TSorvik_Devices::SortDevices() {
  auto key = [](const TDevice& d) { return d.ClassName + "_" + d.Name; };
  const size_t n = FList.size();
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = n - 1; j > i; --j)
      if (key(FList[i]) > key(FList[j])) std::swap(FList[i], FList[j]);
  FComputer.clear();
  FSoundCard.clear();
  int32_t best = -1;
  for (const TDevice& d : FList) {
    if (FComputer.empty() && SameName(d.ClassName, "Computer")) FComputer = d.Name;
    if (SameName(d.ClassName, "Media")) {
      const bool audio = d.HardwareID.find("AUDIO") != std::string::npos;
      if ((d.PCINumber > -1 || audio) && (d.FunctionNumber < best || audio)) {
        best = d.FunctionNumber;
        FSoundCard = d.Name;
      }
    }
  }
}

void TSorvik_Devices::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE);
  if (set == INVALID_DEVINFO_HANDLE) {
    SetDataAvailable(true);
    return;
  }
  using devpkey::Key;
  SP_DEVINFO_DATA data;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
    TDevice d;
    // No device interfaces are registered here: the class comes from the device data.
    d.ClassGUID = data.ClassGuid;
    char16_t desc[513] = {};
    if (SetupDiGetClassDescriptionW(&d.ClassGUID, desc, 513, nullptr))
      d.ClassDesc = Utf16ToUtf8(desc);
    auto text = [&](const GUID& g, uint32_t pid) {
      return GetDevicePropertyText(set, data, Key(g, pid));
    };
    d.ClassName = text(devpkey::kDevice, 9);
    uint8_t guid[513] = {};
    if (GetDevicePropertyBuf(set, data, Key(devpkey::kDevice, 10), guid, 513)) {
      std::memcpy(&d.ClassGUID.Data1, guid, 4);
      std::memcpy(&d.ClassGUID.Data2, guid + 4, 2);
      std::memcpy(&d.ClassGUID.Data3, guid + 6, 2);
      std::memcpy(d.ClassGUID.Data4.data(), guid + 8, 8);
    }
    d.GUID = GuidToText(d.ClassGUID);
    d.FriendlyName = text(devpkey::kDevice, 14);
    d.Description = text(devpkey::kDevice, 2);
    d.Manufacturer = text(devpkey::kDevice, 13);
    d.HardwareID = text(devpkey::kDevice, 3);
    uint8_t num[513] = {};
    if (GetDevicePropertyBuf(set, data, Key(devpkey::kDevice, 18), num, 513) &&
        SetupGetLastError() == 0)
      std::memcpy(&d.UINumber, num, 4);
    const std::string parent = text(devpkey::kRelations, 8);
    if (!parent.empty()) d.Parent = parent + "\\";
    d.Service = text(devpkey::kDevice, 6);
    d.Location = text(devpkey::kDevice, 15);
    d.DriverKey = text(devpkey::kDevice, 11);
    d.Driver = text(devpkey::kDriver, 4);
    d.DriverVersion = text(devpkey::kDriver, 3);
    d.DriverProvider = text(devpkey::kDriver, 9);
    d.InstallID = text(devpkey::kInstance, 256);
    if (d.SymbolicLink.empty() && !d.InstallID.empty()) {
      std::string id = d.InstallID;
      for (char& c : id)
        if (c == '\\') c = '#';
      d.SymbolicLink = "\\\\?\\" + id + "#" + d.GUID;
      d.RegKey = "\\SYSTEM\\CurrentControlSet\\Enum\\" + d.InstallID;
    }
    d.Name = Trim(d.FriendlyName).empty() ? d.Description : d.FriendlyName;
    if (!d.Service.empty()) {
      const std::string key = "\\SYSTEM\\CurrentControlSet\\Services\\" + d.Service;
      d.ServiceName = ReadRegValueAsStr(HKEY_LOCAL_MACHINE, key, "DisplayName", false);
      if (const size_t semi = d.ServiceName.find(';'); semi != std::string::npos)
        d.ServiceName = d.ServiceName.substr(semi + 1);
      if (d.ServiceName.size() > 1024) d.ServiceName.resize(1024);
      d.ServiceGroup = ReadRegValueAsStr(HKEY_LOCAL_MACHINE, key, "Group", false);
      d.ImagePath = ReadRegValueAsStr(HKEY_LOCAL_MACHINE, key, "ImagePath", false);
      d.ServiceType = std::atoi(ReadRegValueAsStr(HKEY_LOCAL_MACHINE, key, "Type", false).c_str());
    }
    ParseDeviceID(d.HardwareID, d.VendorID, d.DeviceID, d.Revision, d.SubSysID);
    ParseLocationInfo(d.Location, d.PCINumber, d.DeviceNumber, d.FunctionNumber);
    if (!d.RegKey.empty()) FindResourceListKey(d.RegKey, d.ResourceListKey, d.ResourceListValue);
    if (d.ClassDesc.empty()) d.ClassDesc = "Other devices";
    if (!d.Name.empty()) FList.push_back(std::move(d));
  }
  SetupDiDestroyDeviceInfoList(set);
  SortDevices();
  SetDataAvailable(true);
}

void TSorvik_Devices::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Devices", [&](TStructuredStorage& area) {
    WriteStoredItems(area, FList, DeviceRecord(), ACodeStream);
  });
}

bool TSorvik_Devices::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  Clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "Devices");
  if (!area) return result;
  SetDataAvailable(true);
  TStrings p;
  for (int i = 0; ReadStreamLines(*area, "Item_" + std::to_string(i), p, StreamCodeProc()); ++i) {
    result = true;
    TDevice d;
    ReadStoredRecord(p, DeviceRecord(), d);
    if (!TextToGuid(d.GUID, &d.ClassGUID)) d.ClassGUID = GUID{};
    if (!Trim(d.ClassName).empty()) FList.push_back(std::move(d));
  }
  return result;
}

}  // namespace sorvik
