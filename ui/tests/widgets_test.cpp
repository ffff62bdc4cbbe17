// The grid offscreen: keys, the find panel, the filter row, group rows, the stored layout,
// and a grab that is not blank; window placement and the German message buttons.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QStandardItemModel>
#include <QLabel>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <set>

#include "client/SettingsStore.h"
#include "ui/DataSetModel.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Columns.h"
#include "ui/widgets/Grid.h"
#include "ui/tests/ui_test_support.h"

namespace ui {
namespace {

using platform::db::Variant;

// Tests without the GridTest fixture call this before building a widget, because Qt needs an
// application object to exist first.
QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// Builds rows with ids 1 to n whose other values follow from the id, so tests can predict every
// cell. With n = 60 the four names occur 15 times each: id 4 is "Delta4", 5 is "delphi5", 6 is
// "Model6" and 7 is "Adel7". The third column cycles through 255, 510 and 0, the fourth is false
// for multiples of 5, and the last is null.
std::vector<std::vector<Variant>> ManyRows(int n) {
  std::vector<std::vector<Variant>> rows;
  static const char* const names[] = {"Delta", "delphi", "Model", "Adel"};
  for (int i = 1; i <= n; ++i) {
    rows.push_back({i, std::string(names[i % 4]) + std::to_string(i), (i % 3) * 255, i % 5 != 0, Variant::Null()});
  }
  return rows;
}

// Distinct colours of an image, up to a few.
int Colours(const QImage& image) {
  // Samples each third pixel in both directions and stops at 8 colours, so the result is a lower
  // bound that is cheap to get. The callers just ask whether there are more than two.
  std::set<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < 8; y += 3)
    for (int x = 0; x < image.width() && seen.size() < 8; x += 3) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

// Shows a grid over 60 rows from ManyRows. The members are destroyed in reverse order, so the
// tester goes before the grid, the grid before its source model and the source model before the
// data set. Keep that order when adding a member that points to another.
class GridTest : public ::testing::Test {
 protected:
  GridTest() : ds_(ui::testing::NamedRows(ManyRows(60))) {
    source_.SetDataSet(ds_.get());
    grid_.SetSourceModel(&source_);
    grid_.resize(700, 400);
    grid_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid_));
  }
  QApplication& app_ = App();  // before the widgets
  std::unique_ptr<platform::db::testing::TVectorDataSet> ds_;
  TDataSetModel source_;
  TGrid grid_;
  // Attached before the constructor body runs, so it also watches the model while the source is
  // being set. In Fatal mode an inconsistent model signal or index aborts the test program rather
  // than failing one expectation.
  QAbstractItemModelTester tester_{&grid_.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(GridTest, KeysFindPanelAndFilterRow) {
  QTableView& view = grid_.View();
  view.setFocus();
  view.setCurrentIndex(grid_.Model().index(0, 1));
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.currentIndex().row(), 1);
  QTest::keyClick(&view, Qt::Key_PageDown);
  // The page size depends on the font and the window height, so the test remembers the row reached
  // instead of expecting a fixed number.
  const int after_page = view.currentIndex().row();
  EXPECT_GT(after_page, 3);
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.currentIndex().row(), after_page - 1);

  // Ctrl+F opens the find panel; Enter finds the next row holding the text.
  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(grid_.FindPanel()->isVisible());
  auto* find = grid_.findChild<QLineEdit*>("FindEdit");
  ASSERT_TRUE(find && find->hasFocus());
  QTest::keyClicks(find, "ADEL39");
  EXPECT_EQ(find->text(), "ADEL39");
  QTest::keyClick(find, Qt::Key_Return);
  // Row 39 is an "Adel" because 39 % 4 is 3. The upper-case search text finds it, so the search
  // ignores case. The name is read from column 1 of the current row, whichever column the search
  // made current.
  EXPECT_EQ(grid_.Model().data(view.currentIndex().siblingAtColumn(1)).toString(), "Adel39");
  EXPECT_FALSE(grid_.FindNext("nirgends"));

