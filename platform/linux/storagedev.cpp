/*
 * Answers Windows storage IOCTL requests on Linux from sysfs, udev records, /proc and, where the
 * node could be opened, the device itself. StorageDevices hands out the backend. Open resolves a
 * device name to a kernel device and stores it under a handle; IoControl looks the handle up,
 * copies the input and lets Answer pick the routine that lays out the reply at the Windows field
 * offsets. Pass-through commands must be on a short allow list before SgIo sends them.
 * ReadPartitionTable decodes GPT and MBR through a reader callback, so it does not depend on an
 * open device.
 */
#include "platform/storagedev.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/devinfo.h"
#include "platform/fileinfo.h"
#include "platform/fsroot.h"
#include "platform/mounts.h"

namespace platform {
namespace {

// ---- little helpers --------------------------------------------------------------------

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
// memcpy is used because field offsets in these byte buffers need not be aligned for the type. The
// bytes keep the host's order, so the little-endian layouts built and parsed below rest on a
// little-endian host.
uint16_t Get16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
uint32_t Get32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
uint64_t Get64(const uint8_t* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }

// Strips bytes up to 0x20 from both ends, so padding blanks, newlines and NUL bytes go while
// blanks inside the text stay.
std::string Trimmed(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

// A sysfs file's trimmed text; empty when missing.
std::string Sys(const std::string& path) {
  std::string text;
  if (!ReadRootedFile(path, &text).ok()) return {};
  return Trimmed(text);
}
// Parses the leading decimal digits of the trimmed text. A missing, empty or non-numeric file
// gives false and leaves *v as the caller set it.
bool SysNumber(const std::string& path, uint64_t* v) {
  const std::string t = Sys(path);
  if (t.empty()) return false;
  return std::from_chars(t.data(), t.data() + t.size(), *v).ec == std::errc();
}

// Sorts by length first and by text second, which puts sdb before sdaa and sr2 before sr10. Device
// numbers are positions in lists built from this order, so another sort would renumber the drives.
// A folder that cannot be opened gives an empty list.
std::vector<std::string> DirNames(const std::string& abs_dir, bool skip_files = false) {
  std::vector<std::string> out;
  DIR* d = opendir(RootedPath(abs_dir).c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    // Some file systems report DT_UNKNOWN here; such an entry is kept, so the caller still has to
    // check what it was given.
    if (skip_files && e->d_type == DT_REG) continue;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return out;
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The entries of /sys/block; a scan opens hundreds of device names, the folder is read once
// per check period (fsroot.h).
struct CachedFolder {
  std::mutex mu;
  std::vector<std::string> names;
  uint64_t checked = 0;
  // Returns a copy made under the lock, so a caller can walk the list while another thread
  // refreshes the cached one.
  std::vector<std::string> Names(const char* abs_dir) {
    std::lock_guard<std::mutex> lock(mu);
    if (FileCheckDue(&checked)) names = DirNames(abs_dir);
    return names;
  }
};
std::vector<std::string> BlockNames() {
  static CachedFolder folder;
  return folder.Names("/sys/block");
}
std::vector<std::string> TapeNames() {
  static CachedFolder folder;
  return folder.Names("/sys/class/scsi_tape");
}
// A start at or past the end gives false, so a bare prefix such as "sr" without a number does not
// count as a device name.
bool AllDigits(const std::string& s, size_t from) {
  if (from >= s.size()) return false;
  return std::all_of(s.begin() + static_cast<long>(from), s.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}
bool AllLetters(const std::string& s, size_t from) {
  if (from >= s.size()) return false;
  return std::all_of(s.begin() + static_cast<long>(from), s.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; });
}

// Accepts whole disks and turns away partitions and mapped devices. In "nvme0n1" the search from
// index 4 finds the 'n' at 5, leaving the digit runs "0" and "1"; "nvme0n1p1" fails because "1p1"
// is not all digits. "sda1", "dm-0" and "mmcblk0boot0" are refused as well.
bool IsDiskName(const std::string& n) {
  if (StartsWith(n, "sd") || StartsWith(n, "vd") || StartsWith(n, "hd")) return AllLetters(n, 2);
  if (StartsWith(n, "xvd")) return AllLetters(n, 3);
  if (StartsWith(n, "mmcblk")) return AllDigits(n, 6);
  if (StartsWith(n, "nvme")) {
    const size_t p = n.find('n', 4);
    return p != std::string::npos && AllDigits(n.substr(0, p), 4) && AllDigits(n, p + 1);
  }
  return false;
}

std::vector<std::string> Disks() {
  std::vector<std::string> out;
  for (const std::string& n : BlockNames())
    if (IsDiskName(n)) out.push_back(n);
  return out;
}
std::vector<std::string> Cdroms() {
  std::vector<std::string> out;
  for (const std::string& n : BlockNames())
    if (StartsWith(n, "sr") && AllDigits(n, 2)) out.push_back(n);
  return out;
}
std::vector<std::string> Tapes() {
  std::vector<std::string> out;
  for (const std::string& n : TapeNames())
    if (StartsWith(n, "st") && AllDigits(n, 2)) out.push_back(n);
  return out;
}

enum class Kind { kDisk, kCdrom, kTape, kVolume };

// A plain record that is copied freely: copies share fd, and the struct itself does not close it.
// The backend's map entry owns the descriptor until Close or the backend's destructor. A negative
// fd means the node is not open; disk and node still lead to the sysfs answers.
struct OpenDevice {
  int fd = -1;
  Kind kind = Kind::kDisk;
  std::string disk;   // whole device below /sys/block (st* for tapes)
  std::string node;   // the opened node's kernel name (a partition for volumes)
  uint32_t part_no = 0;
  uint32_t number = 0;  // index in its kind's list
};

std::string SysBase(const OpenDevice& d) {
  return d.kind == Kind::kTape ? "/sys/class/scsi_tape/" + d.disk : "/sys/block/" + d.disk;
}
// Partition sda1 of sda lies in /sys/block/sda/sda1. For a whole device both names are equal and
// its own folder is used.
std::string NodeBase(const OpenDevice& d) {
  return d.node == d.disk ? SysBase(d) : SysBase(d) + "/" + d.node;
}

// The real sysfs path of a device folder, below the fixture root ("" when it cannot be
// resolved).
std::string RealSysPath(const std::string& abs) {
  char buf[PATH_MAX];
  if (!realpath(RootedPath(abs).c_str(), buf)) return {};
  return buf;
}

// Kernel name of a block-device file ("/dev/sda1", "/dev/mapper/x" -> its link's target).
std::string KernelName(const std::string& source) {
  // Without a slash rfind gives npos, and npos plus one wraps to 0, so the whole name is kept.
  std::string dev = source.substr(source.rfind('/') + 1);
  char target[PATH_MAX + 1];
  // readlink adds no terminating NUL, hence the text is built from the returned length. A plain
  // node is no link, gives -1 and keeps its own name; a link to "../dm-0" gives "dm-0". A single
  // link is followed.
  const ssize_t n = readlink(RootedPath(source).c_str(), target, PATH_MAX);
  if (n > 0) {
    const std::string t(target, static_cast<size_t>(n));
    dev = t.substr(t.rfind('/') == std::string::npos ? 0 : t.rfind('/') + 1);
  }
  return dev;
}

// Fills disk, node and part_no for a kernel block name. False when unknown.
bool LocateBlock(const std::string& name, OpenDevice* d) {
  // Tries the name as a whole device, then as a partition folder below it. For "sda1" the file
  // /sys/block/sda/sda1/partition holds 1, which yields disk sda, node sda1 and part_no 1. The
  // kind and number are left for Resolve to set.
  for (const std::string& disk : BlockNames()) {
    if (disk == name) {
      d->disk = d->node = name;
      return true;
    }
    uint64_t part = 0;
    if (SysNumber("/sys/block/" + disk + "/" + name + "/partition", &part)) {
      d->disk = disk;
      d->node = name;
      d->part_no = static_cast<uint32_t>(part);
      return true;
    }
  }
  return false;
}

bool ParseIndexed(const std::string& name, const char* prefix, uint32_t* n) {
  if (!StartsWith(name, prefix)) return false;
  const std::string digits = name.substr(std::strlen(prefix));
  // At most three digits, so the index stays within 0 to 999 and stoul cannot overflow.
  if (!AllDigits(digits, 0) || digits.size() > 3) return false;
  *n = static_cast<uint32_t>(std::stoul(digits));
  return true;
}

// ---- facts of an open device ------------------------------------------------------------

uint64_t NodeBytes(const OpenDevice& d) {
  uint64_t sectors = 0;
  // The kernel counts "size" in units of 512 bytes whatever the logical block size, so
  // BytesPerSector has no place here: 1953525168 units are 1000204886016 bytes. An unreadable size
  // gives 0.
  return SysNumber(NodeBase(d) + "/size", &sectors) ? sectors * 512 : 0;
}
uint64_t DiskBytes(const OpenDevice& d) {
  uint64_t sectors = 0;
  return SysNumber(SysBase(d) + "/size", &sectors) ? sectors * 512 : 0;
}
uint32_t BytesPerSector(const OpenDevice& d) {
  uint64_t v = 0;
  // Geometry divides by this value, so a missing or zero entry must become 512 and not 0.
  return SysNumber(SysBase(d) + "/queue/logical_block_size", &v) && v ? static_cast<uint32_t>(v)
                                                                     : 512;
}
bool Removable(const OpenDevice& d) { return Sys(SysBase(d) + "/removable") == "1"; }

// SCSI peripheral type: the sysfs "type", else by kind.
uint32_t PeripheralType(const OpenDevice& d) {
  uint64_t t = 0;
  if (SysNumber(SysBase(d) + "/device/type", &t)) return static_cast<uint32_t>(t);
  // The SCSI codes are 5 for optical, 1 for tape and 0 for disk. A volume whose device has no type
  // file counts as a disk.
  return d.kind == Kind::kCdrom ? 5 : d.kind == Kind::kTape ? 1 : 0;
}
uint32_t FileDeviceType(const OpenDevice& d) {
  switch (PeripheralType(d)) {
    case 5: return 2;      // FILE_DEVICE_CD_ROM
    case 1: return 0x1F;   // FILE_DEVICE_TAPE
    default: return 7;     // FILE_DEVICE_DISK
  }
}

// Reads the address from the last part of the "device" link: "../../2:0:1:0" gives host 2, channel
// 0, target 1 and LUN 0. Links such as "nvme0" or "virtio1" have no colons and give false. On
// failure hctl may already be partly filled.
bool ScsiAddress(const OpenDevice& d, uint32_t hctl[4]) {
  char target[PATH_MAX + 1];
  const ssize_t n = readlink(RootedPath(SysBase(d) + "/device").c_str(), target, PATH_MAX);
  if (n <= 0) return false;
  std::string t(target, static_cast<size_t>(n));
  t = t.substr(t.rfind('/') == std::string::npos ? 0 : t.rfind('/') + 1);
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    // The first three fields end at a colon and the last at the end of the text. A fifth field
    // would leave a colon in the last part, which AllDigits then refuses. The limit of nine digits
    // keeps the number within 32 bits.
    const size_t end = i < 3 ? t.find(':', pos) : t.size();
    if (end == std::string::npos || end == pos) return false;
    const std::string part = t.substr(pos, end - pos);
    if (!AllDigits(part, 0) || part.size() > 9) return false;
    hctl[i] = static_cast<uint32_t>(std::stoul(part));
    pos = end + 1;
  }
  return true;
}

uint32_t BusType(const OpenDevice& d) {
  const std::string p = RealSysPath(SysBase(d));
  // The results are Windows bus type numbers, and the specific tests must come before the general
  // one. USB and SATA disks also sit below a SCSI host: a path with "/ata1/host0/" has to give 11
  // (SATA) here and not fall through to 1 (SCSI). A path that matches nothing, such as a virtio
  // disk's, gives 0 for unknown.
  if (p.find("/usb") != std::string::npos) return 7;
  if (p.find("/nvme") != std::string::npos) return 17;
  if (p.find("/ata") != std::string::npos) return 11;
  if (p.find("/end_device-") != std::string::npos) return 10;
  if (p.find("/mmc") != std::string::npos) return 12;
  if (p.find("/host") != std::string::npos) return 1;
  return 0;
}

// The USB device's serial above a block device, empty when it is not on USB.
std::string UsbSerial(const OpenDevice& d) {
  // Climbs from the device folder towards the root until a folder holds idVendor, which marks the
  // USB device itself and not one of its interfaces. The path already contains the fixture root,
  // so files are read with ReadWholeFile, and the climb stops once that root is reached.
  std::string p = RealSysPath(SysBase(d) + "/device");
  const std::string& root = FsRoot();
  while (p.size() > 1 && p.find("/usb") != std::string::npos) {
    std::string text;
    if (ReadWholeFile(p + "/idVendor", &text).ok()) {
      // A USB device without a serial ends the search with an empty text; climbing on would pick
      // up the serial of the hub above it.
      return ReadWholeFile(p + "/serial", &text).ok() ? Trimmed(text) : std::string();
    }
    p = p.substr(0, p.rfind('/'));
    if (root != "/" && p.size() <= root.size()) break;
  }
  return {};
}

// Tries the SCSI unit serial page first, then the serial files of the device and the block folder,
// then the USB device. The first text that is not blank wins.
std::string Serial(const OpenDevice& d) {
  std::string vpd;
  if (ReadRootedFile(SysBase(d) + "/device/vpd_pg80", &vpd).ok() && vpd.size() > 4) {
    // The page has a 4-byte header with the length of the serial in byte 3. The length is cut to
    // what the file holds: a stated 20 in a file of 16 bytes yields 12 characters.
    const size_t len = std::min<size_t>(static_cast<uint8_t>(vpd[3]), vpd.size() - 4);
    const std::string s = Trimmed(vpd.substr(4, len));
    if (!s.empty()) return s;
  }
  for (const char* f : {"/device/serial", "/serial"}) {
    const std::string s = Sys(SysBase(d) + f);
    if (!s.empty()) return s;
  }
  return UsbSerial(d);
}

// The PCI function a device hangs below (vendor and device ids), false when none.
bool PciIds(const OpenDevice& d, uint32_t* vendor, uint32_t* device) {
  std::string p = RealSysPath(SysBase(d) + "/device");
  const std::string& root = FsRoot();
  while (p.size() > 1) {
    uint64_t v = 0, id = 0;
    std::string text;
    // A virtio device has vendor and device files of its own, so subsystem_vendor is what tells
    // the PCI function from the folders below it. Without that test the walk would stop one level
    // too low.
    if (ReadWholeFile(p + "/subsystem_vendor", &text).ok() && ReadWholeFile(p + "/vendor", &text).ok()) {
      const std::string vt = Trimmed(text);
      if (ReadWholeFile(p + "/device", &text).ok()) {
        const std::string dt = Trimmed(text);
        // The files hold text such as "0x1af4". from_chars does not accept the prefix, so parsing
        // starts two characters in, which is why longer texts are required.
        if (vt.size() > 2 && dt.size() > 2 &&
            std::from_chars(vt.data() + 2, vt.data() + vt.size(), v, 16).ec == std::errc() &&
            std::from_chars(dt.data() + 2, dt.data() + dt.size(), id, 16).ec == std::errc()) {
          *vendor = static_cast<uint32_t>(v);
          *device = static_cast<uint32_t>(id);
          return true;
        }
      }
    }
    p = p.substr(0, p.rfind('/'));
    if (root != "/" && p.size() <= root.size()) break;
  }
  return false;
}

// Vendor and model as the device's sysfs files hold them. A device without a model file
// (virtio) is named by its PCI function in pci.ids; a vendor given as a PCI id ("0x1af4")
// by that id's name.
void VendorModel(const OpenDevice& d, std::string* vendor, std::string* model) {
  *model = Sys(SysBase(d) + "/device/model");
  *vendor = Sys(SysBase(d) + "/device/vendor");
  // The walk up to the PCI function is made only when there is no model text. The outputs have to
  // start at 0 because they are written only on success.
  uint32_t pv = 0, pd = 0;
  if (model->empty() && PciIds(d, &pv, &pd)) *model = PciDeviceName(pv, pd);
  uint32_t id = 0;
  if (vendor->size() > 2 && vendor->rfind("0x", 0) == 0 &&
      std::from_chars(vendor->data() + 2, vendor->data() + vendor->size(), id, 16).ec ==
          std::errc()) {
    *vendor = PciVendorName(id);
  }
  if (model->empty()) vendor->clear();  // a vendor alone names no device
}

std::string Revision(const OpenDevice& d) {
  // SCSI devices keep the revision in "rev", NVMe controllers in "firmware_rev".
  std::string r = Sys(SysBase(d) + "/device/rev");
  if (r.empty()) r = Sys(SysBase(d) + "/device/firmware_rev");
  return r;
}

bool Temperature(const OpenDevice& d, int32_t* celsius) {
  // The sensor folder hwmonN lies either directly below the device or in a "hwmon" folder there,
  // so both places are searched. The "hwmon" folder itself also matches the prefix in the first
  // pass, but it has no temp1_input and is passed over. The value is in thousandths of a degree:
  // 41850 becomes 41.
  for (const std::string& base : {SysBase(d) + "/device", SysBase(d) + "/device/hwmon"}) {
    for (const std::string& h : DirNames(base)) {
      if (!StartsWith(h, "hwmon")) continue;
      const std::string t = Sys(base + "/" + h + "/temp1_input");
      int64_t milli = 0;
      if (!t.empty() && std::from_chars(t.data(), t.data() + t.size(), milli).ec == std::errc()) {
        *celsius = static_cast<int32_t>(milli / 1000);
        return true;
      }
    }
  }
  return false;
}

// The capabilities of an optical drive in /proc/sys/dev/cdrom/info ("Can read CD-R:" rows,
// one column per drive named in the "drive name:" row); -1 when the row or drive is missing.
int CdromCapability(const std::string& info, const std::string& drive, const std::string& row) {
  // Splits the row with this label into its blank-separated columns. Searching for the newline
  // before the label and the colon after it keeps "Can write CD-R" from matching the "Can write
  // CD-RW" row.
  auto columns = [&](const std::string& label) {
    std::vector<std::string> out;
    const size_t at = info.find("\n" + label + ":");
    if (at == std::string::npos) return out;
    const size_t end = info.find('\n', at + 1);
    std::string line = info.substr(at + label.size() + 2, end - at - label.size() - 2);
    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && (line[pos] == '\t' || line[pos] == ' ')) ++pos;
      size_t e = pos;
      while (e < line.size() && line[e] != '\t' && line[e] != ' ') ++e;
      if (e > pos) out.push_back(line.substr(pos, e - pos));
      pos = e;
    }
    return out;
  };
  // The position of the drive in the name row selects its value. With names "sr1 sr0" and values
  // "1 0", drive sr0 is column 1 and the result is 0.
  const std::vector<std::string> names = columns("drive name"), values = columns(row);
  for (size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == drive) return values[i] == "1" ? 1 : 0;
  return -1;
}

// MODE SENSE(6) page 0x2A (4-byte header, then the page) of an optical drive from the
// kernel's capability table.
bool CdromCapabilityPage(const std::string& drive, std::vector<uint8_t>* data) {
  std::string info;
  if (!ReadRootedFile("/proc/sys/dev/cdrom/info", &info).ok()) return false;
  // The label search expects a newline before each row, so the first row of the file needs one
  // too.
  info = "\n" + info;
  // Tells a drive the table does not list from one that merely cannot read CD-R. The first has no
  // page at all; the second gets a page with that bit clear.
  if (CdromCapability(info, drive, "Can read CD-R") < 0) return false;
  // A row the kernel does not list gives -1, which counts as a missing capability.
  auto bit = [&](const char* row, uint8_t mask) {
    return CdromCapability(info, drive, row) == 1 ? mask : uint8_t{0};
  };
  // The page is 24 bytes: a 4-byte header and 20 bytes of page. Byte 0 holds 23 because the length
  // does not count itself, and byte 5 holds 18 because the page length leaves out its own first
  // two bytes.
  data->assign(4 + 20, 0);
  (*data)[0] = 23;
  (*data)[4] = 0x2A;
  (*data)[5] = 18;
  (*data)[6] = bit("Can read CD-R", 0x01) | bit("Can read CD-RW", 0x02) | bit("Can read DVD", 0x08);
  (*data)[7] = bit("Can write CD-R", 0x01) | bit("Can write CD-RW", 0x02) |
               bit("Can write DVD-R", 0x10) | bit("Can write DVD-RAM", 0x20);
  return true;
}

// ---- SG_IO ------------------------------------------------------------------------------

uint32_t TimeoutMs(uint32_t seconds) {
  // Keeps a caller's timeout between one and five seconds: 0 gives 1000, 3 gives 3000 and 60 gives
  // 5000. The test before the multiplication keeps a huge value from overflowing.
  return std::clamp<uint32_t>(seconds > 5 ? 5000 : seconds * 1000, 1000, 5000);
}

// True when the command ran with GOOD status; data holds what came back.
bool SgIo(int fd, const uint8_t* cdb, uint8_t cdb_len, uint8_t* data, uint32_t data_len,
          uint8_t* sense, uint8_t sense_len, uint32_t timeout_ms, uint32_t* transferred) {
  if (fd < 0) return false;
  sg_io_hdr_t h{};
  uint8_t local_sense[32] = {};
  h.interface_id = 'S';
  // Data flows from the device or not at all; a transfer towards the device is not offered.
  h.dxfer_direction = data_len ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
  h.cmd_len = cdb_len;
  h.mx_sb_len = sizeof(local_sense);
  h.dxfer_len = data_len;
  h.dxferp = data;
  h.cmdp = const_cast<uint8_t*>(cdb);
  h.sbp = local_sense;
  h.timeout = timeout_ms;
  // A failed ioctl means the request was not carried out, so *transferred is left untouched. A
  // command the device rejected passes this point and is caught by the status tests at the end.
  if (ioctl(fd, SG_IO, &h) != 0) return false;
  // Copies no more sense bytes than the driver wrote and the caller has room for.
  if (sense && sense_len) std::memcpy(sense, local_sense, std::min<size_t>(sense_len, h.sb_len_wr));
  *transferred = data_len - std::min<uint32_t>(data_len, static_cast<uint32_t>(std::max(h.resid, 0)));
  // Three layers have to report success: the device, the host adapter and the driver, of whose
  // status the low four bits are tested.
  return h.status == 0 && h.host_status == 0 && (h.driver_status & 0x0F) == 0;
}

// The ATA commands that may leave the program: IDENTIFY (PACKET) DEVICE, SMART READ DATA and
// SMART READ THRESHOLDS. All read 512 bytes.
bool AtaCommandAllowed(uint8_t command, uint8_t features) {
  return command == 0xEC || command == 0xA1 ||
         (command == 0xB0 && (features == 0xD0 || features == 0xD1));
}

// The order of the fields matters: callers fill this struct by position from the register bytes of
// a request, where features comes first and the command seventh.
struct AtaRegs {
  uint8_t features = 0, count = 0, lba_low = 0, lba_mid = 0, lba_high = 0, device = 0,
          command = 0;
};

// ATA PASS-THROUGH(16), PIO data-in of one sector.
bool RunAta(int fd, const AtaRegs& r, uint8_t* data512, uint32_t timeout_ms) {
  // For the ATA and SMART requests this is the one place where the command is tested, so it must
  // stay ahead of SgIo.
  if (!AtaCommandAllowed(r.command, r.features)) return false;
  // 0x08 is protocol 4 (PIO data-in) shifted left by one. 0x0E says that data comes from the
  // device, in blocks, with the block count in the count register. The zeros between the registers
  // are the high bytes used by 48-bit commands, and the device register keeps just its upper four
  // bits.
  const uint8_t cdb[16] = {0x85, 0x08, 0x0E, 0, r.features, 0, r.count, 0, r.lba_low, 0,
                           r.lba_mid, 0, r.lba_high, static_cast<uint8_t>(r.device & 0xF0),
                           r.command, 0};
  uint32_t got = 0;
  // A short transfer counts as a failure, so callers can rely on 512 filled bytes.
  return SgIo(fd, cdb, sizeof(cdb), data512, 512, nullptr, 0, timeout_ms, &got) && got == 512;
}

}  // namespace

// Passes INQUIRY (0x12), MODE SENSE(6) (0x1A) and the 12- and 16-byte ATA pass-through with
// protocol 4, whose inner command must be on the ATA list too. The length is tested before a byte
// is read, so a zero length is refused untouched. The 0xA1 tested here is the SCSI opcode of the
// 12-byte form, not the ATA command with the same number.
bool ScsiCdbAllowed(const uint8_t* cdb, uint8_t len) {
  if (len == 6 && (cdb[0] == 0x12 || cdb[0] == 0x1A)) return true;
  if (len == 12 && cdb[0] == 0xA1) return (cdb[1] >> 1) == 4 && AtaCommandAllowed(cdb[9], cdb[3]);
  if (len == 16 && cdb[0] == 0x85) return (cdb[1] >> 1) == 4 && AtaCommandAllowed(cdb[14], cdb[4]);
  return false;
}

namespace {

// ---- partition tables --------------------------------------------------------------------

bool IsContainerType(uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }
// Besides the basic FAT and NTFS types this accepts them with the high bit set, the marks of
// fault-tolerant sets. 0x87 masked with 0x3F is 7 and passes; 0x83 gives 3 and does not.
bool IsRecognizedType(uint8_t t) {
  auto basic = [](uint8_t v) { return v == 1 || v == 4 || v == 6 || v == 7 || v == 11 || v == 12 || v == 14; };
  return basic(t) || ((t & 0x80) && basic(t & 0x3F));
}

bool ReadFd(void* ctx, uint64_t offset, uint8_t* buf, uint32_t size) {
  // The descriptor travels through ctx as a pointer to int. A short read, such as one across the
  // end of the disk, counts as a failure, so the caller does not work on a partly filled buffer.
  const int fd = *static_cast<int*>(ctx);
  return pread(fd, buf, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// udev's record of a block device ("E:KEY=value" lines of /run/udev/data/b<major>:<minor>).
std::string UdevProperty(const std::string& dev, const std::string& key) {
  std::string text;
  if (dev.empty() || !ReadRootedFile("/run/udev/data/b" + dev, &text).ok()) return {};
  // The "E:" and "=" around the key, compared at the start of a line, keep a key from matching a
  // longer one that begins the same way.
  const std::string want = "E:" + key + "=";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, want.size(), want) == 0)
      return text.substr(pos + want.size(), end - pos - want.size());
    pos = end + 1;
  }
  return {};
}

bool ParseGuid(const std::string& s, uint8_t out[16]) {
  // "c12a7328-f81f-11d2-ba4b-00a0c93ec93b" -> Windows GUID byte order.
  std::string hex;
  for (char c : s)
    if (c != '-') hex += c;
  // 32 digits in a text of 36 characters leave exactly four dashes; where they stand is not
  // tested.
  if (hex.size() != 32 || s.size() != 36) return false;
  uint8_t b[16];
  for (int i = 0; i < 16; ++i) {
    unsigned v = 0;
    if (std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, v, 16).ec != std::errc())
      return false;
    b[i] = static_cast<uint8_t>(v);
  }
  // Windows stores the first three GUID fields little-endian, so their bytes are reversed while
  // the last eight stay in place: "c12a7328-f81f-11d2-..." becomes 28 73 2a c1 1f f8 d2 11. out is
  // written only after the whole text has parsed.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) out[i] = b[order[i]];
  return true;
}

