#include "collectors/Sorvik_Storage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_StrUtils.h"
#include "platform/absence.h"

namespace sorvik {
namespace {

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t Get16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
uint32_t Get32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
int64_t Get64(const uint8_t* p) { int64_t v; std::memcpy(&v, p, 8); return v; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs of hexadecimal digits with values 32..127 as characters. False at the first pair
// that is none (Out then undefined).
bool DecodeHexPairs(const std::string& R, std::string& Out) {
  Out.clear();
  for (size_t i = 0; i + 1 < R.size(); i += 2) {
    const int hi = HexDigit(R[i]), lo = HexDigit(R[i + 1]);
    if (hi < 0 || lo < 0) return false;
    const int v = hi * 16 + lo;
    if (v < 32 || v > 127) return false;
    Out += static_cast<char>(v);
  }
  return true;
}

// Text of a fixed field: up to its first zero byte.
std::string FieldText(const uint8_t* p, size_t n) {
  const uint8_t* end = std::find(p, p + n, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
}

std::string ControlsTo(std::string s, char c) {
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 32) ch = c;
  return s;
}

bool Ioctl(THandle h, uint32_t code, const void* in, uint32_t in_size, void* out,
           uint32_t out_size, uint32_t* returned) {
  *returned = 0;
  if (h == INVALID_HANDLE_VALUE) return false;
  return platform::StorageDevices().IoControl(h, code, in, in_size, out, out_size, returned);
}
bool Ioctl(THandle h, uint32_t code, void* out, uint32_t out_size, uint32_t* returned) {
  return Ioctl(h, code, nullptr, 0, out, out_size, returned);
}

TGUID GuidAt(const uint8_t* p) {
  TGUID g;
  g.D1 = Get32(p);
  g.D2 = Get16(p + 4);
  g.D3 = Get16(p + 6);
  std::memcpy(g.D4.data(), p + 8, 8);
  return g;
}

bool SmartHoldsData(const SMART_DATA& S) {
  if (S.Version != 0) return true;
  for (const SMART_ATTRIBUTE& a : S.Attribute)
    if (a.AttrID != 0) return true;
  return false;
}

// A zeroed SCSI pass-through buffer (32-bit layout): header 44 bytes, sense at 48, data at 80.
std::vector<uint8_t> ScsiPassThroughBuffer(uint8_t cdb_length, uint32_t data_length,
                                           std::initializer_list<uint8_t> cdb) {
  std::vector<uint8_t> b(80 + data_length, 0);
  Put16(b.data(), 44);
  b[6] = cdb_length;
  b[7] = 24;
  b[8] = 1;  // data in
  Put32(b.data() + 12, data_length);
  Put32(b.data() + 16, 2);
  Put32(b.data() + 20, 80);
  Put32(b.data() + 24, 48);
  std::copy(cdb.begin(), cdb.end(), b.begin() + 28);
  return b;
}

// A zeroed ATA pass-through buffer (32-bit ATA_PASS_THROUGH_EX, data at 40).
std::vector<uint8_t> AtaPassThroughBuffer(uint16_t flags, uint32_t timeout, uint8_t features,
                                          uint8_t cyl_low, uint8_t cyl_high, uint8_t command) {
  std::vector<uint8_t> b(552, 0);
  Put16(b.data(), 40);
  Put16(b.data() + 2, flags);
  Put32(b.data() + 8, 512);
  Put32(b.data() + 12, timeout);
  Put32(b.data() + 20, 40);
  b[32] = features;
  b[35] = cyl_low;
  b[36] = cyl_high;
  b[38] = command;
  return b;
}

// SENDCMDINPARAMS of the SMART-command requests (without the data byte).
void SmartCommandBlock(uint8_t* b, uint8_t features, uint8_t cyl_low, uint8_t cyl_high,
                       uint8_t command, uint8_t drive) {
  Put32(b, 512);
  b[4] = features;
  b[5] = 1;
  b[6] = 1;
  b[7] = cyl_low;
  b[8] = cyl_high;
  b[9] = (drive & 1) ? 0xB0 : 0xA0;
  b[10] = command;
  b[12] = drive;
}

}  // namespace

// ---- record routines -----------------------------------------------------------------------

void InitDeviceInfo(TDeviceInfo& ADI) {
  ADI = TDeviceInfo();
  ADI.PhysicalIndex = ADI.LayoutIndex = -1;
  ADI.HaId = ADI.Target = ADI.Lun = ADI.PathId = -1;
}

void MergeDeviceInfo(const TDeviceInfo& S, TDeviceInfo& D) {
  auto flag = [](bool& d, bool s) { if (!d) d = s; };
  flag(D.Removable, S.Removable);
  flag(D.SMARTSupport, S.SMARTSupport);
  flag(D.SMARTActive, S.SMARTActive);
  flag(D.HasNoSeekPenalty, S.HasNoSeekPenalty);
  flag(D.SSD, S.SSD);
  flag(D.Read_CDR, S.Read_CDR);
  flag(D.Read_CDRW, S.Read_CDRW);
  flag(D.Write_CDR, S.Write_CDR);
  flag(D.Write_CDRW, S.Write_CDRW);
  flag(D.Read_DVDROM, S.Read_DVDROM);
  flag(D.Read_DVDR, S.Read_DVDR);
  flag(D.Read_DVDRAM, S.Read_DVDRAM);
  flag(D.Write_DVDR, S.Write_DVDR);
  flag(D.Write_DVDRAM, S.Write_DVDRAM);
  if (D.DeviceType == kDeviceTypeUnknown) D.DeviceType = S.DeviceType;
  auto zero = [](auto& d, auto s) { if (d == 0) d = s; };
  zero(D.MediaType, S.MediaType);
  zero(D.Number, S.Number);
  zero(D.BusType, S.BusType);
  zero(D.CtlBufSize, S.CtlBufSize);
  zero(D.ECCCode, S.ECCCode);
  zero(D.Temperature, S.Temperature);
  zero(D.PowerOnHours, S.PowerOnHours);
  zero(D.ClusterSize, S.ClusterSize);
  zero(D.LengthInBytes, S.LengthInBytes);
  zero(D.LogicalSize, S.LogicalSize);
  auto unknown = [](int32_t& d, int32_t s) { if (d == -1) d = s; };
  unknown(D.HaId, S.HaId);
  unknown(D.PathId, S.PathId);
  unknown(D.Target, S.Target);
  unknown(D.Lun, S.Lun);
  unknown(D.LayoutIndex, S.LayoutIndex);
  auto text = [](std::string& d, const std::string& s) { if (Trim(d).empty()) d = s; };
  text(D.VolumeLabel, S.VolumeLabel);
  text(D.Model, S.Model);
  text(D.LogicalSerial, S.LogicalSerial);
  text(D.Revision, S.Revision);
  if (D.DosDevice.empty()) D.DosDevice = S.DosDevice;
  if (D.FileSystem.empty()) D.FileSystem = S.FileSystem;
  const size_t dl = Trim(D.SerialNumber).size();
  if (dl < 5 && dl < Trim(S.SerialNumber).size()) D.SerialNumber = S.SerialNumber;
  if (SmartHoldsData(S.SMART)) D.SMART = S.SMART;
}

void SwapIdentifyStrings(_IDENTIFY_DEVICE_DATA& D) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&D);
  auto swap_words = [p](unsigned from, unsigned to) {
    for (unsigned w = from; w <= to; ++w) std::swap(p[2 * w], p[2 * w + 1]);
  };
  swap_words(10, 19);
  swap_words(23, 46);
}

