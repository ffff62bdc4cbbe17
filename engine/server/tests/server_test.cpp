// The main server on loopback: the dispatch table, the handshake matrix with its log texts,
// the login gate, login refusals and counts, reconnect by unique ID, against raw frames and
// the remote session client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/server/tests/raw_client.h"
#include "engine/server/tests/server_fixture.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/server/varnexsv_serverthread.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

using testing::RawClient;

using testing::LogEntry;
using testing::ServerTest;
using testing::WirePassword;

TEST(ServerDispatch, TableIsInCodeOrderAndGatesTheHandshake) {
  const auto rows = MainRequestTable();
  std::set<std::uint16_t> codes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(rows[i - 1].Code, rows[i].Code);
    }
    EXPECT_TRUE(rows[i].Listeners & lnMain) << rows[i].Code;
    EXPECT_EQ(TVARNEXEngineManager::TranslateRequestConstant(rows[i].Code), rows[i].Name) << rows[i].Code;
    if (!rows[i].NeedsLogin) codes.insert(rows[i].Code);
  }
  // Only the handshake is open to a connection that has not logged in.
  EXPECT_EQ(codes, (std::set<std::uint16_t>{0, 1, 10, 20, 30}));
  EXPECT_EQ(FindMainRequest(770), nullptr);
  EXPECT_EQ(FindMainRequest(780), nullptr);
  ASSERT_NE(FindMainRequest(20), nullptr);
  EXPECT_EQ(FindMainRequest(20)->CallbackTypes, 0);
}

TEST(ServerDispatch, SessionRequestRowsNameTheirListenersCallbacksAndRights) {
  const struct {
    std::uint16_t code;
    std::uint8_t listeners;
    std::uint16_t callbacks;
    std::uint8_t right;
  } rows[] = {
      {40, lnMain, 0, NoRight},          {41, lnMain, 0, NoRight},
      {50, lnMain, 0, drRead},           {60, lnMain, 0, drRead},
      {70, lnMain, 0, NoRight},          {80, lnMain, AnyCallback, NoRight},
      {90, lnMain, AnyCallback, NoRight}, {100, lnMain, AnyCallback, NoRight},
      {840, lnMain, 0, NoRight},         {900, lnMain | lnAdmin, 0, NoRight},
      {901, lnMain | lnAdmin, 0, NoRight}, {990, lnMain | lnAdmin, 0, NoRight},
  };
  for (const auto& r : rows) {
    const TVARNEXRequestRow* row = FindMainRequest(r.code);
    ASSERT_NE(row, nullptr) << r.code;
    EXPECT_TRUE(row->NeedsLogin) << r.code;
    EXPECT_EQ(row->Listeners, r.listeners) << r.code;
    EXPECT_EQ(row->CallbackTypes, r.callbacks) << r.code;
    EXPECT_EQ(row->Right, r.right) << r.code;
  }
  EXPECT_STREQ(FindMainRequest(840)->Name, "");
}

