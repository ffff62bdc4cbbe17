/*
 * Maps the platform's logon sessions to terminal-services answers. Each call reads the session
 * list anew and keeps no state between calls. Queries first turn the requested id into a session
 * record, then pick one field of it by information class.
 */
#include "collectors/Sorvik_WtsApi32.h"

#include "platform/sessions.h"

namespace sorvik {
namespace {

WTS_CONNECTSTATE_CLASS StateOf(const platform::LogonSession& s) {
  if (s.state == "online") return WTSDisconnected;  // logged on, not in the foreground
  if (s.state == "closing") return WTSDown;
  return WTSActive;
}

// Copies the matching record to out, which stays untouched on failure.
bool FindSession(uint32_t id, platform::LogonSession* out) {
  // The current-session id is translated first because the process may have no session, which the
  // next test then catches. Numberless sessions carry kNoSession too, so searching for that value
  // would match one of them.
  if (id == WTS_CURRENT_SESSION) id = platform::ProcessSessionNumber(0);
  if (id == platform::kNoSession) return false;
  std::vector<platform::LogonSession> all;
  if (!platform::ListLogonSessions(&all).ok()) return false;
  for (platform::LogonSession& s : all)
    if (s.number == id) {
      *out = std::move(s);
      return true;
    }
  return false;
}

}  // namespace

bool WTSEnumerateSessions(uintptr_t Server, std::vector<WTS_SESSION_INFO>& Sessions) {
  Sessions.clear();
  if (Server != WTS_CURRENT_SERVER_HANDLE) return false;
  std::vector<platform::LogonSession> all;
  if (!platform::ListLogonSessions(&all).ok()) return false;
  for (const platform::LogonSession& s : all)
    if (s.number != platform::kNoSession)
      Sessions.push_back({s.number, s.tty.empty() ? s.seat : s.tty, StateOf(s)});
  return true;
}

bool WTSQuerySessionInformation(uintptr_t Server, uint32_t SessionId, WTS_INFO_CLASS InfoClass,
                                TWTSInfo& Info) {
  // Cleared before the tests, so a failed query leaves no text or number of an earlier one.
  Info = TWTSInfo{};
  platform::LogonSession s;
  if (Server != WTS_CURRENT_SERVER_HANDLE || !FindSession(SessionId, &s)) return false;
  switch (InfoClass) {
    case WTSSessionId: Info.Number = s.number; return true;
    case WTSUserName: Info.Text = s.user; return true;
    case WTSWinStationName: Info.Text = s.tty.empty() ? s.seat : s.tty; return true;
    // Succeeds with the text left empty.
    case WTSDomainName: return true;
    case WTSConnectState: Info.Number = StateOf(s); return true;
    case WTSClientName:
    // A local session has no client, yet the query succeeds with an empty text.
    case WTSClientAddress: Info.Text = s.remote ? s.remote_host : ""; return true;
    case WTSClientProtocolType:
      if (s.remote) return false;  // the protocol of a remote login is not known
      Info.Number = WTS_PROTOCOL_TYPE_CONSOLE;
      return true;
    default: return false;
  }
}

uint32_t WTSGetActiveConsoleSessionId() {
  platform::LogonSession s;
  return platform::ActiveConsoleSession(&s).ok() ? s.number : platform::kNoSession;
}

}  // namespace sorvik
