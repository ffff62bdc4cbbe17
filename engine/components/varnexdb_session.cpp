/*
 * Runs the life of a session component: it starts and stops the engine session behind it, keeps
 * the registry of its databases and holds the settings. FHandle is the central state, since a null
 * handle means inactive. Settings are stored in the component, and Start copies them to a fresh
 * handle; some setters also pass the change to a running handle, while others refuse it until the
 * session is stopped. The registry is guarded by a recursive mutex, because its methods call each
 * other and databases while holding it. Stop deals with the databases first, then logs out, and
 * closes the handle last.
 */
#include "engine/components/varnexdb_session.h"

#include "engine/components/varnexdb_database.h"

#include <algorithm>
#include <cctype>

#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"
#include "platform/db/sysutils.h"
#include "platform/db/variants.h"

namespace varnex {

using platform::db::EDatabaseError;
using platform::db::Utf8ToAnsi;

namespace {

constexpr const char* SActiveSession = "Cannot perform this operation on an active session";
constexpr const char* SInactiveSession = "Cannot perform this operation on an inactive session";

// DefaultEngine is called for its effect before the instance is read. The destructor uses
// GetEngineInstance directly and tests for null instead of coming through here.
TVARNEXEngineInstance* Engine() {
  DefaultEngine();
  return GetEngineInstance();
}

// Runs in the base class initialiser, so a refusal is thrown before the component is attached to
// its owner. A null owner skips the loop.
platform::db::TComponent* CheckedOwner(platform::db::TComponent* Owner) {
  for (int i = 0; Owner && i < Owner->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TVARNEXSession*>(Owner->Components(i));
    if (other && other->AutoSessionName()) throw EDatabaseError("This auto-session already exists");
  }
  return Owner;
}

}  // namespace

TVARNEXSession::TVARNEXSession(platform::db::TComponent* Owner) : TComponent(CheckedOwner(Owner)) {
  Engine()->AddSession(this);
}

TVARNEXSession::~TVARNEXSession() {
  if (Active()) {
    // A destructor cannot pass the failure on.
    try {
      Stop();
    } catch (...) {
      RecordSwallowedError("session shutdown");
    }
  }
  {
    // The calls run on a copy and without the lock, so a registry change made by SessionGone
    // cannot disturb this loop. The latest registered database is told first, and one failure does
    // not keep the others from being told.
    std::vector<TVARNEXDatabase*> databases;
    {
      std::lock_guard lock(FDatabaseSection);
      databases = FDatabases;
    }
    for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
      try {
        (*it)->SessionGone();
      } catch (...) {
        RecordSwallowedError("database rebinding");
      }
    }
    std::lock_guard lock(FDatabaseSection);
    FDatabases.clear();
  }
  // The engine may already be gone by now, in which case there is nothing to give back.
  if (TVARNEXEngineInstance* engine = GetEngineInstance()) {
    if (FAutoSessionName) engine->FreeSessionNumber(FSessionNumber);
    engine->RemoveSession(this);
  }
}

void TVARNEXSession::SetName(const std::string& Name) {
  TComponent::SetName(Name);
  // The generated session name is built from the component name, so it has to follow a renaming.
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TVARNEXSession::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value) Start();
  else Stop();
}

TVARNEXSessionManager* TVARNEXSession::Handle() {
  if (!Active()) Start();
  return FHandle;
}

void TVARNEXSession::Start() {
  DefaultEngine()->SetActive(true);
  // The event comes before the name check and before the handle exists, so its handler can still
  // supply the name and the inactive-only settings.
  if (OnStartup) OnStartup(this);
  if (FSessionName.empty()) throw EDatabaseError("Session name is missing");
  // The default session is started before the others; the test keeps it from starting itself again
  // without end.
  if (!FIsDefault) DefaultSession()->SetActive(true);
  TVARNEXEngineManager* manager = GetEngineInstance()->Handle();
  // Remote sessions come with the client/server transport.
  if (FSessionType == stRemote && !manager->RemoteSessionFactory) manager->RaiseError(VARNEX_REMOTECONNECT);
  FHandle = manager->StartSession();
  // From here on a failure closes the half-started session through Stop, which also fires
  // OnShutdown.
  auto stop = OnFailure([&] { Stop(); });
  // A session "orders" with number 3 is called "orders_3" in the engine. The number is -1 until an
  // automatic name has allocated one, which gives "orders_-1".
  FHandle->Name = Utf8ToAnsi(FSessionName) + "_" + std::to_string(FSessionNumber);
  if (!FPrivateDir.empty()) FHandle->SetPrivateDirectory(Utf8ToAnsi(FPrivateDir));
  FHandle->SetStrictChangeDetection(FStrictChangeDetection);
  FHandle->SetForceBufferFlush(FForceBufferFlush);
  FHandle->SetLockRetries(FLockRetryCount);
  FHandle->SetLockWait(FLockWaitTime);
  FHandle->SetLockProtocol(FLockProtocol);
  FHandle->SetProgress(FProgressSteps);
  FHandle->SetOnPassword([this] { return GetPassword(); });
  FHandle->SetInsideEngine(true);
  // Comes last because logging in and sending the session parameters should find the settings
  // above already on the handle.
  if (FSessionType == stRemote) StartRemote();
}

