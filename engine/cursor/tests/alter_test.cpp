// Table restructuring: added fields keeping rows, record IDs and auto-increment values; a
// rename written in place; conversions and removed fields through the data-lost answers; memo
// to string; backups; a stop leaving the table.
#include <filesystem>

#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::FileBytes;
using testing::Index;
using testing::TableChecker;

// The tests share one cycle: take Structure while the table is open, close the cursor, edit the
// copy, call Alter, reopen, and compare Rows with what was read before.
class AlterTest : public testing::CursorFixture {
 protected:
  // Holds the definitions by value, so they stay usable and editable after the cursor they came
  // from is closed.
  struct TStructure {
    std::vector<TVARNEXFieldDefinition> fields;
    std::vector<TVARNEXIndexDefinition> indexes;
    std::uint8_t indexCount = 0;
  };
  // The current structure of the open table.
  static TStructure Structure(TVARNEXCursor& c) {
    TStructure s;
    // Field positions count from 1 but the vector from 0, so field 2 of the table is fields[1] in
    // the tests.
    for (int i = 1; i <= c.PhysicalFieldCount(); ++i) s.fields.push_back(*c.GetPhysicalFieldDefinitionByPos(i));
    // AlterTable is given all 32 index slots. Slot 0 is filled but not counted by IndexCount,
    // hence the <= in the loop: with one index, slots 0, 1 and 31 are copied and the others stay
    // default-constructed.
    s.indexes.resize(32);
    for (int p = 0; p <= c.IndexCount(); ++p) s.indexes[p] = *c.GetIndexDefinition(p);
    s.indexes[31] = *c.GetIndexDefinition(31);
    s.indexCount = c.IndexCount();
    return s;
  }
  // Needs a closed cursor opened for exclusive use. The field count follows the vector, but
  // indexCount is passed as it stands, so a test that adds an index must raise it as well.
  void Alter(TVARNEXCursor& c, TStructure s, bool SuppressBackups = false, std::int32_t PageSize = 4096) {
    c.AlterTable(0, 1, 0, false, "", "test table", PageSize, 512, -1, nullptr, {}, {}, SuppressBackups, false, true,
                 static_cast<std::uint16_t>(s.fields.size()), s.fields, s.indexCount, s.indexes);
  }
  // Fields not listed keep what InitRecord put there, such as a default. Values are passed as C
  // strings, so this suits string fields only; the auto-increment N is left to the engine.
  static void Append(TVARNEXCursor& c, const std::vector<std::pair<std::uint16_t, std::string>>& Strings) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    for (const auto& [f, v] : Strings) c.PutField(f, r.data(), v.c_str());
    c.AppendRecord(r.data());
  }
  // Record ID -> the fields as text ("<null>" for a null).
  static std::map<std::int32_t, std::vector<std::string>> Rows(TVARNEXCursor& c) {
    std::map<std::int32_t, std::vector<std::string>> out;
    std::vector<std::uint8_t> r(c.TableManager->RecordSize());
    // Walks the physical slots rather than an index, so the result does not depend on index order;
    // free slots come up too and are skipped by their status byte.
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      c.ReadRecord(n, false, false, r.data(), 0);
      if (r[0] != RecordActive) continue;
      std::vector<std::string> row;
      for (std::uint16_t f = 1; f <= c.FieldCount(); ++f) {
        const TVARNEXFieldDefinition* d = c.GetFieldDefinition(f);
        // One byte more than the data, zero-filled, keeps a string that uses its full length
        // terminated; the minimum of 8 leaves room for the integer read below.
        std::vector<char> v(std::max<int>(d->DataSize, 8) + 1, 0);
        bool blank = false;
        // Only the flag byte at the field's offset is looked at, so two different memos compare
        // equal here.
        if (d->DataType == dtBlob) {
          row.push_back(r[d->Offset] ? "<blob>" : "<null>");
          continue;
        }
        c.GetField(f, r.data(), v.data(), blank);
        if (blank) row.push_back("<null>");
        else if (d->DataType == dtInteger) row.push_back(std::to_string(*reinterpret_cast<std::int32_t*>(v.data())));
        else row.push_back(std::string(v.data()));
      }
      // A second record with the same ID would replace the first, so a duplicated ID shows up as a
      // smaller map.
      out[TVARNEXCursor::GetRecordID(r.data())] = row;
    }
    return out;
  }
  bool Exists(const std::string& Name) { return std::filesystem::exists(dir.Root() + "/" + Name); }
  // The open table T checked, then dropped with its backup files.
  void CheckAndDrop(TVARNEXCursor* c) {
    // An EXPECT rather than an ASSERT, so the table is dropped even when the check fails and the
    // next pass of a loop can create T again. The cursor is deleted here; callers must not use it
    // afterwards.
    EXPECT_EQ(TableChecker(*c).Check(), "");
    c->CloseCursor();
    c->DeleteTable();
    // Removing a file that does not exist is no error, so this also serves passes that wrote no
    // backups.
    for (const char* ext : {".dbk", ".ibk", ".bbk"}) std::filesystem::remove(dir.Root() + "/T" + ext);
    delete c;
  }
  // Table T of CODE, NAME (index ByName) and an auto-increment N, left open.
  TVARNEXCursor* NamedTable() {
    auto n = Field(3, "N", dtInteger);
    n.SubType = stAutoInc;
    return Create("T", {Field(1, "CODE", dtString, 10), Field(2, "NAME", dtString, 20), n}, {Index("ByName", {2})});
  }
  // Table T of one CODE field with Rows records, left open.
  TVARNEXCursor* CodeTable(int Rows) {
    TVARNEXCursor* c = Create("T", {Field(1, "CODE", dtString, 10)});
    for (int i = 0; i < Rows; ++i) Append(*c, {{1, "C" + std::to_string(i)}});
    return c;
  }
};

