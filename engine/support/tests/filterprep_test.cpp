// Filter preparation: prefix comparisons, the case option, LIKE patterns, folding of
// column-free parts, and prepared trees that evaluate as the trees they came from.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/support/tests/expr_harness.h"
#include "engine/support/varnexlb_filterprep.h"

namespace varnex {
namespace {

using namespace testing_expr;

// Only Name varies between records. Small stays 5 and Active stays true, so expected results can
// be worked out from the filter text alone.
Record NameRecord(const std::string& name) {
  Record r;
  r.columns["Name"] = TextCol(name, 31);
  r.columns["Small"] = IntCol(5, dtSmallInt);
  r.columns["Active"] = BoolCol(true);
  return r;
}

// A parsed and verified filter and its prepared form.
struct Prepared {
  TVARNEXExprToken* source = nullptr;
  TVARNEXExprToken* prepared = nullptr;
  // Both trees are freed separately, so a prepared tree must not share nodes with its source.
  // Being in the destructor, this also runs when an ASSERT leaves the test early.
  ~Prepared() {
    FreeExpression(source);
    FreeExpression(prepared);
  }
};

// The order is fixed: NextToken loads the first token before parsing starts, and the verifier then
// looks up the fields through the record. The caller owns the returned tree.
TVARNEXExprToken* ParseVerified(const std::string& text, const Record& record) {
  TVARNEXExprParser parser(nullptr);
  parser.SetErrorCode(kInvalidFilterError);
  parser.SetErrorContext("filter expression");
  parser.SetExpression(text);
  parser.NextToken();
  TVARNEXExprToken* root = parser.ParseExpression1(pmAllowExtPredicates);
  TVARNEXExprVerifier verifier(nullptr);
  verifier.SetOnVerifyField([&](TVARNEXExprToken* t) { return record.Verify(t); });
  verifier.VerifyExpression(root, true, true, false);
  return root;
}

void Prepare(Prepared& p, const std::string& text, bool caseInsensitive = false, bool noPartialMatch = false) {
  // Serves for verifying and preparing only. Matches loads the fields again from its own record,
  // so the name "x" has no part in later results.
  const Record record = NameRecord("x");
  p.source = ParseVerified(text, record);
  p.prepared = PrepareFilterExpression(p.source, 0, caseInsensitive, noPartialMatch,
                                       [&](void*, TVARNEXExprToken* t) { record.Load(t); });
}

// Reads the value buffer up to its terminating zero, so it suits text tokens only.
std::string Text(const TVARNEXExprToken* t) { return std::string(reinterpret_cast<const char*>(t->Value())); }

// Evaluation stores its result in the root token's own value, where a nonzero first byte means
// true. Fields are loaded through the callback on each call, so one tree can be tried against many
// records.
bool Matches(TVARNEXExprToken* tree, const Record& record) {
  EvaluateExpression(tree, nullptr, 0, [&](void*, TVARNEXExprToken* t) { record.Load(t); });
  return tree->Value()[0] != 0;
}

TEST(FilterPrepTest, TrailingStarBecomesAPrefixComparison) {
  Prepared p;
  Prepare(p, "Name = 'Sm*'");
  ASSERT_NE(p.prepared, nullptr);
  EXPECT_EQ(p.prepared->TokenType(), etCOMPARE);
  // The star is removed from the constant and the two characters left, "Sm", set the length to
  // compare.
  EXPECT_EQ(p.prepared->PartialLength(), 2);
  EXPECT_FALSE(p.prepared->CaseInsensitive());
  EXPECT_EQ(Text(p.prepared->RightExpToken()), "Sm");
  EXPECT_TRUE(Matches(p.prepared, NameRecord("Smith")));
  EXPECT_FALSE(Matches(p.prepared, NameRecord("smith")));
  // The constant must be linked to its new comparison node.
  EXPECT_EQ(p.prepared->RightExpToken()->UpperExpToken(), p.prepared);

  Prepared literal;
  // With partial matching turned off the star is an ordinary character, so only the name Sm*
  // itself matches and the partial length stays 0.
  Prepare(literal, "Name = 'Sm*'", false, true);
  EXPECT_EQ(literal.prepared->TokenType(), etCOMPARE);
  EXPECT_EQ(literal.prepared->PartialLength(), 0);
  EXPECT_FALSE(Matches(literal.prepared, NameRecord("Smith")));
  EXPECT_TRUE(Matches(literal.prepared, NameRecord("Sm*")));

  // A pattern of nothing but stars leaves no prefix to compare. The filter becomes a comparison of
  // booleans that is true for every name tried, or false for <>.
  Prepared all, none;
  Prepare(all, "Name = '*'");
  Prepare(none, "Name <> '**'");
  EXPECT_EQ(all.prepared->TokenType(), etBINARY);
  EXPECT_EQ(all.prepared->LeftExpToken()->DataType(), dtBoolean);
  for (const char* name : {"Smith", "", "*"}) {
    EXPECT_TRUE(Matches(all.prepared, NameRecord(name)));
    EXPECT_FALSE(Matches(none.prepared, NameRecord(name)));
  }

  Prepared ci;
  // The case option alone is enough to turn the node into etCOMPARE. Without it and without a
  // star, as in the last case here, the node remains etBINARY.
  Prepare(ci, "Name = 'smith'", true);
  EXPECT_EQ(ci.prepared->TokenType(), etCOMPARE);
  EXPECT_TRUE(ci.prepared->CaseInsensitive());
  EXPECT_EQ(ci.prepared->PartialLength(), 0);
  EXPECT_TRUE(Matches(ci.prepared, NameRecord("SMITH")));

  Prepared plain;
  Prepare(plain, "Name = 'smith'");
  EXPECT_EQ(plain.prepared->TokenType(), etBINARY);
}

TEST(FilterPrepTest, LikePatterns) {
  // A null prefix marks a pattern that must stay a LIKE. The partial length of such a row is not
  // checked.
  struct Row {
    const char* text;
    TVARNEXExprTokenType type;
    TVARNEXExprOperator op;
    int partial;
    const char* prefix;
  };
  // A pattern becomes a prefix comparison only if its wildcards all stand at the end. With ! as
  // escape, 'ab!%' ends in a literal percent sign and stays LIKE, while 'ab!%%' is a literal
  // percent sign followed by a wildcard, giving the prefix "ab%" of length 3.
  const Row rows[] = {
      {"Name LIKE 'ab%'", etCOMPARE, eoEQ, 2, "ab"},
      {"Name NOT LIKE 'ab%'", etCOMPARE, eoNE, 2, "ab"},
      {"Name LIKE 'ab%%'", etCOMPARE, eoEQ, 2, "ab"},
      {"Name LIKE 'a_b%'", etEXTBINARY, eoLIKE, 0, nullptr},
      {"Name LIKE '%ab'", etEXTBINARY, eoLIKE, 0, nullptr},
      {"Name LIKE 'a%b%'", etEXTBINARY, eoLIKE, 0, nullptr},
      {"Name LIKE '%'", etEXTBINARY, eoLIKE, 0, nullptr},
      {"Name LIKE 'ab!%' ESCAPE '!'", etEXTBINARY, eoLIKE, 0, nullptr},
      {"Name LIKE 'ab!%%' ESCAPE '!'", etCOMPARE, eoEQ, 3, "ab%"},
      {"Name LIKE 'a!!b%' ESCAPE '!'", etEXTBINARY, eoLIKE, 0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Prepared p;
    Prepare(p, r.text);
    ASSERT_NE(p.prepared, nullptr);
    EXPECT_EQ(p.prepared->TokenType(), r.type);
    EXPECT_EQ(p.prepared->TokenOperator(), r.op);
    if (r.prefix != nullptr) {
      EXPECT_EQ(p.prepared->PartialLength(), r.partial);
      EXPECT_EQ(Text(p.prepared->RightExpToken()), r.prefix);
      // The rewritten node keeps its operands on the left and right, so the argument list of the
      // LIKE must be empty.
      EXPECT_EQ(p.prepared->ArgumentCount(), 0);
    }
  }
}

TEST(FilterPrepTest, UpperLowerFoldingAndNil) {
  Prepared upper;
  // UPPER on both sides sets the case-insensitive flag, and the right side, having no column, is
  // already worked out to X.
  Prepare(upper, "UPPER(Name) = UPPER('x')");
  ASSERT_NE(upper.prepared, nullptr);
  EXPECT_TRUE(upper.prepared->CaseInsensitive());
  EXPECT_EQ(upper.prepared->RightExpToken()->TokenType(), etCONST);
  EXPECT_EQ(Text(upper.prepared->RightExpToken()), "X");

  Prepared clamp;
  // The constant takes the column's type. 70000 does not fit a small integer, so it is held at the
  // limit 32767 and marked invalid, which tells it apart from a genuine 32767.
  Prepare(clamp, "Small = 70000");
  const TVARNEXExprToken* c = clamp.prepared->RightExpToken();
  EXPECT_EQ(c->DataType(), dtSmallInt);
  EXPECT_TRUE(c->InvalidValue());
  int16_t v = 0;
  std::memcpy(&v, c->Value(), 2);
  EXPECT_EQ(v, 32767);

  Prepared folded;
  // No column is involved, so the whole filter shrinks to one constant: 1 = 2 is false, and NOT
  // makes it 1.
  Prepare(folded, "NOT (1 = 2)");
  EXPECT_EQ(folded.prepared->TokenType(), etCONST);
  EXPECT_EQ(folded.prepared->DataType(), dtBoolean);
  EXPECT_EQ(folded.prepared->Value()[0], 1);

  Prepared arith;
  // Only 2 * 3 can be folded, since Small is a column. The record then gives 5 + 6 = 11, which is
  // above 10.
  Prepare(arith, "Small + (2 * 3) > 10");
  EXPECT_EQ(arith.prepared->LeftExpToken()->RightExpToken()->TokenType(), etCONST);
  EXPECT_TRUE(Matches(arith.prepared, NameRecord("x")));

  auto* tuple = new TVARNEXExprToken;
  tuple->SetTokenType(etTUPLE);
  TVARNEXEvaluateFieldEvent none;
  // A lone tuple node cannot be prepared and gives null. The source still belongs to the caller,
  // who frees it below.
  EXPECT_EQ(PrepareFilterExpression(tuple, 0, false, false, none), nullptr);
  FreeExpression(tuple);
}

TEST(FilterPrepTest, TrailingWildcardRule) {
  struct Row {
    const char* pattern;
    char escape;
    bool expected;
  };
  // At least one wildcard is required and nothing else may follow the first. An escaped star is
  // literal: 'ab!*' has no wildcard, but in 'ab!**' the second star is one. Escape 0 means there
  // is none.
  const Row rows[] = {{"", 0, false},         {"*", 0, true},        {"***", 0, true},      {"*a", 0, false},
                      {"a*", 0, true},        {"a**", 0, true},      {"a*b*", 0, false},    {"ab", 0, false},
                      {"ab!*", '!', false},   {"ab!**", '!', true},  {"!*", '!', false}};
  for (const Row& r : rows) EXPECT_EQ(HasOnlyTrailingWildcard(r.pattern, '*', r.escape), r.expected) << r.pattern;
}

// Prepared and unprepared LIKE filters agree for random patterns and texts.
TEST(FilterPrepTest, PreparedAndUnpreparedAgree) {
  // The fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string alphabet = "ab%_!";
  const char* names[] = {"", "a", "ab", "abc", "b", "a%", "ab%c", "a!b", "ba", "aab"};
  int prefixes = 0;
  for (int round = 0; round < 400; ++round) {
    std::string pattern;
    const int n = 1 + int(random() % 5);
    for (int i = 0; i < n; ++i) pattern += alphabet[random() % alphabet.size()];
    // About half the patterns get a closing percent sign, which raises the number that can turn
    // into prefix comparisons.
    if (random() % 2) pattern += '%';
    for (bool negated : {false, true}) {
      const std::string text = std::string("Name ") + (negated ? "NOT " : "") + "LIKE '" + pattern + "' ESCAPE '!'";
      SCOPED_TRACE(text);
      Prepared p;
      Prepare(p, text);
      ASSERT_NE(p.prepared, nullptr);
      if (p.prepared->TokenType() == etCOMPARE) ++prefixes;
      for (const char* name : names) {
        const Record record = NameRecord(name);
        // The source tree is the reference here, so preparing must leave it fit for evaluation.
        EXPECT_EQ(Matches(p.source, record), Matches(p.prepared, record)) << name;
      }
    }
  }
  // Guards against an empty success: if hardly any filter were rewritten, the loop would mostly
  // compare LIKE with LIKE.
  EXPECT_GT(prefixes, 20);
}

}  // namespace
}  // namespace varnex
