#include "engine/storage/varnexen_filter.h"

#include <algorithm>
#include <cstring>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_operators.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// A boolean result, NULL counting as false.
bool IsTrue(const TVARNEXExprToken& Token) {
  if (Token.IsNull() || Token.Value() == nullptr) return false;
  std::uint16_t v = 0;
  std::memcpy(&v, Token.Value(), 2);
  return NormalizeBoolean(v) != 0;
}

bool IsStringType(std::uint8_t Type) { return Type == dtString; }

// Restores the cursor's index position when the evaluation ends.
class IndexPositionKeeper {
 public:
  explicit IndexPositionKeeper(TVARNEXFilterCursor& Cursor) : cursor_(Cursor), position_(Cursor.CurrentIndexPos()) {}
  ~IndexPositionKeeper() {
    try {
      if (cursor_.CurrentIndexPos() != position_) cursor_.SwitchIndexPos(position_);
    } catch (...) {
      RecordSwallowedError("IndexPositionKeeper: restoring the index position");
    }
  }
  IndexPositionKeeper(const IndexPositionKeeper&) = delete;
  IndexPositionKeeper& operator=(const IndexPositionKeeper&) = delete;

 private:
  TVARNEXFilterCursor& cursor_;
  int position_;
};

void FreeTokenBitmaps(TVARNEXExprToken* Token) {
  if (!Token) return;
  Token->FreeBitmap();
  FreeTokenBitmaps(Token->LeftExpToken());
  FreeTokenBitmaps(Token->RightExpToken());
  for (std::int32_t i = 0; i < Token->ArgumentCount(); ++i) FreeTokenBitmaps(Token->GetArgumentExpToken(i));
}

}  // namespace

TVARNEXFilter::TVARNEXFilter(TVARNEXFilterCursor* Cursor, TVARNEXFilterHandler Handler, bool ACosts,
                             bool AUseExistingBitmaps, bool FreeFilterTokens, TVARNEXExprToken* FilterTokens,
                             std::string FilterExpr)
    : UseExistingBitmaps(AUseExistingBitmaps),
      FCursor(Cursor),
      FHandler(std::move(Handler)),
      FFreeFilterTokens(FreeFilterTokens),
      FTokens(FHandler ? nullptr : FilterTokens),
      FExpr(FHandler ? std::string() : std::move(FilterExpr)) {
  Costs = FHandler ? false : ACosts;
  if (!FCursor->IsRemote()) FBitmap = std::make_unique<TVARNEXSparseBitmap>();
}

TVARNEXFilter::~TVARNEXFilter() {
  if (FTokens) {
    FreeTokenBitmaps(FTokens);
    if (FFreeFilterTokens) FreeExpression(FTokens);
  }
  IsActive = false;
  OptimizeLevel = TVARNEXOptimizeLevel::olNone;
}

void TVARNEXFilter::SetOptimizeLevel() {
  if (!FTokens) return;
  SetOptimizeLevel(FCursor->GetExpressionOptimizeLevel(FTokens, Costs));
}

void TVARNEXFilter::SetOptimizeLevel(TVARNEXOptimizeLevel Rated) {
  if (!FTokens) return;
  OptimizeLevel = Rated;
  Rewritten = FCursor->RewriteExpression(FTokens, Costs);
  if (Rewritten) OptimizeLevel = FCursor->GetExpressionOptimizeLevel(FTokens, Costs);
}

void TVARNEXFilter::Reset() { FreeTokenBitmaps(FTokens); }

// ---- Update ---------------------------------------------------------------------------------

void TVARNEXFilter::Update(TVARNEXExprOperator UpperOperator) {
  if (!FBitmap) return;
  FBitmap->SetBitCount(FCursor->PhysicalRecordsUsed());
  const bool candidates = UpperOperator == eoAND;
  if (FHandler) {
    OptimizeLevel = TVARNEXOptimizeLevel::olNone;
    ScanRecords(*FBitmap, nullptr, candidates);
    return;
  }
  if (!FTokens) return;
  IndexPositionKeeper keep(*FCursor);
  if (candidates) {
    EvaluateTokenBitmap(FTokens, FBitmap.get());
    FBitmap->AndBits(*FTokens->Bitmap());
  } else {
    EvaluateTokenBitmap(FTokens, nullptr);
    FBitmap->Assign(*FTokens->Bitmap());
  }
}

