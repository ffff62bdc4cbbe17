// The export writers read back by real tools (Python's csv module, openpyxl, xmllint), the
// masked column left out, a failed write leaving nothing; the pivot against sqlite3's GROUP BY;
// the .prn reader.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>

#include "client/SettingsStore.h"
#include "ui/ExportWriters.h"
#include "ui/GridPrint.h"
#include "ui/Pivot.h"
#include "ui/tests/export_support.h"
#include "ui/tests/ui_test_support.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using testing::RunTool;

// A grid over three rows with a masked column, and a folder for the files. googletest builds a new
// fixture for each test, so a test can compare the folder's complete list of names with the files
// it wrote itself.
class ExportTest : public ::testing::Test {
 protected:
  ExportTest() {
    testing::LazyApp();
    // The cells hold what a writer has to quote or escape: the separator, a double quote, a line
    // break, letters outside ASCII and markup characters. "007" is a text among numbers. The
    // masked values share the word "secret", so one search finds any of them.
    testing::FillModel(source_,
                       {{"NAME", "Name"}, {"NOTIZ", "Notiz"}, {"COMMUNITY", "Community", true}, {"PREIS", "Preis"}},
                       {{"a;b", "x\"y", "secret-one", 30},
                        {"Zeile\neins", QString::fromUtf8("\xC3\xA4 \xE2\x82\xAC"), "secret-two", 2.5},
                        {"<&>", "'", "secret-three", "007"}});
    grid_.SetSourceModel(&source_);
    grid_.SetSummaries({{"PREIS", "sum"}});
  }
  // Column 2, the masked one, is asked for like the others, so it is GridExportTable that has to
  // leave it out.
  TExportTable Table() { return GridExportTable(grid_, {{0, 80}, {1, 80}, {2, 80}, {3, 60}}, {}); }
  std::string Path(const char* name) const { return dir_.path() + "/" + name; }
  std::string Write(const TExportTable& table, int kind, const char* name) {
    QString error;
    // EXPECT, not ASSERT: googletest's ASSERT macros work only in functions returning void. After
    // a failed write the path is still returned, and the checks that read the file fail as well.
    EXPECT_TRUE(WriteExport(table, kind, QString::fromStdString(Path(name)), &error)) << error.toStdString();
    return Path(name);
  }
  // Every row of the table as the CSV and XLSX hold it, as JSON.
  std::string ExpectedJson(const TExportTable& table) {
    QJsonArray rows{QJsonArray::fromStringList(table.Headers)};
    for (const TExportRow& r : table.Rows) {
      // A row may have fewer cells than there are headers, as a group caption can. It is filled up
      // with empty cells to the full width at which the files are read back: one cell under two
      // headers gets one more.
      QStringList cells = r.Cells;
      while (cells.size() < table.Headers.size()) cells << QString();
      rows << QJsonArray::fromStringList(cells);
    }
    if (!table.Footer.isEmpty()) rows << QJsonArray::fromStringList(table.Footer);
    const std::string path = Path("expected.json");
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before another program reads it. It lies in the test's folder and counts among its
    // names; a second call overwrites it.
    std::ofstream(path) << QJsonDocument(rows).toJson().toStdString();
    return path;
  }

  // The grid keeps a pointer to source_. Members are destroyed in reverse order, so declaring
  // source_ first lets it outlive grid_.
  QStandardItemModel source_;
  TGridModel grid_;
  platform::testing::TempDir dir_;
};

