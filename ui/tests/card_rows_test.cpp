// The card view's rows and widths and the page walk, without widgets.
#include <gtest/gtest.h>

#include <QStandardItemModel>

#include <vector>

#include "ui/CardRows.h"

namespace ui {
namespace {

// POS, NAME, ACTIVE (check box), NOTE; one row.
std::unique_ptr<QStandardItemModel> OneRow(const QString& note, bool active) {
  // The model has exactly one row, so row 1 is already out of range for callers. It takes
  // ownership of the items set into it, and the caller owns the model.
  auto m = std::make_unique<QStandardItemModel>(1, 4);
  m->setHorizontalHeaderLabels({"POS", "NAME", "ACTIVE", "NOTE"});
  m->setItem(0, 0, new QStandardItem("1"));
  m->setItem(0, 1, new QStandardItem("Host"));
  auto* check = new QStandardItem;
  // Set for both states: an item without this role returns an invalid value, which is what the
  // text columns do.
  check->setData(active ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  m->setItem(0, 2, check);
  m->setItem(0, 3, new QStandardItem(note));
  return m;
}

TEST(CardRows, CaptionsValuesCheckBoxesHiddenAndEmptyRows) {
  auto m = OneRow("", true);
  TCardOptions o;
  // Hidden columns are given as model columns. With 0 hidden, the first card row is column 1, and
  // the last still reports 3, its model column, not its position.
  o.HiddenColumns = {0};
  std::vector<TCardRow> rows = CardRows(*m, 0, o);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Caption, "NAME");
  EXPECT_EQ(rows[0].Text, "Host");
  EXPECT_FALSE(rows[0].CheckBox);
  EXPECT_TRUE(rows[1].CheckBox);
  EXPECT_TRUE(rows[1].Checked);
  EXPECT_EQ(rows[2].Column, 3);
  o.HideEmptyRows = true;
  rows = CardRows(*m, 0, o);
  ASSERT_EQ(rows.size(), 2u);  // the empty NOTE left out, the check box kept
  EXPECT_EQ(rows[1].Caption, "ACTIVE");
  // An unchecked box does not count as empty either, so ACTIVE stays at index 1 with HideEmptyRows
  // on. The temporary model lives until the end of the statement.
  EXPECT_FALSE(CardRows(*OneRow("x", false), 0, o)[1].Checked);
  EXPECT_TRUE(CardRows(*m, 1, o).empty());
}

TEST(CardRows, CardsSideBySide) {
  struct Case { int width, card, spacing, want; };
  // Spacing counts only between cards: two need 500 + 6 + 500 = 1006, so 1005 gives one. Three
  // need 1512 and four 2018, so 1600 gives three. A zero width or card still gives one.
  for (const Case& c : {Case{1000, 500, 6, 1}, {1006, 500, 6, 2}, {1005, 500, 6, 1}, {100, 500, 6, 1}, {1600, 500, 6, 3},
                        {0, 300, 6, 1}, {500, 0, 6, 1}})
    EXPECT_EQ(CardColumns(c.width, c.card, c.spacing), c.want) << c.width << " " << c.card;
}

TEST(PageWalk, NextVisiblePageWrapsAndSkipsHiddenPages) {
  const std::vector<bool> visible = {true, false, true, true, false};
  auto v = [&](int i) { return bool(visible[static_cast<size_t>(i)]); };
  struct Case { int current; bool forward; int want; };
  // Pages 0, 2 and 3 are visible. Forward from 3 skips 4 and wraps to 0; back from 0 wraps past 4
  // to 3. The start page may itself be hidden, as 4 is.
  for (const Case& c : {Case{0, true, 2}, {2, true, 3}, {3, true, 0}, {0, false, 3}, {2, false, 0}, {4, true, 0}})
    EXPECT_EQ(NextVisiblePage(c.current, 5, c.forward, v), c.want) << c.current << (c.forward ? " +" : " -");
  // The walk may come back to its start: the only visible page is its own successor. With none
  // visible, or no pages at all, the result is -1.
  EXPECT_EQ(NextVisiblePage(1, 3, true, [](int i) { return i == 1; }), 1);
  EXPECT_EQ(NextVisiblePage(0, 3, true, [](int) { return false; }), -1);
  EXPECT_EQ(NextVisiblePage(-1, 0, true, [](int) { return true; }), -1);
}

}  // namespace
}  // namespace ui
