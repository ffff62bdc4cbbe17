// INSERT, UPDATE and DELETE: the target columns and values (resolved and checked at
// preparation), the value writes, and the statement's own restricted transaction with its
// commit interval around the changed rows.
//
// The target is the first table the statement names. Outside a caller's transaction
// UPDATE and DELETE commit every CommitInterval rows (locks kept) and at the end (locks
// released), so they are not atomic: an error or abort rolls back only the rows since the
// last intermediate commit, and RowsAffected tells how many were committed. An interval
// of 0 commits only at the end. Inside a caller's transaction nothing is committed here.
#include <algorithm>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/sql/varnexsq_rowloop_internal.h"
#include "engine/sql/varnexsq_tree_internal.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {
using sqlrows::PlaceConditions;
using sqlrows::TRowProgress;

namespace {

constexpr const char* kForeignColumn = "Only columns from the table being updated can be assigned a value";

bool IsBlobField(uint8_t dataType) { return dataType == dtBlob; }

// Fills the update field (and its field token) from the target's field definition.
void TakeField(TVARNEXUpdateField& f, TVARNEXSourceTable& target, const TVARNEXFieldDefinition& d) {
  f.SourceTable = &target;
  f.AliasName = target.AliasName();
  f.FieldName = d.FieldName.Get();
  f.ExpressionLiteral = f.FieldName;
  f.FieldNum = d.FieldNum;
  f.DataType = d.DataType;
  f.SubType = d.SubType;
  f.DataSize = d.DataSize;
  f.DataDecimals = d.DataDecimals;
  // An existing token is reused, which keeps the line and column that later error messages point
  // to; a token is created only for fields that have none, such as those expanded from "*".
  if (!f.ExpressionTokens) {
    f.ExpressionTokens.reset(new TVARNEXExprToken());
    f.ExpressionTokens->SetTokenType(etFIELD);
  }
  TVARNEXExprToken& t = *f.ExpressionTokens;
  t.SetFieldName(f.FieldName);
  t.SetSourceAlias(f.AliasName);
  t.SetFieldNumber(d.FieldNum);
  t.SetDataType(d.DataType);
  t.SetSubType(d.SubType);
  t.SetDataSize(d.DataSize);
  t.SetDataDecimals(d.DataDecimals);
  t.SetDataSource(&target);
}

// Writes one evaluated value into the target record (null, blob, or converted scalar).
void WriteValue(TVARNEXQueryManager& q, TVARNEXCursor& c, uint8_t* record, const TVARNEXUpdateField& f,
                TVARNEXUpdateValue& v, bool update) {
  // PutTokenValue returns false only when the value cannot be converted to the column's type, and
  // that result becomes the error here.
  if (!sqltree::PutTokenValue(c, record, f.FieldNum, f.DataType, f.DataSize, f.DataDecimals, *v.ExpressionTokens,
                              update))
    q.ExecuteError("Internal error: type mismatch between column " + f.FieldName + " and constant value " +
                   v.ExpressionLiteral + (update ? " in UPDATE statement" : " in INSERT statement"));
}


// A new target record of the column defaults and the values, appended with key checks and
// auto-increment; nothing is appended when a value or the append fails.
void AppendValues(TVARNEXQueryManager& q, TVARNEXCursor& c, std::vector<uint8_t>& record,
                  const TVARNEXEvaluateFieldEvent& reader) {
  // InitRecord comes first because the values then overwrite single fields; a column the statement
  // does not name keeps what InitRecord put there.
  c.InitRecord(record.data());
  // Blob columns are opened while the values are written, so an error in a later value or in the
  // append has to cancel the ones already open in this record.
  auto cancel = OnFailure([&] { if (q.HasBlobFields) c.CancelAllBlobs(record.data()); });
  for (size_t k = 0; k < q.UpdateFields.size(); ++k) {
    EvaluateExpression(q.UpdateValues[k]->ExpressionTokens.get(), nullptr, q.LocaleID, reader);
    WriteValue(q, c, record.data(), *q.UpdateFields[k], *q.UpdateValues[k], false);
  }
  c.AppendRecord(record.data(), true, true, false, false);
}

// The statement's own restricted transaction and its commit interval, or the caller's.
class TDataChangeTransaction {
 public:
  TDataChangeTransaction(TVARNEXQueryManager& q, TVARNEXSourceTable& target) : FQuery(q), FTarget(target) {
    TVARNEXDatabaseManager* db = target.DatabaseManager;
    // With a transaction already running, FOwn stays false, which turns the destructor and Finish
    // into no-ops and leaves commit and rollback to the caller.
    if (db->InTransaction) return;
    if (!q.CommitIntervalSet) {
      const uint32_t recordSize = std::max<uint32_t>(1, target.Cursor->PhysicalRecordSize());
      const TVARNEXEngineManager* engine = db->EngineManager();
      // The interval is the number of records that fit into two data buffers, capped by the buffer
      // count. With a buffer size of 30000, records of 100 bytes and a count of 400, 2 * 30000 /
      // 100 = 600 is cut to 400. The record size is taken as at least 1 to avoid dividing by zero,
      // and a result of 0 means one commit at the end.
      q.CommitInterval = static_cast<int32_t>(
          std::min<uint32_t>(2 * engine->MaxDataBufferSize / recordSize, engine->MaxDataBufferCount));
    }
    q.TransactionTables.assign(1, target.TableName());
    db->StartTransaction(true, q.TransactionTables);
    FOwn = true;
  }
  // On an error: the rows since the last commit are rolled back, the error passes on.
  ~TDataChangeTransaction() {
    if (!FOwn) return;
    // This point is reached with FOwn still set only when Finish did not run, so an exception is
    // normally passing through; a second one leaving a destructor would end the program, hence the
    // catch.
    try {
      FTarget.DatabaseManager->RollbackTransaction(true);
    } catch (...) {
      RecordSwallowedError("TDataChangeTransaction: rolling back after an error");
    }
  }