TEST_F(AlterTest, AddedFieldsKeepRowsIdsAndAutoIncrement) {
  for (bool suppress : {false, true}) {
    SCOPED_TRACE(suppress);
    TVARNEXCursor* c = NamedTable();
    // 3000 records over 50 names put 60 records under each ByName key, so the index is rebuilt
    // with many equal keys.
    for (int i = 0; i < 3000; ++i) Append(*c, {{1, "C" + std::to_string(i)}, {2, "N" + std::to_string(i % 50)}});
    // Free slots on the way.
    for (std::int32_t slot : {7, 8, 900}) testing::DeleteSlot(*c, slot);
    // Read after the deletions, so it holds 2997 rows, and the IDs have gaps that renumbering
    // during the copy would close.
    const auto before = Rows(*c);
    const std::int32_t lastAutoInc = c->LastAutoIncID();
    TStructure s = Structure(*c);
    c->CloseCursor();
    s.fields.push_back(Field(4, "QTY", dtInteger));
    s.fields.push_back(Field(5, "NOTE", dtString, 10));
    Alter(*c, s, suppress);
    for (const char* ext : {".dbk", ".ibk"}) EXPECT_EQ(Exists(std::string("T") + ext), !suppress) << ext;
    c->OpenCursor();
    EXPECT_EQ(c->FieldCount(), 5);
    EXPECT_EQ(c->LastAutoIncID(), lastAutoInc);
    auto after = Rows(*c);
    ASSERT_EQ(after.size(), before.size());
    for (auto& [id, row] : after) {
      auto it = before.find(id);
      ASSERT_NE(it, before.end()) << id;
      // The first three columns are CODE, NAME and N, so this also proves that the stored
      // auto-increment values were copied and not issued again.
      EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 3), it->second);
      // A field added without a default must be null in the old rows, not 0.
      EXPECT_EQ(row[3], "<null>");
    }
    CheckAndDrop(c);
  }
}

