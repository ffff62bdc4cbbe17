// The item editor over 50,000 items: one combo's drop-down list (SELECT DISTINCT of a column
// ORDER BY 1, kept once without regard to case) and the save of an edited item with its
// change log and search tags; beside SQLite running the same SELECT DISTINCT over the same
// rows and listing them the same way. Both sides' times are printed (target: one list in
// less than 0.1 s).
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
#include "client/views/InventarEdit.h"

namespace {

namespace fs = std::filesystem;
// Compares the item editor's drop-down list with a SQLite query over equal rows, and times
// opening, changing and saving items. TLoaded holds both databases and the editor form; the
// benchmarks share one instance through TheLoaded(), and main() releases it before it returns. The
// two list benchmarks check that they end up with the same number of entries, so neither can win
// by returning less.
constexpr int kItems = 50000;

// About 400 sites, each in three spellings of case.
std::string Site(int r) {
  // 400 and 3 share no factor, so every site meets every spelling: r = 400 gives "LAGER 0", 800
  // "lager 0" and 1200 "Lager 0". That makes 1,200 different texts, but 400 sites once case is
  // ignored.
  const std::string s = "Lager " + std::to_string(r % 400);
  return r % 3 == 0 ? s : r % 3 == 1 ? "LAGER " + std::to_string(r % 400) : "lager " + std::to_string(r % 400);
}

struct TLoaded {
  TLoaded() {
    root = client::bench::MakeProgramFolder("inventar-bench");
    const std::string app = root + "/app";
    const std::string csv = root + "/items.csv";
    {
      std::ofstream out(csv);
      for (int r = 1; r <= kItems; ++r)
        out << "\"Item " << r << "\",\"" << Site(r) << "\",\"R " << r % 50 << "\"\n";
    }
    dm = std::make_unique<client::TDM>(messages, app);
    dm->ConnectDB();
    dm->DBRecht = client::kAllRights;
    {
      varnex::TVARNEXTable items;
      items.SetSessionName(dm->DBSession.SessionName());
      items.SetDatabaseName(dm->myDatabase.DatabaseName());
      items.SetTableName("TINVENTAR");
      // The names follow the order of the CSV columns written above; INVENTAR_ID is not among
      // them.
      const std::vector<std::string> fields = {"INV_NAME", "INV_STANDORT", "INV_RAUM"};
      items.ImportTable(csv, ',', false, &fields);
    }
    // The form works on *dm, so it is made after connecting and importing, and the destructor
    // releases it before dm.
    form = std::make_unique<client::views::TfmInventarEdit>(*dm);

    sqlite3_open((root + "/lite.db").c_str(), &lite);
    sqlite3_exec(lite, "CREATE TABLE TINVENTAR (INVENTAR_ID INTEGER PRIMARY KEY, INV_NAME VARCHAR(100), "
                       "INV_STANDORT VARCHAR(75), INV_RAUM VARCHAR(25))",
                 nullptr, nullptr, nullptr);
    // One transaction for all inserts, since a commit per row would mean 50,000 separate writes to
    // disk.
    sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lite, "INSERT INTO TINVENTAR (INV_NAME, INV_STANDORT, INV_RAUM) VALUES (?, ?, ?)", -1, &st,
                       nullptr);
    for (int r = 1; r <= kItems; ++r) {
      const std::string name = "Item " + std::to_string(r), site = Site(r), room = "R " + std::to_string(r % 50);
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, site.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, room.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~TLoaded() {
    // Everything that keeps files open under root is closed before the folder is deleted.
    sqlite3_close(lite);
    form.reset();
    dm.reset();
    fs::remove_all(root);
  }
  std::string root;
  // Declared before dm, which is constructed with it, so it is also destroyed later.
  client::ConsoleMessages messages;
  std::unique_ptr<client::TDM> dm;
  std::unique_ptr<client::views::TfmInventarEdit> form;
  sqlite3* lite = nullptr;
};

void BM_ComboList_Ours(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  size_t n = 0;
  for (auto _ : state) n = d.form->ComboList("INV_STANDORT").size();
  // 400 shows that the three spellings of each site were merged into one entry.
  if (n != 400) state.SkipWithError("not 400 sites");
  state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_ComboList_Ours)->Name("ComboList/varnex")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComboList_Sqlite(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  size_t n = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Preparing belongs to the timed work, and the list starts empty each round. SQLite compares
    // case-sensitively by default, so DISTINCT still returns 1,200 texts, and AddSortedOnce() has
    // to bring them down to 400. The column's bytes are valid only until the next step, hence the
    // copy into a QString.
    sqlite3_prepare_v2(d.lite, "SELECT DISTINCT TINVENTAR.INV_STANDORT FROM TINVENTAR ORDER BY 1", -1, &st, nullptr);
    std::vector<QString> list;
    while (sqlite3_step(st) == SQLITE_ROW)
      if (const auto* t = sqlite3_column_text(st, 0))
        client::views::AddSortedOnce(list, QString::fromUtf8(reinterpret_cast<const char*>(t)));
    sqlite3_finalize(st);
    n = list.size();
  }
  if (n != 400) state.SkipWithError("not 400 sites");
  state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_ComboList_Sqlite)->Name("ComboList/sqlite")->Unit(benchmark::kMillisecond)->UseRealTime();

// One item opened, a field changed and saved: tags, change log and post.
void BM_SaveItem_Ours(benchmark::State& state) {
  TLoaded& d = varnex::bench::TheLoaded<TLoaded>();
  int round = 0;
  for (auto _ : state) {
    // Ids run from 1 to 50,000, and after the last item the rounds begin again with the first.
    if (!d.form->Prepare(1 + round % kItems)) {
      // SkipWithError() only marks the run as failed; the loop has to be left by hand.
      state.SkipWithError("item not found");
      break;
    }
    d.form->Items.Edit();
    // The round number goes into the text: item 1 gets "Raum 0", item 2 "Raum 1". The counter
    // moves on here, after Prepare() has used it.
    d.form->Items.FieldByName("INV_RAUM")->SetAsString("Raum " + std::to_string(round++));
    if (!d.form->Finish(1)) {
      state.SkipWithError("save refused");
      break;
    }
  }
}
BENCHMARK(BM_SaveItem_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  varnex::bench::RatioReporter reporter("The item editor over 50,000 items, ours next to SQLite:");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Releases the shared data while main() is still running, so the databases are closed and their
  // folder removed before static objects are destroyed.
  varnex::bench::LoadedSlot<TLoaded>().reset();
  benchmark::Shutdown();
  return 0;
}
