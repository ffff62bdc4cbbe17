// Server manager: configuration name, the log record, listeners and their log texts, the
// session registry (connect, reconnect identity, login counts, disconnect, remove, limits),
// timed session locks and the dead-session pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/varnexsv_manager.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

// A connection thread that is never started: it carries the identity a handshake would set.
class TestConnection : public TVARNEXBaseServerThread {
 public:
  explicit TestConnection(TVARNEXServerSocketWrapper* Listener, std::string UniqueID = {},
                          std::string Process = {}, std::uint32_t Thread = 0)
      : TVARNEXBaseServerThread(nullptr, Listener, {}) {
    FClientUniqueID = std::move(UniqueID);
    FClientProcess = std::move(Process);
    FClientThread = Thread;
  }
};

class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnexsv_manager_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    engine_.IsServer = true;
    engine_.Events.OnServerLogEvent = [this](const TVARNEXLogRecord& r) {
      std::lock_guard<std::mutex> g(logLock_);
      log_.push_back(r);
    };
  }
  void TearDown() override {
    manager_.reset();
    std::filesystem::remove_all(dir_);
  }

  TVARNEXTCPServerManager& Make(TVARNEXServerSettings settings = {}, bool timers = false) {
    settings.ConfigFileName = (dir_ / "Server").string();
    settings.ConfigPassword = "Config-Pass";
    settings.MainAddress = settings.AdminAddress = "127.0.0.1";
    manager_ = std::make_unique<TVARNEXTCPServerManager>(engine_, settings, timers);
    TVARNEXServerConfig config;
    manager_->Configuration().GetServer(config);
    config.MaxConnections = 100;
    config.MaxDeadSessions = 64;
    config.DeadSessionExpires = 0;
    manager_->Configuration().ModifyServer(config);
    return *manager_;
  }
  void Configure(const std::function<void(TVARNEXServerConfig&)>& change) {
    TVARNEXServerConfig config;
    manager_->Configuration().GetServer(config);
    change(config);
    manager_->Configuration().ModifyServer(config);
  }
  void AddUser(const std::string& name, std::int32_t maxConnections) {
    TVARNEXServerUser user;
    user.Password = "pw-" + name;
    user.MaxConnections = maxConnections;
    ASSERT_TRUE(manager_->Configuration().AddUser(name, user));
  }
  TestConnection* Connection(std::string uniqueID = {}, std::string process = {}, std::uint32_t thread = 0) {
    connections_.push_back(std::make_unique<TestConnection>(&listener_, std::move(uniqueID), std::move(process), thread));
    return connections_.back().get();
  }
  // A connected server session, unlocked.
  TVARNEXServerSession* Connect() {
    TVARNEXServerSession* s = manager_->ConnectServerSession(Connection());
    manager_->UnlockSession(*s);
    return s;
  }
  std::vector<std::string> LogTexts(TLogEventType type) {
    std::lock_guard<std::mutex> g(logLock_);
    std::vector<std::string> out;
    for (const auto& r : log_)
      if (r.EventType == type) out.push_back(GetLogText(r.TextLength, r.Text));
    return out;
  }
  // True when another thread could lock the session at once.
  bool LockableElsewhere(TVARNEXBaseSession& s) {
    bool got = false;
    std::thread([&] {
      got = manager_->TryLockSession(s, 0);
      if (got) manager_->UnlockSession(s);
    }).join();
    return got;
  }

  std::filesystem::path dir_;
  TVARNEXEngineManager engine_;
  std::mutex logLock_;
  std::vector<TVARNEXLogRecord> log_;
  TVARNEXServerSocketWrapper listener_;
  std::vector<std::unique_ptr<TestConnection>> connections_;
  std::unique_ptr<TVARNEXTCPServerManager> manager_;
};

TEST(ServerConfigName, ScfIsAddedUnlessItIsTheExtension) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"", "Mardoc.scf"},          {"  ", "Mardoc.scf"},
      {"server", "server.scf"},    {"server.SCF", "server.SCF"},
      {"server.cfg", "server.cfg.scf"}, {" /srv/db/x.scf ", "/srv/db/x.scf"},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerConfigFileName(c.given), c.expected) << c.given;
}

