#include "engine/components/varnexdb_dbdataset.h"

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/storage/varnexen_errors.h"
#include "platform/db/sysutils.h"
#include "platform/scope_guard.h"

namespace varnex {

using namespace platform::db;

std::uint8_t UpdateActionResponse(TUpdateAction Action) {
  switch (Action) {
    case uaAbort: return 1;
    case uaRetry: return 2;
    case uaSkip: case uaApplied: return 3;
    default: return 0;
  }
}

TVARNEXDBDataSet::TVARNEXDBDataSet(TComponent* Owner) : TVARNEXDataSet(Owner) {}

TVARNEXDBDataSet::~TVARNEXDBDataSet() {
  // Whatever still holds the database lets it go with the data set.
  if (FDatabase) {
    FDBFlags = 1;
    SetDatabaseUse(0, false);
  }
}

TVARNEXDatabaseManager* TVARNEXDBDataSet::DBHandle() const { return FDatabase ? FDatabase->Handle() : nullptr; }

TVARNEXSession* TVARNEXDBDataSet::DBSession() const {
  if (FDatabase) return FDatabase->Session();
  if (TVARNEXSession* s = DefaultEngine()->FindSession(FSessionName)) return s;
  return DefaultSession();
}

void TVARNEXDBDataSet::SetDatabaseName(const std::string& Value) {
  // Paths keep their own separators: the folder layer takes either form.
  if (ComponentState() & csLoading) {
    FDatabaseName = Value;
    return;
  }
  if (Value == FDatabaseName) return;
  CheckInactive();
  if (FDatabase) DatabaseError(SOpenDatabaseChange, this);
  FDatabaseName = Value;
  DataEvent(dePropertyChange, 0);
}

void TVARNEXDBDataSet::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  if (!(ComponentState() & csLoading)) CheckInactive();
  FSessionName = Value;
  if (!(ComponentState() & csLoading)) DataEvent(dePropertyChange, 0);
}

TVARNEXDatabase* TVARNEXDBDataSet::OpenDatabase() {
  return DefaultEngine()->GetSessionByName(FSessionName)->OpenDatabase(FDatabaseName);
}

void TVARNEXDBDataSet::CloseDatabase(TVARNEXDatabase* Database) {
  if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

void TVARNEXDBDataSet::RepairBinding() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TVARNEXSession* named = DefaultEngine()->FindSession(FSessionName);
  if (!named || named->FindDatabase(FDatabaseName)) return;
  TVARNEXSession* standard = DefaultSession();
  if (standard == named) return;
  if (TVARNEXDatabase* d = standard->FindDatabase(FDatabaseName); d && !d->Temporary) d->BindToSession(true);
}

bool TVARNEXDBDataSet::SetDatabaseUse(int Flag, bool Value) {
  if (Flag < 0 || Flag > 15) return false;
  const auto bit = static_cast<std::uint16_t>(1u << Flag);
  const bool old = (FDBFlags & bit) != 0;
  if (Value) {
    if (old) return true;
    if (FDBFlags == 0) {
      RepairBinding();
      FDatabase = OpenDatabase();
      FDatabase->RegisterClient(this);
    }
    FDBFlags |= bit;
    return false;
  }
  if (!old) return false;
  FDBFlags &= static_cast<std::uint16_t>(~bit);
  if (FDBFlags == 0 && FDatabase) {
    TVARNEXDatabase* d = FDatabase;
    FDatabase = nullptr;
    d->UnRegisterClient(this);
    CloseDatabase(d);
  }
  return true;
}

void TVARNEXDBDataSet::OpenCursor(bool InfoQuery) {
  const bool was = SetDatabaseUse(0, true);
  auto release = platform::OnFailure([&] { if (!was) SetDatabaseUse(0, false); });
  TVARNEXDataSet::OpenCursor(InfoQuery);
}

void TVARNEXDBDataSet::CloseCursor() {
  TVARNEXDataSet::CloseCursor();
  SetDatabaseUse(0, false);
}

bool TVARNEXDBDataSet::PSInTransaction() {
  TVARNEXSession* s = DefaultEngine()->FindSession(FSessionName);
  if (!s && FSessionName.empty()) s = DefaultSession();
  TVARNEXDatabase* d = s ? s->FindDatabase(FDatabaseName) : nullptr;
  return d && d->InTransaction();
}

void TVARNEXDBDataSet::PSStartTransaction() {
  SetDatabaseUse(6, true);
  auto release = platform::OnFailure([&] { SetDatabaseUse(6, false); });
  FDatabase->StartTransaction();
}

void TVARNEXDBDataSet::PSEndTransaction(bool Commit) {
  auto clear = platform::ScopeGuard([&] { SetDatabaseUse(6, false); });
  if (!FDatabase || !FDatabase->Handle()) return;
  FDatabase->CheckInTransaction();
  if (Commit) FDatabase->Handle()->CommitTransaction(true, true, false);
  else FDatabase->Handle()->RollbackTransaction(false);
}

bool TVARNEXDBDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
  if (!OnUpdateRecord) return false;
  TUpdateAction action = uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == uaApplied;
}

EUpdateError* TVARNEXDBDataSet::PSGetUpdateException(const std::exception& E, EUpdateError* Prev) {
  if (auto* engine = dynamic_cast<const EVARNEXEngineError*>(&E))
    return new EUpdateError(engine->what(), "", engine->ErrorCode, Prev ? Prev->ErrorCode : 0);
  return TVARNEXDataSet::PSGetUpdateException(E, Prev);
}

}  // namespace varnex
