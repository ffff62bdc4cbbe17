// The remote session client against the scripted loopback server: connect, login, time-outs,
// reconnect and repeat, the callbacks it answers itself, logout and pings.
#include "engine/server/varnexsv_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/server/tests/scripted_server.h"

namespace varnex {
namespace {

using namespace std::chrono_literals;
using testing::TScriptedServer;
using testing::TScriptedServerThread;
using Clock = std::chrono::steady_clock;

// Drives the real session client against a scripted server in the same process and checks error
// codes, replies and the server's counters. The client is built from the settings on the first use
// of Client(), so tests fill in settings and script before that, or drop the client to have a new
// one built. A request runs from BeginRequest through packing, SendReceive and unpacking to
// EndRequest, and holds the request lock all the way. The server answers the handshake itself,
// while request 500 goes to the script. ErrorCodeOf turns an engine error into its code, gives 0
// when nothing is thrown and lets other exceptions through.
std::uint16_t ErrorCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVARNEXEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

class RemoteTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the server and the session both hold a pointer to it.
  TVARNEXEngineManager engine;
  std::unique_ptr<TScriptedServer> server;
  TVARNEXSessionManager session{&engine};
  TVARNEXRemoteSettings settings;

  void SetUp() override {
    InstallRemoteTransport(engine);
    TVARNEXServerThreadSettings serverSettings;
    serverSettings.Engine = &engine;
    server = std::make_unique<TScriptedServer>(serverSettings);
    // The port is known only once the server listens, which its constructor sees to.
    settings.Port = server->Port();
    settings.UserName = "user";
    settings.Password = "secret";
  }
  void TearDown() override { session.SetRemoteSession(nullptr); }

  // Creates the client on first use and then returns the same one, also after a disconnect.
  // SetRemoteSession(nullptr) makes the next call build another from the current settings.
  TVARNEXRemoteSessionClient& Client() {
    if (!session.Remote) session.SetRemoteSession(engine.RemoteSessionFactory(session, settings));
    return static_cast<TVARNEXRemoteSessionClient&>(*session.Remote);
  }
  // Request 500 with one string; the reply's first string.
  std::string Echo(const std::string& text) {
    auto& c = Client();
    c.BeginRequest();
    std::string reply;
    try {
      // Echo is also called on a client whose connection was lost, so the connection is checked
      // before anything is packed.
      c.CheckConnection(true);
      c.SetRequestCode(500);
      c.PackString(text);
      c.EndPack();
      c.SendReceive();
      // The reply may carry an error instead of the string, so this comes before unpacking.
      c.CheckForException();
      reply = c.UnpackString();
    } catch (...) {
      // The request must end on failure too, because tests go on using the same client after an
      // Echo that threw.
      c.EndRequest();
      throw;
    }
    c.EndRequest();
    return reply;
  }
  // Logged in, then request 500 without items sent and its reply received (under the
  // request lock: the caller ends the request).
  TVARNEXRemoteSessionClient& LoggedInRequest() {
    auto& c = Client();
    c.Connect();
    c.Login();
    c.BeginRequest();
    c.SetRequestCode(500);
    c.EndPack();
    c.SendReceive();
    return c;
  }
  void EchoScript() {
    // Script is a plain std::function that connection threads read, so tests set it before they
    // connect.
    server->Script = [](TScriptedServerThread& t, std::uint16_t, bool, std::uint16_t) {
      const std::string text = t.UnpackString();
      t.BeginPack();
      t.PackString("echo " + text);
      t.EndPack();
    };
  }
};

TEST_F(RemoteTest, ConnectStoresTheServersIdentity) {
  auto& c = Client();
  c.Connect();
  EXPECT_TRUE(c.Connected());
  // The scripted server numbers its sessions from 41, and this is the first.
  EXPECT_EQ(c.RemoteID(), 41);
  EXPECT_EQ(c.RemoteEngineVersionValue(), 44900);
  // The same version as a decimal: 44900 / 10000 = 4.49.
  EXPECT_DOUBLE_EQ(c.RemoteEngineVersion(), 4.49);
  EXPECT_EQ(c.RemoteEngineBuildNumber(), 4);
  EXPECT_EQ(c.RemoteUniqueID(), server->UniqueID);
  EXPECT_EQ(c.RemoteLocation(), "127.0.0.1");
  EXPECT_FALSE(c.LoggedIn());
}

TEST_F(RemoteTest, RefusedConnectsRaiseWithTheRemoteLocation) {
  server->ConnectResult = VARNEX_REMOTEADDRESSBLOCK;
  try {
    Client().Connect();
    FAIL() << "connected";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_REMOTEADDRESSBLOCK);
    EXPECT_NE(e.ErrorText.find("'127.0.0.1'"), std::string::npos) << e.ErrorText;
  }
  EXPECT_FALSE(Client().Connected());
  // With the listener closed no reply can come, so the error now stems from the failed connect and
  // not from a result code.
  server->Stop();
  EXPECT_EQ(ErrorCodeOf([&] { Client().Connect(); }), VARNEX_REMOTECONNECT);
}

