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

TStrings PropertyLines(const TDeviceInfo& d) {
  TStrings p;
  WriteStrProperty(p, "Drive", DriveText(d.Drive));
  WriteStrProperty(p, "Model", d.Model);
  WriteStrProperty(p, "Revision", d.Revision);
  WriteStrProperty(p, "SerialNumber", d.SerialNumber);
  WriteStrProperty(p, "DosDevice", d.DosDevice);
  WriteStrProperty(p, "VolumeID", d.VolumeID);
  WriteIntProperty(p, "DeviceType", d.DeviceType);
  WriteIntProperty(p, "MediaType", d.MediaType);
  WriteIntProperty(p, "BusType", d.BusType);
  WriteBoolProperty(p, "Removable", d.Removable);
  WriteIntProperty(p, "Device", d.Device);
  WriteIntProperty(p, "PHYSIndex", d.PhysicalIndex);
  WriteIntProperty(p, "LayoutIndex", d.LayoutIndex);
  WriteIntProperty(p, "HaId", d.HaId);
  WriteIntProperty(p, "Target", d.Target);
  WriteIntProperty(p, "Lun", d.Lun);
  WriteIntProperty(p, "PathID", d.PathId);
  WriteIntProperty(p, "Size", static_cast<int64_t>(d.Size));
  WriteIntProperty(p, "CtlBufSize", d.CtlBufSize);
  WriteIntProperty(p, "ECCCode", d.ECCCode);
  WriteIntProperty(p, "Temperature", d.Temperature);
  WriteBoolProperty(p, "SMARTSupport", d.SMARTSupport);
  WriteBoolProperty(p, "SMARTActive", d.SMARTActive);
  WriteBoolProperty(p, "Read_CDR", d.Read_CDR);
  WriteBoolProperty(p, "Read_CDRW", d.Read_CDRW);
  WriteBoolProperty(p, "Write_CDR", d.Write_CDR);
  WriteBoolProperty(p, "Write_CDRW", d.Write_CDRW);
  WriteBoolProperty(p, "Read_DVDROM", d.Read_DVDROM);
  WriteBoolProperty(p, "Read_DVDR", d.Read_DVDR);
  WriteBoolProperty(p, "Read_DVDRAM", d.Read_DVDRAM);
  WriteBoolProperty(p, "Write_DVDR", d.Write_DVDR);
  WriteBoolProperty(p, "Write_DVDRAM", d.Write_DVDRAM);
  WriteIntProperty(p, "Geometry.Cylinders", d.Geometry.Cylinders);
  WriteIntProperty(p, "Geometry.TracksPerCylinder", d.Geometry.TracksPerCylinder);
  WriteIntProperty(p, "Geometry.SectorsPerTrack", d.Geometry.SectorsPerTrack);
  WriteIntProperty(p, "Geometry.BytesPerSectors", d.Geometry.BytesPerSector);
  WriteBoolProperty(p, "HasNoSeekPenalty", d.HasNoSeekPenalty);
  WriteBoolProperty(p, "SSD", d.SSD);
  WriteIntProperty(p, "Kind", static_cast<int>(d.Kind));
  return p;
}

bool Flag(const TStrings& p, const char* name) { return ReadIntProperty(p, name) == 1; }

