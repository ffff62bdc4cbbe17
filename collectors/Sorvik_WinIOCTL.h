// Records of the disk and storage device requests (geometry, extents, SMART data, ATA
// identify data), the name tables of partition types, partition kinds and media types, and
// the partition-type predicates.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sorvik {

// DISK_GEOMETRY, as the geometry request returns it.
struct TDiskGeometry {
  int64_t Cylinders = 0;
  uint32_t MediaType = 0;
  uint32_t TracksPerCylinder = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t BytesPerSector = 0;
  bool operator==(const TDiskGeometry&) const = default;
};

// One extent of a volume on a disk.
struct TDiskExtent {
  uint32_t DiskNumber = 0;
  int64_t StartingOffset = 0;
  int64_t ExtentLength = 0;
  bool operator==(const TDiskExtent&) const = default;
};

#pragma pack(push, 1)
// One SMART attribute (12 bytes).
struct SMART_ATTRIBUTE {
  uint8_t AttrID;
  uint16_t Flags;
  uint8_t Value;
  uint8_t Worst;
  uint8_t RawValue[6];
  uint8_t Reserved;
};
// The first 362 bytes of the SMART data sector.
struct SMART_DATA {
  uint16_t Version;
  SMART_ATTRIBUTE Attribute[30];
};
#pragma pack(pop)
static_assert(sizeof(SMART_ATTRIBUTE) == 12 && sizeof(SMART_DATA) == 362);

// The 512 bytes of the ATA IDENTIFY DEVICE answer, kept as the drive returned them (text
// words not swapped). Field names follow the Windows header; the storage stream uses them.
#pragma pack(push, 1)
struct _IDENTIFY_DEVICE_DATA {
  uint16_t GeneralConfiguration;         // 0
  uint16_t NumCylinders;                 // 1
  uint16_t ReservedWord2;                // 2
  uint16_t NumHeads;                     // 3
  uint16_t Retired1[2];                  // 4-5
  uint16_t NumSectorsPerTrack;           // 6
  uint16_t VendorUnique1[3];             // 7-9
  uint8_t SerialNumber[20];              // 10-19
  uint16_t Retired2[2];                  // 20-21 (21: buffer size in 512-byte units)
  uint16_t Obsolete1;                    // 22 (ECC bytes)
  uint8_t FirmwareRevision[8];           // 23-26
  uint8_t ModelNumber[40];               // 27-46
  uint8_t MaximumBlockTransfer;          // 47
  uint8_t VendorUnique2;
  uint16_t ReservedWord48;               // 48
  uint32_t Capabilities;                 // 49-50
  uint16_t ObsoleteWords51[2];           // 51-52
  uint16_t TranslationFieldsValid;       // 53
  uint16_t NumberOfCurrentCylinders;     // 54
  uint16_t NumberOfCurrentHeads;         // 55
  uint16_t CurrentSectorsPerTrack;       // 56
  uint32_t CurrentSectorCapacity;        // 57-58
  uint8_t CurrentMultiSectorSetting;     // 59
  uint8_t MultiSectorSettingValid;
  uint32_t UserAddressableSectors;       // 60-61
  uint16_t ObsoleteWord62;               // 62
  uint8_t MultiWordDMASupport;           // 63
  uint8_t MultiWordDMAActive;
  uint16_t AdvancedPIOModes;             // 64
  uint16_t MinimumMWXferCycleTime;       // 65
  uint16_t RecommendedMWXferCycleTime;   // 66
  uint16_t MinimumPIOCycleTime;          // 67
  uint16_t MinimumPIOCycleTimeIORDY;     // 68
  uint16_t ReservedWords69[6];           // 69-74
  uint16_t QueueDepth;                   // 75
  uint16_t ReservedWords76[4];           // 76-79
  uint16_t MajorRevision;                // 80
  uint16_t MinorRevision;                // 81
  uint16_t CommandSetSupport[3];         // 82-84
  uint16_t CommandSetActive[3];          // 85-87
  uint8_t UltraDMASupport;               // 88
  uint8_t UltraDMAActive;
  uint16_t ReservedWord89[4];            // 89-92
  uint16_t HardwareResetResult;          // 93
  uint8_t CurrentAcousticValue;          // 94
  uint8_t RecommendedAcousticValue;
  uint16_t ReservedWord95[5];            // 95-99
  uint32_t Max48BitLBA[2];               // 100-103
  uint16_t StreamingTransferTime;        // 104
  uint16_t ReservedWord105;              // 105
  uint16_t PhysicalLogicalSectorSize;    // 106
  uint16_t InterSeekDelay;               // 107
  uint16_t WorldWideName[4];             // 108-111
  uint16_t ReservedForWorldWideName128[4];  // 112-115
  uint16_t ReservedForTlcTechnicalReport;   // 116
  uint16_t WordsPerLogicalSector[2];     // 117-118
  uint16_t CommandSetSupportExt;         // 119
  uint16_t CommandSetActiveExt;          // 120
  uint16_t ReservedForExpandedSupportandActive[6];  // 121-126
  uint16_t MsnSupport;                   // 127
  uint16_t SecurityStatus;               // 128
  uint16_t ReservedWord129[31];          // 129-159
  uint16_t CfaPowerModel;                // 160
  uint16_t ReservedForCfaWord161[8];     // 161-168
  uint16_t DataSetManagementFeature;     // 169
  uint16_t ReservedForCfaWord170[6];     // 170-175
  uint16_t CurrentMediaSerialNumber[30];  // 176-205
  uint16_t ReservedWord206;              // 206
  uint16_t ReservedWord207[2];           // 207-208
  uint16_t BlockAlignment;               // 209
  uint16_t WriteReadVerifySectorCountMode3Only[2];  // 210-211
  uint16_t WriteReadVerifySectorCountMode2Only[2];  // 212-213
  uint16_t NVCacheCapabilities;          // 214
  uint16_t NVCacheSizeLSW;               // 215
  uint16_t NVCacheSizeMSW;               // 216
  uint16_t NominalMediaRotationRate;     // 217
  uint16_t ReservedWord218;              // 218
  uint8_t NVCacheEstimatedTimeToSpinUpInSeconds;  // 219
  uint8_t Reserved;
  uint16_t ReservedWord220[35];          // 220-254
  uint8_t Signature;                     // 255
  uint8_t CheckSum;
};
#pragma pack(pop)
static_assert(sizeof(_IDENTIFY_DEVICE_DATA) == 512);

// The 16-bit identify word n (0..255) of raw identify bytes.
inline uint16_t IdentifyWord(const _IDENTIFY_DEVICE_DATA& D, unsigned n) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&D) + 2 * n;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Name of an MBR partition type ("FAT32", ... "Unknown").
std::string GetPartitionTypeStr(uint8_t Typ);
// "Primary", "Extended", "FT" or "Logical".
std::string GetPartitionKindStr(uint32_t Number, uint8_t Typ);
// Name of a media type code; "Unknown (0x%x)" for unlisted codes.
std::string GetMediaTypeName(uint32_t MediaType);

bool IsRecognizedPartition(uint8_t t);
bool IsContainerPartition(uint8_t t);
bool IsFTPartition(uint8_t t);

}  // namespace sorvik