  // The filter row's edit of NAME filters as it is typed.
  QLineEdit* filter = grid_.FilterEdit(1);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->objectName(), "Filter_NAME");
  QTest::keyClicks(filter, "del*");
  // "del*" must match from the start of the name, otherwise "Adel" would pass as well. Two of the
  // four names remain with 15 rows each, which gives 30.
  EXPECT_EQ(grid_.Model().rowCount(), 30);  // Delta and delphi, not Adel
  for (int r = 0; r < grid_.Model().rowCount(); ++r)
    EXPECT_TRUE(grid_.Model().data(grid_.Model().index(r, 1)).toString().startsWith("del", Qt::CaseInsensitive));
  filter->clear();
  EXPECT_EQ(grid_.Model().rowCount(), 60);
  // The edit sits under its column.
  EXPECT_EQ(filter->width(), view.horizontalHeader()->sectionSize(1));
}


// The find panel always shown: no close button, Ctrl+F only focuses it; Enter and "Suchen"
// search and remember the text, most recent first, once each, kept for the next grid of the
// same store name.
TEST_F(GridTest, FindPanelAlwaysShownRemembersItsTexts) {
  const ui::testing::ScopedUserStore store;
  grid_.SetFindPanelAlwaysShown(true);
  // The limit of 3 is small on purpose: the searches below use four different texts, so the oldest
  // has to drop out.
  grid_.SetFindHistory("TestGrid", 3);
  ASSERT_TRUE(grid_.FindPanel()->isVisible());
  EXPECT_FALSE(grid_.findChild<QPushButton*>("FindCloseButton")->isVisible());
  QLineEdit* find = grid_.FindBox()->lineEdit();
  ASSERT_EQ(find, grid_.findChild<QLineEdit*>("FindEdit"));
  QTableView& view = grid_.View();
  // Types the text key by key instead of setting it, so that a completer would get its chance to
  // interfere, then searches with Enter.
  auto search = [&](const char* text) {
    find->clear();
    QTest::keyClicks(find, text);
    QTest::keyClick(find, Qt::Key_Return);
  };
  search("adel3");
  EXPECT_EQ(grid_.Model().data(view.currentIndex().siblingAtColumn(1)).toString(), "Adel3");
  search("Model2");
  search("delta4");
  // A search starts after the current row and wraps at the end. "delta4" stopped at Delta40, no
  // later name holds "adel3", so this one comes round to Adel3 again. The next search, "ade",
  // therefore stops at Adel7.
  search("adel3");
  // "ade" with "adel3" in the list completes nothing: the search is for "ade".
  search("ade");
  EXPECT_EQ(find->text(), "ade");
  EXPECT_EQ(grid_.Model().data(view.currentIndex().siblingAtColumn(1)).toString(), "Adel7");
  // Repeating "adel3" moved it to the front instead of adding it twice, giving adel3, delta4,
  // Model2. Adding "ade" then pushed out Model2, the oldest of the four.
  EXPECT_EQ(grid_.FindHistory(), (QStringList{"ade", "adel3", "delta4"}));
  ASSERT_EQ(grid_.FindBox()->count(), 3);
  EXPECT_EQ(grid_.FindBox()->itemText(1), "adel3");
  find->setText("Delphi5");
  grid_.findChild<QPushButton*>("FindButton")->click();
  // Only the beginning is compared: going on from Adel7, the first name that holds the text is
  // delphi53, not delphi5.
  EXPECT_TRUE(grid_.Model().data(view.currentIndex().siblingAtColumn(1)).toString().startsWith("delphi5"));
  EXPECT_EQ(grid_.FindHistory().front(), "Delphi5");
  // A text chosen from the list is searched with Enter.
  grid_.FindBox()->setCurrentIndex(2);
  // Index 2 is the oldest entry, as the list now holds Delphi5, ade, adel3. Choosing it only fills
  // the edit; the search comes with Enter and moves the text to the front.
  EXPECT_EQ(find->text(), "adel3");
  QTest::keyClick(find, Qt::Key_Return);
  EXPECT_TRUE(grid_.Model().data(view.currentIndex().siblingAtColumn(1)).toString().startsWith("Adel3"));
  EXPECT_EQ(grid_.FindHistory(), (QStringList{"adel3", "Delphi5", "ade"}));

  view.setFocus();
  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(find->hasFocus());
  TGrid other;
  other.SetFindHistory("TestGrid", 15);
  // The second grid gets the texts through the shared store name alone. Its larger limit cuts
  // nothing, and the setting that keeps the panel shown does not travel with the history.
  EXPECT_EQ(other.FindHistory(), (QStringList{"adel3", "Delphi5", "ade"}));
  EXPECT_EQ(other.FindBox()->count(), 3);
  EXPECT_FALSE(other.FindPanelAlwaysShown());
}

