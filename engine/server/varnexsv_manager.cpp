/*
 * Runs the two listeners of the server and keeps the registry of sessions that outlive their
 * connections. A connection thread gets a session from the connect methods, loses it on disconnect
 * and can take it up again by handle and identity; a timer sweeps out sessions that stay
 * unconnected. FSessionsLock guards the slots, and each session has its own lock for its state.
 * Code that looks a session up tries the session lock while holding the registry lock, and a
 * session is unregistered under the exclusive registry lock before it is deleted. Log entries from
 * the manager and its threads meet in LogEvent.
 */
#include "engine/server/varnexsv_manager.h"

#include <strings.h>
#include <sys/random.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "engine/server/varnexsv_serverthread.h"
#include "engine/server/varnexsv_session.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

namespace {

using TClock = std::chrono::steady_clock;

// What brings its own trailing blank, so "Starting", "server ", an empty address and port 5000
// give "Starting server on all addresses and port 5000".
std::string ListenerText(const char* Verb, const char* What, const std::string& Address,
                         std::int32_t Port) {
  std::string text = std::string(Verb) + " " + What + "on ";
  text += Address.empty() ? std::string("all addresses") : "address " + Address;
  return text + " and port " + std::to_string(Port);
}

// A GUID text from the kernel's random source.
std::string NewUniqueID() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on from the bytes already received. Another error throws, and no identifier is built from
  // a partly filled buffer.
  while (got < sizeof(bytes)) {
    const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("Cannot create a session identifier");
    }
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < sizeof(bytes); ++i) {
    // The dashes fall before bytes 4, 6, 8 and 10, which groups the digits as 8-4-4-4-12. With the
    // braces the text has 32 + 4 + 2 = 38 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 15];
  }
  return text + "}";
}

}  // namespace

// ---- Helpers ---------------------------------------------------------------------------

std::string ServerConfigFileName(const std::string& Name) {
  // A blank name becomes the default one. The extension is added rather than replaced, and
  // compared without regard to case: "main" gives "main.scf", "main.SCF" stays, and "main.txt"
  // gives "main.txt.scf".
  std::string name = TrimText(Name);
  if (name.empty()) name = DefaultServerConfigName;
  const std::string ext = ExtractFileExtension(name);
  if (strcasecmp(ext.c_str(), ".scf") != 0) name += ".scf";
  return name;
}

void SetLogText(std::uint8_t& Length, char* Field, std::size_t Capacity, const std::string& Text) {
  // Text beyond Capacity is cut off. Length is a single byte, so Capacity must not exceed 255; a
  // full field has no terminating zero, which is why GetLogText reads by Length.
  const std::size_t n = std::min(Capacity, Text.size());
  std::fill(Field, Field + Capacity, '\0');
  std::copy_n(Text.data(), n, Field);
  Length = static_cast<std::uint8_t>(n);
}

std::string GetLogText(std::uint8_t Length, const char* Field) { return std::string(Field, Length); }

bool SameIdentity(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  // Differences are gathered over the full length instead of returning at the first one, so the
  // number of steps does not show how many leading characters matched.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < A.size(); ++i)
    diff |= static_cast<unsigned char>(A[i] ^ B[i]);
  return diff == 0;
}

// ---- Sessions --------------------------------------------------------------------------

bool TVARNEXSessionLock::TryLockFor(std::chrono::milliseconds Timeout) {
  std::unique_lock<std::mutex> g(FMutex);
  const std::thread::id me = std::this_thread::get_id();
  // The lock is recursive: its holder gets it again at once and only raises the depth. Each
  // successful call therefore needs its own Unlock.
  if (FDepth > 0 && FOwner == me) {
    ++FDepth;
    return true;
  }
  // The wait tests the depth itself, so a spurious wake-up does no harm. On a timeout the owner
  // and the depth are left as they were.
  if (!FFree.wait_for(g, Timeout, [this] { return FDepth == 0; })) return false;
  FOwner = me;
  FDepth = 1;
  return true;
}

void TVARNEXSessionLock::Unlock() {
  // Notified under the mutex: the next holder may free the session (and this lock) as soon
  // as it has the lock, which it cannot before the mutex is released.
  std::lock_guard<std::mutex> g(FMutex);
  // Going from depth 2 to 1 keeps the lock with its owner; only the step to 0 gives it up and
  // wakes one waiter. The caller must be the holder, as the owner is not compared here.
  if (--FDepth > 0) return;
  FOwner = {};
  FFree.notify_one();
}

TVARNEXBaseSession::TVARNEXBaseSession(TVARNEXTCPServerManager& Manager) : FManager(Manager) {}

void TVARNEXBaseSession::Connect(TVARNEXBaseServerThread* Thread) {
  std::lock_guard<std::mutex> g(FInfoLock);
  FThread.store(Thread);
  FLastConnected = FManager.Clock ? FManager.Clock() : LocalNow();
  // With a null thread only the thread pointer and the connection time change; the details of the
  // previous client stay.
  if (!Thread) return;
  FUserAddress = Thread->ClientAddress();
  FLastAddress = FUserAddress;
  FIsEncrypted = Thread->ClientEncrypted();
  FClientVersion = Thread->ClientVersion();
  FUserProcess = Thread->ClientProcess();
  FUserThread = Thread->ClientThread();
  FThreadID = Thread->ThreadID();
}

