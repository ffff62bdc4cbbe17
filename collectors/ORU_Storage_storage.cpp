// Saving and loading TSorvik_Storage.
#include <cstring>

#include "collectors/ORU_Storage.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {
namespace {

// The stored fields of the identify data: name, byte offset, width in bytes, element count.
struct IdentifyField {
  const char* name;
  uint16_t offset;
  uint8_t width;
  uint8_t count;
};
constexpr IdentifyField kIdentifyFields[] = {
    {"GeneralConfiguration", 0, 2, 1},
    {"NumCylinders", 2, 2, 1},
    {"NumHeads", 6, 2, 1},
    {"NumSectorsPerTrack", 12, 2, 1},
    {"NumSectorsPerTrack", 12, 2, 1},
    {"VendorUnique1", 14, 2, 3},
    {"Retired2", 40, 2, 2},
    {"Obsolete1", 44, 2, 1},
    {"MaximumBlockTransfer", 94, 1, 1},
    {"VendorUnique2", 95, 1, 1},
    {"Capabilities", 98, 4, 1},
    {"TranslationFieldsValid", 106, 2, 1},
    {"NumberOfCurrentCylinders", 108, 2, 1},
    {"NumberOfCurrentHeads", 110, 2, 1},
    {"CurrentSectorsPerTrack", 112, 2, 1},
    {"CurrentSectorCapacity", 114, 4, 1},
    {"CurrentMultiSectorSetting", 118, 1, 1},
    {"MultiSectorSettingValid", 119, 1, 1},
    {"UserAddressableSectors", 120, 4, 1},
    {"MultiWordDMAActive", 127, 1, 1},
    {"MultiWordDMASupport", 126, 1, 1},
    {"AdvancedPIOModes", 128, 2, 1},
    {"MinimumMWXferCycleTime", 130, 2, 1},
    {"RecommendedMWXferCycleTime", 132, 2, 1},
    {"MinimumPIOCycleTime", 134, 2, 1},
    {"MinimumPIOCycleTimeIORDY", 136, 2, 1},
    {"QueueDepth", 150, 2, 1},
    {"MajorRevision", 160, 2, 1},
    {"MinorRevision", 162, 2, 1},
    {"CommandSetSupport", 164, 1, 6},
    {"CommandSetActive", 170, 1, 6},
    {"UltraDMAActive", 177, 1, 1},
    {"UltraDMASupport", 176, 1, 1},
    {"HardwareResetResult", 186, 2, 1},
    {"RecommendedAcousticValue", 189, 1, 1},
    {"CurrentAcousticValue", 188, 1, 1},
    {"Max48BitLBA", 200, 4, 2},
    {"StreamingTransferTime", 208, 2, 1},
    {"PhysicalLogicalSectorSize", 212, 2, 1},
    {"InterSeekDelay", 214, 2, 1},
    {"WorldWideName", 216, 1, 8},
    {"ReservedForWorldWideName128", 224, 1, 8},
    {"ReservedForTlcTechnicalReport", 232, 2, 1},
    {"WordsPerLogicalSector", 234, 2, 2},
    {"CommandSetSupportExt", 238, 2, 1},
    {"CommandSetActiveExt", 240, 2, 1},
    {"ReservedForExpandedSupportandActive", 242, 2, 6},
    {"MsnSupport", 254, 2, 1},
    {"SecurityStatus", 256, 2, 1},
    {"CfaPowerModel", 320, 2, 1},
    {"ReservedForCfaWord161", 322, 2, 8},
    {"DataSetManagementFeature", 338, 2, 1},
    {"ReservedForCfaWord170", 340, 2, 6},
    {"BlockAlignment", 418, 2, 1},
    {"WriteReadVerifySectorCountMode3Only", 420, 2, 2},
    {"WriteReadVerifySectorCountMode2Only", 424, 2, 2},
    {"NVCacheCapabilities", 428, 2, 1},
    {"NVCacheSizeLSW", 430, 2, 1},
    {"NVCacheSizeMSW", 432, 2, 1},
    {"NominalMediaRotationRate", 434, 2, 1},
    {"ReservedWord220", 440, 2, 35},
    {"NVCacheEstimatedTimeToSpinUpInSeconds", 438, 1, 1},
    {"CheckSum", 511, 1, 1},
    {"Signature", 510, 1, 1},
};

std::string FieldName(const IdentifyField& f, int i) {
  return f.count == 1 ? f.name : std::string(f.name) + "_" + std::to_string(i);
}

TStrings IdentifyLines(const _IDENTIFY_DEVICE_DATA& D) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&D);
  TStrings lines;
  for (const IdentifyField& f : kIdentifyFields)
    for (int i = 0; i < f.count; ++i) {
      uint32_t v = 0;
      std::memcpy(&v, p + f.offset + i * f.width, f.width);
      WriteIntProperty(lines, FieldName(f, i), v);
    }
  return lines;
}