bool TVARNEXFilter::EvaluateTokenBitmap(TVARNEXExprToken* Token, TVARNEXSparseBitmap* Candidates) {
  const bool created = Token->CheckBitmap();
  TVARNEXSparseBitmap& result = *Token->Bitmap();
  if (!ExpressionHasFields(Token)) {
    if (!created && !Candidates) return false;
    Prepare(result);
    EvaluateExpression(Token, nullptr, FCursor->LocaleID(), FCursor->EvaluateField());
    result.ClearBits();
    if (IsTrue(*Token)) {
      if (Candidates) {
        result.Assign(*Candidates);
      } else {
        result.SetBits();
        RemoveDeletedRecords(result);
      }
    }
    return true;
  }
  if (Token->OptimizeLevel() == TVARNEXOptimizeLevel::olNone) {
    if (!created && !Candidates) return false;
    Prepare(result);
    if (Candidates) result.Assign(*Candidates);
    ScanRecords(result, Token, Candidates != nullptr);
    return true;
  }
  const TVARNEXExprOperator op = Token->TokenOperator();
  // Operands first: they decide for themselves whether their bitmaps are still valid.
  if (Token->TokenType() == etBINARY && (op == eoAND || op == eoOR)) {
    TVARNEXExprToken* left = Token->LeftExpToken();
    TVARNEXExprToken* right = Token->RightExpToken();
    const bool leftNew = EvaluateTokenBitmap(left, Candidates);
    const bool rightNew = EvaluateTokenBitmap(right, op == eoAND ? left->Bitmap() : nullptr);
    if (!created && !leftNew && !rightNew) return false;
    Prepare(result);
    result.Assign(*left->Bitmap());
    if (op == eoAND)
      result.AndBits(*right->Bitmap());
    else
      result.OrBits(*right->Bitmap());
    return true;
  }
  if (Token->TokenType() == etUNARY && op == eoNOT) {
    TVARNEXExprToken* operand = Token->LeftExpToken();
    const bool operandNew = EvaluateTokenBitmap(operand, nullptr);
    if (!created && !operandNew) return false;
    Prepare(result);
    result.Assign(*operand->Bitmap());
    result.NotBits();
    RemoveDeletedRecords(result);
    return true;
  }
  if (Token->TokenType() == etEXTBINARY && (op == eoIN || op == eoNOTIN)) {
    bool any = created;
    for (std::int32_t i = 1; i < Token->ArgumentCount(); ++i) {
      TVARNEXExprToken* value = Token->GetArgumentExpToken(i);
      if (value->CheckBitmap()) {
        any = true;
        EvaluateExpression(value, nullptr, FCursor->LocaleID(), FCursor->EvaluateField());
        UseIndexFor(Token, Token->GetArgumentExpToken(0), false);
        Prepare(*value->Bitmap());
        IndexCompareBitmap(*value->Bitmap(), op == eoIN ? eoEQ : eoNE, 0, value, Token->GetArgumentExpToken(0),
                           false);
      }
    }
    if (!any) return false;
    Prepare(result);
    result.ClearBits();
    for (std::int32_t i = 1; i < Token->ArgumentCount(); ++i) {
      const TVARNEXSparseBitmap& part = *Token->GetArgumentExpToken(i)->Bitmap();
      if (op == eoIN)
        result.OrBits(part);
      else if (i == 1)
        result.Assign(part);
      else
        result.AndBits(part);
    }
    return true;
  }
  if (!created) return false;
  Prepare(result);
  result.ClearBits();
  EvaluateOptimized(Token, Candidates, result);
  return true;
}