void TVARNEXBaseSession::Disconnect() {
  // Another thread's disconnect (an administrator, the manager) ends the connection as well,
  // so that the client's next request reconnects; the connection's own thread ends it itself.
  TVARNEXBaseServerThread* thread = FThread.exchange(nullptr);
  // The exchange gives the thread pointer to one caller only, so two disconnects at once do not
  // both close the connection.
  if (thread && thread->ThreadID() != CurrentThreadID()) thread->CloseConnection();
  std::lock_guard<std::mutex> g(FInfoLock);
  // FLastAddress is kept on purpose: the dead-session log entry and GetServerSessionInfo still
  // report it when the client has gone.
  FUserAddress.clear();
  FThreadID = 0;
}

void TVARNEXBaseSession::SetUserName(const std::string& Name) {
  std::lock_guard<std::mutex> g(FInfoLock);
  FUserName = Name;
}

void TVARNEXBaseSession::CancelProgress() {
  // Closing the connection is the means of cancelling. FindSession calls this without the session
  // lock, which the busy thread holds, so the pointer is read once from the atomic field.
  if (TVARNEXBaseServerThread* thread = FThread.load()) thread->CloseConnection();
}

// ---- Creation --------------------------------------------------------------------------

TVARNEXTCPServerManager::TVARNEXTCPServerManager(TVARNEXEngineManager& Engine,
                                                 const TVARNEXServerSettings& Settings,
                                                 bool StartTimers)
    : FEngine(Engine), FSettings(Settings), FSessions(MaxServerSessions, nullptr) {
  // The file name and password have to be settled before the configuration is created and read. A
  // failed read throws, so a manager is not built on a configuration that could not be loaded.
  FSettings.ConfigFileName = ServerConfigFileName(Settings.ConfigFileName);
  if (FSettings.ConfigPassword.empty()) FSettings.ConfigPassword = DefaultEnginePassword;
  FConfiguration = std::make_unique<TVARNEXFileServerConfiguration>(
      FEngine, [this](TLogCategory c, TLogEventType e, const std::string& t) { ConfigLog(c, e, t); });
  FConfiguration->ConfigFile = FSettings.ConfigFileName;
  FConfiguration->SetPassword(FSettings.ConfigPassword);
  std::string error;
  if (!FConfiguration->ReadFromFile(error)) throw std::runtime_error(error);
  FConfiguration->CheckTemporaryDirectory();
  FEvents = std::make_unique<TVARNEXScheduledEvents>(
      *FConfiguration,
      [this](const std::string& name, bool& completed) { FEngine.ServerScheduledEvent(name, completed); },
      [this](TLogCategory c, TLogEventType e, const std::string& t) { ConfigLog(c, e, t); });

  TVARNEXServerConfig config;
  FConfiguration->GetServer(config);
  // The configured seconds become milliseconds with a minimum of one second: 30 gives 30000, and 0
  // gives 1000 instead of a timer without a pause.
  FDeadSessionTimer.SetInterval(std::max<std::int32_t>(config.DeadSessionInterval, 1) * 1000);
  FDeadSessionTimer.SetOnTimer([this](TVARNEXThreadTimer*) { RemoveDeadSessions(); });
  FScheduledEventTimer.SetInterval(60000);
  FScheduledEventTimer.SetOnTimer([this](TVARNEXThreadTimer*) { FEvents->CheckScheduledEvents(); });
  // Enabled last, because the handlers use FConfiguration and FEvents, which must exist by then.
  // Without StartTimers the intervals and handlers are set but the timers stay off.
  FDeadSessionTimer.SetEnabled(StartTimers);
  FScheduledEventTimer.SetEnabled(StartTimers);
}

TVARNEXTCPServerManager::~TVARNEXTCPServerManager() {
  // The order matters: the timers are switched off first, then the listeners stop, then running
  // events are waited for, and only then are the sessions deleted. The configuration is written
  // last, after these steps have had their chance to change it. Errors from stopping are swallowed
  // because an exception must not leave a destructor.
  FScheduledEventTimer.SetEnabled(false);
  FDeadSessionTimer.SetEnabled(false);
  try {
    StopMainServer();
  } catch (const std::exception&) {
  }
  try {
    StopAdminServer();
  } catch (const std::exception&) {
  }
  FEvents->WaitForRuns();
  {
    std::unique_lock<std::shared_mutex> g(FSessionsLock);
    for (auto*& session : FSessions) {
      delete session;
      session = nullptr;
    }
  }
  FConfiguration->WriteToFile();
}

void TVARNEXTCPServerManager::SetDeadSessionTimerInterval(std::uint32_t Milliseconds) {
  // The cap keeps a large unsigned value from turning negative in the signed interval.
  FDeadSessionTimer.SetInterval(static_cast<std::int32_t>(std::min<std::uint32_t>(Milliseconds, 0x7fffffff)));
}

