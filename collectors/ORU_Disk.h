// The logical-drive collector TSorvik_Disk: the drive letters of the PC and the values of one
// selected drive (type, label, file system, serial, capacity, free space, clusters, flags,
// universal path).
//
// Drive letters: the platform presents the mounted local block-device file systems as drives
// ("/" is C:, the others D:, E:, ... in mount-table order; platform/mounts.h).
#pragma once

#include <cstdint>
#include <string>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

class TSorvik_Disk : public TSorvik_Component {
 public:
  explicit TSorvik_Disk(TSorvik_Component* AOwner = nullptr)
      : TSorvik_Component(AOwner, "Disk") {}

  // The letters into AvailableDisks, then the system drive selected.
  void RefreshData(TScanObjects AScanObjects) override;
  // The per-drive values emptied; Drive and AvailableDisks kept.
  void Clear() override;
  // Area "Disk": one stream per letter (the letter's name) of its name=value lines.
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored stream of one drive, in storage order.
  static const TStoredRecord<TSorvik_Disk>& StoredRecord();

  // Selects a drive ("X:"): live values, or the stored ones when LiveData is off.
  void SetDrive(const std::string& Value);
  const std::string& Drive() const { return FDisk; }
  TMediaType MediaType() const { return FDriveType; }
  uint32_t SectorsPerCluster() const { return FSectorsPerCluster; }
  uint32_t BytesPerSector() const { return FBytesPerSector; }
  uint32_t FreeClusters() const { return FFreeClusters; }
  uint32_t TotalClusters() const { return FTotalClusters; }
  TFileFlags FileFlags() const { return FFileFlags; }
  const std::string& VolumeLabel() const { return FVolumeLabel; }
  const std::string& SerialNumber() const { return FSerialNumber; }
  const std::string& FileSystem() const { return FFileSystem; }
  int64_t FreeSpace() const { return FFreeSpace; }
  int64_t DiskCapacity() const { return FCapacity; }
  const std::string& AvailableDisks() const { return FAvailDisks; }
  uint32_t Serial() const { return FSerial; }
  const std::string& UNCPath() const { return FUNC; }
  bool MediaPresent() const { return IsDriveReady(FDisk); }

  static std::string GetMediaTypeStr(TMediaType MT);
  // Appends twelve "Name=0|1" lines, one per file-system flag.
  void GetFileFlagsStr(TStrings& AFileFlags) const;
  // 1-based position in AvailableDisks of the first CD-ROM drive; 0 when none.
  uint8_t GetCD() const;

 private:
  void ReadStoredDrive(const std::string& AFilename, TCodeStreamProcedure ACodeStream);

  std::string FDisk;
  TMediaType FDriveType = TMediaType::dtUnknown;
  uint32_t FSectorsPerCluster = 0, FBytesPerSector = 0, FFreeClusters = 0, FTotalClusters = 0;
  TFileFlags FFileFlags;
  std::string FVolumeLabel, FSerialNumber, FFileSystem;
  int64_t FFreeSpace = 0, FCapacity = 0;
  std::string FAvailDisks;
  uint32_t FSerial = 0;
  std::string FUNC;
};

}  // namespace sorvik
