#include "collectors/Sorvik_SysUtils.h"

#include <vector>

#include "collectors/Sorvik_Windows.h"
#include "collectors/Sorvik_WtsApi32.h"
#include "platform/accounts.h"
#include "platform/netif.h"
#include "platform/proclist.h"
#include "platform/sessions.h"
#include "platform/text.h"

namespace sorvik {
namespace {

// True when the program's own session is a remote login.
bool OwnSessionIsRemote() {
  const uint32_t own = platform::ProcessSessionNumber(0);
  std::vector<platform::LogonSession> all;
  if (own == platform::kNoSession || !platform::ListLogonSessions(&all).ok()) return false;
  for (const platform::LogonSession& s : all)
    if (s.number == own) return s.remote;
  return false;
}

std::string ProcessOwner(uint32_t pid) {
  platform::ProcessIdentity id;
  std::string name;
  if (!platform::ReadProcessIdentity(pid, &id).ok() ||
      !platform::UserNameOfUid(id.real_uid, &name).ok())
    return "";
  return name;
}

}  // namespace

std::string GetLoggedUser(uint32_t ASessionID) {
  std::string user;
  if (TerminalServicesAvailable()) {
    TWTSInfo info;
    if (WTSQuerySessionInformation(WTS_CURRENT_SERVER_HANDLE, ASessionID, WTSUserName, info))
      user = info.Text;
  }
  if (user.empty()) {
    uint32_t session = ASessionID;
    if (session == kNoSessionID)
      session = OwnSessionIsRemote() ? GetCurrentSessionID() : GetActiveConsoleSessionID();
    // An unknown session stays unknown: no session number is guessed.
    if (session != kNoSessionID) {
      uint32_t pid = FindSessionProcess("explorer.exe", session);
      if (pid != kNoSessionID) user = ProcessOwner(pid);
    }
  }
  if (user.empty()) {
    std::string home;
    platform::CurrentUser(&user, &home).ok();
  }
  // A domain account would be returned as user@domain when that form resolves to a SID.
  // Linux sessions have no domain and accounts no SIDs: the user stands alone.
  return user;
}

uint32_t FindSessionProcess(const std::string& AName, uint32_t& ASessionID) {
  if (ASessionID == kNoSessionID) ASessionID = platform::ProcessSessionNumber(0);
  std::vector<uint32_t> pids;
  if (!platform::ListProcessIds(&pids).ok()) return kNoSessionID;
  for (uint32_t pid : pids) {
    std::string name = GetProcessBaseName(pid);
    if (name.empty() || !platform::SameName(name, AName)) continue;
    if (platform::ProcessSessionNumber(static_cast<int32_t>(pid)) == ASessionID) return pid;
  }
  return kNoSessionID;
}

std::string GetProcessBaseName(uint32_t PID) {
  std::string name;
  return platform::ProcessBaseName(PID, &name).ok() ? name : "";
}

std::string GetProcessImagePath(uint32_t PID) {
  std::string path;
  return platform::ProcessImagePath(PID, &path).ok() ? path : "";
}

uint32_t GetCurrentSessionID() {
  TWTSInfo info;
  if (WTSQuerySessionInformation(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionId,
                                 info))
    return info.Number;
  return platform::ProcessSessionNumber(0);
}

uint32_t GetActiveConsoleSessionID() { return WTSGetActiveConsoleSessionId(); }

int32_t GetSessionProtocolType(uint32_t ASessionID, uintptr_t AServer) {
  TWTSInfo info;
  if (!WTSQuerySessionInformation(AServer, ASessionID, WTSClientProtocolType, info)) return -1;
  return static_cast<int32_t>(info.Number & 0xFF);
}

std::string GetWorkstationDomain(const std::string& /*AServer*/) {
  // NetWkstaGetInfo is not bound (InitNetAPI): there is no workgroup to report.
  return "";
}

std::string GetLocalIPList() {
  std::vector<std::string> ips;
  if (!platform::ListIPv4Addresses(&ips).ok()) return "";
  std::string out;
  for (const std::string& ip : ips) {
    if (!out.empty()) out += ',';
    out += ip;
  }
  return out;
}

}  // namespace sorvik
