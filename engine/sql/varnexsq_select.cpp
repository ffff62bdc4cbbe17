// Statement execution: ExecuteQuery (nested queries first, dispatch on the statement kind,
// timing), the SELECT road of a live result (the source table's own cursor seen through
// the WHERE filters), the choice between live and canned results, and the candidate-row
// steps the row loops share.
#include <algorithm>
#include <chrono>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_rowloop_internal.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/sql/varnexsq_tree_internal.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

bool TVARNEXQueryManager::ExecuteQuery(TVARNEXCursor*& resultSet) {
  const auto start = std::chrono::steady_clock::now();
  resultSet = nullptr;
  for (auto* nested : {&SubQueries, &MergeQueries})
    for (auto& q : *nested) {
      TVARNEXCursor* ignored = nullptr;
      // The joined SELECT of an INSERT ... SELECT is read by the INSERT itself, after its
      // IN sub-selects.
      if (q->SubSelectType == stInsertSelect && !q->InPlaceResult) {
        for (auto& sub : q->SubQueries)
          if (!sub->ExecuteQuery(ignored)) return false;
        continue;
      }
      if (!q->ExecuteQuery(ignored)) return false;
    }
  // The plans of nested queries stand before the statement's own.
  WritePlanHeader();
  // Parameters bound since the last execution: their values are checked again.
  if (FOwner && !FOwner->ConstantParameters().empty()) {
    if (QueryType == qtInsert || QueryType == qtUpdate) VerifyUpdateValues(true, false);
    if (QueryType == qtSelect || QueryType == qtUpdate || QueryType == qtDelete) {
      VerifyWhereExpression();
      VerifyScanExpression();
      if (SourceTables.size() > 1) VerifyAllJoins();
    }
  }
  bool done = true;
  ++ExecutionCount;
  if (QueryType >= qtSelect && QueryType <= qtDelete) RefreshExtraTables();
  switch (QueryType) {
    case qtSelect:
      ResetWhereState();
      RefreshSourceTables();
      WriteResultSetPlan();
      if (InPlaceResult) {
        // One look at the files for the filters' reads and the first position.
        TSourceBulkRead bulk(SourceTables);
        ApplyWhereExpression(0);
        ResultCursor->SetToBegin();
      } else {
        // A prepared statement runs again into the same result table; the filled copy
        // is read-only to its readers.
        ResultCursor->ReadOnly = false;
        ResultCursor->DropFilter(0);
        ResultCursor->EmptyTable();
        if (IdentityOnly) {
          done = ExecuteIdentity();
        } else {
          SelectResultIndex();
          {
            TSourceBulkRead bulk(SourceTables);
            sqlrows::PlaceConditions(*this);
          }
          done = ProduceCannedRows();
          if (done) MergeResults();
        }
        ResultCursor->ForceRefresh();
        ResultCursor->SetIndexPos(0);
        CutToTopRows();
        ResultCursor->ReadOnly = true;
      }
      ResultCursor->SetToBegin();
      RowsAffected = ResultCursor->RecordCount();
      resultSet = ResultCursor;
      ResultIsOpen = true;
      break;
    case qtInsert:
      ResetWhereState();
      if (SubQueries.empty()) {
        ExecuteInsertValues();
      } else {
        RefreshSourceTables();
        done = ExecuteInsertSelect();
      }
      break;
    case qtUpdate:
      ResetWhereState();
      RefreshSourceTables();
      done = ExecuteUpdate();
      break;
    case qtDelete:
      ResetWhereState();
      RefreshSourceTables();
      done = ExecuteDelete();
      break;
    default:
      break;
  }
  ExecutionTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  WritePlanFooter();
  return done;
}

void TVARNEXQueryManager::ResetWhereState() {
  WhereCostSet = false;
  TotalWhereCost = 0;
  ResetSourceFilters();
  HasTempScanExpressions = false;
  TempScanExpressionTokens.reset();
}

// Picks up changes by other users.
void TVARNEXQueryManager::RefreshSourceTables() {
  for (auto& t : SourceTables)
    if (t->Cursor) t->Cursor->Refresh();
  WritePlanTables();
}

