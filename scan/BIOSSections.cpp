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

void Declare(TMemFields& f, std::initializer_list<const char*> fields) {
  for (const char* d : fields) f.AddField(d);
}

void WriteBIOS(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "VER=s", "BIOSVENDOR=s", "BIOSVERSION=s", "BIOSDATE=s", "BIOSSIZE=i",
              "SYSTEMMODEL=s", "SYSTEMMANUFACTURER=s", "SYSTEMVERSION=s", "SYSTEMSERIAL=s",
              "SYSTEMUUID=s", "MAINBOARDMODEL=s", "MAINBOARDMANUFACTURER=s",
              "MAINBOARDVERSION=s", "MAINBOARDSERIAL=s", "CHASSISMODEL=s",
              "CHASSISMANUFACTURER=s", "CHASSISVERSION=s", "CHASSISSERIAL=s",
              "CHASSISASSETTAG=s", "MCSUPPORTEDINTERLEAVE=s", "MCACTIVEINTERLEAVE=s",
              "MCMAXMODULESIZE=i", "MCSUPPORTEDSPEEDS=s", "MCSUPPORTEDTYPES=s",
              "MCSUPPORTEDVOLTAGES=s", "MCSLOTCOUNT=i", "WINDOWSPRODUCTKEY=s"});
  f.AddFieldValue("POS", "1");
  f.AddFieldValue("VER", "version.dll");
  f.AddFieldValue("BIOSVENDOR", s.BIOSVendor);
  f.AddFieldValue("BIOSVERSION", s.BIOSVersion);
  f.AddFieldValue("BIOSDATE", s.BIOSDate);
  f.AddFieldValue("BIOSSIZE", Num(s.BIOSSize));
  f.AddFieldValue("SYSTEMMODEL", s.SystemModel);
  f.AddFieldValue("SYSTEMMANUFACTURER", s.SystemManufacturer);
  f.AddFieldValue("SYSTEMVERSION", s.SystemVersion);
  f.AddFieldValue("SYSTEMSERIAL", s.SystemSerial);
  f.AddFieldValue("SYSTEMUUID", s.SystemUUID);
  f.AddFieldValue("MAINBOARDMODEL", s.MainBoardModel);
  f.AddFieldValue("MAINBOARDMANUFACTURER", s.MainBoardManufacturer);
  f.AddFieldValue("MAINBOARDVERSION", s.MainBoardVersion);
  f.AddFieldValue("MAINBOARDSERIAL", s.MainBoardSerial);
  f.AddFieldValue("CHASSISMODEL", NameOf(ChassisTypeNames, s.ChassisModel));
  f.AddFieldValue("CHASSISMANUFACTURER", s.ChassisManufacturer);
  f.AddFieldValue("CHASSISVERSION", s.ChassisVersion);
  f.AddFieldValue("CHASSISSERIAL", s.ChassisSerial);
  f.AddFieldValue("CHASSISASSETTAG", s.ChassisAssetTag);
  f.AddFieldValue("MCSUPPORTEDINTERLEAVE", NameOf(InterleaveNames, s.MemCtrlSupportedInterleave));
  f.AddFieldValue("MCACTIVEINTERLEAVE", NameOf(InterleaveNames, s.MemCtrlCurrentInterleave));
  f.AddFieldValue("MCMAXMODULESIZE", Num(s.MemCtrlMaxSize));
  f.AddFieldValue("MCSUPPORTEDSPEEDS", GetMemorySpeedsStr(s.MemCtrlSupportedSpeeds));
  f.AddFieldValue("MCSUPPORTEDTYPES", GetMemoryTypesStr(s.MemCtrlSupportedTypes));
  f.AddFieldValue("MCSUPPORTEDVOLTAGES", GetMemoryVoltagesStr(s.MemCtrlSupportedVoltages));
  f.AddFieldValue("MCSLOTCOUNT", Num(s.MemCtrlSlotCount));
  f.AddFieldValue("WINDOWSPRODUCTKEY", s.WindowsProductKey());
  ctx.ScanSystemUUID = s.SystemUUID;
  WriteScanSection(ctx, "BIOS", f);
}

void WriteProcessors(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "CPU=s", "CPUSOCKET=s", "CPUUPGRADEINTERFACE=s", "CPUMANUFACTURER=s",
              "CPUVERSION=s", "CPUVOLTAGE=f", "CPUFREQUENCY=i", "CPUEXTERNALFREQUENCY=i",
              "CPUSERIALNUMBER=s", "CPUASSETTAG=s", "CPUPARTNUMBER=s"});
  for (int i = 0; i < s.ProcessorCount(); ++i) {
    f.AddFieldValue("POS", Num(i + 1));
    f.AddFieldValue("CPU", s.GetProc(i).Version);
    f.AddFieldValue("CPUSOCKET", s.GetProc(i).Socket);
    f.AddFieldValue("CPUUPGRADEINTERFACE", NameOf(UpgradeNames, s.GetProc(i).Upgrade));
    f.AddFieldValue("CPUMANUFACTURER", s.GetProc(i).Manufacturer);
    f.AddFieldValue("CPUVERSION", s.GetProc(i).Version);
    f.AddFieldValue("CPUVOLTAGE", VoltageText(s.GetProc(i).Voltage));
    f.AddFieldValue("CPUFREQUENCY", Num(s.GetProc(i).Frequency));
    f.AddFieldValue("CPUEXTERNALFREQUENCY", Num(s.GetProc(i).ExternalClock));
    f.AddFieldValue("CPUSERIALNUMBER", s.GetProc(i).SerialNumber);
    f.AddFieldValue("CPUASSETTAG", s.GetProc(i).AssetTag);
    f.AddFieldValue("CPUPARTNUMBER", s.GetProc(i).PartNumber);
  }
  WriteScanSection(ctx, "BIOS_CPU", f);
}

