// The receiving server's main window logic: server start and stop, the state the window and
// tray show, the log. Holds no widget: the window layer implements TMainFormView and calls
// these operations from its own (window) thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/sysunit.h"
#include "receiver/FtpServer.h"

namespace receiver {

// The default upload account; the scan service has the same default.
inline constexpr const char* kDefaultUploadUser = "TrivokUser";
inline constexpr const char* kDefaultUploadPassword = "Trivok4Scans";

inline constexpr const char* kStopQuestion =
    "There are active sessions currently connected and stopping the server will disconnect "
    "these active sessions, are you sure you want to stop the server ?";

// The system user the service runs as.
inline constexpr const char* kServiceUser = "mardoc";

// The systemd unit of the program at exe_path (service mode, title "Trivok FTP Srv"): the
// dedicated user, port 21 through CAP_NET_BIND_SERVICE alone, a read-only system apart from
// Scans and ScanServer.log beside the program, private /tmp, restarted on failure. A
// scans_group (the ini's Scans Group) becomes a supplementary group, so the service may give
// the received files that group.
platform::ServiceUnit ReceiverServiceUnit(const std::string& exe_path, const std::string& name,
                                          const std::string& scans_group = "");
// INSTALL: with run_systemctl first creates the system user when missing, the Scans folder
// and the log file owned by it; then writes the unit (with the Scans Group of <name>.ini
// beside the program) into unit_dir (and enables it). InvalidArgument for a group name that
// is no plain name or number.
platform::Status InstallReceiverService(const std::string& exe_path, const std::string& name,
                                        const std::string& unit_dir, bool run_systemctl);

class TMainFormView {
 public:
  virtual ~TMainFormView() = default;
  // Window thread only.
  virtual void SetStartEnabled(bool on) = 0;  // button and tray menu item
  virtual void SetStopEnabled(bool on) = 0;
  virtual void UpdateTrayIcon(const std::string& hint, bool active) = 0;
  virtual bool ConfirmStop(const std::string& question) = 0;  // true: Yes
  // Any thread: new lines wait in TMainForm::TakeLogLines for the window thread.
  virtual void LogLinesPending() = 0;
};

class TMainForm {
 public:
  // app_directory: the executable's folder; program_file: the executable's file name (the
  // ini is that name without ".exe" plus ".ini"). view may be null: then no UI at all.
  TMainForm(std::string app_directory, std::string program_file, TMainFormView* view);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Reads the ini, makes the Scans folder and starts the server; failures are logged and
  // leave the server stopped (StartStatus tells why). bind_address is where the server
  // listens unless the ini names a Listen Address.
  void Initialize(const std::string& bind_address = "0.0.0.0");
  // Starts the server unless active. A failure leaves it stopped and is returned.
  platform::Status StartButtonClick();
  // With connections open asks kStopQuestion first; No leaves everything as it was and sets
  // *stopped false. A failure to stop is returned.
  platform::Status StopButtonClick(bool* stopped = nullptr);
  // Stop as by StopButtonClick; true when the window may close (the program ends).
  bool ExitItemClick();
  // End of the program: stops the server, failures ignored.
  void Shutdown();

  // Appends "[date time] text" to ScanServer.log and hands the line to the window; with
  // SetLogToStderr also writes text to stderr (journald's copy under systemd).
  void AddLog(std::string_view text);
  void SetLogToStderr(bool on) { log_to_stderr_ = on; }
  // The outcome of the last server start.
  const platform::Status& StartStatus() const { return start_status_; }
  std::vector<std::string> TakeLogLines();

  const std::string& IconHint() const { return icon_hint_; }
  bool IsStop() const { return is_stop_; }
  bool NoUI() const { return view_ == nullptr; }
  FtpServer& Server() { return server_; }
  std::string IniPath() const;
  std::string LogPath() const;

 private:
  void ServerStarted();
  void ServerStopped();
  void ShowState(bool running);

  std::string app_directory_;
  std::string program_file_;
  TMainFormView* view_;
  FtpServer server_;
  FtpServerConfig config_;
  std::mutex log_mu_;  // CriticalSection: log writers
  std::vector<std::string> pending_lines_;
  std::string icon_hint_;
  std::atomic<bool> is_stop_{true};
  std::atomic<bool> destroying_{false};
  std::atomic<bool> log_to_stderr_{false};
  platform::Status start_status_;
};

}  // namespace receiver
