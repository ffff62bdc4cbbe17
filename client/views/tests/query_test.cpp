// Stored queries over a real database: SaveQueryToVarnex inserting and updating, the view's
// list and result grid, only one SELECT ever running, the result saved as TMP_<name>, a
// GROUP BY beside sqlite3's, and a lost database leaving the grid as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "client/views/Query.h"
#include "client/views/tests/views_test_support.h"
#include "ui/DataSetModel.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

// Records what the form asks of its view and plays the user from prepared answers. A test sets
// selected and inputs before it calls an action.
struct TFakeQueryView : IQueryView {
  std::vector<std::string> names;
  int selected = -1, busy = 0, previews = 0, exports = 0;
  std::vector<std::string> inputs;  // answers of the input box; none left: cancelled
  void SetNames(const std::vector<std::string>& n) override { names = n; }
  int SelectedIndex() const override { return selected; }
  // Counts how often busy was switched on; switching it off adds nothing.
  void SetBusy(bool b) override { busy += b ? 1 : 0; }
  bool InputBox(const std::string&, const std::string&, std::string& value) override {
    if (inputs.empty()) return false;
    // Answers are used up in order, one per call. A cancel leaves the value as it was.
    value = inputs.front();
    inputs.erase(inputs.begin());
    return true;
  }
  void ShowPrintPreview() override { ++previews; }
  void ShowExport() override { ++exports; }
  // Searches the list as last given by SetNames, so ReadQueries has to run after a row is stored.
  // An unlisted name gives the list's size, one past its last index.
  void Select(const std::string& name) {
    selected = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  }
};

class QueryTest : public testing::TConnectedTest {
 protected:
  // The sixty GTEST rows are computed, so that results can be predicted. G runs through a to d, 15
  // rows each; N is i times 7, modulo 23, so i = 4 gives 28 and thus 5. The one TRECHTE row with
  // CANEDIT True is what the refused statements would alter.
  QueryTest() : form_(*dm_, view_) {
    dm_->SqlExecute("INSERT INTO TRECHTE (USERNAME, CANEDIT) VALUES ('anna', True)");
    dm_->SqlExecute("CREATE TABLE GTEST (G VARCHAR(10), N INTEGER)");
    for (int i = 0; i < 60; ++i)
      dm_->SqlExecute("INSERT INTO GTEST (G, N) VALUES ('" + std::string(1, char('a' + i % 4)) + "', " +
                      std::to_string(i * 7 % 23) + ")");
    EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
  }
  // Saves and lists; runs the named one.
  void Store(const std::string& name, const std::string& sql) {
    // Key -1 stores a new row, so a name stored twice can be listed twice.
    dm_->SaveQueryToVarnex(-1, name, sql, "");
    form_.ReadQueries();
  }
  void Run(const std::string& name) {
    view_.Select(name);
    form_.acRunQueryExecute();
  }
  // Raw values from top to bottom, unsorted, so the order of the grid counts in comparisons.
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> out;
    const QStandardItemModel& m = form_.Result.Model;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.index(r, c).data(ui::RawValueRole).toString().toStdString());
    return out;
  }
  // Reads the field names through their own role, independent of any caption shown.
  std::vector<std::string> Headers() const {
    std::vector<std::string> out;
    const QStandardItemModel& m = form_.Result.Model;
    for (int c = 0; c < m.columnCount(); ++c)
      out.push_back(m.headerData(c, Qt::Horizontal, ui::FieldNameRole).toString().toStdString());
    return out;
  }
  int Rows(const std::string& table) { return dm_->SqlGetInt("SELECT COUNT(*) FROM " + table); }
  bool TableExists(const std::string& table) {
    const auto names = dm_->DBSession.GetTableNames(dm_->myDatabase.DatabaseName());
    // An exact comparison: upper and lower case matter.
    return std::find(names.begin(), names.end(), table) != names.end();
  }

  // Declared before form_, which holds on to it from construction.
  TFakeQueryView view_;
  TQueryFm form_;
};

