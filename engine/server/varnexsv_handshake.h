// What the connection threads of both listeners share around the handshake: the log entries
// with the connection's details, the login deadline of a fresh connection, refusals that
// close the connection, the connect reply, and the wait of a failed login.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/server/varnexsv_manager.h"
#include "engine/server/varnexsv_serverthread.h"
#include "engine/server/varnexsv_thread.h"

namespace varnex {

class TVARNEXHandshakeThread : public TVARNEXBaseServerThread {
 public:
  TVARNEXHandshakeThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                         TVARNEXLoginBackoff& Backoff);

 protected:
  void Initialize() override;
  // Until a user has logged in, no longer than the manager's LoginDeadline from the start.
  std::uint32_t ReceiveTimeout() override;
  // With the connection's version, address, encryption, user, request, thread and session.
  void LogEvent(TLogCategory Category, TLogEventType Event, const std::string& Text) override;
  void LogUser(TLogCategory Category, TLogEventType Event, const std::string& Text, const std::string& User);
  // A reply of Result alone, logged as a warning; the connection closes after it.
  void Refuse(std::uint16_t Result, TLogEventType Event, const std::string& Text);
  // The accepted connect's reply: handle, server version, and by the client's version the
  // build number, build tag and unique ID.
  void PackConnectReply();
  // Waits the back-off of a failed login from the client's address (ends early when the
  // thread is terminated).
  void WaitAfterFailedLogin();

  TVARNEXTCPServerManager& FManager;
  TVARNEXLoginBackoff& FBackoff;
  std::uint16_t FCode = 0;
  std::string FLogUser;
  bool FLoggedIn = false;

 private:
  std::chrono::steady_clock::time_point FLoginDeadline;
};

}  // namespace varnex
