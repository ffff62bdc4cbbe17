#include "engine/components/varnexdb_query.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_table.h"
#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/support/varnexcn.h"
#include "platform/db/dbcommon.h"
#include "platform/db/sysutils.h"
#include "platform/scope_guard.h"

namespace varnex {

using namespace platform::db;

namespace {

// The packed values as the statement reads them: a blob value is its 32-bit length and the
// address of its bytes in Packed.Blobs, so Packed must outlive the execution.
std::vector<std::uint8_t> StatementRecord(const TVARNEXPackedParams& Packed, std::vector<TVARNEXFieldDefinition>& Defs,
                                          const TComponent* Owner) {
  Defs = Packed.Definitions;
  if (std::none_of(Defs.begin(), Defs.end(), [](const auto& d) { return d.DataType == dtBlob; })) return Packed.Record;
  std::vector<std::uint8_t> out;
  for (TVARNEXFieldDefinition& d : Defs) {
    const std::size_t from = d.Offset;
    const std::size_t size = d.DataType == dtBlob ? 4 + sizeof(void*) : d.DataSize;
    if (out.size() + 1 + size > 65535)
      DatabaseErrorFmt(SParamRecordTooLarge, {std::to_string(out.size() + 1 + size)}, Owner);
    d.Offset = static_cast<std::uint16_t>(out.size());
    out.push_back(Packed.Record[from]);
    if (d.DataType != dtBlob) {
      out.insert(out.end(), Packed.Record.begin() + static_cast<std::ptrdiff_t>(from + 1),
                 Packed.Record.begin() + static_cast<std::ptrdiff_t>(from + 1 + d.DataSize));
      continue;
    }
    std::uint32_t length = 0, handle = 0;
    std::memcpy(&length, Packed.Record.data() + from + 1, 4);
    std::memcpy(&handle, Packed.Record.data() + from + 5, 4);
    const std::uint8_t* bytes = handle > 0 && handle <= Packed.Blobs.size() ? Packed.Blobs[handle - 1].data() : nullptr;
    if (!bytes) length = 0;
    std::uint8_t value[4 + sizeof(void*)];
    std::memcpy(value, &length, 4);
    std::memcpy(value + 4, &bytes, sizeof bytes);
    out.insert(out.end(), value, value + sizeof value);
    d.DataSize = static_cast<std::uint16_t>(sizeof value);
  }
  return out;
}

}  // namespace

TVARNEXQuery::TVARNEXQuery(TComponent* Owner)
    : TVARNEXDBDataSet(Owner),
      FSQL(std::make_unique<TStringList>()),
      FPlan(std::make_unique<TStringList>()),
      FParams(std::make_unique<TVARNEXParams>(this)),
      FDataLink(std::make_unique<TVARNEXQueryDataLink>(this)),
      FPSParams(std::make_unique<TParams>(this)) {
  FSQL->OnChange = [this](TStringList*) { SQLChanged(); };
}

TVARNEXQuery::~TVARNEXQuery() {
  FSQL->OnChange = nullptr;
  Destroying();
  Disconnect();
  FDataLink->SetDataSource(nullptr);
}

void TVARNEXQuery::SetSQL(const TStrings& Value) {
  if (Value.Text() == FSQL->Text()) return;
  Disconnect();
  FSQL->BeginUpdate();
  auto end = platform::ScopeGuard([&] { FSQL->EndUpdate(); });
  FSQL->Assign(&Value);
}

bool TVARNEXQuery::CreatingParams() const { return ParamCheck || (ComponentState() & csDesigning) != 0; }

void TVARNEXQuery::SQLChanged() {
  FPosition = TTextPosition{};
  if ((ComponentState() & (csLoading | csReading)) != 0) {
    ParseStatementText(false);
  } else {
    Disconnect();
    ParseStatementText(CreatingParams());
  }
  if (OnSQLChanged) OnSQLChanged(this);
}

void TVARNEXQuery::ParseStatementText(bool CreateParams) {
  FSavePosition = FPosition;
  TTextPosition& p = FPosition;
  const std::string sql = FSQL->Text();
  if (!CreateParams) {
    ParseSQL(*FParams, sql, p.Pos, FText, false, p.LastColumn, p.LastLine, p.Column, p.Line);
    return;
  }
  TVARNEXParams fresh(this);
  ParseSQL(fresh, sql, p.Pos, FText, true, p.LastColumn, p.LastLine, p.Column, p.Line);
  fresh.AssignValues(*FParams);
  FParams->Clear();
  FParams->Assign(&fresh);
}

void TVARNEXQuery::SetPrepared(bool Value) {
  if (Value) Prepare();
  else UnPrepare();
}

void TVARNEXQuery::Prepare() {
  const bool was = SetDatabaseUse(1, true);
  auto undo = platform::OnFailure([&] {
    if (!was) SetDatabaseUse(1, false);
  });
  SetPrepare(true);
}

void TVARNEXQuery::UnPrepare() {
  SetPrepare(false);
  SetDatabaseUse(1, false);
}

void TVARNEXQuery::Disconnect() {
  Close();
  UnPrepare();
}

bool TVARNEXQuery::SetDatabaseUse(int Flag, bool Value) {
  if (!Value && DatabaseUse(Flag) && FPrepared) {
    bool others = false;
    for (int f = 0; f < 16; ++f) others = others || (f != Flag && DatabaseUse(f));
    if (!others) SetPrepare(false);
  }
  return TVARNEXDBDataSet::SetDatabaseUse(Flag, Value);
}

void TVARNEXQuery::SetPrepare(bool Value) {
  CheckInactive();
  if (Value == FPrepared) return;
  if (Value) {
    if (FText.empty()) DatabaseError(SNoSQLStatement, this);
    PrepareSQL(FText);
  } else {
    FStmtHandle.reset();
  }
  FPrepared = Value;
}

void TVARNEXQuery::PrepareSQL(const std::string& SQLText) {
  if (FParams->Count() > MaxPackedParams) DatabaseErrorFmt(STooManyParams, {std::to_string(FParams->Count())}, this);
  auto stmt = std::make_unique<TVARNEXStatementManager>(DBHandle());
  stmt->WantLiveResult = RequestLive;
  stmt->MaxNumOfRows = FMaxRowCount;
  stmt->PrepareStatement(Utf8ToAnsi(SQLText), static_cast<std::uint32_t>(FPosition.LastLine), FPosition.LastColumn);
  std::vector<TVARNEXFieldDefinition> defs(MaxPackedParams);
  std::vector<std::uint8_t> record;
  std::vector<void*> blobs;
  auto freeBlobs = platform::ScopeGuard([&] {
    for (void* b : blobs) std::free(b);
  });
  const int n = stmt->GetStatementParameters(defs.data(), MaxPackedParams, record, blobs);
  FParams->UnpackParams(n, defs.data(), record.data(), record.size(), false);
  FStmtHandle = std::move(stmt);
}

void TVARNEXQuery::CheckParamCounts() const {
  const std::string sql = FSQL->Text();
  // A prepared statement run again: its text was counted at the last run.
  if (sql == FCountedSQL) return;
  TVARNEXParams scratch;
  std::string text;
  int pos = 1, lastColumn = 1, lastLine = 1, column = 1, line = 1;
  while (pos <= static_cast<int>(sql.size())) {
    ParseSQL(scratch, sql, pos, text, true, lastColumn, lastLine, column, line);
    if (scratch.Count() > MaxPackedParams) DatabaseErrorFmt(STooManyParams, {std::to_string(scratch.Count())}, this);
  }
  FCountedSQL = sql;
}

TVARNEXCursor* TVARNEXQuery::CheckAndExecute() {
  if (FSQL->Count() == 0) DatabaseError(SNoSQLStatement, this);
  CheckParamCounts();
  return ExecuteStatements();
}

TVARNEXCursor* TVARNEXQuery::ExecuteCurrent() {
  TVARNEXStatementManager& stmt = *FStmtHandle;
  TVARNEXPackedParams packed;
  const int count = FParams->PackParams(packed);
  std::vector<TVARNEXFieldDefinition> defs;
  const std::vector<std::uint8_t> record = StatementRecord(packed, defs, this);
  TVARNEXCursor* result = nullptr;
  std::string plan;
  stmt.MaxNumOfRows = FMaxRowCount;
  stmt.ExecuteStatement(result, static_cast<std::uint16_t>(count), defs.data(), record.data(), GeneratePlan, &plan);
  FRowsAffected += stmt.RowsAffected;
  FExecutionTime += stmt.ExecutionTime;
  FPlan->SetText(plan);
  return result;
}

TVARNEXCursor* TVARNEXQuery::ExecuteStatements() {
  // Scanning stops before the next statement, or past the end of the text.
  const int length = static_cast<int>(FSQL->Text().size());
  auto more = [&] { return FPosition.Pos <= length; };
  if (FPrepared && more()) SetPrepare(false);
  TVARNEXCursor* result = nullptr;
  FRowsAffected = 0;
  FExecutionTime = 0;
  TAbortAction action = aaContinue;
  bool script = false, transaction = false;
  auto backToFirst = platform::ScopeGuard([&] {
    if (!script) return;
    FPosition = TTextPosition{};
    ParseStatementText(CreatingParams());
  });
  auto clearHooks = [&] { ClearStatementHooks(); };
  auto rollback = [&] {
    if (transaction && Database() && Database()->InTransaction()) Database()->Rollback();
  };
  for (;;) {
    try {
      SetPrepare(true);
      if (more()) script = true;
      FLastKind = FStmtHandle->StatementType();
      RouteStatementHooks();
      if (FLastKind == qtStartTransaction) transaction = true;
      if (FLastKind == qtRollback || FLastKind == qtCommit) transaction = false;
      if (BeforeExecute) BeforeExecute(this);
      FPlan->Clear();
      result = ExecuteCurrent();
      clearHooks();
    } catch (const std::exception& e) {
      clearHooks();
      result = nullptr;
      if (!OnQueryError || (ComponentState() & csDesigning) != 0) {
        rollback();
        throw;
      }
      OnQueryError(this, e, action);
      if (action == aaAbort) {
        rollback();
        Abort();
      }
      if (action == aaRetry) FPosition = FSavePosition;
    }
    if (AfterExecute) AfterExecute(this);
    if (!more()) break;
    ParseStatementText(CreatingParams());
    if (FText.empty()) break;
    SetPrepare(false);
  }
  // A canned copy is read-only by its own making, not the table's: CanModify says so.
  if (result && result->ReadOnly && !ResultIsCanned()) FReadOnly = true;
  return result;
}

void TVARNEXQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseUse(0, true);
  auto release = platform::OnFailure([&] { SetDatabaseUse(0, false); });
  TVARNEXCursor* result = CheckAndExecute();
  if (result && FLastKind == qtSelect) {
    FUseExistingHandle = true;
    FExistingHandle = result;
    auto reset = platform::ScopeGuard([&] {
      FUseExistingHandle = false;
      FExistingHandle = nullptr;
    });
    Open();
    return;
  }
  SetDatabaseUse(0, false);
}