TEST_F(RemoteTest, LoginTriesThreeTimesAndOtherRefusalsAtOnce) {
  int asked = 0;
  session.OnLogin = [&](std::string& user, std::string& password) {
    ++asked;
    user = "user";
    password = "wrong";
    return true;
  };
  settings.Password = "wrong";
  Client().Connect();
  // The first try uses the settings' password, and the hook is asked before the second and third:
  // 1 + 2 = 3 logins, 2 questions.
  EXPECT_EQ(ErrorCodeOf([&] { Client().Login(); }), VARNEX_REMOTEINVLOGIN);
  EXPECT_EQ(server->Logins.load(), 3);
  EXPECT_EQ(asked, 2);  // the settings' password first
  EXPECT_FALSE(Client().Connected());

  server->Logins = 0;
  // Only a wrong login is worth asking again; this code ends the login after one try.
  server->LoginResult = VARNEX_REMOTEMAXCONNECT;
  Client().Connect();
  EXPECT_EQ(ErrorCodeOf([&] { Client().Login(); }), VARNEX_REMOTEMAXCONNECT);
  EXPECT_EQ(server->Logins.load(), 1);

  server->LoginResult = 0;
  // The settings still hold the wrong password, so it is the hook's answer that gets in.
  session.OnLogin = [&](std::string& user, std::string& password) {
    user = "user";
    password = "secret";
    return true;
  };
  Client().Connect();
  Client().Login();
  EXPECT_TRUE(Client().LoggedIn());
}

TEST_F(RemoteTest, EncryptedRequestsTravelAndMismatchedKeysCannotLogIn) {
  EchoScript();
  settings.Encrypted = true;
  settings.Compression = 6;
  Client().Connect();
  Client().Login();
  EXPECT_EQ(Echo(std::string(3000, 'z')), "echo " + std::string(3000, 'z'));
  // The login block is encrypted also on a plain connection: other keys never log in.
  session.SetRemoteSession(nullptr);
  settings.EncryptPassword = "not the server's";
  settings.Encrypted = false;
  // The hook gives the right user and password, so the refusal can come only from the differing
  // key.
  session.OnLogin = [](std::string& user, std::string& password) {
    user = "user";
    password = "secret";
    return true;
  };
  Client().Connect();
  EXPECT_EQ(ErrorCodeOf([&] { Client().Login(); }), VARNEX_REMOTEINVLOGIN);
  // Without a hook the first refusal ends the login silently.
  session.OnLogin = nullptr;
  Client().Connect();
  EXPECT_THROW(Client().Login(), platform::db::EAbort);
  EXPECT_FALSE(Client().Connected());
}

