// TVARNEXSourceTable and TVARNEXJoinExpression as the parser records them: every table a
// statement names (FROM, INSERT INTO, UPDATE, DELETE FROM, joins) and every JOIN clause.
// Opening the tables through cursors, joins and joined reading build on these records
// (source tables and joins); the parser fills only the fields below.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/varnexsq_records.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

class TVARNEXSourceTable : public TVARNEXBaseObject {
 public:
  explicit TVARNEXSourceTable(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}

  const std::string& TableName() const { return FTableName; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& AliasName() const { return FAliasName; }
  // "/" becomes "\"; a name with a path ("db\t", "C:\x\t") keeps the path as the
  // database name (trailing backslashes removed) and the file name without the data-file
  // extension as the table name; an empty alias becomes the table name. The statement
  // database's own directory is filled in when the table is opened.
  void SetTableName(const std::string& value);
  void SetAliasName(const std::string& value) { FAliasName = value; }

  TVARNEXQueryManager* QueryManager;
  uint16_t JoinOrder = 0;
  uint16_t OutputOrder = 0;
  bool Exclusive = false;
  TVARNEXOwnedExpr JoinScanTokens;
  int32_t Line = 0;
  int32_t Column = 0;

 private:
  std::string FWrittenName;
  std::string FTableName;
  std::string FDatabaseName;
  std::string FAliasName;
};

// What one JOIN clause says: its type, the table it adds and its ON condition (owned).
class TVARNEXJoinExpression : public TVARNEXBaseObject {
 public:
  explicit TVARNEXJoinExpression(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  TVARNEXJoinType JoinType = TVARNEXJoinType::jtNone;
  TVARNEXSourceTable* TargetTable = nullptr;
  TVARNEXOwnedExpr JoinTokens;
};

}  // namespace varnex
