/*
 * Builds the prepared copy of a filter tree by recursive descent: Prepare picks a treatment by
 * token type, and comparisons and LIKE-style nodes go to helpers that call back into it. Subtrees
 * without columns are evaluated through FoldConstantExpression, which needs the source tree
 * because evaluation leaves its results in those nodes. A comparison or LIKE is first copied and
 * its operands prepared or folded; only then is the folded constant inspected to decide whether
 * the node can become a prefix or case-option comparison. Every node in the result is newly
 * allocated, so rewriting steps may free or cut operands without touching the source tree.
 */
#include "engine/support/varnexlb_filterprep.h"

#include <cstring>
#include <string>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprvalue_internal.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

using namespace exprvalue;

namespace {

// Options passed unchanged through the recursion. onField is a reference to the caller's callback,
// so a Prep must not outlive the PrepareFilterExpression call that built it.
struct Prep {
  uint32_t locale;
  bool caseInsensitive;
  bool noPartialMatch;
  const TVARNEXEvaluateFieldEvent& onField;
};

TVARNEXExprToken* Prepare(TVARNEXExprToken* t, const Prep& p);

// The record pointer is null because callers fold only subtrees in which ExpressionHasFields found
// no column.
TVARNEXExprToken* Fold(const TVARNEXExprToken* reference, TVARNEXExprToken* e, const Prep& p) {
  return FoldConstantExpression(reference, e, nullptr, p.locale, p.onField);
}

// Prepared when it has columns, else folded against reference.
TVARNEXExprToken* PrepareOrFold(const TVARNEXExprToken* reference, TVARNEXExprToken* e, const Prep& p) {
  if (e == nullptr) return nullptr;
  return ExpressionHasFields(e) ? Prepare(e, p) : Fold(reference, e, p);
}

// A nil child is still passed to the list, but has no parent link to set.
void AddArg(TVARNEXExprToken* node, TVARNEXExprToken* child) {
  node->AddArgumentExpToken(child);
  if (child) child->SetUpperExpToken(node);
}

TVARNEXExprToken* TrueConstant() {
  auto* t = new TVARNEXExprToken;
  t->SetTokenType(etCONST);
  t->SetTokenLiteral("TRUE");
  t->SetDataType(dtBoolean);
  t->SetDataSize(2);
  t->Value()[0] = 1;
  return t;
}

// The node becomes TRUE = TRUE (eoEQ: every record; eoNE: none).
void MakeAlwaysTrue(TVARNEXExprToken* node) {
  // Both operands are freed here, so pointers the caller took to them earlier are dangling
  // afterwards. The operator is left alone, which is what separates the two outcomes. The column
  // is no longer read at all.
  TVARNEXExprToken* l = node->LeftExpToken();
  TVARNEXExprToken* r = node->RightExpToken();
  FreeExpression(l);
  FreeExpression(r);
  node->SetTokenType(etBINARY);
  node->SetPartialLength(0);
  LinkLeftOperand(node, TrueConstant());
  LinkRightOperand(node, TrueConstant());
}

// A NULL constant is excluded because it has no text to examine for wildcards. Nil is accepted, so
// callers can pass an operand that could not be prepared.
bool IsStringConstant(const TVARNEXExprToken* t) {
  return t != nullptr && t->TokenType() == etCONST && t->DataType() == dtString && !t->IsNull();
}

// DataSize counts the terminating zero: "Sm" gives 3. The text must be a separate copy, not a view
// into the token's own value, because that value is resized and overwritten here.
void CutText(TVARNEXExprToken* t, const std::string& text) {
  t->SetDataSize(int32_t(text.size() + 1));
  std::memcpy(t->Value(), text.c_str(), text.size() + 1);
}

// Both sides must apply the same function: UPPER against UPPER qualifies, UPPER against LOWER does
// not. The value side must also wrap a column directly.
bool SameUpperLower(const TVARNEXExprToken* value, const TVARNEXExprToken* other) {
  return IsUpperLowerOfField(value) && IsUpperLowerFunction(other) && value->TokenOperator() == other->TokenOperator();
}

TVARNEXExprToken* PrepareComparison(TVARNEXExprToken* t, const Prep& p) {
  TVARNEXExprToken* c = CopyExpressionNode(t);
  TVARNEXExprToken* left = t->LeftExpToken();
  TVARNEXExprToken* right = t->RightExpToken();
  if (left != nullptr && right != nullptr && SameUpperLower(left, right)) c->SetCaseInsensitive(true);
  LinkLeftOperand(c, left ? Prepare(left, p) : nullptr);
  // The left operand serves as the reference, so a column-free right side is converted to the
  // column's type once instead of for each record.
  LinkRightOperand(c, PrepareOrFold(left ? left : right, right, p));
  const TVARNEXExprOperator op = t->TokenOperator();
  TVARNEXExprToken* constant = c->RightExpToken();
  // Ordering operators such as less-than stop here as plain binary nodes; their right side has
  // already been folded.
  if ((op != eoEQ && op != eoNE) || !IsStringConstant(constant)) return c;
  const std::string text(TextOf(*constant));
  const bool trailing = HasOnlyTrailingWildcard(text, '*', 0);
  // Without the case option and without a trailing "*" a compare node would add nothing, so the
  // plain equality stays.
  if (!p.caseInsensitive && !trailing) return c;
  c->SetTokenType(etCOMPARE);
  c->SetCaseInsensitive(p.caseInsensitive);
  c->SetPartialLength(0);
  // With noPartialMatch the "*" remains ordinary text and the whole string is compared, with
  // PartialLength 0.
  if (trailing && !p.noPartialMatch) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == '*') --n;
    // The text was nothing but "*", so no prefix is left to compare. The node must be returned
    // without using constant again, since MakeAlwaysTrue has freed it.
    if (n == 0) {
      MakeAlwaysTrue(c);
    } else {
      // 'Sm*' leaves n = 2: PartialLength becomes 2 and the constant is cut to "Sm".
      c->SetPartialLength(int32_t(n));
      CutText(constant, text.substr(0, n));
    }
  }
  return c;
}

