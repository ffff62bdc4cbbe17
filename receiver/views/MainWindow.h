// The receiving server's window and tray icon over the TMainForm logic.
//
// With a system tray the window starts hidden and the tray icon carries the state and the
// menu; without one the window is shown and closing it ends the program.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "receiver/main.h"

class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QMenu;
class QAction;
class QTimer;

namespace receiver {

class TMainWindow : public QWidget, public TMainFormView {
  Q_OBJECT

 public:
  // use_tray: show a tray icon (when the desktop has a tray).
  TMainWindow(const std::string& app_directory, const std::string& program_file, bool use_tray);
  ~TMainWindow() override;

  TMainForm& form() { return *form_; }
  // Replaces the Yes/No question of the stop (tests).
  void SetConfirmHook(std::function<bool(const QString&)> hook) { confirm_hook_ = std::move(hook); }

  void SetStartEnabled(bool on) override;
  void SetStopEnabled(bool on) override;
  void UpdateTrayIcon(const std::string& hint, bool active) override;
  bool ConfirmStop(const std::string& question) override;
  void LogLinesPending() override;

 public slots:
  void StartButtonClick();
  void StopButtonClick();
  void CloseButtonClick();
  void OpenItemClick();
  void ExitItemClick();
  void DrainLog();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void ShowFailure(const platform::Status& s);

  bool use_tray_;
  bool exiting_ = false;
  QPlainTextEdit* mem_log_;
  QPushButton* start_button_;
  QPushButton* stop_button_;
  QPushButton* close_button_;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  QAction* start_item_ = nullptr;
  QAction* stop_item_ = nullptr;
  QTimer* icon_timer_ = nullptr;
  std::function<bool(const QString&)> confirm_hook_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace receiver
