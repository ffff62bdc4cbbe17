// The server session and its requests on loopback: databases by name and rights, "Memory" per
// user and process, request 41's scope, handles of one session only, passwords, name and
// rights lists; reconnect into the same session by the remote session client.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/components/varnexdb_session.h"
#include "engine/server/tests/server_fixture.h"
#include "engine/server/varnexsv_session.h"
#include "engine/storage/varnexen_database.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {
namespace {

using testing::RawClient;
using testing::WirePassword;

// Checks what a logged-in user gets from the server: which databases open, which rights apply,
// whose in-memory tables are seen or cleared, and what is left when a connection or session ends.
// StartServed fills the running server's configuration, LoggedIn makes a connection, and Request
// sends one frame and leaves the reply's items in the client, where Open, Names or TableNames
// unpack them before the next request. Several tests also look into the server session itself:
// AcquireServerSession hands it out, and UnlockSession gives it back before the same client sends
// again.
constexpr const char* Served = "Trivok Database";

class SessionRequests : public testing::ServerTest {
 protected:
  // Start comes first, since the configuration is changed through the running manager. ann ends up
  // with read and backup on the served database, insert only on Write Only and no entry on
  // Elsewhere; the last two share one folder, so only the configuration tells them apart.
  void StartServed() {
    Start();
    auto& config = manager_->Configuration();
    served_ = dir_ / "served";
    std::filesystem::create_directories(served_);
    // The files hold no real table: listing goes by file name alone. Two .dat files and one .idx
    // make two table names, Items and Scans.
    for (const char* table : {"Items.dat", "Scans.dat", "Items.idx"}) std::ofstream(served_ / table) << "x";
    std::filesystem::create_directories(dir_ / "other");
    bool invalid = false;
    ASSERT_TRUE(config.AddDatabase(Served, {"served", served_.string()}, invalid));
    ASSERT_TRUE(config.AddDatabase("Write Only", {"no read", (dir_ / "other").string()}, invalid));
    ASSERT_TRUE(config.AddDatabase("Elsewhere", {"no entry", (dir_ / "other").string()}, invalid));
    ASSERT_TRUE(config.AddDatabaseUser(Served, "ann", RightBit(drRead) | RightBit(drBackup)));
    ASSERT_TRUE(config.AddDatabaseUser("Write Only", "ann", RightBit(drInsert)));
    ASSERT_TRUE(config.AddProcedure("Count", {"runs"}));
    ASSERT_TRUE(config.AddProcedure("Hidden", {"no right"}));
    ASSERT_TRUE(config.AddProcedureUser("Count", "ann", RightBit(prExecute)));
    TVARNEXServerUser boss;
    boss.Password = "pw-boss";
    boss.MaxConnections = 10;
    boss.IsAdministrator = true;
    ASSERT_TRUE(config.AddUser("boss", boss));
    TVARNEXServerUser bob;
    bob.Password = "pw-bob";
    bob.MaxConnections = 10;
    ASSERT_TRUE(config.AddUser("bob", bob));
  }
  // A raw client logged in as User from Process; its session ID in id.
  std::unique_ptr<RawClient> LoggedIn(const std::string& user, const std::string& process,
                                      std::int32_t* id = nullptr) {
    auto c = Raw();
    EXPECT_EQ(Connect(*c, EngineWireVersion, false, process), 0);
    std::int32_t handle = 0;
    std::string uniqueID;
    // Must come before Login, whose reply takes the place of the connect reply that holds the
    // handle.
    ConnectReply(*c, handle, uniqueID);
    // The password is pw- plus the user name by convention, so a user added for these tests needs
    // such a password.
    EXPECT_EQ(Login(*c, user, "pw-" + user), 0);
    if (id) *id = handle;
    return c;
  }
  int Request(RawClient& c, std::uint16_t code, const std::function<void(TVARNEXMessageWriter&)>& items = {}) {
    c.Send(code, items);
    return c.Receive();
  }
  // Request 60; the database handle, or the error code negated.
  std::int64_t Open(RawClient& c, const std::string& name) {
    const int code = Request(c, REQUEST_OPENDATADIR, [&](TVARNEXMessageWriter& w) {
      w.PackString(name);
      w.PackValue<std::uint8_t>(0);
    });
    // A handle is an unsigned 32-bit number, so the 64-bit result keeps the negatives free for
    // errors: handle 1 returns 1, a refusal with 11308 returns -11308.
    if (code != 0) return -code;
    const auto handle = c.Reply().UnpackValue<std::uint32_t>();
    c.Reply().UnpackValue<std::uint8_t>();
    return handle;
  }
  std::vector<std::string> Names(RawClient& c) {
    std::vector<std::string> names;
    const auto n = c.Reply().UnpackValue<std::int32_t>();
    for (std::int32_t i = 0; i < n; ++i) names.push_back(c.Reply().UnpackString());
    return names;
  }
  // Request 50 for a handle; the sorted names, or {"error <code>"}.
  std::vector<std::string> TableNames(RawClient& c, std::uint32_t handle) {
    const int code = Request(c, REQUEST_GETTABLENAMES, [&](TVARNEXMessageWriter& w) { w.PackValue(handle); });
    // Returned as a list, so that one comparison tells an error from an empty database and prints
    // the code.
    if (code != 0) return {"error " + std::to_string(code)};
    auto names = Names(c);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Creates the file in the engine the server runs on, so a session sees it as a table of its
  // folder. It stays there after the close.
  void MemoryFile(const std::string& name) {
    TVARNEXFile* f = nullptr;
    const std::int32_t handle = engine_.CreateFile(name, true, false, false, f);
    ASSERT_GT(handle, 0) << name;
    engine_.CloseFile(f, true, handle);
  }
  // Folder and file name of the in-memory files, lock files included, such as
  // ann@ALPHA1200\varnex.lck.
  std::vector<std::string> MemoryFiles() {
    std::vector<std::string> files;
    engine_.GetFileNames(true, "*", files, true, true);
    std::sort(files.begin(), files.end());
    return files;
  }
  std::filesystem::path served_;
};

// User and process are joined by @, so an @ inside either becomes %40: without that, a@b with c
// and a with b@c would both give a@b@c. The % itself becomes %25, so a name that already contains
// %40 cannot match an escaped one. Backslash and slash become %5C and %2F, which keeps the result
// one folder name; dots stay as they are.
TEST(MemoryDirectory, OneFolderPerUserAndProcess) {
  const struct {
    const char* user;
    const char* process;
    const char* folder;
  } cases[] = {
      {"ann", "PC-1100", "ann@PC-1100"},
      {"a@b", "c", "a%40b@c"},
      {"a", "b@c", "a@b%40c"},
      {"a*", "x", "a%2A@x"},
      {"ann", "..\\x/y:*?%", "ann@..%5Cx%2Fy%3A%2A%3F%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(TVARNEXTCPServerManager::MemoryDirectory(c.user, c.process), c.folder);
}

TEST_F(SessionRequests, DatabasesOpenByNameOnlyWithReadRight) {
  StartServed();
  auto ann = LoggedIn("ann", "ALPHA1100");
  const std::int64_t served = Open(*ann, Served);
  ASSERT_GT(served, 0);
  EXPECT_EQ(TableNames(*ann, static_cast<std::uint32_t>(served)), (std::vector<std::string>{"Items", "Scans"}));
  // Unknown, rights without drRead, and no entry at all: all "does not exist".
  for (const char* name : {"Nope", "Write Only", "Elsewhere"}) EXPECT_EQ(Open(*ann, name), -VARNEX_REMOTENODB) << name;
  // A client before 4.17 sends no keep flag.
  auto old = Raw();
  ASSERT_EQ(Connect(*old, 41600), 0);
  ASSERT_EQ(Login(*old, "ann", "pw-ann"), 0);
  EXPECT_EQ(Request(*old, REQUEST_OPENDATADIR, [](TVARNEXMessageWriter& w) { w.PackString(Served); }), 0);
  // 1 again, although ann's other connection holds a 1 too: handles are numbered per session.
  EXPECT_EQ(old->Reply().UnpackValue<std::uint32_t>(), 1u);
  // An administrator opens every configured database.
  auto boss = LoggedIn("boss", "ALPHA1200");
  EXPECT_GT(Open(*boss, "Write Only"), 0);

  // The rights travel with the open database: read and backup, nothing else.
  std::int32_t id = 0;
  auto reader = LoggedIn("ann", "ALPHA1300", &id);
  const std::int64_t handle = Open(*reader, Served);
  ASSERT_GT(handle, 0);
  TVARNEXServerSession* session = manager_->AcquireServerSession(id, true);
  ASSERT_NE(session, nullptr);
  TVARNEXDatabaseManager* database = session->FindDatabase(static_cast<std::uint32_t>(handle));
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->ServerRights, RightBit(drRead) | RightBit(drBackup));
  EXPECT_NO_THROW(session->CheckRead(*database));
  EXPECT_NO_THROW(session->EngineSession().DoCheckRights(database, drBackup));
  // EXPECT_THROW could not look at the fields, hence the try; ADD_FAILURE covers the case that
  // nothing is thrown. On an open database a missing right is VARNEX_REMOTENOTAUTH, while a
  // missing read right made Open above answer VARNEX_REMOTENODB.
  try {
    session->CheckInsert(*database);
    ADD_FAILURE() << "insert allowed";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_REMOTENOTAUTH);
    EXPECT_EQ(e.ErrorUserName, "ann");
    EXPECT_EQ(e.ErrorDatabaseName, Served);
  }
  manager_->UnlockSession(*session);

  // Closing gives the handle back; it names nothing afterwards.
  EXPECT_EQ(Request(*reader, REQUEST_CLOSEDATADIR, [&](TVARNEXMessageWriter& w) {
              w.PackValue(static_cast<std::uint32_t>(handle));
            }),
            0);
  EXPECT_EQ(TableNames(*reader, static_cast<std::uint32_t>(handle)),
            std::vector<std::string>{"error " + std::to_string(VARNEX_REMOTEINVREQUEST)});
}

TEST_F(SessionRequests, HandlesAreLookedUpOnlyInTheSessionsOwnTables) {
  StartServed();
  auto first = LoggedIn("ann", "ALPHA1100");
  auto second = LoggedIn("ann", "ALPHA1200");
  // Handles count from 1 in each session, so 1 is valid in both and 2 only in the first.
  ASSERT_EQ(Open(*first, Served), 1);
  ASSERT_EQ(Open(*first, "memory"), 2);
  ASSERT_EQ(Open(*second, Served), 1);
  // The first session's handle 2 is nothing in the second.
  EXPECT_EQ(TableNames(*second, 2), std::vector<std::string>{"error " + std::to_string(VARNEX_REMOTEINVREQUEST)});
  EXPECT_EQ(Request(*second, REQUEST_CLOSEDATADIR, [](TVARNEXMessageWriter& w) { w.PackValue<std::uint32_t>(2); }),
            VARNEX_REMOTEINVREQUEST);
  // Handle 2 still works where it belongs: an empty list, not an error, so the refused close above
  // did not touch it.
  EXPECT_EQ(TableNames(*first, 2), std::vector<std::string>{});
}

TEST_F(SessionRequests, MemoryIsPerUserAndProcessAndRequest41ClearsOnlyTheCallersComputer) {
  StartServed();
  auto one = LoggedIn("ann", "ALPHA1100");
  auto two = LoggedIn("ann", "ALPHA1200");
  auto bob = LoggedIn("bob", "ALPHA1300");
  const std::string mine1 = TVARNEXTCPServerManager::MemoryDirectory("ann", "ALPHA1100");
  const std::string mine2 = TVARNEXTCPServerManager::MemoryDirectory("ann", "ALPHA1200");
  MemoryFile(mine1 + "\\First.dat");
  MemoryFile(mine1 + "\\First.idx");
  MemoryFile(mine2 + "\\Second.dat");
  MemoryFile(TVARNEXTCPServerManager::MemoryDirectory("bob", "ALPHA1300") + "\\Bobs.dat");
  MemoryFile(TVARNEXTCPServerManager::MemoryDirectory("ann", "BETA1400") + "\\Beta.dat");
  // A process name with a wildcard in it becomes the folder ann@ALPHA%2A. Clearing the computer
  // ALPHA must not take it.
  MemoryFile(TVARNEXTCPServerManager::MemoryDirectory("ann", "ALPHA*") + "\\Star.dat");
  MemoryFile("host\\Local.dat");

  // "MEMORY" from two processes: two databases, each with its own tables and all rights.
  const std::int64_t m1 = Open(*one, "MEMORY"), m2 = Open(*two, "Memory");
  ASSERT_GT(m1, 0);
  ASSERT_GT(m2, 0);
  EXPECT_EQ(TableNames(*one, static_cast<std::uint32_t>(m1)), std::vector<std::string>{"First"});
  EXPECT_EQ(TableNames(*two, static_cast<std::uint32_t>(m2)), std::vector<std::string>{"Second"});
  const std::int64_t bobs = Open(*bob, "memory");
  EXPECT_EQ(TableNames(*bob, static_cast<std::uint32_t>(bobs)), std::vector<std::string>{"Bobs"});

  // 41 names another computer and a wildcard: ignored; the caller's own user and computer
  // go, every process of it (the lock files of the open databases are no table files).
  EXPECT_EQ(Request(*two, REQUEST_DELALLMEMTABLES, [](TVARNEXMessageWriter& w) { w.PackString("*"); }), 0);
  // Ten files exist before the request: the seven made above and a lock file for each of the three
  // open databases. First.dat, First.idx and Second.dat go, because 1100 and 1200 are processes of
  // ann on ALPHA. Beta.dat is on another computer, Bobs.dat belongs to another user and host is no
  // user's folder. The percent sign sorts before the digits, which puts Star.dat first.
  EXPECT_EQ(MemoryFiles(),
            (std::vector<std::string>{"ann@ALPHA%2A\\Star.dat", "ann@ALPHA1100\\varnex.lck", "ann@ALPHA1200\\varnex.lck",
                                      "ann@BETA1400\\Beta.dat", "bob@ALPHA1300\\Bobs.dat",
                                      "bob@ALPHA1300\\varnex.lck", "host\\Local.dat"}));
}

TEST_F(SessionRequests, PasswordChangeIsForTheOwnUserOnly) {
  StartServed();
  // Being an administrator does not help here: boss is told VARNEX_REMOTENOUSER just like ann,
  // although solo exists.
  for (const char* user : {"ann", "boss"}) {
    auto c = LoggedIn(user, "ALPHA1100");
    EXPECT_EQ(Request(*c, REQUEST_CHANGEPASSWORD,
                      [](TVARNEXMessageWriter& w) {
                        w.PackString("solo");
                        w.PackString("taken-over");
                      }),
              VARNEX_REMOTENOUSER)
        << user;
    // The refusal's text goes back to the client, so it must not repeat the password that was
    // sent.
    EXPECT_EQ(c->Reply().UnpackString().find("taken-over"), std::string::npos);
  }
  // This login comes before the change, since LoggedIn relies on the old password.
  auto ann = LoggedIn("ann", "ALPHA1100");
  ASSERT_EQ(Request(*ann, REQUEST_CHANGEPASSWORD,
                    [](TVARNEXMessageWriter& w) {
                      w.PackString("ANN");
                      w.PackString("new-secret");
                    }),
            0);
  EXPECT_EQ(ann->Reply().RemainingSize(), 0);
  auto again = Raw();
  ASSERT_EQ(Connect(*again), 0);
  EXPECT_EQ(Login(*again, "ann", "new-secret"), 0);
  auto solo = Raw();
  ASSERT_EQ(Connect(*solo), 0);
  // The old password still works, so neither refused change was carried out.
  EXPECT_EQ(Login(*solo, "solo", "pw-solo"), 0);
  for (const auto& e : Log()) {
    EXPECT_EQ(e.text.find("secret"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("taken-over"), std::string::npos) << e.text;
  }
}

TEST_F(SessionRequests, TablePasswordsGoToTheEngineSessionAndAreNeverLogged) {
  StartServed();
  std::int32_t id = 0;
  auto ann = LoggedIn("ann", "ALPHA1100", &id);
  for (const char* pw : {"tbl-secret-1", "tbl-secret-2"})
    ASSERT_EQ(Request(*ann, REQUEST_ADDPASSWORD, [&](TVARNEXMessageWriter& w) { w.PackString(pw); }), 0);
  ASSERT_EQ(Request(*ann, REQUEST_DELPASSWORD, [](TVARNEXMessageWriter& w) { w.PackString("tbl-secret-1"); }), 0);
  EXPECT_EQ(ann->Reply().RemainingSize(), 0);
  // Six items without names: their order and widths are what both sides agree on. The first two
  // are the flags for buffer flush and strict change detection, then come 7 lock retries, a lock
  // wait of 250, lock protocol 1 and progress 5, which the getters below read back.
  ASSERT_EQ(Request(*ann, REQUEST_SESSIONPARAMS,
                    [](TVARNEXMessageWriter& w) {
                      w.PackValue<std::uint8_t>(1);
                      w.PackValue<std::uint8_t>(1);
                      w.PackValue<std::uint8_t>(7);
                      w.PackValue<std::uint16_t>(250);
                      w.PackValue<std::uint8_t>(1);
                      w.PackValue<std::uint16_t>(5);
                    }),
            0);
  TVARNEXServerSession* session = manager_->AcquireServerSession(id, true);
  ASSERT_NE(session, nullptr);
  TVARNEXSessionManager& engineSession = session->EngineSession();
  EXPECT_FALSE(engineSession.CheckForPassword("tbl-secret-1"));
  EXPECT_TRUE(engineSession.CheckForPassword("tbl-secret-2"));
  EXPECT_TRUE(engineSession.ForceBufferFlush());
  EXPECT_TRUE(engineSession.StrictChangeDetection());
  EXPECT_EQ(engineSession.LockRetries(), 7);
  EXPECT_EQ(engineSession.LockWait(), 250);
  EXPECT_EQ(engineSession.LockProtocol(), 1);
  EXPECT_EQ(engineSession.Progress(), 5);
  manager_->UnlockSession(*session);
  ASSERT_EQ(Request(*ann, REQUEST_DELALLPASSWORDS), 0);
  session = manager_->AcquireServerSession(id, true);
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->EngineSession().CheckForPassword("tbl-secret-2"));
  manager_->UnlockSession(*session);
  for (const auto& e : Log()) EXPECT_EQ(e.text.find("tbl-secret"), std::string::npos) << e.text;
}

TEST_F(SessionRequests, NameListsAndOwnRights) {
  StartServed();
  auto ann = LoggedIn("ann", "ALPHA1100");
  // Write Only is missing from the answer because insert without read does not open it, Elsewhere
  // because ann has no entry there.
  ASSERT_EQ(Request(*ann, REQUEST_GETDBNAMES), 0);
  EXPECT_EQ(Names(*ann), std::vector<std::string>{Served});
  ASSERT_EQ(Request(*ann, REQUEST_GETPROCNAMES), 0);
  EXPECT_EQ(Names(*ann), std::vector<std::string>{"Count"});
  auto boss = LoggedIn("boss", "ALPHA1200");
  ASSERT_EQ(Request(*boss, REQUEST_GETDBNAMES), 0);
  auto all = Names(*boss);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"Elsewhere", Served, "Write Only"}));

  // This request reports what Open hides: ann learns of the insert right on Write Only, and
  // Elsewhere answers VARNEX_REMOTENODBUSER where Open said VARNEX_REMOTENODB. The user name
  // matches whatever its case, so Ann finds ann.
  const struct {
    const char* database;
    const char* user;
    int expected;
    TVARNEXRights rights;
  } cases[] = {
      {Served, "ann", 0, RightBit(drRead) | RightBit(drBackup)},
      {"Write Only", "Ann", 0, RightBit(drInsert)},
      {Served, "bob", VARNEX_REMOTENODBUSER, 0},
      {"Nope", "ann", VARNEX_REMOTENODB, 0},
      {"Elsewhere", "ann", VARNEX_REMOTENODBUSER, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Request(*ann, REQUEST_GETDBUSER,
                      [&](TVARNEXMessageWriter& w) {
                        w.PackString(c.database);
                        w.PackString(c.user);
                      }),
              c.expected)
        << c.database << " " << c.user;
    if (c.expected == 0) {
      EXPECT_EQ(ann->Reply().UnpackValue<TVARNEXRights>(), c.rights) << c.database;
    }
  }
}

