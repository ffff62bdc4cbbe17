// Index maintenance: building indexes over existing records with their key-violation answers,
// deleting indexes (the automatic primary index coming back), the dump and space statistics.
#include <fstream>

#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::FileBytes;
using testing::Field;
using testing::Index;
using testing::TableChecker;

// Reports where two binary images part, as a failure message: the offset is the count of equal
// leading bytes. "abc" against "abd" gives "sizes 3/3, first at 2". When one string is a prefix of
// the other the loop stops at the shorter length, so "ab" against "abcd" gives "sizes 2/4, first
// at 2", and equal strings give their common size.
std::string FirstDifference(const std::string& A, const std::string& B) {
  std::size_t i = 0;
  while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
  return "sizes " + std::to_string(A.size()) + "/" + std::to_string(B.size()) + ", first at " + std::to_string(i);
}

// Gives the tests a small table and two views of it that don't go through the index under test:
// the raw bytes of the index file, to prove that a refused or broken build left nothing behind,
// and the IDs read slot by slot, to show which records survived.
class IndexMaintenanceTest : public testing::CursorFixture {
 protected:
  // T: ID integer, NAME varchar(20); automatic primary index; rows (ID, NAME).
  TVARNEXCursor* Table(const std::vector<std::pair<std::int32_t, std::string>>& Rows, std::int32_t PageSize = 4096) {
    TVARNEXCursor* c = Create("T", {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20)}, {}, true, 0, PageSize);
    for (const auto& [id, name] : Rows) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      c->PutField(1, r.data(), &id);
      c->PutField(2, r.data(), name.c_str());
      c->AppendRecord(r.data());
    }
    // IndexFile reads the file by its path, so what the appends left in the cursor's buffers has
    // to be written out before a test takes its "before" image.
    c->FlushBuffers({});
    return c;
  }
  std::string IndexFile() { return FileBytes(dir.Root() + "/T.idx"); }
  // IDs of the active records in physical order.
  static std::vector<std::int32_t> Ids(TVARNEXCursor& c) {
    std::vector<std::int32_t> out;
    std::vector<std::uint8_t> r(c.TableManager->RecordSize());
    // Record numbers start at 1 and the last used slot is included. Slots are read by number
    // rather than through an index, so the result holds whatever state the indexes are in. The
    // first byte of a record is its status, and slots that aren't active are passed over.
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      c.ReadRecord(n, false, false, r.data(), 0);
      if (r[0] != RecordActive) continue;
      std::int32_t v = 0;
      bool blank = false;
      c.GetField(1, r.data(), &v, blank);
      out.push_back(v);
    }
    return out;
  }
};

TEST_F(IndexMaintenanceTest, UniqueIndexOverDuplicatesFollowsTheAnswer) {
  // "A" stands in records 1, 3 and 5, so a unique index on NAME meets two violations, at 3 and at
  // 5. The first holder of a key stays, which is why every case that goes through keeps 1, 2 and
  // 4.
  const std::vector<std::pair<std::int32_t, std::string>> rows = {{1, "A"}, {2, "B"}, {3, "A"}, {4, "C"}, {5, "A"}};
  // None installs no handler and the build fails at once. Stop, Continue and ContinueStopAsking
  // are answers of the handler. Suppressed installs no handler either, but passes true as the flag
  // after the definition, which gives up the records without a question or a log line.
  enum Answer { None, Stop, Continue, ContinueStopAsking, Suppressed };
  struct Case {
    Answer answer;
    std::uint16_t code;
    std::vector<std::int32_t> kept;
    int questions, logs;
  } cases[] = {
      {None, VARNEX_KEYVIOL, {1, 2, 3, 4, 5}, 0, 0},
      {Stop, VARNEX_KEYVIOL, {1, 2, 3, 4, 5}, 1, 0},
      {Continue, 0, {1, 2, 4}, 2, 2},
      {ContinueStopAsking, 0, {1, 2, 4}, 1, 2},
      {Suppressed, 0, {1, 2, 4}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.answer));
    TVARNEXCursor* c = Table(rows);
    const std::string before = IndexFile();
    int questions = 0, logs = 0;
    if (k.answer != None && k.answer != Suppressed) {
      // The parameter Continue hides the enumerator of that name inside the lambda, so the answer
      // is worked out from Stop and ContinueStopAsking instead. The handler also holds references
      // to locals of this loop round, so the cursor mustn't outlive it.
      c->OnDataLost = [&](std::uint8_t Cause, const std::string& Context, bool& Continue, bool& StopAsking) {
        ++questions;
        EXPECT_EQ(Cause, 1);
        EXPECT_FALSE(Context.empty());
        Continue = k.answer != Stop;
        StopAsking = k.answer == ContinueStopAsking;
      };
    }
    c->OnLog = [&](const std::string&) { ++logs; };
    EXPECT_EQ(CodeOf([&] { c->AddSecondaryIndex(Index("ByName", {2}, true), k.answer == Suppressed, false, true); }),
              k.code);
    EXPECT_EQ(questions, k.questions);
    EXPECT_EQ(logs, k.logs);
    EXPECT_EQ(Ids(*c), k.kept);
    EXPECT_EQ(c->TotalRecordCount(), static_cast<std::int32_t>(k.kept.size()));
    EXPECT_EQ(c->IndexPos(), 0);
    EXPECT_EQ(TableChecker(*c).Check(), "");
    // A refused build must leave no trace: no index in the definitions and an index file that is
    // the same byte for byte. After a build that went through, the new index holds one key each
    // for A, B and C.
    if (k.code != 0) {
      EXPECT_EQ(c->IndexCount(), 0);
      const std::string after = IndexFile();
      EXPECT_TRUE(after == before) << "index file changed: " << FirstDifference(before, after);
    } else {
      ASSERT_EQ(c->IndexCount(), 1);
      c->SetIndexName("ByName");
      EXPECT_EQ(c->RecordCount(), 3);
    }
    // Checking again after a reopen covers what was stored and not just the state the open cursor
    // carried. Closing and deleting the table then lets the next case create T anew.
    c->CloseCursor();
    c->OpenCursor();
    EXPECT_EQ(TableChecker(*c).Check(), "");
    c->CloseCursor();
    c->DeleteTable();
    delete c;
  }
}