uint64_t IdentifySectorCount(const _IDENTIFY_DEVICE_DATA& D) {
  return uint64_t{IdentifyWord(D, 100)} | uint64_t{IdentifyWord(D, 101)} << 16 |
         uint64_t{IdentifyWord(D, 102)} << 32 | uint64_t{IdentifyWord(D, 103)} << 48;
}

void ParseIdentifyData(const _IDENTIFY_DEVICE_DATA& Data, TDeviceInfo& ADI) {
  _IDENTIFY_DEVICE_DATA D = Data;
  SwapIdentifyStrings(D);
  ADI.Model = CollapseSpaces(Trim(FieldText(D.ModelNumber, sizeof(D.ModelNumber))));
  if (std::any_of(ADI.Model.begin(), ADI.Model.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32; })) {
    ADI.Model.clear();
    return;
  }
  ADI.Revision = Trim(FieldText(D.FirmwareRevision, sizeof(D.FirmwareRevision)));
  ADI.SerialNumber = ControlsTo(
      Trim(std::string(reinterpret_cast<const char*>(D.SerialNumber), sizeof(D.SerialNumber))),
      '_');
  const uint16_t w82 = IdentifyWord(D, 82), w83 = IdentifyWord(D, 83);
  const uint16_t w85 = IdentifyWord(D, 85), w87 = IdentifyWord(D, 87);
  ADI.SMARTSupport = (w83 >> 14) == 1 && (w82 & 1);
  ADI.SMARTActive = ADI.SMARTSupport && (w87 >> 14) == 1 && (w85 & 1);
  ADI.CtlBufSize = uint32_t{IdentifyWord(D, 21)} * 512;
  ADI.ECCCode = IdentifyWord(D, 22);
}