void ReadIdentifyLines(const TStrings& lines, _IDENTIFY_DEVICE_DATA& D) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&D);
  for (const IdentifyField& f : kIdentifyFields)
    for (int i = 0; i < f.count; ++i) {
      const uint32_t v = static_cast<uint32_t>(ReadIntProperty(lines, FieldName(f, i)));
      std::memcpy(p + f.offset + i * f.width, &v, f.width);
    }
  // Reserved words read back as 0.
  D.ReservedWord2 = static_cast<uint16_t>(ReadIntProperty(lines, "ReservedWord2"));
  D.ReservedWord218 = static_cast<uint16_t>(ReadIntProperty(lines, "ReservedWord218"));
}

std::string DriveText(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return std::string(1, c);
  return std::to_string(static_cast<uint8_t>(c));
}

// The "Properties" stream of a device. "Drive" is the letter, or its number when it is none;
// a read "Vendor" goes before the model, "VendorStr" stands for a missing serial number; "Kind"
// is not read.
const TStoredRecord<TDeviceInfo>& DeviceRecord() {
  using D = TDeviceInfo;
  using G = TDiskGeometry;
  static const TStoredRecord<D> k = {
      {"Drive",
       [](TStrings& l, const std::string& n, const D& d) {
         WriteStrProperty(l, n, DriveText(d.Drive));
       },
       [](const TStrings& l, const std::string& n, D& d) {
         const std::string drive = ReadStrProperty(l, n);
         if (!drive.empty() &&
             ((drive[0] >= 'A' && drive[0] <= 'Z') || (drive[0] >= 'a' && drive[0] <= 'z')))
           d.Drive = drive[0];
         else if (!drive.empty() && drive[0] >= '0' && drive[0] <= '9')
           d.Drive = static_cast<char>(drive[0] - '0');
       }},
      {"Model",
       [](TStrings& l, const std::string& n, const D& d) { WriteStrProperty(l, n, d.Model); },
       [](const TStrings& l, const std::string& n, D& d) {
         d.Model = Trim(ReadStrProperty(l, "Vendor") + " " + ReadStrProperty(l, n));
       }},
      StoredProp("Revision", &D::Revision),
      {"SerialNumber",
       [](TStrings& l, const std::string& n, const D& d) {
         WriteStrProperty(l, n, d.SerialNumber);
       },
       [](const TStrings& l, const std::string& n, D& d) {
         d.SerialNumber = ReadStrProperty(l, n);
         if (d.SerialNumber.empty()) d.SerialNumber = ReadStrProperty(l, "VendorStr");
       }},
      StoredProp("DosDevice", &D::DosDevice),
      StoredProp("VolumeID", &D::VolumeID),
      StoredProp("DeviceType", &D::DeviceType),
      StoredProp("MediaType", &D::MediaType),
      StoredProp("BusType", &D::BusType),
      StoredOneProp("Removable", &D::Removable),
      StoredProp("Device", &D::Device),
      StoredProp("PHYSIndex", &D::PhysicalIndex),
      StoredProp("LayoutIndex", &D::LayoutIndex),
      StoredProp("HaId", &D::HaId),
      StoredProp("Target", &D::Target),
      StoredProp("Lun", &D::Lun),
      StoredProp("PathID", &D::PathId),
      StoredProp("Size", &D::Size),
      StoredProp("CtlBufSize", &D::CtlBufSize),
      StoredProp("ECCCode", &D::ECCCode),
      StoredProp("Temperature", &D::Temperature),
      StoredOneProp("SMARTSupport", &D::SMARTSupport),
      StoredOneProp("SMARTActive", &D::SMARTActive),
      StoredOneProp("Read_CDR", &D::Read_CDR),
      StoredOneProp("Read_CDRW", &D::Read_CDRW),
      StoredOneProp("Write_CDR", &D::Write_CDR),
      StoredOneProp("Write_CDRW", &D::Write_CDRW),
      StoredOneProp("Read_DVDROM", &D::Read_DVDROM),
      StoredOneProp("Read_DVDR", &D::Read_DVDR),
      StoredOneProp("Read_DVDRAM", &D::Read_DVDRAM),
      StoredOneProp("Write_DVDR", &D::Write_DVDR),
      StoredOneProp("Write_DVDRAM", &D::Write_DVDRAM),
      StoredProp("Geometry.Cylinders", &D::Geometry, &G::Cylinders),
      StoredProp("Geometry.TracksPerCylinder", &D::Geometry, &G::TracksPerCylinder),
      StoredProp("Geometry.SectorsPerTrack", &D::Geometry, &G::SectorsPerTrack),
      StoredProp("Geometry.BytesPerSectors", &D::Geometry, &G::BytesPerSector),
      StoredOneProp("HasNoSeekPenalty", &D::HasNoSeekPenalty),
      StoredOneProp("SSD", &D::SSD),
      {"Kind",
       [](TStrings& l, const std::string& n, const D& d) {
         WriteIntProperty(l, n, static_cast<int>(d.Kind));
       },
       [](const TStrings&, const std::string&, D&) {}},
  };
  return k;
}

