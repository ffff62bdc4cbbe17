// The report designer's query dialog offscreen over a real engine database: the sorted
// table list, tables added by a double click through their quoted field statement, a text
// that does not parse keeping the SQL page, "Übernehmen" only on the Builder page, cancel
// and accept through the designer's hook, and running queries (one message for a failure).
#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "platform/tests/test_support.h"
#include "reportserver/QueryMainDialog.h"
#include "ui/tests/lazy_app.h"

namespace reportserver {
namespace {

// Takes the place of message boxes, so no modal window blocks a test: error texts are kept in
// order of arrival, information is dropped and a question is answered with no.
struct TRecorder : client::TMessages {
  std::vector<std::string> errors;
  void ShowInformation(std::string_view) override {}
  void ShowError(std::string_view text) override { errors.emplace_back(text); }
  bool AskYesNo(std::string_view) override { return false; }
};

// Each test gets its own scratch folder, session and database. Dialogs are locals of the test
// bodies, so they are gone before TearDown closes the database and the session they work on.
class QueryDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::LazyApp<QApplication>();
    varnex::InitializeEngineComponents();
    session_.SetAutoSessionName(true);
    session_.SetSessionType(varnex::stLocal);
    session_.SetPrivateDir(tmp_.path());
    session_.Open();
    db_.SetSessionName(session_.SessionName());
    db_.SetDatabaseName("QbTest");
    db_.SetDirectory(tmp_.path());
    db_.Open();
  }
  void TearDown() override {
    db_.Close();
    session_.Close();
    varnex::FinalizeEngineComponents();
  }
  void Sql(const std::string& sql) {
    varnex::TVARNEXQuery q;
    q.SetSessionName(session_.SessionName());
    q.SetDatabaseName("QbTest");
    q.SQL().SetText(sql);
    q.ExecSQL();
    q.Close();
  }
  // Two of the names need quotes in SQL: Order is a reserved word, and the other starts with a
  // digit and holds hyphens. Order has two rows, which later checks count on.
  void MakeTables() {
    Sql("CREATE TABLE \"Order\" (ORDER_ID INTEGER, ITEM VARCHAR(20))");
    Sql("CREATE TABLE \"02-00-00-00-00-01\" (ORDER_ID INTEGER, PRICE INTEGER)");
    Sql("CREATE TABLE ALPHA (A INTEGER)");
    Sql("INSERT INTO \"Order\" VALUES (1, 'Maus')");
    Sql("INSERT INTO \"Order\" VALUES (2, 'Tastatur')");
  }
  std::unique_ptr<TfrQueryMainDialog> Dialog() {
    auto d = std::make_unique<TfrQueryMainDialog>(session_, "QbTest");
    d->SetMessages(&messages_);
    return d;
  }
  // Emits the tree's signal directly, so neither a visible window nor a mouse position is needed.
  // The name must match exactly one item, or the ASSERT leaves this helper before items[0] is
  // read.
  static void DoubleClick(TfrQueryMainDialog& d, const QString& table) {
    const auto items = d.TableList().findItems(table, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << table.toStdString();
    emit d.TableList().itemDoubleClicked(items[0], 0);
  }

  // Declared first and so destroyed last, after the database and session whose files lie in it.
  platform::testing::TempDir tmp_;
  varnex::TVARNEXSession session_;
  varnex::TVARNEXDatabase db_;
  TRecorder messages_;
};

std::vector<std::string> ListOf(TfrQueryMainDialog& d) {
  std::vector<std::string> out;
  for (int i = 0; i < d.TableList().topLevelItemCount(); ++i)
    out.push_back(d.TableList().topLevelItem(i)->text(0).toStdString());
  return out;
}

TEST_F(QueryDialogTest, TableListIsTheDatabasesTablesSorted) {
  // Without tables the list is empty. The dialog built after MakeTables shows the new ones, so the
  // list is filled per dialog.
  EXPECT_TRUE(ListOf(*Dialog()).empty());
  MakeTables();
  auto names = session_.GetTableNames("QbTest");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListOf(*Dialog()), names);
  // Plain byte order: '0' sorts before 'A', and 'A' before 'O'. DropsComeOnlyFromTheTableList
  // relies on it when it takes item 2 as Order.
  EXPECT_EQ(names, (std::vector<std::string>{"02-00-00-00-00-01", "ALPHA", "Order"}));
  EXPECT_TRUE(messages_.errors.empty());
}