  // After each changed row.
  void RowDone(int32_t count) {
    if (!FOwn) {
      FQuery.RowsAffected = count;
      return;
    }
    // With an interval of 100 and 250 changed rows, commits happen at 100 and 200. RowsAffected
    // reads 200 until Finish sets it to 250, so after an error it still tells what was committed.
    if (FQuery.CommitInterval > 0 && count % FQuery.CommitInterval == 0) {
      FTarget.DatabaseManager->CommitTransaction(FQuery.CommitFlush, false, true);
      FTarget.Cursor->SynchLastUpdateStamps();
      FQuery.RowsAffected = count;
    }
  }
  // Not aborted: the final commit; aborted: the rollback of the rows since the last commit.
  void Finish(int32_t count, bool aborted) {
    if (!FOwn) return;
    // Cleared before the commit or rollback, so the destructor does not roll back again, even when
    // the call below raises.
    FOwn = false;
    if (aborted) {
      // RowsAffected is left alone here and keeps the count of the last intermediate commit.
      FTarget.DatabaseManager->RollbackTransaction(true);
      return;
    }
    FTarget.DatabaseManager->CommitTransaction(FQuery.CommitFlush, true, true);
    FQuery.RowsAffected = count;
  }

 private:
  TVARNEXQueryManager& FQuery;
  TVARNEXSourceTable& FTarget;
  bool FOwn = false;
};


}  // namespace

// ---- Preparation ----------------------------------------------------------------------------

void TVARNEXQueryManager::PrepareSourceTables(TVARNEXDatabaseManager* database, bool wantLive) {
  DatabaseManager = database;
  for (size_t k = 0; k < SourceTables.size(); ++k) {
    // JoinOrder counts from 1 in the current list order. Only the table with OutputOrder 1, the
    // one the statement names first, can be opened live.
    SourceTables[k]->JoinOrder = static_cast<uint16_t>(k + 1);
    SourceTables[k]->Open(database, wantLive && SourceTables[k]->OutputOrder == 1);
  }
  // The first table's locale is a default: one set for the query beforehand wins. It is taken
  // before the expressions are verified.
  if (!LocaleIDSet && !SourceTables.empty()) LocaleID = SourceTables.front()->Cursor->GetLocaleID();
  ChainSourceTables();
  AddJoinExpressions();
  ResolveRightOuterJoins();
  if (HasWhereExpression) {
    VerifyWhereExpression(true);
    MoveWhereJoins();
  }
  SortSourceTables();
  NumberJoinOrders();
  RemoveRedundantJoins();
  if (HasScanExpressions) VerifyScanExpression();
  if (SourceTables.size() > 1) {
    VerifyAllJoins();
    ReduceAllJoins();
    // WHERE joins are moved a second time because the joins have been verified and reduced since
    // the first pass.
    if (HasWhereExpression) MoveWhereJoins();
  }
}