TVARNEXCursor* TVARNEXQuery::AcquireCursor() {
  if (FUseExistingHandle) return FExistingHandle;
  return CheckAndExecute();
}

void TVARNEXQuery::SetMaxRowCount(std::int32_t Value) {
  if (Value == FMaxRowCount) return;
  FMaxRowCount = Value;
  if (FStmtHandle) FStmtHandle->MaxNumOfRows = Value;
}

void TVARNEXQuery::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

bool TVARNEXQuery::ResultIsLive() const { return FStmtHandle && FStmtHandle->IsLiveResult; }

TSQLStatementType TVARNEXQuery::SQLStatementType() const {
  return FStmtHandle ? EngineToSQLStatementType(FStmtHandle->StatementType()) : stUnknown;
}

std::string TVARNEXQuery::TableName() const { return FStmtHandle ? FStmtHandle->TableName : std::string(); }

// ---- master/detail, saving, table statements' events, transfers, providers

TDataSet* TVARNEXQueryDataLink::GetDetailDataSet() const { return FQuery; }

void TVARNEXQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshParams();
}

void TVARNEXQueryDataLink::RecordChanged(TField* Field) {
  if (!Field && FQuery->Active()) FQuery->RefreshParams();
}

void TVARNEXQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

void TVARNEXQuery::SetDataSource(TDataSource* Value) {
  if (Value && IsLinkedTo(Value)) DatabaseError(SCircularLinks, this);
  FDataLink->SetDataSource(Value);
}