TEST_F(ServerTest, HandshakeMatrix) {
  const struct {
    const char* what;
    bool encryptedOnly;
    std::function<void(TVARNEXServerConfig&)> change;
    int others;  // clients connected first
    std::int64_t version;
    int expected;
    TLogEventType type;
    const char* text;
  } cases[] = {
      {"3.x client", false, {}, 0, 39900, VARNEX_REMOTEVERSION, leVersionMismatch,
       "Connection rejected, incorrect client version"},
      {"5.x client", false, {}, 0, 50000, VARNEX_REMOTEVERSION, leVersionMismatch,
       "Connection rejected, incorrect client version"},
      {"unencrypted, encrypted only", true, {}, 0, EngineWireVersion, VARNEX_REMOTEENCRYPTREQ,
       leEncryptionMismatch, "Connection rejected, encrypted connection required"},
      {"third of two", false, [](TVARNEXServerConfig& c) { c.MaxConnections = 2; }, 2, EngineWireVersion,
       VARNEX_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached"},
      {"blocked address", false, [](TVARNEXServerConfig& c) { c.BlockedAddresses = {"127.0.0.1"}; }, 0,
       EngineWireVersion, VARNEX_REMOTEADDRESSBLOCK, leAddressBlock, "Connection rejected, address is blocked"},
      {"another address blocked", false, [](TVARNEXServerConfig& c) { c.BlockedAddresses = {"127.0.0.2"}; }, 0,
       EngineWireVersion, 0, leConnect, "Connection accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.encryptedOnly, c.change);
    std::vector<std::unique_ptr<RawClient>> others;
    for (int i = 0; i < c.others; ++i) {
      others.push_back(Raw());
      ASSERT_EQ(Connect(*others.back()), 0);
    }
    auto client = Raw();
    EXPECT_EQ(Connect(*client, c.version), c.expected);
    const auto entries = Logged(c.type);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, c.text);
    EXPECT_EQ(entries[0].category, c.expected ? lcWarning : lcInformation);
    EXPECT_EQ(entries[0].address, "127.0.0.1");
    if (c.expected != 0) {
      // Header alone, then the connection closes.
      const std::int32_t paramSize = client->Reply().Header().ParamSize;  // packed: copied
      EXPECT_EQ(paramSize, 0);
      EXPECT_TRUE(client->ClosedSilently(2000));
      EXPECT_EQ(manager_->GetServerSessionCount(), c.others);
    } else {
      EXPECT_EQ(manager_->GetServerSessionCount(), 1);
    }
  }
}

TEST_F(ServerTest, BeforeConnectOrLoginOnlyTheHandshakeIsServed) {
  Start();
  auto client = Raw();
  // Before a connect: 11308 with empty texts and no log entry, also for login.
  for (std::uint16_t code : {std::uint16_t{20}, std::uint16_t{40}, std::uint16_t{770}, std::uint16_t{780}}) {
    client->Send(code);
    EXPECT_EQ(client->Receive(), VARNEX_REMOTEINVREQUEST) << code;
  }
  EXPECT_TRUE(Log().empty());
  ASSERT_EQ(Connect(*client), 0);
  // Connected, not logged in: a session request is refused the same way.
  client->Send(40);
  EXPECT_EQ(client->Receive(), VARNEX_REMOTEINVREQUEST);
  // Ping: no reply, the connection stays.
  client->Send(REQUEST_PING);
  EXPECT_EQ(client->Receive(300), -1);
  EXPECT_EQ(Login(*client, "ann", "pw-ann"), 0);
  // Logout: no reply, the socket closes and the session goes.
  client->Send(REQUEST_LOGOUT);
  EXPECT_TRUE(client->ClosedSilently(2000));
  EXPECT_TRUE(ConnectedSessions(0));
  EXPECT_EQ(manager_->GetServerSessionCount(), 0);
  std::vector<std::string> texts;
  for (const auto& e : Log()) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Connection accepted", "Login", "Connection closed", "Logout"}));
}

TEST_F(ServerTest, LoginRefusalsAndLimits) {
  Start();
  auto client = Raw();
  ASSERT_EQ(Connect(*client), 0);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Login(*client, "ann", "wrong"), VARNEX_REMOTEINVLOGIN);
  const std::int32_t paramSize = client->Reply().Header().ParamSize;  // packed: copied
  EXPECT_EQ(paramSize, 0);
  EXPECT_EQ(Login(*client, "ann", "wrong"), VARNEX_REMOTEINVLOGIN);
  // Two failures wait 1 + 2 units of the back-off (scaled to 10 ms).
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
  const auto invalid = Logged(leInvalidLogin);
  ASSERT_EQ(invalid.size(), 2u);
  EXPECT_EQ(invalid[0].text, "Invalid login");
  EXPECT_EQ(invalid[0].user, "ann");
  EXPECT_EQ(invalid[0].address, "127.0.0.1");
  // The connection stays open; the right password logs in.
  EXPECT_EQ(Login(*client, "ann", "pw-ann"), 0);
  EXPECT_EQ(Logged(leLogin).at(0).user, "ann");

  // A user limit of 1: the second session is refused, also after 100 logins of the first.
  auto first = Raw();
  auto second = Raw();
  ASSERT_EQ(Connect(*first), 0);
  ASSERT_EQ(Connect(*second), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Login(*first, "solo", "pw-solo"), 0) << i;
  EXPECT_EQ(Login(*second, "solo", "pw-solo"), VARNEX_REMOTEMAXCONNECT);
  EXPECT_EQ(Logged(leMaxConnect).at(0).text, "Connection rejected, max user connections reached");
  // Logging the first in as another user gives its one connection back.
  ASSERT_EQ(Login(*first, "ann", "pw-ann"), 0);
  EXPECT_EQ(Login(*second, "solo", "pw-solo"), 0);

  // Logins denied by the configuration.
  TVARNEXServerConfig config;
  manager_->Configuration().GetServer(config);
  config.DenyLogins = true;
  manager_->Configuration().ModifyServer(config);
  EXPECT_EQ(Login(*client, "ann", "pw-ann"), VARNEX_REMOTENOLOGIN);
  EXPECT_EQ(Logged(leLoginDenied).at(0).text, "Login denied");
}

