// Login latency of 32 clients on the database server's main port (connect, log in, log out
// with the remote session client; median and 99th percentile) while an administrator saves
// changes in a loop over the admin port (a user added and deleted, an event modified; an
// event due every minute) next to the same 32 clients with no administrator at work; and
// PostgreSQL 15 logins on loopback while CREATE ROLE / DROP ROLE run in a loop. Every save of
// our configuration is a crash-safe file write under the configuration's lock. Goal: the busy
// 99th percentile within 2x of the idle one.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/postgres_cluster.h"
#include "engine/server/varnexsv_install.h"
#include "engine/server/varnexsv_remote.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times the logins of many client threads against two servers, each once at rest and once while a
// Background thread keeps changing accounts. Ours() and Pg() build their server on first use and
// keep it until the process exits, so the idle and the busy run of a side share one server.
// MeasureLogins takes the login as a callable and turns the pooled times into counters. In the
// busy runs Background must end before the administrator's connection it works on is closed.
constexpr const char* Password = "bench-Password-1";
constexpr const char* WirePassword = "bench-wire";
constexpr int Clients = 32;
constexpr int LoginsPerClient = 8;

TVARNEXRemoteSettings Login(std::int32_t Port, const std::string& User) {
  TVARNEXRemoteSettings remote;
  remote.Port = Port;
  remote.UserName = User;
  remote.Password = Password;
  remote.EncryptPassword = WirePassword;
  remote.Encrypted = true;
  return remote;
}

