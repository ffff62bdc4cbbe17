#include "engine/server/varnexsv_serverthread.h"

#include <algorithm>
#include <thread>

#include "engine/storage/varnexen_errors.h"

namespace varnex {

namespace {

constexpr std::int64_t SupportedMajorVersion = 4;

}  // namespace

// ---- Dispatch table --------------------------------------------------------------------

std::span<const TVARNEXRequestRow> MainRequestTable() {
  using T = TVARNEXServerThread;
  static const TVARNEXRequestRow rows[] = {
      {REQUEST_CONNECTPARAMS, "REQUEST_CONNECTPARAMS", lnMain | lnAdmin, false, 0, &T::HandleConnect},
      {REQUEST_PING, "REQUEST_PING", lnMain | lnAdmin, false, 0, &T::HandlePing},
      {REQUEST_RECONNECT, "REQUEST_RECONNECT", lnMain | lnAdmin, false, 0, &T::HandleReconnect},
      {REQUEST_LOGIN, "REQUEST_LOGIN", lnMain | lnAdmin, false, 0, &T::HandleLogin},
      {REQUEST_LOGOUT, "REQUEST_LOGOUT", lnMain | lnAdmin, false, 0, &T::HandleLogout},
  };
  return rows;
}

const TVARNEXRequestRow* FindMainRequest(std::uint16_t Code) {
  const auto rows = MainRequestTable();
  const auto it = std::lower_bound(rows.begin(), rows.end(), Code,
                                   [](const TVARNEXRequestRow& r, std::uint16_t c) { return r.Code < c; });
  return it != rows.end() && it->Code == Code ? &*it : nullptr;
}

// ---- Login back-off --------------------------------------------------------------------

std::chrono::milliseconds TVARNEXLoginBackoff::Failed(const std::string& Address) {
  std::lock_guard<std::mutex> g(FLock);
  const int n = std::min(++FFailures[Address], 5);
  const double ms = 1000.0 * static_cast<double>(1 << (n - 1)) * Scale;
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

void TVARNEXLoginBackoff::Succeeded(const std::string& Address) {
  std::lock_guard<std::mutex> g(FLock);
  FFailures.erase(Address);
}

// ---- Connection thread -----------------------------------------------------------------

TVARNEXServerThread::TVARNEXServerThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                                         TVARNEXLoginBackoff& Backoff)
    : TVARNEXBaseServerThread(&Manager, Listener, Manager.ThreadSettings()), FManager(Manager), FBackoff(Backoff) {}

void TVARNEXServerThread::LogEvent(TLogCategory Category, TLogEventType Event, const std::string& Text) {
  TVARNEXLogDetails details;
  details.ClientVersion = ClientVersion();
  details.ClientAddress = ClientAddress();
  details.ClientEncrypted = ClientEncrypted();
  details.ClientUser = FLogUser;
  details.ClientRequest = FCode;
  details.ClientThread = ThreadID();
  details.ClientSession = static_cast<std::uint32_t>(FSessionHandle);
  FManager.LogEvent(Category, Event, Text, details);
}

void TVARNEXServerThread::LogUser(TLogCategory Category, TLogEventType Event, const std::string& Text,
                                  const std::string& User) {
  FLogUser = User;
  LogEvent(Category, Event, Text);
  FLogUser.clear();
}

void TVARNEXServerThread::Initialize() {
  TVARNEXBaseServerThread::Initialize();
  FLoggedIn = false;
  FLoginDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FManager.LoginDeadline.load());
}

std::uint32_t TVARNEXServerThread::ReceiveTimeout() {
  const std::uint32_t timeout = TVARNEXBaseServerThread::ReceiveTimeout();
  if (FLoggedIn) return timeout;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FLoginDeadline - std::chrono::steady_clock::now());
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left.count(), 1, timeout));
}

void TVARNEXServerThread::Reset() {
  // The connection went: the session stays dead when a user logged in, else it is freed.
  if (FSessionHandle != 0) {
    try {
      FManager.DisconnectOwnSession(FSessionHandle, FClientUniqueID);
    } catch (const std::exception& e) {
      LogEvent(lcError, leDisconnect, std::string("Internal error removing session [") + e.what() + "]");
    }
    FSessionHandle = 0;
  }
  TVARNEXBaseServerThread::Reset();
}

