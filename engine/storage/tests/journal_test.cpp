// Commits through the folder's commit journal: killed, failing and blocked commits, and
// journals left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage4_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_journal.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_osfault.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using testing::ErrorCodeOf;
using testing::MakeFields;
using testing::ScratchDir;

using Bytes = std::vector<std::uint8_t>;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    db = Open(session);
    for (const char* name : {"A", "B"}) {
      TVARNEXTableManager* t = db->CreateTable(name, 0, 1, 0, false, "", "", 4096, 512, 0,
                                              MakeFields({{dtInteger, 0}, {dtString, 20}}),
                                              {AutoPrimaryIndexDefinition()}, 0, false, false, false);
      db->CloseTable(t, {});
      // In the lock file's list from now on.
      db->CloseTable(OpenTable(db, name), {});
    }
  }
  TVARNEXDatabaseManager* Open(TVARNEXSessionManager* s) {
    return s->OpenDatabase("DB", dir.Root() + "/", false, false, false);
  }
  static TVARNEXTableManager* OpenTable(TVARNEXDatabaseManager* d, const std::string& name) {
    return d->OpenTable(name, name, {});
  }
  // One record more in A and in B, in one restricted transaction.
  static void AddToBoth(TVARNEXDatabaseManager* d, std::uint8_t fill) {
    d->StartTransaction(false, {"A", "B"});
    for (TVARNEXTableManager* t : d->TransactionTableManagers()) testing::AppendRecord(*t, fill);
  }
  // Record counts of A and B in a fresh engine, after its checks of the headers.
  std::pair<int, int> Counts() {
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    TVARNEXSessionManager* s = e.StartSession();
    TVARNEXDatabaseManager* d = Open(s);
    int counts[2] = {};
    for (int i = 0; i < 2; ++i) {
      TVARNEXTableManager* t = OpenTable(d, i == 0 ? "A" : "B");
      testing::TestCursor cursor;
      const auto valid = t->RepairHeaders(&cursor, true);
      EXPECT_TRUE(valid.Data && valid.Index);
      counts[i] = t->RecordCount();
      d->CloseTable(t, {});
    }
    return {counts[0], counts[1]};
  }
  std::string JournalPath() const { return dir.Path("varnex.jnl"); }
  // The journal holds a commit (it stays, emptied, between commits).
  bool JournalHolds() const { return testing::JournalHoldsCommit(JournalPath()); }

  ScratchDir dir;
  TVARNEXEngineManager engine;
  TVARNEXSessionManager* session = nullptr;
  TVARNEXDatabaseManager* db = nullptr;
};

// A child process commits one record into each table and is killed before the kth write of
// its commit (k = 1: before the journal's own bytes). Reopened, both tables are as
// before the transaction while the journal was not yet deleted, and both as after otherwise.
TEST_F(JournalTest, AProcessKilledInTheMiddleOfACommitLeavesBothTablesWhole) {
  engine.CloseSession(session);
  int expected = 0, kills = 0;
  bool sawCommit = false;
  for (int k = 1; k <= 12 && !sawCommit; ++k) {
    SCOPED_TRACE(::testing::Message() << "killed before write " << k);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TVARNEXFaultInjectingOSServices faults;
      TVARNEXScopedOSServices use(faults);
      bool committing = false;
      int writes = 0;
      faults.OnCall = [&](TVARNEXFaultOp op, std::uint64_t) {
        if (op == TVARNEXFaultOp::Write && committing && ++writes == k) kill(getpid(), SIGKILL);
      };
      TVARNEXEngineManager e;
      e.Initialize("varnex.lck");
      TVARNEXSessionManager* s = e.StartSession();
      TVARNEXDatabaseManager* d = Open(s);
      AddToBoth(d, static_cast<std::uint8_t>(k));
      committing = true;
      d->CommitTransaction(true, true, false);
      _exit(0);
    }
    const int status = platform::testing::WaitChild(child);
    const bool killed = WIFSIGNALED(status);
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    if (!killed) {
      ++expected;
      sawCommit = true;
    } else {
      ++kills;
    }
    EXPECT_EQ(Counts(), std::make_pair(expected, expected));
    EXPECT_FALSE(JournalHolds());
  }
  // The journal and at least one block and one header of each table come before the commit
  // point.
  EXPECT_TRUE(sawCommit);
  EXPECT_GE(kills, 5);
}

