/*
 * Exercises the table and database locks that sessions take on byte ranges of a shared lock file,
 * and the table list stored in that file. A session is a lock manager opened on an engine and a
 * small fake database; two sessions in one process, or one here and one in a forked child, then
 * compete for the same tables. Opening creates the file or adopts its list, table IDs come from
 * positions in that list, and conflicts surface as error codes after a timeout. Fault injection
 * and file permissions cover the failing paths.
 */
#include "engine/storage/varnexen_locks.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/support/varnexlb_osfault.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using testing::ErrorCodeOf;
using testing::ReadWholeFile;
using testing::ScratchDir;

// Stands in for a database by supplying the directory and table names that a lock manager asks
// for. Set memory before opening a session, since it changes both the directory and the in-memory
// answer.
class TestDatabase : public TVARNEXDatabaseLockOwner {
 public:
  TestDatabase(std::string dir, std::vector<std::string> tables) : dir_(std::move(dir)), tables_(std::move(tables)) {}
  std::string ProperDatabaseName() const override { return "DB"; }
  std::string DatabaseDirectory() const override { return memory ? "" : dir_ + "/"; }
  bool InMemory() const override { return memory; }
  void ListTableNames(std::vector<std::string>& names) override { names = tables_; }
  bool memory = false;

 private:
  std::string dir_;
  std::vector<std::string> tables_;
};

// Reads four bytes in the machine's own byte order. Copying avoids an unaligned access; the caller
// must make sure that at + 4 does not pass the end.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A child process that opens the database, runs `hold` and reports through a pipe, then waits
// to be told to go on (or to be killed).
class Child {
 public:
  Child(const std::string& dir, const std::function<void(TVARNEXDatabaseLockManager&)>& hold) {
    EXPECT_EQ(pipe(up_), 0);
    EXPECT_EQ(pipe(down_), 0);
    // The engine and lock manager are built after the fork, so the child opens the lock file for
    // itself instead of sharing the parent's open file.
    pid_ = fork();
    if (pid_ == 0) {
      int rc = 0;
      try {
        TVARNEXEngineManager engine;
        engine.Initialize("varnex.lck");
        TestDatabase db(dir, {"ORDERS"});
        TVARNEXDatabaseLockManager locks(&engine, &db);
        locks.Open();
        hold(locks);
        // The byte is sent only after hold has returned, so once the parent's constructor has read
        // it, the child's lock is in place.
        char c = 1;
        if (write(up_[1], &c, 1) != 1) rc = 2;
        if (read(down_[0], &c, 1) != 1) rc = 3;
      } catch (...) {
        rc = 1;
      }
      // Ends the child without running the parent's test code or fixture destructors. The exit
      // code tells the cause: 1 for an exception, 2 for a failed report, 3 for a failed wait.
      _exit(rc);
    }
    char c;
    EXPECT_EQ(platform::testing::ReadWithin(up_[0], &c, 1), 1);
  }
  // Lets the child leave its try block, which destroys its lock manager in the normal way, and
  // expects exit code 0.
  void Release() {
    char c = 1;
    EXPECT_EQ(write(down_[1], &c, 1), 1);
    EXPECT_TRUE(platform::testing::ChildExitsWith(pid_, 0));
  }
  // Ends the child with no destructor run, so its locks can go only because the system drops them.
  // Waiting for the process makes sure it is gone before the caller tries the lock.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int up_[2] = {-1, -1}, down_[2] = {-1, -1};
};

class LockManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    // One second keeps the tests that expect a refusal short; the elapsed-time check in
    // SessionsOfOneProcessExcludeEachOther depends on this value.
    engine.ReadLockTimeout = engine.WriteLockTimeout = engine.TransLockTimeout = 1;
    lockFile = dir.Path("varnex.lck");
  }
  // The session keeps pointers to the engine and db, so both must outlive it. The timeout has to
  // be set before Open, which is where it applies.
  std::unique_ptr<TVARNEXDatabaseLockManager> OpenSession(TestDatabase& db) {
    auto m = std::make_unique<TVARNEXDatabaseLockManager>(&engine, &db);
    m->LockFileTimeout = 2;
    m->Open();
    return m;
  }

  // Declared first because db is initialised from dir.Root(), and members are built in order of
  // declaration.
  ScratchDir dir;
  TVARNEXEngineManager engine;
  std::string lockFile;
  TestDatabase db{dir.Root(), {"ORDERS", "Customers", "Parts"}};
};

