// The stored-queries view and the query builder offscreen over a real database: a stored
// query's result in the grid with its filter row, the builder with two joined tables (its
// boxes and line, the pages kept in step, the result page), and grabs that are not blank.
#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsItem>
#include <QLineEdit>
#include <QTest>

#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/MainWindow.h"
#include "client/views/widgets/QueryBuilderView.h"
#include "client/views/widgets/QueryView.h"

namespace client::views {
namespace {

// Gives each test three PCs with one BIOS row each, so a join of the two tables on PC_ID has three
// rows.
class QueryWidgetsTest : public testing::TConnectedTest {
 protected:
  QueryWidgetsTest() {
    // Comes before anything else because Qt allows no widget without an application object.
    App();
    const char* const pcs[][2] = {{"PC-ANNA", "Dell Inc."}, {"PC-BERT", "LENOVO"}, {"SRV-01", "Supermicro"}};
    for (const auto& [host, vendor] : pcs) {
      dm_->SqlExecute(std::string("INSERT INTO TPC_ID (HOSTNAME) VALUES ('") + host + "')");
      // The insert names no PC_ID, so the key is read back by host name; the BIOS row needs the
      // same one to join.
      const int id = dm_->SqlGetInt(std::string("SELECT PC_ID FROM TPC_ID WHERE HOSTNAME = '") + host + "'");
      dm_->SqlExecute("INSERT INTO TPC_BIOS (PC_ID, BIOSVENDOR, SYSTEMMODEL) VALUES (" + std::to_string(id) + ", '" +
                      vendor + "', 'Model " + host + "')");
    }
    EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
  }
};

TEST_F(QueryWidgetsTest, StoredQueryShowsItsResultWithTheFilterRow) {
  // Saved first but listed second, as "Hersteller" stands before it. That is why row 1 is selected
  // below.
  dm_->SaveQueryToVarnex(-1, "PC Liste", "SELECT PC_ID, HOSTNAME FROM TPC_ID ORDER BY HOSTNAME", "");
  dm_->SaveQueryToVarnex(-1, "Hersteller",
                         "SELECT TPC_BIOS.BIOSVENDOR, COUNT(*) AS ANZAHL FROM TPC_BIOS GROUP BY TPC_BIOS.BIOSVENDOR", "");
  // In its tab "Auswertungen" of the main window.
  TMainWindow main(*dm_, false);
  main.resize(1000, 560);
  main.show();
  main.Form().Execute("acQueryShow");
  auto* dock = dynamic_cast<TQueryDock*>(main.Form().View(kQueryView));
  // The cast gives null if the view is absent or of another type; stopping here avoids using it.
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(main.Pages().tabText(main.Pages().currentIndex()), "Auswertungen");
  TQueryWidget& w = *dock->View();
  ASSERT_EQ(w.Names().count(), 2);
  EXPECT_EQ(w.Names().item(0)->text(), "Hersteller");
  w.Names().setCurrentRow(1);
  w.Action("acRunQuery")->trigger();
  ASSERT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
  EXPECT_EQ(w.Action("acRunQuery")->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(w.Grid().Model().columnCount(), 2);
  EXPECT_EQ(w.Grid().Model().rowCount(), 3);
  // The filter row: any case, at once.
  QLineEdit* filter = w.Grid().FilterEdit(1);
  ASSERT_NE(filter, nullptr);
  // Matches PC-ANNA and PC-BERT but not SRV-01, so two rows stay. Column 1 is HOSTNAME.
  filter->setText("pc-*");
  EXPECT_EQ(w.Grid().Model().rowCount(), 2);
  filter->clear();
  EXPECT_EQ(w.Grid().Model().rowCount(), 3);
  // Lets Qt handle pending layout and paint events before the window is grabbed.
  QApplication::processEvents();
  ExpectNotBlank(main, "queries-result");
}

TEST_F(QueryWidgetsTest, BuilderShowsTwoJoinedTablesAndRunsThem) {
  TQueryBuilderDock dock(*dm_);
  TQueryMainWidget& w = *dock.View();
  w.resize(1000, 560);
  w.show();
  // Fills the metadata tree that the next lines look at.
  dock.InitForm();
  ASSERT_EQ(w.Metadata().topLevelItemCount(), 4);
  EXPECT_EQ(w.Metadata().topLevelItem(3)->text(0), "Synonyms");
  EXPECT_GT(w.Metadata().topLevelItem(0)->childCount(), 30);
  TQueryMainfm& f = w.Form();
  ASSERT_TRUE(f.Builder.AddTable("TPC_ID", f.Lookup()));
  // The position sets this box apart from the first one, which gets the default place.
  ASSERT_TRUE(f.Builder.AddTable("TPC_BIOS", f.Lookup(), 290, 60));
  f.Builder.SetChecked("TPC_ID", "HOSTNAME", true);
  f.Builder.SetChecked("TPC_BIOS", "BIOSVENDOR", true);
  f.Builder.SetChecked("TPC_BIOS", "SYSTEMMODEL", true);
  ASSERT_TRUE(f.Builder.AddJoin({"TPC_ID", "PC_ID", "TPC_BIOS", "PC_ID"}));
  QApplication::processEvents();
  int boxes = 0, lines = 0;
  for (QGraphicsItem* item : w.Diagram().scene()->items()) {
    // Each comparison adds 0 or 1. Boxes and join lines are told apart by their item type; other
    // items in the scene count as neither.
    boxes += item->type() == QGraphicsItem::UserType + 1;
    lines += item->type() == QGraphicsItem::UserType + 2;
  }
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(w.Action("acSaveQuery")->isEnabled());
  ExpectNotBlank(w, "query-builder");

  // Leaving "Builder" copies the SQL; leaving "SQL" after a change feeds it back.
  w.Pages().setCurrentIndex(1);
  EXPECT_EQ(w.Editor().toPlainText().toStdString(), f.Builder.Sql());
  EXPECT_FALSE(w.Action("acSaveQuery")->isEnabled());
  w.Editor().setPlainText("SELECT TPC_ID.HOSTNAME FROM TPC_ID");
  // setPlainText clears the document's modified flag, so it is set by hand; otherwise the text
  // would not pass for a user's change and the diagram would keep both tables.
  w.Editor().document()->setModified(true);
  w.Pages().setCurrentIndex(0);
  EXPECT_EQ(f.Builder.Tables().size(), 1u);

  w.Pages().setCurrentIndex(1);
  w.Editor().setPlainText("SELECT TPC_ID.HOSTNAME, TPC_BIOS.BIOSVENDOR FROM TPC_ID INNER JOIN TPC_BIOS ON "
                          "TPC_ID.PC_ID = TPC_BIOS.PC_ID");
  w.Editor().document()->setModified(true);
  // Runs from the "SQL" page, without going back to "Builder" first.
  w.Action("acRunQuery")->trigger();
  ASSERT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
  EXPECT_TRUE(w.Pages().isTabVisible(2));
  EXPECT_EQ(w.Pages().currentIndex(), 2);
  EXPECT_EQ(w.Grid().Model().rowCount(), 3);
  // The diagram had one table and no join before, so this join was read from the typed text:
  // running from "SQL" also feeds the builder.
  EXPECT_EQ(f.Builder.Joins().size(), 1u);
  ExpectNotBlank(w, "query-builder-result");
}

}  // namespace
}  // namespace client::views
