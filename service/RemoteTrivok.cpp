#include "service/RemoteTrivok.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/filewrite.h"
#include "platform/logfile.h"
#include "platform/paths.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileWriter.h"
#include "scan/ScanOutput.h"

namespace service {
namespace {

// The scan core's messages go to the service log; progress dots go nowhere.
class LogScanOutput : public scan::ScanOutput {
 public:
  explicit LogScanOutput(const std::function<void(std::string_view)>& message)
      : message_(message) {}
  void Text(std::string_view) override {}
  void Line(std::string_view text) override { message_(text); }

 private:
  const std::function<void(std::string_view)>& message_;
};

std::string CoreScan(const std::function<void(std::string_view)>& message) {
  LogScanOutput out(message);
  scan::ScanContext ctx(out);
  scan::RunScan(ctx, scan::BuiltinScanOptions());
  return ctx.ScanStream.Stream();
}

std::string Format(const char* fmt, const std::string& a, const std::string& b) {
  std::string out = fmt;
  size_t p = out.find("%s");
  if (p != std::string::npos) out.replace(p, 2, a);
  p = out.find("%s", p == std::string::npos ? 0 : p + a.size());
  if (p != std::string::npos) out.replace(p, 2, b);
  return out;
}

FtpTarget TargetOf(const ServiceIni& ini) {
  FtpTarget t;
  t.host = ini.server;
  t.port = ini.port;
  t.user = ini.user;
  t.password = ini.password;
  t.passive = ini.passive;
  t.tls = ini.tls;
  t.ca_file = ini.ca_file;
  t.connect_timeout_s = ini.connect_timeout_s;
  return t;
}

}  // namespace

TRemoteTrivok::TRemoteTrivok(TRemoteTrivokSettings settings) : settings_(std::move(settings)) {
  if (!settings_.scan) settings_.scan = CoreScan;
}

std::string TRemoteTrivok::LogPath() const {
  return platform::JoinPath(settings_.log_dir, "RemoteTrivok.log");
}

// The log folder must be a real folder of this user that nobody else may write into.
bool TRemoteTrivok::LogFolderIsSafe() {
  (void)platform::MakeFolder(settings_.log_dir, 0750);  // an existing one is checked below
  struct stat st;
  return lstat(settings_.log_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void TRemoteTrivok::WriteLog(std::string_view text) {
  std::lock_guard<std::mutex> lock(log_mu_);
  if (!settings_.log_dir.empty() && LogFolderIsSafe() &&
      platform::AppendLogLine(LogPath(), text).ok())
    return;
  syslog(LOG_DAEMON | LOG_NOTICE, "%.*s", static_cast<int>(text.size()), text.data());
}

void TRemoteTrivok::ServiceStart() { WriteLog("Service started."); }

void TRemoteTrivok::ServiceStop() { WriteLog("Service stopped."); }

void TRemoteTrivok::RequestStop() {
  std::lock_guard<std::mutex> lock(mu_);
  stop_ = true;
  reconnect_count_ = 10;
  if (client_) client_->Cancel();
  cv_.notify_all();
}

void TRemoteTrivok::ServiceExecute() {
  try {
    reconnect_count_ = 0;
    std::string name =
        settings_.computer_name.empty() ? ReadComputerName() : settings_.computer_name;
    if (name.empty()) throw std::runtime_error("The computer name is unknown");
    file_name_ = name + ".scan";
    if (!ReadServiceIni(settings_.app_dir, &ini_))
      throw std::runtime_error("Config File (RemoteTrivok.ini) not found");
    if (!ClientUIDExists()) CreateClientUID();  // a refusal still lets the scan run
    pc_uid_ = ReadClientUID();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) break;
      }
      if (ConnectAndScan() == Attempt::kDone) break;
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait_for(lock, std::chrono::milliseconds(ini_.retry_period_ms), [this] { return stop_; });
    }
    WriteLog("Service Terminate");
  } catch (const std::exception& e) {
    Fail(std::string("Service Error") + e.what());
  } catch (...) {
    Fail("Service Error");
  }
}

void TRemoteTrivok::Fail(const std::string& line) {
  WriteLog(line);
  failure_ = line;
}

TRemoteTrivok::Attempt TRemoteTrivok::ConnectAndScan() {
  int attempt = ++reconnect_count_;
  Attempt again = attempt >= kMaxAttempts ? Attempt::kDone : Attempt::kRetry;
  TScanFtpClient client(TargetOf(ini_));
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return Attempt::kDone;
    client_ = &client;
  }
  std::string error;
  ExistsResult exists = client.Exists(file_name_, &error);
  {
    std::lock_guard<std::mutex> lock(mu_);
    client_ = nullptr;
  }
  switch (exists) {
    case ExistsResult::kConnectFailed:
    case ExistsResult::kLoginRefused: {
      char line[1024];
      std::snprintf(line, sizeof(line), "Connect fail No[%d] to %s:%d, %s", attempt,
                    ini_.server.c_str(), ini_.port, error.c_str());
      Fail(line);
      // A refused login is no passing fault: each retry would count against the address.
      return exists == ExistsResult::kLoginRefused ? Attempt::kDone : again;
    }
    case ExistsResult::kPresent:
      WriteLog("Skip scan, File exists, " + file_name_);
      delivered_ = true;
      return Attempt::kDone;
    case ExistsResult::kRefused:  // nothing is known of the file: no scan, and no claim
      Fail(error);
      return Attempt::kDone;
    case ExistsResult::kAbsent:
      break;
  }
  if (!scan_ && !ScanAndCompress()) return Attempt::kDone;
  switch (PutScanFile(*scan_)) {
    case StoreResult::kStored:
      delivered_ = true;
      return Attempt::kDone;
    case StoreResult::kRefused:
    case StoreResult::kLoginRefused:
      return Attempt::kDone;
    case StoreResult::kFailed:
      return again;
  }
  return Attempt::kDone;
}

bool TRemoteTrivok::ScanAndCompress() {
  std::string raw;
  auto message = [this](std::string_view text) { WriteLog(text); };  // ScanMessage
  try {
    raw = settings_.scan(message);
  } catch (const std::exception& e) {
    WriteLog(e.what());
  } catch (...) {
    WriteLog("Scan error");
  }
  std::string compressed;
  if (!scan::CompressScanStream(raw, &compressed).ok()) {
    // A stream that is no scan file would stay on the server for good: nothing is sent.
    Fail("Compression Error");
    return false;
  }
  scan_ = std::move(compressed);
  return true;
}

StoreResult TRemoteTrivok::PutScanFile(std::string_view data) {
  TScanFtpClient client(TargetOf(ini_));
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return StoreResult::kFailed;
    client_ = &client;
  }
  std::string error;
  StoreResult result = client.Store(file_name_, data, &error);
  {
    std::lock_guard<std::mutex> lock(mu_);
    client_ = nullptr;
  }
  if (result == StoreResult::kStored)
    WriteLog(Format("Put File %s, %s", ini_.server, file_name_));
  else
    Fail(Format("DataToSend Error %s, %s", ini_.server, error));
  return result;
}

}  // namespace service
