#include "scan/DiskStorageSections.h"

#include <charconv>

#include "collectors/ORU_Disk.h"
#include "collectors/ORU_Storage.h"
#include "collectors/RtlUtils.h"
#include "scan/CPUMemorySections.h"
#include "scan/QV_Routines.h"
#include "scan/ScanDispatcher.h"

namespace scan {
namespace {
const char* Bit(bool b) { return b ? "1" : "0"; }
}  // namespace

std::string GiBText(uint64_t bytes) {
  char buf[64];
  const double gib = static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0;
  const auto r = std::to_chars(buf, buf + sizeof(buf), gib, std::chars_format::fixed, 2);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == '.') c = sorvik::DecimalSeparator();
  return s;
}

void WriteDiskSection(ScanContext& ctx, sorvik::TSorvik_Disk& disk) {
  using sorvik::TFileFlag;
  const std::string letters = disk.AvailableDisks();
  // A row is the drive letter's index; the collector answers for the drive set last.
  using D = size_t;
  const std::vector<ScanColumn<D>> columns = {
      PosColumn<D>(2),
      {"DISK", "s", [&](D i) { return std::string(1, letters[i]); }},
      {"VOLUMELABEL", "s", [&](D) { return disk.VolumeLabel(); }},
      {"FILESYSTEM", "s", [&](D) { return disk.FileSystem(); }},
      {"DISKTYPE", "s", [&](D) { return sorvik::TSorvik_Disk::GetMediaTypeStr(disk.MediaType()); }},
      {"SERIALNUMBER", "s", [&](D) { return disk.SerialNumber(); }},
      {"CAPACITY", "i", [&](D) { return BytesToMiBText(disk.DiskCapacity()); }},
      {"FREESPACE", "i", [&](D) { return BytesToMiBText(disk.FreeSpace()); }},
      {"BYTESPERSECTOR", "i", [&](D) { return std::to_string(disk.BytesPerSector()); }},
      {"SECTORSPERCLUSTER", "i", [&](D) { return std::to_string(disk.SectorsPerCluster()); }},
      {"FREECLUSTERS", "i", [&](D) { return std::to_string(disk.FreeClusters()); }},
      {"TOTALCLUSTERS", "i", [&](D) { return std::to_string(disk.TotalClusters()); }},
      {"FILECOMPRESSION", "b", [&](D) { return Bit(disk.FileFlags().Has(TFileFlag::fsFileCompression)); }},
      {"VOLUMEISCOMPRESSED", "b",
       [&](D) { return Bit(disk.FileFlags().Has(TFileFlag::fsVolumeIsCompressed)); }},
      {"LONGFILENAMES", "b", [&](D) { return Bit(disk.FileFlags().Has(TFileFlag::fsLongFileNames)); }},
      {"ENCRYPTEDFILESYSTEMSUPPORT", "b",
       [&](D) { return Bit(disk.FileFlags().Has(TFileFlag::fsEncryptedFileSystemSupport)); }},
      {"DISKQUOTASSUPPORT", "b",
       [&](D) { return Bit(disk.FileFlags().Has(TFileFlag::fsDiskQuotasSupport)); }},
  };
  ScanTable<D> t(columns);
  for (size_t i = 0; i < letters.size(); ++i) {
    disk.SetDrive(std::string(1, letters[i]) + ":");
    t.AddRow(i);
  }
  t.Write(ctx, "DISK");
}

void ScanDisks(ScanContext& ctx) {
  sorvik::TSorvik_Disk disk;
  GuardRefresh(ScanStep::kScanDisks, [&] { disk.RefreshData(sorvik::TScanObjects::All()); });
  WriteDiskSection(ctx, disk);
}