// A write that fails in the middle of a commit: the old bytes go back at once, the transaction
// ends with the error, and the database goes on working.
TEST_F(JournalTest, AFailedWriteRollsTheCommitBackAndEndsTheTransaction) {
  for (std::uint64_t n : {1, 2, 4}) {
    SCOPED_TRACE(::testing::Message() << "write " << n << " fails");
    TVARNEXFaultInjectingOSServices faults;
    {
      TVARNEXScopedOSServices use(faults);
      AddToBoth(db, 1);
      faults.FailNth(TVARNEXFaultOp::Write, n);
      EXPECT_EQ(ErrorCodeOf([&] { db->CommitTransaction(true, true, false); }), VARNEX_WRITEERR);
      EXPECT_EQ(faults.FaultsFired(), 1u);
    }
    EXPECT_FALSE(db->InTransaction);
    EXPECT_FALSE(JournalHolds());
    EXPECT_EQ(Counts(), std::make_pair(0, 0));
    // Nothing of the failed commit is left in this session's cache either.
    TVARNEXTableManager* a = OpenTable(db, "A");
    EXPECT_EQ(a->RecordCount(), 0);
    db->CloseTable(a, {});
  }
  AddToBoth(db, 2);
  db->CommitTransaction(true, true, false);
  EXPECT_EQ(Counts(), std::make_pair(1, 1));
}