// A restructure that changes a default, then adds a field with one, reaches the next new record
// of the same cursor (and the copied records take the added field's default).
TEST_F(AlterTest, ChangedDefaultsReachTheNextRecord) {
  auto qty = Field(2, "QTY", dtInteger);
  qty.Default.Set("5");
  TVARNEXCursor* c = Create("T", {Field(1, "CODE", dtString, 10), qty});
  Append(*c, {{1, "A"}});
  TStructure s = Structure(*c);
  c->CloseCursor();
  s.fields[1].Default.Set("7");
  Alter(*c, s);
  c->OpenCursor();
  Append(*c, {{1, "B"}});
  s = Structure(*c);
  c->CloseCursor();
  auto note = Field(3, "NOTE", dtString, 8);
  note.Default.Set("new");
  s.fields.push_back(note);
  Alter(*c, s);
  c->OpenCursor();
  Append(*c, {{1, "C"}});
  // A keeps the 5 it was stored with although the default became 7 before B was added: a new
  // default does not touch values already stored. Only the added NOTE is filled in for the old
  // rows.
  const std::map<std::int32_t, std::vector<std::string>> expected{
      {1, {"A", "5", "new"}}, {2, {"B", "7", "new"}}, {3, {"C", "7", "new"}}};
  EXPECT_EQ(Rows(*c), expected);
  CheckAndDrop(c);
}

// A restructure that widens an indexed field and moves the indexes to other positions between
// two writes of the same cursor: the next writes keep every index by its new definition.
TEST_F(AlterTest, WritesAfterARestructureFollowTheNewKeys) {
  TVARNEXCursor* c = Create("T", {Field(1, "CODE", dtString, 10), Field(2, "NAME", dtString, 10)},
                            {Index("ByCode", {1}), Index("ByName", {2})});
  Append(*c, {{1, "A"}, {2, "z"}});
  TStructure s = Structure(*c);
  c->CloseCursor();
  s.fields[0].Length = s.fields[0].DataSize = 30;
  // After the swap slot 2 holds ByCode, so the descending flags set below belong to ByCode while
  // ByName, now in slot 1, stays ascending.
  std::swap(s.indexes[1], s.indexes[2]);
  s.indexes[2].KeyDescendingFields[0] = 1;
  s.indexes[2].KeyDescending = 1;
  Alter(*c, s);
  c->OpenCursor();
  // These 22 characters fit only the widened field. A key built with the old length of 10 would be
  // cut short.
  Append(*c, {{1, "a code longer than ten"}, {2, "y"}});
  Append(*c, {{1, "B"}, {2, "x"}});
  EXPECT_EQ(c->TotalRecordCount(), 3);
  CheckAndDrop(c);
}

TEST_F(AlterTest, AFailureMidCopyLeavesTheTable) {
  TVARNEXCursor* c = CodeTable(200);
  TStructure s = Structure(*c);
  c->CloseCursor();
  const std::string listing = Listing();
  const std::string files = FileBytes(dir.Root() + "/T.dat") + FileBytes(dir.Root() + "/T.idx");
  s.fields.push_back(Field(2, "QTY", dtInteger));
  // The exception leaves through AlterTable itself, at the first progress value of 50 or more,
  // when part of the work has been done.
  c->OnProgress = [](std::uint16_t P) {
    if (P >= 50) throw std::runtime_error("cancelled");
  };
  // Called directly because the argument after SuppressBackups is true here, where Alter passes
  // false. The 2 is the field count after QTY was added.
  EXPECT_THROW(c->AlterTable(0, 1, 0, false, "", "test table", 4096, 512, -1, nullptr, {}, {}, false, true, true, 2,
                             s.fields, s.indexCount, s.indexes),
               std::runtime_error);
  EXPECT_FALSE(c->IsOpen());
  EXPECT_EQ(Listing(), listing);
  // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents of both
  // files.
  EXPECT_TRUE(FileBytes(dir.Root() + "/T.dat") + FileBytes(dir.Root() + "/T.idx") == files);
  delete c;
}

