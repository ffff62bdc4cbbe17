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

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/server/varnexsv_cursorrequests.h"
#include "engine/server/varnexsv_frame.h"
#include "engine/server/varnexsv_install.h"
#include "engine/server/varnexsv_socket.h"
#include "bench/postgres_cluster.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using bench::Postgres;

// Both sides log in with this one password: it goes into the server's user "bench" and into the
// PostgreSQL cluster.
constexpr const char* Password = "bench-Password-1";
// Per client and iteration, so 8 clients make 8 * 4 = 32 logins in one iteration.
constexpr int ConnectionsPerClient = 4;
constexpr int RoundTripsPerClient = 200;

// ---- Our server ------------------------------------------------------------------------------

struct OurServer {
  // The order matters: the engine is marked as a server before Initialize, the server is built on
  // the initialized engine, and the limits and the user are in its configuration before
  // StartMainServer. The port is read back from the listening socket after that, and the clients
  // connect to this number.
  OurServer() {
    char tmpl[] = "/tmp/varnexsrv_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    engine.IsServer = true;
    engine.Initialize("varnex.lck");
    InstallDatabaseServer(engine);
    TVARNEXServerSettings settings;
    settings.ConfigFileName = (dir / "Bench").string();
    settings.ConfigPassword = "bench-config";
    settings.EncryptionPassword = "bench-wire";
    settings.MainAddress = "127.0.0.1";
    settings.AdminAddress = "127.0.0.1";
    server = std::make_unique<TVARNEXDatabaseServer>(engine, settings, false);
    TVARNEXServerConfig config;
    // Read, change, write back: the other settings of the server keep the values GetServer
    // delivered.
    server->Configuration().GetServer(config);
    config.MaxConnections = 1000;
    server->Configuration().ModifyServer(config);
    TVARNEXServerUser user;
    user.Password = Password;
    // The user has a limit of its own besides the server's; both lie far above the 32 clients of
    // the largest run.
    user.MaxConnections = 1000;
    server->Configuration().AddUser("bench", user);
    server->StartMainServer();
    port = server->MainServer().SocketWrapper().LocalPort();
  }
  ~OurServer() {
    // The server goes before its folder is removed and before the engine it was built on, which is
    // destroyed after this body.
    server.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  TVARNEXEngineManager engine;
  std::unique_ptr<TVARNEXDatabaseServer> server;
  std::int32_t port = 0;
};

// Built by the first caller and shared by the later ones. The benchmarks call it ahead of their
// timed loops, so the start of the server is not measured.
OurServer& Ours() {
  static OurServer server;
  return server;
}

// One client connection speaking the frame by hand.
class Client {
 public:
  // Compression: the zlib level of the client's messages (the server answers at it);
  // Encrypted: every message after the connect goes through the wire cipher.
  explicit Client(OurServer& s, int Compression = 0, bool Encrypted = false)
      : server_(s), writer_(s.engine), reader_(s.engine), compression_(Compression), encrypted_(Encrypted) {
    socket_.SetAddress("127.0.0.1");
    socket_.SetPort(s.port);
    socket_.Open(true);
    // Must be the password the server has as EncryptionPassword, or the two ends would not
    // understand each other's encrypted messages.
    MakeWireCipher(s.engine, "bench-wire", cipher_);
  }
  // Sends one request and waits for its answer. The result is the code of the reply, which callers
  // compare with 0 for success; -2 means the request was not sent, -1 that no complete, decodable
  // reply came in time. The reply's items stay in reader_ until the next Exchange, so they must be
  // unpacked before that.
  int Exchange(std::uint16_t code, const std::function<void(TVARNEXMessageWriter&)>& items = {}) {
    // The connect request goes out in clear even for an encrypted client, because it carries the
    // flag that announces the encryption.
    TVARNEXCryptoContext* cipher = encrypted_ && code != REQUEST_CONNECTPARAMS ? &cipher_ : nullptr;
    writer_.BeginPack(code);
    if (items) items(writer_);
    writer_.EndPack({.Compression = compression_, .Cipher = cipher});
    if (!SendMessage(socket_.Wrapper(), writer_.Data(), writer_.TotalSize())) return -2;
    // For these two requests no reply is read; 0 says no more than that the message was sent.
    if (code == REQUEST_LOGOUT || code == REQUEST_PING) return 0;
    if (ReceiveMessage(socket_.Wrapper(), reader_, 5000) != rrComplete || !reader_.Decode(cipher)) return -1;
    return reader_.Code();
  }
  TVARNEXMessageReader& Reply() { return reader_; }
  // Two exchanges that must both answer 0: first the wire version and the encryption flag, then
  // the login block with name and password. Other requests come after it on the same connection.
  bool LogIn() {
    if (Exchange(REQUEST_CONNECTPARAMS, [&](TVARNEXMessageWriter& w) {
          w.PackValue(EngineWireVersion);
          w.PackValue<std::uint8_t>(encrypted_ ? 1 : 0);
          w.PackString("BENCH/1");
          w.PackValue<std::uint32_t>(1);
        }) != 0)
      return false;
    // The login block gets a cipher context of its own, so that building it leaves the state of
    // cipher_, which serves the messages, untouched. It is built this way for unencrypted clients
    // too.
    TVARNEXCryptoContext cipher;
    MakeWireCipher(server_.engine, "bench-wire", cipher);
    const TVARNEXByteBuffer block = BuildLoginBlock(server_.engine, cipher, "bench", Password);
    return Exchange(REQUEST_LOGIN, [&](TVARNEXMessageWriter& w) {
             // The length goes first as a 32-bit integer, then the raw bytes of the block.
             w.PackValue(static_cast<std::int32_t>(block.size()));
             w.Pack(block.data(), static_cast<std::uint32_t>(block.size()));
           }) == 0;
  }
  // Request 40 with the six session parameters a remote session sends (flush, strict change
  // detection, lock retries, lock wait, lock protocol, progress); 0 when served.
  int SessionParams() {
    return Exchange(REQUEST_SESSIONPARAMS, [](TVARNEXMessageWriter& w) {
      // The explicit template types fix the width of each item on the wire: a bare 0 would be
      // packed as an int. Here the retries are 15 and the lock wait is 100.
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
  // A reference: the server has to outlive its clients. The one from Ours() does, as it lives
  // until the program exits.
  OurServer& server_;
  TVARNEXTCPClientSocket socket_;
  TVARNEXMessageWriter writer_;
  TVARNEXMessageReader reader_;
  int compression_;
  bool encrypted_;
  TVARNEXCryptoContext cipher_;
};

// Runs work(i) for each client on its own thread and returns when the last has finished, so an
// iteration lasts as long as its slowest client, thread start included. The index is captured by
// value because the loop goes on changing i while the threads start. An exception leaving work
// would end the process, as with any std::thread.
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
        // A new Client for each round, so the TCP connect and the whole login are inside the
        // measured time.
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
  // Connected and logged in before the loop, which leaves just the requests to be timed. Each
  // thread uses the client of its own index, since a Client has one writer and one reader and no
  // lock.
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < clients; ++i) {
    open.push_back(std::make_unique<Client>(s));
    if (!open.back()->LogIn()) return state.SkipWithError("login failed");
  }
  // Set from several threads, hence atomic; the benchmark's own thread looks at it after the loop,
  // when the workers are joined.
  std::atomic<bool> failed{false};
  for (auto _ : state)
    OnClients(clients, [&](int i) {
      for (int r = 0; r < RoundTripsPerClient; ++r)
        if (open[static_cast<std::size_t>(i)]->SessionParams() != 0) failed = true;
    });
  // Ahead of the check, so the connections are logged out after a failed run as well.
  for (auto& c : open) c->LogOut();
  if (failed) return state.SkipWithError("request 40 not served");
  // With 8 clients an iteration counts 8 * 200 = 1600 requests.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * RoundTripsPerClient);
}

// ---- PostgreSQL ------------------------------------------------------------------------------

Postgres& Pg() {
  // The cluster is started by the first PostgreSQL benchmark that runs; when that did not work,
  // started is false and each of them skips itself.
  static Postgres pg(Password);
  return pg;
}

// Clients logged-in connections; none when one fails.
std::vector<PGconn*> PgConnections(Postgres& pg, int clients) {
  // The caller owns the connections and must pass each to PQfinish. libpq returns an object for a
  // failed connect too, so the failed one is released here along with those before it.
  std::vector<PGconn*> open;
  for (int i = 0; i < clients; ++i) {
    open.push_back(PQconnectdb(pg.conninfo.c_str()));
    if (PQstatus(open.back()) != CONNECTION_OK) {
      for (PGconn* c : open) PQfinish(c);
      return {};
    }
  }
  return open;
}

void BM_ConnectLoginLogout_postgres(benchmark::State& state) {
  Postgres& pg = Pg();
  if (!pg.started) return state.SkipWithError("no PostgreSQL 15 cluster");
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    OnClients(clients, [&](int) {
      // PQconnectdb returns when the login is complete or has failed, and PQfinish closes the
      // session: the same span as LogIn and LogOut on our side.
      for (int k = 0; k < ConnectionsPerClient; ++k) PQfinish(PQconnectdb(pg.conninfo.c_str()));
    });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * ConnectionsPerClient);
}

void BM_RoundTrip_postgres(benchmark::State& state) {
  Postgres& pg = Pg();
  if (!pg.started) return state.SkipWithError("no PostgreSQL 15 cluster");
  const int clients = static_cast<int>(state.range(0));
  std::vector<PGconn*> open = PgConnections(pg, clients);
  if (open.empty()) return state.SkipWithError("PostgreSQL login failed");
  for (auto _ : state)
    OnClients(clients, [&](int i) {
      // PQexec waits for the full answer, which makes each call one round trip; the result has to
      // be freed with PQclear. A PGconn must not be used by two threads at once, so each thread
      // keeps to its own.
      for (int r = 0; r < RoundTripsPerClient; ++r) PQclear(PQexec(open[static_cast<std::size_t>(i)], "SELECT 1"));
    });
  for (PGconn* c : open) PQfinish(c);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * RoundTripsPerClient);
}

