/*
 * Checks how a database manager finds, names and lists tables, keeps its cursors, and talks to a
 * remote server. The first fixture opens a database on a scratch folder, so results depend on
 * which files lie there. The second puts a fake remote into the session before opening the
 * database; the test queues replies, calls a database method and then inspects the recorded
 * requests. In both, the engine is initialized first, the session comes from the engine and the
 * database from the session.
 */
#include "engine/storage/varnexen_database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage4_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/support/varnexlb_os.h"

namespace varnex {
namespace {

using testing::ErrorCodeOf;
using testing::FakeRemote;
using testing::ScratchDir;
using testing::WriteWholeFile;

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    db = session->OpenDatabase("DB", dir.Root() + "/", false, false, false);
  }
  // Three arbitrary bytes are no valid table, so tests that use this rely on file names alone.
  void Touch(const std::string& name) { WriteWholeFile(dir.Path(name), {1, 2, 3}); }

  ScratchDir dir;
  TVARNEXEngineManager engine;
  TVARNEXSessionManager* session = nullptr;
  TVARNEXDatabaseManager* db = nullptr;
};

TEST_F(DatabaseTest, TableExistsLooksForTheDataFile) {
  Touch("Orders.dat");
  EXPECT_TRUE(db->TableExists("Orders", false, false));
  // The lookup ignores case and accepts a name that already carries its extension.
  EXPECT_TRUE(db->TableExists("orders.DAT", false, false));
  EXPECT_TRUE(db->TableExists("Orders", false, true));  // the temporary extension is ".dat" too
  EXPECT_FALSE(db->TableExists("Missing", false, false));
  EXPECT_FALSE(db->TableExists("Orders", true, false));  // open tables only
  // Both kinds of slash end a folder part, and the extension is dropped. A longer name is cut at
  // 60 characters, as the next line shows with 70.
  EXPECT_EQ(db->BareTableName("x/y\\Orders.dat", false), "Orders");
  EXPECT_EQ(db->BareTableName(std::string(70, 't'), false), std::string(60, 't'));
}

TEST_F(DatabaseTest, TableNamesThatLeaveTheFolderAreRefused) {
  std::filesystem::create_directories(dir.Path("other"));
  // The file exists, so "other/t" is refused for the form of its name and not because nothing is
  // found.
  Touch("other/t.dat");
  for (const std::string name : {"../t", "other/t", "other\\t", "/etc/passwd", "c:t", "t\nx", ".."}) {
    EXPECT_EQ(ErrorCodeOf([&] { db->TableExists(name, false, false); }), VARNEX_OSEACCES) << name;
    EXPECT_FALSE(IsSafeTableName(name)) << name;
  }
  EXPECT_TRUE(IsSafeTableName("TPC_SYSTEM19"));
  EXPECT_TRUE(IsSafeTableName("00-1A-2B-3C-4D-5E"));
}

TEST_F(DatabaseTest, TempTableNamesSkipExistingFiles) {
  const std::string prefix =
      std::to_string(CurrentProcessID()) + "_" + std::to_string(CurrentThreadID()) + "_";
  // No file is created by asking, so number 0 stays available until the test makes the files 0 and
  // 1 itself; then 2 is the first one left.
  EXPECT_EQ(db->GetTempTableName(), prefix + "0.dat");
  Touch(prefix + "0.dat");
  Touch(prefix + "1.dat");
  EXPECT_EQ(db->GetTempTableName(), prefix + "2.dat");
}

