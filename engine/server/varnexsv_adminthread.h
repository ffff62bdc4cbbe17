// The admin listener's connection thread: the admin handshake (0 connect, 1 ping,
// 10 reconnect, 20 login, 30 logout) on admin sessions, with its own rules: encryption is
// always required, the server's connection limit and deny-logins do not apply, 127.0.0.1 is
// always admitted, and only an administrator logs in. At most MaxPendingAdminConnections
// connections may be open without a login; one more is closed at once.
//
// The admin requests (40, users 850-890, databases and procedures 900-991, events
// 1000-1040, settings, log, listeners and sessions 1050-1250) run under the connection's
// admin session lock once an administrator has logged in; anything else, and anything before
// connect or login, is 11308 with no log entry. A session another thread keeps locked for
// 2000 ms ends the connection without a reply. Passwords that requests carry are wiped after
// use; none is ever sent back or logged.
//
// The connection's session handle is set only by an accepted connect or reconnect; a
// connection that ends leaves its admin session dead (a user logged in) or frees it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/server/varnexsv_handshake.h"
#include "engine/server/varnexsv_manager.h"

namespace varnex {

inline constexpr int MaxPendingAdminConnections = 8;

class TVARNEXAdminThread;

struct TVARNEXAdminRequestRow {
  std::uint16_t Code;
  const char* Name;
  bool NeedsSession;  // runs under the connection's admin session lock
  void (TVARNEXAdminThread::*Handler)(TVARNEXAdminSession* Session);
};

// The items of admin requests after the name they start with, read from a decoded request
// (15002 for an item past the message or too wide): a user's (860, 870; the limit from
// clients of 4.09 on, else 100), an event's description and schedule (1010, 1020), and the
// server settings (1050, every item).
TVARNEXServerUser UnpackAdminUser(TVARNEXMessageReader& Reader, std::int64_t ClientVersion);
TVARNEXServerEvent UnpackAdminEvent(TVARNEXMessageReader& Reader);
TVARNEXServerConfig UnpackAdminConfig(TVARNEXMessageReader& Reader);

// The admin server's rows, in code order.
std::span<const TVARNEXAdminRequestRow> AdminRequestTable();
const TVARNEXAdminRequestRow* FindAdminRequest(std::uint16_t Code);

class TVARNEXAdminThread : public TVARNEXHandshakeThread {
 public:
  TVARNEXAdminThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                     TVARNEXLoginBackoff& Backoff);

