// The card view, grid levels and the page control with tabs on the left, offscreen.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>

#include "ui/widgets/CardView.h"
#include "ui/widgets/GridLevels.h"
#include "ui/widgets/PageControl.h"
#include "ui/tests/lazy_app.h"

namespace ui {
namespace {

QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// NAME, ACTIVE (check box) for each name.
std::unique_ptr<QStandardItemModel> Hosts(const QStringList& names) {
  auto m = std::make_unique<QStandardItemModel>(0, 2);
  m->setHorizontalHeaderLabels({"NAME", "ACTIVE"});
  for (int i = 0; i < names.size(); ++i) {
    auto* check = new QStandardItem;
    check->setData(i % 2 == 0 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    m->appendRow({new QStandardItem(names[i]), check});
  }
  return m;
}

TEST(CardView, OneCardPerRowSideBySideWithCheckBoxes) {
  App();
  auto m = Hosts({"alpha", "beta", "gamma"});
  QAbstractItemModelTester tester(m.get());
  TCardView view;
  view.SetModel(m.get());
  view.SetCardWidth(200);
  view.resize(700, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_EQ(view.CardCount(), 3);
  EXPECT_EQ(view.CardsPerLine(), 3);
  const QFrame* beta = view.Card(1);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(beta->findChild<QLabel*>("Caption0")->text(), "NAME");
  EXPECT_EQ(beta->findChild<QLabel*>("Value0")->text(), "beta");
  auto* box = beta->findChild<QCheckBox*>("Value1");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(view.Card(0)->findChild<QCheckBox*>("Value1")->isChecked());
  // Side by side: the same top, left to right.
  EXPECT_EQ(view.Card(0)->y(), view.Card(2)->y());
  EXPECT_LT(view.Card(0)->x(), view.Card(1)->x());

  // Narrower: two on a line, the third below them.
  view.resize(450, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.CardsPerLine(), 2);
  EXPECT_GT(view.Card(2)->y(), view.Card(0)->y());
  // Auto width: the line's cards share the width.
  view.SetAutoWidth(true);
  EXPECT_GT(view.Card(0)->width(), 200);

  // The model's changes show; a hidden column leaves every card.
  m->appendRow({new QStandardItem("delta"), new QStandardItem});
  EXPECT_EQ(view.CardCount(), 4);
  m->item(0, 0)->setText("ALPHA");
  EXPECT_EQ(view.Card(0)->findChild<QLabel*>("Value0")->text(), "ALPHA");
  view.SetColumnHidden(1, true);
  EXPECT_EQ(view.Card(0)->findChild<QCheckBox*>("Value1"), nullptr);
  EXPECT_EQ(view.RowsOfCard(3).size(), 1u);
  // A text is shown as text, never as markup.
  m->item(0, 0)->setText("<b>x</b>");
  EXPECT_EQ(view.Card(0)->findChild<QLabel*>("Value0")->textFormat(), Qt::PlainText);
  m->removeRows(0, 4);
  EXPECT_EQ(view.CardCount(), 0);
}

TEST(GridLevels, TabsSwitchTheLevels) {
  App();
  TGridLevels levels;
  auto* first = new QLabel("table");
  EXPECT_EQ(levels.AddLevel("Tabelle", first), 0);
  levels.resize(400, 300);
  levels.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&levels));
  EXPECT_FALSE(levels.Tabs().isVisible());  // one level: no tabs
  auto* second = new TCardView;
  EXPECT_EQ(levels.AddLevel("Karten", second), 1);
  EXPECT_TRUE(levels.Tabs().isVisible());
  EXPECT_EQ(levels.ActiveLevel(), 0);
  EXPECT_TRUE(first->isVisible());
  std::vector<int> changes;
  levels.OnLevelChanged = [&](int i) { changes.push_back(i); };
  QTest::mouseClick(&levels.Tabs(), Qt::LeftButton, {}, levels.Tabs().tabRect(1).center());
  EXPECT_EQ(levels.ActiveLevel(), 1);
  EXPECT_TRUE(second->isVisible());
  EXPECT_FALSE(first->isVisible());
  levels.SetActiveLevel(0);
  levels.SetActiveLevel(7);  // no such level: nothing changes
  EXPECT_EQ(levels.ActiveLevel(), 0);
  EXPECT_EQ(changes, (std::vector<int>{1, 0}));
  EXPECT_EQ(levels.Tabs().tabText(1), "Karten");
}

TEST(PageControl, TabsOnTheLeftAndCtrlPageKeysWalkTheVisiblePages) {
  App();
  TPageControl pages;
  QLineEdit* edit = nullptr;
  for (const char* caption : {"PC-System", "Bios", "CPU", "Software"}) {
    auto* page = new QWidget;
    if (!edit) edit = new QLineEdit(page);
    pages.addTab(page, caption);
  }
  pages.setTabVisible(2, false);
  pages.resize(600, 400);
  pages.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
  const QTabBar* bar = pages.tabBar();
  // On the left, the tabs one below the other, each wider than high (the caption across).
  EXPECT_LT(bar->geometry().right(), pages.currentWidget()->mapTo(&pages, QPoint(0, 0)).x());
  EXPECT_LT(bar->tabRect(0).bottom(), bar->tabRect(1).top() + 1);
  EXPECT_GT(bar->tabRect(0).width(), bar->tabRect(0).height());
  EXPECT_GE(bar->tabRect(3).width(), bar->fontMetrics().horizontalAdvance("Software"));

  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pages));
  QTest::keyClick(edit, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(pages.currentIndex(), 1);
  QTest::keyClick(pages.currentWidget(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(pages.currentIndex(), 3);  // the hidden CPU page skipped
  QTest::keyClick(pages.currentWidget(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(pages.currentIndex(), 0);  // wrapped
  QTest::keyClick(pages.currentWidget(), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(pages.currentIndex(), 3);
  pages.setTabEnabled(1, false);
  pages.setCurrentIndex(0);
  EXPECT_TRUE(pages.SelectNextPage(true));
  EXPECT_EQ(pages.currentIndex(), 3);  // a disabled page is no stop either
  // Grabbed, every visible tab shows its caption: dark pixels of text in its rectangle.
  const QImage image = pages.grab().toImage();
  ASSERT_FALSE(image.isNull());
  auto dark = [&](const QRect& r) {
    int n = 0;
    const QRect in = r.translated(bar->mapTo(&pages, QPoint(0, 0))).intersected(image.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
      for (int x = in.left(); x <= in.right(); ++x) n += qGray(image.pixel(x, y)) < 96;
    return n;
  };
  for (int tab : {0, 1, 3}) EXPECT_GT(dark(bar->tabRect(tab)), 10) << tab;
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) image.save(QString(dir) + "/page-control.png");
}

}  // namespace
}  // namespace ui
