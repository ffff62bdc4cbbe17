/*
 * Copies, frees, compares, queries, rewrites and prints token trees by plain recursion, holding no
 * state between calls. The yes/no questions share one walker, Search, which takes a small function
 * that answers at a single node and does the descent itself. Printing goes through Text and Print,
 * which call each other down the tree. The rewriting functions relink nodes in place and leave
 * parent links as they were, so code that reads UpperExpToken after a rewrite needs the links set
 * again. A copied tree belongs to the caller, who releases it with FreeExpression.
 */
#include "engine/support/varnexlb_exprtree.h"

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Relies on the order of the operator enum: the aggregates from eoSUM to eoSTDDEV must stay
// contiguous. eoLIST is tested on its own, so a new aggregate placed outside the range needs its
// own test here too.
bool IsAggregate(TVARNEXExprOperator op) { return (op >= eoSUM && op <= eoSTDDEV) || op == eoLIST; }

// Copies the node's own data first, then replaces each link with a copy of the child, passing
// itself down as the parent. The argument slots are kept, so an absent argument stays nil at the
// same position.
TVARNEXExprToken* CopyNode(const TVARNEXExprToken* source, TVARNEXExprToken* parent) {
  TVARNEXExprToken* copy = new TVARNEXExprToken;
  {
    // If copying a child fails, the part built so far is freed. This works only because the links
    // below are cleared before the first recursive call; otherwise FreeExpression would run into
    // the source's own children.
    auto freeCopy = OnFailure([&] { FreeExpression(copy); });
    copy->Copy(*source);
    copy->SetUpperExpToken(parent);
    copy->SetLeftExpToken(nullptr);
    copy->SetRightExpToken(nullptr);
    const int32_t count = copy->ArgumentCount();
    for (int32_t i = 0; i < count; ++i) copy->SetArgumentExpToken(i, nullptr);
    if (source->LeftExpToken()) copy->SetLeftExpToken(CopyNode(source->LeftExpToken(), copy));
    if (source->RightExpToken()) copy->SetRightExpToken(CopyNode(source->RightExpToken(), copy));
    for (int32_t i = 0; i < count; ++i)
      if (const TVARNEXExprToken* arg = source->GetArgumentExpToken(i)) copy->SetArgumentExpToken(i, CopyNode(arg, copy));
  }
  return copy;
}

// Walks of the questions: what a node kind looks at, and what answers at a node.
enum class Look { kNo, kYes, kDescend };

// Asks atNode first and descends only on kDescend, so a kNo cuts off the whole subtree. A nil node
// answers false. With compareDescends false, a comparison node that atNode did not settle ends its
// branch with false, whatever its operands hold.
template <typename AtNode>
bool Search(const TVARNEXExprToken* t, AtNode atNode, bool compareDescends) {
  if (t == nullptr) return false;
  switch (atNode(t)) {
    case Look::kYes: return true;
    case Look::kNo: return false;
    case Look::kDescend: break;
  }
  switch (t->TokenType()) {
    case etUNARY:
      return Search(t->LeftExpToken(), atNode, compareDescends);
    case etCOMPARE:
      if (!compareDescends) return false;
      [[fallthrough]];
    case etBINARY:
      return Search(t->LeftExpToken(), atNode, compareDescends) || Search(t->RightExpToken(), atNode, compareDescends);
    case etEXTBINARY:
    case etFUNC:
      for (int32_t i = 0; i < t->ArgumentCount(); ++i)
        if (Search(t->GetArgumentExpToken(i), atNode, compareDescends)) return true;
      return false;
    default:
      return false;
  }
}

bool StandsLater(const TVARNEXExprToken* a, const TVARNEXExprToken* b) {
  return a->Line() > b->Line() || (a->Line() == b->Line() && a->Column() > b->Column());
}

void Print(const TVARNEXExprToken* t, std::string& out);

std::string Text(const TVARNEXExprToken* t) {
  std::string s;
  if (t != nullptr) Print(t, s);
  return s;
}