void TVARNEXQuery::SetParamsFromMaster() {
  TDataSet* master = FDataLink->DataSet();
  if (!master) return;
  master->FieldDefs().Update();
  for (int i = 0; i < FParams->Count(); ++i) {
    TVARNEXParam* p = FParams->Items(i);
    if (p->Bound) continue;
    p->AssignField(master->FieldByName(p->Name));
    p->Bound = false;
  }
}

void TVARNEXQuery::RefreshParams() {
  DisableControls();
  auto enable = platform::ScopeGuard([&] { EnableControls(); });
  TDataSet* master = FDataLink->DataSet();
  if (master && master->Active() && master->State() != dsSetKey) {
    Close();
    Open();
  }
}

void TVARNEXQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSet* master = FDataLink->DataSet();
  if (!master) return;
  for (int i = 0; i < FParams->Count(); ++i) {
    const std::string& name = FParams->Items(i)->Name;
    TField* m = master->FindField(name);
    if (!m) continue;
    MasterFields.push_back(m);
    if (TField* d = FindField(name)) DetailFields.push_back(d);
  }
}

bool TVARNEXQuery::ResultIsCanned() const {
  return FStmtHandle && FStmtHandle->StatementType() == qtSelect && !FStmtHandle->IsLiveResult;
}

