// Tables and transactions of a database manager.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage4_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_password.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_osfault.h"

namespace varnex {
namespace {

using testing::ErrorCodeOf;
using testing::MakeFields;
using testing::ScratchDir;

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    session->SetLockWait(5);
    session->SetLockRetries(2);
    db = Open(session);
  }
  TVARNEXDatabaseManager* Open(TVARNEXSessionManager* s, bool keepOpen = false) {
    return s->OpenDatabase("DB", dir.Root() + "/", keepOpen, false, false);
  }
  void Create(TVARNEXDatabaseManager* d, const std::string& name) {
    TVARNEXTableManager* t = d->CreateTable(name, 0, 1, 0, false, "", "table " + name, 4096, 512, 0,
                                            MakeFields({{dtInteger, 0}, {dtString, 20}}),
                                            {AutoPrimaryIndexDefinition()}, 0, false, false, false);
    d->CloseTable(t, {});
  }
  static void AddRecord(TVARNEXTableManager& t, std::uint8_t fill) { testing::AppendRecord(t, fill); }
  // Records of a table as another session of this process sees them.
  std::int32_t RecordsSeenElsewhere(const std::string& name) {
    TVARNEXSessionManager* other = engine.StartSession();
    TVARNEXDatabaseManager* d = Open(other);
    TVARNEXTableManager* t = d->OpenTable(name, name, {});
    const std::int32_t count = t->RecordCount();
    d->CloseTable(t, {});
    engine.CloseSession(other);
    return count;
  }

  ScratchDir dir;
  TVARNEXEngineManager engine;
  TVARNEXSessionManager* session = nullptr;
  TVARNEXDatabaseManager* db = nullptr;
};

TEST_F(TablesTest, CreateOpenShareAndDelete) {
  Create(db, "B");
  Create(db, "A");
  EXPECT_FALSE(db->HasOpenTables());
  EXPECT_TRUE(db->TableExists("A", false, false));
  TVARNEXTableManager* a = db->OpenTable("A", "A", {});
  EXPECT_EQ(db->OpenTable(" a ", "a", {}), a);
  EXPECT_EQ(a->UseCount, 2);
  EXPECT_TRUE(db->TableExists("a.dat", true, false));  // open: no disk needed
  EXPECT_EQ(ErrorCodeOf([&] { db->OpenTable("A", "A", {.Exclusive = true}); }), VARNEX_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { db->DeleteTable("A"); }), VARNEX_OSEACCES);
  TVARNEXTableManager* b = db->OpenTable("B", "B", {.Exclusive = true});
  ASSERT_EQ(db->TableManagers().Count(), 2);
  EXPECT_EQ(db->TableManagers()[0], a);  // sorted by name
  EXPECT_EQ(ErrorCodeOf([&] { db->OpenTable("B", "B", {}); }), VARNEX_OSEACCES);
  db->CloseTable(b, {});
  db->CloseTable(a, {});
  EXPECT_EQ(db->TableManagers().Count(), 1);
  db->CloseTable(a, {});
  EXPECT_FALSE(db->HasOpenTables());
  // A table manager of another database is not closed here.
  TVARNEXSessionManager* other = engine.StartSession();
  TVARNEXDatabaseManager* d = Open(other);
  TVARNEXTableManager* foreign = d->OpenTable("A", "A", {});
  EXPECT_EQ(ErrorCodeOf([&] { db->CloseTable(foreign, {}); }), VARNEX_OSENOENT);
  engine.CloseSession(other);

  db->RenameTable("A", nullptr, "C", false);
  EXPECT_FALSE(db->TableExists("A", false, false));
  EXPECT_TRUE(db->TableExists("C", false, false));
  db->DeleteTable("C");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("C.dat")));
  EXPECT_EQ(ErrorCodeOf([&] { db->DeleteTable("../C"); }), VARNEX_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { db->OpenTable("../C", "C", {}); }),
            VARNEX_OSEACCES);
}

TEST_F(TablesTest, KeepTablesOpen) {
  Create(db, "T");
  TVARNEXSessionManager* other = engine.StartSession();
  TVARNEXDatabaseManager* kept = Open(other, true);
  TVARNEXTableManager* t = kept->OpenTable("T", "T", {});
  kept->CloseTable(t, {});
  EXPECT_EQ(kept->TableManagers().Count(), 1);
  EXPECT_TRUE(t->IsOpen());
  EXPECT_EQ(ErrorCodeOf([&] { kept->OpenTable("T", "T", {.Exclusive = true}); }), VARNEX_OSEACCES);
  EXPECT_EQ(kept->OpenTable("T", "T", {}), t);
  kept->CloseTable(t, {});
  // Deleting closes the kept table first.
  kept->DeleteTable("T");
  EXPECT_FALSE(kept->HasOpenTables());
  EXPECT_FALSE(std::filesystem::exists(dir.Path("T.dat")));
  engine.CloseSession(other);
}