// Rebuilds the table without reading the disk. Positions and sizes come from sysfs, while the
// table kind, the types and the boot flag come from udev's records, which are found by device
// number: "8:0" leads to /run/udev/data/b8:0. Without a record a partition is still listed, just
// without its type.
RawPartitionTable SysfsPartitionTable(const OpenDevice& d) {
  RawPartitionTable t;
  const std::string base = "/sys/block/" + d.disk;
  const std::string table = UdevProperty(Sys(base + "/dev"), "ID_PART_TABLE_TYPE");
  t.style = table == "gpt" ? RawPartitionTable::kGPT
            : table == "dos" ? RawPartitionTable::kMBR
                             : RawPartitionTable::kNone;
  // A partition is a folder named after its disk ("vda1", "nvme0n1p1"); the disk's own
  // attribute files and folders are passed over unopened.
  for (const std::string& part : DirNames(base, true)) {
    if (!StartsWith(part, d.disk.c_str())) continue;
    uint64_t number = 0, start = 0, size = 0;
    // An entry that lacks one of these three numbers is no partition, even if its name begins like
    // the disk's.
    if (!SysNumber(base + "/" + part + "/partition", &number) ||
        !SysNumber(base + "/" + part + "/start", &start) ||
        !SysNumber(base + "/" + part + "/size", &size))
      continue;
    RawPartition p;
    p.number = static_cast<uint32_t>(number);
    p.start_lba = start;
    p.sectors = size;
    const std::string dev = Sys(base + "/" + part + "/dev");
    const std::string type = UdevProperty(dev, "ID_PART_ENTRY_TYPE");
    // udev gives a GUID as the type on GPT disks and hex text such as "0x83" on MBR disks, so the
    // table kind decides how it is parsed.
    if (t.style == RawPartitionTable::kGPT) {
      (void)ParseGuid(type, p.type_guid);
    } else if (type.size() > 2 && type[0] == '0' && type[1] == 'x') {
      unsigned v = 0;
      (void)std::from_chars(type.data() + 2, type.data() + type.size(), v, 16);
      p.type = static_cast<uint8_t>(v);
      p.container = IsContainerType(p.type);
      const std::string flags = UdevProperty(dev, "ID_PART_ENTRY_FLAGS");
      if (flags == "0x80") p.boot = 0x80;
    }
    t.entries.push_back(p);
  }
  // The folder order goes by name length and text; the layout answers list partitions by number.
  std::sort(t.entries.begin(), t.entries.end(),
            [](const RawPartition& a, const RawPartition& b) { return a.number < b.number; });
  // Partitions without a known table are listed as MBR ones (the kernel found a table).
  if (t.style == RawPartitionTable::kNone && !t.entries.empty()) t.style = RawPartitionTable::kMBR;
  return t;
}

