/*
 * Keeps a single database engine instance alive while at least one engine component exists and
 * gives it settings, sessions, event hooks and activation. The first TVARNEXEngine creates the
 * instance and the last one deletes it. Setters store a value in FSettings and copy the settings
 * to the manager, which SetActive then initializes with the server settings; sessions are stopped
 * before the manager is reset. Engine state is guarded by FSection, the session lists by
 * FSessionSection, and the instance and the defaults by two file-level locks. Texts are converted
 * between UTF-8 and the engine's ANSI form where they enter or leave.
 */
#include "engine/components/varnexdb_engine.h"

#include <algorithm>

#include "engine/components/varnexdb_session.h"
#include "engine/storage/varnexen_textindex.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_format.h"
#include "engine/support/varnexlb_sqltext.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"
#include "platform/db/dbconsts.h"
#include "platform/db/sysutils.h"

namespace varnex {

using platform::db::AnsiToUtf8;
using platform::db::Utf8ToAnsi;

namespace {

// Guards TheInstance and EngineComponentCount together, so that the count and the pointer change
// as one step. It is recursive because code run while the instance is built or deleted may ask for
// the instance on the same thread.
std::recursive_mutex InstanceLock;
TVARNEXEngineInstance* TheInstance = nullptr;
// Number of living TVARNEXEngine objects; TheInstance is created on the step from 0 to 1 and
// deleted on the step from 1 to 0.
int EngineComponentCount = 0;

// The argument is the state the engine is in, not the one the caller needs: CheckInactive passes
// true, CheckActive passes false.
[[noreturn]] void RefuseEngineState(bool active) {
  throw platform::db::EDatabaseError(active
                                         ? "Cannot perform this operation when the engine is active"
                                         : "Cannot perform this operation when the engine is not active");
}

}  // namespace

// Installs the manager for the process first, then gives it the default settings, so it is usable
// before any setter has run. FFunctions receives this instance as an argument and must exist
// before Functions() is called, since that dereferences it.
TVARNEXEngineInstance::TVARNEXEngineInstance() : FHandle(std::make_unique<TVARNEXEngineManager>()) {
  InstallEngineManager(FHandle.get());
  ApplyToManager();
  FFunctions = std::make_unique<TVARNEXFunctions>(nullptr, this);
  InstallEngineEvents(*this);
  InstallServerEvents();
}

// The forwarding routines of the server events, installed once; each tests its handler.
void TVARNEXEngineInstance::InstallServerEvents() {
  // The lambdas read the handler members when an event fires, not when they are installed. A
  // handler assigned or cleared later therefore takes effect without another installation.
  TVARNEXEngineEvents& e = FHandle->Events;
  e.OnServerStart = [this] {
    if (OnServerStart) OnServerStart(this);
  };
  e.OnServerStop = [this] {
    if (OnServerStop) OnServerStop(this);
  };
  e.OnServerLogEvent = [this](const TVARNEXLogRecord& r) {
    if (OnServerLogEvent) OnServerLogEvent(this, r);
  };
  // Without a handler the count keeps the value the caller put in; the same holds for the record
  // in the next routine.
  e.OnServerLogCount = [this](std::int32_t& n) {
    if (OnServerLogCount) OnServerLogCount(this, n);
  };
  e.OnServerLogRecord = [this](std::int32_t n, TVARNEXLogRecord& r) {
    if (OnServerLogRecord) OnServerLogRecord(this, n, r);
  };
  // The data pointer comes by reference only here, so the connect handler can set it; the later
  // connection events get it by value and can merely read it.
  e.OnServerConnect = [this](bool encrypted, const std::string& address, void*& data) {
    if (OnServerConnect) OnServerConnect(this, encrypted, AnsiToUtf8(address), data);
  };
  e.OnServerReconnect = [this](bool encrypted, const std::string& address, void* data) {
    if (OnServerReconnect) OnServerReconnect(this, encrypted, AnsiToUtf8(address), data);
  };
  e.OnServerLogin = [this](const std::string& user, void* data) {
    if (OnServerLogin) OnServerLogin(this, AnsiToUtf8(user), data);
  };
  e.OnServerLogout = [this](void* data) {
    if (OnServerLogout) OnServerLogout(this, data);
  };
  e.OnServerDisconnect = [this](void* data, const std::string& address) {
    if (OnServerDisconnect) OnServerDisconnect(this, data, AnsiToUtf8(address));
  };
  e.OnServerScheduledEvent = [this](const std::string& name, bool& completed) {
    // Preset so that an event without a handler, or with one that leaves the flag alone, is
    // reported as not completed.
    completed = false;
    if (OnServerScheduledEvent) OnServerScheduledEvent(this, AnsiToUtf8(name), completed);
  };
}

// Owned sessions are destroyed first, while the manager still exists and the engine may still be
// active. If the engine is active, SetActive(false) then runs the normal shutdown, including
// OnShutdown.
TVARNEXEngineInstance::~TVARNEXEngineInstance() {
  FreeSessions();
  if (Active()) {
    // A destructor cannot pass the failure on; the manager records it.
    try {
      SetActive(false);
    } catch (...) {
      RecordSwallowedError("engine instance shutdown");
    }
  }
  // From here on FreeSessionNumber returns at once, so a late call no longer touches the number
  // table while the members are being destroyed.
  FDestroying = true;
  // Takes the manager out of its process-wide place while the object still exists; FHandle
  // destroys it only after this body ends.
  InstallEngineManager(nullptr);
}

// Waits while another thread is inside SetActive, so a caller there sees the state before or after
// a switch, not the middle of it. The mutex is recursive because SetActive calls this while
// holding it.
bool TVARNEXEngineInstance::Active() const {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  return FHandle->Initialized();
}

void TVARNEXEngineInstance::SetActive(bool Value) {
  std::lock_guard<std::recursive_mutex> guard(FSection);
  // Asking for the current state is a no-op: no handler runs and no error is raised.
  if (Active() == Value) return;
  if (Value) {
    // Runs before the settings are read below and while the engine is still inactive, so the
    // handler can still call the setters and have its values used for this activation.
    if (OnStartup) OnStartup(this);
    TVARNEXServerSettings server;
    server.ServerName = Utf8ToAnsi(FSettings.ServerName);
    server.ServerDescription = Utf8ToAnsi(FSettings.ServerDescription);
    server.MainAddress = Utf8ToAnsi(FSettings.ServerMainAddress);
    server.MainPort = FSettings.ServerMainPort;
    server.MainThreadCacheSize = FSettings.ServerMainThreadCacheSize;
    server.AdminAddress = Utf8ToAnsi(FSettings.ServerAdminAddress);
    server.AdminPort = FSettings.ServerAdminPort;
    server.AdminThreadCacheSize = FSettings.ServerAdminThreadCacheSize;
    server.EncryptedOnly = FSettings.ServerEncryptedOnly;
    server.EncryptionPassword = Utf8ToAnsi(FSettings.ServerEncryptionPassword);
    server.ConfigFileName = Utf8ToAnsi(FSettings.ServerConfigFileName);
    server.ConfigPassword = Utf8ToAnsi(FSettings.ServerConfigPassword);
    // If this throws, the listeners are not started. The server settings reach the manager only
    // through this call, which is why they can be changed only before activation.
    FHandle->Initialize(Utf8ToAnsi(FSettings.LockFileName), server);
    // Both do nothing outside server mode.
    FHandle->StartAdminServer();
    // Reached only when the admin listener's start did not throw.
    FHandle->StartMainServer();
  } else {
    // Listeners stop first, then sessions are closed, and only then is the manager reset, so
    // sessions are stopped while the manager they work with is still initialized. An exception in
    // any step skips the later ones, OnShutdown included.
    FHandle->StopMainServer();
    FHandle->StopAdminServer();
    DeactivateSessions();
    FHandle->Reset();
    if (OnShutdown) OnShutdown(this);
  }
}

void TVARNEXEngineInstance::CheckActive() const {
  if (!Active()) RefuseEngineState(false);
}

void TVARNEXEngineInstance::CheckInactive() const {
  if (Active()) RefuseEngineState(true);
}

// Common path of the setting setters. An equal value returns before the state check, so repeating
// the current value is accepted even on an active engine, while a different one throws there and
// leaves the member untouched. The result tells whether the value changed.
template <typename T>
bool TVARNEXEngineInstance::Change(T& Member, const T& Value) {
  if (Member == Value) return false;
  CheckInactive();
  Member = Value;
  ApplyToManager();
  return true;
}

// The settings that reach the manager at once; the rest are passed by Initialize.
void TVARNEXEngineInstance::ApplyToManager() {
  // Copies the whole group on each change rather than the one changed value, so a new setting that
  // belongs to the manager needs just one line here. The server name, addresses, ports and
  // passwords are absent because SetActive passes them.
  TVARNEXEngineManager& m = *FHandle;
  const TVARNEXEngineSettings& s = FSettings;
  m.IsServer = s.EngineType == etServer;
  // The signature is set only when its converted text differs, so changing some other setting does
  // not call SetSignature again.
  if (m.Signature() != Utf8ToAnsi(s.EngineSignature)) m.SetSignature(Utf8ToAnsi(s.EngineSignature));
  m.LockFileName = Utf8ToAnsi(s.LockFileName);
  m.MaxDataBufferSize = s.MaxTableDataBufferSize;
  m.MaxDataBufferCount = s.MaxTableDataBufferCount;
  m.MaxIndexBufferSize = s.MaxTableIndexBufferSize;
  m.MaxIndexBufferCount = s.MaxTableIndexBufferCount;
  m.MaxBlobBufferSize = s.MaxTableBlobBufferSize;
  m.MaxBlobBufferCount = s.MaxTableBlobBufferCount;
  m.DataExtension = Utf8ToAnsi(s.TableDataExtension);
  m.IndexExtension = Utf8ToAnsi(s.TableIndexExtension);
  m.BlobExtension = Utf8ToAnsi(s.TableBlobExtension);
  m.DataBackupExtension = Utf8ToAnsi(s.TableDataBackupExtension);
  m.IndexBackupExtension = Utf8ToAnsi(s.TableIndexBackupExtension);
  m.BlobBackupExtension = Utf8ToAnsi(s.TableBlobBackupExtension);
  m.DataUpgradeExtension = Utf8ToAnsi(s.TableDataUpgradeExtension);
  m.IndexUpgradeExtension = Utf8ToAnsi(s.TableIndexUpgradeExtension);
  m.BlobUpgradeExtension = Utf8ToAnsi(s.TableBlobUpgradeExtension);
  m.DataTempExtension = Utf8ToAnsi(s.TableDataTempExtension);
  m.IndexTempExtension = Utf8ToAnsi(s.TableIndexTempExtension);
  m.BlobTempExtension = Utf8ToAnsi(s.TableBlobTempExtension);
  m.TempTablesInDatabase = s.CreateTempTablesInDatabase;
  m.FilterIndexThreshhold = s.TableFilterIndexThreshhold;
  m.ReadLockTimeout = s.TableReadLockTimeout;
  m.WriteLockTimeout = s.TableWriteLockTimeout;
  m.TransLockTimeout = s.TableTransLockTimeout;
  m.MaxReadLockCount = s.TableMaxReadLockCount;
}

void TVARNEXEngineInstance::SetEngineType(TEngineType v) { Change(FSettings.EngineType, v); }
void TVARNEXEngineInstance::SetEngineSignature(const std::string& v) {
  Change(FSettings.EngineSignature, v);
}
void TVARNEXEngineInstance::SetLockFileName(const std::string& v) {
  Change(FSettings.LockFileName, v);
}
// Values below the minimum are raised, not refused, and Change compares the raised value. With
// 8192 stored, a call with 100 becomes 8192 and counts as no change; with 32768 stored, it becomes
// 8192 and needs an inactive engine. The other buffer setters work the same way with their own
// minimums.
void TVARNEXEngineInstance::SetMaxTableDataBufferSize(std::uint32_t v) {
  Change(FSettings.MaxTableDataBufferSize, std::max<std::uint32_t>(v, 8192));
}
void TVARNEXEngineInstance::SetMaxTableDataBufferCount(std::uint32_t v) {
  Change(FSettings.MaxTableDataBufferCount, std::max<std::uint32_t>(v, 16));
}
void TVARNEXEngineInstance::SetMaxTableIndexBufferSize(std::uint32_t v) {
  Change(FSettings.MaxTableIndexBufferSize, std::max<std::uint32_t>(v, 32768));
}
void TVARNEXEngineInstance::SetMaxTableIndexBufferCount(std::uint32_t v) {
  Change(FSettings.MaxTableIndexBufferCount, std::max<std::uint32_t>(v, 8));
}
void TVARNEXEngineInstance::SetMaxTableBlobBufferSize(std::uint32_t v) {
  Change(FSettings.MaxTableBlobBufferSize, std::max<std::uint32_t>(v, 8192));
}
void TVARNEXEngineInstance::SetMaxTableBlobBufferCount(std::uint32_t v) {
  Change(FSettings.MaxTableBlobBufferCount, std::max<std::uint32_t>(v, 32));
}

// S is deduced as const or non-const settings, so one table serves both the reader and the setter.
// The return type is deduced too, so this definition has to stand before its callers.
template <typename S>
auto& TVARNEXEngineInstance::ExtensionSlot(S& s, TExtension Which) {
  // The order must match TExtension, whose value is the index: exBlobBackup is 5 and picks the
  // sixth entry, TableBlobBackupExtension. Adding or moving an enumerator means changing this
  // table as well.
  decltype(&s.TableDataExtension) slots[] = {&s.TableDataExtension,        &s.TableIndexExtension,
                          &s.TableBlobExtension,        &s.TableDataBackupExtension,
                          &s.TableIndexBackupExtension, &s.TableBlobBackupExtension,
                          &s.TableDataUpgradeExtension, &s.TableIndexUpgradeExtension,
                          &s.TableBlobUpgradeExtension, &s.TableDataTempExtension,
                          &s.TableIndexTempExtension,   &s.TableBlobTempExtension};
  return *slots[Which];
}

const std::string& TVARNEXEngineInstance::Extension(TExtension Which) const {
  return ExtensionSlot(FSettings, Which);
}

// The dot is added before the comparison, so "dat" and ".dat" are the same value: with ".dat"
// stored, either one changes nothing and passes even on an active engine. An empty text returns
// without any state check.
void TVARNEXEngineInstance::SetExtension(TExtension Which, const std::string& Value) {
  if (Value.empty()) return;
  Change(ExtensionSlot(FSettings, Which), Value[0] == '.' ? Value : "." + Value);
}


void TVARNEXEngineInstance::SetCreateTempTablesInDatabase(bool v) {
  Change(FSettings.CreateTempTablesInDatabase, v);
}
void TVARNEXEngineInstance::SetTableFilterIndexThreshhold(std::uint8_t v) {
  // A value above 100 is dropped silently, without an exception even when the engine is active.
  if (v <= 100) Change(FSettings.TableFilterIndexThreshhold, v);
}
void TVARNEXEngineInstance::SetTableReadLockTimeout(std::uint16_t v) {
  Change(FSettings.TableReadLockTimeout, v);
}
void TVARNEXEngineInstance::SetTableWriteLockTimeout(std::uint16_t v) {
  Change(FSettings.TableWriteLockTimeout, v);
}
void TVARNEXEngineInstance::SetTableTransLockTimeout(std::uint16_t v) {
  Change(FSettings.TableTransLockTimeout, v);
}
void TVARNEXEngineInstance::SetTableMaxReadLockCount(std::uint16_t v) {
  // Zero is dropped before Change, so it neither alters the setting nor checks the engine state.
  if (v != 0) Change(FSettings.TableMaxReadLockCount, v);
}

void TVARNEXEngineInstance::SetServerName(const std::string& v) { Change(FSettings.ServerName, v); }
void TVARNEXEngineInstance::SetServerDescription(const std::string& v) {
  Change(FSettings.ServerDescription, v);
}
void TVARNEXEngineInstance::SetServerMainAddress(const std::string& v) {
  Change(FSettings.ServerMainAddress, v);
}
void TVARNEXEngineInstance::SetServerMainPort(std::int32_t v) { Change(FSettings.ServerMainPort, v); }
void TVARNEXEngineInstance::SetServerMainThreadCacheSize(std::int32_t v) {
  Change(FSettings.ServerMainThreadCacheSize, v);
}
void TVARNEXEngineInstance::SetServerAdminAddress(const std::string& v) {
  Change(FSettings.ServerAdminAddress, v);
}
void TVARNEXEngineInstance::SetServerAdminPort(std::int32_t v) {
  Change(FSettings.ServerAdminPort, v);
}
void TVARNEXEngineInstance::SetServerAdminThreadCacheSize(std::int32_t v) {
  Change(FSettings.ServerAdminThreadCacheSize, v);
}
void TVARNEXEngineInstance::SetServerEncryptedOnly(bool v) {
  Change(FSettings.ServerEncryptedOnly, v);
}
void TVARNEXEngineInstance::SetServerEncryptionPassword(const std::string& v) {
  Change(FSettings.ServerEncryptionPassword, v);
}
void TVARNEXEngineInstance::SetServerConfigFileName(const std::string& v) {
  Change(FSettings.ServerConfigFileName, v);
}
void TVARNEXEngineInstance::SetServerConfigPassword(const std::string& v) {
  Change(FSettings.ServerConfigPassword, v);
}

// Stores a plain pointer and takes no ownership, so the session must be removed before it is
// destroyed. The default mark is given only to a session added to an empty list; RemoveSession
// does not hand it on.
void TVARNEXEngineInstance::AddSession(TVARNEXSession* Session) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  if (FSessions.empty()) Session->MarkDefault();
  FSessions.push_back(Session);
}