TEST(ServerIdentity, ComparedWholeAndExactly) {
  EXPECT_TRUE(SameIdentity("{AB-12}", "{AB-12}"));
  EXPECT_FALSE(SameIdentity("{AB-12}", "{ab-12}"));
  EXPECT_FALSE(SameIdentity("{AB-12}", "{AB-1}"));
  EXPECT_FALSE(SameIdentity("", "x"));
}

TEST_F(ManagerFixture, LogRecordFieldsSitAtTheirOffsetsAndLongTextsAreCut) {
  Make();
  log_.clear();
  TVARNEXLogDetails d;
  d.ClientVersion = 44100;
  d.ClientAddress = "127.0.0.9";
  d.ClientEncrypted = true;
  d.ClientUser = std::string(40, 'u');
  d.ClientRequest = 20;
  d.ClientThread = 0x01020304;
  d.ClientSession = 7;
  manager_->LogEvent(lcWarning, leInvalidLogin, std::string(300, 't'), d);
  ASSERT_EQ(log_.size(), 1u);
  unsigned char bytes[sizeof(TVARNEXLogRecord)];
  std::memcpy(bytes, &log_[0], sizeof bytes);
  auto i64 = [&](std::size_t at) { std::int64_t v; std::memcpy(&v, bytes + at, 8); return v; };
  auto u32 = [&](std::size_t at) { std::uint32_t v; std::memcpy(&v, bytes + at, 4); return v; };
  EXPECT_EQ(bytes[8], lcWarning);
  EXPECT_EQ(bytes[9], leInvalidLogin);
  EXPECT_EQ(bytes[10], 255);
  EXPECT_EQ(bytes[11], 't');
  EXPECT_EQ(i64(266), 44900);
  EXPECT_EQ(i64(274), 44100);
  EXPECT_EQ(bytes[282], 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 283), 9), "127.0.0.9");
  EXPECT_EQ(bytes[343], 1);
  EXPECT_EQ(bytes[344], 30);
  std::uint16_t request;
  std::memcpy(&request, bytes + 375, 2);
  EXPECT_EQ(request, 20);
  const std::string name = TVARNEXEngineManager::TranslateRequestConstant(20);
  EXPECT_EQ(bytes[377], std::min<std::size_t>(name.size(), 30));
  EXPECT_EQ(u32(408), 0x01020304u);
  EXPECT_EQ(u32(412), 7u);
  EXPECT_GT(log_[0].DateTime, 40000.0);

  // Without the record hooks: a count of 0 and a record of zero bytes.
  TVARNEXLogRecord record;
  record.Category = lcError;
  record.ClientSession = 99;
  SetLogText(record.TextLength, record.Text, sizeof(record.Text), "left over");
  manager_->GetLogRecord(1, record);
  const TVARNEXLogRecord zero{};
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
  EXPECT_EQ(manager_->GetLogCount(), 0);
}