void Print(const TVARNEXExprToken* t, std::string& out) {
  const TVARNEXExprOperator op = t->TokenOperator();
  switch (t->TokenType()) {
    case etUNARY:
      // The operator's text comes from the token literal, not from the operator code, here and for
      // the binary and function nodes below.
      out += t->TokenLiteral();
      if (op != eoMINUS && op != eoPLUS) out += " " + Text(t->LeftExpToken());
      return;
    case etBINARY:
    case etCOMPARE:
      out += Text(t->LeftExpToken()) + " " + t->TokenLiteral() + " " + Text(t->RightExpToken());
      return;
    case etEXTBINARY: {
      out += Text(t->GetArgumentExpToken(0)) + " " + t->TokenLiteral();
      const int32_t n = t->ArgumentCount();
      if (op == eoLIKE || op == eoNOTLIKE || op == eoSUBIN || op == eoNOTSUBIN) {
        for (int32_t i = 1; i < n; ++i) out += " " + Text(t->GetArgumentExpToken(i));
      } else if (op == eoIN || op == eoNOTIN) {
        out += " (";
        // The tested value is argument 0 and has been printed already, so the list starts at 1.
        // The separator goes before every item but the first.
        for (int32_t i = 1; i < n; ++i) out += (i > 1 ? " , " : "") + Text(t->GetArgumentExpToken(i));
        out += ")";
      } else if (op == eoBETWEEN || op == eoNOTBETWEEN) {
        // With the arguments x, 1 and 5 this gives "x BETWEEN 1 AND 5", given the literal BETWEEN.
        for (int32_t i = 1; i < n; ++i) out += (i > 1 ? " AND " : " ") + Text(t->GetArgumentExpToken(i));
      }
      return;
    }
    case etFUNC: {
      out += t->TokenLiteral() + "(";
      if (op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH) {
        out += op == eoTRIMLEADING ? "LEADING" : op == eoTRIMTRAILING ? "TRAILING" : "BOTH";
        out += " " + Text(t->GetArgumentExpToken(0)) + "," + Text(t->GetArgumentExpToken(1));
      } else if (op == eoCAST) {
        out += Text(t->GetArgumentExpToken(0)) + "," +
               DataTypeToSQLString(t->DataType(), t->SubType(), t->DataSize(), t->DataDecimals());
      } else if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
        // Indexed by the distance from eoEXTRACTYEAR, so the names must stand in the order of the
        // enum. eoEXTRACTMONTH, one past the start, picks "MONTH".
        static const char* const kParts[] = {"YEAR", "MONTH",  "WEEK",   "DAY",    "DAYOFWEEK",
                                             "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "MSECOND"};
        out += std::string(kParts[op - eoEXTRACTYEAR]) + "," + Text(t->GetArgumentExpToken(0));
      } else {
        for (int32_t i = 0; i < t->ArgumentCount(); ++i) out += (i > 0 ? "," : "") + Text(t->GetArgumentExpToken(i));
      }
      out += ")";
      return;
    }
    default:
      out += t->TokenLiteral();
  }
}

}  // namespace

// Unlike CopyNode, this empties the argument list instead of keeping nil slots, so the copy's
// ArgumentCount starts at 0 and the caller adds arguments afresh. The links are cleared because
// the children still belong to the source node.
TVARNEXExprToken* CopyExpressionNode(const TVARNEXExprToken* node) {
  auto* c = new TVARNEXExprToken;
  c->Copy(*node);
  c->SetLine(node->Line());
  c->SetColumn(node->Column());
  c->SetFunctionDefinition(node->FunctionDefinition());
  c->SetLeftExpToken(nullptr);
  c->SetRightExpToken(nullptr);
  c->SetUpperExpToken(nullptr);
  c->ArgumentExpTokens().Clear();
  return c;
}

// The operand that was linked before is not freed; a caller that replaces one must keep or free
// it.
void LinkLeftOperand(TVARNEXExprToken* node, TVARNEXExprToken* child) {
  node->SetLeftExpToken(child);
  if (child) child->SetUpperExpToken(node);
}

void LinkRightOperand(TVARNEXExprToken* node, TVARNEXExprToken* child) {
  node->SetRightExpToken(child);
  if (child) child->SetUpperExpToken(node);
}

// ---- Copy, free, compare ----------------------------------------------------------------

TVARNEXExprToken* CopyExpression(const TVARNEXExprToken* root) {
  return root == nullptr ? nullptr : CopyNode(root, nullptr);
}

// The links are cleared before the children are freed, so no node holds a pointer to a deleted
// child. Because root is a reference, the caller's own variable becomes nil, and a second call on
// it does nothing.
void FreeExpression(TVARNEXExprToken*& root) {
  if (root == nullptr) return;
  TVARNEXExprToken* left = root->LeftExpToken();
  TVARNEXExprToken* right = root->RightExpToken();
  root->SetLeftExpToken(nullptr);
  root->SetRightExpToken(nullptr);
  FreeExpression(left);
  FreeExpression(right);
  for (int32_t i = 0; i < root->ArgumentCount(); ++i) {
    TVARNEXExprToken* arg = root->GetArgumentExpToken(i);
    root->SetArgumentExpToken(i, nullptr);
    FreeExpression(arg);
  }
  delete root;
  root = nullptr;
}