std::string DecodeSerialNumber(const uint8_t* B, size_t n) {
  std::string R;
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = B[i];
    if (b >= 0x20 && b <= 0x7F) {
      R += static_cast<char>(b);
      zeros = 0;
    } else if (b == 0) {
      if (++zeros == 2) break;
    }
  }
  std::string out;
  if (DecodeHexPairs(R, out)) {
    const TOSVersion v = OSFacts().OSVersion;
    if (v != TOSVersion::osUnknown && v < TOSVersion::osWin8)
      for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  } else {
    out = R;
  }
  return Trim(out);
}

std::string GetSerialFromInstanceId(const std::string& Id) {
  std::string S = Id;
  std::replace(S.begin(), S.end(), '#', '\\');
  const size_t last = S.rfind('\\');
  S = last == std::string::npos ? std::string() : S.substr(0, last);
  const size_t prev = S.rfind('\\');
  if (prev != std::string::npos) S = S.substr(prev + 1);
  const size_t amp = S.find('&');
  if (amp != std::string::npos) S = S.substr(0, amp);
  S = WideToCodePage(S, 1252);
  std::string out;
  return DecodeHexPairs(S, out) ? out : S;
}

// ---- openers -------------------------------------------------------------------------------

namespace {
THandle OpenByName(const std::string& name) { return platform::StorageDevices().Open(name); }
}  // namespace

THandle OpenPhysicalDrive(uint8_t N) { return OpenByName("\\\\.\\PhysicalDrive" + std::to_string(N)); }
THandle OpenCdrom(uint8_t N) { return OpenByName("\\\\.\\Cdrom" + std::to_string(N)); }
THandle OpenTape(uint8_t N) { return OpenByName("\\\\.\\Tape" + std::to_string(N)); }
THandle OpenVolume(char Drive) { return OpenByName(std::string("\\\\.\\") + Drive + ":"); }
THandle OpenVolumeByName(const std::string& Name) {
  return Name.empty() ? INVALID_HANDLE_VALUE : OpenVolume(Name[0]);
}
THandle OpenDevicePath(const std::string& Path) { return OpenByName(Path); }
void CloseDeviceHandle(THandle h) {
  if (h != INVALID_HANDLE_VALUE) platform::StorageDevices().Close(h);
}

// ---- requests ------------------------------------------------------------------------------