// The remote session client against the real server: the engine session outlives its
// connection, and a cut connection comes back into it by the unique ID without a login.
TEST_F(SessionRequests, ACutConnectionReconnectsIntoTheSameSessionWithItsDatabases) {
  StartServed();
  TVARNEXSessionManager session{&engine_};
  TVARNEXRemoteSettings settings = RemoteSettings();
  auto& client = MakeRemote(session, settings);
  client.Connect();
  client.Login();
  TVARNEXDatabaseManager* database = session.OpenDatabase(Served, "", false, false, true);
  std::vector<std::string> names;
  database->ListTableNames(names, false);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Items", "Scans"}));
  const std::int32_t id = client.RemoteID();

  ASSERT_TRUE(manager_->DisconnectServerSession(id));  // the server cuts the socket
  ASSERT_TRUE(ConnectedSessions(0));
  // Cleared, so that the two names can only come from the call after the cut. That call uses the
  // database object from before: the client reconnects on its own, and the server session still
  // has the database open.
  names.clear();
  database->ListTableNames(names, false);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(client.RemoteID(), id);
  EXPECT_EQ(Logged(leReconnect).size(), 1u);
  EXPECT_EQ(Logged(leLogin).size(), 1u);
  EXPECT_EQ(manager_->GetServerSessionCount(), 1);

  // An unconfigured name is refused and leaves nothing open on either side.
  std::uint16_t code = 0;
  try {
    session.OpenDatabase("Nope", "", false, false, true);
  } catch (const EVARNEXEngineError& e) {
    code = e.ErrorCode;
  }
  EXPECT_EQ(code, VARNEX_REMOTENODB);
  EXPECT_EQ(session.DatabaseCount(), 1u);
  session.CloseDatabase(database, false);
  client.Logout();
  session.SetRemoteSession(nullptr);
}