TVARNEXRemoteSettings TVARNEXSession::RemoteSettings() const {
  TVARNEXRemoteSettings settings;
  settings.Encrypted = FRemoteEncryption;
  settings.EncryptPassword = Utf8ToAnsi(FRemoteEncryptionPassword);
  settings.Compression = FRemoteCompression;
  settings.Host = Utf8ToAnsi(FRemoteHost);
  settings.Address = Utf8ToAnsi(FRemoteAddress);
  settings.Port = FRemotePort;
  settings.Service = Utf8ToAnsi(FRemoteService);
  settings.Tracing = FRemoteTrace;
  settings.UserName = Utf8ToAnsi(FRemoteUser);
  settings.Password = Utf8ToAnsi(FRemotePassword);
  settings.TimeOut = FRemoteTimeout;
  settings.Ping = FRemotePing;
  settings.PingInterval = FRemotePingInterval;
  return settings;
}

// Connects first, then installs the hooks, then logs in, so the events are in place during the
// login. The hooks capture this component, which is why Stop clears them before it lets go of the
// handle.
void TVARNEXSession::StartRemote() {
  TVARNEXEngineManager* manager = GetEngineInstance()->Handle();
  FHandle->SetRemoteSession(manager->RemoteSessionFactory(*FHandle, RemoteSettings()));
  FHandle->Remote->Connect();
  FHandle->OnSend = [this](std::int32_t bytes, std::uint16_t percent) {
    if (OnRemoteSendProgress) OnRemoteSendProgress(this, bytes, percent);
  };
  FHandle->OnReceive = [this](std::int32_t bytes, std::uint16_t percent) {
    if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(this, bytes, percent);
  };
  FHandle->OnTrace = [this](const TVARNEXTraceRecord& record) {
    if (OnRemoteTrace) OnRemoteTrace(this, record);
  };
  FHandle->OnTimeout = [this](bool& stayConnected) {
    if (OnRemoteTimeout) OnRemoteTimeout(this, stayConnected);
  };
  FHandle->OnReconnect = [this](bool& proceed, bool& stopAsking) {
    if (OnRemoteReconnect) OnRemoteReconnect(this, proceed, stopAsking);
  };
  FHandle->OnProcedureProgress = [this](const std::string& status, std::uint16_t percent, bool& abort) {
    if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(this, status, percent, abort);
  };
  // The login question: the event may change the user and password; without one, false.
  FHandle->OnLogin = [this](std::string& user, std::string& password) {
    // Starts true, unlike the answer in GetPassword, so a handler that only fills in the user and
    // password accepts the login.
    bool proceed = true;
    if (!OnRemoteLogin) return false;
    OnRemoteLogin(this, user, password, proceed);
    return proceed;
  };
  // Removes the login hook whether the login succeeds or throws. After a failure it runs before
  // the Stop of the guard in Start.
  TVARNEXScopeGuard noLogin([&] {
    if (FHandle) FHandle->OnLogin = nullptr;
  });
  FHandle->Remote->Login();
  FHandle->Remote->SetSessionParams();
}

void TVARNEXSession::ClearRemoteHooks() {
  FHandle->OnSend = nullptr;
  FHandle->OnReceive = nullptr;
  FHandle->OnTrace = nullptr;
  FHandle->OnTimeout = nullptr;
  FHandle->OnReconnect = nullptr;
  FHandle->OnProcedureProgress = nullptr;
  FHandle->OnLogin = nullptr;
}

// Sends the complete set of remote settings, not just the changed one. Without a connection it
// does nothing, and the next Start reads the members.
void TVARNEXSession::PassLiveRemoteSettings() {
  if (FHandle && FHandle->Remote) FHandle->Remote->SetLiveSettings(RemoteSettings());
}

std::int32_t TVARNEXSession::CurrentRemoteID() const {
  return FHandle && FHandle->Remote ? FHandle->Remote->RemoteID() : 0;
}