std::uint32_t TVARNEXQuery::LocaleID() const {
  TVARNEXCursor* c = FStmtHandle ? FStmtHandle->ResultCursor() : nullptr;
  return c && c->IsOpen() ? c->GetLocaleID() : 0;
}

TVARNEXDataSet::TProgressHook TVARNEXQuery::ProgressOf(const TProgressEvent& Event) {
  if (!Event) return nullptr;
  return [this, &Event](std::uint16_t p) { Event(this, p); };
}

void TVARNEXQuery::RouteStatementHooks() {
  TVARNEXStatementManager& s = *FStmtHandle;
  auto progress = [&](const TProgressEvent& Event) { s.OnProgress = ProgressOf(Event); };
  auto dataLost = [&] {
    if (OnDataLost)
      s.OnDataLost = [this](std::uint8_t Cause, const std::string& Context, bool& Continue, bool& StopAsking) {
        OnDataLost(this, Cause, AnsiToUtf8(Context), Continue, StopAsking);
      };
  };
  auto stepped = [&](const TSteppedProgressEvent& Progress, const TLogEvent& Log) {
    if (Progress)
      s.OnSteppedProgress = [this, &Progress](const std::string& Step, std::uint16_t p) {
        Progress(this, AnsiToUtf8(Step), p);
      };
    if (Log) s.OnLog = [this, &Log](const std::string& Line) { Log(this, AnsiToUtf8(Line)); };
  };
  switch (FLastKind) {
    case qtSelect:
    case qtInsert:
    case qtUpdate:
    case qtDelete:
      if (OnQueryProgress)
        s.OnAbortProgress = [this](std::int32_t Percent, bool& Abort) {
          OnQueryProgress(this, static_cast<std::uint16_t>(std::clamp(Percent, 0, 100)), Abort);
        };
      if (FParams->Count() > 0 && OnGetParams) OnGetParams(this);
      if (DataSource()) SetParamsFromMaster();
      break;
    case qtAlterTable:
      progress(OnAlterProgress);
      dataLost();
      break;
    case qtCreateIndex:
      progress(OnIndexProgress);
      dataLost();
      break;
    case qtOptimizeTable: progress(OnOptimizeProgress); break;
    case qtExportTable: progress(OnExportProgress); break;
    case qtImportTable: progress(OnImportProgress); break;
    case qtVerifyTable: stepped(OnVerifyProgress, OnVerifyLog); break;
    case qtRepairTable: stepped(OnRepairProgress, OnRepairLog); break;
    case qtUpgradeTable: stepped(OnUpgradeProgress, OnUpgradeLog); break;
    default: break;
  }
}