// "Anheften" puts the selected rows on top, where they stay through a header sort, a filter
// and a reload of the data set; "Lösen" lets them go. Off unless the grid asks for it.
TEST_F(GridTest, PinnedRowsStayOnTop) {
  TGrid plain;
  EXPECT_FALSE(plain.RowPinning());
  EXPECT_NE(plain.View().contextMenuPolicy(), Qt::ActionsContextMenu);
  grid_.SetRowPinning(true);
  QTableView& view = grid_.View();
  EXPECT_EQ(view.contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_TRUE(view.actions().contains(grid_.PinAction()));
  EXPECT_EQ(grid_.PinAction()->text(), "Anheften");
  EXPECT_EQ(grid_.UnpinAction()->text(), "L\xC3\xB6" "sen");
  // Reads the ID shown at a view row, so the checks follow records and not positions.
  auto id = [&](int row) { return grid_.Model().data(grid_.Model().index(row, 0)).toInt(); };
  view.selectRow(20);
  // Adds row 10 to the selection that selectRow(20) began. The lower row is selected last, so the
  // order after pinning shows that row order counts and not the order of selection.
  view.selectionModel()->select(grid_.Model().index(10, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(grid_.PinAction()->isEnabled());
  EXPECT_FALSE(grid_.UnpinAction()->isEnabled());
  grid_.PinAction()->trigger();
  EXPECT_EQ(id(0), 11);  // "Adel11", then "delphi21", in row order
  EXPECT_EQ(id(1), 21);
  EXPECT_EQ(view.selectionModel()->selectedRows().size(), 2);
  // Both selected rows are pinned now, so only the opposite action has something to do. The
  // selection moved along with the rows.
  EXPECT_FALSE(grid_.PinAction()->isEnabled());
  EXPECT_TRUE(grid_.UnpinAction()->isEnabled());

  view.horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
  EXPECT_EQ(id(0), 11);
  EXPECT_EQ(id(1), 21);
  // Row 2 is the first one below the pinned rows, so it shows the sorted order. Names compare as
  // text: "Model6" comes after "Model58" and is thus first in descending order.
  EXPECT_EQ(grid_.Model().data(grid_.Model().index(2, 1)).toString(), "Model6");
  QTest::keyClicks(grid_.FilterEdit(1), "adel*");
  EXPECT_EQ(id(0), 11);
  // Pinning does not exempt a row from the filter: delphi21 disappears, and the 15 "Adel" rows
  // that remain include the pinned Adel11.
  EXPECT_EQ(grid_.Model().rowCount(), 15);
  grid_.FilterEdit(1)->clear();
  source_.Reload();
  EXPECT_EQ(id(0), 11);
  EXPECT_EQ(id(1), 21);

  view.clearSelection();
  view.setCurrentIndex(grid_.Model().index(1, 0));
  // Setting the current index selects its row again, so the selection is cleared a second time.
  // What remains is a current row with nothing selected.
  view.selectionModel()->clearSelection();
  EXPECT_EQ(grid_.PinSelected(false), 1);  // the current row without a selection
  // The list holds source rows counted from 0, so the 10 stands for ID 11, whatever the sort or
  // filter does to the view rows.
  EXPECT_EQ(grid_.Model().PinnedRows(), (std::vector<int>{10}));
  EXPECT_EQ(grid_.PinSelected(false), 0);
}

TEST_F(GridTest, GroupRowsSpanAndToggle) {
  // Column 2 holds the values 0, 255 and 510, so there are three groups of 20 records, each under
  // a row of its own.
  grid_.Model().SetGroupColumn(2);
  QTableView& view = grid_.View();
  ASSERT_TRUE(grid_.Model().IsGroupRow(0));
  // A group row stretches its first cell over all columns, while the record below it keeps single
  // cells.
  EXPECT_EQ(view.columnSpan(0, 0), grid_.Model().columnCount());
  EXPECT_EQ(view.columnSpan(1, 0), 1);
  const int rows = grid_.Model().rowCount();
  view.setFocus();
  view.setCurrentIndex(grid_.Model().index(0, 0));
  QTest::keyClick(&view, Qt::Key_Return);
  // Enter on a group row folds it. Its records leave the row count but the group row stays, so it
  // can remain current and the next Enter unfolds it.
  EXPECT_EQ(grid_.Model().rowCount(), rows - grid_.Model().GroupCount(0));
  EXPECT_EQ(view.currentIndex().row(), 0);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(grid_.Model().rowCount(), rows);

  QStringList ids;
  view.selectAll();
  grid_.GetIDListFromSelected(0, false, ids);
  // selectAll also takes in the group rows, yet the list has 60 entries: only records contribute
  // an ID.
  EXPECT_EQ(ids.size(), 60);
}

TEST_F(GridTest, FooterShowsTheSummariesUnderTheirColumns) {
  EXPECT_FALSE(grid_.findChild<QWidget*>("Footer")->isVisible());
  grid_.SetSummaries({{"ID", "sum"}, {"NAME", "count"}});
  QLabel* sum = grid_.FooterLabel(0);
  QLabel* count = grid_.FooterLabel(1);
  ASSERT_TRUE(sum && count);
  // Columns without a summary have no label, so callers must expect null here.
  EXPECT_EQ(grid_.FooterLabel(2), nullptr);
  EXPECT_TRUE(grid_.findChild<QWidget*>("Footer")->isVisible());
  EXPECT_EQ(sum->objectName(), "Footer_ID");
  // The sum is 60 * 61 / 2 = 1830. It is compared in the locale's format because the footer may
  // show a group separator.
  EXPECT_EQ(sum->text(), QLocale().toString(1830.0, 'f', 0));  // 1 + .. + 60
  EXPECT_EQ(count->text(), "60");
  // Under its column, as wide as it.
  const QHeaderView* header = grid_.View().horizontalHeader();
  EXPECT_EQ(count->width(), header->sectionSize(1));
  EXPECT_EQ(count->mapTo(&grid_, QPoint(0, 0)).x() - header->mapTo(&grid_, QPoint(0, 0)).x(),
            header->sectionViewportPosition(1));

  // The rows whose names begin with "del": ids 4k and 4k + 1.
  grid_.FilterEdit(1)->setText("Del*");
  double expected = 0;
  int rows = 0;
  // The multiples of 4 add up to 480 and the ids 4k + 1 to 435, so the footer should show 915 over
  // 30 rows.
  for (int i = 1; i <= 60; ++i)
    if (i % 4 == 0 || i % 4 == 1) expected += i, ++rows;
  EXPECT_EQ(sum->text(), QLocale().toString(expected, 'f', 0));
  EXPECT_EQ(count->text(), QString::number(rows));
  // Folding a group changes nothing.
  grid_.Model().SetGroupColumn(2);
  // The summaries cover the filtered records, not the visible rows, so a folded group still counts
  // in full.
  grid_.Model().SetGroupExpanded(0, false);
  EXPECT_EQ(sum->text(), QLocale().toString(expected, 'f', 0));
  EXPECT_EQ(count->text(), QString::number(rows));
  grid_.SetSummaries({});
  EXPECT_EQ(grid_.FooterLabel(0), nullptr);
  EXPECT_FALSE(grid_.findChild<QWidget*>("Footer")->isVisible());
}

TEST(GridPreview, MemoLinesUnderEachRowAndTurnedOff) {
  App();
  // The first memo has three lines and mixes both kinds of line end; the second is null. Both
  // records share the value 0 in column 2, so the grouping below yields a single group.
  auto ds = ui::testing::NamedRows({{1, "Alpha", 0, true, "erste\nzweite\r\ndritte"}, {2, "Beta", 0, true, Variant::Null()}});
  TDataSetModel source;
  source.SetDataSet(ds.get());
  TGrid grid;
  grid.SetSourceModel(&source);
  grid.resize(600, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  QTableView& view = grid.View();
  // The height before the preview is kept as the base, since it depends on the font and style.
  const int plain = view.rowHeight(0);
  grid.SetPreview(4, 2);
  // The memo column is hidden while its text appears as the preview, so the text is not shown
  // twice.
  EXPECT_TRUE(view.isColumnHidden(4));
  EXPECT_EQ(view.rowHeight(0), plain + grid.Columns().PreviewHeight(view.fontMetrics()));
  EXPECT_GT(view.rowHeight(0), plain + view.fontMetrics().height());
  // At most two lines are taken, so "dritte" is left out, and the carriage return after "zweite"
  // is not part of the text.
  EXPECT_EQ(grid.Columns().PreviewText(grid.Model().index(0, 1)), (QStringList{"erste", "zweite"}));
  EXPECT_TRUE(grid.Columns().PreviewText(grid.Model().index(1, 1)).isEmpty());
  // Group rows have none.
  grid.Model().SetGroupColumn(2);
  ASSERT_TRUE(grid.Model().IsGroupRow(0));
  EXPECT_TRUE(grid.Columns().PreviewText(grid.Model().index(0, 0)).isEmpty());
  EXPECT_EQ(grid.Columns().PreviewText(grid.Model().index(1, 0)), (QStringList{"erste", "zweite"}));
  EXPECT_GT(Colours(grid.grab().toImage()), 2);
  // Zero lines turn the preview off, which must bring back both the memo column and the old row
  // height.
  grid.SetPreview(4, 0);
  EXPECT_FALSE(view.isColumnHidden(4));
  EXPECT_EQ(view.rowHeight(0), plain);
}

TEST_F(GridTest, LayoutSavedAndReloadedIsTheSame) {
  const ui::testing::ScopedUserStore store;
  QHeaderView* header = grid_.View().horizontalHeader();
  header->resizeSection(1, 210);
  // Moves the third column to the front visually. Logical indexes stay as they were, so index 1
  // still means NAME in the sort, filter and width checks below.
  header->moveSection(2, 0);
  grid_.SetColumnHidden(4, true);
  header->setSortIndicator(1, Qt::DescendingOrder);
  grid_.Model().SetGroupColumn(3);
  QTest::keyClicks(grid_.FilterEdit(1), "D*");
  grid_.SaveGridStore("TestGrid");
  std::string saved;
  ASSERT_TRUE(client::LoadGridStore("TestGrid", &saved));

  TGrid other;
  // The columns must exist before the layout is loaded, so the source is set first.
  other.SetSourceModel(&source_);
  other.resize(700, 400);
  ASSERT_TRUE(other.LoadGridStore("TestGrid"));
  // Comparing the whole formatted text also covers the column order, which the single checks below
  // leave out.
  EXPECT_EQ(FormatGridLayout(other.CurrentLayout()).toStdString(), saved);
  EXPECT_EQ(other.Model().GroupColumn(), 3);
  EXPECT_EQ(other.Model().SortColumn(), 1);
  EXPECT_EQ(other.FilterEdit(1)->text(), "D*");
  EXPECT_TRUE(other.View().isColumnHidden(4));
  EXPECT_EQ(other.View().horizontalHeader()->sectionSize(1), 210);

  // A damaged layout keeps the design.
  const std::string damaged = "{";
  client::SaveGridStore("TestGrid", &damaged);
  TGrid design;
  design.SetSourceModel(&source_);
  const std::string before = FormatGridLayout(design.CurrentLayout()).toStdString();
  // The text cannot be parsed, so loading reports false and must leave the grid exactly as it was,
  // without applying a part.
  EXPECT_FALSE(design.LoadGridStore("TestGrid"));
  EXPECT_EQ(FormatGridLayout(design.CurrentLayout()).toStdString(), before);
}

// A fixed field takes neither a filter nor a group, also not from a stored layout; the empty
// grid shows its text, a grid with rows does not.
TEST_F(GridTest, FixedFieldsAndTheEmptyText) {
  const ui::testing::ScopedUserStore store;
  // Stores both a group on ACTIVE and a filter on NAME, the two things that the fixed fields must
  // refuse when the layout is loaded.
  grid_.Model().SetGroupColumn(3);
  QTest::keyClicks(grid_.FilterEdit(1), "D*");
  grid_.SaveGridStore("TestGrid");

  TGrid fixed;
  fixed.SetSourceModel(&source_);
  fixed.SetFieldFixed("NAME");
  fixed.SetFieldFixed("ACTIVE");
  // Loading still succeeds: the refused parts are dropped and the rest is applied. The 60 rows
  // below confirm it, as a group would add rows and the filter would remove some.
  ASSERT_TRUE(fixed.LoadGridStore("TestGrid"));
  EXPECT_FALSE(fixed.FilterEdit(1)->isEnabled());
  EXPECT_EQ(fixed.FilterEdit(1)->text(), "");
  EXPECT_EQ(fixed.Model().FilterText(1), "");
  EXPECT_EQ(fixed.Model().GroupColumn(), -1);
  EXPECT_TRUE(fixed.FilterEdit(0)->isEnabled());
  EXPECT_EQ(fixed.Model().rowCount(), 60);

  grid_.SetEmptyText("SNMP Data");
  EXPECT_FALSE(grid_.EmptyLabel()->isVisible());
  auto empty = ui::testing::NamedRows({});
  TDataSetModel none;
  none.SetDataSet(empty.get());
  TGrid blank;
  blank.SetSourceModel(&none);
  blank.SetEmptyText("SNMP Data");
  blank.resize(400, 200);
  blank.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&blank));
  EXPECT_TRUE(blank.EmptyLabel()->isVisible());
  EXPECT_EQ(blank.EmptyLabel()->text(), "SNMP Data");
}

// Captions are not cut when the grid first shows a data set; a stored width still wins.
TEST(GridCaptions, ColumnsFitTheirCaptions) {
  App();
  QStandardItemModel model(1, 2);
  const QString caption = QStringLiteral("USERNAME (Ohne Domäne)");
  model.setHorizontalHeaderLabels({caption, QStringLiteral("A")});
  TGrid grid;
  grid.SetSourceModel(&model);
  QHeaderView* header = grid.View().horizontalHeader();
  // Wider than the bare text, because the section also needs room for its margins. The short
  // caption fits already and keeps the default width.
  EXPECT_GT(header->sectionSize(0), QFontMetrics(header->font()).horizontalAdvance(caption));
  EXPECT_EQ(header->sectionSize(1), header->defaultSectionSize());
  header->resizeSection(0, 40);
  model.setColumnCount(2);  // no change of columns: the user's width stays
  EXPECT_EQ(header->sectionSize(0), 40);
}

TEST_F(GridTest, CtrlDelDeletesAfterTheQuestion) {
  QTableView& view = grid_.View();
  view.setFocus();
  // Sorted by ID, view row 2 is the record with ID 3, which Locate looks for after the deletion.
  grid_.Model().sort(0, Qt::AscendingOrder);
  view.setCurrentIndex(grid_.Model().index(2, 1));
  int asked = 0;
  bool answer = false;
  // The callback counts its calls and returns a prepared answer, so the test can tell a refused
  // deletion from one that was never asked about.
  grid_.ConfirmDelete = [&] {
    ++asked;
    return answer;
  };
  QTest::keyClick(&view, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ds_->StoredRowCount(), 60);
  answer = true;
  QTest::keyClick(&view, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ds_->StoredRowCount(), 59);
  EXPECT_EQ(grid_.Model().rowCount(), 59);
  EXPECT_FALSE(ds_->Locate("ID", Variant(3), 0));
  // A group row deletes nothing and asks nothing.
  grid_.Model().SetGroupColumn(2);
  view.setCurrentIndex(grid_.Model().index(0, 0));
  EXPECT_FALSE(grid_.DeleteCurrent());
  EXPECT_EQ(asked, 2);
}

TEST_F(GridTest, GrabIsNotBlank) {
  grid_.Model().RowStyle = [](int source_row) {
    TRowStyle s;
    if (source_row % 2) s.TextColor = ColorFromWindows(255);
    return s;
  };
  const QImage image = grid_.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // Plain background and text would already give two colours, so more than two are required.
  EXPECT_GT(Colours(image), 2);
}

TEST(FormStore, MaximisedAndNormalPlacementsComeBack) {
  App();
  const ui::testing::ScopedUserStore store;
  {
    // Each window lives in its own block, so the next one can take its placement only from the
    // store.
    QWidget w;
    w.setGeometry(50, 60, 400, 300);
    w.show();
    SaveFormStore(w, "TestForm");
  }
  client::TFormPlacement stored;
  ASSERT_TRUE(client::LoadFormStore("TestForm", &stored));
  EXPECT_EQ(stored.WindowState, client::wsNormal);
  {
    QWidget w;
    w.setGeometry(0, 0, 100, 100);
    LoadFormStore(w, "TestForm");
    EXPECT_EQ(w.geometry().size(), QSize(400, 300));
    w.showMaximized();
    SaveFormStore(w, "TestForm");
  }
  QWidget w;
  w.setGeometry(10, 10, 120, 90);
  LoadFormStore(w, "TestForm");
  EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
  // Maximised reopens at the design bounds.
  EXPECT_EQ(w.geometry().size(), QSize(120, 90));
}

TEST(Pickers, ColourDialogGivesADatabaseColourOrNothing) {
  App();
  // Accepted with a colour chosen, then cancelled.
  const auto answer = [](bool accept) {
    // ChooseColor blocks until its dialog closes, so the reply is queued beforehand and runs
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [accept] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      // Database colours keep red in the lowest byte: 0x123456 is red 0x56, green 0x34 and blue
      // 0x12. The pure red chosen next therefore comes back as 0x0000FF.
      EXPECT_EQ(dialog->currentColor(), QColor(0x56, 0x34, 0x12));
      dialog->setCurrentColor(QColor(255, 0, 0));
      accept ? dialog->accept() : dialog->reject();
    });
  };
  answer(true);
  EXPECT_EQ(ChooseColor(nullptr, 0x123456), std::optional<qint64>(0x0000FF));
  answer(false);
  EXPECT_EQ(ChooseColor(nullptr, 0x123456), std::nullopt);
}