// Records given up: on disk the old index comes back, they are deleted and the index is built
// again (two builds); a table in memory, which no crash leaves behind, builds once.
TEST_F(IndexMaintenanceTest, GivenUpRecordsOnDiskAndInMemory) {
  TVARNEXDatabaseManager* disk = db;
  TVARNEXDatabaseManager* memory = session->OpenDatabase("Memory", "Temp", false, false, false);
  for (TVARNEXDatabaseManager* where : {disk, memory}) {
    SCOPED_TRACE(where == memory ? "memory" : "disk");
    // Table takes no database argument, so the fixture's db is pointed at the one under test. It
    // is set back after the loop, before the memory database is closed.
    db = where;
    TVARNEXCursor* c = Table({{1, "A"}, {2, "B"}, {3, "A"}, {4, "C"}, {5, "A"}});
    int builds = 0;
    // Each build reports 100 once when it is done, so counting the hundreds counts the builds. The
    // comparison adds 0 or 1.
    c->OnProgress = [&](std::uint16_t P) { builds += P == 100; };
    c->AddSecondaryIndex(Index("ByName", {2}, true), true, true, false);
    EXPECT_EQ(builds, where == memory ? 1 : 2);
    EXPECT_EQ(Ids(*c), (std::vector<std::int32_t>{1, 2, 4}));
    EXPECT_EQ(TableChecker(*c).Check(), "");
    c->SetIndexName("ByName");
    EXPECT_EQ(c->RecordCount(), 3);
    c->CloseCursor();
    c->DeleteTable();
    delete c;
  }
  db = disk;
  session->CloseDatabase(memory, false);
}

TEST_F(IndexMaintenanceTest, BuildsOverEveryLiveRecordWithProgress) {
  std::vector<std::pair<std::int32_t, std::string>> rows;
  // Multiplying by 7919 modulo 97 scatters the names: rows 0, 1 and 2 get N0, N62 and N27. With
  // 400 rows over 97 names each name occurs four or five times, so the index is built from
  // unsorted input with many equal keys, which its non-unique definition allows.
  for (int i = 0; i < 400; ++i) rows.push_back({i, "N" + std::to_string((i * 7919) % 97)});
  TVARNEXCursor* c = Table(rows);
  // A free slot in the middle is skipped.
  testing::DeleteSlot(*c, 10);
  std::vector<std::uint16_t> progress;
  c->OnProgress = [&](std::uint16_t P) { progress.push_back(P); };
  c->AddSecondaryIndex(Index("ByName", {2}), false, true, false);
  // The flag in the middle is true for the secondary index above and false here. The percentages
  // collected must rise without a step back and end at 100, which a second run of reports starting
  // low again would break.
  c->AddPrimaryIndex(Index("", {1}, true), false, false, false);
  EXPECT_FALSE(c->AutoPrimaryIndex());
  EXPECT_EQ(TableChecker(*c).Check(), "");
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  // 400 rows less the freed slot leave 399 keys.
  c->SetIndexName("ByName");
  EXPECT_EQ(c->RecordCount(), 399);
  // Only an automatic primary index is replaced.
  EXPECT_EQ(CodeOf([&] { c->AddPrimaryIndex(Index("", {2}, true), false, false, false); }),
            VARNEX_PRIMARYKEYREDEFINE);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete c;
}

