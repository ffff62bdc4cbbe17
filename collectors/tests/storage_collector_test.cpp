/*
 * Runs the storage and disk collectors against invented hardware and checks what they find and
 * what survives saving and loading. One helper builds a file root whose mount table yields the
 * drive letters; another answers device requests for two disks and a volume on each. The storage
 * tests need both in place before a refresh, the disk test just the first. Besides the results,
 * the log of requests is searched for questions the collector should not have asked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "collectors/ORU_Disk.h"
#include "collectors/ORU_Storage.h"
#include "collectors/tests/storage_fake.h"
#include "platform/fsroot.h"

namespace sorvik {
namespace {

using platform::DeviceHandle;
using testing::FakeStorage;
using testing::Get32;
using testing::Put32;
using testing::Put64;
namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1048576;

// Drives C: ("/", on sda1) and D: ("/tmp", on sdb1).
struct TwoDrives {
  // The process id in the name keeps apart test processes that run at the same time.
  TwoDrives() : root(fs::temp_directory_path() / ("storage_collector_" + std::to_string(getpid()))) {
    fs::create_directories(root / "proc/self");
    std::ofstream(root / "proc/self/mountinfo")
        << "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n29 28 8:17 / /tmp rw - ext4 /dev/sdb1 rw\n";
    std::ofstream(root / "volume-space") << "4096 1000 500 400 255 /\n4096 2000 900 800 255 /tmp\n";
    fixture = std::make_unique<platform::ScopedFsRoot>(root.string());
  }
  ~TwoDrives() {
    // Ended by hand because members are destroyed after this body; otherwise the root would for a
    // while name a deleted folder.
    fixture.reset();
    fs::remove_all(root);
  }
  fs::path root;
  std::unique_ptr<platform::ScopedFsRoot> fixture;
};

// A file that cannot be opened gives an empty vector, which shows up later as a wrong model. The
// content is copied behind a 16-byte header into 528 bytes, so it may hold at most 512.
std::vector<uint8_t> Identify(const char* drive) {
  std::ifstream in(std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/ata/" + drive +
                       ".bin",
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two clone disks (same model and layout, own serials and SCSI targets) and a volume on each.
// The volumes answer from a volume manager's port (HaId 5), so only their extents can link
// them.
struct Clones {
  Clones() {
    disk[0] = fake.Add("\\\\.\\PhysicalDrive0");
    disk[1] = fake.Add("\\\\.\\PhysicalDrive1");
    vol[0] = fake.Add("\\\\.\\C:");
    vol[1] = fake.Add("\\\\.\\D:");
    // The callback captures this, so the object must not be copied or moved once it is built.
    fake.OnRequest([this](DeviceHandle h, uint32_t code, const std::vector<uint8_t>& in,
                          std::vector<uint8_t>& out) { return Answer(h, code, in, out); });
  }
  int DiskOf(DeviceHandle h) const {
    for (int i = 0; i < 2; ++i)
      if (h == disk[i] || h == vol[i]) return i;
    return -1;
  }
  // Plays the driver: true with a filled buffer, or false for a request the device does not
  // support. Buffers are zeroed first, so fields that are not set read as 0.
  bool Answer(DeviceHandle h, uint32_t code, const std::vector<uint8_t>& in,
              std::vector<uint8_t>& out) {
    const int n = DiskOf(h);
    const bool is_volume = h == vol[0] || h == vol[1];
    switch (code) {
      case platform::IOCTL_STORAGE_GET_DEVICE_NUMBER:
        out.assign(12, 0);
        Put32(out, 0, 7);
        Put32(out, 4, static_cast<uint32_t>(n));
        return true;
      case platform::IOCTL_DISK_GET_LENGTH_INFO:
        out.assign(8, 0);
        Put64(out, 0, is_volume ? 100 * kMiB : 1024 * kMiB);
        return true;
      case platform::IOCTL_SCSI_GET_ADDRESS:
        // Byte 4 is the port and byte 6 the target. Volumes say port 5 and disks port 0, so no
        // address matches a volume to its disk.
        out = {8, 0, 0, 0, static_cast<uint8_t>(is_volume ? 5 : 0), 0,
               static_cast<uint8_t>(n), 0};
        return true;
      case platform::IOCTL_STORAGE_QUERY_PROPERTY: {
        if (is_volume || Get32(in, 0) != 0) return false;
        out.assign(64, 0);
        // The offsets at 16 and 24 point to the product and serial texts. With its closing zero
        // the product takes bytes 40 to 50 and the serial 52 to 57, inside the 64.
        Put32(out, 16, 40);
        Put32(out, 24, 52);
        Put32(out, 28, 11);
        std::memcpy(out.data() + 40, "Clone Disk", 11);
        std::memcpy(out.data() + 52, n == 0 ? "SER-0" : "SER-1", 6);
        return true;
      }
      case platform::SMART_RCV_DRIVE_DATA: {
        if (is_volume || in.size() < 11) return false;
        out.assign(528, 0);
        // Byte 10 is the ATA command: 0xEC is identify, 0xB0 is SMART. Both disks return the same
        // identify data, so their model and serial number cannot tell them apart.
        if (in[10] == 0xEC) {
          const std::vector<uint8_t> id = Identify("hdd-wdc-wd5000aaks");
          std::copy(id.begin(), id.end(), out.begin() + 16);
        } else if (in[10] == 0xB0) {
          out[16] = 1;
          // The attribute table starts 2 bytes into the data, at 18, and 0xC2 is the temperature.
          // The raw value lies 5 bytes into an entry, so 38 goes to 23.
          out[18] = 0xC2;
          out[23] = 38;
        } else {
          return false;
        }
        return true;
      }
      case platform::IOCTL_STORAGE_GET_MEDIA_TYPES_EX:
        out.assign(40, 0);
        Put32(out, 0, 7);
        Put32(out, 4, 1);
        Put32(out, 16, 12);
        return true;
      case platform::IOCTL_DISK_GET_DRIVE_LAYOUT:  // both disks: 1..101 MiB and 101..301 MiB
        out.assign(8 + 32 * 2, 0);
        Put32(out, 0, 2);
        for (int i = 0; i < 2; ++i) {
          // Entries of 32 bytes follow an 8-byte header, so they start at 8 and 40.
          const size_t e = 8 + 32 * static_cast<size_t>(i);
          Put64(out, e, (i == 0 ? 1 : 101) * kMiB);
          Put64(out, e + 8, (i == 0 ? 100 : 200) * kMiB);
          Put32(out, e + 20, static_cast<uint32_t>(i + 1));
          out[e + 24] = 7;
          // The round trip expects true for the first entry, so 0xFF must count as a set flag.
          out[e + 25] = i == 0 ? 0xFF : 0;
        }
        return true;
      case platform::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS:
        if (!is_volume) return false;
        out.assign(32, 0);
        Put32(out, 0, 1);
        // Offset 1 MiB and length 100 MiB fit the first partition of either disk, so the disk
        // number has to decide: D: with number 1 gets PhysicalIndex 1 and LayoutIndex 0.
        Put32(out, 8, static_cast<uint32_t>(n));
        Put64(out, 16, 1 * kMiB);
        Put64(out, 24, 100 * kMiB);
        return true;
      default: return false;
    }
  }
  FakeStorage fake;
  DeviceHandle disk[2], vol[2];
};

TEST(StorageCollector, ClonedDisksLinkTheirOwnVolumes) {
  TwoDrives drives;
  Clones clones;
  // Declared after the clones, so it is destroyed before the fake it points to.
  platform::ScopedStorageBackend scope(&clones.fake);
  TSorvik_Storage s;
  // SMART reading is on by default, so it must be switched off before the refresh.
  s.SetSMARTDetect(false);
  s.RefreshData(TScanObjects::All());
  ASSERT_EQ(s.PhysicalCount(), 2);
  ASSERT_EQ(s.LogicalCount(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TDeviceInfo p = s.GetPhysInfo(i);
    EXPECT_EQ(p.Kind, TDeviceInfoKind::dikPhysicalDrive);
    EXPECT_EQ(p.Number, static_cast<uint32_t>(i));
    EXPECT_EQ(p.Model, "WDC WD5000AAKS-00TMA0");  // identify first, then the descriptor's gaps
    EXPECT_EQ(p.SerialNumber, "WD-WCAPW0493929");
    EXPECT_EQ(p.Size, 976773168ull * 512);  // no geometry: the identify sector count
    EXPECT_EQ(p.Layout.size(), 2u);
    const TDeviceInfo l = s.GetLogInfo(i);
    EXPECT_EQ(l.Drive, i == 0 ? 'C' : 'D');
    EXPECT_EQ(l.PhysicalIndex, i);
    EXPECT_EQ(l.LayoutIndex, 0);
    EXPECT_EQ(s.FindPhysical(i == 0 ? 'c' : 'd'), i);
  }
  // A scan reads no SMART values and no temperatures.
  for (const testing::Request& r : clones.fake.log) {
    EXPECT_FALSE(r.code == platform::SMART_RCV_DRIVE_DATA && r.in.size() > 10 && r.in[10] == 0xB0);
    EXPECT_FALSE(r.code == platform::IOCTL_STORAGE_QUERY_PROPERTY && Get32(r.in, 0) == 52);
  }
  EXPECT_EQ(s.GetPhysInfo(0).Temperature, 0);
  EXPECT_TRUE(s.GetPhysInfo(0).SMARTActive);  // from the identify data

  // Accessors outside the lists give all-zero records.
  EXPECT_EQ(s.GetPhysInfo(-1).PhysicalIndex, 0);
  EXPECT_EQ(s.GetPhysInfo(2).Model, "");
  EXPECT_EQ(s.GetLogInfoBySign('Z').Drive, 0);
  // Not found is -1 because 0 is a valid disk index. An all-zero record also carries index 0, so
  // that field does not show a failed lookup.
  EXPECT_EQ(s.FindPhysical('Z'), -1);

  // With SMART on, the values are read (the drive's identify data says SMART is enabled).
  TSorvik_Storage smart;
  smart.RefreshData(TScanObjects::All());
  EXPECT_EQ(smart.GetPhysInfo(0).Temperature, 38);
  // The log covers both scans. SMART is already enabled, so no command to switch it on may be
  // sent.
  EXPECT_EQ(clones.fake.Count(platform::SMART_SEND_DRIVE_COMMAND), 0);
}

TEST(StorageCollector, StorageRoundTrip) {
  TwoDrives drives;
  Clones clones;
  platform::ScopedStorageBackend scope(&clones.fake);
  TSorvik_Storage s;
  s.SetSMARTDetect(false);
  s.RefreshData(TScanObjects::All());
  const std::string file = (drives.root / "storage.sif").string();
  bool header = false;
  s.SaveToStorage(file, header);
  TSorvik_Storage back;
  bool read_header = false;
  ASSERT_TRUE(back.LoadFromStorage(file, read_header));
  ASSERT_EQ(back.PhysicalCount(), 2);
  ASSERT_EQ(back.LogicalCount(), 2);
  const TDeviceInfo p = back.GetPhysInfo(1), q = s.GetPhysInfo(1);
  EXPECT_EQ(p.Model, q.Model);
  EXPECT_EQ(p.SerialNumber, q.SerialNumber);
  EXPECT_EQ(p.Size, q.Size);
  EXPECT_EQ(p.Layout.size(), 2u);
  EXPECT_TRUE(p.Layout[0].BootIndicator);
  EXPECT_EQ(p.Kind, TDeviceInfoKind::dikUnknown);  // not read back
  EXPECT_EQ(std::memcmp(&p.IdentifyDeviceData.CommandSetSupport, &q.IdentifyDeviceData.CommandSetSupport, 6), 0);
  // Packed fields: compared as values, never bound to a reference.
  EXPECT_EQ(uint32_t{p.IdentifyDeviceData.Max48BitLBA[0]}, uint32_t{q.IdentifyDeviceData.Max48BitLBA[0]});
  const TDeviceInfo l = back.GetLogInfo(1);
  EXPECT_EQ(l.Drive, 'D');
  EXPECT_EQ(l.PhysicalIndex, 1);
  ASSERT_EQ(l.DiskExtents.size(), 1u);
  EXPECT_EQ(l.DiskExtents[0].DiskNumber, 1u);
}

TEST(DiskCollector, LettersAndStoredDrives) {
  TwoDrives drives;
  TSorvik_Disk d;
  d.RefreshData(TScanObjects::All());
  // Two letters, C and D, not an optical drive.
  EXPECT_EQ(d.AvailableDisks(), "CD");
  d.SetDrive("D:");
  EXPECT_EQ(d.MediaType(), TMediaType::dtFixed);
  EXPECT_EQ(d.FileSystem(), "ext4");
  EXPECT_GT(d.DiskCapacity(), 0);
  const int64_t tmp_capacity = d.DiskCapacity();
  EXPECT_EQ(d.GetCD(), 0);
  TStrings flags;
  d.GetFileFlagsStr(flags);
  ASSERT_EQ(flags.size(), 12u);
  EXPECT_EQ(flags[6], "Long Filenames=1");

  const std::string file = (drives.root / "disk.sif").string();
  bool header = false;
  d.SaveToStorage(file, header);
  TSorvik_Disk stored;
  bool read_header = false;
  stored.LoadFromStorage(file, read_header);
  EXPECT_EQ(stored.AvailableDisks(), "CD");
  stored.SetDrive("D:");  // the stored values of D
  EXPECT_EQ(stored.DiskCapacity(), tmp_capacity);
  EXPECT_EQ(stored.FileSystem(), "ext4");
  EXPECT_EQ(stored.Drive(), "D:");
}

}  // namespace
}  // namespace sorvik
