#include "platform/sessions.h"

#include <dirent.h>
#include <sys/stat.h>
#include <utmpx.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include "platform/fsroot.h"
#include "period_memo.h"

namespace platform {
namespace {

constexpr const char* kSessionsDir = "/run/systemd/sessions";

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// KEY=value lines of a logind state file.
std::string EnvValue(std::string_view text, std::string_view key) {
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return Trimmed(line.substr(key.size() + 1));
  }
  return "";
}

template <typename T>
bool ParseNumber(std::string_view s, T* out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::vector<std::string> SessionFileNames() {
  std::vector<std::string> names;
  DIR* d = opendir(RootedPath(kSessionsDir).c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // logind keeps "<id>.ref" fifos beside the session files.
    if (n.empty() || n[0] == '.' || n.find('.') != std::string::npos) continue;
    names.push_back(std::move(n));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// The records of a utmp-format file below the root.
Status ReadUtmpFile(const char* abs_path, std::vector<utmpx>* out) {
  out->clear();
  std::string data;
  Status s = ReadRootedFile(abs_path, &data);
  if (!s.ok()) return s;
  for (size_t off = 0; off + sizeof(utmpx) <= data.size(); off += sizeof(utmpx)) {
    utmpx u;
    std::memcpy(&u, data.data() + off, sizeof u);
    out->push_back(u);
  }
  return Status::OK();
}

LogonSession FromUtmp(const utmpx& u) {
  LogonSession ls;
  ls.tty = Field(u.ut_line, sizeof u.ut_line);
  ls.id = ls.tty;
  ls.user = Field(u.ut_user, sizeof u.ut_user);
  ls.remote_host = Field(u.ut_host, sizeof u.ut_host);
  ls.remote = !ls.remote_host.empty() && ls.remote_host.front() != ':';
  ls.leader = u.ut_pid;
  return ls;
}

// The records of /run/utmp, read once per check period.
Status RunUtmp(std::vector<utmpx>* out) {
  static internal::PeriodMemo<std::vector<utmpx>> memo;
  return memo.Get(out, [](std::vector<utmpx>* recs) { return ReadUtmpFile("/run/utmp", recs); });
}

Status UtmpSessions(std::vector<LogonSession>* out) {
  std::vector<utmpx> recs;
  Status s = RunUtmp(&recs);
  if (s.IsNotFound()) return Status::OK();
  if (!s.ok()) return s;
  std::string fg;
  ReadRootedFile("/sys/class/tty/tty0/active", &fg).ok();
  fg = Trimmed(fg);
  for (const utmpx& u : recs) {
    if (u.ut_type != USER_PROCESS || u.ut_user[0] == '\0') continue;
    LogonSession ls = FromUtmp(u);
    ls.active = !fg.empty() && ls.tty == fg;
    if (ls.active) ls.seat = "seat0";
    out->push_back(std::move(ls));
  }
  return Status::OK();
}

}  // namespace

SessionSource CurrentSessionSource() {
  struct stat st {};
  if (stat(RootedPath("/run/systemd/system").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return SessionSource::kLogind;
  return SessionFileNames().empty() ? SessionSource::kUtmp : SessionSource::kLogind;
}

Status ParseLogindSession(std::string_view id, std::string_view text, LogonSession* out) {
  *out = LogonSession{};
  out->id = std::string(id);
  DWORD n = 0;
  if (ParseNumber(id, &n)) out->number = n;
  out->user = EnvValue(text, "USER");
  uint32_t uid = 0;
  if (ParseNumber(EnvValue(text, "UID"), &uid)) out->uid = uid;
  out->remote = EnvValue(text, "REMOTE") == "1";
  out->remote_host = EnvValue(text, "REMOTE_HOST");
  out->seat = EnvValue(text, "SEAT");
  out->tty = EnvValue(text, "TTY");
  out->type = EnvValue(text, "TYPE");
  out->session_class = EnvValue(text, "CLASS");
  out->state = EnvValue(text, "STATE");
  out->active = EnvValue(text, "ACTIVE") == "1";
  int32_t leader = 0;
  if (ParseNumber(EnvValue(text, "LEADER"), &leader)) out->leader = leader;
  if (out->user.empty() && out->uid == UINT32_MAX)
    return Status::InvalidArgument("logind session " + out->id + ": no USER or UID");
  return Status::OK();
}

namespace {
using internal::PeriodMemo;
Status ListLogonSessionsNow(std::vector<LogonSession>* out);
Status ActiveConsoleSessionNow(LogonSession* out);
}  // namespace

Status ListLogonSessions(std::vector<LogonSession>* out) {
  static PeriodMemo<std::vector<LogonSession>> memo;
  return memo.Get(out, ListLogonSessionsNow);
}

Status ActiveConsoleSession(LogonSession* out) {
  static PeriodMemo<LogonSession> memo;
  return memo.Get(out, ActiveConsoleSessionNow);
}

namespace {
Status ListLogonSessionsNow(std::vector<LogonSession>* out) {
  out->clear();
  if (CurrentSessionSource() == SessionSource::kUtmp) return UtmpSessions(out);
  for (const std::string& id : SessionFileNames()) {
    std::string text;
    if (!ReadRootedFile(std::string(kSessionsDir) + "/" + id, &text).ok()) continue;  // ended
    LogonSession ls;
    if (ParseLogindSession(id, text, &ls).ok()) out->push_back(std::move(ls));
  }
  return Status::OK();
}

Status ActiveConsoleSessionNow(LogonSession* out) {
  *out = LogonSession{};
  if (CurrentSessionSource() == SessionSource::kUtmp) {
    std::vector<LogonSession> all;
    Status s = UtmpSessions(&all);
    if (!s.ok()) return s;
    for (LogonSession& ls : all)
      if (ls.active) {
        *out = std::move(ls);
        return Status::OK();
      }
    return Status::NotFound("no login on the foreground console");
  }
  std::string seat;
  Status s = ReadRootedFile("/run/systemd/seats/seat0", &seat);
  if (!s.ok()) return s.IsNotFound() ? Status::NotFound("no seat0") : s;
  std::string id = EnvValue(seat, "ACTIVE");
  if (id.empty() || id.find('/') != std::string::npos || id[0] == '.')
    return Status::NotFound("seat0 has no active session");
  std::string text;
  s = ReadRootedFile(std::string(kSessionsDir) + "/" + id, &text);
  if (!s.ok()) return s;
  return ParseLogindSession(id, text, out);
}
}  // namespace

DWORD ProcessSessionNumber(int32_t pid) {
  if (pid == 0) {
    static PeriodMemo<DWORD> own;
    DWORD n = kNoSession;
    (void)own.Get(&n, [](DWORD* v) {
      std::string text;
      *v = kNoSession;
      if (ReadRootedFile("/proc/self/sessionid", &text).ok()) {
        DWORD parsed = 0;
        if (ParseNumber(Trimmed(text), &parsed)) *v = parsed;
      }
      return Status::OK();
    });
    return n;
  }
  std::string path = pid == 0 ? "/proc/self/sessionid" : "/proc/" + std::to_string(pid) + "/sessionid";
  std::string text;
  if (!ReadRootedFile(path, &text).ok()) return kNoSession;
  DWORD n = 0;
  return ParseNumber(Trimmed(text), &n) ? n : kNoSession;
}

Status LastInteractiveLogin(LoginRecord* out) {
  *out = LoginRecord{};
  std::vector<utmpx> recs;
  Status s = ReadUtmpFile("/var/log/wtmp", &recs);
  if (!s.ok()) return s;
  for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
    if (it->ut_type != USER_PROCESS || it->ut_user[0] == '\0') continue;
    out->user = Field(it->ut_user, sizeof it->ut_user);
    out->line = Field(it->ut_line, sizeof it->ut_line);
    out->host = Field(it->ut_host, sizeof it->ut_host);
    out->time = it->ut_tv.tv_sec;
    out->pid = it->ut_pid;
    return Status::OK();
  }
  return Status::NotFound("no interactive login in /var/log/wtmp");
}

Status ReadLoginHistory(std::vector<LoginEvent>* out) {
  out->clear();
  std::vector<utmpx> recs;
  Status s = ReadUtmpFile("/var/log/wtmp", &recs);
  if (!s.ok()) return s;
  for (const utmpx& u : recs) {
    LoginEvent e;
    e.record.user = Field(u.ut_user, sizeof u.ut_user);
    e.record.line = Field(u.ut_line, sizeof u.ut_line);
    e.record.host = Field(u.ut_host, sizeof u.ut_host);
    e.record.time = u.ut_tv.tv_sec;
    e.record.pid = u.ut_pid;
    if (u.ut_type == USER_PROCESS && !e.record.user.empty())
      e.kind = LoginEvent::Kind::kLogin;
    else if (u.ut_type == DEAD_PROCESS)
      e.kind = LoginEvent::Kind::kLogout;
    else if (u.ut_type == BOOT_TIME)
      e.kind = LoginEvent::Kind::kBoot;
    else if (u.ut_type == RUN_LVL && e.record.user == "shutdown")
      e.kind = LoginEvent::Kind::kShutdown;
    out->push_back(std::move(e));
  }
  return Status::OK();
}

bool LogonSessionsAvailable() {
  // Asked by every collector as it is made: looked at once per check period (fsroot.h).
  static PeriodMemo<bool> memo;
  bool available = false;
  (void)memo.Get(&available, [](bool* out) {
    std::vector<utmpx> utmp;
    *out = CurrentSessionSource() == SessionSource::kLogind || RunUtmp(&utmp).ok();
    return Status::OK();
  });
  return available;
}

}  // namespace platform