TEST_F(QueryDialogTest, DoubleClickAddsTablesThroughTheirQuotedFieldStatement) {
  // A quote inside a name is doubled, so a"b becomes "a""b". The condition 0 = 1 is never true:
  // the statement yields the columns and no rows.
  EXPECT_EQ(TfrQueryMainForm::FieldQuerySql("a\"b"), "SELECT * FROM \"a\"\"b\" WHERE 0 = 1");
  MakeTables();
  auto d = Dialog();
  DoubleClick(*d, "02-00-00-00-00-01");
  DoubleClick(*d, "Order");
  EXPECT_EQ(d->Form().FieldQueries, (std::vector<std::string>{"SELECT * FROM \"02-00-00-00-00-01\" WHERE 0 = 1",
                                                               "SELECT * FROM \"Order\" WHERE 0 = 1"}));
  const auto& tables = d->Form().Builder.Tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[1].Fields, (std::vector<std::string>{"ORDER_ID", "ITEM"}));
  EXPECT_EQ(d->SqlText(), "SELECT *\nFROM \"02-00-00-00-00-01\"\n, \"Order\"") << d->SqlText();
  EXPECT_TRUE(messages_.errors.empty()) << messages_.errors[0];
  // The builder's SQL runs into the result page.
  d->Form().Builder.SetChecked("Order", "ITEM", true);
  // With the other table gone and ITEM the only checked field, column 0 of the result is ITEM, and
  // row 1 is the second inserted row.
  d->Form().Builder.RemoveTable("02-00-00-00-00-01");
  d->Action("acExecute")->trigger();
  EXPECT_EQ(d->Page(), TQbPage::Result);
  EXPECT_TRUE(d->Pages().isTabVisible(2));
  ASSERT_EQ(d->ResultGrid().model()->rowCount(), 2);
  EXPECT_EQ(d->ResultGrid().model()->index(1, 0).data().toString(), "Tastatur");
  EXPECT_FALSE(d->Action("acSave")->isEnabled());
  d->Action("acClear")->trigger();
  EXPECT_TRUE(d->Form().Builder.Tables().empty());
  EXPECT_FALSE(d->Pages().isTabVisible(2));
}