void TVARNEXServerThread::HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t CallbackType) {
  FCode = Code;
  try {
    Dispatch(FindMainRequest(Code), InCallback, CallbackType);
  } catch (const std::exception& e) {
    SendException(e);
  }
  FCode = 0;
}

void TVARNEXServerThread::Dispatch(const TVARNEXRequestRow* Row, bool InCallback, std::uint16_t CallbackType) {
  if (!Row || !(Row->Listeners & lnMain)) return SendInvalidRequest();
  if (InCallback && !(CallbackType < 16 && (Row->CallbackTypes & CallbackBit(CallbackType))))
    return SendInvalidRequest();
  const std::uint16_t code = Row->Code;
  if (code == REQUEST_CONNECTPARAMS || code == REQUEST_PING || code == REQUEST_RECONNECT ||
      code == REQUEST_LOGOUT)
    return (this->*Row->Handler)(nullptr);
  if (FSessionHandle == 0) return SendInvalidRequest();
  TVARNEXServerSession* session = FManager.AcquireServerSession(FSessionHandle, true);
  if (!session) return SendInvalidRequest();
  // The handle may have been freed and given to another client since.
  if (!SameIdentity(session->FUserUniqueID, FClientUniqueID)) {
    FManager.UnlockSession(*session);
    return SendInvalidRequest();
  }
  try {
    if (Row->NeedsLogin && session->FUserName.empty()) {
      SendInvalidRequest();
    } else {
      (this->*Row->Handler)(session);
    }
  } catch (...) {
    FManager.UnlockSession(*session);
    throw;
  }
  FManager.UnlockSession(*session);
}

void TVARNEXServerThread::Refuse(std::uint16_t Result, TLogEventType Event, const std::string& Text) {
  LogEvent(lcWarning, Event, Text);
  BeginPack(Result);
  EndPack();
  FCloseAfterSend = true;
}

bool TVARNEXServerThread::ConnectionAllowed(const char* Prefix) {
  const std::string prefix = Prefix;
  if (FManager.Settings().EncryptedOnly && !FClientEncrypted) {
    Refuse(VARNEX_REMOTEENCRYPTREQ, leEncryptionMismatch, prefix + " rejected, encrypted connection required");
    return false;
  }
  if (!FManager.CheckMaxConnections()) {
    Refuse(VARNEX_REMOTEMAXCONNECT, leMaxConnect, prefix + " rejected, max connections reached");
    return false;
  }
  if (!FManager.Configuration().CheckIPAddress(ClientAddress())) {
    Refuse(VARNEX_REMOTEADDRESSBLOCK, leAddressBlock, prefix + " rejected, address is blocked");
    return false;
  }
  return true;
}

void TVARNEXServerThread::HandleConnect(TVARNEXServerSession*) {
  FClientVersion = UnpackValue<std::int64_t>();
  FClientEncrypted = UnpackValue<std::uint8_t>() != 0;
  FClientProcess = UnpackString();
  FClientThread = UnpackValue<std::uint32_t>();
  // A connection carries one session: a second connect lets the first one go.
  if (FSessionHandle != 0) {
    FManager.DisconnectOwnSession(FSessionHandle, FClientUniqueID);
    FSessionHandle = 0;
  }
  FClientUniqueID.clear();
  if (FClientVersion / 10000 != SupportedMajorVersion) {
    Refuse(VARNEX_REMOTEVERSION, leVersionMismatch, "Connection rejected, incorrect client version");
    return;
  }
  if (!ConnectionAllowed("Connection")) return;
  TVARNEXServerSession* session = FManager.ConnectServerSession(this);
  FSessionHandle = session->Handle();
  FClientUniqueID = session->FUserUniqueID;
  FManager.UnlockSession(*session);
  BeginPack(0);
  PackValue(FSessionHandle);
  PackValue(EngineWireVersion);
  if (FClientVersion >= WireVersionBuildNumber) PackValue(EngineWireBuild);
  if (FClientVersion >= WireVersionBuildNumber) PackString(EngineBuildTag);
  if (FClientVersion >= WireVersionUniqueID) PackString(FClientUniqueID);
  EndPack();
  LogEvent(lcInformation, leConnect, "Connection accepted");
}

void TVARNEXServerThread::HandlePing(TVARNEXServerSession*) {}

