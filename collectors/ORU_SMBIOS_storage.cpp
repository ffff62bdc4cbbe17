// TSorvik_SMBIOS: saving to and loading from the compound file (sub-storage "SMBIOS").
//
// Layout of the area:
//   "Properties"            name=value lines of the scalar values
//   "<List>\<Item>_%d"      one name=value stream per record of each list
//   "OEMStrings", "SCO", "BIOSLangs"   the string lists, one line each
//   "SMBIOS"                the raw table record:
//       offset 0  6  "SMBIOS"          offset 10  2  StructCount
//              6  1  0                        12  4  0
//              7  1  MajorVersion             16  n  the structure table
//              8  1  MinorVersion
//              9  1  revision digits RevisionMajor, RevisionMinor as one BCD byte
#include <algorithm>
#include <type_traits>

#include "collectors/ORU_SMBIOS.h"

namespace sorvik {
namespace {

constexpr char kArea[] = "SMBIOS";
constexpr char kRawStream[] = "SMBIOS";

// Writes or reads one field by its type: texts as text, doubles as floats, Booleans as 0/1,
// integers, enumerations (their ordinal) and sets (their bit sum) as integers.
struct TWriter {
  TStrings& Lines;
  template <typename T>
  void operator()(const char* Key, const T& Value) const {
    WriteTypedProperty(Lines, Key, Value);
  }
};

struct TReader {
  const TStrings& Lines;
  template <typename T>
  void operator()(const char* Key, T& Value) const {
    Value = ReadTypedProperty<T>(Lines, Key);
  }
};

// The stored fields of each record type, in written order. R may be const (saving).
template <typename R, typename F>
void Fields(R& r, F&& f) {
  using T = std::remove_const_t<R>;
  if constexpr (std::is_same_v<T, TSMBIOS_Processor>) {
    f("Manufacturer", r.Manufacturer); f("Version", r.Version); f("Socket", r.Socket);
    f("SerialNumber", r.SerialNumber); f("AssetTag", r.AssetTag); f("PartNumber", r.PartNumber);
    f("Frequency", r.Frequency); f("ExternalClock", r.ExternalClock); f("Upgrade", r.Upgrade);
    f("Voltage", r.Voltage); f("Typ", r.Typ); f("Family", r.Family); f("Family2", r.Family2);
    f("CoreCount", r.CoreCount); f("CoreEnabled", r.CoreEnabled); f("ThreadCount", r.ThreadCount);
  } else if constexpr (std::is_same_v<T, TSMBIOS_MemoryModule>) {
    f("Socket", r.Socket); f("Speed", r.Speed); f("Size", r.Size); f("Types", r.Types);
  } else if constexpr (std::is_same_v<T, TSMBIOS_MemoryDevice>) {
    f("DeviceLocator", r.DeviceLocator); f("BankLocator", r.BankLocator);
    f("Manufacturer", r.Manufacturer); f("SerialNumber", r.SerialNumber);
    f("AssetTag", r.AssetTag); f("PartNumber", r.PartNumber); f("Speed", r.Speed);
    f("Size", r.Size); f("TotalWidth", r.TotalWidth); f("DataWidth", r.DataWidth);
    f("FormFactor", r.FormFactor); f("Device", r.Device); f("TypeDetails", r.TypeDetails);
    f("MinimumVoltage", r.MinimumVoltage); f("MaximumVoltage", r.MaximumVoltage);
    f("ConfiguredVoltage", r.ConfiguredVoltage); f("MemoryTechnology", r.MemoryTechnology);
    f("OperatingModeCapability", r.OperatingModeCapability);
    f("FirmwareVersion", r.FirmwareVersion); f("ModuleManufacturerID", r.ModuleManufacturerID);
    f("ModuleProductID", r.ModuleProductID);
    f("SubsystemControllerManufacturerID", r.SubsystemControllerManufacturerID);
    f("SubsystemControllerProductID", r.SubsystemControllerProductID);
    f("NonVolatileSize", r.NonVolatileSize); f("VolatileSize", r.VolatileSize);
    f("CacheSize", r.CacheSize); f("LogicalSize", r.LogicalSize);
    f("ExtendedSpeed", r.ExtendedSpeed);
    f("ExtendedConfiguredMemorySpeed", r.ExtendedConfiguredMemorySpeed);
  } else if constexpr (std::is_same_v<T, TSMBIOS_Port>) {
    f("InternalDesignator", r.InternalDesignator); f("ExternalDesignator", r.ExternalDesignator);
    f("InternalConnector", r.InternalConnector); f("ExternalConnector", r.ExternalConnector);
    f("Typ", r.Typ);
  } else if constexpr (std::is_same_v<T, TSMBIOS_Slot>) {
    f("Designation", r.Designation); f("Typ", r.Typ); f("DataBus", r.DataBus); f("ID", r.ID);
    f("Usage", r.Usage); f("Length", r.Length);
    if constexpr (std::is_const_v<R>) f("SegmentGroup", r.SegmentGroup);  // not read back
    f("BusNumber", r.BusNumber); f("DevNumber", r.DevNumber); f("FuncNumber", r.FuncNumber);
  } else if constexpr (std::is_same_v<T, TSMBIOS_Cache>) {
    f("Designation", r.Designation); f("Typ", r.Typ); f("SRAMType", r.SRAMType);
    f("MaxSize", r.MaxSize); f("InstalledSize", r.InstalledSize); f("Speed", r.Speed);
    f("Associativity", r.Associativity);
  } else if constexpr (std::is_same_v<T, TSMBIOS_OnBoardDevice>) {
    f("DeviceName", r.DeviceName); f("Typ", r.Typ); f("Status", r.Status);
  } else if constexpr (std::is_same_v<T, TSMBIOS_OnBoardDeviceEx>) {
    f("DeviceName", r.DeviceName); f("Typ", r.Typ); f("Status", r.Status);
    f("Instance", r.Instance); f("SegmentGroupNumber", r.SegmentGroupNumber);
    f("BusNumber", r.BusNumber); f("DeviceNumber", r.DeviceNumber);
    f("FunctionNumber", r.FunctionNumber);
  } else if constexpr (std::is_same_v<T, TSMBIOS_TemperatureProbe> ||
                       std::is_same_v<T, TSMBIOS_VoltageProbe> ||
                       std::is_same_v<T, TSMBIOS_CurrentProbe>) {
    f("Description", r.Description); f("Location", r.Location); f("Status", r.Status);
    f("Max", r.Max); f("Min", r.Min); f("Resolution", r.Resolution);
    f("Tolerance", r.Tolerance); f("Accuracy", r.Accuracy); f("NominalValue", r.NominalValue);
  } else if constexpr (std::is_same_v<T, TSMBIOS_CoolingDevice>) {
    f("Description", r.Description); f("Type", r.Typ); f("Status", r.Status);
    f("GroupUnit", r.GroupUnit); f("TPHandle", r.TemperatureProbeHandle);
    f("Speed", r.NominalSpeed);
  } else if constexpr (std::is_same_v<T, TSMBIOS_TPMDevice>) {
    f("VendorID", r.VendorID); f("MajorSpecVersion", r.MajorSpecVersion);
    f("MinorSpecVersion", r.MinorSpecVersion); f("FirmwareVersion1", r.FirmwareVersion1);
    f("FirmwareVersion2", r.FirmwareVersion2); f("Description", r.Description);
    f("Chars", r.Chars); f("OEMDef", r.OEMDef);
  } else if constexpr (std::is_same_v<T, TSMBIOS_Battery>) {
    f("Location", r.Location); f("Manufacturer", r.Manufacturer);
    f("ManufacturerDate", r.ManufacturerDate); f("SerialNumber", r.SerialNumber);
    f("DeviceName", r.DeviceName); f("DeviceChemistry", r.DeviceChemistry);
    f("DesignCapacity", r.DesignCapacity); f("DesignVoltage", r.DesignVoltage);
    f("MaxErrorInBatData", r.MaxErrorInBatData); f("SBDSVersionNumber", r.SBDSVersionNumber);
    f("SBDSDeviceChemistry", r.SBDSDeviceChemistry); f("SBDSSerialNumber", r.SBDSSerialNumber);
    f("SBDSManufactureDate", r.SBDSManufactureDate);
    f("DesignCapacityMultiplier", r.DesignCapacityMultiplier); f("OEMSpec", r.OEMSpec);
  } else if constexpr (std::is_same_v<T, TSMBIOS_ManagementDevice>) {
    f("Description", r.Description); f("Typ", r.Typ); f("Address", r.Address);
    f("AddressType", r.AddressType);
  }
}

// The scalar values of "Properties", in written order.
template <typename D, typename F>
void PropertyFields(D& d, F&& f) {
  f("RevisionMajor", d.RevisionMajor); f("RevisionMinor", d.RevisionMinor);
  f("MajorVersion", d.MajorVersion); f("MinorVersion", d.MinorVersion);
  f("SMBIOSAddress", d.SMBIOSAddress); f("StructStart", d.StructStart);
  f("StructLength", d.StructLength); f("StructCount", d.StructCount);
  f("BIOSVendor", d.BIOSVendor); f("BIOSVersion", d.BIOSVersion); f("BIOSDate", d.BIOSDate);
  f("BIOSSize", d.BIOSSize); f("BIOSMajorVersion", d.BIOSMajorVersion);
  f("BIOSMinorVersion", d.BIOSMinorVersion); f("BIOSECFMajorVersion", d.BIOS_ECF_MajorVersion);
  f("BIOSECFMinorVersion", d.BIOS_ECF_MinorVersion);
  if constexpr (std::is_const_v<D>) f("UEFI", d.UEFI);  // not read back
  f("BIOSCharacteristics", d.BIOSCharacteristics);
  f("SystemModel", d.SystemModel); f("SystemManufacturer", d.SystemManufacturer);
  f("SystemVersion", d.SystemVersion); f("SystemSerial", d.SystemSerial);
  f("SystemUUID", d.SystemUUID);
  f("MainboardModel", d.MainBoardModel); f("MainboardManufacturer", d.MainBoardManufacturer);
  f("MainboardVersion", d.MainBoardVersion); f("MainboardSerial", d.MainBoardSerial);
  f("MainboardAssetTag", d.MainBoardAssetTag);
  f("MainboardLocationInChassis", d.MainBoardLocationInChassis);
  f("ChassisModel", d.ChassisModel); f("ChassisManufacturer", d.ChassisManufacturer);
  f("ChassisVersion", d.ChassisVersion); f("ChassisSerial", d.ChassisSerial);
  f("ChassisAssetTag", d.ChassisAssetTag); f("ChassisSKUNumber", d.ChassisSKUNumber);
  f("MemCtrlCurrentInterleave", d.MemCtrlCurrentInterleave);
  f("MemCtrlSupportedInterleave", d.MemCtrlSupportedInterleave);
  f("MemCtrlSupportedSpeeds", d.MemCtrlSupportedSpeeds);
  f("MemCtrlSupportedTypes", d.MemCtrlSupportedTypes);
  f("MemCtrlSupportedVoltages", d.MemCtrlSupportedVoltages);
  f("MemCtrlMaxSize", d.MemCtrlMaxSize); f("MemCtrlSlotCount", d.MemCtrlSlotCount);
  f("PMALocation", d.PMALocation); f("PMAUse", d.PMAUse);
  f("PMAErrorCorrectionType", d.PMAErrorCorrectionType);
  f("PMAMaximumCapacity", d.PMAMaximumCapacity);
  f("PMANumberOfMemoryDevices", d.PMANumberOfMemoryDevices);
  f("SystemPowerSupplyPowerUnitGroup", d.SystemPowerSupplyPowerUnitGroup);
  f("SystemPowerSupplyLocation", d.SystemPowerSupplyLocation);
  f("SystemPowerSupplyDeviceName", d.SystemPowerSupplyDeviceName);
  f("SystemPowerSupplyManufacturer", d.SystemPowerSupplyManufacturer);
  f("SystemPowerSupplySerialNumber", d.SystemPowerSupplySerialNumber);
  f("SystemPowerSupplyAssetTagNumber", d.SystemPowerSupplyAssetTagNumber);
  f("SystemPowerSupplyModelPartNumber", d.SystemPowerSupplyModelPartNumber);
  f("SystemPowerSupplyRevisionLevel", d.SystemPowerSupplyRevisionLevel);
  f("SystemPowerSupplyMaxPowerCapacity", d.SystemPowerSupplyMaxPowerCapacity);
  f("SystemPowerSupplyChars", d.SystemPowerSupplyChars);
  f("SystemPowerSupplyInputVoltageProbeHandle", d.SystemPowerSupplyInputVoltageProbeHandle);
  f("SystemPowerSupplyCoolingDeviceHandle", d.SystemPowerSupplyCoolingDeviceHandle);
  f("SystemPowerSupplyInputCurrenyProbeHandle", d.SystemPowerSupplyInputCurrenyProbeHandle);
  f("HardwareSecurity_PowerOnPassword", d.HardwareSecurity.PowerOnPassword);
  f("HardwareSecurity_KeyboardPassword", d.HardwareSecurity.KeyboardPassword);
  f("HardwareSecurity_AdministratorPassword", d.HardwareSecurity.AdministratorPassword);
  f("HardwareSecurity_FrontPanelReset", d.HardwareSecurity.FrontPanelReset);
  f("BIOSLI_Count", d.BIOSInstallableLangCount); f("BIOSLI_Index", d.BIOSCurrentLangIndex);
}

template <typename R>
void SaveList(TStructuredStorage& Area, const char* ListName, const char* ItemPattern,
              const std::vector<R>& List, TCodeStreamProcedure Codec) {
  TStoragePtr sub = Area.OpenSubStorage(ListName, STG_WRITE, true);
  for (size_t i = 0; i < List.size(); ++i) {
    TStrings lines;
    Fields(List[i], TWriter{lines});
    WriteStreamLines(*sub, ItemPattern + std::to_string(i), lines, Codec);
  }
}

template <typename R>
bool LoadList(TStructuredStorage& Area, const char* ListName, const char* ItemPattern,
              std::vector<R>& List, TCodeStreamProcedure Codec) {
  TStoragePtr sub = OpenArea(Area, ListName);
  if (!sub) return false;
  for (size_t i = 0;; ++i) {
    TStrings lines;
    if (!ReadStreamLines(*sub, ItemPattern + std::to_string(i), lines, Codec)) break;
    R r;
    Fields(r, TReader{lines});
    List.push_back(std::move(r));
  }
  return !List.empty();
}

uint8_t Digit(uint8_t v) { return std::min<uint8_t>(v, 9); }

}  // namespace

// The revision digits are clamped to 0..9, so a DMI revision above 9 cannot spill into the
// other digit.
std::vector<uint8_t> TSorvik_SMBIOS::RawTableRecord() const {
  // The table from its start: a stored table keeps its own header out of the copy.
  const uint8_t* table = FStructure.Memory();
  const size_t n = table != nullptr && FStructure.MemorySize > StructStart
                       ? FStructure.MemorySize - StructStart
                       : 0;
  std::vector<uint8_t> out(16 + n, 0);
  std::copy_n("SMBIOS", 6, out.begin());
  out[7] = MajorVersion;
  out[8] = MinorVersion;
  out[9] = static_cast<uint8_t>((Digit(RevisionMajor) << 4) | Digit(RevisionMinor));
  out[10] = static_cast<uint8_t>(StructCount & 0xFF);
  out[11] = static_cast<uint8_t>(StructCount >> 8);
  if (n != 0) std::copy_n(table + StructStart, n, out.begin() + 16);
  return out;
}

TStrings TSorvik_SMBIOS::PropertyLines() const {
  TStrings lines;
  PropertyFields(static_cast<const TSMBIOS_Data&>(*this), TWriter{lines});
  return lines;
}

void TSorvik_SMBIOS::ReadPropertyLines(const TStrings& Lines) {
  PropertyFields(static_cast<TSMBIOS_Data&>(*this), TReader{Lines});
  const std::string revision = ReadStrProperty(Lines, "Revision");
  if (revision.find('.') != std::string::npos) ApplyRevisionText(revision);
}

void TSorvik_SMBIOS::SaveRecordLists(TStructuredStorage& Area, TCodeStreamProcedure Codec) const {
  SaveList(Area, "ProcessorList", "Processor_", FProc, Codec);
  SaveList(Area, "MemoryModuleList", "MemMod_", FMemMod, Codec);
  SaveList(Area, "MemoryDeviceList", "MemDev_", FMemDev, Codec);
  SaveList(Area, "PortList", "Port_", FPort, Codec);
  SaveList(Area, "SystemSlotList", "Slot_", FSlot, Codec);
  SaveList(Area, "CacheList", "Cache_", FCache, Codec);
  SaveList(Area, "OnBoardDeviceList", "OBD_", FOBD, Codec);
  SaveList(Area, "OnBoardDeviceExList", "OBDX_", FOBDX, Codec);
  SaveList(Area, "TemperatureProbeList", "TempProbe_", FTP, Codec);
  SaveList(Area, "VoltageProbeList", "VoltProbe_", FVP, Codec);
  SaveList(Area, "CurrentProbeList", "CurrProbe_", FCP, Codec);
  SaveList(Area, "CoolingDeviceList", "CoolDev_", FCD, Codec);
  SaveList(Area, "TPMDeviceList", "TPMD_", FTPM, Codec);
  SaveList(Area, "PortableBatteryList", "BAT_", FBat, Codec);
  SaveList(Area, "ManagementDeviceList", "MD_", FMD, Codec);
}

bool TSorvik_SMBIOS::LoadRecordLists(TStructuredStorage& Area, TCodeStreamProcedure Codec) {
  bool any = false;
  any |= LoadList(Area, "ProcessorList", "Processor_", FProc, Codec);
  any |= LoadList(Area, "MemoryModuleList", "MemMod_", FMemMod, Codec);
  any |= LoadList(Area, "MemoryDeviceList", "MemDev_", FMemDev, Codec);
  any |= LoadList(Area, "PortList", "Port_", FPort, Codec);
  any |= LoadList(Area, "SystemSlotList", "Slot_", FSlot, Codec);
  any |= LoadList(Area, "CacheList", "Cache_", FCache, Codec);
  any |= LoadList(Area, "OnBoardDeviceList", "OBD_", FOBD, Codec);
  any |= LoadList(Area, "OnBoardDeviceExList", "OBDX_", FOBDX, Codec);
  any |= LoadList(Area, "TemperatureProbeList", "TempProbe_", FTP, Codec);
  any |= LoadList(Area, "VoltageProbeList", "VoltProbe_", FVP, Codec);
  any |= LoadList(Area, "CurrentProbeList", "CurrProbe_", FCP, Codec);
  any |= LoadList(Area, "CoolingDeviceList", "CoolDev_", FCD, Codec);
  any |= LoadList(Area, "TPMDeviceList", "TPMD_", FTPM, Codec);
  any |= LoadList(Area, "PortableBatteryList", "BAT_", FBat, Codec);
  any |= LoadList(Area, "ManagementDeviceList", "MD_", FMD, Codec);
  return any;
}

void TSorvik_SMBIOS::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                   int32_t AFormat, const std::string& AComment,
                                   TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, kArea, [&](TStructuredStorage& area) {
    WriteStreamLines(area, "Properties", PropertyLines(), ACodeStream);
    SaveRecordLists(area, ACodeStream);
    WriteStreamLines(area, "OEMStrings", OEMStrings, ACodeStream);
    WriteStreamLines(area, "SCO", SystemConfigurationOptions, ACodeStream);
    WriteStreamLines(area, "BIOSLangs", BIOSLanguages, ACodeStream);
    TMemoryStream raw;
    raw.Data = RawTableRecord();
    TStorageStreamPtr stream = area.OpenStream(kRawStream, STG_WRITE, true);
    if (!stream) throw EOleSysError(static_cast<HRESULT>(0x80030003));  // STG_E_PATHNOTFOUND
    stream->Clear();
    WriteMemStream(raw, *stream, ACodeStream);
    stream.reset();
  });
}

