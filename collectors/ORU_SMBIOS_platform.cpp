// TSorvik_SMBIOS: BIOS, system, baseboard, chassis, OEM strings, configuration options, BIOS
// languages, hardware security, power supply and the HP structures.
#include <cstdio>

#include "collectors/ORU_SMBIOS.h"

namespace sorvik {
namespace {

void Include(TSMBIOS_BIOSChars& Set, TSMBIOS_BIOSChar M) {
  Set |= TSMBIOS_BIOSChars{1} << static_cast<unsigned>(M);
}

std::string Hex2(uint8_t b) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%2.2x", b);
  return buf;
}

}  // namespace

void TSorvik_SMBIOS::DecodeBIOS() {
  const auto list = EntriesOf(0);
  if (list.empty()) return;
  const TSMBIOS_StructTable& s = list.front();
  ReadStr(s, 0x04, BIOSVendor);
  ReadStr(s, 0x05, BIOSVersion);
  ReadStr(s, 0x08, BIOSDate);
  BIOSSize = (uint32_t{B(s, 0x09)} + 1) * 64;
  const uint64_t chars = Q(s, 0x0A);
  if ((chars & (1u << 3)) == 0) {
    for (unsigned bit = 4; bit <= 19; ++bit) {
      if (chars & (uint64_t{1} << bit)) Include(BIOSCharacteristics, static_cast<TSMBIOS_BIOSChar>(bit - 4));
    }
    if (chars & (uint64_t{1} << 31)) Include(BIOSCharacteristics, TSMBIOS_BIOSChar::smbcNECPC98);
  }
  if (s.Length > 0x12) {
    const uint8_t x1 = B(s, 0x12);
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (x1 & (1u << bit)) {
        Include(BIOSCharacteristics, static_cast<TSMBIOS_BIOSChar>(
                                         static_cast<unsigned>(TSMBIOS_BIOSChar::smbcACPI) + bit));
      }
    }
  }
  if (s.Length > 0x13) {
    const uint8_t x2 = B(s, 0x13);
    for (unsigned bit = 0; bit < 5; ++bit) {
      if (x2 & (1u << bit)) {
        Include(BIOSCharacteristics,
                static_cast<TSMBIOS_BIOSChar>(
                    static_cast<unsigned>(TSMBIOS_BIOSChar::smbcBIOSBootSpec) + bit));
      }
    }
  }
  BIOSMajorVersion = B(s, 0x14);
  BIOSMinorVersion = B(s, 0x15);
  BIOS_ECF_MajorVersion = B(s, 0x16);
  BIOS_ECF_MinorVersion = B(s, 0x17);
}

void TSorvik_SMBIOS::DecodeSystem() {
  const auto list = EntriesOf(1);
  if (list.empty()) return;
  const TSMBIOS_StructTable& s = list.front();
  SystemUUID.clear();
  if (s.Length > 8) {
    for (uint32_t i = 0; i < 16; ++i) SystemUUID += Hex2(B(s, 0x08 + i));
  }
  ReadStr(s, 0x04, SystemManufacturer);
  ReadStr(s, 0x05, SystemModel);
  ReadStr(s, 0x06, SystemVersion);
  ReadStr(s, 0x07, SystemSerial);
}

void TSorvik_SMBIOS::DecodeBaseboard() {
  const auto list = EntriesOf(2);
  if (list.empty()) return;
  const TSMBIOS_StructTable& s = list.front();
  ReadStr(s, 0x04, MainBoardManufacturer);
  ReadStr(s, 0x05, MainBoardModel);
  ReadStr(s, 0x06, MainBoardVersion);
  ReadStr(s, 0x07, MainBoardSerial);
  ReadStr(s, 0x08, MainBoardAssetTag);
  if (s.Length > 9) {
    ReadStr(s, 0x0A, MainBoardLocationInChassis);
    MainBoardChassisHandle = W(s, 0x0B);
    MainBoardType = B(s, 0x0D);
    MainBoardNumberOfContainedObjectHandles = B(s, 0x0E);
    FMBCOH.clear();
    for (uint32_t i = 0; i < MainBoardNumberOfContainedObjectHandles; ++i) {
      FMBCOH.push_back(W(s, 0x0F + 2 * i));
    }
  }
}

