// TSorvik_SMBIOS: processors, memory controllers, memory modules, caches, physical memory
// arrays and memory devices; the set-to-text routines.
#include <algorithm>

#include "collectors/ORU_SMBIOS.h"
#include "collectors/ORU_SMBIOS_internal.h"

namespace sorvik {
using namespace smbios_internal;

namespace {

template <size_t N>
std::string SetToText(uint32_t Bits, const std::array<const char*, N>& Names) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    if (Bits & (uint32_t{1} << i)) {
      if (!out.empty()) out += ',';
      out += Names[i];
    }
  }
  return out;
}

}  // namespace

std::string GetMemoryTypesStr(TSMBIOS_MemoryTypes Value) { return SetToText(Value, MemoryTypeNames); }
std::string GetMemorySpeedsStr(TSMBIOS_MemorySpeeds Value) { return SetToText(Value, MemorySpeedNames); }
std::string GetMemoryVoltagesStr(TSMBIOS_Voltages Value) { return SetToText(Value, VoltageNames); }
std::string GetTypeDetailStr(TSMBIOS_MemoryTypeDetails Value) {
  return SetToText(Value, MemoryTypeDetailNames);
}

void TSorvik_SMBIOS::DecodeProcessors() {
  for (const TSMBIOS_StructTable& s : EntriesOf(4)) {
    TSMBIOS_Processor p;
    p.Typ = B(s, 0x05);
    p.Family = B(s, 0x06);
    const uint8_t v = B(s, 0x11);
    p.Voltage = (v & 0x80) ? (v - 128) / 10.0 : (v & 1) ? 5.0 : (v & 2) ? 3.3 : (v & 4) ? 2.9 : 0.0;
    p.Upgrade = CodeMinusOne<TSMBIOS_Upgrade>(B(s, 0x19), UpgradeNames.size());
    p.ExternalClock = W(s, 0x12);
    p.Frequency = W(s, 0x16);
    ReadStr(s, 0x04, p.Socket);
    ReadStr(s, 0x07, p.Manufacturer);
    ReadStr(s, 0x10, p.Version);
    if (VersionAtLeast(2, 3)) {
      ReadStr(s, 0x20, p.SerialNumber);
      ReadStr(s, 0x21, p.AssetTag);
      ReadStr(s, 0x22, p.PartNumber);
      if (VersionAtLeast(2, 5)) {
        p.CoreCount = B(s, 0x23);
        p.CoreEnabled = B(s, 0x24);
        p.ThreadCount = B(s, 0x25);
        p.Flags = W(s, 0x26);
        p.Family2 = W(s, 0x28);
      }
    }
    if (p.Version.empty()) p.Version = Numbered("Processor_", FProc.size());
    FProc.push_back(std::move(p));
  }
}

void TSorvik_SMBIOS::DecodeMemoryControllers() {
  for (const TSMBIOS_StructTable& s : EntriesOf(5)) {
    MemCtrlSupportedInterleave = CodeMinusOne<TSMBIOS_InterleaveSupport>(B(s, 0x06), InterleaveNames.size());
    MemCtrlCurrentInterleave = CodeMinusOne<TSMBIOS_InterleaveSupport>(B(s, 0x07), InterleaveNames.size());
    const uint8_t power = B(s, 0x08);
    MemCtrlMaxSize = power < 16 ? static_cast<uint16_t>(1u << power) : 0;
    MemCtrlSupportedSpeeds = static_cast<TSMBIOS_MemorySpeeds>(W(s, 0x09) & 0x1F);
    MemCtrlSupportedTypes = static_cast<TSMBIOS_MemoryTypes>(W(s, 0x0B) & 0x7FF);
    MemCtrlSupportedVoltages = static_cast<TSMBIOS_Voltages>(B(s, 0x0D) & 0x07);
    MemCtrlSlotCount = B(s, 0x0E);
    FMCCH.clear();
    for (uint32_t i = 0; i < MemCtrlSlotCount; ++i) FMCCH.push_back(W(s, 0x0F + 2 * i));
    MemCtrlEnabledErrorCorrectingCapabilities = B(s, 0x0F + 2u * MemCtrlSlotCount);
  }
}

void TSorvik_SMBIOS::DecodeMemoryModules() {
  for (const TSMBIOS_StructTable& s : EntriesOf(6)) {
    TSMBIOS_MemoryModule m;
    ReadStr(s, 0x04, m.Socket);
    m.Speed = B(s, 0x06);
    m.Types = static_cast<TSMBIOS_MemoryTypes>(W(s, 0x07) & 0x7FF);
    const uint8_t size = B(s, 0x09) & 0x7F;
    // 0x7D..0x7F: not determinable, not enabled, not installed; 2^32 MB and more cannot be held.
    m.Size = size < 32 ? uint32_t{1} << size : 0;
    FMemMod.push_back(std::move(m));
  }
}