TEST_F(DatabaseTest, ListTableNames) {
  Touch("A.dat");
  Touch("B.dat");
  Touch("B.idx");
  Touch("C.blb");
  // The old entry must vanish: the list is replaced, not extended. B.idx adds no second B, and
  // C.blb without a data file is not a table.
  std::vector<std::string> names{"stale"};
  db->ListTableNames(names, false);
  // A folder is read in no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

TEST_F(DatabaseTest, ReadOnlyDatabaseRefusesChanges) {
  EXPECT_NO_THROW(db->CheckNotReadOnly("T"));
  db->ReadOnly = true;
  EXPECT_EQ(ErrorCodeOf([&] { db->CheckNotReadOnly("T"); }), VARNEX_OSEACCES);
}

TEST_F(DatabaseTest, SteppedProgressNamesTheTablePart) {
  std::vector<std::string> steps;
  // Four calls give three steps: the part is chosen by extension regardless of case, and ".lck"
  // belongs to none of them and is dropped.
  db->OnSteppedProgress = [&](const std::string& s, std::uint16_t p) { steps.push_back(s + ":" + std::to_string(p)); };
  db->DoSteppedProgress("/x/T.dat", 0);
  db->DoSteppedProgress("T.IDX", 50);
  db->DoSteppedProgress("T.blb", 100);
  db->DoSteppedProgress("T.lck", 100);
  EXPECT_EQ(steps, (std::vector<std::string>{"T (data):0", "T (indexes):50", "T (BLOBs):100"}));
}

// A cursor that removes itself from its database when freed.
class ListedCursor : public TVARNEXDatabaseCursor {
 public:
  ListedCursor(TVARNEXDatabaseManager* d, std::uint32_t id, std::vector<std::string>& events)
      : db_(d), id_(id), events_(events) {
    db_->AddCursor(this);
  }
  // The event is noted before RemoveCursor, which is why "freed" precedes "hook" in the expected
  // list. The session's hook calls RemoteID, which still reaches this class because its destructor
  // body is running.
  ~ListedCursor() override {
    events_.push_back("freed " + std::to_string(id_));
    db_->RemoveCursor(this);
  }
  void Reset() override { events_.push_back("reset " + std::to_string(id_)); }
  // Answers through the handler it was just given, which proves that the handlers arrived at this
  // cursor.
  void SetEventHandlers(const TVARNEXDatabaseEventHandlers& h) override {
    if (h.OnLog) h.OnLog("handlers " + std::to_string(id_));
  }
  std::uint32_t RemoteID() const override { return id_; }

 private:
  TVARNEXDatabaseManager* db_;
  std::uint32_t id_;
  std::vector<std::string>& events_;
};

TEST_F(DatabaseTest, CursorsBelongToTheirDatabase) {
  // The cursors keep a reference to this vector, so they must all be freed before the test
  // returns; closing the database sees to the last one.
  std::vector<std::string> events;
  session->OnRemoveCursor = [&](TVARNEXDatabaseCursor* c) { events.push_back("hook " + std::to_string(c->RemoteID())); };
  auto* one = new ListedCursor(db, 1, events);
  new ListedCursor(db, 2, events);
  EXPECT_EQ(db->CursorCount(), 2);
  EXPECT_EQ(db->FindCursorByRemoteID(2)->RemoteID(), 2u);
  EXPECT_EQ(db->FindCursorByRemoteID(3), nullptr);
  TVARNEXDatabaseEventHandlers handlers;
  handlers.OnLog = [&](const std::string& s) { events.push_back(s); };
  session->SetDatabaseEventHandlers(handlers);
  delete one;  // a cursor freed by its owner leaves the list
  EXPECT_EQ(db->CursorCount(), 1);
  // Cursor 1 is already gone, so only cursor 2 reports a reset.
  db->Reset(true);
  session->CloseDatabase(db, false);  // frees the rest
  EXPECT_EQ(events, (std::vector<std::string>{"handlers 1", "handlers 2", "freed 1", "hook 1", "reset 2", "freed 2",
                                              "hook 2"}));
}

class RemoteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    // The remote has to be in place before OpenDatabase, so that the database is opened through
    // it.
    session->Remote = &remote;
    db = session->OpenDatabase("Trivok Database", "", false, false, false);
  }
  void TearDown() override {
    // The remote is declared after the engine and so is destroyed before it. Clearing the pointer
    // first keeps the session from using it while closing or later.
    session->Remote = nullptr;
    engine.CloseSession(session);
  }

  TVARNEXEngineManager engine;
  FakeRemote remote;
  TVARNEXSessionManager* session = nullptr;
  TVARNEXDatabaseManager* db = nullptr;
};