// Does nothing for a session that is not in the list. The remaining sessions keep their order, but
// those behind the removed one move down by one index.
void TVARNEXEngineInstance::RemoveSession(TVARNEXSession* Session) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  std::erase(FSessions, Session);
}

std::int32_t TVARNEXEngineInstance::SessionCount() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  return static_cast<std::int32_t>(FSessions.size());
}

TVARNEXSession* TVARNEXEngineInstance::GetSession(std::int32_t Index) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  // Valid indexes run from 0 to the count minus 1; the sign is tested before the cast to an
  // unsigned type. With an empty list every index is refused.
  if (Index < 0 || static_cast<std::size_t>(Index) >= FSessions.size()) {
    throw platform::db::EListError(platform::db::Format(
        platform::db::SListIndexError, {std::to_string(Index)}));
  }
  return FSessions[Index];
}

// Returns the first match in registration order, or null. The lock ends with the call, so the
// pointer is good only while the session's owner keeps it alive.
TVARNEXSession* TVARNEXEngineInstance::FindSession(const std::string& SessionName) {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  for (TVARNEXSession* s : FSessions) {
    // An empty name tests the default mark instead of the names. Other names are compared in the
    // engine's ANSI form, so both sides go through the same conversion.
    if (SessionName.empty() ? s->IsDefault()
                            : SameTextValues(Utf8ToAnsi(s->SessionName()), Utf8ToAnsi(SessionName))) {
      return s;
    }
  }
  return nullptr;
}

