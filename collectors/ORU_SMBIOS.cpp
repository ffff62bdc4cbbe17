// TSorvik_SMBIOS: acquisition of the raw table, entry point, structure walk and naming.
#include "collectors/ORU_SMBIOS.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_WMI.h"
#include "platform/firmware.h"

namespace sorvik {
namespace {

constexpr uint32_t kWorkBufferSize = 0x40000;
constexpr uint32_t kLegacyStart = 0xC0000;

uint8_t DecimalOrZero(std::string_view s) {
  unsigned v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && v <= 255 ? static_cast<uint8_t>(v) : 0;
}

// One hexadecimal digit taken as a decimal digit; "A" to "F" give 0.
uint8_t BcdDigit(uint8_t nibble) { return nibble <= 9 ? nibble : 0; }

// The "SMBIOS" table of the WMI class MSSmBios_RawSMBiosTables into Buffer.
bool ReadSMBIOSFromWMI(uint8_t* Buffer, uint32_t& Size, uint8_t& Major, uint8_t& Minor,
                       std::string& Revision) {
  std::shared_ptr<ISWbemServices> services;
  try {
    if (!WMIConnect("", "", "", services, "root\\WMI")) return false;
    TInstances inst;
    if (WMICommand(services.get(), "MSSmBios_RawSMBiosTables", inst) <= 0) {
      ReleaseIntf(services);
      return false;
    }
    std::string v;
    GetInstancePropValue(inst, "Size", 0, v);
    Size = 0;
    std::from_chars(v.data(), v.data() + v.size(), Size);
    GetInstancePropValue(inst, "SmbiosMajorVersion", 0, v);
    Major = DecimalOrZero(v);
    GetInstancePropValue(inst, "SmbiosMinorVersion", 0, v);
    Minor = DecimalOrZero(v);
    GetInstancePropValue(inst, "DmiRevision", 0, Revision);
    GetInstancePropValue(inst, "SMBiosData", 0, v);
    std::memset(Buffer, 0, kWorkBufferSize);
    uint32_t n = 0;
    size_t pos = 0;
    while (pos <= v.size() && n < kWorkBufferSize) {
      const size_t end = std::min(v.find(';', pos), v.size());
      Buffer[n++] = DecimalOrZero(std::string_view(v).substr(pos, end - pos));
      pos = end + 1;
    }
    ReleaseIntf(services);
  } catch (...) {
    ReleaseIntf(services);
    return false;
  }
  return Size != 0;
}

}  // namespace

const std::array<TStructTypeName, 58> StructTypeNames = {{
    {0, "BIOS Information"},
    {1, "System Information"},
    {2, "Base Board Information"},
    {3, "System Enclosure or Chassis"},
    {4, "Processor Information"},
    {5, "Memory Controller Information"},
    {6, "Memory Module Information"},
    {7, "Cache Information"},
    {8, "Port Connector Information"},
    {9, "System Slots"},
    {10, "On Board Devices Information"},
    {11, "OEM Strings"},
    {12, "System Configuration Options"},
    {13, "BIOS Language Information"},
    {14, "Group Associations"},
    {15, "System Event Log"},
    {16, "Physical Memory Array"},
    {17, "Memory Device"},
    {18, "32-bit Memory Error Information"},
    {19, "Memory Array Mapped Address"},
    {20, "Memory Device Mapped Address"},
    {21, "Built-in Pointing Device"},
    {22, "Portable Battery"},
    {23, "System Reset"},
    {24, "Hardware Security"},
    {25, "System Power Controls"},
    {26, "Voltage Probe"},
    {27, "Cooling Device"},
    {28, "Temperature Probe"},
    {29, "Electrical Current Probe"},
    {30, "Out-of-Band Remote Access"},
    {31, "Boot Integrity Services (BIS) Entry Point"},
    {32, "System Boot Information"},
    {33, "64-bit Memory Error Information"},
    {34, "Management Device"},
    {35, "Management Device Component"},
    {36, "Management Device Threshold Data"},
    {37, "Memory Channel"},
    {38, "IPMI Device Information"},
    {39, "System Power Supply"},
    {40, "Additional Information"},
    {41, "On Board Devices Extended Information"},
    {42, "Management Controller Host Interface "},
    {43, "TPM Device"},
    {44, "Processor Additional Information"},
    {126, "Inactive"},
    {127, "End-of-Table"},
    {170, "Acer Hotkey Function"},
    {204, "HP ProLiant System/Rack Locator"},
    {209, "HP BIOS PXE NIC PCI and MAC Information"},
    {221, "HP BIOS iSCSI NIC PCI and MAC Information"},
    {233, "HP BIOS PXE NIC PCI and MAC Information"},
    {212, "HP 64-bit CRU Information"},
    {219, "HP ProLiant Information"},
    {131, "Intel vPro"},
    {131, "ThinkVantage Technologies feature bits"},
    {135, "Device Presence Detection bits"},
    {140, "ThinkPad Embedded Controller Program"},
}};

TSorvik_SMBIOS::TSorvik_SMBIOS(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)), FSMBIOS(this, "RAW_DMA"), FStructure(this, "SMBIOS_DMA") {}