// The prefix a LIKE pattern stands for, when the pattern is a literal text followed by
// one run of "%" (an escaped "%" directly before the run counts as a literal). Patterns
// whose escape character stands anywhere else, or that are only "%", stay LIKE nodes so
// that the prefix comparison always agrees with the full match (NULL LIKE '%' is false).
bool LikePrefix(const std::string& pattern, char escape, std::string& prefix) {
  // "_" matches any single character, so a pattern containing it cannot be expressed as a prefix.
  if (!HasOnlyTrailingWildcard(pattern, '%', escape) || pattern.find('_') != std::string::npos) return false;
  size_t n = pattern.size();
  while (n > 0 && pattern[n - 1] == '%') --n;
  prefix = pattern.substr(0, n);
  if (escape != 0 && n > 0 && prefix[n - 1] == escape) {
    prefix[n - 1] = '%';  // the escaped "%" is the last literal character
    if (prefix.find(escape) != std::string::npos && prefix.find(escape) < n - 1) return false;
    return true;
  }
  if (escape != 0 && prefix.find(escape) != std::string::npos) return false;
  return !prefix.empty();
}

TVARNEXExprToken* PrepareExtBinary(TVARNEXExprToken* t, const Prep& p) {
  TVARNEXExprToken* c = CopyExpressionNode(t);
  const TVARNEXExprOperator op = t->TokenOperator();
  TVARNEXExprToken* value = t->GetArgumentExpToken(0);
  const int n = t->ArgumentCount();
  switch (op) {
    case eoLIKE:
    case eoNOTLIKE: {
      TVARNEXExprToken* pattern = t->GetArgumentExpToken(1);
      TVARNEXExprToken* escape = t->GetArgumentExpToken(2);
      // The flag is decided on the source operands, before folding turns a column-free UPPER or
      // LOWER call into a plain constant.
      if (value != nullptr && pattern != nullptr && SameUpperLower(value, pattern)) c->SetCaseInsensitive(true);
      AddArg(c, value ? Prepare(value, p) : nullptr);
      AddArg(c, PrepareOrFold(value ? value : pattern, pattern, p));
      if (escape != nullptr) AddArg(c, Prepare(escape, p));
      TVARNEXExprToken* preparedPattern = c->GetArgumentExpToken(1);
      TVARNEXExprToken* preparedEscape = c->GetArgumentExpToken(2);
      // Zero means no escape character; a missing, NULL or empty escape operand ends up here too.
      char esc = 0;
      if (preparedEscape != nullptr && !preparedEscape->IsNull() && !TextOf(*preparedEscape).empty())
        esc = TextOf(*preparedEscape)[0];
      std::string prefix;
      if (!IsStringConstant(preparedPattern) || !LikePrefix(std::string(TextOf(*preparedPattern)), esc, prefix))
        return c;
      c->SetTokenType(etCOMPARE);
      c->SetTokenOperator(op == eoLIKE ? eoEQ : eoNE);
      // The value and pattern nodes move from the argument list to the operand links. The escape
      // node has no place in a comparison and is freed, and the list is cleared so that no node
      // hangs in the tree twice.
      LinkLeftOperand(c, c->GetArgumentExpToken(0));
      LinkRightOperand(c, preparedPattern);
      FreeExpression(preparedEscape);
      c->ArgumentExpTokens().Clear();
      c->SetPartialLength(int32_t(prefix.size()));
      CutText(preparedPattern, prefix);
      return c;
    }
    case eoIN: case eoNOTIN: case eoBETWEEN: case eoNOTBETWEEN: {
      // One argument without the matching function is enough to drop the flag, because it applies
      // to the node as a whole.
      bool ci = IsUpperLowerOfField(value);
      for (int i = 1; i < n && ci; ++i) ci = SameUpperLower(value, t->GetArgumentExpToken(i));
      c->SetCaseInsensitive(ci);
      AddArg(c, value ? Prepare(value, p) : nullptr);
      for (int i = 1; i < n; ++i) AddArg(c, PrepareOrFold(value, t->GetArgumentExpToken(i), p));
      return c;
    }
    case eoSUBIN: case eoNOTSUBIN:
      // Arguments are prepared one by one but not folded against the tested value.
      for (int i = 0; i < n; ++i) {
        TVARNEXExprToken* a = t->GetArgumentExpToken(i);
        AddArg(c, a ? Prepare(a, p) : nullptr);
      }
      return c;
    default:
      return c;
  }
}