bool TSorvik_SMBIOS::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                     TCodeStreamProcedure ACodeStream) {
  Clear();
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, kArea);
  if (!area) return false;
  bool loaded = false;
  TStorageStreamPtr stream =
      area->ElementExists(kRawStream) ? area->OpenStream(kRawStream, STG_READ, false) : nullptr;
  if (stream) {
    TMemoryStream raw;
    ReadMemStream(*stream, raw, ACodeStream);
    FSMBIOS.Clear();
    FStructure.Clear();
    FStructure.MemorySize = static_cast<uint32_t>(raw.Data.size());
    FStructure.LoadFromMemory(raw.Data.data(), 0, static_cast<uint32_t>(raw.Data.size()));
    ReadLocalMemory = false;
    RefreshData(TScanObjects::All());
    SetLiveData(false);  // decoded again, still stored data
    loaded = true;
  } else {
    TStrings props;
    if (ReadStreamLines(*area, "Properties", props, ACodeStream)) {
      ReadPropertyLines(props);
      loaded = true;
    }
    loaded |= LoadRecordLists(*area, ACodeStream);
  }
  TStrings lines;
  if (ReadStreamLines(*area, "OEMStrings", lines, ACodeStream)) OEMStrings = lines;
  if (ReadStreamLines(*area, "SCO", lines, ACodeStream)) SystemConfigurationOptions = lines;
  if (ReadStreamLines(*area, "BIOSLangs", lines, ACodeStream)) BIOSLanguages = lines;
  SetDataAvailable(loaded);
  return loaded;
}

}  // namespace sorvik
