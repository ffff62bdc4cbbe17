#include "engine/server/varnexsv_adminthread.h"

#include <algorithm>

#include "engine/storage/varnexen_errors.h"

namespace varnex {

namespace {

constexpr std::int64_t SupportedMajorVersion = 4;

}  // namespace

// ---- Dispatch table --------------------------------------------------------------------

std::span<const TVARNEXAdminRequestRow> AdminRequestTable() {
  using T = TVARNEXAdminThread;
  static const TVARNEXAdminRequestRow rows[] = {
      {REQUEST_CONNECTPARAMS, "REQUEST_CONNECTPARAMS", false, &T::HandleConnect},
      {REQUEST_PING, "REQUEST_PING", false, &T::HandlePing},
      {REQUEST_RECONNECT, "REQUEST_RECONNECT", false, &T::HandleReconnect},
      {REQUEST_LOGIN, "REQUEST_LOGIN", true, &T::HandleLogin},
      {REQUEST_LOGOUT, "REQUEST_LOGOUT", false, &T::HandleLogout},
  };
  return rows;
}

const TVARNEXAdminRequestRow* FindAdminRequest(std::uint16_t Code) {
  const auto rows = AdminRequestTable();
  const auto it = std::lower_bound(rows.begin(), rows.end(), Code,
                                   [](const TVARNEXAdminRequestRow& r, std::uint16_t c) { return r.Code < c; });
  return it != rows.end() && it->Code == Code ? &*it : nullptr;
}

// ---- Connection thread -----------------------------------------------------------------

TVARNEXAdminThread::TVARNEXAdminThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                                       TVARNEXLoginBackoff& Backoff)
    : TVARNEXHandshakeThread(Manager, Listener, Backoff) {}

void TVARNEXAdminThread::DropOwnSession() {
  const std::int32_t handle = FSessionHandle;
  FSessionHandle = 0;
  if (handle == 0) return;
  // Only the session of this connection's unique ID: the handle may name another one by now.
  FManager.DisconnectOwnAdminSession(handle, FClientUniqueID);
}

void TVARNEXAdminThread::Reset() {
  try {
    DropOwnSession();
  } catch (const std::exception& e) {
    LogEvent(lcError, leDisconnect, std::string("Internal error removing session [") + e.what() + "]");
  }
  FSessionHandle = 0;
  TVARNEXBaseServerThread::Reset();
}

void TVARNEXAdminThread::HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t) {
  FCode = Code;
  try {
    Dispatch(FindAdminRequest(Code), InCallback);
  } catch (const std::exception& e) {
    SendException(e);
    // A connect or reconnect that failed ends the connection.
    if (Code == REQUEST_CONNECTPARAMS || Code == REQUEST_RECONNECT) FCloseAfterSend = true;
  }
  FCode = 0;
}

void TVARNEXAdminThread::Dispatch(const TVARNEXAdminRequestRow* Row, bool InCallback) {
  // No admin request uses server callbacks.
  if (!Row || InCallback) return SendInvalidRequest();
  if (!Row->NeedsSession) return (this->*Row->Handler)(nullptr);
  if (FSessionHandle == 0) return SendInvalidRequest();
  TVARNEXAdminSession* session = FManager.AcquireAdminSession(FSessionHandle, true);
  if (!OwnSession(session)) return SendInvalidRequest();
  try {
    (this->*Row->Handler)(session);
  } catch (...) {
    FManager.UnlockSession(*session);
    throw;
  }
  FManager.UnlockSession(*session);
}

bool TVARNEXAdminThread::ConnectionAllowed(const char* Prefix) {
  const std::string prefix = Prefix;
  // The admin port always wants encryption.
  if (!FClientEncrypted) {
    Refuse(VARNEX_REMOTEENCRYPTREQ, leEncryptionMismatch, prefix + " rejected, encrypted connection required");
    return false;
  }
  if (!FManager.Configuration().CheckIPAddress(ClientAddress())) {
    Refuse(VARNEX_REMOTEADDRESSBLOCK, leAddressBlock, prefix + " rejected, address is blocked");
    return false;
  }
  return true;
}