TEST_F(ExportTest, CsvAndXlsxReadBackUnchangedAndTheMaskedColumnIsInNoFile) {
  const TExportTable table = Table();
  ASSERT_EQ(table.Headers, QStringList({"Name", "Notiz", "Preis"}));
  // The footer has a cell for each exported column, empty where no summary is set; the sum stands
  // under Preis, now the third column.
  ASSERT_EQ(table.Footer, QStringList({"", "", grid_.SummaryText({"PREIS", "sum"})}));
  const std::string csv = Write(table, ekCsv, "out.csv");
  const std::string xlsx = Write(table, ekXlsx, "out.xlsx");
  const std::string expected = ExpectedJson(table);
  // rfind with position 0 can match only at the very start, so this is a test for a prefix: the
  // byte order mark, quotes around every cell including the number, ";" between cells, doubled
  // inner quotes and CRLF.
  EXPECT_EQ(testing::ReadFile(csv).rfind("\xEF\xBB\xBF\"Name\";\"Notiz\";\"Preis\"\r\n\"a;b\";\"x\"\"y\";\"30\"", 0), 0u);

  // Python's csv module gives back every cell; openpyxl the same cells as the CSV.
  const auto csv_read = RunTool(
      "/usr/bin/python3 -c 'import csv,json,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],encoding=\"utf-8-sig\",newline=\"\"),delimiter=\";\"))\n"
      "want=json.load(open(sys.argv[2]))\n"
      "sys.exit(0 if rows==want else print(rows,want) or 1)' " + csv + " " + expected);
  // Python's print returns None, so "print(...) or 1" shows both sides and exits with 1. Reading
  // with utf-8-sig drops the byte order mark, which would otherwise stick to the first header, and
  // newline="" keeps the line break inside a cell as written.
  EXPECT_EQ(csv_read.Status, 0) << csv_read.Text;
  // openpyxl gives None for an empty cell, where the CSV reader gives an empty text, hence the
  // mapping. Row 1 holds the headers and column C is Preis, so C2 is the 30 and C4 the "007".
  const auto xlsx_read = RunTool(
      "/usr/bin/python3 -c 'import csv,openpyxl,sys\n"
      "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
      "cells=[[\"\" if v is None else str(v) for v in r] for r in ws.iter_rows(values_only=True)]\n"
      "rows=list(csv.reader(open(sys.argv[2],encoding=\"utf-8-sig\",newline=\"\"),delimiter=\";\"))\n"
      "print(type(ws[\"C2\"].value).__name__, type(ws[\"C4\"].value).__name__)\n"
      "sys.exit(0 if cells==rows else print(cells,rows) or 1)' " + xlsx + " " + csv);
  EXPECT_EQ(xlsx_read.Status, 0) << xlsx_read.Text;
  // A plain number is a number; "007" stays text.
  EXPECT_EQ(xlsx_read.Text, "int str\n");

  const std::string html = Write(table, ekHtml, "out.html");
  const std::string xml = Write(table, ekXml, "out.xml");
  const std::string txt = Write(table, ekText, "out.txt");
  // The HTML is held to XML's rules too, so an unescaped "<&>" cell or an unclosed tag fails in
  // either file.
  for (const std::string& file : {html, xml}) {
    const auto lint = RunTool("xmllint --noout " + file);
    EXPECT_EQ(lint.Status, 0) << file << ": " << lint.Text;
  }
  // An XLSX file is a zip archive whose parts are usually compressed, so a search through its raw
  // bytes could miss a value. The script unpacks each part and searches that.
  const auto zipped = RunTool("/usr/bin/python3 -c 'import zipfile,sys\n"
                              "z=zipfile.ZipFile(sys.argv[1])\n"
                              "print(any(b\"secret\" in z.read(n) for n in z.namelist()))' " + xlsx);
  EXPECT_EQ(zipped.Text, "False\n");
  for (const std::string& file : {csv, html, xml, txt}) {
    const std::string bytes = testing::ReadFile(file);
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u) << file;
    EXPECT_EQ(bytes.find("secret"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("Community"), std::string::npos) << file;
  }
  // No temporary file stays beside the exports.
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"expected.json", "out.csv", "out.html", "out.txt", "out.xlsx",
                                                     "out.xml"}));
}