TEST_F(ManagerFixture, ListenersLogTheirAddressAndPortAndTheMainOneOpensOnce) {
  int starts = 0;
  engine_.Events.OnServerStart = [&] { ++starts; };
  TVARNEXServerSettings settings;
  Make(settings);
  EXPECT_EQ(manager_->GetUpTime(), -1);
  manager_->StartMainServer();
  manager_->StartMainServer();
  manager_->StartAdminServer();
  const std::int32_t mainPort = manager_->MainServer().SocketWrapper().LocalPort();
  const std::int32_t adminPort = manager_->AdminServer().SocketWrapper().LocalPort();
  EXPECT_GT(mainPort, 0);
  EXPECT_GT(adminPort, 0);
  EXPECT_GE(manager_->GetUpTime(), 0);
  manager_->StopAdminServer();
  manager_->StopMainServer();
  manager_->StopMainServer();
  EXPECT_EQ(manager_->GetUpTime(), -1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(LogTexts(leServerStart),
            (std::vector<std::string>{"Starting server on address 127.0.0.1 and port 0",
                                      "Starting admin server on address 127.0.0.1 and port 0"}));
  EXPECT_EQ(LogTexts(leServerStop),
            (std::vector<std::string>{"Stopping admin server on address 127.0.0.1 and port 0",
                                      "Stopping server on address 127.0.0.1 and port 0"}));
}

TEST_F(ManagerFixture, AListenerThatCannotOpenIsLoggedAndRaised) {
  TVARNEXServerSocket taken;
  taken.SetAddress("127.0.0.1");
  taken.Open();
  TVARNEXServerSettings settings;
  settings.MainPort = taken.SocketWrapper().LocalPort();
  Make(settings);
  EXPECT_ANY_THROW(manager_->StartMainServer());
  EXPECT_TRUE(manager_->Stopped());
  std::lock_guard<std::mutex> g(logLock_);
  ASSERT_GE(log_.size(), 2u);
  const TVARNEXLogRecord& last = log_.back();
  EXPECT_EQ(last.Category, lcError);
  EXPECT_EQ(last.EventType, leServerStart);
  EXPECT_EQ(GetLogText(last.TextLength, last.Text).rfind("Internal error starting server [", 0), 0u);
}

TEST_F(ManagerFixture, HandlesAreLowestFreeAndOnlySessionsWithAUserStayDead) {
  Make();
  AddUser("ann", 1000);
  TVARNEXServerSession* a = Connect();
  TVARNEXServerSession* b = Connect();
  TVARNEXServerSession* c = Connect();
  EXPECT_EQ(a->Handle(), 1);
  EXPECT_EQ(b->Handle(), 2);
  EXPECT_EQ(c->Handle(), 3);
  EXPECT_NE(a->FUserUniqueID, b->FUserUniqueID);
  EXPECT_EQ(a->FUserUniqueID.size(), 38u);

  // No user: freed, its handle reused.
  EXPECT_TRUE(manager_->DisconnectServerSession(2));
  EXPECT_EQ(manager_->GetServerSessionCount(), 2);
  EXPECT_EQ(Connect()->Handle(), 2);

  // A user: stays as a dead session.
  ASSERT_NE(manager_->AcquireServerSession(3, true), nullptr);
  ASSERT_TRUE(manager_->LoginServerSession(*c, "ann"));
  manager_->UnlockSession(*c);
  EXPECT_TRUE(manager_->DisconnectServerSession(3));
  EXPECT_EQ(manager_->GetServerSessionCount(), 3);
  EXPECT_EQ(manager_->GetConnectedServerSessionCount(), 2);
  EXPECT_EQ(manager_->AcquireServerSession(3, false), c);
  EXPECT_EQ(LogTexts(leDisconnect), (std::vector<std::string>{"Connection closed", "Connection closed"}));

  TVARNEXServerSessionInfo info;
  EXPECT_FALSE(manager_->GetServerSessionInfo(0, info));
  ASSERT_TRUE(manager_->GetServerSessionInfo(3, info));
  EXPECT_EQ(info.SessionID, 3);
  EXPECT_EQ(info.UserName, "ann");
  EXPECT_FALSE(manager_->GetServerSessionInfo(4, info));

  // Remove frees the dead session and logs only the logout.
  EXPECT_TRUE(manager_->RemoveServerSession(3));
  EXPECT_EQ(manager_->GetServerSessionCount(), 2);
  EXPECT_EQ(LogTexts(leLogout), std::vector<std::string>{"Logout"});
  EXPECT_FALSE(manager_->RemoveServerSession(3));
  EXPECT_FALSE(manager_->DisconnectServerSession(0));
}

TEST_F(ManagerFixture, ConnectionLimitCountsOnlyConnectedServerSessions) {
  Make();
  AddUser("ann", 1000);
  Configure([](TVARNEXServerConfig& c) { c.MaxConnections = 2; });
  TVARNEXServerSession* dead = manager_->ConnectServerSession(Connection());
  ASSERT_TRUE(manager_->LoginServerSession(*dead, "ann"));
  manager_->UnlockSession(*dead);
  ASSERT_TRUE(manager_->DisconnectServerSession(dead->Handle()));
  manager_->UnlockSession(*manager_->ConnectAdminSession(Connection()));
  Connect();
  TVARNEXServerSession* second = Connect();
  EXPECT_FALSE(manager_->CheckMaxConnections());
  ASSERT_TRUE(manager_->DisconnectServerSession(second->Handle()));
  EXPECT_TRUE(manager_->CheckMaxConnections());
}

TEST_F(ManagerFixture, ReconnectNeedsTheSessionsOwnIdentity) {
  Make();
  AddUser("ann", 1000);
  TVARNEXServerSession* s = manager_->ConnectServerSession(Connection("", "PC/1", 5));
  const std::string id = s->FUserUniqueID;
  ASSERT_TRUE(manager_->LoginServerSession(*s, "ann"));
  manager_->UnlockSession(*s);
  ASSERT_TRUE(manager_->DisconnectServerSession(s->Handle()));
  TVARNEXServerSession* anonymous = Connect();
  TVARNEXAdminSession* admin = manager_->ConnectAdminSession(Connection());
  manager_->UnlockSession(*admin);

  const struct {
    const char* what;
    std::int32_t handle;
    std::string uniqueID, process;
    std::uint32_t thread;
    bool accepted;
  } cases[] = {
      {"handle 0", 0, id, "", 0, false},
      {"free handle", 99, id, "", 0, false},
      {"user, no identity", s->Handle(), "", "", 0, false},
      {"user, process and thread only", s->Handle(), "", "PC/1", 5, false},
      {"user, wrong unique ID", s->Handle(), id.substr(0, id.size() - 1) + "0", "", 0, false},
      {"admin handle", admin->Handle(), admin->FUserUniqueID, "", 0, false},
      {"no user, no identity", anonymous->Handle(), "", "", 0, false},
      {"no user, its unique ID", anonymous->Handle(), anonymous->FUserUniqueID, "", 0, true},
      {"user, its unique ID", s->Handle(), id, "", 0, true},
  };
  for (const auto& c : cases) {
    TVARNEXServerSession* found = nullptr;
    EXPECT_EQ(manager_->ReconnectServerSession(Connection(c.uniqueID, c.process, c.thread), c.handle, found),
              c.accepted)
        << c.what;
    if (c.accepted) {
      EXPECT_EQ(found->Handle(), c.handle) << c.what;
    }
  }
  EXPECT_TRUE(s->Connected());
  EXPECT_EQ(s->FUserName, "ann");
  EXPECT_TRUE(LockableElsewhere(*admin));
  EXPECT_TRUE(LockableElsewhere(*s));

  // An admin reconnect does not take a server session either.
  TVARNEXAdminSession* none = nullptr;
  EXPECT_FALSE(manager_->ReconnectAdminSession(Connection(id), s->Handle(), none));
  EXPECT_TRUE(LockableElsewhere(*s));
}

TEST_F(ManagerFixture, AnonymousReconnectMatchesProcessAndThread) {
  Make();
  TVARNEXServerSession* s = manager_->ConnectServerSession(Connection("", "HOST-7/412", 9));
  manager_->UnlockSession(*s);
  TVARNEXServerSession* found = nullptr;
  EXPECT_FALSE(manager_->ReconnectServerSession(Connection("", "HOST-7/412", 8), s->Handle(), found));
  EXPECT_FALSE(manager_->ReconnectServerSession(Connection("", "HOST-8/412", 9), s->Handle(), found));
  EXPECT_TRUE(manager_->ReconnectServerSession(Connection("", "host-7/412", 9), s->Handle(), found));
}

TEST_F(ManagerFixture, RepeatedLoginsHoldOneConnectionOfTheUser) {
  Make();
  AddUser("ann", 1);
  AddUser("bob", 1);
  TVARNEXServerSession* s = manager_->ConnectServerSession(Connection());
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(manager_->LoginServerSession(*s, "ann")) << i;
  manager_->UnlockSession(*s);

  TVARNEXServerSession* other = manager_->ConnectServerSession(Connection());
  EXPECT_FALSE(manager_->LoginServerSession(*other, "ann"));
  EXPECT_TRUE(other->FUserName.empty());

  // Logging in as another user gives ann's connection back.
  ASSERT_NE(manager_->AcquireServerSession(s->Handle(), true), nullptr);
  ASSERT_TRUE(manager_->LoginServerSession(*s, "bob"));
  manager_->UnlockSession(*s);
  EXPECT_TRUE(manager_->LoginServerSession(*other, "ann"));
  manager_->UnlockSession(*other);

  // A dead session holds no connection; a reconnect takes one again, a removal gives back
  // only what it held.
  ASSERT_TRUE(manager_->DisconnectServerSession(s->Handle()));
  TVARNEXServerSession* third = manager_->ConnectServerSession(Connection());
  EXPECT_TRUE(manager_->LoginServerSession(*third, "bob"));
  EXPECT_FALSE(manager_->CountUserConnection(*s));
  ASSERT_TRUE(manager_->RemoveServerSession(s->Handle()));
  EXPECT_FALSE(manager_->LoginServerSession(*third, "ann"));
  EXPECT_TRUE(manager_->LoginServerSession(*third, "bob"));
  manager_->UnlockSession(*third);
}

TEST_F(ManagerFixture, SessionLocksAreTimedAndReentrantOnTheirThread) {
  Make();
  TVARNEXServerSession* s = manager_->ConnectServerSession(Connection());
  // The holder takes it again (a handler calling back into the manager).
  EXPECT_EQ(manager_->AcquireServerSession(s->Handle(), true), s);
  manager_->UnlockSession(*s);
  EXPECT_FALSE(LockableElsewhere(*s));
  std::uint16_t code = 0;
  std::thread([&] {
    try {
      manager_->AcquireServerSession(s->Handle(), true);
    } catch (const EVARNEXEngineError& e) {
      code = e.ErrorCode;
    }
  }).join();
  EXPECT_EQ(code, VARNEX_SESSIONLOCK);
  manager_->UnlockSession(*s);
  EXPECT_TRUE(LockableElsewhere(*s));
  // An admin handle is not a server session, and is left unlocked.
  TVARNEXAdminSession* admin = manager_->ConnectAdminSession(Connection());
  manager_->UnlockSession(*admin);
  EXPECT_EQ(manager_->AcquireServerSession(admin->Handle(), true), nullptr);
  EXPECT_TRUE(LockableElsewhere(*admin));
  EXPECT_EQ(manager_->GetServerSessionCount(), 1);
}

TEST_F(ManagerFixture, DeadSessionPassRemovesTheHighestBeyondTheLimitAndTheirMemoryTablesOnly) {
  double now = 46000.0;
  Make();
  manager_->Clock = [&] { return now; };
  AddUser("ann", 1000);
  Configure([](TVARNEXServerConfig& c) { c.MaxDeadSessions = 2; });
  std::vector<TVARNEXServerSession*> sessions;
  for (int i = 0; i < 4; ++i) {
    TVARNEXServerSession* s =
        manager_->ConnectServerSession(Connection("", "PC/" + std::to_string(i), 1));
    ASSERT_TRUE(manager_->LoginServerSession(*s, "ann"));
    manager_->UnlockSession(*s);
    sessions.push_back(s);
  }
  auto makeMemoryFile = [&](const std::string& name) {
    TVARNEXFile* f = nullptr;
    const std::int32_t handle = engine_.CreateFile(name, true, false, false, f);
    ASSERT_GT(handle, 0);
    engine_.CloseFile(f, true, handle);
  };
  makeMemoryFile("host\\local.dat");
  makeMemoryFile(TVARNEXTCPServerManager::MemoryDirectory("ann", "PC/3") + "\\t.dat");
  makeMemoryFile(TVARNEXTCPServerManager::MemoryDirectory("ann", "PC/1") + "\\t.dat");
  for (auto* s : sessions) ASSERT_TRUE(manager_->DisconnectServerSession(s->Handle()));
  const std::int32_t keep = Connect()->Handle();
  ASSERT_EQ(keep, 5);
  log_.clear();

  manager_->RemoveDeadSessions();
  EXPECT_EQ(LogTexts(leDeadSession), (std::vector<std::string>{"Dead session removed", "Dead session removed"}));
  std::vector<std::int32_t> left;
  TVARNEXServerSessionInfo info;
  for (int n = 1; manager_->GetServerSessionInfo(n, info); ++n) left.push_back(info.SessionID);
  EXPECT_EQ(left, (std::vector<std::int32_t>{1, 2, 5}));
  std::vector<std::string> files;
  engine_.GetFileNames(true, "*", files, true, true);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{TVARNEXTCPServerManager::MemoryDirectory("ann", "PC/1") + "\\t.dat",
                                             "host\\local.dat"}));

  // No expiry while DeadSessionExpires is 0; past it, by age.
  now += 10.0;
  manager_->RemoveDeadSessions();
  EXPECT_EQ(manager_->GetServerSessionCount(), 3);
  Configure([](TVARNEXServerConfig& c) { c.DeadSessionExpires = 3600; });
  manager_->RemoveDeadSessions();
  EXPECT_EQ(manager_->GetServerSessionCount(), 1);

  // The last server session gone: the freed sessions' tables go, the host's stay.
  ASSERT_TRUE(manager_->DisconnectServerSession(keep));
  manager_->RemoveDeadSessions();
  engine_.GetFileNames(true, "*", files, true, true);
  EXPECT_EQ(files, std::vector<std::string>{"host\\local.dat"});
}

