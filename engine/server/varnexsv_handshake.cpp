#include "engine/server/varnexsv_handshake.h"

#include <algorithm>
#include <thread>

namespace varnex {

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

void TVARNEXHandshakeThread::Refuse(std::uint16_t Result, TLogEventType Event, const std::string& Text) {
  LogEvent(lcWarning, Event, Text);
  BeginPack(Result);
  EndPack();
  FCloseAfterSend = true;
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

void TVARNEXHandshakeThread::WaitAfterFailedLogin() {
  const auto until = std::chrono::steady_clock::now() + FBackoff.Failed(ClientAddress());
  while (!Terminated() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
}

}  // namespace varnex
