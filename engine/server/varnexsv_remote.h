// The remote session client: the request machinery of a session whose every operation is a
// request to a database server.
//
// Disconnected -> Connect (socket, request 0) -> connected -> Login (request 20) -> logged in
// (pings while Ping is on) -> Logout (request 30) -> disconnected. A lost connection leaves
// the session disconnected; the next request reconnects (request 10 with RemoteID and the
// unique ID) and is sent once more.
//
// A reply is outside input: a frame that fails the codec's checks disconnects and raises
// 11276. Neither password appears in trace records.
//
// Thread safety: one request at a time under the request lock (re-entrant: a password
// callback may add a password while the server waits); the ping thread takes the same lock.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/server/varnexsv_frame.h"
#include "engine/server/varnexsv_socket.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_tablemanager.h"
#include "engine/support/varnexlb_threads.h"

namespace varnex {

class TVARNEXRemoteSessionClient;

// Sends request 1 when the ping timer wakes it.
class TVARNEXPingThread : public TVARNEXThread {
 public:
  explicit TVARNEXPingThread(TVARNEXRemoteSessionClient& Session);
  ~TVARNEXPingThread() override;
  void Terminate() override;
  void Wake() { FEvent.Signal(); }

 protected:
  void Execute() override;

 private:
  TVARNEXRemoteSessionClient& FSession;
  TVARNEXEvent FEvent;
};

class TVARNEXRemoteSessionClient : public TVARNEXRemoteSession {
 public:
  TVARNEXRemoteSessionClient(TVARNEXSessionManager& Session, const TVARNEXRemoteSettings& Settings);
  ~TVARNEXRemoteSessionClient() override;

  // ---- TVARNEXRemoteSession ----------------------------------------------------------------
  void Connect() override;
  void Login() override;
  void Logout() override;
  void Disconnect() override;
  bool Connected() const override { return FConnected.load(); }
  bool LoggedIn() const override { return FLoggedIn.load(); }
  void BeginRequest() override { FSessionLock.Enter(); }
  // Shrinks the buffers and leaves the request lock.
  void EndRequest() override;
  void CheckConnection(bool Interactive) override;
  void SetRequestCode(std::uint32_t Code) override;
  void Pack(const void* Buffer, std::uint32_t Size) override { FWriter.Pack(Buffer, Size); }
  void PackString(const std::string& Text) override { FWriter.PackString(Text); }
  void EndPack() override;
  // Raises 11276 (after disconnecting) when the request does not all go out.
  void SendRequest() override;
  // Raises 11276 on a broken reply and platform::db::EAbort when a time-out is not waited out.
  std::uint16_t ReceiveReply() override;
  std::uint32_t CallbackType() const override { return FCallbackType; }
  void Unpack(void* Buffer, std::uint32_t Size) override { FReader.Unpack(Buffer, Size); }
  std::string UnpackString() override { return FReader.UnpackString(); }
  void CheckForException() override;
  bool Reconnect() override;
  std::string RemoteLocation() const override;
  double RemoteEngineVersion() const override { return static_cast<double>(FRemoteEngineVersion) / 10000; }
  std::int32_t RemoteEngineBuildNumber() const override { return FRemoteEngineBuildNumber; }
  bool IsEncrypted() const override { return FSettings.Encrypted; }
  void SetSessionParams() override;
  void OpenDataDir(TVARNEXDatabaseManager& Database, bool KeepSharedTablesOpen) override;
  void CloseDataDir(TVARNEXDatabaseManager& Database) override;
  void AddPassword(const std::string& Text) override;
  void DeletePassword(const std::string& Text) override;
  void DeleteAllPasswords() override;
  // The reply's items for the table managers of remote tables; each read raises 15002 when
  // the item is longer than its destination or runs past the reply.
  TVARNEXReplyReader* CurrentReply() override { return &FReplyItems; }
  void SetLiveSettings(const TVARNEXRemoteSettings& Settings) override;

  // ---- Beyond the interface ---------------------------------------------------------------
  // Send, then Receive; the first failure reconnects (asking OnReconnect) and repeats once.
  void SendReceive() override;
  // Request 41 (servers from 4.20 on).
  void RemoveAllRemoteMemoryTables();
  std::int32_t RemoteID() const override { return FRemoteID; }
  std::int64_t RemoteEngineVersionValue() const { return FRemoteEngineVersion; }
  const std::string& RemoteUniqueID() const { return FRemoteUniqueID; }
  TVARNEXMessageReader& Reply() { return FReader; }
  const TVARNEXMessageHeader& LastRequestHeader() const { return FLastRequestHeader; }
  const TVARNEXRemoteSettings& Settings() const { return FSettings; }
  // Ping settings; a change restarts the timer.
  void SetPing(bool Value);
  void SetPingInterval(std::uint16_t Seconds);
  bool Pinging() const { return FPinging.load(); }
  // The computer's name followed by the process ID.
  static std::string ProcessText();

 private:
  friend class TVARNEXPingThread;
  [[noreturn]] void RaiseRemote(std::uint16_t Code, const std::string& UserName = {});
  [[noreturn]] void SilentAbort();
  void OpenSocket(TTraceEventType Event);
  // An exchange of the connection's set-up (never encrypted).
  void Initializing(const std::function<void()>& Exchange);
  void ConnectSession();
  void ReconnectNow();
  void ReconnectSession();
  void HandleReconnect();
  bool SendOnly();
  void Send();
  void AnswerCallback(std::uint8_t Value);
  void StartPing();
  void StopPing();
  void Ping();
  void Progress(const std::function<void(std::int32_t, std::uint16_t)>& Hook, std::int32_t Done,
                std::int32_t Total, int& LastPercent);
  void Trace(TTraceEventType Event, std::uint32_t Elapsed);
  // A request under the lock with an interactive connection check.
  void SimpleRequest(std::uint16_t Code, const std::function<void()>& PackItems);

  class TReplyItems : public TVARNEXReplyReader {
   public:
    explicit TReplyItems(TVARNEXRemoteSessionClient& Session) : FSession(Session) {}
    void Unpack(void* Buffer, std::size_t Size) override;
    std::string UnpackString() override { return FSession.FReader.UnpackString(); }
    bool ReplyHasTablePassword() const override;

   private:
    TVARNEXRemoteSessionClient& FSession;
  };

  TVARNEXSessionManager& FSession;
  TVARNEXEngineManager& FEngine;
  TVARNEXRemoteSettings FSettings;
  TVARNEXCriticalSection FSessionLock;
  std::unique_ptr<TVARNEXClientSocket> FSocket;
  std::atomic<bool> FConnected{false}, FLoggedIn{false}, FPinging{false};
  bool FInitializingConnection = false;
  bool FReconnectStopAsking = false;
  std::int32_t FRemoteID = 0;
  std::int64_t FRemoteEngineVersion = 0;
  std::int32_t FRemoteEngineBuildNumber = 0;
  std::string FRemoteUniqueID;
  TVARNEXCryptoContext FCipher;
  TVARNEXMessageWriter FWriter;
  TVARNEXMessageReader FReader;
  TVARNEXMessageHeader FLastRequestHeader;
  std::uint32_t FCallbackType = 0;
  TVARNEXThreadTimer FPingTimer;
  std::unique_ptr<TVARNEXPingThread> FPingThread;
  TReplyItems FReplyItems{*this};
};

// Sets the engine manager's ClientSocketFactory and RemoteSessionFactory to this library's.
void InstallRemoteTransport(TVARNEXEngineManager& Engine);

}  // namespace varnex
