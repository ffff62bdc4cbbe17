// The admin listener's requests through the session manager's remote administration, on
// loopback: users, databases, procedures and their users, scheduled events, settings, the
// log, the main listener, sessions; a local session sends nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/tests/loopback_settings.h"
#include "engine/server/varnexsv_install.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

// The engine error a call raises (0 when none), with its details.
struct Raised {
  // Zero doubles as "nothing was raised", so the procedure table below can list an expected
  // success as 0.
  std::uint16_t code = 0;
  std::string user, database, procedure, event;
};

// Turns a refusal into a value, so one EXPECT_EQ can check it. Only EVARNEXEngineError is caught;
// an exception of another type leaves Catch and fails the test.
Raised Catch(const std::function<void()>& call) {
  Raised r;
  try {
    call();
  } catch (const EVARNEXEngineError& e) {
    // The values are matched to the fields by position. The last four are strings, so swapping two
    // of them would still compile and report, say, a database as a user.
    r = {e.ErrorCode, e.ErrorUserName, e.ErrorDatabaseName, e.ErrorProcedureName, e.ErrorEventName};
  }
  return r;
}

// Runs a real server with two listeners in the test process and talks to it through client session
// managers on the same engine. Tests send requests through admin_ and often look at server_
// directly to see what really arrived.
class AdminRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnexsv_admin_XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence a local array and not a pointer to a
    // literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    engine_.IsServer = true;
    InstallDatabaseServer(engine_);
    // The handlers look at kept_ when they are called, so a test can fill it after the server has
    // started. They capture the fixture, which therefore has to outlive the server.
    engine_.Events.OnServerLogCount = [this](std::int32_t& count) { count = static_cast<std::int32_t>(kept_.size()); };
    engine_.Events.OnServerLogRecord = [this](std::int32_t n, TVARNEXLogRecord& r) {
      // Indexes are zero-based: with two records kept, 0 and 1 are answered, while 2 or -1 leaves
      // r as it came in.
      if (n >= 0 && static_cast<std::size_t>(n) < kept_.size()) r = kept_[static_cast<std::size_t>(n)];
    };
    TVARNEXServerSettings settings = testing::LoopbackServerSettings(dir_);
    settings.ServerName = "Depot";
    settings.ServerDescription = "Depot server";
    // The two cache sizes differ so that an answer taken from the wrong listener shows up.
    settings.MainThreadCacheSize = 3;
    settings.AdminThreadCacheSize = 2;
    server_ = std::make_unique<TVARNEXDatabaseServer>(engine_, settings, false);
    // Set before users are added and the listeners start, so that everything below runs under
    // these values.
    server_->Configuration().HashIterations = 1000;
    server_->LoginBackoff.Scale = 0.01;
    AddUser("boss", true);
    AddUser("ann", false);
    server_->StartAdminServer();
    server_->StartMainServer();
    // The port numbers exist only once the listeners are running, so they are read after both
    // starts and before the first Open.
    adminPort_ = server_->AdminServer().SocketWrapper().LocalPort();
    mainPort_ = server_->MainServer().SocketWrapper().LocalPort();
    admin_ = Open(adminPort_, "boss");
  }
  // Order matters: the remote sessions are dropped while the server still runs, then the server
  // goes, then its directory. admin_ and the pointers returned by Open dangle once sessions_ is
  // cleared.
  void TearDown() override {
    for (auto& s : sessions_) s->SetRemoteSession(nullptr);
    sessions_.clear();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  // The password is derived from the name in the same way as in Open; change both together. A
  // failed ASSERT here leaves only this helper, so SetUp carries on with the failure recorded.
  void AddUser(const std::string& name, bool admin) {
    TVARNEXServerUser user;
    user.Password = "pw-" + name;
    user.MaxConnections = 4;
    user.IsAdministrator = admin;
    ASSERT_TRUE(server_->Configuration().AddUser(name, user));
  }
  // A logged-in remote session of User at Port.
  TVARNEXSessionManager* Open(std::int32_t port, const std::string& user) {
    // The vector holds pointers, so a manager stays at its address when a later Open makes the
    // vector grow, and pointers returned earlier remain valid.
    sessions_.push_back(std::make_unique<TVARNEXSessionManager>(&engine_));
    TVARNEXSessionManager& s = *sessions_.back();
    s.SetRemoteSession(engine_.RemoteSessionFactory(s, testing::EncryptedLogin(port, user, "pw-" + user)));
    s.Remote->Connect();
    s.Remote->Login();
    return &s;
  }

  std::filesystem::path dir_;
  // Shared by the server and the client sessions. Declared before them, so it is destroyed after
  // them.
  TVARNEXEngineManager engine_;
  std::unique_ptr<TVARNEXDatabaseServer> server_;
  std::int32_t adminPort_ = 0, mainPort_ = 0;
  // Owns the managers that Open returns; admin_ points to the first of them.
  std::vector<std::unique_ptr<TVARNEXSessionManager>> sessions_;
  TVARNEXSessionManager* admin_ = nullptr;
  std::vector<TVARNEXLogRecord> kept_;
};

