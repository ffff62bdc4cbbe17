// The server configuration's costs that hold its one lock or a login:
//   - a save of 500 users, 100 databases and 50 events (the time every other operation waits),
//     next to SQLite writing the same rows in one transaction with synchronous=FULL;
//   - LoginUser at the hash iteration count, next to `openssl kdf ... PBKDF2` at the same count
//     (a process start included) and a bare PKCS5_PBKDF2_HMAC call.
// Files go to $TRIVOK_BENCH_DIR or /var/tmp (a real disk, so that the syncs count).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/server/varnexsv_config.h"

namespace {

using namespace varnex;
namespace fs = std::filesystem;

// Times a whole-configuration save and a password login against outside yardsticks doing
// comparable work. Each benchmark that writes files makes its own new folder, does its set-up
// before the timed loop and removes the folder after it. The save side fills a configuration
// object and then changes one setting per iteration, while the SQLite side replaces all its rows
// in one transaction per iteration. The login and the two PBKDF2 benchmarks get their iteration
// count from the same constant through state.range(0), so their times can be read side by side.
// Most set-up failures abort the process, so no time is reported for work that was not done.
constexpr int kUsers = 500, kDatabases = 100, kEvents = 50;

// An unset and an empty TRIVOK_BENCH_DIR both fall back to /var/tmp. mkdtemp replaces the six X
// characters inside tmpl itself, which is why the string is not const, and creates the folder
// under a name not used before. The caller must remove it.
fs::path BenchFolder() {
  const char* base = std::getenv("TRIVOK_BENCH_DIR");
  std::string tmpl = std::string(base && *base ? base : "/var/tmp") + "/varnexsv_bench_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

// The database rights use i * 5 + u, so database 0 gets user0 to user4 and database 99 gets
// user495 to user499: 500 entries, with every user in exactly one database. The users must be
// added under these same names, so a change of kUsers or kDatabases needs the other checked too.
// Every 50th user has the third field set, ten in all.
void Fill(TVARNEXFileServerConfiguration& c, const fs::path& dir) {
  for (int i = 0; i < kUsers; ++i) {
    c.AddUser("user" + std::to_string(i), {"password" + std::to_string(i), 10, i % 50 == 0, "a user of the bench"});
  }
  bool invalid = false;
  for (int i = 0; i < kDatabases; ++i) {
    const std::string name = "db" + std::to_string(i);
    c.AddDatabase(name, {"a database", (dir / name).string()}, invalid);
    for (int u = 0; u < 5; ++u) c.AddDatabaseUser(name, "user" + std::to_string(i * 5 + u), 0x7FF);
  }
  for (int i = 0; i < kEvents; ++i) {
    TVARNEXServerEvent e;
    e.Description = "an event";
    e.RunType = rtDaily;
    c.AddEvent("event" + std::to_string(i), e);
  }
}

void BM_ConfigurationSave(benchmark::State& state) {
  const fs::path dir = BenchFolder();
  TVARNEXEngineManager engine;
  TVARNEXFileServerConfiguration c(engine, nullptr);
  c.ConfigFile = (dir / "Bench.scf").string();
  c.DefaultAdminPassword = "bench";
  // One iteration keeps the hashing of 500 passwords out of the set-up time. It has to be set
  // before Fill adds the users.
  c.HashIterations = 1;
  std::string error;
  if (!c.ReadFromFile(error)) std::abort();
  Fill(c, dir);
  TVARNEXServerConfig s;
  c.GetServer(s);
  int i = 0;
  for (auto _ : state) {
    // The value runs 1, 2, ... 99, 0, 1, so two calls in a row never carry the same number and
    // each ModifyServer is given a real change.
    s.MaxDeadSessions = ++i % 100;
    c.ModifyServer(s);  // one change, one whole save
  }
  // Read after the loop and before remove_all, so it is the size of the file as the last save left
  // it.
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(dir / "Bench.scf"));
  fs::remove_all(dir);
}
BENCHMARK(BM_ConfigurationSave)->Unit(benchmark::kMillisecond);

// Takes several statements separated by semicolons and runs them in order. The first failure
// aborts.
void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void BM_SqliteSameRows(benchmark::State& state) {
  const fs::path dir = BenchFolder();
  sqlite3* db = nullptr;
  if (sqlite3_open((dir / "bench.db").c_str(), &db) != SQLITE_OK) std::abort();
  // The setting belongs to this connection and is made outside a transaction, before any table is
  // written.
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db,
       "CREATE TABLE users(name TEXT PRIMARY KEY, fullname TEXT, password TEXT, description TEXT, admin INT, maxconn INT);"
       "CREATE TABLE dbs(name TEXT PRIMARY KEY, description TEXT, path TEXT);"
       "CREATE TABLE dbusers(db TEXT, pattern TEXT, rights INT);"
       "CREATE TABLE events(name TEXT PRIMARY KEY, description TEXT, runtype INT, startdate REAL, enddate REAL,"
       " starttime REAL, endtime REAL, interval INT, days BLOB, dom INT, dow INT, months BLOB, lastrun REAL)");
  // Hashed once, outside the loop, so that the SQLite side stores a password text of the real form
  // without paying for hashing.
  const std::string hash = HashServerPassword("password", 1);
  sqlite3_stmt *user, *database, *dbuser, *event;
  sqlite3_prepare_v2(db, "INSERT INTO users VALUES(?,'',?, 'a user of the bench',0,10)", -1, &user, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO dbs VALUES(?,'a database','\\var\\tmp\\db')", -1, &database, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO dbusers VALUES(?,?,2047)", -1, &dbuser, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO events VALUES(?,'an event',2,0,0,0,0,0,x'00000000000000',0,0,x'000000000000000000000000',0)",
                     -1, &event, nullptr);
  // The step must end in SQLITE_DONE, as an INSERT returns no rows. The reset makes the statement
  // ready for the next row but keeps its bound values.
  auto run = [](sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  };
  for (auto _ : state) {
    // The deletes share the transaction with the inserts. Without them the second iteration would
    // break the primary keys on name. Each iteration then inserts 500 + 100 + 500 + 50 = 1,150
    // rows and pays for one commit.
    Exec(db, "BEGIN; DELETE FROM users; DELETE FROM dbs; DELETE FROM dbusers; DELETE FROM events");
    for (int i = 0; i < kUsers; ++i) {
      const std::string name = "user" + std::to_string(i);
      // SQLITE_TRANSIENT makes SQLite copy the text, since the binding outlives the loop's local
      // string. The hash below may be SQLITE_STATIC because it lives until the function ends.
      sqlite3_bind_text(user, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(user, 2, hash.c_str(), -1, SQLITE_STATIC);
      run(user);
    }
    for (int i = 0; i < kDatabases; ++i) {
      const std::string name = "db" + std::to_string(i);
      sqlite3_bind_text(database, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      run(database);
      for (int u = 0; u < 5; ++u) {
        const std::string pattern = "user" + std::to_string(i * 5 + u);
        sqlite3_bind_text(dbuser, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(dbuser, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
        run(dbuser);
      }
    }
    for (int i = 0; i < kEvents; ++i) {
      const std::string name = "event" + std::to_string(i);
      sqlite3_bind_text(event, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      run(event);
    }
    Exec(db, "COMMIT");
  }
  // The statements go first: sqlite3_close refuses to close a connection that still has prepared
  // statements.
  for (sqlite3_stmt* st : {user, database, dbuser, event}) sqlite3_finalize(st);
  sqlite3_close(db);
  fs::remove_all(dir);
}
BENCHMARK(BM_SqliteSameRows)->Unit(benchmark::kMillisecond);

void BM_LoginUser(benchmark::State& state) {
  const fs::path dir = BenchFolder();
  TVARNEXEngineManager engine;
  TVARNEXFileServerConfiguration c(engine, nullptr);
  c.ConfigFile = (dir / "Login.scf").string();
  c.DefaultAdminPassword = "bench";
  // Set before AddUser, so that Sam's password is stored at the count under test.
  c.HashIterations = static_cast<std::uint32_t>(state.range(0));
  std::string error;
  if (!c.ReadFromFile(error)) std::abort();
  c.AddUser("Sam", {"Secret-1", 10, false, ""});
  for (auto _ : state) {
    // A refused login aborts, so the time can only be that of logins that succeeded.
    if (!c.LoginUser("Sam", "Secret-1")) std::abort();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LoginUser)->Arg(DefaultPasswordHashIterations)->Unit(benchmark::kMillisecond);

void BM_Pbkdf2Bare(benchmark::State& state) {
  unsigned char salt[16] = {}, out[32];
  for (auto _ : state) {
    // The 8 is the length of the password text. The 32 bytes asked for are one SHA-256 digest, so
    // PBKDF2 runs its iterations for a single block; a longer output would multiply the cost.
    PKCS5_PBKDF2_HMAC("Secret-1", 8, salt, sizeof salt, static_cast<int>(state.range(0)), EVP_sha256(), sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Pbkdf2Bare)->Arg(DefaultPasswordHashIterations)->Unit(benchmark::kMillisecond);

void BM_OpensslKdfCommand(benchmark::State& state) {
  // The password, digest, output length and count match the bare call. The command's output is
  // dropped, so only its exit status tells of a failure.
  const std::string command = "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:Secret-1"
                              " -kdfopt hexsalt:00112233445566778899aabbccddeeff -kdfopt iter:" +
                              std::to_string(state.range(0)) + " PBKDF2 >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("openssl kdf failed");
      break;
    }
  }
}
BENCHMARK(BM_OpensslKdfCommand)->Arg(DefaultPasswordHashIterations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