TEST_F(IndexMaintenanceTest, AFailureMidBuildPutsTheIndexFileBack) {
  std::vector<std::pair<std::int32_t, std::string>> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({i, "N" + std::to_string(i)});
  TVARNEXCursor* c = Table(rows);
  const std::string before = IndexFile();
  // The exception leaves the callback in the middle of the build, with part of the work done. The
  // caller must get it unchanged, and the index file must be back to its earlier bytes with no
  // definition added and all 300 records in place.
  c->OnProgress = [](std::uint16_t P) {
    if (P >= 50) throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(c->AddSecondaryIndex(Index("ByName", {2}), false, true, false), std::runtime_error);
  const std::string after = IndexFile();
  EXPECT_TRUE(after == before) << FirstDifference(before, after);
  EXPECT_EQ(c->IndexCount(), 0);
  EXPECT_EQ(c->TotalRecordCount(), 300);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  // The handler has to go first, or the second attempt would be broken off at 50 as well. This
  // build then shows that the same cursor can still add the index that failed.
  c->OnProgress = nullptr;
  c->AddSecondaryIndex(Index("ByName", {2}), false, true, false);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete c;
}

TEST_F(IndexMaintenanceTest, RefusedDefinitionsLeaveTheIndexFile) {
  // The page size is 1024 instead of the default 4096, and the definition "Wide" below names the
  // 20-character column sixteen times. That is 16 x 20 = 320 bytes of text in a key before any
  // flags, which is answered with VARNEX_INVALIDKEY.
  TVARNEXCursor* c = Table({{1, "A"}}, 1024);
  // ByName has to exist before the cases run: "byname" is refused because index names are compared
  // without regard to case. The flush puts it into the image the cases are compared with.
  c->AddSecondaryIndex(Index("ByName", {2}), false, false, false);
  c->FlushBuffers({});
  const std::string before = IndexFile();
  const struct {
    TVARNEXIndexDefinition def;
    std::uint16_t code;
  } cases[] = {
      {Index("byname", {1}), VARNEX_INDEXEXISTS},
      {Index("", {1}), VARNEX_INDEXNAMEREQUIRED},
      {Index("Wide", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}), VARNEX_INVALIDKEY},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(CodeOf([&] { c->AddSecondaryIndex(k.def, false, false, false); }), k.code);
    EXPECT_EQ(c->IndexCount(), 1);
    const std::string after = IndexFile();
    EXPECT_TRUE(after == before) << FirstDifference(before, after);
    EXPECT_EQ(TableChecker(*c).Check(), "");
  }
  // Adding and deleting an index both need exclusive access. The table is reopened shared, and the
  // definition X and the name ByName are valid in themselves, so the access mode is what gets
  // refused.
  c->CloseCursor();
  c->Exclusive = false;
  c->OpenCursor();
  EXPECT_EQ(CodeOf([&] { c->AddSecondaryIndex(Index("X", {1}), false, false, false); }), VARNEX_NEEDEXCLACCESS);
  EXPECT_EQ(CodeOf([&] { c->DeleteIndex("ByName"); }), VARNEX_NEEDEXCLACCESS);
  delete c;
}

