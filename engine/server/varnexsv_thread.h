// The server's connection thread: receives a request, dispatches it (HandleReceive), sends
// the reply, and serves server callbacks in the middle of a request.
//
// Connection: accepted -> initialising (first exchange never encrypted) -> bound to a session
// (requests 0 or 10, served by a subclass) -> logged in -> closed (time-out, broken message,
// failed send, close after a refusal). Buffers shrink back to 64 KiB after every request.
//
// Server callbacks: a handler calls one of the Callback operations; the reply being built is
// kept aside, a reply with code 11284 and the callback type goes out, and for the waiting
// types (0, 1, 3, 6, 7, 8) requests are served (with the in-callback flag) until request 780
// brings the answer. A time-out, a closed connection or a terminated thread gives the
// refusing answer: no password, record rejected, abort, do not continue, action 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/server/varnexsv_frame.h"
#include "engine/server/varnexsv_socket.h"
#include "engine/storage/varnexen_server.h"

namespace varnex {

// Server callback types (first item of a reply with code 11284).
enum TVARNEXCallbackType : std::uint16_t {
  ctPassword = 0, ctFilter = 1, ctProgress = 2, ctAbortProgress = 3, ctSteppedProgress = 4,
  ctLog = 5, ctDataLost = 6, ctProcedureProgress = 7, ctStreamError = 8
};
bool CallbackWaitsForAnswer(std::uint16_t Type);

class TVARNEXBaseServerThread;

// What a connection thread takes from its server.
struct TVARNEXServerThreadSettings {
  TVARNEXEngineManager* Engine = nullptr;  // nullptr: the process's engine manager
  // The server's encryption password (its digest keys every connection's cipher).
  std::string EncryptionPassword = DefaultEnginePassword;
  std::uint32_t TimeoutSeconds = 300;  // nothing received for this long closes the connection
  std::int32_t MaxMessageSize = DefaultMaxMessageSize;
  // Server log entries of the thread (category, event type, text).
  std::function<void(TVARNEXBaseServerThread& Thread, TLogCategory Category, TLogEventType Event,
                     const std::string& Text)>
      OnLog;
};

class TVARNEXBaseServerThread : public TVARNEXServerClientThread {
 public:
  TVARNEXBaseServerThread(TVARNEXServerManager* ServerManager, TVARNEXServerSocketWrapper* Listener,
                          TVARNEXServerThreadSettings Settings);
  ~TVARNEXBaseServerThread() override;

  TVARNEXServerManager* ServerManager() const { return FServerManager; }
  TVARNEXEngineManager& Engine() const { return *FEngine; }
  std::int32_t SessionHandle() const { return FSessionHandle; }
  bool InitializingConnection() const { return FInitializingConnection; }
  std::int64_t ClientVersion() const { return FClientVersion; }
  bool ClientEncrypted() const { return FClientEncrypted; }
  int ClientCompression() const { return FClientCompression; }
  const std::string& ClientAddress() const { return FClientAddress; }
  const std::string& ClientUniqueID() const { return FClientUniqueID; }
  const std::string& ClientProcess() const { return FClientProcess; }
  std::uint32_t ClientThread() const { return FClientThread; }

  // ---- Replies (for handlers) -----------------------------------------------------------
  void BeginPack(std::uint16_t ResultCode = 0) { FWriter.BeginPack(ResultCode); }
  void Pack(const void* Buffer, std::uint32_t Size) { FWriter.Pack(Buffer, Size); }
  void PackString(const std::string& Text) { FWriter.PackString(Text); }
  template <typename T>
  void PackValue(T Value) { FWriter.PackValue(Value); }
  // Compression at the client's level, encryption once the connection is set up.
  void EndPack();
  // Sends the packed reply; false (connection closed) when it did not all go out.
  bool Send();
  // An error reply for the exception, logged as "Engine error [...]" (not for 8708, 8709,
  // 8710 and 9729).
  void SendException(const std::exception& E, const std::string& AdditionalInfo = {});
  // Error 11308 for a code this thread does not serve.
  void SendInvalidRequest();

  // ---- Request items (for handlers) ------------------------------------------------------
  std::int32_t Unpack(void* Buffer, std::uint32_t Capacity) { return FReader.Unpack(Buffer, Capacity); }
  std::string UnpackString() { return FReader.UnpackString(); }
  void SkipUnpack() { FReader.SkipUnpack(); }
  template <typename T>
  T UnpackValue() { return FReader.template UnpackValue<T>(); }
  TVARNEXMessageReader& Request() { return FReader; }

  // ---- Server callbacks ---------------------------------------------------------------
  bool CallbackPassword();
  bool CallbackFilter(const void* Record, std::uint32_t RecordSize, std::int32_t RecordNumber,
                      std::int32_t CursorHandle);
  void CallbackProgress(std::uint16_t PercentDone);
  void CallbackAbortProgress(std::uint16_t PercentDone, bool& Abort);
  void CallbackSteppedProgress(const std::string& Step, std::uint16_t PercentDone);
  void CallbackLog(const std::string& Text);
  void CallbackDataLost(std::uint8_t Cause, const std::string& Context, bool& Continue, bool& StopAsking);
  void CallbackProcedureProgress(const std::string& Status, std::uint16_t PercentDone, bool& Abort);
  // Sends a callback whose items PackItems adds; for a waiting type serves the client until
  // its answer arrives: true with the answer's items ready to unpack, false for the
  // refusing default.
  bool ServerCallback(std::uint16_t Type, const std::function<void()>& PackItems);

  void CloseConnection();

 protected:
  void ClientExecute() override;
  // Start and end of a connection.
  virtual void Initialize();
  virtual void Reset();
  // Serves one request code: reads its items and builds the reply. The base answers 11308.
  virtual void HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t CallbackType);
  virtual void LogEvent(TLogCategory Category, TLogEventType Event, const std::string& Text);

  void ProcessReceive();
  TVARNEXReceiveResult Receive();
  // Milliseconds the next message may take to arrive (the settings' time-out).
  virtual std::uint32_t ReceiveTimeout();
  // Decrypts (when set up), inflates and takes the client's compression level; false for a
  // broken message.
  bool UnpackRequest();
  // The reply being built, kept aside around a callback (callbacks may nest).
  void SaveReply(TVARNEXMessageWriter::TSaved& Saved) { FWriter.Save(Saved); }
  void RestoreReply(TVARNEXMessageWriter::TSaved& Saved) { FWriter.Restore(Saved); }
  bool ReceiveCallback(std::uint16_t CallbackType);

  // Handshake state the connect and reconnect handlers set.
  std::int32_t FSessionHandle = 0;
  bool FCloseAfterSend = false;
  std::int64_t FClientVersion = 0;
  bool FClientEncrypted = false;
  std::string FClientUniqueID, FClientProcess;
  std::uint32_t FClientThread = 0;

 private:
  TVARNEXCryptoContext* ActiveCipher();
  bool Alive();

  TVARNEXServerManager* FServerManager;
  TVARNEXServerThreadSettings FSettings;
  TVARNEXEngineManager* FEngine;
  bool FInitializingConnection = false;
  int FClientCompression = 0;
  std::string FClientAddress;
  TVARNEXCryptoContext FServerCipher, FCipher;
  TVARNEXMessageReader FReader;
  TVARNEXMessageWriter FWriter;
};

}  // namespace varnex