// A "Layout_N" stream of a device.
const TStoredRecord<TPartitionInfo>& PartitionRecord() {
  using P = TPartitionInfo;
  static const TStoredRecord<P> k = {
      StoredProp("StartingOffset", &P::StartingOffset),
      StoredProp("Length", &P::Length),
      StoredProp("HiddenSectors", &P::HiddenSectors),
      StoredProp("Number", &P::Number),
      StoredProp("Typ", &P::Typ),
      StoredOneProp("BootIndicator", &P::BootIndicator),
      StoredOneProp("Recognized", &P::Recognized),
      StoredOneProp("Rewrite", &P::Rewrite),
  };
  return k;
}

// An "Extents_N" stream of a device.
const TStoredRecord<TDiskExtent>& ExtentRecord() {
  using E = TDiskExtent;
  static const TStoredRecord<E> k = {
      StoredProp("DiskNumber", &E::DiskNumber),
      StoredProp("StartingOffset", &E::StartingOffset),
      StoredProp("ExtentLength", &E::ExtentLength),
  };
  return k;
}

TStrings PropertyLines(const TDeviceInfo& d) {
  TStrings p;
  WriteStoredRecord(p, DeviceRecord(), d);
  return p;
}

void ReadProperties(const TStrings& p, TDeviceInfo& d) {
  ReadStoredRecord(p, DeviceRecord(), d);
  d.Geometry.MediaType = d.MediaType;
}

void SaveList(TStructuredStorage& area, const char* name, const TDeviceInfoArray& list,
              TCodeStreamProcedure codec) {
  TStoragePtr sub = area.CreateSubStorage(name, STG_WRITE);
  for (size_t i = 0; i < list.size(); ++i) {
    const TDeviceInfo& d = list[i];
    TStoragePtr rec = sub->CreateSubStorage(std::to_string(i), STG_WRITE);
    WriteStreamLines(*rec, "Properties", PropertyLines(d), codec);
    for (size_t j = 0; j < d.Layout.size(); ++j) {
      TStrings p;
      WriteStoredRecord(p, PartitionRecord(), d.Layout[j]);
      WriteStreamLines(*rec, "Layout_" + std::to_string(j), p, codec);
    }
    for (size_t j = 0; j < d.DiskExtents.size(); ++j) {
      TStrings p;
      WriteStoredRecord(p, ExtentRecord(), d.DiskExtents[j]);
      WriteStreamLines(*rec, "Extents_" + std::to_string(j), p, codec);
    }
    WriteStreamLines(*rec, "IdentifyDeviceData", IdentifyLines(d.IdentifyDeviceData), codec);
  }
}

int LoadList(TStructuredStorage& area, const char* name, TDeviceInfoArray& list,
             TCodeStreamProcedure codec) {
  TStoragePtr sub = OpenArea(area, name);
  if (!sub) return 0;
  int read = 0;
  for (int i = 0;; ++i) {
    TStoragePtr rec = OpenArea(*sub, std::to_string(i));
    if (!rec) break;
    TStrings p;
    if (!ReadStreamLines(*rec, "Properties", p, codec)) continue;
    TDeviceInfo d;
    ReadProperties(p, d);
    for (int j = 0; ReadStreamLines(*rec, "Layout_" + std::to_string(j), p, codec); ++j)
      ReadStoredRecord(p, PartitionRecord(), d.Layout.emplace_back());
    for (int j = 0; ReadStreamLines(*rec, "Extents_" + std::to_string(j), p, codec); ++j)
      ReadStoredRecord(p, ExtentRecord(), d.DiskExtents.emplace_back());
    if (ReadStreamLines(*rec, "IdentifyDeviceData", p, codec))
      ReadIdentifyLines(p, d.IdentifyDeviceData);
    list.push_back(d);
    ++read;
  }
  return read;
}

}  // namespace

void TSorvik_Storage::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Storage", [&](TStructuredStorage& area) {
    SaveList(area, "PhysicalDevices", FPHYS, ACodeStream);
    SaveList(area, "LogicalDevices", FLOG, ACodeStream);
  });
}

bool TSorvik_Storage::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  Clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  if (TStoragePtr area = OpenStoredArea(AFilename, "Storage")) {
    const int n = LoadList(*area, "PhysicalDevices", FPHYS, ACodeStream) +
                  LoadList(*area, "LogicalDevices", FLOG, ACodeStream);
    if (n > 0) result = true;
  }
  SetDataAvailable(result);
  return result;
}

}  // namespace sorvik
