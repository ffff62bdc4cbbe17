// 50 clients at once against the database server on loopback, in a loop: connect, log in,
// send requests, disconnect (by logout, or by cutting the socket and coming back by the unique
// ID). Run under ThreadSanitizer by scripts/test --tsan; afterwards no session is left and the
// user's connection count is back at 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/tests/raw_client.h"
#include "engine/server/tests/loopback_settings.h"
#include "engine/server/varnexsv_install.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

using testing::RawClient;
using testing::WirePassword;
constexpr int Clients = 50;
constexpr int Rounds = 8;
constexpr std::int32_t UserLimit = 60;

TEST(ServerConcurrency, FiftyClientsConnectLogInRequestAndDisconnect) {
  char tmpl[] = "/tmp/varnexsv_many_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  TVARNEXEngineManager engine;
  engine.IsServer = true;
  InstallDatabaseServer(engine);
  auto server = std::make_unique<TVARNEXDatabaseServer>(engine, testing::LoopbackServerSettings(dir), false);
  server->Configuration().HashIterations = 1000;
  TVARNEXServerUser user;
  user.Password = "pw-ann";
  user.MaxConnections = UserLimit;
  ASSERT_TRUE(server->Configuration().AddUser("ann", user));
  server->StartMainServer();
  const std::int32_t port = server->MainServer().SocketWrapper().LocalPort();

  std::atomic<int> failures{0};
  auto expect = [&](bool ok) {
    if (!ok) ++failures;
  };
  // Even clients: the remote session client with an encrypted connection, logging out.
  auto remoteClient = [&] {
    for (int round = 0; round < Rounds; ++round) {
      TVARNEXSessionManager session{&engine};
      session.SetRemoteSession(engine.RemoteSessionFactory(session, testing::EncryptedLogin(port, "ann", "pw-ann")));
      auto& client = static_cast<TVARNEXRemoteSessionClient&>(*session.Remote);
      try {
        client.Connect();
        client.Login();
        expect(client.LoggedIn());
        client.Logout();
      } catch (const std::exception&) {
        ++failures;
      }
      session.SetRemoteSession(nullptr);
    }
  };
  // Odd clients: raw frames; ping and a request of a logged-in session, then the socket is
  // cut and the dead session taken back by its unique ID, and logged out.
  auto rawClient = [&] {
    TVARNEXCryptoContext cipher;
    MakeWireCipher(engine, WirePassword, cipher);
    for (int round = 0; round < Rounds; ++round) {
      std::int32_t id = 0;
      std::string uniqueID;
      {
        RawClient c(engine, port);
        c.Send(REQUEST_CONNECTPARAMS, [](TVARNEXMessageWriter& w) {
          w.PackValue(EngineWireVersion);
          w.PackValue<std::uint8_t>(0);
          w.PackString("PC-7/700");
          w.PackValue<std::uint32_t>(7);
        });
        if (c.Receive() != 0) {
          ++failures;
          continue;
        }
        id = c.Reply().UnpackValue<std::int32_t>();
        c.Reply().UnpackValue<std::int64_t>();
        c.Reply().UnpackValue<std::int32_t>();
        c.Reply().UnpackString();
        uniqueID = c.Reply().UnpackString();
        const TVARNEXByteBuffer block = BuildLoginBlock(engine, cipher, "ann", "pw-ann");
        c.Send(REQUEST_LOGIN, [&](TVARNEXMessageWriter& w) {
          w.PackValue(static_cast<std::int32_t>(block.size()));
          w.Pack(block.data(), static_cast<std::uint32_t>(block.size()));
        });
        expect(c.Receive() == 0);
        c.Send(REQUEST_PING);
        c.Send(REQUEST_SESSIONPARAMS);
        expect(c.Receive() >= 0);
      }
      RawClient back(engine, port);
      back.Send(REQUEST_RECONNECT, [&](TVARNEXMessageWriter& w) {
        w.PackValue(EngineWireVersion);
        w.PackValue(id);
        w.PackValue<std::uint8_t>(0);
        w.PackString("PC-7/700");
        w.PackValue<std::uint32_t>(7);
        w.PackString(uniqueID);
      });
      // The old connection's end may still be on its way: the session is busy until then.
      expect(back.Receive() == 0);
      back.Send(REQUEST_LOGOUT);
      expect(back.ClosedSilently(5000));
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < Clients; ++i) threads.emplace_back(i % 2 == 0 ? std::function<void()>(remoteClient)
                                                                     : std::function<void()>(rawClient));
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  for (int i = 0; i < 500 && server->GetServerSessionCount() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server->GetServerSessionCount(), 0);
  EXPECT_EQ(server->GetConnectedServerSessionCount(), 0);
  // Every connection of the user was given back: the whole limit is free again.
  for (std::int32_t i = 0; i < UserLimit; ++i) EXPECT_TRUE(server->Configuration().CheckUserMaxConnections("ann"));
  EXPECT_FALSE(server->Configuration().CheckUserMaxConnections("ann"));
  server.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnex
