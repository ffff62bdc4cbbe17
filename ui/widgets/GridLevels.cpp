/*
 * Pairs a tab bar with a widget stack under shared indexes, the tab bar leading and its
 * currentChanged signal switching the stack.
 */
#include "ui/widgets/GridLevels.h"

#include <QVBoxLayout>

namespace ui {

TGridLevels::TGridLevels(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this)), stack_(new QStackedWidget(this)) {
  tabs_->setObjectName("LevelTabs");
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  tabs_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(stack_, 1);
  QObject::connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (index < 0 || index == stack_->currentIndex()) return;
    stack_->setCurrentIndex(index);
    if (OnLevelChanged) OnLevelChanged(index);
  });
}

int TGridLevels::AddLevel(const QString& caption, QWidget* view) {
  const int index = stack_->addWidget(view);
  {
    // The first tab added makes itself current and would emit currentChanged; blocked, adding a
    // level never calls OnLevelChanged.
    const QSignalBlocker block(tabs_);
    tabs_->addTab(caption);
    tabs_->setCurrentIndex(stack_->currentIndex());
  }
  tabs_->setVisible(stack_->count() > 1);
  return index;
}

void TGridLevels::SetActiveLevel(int index) {
  if (index < 0 || index >= stack_->count()) return;
  // Goes through the tabs, so the stack and OnLevelChanged follow as on a click.
  tabs_->setCurrentIndex(index);
}

}  // namespace ui
