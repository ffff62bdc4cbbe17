// Mounted file systems and the drives presented for them.
//
// Drives: Linux has no drive letters. Mounted local block-device file systems are presented
// as drives: the root file system is C:, the other ones take D:, E:, ... in mount-table order.
// Pseudo file systems (device number 0:x), network file systems, loop devices and bind mounts
// of sub-folders are left out; a device mounted twice counts once (its first mount).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// One line of /proc/self/mountinfo (octal escapes such as "\040" decoded).
struct MountEntry {
  uint32_t mount_id = 0, parent_id = 0;
  uint32_t major = 0, minor = 0;
  std::string root, mount_point, options, fs_type, source, super_options;
};
std::vector<MountEntry> ParseMountinfo(std::string_view text);
// /proc/self/mountinfo below the fixture root.
Status ReadMountinfo(std::vector<MountEntry>* mounts);

struct DriveEntry {
  char letter = 0;   // 'C', 'D', ...
  MountEntry mount;
  std::string uuid;   // file-system UUID from /dev/disk/by-uuid (the source's kernel name, a
                      // /dev/mapper link followed), empty when none
  std::string label;  // from /dev/disk/by-label, empty when none
  bool removable = false;  // /sys/dev/block/M:m (or its disk) removable flag
  bool optical = false;    // sr* device
};
// The drives of a mount table (no UUID, label or removable facts: those need the machine).
std::vector<DriveEntry> DrivesOfMounts(const std::vector<MountEntry>& mounts);
// The drives of the machine (below the fixture root), with UUIDs, labels and removable flags.
Status ReadDrives(std::vector<DriveEntry>* drives);

// Space and name facts of a mounted file system: statvfs of the mount point. Below a fixture
// root they come from the root's table kVolumeSpaceTable, one line per mount point:
// "FRAGMENT_SIZE TOTAL FREE AVAIL NAME_MAX MOUNT_POINT" (block counts; "#" starts a comment);
// a mount point it does not list is NotFound, as one that cannot be asked.
struct VolumeSpace {
  uint64_t fragment_size = 0;  // f_frsize
  uint64_t total_blocks = 0, free_blocks = 0, avail_blocks = 0;
  uint32_t max_name_length = 0;
};
inline constexpr const char* kVolumeSpaceTable = "/volume-space";
Status QueryVolumeSpace(const std::string& mount_point, VolumeSpace* space);

// The Windows volume serial a file-system UUID carries: FAT's "1A2B-3C4D" form, NTFS's 16 hex
// digits (low 32 bits). False for other UUIDs (ext4, xfs ...), which carry none.
bool VolumeSerialOfUuid(std::string_view uuid, uint32_t* serial);

}  // namespace platform