TEST_F(IndexMaintenanceTest, DeletingIndexesBringsBackTheAutomaticPrimaryIndex) {
  TVARNEXCursor* c = Table({{3, "C"}, {1, "A"}, {2, "B"}});
  c->AddPrimaryIndex(Index("", {1}, true), false, false, false);
  c->AddSecondaryIndex(Index("ByName", {2}), false, false, false);
  c->AddSecondaryIndex(Index("ById", {1}), false, false, false);
  // Each position's name follows its definition as the positions shift.
  const auto nameAt = [&](std::uint8_t Position) {
    // IndexName tells the name of the active index, so the position asked for is made active for a
    // moment and the earlier one restored. The calls in this test therefore leave the active index
    // as it was.
    const std::uint8_t active = c->IndexPos();
    c->SwitchIndexPos(Position);
    const std::string name = c->IndexName();
    c->SwitchIndexPos(active);
    return name;
  };
  EXPECT_EQ(nameAt(1), "ByName");
  EXPECT_EQ(nameAt(2), "ById");
  EXPECT_EQ(nameAt(0), "");
  EXPECT_EQ(CodeOf([&] { c->DeleteIndex("Nope"); }), VARNEX_INVALIDINDEXNAME);
  // The name is found despite its blanks and its case. Deleting position 1 moves ById from 2 to 1,
  // and position 2, now past the last index, answers with an empty name.
  c->DeleteIndex(" byname ");
  ASSERT_EQ(c->IndexCount(), 1);
  EXPECT_EQ(c->GetIndexDefinition(1)->IndexName.Get(), "ById");
  EXPECT_EQ(nameAt(1), "ById");
  EXPECT_EQ(nameAt(2), "");
  EXPECT_EQ(TableChecker(*c).Check(), "");
  // The primary index is the unnamed one, so the empty name deletes it. A table isn't left without
  // a primary index: the automatic one is built again over the same three records.
  c->DeleteIndex("");
  EXPECT_TRUE(c->AutoPrimaryIndex());
  EXPECT_EQ(c->TotalRecordCount(), 3);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  c->AddSecondaryIndex(Index("ByName", {2}), false, false, false);
  c->DeleteAllIndexes();
  EXPECT_EQ(c->IndexCount(), 0);
  EXPECT_TRUE(c->AutoPrimaryIndex());
  EXPECT_EQ(c->IndexPos(), 0);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  const std::int32_t pages = c->PhysicalPagesUsed();
  // Freed pages are reused by the next build.
  c->AddSecondaryIndex(Index("ByName", {2}), false, false, false);
  EXPECT_EQ(c->PhysicalPagesUsed(), pages);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete c;
}

TEST_F(IndexMaintenanceTest, DumpAndSpaceStatistics) {
  TVARNEXCursor* c = Table({});
  c->AddSecondaryIndex(Index("ByName", {2}, true), false, false, false);
  EXPECT_EQ(c->DumpIndex(1), "");
  c->CloseCursor();
  c->DeleteTable();
  delete c;
  c = Table({{1, "AB"}, {2, "C"}, {3, "B"}});
  c->AddSecondaryIndex(Index("ByName", {2}, true), false, false, false);
  c->SetIndexName("ByName");
  // Keys: the null flag, then the string bytes up to their zero padding.
  EXPECT_EQ(c->DumpIndex(1),
            "\r\n\r\nRoot/External Page # 2\r\n==============================\r\n"
            "Key Count: 3\r\nTotal Page Size: 0\r\n==============================\r\n\r\n"
            "\x01" "AB\r\n\r\nRow/Page Pointer: 1\r\n\r\n"
            "\x01" "B\r\n\r\nRow/Page Pointer: 3\r\n\r\n"
            "\x01" "C\r\n\r\nRow/Page Pointer: 2\r\n\r\n");
  EXPECT_EQ(c->IndexPos(), 1);
  // The results start at -1, a value no count or size can have, so one that the call left unset
  // would show.
  std::int32_t ic = -1, ec = -1;
  std::int64_t is = -1, es = -1, keys = -1;
  // Three keys fit on one page, which is root and leaf at once, so the first pair is 0 and the
  // second counts one page. Each entry takes the key and a 4-byte pointer. The free space below is
  // the rest of that page: used and free bytes together make IndexPageBufferSize.
  c->GetIndexSpaceStats(1, ic, is, ec, es, keys);
  EXPECT_EQ(std::vector<std::int64_t>({ic, is, ec, es, keys}),
            std::vector<std::int64_t>({0, 0, 1, 3 * (c->KeySize() + 4), 3}));
  c->GetIndexFreeSpaceStats(1, ic, is, ec, es);
  EXPECT_EQ(std::vector<std::int64_t>({ic, is, ec, es}),
            std::vector<std::int64_t>({0, 0, 1, c->IndexPageBufferSize() - 3 * (c->KeySize() + 4)}));
  delete c;
}

