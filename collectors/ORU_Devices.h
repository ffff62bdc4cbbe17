// The device collector TSorvik_Devices: one record per present device node of every setup
// class, sorted by class and name, with the summary texts Computer and SoundCard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "platform/structstg.h"

namespace sorvik {

struct TDevice {
  platform::GUID ClassGUID;
  std::string Name, ClassName, ClassDesc, ClassIcon, FriendlyName, Description, GUID,
      Manufacturer, Location;
  int32_t PCINumber = -1, DeviceNumber = -1, FunctionNumber = -1, UINumber = -1;
  std::string HardwareID, SymbolicLink, Subkey, DeviceParam, Parent, Driver, DriverDate,
      DriverVersion, DriverProvider, DriverKey, InfPath, Service, ServiceName, ServiceGroup;
  int32_t ServiceType = 0;
  std::string ImagePath, RegKey, ResourceListKey, ResourceListValue;
  uint32_t VendorID = 0, DeviceID = 0, SubSysID = 0, Revision = 0;
  double DriverDatetime = 0, InstallDate = 0, FirstInstallDate = 0, LastArrivalDate = 0,
         LastRemovalDate = 0;
  std::string InstallID, IconPath;
};
using TDeviceList = std::vector<TDevice>;

enum class CM_SHARE_DISPOSITION : uint8_t {
  CmResourceShareUndetermined, CmResourceShareDeviceExclusive, CmResourceShareDriverExclusive
};

struct TResourceItem {
  std::string Resource;
  CM_SHARE_DISPOSITION Share = CM_SHARE_DISPOSITION::CmResourceShareUndetermined;
  std::string Device;
  platform::GUID DeviceClassGUID;
};
using TResourceList = std::vector<TResourceItem>;

// The items of a raw CM_RESOURCE_LIST value (its first full descriptor) of one device:
// "Port %4.4X - %4.4X", "Memory %8.8X - %8.8X", "IRQ %2.2d", "DMA %2.2d". Descriptors are
// read only while they fit wholly into the data.
void ParseResourceList(const uint8_t* Data, size_t Size, const std::string& DeviceName,
                       const platform::GUID& ClassGUID, TResourceList& RL);

class TSorvik_Devices : public TSorvik_Component {
 public:
  explicit TSorvik_Devices(TSorvik_Component* AOwner = nullptr);
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override { FList.clear(); }
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  int32_t DeviceCount() const { return static_cast<int32_t>(FList.size()); }
  // A copy; an empty record outside the list.
  TDevice GetDevice(int32_t Index) const;
  TDevice Devices(int32_t Index) const { return GetDevice(Index); }
  // First record by Name, else the last by Driver (both ignoring case), else empty.
  TDevice GetDeviceByName(const std::string& AName) const;
  int32_t GetDeviceByHardwareID(const std::string& AHardwareID) const;
  int32_t GetDeviceByHardwareIDAndDriver(const std::string& AHardwareID,
                                         const std::string& ADriver) const;
  // Resource items of the devices with a resource list; empty on stored data.
  void GetResourceList(TResourceList& RL) const;

  const std::string& Computer() const { return FComputer; }
  const std::string& SoundCard() const { return FSoundCard; }
  bool CheckControl() const { return FCheckControl; }
  void SetCheckControl(bool Value) { FCheckControl = Value; }

  // Exchange sort by ClassName + "_" + Name (by character code), then the summary texts.
  void SortDevices();
  // Sets the list as a refresh would have found it (before sorting).
  void SetDevicesForTest(TDeviceList List) { FList = std::move(List); }

 private:
  TDeviceList FList;
  bool FCheckControl = false;
  std::string FComputer, FSoundCard;
};

}  // namespace sorvik
