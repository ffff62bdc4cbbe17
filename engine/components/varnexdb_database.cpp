#include "engine/components/varnexdb_database.h"

#include <algorithm>
#include <memory>

#include "engine/components/varnexdb_dataset.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_dbdataset.h"
#include "engine/components/varnexdb_session.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "platform/db/sysutils.h"
#include "platform/db/variants.h"

namespace varnex {

using platform::db::EDatabaseError;
using platform::db::Format;
using platform::db::Utf8ToAnsi;

namespace {

constexpr const char* SClosedDatabase = "Cannot perform this operation on a closed database";
constexpr const char* SOpenDatabase = "Cannot perform this operation on an open database";

std::string Slashed(std::string Value) {
  std::replace(Value.begin(), Value.end(), '/', '\\');
  return Value;
}

std::string TrimBackslashes(const std::string& Value, bool Leading) {
  std::size_t first = 0, last = Value.size();
  if (Leading) {
    while (first < last && Value[first] == '\\') ++first;
  }
  while (last > first && Value[last - 1] == '\\') --last;
  return Value.substr(first, last - first);
}

}  // namespace

TVARNEXDatabase::TVARNEXDatabase(platform::db::TComponent* Owner) : TCustomConnection(Owner) {
  auto* session = dynamic_cast<TVARNEXSession*>(Owner);
  FSession = session ? session : DefaultSession();
  FSessionName = FSession->SessionName();
  FSession->AddDatabase(this);
  FSession->FreeNotification(this);
}

TVARNEXDatabase::~TVARNEXDatabase() {
  Destroying();
  // A destructor cannot pass the failure on.
  try {
    SetConnected(false);
  } catch (...) {
    RecordSwallowedError("database close");
  }
  if (FSession) {
    FSession->RemoveDatabase(this);
    FSession->RemoveFreeNotification(this);
    FSession = nullptr;
  }
}

bool TVARNEXDatabase::Loading() const {
  return (ComponentState() & platform::db::csLoading) != 0;
}

void TVARNEXDatabase::CheckClosed() {
  if (FHandle) throw EDatabaseError(SOpenDatabase);
}

void TVARNEXDatabase::CheckConnected() {
  if (!FHandle) throw EDatabaseError(SClosedDatabase);
}

void TVARNEXDatabase::CheckInTransaction() {
  if (!FHandle->InTransaction) {
    throw EDatabaseError(Format("Database '%s' has no active transaction", {FDatabaseName}));
  }
}

void TVARNEXDatabase::BindToSession(bool Strict) {
  if (ComponentState() & platform::db::csDestroying) {
    FSession = nullptr;
    return;
  }
  DefaultEngine();
  TVARNEXEngineInstance* engine = GetEngineInstance();
  TVARNEXSession* session =
      Strict ? engine->GetSessionByName(FSessionName) : engine->FindSession(FSessionName);
  if (session && session != FSession) {
    if (FSession) {
      FSession->RemoveDatabase(this);
      FSession->RemoveFreeNotification(this);
    }
    FSession = session;
    FSession->FreeNotification(this);
    FSession->AddDatabase(this);
  }
  {
    auto clear = OnFailure([&] { FDatabaseName.clear(); });
    ValidateName(FDatabaseName);
  }
  if (Strict && FSession) FSession->SetActive(true);
}

void TVARNEXDatabase::ValidateName(const std::string& Name) {
  if (Name.empty() || !FSession) return;
  TVARNEXDatabase* other = FSession->FindDatabase(Name);
  if (!other || other == this) return;
  if (!other->Temporary || other->FRefCount != 0) {
    throw EDatabaseError(Format("Database name '%s' already exists", {Name}));
  }
  delete other;
}

void TVARNEXDatabase::DoConnect() {
  if (FHandle) return;
  if (FDatabaseName.empty() && !Temporary) throw EDatabaseError("Database name is missing");
  BindToSession(true);
  TVARNEXSessionManager* manager = FSession->Handle();
  if (manager->IsRemote()) {
    FHandle = manager->OpenDatabase(Utf8ToAnsi(FRemoteDatabase), "", FKeepTablesOpen, false,
                                    false);
  } else {
    std::string name = Utf8ToAnsi(TrimBackslashes(FDatabaseName, true));
    std::string path;
    if (IsMemoryDatabaseName(name)) manager->DoGetPath(name, path);
    else path = Utf8ToAnsi(FDirectory);
    FHandle = manager->OpenDatabase(name, path, FKeepTablesOpen, false, false);
  }
}

void TVARNEXDatabase::DoDisconnect() {
  if (!FHandle) return;
  CloseDataSets();
  TVARNEXDatabaseManager* handle = FHandle;
  FHandle = nullptr;
  FRefCount = 0;
  if (FSession && FSession->Active()) FSession->Handle()->CloseDatabase(handle, false);
}

void TVARNEXDatabase::CloseDataSets() {
  // Database-bound data sets disconnect: a prepared query stays registered while merely
  // closed, which kept this loop from ending.
  while (DataSetCount() > 0) {
    platform::db::TDataSet* d = DataSets(DataSetCount() - 1);
    if (auto* bound = dynamic_cast<TVARNEXDBDataSet*>(d)) bound->Disconnect();
    else d->Close();
  }
}

void TVARNEXDatabase::SetDatabaseName(const std::string& Value) {
  std::string name = Slashed(Value);
  if (Loading()) {
    FDatabaseName = name;
    return;
  }
  if (name == FDatabaseName) return;
  CheckClosed();
  if (!Temporary && ContainsPath(name)) {
    throw EDatabaseError(Format("Database name '%s' is not valid", {name}));
  }
  ValidateName(name);
  FDatabaseName = name;
}

void TVARNEXDatabase::SetDirectory(const std::string& Value) {
  std::string dir = Slashed(Value);
  if (Loading()) {
    FDirectory = dir;
    return;
  }
  if (dir == FDirectory) return;
  CheckClosed();
  FDirectory = TrimBackslashes(dir, false);
}

void TVARNEXDatabase::SetRemoteDatabase(const std::string& Value) {
  std::string name = TrimBackslashes(Slashed(Value), true);
  if (Loading()) {
    FRemoteDatabase = name;
    return;
  }
  if (name == FRemoteDatabase) return;
  CheckClosed();
  FRemoteDatabase = name;
}

void TVARNEXDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  if (!Value && FRefCount == 0) SetConnected(false);
}

