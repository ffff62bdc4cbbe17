// Upgrade of synthetic old tables (written from the old layouts by old_table_writer.h): every
// old version, the reserved field name, blob references and signatures, default texts, the
// closing repair, damaged old files, current and newer tables, and an interrupted upgrade.
#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/cursor/tests/old_table_writer.h"
#include "engine/storage/varnexen_locales.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_osfault.h"

#include <map>
#include <numeric>
#include <random>

namespace varnex {
namespace {

using testing::CodeOf;
using testing::FileBytes;
using testing::OldTable;
using testing::TableChecker;

using Bytes = std::string;

// 64-bit packed decimal of the old BCD form: the last digit counts the places.
Bytes Packed(std::int64_t Value) { return OldTable::Bytes(Value); }

// These tests build tables in old layouts in memory, write them to the test folder, upgrade them
// and check the result through a fresh cursor. OldTable keeps the bytes it built, so a test can
// compare them with the copies the upgrade leaves behind, or damage them before they are written.
// The helpers Upgrade, Verify and Open each use an exclusive cursor of their own, so a cursor
// still held by a test has to be released first. Progress reports gather in the fixture over all
// upgrades of one test.
class UpgradeTest : public testing::CursorFixture {
 protected:
  // ID (integer), RecordID (integer), NAME (string 20), NOTES (memo), PIC (graphic); primary
  // index on ID, "ByName" on NAME; rows ID 1..Rows with memos long enough for several blocks.
  static OldTable Items(int Version, int Rows = 10) {
    OldTable t(Version);
    t.Fields = {{1, "ID", dtInteger}, {2, "RecordID", dtInteger}, {3, "NAME", dtString, 0, 20},
                {4, "NOTES", dtBlob, stMemo}, {5, "PIC", dtBlob, 99}};
    t.Indexes = {{"", {1}, true}, {"ByName", {3}}};
    for (std::int32_t r = 1; r <= Rows; ++r) {
      OldTable::Row row;
      row.ID = r;
      // Values are keyed by field number, starting at 1. The record ID is set apart from them, so
      // a test can make the two disagree.
      row.Values[1] = OldTable::Bytes(r);
      row.Values[2] = OldTable::Bytes(100 + r);
      row.Values[3] = "row " + std::to_string(r);
      row.Values[4] = Notes(r);
      row.Values[5] = "pic " + std::to_string(r);
      t.Rows.push_back(row);
    }
    t.LastAutoInc = Rows;
    return t;
  }
  // The length and the letter both depend on the row, so a blob attached to the wrong record or
  // cut short is noticed. Row 1 gives 37 times 'b', row 10 gives 370 times 'k'.
  static std::string Notes(std::int32_t R) { return std::string(static_cast<std::size_t>(R) * 37, static_cast<char>('a' + R % 26)); }

  void Write(OldTable& T, const std::string& Name = "T") {
    // The bytes are made here and stay in T for later comparison. Tests that damage them call
    // Build and WriteTo themselves, with the damage in between.
    T.Build();
    T.WriteTo(dir.Root(), Name);
  }
  std::string Path(const std::string& File) const { return dir.Root() + "/" + File; }