// A DELETE needs no more than its source tables. INSERT and UPDATE also resolve the target columns
// first and then verify the values, because the verification pairs each value with its resolved
// column.
void TVARNEXQueryManager::PrepareDataChange(TVARNEXDatabaseManager* database) {
  PrepareSourceTables(database, true);
  if (QueryType == qtInsert) {
    if (!SubQueries.empty()) {
      TVARNEXQueryManager& select = *SubQueries.front();
      // Its IN sub-selects first: its WHERE clause reads their columns.
      for (auto& sub : select.SubQueries) {
        if (!sub->DatabaseManager) sub->DatabaseManager = database;
        sub->PrepareQuery();
      }
      // The SELECT's tables must be open before its values are built, because a "*" is expanded
      // from the columns of the open cursors.
      select.PrepareSourceTables(database, false);
      // A live SELECT is read through its filtered cursor, a joined one of plain rows through
      // its candidate rows; one that needs a result table of its own is not read here.
      if (select.CanUseLiveResult())
        select.PrepareLiveResult();
      else if (!select.PlainRows(true) || select.OrderedResult || !select.ResultTableName.empty() ||
               select.TargetIsSourceTable())
        ExecuteError("Internal error: INSERT ... SELECT reads only a SELECT of plain rows from other tables "
                     "(no DISTINCT, grouping, ORDER BY, TOP or INTO)");
      BuildInsertSelectValues();
    }
    ResolveUpdateFields(true);
    VerifyUpdateValues(true, true);
  } else if (QueryType == qtUpdate) {
    ResolveUpdateFields(false);
    VerifyUpdateValues(true, true);
  }
}

TVARNEXSourceTable* TVARNEXQueryManager::TargetTable() const {
  // The target is looked up by OutputOrder and not by position, since sorting and join ordering
  // can move it away from the front. The front table is only the fallback, and the result is null
  // when there are no tables.
  for (const auto& t : SourceTables)
    if (t->OutputOrder == 1) return t.get();
  return SourceTables.empty() ? nullptr : SourceTables.front().get();
}

void TVARNEXQueryManager::ResolveUpdateFields(bool allowAll) {
  TVARNEXSourceTable* target = TargetTable();
  // The list is rebuilt in statement order because UpdateFields[k] is paired with UpdateValues[k]
  // by index; a "*" is replaced in place by all visible columns of the target.
  std::vector<std::unique_ptr<TVARNEXUpdateField>> resolved;
  for (auto& f : UpdateFields) {
    TVARNEXExprToken* token = f->ExpressionTokens.get();
    if (f->FieldName == "*") {
      if (!allowAll) {
        TVARNEXTokenTypeSet field;
        field.set(etFIELD);
        if (token) V().ExpectedTokenTypesError(token, field);
        VerifierErrorAt(target->Line, target->Column, "Expected column name");
      }
      if (!f->AliasName.empty() && !SameTextValues(f->AliasName, target->AliasName())) {
        if (token) VerifierError(token, kForeignColumn);
        VerifierErrorAt(target->Line, target->Column, kForeignColumn);
      }
      for (uint16_t k = 1; k <= target->Cursor->PhysicalFieldCount(); ++k) {
        const TVARNEXFieldDefinition* d = target->Cursor->GetPhysicalFieldDefinitionByPos(k);
        if (d->Hidden) continue;
        auto all = std::make_unique<TVARNEXUpdateField>(this);
        TakeField(*all, *target, *d);
        if (token) {
          // Expanded columns take the position of the "*", so an error about one of them points to
          // the place in the statement that produced it.
          all->ExpressionTokens->SetLine(token->Line());
          all->ExpressionTokens->SetColumn(token->Column());
        }
        resolved.push_back(std::move(all));
      }
      continue;
    }
    TVARNEXSourceTable* table = nullptr;
    uint16_t number = 0;
    if (!f->AliasName.empty()) {
      table = SourceTableByAlias(f->AliasName);
      if (table) number = table->FindField(f->FieldName);
    } else {
      for (const auto& candidate : SourceTables)
        if ((number = candidate->FindField(f->FieldName)) != 0) {
          table = candidate.get();
          break;
        }
    }
    if (!table || !number) {
      TVARNEXTokenTypeSet field;
      field.set(etFIELD);
      V().ExpectedTokenTypesError(token, field);
    }
    if (table != target) VerifierError(token, kForeignColumn);
    TakeField(*f, *target, *target->Cursor->GetPhysicalFieldDefinitionByNumber(number));
    resolved.push_back(std::move(f));
  }
  UpdateFields = std::move(resolved);
  if (UpdateFields.size() != UpdateValues.size()) {
    const std::string message = "The number of columns must match match the number of values";
    if (UpdateFields.empty()) VerifierErrorAt(target->Line, target->Column, message);
    // Picks the column to blame. With 5 columns and 3 values, min(3, 4) = 3 is the fourth column,
    // the first without a value; with 3 columns and 5 values, min(5, 2) = 2 is the last column.
    const size_t at = std::min(UpdateValues.size(), UpdateFields.size() - 1);
    VerifierError(UpdateFields[at]->ExpressionTokens.get(), message);
  }
  HasBlobFields = std::any_of(UpdateFields.begin(), UpdateFields.end(),
                              [](const auto& f) { return IsBlobField(f->DataType); });
}

