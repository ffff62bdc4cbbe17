#include "receiver/main.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/ini.h"
#include "platform/logfile.h"
#include "platform/paths.h"

namespace receiver {
namespace {

constexpr const char* kSection = "Server Parameters";

std::string ConnectionsHint(int n) { return "Server Connections: " + std::to_string(n); }

// The folder name beside the executable, created when missing; empty when it cannot be.
std::string AppSubDir(const std::string& app_dir, const std::string& name) {
  std::string dir = platform::JoinPath(app_dir, name);
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return "";
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return dir;
}

}  // namespace

TMainForm::TMainForm(std::string app_directory, std::string program_file, TMainFormView* view)
    : app_directory_(std::move(app_directory)),
      program_file_(std::move(program_file)),
      view_(view) {
  config_.user = kDefaultUploadUser;
  config_.password = kDefaultUploadPassword;
  FtpServerEvents ev;
  ev.on_start = [this] { ServerStarted(); };
  ev.on_stop = [this] { ServerStopped(); };
  ev.on_accept = [this](const std::string& ip) { AddLog("New Connection. Host: " + ip); };
  ev.on_close = [this](const std::string& ip) {
    if (!is_stop_) AddLog("Close Connection. Host: " + ip);
  };
  ev.on_put_done = [this](TransferStatus status, const std::string& name) {
    const char* what = status == TransferStatus::kSuccess ? "Success: "
                       : status == TransferStatus::kFail  ? "Fail: "
                                                          : "Abort: ";
    AddLog(what + name);
  };
  server_.SetEvents(std::move(ev));
}

TMainForm::~TMainForm() {
  Shutdown();
  destroying_ = true;
}

std::string TMainForm::IniPath() const {
  std::string base = program_file_;
  if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".exe") == 0)
    base.resize(base.size() - 4);
  return platform::JoinPath(app_directory_, base + ".ini");
}

std::string TMainForm::LogPath() const {
  return platform::JoinPath(app_directory_, "ScanServer.log");
}

void TMainForm::Initialize(const std::string& bind_address) {
  config_.bind_address = bind_address;
  platform::IniFile ini;
  platform::Status s = ini.Load(IniPath());
  if (s.ok()) {
    config_.user = ini.ReadString(kSection, "User Name", config_.user);
    config_.password = ini.ReadString(kSection, "Password", config_.password);
    config_.port = static_cast<int>(ini.ReadInteger(kSection, "Port", config_.port));
    int64_t max = ini.ReadInteger(kSection, "Max Upload Size", -1);
    if (max > 0) config_.max_upload_size = static_cast<uint64_t>(max);
  } else if (!s.IsNotFound()) {
    AddLog(s.message());
  }
  config_.root_dir = AppSubDir(app_directory_, "Scans");
  server_.SetConfig(config_);
  s = StartButtonClick();
  if (!s.ok()) AddLog(s.message());
}

void TMainForm::ShowState(bool running) {
  if (!view_) return;
  view_->SetStartEnabled(!running);
  view_->SetStopEnabled(running);
  view_->UpdateTrayIcon(icon_hint_, server_.Active());
}

void TMainForm::ServerStarted() {
  is_stop_ = false;
  icon_hint_ = ConnectionsHint(server_.ConnectionCount());
  ShowState(true);
  AddLog("Start Server");
}

void TMainForm::ServerStopped() {
  is_stop_ = true;
  icon_hint_ = "Server Stopped";
  ShowState(false);
  AddLog("Stop Server");
}

platform::Status TMainForm::StartButtonClick() {
  if (view_) view_->SetStartEnabled(false);
  icon_hint_ = "Starting";
  if (view_) view_->UpdateTrayIcon(icon_hint_, server_.Active());
  if (server_.Active()) return platform::Status::OK();
  server_.SetConfig(config_);
  platform::Status s = server_.Start();
  if (!s.ok()) {
    is_stop_ = true;
    icon_hint_ = "Server Stopped";
    ShowState(false);
  }
  return s;
}

platform::Status TMainForm::StopButtonClick(bool* stopped) {
  if (stopped) *stopped = false;
  if (server_.ConnectionCount() > 0 && view_ && !view_->ConfirmStop(kStopQuestion))
    return platform::Status::OK();
  icon_hint_ = "Stopping";
  if (view_) {
    view_->UpdateTrayIcon(icon_hint_, server_.Active());
    view_->SetStopEnabled(false);
  }
  is_stop_ = true;
  if (!server_.Active()) {
    icon_hint_ = "Server Stopped";
    ShowState(false);
  }
  server_.Stop();
  if (server_.Active()) {  // the stop did not take: back to the running state
    icon_hint_ = ConnectionsHint(server_.ConnectionCount());
    ShowState(true);
    return platform::Status::IOError("The server could not be stopped");
  }
  if (stopped) *stopped = true;
  return platform::Status::OK();
}

bool TMainForm::ExitItemClick() {
  bool stopped = false;
  if (!StopButtonClick(&stopped).ok()) return false;
  return stopped;
}

void TMainForm::Shutdown() {
  if (server_.Active()) {
    is_stop_ = true;
    server_.Stop();
  }
}

void TMainForm::AddLog(std::string_view text) {
  if (destroying_) return;
  std::lock_guard<std::mutex> lock(log_mu_);
  platform::AppendLogLine(LogPath(), text).ok();  // a log that cannot be written is skipped
  if (!view_) return;
  pending_lines_.push_back(platform::FormatLogLine(text));
  view_->LogLinesPending();
}

std::vector<std::string> TMainForm::TakeLogLines() {
  std::lock_guard<std::mutex> lock(log_mu_);
  std::vector<std::string> out;
  out.swap(pending_lines_);
  return out;
}

}  // namespace receiver