TVARNEXServerThreadSettings TVARNEXTCPServerManager::ThreadSettings() {
  TVARNEXServerThreadSettings settings;
  settings.Engine = &FEngine;
  settings.EncryptionPassword = FSettings.EncryptionPassword;
  TVARNEXServerConfig config;
  FConfiguration->GetServer(config);
  // A value of 0 or less keeps the default of the thread settings. The configuration is read on
  // each call, so a changed timeout applies to threads created afterwards.
  if (config.ConnectTimeout > 0) settings.TimeoutSeconds = static_cast<std::uint32_t>(config.ConnectTimeout);
  settings.OnLog = [this](TVARNEXBaseServerThread& thread, TLogCategory c, TLogEventType e,
                          const std::string& text) {
    TVARNEXLogDetails details;
    details.ClientVersion = thread.ClientVersion();
    details.ClientAddress = thread.ClientAddress();
    details.ClientEncrypted = thread.ClientEncrypted();
    // This is the ID of the server's own thread, not ClientThread(), which ReconnectSession
    // compares as part of the client's identity.
    details.ClientThread = thread.ThreadID();
    details.ClientSession = static_cast<std::uint32_t>(thread.SessionHandle());
    LogEvent(c, e, text, details);
  };
  return settings;
}

// ---- Listeners -------------------------------------------------------------------------

void TVARNEXTCPServerManager::StartListener(bool Admin) {
  TVARNEXServerSocket& server = Admin ? FAdminServer : FMainServer;
  const std::string& address = Admin ? FSettings.AdminAddress : FSettings.MainAddress;
  const std::int32_t port = Admin ? FSettings.AdminPort : FSettings.MainPort;
  LogEvent(lcInformation, leServerStart,
           ListenerText("Starting", Admin ? "admin server " : "server ", address, port));
  try {
    // A listener that is already open is left alone, though the starting entry has been logged by
    // then.
    if (server.Opened()) return;
    server.SetAddress(address);
    server.SetPort(port);
    server.SetThreadCacheSize(Admin ? FSettings.AdminThreadCacheSize : FSettings.MainThreadCacheSize);
    auto& factory = Admin ? AdminThreadFactory : ServerThreadFactory;
    // The factory member is captured by reference and looked at for each connection, so one
    // assigned later still takes effect; while it is empty, the plain base thread serves the
    // connection. The hook is set before Open, as connections can arrive from then on.
    server.SocketWrapper().OnGetThread = [this, &factory](TVARNEXServerSocketWrapper& listener) {
      if (factory) return factory(listener);
      return static_cast<TVARNEXServerClientThread*>(
          new TVARNEXBaseServerThread(this, &listener, ThreadSettings()));
    };
    server.Open();
  } catch (const std::exception& e) {
    LogEvent(lcError, leServerStart,
             std::string(Admin ? "Internal error starting admin server [" : "Internal error starting server [") +
                 e.what() + "]");
    // Passed on so that StartMainServer stops before it marks the server as running.
    throw;
  }
}

void TVARNEXTCPServerManager::StopListener(bool Admin) {
  TVARNEXServerSocket& server = Admin ? FAdminServer : FMainServer;
  LogEvent(lcInformation, leServerStop,
           ListenerText("Stopping", Admin ? "admin server " : "server ",
                        Admin ? FSettings.AdminAddress : FSettings.MainAddress,
                        Admin ? FSettings.AdminPort : FSettings.MainPort));
  try {
    server.Close();
  } catch (const std::exception& e) {
    LogEvent(lcError, leServerStop,
             std::string(Admin ? "Internal error stopping admin server [" : "Internal error stopping server [") +
                 e.what() + "]");
    throw;
  }
}

void TVARNEXTCPServerManager::StartMainServer() {
  std::lock_guard<std::mutex> g(FListenerLock);
  if (!FStopped.load()) return;
  // The start time is stored before the stopped flag is cleared, so GetUpTime does not work from
  // the previous start. If the listener fails to open, the flag stays set and a later start can
  // try again.
  StartListener(false);
  FStartTime.store(LocalNow());
  FStopped.store(false);
  FEngine.ServerStart();
}

void TVARNEXTCPServerManager::StopMainServer() {
  std::lock_guard<std::mutex> g(FListenerLock);
  if (FStopped.load()) return;
  // Set before the listener closes, so GetUpTime already answers -1 while the shutdown is under
  // way.
  FStopped.store(true);
  StopListener(false);
  FEngine.ServerStop();
}

void TVARNEXTCPServerManager::StartAdminServer() {
  std::lock_guard<std::mutex> g(FListenerLock);
  StartListener(true);
}

void TVARNEXTCPServerManager::StopAdminServer() {
  std::lock_guard<std::mutex> g(FListenerLock);
  // The admin listener has no stopped flag of its own, so its open state decides; stopping it
  // twice logs only once.
  if (FAdminServer.Opened()) StopListener(true);
}

std::int32_t TVARNEXTCPServerManager::GetUpTime() {
  if (FStopped.load()) return -1;
  // Date-times count in days, so a difference of 0.5 gives 43200 seconds. The clamp returns 0 if
  // the clock was set back and keeps the result within 32 bits.
  const double seconds = (LocalNow() - FStartTime.load()) * 86400.0;
  return static_cast<std::int32_t>(std::clamp(std::floor(seconds), 0.0, 2147483647.0));
}

// ---- Log -------------------------------------------------------------------------------