// The throwing variant of FindSession. An empty name also ends in the exception when no session
// carries the default mark.
TVARNEXSession* TVARNEXEngineInstance::GetSessionByName(const std::string& SessionName) {
  TVARNEXSession* s = FindSession(SessionName);
  if (!s) {
    throw platform::db::EDatabaseError(
        platform::db::Format("Session name '%s' is not valid", {SessionName}));
  }
  return s;
}

// Returns a copy taken under the lock; sessions added or renamed afterwards do not show in it.
std::vector<std::string> TVARNEXEngineInstance::GetSessionNames() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  std::vector<std::string> names;
  for (TVARNEXSession* s : FSessions) names.push_back(s->SessionName());
  return names;
}

TVARNEXSession* TVARNEXEngineInstance::OpenSession(const std::string& SessionName) {
  TVARNEXSession* s = FindSession(SessionName);
  if (!s) {
    // The name is set before the object is handed over, so if naming throws, the unique_ptr frees
    // the session and nothing is left in FOwnSessions.
    auto made = std::make_unique<TVARNEXSession>();
    made->SetSessionName(SessionName);
    // Taken before the move below, which leaves made empty.
    s = made.get();
    std::lock_guard<std::recursive_mutex> guard(FSessionSection);
    FOwnSessions.push_back(std::move(made));
  }
  // Runs for found and new sessions alike, after the lock around the insertion is released. If
  // activation throws, a new session stays in FOwnSessions and is freed by FreeSessions.
  s->SetActive(true);
  return s;
}