void TVARNEXDatabase::SetKeepTablesOpen(bool Value) {
  CheckClosed();
  FKeepTablesOpen = Value;
}

void TVARNEXDatabase::SetSessionName(const std::string& Value) {
  if (Loading()) {
    FSessionName = Value;
    return;
  }
  if (Value == FSessionName) return;
  CheckClosed();
  FSessionName = Value;
  BindToSession(false);
}

void TVARNEXDatabase::StartTransaction(const std::vector<std::string>& Tables) {
  CheckConnected();
  if (FHandle->InTransaction) {
    throw EDatabaseError(
        Format("Database '%s' already has an active transaction", {FDatabaseName}));
  }
  if (OnStartTransaction) OnStartTransaction(this);
  std::vector<std::string> tables;
  tables.reserve(Tables.size());
  for (const std::string& t : Tables) tables.push_back(Utf8ToAnsi(t));
  FHandle->StartTransaction(false, tables);
}

void TVARNEXDatabase::Commit(bool ForceFlush) {
  CheckConnected();
  CheckInTransaction();
  FHandle->CommitTransaction(ForceFlush, true, false);
  if (OnCommit) OnCommit(this);
}

void TVARNEXDatabase::Rollback() {
  CheckConnected();
  CheckInTransaction();
  FHandle->RollbackTransaction(false);
  if (OnRollback) OnRollback(this);
}

template <typename F>
bool TVARNEXDatabase::WithHooks(const TSteppedProgressEvent& Progress, const TLogEvent& Log, F&& Body) {
  CheckConnected();
  if (Progress)
    FHandle->OnSteppedProgress = [this, &Progress](const std::string& Step, std::uint16_t Percent) {
      Progress(this, platform::db::AnsiToUtf8(Step), Percent);
    };
  if (Log)
    FHandle->OnLog = [this, &Log](const std::string& Text) { Log(this, platform::db::AnsiToUtf8(Text)); };
  TVARNEXScopeGuard clear([this] {
    FHandle->OnSteppedProgress = nullptr;
    FHandle->OnLog = nullptr;
  });
  return Body(static_cast<bool>(Progress), static_cast<bool>(Log));
}

namespace {

std::vector<std::string> ToAnsi(const std::vector<std::string>& Names) {
  std::vector<std::string> out;
  out.reserve(Names.size());
  for (const std::string& n : Names) out.push_back(Utf8ToAnsi(n));
  return out;
}

}  // namespace

bool TVARNEXDatabase::Backup(const std::string& BackupName, const std::string& BackupDescription,
                             std::uint8_t Compression, const std::vector<std::string>& BackupTables) {
  return WithHooks(OnBackupProgress, OnBackupLog, [&](bool SendProgress, bool SendLog) {
    return FHandle->Backup(Utf8ToAnsi(Slashed(BackupName)), Utf8ToAnsi(BackupDescription), Compression,
                           ToAnsi(BackupTables), SendProgress, SendLog);
  });
}

bool TVARNEXDatabase::BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                                 platform::db::TDateTime& BackupDateTime, std::vector<std::string>& BackupTables) {
  CheckConnected();
  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  if (!FHandle->BackupInfo(Utf8ToAnsi(Slashed(BackupName)), description, when, tables)) return false;
  BackupDescription = platform::db::AnsiToUtf8(description);
  BackupDateTime = when;
  BackupTables.clear();
  for (const std::string& t : tables) BackupTables.push_back(platform::db::AnsiToUtf8(t));
  return true;
}

bool TVARNEXDatabase::Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables) {
  return WithHooks(OnRestoreProgress, OnRestoreLog, [&](bool SendProgress, bool SendLog) {
    return FHandle->Restore(Utf8ToAnsi(Slashed(BackupName)), ToAnsi(BackupTables), SendProgress, SendLog);
  });
}

TVARNEXDataSet* TVARNEXDatabase::GetDataSet(int Index) const {
  return dynamic_cast<TVARNEXDataSet*>(DataSets(Index));
}

void TVARNEXDatabase::Loaded() {
  TCustomConnection::Loaded();
  if (!StreamedConnected()) BindToSession(false);
}

void TVARNEXDatabase::SessionGone() {
  if (FSession->IsDefault()) {
    FSession = nullptr;
    return;
  }
  SetConnected(false);
  FSession->RemoveFreeNotification(this);
  FSession = nullptr;
  FSessionName.clear();
  BindToSession(false);
}

// ---- one-call SQL

std::int32_t TVARNEXDatabase::Execute(const std::string& SQL, const TVARNEXParams* Params, TVARNEXQuery* Query) {
  SetConnected(true);
  std::unique_ptr<TVARNEXQuery> own;
  if (!Query) {
    own = std::make_unique<TVARNEXQuery>();
    Query = own.get();
  }
  Query->Close();
  Query->SetSessionName(FSessionName);
  Query->SetDatabaseName(FDatabaseName);
  Query->SQL().SetText(SQL);
  if (Params) Query->SetParams(*Params);
  Query->ExecSQL();
  return Query->RowsAffected();
}

}  // namespace varnex
