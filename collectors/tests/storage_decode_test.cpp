/*
 * Checks how the storage collector decodes bytes and text held in memory, without opening a
 * device. Serial numbers, instance ids, name tables, the merge of two device records and the
 * 512-byte ATA identify block are run on known input and compared with fixed results. The identify
 * tests load drive dumps from the fixture directory, copy them into _IDENTIFY_DEVICE_DATA and
 * compare the parsed fields with recorded hdparm text, or patch one word of a dump and watch the
 * SMART flags. Records pass through InitDeviceInfo before they are merged or parsed into, and some
 * expectations rest on the values it sets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Storage.h"
#include "collectors/Sorvik_WinIOCTL.h"

namespace sorvik {
namespace {

// A file that cannot be opened gives an empty string, not an error, so callers check the size
// before they copy a fixed number of bytes out of it.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/ata/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length is passed along with the pointer, so zero bytes inside the string reach the decoder.
std::string Serial(const std::string& bytes) {
  return DecodeSerialNumber(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(StorageDecode, SerialNumbers) {
  // This system reports no Windows generation: hexadecimal serials are decoded, not swapped.
  const struct {
    // Inputs with zero bytes need an explicit length, as a plain literal would end at the first
    // one. "3130" is the pairs 0x31 and 0x30, hence "10"; "5A4B" is 0x5A and 0x4B, hence "ZK".
    std::string bytes, want;
  } cases[] = {
      {std::string("3130\0\0", 6), "10"},
      {"WD-WX1234      ", "WD-WX1234"},
      {"5A4B", "ZK"},
      {std::string("AB\0CD", 5), "ABCD"},               // one zero byte does not end the walk
      {std::string("AB\0\0CD", 6), "AB"},               // two do
      {std::string("A\x01\0B\0\0", 6), "AB"},            // a control byte is skipped only
      {"313", "1"},                                      // an odd last character is not looked at
      {"3A1F", "3A1F"},                                  // 0x1F is below 32: plain text
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Serial(c.bytes), c.want) << c.bytes;
}

TEST(StorageDecode, SerialFromInstanceId) {
  EXPECT_EQ(GetSerialFromInstanceId(
                "\\\\?\\usbstor#disk&ven_sandisk&prod_cruzer&rev_1.00#4C530001&0#{53f56307-b6bf}"),
            "4C530001");  // 4C 53 00 01: "00" is no character, so the text stays
  // The part after the last "&" is cut off first; the rest is the pairs 31 to 35, which decode to
  // "12345".
  EXPECT_EQ(GetSerialFromInstanceId("USBSTOR\\DISK&VEN_X\\3132333435&0\\x"), "12345");
  EXPECT_EQ(GetSerialFromInstanceId("no separators"), "");
}

TEST(StorageDecode, NameTables) {
  // Type 7 is Primary with 1 and Logical with 2, so the first argument decides there. Types 5 and
  // 15 give Extended, and 0x87 is FT with 1 but Logical with 2.
  EXPECT_EQ(GetPartitionKindStr(1, 7), "Primary");
  EXPECT_EQ(GetPartitionKindStr(2, 7), "Logical");
  EXPECT_EQ(GetPartitionKindStr(1, 5), "Extended");
  EXPECT_EQ(GetPartitionKindStr(1, 0x87), "FT");
  EXPECT_EQ(GetPartitionKindStr(2, 0x87), "Logical");
  EXPECT_EQ(GetPartitionKindStr(3, 15), "Extended");
  EXPECT_EQ(GetPartitionTypeStr(15), "FAT32");
  EXPECT_EQ(GetPartitionTypeStr(238), "Unknown");
  EXPECT_EQ(GetPartitionTypeStr(133), "Linux Entended");
  EXPECT_EQ(GetMediaTypeName(12), "Fixed hard disk media");
  EXPECT_EQ(GetMediaTypeName(84), GetMediaTypeName(83));
  // A code without a name is shown in lowercase hexadecimal without padding: 91 is 0x5b and 1000
  // is 0x3e8.
  EXPECT_EQ(GetMediaTypeName(91), "Unknown (0x5b)");
  EXPECT_EQ(GetMediaTypeName(0), "Unknown (0x0)");
  EXPECT_EQ(GetMediaTypeName(1000), "Unknown (0x3e8)");
  EXPECT_EQ(GetMediaTypeName(14), "3.5\" ,  640KB,  512 bytes/sector");
  EXPECT_EQ(GetMediaTypeName(92), "STK 9940");
  // 0x87 is type 7 with the top bit set and 0xC7 is type 7 with the top two bits set; both count
  // as recognized, while 0x83 does not.
  EXPECT_TRUE(IsRecognizedPartition(0x87));
  EXPECT_FALSE(IsRecognizedPartition(0x83));
  EXPECT_TRUE(IsRecognizedPartition(0xC7));
  EXPECT_FALSE(IsFTPartition(7));
}

TEST(StorageDecode, MergeFillsGapsOnly) {
  TDeviceInfo src, dst;
  InitDeviceInfo(src);
  InitDeviceInfo(dst);
  src.SerialNumber = "SERIAL-LONG";
  src.DeviceType = 7;
  src.Model = "Model";
  src.HaId = 2;
  src.Size = 99;
  src.SMART.Version = 1;
  src.SMART.Attribute[0].AttrID = 9;
  // A three-character serial counts as a gap and gives way to the longer one, while the
  // five-character serial further down is kept.
  dst.SerialNumber = "abc";
  dst.DeviceType = kDeviceTypeUnknown;
  MergeDeviceInfo(src, dst);
  EXPECT_EQ(dst.SerialNumber, "SERIAL-LONG");
  EXPECT_EQ(dst.DeviceType, 7u);
  EXPECT_EQ(dst.Model, "Model");
  EXPECT_EQ(dst.HaId, 2);
  EXPECT_EQ(dst.Size, 0u);  // not touched
  EXPECT_EQ(dst.SMART.Attribute[0].AttrID, 9);

  // Filled values stay; an empty source never wipes SMART values already read.
  TDeviceInfo other;
  InitDeviceInfo(other);
  other.SerialNumber = "X12345678";
  other.DeviceType = 2;
  other.Model = "Other";
  // A copy of the merged record, so the second merge starts from fields that are already filled.
  TDeviceInfo keep = dst;
  keep.SerialNumber = "12345";
  MergeDeviceInfo(other, keep);
  EXPECT_EQ(keep.SerialNumber, "12345");
  EXPECT_EQ(keep.DeviceType, 7u);
  EXPECT_EQ(keep.Model, "Model");
  EXPECT_EQ(keep.SMART.Version, 1);
  EXPECT_EQ(keep.SMART.Attribute[0].AttrID, 9);
}

// hdparm -I: "\tModel Number:       X" and the "SMART feature set" line ("*" when enabled).
std::string HdparmField(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the search, so the name has to end right where the label ends. The
    // first matching line wins.
    const size_t at = line.find(name + ":");
    if (at != std::string::npos) return Trim(line.substr(at + name.size() + 1));
  }
  // The marker keeps a missing line apart from a line whose value is empty.
  return "<absent>";
}

TEST(StorageDecode, IdentifyDataAgreesWithHdparm) {
  for (const char* drive :
       {"hdd-laptop-toshiba-mk1651gsy", "hdd-pata-maxtor-96147h8", "hdd-wdc-wd5000aaks",
        "ssd-intel-ssdsa2cw120g3", "ssd-samsung-mmcqe28g8mup"}) {
    SCOPED_TRACE(drive);
    const std::string bin = Fixture(std::string(drive) + ".bin");
    const std::string peer = Fixture(std::string(drive) + ".hdparm-I.txt");
    // Stops the test here, since the memcpy below reads 512 bytes whatever the file held.
    ASSERT_EQ(bin.size(), 512u);
    _IDENTIFY_DEVICE_DATA raw;
    std::memcpy(&raw, bin.data(), 512);
    const _IDENTIFY_DEVICE_DATA before = raw;
    TDeviceInfo d;
    InitDeviceInfo(d);
    ParseIdentifyData(raw, d);
    EXPECT_EQ(std::memcmp(&raw, &before, 512), 0);  // the input is not changed
    // ATA text has the two bytes of each word swapped and is padded with spaces, so a match with
    // hdparm proves both the swap and the trimming.
    EXPECT_EQ(d.Model, HdparmField(peer, "Model Number"));
    EXPECT_EQ(d.SerialNumber, HdparmField(peer, "Serial Number"));
    EXPECT_EQ(d.Revision, HdparmField(peer, "Firmware Revision"));
    const size_t smart = peer.find("SMART feature set");
    EXPECT_EQ(d.SMARTSupport, smart != std::string::npos);
    // Cuts out the part of the line before the feature name, where hdparm puts its "*" mark. The
    // search runs backwards from the name to the preceding line break.
    const size_t line = peer.rfind('\n', smart);
    EXPECT_EQ(d.SMARTActive, peer.substr(line, smart - line).find('*') != std::string::npos);
    // hdparm's "LBA48 user addressable sectors" (when listed) is the 48-bit count.
    const std::string lba48 = HdparmField(peer, "LBA48  user addressable sectors");
    if (lba48 != "<absent>") {
      EXPECT_EQ(std::to_string(IdentifySectorCount(raw)), lba48);
    }
  }
}

// SMART is active only while it is supported and word 85 says it is enabled (word 87 valid).
TEST(StorageDecode, SmartIsActiveOnlyWhenIdentifySaysEnabled) {
  const std::string bin = Fixture("hdd-wdc-wd5000aaks.bin");
  ASSERT_EQ(bin.size(), 512u);
  struct Case {
    // The word numbered w has the clear bits removed and then the set bits added. For word 87,
    // clearing 0xC000 and setting 0x8000 leaves the top two bits as 10, while a valid word has 01
    // there.
    const char* what;
    int w;
    uint16_t clear, set;
    bool support, active;
  };
  const Case cases[] = {
      {"as the drive reports it", 85, 0, 0, true, true},
      {"word 85: disabled", 85, 0x0001, 0, true, false},
      {"word 87: not valid", 87, 0xC000, 0x8000, true, false},
      {"word 82: not supported", 82, 0x0001, 0, false, false},
      {"word 83: not valid", 83, 0xC000, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case patches a fresh copy of the dump, so changes do not add up from case to case.
    std::string bytes = bin;
    uint16_t w;
    // Word n starts at byte 2 * n, so word 85 is at byte 170.
    std::memcpy(&w, &bytes[2 * c.w], 2);
    w = static_cast<uint16_t>((w & ~c.clear) | c.set);
    std::memcpy(&bytes[2 * c.w], &w, 2);
    _IDENTIFY_DEVICE_DATA raw;
    std::memcpy(&raw, bytes.data(), 512);
    TDeviceInfo d;
    InitDeviceInfo(d);
    ParseIdentifyData(raw, d);
    EXPECT_EQ(d.SMARTSupport, c.support);
    EXPECT_EQ(d.SMARTActive, c.active);
  }
}

TEST(StorageDecode, GarbageIdentifyKeepsOnlyRawBytes) {
  _IDENTIFY_DEVICE_DATA raw{};
  // "AB\x01C" once the words are swapped.
  raw.ModelNumber[0] = 'B';
  raw.ModelNumber[1] = 'A';
  raw.ModelNumber[2] = 'C';
  raw.ModelNumber[3] = 0x01;
  // After the swap the serial is "S" followed by zero bytes, which must not replace the serial
  // already in the record.
  raw.SerialNumber[1] = 'S';
  TDeviceInfo d;
  InitDeviceInfo(d);
  d.SerialNumber = "kept";
  ParseIdentifyData(raw, d);
  EXPECT_EQ(d.Model, "");
  EXPECT_EQ(d.SerialNumber, "kept");
}

}  // namespace
}  // namespace sorvik