void TVARNEXQuery::ClearStatementHooks() {
  if (!FStmtHandle) return;
  FStmtHandle->OnAbortProgress = nullptr;
  FStmtHandle->OnProgress = nullptr;
  FStmtHandle->OnSteppedProgress = nullptr;
  FStmtHandle->OnDataLost = nullptr;
  FStmtHandle->OnLog = nullptr;
}

void TVARNEXQuery::SaveToTable(const std::string& NewDatabaseName, const std::string& NewTableName) {
  TVARNEXCursor* c = Handle();
  if (!FStmtHandle || !c) return;
  CheckBrowseMode();
  auto done = platform::ScopeGuard([&] {
    c->OnProgress = nullptr;
    CursorPosChanged();
    UpdateCursorPos();
  });
  c->OnProgress = ProgressOf(OnSaveProgress);
  c->CopyTable(Utf8ToAnsi(NewDatabaseName), Utf8ToAnsi(NewTableName), true, static_cast<bool>(OnSaveProgress), true);
}

void TVARNEXQuery::ImportTable(const std::string& FileToImport, char Delimiter, bool ReadHeaders,
                               const std::vector<std::string>* FieldsToImport, const std::string& DateFormat,
                               const std::string& TimeFormat, char DecSeparator) {
  CheckActive();
  ImportFromCursorFile(*Handle(), FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat, TimeFormat,
                       DecSeparator, ProgressOf(OnImportProgress));
}

void TVARNEXQuery::ExportTable(const std::string& ExportToFile, char Delimiter, bool WriteHeaders,
                               const std::vector<std::string>* FieldsToExport, const std::string& DateFormat,
                               const std::string& TimeFormat, char DecSeparator) {
  CheckActive();
  ExportFromCursor(*Handle(), ExportToFile, Delimiter, WriteHeaders, FieldsToExport, DateFormat, TimeFormat,
                   DecSeparator, ProgressOf(OnExportProgress));
}

void TVARNEXQuery::LoadFromStream(TStream& SourceStream) {
  CheckActive();
  LoadCursorFromStream(*Handle(), SourceStream, ProgressOf(OnLoadFromStreamProgress));
}

void TVARNEXQuery::SaveToStream(TStream& DestStream) {
  CheckActive();
  SaveCursorToStream(*Handle(), DestStream, ProgressOf(OnSaveToStreamProgress));
}

TParams* TVARNEXQuery::PSGetParams() {
  FPSParams->Assign(FParams.get());
  return FPSParams.get();
}

void TVARNEXQuery::PSSetParams(TParams* AParams) {
  if (AParams && AParams->Count() > 0) FParams->Assign(AParams);
  Close();
}

void TVARNEXQuery::PSSetCommandText(const std::string& Text) {
  if (!Text.empty()) FSQL->SetText(Text);
}

std::string TVARNEXQuery::PSGetTableName() { return GetTableNameFromSQL(FSQL->Text()); }

std::unique_ptr<TIndexDef> TVARNEXQuery::PSGetDefaultOrder() {
  if (auto order = TVARNEXDBDataSet::PSGetDefaultOrder()) return order;
  return GetIndexForOrderBy(FSQL->Text(), *this);
}

}  // namespace varnex
