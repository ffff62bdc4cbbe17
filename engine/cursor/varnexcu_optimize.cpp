// The filter optimiser: how far an expression can be answered from the table's indexes, the
// order of AND-ed conditions, and the key ranges of one comparison.
//
// Levels: a comparison, IN or BETWEEN of an indexed field with constants is full; AND is full
// when both sides are, partial when one is (the indexed side is moved left, the other is tested
// only on its records); OR is full or partial only when both sides are; NOT keeps its
// operand's level; everything else is none (read record by record).
#include <algorithm>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprtree.h"

namespace varnex {

namespace {

using TLevel = TVARNEXOptimizeLevel;

bool IsCompareOperator(TVARNEXExprOperator Op) {
  return Op == eoEQ || Op == eoNE || Op == eoLT || Op == eoLE || Op == eoGT || Op == eoGE;
}

// The field a comparison's left side names (directly or under UPPER/LOWER).
const TVARNEXExprToken* LeftField(const TVARNEXExprToken* Left, bool& CaseInsensitive) {
  CaseInsensitive = false;
  if (!Left) return nullptr;
  if (Left->TokenType() == etFIELD) return Left;
  if (IsUpperLowerOfField(Left)) {
    CaseInsensitive = true;
    return Left->GetArgumentExpToken(0);
  }
  return nullptr;
}

}  // namespace

bool TVARNEXCursor::IndexForField(std::uint16_t FieldNumber, bool CaseInsensitive) const {
  const TVARNEXFieldDefinition* f = TableManager->GetFieldDefinitionByNumber(FieldNumber);
  for (int p = 0; p <= TableManager->IndexCount(); ++p) {
    const TVARNEXIndexDefinition* d = TableManager->GetIndexDefinition(p);
    if (!d || d->KeyFieldCount == 0 || d->KeyFields[0] != FieldNumber) continue;
    if (f && f->DataType == dtString && (d->KeyCaseInsensitive != 0) != CaseInsensitive) continue;
    return true;
  }
  return false;
}

TVARNEXOptimizeLevel TVARNEXCursor::GetExpressionOptimizeLevel(TVARNEXExprToken* Root, bool Costs) {
  if (!Root) return TLevel::olNone;
  TLevel level = TLevel::olNone;
  const TVARNEXExprOperator op = Root->TokenOperator();
  if (!ExpressionHasFields(Root)) {
    level = TLevel::olFull;
  } else if (Root->TokenType() == etBINARY && (op == eoAND || op == eoOR)) {
    const TLevel l = GetExpressionOptimizeLevel(Root->LeftExpToken(), Costs);
    const TLevel r = GetExpressionOptimizeLevel(Root->RightExpToken(), Costs);
    if (op == eoAND) {
      level = l == TLevel::olFull && r == TLevel::olFull ? TLevel::olFull
              : l != TLevel::olNone                      ? TLevel::olPartial
                                                         : TLevel::olNone;
    } else {
      level = l == TLevel::olNone || r == TLevel::olNone ? TLevel::olNone
              : l == TLevel::olFull && r == TLevel::olFull ? TLevel::olFull
                                                           : TLevel::olPartial;
    }
  } else if (Root->TokenType() == etUNARY && op == eoNOT) {
    level = GetExpressionOptimizeLevel(Root->LeftExpToken(), Costs);
  } else if ((Root->TokenType() == etBINARY || Root->TokenType() == etCOMPARE) && IsCompareOperator(op)) {
    bool ci = false;
    const TVARNEXExprToken* field = LeftField(Root->LeftExpToken(), ci);
    if (Root->TokenType() == etCOMPARE) ci = ci || Root->CaseInsensitive();
    if (field && !IsTextSearchFunction(Root->LeftExpToken()) && Root->RightExpToken() &&
        !ExpressionHasFields(Root->RightExpToken()) && IndexForField(field->FieldNumber(), ci))
      level = TLevel::olFull;
  } else if (Root->TokenType() == etEXTBINARY &&
             (op == eoIN || op == eoNOTIN || op == eoBETWEEN || op == eoNOTBETWEEN) && Root->ArgumentCount() > 1) {
    const TVARNEXExprToken* field = Root->GetArgumentExpToken(0);
    bool constants = true;
    for (std::int32_t k = 1; k < Root->ArgumentCount(); ++k)
      constants = constants && !ExpressionHasFields(Root->GetArgumentExpToken(k));
    if (field && field->TokenType() == etFIELD && constants && IndexForField(field->FieldNumber(), false))
      level = TLevel::olFull;
  }
  Root->SetOptimizeLevel(level);
  return level;
}

bool TVARNEXCursor::RewriteExpression(TVARNEXExprToken* Root, bool Costs) {
  if (!Root) return false;
  bool changed = false;
  if (Root->TokenType() == etBINARY && (Root->TokenOperator() == eoAND || Root->TokenOperator() == eoOR)) {
    changed = RewriteExpression(Root->LeftExpToken(), Costs);
    changed = RewriteExpression(Root->RightExpToken(), Costs) || changed;
    // The side answered from an index comes first: the other is tested only on its records.
    if (Root->TokenOperator() == eoAND && Root->LeftExpToken() && Root->RightExpToken() &&
        Root->LeftExpToken()->OptimizeLevel() < Root->RightExpToken()->OptimizeLevel()) {
      SwapOperands(Root);
      changed = true;
    }
  } else if (Root->TokenType() == etUNARY && Root->TokenOperator() == eoNOT) {
    changed = RewriteExpression(Root->LeftExpToken(), Costs);
  }
  return changed;
}

void TVARNEXCursor::BuildRangeKeys(TVARNEXExprOperator Operator, const TVARNEXExprToken& Value, bool NullKey,
                                   std::int32_t PartialLength, TVARNEXFilterKey& Lower, TVARNEXFilterKey& Upper) {
  const int size = FKeySize;
  Lower.assign(MaxKeyDataSize, 0);
  Upper.assign(MaxKeyDataSize, 0);
  if (FKeyFieldCount == 0 || !FKeyFieldDefinitions[0]) Raise(VARNEX_INDEXCORRUPT);
  const TVARNEXFieldDefinition* f = FKeyFieldDefinitions[0];
  // Everything, the non-NULL keys, and the NULL keys, in key order.
  auto all = [&] {
    PadKeyLow(Lower.data(), 0);
    PadKeyHigh(Upper.data(), 0);
  };
  auto values = [&](TVARNEXFilterKey& K, bool Low) {
    std::fill(K.begin(), K.end(), 0);
    K[0] = 1;
    if (Low) PadKeyLow(K.data(), 1);
    else PadKeyHigh(K.data(), 1);
  };
  // Bounds in the order of the values: a descending first field gives them swapped.
  auto Finish = [&] {
    Lower.resize(static_cast<std::size_t>(size));
    Upper.resize(static_cast<std::size_t>(size));
    if (FKeyDescendingFields[0]) std::swap(Lower, Upper);
  };
  auto nulls = [&](TVARNEXFilterKey& K, bool Low) {
    std::fill(K.begin(), K.end(), 0);
    if (Low) PadKeyLow(K.data(), 1);
    else PadKeyHigh(K.data(), 1);
  };
  if (NullKey) {
    switch (Operator) {
      case eoGE: all(); break;
      case eoGT: values(Lower, true); values(Upper, false); break;
      default: nulls(Lower, true); nulls(Upper, false); break;  // EQ, LE: the NULL keys
    }
    Finish();
    return;
  }
  // The value's key: the field's stored form at its place in a record image.
  std::vector<std::uint8_t> image(TableManager->RecordSize(), 0), key(MaxKeyDataSize, 0);
  image[f->Offset] = 1;
  if (Value.Value())
    std::memcpy(&image[f->Offset + 1u], Value.Value(),
                std::min<std::size_t>(f->DataSize, static_cast<std::size_t>(Value.ValueBufferSize())));
  if (f->DataType == dtString) image[f->Offset + f->DataSize] = 0;
  GetKeyValues(image.data(), key.data());
  const int length = PartialLength > 0 && f->DataType == dtString ? std::min(PartialLength + 1, PartialKeyLength(1))
                                                                   : PartialKeyLength(1);
  auto at = [&](TVARNEXFilterKey& K, bool Low) {
    std::copy(key.begin(), key.end(), K.begin());
    if (Low) PadKeyLow(K.data(), length);
    else PadKeyHigh(K.data(), length);
  };
  // Key order: a descending first field reverses the order of the values.
  TVARNEXExprOperator op = Operator;
  if (FKeyDescendingFields[0]) op = op == eoLT ? eoGT : op == eoGT ? eoLT : op == eoLE ? eoGE : op == eoGE ? eoLE : op;
  switch (op) {
    case eoEQ: at(Lower, true); at(Upper, false); break;
    case eoGE: at(Lower, true); values(Upper, false); break;
    // The bound of a strict comparison is the value padded to the far end of its keys.
    case eoGT: at(Lower, false); values(Upper, false); break;
    case eoLE: values(Lower, true); at(Upper, false); break;
    case eoLT: values(Lower, true); at(Upper, true); break;
    default: all(); break;
  }
  Finish();
}

}  // namespace varnex
