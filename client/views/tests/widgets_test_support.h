// Shared by the windows' tests: the application, made on first use, and the check that a grab
// is not blank (saved as PNG when TRIVOK_SCREENSHOT_DIR names a folder).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <set>

#include "ui/tests/lazy_app.h"

namespace client::views {

inline QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// Not blank: more than two colours; saved when asked.
inline void ExpectNotBlank(QWidget& w, const char* name) {
  const QImage image = w.grab().toImage();
  ASSERT_FALSE(image.isNull());
  std::set<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < 8; y += 2)
    for (int x = 0; x < image.width() && seen.size() < 8; x += 2) seen.insert(image.pixel(x, y));
  EXPECT_GT(seen.size(), 2u) << name;
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) {
    EXPECT_TRUE(image.save(QString("%1/%2.png").arg(dir, name))) << name;
  }
}

}  // namespace client::views