// ---- Record blocks ---------------------------------------------------------------------------
// A 100,000-row table read by blocks of 100 (requests 1290 and 1270) next to the local cursor's
// block reads on the same folder and PostgreSQL's FETCH 100 through a cursor.

constexpr std::int32_t BlockRows = 100000;
// Typed as a 32-bit integer because PackValue sends it as it stands in the block requests. The
// table makes 100,000 / 100 = 1000 full blocks.
constexpr std::int32_t BlockRecords = 100;

// Items: ID integer (unique primary), NAME string 30, AMOUNT float, served as "Bench".
struct BlockTable {
  // Fills the table through a second, local engine and then registers its folder with the server.
  // Calling Ours() first puts the folder inside the server's, and as statics are destroyed in
  // reverse order of their construction, this object is gone before OurServer removes that folder.
  BlockTable() {
    OurServer& s = Ours();
    folder = s.dir / "blocks";
    fs::create_directories(folder);
    local.Initialize("varnex.lck");
    database = local.StartSession()->OpenDatabase("Local", folder.string() + "/", false, false, false);
    auto* c = new TVARNEXCursor(database);
    c->SetTableName("Items");
    c->Exclusive = true;
    std::vector<TVARNEXFieldDefinition> fields(3);
    const std::uint8_t types[] = {dtInteger, dtString, dtFloat};
    const char* names[] = {"ID", "NAME", "AMOUNT"};
    // Field numbers start at 1, the vector at 0.
    for (std::uint16_t k = 0; k < 3; ++k) {
      fields[k].FieldNum = static_cast<std::uint16_t>(k + 1);
      fields[k].FieldName.Set(names[k]);
      fields[k].DataType = types[k];
    }
    fields[1].Length = 30;
    // Slot 0 holds the primary index, unique on field 1 (ID); the count of secondary indexes
    // passed to CreateTable is 0.
    std::vector<TVARNEXIndexDefinition> indexes(32);
    indexes[0].KeyUnique = 1;
    indexes[0].KeyFields[0] = 1;
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, true, 3, fields, 0, indexes, true);
    std::vector<std::uint8_t> r(c->RecordSize());
    // Row 4 is "item number 4" with 4 * 1.25 = 5.0, the same values the PostgreSQL table gets from
    // its INSERT. PutField takes addresses, so each value sits in a variable first.
    for (std::int32_t id = 1; id <= BlockRows; ++id) {
      c->InitRecord(r.data());
      const std::string name = "item number " + std::to_string(id);
      const double amount = id * 1.25;
      c->PutField(1, r.data(), &id);
      c->PutField(2, r.data(), name.c_str());
      c->PutField(3, r.data(), &amount);
      c->AppendRecord(r.data());
    }
    recordSize = c->RecordSize();
    // The cursor held the table exclusively, so it is closed before the server gets to know the
    // folder.
    delete c;
    bool invalid = false;
    s.server->Configuration().AddDatabase("Bench", {"blocks", folder.string()}, invalid);
    // The right names the database, which therefore has to be added first. Reading is enough for
    // these benchmarks.
    s.server->Configuration().AddDatabaseUser("Bench", "bench", RightBit(drRead));
  }
  fs::path folder;
  TVARNEXEngineManager local;
  TVARNEXDatabaseManager* database = nullptr;
  std::uint32_t recordSize = 0;
};