void TVARNEXFilter::EvaluateOptimized(TVARNEXExprToken* Token, TVARNEXSparseBitmap*, TVARNEXSparseBitmap& Result) {
  const TVARNEXExprOperator op = Token->TokenOperator();
  switch (Token->TokenType()) {
    case etBINARY:
      if (op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE) {
        TVARNEXExprToken* left = Token->LeftExpToken();
        TVARNEXExprToken* right = Token->RightExpToken();
        if (IsTextSearchFunction(left)) {
          TVARNEXExprToken* search = left->GetArgumentExpToken(0);
          TVARNEXExprToken* column = left->GetArgumentExpToken(1);
          EvaluateExpression(search, nullptr, FCursor->LocaleID(), FCursor->EvaluateField());
          const std::string text = search->IsNull() || !search->Value()
                                       ? std::string()
                                       : std::string(reinterpret_cast<const char*>(search->Value()));
          TextSearchBitmap(Result, column->FieldNumber(), text);
          return;
        }
        const bool caseInsensitive = IsUpperLowerOfField(left);
        TVARNEXExprToken* field = caseInsensitive ? left->GetArgumentExpToken(0) : left;
        EvaluateExpression(right, nullptr, FCursor->LocaleID(), FCursor->EvaluateField());
        UseIndexFor(Token, field, caseInsensitive);
        IndexCompareBitmap(Result, op, 0, right, field, caseInsensitive);
      }
      return;
    case etCOMPARE: {
      TVARNEXExprToken* left = Token->LeftExpToken();
      const bool caseInsensitive = IsUpperLowerOfField(left);
      TVARNEXExprToken* field = caseInsensitive ? left->GetArgumentExpToken(0) : left;
      UseIndexFor(Token, field, caseInsensitive || Token->CaseInsensitive());
      IndexCompareBitmap(Result, op, Token->PartialLength(), Token->RightExpToken(), field, caseInsensitive);
      return;
    }
    case etEXTBINARY:
      if (op == eoBETWEEN || op == eoNOTBETWEEN) {
        TVARNEXExprToken* field = Token->GetArgumentExpToken(0);
        TVARNEXExprToken* lower = Token->GetArgumentExpToken(1);
        TVARNEXExprToken* upper = Token->GetArgumentExpToken(2);
        EvaluateExpression(lower, nullptr, FCursor->LocaleID(), FCursor->EvaluateField());
        EvaluateExpression(upper, nullptr, FCursor->LocaleID(), FCursor->EvaluateField());
        UseIndexFor(Token, field, false);
        IndexRangeBitmap(Result, op, upper, lower, field);
      }
      return;
    default:
      return;  // not evaluated: no record passes through this part
  }
}

void TVARNEXFilter::UseIndexFor(TVARNEXExprToken* Owner, TVARNEXExprToken* Field, bool CaseInsensitive) {
  if (Owner->OptimizeNumber() < 0) {
    Owner->SetOptimizeNumber(FCursor->ChangeToIndexForFields(Field->FieldNumber(), CaseInsensitive, false));
  } else if (FCursor->CurrentIndexPos() != Owner->OptimizeNumber()) {
    FCursor->SwitchIndexPos(Owner->OptimizeNumber());
  }
}

// ---- Key ranges -----------------------------------------------------------------------------

void TVARNEXFilter::CollectRange(TVARNEXExprOperator Operator, const TVARNEXExprToken& Value, bool NullKey,
                                 std::int32_t PartialLength, TVARNEXSparseBitmap& Bitmap) {
  TVARNEXFilterKey lower, upper;
  FCursor->BuildRangeKeys(Operator, Value, NullKey, PartialLength, lower, upper);
  ++KeyRangeCount;
  if (NullKey || (Operator != eoGT && Operator != eoLT)) {
    FCursor->BuildKeyRangeBitmap(lower, upper, Bitmap);
    return;
  }
  // A strict bound is the value's key padded to the far end of its keys. A key with no room
  // left behind the value (a unique key of one field) would keep the value's own records in
  // the range, so the records equal to it are taken out again.
  TVARNEXSparseBitmap range, equal;
  range.SetBitCount(Bitmap.BitCount());
  equal.SetBitCount(Bitmap.BitCount());
  FCursor->BuildKeyRangeBitmap(lower, upper, range);
  FCursor->BuildRangeKeys(eoEQ, Value, false, PartialLength, lower, upper);
  FCursor->BuildKeyRangeBitmap(lower, upper, equal);
  for (std::int32_t n = 0; equal.NextBitSet(n);) range.ClearBit(n);
  Bitmap.OrBits(range);
}