// ---- the backend ------------------------------------------------------------------------

class LinuxStorageBackend : public StorageDeviceBackend {
 public:
  ~LinuxStorageBackend() override {
    for (auto& [h, d] : open_) CloseDevice(d.fd);
  }

  DeviceHandle Open(const std::string& name) override {
    OpenDevice d;
    if (!Resolve(name, &d)) return kInvalidDeviceHandle;
    // Without the right to read the node the device is still opened, as Windows opens it
    // without access rights: the requests that need the node then fail, the others are
    // answered from sysfs.
    // Tapes through their non-rewinding node: closing must not move the tape.
    d.fd = OpenDeviceReadOnly(RootedPath("/dev/" + (d.kind == Kind::kTape ? "n" + d.node : d.node)));
    // The node was opened before taking the lock, so a slow device does not hold up requests on
    // other handles.
    std::lock_guard<std::mutex> lock(mu_);
    const DeviceHandle h = next_handle_++;
    open_[h] = d;
    return h;
  }

  void Close(DeviceHandle h) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = open_.find(h);
    if (it == open_.end()) return;
    CloseDevice(it->second.fd);
    open_.erase(it);
  }

  // The paths returned here are accepted by Resolve, so a caller can pass them straight to Open.
  std::vector<std::string> DiskInterfaces() override {
    std::vector<std::string> out;
    for (const std::string& n : Disks()) out.push_back("/sys/block/" + n);
    return out;
  }

  bool IoControl(DeviceHandle h, uint32_t code, const void* in, uint32_t in_size, void* out,
                 uint32_t out_size, uint32_t* returned) override {
    *returned = 0;
    OpenDevice d;
    {
      // The lock covers the lookup alone. The request then works on a copy, so a command that runs
      // for seconds does not block the other handles.
      std::lock_guard<std::mutex> lock(mu_);
      auto it = open_.find(h);
      if (it == open_.end()) return false;
      d = it->second;
    }
    // The request may use one buffer for both directions.
    const std::vector<uint8_t> input(static_cast<const uint8_t*>(in),
                                     static_cast<const uint8_t*>(in) + (in ? in_size : 0));
    std::vector<uint8_t> answer;
    // An answer larger than the caller's buffer fails as a whole: nothing is copied and *returned
    // stays 0.
    if (!Answer(d, code, input, out_size, &answer) || answer.size() > out_size) return false;
    std::memcpy(out, answer.data(), answer.size());
    *returned = static_cast<uint32_t>(answer.size());
    return true;
  }

 private:
  // Understands a /sys/block path, an indexed name such as \\.\PhysicalDrive0 and a drive letter
  // such as \\.\C:. It fills disk, node and number, and for a drive letter part_no as well;
  // opening the node is left to Open.
  static bool Resolve(const std::string& name, OpenDevice* d) {
    uint32_t n = 0;
    const std::string prefix = "\\\\.\\";
    if (StartsWith(name, "/sys/block/")) {
      const std::string disk = name.substr(11);
      const std::vector<std::string> disks = Disks();
      auto it = std::find(disks.begin(), disks.end(), disk);
      if (it == disks.end()) return false;
      d->disk = d->node = disk;
      d->number = static_cast<uint32_t>(it - disks.begin());
      return true;
    }
    if (!StartsWith(name, prefix.c_str())) return false;
    const std::string rest = name.substr(prefix.size());
    struct ByIndex { const char* prefix; Kind kind; std::vector<std::string> (*list)(); };
    // The index is a position in the sorted list of its kind. With sda, sdb and nvme0n1 present,
    // PhysicalDrive2 is nvme0n1, since shorter names come first.
    for (const ByIndex& b : {ByIndex{"PhysicalDrive", Kind::kDisk, Disks},
                             ByIndex{"Cdrom", Kind::kCdrom, Cdroms},
                             ByIndex{"Tape", Kind::kTape, Tapes}}) {
      if (!ParseIndexed(rest, b.prefix, &n)) continue;
      const std::vector<std::string> names = b.list();
      if (n >= names.size()) return false;
      d->kind = b.kind;
      d->disk = d->node = names[n];
      d->number = n;
      return true;
    }
    if (rest.size() == 2 && rest[1] == ':') {
      std::vector<DriveEntry> drives;
      if (!ReadDrives(&drives).ok()) return false;
      for (const DriveEntry& e : drives) {
        // Clearing bit 0x20 turns a lower-case letter into upper case: 'c' (0x63) becomes 'C'
        // (0x43).
        if (e.letter != (rest[0] & ~0x20)) continue;
        if (!LocateBlock(KernelName(e.mount.source), d)) return false;
        d->kind = Kind::kVolume;
        // A volume carries the number of the disk it lies on, the same one PhysicalDrive or Cdrom
        // uses. On a mapped device neither list has the disk and the number stays 0, so the
        // requests that report it test the disk name first.
        for (const auto& list : {Disks(), Cdroms()}) {
          auto it = std::find(list.begin(), list.end(), d->disk);
          if (it != list.end()) d->number = static_cast<uint32_t>(it - list.begin());
        }
        return true;
      }
    }
    return false;
  }

  // True for whole disks and for volumes on them; optical drives, tapes and volumes on mapped
  // devices have no geometry or partition layout to give.
  static bool IsDiskLike(const OpenDevice& d) {
    return d.kind == Kind::kDisk || (d.kind == Kind::kVolume && IsDiskName(d.disk));
  }

  bool Answer(const OpenDevice& d, uint32_t code, const std::vector<uint8_t>& in,
              uint32_t out_size, std::vector<uint8_t>* a) {
    switch (code) {
      case IOCTL_DISK_GET_DRIVE_GEOMETRY: return Geometry(d, a);
      case IOCTL_DISK_GET_DRIVE_LAYOUT:
      case IOCTL_DISK_GET_DRIVE_LAYOUT_EX: return Layout(d, code, out_size, a);
      case IOCTL_DISK_GET_LENGTH_INFO: {
        if (d.kind == Kind::kTape) return false;
        const uint64_t bytes = NodeBytes(d);
        if (d.kind == Kind::kCdrom && bytes == 0) return false;  // no medium
        a->assign(8, 0);
        Put64(a->data(), bytes);
        return true;
      }
      case IOCTL_STORAGE_GET_DEVICE_NUMBER:
        // A volume of a device mapper or RAID lies on no single disk.
        if (d.kind == Kind::kVolume && !IsDiskName(d.disk) && PeripheralType(d) != 5) return false;
        // The answer is the device type, the device number and the partition number, four bytes
        // each. A whole device reports partition 0.
        a->assign(12, 0);
        Put32(a->data(), FileDeviceType(d));
        Put32(a->data() + 4, d.number);
        Put32(a->data() + 8, d.part_no);
        return true;
      case IOCTL_SCSI_GET_ADDRESS: {
        uint32_t hctl[4];
        if (!ScsiAddress(d, hctl)) return false;
        a->assign(8, 0);
        // The length field comes first, then one byte each for host, channel, target and LUN.
        Put32(a->data(), 8);
        for (int i = 0; i < 4; ++i) (*a)[4 + i] = static_cast<uint8_t>(hctl[i]);
        return true;
      }
      case IOCTL_STORAGE_GET_MEDIA_TYPES_EX: {
        a->assign(40, 0);
        const uint32_t type = FileDeviceType(d);
        Put32(a->data(), type);
        // Disks get one media entry, 11 for removable and 12 for fixed. Other devices report their
        // type with a count of 0.
        if (type == 7) {
          Put32(a->data() + 4, 1);
          Put32(a->data() + 16, Removable(d) ? 11 : 12);
        }
        return true;
      }
      case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
        if (d.kind != Kind::kVolume || !IsDiskName(d.disk)) return false;
        uint64_t start = 0;
        // A file system on a whole disk has no "start" file and begins at 0. A partition must have
        // one, or the extent would point to the wrong place.
        if (d.node != d.disk && !SysNumber(NodeBase(d) + "/start", &start)) return false;
        a->assign(32, 0);
        Put32(a->data(), 1);
        Put32(a->data() + 8, d.number);
        // "start" counts units of 512 bytes: 2048 becomes the byte offset 1048576.
        Put64(a->data() + 16, start * 512);
        Put64(a->data() + 24, NodeBytes(d));
        return true;
      }
      case IOCTL_STORAGE_QUERY_PROPERTY: return Property(d, in, a);
      case IOCTL_SCSI_PASS_THROUGH: return ScsiPassThrough(d, in, out_size, a);
      case IOCTL_ATA_PASS_THROUGH: return AtaPassThrough(d, in, out_size, a);
      case SMART_RCV_DRIVE_DATA: return SmartReceive(d, in, out_size, a);
      case IOCTL_SCSI_MINIPORT: return MiniportIdentify(d, in, out_size, a);
      default: return false;  // SMART_GET_VERSION, SMART_SEND_DRIVE_COMMAND and the rest
    }
  }

  static bool Geometry(const OpenDevice& d, std::vector<uint8_t>* a) {
    if (!IsDiskLike(d)) return false;
    hd_geometry g{};
    // Zero heads or sectors are treated like a failed call because both are divisors below.
    if (d.fd < 0 || ioctl(d.fd, HDIO_GETGEO, &g) != 0 || g.heads == 0 || g.sectors == 0) {
      // Without the node: the translation Windows reports for disks that give no geometry.
      if (DiskBytes(d) == 0) return false;
      g.heads = 255;
      g.sectors = 63;
    }
    const uint32_t bps = BytesPerSector(d);
    a->assign(24, 0);
    // Cylinders are rounded down. With 255 heads, 63 sectors and 512 bytes a cylinder holds
    // 8225280 bytes, so a disk of 500107862016 bytes has 60801. The 64-bit factor keeps the
    // product from being computed in 32 bits.
    Put64(a->data(), DiskBytes(d) / (uint64_t{g.heads} * g.sectors * bps));
    Put32(a->data() + 8, Removable(d) ? 11 : 12);
    Put32(a->data() + 12, g.heads);
    Put32(a->data() + 16, g.sectors);
    Put32(a->data() + 20, bps);
    return true;
  }

  static bool Layout(const OpenDevice& d, uint32_t code, uint32_t out_size,
                     std::vector<uint8_t>* a) {
    if (!IsDiskLike(d)) return false;
    int fd = d.fd;
    int disk_fd = -1;
    // The table belongs to the whole disk, so a handle on a partition opens the disk for the
    // length of this read. disk_fd is kept apart from fd so that the handle's own descriptor is
    // not closed here.
    if (d.node != d.disk) {
      disk_fd = OpenDeviceReadOnly(RootedPath("/dev/" + d.disk));
      fd = disk_fd;
    }
    // The table as the disk holds it; without the right to read the disk, the kernel's
    // partitions with the types udev recorded.
    const RawPartitionTable t =
        fd >= 0 ? ReadPartitionTable(ReadFd, &fd, DiskBytes(d)) : SysfsPartitionTable(d);
    if (disk_fd >= 0) CloseDevice(disk_fd);
    if (code == IOCTL_DISK_GET_DRIVE_LAYOUT) {
      // This older answer has no field for a partition style or a type GUID, so anything but MBR
      // is refused.
      if (t.style != RawPartitionTable::kMBR) return false;
      // Takes as many 32-byte entries as fit behind the 8-byte header: 200 bytes hold 6, and the
      // count field says how many were written. The test for less than 8 keeps the subtraction
      // from wrapping; the bare header is then too large and IoControl refuses it.
      const size_t n = std::min<size_t>(t.entries.size(), out_size < 8 ? 0 : (out_size - 8) / 32);
      a->assign(8 + 32 * n, 0);
      Put32(a->data(), static_cast<uint32_t>(n));
      Put32(a->data() + 4, t.mbr_signature);
      for (size_t i = 0; i < n; ++i) {
        const RawPartition& p = t.entries[i];
        uint8_t* e = a->data() + 8 + 32 * i;
        Put64(e, p.start_lba * 512);
        Put64(e + 8, p.sectors * 512);
        Put32(e + 16, static_cast<uint32_t>(p.start_lba));
        Put32(e + 20, p.number);
        e[24] = p.type;
        e[25] = p.boot == 0x80;
        e[26] = IsRecognizedType(p.type);
      }
      return true;
    }
    // The extended answer has a 48-byte header and 144 bytes an entry, so 1000 bytes hold 6.
    const size_t n = std::min<size_t>(t.entries.size(), out_size < 48 ? 0 : (out_size - 48) / 144);
    a->assign(48 + 144 * n, 0);
    // The style numbers are 0 for MBR, 1 for GPT and 2 for a disk without a table.
    Put32(a->data(), t.style == RawPartitionTable::kMBR ? 0 : t.style == RawPartitionTable::kGPT ? 1 : 2);
    Put32(a->data() + 4, static_cast<uint32_t>(n));
    if (t.style == RawPartitionTable::kMBR) Put32(a->data() + 8, t.mbr_signature);
    for (size_t i = 0; i < n; ++i) {
      const RawPartition& p = t.entries[i];
      uint8_t* e = a->data() + 48 + 144 * i;
      Put32(e, t.style == RawPartitionTable::kGPT ? 1 : 0);
      Put64(e + 8, p.start_lba * 512);
      Put64(e + 16, p.sectors * 512);
      Put32(e + 24, p.number);
      // The bytes from offset 32 are a union, and the style written at the start of the entry
      // tells the reader which half is valid.
      if (t.style == RawPartitionTable::kGPT) {
        std::memcpy(e + 32, p.type_guid, 16);
      } else {
        e[32] = p.type;
        e[33] = p.boot == 0x80;
        e[34] = IsRecognizedType(p.type);
        Put32(e + 36, static_cast<uint32_t>(p.start_lba));
      }
    }
    return true;
  }

  static bool Property(const OpenDevice& d, const std::vector<uint8_t>& in,
                       std::vector<uint8_t>* a) {
    if (in.size() < 8 || Get32(in.data() + 4) != 0) return false;  // standard queries only
    switch (Get32(in.data())) {
      case StorageDeviceProperty: {
        // The fixed part is 40 bytes and the texts follow it, each ending in a NUL. The four
        // fields from offset 12 hold the positions of vendor, model, revision and serial.
        a->assign(40, 0);
        (*a)[8] = static_cast<uint8_t>(PeripheralType(d));
        (*a)[10] = d.kind == Kind::kCdrom || Removable(d);
        Put32(a->data() + 28, BusType(d));
        std::string vendor, model;
        VendorModel(d, &vendor, &model);
        const std::string texts[4] = {vendor, model, Revision(d), Serial(d)};
        for (int i = 0; i < 4; ++i) {
          // An empty text keeps offset 0, which means not given. Otherwise the position is the
          // size before the append: vendor "ATA" lands at 40 and takes 4 bytes, so the model
          // starts at 44.
          if (texts[i].empty()) continue;
          Put32(a->data() + 12 + 4 * i, static_cast<uint32_t>(a->size()));
          a->insert(a->end(), texts[i].begin(), texts[i].end());
          a->push_back(0);
        }
        Put32(a->data(), 40);
        // The total size is known only after the texts are in. data() is fetched anew because
        // appending may have moved the buffer.
        Put32(a->data() + 4, static_cast<uint32_t>(a->size()));
        return true;
      }
      case StorageDeviceSeekPenaltyProperty: {
        // A missing file fails the request, since a zero answer would claim that the disk has no
        // seek penalty.
        const std::string rot = Sys(SysBase(d) + "/queue/rotational");
        if (rot.empty()) return false;
        a->assign(12, 0);
        Put32(a->data(), 12);
        Put32(a->data() + 4, 12);
        (*a)[8] = rot == "1";
        return true;
      }
      case StorageDeviceTemperatureProperty: {
        int32_t c = 0;
        if (!Temperature(d, &c)) return false;
        a->assign(40, 0);
        Put32(a->data(), 40);
        Put32(a->data() + 4, 40);
        // One sensor is reported. Its entry starts at 24 with the index, left at 0, and the
        // temperature in whole degrees at 26.
        Put16(a->data() + 12, 1);
        Put16(a->data() + 26, static_cast<uint16_t>(static_cast<int16_t>(c)));
        return true;
      }
      default: return false;
    }
  }

  // SCSI_PASS_THROUGH (32-bit): Length@0, ScsiStatus@2, CdbLength@6, SenseInfoLength@7,
  // DataIn@8, DataTransferLength@12, TimeOutValue@16, DataBufferOffset@20,
  // SenseInfoOffset@24, Cdb@28.
  static bool ScsiPassThrough(const OpenDevice& d, const std::vector<uint8_t>& in,
                              uint32_t out_size, std::vector<uint8_t>* a) {
    // The header must state its exact size of 44, and DataIn must be 1, so requests that send data
    // to the device end here.
    if (in.size() < 44 || Get16(in.data()) != 44 || in[8] != 1) return false;
    const uint8_t cdb_len = in[6], sense_len = in[7];
    const uint32_t len = Get32(in.data() + 12), data_off = Get32(in.data() + 20),
                   sense_off = Get32(in.data() + 24);
    // The Cdb field has 16 bytes, from 28 to 43. The length is tested first so that the allow list
    // looks at bytes inside the header.
    if (cdb_len > 16 || !ScsiCdbAllowed(in.data() + 28, cdb_len)) return false;
    // The sum is made in 64 bits so that an offset near 4 GiB cannot wrap to a small number. An
    // offset below 44 would let the data overwrite the returned header.
    if (len > 4096 || uint64_t{data_off} + len > out_size || data_off < 44) return false;
    if (sense_len && (uint64_t{sense_off} + sense_len > out_size || sense_off < 44)) return false;
    std::vector<uint8_t> data(len), sense(sense_len);
    uint32_t got = 0;
    if (!SgIo(d.fd, in.data() + 28, cdb_len, data.data(), len, sense.data(), sense_len,
              TimeoutMs(Get32(in.data() + 16)), &got)) {
      // Without the right to send commands, an optical drive's capabilities page comes from
      // the kernel's table.
      std::vector<uint8_t> page;
      const uint8_t* cdb = in.data() + 28;
      if (!(cdb[0] == 0x1A && (cdb[2] & 0x3F) == 0x2A && PeripheralType(d) == 5 &&
            CdromCapabilityPage(d.disk, &page)))
        return false;
      // The page is cut to the length the caller asked for, as a drive would do with a short
      // allocation length.
      got = static_cast<uint32_t>(std::min<size_t>(page.size(), len));
      std::memcpy(data.data(), page.data(), got);
    }
    // The answer ends with the last byte received: data at 80 with 36 bytes makes 116. The
    // caller's header is returned with the transfer length changed to the real one.
    a->assign(data_off + got, 0);
    std::memcpy(a->data(), in.data(), 44);
    Put32(a->data() + 12, got);
    // Sense bytes are returned only if they end within the answer, for example at 44 to 75 with
    // the data from 76 on. The answer is not made longer for them.
    if (sense_len && sense_off + sense_len <= a->size())
      std::memcpy(a->data() + sense_off, sense.data(), sense_len);
    std::memcpy(a->data() + data_off, data.data(), got);
    return true;
  }

  // ATA_PASS_THROUGH_EX (32-bit): Length@0, AtaFlags@2, DataTransferLength@8,
  // TimeOutValue@12, DataBufferOffset@20, PreviousTaskFile@24, CurrentTaskFile@32.
  static bool AtaPassThrough(const OpenDevice& d, const std::vector<uint8_t>& in,
                             uint32_t out_size, std::vector<uint8_t>* a) {
    // Flag 2 marks a transfer from the device, and requests without it are refused.
    if (in.size() < 40 || Get16(in.data()) != 40 || !(Get16(in.data() + 2) & 2)) return false;
    const uint32_t len = Get32(in.data() + 8), off = Get32(in.data() + 20);
    // The commands on the allow list return one sector of 512 bytes, so another length cannot be
    // met. The offset rules are those of the SCSI request, with a header of 40 bytes.
    if (len != 512 || off < 40 || uint64_t{off} + len > out_size) return false;
    const uint8_t* tf = in.data() + 32;
    // The command register is the seventh byte of the task file. On return the same byte holds the
    // status.
    const AtaRegs r{tf[0], tf[1], tf[2], tf[3], tf[4], tf[5], tf[6]};
    uint8_t data[512];
    if (!RunAta(d.fd, r, data, TimeoutMs(Get32(in.data() + 12)))) return false;
    a->assign(off + 512, 0);
    std::memcpy(a->data(), in.data(), 40);
    (*a)[32 + 6] = 0x50;  // status: ready, no error
    std::memcpy(a->data() + off, data, 512);
    return true;
  }

  // SENDCMDINPARAMS: cBufferSize@0, IDEREGS@4 (features, count, number, cyl low, cyl high,
  // drive/head, command), bDriveNumber@12. Answer SENDCMDOUTPARAMS: size@0, status@4,
  // data@16.
  static bool SmartReceive(const OpenDevice& d, const std::vector<uint8_t>& in,
                           uint32_t out_size, std::vector<uint8_t>* a) {
    // 528 is the 16-byte answer header plus one sector. The drive number in the request is not
    // consulted; the handle decides which disk is asked.
    if (in.size() < 13 || out_size < 528) return false;
    const uint8_t* g = in.data() + 4;
    const AtaRegs r{g[0], g[1], g[2], g[3], g[4], g[5], g[6]};
    uint8_t data[512];
    if (!RunAta(d.fd, r, data, 5000)) return false;
    a->assign(528, 0);
    Put32(a->data(), 512);
    std::memcpy(a->data() + 16, data, 512);
    return true;
  }

  // SRB_IO_CONTROL (28 bytes: HeaderLength, Signature "SCSIDISK", Timeout, ControlCode,
  // ReturnCode, Length) followed by SENDCMDINPARAMS; answer data at 44.
  static bool MiniportIdentify(const OpenDevice& d, const std::vector<uint8_t>& in,
                               uint32_t out_size, std::vector<uint8_t>* a) {
    // 28 bytes of control header and 13 of request come in; 28 plus a 16-byte answer header puts
    // the data at 44.
    if (in.size() < 28 + 13 || out_size < 44 + 512) return false;
    // Byte 28 + 10 is the command register of the inner request, and IDENTIFY DEVICE (0xEC) is the
    // one command taken on this way.
    if (std::memcmp(in.data() + 4, "SCSIDISK", 8) != 0 ||
        Get32(in.data() + 16) != IOCTL_SCSI_MINIPORT_IDENTIFY || in[28 + 10] != 0xEC)
      return false;
    // The registers are set here and not copied from the caller, so the command sent does not
    // depend on the rest of the request.
    const AtaRegs r{0, 1, 1, 0, 0, 0xA0, 0xEC};
    uint8_t data[512];
    if (!RunAta(d.fd, r, data, TimeoutMs(Get32(in.data() + 12)))) return false;
    a->assign(44 + 512, 0);
    std::memcpy(a->data(), in.data(), 28);
    Put32(a->data() + 28, 512);
    std::memcpy(a->data() + 44, data, 512);
    return true;
  }

  // Guards open_ and next_handle_.
  std::mutex mu_;
  std::map<DeviceHandle, OpenDevice> open_;
  // Counts up and is not turned back on Close, so a stale handle does not come to mean a device
  // opened later.
  DeviceHandle next_handle_ = 0x100;
};

