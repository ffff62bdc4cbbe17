/*
 * Answers the remote-session metric by looking up the session number obtained for process 0 in the
 * logon session list; other indexes and failed lookups give 0.
 */
#include "platform/metrics.h"

#include <vector>

#include "platform/sessions.h"

namespace platform {

int GetSystemMetrics(int index) {
  if (index != SM_REMOTESESSION) return 0;
  const DWORD own = ProcessSessionNumber(0);
  if (own == kNoSession) return 0;
  std::vector<LogonSession> sessions;
  if (!ListLogonSessions(&sessions).ok()) return 0;
  for (const LogonSession& s : sessions)
    if (s.number == own) return s.remote ? 1 : 0;
  return 0;
}

}  // namespace platform