// Only the field's name changes, so no records need rewriting. The missing backup, although
// backups are not suppressed, and the free slot that stays both show it.
TEST_F(AlterTest, RenameAndDescriptionAreWrittenInPlace) {
  TVARNEXCursor* c = Create("T", {Field(1, "CODE", dtString, 10)});
  for (int i = 0; i < 5; ++i) Append(*c, {{1, "C" + std::to_string(i)}});
  testing::DeleteSlot(*c, 2);
  TStructure s = Structure(*c);
  c->CloseCursor();
  s.fields[0].FieldName.Set("KEYCODE");
  Alter(*c, s);
  EXPECT_FALSE(Exists("T.dbk"));
  c->OpenCursor();
  EXPECT_EQ(c->GetFieldDefinition(1)->FieldName.Get(), "KEYCODE");
  // The free slot stayed: no record was copied.
  EXPECT_EQ(c->PhysicalRecordsUsed(), 5);
  EXPECT_EQ(c->TotalRecordCount(), 4);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete c;
}

// Turns CODE into an integer and removes GONE, so three things are lost: the contents of GONE and
// the values "abc" and "x", which are not numbers.
TEST_F(AlterTest, ConversionsAndRemovedFieldsFollowTheAnswers) {
  // NoHandler leaves OnDataLost unset, which lets the change go on. StopAsking continues but wants
  // no further questions. Stop refuses at the first question.
  enum Answer { NoHandler, StopAsking, Stop };
  for (Answer answer : {NoHandler, StopAsking, Stop}) {
    SCOPED_TRACE(static_cast<int>(answer));
    TVARNEXCursor* c = Create("T", {Field(1, "CODE", dtString, 20), Field(2, "GONE", dtString, 5)});
    Append(*c, {{1, "12"}, {2, "x"}});
    Append(*c, {{1, "abc"}});
    Append(*c, {{1, "7"}});
    Append(*c, {{1, "x"}});
    TStructure s = Structure(*c);
    // Writes the buffered records out so that the bytes read after the close are a full baseline
    // for the Stop case.
    c->FlushBuffers({});
    c->CloseCursor();
    const std::string files = FileBytes(dir.Root() + "/T.dat") + FileBytes(dir.Root() + "/T.idx");
    std::vector<std::pair<int, std::string>> asked;
    int logs = 0;
    if (answer != NoHandler) {
      c->OnDataLost = [&](std::uint8_t Cause, const std::string& Context, bool& Continue, bool& StopAsk) {
        asked.push_back({Cause, Context});
        Continue = answer != Stop;
        StopAsk = answer == StopAsking;
      };
    }
    std::vector<std::string> lines, databaseLines;  // each loss goes to both logs
    c->OnLog = [&](const std::string& L) {
      ++logs;
      lines.push_back(L);
    };
    db->OnLog = [&](const std::string& L) { databaseLines.push_back(L); };
    s.fields.resize(1);
    s.fields[0].DataType = dtInteger;
    s.fields[0].Length = 0;
    Alter(*c, s);
    c->OpenCursor();
    if (answer == Stop) {
      ASSERT_EQ(asked.size(), 1u);
      // The removed field is asked about before any value is converted. Cause 3 comes with the
      // field's name; the unique index test below gets cause 1 with the index's name.
      EXPECT_EQ(asked[0], std::make_pair(3, std::string("GONE")));
      c->CloseCursor();
      EXPECT_TRUE(FileBytes(dir.Root() + "/T.dat") + FileBytes(dir.Root() + "/T.idx") == files);
      // Neither backups nor the new table's files remain.
      for (const auto& e : std::filesystem::directory_iterator(dir.Root())) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 tests for a prefix. T.dbk would pass as a "T." name, so it is
        // ruled out separately.
        EXPECT_TRUE(name.rfind("T.", 0) == 0 || name.rfind("varnex.", 0) == 0) << name;
        EXPECT_NE(name, "T.dbk");
      }
      c->OpenCursor();
      EXPECT_EQ(c->FieldCount(), 2);
    } else {
      if (answer == StopAsking) {
        // One question against three log lines: StopAsk silences the questions, not the logging.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], std::make_pair(3, std::string("GONE")));
      }
      // One line for GONE and one each for "abc" and "x".
      EXPECT_EQ(logs, 3);
      EXPECT_EQ(databaseLines, lines);
      std::vector<std::string> values;
      for (auto& [id, row] : Rows(*c)) values.push_back(row[0]);
      // Rows is ordered by record ID, so the values come in the order they were appended; the two
      // that cannot be converted become null and their records stay.
      EXPECT_EQ(values, (std::vector<std::string>{"12", "<null>", "7", "<null>"}));
    }
    // The database outlives this pass, while its handler refers to the local databaseLines, so it
    // must be cleared before that vector is destroyed.
    db->OnLog = nullptr;
    CheckAndDrop(c);
  }
}

