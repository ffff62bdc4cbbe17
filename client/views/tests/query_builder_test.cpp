// The query builder's logic over a real database (pages kept in step, syntax errors, running,
// saving with CANINSERT and the kept key).
#include <gtest/gtest.h>

#include "client/views/QueryMain.h"
#include "client/views/tests/views_test_support.h"
#include "ui/DataSetModel.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

// Stands in for the window: plain fields the form reads and writes, and the test inspects. The
// form is null until the fixture sets it; until then SetPage merely changes the page.
struct TFakeBuilderView : IQueryMainView {
  TQueryMainfm* form = nullptr;
  TBuilderPage page = TBuilderPage::Builder;
  bool result_visible = false, modified = false;
  std::string editor, save_name;
  bool save_answer = true;
  int diagrams = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> metadata;
  TBuilderPage Page() const override { return page; }
  void SetPage(TBuilderPage p) override {
    // As the tab widget does: the page changes, then the form hears of it.
    const TBuilderPage from = page;
    page = p;
    // The new page is already set when PageChanged runs, so a form asking Page() there sees the
    // target. A false answer puts the old page back directly, with no second PageChanged.
    if (form && !form->PageChanged(from, p)) page = from;
  }
  void SetResultVisible(bool v) override { result_visible = v; }
  std::string EditorText() const override { return editor; }
  void SetEditorText(const std::string& t) override { editor = t; }
  bool EditorModified() const override { return modified; }
  void SetEditorModified(bool m) override { modified = m; }
  void SetMetadata(const std::vector<std::pair<std::string, std::vector<std::string>>>& t) override { metadata = t; }
  void DiagramChanged() override { ++diagrams; }
  bool AskSaveName(std::string& name) override {
    // On a cancel the caller's name stays untouched, as the false result alone tells it.
    if (save_answer) name = save_name;
    return save_answer;
  }
  void SetBusy(bool) override {}
  // Sets text and flag together, as typing does. SetEditorText leaves the flag alone, so a text
  // the form writes does not count as a user's change by itself.
  void Type(const std::string& text) {
    editor = text;
    modified = true;
  }
};

