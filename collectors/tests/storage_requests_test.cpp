/*
 * Checks the exact requests the storage collector sends and how it reads the answers, with
 * FakeStorage in place of the platform's backend. A test gives its answers through OnRequest,
 * calls collector functions on the handle h, then looks at the request log and at the filled
 * structures. Input and answer buffers are spelled out byte by byte at the offsets of the Windows
 * structures, so a shifted field or a changed length shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "collectors/Sorvik_Storage.h"
#include "collectors/tests/storage_fake.h"
#include "platform/fsroot.h"

namespace sorvik {
namespace {

using platform::DeviceHandle;
using testing::FakeStorage;
using testing::Get32;
using testing::Put32;
using testing::Put64;

// Builds a zeroed buffer and lays each piece at its offset. Bytes that are not named are therefore
// expected to be zero, and a piece must fit within size.
std::vector<uint8_t> Bytes(std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> at,
                           size_t size) {
  std::vector<uint8_t> b(size, 0);
  for (const auto& [off, v] : at) std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(off));
  return b;
}

// The SCSI pass-through header a request must send: 44 bytes, sense at 48, data at 80.
std::vector<uint8_t> ScsiHeader(uint8_t cdb_len, uint32_t data_len, std::vector<uint8_t> cdb) {
  // The length is written low byte first, and its upper two bytes are fixed at zero: 192 becomes
  // C0 00 and 512 becomes 00 02. The three bytes at 6 are the command length, 24 sense bytes and
  // the direction, data in.
  return Bytes({{0, {44, 0}},
                {6, {cdb_len, 24, 1}},
                {12, {static_cast<uint8_t>(data_len), static_cast<uint8_t>(data_len >> 8), 0, 0}},
                {16, {2, 0, 0, 0}},
                {20, {80, 0, 0, 0}},
                {24, {48, 0, 0, 0}},
                {28, cdb}},
               44);
}

struct RequestsTest : ::testing::Test {
  // Members are built in the order of their declaration, so fake has to stand before scope, which
  // takes its address; on the way out scope is gone before fake is.
  RequestsTest() : scope(&fake) { h = fake.Add("\\\\.\\PhysicalDrive0"); }
  FakeStorage fake;
  platform::ScopedStorageBackend scope;
  DeviceHandle h;
};

TEST_F(RequestsTest, CommandBlocksLeaveAsGiven) {
  // Refusing everything is enough here, as the log records a request before it is answered.
  fake.OnRequest([](DeviceHandle, uint32_t, const std::vector<uint8_t>&, std::vector<uint8_t>&) {
    return false;
  });
  TDeviceInfo d;
  InitDeviceInfo(d);
  d.Number = 1;
  EXPECT_FALSE(InquiryByScsiPassThrough(h, d));
  EXPECT_FALSE(GetCDCapabilities(h, d));
  EXPECT_FALSE(ReadSMARTByScsiPassThrough(h, d));
  EXPECT_FALSE(IdentifyByAtaPassThrough(h, d));
  ASSERT_EQ(fake.log.size(), 4u);
  EXPECT_EQ(fake.log[0].code, platform::IOCTL_SCSI_PASS_THROUGH);
  EXPECT_EQ(fake.log[0].in, ScsiHeader(6, 192, {0x12, 0, 0, 0, 192, 0}));
  // 80 bytes before the data plus 192 bytes of data; the SMART request below has 80 + 512 = 592 in
  // the same way.
  EXPECT_EQ(fake.log[0].out_size, 272u);
  EXPECT_EQ(fake.log[1].in, ScsiHeader(6, 192, {0x1A, 0x08, 0x2A, 0, 192, 0}));
  EXPECT_EQ(fake.log[2].in, ScsiHeader(12, 512, {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x01, 0x4F, 0xC2,
                                                 0x01, 0xB0, 0, 0}));
  EXPECT_EQ(fake.log[2].out_size, 592u);
  EXPECT_EQ(fake.log[3].code, platform::IOCTL_ATA_PASS_THROUGH);
  // A 40-byte ATA header: the transfer length 512 at byte 8, the data offset 40 at byte 20, and
  // the command 0xEC, identify device, at byte 38. The 512 data bytes behind it make 552.
  EXPECT_EQ(fake.log[3].in, Bytes({{0, {40, 0, 3, 0}},
                                   {8, {0, 2, 0, 0}},
                                   {12, {3, 0, 0, 0}},
                                   {20, {40, 0, 0, 0}},
                                   {38, {0xEC}}},
                                  552));
}

// SMART over SCSI pass-through: the data, then the thresholds; both commands pass the
// platform's allow-list.
TEST_F(RequestsTest, SmartByScsiPassThroughReadsDataThenThresholds) {
  fake.OnRequest([](DeviceHandle, uint32_t code, const std::vector<uint8_t>& in,
                    std::vector<uint8_t>& out) {
    if (code != platform::IOCTL_SCSI_PASS_THROUGH || in.size() < 44) return false;
    out.assign(592, 0);
    std::copy(in.begin(), in.end(), out.begin());
    // The command block starts at byte 28 and its byte 3 is the SMART subcommand: 0xD0 reads the
    // data, 0xD1 the thresholds. The data starts at 80 and opens with a two-byte version, so the
    // first id is at 82.
    out[82] = in[28 + 3] == 0xD0 ? 194 : 9;  // the first attribute's id
    return true;
  });
  TDeviceInfo d;
  InitDeviceInfo(d);
  d.Number = 1;
  EXPECT_TRUE(ReadSMARTByScsiPassThrough(h, d));
  ASSERT_EQ(fake.log.size(), 2u);
  EXPECT_EQ(fake.log[1].in, ScsiHeader(12, 512, {0xA1, 0x08, 0x0E, 0xD1, 0x01, 0x01, 0x4F, 0xC2,
                                                 0x01, 0xB0, 0, 0}));
  for (const auto& r : fake.log) EXPECT_TRUE(platform::ScsiCdbAllowed(r.in.data() + 28, r.in[6]));
  EXPECT_EQ(d.SMART.Attribute[0].AttrID, 194);
  EXPECT_EQ(d.SMARTThresholds.Attribute[0].AttrID, 9);
  EXPECT_TRUE(d.SMARTSupport);
}

TEST_F(RequestsTest, SmartReadsNeverEnable) {
  std::vector<std::vector<uint8_t>> smart_in;
  fake.OnRequest([&](DeviceHandle, uint32_t code, const std::vector<uint8_t>& in,
                     std::vector<uint8_t>& out) {
    if (code != platform::SMART_RCV_DRIVE_DATA) return false;
    smart_in.push_back(in);
    // A 16-byte header and 512 bytes of SMART data. Attribute entries start at 18 and are 12 bytes
    // long, with the raw value 5 bytes into an entry, low byte first: 3, 2, 1 reads as 0x010203.
    out.assign(528, 0);
    out[16] = 1;       // version
    out[18] = 0xC2;    // attribute 194: temperature 41
    out[23] = 41;
    out[18 + 12] = 9;  // attribute 9: power-on hours 0x010203
    out[23 + 12] = 3;
    out[24 + 12] = 2;
    out[25 + 12] = 1;
    return true;
  });
  TDeviceInfo d;
  InitDeviceInfo(d);
  EXPECT_FALSE(ReadSMARTBySmartCommand(h, d));  // identify says SMART is off: nothing sent
  EXPECT_TRUE(fake.log.empty());
  // Both flags are set by hand, as no identify data was parsed into this record.
  d.SMARTSupport = d.SMARTActive = true;
  d.Number = 1;
  EXPECT_TRUE(ReadSMARTBySmartCommand(h, d));
  EXPECT_EQ(fake.Count(platform::SMART_SEND_DRIVE_COMMAND), 0);
  ASSERT_EQ(smart_in.size(), 2u);
  // The buffer size 512 comes first and the ATA registers follow from byte 4. The two 0xB0 bytes
  // are separate fields, drive/head and then the SMART command; the last byte set is the drive
  // number 1.
  EXPECT_EQ(smart_in[0], Bytes({{0, {0, 2, 0, 0, 0xD0, 1, 1, 0x4F, 0xC2, 0xB0, 0xB0, 0, 1}}}, 32));
  EXPECT_EQ(smart_in[1][4], 0xD1);
  EXPECT_EQ(d.Temperature, 41);
  EXPECT_EQ(d.PowerOnHours, 0x010203u);
}

TEST_F(RequestsTest, InvalidHandleSendsNothing) {
  TDeviceInfo d;
  InitDeviceInfo(d);
  TDiskGeometry g;
  TDiskLayout l;
  // Starting at 5 lets the checks below tell that a failed call resets the value to zero.
  int64_t len = 5;
  uint32_t n = 5;
  EXPECT_FALSE(GetDiskGeometry(INVALID_HANDLE_VALUE, g));
  EXPECT_FALSE(GetDiskLayout(INVALID_HANDLE_VALUE, l));
  EXPECT_FALSE(GetLengthInfo(INVALID_HANDLE_VALUE, len));
  EXPECT_FALSE(GetDeviceNumber(INVALID_HANDLE_VALUE, n));
  EXPECT_FALSE(IdentifyBySmartCommand(INVALID_HANDLE_VALUE, d));
  EXPECT_FALSE(QueryStorageDescriptor(INVALID_HANDLE_VALUE, d));
  EXPECT_EQ(GetStorageTemperature(INVALID_HANDLE_VALUE), 0);
  GetDeviceInfo(INVALID_HANDLE_VALUE, d, true);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(RequestsTest, LayoutsGptAndBoundedCounts) {
  fake.OnRequest([](DeviceHandle, uint32_t code, const std::vector<uint8_t>&,
                    std::vector<uint8_t>& out) {
    if (code == platform::IOCTL_DISK_GET_DRIVE_LAYOUT_EX) {
      // A 48-byte header and two entries of 144 bytes. The decoder must stop after two, the number
      // that fits in the answer, and not follow the count in the header.
      out.assign(48 + 144 * 2, 0);
      Put32(out, 0, 1);
      Put32(out, 4, 4000);  // claims more entries than it holds
      for (int i = 0; i < 2; ++i) {
        const size_t e = 48 + 144 * static_cast<size_t>(i);
        Put32(out, e, 1);
        // The entries start at 1 MiB and 2 MiB, so the second has the offset 2097152.
        Put64(out, e + 8, 1048576u * (i + 1));
        Put64(out, e + 16, 4096);
        Put32(out, e + 24, static_cast<uint32_t>(i + 1));
        Put32(out, e + 32, 0xC12A7328u + static_cast<uint32_t>(i));
      }
      return true;
    }
    if (code == platform::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS) {
      out.assign(32, 0);
      // Claims 77 extents, while 32 bytes hold the 8-byte header and a single extent of 24.
      Put32(out, 0, 77);
      Put32(out, 8, 3);
      Put64(out, 16, 512);
      Put64(out, 24, 1024);
      return true;
    }
    return false;  // the old layout request fails on GPT
  });
  TDiskLayout l;
  ASSERT_TRUE(GetDiskLayout(h, l));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].Style, TPartStyle::psGPT);
  EXPECT_EQ(l[0].Typ, 0);
  EXPECT_EQ(l[0].GPTType.D1, 0xC12A7328u);
  EXPECT_EQ(l[1].StartingOffset, 2097152);
  EXPECT_EQ(l[1].Number, 2u);
  TDiskExtents x;
  ASSERT_TRUE(GetDiskExtents(h, x));
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0], (TDiskExtent{3, 512, 1024}));
}

TEST_F(RequestsTest, DescriptorTextsWithinTheAnswer) {
  fake.OnRequest([](DeviceHandle, uint32_t code, const std::vector<uint8_t>& in,
                    std::vector<uint8_t>& out) {
    if (code != platform::IOCTL_STORAGE_QUERY_PROPERTY) return false;
    // Property 7 is the seek penalty query; any other property gets the device descriptor built
    // below.
    if (Get32(in, 0) == 7) {
      out.assign(12, 0);  // no seek penalty
      return true;
    }
    out.assign(64, 0);
    out[8] = 0;
    out[10] = 1;
    Put32(out, 12, 40);      // vendor
    Put32(out, 16, 45);      // product
    Put32(out, 20, 9000);    // revision offset outside the answer: ignored
    Put32(out, 24, 56);      // serial
    Put32(out, 28, 7);
    std::memcpy(out.data() + 40, "ACME", 5);
    // Ten bytes include the terminator and end just before the serial at 56. The double blank and
    // the trailing one must both vanish from the model.
    std::memcpy(out.data() + 45, "Stick  X ", 10);
    std::memcpy(out.data() + 56, "3130", 4);
    return true;
  });
  TDeviceInfo d;
  InitDeviceInfo(d);
  ASSERT_TRUE(QueryStorageDescriptor(h, d));
  EXPECT_EQ(d.Model, "ACME Stick X");
  EXPECT_EQ(d.Revision, "");
  EXPECT_EQ(d.SerialNumber, "10");
  EXPECT_EQ(d.BusType, 7u);
  EXPECT_TRUE(d.Removable);
  EXPECT_TRUE(d.HasNoSeekPenalty);
}

TEST_F(RequestsTest, SizeFromIdentifyAboveTwoTebibytes) {
  fake.OnRequest([](DeviceHandle, uint32_t, const std::vector<uint8_t>&, std::vector<uint8_t>&) {
    return false;  // geometry fails
  });
  TDeviceInfo d;
  InitDeviceInfo(d);
  // More than 32 bits can hold, so a decoder that used the low two words alone would give a wrong
  // size.
  const uint64_t sectors = 11721045168ull;  // 6 TB
  uint8_t* raw = reinterpret_cast<uint8_t*>(&d.IdentifyDeviceData);
  // The 48-bit sector count begins at word 100 of the identify data, which is byte 200, low byte
  // first.
  for (int i = 0; i < 8; ++i) raw[200 + i] = static_cast<uint8_t>(sectors >> (8 * i));
  GetDeviceInfo(h, d, false);
  EXPECT_EQ(d.Size, sectors * 512);
  EXPECT_EQ(fake.Count(platform::IOCTL_STORAGE_QUERY_PROPERTY), 0);  // no temperature
}

TEST_F(RequestsTest, AtMostOneHundredDiskInterfaces) {
  for (int i = 0; i < 101; ++i) fake.interfaces.push_back("/sys/block/d" + std::to_string(i));
  fake.interfaces[3] = "  ";
  // Only this path can be opened and asked for its number; the others are listed with 0.
  fake.Add("/sys/block/d7");
  fake.OnRequest([](DeviceHandle, uint32_t code, const std::vector<uint8_t>&,
                    std::vector<uint8_t>& out) {
    if (code != platform::IOCTL_STORAGE_GET_DEVICE_NUMBER) return false;
    out.assign(12, 0);
    out[4] = 42;
    return true;
  });
  std::vector<std::string> list;
  GetDiskInterfaces(list);
  ASSERT_EQ(list.size(), 99u);  // indexes 0..99, the blank one left out
  EXPECT_EQ(list[0], "0=/sys/block/d0");
  // d7 moves from index 7 to 6 because the blank entry before it was dropped.
  EXPECT_EQ(list[6], "42=/sys/block/d7");
  EXPECT_EQ(list.back(), "0=/sys/block/d99");
}

TEST_F(RequestsTest, DriveLetterSkipsVolumesWithoutNumber) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "storage_letters";
  fs::create_directories(root / "proc/self");
  std::ofstream(root / "proc/self/mountinfo")
      << "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n29 28 8:17 / /tmp rw - ext4 /dev/sdb1 rw\n";
  platform::ScopedFsRoot fixture(root.string());
  // Drive C opens but refuses the number request, so the search has to go on to D instead of
  // giving up or taking C for disk 0.
  const DeviceHandle c = fake.Add("\\\\.\\C:");
  fake.Add("\\\\.\\D:");
  fake.OnRequest([c](DeviceHandle hh, uint32_t code, const std::vector<uint8_t>&,
                     std::vector<uint8_t>& out) {
    if (code != platform::IOCTL_STORAGE_GET_DEVICE_NUMBER || hh == c) return false;
    out.assign(12, 0);
    return true;  // disk 0
  });
  EXPECT_EQ(GetDriveLetterByDeviceNumber(0), "D");
  EXPECT_EQ(GetDriveLetterByDeviceNumber(1), "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace sorvik