void WriteCaches(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "CACHEDESIGNATION=s", "CACHESOCKET=s", "CACHEINSTALLEDSIZE=i",
              "CACHEMAXSIZE=i", "CACHESPEED=i", "CACHETYPE=s", "CACHEASSOCIATIVITY=s",
              "CACHESRAMTYPE=s"});
  for (int i = 0; i < s.CacheCount(); ++i) {
    f.AddFieldValue("POS", Num(i + 1));
    f.AddFieldValue("CACHEDESIGNATION", s.GetCache(i).Designation);
    f.AddFieldValue("CACHESOCKET", s.GetCache(i).Designation);
    f.AddFieldValue("CACHEINSTALLEDSIZE", Num(s.GetCache(i).InstalledSize));
    f.AddFieldValue("CACHEMAXSIZE", Num(s.GetCache(i).MaxSize));
    f.AddFieldValue("CACHESPEED", Num(s.GetCache(i).Speed));
    f.AddFieldValue("CACHETYPE", NameOf(CacheTypeNames, s.GetCache(i).Typ));
    f.AddFieldValue("CACHEASSOCIATIVITY", NameOf(CacheAssociativityNames, s.GetCache(i).Associativity));
    f.AddFieldValue("CACHESRAMTYPE", NameOf(SRAMTypeNames, s.GetCache(i).SRAMType));
  }
  WriteScanSection(ctx, "BIOS_CACHE", f);
}

void WriteMemoryModules(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "MODULEBANK=s", "MODULETYPE=s", "MODULESIZE=i", "MODULESPEED=i"});
  for (int i = 0; i < s.MemoryModuleCount(); ++i) {
    f.AddFieldValue("POS", Num(i + 1));
    f.AddFieldValue("MODULEBANK", s.GetMemoryModule(i).Socket);
    f.AddFieldValue("MODULETYPE", GetMemoryTypesStr(s.GetMemoryModule(i).Types));
    f.AddFieldValue("MODULESIZE", Num(s.GetMemoryModule(i).Size));
    f.AddFieldValue("MODULESPEED", Num(s.GetMemoryModule(i).Speed));
  }
  WriteScanSection(ctx, "MEMORYMODULE", f);
}

void WriteMemoryDevices(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "DEVICELOCATOR=s", "DEVICEBANKLOCATOR=s", "DEVICEMANUFACTURER=s",
              "DEVICESERIALNUMBER=s", "DEVICEASSETTAG=s", "DEVICEPARTNUMBER=s", "DEVICE=s",
              "DEVICETYPEDETAILS=s", "DEVICEFORMFACTOR=s", "DEVICESIZE=i", "DEVICESPEED=i",
              "DEVICETOTALWIDTH=i", "DEVICEDATAWIDTH=i"});
  for (int i = 0; i < s.MemoryDeviceCount(); ++i) {
    f.AddFieldValue("POS", Num(i + 1));
    f.AddFieldValue("DEVICELOCATOR", s.GetMemoryDevice(i).DeviceLocator);
    f.AddFieldValue("DEVICEBANKLOCATOR", s.GetMemoryDevice(i).BankLocator);
    f.AddFieldValue("DEVICEMANUFACTURER", s.GetMemoryDevice(i).Manufacturer);
    f.AddFieldValue("DEVICESERIALNUMBER", s.GetMemoryDevice(i).SerialNumber);
    f.AddFieldValue("DEVICEASSETTAG", s.GetMemoryDevice(i).AssetTag);
    f.AddFieldValue("DEVICEPARTNUMBER", s.GetMemoryDevice(i).PartNumber);
    f.AddFieldValue("DEVICE", NameOf(MemoryDeviceTypeNames, s.GetMemoryDevice(i).Device, "unknown"));
    f.AddFieldValue("DEVICETYPEDETAILS", GetTypeDetailStr(s.GetMemoryDevice(i).TypeDetails));
    f.AddFieldValue("DEVICEFORMFACTOR",
                    NameOf(MemoryFormFactorNames, s.GetMemoryDevice(i).FormFactor, "unknown"));
    f.AddFieldValue("DEVICESIZE", Num(s.GetMemoryDevice(i).Size));
    f.AddFieldValue("DEVICESPEED", Num(s.GetMemoryDevice(i).Speed));
    f.AddFieldValue("DEVICETOTALWIDTH", Num(s.GetMemoryDevice(i).TotalWidth));
    f.AddFieldValue("DEVICEDATAWIDTH", Num(s.GetMemoryDevice(i).DataWidth));
  }
  WriteScanSection(ctx, "MEMORYDEVICE", f);
}