class QueryMainTest : public testing::TConnectedTest {
 protected:
  // The tables must exist before InitForm, since the metadata test looks for PC without a further
  // refresh. The view gets its form pointer first, so that page changes reach the form.
  QueryMainTest() : form_(*dm_, view_) {
    view_.form = &form_;
    dm_->SqlExecute("CREATE TABLE PC (PC_ID INTEGER, NAME VARCHAR(20))");
    dm_->SqlExecute("CREATE TABLE DISK (PC_ID INTEGER, SIZE INTEGER)");
    dm_->SqlExecute("INSERT INTO PC (PC_ID, NAME) VALUES (1, 'alpha')");
    dm_->SqlExecute("INSERT INTO PC (PC_ID, NAME) VALUES (2, 'beta')");
    dm_->SqlExecute("INSERT INTO DISK (PC_ID, SIZE) VALUES (1, 500)");
    dm_->SqlExecute("INSERT INTO DISK (PC_ID, SIZE) VALUES (1, 250)");
    dm_->SqlExecute("INSERT INTO DISK (PC_ID, SIZE) VALUES (2, 120)");
    // The streamed text is evaluated after a failure alone, so All()[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
    form_.InitForm();
  }
  // Fills the diagram through the Builder, without the view. An ASSERT in here leaves this helper,
  // not the calling test.
  void Join() {
    ASSERT_TRUE(form_.Builder.AddTable("PC", form_.Lookup()));
    ASSERT_TRUE(form_.Builder.AddTable("DISK", form_.Lookup()));
    form_.Builder.SetChecked("PC", "NAME", true);
    form_.Builder.SetChecked("DISK", "SIZE", true);
    ASSERT_TRUE(form_.Builder.AddJoin({"PC", "PC_ID", "DISK", "PC_ID"}));
  }
  // One string per row, cells joined by a bar, for example "alpha|250". The rows are sorted
  // because the joined query names no order, so expected lists must be written in sorted order.
  std::vector<std::string> Cells() const {
    std::vector<std::string> out;
    const QStandardItemModel& m = form_.Result.Model;
    for (int r = 0; r < m.rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < m.columnCount(); ++c)
        row += (c ? "|" : "") + m.index(r, c).data(ui::RawValueRole).toString().toStdString();
      out.push_back(row);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  int Rows() { return dm_->SqlGetInt("SELECT COUNT(*) FROM TQUERYS"); }

  // Must stay declared before form_, which is built with a reference to it and is destroyed first.
  TFakeBuilderView view_;
  TQueryMainfm form_;
};

TEST_F(QueryMainTest, MetadataTwoJoinedTablesRunInTheEngine) {
  const auto pc = std::find_if(view_.metadata.begin(), view_.metadata.end(), [](auto& t) { return t.first == "PC"; });
  ASSERT_NE(pc, view_.metadata.end());
  // The columns come in the order of CREATE TABLE.
  EXPECT_EQ(pc->second, (std::vector<std::string>{"PC_ID", "NAME"}));
  Join();
  // Each change reaches the editor at once.
  EXPECT_EQ(view_.editor, form_.Builder.Sql());
  form_.acRunQueryExecute();
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
  // PC 1 has two disks and PC 2 has one, so the join on PC_ID gives three rows.
  EXPECT_EQ(Cells(), (std::vector<std::string>{"alpha|250", "alpha|500", "beta|120"}));
  EXPECT_TRUE(view_.result_visible);
  EXPECT_EQ(view_.page, TBuilderPage::Result);
  // Nothing runs on "Result".
  form_.acRunQueryExecute();
  EXPECT_EQ(form_.Result.Model.rowCount(), 3);
}

TEST_F(QueryMainTest, PagesKeepBuilderAndEditorInStep) {
  Join();
  view_.SetPage(TBuilderPage::SQL);
  EXPECT_EQ(view_.editor, form_.Builder.Sql());
  // The form's own copy into the editor does not count as a change; a modified text is what gets
  // read back on leaving "SQL".
  EXPECT_FALSE(view_.modified);
  // A changed text of the builder's form goes back into the diagram.
  view_.Type("SELECT PC.PC_ID FROM PC");
  view_.SetPage(TBuilderPage::Builder);
  ASSERT_EQ(form_.Builder.Tables().size(), 1u);
  // The quoted names and the line break show that this SQL was rebuilt from the diagram, not kept
  // as typed.
  EXPECT_EQ(form_.BuilderSql(), "SELECT \"PC\".\"PC_ID\"\nFROM \"PC\"");
  // A sound text the diagram cannot show stays the builder's SQL and runs.
  view_.SetPage(TBuilderPage::SQL);
  // Of the sizes 500, 250 and 120, two are above 200, hence the single cell "2" below.
  view_.Type("SELECT COUNT(*) AS N FROM DISK WHERE SIZE > 200");
  view_.SetPage(TBuilderPage::Builder);
  EXPECT_TRUE(form_.Builder.Tables().empty());
  form_.acRunQueryExecute();
  EXPECT_EQ(Cells(), (std::vector<std::string>{"2"}));
  // A syntax error: the message with its token, "SQL" again with the text.
  view_.SetPage(TBuilderPage::SQL);
  // The second equals sign is the token the message has to name.
  const std::string bad = "SELECT * FROM PC WHERE NAME = = 'x'";
  view_.Type(bad);
  // The recorded messages add up, so they are cleared to compare those of this page change alone.
  msgs_.Clear();
  view_.SetPage(TBuilderPage::Builder);
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{SqlErrorMessage("=", bad)}));
  EXPECT_EQ(view_.page, TBuilderPage::SQL);
  EXPECT_EQ(view_.editor, bad);
  // Running it from "SQL" gives the same message.
  msgs_.Clear();
  form_.acRunQueryExecute();
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{SqlErrorMessage("=", bad)}));
  EXPECT_EQ(view_.page, TBuilderPage::SQL);
  // Only a SELECT runs here too.
  msgs_.Clear();
  view_.Type("DELETE FROM PC");
  form_.acRunQueryExecute();
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kQueryRefusedMessage}));
  // Both PC rows are still there, so the DELETE was refused before it reached the engine.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM PC"), 2);
}