void TVARNEXTCPServerManager::LogEvent(TLogCategory Category, TLogEventType EventType,
                                       const std::string& Text, const TVARNEXLogDetails& Details) {
  TVARNEXLogRecord record;
  record.DateTime = LocalNow();
  record.Category = Category;
  record.EventType = EventType;
  SetLogText(record.TextLength, record.Text, sizeof(record.Text), Text);
  record.ServerVersion = ServerEngineVersion;
  record.ClientVersion = Details.ClientVersion;
  SetLogText(record.ClientAddressLength, record.ClientAddress, sizeof(record.ClientAddress),
             Details.ClientAddress);
  record.ClientEncrypted = Details.ClientEncrypted ? 1 : 0;
  SetLogText(record.ClientUserLength, record.ClientUser, sizeof(record.ClientUser), Details.ClientUser);
  record.ClientRequest = Details.ClientRequest;
  // Request 0 stands for an entry without a request and gets an empty name instead of a lookup.
  SetLogText(record.ClientRequestNameLength, record.ClientRequestName, sizeof(record.ClientRequestName),
             Details.ClientRequest ? TVARNEXEngineManager::TranslateRequestConstant(Details.ClientRequest)
                                   : std::string());
  record.ClientThread = Details.ClientThread;
  record.ClientSession = Details.ClientSession;
  // The record is complete before the lock is taken, so only the hand-over to the engine is
  // serialized, together with the reads of count and records. The mutex is recursive, so a log
  // hook of the engine may log or read the log on the same thread without blocking itself.
  std::lock_guard<std::recursive_mutex> g(FLogSection);
  FEngine.LogServerEvent(record);
}

void TVARNEXTCPServerManager::ConfigLog(TLogCategory Category, TLogEventType EventType,
                                        const std::string& Text) {
  LogEvent(Category, EventType, Text);
}

std::int32_t TVARNEXTCPServerManager::GetLogCount() {
  std::lock_guard<std::recursive_mutex> g(FLogSection);
  return FEngine.GetServerLogCount();
}

void TVARNEXTCPServerManager::GetLogRecord(std::int32_t Number, TVARNEXLogRecord& Record) {
  std::lock_guard<std::recursive_mutex> g(FLogSection);
  FEngine.GetServerLogRecord(Number, Record);
}

// ---- Locks -----------------------------------------------------------------------------

bool TVARNEXTCPServerManager::TryLockSession(TVARNEXBaseSession& Session, std::uint32_t Timeout) {
  if (!Session.FLock.TryLockFor(std::chrono::milliseconds(Timeout))) return false;
  // Kept in step with the depth of the lock, so that FreeSession knows how many unlocks are due.
  // It is changed only while the session lock is held.
  ++Session.FLockDepth;
  return true;
}

void TVARNEXTCPServerManager::LockSession(TVARNEXBaseSession& Session, std::uint32_t Timeout) {
  if (TryLockSession(Session, Timeout)) return;
  TVARNEXErrorDetails details;
  details.SessionID = static_cast<std::uint32_t>(Session.Handle());
  FEngine.RaiseError(VARNEX_SESSIONLOCK, details);
}

void TVARNEXTCPServerManager::UnlockSession(TVARNEXBaseSession& Session) {
  // Lowered before the unlock: afterwards another thread may hold the session, or may already have
  // deleted it.
  --Session.FLockDepth;
  Session.FLock.Unlock();
}

// ---- Registry --------------------------------------------------------------------------

void TVARNEXTCPServerManager::AddSession(TVARNEXBaseSession* Session) {
  // Takes the lowest free slot, and the handle is the slot index plus one, so 0 means no session.
  // With slots 0 and 1 taken the new handle is 3. Handles of removed sessions are used again, so a
  // handle alone does not tell a session from an earlier one; the unique ID does.
  std::unique_lock<std::shared_mutex> g(FSessionsLock);
  for (std::size_t i = 0; i < FSessions.size(); ++i) {
    if (FSessions[i]) continue;
    FSessions[i] = Session;
    Session->FHandle = static_cast<std::int32_t>(i + 1);
    return;
  }
  throw std::runtime_error("Handle objects container capacity (" + std::to_string(MaxServerSessions) +
                           ") exceeded");
}

void TVARNEXTCPServerManager::FreeSession(TVARNEXBaseSession* Session) {
  {
    std::unique_lock<std::shared_mutex> g(FSessionsLock);
    // The caller must hold the session lock. Clearing the slot under the exclusive registry lock
    // waits for lookups in progress and keeps later ones from finding the session. The slot is
    // compared with the pointer, so another session's entry is not cleared.
    if (Session->FHandle > 0 && FSessions[static_cast<std::size_t>(Session->FHandle - 1)] == Session)
      FSessions[static_cast<std::size_t>(Session->FHandle - 1)] = nullptr;
  }
  if (!Session->FMemoryDirectory.empty()) {
    std::lock_guard<std::mutex> g(FFreedLock);
    // Remembered beyond the life of the session, so that RemoveDeadSessions can drop its in-memory
    // tables once no server session is left.
    FFreedMemoryDirectories.insert(Session->FMemoryDirectory);
  }
  // Unregistered: only this thread can reach it now.
  while (Session->FLockDepth > 0) UnlockSession(*Session);
  delete Session;
}