void WritePorts(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "PORTSLOTTYPE=s", "PORTSLOTINTERNALDESIGNATOR=s",
              "PORTSLOTINTERNALCONNECTOR=s", "PORTSLOTEXTERNALDESIGNATOR=s",
              "PORTSLOTEXTERNALCONNECTOR=s"});
  for (int i = 0; i < s.PortCount(); ++i) {
    f.AddFieldValue("POS", Num(i + 1));
    f.AddFieldValue("PORTSLOTTYPE", NameOf(PortTypeNames, s.GetPort(i).Typ, "unknown"));
    f.AddFieldValue("PORTSLOTINTERNALDESIGNATOR", s.GetPort(i).InternalDesignator);
    f.AddFieldValue("PORTSLOTINTERNALCONNECTOR",
                    NameOf(ConnectorTypeNames, s.GetPort(i).InternalConnector, "unknown"));
    f.AddFieldValue("PORTSLOTEXTERNALDESIGNATOR", s.GetPort(i).ExternalDesignator);
    f.AddFieldValue("PORTSLOTEXTERNALCONNECTOR",
                    NameOf(ConnectorTypeNames, s.GetPort(i).ExternalConnector, "unknown"));
  }
  WriteScanSection(ctx, "PORTSLOT", f);
}

void WriteSlots(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "SYSTEMSLOTDESIGNATION=s", "SYSTEMSLOTTYPE=s", "SYSTEMSLOTDATABUS=s",
              "SYSTEMSLOTCURRENTUSAGE=s", "SYSTEMSLOTSLOTLENGTH=s"});
  for (int i = 0; i < s.SystemSlotCount(); ++i) {
    f.AddFieldValue("POS", Num(i + 1));
    f.AddFieldValue("SYSTEMSLOTDESIGNATION", s.GetSlot(i).Designation);
    f.AddFieldValue("SYSTEMSLOTTYPE", NameOf(SlotTypeNames, s.GetSlot(i).Typ, "unknown"));
    f.AddFieldValue("SYSTEMSLOTDATABUS", NameOf(DataBusTypeNames, s.GetSlot(i).DataBus, "unknown"));
    f.AddFieldValue("SYSTEMSLOTCURRENTUSAGE", NameOf(SlotUsageNames, s.GetSlot(i).Usage, "unknown"));
    f.AddFieldValue("SYSTEMSLOTSLOTLENGTH", NameOf(SlotLengthNames, s.GetSlot(i).Length, "unknown"));
  }
  WriteScanSection(ctx, "SYSTEMSLOT", f);
}

void WriteOnBoardDevices(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "ONBOARDDEVICENAME=s", "ONBOARDDEVICETYPE=s", "ONBOARDDEVICESTATUS=s"});
  for (int i = 0; i < s.OnBoardDeviceCount(); ++i) {
    f.AddFieldValue("POS", Num(i + 1));
    f.AddFieldValue("ONBOARDDEVICENAME", sorvik::Trim(s.GetOBD(i).DeviceName));
    f.AddFieldValue("ONBOARDDEVICETYPE", NameOf(OnBoardDeviceTypeNames, s.GetOBD(i).Typ, "unknown"));
    f.AddFieldValue("ONBOARDDEVICESTATUS", s.GetOBD(i).Status ? "1" : "0");
  }
  WriteScanSection(ctx, "ONBOARDDEVICE", f);
}

void WriteTemperatures(ScanContext& ctx, const TSorvik_SMBIOS& s) {
  TMemFields f;
  Declare(f, {"POS=i", "DESCRIPTION=s", "LOCATION=s", "STATUS=s", "MAX=i", "MIN=i",
              "RESOLUTION=i", "TOLERANCE=i", "ACCURACY=i", "NOMINALVALUE=i"});
  for (int i = 0; i < s.TemperatureProbeCount(); ++i) {
    const TSMBIOS_TemperatureProbe p = s.GetTempProbe(i);
    f.AddFieldValue("POS", Num(i + 1));
    f.AddFieldValue("DESCRIPTION", sorvik::Trim(p.Description));
    f.AddFieldValue("LOCATION", TempProbeLocationName(static_cast<uint8_t>(p.Location)));
    f.AddFieldValue("STATUS", ProbeStatusName(static_cast<uint8_t>(p.Status)));
    f.AddFieldValue("MAX", Num(p.Max));
    f.AddFieldValue("MIN", Num(p.Min));
    f.AddFieldValue("RESOLUTION", Num(p.Resolution));
    f.AddFieldValue("TOLERANCE", Num(p.Tolerance));
    f.AddFieldValue("ACCURACY", Num(p.Accuracy));
    f.AddFieldValue("NOMINALVALUE", Num(p.NominalValue));
  }
  WriteScanSection(ctx, "TEMPERATURE", f);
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
