#include "scan/BIOSSections.h"

#include <array>
#include <charconv>

#include "collectors/ORU_Machine.h"
#include "collectors/ORU_SMBIOS.h"
#include "collectors/RtlUtils.h"
#include "scan/QV_Routines.h"
#include "scan/ScanDispatcher.h"

namespace scan {
namespace {

using namespace sorvik;

std::string Num(uint64_t v) { return std::to_string(v); }

// The rows of a record list of the SMBIOS collector, by position.
template <class Row, class Get>
void WriteList(ScanContext& ctx, std::string_view name, const std::vector<ScanColumn<Row>>& columns,
               int count, Get get) {
  WriteTableSection(ctx, name, columns, static_cast<size_t>(count),
                    [&](size_t i) { return get(static_cast<int>(i)); });
}

void WriteBIOS(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using S = TSorvik_SMBIOS;
  static const std::vector<ScanColumn<S>> kColumns = {
      PosColumn<S>(),
      {"VER", "s", [](const S&) { return "version.dll"; }},
      {"BIOSVENDOR", "s", [](const S& b) { return b.BIOSVendor; }},
      {"BIOSVERSION", "s", [](const S& b) { return b.BIOSVersion; }},
      {"BIOSDATE", "s", [](const S& b) { return b.BIOSDate; }},
      {"BIOSSIZE", "i", [](const S& b) { return Num(b.BIOSSize); }},
      {"SYSTEMMODEL", "s", [](const S& b) { return b.SystemModel; }},
      {"SYSTEMMANUFACTURER", "s", [](const S& b) { return b.SystemManufacturer; }},
      {"SYSTEMVERSION", "s", [](const S& b) { return b.SystemVersion; }},
      {"SYSTEMSERIAL", "s", [](const S& b) { return b.SystemSerial; }},
      {"SYSTEMUUID", "s", [](const S& b) { return b.SystemUUID; }},
      {"MAINBOARDMODEL", "s", [](const S& b) { return b.MainBoardModel; }},
      {"MAINBOARDMANUFACTURER", "s", [](const S& b) { return b.MainBoardManufacturer; }},
      {"MAINBOARDVERSION", "s", [](const S& b) { return b.MainBoardVersion; }},
      {"MAINBOARDSERIAL", "s", [](const S& b) { return b.MainBoardSerial; }},
      {"CHASSISMODEL", "s", [](const S& b) { return NameOf(ChassisTypeNames, b.ChassisModel); }},
      {"CHASSISMANUFACTURER", "s", [](const S& b) { return b.ChassisManufacturer; }},
      {"CHASSISVERSION", "s", [](const S& b) { return b.ChassisVersion; }},
      {"CHASSISSERIAL", "s", [](const S& b) { return b.ChassisSerial; }},
      {"CHASSISASSETTAG", "s", [](const S& b) { return b.ChassisAssetTag; }},
      {"MCSUPPORTEDINTERLEAVE", "s",
       [](const S& b) { return NameOf(InterleaveNames, b.MemCtrlSupportedInterleave); }},
      {"MCACTIVEINTERLEAVE", "s",
       [](const S& b) { return NameOf(InterleaveNames, b.MemCtrlCurrentInterleave); }},
      {"MCMAXMODULESIZE", "i", [](const S& b) { return Num(b.MemCtrlMaxSize); }},
      {"MCSUPPORTEDSPEEDS", "s", [](const S& b) { return GetMemorySpeedsStr(b.MemCtrlSupportedSpeeds); }},
      {"MCSUPPORTEDTYPES", "s", [](const S& b) { return GetMemoryTypesStr(b.MemCtrlSupportedTypes); }},
      {"MCSUPPORTEDVOLTAGES", "s",
       [](const S& b) { return GetMemoryVoltagesStr(b.MemCtrlSupportedVoltages); }},
      {"MCSLOTCOUNT", "i", [](const S& b) { return Num(b.MemCtrlSlotCount); }},
      {"WINDOWSPRODUCTKEY", "s", [](const S& b) { return b.WindowsProductKey(); }},
  };
  ctx.ScanSystemUUID = s.SystemUUID;
  WriteTableSection(ctx, "BIOS", kColumns, std::array{std::cref(s)});
}

void WriteProcessors(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using P = TSMBIOS_Processor;
  static const std::vector<ScanColumn<P>> kColumns = {
      PosColumn<P>(),
      {"CPU", "s", [](const P& p) { return p.Version; }},
      {"CPUSOCKET", "s", [](const P& p) { return p.Socket; }},
      {"CPUUPGRADEINTERFACE", "s", [](const P& p) { return NameOf(UpgradeNames, p.Upgrade); }},
      {"CPUMANUFACTURER", "s", [](const P& p) { return p.Manufacturer; }},
      {"CPUVERSION", "s", [](const P& p) { return p.Version; }},
      {"CPUVOLTAGE", "f", [](const P& p) { return VoltageText(p.Voltage); }},
      {"CPUFREQUENCY", "i", [](const P& p) { return Num(p.Frequency); }},
      {"CPUEXTERNALFREQUENCY", "i", [](const P& p) { return Num(p.ExternalClock); }},
      {"CPUSERIALNUMBER", "s", [](const P& p) { return p.SerialNumber; }},
      {"CPUASSETTAG", "s", [](const P& p) { return p.AssetTag; }},
      {"CPUPARTNUMBER", "s", [](const P& p) { return p.PartNumber; }},
  };
  WriteList(ctx, "BIOS_CPU", kColumns, s.ProcessorCount(), [&](int i) { return s.GetProc(i); });
}

void WriteCaches(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using C = TSMBIOS_Cache;
  static const std::vector<ScanColumn<C>> kColumns = {
      PosColumn<C>(),
      {"CACHEDESIGNATION", "s", [](const C& c) { return c.Designation; }},
      {"CACHESOCKET", "s", [](const C& c) { return c.Designation; }},
      {"CACHEINSTALLEDSIZE", "i", [](const C& c) { return Num(c.InstalledSize); }},
      {"CACHEMAXSIZE", "i", [](const C& c) { return Num(c.MaxSize); }},
      {"CACHESPEED", "i", [](const C& c) { return Num(c.Speed); }},
      {"CACHETYPE", "s", [](const C& c) { return NameOf(CacheTypeNames, c.Typ); }},
      {"CACHEASSOCIATIVITY", "s", [](const C& c) { return NameOf(CacheAssociativityNames, c.Associativity); }},
      {"CACHESRAMTYPE", "s", [](const C& c) { return NameOf(SRAMTypeNames, c.SRAMType); }},
  };
  WriteList(ctx, "BIOS_CACHE", kColumns, s.CacheCount(), [&](int i) { return s.GetCache(i); });
}

void WriteMemoryModules(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using M = TSMBIOS_MemoryModule;
  static const std::vector<ScanColumn<M>> kColumns = {
      PosColumn<M>(),
      {"MODULEBANK", "s", [](const M& m) { return m.Socket; }},
      {"MODULETYPE", "s", [](const M& m) { return GetMemoryTypesStr(m.Types); }},
      {"MODULESIZE", "i", [](const M& m) { return Num(m.Size); }},
      {"MODULESPEED", "i", [](const M& m) { return Num(m.Speed); }},
  };
  WriteList(ctx, "MEMORYMODULE", kColumns, s.MemoryModuleCount(),
            [&](int i) { return s.GetMemoryModule(i); });
}

void WriteMemoryDevices(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using D = TSMBIOS_MemoryDevice;
  static const std::vector<ScanColumn<D>> kColumns = {
      PosColumn<D>(),
      {"DEVICELOCATOR", "s", [](const D& d) { return d.DeviceLocator; }},
      {"DEVICEBANKLOCATOR", "s", [](const D& d) { return d.BankLocator; }},
      {"DEVICEMANUFACTURER", "s", [](const D& d) { return d.Manufacturer; }},
      {"DEVICESERIALNUMBER", "s", [](const D& d) { return d.SerialNumber; }},
      {"DEVICEASSETTAG", "s", [](const D& d) { return d.AssetTag; }},
      {"DEVICEPARTNUMBER", "s", [](const D& d) { return d.PartNumber; }},
      {"DEVICE", "s", [](const D& d) { return NameOf(MemoryDeviceTypeNames, d.Device, "unknown"); }},
      {"DEVICETYPEDETAILS", "s", [](const D& d) { return GetTypeDetailStr(d.TypeDetails); }},
      {"DEVICEFORMFACTOR", "s",
       [](const D& d) { return NameOf(MemoryFormFactorNames, d.FormFactor, "unknown"); }},
      {"DEVICESIZE", "i", [](const D& d) { return Num(d.Size); }},
      {"DEVICESPEED", "i", [](const D& d) { return Num(d.Speed); }},
      {"DEVICETOTALWIDTH", "i", [](const D& d) { return Num(d.TotalWidth); }},
      {"DEVICEDATAWIDTH", "i", [](const D& d) { return Num(d.DataWidth); }},
  };
  WriteList(ctx, "MEMORYDEVICE", kColumns, s.MemoryDeviceCount(),
            [&](int i) { return s.GetMemoryDevice(i); });
}

void WritePorts(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using P = TSMBIOS_Port;
  static const std::vector<ScanColumn<P>> kColumns = {
      PosColumn<P>(),
      {"PORTSLOTTYPE", "s", [](const P& p) { return NameOf(PortTypeNames, p.Typ, "unknown"); }},
      {"PORTSLOTINTERNALDESIGNATOR", "s", [](const P& p) { return p.InternalDesignator; }},
      {"PORTSLOTINTERNALCONNECTOR", "s",
       [](const P& p) { return NameOf(ConnectorTypeNames, p.InternalConnector, "unknown"); }},
      {"PORTSLOTEXTERNALDESIGNATOR", "s", [](const P& p) { return p.ExternalDesignator; }},
      {"PORTSLOTEXTERNALCONNECTOR", "s",
       [](const P& p) { return NameOf(ConnectorTypeNames, p.ExternalConnector, "unknown"); }},
  };
  WriteList(ctx, "PORTSLOT", kColumns, s.PortCount(), [&](int i) { return s.GetPort(i); });
}

void WriteSlots(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using L = TSMBIOS_Slot;
  static const std::vector<ScanColumn<L>> kColumns = {
      PosColumn<L>(),
      {"SYSTEMSLOTDESIGNATION", "s", [](const L& l) { return l.Designation; }},
      {"SYSTEMSLOTTYPE", "s", [](const L& l) { return NameOf(SlotTypeNames, l.Typ, "unknown"); }},
      {"SYSTEMSLOTDATABUS", "s", [](const L& l) { return NameOf(DataBusTypeNames, l.DataBus, "unknown"); }},
      {"SYSTEMSLOTCURRENTUSAGE", "s", [](const L& l) { return NameOf(SlotUsageNames, l.Usage, "unknown"); }},
      {"SYSTEMSLOTSLOTLENGTH", "s", [](const L& l) { return NameOf(SlotLengthNames, l.Length, "unknown"); }},
  };
  WriteList(ctx, "SYSTEMSLOT", kColumns, s.SystemSlotCount(), [&](int i) { return s.GetSlot(i); });
}

void WriteOnBoardDevices(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using O = TSMBIOS_OnBoardDevice;
  static const std::vector<ScanColumn<O>> kColumns = {
      PosColumn<O>(),
      {"ONBOARDDEVICENAME", "s", [](const O& o) { return sorvik::Trim(o.DeviceName); }},
      {"ONBOARDDEVICETYPE", "s", [](const O& o) { return NameOf(OnBoardDeviceTypeNames, o.Typ, "unknown"); }},
      {"ONBOARDDEVICESTATUS", "s", [](const O& o) { return o.Status ? "1" : "0"; }},
  };
  WriteList(ctx, "ONBOARDDEVICE", kColumns, s.OnBoardDeviceCount(), [&](int i) { return s.GetOBD(i); });
}

void WriteTemperatures(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  using T = TSMBIOS_TemperatureProbe;
  static const std::vector<ScanColumn<T>> kColumns = {
      PosColumn<T>(),
      {"DESCRIPTION", "s", [](const T& p) { return sorvik::Trim(p.Description); }},
      {"LOCATION", "s", [](const T& p) { return TempProbeLocationName(static_cast<uint8_t>(p.Location)); }},
      {"STATUS", "s", [](const T& p) { return ProbeStatusName(static_cast<uint8_t>(p.Status)); }},
      {"MAX", "i", [](const T& p) { return Num(p.Max); }},
      {"MIN", "i", [](const T& p) { return Num(p.Min); }},
      {"RESOLUTION", "i", [](const T& p) { return Num(p.Resolution); }},
      {"TOLERANCE", "i", [](const T& p) { return Num(p.Tolerance); }},
      {"ACCURACY", "i", [](const T& p) { return Num(p.Accuracy); }},
      {"NOMINALVALUE", "i", [](const T& p) { return Num(p.NominalValue); }},
  };
  WriteList(ctx, "TEMPERATURE", kColumns, s.TemperatureProbeCount(),
            [&](int i) { return s.GetTempProbe(i); });
}

}  // namespace

std::string TempProbeLocationName(uint8_t location) {
  static constexpr std::array<const char*, 15> kNames = {
      "Other", "Unknown", "Processor", "Disk", "PeripheralBay", "SMM", "MB", "ProcessorModule",
      "PowerUnit", "AddInCard", "FrontPanelBoard", "BackPanelBoard", "PowerSystemBoard",
      "DriveBackPlane", "MemoryModule"};
  return location < kNames.size() ? kNames[location] : "Unknown";
}

std::string ProbeStatusName(uint8_t status) {
  static constexpr std::array<const char*, 6> kNames = {"Other", "Unknown", "OK", "NonCritical",
                                                        "Critical", "NonRecoverable"};
  return status < kNames.size() ? kNames[status] : "Unknown";
}

std::string VoltageText(double volts) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, volts, std::chars_format::fixed, 1);
  std::string s(buf, r.ptr);
  for (char& c : s) {
    if (c == '.') c = sorvik::DecimalSeparator();
  }
  return s;
}

void WriteBIOSSections(ScanContext& ctx, const TSorvik_SMBIOS& smbios) {
  WriteBIOS(ctx, smbios);
  const std::pair<OptionBit, void (*)(ScanContext&, const TSorvik_SMBIOS&)> optional[] = {
      {opt::kBIOSCPU, WriteProcessors},         {opt::kBIOSCache, WriteCaches},
      {opt::kMemoryModule, WriteMemoryModules}, {opt::kMemoryDevice, WriteMemoryDevices},
      {opt::kPortSlot, WritePorts},             {opt::kSystemSlot, WriteSlots},
      {opt::kOnboardDevice, WriteOnBoardDevices}, {opt::kTemperature, WriteTemperatures},
  };
  for (const auto& [bit, writer] : optional) {
    if (ctx.Options.Has(bit)) writer(ctx, smbios);
  }
}

void ScanBIOS(ScanContext& ctx) {
  TSorvik_Machine machine;
  GuardRefresh(ScanStep::kScanBIOS, [&] { machine.RefreshData(TScanObjects::All()); });
  WriteBIOSSections(ctx, machine.SMBIOS());
}

}  // namespace scan