// Each engine session keeps its files in the server's folders: temporary tables in the
// configuration's temporary folder, backups and exchange files in the configured ones.
TEST_F(SessionRequests, EngineSessionsGetTheServersFolders) {
  // Set before StartServed, because the folders are handed over when the server starts.
  backupDirectory_ = (dir_ / "backups").string();
  exchangeDirectory_ = (dir_ / "exchange").string();
  StartServed();
  std::int32_t id = 0;
  auto ann = LoggedIn("ann", "ALPHA1100", &id);
  TVARNEXServerConfig config;
  manager_->Configuration().GetServer(config);
  TVARNEXServerSession* session = manager_->AcquireServerSession(id, true);
  ASSERT_NE(session, nullptr);
  TVARNEXSessionManager& engineSession = session->EngineSession();
  EXPECT_EQ(engineSession.BackupDirectories, std::vector<std::string>{ExpandServerPath(backupDirectory_)});
  EXPECT_EQ(engineSession.ExchangeDirectories, std::vector<std::string>{ExpandServerPath(exchangeDirectory_)});
  EXPECT_EQ(engineSession.PrivateDirectory(), AddTrailingBackslash(ExpandServerPath(config.TempDirectory)));
  EXPECT_TRUE(engineSession.IsServer());
  manager_->UnlockSession(*session);

  // Without configured folders nothing is set (a local session's default).
  backupDirectory_.clear();
  exchangeDirectory_.clear();
  Start();  // the configuration file keeps the users
  // bob was added by StartServed, not by Start, so this login works only from the kept file.
  auto bob = LoggedIn("bob", "ALPHA1200", &id);
  session = manager_->AcquireServerSession(id, true);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->EngineSession().BackupDirectories.empty());
  EXPECT_TRUE(session->EngineSession().ExchangeDirectories.empty());
  manager_->UnlockSession(*session);
}

