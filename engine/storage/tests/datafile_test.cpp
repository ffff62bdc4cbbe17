/*
 * Checks the data file's on-disk layout, its header validation and repair, encryption, locks and
 * behaviour when writes fail. Most tests create a small table, change bytes of the closed file by
 * offset, and then see what opening, CheckHeader or RepairHeader makes of it. Opening refuses a
 * badly damaged header unless OpenForRepair is set. RepairHeader mostly corrects values in memory,
 * so the header and field definitions must be written back before reopening shows them.
 */
#include "engine/storage/varnexen_datafile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_osfault.h"

namespace varnex {
namespace {

using testing::CreateDataFile;
using testing::MakeFields;
using testing::ErrorCodeOf;
using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::TestCursor;
using testing::TestTableOwner;
using testing::WriteWholeFile;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes out because header values sit at unaligned offsets such as 25 or 63, where
// reading through a cast pointer would be undefined.
template <typename T>
T At(const Bytes& b, std::size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

// Overwrites in place and does not grow the vector, so offset plus size must lie within it.
template <typename T>
void Put(Bytes& b, std::size_t offset, T v) {
  std::memcpy(b.data() + offset, &v, sizeof v);
}

class DataFileTest : public testing::TableFileFixture {
 protected:
  // The clock source is set for the whole program, so it is put back to keep one test's fixed time
  // out of the next.
  void TearDown() override { SetClockSource(nullptr); }
  void Create(int records = 3) { CreateDataFile(engine, owner, path, fields, records); }
  // On success it returns 0 and leaves the file open, so the caller must close it before opening
  // again.
  std::uint16_t OpenCode() { return ErrorCodeOf([&] { file.OpenFile(); }); }
  // Rewrites the whole file from a changed copy. The tests call it while the data file object is
  // closed, so no values held in memory can disagree with the disk.
  void Patch(const std::function<void(Bytes&)>& change) {
    Bytes b = ReadWholeFile(path);
    change(b);
    WriteWholeFile(path, b);
  }

  // Gives a record length of 40: the fields start after 25 bytes, the integer takes 4 + 1 and the
  // byte field 9 + 1. The offsets are therefore 25 and 30, and 40 is already a multiple of 8.
  std::vector<TVARNEXFieldDefinition> fields = MakeFields({{dtInteger, 0}, {dtBytes, 9}});
};

TEST_F(DataFileTest, ANewTableHasTheLayoutByteForByte) {
  // A fixed time makes the stored update stamp predictable.
  SetClockSource([](bool) {
    TVARNEXDateTime t;
    TryEncodeDate(2024, 1, 1, t);
    return t + 0.5;
  });
  Create(2);
  const Bytes b = ReadWholeFile(path);
  // 512 bytes of header, two definitions of 768 and two records of 40 make 2128.
  ASSERT_EQ(b.size(), 512u + 2 * 768 + 2 * 40);
  TMD5Digest sig;
  MD5String(DefaultEngineSignature, sig);
  EXPECT_EQ(At<std::int32_t>(b, 0), 2);  // two header writes
  EXPECT_EQ(b[8], 6);
  EXPECT_EQ(std::memcmp(b.data() + 9, &sig, 16), 0);
  EXPECT_EQ(At<std::int32_t>(b, 25), 0);        // NextFreeRecord
  EXPECT_EQ(At<std::int32_t>(b, 29), 3);        // NextEndingRecord
  EXPECT_EQ(At<std::int32_t>(b, 33), 2);        // LastRecordID
  EXPECT_EQ(At<std::int32_t>(b, 41), 2);        // RecordCount
  EXPECT_EQ(At<std::uint16_t>(b, 45), 40);      // RecordLength
  EXPECT_EQ(At<std::uint16_t>(b, 47), 2);       // FieldCount
  EXPECT_EQ(At<std::int32_t>(b, 51), 512);      // BlobBlockSize
  EXPECT_EQ(At<std::int32_t>(b, 59), 4096);     // IndexPageSize
  EXPECT_EQ(At<double>(b, 63), -648301.5);      // noon, 1 January 2024
  EXPECT_EQ(b[71], 10);
  EXPECT_EQ(std::string(b.begin() + 72, b.begin() + 82), "test table");
  EXPECT_EQ(b[172], 0);
  EXPECT_EQ(b[197], 0);
  // Field definitions.
  EXPECT_EQ(At<std::uint16_t>(b, 512), 1);
  EXPECT_EQ(b[514], 2);
  EXPECT_EQ(b[515], 'F');
  EXPECT_EQ(b[512 + 164], dtInteger);
  EXPECT_EQ(At<std::uint16_t>(b, 512 + 169), 4);
  EXPECT_EQ(At<std::uint16_t>(b, 512 + 172), 25);
  // The second definition starts at 512 + 768 = 1280.
  EXPECT_EQ(At<std::uint16_t>(b, 1280 + 172), 30);
  EXPECT_EQ(At<std::uint16_t>(b, 1280 + 166), 9);
  // Slot 2: status, own number, record ID.
  const std::size_t slot2 = 512 + 2 * 768 + 40;
  EXPECT_EQ(b[slot2], RecordActive);
  EXPECT_EQ(At<std::int32_t>(b, slot2 + 1), 2);
  EXPECT_EQ(At<std::int32_t>(b, slot2 + 5), 2);

  file.OpenFile();
  // The same moment as the stored -648301.5: the value on disk is 693594 days lower than the one
  // returned.
  EXPECT_DOUBLE_EQ(file.LastUpdated(), 45292.5);
  ASSERT_EQ(file.FieldCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const TVARNEXFieldDefinition* d = file.GetFieldDefinitionByPos(i + 1);
    EXPECT_EQ(d->FieldName.Get(), fields[i].FieldName.Get());
    // Packed fields: compared as values, never bound to references.
    EXPECT_EQ(+d->Offset, +fields[i].Offset);
    EXPECT_EQ(+d->DataSize, +fields[i].DataSize);
  }
  EXPECT_EQ(file.GetFieldNumber("recordid"), RecordIDFieldNum);
  EXPECT_EQ(file.GetFieldNumber("RECORDHASH"), RecordHashFieldNum);
  EXPECT_EQ(file.GetFieldNumber("f2"), 2);
  EXPECT_EQ(file.GetFieldNumber("nothing"), 0);
  // Negative positions reach the built-in fields. Offset 5 is where the record ID was read from
  // slot 2 above.
  EXPECT_EQ(file.GetFieldDefinitionByPos(-1)->Offset, 5);
  EXPECT_EQ(+file.GetFieldDefinitionByNumber(2)->FieldPos, 2);
  EXPECT_NO_THROW(file.CheckHeader());
}

TEST_F(DataFileTest, RecordLengthAndFieldLimits) {
  // Without fields the 25 leading bytes are rounded up to the next multiple of 8, which is 32.
  fields.clear();
  Create(0);
  file.OpenFile();
  EXPECT_EQ(file.RecordLength(), 32);

  // 25 + 1 + 65509 is 65535, which fits 16 bits, but rounding up to a multiple of 8 gives 65536,
  // which does not.
  std::vector<TVARNEXFieldDefinition> big = MakeFields({{dtBytes, 65535 - 25 - 1}});
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(big); }), VARNEX_RECTOOBIG);
  EXPECT_EQ(file.RecordLength(), 32);  // unchanged
  big = MakeFields({{dtBytes, 65528 - 25 - 1}});  // the largest multiple of 8
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(big); }), 0);
  EXPECT_EQ(file.RecordLength(), 65528);

  // 256 blob fields are the limit; the one added below must be refused.
  std::vector<std::pair<std::uint8_t, std::uint16_t>> blobs(256, {dtBlob, 0});
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(MakeFields(blobs)); }), 0);
  EXPECT_EQ(file.BlobFieldCount(), 256);
  blobs.push_back({dtBlob, 0});
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(MakeFields(blobs)); }), VARNEX_BLOBLIMIT);
}