void TVARNEXQueryManager::BuildInsertSelectValues() {
  TVARNEXQueryManager& select = *SubQueries.front();
  std::vector<TVARNEXSourceTable*> named;
  for (auto& t : select.SourceTables) named.push_back(t.get());
  // FROM order has to be restored here, since preparing the SELECT may have reordered its tables
  // and a "*" would otherwise deliver its columns in join order.
  std::sort(named.begin(), named.end(), [](auto* a, auto* b) { return a->OutputOrder < b->OutputOrder; });
  UpdateValues.clear();
  for (const auto& f : select.ResultFields) {
    if (f->IsHidden) continue;
    const TVARNEXExprToken* column = f->ExpressionTokens.get();
    if (!f->IsExpression && f->FieldName() == "*") {
      // The visible columns of the named table, or of every table in FROM order.
      for (TVARNEXSourceTable* source : named) {
        if (!f->AliasName.empty() && !SameTextValues(f->AliasName, source->AliasName())) continue;
        for (uint16_t k = 1; k <= source->Cursor->PhysicalFieldCount(); ++k) {
          const TVARNEXFieldDefinition* d = source->Cursor->GetPhysicalFieldDefinitionByPos(k);
          if (d->Hidden) continue;
          auto value = std::make_unique<TVARNEXUpdateValue>(this);
          value->ExpressionLiteral = source->AliasName() + "." + d->FieldName.Get();
          // The copied "*" token is given a real column name and alias, and VerifyUpdateValues
          // resolves it later. For example, a "*" over tables with 2 and 3 visible columns gives
          // five values.
          value->ExpressionTokens.reset(CopyExpression(column));
          value->ExpressionTokens->SetFieldName(d->FieldName.Get());
          value->ExpressionTokens->SetSourceAlias(source->AliasName());
          UpdateValues.push_back(std::move(value));
        }
      }
      continue;
    }
    auto value = std::make_unique<TVARNEXUpdateValue>(this);
    value->ExpressionLiteral = f->ExpressionLiteral;
    value->ExpressionTokens.reset(CopyExpression(column));
    UpdateValues.push_back(std::move(value));
  }
}