// Returns the new session locked by the calling thread, which has to unlock it. The lock is taken
// before the session is registered, so another thread that finds the handle at once must wait
// until the session is set up. Before registration the unique_ptr cleans up after a failure;
// afterwards FreeSession must do it, as the slot has to be cleared too.
template <typename T>
T* TVARNEXTCPServerManager::ConnectSession(TVARNEXBaseServerThread* Thread) {
  auto session = std::make_unique<T>(*this);
  // Fixed before the session is reachable: FindSession reads it without the session lock.
  session->FUserUniqueID = NewUniqueID();
  session->FCreated = Now();
  LockSession(*session, 0);
  try {
    AddSession(session.get());
  } catch (...) {
    UnlockSession(*session);
    throw;
  }
  try {
    session->Connect(Thread);
    FEngine.ServerConnect(session->FIsEncrypted, session->FUserAddress, session->FUserData);
  } catch (...) {
    FreeSession(session.release());
    throw;
  }
  return session.release();
}

TVARNEXServerSession* TVARNEXTCPServerManager::ConnectServerSession(TVARNEXBaseServerThread* Thread) {
  return ConnectSession<TVARNEXServerSession>(Thread);
}

TVARNEXAdminSession* TVARNEXTCPServerManager::ConnectAdminSession(TVARNEXBaseServerThread* Thread) {
  return ConnectSession<TVARNEXAdminSession>(Thread);
}

TVARNEXBaseSession* TVARNEXTCPServerManager::FindSession(std::int32_t Handle, const TFindIdentity& Identity,
                                                         bool CancelIfBusy, std::uint32_t TimeLimit,
                                                         bool AcquireLock) {
  const auto start = TClock::now();
  const bool byID = !Identity.UniqueID.empty();
  const bool byProcess = !byID && !Identity.Process.empty();
  // A unique ID takes precedence, and process and thread are then ignored. Without an ID, process
  // and thread must both match. An identity with neither matches whatever session has the handle,
  // so callers that need proof of ownership must make sure an ID is given.
  auto matches = [&](const TVARNEXBaseSession& s) {
    if (byID) return SameIdentity(Identity.UniqueID, s.FUserUniqueID);
    if (byProcess)
      return strcasecmp(Identity.Process.c_str(), s.FUserProcess.c_str()) == 0 && Identity.Thread == s.FUserThread;
    return true;
  };
  for (;;) {
    {
      // The registry lock stays held while the session lock is tried. FreeSession needs it
      // exclusively, so the session cannot be deleted between reading the slot and locking it.
      std::shared_lock<std::shared_mutex> g(FSessionsLock);
      if (Handle < 1 || Handle > MaxServerSessions) return nullptr;
      TVARNEXBaseSession* session = FSessions[static_cast<std::size_t>(Handle - 1)];
      if (!session) return nullptr;
      if (!AcquireLock) return session;
      // The try is short so that the registry lock is not held for long; the longer wait is made
      // up of many such tries. Found but not matching gives nullptr, the same answer as an empty
      // slot.
      if (TryLockSession(*session, 1)) {
        if (!matches(*session)) {
          UnlockSession(*session);
          return nullptr;
        }
        return session;
      }
      // Identity fields change only under the session lock, which another thread holds:
      // read them only to decide on cancelling, never to hand the session out.
      if (CancelIfBusy && (byID || byProcess ? matches(*session) : true)) session->CancelProgress();
    }
    // The registry lock has been released here, which lets a thread waiting to add or free a
    // session proceed. The slot is read afresh in the next round, since the session may be gone by
    // then.
    std::this_thread::yield();
    // Tested after an attempt, so even a TimeLimit of 0 makes one try.
    if (TClock::now() - start >= std::chrono::milliseconds(TimeLimit)) {
      TVARNEXErrorDetails details;
      details.SessionID = static_cast<std::uint32_t>(Handle);
      FEngine.RaiseError(VARNEX_SESSIONLOCK, details);
    }
  }
}

TVARNEXBaseSession* TVARNEXTCPServerManager::AcquireSession(std::int32_t Handle, bool AcquireLock, bool Admin) {
  TVARNEXBaseSession* session = FindSession(Handle, {}, false, SessionLockTimeout, AcquireLock);
  if (!session) return nullptr;
  // Server sessions are included in scans and admin sessions are not, so equality with Admin means
  // the wrong kind. The static casts in the two typed wrappers rely on this test.
  if (session->IncludeInScans() == Admin) {
    if (AcquireLock) UnlockSession(*session);
    return nullptr;
  }
  return session;
}

TVARNEXServerSession* TVARNEXTCPServerManager::AcquireServerSession(std::int32_t Handle, bool AcquireLock) {
  return static_cast<TVARNEXServerSession*>(AcquireSession(Handle, AcquireLock, false));
}

TVARNEXAdminSession* TVARNEXTCPServerManager::AcquireAdminSession(std::int32_t Handle, bool AcquireLock) {
  return static_cast<TVARNEXAdminSession*>(AcquireSession(Handle, AcquireLock, true));
}

