// The admin listener's connection thread: the admin handshake (0 connect, 1 ping,
// 10 reconnect, 20 login, 30 logout) on admin sessions, with its own rules: encryption is
// always required, the server's connection limit and deny-logins do not apply, and only an
// administrator logs in. The admin requests themselves are not served yet: every other code
// is 11308 with no log entry, as is anything before connect or login.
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

class TVARNEXAdminThread;

struct TVARNEXAdminRequestRow {
  std::uint16_t Code;
  const char* Name;
  bool NeedsSession;  // runs under the connection's admin session lock
  void (TVARNEXAdminThread::*Handler)(TVARNEXAdminSession* Session);
};

// The admin server's rows, in code order.
std::span<const TVARNEXAdminRequestRow> AdminRequestTable();
const TVARNEXAdminRequestRow* FindAdminRequest(std::uint16_t Code);

class TVARNEXAdminThread : public TVARNEXHandshakeThread {
 public:
  TVARNEXAdminThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                     TVARNEXLoginBackoff& Backoff);

 protected:
  void HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t CallbackType) override;
  void Reset() override;

 private:
  friend std::span<const TVARNEXAdminRequestRow> AdminRequestTable();
  void Dispatch(const TVARNEXAdminRequestRow* Row, bool InCallback);
  bool ConnectionAllowed(const char* Prefix);
  void DropOwnSession();

  void HandleConnect(TVARNEXAdminSession* Session);
  void HandlePing(TVARNEXAdminSession* Session);
  void HandleReconnect(TVARNEXAdminSession* Session);
  void HandleLogin(TVARNEXAdminSession* Session);
  void HandleLogout(TVARNEXAdminSession* Session);
};

// Makes the manager's admin listener create TVARNEXAdminThread connections.
void InstallAdminThreads(TVARNEXTCPServerManager& Manager, TVARNEXLoginBackoff& Backoff);

}  // namespace varnex
