#include "engine/storage/varnexen_session.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_password.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Trimmed, with a trailing delimiter ("" stays "").
std::string DirectoryForm(const std::string& Path) {
  std::string path = TrimText(Path);
  while (path.size() > 1 && (path.back() == PathDelimiter || path.back() == AltPathDelimiter)) path.pop_back();
  return AddTrailingBackslash(path);
}

}  // namespace

void TVARNEXTraceText::Assign(const std::string& Value) {
  Length = static_cast<std::uint8_t>(std::min<std::size_t>(Value.size(), sizeof Text));
  std::memset(Text, 0, sizeof Text);
  std::memcpy(Text, Value.data(), Length);
}

std::string DefaultPrivateDirectory() {
  const std::string base = AddTrailingBackslash(SlashesToBackslashes(TempDirectory()));
  const std::string user = base + "varnex-" + std::to_string(CurrentUserID());
  if (UsePrivateDirectory(user)) return user + PathDelimiter;
  const std::string own = user + "-" + std::to_string(CurrentProcessID());
  if (UsePrivateDirectory(own)) return own + PathDelimiter;
  return "";
}

TVARNEXSessionManager::TVARNEXSessionManager(TVARNEXEngineManager* Owner)
    : FEngineManager(Owner), FPrivateDirectory(DefaultPrivateDirectory()) {}

TVARNEXSessionManager::~TVARNEXSessionManager() {
  // Databases first without their cursors, then with them, as their owners go away.
  try {
    ResetDatabases(false);
    ResetDatabases(true);
  } catch (...) {
    RecordSwallowedError("TVARNEXSessionManager::~TVARNEXSessionManager: resetting the databases");
  }
  CallbackSessionObject.reset();
  FDatabaseManagers.FreeObjects();
  // The tables that used the password entries are closed now.
  FPasswordList.clear();
  FPasswordStack.clear();
}

void TVARNEXSessionManager::ResetDatabases(bool ResetCursors) {
  std::uint32_t handle = 0;
  TVARNEXHandleObject* object = nullptr;
  while (FDatabaseManagers.NextObject(handle, object))
    static_cast<TVARNEXDatabaseManager*>(object)->Reset(ResetCursors);
}

// ---- Databases -------------------------------------------------------------------------

TVARNEXDatabaseManager* TVARNEXSessionManager::FindDatabase(const std::string& Path,
                                                            const std::string& Name,
                                                            bool ComparePath,
                                                            bool CompareNames) const {
  std::uint32_t handle = 0;
  TVARNEXHandleObject* object = nullptr;
  while (FDatabaseManagers.NextObject(handle, object)) {
    auto* database = static_cast<TVARNEXDatabaseManager*>(object);
    if (ComparePath && !SameTextValues(TrimText(database->Directory()), TrimText(Path))) continue;
    if (CompareNames && !SameTextValues(TrimText(database->Name()), TrimText(Name))) continue;
    return database;
  }
  return nullptr;
}

TVARNEXDatabaseManager* TVARNEXSessionManager::Register(
    std::unique_ptr<TVARNEXDatabaseManager> Database, bool KeepSharedTablesOpen) {
  FDatabaseManagers.AddObject(Database.get(), false);  // raises when the registry is full
  Database->UseCount = 1;
  Database->SetKeepTablesOpen(KeepSharedTablesOpen);
  return Database.release();
}

TVARNEXDatabaseManager* TVARNEXSessionManager::OpenDatabase(const std::string& DatabaseName,
                                                            const std::string& DatabasePath,
                                                            bool KeepSharedTablesOpen,
                                                            bool NoRemoteCall,
                                                            bool CompareNames) {
  if (!IsRemote()) {
    std::string path = DirectoryForm(DatabasePath);
    if (path.empty() && !IsMemoryDatabaseName(TrimText(DatabaseName)))
      path = DirectoryForm(CurrentDirectory());
    if (TVARNEXDatabaseManager* found = FindDatabase(path, DatabaseName, true, CompareNames)) {
      found->IncUseCount();
      return found;
    }
    return Register(std::make_unique<TVARNEXDatabaseManager>(this, path, DatabaseName),
                    KeepSharedTablesOpen);
  }
  if (NoRemoteCall) {
    if (TVARNEXDatabaseManager* found = FindDatabase("", DatabaseName, false, true)) {
      found->IncUseCount();
      return found;
    }
    return Register(std::make_unique<TVARNEXDatabaseManager>(this, "", DatabaseName),
                    KeepSharedTablesOpen);
  }
  TVARNEXDatabaseManager* found = FindDatabase("", DatabaseName, false, true);
  auto created = found ? nullptr : std::make_unique<TVARNEXDatabaseManager>(this, "", DatabaseName);
  // The server's errors (an unknown database name) leave nothing registered.
  Remote->OpenDataDir(found ? *found : *created, KeepSharedTablesOpen);
  if (found) {
    found->IncUseCount();
    return found;
  }
  return Register(std::move(created), KeepSharedTablesOpen);
}

