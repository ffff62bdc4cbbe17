/*
 * Keeps the drive letters and the values of one selected drive, taken live or from the "Disk"
 * storage area. Most paths meet in SetDrive: RefreshData calls it for the system drive,
 * SaveToStorage for each letter in turn, and with LiveData off it hands over to ReadStoredDrive.
 * StoredRecord is the one table for both writing and reading, so an entry added there is saved and
 * restored alike. FAvailDisks decides which streams are written, so it must be filled before
 * saving.
 */
#include "collectors/ORU_Disk.h"

#include <cstdio>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

void TSorvik_Disk::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  FAvailDisks.clear();
  // Only ASCII letters are kept, and clearing bit 0x20 makes them upper case: 'c' (0x63) becomes
  // 'C' (0x43).
  for (char c : GetLogicalDriveLetters(false))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) FAvailDisks += static_cast<char>(c & ~0x20);
  SetDrive(GetSysDir(false).substr(0, 2));
  SetDataAvailable(!FAvailDisks.empty());
}

// FDisk must survive this call, because LoadFromStorage sets it first and ReadStoredDrive needs it
// afterwards.
void TSorvik_Disk::Clear() {
  FDriveType = TMediaType::dtUnknown;
  FFileFlags = TFileFlags();
  FCapacity = FFreeSpace = 0;
  FBytesPerSector = FTotalClusters = FFreeClusters = FSectorsPerCluster = 0;
  FSerial = 0;
  FVolumeLabel.clear();
  FFileSystem.clear();
  FSerialNumber.clear();
  FUNC.clear();
}

void TSorvik_Disk::SetDrive(const std::string& Value) {
  // Emptied first, so a letter without a stored stream ends with blank values and not those of the
  // drive selected before.
  Clear();
  FDisk = Value;
  if (!LiveData()) {
    ReadStoredDrive(StorageFilename(), StreamCodeProc());
    return;
  }
  TDiskInfo info;
  GetDiskInfo(Value, info);
  FDriveType = info.MediaType;
  FFileFlags = info.FileFlags;
  FCapacity = info.Capacity;
  FFreeSpace = info.FreeSpace;
  FBytesPerSector = info.BytesPerSector;
  FTotalClusters = info.TotalClusters;
  FFreeClusters = info.FreeClusters;
  FSectorsPerCluster = info.SectorsPerCluster;
  FVolumeLabel = info.VolumeLabel;
  FFileSystem = info.FileSystem;
  FSerialNumber = info.SerialNumber;
  FSerial = info.Serial;
  // No per-drive current folder here: "X:" expands to the drive's root. Local drives have no
  // universal name, so the expanded path is kept.
  FUNC = FDisk.size() == 2 && FDisk[1] == ':' ? FDisk + "\\" : FDisk;
}

std::string TSorvik_Disk::GetMediaTypeStr(TMediaType MT) {
  switch (MT) {
    case TMediaType::dtUnknown: return "<unknown>";
    case TMediaType::dtNotExists: return "<not exists>";
    case TMediaType::dtRemovable: return "Removable";
    case TMediaType::dtFixed: return "Fixed";
    case TMediaType::dtRemote: return "Remote";
    case TMediaType::dtCDROM: return "CDROM";
    case TMediaType::dtRAMDisk: return "RAM";
  }
  return "<unknown>";
}

void TSorvik_Disk::GetFileFlagsStr(TStrings& AFileFlags) const {
  // A name's position is the numeric value of its TFileFlag, so this order must follow the
  // enumeration.
  static const char* const kNames[12] = {
      "Case Is Preserved", "Case Sensitive", "Unicode stored On Disk", "Persistent Acls",
      "File Compression", "Volume Is Compressed", "Long Filenames",
      "Encrypted File System Support", "Object IDs Support", "Reparse Points Support",
      "Sparse Files Support", "Disk Quotas Support"};
  for (unsigned i = 0; i < 12; ++i)
    AFileFlags.push_back(std::string(kNames[i]) + "=" +
                         (FFileFlags.Has(static_cast<TFileFlag>(i)) ? "1" : "0"));
}