// A borrowed pointer that replaces the live backend while set; whoever installs it keeps the
// object alive.
StorageDeviceBackend* g_override = nullptr;

}  // namespace

// Reads in sectors of 512 bytes. A first sector that cannot be read or lacks the 55 AA mark gives
// a table without entries. A disk size of 0 means unknown and switches off the range test for the
// extended chain.
RawPartitionTable ReadPartitionTable(SectorReader read, void* ctx, uint64_t disk_bytes) {
  RawPartitionTable t;
  uint8_t s[512];
  if (!read(ctx, 0, s, 512) || s[510] != 0x55 || s[511] != 0xAA) return t;
  const uint64_t disk_sectors = disk_bytes / 512;
  // Type 0xEE in the first slot marks a protective MBR, so the real table is the GPT whose header
  // follows in the next sector. If that header does not check out, the protective entry is not
  // reported as a partition.
  if (s[446 + 4] == 0xEE) {
    uint8_t h[512];
    if (!read(ctx, 512, h, 512) || std::memcmp(h, "EFI PART", 8) != 0) return t;
    const uint64_t lba = Get64(h + 72);
    // Count and entry size come from the disk, so both are bounded before they control the loop
    // and the buffer. The entry fields used below end at byte 48, well within the minimum of 128.
    const uint32_t count = std::min<uint32_t>(Get32(h + 80), 256);
    const uint32_t size = Get32(h + 84);
    if (size < 128 || size > 4096 || lba == 0) return t;
    t.style = RawPartitionTable::kGPT;
    std::vector<uint8_t> e(size);
    static const uint8_t zero[16] = {};
    for (uint32_t i = 0; i < count; ++i) {
      // A failed read ends the list but keeps the entries found so far.
      if (!read(ctx, lba * 512 + uint64_t{i} * size, e.data(), size)) break;
      // An all-zero type GUID marks an unused slot. It still counts for numbering: with slots 0
      // and 2 in use the partitions are 1 and 3.
      if (std::memcmp(e.data(), zero, 16) == 0) continue;
      RawPartition p;
      p.start_lba = Get64(e.data() + 32);
      const uint64_t last = Get64(e.data() + 40);
      // The last block is inclusive: 2048 to 4095 is 2048 sectors. An end before the start gives 0
      // and not a wrapped number.
      p.sectors = last >= p.start_lba ? last - p.start_lba + 1 : 0;
      p.number = i + 1;
      std::memcpy(p.type_guid, e.data(), 16);
      t.entries.push_back(p);
    }
    return t;
  }
  t.style = RawPartitionTable::kMBR;
  // The signature and the four slots must be taken before the chain below is read, because that
  // loop reuses the buffer s.
  t.mbr_signature = Get32(s + 440);
  uint64_t ext_start = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = s + 446 + 16 * i;
    RawPartition p;
    p.boot = e[0];
    p.type = e[4];
    p.start_lba = Get32(e + 8);
    p.sectors = p.type ? Get32(e + 12) : 0;
    p.container = IsContainerType(p.type);
    // The four slots are listed even when empty, so an entry's position still tells its slot.
    // Empty slots and extended partitions get number 0, and the others keep 1 to 4.
    p.number = p.container || !p.sectors ? 0 : static_cast<uint32_t>(i + 1);
    // The first extended partition starts the chain; a second one would be listed but not
    // followed.
    if (p.container && p.sectors && ext_start == 0) ext_start = p.start_lba;
    t.entries.push_back(p);
  }
  // The chain of extended boot records: each holds a logical partition (relative to the
  // record) and a link to the next record (relative to the extended partition).
  uint64_t ebr = ext_start;
  // Logical partitions count from 5, whether or not the four primary slots are filled.
  uint32_t number = 5;
  // The limit of 128 records bounds the work on a damaged disk, together with the rule that links
  // go forward.
  for (int guard = 0; ebr != 0 && guard < 128; ++guard) {
    if ((disk_sectors && ebr >= disk_sectors) || !read(ctx, ebr * 512, s, 512) ||
        s[510] != 0x55 || s[511] != 0xAA)
      break;
    const uint8_t* l = s + 446;
    const uint8_t* n = s + 446 + 16;
    if (l[4] != 0 && Get32(l + 12) != 0) {
      RawPartition p;
      p.boot = l[0];
      p.type = l[4];
      // With the extended partition at 1000, the first record lies there and a logical start of 63
      // means 1063. A link of 500 leads to the record at 1500, not counted from the current
      // record, and a start of 63 there means 1563.
      p.start_lba = ebr + Get32(l + 8);
      p.sectors = Get32(l + 12);
      p.number = number++;
      t.entries.push_back(p);
    }
    if (!IsContainerType(n[4]) || Get32(n + 8) == 0) break;
    RawPartition link;
    link.type = n[4];
    link.start_lba = ext_start + Get32(n + 8);
    link.sectors = Get32(n + 12);
    link.container = true;
    if (link.start_lba <= ebr) break;  // a chain must move forward
    // The link is listed as a container entry of its own, behind the logical partition of its
    // record.
    t.entries.push_back(link);
    ebr = link.start_lba;
  }
  return t;
}

std::unique_ptr<StorageDeviceBackend> MakeLinuxStorageBackend() {
  return std::make_unique<LinuxStorageBackend>();
}

// The override is looked at on each call. The live backend is built on the first call without one
// and then lives until the program ends, so its handles stay valid between calls.
StorageDeviceBackend& StorageDevices() {
  if (g_override) return *g_override;
  static LinuxStorageBackend live;
  return live;
}

// Remembers the backend in force before replacing it, so overrides can be nested. They have to end
// in reverse order, or the wrong one is put back. The pointer is not owned, and g_override has no
// lock, so switching must not overlap with use on other threads.
ScopedStorageBackend::ScopedStorageBackend(StorageDeviceBackend* backend)
    : previous_(g_override) {
  g_override = backend;
}
ScopedStorageBackend::~ScopedStorageBackend() { g_override = previous_; }

}  // namespace platform