bool GetDiskGeometry(THandle h, TDiskGeometry& G) {
  G = TDiskGeometry();
  uint8_t b[24] = {};
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, b, sizeof(b), &got)) return false;
  G.Cylinders = Get64(b);
  G.MediaType = Get32(b + 8);
  G.TracksPerCylinder = Get32(b + 12);
  G.SectorsPerTrack = Get32(b + 16);
  G.BytesPerSector = Get32(b + 20);
  return true;
}

bool GetDiskLayout(THandle h, TDiskLayout& Layout) {
  Layout.clear();
  uint32_t got = 0;
  std::vector<uint8_t> b(2560, 0);
  if (Ioctl(h, platform::IOCTL_DISK_GET_DRIVE_LAYOUT, b.data(), 2560, &got)) {
    const uint32_t fit = got >= 8 ? (got - 8) / 32 : 0;
    const uint32_t count = std::min(Get32(b.data()), fit);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = b.data() + 8 + 32 * i;
      TPartitionInfo p;
      p.StartingOffset = Get64(e);
      p.Length = Get64(e + 8);
      if (p.Length <= 0) continue;
      p.HiddenSectors = Get32(e + 16);
      p.Number = Get32(e + 20);
      p.Typ = e[24];
      p.BootIndicator = e[25] != 0;
      p.Recognized = e[26] != 0;
      p.Rewrite = e[27] != 0;
      p.Style = TPartStyle::psMBR;
      Layout.push_back(p);
    }
    return true;
  }
  b.assign(12288, 0);
  if (!Ioctl(h, platform::IOCTL_DISK_GET_DRIVE_LAYOUT_EX, b.data(), 12288, &got)) return false;
  const uint32_t fit = got >= 48 ? (got - 48) / 144 : 0;
  const uint32_t count = std::min(Get32(b.data() + 4), fit);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = b.data() + 48 + 144 * i;
    TPartitionInfo p;
    p.StartingOffset = Get64(e + 8);
    p.Length = Get64(e + 16);
    if (p.Length <= 0) continue;
    p.Number = Get32(e + 24);
    p.Rewrite = e[28] != 0;
    const uint32_t style = Get32(e);
    p.Style = style == 1 ? TPartStyle::psGPT : style == 0 ? TPartStyle::psMBR : TPartStyle::psRAW;
    if (p.Style == TPartStyle::psMBR) {
      p.Typ = e[32];
      p.BootIndicator = e[33] != 0;
      p.Recognized = e[34] != 0;
      p.HiddenSectors = Get32(e + 36);
    } else if (p.Style == TPartStyle::psGPT) {
      p.GPTType = GuidAt(e + 32);
    }
    Layout.push_back(p);
  }
  return true;
}

bool GetLengthInfo(THandle h, int64_t& Length) {
  Length = 0;
  uint8_t b[8] = {};
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_DISK_GET_LENGTH_INFO, b, 8, &got)) return false;
  Length = Get64(b);
  return true;
}

bool GetDeviceNumber(THandle h, uint32_t& N) {
  N = 0;
  uint8_t b[12] = {};
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_STORAGE_GET_DEVICE_NUMBER, b, 12, &got)) return false;
  N = Get32(b + 4);
  return true;
}

bool GetScsiAddress(THandle h, TDeviceInfo& ADI) {
  uint8_t b[8] = {};
  Put32(b, 8);
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_SCSI_GET_ADDRESS, b, 8, &got)) return false;
  ADI.HaId = b[4];
  ADI.PathId = b[5];
  ADI.Target = b[6];
  ADI.Lun = b[7];
  return true;
}

bool GetMediaTypesEx(THandle h, TDeviceInfo& ADI) {
  std::vector<uint8_t> b(4220, 0);
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_STORAGE_GET_MEDIA_TYPES_EX, b.data(), 4220, &got)) return false;
  ADI.DeviceType = Get32(b.data());
  if (ADI.DeviceType == kDeviceTypeTape) {
    ADI.MediaType = Get32(b.data() + 8);
    ADI.BusType = Get32(b.data() + 20);
  } else {
    ADI.MediaType = Get32(b.data() + 16);
  }
  return true;
}