TEST_F(AlterTest, MemoToStringKeeps512Characters) {
  auto memo = Field(2, "M", dtBlob);
  memo.SubType = MemoSubType;
  TVARNEXCursor* c = Create("T", {Field(1, "CODE", dtString, 10), memo});
  std::vector<std::uint8_t> r(c->RecordSize());
  c->InitRecord(r.data());
  const std::string text(600, 'q');
  // The memo must be opened before it is written, and mode 2 is one that accepts writes. The text
  // waits in a buffer tied to r until AppendRecord stores it with the record.
  c->OpenBlob(2, r.data(), 2);
  c->PutBlob(2, r.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()));
  c->AppendRecord(r.data());
  TStructure s = Structure(*c);
  c->CloseCursor();
  s.fields[1] = Field(2, "M", dtString, 512);
  Alter(*c, s);
  c->OpenCursor();
  auto rows = Rows(*c);
  ASSERT_EQ(rows.size(), 1u);
  // Of the 600 characters the first 512 fill the field and the last 88 are dropped; without an
  // OnDataLost handler the change still goes through.
  EXPECT_EQ(rows.begin()->second[1], std::string(512, 'q'));
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete c;
}

TEST_F(AlterTest, UniqueIndexOverDuplicatesDropsTheDuplicates) {
  TVARNEXCursor* c = Create("T", {Field(1, "CODE", dtString, 10)});
  for (const char* v : {"A", "B", "A"}) Append(*c, {{1, v}});
  TStructure s = Structure(*c);
  c->CloseCursor();
  s.indexes[1] = Index("ByCode", {1}, true);
  // Slot 1 is the first counted slot. Without raising the count the new definition would lie
  // beyond the indexes in use.
  s.indexCount = 1;
  std::vector<std::pair<int, std::string>> asked;
  // Leaves both flags as they arrive; their initial values let the change continue.
  c->OnDataLost = [&](std::uint8_t Cause, const std::string& Context, bool&, bool&) {
    asked.push_back({Cause, Context});
  };
  Alter(*c, s);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(1, std::string("ByCode")));
  c->OpenCursor();
  // Of A, B, A one A is dropped with its whole record, which leaves two.
  EXPECT_EQ(c->TotalRecordCount(), 2);
  EXPECT_EQ(c->IndexCount(), 1);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  c->CloseCursor();
  // The cursor is closed again, so the refusal comes from the lack of exclusive access and not
  // from an open table.
  EXPECT_EQ(CodeOf([&] { c->Exclusive = false; Alter(*c, s); }), VARNEX_NEEDEXCLACCESS);
  delete c;
}

