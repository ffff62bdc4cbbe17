// The software view: the catalogue filter over 20,000 programs (two catalogues of five maker
// tags each, one change of selection: the filter set and the list read as the window reads it) beside
// SQLite's FTS5 MATCH over the same PROGTAGS; and where 100 programs are installed over
// 200,000 TPC_PROGRAMS rows (the grouped join of TSoftwareInstallFm) beside SQLite's GROUP BY
// of the same rows. Both sides' times are printed (target for the filter: below 1 s); the
// counts of both sides are checked equal.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/client_bench_support.h"
#include "bench/side_by_side.h"
#include "client/DM.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "client/views/SoftwareInstall.h"
#include "client/views/SwMain.h"

namespace {

namespace fs = std::filesystem;
// Builds the same programs, PCs, installations and inventory items in the client's own database
// and in a SQLite file, then times two queries on both. TLoaded does all the loading in its
// constructor; TheLoaded makes it when the first benchmark asks, before that benchmark's timed
// loop, and later ones reuse it. Both sides derive their values from Maker, ProgramOf and the same
// modulo rules, so a change to the data on one side must be made on the other. The benchmark names
// end in /varnex and /sqlite, from which the reporter pairs the times.
constexpr int kPrograms = 20000;
// 20,000 programs over 200 makers make 100 programs per maker, so a catalogue of five makers shows
// 500.
constexpr int kMakers = 200;
constexpr int kPCs = 2000;
constexpr int kProgramsPerPC = 100;
// This must agree with the literal 100 in the row check of BM_Installs_Ours.
constexpr int kInstallIds = 100;  // programs 1..100 asked for

// The number wraps at kMakers, so programs 1, 201 and 401 all belong to Maker1, and program 200
// belongs to Maker0.
std::string Maker(int i) { return "Maker" + std::to_string(i % kMakers); }
// Program 8 gives "Prod8,1.1,Maker8". Only the SQLite rows use this function; the client's table
// gets the same text from the UPDATE after its import, so the two must keep the same order and
// separators.
std::string Tags(int i) { return "Prod" + std::to_string(i) + ",1." + std::to_string(i % 7) + "," + Maker(i); }
// The programs of a PC.
int ProgramOf(int pc, int k) { return (pc * 13 + k) % 1000 + 1; }

// The result code is not looked at, so a statement that fails shows only in later counts.
void Exec(sqlite3* lite, const std::string& sql) { sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr); }

