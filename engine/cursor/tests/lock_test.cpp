// Record, table and semaphore locks across sessions and processes, and change detection
// between processes.
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::RecordImage;
using testing::SteppedChild;
using testing::TestWriter;

class LockTest : public testing::CursorFixture {
 protected:
  // A shared table with records V = 1..Count, open on the returned cursor.
  TVARNEXCursor* Shared(int Count) {
    TVARNEXCursor* c = Create("T", {Field(1, "V", dtInteger)}, {Index("ByV", {1})});
    TestWriter w(*c);
    for (int v = 1; v <= Count; ++v) w.Append(RecordImage(*c).Int(1, v).Bytes());
    c->CloseCursor();
    c->Exclusive = false;
    c->OpenCursor();
    return c;
  }
  // A cursor of a second session of this process on the same folder.
  TVARNEXCursor* OtherSession() {
    TVARNEXSessionManager* s = engine.StartSession();
    s->SetLockRetries(3);
    s->SetLockWait(20);
    auto* c = new TVARNEXCursor(s->OpenDatabase("Other", dir.Root() + "/", false, false, false));
    c->SetTableName("T");
    c->OpenCursor();
    return c;
  }
  // Change run on table T in a forked child with an engine of its own; the child's exit code.
  int ChangeInChild(const std::function<void(TVARNEXCursor&, TestWriter&)>& Change) {
    SteppedChild child;
    if (child.InChild()) {
      int code = 0;
      try {
        TVARNEXEngineManager e;
        TVARNEXCursor* a = OpenInChild(e, "T");
        TestWriter w(*a);
        Change(*a, w);
        a->CloseCursor();
      } catch (...) {
        code = 1;
      }
      _exit(code);
    }
    return child.Wait();
  }
  // OFD lock lines of /proc/locks on the file's inode.
  int OFDLocksOn(const std::string& Path) {
    struct stat st{};
    if (stat(Path.c_str(), &st) != 0) return -1;
    std::ifstream in("/proc/locks");
    std::string line;
    int count = 0;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    while (std::getline(in, line)) count += line.find("OFDLCK") != std::string::npos && line.find(inode) != std::string::npos;
    return count;
  }
};

TEST_F(LockTest, LockErrorsOfOneSession) {
  TVARNEXCursor* c = Shared(3);
  struct {
    const char* step;
    std::function<void()> run;
    std::uint16_t code;
  } steps[] = {
      {"lock 1", [&] { c->LockRecord(1); }, 0},
      {"lock 1 again", [&] { c->LockRecord(1); }, VARNEX_RECLOCKFAILED},
      {"table while a record is locked", [&] { c->LockTable(); }, VARNEX_LOCKED},
      {"unlock 2 (not locked)", [&] { c->UnlockRecord(2); }, VARNEX_UNLOCKFAILED},
      {"unlock 1", [&] { c->UnlockRecord(1); }, 0},
      {"unlock 1 again", [&] { c->UnlockRecord(1); }, VARNEX_UNLOCKFAILED},
      {"unlock the table (not locked)", [&] { c->UnlockTable(); }, VARNEX_UNLOCKFAILED},
      {"table", [&] { c->LockTable(); }, 0},
      {"table again", [&] { c->LockTable(); }, VARNEX_LOCKED},
      {"unlock the table", [&] { c->UnlockTable(); }, 0},
  };
  for (auto& s : steps) EXPECT_EQ(CodeOf(s.run), s.code) << s.step;
  EXPECT_FALSE(c->LockSemaphore(0));
  EXPECT_FALSE(c->LockSemaphore(static_cast<std::int32_t>(engine.LockLayout().SemaphoreLockRange) + 1));
  EXPECT_TRUE(c->LockSemaphore(1));
  EXPECT_TRUE(c->UnlockSemaphore(1));
  // The current record is record 0's meaning.
  c->SetToBegin();
  std::vector<std::uint8_t> r(c->RecordSize());
  ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  EXPECT_FALSE(c->RecordIsLocked());
  c->LockRecord(0);
  EXPECT_TRUE(c->RecordIsLocked());
  EXPECT_TRUE(c->TableManager->RecordIsLocked(c->PhysicalRecordNumber()));
  c->UnlockRecord(0);
  EXPECT_FALSE(c->RecordIsLocked());
}

