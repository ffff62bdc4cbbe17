// Read-only registry providers that present hardware facts of sysfs as the Windows keys the
// collectors read (HKEY_LOCAL_MACHINE):
//
//   SYSTEM\CurrentControlSet\Services\Disk\Enum    Count, "0".."n-1": one device text per disk
//   SYSTEM\CurrentControlSet\Services\cdrom\Enum   the same for optical drives
//       from /sys/block/<dev>/device/{vendor,model} (disks with a model; loop, zram and the
//       like have none) as "SCSI\Disk&Ven_<vendor>&Prod_<model>" (blanks as "_", as Windows
//       writes them) and "SCSI\CdRom&Ven_..&Prod_..";
//   HARDWARE\DESCRIPTION\System                    SystemBiosVersion (multi-string)
//   HARDWARE\DESCRIPTION\System\BIOS               BIOSVendor, BIOSVersion, BIOSReleaseDate,
//       SystemManufacturer, SystemProductName, BaseBoardManufacturer, BaseBoardProduct
//       from /sys/class/dmi/id (readable by every user); a missing file leaves its value out.
//   HARDWARE\DESCRIPTION\System\CentralProcessor\<n>   VendorIdentifier, ProcessorNameString,
//       "Update Revision" (8 bytes, the microcode revision in the high dword), ~MHz
//       from block n of /proc/cpuinfo; "Identifier" is not served.
// Facts are read at each request (at most once per check period, fsroot.h), below the fixture
// root. A key whose facts are all missing does not exist.
#pragma once

#include <memory>

#include "platform/registry.h"

namespace platform {

std::shared_ptr<RegistryProvider> MakeStorageEnumProvider();
std::shared_ptr<RegistryProvider> MakeBiosDescriptionProvider();
std::shared_ptr<RegistryProvider> MakeCentralProcessorProvider();

}  // namespace platform
