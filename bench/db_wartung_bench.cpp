// The maintenance run's optimisation: 40 tables of 5,000 rows each (a primary key, a text
// index, two texts), every table optimised in its natural order without a backup, as
// "Datenbank optimieren" does, in MB/s of the tables' files; beside SQLite's VACUUM of the
// same rows in the same 40 tables. Both sides' times are printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/SchemaTools.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"

namespace {

namespace fs = std::filesystem;
constexpr int kTables = 40, kRows = 5000;

std::string TableName(int i) { return "T" + std::to_string(100 + i); }

std::string Name(int r) { return "PC-" + std::to_string(r * 7919 % 100003); }
std::string Note(int r) { return "Software " + std::to_string(r % 997) + " Version " + std::to_string(r % 13) + ".0"; }

std::int64_t FolderBytes(const std::string& dir) {
  std::int64_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) n += static_cast<std::int64_t>(e.file_size());
  return n;
}

struct TLoaded {
  TLoaded() {
    char tmpl[] = "/tmp/trivok-wartung-bench-XXXXXX";
    root = mkdtemp(tmpl);
    engine_dir = root + "/Database";
    fs::create_directories(engine_dir);
    const std::string csv = root + "/rows.csv";
    {
      std::ofstream out(csv);
      for (int r = 1; r <= kRows; ++r) out << r << ",\"" << Name(r) << "\",\"" << Note(r) << "\"\n";
    }
    {
      client::LocalDatabase db(engine_dir);
      std::string script;
      for (int i = 0; i < kTables; ++i) {
        const std::string t = "\"" + TableName(i) + "\"";
        script += "CREATE TABLE " + t +
                  " (\"ID\" INTEGER NOT NULL, \"NAME\" VARCHAR(40), \"NOTE\" VARCHAR(80), PRIMARY KEY (\"ID\"));\n";
        script += "CREATE INDEX \"NAME_IDX\" ON " + t + " (\"NAME\");\n";
      }
      client::RunSchemaScript(db.Database(), script);
    }
    session.SetAutoSessionName(true);
    session.Open();
    table.SetSessionName(session.SessionName());
    table.SetDatabaseName(engine_dir);
    for (int i = 0; i < kTables; ++i) {
      table.SetTableName(TableName(i));
      table.ImportTable(csv);
    }
    engine_bytes = FolderBytes(engine_dir);

    lite_path = root + "/lite.db";
    sqlite3_open(lite_path.c_str(), &lite);
    sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kTables; ++i) {
      const std::string t = TableName(i);
      sqlite3_exec(lite, ("CREATE TABLE " + t + " (ID INTEGER PRIMARY KEY, NAME VARCHAR(40), NOTE VARCHAR(80))").c_str(),
                   nullptr, nullptr, nullptr);
      sqlite3_exec(lite, ("CREATE INDEX " + t + "_NAME ON " + t + " (NAME)").c_str(), nullptr, nullptr, nullptr);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(lite, ("INSERT INTO " + t + " VALUES (?, ?, ?)").c_str(), -1, &st, nullptr);
      for (int r = 1; r <= kRows; ++r) {
        const std::string name = Name(r), note = Note(r);
        sqlite3_bind_int(st, 1, r);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
    }
    sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
    lite_bytes = static_cast<std::int64_t>(fs::file_size(lite_path));
  }
  ~TLoaded() {
    sqlite3_close(lite);
    table.SetTableName("");
    session.Close();
    fs::remove_all(root);
  }
  std::string root, engine_dir, lite_path;
  varnex::TVARNEXSession session;
  varnex::TVARNEXTable table;
  sqlite3* lite = nullptr;
  std::int64_t engine_bytes = 0, lite_bytes = 0;
};

TLoaded& Loaded() {
  static TLoaded loaded;
  return loaded;
}

void BM_Optimize40Tables_Ours(benchmark::State& state) {
  TLoaded& d = Loaded();
  for (auto _ : state) {
    for (int i = 0; i < kTables; ++i) {
      d.table.SetTableName(TableName(i));
      d.table.OptimizeTable("", true);
    }
  }
  state.SetBytesProcessed(state.iterations() * d.engine_bytes);
  state.counters["MB"] = static_cast<double>(d.engine_bytes) / 1e6;
}
BENCHMARK(BM_Optimize40Tables_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Vacuum40Tables_Sqlite(benchmark::State& state) {
  TLoaded& d = Loaded();
  for (auto _ : state) {
    if (sqlite3_exec(d.lite, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(d.lite));
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * d.lite_bytes);
  state.counters["MB"] = static_cast<double>(d.lite_bytes) / 1e6;
}
BENCHMARK(BM_Vacuum40Tables_Sqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
