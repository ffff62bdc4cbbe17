#include "engine/server/varnexsv_thread.h"

#include "engine/support/varnexlb_errorhook.h"

namespace varnex {

bool CallbackWaitsForAnswer(std::uint16_t Type) {
  return Type != ctProgress && Type != ctSteppedProgress && Type != ctLog;
}

TVARNEXBaseServerThread::TVARNEXBaseServerThread(TVARNEXServerManager* ServerManager,
                                                 TVARNEXServerSocketWrapper* Listener,
                                                 TVARNEXServerThreadSettings Settings)
    : TVARNEXServerClientThread(Listener),
      FServerManager(ServerManager),
      FSettings(std::move(Settings)),
      FEngine(FSettings.Engine ? FSettings.Engine : EngineManager()),
      FReader(*FEngine, FSettings.MaxMessageSize),
      FWriter(*FEngine) {
  MakeWireCipher(*FEngine, FSettings.EncryptionPassword, FServerCipher);
}

TVARNEXBaseServerThread::~TVARNEXBaseServerThread() {
  // The loop uses this class's members: stop it before they go.
  if (Started() && !IsCurrentThread()) {
    Terminate();
    WaitFor();
  }
}

bool TVARNEXBaseServerThread::Alive() {
  return !Terminated() && ClientSocketWrapper() && ClientSocketWrapper()->Connected();
}

TVARNEXCryptoContext* TVARNEXBaseServerThread::ActiveCipher() {
  return FClientEncrypted && !FInitializingConnection ? &FCipher : nullptr;
}

void TVARNEXBaseServerThread::LogEvent(TLogCategory Category, TLogEventType Event, const std::string& Text) {
  if (FSettings.OnLog) FSettings.OnLog(*this, Category, Event, Text);
}

// ---- Connection loop -------------------------------------------------------------------

void TVARNEXBaseServerThread::Initialize() {
  FInitializingConnection = true;
  FSessionHandle = 0;
  FCloseAfterSend = false;
  FClientAddress = ClientSocketWrapper()->RemoteAddress();
  FClientUniqueID.clear();
  FClientProcess.clear();
  FClientThread = 0;
  FClientVersion = 0;
  FClientEncrypted = false;
  FClientCompression = 0;
  FCipher = FServerCipher;
  FReader.DropKept();
}

void TVARNEXBaseServerThread::Reset() {
  FCipher.clear();
  FReader.DropKept();
  FReader.Shrink();
  FWriter.Shrink();
  FInitializingConnection = false;
  FCloseAfterSend = false;
}

void TVARNEXBaseServerThread::ClientExecute() {
  try {
    if (!Alive()) return;
    Initialize();
    while (Alive()) {
      TVARNEXReceiveResult result;
      try {
        result = Receive();
      } catch (const std::exception& e) {
        LogEvent(lcError, leNone, std::string("Internal error receiving request [") + e.what() + "]");
        CloseConnection();
        break;
      }
      if (result != rrComplete) {
        CloseConnection();
        break;
      }
      try {
        ProcessReceive();
      } catch (const std::exception& e) {
        LogEvent(lcError, leNone, std::string("Engine error [") + e.what() + "]");
        LogEvent(lcError, leNone, std::string("Internal error processing request [") + e.what() + "]");
        CloseConnection();
      }
    }
    Reset();
  } catch (const std::exception& e) {
    LogEvent(lcError, leNone, std::string("Internal error [") + e.what() + "]");
  }
}

TVARNEXReceiveResult TVARNEXBaseServerThread::Receive() {
  return ReceiveMessage(*ClientSocketWrapper(), FReader, ReceiveTimeout(), [this] { return !Terminated(); });
}

std::uint32_t TVARNEXBaseServerThread::ReceiveTimeout() { return FSettings.TimeoutSeconds * 1000; }

bool TVARNEXBaseServerThread::UnpackRequest() {
  if (!FReader.Decode(ActiveCipher())) return false;
  FClientCompression = ConfiguredCompression(FReader.Header().Compression);
  return true;
}

void TVARNEXBaseServerThread::ProcessReceive() {
  if (!UnpackRequest()) {
    CloseConnection();
    return;
  }
  const std::uint16_t code = FReader.Code();
  HandleReceive(code, false, 0);
  if (Alive() && code != REQUEST_PING && code != REQUEST_LOGOUT) {
    if (!Send() || FCloseAfterSend) CloseConnection();
  }
  FReader.Shrink();
  FWriter.Shrink();
}

void TVARNEXBaseServerThread::HandleReceive(std::uint16_t, bool, std::uint16_t) { SendInvalidRequest(); }

void TVARNEXBaseServerThread::CloseConnection() {
  if (ClientSocketWrapper()) ClientSocketWrapper()->Shutdown();
}

// ---- Replies ---------------------------------------------------------------------------

void TVARNEXBaseServerThread::EndPack() {
  FWriter.EndPack({FClientCompression, FClientVersion, true, ActiveCipher()});
}

bool TVARNEXBaseServerThread::Send() {
  const bool sent = Alive() && SendMessage(*ClientSocketWrapper(), FWriter.Data(), FWriter.TotalSize(),
                                           [this] { return !Terminated(); });
  FInitializingConnection = false;
  return sent;
}

void TVARNEXBaseServerThread::SendException(const std::exception& E, const std::string& AdditionalInfo) {
  BeginPack();
  FWriter.SetCode(PackException(FWriter, E, FClientVersion));
  EndPack();
  const auto* engineError = dynamic_cast<const EVARNEXEngineError*>(&E);
  const std::uint16_t code = engineError ? engineError->ErrorCode : 0;
  if (code != VARNEX_KEYORRECDELETED && code != VARNEX_NOCURRREC && code != VARNEX_RECNOTFOUND &&
      code != VARNEX_KEYVIOL) {
    std::string text = std::string("Engine error [") + E.what() + "]";
    if (!AdditionalInfo.empty()) text += " Additional info [" + AdditionalInfo + "]";
    LogEvent(lcError, leNone, text);
  }
}

void TVARNEXBaseServerThread::SendInvalidRequest() {
  TVARNEXLastError details;
  details.ErrorNumber = VARNEX_REMOTEINVREQUEST;
  const EVARNEXEngineError error(VARNEX_REMOTEINVREQUEST, details);
  BeginPack();
  FWriter.SetCode(PackException(FWriter, error, FClientVersion));
  EndPack();
}

// ---- Server callbacks ------------------------------------------------------------------

bool TVARNEXBaseServerThread::ReceiveCallback(std::uint16_t CallbackType) {
  while (Alive()) {
    if (Receive() != rrComplete || !UnpackRequest()) return false;
    const std::uint16_t code = FReader.Code();
    if (code == REQUEST_CALLBACKRESPONSE) return true;
    HandleReceive(code, true, CallbackType);
    if (code != REQUEST_PING && code != REQUEST_LOGOUT && Alive() && !Send()) {
      CloseConnection();
      return false;
    }
  }
  return false;
}

bool TVARNEXBaseServerThread::ServerCallback(std::uint16_t Type, const std::function<void()>& PackItems) {
  if (!Alive()) return false;
  TVARNEXMessageWriter::TSaved saved;
  SaveReply(saved);
  bool answered = false;
  try {
    BeginPack(VARNEX_REMOTECALLBACK);
    PackValue(Type);
    if (PackItems) PackItems();
    EndPack();
    if (!Send()) {
      CloseConnection();
    } else if (CallbackWaitsForAnswer(Type)) {
      answered = ReceiveCallback(Type);
    }
  } catch (...) {
    RestoreReply(saved);
    throw;
  }
  RestoreReply(saved);
  return answered;
}

bool TVARNEXBaseServerThread::CallbackPassword() {
  return ServerCallback(ctPassword, {}) && UnpackValue<std::uint8_t>() != 0;
}

bool TVARNEXBaseServerThread::CallbackFilter(const void* Record, std::uint32_t RecordSize,
                                             std::int32_t RecordNumber, std::int32_t CursorHandle) {
  return ServerCallback(ctFilter, [&] {
           Pack(Record, RecordSize);
           PackValue(RecordNumber);
           if (FClientVersion >= 44000) PackValue(CursorHandle);
         }) && UnpackValue<std::uint8_t>() != 0;
}

void TVARNEXBaseServerThread::CallbackProgress(std::uint16_t PercentDone) {
  ServerCallback(ctProgress, [&] { PackValue(PercentDone); });
}

void TVARNEXBaseServerThread::CallbackAbortProgress(std::uint16_t PercentDone, bool& Abort) {
  const std::uint8_t flag = Abort ? 1 : 0;
  Abort = !ServerCallback(ctAbortProgress, [&] {
            PackValue(PercentDone);
            PackValue(flag);
          }) || UnpackValue<std::uint8_t>() != 0;
}

void TVARNEXBaseServerThread::CallbackSteppedProgress(const std::string& Step, std::uint16_t PercentDone) {
  ServerCallback(ctSteppedProgress, [&] {
    PackString(Step);
    PackValue(PercentDone);
  });
}

void TVARNEXBaseServerThread::CallbackLog(const std::string& Text) {
  ServerCallback(ctLog, [&] { PackString(Text); });
}

void TVARNEXBaseServerThread::CallbackDataLost(std::uint8_t Cause, const std::string& Context, bool& Continue,
                                               bool& StopAsking) {
  const std::uint8_t continueFlag = Continue ? 1 : 0, stopFlag = StopAsking ? 1 : 0;
  if (!ServerCallback(ctDataLost, [&] {
        PackValue(Cause);
        PackString(Context);
        PackValue(continueFlag);
        PackValue(stopFlag);
      })) {
    Continue = false;
    return;
  }
  Continue = UnpackValue<std::uint8_t>() != 0;
  StopAsking = UnpackValue<std::uint8_t>() != 0;
}

void TVARNEXBaseServerThread::CallbackProcedureProgress(const std::string& Status, std::uint16_t PercentDone,
                                                        bool& Abort) {
  const std::uint8_t flag = Abort ? 1 : 0;
  Abort = !ServerCallback(ctProcedureProgress, [&] {
            PackString(Status);
            PackValue(PercentDone);
            PackValue(flag);
          }) || UnpackValue<std::uint8_t>() != 0;
}

}  // namespace varnex