TVARNEXExprToken* Prepare(TVARNEXExprToken* t, const Prep& p) {
  if (t == nullptr) return nullptr;
  switch (t->TokenType()) {
    case etUNARY: {
      // A column-free operand makes the whole node constant. Passing the node as its own reference
      // keeps its type, so no conversion takes place.
      if (t->LeftExpToken() == nullptr || !ExpressionHasFields(t->LeftExpToken())) return Fold(t, t, p);
      TVARNEXExprToken* c = CopyExpressionNode(t);
      LinkLeftOperand(c, Prepare(t->LeftExpToken(), p));
      return c;
    }
    case etBINARY: {
      const TVARNEXExprOperator op = t->TokenOperator();
      // Relies on the comparison operators lying together in the enumeration from eoEQ to eoLE; an
      // operator inserted between them would be routed here as well.
      if (op >= eoEQ && op <= eoLE) return PrepareComparison(t, p);
      TVARNEXExprToken* c = CopyExpressionNode(t);
      LinkLeftOperand(c, PrepareOrFold(t->LeftExpToken(), t->LeftExpToken(), p));
      LinkRightOperand(c, PrepareOrFold(t->RightExpToken(), t->RightExpToken(), p));
      return c;
    }
    case etEXTBINARY:
      return PrepareExtBinary(t, p);
    case etFIELD:
    case etCONST:
      return CopyExpressionNode(t);
    case etFUNC: {
      TVARNEXExprToken* c = CopyExpressionNode(t);
      for (int i = 0; i < t->ArgumentCount(); ++i) {
        TVARNEXExprToken* a = t->GetArgumentExpToken(i);
        // Each argument is its own reference, so folding keeps the argument's type and the
        // function receives what it was verified for.
        AddArg(c, PrepareOrFold(a, a, p));
      }
      return c;
    }
    default:
      return nullptr;
  }
}

}  // namespace