bool GetDiskExtents(THandle h, TDiskExtents& Extents) {
  Extents.clear();
  std::vector<uint8_t> b(1024, 0);
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, b.data(), 1024, &got))
    return false;
  const uint32_t fit = got >= 8 ? (got - 8) / 24 : 0;
  const uint32_t count = std::min(Get32(b.data()), fit);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = b.data() + 8 + 24 * i;
    TDiskExtent x{Get32(e), Get64(e + 8), Get64(e + 16)};
    if (x.ExtentLength > 0) Extents.push_back(x);
  }
  return true;
}

namespace {
constexpr uint32_t kAnswerSize = 10231;

bool QueryProperty(THandle h, uint32_t property, std::vector<uint8_t>& answer, uint32_t size,
                   uint32_t* got) {
  std::vector<uint8_t> query(1024, 0);
  Put32(query.data(), property);  // query type 0: standard
  answer.assign(size, 0);
  return Ioctl(h, platform::IOCTL_STORAGE_QUERY_PROPERTY, query.data(), 1024, answer.data(), size,
               got);
}

// The zero-terminated text at an offset of the answer's first got bytes.
std::string AnswerText(const std::vector<uint8_t>& a, uint32_t offset, uint32_t got) {
  if (offset == 0 || offset >= got) return {};
  return FieldText(a.data() + offset, got - offset);
}
}  // namespace

bool QueryStorageDescriptor(THandle h, TDeviceInfo& ADI) {
  std::vector<uint8_t> a;
  uint32_t got = 0;
  const bool ok = QueryProperty(h, platform::StorageDeviceProperty, a, kAnswerSize, &got);
  if (ok) {
    got = std::min<uint32_t>(got, kAnswerSize);
    const uint32_t vendor = got >= 16 ? Get32(a.data() + 12) : 0;
    const uint32_t product = got >= 20 ? Get32(a.data() + 16) : 0;
    const uint32_t revision = got >= 24 ? Get32(a.data() + 20) : 0;
    const uint32_t serial = got >= 28 ? Get32(a.data() + 24) : 0;
    if (ADI.Model.empty()) {
      if (vendor != 0) ADI.Model = Trim(AnswerText(a, vendor, got));
      if (product != 0) ADI.Model = ADI.Model + " " + Trim(AnswerText(a, product, got));
    }
    ADI.Model = CollapseSpaces(Trim(ADI.Model));
    if (ADI.Revision.empty() && revision != 0) ADI.Revision = Trim(AnswerText(a, revision, got));
    if (ADI.SerialNumber.empty() && serial > 0 && serial < got)
      ADI.SerialNumber = DecodeSerialNumber(a.data() + serial, got - serial);
    ADI.BusType = got >= 32 ? Get32(a.data() + 28) : 0;
    if (ADI.DeviceType == 0) ADI.DeviceType = a[8];
    ADI.Removable = a[10] != 0;
  }
  std::vector<uint8_t> p;
  uint32_t pgot = 0;
  if (QueryProperty(h, platform::StorageDeviceSeekPenaltyProperty, p, 12, &pgot) && pgot >= 9)
    ADI.HasNoSeekPenalty = p[8] == 0;
  return ok;
}

int32_t GetStorageTemperature(THandle h) {
  std::vector<uint8_t> a;
  uint32_t got = 0;
  if (!QueryProperty(h, platform::StorageDeviceTemperatureProperty, a, kAnswerSize, &got) ||
      got < 28)
    return 0;
  return static_cast<int8_t>(static_cast<int16_t>(Get16(a.data() + 26)));
}

