// PrepareQuery and ExecuteQuery of TVARNEXQueryManager for the statements this engine can run
// so far: the table, index and transaction statements, live SELECT results and the data
// changes, and SELECT @@IDENTITY's result table.
#include <chrono>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/sql/varnexsq_tablestatements.h"
#include "engine/sql/varnexsq_tablestructure.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

void TVARNEXQueryManager::PrepareQuery() {
  // Nested queries read the statement's database too.
  for (auto* nested : {&SubQueries, &MergeQueries})
    for (auto& q : *nested) {
      if (!q->DatabaseManager) q->DatabaseManager = DatabaseManager;
      // The SELECT of an INSERT ... SELECT is prepared by the INSERT (PrepareDataChange).
      if (q->SubSelectType == stInsertSelect) continue;
      q->PrepareQuery();
    }
  switch (QueryType) {
    case qtSelect: {
      if (IdentityOnly) {
        OpenResultCursor();
        CreateResultTable();
        break;
      }
      PrepareSourceTables(DatabaseManager, WantLiveResult);
      CheckStarAliases();
      PrepareGrouping();
      // Plain rows are resolved before the choice: a live result maps the select list.
      const bool resolvedEarly = PlainRows();
      if (resolvedEarly) ResolveResultFields();
      if (OrderedResult) FindOrderByIndex();
      if (CanUseLiveResult()) {
        PrepareLiveResult();
        if (!SelectsTableColumns()) BuildLiveFieldMapping();
        break;
      }
      // A canned result: a copy of the rows in a result table of its own.
      if (!resolvedEarly) ResolveResultFields();
      if (!MergeQueries.empty()) CheckMergeColumns();
      if (OrderedResult) ResolveOrderByFields();
      PrepareCannedGrouping();
      OpenResultCursor();
      CreateResultTable();
      break;
    }
    case qtCreateTable: PrepareCreateTable(*this); break;
    case qtCreateIndex: PrepareCreateIndex(*this); break;
    case qtAlterTable: PrepareAlterTable(*this); break;
    case qtEmptyTable:
    case qtOptimizeTable:
    case qtExportTable:
    case qtImportTable:
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable:
    case qtDropTable:
    case qtRenameTable:
    case qtDropIndex: OpenResultCursor(); break;
    case qtStartTransaction:
    case qtRollback:
    case qtCommit: break;
    case qtInsert:
    case qtUpdate:
    case qtDelete: PrepareDataChange(DatabaseManager); break;
    default: FOwner->ExecuteError("This statement is not available");
  }
  if (QueryType >= qtSelect && QueryType <= qtDelete) OpenExtraTables();
}

void TVARNEXQueryManager::OpenExtraTables() {
  for (auto& t : ExtraTables)
    if (!t->Cursor) t->Open(DatabaseManager ? DatabaseManager : FOwner->DatabaseManager(), false);
}

void TVARNEXQueryManager::RefreshExtraTables() {
  for (auto& t : ExtraTables) {
    if (!t->Cursor) ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    t->Cursor->Refresh();
  }
}

bool TVARNEXQueryManager::ExecuteQuery() {
  bool done = true;
  switch (QueryType) {
    case qtStartTransaction:
    case qtRollback:
    case qtCommit: ExecuteTransactionStatement(*this); break;
    case qtSelect:
    case qtInsert:
    case qtUpdate:
    case qtDelete: {
      TVARNEXCursor* result = nullptr;
      done = ExecuteQuery(result);
      break;
    }
    default: {
      // The table, index and transaction statements write only the plan's frame.
      const auto start = std::chrono::steady_clock::now();
      WritePlanHeader();
      done = ExecuteTableStatement(*this);
      ExecutionTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      WritePlanFooter();
      break;
    }
  }
  return done;
}

bool TVARNEXQueryManager::ExecuteIdentity() {
  TVARNEXCursor& c = *ResultCursor;
  std::vector<uint8_t> record(c.RecordSize(), 0);
  c.InitRecord(record.data());
  const int32_t identity = ResultDatabaseManager->SessionManager()->SessionLastAutoInc;
  c.PutField(1, record.data(), &identity);
  c.AppendRecord(record.data(), false);
  return true;
}

void TVARNEXQueryManager::SaveResultToTable(const std::string& NewDatabaseName, const std::string& NewTableName,
                                            bool SendProgress) {
  TVARNEXCursor* c = InPlaceResult && !SourceTables.empty() ? SourceTables.front()->Cursor : ResultCursor;
  if (!c) ExecuteError("The statement has no result to save");
  auto saved = c->OnProgress;
  TVARNEXScopeGuard restore([&] { c->OnProgress = saved; });
  const bool progress = SendProgress && bool(FOwner->OnProgress);
  if (progress) c->OnProgress = FOwner->OnProgress;
  c->CopyTable(NewDatabaseName, NewTableName, true, progress, true);
}

}  // namespace varnex
