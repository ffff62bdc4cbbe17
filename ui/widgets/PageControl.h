// TPageControl: a page control with its tabs on the left, their captions written across;
// Ctrl+PgDn and Ctrl+PgUp walk the visible, enabled pages (wrapping) from anywhere inside it.
#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace ui {

// A tab bar on the left whose captions read horizontally.
class TLeftTabBar : public QTabBar {
 public:
  explicit TLeftTabBar(QWidget* parent = nullptr);

 protected:
  QSize tabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;
};

class TPageControl : public QTabWidget {
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  // The next (or previous) visible, enabled page made current; false when there is none.
  bool SelectNextPage(bool forward);
};

}  // namespace ui