void TVARNEXSession::Stop() {
  if (!FHandle) return;
  {
    std::lock_guard lock(FDatabaseSection);
    // Deleting a database can shrink the list during the loop, so it walks backwards and checks
    // the index again. If three entries shrink to one after index 2, index 1 is skipped and index
    // 0 is still handled.
    for (std::size_t i = FDatabases.size(); i-- > 0;) {
      if (i >= FDatabases.size()) continue;
      TVARNEXDatabase* database = FDatabases[i];
      // Temporary databases were made by OpenDatabase and are deleted here; the application's own
      // are just disconnected and stay registered.
      if (database->Temporary) delete database;
      else database->SetConnected(false);
    }
  }
  TVARNEXSessionManager* handle = FHandle;
  if (handle->Remote) {
    handle->Remote->Logout();  // never raises
    ClearRemoteHooks();
  }
  // Cleared before the handle is closed, so Active is already false during the closing and in
  // OnShutdown, and a nested Stop returns at once.
  FHandle = nullptr;
  // The manager that made it, without the instance lock: the engine stops its sessions under
  // its session lock and is freed under the instance lock, so taking both here could deadlock.
  handle->EngineManager()->CloseSession(handle);
  if (OnShutdown) OnShutdown(this);
}

void TVARNEXSession::AddDatabase(TVARNEXDatabase* Database) {
  std::lock_guard lock(FDatabaseSection);
  FDatabases.push_back(Database);
}

void TVARNEXSession::RemoveDatabase(TVARNEXDatabase* Database) {
  std::lock_guard lock(FDatabaseSection);
  std::erase(FDatabases, Database);
}

