// Terminal-services session calls over the platform's logged-on sessions.
//
// Session numbers are the logind session ids (which are the audit session ids of the
// processes); sessions without a number (utmp logins, logind "c" sessions) are not listed.
// Only this computer answers: a server handle other than WTS_CURRENT_SERVER_HANDLE fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvik {

inline constexpr uintptr_t WTS_CURRENT_SERVER_HANDLE = 0;
inline constexpr uint32_t WTS_CURRENT_SESSION = 0xFFFFFFFFu;

enum WTS_CONNECTSTATE_CLASS : uint32_t {
  WTSActive, WTSConnected, WTSConnectQuery, WTSShadow, WTSDisconnected, WTSIdle, WTSListen,
  WTSReset, WTSDown, WTSInit
};

enum WTS_INFO_CLASS : uint32_t {
  WTSInitialProgram = 0, WTSApplicationName = 1, WTSWorkingDirectory = 2, WTSOEMId = 3,
  WTSSessionId = 4, WTSUserName = 5, WTSWinStationName = 6, WTSDomainName = 7,
  WTSConnectState = 8, WTSClientBuildNumber = 9, WTSClientName = 10, WTSClientDirectory = 11,
  WTSClientProductId = 12, WTSClientHardwareId = 13, WTSClientAddress = 14,
  WTSClientDisplay = 15, WTSClientProtocolType = 16
};

// Client protocol types (WTSClientProtocolType).
inline constexpr uint32_t WTS_PROTOCOL_TYPE_CONSOLE = 0;

struct WTS_SESSION_INFO {
  uint32_t SessionId = 0;
  std::string pWinStationName;  // the terminal ("tty2", "pts/0") or the seat
  WTS_CONNECTSTATE_CLASS State = WTSActive;
};

// One answer of WTSQuerySessionInformation: texts in Text, numbers in Number.
struct TWTSInfo {
  std::string Text;
  uint32_t Number = 0;
};

// False (the call's failure) when sessions cannot be listed.
bool WTSEnumerateSessions(uintptr_t Server, std::vector<WTS_SESSION_INFO>& Sessions);
// Answers WTSSessionId, WTSUserName, WTSWinStationName, WTSDomainName (empty: Linux accounts
// have no domain), WTSConnectState, WTSClientName and WTSClientAddress (the remote host),
// and WTSClientProtocolType for local sessions (console); any other class, a remote
// session's protocol, and an unknown session fail.
bool WTSQuerySessionInformation(uintptr_t Server, uint32_t SessionId, WTS_INFO_CLASS InfoClass,
                                TWTSInfo& Info);
// The session on the physical console; 0xFFFFFFFF when there is none.
uint32_t WTSGetActiveConsoleSessionId();

}  // namespace sorvik