TEST_F(LockManagerTest, AMissingLockFileIsCreatedWithTheFoldersTables) {
  auto s = OpenSession(db);
  auto b = ReadWholeFile(lockFile);
  // Each entry is a length byte and the name. The literal is split after \x09 because the "C" of
  // "Customers" is a hex digit and would be taken into the escape.
  const std::string entries = "\x06ORDERS\x09" "Customers\x05Parts";
  ASSERT_EQ(b.size(), 8 + entries.size());
  EXPECT_EQ(U32(b, 0), 1u);
  // The second word counts itself plus the entries: 7 + 10 + 6 = 23 bytes of entries give 27, and
  // the whole file is 31 bytes.
  EXPECT_EQ(U32(b, 4), 4 + entries.size());
  EXPECT_EQ(std::string(b.begin() + 8, b.end()), entries);
  EXPECT_FALSE(s->ReadOnly);
  std::size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Root())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary file left behind

  EXPECT_EQ(s->AddTable("customers")->TableID, 2u);
  EXPECT_EQ(U32(ReadWholeFile(lockFile), 0), 1u);  // a known name writes nothing
  EXPECT_EQ(s->AddTable("Invoices")->TableID, 4u);
  b = ReadWholeFile(lockFile);
  // Appending a name raises the first word from 1 to 2, and "Invoices" adds 8 letters and a length
  // byte, hence 9.
  EXPECT_EQ(U32(b, 0), 2u);
  EXPECT_EQ(U32(b, 4), 4 + entries.size() + 9);

  // Another session (and a later table list of the folder) sees the same IDs.
  TestDatabase later(dir.Root(), {"Invoices", "ORDERS"});
  auto other = OpenSession(later);
  // The stored list wins over the folder's own: the four known tables keep their IDs although this
  // database names only two, in another order.
  EXPECT_EQ(other->TableCount(), 4u);
  EXPECT_EQ(other->AddTable("INVOICES")->TableID, 4u);
  EXPECT_EQ(other->AddTable("Stock")->TableID, 5u);
  // The first session did not add "Stock" itself; it gets 5 because it picks up the entry the
  // other session wrote.
  EXPECT_EQ(s->AddTable("stock")->TableID, 5u);
  EXPECT_EQ(s->FindTable("Nothing"), -1);
}

// The range another open of the file sees locked at offset, as F_OFD_GETLK reports it.
std::pair<std::int64_t, std::int64_t> HeldRange(const std::string& path, std::int64_t offset) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = offset;
  l.l_len = 1;
  EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &l), 0);
  close(fd);
  if (l.l_type == F_UNLCK) return {0, 0};
  return {l.l_start, l.l_len};
}

TEST_F(LockManagerTest, LocksLieAtTheFormatsOffsets) {
  auto s = OpenSession(db);
  TVARNEXTableLockManager* parts = s->AddTable("Parts");  // table 3
  const std::int64_t tlb = 9223372036854710272, rlb = tlb - 4096;
  ASSERT_TRUE(parts->WriteLock(true));
  // Table n has 65535 bytes starting at rlb - n * 65535, so table 3 starts 196605 below rlb.
  // Probing 100 bytes inside shows that the range is held as one piece.
  EXPECT_EQ(HeldRange(lockFile, rlb - 3 * 65535 + 100), std::make_pair(rlb - 3 * 65535, std::int64_t{65535}));
  // WriteLock(true) also takes the table's single transaction byte at tlb - n. The neighbour at
  // tlb - 2, for table 2, stays free.
  EXPECT_EQ(HeldRange(lockFile, tlb - 3), std::make_pair(tlb - 3, std::int64_t{1}));
  EXPECT_EQ(HeldRange(lockFile, tlb - 2).second, 0);
  parts->WriteUnlock(true);
  s->TransWriteLockDatabase();
  // The database-wide write lock covers the ranges of all 4096 possible tables: 4096 * 65535 =
  // 268431360 bytes, ending just below rlb.
  EXPECT_EQ(HeldRange(lockFile, rlb - 1), std::make_pair(std::int64_t{9223372036586274816}, std::int64_t{268431360}));
  s->TransWriteUnlockDatabase();
  s->TransLockDatabase();
  // One transaction byte for each possible table, 4096 in all. They begin at rlb, directly after
  // the table ranges, so the two areas do not overlap.
  EXPECT_EQ(HeldRange(lockFile, tlb - 1), std::make_pair(tlb - 4096, std::int64_t{4096}));
  s->TransUnlockDatabase();
  EXPECT_EQ(HeldRange(lockFile, tlb - 1).second, 0);
}

TEST_F(LockManagerTest, AtMost4096Tables) {
  std::vector<std::string> names;
  for (int i = 1; i <= 4096; ++i) names.push_back("T" + std::to_string(i));
  TestDatabase full(dir.Root(), names);
  auto s = OpenSession(full);
  EXPECT_EQ(s->TableCount(), 4096u);
  EXPECT_EQ(s->AddTable("t4096")->TableID, 4096u);
  // The refused name leaves the file alone, as the unchanged first word shows, and names already
  // listed still resolve.
  EXPECT_EQ(ErrorCodeOf([&] { s->AddTable("T4097"); }), VARNEX_DATABASEFULL);
  EXPECT_EQ(U32(ReadWholeFile(lockFile), 0), 1u);
  // The lock-file write lock was given back.
  EXPECT_EQ(s->AddTable("T1")->TableID, 1u);
}

