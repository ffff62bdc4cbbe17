// The SMBIOS collector in the compound file: the raw table record, a save-then-load round
// trip, and the property form for storages without the raw table.
#include <gtest/gtest.h>

#include "collectors/ORU_SMBIOS.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/tests/smbios_builder.h"
#include "platform/fsroot.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

using test::Bytes;
using test::SmbiosBuilder;

// Saves a decoded collector to a compound file, loads it into a fresh one and compares the two.
// With the raw table record in the file, the loaded collector can decode everything again; once
// that record is deleted, it falls back on the "Properties" lines, which carry fewer fields, and
// the test clears or skips those before comparing. The record's 16-byte header is also checked
// alone on a collector without a table. A collector filled from storage refuses to be saved again.
const std::string kFixtures = std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/smbios/";

// An HP table with what only the raw table keeps: NIC lists, rack locator, contained
// elements and handles.
Bytes HPTable() {
  SmbiosBuilder b(2, 7);
  // A body starts behind the 4-byte structure header, so structure offset N is index N - 4
  // throughout; 0x1B - 4 gives 23 bytes for a structure 27 long. sys[0] is thus offset 4, the
  // number of the maker string.
  Bytes sys(0x1B - 4, 0);
  sys[0] = 1;
  b.Add(1, sys, {"HPE"});
  Bytes board(0x11 - 4, 0);
  // One contained handle, 0x0022 with its low byte first, fills offsets 0x0F and 0x10 and so the
  // length of 0x11.
  board[0x0E - 4] = 1;
  board[0x0F - 4] = 0x22;
  b.Add(2, board);
  Bytes chassis(0x1B - 4, 0);
  chassis[0x05 - 4] = 0x17;
  // Two contained elements of three bytes each: the loop writes 1 to 6 from 0x15, ending right at
  // the length of 0x1B. Element 0 is {1, 2, 3} and element 1 is {4, 5, 6}, which the load test
  // asks for.
  chassis[0x13 - 4] = 2;
  chassis[0x14 - 4] = 3;
  for (int i = 0; i < 6; ++i) chassis[0x15 - 4 + i] = static_cast<uint8_t>(i + 1);
  b.Add(3, chassis);
  // These 16 bytes are expected to decode as two NIC entries.
  Bytes nic(0x14 - 4, 0x11);
  b.Add(221, nic);
  Bytes rack(0x0B - 4, 0);
  rack[0] = 1;
  b.Add(204, rack, {"Rack 7"});
  b.End();
  return b.Table();
}

void Decode(TSorvik_SMBIOS& s, const std::string& root_dir) {
  platform::ScopedFsRoot root(root_dir);
  s.RefreshData(TScanObjects::All());
}

// Values that the stored form gives differently by its nature: the table now starts behind
// its 16-byte header.
void AlignTableOffsets(const TSorvik_SMBIOS& from, TSorvik_SMBIOS& to) {
  to.StructStart = from.StructStart;
  to.StructLength = from.StructLength;
  // After this copy the directory says nothing about the load, so the raw bytes have to be
  // compared separately.
  to.StructTables = from.StructTables;
}

TEST(SmbiosStorage, SaveThenLoadGivesTheSameCollector) {
  const std::string t480 = kFixtures + "laptop-lenovo-thinkpad-t480.bin";
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "T480" : "HP");
    platform::testing::TempDir dir;
    if (which == 0) {
      test::DumpBinToSysfs(test::ReadBytes(t480), dir.path());
    } else {
      SmbiosBuilder dummy(2, 7);
      test::WriteBytes(dir.path() + "/sys/firmware/dmi/tables/DMI", HPTable());
      Bytes ep = dummy.EntryPoint(SmbiosBuilder::Entry::k32, 0);
      test::WriteBytes(dir.path() + "/sys/firmware/dmi/tables/smbios_entry_point", ep);
    }
    TSorvik_SMBIOS a;
    Decode(a, dir.path());
    ASSERT_GT(a.StructTables.size(), 3u);
    if (which == 1) {
      // Shows that the fields only the raw table keeps were really filled; otherwise two empty
      // collectors would compare equal further down.
      ASSERT_EQ(a.HPBIOSiSCINICPCIMACInfoCount(), 2);
      ASSERT_EQ(a.ChassisContainedElementCount, 2);
      ASSERT_EQ(a.HPProLiantSystemRackLocator.RackName, "Rack 7");
    }
    const std::string file = dir.path() + "/store.cf";
    // Passed by reference: the save clears it once the header is written.
    bool header = true;
    a.SaveToStorage(file, header);
    EXPECT_FALSE(header);

    TSorvik_SMBIOS b;
    bool read_header = true;
    ASSERT_TRUE(b.LoadFromStorage(file, read_header));
    EXPECT_FALSE(b.ReadLocalMemory);
    EXPECT_FALSE(b.LiveData());
    EXPECT_TRUE(b.DataAvailable());
    EXPECT_EQ(b.StructStart, 16u);
    // Compared before the offsets are aligned, while b still has the positions it loaded.
    EXPECT_EQ(b.RawTableRecord(), a.RawTableRecord());
    AlignTableOffsets(a, b);
    // The stored revision holds one decimal digit each.
    a.RevisionMajor = std::min<uint8_t>(a.RevisionMajor, 9);
    // The casts pick the base type's comparison, leaving out what the collector class adds, such
    // as its state as a live or loaded reader.
    EXPECT_TRUE(static_cast<const TSMBIOS_Data&>(a) == static_cast<const TSMBIOS_Data&>(b));
    if (which == 1) {
      EXPECT_EQ(b.GetCHCE(1), (std::vector<uint8_t>{4, 5, 6}));
      EXPECT_EQ(b.GetHP221(1), a.GetHP221(1));
    }
    // Stored data is never written back.
    bool again = false;
    EXPECT_THROW(b.SaveToStorage(file, again), EAbort);
  }
}