TEST_F(TablesTest, ARestrictedTransactionOverTwoTablesCommitsOrRollsBackBoth) {
  Create(db, "A");
  Create(db, "B");
  std::vector<int> triggers;
  engine.Events.OnTransactionTrigger = [&](int type, TVARNEXSessionManager*, const std::vector<std::string>*,
                                           TVARNEXDatabaseManager*) { triggers.push_back(type); };

  db->StartTransaction(false, {"B", "A.dat"});
  ASSERT_TRUE(db->InTransaction);
  EXPECT_TRUE(db->RestrictedTransaction());
  ASSERT_EQ(db->TransactionTableManagers().size(), 2u);
  // Locked in table-ID order, not in list or name order.
  EXPECT_LT(db->TransactionTableManagers()[0]->TableLockManager()->TableID,
            db->TransactionTableManagers()[1]->TableLockManager()->TableID);
  db->StartTransaction(false, {});  // no nesting
  EXPECT_TRUE(db->RestrictedTransaction());
  AddRecord(*db->TransactionTableManagers()[0], 1);
  AddRecord(*db->TransactionTableManagers()[1], 2);
  db->RollbackTransaction(false);
  EXPECT_FALSE(db->InTransaction);
  EXPECT_FALSE(db->HasOpenTables());  // the system opens are closed again
  EXPECT_EQ(RecordsSeenElsewhere("A"), 0);
  EXPECT_EQ(RecordsSeenElsewhere("B"), 0);

  db->StartTransaction(false, {"A", "B"});
  AddRecord(*db->TransactionTableManagers()[0], 1);
  AddRecord(*db->TransactionTableManagers()[1], 2);
  db->CommitTransaction(false, false, false);  // written, still in the transaction
  EXPECT_TRUE(db->InTransaction);
  EXPECT_TRUE(db->TransactionTableManagers()[0]->TableLockManager()->Has(TVARNEXLockState::lsTransLocked));
  EXPECT_EQ(RecordsSeenElsewhere("A"), 1);
  db->CommitTransaction(true, true, false);
  EXPECT_FALSE(db->InTransaction);
  EXPECT_FALSE(db->HasOpenTables());
  EXPECT_EQ(RecordsSeenElsewhere("A"), 1);
  EXPECT_EQ(RecordsSeenElsewhere("B"), 1);
  db->CommitTransaction(true, true, false);  // outside a transaction: nothing
  db->RollbackTransaction(false);
  EXPECT_EQ(triggers, (std::vector<int>{0, 2, 0, 1}));
}

TEST_F(TablesTest, AnUnrestrictedTransactionTakesTheOpenTablesAndLaterOnes) {
  Create(db, "A");
  Create(db, "B");
  TVARNEXTableManager* a = db->OpenTable("A", "A", {});
  db->StartTransaction(false, {});
  EXPECT_FALSE(db->RestrictedTransaction());
  EXPECT_TRUE(a->InTransaction());
  TVARNEXTableManager* b = db->OpenTable("B", "B", {});
  EXPECT_TRUE(b->InTransaction());
  AddRecord(*a, 1);
  AddRecord(*b, 2);
  // Another session cannot start a transaction meanwhile.
  TVARNEXSessionManager* other = engine.StartSession();
  TVARNEXDatabaseManager* d = Open(other);
  engine.TransLockTimeout = 0;
  EXPECT_NE(ErrorCodeOf([&] { d->StartTransaction(false, {}); }), 0);
  EXPECT_FALSE(d->InTransaction);
  db->CommitTransaction(true, true, false);
  EXPECT_NO_THROW(d->StartTransaction(false, {}));
  d->RollbackTransaction(false);
  engine.CloseSession(other);
  EXPECT_EQ(RecordsSeenElsewhere("A"), 1);
  EXPECT_EQ(RecordsSeenElsewhere("B"), 1);
  db->CloseTable(a, {});
  db->CloseTable(b, {});
}

