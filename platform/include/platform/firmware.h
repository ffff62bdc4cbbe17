// Firmware tables, the legacy BIOS memory area and the firmware kind, as the Windows
// firmware-table interface and the physical-memory section offer them.
//
//   provider "RSMB" (table 0): Windows' RawSMBIOSData, built from
//       /sys/firmware/dmi/tables/smbios_entry_point and /sys/firmware/dmi/tables/DMI:
//       offset 0 calling method (0), 1 major, 2 minor, 3 DMI revision, 4 table length
//       (32-bit), 8 the table. Major and minor from bytes 6/7 of an "_SM_" entry point,
//       7/8 of an "_SM3_" one, the BCD byte 0x0E of a bare "_DMI_" one; the DMI revision
//       is the BCD byte 0x1E of "_SM_" ("_DMI_": 0x0E), the document revision 0x09 of "_SM3_".
//   provider "ACPI": /sys/firmware/acpi/tables/<id>, the id's four characters read as a
//       little-endian number ("MSDM" is 0x4D44534D).
//   provider "FIRM": absent (no table ids).
// All of these are root-only on Linux; without the rights the tables are absent.
// Everything is read below the fixture root (platform/fsroot.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/wintypes.h"

namespace platform {

inline constexpr DWORD kFirmwareProviderACPI = 0x41435049;  // "ACPI"
inline constexpr DWORD kFirmwareProviderFIRM = 0x4649524D;  // "FIRM"
inline constexpr DWORD kFirmwareProviderRSMB = 0x52534D42;  // "RSMB"

// GetSystemFirmwareTable: the size of the table; when buffer_size is at least that size the
// table is copied into buffer. 0 when the table is absent or cannot be read.
DWORD GetSystemFirmwareTable(DWORD provider, DWORD table_id, void* buffer, DWORD buffer_size);

// EnumSystemFirmwareTables: the size of the id list (4 bytes per id); when buffer_size is at
// least that size the ids are copied into buffer. 0 when the provider has no tables.
DWORD EnumSystemFirmwareTables(DWORD provider, void* buffer, DWORD buffer_size);

// The legacy BIOS area, the only physical memory ever read.
inline constexpr uint64_t kLegacyBiosAreaStart = 0xC0000;
inline constexpr uint64_t kLegacyBiosAreaEnd = 0x100000;  // exclusive

// Copies size bytes of physical memory from address into *out, read-only (the memory
// device, below the fixture root). InvalidArgument for any range that does not lie inside
// the legacy BIOS area; NotFound / AccessDenied when the device is missing or closed.
Status ReadPhysicalMemory(uint64_t address, uint32_t size, std::vector<uint8_t>* out);

// True when the machine booted through UEFI (/sys/firmware/efi exists).
bool FirmwareIsUEFI();

}  // namespace platform
