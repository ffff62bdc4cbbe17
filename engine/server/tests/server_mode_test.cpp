// The engine in server mode: the admin listener's handshake, the order in which the engine
// starts and stops its listeners and fires the server events, the admin listener kept on
// loopback under a built-in password, and the scheduled-event timer driving the check.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/server/tests/raw_client.h"
#include "engine/server/tests/loopback_settings.h"
#include "engine/server/varnexsv_adminthread.h"
#include "engine/server/varnexsv_config.h"
#include "engine/server/varnexsv_install.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/server/varnexsv_session.h"
#include "engine/storage/varnexen_adminrequests.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

using testing::RawClient;

using testing::WirePassword;

// An owned copy of the log record fields the tests compare. The strings are taken out of the
// record, so an entry stays valid after the log handler has returned.
struct LogEntry {
  TLogCategory category;
  TLogEventType type;
  std::string text, user;
};

// The texts in a record go with a separate length, so both strings are built through GetLogText
// from length and characters together.
LogEntry FromRecord(const TVARNEXLogRecord& r) {
  return {static_cast<TLogCategory>(r.Category), static_cast<TLogEventType>(r.EventType),
          GetLogText(r.TextLength, r.Text), GetLogText(r.ClientUserLength, r.ClientUser)};
}

// A client that speaks the frame by hand, encrypting every message after the first.
class EncryptedClient {
 public:
  // Opens the connection but sends nothing, so a test decides whether Connect, Reconnect or
  // another request is the first message. The cipher is set up once here and used for both
  // directions.
  EncryptedClient(TVARNEXEngineManager& engine, std::int32_t port) : engine_(engine), writer_(engine), reader_(engine) {
    MakeWireCipher(engine, WirePassword, cipher_);
    socket_.SetAddress("127.0.0.1");
    socket_.SetPort(port);
    socket_.Open(true);
  }
  // Sends one request and waits up to five seconds for its reply. Gives the reply's code, -1 when
  // no whole reply came or it could not be decoded, and -2 when sending failed. The reply's items
  // stay in reader_ for the caller to unpack.
  int Exchange(std::uint16_t code, const std::function<void(TVARNEXMessageWriter&)>& items = {}) {
    writer_.BeginPack(code);
    if (items) items(writer_);
    TVARNEXFrameOptions options;
    options.Cipher = first_ ? nullptr : &cipher_;
    writer_.EndPack(options);
    if (!SendMessage(socket_.Wrapper(), writer_.Data(), writer_.TotalSize())) return -2;
    // These two requests are not followed by a read, so 0 means only that the message was sent. A
    // test that needs their effect has to wait for it on the server's side. This path also leaves
    // first_ as it was.
    if (code == REQUEST_PING || code == REQUEST_LOGOUT) return 0;
    // The reply to the plain first message is plain too, so the old value is kept for decoding
    // while first_ already switches the next request to the cipher.
    const bool first = first_;
    first_ = false;
    if (ReceiveMessage(socket_.Wrapper(), reader_, 5000) != rrComplete || !reader_.Decode(first ? nullptr : &cipher_))
      return -1;
    return reader_.Code();
  }
  // Sends the client's version, the encryption flag, the computer name and a number, in that
  // order. The default arguments describe a client the admin port accepts; tests vary one of them
  // to provoke a refusal.
  int Connect(std::int64_t version = EngineWireVersion, bool encrypted = true) {
    const int code = Exchange(REQUEST_CONNECTPARAMS, [&](TVARNEXMessageWriter& w) {
      w.PackValue(version);
      w.PackValue<std::uint8_t>(encrypted ? 1 : 0);
      w.PackString("PC-9/900");
      w.PackValue<std::uint32_t>(9);
    });
    // Only an accepted connect carries these items. After a refusal id_ and uniqueID_ keep their
    // earlier values.
    if (code == 0) {
      id_ = reader_.UnpackValue<std::int32_t>();
      reader_.UnpackValue<std::int64_t>();
      // The layout of the reply follows the version this client claimed. Items have to be unpacked
      // in the order they were sent, so values the tests do not need are still read to reach the
      // unique ID behind them.
      if (version >= WireVersionBuildNumber) {
        reader_.UnpackValue<std::int32_t>();
        reader_.UnpackString();
      }
      if (version >= WireVersionUniqueID) uniqueID_ = reader_.UnpackString();
    }
    return code;
  }
  // Meant as the first message on a new connection, so it goes out plain. The unique ID comes
  // last, after the items a connect also has. id_ and uniqueID_ are not filled in here; the caller
  // brings both from the earlier client.
  int Reconnect(std::int32_t id, const std::string& uniqueID) {
    return Exchange(REQUEST_RECONNECT, [&](TVARNEXMessageWriter& w) {
      w.PackValue(EngineWireVersion);
      w.PackValue(id);
      w.PackValue<std::uint8_t>(1);
      w.PackString("PC-9/900");
      w.PackValue<std::uint32_t>(9);
      w.PackString(uniqueID);
    });
  }
  // The name and password go into a block built with a cipher context of its own. The block
  // travels as a 32-bit length and its bytes, inside a message that Exchange encrypts again once
  // the connect is done. A refused login may be repeated on the same connection.
  int Login(const std::string& user, const std::string& password) {
    TVARNEXCryptoContext cipher;
    MakeWireCipher(engine_, WirePassword, cipher);
    const TVARNEXByteBuffer block = BuildLoginBlock(engine_, cipher, user, password);
    return Exchange(REQUEST_LOGIN, [&](TVARNEXMessageWriter& w) {
      w.PackValue(static_cast<std::int32_t>(block.size()));
      w.Pack(block.data(), static_cast<std::uint32_t>(block.size()));
    });
  }
  // Unpacking moves forward through the reply, so each item can be read once and in order. The
  // next Exchange that waits for a reply replaces the contents.
  TVARNEXMessageReader& Reply() { return reader_; }
  std::int32_t id_ = 0;
  std::string uniqueID_;