void TVARNEXServerThread::HandleReconnect(TVARNEXServerSession*) {
  FClientVersion = UnpackValue<std::int64_t>();
  const auto handle = UnpackValue<std::int32_t>();
  FClientEncrypted = UnpackValue<std::uint8_t>() != 0;
  FClientProcess = UnpackString();
  FClientThread = UnpackValue<std::uint32_t>();
  const std::string uniqueID = FClientVersion >= WireVersionUniqueID ? UnpackString() : std::string();
  if (FSessionHandle != 0) {
    FManager.DisconnectOwnSession(FSessionHandle, FClientUniqueID);
    FSessionHandle = 0;
  }
  FClientUniqueID = uniqueID;
  if (!ConnectionAllowed("Re-connection")) return;
  TVARNEXServerSession* session = nullptr;
  if (!FManager.ReconnectServerSession(this, handle, session)) {
    Refuse(VARNEX_REMOTECONNECT, leNoSession, "Re-connection rejected, session not found");
    return;
  }
  FSessionHandle = handle;
  FClientUniqueID = session->FUserUniqueID;
  TVARNEXServerSession* locked = FManager.AcquireServerSession(handle, true);
  if (locked && !SameIdentity(locked->FUserUniqueID, FClientUniqueID)) {
    FManager.UnlockSession(*locked);
    locked = nullptr;
  }
  if (!locked) {
    FSessionHandle = 0;
    Refuse(VARNEX_REMOTECONNECT, leNoSession, "Re-connection rejected, session not found");
    return;
  }
  const std::string user = locked->FUserName;
  const bool counted = FManager.CountUserConnection(*locked);
  FLoggedIn = counted && !user.empty();
  FManager.UnlockSession(*locked);
  if (!counted) {
    FLogUser = user;
    Refuse(VARNEX_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached");
    FLogUser.clear();
    return;
  }
  BeginPack(0);
  EndPack();
  LogUser(lcInformation, leReconnect, "Re-connection accepted", user);
}

void TVARNEXServerThread::HandleLogin(TVARNEXServerSession* Session) {
  const auto size = UnpackValue<std::int32_t>();
  TVARNEXByteBuffer block(static_cast<std::size_t>(std::clamp(size, 0, 2 * 256 + 8)));
  block.resize(static_cast<std::size_t>(Unpack(block.data(), static_cast<std::uint32_t>(block.size()))));
  TVARNEXCryptoContext cipher;
  MakeWireCipher(Engine(), FManager.Settings().EncryptionPassword, cipher);
  std::string user, password;
  const bool split = SplitLoginBlock(Engine(), cipher, block, user, password);
  auto reply = [this](std::uint16_t result) {
    BeginPack(result);
    EndPack();
  };
  TVARNEXServerConfig config;
  FManager.Configuration().GetServer(config);
  if (config.DenyLogins) {
    LogUser(lcWarning, leLoginDenied, "Login denied", user);
    return reply(VARNEX_REMOTENOLOGIN);
  }
  if (!split || !FManager.Configuration().LoginUser(user, password)) {
    // Slowed per address, so that passwords cannot be tried at speed.
    const auto wait = FBackoff.Failed(ClientAddress());
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!Terminated() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
    LogUser(lcWarning, leInvalidLogin, "Invalid login", user);
    return reply(VARNEX_REMOTEINVLOGIN);
  }
  FBackoff.Succeeded(ClientAddress());
  if (!FManager.LoginServerSession(*Session, user)) {
    LogUser(lcWarning, leMaxConnect, "Connection rejected, max user connections reached", user);
    return reply(VARNEX_REMOTEMAXCONNECT);
  }
  FLoggedIn = true;
  reply(0);
  LogUser(lcInformation, leLogin, "Login", user);
}

void TVARNEXServerThread::HandleLogout(TVARNEXServerSession*) {
  const std::int32_t handle = FSessionHandle;
  FSessionHandle = 0;
  if (handle != 0) FManager.RemoveOwnSession(handle, FClientUniqueID);
  CloseConnection();
}

void InstallServerThreads(TVARNEXTCPServerManager& Manager, TVARNEXLoginBackoff& Backoff) {
  Manager.ServerThreadFactory = [&Manager, &Backoff](TVARNEXServerSocketWrapper& listener) {
    return static_cast<TVARNEXServerClientThread*>(new TVARNEXServerThread(Manager, &listener, Backoff));
  };
}

}  // namespace varnex
