// Storage device requests: the Windows device names of disks, optical drives, tapes and
// volumes, and DeviceIoControl with the request layouts of the Windows headers (32-bit
// program layouts), answered from Linux facts.
//
// Names (Open):
//   "\\.\PhysicalDriveN"  the N-th disk of /sys/block (sd*, vd*, hd*, xvd*, nvme*n*, mmcblk*,
//                         in name order; the layer's stable disk number)
//   "\\.\CdromN"          the N-th sr* device;  "\\.\TapeN"  the N-th st* of /sys/class/scsi_tape
//   "\\.\X:"              the block device of drive X (platform/mounts.h)
//   a disk interface path of ListDiskInterfaces ("/sys/block/<disk>")
// The device node (/dev/<name>, below the fixture root; tapes through /dev/nst*) is opened
// read-only and non-blocking. A name with no device gives the invalid handle.
//
// Requests (IoControl):
//   geometry        HDIO_GETGEO heads and sectors, cylinders from the size; fails without it
//   layouts         the MBR / GPT read from the disk: the old request fails on GPT; a request
//                   on a partition or volume answers for its whole disk, as Windows does
//   length          the size of the opened device (fails for an optical drive without medium)
//   device number   the stable number; a volume on no single disk (device mapper) has none
//   SCSI address    the H:C:T:L of /sys/block/<disk>/device (none for virtio, NVMe ...)
//   media types     disk 7 with media 12 (fixed) or 11 (removable), CD-ROM 2, tape 0x1F
//   descriptor      vendor, model, revision from sysfs; serial from VPD page 0x80, the
//                   device's serial file or the USB device's; bus type from the sysfs path;
//                   seek penalty from queue/rotational; temperature from hwmon
//   volume extents  volumes only: the partition (or whole disk) on its disk
//   pass-through    SG_IO, time-out at most 5 s, data-in only, and only these fixed commands:
//                   INQUIRY, MODE SENSE(6), and the ATA commands IDENTIFY (0xEC, 0xA1) and
//                   SMART READ DATA / READ THRESHOLDS (0xB0 with 0xD0 / 0xD1), through SCSI
//                   pass-through, ATA pass-through, the SMART receive request or the miniport
//                   identify. Anything else (SMART ENABLE, writes) is refused.
//   SMART version   not offered (fails)
// Without the right to open the node (no root) the device still opens, as Windows opens it
// without access rights: sysfs answers stay, the node's requests fail, except the optical
// capabilities page, taken from /proc/sys/dev/cdrom/info, and the layout, taken from the
// kernel's partitions with udev's types and flags.
// Tests replace the backend with recorded answers (ScopedStorageBackend).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using DeviceHandle = intptr_t;
inline constexpr DeviceHandle kInvalidDeviceHandle = -1;

// Request codes.
inline constexpr uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x70000;
inline constexpr uint32_t IOCTL_DISK_GET_DRIVE_LAYOUT = 0x7400C;
inline constexpr uint32_t IOCTL_DISK_GET_DRIVE_LAYOUT_EX = 0x70050;
inline constexpr uint32_t IOCTL_DISK_GET_LENGTH_INFO = 0x7405C;
inline constexpr uint32_t IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x2D1080;
inline constexpr uint32_t IOCTL_SCSI_GET_ADDRESS = 0x41018;
inline constexpr uint32_t IOCTL_STORAGE_GET_MEDIA_TYPES_EX = 0x2D0C04;
inline constexpr uint32_t IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS = 0x560000;
inline constexpr uint32_t IOCTL_STORAGE_QUERY_PROPERTY = 0x2D1400;
inline constexpr uint32_t IOCTL_SCSI_PASS_THROUGH = 0x4D004;
inline constexpr uint32_t IOCTL_SCSI_MINIPORT = 0x4D008;
inline constexpr uint32_t IOCTL_ATA_PASS_THROUGH = 0x4D02C;
inline constexpr uint32_t SMART_GET_VERSION = 0x74080;
inline constexpr uint32_t SMART_SEND_DRIVE_COMMAND = 0x7C084;
inline constexpr uint32_t SMART_RCV_DRIVE_DATA = 0x7C088;
inline constexpr uint32_t IOCTL_SCSI_MINIPORT_IDENTIFY = 0x1B0501;

// Property ids of IOCTL_STORAGE_QUERY_PROPERTY.
inline constexpr uint32_t StorageDeviceProperty = 0;
inline constexpr uint32_t StorageDeviceSeekPenaltyProperty = 7;
inline constexpr uint32_t StorageDeviceTemperatureProperty = 52;

class StorageDeviceBackend {
 public:
  virtual ~StorageDeviceBackend() = default;
  // The handle, or kInvalidDeviceHandle.
  virtual DeviceHandle Open(const std::string& name) = 0;
  virtual void Close(DeviceHandle h) = 0;
  // DeviceIoControl: True when the request succeeded; *returned bytes written to out.
  virtual bool IoControl(DeviceHandle h, uint32_t code, const void* in, uint32_t in_size,
                         void* out, uint32_t out_size, uint32_t* returned) = 0;
  // The present disks' interface paths.
  virtual std::vector<std::string> DiskInterfaces() = 0;
};

// The Linux backend (a new one; it keeps its open handles).
std::unique_ptr<StorageDeviceBackend> MakeLinuxStorageBackend();

// The backend in use (the Linux one unless a test replaced it).
StorageDeviceBackend& StorageDevices();

// Replaces the backend for the lifetime of the object (tests). Not thread-safe.
class ScopedStorageBackend {
 public:
  explicit ScopedStorageBackend(StorageDeviceBackend* backend);
  ~ScopedStorageBackend();
  ScopedStorageBackend(const ScopedStorageBackend&) = delete;
  ScopedStorageBackend& operator=(const ScopedStorageBackend&) = delete;

 private:
  StorageDeviceBackend* previous_;
};

// The pass-through allow-list: True when the SCSI pass-through request may send this CDB of
// len bytes (INQUIRY, MODE SENSE(6), ATA PASS-THROUGH(12) or (16) with the PIO data-in
// protocol and an allowed ATA command; see the header comment).
bool ScsiCdbAllowed(const uint8_t* cdb, uint8_t len);

// The partition table of a disk image or device (pure; used by the layout answers).
struct RawPartition {
  uint64_t start_lba = 0, sectors = 0;
  uint8_t type = 0;              // MBR type byte (0 for GPT)
  uint8_t boot = 0;              // MBR boot flag byte
  bool container = false;        // an extended partition or a link in its chain
  uint32_t number = 0;           // Linux partition number (1.. primary, 5.. logical); 0: link
  uint8_t type_guid[16] = {};    // GPT type GUID, Windows byte order
};
struct RawPartitionTable {
  enum Style { kNone, kMBR, kGPT } style = kNone;
  uint32_t mbr_signature = 0;
  // MBR: the four primary slots (empty ones with 0 sectors), then per extended boot record
  // its logical partition and the link to the next one, as Windows lists them.
  std::vector<RawPartition> entries;
};
// Reads the table through read(offset, buffer, size) -> bytes read. Sector size 512.
using SectorReader = bool (*)(void* ctx, uint64_t offset, uint8_t* buf, uint32_t size);
RawPartitionTable ReadPartitionTable(SectorReader read, void* ctx, uint64_t disk_bytes);

}  // namespace platform