TEST_F(AdminRequestsTest, LocalSessionSendsNothing) {
  TVARNEXSessionManager local(&engine_);
  // Filled beforehand to show that the list is emptied even though no request is made.
  TVARNEXNameList names{"stale"};
  local.GetRemoteUserNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(local.GetRemoteLogCount(), 0);
  TVARNEXServerSessionInfo info;
  // Unlike the list above, the record must stay untouched when the answer is false.
  info.UserName = "kept";
  EXPECT_FALSE(local.GetRemoteSessionInfo(1, info));
  EXPECT_EQ(info.UserName, "kept");
  EXPECT_EQ(local.GetRemoteUpTime(), 0);
  EXPECT_EQ(local.GetRemoteEngineVersion(), "");
  EXPECT_EQ(admin_->GetRemoteEngineVersion(), "4.49 Build 4");
}

TEST_F(AdminRequestsTest, Users) {
  TVARNEXServerUser user;
  user.Password = "pw-carl";
  user.Description = "Carl";
  user.MaxConnections = 7;
  // An empty name is refused before anything else.
  EXPECT_EQ(Catch([&] { admin_->AddRemoteUser("  ", user); }).code, VARNEX_REMOTEINVUSER);
  admin_->AddRemoteUser("carl", user);
  TVARNEXServerUser other = user;
  // A different password lets the two logins below prove that the refused duplicate did not
  // overwrite the first entry.
  other.Password = "changed";
  const Raised dup = Catch([&] { admin_->AddRemoteUser("carl", other); });
  EXPECT_EQ(dup.code, VARNEX_REMOTEDUPUSER);
  EXPECT_EQ(dup.user, "carl");
  EXPECT_TRUE(server_->Configuration().LoginUser("carl", "pw-carl"));
  EXPECT_FALSE(server_->Configuration().LoginUser("carl", "changed"));

  TVARNEXServerUser read;
  read.Password = "stale";
  admin_->GetRemoteUser("carl", read);
  EXPECT_EQ(read.Password, "");  // no password leaves the server
  EXPECT_EQ(read.Description, "Carl");
  EXPECT_FALSE(read.IsAdministrator);
  EXPECT_EQ(read.MaxConnections, 7);

  // A changed description with an empty password keeps the password.
  read.Description = "Carl B.";
  // read came back from GetRemoteUser with a blank password, so this is the usual read, edit and
  // write back. Were a blank taken literally, each such edit would wipe the password.
  admin_->ModifyRemoteUser("carl", read);
  EXPECT_TRUE(server_->Configuration().LoginUser("carl", "pw-carl"));
  EXPECT_EQ(Catch([&] { admin_->ModifyRemoteUser("nobody", read); }).code, VARNEX_REMOTENOUSER);
  EXPECT_EQ(Catch([&] { admin_->GetRemoteUser("nobody", read); }).code, VARNEX_REMOTENOUSER);

  TVARNEXNameList names;
  admin_->GetRemoteUserNames(names);
  // The names come in name order, not in order of adding: SetUp added boss before ann. Admin is
  // there without the fixture adding it.
  EXPECT_EQ(names, (TVARNEXNameList{"Admin", "ann", "boss", "carl"}));

  // Deleting one's own user: the session keeps its login.
  admin_->DeleteRemoteUser("boss");
  // Sent over the connection whose own user has just been deleted. An ordinary "no such user"
  // answer shows that the request was still accepted and carried out.
  EXPECT_EQ(Catch([&] { admin_->DeleteRemoteUser("boss"); }).code, VARNEX_REMOTENOUSER);
  admin_->GetRemoteUserNames(names);
  EXPECT_EQ(names, (TVARNEXNameList{"Admin", "ann", "carl"}));
}