 private:
  TVARNEXEngineManager& engine_;
  TVARNEXTCPClientSocket socket_;
  TVARNEXMessageWriter writer_;
  TVARNEXMessageReader reader_;
  TVARNEXCryptoContext cipher_;
  // True until the first request that expects a reply has been sent; until then messages go out
  // without the cipher.
  bool first_ = true;
};

// Gives each test its own folder, engine and captured log. Most tests then call Start; those that
// need other settings, the event timer or the start-up log entries build server_ themselves. No
// server exists after SetUp alone.
class ServerModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnexsv_mode_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    engine_.IsServer = true;
    InstallDatabaseServer(engine_);
    // The handler can run on the server's threads while the test reads the log, so log_ is touched
    // only under logLock_.
    engine_.Events.OnServerLogEvent = [this](const TVARNEXLogRecord& r) {
      std::lock_guard<std::mutex> g(logLock_);
      log_.push_back(FromRecord(r));
    };
  }
  void TearDown() override {
    // The server goes first. It uses the folder removed on the next line, and its log calls end in
    // log_ and logLock_, which are declared after server_ and would otherwise be destroyed before
    // it.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  TVARNEXServerSettings Settings() { return testing::LoopbackServerSettings(dir_); }
  // Builds a server with two users, an administrator and an ordinary one, and starts the admin
  // listener only. The main listener stays closed.
  void Start() {
    server_ = std::make_unique<TVARNEXDatabaseServer>(engine_, Settings(), false);
    // Both values are set before the users are added and the listener opens, so every password and
    // login in the test meets them.
    server_->Configuration().HashIterations = 1000;
    server_->LoginBackoff.Scale = 0.01;
    AddUser("boss", true);
    AddUser("ann", false);
    server_->StartAdminServer();
    // Read back from the listening socket, since the port in the settings need not be the one the
    // listener got.
    adminPort_ = server_->AdminServer().SocketWrapper().LocalPort();
    std::lock_guard<std::mutex> g(logLock_);
    // Drops the start-up entries, so a test sees only what its own connections caused.
    log_.clear();
  }
  // The password is derived from the name: "ann" gets "pw-ann". The limit of 2 matters to the test
  // that logs in twice on one session. A failed ASSERT leaves only this helper; the calling test
  // runs on.
  void AddUser(const std::string& name, bool admin) {
    TVARNEXServerUser user;
    user.Password = "pw-" + name;
    user.MaxConnections = 2;
    user.IsAdministrator = admin;
    ASSERT_TRUE(server_->Configuration().AddUser(name, user));
  }
  // Polls for about a second, because an entry may be written after the client has its reply. It
  // returns as soon as one entry of the type is there and does not wait for more, so a caller that
  // checks a count or the last entry relies on those being logged already. When nothing turns up
  // the result is empty.
  std::vector<LogEntry> Logged(TLogEventType type) {
    for (int i = 0; i < 100; ++i) {
      std::vector<LogEntry> out;
      {
        // Held only while copying. Sleeping with the lock taken would block the handler that is to
        // add the awaited entry.
        std::lock_guard<std::mutex> g(logLock_);
        for (const auto& e : log_)
          if (e.type == type) out.push_back(e);
      }
      if (!out.empty() || i == 99) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  // A snapshot without waiting, for checks that nothing was added and for entries already logged.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> g(logLock_);
    std::vector<std::string> out;
    for (const auto& e : log_) out.push_back(e.text);
    return out;
  }
  // Waits until the manager holds Count admin sessions (connection ends are asynchronous).
  bool AdminSessions(std::int32_t handleLimit, int count) {
    // Tries the handles from 1 to handleLimit for up to two seconds and wants exactly count of
    // them. Sessions with higher handles go unnoticed, so the limit must cover the handles the
    // test has used up. Passing false takes no lock, so nothing has to be unlocked.
    for (int i = 0; i < 200; ++i) {
      int n = 0;
      for (std::int32_t h = 1; h <= handleLimit; ++h)
        if (server_->AcquireAdminSession(h, false)) ++n;
      if (n == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::filesystem::path dir_;
  TVARNEXEngineManager engine_;
  std::unique_ptr<TVARNEXDatabaseServer> server_;
  std::int32_t adminPort_ = 0;
  std::mutex logLock_;
  std::vector<LogEntry> log_;
};

TEST_F(ServerModeTest, AdminTableIsInCodeOrderWithTheEnginesNames) {
  const auto rows = AdminRequestTable();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Strictly less also rules out two rows with the same code.
    if (i > 0) {
      EXPECT_LT(rows[i - 1].Code, rows[i].Code);
    }
    EXPECT_EQ(TVARNEXEngineManager::TranslateRequestConstant(rows[i].Code), rows[i].Name);
  }
  for (std::uint16_t code : {40, 850, 901, 991, 1000, 1050, 1080, 1181, 1230, 1250})
    EXPECT_NE(FindAdminRequest(code), nullptr) << code;
  // The password change, table requests and server procedures are the main port's.
  for (std::uint16_t code : {41, 50, 840, 1251}) EXPECT_EQ(FindAdminRequest(code), nullptr) << code;
}

// A raw connect from a chosen loopback source address; the reply's code, -1 for none.
int ConnectFrom(TVARNEXEngineManager& engine, const char* source, std::int32_t port) {
  // A plain socket is used because the source address has to be bound before connecting, which the
  // other clients here do not do.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  int code = -1;
  // Ends the read loop below if the server keeps the connection open without sending more.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  // The local port is left at 0, so the system picks a free one on the source address.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0) {
    TVARNEXMessageWriter writer(engine);
    writer.BeginPack(REQUEST_CONNECTPARAMS);
    writer.PackValue(EngineWireVersion);
    writer.PackValue<std::uint8_t>(1);
    writer.PackString("PC-9/900");
    writer.PackValue<std::uint32_t>(9);
    writer.EndPack({});
    std::vector<std::uint8_t> reply(4096);
    std::size_t got = 0;
    if (::send(fd, writer.Data(), static_cast<std::size_t>(writer.TotalSize()), MSG_NOSIGNAL) == writer.TotalSize()) {
      // Reads until the server closes, the timeout passes or the buffer is full. A rejected
      // connection ends at the close; an accepted one would stay open and take the full five
      // seconds.
      for (ssize_t n; (n = ::recv(fd, reply.data() + got, reply.size() - got, 0)) > 0;) got += static_cast<std::size_t>(n);
    }
    TVARNEXMessageReader reader(engine);
    // The connect was sent plain, so its reply is decoded without a cipher. An empty or broken
    // reply leaves the code at -1.
    if (reader.DecodeBytes(reply.data(), got, nullptr)) code = reader.Code();
  }
  ::close(fd);
  return code;
}

TEST_F(ServerModeTest, AdminAddressCheckAlwaysAdmitsTheComputerItself) {
  Start();
  TVARNEXServerConfig config;
  server_->Configuration().GetServer(config);
  config.AuthorizedAddresses = {"192.0.2.*"};
  config.BlockedAddresses = {"127.*"};
  server_->Configuration().ModifyServer(config);
  EXPECT_EQ(ConnectFrom(engine_, "127.0.0.2", adminPort_), VARNEX_REMOTEADDRESSBLOCK);
  EXPECT_EQ(Logged(leAddressBlock).back().text, "Admin connection rejected, address is blocked");
  EncryptedClient local(engine_, adminPort_);
  EXPECT_EQ(local.Connect(), 0);
}

TEST_F(ServerModeTest, AdminConnectionsWithoutALoginAreCapped) {
  Start();
  // The clients have to stay alive, since destroying one closes its connection and frees its place
  // under the cap.
  std::vector<std::unique_ptr<EncryptedClient>> waiting;
  for (int i = 0; i < MaxPendingAdminConnections; ++i) {
    waiting.push_back(std::make_unique<EncryptedClient>(engine_, adminPort_));
    ASSERT_EQ(waiting.back()->Connect(), 0) << i;
  }
  {
    // One connection over the cap gets no error reply; it is simply closed.
    RawClient ninth(engine_, adminPort_);
    EXPECT_TRUE(ninth.ClosedSilently(5000));
  }
  // One logs in: there is room for one more.
  ASSERT_EQ(waiting.front()->Login("boss", "pw-boss"), 0);
  EncryptedClient next(engine_, adminPort_);
  EXPECT_EQ(next.Connect(), 0);
  // Closes the logged-in client and the ones still waiting. Only next is left without a login, so
  // the count has to fall to 1.
  waiting.clear();
  // The server notices closed connections on its own time, so the count is polled for up to two
  // seconds.
  for (int i = 0; i < 200 && server_->PendingAdminConnections.load() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_->PendingAdminConnections.load(), 1);
}

TEST_F(ServerModeTest, AdminSessionLockedElsewhereEndsTheConnection) {
  Start();
  EncryptedClient client(engine_, adminPort_);
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login("boss", "pw-boss"), 0);
  // The test thread holds the session's lock, so the server thread that handles the next request
  // cannot get it.
  TVARNEXAdminSession* held = server_->AcquireAdminSession(client.id_, true);
  ASSERT_NE(held, nullptr);
  // Nothing answers: after the 2000 ms lock wait the connection ends.
  EXPECT_EQ(client.Exchange(REQUEST_GETSERVERNAME), -1);
  server_->UnlockSession(*held);
}

TEST_F(ServerModeTest, AdminRequestsOfAnOlderClientAndBrokenLogins) {
  Start();
  EncryptedClient client(engine_, adminPort_);
  ASSERT_EQ(client.Connect(40800), 0);
  // A credential block shorter than the lengths it declares.
  TVARNEXCryptoContext cipher;
  MakeWireCipher(engine_, WirePassword, cipher);
  TVARNEXByteBuffer block = BuildLoginBlock(engine_, cipher, "boss", "pw-boss");
  // The message declares 64 bytes but carries 8. The server has to answer with a login error and
  // not read past the end, and the connection must survive, as the proper login that follows uses
  // it.
  block.resize(8);
  EXPECT_EQ(client.Exchange(REQUEST_LOGIN,
                            [&](TVARNEXMessageWriter& w) {
                              w.PackValue(static_cast<std::int32_t>(64));
                              w.Pack(block.data(), static_cast<std::uint32_t>(block.size()));
                            }),
            VARNEX_REMOTEINVLOGIN);
  ASSERT_EQ(client.Login("boss", "pw-boss"), 0);
  // A 4.08 client sends no limit and reads none: the user gets 100.
  EXPECT_EQ(client.Exchange(REQUEST_ADDUSER,
                            [](TVARNEXMessageWriter& w) {
                              w.PackString("old");
                              w.PackString("pw-old");
                              w.PackString("");
                              w.PackValue<std::uint8_t>(0);
                            }),
            0);
  TVARNEXServerUser user;
  ASSERT_TRUE(server_->Configuration().GetUser("old", user));
  EXPECT_EQ(user.MaxConnections, 100);
  ASSERT_EQ(client.Exchange(REQUEST_GETUSER, [](TVARNEXMessageWriter& w) { w.PackString("old"); }), 0);
  EXPECT_EQ(client.Reply().UnpackString(), "");
  EXPECT_EQ(client.Reply().UnpackString(), "");
  EXPECT_EQ(client.Reply().UnpackValue<std::uint8_t>(), 0);
  // Reading on past the flag throws, which shows that the reply ends there and holds no connection
  // limit.
  EXPECT_THROW(client.Reply().UnpackValue<std::uint16_t>(), EVARNEXEngineError);
  // An empty name is refused before the other items are read: none follow here.
  EXPECT_EQ(client.Exchange(REQUEST_ADDUSER, [](TVARNEXMessageWriter& w) { w.PackString(""); }),
            VARNEX_REMOTEINVUSER);
  // MEMORY is refused as a database name, again before the missing items matter.
  EXPECT_EQ(client.Exchange(REQUEST_ADDDB, [](TVARNEXMessageWriter& w) { w.PackString("MEMORY"); }),
            VARNEX_REMOTEINVDB);
  EXPECT_EQ(client.Exchange(REQUEST_ADDEVENT, [](TVARNEXMessageWriter& w) { w.PackString(""); }),
            VARNEX_REMOTEINVEVENT);
  // Session parameters are answered without their items being read.
  EXPECT_EQ(client.Exchange(REQUEST_SESSIONPARAMS), 0);
}

TEST_F(ServerModeTest, AdminHandshakeMatrix) {
  Start();
  // One handshake and what it must leave behind: the reply's code, and the type and text of the
  // log entry. The name only labels a failure.
  struct Case {
    const char* name;
    std::int64_t version;
    bool encrypted;
    int code;
    TLogEventType type;
    const char* text;
  } cases[] = {
      {"5.x client", 50000, true, VARNEX_REMOTEVERSION, leVersionMismatch,
       "Admin connection rejected, incorrect client version"},
      {"unencrypted", EngineWireVersion, false, VARNEX_REMOTEENCRYPTREQ, leEncryptionMismatch,
       "Admin connection rejected, encrypted connection required"},
      {"accepted", EngineWireVersion, true, 0, leConnect, "Admin connection accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncryptedClient client(engine_, adminPort_);
    EXPECT_EQ(client.Connect(c.version, c.encrypted), c.code);
    const auto logged = Logged(c.type);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().text, c.text);
  }

  // Before connect, before login, and codes the admin port does not serve: 11308, no entry.
  {
    RawClient raw(engine_, adminPort_);
    raw.Send(850);
    EXPECT_EQ(raw.Receive(), VARNEX_REMOTEINVREQUEST);
  }
  // A connect without its items: the error reply, then the connection closes.
  {
    RawClient raw(engine_, adminPort_);
    raw.Send(REQUEST_CONNECTPARAMS);
    EXPECT_GT(raw.Receive(), 0);
    EXPECT_TRUE(raw.ClosedSilently(5000));
  }
  EncryptedClient client(engine_, adminPort_);
  ASSERT_EQ(client.Connect(), 0);
  // Counted after the connect entry, so that the two refused requests can be shown to add nothing
  // to the log.
  const std::size_t before = Texts().size();
  EXPECT_EQ(client.Exchange(850), VARNEX_REMOTEINVREQUEST);
  EXPECT_EQ(client.Exchange(REQUEST_SESSIONPARAMS), VARNEX_REMOTEINVREQUEST);
  EXPECT_EQ(Texts().size(), before);

  // A wrong password, then a right one of a user who is no administrator, then the admin.
  EXPECT_EQ(client.Login("boss", "wrong"), VARNEX_REMOTEINVLOGIN);
  EXPECT_EQ(client.Login("ann", "pw-ann"), VARNEX_REMOTENOTADMIN);
  // Both refusals are logged under the same type and text, although the client gets different
  // codes for a wrong password and a missing administrator right.
  EXPECT_EQ(Logged(leInvalidLogin).size(), 2u);
  EXPECT_EQ(Logged(leInvalidLogin).back().text, "Invalid admin login");
  // A refused login leaves the session not logged in, so admin requests are still turned away.
  EXPECT_EQ(client.Exchange(860), VARNEX_REMOTEINVREQUEST);
  // The deny-logins setting is the main server's only.
  TVARNEXServerConfig config;
  server_->Configuration().GetServer(config);
  config.DenyLogins = true;
  server_->Configuration().ModifyServer(config);
  EXPECT_EQ(client.Login("boss", "pw-boss"), 0);
  EXPECT_EQ(Logged(leLogin).back().text, "Admin login");
  EXPECT_EQ(Logged(leLogin).back().user, "boss");
  // A login again on the same session keeps one of the user's connections.
  EXPECT_EQ(client.Login("boss", "pw-boss"), 0);
  // The limit for boss is 2. Had the second login counted again, both places would be taken and
  // this check would fail. The DisconnectUser that follows is its counterpart.
  EXPECT_TRUE(server_->Configuration().CheckUserMaxConnections("boss"));
  server_->Configuration().DisconnectUser("boss");
  // The main server's counts do not see admin sessions.
  EXPECT_EQ(server_->GetServerSessionCount(), 0);
  // The 0 tells only that the logout was sent, so the next line waits for the session to
  // disappear.
  EXPECT_EQ(client.Exchange(REQUEST_LOGOUT), 0);
  EXPECT_TRUE(AdminSessions(8, 0));
  EXPECT_EQ(Logged(leLogout).back().text, "Admin logout");
}

TEST_F(ServerModeTest, AdminReconnectNeedsTheUniqueID) {
  Start();
  std::int32_t id = 0;
  std::string uniqueID;
  {
    // Leaving this block closes the socket without a logout. The session stays behind on the
    // server, and its id and unique ID are kept for the reconnects.
    EncryptedClient client(engine_, adminPort_);
    ASSERT_EQ(client.Connect(), 0);
    ASSERT_EQ(client.Login("boss", "pw-boss"), 0);
    id = client.id_;
    uniqueID = client.uniqueID_;
  }
  // The cut connection leaves the logged-in admin session dead.
  ASSERT_TRUE(AdminSessions(8, 1));
  {
    EncryptedClient thief(engine_, adminPort_);
    // A valid id with an empty or a wrong unique ID is answered as if the session did not exist,
    // so the reply does not tell that the id was right.
    EXPECT_EQ(thief.Reconnect(id, ""), VARNEX_REMOTECONNECT);
  }
  {
    EncryptedClient thief(engine_, adminPort_);
    EXPECT_EQ(thief.Reconnect(id, "{00000000-0000-0000-0000-000000000000}"), VARNEX_REMOTECONNECT);
  }
  EXPECT_EQ(Logged(leNoSession).back().text, "Admin re-connection rejected, session not found");
  EncryptedClient owner(engine_, adminPort_);
  ASSERT_EQ(owner.Reconnect(id, uniqueID), 0);
  EXPECT_EQ(Logged(leReconnect).back().text, "Admin re-connection accepted");
  EXPECT_EQ(Logged(leReconnect).back().user, "boss");
  // Logged in still: admin requests are served without a new login, and logout frees the
  // session.
  EXPECT_EQ(owner.Exchange(REQUEST_PING), 0);
  EXPECT_EQ(owner.Exchange(REQUEST_GETSERVERNAME), 0);
  EXPECT_EQ(owner.Exchange(REQUEST_LOGOUT), 0);
  EXPECT_TRUE(AdminSessions(8, 0));
}

TEST_F(ServerModeTest, BuiltInPasswordKeepsTheAdminListenerOnLoopback) {
  TVARNEXServerSettings settings = Settings();
  settings.AdminAddress = "";
  settings.EncryptionPassword = DefaultEnginePassword;
  EXPECT_EQ(SafeServerSettings(settings).AdminAddress, "127.0.0.1");
  settings.AdminAddress = "127.0.0.5";
  EXPECT_EQ(SafeServerSettings(settings).AdminAddress, "127.0.0.5");
  settings.AdminAddress = "0.0.0.0";
  settings.EncryptionPassword = WirePassword;
  EXPECT_EQ(SafeServerSettings(settings).AdminAddress, "0.0.0.0");

  settings.AdminAddress = "";
  settings.MainPort = 0;
  // The encryption password is no longer the built-in one here, so this shows that a built-in
  // configuration password alone is enough to keep the listener on loopback.
  settings.ConfigPassword = DefaultEnginePassword;
  // Built without Start, which would clear the start-up entries checked below.
  server_ = std::make_unique<TVARNEXDatabaseServer>(engine_, settings, false);
  server_->StartAdminServer();
  server_->StartMainServer();
  EXPECT_EQ(server_->Settings().AdminAddress, "127.0.0.1");
  const auto texts = Texts();
  auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(has("Admin server kept on loopback while a built-in password is in force"));
  EXPECT_TRUE(has(TVARNEXDatabaseServer::DefaultPasswordWarning));
  // The entry names the configured port, which is 0 here, not the one the system assigned.
  EXPECT_TRUE(has("Starting admin server on address 127.0.0.1 and port 0"));
}

TEST_F(ServerModeTest, EventTimerRunsTheDueEventCheck) {
  TVARNEXServerSettings settings = Settings();
  // No listener is started; the timer works without one.
  server_ = std::make_unique<TVARNEXDatabaseServer>(engine_, settings, true);
  EXPECT_EQ(server_->ScheduledEventTimerInterval(), 60000);
  TVARNEXServerEvent event;
  event.RunType = rtMinute;
  event.Interval = 1;
  // Dates, time of day, weekdays and months are all set wide, so that the fixed moment below falls
  // inside the schedule.
  event.StartDate = 0;
  event.EndDate = 200000;
  event.EndTime = 0.99999;
  for (bool& d : event.Days) d = true;
  for (bool& m : event.Months) m = true;
  ASSERT_TRUE(server_->Configuration().AddEvent("nightly", event));
  // Counted on the thread that runs the event and read by the test thread, hence atomic.
  std::atomic<int> runs{0};
  engine_.Events.OnServerScheduledEvent = [&](const std::string& name, bool& completed) {
    EXPECT_EQ(name, "nightly");
    completed = false;
    ++runs;
  };
  // The clock stands still: an uncompleted event stays due at every tick.
  TVARNEXDateTime now = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 3, 2, now));
  now += 0.5;
  // The clock and the handler are both in place before the short interval is set, so no tick of
  // the 20 ms timer sees the real time or finds no handler.
  server_->ScheduledEvents().Clock = [now] { return now; };
  server_->SetScheduledEventTimerInterval(20);
  for (int i = 0; i < 300 && runs.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The timer is stopped first and running events are awaited second; the other way round a new
  // run could start after the wait. The handler refers to the local counter, so no run may outlast
  // this test.
  server_->SetScheduledEventTimerInterval(0);
  server_->ScheduledEvents().WaitForRuns();
  // More than two runs are possible, as ticks go on between the loop's last look and the stop.
  EXPECT_GE(runs.load(), 2);
  const auto logged = Logged(leScheduledEvent);
  ASSERT_FALSE(logged.empty());
  bool incomplete = false;
  for (const auto& e : logged) incomplete |= e.text.find("did not complete") != std::string::npos;
  EXPECT_TRUE(incomplete);
}

