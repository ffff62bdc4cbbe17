// The scan service RemoteTrivok: once per start it reads RemoteTrivok.ini, makes sure of the
// client identifier, asks the receiving server whether this PC's scan is still there and,
// when it is not, scans the PC, compresses the scan and uploads it. A server that cannot be
// reached, or an upload that fails on the way, is tried again after the retry period,
// eleven attempts in all; the PC is scanned once, and a retried upload sends the same scan.
// A login the server refuses (530) ends the run at once: every retry would count against
// this address at the server's lock-out.
//
// Threads: ServiceExecute runs the whole run on the calling (service) thread, retry pauses
// included; RequestStop may come from any thread and ends a pause or an FTP exchange at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "service/ClientRoutines.h"
#include "service/ScanFtpClient.h"

namespace service {

struct TRemoteTrivokSettings {
  std::string app_dir;   // the program's folder: RemoteTrivok.ini
  std::string log_dir;   // RemoteTrivok.log; a folder only root may write
  std::string computer_name;  // empty: ReadComputerName()
  // Builds the uncompressed scan stream; messages go to the callback. Empty: the scan core
  // with the built-in option set.
  std::function<std::string(const std::function<void(std::string_view)>& message)> scan;
};

class TRemoteTrivok {
 public:
  // ServiceCreate.
  explicit TRemoteTrivok(TRemoteTrivokSettings settings);

  void ServiceStart();    // logs "Service started."
  void ServiceExecute();  // the run; returns when it is over or stopped
  void RequestStop();     // any thread: no further attempt; a pause or transfer ends
  void ServiceStop();     // after ServiceExecute: logs "Service stopped."
  // After ServiceExecute: the scan reached the server, or the server already held one.
  bool Delivered() const { return delivered_; }
  // Why not, when Delivered is false.
  const std::string& Failure() const { return failure_; }

  // Appends "[date time] text" to RemoteTrivok.log (syslog when the folder is unsafe).
  void WriteLog(std::string_view text);
  std::string LogPath() const;
  int ReconnectCount() const { return reconnect_count_; }

  static constexpr int kMaxAttempts = 11;

 private:
  enum class Attempt { kDone, kRetry };
  Attempt ConnectAndScan();
  bool ScanAndCompress();  // into scan_; false when there is nothing fit to send
  StoreResult PutScanFile(std::string_view data);
  void Fail(const std::string& line);  // logs line, remembers it as the failure
  bool LogFolderIsSafe();

  TRemoteTrivokSettings settings_;
  ServiceIni ini_;
  std::string file_name_;
  std::string pc_uid_;
  std::optional<std::string> scan_;  // the compressed scan, made at most once per run
  bool delivered_ = false;
  std::string failure_;
  std::atomic<int> reconnect_count_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  TScanFtpClient* client_ = nullptr;  // the exchange in progress, under mu_
  std::mutex log_mu_;
};

}  // namespace service
