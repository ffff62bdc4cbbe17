/*
 * Checks the STORAGE, STORAGEDEVICE and DISK sections against three kinds of source: device lists
 * built by hand, a fixture mount table, and the output of lsblk and df on the running machine. The
 * first two fix exact texts and positions. The third works out which disks must appear and looks
 * for each among the rows, and it is skipped when lsblk prints nothing. Sections are looked up by
 * name, so their order in the stream does not matter here.
 */
#include "scan/DiskStorageSections.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>

#include "collectors/RtlUtils.h"
#include "platform/fsroot.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::SectionsByName;
using testing::Value;

using testing::StringOutput;
using testing::TempDir;

// Builds a logical volume on physical disk 0. Its layout_index picks the partition that the row
// describes: index 0 is type 7 with the boot flag and is written as NTFS, index 1 is type 238
// without it and is written as Unknown.
sorvik::TDeviceInfo Volume(char drive, uint32_t type, int layout_index, size_t partitions) {
  sorvik::TDeviceInfo d;
  sorvik::InitDeviceInfo(d);
  d.Drive = drive;
  d.DeviceType = type;
  d.PhysicalIndex = 0;
  d.LayoutIndex = layout_index;
  for (size_t i = 0; i < partitions; ++i) {
    sorvik::TPartitionInfo p;
    p.Number = static_cast<uint32_t>(i + 1);
    p.Typ = i == 0 ? 7 : 238;
    p.BootIndicator = i == 0;
    d.Layout.push_back(p);
  }
  return d;
}

TEST(ScanStorage, RowsOfTheDeviceLists) {
  sorvik::TDeviceInfo disk;
  sorvik::InitDeviceInfo(disk);
  disk.Model = "WDC WD5000AAKS-00TMA0";
  disk.SerialNumber = "WD-WCAPW0493929";
  // Divided by 1048576 and rounded down this is 476940, the MB figure in DEVICE; in GiB it is
  // 465.76. The geometry below multiplies to 500105249280 bytes, which would give 476937 MB, so
  // the text must follow Size.
  disk.Size = 500107862016;
  disk.MediaType = 12;
  disk.Geometry = {60801, 12, 255, 63, 512};
  const sorvik::TDeviceInfoArray physical = {disk};
  // POS is the place in this list and not a count of written rows. The three skipped volumes
  // therefore leave a gap, and the second row has POS 5.
  const sorvik::TDeviceInfoArray logical = {
      Volume('C', 7, 0, 2),   // POS 1
      Volume('E', 2, 0, 1),   // CD-ROM: no row
      Volume('D', 7, 0, 0),   // no partitions: no row
      Volume('F', 7, -1, 2),  // not linked: no row
      Volume('G', 7, 1, 2),   // POS 5
  };
  for (const char sep : {'.', ','}) {
    SCOPED_TRACE(sep);
    // The separator is global state. It is put back right after the write and before the first
    // ASSERT, which may leave the test early, so a failure cannot pass the comma on to other
    // tests.
    const char saved = sorvik::FormatSettings().DecimalSeparator;
    sorvik::FormatSettings().DecimalSeparator = sep;
    StringOutput out;
    ScanContext ctx(out);
    WriteStorageSections(ctx, physical, logical);
    sorvik::FormatSettings().DecimalSeparator = saved;
    auto secs = SectionsByName(ctx);
    const ScanSection& s = secs["STORAGE"];
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(Value(s, "POS"), "1");
    EXPECT_EQ(Value(s, "PHYSICALINDEX"), "0");
    EXPECT_EQ(Value(s, "DEVICE"), "WDC WD5000AAKS-00TMA0 - 476940 MB");
    EXPECT_EQ(Value(s, "CAPACITY"), std::string("465") + sep + "76");
    EXPECT_EQ(Value(s, "MEDIATYPE"), "Fixed hard disk media");
    EXPECT_EQ(Value(s, "CYLINDERCOUNT"), "60801");
    const ScanSection& d = secs["STORAGEDEVICE"];
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(Value(d, "POS", 0), "1");
    EXPECT_EQ(Value(d, "DRIVE", 0), "C");
    EXPECT_EQ(Value(d, "PARTITIONTYPE", 0), "Primary");
    EXPECT_EQ(Value(d, "PARTITIONSYSTEM", 0), "NTFS");
    EXPECT_EQ(Value(d, "BOOTINDICATOR", 0), "1");
    EXPECT_EQ(Value(d, "POS", 1), "5");
    EXPECT_EQ(Value(d, "PARTITIONTYPE", 1), "Logical");
    EXPECT_EQ(Value(d, "PARTITIONSYSTEM", 1), "Unknown");
    EXPECT_EQ(Value(d, "BOOTINDICATOR", 1), "0");
  }
  // An empty logical list still writes STORAGEDEVICE.
  StringOutput out;
  ScanContext ctx(out);
  WriteStorageSections(ctx, {}, {});
  auto secs = SectionsByName(ctx);
  // The check uses count because indexing by name would create a missing section and hide its
  // absence.
  EXPECT_EQ(secs.count("STORAGEDEVICE"), 1u);
  // The value is exactly 256 * 2^30, and the two decimals are kept even when they are zero.
  EXPECT_EQ(GiBText(274877906944), "256.00");
}