TEST(ServerLogRing, KeepsTheLastEntriesOldestFirst) {
  // With room for three, five entries leave 3, 4 and 5. Index 0 is the oldest, so index n holds
  // entry n + 3: index 0 gives "entry 3" and index 2 gives "entry 5".
  TVARNEXServerLogRing ring(3);
  TVARNEXLogRecord record;
  for (int i = 1; i <= 5; ++i) {
    SetLogText(record.TextLength, record.Text, sizeof(record.Text), "entry " + std::to_string(i));
    // The same record is refilled on each round, so the ring has to keep a copy and not a
    // reference.
    ring.Add(record);
  }
  EXPECT_EQ(ring.Count(), 3);
  for (std::int32_t n : {0, 2}) {
    TVARNEXLogRecord got;
    ring.Get(n, got);
    EXPECT_EQ(GetLogText(got.TextLength, got.Text), "entry " + std::to_string(n + 3));
  }
  // One below and one above the valid range of 0 to 2: the record comes back without text.
  for (std::int32_t n : {-1, 3}) {
    TVARNEXLogRecord got;
    ring.Get(n, got);
    EXPECT_EQ(got.TextLength, 0);
  }
  EXPECT_EQ(TVARNEXServerLogRing().Count(), 0);
}

// The engine component in server mode with both listeners on 127.0.0.1 at free ports and
// the configuration in Dir.
void ServeOnLoopback(TVARNEXEngineInstance& engine, const std::filesystem::path& dir) {
  engine.SetEngineType(etServer);
  engine.SetLockFileName((dir / "varnex.lck").string());
  engine.SetServerMainAddress("127.0.0.1");
  // Port 0 lets the system choose, so clients have to ask the listening socket for the real port
  // once the engine is active. The callers apply all of these settings before SetActive(true).
  engine.SetServerMainPort(0);
  engine.SetServerAdminAddress("127.0.0.1");
  engine.SetServerAdminPort(0);
  engine.SetServerEncryptionPassword(WirePassword);
  engine.SetServerConfigPassword("Config-Pass");
  engine.SetServerConfigFileName((dir / "Engine").string());
}