// Cursors and statements a session's requests registered: freeing the session frees the
// cursors except result-set cursors, then the statements.
class CountedCursor : public TVARNEXDatabaseCursor {
 public:
  // The counter belongs to the test and is held by reference, so it must outlive the cursor.
  explicit CountedCursor(int& freed) : freed_(freed) {}
  ~CountedCursor() override { ++freed_; }
  void Reset() override {}
  void SetEventHandlers(const TVARNEXDatabaseEventHandlers&) override {}
  std::uint32_t RemoteID() const override { return 0; }

 private:
  int& freed_;
};
class CountedStatement : public TVARNEXDatabaseStatement {
 public:
  explicit CountedStatement(int& freed) : freed_(freed) {}
  ~CountedStatement() override { ++freed_; }
  void Reset() override {}
  void SetEventHandlers(const TVARNEXDatabaseEventHandlers&) override {}

 private:
  int& freed_;
};

TEST_F(SessionRequests, FreeingASessionFreesItsCursorsButNotItsResultCursors) {
  StartServed();
  std::int32_t id = 0;
  auto ann = LoggedIn("ann", "ALPHA1100", &id);
  int cursorsFreed = 0, statementsFreed = 0;
  // The test owns this cursor and only lends it to the session, with true as the second argument;
  // the other two are handed over. Were it freed with the session, the unique_ptr would free it a
  // second time.
  auto result = std::make_unique<CountedCursor>(cursorsFreed);
  TVARNEXServerSession* session = manager_->AcquireServerSession(id, true);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->AddCursor(new CountedCursor(cursorsFreed), false), 1);
  EXPECT_EQ(session->AddCursor(result.get(), true), 2);
  EXPECT_EQ(session->AddCursor(new CountedCursor(cursorsFreed), false), 3);
  EXPECT_EQ(session->AddStatementManager(new CountedStatement(statementsFreed)), 1);
  // The engine's removal hook gives a handle back; the lowest free one is taken next.
  TVARNEXDatabaseCursor* first = session->FindCursor(1);
  // The hook takes the cursor out of the session's table but does not destroy it, so the same
  // object can be added again. Handle 1 is then the lowest free one, with 2 and 3 taken; a counter
  // that only went up would give 4.
  session->EngineSession().DoRemoveCursor(first);
  EXPECT_EQ(session->FindCursor(1), nullptr);
  EXPECT_EQ(session->AddCursor(first, false), 1);
  EXPECT_EQ(session->Cursors().Capacity(), MaxSessionCursors);
  EXPECT_EQ(session->StatementManagers().Capacity(), MaxSessionStatements);
  manager_->UnlockSession(*session);

  ASSERT_TRUE(manager_->RemoveServerSession(id));
  // These are handles 1 and 3; the third cursor is counted only when the test resets its own
  // pointer.
  EXPECT_EQ(cursorsFreed, 2);
  EXPECT_EQ(statementsFreed, 1);
  result.reset();
  EXPECT_EQ(cursorsFreed, 3);
}