TEST_F(LockTest, ExclusiveTablesTakeNoLocks) {
  TVARNEXCursor* c = Create("T", {Field(1, "V", dtInteger)});
  c->LockRecord(1);
  c->LockRecord(1);
  c->UnlockRecord(5);
  EXPECT_FALSE(c->LockSemaphore(1));
  EXPECT_FALSE(c->TableIsLocked());
}

TEST_F(LockTest, TwoSessionsOfOneProcessExcludeEachOther) {
  TVARNEXCursor* a = Shared(3);
  TVARNEXCursor* b = OtherSession();
  a->LockRecord(2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CodeOf([&] { b->LockRecord(2); }), VARNEX_RECLOCKFAILED);
  // It retried: three waits of 20 ms at least.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
  a->UnlockRecord(2);
  b->LockRecord(3);
  EXPECT_EQ(CodeOf([&] { a->LockTable(); }), VARNEX_LOCKED);  // b's record lies in the table's range
  b->UnlockRecord(3);
  EXPECT_EQ(CodeOf([&] { a->LockTable(); }), 0);
  EXPECT_EQ(CodeOf([&] { b->LockRecord(2); }), VARNEX_RECLOCKFAILED);
  a->UnlockTable();
  EXPECT_EQ(CodeOf([&] { b->LockRecord(2); }), 0);
  EXPECT_TRUE(b->LockSemaphore(4));
  EXPECT_FALSE(a->LockSemaphore(4));
  EXPECT_TRUE(b->UnlockSemaphore(4));
  EXPECT_TRUE(a->LockSemaphore(4));
}

TEST_F(LockTest, UnlockInsideATransactionKeepsTheLockUntilTheEnd) {
  TVARNEXCursor* a = Shared(3);
  TVARNEXCursor* b = OtherSession();
  db->StartTransaction(false, {});
  a->LockRecord(1);
  a->UnlockRecord(1);
  EXPECT_EQ(CodeOf([&] { b->LockRecord(1); }), VARNEX_RECLOCKFAILED);
  db->CommitTransaction(false, true, false);
  EXPECT_EQ(CodeOf([&] { b->LockRecord(1); }), 0);
}

