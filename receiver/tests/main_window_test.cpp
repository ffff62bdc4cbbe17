#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "receiver/tests/ReceiverTestSupport.h"
#include "receiver/views/MainWindow.h"

namespace receiver {
namespace {

using namespace receiver::testing;

QApplication& App() {
  static int argc = 1;
  static char name[] = "main_window_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own teardown at exit would outlive it.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

TEST(MainWindow, ShowsLogLinesAndFollowsTheServerState) {
  App();
  const TempDir dir_folder;
  const std::string dir = dir_folder.path();
  WriteFileBytes(dir + "/mardoc.ini", "[Server Parameters]\nUser Name=U\nPassword=P\nPort=0\n");
  {
    TMainWindow window(dir, "mardoc", false);
    window.form().Initialize("127.0.0.1");
    auto* memo = window.findChild<QPlainTextEdit*>("memLog");
    auto* start = window.findChild<QPushButton*>("StartButton");
    auto* stop = window.findChild<QPushButton*>("StopButton");
    ASSERT_TRUE(memo && start && stop);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());

    // A line logged by a worker thread reaches the memo through the window thread.
    RawFtp ftp(window.form().Server().Port());
    QTRY_VERIFY(memo->toPlainText().contains("New Connection. Host: 127.0.0.1"));
    EXPECT_TRUE(memo->toPlainText().contains("Start Server"));

    // Stop while connected: "No" keeps it running, "Yes" stops it.
    QString asked;
    window.SetConfirmHook([&](const QString& q) {
      asked = q;
      return false;
    });
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(asked.toStdString(), kStopQuestion);
    EXPECT_TRUE(window.form().Server().Active());
    window.SetConfirmHook([](const QString&) { return true; });
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_FALSE(window.form().Server().Active());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    QTRY_VERIFY(memo->toPlainText().endsWith("Stop Server"));
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(window.form().Server().Active());

    // Closing the window asks as the stop does: "No" keeps the window and the server.
    window.show();
    RawFtp again(window.form().Server().Port());
    QTRY_VERIFY(window.form().Server().ConnectionCount() == 1);
    asked.clear();
    window.SetConfirmHook([&](const QString& q) {
      asked = q;
      return false;
    });
    window.CloseButtonClick();
    EXPECT_EQ(asked.toStdString(), kStopQuestion);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.form().Server().Active());
    window.SetConfirmHook([](const QString&) { return true; });
    window.CloseButtonClick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.form().Server().Active());
  }
}

// With a tray the window stays hidden; the tray carries the hint and the menu, and closing
// the window only hides it.
TEST(MainWindow, TrayModeKeepsTheWindowHidden) {
  App();
  const TempDir dir_folder;
  const std::string dir = dir_folder.path();
  WriteFileBytes(dir + "/mardoc.ini", "[Server Parameters]\nPort=0\n");
  {
    TMainWindow window(dir, "mardoc", true);
    window.form().Initialize("127.0.0.1");
    auto* tray = window.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), "Server Connections: 0");
    ASSERT_NE(tray->contextMenu(), nullptr);
    QStringList items;
    for (QAction* a : tray->contextMenu()->actions())
      if (!a->isSeparator()) items << a->text() + (a->isEnabled() ? "" : " (off)");
    EXPECT_EQ(items.join("|").toStdString(), "&Open|&Start (off)|S&top|E&xit");
    EXPECT_FALSE(window.isVisible());
    // Only a double click on the tray icon opens the window.
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(window.isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    window.CloseButtonClick();
    EXPECT_FALSE(window.isVisible());
    window.OpenItemClick();
    EXPECT_TRUE(window.isVisible());
    window.CloseButtonClick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.form().Server().Active());  // hidden, still serving
    window.StopButtonClick();
    EXPECT_EQ(tray->toolTip(), "Server Stopped");
  }
}

}  // namespace
}  // namespace receiver