// Appends on one open cursor between index changes: each write's keys follow the definitions
// at their positions as they are added, shifted by a delete and replaced (a stale key
// definition would file the keys of one index in another's tree).
TEST_F(IndexMaintenanceTest, WritesBetweenIndexChangesFollowTheDefinitions) {
  TVARNEXCursor* c = Table({{3, "C"}, {1, "A"}});
  // IDs count down from 100 while the names vary by step, so the order of the IDs isn't the order
  // of the appends. Six steps with three appends each use 100 down to 83, clear of the rows 3 and
  // 1, so the unique primary index added on the way meets no duplicate.
  std::int32_t next = 100;
  const auto append = [&](const std::string& Name) {
    std::vector<std::uint8_t> r(c->RecordSize());
    c->InitRecord(r.data());
    const std::int32_t id = next--;
    c->PutField(1, r.data(), &id);
    c->PutField(2, r.data(), Name.c_str());
    c->AppendRecord(r.data());
  };
  // The order matters. Two adds fill positions 1 and 2, the delete moves ById down to 1, the
  // primary index at position 0 is replaced, a descending index takes position 2, and the last
  // delete brings the automatic primary index back.
  const std::function<void()> changes[] = {
      [&] { c->AddSecondaryIndex(Index("ByName", {2}), false, false, false); },
      [&] { c->AddSecondaryIndex(Index("ById", {1}), false, false, false); },
      [&] { c->DeleteIndex("ByName"); },
      [&] { c->AddPrimaryIndex(Index("", {1}, true), false, false, false); },
      [&] { c->AddSecondaryIndex(Index("ByNameDesc", {2}, false, {true}), false, false, false); },
      [&] { c->DeleteIndex(""); },
  };
  int step = 0;
  for (const auto& change : changes) {
    // The append before the change makes the cursor work with the old definitions, so anything it
    // derived from them would be stale for the two appends that follow.
    append("N" + std::to_string(step));
    change();
    append("M" + std::to_string(step));
    append("L" + std::to_string(step));
    EXPECT_EQ(TableChecker(*c).Check(), "") << "after change " << step;
    ++step;
  }
  EXPECT_EQ(c->TotalRecordCount(), 2 + 3 * step);
  delete c;
}

// Another process adds an index to the table between two writes here: the next write keeps
// the new index too.
TEST_F(IndexMaintenanceTest, WritesAfterAnotherProcessAddsAnIndex) {
  TVARNEXCursor* c = Table({{1, "A"}, {2, "B"}});
  c->AddSecondaryIndex(Index("ById", {1}), false, false, false);
  c->CloseCursor();
  c->Exclusive = false;
  c->OpenCursor();
  const auto append = [&](TVARNEXCursor& C, std::int32_t Id, const std::string& Name) {
    std::vector<std::uint8_t> r(C.RecordSize());
    C.InitRecord(r.data());
    C.PutField(1, r.data(), &Id);
    C.PutField(2, r.data(), Name.c_str());
    C.AppendRecord(r.data());
  };
  // This write makes the cursor derive its keys while ById stands at position 1. It is then
  // closed, since the child needs the table exclusively.
  append(*c, 3, "C");
  c->CloseCursor();
  testing::SteppedChild child;
  if (child.InChild()) {
    int code = 0;
    try {
      TVARNEXEngineManager e;
      TVARNEXCursor* a = OpenInChild(e, "T");
      a->CloseCursor();
      a->Exclusive = true;
      a->OpenCursor();
      // ById moves to position 2 behind the new index.
      a->DeleteIndex("ById");
      a->AddSecondaryIndex(Index("ByName", {2}), false, false, false);
      a->AddSecondaryIndex(Index("ById", {1}), false, false, false);
      append(*a, 4, "D");
      a->CloseCursor();
    } catch (...) {
      code = 1;
    }
    // The child leaves by _exit, so it doesn't run on into the parent's remaining tests or its
    // exit handlers. Exceptions were turned into code 1 above, which the parent sees through Wait.
    _exit(code);
  }
  ASSERT_EQ(child.Wait(), 0);
  c->OpenCursor();
  ASSERT_EQ(c->IndexCount(), 2);
  // The cursor that knew one index now writes with two, ByName at 1 and ById at 2. Two first rows
  // and the appends C, D and E make five records.
  append(*c, 5, "E");
  EXPECT_EQ(TableChecker(*c).Check(), "");
  EXPECT_EQ(c->TotalRecordCount(), 5);
  delete c;
  // Checked again by a cursor that derived nothing before.
  TVARNEXCursor* fresh = NewCursor("T");
  fresh->OpenCursor();
  EXPECT_EQ(TableChecker(*fresh).Check(), "");
  delete fresh;
}

}  // namespace
}  // namespace varnex