TVARNEXExprToken* PrepareFilterExpression(TVARNEXExprToken* token, uint32_t localeID, bool caseInsensitive,
                                          bool noPartialMatch, const TVARNEXEvaluateFieldEvent& onEvaluateField) {
  const Prep p{localeID, caseInsensitive, noPartialMatch, onEvaluateField};
  return Prepare(token, p);
}

TVARNEXExprToken* FoldConstantExpression(const TVARNEXExprToken* reference, TVARNEXExprToken* expression,
                                         void* recordData, uint32_t localeID,
                                         const TVARNEXEvaluateFieldEvent& onEvaluateField) {
  auto* c = new TVARNEXExprToken;
  c->SetTokenType(etCONST);
  c->SetTokenLiteral(expression->TokenLiteral());
  c->SetLine(expression->Line());
  c->SetColumn(expression->Column());
  {
    // If evaluation throws, the half-built constant is deleted. The guard's scope ends with the
    // evaluation, after which the constant passes to the caller.
    auto freeConst = OnFailure([&] { delete c; });
    EvaluateExpression(expression, recordData, localeID, onEvaluateField);
  }
  c->CopyValue(*expression);
  const uint8_t refType = reference->DataType();
  // Text is never converted, and a reference without a type (0) leaves the value as it is. A NULL
  // skips the conversion but still takes over the reference's type and sizes.
  if (!IsText(c->DataType()) && refType != 0 && c->DataType() != refType) {
    bool overflow = false;
    if (!c->IsNull()) {
      // The conversion writes to a separate buffer because its input is the constant's own value.
      // The value is then resized for the new type before the result is copied back, limited to
      // the smaller of the two buffers.
      uint8_t work[kConvertBufferSize] = {};
      ConvertValueForCompare(c->DataType(), c->Value(), refType, overflow, work, reference->DataDecimals());
      std::memset(c->Value(), 0, size_t(c->ValueBufferSize()));
      c->SetDataSize(std::max(reference->DataSize(), 1));
      std::memcpy(c->Value(), work, size_t(std::min<int32_t>(c->ValueBufferSize(), kConvertBufferSize)));
    }
    c->SetDataType(refType);
    c->SetSubType(reference->SubType());
    c->SetDataSize(reference->DataSize());
    c->SetDataDecimals(reference->DataDecimals());
    if (overflow) c->SetInvalidValue(true);
  }
  return c;
}

bool HasOnlyTrailingWildcard(std::string_view pattern, char wildcard, char escape) {
  if (pattern.empty()) return false;
  // A leading wildcard is accepted only if nothing else follows: "**" passes, "*a" and "*a*" do
  // not.
  if (pattern[0] == wildcard && pattern[0] != escape) return pattern.find_first_not_of(wildcard) == std::string_view::npos;
  const size_t last = pattern.size() - 1;
  if (pattern[last] != wildcard || pattern.find(wildcard) == std::string_view::npos) return false;
  // An escaped final wildcard is literal text, so 50\% with "\" as escape is rejected.
  if (escape != 0 && last > 0 && pattern[last - 1] == escape) return false;
  for (size_t i = 0; i < last; ++i)
    if (pattern[i] == wildcard && pattern[i + 1] != wildcard) return false;
  return true;
}

}  // namespace varnex