void WriteStorageSections(ScanContext& ctx, const sorvik::TDeviceInfoArray& physical,
                          const sorvik::TDeviceInfoArray& logical) {
  using P = sorvik::TDeviceInfo;
  static const std::vector<ScanColumn<P>> kPhysical = {
      PosColumn<P>(),
      {"PHYSICALINDEX", "i", [](const P&, size_t i) { return std::to_string(i); }},
      {"DEVICE", "s", [](const P& p) { return p.Model + " - " + std::to_string(p.Size / 1024 / 1024) + " MB"; }},
      {"MEDIATYPE", "s", [](const P& p) { return sorvik::GetMediaTypeName(p.MediaType); }},
      {"SERIALNUMBER", "s", [](const P& p) { return p.SerialNumber; }},
      {"MODELNUMBER", "s", [](const P& p) { return p.Model; }},
      {"REVISIONNUMBER", "s", [](const P& p) { return p.Revision; }},
      {"CYLINDERCOUNT", "i", [](const P& p) { return std::to_string(p.Geometry.Cylinders); }},
      {"TRACKSPERCYLINDER", "i", [](const P& p) { return std::to_string(p.Geometry.TracksPerCylinder); }},
      {"SECTORSPERTRACK", "i", [](const P& p) { return std::to_string(p.Geometry.SectorsPerTrack); }},
      {"BYTESPERSECTOR", "i", [](const P& p) { return std::to_string(p.Geometry.BytesPerSector); }},
      {"CAPACITY", "f", [](const P& p) { return GiBText(p.Size); }},
      {"READ_CDR", "b", [](const P& p) { return Bit(p.Read_CDR); }},
      {"READ_CDRW", "b", [](const P& p) { return Bit(p.Read_CDRW); }},
      {"WRITE_CDR", "b", [](const P& p) { return Bit(p.Write_CDR); }},
      {"WRITE_CDRW", "b", [](const P& p) { return Bit(p.Write_CDRW); }},
      {"READ_DVDROM", "b", [](const P& p) { return Bit(p.Read_DVDROM); }},
      {"READ_DVDR", "b", [](const P& p) { return Bit(p.Read_DVDR); }},
      {"WRITE_DVDR", "b", [](const P& p) { return Bit(p.Write_DVDR); }},
      {"WRITE_DVDRAM", "b", [](const P& p) { return Bit(p.Write_DVDRAM); }},
  };
  WriteTableSection(ctx, "STORAGE", kPhysical, physical);

  struct L {
    const sorvik::TDeviceInfo& l;
    const sorvik::TPartitionInfo& part;
    size_t index;  // among all logical devices, written or not
  };
  static const std::vector<ScanColumn<L>> kLogical = {
      {"POS", "i", [](const L& r) { return std::to_string(r.index + 1); }},
      {"PHYSICALINDEX", "i", [](const L& r) { return std::to_string(r.l.PhysicalIndex); }},
      {"DRIVE", "s", [](const L& r) { return std::string(1, r.l.Drive); }},
      {"PARTITIONNUMBER", "i", [](const L& r) { return std::to_string(r.l.Number); }},
      {"PARTITIONTYPE", "s", [](const L& r) { return sorvik::GetPartitionKindStr(r.part.Number, r.part.Typ); }},
      {"PARTITIONSYSTEM", "s", [](const L& r) { return sorvik::GetPartitionTypeStr(r.part.Typ); }},
      {"BOOTINDICATOR", "b", [](const L& r) { return Bit(r.part.BootIndicator); }},
  };
  ScanTable<L> d(kLogical);
  for (size_t i = 0; i < logical.size(); ++i) {
    const sorvik::TDeviceInfo& l = logical[i];
    if (l.DeviceType == 2 || l.DeviceType == 31 || l.DeviceType == 34 || l.DeviceType == 51)
      continue;
    if (l.Layout.empty() || l.LayoutIndex < 0 ||
        static_cast<size_t>(l.LayoutIndex) >= l.Layout.size())
      continue;
    d.AddRow(L{l, l.Layout[static_cast<size_t>(l.LayoutIndex)], i});
  }
  d.Write(ctx, "STORAGEDEVICE");
}

void WriteStorageSections(ScanContext& ctx, const sorvik::TSorvik_Storage& storage) {
  sorvik::TDeviceInfoArray physical, logical;
  for (int i = 0; i < storage.PhysicalCount(); ++i) physical.push_back(storage.GetPhysInfo(i));
  for (int i = 0; i < storage.LogicalCount(); ++i) logical.push_back(storage.GetLogInfo(i));
  WriteStorageSections(ctx, physical, logical);
}

void ScanStorage(ScanContext& ctx) {
  sorvik::TSorvik_Storage storage;
  storage.SetSMARTDetect(false);
  GuardRefresh(ScanStep::kScanStorage, [&] { storage.RefreshData(sorvik::TScanObjects::All()); });
  WriteStorageSections(ctx, storage);
}

}  // namespace scan