TEST_F(ServerTest, RemoteSessionClientLogsInAndOut) {
  Start();
  TVARNEXSessionManager session{&engine_};
  TVARNEXRemoteSettings settings = RemoteSettings();
  auto& client = MakeRemote(session, settings);
  client.Connect();
  client.Login();
  EXPECT_TRUE(client.LoggedIn());
  TVARNEXServerSessionInfo info;
  ASSERT_TRUE(manager_->GetServerSessionInfo(1, info));
  EXPECT_EQ(info.SessionID, client.RemoteID());
  EXPECT_EQ(info.UserName, "ann");
  EXPECT_TRUE(info.IsEncrypted);
  client.Logout();
  EXPECT_TRUE(ConnectedSessions(0));
  for (int i = 0; i < 200 && manager_->GetServerSessionCount() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(manager_->GetServerSessionCount(), 0);

  // A wrong password: refused with 11287 after the client's three tries.
  settings.Password = "wrong";
  int asked = 0;
  session.OnLogin = [&](std::string& user, std::string& password) {
    ++asked;
    user = "ann";
    password = "still wrong";
    return true;
  };
  session.SetRemoteSession(engine_.RemoteSessionFactory(session, settings));
  auto& refused = static_cast<TVARNEXRemoteSessionClient&>(*session.Remote);
  refused.Connect();
  std::uint16_t code = 0;
  try {
    refused.Login();
  } catch (const EVARNEXEngineError& e) {
    code = e.ErrorCode;
  }
  EXPECT_EQ(code, VARNEX_REMOTEINVLOGIN);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Logged(leInvalidLogin).size(), 3u);
  session.SetRemoteSession(nullptr);
}

TEST_F(ServerTest, ReconnectTakesTheSessionOnlyWithItsUniqueID) {
  Start();
  std::int32_t id = 0;
  std::string uniqueID;
  {
    auto client = Raw();
    ASSERT_EQ(Connect(*client), 0);
    ConnectReply(*client, id, uniqueID);
    ASSERT_EQ(Login(*client, "ann", "pw-ann"), 0);
  }
  // The cut connection leaves a dead session.
  ASSERT_TRUE(ConnectedSessions(0));
  EXPECT_EQ(manager_->GetServerSessionCount(), 1);
  // An administration session is never reached from the main listener, not even by its ID.
  TVARNEXAdminSession* admin = manager_->ConnectAdminSession(nullptr);
  const std::int32_t adminID = admin->Handle();
  const std::string adminUniqueID = admin->FUserUniqueID;
  manager_->UnlockSession(*admin);

  const struct {
    const char* what;
    std::int32_t id;
    std::string uniqueID;
    int expected;
  } cases[] = {
      {"no unique ID", id, "", VARNEX_REMOTECONNECT},
      {"wrong unique ID", id, std::string(uniqueID.size(), 'A'), VARNEX_REMOTECONNECT},
      {"handle 0", 0, uniqueID, VARNEX_REMOTECONNECT},
      {"admin handle", adminID, adminUniqueID, VARNEX_REMOTECONNECT},
      {"its unique ID", id, uniqueID, 0},
  };
  for (const auto& c : cases) {
    auto client = Raw();
    EXPECT_EQ(Reconnect(*client, c.id, c.uniqueID), c.expected) << c.what;
    if (c.expected != 0) {
      EXPECT_TRUE(client->ClosedSilently(2000)) << c.what;
      continue;
    }
    // The same session, connected again with its user and no new login.
    EXPECT_TRUE(ConnectedSessions(1));
    TVARNEXServerSessionInfo info;
    ASSERT_TRUE(manager_->GetServerSessionInfo(1, info));
    EXPECT_EQ(info.SessionID, id);
    EXPECT_EQ(info.UserName, "ann");
  }
  EXPECT_EQ(Logged(leNoSession).size(), 4u);
  EXPECT_EQ(Logged(leReconnect).at(0).user, "ann");
  EXPECT_EQ(manager_->GetServerSessionCount(), 1);
  EXPECT_TRUE(manager_->RemoveAdminSession(adminID));
}