TEST(SmbiosStorage, RawTableRecordHeader) {
  TSorvik_SMBIOS s;
  s.MajorVersion = 3;
  s.MinorVersion = 4;
  s.StructCount = 0x0102;
  struct Case {
    uint8_t major, minor, byte;
  } cases[] = {{2, 8, 0x28}, {3, 0, 0x30}, {40, 0, 0x90}, {0, 12, 0x09}};
  for (const Case& c : cases) {
    s.RevisionMajor = c.major;
    s.RevisionMinor = c.minor;
    const std::vector<uint8_t> r = s.RawTableRecord();
    // No table is loaded, so the record is the header alone.
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 7), (Bytes{0x53, 0x4D, 0x42, 0x49, 0x4F, 0x53, 0x00}));
    EXPECT_EQ(r[7], 3);
    EXPECT_EQ(r[8], 4);
    // The structure count 0x0102 follows in bytes 10 and 11, low byte first.
    EXPECT_EQ(r[9], c.byte);
    EXPECT_EQ(r[10], 2);
    EXPECT_EQ(r[11], 1);
  }
}

TEST(SmbiosStorage, PropertyFormWithoutTheRawTable) {
  platform::testing::TempDir dir;
  test::DumpBinToSysfs(test::ReadBytes(kFixtures + "desktop-gigabyte-x399.bin"), dir.path());
  TSorvik_SMBIOS a;
  Decode(a, dir.path());
  ASSERT_GT(a.SystemSlotCount(), 0);
  const std::string file = dir.path() + "/store.cf";
  bool header = false;
  a.SaveToStorage(file, header);
  {
    TStoragePtr root = OpenStorageFileForWrite(file);
    TStoragePtr area = root->OpenSubStorage("SMBIOS", STG_WRITE, false);
    ASSERT_TRUE(area);
    // The record and the area that holds it share one name; only the stream inside goes, and
    // "Properties" stays.
    area->DeleteElement("SMBIOS");
    TStrings props;
    ASSERT_TRUE(ReadStreamLines(*area, "Properties", props, nullptr));
    props.push_back("Revision=2.8");
    WriteStreamLines(*area, "Properties", props, nullptr);
    // The area is released before the root commits, and the enclosing block releases the root
    // before b opens the same file.
    area.reset();
    root->Commit();
  }
  TSorvik_SMBIOS b;
  bool read_header = false;
  ASSERT_TRUE(b.LoadFromStorage(file, read_header));
  EXPECT_EQ(b.BIOSVendor, a.BIOSVendor);
  EXPECT_EQ(b.SystemUUID, a.SystemUUID);
  EXPECT_EQ(b.ChassisModel, a.ChassisModel);
  EXPECT_EQ(b.BIOSCharacteristics, a.BIOSCharacteristics);
  EXPECT_EQ(b.RevisionMajor, 2);
  EXPECT_EQ(b.RevisionMinor, 8);
  EXPECT_EQ(b.OEMStrings, a.OEMStrings);
  // Proves that the load took the property path, since the directory comes from the raw table.
  EXPECT_TRUE(b.StructTables.empty());
  ASSERT_EQ(b.ProcessorCount(), a.ProcessorCount());
  TSMBIOS_Processor p = a.GetProc(0);
  p.Flags = 0;  // kept only in the raw table
  EXPECT_EQ(b.GetProc(0), p);
  ASSERT_EQ(b.CacheCount(), a.CacheCount());
  EXPECT_EQ(b.GetCache(2), a.GetCache(2));
  ASSERT_EQ(b.SystemSlotCount(), a.SystemSlotCount());
  for (int i = 0; i < b.SystemSlotCount(); ++i) {
    // Slots are compared field by field: the segment group comes back as 0 whatever a holds.
    EXPECT_EQ(b.GetSlot(i).SegmentGroup, 0);
    EXPECT_EQ(b.GetSlot(i).Designation, a.GetSlot(i).Designation);
    EXPECT_EQ(b.GetSlot(i).Typ, a.GetSlot(i).Typ);
  }
  ASSERT_EQ(b.MemoryDeviceCount(), a.MemoryDeviceCount());
  TSMBIOS_MemoryDevice m = a.GetMemoryDevice(0);
  m.MaxSpeed = 0;  // kept only in the raw table
  EXPECT_EQ(b.GetMemoryDevice(0), m);
}

TEST(SmbiosStorage, MissingFileOrAreaLoadsNothing) {
  platform::testing::TempDir dir;
  TSorvik_SMBIOS s;
  bool h = false;
  EXPECT_FALSE(s.LoadFromStorage(dir.path() + "/none.cf", h));
  EXPECT_FALSE(s.DataAvailable());
}

}  // namespace
}  // namespace sorvik