TEST_F(AdminRequestsTest, DatabasesAndProcedures) {
  TVARNEXServerDatabase db;
  db.Description = "Stock";
  db.Directory = (dir_ / "stock").string();
  // db itself is usable, as the later add of Stock shows, so these two refusals are due to the
  // name alone.
  EXPECT_EQ(Catch([&] { admin_->AddRemoteDatabase("memory", db); }).code, VARNEX_REMOTEINVDB);
  EXPECT_EQ(Catch([&] { admin_->AddRemoteDatabase("REMOTE_QUERY", db); }).code, VARNEX_REMOTEINVDB);
  std::ofstream(dir_ / "file") << "x";
  TVARNEXServerDatabase blocked = db;
  // A directory cannot be made beneath a regular file, so this path fails whatever rights the test
  // runs with.
  blocked.Directory = (dir_ / "file" / "sub").string();
  EXPECT_EQ(Catch([&] { admin_->AddRemoteDatabase("Stock", blocked); }).code, VARNEX_REMOTEINVDB);
  // Succeeds under the name just refused, which shows that the failed add left no entry behind;
  // otherwise this would be a duplicate.
  admin_->AddRemoteDatabase("Stock", db);
  EXPECT_EQ(Catch([&] { admin_->AddRemoteDatabase("Stock", db); }).code, VARNEX_REMOTEDUPDB);
  EXPECT_EQ(Catch([&] { admin_->ModifyRemoteDatabase("Stock", blocked); }).code, VARNEX_REMOTEINVDB);
  EXPECT_EQ(Catch([&] { admin_->ModifyRemoteDatabase("Other", db); }).code, VARNEX_REMOTENODB);

  TVARNEXNameList users{"stale"};
  admin_->GetRemoteDatabaseUserNames("Stock", users);
  EXPECT_TRUE(users.empty());
  EXPECT_EQ(Catch([&] { admin_->AddRemoteDatabaseUser("Stock", "", 1); }).code, VARNEX_REMOTEINVDBUSER);
  admin_->AddRemoteDatabaseUser("Stock", "ann", 0x7FF);
  TVARNEXRights rights = 0;
  admin_->GetRemoteDatabaseUser("Stock", "ann", rights);
  EXPECT_EQ(rights, 0x7FFu);
  EXPECT_EQ(Catch([&] { admin_->AddRemoteDatabaseUser("Stock", "ann", 1); }).code, VARNEX_REMOTEDUPDBUSER);
  admin_->ModifyRemoteDatabaseUser("Stock", "ann", 1);
  admin_->GetRemoteDatabaseUser("Stock", "ann", rights);
  // Modify replaces the rights and does not merge them: 0x7FF combined with 1 would still read
  // 0x7FF.
  EXPECT_EQ(rights, 1u);
  // The database is checked first.
  const Raised unknown = Catch([&] { admin_->GetRemoteDatabaseUser("Other", "nobody", rights); });
  // Both names are unknown, and the code tells which check came first. The error still carries
  // both names from the request.
  EXPECT_EQ(unknown.code, VARNEX_REMOTENODB);
  EXPECT_EQ(unknown.database, "Other");
  EXPECT_EQ(unknown.user, "nobody");
  EXPECT_EQ(Catch([&] { admin_->DeleteRemoteDatabaseUser("Stock", "nobody"); }).code, VARNEX_REMOTENODBUSER);
  admin_->DeleteRemoteDatabaseUser("Stock", "ann");
  TVARNEXServerDatabase read;
  admin_->GetRemoteDatabase("Stock", read);
  EXPECT_EQ(read.Description, "Stock");
  TVARNEXNameList names;
  admin_->GetRemoteDatabaseNames(names);
  EXPECT_EQ(names, (TVARNEXNameList{"Stock"}));
  admin_->DeleteRemoteDatabase("Stock");
  EXPECT_EQ(Catch([&] { admin_->DeleteRemoteDatabase("Stock"); }).code, VARNEX_REMOTENODB);

  TVARNEXServerProcedure proc;
  proc.Description = "Counts";
  // The cases run in order against one server and build on each other: "add" must come before the
  // duplicate and user cases, and "delete" before "delete unknown". The duplicate is spelled
  // "count" against "Count", so procedure names are matched without regard to case.
  struct Case {
    const char* name;
    std::function<void()> call;
    std::uint16_t code;
  } cases[] = {
      {"empty name", [&] { admin_->AddRemoteProcedure("", proc); }, VARNEX_REMOTEINVPROC},
      {"add", [&] { admin_->AddRemoteProcedure("Count", proc); }, 0},
      {"duplicate", [&] { admin_->AddRemoteProcedure("count", proc); }, VARNEX_REMOTEDUPPROC},
      {"modify unknown", [&] { admin_->ModifyRemoteProcedure("Other", proc); }, VARNEX_REMOTENOPROC},
      {"empty user", [&] { admin_->AddRemoteProcedureUser("Count", "", 1); }, VARNEX_REMOTEINVPROCUSER},
      {"add user", [&] { admin_->AddRemoteProcedureUser("Count", "ann", 1); }, 0},
      {"duplicate user", [&] { admin_->AddRemoteProcedureUser("Count", "ann", 1); }, VARNEX_REMOTEDUPPROCUSER},
      {"unknown user", [&] { admin_->ModifyRemoteProcedureUser("Count", "nobody", 1); }, VARNEX_REMOTENOPROCUSER},
      {"unknown first", [&] { admin_->DeleteRemoteProcedureUser("Other", "nobody"); }, VARNEX_REMOTENOPROC},
      {"delete user", [&] { admin_->DeleteRemoteProcedureUser("Count", "ann"); }, 0},
      {"delete", [&] { admin_->DeleteRemoteProcedure("Count"); }, 0},
      {"delete unknown", [&] { admin_->DeleteRemoteProcedure("Count"); }, VARNEX_REMOTENOPROC},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the same line checks them all. The loop goes on
    // after a failure, so a broken "add" makes later cases fail as well; look at the first one.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Catch(c.call).code, c.code);
  }
}

