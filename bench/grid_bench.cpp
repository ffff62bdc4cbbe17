// The grid's models over 100,000 rows of an in-memory data set: the first rows, reading all
// rows, a filter-row filter and grouping. Beside them what Qt offers for the same: a
// QSqlQueryModel over SQLite (in memory) with a QSortFilterProxyModel. The memo column is
// never read while rows are read or filtered.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QVariant>

#include <memory>
#include <string>
#include <vector>

#include "ui/DataSetModel.h"
#include "ui/GridModel.h"
#include "vector_dataset.h"

namespace {

// Times the first row count, a full read, a filter and a grouping over the same 100,000 generated
// rows, through the grid's own models and, except for grouping, through Qt's SQL classes. Rows()
// and Sqlite() each build their data on the first call and keep it until the process ends. The
// benchmarks call them ahead of the timing loop, so loading is not counted. Both sources take
// names from Name() and groups from i % 50, which gives the two sides equal filter work.
constexpr int kRows = 100000;
const char* const kNames[] = {"Delta", "delphi", "Model", "Adel", "Server", "Drucker", "Notebook", "Switch"};

// The eight names repeat: row 0 is "Delta-0", row 9 is "delphi-9". Texts beginning with "del" in
// any case are two names in eight, so 25,000 rows; "Model" and "Adel" hold the same letters
// further in and must not count.
std::string Name(int i) { return std::string(kNames[i % 8]) + "-" + std::to_string(i); }

platform::db::testing::TVectorDataSet& Rows() {
  using namespace platform::db;
  // Allocated once and never deleted, so the reference handed out stays valid whichever benchmark
  // runs first.
  static auto* ds = [] {
    auto* d = new testing::TVectorDataSet(nullptr, {{"ID", ftInteger}, {"NAME", ftString, 40}, {"GRUPPE", ftInteger},
                                                    {"NOTE", ftMemo}});
    std::vector<std::vector<Variant>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) rows.push_back({i, Name(i), i % 50, std::string(200, 'x')});
    d->SetRows(rows);
    d->Open();
    return d;
  }();
  return *ds;
}

void BM_Grid_FirstRows(benchmark::State& state) {
  auto& ds = Rows();
  for (auto _ : state) {
    // A new model per round and no FetchAll(), so only what SetDataSet() and rowCount() bring
    // about is timed.
    ui::TDataSetModel model;
    model.SetDataSet(&ds);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_Grid_FirstRows)->Unit(benchmark::kMillisecond);

void BM_Grid_ReadAll(benchmark::State& state) {
  auto& ds = Rows();
  for (auto _ : state) {
    ui::TDataSetModel model;
    model.SetBatchSize(5000);
    model.SetDataSet(&ds);
    model.FetchAll();
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_Grid_ReadAll)->Unit(benchmark::kMillisecond);

// A grid model over all rows read.
struct Grid {
  Grid() {
    model.SetBatchSize(5000);
    model.SetDataSet(&Rows());
    model.FetchAll();
    grid.SetSourceModel(&model);
  }
  ui::TDataSetModel model;
  // Declared after model and so destroyed first, while the source it was given still exists.
  ui::TGridModel grid;
};

void BM_Grid_FilterRow(benchmark::State& state) {
  Grid g;
  for (auto _ : state) {
    g.grid.SetFilterText(1, "Del*");
    benchmark::DoNotOptimize(g.grid.rowCount());
    state.PauseTiming();
    // Clearing is untimed, and each round filters the full row set again.
    g.grid.ClearFilters();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Grid_FilterRow)->Unit(benchmark::kMillisecond);

void BM_Grid_Group(benchmark::State& state) {
  Grid g;
  for (auto _ : state) {
    // Column 2 is GRUPPE, filled with i % 50: 50 groups of 2,000 rows.
    g.grid.SetGroupColumn(2);
    benchmark::DoNotOptimize(g.grid.rowCount());
    state.PauseTiming();
    g.grid.SetGroupColumn(-1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Grid_Group)->Unit(benchmark::kMillisecond);

QSqlDatabase& Sqlite() {
  // An in-memory SQLite database lives only as long as its connection, so the connection object is
  // kept for the whole process.
  static QSqlDatabase* db = [] {
    auto* d = new QSqlDatabase(QSqlDatabase::addDatabase("QSQLITE", "bench"));
    d->setDatabaseName(":memory:");
    d->open();
    QSqlQuery q(*d);
    q.exec("CREATE TABLE T (ID INTEGER, NAME VARCHAR(40), GRUPPE INTEGER, NOTE TEXT)");
    d->transaction();
    q.prepare("INSERT INTO T VALUES (?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
      q.addBindValue(i);
      q.addBindValue(QString::fromStdString(Name(i)));
      q.addBindValue(i % 50);
      q.addBindValue(QString(200, 'x'));
      q.exec();
    }
    d->commit();
    return d;
  }();
  return *db;
}

void BM_QtSql_FirstRows(benchmark::State& state) {
  QSqlDatabase& db = Sqlite();
  for (auto _ : state) {
    QSqlQueryModel model;
    // The SQLite driver reports no result size, so the model fetches in blocks and rowCount()
    // gives the rows fetched so far, not 100,000.
    model.setQuery(QSqlQuery("SELECT ID, NAME, GRUPPE, NOTE FROM T", db));
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_QtSql_FirstRows)->Unit(benchmark::kMillisecond);

void BM_QtSql_ReadAll(benchmark::State& state) {
  QSqlDatabase& db = Sqlite();
  for (auto _ : state) {
    QSqlQueryModel model;
    model.setQuery(QSqlQuery("SELECT ID, NAME, GRUPPE, NOTE FROM T", db));
    while (model.canFetchMore()) model.fetchMore();
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_QtSql_ReadAll)->Unit(benchmark::kMillisecond);

void BM_QtSql_FilterProxy(benchmark::State& state) {
  QSqlQueryModel model;
  model.setQuery(QSqlQuery("SELECT ID, NAME, GRUPPE, NOTE FROM T", Sqlite()));
  while (model.canFetchMore()) model.fetchMore();
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterKeyColumn(1);
  // "Del*": the texts beginning with "del" in any case.
  const QRegularExpression del(QStringLiteral("^del"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpression any(QStringLiteral(".*"));
  for (auto _ : state) {
    proxy.setFilterRegularExpression(del);
    benchmark::DoNotOptimize(proxy.rowCount());
    state.PauseTiming();
    // ".*" matches every row, so the next round starts from the full set.
    proxy.setFilterRegularExpression(any);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QtSql_FilterProxy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt loads its SQL driver plugins with the help of the application object, so it must exist
  // before Sqlite() first runs.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
