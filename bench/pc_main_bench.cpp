// The PC view's master list TPC_MASTER over 2,000 PCs (each with its BIOS, CPU and OS rows,
// every second one with an item; every 20th with 900 installed programs from a catalogue of
// 3,000, so the installations' table holds 90,000 rows and stays small on disk),
// opened and read whole into its model, and the switch to the "Software" page of one PC;
// beside sqlite3 running the same left joins and the same page query over the same rows, its
// result rows read into memory. Both sides' times are printed; the row counts are compared.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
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
#include "client/views/PCMain.h"
#include "engine/components/varnexdb_table.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPCs = 2000, kPrograms = 3000, kProgramsPerPC = 900, kProgramsEvery = 20;

// The fixture's tables: the columns given rows (the first an AUTOINC key of ours where
// `autoinc`, numbered 1.. by the insert order), then the further columns the statements name,
// Null on both sides.
struct TTableRows {
  const char* table;
  const char* columns;
  bool autoinc;
  const char* further;
};
const TTableRows kTables[] = {
    {"TPC_ID", "PC_ID INTEGER, HOSTNAME TEXT, SCANIP TEXT, LOGONUSER TEXT", true,
     ", TRIVOKOID TEXT, SYSTEMUUID TEXT, REG_USER TEXT, REG_DOMAIN TEXT, TRIVOKVER TEXT, SRVCOMMENT TEXT, SCANDATE "
     "REAL, OU TEXT, ACTIVE INTEGER DEFAULT 1"},
    {"TPC_BIOS", "PC_ID INTEGER, SYSTEMMANUFACTURER TEXT, SYSTEMMODEL TEXT, SYSTEMSERIAL TEXT", false,
     ", WINDOWSPRODUCTKEY TEXT"},
    {"TPC_CPU", "PC_ID INTEGER, CPUNAME TEXT", false, ", MARKETINGNAME TEXT"},
    {"TPC_OS", "PC_ID INTEGER, OSNAME TEXT, OSEDITION TEXT", false, ", PRODUCTKEY TEXT"},
    {"TINVENTAR", "INVENTAR_ID INTEGER, INV_NAME TEXT, INV_NUMMER TEXT, PC_ID INTEGER", true,
     ", INV_STATUS_RADIO TEXT, INV_UNTERNEHMEN TEXT, INV_ABTEILUNG TEXT, INV_ANWENDER TEXT, INV_STANDORT TEXT, "
     "INV_HAUS TEXT, INV_RAUM TEXT, INV_KOSTENSTELLE TEXT, INV_LIEFERANT TEXT, INV_COLOR INTEGER"},
    {"TPROGRAMS", "PROGRAMS_ID INTEGER, SHA TEXT, PRODUKT TEXT, SWVERSION TEXT, COMPANY TEXT", true,
     ", COMMENT TEXT, VISIBLE INTEGER DEFAULT 1, PROGRAMCOLOR INTEGER"},
    {"TPC_PROGRAMS", "PC_ID INTEGER, PROGRAMS_ID INTEGER, POS INTEGER", false, ", LIZENZKEY TEXT"},
};

std::string Row(const std::string& table, int i) {
  const std::string n = std::to_string(i);
  if (table == "TPC_ID")
    return n + ",\"PC-" + n + "\",\"10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "\",\"user" +
           n + "\"";
  if (table == "TPC_BIOS")
    return n + ",\"Maker " + std::to_string(i % 7) + "\",\"Model " + std::to_string(i % 31) + "\",\"SN" + n + "\"";
  if (table == "TPC_CPU") return n + ",\"Cpu " + std::to_string(i % 11) + "\"";
  if (table == "TPC_OS") return n + ",\"Debian\",\"Debian GNU/Linux 12\"";
  if (table == "TINVENTAR") return n + ",\"Item " + n + "\",\"N" + n + "\"," + std::to_string(2 * i);
  if (table == "TPROGRAMS")
    return n + ",\"sha" + n + "\",\"Program " + n + "\",\"1." + std::to_string(i % 9) + "\",\"Maker\"";
  return {};
}
int RowCount(const std::string& table) {
  return table == "TINVENTAR" ? kPCs / 2 : table == "TPROGRAMS" ? kPrograms : kPCs;
}

