// PrepareQuery and ExecuteQuery of TVARNEXQueryManager for the statements this engine can run
// so far: the table, index and transaction statements and SELECT @@IDENTITY's result table.
#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/sql/varnexsq_tablestatements.h"
#include "engine/sql/varnexsq_tablestructure.h"

namespace varnex {

void TVARNEXQueryManager::PrepareQuery() {
  for (auto& q : SubQueries) q->PrepareQuery();
  for (auto& q : MergeQueries) q->PrepareQuery();
  switch (QueryType) {
    case qtSelect:
      if (!IdentityOnly) FOwner->ExecuteError("SELECT is not available");
      OpenResultCursor();
      CreateResultTable();
      break;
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
    case qtInsert: FOwner->ExecuteError("INSERT is not available");
    case qtUpdate: FOwner->ExecuteError("UPDATE is not available");
    case qtDelete: FOwner->ExecuteError("DELETE is not available");
    default: FOwner->ExecuteError("This statement is not available");
  }
}

void TVARNEXQueryManager::ExecuteQuery() {
  switch (QueryType) {
    case qtStartTransaction:
    case qtRollback:
    case qtCommit: ExecuteTransactionStatement(*this); break;
    case qtSelect: FOwner->ExecuteError("SELECT is not available");
    default: ExecuteTableStatement(*this); break;
  }
}

}  // namespace varnex
