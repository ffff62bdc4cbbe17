#include "engine/server/varnexsv_remote.h"

#include <algorithm>

#include <unistd.h>

#include <chrono>

#include "engine/storage/varnexen_database.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_errorhook.h"
#include "platform/db/sysutils.h"
#include "platform/machine.h"

namespace varnex {

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t MillisecondsSince(Clock::time_point start) {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string MachineNameText() {
  std::string name;
  if (!platform::MachineName(&name).ok() || name.empty()) name = "LOCALHOST";
  return name;
}

}  // namespace

// ---- Ping thread -----------------------------------------------------------------------

TVARNEXPingThread::TVARNEXPingThread(TVARNEXRemoteSessionClient& Session)
    : TVARNEXThread(tpLower), FSession(Session) {}

TVARNEXPingThread::~TVARNEXPingThread() {
  if (Started() && !IsCurrentThread()) {
    Terminate();
    WaitFor();
  }
}

void TVARNEXPingThread::Terminate() {
  TVARNEXThread::Terminate();
  FEvent.Signal();
}

void TVARNEXPingThread::Execute() {
  while (!Terminated()) {
    if (FEvent.WaitFor(InfiniteTimeout) != wrSignaled) break;
    if (Terminated()) break;
    FSession.Ping();
    FSession.FPinging.store(false);
  }
}

// ---- Session ---------------------------------------------------------------------------

TVARNEXRemoteSessionClient::TVARNEXRemoteSessionClient(TVARNEXSessionManager& Session,
                                                       const TVARNEXRemoteSettings& Settings)
    : FSession(Session),
      FEngine(Session.EngineManager() ? *Session.EngineManager() : *EngineManager()),
      FSettings(Settings),
      FWriter(FEngine),
      FReader(FEngine, Settings.MaxMessageSize) {
  FSettings.Compression = std::min<std::uint8_t>(FSettings.Compression, 9);
}

TVARNEXRemoteSessionClient::~TVARNEXRemoteSessionClient() {
  StopPing();
  try {
    Disconnect();
  } catch (...) {
    RecordSwallowedError("TVARNEXRemoteSessionClient: disconnecting");
  }
}

std::string TVARNEXRemoteSessionClient::ProcessText() {
  return MachineNameText() + std::to_string(getpid());
}

std::string TVARNEXRemoteSessionClient::RemoteLocation() const {
  return FSettings.Host.empty() ? FSettings.Address : FSettings.Host;
}

void TVARNEXRemoteSessionClient::RaiseRemote(std::uint16_t Code, const std::string& UserName) {
  TVARNEXErrorDetails details;
  details.RemoteName = RemoteLocation();
  details.UserName = UserName;
  FEngine.RaiseError(Code, details);
}

void TVARNEXRemoteSessionClient::SilentAbort() { throw platform::db::EAbort(); }

// ---- Connection ------------------------------------------------------------------------

void TVARNEXRemoteSessionClient::OpenSocket(TTraceEventType Event) {
  const auto start = Clock::now();
  try {
    if (!FEngine.ClientSocketFactory) throw EVARNEXSocketException("No socket transport installed");
    FSocket = FEngine.ClientSocketFactory();
    FSocket->SetPort(FSettings.Port);
    FSocket->SetHost(FSettings.Host);
    FSocket->SetAddress(FSettings.Address);
    FSocket->SetService(FSettings.Service);
    FSocket->Open(false);
  } catch (const EVARNEXEngineError&) {
    Disconnect();
    throw;
  } catch (const std::exception&) {
    Disconnect();
    RaiseRemote(VARNEX_REMOTECONNECT);
  }
  FConnected.store(true);
  Trace(Event, MillisecondsSince(start));
}

void TVARNEXRemoteSessionClient::Connect() {
  if (Connected()) return;
  FReconnectStopAsking = false;
  FRemoteID = 0;
  FRemoteUniqueID.clear();
  OpenSocket(teConnect);
  try {
    MakeWireCipher(FEngine, FSettings.EncryptPassword, FCipher);
  } catch (const std::exception&) {
    Disconnect();
    RaiseRemote(VARNEX_REMOTECONNECT);
  }
  Initializing([&] { ConnectSession(); });
}

void TVARNEXRemoteSessionClient::Initializing(const std::function<void()>& Exchange) {
  FInitializingConnection = true;
  try {
    Exchange();
  } catch (...) {
    FInitializingConnection = false;
    throw;
  }
  FInitializingConnection = false;
}

void TVARNEXRemoteSessionClient::ConnectSession() {
  TVARNEXSectionGuard guard(FSessionLock);
  FWriter.BeginPack(REQUEST_CONNECTPARAMS);
  FWriter.PackValue(EngineWireVersion);
  FWriter.PackValue<std::uint8_t>(FSettings.Encrypted ? 1 : 0);
  FWriter.PackString(ProcessText());
  FWriter.PackValue(static_cast<std::uint32_t>(gettid()));
  EndPack();
  Send();
  const std::uint16_t code = ReceiveReply();
  if (code != 0) {
    Disconnect();
    RaiseRemote(code);
  }
  try {
    FRemoteID = FReader.UnpackValue<std::int32_t>();
    FRemoteEngineVersion = FReader.UnpackValue<std::int64_t>();
    FRemoteEngineBuildNumber =
        FRemoteEngineVersion >= WireVersionBuildNumber ? FReader.UnpackValue<std::int32_t>() : 0;
    FReader.SkipUnpack();
    FRemoteUniqueID = FRemoteEngineVersion >= WireVersionUniqueID ? FReader.UnpackString() : std::string();
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TVARNEXRemoteSessionClient::Disconnect() {
  FReader.DropKept();
  if (!FConnected.load()) {
    FSocket.reset();
    return;
  }
  const auto start = Clock::now();
  if (FSocket) FSocket->Close();
  FConnected.store(false);
  Trace(teDisconnect, MillisecondsSince(start));
  FSocket.reset();
}

void TVARNEXRemoteSessionClient::CheckConnection(bool Interactive) {
  if (Connected()) return;
  if (Interactive) HandleReconnect();
  else ReconnectNow();
}

void TVARNEXRemoteSessionClient::HandleReconnect() {
  if (FReconnectStopAsking) SilentAbort();
  bool proceed = true;
  if (FSession.OnReconnect) {
    FSession.OnReconnect(proceed, FReconnectStopAsking);
    if (!proceed) SilentAbort();
    FReconnectStopAsking = false;
  }
  ReconnectNow();
}

bool TVARNEXRemoteSessionClient::Reconnect() {
  try {
    HandleReconnect();
  } catch (const platform::db::EAbort&) {
    return false;
  }
  return true;
}

void TVARNEXRemoteSessionClient::ReconnectNow() {
  if (Connected()) return;
  OpenSocket(teReconnect);
  Initializing([&] { ReconnectSession(); });
}

void TVARNEXRemoteSessionClient::ReconnectSession() {
  TVARNEXSectionGuard guard(FSessionLock);
  // The interrupted request goes out again afterwards.
  TVARNEXMessageWriter::TSaved saved;
  const TVARNEXMessageHeader lastHeader = FLastRequestHeader;
  FWriter.Save(saved);
  std::uint16_t code;
  try {
    FWriter.BeginPack(REQUEST_RECONNECT);
    FWriter.PackValue(EngineWireVersion);
    FWriter.PackValue(FRemoteID);
    FWriter.PackValue<std::uint8_t>(FSettings.Encrypted ? 1 : 0);
    FWriter.PackString(ProcessText());
    FWriter.PackValue(static_cast<std::uint32_t>(gettid()));
    if (FRemoteEngineVersion >= WireVersionUniqueID) FWriter.PackString(FRemoteUniqueID);
    EndPack();
    Send();
    code = ReceiveReply();
  } catch (...) {
    FWriter.Restore(saved);
    FLastRequestHeader = lastHeader;
    throw;
  }
  FWriter.Restore(saved);
  FLastRequestHeader = lastHeader;
  if (code != 0) {
    Disconnect();
    RaiseRemote(code);
  }
}

void TVARNEXRemoteSessionClient::Login() {
  TVARNEXSectionGuard guard(FSessionLock);
  std::string user = FSettings.UserName, password = FSettings.Password;
  bool trySettings = !user.empty() && !password.empty();
  for (int refusals = 0;;) {
    if (!trySettings && !(FSession.OnLogin && FSession.OnLogin(user, password))) {
      Disconnect();
      SilentAbort();
    }
    trySettings = false;
    const TVARNEXByteBuffer block = BuildLoginBlock(FEngine, FCipher, user, password);
    FWriter.BeginPack(REQUEST_LOGIN);
    FWriter.PackValue(static_cast<std::int32_t>(block.size()));
    FWriter.Pack(block.data(), static_cast<std::uint32_t>(block.size()));
    EndPack();
    Send();
    const std::uint16_t code = ReceiveReply();
    if (code == 0) {
      FSettings.UserName = user;
      FSettings.Password = password;
      FLoggedIn.store(true);
      StartPing();
      return;
    }
    if (code != VARNEX_REMOTEINVLOGIN) {
      Disconnect();
      RaiseRemote(code, user);
    }
    user.clear();
    password.clear();
    if (++refusals >= 3) {
      Disconnect();
      RaiseRemote(VARNEX_REMOTEINVLOGIN);
    }
  }
}

void TVARNEXRemoteSessionClient::Logout() {
  if (!LoggedIn()) return;
  StopPing();
  try {
    TVARNEXSectionGuard guard(FSessionLock);
    CheckConnection(true);
    FWriter.BeginPack(REQUEST_LOGOUT);
    EndPack();
    bool sent = SendOnly();
    if (!sent) {
      Disconnect();
      HandleReconnect();
      sent = SendOnly();
    }
    if (sent) FLoggedIn.store(false);
    Disconnect();
  } catch (...) {
    // A logout never fails: the server drops the session by itself.
  }
}

// ---- Requests --------------------------------------------------------------------------

void TVARNEXRemoteSessionClient::EndRequest() {
  FWriter.Shrink();
  FReader.Shrink();
  FSessionLock.Leave();
}

void TVARNEXRemoteSessionClient::SetRequestCode(std::uint32_t Code) {
  FWriter.BeginPack(static_cast<std::uint16_t>(Code));
}

void TVARNEXRemoteSessionClient::EndPack() {
  TVARNEXFrameOptions options;
  options.Compression = FSettings.Compression;
  options.PeerVersion = FRemoteEngineVersion != 0 ? FRemoteEngineVersion : EngineWireVersion;
  options.Cipher = FSettings.Encrypted && !FInitializingConnection ? &FCipher : nullptr;
  FWriter.EndPack(options);
  FLastRequestHeader = FWriter.Header();
}

void TVARNEXRemoteSessionClient::Progress(const std::function<void(std::int32_t, std::uint16_t)>& Hook,
                                          std::int32_t Done, std::int32_t Total, int& LastPercent) {
  if (!Hook || FPinging.load()) return;
  const int percent = Total > 0 ? static_cast<int>(static_cast<std::int64_t>(Done) * 100 / Total) : 0;
  if (LastPercent < 0 || percent >= LastPercent + FSession.ProgressPercent() || (percent == 100 && LastPercent != 100)) {
    LastPercent = percent;
    Hook(Done, static_cast<std::uint16_t>(percent));
  }
}

bool TVARNEXRemoteSessionClient::SendOnly() {
  if (!FSocket || !Connected()) return false;
  const auto start = Clock::now();
  int last = -1;
  Progress(FSession.OnSend, 0, 1, last);
  const bool sent = SendMessage(FSocket->Wrapper(), FWriter.Data(), FWriter.TotalSize(), {},
                                [&](std::int32_t done, std::int32_t total) { Progress(FSession.OnSend, done, total, last); });
  if (sent) Trace(teRequest, MillisecondsSince(start));
  return sent;
}

void TVARNEXRemoteSessionClient::Send() {
  if (!SendOnly()) {
    Disconnect();
    RaiseRemote(VARNEX_REMOTECOMMLOST);
  }
}

void TVARNEXRemoteSessionClient::SendRequest() { Send(); }

void TVARNEXRemoteSessionClient::AnswerCallback(std::uint8_t Value) {
  FWriter.BeginPack(REQUEST_CALLBACKRESPONSE);
  FWriter.PackValue(Value);
  EndPack();
  Send();
}

std::uint16_t TVARNEXRemoteSessionClient::ReceiveReply() {
  for (;;) {
    if (!FSocket || !Connected()) {
      Disconnect();
      RaiseRemote(VARNEX_REMOTECOMMLOST);
    }
    const auto start = Clock::now();
    int last = -1;
    const TVARNEXReceiveResult result = ReceiveMessage(
        FSocket->Wrapper(), FReader, static_cast<std::uint32_t>(FSettings.TimeOut) * 1000, {},
        [&](std::int32_t done, std::int32_t total) { Progress(FSession.OnReceive, done, total, last); });
    if (result == rrTimeout) {
      bool stayConnected = false;
      if (FSession.OnTimeout) FSession.OnTimeout(stayConnected);
      if (!stayConnected) {
        Disconnect();
        SilentAbort();
      }
      continue;
    }
    TVARNEXCryptoContext* cipher = FSettings.Encrypted && !FInitializingConnection ? &FCipher : nullptr;
    if (result != rrComplete || !FReader.Decode(cipher)) {
      Disconnect();
      RaiseRemote(VARNEX_REMOTECOMMLOST);
    }
    Trace(teReply, MillisecondsSince(start));
    const std::uint16_t code = FReader.Code();
    if (code != VARNEX_REMOTECALLBACK) return code;
    FCallbackType = FReader.UnpackValue<std::uint16_t>();
    if (FCallbackType == 0) {
      AnswerCallback(FSession.AskForPassword() ? 1 : 0);
    } else if (FCallbackType == 7) {
      const std::string status = FReader.UnpackString();
      const auto percent = FReader.UnpackValue<std::uint16_t>();
      bool abort = FReader.UnpackValue<std::uint8_t>() != 0;
      FSession.DoProcedureProgress(status, percent, abort);
      AnswerCallback(abort ? 1 : 0);
    } else {
      return code;
    }
  }
}

void TVARNEXRemoteSessionClient::SendReceive() {
  for (int attempt = 1;; ++attempt) {
    try {
      Send();
      ReceiveReply();
      return;
    } catch (const platform::db::EAbort&) {
      RaiseRemote(VARNEX_REMOTECOMMLOST);
    } catch (...) {
      if (attempt > 1) throw;
    }
    try {
      HandleReconnect();
    } catch (const platform::db::EAbort&) {
      RaiseRemote(VARNEX_REMOTECOMMLOST);
    }
  }
}

void TVARNEXRemoteSessionClient::CheckForException() {
  const std::uint16_t code = FReader.Code();
  if (code == 0) return;
  TVARNEXErrorDetails details;
  try {
    UnpackException(FReader, FRemoteEngineVersion, details);
  } catch (const EVARNEXEngineError&) {
    // A refusal carries the code alone.
  }
  details.RemoteName = RemoteLocation();
  FEngine.RaiseError(code, details);
}

void TVARNEXRemoteSessionClient::SimpleRequest(std::uint16_t Code, const std::function<void()>& PackItems) {
  BeginRequest();
  try {
    CheckConnection(true);
    FWriter.BeginPack(Code);
    if (PackItems) PackItems();
    EndPack();
    SendReceive();
    CheckForException();
  } catch (...) {
    EndRequest();
    throw;
  }
  FSessionLock.Leave();
}

void TVARNEXRemoteSessionClient::SetSessionParams() {
  SimpleRequest(REQUEST_SESSIONPARAMS, [&] {
    FWriter.PackValue<std::uint8_t>(FSession.ForceBufferFlush());
    FWriter.PackValue<std::uint8_t>(FSession.StrictChangeDetection());
    FWriter.PackValue(FSession.LockRetries());
    FWriter.PackValue(FSession.LockWait());
    FWriter.PackValue(FSession.LockProtocol());
    FWriter.PackValue(FSession.Progress());
  });
}

void TVARNEXRemoteSessionClient::RemoveAllRemoteMemoryTables() {
  if (FRemoteEngineVersion < WireVersionDropMemTables) return;
  SimpleRequest(REQUEST_DELALLMEMTABLES, [&] { FWriter.PackString(MachineNameText()); });
}

void TVARNEXRemoteSessionClient::OpenDataDir(TVARNEXDatabaseManager& Database, bool KeepSharedTablesOpen) {
  BeginRequest();
  try {
    SimpleRequest(REQUEST_OPENDATADIR, [&] {
      FWriter.PackString(Database.Name());
      if (FRemoteEngineVersion >= 41700) FWriter.PackValue<std::uint8_t>(KeepSharedTablesOpen);
    });
    Database.RemoteID = FReader.UnpackValue<std::uint32_t>();
    Database.ReadOnly = FReader.UnpackValue<std::uint8_t>() != 0;
  } catch (...) {
    EndRequest();
    throw;
  }
  EndRequest();
}

void TVARNEXRemoteSessionClient::CloseDataDir(TVARNEXDatabaseManager& Database) {
  SimpleRequest(REQUEST_CLOSEDATADIR, [&] { FWriter.PackValue(Database.RemoteID); });
}

void TVARNEXRemoteSessionClient::AddPassword(const std::string& Text) {
  SimpleRequest(REQUEST_ADDPASSWORD, [&] { FWriter.PackString(Text); });
}

void TVARNEXRemoteSessionClient::DeletePassword(const std::string& Text) {
  SimpleRequest(REQUEST_DELPASSWORD, [&] { FWriter.PackString(Text); });
}

void TVARNEXRemoteSessionClient::DeleteAllPasswords() { SimpleRequest(REQUEST_DELALLPASSWORDS, {}); }

// ---- Ping ------------------------------------------------------------------------------

void TVARNEXRemoteSessionClient::SetLiveSettings(const TVARNEXRemoteSettings& Settings) {
  FSessionLock.Enter();
  FSettings.Compression = std::min<std::uint8_t>(Settings.Compression, 9);
  FSettings.Tracing = Settings.Tracing;
  FSettings.TimeOut = Settings.TimeOut;
  FSessionLock.Leave();
  // Outside the request lock: stopping the ping thread waits for a ping that may want it.
  if (Settings.Ping != FSettings.Ping || Settings.PingInterval != FSettings.PingInterval) {
    FSettings.PingInterval = Settings.PingInterval;
    SetPing(Settings.Ping);
  }
}

void TVARNEXRemoteSessionClient::SetPing(bool Value) {
  FSettings.Ping = Value;
  StopPing();
  StartPing();
}

void TVARNEXRemoteSessionClient::SetPingInterval(std::uint16_t Seconds) {
  FSettings.PingInterval = Seconds;
  StopPing();
  StartPing();
}

void TVARNEXRemoteSessionClient::StartPing() {
  if (!LoggedIn() || !FSettings.Ping || FSettings.PingInterval == 0) return;
  if (!FPingThread) {
    FPingThread = std::make_unique<TVARNEXPingThread>(*this);
    FPingThread->Start();
  }
  FPingTimer.SetOnTimer([this](TVARNEXThreadTimer*) {
    if (!FPinging.exchange(true)) FPingThread->Wake();
  });
  FPingTimer.SetInterval(static_cast<std::int32_t>(FSettings.PingInterval) * 1000);
  FPingTimer.SetEnabled(true);
}

void TVARNEXRemoteSessionClient::StopPing() {
  FPingTimer.SetEnabled(false);  // waits for a running timer handler
  if (FPingThread) {
    FPingThread->Terminate();
    FPingThread->WaitFor();
    FPingThread.reset();
  }
  FPinging.store(false);
}

void TVARNEXRemoteSessionClient::Ping() {
  BeginRequest();
  try {
    CheckConnection(false);
    FWriter.BeginPack(REQUEST_PING);
    EndPack();
    if (!SendOnly()) {
      Disconnect();
      ReconnectNow();
      FWriter.BeginPack(REQUEST_PING);
      EndPack();
      SendOnly();
    }
  } catch (...) {
    // A ping that does not go out is tried again at the next interval.
  }
  EndRequest();
}

// ---- Trace -----------------------------------------------------------------------------

void TVARNEXRemoteSessionClient::Trace(TTraceEventType Event, std::uint32_t Elapsed) {
  if (!FSettings.Tracing || !FSession.OnTrace) return;
  TVARNEXTraceRecord record;
  record.DateTime = UTCNow();
  record.EventType = Event;
  record.ElapsedTime = Elapsed;
  record.RemoteEncryption = FSettings.Encrypted;
  record.RemoteCompression = FSettings.Compression;
  record.RemoteHost.Assign(FSettings.Host);
  record.RemoteAddress.Assign(FSettings.Address);
  record.RemotePort = FSettings.Port;
  record.RemoteService.Assign(FSettings.Service);
  record.RemoteUser.Assign(FSettings.UserName);
  if (Event == teRequest) {
    record.RemoteRequestID = FLastRequestHeader.Code;
    record.RemoteRequestName.Assign(TVARNEXEngineManager::TranslateRequestConstant(FLastRequestHeader.Code));
    record.RemoteRequestSize = FLastRequestHeader.TotalSize;
  } else if (Event == teReply) {
    record.RemoteReplyResultID = FReader.Code();
    record.RemoteReplyResultName.Assign(TVARNEXEngineManager::TranslateErrorConstant(FReader.Code()));
    record.RemoteReplySize = FReader.Header().TotalSize;
  }
  try {
    FSession.OnTrace(record);
  } catch (...) {
    RecordSwallowedError("TVARNEXRemoteSessionClient: OnTrace");
  }
}

// ---- Installation ----------------------------------------------------------------------

void TVARNEXRemoteSessionClient::TReplyItems::Unpack(void* Buffer, std::size_t Size) {
  const auto capacity = static_cast<std::uint32_t>(std::min<std::size_t>(Size, UINT32_MAX));
  FSession.FReader.Unpack(Buffer, capacity);
}

bool TVARNEXRemoteSessionClient::TReplyItems::ReplyHasTablePassword() const {
  // Servers from 4.16 on put a password item (always empty from ours) into the static block.
  return FSession.FRemoteEngineVersion >= 41600;
}

void InstallRemoteTransport(TVARNEXEngineManager& Engine) {
  Engine.ClientSocketFactory = NewClientSocket;
  Engine.RemoteSessionFactory = [](TVARNEXSessionManager& Session, const TVARNEXRemoteSettings& Settings) {
    return std::unique_ptr<TVARNEXRemoteSession>(new TVARNEXRemoteSessionClient(Session, Settings));
  };
}

}  // namespace varnex
