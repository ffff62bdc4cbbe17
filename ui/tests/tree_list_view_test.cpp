// The tree list offscreen: arrows move, Ctrl and Shift extend the selection in selection
// order, Space checks, selected nodes show image 1, a node dragged onto another becomes its
// child, and a grab that is not blank.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTest>

#include <cstdlib>

#include "ui/tests/report_support.h"
#include "ui/tests/ui_test_support.h"
#include "ui/widgets/TreeListView.h"

namespace ui {
namespace {

using platform::db::Variant;

// ID, PARENT_ID (Null at the top), NAME.
std::unique_ptr<platform::db::testing::TVectorDataSet> Catalogues() {
  using namespace platform::db;
  namespace vt = platform::db::testing;
  auto ds = std::make_unique<vt::TVectorDataSet>(
      nullptr, std::vector<vt::Column>{{"ID", ftInteger}, {"PARENT_ID", ftInteger}, {"NAME", ftString, 50}});
  ds->SetRows({{1, Variant::Null(), "Zeige alle Programme"},
               {2, Variant::Null(), "Office"},
               {3, 2, "Textverarbeitung"},
               {4, Variant::Null(), "Grafik"},
               {5, Variant::Null(), "Werkzeuge"}});
  ds->Open();
  return ds;
}

QIcon Swatch(Qt::GlobalColor colour) {
  QPixmap p(16, 16);
  p.fill(colour);
  return QIcon(p);
}

class TreeListViewTest : public ::testing::Test {
 protected:
  TreeListViewTest() : ds_(Catalogues()) {
    model_.AllowMove = true;
    model_.SetDataSet(ds_.get(), "ID", "PARENT_ID", {{"NAME", "Software Katalog"}});
    model_.SetImages(Swatch(Qt::gray), Swatch(Qt::darkGreen));
    view_.SetTreeModel(&model_);
    view_.resize(320, 240);
    view_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view_));
    view_.setFocus();
  }
  QModelIndex Node(int key) const { return model_.IndexOfKey(key); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&view_, key, modifiers); }

  QApplication& app_ = ui::testing::LazyApp<QApplication>();
  std::unique_ptr<platform::db::testing::TVectorDataSet> ds_;
  TTreeListModel model_;
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};
  TTreeListView view_;
};

TEST_F(TreeListViewTest, KeysSelectInSelectionOrderAndSpaceChecks) {
  view_.SelectKey(4);
  EXPECT_EQ(model_.SelectedKeys(), (std::vector<QVariant>{4}));
  Key(Qt::Key_Up);  // to "Textverarbeitung", the expanded child of "Office"
  EXPECT_EQ(model_.SelectedKeys(), (std::vector<QVariant>{3}));
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(model_.SelectedKeys(), (std::vector<QVariant>{3, 2}));
  // Ctrl moves without selecting; Ctrl+Space adds the current node.
  Key(Qt::Key_Down, Qt::ControlModifier);
  Key(Qt::Key_Down, Qt::ControlModifier);
  Key(Qt::Key_Down, Qt::ControlModifier);
  Key(Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(model_.SelectedKeys(), (std::vector<QVariant>{3, 2, 5}));
  EXPECT_EQ(model_.data(Node(5), TreeImageRole).toInt(), 1);
  EXPECT_EQ(model_.data(Node(1), TreeImageRole).toInt(), 0);

  // A reload keeps the selection in the view and in the model.
  model_.Reload();
  EXPECT_EQ(model_.SelectedKeys(), (std::vector<QVariant>{3, 2, 5}));
  EXPECT_EQ(view_.selectionModel()->selectedRows().size(), 3);

  // Space checks only with check boxes; otherwise it is the view's own key.
  Key(Qt::Key_Space);
  EXPECT_TRUE(model_.CheckedKeys().empty());
  model_.SetCheckable(true);
  view_.SelectKey(2);
  Key(Qt::Key_Space);
  EXPECT_EQ(model_.CheckedKeys(), (std::vector<QVariant>{2}));
  Key(Qt::Key_Space);
  EXPECT_TRUE(model_.CheckedKeys().empty());

  // One node at a time: Shift no longer extends.
  view_.SetMultiSelect(false);
  view_.SelectKey(1);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(model_.SelectedKeys(), (std::vector<QVariant>{2}));
}

// Dragging inside the tree only (a drop from elsewhere is refused by Qt's internal move, the
// drop itself is the model's: tree_list_test).
TEST_F(TreeListViewTest, DragsMoveInsideTheTree) {
  EXPECT_EQ(view_.dragDropMode(), QAbstractItemView::InternalMove);
  EXPECT_TRUE(view_.dragEnabled());
  EXPECT_TRUE(model_.flags(Node(5)) & Qt::ItemIsDragEnabled);
  TTreeListModel fixed;
  fixed.SetDataSet(ds_.get(), "ID", "PARENT_ID", {{"NAME", "Katalog"}});
  TTreeListView other;
  other.SetTreeModel(&fixed);
  EXPECT_EQ(other.dragDropMode(), QAbstractItemView::NoDragDrop);
}

TEST_F(TreeListViewTest, GrabIsNotBlank) {
  view_.SelectKey(2);
  const QImage image = view_.grab().toImage();
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) image.save(QStringLiteral("%1/tree_list.png").arg(dir));
  EXPECT_GT(ui::testing::Colours(image), 2);
}

}  // namespace
}  // namespace ui