TEST_F(ManagerFixture, TheDeadSessionTimerRunsThePass) {
  Make({}, true);
  AddUser("ann", 1000);
  Configure([](TVARNEXServerConfig& c) { c.MaxDeadSessions = 0; });
  TVARNEXServerSession* s = manager_->ConnectServerSession(Connection());
  ASSERT_TRUE(manager_->LoginServerSession(*s, "ann"));
  manager_->UnlockSession(*s);
  ASSERT_TRUE(manager_->DisconnectServerSession(s->Handle()));
  manager_->SetDeadSessionTimerInterval(20);
  for (int i = 0; i < 300 && manager_->GetServerSessionCount() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(manager_->GetServerSessionCount(), 0);
  EXPECT_EQ(LogTexts(leDeadSession), std::vector<std::string>{"Dead session removed"});
}

TEST_F(ManagerFixture, ConcurrentClientsLeaveNoSessionsOrCounts) {
  Make();
  AddUser("ann", 1000);
  AddUser("lim", 50);
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 50; ++t) {
    clients.emplace_back([&, t] {
      TestConnection connection(&listener_);
      for (int i = 0; i < 20; ++i) {
        TVARNEXServerSession* s = manager_->ConnectServerSession(&connection);
        if (!manager_->LoginServerSession(*s, t % 2 ? "ann" : "lim")) ++failures;
        const std::int32_t handle = s->Handle();
        manager_->UnlockSession(*s);
        if (manager_->AcquireServerSession(handle, true) != s) ++failures;
        manager_->UnlockSession(*s);
        manager_->GetConnectedServerSessionCount();
        if (!manager_->RemoveServerSession(handle)) ++failures;
      }
    });
  }
  std::thread pass([&] {
    for (int i = 0; i < 50; ++i) manager_->RemoveDeadSessions();
  });
  for (auto& c : clients) c.join();
  pass.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(manager_->GetServerSessionCount(), 0);
  // Every connection of "lim" was given back: 50 may log in at once again.
  std::vector<TVARNEXServerSession*> held;
  for (int i = 0; i < 50; ++i) {
    held.push_back(manager_->ConnectServerSession(Connection()));
    EXPECT_TRUE(manager_->LoginServerSession(*held.back(), "lim")) << i;
  }
  TVARNEXServerSession* extra = manager_->ConnectServerSession(Connection());
  EXPECT_FALSE(manager_->LoginServerSession(*extra, "lim"));
  held.push_back(extra);
  for (auto* s : held) manager_->UnlockSession(*s);
}

}  // namespace
}  // namespace varnex