struct TLoaded {
  TLoaded() {
    root = client::bench::MakeProgramFolder("software-bench");
    const std::string app = root + "/app";
    dm = std::make_unique<client::TDM>(messages, app);
    dm->ConnectDB();
    dm->DBRecht = client::kAllRights;
    {
      // Each CSV file is written in a block of its own, so that the stream is closed and its data
      // flushed before Import reads the file.
      std::ofstream out(root + "/programs.csv");
      for (int i = 1; i <= kPrograms; ++i)
        out << "\"sha" << i << "\",\"Prod" << i << "\",\"1." << i % 7 << "\",\"" << Maker(i) << "\"\n";
    }
    {
      std::ofstream out(root + "/pcs.csv");
      for (int p = 1; p <= kPCs; ++p) out << "\"PC" << p << "\",\"user" << p % 50 << "\"\n";
    }
    {
      std::ofstream out(root + "/installs.csv");
      for (int p = 1; p <= kPCs; ++p)
        for (int k = 0; k < kProgramsPerPC; ++k) out << p << "," << ProgramOf(p, k) << ",\"KEY" << k % 3 << "\"\n";
    }
    {
      std::ofstream out(root + "/items.csv");
      for (int p = 1; p <= kPCs; p += 2) out << "\"Item" << p << "\"," << p << ",\"Site" << p % 9 << "\"\n";
    }
    // The CSV files carry no ids. The installations and items name PCs and programs by their
    // position, so the import has to number the rows from 1 in file order.
    Import("TPROGRAMS", "programs.csv", {"SHA", "PRODUKT", "SWVERSION", "COMPANY"});
    Import("TPC_ID", "pcs.csv", {"HOSTNAME", "REG_USER"});
    Import("TPC_PROGRAMS", "installs.csv", {"PC_ID", "PROGRAMS_ID", "LIZENZKEY"});
    Import("TINVENTAR", "items.csv", {"INV_NAME", "PC_ID", "INV_STANDORT"});
    // The import's tag text: product, version and maker (a memo the CSV import leaves empty).
    dm->SqlExecute("UPDATE TPROGRAMS SET VISIBLE = TRUE, PROGNOTUSE = FALSE, PROGTAGS = PRODUKT || ',' || SWVERSION "
                   "|| ',' || COMPANY");
    dm->SqlExecute("UPDATE TPC_PROGRAMS SET ACTIVE = TRUE");
    view = std::make_unique<client::views::TfmSwMain>(*dm);
    view->InitForm();
    // Answers at once in place of an editor, so that no one has to confirm the two catalogues. It
    // must be set before NewCatalog is called.
    view->Catalogs.ShowEditor = [](client::views::TfmCatalogAppEdit&) { return true; };
    for (int c = 0; c < 2; ++c) {
      std::vector<std::string> tags;
      // Catalogue 0 gets Maker1 to Maker5 and catalogue 1 gets Maker6 to Maker10. The sets do not
      // overlap, so selecting both shows 1,000 programs, not fewer.
      for (int t = 0; t < 5; ++t) tags.push_back(Maker(1 + c * 5 + t));
      view->Catalogs.NewCatalog(tags, "Katalog " + std::to_string(c));
      // Read straight after NewCatalog, while the new catalogue is the current one. The benchmark
      // later finds the tree nodes by these ids.
      catalogues.push_back(view->Catalogs.CurrentId());
    }
    installs = std::make_unique<client::views::TSoftwareInstallFm>(*dm);

    sqlite3_open((root + "/lite.db").c_str(), &lite);
    Exec(lite,
         "CREATE TABLE TPROGRAMS (PROGRAMS_ID INTEGER PRIMARY KEY, SHA, PRODUKT, SWVERSION, COMPANY, PROGTAGS, "
         "VISIBLE, PROGNOTUSE, LIZENZ_ID)");
    // An external-content table: it stores only the index and takes the text from TPROGRAMS by
    // rowid. Inserts into TPROGRAMS do not reach it, hence the separate INSERT ... SELECT once the
    // programs are in.
    Exec(lite, "CREATE VIRTUAL TABLE PROGTAGS_FTS USING fts5(PROGTAGS, content='TPROGRAMS', content_rowid='PROGRAMS_ID')");
    Exec(lite, "CREATE TABLE TPC_ID (PC_ID INTEGER PRIMARY KEY, HOSTNAME, REG_USER, REG_DOMAIN, SCANDATE, TRIVOKVER)");
    Exec(lite,
         "CREATE TABLE TPC_PROGRAMS (PC_ID INTEGER, PROGRAMS_ID INTEGER, LIZENZKEY, INSTALLSOURCE, INSTALLDATE, "
         "ACTIVE)");
    Exec(lite, "CREATE INDEX TPC_PROGRAMS_PC ON TPC_PROGRAMS (PC_ID)");
    Exec(lite,
         "CREATE TABLE TINVENTAR (INV_NAME, PC_ID INTEGER, INV_UNTERNEHMEN, INV_ABTEILUNG, INV_STANDORT, INV_HAUS, "
         "INV_RAUM, INV_STATUS_RADIO, INV_NUMMER)");
    // One transaction for all the rows; otherwise each of the more than 200,000 inserts would be a
    // commit of its own.
    Exec(lite, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lite, "INSERT INTO TPROGRAMS (SHA, PRODUKT, SWVERSION, COMPANY, PROGTAGS, VISIBLE, PROGNOTUSE) "
                             "VALUES (?, ?, ?, ?, ?, 1, 0)",
                       -1, &st, nullptr);
    // The ids are left out of the INSERT. SQLite numbers an empty table's INTEGER PRIMARY KEY from
    // 1, so program i gets id i, as ProgramOf expects.
    for (int i = 1; i <= kPrograms; ++i) {
      const std::string values[] = {"sha" + std::to_string(i), "Prod" + std::to_string(i),
                                    "1." + std::to_string(i % 7), Maker(i), Tags(i)};
      for (int c = 0; c < 5; ++c) sqlite3_bind_text(st, c + 1, values[c].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    // st is reused for the next statement, so the old one has to be finalized first; a statement
    // left open would also keep sqlite3_close from closing the file.
    sqlite3_finalize(st);
    Exec(lite, "INSERT INTO PROGTAGS_FTS (rowid, PROGTAGS) SELECT PROGRAMS_ID, PROGTAGS FROM TPROGRAMS");
    sqlite3_prepare_v2(lite, "INSERT INTO TPC_ID (HOSTNAME, REG_USER) VALUES (?, ?)", -1, &st, nullptr);
    for (int p = 1; p <= kPCs; ++p) {
      const std::string host = "PC" + std::to_string(p), user = "user" + std::to_string(p % 50);
      sqlite3_bind_text(st, 1, host.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(lite, "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, LIZENZKEY, ACTIVE) VALUES (?, ?, ?, 1)", -1,
                       &st, nullptr);
    for (int p = 1; p <= kPCs; ++p)
      for (int k = 0; k < kProgramsPerPC; ++k) {
        const std::string key = "KEY" + std::to_string(k % 3);
        sqlite3_bind_int(st, 1, p);
        sqlite3_bind_int(st, 2, ProgramOf(p, k));
        sqlite3_bind_text(st, 3, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
      }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(lite, "INSERT INTO TINVENTAR (INV_NAME, PC_ID, INV_STANDORT) VALUES (?, ?, ?)", -1, &st, nullptr);
    // Only odd PCs get an item, 1,000 in all and one each. The left join therefore keeps the even
    // PCs with NULLs and never doubles a row.
    for (int p = 1; p <= kPCs; p += 2) {
      const std::string name = "Item" + std::to_string(p), site = "Site" + std::to_string(p % 9);
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 2, p);
      sqlite3_bind_text(st, 3, site.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(lite, "COMMIT");
    // Gives "1,2,...,100", used as the id list by both sides' installation queries.
    for (int i = 1; i <= kInstallIds; ++i) ids += (i > 1 ? "," : "") + std::to_string(i);
  }
  // The views were built on *dm, so they go before it. The folder is removed last, when both
  // databases in it have been closed.
  ~TLoaded() {
    sqlite3_close(lite);
    installs.reset();
    view.reset();
    dm.reset();
    fs::remove_all(root);
  }
  // Opens the table through the session and database that dm has connected. The field list gives
  // the columns of the CSV in their order; fields not named there are left to the UPDATE
  // statements or stay unset.
  void Import(const char* table, const char* file, const std::vector<std::string>& fields) {
    varnex::TVARNEXTable t;
    t.SetSessionName(dm->DBSession.SessionName());
    t.SetDatabaseName(dm->myDatabase.DatabaseName());
    t.SetTableName(table);
    t.ImportTable(root + "/" + file, ',', false, &fields);
  }
  // The programs the view shows: its list read whole, as the window does for its footer.
  int Shown() {
    // Fetches everything first, so that rowCount covers the whole list and the time includes
    // reading it.
    view->ProgramsModel.FetchAll();
    return view->ProgramsModel.rowCount();
  }
  // Steps through every row without reading a column, so SQLite produces the full result. A query
  // that cannot be prepared gives 0.
  int LiteCount(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lite, sql.c_str(), -1, &st, nullptr);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++n;
    sqlite3_finalize(st);
    return n;
  }

  std::string root;
  client::ConsoleMessages messages;
  std::unique_ptr<client::TDM> dm;
  std::unique_ptr<client::views::TfmSwMain> view;
  std::unique_ptr<client::views::TSoftwareInstallFm> installs;
  std::vector<int> catalogues;
  std::string ids;
  sqlite3* lite = nullptr;
};

// The selection goes from one catalogue to both and back: each change sets the filter and
// counts the shown programs (500 with one, 1,000 with both).
void BM_CatalogFilter_Ours(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  auto& tree = d.view->CatalogTree;
  // The loaded view is shared, and the library may call this function several times with growing
  // iteration counts. Clearing the tree and selecting the first catalogue gives each call the same
  // start.
  tree.ClearSelection();
  tree.Select(tree.IndexOfKey(d.catalogues[0]), true);
  // An even round adds the second catalogue and an odd one removes it. The reported count is that
  // of the last round, so it is 1,000 after an odd number of iterations and 500 after an even one.
  int round = 0, shown = 0;
  for (auto _ : state) {
    // One change: the second catalogue added or taken away again; the filter follows it.
    tree.Select(tree.IndexOfKey(d.catalogues[1]), round++ % 2 == 0);
    shown = d.Shown();
  }
  state.counters["shown"] = shown;
}
BENCHMARK(BM_CatalogFilter_Ours)->Name("CatalogFilter/varnex")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatalogFilter_Sqlite(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  int round = 0, shown = 0;
  for (auto _ : state) {
    std::string match;
    // Follows the same alternation as the client's side, starting with both catalogues.
    const int catalogues = round++ % 2 == 0 ? 2 : 1;
    // Joins the makers as "Maker1 OR Maker2 OR ...". FTS5 matches whole tokens and splits the tags
    // at the commas, so Maker1 does not also find Maker10.
    for (int t = 0; t < 5 * catalogues; ++t) match += (t ? " OR " : "") + Maker(1 + t);
    shown = d.LiteCount("SELECT TPROGRAMS.PROGRAMS_ID FROM PROGTAGS_FTS JOIN TPROGRAMS ON TPROGRAMS.PROGRAMS_ID = "
                        "PROGTAGS_FTS.rowid WHERE PROGTAGS_FTS MATCH '" + match +
                        "' AND VISIBLE = 1 AND PROGNOTUSE = 0 ORDER BY PRODUKT");
  }
  state.counters["shown"] = shown;
}
BENCHMARK(BM_CatalogFilter_Sqlite)->Name("CatalogFilter/sqlite")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Installs_Ours(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  int rows = 0;
  for (auto _ : state) {
    d.installs->Prepare(d.ids, "100 Programme auf ");
    rows = d.installs->RowCount();
  }
  // Runs after the timed loop, so it costs the measurement nothing. It groups by fewer columns
  // than the query of BM_Installs_Sqlite, but the columns left out follow from the PC and program
  // or are NULL in these rows, so the groups are the same. Each of programs 1 to 100 is on 200
  // PCs, which makes 20,000 rows.
  const int lite = d.LiteCount(
      "SELECT HOSTNAME, PRODUKT, COUNT(*) FROM TPC_PROGRAMS JOIN TPC_ID USING (PC_ID) JOIN TPROGRAMS USING "
      "(PROGRAMS_ID) LEFT JOIN TINVENTAR USING (PC_ID) WHERE TPC_PROGRAMS.ACTIVE AND PROGRAMS_ID <= 100 GROUP BY "
      "TPC_ID.PC_ID, TPROGRAMS.PROGRAMS_ID, LIZENZKEY, INV_STANDORT");
  if (rows != lite) state.SkipWithError("the row counts differ from SQLite's");
  state.counters["rows"] = rows;
}
BENCHMARK(BM_Installs_Ours)->Name("Installations/varnex")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Installs_Sqlite(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  int rows = 0;
  for (auto _ : state)
    rows = d.LiteCount(
        "SELECT TPC_ID.HOSTNAME, TPC_ID.REG_USER, TPC_ID.REG_DOMAIN, TPC_ID.SCANDATE, TPROGRAMS.PRODUKT, "
        "TPROGRAMS.SWVERSION, TPC_PROGRAMS.LIZENZKEY, TPROGRAMS.COMPANY, TPC_PROGRAMS.INSTALLSOURCE, "
        "TPC_PROGRAMS.INSTALLDATE, TPC_ID.TRIVOKVER, TINVENTAR.INV_UNTERNEHMEN, TINVENTAR.INV_ABTEILUNG, "
        "TINVENTAR.INV_STANDORT, TINVENTAR.INV_HAUS, TINVENTAR.INV_RAUM, TINVENTAR.INV_STATUS_RADIO, "
        "TINVENTAR.INV_NUMMER, TPC_PROGRAMS.PC_ID, TPC_PROGRAMS.PROGRAMS_ID, COUNT(TPC_PROGRAMS.PC_ID) AS ANZAHL "
        "FROM TPC_PROGRAMS INNER JOIN TPC_ID ON TPC_PROGRAMS.PC_ID = TPC_ID.PC_ID INNER JOIN TPROGRAMS ON "
        "TPC_PROGRAMS.PROGRAMS_ID = TPROGRAMS.PROGRAMS_ID LEFT OUTER JOIN TINVENTAR ON TPC_PROGRAMS.PC_ID = "
        "TINVENTAR.PC_ID WHERE TPC_PROGRAMS.ACTIVE AND TPC_PROGRAMS.PROGRAMS_ID IN (" + d.ids +
        ") GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20");
  state.counters["rows"] = rows;
}
BENCHMARK(BM_Installs_Sqlite)->Name("Installations/sqlite")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Has its own main to pass in the reporter. The loaded data is released here, not at static
// destruction; if the filter chose no benchmark, the slot is empty and the reset does nothing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  varnex::bench::RatioReporter reporter(
      "The software view over 20,000 programs and 200,000 installations, ours next to SQLite:");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  varnex::bench::LoadedSlot<TLoaded>().reset();
  benchmark::Shutdown();
  return 0;
}
