/*
 * Builds small expression trees by hand and checks the functions that copy, compare, query,
 * rewrite and print them. Builder helpers supply the nodes, and most trees are handed to a Tree
 * and read through its root. Parent links matter to the copy and exchange checks, so Link walks a
 * finished tree before those. The rewriting test is one sequence: each step works on the tree the
 * step before it left, so its steps cannot be reordered.
 */
#include "engine/support/varnexlb_exprtree.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/support/tests/expr_builders.h"

namespace varnex {
namespace {

using namespace testing_trees;

// Sets every node's parent link.
void Link(TVARNEXExprToken* t, TVARNEXExprToken* parent = nullptr) {
  // Ends the recursion at missing operands and at empty argument slots, so partly filled trees can
  // be linked too.
  if (t == nullptr) return;
  // The top node gets a null parent by default. Running Link again overwrites old links, which
  // makes them follow the current shape after tokens have moved.
  t->SetUpperExpToken(parent);
  Link(t->LeftExpToken(), t);
  Link(t->RightExpToken(), t);
  for (int32_t i = 0; i < t->ArgumentCount(); ++i) Link(t->GetArgumentExpToken(i), t);
}

// Visits a node before its operands: node, left, right, then arguments in order. Null children are
// skipped here, so the callback can use its token without a check.
void ForEach(const TVARNEXExprToken* t, const std::function<void(const TVARNEXExprToken*)>& f) {
  if (t == nullptr) return;
  f(t);
  ForEach(t->LeftExpToken(), f);
  ForEach(t->RightExpToken(), f);
  for (int32_t i = 0; i < t->ArgumentCount(); ++i) ForEach(t->GetArgumentExpToken(i), f);
}

TEST(ExprTree, CopyIsDeepAndLinksParentsIntoTheCopy) {
  EXPECT_EQ(CopyExpression(nullptr), nullptr);
  // The tree mixes a binary node, an argument list and a unary node, so the copy has to follow
  // every kind of child.
  TVARNEXExprToken* root =
      Binary(eoAND, "AND", WithArgs(etEXTBINARY, eoIN, "IN", {Field("x"), Int(1), Int(2)}), Unary(eoNOT, "NOT", Field("y")));
  // The IN node has arguments 0 to 2. Writing slot 4 stretches the list and leaves a gap at 3,
  // which the copy must keep in place instead of closing up.
  root->LeftExpToken()->SetArgumentExpToken(4, Int(9));  // a nil slot at 3 stays nil
  Link(root);
  Tree copy(CopyExpression(root));
  EXPECT_TRUE(ExpressionsEqual(copy.root, root));
  EXPECT_EQ(copy.root->LeftExpToken()->GetArgumentExpToken(3), nullptr);
  // Free the source first: the copy must not reach into it.
  std::vector<const TVARNEXExprToken*> source;
  // The addresses are gathered while the source is still alive. Comparing each copied node with
  // all of them shows that no node is shared, even deep in the tree.
  ForEach(root, [&](const TVARNEXExprToken* t) { source.push_back(t); });
  ForEach(copy.root, [&](const TVARNEXExprToken* t) {
    for (const TVARNEXExprToken* s : source) ASSERT_NE(t, s);
  });
  // FreeExpression takes the pointer by reference and resets it to null. The checks that follow
  // read only the copy.
  FreeExpression(root);
  EXPECT_EQ(root, nullptr);
  // The copied root has no parent, and below it each child must name the copied node that holds
  // it. A link carried over from the source would now point at freed memory.
  EXPECT_EQ(copy.root->UpperExpToken(), nullptr);
  ForEach(copy.root, [](const TVARNEXExprToken* t) {
    if (t->LeftExpToken()) {
      EXPECT_EQ(t->LeftExpToken()->UpperExpToken(), t);
    }
    if (t->RightExpToken()) {
      EXPECT_EQ(t->RightExpToken()->UpperExpToken(), t);
    }
    for (int32_t i = 0; i < t->ArgumentCount(); ++i) {
      if (t->GetArgumentExpToken(i)) {
        EXPECT_EQ(t->GetArgumentExpToken(i)->UpperExpToken(), t);
      }
    }
  });
}

TEST(ExprTree, Equality) {
  EXPECT_TRUE(ExpressionsEqual(nullptr, nullptr));
  Tree a(Binary(eoEQ, "=", Field("a"), Int(1)));
  EXPECT_FALSE(ExpressionsEqual(nullptr, a.root));
  Tree upper(Binary(eoEQ, "=", Field("A"), Int(1)));
  // Field names compare without regard to case, so a = 1 equals A = 1.
  EXPECT_TRUE(ExpressionsEqual(a.root, upper.root));
  Tree in12(WithArgs(etEXTBINARY, eoIN, "IN", {Field("a"), Int(1), Int(2)}));
  Tree in13(WithArgs(etEXTBINARY, eoIN, "IN", {Field("a"), Int(1), Int(3)}));
  Tree in1(WithArgs(etEXTBINARY, eoIN, "IN", {Field("a"), Int(1)}));
  // The first pair differs only in its last argument, the second only in the number of arguments.
  // Both must count as different.
  EXPECT_FALSE(ExpressionsEqual(in12.root, in13.root));
  EXPECT_FALSE(ExpressionsEqual(in12.root, in1.root));
  Tree withNil(WithArgs(etFUNC, eoCONCAT, "CONCAT", {Int(1)}));
  // A null slot faces a real token in the other tree. The comparison has to report a difference
  // without following the null.
  withNil.root->SetArgumentExpToken(1, nullptr);
  Tree withArg(WithArgs(etFUNC, eoCONCAT, "CONCAT", {Int(1), Int(2)}));
  EXPECT_FALSE(ExpressionsEqual(withNil.root, withArg.root));
}

TEST(ExprTree, Questions) {
  Tree minusNot(Unary(eoMINUS, "-NOT x", Unary(eoNOT, "NOT", Field("x"))));
  // The search for NOT does not look below the minus, although it does look below AND in the next
  // case.
  EXPECT_FALSE(ExpressionHasNot(minusNot.root));
  Tree andNot(Binary(eoAND, "AND", Field("x"), Unary(eoNOT, "NOT", Field("y"))));
  EXPECT_TRUE(ExpressionHasNot(andNot.root));

  Tree sumPlus1(Binary(eoADD, "+", WithArgs(etFUNC, eoSUM, "SUM", {Field("a")}), Int(1)));
  Tree sumPlusB(Binary(eoADD, "+", WithArgs(etFUNC, eoSUM, "SUM", {Field("a")}), Field("b")));
  // In SUM(a) + 1 the only field sits inside the aggregate, so nothing is left outside it. In
  // SUM(a) + b the field b is outside. The plain field search below still counts the a within SUM.
  EXPECT_FALSE(ExpressionHasNonAggregateFields(sumPlus1.root));
  EXPECT_TRUE(ExpressionHasNonAggregateFields(sumPlusB.root));
  EXPECT_TRUE(ExpressionHasFields(sumPlus1.root));
  EXPECT_TRUE(ExpressionHasConstants(sumPlus1.root));
  EXPECT_FALSE(ExpressionHasConstants(sumPlusB.root));
  EXPECT_TRUE(ExpressionHasAggregates(sumPlusB.root));
  // Aggregates are not looked for below a comparison node.
  Tree cmp(Binary(eoGT, ">", WithArgs(etFUNC, eoMAX, "MAX", {Field("a")}), Int(1), etCOMPARE));
  EXPECT_FALSE(ExpressionHasAggregates(cmp.root));
  // Unlike the aggregate search, the field search does go below the comparison and finds a inside
  // MAX.
  EXPECT_TRUE(ExpressionHasFields(cmp.root));

  Tree search(Binary(eoOR, "OR", Field("a"), WithArgs(etFUNC, eoTEXTSEARCH, "TEXTSEARCH", {Str("w"), Field("m")})));
  // This search covers the whole tree and finds the call under OR, while IsTextSearchFunction is
  // asked about the call node itself.
  EXPECT_TRUE(ExpressionHasTextSearch(search.root));
  EXPECT_FALSE(ExpressionHasTextSearch(andNot.root));
  EXPECT_TRUE(IsTextSearchFunction(search.root->RightExpToken()));

  Tree upperField(WithArgs(etFUNC, eoUPPER, "UPPER", {Field("n")}));
  Tree lowerConst(WithArgs(etFUNC, eoLOWER, "LOWER", {Str("n")}));
  // UPPER(n) has a field as its argument, LOWER('n') a constant. Both are case functions, but only
  // the first is one of a field.
  EXPECT_TRUE(IsUpperLowerOfField(upperField.root));
  EXPECT_TRUE(IsUpperLowerFunction(lowerConst.root));
  EXPECT_FALSE(IsUpperLowerOfField(lowerConst.root));
  EXPECT_FALSE(IsUpperLowerFunction(search.root));
}

TEST(ExprTree, Positions) {
  Tree t(Binary(eoEQ, "=", Field("a"), Field("b")));
  t.root->LeftExpToken()->SetLine(1);
  t.root->LeftExpToken()->SetColumn(5);
  t.root->RightExpToken()->SetLine(1);
  t.root->RightExpToken()->SetColumn(5);
  EXPECT_EQ(LastSourceToken(t.root), t.root->RightExpToken());
  t.root->LeftExpToken()->SetColumn(9);
  EXPECT_EQ(LastSourceToken(t.root), t.root->LeftExpToken());
  t.root->RightExpToken()->SetLine(2);
  EXPECT_EQ(LastSourceToken(t.root), t.root->RightExpToken());

  // In 1 + ABS(-c) the only field lies under a unary minus inside a function argument, so the
  // search must pass through both. A tree without fields gives null.
  Tree f(Binary(eoADD, "+", Int(1), WithArgs(etFUNC, eoABS, "ABS", {Unary(eoMINUS, "-c", Field("c"))})));
  EXPECT_EQ(FirstFieldToken(f.root)->FieldName(), "c");
  Tree none(Binary(eoADD, "+", Int(1), Int(2)));
  EXPECT_EQ(FirstFieldToken(none.root), nullptr);
}

TEST(ExprTree, Rewriting) {
  TVARNEXExprToken* root = nullptr;
  TVARNEXExprToken* first = Binary(eoGT, ">", Field("a"), Int(1));
  // With a null root the condition itself becomes the root, and no AND node is made around a
  // single condition.
  AndExpressions(root, first);
  EXPECT_EQ(root, first);
  // The second call puts a new AND node on top, with the old root on its left, and changes root to
  // point to it. The Tree is therefore created only afterwards, from the final root.
  AndExpressions(root, Binary(eoLE, "<=", Int(2), Field("b")));
  Tree tree(root);
  EXPECT_EQ(root->TokenOperator(), eoAND);
  EXPECT_EQ(root->TokenLiteral(), "AND");
  EXPECT_EQ(root->DataType(), dtBoolean);
  EXPECT_EQ(root->LeftExpToken(), first);

  TVARNEXExprToken* cmp = root->RightExpToken();
  // Swaps the operands and mirrors the operator, so the meaning stays the same: 2 <= b becomes b
  // >= 2.
  ReverseComparison(cmp);
  EXPECT_EQ(cmp->TokenOperator(), eoGE);
  EXPECT_EQ(cmp->LeftExpToken()->FieldName(), "b");
  // Mirroring is not negation: > turns into <, not into <=. Equality and inequality are symmetric
  // and stay. Only the operator changes here, with no operands present.
  for (auto [from, to] : {std::pair{eoGT, eoLT}, {eoLT, eoGT}, {eoGE, eoLE}, {eoLE, eoGE}, {eoEQ, eoEQ}, {eoNE, eoNE}}) {
    TVARNEXExprToken t;
    t.SetTokenOperator(from);
    MirrorCompareOperator(&t);
    EXPECT_EQ(t.TokenOperator(), to);
  }

  // ExchangeTokens receives just the two tokens, so it depends on their parent links to find the
  // slots they hang in.
  Link(root);
  TVARNEXExprToken* a = first->LeftExpToken();   // left of the first comparison
  TVARNEXExprToken* two = cmp->RightExpToken();  // right of the second
  // The tree a > 1 AND b >= 2 becomes 2 > 1 AND b >= a.
  ExchangeTokens(a, two);
  EXPECT_EQ(first->LeftExpToken(), two);
  EXPECT_EQ(cmp->RightExpToken(), a);
  EXPECT_EQ(a->UpperExpToken(), first);  // links stay as they were
  // Two tokens of one parent stay where they stand.
  Link(root);
  // The links had to be renewed first: after the exchange, two still named cmp as its parent, and
  // the pair would not have looked like siblings.
  ExchangeTokens(first->LeftExpToken(), first->RightExpToken());
  EXPECT_EQ(first->LeftExpToken(), two);
}

TEST(ExprTree, AggregateNames) {
  EXPECT_EQ(AggregateNameToOperator("sum"), eoSUM);
  EXPECT_EQ(AggregateNameToOperator("RunSum"), eoRUNSUM);
  EXPECT_EQ(AggregateNameToOperator("list"), eoLIST);
  EXPECT_EQ(AggregateNameToOperator("StdDev"), eoSTDDEV);
  // An unknown name yields eoNOTDEFINED instead of an error. The names above show that letter case
  // does not matter.
  EXPECT_EQ(AggregateNameToOperator("TOTAL"), eoNOTDEFINED);
}

TEST(ExprTree, PrintedBackAsText) {
  TVARNEXExprToken* cast = WithArgs(etFUNC, eoCAST, "CAST", {Field("a")});
  cast->SetDataType(dtString);
  // The data size is one more than the length printed: 11 comes out as VARCHAR(10).
  cast->SetDataSize(11);
  // The node's literal is only EXTRACT. The YEAR in the expected text has to come from the
  // operator.
  TVARNEXExprToken* extract = WithArgs(etFUNC, eoEXTRACTYEAR, "EXTRACT", {Field("d")});
  struct Case {
    TVARNEXExprToken* tree;
    const char* text;
  } cases[] = {
      {WithArgs(etEXTBINARY, eoIN, "IN", {Field("x"), Int(1), Int(2)}), "x IN (1 , 2)"},
      {WithArgs(etEXTBINARY, eoNOTIN, "NOT IN", {Field("x"), Int(1)}), "x NOT IN (1)"},
      {Unary(eoMINUS, "-5", Int(5)), "-5"},
      {Unary(eoNOT, "NOT", Field("b")), "NOT b"},
      {extract, "EXTRACT(YEAR,d)"},
      {cast, "CAST(a,VARCHAR(10))"},
      {WithArgs(etEXTBINARY, eoBETWEEN, "BETWEEN", {Field("n"), Int(1), Int(9)}), "n BETWEEN 1 AND 9"},
      {WithArgs(etEXTBINARY, eoLIKE, "LIKE", {Field("s"), Str("a%"), Str("!")}), "s LIKE 'a%' '!'"},
      {WithArgs(etFUNC, eoTRIMBOTH, "TRIM", {Str(" "), Field("s")}), "TRIM(BOTH ' ',s)"},
      {WithArgs(etFUNC, eoSUBSTRING, "SUBSTRING", {Field("s"), Int(1), Int(2)}), "SUBSTRING(s,1,2)"},
      {WithArgs(etFUNC, eoPI, "PI", {}), "PI()"},
      {Binary(eoAND, "AND", Binary(eoEQ, "=", Field("a"), Int(1)), Field("c")), "a = 1 AND c"},
  };
  for (Case& c : cases) {
    Tree tree(c.tree);
    EXPECT_EQ(ExpressionToString(c.tree), c.text);
  }
  std::string text = "old";
  // This overload writes into a string the caller supplies. A null tree must still replace the old
  // content.
  ExpressionToString(nullptr, text);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace varnex
