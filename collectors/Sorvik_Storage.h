// Storage devices: the record TDeviceInfo of one physical drive, CD-ROM, tape or logical
// drive with its partition layout, extents, geometry, SMART and identify data; the pure
// routines on these records; and the device requests that fill them.
//
// Device requests go through platform/storagedev.h (the Windows request layouts answered from
// Linux facts). Every request routine returns False (or 0) at once for an invalid handle and
// never raises; a failed request leaves the fields it would fill unchanged, apart from the
// outputs it resets first (Geometry, Layout, DiskExtents, SMART, number and length).
//
// Used by the physical-storage collector and the USB collector (OpenVolume, GetDeviceNumber,
// GetDiskInterfaces).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/ORU_DMA.h"
#include "collectors/Sorvik_WinIOCTL.h"
#include "platform/storagedev.h"

namespace sorvik {

// ---- records ----------------------------------------------------------------------------

enum class TDeviceInfoKind : uint8_t {
  dikUnknown, dikPhysicalDrive, dikLogicalDrive, dikCDROM, dikTape, dikSymbolicLink
};
enum class TPartStyle : uint8_t { psMBR, psGPT, psRAW };

struct TPartitionInfo {
  int64_t StartingOffset = 0;
  int64_t Length = 0;
  uint32_t HiddenSectors = 0;
  uint32_t Number = 0;
  uint8_t Typ = 0;
  bool BootIndicator = false;
  bool Recognized = false;
  bool Rewrite = false;
  TPartStyle Style = TPartStyle::psMBR;
  TGUID GPTType;
};
using TDiskLayout = std::vector<TPartitionInfo>;
using TDiskExtents = std::vector<TDiskExtent>;

struct TDeviceInfo {
  TDeviceInfoKind Kind = TDeviceInfoKind::dikUnknown;
  uint32_t Device = 0;
  uint32_t Number = 0;
  uint32_t Instance = 0;
  char Drive = 0;
  int32_t PhysicalIndex = 0;
  int32_t LayoutIndex = 0;
  std::string SerialNumber, Model, Revision, VolumeLabel, VolumeID, LogicalSerial, DosDevice;
  int32_t HaId = 0, Target = 0, Lun = 0, PathId = 0;
  uint32_t DeviceType = 0;
  uint32_t MediaType = 0;
  uint32_t BusType = 0;
  bool Removable = false;
  bool RAM = false;
  uint64_t Size = 0;
  uint64_t LogicalSize = 0;
  bool SMARTSupport = false, SMARTActive = false;
  uint32_t CtlBufSize = 0;
  uint32_t ECCCode = 0;
  TDiskLayout Layout;
  TDiskGeometry Geometry;
  int64_t LengthInBytes = 0;
  std::string FileSystem;
  uint32_t ClusterSize = 0;
  SMART_DATA SMART{};
  SMART_DATA SMARTThresholds{};
  uint8_t Temperature = 0;
  uint32_t PowerOnHours = 0;
  bool SSD = false;
  bool Read_CDR = false, Read_CDRW = false, Write_CDR = false, Write_CDRW = false,
       Read_DVDROM = false, Read_DVDR = false, Read_DVDRAM = false, Write_DVDR = false,
       Write_DVDRAM = false;
  TDiskExtents DiskExtents;
  bool HasNoSeekPenalty = false;
  _IDENTIFY_DEVICE_DATA IdentifyDeviceData{};
};
using TDeviceInfoArray = std::vector<TDeviceInfo>;

// Device type codes.
inline constexpr uint32_t kDeviceTypeCDROM = 2, kDeviceTypeDisk = 7, kDeviceTypeTape = 0x1F,
                          kDeviceTypeUnknown = 0x22, kDeviceTypeDVD = 0x33;

// ---- record routines ---------------------------------------------------------------------

// Empties the record; PhysicalIndex, LayoutIndex, HaId, Target, Lun, PathId := -1.
void InitDeviceInfo(TDeviceInfo& ADI);
// Fills the gaps of ADest from ASource. SMART is taken only when the source holds SMART
// values (a version or an attribute id), so values already read are never wiped.
void MergeDeviceInfo(const TDeviceInfo& ASource, TDeviceInfo& ADest);
// Model, revision, serial, SMART flags and buffer values from 512 identify bytes.
void ParseIdentifyData(const _IDENTIFY_DEVICE_DATA& D, TDeviceInfo& ADI);
// Swaps the bytes of each word of words 10-19 and 23-46 (the ATA text fields).
void SwapIdentifyStrings(_IDENTIFY_DEVICE_DATA& D);
// 8-bit text of a serial number from a device answer (printable filter, hexadecimal pairs,
// the pair swap of Windows before 8: not for an unknown version, as on this system).
std::string DecodeSerialNumber(const uint8_t* B, size_t n);
// The serial part of a device instance id or interface path.
std::string GetSerialFromInstanceId(const std::string& S);
// The 48-bit sector count of identify words 100-103.
uint64_t IdentifySectorCount(const _IDENTIFY_DEVICE_DATA& D);

// ---- opening devices -----------------------------------------------------------------------

using THandle = platform::DeviceHandle;
inline constexpr THandle INVALID_HANDLE_VALUE = platform::kInvalidDeviceHandle;

THandle OpenPhysicalDrive(uint8_t N);   // "\\.\PhysicalDrive%d"
THandle OpenCdrom(uint8_t N);           // "\\.\Cdrom%d"
THandle OpenTape(uint8_t N);            // "\\.\Tape%d"
THandle OpenVolume(char Drive);         // "\\.\X:"
THandle OpenVolumeByName(const std::string& Name);  // the first character's volume
THandle OpenDevicePath(const std::string& Path);    // a disk interface path
void CloseDeviceHandle(THandle h);

// ---- requests ----------------------------------------------------------------------------

bool GetDiskGeometry(THandle h, TDiskGeometry& Geometry);
bool GetDiskLayout(THandle h, TDiskLayout& Layout);
bool GetLengthInfo(THandle h, int64_t& Length);
bool GetDeviceNumber(THandle h, uint32_t& N);
bool GetScsiAddress(THandle h, TDeviceInfo& ADI);
bool GetMediaTypesEx(THandle h, TDeviceInfo& ADI);
bool GetDiskExtents(THandle h, TDiskExtents& Extents);
bool QueryStorageDescriptor(THandle h, TDeviceInfo& ADI);
// Degrees Celsius of the device temperature property; 0 when it cannot be asked.
int32_t GetStorageTemperature(THandle h);
bool InquiryByScsiPassThrough(THandle h, TDeviceInfo& ADI);
bool GetCDCapabilities(THandle h, TDeviceInfo& ADI);
bool IdentifyBySmartCommand(THandle h, TDeviceInfo& ADI);
bool IdentifyByScsiMiniport(THandle h, TDeviceInfo& ADI);
bool IdentifyByAtaPassThrough(THandle h, TDeviceInfo& ADI);
// SMART reads never change the drive's SMART settings: no SMART ENABLE is sent, and the
// SMART-command path reads only when the identify data says SMART is enabled.
bool ReadSMARTBySmartCommand(THandle h, TDeviceInfo& ADI);
bool ReadSMARTByAtaPassThrough(THandle h, TDeviceInfo& ADI);
bool ReadSMARTByScsiPassThrough(THandle h, TDeviceInfo& ADI);
// Temperature and power-on hours from the attributes of ADI.SMART.
void ScanSMARTAttributes(TDeviceInfo& ADI);

// The fixed sequence that completes a record once the device is identified; never fails.
void GetDeviceInfo(THandle h, TDeviceInfo& ADI, bool ASMART);
// "%d=%s" lines (device number, interface path) of the present disks, at most 100.
void GetDiskInterfaces(std::vector<std::string>& AList);
// The first drive letter whose volume lies on storage device N; empty when none. Volumes
// that do not answer the device-number request are skipped.
std::string GetDriveLetterByDeviceNumber(uint32_t N);

}  // namespace sorvik