// Dead sessions of cut connections: one pass over the limit removes the highest handles and
// only their in-memory tables.
TEST_F(SessionRequests, DeadSessionPassKeepsTheHostsMemoryTables) {
  StartServed();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 1; i <= 4; ++i) {
    // The processes ALPHA1001 to ALPHA1004 get sessions 1 to 4, each with one table in its own
    // folder. No database is opened, so there are no lock files in the list at the end.
    clients.push_back(LoggedIn("ann", "ALPHA" + std::to_string(1000 + i)));
    MemoryFile(TVARNEXTCPServerManager::MemoryDirectory("ann", "ALPHA" + std::to_string(1000 + i)) + "\\T.dat");
  }
  MemoryFile("host\\Local.dat");
  // Dropping the clients without a logout is what leaves dead sessions; a logout would remove
  // them. The limit is lowered only once all four are dead.
  clients.clear();
  ASSERT_TRUE(ConnectedSessions(0));
  auto& config = manager_->Configuration();
  TVARNEXServerConfig server;
  config.GetServer(server);
  server.MaxDeadSessions = 2;
  config.ModifyServer(server);
  manager_->RemoveDeadSessions();
  // Four dead sessions with a limit of 2 leave two to remove: handles 4 and 3.
  EXPECT_EQ(Logged(leDeadSession).size(), 2u);
  for (const auto& e : Logged(leDeadSession)) EXPECT_EQ(e.text, "Dead session removed");
  std::vector<std::int32_t> left;
  TVARNEXServerSessionInfo info;
  // The first argument is a position counted from 1, not a handle; the call returns false past the
  // last session, which ends the loop.
  for (int n = 1; manager_->GetServerSessionInfo(n, info); ++n) left.push_back(info.SessionID);
  EXPECT_EQ(left, (std::vector<std::int32_t>{1, 2}));
  // The computer is ALPHA for all four, yet only the folders of 1003 and 1004 are gone: the pass
  // goes by the session's exact process, unlike request 41.
  EXPECT_EQ(MemoryFiles(), (std::vector<std::string>{"ann@ALPHA1001\\T.dat", "ann@ALPHA1002\\T.dat", "host\\Local.dat"}));
}

