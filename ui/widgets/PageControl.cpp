/*
 * Provides a tab widget with tabs on the left and captions written across, and lets Ctrl+PageUp
 * and Ctrl+PageDown walk through its pages.
 */
#include "ui/widgets/PageControl.h"

#include <QShortcut>
#include <QStyleOptionTab>
#include <QStylePainter>

#include "ui/CardRows.h"

namespace ui {

TLeftTabBar::TLeftTabBar(QWidget* parent) : QTabBar(parent) {}

QSize TLeftTabBar::tabSizeHint(int index) const {
  // The west shape's hint is upright; the captions run across, so it turns back.
  QSize s = QTabBar::tabSizeHint(index);
  // An upright hint of 30 by 120 becomes 120 by 30.
  s.transpose();
  return s;
}

void TLeftTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  for (int i = 0; i < count(); ++i) {
    if (!isTabVisible(i)) continue;
    QStyleOptionTab tab;
    initStyleOption(&tab, i);
    // Drawn before the shape is changed, so the tab's background keeps its west look.
    painter.drawControl(QStyle::CE_TabBarTabShape, tab);
    tab.shape = QTabBar::RoundedNorth;  // the label across, in the tab's own rectangle
    painter.drawControl(QStyle::CE_TabBarTabLabel, tab);
  }
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new TLeftTabBar(this));
  setTabPosition(QTabWidget::West);
  auto walk = [this](bool forward) {
    auto* shortcut = new QShortcut(QKeySequence(forward ? Qt::CTRL | Qt::Key_PageDown : Qt::CTRL | Qt::Key_PageUp), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, [this, forward] { SelectNextPage(forward); });
  };
  walk(true);
  walk(false);
}

bool TPageControl::SelectNextPage(bool forward) {
  // Hidden and disabled tabs are passed over, as the user couldn't click them either.
  const int next = NextVisiblePage(currentIndex(), count(), forward,
                                   [this](int i) { return isTabVisible(i) && isTabEnabled(i); });
  // Without another page to go to, the current one stays and the result is false.
  if (next < 0 || next == currentIndex()) return false;
  setCurrentIndex(next);
  return true;
}

}  // namespace ui