void TVARNEXQueryManager::VerifyUpdateValues(bool allowUnknownTypes, bool setupParameters) {
  // Values may read columns in every case but INSERT ... VALUES, where no source row exists; there
  // the callback rejects each field.
  const bool fields = QueryType != qtInsert || !SubQueries.empty();
  TVARNEXExprVerifier& v = V();
  TVARNEXVerifyFieldEvent saved = v.OnVerifyField();
  // INSERT ... SELECT values read the SELECT's tables; an UPDATE's sub-queries are the IN
  // sub-selects of its WHERE clause, and its values read its own tables.
  TVARNEXQueryManager* resolver = QueryType == qtInsert && !SubQueries.empty() ? SubQueries.front().get() : this;
  if (fields) v.SetOnVerifyField([resolver](TVARNEXExprToken* t) { return resolver->VerifySourceField(t); });
  else v.SetOnVerifyField([](TVARNEXExprToken*) { return false; });
  // The verifier is shared by the query, so its previous callback is put back on every way out,
  // including an error.
  TVARNEXScopeGuard restore([&] { v.SetOnVerifyField(std::move(saved)); });
  for (size_t k = 0; k < UpdateValues.size() && k < UpdateFields.size(); ++k) {
    TVARNEXExprToken* value = UpdateValues[k]->ExpressionTokens.get();
    TVARNEXUpdateField& f = *UpdateFields[k];
    v.VerifyExpression(value, false, allowUnknownTypes, setupParameters);
    if (setupParameters && value->IsParameter()) {
      // A parameter has no type of its own yet, so it takes the column's type and stays NULL until
      // it is given a value.
      value->SetDataType(f.DataType);
      value->SetSubType(f.SubType);
      value->SetDataSize(f.DataSize);
      value->SetDataDecimals(f.DataDecimals);
      value->SetIsNull(true);
    } else {
      v.VerifyDateTimeLiteral(f.ExpressionTokens.get(), value);
    }
    v.CheckArgumentTypes(f.ExpressionTokens.get(), value, allowUnknownTypes, setupParameters);
  }
}

void TVARNEXQueryManager::DoAbortProgress(int32_t percent, bool& abort) {
  // Without a handler, abort keeps the value the caller passed in.
  if (OnAbortProgress) OnAbortProgress(percent, abort);
}

// ---- Execution ------------------------------------------------------------------------------

void TVARNEXQueryManager::ExecuteInsertValues() {
  RowsAffected = 0;
  TVARNEXSourceTable& target = *TargetTable();
  TVARNEXCursor& c = *target.Cursor;
  std::vector<uint8_t> record(c.RecordSize(), 0);
  // The empty reader is enough because verification has rejected column references in these
  // values. One row is one append, so no transaction or commit interval is set up, and
  // RowsAffected stays 0 if the append raises.
  AppendValues(*this, c, record, {});
  RowsAffected = 1;
}

bool TVARNEXQueryManager::ExecuteInsertSelect() {
  TVARNEXQueryManager& select = *SubQueries.front();
  TVARNEXSourceTable& target = *TargetTable();
  TVARNEXCursor& c = *target.Cursor;
  TDataChangeTransaction transaction(*this, target);
  // A SELECT read in place already has its filtered cursor from preparation. Any other SELECT
  // starts each execution with a fresh WHERE state and refreshed tables before its conditions are
  // placed.
  if (!select.InPlaceResult) {
    select.ResetWhereState();
    select.RefreshSourceTables();
    PlaceConditions(select);
  }
  TRowProgress progress(*this, *select.SourceTables.front());
  RowsAffected = 0;
  int32_t count = 0;
  bool aborted = false;
  std::vector<uint8_t> record(c.RecordSize(), 0);
  for (bool row = select.FirstCandidateRow(); row && !aborted; row = select.NextCandidateRow()) {
    // An abort does not drop the row in hand: it is still handled and the loop ends at its next
    // test. Finish then rolls back the rows since the last commit when the transaction is the
    // statement's own.
    aborted = progress.Step();
    if (select.EvaluateScanExpression() && select.EvaluateTempScanExpression()) {
      AppendValues(*this, c, record, SourceFieldReader());
      transaction.RowDone(++count);
    }
    // Runs for rejected rows as well, because evaluating the conditions may already have opened
    // blobs of the source row.
    select.ReleaseSourceBlobs();
  }
  transaction.Finish(count, aborted);
  if (!aborted) progress.End();
  return !aborted;
}

