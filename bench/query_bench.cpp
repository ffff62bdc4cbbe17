// A stored GROUP BY query over 100,000 rows into the stored-queries view's result grid
// (TQueryResult: prepared as one SELECT, opened, its rows copied for the grid), beside
// sqlite3 running the same query over the same rows with its result rows read into memory.
// Both sides' times are printed; the first run's rows are compared once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/ClientMessages.h"
#include "client/DM.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "client/views/Query.h"
#include "engine/components/varnexdb_table.h"
#include "ui/DataSetModel.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRows = 100000;
constexpr const char* kQuery =
    "SELECT GRP, COUNT(*) AS ANZAHL, SUM(N) AS SUMME FROM TGROUPS GROUP BY GRP ORDER BY GRP";

std::string Group(int r) { return "Gruppe " + std::to_string(100 + r * 7919 % 250); }

struct TLoaded {
  TLoaded() {
    char tmpl[] = "/tmp/trivok-query-bench-XXXXXX";
    root = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    const std::string db = root + "/Database", csv = root + "/rows.csv";
    fs::create_directories(db);
    {
      std::ofstream out(csv);
      for (int r = 1; r <= kRows; ++r) out << r << ",\"" << Group(r) << "\"," << r % 1000 << "\n";
    }
    {
      client::LocalDatabase local(db);
      client::CreateSchema(local.Database(), client::kCurrentSchemaVersion);
      client::RunSchemaScript(local.Database(),
                              "CREATE TABLE \"TGROUPS\" (\"ID\" INTEGER NOT NULL, \"GRP\" VARCHAR(40), \"N\" INTEGER, "
                              "PRIMARY KEY (\"ID\"));\n");
    }
    dm = std::make_unique<client::TDM>(messages, root);
    if (!dm->ConnectDB()) throw std::runtime_error("no connection");
    varnex::TVARNEXTable t;
    t.SetSessionName(dm->DBSession.SessionName());
    t.SetDatabaseName(dm->myDatabase.DatabaseName());
    t.SetTableName("TGROUPS");
    t.ImportTable(csv);

    sqlite3_open(":memory:", &lite);
    sqlite3_exec(lite, "CREATE TABLE TGROUPS (ID INTEGER PRIMARY KEY, GRP VARCHAR(40), N INTEGER)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lite, "INSERT INTO TGROUPS VALUES (?, ?, ?)", -1, &st, nullptr);
    for (int r = 1; r <= kRows; ++r) {
      const std::string g = Group(r);
      sqlite3_bind_int(st, 1, r);
      sqlite3_bind_text(st, 2, g.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, r % 1000);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~TLoaded() {
    sqlite3_close(lite);
    dm.reset();
    fs::remove_all(root);
  }
  std::string root;
  client::ConsoleMessages messages;
  std::unique_ptr<client::TDM> dm;
  sqlite3* lite = nullptr;
};

TLoaded& Loaded() {
  static TLoaded loaded;
  return loaded;
}

std::vector<std::string> SqliteRows(sqlite3* lite) {
  std::vector<std::string> rows;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(lite, kQuery, -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < 3; ++c)
      row += (c ? "|" : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return rows;
}

std::vector<std::string> GridRows(const QStandardItemModel& m) {
  std::vector<std::string> rows;
  for (int r = 0; r < m.rowCount(); ++r) {
    std::string row;
    for (int c = 0; c < m.columnCount(); ++c)
      row += (c ? "|" : "") + m.index(r, c).data(ui::RawValueRole).toString().toStdString();
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_GroupByIntoGrid_Ours(benchmark::State& state) {
  TLoaded& d = Loaded();
  client::views::TQueryResult result(*d.dm);
  for (auto _ : state) {
    if (!result.Run(kQuery)) {
      state.SkipWithError("the query did not run");
      break;
    }
  }
  if (GridRows(result.Model) != SqliteRows(d.lite)) state.SkipWithError("the rows differ from sqlite3's");
  state.counters["groups"] = result.Model.rowCount();
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GroupByIntoGrid_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_GroupBy_Sqlite(benchmark::State& state) {
  TLoaded& d = Loaded();
  std::size_t groups = 0;
  for (auto _ : state) groups = SqliteRows(d.lite).size();
  state.counters["groups"] = static_cast<double>(groups);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GroupBy_Sqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