uint8_t TSorvik_Disk::GetCD() const {
  // Each letter is queried into a local record, so the selected drive is untouched. With "CDE" and
  // D the first CD-ROM the result is 2.
  for (size_t i = 0; i < FAvailDisks.size(); ++i) {
    TDiskInfo info;
    GetDiskInfo(std::string(1, FAvailDisks[i]) + ":", info);
    if (info.MediaType == TMediaType::dtCDROM) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

const TStoredRecord<TSorvik_Disk>& TSorvik_Disk::StoredRecord() {
  using D = TSorvik_Disk;
  static const TStoredRecord<D> k = {
      StoredProp("Disk", &D::FDisk),
      StoredProp("UNCPath", &D::FUNC),
      StoredProp("FileSystem", &D::FFileSystem),
      StoredProp("SerialNumber", &D::FSerialNumber),
      StoredProp("VolumeLabel", &D::FVolumeLabel),
      StoredProp("MediaType", &D::FDriveType),
      StoredProp("Serial", &D::FSerial),
      StoredProp("FreeClusters", &D::FFreeClusters),
      StoredProp("TotalClusters", &D::FTotalClusters),
      StoredProp("FreeSpace", &D::FFreeSpace),
      StoredProp("Capacity", &D::FCapacity),
      StoredProp("SectorsPerCluster", &D::FSectorsPerCluster),
      StoredProp("BytesPerSector", &D::FBytesPerSector),
      {"FileFlags",
       [](TStrings& l, const std::string& n, const D& d) { WriteIntProperty(l, n, d.FFileFlags.Bits); },
       [](const TStrings& l, const std::string& n, D& d) {
         // Bits beyond the twelve flags are dropped: a stored 4097 (0x1001) is read as 1.
         d.FFileFlags.Bits = static_cast<uint16_t>(ReadIntProperty(l, n) & 0xFFF);
       }},
  };
  return k;
}

void TSorvik_Disk::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                 int32_t AFormat, const std::string& AComment,
                                 TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Disk", [&](TStructuredStorage& area) {
    // The loop runs over a copy: with LiveData off, SetDrive reaches ReadStoredDrive, which clears
    // and refills FAvailDisks under the loop. The last letter stays selected afterwards.
    for (char letter : std::string(FAvailDisks)) {
      SetDrive(std::string(1, letter) + ":");
      TStrings p;
      WriteStoredRecord(p, StoredRecord(), *this);
      WriteStreamLines(area, std::string(1, letter), p, ACodeStream);
    }
  });
}

void TSorvik_Disk::ReadStoredDrive(const std::string& AFilename, TCodeStreamProcedure ACodeStream) {
  TStoragePtr area = OpenStoredArea(AFilename, "Disk");
  if (!area) return;
  FAvailDisks.clear();
  for (int i = 0; i < area->ElementCount(); ++i) {
    const std::string name = area->GetElement(i).Name;
    if (name.size() == 1) FAvailDisks += name;
  }
  if (FDisk.empty() || FindText(FAvailDisks, FDisk.substr(0, 1)) == std::string::npos) return;
  // Taken from the list and not from FDisk, so the stream is opened under the name it was stored
  // with.
  const char letter = FAvailDisks[FindText(FAvailDisks, FDisk.substr(0, 1))];
  TStrings p;
  if (!ReadStreamLines(*area, std::string(1, letter), p, ACodeStream)) return;
  ReadStoredRecord(p, StoredRecord(), *this);
  SetDataAvailable(true);
}

bool TSorvik_Disk::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                   TCodeStreamProcedure ACodeStream) {
  FDisk = GetSysDir(false).substr(0, 2);
  FAvailDisks.clear();
  Clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  ReadStoredDrive(AFilename, ACodeStream);
  if (DataAvailable()) result = true;
  // Letters alone are enough here: when the system drive has no stored stream, the data still
  // counts as available and the per-drive values stay blank until SetDrive picks a stored letter.
  SetDataAvailable(!FAvailDisks.empty());
  return result;
}

}  // namespace sorvik
