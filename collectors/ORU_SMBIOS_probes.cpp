// TSorvik_SMBIOS: batteries, voltage, temperature and current probes, cooling devices,
// management devices and TPM devices.
#include "collectors/ORU_SMBIOS.h"
#include "collectors/ORU_SMBIOS_internal.h"

namespace sorvik {
using namespace smbios_internal;

namespace {

// Temperature probe locations by SMBIOS code (1..15); code 8 is Memory Module.
constexpr std::array<TSMBIOS_TempProbeLocationType, 15> kTempLocationByCode = {
    TSMBIOS_TempProbeLocationType::tpOther,          TSMBIOS_TempProbeLocationType::tpUnknown,
    TSMBIOS_TempProbeLocationType::tpProcessor,      TSMBIOS_TempProbeLocationType::tpDisk,
    TSMBIOS_TempProbeLocationType::tpPeripheralBay,  TSMBIOS_TempProbeLocationType::tpSMM,
    TSMBIOS_TempProbeLocationType::tpMB,             TSMBIOS_TempProbeLocationType::tpMemoryModule,
    TSMBIOS_TempProbeLocationType::tpProcessorModule, TSMBIOS_TempProbeLocationType::tpPowerUnit,
    TSMBIOS_TempProbeLocationType::tpAddInCard,      TSMBIOS_TempProbeLocationType::tpFrontPanelBoard,
    TSMBIOS_TempProbeLocationType::tpBackPanelBoard, TSMBIOS_TempProbeLocationType::tpPowerSystemBoard,
    TSMBIOS_TempProbeLocationType::tpDriveBackPlane};

}  // namespace

void DecodeLocationStatus(uint8_t B, TProbeKind Kind, TSMBIOS_StatusType& Status,
                          uint8_t& Location) {
  const unsigned s = B >> 5, l = B & 0x1F;
  Status = s >= 1 && s <= 6 ? static_cast<TSMBIOS_StatusType>(s - 1) : TSMBIOS_StatusType::stUnknown;
  switch (Kind) {
    case TProbeKind::pkCooling:
      Location = l >= 1 && l <= 9  ? static_cast<uint8_t>(l - 1)
                 : l == 0x10       ? static_cast<uint8_t>(TSMBIOS_CoolingType::cdActiveCooling)
                 : l == 0x11       ? static_cast<uint8_t>(TSMBIOS_CoolingType::cdPassiveCooling)
                                   : static_cast<uint8_t>(TSMBIOS_CoolingType::cdOther);
      break;
    case TProbeKind::pkTemperature:
      Location = l >= 1 && l <= kTempLocationByCode.size()
                     ? static_cast<uint8_t>(kTempLocationByCode[l - 1])
                     : 0;
      break;
    default:
      Location = l >= 1 && l <= 11 ? static_cast<uint8_t>(l - 1) : 0;
      break;
  }
}

template <typename P>
void TSorvik_SMBIOS::DecodeProbes(uint8_t Type, TProbeKind Kind, std::vector<P>& List) {
  for (const TSMBIOS_StructTable& s : EntriesOf(Type)) {
    P p;
    ReadStr(s, 0x04, p.Description);
    uint8_t location = 0;
    DecodeLocationStatus(B(s, 0x05), Kind, p.Status, location);
    p.Location = static_cast<decltype(p.Location)>(location);
    p.Max = W(s, 0x06);
    p.Min = W(s, 0x08);
    p.Resolution = W(s, 0x0A);
    p.Tolerance = W(s, 0x0C);
    p.Accuracy = W(s, 0x0E);
    // The nominal value is the word at 0x14: it needs a length of 22.
    p.NominalValue = s.Length >= 0x16 ? W(s, 0x14) : 0;
    List.push_back(std::move(p));
  }
}

template void TSorvik_SMBIOS::DecodeProbes(uint8_t, TProbeKind, std::vector<TSMBIOS_VoltageProbe>&);
template void TSorvik_SMBIOS::DecodeProbes(uint8_t, TProbeKind, std::vector<TSMBIOS_TemperatureProbe>&);
template void TSorvik_SMBIOS::DecodeProbes(uint8_t, TProbeKind, std::vector<TSMBIOS_CurrentProbe>&);

void TSorvik_SMBIOS::DecodeCoolingDevices() {
  for (const TSMBIOS_StructTable& s : EntriesOf(27)) {
    TSMBIOS_CoolingDevice c;
    c.TemperatureProbeHandle = W(s, 0x04);
    uint8_t typ = 0;
    DecodeLocationStatus(B(s, 0x06), TProbeKind::pkCooling, c.Status, typ);
    c.Typ = static_cast<TSMBIOS_CoolingType>(typ);
    c.GroupUnit = B(s, 0x07);
    c.NominalSpeed = W(s, 0x0C);
    ReadStr(s, 0x0E, c.Description);
    FCD.push_back(std::move(c));
  }
}

void TSorvik_SMBIOS::DecodeBatteries() {
  for (const TSMBIOS_StructTable& s : EntriesOf(22)) {
    TSMBIOS_Battery b;
    ReadStr(s, 0x04, b.Location);
    ReadStr(s, 0x05, b.Manufacturer);
    ReadStr(s, 0x06, b.ManufacturerDate);
    ReadStr(s, 0x07, b.SerialNumber);
    ReadStr(s, 0x08, b.DeviceName);
    b.DeviceChemistry = CodeMinusOne<TSMBIOS_DeviceChemistry>(B(s, 0x09), 8);
    b.DesignCapacity = W(s, 0x0A);
    b.DesignVoltage = W(s, 0x0C);
    ReadStr(s, 0x0E, b.SBDSVersionNumber);
    b.MaxErrorInBatData = B(s, 0x0F);
    b.SBDSSerialNumber = W(s, 0x10);
    b.SBDSManufactureDate = W(s, 0x12);
    ReadStr(s, 0x14, b.SBDSDeviceChemistry);
    b.DesignCapacityMultiplier = B(s, 0x15);
    b.OEMSpec = D(s, 0x16);
    FBat.push_back(std::move(b));
  }
}

void TSorvik_SMBIOS::DecodeManagementDevices() {
  for (const TSMBIOS_StructTable& s : EntriesOf(34)) {
    TSMBIOS_ManagementDevice m;
    ReadStr(s, 0x04, m.Description);
    m.Typ = B(s, 0x05);
    m.Address = D(s, 0x06);
    m.AddressType = B(s, 0x0A);
    FMD.push_back(std::move(m));
  }
}

void TSorvik_SMBIOS::DecodeTPMDevices() {
  for (const TSMBIOS_StructTable& s : EntriesOf(43)) {
    TSMBIOS_TPMDevice t;
    for (uint32_t i = 0; i < 4; ++i) t.VendorID += static_cast<char>(B(s, 0x04 + i));
    t.MajorSpecVersion = B(s, 0x08);
    t.MinorSpecVersion = B(s, 0x09);
    t.FirmwareVersion1 = D(s, 0x0A);
    t.FirmwareVersion2 = D(s, 0x0E);
    ReadStr(s, 0x12, t.Description);
    t.Chars = static_cast<int64_t>(Q(s, 0x13));
    t.OEMDef = D(s, 0x1B);
    FTPM.push_back(std::move(t));
  }
}

}  // namespace sorvik
