#include "collectors/ORU_Storage.h"

#include <cstdio>
#include <cstring>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_StrUtils.h"

namespace sorvik {
namespace {

bool SameModel(const std::string& a, const std::string& b) {
  return SameText(RemoveWhiteSpace(a), RemoveWhiteSpace(b));
}

bool IsOptical(uint32_t DeviceType) {
  return DeviceType == kDeviceTypeCDROM || DeviceType == kDeviceTypeDVD;
}

// The interface path of the disk with that number ("n=path" lines); empty when none.
std::string InterfaceOf(const TStrings& Interfaces, uint32_t Number) {
  return FindNameValue(Interfaces, std::to_string(Number), "=");
}

// The USB mass-storage serial of an interface path.
void ApplyUsbSerial(const std::string& Path, TDeviceInfo& A) {
  if (ContainsText(Path, "USBSTOR")) A.SerialNumber = GetSerialFromInstanceId(Path);
}

template <class F>
void TryAndMerge(bool& found, F&& request, TDeviceInfo& B, TDeviceInfo& A) {
  found = request(B) || found;
  MergeDeviceInfo(B, A);
}

}  // namespace

void TSorvik_Storage::Clear() {
  for (TDeviceInfoArray* list : {&FPHYS, &FLOG}) {
    for (TDeviceInfo& d : *list) {
      d.Layout.clear();
      d.SMART = SMART_DATA{};
    }
    list->clear();
  }
}

TDeviceInfo TSorvik_Storage::GetPhysInfo(int32_t Index) const {
  return Index >= 0 && Index < PhysicalCount() ? FPHYS[static_cast<size_t>(Index)] : TDeviceInfo();
}
TDeviceInfo TSorvik_Storage::GetLogInfo(int32_t Index) const {
  return Index >= 0 && Index < LogicalCount() ? FLOG[static_cast<size_t>(Index)] : TDeviceInfo();
}
TDeviceInfo TSorvik_Storage::GetLogInfoBySign(char ADrive) const {
  for (const TDeviceInfo& d : FLOG)
    if ((d.Drive & ~0x20) == (ADrive & ~0x20) && d.Drive != 0) return d;
  return TDeviceInfo();
}
int32_t TSorvik_Storage::FindPhysical(char ADrive) const {
  for (const TDeviceInfo& d : FLOG)
    if ((d.Drive & ~0x20) == (ADrive & ~0x20) && d.Drive != 0) return d.PhysicalIndex;
  return -1;
}

void TSorvik_Storage::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  TStrings interfaces;
  GetDiskInterfaces(interfaces);
  ScanLogicalDrives(interfaces);
  ScanNumberedDevices(interfaces);
  ScanInterfaces(interfaces);
  LinkDevices();
  SetDataAvailable(true);
}

