// The database server on loopback next to PostgreSQL 15 on loopback: connections per second
// (connect, log in, log out) and the round trip of a light request (request 40 / SELECT 1),
// for 1, 8 and 32 clients at once. Both sides unencrypted, both with password logins (ours:
// PBKDF2 at the configuration's default count; PostgreSQL: scram-sha-256).
//
// PostgreSQL runs from /usr/lib/postgresql/15/bin: a cluster made by initdb in a temporary
// folder, started by pg_ctl (as user postgres when run as root); stopped and removed at the
// end. Without it the PostgreSQL rows are skipped.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/varnexsv_frame.h"
#include "engine/server/varnexsv_install.h"
#include "engine/server/varnexsv_socket.h"
#include "bench/postgres_cluster.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using bench::Postgres;

constexpr const char* Password = "bench-Password-1";
constexpr int ConnectionsPerClient = 4;
constexpr int RoundTripsPerClient = 200;

// ---- Our server ------------------------------------------------------------------------------

struct OurServer {
  OurServer() {
    char tmpl[] = "/tmp/varnexsrv_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    engine.IsServer = true;
    InstallDatabaseServer(engine);
    TVARNEXServerSettings settings;
    settings.ConfigFileName = (dir / "Bench").string();
    settings.ConfigPassword = "bench-config";
    settings.EncryptionPassword = "bench-wire";
    settings.MainAddress = "127.0.0.1";
    settings.AdminAddress = "127.0.0.1";
    server = std::make_unique<TVARNEXDatabaseServer>(engine, settings, false);
    TVARNEXServerConfig config;
    server->Configuration().GetServer(config);
    config.MaxConnections = 1000;
    server->Configuration().ModifyServer(config);
    TVARNEXServerUser user;
    user.Password = Password;
    user.MaxConnections = 1000;
    server->Configuration().AddUser("bench", user);
    server->StartMainServer();
    port = server->MainServer().SocketWrapper().LocalPort();
  }
  ~OurServer() {
    server.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  TVARNEXEngineManager engine;
  std::unique_ptr<TVARNEXDatabaseServer> server;
  std::int32_t port = 0;
};

OurServer& Ours() {
  static OurServer server;
  return server;
}

// One client connection speaking the frame by hand.
class Client {
 public:
  explicit Client(OurServer& s) : server_(s), writer_(s.engine), reader_(s.engine) {
    socket_.SetAddress("127.0.0.1");
    socket_.SetPort(s.port);
    socket_.Open(true);
  }
  int Exchange(std::uint16_t code, const std::function<void(TVARNEXMessageWriter&)>& items = {}) {
    writer_.BeginPack(code);
    if (items) items(writer_);
    writer_.EndPack({});
    if (!SendMessage(socket_.Wrapper(), writer_.Data(), writer_.TotalSize())) return -2;
    if (code == REQUEST_LOGOUT || code == REQUEST_PING) return 0;
    if (ReceiveMessage(socket_.Wrapper(), reader_, 5000) != rrComplete || !reader_.Decode(nullptr)) return -1;
    return reader_.Code();
  }
  bool LogIn() {
    if (Exchange(REQUEST_CONNECTPARAMS, [](TVARNEXMessageWriter& w) {
          w.PackValue(EngineWireVersion);
          w.PackValue<std::uint8_t>(0);
          w.PackString("BENCH/1");
          w.PackValue<std::uint32_t>(1);
        }) != 0)
      return false;
    TVARNEXCryptoContext cipher;
    MakeWireCipher(server_.engine, "bench-wire", cipher);
    const TVARNEXByteBuffer block = BuildLoginBlock(server_.engine, cipher, "bench", Password);
    return Exchange(REQUEST_LOGIN, [&](TVARNEXMessageWriter& w) {
             w.PackValue(static_cast<std::int32_t>(block.size()));
             w.Pack(block.data(), static_cast<std::uint32_t>(block.size()));
           }) == 0;
  }
  // Request 40 with the six session parameters a remote session sends (flush, strict change
  // detection, lock retries, lock wait, lock protocol, progress); 0 when served.
  int SessionParams() {
    return Exchange(REQUEST_SESSIONPARAMS, [](TVARNEXMessageWriter& w) {
      w.PackValue<std::uint8_t>(0);
      w.PackValue<std::uint8_t>(0);
      w.PackValue<std::uint8_t>(15);
      w.PackValue<std::uint16_t>(100);
      w.PackValue<std::uint8_t>(0);
      w.PackValue<std::uint16_t>(0);
    });
  }
  void LogOut() { Exchange(REQUEST_LOGOUT); }