TEST_F(DataFileTest, OpenRefusesForeignAndDamagedHeaders) {
  Create();
  const Bytes good = ReadWholeFile(path);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    std::uint16_t code;
  } cases[] = {
      {"version 4", [](Bytes& b) { b[8] = 4; }, VARNEX_OLDVERSION},
      {"version 7", [](Bytes& b) { b[8] = 7; }, VARNEX_BADSIGNATURE},
      {"foreign signature", [](Bytes& b) { b[12] ^= 1; }, VARNEX_BADSIGNATURE},
      {"1025 fields", [](Bytes& b) { Put<std::uint16_t>(b, 47, 1025); }, VARNEX_HEADERCORRUPT},
      {"record length 0", [](Bytes& b) { Put<std::uint16_t>(b, 45, 0); }, VARNEX_HEADERCORRUPT},
      {"record length 44", [](Bytes& b) { Put<std::uint16_t>(b, 45, 44); }, VARNEX_HEADERCORRUPT},
      {"index page size 0", [](Bytes& b) { Put<std::int32_t>(b, 59, 0); }, VARNEX_HEADERCORRUPT},
      {"index page size 12", [](Bytes& b) { Put<std::int32_t>(b, 59, 12); }, VARNEX_HEADERCORRUPT},
      {"blob block size 17 with a blob field",
       [](Bytes& b) { Put<std::uint16_t>(b, 49, 1); Put<std::int32_t>(b, 51, 17); }, VARNEX_HEADERCORRUPT},
      {"truncated header", [](Bytes& b) { b.resize(100); }, VARNEX_READERR},
  };
  for (const Case& c : cases) {
    // Each case starts from the intact file, so the changes do not add up.
    WriteWholeFile(path, good);
    Patch(c.change);
    EXPECT_EQ(OpenCode(), c.code) << c.name;
    // A refused open must leave the object closed, or the next case could not open it.
    EXPECT_FALSE(file.IsOpen()) << c.name;
  }
  WriteWholeFile(path, good);
  Patch([](Bytes& b) { b[197] = 1; });  // a stored dirty flag means nothing
  EXPECT_EQ(OpenCode(), 0);
  EXPECT_FALSE(file.HeaderIsDirty());
  file.CloseFile();

  // A configured signature still accepts files of the default one, not others.
  engine.SetSignature("our own");
  EXPECT_EQ(OpenCode(), 0);
  file.CloseFile();
}