TEST_F(QueryMainTest, SaveNeedsCanInsertAndKeepsTheNewKey) {
  Join();
  view_.save_name = "Platten";
  // Takes away one right and leaves the others. Further down CANINSERT stands alone, which shows
  // that no other right is needed for saving.
  dm_->DBRecht = kAllRights & ~CANINSERT;
  EXPECT_FALSE(form_.SaveEnabled());
  // Called directly although saving is disabled: the action has to check the right itself, not
  // rely on a greyed button.
  form_.acSaveQueryExecute();
  EXPECT_EQ(Rows(), 0);
  dm_->DBRecht = CANINSERT;
  view_.SetPage(TBuilderPage::SQL);
  // The right is there now, but the "SQL" page alone disables saving.
  EXPECT_FALSE(form_.SaveEnabled());
  view_.SetPage(TBuilderPage::Builder);
  ASSERT_TRUE(form_.SaveEnabled());
  form_.acSaveQueryExecute();
  // The first save leaves its key in the form, so the second one updates the same row.
  form_.acSaveQueryExecute();
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT QUERYNAME FROM TQUERYS"), "Platten");
  const std::int32_t key = form_.Key();
  EXPECT_GE(key, 0);
  view_.save_answer = false;
  form_.acSaveQueryExecute();
  EXPECT_EQ(Rows(), 1);

  // Opened again from the stored row: the same boxes, checks, join and positions.
  const std::string sql = dm_->SqlGetStr("SELECT QUERYSQL FROM TQUERYS");
  const std::string layout = dm_->SqlGetStr("SELECT QBUILDER FROM TQUERYS");
  const std::string written = form_.Builder.Sql();
  form_.Builder.MoveTable("DISK", 400, 80);
  form_.acNewQueryExecute();
  EXPECT_EQ(form_.Key(), -1);
  EXPECT_TRUE(form_.Builder.Tables().empty());
  EXPECT_FALSE(view_.result_visible);
  // Starts from another page, so that OpenQuery's switch to "Builder" can be seen.
  view_.SetPage(TBuilderPage::SQL);
  form_.OpenQuery(key, sql, layout, "Platten");
  EXPECT_EQ(view_.page, TBuilderPage::Builder);
  EXPECT_EQ(form_.Builder.Sql(), written);
  EXPECT_EQ(form_.Builder.Joins().size(), 1u);
  EXPECT_EQ(view_.editor, sql);
  EXPECT_EQ(form_.Key(), key);
  // Changed and saved: that row; after "Neue Abfrage": a new one.
  form_.Builder.SetChecked("PC", "PC_ID", true);
  view_.save_answer = true;
  form_.acSaveQueryExecute();
  EXPECT_EQ(Rows(), 1);
  // The extra checked column changes the SQL, which proves that the row was rewritten and not
  // merely left in place.
  EXPECT_NE(dm_->SqlGetStr("SELECT QUERYSQL FROM TQUERYS"), sql);
  // Sets the key back to -1, so the next save inserts.
  form_.acNewQueryExecute();
  Join();
  view_.save_name = "Neu";
  form_.acSaveQueryExecute();
  EXPECT_EQ(Rows(), 2);
  // A layout of the former builder: the query opens from its SQL alone.
  form_.OpenQuery(key, sql, "object TQueryDesigner ... end", "Alt");
  EXPECT_EQ(form_.Builder.Sql(), written);
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

}  // namespace
}  // namespace client::views