void TVARNEXEngineInstance::DeactivateSessions() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  // SetActive(false) must not add or remove registered sessions: the loop walks FSessions
  // directly, and the recursive lock would not stop a change on this thread that invalidates the
  // iterators. An exception from one session leaves the earlier registered ones untouched.
  for (auto it = FSessions.rbegin(); it != FSessions.rend(); ++it) (*it)->SetActive(false);
}

// Frees the sessions the engine made; sessions of the program belong to their owners and are
// only stopped.
void TVARNEXEngineInstance::FreeSessions() {
  // Held for the whole cleanup; being recursive, it lets a session being destroyed call
  // RemoveSession on this thread without a deadlock.
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  while (!FOwnSessions.empty()) FOwnSessions.pop_back();
  // Walks what is still registered, so an owned session must have left FSessions by the end of its
  // destruction, or this would reach a freed object.
  DeactivateSessions();
}

// The table holds one flag per number, true meaning in use. With {true, false, true} the result is
// 1 and the gap is filled; with {true, true} the result is 2 and the table grows; an empty table
// gives 0.
std::int32_t TVARNEXEngineInstance::AllocateSessionNumber() {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  // Computed before the table can grow, because push_back may invalidate the iterator.
  std::size_t n = static_cast<std::size_t>(free - FSessionNumbers.begin());
  if (free == FSessionNumbers.end()) FSessionNumbers.push_back(true);
  else *free = true;
  return static_cast<std::int32_t>(n);
}