// Optimising: live records rewritten in the order of an index, free slots gone, IDs and
// auto-increment values kept, the old files under the backup names unless suppressed.
TEST_F(AlterTest, OptimizeRewritesInIndexOrder) {
  for (bool suppress : {false, true}) {
    SCOPED_TRACE(suppress);
    TVARNEXCursor* c = NamedTable();
    // 37 and 500 have no common factor, so each name from N0 to N499 occurs once, and the sequence
    // 0, 37, 74 and so on keeps the physical order different from the ByName order.
    for (int i = 0; i < 500; ++i) Append(*c, {{1, "C" + std::to_string(i)}, {2, "N" + std::to_string((i * 37) % 500)}});
    for (std::int32_t slot : {1, 2, 250, 500}) testing::DeleteSlot(*c, slot);
    const auto before = Rows(*c);
    // Slot 500 held the last number issued and is deleted by now, so this value cannot be worked
    // out again from the live records; it has to be carried over.
    const std::int32_t lastAutoInc = c->LastAutoIncID();
    c->CloseCursor();
    std::vector<std::uint16_t> progress;
    c->OnProgress = [&](std::uint16_t P) { progress.push_back(P); };
    // Returns the number of records written: 500 less the 4 deleted.
    EXPECT_EQ(c->OptimizeTable("ByName", suppress, true), 496);
    EXPECT_FALSE(c->IsOpen());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    for (const char* ext : {".dbk", ".ibk"}) EXPECT_EQ(Exists(std::string("T") + ext), !suppress) << ext;
    c->OpenCursor();
    EXPECT_EQ(c->PhysicalRecordsUsed(), 496);
    EXPECT_EQ(c->LastAutoIncID(), lastAutoInc);
    // Rows is keyed by record ID, so it must be equal although the records have moved to other
    // slots.
    EXPECT_EQ(Rows(*c), before);
    // Physical order follows NAME.
    std::vector<std::uint8_t> r(c->TableManager->RecordSize());
    std::string last;
    for (std::int32_t slot = 1; slot <= c->PhysicalRecordsUsed(); ++slot) {
      c->ReadRecord(slot, false, false, r.data(), 0);
      // The byte at the field's offset is a flag; the text starts one byte later and is read up to
      // its terminating zero.
      const std::string name(reinterpret_cast<const char*>(r.data() + c->GetFieldDefinition(2)->Offset + 1));
      EXPECT_LE(last, name) << slot;
      last = name;
    }
    CheckAndDrop(c);
  }
}

TEST_F(AlterTest, OptimizeRefusalsLeaveTheTable) {
  TVARNEXCursor* c = CodeTable(20);
  // Open: refused before anything is touched.
  EXPECT_NE(CodeOf([&] { c->OptimizeTable("", false, false); }), 0);
  c->CloseCursor();
  const std::string listing = Listing();
  const std::string files = FileBytes(dir.Root() + "/T.dat") + FileBytes(dir.Root() + "/T.idx");
  // Backups are not suppressed in this call, so a backup made before the index name was refused
  // would show up in the listing.
  EXPECT_EQ(CodeOf([&] { c->OptimizeTable("NoSuchIndex", false, false); }), 10022);
  EXPECT_FALSE(c->IsOpen());
  EXPECT_EQ(Listing(), listing);
  EXPECT_TRUE(FileBytes(dir.Root() + "/T.dat") + FileBytes(dir.Root() + "/T.idx") == files);
  delete c;
}

// ---- Copies ---------------------------------------------------------------------------------

class CopyTest : public AlterTest {
 protected:
  // The copy C in Folder (relative to the scratch root) opened exclusively on a new cursor of
  // a database there.
  TVARNEXCursor* OpenCopy(const std::string& Folder, const std::string& Name = "C") {
    TVARNEXDatabaseManager* other = session->OpenDatabase("", dir.Root() + "/" + Folder, false, false, false);
    auto* c = new TVARNEXCursor(other);
    c->SetTableName(Name);
    c->Exclusive = true;
    c->OpenCursor();
    return c;
  }
};