 private:
  OurServer& server_;
  TVARNEXTCPClientSocket socket_;
  TVARNEXMessageWriter writer_;
  TVARNEXMessageReader reader_;
};

template <typename F>
void OnClients(int clients, F work) {
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) threads.emplace_back([&, i] { work(i); });
  for (auto& t : threads) t.join();
}

void BM_ConnectLoginLogout_varnex(benchmark::State& state) {
  OurServer& s = Ours();
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    OnClients(clients, [&](int) {
      for (int k = 0; k < ConnectionsPerClient; ++k) {
        Client c(s);
        if (!c.LogIn()) return;
        c.LogOut();
      }
    });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * ConnectionsPerClient);
}

void BM_RoundTrip_varnex(benchmark::State& state) {
  OurServer& s = Ours();
  const int clients = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < clients; ++i) {
    open.push_back(std::make_unique<Client>(s));
    if (!open.back()->LogIn()) return state.SkipWithError("login failed");
  }
  std::atomic<bool> failed{false};
  for (auto _ : state)
    OnClients(clients, [&](int i) {
      for (int r = 0; r < RoundTripsPerClient; ++r)
        if (open[static_cast<std::size_t>(i)]->SessionParams() != 0) failed = true;
    });
  for (auto& c : open) c->LogOut();
  if (failed) return state.SkipWithError("request 40 not served");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * RoundTripsPerClient);
}

// ---- PostgreSQL ------------------------------------------------------------------------------

Postgres& Pg() {
  static Postgres pg(Password);
  return pg;
}

void BM_ConnectLoginLogout_postgres(benchmark::State& state) {
  Postgres& pg = Pg();
  if (!pg.started) return state.SkipWithError("no PostgreSQL 15 cluster");
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    OnClients(clients, [&](int) {
      for (int k = 0; k < ConnectionsPerClient; ++k) PQfinish(PQconnectdb(pg.conninfo.c_str()));
    });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * ConnectionsPerClient);
}

void BM_RoundTrip_postgres(benchmark::State& state) {
  Postgres& pg = Pg();
  if (!pg.started) return state.SkipWithError("no PostgreSQL 15 cluster");
  const int clients = static_cast<int>(state.range(0));
  std::vector<PGconn*> open;
  for (int i = 0; i < clients; ++i) {
    open.push_back(PQconnectdb(pg.conninfo.c_str()));
    if (PQstatus(open.back()) != CONNECTION_OK) {
      for (PGconn* c : open) PQfinish(c);
      return state.SkipWithError("PostgreSQL login failed");
    }
  }
  for (auto _ : state)
    OnClients(clients, [&](int i) {
      for (int r = 0; r < RoundTripsPerClient; ++r) PQclear(PQexec(open[static_cast<std::size_t>(i)], "SELECT 1"));
    });
  for (PGconn* c : open) PQfinish(c);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * RoundTripsPerClient);
}

#define CLIENTS ->Arg(1)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ConnectLoginLogout_varnex) CLIENTS;
BENCHMARK(BM_ConnectLoginLogout_postgres) CLIENTS;
BENCHMARK(BM_RoundTrip_varnex) CLIENTS;
BENCHMARK(BM_RoundTrip_postgres) CLIENTS;

}  // namespace
}  // namespace varnex

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