TEST_F(ExportTest, GroupRowsAndSelectedRowsAndFoldedGroups) {
  grid_.SetGroupColumn(0);  // NAME: three groups of one row
  // The grid now shows five rows: three captions and the data rows of the two groups still open.
  grid_.SetGroupExpanded(0, false);
  TGridExportOptions folded;
  folded.Expand = false;
  const TExportTable shown = GridExportTable(grid_, {{0, 0}, {3, 0}}, folded);
  ASSERT_EQ(shown.Rows.size(), 5u);  // a folded group keeps its caption only
  EXPECT_TRUE(shown.Rows[0].Group);
  // The second caption follows the first directly, because the folded group's data row is not
  // exported.
  EXPECT_TRUE(shown.Rows[1].Group);
  EXPECT_EQ(grid_.rowCount(), 5);  // the grid itself is left as it was

  // With default options the folded group is exported in full although the grid still shows it
  // folded: three captions, each followed by its one row, so the even rows are captions.
  const TExportTable all = GridExportTable(grid_, {{0, 0}, {3, 0}}, {});
  ASSERT_EQ(all.Rows.size(), 6u);
  for (size_t r = 0; r < all.Rows.size(); ++r) EXPECT_EQ(all.Rows[r].Group, r % 2 == 0) << r;
  TGridExportOptions some;
  // The set holds row numbers of the source model, not of the grid. Row 0 is "a;b", and its
  // group's caption comes along although only a data row was chosen.
  some.SourceRows = std::set<int>{0};
  const TExportTable one = GridExportTable(grid_, {{0, 0}, {3, 0}}, some);
  ASSERT_EQ(one.Rows.size(), 2u);
  EXPECT_TRUE(one.Rows[0].Group);
  EXPECT_TRUE(one.Rows[0].Cells[0].startsWith("Name: a;b (1)")) << one.Rows[0].Cells[0].toStdString();
  EXPECT_EQ(one.Rows[1].Cells, QStringList({"a;b", "30"}));

  // Grouped by the masked column: the captions keep the values out.
  grid_.SetGroupColumn(2);
  // Rows is a data member, so the loop keeps the temporary table alive. Through a function
  // returning a reference, the table would be gone before the first pass in standards before
  // C++23.
  for (const TExportRow& r : GridExportTable(grid_, {{0, 0}}, {}).Rows)
    EXPECT_FALSE(r.Cells.join("").contains("secret")) << r.Cells.join("|").toStdString();

  // The table in all was built while the grid was grouped by NAME, so regrouping by the masked
  // column does not change what is written here.
  for (auto [kind, name] : {std::pair{int(ekHtml), "grouped.html"}, std::pair{int(ekXml), "grouped.xml"}}) {
    const auto lint = RunTool("xmllint --noout " + Write(all, kind, name));
    EXPECT_EQ(lint.Status, 0) << name << ": " << lint.Text;
  }
  const std::string csv = Write(all, ekCsv, "grouped.csv");
  const auto read = RunTool("/usr/bin/python3 -c 'import csv,json,sys\n"
                            "rows=list(csv.reader(open(sys.argv[1],encoding=\"utf-8-sig\",newline=\"\"),delimiter=\";\"))\n"
                            "sys.exit(0 if rows==json.load(open(sys.argv[2])) else print(rows) or 1)' " + csv + " " +
                            ExpectedJson(all));
  EXPECT_EQ(read.Status, 0) << read.Text;
}

TEST_F(ExportTest, AFailedWriteLeavesNothingAndKeepsTheOldFile) {
  const TExportTable table = Table();
  const std::string csv = Write(table, ekCsv, "keep.csv");
  const std::string before = testing::ReadFile(csv);
  // The target's folder is a file: nothing can be created there.
  for (int kind : {int(ekText), int(ekHtml), int(ekXml), int(ekXls), int(ekCsv)}) {
    QString error;
    // A path below a regular file cannot be opened whatever the user's rights are, so this also
    // fails for root, where a write-protected folder would not.
    EXPECT_FALSE(WriteExport(table, kind, QString::fromStdString(csv + "/x.out"), &error)) << kind;
    EXPECT_TRUE(error.contains(QString::fromStdString(csv))) << error.toStdString();
  }
  QString error;
  // An unknown kind is refused as well, and no file appears under the name asked for.
  EXPECT_FALSE(WriteExport(table, 9, QString::fromStdString(Path("unknown.out")), &error));
  // One name left means that neither a partial target nor a temporary file remains after the six
  // failures.
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"keep.csv"});
  EXPECT_EQ(testing::ReadFile(csv), before);
}