TSorvik_SMBIOS::~TSorvik_SMBIOS() = default;

void TSorvik_SMBIOS::Clear() { static_cast<TSMBIOS_Data&>(*this) = TSMBIOS_Data(); }

void TSorvik_SMBIOS::LoadRawMemoryFromFile(const std::string& AFilename) {
  FStructure.Clear();
  FSMBIOS.LoadFromFile(AFilename);
  ReadLocalMemory = false;
  RefreshData(TScanObjects::All());
}

void TSorvik_SMBIOS::LoadSMBIOSFromFile(const std::string& AFilename) {
  FSMBIOS.Clear();
  FStructure.LoadFromFile(AFilename);
  ReadLocalMemory = false;
  RefreshData(TScanObjects::All());
}

void TSorvik_SMBIOS::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  bool ok = false;
  if (ReadLocalMemory) {
    ok = AcquireLocal();
  } else {
    ok = AcquireLoaded();
  }
  if (ok) {
    BuildStructTables();
    DecodeAll();
    StructTables.clear();
    BuildStructTables();
  }
  SetDataAvailable(true);
}

void TSorvik_SMBIOS::ApplyRevisionText(const std::string& Text) {
  const size_t dot = Text.find('.');
  if (dot == std::string::npos) return;
  RevisionMajor = DecimalOrZero(std::string_view(Text).substr(0, dot));
  RevisionMinor = DecimalOrZero(std::string_view(Text).substr(dot + 1));
}

bool TSorvik_SMBIOS::AcquireLocal() {
  UEFI = platform::FirmwareIsUEFI();
  std::vector<uint8_t> buffer(kWorkBufferSize, 0);
  std::string revision;
  uint32_t length = 0;
  bool image = false;  // the data is a copy of the legacy BIOS area
  bool got = GetRawSMBIOSTable(kWorkBufferSize, buffer.data(), revision, MinorVersion,
                               MajorVersion, length);
  if (got) {
    StructLength = length;
  } else {
    got = image = ReadFirmwareMemory(kLegacyStart, kWorkBufferSize, buffer.data());
  }
  auto take_buffer = [&] {
    FSMBIOS.StartAddress = 0;
    FSMBIOS.EndAddress = kWorkBufferSize - 1;
    FSMBIOS.MemorySize = kWorkBufferSize;
    ApplyRevisionText(revision);
    FSMBIOS.LoadFromMemory(buffer.data(), 0, kWorkBufferSize);
  };
  if (got) {
    take_buffer();
  } else {
    FSMBIOS.StartAddress = kLegacyStart;
    FSMBIOS.EndAddress = 0x100000;
    FSMBIOS.MemorySize = kWorkBufferSize;
    FSMBIOS.RefreshData(TScanObjects::All());
    got = image = FSMBIOS.Memory() != nullptr;
  }
  if (!got && !DisableWMI) {
    uint32_t size = 0;
    if (ReadSMBIOSFromWMI(buffer.data(), size, MajorVersion, MinorVersion, revision)) {
      StructLength = std::min(size, kWorkBufferSize);
      take_buffer();
      got = true;
    }
  }
  if (!got) return false;
  if (image) {
    const int64_t entry = FindEntryPoint(FSMBIOS);
    if (entry < 0) return false;
    ReadEntryPoint(FSMBIOS, entry);
    ImageToTable(entry - FSMBIOS.StartAddress, FSMBIOS.MemorySize);
  }
  CopyStructureTable();
  return true;
}

