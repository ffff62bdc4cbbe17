// Statement records: the small objects the SQL parser builds for one element of a
// statement (a select column, an ORDER BY or GROUP BY item, an INSERT or UPDATE column
// and value, a column or index definition). Preparation and execution complete them.
//
// Every expression tree a record holds is owned by it and freed exactly once, when the
// record is destroyed. Records belong to one query manager (QueryManager, not owned) and
// are used by its thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_exprtoken.h"
#include "engine/support/varnexlb_exprtree.h"

namespace varnex {

class TVARNEXQueryManager;
class TVARNEXSourceTable;

// An owned expression tree, freed with FreeExpression.
struct TVARNEXExprDeleter {
  void operator()(TVARNEXExprToken* root) const { FreeExpression(root); }
};
using TVARNEXOwnedExpr = std::unique_ptr<TVARNEXExprToken, TVARNEXExprDeleter>;

enum TVARNEXResultCalculation : uint8_t {
  rcNone, rcSum, rcRunSum, rcMin, rcMax, rcAvg, rcStdDev, rcStdDevSum, rcCount, rcList
};

// One select column.
class TVARNEXResultField : public TVARNEXBaseObject {
 public:
  explicit TVARNEXResultField(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}

  const std::string& FieldName() const { return FFieldName; }
  // "*" also becomes the result name while that is still empty.
  void SetFieldName(const std::string& value);

  TVARNEXQueryManager* QueryManager;
  TVARNEXSourceTable* SourceTable = nullptr;
  uint16_t FieldNum = 0;
  std::string AliasName;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  std::string ResultName;
  bool AutoResultName = true;
  uint16_t ResultNum = 0;
  uint8_t ResultDataType = 0;
  uint8_t ResultSubType = 0;
  uint16_t ResultDataSize = 0;
  uint8_t ResultDataDecimals = 0;
  bool IsExpression = false;
  TVARNEXResultCalculation CalculationType = rcNone;
  uint16_t CountNum = 0;
  uint16_t SumNum = 0;
  bool CountAll = false;
  std::string ListSeparator;
  bool IsHidden = false;
  bool IsAggregateExpression = false;
  std::string ExpressionLiteral;
  TVARNEXOwnedExpr ExpressionTokens;
  std::string ResultExpressionLiteral;
  TVARNEXOwnedExpr ResultExpressionTokens;

 private:
  std::string FFieldName;
};

// One ORDER BY or GROUP BY item: a column name or a 1-based select column number.
class TVARNEXOrderByField : public TVARNEXBaseObject {
 public:
  explicit TVARNEXOrderByField(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  std::string FieldName;
  std::string AliasName;
  uint16_t FieldNum = 0;
  bool Descending = false;
  std::string ExpressionLiteral;
  TVARNEXOwnedExpr ExpressionTokens;
};

class TVARNEXGroupByField : public TVARNEXBaseObject {
 public:
  explicit TVARNEXGroupByField(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  std::string FieldName;
  std::string AliasName;
  uint16_t FieldNum = 0;
  std::string ExpressionLiteral;
  TVARNEXOwnedExpr ExpressionTokens;
};

// One target column of INSERT or UPDATE ("*" for all columns in table order).
class TVARNEXUpdateField : public TVARNEXBaseObject {
 public:
  explicit TVARNEXUpdateField(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  TVARNEXSourceTable* SourceTable = nullptr;
  std::string FieldName;
  uint16_t FieldNum = 0;
  std::string AliasName;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  std::string ExpressionLiteral;
  TVARNEXOwnedExpr ExpressionTokens;
};

// One value of INSERT VALUES or UPDATE SET.
class TVARNEXUpdateValue : public TVARNEXBaseObject {
 public:
  explicit TVARNEXUpdateValue(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  std::string ExpressionLiteral;
  TVARNEXOwnedExpr ExpressionTokens;
};

// One column of CREATE TABLE, or one ADD, REDEFINE or DROP of ALTER TABLE.
class TVARNEXCreateField : public TVARNEXBaseObject {
 public:
  explicit TVARNEXCreateField(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  std::string FieldName;
  std::string NewFieldName;
  uint16_t FieldNum = 0;
  uint8_t DataType = 0;  // 0: not given (REDEFINE)
  uint8_t SubType = 0;
  uint16_t Length = 0;
  uint8_t Decimals = 0;
  std::string Description;
  bool DescriptionSet = false;
  bool Required = false;
  bool RequiredSet = false;
  uint8_t CharCase = 0;  // 0 no change, 1 lower, 2 upper
  bool CharCaseSet = false;
  uint8_t Compression = 0;
  bool CompressionSet = false;
  std::string MinimumValue;
  bool MinimumValueSet = false;
  std::string MaximumValue;
  bool MaximumValueSet = false;
  std::string DefaultValue;
  bool DefaultValueSet = false;
  bool AddField = false;
  bool RedefineField = false;
  bool DropField = false;
  uint16_t AtPos = 0;  // 0: not given
  std::string ExpressionLiteral;
  TVARNEXOwnedExpr ExpressionTokens;
  std::string NewExpressionLiteral;
  TVARNEXOwnedExpr NewExpressionTokens;
  bool OnlyIfExists = false;
  bool OnlyIfNotExists = false;
};

class TVARNEXCreateIndexField : public TVARNEXBaseObject {
 public:
  explicit TVARNEXCreateIndexField(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  std::string FieldName;
  bool Descending = false;
  std::string ExpressionLiteral;
  TVARNEXOwnedExpr ExpressionTokens;
};

// One index definition: primary key, UNIQUE column, CREATE INDEX, ALTER TABLE key
// change or the text index.
class TVARNEXCreateIndex : public TVARNEXBaseObject {
 public:
  explicit TVARNEXCreateIndex(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  std::string IndexName;
  std::vector<std::unique_ptr<TVARNEXCreateIndexField>> FieldsList;
  bool Unique = false;
  bool CaseInsensitive = false;
  uint8_t CompressionLevel = 0;  // 0 none, 1 duplicate byte, 2 trailing byte, 3 full
  bool NoKeyStats = false;
  bool AddIndex = false;
  bool RedefineIndex = false;
  bool DropIndex = false;
  bool TextIndex = false;
  int32_t Line = 0;
  int32_t Column = 0;
};

}  // namespace varnex
