// The filter optimiser: how far an expression can be answered from the table's indexes, the
// estimated records and bytes of every condition, the order of AND-ed conditions, and the key
// ranges of one comparison.
//
// Levels: a comparison, IN or BETWEEN of an indexed field with constants is full, as is a text
// search of a field of the text index; AND is full when both sides are, partial when one is
// (the cheaper side is moved left, the other is tested only on its records); OR is full or
// partial only when both sides are; NOT of an optimised condition is partial (a record scan
// drops the free slots); everything else is none (read record by record). A condition
// without fields is full, or none as a side of an AND.
//
// Costs (with CalculateCosts): counts come from the key counts of the index pages (0 on an
// index without key statistics); a cost is the bytes read: K per key plus 30 % (compressed
// keys) or 40 % page overhead, S per record. Of two AND-ed conditions, the one whose records
// cost less to read than the other's index walk makes the other a record test.
#include <algorithm>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_operators.h"

namespace varnex {

namespace {

using TLevel = TVARNEXOptimizeLevel;

bool IsCompareOperator(TVARNEXExprOperator Op) {
  return Op == eoEQ || Op == eoNE || Op == eoLT || Op == eoLE || Op == eoGT || Op == eoGE;
}

// The field a comparison's left side names (directly or under UPPER/LOWER).
TVARNEXExprToken* LeftField(TVARNEXExprToken* Left, bool& CaseInsensitive) {
  CaseInsensitive = false;
  if (!Left) return nullptr;
  if (Left->TokenType() == etFIELD) return Left;
  if (IsUpperLowerOfField(Left)) {
    CaseInsensitive = true;
    return Left->GetArgumentExpToken(0);
  }
  return nullptr;
}

bool IsConstant(const TVARNEXExprToken* T) { return T && !ExpressionHasFields(T); }

std::int32_t ToCount(std::int64_t V) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, 0, 0x7FFFFFFF)); }

// Puts A where B was and B where A was (both hang below an AND node).
void ExchangeNodes(TVARNEXExprToken* A, TVARNEXExprToken* B) {
  TVARNEXExprToken* pa = A->UpperExpToken();
  TVARNEXExprToken* pb = B->UpperExpToken();
  auto replace = [](TVARNEXExprToken* Parent, TVARNEXExprToken* From, TVARNEXExprToken* To) {
    if (Parent->LeftExpToken() == From) Parent->SetLeftExpToken(To);
    else Parent->SetRightExpToken(To);
  };
  if (pa == pb) {
    SwapOperands(pa);
  } else {
    replace(pa, A, B);
    replace(pb, B, A);
  }
  A->SetUpperExpToken(pb);
  B->SetUpperExpToken(pa);
  const std::int32_t level = A->Level();
  A->SetLevel(B->Level());
  B->SetLevel(level);
}

}  // namespace

TVARNEXOptimizeLevel TVARNEXCursor::EvaluateAndOptimizeLevels(TVARNEXOptimizeLevel Left, TVARNEXOptimizeLevel Right) {
  if (Left == TLevel::olFull && Right == TLevel::olFull) return TLevel::olFull;
  return Left != TLevel::olNone || Right != TLevel::olNone ? TLevel::olPartial : TLevel::olNone;
}

TVARNEXOptimizeLevel TVARNEXCursor::EvaluateOrOptimizeLevels(TVARNEXOptimizeLevel Left, TVARNEXOptimizeLevel Right) {
  if (Left == TLevel::olFull && Right == TLevel::olFull) return TLevel::olFull;
  return Left != TLevel::olNone && Right != TLevel::olNone ? TLevel::olPartial : TLevel::olNone;
}

TVARNEXOptimizeLevel TVARNEXCursor::GetExpressionOptimizeLevel(TVARNEXExprToken* Root, bool Costs) {
  // Counting switches indexes; the active index and the position on it come back as they were.
  const std::uint8_t active = FIndexPos;
  const std::int32_t page = FCurrentPageNumber, counter = CurKeyCounter, sequence = SequenceNumber,
                     record = CurRecordNumber;
  const bool bof = FBOF, eof = FEOF, inEffect = FiltersInEffect;
  std::unique_ptr<TVARNEXPage> saved;
  if (CurrentPage && FCurrentPageNumber != 0) {
    saved = TableManager->CreatePage(active);
    saved->Copy(*CurrentPage);
  }
  TVARNEXScopeGuard restore([&] {
    if (FIndexPos == active) return;
    SwitchIndexPos(active);
    if (saved) CurrentPage->Copy(*saved);
    FCurrentPageNumber = page;
    CurKeyCounter = counter;
    SequenceNumber = sequence;
    CurRecordNumber = record;
    FBOF = bof;
    FEOF = eof;
    FiltersInEffect = inEffect;
  });
  const TLevel level = RateNode(Root, Costs, false);
  restore.Run();
  return level;
}

std::int32_t TVARNEXCursor::GetTextSearchOptimizationCount(std::uint16_t, const std::string&, const std::string&) {
  return 0;
}

bool TVARNEXCursor::RateIndexed(TVARNEXExprToken* Owner, std::uint16_t FieldNumber, bool CaseInsensitive,
                                bool Costs) {
  const int position = BestIndexForField(FieldNumber, CaseInsensitive, false);
  if (position < 0) return false;
  Owner->SetOptimizeNumber(position);
  if (Costs && FIndexPos != position) SwitchIndexPos(static_cast<std::uint8_t>(position));
  return true;
}

std::int64_t TVARNEXCursor::IndexCost(std::int64_t Count) const {
  const std::int64_t bytes = std::int64_t{FKeySize} * Count;
  return bytes + bytes * (FKeyCompressionType != 0 ? 3 : 4) / 10;
}

TVARNEXOptimizeLevel TVARNEXCursor::RateNode(TVARNEXExprToken* T, bool Costs, bool UnderAnd) {
  if (!T) return TLevel::olNone;
  const std::int64_t R = PhysicalRecordsUsed(), S = PhysicalRecordSize();
  std::int64_t count = R, cost = R * S;
  TLevel level = TLevel::olNone;
  auto done = [&] {
    T->SetOptimizeLevel(level);
    if (Costs) {
      T->SetOptimizeCount(ToCount(count));
      T->SetOptimizeCost(cost);
    }
    return level;
  };
  // Estimated records of a condition on the index just chosen.
  auto indexed = [&](TVARNEXExprOperator Op, TVARNEXExprToken* Value, std::int32_t PartialLength) {
    level = TLevel::olFull;
    if (!Costs) return;
    count = FNoKeyStatistics ? 0 : GetOptimizationCount(Op, Value, PartialLength);
    cost = IndexCost(count);
  };
  const TVARNEXExprOperator op = T->TokenOperator();
  if (!ExpressionHasFields(T)) {
    level = UnderAnd ? TLevel::olNone : TLevel::olFull;
    return done();
  }
  if (T->TokenType() == etBINARY && (op == eoAND || op == eoOR)) {
    TVARNEXExprToken* l = T->LeftExpToken();
    TVARNEXExprToken* r = T->RightExpToken();
    const TLevel ll = RateNode(l, Costs, op == eoAND), rl = RateNode(r, Costs, op == eoAND);
    if (op == eoOR) {
      level = EvaluateOrOptimizeLevels(ll, rl);
      if (Costs && level != TLevel::olNone) {
        count = std::int64_t{l->OptimizeCount()} + r->OptimizeCount();
        cost = l->OptimizeCost() + r->OptimizeCost();
      }
      return done();
    }
    if (Costs && l && r) {
      if (l->OptimizeCost() == r->OptimizeCost()) {
        count = std::min(l->OptimizeCount(), r->OptimizeCount());
        cost = l->OptimizeCost();
      } else {
        TVARNEXExprToken* x = l->OptimizeCost() < r->OptimizeCost() ? l : r;
        TVARNEXExprToken* y = x == l ? r : l;
        // Reading the cheaper side's records beats walking the other's index.
        if (std::int64_t{x->OptimizeCount()} * S < y->OptimizeCost()) {
          y->SetOptimizeLevel(TLevel::olNone);
          y->SetOptimizeCount(x->OptimizeCount());
          y->SetOptimizeCost(std::int64_t{x->OptimizeCount()} * S);
        }
        count = std::min(l->OptimizeCount(), r->OptimizeCount());
        cost = l->OptimizeCost() + r->OptimizeCost();
      }
    }
    level = EvaluateAndOptimizeLevels(l ? l->OptimizeLevel() : ll, r ? r->OptimizeLevel() : rl);
    return done();
  }
  if (T->TokenType() == etUNARY) {
    if (op == eoNOT && RateNode(T->LeftExpToken(), Costs, false) != TLevel::olNone) {
      level = TLevel::olPartial;
      if (Costs) {
        count = T->LeftExpToken()->OptimizeCount();
        cost = T->LeftExpToken()->OptimizeCost() + count * S;
      }
    }
    return done();
  }
  if (T->TokenType() == etBINARY && IsCompareOperator(op)) {
    TVARNEXExprToken* left = T->LeftExpToken();
    TVARNEXExprToken* right = T->RightExpToken();
    if (!IsConstant(right)) return done();
    if (IsTextSearchFunction(left)) {
      // Answered from the text index: "TEXTSEARCH(...) = TRUE" over a field of the text index.
      const TVARNEXExprToken* column = left->GetArgumentExpToken(1);
      if (op != eoEQ || !IsConstant(left->GetArgumentExpToken(0)) || !column || column->TokenType() != etFIELD ||
          !HasTextIndex() || !IsTextIndexField(column->FieldNumber()))
        return done();
      EvaluateExpression(right, nullptr, FLocaleID, FFieldReader);
      std::uint16_t truth = 0;
      if (!right->IsNull() && right->Value()) std::memcpy(&truth, right->Value(), 2);
      if (NormalizeBoolean(truth) == 0) return done();
      level = TLevel::olFull;
      T->SetOptimizeNumber(TextIndexSlot);
      count = 0;
      cost = 0;
      return done();
    }
    bool ci = false;
    TVARNEXExprToken* field = LeftField(left, ci);
    if (field && RateIndexed(T, field->FieldNumber(), ci, Costs)) indexed(op, right, 0);
    return done();
  }
  if (T->TokenType() == etCOMPARE && IsCompareOperator(op)) {
    bool ci = false;
    TVARNEXExprToken* field = LeftField(T->LeftExpToken(), ci);
    if (field && IsConstant(T->RightExpToken()) && RateIndexed(T, field->FieldNumber(), ci || T->CaseInsensitive(), Costs)) {
      indexed(op, T->RightExpToken(), T->PartialLength());
      if (op == eoNE && T->PartialLength() > 0) {
        level = TLevel::olPartial;
        if (Costs) cost += count * S;
      }
    }
    return done();
  }
  if (T->TokenType() == etEXTBINARY && (op == eoIN || op == eoNOTIN || op == eoBETWEEN || op == eoNOTBETWEEN) &&
      T->ArgumentCount() > 1) {
    TVARNEXExprToken* field = T->GetArgumentExpToken(0);
    bool constants = true;
    for (std::int32_t k = 1; k < T->ArgumentCount(); ++k) constants = constants && IsConstant(T->GetArgumentExpToken(k));
    const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
    if (!field || field->TokenType() != etFIELD || !constants || (between && T->ArgumentCount() != 3) ||
        !RateIndexed(T, field->FieldNumber(), false, Costs))
      return done();
    level = TLevel::olFull;
    if (Costs) {
      count = 0;
      if (!FNoKeyStatistics && between) {
        count = std::min(GetOptimizationCount(eoGE, T->GetArgumentExpToken(1), 0),
                         GetOptimizationCount(eoLE, T->GetArgumentExpToken(2), 0));
      } else if (!FNoKeyStatistics) {
        for (std::int32_t k = 1; k < T->ArgumentCount(); ++k)
          count += GetOptimizationCount(op == eoIN ? eoEQ : eoNE, T->GetArgumentExpToken(k), 0);
      }
      cost = IndexCost(count);
    }
    return done();
  }
  return done();
}

std::int64_t TVARNEXCursor::CountRange(TVARNEXExprOperator Operator, const TVARNEXExprToken& Value, bool NullKey,
                                       std::int32_t PartialLength) {
  TVARNEXFilterKey lower, upper;
  BuildRangeKeys(Operator, Value, NullKey, PartialLength, lower, upper);
  // The bounds come in the order of the values; a descending first field reverses them.
  const bool descending = FKeyFieldCount > 0 && FKeyDescendingFields[0];
  if (descending) std::swap(lower, upper);
  if (CompareKeys(lower.data(), upper.data(), FKeySize) > 0) return 0;
  std::int64_t count = CountKeysInRange(lower.data(), upper.data());
  if (NullKey || (Operator != eoGT && Operator != eoLT)) return count;
  // A strict bound with no room behind the value (a unique key of one field) keeps the
  // value's own keys in the range: they are not counted (as the filter leaves them out).
  TVARNEXFilterKey equalLower, equalUpper;
  BuildRangeKeys(eoEQ, Value, false, PartialLength, equalLower, equalUpper);
  if (descending) std::swap(equalLower, equalUpper);
  const std::uint8_t* from =
      CompareKeys(lower.data(), equalLower.data(), FKeySize) > 0 ? lower.data() : equalLower.data();
  const std::uint8_t* to = CompareKeys(upper.data(), equalUpper.data(), FKeySize) < 0 ? upper.data() : equalUpper.data();
  if (CompareKeys(from, to, FKeySize) <= 0) count -= CountKeysInRange(from, to);
  return std::max<std::int64_t>(0, count);
}

std::int64_t TVARNEXCursor::GetOptimizationCount(TVARNEXExprOperator Operator, TVARNEXExprToken* Constant,
                                                 std::int32_t PartialLength) {
  EvaluateExpression(Constant, nullptr, FLocaleID, FFieldReader);
  const bool string = FKeyFieldCount > 0 && FKeyFieldDefinitions[0] && FKeyFieldDefinitions[0]->DataType == dtString;
  if (Constant->IsNull()) {
    if ((!string && (Operator == eoGT || Operator == eoLT)) || (string && Operator == eoLT)) return 0;
    return CountRange(Operator == eoNE ? eoGT : Operator, *Constant, true, 0);
  }
  if (Operator == eoNE && PartialLength > 0)
    return std::max<std::int64_t>(0, PhysicalRecordsUsed() - CountRange(eoEQ, *Constant, false, PartialLength));
  if (Operator == eoNE) return CountRange(eoLT, *Constant, false, 0) + CountRange(eoGT, *Constant, false, 0);
  return CountRange(Operator, *Constant, false, PartialLength);
}

// ---- Reordering ------------------------------------------------------------------------------------

TVARNEXExprToken* TVARNEXCursor::CompareCosts(TVARNEXExprToken* Left, TVARNEXExprToken* Right, bool UseCosts) {
  const TLevel l = Left->OptimizeLevel(), r = Right->OptimizeLevel();
  if (UseCosts && Left->OptimizeCost() != Right->OptimizeCost()) {
    const bool optimised = r != TLevel::olNone || l == TLevel::olNone;
    return Right->OptimizeCost() < Left->OptimizeCost() && optimised ? Right : Left;
  }
  const bool better = (l == TLevel::olNone && r != TLevel::olNone) || (l == TLevel::olPartial && r == TLevel::olFull);
  return better ? Right : Left;
}

TVARNEXExprToken* TVARNEXCursor::GetSmallestCost(TVARNEXExprToken* Upper, TVARNEXExprToken* Token, bool UseCosts) {
  if (Token->TokenType() != etBINARY || Token->TokenOperator() != eoAND || !Token->LeftExpToken() ||
      !Token->RightExpToken()) {
    Token->SetUpperExpToken(Upper);
    return Token;
  }
  for (TVARNEXExprToken* side : {Token->LeftExpToken(), Token->RightExpToken()}) {
    side->SetUpperExpToken(Token);
    side->SetLevel(Token->Level() + 1);
  }
  return CompareCosts(GetSmallestCost(Token, Token->LeftExpToken(), UseCosts),
                      GetSmallestCost(Token, Token->RightExpToken(), UseCosts), UseCosts);
}

bool TVARNEXCursor::RewriteExpression(TVARNEXExprToken* Root, bool UseCosts) {
  if (!Root) return false;
  Root->SetLevel(1);
  return RewriteNode(Root, UseCosts);
}

bool TVARNEXCursor::RewriteNode(TVARNEXExprToken* T, bool UseCosts) {
  if (!T) return false;
  const TVARNEXExprOperator op = T->TokenOperator();
  if (T->TokenType() == etUNARY && op == eoNOT) return RewriteNode(T->LeftExpToken(), UseCosts);
  if (T->TokenType() != etBINARY || (op != eoAND && op != eoOR) || !T->LeftExpToken() || !T->RightExpToken())
    return false;
  bool moved = false;
  if (op == eoAND) {
    TVARNEXExprToken* l = GetSmallestCost(T, T->LeftExpToken(), UseCosts);
    TVARNEXExprToken* r = GetSmallestCost(T, T->RightExpToken(), UseCosts);
    // The cheapest condition of the chain goes leftmost and shallowest, where it is met first.
    if (CompareCosts(l, r, UseCosts) == l) {
      if (l->Level() > r->Level()) {
        ExchangeNodes(l, r);
        SwapOperands(T);
        moved = true;
      }
    } else {
      if (r->Level() > l->Level()) ExchangeNodes(l, r);
      else SwapOperands(T);
      moved = true;
    }
  }
  for (TVARNEXExprToken* side : {T->LeftExpToken(), T->RightExpToken()}) {
    side->SetLevel(T->Level() + 1);
    moved = RewriteNode(side, UseCosts) || moved;
  }
  return moved;
}

void TVARNEXCursor::BuildRangeKeys(TVARNEXExprOperator Operator, const TVARNEXExprToken& Value, bool NullKey,
                                   std::int32_t PartialLength, TVARNEXFilterKey& Lower, TVARNEXFilterKey& Upper) {
  // Keys are built, padded and compared over the key size only.
  const std::size_t size = std::max<std::size_t>(FKeySize, 1);
  Lower.assign(size, 0);
  Upper.assign(size, 0);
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
    Lower.resize(static_cast<std::size_t>(FKeySize));
    Upper.resize(static_cast<std::size_t>(FKeySize));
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
  std::vector<std::uint8_t> image(TableManager->RecordSize(), 0), key(size, 0);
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
