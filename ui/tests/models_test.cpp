// The table model over a data set and the grid model over it: batches, the current record,
// edits through the data set, the filter row, group rows, pinned rows, styles and the
// selection's keys. Qt's model tester watches every model.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "client/SettingsStore.h"
#include "platform/db/lostscope.h"
#include "platform/db/sysutils.h"
#include "ui/ShellOpen.h"
#include "ui/tests/xdg_open_stub.h"
#include "ui/DataSetModel.h"
#include "ui/GridModel.h"
#include "ui/tests/ui_test_support.h"

namespace ui {
namespace {

using platform::db::Variant;
using ui::testing::LazyApp;
using ui::testing::NamedRows;

std::vector<std::vector<Variant>> FiveRows() {
  return {{1, "Delta", 255, true, "erste"},   {2, "delphi", 0, true, "zweite"}, {3, "Model", 255, false, Variant::Null()},
          {4, "DEL", 65280, true, "vierte"}, {5, "Adel", 0, true, "fünfte"}};
}

TEST(WildcardMatch, CaseInsensitiveWithStar) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"Del*", "delta", true},  {"Del*", "Model", false}, {"Del*", "DEL", true},     {"del", "DELL", true},
      {"*ell", "dell", true},   {"*ell", "dells", false}, {"d*l", "dxxl", true},     {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false}, {"", "x", true},          {"\xC3\x84*", "\xC3\xA4pfel", true},
      {"**x", "x", true},       {"x", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match)
        << c.pattern << " / " << c.text;
  }
}

TEST(DataSetModel, DateTimesKeepTheirTimeOfDayOnTheDaysTheClocksChange) {
  const QByteArray old_tz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  const QDate base(1899, 12, 30);
  for (const QDate& day : {QDate(2026, 3, 29), QDate(2026, 10, 25), QDate(2026, 6, 1)}) {
    const QDateTime t = FromDateTime(static_cast<double>(base.daysTo(day)) + 0.375);
    EXPECT_EQ(t.date(), day);
    EXPECT_EQ(t.time(), QTime(9, 0)) << day.toString(Qt::ISODate).toStdString();
  }
  EXPECT_EQ(FromDateTime(static_cast<double>(base.daysTo(QDate(2026, 3, 29))) + 0.9999999999),
            QDateTime(QDate(2026, 3, 30), QTime(0, 0)));
  if (old_tz.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", old_tz);
  tzset();
}

TEST(DataSetModel, ReadsInBatchesAndKeepsTheCurrentRecord) {
  LazyApp();
  auto ds = NamedRows(FiveRows());
  ds->First();
  ds->MoveBy(3);
  TDataSetModel model;
  model.SetBatchSize(2);
  model.SetDataSet(ds.get());
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 5);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, FieldNameRole).toString(), "NAME");
  ASSERT_TRUE(model.canFetchMore({}));
  model.fetchMore({});
  EXPECT_EQ(model.rowCount(), 4);
  model.fetchMore({});
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_FALSE(model.canFetchMore({}));
  // The reads went back to the record that was current.
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(model.CurrentRow(), 3);
  // Attached after the batches: the tester fetches everything itself.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

  EXPECT_EQ(model.data(model.index(4, 1)).toString(), "Adel");
  EXPECT_EQ(model.data(model.index(0, 3), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.data(model.index(2, 3), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_FALSE(model.data(model.index(2, 4)).isValid());  // a Null memo
  EXPECT_EQ(model.data(model.index(4, 4)).toString(), QString::fromUtf8("fünfte"));  // read on demand
  EXPECT_EQ(model.data(model.index(0, 0), RawValueRole).toLongLong(), 1);
  EXPECT_TRUE(model.flags(model.index(0, 3)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
}

TEST(DataSetModel, FollowsTheDataSet) {
  LazyApp();
  auto ds = NamedRows(FiveRows());
  TDataSetModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetDataSet(ds.get());
  ds->AppendRecord({6, "Neu", 0, true, Variant::Null()});
  EXPECT_EQ(model.rowCount(), 6);
  ds->Last();
  ds->Delete();
  EXPECT_EQ(model.rowCount(), 5);
  ds->Close();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  ds->Open();
  EXPECT_EQ(model.rowCount(), 5);
}

// A close for a lost database keeps the rows read, read-only, until the data set opens
// again; any other close clears the model.
TEST(DataSetModel, KeepsItsRowsWhenTheDatabaseIsLost) {
  LazyApp();
  auto ds = NamedRows(FiveRows());
  ds->FieldByName("NAME")->SetDisplayLabel("Name");
  TDataSetModel model;
  model.SetBatchSize(2);
  model.SetDataSet(ds.get());
  EXPECT_EQ(model.data(model.index(0, 4)).toString(), "erste");  // a memo read before
  // No model tester here: it would read every batch and every cell.
  {
    platform::db::TDatabaseLostScope lost;
    ds->Close();
  }
  EXPECT_TRUE(model.Kept());
  ASSERT_EQ(model.rowCount(), 2);
  ASSERT_EQ(model.columnCount(), 5);
  EXPECT_FALSE(model.canFetchMore({}));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(model.ColumnOfField("name"), 1);
  EXPECT_EQ(model.data(model.index(1, 1)).toString(), "delphi");
  EXPECT_EQ(model.data(model.index(0, 3), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.data(model.index(0, 4)).toString(), "erste");
  EXPECT_FALSE(model.data(model.index(1, 4)).isValid());  // never read
  for (int c = 0; c < 5; ++c)
    EXPECT_FALSE(model.flags(model.index(0, c)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) << c;
  EXPECT_FALSE(model.setData(model.index(0, 1), "X"));
  EXPECT_FALSE(model.GotoRow(0));
  EXPECT_FALSE(model.DeleteRow(0));
  EXPECT_EQ(model.CurrentRow(), -1);
  EXPECT_EQ(model.FieldOfColumn(1), nullptr);

  ds->Open();
  EXPECT_FALSE(model.Kept());
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_TRUE(model.canFetchMore({}));
  EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
  ds->Close();
  EXPECT_FALSE(model.Kept());
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
}

TEST(DataSetModel, EditsPostThroughTheDataSetOrLeaveItAsItWas) {
  LazyApp();
  auto ds = NamedRows(FiveRows());
  TDataSetModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<std::string> errors;
  model.OnError = [&](const std::string& m) { errors.push_back(m); };
  model.SetDataSet(ds.get());

  ASSERT_TRUE(model.setData(model.index(1, 1), "Neu"));
  ASSERT_TRUE(model.setData(model.index(2, 3), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model.data(model.index(1, 1)).toString(), "Neu");
  ASSERT_TRUE(model.GotoRow(1));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Neu");
  ASSERT_TRUE(model.GotoRow(2));
  EXPECT_TRUE(ds->FieldByName("ACTIVE")->AsBoolean());

  // A post the data set refuses: the message once, the edit cancelled, the value kept.
  ds->FailNextPost = "Record changed by another user";
  EXPECT_FALSE(model.setData(model.index(0, 1), "Anders"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Record changed by another user"), std::string::npos);
  EXPECT_EQ(ds->State(), platform::db::dsBrowse);
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Delta");
  ASSERT_TRUE(model.GotoRow(0));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Delta");

  // A silent abort (a rights guard): no further message.
  ds->BeforeEdit = [](platform::db::TDataSet*) { platform::db::Abort(); };
  EXPECT_FALSE(model.setData(model.index(0, 1), "Anders"));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Delta");

  model.ReadOnly = true;
  EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
}

// A data set model under a grid model, both watched by the tester.
class GridModelTest : public ::testing::Test {
 protected:
  GridModelTest() : ds_(NamedRows(FiveRows())) {
    LazyApp();
    source_.SetDataSet(ds_.get());
    grid_.SetSourceModel(&source_);
  }
  QStringList Names() const {
    QStringList out;
    for (int r = 0; r < grid_.rowCount(); ++r) out << grid_.data(grid_.index(r, 1)).toString();
    return out;
  }
  std::unique_ptr<platform::db::testing::TVectorDataSet> ds_;
  TDataSetModel source_;
  TGridModel grid_;
  QAbstractItemModelTester source_tester_{&source_, QAbstractItemModelTester::FailureReportingMode::Fatal};
  QAbstractItemModelTester tester_{&grid_, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(GridModelTest, FilterRowKeepsTheMatchingRows) {
  grid_.SetFilterText(1, "Del*");
  EXPECT_EQ(Names(), (QStringList{"Delta", "delphi", "DEL"}));
  grid_.SetFilterText(1, "*del");
  EXPECT_EQ(Names(), (QStringList{"Model", "DEL", "Adel"}));
  grid_.SetFilterText(2, "0");
  EXPECT_EQ(Names(), (QStringList{"Adel"}));
  grid_.ClearFilters();
  EXPECT_EQ(grid_.rowCount(), 5);
}

TEST_F(GridModelTest, GroupRowsCountTheirRowsAndSelectionsSkipThem) {
  grid_.SetGroupColumn(2);
  // Groups in value order: 0 (2 rows), 255 (2), 65280 (1).
  ASSERT_EQ(grid_.rowCount(), 8);
  const std::vector<int> group_rows = {0, 3, 6};
  for (int r = 0; r < grid_.rowCount(); ++r) {
    const bool group = std::find(group_rows.begin(), group_rows.end(), r) != group_rows.end();
    EXPECT_EQ(grid_.IsGroupRow(r), group) << r;
    EXPECT_EQ(grid_.data(grid_.index(r, 0), GroupRowRole).toBool(), group) << r;
  }
  EXPECT_EQ(grid_.data(grid_.index(0, 0)).toString(), "COLOR: 0 (2)");
  EXPECT_EQ(grid_.data(grid_.index(3, 0)).toString(), "COLOR: 255 (2)");
  EXPECT_EQ(grid_.GroupCount(6), 1);
  EXPECT_EQ(grid_.SourceRow(0), -1);

  // A filter changes the counts.
  grid_.SetFilterText(1, "Del*");
  EXPECT_EQ(grid_.data(grid_.index(0, 0)).toString(), "COLOR: 0 (1)");
  grid_.ClearFilters();

  QItemSelectionModel selection(&grid_);
  selection.select(QItemSelection(grid_.index(0, 0), grid_.index(4, 4)), QItemSelectionModel::Select);
  QStringList ids;
  GetIDListFromSelected(&selection, grid_, 0, true, ids);
  EXPECT_EQ(ids, (QStringList{"2", "5", "1"}));
  EXPECT_FALSE(selection.hasSelection());

  const double sum = grid_.Sum(0);
  grid_.SetGroupExpanded(3, false);
  EXPECT_EQ(grid_.rowCount(), 6);
  EXPECT_TRUE(grid_.IsGroupRow(4));
  // The footer does not change with what is folded.
  EXPECT_EQ(grid_.Sum(0), sum);
  EXPECT_EQ(grid_.DataRowCount(), 5);
  grid_.ExpandAll();
  EXPECT_EQ(grid_.rowCount(), 8);
  grid_.SetGroupColumn(-1);
  EXPECT_EQ(grid_.rowCount(), 5);
}

TEST_F(GridModelTest, GroupRowsShowTheirSummaries) {
  grid_.SetGroupColumn(2);
  grid_.SetSummaries({{"ID", "sum"}, {"NAME", "count"}});
  auto group_texts = [this] {
    QStringList out;
    for (int r = 0; r < grid_.rowCount(); ++r)
      if (grid_.IsGroupRow(r)) out << grid_.data(grid_.index(r, 0)).toString();
    return out;
  };
  struct Case {
    const char* name;
    QString memo_filter;  // the memo "*e*" hides row 3 (no memo), of group 255
    bool collapse_first;
    QStringList texts;
    QString footer_sum;
  };
  const QStringList all = {"COLOR: 0 (2)  ID: 7  NAME: 2", "COLOR: 255 (2)  ID: 4  NAME: 2",
                           "COLOR: 65280 (1)  ID: 4  NAME: 1"};
  const QStringList filtered = {"COLOR: 0 (2)  ID: 7  NAME: 2", "COLOR: 255 (1)  ID: 1  NAME: 1",
                                "COLOR: 65280 (1)  ID: 4  NAME: 1"};
  const Case cases[] = {
      {"all rows", "", false, all, "15"},
      {"a filter hides one row", "*e*", false, filtered, "12"},
      {"a collapsed group still sums its rows", "*e*", true, filtered, "12"},
      {"collapsed without a filter", "", true, all, "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid_.ExpandAll();
    grid_.SetFilterText(4, c.memo_filter);
    if (c.collapse_first) grid_.SetGroupExpanded(0, false);
    EXPECT_EQ(group_texts(), c.texts);
    EXPECT_EQ(grid_.GroupSum(0, 0), 7);
    EXPECT_EQ(grid_.SummaryText({"ID", "sum"}), c.footer_sum);
    EXPECT_EQ(grid_.SummaryText({"ID", "sum"}, 0), "7");
  }
  // A data row has no group sum; an unknown field or kind shows nothing.
  grid_.ExpandAll();
  EXPECT_EQ(grid_.GroupSum(1, 0), 0);
  EXPECT_EQ(grid_.SummaryText({"ID", "sum"}, 1), "");
  grid_.SetSummaries({{"NOSUCH", "sum"}, {"ID", "avg"}});
  EXPECT_EQ(grid_.data(grid_.index(0, 0)).toString(), "COLOR: 0 (2)");
}

TEST_F(GridModelTest, PinnedRowStaysFirstAfterSorting) {
  grid_.SetPinned(2, true);  // "Model"
  grid_.sort(1, Qt::AscendingOrder);
  EXPECT_EQ(Names(), (QStringList{"Model", "Adel", "DEL", "delphi", "Delta"}));
  grid_.sort(1, Qt::DescendingOrder);
  EXPECT_EQ(Names(), (QStringList{"Model", "Delta", "delphi", "DEL", "Adel"}));
  grid_.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(Names().front(), "Model");
  grid_.SetGroupColumn(2);
  EXPECT_EQ(Names().front(), "Model");
  EXPECT_FALSE(grid_.IsGroupRow(0));
  // Filters apply to pinned rows too.
  grid_.SetFilterText(1, "Del*");
  EXPECT_EQ(grid_.RowOfSource(2), -1);
  grid_.SetPinned(2, false);
  EXPECT_FALSE(grid_.IsPinned(2));
}

// Pins stay with their records when the data set is read again after a post or a delete (by
// bookmark), when its rows come back in another order (by the key field), and wait for a
// pinned record that a later batch brings.
TEST_F(GridModelTest, PinsFollowTheirRecordsThroughReloads) {
  grid_.SetPinned(2, true);  // "Model"
  grid_.SetPinned(4, true);  // "Adel"
  grid_.sort(1, Qt::AscendingOrder);
  EXPECT_EQ(grid_.data(grid_.index(0, 1), PinnedRowRole), true);
  EXPECT_EQ(grid_.data(grid_.index(2, 1), PinnedRowRole), false);
  EXPECT_TRUE(grid_.data(grid_.index(0, 1), Qt::BackgroundRole).isValid());
  EXPECT_FALSE(grid_.data(grid_.index(2, 1), Qt::BackgroundRole).isValid());
  ds_->AppendRecord({6, "Aaron", 0, true, Variant::Null()});
  EXPECT_EQ(Names(), (QStringList{"Model", "Adel", "Aaron", "DEL", "delphi", "Delta"}));
  ASSERT_TRUE(source_.DeleteRow(0));  // "Delta": the rows after it move up
  EXPECT_EQ(grid_.PinnedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(Names(), (QStringList{"Model", "Adel", "Aaron", "DEL", "delphi"}));
  grid_.SetPinned(1, false);
  source_.Reload();
  EXPECT_EQ(Names(), (QStringList{"Adel", "Aaron", "DEL", "delphi", "Model"}));

  // The same records read in another order: found by ID. (Closing the data set drops the
  // sort with the columns.)
  grid_.SetKeyField("ID");
  ds_->Close();
  ds_->SetRows({{5, "Adel", 0, true, Variant::Null()}, {3, "Model", 255, false, Variant::Null()},
                {1, "Delta", 255, true, Variant::Null()}});
  ds_->Open();
  grid_.sort(1, Qt::AscendingOrder);
  EXPECT_EQ(Names(), (QStringList{"Adel", "Delta", "Model"}));

  grid_.SetPinned(1, true);  // "Model"
  EXPECT_EQ(Names(), (QStringList{"Adel", "Model", "Delta"}));
  grid_.ClearPinned();
  EXPECT_EQ(Names(), (QStringList{"Adel", "Delta", "Model"}));
}

// A pinned record beyond the first batch is pinned again once its batch is read. (Qt's tester
// fetches more from inside a reset's signal, which a batched source answers with a reset of
// its own, so no tester watches here.)
TEST(GridModelPins, WaitForARecordOfALaterBatch) {
  LazyApp();
  auto ds = NamedRows(FiveRows());
  TDataSetModel source;
  source.SetDataSet(ds.get());
  TGridModel grid;
  grid.SetSourceModel(&source);
  grid.SetPinned(3, true);  // "DEL"
  source.SetBatchSize(2);
  ds->Close();
  ds->Open();
  ASSERT_EQ(source.rowCount(), 2);
  EXPECT_TRUE(grid.PinnedRows().empty());
  source.FetchAll();
  EXPECT_EQ(grid.PinnedRows(), (std::vector<int>{3}));
  EXPECT_EQ(grid.data(grid.index(0, 1)).toString(), "DEL");
}

// A source without keys: pins move with rows inserted or removed before them; a removed pinned
// row takes its pin along, and a reset drops them all.
TEST(GridModelPins, FollowRowsOfASourceWithoutKeys) {
  LazyApp();
  QStandardItemModel source;
  for (const char* name : {"a", "b", "c", "d"}) source.appendRow(new QStandardItem(name));
  TGridModel grid;
  QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
  grid.SetSourceModel(&source);
  auto names = [&grid] {
    QStringList out;
    for (int r = 0; r < grid.rowCount(); ++r) out << grid.data(grid.index(r, 0)).toString();
    return out;
  };
  grid.SetPinned(2, true);  // "c"
  grid.SetPinned(3, true);  // "d"
  source.insertRow(0, new QStandardItem("x"));
  EXPECT_EQ(names(), (QStringList{"c", "d", "x", "a", "b"}));
  source.removeRows(1, 1);  // "a"
  EXPECT_EQ(names(), (QStringList{"c", "d", "x", "b"}));
  source.removeRows(2, 1);  // "c"
  EXPECT_EQ(grid.PinnedRows(), (std::vector<int>{2}));
  EXPECT_EQ(names(), (QStringList{"d", "x", "b"}));
  source.sort(0);
  EXPECT_TRUE(grid.PinnedRows().empty());
}

// The find panel's remembered texts: most recent first, once each, at most the given number;
// the stored form read back under the grid's store name, damaged lines skipped.
TEST(FindHistory, MostRecentFirstOnceEachAndStored) {
  QStringList h;
  for (const char* text : {"Dell", "HP", "", "dell", "Dell", "Lenovo"}) AddFindHistory(h, text, 3);
  EXPECT_EQ(h, (QStringList{"Lenovo", "Dell", "dell"}));
  AddFindHistory(h, "HP", 3);
  EXPECT_EQ(h, (QStringList{"HP", "Lenovo", "Dell"}));
  EXPECT_EQ(ParseFindHistory("a\r\n\nb\na\nc\nd", 3), (QStringList{"a", "b", "c"}));
  EXPECT_TRUE(ParseFindHistory("", 15).isEmpty());

  const ui::testing::ScopedUserStore store;
  EXPECT_TRUE(LoadFindHistory("TestGrid", 15).isEmpty());
  SaveFindHistory("TestGrid", {"Monitor", "Drucker 2"});
  EXPECT_EQ(LoadFindHistory("TestGrid", 15), (QStringList{"Monitor", "Drucker 2"}));
  EXPECT_EQ(LoadFindHistory("TestGrid", 1), (QStringList{"Monitor"}));
  EXPECT_TRUE(LoadFindHistory("OtherGrid", 15).isEmpty());
  // The layout under the same name is a value of its own.
  std::string layout;
  EXPECT_FALSE(client::LoadGridStore("TestGrid", &layout));
}

TEST_F(GridModelTest, StylesComeFromTheData) {
  grid_.RowStyle = [this](int source_row) {
    TRowStyle style;
    style.TextColor = ColorFromWindows(source_.data(source_.index(source_row, 2), RawValueRole).toLongLong());
    style.Inactive = !source_.data(source_.index(source_row, 3), RawValueRole).toBool();
    return style;
  };
  EXPECT_EQ(grid_.data(grid_.index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
  EXPECT_EQ(grid_.data(grid_.index(3, 1), Qt::ForegroundRole).value<QColor>(), QColor(0, 255, 0));
  EXPECT_EQ(ColorFromWindows(0xFF0000), QColor(0, 0, 255));
  for (qint64 v : {0x000000LL, 0x0000FFLL, 0xFF0000LL, 0x123456LL, 0xFFFFFFLL}) EXPECT_EQ(ColorToWindows(ColorFromWindows(v)), v);
  const QFont inactive = grid_.data(grid_.index(2, 1), Qt::FontRole).value<QFont>();
  EXPECT_TRUE(inactive.italic());
  EXPECT_TRUE(inactive.strikeOut());
  EXPECT_FALSE(grid_.data(grid_.index(0, 1), Qt::FontRole).isValid());
}

TEST_F(GridModelTest, EditsAndNewRowsPassThrough) {
  grid_.sort(1, Qt::AscendingOrder);
  ASSERT_EQ(grid_.data(grid_.index(0, 1)).toString(), "Adel");
  ASSERT_TRUE(grid_.setData(grid_.index(0, 1), "Zebra"));
  ASSERT_TRUE(source_.GotoRow(4));
  EXPECT_EQ(ds_->FieldByName("NAME")->AsString(), "Zebra");
  ds_->AppendRecord({6, "Aaron", 0, true, Variant::Null()});
  EXPECT_EQ(grid_.data(grid_.index(0, 1)).toString(), "Aaron");
  EXPECT_EQ(grid_.DataRowCount(), 6);
  EXPECT_EQ(grid_.Sum(0), 21);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// xdg-open from PATH with the target as one argument, no shell; without it a clear message.
TEST(ShellOpen, StartsXdgOpenWithOneArgument) {
  {
    const testing::XdgOpenStub xdg_open;
    std::string error;
    const std::string target = "https://example.org/a b?x=\"1\";rm -rf x";
    ASSERT_TRUE(ShellOpen(target, &error)) << error;
    EXPECT_EQ(xdg_open.WaitLines(1), "[" + target + "]\n");
    EXPECT_FALSE(ShellOpen("--help", &error));
  }
  const platform::testing::TempTree t;
  const client::testing::ScopedEnv path("PATH", t.Dir("empty"));
  client::ScriptedMessages messages;
  EXPECT_FALSE(ShellOpen("https://example.org", messages));
  ASSERT_EQ(messages.Count(client::ScriptedMessages::Kind::kError), 1u);
  EXPECT_EQ(messages.All()[0].text,
            "Das Programm xdg-open wurde nicht gefunden (Paket xdg-utils). \"https://example.org\" kann nicht "
            "ge\xC3\xB6" "ffnet werden.");
}

}  // namespace
}  // namespace ui
