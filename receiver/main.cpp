/*
 * Wires the FTP server to its settings, log and optional view, and installs the program as a
 * systemd service. Initialize reads the ini file into config_, prepares the Scans folder and
 * starts the server through StartButtonClick. The server then reports back through callbacks set
 * in the constructor: ServerStarted and ServerStopped update the view, and the callbacks write
 * their log lines through AddLog. AddLog can be entered from several threads, so log_mu_ guards
 * the log file and the lines waiting for the view. Installation is a separate path that needs no
 * form object.
 */
#include "receiver/main.h"

#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/filewrite.h"
#include "platform/ini.h"
#include "platform/logfile.h"
#include "platform/paths.h"

extern char** environ;

namespace receiver {
namespace {

constexpr const char* kSection = "Server Parameters";

std::string ConnectionsHint(int n) { return "Server Connections: " + std::to_string(n); }

// The folder name beside the executable, created when missing; empty when it cannot be.
// Private: 0750, and with group >= 0 that group.
std::string AppSubDir(const std::string& app_dir, const std::string& name, int group) {
  std::string dir = platform::JoinPath(app_dir, name);
  // A folder left from an earlier run is accepted here; the lstat below then decides whether the
  // existing entry is usable.
  if (const platform::Status made = platform::MakeFolder(dir, 0750);
      !made.ok() && !made.IsAlreadyExists())
    return "";
  struct stat st;
  // lstat does not follow links, so a symbolic link named like the folder is rejected even when it
  // points to a real directory.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  // Only the owner may change the mode, so a folder belonging to another user is used as it
  // stands, with its group and mode untouched. Failing to set a wanted group makes the folder
  // unusable, while a failed mode change is ignored.
  if (st.st_uid == geteuid()) {
    if (group >= 0 && static_cast<gid_t>(group) != st.st_gid &&
        !platform::SetOwner(dir, static_cast<uid_t>(-1), static_cast<gid_t>(group)).ok())
      return "";
    (void)platform::SetMode(dir, 0750);
  }
  return dir;
}

// A group name or number; -1 when there is no such group.
int GroupId(const std::string& text) {
  int id = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be a number: "100" gives 100, but "100a" stops early and is looked up as a
  // name. An all-digit text is never looked up, even if a group has that name.
  if (ec == std::errc() && end == text.data() + text.size() && id >= 0) return id;
  group g{}, *found = nullptr;
  char buf[4096];
  if (getgrnam_r(text.c_str(), &g, buf, sizeof(buf), &found) == 0 && found)
    return static_cast<int>(found->gr_gid);
  return -1;
}

// Text from a client, fit for one log line.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

// Compares in 64 bits before narrowing, so an oversized ini value ends at the limit instead of
// wrapping: 5000000000 with limits 1 and 3600 gives 3600. Both limits must fit an int.
int Clamp(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int>(std::min(std::max(v, lo), hi));
}

// A path as one word of a unit file line.
std::string UnitPath(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    // systemd expands % specifiers in unit files, so a literal one is doubled: /srv/50% scans
    // becomes "/srv/50%% scans", quotes included.
    out += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return out + "\"";
}

// Runs a program found through PATH, without a shell, and waits for it. Death by a signal counts
// as failure, just like a non-zero exit code.
platform::Status RunCommand(std::vector<std::string> args) {
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not be changed until the spawn is done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawnp returns the error number itself, hence rc and not errno goes into the status.
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return platform::Status::FromErrno(rc, args[0]);
  int status = 0;
  // A signal handler may interrupt the wait; without the retry the child's exit status would be
  // missed.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return platform::Status::IOError(args[0] + " failed");
  return platform::Status::OK();
}

}  // namespace

platform::ServiceUnit ReceiverServiceUnit(const std::string& exe_path, const std::string& name,
                                          const std::string& scans_group) {
  // Keeps the trailing slash: /opt/scan/server gives /opt/scan/. Without any slash, rfind returns
  // npos, npos + 1 wraps to 0 and dir is empty.
  std::string dir = exe_path.substr(0, exe_path.rfind('/') + 1);
  platform::ServiceUnit unit;
  unit.name = name;
  unit.description = "Trivok FTP Srv";
  unit.exec_path = exe_path;
  unit.restart = "on-failure";
  // The service runs as an ordinary user; the one capability it keeps lets it bind ports below
  // 1024, such as 21. ProtectSystem=strict makes the file system read-only, so whatever else the
  // server is to write must be added to ReadWritePaths. The paths listed there must exist when the
  // unit starts, or systemd fails to set it up.
  unit.service_lines = {
      std::string("User=") + kServiceUser,
      std::string("Group=") + kServiceUser,
      "AmbientCapabilities=CAP_NET_BIND_SERVICE",
      "CapabilityBoundingSet=CAP_NET_BIND_SERVICE",
      "NoNewPrivileges=yes",
      "ProtectSystem=strict",
      "ReadWritePaths=" + UnitPath(dir + "Scans") + " " + UnitPath(dir + "ScanServer.log"),
      "PrivateTmp=yes",
      "PrivateDevices=yes",
      "DevicePolicy=closed",
      "ProtectHome=read-only",
      "ProtectKernelTunables=yes",
      "ProtectKernelModules=yes",
      "ProtectKernelLogs=yes",
      "ProtectControlGroups=yes",
      "ProtectClock=yes",
      "ProtectHostname=yes",
      "ProtectProc=invisible",
      "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX",
      "RestrictNamespaces=yes",
      "RestrictRealtime=yes",
      "RestrictSUIDSGID=yes",
      "LockPersonality=yes",
      "MemoryDenyWriteExecute=yes",
      "RemoveIPC=yes",
      "SystemCallArchitectures=native",
      "SystemCallFilter=@system-service",
      "SystemCallErrorNumber=EPERM",
      "UMask=0027",
      // The single-instance lock lives in the service's own runtime folder.
      std::string("RuntimeDirectory=") + kServiceUser,
      std::string("Environment=XDG_RUNTIME_DIR=%t/") + kServiceUser,
  };
  // An unprivileged process may give its files only to groups it belongs to, so the server needs
  // this membership to hand Scans to that group.
  if (!scans_group.empty()) unit.service_lines.push_back("SupplementaryGroups=" + scans_group);
  return unit;
}

platform::Status InstallReceiverService(const std::string& exe_path, const std::string& name,
                                        const std::string& unit_dir, bool run_systemctl) {
  std::string dir = exe_path.substr(0, exe_path.rfind('/') + 1);
  platform::IniFile ini;
  std::string group;
  if (ini.Load(dir + name + ".ini").ok()) group = ini.ReadString(kSection, "Scans Group", "");
  // The group name goes unquoted into a unit file line, so a space or line break could add words
  // or whole directives. An empty name passes and means no extra group.
  for (char c : group)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return platform::Status::InvalidArgument("Bad Scans Group " + Printable(group));
  // Without run_systemctl the account, folder and log are left alone, and only the unit is handed
  // on for installation.
  if (run_systemctl) {
    if (!getpwnam(kServiceUser)) {
      platform::Status s = RunCommand({"useradd", "--system", "--no-create-home", "--home-dir",
                                       "/nonexistent", "--shell", "/usr/sbin/nologin",
                                       kServiceUser});
      if (!s.ok()) return s;
    }
    // Looked up again because the account may have just been created, and its ids are needed for
    // the ownership below.
    const passwd* pw = getpwnam(kServiceUser);
    if (!pw) return platform::Status::NotFound(std::string("No user ") + kServiceUser);
    std::string scans = dir + "Scans", log = dir + "ScanServer.log";
    // Folder and log may exist already, so the installation can be repeated.
    if (platform::Status s = platform::MakeFolder(scans, 0750); !s.ok() && !s.IsAlreadyExists())
      return s;
    if (platform::Status s = platform::CreateFileIfMissing(log, 0640); !s.ok()) return s;
    for (const std::string& p : {scans, log}) {
      struct stat st;
      if (lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return platform::Status::IOError(p + " is not a plain file or folder");
      // The Scans Group (when set) is applied by the server itself at start.
      if (platform::Status s =
              platform::SetOwner(p, pw->pw_uid, st.st_uid == pw->pw_uid ? st.st_gid : pw->pw_gid);
          !s.ok())
        return s;
    }
  }
  return platform::InstallServiceUnit(ReceiverServiceUnit(exe_path, name, group), unit_dir,
                                      run_systemctl);
}

TMainForm::TMainForm(std::string app_directory, std::string program_file, TMainFormView* view)
    : app_directory_(std::move(app_directory)),
      program_file_(std::move(program_file)),
      view_(view) {
  // These defaults stay in force when the ini file is absent or lacks the keys.
  config_.user = kDefaultUploadUser;
  config_.password = kDefaultUploadPassword;
  FtpServerEvents ev;
  ev.on_start = [this] { ServerStarted(); };
  ev.on_stop = [this] { ServerStopped(); };
  ev.on_accept = [this](const std::string& ip) { AddLog("New Connection. Host: " + ip); };
  ev.on_close = [this](const std::string& ip) {
    // Stopping closes every connection at once; is_stop_ keeps those closes from filling the log.
    if (!is_stop_) AddLog("Close Connection. Host: " + ip);
  };
  ev.on_put_done = [this](TransferStatus status, const std::string& name) {
    const char* what = status == TransferStatus::kSuccess ? "Success: "
                       : status == TransferStatus::kFail  ? "Fail: "
                                                          : "Abort: ";
    AddLog(what + name);
  };
  ev.on_refuse = [this](const std::string& ip, const std::string& reason, uint64_t count) {
    std::string line = "Refused Connection. Host: " + ip + ", " + reason;
    // count includes the current refusal, so 1 needs no suffix.
    if (count > 1) line += " (" + std::to_string(count) + " refusals since the last line)";
    AddLog(line);
  };
  ev.on_login_failed = [this](const std::string& ip, const std::string& user) {
    AddLog("Login failed. Host: " + ip + ", User: " + Printable(user));
  };
  ev.on_lockout = [this](const std::string& ip) {
    AddLog("Locked Out. Host: " + ip + ", too many failed logins");
  };
  server_.SetEvents(std::move(ev));
}

// The server stops first because its callbacks use this object from other threads. Setting
// destroying_ earlier would make AddLog drop the final "Stop Server" line.
TMainForm::~TMainForm() {
  Shutdown();
  destroying_ = true;
}

std::string TMainForm::IniPath() const {
  std::string base = program_file_;
  // The suffix is cut in any letter case: Scan.EXE gives Scan.ini. A name that is just ".exe" is
  // kept whole and gives .exe.ini.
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
  std::string group;
  if (s.ok()) {
    FtpServerConfig& c = config_;
    auto num = [&](const char* key, int64_t def) { return ini.ReadInteger(kSection, key, def); };
    c.user = ini.ReadString(kSection, "User Name", c.user);
    c.password = ini.ReadString(kSection, "Password", c.password);
    c.port = static_cast<int>(num("Port", c.port));
    c.bind_address = ini.ReadString(kSection, "Listen Address", c.bind_address);
    // Absent, zero and negative values all leave the default of 64 MiB in place.
    int64_t max = num("Max Upload Size", -1);
    if (max > 0) c.max_upload_size = static_cast<uint64_t>(max);
    c.max_threads = static_cast<size_t>(Clamp(num("Worker Threads", 25), 1, 1000));
    c.max_connections = static_cast<size_t>(Clamp(num("Max Connections", 500), 1, 100000));
    c.max_per_address =
        static_cast<size_t>(Clamp(num("Max Connections Per Address", 10), 1, 100000));
    // The file gives these time-outs in seconds and the config wants milliseconds: 30 becomes
    // 30000. Clamping before multiplying keeps the product within an int; the largest, 86400 *
    // 1000, is 86400000. Login Failure Delay is already in milliseconds in the file.
    c.login_timeout_ms = Clamp(num("Login Timeout", 30), 1, 3600) * 1000;
    c.idle_timeout_ms = Clamp(num("Idle Timeout", 300), 1, 86400) * 1000;
    c.data_timeout_ms = Clamp(num("Data Timeout", 30), 1, 3600) * 1000;
    c.max_transfers_per_address =
        static_cast<size_t>(Clamp(num("Max Transfers Per Address", 10), 1, 100000));
    c.login_fail_delay_ms = Clamp(num("Login Failure Delay", 1000), 0, 60000);
    c.max_login_failures = Clamp(num("Max Login Failures", 3), 1, 1000);
    c.lockout_failures = Clamp(num("Lockout Failures", 20), 0, 1000000);
    c.lockout_window_s = Clamp(num("Lockout Window", 600), 1, 86400 * 7);
    c.lockout_time_s = Clamp(num("Lockout Time", 600), 0, 86400 * 7);
    c.max_files = static_cast<uint64_t>(std::max<int64_t>(num("Max Files", 0), 0));
    // Given in MiB and shifted to bytes: 500 becomes 524288000. Negative values count as 0, which
    // sets no limit.
    c.min_free_bytes =
        static_cast<uint64_t>(std::max<int64_t>(num("Min Free Space", 0), 0)) << 20;
    group = ini.ReadString(kSection, "Scans Group", "");
  } else if (!s.IsNotFound()) {
    AddLog(s.message());
  }
  // An unknown group is logged but does not prevent the start; -1 leaves the folder's group
  // unchanged.
  config_.file_group = group.empty() ? -1 : GroupId(group);
  if (!group.empty() && config_.file_group < 0) AddLog("Unknown group " + Printable(group));
  config_.root_dir = AppSubDir(app_directory_, "Scans", config_.file_group);
  if (config_.root_dir.empty()) AddLog("The folder Scans cannot be used");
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

// Runs inside server_.Start(), so the view already shows the running state when StartButtonClick
// gets its status.
void TMainForm::ServerStarted() {
  is_stop_ = false;
  icon_hint_ = ConnectionsHint(server_.ConnectionCount());
  ShowState(true);
  AddLog("Start Server");
  if (config_.password == kDefaultUploadPassword) {
    std::string warning = "Warning: the upload account has the built-in default password; set "
                          "User Name and Password in " + IniPath();
    AddLog(warning);
    // With log_to_stderr_ set, AddLog has already printed the warning there.
    if (!log_to_stderr_) std::fprintf(stderr, "%s\n", warning.c_str());
  }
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
  // SetConfig must not be called on an active server, so this check comes before it.
  if (server_.Active()) return platform::Status::OK();
  server_.SetConfig(config_);
  platform::Status s = server_.Start();
  start_status_ = s;
  // Only failure is handled here, since on_start does not run then; on success ServerStarted has
  // updated the view.
  if (!s.ok()) {
    is_stop_ = true;
    icon_hint_ = "Server Stopped";
    ShowState(false);
  }
  return s;
}

// A declined question also returns OK, so callers must read *stopped to learn whether the server
// really stopped.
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
  // Stop does nothing on an inactive server and on_stop will not run, so the stopped state is
  // shown here.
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

// True only after a real stop: both a declined question and a failed stop return false.
bool TMainForm::ExitItemClick() {
  bool stopped = false;
  if (!StopButtonClick(&stopped).ok()) return false;
  return stopped;
}

// Stops without asking the user, unlike StopButtonClick.
void TMainForm::Shutdown() {
  if (server_.Active()) {
    is_stop_ = true;
    server_.Stop();
  }
}

void TMainForm::AddLog(std::string_view text) {
  if (destroying_) return;
  // One lock covers file and pending list, so both receive lines in the same order.
  std::lock_guard<std::mutex> lock(log_mu_);
  platform::AppendLogLine(LogPath(), text).ok();  // a log that cannot be written is skipped
  if (log_to_stderr_)
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  if (!view_) return;
  pending_lines_.push_back(platform::FormatLogLine(text));
  // Called with log_mu_ held: the view must only schedule a fetch, because calling TakeLogLines
  // directly from here would lock the same mutex twice.
  view_->LogLinesPending();
}

std::vector<std::string> TMainForm::TakeLogLines() {
  std::lock_guard<std::mutex> lock(log_mu_);
  std::vector<std::string> out;
  // The swap empties the list under the lock, so each line is handed out once.
  out.swap(pending_lines_);
  return out;
}

}  // namespace receiver
