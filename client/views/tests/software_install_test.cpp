// Where programs are installed, beside sqlite3's GROUP BY over the same rows (inactive
// installations left out, a PC with an item and one without), only the shown page bound;
// and the operating-system check as a table of cases, with "Abbrechen" between programs.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "client/views/SoftwareInstall.h"
#include "client/views/tests/views_test_support.h"
#include "ui/Pivot.h"
#include "ui/tests/lazy_app.h"

namespace client::views {
namespace {

using Lines = std::vector<std::string>;

// PCs 1..4 (PC 4 runs only deactivated installations), programs 1..4, items of PCs 1 and 2.
const char* const kRows[] = {
    "INSERT INTO TPC_ID (HOSTNAME, REG_USER, ACTIVE) VALUES ('ALPHA', 'anna', TRUE)",
    "INSERT INTO TPC_ID (HOSTNAME, REG_USER, ACTIVE) VALUES ('BETA', 'bert', TRUE)",
    "INSERT INTO TPC_ID (HOSTNAME, REG_USER, ACTIVE) VALUES ('GAMMA', 'gina', TRUE)",
    "INSERT INTO TPC_ID (HOSTNAME, REG_USER, ACTIVE) VALUES ('DELTA', 'dora', FALSE)",
    "INSERT INTO TPROGRAMS (SHA, PRODUKT, SWVERSION) VALUES ('s1', 'Firefox', '115')",
    "INSERT INTO TPROGRAMS (SHA, PRODUKT, SWVERSION) VALUES ('s2', 'Thunderbird', '102')",
    "INSERT INTO TPROGRAMS (SHA, PRODUKT, SWVERSION) VALUES ('s3', 'Gimp', '2.10')",
    "INSERT INTO TPROGRAMS (SHA, PRODUKT, SWVERSION) VALUES ('s4', 'Vim', '9')",
    "INSERT INTO TINVENTAR (INV_NAME, INV_NUMMER, PC_ID) VALUES ('Notebook', 'N1', 1)",
    "INSERT INTO TINVENTAR (INV_NAME, INV_NUMMER, PC_ID) VALUES ('Desktop', 'N2', 2)",
    "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE) VALUES (1, 1, 1, TRUE)",
    "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE) VALUES (1, 1, 2, TRUE)",
    "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE) VALUES (1, 2, 3, TRUE)",
    "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE) VALUES (2, 1, 1, TRUE)",
    "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE) VALUES (3, 1, 1, TRUE)",
    "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE) VALUES (3, 3, 2, TRUE)",
    "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE) VALUES (4, 1, 1, FALSE)",
    "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE) VALUES (4, 4, 2, FALSE)",
};

class SoftwareInstallTest : public testing::TConnectedTest {
 protected:
  SoftwareInstallTest() {
    ui::testing::LazyApp<QGuiApplication>();
    // The order matters: the keys are numbered as the rows go in, and the later rows refer to PCs
    // and programs by these numbers.
    for (const char* sql : kRows) dm_->SqlExecute(sql);
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(msgs_.All().empty()) << msgs_.All().front().text;
  }
  // "HOST|PRODUCT|COUNT" of sqlite3's GROUP BY over the same rows.
  Lines Sqlite(const std::string& ids) {
    const std::string dir = folder_.Tree().Dir("sqlite");
    {
      // The inner block closes the stream, so the script is completely written before sqlite3
      // reads it.
      std::ofstream script(dir + "/rows.sql");
      // Both key columns number themselves from 1, as the rows in kRows expect, so the same
      // statements fit both databases.
      script << "CREATE TABLE TPC_ID (PC_ID INTEGER PRIMARY KEY AUTOINCREMENT, HOSTNAME, REG_USER, ACTIVE);\n"
                "CREATE TABLE TPROGRAMS (PROGRAMS_ID INTEGER PRIMARY KEY AUTOINCREMENT, SHA, PRODUKT, SWVERSION);\n"
                "CREATE TABLE TINVENTAR (INV_NAME, INV_NUMMER, PC_ID);\n"
                "CREATE TABLE TPC_PROGRAMS (PC_ID, PROGRAMS_ID, \"POS\", ACTIVE);\n";
      for (const char* sql : kRows) script << sql << ";\n";
      // The LEFT JOIN keeps GAMMA, which has no item; a plain join would drop it. ACTIVE is taken
      // from the installation, not from the PC.
      script << ".mode list\nSELECT HOSTNAME, PRODUKT, COUNT(TPC_PROGRAMS.PC_ID) FROM TPC_PROGRAMS "
                "JOIN TPC_ID USING (PC_ID) JOIN TPROGRAMS USING (PROGRAMS_ID) LEFT JOIN TINVENTAR USING (PC_ID) "
                "WHERE TPC_PROGRAMS.ACTIVE AND PROGRAMS_ID IN (" << ids << ") GROUP BY HOSTNAME, PRODUKT;\n";
    }
    Lines lines;
    // The empty init file keeps a user's own sqlite3 settings out of the output. Error messages go
    // into the same pipe and so appear as lines in a failed comparison.
    FILE* p = popen(("sqlite3 -batch -init /dev/null :memory: < " + dir + "/rows.sql 2>&1").c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) {
      std::string line = buf;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    // pclose gives the exit status, so a failing sqlite3 is noticed; a pipe that did not open
    // counts as -1.
    EXPECT_EQ(p ? pclose(p) : -1, 0);
    // Both sides are sorted, so the comparison does not depend on the order in which either
    // delivers its rows.
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  Lines Ours(TSoftwareInstallFm& f) {
    Lines lines;
    auto& m = f.GridModel;
    // The columns are looked up by field name, so their order in the grid may change.
    const int host = m.ColumnOfField("HOSTNAME"), product = m.ColumnOfField("PRODUKT"), count = m.ColumnOfField("ANZAHL");
    for (int r = 0; r < m.rowCount(); ++r)
      lines.push_back(m.data(m.index(r, host)).toString().toStdString() + "|" +
                      m.data(m.index(r, product)).toString().toStdString() + "|" +
                      m.data(m.index(r, count)).toString().toStdString());
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

TEST_F(SoftwareInstallTest, CountsEqualSqliteGroupBy) {
  TSoftwareInstallFm f(*dm_);
  // Program 4 runs only on DELTA, where it is deactivated: both sides are empty for "4" and the
  // caption ends in "0 PCs".
  for (const char* ids : {"1,2", "1,2,3,4", "3", "4"}) {
    ASSERT_TRUE(f.Prepare(ids, "2 Programme auf ")) << ids;
    EXPECT_EQ(Ours(f), Sqlite(ids)) << ids;
    // The given text ends with a blank and the caption adds another, hence the two. The number is
    // that of the rows.
    EXPECT_EQ(f.Caption(), "2 Programme auf  " + std::to_string(Sqlite(ids).size()) + " PCs") << ids;
  }
  ASSERT_TRUE(f.Prepare("1,2", "2 Programme auf "));
  // ALPHA has Firefox at positions 1 and 2, which gives the count 2. DELTA is missing, as its
  // Firefox is deactivated.
  EXPECT_EQ(Ours(f), (Lines{"ALPHA|Firefox|2", "ALPHA|Thunderbird|1", "BETA|Firefox|1", "GAMMA|Firefox|1"}));
  EXPECT_EQ(f.GridModel.headerData(f.GridModel.ColumnOfField("REG_USER"), Qt::Horizontal).toString(), "REGISTRY USER");

  // Only the shown page is bound; the pivot over its page's model.
  EXPECT_GT(f.GridModel.columnCount(), 0);
  // A model without columns is one that is not bound; after Prepare the grid is the page shown.
  EXPECT_EQ(f.PivotModel.columnCount(), 0);
  f.SetActivePage(TSoftwareInstallFm::kPivotPage);
  EXPECT_EQ(f.GridModel.columnCount(), 0);
  EXPECT_EQ(f.PivotModel.rowCount(), 4);
  ui::TPivot pivot;
  QString error;
  ASSERT_TRUE(pivot.Compute(f.PivotModel, SoftwareInstallPivot(), &error)) << error.toStdString();
  // The indexes -1, -1 ask for the grand total: 2 + 1 + 1 + 1 = 5 installations.
  EXPECT_EQ(pivot.Value(-1, -1, 0), 5.0);
  f.SetActivePage(TSoftwareInstallFm::kChartPage);
  EXPECT_EQ(f.PivotModel.columnCount(), 0);
  EXPECT_EQ(f.ChartModel.rowCount(), 4);
  f.Finish();
  // Finish also unbinds the page that was shown last.
  EXPECT_EQ(f.ChartModel.rowCount(), 0);
  // Ids are numbers only.
  EXPECT_EQ(SoftwareInstallSQL("1) OR (1=1").find("1=1"), std::string::npos);
}

// The OS job: each case a program whose PCs run the given systems, its flags afterwards.
TEST_F(SoftwareInstallTest, OperatingSystemCheckCases) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> systems;  // OSTYPE, OSEDITION of its PCs
    // Listed in text order, because the flags read back are sorted: "OS11" comes before "OS2003".
    // X64 can come from the edition alone, as "12 amd64" shows, and a system without a flag, such
    // as "Server 2016", adds nothing.
    Lines flags;
  } const cases[] = {
      {{{"Server 2008 R2", "Standard"}}, {"OS2008"}},
      {{{"Server 2016", "Datacenter"}}, {}},
      {{{"Windows 10", "Pro x64 Edition"}}, {"OS10", "X64"}},
      {{{"XP", "Professional"}, {"XP64", ""}, {"Windows Seven", "Ultimate"}}, {"OS7", "OSXP", "X64"}},
      {{{"Debian GNU/Linux", "12 amd64"}}, {"X64"}},
      {{{"Debian GNU/Linux", "12"}, {"W2K", ""}, {"Server 2012", ""}}, {}},
      {{{"Windows 11", ""}, {"Server 2019", ""}, {"Vista", ""}, {"Server 2003", ""}, {"Windows 8", ""}},
       {"OS11", "OS2003", "OS2019", "OS8", "OSVISTA"}},
  };
  const char* const all[] = {"OSXP", "OSVISTA", "OS7", "OS8", "OS10", "OS11", "OS2003", "OS2008", "OS2019", "X64"};
  std::vector<std::int32_t> keys;
  // The PCs count from 101, clear of the four in kRows. They get no row in TPC_ID, so the job has
  // to find the systems through TPC_PROGRAMS and TPC_OS.
  int pc = 100;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = std::to_string(10 + i);
    dm_->SqlExecute("INSERT INTO TPROGRAMS (SHA, PRODUKT) VALUES ('c" + id + "', 'P" + id + "')");
    // The keys rise with each insert, so the highest one belongs to the program just added.
    keys.push_back(dm_->SqlGetInt("SELECT MAX(PROGRAMS_ID) FROM TPROGRAMS"));
    for (const auto& [type, edition] : cases[i].systems) {
      ++pc;
      dm_->SqlExecute("INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID) VALUES (" + std::to_string(pc) + ", " +
                      std::to_string(keys.back()) + ")");
      dm_->SqlExecute("INSERT INTO TPC_OS (PC_ID, OSTYPE, OSEDITION) VALUES (" + std::to_string(pc) + ", '" + type +
                      "', '" + edition + "')");
    }
  }
  // Asks for each flag separately; a flag that is FALSE or null gives the count 0 and is left out.
  const auto flags = [&](std::int32_t key) {
    Lines set;
    for (const char* f : all)
      if (dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS WHERE " + std::string(f) +
                         " = TRUE AND PROGRAMS_ID = " + std::to_string(key)) == 1)
        set.push_back(f);
    std::sort(set.begin(), set.end());
    return set;
  };