void TVARNEXSessionManager::CloseDatabase(TVARNEXDatabaseManager* ExistingDatabaseManager,
                                          bool NoRemoteCall) {
  TVARNEXDatabaseManager* database = ExistingDatabaseManager;
  if (!database || database->Handle() == 0 || database->UseCount == 0) return;
  database->DecUseCount();
  if (database->UseCount > 0 || database->Resetting) return;
  FDatabaseManagers.RemoveObject(database, false);
  if (IsRemote() && !NoRemoteCall) {
    try {
      Remote->CloseDataDir(*database);
    } catch (...) {
      // The database is freed locally even when the server cannot be told.
      RecordSwallowedError("TVARNEXSessionManager::CloseDatabase: telling the server");
    }
  }
  std::unique_ptr<TVARNEXDatabaseManager> freeing(database);
  freeing->Reset(false);
}

bool TVARNEXSessionManager::HasOpenDirectories() const { return DatabaseCount() > 0; }

std::size_t TVARNEXSessionManager::DatabaseCount() const {
  std::size_t count = 0;
  std::uint32_t handle = 0;
  TVARNEXHandleObject* object = nullptr;
  while (FDatabaseManagers.NextObject(handle, object)) ++count;
  return count;
}

void TVARNEXSessionManager::SetDatabaseEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) {
  std::uint32_t handle = 0;
  TVARNEXHandleObject* object = nullptr;
  while (FDatabaseManagers.NextObject(handle, object)) {
    auto* database = static_cast<TVARNEXDatabaseManager*>(object);
    database->OnSteppedProgress = Handlers.OnSteppedProgress;
    database->SetCursorEventHandlers(Handlers);
    database->SetStatementEventHandlers(Handlers);
  }
}

// ---- Table passwords ----------------------------------------------------------------------

void TVARNEXSessionManager::AddPassword(const std::string& Text) {
  // A remote session keeps the text too: its remote tables are keyed from this list.
  if (IsRemote()) Remote->AddPassword(Text);
  if (Text.empty() || CheckForPassword(Text)) return;
  for (auto it = FPasswordStack.begin(); it != FPasswordStack.end(); ++it) {
    if (!(*it)->ComparePassword(Text)) continue;
    FPasswordList.push_back(std::move(*it));
    FPasswordStack.erase(it);
    ++FPasswordsAdded;
    return;
  }
  auto entry = std::make_unique<TVARNEXPassword>(FEngineManager);
  entry->Initialize(Text);  // a failure frees the entry and passes on
  FPasswordList.push_back(std::move(entry));
  ++FPasswordsAdded;
}

void TVARNEXSessionManager::DeletePassword(const std::string& Text) {
  if (IsRemote()) Remote->DeletePassword(Text);
  for (auto it = FPasswordList.begin(); it != FPasswordList.end(); ++it) {
    if (!(*it)->ComparePassword(Text)) continue;
    FPasswordStack.push_back(std::move(*it));
    FPasswordList.erase(it);
    return;
  }
}

void TVARNEXSessionManager::DeleteAllPasswords() {
  if (IsRemote()) Remote->DeleteAllPasswords();
  while (!FPasswordList.empty()) {
    FPasswordStack.push_back(std::move(FPasswordList.back()));
    FPasswordList.pop_back();
  }
}

bool TVARNEXSessionManager::CheckForPassword(const std::string& Text) const {
  return GetDataPassword(Text) != nullptr;
}

TVARNEXPassword* TVARNEXSessionManager::GetDataPassword(const std::string& Text) const {
  for (const auto& entry : FPasswordList)
    if (entry->ComparePassword(Text)) return entry.get();
  return nullptr;
}

TVARNEXPassword* TVARNEXSessionManager::FindPasswordByDigest(const std::uint8_t* Digest) const {
  for (const auto& entry : FPasswordList)
    if (entry->CompareDigest(Digest)) return entry.get();
  return nullptr;
}

bool TVARNEXSessionManager::AskForPassword() {
  if (!FOnPassword) return false;
  // Callers search again while the answer is true: a yes that added no password would be
  // asked again for ever, so it counts as a no.
  const std::uint64_t before = FPasswordsAdded;
  return FOnPassword() && (IsRemote() || FPasswordsAdded != before);
}