TEST_F(LockTest, RecordLocksAcrossProcessesAreOFDLocks) {
  TVARNEXCursor* a = Shared(3);
  SteppedChild child;
  if (child.InChild()) {
    int code = 0;
    try {
      TVARNEXEngineManager e;
      TVARNEXCursor* c = OpenInChild(e, "T");
      c->LockRecord(2);
      child.Pause(10);
      c->UnlockRecord(2);
      child.Pause(11);
      c->CloseCursor();
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  ASSERT_TRUE(child.AwaitPause());
  EXPECT_EQ(CodeOf([&] { a->LockRecord(2); }), VARNEX_RECLOCKFAILED);
  EXPECT_GE(OFDLocksOn(dir.Path("T.dat")), 2);  // both share modes and the child's record lock
  ASSERT_TRUE(child.Resume());
  ASSERT_TRUE(child.AwaitPause());
  EXPECT_EQ(CodeOf([&] { a->LockRecord(2); }), 0);
  ASSERT_TRUE(child.Resume());
  EXPECT_EQ(child.Wait(), 0);
}

// A key delete that meets another process's changes half-way down gives back the stale pages
// it holds and deletes on the fresh tree.
TEST_F(LockTest, AKeyDeleteOnStalePagesStartsAgainOnTheFreshTree) {
  TVARNEXCursor* b = Shared(1200);
  b->SetIndexPos(1);
  std::vector<std::uint8_t> image(b->TableManager->RecordSize()), key(b->KeySize());
  b->ReadRecord(1, false, false, image.data(), 0);
  b->GetKeyValues(image.data(), key.data());
  // Only the root stays cached: the way down misses on the leaf.
  b->TableManager->IndexFile.FreeBuffers();
  const std::int32_t root = b->TableManager->GetRootPageNumber(1);
  TVARNEXPage* top = b->GetPage(root);
  ASSERT_FALSE(top->IsLeaf());
  b->PutPage(top);
  ASSERT_EQ(ChangeInChild([](TVARNEXCursor& a, TestWriter& w) {
              for (int v = 0; v < 400; ++v) w.Append(RecordImage(a).Int(1, v % 2 ? 5000 + v : -v).Bytes());
            }),
            0);
  b->DeleteIndexKey(key.data());
  std::vector<std::int32_t> records;
  for (auto& [k, n] : testing::TableChecker(*b).Leaves()) records.push_back(n);
  EXPECT_EQ(records.size(), 1599u);
  EXPECT_EQ(std::count(records.begin(), records.end(), 1), 0);
  const std::int32_t fresh = b->TableManager->GetRootPageNumber(1);
  EXPECT_TRUE(b->VerifyIndexPage(fresh, nullptr, 1599));
}

// A bulk read keeps the read lock over its single reads and gives back only a lock it took.
TEST_F(LockTest, ABulkReadHoldsTheReadLockItTookUntilItEnds) {
  TVARNEXCursor* a = Shared(3);
  TVARNEXTableLockManager* locks = a->TableManager->TableLockManager();
  auto readLocked = [&] { return locks->Has(TVARNEXLockState::lsReadLocked); };
  const bool taken = a->BeginBulkRead();
  ASSERT_TRUE(taken);
  std::vector<std::uint8_t> r(a->RecordSize());
  a->SetToBegin();
  for (int n = 0; n < 3; ++n) EXPECT_EQ(a->GetNextRecord(r.data()), 0);
  a->Refresh();
  EXPECT_TRUE(readLocked());
  a->EndBulkRead(taken);
  EXPECT_FALSE(readLocked());
  EXPECT_EQ(a->GetNextRecord(r.data()), VARNEX_EOF);
  EXPECT_FALSE(readLocked());

  // A lock the caller holds stays the caller's.
  a->TableManager->ReadLockTable();
  EXPECT_FALSE(a->BeginBulkRead());
  a->EndBulkRead(false);
  EXPECT_TRUE(readLocked());
  a->TableManager->ReadUnlockTable();

  session->SetStrictChangeDetection(true);
  EXPECT_FALSE(a->BeginBulkRead());
  session->SetStrictChangeDetection(false);
  TVARNEXCursor* x = Create("X", {Field(1, "V", dtInteger)});
  EXPECT_FALSE(x->BeginBulkRead());
  EXPECT_FALSE(readLocked());
}

// Another process deletes, changes and adds records: the next move here sees it, by the
// update stamps or under the read lock of strict change detection.
class ChangeTest : public LockTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChangeTest, ChangesOfAnotherProcessAreSeenOnTheNextMove) {
  session->SetStrictChangeDetection(GetParam());
  TVARNEXCursor* b = Shared(10);
  b->SetIndexPos(1);
  std::vector<std::uint8_t> key1(b->KeySize()), key2(b->KeySize());
  b->GetKeyValues(RecordImage(*b).Int(1, 3).Bytes().data(), key1.data());
  b->GetKeyValues(RecordImage(*b).Int(1, 8).Bytes().data(), key2.data());
  b->SetBeginKey(key1.data(), 5);
  b->SetEndKey(key2.data(), 5);
  b->ActivateRange();
  b->SetToBegin();
  std::vector<std::uint8_t> r(b->RecordSize());
  auto v = [&] {
    std::int32_t x;
    std::memcpy(&x, r.data() + b->GetPhysicalFieldDefinitionByPos(1)->Offset + 1, 4);
    return x;
  };
  ASSERT_EQ(b->GetNextRecord(r.data()), 0);
  ASSERT_EQ(v(), 3);
  ASSERT_EQ(ChangeInChild([](TVARNEXCursor& a, TestWriter& w) {
              w.Delete(4);                                      // V = 4 leaves the table
              w.Modify(5, RecordImage(a).Int(1, 50).Bytes());   // V = 5 leaves the range
              w.Append(RecordImage(a).Int(1, 6).Bytes());       // a second 6 joins
              // Enough keys to split the leaves the other cursor stands on.
              for (int k = 0; k < 300; ++k) w.Append(RecordImage(a).Int(1, 1000 + k).Bytes());
              for (int k = 0; k < 100; ++k) w.Append(RecordImage(a).Int(1, 6).Bytes());
            }),
            0);
  std::vector<std::int32_t> seen;
  while (b->GetNextRecord(r.data()) == 0) seen.push_back(v());
  std::vector<std::int32_t> want(102, 6);
  want.push_back(7);
  want.push_back(8);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(b->RecordCount(), 105);
  EXPECT_EQ(b->TotalRecordCount(), 410);
  EXPECT_EQ(testing::TableChecker(*b).Check(), "");
}

INSTANTIATE_TEST_SUITE_P(Detection, ChangeTest, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Strict" : "ByStamps"; });

}  // namespace
}  // namespace varnex