 protected:
  void Initialize() override;
  void HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t CallbackType) override;
  void Reset() override;

 private:
  friend std::span<const TVARNEXAdminRequestRow> AdminRequestTable();
  void Dispatch(const TVARNEXAdminRequestRow* Row, bool InCallback);
  bool ConnectionAllowed(const char* Prefix);
  void DropOwnSession();
  // The connection no longer counts as one waiting for its login.
  void LeavePending();
  [[noreturn]] void RaiseNamed(std::uint16_t Code, const std::string& User, const std::string& Database = {},
                               const std::string& Procedure = {}, const std::string& Event = {});
  void ReplyNames(const TVARNEXNameList& Names);
  template <typename T>
  void ReplyValue(const T& Value) {
    BeginPack(0);
    PackValue(Value);
    EndPack();
  }
  void ReplyText(const std::string& Text);
  void PackEvent(const TVARNEXServerEvent& Event);
  // 960-990 and 961-991: object name, user name (an empty one refused with EmptyUser
  // unless 0), rights; the object must exist.
  struct TObjectUser {
    bool Procedure = false;
    std::string Name, User;
    TVARNEXRights Rights = 0;
  };
  TObjectUser UnpackObjectUser(bool Procedure, std::uint16_t EmptyUser, bool WithRights);
  [[noreturn]] void RaiseObjectUser(std::uint16_t Code, const TObjectUser& Request);

  bool FPending = false;

  void HandleConnect(TVARNEXAdminSession* Session);
  void HandlePing(TVARNEXAdminSession* Session);
  void HandleReconnect(TVARNEXAdminSession* Session);
  void HandleLogin(TVARNEXAdminSession* Session);
  void HandleLogout(TVARNEXAdminSession* Session);

  void HandleSessionParams(TVARNEXAdminSession* Session);
  void HandleGetUserNames(TVARNEXAdminSession* Session);
  void HandleAddUser(TVARNEXAdminSession* Session);
  void HandleModifyUser(TVARNEXAdminSession* Session);
  void HandleDeleteUser(TVARNEXAdminSession* Session);
  void HandleGetUser(TVARNEXAdminSession* Session);
  void HandleGetDatabaseNames(TVARNEXAdminSession* Session);
  void HandleGetProcedureNames(TVARNEXAdminSession* Session);
  void HandleAddDatabase(TVARNEXAdminSession* Session);
  void HandleAddProcedure(TVARNEXAdminSession* Session);
  void HandleModifyDatabase(TVARNEXAdminSession* Session);
  void HandleModifyProcedure(TVARNEXAdminSession* Session);
  void HandleDeleteDatabase(TVARNEXAdminSession* Session);
  void HandleDeleteProcedure(TVARNEXAdminSession* Session);
  void HandleGetDatabase(TVARNEXAdminSession* Session);
  void HandleGetProcedure(TVARNEXAdminSession* Session);
  void HandleGetDatabaseUserNames(TVARNEXAdminSession* Session);
  void HandleGetProcedureUserNames(TVARNEXAdminSession* Session);
  void HandleAddDatabaseUser(TVARNEXAdminSession* Session);
  void HandleAddProcedureUser(TVARNEXAdminSession* Session);
  void HandleModifyDatabaseUser(TVARNEXAdminSession* Session);
  void HandleModifyProcedureUser(TVARNEXAdminSession* Session);
  void HandleDeleteDatabaseUser(TVARNEXAdminSession* Session);
  void HandleDeleteProcedureUser(TVARNEXAdminSession* Session);
  void HandleGetDatabaseUser(TVARNEXAdminSession* Session);
  void HandleGetProcedureUser(TVARNEXAdminSession* Session);
  void HandleGetEventNames(TVARNEXAdminSession* Session);
  void HandleAddEvent(TVARNEXAdminSession* Session);
  void HandleModifyEvent(TVARNEXAdminSession* Session);
  void HandleDeleteEvent(TVARNEXAdminSession* Session);
  void HandleGetEvent(TVARNEXAdminSession* Session);
  void HandleModifyConfig(TVARNEXAdminSession* Session);
  void HandleGetConfig(TVARNEXAdminSession* Session);
  void HandleGetLogCount(TVARNEXAdminSession* Session);
  void HandleGetLogRecord(TVARNEXAdminSession* Session);
  void HandleGetServerName(TVARNEXAdminSession* Session);
  void HandleGetServerDescription(TVARNEXAdminSession* Session);
  void HandleStartServer(TVARNEXAdminSession* Session);
  void HandleStopServer(TVARNEXAdminSession* Session);
  void HandleGetUpTime(TVARNEXAdminSession* Session);
  void HandleGetMemoryUsage(TVARNEXAdminSession* Session);
  void HandleGetMainPort(TVARNEXAdminSession* Session);
  void HandleGetAdminPort(TVARNEXAdminSession* Session);
  void HandleGetMainAddress(TVARNEXAdminSession* Session);
  void HandleGetMainThreadCacheSize(TVARNEXAdminSession* Session);
  void HandleGetAdminAddress(TVARNEXAdminSession* Session);
  void HandleGetAdminThreadCacheSize(TVARNEXAdminSession* Session);
  void HandleGetSessions(TVARNEXAdminSession* Session);
  void HandleGetConnectedSessions(TVARNEXAdminSession* Session);
  void HandleGetSessionInfo(TVARNEXAdminSession* Session);
  void HandleDisconnectSession(TVARNEXAdminSession* Session);
  void HandleRemoveSession(TVARNEXAdminSession* Session);
  void HandleGetDateTime(TVARNEXAdminSession* Session);
  void HandleGetUTCDateTime(TVARNEXAdminSession* Session);
};

// Makes the manager's admin listener create TVARNEXAdminThread connections.
void InstallAdminThreads(TVARNEXTCPServerManager& Manager, TVARNEXLoginBackoff& Backoff);

}  // namespace varnex