// ---- Settings ---------------------------------------------------------------------------

void TVARNEXSessionManager::SettingChanged() {
  if (IsRemote() && Remote->LoggedIn()) Remote->SetSessionParams();
}

namespace {
template <typename T>
bool Change(T& Field, T Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}
}  // namespace

void TVARNEXSessionManager::SetForceBufferFlush(bool Value) {
  if (Change(FForceBufferFlush, Value)) SettingChanged();
}
void TVARNEXSessionManager::SetStrictChangeDetection(bool Value) {
  if (Change(FStrictChangeDetection, Value)) SettingChanged();
}
void TVARNEXSessionManager::SetLockRetries(std::uint8_t Value) {
  if (Change(FLockRetries, Value)) SettingChanged();
}
void TVARNEXSessionManager::SetLockWait(std::uint16_t Value) {
  if (Change(FLockWait, Value)) SettingChanged();
}
void TVARNEXSessionManager::SetLockProtocol(std::uint8_t Value) {
  if (Change(FLockProtocol, Value)) SettingChanged();
}
void TVARNEXSessionManager::SetProgress(std::uint16_t Value) {
  if (Change(FProgress, Value)) SettingChanged();
}

std::string TVARNEXSessionManager::PrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return DirectoryForm(CurrentDirectory());
}

void TVARNEXSessionManager::SetPrivateDirectory(const std::string& Value) {
  FPrivateDirectory = DirectoryForm(Value);
}

std::string TVARNEXSessionManager::ResolveBackupName(const std::string& BackupName) const {
  const std::string name = TrimText(BackupName);
  if (name.empty()) return "";
  if (BackupDirectories.empty()) return name;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32) return "";
  const std::string unified = SlashesToBackslashes(name);
  const std::size_t cut = unified.find_last_of(PathDelimiter);
  const std::string file = cut == std::string::npos ? unified : unified.substr(cut + 1);
  if (file.empty() || file == "." || file == ".." || file.find(':') != std::string::npos) return "";
  if (cut == std::string::npos) return DirectoryForm(BackupDirectories.front()) + file;
  const std::string folder = DirectoryForm(unified.substr(0, cut + 1));
  if (folder.find("..") != std::string::npos) return "";
  for (const std::string& allowed : BackupDirectories)
    if (SameTextValues(DirectoryForm(SlashesToBackslashes(allowed)), folder)) return folder + file;
  return "";
}

// ---- Server and callbacks ----------------------------------------------------------------

bool TVARNEXSessionManager::IsServer() const {
  return FEngineManager && FEngineManager->IsServer && !FInsideEngine;
}

void TVARNEXSessionManager::SetInsideEngine(bool Value) {
  if (FInsideEngine == Value) return;
  FInsideEngine = Value;
  if (Value) {
    FSaveOnPassword = FOnPassword;
  } else {
    FOnPassword = std::move(FSaveOnPassword);
    FSaveOnPassword = nullptr;
  }
}

void TVARNEXSessionManager::SetOnPassword(std::function<bool()> Handler) {
  FOnPassword = std::move(Handler);
}

void TVARNEXSessionManager::DoGetPath(const std::string& DatabaseName, std::string& Path) {
  if (OnGetPath) OnGetPath(DatabaseName, Path);
}
void TVARNEXSessionManager::DoGetRights(const std::string& DatabaseName, std::uint32_t& Rights) {
  if (OnGetRights) OnGetRights(DatabaseName, Rights);
}
void TVARNEXSessionManager::DoCheckRights(TVARNEXDatabaseManager* Database,
                                          std::uint8_t RightToCheck) {
  if (OnCheckRights) OnCheckRights(Database, RightToCheck);
}
void TVARNEXSessionManager::DoProcedureProgress(const std::string& Status,
                                                std::uint16_t PercentDone, bool& Abort) {
  if (OnProcedureProgress) OnProcedureProgress(Status, PercentDone, Abort);
}
void TVARNEXSessionManager::DoRemoveCursor(TVARNEXDatabaseCursor* Cursor) {
  if (OnRemoveCursor) OnRemoveCursor(Cursor);
}
void TVARNEXSessionManager::DoRemoveStatementManager(TVARNEXDatabaseStatement* Statement) {
  if (OnRemoveStatementManager) OnRemoveStatementManager(Statement);
}

void TVARNEXSessionManager::ServerProcedure(const std::string& ProcedureName,
                                            TVARNEXProcedureCall& Call) {
  if (FEngineManager) FEngineManager->ServerProcedure(this, ProcedureName, Call);
}

}  // namespace varnex
