// The firmware-table sections (ScanBIOS): BIOS, always, one row; and with their option bits
// BIOS_CPU, BIOS_CACHE, MEMORYMODULE, MEMORYDEVICE, PORTSLOT, SYSTEMSLOT, ONBOARDDEVICE and
// TEMPERATURE, one row per SMBIOS record. BIOS sets the scan state's system UUID.
//
// BIOS carries WINDOWSPRODUCTKEY, the Windows licence key of the firmware (a secret): it goes
// into the scan file and nowhere else.
#pragma once

#include <cstdint>
#include <string>

namespace sorvik {
class TSorvik_SMBIOS;
}  // namespace sorvik

namespace scan {

struct ScanContext;

void ScanBIOS(ScanContext& ctx);

// The sections of a refreshed SMBIOS collector.
void WriteBIOSSections(ScanContext& ctx, const sorvik::TSorvik_SMBIOS& smbios);

// The texts of the TEMPERATURE section ("Unknown" for a value without entry).
std::string TempProbeLocationName(uint8_t location);
std::string ProbeStatusName(uint8_t status);

// "%1.1f" with the decimal separator of the user's locale.
std::string VoltageText(double volts);

}  // namespace scan