bool InquiryByScsiPassThrough(THandle h, TDeviceInfo& ADI) {
  std::vector<uint8_t> b = ScsiPassThroughBuffer(6, 192, {0x12, 0, 0, 0, 192, 0});
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_SCSI_PASS_THROUGH, b.data(), 44, b.data(), 272, &got)) return false;
  const uint8_t* d = b.data() + 80;
  ADI.Model = ControlsTo(std::string(reinterpret_cast<const char*>(d + 8), 24), ' ');
  ADI.Revision = std::string(reinterpret_cast<const char*>(d + 32), 4);
  ADI.SerialNumber = DecodeSerialNumber(d + 36, 20);
  ADI.Model = CollapseSpaces(Trim(ADI.Model));
  ADI.Revision = Trim(ADI.Revision);
  ADI.SerialNumber = ControlsTo(Trim(ADI.SerialNumber), '_');
  return true;
}

bool GetCDCapabilities(THandle h, TDeviceInfo& ADI) {
  std::vector<uint8_t> b = ScsiPassThroughBuffer(6, 192, {0x1A, 0x08, 0x2A, 0, 192, 0});
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_SCSI_PASS_THROUGH, b.data(), 44, b.data(), 272, &got)) return false;
  const uint8_t r = b[80 + 6], w = b[80 + 7];
  ADI.Read_CDR = r & 0x01;
  ADI.Read_CDRW = r & 0x02;
  ADI.Write_CDR = w & 0x01;
  ADI.Write_CDRW = w & 0x02;
  ADI.Read_DVDROM = r & 0x08;
  ADI.Read_DVDR = r & 0x10;
  ADI.Read_DVDRAM = r & 0x20;
  ADI.Write_DVDR = w & 0x10;
  ADI.Write_DVDRAM = w & 0x20;
  return true;
}

bool IdentifyBySmartCommand(THandle h, TDeviceInfo& ADI) {
  if (h == INVALID_HANDLE_VALUE) return false;
  uint8_t version[24] = {};
  uint32_t got = 0;
  uint8_t command = 0xEC;
  if (Ioctl(h, platform::SMART_GET_VERSION, version, 24, &got) &&
      !(ADI.Device < 8 && (version[3] >> ADI.Device) & 1))
    command = 0xA1;
  const uint8_t drive = static_cast<uint8_t>(ADI.Number & 0xFF);
  std::vector<uint8_t> in(33, 0), out(528, 0);
  SmartCommandBlock(in.data(), 0, 0, 0, command, drive);
  if (!Ioctl(h, platform::SMART_RCV_DRIVE_DATA, in.data(), 33, out.data(), 528, &got)) {
    in[10] = command == 0xEC ? 0xA1 : 0xEC;
    if (!Ioctl(h, platform::SMART_RCV_DRIVE_DATA, in.data(), 33, out.data(), 528, &got))
      return false;
  }
  std::memcpy(&ADI.IdentifyDeviceData, out.data() + 16, 512);
  if (out[4] != 0) return false;
  ParseIdentifyData(ADI.IdentifyDeviceData, ADI);
  return true;
}

bool IdentifyByScsiMiniport(THandle h, TDeviceInfo& ADI) {
  std::vector<uint8_t> b(557, 0);
  Put32(b.data(), 28);
  std::memcpy(b.data() + 4, "SCSIDISK", 8);
  Put32(b.data() + 12, 10000);
  Put32(b.data() + 16, platform::IOCTL_SCSI_MINIPORT_IDENTIFY);
  Put32(b.data() + 24, 528);
  b[28 + 10] = 0xEC;
  b[28 + 12] = static_cast<uint8_t>(ADI.Device & 1);
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_SCSI_MINIPORT, b.data(), 60, b.data(), 556, &got)) return false;
  std::memcpy(&ADI.IdentifyDeviceData, b.data() + 44, 512);
  ParseIdentifyData(ADI.IdentifyDeviceData, ADI);
  return true;
}

bool IdentifyByAtaPassThrough(THandle h, TDeviceInfo& ADI) {
  std::vector<uint8_t> b = AtaPassThroughBuffer(3, 3, 0, 0, 0, 0xEC);
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_ATA_PASS_THROUGH, b.data(), 552, b.data(), 552, &got))
    return false;
  std::memcpy(&ADI.IdentifyDeviceData, b.data() + 40, 512);
  ParseIdentifyData(ADI.IdentifyDeviceData, ADI);
  return true;
}