BlockTable& Blocks() {
  static BlockTable table;
  return table;
}

// A logged-in client with Items open on a cursor; 0 as the cursor when something failed.
std::int32_t OpenItems(Client& c) {
  // Each step needs the handle from the reply before it: login, then the database, then a cursor
  // on that database, then the table opened on the cursor. A handle is unpacked right after its
  // exchange, because the next one reuses the reader.
  if (!c.LogIn()) return 0;
  if (c.Exchange(REQUEST_OPENDATADIR, [](TVARNEXMessageWriter& w) {
        w.PackString("Bench");
        w.PackValue<std::uint8_t>(0);
      }) != 0)
    return 0;
  const auto database = c.Reply().UnpackValue<std::uint32_t>();
  if (c.Exchange(REQUEST_CREATECURSOR, [&](TVARNEXMessageWriter& w) { w.PackValue(database); }) != 0) return 0;
  const auto cursor = c.Reply().UnpackValue<std::int32_t>();
  const int opened = c.Exchange(REQUEST_OPENCURSOR, [&](TVARNEXMessageWriter& w) {
    w.PackValue(cursor);
    w.PackString("Items");
    w.PackValue<std::uint8_t>(0);
    w.PackValue<std::uint8_t>(1);
  });
  return opened == 0 ? cursor : 0;
}