TEST_F(CopyTest, CopiesTheVisibleRowsWithTheirIdsAndIndexes) {
  TVARNEXCursor* c = NamedTable();
  for (int i = 0; i < 300; ++i) Append(*c, {{1, "C" + std::to_string(i)}, {2, "N" + std::to_string(i % 30)}});
  testing::DeleteSlot(*c, 5);
  const std::int32_t lastAutoInc = c->LastAutoIncID(), lastID = c->TableManager->GetLastRecordID();
  const auto all = Rows(*c);
  std::filesystem::create_directories(dir.Root() + "/out");
  // Filter and range compare as text. CODE >= 'C25' takes C3 to C9, C25 to C99 and C250 to C299,
  // less the deleted C4, which is 131 records; without a filter 299 are visible.
  struct {
    const char* filter;
    bool range;  // NAME from N1 to N2 on ByName
    bool indexes;
    bool physical;  // in physical order (free slots are walked too)
  } cases[] = {{"", false, true, false},
               {"CODE >= 'C25'", false, true, false},
               {"CODE >= 'C25'", true, false, false},
               {"", false, true, true},
               {"CODE >= 'C25'", false, true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.filter) + (k.range ? " ranged" : "") + (k.indexes ? " indexed" : "") +
                 (k.physical ? " physical" : ""));
    if (k.physical) c->SetIndexPos(PhysicalOrderPosition);
    std::uint32_t filter = 0;
    if (*k.filter) {
      // The filter has to be activated separately. An ID of 0 stands for a case without one, which
      // the clean-up below relies on.
      filter = c->AddFilter(k.filter, nullptr, false, {}, false, true);
      c->ActivateFilter(filter);
    }
    if (k.range) {
      c->SetIndexName("ByName");
      std::vector<std::uint8_t> low(c->RecordSize()), high(c->RecordSize());
      c->PutField(2, low.data(), "N1");
      c->PutField(2, high.data(), "N2");
      // As text N1 to N2 covers N1, N10 to N19 and N2 but not N20: 12 names with 10 records each,
      // before the filter is applied.
      c->SetRange(false, low.data(), 1, high.data(), 1);
    }
    // Counted on the source with filter and range in force, this is what the copy must hold. The
    // check for more than 0 keeps a case from passing on an empty copy.
    const std::int32_t visible = c->RecordCount();
    EXPECT_GT(visible, 0);
    // The folder is given here with a closing backslash and further down without one; both must
    // lead to the same place. C from the previous case is still on disk, so the later cases also
    // replace a table.
    c->CopyTable(dir.Root() + "/out\\", "C", k.indexes, false, true);
    EXPECT_TRUE(c->IsOpen());
    TVARNEXCursor* copy = OpenCopy("out");
    const auto rows = Rows(*copy);
    EXPECT_EQ(static_cast<std::int32_t>(rows.size()), visible);
    for (const auto& [id, row] : rows) {
      auto it = all.find(id);
      ASSERT_NE(it, all.end()) << id;
      EXPECT_EQ(row, it->second);
      if (*k.filter) {
        EXPECT_GE(row[0], "C25");
      }
      if (k.range) {
        EXPECT_TRUE(row[1] >= "N1" && row[1] <= "N2") << row[1];
      }
    }
    EXPECT_EQ(copy->IndexCount(), k.indexes ? 1 : 0);
    EXPECT_EQ(copy->IndexExists("ByName"), k.indexes);
    // Both counters come from the source, not from the rows copied: in the ranged case the last
    // record, with NAME N29, is left out and the values must still match.
    EXPECT_EQ(copy->LastAutoIncID(), lastAutoInc);
    EXPECT_EQ(copy->TableManager->GetLastRecordID(), lastID);
    EXPECT_EQ(TableChecker(*copy).Check(), "");
    copy->CloseCursor();
    delete copy;
    // Filter, range and index position are all undone, otherwise the next case would copy fewer
    // rows or walk another order.
    if (filter) c->DropFilter(filter);
    if (k.range) c->ResetRange();
    c->SetIndexPos(0);
  }
  // Structure only: an empty table, replacing the earlier copy.
  c->CopyTable(dir.Root() + "/out", "C", true, false, false);
  TVARNEXCursor* copy = OpenCopy("out");
  EXPECT_EQ(copy->TotalRecordCount(), 0);
  EXPECT_EQ(copy->FieldCount(), 3);
  EXPECT_TRUE(copy->IndexExists("ByName"));
  delete copy;
  CheckAndDrop(c);
}