bool TVARNEXTCPServerManager::ReconnectSession(TVARNEXBaseServerThread* Thread, std::int32_t Handle,
                                               bool Admin, TVARNEXBaseSession*& Session) {
  Session = nullptr;
  if (Handle == 0 || !Thread) return false;
  TFindIdentity identity{Thread->ClientThread(), Thread->ClientProcess(), Thread->ClientUniqueID()};
  // Cancelling a busy session needs a unique ID: process and thread are no proof of owning it.
  TVARNEXBaseSession* session =
      FindSession(Handle, identity, !identity.UniqueID.empty(), SessionLockTimeout, true);
  if (!session) return false;
  // The inequality picks the right kind: a server session answers true where Admin is false. The
  // further conditions can only turn ok to false. A client that gives just process and thread can
  // thus resume a session without a user, but is refused once a user has logged in.
  bool ok = session->IncludeInScans() != Admin;
  // A session with a user is taken over only with its own unique ID.
  if (ok && !session->FUserName.empty())
    ok = !identity.UniqueID.empty() && SameIdentity(identity.UniqueID, session->FUserUniqueID);
  // Without a user: the same process and thread, or the same unique ID.
  if (ok && session->FUserName.empty() && identity.UniqueID.empty() && identity.Process.empty()) ok = false;
  if (!ok) {
    UnlockSession(*session);
    return false;
  }
  // Replaces the old client's details while the lock is still held. Unlike the connect methods,
  // this one returns the session unlocked, so the caller must lock it again before using it.
  session->Connect(Thread);
  FEngine.ServerReconnect(session->FIsEncrypted, session->FUserAddress, session->FUserData);
  UnlockSession(*session);
  Session = session;
  return true;
}

bool TVARNEXTCPServerManager::ReconnectServerSession(TVARNEXBaseServerThread* Thread, std::int32_t Handle,
                                                     TVARNEXServerSession*& Session) {
  TVARNEXBaseSession* session = nullptr;
  const bool ok = ReconnectSession(Thread, Handle, false, session);
  Session = static_cast<TVARNEXServerSession*>(session);
  return ok;
}

bool TVARNEXTCPServerManager::ReconnectAdminSession(TVARNEXBaseServerThread* Thread, std::int32_t Handle,
                                                    TVARNEXAdminSession*& Session) {
  TVARNEXBaseSession* session = nullptr;
  const bool ok = ReconnectSession(Thread, Handle, true, session);
  Session = static_cast<TVARNEXAdminSession*>(session);
  return ok;
}

void TVARNEXTCPServerManager::ReleaseUserConnection(TVARNEXBaseSession& Session) {
  // FCountedUser pairs a successful CheckUserMaxConnections with one DisconnectUser, so a repeated
  // release does nothing. FUserName must still hold the counted name here, which is why callers
  // release before they clear or change it.
  if (!Session.FCountedUser) return;
  FConfiguration->DisconnectUser(Session.FUserName);
  Session.FCountedUser = false;
}

bool TVARNEXTCPServerManager::CountUserConnection(TVARNEXBaseSession& Session) {
  // Already counted or without a user there is nothing to count, and the answer is true. A
  // reconnect therefore does not count the same session twice.
  if (Session.FCountedUser || Session.FUserName.empty()) return true;
  if (!FConfiguration->CheckUserMaxConnections(Session.FUserName)) return false;
  Session.FCountedUser = true;
  return true;
}

bool TVARNEXTCPServerManager::LoginServerSession(TVARNEXServerSession& Session, const std::string& User) {
  // The place of the previous user is given back first, so logging in again as the same user does
  // not compete with the session's own count. If the limit refuses the login, the session is left
  // without a user.
  ReleaseUserConnection(Session);
  Session.SetUserName({});
  if (!FConfiguration->CheckUserMaxConnections(User)) return false;
  Session.FCountedUser = true;
  Session.SetUserName(User);
  Session.FMemoryDirectory = MemoryDirectory(User, Session.FUserProcess);
  FEngine.ServerLogin(User, Session.FUserData);
  return true;
}

void TVARNEXTCPServerManager::LoginAdminSession(TVARNEXAdminSession& Session, const std::string& User) {
  // Admin logins are not counted against the user's connection limit and get no memory directory.
  Session.SetUserName(User);
  FEngine.ServerLogin(User, Session.FUserData);
}

bool TVARNEXTCPServerManager::DropSession(std::int32_t Handle, bool Admin, TDropKind Kind,
                                          const std::string& UniqueID) {
  TFindIdentity identity;
  // An empty UniqueID matches any session with this handle, which is how the administrative calls
  // work.
  identity.UniqueID = UniqueID;
  TVARNEXBaseSession* session = FindSession(Handle, identity, true, SessionLockTimeout, true);
  if (!session) return false;
  if (session->IncludeInScans() == Admin) {
    UnlockSession(*session);
    return false;
  }
  // Copied up front: the steps below clear the user name and address and may delete the session,
  // yet the log entries still need these values.
  const std::string user = session->FUserName, uniqueID = session->FUserUniqueID,
                    address = session->FLastAddress;
  TVARNEXLogDetails details;
  details.ClientVersion = session->FClientVersion;
  details.ClientAddress = session->FUserAddress;
  details.ClientEncrypted = session->FIsEncrypted;
  details.ClientUser = user;
  details.ClientThread = session->FThreadID;
  details.ClientSession = static_cast<std::uint32_t>(Handle);
  const bool wasConnected = session->Connected();
  if (wasConnected)
    LogEvent(lcInformation, leDisconnect, Admin ? "Admin connection closed" : "Connection closed", details);
  if (Kind == TDropKind::Remove && !user.empty()) {
    TVARNEXLogDetails logout;
    logout.ClientUser = user;
    logout.ClientSession = details.ClientSession;
    // The client's version, address and thread belong in the logout entry only if a connection was
    // there; otherwise it names just the user and the session.
    if (wasConnected) logout = details;
    LogEvent(lcInformation, leLogout, Admin ? "Admin logout" : "Logout", logout);
  }
  ReleaseUserConnection(*session);
  if (Kind == TDropKind::Remove) session->SetUserName({});
  if (wasConnected) FEngine.ServerDisconnect(session->FUserData, address);
  session->Disconnect();
  // After a plain disconnect a session with a user stays registered, ready for a reconnect. Remove
  // has cleared the name above, so it goes on to free the session, as does a disconnect before any
  // login.
  if (!session->FUserName.empty()) {
    UnlockSession(*session);
    return true;
  }
  try {
    FreeSession(session);
  } catch (const std::exception& e) {
    TVARNEXLogDetails failed;
    failed.ClientUser = user;
    failed.ClientAddress = address;
    LogEvent(lcError, leDisconnect, std::string("Internal error removing session [") + e.what() + "]", failed);
  }
  return true;
}