TEST_F(TablesTest, PasswordEntriesAreReused) {
  session->AddPassword("");
  EXPECT_EQ(session->PasswordCount(), 0u);
  session->AddPassword("secret");
  session->AddPassword("secret");
  EXPECT_EQ(session->PasswordCount(), 1u);
  TVARNEXPassword* entry = session->GetDataPassword("secret");
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(session->CheckForPassword("Secret"));  // case matters
  std::uint8_t proof[16];
  entry->GetProof(proof);
  EXPECT_EQ(session->FindPasswordByDigest(proof), entry);
  session->DeletePassword("secret");
  EXPECT_EQ(session->GetDataPassword("secret"), nullptr);
  EXPECT_EQ(session->FindPasswordByDigest(proof), nullptr);
  session->AddPassword("other");
  session->AddPassword("secret");
  EXPECT_EQ(session->GetDataPassword("secret"), entry);
  session->DeleteAllPasswords();
  EXPECT_EQ(session->PasswordCount(), 0u);
  EXPECT_FALSE(session->AskForPassword());
  session->SetOnPassword([&] {
    session->AddPassword("secret");
    return true;
  });
  EXPECT_TRUE(session->AskForPassword());
  EXPECT_EQ(session->GetDataPassword("secret"), entry);

  // An encrypted table opens with the session's password.
  TVARNEXTableManager* t = db->CreateTable("E", 0, 1, 0, true, "secret", "", 4096, 512, 0,
                                           MakeFields({{dtInteger, 0}}), {AutoPrimaryIndexDefinition()}, 0, false,
                                           false, false);
  db->CloseTable(t, {});
  t = db->OpenTable("E", "E", {});
  EXPECT_TRUE(t->HasPassword());
  db->CloseTable(t, {});
}

// Another process runs a transaction on the same database: its uncommitted record stays
// unseen, its transaction lock makes ours time out, and its commit becomes visible; then the
// same the other way round.
TEST_F(TablesTest, TwoProcessesSeeOnlyCommittedChanges) {
  Create(db, "A");
  engine.CloseSession(session);
  testing::SteppedChild child;
  if (child.InChild()) {
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    TVARNEXSessionManager* s = e.StartSession();
    TVARNEXDatabaseManager* d = s->OpenDatabase("DB", dir.Root() + "/", false, false, false);
    TVARNEXTableManager* a = d->OpenTable("A", "A", {});
    d->StartTransaction(false, {});
    AddRecord(*a, 9);
    child.Pause(2);
    d->CommitTransaction(true, true, false);
    child.Pause(3);
    // The other side's transaction: unseen while open, seen once committed.
    auto count = [&] {
      a->ReadLockTable();
      const std::int32_t n = a->RecordCount();
      a->ReadUnlockTable();
      return n;
    };
    if (count() != 1) _exit(4);
    child.Pause(5);
    if (count() != 2) _exit(6);
    _exit(0);
  }
  ASSERT_TRUE(child.AwaitPause());
  EXPECT_EQ(RecordsSeenElsewhere("A"), 0);
  {
    TVARNEXEngineManager e;
    e.TransLockTimeout = 1;
    e.Initialize("varnex.lck");
    TVARNEXSessionManager* s = e.StartSession();
    TVARNEXDatabaseManager* d = s->OpenDatabase("DB", dir.Root() + "/", false, false, false);
    EXPECT_EQ(ErrorCodeOf([&] { d->StartTransaction(false, {}); }), VARNEX_TRANSLOCK);
    EXPECT_FALSE(d->InTransaction);
  }
  ASSERT_TRUE(child.Resume());
  ASSERT_TRUE(child.AwaitPause());
  EXPECT_EQ(RecordsSeenElsewhere("A"), 1);
  TVARNEXSessionManager* s = engine.StartSession();
  TVARNEXDatabaseManager* d = Open(s);
  TVARNEXTableManager* a = d->OpenTable("A", "A", {});
  d->StartTransaction(false, {});
  AddRecord(*a, 5);
  ASSERT_TRUE(child.Resume());
  ASSERT_TRUE(child.AwaitPause());
  d->CommitTransaction(true, true, false);
  ASSERT_TRUE(child.Resume());
  EXPECT_EQ(child.Wait(), 0);
  d->CloseTable(a, {});
}