void ReadProperties(const TStrings& p, TDeviceInfo& d) {
  const std::string drive = ReadStrProperty(p, "Drive");
  if (!drive.empty() && ((drive[0] >= 'A' && drive[0] <= 'Z') || (drive[0] >= 'a' && drive[0] <= 'z')))
    d.Drive = drive[0];
  else if (!drive.empty() && drive[0] >= '0' && drive[0] <= '9')
    d.Drive = static_cast<char>(drive[0] - '0');
  d.Model = Trim(ReadStrProperty(p, "Vendor") + " " + ReadStrProperty(p, "Model"));
  d.Revision = ReadStrProperty(p, "Revision");
  d.SerialNumber = ReadStrProperty(p, "SerialNumber");
  d.DosDevice = ReadStrProperty(p, "DosDevice");
  d.VolumeID = ReadStrProperty(p, "VolumeID");
  if (d.SerialNumber.empty()) d.SerialNumber = ReadStrProperty(p, "VendorStr");
  d.Device = static_cast<uint32_t>(ReadIntProperty(p, "Device"));
  d.PhysicalIndex = static_cast<int32_t>(ReadIntProperty(p, "PHYSIndex"));
  d.LayoutIndex = static_cast<int32_t>(ReadIntProperty(p, "LayoutIndex"));
  d.HaId = static_cast<int32_t>(ReadIntProperty(p, "HaId"));
  d.Target = static_cast<int32_t>(ReadIntProperty(p, "Target"));
  d.Lun = static_cast<int32_t>(ReadIntProperty(p, "Lun"));
  d.PathId = static_cast<int32_t>(ReadIntProperty(p, "PathID"));
  d.Size = static_cast<uint64_t>(ReadIntProperty(p, "Size"));
  d.CtlBufSize = static_cast<uint32_t>(ReadIntProperty(p, "CtlBufSize"));
  d.ECCCode = static_cast<uint32_t>(ReadIntProperty(p, "ECCCode"));
  d.Temperature = static_cast<uint8_t>(ReadIntProperty(p, "Temperature"));
  d.DeviceType = static_cast<uint32_t>(ReadIntProperty(p, "DeviceType"));
  d.MediaType = static_cast<uint32_t>(ReadIntProperty(p, "MediaType"));
  d.BusType = static_cast<uint32_t>(ReadIntProperty(p, "BusType"));
  d.Removable = Flag(p, "Removable");
  d.SMARTSupport = Flag(p, "SMARTSupport");
  d.SMARTActive = Flag(p, "SMARTActive");
  d.Read_CDR = Flag(p, "Read_CDR");
  d.Read_CDRW = Flag(p, "Read_CDRW");
  d.Write_CDR = Flag(p, "Write_CDR");
  d.Write_CDRW = Flag(p, "Write_CDRW");
  d.Read_DVDROM = Flag(p, "Read_DVDROM");
  d.Read_DVDR = Flag(p, "Read_DVDR");
  d.Read_DVDRAM = Flag(p, "Read_DVDRAM");
  d.Write_DVDR = Flag(p, "Write_DVDR");
  d.Write_DVDRAM = Flag(p, "Write_DVDRAM");
  d.HasNoSeekPenalty = Flag(p, "HasNoSeekPenalty");
  d.SSD = Flag(p, "SSD");
  d.Geometry.Cylinders = ReadIntProperty(p, "Geometry.Cylinders");
  d.Geometry.TracksPerCylinder = static_cast<uint32_t>(ReadIntProperty(p, "Geometry.TracksPerCylinder"));
  d.Geometry.SectorsPerTrack = static_cast<uint32_t>(ReadIntProperty(p, "Geometry.SectorsPerTrack"));
  d.Geometry.BytesPerSector = static_cast<uint32_t>(ReadIntProperty(p, "Geometry.BytesPerSectors"));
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
      const TPartitionInfo& l = d.Layout[j];
      TStrings p;
      WriteIntProperty(p, "StartingOffset", l.StartingOffset);
      WriteIntProperty(p, "Length", l.Length);
      WriteIntProperty(p, "HiddenSectors", l.HiddenSectors);
      WriteIntProperty(p, "Number", l.Number);
      WriteIntProperty(p, "Typ", l.Typ);
      WriteBoolProperty(p, "BootIndicator", l.BootIndicator);
      WriteBoolProperty(p, "Recognized", l.Recognized);
      WriteBoolProperty(p, "Rewrite", l.Rewrite);
      WriteStreamLines(*rec, "Layout_" + std::to_string(j), p, codec);
    }
    for (size_t j = 0; j < d.DiskExtents.size(); ++j) {
      const TDiskExtent& e = d.DiskExtents[j];
      TStrings p;
      WriteIntProperty(p, "DiskNumber", e.DiskNumber);
      WriteIntProperty(p, "StartingOffset", e.StartingOffset);
      WriteIntProperty(p, "ExtentLength", e.ExtentLength);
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
    for (int j = 0; ReadStreamLines(*rec, "Layout_" + std::to_string(j), p, codec); ++j) {
      TPartitionInfo l;
      l.StartingOffset = ReadIntProperty(p, "StartingOffset");
      l.Length = ReadIntProperty(p, "Length");
      l.HiddenSectors = static_cast<uint32_t>(ReadIntProperty(p, "HiddenSectors"));
      l.Number = static_cast<uint32_t>(ReadIntProperty(p, "Number"));
      l.Typ = static_cast<uint8_t>(ReadIntProperty(p, "Typ"));
      l.BootIndicator = Flag(p, "BootIndicator");
      l.Recognized = Flag(p, "Recognized");
      l.Rewrite = Flag(p, "Rewrite");
      d.Layout.push_back(l);
    }
    for (int j = 0; ReadStreamLines(*rec, "Extents_" + std::to_string(j), p, codec); ++j)
      d.DiskExtents.push_back({static_cast<uint32_t>(ReadIntProperty(p, "DiskNumber")),
                               ReadIntProperty(p, "StartingOffset"),
                               ReadIntProperty(p, "ExtentLength")});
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
  TStoragePtr root = OpenStorageFileForWrite(AFilename);
  TStoragePtr area = RecreateArea(*root, "Storage");
  SaveList(*area, "PhysicalDevices", FPHYS, ACodeStream);
  SaveList(*area, "LogicalDevices", FLOG, ACodeStream);
  area.reset();
  root->Commit();
}

bool TSorvik_Storage::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  Clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (root) {
    if (TStoragePtr area = OpenArea(*root, "Storage")) {
      const int n = LoadList(*area, "PhysicalDevices", FPHYS, ACodeStream) +
                    LoadList(*area, "LogicalDevices", FLOG, ACodeStream);
      if (n > 0) result = true;
    }
  }
  SetDataAvailable(result);
  return result;
}

}  // namespace sorvik