bool TVARNEXTCPServerManager::DisconnectServerSession(std::int32_t SessionID) {
  return DropSession(SessionID, false, TDropKind::Disconnect, {});
}
bool TVARNEXTCPServerManager::RemoveServerSession(std::int32_t SessionID) {
  return DropSession(SessionID, false, TDropKind::Remove, {});
}
bool TVARNEXTCPServerManager::DisconnectOwnSession(std::int32_t SessionID, const std::string& UniqueID) {
  // The test for an empty ID is needed because DropSession would take it as a match for any
  // session. The other methods for a client's own session do the same.
  return !UniqueID.empty() && DropSession(SessionID, false, TDropKind::Disconnect, UniqueID);
}
bool TVARNEXTCPServerManager::RemoveOwnSession(std::int32_t SessionID, const std::string& UniqueID) {
  return !UniqueID.empty() && DropSession(SessionID, false, TDropKind::Remove, UniqueID);
}
bool TVARNEXTCPServerManager::DisconnectAdminSession(std::int32_t Handle) {
  return DropSession(Handle, true, TDropKind::Disconnect, {});
}
bool TVARNEXTCPServerManager::RemoveAdminSession(std::int32_t Handle) {
  return DropSession(Handle, true, TDropKind::Remove, {});
}
bool TVARNEXTCPServerManager::DisconnectOwnAdminSession(std::int32_t Handle, const std::string& UniqueID) {
  return !UniqueID.empty() && DropSession(Handle, true, TDropKind::Disconnect, UniqueID);
}
bool TVARNEXTCPServerManager::RemoveOwnAdminSession(std::int32_t Handle, const std::string& UniqueID) {
  return !UniqueID.empty() && DropSession(Handle, true, TDropKind::Remove, UniqueID);
}

// ---- Counts ----------------------------------------------------------------------------

std::int32_t TVARNEXTCPServerManager::GetServerSessionCount() {
  std::shared_lock<std::shared_mutex> g(FSessionsLock);
  return static_cast<std::int32_t>(
      std::count_if(FSessions.begin(), FSessions.end(), [](auto* s) { return s && s->IncludeInScans(); }));
}

std::int32_t TVARNEXTCPServerManager::GetConnectedServerSessionCount() {
  std::shared_lock<std::shared_mutex> g(FSessionsLock);
  // Sessions kept for a reconnect are left out, so they take up no place in CheckMaxConnections.
  return static_cast<std::int32_t>(std::count_if(FSessions.begin(), FSessions.end(), [](auto* s) {
    return s && s->IncludeInScans() && s->Connected();
  }));
}

bool TVARNEXTCPServerManager::CheckMaxConnections() {
  TVARNEXServerConfig config;
  FConfiguration->GetServer(config);
  // With a limit of 10, nine connected sessions pass and ten do not.
  return GetConnectedServerSessionCount() < config.MaxConnections;
}

bool TVARNEXTCPServerManager::GetServerSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info) {
  if (SessionNum < 1) return false;
  std::shared_lock<std::shared_mutex> g(FSessionsLock);
  std::int32_t n = 0;
  for (auto* s : FSessions) {
    // SessionNum is a position among the server sessions, not a handle: with an admin session at
    // handle 1 and server sessions at 2 and 5, number 2 gives handle 5. The order of the tests
    // matters, as n may grow only for server sessions. Numbers shift when a session is removed.
    if (!s || !s->IncludeInScans() || ++n != SessionNum) continue;
    // The registry lock keeps the session alive but does not stop Connect, Disconnect or
    // SetUserName from changing these fields; FInfoLock does.
    std::lock_guard<std::mutex> info(s->FInfoLock);
    Info.SessionID = s->Handle();
    Info.CreatedOn = s->FCreated;
    Info.LastConnectedOn = s->FLastConnected;
    Info.UserName = s->FUserName;
    Info.UserAddress = s->FUserAddress;
    Info.IsEncrypted = s->FIsEncrypted;
    Info.LastUserAddress = s->FLastAddress;
    return true;
  }
  return false;
}

// ---- Dead sessions ---------------------------------------------------------------------