TEST_F(RemoteTest, NoReplyWithinTheTimeOutDisconnectsWith11276) {
  server->Script = [](TScriptedServerThread& t, std::uint16_t, bool, std::uint16_t) {
    // Longer than the client's time-out of 1 second, but short enough for a second wait to catch
    // the reply.
    std::this_thread::sleep_for(1500ms);
    t.BeginPack();
    t.PackString("late");
    t.EndPack();
  };
  settings.TimeOut = 1;
  Client().Connect();
  Client().Login();
  EXPECT_EQ(ErrorCodeOf([&] { Echo("x"); }), VARNEX_REMOTECOMMLOST);
  EXPECT_FALSE(Client().Connected());

  // A hook that keeps waiting gets the late reply.
  int timeouts = 0;
  // The hook is first asked after about 1 second and the reply is due at 1.5, so one call is
  // expected; a slow machine may bring more.
  session.OnTimeout = [&](bool& stay) {
    ++timeouts;
    stay = true;
  };
  EXPECT_EQ(Echo("y"), "late");
  EXPECT_GE(timeouts, 1);
}

TEST_F(RemoteTest, ADroppedConnectionGetsOneReconnectAndOneRepeat) {
  // The number of coming requests to drop. fetch_sub returns the value before the subtraction, so
  // with 1 the first request is dropped and its repeat answered, which makes two requests and one
  // reconnect. It runs below zero afterwards, hence the new value before each part.
  std::atomic<int> drops{1};
  server->Script = [&](TScriptedServerThread& t, std::uint16_t, bool, std::uint16_t) {
    const std::string text = t.UnpackString();
    if (drops.fetch_sub(1) > 0) {
      t.CloseConnection();
      return;
    }
    t.BeginPack();
    t.PackString("echo " + text);
    t.EndPack();
  };
  Client().Connect();
  Client().Login();
  EXPECT_EQ(Echo("a"), "echo a");
  EXPECT_EQ(server->Reconnects.load(), 1);
  EXPECT_TRUE(server->ReconnectUniqueIDMatched.load());
  EXPECT_EQ(server->Requests.load(), 2);

  // Now the repeat is dropped as well and the client gives up: one more reconnect and two more
  // requests.
  drops = 2;
  EXPECT_EQ(ErrorCodeOf([&] { Echo("b"); }), VARNEX_REMOTECOMMLOST);
  EXPECT_EQ(server->Reconnects.load(), 2);
  EXPECT_EQ(server->Requests.load(), 4);

  // A declined reconnect is a lost connection at once.
  drops = 0;
  // The connection was just lost, so this echo brings the third reconnect. The count is still 3 at
  // the end, which shows that the declined one never reached the server.
  EXPECT_EQ(Echo("d"), "echo d");
  drops = 1;
  session.OnReconnect = [](bool& proceed, bool&) { proceed = false; };
  EXPECT_EQ(ErrorCodeOf([&] { Echo("c"); }), VARNEX_REMOTECOMMLOST);
  EXPECT_EQ(server->Reconnects.load(), 3);
}

TEST_F(RemoteTest, PasswordAndProcedureCallbacksAreAnsweredByTheSession) {
  server->Script = [](TScriptedServerThread& t, std::uint16_t, bool, std::uint16_t) {
    // Both callbacks go out before the reply is begun, so the client has to answer them while it
    // still waits in SendReceive.
    const bool password = t.CallbackPassword();
    bool abort = false;
    t.CallbackProcedureProgress("running", 50, abort);
    t.BeginPack();
    t.PackValue<std::uint8_t>(password);
    t.PackValue<std::uint8_t>(abort);
    t.EndPack();
  };
  std::string status;
  std::uint16_t percent = 0;
  session.OnProcedureProgress = [&](const std::string& s, std::uint16_t p, bool& abort) {
    status = s;
    percent = p;
    abort = true;
  };
  auto& c = LoggedInRequest();
  // The reply is read before EndRequest, since LoggedInRequest returns with the request lock held.
  EXPECT_EQ(c.Reply().Code(), 0);
  EXPECT_EQ(c.Reply().UnpackValue<std::uint8_t>(), 0);  // no password hook: false
  EXPECT_EQ(c.Reply().UnpackValue<std::uint8_t>(), 1);  // the hook's abort flag
  c.EndRequest();
  EXPECT_EQ(status, "running");
  EXPECT_EQ(percent, 50);
}