void TVARNEXEngineInstance::FreeSessionNumber(std::int32_t Number) {
  if (Number < 0 || FDestroying) return;
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  // Numbers beyond the table are ignored. The table does not shrink; a released number is simply
  // handed out again by the next allocation that finds it lowest.
  if (static_cast<std::size_t>(Number) < FSessionNumbers.size()) FSessionNumbers[Number] = false;
}

// Like the other locale calls, throws on an inactive engine before the manager is asked.
bool TVARNEXEngineInstance::IsValidLocale(std::uint32_t LocaleID) const {
  CheckActive();
  return FHandle->IsValidLocale(LocaleID);
}
bool TVARNEXEngineInstance::IsValidLocaleConstant(const std::string& LocaleConstant) const {
  CheckActive();
  return FHandle->IsValidLocaleConstant(Utf8ToAnsi(LocaleConstant));
}
std::uint32_t TVARNEXEngineInstance::ConvertLocaleConstantToID(
    const std::string& LocaleConstant) const {
  CheckActive();
  return FHandle->ConvertLocaleConstantToID(Utf8ToAnsi(LocaleConstant));
}
std::string TVARNEXEngineInstance::ConvertIDToLocaleConstant(std::uint32_t LocaleID) const {
  CheckActive();
  return AnsiToUtf8(FHandle->ConvertIDToLocaleConstant(LocaleID));
}
void TVARNEXEngineInstance::GetLocaleNames(
    std::vector<std::pair<std::string, std::uint32_t>>& List) const {
  CheckActive();
  FHandle->GetLocaleNames(List);
  // Names are converted in place, and the locale numbers paired with them stay as they are.
  for (auto& entry : List) entry.first = AnsiToUtf8(entry.first);
}