TEST_F(QueryTest, SaveInsertsThenUpdatesByKeyAndANewQuerySavedTwiceIsOneRow) {
  const std::int32_t id = dm_->SaveQueryToVarnex(-1, "q", "SELECT * FROM TRECHTE", "{}");
  EXPECT_GE(id, 0);
  EXPECT_EQ(Rows("TQUERYS"), 1);
  // The kept key, as the builder keeps it after the first save.
  EXPECT_EQ(dm_->SaveQueryToVarnex(id, "q2", "SELECT USERNAME FROM TRECHTE", "{\"tables\":[]}"), id);
  EXPECT_EQ(Rows("TQUERYS"), 1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT QUERYNAME FROM TQUERYS"), "q2");
  EXPECT_EQ(dm_->SqlGetStr("SELECT QUERYSQL FROM TQUERYS"), "SELECT USERNAME FROM TRECHTE");
  EXPECT_EQ(dm_->SqlGetStr("SELECT QBUILDER FROM TQUERYS"), "{\"tables\":[]}");
  // A key without a row inserts.
  const std::int32_t other = dm_->SaveQueryToVarnex(id + 100, "a", "SELECT 1 FROM TRECHTE", "");
  // The passed key is not taken for an existing row: with one row stored, id + 100 matches nothing
  // and a second row appears.
  EXPECT_NE(other, id);
  EXPECT_EQ(Rows("TQUERYS"), 2);
  // The required name: the engine's message, nothing stored.
  EXPECT_ANY_THROW(dm_->SaveQueryToVarnex(-1, "", "SELECT 1 FROM TRECHTE", ""));
  EXPECT_EQ(Rows("TQUERYS"), 2);
  // The failure reaches the caller as an exception; SaveQueryToVarnex shows no message itself.
  EXPECT_TRUE(msgs_.All().empty());

  form_.InitForm();
  // "a" was stored last and comes first, so the list does not follow the order of saving.
  EXPECT_EQ(view_.names, (std::vector<std::string>{"a", "q2"}));
}

TEST_F(QueryTest, RunShowsTheResultFieldsAsColumns) {
  Store("Rechte", "SELECT USERNAME, CANEDIT FROM TRECHTE");
  Run("Rechte");
  EXPECT_EQ(Headers(), (std::vector<std::string>{"USERNAME", "CANEDIT"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"anna"}));
  // A Boolean field is drawn as a check box, so its value is found in the check state.
  EXPECT_EQ(form_.Result.Model.index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_GT(view_.busy, 0);
  EXPECT_TRUE(msgs_.All().empty());

  // An empty QUERYSQL clears the grid.
  Store("Leer", "");
  Run("Leer");
  EXPECT_EQ(form_.Result.Model.columnCount(), 0);
  // Not just an empty grid: the result no longer holds a query either.
  EXPECT_EQ(form_.Result.Query(), nullptr);
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(QueryTest, OnlyOneSelectRunsAnythingElseIsRefusedBeforeItRuns) {
  // Two of these begin with SELECT, the one with a second statement and the SELECT INTO, so
  // looking at the first word would not be enough to refuse them.
  const char* const refused[] = {
      "DELETE FROM TRECHTE",
      "UPDATE TRECHTE SET CANEDIT = False",
      "DROP TABLE TRECHTE",
      "SELECT * FROM TRECHTE; DELETE FROM TRECHTE",
      "INSERT INTO TRECHTE (USERNAME) VALUES ('x')",
      "SELECT * INTO TRECHTE FROM GTEST",
  };
  Store("ok", "SELECT USERNAME FROM TRECHTE");
  for (const char* sql : refused) {
    // Each round starts with a one-row result in the grid; without it, the check that the last
    // result stays would have nothing to look at.
    Run("ok");
    ASSERT_EQ(form_.Result.Model.rowCount(), 1);
    msgs_.Clear();
    Store("bad", sql);
    Run("bad");
    EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kQueryRefusedMessage})) << sql;
    // A DELETE, DROP or INSERT that ran would show in this count; the UPDATE would show in the
    // next one.
    EXPECT_EQ(Rows("TRECHTE"), 1) << sql;
    EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TRECHTE WHERE CANEDIT = True"), 1) << sql;
    // Nothing ran: the last result stays.
    EXPECT_EQ(form_.Result.Model.rowCount(), 1) << sql;
    // Select takes the first match, so a leftover "bad" could be run in place of the next
    // statement.
    dm_->SqlExecute("DELETE FROM TQUERYS WHERE QUERYNAME = 'bad'");
    form_.ReadQueries();
  }
}