// A host's folders reach the server the engine component starts, and through its settings
// each session's engine session.
TEST(EngineServerMode, TheHostsFoldersReachTheServer) {
  char tmpl[] = "/tmp/varnexsv_engine_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  {
    // The engine lives in an inner block so that it is gone before the folder is removed.
    TVARNEXEngineInstance engine;
    InstallDatabaseServer(*engine.Handle(), {(dir / "Backup").string(), (dir / "Exchange").string()});
    ServeOnLoopback(engine, dir);
    engine.SetActive(true);
    auto* server = dynamic_cast<TVARNEXDatabaseServer*>(engine.Handle()->ServerManager());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->Settings().BackupDirectory, (dir / "Backup").string());
    EXPECT_EQ(server->Settings().ExchangeDirectory, (dir / "Exchange").string());
    {
      // A session made directly on the server, with no connection behind it. Its block ends before
      // the engine is switched off, because it refers to the server that goes away then.
      TVARNEXServerSession session(*server);
      EXPECT_EQ(session.EngineSession().BackupDirectories,
                std::vector<std::string>{ExpandServerPath((dir / "Backup").string())});
      EXPECT_EQ(session.EngineSession().ExchangeDirectories,
                std::vector<std::string>{ExpandServerPath((dir / "Exchange").string())});
    }
    engine.SetActive(false);
  }
  std::filesystem::remove_all(dir);
}

// The engine component in server mode: admin listener first, main second; stopped in reverse;
// the server events reach the instance's handlers.
// Raises Code (an engine error), or 0 when the call passes.
std::uint16_t EngineErrorOf(const std::function<void()>& call) {
  // Only engine errors are turned into a code. Any other exception passes through and fails the
  // test.
  try {
    call();
  } catch (const EVARNEXEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

TEST(EngineServerMode, TheEngineAndASessionAdministerTheServer) {
  char tmpl[] = "/tmp/varnexsv_family_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  {
    TVARNEXEngine engine;
    EXPECT_EQ(engine.Settings().ServerAdminAddress, "127.0.0.1");
    // Starting with an entry makes it visible that the call in client mode empties the list and
    // does not merely leave it alone.
    std::vector<std::string> names{"stale"};
    try {
      engine.GetServerUserNames(names);
      ADD_FAILURE() << "an inactive engine answered";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is not active");
    }
    // Client mode: nothing happens.
    engine.SetLockFileName((dir / "client.lck").string());
    engine.SetActive(true);
    engine.GetServerUserNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(engine.GetServerUpTime(), 0);
    EXPECT_EQ(engine.GetServerLogCount(), 0);
    // Accepted without an error and without effect, as there is no server to take the user.
    engine.AddServerUser("carl", "pw", "", false, 5);
    engine.SetActive(false);

    InstallDatabaseServer(*engine.Instance()->Handle());
    ServeOnLoopback(*engine.Instance(), dir);
    engine.SetActive(true);
    auto* server = dynamic_cast<TVARNEXDatabaseServer*>(engine.Instance()->Handle()->ServerManager());
    ASSERT_NE(server, nullptr);
    server->Configuration().HashIterations = 1000;
    engine.AddServerUser("boss", "pw-boss", "Böss", true, 4);
    EXPECT_EQ(EngineErrorOf([&] { engine.AddServerUser("boss", "other", "", false, 1); }), VARNEX_REMOTEDUPUSER);
    std::string password = "stale", description;
    bool admin = false;
    std::uint16_t limit = 0;
    engine.GetServerUser("boss", password, description, admin, limit);
    // The stored password is not handed out: the stale text is replaced by an empty one.
    EXPECT_EQ(password, "");
    EXPECT_EQ(description, "Böss");
    EXPECT_TRUE(admin);
    EXPECT_EQ(limit, 4);
    // The reserved database name is refused in lower case too.
    EXPECT_EQ(EngineErrorOf([&] { engine.AddServerDatabase("memory", "", (dir / "db").string()); }),
              VARNEX_REMOTEINVDB);
    TVARNEXServerConfig config;
    engine.GetServerConfig(config);
    // A timeout of 30 is raised to 60 on the way in, so the configuration has to be read again to
    // see the value in force.
    config.ConnectTimeout = 30;
    engine.ModifyServerConfig(config);
    engine.GetServerConfig(config);
    EXPECT_EQ(config.ConnectTimeout, 60);
    TVARNEXServerSessionInfo info;
    // The engine's call clears the info when the session is not found. The session's call further
    // down leaves it as it was, so "kept" survives there.
    info.UserName = "stale";
    EXPECT_FALSE(engine.GetServerSessionInfo(0, info));
    EXPECT_EQ(info.UserName, "");
    EXPECT_EQ(engine.GetServerMemoryUsage(), 0.0);
    EXPECT_GE(engine.GetServerUpTime(), 0);

    TVARNEXEventSchedule schedule;
    schedule.EventRunType = rtMonthly;
    schedule.EventDayOfMonth = mdLastDayOfWeek;
    schedule.EventDayOfWeek = wdFriday;
    schedule.EventMonths[0] = true;
    engine.AddServerEvent("Count", schedule);
    TVARNEXServerEvent stored;
    ASSERT_TRUE(server->Configuration().GetEvent("Count", stored));
    // The stored numbers differ from the enum constants. Weekdays count from Sunday as 1, so
    // Friday is 6 and Monday, further down, is 2. The last weekday of a month is stored as 36 and
    // the second as 33, above the 31 real days.
    EXPECT_EQ(stored.DayOfMonth, 36);
    EXPECT_EQ(stored.DayOfWeek, 6);
    TVARNEXEventSchedule read;
    engine.GetServerEvent("Count", read);
    EXPECT_EQ(read.EventDayOfMonth, mdLastDayOfWeek);
    EXPECT_EQ(read.EventDayOfWeek, wdFriday);
    EXPECT_TRUE(read.EventMonths[0]);

    // The session's twins over the admin port give the same.
    TVARNEXSession session;
    session.SetSessionName("Admin");
    session.SetSessionType(stRemote);
    session.SetRemoteAddress("127.0.0.1");
    // The administration requests go to the admin listener, not the main one.
    session.SetRemotePort(server->AdminServer().SocketWrapper().LocalPort());
    session.SetRemoteEncryption(true);
    session.SetRemoteEncryptionPassword(WirePassword);
    session.SetRemoteUser("boss");
    session.SetRemotePassword("pw-boss");
    EXPECT_THROW(session.GetRemoteUserNames(names), std::exception);  // inactive
    session.SetActive(true);
    EXPECT_EQ(session.GetRemoteEngineVersion(), "4.49 Build 4");
    session.GetRemoteUserNames(names);
    // Only boss was added by this test; the Admin user comes with the configuration.
    EXPECT_EQ(names, (std::vector<std::string>{"Admin", "boss"}));
    EXPECT_EQ(EngineErrorOf([&] { session.AddRemoteUser("boss", "x", "", false, 1); }), VARNEX_REMOTEDUPUSER);
    // Reset so that the values checked next can only come from the remote call.
    read = {};
    session.GetRemoteEvent("Count", read);
    EXPECT_EQ(read.EventDayOfMonth, mdLastDayOfWeek);
    EXPECT_EQ(read.EventDayOfWeek, wdFriday);
    schedule.EventDayOfMonth = mdSecondDayOfWeek;
    schedule.EventDayOfWeek = wdMonday;
    session.ModifyRemoteEvent("Count", schedule);
    // Read from the server's own configuration, to show that the change made over the connection
    // arrived there.
    ASSERT_TRUE(server->Configuration().GetEvent("Count", stored));
    EXPECT_EQ(stored.DayOfMonth, 33);
    EXPECT_EQ(stored.DayOfWeek, 2);
    EXPECT_EQ(EngineErrorOf([&] { session.ModifyRemoteEvent("Other", schedule); }), VARNEX_REMOTENOEVENT);
    EXPECT_EQ(EngineErrorOf([&] { session.GetRemoteDatabaseUserNames("nothing", names); }), VARNEX_REMOTENODB);
    info.UserName = "kept";
    EXPECT_FALSE(session.GetRemoteSessionInfo(0, info));
    EXPECT_EQ(info.UserName, "kept");
    session.SetActive(false);
    engine.SetActive(false);
  }
  std::filesystem::remove_all(dir);
}

TEST(EngineServerMode, ActiveStartsAndStopsTheListenersAndFiresTheServerEvents) {
  char tmpl[] = "/tmp/varnexsv_engine_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  {
    TVARNEXEngineInstance engine;
    InstallDatabaseServer(*engine.Handle());
    ServeOnLoopback(engine, dir);
    std::mutex lock;
    std::vector<std::string> seen;
    // The handlers may run on several server threads, so the lock both protects the list and gives
    // the events one order.
    auto note = [&](const std::string& s) {
      std::lock_guard<std::mutex> g(lock);
      seen.push_back(s);
    };
    engine.OnServerLogEvent = [&](TVARNEXEngineInstance*, const TVARNEXLogRecord& r) {
      note("log:" + GetLogText(r.TextLength, r.Text));
    };
    engine.OnServerStart = [&](TVARNEXEngineInstance* sender) {
      EXPECT_EQ(sender, &engine);
      note("start");
    };
    engine.OnServerStop = [&](TVARNEXEngineInstance*) { note("stop"); };
    // Only its address matters. The connect handler stores it as the connection's data, and login
    // and disconnect must be given the same pointer back.
    int tag = 0;
    engine.OnServerConnect = [&](TVARNEXEngineInstance*, bool encrypted, const std::string& address, void*& data) {
      EXPECT_TRUE(encrypted);
      EXPECT_EQ(address, "127.0.0.1");
      data = &tag;
      note("connect");
    };
    engine.OnServerLogin = [&](TVARNEXEngineInstance*, const std::string& user, void* data) {
      EXPECT_EQ(data, &tag);
      note("login:" + user);
    };
    engine.OnServerDisconnect = [&](TVARNEXEngineInstance*, void* data, const std::string&) {
      EXPECT_EQ(data, &tag);
      note("disconnect");
    };
    engine.SetActive(true);
    auto* server = dynamic_cast<TVARNEXDatabaseServer*>(engine.Handle()->ServerManager());
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->AdminServer().Opened());
    EXPECT_TRUE(server->MainServer().Opened());
    server->Configuration().HashIterations = 1000;
    TVARNEXServerUser user;
    user.Password = "pw-ann";
    user.MaxConnections = 2;
    engine.Handle()->AddServerUser("ann", user);

    {
      TVARNEXSessionManager session{engine.Handle()};
      session.SetRemoteSession(engine.Handle()->RemoteSessionFactory(
          session, testing::EncryptedLogin(server->MainServer().SocketWrapper().LocalPort(), "ann", "pw-ann")));
      auto& client = static_cast<TVARNEXRemoteSessionClient&>(*session.Remote);
      client.Connect();
      client.Login();
      client.Logout();
      // Drops the client, and with it the connection, before the waiting below begins.
      session.SetRemoteSession(nullptr);
    }
    // The server ends the session on its own time. Waiting up to two seconds lets the disconnect
    // be noted before the listeners stop, as the order checked below demands.
    for (int i = 0; i < 200 && server->GetServerSessionCount() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    engine.SetActive(false);
    // Switching the engine off also removes the server, so the server pointer taken above must not
    // be used from here on.
    EXPECT_EQ(engine.Handle()->ServerManager(), nullptr);

    std::lock_guard<std::mutex> g(lock);
    // Index of the first entry that starts with the text.
    auto at = [&](const std::string& s) {
      // Matches at the start of an entry only, so "start" does not find "log:Starting server on".
      // An entry that is missing gives the size of the list.
      return std::find_if(seen.begin(), seen.end(), [&](const std::string& e) { return e.rfind(s, 0) == 0; }) -
             seen.begin();
    };
    const auto n = static_cast<std::ptrdiff_t>(seen.size());
    EXPECT_LT(at("log:Starting admin server"), at("log:Starting server on"));
    EXPECT_LT(at("log:Starting server on"), at("start"));
    EXPECT_LT(at("start"), at("connect"));
    EXPECT_LT(at("connect"), at("login:ann"));
    EXPECT_LT(at("login:ann"), at("disconnect"));
    EXPECT_LT(at("disconnect"), at("log:Stopping server on"));
    EXPECT_LT(at("log:Stopping server on"), at("stop"));
    EXPECT_LT(at("stop"), at("log:Stopping admin server"));
    // This last check covers the whole chain. Each index is below the next, so if the final one is
    // below the size, none of the entries is missing.
    EXPECT_LT(at("log:Stopping admin server"), n);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnex
