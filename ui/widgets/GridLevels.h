// TGridLevels: one grid of several levels, each a view of its own (a TGrid, a TCardView, any
// widget), switched by the tabs above them; the tabs show only with two levels or more.
#pragma once

#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>

#include <functional>

namespace ui {

class TGridLevels : public QWidget {
 public:
  explicit TGridLevels(QWidget* parent = nullptr);

  // Adds a level (the view is taken over) and gives its index; the first becomes active.
  int AddLevel(const QString& caption, QWidget* view);
  int LevelCount() const { return stack_->count(); }
  QWidget* Level(int index) const { return stack_->widget(index); }
  int ActiveLevel() const { return stack_->currentIndex(); }
  void SetActiveLevel(int index);
  QTabBar& Tabs() { return *tabs_; }

  // Called with the new level's index after every switch.
  std::function<void(int)> OnLevelChanged;

 private:
  QTabBar* tabs_;
  QStackedWidget* stack_;
};

}  // namespace ui