bool TVARNEXQueryManager::PlainRows(bool subSelects) const {
  const bool aggregates = std::any_of(ResultFields.begin(), ResultFields.end(), [](const auto& f) {
    // Aggregates the result columns have not been resolved for yet count too.
    return f->CalculationType != rcNone || f->IsAggregateExpression || ExpressionHasAggregates(f->ExpressionTokens.get());
  });
  return !DistinctResult && !GroupedResult && !aggregates && !HasHavingExpression && TopRows == -1 &&
         MergeQueries.empty() && (SubQueries.empty() || subSelects);
}

bool TVARNEXQueryManager::TargetIsSourceTable() const {
  const TVARNEXSourceTable* target = ParentQuery ? ParentQuery->TargetTable() : nullptr;
  if (!target) return false;
  return std::any_of(SourceTables.begin(), SourceTables.end(), [&](const auto& t) {
    return SameTextValues(t->DatabaseName(), target->DatabaseName()) && SameTextValues(t->TableName(), target->TableName());
  });
}

bool TVARNEXQueryManager::SelectsTableColumns() const {
  if (SelectAllColumns) return true;
  if (SourceTables.size() != 1 || !SourceTables.front()->Cursor) return false;
  const TVARNEXSourceTable& source = *SourceTables.front();
  size_t next = 0;
  for (uint16_t k = 1; k <= source.Cursor->PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = source.Cursor->GetPhysicalFieldDefinitionByPos(k);
    if (d->Hidden) continue;
    if (next >= ResultFields.size()) return false;
    const TVARNEXResultField& f = *ResultFields[next++];
    if (f.IsExpression || !SameTextValues(f.FieldName(), d->FieldName.Get())) return false;
    if (!f.AutoResultName && !SameTextValues(f.ResultName, f.FieldName())) return false;
    if (!f.AliasName.empty() && !SameTextValues(f.AliasName, source.AliasName())) return false;
  }
  return next == ResultFields.size();
}

bool TVARNEXQueryManager::CanUseLiveResult() const {
  if (!WantLiveResult || !ResultTableName.empty() || SourceTables.size() != 1 || !PlainRows()) return false;
  const bool expressions = std::any_of(ResultFields.begin(), ResultFields.end(), [](const auto& f) { return f->IsExpression; });
  if (OrderedResult && (OrderByIndexPos == PhysicalOrderPosition || expressions)) return false;
  const bool blobExpressions = std::any_of(ResultFields.begin(), ResultFields.end(), [](const auto& f) {
    return f->IsExpression && f->ResultDataType == dtBlob;
  });
  if (blobExpressions) return false;
  switch (SubSelectType) {
    case stNone: return true;
    case stSubSelect: return !expressions;
    case stInsertSelect: return !TargetIsSourceTable();
  }
  return false;
}

void TVARNEXQueryManager::PrepareLiveResult() {
  LiveResult = InPlaceResult = true;
  TVARNEXSourceTable& source = *SourceTables.front();
  const bool nested = ParentQuery != nullptr || MergeType != TVARNEXMergeType::mtNone;
  if (!nested) {
    // Now both a source table and a result set: its close counts one client user less.
    source.Cursor->ResultSet = true;
    if (source.Cursor->SourceTable && source.Cursor->TableManager) source.Cursor->TableManager->IncClientUseCount();
  }
  ResultCursor = source.Cursor;
  ResultCursor->SetIndexPos(nested ? PhysicalOrderPosition : OrderedResult ? OrderByIndexPos : 0);
}

bool TVARNEXQueryManager::RowLimitReached(int32_t count) const {
  // A grouped or distinct result limits its own rows (ResultRowLimit).
  if (MaxNumOfRows >= 0 && count >= MaxNumOfRows && !GroupedResult && !DistinctResult) return true;
  return TopRows != -1 && MergeQueries.empty() && !HasHavingExpression && !GroupedResult && !DistinctResult &&
         (!OrderedResult || OrderByExistingIndex) && count >= TopRows;
}