// The tables' files sync all at once, after the journal's and before it is emptied: a sync
// that fails, the journal's or any table file's (which of them is the nth depends on the
// threads), rolls the commit back like a failed write. So does a failed sync of the emptied
// journal (the 4th): the commit is not known to be on the disk, and its error must not leave
// its bytes in the files.
TEST_F(JournalTest, AFailedSyncRollsTheCommitBack) {
  TVARNEXFaultInjectingOSServices faults;
  {
    TVARNEXScopedOSServices use(faults);
    AddToBoth(db, 1);
    db->CommitTransaction(true, true, false);
    // The journal, the changed file of each table, the emptied journal.
    EXPECT_EQ(faults.Calls(TVARNEXFaultOp::Sync), 4u);
  }
  const struct {
    std::uint64_t n;
    bool from;  // this sync and every later one fails, the rollback's too
  } cases[] = {{1, false}, {2, false}, {3, false}, {4, false}, {2, true}, {4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sync " << c.n << (c.from ? " and on" : "") << " fails");
    {
      TVARNEXScopedOSServices use(faults);
      AddToBoth(db, 2);
      faults.Reset();
      if (c.from) {
        faults.FailFrom(TVARNEXFaultOp::Sync, c.n);
      } else {
        faults.FailNth(TVARNEXFaultOp::Sync, c.n);
      }
      EXPECT_EQ(ErrorCodeOf([&] { db->CommitTransaction(true, true, false); }), VARNEX_WRITEERR);
    }
    EXPECT_FALSE(db->InTransaction);
    // A rollback that could not sync leaves the journal to the next one who opens the folder.
    EXPECT_EQ(Counts(), std::make_pair(1, 1));
    EXPECT_FALSE(JournalHolds());
  }
  AddToBoth(db, 3);
  db->CommitTransaction(true, true, false);
  EXPECT_EQ(Counts(), std::make_pair(2, 2));
}

// A commit that overwrites about a megabyte of two tables saves it in a journal that is
// whole as written: its CRC-32 is zlib's of its content, and every region
// holds the bytes the file had before. The journal is read back after the first table write
// failed (emptying it zeroed only its first byte).
TEST_F(JournalTest, AJournalOfManyOverwrittenBlocksHoldsTheOldBytes) {
  const std::vector<std::string> names = {"C", "D"};
  for (const std::string& name : names) {
    TVARNEXTableManager* t =
        db->CreateTable(name, 0, 1, 0, false, "", "", 4096, 512, 0,
                        MakeFields({{dtString, 250}, {dtString, 250}, {dtString, 250}, {dtString, 250}}),
                        {AutoPrimaryIndexDefinition()}, 0, false, false, false);
    db->CloseTable(t, {});
    db->CloseTable(OpenTable(db, name), {});
  }
  db->StartTransaction(false, names);
  // One table's records are zeros after their headers, which the journal keeps as runs,
  // here and there broken by a byte so that runs of every length and alignment occur.
  std::uint8_t fill = 1;
  for (TVARNEXTableManager* t : db->TransactionTableManagers()) {
    for (int i = 0; i < 600; ++i) testing::AppendRecord(*t, fill);
    for (std::int32_t n = 1; fill == 0 && n <= 600; ++n) {
      TVARNEXRecord* r = nullptr;
      ASSERT_TRUE(t->GetRecord(nullptr, n, r, false, 0));
      for (std::size_t at = 25 + static_cast<std::size_t>(n % 97); at < r->Size(); at += 30 + static_cast<std::size_t>(n % 71)) {
        r->Buffer()[at] = static_cast<std::uint8_t>(n);
      }
      r->IsDirty = true;
      t->PutRecord(r);
    }
    fill = 0;
  }
  db->CommitTransaction(true, true, false);
  std::map<std::string, Bytes> before;
  for (const std::string& name : names) before[name + ".dat"] = testing::ReadWholeFile(dir.Path(name + ".dat"));

  db->StartTransaction(false, names);
  for (TVARNEXTableManager* t : db->TransactionTableManagers()) {
    for (std::int32_t n = 1; n <= 600; ++n) {
      TVARNEXRecord* r = nullptr;
      ASSERT_TRUE(t->GetRecord(nullptr, n, r, false, 0));
      std::memset(r->Buffer() + 25, 2, r->Size() - 25);
      r->IsDirty = true;
      t->PutRecord(r);
    }
  }
  TVARNEXFaultInjectingOSServices faults;
  {
    TVARNEXScopedOSServices use(faults);
    faults.FailFrom(TVARNEXFaultOp::Write, 2);
    EXPECT_EQ(ErrorCodeOf([&] { db->CommitTransaction(true, true, false); }), VARNEX_WRITEERR);
  }
  Bytes journal = testing::ReadWholeFile(JournalPath());
  ASSERT_GT(journal.size(), 20u);
  journal[0] = 'V';
  std::int64_t content = 0;
  std::memcpy(&content, journal.data() + 8, sizeof content);
  ASSERT_GT(content, std::int64_t{1} << 19);
  ASSERT_GE(static_cast<std::int64_t>(journal.size()), content + 4);
  const auto size = static_cast<std::size_t>(content);
  std::uint32_t stored = 0;
  std::memcpy(&stored, journal.data() + size, sizeof stored);
  EXPECT_EQ(stored, static_cast<std::uint32_t>(crc32_z(0, journal.data(), size)));

  std::size_t at = 16;
  std::int64_t runs = 0;
  auto take = [&](void* to, std::size_t n) {
    ASSERT_LE(at + n, size);
    std::memcpy(to, journal.data() + at, n);
    at += n;
  };
  std::uint32_t files = 0;
  take(&files, 4);
  std::int64_t saved = 0;
  for (std::uint32_t f = 0; f < files; ++f) {
    std::uint16_t length = 0;
    take(&length, 2);
    std::string name(length, '\0');
    take(name.data(), length);
    std::int64_t fileSize = 0;
    std::uint32_t regions = 0;
    take(&fileSize, 8);
    take(&regions, 4);
    for (std::uint32_t k = 0; k < regions; ++k) {
      std::int64_t offset = 0;
      std::uint32_t bytes = 0;
      take(&offset, 8);
      take(&bytes, 4);
      // A run of zeros keeps only its length, with the top bit set.
      const bool isRun = (bytes & 0x80000000u) != 0;
      bytes &= 0x7fffffffu;
      ASSERT_LE(at + (isRun ? 0 : bytes), size);
      if (before.count(name)) {
        const Bytes& old = before[name];
        ASSERT_LE(static_cast<std::size_t>(offset) + bytes, old.size());
        const Bytes stored = isRun ? Bytes(bytes, 0) : Bytes(journal.begin() + at, journal.begin() + at + bytes);
        EXPECT_EQ(std::memcmp(stored.data(), old.data() + offset, bytes), 0) << name << " at " << offset;
        saved += bytes;
        if (isRun) runs += bytes;
      }
      if (!isRun) at += bytes;
    }
  }
  EXPECT_EQ(at, size);
  // Most of both data files, a good part of it zeros that take no room.
  EXPECT_GT(saved, std::int64_t{1} << 20);
  EXPECT_GT(runs, saved / 5);
  EXPECT_LT(content, saved - runs / 2);
  // As if the commit's writes had reached the files: the rollback puts the old bytes back,
  // zeros included.
  for (const std::string& name : names) {
    Bytes written = before[name + ".dat"];
    std::fill(written.begin() + 4096, written.end(), 0xee);
    testing::WriteWholeFile(dir.Path(name + ".dat"), written);
  }
  EXPECT_EQ(Counts(), std::make_pair(0, 0));
  for (const std::string& name : names) {
    EXPECT_TRUE(testing::ReadWholeFile(dir.Path(name + ".dat")) == before[name + ".dat"]) << name;
  }
}

// A commit of many blocks writes stretches of neighbouring blocks at once; one of those
// writes stored only in part (here past its first block) rolls the whole commit back, at
// every write of the commit.
TEST_F(JournalTest, AWriteStoredInPartRollsBackACommitOfManyBlocks) {
  auto addMany = [&](std::uint8_t fill) {
    db->StartTransaction(false, {"A", "B"});
    for (TVARNEXTableManager* t : db->TransactionTableManagers()) {
      for (int i = 0; i < 300; ++i) testing::AppendRecord(*t, fill);
    }
  };
  TVARNEXFaultInjectingOSServices faults;
  int records = 0, rolledBack = 0;
  bool past = false;  // the cut write came after the commit's last
  for (std::uint64_t n = 1; !past; ++n) {
    SCOPED_TRACE(::testing::Message() << "write " << n << " cut short");
    ASSERT_LE(n, 40u);
    {
      TVARNEXScopedOSServices use(faults);
      addMany(static_cast<std::uint8_t>(n));
      faults.Reset();
      faults.CutWriteShort(n, 4096 + 7);
      const std::uint16_t error = ErrorCodeOf([&] { db->CommitTransaction(true, true, false); });
      const bool committed = error == 0;
      past = committed && faults.Calls(TVARNEXFaultOp::Write) < n;
      if (committed) records += 300;
      if (error == VARNEX_WRITEERR) ++rolledBack;
      EXPECT_TRUE(committed || error == VARNEX_WRITEERR) << error;
    }
    EXPECT_FALSE(db->InTransaction);
    EXPECT_FALSE(JournalHolds());
    EXPECT_EQ(Counts(), std::make_pair(records, records));
  }
  // The stretches of new blocks of both tables are longer than the cut; the files are written
  // on several threads, so which write comes nth differs from commit to commit, and a run may
  // step past one of them.
  EXPECT_GE(rolledBack, 1);
}

// Between commits the emptied journal keeps its blocks; closing the database cuts it back to
// nothing, as earlier builds, which write their journal over it, expect to find it.
TEST_F(JournalTest, AnEmptiedJournalKeepsItsBlocksUntilTheDatabaseCloses) {
  AddToBoth(db, 1);
  db->CommitTransaction(true, true, false);
  EXPECT_FALSE(JournalHolds());
  EXPECT_GT(std::filesystem::file_size(JournalPath()), 0u);
  engine.CloseSession(session);
  session = nullptr;
  EXPECT_EQ(std::filesystem::file_size(JournalPath()), 0u);
  EXPECT_EQ(Counts(), std::make_pair(1, 1));
}

// A commit whose write lock is not obtained writes nothing and keeps its transaction, so it
// can be committed later.
TEST_F(JournalTest, ACommitThatCannotLockKeepsItsTransaction) {
  TVARNEXSessionManager* reader = engine.StartSession();
  TVARNEXTableManager* held = OpenTable(Open(reader), "B");
  held->ReadLockTable();
  ASSERT_TRUE(held->TableLockManager()->Has(TVARNEXLockState::lsReadLocked));
  engine.WriteLockTimeout = 0;
  AddToBoth(db, 1);
  EXPECT_EQ(ErrorCodeOf([&] { db->CommitTransaction(true, true, false); }), VARNEX_WRITELOCK);
  EXPECT_TRUE(db->InTransaction);
  EXPECT_FALSE(JournalHolds());
  held->ReadUnlockTable();
  db->CommitTransaction(true, true, false);
  EXPECT_FALSE(db->InTransaction);
  EXPECT_EQ(Counts(), std::make_pair(1, 1));
  engine.CloseSession(reader);
}

// A journal is only a leftover when no commit holds it: the one of a live commit in another
// process is left alone while that commit waits, and the commit then completes.
TEST_F(JournalTest, TheJournalOfALiveCommitIsLeftAlone) {
  engine.CloseSession(session);
  testing::SteppedChild child;
  if (child.InChild()) {
    TVARNEXFaultInjectingOSServices faults;
    TVARNEXScopedOSServices use(faults);
    bool committing = false;
    int writes = 0;
    faults.OnCall = [&](TVARNEXFaultOp op, std::uint64_t) {
      // Stops before its first table write.
      if (op == TVARNEXFaultOp::Write && committing && ++writes == 2) child.Pause(2);
    };
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    TVARNEXDatabaseManager* d = Open(e.StartSession());
    AddToBoth(d, 7);
    committing = true;
    d->CommitTransaction(true, true, false);
    _exit(0);
  }
  ASSERT_TRUE(child.AwaitPause());
  EXPECT_TRUE(JournalHolds());
  {
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    TVARNEXSessionManager* s = e.StartSession();
    EXPECT_NE(Open(s), nullptr);
    EXPECT_TRUE(JournalHolds());
  }
  ASSERT_TRUE(child.Resume());
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(JournalHolds());
  EXPECT_EQ(Counts(), std::make_pair(1, 1));
}

// Journals written here from the layout alone: "VNXJRNL3", content length, file count, per
// file name, old size and regions, then the CRC-32 of all of it (little-endian). There a
// region of zeros keeps only its length, with the top bit set; earlier builds' "VNXJRNL2"
// stores every byte, and "VNXJRNL1" has no length and ends in the MD5 instead.
struct JournalEntry {
  std::string name;
  std::int64_t size;
  std::vector<std::pair<std::int64_t, Bytes>> regions;
};

template <typename T>
void Append(Bytes& out, const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

Bytes BuildJournal(const std::vector<JournalEntry>& entries, char version = '3') {
  Bytes out = {'V', 'N', 'X', 'J', 'R', 'N', 'L', static_cast<std::uint8_t>(version)};
  if (version != '1') Append(out, std::int64_t{0});  // the length, set below
  Append(out, static_cast<std::uint32_t>(entries.size()));
  for (const JournalEntry& e : entries) {
    Append(out, static_cast<std::uint16_t>(e.name.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    Append(out, e.size);
    Append(out, static_cast<std::uint32_t>(e.regions.size()));
    for (const auto& [offset, bytes] : e.regions) {
      const bool zeros = version == '3' && !bytes.empty() && std::ranges::count(bytes, 0) == std::ssize(bytes);
      Append(out, offset);
      Append(out, static_cast<std::uint32_t>(bytes.size()) | (zeros ? 0x80000000u : 0u));
      if (!zeros) out.insert(out.end(), bytes.begin(), bytes.end());
    }
  }
  if (version == '1') {
    TMD5Digest d;
    MD5Buffer(out.data(), out.size(), d);
    Append(out, d);
  } else {
    const auto length = static_cast<std::int64_t>(out.size());
    std::memcpy(out.data() + 8, &length, sizeof length);
    Append(out, static_cast<std::uint32_t>(crc32_z(0, out.data(), out.size())));
  }
  return out;
}

TEST_F(JournalTest, LeftoverJournalsAreRolledBackEmptiedOrRefused) {
  engine.CloseSession(session);
  const Bytes original = testing::ReadWholeFile(dir.Path("A.dat"));
  ASSERT_GT(original.size(), 64u);
  // A.dat as a half-done commit left it: its first bytes changed and a block appended.
  Bytes damaged = original;
  for (int i = 0; i < 16; ++i) damaged[static_cast<std::size_t>(i)] ^= 0x5a;
  damaged.resize(original.size() + 512, 0xee);
  const std::vector<JournalEntry> firstBytes = {
      {"A.dat", static_cast<std::int64_t>(original.size()), {{0, Bytes(original.begin(), original.begin() + 16)}}}};
  const Bytes whole = BuildJournal(firstBytes);
  Bytes cutShort(whole.begin(), whole.end() - 20);
  Bytes digestFlipped = whole;
  digestFlipped.back() ^= 1;
  // Left by earlier builds after a crash: still rolled back.
  const Bytes legacy = BuildJournal(firstBytes, '1');
  const Bytes plain = BuildJournal(firstBytes, '2');
  // Of a later version: this build cannot tell what it holds, so it is left to that build.
  const Bytes later = BuildJournal(firstBytes, '4');
  // A shorter journal over the bytes of an earlier, longer one; and an emptied one.
  Bytes overLonger = whole;
  overLonger.insert(overLonger.end(), 300, 0x5c);
  Bytes emptied = whole;
  emptied[0] = 0;
  const Bytes legacyDigestOnCurrent = [&] {
    Bytes b = legacy;
    b[7] = '3';
    return b;
  }();
  Bytes unsafe = BuildJournal({{"../A.dat", 10, {}}});
  Bytes pastItsSize = BuildJournal({{"A.dat", 8, {{0, Bytes(16, 0)}}}});
  Bytes pastTheLargestOffset = BuildJournal(
      {{"A.dat", static_cast<std::int64_t>(original.size()), {{std::numeric_limits<std::int64_t>::max() - 4, Bytes(16, 1)}}}});

  struct Case {
    const char* what;
    const Bytes& journal;
    std::uint16_t error;   // of opening the database
    const Bytes& result;   // A.dat afterwards
    bool journalStays;
  } cases[] = {
      {"whole journal", whole, 0, original, false},
      {"whole journal of an earlier build", legacy, 0, original, false},
      {"whole journal of the build before", plain, 0, original, false},
      {"whole journal over a longer one", overLonger, 0, original, false},
      {"emptied journal", emptied, 0, damaged, false},
      {"cut short", cutShort, 0, damaged, false},
      {"digest does not match", digestFlipped, 0, damaged, false},
      {"an earlier build's digest under the current version", legacyDigestOnCurrent, 0, damaged, false},
      {"a later version", later, VARNEX_HEADERCORRUPT, damaged, true},
      {"name leaves the folder", unsafe, VARNEX_HEADERCORRUPT, damaged, true},
      {"region past the old size", pastItsSize, VARNEX_HEADERCORRUPT, damaged, true},
      {"region past the largest offset", pastTheLargestOffset, VARNEX_HEADERCORRUPT, damaged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteWholeFile(dir.Path("A.dat"), damaged);
    testing::WriteWholeFile(JournalPath(), c.journal);
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    TVARNEXSessionManager* s = e.StartSession();
    EXPECT_EQ(ErrorCodeOf([&] { Open(s); }), c.error);
    EXPECT_TRUE(testing::ReadWholeFile(dir.Path("A.dat")) == c.result);
    EXPECT_EQ(JournalHolds(), c.journalStays);
    testing::WriteWholeFile(JournalPath(), {});
  }
  // Old zeros come back from their length alone, in the middle of a region of old bytes.
  {
    const Bytes zeros(200, 0);
    const auto run = std::search(original.begin(), original.end(), zeros.begin(), zeros.end());
    ASSERT_NE(run, original.end());
    const auto at = static_cast<std::size_t>(run - original.begin());
    ASSERT_GE(at, 8u);
    Bytes overZeros = original;
    std::fill(overZeros.begin() + static_cast<std::ptrdiff_t>(at - 8), overZeros.begin() + static_cast<std::ptrdiff_t>(at + 200), 0xa5);
    const auto size = static_cast<std::int64_t>(original.size());
    const Bytes withRun = BuildJournal({{"A.dat",
                                         size,
                                         {{static_cast<std::int64_t>(at - 8), Bytes(original.begin() + static_cast<std::ptrdiff_t>(at - 8), run)},
                                          {static_cast<std::int64_t>(at), zeros}}}});
    ASSERT_LT(withRun.size(), 100u);
    testing::WriteWholeFile(dir.Path("A.dat"), overZeros);
    testing::WriteWholeFile(JournalPath(), withRun);
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    EXPECT_EQ(ErrorCodeOf([&] { Open(e.StartSession()); }), 0);
    EXPECT_TRUE(testing::ReadWholeFile(dir.Path("A.dat")) == original);
    EXPECT_FALSE(JournalHolds());
  }
  // A journal that appears while a table is open is rolled back at its next change detection.
  testing::WriteWholeFile(dir.Path("A.dat"), original);
  TVARNEXSessionManager* s = engine.StartSession();
  TVARNEXTableManager* a = OpenTable(Open(s), "A");
  testing::WriteWholeFile(dir.Path("A.dat"), damaged);
  testing::WriteWholeFile(JournalPath(), whole);
  a->ReadLockTable();
  a->ReadUnlockTable();
  EXPECT_FALSE(JournalHolds());
  EXPECT_TRUE(testing::ReadWholeFile(dir.Path("A.dat")) == original);
  // Also when a new file takes the journal's name, after a look at the one before.
  testing::WriteWholeFile(dir.Path("A.dat"), damaged);
  testing::WriteWholeFile(dir.Path("next.jnl"), whole);
  ASSERT_EQ(std::rename(dir.Path("next.jnl").c_str(), JournalPath().c_str()), 0);
  a->ReadLockTable();
  a->ReadUnlockTable();
  EXPECT_FALSE(JournalHolds());
  EXPECT_TRUE(testing::ReadWholeFile(dir.Path("A.dat")) == original);
  engine.CloseSession(s);
}

// Every user of the database opens the lock file and the journal: they are created with the
// permissions of the table files, not for their creator alone.
TEST_F(JournalTest, TheLockFileAndTheJournalAreSharedLikeTheTables) {
  const mode_t old = umask(022);
  ScratchDir other;
  TVARNEXDatabaseManager* d = session->OpenDatabase("Other", other.Root() + "/", false, false, false);
  d->CloseTable(d->CreateTable("T", 0, 1, 0, false, "", "", 4096, 512, 0, MakeFields({{dtInteger, 0}}),
                               {AutoPrimaryIndexDefinition()}, 0, false, false, false),
                {});
  umask(old);
  auto mode = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(stat(other.Path(name).c_str(), &st), 0) << name;
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode("T.dat"), 0644u);
  EXPECT_EQ(mode("varnex.lck"), 0644u);
  EXPECT_EQ(mode("varnex.jnl"), 0644u);
}

// The old bytes a commit saves cover every byte any of its writes replaces, however the writes
// overlap: a rollback puts back all of them.
TEST(JournalRegions, SavedStretchesCoverEveryWriteOfTheCommit) {
  using W = TVARNEXWriteCapture::TWrite;
  using R = TVARNEXJournalRegion;
  auto write = [](std::int64_t at, std::size_t n) { return W{at, Bytes(n, 0xAB), false}; };
  struct Case {
    const char* what;
    std::vector<W> writes;
    std::vector<R> regions;
  };
  const Case cases[] = {
      {"a write inside an earlier, larger one", {write(0, 4096), write(100, 56)}, {{0, 4096}}},
      {"a write inside a later, larger one", {write(100, 56), write(0, 4096)}, {{0, 4096}}},
      {"same start, shorter second", {write(512, 1024), write(512, 10)}, {{512, 1024}}},
      {"overlapping", {write(0, 600), write(512, 1024)}, {{0, 1536}}},
      {"three nested", {write(0, 8192), write(2048, 2048), write(2100, 10)}, {{0, 8192}}},
      {"touching", {write(0, 512), write(512, 512)}, {{0, 1024}}},
      {"apart", {write(2048, 56), write(0, 512)}, {{0, 512}, {2048, 56}}},
      {"past the old size: only the old bytes", {write(9000, 512), write(8000, 100)}, {{8000, 100}}},
      {"a cut inside a write", {write(0, 4096), W{1000, {}, true}}, {{0, 8192}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVARNEXWriteCapture capture;
    capture.Writes = c.writes;
    EXPECT_EQ(JournalRegionsToSave(capture, 8192), c.regions);
  }
}

// A stretch longer than a region can be is saved in pieces of 1 GiB.
TEST(JournalRegions, AStretchOverOneGibibyteIsSavedInPieces) {
  constexpr std::int64_t GiB = std::int64_t{1} << 30;
  TVARNEXWriteCapture capture;
  capture.Writes = {TVARNEXWriteCapture::TWrite{100, Bytes(10, 1), false}, TVARNEXWriteCapture::TWrite{0, {}, true}};
  const std::vector<TVARNEXJournalRegion> expected = {{0, GiB}, {GiB, GiB}, {2 * GiB, GiB / 2}};
  EXPECT_EQ(JournalRegionsToSave(capture, 2 * GiB + GiB / 2), expected);
}

// The journal's CRC-32 is zlib's for any length, start and split into pieces (the folded path
// takes 64 bytes and more, the rest goes through zlib).
TEST(JournalCrc, MatchesZlibForEveryLengthStartAndSplit) {
  Bytes data(4096 + 64);
  std::uint32_t seed = 12345;
  for (std::uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  for (std::size_t start = 0; start < 17; ++start) {
    for (std::size_t length = 0; length <= 700; ++length) {
      const std::uint8_t* p = data.data() + start;
      const auto expected = static_cast<std::uint32_t>(crc32_z(0, p, length));
      ASSERT_EQ(JournalCrc32(0, p, length), expected) << start << " " << length;
      const std::size_t half = length / 3;
      ASSERT_EQ(JournalCrc32(JournalCrc32(0, p, half), p + half, length - half), expected) << start << " " << length;
    }
  }
  EXPECT_EQ(JournalCrc32(0, data.data(), data.size()), static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size())));
  const Bytes ones(1000, 0xFF), zeros(1000, 0);
  EXPECT_EQ(JournalCrc32(7, ones.data(), ones.size()), static_cast<std::uint32_t>(crc32_z(7, ones.data(), ones.size())));
  EXPECT_EQ(JournalCrc32(0, zeros.data(), zeros.size()), static_cast<std::uint32_t>(crc32_z(0, zeros.data(), zeros.size())));
}

}  // namespace
}  // namespace varnex