TEST_F(AdminRequestsTest, EventsTravelWithTheServersDayCodes) {
  TVARNEXServerEvent event;
  event.Description = "Stock count";
  event.RunType = rtMonthly;
  event.StartDate = 46000;
  event.EndDate = 47000;
  event.EndTime = 0.99;
  event.Interval = 2;
  event.Days[5] = true;
  event.Months[11] = true;
  event.DayOfMonth = 36;  // last ...
  event.DayOfWeek = 6;    // ... Friday
  EXPECT_EQ(Catch([&] { admin_->AddRemoteEvent(" ", event); }).code, VARNEX_REMOTEINVEVENT);
  admin_->AddRemoteEvent("Count", event);
  EXPECT_EQ(Catch([&] { admin_->AddRemoteEvent("Count", event); }).code, VARNEX_REMOTEDUPEVENT);
  TVARNEXServerEvent stored;
  // Looks at the server's own copy before anything is read back. A code shifted on sending and
  // shifted back on reading would pass a round trip unnoticed.
  ASSERT_TRUE(server_->Configuration().GetEvent("Count", stored));
  EXPECT_EQ(stored.DayOfMonth, 36);
  EXPECT_EQ(stored.DayOfWeek, 6);

  const Raised modify = Catch([&] { admin_->ModifyRemoteEvent("Other", event); });
  EXPECT_EQ(modify.code, VARNEX_REMOTENOEVENT);
  EXPECT_EQ(modify.event, "Other");
  TVARNEXNameList names;
  admin_->GetRemoteEventNames(names);
  EXPECT_EQ(names, (TVARNEXNameList{"Count"}));

  // The claim supplies the run time and ModifyEventLastRun, which takes just the name, records it.
  // The 46100.5 expected in LastRun below comes from here, so the claim has to be first.
  ASSERT_TRUE(server_->Configuration().ClaimEventRun("Count", 46100.5));
  ASSERT_TRUE(server_->Configuration().ModifyEventLastRun("Count"));
  TVARNEXServerEvent read;
  admin_->GetRemoteEvent("Count", read);
  EXPECT_EQ(read.Description, "Stock count");
  EXPECT_EQ(read.RunType, rtMonthly);
  EXPECT_EQ(read.StartDate, 46000);
  EXPECT_EQ(read.EndTime, 0.99);
  EXPECT_EQ(read.Interval, 2);
  EXPECT_TRUE(read.Days[5]);
  // Days[5] alone was set, so a neighbour that reads true would mean the flags had moved by one.
  EXPECT_FALSE(read.Days[4]);
  EXPECT_TRUE(read.Months[11]);
  EXPECT_EQ(read.DayOfMonth, 36);
  EXPECT_EQ(read.DayOfWeek, 6);
  EXPECT_EQ(read.LastRun, 46100.5);

  admin_->DeleteRemoteEvent("Count");
  const Raised gone = Catch([&] { admin_->DeleteRemoteEvent("Count"); });
  EXPECT_EQ(gone.code, VARNEX_REMOTENOEVENT);
  EXPECT_EQ(gone.event, "Count");
  EXPECT_EQ(gone.procedure, "");
}

