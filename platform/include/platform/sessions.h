// Logged-on sessions (the terminal-services session calls): logind when it runs, utmp
// otherwise, and the login history of wtmp. Every file is read below the fixture root:
//   /run/systemd/sessions/<id>   logind session files (USER=, UID=, REMOTE=, REMOTE_HOST=,
//                                SEAT=, TTY=, TYPE=, CLASS=, STATE=, ACTIVE=, LEADER=)
//   /run/systemd/seats/seat0     ACTIVE=<session id> of the physical console
//   /run/utmp, /var/log/wtmp     struct utmpx records of this machine's C library
//   /sys/class/tty/tty0/active   the foreground virtual console, for utmp sessions
//   /proc/<pid>/sessionid        the audit session id, which logind uses as session id
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/wintypes.h"

namespace platform {

struct LogonSession {
  std::string id;             // logind session id ("3", "c1"); utmp: the terminal line
  DWORD number = kNoSession;  // the logind id as a session number when it is decimal
  std::string user;
  uint32_t uid = UINT32_MAX;  // UINT32_MAX when unknown (utmp)
  bool remote = false;
  std::string remote_host;
  std::string seat;           // "seat0"; empty for sessions without a seat
  std::string tty;            // "tty1", "pts/0"
  std::string type;           // logind TYPE (tty, x11, wayland, unspecified); utmp: ""
  std::string session_class;  // logind CLASS (user, greeter, ...); utmp: ""
  std::string state;          // logind STATE (active, online, closing); utmp: ""
  bool active = false;        // logind ACTIVE=1; utmp: the foreground console login
  int32_t leader = 0;         // leader process id; 0 when unknown
};

enum class SessionSource { kLogind, kUtmp };

// Which source answers: logind when /run/systemd/system exists (systemd runs) or the
// session folder holds a session file; utmp otherwise.
SessionSource CurrentSessionSource();

// True when logon sessions can be listed: logind answers or the utmp file can be read.
bool LogonSessionsAvailable();

// Parses one logind session file; id is the file name.
Status ParseLogindSession(std::string_view id, std::string_view text, LogonSession* out);

// The logged-on sessions. logind: every session file in name order, "closing" ones
// included (as Windows lists disconnected sessions). utmp: the USER_PROCESS records in file
// order, a remote one being one with a host name that is no X display (":0").
// Empty and OK when there are none; the files missing count as none.
Status ListLogonSessions(std::vector<LogonSession>* out);

// The session on the physical console: logind's seat0 ACTIVE=; without logind the utmp login
// on the foreground virtual console. NotFound when there is none.
Status ActiveConsoleSession(LogonSession* out);

// The session number of a process (pid 0: the calling process) from /proc/<pid>/sessionid;
// kNoSession when it is unset (4294967295) or cannot be read.
DWORD ProcessSessionNumber(int32_t pid);

// One login of the history.
struct LoginRecord {
  std::string user;
  std::string line;  // "tty1", "pts/0"
  std::string host;
  int64_t time = 0;  // seconds since 1970 (UTC)
  int32_t pid = 0;
};

// The last interactive login in /var/log/wtmp: the newest USER_PROCESS record with a user
// name (as `last -n1` shows it, boot and shutdown records skipped). NotFound when none.
Status LastInteractiveLogin(LoginRecord* out);

// Every record of /var/log/wtmp in file order, as a kind of event.
struct LoginEvent {
  enum class Kind { kLogin, kLogout, kBoot, kShutdown, kOther };
  Kind kind = Kind::kOther;
  LoginRecord record;
};
// NotFound when the file is missing.
Status ReadLoginHistory(std::vector<LoginEvent>* out);

}  // namespace platform