TEST(ExportKinds, TheDialogsSettingsAndPlainNumbers) {
  EXPECT_STREQ(ExportKindInfo(ekXls)->Extension, "xlsx");
  EXPECT_STREQ(ExportKindInfo(ekXls)->FileName, "XlsxExport");
  EXPECT_EQ(QtFileFilter(ExportKindInfo(ekXls)->Filter), "Excel Files (*.xlsx)");
  EXPECT_EQ(QtFileFilter(ExportKindInfo(ekCsv)->Filter), "CSV Files (*.csv)");
  EXPECT_STREQ(ExportKindInfo(ekCsv)->FileName, "TxtExport");
  // A number without an export kind gives a null pointer, so a caller with an unchecked kind must
  // test the result before using it.
  EXPECT_EQ(ExportKindInfo(6), nullptr);
  EXPECT_EQ(CsvQuote("x\"y"), "\"x\"\"y\"");
  // A text counts as a number only in its plainest form. "007" or "2.50" would come back as 7 or
  // 2.5, and exponents, "-0" and a bare trailing point are refused too. So are sixteen digits;
  // Excel keeps fifteen.
  const struct {
    const char* text;
    bool number;
  } cases[] = {{"30", true},  {"-2.5", true}, {"0.1", true}, {"007", false}, {"1e5", false}, {"2.50", false},
               {"-0", false}, {"", false},    {"1.", false}, {"12a", false}, {"1234567890123456", false}};
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(PlainNumber(c.text, &v), c.number) << c.text;
  }
}

// Six rows: GRUPPE x STANDORT, sum of WERT, against sqlite3 with the same rows.
TEST(PivotTest, SumsAndCountsEqualSqliteGroupByWithTotals) {
  testing::LazyApp();
  const std::vector<std::vector<QVariant>> rows = {{"PC", "Berlin", 10}, {"PC", "Hamburg", 5},  {"Drucker", "Berlin", 7},
                                                   {"PC", "Berlin", 3},  {"Monitor", "Hamburg", 4}, {"Drucker", "Hamburg", 1}};
  QStandardItemModel source;
  testing::FillModel(source, {{"GRUPPE", "Gruppe"}, {"STANDORT", "Standort"}, {"WERT", "Wert"}}, rows);
  TPivot pivot;
  QString error;
  // The column field is given in lower case and still finds STANDORT. WERT is used twice, so each
  // column key gets two cells, the sum and then the count.
  TPivotLayout layout{{"GRUPPE"}, {"standort"}, {{"WERT", "sum"}, {"WERT", "count"}}, {}, true};
  ASSERT_TRUE(pivot.Compute(source, layout, &error)) << error.toStdString();

  platform::testing::TempDir dir;
  std::string sql = "CREATE TABLE t(g TEXT, s TEXT, w INTEGER);";
  for (const auto& r : rows)
    sql += QStringLiteral("INSERT INTO t VALUES('%1','%2',%3);").arg(r[0].toString(), r[1].toString()).arg(r[2].toInt()).toStdString();
  // Four queries give the cells, the row totals, the column totals and the grand total, with
  // "Gesamt" as the key of a total. PC in Berlin is 10 + 3, the line "PC|Berlin|13|2"; the last
  // query gives "Gesamt|Gesamt|30|6".
  sql += "SELECT g,s,SUM(w),COUNT(w) FROM t GROUP BY g,s UNION ALL SELECT g,'Gesamt',SUM(w),COUNT(w) FROM t GROUP BY g "
         "UNION ALL SELECT 'Gesamt',s,SUM(w),COUNT(w) FROM t GROUP BY s UNION ALL SELECT 'Gesamt','Gesamt',SUM(w),COUNT(w) "
         "FROM t;";
  std::ofstream(dir.path() + "/q.sql") << sql;
  const auto sqlite = RunTool("sqlite3 :memory: < " + dir.path() + "/q.sql");
  ASSERT_EQ(sqlite.Status, 0) << sqlite.Text;

  // The same lines from the pivot's table: one per filled cell.
  const TExportTable table = PivotExportTable(pivot, "Pivot");
  EXPECT_EQ(table.Headers, QStringList({"Gruppe", "Berlin Wert", "Berlin Wert", "Hamburg Wert", "Hamburg Wert",
                                        "Gesamt Wert", "Gesamt Wert"}));
  QStringList ours;
  for (const TExportRow& r : table.Rows)
    for (int c = 0; c < 3; ++c) {
      // Cell 0 is the row's key, then come pairs: Hamburg, c = 1, has its sum in cell 3 and its
      // count in cell 4; c = 2 is the total. An empty pair is skipped, because GROUP BY gives no
      // line for a pair of keys without rows.
      const QString sum = r.Cells[1 + 2 * c], count = r.Cells[2 + 2 * c];
      if (!sum.isEmpty())
        ours << QStringLiteral("%1|%2|%3|%4").arg(r.Cells[0], c < 2 ? pivot.ColumnKeys()[size_t(c)][0] : "Gesamt", sum, count);
    }
  QStringList theirs = QString::fromStdString(sqlite.Text).split('\n', Qt::SkipEmptyParts);
  // SQL promises no order without ORDER BY, so both lists are sorted before they are compared.
  ours.sort();
  theirs.sort();
  EXPECT_EQ(ours, theirs);
  // The pivot's text export: "," between the cells, each in single quotes.
  QString written_error;
  ASSERT_TRUE(WriteExport(table, ekText, QString::fromStdString(dir.path() + "/pivot.txt"), &written_error, PivotTextFormat()));
  EXPECT_EQ(testing::ReadFile(dir.path() + "/pivot.txt").rfind("\xEF\xBB\xBF'Gruppe','Berlin Wert','Berlin Wert'", 0), 0u);
  // Keys in order, the totals row last.
  EXPECT_EQ(table.Rows.back().Cells[0], "Gesamt");
  EXPECT_EQ(pivot.RowKeys(), (std::vector<QStringList>{{"Drucker"}, {"Monitor"}, {"PC"}}));
  // A pair of keys without rows has no value at all, which keeps it apart from a sum of 0.
  EXPECT_FALSE(pivot.Value(1, 0, 0));  // no monitor in Berlin

  EXPECT_FALSE(pivot.Compute(source, {{"NOPE"}, {}, {}, {}, true}, &error));
  EXPECT_TRUE(error.contains("NOPE"));
}