TEST_F(AdminRequestsTest, SettingsRefuseALockOut) {
  TVARNEXServerConfig config;
  admin_->GetRemoteConfig(config);
  // Below the accepted minimum: 10 is sent and 60 is read back, without an error. The 45 on the
  // next line returns unchanged.
  config.ConnectTimeout = 10;
  config.DeadSessionInterval = 45;
  config.BlockedAddresses = {"10.0.0.*"};
  admin_->ModifyRemoteConfig(config);
  TVARNEXServerConfig read;
  admin_->GetRemoteConfig(read);
  EXPECT_EQ(read.ConnectTimeout, 60);
  EXPECT_EQ(read.DeadSessionInterval, 45);
  EXPECT_EQ(read.AuthorizedAddresses, config.AuthorizedAddresses);
  EXPECT_EQ(read.BlockedAddresses, config.BlockedAddresses);

  TVARNEXServerConfig empty = config;
  empty.AuthorizedAddresses.clear();
  EXPECT_EQ(Catch([&] { admin_->ModifyRemoteConfig(empty); }).code, VARNEX_REMOTEUNKNOWN);
  TVARNEXServerConfig none = config;
  none.MaxConnections = 0;
  EXPECT_EQ(Catch([&] { admin_->ModifyRemoteConfig(none); }).code, VARNEX_REMOTEUNKNOWN);
  // Asks the server directly: neither refused change may have been stored in part, so the values
  // from the first accepted change must still be there.
  server_->Configuration().GetServer(read);
  EXPECT_EQ(read.AuthorizedAddresses, config.AuthorizedAddresses);
  EXPECT_EQ(read.MaxConnections, config.MaxConnections);

  // An address list without 127.0.0.1 still lets the computer itself reach the admin port.
  config.AuthorizedAddresses = {"192.0.2.1"};
  admin_->ModifyRemoteConfig(config);
  // A fresh login is needed here, because the connection already open would not show whether new
  // ones are let in.
  TVARNEXSessionManager* again = Open(adminPort_, "boss");
  // Two admin sessions are open at this point, yet the count is 0: it covers the main listener's
  // sessions.
  EXPECT_EQ(again->GetRemoteSessionCount(), 0);
}