namespace {

// The text with "%", "@", the path delimiters and the wildcards as "%XX", so that a folder
// name stands for one user and process only and is literal in file masks.
std::string MemoryFolderText(const std::string& Text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : Text) {
    if (c == '%' || c == '@' || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') {
      // For example "a@b" becomes "a%40b" and "x/y" becomes "x%2Fy". The percent sign is escaped
      // as well, so a name that already contains "%40" cannot coincide with an escaped one.
      out += '%';
      out += hex[static_cast<unsigned char>(c) >> 4];
      out += hex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string TVARNEXTCPServerManager::MemoryDirectory(const std::string& UserName, const std::string& Process) {
  // The only plain "@" is the separator. Without the escaping, user "a@b" with process "c" and
  // user "a" with process "b@c" would share a folder.
  return MemoryFolderText(UserName) + "@" + MemoryFolderText(Process);
}

void TVARNEXTCPServerManager::DeleteMemoryFiles(const std::string& Mask, std::vector<std::string>& List) {
  FEngine.GetFileNames(true, Mask, List, true, true);
  for (const std::string& name : List) FEngine.DeleteFile(name, true);
}

void TVARNEXTCPServerManager::DeleteMemoryFolder(const std::string& Folder) {
  // The delimiter belongs to the prefix, so the folder "ann@p" does not take in tables of
  // "ann@p2". The comparison ignores case.
  const std::string prefix = Folder + "\\";
  std::vector<std::string> names;
  FEngine.GetFileNames(true, "*", names, true, true);
  for (const std::string& name : names)
    if (name.size() > prefix.size() && strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0)
      FEngine.DeleteFile(name, true);
}

void TVARNEXTCPServerManager::RemoveDeadSessions() {
  TVARNEXServerConfig config;
  FConfiguration->GetServer(config);
  const TVARNEXDateTime now = Now();
  std::int32_t dead = 0;
  for (std::int32_t handle = 1; handle <= MaxServerSessions; ++handle) {
    TVARNEXBaseSession* session = nullptr;
    {
      std::shared_lock<std::shared_mutex> g(FSessionsLock);
      session = FSessions[static_cast<std::size_t>(handle - 1)];
      // Locked under the registry lock for the same reason as in FindSession. A session that is
      // busy is skipped and looked at again in the next sweep.
      if (!session || !session->IncludeInScans() || !TryLockSession(*session, 1)) continue;
    }
    if (session->Connected()) {
      UnlockSession(*session);
      continue;
    }
    ++dead;
    const double idleSeconds = (now - session->FLastConnected) * 86400.0;
    const bool expired = config.DeadSessionExpires != 0 && idleSeconds > config.DeadSessionExpires;
    // The first MaxDeadSessions unconnected sessions in handle order stay unless expired. With a
    // maximum of 2 and fresh ones at handles 4, 7 and 9, the one at 9 is removed. An expiry of 0
    // turns the age test off, and the maximum alone decides.
    if (dead <= config.MaxDeadSessions && !expired) {
      UnlockSession(*session);
      continue;
    }
    // Has to come before FreeSession, because it uses the session's own user data.
    FEngine.ServerLogout(session->FUserData);
    TVARNEXLogDetails details;
    details.ClientUser = session->FUserName;
    details.ClientAddress = session->FLastAddress;
    details.ClientSession = static_cast<std::uint32_t>(handle);
    LogEvent(lcWarning, leDeadSession, "Dead session removed", details);
    const std::string folder = session->FMemoryDirectory;
    try {
      FreeSession(session);
      if (!folder.empty()) {
        // Taken only after FreeSession has returned, since that takes the same non-recursive lock
        // itself. While it is held exclusively, no session is added or looked up as the tables are
        // deleted.
        std::unique_lock<std::shared_mutex> g(FSessionsLock);
        DeleteMemoryFolder(folder);
      }
    } catch (const std::exception& e) {
      LogEvent(lcError, leDeadSession, std::string("Internal error removing dead session [") + e.what() + "]",
               details);
    }
  }
  if (GetServerSessionCount() != 0) return;
  // No server session left: drop the in-memory tables of the sessions that went, and only
  // those (the host's own sessions keep theirs).
  std::set<std::string> folders;
  {
    std::lock_guard<std::mutex> g(FFreedLock);
    // The swap empties the shared set in one short step, and the deletion runs without FFreedLock.
    // Folders freed later are collected for another sweep.
    folders.swap(FFreedMemoryDirectories);
  }
  std::unique_lock<std::shared_mutex> g(FSessionsLock);
  for (const std::string& folder : folders) DeleteMemoryFolder(folder);
}

// ---- Factory ---------------------------------------------------------------------------

void InstallServerManager(TVARNEXEngineManager& Engine) {
  Engine.ServerManagerFactory = [](TVARNEXEngineManager& engine, const TVARNEXServerSettings& settings) {
    auto manager = std::make_unique<TVARNEXTCPServerManager>(engine, settings);
    // One back-off serves the connections of this manager, so failures are counted across them.
    // The lambda shares its ownership and is stored in the manager, while the threads get a
    // reference. The manager lives on the heap, so m stays valid when the unique_ptr is moved out.
    auto backoff = std::make_shared<TVARNEXLoginBackoff>();
    TVARNEXTCPServerManager& m = *manager;
    m.ServerThreadFactory = [&m, backoff](TVARNEXServerSocketWrapper& listener) {
      return static_cast<TVARNEXServerClientThread*>(new TVARNEXServerThread(m, &listener, *backoff));
    };
    return std::unique_ptr<TVARNEXServerManager>(std::move(manager));
  };
}

}  // namespace varnex