// For every write a two-table commit makes: fail it (nothing from it on reaches the disk, as if
// the process died there), or cut it short, then reopen the database with a fresh engine and
// check each table: wholly as before the transaction or wholly after it, with sound headers.
TEST_F(TablesTest, CrashLoopOverTheWritesOfACommit) {
  Create(db, "A");
  Create(db, "B");
  // Both in the lock file's list already, so that every run makes the same writes.
  ASSERT_EQ(RecordsSeenElsewhere("A") + RecordsSeenElsewhere("B"), 0);
  engine.CloseSession(session);
  const std::vector<std::string> files = {"A.dat", "A.idx", "B.dat", "B.idx"};
  std::map<std::string, std::vector<std::uint8_t>> before;
  for (const auto& f : files) before[f] = testing::ReadWholeFile(dir.Path(f));

  // Two records in A, one in B, in one unrestricted transaction.
  auto runTransaction = [&](TVARNEXEngineManager& e) {
    TVARNEXSessionManager* s = e.StartSession();
    TVARNEXDatabaseManager* d = s->OpenDatabase("DB", dir.Root() + "/", false, false, false);
    TVARNEXTableManager* a = d->OpenTable("A", "A", {});
    TVARNEXTableManager* b = d->OpenTable("B", "B", {});
    d->StartTransaction(false, {});
    AddRecord(*a, 1);
    AddRecord(*a, 2);
    AddRecord(*b, 3);
    bool ok = true;
    try {
      d->CommitTransaction(true, true, false);
    } catch (const EVARNEXEngineError&) {
      ok = false;
    }
    e.CloseSession(s);  // may fail to write more: the process "died"
    return ok;
  };
  // The records a table holds now, by their fill bytes; -1 for damaged headers.
  auto contents = [&](const std::string& name) -> std::vector<int> {
    try {
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    TVARNEXSessionManager* s = e.StartSession();
    TVARNEXDatabaseManager* d = s->OpenDatabase("DB", dir.Root() + "/", false, false, false);
    TVARNEXTableManager* t = d->OpenTable(name, name, {});
    std::vector<int> fills;
    testing::TestCursor cursor;
    const auto valid = t->RepairHeaders(&cursor, true);
    if (!valid.Data || !valid.Index) fills.push_back(-1);
    for (std::int32_t n = 1; n <= t->PhysicalRecordsUsed(); ++n) {
      TVARNEXRecord* r = nullptr;
      if (!t->GetRecord(nullptr, n, r, false, 0)) continue;
      if (r->Status() == RecordActive) fills.push_back(r->Buffer()[25]);
      t->PutRecord(r);
    }
    if (static_cast<std::int32_t>(fills.size()) != t->RecordCount()) fills.push_back(-2);
    d->CloseTable(t, {});
    return fills;
    } catch (const EVARNEXEngineError& err) {
      ADD_FAILURE() << name << ": " << err.what();
      return {-3};
    }
  };

  TVARNEXFaultInjectingOSServices faults;
  std::uint64_t writes = 0, commitPoint = 0;
  {
    TVARNEXScopedOSServices use(faults);
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    faults.Reset();
    // The commit point: the write that empties the journal (the first file written), the last
    // one made while it holds the commit.
    faults.OnCall = [&](TVARNEXFaultOp op, std::uint64_t n) {
      if (op == TVARNEXFaultOp::Write && testing::JournalHoldsCommit(dir.Path("varnex.jnl"))) commitPoint = n;
    };
    ASSERT_TRUE(runTransaction(e));
    faults.OnCall = nullptr;
    writes = faults.Calls(TVARNEXFaultOp::Write);
  }
  // The journal, at least a block and a header of each table, then the write emptying the journal.
  ASSERT_GE(commitPoint, 5u);
  ASSERT_GE(writes, commitPoint);
  const std::vector<int> afterA = contents("A"), afterB = contents("B");
  EXPECT_EQ(afterA, (std::vector<int>{1, 2}));
  EXPECT_EQ(afterB, (std::vector<int>{3}));

  for (bool cut : {false, true}) {
    for (std::uint64_t n = 1; n <= writes; ++n) {
      SCOPED_TRACE(::testing::Message() << (cut ? "cut" : "fail") << " write " << n);
      for (const auto& f : files) testing::WriteWholeFile(dir.Path(f), before[f]);
      {
        TVARNEXScopedOSServices use(faults);
        TVARNEXEngineManager e;
        e.Initialize("varnex.lck");
        faults.Reset();
        if (cut) {
          faults.CutWriteShort(n, 5);
          faults.FailFrom(TVARNEXFaultOp::Write, n + 1);
        } else {
          faults.FailFrom(TVARNEXFaultOp::Write, n);
        }
        runTransaction(e);
        faults.Reset();
      }
      const std::vector<int> a = contents("A"), b = contents("B");
      EXPECT_TRUE(a.empty() || a == afterA) << ::testing::PrintToString(a);
      EXPECT_TRUE(b.empty() || b == afterB) << ::testing::PrintToString(b);
      // Cut to 5 bytes, the one-byte write that empties the journal is still made whole.
      const bool before = cut ? n < commitPoint : n <= commitPoint;
      EXPECT_EQ(a.empty(), before);
      EXPECT_EQ(b.empty(), before);
      EXPECT_FALSE(testing::JournalHoldsCommit(dir.Path("varnex.jnl")));
    }
  }
}

}  // namespace
}  // namespace varnex