TEST(Progress, StepsUntilCancelled) {
  App();
  TProgress progress(nullptr, "Import", 10);
  EXPECT_TRUE(progress.Step(1));
  EXPECT_EQ(progress.Dialog().value(), 1);
  EXPECT_EQ(progress.Dialog().findChild<QPushButton*>()->text(), "Abbrechen");
  progress.Dialog().findChild<QPushButton*>()->click();
  EXPECT_TRUE(progress.Cancelled());
  // A cancel is remembered: later steps return false, which is the caller's signal to stop its
  // work.
  EXPECT_FALSE(progress.Step(2));
}

TEST(QtMessages, QuestionsHaveGermanButtons) {
  App();
  TQtMessages messages;
  QStringList buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    // The captions are collected before the click, as the click ends the modal dialog. They are
    // sorted later because the button order depends on the platform.
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "Nein") b->click();
  });
  EXPECT_FALSE(messages.AskYesNo("Weiter?"));
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"Ja", "Nein"}));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The column kinds' texts and editors over a plain model holding raw values.
TEST(ColumnKinds, ShowAndEditColoursDatesCurrencyAndMasks) {
  App();
  QStandardItemModel model(1, 4);
  const QVariant values[] = {qint64(0x0000FF), QDate(2024, 2, 29), 1234.5, "AB-12"};
  for (int c = 0; c < 4; ++c) {
    model.setData(model.index(0, c), values[c], Qt::EditRole);
    // The raw value is stored under its own role beside the edit value, so the delegate can format
    // from the typed value and not from a displayed text.
    model.setData(model.index(0, c), values[c], RawValueRole);
  }
  TColumnDelegate columns;
  columns.SetKind(0, TColumnKind::Color);
  columns.SetKind(1, TColumnKind::Date);
  columns.SetKind(2, TColumnKind::Currency);
  // In this mask ">" upper-cases what follows, each A demands a letter and each 9 a digit, and the
  // dash is fixed.
  columns.SetKind(3, TColumnKind::Masked, ">AA-99");
  const QLocale locale;
  // A colour has no text of its own.
  EXPECT_EQ(columns.Text(model.index(0, 0)), "");
  EXPECT_EQ(columns.Text(model.index(0, 1)), locale.toString(QDate(2024, 2, 29), QLocale::ShortFormat));
  EXPECT_EQ(columns.Text(model.index(0, 2)), locale.toCurrencyString(1234.5));
  EXPECT_EQ(columns.Text(model.index(0, 3)), "AB-12");

  QWidget parent;
  QStyleOptionViewItem option;
  // Runs one edit as a view would: create the editor, fill it from the model, let the test change
  // it, then write it back. The editor is freed at the end of each call.
  const auto edit = [&](int column, const std::function<void(QWidget*)>& change) {
    std::unique_ptr<QWidget> editor(columns.createEditor(&parent, option, model.index(0, column)));
    columns.setEditorData(editor.get(), model.index(0, column));
    change(editor.get());
    columns.setModelData(editor.get(), &model, model.index(0, column));
  };
  edit(0, [](QWidget* e) {
    auto* box = qobject_cast<QComboBox*>(e);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), "Rot");
    // Entries are found by their value, not by position or caption. 0xFF0000 is blue, since red
    // sits in the lowest byte.
    box->setCurrentIndex(box->findData(qint64(0xFF0000)));
  });
  EXPECT_EQ(model.data(model.index(0, 0)).toLongLong(), 0xFF0000);
  edit(1, [](QWidget* e) {
    auto* date = qobject_cast<QDateEdit*>(e);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->date(), QDate(2024, 2, 29));
    date->setDate(QDate(2025, 1, 31));
  });
  EXPECT_EQ(model.data(model.index(0, 1)).toDate(), QDate(2025, 1, 31));
  edit(2, [](QWidget* e) {
    auto* spin = qobject_cast<QDoubleSpinBox*>(e);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->decimals(), 2);
    EXPECT_DOUBLE_EQ(spin->value(), 1234.5);
    spin->setValue(99.99);
  });
  EXPECT_DOUBLE_EQ(model.data(model.index(0, 2)).toDouble(), 99.99);
  // The mask upper-cases; a text that does not fill it is not stored.
  edit(3, [](QWidget* e) {
    auto* line = qobject_cast<QLineEdit*>(e);
    ASSERT_NE(line, nullptr);
    line->clear();
    // The dash is skipped while typing, so four keys fill the whole mask and give "CD-34".
    QTest::keyClicks(line, "cd34");
  });
  EXPECT_EQ(model.data(model.index(0, 3)).toString(), "CD-34");
  edit(3, [](QWidget* e) {
    auto* line = qobject_cast<QLineEdit*>(e);
    line->clear();
    // One letter leaves the mask incomplete, so setModelData has to keep the earlier value.
    QTest::keyClicks(line, "x");
  });
  EXPECT_EQ(model.data(model.index(0, 3)).toString(), "CD-34");
}

}  // namespace
}  // namespace ui