bool TSorvik_SMBIOS::AcquireLoaded() {
  if (FStructure.Memory() != nullptr) {
    const TArrayBuffer head = FStructure.GetAddressArrayValue(0, 7);
    const std::string text(reinterpret_cast<const char*>(head.data()),
                           strnlen(reinterpret_cast<const char*>(head.data()), head.size()));
    if (SameText(text, "SMBIOS")) {
      MinorVersion = FStructure.GetAddressByteValue(8);
      MajorVersion = FStructure.GetAddressByteValue(7);
      const uint8_t rev = FStructure.GetAddressByteValue(9);
      RevisionMajor = BcdDigit(rev >> 4);
      RevisionMinor = BcdDigit(rev & 0x0F);
      StructCount = FStructure.GetAddressWordValue(10);
      StructStart = 16;
    } else {
      StructStart = 0;
      StructCount = 0xFFFF;
    }
    StructLength = FStructure.MemorySize;
    return true;
  }
  if (FSMBIOS.Memory() == nullptr) return false;
  const int64_t entry = FindEntryPoint(FSMBIOS);
  if (entry >= 0) ReadEntryPoint(FSMBIOS, entry);
  if (StructStart != 0) ImageToTable(entry - FSMBIOS.StartAddress, FSMBIOS.MemorySize);
  if (StructLength == 0) StructLength = std::min<uint32_t>(FSMBIOS.MemorySize, 0xFFFF);
  CopyStructureTable();
  return true;
}

// Physical table address to image offset; a table outside the image is taken to follow
// the 31-byte entry point.
void TSorvik_SMBIOS::ImageToTable(int64_t Entry, uint32_t ImageSize) {
  if (StructStart >= kLegacyStart && StructStart - kLegacyStart < ImageSize) {
    StructStart -= kLegacyStart;
  } else {
    StructStart = static_cast<uint32_t>(Entry + 31);
  }
}

int64_t TSorvik_SMBIOS::FindEntryPoint(const TSorvik_DMA& R) const {
  const int64_t last = std::max<int64_t>(R.EndAddress, R.StartAddress + R.MemorySize - 1);
  auto match = [&](int64_t a, const char* text) {
    const size_t n = std::strlen(text);
    const TArrayBuffer got = R.GetAddressArrayValue(a, static_cast<uint8_t>(n));
    return std::memcmp(got.data(), text, n) == 0;
  };
  for (int64_t a = R.StartAddress; a <= last; ++a) {
    if (R.GetAddressByteValue(a) == '_' && match(a, "_SM_") && match(a + 16, "_DMI_")) return a;
  }
  for (int64_t a = R.StartAddress + 16; a <= last; ++a) {
    if (R.GetAddressByteValue(a) == '_' && match(a, "_DMI_")) return a - 16;
  }
  return -1;
}

void TSorvik_SMBIOS::ReadEntryPoint(const TSorvik_DMA& R, int64_t Entry) {
  SMBIOSAddress = static_cast<uint32_t>(Entry);
  MinorVersion = R.GetAddressByteValue(Entry + 7);
  MajorVersion = R.GetAddressByteValue(Entry + 6);
  const uint8_t rev = R.GetAddressByteValue(Entry + 30);
  RevisionMajor = BcdDigit(rev >> 4);
  RevisionMinor = BcdDigit(rev & 0x0F);
  StructLength = R.GetAddressWordValue(Entry + 22);
  StructStart = R.GetAddressDWORDValue(Entry + 24);
  StructCount = R.GetAddressWordValue(Entry + 28);
}

void TSorvik_SMBIOS::CopyStructureTable() {
  const int64_t from = FSMBIOS.StartAddress + StructStart;
  const int64_t held = FSMBIOS.Memory() ? FSMBIOS.MemorySize : 0;
  const int64_t avail = std::max<int64_t>(0, held - StructStart);
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(StructLength, avail));
  std::vector<uint8_t> table(n);
  for (uint32_t i = 0; i < n; ++i) table[i] = FSMBIOS.GetAddressByteValue(from + i);
  FStructure.StartAddress = 0;
  FStructure.EndAddress = n;
  FStructure.MemorySize = n;
  FStructure.LoadFromMemory(table.data(), 0, n);
  StructLength = n;
  StructStart = 0;
}