namespace {

// Stores the event; the manager's hook is the forwarding routine while it is set, else empty.
template <typename Event, typename Hook, typename Forward>
void InstallHook(Event& Member, Event Value, Hook& ManagerHook, Forward Forwarding) {
  // The test below must look at Member, not Value, since a moved-from std::function has an
  // unspecified content. As the hook is set only for a non-empty Member, the forwarding routines
  // call their handler without testing it.
  Member = std::move(Value);
  if (Member)
    ManagerHook = std::move(Forwarding);
  else
    ManagerHook = nullptr;
}

}  // namespace

// Passing an empty function or nullptr clears the handler together with the manager's hook; the
// other setters built on InstallHook behave the same.
void TVARNEXEngineInstance::SetOnCryptoInit(TCryptoInitEvent Value) {
  InstallHook(FOnCryptoInit, std::move(Value), FHandle->Events.OnCryptoInit,
              [this](const void* Key, int KeyLen, TVARNEXCryptoContext& Data) { FOnCryptoInit(this, Key, KeyLen, Data); });
}

void TVARNEXEngineInstance::SetOnEncryptBlock(TCryptoBlockEvent Value) {
  InstallHook(FOnEncryptBlock, std::move(Value), FHandle->Events.OnEncryptBlock,
              [this](TVARNEXCryptoContext& Data, std::uint8_t* Block) { FOnEncryptBlock(this, Data, Block); });
}

void TVARNEXEngineInstance::SetOnDecryptBlock(TCryptoBlockEvent Value) {
  InstallHook(FOnDecryptBlock, std::move(Value), FHandle->Events.OnDecryptBlock,
              [this](TVARNEXCryptoContext& Data, std::uint8_t* Block) { FOnDecryptBlock(this, Data, Block); });
}

void TVARNEXEngineInstance::SetOnCryptoReset(TCryptoResetEvent Value) {
  InstallHook(FOnCryptoReset, std::move(Value), FHandle->Events.OnCryptoReset,
              [this](TVARNEXCryptoContext& Data) { FOnCryptoReset(this, Data); });
}

void TVARNEXEngineInstance::SetOnCompress(TCompressEvent Value) {
  InstallHook(FOnCompress, std::move(Value), FHandle->Events.OnCompress,
              [this](const void* In, std::size_t InBytes, TVARNEXByteBuffer& Out, int Level) {
                // The manager's hook takes Out before Level, the handler takes Level before Out,
                // so the two are swapped here.
                FOnCompress(this, In, InBytes, Level, Out);
                // The handler has no result of its own: returning normally counts as success, and
                // failure has to be an exception.
                return true;
              });
}

void TVARNEXEngineInstance::SetOnDecompress(TDecompressEvent Value) {
  InstallHook(FOnDecompress, std::move(Value), FHandle->Events.OnDecompress,
              [this](const void* In, std::size_t InBytes, TVARNEXByteBuffer& Out) {
                FOnDecompress(this, In, InBytes, Out);
                return true;
              });
}

void TVARNEXEngineInstance::SetOnTextIndexFilter(TTextIndexFilterEvent Value) {
  InstallHook(FOnTextIndexFilter, std::move(Value), FHandle->Events.OnTextIndexFilter,
              [this](const std::string& FieldName, std::string& Text) {
                // The handler edits a UTF-8 copy, which is written back only after it returns; if
                // it throws, the engine's text is unchanged.
                std::string text = AnsiToUtf8(Text);
                FOnTextIndexFilter(this, "", AnsiToUtf8(FieldName), text);
                Text = Utf8ToAnsi(text);
              });
}

void TVARNEXEngineInstance::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value) {
  InstallHook(FOnTextIndexTokenFilter, std::move(Value), FHandle->Events.OnTextIndexTokenFilter,
              [this](const std::string& FieldName, const std::string& Word, bool& Include) {
                // Preset so that a handler which leaves the flag alone keeps the word in the
                // index.
                Include = true;
                FOnTextIndexTokenFilter(this, "", AnsiToUtf8(FieldName), AnsiToUtf8(Word), Include);
              });
}