TEST_F(AdminRequestsTest, LogListenersAndSessions) {
  std::uint8_t bytes[sizeof(TVARNEXLogRecord)];
  // A pattern in every byte lets memcmp check the whole record, padding included, without naming
  // its fields. This relies on the record being plain data that memcpy may fill.
  std::memset(bytes, 0x5A, sizeof(bytes));
  TVARNEXLogRecord first;
  std::memcpy(&first, bytes, sizeof(first));
  kept_ = {first, TVARNEXLogRecord{}};
  EXPECT_EQ(admin_->GetRemoteLogCount(), 2);
  TVARNEXLogRecord read;
  admin_->GetRemoteLogRecord(0, read);
  EXPECT_EQ(std::memcmp(&read, &first, sizeof(read)), 0);

  EXPECT_EQ(admin_->GetRemoteMainThreadCacheSize(), 3);
  EXPECT_EQ(admin_->GetRemoteAdminThreadCacheSize(), 2);
  EXPECT_EQ(admin_->GetRemoteMainAddress(), "127.0.0.1");
  EXPECT_EQ(admin_->GetRemoteAdminAddress(), "127.0.0.1");
  EXPECT_EQ(admin_->GetRemoteMemoryUsage(), 0.0);
  EXPECT_GE(admin_->GetRemoteUpTime(), 0);

  // A main-server session; the admin session is none of them.
  TVARNEXSessionManager* ann = Open(mainPort_, "ann");
  EXPECT_EQ(admin_->GetRemoteSessionCount(), 1);
  EXPECT_EQ(admin_->GetRemoteConnectedSessionCount(), 1);
  TVARNEXServerSessionInfo info;
  // Sessions are numbered from 1, unlike log records: with one session open, 1 is valid while 0
  // and 2 are refused.
  EXPECT_FALSE(admin_->GetRemoteSessionInfo(0, info));
  EXPECT_FALSE(admin_->GetRemoteSessionInfo(2, info));
  ASSERT_TRUE(admin_->GetRemoteSessionInfo(1, info));
  EXPECT_EQ(info.UserName, "ann");
  EXPECT_EQ(info.SessionID, ann->Remote->RemoteID());
  EXPECT_TRUE(info.IsEncrypted);
  // The admin session's own ID is not found among the main sessions, so an administrator cannot
  // cut the connection in use this way.
  EXPECT_FALSE(admin_->DisconnectRemoteSession(admin_->Remote->RemoteID()));
  EXPECT_FALSE(admin_->RemoveRemoteSession(admin_->Remote->RemoteID()));
  EXPECT_FALSE(admin_->RemoveRemoteSession(4000));
  // Takes the session's ID, not the position used by GetRemoteSessionInfo.
  EXPECT_TRUE(admin_->RemoveRemoteSession(info.SessionID));
  EXPECT_EQ(admin_->GetRemoteSessionCount(), 0);

  // The main listener stops and starts again under the admin connection.
  admin_->StopRemoteServer();
  // -1 marks a stopped listener, which keeps it apart from 0, a listener that has just started.
  EXPECT_EQ(admin_->GetRemoteUpTime(), -1);
  // The up time alone could be wrong, so a plain socket tries the old port and must fail to
  // connect.
  EXPECT_THROW(
      {
        TVARNEXTCPClientSocket probe;
        probe.SetAddress("127.0.0.1");
        probe.SetPort(mainPort_);
        probe.Open(true);
      },
      std::exception);
  admin_->StartRemoteServer();
  EXPECT_GE(admin_->GetRemoteUpTime(), 0);
  // mainPort_ dates from SetUp and may be stale after the restart, so the port is read again.
  Open(server_->MainServer().SocketWrapper().LocalPort(), "ann");  // the test's listeners take any free port
  EXPECT_EQ(admin_->GetRemoteSessionCount(), 1);
}

}  // namespace
}  // namespace varnex
