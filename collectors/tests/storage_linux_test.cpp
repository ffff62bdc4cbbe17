// The Linux storage requests on a fixture tree: sysfs facts and disk images as device nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "collectors/ORU_Storage.h"
#include "collectors/Sorvik_Storage.h"
#include "collectors/Sorvik_WinIOCTL.h"
#include "platform/fsroot.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

std::string FixtureText(const std::string& name) {
  std::ifstream in(std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/disks/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is replaced, which lets a test override a fact that the fixture wrote earlier.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The image of a ".sectors" fixture as a sparse file of 64 MiB.
void WriteImage(const fs::path& p, const std::string& sectors) {
  fs::create_directories(p.parent_path());
  { std::ofstream(p, std::ios::binary); }
  // 64 MiB is 131072 sectors of 512 bytes, the count the fixture writes to the disk's "size" file.
  fs::resize_file(p, 64u << 20);
  // Opening for both reading and writing keeps the size just set; opening for writing alone would
  // truncate the file.
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  // A record is 520 bytes: an 8-byte sector number, then the 512 bytes of that sector. Sector 1
  // thus lands at byte 512 of the image. An incomplete record at the end is ignored.
  for (size_t at = 0; at + 520 <= sectors.size(); at += 520) {
    uint64_t lba = 0;
    std::memcpy(&lba, sectors.data() + at, 8);
    f.seekp(static_cast<std::streamoff>(lba * 512));
    f.write(sectors.data() + at + 8, 512);
  }
}

struct SfdiskPartition {
  uint64_t start = 0, size = 0;
  std::string type;
  bool bootable = false;
};
// Picks the partitions out of the JSON text with a pattern instead of a parser, so it depends on
// the order of the keys: start, size, type, then an optional uuid and an optional bootable.
std::vector<SfdiskPartition> ParseSfdisk(const std::string& json) {
  std::vector<SfdiskPartition> out;
  // Group 5 takes part in the match only when "bootable": true follows, so its matched flag serves
  // as the boot flag.
  const std::regex part(R"re("start":\s*(\d+),\s*"size":\s*(\d+),\s*"type":\s*"([^"]+)"(,\s*"uuid":\s*"[^"]*")?(,\s*"bootable":\s*true)?)re");
  for (std::sregex_iterator it(json.begin(), json.end(), part), end; it != end; ++it)
    out.push_back({std::stoull((*it)[1]), std::stoull((*it)[2]), (*it)[3], (*it)[5].matched});
  return out;
}

// The first three fields are printed as numbers and the last eight as single bytes, in the
// uppercase form sfdisk uses. The text is 36 characters long, so 40 bytes hold it with its
// terminator.
std::string GuidText(const TGUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.D1, g.D2,
                g.D3, g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

// Builds a small sys, dev, proc tree in the temporary directory and points the platform's file
// access at it for the length of one test. Tests may add to or override the tree after
// construction.
struct LinuxStorage : ::testing::Test {
  // The process id keeps test processes that run at the same time out of each other's tree.
  LinuxStorage() : root(fs::temp_directory_path() / ("storage_linux_" + std::to_string(getpid()))) {
    // sda: the MBR image with partitions 1, 2 (extended), 3, 5, 6; sdb: the GPT image.
    for (const char* disk : {"sda", "sdb"}) {
      const fs::path b = root / "sys/block" / disk;
      Write(b / "size", "131072\n");
      Write(b / "removable", "0\n");
      // Zero means a disk that does not rotate, which the tests expect back as HasNoSeekPenalty.
      Write(b / "queue/rotational", "0\n");
      Write(b / "queue/logical_block_size", "512\n");
      // The trailing blanks are padding as SCSI reports it; the expected model text shows them
      // trimmed.
      Write(b / "device/vendor", "ATA     \n");
      Write(b / "device/model", std::string("Fixture ") + disk + "\n");
      Write(b / "device/rev", "1.0 \n");
      Write(b / "device/type", "0\n");
    }
    // Four header bytes come first: zero, page code 0x80 and the length 0x0006, then the six
    // characters of the serial. The explicit length of 10 keeps the zero bytes in the string.
    Write(root / "sys/block/sda/device/vpd_pg80", std::string("\0\x80\0\x06SER-A1", 10));
    // Numbers are in 512-byte sectors. sda2 has a size of just 2, as the kernel shows an extended
    // partition as a tiny stub and not with its full extent.
    const struct { const char* name; int number, start, size; } parts[] = {
        {"sda1", 1, 2048, 8192}, {"sda2", 2, 10240, 2}, {"sda3", 3, 51200, 4096},
        {"sda5", 5, 12288, 8192}, {"sda6", 6, 22528, 8192}};
    for (const auto& p : parts) {
      const fs::path b = root / "sys/block/sda" / p.name;
      Write(b / "partition", std::to_string(p.number));
      Write(b / "start", std::to_string(p.start));
      Write(b / "size", std::to_string(p.size));
    }
    WriteImage(root / "dev/sda", FixtureText("mbr.sectors"));
    WriteImage(root / "dev/sdb", FixtureText("gpt.sectors"));
    // An empty node is enough for the volume to be opened; its position and length come from
    // sysfs.
    Write(root / "dev/sda5", "");
    // Device 8:5 mounted at the root is what makes sda5 appear as drive C.
    Write(root / "proc/self/mountinfo", "28 1 8:5 / / rw - ext4 /dev/sda5 rw\n");
    fixture = std::make_unique<platform::ScopedFsRoot>(root.string());
  }
  ~LinuxStorage() override {
    // The redirection ends before the tree it points to is deleted.
    fixture.reset();
    fs::remove_all(root);
  }
  fs::path root;
  std::unique_ptr<platform::ScopedFsRoot> fixture;
};

TEST_F(LinuxStorage, MbrLayoutMatchesSfdisk) {
  const THandle h = OpenPhysicalDrive(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  TDiskLayout layout;
  ASSERT_TRUE(GetDiskLayout(h, layout));
  CloseDeviceHandle(h);
  const std::vector<SfdiskPartition> peer = ParseSfdisk(FixtureText("mbr.sfdisk.json"));
  ASSERT_EQ(peer.size(), 5u);
  for (const SfdiskPartition& p : peer) {
    SCOPED_TRACE(p.start);
    // Matched by offset and length, not by index, because the layout also holds entries that
    // sfdisk does not list.
    auto it = std::find_if(layout.begin(), layout.end(), [&](const TPartitionInfo& l) {
      return l.StartingOffset == static_cast<int64_t>(p.start * 512) &&
             l.Length == static_cast<int64_t>(p.size * 512);
    });
    ASSERT_NE(it, layout.end());
    EXPECT_EQ(it->Style, TPartStyle::psMBR);
    // sfdisk prints an MBR type as hexadecimal digits without a prefix, hence base 16.
    EXPECT_EQ(it->Typ, std::stoul(p.type, nullptr, 16));
    EXPECT_EQ(it->BootIndicator, p.bootable);
  }
  // Besides them only the links of the extended boot record chain (as Windows lists them).
  for (const TPartitionInfo& l : layout) {
    const bool listed = std::any_of(peer.begin(), peer.end(), [&](const SfdiskPartition& p) {
      return l.StartingOffset == static_cast<int64_t>(p.start * 512);
    });
    EXPECT_TRUE(listed || (IsContainerPartition(l.Typ) && l.Number == 0)) << l.StartingOffset;
  }
}

TEST_F(LinuxStorage, GptLayoutMatchesSfdisk) {
  const THandle h = OpenPhysicalDrive(1);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  TDiskLayout layout;
  ASSERT_TRUE(GetDiskLayout(h, layout));  // the old request fails, the EX one answers
  CloseDeviceHandle(h);
  const std::vector<SfdiskPartition> peer = ParseSfdisk(FixtureText("gpt.sfdisk.json"));
  ASSERT_EQ(layout.size(), peer.size());
  // Unlike the MBR test this compares by index, so the order of the entries is checked as well.
  for (size_t i = 0; i < peer.size(); ++i) {
    EXPECT_EQ(layout[i].Style, TPartStyle::psGPT);
    EXPECT_EQ(layout[i].StartingOffset, static_cast<int64_t>(peer[i].start * 512));
    EXPECT_EQ(layout[i].Length, static_cast<int64_t>(peer[i].size * 512));
    EXPECT_EQ(GuidText(layout[i].GPTType), peer[i].type);
    // The one-byte type belongs to MBR entries; a GPT entry carries its type in GPTType and leaves
    // this at zero.
    EXPECT_EQ(layout[i].Typ, 0);
  }
}

TEST_F(LinuxStorage, SysfsFactsOfDisksAndVolumes) {
  TDeviceInfo d;
  InitDeviceInfo(d);
  const THandle h = OpenPhysicalDrive(0);
  // Starts at a wrong value, so the 0 below shows that the call really wrote the number.
  uint32_t n = 9;
  ASSERT_TRUE(GetDeviceNumber(h, n));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(QueryStorageDescriptor(h, d));
  // Vendor and model are trimmed and joined with one blank: "ATA     " and "Fixture sda" become
  // "ATA Fixture sda".
  EXPECT_EQ(d.Model, "ATA Fixture sda");
  EXPECT_EQ(d.Revision, "1.0");
  EXPECT_EQ(d.SerialNumber, "SER-A1");
  EXPECT_TRUE(d.HasNoSeekPenalty);
  EXPECT_FALSE(d.Removable);
  int64_t length = 0;
  ASSERT_TRUE(GetLengthInfo(h, length));
  EXPECT_EQ(length, 131072 * 512);
  ASSERT_TRUE(GetMediaTypesEx(h, d));
  EXPECT_EQ(d.DeviceType, 7u);
  EXPECT_EQ(d.MediaType, 12u);
  EXPECT_FALSE(GetScsiAddress(h, d));        // no H:C:T:L link in the fixture
  EXPECT_FALSE(IdentifyByAtaPassThrough(h, d));  // an image answers no ATA command
  EXPECT_FALSE(InquiryByScsiPassThrough(h, d));
  TDiskGeometry g;  // an image gives no geometry: the translation of a disk without one
  ASSERT_TRUE(GetDiskGeometry(h, g));
  EXPECT_EQ(g.TracksPerCylinder, 255u);
  EXPECT_EQ(g.SectorsPerTrack, 63u);
  EXPECT_EQ(g.BytesPerSector, 512u);
  // 67108864 bytes divided by 8225280 bytes per cylinder is 8.16, and integer division leaves 8
  // full cylinders.
  EXPECT_EQ(g.Cylinders, 131072 * 512 / (255 * 63 * 512));
  EXPECT_EQ(g.MediaType, 12u);
  TDiskExtents x;
  EXPECT_FALSE(GetDiskExtents(h, x));  // a disk is no volume
  CloseDeviceHandle(h);
  // The tree holds two disks, numbers 0 and 1, and no optical drive.
  EXPECT_EQ(OpenPhysicalDrive(2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenCdrom(0), INVALID_HANDLE_VALUE);

  // C: is sda5: its extent on disk 0; its layout answers for the whole disk.
  const THandle v = OpenVolume('C');
  ASSERT_NE(v, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(GetDiskExtents(v, x));
  ASSERT_EQ(x.size(), 1u);
  // Disk 0, byte offset 6291456 and length 4194304, worked out from the start and size files of
  // sda5.
  EXPECT_EQ(x[0], (TDiskExtent{0, 12288 * 512, 8192 * 512}));
  TDiskLayout layout;
  ASSERT_TRUE(GetDiskLayout(v, layout));
  // The five partitions plus one link of the extended boot record chain.
  EXPECT_EQ(layout.size(), 6u);
  ASSERT_TRUE(GetLengthInfo(v, length));
  // The length is that of the partition, although the layout asked through the same handle covers
  // the disk.
  EXPECT_EQ(length, 8192 * 512);
  CloseDeviceHandle(v);

  std::vector<std::string> interfaces;
  GetDiskInterfaces(interfaces);
  // Each entry is the device number, an equals sign and the interface path.
  EXPECT_EQ(interfaces, (std::vector<std::string>{"0=/sys/block/sda", "1=/sys/block/sdb"}));
  EXPECT_EQ(GetDriveLetterByDeviceNumber(0), "C");
}

TEST_F(LinuxStorage, OpticalCapabilitiesFromTheKernelTable) {
  // A size of zero stands for an empty drive, which makes the length request at the end fail.
  Write(root / "sys/block/sr0/size", "0\n");
  Write(root / "sys/block/sr0/device/type", "5\n");
  Write(root / "sys/block/sr0/device/model", "DVD-RAM UJ8A0\n");
  Write(root / "dev/sr0", "");
  // The table has one column per drive, and sr1 stands before sr0. Its values are 0 throughout, so
  // taking the first column instead of the one headed sr0 would lose every capability.
  Write(root / "proc/sys/dev/cdrom/info",
        "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
        "drive name:\t\tsr1\tsr0\ndrive speed:\t\t24\t24\n"
        "Can read CD-R:\t\t0\t1\nCan read CD-RW:\t\t0\t1\n"
        "Can write CD-R:\t\t0\t1\nCan write CD-RW:\t\t0\t0\n"
        "Can read DVD:\t\t0\t1\nCan write DVD-R:\t\t0\t1\n"
        "Can write DVD-RAM:\t0\t1\n");
  const THandle h = OpenCdrom(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  TDeviceInfo d;
  InitDeviceInfo(d);
  ASSERT_TRUE(GetCDCapabilities(h, d));
  EXPECT_TRUE(d.Read_CDR && d.Read_CDRW && d.Write_CDR && d.Read_DVDROM && d.Write_DVDR &&
              d.Write_DVDRAM);
  // CD-RW writing is 0 in the sr0 column, while the two DVD read flags have no row in this table;
  // both cases must end up false.
  EXPECT_FALSE(d.Write_CDRW || d.Read_DVDR || d.Read_DVDRAM);
  EXPECT_FALSE(InquiryByScsiPassThrough(h, d));  // other commands still need the device
  ASSERT_TRUE(GetMediaTypesEx(h, d));
  EXPECT_EQ(d.DeviceType, 2u);
  int64_t length = 0;
  EXPECT_FALSE(GetLengthInfo(h, length));  // no medium
  CloseDeviceHandle(h);
}

TEST_F(LinuxStorage, UsbStickSerialAddressAndBus) {
  // The stick is laid out as the kernel does it: USB device, interface, SCSI host, target, logical
  // unit, block device. The USB serial sits several levels above the block device.
  const fs::path usb = root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
  Write(usb / "idVendor", "0781\n");
  Write(usb / "serial", "4C530001230913117433\n");
  const fs::path scsi = usb / "1-1:1.0/host6/target6:0:0/6:0:0:0";
  Write(scsi / "model", "Cruzer Blade    \n");
  Write(scsi / "vendor", "SanDisk \n");
  Write(scsi / "type", "0\n");
  Write(scsi / "block/sdc/size", "30031872\n");
  Write(scsi / "block/sdc/removable", "1\n");
  // Counted from block/sdc, three steps up is target6:0:0, so the link leads back to the directory
  // 6:0:0:0. Its name carries host 6 and target 0, which the address checks below expect.
  fs::create_directory_symlink("../../../6:0:0:0", scsi / "block/sdc/device");
  // sys/block/sdc is a link into the device tree, so the USB directory can be found among the
  // parents of its target.
  fs::create_directory_symlink(
      "../devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdc",
      root / "sys/block/sdc");
  Write(root / "dev/sdc", "");
  const THandle h = OpenPhysicalDrive(2);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  TDeviceInfo d;
  InitDeviceInfo(d);
  ASSERT_TRUE(QueryStorageDescriptor(h, d));
  EXPECT_EQ(d.Model, "SanDisk Cruzer Blade");
  EXPECT_EQ(d.SerialNumber, "4C530001230913117433");  // "00" is no character: kept as text
  // Bus type 7 is USB in the Windows numbering.
  EXPECT_EQ(d.BusType, 7u);
  EXPECT_TRUE(d.Removable);
  ASSERT_TRUE(GetScsiAddress(h, d));
  EXPECT_EQ(d.HaId, 6);
  EXPECT_EQ(d.Target, 0);
  ASSERT_TRUE(GetMediaTypesEx(h, d));
  // The removable flag gives 11 here, where the fixed disks of the other tests give 12.
  EXPECT_EQ(d.MediaType, 11u);
  CloseDeviceHandle(h);
}

TEST_F(LinuxStorage, MappedVolumeLiesOnNoSingleDisk) {
  // Nothing but a size is known for the mapped device: it is no partition and names no disk below
  // it.
  Write(root / "sys/block/dm-0/size", "4096\n");
  Write(root / "dev/dm-0", "");
  // Replaces the mount of sda5, so drive C is now the mapped device.
  Write(root / "proc/self/mountinfo", "28 1 254:0 / / rw - ext4 /dev/dm-0 rw\n");
  const THandle v = OpenVolume('C');
  ASSERT_NE(v, INVALID_HANDLE_VALUE);
  uint32_t n = 7;
  EXPECT_FALSE(GetDeviceNumber(v, n));
  TDiskExtents x;
  EXPECT_FALSE(GetDiskExtents(v, x));
  int64_t length = 0;
  ASSERT_TRUE(GetLengthInfo(v, length));
  EXPECT_EQ(length, 4096 * 512);
  CloseDeviceHandle(v);
  // The disk sda still exists as number 0, but the one mounted volume reports no device number, so
  // no letter belongs to it.
  EXPECT_EQ(GetDriveLetterByDeviceNumber(0), "");
}

TEST_F(LinuxStorage, UnreadableDiskFallsBackToKernelPartitions) {
  // Without the nodes the partition table cannot be read from the image, which leaves sysfs and
  // the udev database as sources.
  fs::remove(root / "dev/sda");
  fs::remove(root / "dev/sda5");
  // The device number is the key into the udev database: "8:1" leads to the file
  // run/udev/data/b8:1.
  Write(root / "sys/block/sda/dev", "8:0");
  Write(root / "sys/block/sda/sda1/dev", "8:1");
  Write(root / "run/udev/data/b8:0", "E:ID_PART_TABLE_TYPE=dos\n");
  // The entry type becomes Typ 7, and the flag 0x80 becomes the boot indicator.
  Write(root / "run/udev/data/b8:1", "E:ID_PART_ENTRY_TYPE=0x7\nE:ID_PART_ENTRY_FLAGS=0x80\n");
  const THandle h = OpenPhysicalDrive(0);  // opened without the right to read the node
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  TDiskLayout layout;
  ASSERT_TRUE(GetDiskLayout(h, layout));
  // One less than the layout read from the image, since sysfs lists no link of the extended chain.
  ASSERT_EQ(layout.size(), 5u);
  EXPECT_EQ(layout[0].Typ, 7);
  EXPECT_TRUE(layout[0].BootIndicator);
  EXPECT_EQ(layout[0].StartingOffset, 2048 * 512);
  // The entries follow the partition numbers 1, 2, 3, 5, 6, so index 3 is number 5.
  EXPECT_EQ(layout[3].Number, 5u);
  TDeviceInfo d;
  InitDeviceInfo(d);
  EXPECT_TRUE(QueryStorageDescriptor(h, d));
  // The serial comes from the vpd_pg80 file in sysfs and needs no device node.
  EXPECT_EQ(d.SerialNumber, "SER-A1");
  CloseDeviceHandle(h);
}

// The sysfs facts a disk's files hold: size (512-byte sectors), removable flag, sector size.
void WriteBlockSizes(const fs::path& block, uint64_t sectors, uint32_t log_sec) {
  // The count is in units of 512 bytes whatever the logical sector size is, so the expected sizes
  // multiply by 512 even for the 4096-byte disk.
  Write(block / "size", std::to_string(sectors) + "\n");
  Write(block / "removable", "0\n");
  Write(block / "queue/logical_block_size", std::to_string(log_sec) + "\n");
}

// The storage collector refreshed without SMART requests.
std::unique_ptr<TSorvik_Storage> RefreshedStorage() {
  auto st = std::make_unique<TSorvik_Storage>();
  // Has to come before RefreshData, which is the call that queries the devices.
  st->SetSMARTDetect(false);
  st->RefreshData({});
  return st;
}

// Disks whose nodes cannot be opened (an ordinary user, a sandbox): the collector's physical
// list carries what sysfs holds, as lsblk -b -o NAME,SIZE,LOG-SEC,MODEL,VENDOR shows it.
TEST(LinuxStorageSysfsOnly, DisksKnownOnlyFromSysfs) {
  // Builds its own tree rather than using the LinuxStorage fixture, whose two disks would
  // otherwise be part of the list.
  const fs::path root = fs::temp_directory_path() / ("storage_sysfs_" + std::to_string(getpid()));
  struct Disk {
    const char* name;
    const char* device_dir;  // below sys/devices, the target of the block's "device" link
    uint64_t sectors;
    uint32_t log_sec;
    const char* vendor;  // sysfs file text, nullptr: no file
    const char* model;
    std::string want_model;
  };
  const Disk disks[] = {
      // NVMe: the controller holds model, serial and firmware; no vendor file.
      {"nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", 1953525168, 512, nullptr,
       "Samsung SSD 970 EVO Plus 1TB           ", "Samsung SSD 970 EVO Plus 1TB"},
      // SATA behind libata: SCSI vendor "ATA", 4Kn sectors.
      {"sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", 2441609216, 4096,
       "ATA     ", "WDC WD101EFAX-68", "ATA WDC WD101EFAX-68"},
      // virtio: no model file, the vendor is a PCI id; named by its PCI function.
      {"vda", "pci0000:00/0000:00:02.0/virtio0", 536870912, 512, "0x1af4", nullptr,
       "Red Hat, Inc. Virtio 1.0 block device"},
  };
  for (const Disk& d : disks) {
    const fs::path dev = root / "sys/devices" / d.device_dir;
    const fs::path b = root / "sys/block" / d.name;
    WriteBlockSizes(b, d.sectors, d.log_sec);
    if (d.vendor) Write(dev / "vendor", std::string(d.vendor) + "\n");
    if (d.model) Write(dev / "model", std::string(d.model) + "\n");
    // A relative target keeps the link inside the fixture tree. The block directory exists by now,
    // because WriteBlockSizes has created it.
    fs::create_symlink(fs::relative(dev, b), b / "device");
  }
  // The ids that name the virtio disk belong to the PCI function, one level above the virtio0
  // directory its "device" link points to.
  const fs::path pci = root / "sys/devices/pci0000:00/0000:00:02.0";
  Write(pci / "vendor", "0x1af4\n");
  Write(pci / "device", "0x1042\n");
  Write(pci / "subsystem_vendor", "0x1af4\n");
  Write(root / "sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/serial",
        "S4EWNX0R123456  \n");
  // With no mounts there are no logical drives, so the physical list is made from the disks alone.
  Write(root / "proc/self/mountinfo", "");
  {
    platform::ScopedFsRoot fixture(root.string());
    const auto storage = RefreshedStorage();
    const TSorvik_Storage& st = *storage;
    ASSERT_EQ(st.PhysicalCount(), 3);
    for (int i = 0; i < 3; ++i) {
      // The table starts with nvme0n1, so it is read shifted by one: 0 takes entry 1 (sda), 1
      // takes entry 2 (vda) and 2 wraps round to entry 0.
      const Disk& want = disks[(i + 1) % 3];  // sysfs order: sda, vda, nvme0n1
      const TDeviceInfo d = st.GetPhysInfo(i);
      SCOPED_TRACE(want.name);
      EXPECT_EQ(d.Model, want.want_model);
      EXPECT_EQ(d.Size, want.sectors * 512);
      EXPECT_EQ(d.Geometry.BytesPerSector, want.log_sec);
      EXPECT_EQ(d.MediaType, 12u);  // fixed hard disk, never a floppy code
    }
    EXPECT_EQ(st.GetPhysInfo(2).SerialNumber, "S4EWNX0R123456");
  }
  fs::remove_all(root);
}

// A drive on a disk that names no model reaches the physical list as a copy of the drive: it
// carries the media type of its geometry (fixed hard disk), never the drive-type code, which
// would read as a floppy format.
TEST(LinuxStorageSysfsOnly, DriveOnADiskWithoutModel) {
  const fs::path root = fs::temp_directory_path() / ("storage_nomodel_" + std::to_string(getpid()));
  const fs::path b = root / "sys/block/vdb";
  WriteBlockSizes(b, 2097152, 512);
  Write(b / "dev", "254:16\n");
  // Creates the dev directory without a vdb node, so the disk cannot be opened.
  Write(root / "dev/.keep", "");
  // The whole disk is mounted, with no partition between; its number 254:16 matches the "dev" file
  // above.
  Write(root / "proc/self/mountinfo", "28 1 254:16 / / rw - ext4 /dev/vdb rw\n");
  {
    platform::ScopedFsRoot fixture(root.string());
    const auto storage = RefreshedStorage();
    const TSorvik_Storage& st = *storage;
    ASSERT_EQ(st.LogicalCount(), 1);
    ASSERT_EQ(st.PhysicalCount(), 1);
    const TDeviceInfo d = st.GetPhysInfo(0);
    // The kind shows that the physical entry is the copied drive and not a record built from the
    // disk.
    EXPECT_EQ(d.Kind, TDeviceInfoKind::dikLogicalDrive);
    EXPECT_EQ(d.MediaType, 12u);
    EXPECT_EQ(GetMediaTypeName(d.MediaType).find("3.5"), std::string::npos);
    EXPECT_EQ(d.Geometry.BytesPerSector, 512u);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace sorvik