void TVARNEXEngineInstance::BuildWordList(const std::string& TableName, const std::string& FieldName,
                                          const std::string& WordBuffer, TVARNEXStringList& WordList,
                                          const std::string& SpaceChars, const std::string& IncludeChars,
                                          bool Occurrences, bool PartialWords) {
  // Kept in a named variable because the call below receives only a pointer and a length into it.
  // The length counts bytes of the ANSI text, so positions refer to that form and not to the UTF-8
  // input.
  const std::string text = Utf8ToAnsi(WordBuffer);
  TVARNEXWordList words(true, WordList.LocaleID());
  // The qualification is needed: inside the class the plain name would find this method and hide
  // the free function.
  varnex::BuildWordList(*FHandle, Utf8ToAnsi(TableName), Utf8ToAnsi(FieldName), text.data(),
                        static_cast<std::int32_t>(text.size()), words, StringToCharSet(Utf8ToAnsi(SpaceChars)),
                        StringToCharSet(Utf8ToAnsi(IncludeChars)), Occurrences, PartialWords);
  // Cleared only after the words were collected, so an exception from the collecting call leaves
  // the caller's list as it was.
  WordList.Clear();
  for (std::int32_t i = 0; i < words.Count(); ++i) WordList.AddObject(AnsiToUtf8(words[i].Word), words[i].Value);
}

void TVARNEXEngineInstance::GetDefaultTextIndexParams(TVARNEXStringList& StopWordsList, std::string& TextSpaceChars,
                                                      std::string& TextIncludeChars) {
  TVARNEXCharSet space, include;
  // The stop words go straight into the caller's list, while the two character sets come back as
  // sets and are turned into texts below, replacing what the caller's strings held.
  varnex::GetDefaultTextIndexParams(StopWordsList, space, include);
  TextSpaceChars = AnsiToUtf8(CharSetToString(space));
  TextIncludeChars = AnsiToUtf8(CharSetToString(include));
}

// Returns null while no engine component exists. The lock covers only the reading of the pointer,
// so the caller must keep a component alive for as long as it uses the result.
TVARNEXEngineInstance* GetEngineInstance() {
  std::lock_guard<std::recursive_mutex> guard(InstanceLock);
  return TheInstance;
}

TVARNEXEngine::TVARNEXEngine(platform::db::TComponent* Owner) : TComponent(Owner) {
  std::lock_guard<std::recursive_mutex> guard(InstanceLock);
  // TheInstance is assigned when construction has finished, so code called from the constructor
  // still gets null from GetEngineInstance. The count rises afterwards, so if construction throws
  // it stays 0 and the next component tries again.
  if (EngineComponentCount == 0) TheInstance = new TVARNEXEngineInstance();
  ++EngineComponentCount;
}

TVARNEXEngine::~TVARNEXEngine() {
  std::lock_guard<std::recursive_mutex> guard(InstanceLock);
  if (--EngineComponentCount == 0) {
    // The pointer is cleared after the delete, so sessions and handlers that run during the
    // shutdown can still reach the instance through GetEngineInstance.
    delete TheInstance;
    TheInstance = nullptr;
  }
}

namespace {

// Guards the default objects and their count. It is taken before InstanceLock, which the engine
// component's constructor and destructor acquire inside it; taking the two in the opposite order
// could deadlock.
std::recursive_mutex DefaultsLock;
// Counts InitializeEngineComponents calls not yet matched by FinalizeEngineComponents; defaults
// created by EnsureDefaults are not counted.
int DefaultsCount = 0;
TVARNEXEngine* TheDefaultEngine = nullptr;
TVARNEXSession* TheDefaultSession = nullptr;

// The engine component comes first so that the instance exists when the session is constructed.
void CreateDefaults() {
  TheDefaultEngine = new TVARNEXEngine();
  TheDefaultSession = new TVARNEXSession();
  TheDefaultSession->SetSessionName("Default");
}

// The session goes first, while the engine component still holds the instance. If other engine
// components exist, deleting this one only lowers their count and the instance lives on.
void FreeDefaults() {
  delete TheDefaultSession;
  TheDefaultSession = nullptr;
  delete TheDefaultEngine;
  TheDefaultEngine = nullptr;
}

// Frees what first use created, at exit and in reverse order.
struct TDefaultsAtExit {
  // Set only by EnsureDefaults; defaults made by InitializeEngineComponents are left to the
  // matching finalize call.
  bool created = false;
  ~TDefaultsAtExit() {
    // The pointer is tested too, because FinalizeEngineComponents may already have freed defaults
    // that first use created. This object is declared after both locks and is therefore destroyed
    // before them, so they still work here.
    if (created && TheDefaultEngine) FreeDefaults();
  }
} DefaultsAtExit;

void EnsureDefaults() {
  std::lock_guard<std::recursive_mutex> guard(DefaultsLock);
  // Existing defaults are used whichever path created them, and the exit flag then stays as it
  // was.
  if (TheDefaultEngine) return;
  CreateDefaults();
  DefaultsAtExit.created = true;
}

}  // namespace

