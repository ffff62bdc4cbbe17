// Small questions about expression trees shared by the join and WHERE placement code.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/sql/varnexsq_sourcetable.h"
#include "engine/support/varnexlb_exprtree.h"

namespace varnex {
class TVARNEXCursor;
}

namespace varnex::sqltree {

// = <> > < >= <= (also prepared string comparisons).
inline bool IsComparison(const TVARNEXExprToken* t) {
  return t && (t->TokenType() == etBINARY || t->TokenType() == etCOMPARE) && t->TokenOperator() >= eoEQ &&
         t->TokenOperator() <= eoLE;
}

// LIKE, IN, BETWEEN and function calls.
inline bool IsPredicateOrFunction(const TVARNEXExprToken* t) {
  return t->TokenType() == etEXTBINARY || t->TokenType() == etFUNC;
}

// The source table a resolved field token reads from.
inline TVARNEXSourceTable* TableOf(const TVARNEXExprToken* field) {
  return field ? dynamic_cast<TVARNEXSourceTable*>(field->DataSource()) : nullptr;
}

inline TVARNEXSourceTable* FirstFieldTable(TVARNEXExprToken* t) { return t ? TableOf(FirstFieldToken(t)) : nullptr; }

// An evaluated condition passes when it is true (not NULL, not 0).
inline bool ConditionValue(const TVARNEXExprToken* t) {
  int16_t v = 0;
  if (t->Value()) std::memcpy(&v, t->Value(), 2);
  return !t->IsNull() && v != 0;
}

// Frees an AND or OR node whose operands were taken elsewhere, and gives keep back.
inline TVARNEXExprToken* FreeNodeKeeping(TVARNEXExprToken* node, TVARNEXExprToken* keep) {
  node->SetLeftExpToken(nullptr);
  node->SetRightExpToken(nullptr);
  FreeExpression(node);
  return keep;
}

// Writes an evaluated value into field fieldNum of a record of c: null, a blob (truncated
// first when update), or a scalar converted to the field's type. False when it does not convert.
bool PutTokenValue(TVARNEXCursor& c, uint8_t* record, uint16_t fieldNum, uint8_t dataType, uint16_t dataSize,
                   uint8_t decimals, TVARNEXExprToken& value, bool update);

}  // namespace varnex::sqltree