namespace {

// A name given with "/" finds the database that keeps it with "\".
bool SameDatabaseName(const std::string& a, std::string b) {
  // Only the requested name is converted, so "data/sales" is compared as "data\sales". Names with
  // a path, except memory databases, are compared by SameTextValues; plain names are compared byte
  // by byte without regard to case, so "Sales" matches "SALES".
  std::ranges::replace(b, '/', '\\');
  if (ContainsPath(b) && !IsMemoryDatabaseName(b)) return SameTextValues(a, b);
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

// Returns the first match in order of registration. Unless AnyName is set, an unnamed database
// that is not temporary is passed over, so FindDatabase with an empty name does not return one.
TVARNEXDatabase* TVARNEXSession::MatchDatabase(const std::string& DatabaseName, bool AnyName) {
  std::lock_guard lock(FDatabaseSection);
  for (TVARNEXDatabase* database : FDatabases) {
    if (!AnyName && database->DatabaseName().empty() && !database->Temporary) continue;
    if (SameDatabaseName(database->DatabaseName(), DatabaseName)) return database;
  }
  return nullptr;
}

TVARNEXDatabase* TVARNEXSession::FindDatabase(const std::string& DatabaseName) {
  return MatchDatabase(DatabaseName, false);
}

TVARNEXDatabase* TVARNEXSession::OpenDatabase(const std::string& DatabaseName) {
  SetActive(true);
  // Held from the lookup to the count, so two threads asking for the same new name share one
  // database instead of making two.
  std::lock_guard lock(FDatabaseSection);
  TVARNEXDatabase* database = MatchDatabase(DatabaseName, true);
  if (!database) database = FindDatabase(DatabaseName);
  if (!database) {
    database = new TVARNEXDatabase(this);
    // Covers only the setting up in this block. If SetConnected fails further down, this guard no
    // longer deletes the database.
    auto free = OnFailure([&] { delete database; });
    database->Temporary = true;
    database->SetDatabaseName(DatabaseName);
    // In a remote session the name is the server's name for the database. In a local one it
    // becomes the directory only if it contains a path and is not a memory database.
    if (FSessionType == stRemote) {
      database->SetRemoteDatabase(DatabaseName);
    } else if (ContainsPath(DatabaseName) && !IsMemoryDatabaseName(DatabaseName)) {
      database->SetDirectory(DatabaseName);
    }
    database->SetKeepConnection(KeepConnections);
  }
  database->SetConnected(true);
  // Raised only after connecting has succeeded, so a failed opening needs no matching
  // CloseDatabase.
  ++database->FRefCount;
  return database;
}

void TVARNEXSession::CloseDatabase(TVARNEXDatabase* Database) {
  std::lock_guard lock(FDatabaseSection);
  // An extra close is ignored, so the count cannot fall below zero.
  if (Database->FRefCount == 0) return;
  // With two users the first close only lowers the count to 1. The last one lowers it to 0, but a
  // database that keeps its connection stays open until DropConnections or Stop handles it.
  if (--Database->FRefCount > 0 || Database->KeepConnection()) return;
  // A temporary database that is already being destroyed may arrive here too, and must not be
  // deleted a second time.
  if (!Database->Temporary) Database->SetConnected(false);
  else if (!(Database->ComponentState() & platform::db::csDestroying)) delete Database;
}

// Deletes the temporary databases that nobody uses but that were kept connected. The index is
// checked again for the same reason as in Stop.
void TVARNEXSession::DropConnections() {
  std::lock_guard lock(FDatabaseSection);
  for (std::size_t i = FDatabases.size(); i-- > 0;) {
    if (i >= FDatabases.size()) continue;
    if (FDatabases[i]->Temporary && FDatabases[i]->FRefCount == 0) delete FDatabases[i];
  }
}

std::vector<std::string> TVARNEXSession::GetDatabaseNames() {
  std::vector<std::string> names;
  {
    std::lock_guard lock(FDatabaseSection);
    for (TVARNEXDatabase* database : FDatabases) {
      if (!database->Temporary) names.push_back(database->DatabaseName());
    }
  }
  // Plain byte order, so "Zeta" sorts before "alpha".
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> TVARNEXSession::GetTableNames(const std::string& DatabaseName) {
  std::vector<std::string> names;
  TVARNEXDatabase* database = OpenDatabase(DatabaseName);
  // Gives back the use taken by OpenDatabase even if listing the tables throws.
  TVARNEXScopeGuard close([&] { CloseDatabase(database); });
  if (database->Handle()) {
    std::vector<std::string> ansi;
    database->Handle()->ListTableNames(ansi, false);
    for (const std::string& name : ansi) names.push_back(platform::db::AnsiToUtf8(name));
  }
  return names;
}

int TVARNEXSession::DatabaseCount() {
  std::lock_guard lock(FDatabaseSection);
  return static_cast<int>(FDatabases.size());
}

TVARNEXDatabase* TVARNEXSession::GetDatabase(int Index) {
  std::lock_guard lock(FDatabaseSection);
  // An index out of range throws std::out_of_range, a negative one included, since the cast makes
  // it huge. The lock covers this call alone, so a count read earlier may be out of date.
  return FDatabases.at(static_cast<std::size_t>(Index));
}

void TVARNEXSession::CheckInactive() const {
  if (Active()) throw EDatabaseError(SActiveSession);
}

template <typename T>
bool TVARNEXSession::ChangeInactive(T& Member, const T& Value) {
  // Setting the value it already has is accepted even while active; only a real change needs a
  // stopped session.
  if (Member == Value) return false;
  CheckInactive();
  Member = Value;
  return true;
}

bool TVARNEXSession::OwnerHoldsOtherSession(bool AutoOnly) const {
  if (!Owner()) return false;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TVARNEXSession*>(Owner()->Components(i));
    if (other && other != this && (!AutoOnly || other->AutoSessionName())) return true;
  }
  return false;
}

void TVARNEXSession::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  // An automatic name can be changed only by UpdateAutoSessionName, which raises the flag tested
  // here.
  if (FAutoSessionName && !FUpdatingAutoSessionName) {
    throw EDatabaseError("Cannot perform this operation on the active auto-session");
  }
  CheckInactive();
  // An empty name may be set and is refused only by Start. Other names must be unique within the
  // engine, though finding this session itself is no conflict.
  if (!Value.empty()) {
    TVARNEXSession* other = Engine()->FindSession(Value);
    if (other && other != this) {
      throw EDatabaseError(platform::db::Format("Session name '%s' already exists", {Value}));
    }
  }
  FSessionName = Value;
}

void TVARNEXSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    if (OwnerHoldsOtherSession(false)) {
      throw EDatabaseError("The active auto-session can be the only active session");
    }
    // A number is taken only after the checks have passed, so a refusal uses none up.
    FSessionNumber = Engine()->AllocateSessionNumber();
    FAutoSessionName = true;
    UpdateAutoSessionName();
  } else {
    // The generated name stays as the session name and can be changed by hand from now on.
    FAutoSessionName = false;
    Engine()->FreeSessionNumber(FSessionNumber);
  }
}

void TVARNEXSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  // Lowers the flag even if SetSessionName throws, so that later outside changes are refused
  // again.
  TVARNEXScopeGuard done([&] { FUpdatingAutoSessionName = false; });
  // Component "Session1" with number 0 is named "Session1_1"; Start then appends the number
  // itself, giving the handle "Session1_1_0".
  SetSessionName(Name() + "_" + std::to_string(FSessionNumber + 1));
}

