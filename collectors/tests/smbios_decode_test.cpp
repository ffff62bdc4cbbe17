// The SMBIOS structure walk and decoders on small built tables.
#include <gtest/gtest.h>

#include "collectors/ORU_SMBIOS.h"
#include "collectors/tests/smbios_builder.h"
#include "platform/fsroot.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

using test::Bytes;
using test::SmbiosBuilder;

// The table behind the 16-byte "SMBIOS" header that carries the version.
void Load(TSorvik_SMBIOS& s, const Bytes& table, uint8_t major, uint8_t minor) {
  Bytes data(16, 0);
  std::copy_n("SMBIOS", 6, data.begin());
  data[7] = major;
  data[8] = minor;
  data.insert(data.end(), table.begin(), table.end());
  s.SMBIOS_DMA().LoadFromMemory(data.data(), 0, static_cast<uint32_t>(data.size()));
  s.SMBIOS_DMA().StartAddress = 0;
  s.SMBIOS_DMA().MemorySize = static_cast<uint32_t>(data.size());
  s.ReadLocalMemory = false;
  s.RefreshData(TScanObjects::All());
}

// A body of n bytes (the formatted area after the 4-byte header) with bytes set at
// structure offsets.
Bytes Body(size_t length, std::initializer_list<std::pair<size_t, uint8_t>> at) {
  Bytes b(length - 4, 0);
  for (const auto& [off, v] : at) b[off - 4] = v;
  return b;
}