// The session component of a program, started remote through the transport's factory.
TEST_F(SessionRequests, ARemoteSessionComponentServesTheConfiguredDatabases) {
  StartServed();
  InitializeEngineComponents();
  // Runs on every way out, a failed ASSERT included. It stands outside the inner block, so the
  // session component is destroyed before the engine components are finalized.
  TVARNEXScopeGuard finalize([] { FinalizeEngineComponents(); });
  InstallRemoteTransport(*GetEngineInstance()->Handle());
  {
    TVARNEXSession remote;
    remote.SetSessionName("Remote");
    remote.SetSessionType(stRemote);
    remote.SetRemotePort(port_);
    remote.SetRemoteUser("ann");
    remote.SetRemotePassword("pw-ann");
    remote.SetRemoteEncryption(true);
    remote.SetRemoteEncryptionPassword(WirePassword);
    remote.SetRemotePing(false);
    // Set while the session is still closed; opening it sends both lock settings to the server,
    // where they are read back below.
    remote.SetLockProtocol(lpOptimistic);
    remote.SetLockWaitTime(321);
    remote.Open();
    ASSERT_TRUE(remote.Active());
    const std::int32_t id = remote.CurrentRemoteID();
    ASSERT_GT(id, 0);
    // The session's settings reached its server session (request 40).
    TVARNEXServerSession* session = manager_->AcquireServerSession(id, true);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->EngineSession().LockProtocol(), lpOptimistic);
    EXPECT_EQ(session->EngineSession().LockWait(), 321);
    manager_->UnlockSession(*session);

    // The table names of the served folder, through a temporary remote database.
    std::vector<std::string> names = remote.GetTableNames(Served);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Items", "Scans"}));
    for (const char* name : {"Nope", "Write Only"}) {
      std::uint16_t code = 0;
      try {
        remote.GetTableNames(name);
      } catch (const EVARNEXEngineError& e) {
        code = e.ErrorCode;
      }
      EXPECT_EQ(code, VARNEX_REMOTENODB) << name;
    }
    // A setting that may change while connected is passed on.
    EXPECT_NO_THROW(remote.SetRemoteTimeout(90));
    EXPECT_THROW(remote.SetRemoteUser("bob"), platform::db::EDatabaseError);

    // Stopping logs out: the server session goes.
    remote.Close();
    EXPECT_FALSE(remote.Active());
    EXPECT_EQ(remote.CurrentRemoteID(), 0);
    // The server may drop its session a little after Close returns, so this polls for up to 200 *
    // 10 ms = 2 s.
    for (int i = 0; i < 200 && manager_->GetServerSessionCount() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(manager_->GetServerSessionCount(), 0);

    // A refused login leaves the session stopped, without a manager.
    remote.SetRemotePassword("wrong");
    int asked = 0;
    // The handler is asked after the set password was refused; leaving proceed false ends the
    // login, so it is asked just once.
    remote.OnRemoteLogin = [&](TVARNEXSession*, std::string&, std::string&, bool& proceed) {
      ++asked;
      proceed = false;
    };
    EXPECT_ANY_THROW(remote.Open());
    EXPECT_FALSE(remote.Active());
    EXPECT_EQ(asked, 1);
  }
}

}  // namespace
}  // namespace varnex