// This setter and those down to SetPrivateDir store the value for the next Start and also apply it
// to a running session.
void TVARNEXSession::SetForceBufferFlush(bool v) {
  FForceBufferFlush = v;
  if (FHandle) FHandle->SetForceBufferFlush(v);
}
void TVARNEXSession::SetStrictChangeDetection(bool v) {
  FStrictChangeDetection = v;
  if (FHandle) FHandle->SetStrictChangeDetection(v);
}
void TVARNEXSession::SetLockRetryCount(std::uint8_t v) {
  FLockRetryCount = v;
  if (FHandle) FHandle->SetLockRetries(v);
}
void TVARNEXSession::SetLockWaitTime(std::uint16_t v) {
  FLockWaitTime = v;
  if (FHandle) FHandle->SetLockWait(v);
}
void TVARNEXSession::SetLockProtocol(TLockProtocol v) {
  FLockProtocol = v;
  if (FHandle) FHandle->SetLockProtocol(v);
}
void TVARNEXSession::SetProgressSteps(std::uint16_t v) {
  if (v > 100) return;
  FProgressSteps = v;
  if (FHandle) FHandle->SetProgress(v);
}
void TVARNEXSession::SetPrivateDir(const std::string& v) {
  FPrivateDir = v;
  if (FHandle) FHandle->SetPrivateDirectory(Utf8ToAnsi(v));
}

void TVARNEXSession::SetSessionType(TSessionType v) { ChangeInactive(FSessionType, v); }
void TVARNEXSession::SetRemoteHost(const std::string& v) { ChangeInactive(FRemoteHost, v); }
void TVARNEXSession::SetRemoteAddress(const std::string& v) { ChangeInactive(FRemoteAddress, v); }
void TVARNEXSession::SetRemotePort(std::int32_t v) { ChangeInactive(FRemotePort, v); }
void TVARNEXSession::SetRemoteTimeout(std::uint16_t v) {
  // 10 is raised to 60, while 300 stays. Unlike the host and port, the timeout can be changed
  // while active and is passed to the live connection.
  FRemoteTimeout = std::max<std::uint16_t>(v, 60);
  PassLiveRemoteSettings();
}
void TVARNEXSession::SetRemotePingInterval(std::uint16_t v) {
  FRemotePingInterval = std::max<std::uint16_t>(v, 30);
  PassLiveRemoteSettings();
}
void TVARNEXSession::SetRemoteEncryption(bool v) { ChangeInactive(FRemoteEncryption, v); }
void TVARNEXSession::SetRemoteEncryptionPassword(const std::string& v) { ChangeInactive(FRemoteEncryptionPassword, v); }
void TVARNEXSession::SetRemoteService(const std::string& v) { ChangeInactive(FRemoteService, v); }
void TVARNEXSession::SetRemoteUser(const std::string& v) { ChangeInactive(FRemoteUser, v); }
void TVARNEXSession::SetRemotePassword(const std::string& v) { ChangeInactive(FRemotePassword, v); }
void TVARNEXSession::SetRemoteCompression(std::uint8_t v) {
  FRemoteCompression = v;
  PassLiveRemoteSettings();
}
void TVARNEXSession::SetRemoteTrace(bool v) {
  FRemoteTrace = v;
  PassLiveRemoteSettings();
}
void TVARNEXSession::SetRemotePing(bool v) {
  FRemotePing = v;
  PassLiveRemoteSettings();
}

// The password goes straight to the handle and no copy is kept here, so Start has none to pass to
// a new session.
void TVARNEXSession::AddPassword(const std::string& Password) {
  if (!FHandle) throw EDatabaseError(SInactiveSession);
  FHandle->AddPassword(Utf8ToAnsi(Password));
}
void TVARNEXSession::RemovePassword(const std::string& Password) {
  if (!FHandle) throw EDatabaseError(SInactiveSession);
  FHandle->DeletePassword(Utf8ToAnsi(Password));
}
void TVARNEXSession::RemoveAllPasswords() {
  if (!FHandle) throw EDatabaseError(SInactiveSession);
  FHandle->DeleteAllPasswords();
}

bool TVARNEXSession::GetPassword() {
  if (OnPassword) {
    // A handler that leaves the answer alone refuses, and so does having no handler.
    bool Continue = false;
    OnPassword(this, Continue);
    return Continue;
  }
  return false;
}

}  // namespace varnex