// Every record by blocks; the records read, -1 on a failed request.
std::int64_t ReadAllBlocks(Client& c, std::int32_t cursor) {
  std::int64_t rows = 0;
  // The first request starts at the beginning of the table and the later ones continue from there,
  // so the same cursor can be read again in the next iteration.
  for (std::uint16_t code = REQUEST_READFIRSTRECORDBLOCK;; code = REQUEST_READNEXTRECORDBLOCK) {
    if (c.Exchange(code, [&](TVARNEXMessageWriter& w) {
          w.PackValue(cursor);
          w.PackValue(BlockRecords);
        }) != 0)
      return -1;
    TVARNEXMessageReader& r = c.Reply();
    const auto result = r.UnpackValue<std::uint16_t>();
    // Items come out in the order they were packed: ten stand between the result and the record
    // count and are passed over to reach it.
    for (int i = 0; i < 10; ++i) r.SkipUnpack();
    rows += r.UnpackValue<std::int32_t>();
    // A result other than 0 ends the reading. It is tested after the count was added, so records
    // that come with the last reply are included.
    if (result != 0) return rows;
  }
}

// Arguments: clients, compression level, encrypted.
void BM_ReadBlocks_varnex(benchmark::State& state) {
  OurServer& s = Ours();
  BlockTable& table = Blocks();
  const int clients = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Client>> open;
  std::vector<std::int32_t> cursors;
  for (int i = 0; i < clients; ++i) {
    open.push_back(std::make_unique<Client>(s, static_cast<int>(state.range(1)), state.range(2) != 0));
    cursors.push_back(OpenItems(*open.back()));
    if (cursors.back() == 0) return state.SkipWithError("opening Items failed");
  }
  std::atomic<std::int64_t> rows{0};
  std::atomic<bool> failed{false};
  for (auto _ : state)
    OnClients(clients, [&](int i) {
      const std::int64_t n = ReadAllBlocks(*open[static_cast<std::size_t>(i)], cursors[static_cast<std::size_t>(i)]);
      // A failed request gives -1 and is caught here as well. The -1 added to the total does no
      // harm, as a failed run is skipped before the total is used.
      if (n != BlockRows) failed = true;
      rows += n;
    });
  for (auto& c : open) c->LogOut();
  if (failed) return state.SkipWithError("a read did not return every record");
  state.SetItemsProcessed(rows.load());
  // Counted by record size, not by bytes on the wire, so that the rates of the compression levels
  // can be compared with each other.
  state.SetBytesProcessed(rows.load() * table.recordSize);
}

