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
  TMemFields f;
  for (const char* d :
       {"POS=i", "DISK=s", "VOLUMELABEL=s", "FILESYSTEM=s", "DISKTYPE=s", "SERIALNUMBER=s",
        "CAPACITY=i", "FREESPACE=i", "BYTESPERSECTOR=i", "SECTORSPERCLUSTER=i",
        "FREECLUSTERS=i", "TOTALCLUSTERS=i", "FILECOMPRESSION=b", "VOLUMEISCOMPRESSED=b",
        "LONGFILENAMES=b", "ENCRYPTEDFILESYSTEMSUPPORT=b", "DISKQUOTASSUPPORT=b"})
    f.AddField(d);
  const std::string letters = disk.AvailableDisks();
  for (size_t i = 0; i < letters.size(); ++i) {
    disk.SetDrive(std::string(1, letters[i]) + ":");
    const sorvik::TFileFlags flags = disk.FileFlags();
    f.AddFieldValue("POS", std::to_string(i + 2));
    f.AddFieldValue("DISK", std::string(1, letters[i]));
    f.AddFieldValue("VOLUMELABEL", disk.VolumeLabel());
    f.AddFieldValue("FILESYSTEM", disk.FileSystem());
    f.AddFieldValue("DISKTYPE", sorvik::TSorvik_Disk::GetMediaTypeStr(disk.MediaType()));
    f.AddFieldValue("SERIALNUMBER", disk.SerialNumber());
    f.AddFieldValue("CAPACITY", BytesToMiBText(disk.DiskCapacity()));
    f.AddFieldValue("FREESPACE", BytesToMiBText(disk.FreeSpace()));
    f.AddFieldValue("BYTESPERSECTOR", std::to_string(disk.BytesPerSector()));
    f.AddFieldValue("SECTORSPERCLUSTER", std::to_string(disk.SectorsPerCluster()));
    f.AddFieldValue("FREECLUSTERS", std::to_string(disk.FreeClusters()));
    f.AddFieldValue("TOTALCLUSTERS", std::to_string(disk.TotalClusters()));
    f.AddFieldValue("FILECOMPRESSION", Bit(flags.Has(TFileFlag::fsFileCompression)));
    f.AddFieldValue("VOLUMEISCOMPRESSED", Bit(flags.Has(TFileFlag::fsVolumeIsCompressed)));
    f.AddFieldValue("LONGFILENAMES", Bit(flags.Has(TFileFlag::fsLongFileNames)));
    f.AddFieldValue("ENCRYPTEDFILESYSTEMSUPPORT",
                    Bit(flags.Has(TFileFlag::fsEncryptedFileSystemSupport)));
    f.AddFieldValue("DISKQUOTASSUPPORT", Bit(flags.Has(TFileFlag::fsDiskQuotasSupport)));
  }
  WriteScanSection(ctx, "DISK", f);
}

void ScanDisks(ScanContext& ctx) {
  sorvik::TSorvik_Disk disk;
  GuardRefresh(ScanStep::kScanDisks, [&] { disk.RefreshData(sorvik::TScanObjects::All()); });
  WriteDiskSection(ctx, disk);
}

void WriteStorageSections(ScanContext& ctx, const sorvik::TDeviceInfoArray& physical,
                          const sorvik::TDeviceInfoArray& logical) {
  TMemFields s;
  for (const char* d :
       {"POS=i", "PHYSICALINDEX=i", "DEVICE=s", "MEDIATYPE=s", "SERIALNUMBER=s",
        "MODELNUMBER=s", "REVISIONNUMBER=s", "CYLINDERCOUNT=i", "TRACKSPERCYLINDER=i",
        "SECTORSPERTRACK=i", "BYTESPERSECTOR=i", "CAPACITY=f", "READ_CDR=b", "READ_CDRW=b",
        "WRITE_CDR=b", "WRITE_CDRW=b", "READ_DVDROM=b", "READ_DVDR=b", "WRITE_DVDR=b",
        "WRITE_DVDRAM=b"})
    s.AddField(d);
  for (size_t i = 0; i < physical.size(); ++i) {
    const sorvik::TDeviceInfo& p = physical[i];
    s.AddFieldValue("POS", std::to_string(i + 1));
    s.AddFieldValue("PHYSICALINDEX", std::to_string(i));
    s.AddFieldValue("DEVICE", p.Model + " - " + std::to_string(p.Size / 1024 / 1024) + " MB");
    s.AddFieldValue("MEDIATYPE", sorvik::GetMediaTypeName(p.MediaType));
    s.AddFieldValue("SERIALNUMBER", p.SerialNumber);
    s.AddFieldValue("MODELNUMBER", p.Model);
    s.AddFieldValue("REVISIONNUMBER", p.Revision);
    s.AddFieldValue("CYLINDERCOUNT", std::to_string(p.Geometry.Cylinders));
    s.AddFieldValue("TRACKSPERCYLINDER", std::to_string(p.Geometry.TracksPerCylinder));
    s.AddFieldValue("SECTORSPERTRACK", std::to_string(p.Geometry.SectorsPerTrack));
    s.AddFieldValue("BYTESPERSECTOR", std::to_string(p.Geometry.BytesPerSector));
    s.AddFieldValue("CAPACITY", GiBText(p.Size));
    s.AddFieldValue("READ_CDR", Bit(p.Read_CDR));
    s.AddFieldValue("READ_CDRW", Bit(p.Read_CDRW));
    s.AddFieldValue("WRITE_CDR", Bit(p.Write_CDR));
    s.AddFieldValue("WRITE_CDRW", Bit(p.Write_CDRW));
    s.AddFieldValue("READ_DVDROM", Bit(p.Read_DVDROM));
    s.AddFieldValue("READ_DVDR", Bit(p.Read_DVDR));
    s.AddFieldValue("WRITE_DVDR", Bit(p.Write_DVDR));
    s.AddFieldValue("WRITE_DVDRAM", Bit(p.Write_DVDRAM));
  }
  WriteScanSection(ctx, "STORAGE", s);

  TMemFields d;
  for (const char* decl : {"POS=i", "PHYSICALINDEX=i", "DRIVE=s", "PARTITIONNUMBER=i",
                           "PARTITIONTYPE=s", "PARTITIONSYSTEM=s", "BOOTINDICATOR=b"})
    d.AddField(decl);
  for (size_t i = 0; i < logical.size(); ++i) {
    const sorvik::TDeviceInfo& l = logical[i];
    if (l.DeviceType == 2 || l.DeviceType == 31 || l.DeviceType == 34 || l.DeviceType == 51)
      continue;
    if (l.Layout.empty() || l.LayoutIndex < 0 ||
        static_cast<size_t>(l.LayoutIndex) >= l.Layout.size())
      continue;
    const sorvik::TPartitionInfo& part = l.Layout[static_cast<size_t>(l.LayoutIndex)];
    d.AddFieldValue("POS", std::to_string(i + 1));
    d.AddFieldValue("PHYSICALINDEX", std::to_string(l.PhysicalIndex));
    d.AddFieldValue("DRIVE", std::string(1, l.Drive));
    d.AddFieldValue("PARTITIONNUMBER", std::to_string(l.Number));
    d.AddFieldValue("PARTITIONTYPE", sorvik::GetPartitionKindStr(part.Number, part.Typ));
    d.AddFieldValue("PARTITIONSYSTEM", sorvik::GetPartitionTypeStr(part.Typ));
    d.AddFieldValue("BOOTINDICATOR", Bit(part.BootIndicator));
  }
  WriteScanSection(ctx, "STORAGEDEVICE", d);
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