void TSorvik_Storage::ScanLogicalDrives(const TStrings& Interfaces) {
  TStrings mounted;
  GetMountedDevices(mounted, true, true);
  TVolumeTable volumes;
  BuildVolumeTable(volumes);
  const std::string letters = GetLogicalDriveLetters(false);

  for (char X : letters) {
    const std::string drive = std::string(1, X) + ":";
    TDeviceInfo A, B;
    InitDeviceInfo(A);
    TDiskInfo info;
    GetDiskInfo(drive, info);

    // The device behind the letter; a substituted drive ("\??\D:\folder") opens its real one.
    const int v = volumes.FindVolume(drive);
    if (v >= 0) A.DosDevice = volumes.Items[static_cast<size_t>(v)].DeviceName;
    std::string opened = drive;
    if (A.DosDevice.rfind("\\??\\", 0) == 0 && A.DosDevice.size() >= 6)
      opened = A.DosDevice.substr(4, 2);
    const THandle h = OpenVolume(opened[0]);
    InitDeviceInfo(B);

    A.LogicalSize = static_cast<uint64_t>(info.Capacity);
    A.VolumeLabel = info.VolumeLabel;
    A.FileSystem = info.FileSystem;
    char serial[16];
    std::snprintf(serial, sizeof(serial), "%8.8x", info.Serial);
    A.LogicalSerial = serial;
    A.ClusterSize = info.SectorsPerCluster * info.BytesPerSector;
    const int ov = volumes.FindVolume(opened);
    if (ov >= 0) A.VolumeID = volumes.Items[static_cast<size_t>(ov)].VolumeID;

    (void)GetLengthInfo(h, A.LengthInBytes);
    bool found = GetDeviceNumber(h, A.Number);
    ApplyUsbSerial(InterfaceOf(Interfaces, A.Number), A);
    B.Number = A.Number;
    B.SerialNumber = A.SerialNumber;
    found = IdentifyBySmartCommand(h, A) || found;
    TryAndMerge(found, [&](TDeviceInfo& d) { return QueryStorageDescriptor(h, d); }, B, A);
    InitDeviceInfo(B);
    TryAndMerge(found, [&](TDeviceInfo& d) { return InquiryByScsiPassThrough(h, d); }, B, A);
    InitDeviceInfo(B);
    TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByScsiMiniport(h, d); }, B, A);
    InitDeviceInfo(B);
    TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByAtaPassThrough(h, d); }, B, A);
    GetDeviceInfo(h, A, FSMARTDetect);

    A.Drive = X;
    A.Device = static_cast<uint8_t>(X);
    A.Removable = info.MediaType == TMediaType::dtRemovable;
    A.RAM = info.MediaType == TMediaType::dtRAMDisk;
    A.MediaType = static_cast<uint32_t>(info.MediaType);
    if (A.DeviceType == 0) {
      switch (info.MediaType) {
        case TMediaType::dtRemovable:
          A.DeviceType = kDeviceTypeDisk;
          A.Removable = true;
          found = true;
          break;
        case TMediaType::dtFixed:
          A.DeviceType = kDeviceTypeDisk;
          found = true;
          break;
        case TMediaType::dtCDROM:
          A.DeviceType = kDeviceTypeCDROM;
          found = true;
          break;
        default: A.DeviceType = kDeviceTypeUnknown;
      }
    }
    if (A.Model.empty()) {
      for (const std::string& line : mounted) {
        if (!SameText(GetNamePart(line, "="), std::string(1, X))) continue;
        const std::string P = GetValuePart(line, "=");
        if (!P.empty() && static_cast<unsigned char>(P[0]) < 0x80) {
          const size_t slash = P.rfind('\\');
          A.Model = slash != std::string::npos ? GetDeviceFriendlyName(P.substr(0, slash)) : P;
        }
        break;
      }
    }
    if (A.Model.empty() && A.RAM) A.Model = "RAMDisk";
    CloseDeviceHandle(h);
    if (found) {
      A.Kind = TDeviceInfoKind::dikLogicalDrive;
      FLOG.push_back(A);
    }
  }
}