bool ExpressionsEqual(const TVARNEXExprToken* a, const TVARNEXExprToken* b) {
  // With one side nil, a == b holds only when both are nil, so a missing operand never equals a
  // present one.
  if (a == nullptr || b == nullptr) return a == b;
  if (!ExpressionsEqual(a->LeftExpToken(), b->LeftExpToken())) return false;
  if (!ExpressionsEqual(a->RightExpToken(), b->RightExpToken())) return false;
  if (a->ArgumentCount() != b->ArgumentCount()) return false;
  for (int32_t i = 0; i < a->ArgumentCount(); ++i)
    if (!ExpressionsEqual(a->GetArgumentExpToken(i), b->GetArgumentExpToken(i))) return false;
  // The node's own data is compared last, after the operands and arguments have matched.
  return a->Compare(*b);
}

// ---- Questions --------------------------------------------------------------------------

bool ExpressionHasNot(const TVARNEXExprToken* root) {
  return Search(
      root,
      [](const TVARNEXExprToken* t) {
        // A sign ends the search in its branch: for a minus or plus node the answer is no without
        // a look at the operand.
        if (t->TokenType() == etUNARY) return t->TokenOperator() == eoNOT ? Look::kYes : Look::kNo;
        return Look::kDescend;
      },
      true);
}

bool ExpressionHasFields(const TVARNEXExprToken* root) {
  return Search(
      root, [](const TVARNEXExprToken* t) { return t->TokenType() == etFIELD ? Look::kYes : Look::kDescend; }, true);
}

// SUM(x) + y answers yes because of y, while SUM(x) alone answers no: the aggregate returns kNo
// before its argument is reached.
bool ExpressionHasNonAggregateFields(const TVARNEXExprToken* root) {
  return Search(
      root,
      [](const TVARNEXExprToken* t) {
        if (t->TokenType() == etFIELD) return Look::kYes;
        if ((t->TokenType() == etEXTBINARY || t->TokenType() == etFUNC) && IsAggregate(t->TokenOperator()))
          return Look::kNo;
        return Look::kDescend;
      },
      true);
}

bool ExpressionHasConstants(const TVARNEXExprToken* root) {
  return Search(
      root, [](const TVARNEXExprToken* t) { return t->TokenType() == etCONST ? Look::kYes : Look::kDescend; }, true);
}

bool ExpressionHasTextSearch(const TVARNEXExprToken* root) {
  return Search(
      root, [](const TVARNEXExprToken* t) { return IsTextSearchFunction(t) ? Look::kYes : Look::kDescend; }, true);
}

// Comparisons are not entered, so SUM(x) + 1 answers yes and SUM(x) > 5 answers no. Arguments of
// other functions are searched, so an aggregate inside ROUND is found.
bool ExpressionHasAggregates(const TVARNEXExprToken* root) {
  return Search(
      root,
      [](const TVARNEXExprToken* t) {
        return t->TokenType() == etFUNC && IsAggregate(t->TokenOperator()) ? Look::kYes : Look::kDescend;
      },
      false);
}

// ---- Positions --------------------------------------------------------------------------

TVARNEXExprToken* FirstFieldToken(TVARNEXExprToken* root) {
  // Returns the node of the tree itself, not a copy, so a change made through the result changes
  // the tree.
  if (root == nullptr) return nullptr;
  switch (root->TokenType()) {
    case etFIELD:
      return root;
    case etUNARY:
      return FirstFieldToken(root->LeftExpToken());
    case etBINARY:
    case etCOMPARE:
      if (TVARNEXExprToken* f = FirstFieldToken(root->LeftExpToken())) return f;
      return FirstFieldToken(root->RightExpToken());
    case etEXTBINARY:
    case etFUNC:
      for (int32_t i = 0; i < root->ArgumentCount(); ++i)
        if (TVARNEXExprToken* f = FirstFieldToken(root->GetArgumentExpToken(i))) return f;
      return nullptr;
    default:
      return nullptr;
  }
}