TEST(SmbiosDecode, BiosCharacteristicsSizeAndExtensionBytes) {
  struct Case {
    const char* name;
    size_t length;
    uint8_t chars0, ext1;
    bool isa, acpi;
  } cases[] = {
      {"bit 3 drops the 64-bit field, keeps the extension", 0x14, 0x18, 0x01, false, true},
      {"length 0x12 has no extension bytes", 0x12, 0x10, 0x01, true, false},
      {"length 0x13 has extension byte 1", 0x13, 0x10, 0x01, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmbiosBuilder b(2, 8);
    Bytes body = Body(c.length, {{0x04, 1}, {0x09, 0xFF}, {0x0A, c.chars0}});
    if (c.length > 0x12) body[0x12 - 4] = c.ext1;
    // With length 0x12 the byte at 0x12 is the string "W" (bit 0 set), not an extension.
    b.Add(0, body, {"W"});
    b.End();
    TSorvik_SMBIOS s;
    Load(s, b.Table(), 2, 8);
    EXPECT_EQ(s.BIOSSize, 16384u);
    EXPECT_EQ(s.BIOSVendor, "W");
    EXPECT_EQ((s.BIOSCharacteristics & (1u << static_cast<int>(TSMBIOS_BIOSChar::smbcISA))) != 0, c.isa);
    EXPECT_EQ((s.BIOSCharacteristics & (1u << static_cast<int>(TSMBIOS_BIOSChar::smbcACPI))) != 0, c.acpi);
  }
}

TEST(SmbiosDecode, SystemUUIDChassisAndSku) {
  for (uint8_t minor : {6, 7}) {
    SmbiosBuilder b(2, minor);
    Bytes sys = Body(0x1B, {{0x04, 1}});
    for (int i = 0; i < 16; ++i) sys[0x08 - 4 + i] = static_cast<uint8_t>(i * 0x11);
    b.Add(1, sys, {"Maker"});
    // chassis: type 0x83 (locked desktop), no contained elements, SKU string 2 at 0x15
    b.Add(3, Body(0x16, {{0x04, 1}, {0x05, 0x83}, {0x15, 2}}), {"Case Maker", "SKU-1"});
    b.End();
    TSorvik_SMBIOS s;
    Load(s, b.Table(), 2, minor);
    EXPECT_EQ(s.SystemUUID, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(s.ChassisModel, TSMBIOS_Chassis::smchDesktop);
    EXPECT_EQ(s.ChassisManufacturer, "Case Maker");
    EXPECT_EQ(s.ChassisSKUNumber, minor >= 7 ? "SKU-1" : "");
  }
  SmbiosBuilder old(2, 0);
  old.Add(1, Body(0x08, {{0x04, 1}}), {"Old"});
  old.Add(3, Body(0x09, {{0x05, 0x40}}));  // chassis code 0x40: no member
  old.End();
  TSorvik_SMBIOS s;
  Load(s, old.Table(), 2, 0);
  EXPECT_EQ(s.SystemUUID, "");
  EXPECT_EQ(s.SystemManufacturer, "Old");
  EXPECT_EQ(s.ChassisModel, TSMBIOS_Chassis::smchUnknown);
}

TEST(SmbiosDecode, HPStructuresOnlyOnHPMachines) {
  for (const char* maker : {"HP", "Dell Inc."}) {
    SmbiosBuilder b(2, 8);
    b.Add(1, Body(0x1B, {{0x04, 1}}), {maker});
    b.Add(209, Body(0x14, {{0x04, 3}, {0x05, 2}, {0x06, 0xAA}, {0x0B, 0x0F}, {0x0C, 7}}));
    b.End();
    TSorvik_SMBIOS s;
    Load(s, b.Table(), 2, 8);
    const bool hp = std::string(maker) == "HP";
    ASSERT_EQ(s.HPBIOSPXENICPCIMACInfoCount(), hp ? 2 : 0);
    EXPECT_EQ(s.StructTables[1].Name, hp ? "HP BIOS PXE NIC PCI and MAC Information" : "OEM-specific");
    if (hp) {
      EXPECT_EQ(s.GetHP209(0).MAC, "aa:00:00:00:00:0f");
      EXPECT_EQ(s.GetHP209(0).DevNo, 3);
      EXPECT_EQ(s.GetHP209(1).DevNo, 7);
    }
  }
}

TEST(SmbiosDecode, StringListsReadBehindTheirOwnLength) {
  SmbiosBuilder b(2, 8);
  b.Add(11, Body(0x07, {{0x04, 2}}), {"first", "second"});  // two bytes longer than usual
  b.Add(13, Body(0x16, {{0x04, 2}, {0x15, 1}}), {"en|US|iso8859-1", "de|DE|iso8859-1"});
  b.End();
  TSorvik_SMBIOS s;
  Load(s, b.Table(), 2, 8);
  EXPECT_EQ(s.OEMStrings, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(s.BIOSLanguages, (std::vector<std::string>{"en|US|iso8859-1", "de|DE|iso8859-1"}));
  EXPECT_EQ(s.BIOSCurrentLangIndex, 1);
}

TEST(SmbiosDecode, ProcessorVersionGatesVoltageAndNames) {
  struct Case {
    uint8_t major, minor, voltage;
    double volts;
    bool texts, cores;
  } cases[] = {
      {2, 0, 0x8C, 1.2, false, false},
      {2, 3, 0x02, 3.3, true, false},
      {2, 5, 0x00, 0.0, true, true},
      {3, 0, 0x01, 5.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    SmbiosBuilder b(c.major, c.minor);
    for (int i = 0; i < 2; ++i) {
      b.Add(4, Body(0x2A, {{0x04, 1}, {0x11, c.voltage}, {0x19, 0x2D}, {0x20, 2}, {0x23, 8},
                           {0x16, 0xD0}, {0x17, 0x07}}),
            {"CPU0", "SN"});
    }
    b.End();
    TSorvik_SMBIOS s;
    Load(s, b.Table(), c.major, c.minor);
    ASSERT_EQ(s.ProcessorCount(), 2);
    for (int i = 0; i < 2; ++i) {
      const TSMBIOS_Processor p = s.GetProc(i);
      EXPECT_EQ(p.Version, "Processor_" + std::to_string(i));
      EXPECT_DOUBLE_EQ(p.Voltage, c.volts);
      EXPECT_EQ(p.SerialNumber, c.texts ? "SN" : "");
      EXPECT_EQ(p.CoreCount, c.cores ? 8 : 0);
      EXPECT_EQ(p.Frequency, 2000);
      EXPECT_EQ(NameOf(UpgradeNames, p.Upgrade), "Socket LGA1150");
    }
  }
}

TEST(SmbiosDecode, CachesModulesAndControllers) {
  SmbiosBuilder b(2, 8);
  b.Add(7, Body(0x13, {{0x07, 0x08}, {0x08, 0x80}, {0x09, 0x00}, {0x0A, 0x01}, {0x0D, 0x20},
                       {0x0F, 7}, {0x11, 5}, {0x12, 8}}));
  b.Add(7, Body(0x0F, {{0x04, 1}}), {"L2"});
  b.Add(6, Body(0x0C, {{0x04, 1}, {0x06, 70}, {0x07, 0x01}, {0x08, 0x01}, {0x09, 0x87}}), {"BANK 0"});
  b.Add(6, Body(0x0C, {{0x09, 0x7F}}));
  b.Add(6, Body(0x0C, {{0x09, 0x20}}));  // 2^32 MB cannot be held
  b.Add(5, Body(0x12, {{0x06, 3}, {0x07, 9}, {0x08, 5}, {0x09, 0x05}, {0x0B, 0x01}, {0x0C, 0x01},
                       {0x0D, 0x03}, {0x0E, 1}, {0x0F, 0x34}, {0x11, 0x04}}));
  b.End();
  TSorvik_SMBIOS s;
  Load(s, b.Table(), 2, 8);
  ASSERT_EQ(s.CacheCount(), 2);
  EXPECT_EQ(s.GetCache(0).MaxSize, 512u);
  EXPECT_EQ(s.GetCache(0).InstalledSize, 256u);
  EXPECT_EQ(s.GetCache(0).Designation, "Cache_0");
  EXPECT_EQ(s.GetCache(0).SRAMType, TSMBIOS_SRAMType::sramSync);
  EXPECT_EQ(s.GetCache(0).Typ, TSMBIOS_CacheType::ctUnified);
  EXPECT_EQ(s.GetCache(0).Associativity, TSMBIOS_CacheAssociativity::ca16way);
  EXPECT_EQ(s.GetCache(0).Speed, 7);
  EXPECT_EQ(s.GetCache(1).Typ, TSMBIOS_CacheType::ctUnknown);
  EXPECT_EQ(s.GetCache(1).Associativity, TSMBIOS_CacheAssociativity::caUnknown);
  EXPECT_EQ(s.GetCache(1).Speed, 0);
  ASSERT_EQ(s.MemoryModuleCount(), 3);
  EXPECT_EQ(s.GetMemoryModule(0).Size, 128u);
  EXPECT_EQ(GetMemoryTypesStr(s.GetMemoryModule(0).Types), "Other,DIMM");
  EXPECT_EQ(s.GetMemoryModule(1).Size, 0u);
  EXPECT_EQ(s.GetMemoryModule(2).Size, 0u);
  EXPECT_EQ(NameOf(InterleaveNames, s.MemCtrlSupportedInterleave), "1-Way");
  EXPECT_EQ(NameOf(InterleaveNames, s.MemCtrlCurrentInterleave), "");  // code 9: no member
  EXPECT_EQ(s.MemCtrlMaxSize, 32);
  EXPECT_EQ(GetMemorySpeedsStr(s.MemCtrlSupportedSpeeds), "Other,70ns");
  EXPECT_EQ(GetMemoryVoltagesStr(s.MemCtrlSupportedVoltages), "5V,3.3V");
  EXPECT_EQ(s.MemCtrlSlotCount, 1);
  EXPECT_EQ(s.GetMCCH(0), 0x34);
  EXPECT_EQ(s.MemCtrlEnabledErrorCorrectingCapabilities, 0x04);
}

TEST(SmbiosDecode, MemoryDevicesAndArrays) {
  struct Case {
    uint8_t minor;
    uint8_t size_lo, size_hi, type;
    uint32_t size;
    const char* device;
  } cases[] = {
      {7, 0xFF, 0x7F, 0x1A, 65536, "DDR4"},   // extended size
      {7, 0x00, 0x40, 0x18, 16384, "DDR3"},
      {6, 0xFF, 0x7F, 0x24, 0x7FFF, "unknown"},  // no extended size before 2.7; code 0x24
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SmbiosBuilder b(2, c.minor);
    Bytes dev = Body(0x28, {{0x0C, c.size_lo}, {0x0D, c.size_hi}, {0x0E, 9}, {0x10, 1}, {0x12, c.type},
                            {0x13, 0x80}, {0x14, 0x20}, {0x15, 0x60}, {0x16, 0x09}, {0x17, 2},
                            {0x20, 0x40}, {0x21, 0x06}});
    dev[0x1C - 4] = 0x00;
    dev[0x1D - 4] = 0x00;
    dev[0x1E - 4] = 0x01;  // extended size 65536 MB
    b.Add(17, dev, {"DIMM\x01 A", "Vendor"});
    b.Add(16, Body(0x17, {{0x04, 3}, {0x05, 3}, {0x06, 3}, {0x0A, 0x80},
                          {0x0D, 4}, {0x12, 0x10}}));
    b.End();
    TSorvik_SMBIOS s;
    Load(s, b.Table(), 2, c.minor);
    ASSERT_EQ(s.MemoryDeviceCount(), 1);
    const TSMBIOS_MemoryDevice m = s.GetMemoryDevice(0);
    EXPECT_EQ(m.Size, c.size);
    EXPECT_EQ(m.DeviceLocator, "DIMM A");
    EXPECT_EQ(m.Manufacturer, "Vendor");
    EXPECT_EQ(m.MaxSpeed, 2400);
    EXPECT_EQ(m.Speed, c.minor >= 7 ? 1600 : 0);
    EXPECT_EQ(NameOf(MemoryDeviceTypeNames, m.Device, "unknown"), c.device);
    EXPECT_EQ(NameOf(MemoryFormFactorNames, m.FormFactor, "unknown"), "DIMM");
    EXPECT_EQ(GetTypeDetailStr(m.TypeDetails), "Synchronous,Registered");
    EXPECT_EQ(s.PMALocation, TSMBIOS_PMALocation::pmalSystemBoard);
    // 0x80000000 KB: the extended capacity (bytes) in kilobytes from 2.7 on.
    EXPECT_EQ(s.PMAMaximumCapacity, c.minor >= 7 ? (int64_t{0x10} << 24) / 1024 : 0x80000000LL);
    EXPECT_EQ(s.PMANumberOfMemoryDevices, 4);
  }
}

TEST(SmbiosDecode, PortsSlotsAndOnBoardDevices) {
  SmbiosBuilder b(3, 2);
  b.Add(8, Body(0x09, {{0x04, 1}, {0x05, 0x0B}, {0x07, 0xA0}, {0x08, 0x22}}), {"J1"});
  // slot: two peer groups; the second at 0x18
  b.Add(9, Body(0x1D, {{0x05, 0xA6}, {0x06, 0x08}, {0x07, 4}, {0x08, 3}, {0x0D, 1}, {0x0F, 2},
                       {0x10, 0xF9}, {0x11, 8}, {0x12, 2}, {0x18, 7}, {0x1B, 9}}));
  b.Add(10, Body(0x08, {{0x04, 0x85}, {0x05, 1}, {0x06, 0x80}, {0x07, 2}}), {" LAN  ", "X"});
  b.Add(10, Body(0x04, {}));
  b.Add(41, Body(0x0B, {{0x04, 1}, {0x05, 0x05}, {0x06, 1}, {0x0A, 0xF9}}), {"eth0"});
  b.End();
  TSorvik_SMBIOS s;
  Load(s, b.Table(), 3, 2);
  ASSERT_EQ(s.PortCount(), 1);
  EXPECT_EQ(NameOf(ConnectorTypeNames, s.GetPort(0).InternalConnector, "unknown"), "RJ-45");
  EXPECT_EQ(NameOf(ConnectorTypeNames, s.GetPort(0).ExternalConnector, "unknown"), "PC-98");
  EXPECT_EQ(NameOf(PortTypeNames, s.GetPort(0).Typ, "unknown"), "unknown");
  EXPECT_EQ(s.GetPort(0).ExternalDesignator, "PortSlot_0");
  ASSERT_EQ(s.SystemSlotCount(), 1);
  const TSMBIOS_Slot slot = s.GetSlot(0);
  EXPECT_EQ(slot.Designation, "Slot_0");
  EXPECT_EQ(NameOf(SlotTypeNames, slot.Typ), "PCI-Express x1");
  EXPECT_EQ(NameOf(DataBusTypeNames, slot.DataBus), "1x or x1");
  EXPECT_EQ(NameOf(SlotUsageNames, slot.Usage), "InUse");
  EXPECT_EQ(slot.SegmentGroup, 1);
  EXPECT_EQ(slot.DevNumber, 31);
  EXPECT_EQ(slot.FuncNumber, 1);
  ASSERT_EQ(slot.PeerGroups.size(), 2u);
  EXPECT_EQ(slot.PeerGroups[1].Segment, 7);
  EXPECT_EQ(slot.PeerGroups[1].DevFun, 9);
  ASSERT_EQ(s.OnBoardDeviceCount(), 2);
  EXPECT_EQ(s.GetOBD(0).Typ, TSMBIOS_OnBoardDeviceType::obdEthernet);
  EXPECT_TRUE(s.GetOBD(0).Status);
  EXPECT_EQ(s.GetOBD(0).DeviceName, "LAN");
  EXPECT_EQ(s.GetOBD(1).Typ, TSMBIOS_OnBoardDeviceType::obdOther);  // byte 0x80
  ASSERT_EQ(s.OnBoardDeviceExCount(), 1);
  EXPECT_EQ(s.GetOBDX(0).Typ, TSMBIOS_OnBoardDeviceType::obdEthernet);
  EXPECT_FALSE(s.GetOBDX(0).Status);
  EXPECT_EQ(s.GetOBDX(0).DeviceNumber, 31);

  SmbiosBuilder old(2, 5);
  old.Add(9, Body(0x11, {{0x05, 0x17}, {0x0D, 1}, {0x0F, 2}, {0x10, 0xF9}}));
  old.End();
  TSorvik_SMBIOS o;
  Load(o, old.Table(), 2, 5);
  EXPECT_EQ(NameOf(SlotTypeNames, o.GetSlot(0).Typ), "M.2 Socket 3 (Mechanical Key M)");
  EXPECT_EQ(o.GetSlot(0).SegmentGroup, 0);
  EXPECT_EQ(o.GetSlot(0).DevNumber, 0);
}

TEST(SmbiosDecode, ProbesCoolingBatteryAndTPM) {
  SmbiosBuilder b(3, 0);
  b.Add(28, Body(0x16, {{0x04, 1}, {0x05, 0x63}, {0x06, 0xE8}, {0x07, 3}, {0x08, 0x64}, {0x14, 0x2C}, {0x15, 1}}),
        {" CPU Temp "});
  b.Add(28, Body(0x14, {{0x05, 0xE8}}));  // memory module; length 20: no nominal value
  b.Add(28, Body(0x16, {{0x05, 0x60}}));
  b.Add(29, Body(0x16, {{0x05, 0x67}, {0x06, 9}, {0x08, 2}}));
  b.Add(27, Body(0x0F, {{0x04, 5}, {0x06, 0x70}, {0x0C, 0x10}, {0x0D, 0x0E}, {0x0E, 1}}), {"Fan"});
  b.Add(27, Body(0x0F, {{0x06, 0x63}}));
  b.Add(22, Body(0x1A, {{0x04, 1}, {0x09, 6}, {0x0F, 5}, {0x10, 0x34}, {0x11, 0x12}}), {"Front"});
  b.Add(43, Body(0x1F, {{0x04, 0x49}, {0x05, 0x4E}, {0x06, 0x54}, {0x07, 0x43}, {0x08, 2}, {0x12, 1}}),
        {"TPM 2.0"});
  b.End();
  TSorvik_SMBIOS s;
  Load(s, b.Table(), 3, 0);
  ASSERT_EQ(s.TemperatureProbeCount(), 3);
  EXPECT_EQ(s.GetTempProbe(0).Status, TSMBIOS_StatusType::stOK);
  EXPECT_EQ(s.GetTempProbe(0).Location, TSMBIOS_TempProbeLocationType::tpProcessor);
  EXPECT_EQ(s.GetTempProbe(0).Description, "CPU Temp");
  EXPECT_EQ(s.GetTempProbe(0).Max, 0x3E8);
  EXPECT_EQ(s.GetTempProbe(0).Min, 0x64);
  EXPECT_EQ(s.GetTempProbe(0).NominalValue, 0x12C);
  EXPECT_EQ(s.GetTempProbe(1).Status, TSMBIOS_StatusType::stUnknown);
  EXPECT_EQ(s.GetTempProbe(1).Location, TSMBIOS_TempProbeLocationType::tpMemoryModule);
  EXPECT_EQ(s.GetTempProbe(1).NominalValue, 0);
  EXPECT_EQ(s.GetTempProbe(2).Location, TSMBIOS_TempProbeLocationType::tpOther);
  EXPECT_EQ(s.GetCurrProbe(0).Location, TSMBIOS_CurrProbeLocationType::cpMB);
  EXPECT_EQ(s.GetCurrProbe(0).Max, 9);
  EXPECT_EQ(s.GetCurrProbe(0).Min, 2);
  ASSERT_EQ(s.CoolingDeviceCount(), 2);
  EXPECT_EQ(s.GetCoolDev(0).Typ, TSMBIOS_CoolingType::cdActiveCooling);
  EXPECT_EQ(s.GetCoolDev(0).Status, TSMBIOS_StatusType::stOK);
  EXPECT_EQ(s.GetCoolDev(0).NominalSpeed, 0x0E10u);
  EXPECT_EQ(s.GetCoolDev(0).TemperatureProbeHandle, 5);
  EXPECT_EQ(s.GetCoolDev(1).Typ, TSMBIOS_CoolingType::cdFan);
  ASSERT_EQ(s.BatteryCount(), 1);
  EXPECT_EQ(s.GetBat(0).MaxErrorInBatData, 5);
  EXPECT_EQ(s.GetBat(0).SBDSSerialNumber, 0x1234);
  EXPECT_EQ(s.GetBat(0).DeviceChemistry, TSMBIOS_DeviceChemistry::dcLithiumIon);
  ASSERT_EQ(s.TPMDeviceCount(), 1);
  EXPECT_EQ(s.GetTPMD(0).VendorID, "INTC");
  EXPECT_EQ(s.GetTPMD(0).Description, "TPM 2.0");
}

TEST(SmbiosDecode, WalkEdgeCases) {
  // zero bytes after the BIOS structure's string set; a type 5 structure followed at once by
  // a structure of a higher type.
  SmbiosBuilder b(2, 8);
  b.Add(0, Body(0x18, {{0x04, 1}}), {"V"});
  b.Raw({0, 0, 0});
  b.Raw({5, 0x0F, 0x10, 0x00});
  b.Raw(Bytes(0x0B, 0));
  b.Add(17, Body(0x28, {}));
  b.Add(131, Body(0x08, {}));
  b.End();
  TSorvik_SMBIOS s;
  Load(s, b.Table(), 2, 8);
  ASSERT_EQ(s.StructTables.size(), 5u);
  EXPECT_EQ(s.StructTables[1].Indicator, 5);
  EXPECT_EQ(s.StructTables[1].Handle, 0x10);
  EXPECT_EQ(s.StructTables[2].Indicator, 17);
  EXPECT_EQ(s.StructTables[3].Name, "OEM-specific");
  EXPECT_EQ(s.StructTables[4].Name, "End-of-Table");
  EXPECT_EQ(s.StructCount, 0);

  // A cut table: the structure that does not fit is not added.
  SmbiosBuilder cut(2, 8);
  cut.Add(1, Body(0x1B, {}));
  cut.Add(17, Body(0x28, {}));
  Bytes table = cut.Table();
  table.resize(table.size() - 20);
  TSorvik_SMBIOS c;
  Load(c, table, 2, 8);
  ASSERT_EQ(c.StructTables.size(), 1u);
  EXPECT_EQ(c.MemoryDeviceCount(), 0);
}

TEST(SmbiosDecode, VendorNamesOfOEMTypes) {
  struct Case {
    const char* maker;
    const char* cpu;
    const char* name131;
  } cases[] = {
      {"LENOVO", "Intel(R) Corporation", "ThinkVantage Technologies feature bits"},
      {"Acme", "Intel(R) Corporation", "Intel vPro"},
      {"Acme", "AMD", "OEM-specific"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maker);
    SmbiosBuilder b(2, 8);
    b.Add(1, Body(0x1B, {{0x04, 1}}), {c.maker});
    b.Add(4, Body(0x2A, {{0x07, 1}}), {c.cpu});
    b.Add(131, Body(0x08, {}));
    b.End();
    TSorvik_SMBIOS s;
    Load(s, b.Table(), 2, 8);
    EXPECT_EQ(s.StructTables[2].Name, c.name131);
  }
}

TEST(SmbiosDecode, ListAccessorsAndStoredTableWithoutHeader) {
  TSorvik_SMBIOS s;
  TSMBIOS_Processor p;
  p.Version = "X";
  s.SetProc(5, p);
  EXPECT_EQ(s.ProcessorCount(), 1);
  EXPECT_EQ(s.GetProc(0).Version, "X");
  EXPECT_EQ(s.GetProc(-1), TSMBIOS_Processor{});
  EXPECT_EQ(s.GetProc(1), TSMBIOS_Processor{});

  SmbiosBuilder b(2, 8);
  b.Add(0, Body(0x18, {{0x04, 1}}), {"V"});
  b.End();
  TSorvik_SMBIOS t;
  t.SMBIOS_DMA().LoadFromMemory(b.Table().data(), 0, static_cast<uint32_t>(b.Table().size()));
  t.SMBIOS_DMA().MemorySize = static_cast<uint32_t>(b.Table().size());
  t.ReadLocalMemory = false;
  t.RefreshData(TScanObjects::All());
  EXPECT_EQ(t.StructCount, 0xFFFF);
  EXPECT_EQ(t.BIOSVendor, "V");
}

TEST(SmbiosDecode, TableOver64KiBKeepsItsLength) {
  SmbiosBuilder b(3, 3);
  for (int i = 0; i < 2500; ++i) b.Add(17, Body(0x28, {{0x10, 1}}), {"DIMM " + std::to_string(i)});
  b.End();
  ASSERT_GT(b.Table().size(), 0x10000u);
  TSorvik_SMBIOS s;
  Load(s, b.Table(), 3, 3);
  EXPECT_EQ(s.MemoryDeviceCount(), 2500);
  EXPECT_EQ(s.GetMemoryDevice(2499).DeviceLocator, "DIMM 2499");
  EXPECT_EQ(s.StructTables.back().Indicator, 127);

  // The same table as the machine's firmware table.
  platform::testing::TempDir dir;
  b.WriteSysfs(dir.path(), SmbiosBuilder::Entry::k64);
  platform::ScopedFsRoot root(dir.path());
  TSorvik_SMBIOS live;
  live.RefreshData(TScanObjects::All());
  EXPECT_EQ(live.StructLength, b.Table().size());
  EXPECT_EQ(live.MemoryDeviceCount(), 2500);
  EXPECT_EQ(live.MajorVersion, 3);
  EXPECT_EQ(live.MinorVersion, 3);
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

// Damaged tables: random bytes, and real tables cut at every length in steps, never read
// outside their data and never index a structure past the end.
TEST(SmbiosDecode, DamagedTablesStayInside) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  std::vector<Bytes> tables;
  for (int i = 0; i < 60; ++i) {
    Bytes t(next() % 600);
    for (uint8_t& b : t) b = static_cast<uint8_t>(next() >> 16);
    if (!t.empty()) t[0] = static_cast<uint8_t>(i % 45);
    tables.push_back(std::move(t));
  }
  const Bytes real = test::ReadBytes(std::string(TRIVOK_SOURCE_DIR) +
                                     "/collectors/tests/fixtures/smbios/minipc-beelink-eq12.bin");
  for (size_t cut = 0x20; cut < real.size(); cut += 101) tables.emplace_back(real.begin() + 0x20, real.begin() + cut);
  TSorvik_SMBIOS s;
  for (const Bytes& t : tables) {
    for (uint8_t minor : {0, 8}) {
      Load(s, t, minor ? 3 : 2, minor);
      for (const TSMBIOS_StructTable& e : s.StructTables) {
        ASSERT_LE(e.Address + e.Length, t.size() + 16);
        ASSERT_GE(e.Length, 4);
      }
      for (int i = 0; i < s.SystemSlotCount(); ++i) {
        ASSERT_FALSE(NameOf(SlotTypeNames, s.GetSlot(i).Typ, "unknown").empty());
      }
    }
  }
}

}  // namespace
}  // namespace sorvik
