// Table and index statements and transactions: what ExecuteQuery runs for the statement
// kinds 5 to 20 on the target cursor (ResultCursor, set up by OpenResultCursor) and the
// statement's database.
//
// IF EXISTS / IF NOT EXISTS test the table's existence in the target database (not only open
// tables). CREATE INDEX opens the table shared first (an existing index with IF NOT EXISTS
// ends there), then exclusively for the build; every other table statement needs the table
// exclusively. Cursors opened here are closed again also on an error. RowsAffected: the
// record count before EMPTY TABLE, the records OPTIMIZE TABLE copied.
//
// Transactions: START TRANSACTION [WITH tables], ROLLBACK, COMMIT [FLUSH] with the errors
// "Transaction already in progress for <db> database" and "No transaction in progress for
// <db> database" (11950).
//
// VERIFY, REPAIR [FORCEINDEXREBUILD] and UPGRADE TABLE run the cursor's RepairTable and
// UpgradeTable, reporting steps and findings to the statement's OnSteppedProgress and OnLog.
// EXPORT and IMPORT TABLE move delimited text through the open table (exclusive only with
// EXCLUSIVE): the named columns, or every field; IMPORT WITH HEADERS takes its columns from
// the file's header line. RowsAffected: the rows moved. The file name is the caller's (a
// local session may name any path).
#pragma once

#include "engine/sql/varnexsq_querymanager.h"

namespace varnex {

// False when a data-lost answer stopped the statement (the table stays as it was).
bool ExecuteTableStatement(TVARNEXQueryManager& query);
void ExecuteTransactionStatement(TVARNEXQueryManager& query);

}  // namespace varnex
