// The pivot's aggregation and the CSV and XLSX exports, each beside a peer doing the same:
//   Pivot/ours           100,000 rows into 50 x 20 cells (sum), TPivot over a table model
//   Pivot/sqlite3        SELECT g, s, SUM(w) ... GROUP BY g, s over the same rows in memory
//   CsvExport/ours       100,000 rows x 20 columns through WriteExport (kind 5)
//   CsvExport/sqlite3    `sqlite3 -csv` writing the same rows from a database file
//   XlsxExport/ours      the same rows through WriteExport (kind 4, libxlsxwriter)
//   XlsxExport/openpyxl  openpyxl's write-only workbook with the same cells (python3 started)
// Run by hand (build/bin/ui_export_bench); no test runs it.
// `ui_export_bench --write-fixture DIR` writes the small table of the LibreOffice peer check.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAbstractTableModel>
#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "ui/ExportWriters.h"
#include "ui/Pivot.h"

namespace {

// Times an in-memory pivot and two file exports beside other programs fed with equal data. The
// rows are computed from their number, so the table model, the SQLite inserts, the generated SQL
// and the Python script each produce them on their own and must keep the same formulas. The Qt
// application, the export table and the temporary folder are function statics, made on first use
// and shared. main either writes the small fixture and ends, or runs the benchmarks and removes
// the folder.
constexpr int kRows = 100000, kGroups = 50, kSites = 20, kColumns = 20;

// Row 12, column 3 gives "r12c3". The SQL in CsvSqlite and the Python in XlsxOpenpyxl build the
// same text.
QString Cell(int row, int column) { return QStringLiteral("r%1c%2").arg(row).arg(column); }

// GRUPPE (50 values), STANDORT (20 values), WERT.
class TPivotRows : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& = {}) const override { return kRows; }
  int columnCount(const QModelIndex& = {}) const override { return 3; }
  // Row 1234 gives group 1234 % 50 = 34, site (1234 / 50) % 20 = 4 and value 1234 % 97 = 70, that
  // is G34, S04, 70. Dividing by kGroups first makes every 1,000 rows in a row meet each of the
  // 1,000 cells once, so each cell sums 100 rows. Roles other than DisplayRole get an empty
  // QVariant.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const int r = index.row();
    switch (index.column()) {
      case 0: return groups_[size_t(r % kGroups)];
      case 1: return sites_[size_t((r / kGroups) % kSites)];
      default: return r % 97;
    }
  }
  QVariant headerData(int section, Qt::Orientation, int role) const override {
    static const char* names[] = {"GRUPPE", "STANDORT", "WERT"};
    return role == Qt::DisplayRole ? QVariant(QString::fromLatin1(names[section])) : QVariant();
  }

 private:
  // The names are built once, so data() hands out implicitly shared strings and the benchmark does
  // not time their formatting.
  std::vector<QString> groups_ = Names("G", kGroups), sites_ = Names("S", kSites);
  static std::vector<QString> Names(const char* prefix, int n) {
    std::vector<QString> v;
    // Pads to two digits with zeros, so 7 gives G07, the same as the %02d on the SQLite side.
    for (int i = 0; i < n; ++i) v.push_back(QStringLiteral("%1%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0')));
    return v;
  }
};

// QGuiApplication keeps references to argc and argv, so both are static and outlive this call. The
// object is never deleted and lives until the process ends.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "ui_export_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

// The first call makes the folder; later calls return the same path. main removes it with
// everything in it.
const std::string& Folder() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "ui_export_bench-XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  return dir;
}

void Pivot(benchmark::State& state) {
  App();
  TPivotRows rows;
  const ui::TPivotLayout layout{{"GRUPPE"}, {"STANDORT"}, {{"WERT", "sum"}}, {}, true};
  for (auto _ : state) {
    // A new pivot each time, so no result of an earlier iteration can be reused.
    ui::TPivot pivot;
    QString error;
    if (!pivot.Compute(rows, layout, &error)) state.SkipWithError(error.toStdString().c_str());
    // Checks that all 50 groups and 20 sites came out, so that an incomplete result is not
    // reported as a time.
    if (pivot.RowKeys().size() != kGroups || pivot.ColumnKeys().size() != kSites) state.SkipWithError("wrong cells");
    benchmark::DoNotOptimize(pivot.Value(-1, -1, 0));
  }
}

void PivotSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(g TEXT, s TEXT, w INTEGER)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int r = 0; r < kRows; ++r) {
    char g[8], s[8];
    std::snprintf(g, sizeof g, "G%02d", r % kGroups);
    std::snprintf(s, sizeof s, "S%02d", (r / kGroups) % kSites);
    sqlite3_bind_text(insert, 1, g, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, s, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, r % 97);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* query = nullptr;
  // Prepared once, after the rows are in. The reset in the loop makes the next step run the whole
  // query again, so parsing and loading stay out of the time.
  sqlite3_prepare_v2(db, "SELECT g, s, SUM(w) FROM t GROUP BY g, s", -1, &query, nullptr);
  for (auto _ : state) {
    int cells = 0;
    while (sqlite3_step(query) == SQLITE_ROW) ++cells;
    sqlite3_reset(query);
    if (cells != kGroups * kSites) state.SkipWithError("wrong cells");
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
}

// Holds 2,000,000 cell strings, so it is built once and serves both export kinds.
const ui::TExportTable& Table() {
  static const ui::TExportTable table = [] {
    ui::TExportTable t;
    for (int c = 0; c < kColumns; ++c) t.Headers << QStringLiteral("C%1").arg(c);
    for (int r = 0; r < kRows; ++r) {
      ui::TExportRow row;
      for (int c = 0; c < kColumns; ++c) row.Cells << Cell(r, c);
      t.Rows.push_back(std::move(row));
    }
    return t;
  }();
  return table;
}

void Export(benchmark::State& state, int kind, const char* name) {
  App();
  // Taken before the loop, so that building the table is not timed. Every iteration writes to the
  // same path again.
  const ui::TExportTable& table = Table();
  const QString path = QString::fromStdString(Folder() + "/" + name);
  for (auto _ : state) {
    QString error;
    if (!ui::WriteExport(table, kind, path, &error)) state.SkipWithError(error.toStdString().c_str());
  }
}
void CsvExport(benchmark::State& state) { Export(state, ui::ekCsv, "ours.csv"); }
void XlsxExport(benchmark::State& state) { Export(state, ui::ekXlsx, "ours.xlsx"); }

// The shell and the program it starts are part of the time. Their work is done in child processes,
// so it shows in the real time and not in this process's CPU time.
void Run(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void CsvSqlite(benchmark::State& state) {
  const std::string db = Folder() + "/rows.db";
  // The database file is built only if it is not there yet, so a repeated call goes straight to
  // the timed export.
  if (!std::filesystem::exists(db)) {
    std::ofstream sql(Folder() + "/rows.sql");
    sql << "CREATE TABLE t(";
    for (int c = 0; c < kColumns; ++c) sql << (c ? "," : "") << "C" << c << " TEXT";
    // The recursive query counts r from 0 to kRows - 1, and each column joins 'r', the row, 'c'
    // and its own number, so SQLite makes the rows itself and the script stays short.
    sql << ");\nWITH RECURSIVE n(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM n WHERE r < " << kRows - 1
        << ") INSERT INTO t SELECT ";
    for (int c = 0; c < kColumns; ++c) sql << (c ? "," : "") << "'r' || r || 'c" << c << "'";
    sql << " FROM n;\n";
    // Closed so that the whole script is on disk before sqlite3 reads it.
    sql.close();
    if (std::system(("sqlite3 " + db + " < " + Folder() + "/rows.sql").c_str()) != 0) state.SkipWithError("no sqlite3");
  }
  Run(state, "sqlite3 -csv -header " + db + " 'SELECT * FROM t' > " + Folder() + "/sqlite.csv");
}

void XlsxOpenpyxl(benchmark::State& state) {
  // The shell gets the script in single quotes, so the Python code may use only double quotes. The
  // \n escapes become real line breaks, and the two spaces before ws.append are Python's
  // indentation.
  Run(state, "/usr/bin/python3 -c 'import openpyxl\n"
             "wb=openpyxl.Workbook(write_only=True)\nws=wb.create_sheet(\"Export\")\n"
             "ws.append([\"C%d\" % c for c in range(" + std::to_string(kColumns) + ")])\n"
             "for r in range(" + std::to_string(kRows) + "):\n"
             "  ws.append([\"r%dc%d\" % (r, c) for c in range(" + std::to_string(kColumns) + ")])\n"
             "wb.save(\"" + Folder() + "/openpyxl.xlsx\")'");
}

}  // namespace

BENCHMARK(Pivot)->Name("Pivot/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PivotSqlite)->Name("Pivot/sqlite3")->Unit(benchmark::kMillisecond);
BENCHMARK(CsvExport)->Name("CsvExport/ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CsvSqlite)->Name("CsvExport/sqlite3")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(XlsxExport)->Name("XlsxExport/ours")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(XlsxOpenpyxl)->Name("XlsxExport/openpyxl")->Unit(benchmark::kMillisecond)->Iterations(2);

// `--write-fixture DIR`: a small table with quotes, separators, line breaks and numbers as
// fixture.csv and fixture.xlsx, for bench/export_libreoffice_peer.sh.
int WriteFixture(const char* dir) {
  App();
  ui::TExportTable t;
  t.Headers = {"Name", "Notiz", "Preis"};
  // The cells cover what each format has to escape or keep: the separator, a quote, a line break,
  // text outside ASCII and XML's special characters. "30" and "2.5" read as numbers, while "007"
  // would lose its zeros if it were treated as one.
  t.Rows = {{false, {"a;b", "x\"y", "30"}},
            {false, {"Zeile\nzwei", QString::fromUtf8("\xC3\xA4 \xE2\x82\xAC"), "2.5"}},
            {true, {"Gruppe: 007 (1)"}},
            {false, {"<&>", "'", "007"}}};
  // Both files come from the same table, so a difference between them comes from the writers. The
  // first failure prints its error and ends with 1, which main returns as the exit status.
  for (auto [kind, name] : {std::pair{int(ui::ekCsv), "fixture.csv"}, std::pair{int(ui::ekXlsx), "fixture.xlsx"}}) {
    QString error;
    if (!ui::WriteExport(t, kind, QString::fromUtf8(dir) + "/" + name, &error)) {
      std::fprintf(stderr, "%s\n", error.toStdString().c_str());
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  // Decided before the benchmark library sees the arguments. It needs exactly the option and a
  // folder; any other arguments lead to the benchmarks.
  if (argc == 3 && std::string_view(argv[1]) == "--write-fixture") return WriteFixture(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after all benchmarks, since they share the folder. If none of them used it, Folder()
  // makes it here and it is removed at once.
  std::filesystem::remove_all(Folder());
  return 0;
}
