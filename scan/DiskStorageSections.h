// The drive and storage sections: DISK (ScanDisks), STORAGE and STORAGEDEVICE (ScanStorage).
#pragma once

#include <cstdint>
#include <string>

#include "collectors/Sorvik_Storage.h"

namespace sorvik {
class TSorvik_Disk;
class TSorvik_Storage;
}  // namespace sorvik

namespace scan {

struct ScanContext;

// DISK: one row per letter of AvailableDisks, POS from 2.
void ScanDisks(ScanContext& ctx);
// STORAGE (one row per physical drive) and STORAGEDEVICE (one row per partitioned volume),
// read with SMARTDetect off.
void ScanStorage(ScanContext& ctx);

// The sections of refreshed collectors.
void WriteDiskSection(ScanContext& ctx, sorvik::TSorvik_Disk& disk);
void WriteStorageSections(ScanContext& ctx, const sorvik::TSorvik_Storage& storage);
void WriteStorageSections(ScanContext& ctx, const sorvik::TDeviceInfoArray& physical,
                          const sorvik::TDeviceInfoArray& logical);

// Bytes / 1024^3 with two fraction digits and the PC's decimal separator ("465.76").
std::string GiBText(uint64_t bytes);

}  // namespace scan