// Extended binary and function nodes stand for themselves here; their arguments are not looked
// into. For a + b with the columns at 8 and 12 the result is b. The verifier uses this to choose
// the position of an error message.
TVARNEXExprToken* LastSourceToken(TVARNEXExprToken* root) {
  if (root == nullptr) return nullptr;
  switch (root->TokenType()) {
    case etUNARY:
      return root->LeftExpToken() ? LastSourceToken(root->LeftExpToken()) : root;
    case etBINARY:
    case etCOMPARE: {
      TVARNEXExprToken* left = LastSourceToken(root->LeftExpToken());
      TVARNEXExprToken* right = LastSourceToken(root->RightExpToken());
      // With one operand missing the other one answers, and with both missing the operator itself,
      // so a non-nil root always yields a node.
      if (left == nullptr || right == nullptr) return left ? left : right ? right : root;
      return StandsLater(left, right) ? left : right;
    }
    default:
      return root;
  }
}

// ---- Rewriting --------------------------------------------------------------------------

void AndExpressions(TVARNEXExprToken*& root, TVARNEXExprToken* condition) {
  // Takes over the condition without copying it: afterwards it is part of the tree under root and
  // must not be freed separately. VerifyExpression sets the parent links anew when it walks the
  // tree.
  if (root == nullptr) {
    root = condition;
    return;
  }
  TVARNEXExprToken* node = new TVARNEXExprToken;
  node->SetTokenLiteral("AND");
  node->SetTokenType(etBINARY);
  node->SetTokenOperator(eoAND);
  node->SetDataType(dtBoolean);
  node->SetLeftExpToken(root);
  node->SetRightExpToken(condition);
  root = node;
}

// Only the operator code changes. Equality and inequality read the same from both sides, so the
// default branch leaves them alone.
void MirrorCompareOperator(TVARNEXExprToken* token) {
  switch (token->TokenOperator()) {
    case eoGT: token->SetTokenOperator(eoLT); break;
    case eoLT: token->SetTokenOperator(eoGT); break;
    case eoGE: token->SetTokenOperator(eoLE); break;
    case eoLE: token->SetTokenOperator(eoGE); break;
    default: break;
  }
}

// Returns the token it was given, changed in place.
TVARNEXExprToken* SwapOperands(TVARNEXExprToken* token) {
  TVARNEXExprToken* left = token->LeftExpToken();
  token->SetLeftExpToken(token->RightExpToken());
  token->SetRightExpToken(left);
  return token;
}

// 5 < x becomes x > 5. Both steps are needed: either one alone would change what the comparison
// means.
void ReverseComparison(TVARNEXExprToken* token) {
  MirrorCompareOperator(token);
  SwapOperands(token);
}

// A token that is not its parent's left operand is taken to be the right one, so both must hang in
// an operand link and not in an argument slot.
void ExchangeTokens(TVARNEXExprToken* a, TVARNEXExprToken* b) {
  TVARNEXExprToken* pa = a->UpperExpToken();
  TVARNEXExprToken* pb = b->UpperExpToken();
  if (pa == nullptr || pb == nullptr || pa == pb) return;
  const bool aLeft = pa->LeftExpToken() == a;
  const bool bLeft = pb->LeftExpToken() == b;
  if (aLeft)
    pa->SetLeftExpToken(b);
  else
    pa->SetRightExpToken(b);
  if (bLeft)
    pb->SetLeftExpToken(a);
  else
    pb->SetRightExpToken(a);
}

// ---- Names and text ---------------------------------------------------------------------

TVARNEXExprOperator AggregateNameToOperator(std::string_view name) {
  // Looked up by name, so the order of the rows carries no meaning and need not follow the enum.
  static const struct {
    const char* name;
    TVARNEXExprOperator op;
  } kNames[] = {{"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
                {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST}};
  for (const auto& n : kNames)
    if (SameTextValues(name, n.name)) return n.op;
  return eoNOTDEFINED;
}

// Replaces the old content of text and does not append to it.
void ExpressionToString(const TVARNEXExprToken* root, std::string& text) { text = Text(root); }

std::string ExpressionToString(const TVARNEXExprToken* root) { return Text(root); }

// ---- Token predicates -------------------------------------------------------------------

bool IsUpperLowerFunction(const TVARNEXExprToken* token) {
  // Nil is tested first, so callers may pass an argument that might be absent.
  return token != nullptr && token->TokenType() == etFUNC &&
         (token->TokenOperator() == eoUPPER || token->TokenOperator() == eoLOWER);
}

bool IsUpperLowerOfField(const TVARNEXExprToken* token) {
  return IsUpperLowerFunction(token) && token->ArgumentCount() == 1 && token->GetArgumentExpToken(0) != nullptr &&
         token->GetArgumentExpToken(0)->TokenType() == etFIELD;
}

bool IsTextSearchFunction(const TVARNEXExprToken* token) {
  return token != nullptr && token->TokenType() == etFUNC && token->TokenOperator() == eoTEXTSEARCH;
}

}  // namespace varnex