struct OurServer {
  OurServer() {
    char tmpl[] = "/tmp/varnexsrv_admin_bench_XXXXXX";
    // mkdtemp writes the folder's final name over the X's, so it needs a writable array, not a
    // string literal.
    dir = mkdtemp(tmpl);
    engine.IsServer = true;
    InstallDatabaseServer(engine);
    TVARNEXServerSettings settings;
    settings.ConfigFileName = (dir / "Bench").string();
    settings.ConfigPassword = "bench-config";
    settings.EncryptionPassword = WirePassword;
    settings.MainAddress = "127.0.0.1";
    settings.AdminAddress = "127.0.0.1";
    server = std::make_unique<TVARNEXDatabaseServer>(engine, settings, true);
    server->SetScheduledEventTimerInterval(1000);
    TVARNEXServerConfig config;
    // Read first and then written back, so that the connection limit is the one server setting
    // that changes.
    server->Configuration().GetServer(config);
    config.MaxConnections = 1000;
    server->Configuration().ModifyServer(config);
    for (const char* name : {"bench", "boss"}) {
      TVARNEXServerUser user;
      user.Password = Password;
      user.MaxConnections = 1000;
      // Compared as std::string: == on two const char* would compare addresses, not text.
      user.IsAdministrator = std::string(name) == "boss";
      server->Configuration().AddUser(name, user);
    }
    TVARNEXServerEvent event;
    event.RunType = rtMinute;
    event.Interval = 1;
    event.EndDate = 200000;
    event.EndTime = 0.99999;
    server->Configuration().AddEvent("Every minute", event);
    server->StartAdminServer();
    server->StartMainServer();
    // The settings above name addresses but no ports, so the ports are asked of the sockets once
    // both servers run.
    mainPort = server->MainServer().SocketWrapper().LocalPort();
    adminPort = server->AdminServer().SocketWrapper().LocalPort();
  }
  ~OurServer() {
    // The configuration file lies in dir, so the server has to go first; left to member
    // destruction it would end only after the folder was removed.
    server.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  TVARNEXEngineManager engine;
  std::unique_ptr<TVARNEXDatabaseServer> server;
  std::int32_t mainPort = 0, adminPort = 0;
};

OurServer& Ours() {
  // Built by the first call; if several client threads arrive together, the language makes the
  // others wait until it is complete.
  static OurServer server;
  return server;
}

// Runs Work in a loop on a thread of its own while it lives.
class Background {
 public:
  template <typename F>
  explicit Background(F Work) : thread_([this, Work] {
      while (!stop_.load()) Work();
    }) {}
  ~Background() {
    // The thread looks at stop_ between rounds only, so join waits for the current Work to finish.
    // Whatever Work captures by reference must therefore outlive this object, but need not outlive
    // it for longer.
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_ because members are initialised in this order and the new thread reads
  // stop_ at once.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Clients x LoginsPerClient timed logins; their median and 99th percentile as counters.
template <typename F>
void MeasureLogins(benchmark::State& state, F LoginOnce) {
  // Collects over all iterations: 3 iterations of 32 clients with 8 logins make 768 times.
  std::vector<double> all;
  for (auto _ : state) {
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int i = 0; i < Clients; ++i)
      threads.emplace_back([&] {
        // Each client gathers its own times and takes the lock once at its end, so waiting for the
        // lock is in no measured login.
        std::vector<double> mine;
        for (int k = 0; k < LoginsPerClient; ++k) {
          const auto start = Clock::now();
          // A failed login ends this client, and the times it had gathered are not added.
          if (!LoginOnce()) return;
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::lock_guard<std::mutex> g(lock);
        all.insert(all.end(), mine.begin(), mine.end());
      });
    for (auto& t : threads) t.join();
  }
  // Without this return the indexing below would read from an empty vector.
  if (all.empty()) return state.SkipWithError("no login succeeded");
  std::sort(all.begin(), all.end());
  state.counters["p50_ms"] = all[all.size() / 2];
  // With 768 sorted times the median is at index 384 and the 99th percentile at 768 * 99 / 100 =
  // 760.
  state.counters["p99_ms"] = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  state.SetItemsProcessed(static_cast<std::int64_t>(all.size()));
}

bool OurLogin() {
  OurServer& s = Ours();
  // A new session for each login, so the measured time covers its construction, the connection and
  // the logout too.
  TVARNEXSessionManager session(&s.engine);
  try {
    session.SetRemoteSession(s.engine.RemoteSessionFactory(session, Login(s.mainPort, "bench")));
    session.Remote->Connect();
    session.Remote->Login();
    session.Remote->Logout();
  } catch (const std::exception&) {
    return false;
  }
  session.SetRemoteSession(nullptr);
  return true;
}

void BM_Login_varnex_idle(benchmark::State& state) { MeasureLogins(state, OurLogin); }

void BM_Login_varnex_admin_saving(benchmark::State& state) {
  OurServer& s = Ours();
  TVARNEXSessionManager admin(&s.engine);
  admin.SetRemoteSession(s.engine.RemoteSessionFactory(admin, Login(s.adminPort, "boss")));
  admin.Remote->Connect();
  admin.Remote->Login();
  std::atomic<long> saves{0};
  {
    int n = 0;
    Background work([&] {
      TVARNEXServerUser user;
      user.Password = Password;
      user.MaxConnections = 5;
      // Names rotate through temp0 to temp3; each user is deleted in the round that added it, so
      // its name is free again when it comes round.
      const std::string name = "temp" + std::to_string(n++ % 4);
      admin.AddRemoteUser(name, user);
      admin.DeleteRemoteUser(name);
      TVARNEXServerEvent event;
      event.RunType = rtMinute;
      event.Interval = 1;
      event.EndDate = 200000;
      event.EndTime = 0.99999;
      event.Description = name;
      admin.ModifyRemoteEvent("Every minute", event);
      saves += 3;
    });
    MeasureLogins(state, OurLogin);
  }
  // Background has been joined at the end of the block, so the count is final and the admin
  // session is back in the hands of this thread alone.
  state.counters["admin_saves"] = static_cast<double>(saves.load());
  admin.Remote->Logout();
  admin.SetRemoteSession(nullptr);
}

bench::Postgres& Pg() {
  static bench::Postgres pg(Password);
  return pg;
}

bool PgLogin() {
  PGconn* c = PQconnectdb(Pg().conninfo.c_str());
  const bool ok = PQstatus(c) == CONNECTION_OK;
  // libpq hands back a connection object even for a failed login, and it has to be freed in either
  // case.
  PQfinish(c);
  return ok;
}

void BM_Login_postgres_idle(benchmark::State& state) {
  if (!Pg().started) return state.SkipWithError("no PostgreSQL 15 cluster");
  MeasureLogins(state, PgLogin);
}

void BM_Login_postgres_roles_changing(benchmark::State& state) {
  if (!Pg().started) return state.SkipWithError("no PostgreSQL 15 cluster");
  PGconn* admin = PQconnectdb(Pg().conninfo.c_str());
  if (PQstatus(admin) != CONNECTION_OK) {
    PQfinish(admin);
    return state.SkipWithError("PostgreSQL login failed");
  }
  {
    Background work([&] {
      // PQclear frees the result unread; the role is dropped in the same round, so the next CREATE
      // finds the name free.
      PQclear(PQexec(admin, "CREATE ROLE bench_temp LOGIN PASSWORD 'bench-Password-1'"));
      PQclear(PQexec(admin, "DROP ROLE bench_temp"));
    });
    MeasureLogins(state, PgLogin);
  }
  // Only after the block: until Background is joined, its thread may still be running a command on
  // this connection.
  PQfinish(admin);
}

// Real time, because the logins run on other threads and the CPU time of the benchmark's own
// thread would leave them out.
#define LOGINS ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Login_varnex_idle) LOGINS;
BENCHMARK(BM_Login_varnex_admin_saving) LOGINS;
BENCHMARK(BM_Login_postgres_idle) LOGINS;
BENCHMARK(BM_Login_postgres_roles_changing) LOGINS;

}  // namespace
}  // namespace varnex

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