void TSorvik_SMBIOS::DecodeChassis() {
  const auto list = EntriesOf(3);
  if (list.empty()) return;
  const TSMBIOS_StructTable& s = list.front();
  const uint8_t code = B(s, 0x05) & 0x7F;
  // Codes without member (0, newer types) count as Unknown.
  ChassisModel = code >= 1 && code <= ChassisTypeNames.size() ? static_cast<TSMBIOS_Chassis>(code - 1)
                                                             : TSMBIOS_Chassis::smchUnknown;
  ReadStr(s, 0x04, ChassisManufacturer);
  ReadStr(s, 0x06, ChassisVersion);
  ReadStr(s, 0x07, ChassisSerial);
  ReadStr(s, 0x08, ChassisAssetTag);
  ChassisBooUpState = B(s, 0x09);
  ChassisPowerSupplyState = B(s, 0x0A);
  ChassisThermalState = B(s, 0x0B);
  ChassisSecurityStatus = B(s, 0x0C);
  ChassisOEM = D(s, 0x0D);
  ChassisHeight = B(s, 0x11);
  ChassisNumberOfPowerCords = B(s, 0x12);
  ChassisContainedElementCount = B(s, 0x13);
  const uint32_t n = ChassisContainedElementCount, m = B(s, 0x14);
  FCHCE.clear();
  if (n != 0 && m != 0) {
    for (uint32_t i = 0; i < n; ++i) {
      std::vector<uint8_t> e(m);
      for (uint32_t j = 0; j < m; ++j) e[j] = B(s, 0x15 + i * m + j);
      FCHCE.push_back(std::move(e));
    }
  }
  if (VersionAtLeast(2, 7)) ReadStr(s, 0x15 + n * m, ChassisSKUNumber);
}

// Types 11 and 12: the count at 0x04, the strings from behind the formatted area (its own
// length, so longer vendor structures read right).
void TSorvik_SMBIOS::DecodeStringList(uint8_t Type, std::vector<std::string>& List) {
  const auto list = EntriesOf(Type);
  if (list.empty()) return;
  const TSMBIOS_StructTable& s = list.front();
  for (unsigned i = 1, n = B(s, 0x04); i <= n; ++i) List.push_back(StrNo(s, static_cast<uint8_t>(i)));
}

void TSorvik_SMBIOS::DecodeBIOSLanguages() {
  const auto list = EntriesOf(13);
  if (list.empty()) return;
  const TSMBIOS_StructTable& s = list.front();
  BIOSInstallableLangCount = B(s, 0x04);
  BIOSCurrentLangIndex = B(s, 0x15);
  for (unsigned i = 1; i <= BIOSInstallableLangCount; ++i) {
    BIOSLanguages.push_back(StrNo(s, static_cast<uint8_t>(i)));
  }
}

void TSorvik_SMBIOS::DecodeHardwareSecurity() {
  const auto list = EntriesOf(24);
  if (list.empty()) return;
  const uint8_t b = B(list.front(), 0x04);
  HardwareSecurity.PowerOnPassword = (b >> 6) & 3;
  HardwareSecurity.KeyboardPassword = (b >> 4) & 3;
  HardwareSecurity.AdministratorPassword = (b >> 2) & 3;
  HardwareSecurity.FrontPanelReset = b & 3;
}

void TSorvik_SMBIOS::DecodePowerSupply() {
  for (const TSMBIOS_StructTable& s : EntriesOf(39)) {
    SystemPowerSupplyPowerUnitGroup = B(s, 0x04);
    ReadStr(s, 0x05, SystemPowerSupplyLocation);
    ReadStr(s, 0x06, SystemPowerSupplyDeviceName);
    ReadStr(s, 0x07, SystemPowerSupplyManufacturer);
    ReadStr(s, 0x08, SystemPowerSupplySerialNumber);
    ReadStr(s, 0x09, SystemPowerSupplyAssetTagNumber);
    ReadStr(s, 0x0A, SystemPowerSupplyModelPartNumber);
    ReadStr(s, 0x0B, SystemPowerSupplyRevisionLevel);
    SystemPowerSupplyMaxPowerCapacity = W(s, 0x0C);
    SystemPowerSupplyChars = W(s, 0x0E);
    SystemPowerSupplyInputVoltageProbeHandle = W(s, 0x10);
    SystemPowerSupplyCoolingDeviceHandle = W(s, 0x12);
    SystemPowerSupplyInputCurrenyProbeHandle = W(s, 0x14);
  }
}

void TSorvik_SMBIOS::DecodeHP() {
  for (const TSMBIOS_StructTable& s : EntriesOf(204)) {
    TSMBIOS_HP_204& r = HPProLiantSystemRackLocator;
    ReadStr(s, 0x04, r.RackName);
    ReadStr(s, 0x05, r.EnclosureName);
    ReadStr(s, 0x06, r.EnclosureModel);
    ReadStr(s, 0x07, r.ServerBay);
    r.EnclosureBays = B(s, 0x08);
    r.BaysFilled = B(s, 0x09);
    ReadStr(s, 0x0A, r.EnclosureSerial);
  }
  auto nics = [&](uint8_t type, std::vector<TSMBIOS_HP_221>& out) {
    for (const TSMBIOS_StructTable& s : EntriesOf(type)) {
      for (uint32_t base : {0x04u, 0x0Cu}) {
        TSMBIOS_HP_221 e;
        e.DevNo = B(s, base);
        e.BusNo = B(s, base + 1);
        for (uint32_t i = 0; i < 6; ++i) e.MAC += (i ? ":" : "") + Hex2(B(s, base + 2 + i));
        out.push_back(std::move(e));
      }
    }
  };
  nics(209, FHP209);
  nics(221, FHP221);
}

}  // namespace sorvik