TEST_F(CopyTest, CalculatedFieldsAreStoredAndHiddenOnesLeftOut) {
  auto memo = Field(3, "MEMO", dtBlob);
  memo.SubType = MemoSubType;
  auto secret = Field(4, "SECRET", dtString, 8);
  TVARNEXCursor* c = Create("T", {Field(1, "QTY", dtInteger), Field(2, "NAME", dtString, 10), memo, secret},
                            {Index("BySecret", {4}), Index("ByName", {2})});
  const std::string text(3000, 'm');
  for (std::int32_t q : {3, 5}) {
    std::vector<std::uint8_t> r(c->RecordSize());
    c->InitRecord(r.data());
    c->PutField(1, r.data(), &q);
    c->PutField(2, r.data(), ("n" + std::to_string(q)).c_str());
    c->PutField(4, r.data(), "pw");
    c->OpenBlob(3, r.data(), 2);
    c->PutBlob(3, r.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()));
    c->AppendRecord(r.data());
  }
  testing::FieldExpression total(*c, "QTY * 10");
  std::vector<TVARNEXFieldDefinition> mapping;
  // The mapping starts from the four stored fields; SECRET is then hidden and TOTAL added as a
  // fifth, with one expression tree per field and null for the stored ones.
  for (std::uint16_t k = 1; k <= 4; ++k) mapping.push_back(*c->GetPhysicalFieldDefinitionByPos(k));
  mapping[3].Hidden = 1;
  mapping.push_back(total.Definition(5, "TOTAL"));
  c->SetFieldMapping(5, mapping, {nullptr, nullptr, nullptr, nullptr, total.Tree()});
  c->CopyTable("", "C", true, false, true);

  TVARNEXCursor* copy = OpenCopy("");
  // Five mapped fields less the hidden one. TOTAL therefore moves from position 5 to 4 and becomes
  // an ordinary field holding its computed value.
  ASSERT_EQ(copy->FieldCount(), 4);
  const TVARNEXFieldDefinition* stored = copy->GetFieldDefinition(4);
  EXPECT_EQ(stored->FieldName.Get(), "TOTAL");
  EXPECT_FALSE(stored->ExpressionField);
  EXPECT_FALSE(copy->FieldExists("SECRET"));
  // The index over the hidden field is not copied.
  EXPECT_EQ(copy->IndexCount(), 1);
  EXPECT_TRUE(copy->IndexExists("ByName"));
  std::vector<std::int32_t> totals;
  std::vector<std::uint8_t> r(copy->RecordSize());
  copy->SetToBegin();
  while (copy->GetNextRecord(r.data()) == ReadOK) {
    std::int32_t v = 0;
    // Preset to true so that the check below fails if GetField does not report a value.
    bool blank = true;
    copy->GetField(4, r.data(), &v, blank);
    EXPECT_FALSE(blank);
    totals.push_back(v);
    std::string back(copy->OpenBlob(3, r.data(), 1), '\0');
    copy->GetBlob(3, r.data(), 0, back.data(), static_cast<std::uint32_t>(back.size()));
    // Gives the memo's buffer back before r is filled with the next record.
    copy->FreeBlob(3, r.data());
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(totals, (std::vector<std::int32_t>{30, 50}));
  EXPECT_EQ(TableChecker(*copy).Check(), "");
  delete copy;
  delete c;
}

TEST_F(CopyTest, AFailedCopyLeavesNoTable) {
  TVARNEXCursor* c = CodeTable(200);
  const std::string listing = Listing();
  // The source is open this time, so the failure must both remove the unfinished C and leave this
  // cursor usable.
  c->OnProgress = [](std::uint16_t P) {
    if (P >= 50) throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(c->CopyTable("", "C", true, false, true), std::runtime_error);
  EXPECT_EQ(Listing(), listing);
  // The source is still readable and its read lock given back.
  std::vector<std::uint8_t> r(c->RecordSize());
  // Without this the copy attempted below could end in the handler's exception in place of the
  // expected error code.
  c->OnProgress = nullptr;
  c->SetToBegin();
  EXPECT_EQ(c->GetNextRecord(r.data()), ReadOK);
  // An existing table C is replaced by a copy, but the source's own name in its own folder is
  // refused.
  EXPECT_EQ(CodeOf([&] { c->CopyTable("", "T", true, false, true); }), VARNEX_OSEACCES);
  delete c;
}

}  // namespace
}  // namespace varnex