TEST(ScanDisks, PositionsStartAtTwo) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/proc/self");
  std::ofstream(dir.path() + "/proc/self/mountinfo")
      << "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n29 28 8:17 / /tmp rw - ext4 /dev/sdb1 rw\n";
  // In each line the second number is read back as TOTALCLUSTERS and the fourth as FREECLUSTERS.
  // For /tmp that is 2000 and 800; the third number, 900, is not the one used.
  std::ofstream(dir.path() + "/volume-space") << "4096 1000 500 400 255 /\n4096 2000 900 800 255 /tmp\n";
  platform::ScopedFsRoot root(dir.path());
  StringOutput out;
  ScanContext ctx(out);
  ScanDisks(ctx);
  auto secs = SectionsByName(ctx);
  const ScanSection& s = secs["DISK"];
  ASSERT_EQ(s.rows.size(), 2u);
  // Letters are given in mount order from C, and POS equals the letter counted from A as 0: C is
  // 2, D is 3.
  EXPECT_EQ(Value(s, "POS", 0), "2");
  EXPECT_EQ(Value(s, "DISK", 0), "C");
  EXPECT_EQ(Value(s, "POS", 1), "3");
  EXPECT_EQ(Value(s, "DISK", 1), "D");
  EXPECT_EQ(Value(s, "DISKTYPE", 1), "Fixed");
  EXPECT_EQ(Value(s, "FILESYSTEM", 1), "ext4");
  EXPECT_EQ(Value(s, "TOTALCLUSTERS", 1), "2000");  // the fixture's space, not the live /tmp's
  EXPECT_EQ(Value(s, "FREECLUSTERS", 1), "800");
}

// Returns what the command writes to standard output. The result is also empty when popen fails,
// so callers treat an empty text as a missing tool.
std::string RunCommand(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
    pclose(p);
  }
  return text;
}

// This machine: STORAGE against lsblk, DISK C: against df.
TEST(ScanStorage, AgreesWithLsblkAndDf) {
  // The regular expression below expects the pairs in exactly this column order, so the two must
  // be changed together. The -b option gives sizes in bytes.
  const std::string lsblk =
      RunCommand("lsblk -b -n -P -o NAME,SIZE,SERIAL,TYPE,MODEL,MOUNTPOINT,PKNAME 2>/dev/null");
  if (lsblk.empty()) GTEST_SKIP() << "no lsblk";
  StringOutput out;
  ScanContext ctx(out);
  ScanStorage(ctx);
  ScanDisks(ctx);
  const std::string df = RunCommand("df -B1 --output=size,avail / 2>/dev/null | tail -1");
  auto secs = SectionsByName(ctx);
  const ScanSection& storage = secs["STORAGE"];

  // The disks to expect: those with a model, and the one "/" lies on.
  const std::regex row(R"re(NAME="([^"]*)" SIZE="(\d*)" SERIAL="([^"]*)" TYPE="([^"]*)" MODEL="([^"]*)" MOUNTPOINT="([^"]*)" PKNAME="([^"]*)")re");
  std::map<std::string, std::pair<uint64_t, std::string>> expected;
  std::string root_disk;
  for (std::sregex_iterator it(lsblk.begin(), lsblk.end(), row), end; it != end; ++it) {
    const std::string name = (*it)[1], type = (*it)[4];
    // When "/" is mounted from a partition such as sda1, the disk is its parent in PKNAME, here
    // sda. A file system directly on the disk gives the row's own name.
    if ((*it)[6] == "/") root_disk = type == "disk" ? name : std::string((*it)[7]);
    // Without udev lsblk knows no serial; the kernel's serial file is the peer then.
    std::string serial = sorvik::Trim((*it)[3].str());
    if (serial.empty()) {
      std::ifstream("/sys/block/" + name + "/serial") >> serial;
      if (serial.empty()) std::ifstream("/sys/block/" + name + "/device/serial") >> serial;
    }
    // The size pattern also matches an empty text, on which stoull would throw, so emptiness is
    // tested first. Compressed memory devices (zram) are not expected as disks.
    if (type == "disk" && !(*it)[2].str().empty() && std::stoull((*it)[2]) > 0 &&
        name.rfind("zram", 0) != 0)
      expected[name] = {std::stoull((*it)[2]), serial};
  }
  // A second pass is needed because the disk under "/" is known only after all rows were read, and
  // its own row may come before that of the partition.
  for (std::sregex_iterator it(lsblk.begin(), lsblk.end(), row), end; it != end; ++it) {
    const std::string name = (*it)[1];
    if (!expected.count(name) || (!(*it)[5].str().empty()) || name == root_disk) continue;
    expected.erase(name);
  }
  // With nothing expected, the loop below would pass without checking a single disk.
  ASSERT_FALSE(expected.empty());
  for (const auto& [name, disk] : expected) {
    SCOPED_TRACE(name);
    bool found = false;
    for (size_t r = 0; r < storage.rows.size(); ++r) {
      const std::string device = Value(storage, "DEVICE", r);
      // The leading space makes the whole number count: " 940 MB" does not match a device ending
      // in "476940 MB".
      const std::string mib = " " + std::to_string(disk.first / 1048576) + " MB";
      // The length is compared first because the subtraction would wrap around for a shorter text,
      // and compare would then throw.
      if (device.size() >= mib.size() && device.compare(device.size() - mib.size(), mib.size(), mib) == 0 &&
          Value(storage, "SERIALNUMBER", r) == disk.second)
        found = true;
    }
    EXPECT_TRUE(found);
  }

  const ScanSection& disk = secs["DISK"];
  ASSERT_GE(disk.rows.size(), 1u);
  EXPECT_EQ(Value(disk, "DISK", 0), "C");
  uint64_t size = 0, avail = 0;
  ASSERT_EQ(std::sscanf(df.c_str(), "%lu %lu", &size, &avail), 2);
  EXPECT_EQ(Value(disk, "CAPACITY", 0), std::to_string(size / 1048576));
  // Free space moves while other programs write: within 64 MiB.
  EXPECT_NEAR(std::stod(Value(disk, "FREESPACE", 0)), static_cast<double>(avail / 1048576), 64);
}

}  // namespace
}  // namespace scan