void TSorvik_Storage::ScanNumberedDevices(const TStrings& Interfaces) {
  for (int N = 0; N < 256; ++N) {
    const uint8_t n = static_cast<uint8_t>(N);
    TDeviceInfo A, B;
    InitDeviceInfo(A);
    InitDeviceInfo(B);
    THandle h = OpenPhysicalDrive(n);
    if (h != INVALID_HANDLE_VALUE) {
      A.Device = n;
      (void)GetLengthInfo(h, A.LengthInBytes);
      bool found = GetDeviceNumber(h, A.Number);
      ApplyUsbSerial(InterfaceOf(Interfaces, A.Number), A);
      B.SerialNumber = A.SerialNumber;
      B.Number = A.Number;
      found = IdentifyBySmartCommand(h, A) || found;
      TryAndMerge(found, [&](TDeviceInfo& d) { return QueryStorageDescriptor(h, d); }, B, A);
      InitDeviceInfo(B);
      B.Device = n;
      TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByScsiMiniport(h, d); }, B, A);
      InitDeviceInfo(B);
      B.Device = n;
      TryAndMerge(found, [&](TDeviceInfo& d) { return InquiryByScsiPassThrough(h, d); }, B, A);
      TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByAtaPassThrough(h, d); }, B, A);
      GetDeviceInfo(h, A, FSMARTDetect);
      CloseDeviceHandle(h);
      if (!A.Model.empty() && found) {
        A.Kind = TDeviceInfoKind::dikPhysicalDrive;
        FPHYS.push_back(A);
      }
    }

    InitDeviceInfo(A);
    InitDeviceInfo(B);
    h = OpenCdrom(n);
    if (h != INVALID_HANDLE_VALUE) {
      A.Device = B.Device = n;
      (void)GetLengthInfo(h, A.LengthInBytes);
      bool found = GetDeviceNumber(h, A.Number);
      B.Number = A.Number;
      TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByScsiMiniport(h, d); }, B, A);
      InitDeviceInfo(B);
      found = InquiryByScsiPassThrough(h, A) || found;
      MergeDeviceInfo(B, A);
      InitDeviceInfo(B);
      TryAndMerge(found, [&](TDeviceInfo& d) { return QueryStorageDescriptor(h, d); }, B, A);
      InitDeviceInfo(B);
      TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByAtaPassThrough(h, d); }, B, A);
      GetDeviceInfo(h, A, FSMARTDetect);
      CloseDeviceHandle(h);
      if (!A.Model.empty() && found) {
        if (A.DeviceType == 0) A.DeviceType = kDeviceTypeCDROM;
        A.Kind = TDeviceInfoKind::dikCDROM;
        FPHYS.push_back(A);
      }
    }

    InitDeviceInfo(A);
    InitDeviceInfo(B);
    h = OpenTape(n);
    if (h != INVALID_HANDLE_VALUE) {
      A.Device = B.Device = n;
      (void)GetLengthInfo(h, A.LengthInBytes);
      bool found = GetDeviceNumber(h, A.Number);
      B.Number = A.Number;
      found = QueryStorageDescriptor(h, A) || found;
      TryAndMerge(found, [&](TDeviceInfo& d) { return InquiryByScsiPassThrough(h, d); }, B, A);
      TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByAtaPassThrough(h, d); }, B, A);
      GetDeviceInfo(h, A, FSMARTDetect);
      CloseDeviceHandle(h);
      if (!A.Model.empty() && found) {
        if (A.DeviceType == 0) A.DeviceType = kDeviceTypeTape;
        A.Kind = TDeviceInfoKind::dikTape;
        FPHYS.push_back(A);
      }
    }
  }
}

void TSorvik_Storage::ScanInterfaces(const TStrings& Interfaces) {
  for (size_t k = 0; k < Interfaces.size(); ++k) {
    const uint32_t dev = static_cast<uint32_t>(k);
    const std::string path = GetValuePart(Interfaces[k], "=");
    TDeviceInfo A, B;
    InitDeviceInfo(A);
    InitDeviceInfo(B);
    const THandle h = OpenDevicePath(path);
    if (h == INVALID_HANDLE_VALUE) continue;
    A.Device = dev;
    (void)GetLengthInfo(h, A.LengthInBytes);
    bool found = GetDeviceNumber(h, A.Number);
    ApplyUsbSerial(path, A);
    B.SerialNumber = A.SerialNumber;
    B.Number = A.Number;
    found = IdentifyBySmartCommand(h, A) || found;
    TryAndMerge(found, [&](TDeviceInfo& d) { return QueryStorageDescriptor(h, d); }, B, A);
    InitDeviceInfo(B);
    B.Device = dev;
    TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByScsiMiniport(h, d); }, B, A);
    InitDeviceInfo(B);
    B.Device = dev;
    TryAndMerge(found, [&](TDeviceInfo& d) { return InquiryByScsiPassThrough(h, d); }, B, A);
    B.Device = dev;
    TryAndMerge(found, [&](TDeviceInfo& d) { return IdentifyByAtaPassThrough(h, d); }, B, A);
    GetDeviceInfo(h, A, FSMARTDetect);
    A.SSD = A.IdentifyDeviceData.NominalMediaRotationRate == 1 && A.HasNoSeekPenalty;
    CloseDeviceHandle(h);
    if (!found) continue;
    bool matched = false;
    for (TDeviceInfo& P : FPHYS) {
      if (SameModel(P.Model, A.Model) && P.HaId == A.HaId) {
        MergeDeviceInfo(A, P);
        matched = true;
        break;
      }
    }
    if (!matched && !A.Model.empty()) {
      A.Kind = TDeviceInfoKind::dikSymbolicLink;
      FPHYS.push_back(A);
    }
  }
}