TEST_F(RemoteTest, LogoutToAVanishedServerReturnsAtOnce) {
  Client().Connect();
  Client().Login();
  server->Stop();
  const auto start = Clock::now();
  EXPECT_NO_THROW(Client().Logout());
  // Shows that Logout does not sit waiting for an answer from a server that is gone.
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_FALSE(Client().Connected());

  // A logout the server sees.
  server->Restart();
  session.SetRemoteSession(nullptr);
  Client().Connect();
  Client().Login();
  Client().Logout();
  EXPECT_FALSE(Client().LoggedIn());
  // The server counts the logout on its own thread, possibly after Logout has returned, so this
  // polls for up to 5 seconds. A count of exactly 1 also shows that the first logout was not seen.
  EXPECT_TRUE([&] {
    const auto deadline = Clock::now() + 5s;
    while (server->Logouts.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return server->Logouts.load() == 1;
  }());
}

TEST_F(RemoteTest, PingsGoOutEveryIntervalOnlyWhileLoggedIn) {
  settings.Ping = true;
  settings.PingInterval = 1;
  Client().Connect();
  // Longer than one interval, so a ping sent before login would show.
  std::this_thread::sleep_for(1300ms);
  EXPECT_EQ(server->Pings.load(), 0);
  Client().Login();
  // About three pings fit into 3.5 seconds; 2 to 4 leaves room for timing.
  std::this_thread::sleep_for(3500ms);
  const int pings = server->Pings.load();
  EXPECT_GE(pings, 2);
  EXPECT_LE(pings, 4);
  Client().Logout();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(server->Pings.load(), pings);
}

TEST_F(RemoteTest, TraceRecordsNeverCarryAPassword) {
  EchoScript();
  settings.Tracing = true;
  std::vector<TVARNEXTraceRecord> records;
  session.OnTrace = [&](const TVARNEXTraceRecord& r) {
    records.push_back(r);
    // Thrown after the record is stored, so the connect, login and echo below also prove that a
    // failing hook does not disturb them.
    throw std::runtime_error("a hook that fails is ignored");
  };
  Client().Connect();
  Client().Login();
  Echo("t");
  Client().Disconnect();
  ASSERT_GE(records.size(), 7u);
  EXPECT_EQ(records.front().EventType, teConnect);
  EXPECT_EQ(records.back().EventType, teDisconnect);
  bool sawEcho = false;
  for (const auto& r : records) {
    // Searches the raw bytes of the whole record, so the password is found in whatever field it
    // might end up.
    const std::string bytes(reinterpret_cast<const char*>(&r), sizeof r);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    EXPECT_EQ(r.RemoteUser.Value(), "user");
    if (r.EventType == teRequest && r.RemoteRequestID == 500) {
      sawEcho = true;
      EXPECT_EQ(r.RemoteRequestSize % 8, 0);
    }
    if (r.EventType == teRequest && r.RemoteRequestID == REQUEST_LOGIN) {
      EXPECT_EQ(r.RemoteRequestName.Value(), "REQUEST_LOGIN");
    }
  }
  EXPECT_TRUE(sawEcho);
}

TEST_F(RemoteTest, AReplyItemLongerThanItsFieldRaises15002) {
  server->Script = [](TScriptedServerThread& t, std::uint16_t, bool, std::uint16_t) {
    t.BeginPack();
    t.PackString(std::string(64, 'L'));
    t.EndPack();
  };
  auto& c = LoggedInRequest();
  std::uint8_t field[8];
  // The item has 64 bytes and the field 8: Unpack must raise instead of cutting the item short or
  // writing past the field.
  EXPECT_EQ(ErrorCodeOf([&] { c.Unpack(field, sizeof field); }), VARNEX_UNCOMPRESS);
  c.EndRequest();
}

}  // namespace
}  // namespace varnex