// Unlike a refused statement, which leaves the last result standing, a SELECT that fails in the
// engine empties the grid.
TEST_F(QueryTest, AnEngineErrorIsShownAndClearsTheGrid) {
  Store("ok", "SELECT USERNAME FROM TRECHTE");
  Store("typo", "SELECT USERNAME FROM TRECHTE WHERE");
  Run("ok");
  Run("typo");
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_EQ(form_.Result.Model.columnCount(), 0);
  // A faulty statement must not be treated like a lost database: the connection stays open.
  EXPECT_TRUE(dm_->myDatabase.Connected());
}

TEST_F(QueryTest, ResultSavedAsTmpTableOnlyUnderAPlainName) {
  Store("Gruppen", "SELECT G, N FROM GTEST WHERE N < 5");
  Run("Gruppen");
  // Thirteen rows: each N from 0 to 4 occurs twice in the first 46 rows, and 0, 3 and 1 once more
  // in the last 14.
  const int rows = form_.Result.Model.rowCount();
  ASSERT_GT(rows, 0);
  struct Case {
    const char* name;
    bool saved;
  } const cases[] = {{"a.b", false}, {"a b", false}, {"a\\b", false}, {"a/b", false}, {"", false},
                     {"x'; DROP TABLE TRECHTE --", false}, {"Liste", true}};
  for (const Case& c : cases) {
    msgs_.Clear();
    // One answer per round, so the action finds exactly the name under test.
    view_.inputs = {c.name};
    const auto before = dm_->DBSession.GetTableNames(dm_->myDatabase.DatabaseName());
    form_.acSaveResultExecute();
    EXPECT_EQ(msgs_.Count(Kind::kError), c.saved ? 0u : 1u) << c.name;
    if (!c.saved) {
      // Compares the whole list of tables, so a table created under some altered name would be
      // noticed too.
      EXPECT_EQ(dm_->DBSession.GetTableNames(dm_->myDatabase.DatabaseName()), before) << c.name;
    }
  }
  ASSERT_TRUE(TableExists("TMP_Liste"));
  EXPECT_EQ(Rows("TMP_Liste"), rows);
  // The name containing DROP TABLE left TRECHTE as it was.
  EXPECT_EQ(Rows("TRECHTE"), 1);

  // Over an existing table: asked; No keeps it, Yes replaces it.
  Store("Alle", "SELECT G, N FROM GTEST");
  Run("Alle");
  msgs_.Answer(false);
  view_.inputs = {"Liste"};
  form_.acSaveResultExecute();
  // The literal is split after the last escape because the following b is a hex digit and would be
  // read as part of it.
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion),
            (std::vector<std::string>{"Die Tabelle TMP_Liste existiert bereits. \xC3\x9C" "berschreiben?"}));
  EXPECT_EQ(Rows("TMP_Liste"), rows);
  msgs_.Answer(true);
  view_.inputs = {"Liste"};
  form_.acSaveResultExecute();
  EXPECT_EQ(Rows("TMP_Liste"), 60);
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);

  // Cancelled, or no result: nothing asked.
  msgs_.Clear();
  view_.inputs.clear();
  form_.acSaveResultExecute();
  Store("Leer", "");
  Run("Leer");
  // An answer is ready this time, so it is the empty result, not a cancel, that stops the saving.
  view_.inputs = {"Nie"};
  form_.acSaveResultExecute();
  EXPECT_FALSE(TableExists("TMP_Nie"));
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(QueryTest, GroupByEqualsSqlite) {
  const std::string sql = "SELECT G, COUNT(*) AS C, SUM(N) AS S FROM GTEST GROUP BY G ORDER BY G";
  Store("g", sql);
  Run("g");
  ASSERT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
  std::string ours;
  for (int r = 0; r < form_.Result.Model.rowCount(); ++r) {
    // Builds the text in the form of sqlite3's list mode: cells joined by a bar, one line per row.
    // The ORDER BY makes both outputs comparable line by line.
    for (int c = 0; c < 3; ++c)
      ours += (c ? "|" : "") + form_.Result.Model.index(r, c).data(ui::RawValueRole).toString().toStdString();
    ours += "\n";
  }
  // The same rows through sqlite3.
  const std::string dir = folder_.Tree().Dir("sqlite");
  {
    // The inner block closes the file, and so writes it out, before sqlite3 reads it. The formulas
    // must match those in the constructor.
    std::ofstream csv(dir + "/g.csv");
    for (int i = 0; i < 60; ++i) csv << char('a' + i % 4) << "," << (i * 7 % 23) << "\n";
  }
  // The CSV mode serves the import, the list mode the output. The query stands in single quotes
  // for the shell, so it must not contain one.
  const std::string cmd = "cd " + dir + " && sqlite3 -batch :memory: 'CREATE TABLE GTEST (G TEXT, N INTEGER);' "
                          "'.mode csv' '.import g.csv GTEST' '.mode list' '" + sql + ";'";
  std::string theirs;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  while (fgets(buf, sizeof buf, p)) theirs += buf;
  // A missing sqlite3 fails here as well, because the shell then returns a non-zero status.
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(form_.Result.Model.rowCount(), 4);
}