  // Runs the upgrade of T; the log lines.
  std::vector<std::string> Upgrade(const std::string& Name = "T") {
    std::vector<std::string> lines;
    // The cursor is not opened before the upgrade and goes away on return, also when the upgrade
    // throws, so the files are free for the next cursor.
    std::unique_ptr<TVARNEXCursor> c(NewCursor(Name, true));
    c->OnLog = [&](const std::string& L) { lines.push_back(L); };
    c->OnSteppedProgress = [&](const std::string& Step, std::uint16_t Percent) {
      progress.emplace_back(Step, Percent);
    };
    c->UpgradeTable(true, true);
    // This has to be read while the cursor still exists: after the upgrade both handlers must be
    // empty. If the upgrade throws, the flag keeps its former value.
    eventsCleared = !c->OnLog && !c->OnSteppedProgress;
    return lines;
  }
  // Verification of the closed table; the findings are printed on failure.
  bool Verify(const std::string& Name = "T") {
    std::vector<std::string> lines;
    std::unique_ptr<TVARNEXCursor> c(NewCursor(Name, true));
    c->OnLog = [&](const std::string& L) { lines.push_back(L); };
    const bool valid = c->RepairTable(true, false, false, true, false, false);
    if (!valid)
      for (const auto& l : lines) ADD_FAILURE() << l;
    return valid;
  }
  std::unique_ptr<TVARNEXCursor> Open(const std::string& Name = "T") {
    std::unique_ptr<TVARNEXCursor> c(NewCursor(Name, true));
    c->OpenCursor();
    return c;
  }
  static std::vector<std::uint8_t> Slot(TVARNEXCursor& C, std::int32_t N) {
    std::vector<std::uint8_t> r(C.PhysicalRecordSize());
    // The record is read by its physical number, whatever its status, so a test can also look at a
    // freed slot.
    C.ReadRecord(N, false, false, r.data(), 0);
    return r;
  }
  static std::int32_t Int(TVARNEXCursor& C, const std::vector<std::uint8_t>& R, std::uint16_t F) {
    std::int32_t v = 0;
    bool blank = false;
    C.GetField(F, R.data(), &v, blank);
    // A null field is shown as -1, so the test tables use no -1 as a real value. Date fields are
    // read through this helper too, as they are 32-bit numbers.
    return blank ? -1 : v;
  }
  static std::string Str(TVARNEXCursor& C, const std::vector<std::uint8_t>& R, std::uint16_t F) {
    // The buffer is one byte longer than the field and filled with zeros, so the text ends even
    // when the field is full.
    std::vector<char> buf(C.GetFieldDefinition(F)->DataSize + 1u, '\0');
    bool blank = false;
    C.GetField(F, R.data(), buf.data(), blank);
    return blank ? "<null>" : std::string(buf.data());
  }
  // The record image is taken by value because opening and freeing a blob work on the image; the
  // caller's copy stays as it was read.
  static std::string Blob(TVARNEXCursor& C, std::vector<std::uint8_t> R, std::uint16_t F) {
    const std::uint32_t size = C.OpenBlob(F, R.data(), 0);
    std::string out(size, '\0');
    C.GetBlob(F, R.data(), 0, out.data(), size);
    C.FreeBlob(F, R.data());
    return out;
  }