void ScanSMARTAttributes(TDeviceInfo& ADI) {
  for (const SMART_ATTRIBUTE& a : ADI.SMART.Attribute) {
    if (a.AttrID == 0xBE || a.AttrID == 0xC2 || a.AttrID == 0xE7) ADI.Temperature = a.RawValue[0];
    if (a.AttrID == 9)
      ADI.PowerOnHours = static_cast<uint32_t>(a.RawValue[0] | a.RawValue[1] << 8 |
                                               a.RawValue[2] << 16) |
                         static_cast<uint32_t>(a.RawValue[3]) << 24;
  }
}

bool ReadSMARTBySmartCommand(THandle h, TDeviceInfo& ADI) {
  ADI.SMART = SMART_DATA{};
  // Read-only: SMART is not switched on here; only a drive whose identify data says it is
  // enabled is read.
  if (h == INVALID_HANDLE_VALUE || !ADI.SMARTActive) return false;
  const uint8_t drive = static_cast<uint8_t>(ADI.Number & 0xFF);
  bool result = false;
  std::vector<uint8_t> b(572, 0);
  uint32_t got = 0;
  SmartCommandBlock(b.data(), 0xD0, 0x4F, 0xC2, 0xB0, drive);
  if (Ioctl(h, platform::SMART_RCV_DRIVE_DATA, b.data(), 32, b.data() + 32, 528, &got)) {
    std::memcpy(&ADI.SMART, b.data() + 32 + 16, sizeof(SMART_DATA));
    ScanSMARTAttributes(ADI);
    result = true;
  }
  b.assign(572, 0);
  SmartCommandBlock(b.data(), 0xD1, 0x4F, 0xC2, 0xB0, drive);
  if (Ioctl(h, platform::SMART_RCV_DRIVE_DATA, b.data(), 32, b.data() + 32, 528, &got)) {
    std::memcpy(&ADI.SMARTThresholds, b.data() + 32 + 16, sizeof(SMART_DATA));
    result = true;
  }
  return result;
}

bool ReadSMARTByAtaPassThrough(THandle h, TDeviceInfo& ADI) {
  uint32_t got = 0;
  std::vector<uint8_t> d = AtaPassThroughBuffer(2, 1, 0xD0, 0x4F, 0xC2, 0xB0);
  const bool data_ok = Ioctl(h, platform::IOCTL_ATA_PASS_THROUGH, d.data(), 40, d.data(), 552, &got);
  const bool data_good = data_ok && !(d[38] & 1);
  if (data_good) {
    std::memcpy(&ADI.SMART, d.data() + 40, sizeof(SMART_DATA));
    ADI.SMARTSupport = ADI.SMARTActive = true;
    ScanSMARTAttributes(ADI);
  }
  std::vector<uint8_t> t = AtaPassThroughBuffer(2, 1, 0xD1, 0x4F, 0xC2, 0xB0);
  const bool thr_ok = Ioctl(h, platform::IOCTL_ATA_PASS_THROUGH, t.data(), 40, t.data(), 552, &got);
  const bool thr_good = thr_ok && !(t[38] & 1);
  if (thr_good) std::memcpy(&ADI.SMARTThresholds, t.data() + 40, sizeof(SMART_DATA));
  return thr_ok ? thr_good : data_good;
}