TEST_F(DataFileTest, HeaderCheckFindsAnExtraByteAndRepairCutsIt) {
  Create(3);
  const Bytes good = ReadWholeFile(path);
  // The three records end at byte 2168; one byte more and the rest is no longer a whole number of
  // 40-byte records.
  Patch([](Bytes& b) { b.push_back(0); });
  file.OpenFile();
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckHeader(); }), VARNEX_HEADERCORRUPT);
  // With true as the second argument, it only reports what it finds. A result of false means that
  // errors were found.
  EXPECT_FALSE(file.RepairHeader(&cursor, true));
  EXPECT_EQ(cursor.log, std::vector<std::string>{"Physical records not aligned on even record size boundaries"});
  EXPECT_EQ(ReadWholeFile(path).size(), good.size() + 1);  // verify changes nothing
  cursor.log.clear();
  // Still false although the error is fixed: the result tells what was found, so only a second
  // pass returns true. This cut is made in the file at once, without a call to WriteHeader.
  EXPECT_FALSE(file.RepairHeader(&cursor, false));
  EXPECT_EQ(cursor.log, std::vector<std::string>{
                            "Physical records not aligned on even record size boundaries, error fixed"});
  EXPECT_EQ(ReadWholeFile(path).size(), good.size());
  EXPECT_NO_THROW(file.CheckHeader());
  cursor.log.clear();
  EXPECT_TRUE(file.RepairHeader(&cursor, true));
  EXPECT_TRUE(cursor.log.empty());
}

TEST_F(DataFileTest, RepairFixesDefinitionsAndCounts) {
  Create(3);
  // Definition 1 starts at 512 and definition 2 at 1280. The correct values would be an offset of
  // 30 for field 2 and 4 for the ending record, one past the three records.
  Patch([](Bytes& b) {
    b[514] = 0;                                  // field 1: blank name
    b[1280 + 3] = '9';                           // field 2: "9" + "2" starts with a digit
    Put<std::uint16_t>(b, 1280 + 172, 31);       // field 2: wrong offset
    Put<std::int32_t>(b, 29, 7);                 // NextEndingRecord
    b[512 + 378] = 3;                            // field 1: default "abc" for an integer
    std::memcpy(b.data() + 512 + 379, "abc", 3);
  });
  file.OpenFile();
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckHeader(); }), VARNEX_HEADERCORRUPT);
  EXPECT_FALSE(file.RepairHeader(&cursor, false));
  // Fields are handled in order and names are repaired first, so later messages use the new name:
  // "92" is reported once and then appears as "_92".
  EXPECT_EQ(cursor.log, (std::vector<std::string>{
                            "Invalid field name (blank) for field # 1 in table header, error fixed",
                            "Invalid default value for field Repaired_Fld1 in table header, error fixed",
                            "Invalid field name (first character) for field 92 in table header, error fixed",
                            "Invalid field offset for field _92 in table header, error fixed",
                            "Physical record count not correct, error fixed",
                        }));
  EXPECT_TRUE(file.FieldsAreDirty());
  // These corrections exist only in memory until both parts are written.
  file.WriteHeader(false);
  file.WriteFieldDefinitions();
  file.CloseFile();
  file.OpenFile();
  EXPECT_NO_THROW(file.CheckHeader());
  EXPECT_EQ(file.GetFieldDefinitionByPos(2)->FieldName.Get(), "_92");
  // The count follows the three records in the file, not the 7 patched into the header.
  EXPECT_EQ(file.IOBlocksUsed(), 3);
}

TEST_F(DataFileTest, AZeroRecordLengthIsReportedNotDividedBy) {
  Create(3);
  Patch([](Bytes& b) { Put<std::uint16_t>(b, 45, 0); });
  EXPECT_EQ(OpenCode(), VARNEX_HEADERCORRUPT);
  // Lets the open get past a header it has just refused, so that the repair can work on it.
  file.OpenForRepair = true;
  file.OpenFile();
  TVARNEXBuffer* b = nullptr;
  // Finding a record's place needs the record length, so with 0 the request must end in an error.
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(&cursor, 0, 1, false, 0, b); }), VARNEX_FILECORRUPT);
  EXPECT_FALSE(file.RepairHeader(&cursor, true));
  EXPECT_EQ(cursor.log, std::vector<std::string>{"Invalid physical record length in table header"});
  cursor.log.clear();
  EXPECT_FALSE(file.RepairHeader(&cursor, false));
  EXPECT_EQ(cursor.log, std::vector<std::string>{"Invalid physical record length in table header, error fixed"});
  // The length is worked out again from the field definitions: 25 + 5 + 10.
  EXPECT_EQ(file.RecordLength(), 40);
  EXPECT_NO_THROW(file.CheckHeader());
}

TEST_F(DataFileTest, ClearHeaderEmptiesTheTableAndKeepsTheDefinitions) {
  Create(3);
  file.OpenFile();
  file.ClearHeader();
  file.WriteHeader(false);
  file.CloseFile();
  const Bytes b = ReadWholeFile(path);
  // All records are cut off, leaving the header and the two definitions.
  EXPECT_EQ(b.size(), 512u + 2 * 768);
  // The write counter starts again, so the single WriteHeader above brings it to 1.
  EXPECT_EQ(At<std::int32_t>(b, 0), 1);
  EXPECT_EQ(At<std::int32_t>(b, 29), 1);
  EXPECT_EQ(At<std::int32_t>(b, 41), 0);
  file.OpenFile();
  EXPECT_EQ(file.FieldCount(), 2);
  EXPECT_NO_THROW(file.CheckHeader());
}

TEST_F(DataFileTest, EncryptedTablesKeepRecordsAndDefinitionsEncryptedOnDisk) {
  owner.password = "secret";
  Create(2);
  const Bytes b = ReadWholeFile(path);
  EXPECT_EQ(b[172], 1);
  EXPECT_NE(b[514], 2);  // the definition area is not in the clear
  file.OpenFile();
  EXPECT_EQ(file.GetFieldDefinitionByPos(2)->FieldName.Get(), "F2");
  TVARNEXBuffer* r = nullptr;
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 2, false, 0, r));
  EXPECT_EQ(static_cast<TVARNEXRecord*>(r)->OriginalNumber(), 2);
  // Offset 30 is where field 2 begins, so a readable value here shows that the record was
  // decrypted on loading.
  EXPECT_EQ(r->Buffer()[30], 2);
  file.PutBuffer(r);
  file.CloseFile();

  // A second owner and file object are used, so nothing remembered from the successful open can
  // help. The password is already refused on opening, before a record is asked for.
  TestTableOwner wrong(engine);
  wrong.password = "guess";
  TVARNEXDataFile other(&engine, &wrong);
  other.FileName = path;
  EXPECT_EQ(ErrorCodeOf([&] { other.OpenFile(); }), VARNEX_INVALIDPASSWORD);
}

