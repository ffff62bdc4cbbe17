// Routines of the data-access model that provider support and field lists share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/fields.h"

namespace platform::db {

// The names of a ";"-separated field list, trimmed, empty entries dropped.
std::vector<std::string> ExtractFieldNames(const std::string& field_names);

// A copy of the definitions whose options meet types (all of them when types is empty).
std::unique_ptr<TIndexDefs> GetIndexDefs(TIndexDefs& defs, TIndexOptions types);

// The one table an SQL text reads or changes (SELECT ... FROM t, UPDATE t, INSERT INTO t,
// DELETE FROM t), without quotes or brackets; empty when there is none or more than one
// (a join or a list of tables).
std::string GetTableNameFromSQL(const std::string& sql);

// An index definition for the ORDER BY list of a SELECT text (descending entries in
// DescFields and ixDescending); null without ORDER BY or when an entry names no field of
// data_set (a column number or an expression).
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& sql, const TDataSet& data_set);

}  // namespace platform::db