struct TLoaded {
  TLoaded() {
    char tmpl[] = "/tmp/trivok-pcmain-bench-XXXXXX";
    root = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    const std::string db = root + "/Database";
    fs::create_directories(db);
    {
      client::LocalDatabase local(db);
      client::CreateSchema(local.Database(), client::kCurrentSchemaVersion);
    }
    dm = std::make_unique<client::TDM>(messages, root);
    if (!dm->ConnectDB()) throw std::runtime_error("no connection");
    sqlite3_open(":memory:", &lite);
    // The installed programs of PC p: 900 of the catalogue, from p on.
    const auto installed = [](int pc, int k) { return 1 + (pc * 37 + k) % kPrograms; };
    for (const TTableRows& t : kTables) {
      const std::string csv = root + "/" + t.table + ".csv";
      {
        std::ofstream out(csv);
        if (std::string(t.table) == "TPC_PROGRAMS") {
          for (int pc = kProgramsEvery; pc <= kPCs; pc += kProgramsEvery)
            for (int k = 0; k < kProgramsPerPC; ++k) out << pc << "," << installed(pc, k) << "," << k + 1 << "\n";
        } else {
          for (int i = 1; i <= RowCount(t.table); ++i) out << Row(t.table, i) << "\n";
        }
      }
      // Ours: the file into a table of its shape, then one INSERT ... SELECT (an AUTOINC key
      // numbers itself).
      std::string defs, names, plain;
      const std::string cols = t.columns;
      bool first = true;
      for (size_t at = 0; at < cols.size(); first = false) {
        const size_t comma = std::min(cols.find(',', at), cols.size());
        std::string part = cols.substr(at, comma - at);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        const std::string name = part.substr(0, part.find(' '));
        const bool text = part.substr(part.find(' ') + 1) == "TEXT";
        defs += (defs.empty() ? "\"" : ", \"") + name + "\" " + (text ? "VARCHAR(100)" : "INTEGER");
        if (!(first && t.autoinc)) names += (names.empty() ? "\"" : ", \"") + name + "\"";
        plain += (plain.empty() ? "" : ", ") + name;
        at = comma + 1;
      }
      dm->SqlExecute("CREATE TABLE \"TMP_BENCH\" (" + defs + ")");
      {
        varnex::TVARNEXTable tmp;
        tmp.SetSessionName(dm->DBSession.SessionName());
        tmp.SetDatabaseName(dm->myDatabase.DatabaseName());
        tmp.SetTableName("TMP_BENCH");
        tmp.ImportTable(csv);
      }
      dm->SqlExecute(std::string("INSERT INTO \"") + t.table + "\" (" + names + ") SELECT " + names +
                     " FROM \"TMP_BENCH\"");
      dm->SqlExecute("DROP TABLE \"TMP_BENCH\"");
      // SQLite: the same columns and rows.
      sqlite3_exec(lite, (std::string("CREATE TABLE ") + t.table + " (" + t.columns + t.further + ")").c_str(),
                   nullptr, nullptr, nullptr);
      sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
      std::ifstream in(csv);
      std::string line;
      while (std::getline(in, line)) {
        for (char& c : line)
          if (c == '"') c = '\'';
        sqlite3_exec(lite, (std::string("INSERT INTO ") + t.table + " (" + plain + ") VALUES (" + line + ")").c_str(),
                     nullptr, nullptr, nullptr);
      }
      sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The indexes of ours: PC_ID on the section tables, none on TINVENTAR.PC_ID.
    sqlite3_exec(lite, "CREATE INDEX PC_ID_IDX ON TPC_PROGRAMS (PC_ID)", nullptr, nullptr, nullptr);
    for (const char* t : {"TPC_BIOS", "TPC_CPU", "TPC_OS"})
      sqlite3_exec(lite, (std::string("CREATE INDEX ") + t + "_PC ON " + t + " (PC_ID)").c_str(), nullptr, nullptr,
                   nullptr);
    sqlite3_exec(lite, "CREATE INDEX PROGRAMS_ID_IDX ON TPROGRAMS (PROGRAMS_ID)", nullptr, nullptr, nullptr);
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

// The statement's rows read into memory, as text; their count.
int SqliteRows(sqlite3* lite, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(lite, sql.c_str(), -1, &st, nullptr);
  int rows = 0;
  std::vector<std::string> kept;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* v = sqlite3_column_text(st, c);
      kept.emplace_back(v ? reinterpret_cast<const char*>(v) : "");
    }
    ++rows;
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(kept.data());
  return rows;
}

constexpr int kSoftwarePC = 1240;  // one with programs

std::string SqliteSoftware() {
  std::string sql = client::views::kPCLevels[0].SQL;
  for (size_t i = 0; i < client::views::kPCLevelCount; ++i)
    if (client::views::kPCLevels[i].Page == client::views::kPCSoftwarePage) sql = client::views::kPCLevels[i].SQL;
  sql.replace(sql.find(":PC_ID"), 6, std::to_string(kSoftwarePC));
  return sql;
}

void BM_MasterList_Ours(benchmark::State& state) {
  TLoaded& d = Loaded();
  client::views::TfmPCMain form(*d.dm);
  for (auto _ : state) {
    if (!form.InitForm()) {
      state.SkipWithError("the list did not open");
      break;
    }
    form.MasterModel.FetchAll();
  }
  const int lite = SqliteRows(d.lite, client::views::kPCMasterSQL);
  if (form.MasterModel.rowCount() != lite || lite != kPCs) state.SkipWithError("the rows differ from sqlite3's");
  state.counters["rows"] = form.MasterModel.rowCount();
}
BENCHMARK(BM_MasterList_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The statement alone: opened and walked, no model.
void BM_MasterQuery_Ours(benchmark::State& state) {
  TLoaded& d = Loaded();
  varnex::TVARNEXQuery q;
  q.SetSessionName(d.dm->DBSession.SessionName());
  q.SetDatabaseName(d.dm->myDatabase.DatabaseName());
  q.SQL().SetText(client::views::kPCMasterSQL);
  int rows = 0;
  for (auto _ : state) {
    q.Close();
    q.Open();
    rows = 0;
    for (q.First(); !q.Eof(); q.Next()) ++rows;
  }
  q.Close();
  state.counters["rows"] = rows;
}
BENCHMARK(BM_MasterQuery_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MasterList_Sqlite(benchmark::State& state) {
  TLoaded& d = Loaded();
  int rows = 0;
  for (auto _ : state) rows = SqliteRows(d.lite, client::views::kPCMasterSQL);
  state.counters["rows"] = rows;
}
BENCHMARK(BM_MasterList_Sqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The "Software" page shown for one PC: its data set opened, its rows read into the model.
void BM_SoftwarePage_Ours(benchmark::State& state) {
  TLoaded& d = Loaded();
  client::views::TfmPCMain form(*d.dm);
  if (!form.InitForm() || !form.ShowPC(kSoftwarePC)) {
    state.SkipWithError("the PC is not listed");
    return;
  }
  client::views::TPCDetail& page = *form.PageDetails(client::views::kPCSoftwarePage).at(0);
  for (auto _ : state) {
    form.SetPage(client::views::kPCSoftwarePage);
    page.Model.FetchAll();
    state.PauseTiming();
    form.SetPage(client::views::kPCOverviewPage);
    state.ResumeTiming();
  }
  form.SetPage(client::views::kPCSoftwarePage);
  page.Model.FetchAll();
  const int rows = page.Model.rowCount();
  if (rows != SqliteRows(d.lite, SqliteSoftware()) || rows != kProgramsPerPC)
    state.SkipWithError("the rows differ from sqlite3's");
  state.counters["rows"] = rows;
}
BENCHMARK(BM_SoftwarePage_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_SoftwarePage_Sqlite(benchmark::State& state) {
  TLoaded& d = Loaded();
  const std::string sql = SqliteSoftware();
  int rows = 0;
  for (auto _ : state) rows = SqliteRows(d.lite, sql);
  state.counters["rows"] = rows;
}
BENCHMARK(BM_SoftwarePage_Sqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
