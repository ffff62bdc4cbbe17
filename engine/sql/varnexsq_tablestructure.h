// Table structure preparation: CREATE TABLE, CREATE INDEX and ALTER TABLE records turned into
// the query manager's field and index definitions (FieldDefinitions, IndexDefinitions) for
// the cursor's CreateTable, AddSecondaryIndex and AlterTable.
//
// CREATE TABLE: field numbers 1..n in column order; without any key the automatic primary
// index on the record ID; a PRIMARY KEY clause (column or table level) is index 0 wherever it
// stands, every other key (UNIQUE columns) a secondary index in parse order.
// CREATE INDEX: the new index at position 0, columns resolved against the table's fields (the
// table is opened shared for that and closed again).
// ALTER TABLE: the table's current definitions merged with the statement's actions;
// StructureAltered tells whether anything changes. IF EXISTS on a missing table prepares
// nothing.
//
// Index column names resolve case-insensitively to field numbers; "RecordID" is -1 and
// "RecordHash" -2. Errors are 11949 at the column or clause: "Duplicate X column not
// allowed", "Cannot REDEFINE an existing primary index using the ADD keyword", the
// verifier's field error for an unknown column.
#pragma once

#include "engine/sql/varnexsq_querymanager.h"

namespace varnex {

void PrepareCreateTable(TVARNEXQueryManager& query);
void PrepareCreateIndex(TVARNEXQueryManager& query);
void PrepareAlterTable(TVARNEXQueryManager& query);

}  // namespace varnex