namespace {

// Every source table that is the target (same database and table) stops reacting to the
// statement's own writes while it runs.
class TTargetChangeDetection {
 public:
  TTargetChangeDetection(TVARNEXQueryManager& q, TVARNEXSourceTable& target) {
    for (auto& t : q.SourceTables)
      if (t->Cursor && t->DatabaseManager == target.DatabaseManager && SameTextValues(t->TableName(), target.TableName()))
        FCursors.push_back(t->Cursor);
    // The flags are set only after the list is complete. If building the list raised, the
    // destructor would not run, and a flag set by then would stay on.
    for (TVARNEXCursor* c : FCursors) c->NoCursorChangeDetection = true;
  }
  ~TTargetChangeDetection() {
    for (TVARNEXCursor* c : FCursors) c->NoCursorChangeDetection = false;
  }

 private:
  std::vector<TVARNEXCursor*> FCursors;
};


// The record locks of a DELETE whose rows are its target's filtered rows, each one deleted:
// claimed ahead in runs of consecutive records once the first row is read; what the deletes
// did not use is given back when the statement ends, however it ends.
class TClaimedDeleteLocks {
 public:
  explicit TClaimedDeleteLocks(TVARNEXSourceTable& target) : FTable(target.Cursor->TableManager) {}
  ~TClaimedDeleteLocks() {
    if (FTable) FTable->ReleaseClaimedRecordLocks();
  }
  // Not copyable, because a second object would release the same claimed locks again.
  TClaimedDeleteLocks(const TClaimedDeleteLocks&) = delete;
  TClaimedDeleteLocks& operator=(const TClaimedDeleteLocks&) = delete;

  void Claim(const TVARNEXQueryManager& q, TVARNEXSourceTable& target) {
    TVARNEXCursor& c = *target.Cursor;
    // Claiming ahead is right only when each row the filter lets through will be deleted. A join,
    // a join scan condition or a remaining scan expression could still reject rows, so those
    // statements claim nothing.
    if (q.SourceTables.size() != 1 || q.ScanExpressionTokens || q.TempScanExpressionTokens ||
        target.JoinScanTokens || !target.Joins.empty())
      return;
    if (!FTable || c.Exclusive || c.MarkedReadOnly || c.IsRemote() || !c.FiltersInEffect || c.FilterCount() == 0)
      return;
    FTable->ClaimRecordLocks(c.FilterBitmap);
  }

 private:
  TVARNEXTableManager* FTable;
};

}  // namespace

bool sqltree::PutTokenValue(TVARNEXCursor& c, uint8_t* record, uint16_t fieldNum, uint8_t dataType, uint16_t dataSize,
                            uint8_t decimals, TVARNEXExprToken& value, bool update) {
  if (IsBlobField(dataType)) {
    // For a NULL blob, a new record just gets a blank field, while an update opens the existing
    // blob and truncates it to nothing.
    if (value.IsNull()) {
      if (!update) {
        c.PutPhysicalField(fieldNum, record, nullptr);
        return true;
      }
      c.OpenBlob(fieldNum, record, 2, true);
      c.TruncateBlob(fieldNum, record, 0, true);
      return true;
    }
    c.OpenBlob(fieldNum, record, 2, true);
    // Old content is cut off first; otherwise a shorter new value would leave the tail of the old
    // one behind it.
    if (update) c.TruncateBlob(fieldNum, record, 0, true);
    const bool text = value.DataType() == dtString || (value.DataType() == dtBlob && value.SubType() == stMemo);
    // The size is limited by the value buffer and leaves out a text's terminator. A text with
    // DataSize 21 that holds "abc" starts at 20 and is cut to 3 by strnlen below.
    int32_t size = std::min(value.ValueBufferSize(), std::max(0, value.DataSize() - (text ? 1 : 0)));
    // A text's declared size is its widest value; the text ends at its terminator.
    if (text && size > 0)
      size = static_cast<int32_t>(strnlen(static_cast<const char*>(static_cast<const void*>(value.Value())), size_t(size)));
    if (size > 0) c.PutBlob(fieldNum, record, 0, value.Value(), static_cast<uint32_t>(size), true);
    return true;
  }
  if (value.IsNull()) {
    c.PutPhysicalField(fieldNum, record, nullptr);
    return true;
  }
  uint8_t buffer[kConvertBufferSize] = {};
  // The copy is bounded by the declared size, the value's own buffer and the local buffer,
  // whichever is smallest. The rest of the local buffer stays zero.
  const int32_t taken = std::min({value.DataSize(), value.ValueBufferSize(), kConvertBufferSize});
  if (taken > 0) std::memcpy(buffer, value.Value(), static_cast<size_t>(taken));
  if (value.DataType() == dtString) buffer[kConvertBufferSize - 1] = 0;
  // A value that already has the column's type is stored as it is; only differing types go through
  // the conversion, whose failure is the one way to get false from this method.
  if (value.DataType() != dataType &&
      !ConvertFieldData(value.DataType(), static_cast<uint16_t>(taken), value.DataDecimals(), buffer, decimals,
                        dataSize, dataType))
    return false;
  c.PutPhysicalField(fieldNum, record, buffer);
  return true;
}