TEST(PivotTest, LayoutRoundTripsThroughTheStore) {
  const testing::ScopedUserStore store;
  const TPivotLayout layout{{"GRUPPE"}, {"STANDORT"}, {{"WERT", "sum"}}, {"NOTIZ"}, false};
  SavePivotLayout("InvPivot", layout);
  EXPECT_EQ(LoadPivotLayout("InvPivot"), layout);
}

TEST(PrintSettingsTest, RoundTripAndDamagedFilesRefused) {
  // Four different margins, one with a fraction, show up a swapped side or a rounded value.
  const TPrintSettings s{"Office", QPageSize::A3, QPageLayout::Landscape, {12.5, 10, 8, 20}};
  EXPECT_EQ(ParsePrintSettings(FormatPrintSettings(s)), s);
  const QPageLayout layout = PageLayoutOf(s);
  // A QPageLayout knows nothing of printers, so the name has to be handed in again beside it.
  EXPECT_EQ(PrintSettingsOf(layout, "Office"), s);
  // The objects each change one thing in a common A4 portrait text: the version, an unknown paper
  // or orientation, a negative margin, side margins of 150 + 150 on a page 210 mm wide, a missing
  // margin, a number as the printer, an extra key.
  const char* damaged[] = {
      "",
      "{",
      "[]",
      R"({"version":2,"printer":"","paper":"A4","orientation":"portrait","margins":{"left":1,"top":1,"right":1,"bottom":1}})",
      R"({"version":1,"printer":"","paper":"A99","orientation":"portrait","margins":{"left":1,"top":1,"right":1,"bottom":1}})",
      R"({"version":1,"printer":"","paper":"A4","orientation":"up","margins":{"left":1,"top":1,"right":1,"bottom":1}})",
      R"({"version":1,"printer":"","paper":"A4","orientation":"portrait","margins":{"left":-1,"top":1,"right":1,"bottom":1}})",
      R"({"version":1,"printer":"","paper":"A4","orientation":"portrait","margins":{"left":150,"top":1,"right":150,"bottom":1}})",
      R"({"version":1,"printer":"","paper":"A4","orientation":"portrait","margins":{"left":1,"top":1,"right":1}})",
      R"({"version":1,"printer":7,"paper":"A4","orientation":"portrait","margins":{"left":1,"top":1,"right":1,"bottom":1}})",
      R"({"version":1,"printer":"","paper":"A4","orientation":"portrait","margins":{"left":1,"top":1,"right":1,"bottom":1},"x":1})",
  };
  for (const char* text : damaged) EXPECT_FALSE(ParsePrintSettings(text)) << text;
}

}  // namespace
}  // namespace ui