// The walk adds a structure only when its header and formatted area lie inside the table;
// a formatted length below 4 ends it (a damaged table).
void TSorvik_SMBIOS::BuildStructTables() {
  const TSorvik_DMA& r = FStructure;
  const int64_t b = StructStart;
  if (r.Memory() == nullptr || !r.IsValidAddress(b)) return;
  const int64_t limit =
      std::min<int64_t>(StructLength, static_cast<int64_t>(r.MemorySize) - b);
  auto fits = [&](int64_t o) {
    if (o < 0 || o + 4 > limit) return false;
    const uint8_t len = r.GetAddressByteValue(b + o + 1);
    return len >= 4 && o + len <= limit;
  };
  auto add = [&](int64_t o) {
    AddStructTable(static_cast<uint32_t>(b + o), r.GetAddressByteValue(b + o),
                   r.GetAddressByteValue(b + o + 1), r.GetAddressWordValue(b + o + 2));
  };
  int64_t o = 0;
  if (!fits(o)) return;
  add(o);
  bool zero_seen = StructTables.back().Indicator == 0;
  while (true) {
    const TSMBIOS_StructTable& last = StructTables.back();
    if (last.Indicator == 127) break;
    uint8_t c = r.GetAddressByteValue(b + o + last.Length);
    o += last.Length + 1;
    if (last.Indicator == 5 && c > 5 && c != 0x20) {
      o -= 1;
    } else {
      int64_t k = 0;
      while (b + o + k < b + limit) {
        const uint8_t d = r.GetAddressByteValue(b + o + k);
        if (c == 0 && d == 0) {
          if (zero_seen && b + o + k + 1 < b + limit && r.GetAddressByteValue(b + o + k + 1) == 0) {
            ++k;
            continue;
          }
          break;
        }
        c = d;
        ++k;
      }
      o += k + 1;
    }
    if (!fits(o)) break;
    add(o);
    if (StructTables.back().Indicator == 0) zero_seen = true;
  }
}

bool TSorvik_SMBIOS::IsHP() const {
  for (const char* v : {"HP", "HPE", "Hewlett-Packard", "Hewlett Packard Enterprise"}) {
    if (SameText(SystemManufacturer, v)) return true;
  }
  return false;
}

void TSorvik_SMBIOS::AddStructTable(uint32_t Address, uint8_t Type, uint8_t Length,
                                    uint16_t Handle) {
  TSMBIOS_StructTable e;
  e.Address = Address;
  e.Indicator = Type;
  e.Length = Length;
  e.Handle = Handle;
  e.Name = Type >= 128 ? "OEM-specific" : "Unknown";
  const bool lenovo = SameText(SystemManufacturer, "IBM") || SameText(SystemManufacturer, "LENOVO");
  const bool intel = !FProc.empty() && [&] {
    std::string m = FProc.front().Manufacturer;
    for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return m.find("INTEL") != std::string::npos;
  }();
  for (const TStructTypeName& row : StructTypeNames) {
    if (row.Type != Type) continue;
    const std::string_view name = row.Name;
    if (Type <= 128) {
      e.Name = row.Name;
      break;
    }
    if ((Type == 204 || Type == 209 || Type == 212 || Type == 219 || Type == 221 || Type == 233) &&
        IsHP()) {
      e.Name = row.Name;
      break;
    }
    if (Type == 170 && SameText(SystemManufacturer, "Acer")) {
      e.Name = row.Name;
      break;
    }
    if ((Type == 131 || Type == 135 || Type == 140) && lenovo) {
      if (Type == 131 && name == "Intel vPro") continue;
      e.Name = row.Name;
      break;
    }
    if (Type == 131 && intel && name == "Intel vPro") {
      e.Name = row.Name;
      break;
    }
  }
  StructTables.push_back(std::move(e));
}