void TSorvik_SMBIOS::DecodeCaches() {
  for (const TSMBIOS_StructTable& s : EntriesOf(7)) {
    TSMBIOS_Cache c;
    ReadStr(s, 0x04, c.Designation);
    auto size = [](uint16_t w) { return (w & 0x8000) ? uint32_t{w & 0x7FFFu} * 64 : uint32_t{w}; };
    c.MaxSize = size(W(s, 0x07));
    c.InstalledSize = size(W(s, 0x09));
    const uint16_t sram = W(s, 0x0D) & 0x7F;
    uint8_t high = 0;
    for (uint8_t bit = 0; bit < 7; ++bit) {
      if (sram & (1u << bit)) high = bit;
    }
    c.SRAMType = static_cast<TSMBIOS_SRAMType>(high);
    if (s.Length > 0x0F) {
      const uint8_t a = B(s, 0x12), t = B(s, 0x11);
      c.Associativity = a >= 1 && a <= 14 ? static_cast<TSMBIOS_CacheAssociativity>(a - 1)
                                          : TSMBIOS_CacheAssociativity::caUnknown;
      c.Typ = t >= 1 && t <= 5 ? static_cast<TSMBIOS_CacheType>(t - 1) : TSMBIOS_CacheType::ctUnknown;
      c.Speed = B(s, 0x0F);
    } else {
      c.Associativity = TSMBIOS_CacheAssociativity::caUnknown;
      c.Typ = TSMBIOS_CacheType::ctUnknown;
      c.Speed = 0;
    }
    if (c.Designation.empty()) c.Designation = Numbered("Cache_", FCache.size());
    FCache.push_back(std::move(c));
  }
}

void TSorvik_SMBIOS::DecodePhysicalMemoryArrays() {
  for (const TSMBIOS_StructTable& s : EntriesOf(16)) {
    PMALocation = CodeMinusOne<TSMBIOS_PMALocation>(B(s, 0x04), 14);
    PMAUse = CodeMinusOne<TSMBIOS_PMAUse>(B(s, 0x05), 7);
    PMAErrorCorrectionType = CodeMinusOne<TSMBIOS_PMAErrorCorrectionType>(B(s, 0x06), 7);
    const uint32_t kb = D(s, 0x07);
    PMAMaximumCapacity = kb;
    // The extended field holds bytes; the property stays in kilobytes.
    if (kb == 0x80000000u && VersionAtLeast(2, 7)) {
      PMAMaximumCapacity = static_cast<int64_t>(Q(s, 0x0F) / 1024);
    }
    PMANumberOfMemoryDevices = W(s, 0x0D);
  }
}

void TSorvik_SMBIOS::DecodeMemoryDevices() {
  for (const TSMBIOS_StructTable& s : EntriesOf(17)) {
    TSMBIOS_MemoryDevice m;
    m.TotalWidth = W(s, 0x08);
    m.DataWidth = W(s, 0x0A);
    m.Size = W(s, 0x0C);
    m.FormFactor = CodeMinusOne<TSMBIOS_MemoryFormFactor>(B(s, 0x0E), MemoryFormFactorNames.size());
    ReadStr(s, 0x10, m.DeviceLocator);
    std::erase_if(m.DeviceLocator, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    ReadStr(s, 0x11, m.BankLocator);
    const uint8_t t = B(s, 0x12);
    const unsigned ord = t >= 1 && t <= 128 ? t - 1u : t >= 129 ? t - 129u : kNoMember;
    m.Device = static_cast<TSMBIOS_MemoryDeviceType>(ord < MemoryDeviceTypeNames.size() ? ord : kNoMember);
    m.TypeDetails = W(s, 0x13);
    if (VersionAtLeast(2, 3)) {
      m.MaxSpeed = W(s, 0x15);
      ReadStr(s, 0x17, m.Manufacturer);
      ReadStr(s, 0x18, m.SerialNumber);
      ReadStr(s, 0x19, m.AssetTag);
      ReadStr(s, 0x1A, m.PartNumber);
    }
    if (VersionAtLeast(2, 7)) {
      if (m.Size == 0x7FFF) m.Size = D(s, 0x1C);
      m.Speed = W(s, 0x20);
      m.MinimumVoltage = W(s, 0x22);
      m.MaximumVoltage = W(s, 0x24);
      m.ConfiguredVoltage = W(s, 0x26);
    }
    if (VersionAtLeast(3, 2)) {
      m.MemoryTechnology = CodeMinusOne<TSMBIOS_MemoryTechnology>(B(s, 0x28), 7);
      m.OperatingModeCapability = W(s, 0x29);
      m.FirmwareVersion = B(s, 0x2B);
      m.ModuleManufacturerID = W(s, 0x2C);
      m.ModuleProductID = W(s, 0x2E);
      m.SubsystemControllerManufacturerID = W(s, 0x30);
      m.SubsystemControllerProductID = W(s, 0x32);
      m.NonVolatileSize = static_cast<int64_t>(Q(s, 0x34));
      m.VolatileSize = static_cast<int64_t>(Q(s, 0x3C));
      m.CacheSize = static_cast<int64_t>(Q(s, 0x44));
      m.LogicalSize = static_cast<int64_t>(Q(s, 0x4C));
      m.ExtendedSpeed = D(s, 0x54);
      m.ExtendedConfiguredMemorySpeed = D(s, 0x58);
    }
    FMemDev.push_back(std::move(m));
  }
}

}  // namespace sorvik