TEST_F(DataFileTest, HeaderValuesAndRecordAccessors) {
  Create(1);
  file.OpenFile();
  // With no freed record to reuse, the next number is the one past the single record.
  EXPECT_EQ(file.GetNextFreeRecordNumber(), 2);
  file.SetNextFreeRecordNumber(1);
  EXPECT_EQ(file.GetNextFreeRecordNumber(), 1);
  // The largest 32-bit value is followed by 1 and not by a negative number.
  file.SetLastRecordID(2147483647);
  EXPECT_EQ(file.GetNextRecordID(), 1);
  // Only a changed header is written: the second call has nothing to do and returns false. Setting
  // a value to what it already is does not count as a change.
  EXPECT_TRUE(file.WriteHeader(false));
  EXPECT_FALSE(file.WriteHeader(false));
  file.SetLastAutoIncID(file.GetLastAutoIncID());
  EXPECT_FALSE(file.HeaderIsDirty());

  TVARNEXBuffer* b = nullptr;
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 1, false, 0, b));
  auto* r = static_cast<TVARNEXRecord*>(b);
  EXPECT_EQ(r->NextFreeNumber(), 0);  // active
  // The link to the next free record reads as 0 while the record is active, so the status is
  // changed before the link is set.
  r->SetStatus(RecordFree);
  r->SetNextFreeNumber(0);
  EXPECT_TRUE(r->IsDirty);
  file.PutBuffer(b);
  EXPECT_TRUE(file.LockRecord(1));
  EXPECT_FALSE(file.LockTable());  // the table range covers record 1
  EXPECT_TRUE(file.UnlockRecord(1));
  EXPECT_TRUE(file.LockTable());
  // Semaphore locks do not collide with the table lock, which is still held here.
  EXPECT_TRUE(file.LockSemaphore(1));
  EXPECT_TRUE(file.UnlockSemaphore(1));
  EXPECT_TRUE(file.UnlockTable());
}

// Appends two records, changes record 1 and writes header and blocks back, as a table
// manager's flush does.
void AppendAndFlush(TVARNEXDataFile& f, TestCursor& cursor) {
  f.OpenFile();
  TVARNEXBuffer* b = nullptr;
  for (int k = 0; k < 2; ++k) {
    // Asking for the block just past the end appends a new one. IOBlocksUsed is read again in each
    // round because the first append raises it.
    f.GetBuffer(&cursor, 0, f.IOBlocksUsed() + 1, false, 0, b);
    auto* r = static_cast<TVARNEXRecord*>(b);
    r->SetOriginalNumber(r->Number);
    r->SetID(f.GetNextRecordID());
    f.IncRecordCount();
    f.PutBuffer(b);
  }
  f.GetBuffer(&cursor, 0, 1, false, 0, b);
  static_cast<TVARNEXRecord*>(b)->SetID(77);
  f.PutBuffer(b);
  // Records are flushed before the header, so a failure in between leaves a header that may know
  // less than the file holds, which repair can correct from the file.
  f.FlushBuffers();
  f.WriteHeader(false);
  f.CloseFile();
}

TEST_F(DataFileTest, EveryCrashPointLeavesAHeaderThatRepairMakesConsistent) {
  Create(3);
  const Bytes original = ReadWholeFile(path);
  TVARNEXFaultInjectingOSServices faults;
  std::uint64_t writes = 0;
  {
    TVARNEXScopedOSServices use(faults);
    // A first run without faults counts the writes, so that the loop below can break the sequence
    // at each of them.
    AppendAndFlush(file, cursor);
    writes = faults.Calls(TVARNEXFaultOp::Write);
  }
  ASSERT_GE(writes, 3u);
  for (std::uint64_t n = 1; n <= writes; ++n) {
    WriteWholeFile(path, original);
    {
      TVARNEXScopedOSServices use(faults);
      faults.Reset();
      // Write n and those after it fail, as if the process had stopped there.
      faults.FailFrom(TVARNEXFaultOp::Write, n);
      EXPECT_EQ(ErrorCodeOf([&] { AppendAndFlush(file, cursor); }), VARNEX_WRITEERR) << "crash at write " << n;
      // The exception skipped the close at the end of AppendAndFlush, so it is done here, while
      // the faults are still active.
      file.CloseFile();
    }
    file.OpenForRepair = true;
    file.OpenFile();
    file.RepairHeader(&cursor, false);
    file.WriteHeader(false);
    file.WriteFieldDefinitions();
    file.CloseFile();
    file.OpenForRepair = false;
    file.OpenFile();
    EXPECT_EQ(ErrorCodeOf([&] { file.CheckHeader(); }), 0) << "crash at write " << n;
    // The three original records must survive at each point; whether the appended ones are there
    // depends on how far the writes got.
    EXPECT_GE(file.IOBlocksUsed(), 3) << "crash at write " << n;
    file.CloseFile();
  }
}

}  // namespace
}  // namespace varnex
