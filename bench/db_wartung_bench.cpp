// The maintenance run's optimisation over the inventory database as it is used: a 5200
// database made by korvane-initdb --upgrade holding 100 imported scans (this machine's scan
// by trivok, under 100 host names, imported through the scan import), every table of the
// folder optimised in its natural order without a backup, as "Datenbank optimieren" does,
// in MB/s of the tables' files; beside SQLite's VACUUM of the same rows in the same tables
// (each column as the engine's text of it, the same indexes). Both sides' times are printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/ImportData.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_defs.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanFileWriter.h"

namespace {

namespace fs = std::filesystem;
constexpr int kScans = 100;

std::int64_t FolderBytes(const std::string& dir) {
  std::int64_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) n += static_cast<std::int64_t>(e.file_size());
  return n;
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A section's body again: the declaration line, then every value quoted.
std::string Body(const scan::ScanSection& s) {
  std::string body;
  for (std::size_t i = 0; i < s.fields.size(); ++i) body += (i ? "," : "") + s.fields[i].name + "=" + s.fields[i].type;
  body += "\r\n";
  for (const auto& row : s.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      body += i ? ",\"" : "\"";
      for (char c : row[i]) body += c == '"' ? std::string("\"\"") : std::string(1, c);
      body += "\"";
    }
    body += "\r\n";
  }
  return body;
}

// This machine's scan as host n: the basic section's host name and UUID changed.
void WriteScanAs(const std::vector<scan::ScanSection>& sections, int n, const std::string& path) {
  scan::ScanFileWriter w;
  for (scan::ScanSection s : sections) {
    for (const char* field : {"HOSTNAME", "SYSTEMUUID"}) {
      const int i = s.FieldIndex(field);
      if (i >= 0 && s.name.rfind("SYSTEM", 0) == 0)
        for (auto& row : s.rows) row[static_cast<std::size_t>(i)] = "BENCH-PC" + std::to_string(n);
    }
    w.WriteScanSection(s.name, 1, Body(s));
  }
  std::string z;
  if (!scan::CompressScanStream(w.Stream(), &z).ok()) throw std::runtime_error("compress");
  std::ofstream(path, std::ios::binary) << z;
}

struct TLoaded {
  TLoaded() {
    char tmpl[] = "/tmp/trivok-wartung-bench-XXXXXX";
    root = mkdtemp(tmpl);
    engine_dir = root + "/Database";
    const std::string bin = TRIVOK_BINARY_DIR "/bin/";
    Run(bin + "korvane-initdb " + engine_dir + " --upgrade >/dev/null");
    fs::create_directories(root + "/scan");
    Run(bin + "trivok " + root + "/scan </dev/null >/dev/null 2>&1");
    std::string made;
    for (const auto& e : fs::directory_iterator(root + "/scan"))
      if (e.path().extension() == ".scan") made = e.path().string();
    if (made.empty()) throw std::runtime_error("trivok wrote no scan");
    std::vector<scan::ScanSection> sections;
    if (!scan::ReadScanFile(made, &sections).ok()) throw std::runtime_error("read " + made);

    session.SetAutoSessionName(true);
    session.Open();
    {
      varnex::TVARNEXDatabase database;
      database.SetSessionName(session.SessionName());
      database.SetDatabaseName("WartungBench");
      database.SetDirectory(engine_dir);
      database.SetConnected(true);
      client::TIDM import(&database);
      const std::string file = root + "/one.scan";
      for (int n = 0; n < kScans; ++n) {
        WriteScanAs(sections, n, file);
        if (!import.ImportFromFile(file)) throw std::runtime_error("import of scan " + std::to_string(n));
      }
      database.SetConnected(false);
    }
    tables = session.GetTableNames(engine_dir);
    table.SetSessionName(session.SessionName());
    table.SetDatabaseName(engine_dir);
    engine_bytes = FolderBytes(engine_dir);
    CopyToSqlite();
  }

  // Every table's rows into SQLite, its columns as the engine's texts, with the same indexes.
  void CopyToSqlite() {
    lite_path = root + "/lite.db";
    sqlite3_open(lite_path.c_str(), &lite);
    sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& name : tables) {
      table.SetTableName(name);
      table.Open();
      std::string columns, marks;
      for (int i = 0; i < table.FieldCount(); ++i) {
        columns += (i ? ", " : "") + Quoted(table.Fields()[i]->FieldName());
        marks += i ? ", ?" : "?";
      }
      sqlite3_exec(lite, ("CREATE TABLE " + Quoted(name) + " (" + columns + ")").c_str(), nullptr, nullptr, nullptr);
      table.IndexDefs().Update();
      for (int i = 0; i < table.IndexDefs().Count(); ++i) {
        std::string fields = table.IndexDefs().Items(i)->Fields(), list;
        for (std::size_t at = 0; at != std::string::npos;) {
          const std::size_t semi = fields.find(';', at);
          list += (list.empty() ? "" : ", ") + Quoted(fields.substr(at, semi == std::string::npos ? semi : semi - at));
          at = semi == std::string::npos ? semi : semi + 1;
        }
        if (list.empty() || list == Quoted("")) continue;
        const std::string index = Quoted(name + "_" + std::to_string(i));
        sqlite3_exec(lite, ("CREATE INDEX " + index + " ON " + Quoted(name) + " (" + list + ")").c_str(), nullptr,
                     nullptr, nullptr);
      }
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(lite, ("INSERT INTO " + Quoted(name) + " VALUES (" + marks + ")").c_str(), -1, &st, nullptr);
      for (table.First(); !table.Eof(); table.Next()) {
        for (int i = 0; i < table.FieldCount(); ++i) {
          platform::db::TField* f = table.Fields()[i];
          if (f->IsNull()) {
            sqlite3_bind_null(st, i + 1);
          } else {
            const std::string v = f->AsString();
            sqlite3_bind_text(st, i + 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
          }
        }
        sqlite3_step(st);
        sqlite3_reset(st);
        ++rows;
      }
      sqlite3_finalize(st);
      table.Close();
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
  std::vector<std::string> tables;
  varnex::TVARNEXSession session;
  varnex::TVARNEXTable table;
  sqlite3* lite = nullptr;
  std::int64_t engine_bytes = 0, lite_bytes = 0, rows = 0;
};

TLoaded& Loaded() {
  static TLoaded loaded;
  return loaded;
}

void BM_OptimizeScanDatabase_Ours(benchmark::State& state) {
  TLoaded& d = Loaded();
  for (auto _ : state) {
    for (const std::string& name : d.tables) {
      d.table.SetTableName(name);
      d.table.OptimizeTable("", true);
    }
  }
  state.SetBytesProcessed(state.iterations() * d.engine_bytes);
  state.counters["MB"] = static_cast<double>(d.engine_bytes) / 1e6;
  state.counters["tables"] = static_cast<double>(d.tables.size());
  state.counters["rows"] = static_cast<double>(d.rows);
}
BENCHMARK(BM_OptimizeScanDatabase_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_VacuumScanDatabase_Sqlite(benchmark::State& state) {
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
BENCHMARK(BM_VacuumScanDatabase_Sqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