TEST_F(QueryTest, ALostDatabaseShowsItsMessageOnceAndTheGridKeepsItsResult) {
  Store("ok", "SELECT G, N FROM GTEST");
  Store("other", "SELECT * FROM TLIZENZ");
  Run("ok");
  ASSERT_EQ(form_.Result.Model.rowCount(), 60);
  // Comes after "ok" has filled the grid, so there is a result to keep when the next query fails.
  testing::TLostFolder lost(dm_->DatabaseDir());
  Run("other");
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_FALSE(dm_->myDatabase.Connected());
  EXPECT_EQ(form_.Result.Model.rowCount(), 60);
  EXPECT_EQ(Column(1).size(), 60u);
}

TEST_F(QueryTest, EditSqlShowsTheBuilderAndHandsItTheRow) {
  const std::int32_t id = dm_->SaveQueryToVarnex(-1, "q", "SELECT G FROM GTEST", "{\"tables\":[]}");
  form_.ReadQueries();
  std::vector<std::string> calls;
  // Both callbacks write to one list, which checks their order too: the builder is shown first and
  // then gets the row.
  form_.DoShowQueryBuilder = [&] { calls.push_back("show"); };
  dm_->DoQueryBuilderOpenQueryMsg = [&](std::int32_t key, const std::string& sql, const std::string& layout,
                                        const std::string& name) {
    calls.push_back(std::to_string(key) + "|" + sql + "|" + layout + "|" + name);
  };
  view_.Select("q");
  form_.acEditSqlExecute();
  EXPECT_EQ(calls, (std::vector<std::string>{"show", std::to_string(id) + "|SELECT G FROM GTEST|{\"tables\":[]}|q"}));
  // Both actions pass straight to the view, here without any query having been run.
  form_.acPrintPreviewExecute();
  form_.acExportExecute();
  EXPECT_EQ(view_.previews, 1);
  EXPECT_EQ(view_.exports, 1);
}

TEST(ResultTableName, LettersDigitsAndUnderscoreWithinTheEnginesLength) {
  EXPECT_TRUE(IsResultTableName("Liste_2"));
  // With the four characters of TMP_ in front, 56 letters make a table name of 60.
  EXPECT_TRUE(IsResultTableName(std::string(56, 'a')));
  EXPECT_FALSE(IsResultTableName(std::string(57, 'a')));
  // Letters means ASCII letters: the two-byte UTF-8 character in this list is refused.
  for (const char* bad : {"", "a.b", "a b", "a\\b", "\xC3\xA4", "a-b", ".."}) EXPECT_FALSE(IsResultTableName(bad)) << bad;
}

}  // namespace
}  // namespace client::views