  std::vector<std::pair<std::string, std::uint16_t>> progress;
  bool eventsCleared = false;
};

bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
  // The whole line must be equal, not just a part of it.
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

TEST_F(UpgradeTest, VersionThreeTableWithAReservedNameAndTwoBlobs) {
  OldTable old = Items(3);
  Write(old);
  const auto lines = Upgrade();
  // The count is fatal because the following checks index into the lines.
  ASSERT_EQ(lines.size(), 8u);
  // Only the start is compared, since the line goes on with the time of the run.
  EXPECT_EQ(lines[0].rfind("Upgrade of table T to version 4.00 started at ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Field name 'RecordID' is a reserved field name and has been changed to '_RecordID'");
  EXPECT_EQ(lines[2], "Field definitions of T upgraded to latest table version 4.00");
  EXPECT_EQ(lines[3], "10 records of T upgraded to latest table version 4.00");
  EXPECT_EQ(lines[4], "Index definitions of T upgraded to latest table version 4.00");
  EXPECT_EQ(lines[5], "BLOB header of T upgraded to latest table version 4.00");
  // The line begins with the number of blocks, which depends on the block layout, so the
  // comparison starts at the first blank.
  EXPECT_EQ(lines[6].substr(lines[6].find(' ')), " BLOB blocks of T upgraded to latest table version 4.00");
  EXPECT_EQ(lines[7].rfind("Upgrade of table T to version 4.00 completed at ", 0), 0u) << lines[7];
  EXPECT_TRUE(eventsCleared);
  for (const char* step : {"Upgrading field definitions for T", "Upgrading records for T", "Upgrading BLOB blocks for T"})
    EXPECT_TRUE(std::count(progress.begin(), progress.end(), std::make_pair(std::string(step), std::uint16_t{100})))
        << step;

  // The old files stay beside the new ones, as they were.
  EXPECT_EQ(FileBytes(Path("T.dup")), old.dat);
  EXPECT_EQ(FileBytes(Path("T.iup")), old.idx);
  EXPECT_EQ(FileBytes(Path("T.bup")), old.blb);

  auto c = Open();
  EXPECT_EQ(c->VersionNum(), "4.00");
  EXPECT_EQ(c->GetFieldDefinition(2)->FieldName.Get(), "_RecordID");
  EXPECT_EQ(c->GetFieldDefinition(5)->SubType, 0);  // a blob sub type other than memo or graphic
  // The value is copied to a local first, because the test macro binds its arguments to references
  // and a packed member cannot be bound that way.
  const std::int32_t lastSignature = c->GetDataHeader().LastBlobSignature;  // packed
  // Ten rows with two blobs each use up the signatures 1 to 20.
  EXPECT_EQ(lastSignature, 20);
  EXPECT_EQ(c->TotalRecordCount(), 10);
  const auto r4 = Slot(*c, 4);
  // Signatures are given out record by record and within a record by field: three records before
  // this one took 1 to 6, so its NOTES gets 7 and its PIC 8.
  EXPECT_EQ(c->GetBlobSignature(4, r4.data(), true), 7);
  EXPECT_EQ(c->GetBlobSignature(5, r4.data(), true), 8);
  for (std::int32_t n = 1; n <= 10; ++n) {
    const auto r = Slot(*c, n);
    EXPECT_EQ(Int(*c, r, 1), n);
    EXPECT_EQ(Int(*c, r, 2), 100 + n);
    EXPECT_EQ(Str(*c, r, 3), "row " + std::to_string(n));
    EXPECT_EQ(Blob(*c, r, 4), Notes(n)) << n;
    EXPECT_EQ(Blob(*c, r, 5), "pic " + std::to_string(n));
  }
  EXPECT_EQ(TableChecker(*c).Check(), "");
  // The secondary index is there and ordered ("row 10" sorts after "row 1").
  c->SetIndexName("ByName");
  std::vector<std::uint8_t> r(c->RecordSize());
  c->SetToBegin();
  std::vector<std::int32_t> order;
  while (c->GetNextRecord(r.data()) == 0) order.push_back(Int(*c, r, 1));
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 10, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The key size follows today's rule for a non-unique string index.
  EXPECT_EQ(int{c->GetIndexDefinition(1)->KeySize}, 21 + 1 + 4);
  // The cursor is exclusive, so it has to be closed before Verify opens the table with its own.
  c.reset();
  EXPECT_TRUE(Verify());
}

// The same content in every old layout: values, null fields, a deleted record, BCD values,
// an auto-increment field without null flag, blob chains.
TEST_F(UpgradeTest, EveryOldVersion) {
  for (int version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    OldTable t(version);
    t.Fields = {{1, "ID", dtInteger, stAutoInc}, {2, "NAME", dtString, 0, 12}, {3, "PRICE", dtBCD, 0, 0, 2},
                {4, "MEMO", dtBlob, stMemo}, {5, "WHEN", dtDate}};
    t.Fields[2].BcdDecimals = 2;
    t.Indexes = {{"", {1}, true}, {"ByName", {2}, false, true}};
    for (std::int32_t r = 1; r <= 5; ++r) {
      OldTable::Row row;
      row.ID = r;
      // Row 3 is the deleted one. It must stay a free slot, so that the rows after it keep their
      // physical numbers 4 and 5.
      row.Status = r == 3 ? 1 : 0;
      row.Values[1] = OldTable::Bytes(r * 10);
      row.Values[2] = "n" + std::to_string(r);
      if (r != 2) {
        // Up to version 4 the value is one packed integer. For row 1 it is 13345 * 10 + 2 =
        // 133452, which means 133.45 with two places. Version 5 already holds the BCD structure,
        // made here from the currency value 1334500, in which four places are implied.
        if (version <= 4) {
          row.Values[3] = Packed((12345 + r * 1000) * 10 + 2);  // 123.45 + 10 r, 2 places
        } else {
          TVARNEXBCD bcd{};
          CurrencyToBcdValue(2, bcd, (12345 + r * 1000) * 100);
          row.Values[3] = std::string(reinterpret_cast<const char*>(&bcd), sizeof bcd);
        }
      }
      // Row 4 has no memo at all, and the others grow by 150 bytes per row up to 750, so both a
      // null reference and chains of several blocks are covered.
      if (r != 4) row.Values[4] = std::string(static_cast<std::size_t>(r) * 150, 'm');
      row.Values[5] = OldTable::Bytes(std::int32_t{730000 + r});
      t.Rows.push_back(row);
    }
    t.LastAutoInc = 50;
    const std::string name = "V" + std::to_string(version);
    Write(t, name);
    Upgrade(name);
    auto c = Open(name);
    EXPECT_EQ(c->TotalRecordCount(), 4);
    EXPECT_EQ(TableChecker(*c).Check(), "");
    // The highest ID in the table is 50 as well, so the counter must not fall below it or the next
    // number given out could be a duplicate.
    EXPECT_GE(c->LastAutoIncID(), 50);
    for (std::int32_t n : {1, 2, 4, 5}) {
      const auto r = Slot(*c, n);
      EXPECT_EQ(Int(*c, r, 1), n * 10);
      EXPECT_EQ(Str(*c, r, 2), "n" + std::to_string(n));
      TVARNEXBCD bcd{};
      bool blank = false;
      c->GetField(3, r.data(), &bcd, blank);
      EXPECT_EQ(blank, n == 2);
      if (!blank) {
        // Whatever the old form was, the value must come back as the same currency number, 1334500
        // for row 1.
        EXPECT_EQ(BcdToCurrencyValue(bcd), (12345 + n * 1000) * 100) << n;
      }
      EXPECT_EQ(Blob(*c, r, 4), n == 4 ? "" : std::string(static_cast<std::size_t>(n) * 150, 'm'));
      EXPECT_EQ(Int(*c, r, 5), 730000 + n);
    }
    EXPECT_EQ(Slot(*c, 3)[0], RecordFree);
    // Descending by name: n5, n4, n2, n1.
    c->SetIndexName("ByName");
    std::vector<std::uint8_t> r(c->RecordSize());
    c->SetToBegin();
    std::string seen;
    while (c->GetNextRecord(r.data()) == 0) seen += Str(*c, r, 2);
    EXPECT_EQ(seen, "n5n4n2n1");
    // A new record goes into the freed slot.
    auto image = testing::IdNameImage(*c, 0, "new");
    c->AppendRecord(image.data());
    EXPECT_EQ(TVARNEXCursor::GetRecordNo(image.data()), 3);
    EXPECT_EQ(TableChecker(*c).Check(), "");
  }
}

// Each phase reports when it moved by the step (1 % here) and ends with one 100, also after 99.
TEST_F(UpgradeTest, EveryPhaseRisesByTheStepAndEndsAtOneHundredOnce) {
  OldTable old = Items(3, 100);
  Write(old);
  // The step must be set before the upgrade starts: 100 reports per phase make one report for each
  // percent.
  session->SetProgress(100);
  Upgrade();
  std::map<std::string, std::vector<std::uint16_t>> phases;
  for (const auto& [step, percent] : progress) phases[step].push_back(percent);
  // A missing phase ends the test here, since the lookup by name below would otherwise quietly
  // create an empty one.
  ASSERT_EQ(phases.count("Upgrading records for T"), 1u);
  // With 100 records, each record moves the phase by exactly one percent, so the expected reports
  // are 1, 2 and so on up to 100.
  std::vector<std::uint16_t> all(100);
  std::iota(all.begin(), all.end(), std::uint16_t{1});
  EXPECT_EQ(phases["Upgrading records for T"], all);
  // The other phases handle other numbers of items, so only the general rules are checked: never
  // falling, 100 once, and 100 last.
  for (const auto& [step, percents] : phases) {
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << step;
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1) << step;
    EXPECT_EQ(percents.back(), 100) << step;
  }
}

TEST_F(UpgradeTest, VersionFourReferencesAndDefaultTexts) {
  OldTable t(4);
  t.Language = 0x409;  // the table locale's texts: M/d/yyyy
  t.Fields = {{1, "ID", dtInteger}, {2, "MEMO", dtBlob, stMemo}, {3, "STAMP", dtTimeStamp},
              {4, "DAY", dtDate}, {5, "RATE", dtFloat}};
  // Words that stand for the current moment and literal dates are both covered, in defaults as
  // well as in limits, because each of these texts has to be rewritten.
  t.Fields[2].Default = "NOW";
  t.Fields[3].Default = "12/31/2019";
  t.Fields[3].Minimum = "DATE";
  t.Fields[4].Maximum = "2.5";
  for (std::int32_t r = 1; r <= 2; ++r) {
    OldTable::Row row;
    row.ID = r;
    row.Values[1] = OldTable::Bytes(r);
    // Three blocks for the first memo: the second starts at byte 512 + 3 x block size.
    row.Values[2] = std::string(r == 1 ? 3 * 110 : 20, 'x');
    t.Rows.push_back(row);
  }
  Write(t);
  // One line less than for the version 3 table, as no field here has a reserved name.
  ASSERT_EQ(Upgrade().size(), 7u);
  auto c = Open();
  const auto r2 = Slot(*c, 2);
  std::int32_t first = 0;
  // The reference is read from the raw record, one byte past the start of the field. The old form
  // was a byte position, the new one is a block number counted from 1: three blocks belong to the
  // first memo, so the second memo starts at block 4.
  std::memcpy(&first, &r2[c->GetPhysicalFieldDefinitionByPos(2)->Offset + 1u], 4);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(c->GetBlobSignature(2, r2.data(), true), 11);  // kept from the record
  EXPECT_EQ(c->GetFieldDefinition(3)->Default.Get(), "CURRENT_TIMESTAMP");
  EXPECT_EQ(c->GetFieldDefinition(4)->Default.Get(), "2019-12-31");
  EXPECT_EQ(c->GetFieldDefinition(4)->Minimum.Get(), "CURRENT_DATE");
  EXPECT_EQ(c->GetFieldDefinition(5)->Maximum.Get(), "2.5");
  EXPECT_EQ(TableChecker(*c).Check(), "");
}

TEST_F(UpgradeTest, ValueTexts) {
  // The separators and formats the cases depend on are set by hand, so the results do not follow
  // the settings of the machine.
  TVARNEXLocaleSettings s = AnsiLocaleSettings();
  s.DecimalSeparator = ',';
  s.ThousandSeparator = '.';
  s.ShortDateFormat = "dd.mm.yyyy";
  s.LongTimeFormat = "hh:mm:ss";
  struct Case {
    std::string value;
    std::uint8_t type;
    std::string want;
  };
  // Texts that cannot be read as the given type stay as they are, and so do texts of types that
  // need no conversion, such as strings and integers. In "1.234,5" the point is the thousand
  // separator and goes away, and the comma becomes the decimal point, giving 1234.5. For a
  // timestamp, a text with only a date stays only a date.
  for (const auto& k : std::vector<Case>{{"DATE", dtDate, "CURRENT_DATE"},
                                         {"31.12.2019", dtDate, "2019-12-31"},
                                         {"TIME", dtTime, "CURRENT_TIME"},
                                         {"13:45:10", dtTime, "13:45:10"},
                                         {"now", dtTimeStamp, "CURRENT_TIMESTAMP"},
                                         {"Date", dtTimeStamp, "CURRENT_DATE"},
                                         {"TIME", dtTimeStamp, "CURRENT_TIME"},
                                         {"31.12.2019 13:45:10", dtTimeStamp, "2019-12-31 13:45:10"},
                                         {"31.12.2019", dtTimeStamp, "2019-12-31"},
                                         {"1.234,5", dtFloat, "1234.5"},
                                         {"12,34", dtBCD, "12.34"},
                                         {"not a date", dtDate, "not a date"},
                                         {"x", dtFloat, "x"},
                                         {"", dtDate, ""},
                                         {"NOW", dtString, "NOW"},
                                         {"31.12.2019", dtInteger, "31.12.2019"}}) {
    // The result starts with a leftover text, so a call that does not assign it is noticed, also
    // for the empty value.
    std::string got = "stale";
    TVARNEXCursor::UpgradeValueText(k.value, k.type, got, s);
    EXPECT_EQ(got, k.want) << k.value << " as type " << int(k.type);
  }
}

TEST_F(UpgradeTest, CurrentAndNewerTablesAreLeftAlone) {
  // Create returns an open cursor. Deleting it closes the table, so that its bytes can be read and
  // the upgrade can have it alone.
  delete Create("T", {testing::Field(1, "A", dtInteger)}, {}, false);
  const std::string listing = Listing(), bytes = FileBytes(Path("T.dat"));
  EXPECT_EQ(Upgrade(), std::vector<std::string>{"T is already at the highest table version of 4.00, upgrade aborted"});
  EXPECT_EQ(Listing(), listing);
  EXPECT_EQ(FileBytes(Path("T.dat")), bytes);

  std::string newer = bytes;
  // Changing this one header byte makes the table claim a version above that of the engine.
  newer[8] = 7;
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // upgrade reads the file.
  std::ofstream(Path("T.dat"), std::ios::binary).write(newer.data(), static_cast<std::streamsize>(newer.size()));
  EXPECT_EQ(Upgrade(), std::vector<std::string>{"T is already at a higher table version then the current engine "
                                                "version, upgrade aborted"});
  EXPECT_EQ(FileBytes(Path("T.dat")), newer);
}

TEST_F(UpgradeTest, TablesWithoutIndexOrBlobFileGetNone) {
  OldTable t(2);
  t.Fields = {{1, "A", dtInteger}};
  // The old table comes without an index file, and with no blob field it needs no blob file
  // either. The upgrade must not make up the missing ones.
  t.WithIndexFile = false;
  t.Rows = {{0, 1, {{1, OldTable::Bytes(7)}}}};
  Write(t);
  const auto lines = Upgrade();
  EXPECT_FALSE(Has(lines, "Index definitions of T upgraded to latest table version 4.00"));
  EXPECT_TRUE(std::filesystem::exists(Path("T.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("T.idx")));
  EXPECT_FALSE(std::filesystem::exists(Path("T.blb")));
  auto c = Open();  // the primary index is rebuilt on open
  EXPECT_EQ(Int(*c, Slot(*c, 1), 1), 7);
  EXPECT_EQ(TableChecker(*c).Check(), "");
}

// Record IDs and unique keys put right by the closing repair, with its lines.
TEST_F(UpgradeTest, ClosingRepairFixesIdsAndDuplicateKeys) {
  OldTable t = Items(4, 5);
  // Rows count from 0 and physical records from 1, so this is record 3 and the next line changes
  // record 4. The log lines below use the physical numbers.
  t.Rows[2].ID = 2;                               // a second record ID 2
  t.Rows[3].Values[1] = OldTable::Bytes(1);       // a second ID value 1 under the unique index
  t.Build();
  // Record 1's first block claims a wrong total length; record 2's PIC is flagged null.
  const std::int32_t wrong = 9999;
  std::memcpy(&t.blb[512 + 14], &wrong, 4);
  // The records start after 127 header bytes and five field definitions of 768 bytes, at 3967.
  // Adding one record length leads to record 2, and the fifth offset to the flag byte of PIC.
  t.dat[127 + 5 * 768 + t.Offsets().back() + t.Offsets()[4]] = 0;
  // The bytes go to disk directly, because the changes above were made after Build.
  t.WriteTo(dir.Root(), "T");
  const auto lines = Upgrade();
  EXPECT_TRUE(Has(lines, "Record ID 2 for physical record # 3 is invalid, error fixed")) << lines.size();
  EXPECT_TRUE(Has(lines, "Error rebuilding index keys for physical record # 4 (logical record ID of 4), error fixed "
                         "but physical record deleted"));
  auto c = Open();
  // Five rows were written, and the one with the second key value 1 was deleted.
  EXPECT_EQ(c->TotalRecordCount(), 4);
  // The IDs up to 5 are already in use, so the repaired record gets one above them.
  EXPECT_GT(TVARNEXCursor::GetRecordID(Slot(*c, 3).data()), 5);
  // The memo comes back with its true 37 bytes and not with the wrong length of 9999, and the next
  // check finds PIC readable despite its null flag.
  EXPECT_EQ(Blob(*c, Slot(*c, 1), 4), Notes(1));
  EXPECT_EQ(Blob(*c, Slot(*c, 2), 5), "pic 2");
  EXPECT_EQ(TableChecker(*c).Check(), "");
}

// Damaged old files: a clear error, and the folder exactly as before (no temporary files).
TEST_F(UpgradeTest, DamagedOldFilesAreRefusedAndLeftAsTheyWere) {
  // The undamaged table is built once and stays constant; each case works on a copy of it.
  const OldTable base = [] {
    OldTable t = Items(4, 3);
    t.Build();
    return t;
  }();
  const std::size_t defs = 127 + 5 * 768;
  // The list of offsets ends with the record length, after the start of each field.
  const std::uint32_t recordLength = base.Offsets().back();
  auto at32 = [](Bytes& B, std::size_t At, std::int32_t V) { std::memcpy(&B[At], &V, 4); };
  struct Case {
    const char* name;
    std::function<void(OldTable&)> damage;
    std::uint16_t code;
  };
  // Each case breaks one thing and names the error expected for it. The positions follow the old
  // layout. For example, defs + recordLength is the status byte of the second record, 512 + 5 lies
  // inside the first blob block and not at its start, and writing 512 into the link of the block
  // at 512 makes that block its own successor.
  const std::vector<Case> cases = {
      {"data file cut in the header", [](OldTable& t) { t.dat.resize(100); }, VARNEX_HEADERCORRUPT},
      {"data file cut in the records", [&](OldTable& t) { t.dat.resize(defs + recordLength + 3); }, VARNEX_FILECORRUPT},
      {"no fields", [](OldTable& t) { t.dat[23] = t.dat[24] = 0; }, VARNEX_HEADERCORRUPT},
      {"blob field count", [](OldTable& t) { t.dat[25] = 1; }, VARNEX_HEADERCORRUPT},
      {"field beyond the record", [&](OldTable& t) { t.dat[127 + 768 * 2 + 90] = static_cast<char>(recordLength); },
       VARNEX_HEADERCORRUPT},
      {"unknown data type", [](OldTable& t) { t.dat[127 + 84] = 0; }, VARNEX_INVALIDFLDTYPE},
      {"record status", [&](OldTable& t) { t.dat[defs + recordLength] = 7; }, VARNEX_FILECORRUPT},
      {"blob reference inside a block",
       [&](OldTable& t) { at32(t.dat, defs + base.Offsets()[3] + 1, 512 + 5); }, VARNEX_MEMOCORRUPT},
      {"blob reference past the file",
       [&](OldTable& t) { at32(t.dat, defs + base.Offsets()[3] + 1, 512 + 90 * 128); }, VARNEX_MEMOCORRUPT},
      {"blob file cut short", [](OldTable& t) { t.blb.resize(t.blb.size() - 5); }, VARNEX_MEMOCORRUPT},
      {"blob chain in a cycle", [&](OldTable& t) { at32(t.blb, 512 + 4, 512); }, VARNEX_MEMOCORRUPT},
      {"missing blob file", [](OldTable& t) { t.blb.clear(); }, VARNEX_OSENOENT},
      {"index count", [](OldTable& t) { t.idx[13] = 31; }, VARNEX_INDEXCORRUPT},
      {"index on an unknown field", [](OldTable& t) { t.idx[14 + 120 + 54] = 77; }, VARNEX_INVALIDIDXDESC},
      {"index file cut short", [](OldTable& t) { t.idx.resize(3000); }, VARNEX_INDEXCORRUPT},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    OldTable t = base;
    k.damage(t);
    // The files of the case before are removed first, or a case that leaves out a file would find
    // the old one.
    for (const char* f : {"T.dat", "T.idx", "T.blb"}) std::filesystem::remove(Path(f));
    t.WriteTo(dir.Root(), "T");
    const std::string listing = Listing();
    EXPECT_EQ(CodeOf([&] { Upgrade(); }), k.code);
    EXPECT_EQ(Listing(), listing);
    // The listing alone might miss a change inside a file, so the bytes of the data file are
    // compared too.
    EXPECT_EQ(FileBytes(Path("T.dat")), t.dat);
  }
  // A version-5 text-parameter chain that runs in a cycle.
  OldTable v5 = Items(5, 2);
  v5.StopWords = {"THE"};
  v5.Build();
  // The page that starts at byte 4096 is page 1, and its link is set to 1, so the chain leads back
  // to the same page. Reading it has to end with an error and not run forever.
  std::memcpy(&v5.idx[4096 + 7], "\x01\0\0\0", 4);
  for (const char* f : {"T.dat", "T.idx", "T.blb"}) std::filesystem::remove(Path(f));
  v5.WriteTo(dir.Root(), "T");
  const std::string listing = Listing();
  EXPECT_EQ(CodeOf([&] { Upgrade(); }), VARNEX_INDEXCORRUPT);
  EXPECT_EQ(Listing(), listing);
}

TEST_F(UpgradeTest, VersionFiveTextIndexAndParameters) {
  OldTable t = Items(5, 4);
  t.TextFields = {3, 4};
  t.StopWords.clear();
  for (int w = 0; w < 600; ++w) t.StopWords.push_back("STOP" + std::to_string(w));  // over two pages
  // This word comes last in the list, so finding it after the upgrade shows that the chain was
  // followed to its end.
  t.StopWords.push_back("ROW");
  Write(t);
  Upgrade();
  auto c = Open();
  ASSERT_TRUE(c->HasTextIndex());
  EXPECT_EQ(c->TextStopWords().Count(), 601);
  EXPECT_TRUE(c->TextStopWords().IndexOf("ROW") >= 0);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  std::vector<std::uint8_t> r(c->RecordSize());
  // In primary order the first record is the one with ID 1 and the name "row 1", which contains
  // the word searched for below.
  c->SetIndexPos(0);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  EXPECT_TRUE(c->TextSearch(3, "NAME", "1", Str(*c, r, 3)));
}

TEST_F(UpgradeTest, EncryptedOldTable) {
  OldTable t = Items(3, 3);
  t.Encrypted = true;
  t.Password = "secret";
  t.Description = "kept secret";
  Write(t);
  // Without the password, and a handler that gives none: 10498, nothing changed.
  const std::string listing = Listing();
  // The handler returns false, so the upgrade gets no password and has to stop before it changes
  // the folder.
  session->SetOnPassword([] { return false; });
  EXPECT_EQ(CodeOf([&] { Upgrade(); }), VARNEX_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(Listing(), listing);
  // The handler supplies it.
  session->SetOnPassword([&] {
    // The handler adds the password to the session and returns true, after which the same upgrade
    // goes through.
    session->AddPassword("secret");
    return true;
  });
  Upgrade();
  auto c = Open();
  EXPECT_TRUE(c->Encrypted());
  EXPECT_EQ(c->Description(), "kept secret");
  EXPECT_EQ(Blob(*c, Slot(*c, 2), 4), Notes(2));
  EXPECT_EQ(TableChecker(*c).Check(), "");
  // The new files hold none of the plain text.
  EXPECT_EQ(FileBytes(Path("T.blb")).find(Notes(3)), std::string::npos);
}

// A failure at each rename of the swap leaves a table that the next upgrade completes.
TEST_F(UpgradeTest, InterruptedSwapIsCompletedByTheNextUpgrade) {
  // The table has three files, and each has its old form moved aside and its new form moved in,
  // which makes six renames to fail one after the other.
  for (int failing = 1; failing <= 6; ++failing) {
    SCOPED_TRACE(failing);
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) {
      const std::string n = e.path().filename().string();
      // The two varnex files do not belong to the table and stay in place between the rounds.
      if (n != "varnex.lck" && n != "varnex.jnl") std::filesystem::remove(e.path());
    }
    OldTable t = Items(3, 6);
    Write(t);
    {
      TVARNEXFaultInjectingOSServices faults;
      // The faulty services are in use only within this block, so the second upgrade below runs
      // with the normal ones.
      TVARNEXScopedOSServices use(faults);
      faults.FailNth(TVARNEXFaultOp::Rename, static_cast<std::uint64_t>(failing));
      EXPECT_NE(CodeOf([&] { Upgrade(); }), 0);
    }
    // Only the table's own files and the upgrade copies are left.
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n.rfind("T.", 0) == 0 || n == "varnex.lck" || n == "varnex.jnl") << n;
    }
    Upgrade();
    // The copies must still equal the old files. A second run that moved already upgraded files
    // aside would have overwritten them.
    EXPECT_EQ(FileBytes(Path("T.dup")), t.dat);
    EXPECT_EQ(FileBytes(Path("T.iup")), t.idx);
    EXPECT_EQ(FileBytes(Path("T.bup")), t.blb);
    auto c = Open();
    EXPECT_EQ(c->TotalRecordCount(), 6);
    EXPECT_EQ(Blob(*c, Slot(*c, 5), 4), Notes(5));
    EXPECT_EQ(TableChecker(*c).Check(), "");
    c.reset();
    EXPECT_TRUE(Verify()) << "rename " << failing;
  }
  // A crash right after the old data file moved aside: only its upgrade copy is left.
  for (const char* f : {"T.dat", "T.idx", "T.blb", "T.dup", "T.iup", "T.bup"}) std::filesystem::remove(Path(f));
  OldTable t = Items(3, 2);
  Write(t);
  // Only the data file has been moved, while the index and blob files still have their normal
  // names. The upgrade must find the table by its copy and carry on from there.
  std::filesystem::rename(Path("T.dat"), Path("T.dup"));
  Upgrade();
  auto c = Open();
  EXPECT_EQ(c->TotalRecordCount(), 2);
  EXPECT_EQ(FileBytes(Path("T.dup")), t.dat);
  EXPECT_EQ(FileBytes(Path("T.iup")), t.idx);
  EXPECT_EQ(TableChecker(*c).Check(), "");
}

TEST_F(UpgradeTest, GuardsOfTheUpgrade) {
  OldTable t = Items(3, 1);
  Write(t);
  std::unique_ptr<TVARNEXCursor> shared(NewCursor("T"));
  // The cursor is not exclusive, so the upgrade is refused even though the table exists. The
  // second cursor is exclusive but names a table without files, so it gets the other error.
  EXPECT_EQ(CodeOf([&] { shared->UpgradeTable(false, false); }), VARNEX_NEEDEXCLACCESS);
  std::unique_ptr<TVARNEXCursor> missing(NewCursor("NONE", true));
  EXPECT_EQ(CodeOf([&] { missing->UpgradeTable(false, false); }), VARNEX_OSENOENT);
}

// Random damage to old files: the upgrade either refuses with the folder unchanged, or gives a
// table that opens and passes the checker.
TEST_F(UpgradeTest, RandomlyDamagedOldFiles) {
  std::mt19937 random(20261219);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // The rounds go through the versions 3, 4 and 5 in turn.
    OldTable t = Items(round % 3 + 3, 4);
    if (t.version == 5) {
      t.TextFields = {3};
      t.StopWords = {"THE"};
    }
    t.Build();
    for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
      // Each of the three files is hit about a third of the time: one in three for the blob file,
      // and the rest split evenly between index and data.
      Bytes& file = random() % 3 == 0 ? t.blb : random() % 2 == 0 ? t.idx : t.dat;
      // An empty file is skipped, as the modulo by its size would divide by zero.
      if (file.empty()) continue;
      // Exactly one bit is flipped. Several flips in one round may fall into the same file.
      file[random() % file.size()] ^= static_cast<char>(1u << (random() % 8));
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) {
      const std::string n = e.path().filename().string();
      if (n != "varnex.lck" && n != "varnex.jnl") std::filesystem::remove(e.path());
    }
    t.WriteTo(dir.Root(), "T");
    // The listing is taken after the damaged files are written, so it describes the folder that a
    // refused upgrade must leave.
    const std::string listing = Listing();
    std::uint16_t code = 0;
    try {
      Upgrade();
    } catch (const EVARNEXEngineError& e) {
      // Only engine errors count as a refusal. Any other exception leaves the loop and fails the
      // test.
      code = e.ErrorCode;
    }
    if (code != 0) {
      EXPECT_EQ(Listing(), listing) << code;
      continue;
    }
    std::unique_ptr<TVARNEXCursor> c;
    EXPECT_EQ(CodeOf([&] { c = Open(); }), 0);
    // If the table could not be opened, the failure is already recorded and there is no cursor to
    // check.
    if (c) {
      EXPECT_EQ(TableChecker(*c).Check(), "");
    }
  }
}

}  // namespace
}  // namespace varnex