void BM_ReadBlocks_localCursor(benchmark::State& state) {
  BlockTable& table = Blocks();
  auto* c = new TVARNEXCursor(table.database);
  c->SetTableName("Items");
  c->ReadOnly = true;
  c->OpenCursor();
  std::vector<std::uint8_t> records(BlockRecords * c->RecordSize()), marks(BlockRecords * c->BookmarkSize());
  std::int64_t rows = 0;
  for (auto _ : state) {
    // The count goes both ways: in with the room in the buffers, out with the records read. It is
    // set to 100 again before each call, or a short block would shrink the next request.
    std::int32_t n = BlockRecords;
    std::uint16_t result = c->ReadFirstRecordBlock(n, records.data(), marks.data());
    rows += n;
    while (result == 0) {
      n = BlockRecords;
      result = c->ReadNextRecordBlock(n, records.data(), marks.data());
      rows += n;
    }
  }
  delete c;
  state.SetItemsProcessed(rows);
  state.SetBytesProcessed(rows * table.recordSize);
}

void BM_Fetch100_postgres(benchmark::State& state) {
  Postgres& pg = Pg();
  if (!pg.started) return state.SkipWithError("no PostgreSQL 15 cluster");
  const int clients = static_cast<int>(state.range(0));
  std::vector<PGconn*> open = PgConnections(pg, clients);
  if (open.empty()) return state.SkipWithError("PostgreSQL login failed");
  // Done once per process, on the first connection, and remembered for the runs with other client
  // counts.
  static const bool made = [&] {
    const std::string make =
        "CREATE TABLE IF NOT EXISTS items (id integer PRIMARY KEY, name varchar(30), amount float8);"
        "TRUNCATE items; INSERT INTO items SELECT g, 'item number ' || g, g * 1.25 FROM generate_series(1, " +
        std::to_string(BlockRows) + ") g; ANALYZE items;";
    PGresult* r = PQexec(open[0], make.c_str());
    // For several statements in one string PQexec returns the last result, here ANALYZE's, and
    // stops at the first error; this one status therefore covers them all.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }();
  if (!made) {
    for (PGconn* c : open) PQfinish(c);
    return state.SkipWithError("PostgreSQL table not made");
  }
  std::atomic<std::int64_t> rows{0}, bytes{0};
  for (auto _ : state)
    OnClients(clients, [&](int i) {
      PGconn* c = open[static_cast<std::size_t>(i)];
      // A cursor without HOLD lives inside a transaction, hence BEGIN here and COMMIT after the
      // last fetch.
      PQclear(PQexec(c, "BEGIN; DECLARE items_cursor NO SCROLL CURSOR FOR SELECT * FROM items ORDER BY id"));
      for (;;) {
        // The same block size as BlockRecords. The end shows as an empty result, so a full read
        // takes 1000 fetches with rows and one without.
        PGresult* r = PQexec(c, "FETCH 100 FROM items_cursor");
        const int n = PQntuples(r);
        std::int64_t b = 0;
        // PQexec delivers values as text, so this adds text lengths: row 4 counts 1 + 13 + 1 = 15
        // bytes. The other two block benchmarks count fixed record sizes instead.
        for (int row = 0; row < n; ++row)
          for (int f = 0; f < 3; ++f) b += PQgetlength(r, row, f);
        PQclear(r);
        rows += n;
        bytes += b;
        if (n == 0) break;
      }
      PQclear(PQexec(c, "CLOSE items_cursor; COMMIT"));
    });
  for (PGconn* c : open) PQfinish(c);
  state.SetItemsProcessed(rows.load());
  state.SetBytesProcessed(bytes.load());
}

// Real time, because the work is done on other threads: the CPU time of the benchmark's own thread
// would leave it out.
#define CLIENTS ->Arg(1)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ConnectLoginLogout_varnex) CLIENTS;
BENCHMARK(BM_ConnectLoginLogout_postgres) CLIENTS;
BENCHMARK(BM_RoundTrip_varnex) CLIENTS;
BENCHMARK(BM_RoundTrip_postgres) CLIENTS;
// All combinations: 3 client counts * 3 compression levels * 2 encryption settings = 18 runs.
BENCHMARK(BM_ReadBlocks_varnex)
    ->ArgsProduct({{1, 8, 32}, {0, 1, 6}, {0, 1}})
    ->ArgNames({"clients", "compression", "encrypted"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBlocks_localCursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch100_postgres) CLIENTS;

}  // namespace
}  // namespace varnex

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The server, the table and the cluster are function statics, so they are taken down after this
  // return, the last one built first.
  return 0;
}