TEST_F(LockManagerTest, SessionsOfOneProcessExcludeEachOther) {
  auto a = OpenSession(db);
  auto b = OpenSession(db);
  TVARNEXTableLockManager* ta = a->AddTable("ORDERS");
  TVARNEXTableLockManager* tb = b->AddTable("ORDERS");
  EXPECT_TRUE(ta->ReadLock());
  EXPECT_TRUE(b->AddTable("Parts")->ReadLock());  // another table
  EXPECT_TRUE(tb->ReadLock());                     // readers share
  tb->ReadUnlock();

  const auto start = std::chrono::steady_clock::now();
  // The transaction byte is free but the range is not, because ta still reads. The call waits out
  // its second and must then undo the half it got.
  EXPECT_EQ(ErrorCodeOf([&] { tb->WriteLock(true); }), VARNEX_WRITELOCK);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(950));  // millisecond ticks
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(tb->LockStates, 0);  // the transaction byte was given back

  ta->ReadUnlock();
  EXPECT_TRUE(tb->WriteLock(true));
  // A lock call returns true only if it took something, so a caller knows whether it owes an
  // unlock.
  EXPECT_FALSE(tb->WriteLock(true));
  EXPECT_FALSE(tb->ReadLock());  // held write: takes nothing
  tb->ReadUnlock();              // and this does nothing
  // Still refused, which proves that the ReadUnlock above did not weaken tb's write lock.
  EXPECT_EQ(ErrorCodeOf([&] { ta->ReadLock(); }), VARNEX_READLOCK);
  EXPECT_EQ(ErrorCodeOf([&] { ta->TransLock(); }), VARNEX_TRANSLOCK);
  tb->WriteUnlock(true);
  EXPECT_EQ(tb->LockStates, 0);
  EXPECT_TRUE(ta->TransLock());
  EXPECT_FALSE(ta->ReadLock());
  ta->TransUnlock();
}

TEST_F(LockManagerTest, TransactionAndCommitLocksSerialiseWriters) {
  auto a = OpenSession(db);
  auto b = OpenSession(db);
  TVARNEXTableLockManager* tb = b->AddTable("Parts");
  a->TransLockDatabase();
  EXPECT_TRUE(a->Table(0)->Has(TVARNEXLockState::lsTransLocked));
  EXPECT_EQ(ErrorCodeOf([&] { b->TransLockDatabase(); }), VARNEX_TRANSLOCK);
  // The write fails on the transaction byte, which WriteLock(true) needs and the open transaction
  // holds; no table range is locked yet.
  EXPECT_EQ(ErrorCodeOf([&] { tb->WriteLock(true); }), VARNEX_WRITELOCK);
  EXPECT_TRUE(tb->ReadLock());  // readers go on during a transaction
  tb->ReadUnlock();
  // Commit needs the table ranges exclusively, so the reader had to let go first. ErrorCodeOf
  // yields 0 when nothing is thrown.
  EXPECT_EQ(ErrorCodeOf([&] { a->TransWriteLockDatabase(); }), 0);  // commit
  EXPECT_EQ(ErrorCodeOf([&] { tb->ReadLock(); }), VARNEX_READLOCK);
  a->TransWriteUnlockDatabase();
  a->TransUnlockDatabase();
  EXPECT_TRUE(tb->WriteLock(true));
  tb->WriteUnlock(true);
}

TEST_F(LockManagerTest, LocksOfAnotherProcessHoldUntilItEnds) {
  { auto s = OpenSession(db); }  // the lock file exists before the child starts
  Child writer(dir.Root(), [](TVARNEXDatabaseLockManager& m) { m.AddTable("ORDERS")->WriteLock(true); });
  auto s = OpenSession(db);
  TVARNEXTableLockManager* t = s->AddTable("ORDERS");
  EXPECT_EQ(ErrorCodeOf([&] { t->ReadLock(); }), VARNEX_READLOCK);
  writer.Kill();
  EXPECT_TRUE(t->ReadLock());
  t->ReadUnlock();

  Child reader(dir.Root(), [](TVARNEXDatabaseLockManager& m) { m.AddTable("ORDERS")->ReadLock(); });
  EXPECT_EQ(ErrorCodeOf([&] { t->WriteLock(true); }), VARNEX_WRITELOCK);
  reader.Release();

  Child transaction(dir.Root(), [](TVARNEXDatabaseLockManager& m) { m.TransLockDatabase(); });
  // Only transaction bytes are held by the child here, and they alone are enough to stop a writer
  // in another process.
  EXPECT_EQ(ErrorCodeOf([&] { t->WriteLock(true); }), VARNEX_WRITELOCK);
  transaction.Release();
  EXPECT_TRUE(t->WriteLock(true));
  t->WriteUnlock(true);
}

