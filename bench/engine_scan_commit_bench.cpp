// Scan imports through the storage engine next to SQLite: each scan is one transaction of 900
// rows into a table with a unique primary key and two secondary indexes, committed with a sync
// to disk. SQLite does the same rows (synchronous=FULL, its default rollback journal) in the
// same run, scan by scan in turn. Prints scans per second of both, the ratio, and the OS calls
// of one engine commit.
//
//   engine_scan_commit_bench [--benchmark_filter=...]
//   TRIVOK_BENCH_SCANS (default 200), TRIVOK_BENCH_DIR (default the temp folder),
//   TRIVOK_BENCH_INDEX_CACHE (the engine's MaxIndexBufferSize in bytes; default its own).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/cursor/varnexcu_cursor.h"
#include "engine/support/varnexlb_osfault.h"

namespace varnex {
namespace {

constexpr int RowsPerScan = 900;

int Scans() {
  const char* v = getenv("TRIVOK_BENCH_SCANS");
  const int n = v ? atoi(v) : 0;
  return n > 0 ? n : 200;
}

// A scratch folder on the file system the benchmark measures.
class BenchDir {
 public:
  BenchDir() {
    const char* base = getenv("TRIVOK_BENCH_DIR");
    std::string pattern =
        ((base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
         "varnex-scan-XXXXXX")
            .string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Root() const { return path_; }

 private:
  std::string path_;
};

// The row POS of scan Scan: ID, PC_ID, POS, NAME (programs shared by many PCs, so the name
// index takes rows everywhere), UNINSTALL.
struct TRow {
  std::int32_t Id, PC, Pos;
  std::string Name, Uninstall;
};
TRow MakeRow(int Scan, int Pos) {
  TRow r;
  r.Id = Scan * RowsPerScan + Pos + 1;
  r.PC = Scan + 1;
  r.Pos = Pos + 1;
  const int program = (Pos * 7919 + Scan * 31) % 5000;
  r.Name = "Program " + std::to_string(program) + " Suite";
  r.Uninstall = "MsiExec.exe /X{" + std::to_string(program * 104729 % 1000003) + "-0000-1111-2222}";
  return r;
}

class EngineImport {
 public:
  explicit EngineImport(const std::string& Dir) {
    engine_.Initialize("varnex.lck");
    if (const char* cache = getenv("TRIVOK_BENCH_INDEX_CACHE"); cache && atoi(cache) > 0) {
      engine_.MaxIndexBufferSize = static_cast<std::uint32_t>(atoi(cache));
    }
    session_ = engine_.StartSession();
    db_ = session_->OpenDatabase("DB", Dir + "/", false, false, false);
    std::vector<TVARNEXIndexDefinition> indexes(32, TVARNEXIndexDefinition{});
    indexes[0] = testing::Index("", {1}, true);
    indexes[1] = testing::Index("ByPC", {2, 3});
    indexes[2] = testing::Index("ByName", {4});
    std::vector<TVARNEXFieldDefinition> fields = {
        testing::Field(1, "ID", dtInteger), testing::Field(2, "PC_ID", dtInteger),
        testing::Field(3, "POS", dtInteger), testing::Field(4, "NAME", dtString, 100),
        testing::Field(5, "UNINSTALL", dtString, 200)};
    {
      TVARNEXCursor create(db_);
      create.SetTableName("T");
      create.Exclusive = true;
      create.CreateTable(0, 1, 0, false, "", "bench", 4096, 512, 0, nullptr, {}, {}, false,
                         static_cast<std::uint16_t>(fields.size()), fields, 2, indexes, false);
    }
    cursor_ = std::make_unique<TVARNEXCursor>(db_);
    cursor_->SetTableName("T");
    cursor_->OpenCursor();
    record_.resize(cursor_->RecordSize());
  }
  ~EngineImport() {
    cursor_.reset();
    engine_.CloseSession(session_);
  }

  void Scan(int Number) {
    db_->StartTransaction(false, {});
    for (int pos = 0; pos < RowsPerScan; ++pos) {
      const TRow r = MakeRow(Number, pos);
      cursor_->InitRecord(record_.data());
      cursor_->PutField(1, record_.data(), &r.Id);
      cursor_->PutField(2, record_.data(), &r.PC);
      cursor_->PutField(3, record_.data(), &r.Pos);
      cursor_->PutField(4, record_.data(), r.Name.c_str());
      cursor_->PutField(5, record_.data(), r.Uninstall.c_str());
      cursor_->AppendRecord(record_.data());
    }
    const auto start = std::chrono::steady_clock::now();
    db_->CommitTransaction(true, true, false);
    CommitTime += std::chrono::steady_clock::now() - start;
  }

  // Spent in the commits so far.
  std::chrono::duration<double> CommitTime{0};

 private:
  TVARNEXEngineManager engine_;
  TVARNEXSessionManager* session_ = nullptr;
  TVARNEXDatabaseManager* db_ = nullptr;
  std::unique_ptr<TVARNEXCursor> cursor_;
  std::vector<std::uint8_t> record_;
};

class SqliteImport {
 public:
  explicit SqliteImport(const std::string& Dir) {
    if (sqlite3_open((Dir + "/bench.db").c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, PC_ID INTEGER, POS INTEGER, NAME VARCHAR(100), "
         "UNINSTALL VARCHAR(200))");
    Exec("CREATE INDEX ByPC ON T (PC_ID, POS)");
    Exec("CREATE INDEX ByName ON T (NAME)");
    if (sqlite3_prepare_v2(db_, "INSERT INTO T VALUES (?, ?, ?, ?, ?)", -1, &insert_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }
  ~SqliteImport() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  void Scan(int Number) {
    Exec("BEGIN");
    for (int pos = 0; pos < RowsPerScan; ++pos) {
      const TRow r = MakeRow(Number, pos);
      sqlite3_bind_int(insert_, 1, r.Id);
      sqlite3_bind_int(insert_, 2, r.PC);
      sqlite3_bind_int(insert_, 3, r.Pos);
      sqlite3_bind_text(insert_, 4, r.Name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert_, 5, r.Uninstall.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(insert_);
    }
    Exec("COMMIT");
  }

 private:
  void Exec(const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "sqlite3_exec";
      sqlite3_free(error);
      throw std::runtime_error(text);
    }
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

double EngineRate = 0, SqliteRate = 0;

// Scans() scans into both, one after the other scan by scan (so that a change in the load of
// the machine falls on both alike); scans per second of each.
void BM_ScansSideBySide(benchmark::State& state) {
  for (auto _ : state) {
    BenchDir engineDir, sqliteDir;
    EngineImport engine(engineDir.Root());
    SqliteImport sqlite(sqliteDir.Root());
    std::chrono::duration<double> engineTime{0}, sqliteTime{0};
    const int scans = Scans();
    for (int s = 0; s < scans; ++s) {
      auto start = std::chrono::steady_clock::now();
      engine.Scan(s);
      auto middle = std::chrono::steady_clock::now();
      sqlite.Scan(s);
      auto end = std::chrono::steady_clock::now();
      engineTime += middle - start;
      sqliteTime += end - middle;
    }
    EngineRate = scans / engineTime.count();
    SqliteRate = scans / sqliteTime.count();
    state.SetIterationTime(engineTime.count());
    state.counters["engine_scans_per_s"] = EngineRate;
    state.counters["sqlite_scans_per_s"] = SqliteRate;
    state.counters["ratio"] = EngineRate / SqliteRate;
    state.counters["engine_commit_share"] = engine.CommitTime.count() / engineTime.count();
  }
}
BENCHMARK(BM_ScansSideBySide)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The OS calls of the engine's commits (through the fault-injecting twin, nothing armed),
// averaged over ten scans after ten to warm up.
void BM_EngineCommitCalls(benchmark::State& state) {
  for (auto _ : state) {
    BenchDir dir;
    EngineImport import(dir.Root());
    TVARNEXFaultInjectingOSServices counter;
    for (int s = 0; s < 10; ++s) import.Scan(s);
    TVARNEXScopedOSServices use(counter);
    for (int s = 10; s < 20; ++s) import.Scan(s);
    const std::pair<const char*, TVARNEXFaultOp> ops[] = {{"reads", TVARNEXFaultOp::Read},
                                                          {"writes", TVARNEXFaultOp::Write},
                                                          {"seeks", TVARNEXFaultOp::Seek},
                                                          {"syncs", TVARNEXFaultOp::Sync}};
    for (const auto& [name, op] : ops) state.counters[name] = static_cast<double>(counter.Calls(op)) / 10;
  }
}
BENCHMARK(BM_EngineCommitCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnex

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (varnex::EngineRate > 0 && varnex::SqliteRate > 0) {
    std::printf("%d scans of %d rows, synced commits: engine %.1f scans/s, SQLite %.1f scans/s, ratio %.2fx\n",
                varnex::Scans(), varnex::RowsPerScan, varnex::EngineRate, varnex::SqliteRate,
                varnex::EngineRate / varnex::SqliteRate);
  }
  return 0;
}
