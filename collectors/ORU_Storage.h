// The physical-storage collector TSorvik_Storage: the physical list (disks, CD/DVD drives,
// tapes, disks known by their interface path) and the logical list (one record per drive
// letter that answers as a volume), each logical drive linked to the disk and partition it
// lies on.
//
// Linking compares the disk number as well as offsets and lengths, so volumes of two
// identically partitioned disks link to their own disks.
#pragma once

#include <cstdint>
#include <string>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_Storage.h"

namespace sorvik {

class TSorvik_Storage : public TSorvik_Component {
 public:
  explicit TSorvik_Storage(TSorvik_Component* AOwner = nullptr)
      : TSorvik_Component(AOwner, "Storage") {}
  ~TSorvik_Storage() override { Clear(); }

  void RefreshData(TScanObjects AScanObjects) override;
  // Both lists emptied.
  void Clear() override;
  // Area "Storage" with "PhysicalDevices" and "LogicalDevices", one sub-storage per record.
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  int PhysicalCount() const { return static_cast<int>(FPHYS.size()); }
  int LogicalCount() const { return static_cast<int>(FLOG.size()); }
  bool SMARTDetect() const { return FSMARTDetect; }
  void SetSMARTDetect(bool Value) { FSMARTDetect = Value; }

  // Copies; an all-zero record outside the list.
  TDeviceInfo GetPhysInfo(int32_t Index) const;
  TDeviceInfo GetLogInfo(int32_t Index) const;
  TDeviceInfo GetLogInfoBySign(char ADrive) const;
  // PhysicalIndex of the logical drive ADrive; -1 when none.
  int32_t FindPhysical(char ADrive) const;

 private:
  void ScanLogicalDrives(const TStrings& Interfaces);
  void ScanNumberedDevices(const TStrings& Interfaces);
  void ScanInterfaces(const TStrings& Interfaces);
  void LinkDevices();

  TDeviceInfoArray FPHYS;
  TDeviceInfoArray FLOG;
  bool FSMARTDetect = true;
};

}  // namespace sorvik