void InitializeEngineComponents() {
  std::lock_guard<std::recursive_mutex> guard(DefaultsLock);
  // The count rises on every call, even when first use has already created the defaults and there
  // is nothing to create.
  if (DefaultsCount++ == 0 && !TheDefaultEngine) CreateDefaults();
}

void FinalizeEngineComponents() {
  std::lock_guard<std::recursive_mutex> guard(DefaultsLock);
  // Two initialize calls need two finalize calls: 2 to 1 frees nothing, 1 to 0 frees the defaults.
  // A surplus call at 0 is ignored. Defaults created by first use are freed here as well, so
  // pointers from DefaultEngine or DefaultSession end with the last finalize call.
  if (DefaultsCount > 0 && --DefaultsCount == 0) FreeDefaults();
}

// Creates the defaults when needed, so after a final release the next call makes new ones. The
// object stays owned here; callers must not delete it.
TVARNEXEngine* DefaultEngine() {
  EnsureDefaults();
  return TheDefaultEngine;
}

TVARNEXSession* DefaultSession() {
  EnsureDefaults();
  return TheDefaultSession;
}

namespace {

// Runs a reader of the support library and passes its failure on as the layer's
// conversion error, with the text as the user gave it.
template <typename F>
auto Read(F&& reader) {
  try {
    return reader();
  } catch (const EVARNEXConvertError& e) {
    // Only the conversion error is translated; other exceptions pass through unchanged. The
    // message is converted because it comes from the engine side as ANSI text.
    throw platform::db::EConvertError(AnsiToUtf8(e.what()));
  }
}

}  // namespace

// Quoting is done on the ANSI form and the result is converted back, so the caller gets UTF-8 like
// the input.
std::string TVARNEXEngine::QuotedSQLStr(const std::string& Value) {
  return AnsiToUtf8(QuotedSQLString(Utf8ToAnsi(Value)));
}
std::string TVARNEXEngine::DateToAnsiStr(platform::db::TDateTime Value) {
  return DateToSQLString(Value);
}
// The support routine takes the flag first and the value second, the reverse of this signature;
// DateTimeToAnsiStr swaps them too.
std::string TVARNEXEngine::TimeToAnsiStr(platform::db::TDateTime Value, bool MilitaryTime) {
  return TimeToSQLString(MilitaryTime, Value);
}
std::string TVARNEXEngine::DateTimeToAnsiStr(platform::db::TDateTime Value, bool MilitaryTime) {
  return DateTimeToSQLString(MilitaryTime, Value);
}
platform::db::TDateTime TVARNEXEngine::AnsiStrToDate(const std::string& Value) {
  return Read([&] { return SQLStringToDate(Utf8ToAnsi(Value)); });
}
platform::db::TDateTime TVARNEXEngine::AnsiStrToTime(const std::string& Value) {
  return Read([&] { return SQLStringToTime(Utf8ToAnsi(Value)); });
}
platform::db::TDateTime TVARNEXEngine::AnsiStrToDateTime(const std::string& Value) {
  return Read([&] { return SQLStringToDateTime(Utf8ToAnsi(Value)); });
}
std::string TVARNEXEngine::BooleanToAnsiStr(bool Value) { return BooleanToString(Value); }
bool TVARNEXEngine::AnsiStrToBoolean(const std::string& Value) {
  return Read([&] { return SQLStringToBoolean(Utf8ToAnsi(Value)); });
}
std::string TVARNEXEngine::FloatToAnsiStr(double Value) { return FloatToSQLString(Value); }
double TVARNEXEngine::AnsiStrToFloat(const std::string& Value) {
  return Read([&] { return SQLStringToFloat(Utf8ToAnsi(Value)); });
}
// Hands over the scaled value itself; AnsiStrToCurr rebuilds the Currency from the same scaled
// form, so neither direction passes through a double here.
std::string TVARNEXEngine::CurrToAnsiStr(platform::db::Currency Value) {
  return CurrencyToSQLString(Value.scaled);
}
platform::db::Currency TVARNEXEngine::AnsiStrToCurr(const std::string& Value) {
  return platform::db::Currency::FromScaled(
      Read([&] { return SQLStringToCurrency(Utf8ToAnsi(Value)); }));
}

}  // namespace varnex