  // "Abbrechen" while the second program comes up: the first one's flags stay, no other
  // program is touched.
  TCheckOSfm check(*dm_);
  check.Prepare("Compare 7 Programs..");
  std::vector<int> positions;
  // The hook runs once per program, after Position has moved on and before that program's flags
  // are written. Cancelling at 2 therefore leaves the second program as it was.
  check.ProcessMessages = [&] {
    positions.push_back(check.Position);
    if (check.Position == 2) check.Cancel();
  };
  // A cancelled job also returns true; that it stopped shows only in the positions.
  EXPECT_TRUE(check.RunJob(keys));
  EXPECT_EQ(positions, (std::vector<int>{1, 2}));
  EXPECT_EQ(check.Maximum, 7);
  EXPECT_EQ(flags(keys[0]), cases[0].flags);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_TRUE(flags(keys[i]).empty()) << i;

  // The whole job; flags are never cleared (a flag set before stays).
  dm_->SqlExecute("UPDATE TPROGRAMS SET OSXP = TRUE WHERE PROGRAMS_ID = " + std::to_string(keys[1]));
  // Prepare takes back the cancel of the first run; with BreakJob still set the job would not go
  // through.
  check.Prepare("x");
  EXPECT_FALSE(check.BreakJob);
  // The old hook would cancel again at the second program.
  check.ProcessMessages = nullptr;
  EXPECT_TRUE(check.RunJob(keys));
  EXPECT_EQ(check.Position, 7);
  for (size_t i = 0; i < keys.size(); ++i) {
    Lines expected = cases[i].flags;
    // "Server 2016" gives this program no flag, so only the OSXP set by hand above is left.
    if (i == 1) expected = {"OSXP"};
    EXPECT_EQ(flags(keys[i]), expected) << i;
  }
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All().front().text;
}

}  // namespace
}  // namespace client::views
