// The application of a GUI test, made on first use: test discovery runs without the test's
// environment (QT_QPA_PLATFORM), so not before.
#pragma once

#include <QGuiApplication>

namespace ui::testing {

template <typename App = QGuiApplication>
App& LazyApp() {
  static int argc = 1;
  static char name[] = "ui_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own teardown at exit would outlive it.
  static App* app = new App(argc, argv);
  return *app;
}

}  // namespace ui::testing