bool TVARNEXQueryManager::ExecuteUpdate() {
  PlaceConditions(*this);
  TVARNEXSourceTable& target = *TargetTable();
  TVARNEXCursor& c = *target.Cursor;
  const bool joined = SourceTables.size() > 1;
  TDataChangeTransaction transaction(*this, target);
  TTargetChangeDetection detection(*this, target);
  TRowProgress progress(*this, target);
  RowsAffected = 0;
  int32_t count = 0;
  int32_t lastUpdated = -1;
  bool aborted = false;
  std::vector<uint8_t> record(c.RecordSize(), 0);
  for (bool row = FirstCandidateRow(); row && !aborted; row = NextCandidateRow()) {
    aborted = progress.Step();
    // An update can move a record within the order being scanned, so a single-table scan may meet
    // it again; comparing physical record numbers skips the record updated last. In a join, one
    // target record may belong to several candidate rows, and each of them updates it.
    if (EvaluateScanExpression() && EvaluateTempScanExpression() &&
        (joined || c.PhysicalRecordNumber() != lastUpdated)) {
      {
        auto cancel = OnFailure([&] { c.CancelRecord(); });
        record = target.CurRecordBuffer;  // the image the change test expects
        c.GetCurrentRecord(record.data(), true);
        for (size_t k = 0; k < UpdateFields.size(); ++k) {
          // Results go into record, while target.CurRecordBuffer keeps the row as it was read
          // until ModifyRecord has succeeded.
          EvaluateExpression(UpdateValues[k]->ExpressionTokens.get(), nullptr, LocaleID, SourceFieldReader());
          WriteValue(*this, c, record.data(), *UpdateFields[k], *UpdateValues[k], true);
        }
        c.ModifyRecord(record.data(), true, false, false);
      }
      // Rereads the stored row into the scan buffer, so the scan goes on from the record as it now
      // is. The number kept below is also taken after the change.
      c.GetCurrentRecord(target.CurRecordBuffer.data(), false);
      lastUpdated = c.PhysicalRecordNumber();
      transaction.RowDone(++count);
    }
    ReleaseSourceBlobs();
  }
  transaction.Finish(count, aborted);
  if (!aborted) progress.End();
  return !aborted;
}

bool TVARNEXQueryManager::ExecuteDelete() {
  PlaceConditions(*this);
  TVARNEXSourceTable& target = *TargetTable();
  TVARNEXCursor& c = *target.Cursor;
  TDataChangeTransaction transaction(*this, target);
  TTargetChangeDetection detection(*this, target);
  TRowProgress progress(*this, target);
  TClaimedDeleteLocks claimed(target);
  RowsAffected = 0;
  int32_t count = 0;
  bool aborted = false;
  bool row = FirstCandidateRow();
  if (row) claimed.Claim(*this, target);
  while (row && !aborted) {
    aborted = progress.Step();
    if (EvaluateScanExpression() && EvaluateTempScanExpression()) {
      c.DeleteRecord(target.CurRecordBuffer.data(), false);
      transaction.RowDone(++count);
      ReleaseSourceBlobs();
      // The deleted row is no longer there to step on from, so RefreshCandidateRow determines the
      // row to handle now; only a row that was kept is left with NextCandidateRow.
      row = RefreshCandidateRow();
    } else {
      ReleaseSourceBlobs();
      row = NextCandidateRow();
    }
  }
  transaction.Finish(count, aborted);
  if (!aborted) progress.End();
  return !aborted;
}

}  // namespace varnex