// A drop places the table at its point; a drag from anywhere but the table list is refused.
TEST_F(QueryDialogTest, DropsComeOnlyFromTheTableList) {
  MakeTables();
  auto d = Dialog();
  d->show();
  d->TableList().setCurrentItem(d->TableList().topLevelItem(2));
  QMimeData mime;
  mime.setText("Order");
  // The text names an existing table, and that table is even selected in the list, yet the
  // hand-made event carries no source widget and is refused.
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(d->Diagram().viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(d->Diagram().viewport(), &drop);
  EXPECT_TRUE(d->Form().Builder.Tables().empty());
  ASSERT_TRUE(d->Form().AddTable("Order", 300, 40));
  ASSERT_EQ(d->Form().Builder.Tables().size(), 1u);
  EXPECT_EQ(d->Form().Builder.Tables()[0].X, 300);
  EXPECT_EQ(d->Form().Builder.Tables()[0].Y, 40);
  EXPECT_EQ(d->Form().FieldQueries, std::vector<std::string>{"SELECT * FROM \"Order\" WHERE 0 = 1"});
}

TEST_F(QueryDialogTest, TextThatDoesNotParseKeepsTheSqlPageWithItsTokenSelected) {
  MakeTables();
  auto d = Dialog();
  d->show();
  EXPECT_TRUE(d->Action("acSave")->isEnabled());
  d->SetPage(TQbPage::SQL);
  EXPECT_EQ(d->Page(), TQbPage::SQL);
  EXPECT_FALSE(d->Action("acSave")->isEnabled());
  d->Editor().setPlainText("SELECT ITEM\nFROM \"Order\" WHERE ITEM = = 1");
  // setPlainText leaves the document unmodified, so the test sets the flag by hand, as typing
  // would.
  d->Editor().document()->setModified(true);
  d->SetPage(TQbPage::Builder);
  EXPECT_EQ(d->Page(), TQbPage::SQL);
  EXPECT_EQ(d->Pages().currentIndex(), 1);
  EXPECT_TRUE(d->SqlModified());
  EXPECT_EQ(d->Editor().textCursor().selectedText(), "=");
  // Counted from 0 over the whole text, with the line break as one character: FROM starts at 12,
  // WHERE at 25, the first = is at 36 and the second, which the parser rejects, at 38.
  EXPECT_EQ(d->Editor().textCursor().selectionStart(), 38);
  ASSERT_EQ(messages_.errors.size(), 1u);
  EXPECT_NE(messages_.errors[0].find("instead found ="), std::string::npos) << messages_.errors[0];
  // Text the engine takes goes to the builder, and "Übernehmen" is back.
  d->Editor().setPlainText("SELECT ITEM FROM \"Order\" WHERE ITEM = 'Maus'");
  d->Editor().document()->setModified(true);
  d->SetPage(TQbPage::Builder);
  EXPECT_EQ(d->Page(), TQbPage::Builder);
  EXPECT_TRUE(d->Action("acSave")->isEnabled());
  EXPECT_EQ(d->Form().BuilderSql(), "SELECT ITEM FROM \"Order\" WHERE ITEM = 'Maus'");
  // Still the one message from the failed attempt: a text that parses adds none.
  EXPECT_EQ(messages_.errors.size(), 1u);
}

TEST_F(QueryDialogTest, FailingExecuteShowsTheEnginesMessageOnce) {
  MakeTables();
  // An unknown table, a misspelt keyword and a statement that is no SELECT; says is the part of
  // the message expected for each.
  struct TCase {
    const char* sql;
    const char* says;
  } cases[] = {
      {"SELECT * FROM MISSING", "MISSING"},
      {"SELECT * FORM \"Order\"", "Expected FROM"},
      {"DELETE FROM \"Order\"", "SELECT"},
  };
  for (const TCase& c : cases) {
    // The recorder belongs to the fixture while each case has a new dialog; clearing it makes the
    // count of 1 hold per case.
    messages_.errors.clear();
    auto d = Dialog();
    d->SetPage(TQbPage::SQL);
    d->Editor().setPlainText(c.sql);
    d->Editor().document()->setModified(true);
    d->Action("acExecute")->trigger();
    ASSERT_EQ(messages_.errors.size(), 1u) << c.sql;
    EXPECT_NE(messages_.errors[0].find(c.says), std::string::npos) << messages_.errors[0];
    EXPECT_FALSE(d->Pages().isTabVisible(2)) << c.sql;
    EXPECT_NE(d->Page(), TQbPage::Result) << c.sql;
  }
  varnex::TVARNEXQuery count;
  count.SetSessionName(session_.SessionName());
  count.SetDatabaseName("QbTest");
  count.SQL().SetText("SELECT COUNT(*) AS N FROM \"Order\"");
  count.Open();
  EXPECT_EQ(count.FieldByName("N")->AsInteger(), 2);  // the DELETE never ran
}

// "Übernehmen" replaces the designer's SQL (unchanged text too), "Abbrechen" keeps it.
TEST_F(QueryDialogTest, CancelKeepsTheEditorsSqlAndAcceptReplacesIt) {
  MakeTables();
  const ui::TQueryBuilderHook hook = QueryBuilderHook(session_, "QbTest");
  const QString start = "SELECT * FROM \"Order\"";
  // Runs the hook once and returns its result with the SQL it left. The hook blocks in a modal
  // dialog, so the steps are queued before the call and run from the dialog's own event loop,
  // while the captured references are still alive.
  const auto run = [&](const char* action, const std::function<void(TfrQueryMainDialog&)>& before) {
    QString sql = start;
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<TfrQueryMainDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      before(*d);
      d->Action(action)->trigger();
    });
    const bool taken = hook(nullptr, sql);
    return std::make_pair(taken, sql);
  };
  const auto none = [](TfrQueryMainDialog&) {};
  const auto add = [&](TfrQueryMainDialog& d) { DoubleClick(d, "ALPHA"); };
  EXPECT_EQ(run("acCancel", add), std::make_pair(false, start));
  // Accepting rewrites the SQL in the builder's layout, with a line break before FROM, so even an
  // unchanged query shows that it was replaced.
  EXPECT_EQ(run("acSave", none), std::make_pair(true, QString("SELECT *\nFROM \"Order\"")));
  EXPECT_EQ(run("acSave", add), std::make_pair(true, QString("SELECT *\nFROM \"Order\"\n, \"ALPHA\"")));
  // On the SQL page "Übernehmen" does nothing: the dialog stays until "Abbrechen".
  QString sql = start;
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<TfrQueryMainDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    d->SetPage(TQbPage::SQL);
    d->Action("acSave")->trigger();
    EXPECT_TRUE(d->isVisible());
    d->Action("acCancel")->trigger();
  });
  EXPECT_FALSE(hook(nullptr, sql));
  EXPECT_EQ(sql, start);
}

// What a person sees: two tables in the builder (saved as PNG when TRIVOK_SCREENSHOT_DIR
// names a folder).
TEST_F(QueryDialogTest, GrabOfTheBuilderIsNotBlank) {
  MakeTables();
  auto d = Dialog();
  d->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
  DoubleClick(*d, "Order");
  DoubleClick(*d, "02-00-00-00-00-01");
  d->Form().Builder.SetChecked("Order", "ITEM", true);
  d->Form().Builder.AddJoin({"Order", "ORDER_ID", "02-00-00-00-00-01", "ORDER_ID"});
  // Lets the event loop handle pending layout and paint events before the grab.
  QTest::qWait(50);
  const QImage image = d->grab().toImage();
  std::set<QRgb> colours;
  // Every third pixel in each direction is enough to count colours; a blank window would show one
  // or a handful.
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 10u);
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) {
    EXPECT_TRUE(image.save(QString("%1/report-query-dialog.png").arg(dir)));
  }
}

}  // namespace
}  // namespace reportserver
