#include "engine/server/varnexsv_handshake.h"

#include <algorithm>
#include <thread>

#include "engine/storage/varnexen_errors.h"

namespace varnex {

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

TVARNEXHandshakeThread::TVARNEXHandshakeThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                                               TVARNEXLoginBackoff& Backoff)
    : TVARNEXBaseServerThread(&Manager, Listener, Manager.ThreadSettings()), FManager(Manager), FBackoff(Backoff) {}

void TVARNEXHandshakeThread::LogEvent(TLogCategory Category, TLogEventType Event, const std::string& Text) {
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

void TVARNEXHandshakeThread::LogUser(TLogCategory Category, TLogEventType Event, const std::string& Text,
                                     const std::string& User) {
  FLogUser = User;
  LogEvent(Category, Event, Text);
  FLogUser.clear();
}

void TVARNEXHandshakeThread::Initialize() {
  TVARNEXBaseServerThread::Initialize();
  FLoggedIn = false;
  FLoginDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FManager.LoginDeadline.load());
}

std::uint32_t TVARNEXHandshakeThread::ReceiveTimeout() {
  const std::uint32_t timeout = TVARNEXBaseServerThread::ReceiveTimeout();
  if (FLoggedIn) return timeout;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(FLoginDeadline - std::chrono::steady_clock::now());
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left.count(), 1, timeout));
}

void TVARNEXHandshakeThread::Reply(std::uint16_t Result) {
  BeginPack(Result);
  EndPack();
}

void TVARNEXHandshakeThread::Refuse(std::uint16_t Result, TLogEventType Event, const std::string& Text) {
  LogEvent(lcWarning, Event, Text);
  Reply(Result);
  FCloseAfterSend = true;
}

void TVARNEXHandshakeThread::UnpackConnectItems() {
  FClientVersion = UnpackValue<std::int64_t>();
  FClientEncrypted = UnpackValue<std::uint8_t>() != 0;
  FClientProcess = UnpackString();
  FClientThread = UnpackValue<std::uint32_t>();
}

std::int32_t TVARNEXHandshakeThread::UnpackReconnectItems(std::string& UniqueID) {
  FClientVersion = UnpackValue<std::int64_t>();
  const auto handle = UnpackValue<std::int32_t>();
  FClientEncrypted = UnpackValue<std::uint8_t>() != 0;
  FClientProcess = UnpackString();
  FClientThread = UnpackValue<std::uint32_t>();
  UniqueID = FClientVersion >= WireVersionUniqueID ? UnpackString() : std::string();
  return handle;
}

void TVARNEXHandshakeThread::PackConnectReply() {
  BeginPack(0);
  PackValue(FSessionHandle);
  PackValue(EngineWireVersion);
  if (FClientVersion >= WireVersionBuildNumber) PackValue(EngineWireBuild);
  if (FClientVersion >= WireVersionBuildNumber) PackString(EngineBuildTag);
  if (FClientVersion >= WireVersionUniqueID) PackString(FClientUniqueID);
  EndPack();
}

bool TVARNEXHandshakeThread::OwnSession(TVARNEXBaseSession* Session) {
  if (!Session) return false;
  if (SameIdentity(Session->FUserUniqueID, FClientUniqueID)) return true;
  FManager.UnlockSession(*Session);
  return false;
}

void TVARNEXHandshakeThread::FinishReconnect(TVARNEXBaseSession& Session, const std::string& Refused,
                                             const std::string& Accepted) {
  const std::string user = Session.FUserName;
  const bool counted = FManager.CountUserConnection(Session);
  FLoggedIn = counted && !user.empty();
  FManager.UnlockSession(Session);
  if (!counted) {
    FLogUser = user;
    Refuse(VARNEX_REMOTEMAXCONNECT, leMaxConnect, Refused);
    FLogUser.clear();
    return;
  }
  Reply(0);
  LogUser(lcInformation, leReconnect, Accepted, user);
}

bool TVARNEXHandshakeThread::UnpackLogin(std::string& User, std::string& Password) {
  const auto size = UnpackValue<std::int32_t>();
  TVARNEXByteBuffer block(static_cast<std::size_t>(std::clamp(size, 0, 2 * 256 + 8)));
  block.resize(static_cast<std::size_t>(Unpack(block.data(), static_cast<std::uint32_t>(block.size()))));
  TVARNEXCryptoContext cipher;
  MakeWireCipher(Engine(), FManager.Settings().EncryptionPassword, cipher);
  return SplitLoginBlock(Engine(), cipher, block, User, Password);
}

void TVARNEXHandshakeThread::WaitAfterFailedLogin() {
  const auto until = std::chrono::steady_clock::now() + FBackoff.Failed(ClientAddress());
  while (!Terminated() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
}

}  // namespace varnex