void TSorvik_Storage::LinkDevices() {
  // By identity: model and serial (or, for optical drives, the SCSI port and path).
  for (TDeviceInfo& R : FLOG) {
    if (R.PhysicalIndex != -1) continue;
    for (size_t t = 0; t < FPHYS.size(); ++t) {
      const TDeviceInfo& P = FPHYS[t];
      if (!SameModel(P.Model, R.Model)) continue;
      if ((!P.SerialNumber.empty() && SameText(P.SerialNumber, R.SerialNumber)) ||
          (IsOptical(P.DeviceType) && P.PathId == R.PathId && P.HaId == R.HaId)) {
        R.PhysicalIndex = static_cast<int32_t>(t);
        break;
      }
    }
    if (R.PhysicalIndex == -1 && (IsOptical(R.DeviceType) || R.HaId == -1)) {
      // The copy stands for a device: its media type is the geometry's, not the drive type.
      FPHYS.push_back(R);
      FPHYS.back().MediaType = R.Geometry.MediaType;
      R.PhysicalIndex = static_cast<int32_t>(FPHYS.size() - 1);
    }
  }
  // By SCSI address.
  for (size_t t = 0; t < FPHYS.size(); ++t) {
    TDeviceInfo& P = FPHYS[t];
    for (TDeviceInfo& R : FLOG) {
      if (R.PhysicalIndex == -1 && P.HaId >= 0 && P.Target >= 0 && P.Lun >= 0 &&
          P.HaId == R.HaId && P.Target == R.Target && P.Lun == R.Lun) {
        R.PhysicalIndex = static_cast<int32_t>(t);
        MergeDeviceInfo(R, P);
      }
    }
  }
  // By the volume's first extent, then by its first partition: offset, length and the disk.
  auto link = [this](TDeviceInfo& R, uint32_t disk, int64_t start, int64_t length) {
    for (size_t t = 0; t < FPHYS.size(); ++t) {
      TDeviceInfo& P = FPHYS[t];
      if (P.Number != disk) continue;
      for (size_t j = 0; j < P.Layout.size(); ++j) {
        if (P.Layout[j].StartingOffset != start || P.Layout[j].Length != length) continue;
        if (R.PhysicalIndex == -1) R.PhysicalIndex = static_cast<int32_t>(t);
        if (R.PhysicalIndex == static_cast<int32_t>(t)) {
          R.LayoutIndex = static_cast<int32_t>(j);
          MergeDeviceInfo(R, P);
        }
        break;
      }
    }
  };
  for (TDeviceInfo& R : FLOG)
    if (!R.DiskExtents.empty())
      link(R, R.DiskExtents[0].DiskNumber, R.DiskExtents[0].StartingOffset,
           R.DiskExtents[0].ExtentLength);
  for (TDeviceInfo& R : FLOG)
    if (R.LayoutIndex == -1 && !R.Layout.empty())
      link(R, R.Number, R.Layout[0].StartingOffset, R.Layout[0].Length);
}

}  // namespace sorvik