TEST_F(RemoteDatabaseTest, RequestsCarryTheDatabaseID) {
  // Replies are consumed in order. The first holds code 0, a count of 2 and two strings; the
  // second holds code 0 and one byte for true.
  remote.replies = {FakeRemote::Code(0) + FakeRemote::U32(2) + FakeRemote::Str("A") + FakeRemote::Str("B"),
                    FakeRemote::Code(0) + std::string(1, '\1')};
  std::vector<std::string> names;
  db->ListTableNames(names, false);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(db->TableExists("T", false, false));
  ASSERT_EQ(remote.sent.size(), 2u);
  EXPECT_EQ(remote.sent[0].code, 50u);
  EXPECT_EQ(remote.sent[0].params, (std::vector<std::string>{FakeRemote::U32(77)}));
  EXPECT_EQ(remote.sent[1].code, 450u);
  EXPECT_EQ(remote.sent[1].params, (std::vector<std::string>{FakeRemote::U32(77), "T"}));
  // Back at zero, so each lock taken for a request was released. The error paths below check the
  // same after an exception.
  EXPECT_EQ(remote.lockDepth, 0);
}

TEST_F(RemoteDatabaseTest, OneReconnectAndRetryThenTheError) {
  remote.failSends = 1;
  remote.replies = {FakeRemote::Code(0) + std::string(1, '\0')};
  EXPECT_FALSE(db->TableExists("T", false, false));
  EXPECT_EQ(remote.reconnects, 1);
  // The failed attempt is recorded as well: two sends for one call.
  EXPECT_EQ(remote.sent.size(), 2u);

  // The retry happens once; when it fails too, the exception reaches the caller.
  remote.failSends = 2;
  EXPECT_THROW(db->TableExists("T", false, false), std::runtime_error);
  EXPECT_EQ(remote.lockDepth, 0);

  remote.failSends = 1;
  remote.allowReconnect = false;
  EXPECT_EQ(ErrorCodeOf([&] { db->TableExists("T", false, false); }), VARNEX_REMOTECOMMLOST);
  EXPECT_EQ(remote.lockDepth, 0);
}

TEST_F(RemoteDatabaseTest, ProgressAndLogCallbacksDuringABackup) {
  // The percentage is two bytes, low byte first: 0x32 0x00 is 50. The explicit length of 2 is
  // needed because the literal contains a zero byte.
  const std::string step = FakeRemote::Code(VARNEX_REMOTECALLBACK) + FakeRemote::U32(4) +
                           FakeRemote::Str("T (data)") + std::string("\x32\x00", 2);
  const std::string log = FakeRemote::Code(VARNEX_REMOTECALLBACK) + FakeRemote::U32(5) + FakeRemote::Str("line");
  // Two callbacks come before the final reply, so the client has to keep reading until a reply
  // without the callback code arrives. All this answers a single request.
  remote.replies = {step, log, FakeRemote::Code(0) + std::string(1, '\1')};
  std::vector<std::string> seen;
  db->OnSteppedProgress = [&](const std::string& s, std::uint16_t p) { seen.push_back(s + ":" + std::to_string(p)); };
  db->OnLog = [&](const std::string& s) { seen.push_back(s); };
  EXPECT_TRUE(db->Backup("b.bkp", "desc", 6, {"T", "U"}, true, false));
  EXPECT_EQ(seen, (std::vector<std::string>{"T (data):50", "line"}));
  ASSERT_EQ(remote.sent.size(), 1u);
  EXPECT_EQ(remote.sent[0].code, 131u);
  // The table list travels as its count followed by each name, and the level and the flags as one
  // byte each.
  EXPECT_EQ(remote.sent[0].params,
            (std::vector<std::string>{FakeRemote::U32(77), "b.bkp", "desc", "\x06", FakeRemote::U32(2), "T", "U",
                                      std::string(1, '\1'), std::string(1, '\0')}));
}

}  // namespace
}  // namespace varnex
