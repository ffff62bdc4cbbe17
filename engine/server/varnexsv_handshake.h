// What the connection threads of both listeners share around the handshake: the log entries
// with the connection's details, the login deadline of a fresh connection, refusals that
// close the connection, the connect and reconnect items and replies, the login block, and
// the wait of a failed login.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "engine/server/varnexsv_manager.h"
#include "engine/server/varnexsv_thread.h"

namespace varnex {

// Failed logins per client address: the refusal of the n-th failure in a row waits
// 1 s x 2^(n-1), at most 16 s; a success clears the address.
class TVARNEXLoginBackoff {
 public:
  // The wait before refusing this failure.
  std::chrono::milliseconds Failed(const std::string& Address);
  void Succeeded(const std::string& Address);
  // Scale of the waits (tests); 1 is the real one.
  double Scale = 1.0;

 private:
  std::mutex FLock;
  std::map<std::string, int> FFailures;
};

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
  // A reply of Result alone.
  void Reply(std::uint16_t Result);
  // A reply of Result alone, logged as a warning; the connection closes after it.
  void Refuse(std::uint16_t Result, TLogEventType Event, const std::string& Text);
  // The connect's items: version, encryption, process and thread.
  void UnpackConnectItems();
  // The reconnect's items: version, the handle (returned), encryption, process, thread and,
  // by the client's version, the unique ID.
  std::int32_t UnpackReconnectItems(std::string& UniqueID);
  // The accepted connect's reply: handle, server version, and by the client's version the
  // build number, build tag and unique ID.
  void PackConnectReply();
  // True when Session, locked, is this connection's own (by unique ID); otherwise it is
  // unlocked again. False for nullptr.
  bool OwnSession(TVARNEXBaseSession* Session);
  // The end of an accepted reconnect on the locked Session: counts its user's connection,
  // unlocks it, and replies 0 (logged as Accepted) or refuses with 11282 (logged as Refused).
  void FinishReconnect(TVARNEXBaseSession& Session, const std::string& Refused, const std::string& Accepted);
  // The login request's block, decrypted with the server's password and split; false when it
  // does not split.
  bool UnpackLogin(std::string& User, std::string& Password);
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