TSMBIOS_StructTable TSorvik_SMBIOS::FindTableRecord(uint8_t AType, const TSMBIOS_StructTables& ST,
                                                    uint32_t From) {
  const int32_t i = FindTableIndex(AType, ST, From);
  return i < 0 ? TSMBIOS_StructTable{} : ST[static_cast<size_t>(i)];
}

int32_t TSorvik_SMBIOS::FindTableIndex(uint8_t AType, const TSMBIOS_StructTables& ST,
                                       uint32_t From) {
  for (size_t i = From; i < ST.size(); ++i) {
    if (ST[i].Indicator == AType) return static_cast<int32_t>(i);
  }
  return -1;
}

TGUID TSorvik_SMBIOS::UEFIGUID() const {
  TGUID g;
  GetUEFITableIdentifier(g);
  return g;
}

std::string TSorvik_SMBIOS::WindowsProductKey() const { return GetMSDMProductKey(); }

std::vector<TSMBIOS_StructTable> TSorvik_SMBIOS::EntriesOf(uint8_t Type) const {
  std::vector<TSMBIOS_StructTable> out;
  for (int32_t i = FindTableIndex(Type, StructTables, 0); i >= 0;
       i = FindTableIndex(Type, StructTables, static_cast<uint32_t>(i) + 1)) {
    const TSMBIOS_StructTable& e = StructTables[static_cast<size_t>(i)];
    if (e.Address >= StructStart && FStructure.GetAddressByteValue(e.Address) == Type) {
      out.push_back(e);
    }
  }
  return out;
}

uint8_t TSorvik_SMBIOS::B(const TSMBIOS_StructTable& S, uint32_t Offset) const {
  return FStructure.GetAddressByteValue(int64_t{S.Address} + Offset);
}
uint16_t TSorvik_SMBIOS::W(const TSMBIOS_StructTable& S, uint32_t Offset) const {
  return FStructure.GetAddressWordValue(int64_t{S.Address} + Offset);
}
uint32_t TSorvik_SMBIOS::D(const TSMBIOS_StructTable& S, uint32_t Offset) const {
  return FStructure.GetAddressDWORDValue(int64_t{S.Address} + Offset);
}
uint64_t TSorvik_SMBIOS::Q(const TSMBIOS_StructTable& S, uint32_t Offset) const {
  return FStructure.GetAddressQWORDValue(int64_t{S.Address} + Offset);
}

std::string TSorvik_SMBIOS::StrNo(const TSMBIOS_StructTable& S, uint8_t N) const {
  return N == 0 ? std::string() : FStructure.GetAddressString(int64_t{S.Address} + S.Length, N);
}

void TSorvik_SMBIOS::ReadStr(const TSMBIOS_StructTable& S, uint32_t Offset,
                             std::string& Target) const {
  if (const uint8_t n = B(S, Offset)) Target = StrNo(S, n);
}

bool TSorvik_SMBIOS::VersionAtLeast(uint8_t Major, uint8_t Minor) const {
  return MajorVersion > Major || (MajorVersion == Major && MinorVersion >= Minor);
}

void TSorvik_SMBIOS::DecodeAll() {
  DecodeBIOS();
  DecodeSystem();
  DecodeBaseboard();
  DecodeChassis();
  DecodeProcessors();
  DecodeMemoryControllers();
  DecodeMemoryModules();
  DecodeCaches();
  DecodePorts();
  DecodeSlots();
  DecodeOnBoardDevices();
  DecodeStringList(11, OEMStrings);
  DecodeStringList(12, SystemConfigurationOptions);
  DecodeBIOSLanguages();
  DecodePhysicalMemoryArrays();
  DecodeMemoryDevices();
  DecodeBatteries();
  DecodeHardwareSecurity();
  DecodeProbes(26, TProbeKind::pkVoltage, FVP);
  DecodeCoolingDevices();
  DecodeProbes(28, TProbeKind::pkTemperature, FTP);
  DecodeProbes(29, TProbeKind::pkCurrent, FCP);
  DecodeManagementDevices();
  DecodePowerSupply();
  DecodeOnBoardDevicesEx();
  DecodeTPMDevices();
  if (IsHP()) DecodeHP();
}

}  // namespace sorvik