TEST_F(ServerTest, AConnectionWhoseSessionWasRemovedNeverReachesTheNextOwnerOfItsHandle) {
  Start();
  auto stale = Raw();
  ASSERT_EQ(Connect(*stale), 0);
  ASSERT_TRUE(manager_->RemoveServerSession(1));
  auto owner = Raw();
  ASSERT_EQ(Connect(*owner), 0);
  ASSERT_EQ(Login(*owner, "solo", "pw-solo"), 0);
  // Same handle number, another session: the removal closed the stale connection (were it
  // still open, the unique ID would refuse it), and the owner's session is untouched.
  EXPECT_EQ(Login(*stale, "ann", "pw-ann"), -1);
  stale.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(manager_->GetConnectedServerSessionCount(), 1);
  TVARNEXServerSessionInfo info;
  ASSERT_TRUE(manager_->GetServerSessionInfo(1, info));
  EXPECT_EQ(info.UserName, "solo");
}

TEST_F(ServerTest, AConnectionThatDoesNotLogInInTimeIsClosed) {
  Start();
  manager_->LoginDeadline = 300;
  auto idle = Raw();
  auto refused = Raw();
  auto user = Raw();
  ASSERT_EQ(Connect(*idle), 0);
  ASSERT_EQ(Connect(*refused), 0);
  EXPECT_EQ(Login(*refused, "ann", "wrong"), VARNEX_REMOTEINVLOGIN);
  ASSERT_EQ(Connect(*user), 0);
  ASSERT_EQ(Login(*user, "ann", "pw-ann"), 0);
  // A new connect on a logged-in connection starts a session without a user: the deadline
  // holds for it again.
  auto again = Raw();
  ASSERT_EQ(Connect(*again), 0);
  ASSERT_EQ(Login(*again, "ann", "pw-ann"), 0);
  ASSERT_EQ(Connect(*again), 0);
  // Pings do not extend the deadline.
  idle->Send(REQUEST_PING);
  EXPECT_TRUE(idle->ClosedSilently(3000));
  EXPECT_TRUE(refused->ClosedSilently(3000));
  EXPECT_TRUE(again->ClosedSilently(3000));
  EXPECT_FALSE(user->ClosedSilently(500));
  EXPECT_TRUE(ConnectedSessions(1));
}

TEST_F(ServerTest, EngineInServerModeServesThroughTheInstalledManager) {
  TVARNEXEngineManager engine;
  engine.IsServer = true;
  InstallServerManager(engine);
  int stops = 0;
  engine.Events.OnServerStop = [&] { ++stops; };
  TVARNEXServerSettings settings;
  settings.ConfigFileName = (dir_ / "Engine").string();
  settings.ConfigPassword = "Config-Pass";
  settings.EncryptionPassword = WirePassword;
  settings.MainAddress = "127.0.0.1";
  engine.Initialize((dir_ / "engine.lck").string(), settings);
  auto* manager = dynamic_cast<TVARNEXTCPServerManager*>(engine.ServerManager());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->ConfigFileName(), (dir_ / "Engine.scf").string());
  engine.StartMainServer();
  RawClient client(engine, manager->MainServer().SocketWrapper().LocalPort());
  EXPECT_EQ(Connect(client), 0);
  EXPECT_EQ(engine.GetServerSessionCount(), 1);
  engine.StopMainServer();
  EXPECT_EQ(stops, 1);
  engine.Reset();
  EXPECT_EQ(engine.ServerManager(), nullptr);
}

}  // namespace
}  // namespace varnex