TEST_F(LockManagerTest, ProcessesStartingTogetherShareOneLockFile) {
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        TVARNEXEngineManager e;
        e.Initialize("varnex.lck");
        // Odd and even children list the tables in opposite orders, so two separately made lists
        // would differ. Which order wins is left open; only the count is checked.
        TestDatabase mine(dir.Root(), i % 2 ? std::vector<std::string>{"ORDERS", "Parts"}
                                            : std::vector<std::string>{"Parts", "ORDERS"});
        TVARNEXDatabaseLockManager m(&e, &mine);
        m.Open();
        if (m.ReadOnly || m.TableCount() != 2) rc = 2;
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) EXPECT_TRUE(platform::testing::ChildExitsWith(pid, 0));
  auto b = ReadWholeFile(lockFile);
  // A first word of 1 means that the list was written once and nobody appended to it. The size, 8
  // + 7 + 6 = 21, is the same for either order.
  EXPECT_EQ(U32(b, 0), 1u);
  EXPECT_EQ(b.size(), 8u + 7 + 6);
}

TEST_F(LockManagerTest, AReadOnlyLockFileMakesTheDatabaseReadOnly) {
  { auto s = OpenSession(db); }
  ASSERT_EQ(chmod(lockFile.c_str(), 0444), 0);
  auto a = OpenSession(db);
  auto b = OpenSession(db);
  EXPECT_TRUE(a->ReadOnly);
  // Both sessions get the write lock on the same table at once: with a read-only lock file, no
  // exclusion takes place.
  EXPECT_TRUE(a->AddTable("ORDERS")->WriteLock(true));
  EXPECT_TRUE(b->AddTable("ORDERS")->WriteLock(true));
  // Numbered from what this session has added itself: ORDERS is 1 and New is 2, although the file
  // gives 2 to Customers.
  EXPECT_EQ(a->AddTable("New")->TableID, 2u);  // the list is neither read nor written
  EXPECT_EQ(U32(ReadWholeFile(lockFile), 0), 1u);
}

TEST_F(LockManagerTest, ALockFileThatCannotBeCreatedIsAnError) {
  TVARNEXFaultInjectingOSServices faults;
  TVARNEXScopedOSServices use(faults);
  faults.FailFrom(TVARNEXFaultOp::Create, 1, ERROR_ACCESS_DENIED);
  TVARNEXDatabaseLockManager m(&engine, &db);
  m.LockFileTimeout = 2;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorCodeOf([&] { m.Open(); }), VARNEX_OSEACCES);
  // Being denied access is final: the error comes well before the two-second window ends, so it is
  // not retried.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(std::filesystem::exists(lockFile));

  // Writes of the list that keep failing leave no lock file once the window has passed.
  faults.Reset();
  faults.FailFrom(TVARNEXFaultOp::Write, 1, ERROR_WRITE_FAULT);
  // Shortened because this failure is retried until the window closes, and the test has to sit
  // through it.
  m.LockFileTimeout = 1;
  EXPECT_NE(ErrorCodeOf([&] { m.Open(); }), 0);
  EXPECT_FALSE(std::filesystem::exists(lockFile));
  // One failed write is retried, and the lock file appears whole.
  faults.Reset();
  faults.FailNth(TVARNEXFaultOp::Write, 1);
  // The same manager is opened again after two failed attempts, so a failed Open must leave it
  // usable.
  m.Open();
  EXPECT_EQ(faults.FaultsFired(), 1u);
  EXPECT_EQ(m.TableCount(), 3u);
  EXPECT_EQ(ReadWholeFile(lockFile).size(), 8u + 7 + 10 + 6);
}

TEST_F(LockManagerTest, TheInMemoryDatabaseHasAMemoryLockFile) {
  // Set before the sessions open, so that both use the memory lock file.
  db.memory = true;
  auto a = OpenSession(db);
  auto b = OpenSession(db);
  EXPECT_FALSE(a->ReadOnly);
  EXPECT_EQ(b->AddTable("Parts")->TableID, 3u);
  EXPECT_TRUE(a->AddTable("Parts")->ReadLock());
  // The two sessions share lock state without any file on disk, so a's read lock keeps b from
  // writing.
  EXPECT_EQ(ErrorCodeOf([&] { b->AddTable("Parts")->WriteLock(false); }), VARNEX_WRITELOCK);
  EXPECT_FALSE(std::filesystem::exists(lockFile));
}

}  // namespace
}  // namespace varnex