void TVARNEXQueryManager::FillResultRecord(uint8_t* record) {
  TVARNEXCursor& c = *ResultCursor;
  for (auto& f : ResultFields) {
    // Aggregate expressions are computed from finished rows.
    if (f->IsAggregateExpression) continue;
    if (f->CalculationType != rcNone) {
      PutAggregateEntry(*f, record);
      continue;
    }
    TVARNEXExprToken& value = *f->ExpressionTokens;
    EvaluateExpression(&value, nullptr, LocaleID, SourceFieldReader());
    if (!sqltree::PutTokenValue(c, record, f->ResultNum, f->ResultDataType, f->ResultDataSize, f->ResultDataDecimals,
                                value, false))
      ExecuteError("Internal error: the value of column " + f->ResultName + " does not fit its type");
  }
}

bool TVARNEXQueryManager::ExecuteSelectRows() {
  TVARNEXCursor& c = *ResultCursor;
  sqlrows::TRowProgress progress(*this, *SourceTables.front());
  std::vector<uint8_t> record(c.RecordSize(), 0);
  int32_t count = 0;
  bool aborted = false;
  // A single table's rows come in its primary index order and, when the result is keyed by
  // the record ID alone, keep their source records' IDs.
  TVARNEXSourceTable& first = *SourceTables.front();
  if (SourceTables.size() == 1) first.Cursor->SetIndexPos(OrderByExistingIndex ? OrderByIndexPos : 0);
  const bool sourceIDs = SourceTables.size() == 1 && c.AutoPrimaryIndex();
  c.SuppressRecordIDs = sourceIDs;
  TVARNEXScopeGuard suppressed([&] { c.SuppressRecordIDs = false; });
  auto release = OnFailure([&] {
    ReleaseSourceBlobs();
    TopRowsKept.reset();
  });
  const bool top = TopRows != -1 && MergeQueries.empty() && !OrderByExistingIndex;
  if (top) BeginTopRows();
  TSourceBulkRead bulk(SourceTables);
  for (bool row = FirstCandidateRow(); row && !aborted; row = NextCandidateRow()) {
    bulk.Step();
    aborted = progress.Step();
    if (EvaluateScanExpression() && EvaluateTempScanExpression()) {
      if (RowLimitReached(count)) break;
      c.InitRecord(record.data());
      {
        auto cancel = OnFailure([&] { if (HasBlobFields) c.CancelAllBlobs(record.data()); });
        FillResultRecord(record.data());
        if (sourceIDs) TVARNEXCursor::PutRecordID(TVARNEXCursor::GetRecordID(first.CurRecordBuffer.data()), record.data());
        if (!top)
          c.AppendRecord(record.data(), false, true, true, true);
        else
          AddTopRow(record.data());
      }
      ++count;
    }
    ReleaseSourceBlobs();
  }
  ReleaseSourceBlobs();
  EndTopRows();
  if (!aborted) progress.End();
  return !aborted;
}

// TOP over an ORDER BY of the result table: the rows past the first TopRows in its primary
// index order go.
void TVARNEXQueryManager::CutToTopRows() {
  const int32_t limit = ResultRowLimit();
  if (limit < 0) return;
  TVARNEXCursor& c = *ResultCursor;
  std::vector<uint8_t> record(c.RecordSize(), 0);
  for (int32_t n = c.RecordCount(); n > limit; --n) {
    c.SetToEnd();
    if (c.GetPriorRecord(record.data()) != ReadOK) break;
    c.DeleteRecord(record.data());
  }
  c.ForceRefresh();
}

bool TVARNEXQueryManager::FirstCandidateRow() {
  if (SourceTables.empty()) return false;
  if (ScanExpressionTokens && !ExpressionHasFields(ScanExpressionTokens.get()) && !EvaluateScanExpression())
    return false;
  if (TempScanExpressionTokens && !ExpressionHasFields(TempScanExpressionTokens.get()) &&
      !EvaluateTempScanExpression())
    return false;
  return SourceTables.front()->FirstRecordRead();
}

bool TVARNEXQueryManager::NextCandidateRow() { return SourceTables.front()->NextRecordRead(); }

bool TVARNEXQueryManager::RefreshCandidateRow() { return SourceTables.front()->RefreshRecordRead(); }

void TVARNEXQueryManager::ReleaseSourceBlobs() {
  if (!HasBlobFields) return;
  for (auto& t : SourceTables) {
    if (!t->Cursor) continue;
    t->Cursor->UpdateBlobBlocks(t->CurRecordBuffer.data(), false, true);
    t->Cursor->FreeAllBlobs(false);
  }
}

}  // namespace varnex