void TVARNEXAdminThread::HandleConnect(TVARNEXAdminSession*) {
  UnpackConnectItems();
  DropOwnSession();
  FClientUniqueID.clear();
  FLoggedIn = false;
  if (FClientVersion / 10000 != SupportedMajorVersion) {
    Refuse(VARNEX_REMOTEVERSION, leVersionMismatch, "Admin connection rejected, incorrect client version");
    return;
  }
  if (!ConnectionAllowed("Admin connection")) return;
  TVARNEXAdminSession* session = FManager.ConnectAdminSession(this);
  FSessionHandle = session->Handle();
  FClientUniqueID = session->FUserUniqueID;
  FManager.UnlockSession(*session);
  PackConnectReply();
  LogEvent(lcInformation, leConnect, "Admin connection accepted");
}

void TVARNEXAdminThread::HandlePing(TVARNEXAdminSession*) {}

void TVARNEXAdminThread::HandleReconnect(TVARNEXAdminSession*) {
  std::string uniqueID;
  const std::int32_t handle = UnpackReconnectItems(uniqueID);
  DropOwnSession();
  FLoggedIn = false;
  FClientUniqueID = uniqueID;
  if (!ConnectionAllowed("Admin re-connection")) return;
  TVARNEXAdminSession* session = nullptr;
  TVARNEXAdminSession* locked = nullptr;
  if (FManager.ReconnectAdminSession(this, handle, session)) {
    FClientUniqueID = session->FUserUniqueID;
    locked = FManager.AcquireAdminSession(handle, true);
    if (!OwnSession(locked)) locked = nullptr;
  }
  if (!locked) {
    Refuse(VARNEX_REMOTECONNECT, leNoSession, "Admin re-connection rejected, session not found");
    return;
  }
  FSessionHandle = handle;
  FinishReconnect(*locked, "Admin re-connection rejected, max user connections reached",
                  "Admin re-connection accepted");
}

void TVARNEXAdminThread::HandleLogin(TVARNEXAdminSession* Session) {
  std::string user, password;
  const bool split = UnpackLogin(user, password);
  // A login on a logged-in session first gives back what the session held.
  if (Session->FCountedUser) {
    FManager.Configuration().DisconnectUser(Session->FUserName);
    Session->FCountedUser = false;
  }
  Session->SetUserName({});
  FLoggedIn = false;
  if (!split || !FManager.Configuration().LoginUser(user, password)) {
    // Slowed per address, so that passwords cannot be tried at speed.
    WaitAfterFailedLogin();
    LogUser(lcWarning, leInvalidLogin, "Invalid admin login", user);
    return Reply(VARNEX_REMOTEINVLOGIN);
  }
  FBackoff.Succeeded(ClientAddress());
  if (!FManager.Configuration().CheckForAdministrator(user)) {
    LogUser(lcWarning, leInvalidLogin, "Invalid admin login", user);
    return Reply(VARNEX_REMOTENOTADMIN);
  }
  if (!FManager.Configuration().CheckUserMaxConnections(user)) {
    LogUser(lcWarning, leMaxConnect, "Admin connection rejected, max user connections reached", user);
    return Reply(VARNEX_REMOTEMAXCONNECT);
  }
  Session->FCountedUser = true;
  FManager.LoginAdminSession(*Session, user);
  FLoggedIn = true;
  Reply(0);
  LogUser(lcInformation, leLogin, "Admin login", user);
}

void TVARNEXAdminThread::HandleLogout(TVARNEXAdminSession*) {
  const std::int32_t handle = FSessionHandle;
  FSessionHandle = 0;
  if (handle != 0) FManager.RemoveOwnAdminSession(handle, FClientUniqueID);
  CloseConnection();
}

void InstallAdminThreads(TVARNEXTCPServerManager& Manager, TVARNEXLoginBackoff& Backoff) {
  Manager.AdminThreadFactory = [&Manager, &Backoff](TVARNEXServerSocketWrapper& listener) {
    return static_cast<TVARNEXServerClientThread*>(new TVARNEXAdminThread(Manager, &listener, Backoff));
  };
}

}  // namespace varnex
