// The main server on loopback for the tests: a configuration in a temporary folder with the
// users "ann" (100 connections) and "solo" (1), raw handshake helpers and the log entries.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/tests/loopback_settings.h"
#include "engine/server/tests/raw_client.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/server/varnexsv_serverthread.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex::testing {

struct LogEntry {
  TLogCategory category;
  TLogEventType type;
  std::string text, user, address;
  std::uint32_t session;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnexsv_server_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    engine_.IsServer = true;
    InstallRemoteTransport(engine_);
    engine_.Events.OnServerLogEvent = [this](const TVARNEXLogRecord& r) {
      std::lock_guard<std::mutex> g(logLock_);
      log_.push_back({static_cast<TLogCategory>(r.Category), static_cast<TLogEventType>(r.EventType),
                      GetLogText(r.TextLength, r.Text), GetLogText(r.ClientUserLength, r.ClientUser),
                      GetLogText(r.ClientAddressLength, r.ClientAddress), r.ClientSession});
    };
    backoff_.Scale = 0.01;
  }
  void TearDown() override {
    manager_.reset();
    std::filesystem::remove_all(dir_);
  }

  void Start(bool encryptedOnly = false, const std::function<void(TVARNEXServerConfig&)>& change = {}) {
    manager_.reset();
    TVARNEXServerSettings settings;
    settings.ConfigFileName = (dir_ / "Server").string();
    settings.ConfigPassword = "Config-Pass";
    settings.EncryptionPassword = WirePassword;
    settings.MainAddress = "127.0.0.1";
    settings.EncryptedOnly = encryptedOnly;
    settings.BackupDirectory = backupDirectory_;
    settings.ExchangeDirectory = exchangeDirectory_;
    manager_ = std::make_unique<TVARNEXTCPServerManager>(engine_, settings, false);
    auto& config = manager_->Configuration();
    config.HashIterations = 1000;
    TVARNEXServerConfig server;
    config.GetServer(server);
    server.MaxConnections = 100;
    if (change) change(server);
    config.ModifyServer(server);
    AddUser("ann", 100);
    AddUser("solo", 1);
    InstallServerThreads(*manager_, backoff_);
    manager_->StartMainServer();
    port_ = manager_->MainServer().SocketWrapper().LocalPort();
    std::lock_guard<std::mutex> g(logLock_);
    log_.clear();
  }
  void AddUser(const std::string& name, std::int32_t max) {
    TVARNEXServerUser user;
    user.Password = "pw-" + name;
    user.MaxConnections = max;
    if (!manager_->Configuration().AddUser(name, user)) {
      ASSERT_TRUE(manager_->Configuration().ModifyUser(name, user));
    }
  }
  // Starts the server serving the folder "served" of the test's folder as Database, "ann"
  // with every right; the server's engine locks the folder's files as a local one does.
  std::filesystem::path StartServing(const std::string& Database) {
    engine_.Initialize("varnex.lck");
    Start();
    const std::filesystem::path served = dir_ / "served";
    std::filesystem::create_directories(served);
    bool invalid = false;
    EXPECT_TRUE(manager_->Configuration().AddDatabase(Database, {"served", served.string()}, invalid));
    EXPECT_TRUE(manager_->Configuration().AddDatabaseUser(Database, "ann", AllDatabaseRights));
    return served;
  }
  // Encrypted remote settings of "ann" for this server.
  TVARNEXRemoteSettings RemoteSettings() {
    TVARNEXRemoteSettings settings;
    settings.Port = port_;
    settings.UserName = "ann";
    settings.Password = "pw-ann";
    settings.EncryptPassword = WirePassword;
    settings.Encrypted = true;
    return settings;
  }
  // Gives the session a remote session client with those settings.
  TVARNEXRemoteSessionClient& MakeRemote(TVARNEXSessionManager& session, const TVARNEXRemoteSettings& settings) {
    session.SetRemoteSession(engine_.RemoteSessionFactory(session, settings));
    return static_cast<TVARNEXRemoteSessionClient&>(*session.Remote);
  }
  std::unique_ptr<RawClient> Raw() { return std::make_unique<RawClient>(engine_, port_); }
  // Request 0 as a client of that version; the reply code.
  int Connect(RawClient& c, std::int64_t version = EngineWireVersion, bool encrypted = false,
              const std::string& process = "PC-1/100") {
    c.Send(REQUEST_CONNECTPARAMS, [&](TVARNEXMessageWriter& w) {
      w.PackValue(version);
      w.PackValue<std::uint8_t>(encrypted ? 1 : 0);
      w.PackString(process);
      w.PackValue<std::uint32_t>(7);
    });
    return c.Receive();
  }
  // After an accepted connect: session ID and unique ID from the reply.
  void ConnectReply(RawClient& c, std::int32_t& id, std::string& uniqueID) {
    id = c.Reply().UnpackValue<std::int32_t>();
    EXPECT_EQ(c.Reply().UnpackValue<std::int64_t>(), EngineWireVersion);
    EXPECT_EQ(c.Reply().UnpackValue<std::int32_t>(), EngineWireBuild);
    c.Reply().UnpackString();
    uniqueID = c.Reply().UnpackString();
  }
  int Login(RawClient& c, const std::string& user, const std::string& password) {
    TVARNEXCryptoContext cipher;
    MakeWireCipher(engine_, WirePassword, cipher);
    const TVARNEXByteBuffer block = BuildLoginBlock(engine_, cipher, user, password);
    c.Send(REQUEST_LOGIN, [&](TVARNEXMessageWriter& w) {
      w.PackValue(static_cast<std::int32_t>(block.size()));
      w.Pack(block.data(), static_cast<std::uint32_t>(block.size()));
    });
    return c.Receive();
  }
  int Reconnect(RawClient& c, std::int32_t id, const std::string& uniqueID) {
    c.Send(REQUEST_RECONNECT, [&](TVARNEXMessageWriter& w) {
      w.PackValue(EngineWireVersion);
      w.PackValue(id);
      w.PackValue<std::uint8_t>(0);
      w.PackString("PC-1/100");
      w.PackValue<std::uint32_t>(7);
      w.PackString(uniqueID);
    });
    return c.Receive();
  }
  std::vector<LogEntry> Log() {
    std::lock_guard<std::mutex> g(logLock_);
    return log_;
  }
  // The log entries of a type; waits up to a second for the first one (a connection's end
  // is logged by its thread after the client saw it).
  std::vector<LogEntry> Logged(TLogEventType type) {
    for (int i = 0; i < 100; ++i) {
      std::vector<LogEntry> out;
      for (const auto& e : Log())
        if (e.type == type) out.push_back(e);
      if (!out.empty() || i == 99) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  // Waits until the connected server sessions number n.
  bool ConnectedSessions(std::int32_t n) {
    for (int i = 0; i < 200; ++i) {
      if (manager_->GetConnectedServerSessionCount() == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::filesystem::path dir_;
  std::string backupDirectory_, exchangeDirectory_;  // of the next Start
  TVARNEXEngineManager engine_;
  TVARNEXLoginBackoff backoff_;
  std::mutex logLock_;
  std::vector<LogEntry> log_;
  std::unique_ptr<TVARNEXTCPServerManager> manager_;
  std::int32_t port_ = 0;
};

}  // namespace varnex::testing
