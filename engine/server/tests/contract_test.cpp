// What the engine manager, the session manager and the engine's storage layer rely on of the
// transport: the installed factories, the client socket's target properties and errors, the
// session's own requests as the server reads them, server errors raised locally, and the
// compression limits of the engine manager.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/server/tests/scripted_server.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/storage/varnexen_database.h"

namespace varnex {
namespace {

using namespace std::chrono_literals;
using testing::TScriptedServer;
using testing::TScriptedServerThread;

// Both factories start out empty, so InstallRemoteTransport has to run before either is called.
// What they make is idle: neither the socket nor the remote session is connected until it is told
// to be.
TEST(TransportContract, InstallSetsBothFactoriesAndTheSessionOwnsItsRemote) {
  TVARNEXEngineManager engine;
  EXPECT_FALSE(engine.ClientSocketFactory);
  EXPECT_FALSE(engine.RemoteSessionFactory);
  InstallRemoteTransport(engine);
  ASSERT_TRUE(engine.ClientSocketFactory);
  ASSERT_TRUE(engine.RemoteSessionFactory);
  auto socket = engine.ClientSocketFactory();
  EXPECT_FALSE(socket->Wrapper().Connected());

  // A session counts as remote just while it holds a remote session object. Default settings are
  // enough here because nothing connects, and they already give the location 127.0.0.1.
  TVARNEXSessionManager session(&engine);
  EXPECT_FALSE(session.IsRemote());
  session.SetRemoteSession(engine.RemoteSessionFactory(session, {}));
  ASSERT_TRUE(session.IsRemote());
  EXPECT_FALSE(session.Remote->Connected());
  EXPECT_FALSE(session.Remote->LoggedIn());
  EXPECT_EQ(session.Remote->RemoteLocation(), "127.0.0.1");
  session.SetRemoteSession(nullptr);
  EXPECT_FALSE(session.IsRemote());
}

TEST(TransportContract, ClientSocketTargetsAndErrors) {
  TVARNEXEngineManager engine;
  InstallRemoteTransport(engine);
  TVARNEXBaseSocketWrapper listener;
  listener.Listen("", "127.0.0.1", false, 0, "");
  auto socket = engine.ClientSocketFactory();
  socket->SetAddress("127.0.0.1");
  socket->SetPort(listener.LocalPort());
  socket->Open(false);
  // The kernel completes a loopback connect from the listen backlog, so Open can finish on this
  // same thread before accept4 takes the connection.
  TVARNEXBaseSocketWrapper served(::accept4(listener.Socket(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(socket->Wrapper().Connected());
  socket->SetPort(listener.LocalPort());  // unchanged: stays open
  socket->SetAddress("127.0.0.1");
  EXPECT_TRUE(socket->Wrapper().Connected());
  // No host was set before, so an empty one is no change of target and must not drop the
  // connection.
  socket->SetHost("");
  EXPECT_TRUE(socket->Wrapper().Connected());

  // The peer closes: a receive gives 0.
  served.Close();
  char b;
  // End of stream makes a socket readable, so this wait holds the receive back until the peer's
  // close has arrived.
  ASSERT_TRUE(socket->Wrapper().WaitForData(2000));
  EXPECT_EQ(socket->Wrapper().ReceiveBuffer(&b, 1), 0);
  socket->Close();

  // A reset peer: the receive raises naming "recv" and the wrapper is closed.
  socket->Open(false);
  TVARNEXBaseSocketWrapper reset(::accept4(listener.Socket(), nullptr, nullptr, SOCK_CLOEXEC));
  // Lingering with a zero timeout makes close send a reset instead of an orderly end, which the
  // client's recv then reports as an error.
  linger hard{1, 0};
  setsockopt(reset.Socket(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  reset.Close();
  ASSERT_TRUE(socket->Wrapper().WaitForData(2000));
  try {
    socket->Wrapper().ReceiveBuffer(&b, 1);
    // ADD_FAILURE records the failure and goes on, so the checks after the catch still run.
    ADD_FAILURE() << "no error";
  } catch (const EVARNEXSocketException& e) {
    // The number is Winsock's code for a reset connection, not the errno of Linux, while the text
    // is that of the system error.
    EXPECT_STREQ(e.what(), "Socket error: Connection reset by peer (10054), on API 'recv'");
  }
  EXPECT_FALSE(socket->Wrapper().Connected());
  // On the wrapper that the error closed, a send returns 0 instead of raising.
  EXPECT_EQ(socket->Wrapper().SendBuffer(&b, 1), 0);

  // A changed target closes an open connection first.
  socket->Open(false);
  // Nothing has to listen on the new port: the test checks that the old connection is closed, and
  // no new one is opened.
  socket->SetPort(listener.LocalPort() + 1);
  EXPECT_FALSE(socket->Wrapper().Connected());
}

// The requests the session manager sends, as the server reads them.
class SessionContractTest : public ::testing::Test {
 protected:
  // One request as the server read it. Items are kept as raw bytes, numbers too, so a test can
  // check an item's width by its size and copy the value out.
  struct Seen {
    std::uint16_t code;
    std::vector<std::string> items;
  };
  TVARNEXEngineManager engine;
  std::unique_ptr<TScriptedServer> server;
  std::unique_ptr<TVARNEXSessionManager> session;
  // Guards seen, which the script fills on a server thread while the test reads it on its own.
  std::mutex lock;
  std::vector<Seen> seen;

  void SetUp() override {
    InstallRemoteTransport(engine);
    TVARNEXServerThreadSettings settings;
    settings.Engine = &engine;
    server = std::make_unique<TScriptedServer>(settings);
    // Each item is taken with UnpackString until the request is empty, whatever its type, so the
    // script needs no knowledge of the request's layout.
    server->Script = [this](TScriptedServerThread& t, std::uint16_t code, bool, std::uint16_t) {
      Seen s{code, {}};
      while (t.Request().RemainingSize() > 0) s.items.push_back(t.UnpackString());
      {
        // The request is recorded before the reply is sent, so once the client's call returns,
        // Last already finds it.
        std::lock_guard g(lock);
        seen.push_back(s);
      }
      t.BeginPack();
      // An open needs a handle and a read-only flag in its reply; the values 9 and 1 come back as
      // RemoteID and ReadOnly.
      if (code == REQUEST_OPENDATADIR) {
        t.PackValue<std::uint32_t>(9);
        t.PackValue<std::uint8_t>(1);
      }
      // The exception is itself the reply, so the script returns without reaching EndPack.
      if (code == REQUEST_ADDPASSWORD && s.items.at(0) == "refused") {
        TVARNEXLastError details;
        details.TableName = "Items";
        details.Message = "no such password";
        details.Line = 4;
        details.Column = 2;
        t.SendException(EVARNEXEngineError(VARNEX_INVALIDPASSWORD, details));
        return;
      }
      t.EndPack();
    };
    session = std::make_unique<TVARNEXSessionManager>(&engine);
    TVARNEXRemoteSettings remote;
    remote.Port = server->Port();
    remote.UserName = "user";
    remote.Password = "secret";
    // The session takes over the remote session first; Connect and then Login go through it, in
    // that order.
    session->SetRemoteSession(engine.RemoteSessionFactory(*session, remote));
    session->Remote->Connect();
    session->Remote->Login();
  }
  void TearDown() override {
    // The client goes first, then the server. Both must be gone before the members are destroyed,
    // because the script uses lock and seen, which are declared after the server and so would be
    // destroyed before it.
    session.reset();
    server.reset();
  }
  Seen Last() {
    std::lock_guard g(lock);
    // At least one request must have been recorded, since back on an empty vector is undefined.
    return seen.back();
  }
};

TEST_F(SessionContractTest, DatabasesPasswordsAndSettingsTravelAsTabled) {
  TVARNEXDatabaseManager* db = session->OpenDatabase("Inventory", "", true, false, false);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->RemoteID, 9u);
  EXPECT_TRUE(db->ReadOnly);
  Seen open = Last();
  EXPECT_EQ(open.code, REQUEST_OPENDATADIR);
  // The read-only flag travels as one byte of value 1 after the name.
  EXPECT_EQ(open.items, (std::vector<std::string>{"Inventory", std::string(1, '\1')}));

  session->AddPassword("table key");
  EXPECT_EQ(Last().code, REQUEST_ADDPASSWORD);
  EXPECT_EQ(Last().items, (std::vector<std::string>{"table key"}));
  EXPECT_EQ(session->PasswordCount(), 1u);  // kept on both ends: remote tables are keyed here

  session->SetLockWait(300);
  Seen params = Last();
  EXPECT_EQ(params.code, REQUEST_SESSIONPARAMS);
  ASSERT_EQ(params.items.size(), 6u);
  // Six items are expected, and the lock wait is the fourth. At two bytes it can hold 300, which
  // one byte could not.
  const std::size_t widths[] = {1, 1, 1, 2, 1, 2};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(params.items[i].size(), widths[i]) << i;
  std::uint16_t wait;
  std::memcpy(&wait, params.items[3].data(), 2);
  EXPECT_EQ(wait, 300);

  session->CloseDatabase(db, false);
  EXPECT_EQ(Last().code, REQUEST_CLOSEDATADIR);
  std::uint32_t id;
  ASSERT_EQ(Last().items.at(0).size(), 4u);
  std::memcpy(&id, Last().items[0].data(), 4);
  // The close names the database by the handle the server gave out at the open, not by its name.
  EXPECT_EQ(id, 9u);
}

TEST_F(SessionContractTest, ServerErrorsAreRaisedWithTheServersDetails) {
  try {
    session->AddPassword("refused");
    FAIL() << "no error";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_INVALIDPASSWORD);
    EXPECT_EQ(e.ErrorTableName, "Items");
    EXPECT_EQ(e.ErrorMessage, "no such password");
    EXPECT_EQ(e.ErrorLine, 4u);
    EXPECT_EQ(e.ErrorColumn, 2u);
    EXPECT_EQ(e.ErrorRemoteName, "127.0.0.1");
  }
  // The session goes on.
  session->DeleteAllPasswords();
  EXPECT_EQ(Last().code, REQUEST_DELALLPASSWORDS);
}

// The limit is the largest output size allowed: 200000 bytes pass at a limit of 200000 and fail at
// 199999.
TEST(EngineContract, DecompressHonoursItsLimitAndCompressionErrorsAreEngineCodes) {
  TVARNEXEngineManager engine;
  std::vector<std::uint8_t> zeros(200000, 0);
  TVARNEXByteBuffer packed, out;
  engine.Compress(zeros.data(), zeros.size(), packed, 6);
  engine.Decompress(packed.data(), packed.size(), out, zeros.size());
  EXPECT_EQ(out.size(), zeros.size());
  try {
    engine.Decompress(packed.data(), packed.size(), out, zeros.size() - 1);
    FAIL() << "inflated past the limit";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_UNCOMPRESS);
  }
  // A failed call leaves the output empty, with no partial data and nothing from the earlier
  // successful call.
  EXPECT_TRUE(out.empty());
  // A small limit below the inflate step is a limit too.
  engine.Compress("0123456789abcdef", 16, packed, 1);
  EXPECT_THROW(engine.Decompress(packed.data(), packed.size(), out, 8), EVARNEXEngineError);
  // The OnDecompress hook's result is held to the same limit.
  engine.Events.OnDecompress = [](const void*, std::size_t, TVARNEXByteBuffer& o) {
    o.assign(100, 1);
    return true;
  };
  EXPECT_THROW(engine.Decompress(packed.data(), packed.size(), out, 99), EVARNEXEngineError);
  try {
    engine.Compress(zeros.data(), zeros.size(), packed, 42);
    FAIL() << "level 42 compressed";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_COMPRESS);
  }
}

}  // namespace
}  // namespace varnex