void TVARNEXFilter::IndexCompareBitmap(TVARNEXSparseBitmap& Bitmap, TVARNEXExprOperator Operator,
                                       std::int32_t PartialLength, TVARNEXExprToken* Value, TVARNEXExprToken* Field,
                                       bool) {
  Bitmap.ClearBits();
  const bool isNull = Value == nullptr || Value->IsNull();
  if (isNull) {
    const bool string = IsStringType(Field->DataType());
    if ((!string && (Operator == eoGT || Operator == eoLT)) || (string && Operator == eoLT)) return;
    static const TVARNEXExprToken none;
    const TVARNEXExprToken& v = Value ? *Value : none;
    if (Operator == eoNE) {
      CollectRange(eoGT, v, true, 0, Bitmap);
    } else {
      CollectRange(Operator, v, true, 0, Bitmap);
    }
    return;
  }
  if (Operator == eoNE && PartialLength > 0) {
    CollectRange(eoEQ, *Value, false, PartialLength, Bitmap);
    Bitmap.NotBits();
    RemoveDeletedRecords(Bitmap);
    return;
  }
  if (Operator == eoNE) {
    CollectRange(eoLT, *Value, false, 0, Bitmap);
    CollectRange(eoGT, *Value, false, 0, Bitmap);
    return;
  }
  CollectRange(Operator, *Value, false, PartialLength, Bitmap);
}

void TVARNEXFilter::IndexRangeBitmap(TVARNEXSparseBitmap& Bitmap, TVARNEXExprOperator Operator,
                                     TVARNEXExprToken* Upper, TVARNEXExprToken* Lower, TVARNEXExprToken* Field) {
  Bitmap.ClearBits();
  const bool lowerNull = Lower->IsNull(), upperNull = Upper->IsNull();
  if (!IsStringType(Field->DataType()) && lowerNull != upperNull) return;
  if (Operator == eoNOTBETWEEN) {
    CollectRange(eoLT, *Lower, lowerNull, 0, Bitmap);
    CollectRange(eoGT, *Upper, upperNull, 0, Bitmap);
    return;
  }
  TVARNEXFilterKey from, unused, to;
  FCursor->BuildRangeKeys(eoGE, *Lower, lowerNull, 0, from, unused);
  FCursor->BuildRangeKeys(eoLE, *Upper, upperNull, 0, unused, to);
  FCursor->BuildKeyRangeBitmap(from, to, Bitmap);
  ++KeyRangeCount;
}

void TVARNEXFilter::TextSearchBitmap(TVARNEXSparseBitmap& Bitmap, std::uint16_t FieldNumber,
                                     const std::string& SearchText) {
  Bitmap.ClearBits();
  std::vector<std::string> words;
  FCursor->BuildWordList(SearchText, words);
  bool first = true;
  FCursor->SwitchIndexPos(TextIndexPosition);
  for (std::string word : words) {
    if (FCursor->IsStopWord(word)) continue;
    const bool prefix = !word.empty() && word.back() == '*';
    if (prefix) word.pop_back();
    UpperCaseByLocale(FCursor->LocaleID(), word.data());
    // The text-index key: null flag 1, the field number (big-endian), the word.
    TVARNEXFilterKey lower(3 + word.size());
    lower[0] = 1;
    lower[1] = static_cast<std::uint8_t>(FieldNumber >> 8);
    lower[2] = static_cast<std::uint8_t>(FieldNumber);
    std::copy(word.begin(), word.end(), lower.begin() + 3);
    TVARNEXFilterKey upper = lower;
    if (prefix) upper.insert(upper.end(), 256, 0xFF);
    TVARNEXSparseBitmap found;
    found.SetBitCount(Bitmap.BitCount());
    FCursor->BuildKeyRangeBitmap(lower, upper, found);
    ++KeyRangeCount;
    if (first)
      Bitmap.Assign(found);
    else
      Bitmap.AndBits(found);
    first = false;
  }
}

// ---- Record scans ---------------------------------------------------------------------------

void TVARNEXFilter::ScanRecords(TVARNEXSparseBitmap& Bitmap, TVARNEXExprToken* Token, bool Candidates) {
  ++ScanCount;
  FCursor->EvaluateFilterBits(Bitmap, Token, Token ? TVARNEXFilterHandler() : FHandler, Candidates);
}

void TVARNEXFilter::RemoveDeletedRecords(TVARNEXSparseBitmap& Bitmap) { FCursor->ClearDeletedBits(Bitmap); }

bool TVARNEXFilter::VerifyRecord(std::int32_t RecordNumber, const void* RecordBuffer) {
  if (!FBitmap) return true;
  FBitmap->SetBitCount(FCursor->PhysicalRecordsUsed());
  FBitmap->SetBit(RecordNumber);
  return FCursor->EvaluateFilterRecord(RecordBuffer, RecordNumber, FTokens, FHandler, *FBitmap);
}

void TVARNEXFilter::UpdateRecord(std::int32_t RecordNumber, const void* RecordBuffer) {
  VerifyRecord(RecordNumber, RecordBuffer);
}

void TVARNEXFilter::DeleteRecord(std::int32_t RecordNumber) {
  if (FBitmap) FBitmap->ClearBit(RecordNumber);
}

// ---- Parameters -----------------------------------------------------------------------------

bool TVARNEXFilter::ResetFilterExpression(void* RecordBuffer, std::uint32_t LocaleID, bool Force,
                                          const TVARNEXEvaluateFieldEvent& Evaluator) {
  if (!FTokens) return false;
  return ResetTokens(FTokens, RecordBuffer, LocaleID, Force, Evaluator);
}

bool TVARNEXFilter::ResetTokens(TVARNEXExprToken* Token, void* RecordBuffer, std::uint32_t LocaleID, bool Force,
                                const TVARNEXEvaluateFieldEvent& Evaluator) {
  if (!Token) return false;
  bool changed = false;
  switch (Token->TokenType()) {
    case etUNARY:
      changed = ResetTokens(Token->LeftExpToken(), RecordBuffer, LocaleID, Force, Evaluator);
      break;
    case etBINARY: {
      const bool left = ResetTokens(Token->LeftExpToken(), RecordBuffer, LocaleID, Force, Evaluator);
      const bool right = ResetTokens(Token->RightExpToken(), RecordBuffer, LocaleID, Force || left, Evaluator);
      changed = left || right;
      break;
    }
    case etEXTBINARY:
    case etFUNC:
      for (std::int32_t i = 0; i < Token->ArgumentCount(); ++i) {
        TVARNEXExprToken* argument = Token->GetArgumentExpToken(i);
        if (ResetTokens(argument, RecordBuffer, LocaleID, Force, Evaluator)) {
          changed = true;
          if (argument) argument->FreeBitmap();
        }
      }
      break;
    case etCONST:
      if (Token->ParamExpToken() && Evaluator)
        changed = UpdateParameterToken(Token, RecordBuffer, LocaleID, Force, Evaluator);
      break;
    default:
      break;
  }
  if (changed || Force) Token->FreeBitmap();
  return changed;
}

bool TVARNEXFilter::UpdateParameterToken(TVARNEXExprToken* Constant, void* RecordBuffer, std::uint32_t LocaleID,
                                         bool Force, const TVARNEXEvaluateFieldEvent& Evaluator) {
  TVARNEXExprToken* parameter = Constant->ParamExpToken();
  EvaluateExpression(parameter, RecordBuffer, LocaleID, Evaluator);
  const auto differs = [&](const TVARNEXExprToken& value) {
    if (Force || value.IsNull() != Constant->IsNull()) return true;
    if (value.IsNull()) return false;
    if (value.DataType() == dtString)
      return std::strcmp(reinterpret_cast<const char*>(value.Value()),
                         reinterpret_cast<const char*>(Constant->Value())) != 0;
    const auto size = static_cast<std::size_t>(std::min(value.DataSize(), Constant->DataSize()));
    return value.DataSize() != Constant->DataSize() || std::memcmp(value.Value(), Constant->Value(), size) != 0;
  };
  if (parameter->DataType() == dtString || parameter->DataType() == Constant->DataType()) {
    if (!differs(*parameter)) return false;
    Constant->CopyValue(*parameter);
    return true;
  }
  TVARNEXExprToken converted;
  converted.SetDataType(Constant->DataType());
  converted.SetSubType(Constant->SubType());
  converted.SetDataSize(Constant->DataSize());
  converted.SetIsNull(parameter->IsNull());
  bool overflow = false;
  if (!parameter->IsNull())
    ConvertValueForCompare(parameter->DataType(), parameter->Value(), Constant->DataType(), overflow,
                           converted.Value(), Constant->DataDecimals());
  if (!differs(converted)) return false;
  Constant->CopyValue(converted);
  Constant->SetInvalidValue(overflow);
  return true;
}

}  // namespace varnex