bool ReadSMARTByScsiPassThrough(THandle h, TDeviceInfo& ADI) {
  const uint8_t device = static_cast<uint8_t>(ADI.Number & 0xFF);
  std::vector<uint8_t> b = ScsiPassThroughBuffer(
      12, 512, {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x01, 0x4F, 0xC2, device, 0xB0, 0, 0});
  uint32_t got = 0;
  if (!Ioctl(h, platform::IOCTL_SCSI_PASS_THROUGH, b.data(), 44, b.data(), 592, &got)) return false;
  std::memcpy(&ADI.SMART, b.data() + 80, sizeof(SMART_DATA));
  ScanSMARTAttributes(ADI);
  unsigned sum = 0;
  for (const SMART_ATTRIBUTE& a : ADI.SMART.Attribute) sum += a.AttrID;
  ADI.SMARTSupport = ADI.SMARTActive = sum > 0;
  std::vector<uint8_t> t = ScsiPassThroughBuffer(
      12, 512, {0xA1, 0x08, 0x0E, 0xD1, 0x01, 0x01, 0x4F, 0xC2, device, 0xB0, 0, 0});
  if (Ioctl(h, platform::IOCTL_SCSI_PASS_THROUGH, t.data(), 44, t.data(), 592, &got))
    std::memcpy(&ADI.SMARTThresholds, t.data() + 80, sizeof(SMART_DATA));
  return true;
}

void GetDeviceInfo(THandle h, TDeviceInfo& ADI, bool ASMART) {
  auto step = [](auto&& f) {
    try {
      f();
    } catch (...) {
      platform::NoteAbsentFactOfCurrentException("storage device information");
    }
  };
  step([&] { GetScsiAddress(h, ADI); });
  step([&] { GetMediaTypesEx(h, ADI); });
  step([&] { GetDiskGeometry(h, ADI.Geometry); });
  step([&] { GetDiskLayout(h, ADI.Layout); });
  step([&] { GetCDCapabilities(h, ADI); });
  if (ASMART) {
    step([&] {
      ReadSMARTBySmartCommand(h, ADI);
      if (!ADI.SMARTSupport) ReadSMARTByAtaPassThrough(h, ADI);
      if (!ADI.SMARTSupport) ReadSMARTByScsiPassThrough(h, ADI);
    });
  }
  step([&] { GetDiskExtents(h, ADI.DiskExtents); });
  step([&] {
    const TDiskGeometry& g = ADI.Geometry;
    ADI.Size = static_cast<uint64_t>(g.Cylinders) * g.TracksPerCylinder * g.SectorsPerTrack *
               g.BytesPerSector;
    // 48-bit sector count: disks above 2 TiB keep their size.
    if (ADI.Size == 0) ADI.Size = IdentifySectorCount(ADI.IdentifyDeviceData) * 512;
    // The geometry counts whole cylinders only; the length request gives the exact size.
    if (ADI.LengthInBytes > 0 && static_cast<uint64_t>(ADI.LengthInBytes) > ADI.Size)
      ADI.Size = static_cast<uint64_t>(ADI.LengthInBytes);
  });
  if (ASMART && ADI.Temperature == 0 && ADI.BusType != 8 && ADI.BusType != 10)
    step([&] { ADI.Temperature = static_cast<uint8_t>(GetStorageTemperature(h)); });
}

void GetDiskInterfaces(std::vector<std::string>& AList) {
  AList.clear();
  const std::vector<std::string> paths = platform::StorageDevices().DiskInterfaces();
  for (size_t i = 0; i < paths.size() && i < 100; ++i) {
    const std::string path = Trim(paths[i]);
    if (path.empty() || path == "\\") continue;
    const THandle h = OpenDevicePath(paths[i]);
    uint32_t n = 0;
    if (h != INVALID_HANDLE_VALUE) {
      (void)GetDeviceNumber(h, n);
      CloseDeviceHandle(h);
    }
    AList.push_back(std::to_string(n) + "=" + paths[i]);
  }
}

std::string GetDriveLetterByDeviceNumber(uint32_t N) {
  for (char letter : GetLogicalDriveLetters(false)) {
    const THandle h = OpenVolume(letter);
    uint32_t n = 0;
    const bool ok = GetDeviceNumber(h, n);
    CloseDeviceHandle(h);
    if (ok && n == N) return std::string(1, letter);
  }
  return {};
}

}  // namespace sorvik
