// Evaluation details beyond single results: short cuts, the field callback, compare
// nodes, custom functions and their parameter records, the clock, and the verifier's
// parameter typing and condition rewrite.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/support/tests/expr_harness.h"
#include "engine/support/tests/expr_builders.h"
#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_operators.h"

namespace varnex {
namespace {

using namespace testing_expr;
using namespace testing_trees;

// Reads the first token by hand because ParseExpression1 starts from the current one. The returned
// tree outlives the parser, which ends with this call; callers hand it to a Tree.
TVARNEXExprToken* ParseText(const std::string& text, TVARNEXParseModifiers options = pmAllowExtPredicates) {
  TVARNEXExprParser parser(nullptr);
  parser.SetErrorCode(kInvalidFilterError);
  parser.SetErrorContext("filter expression");
  parser.SetExpression(text);
  parser.NextToken();
  return parser.ParseExpression1(options);
}

// AND and OR skip the right operand once the left one decides. The callback runs when a column
// value is needed, so a count of 0 shows that B was never loaded. The verifier still looks B up
// beforehand.
TEST(EvaluateTest, AndOrStopOnceTheResultIsKnown) {
  Record record;
  record.columns["B"] = BoolCol(true);
  for (const char* text : {"FALSE AND B", "TRUE OR B"}) {
    Tree t(ParseText(text));
    TVARNEXExprVerifier verifier(nullptr);
    verifier.SetOnVerifyField([&](TVARNEXExprToken* f) { return record.Verify(f); });
    verifier.VerifyExpression(t.root, false, true, false);
    int calls = 0;
    EvaluateExpression(t.root, nullptr, 0, [&](void*, TVARNEXExprToken*) { ++calls; });
    EXPECT_EQ(calls, 0) << text;
    EXPECT_EQ(ValueText(*t.root), std::string(text)[0] == 'F' ? "FALSE" : "TRUE");
  }
}

TEST(EvaluateTest, ColumnWithoutCallbackIsAnInternalError) {
  Tree t(Field("Name", dtString, 21));
  try {
    // An empty callback is accepted as long as no column has to be loaded, as the sub-query test
    // below relies on.
    EvaluateExpression(t.root, nullptr, 0, {});
    FAIL();
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.ErrorCode(), kSQLParseError);
    EXPECT_EQ(e.Details().Message, "Internal error: Column \"Name\" specified illegally");
    EXPECT_EQ(e.Details().Line, 0u);
  }
}

// The partial length limits the comparison to that many leading characters: with 2, "Smith" equals
// "Sm", while 0 compares whole texts. Trailing blanks count, so "abc" and "abc " differ.
TEST(EvaluateTest, CompareNodeHonoursCaseAndPrefix) {
  struct Row {
    const char* left;
    const char* right;
    bool caseInsensitive;
    uint16_t partial;
    TVARNEXExprOperator op;
    bool expected;
  };
  const Row rows[] = {{"abc", "ABC", true, 0, eoEQ, true},   {"abc", "ABC", false, 0, eoEQ, false},
                      {"Smith", "Sm", false, 2, eoEQ, true}, {"Sx", "Sm", false, 2, eoNE, true},
                      {"abc", "abc ", false, 0, eoEQ, false}};
  for (const Row& r : rows) {
    Tree l(Str(r.left)), rt(Str(r.right));
    TVARNEXExprToken result;
    result.SetDataType(dtBoolean);
    result.SetDataSize(2);
    EvaluateCompareOperator(r.op, r.partial, r.caseInsensitive, *l.root, *rt.root, result, 0);
    EXPECT_EQ(result.Value()[0] != 0, r.expected) << r.left << " " << r.right;
    // The plain two-operand node is always case-sensitive and whole.
    EvaluateBinaryOperator(eoEQ, *l.root, *rt.root, result, 0);
    EXPECT_EQ(result.Value()[0] != 0, std::string(r.left) == r.right);
  }
  // The low byte of 0x100 is 0, so a test of that byte alone would call the value false.
  EXPECT_EQ(NormalizeBoolean(0x100), 1);
  EXPECT_EQ(SignOfInteger(-5), -1);
}

// A custom function registry double: FOO(string, integer) -> integer.
struct FakeServices : TVARNEXExprServices {
  // Serves as an address to hand out as a definition. Its content does not matter, since
  // DescribeFunction ignores its argument and returns a fixed signature.
  struct Definition {} foo;
  std::vector<uint8_t> params, definitions;
  std::string name;
  int paramCount = 0;
  // False leaves the result bytes empty, which the evaluator turns into NULL.
  bool answer = true;
  const TVARNEXFunctionDefinition* FunctionDefinitionByName(const std::string& n) override {
    return SameTextValues(n, "FOO") ? reinterpret_cast<const TVARNEXFunctionDefinition*>(&foo) : nullptr;
  }
  TVARNEXFunctionSignature DescribeFunction(const TVARNEXFunctionDefinition*) override {
    return {"FOO", dtInteger, 0, {{dtString, 0}, {dtInteger, 0}}};
  }
  void CustomFunction(const std::string& upper, int count, const void* p, const uint8_t* defs, uint8_t, uint8_t,
                      std::vector<uint8_t>& result) override {
    name = upper;
    paramCount = count;
    // The parameter block comes without a length, so its size is added up from the definitions: a
    // 16-bit size at offset 169, plus one indicator byte per slot. For a text of 21 and an integer
    // of 4 that is 22 + 5 = 27 bytes.
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
      uint16_t size = 0;
      std::memcpy(&size, defs + i * kParamDefinitionSize + 169, 2);
      total += size + 1u;
    }
    params.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + total);
    definitions.assign(defs, defs + count * kParamDefinitionSize);
    if (answer) result = {42, 0, 0, 0};
  }
};

TEST(EvaluateTest, CustomFunctionReceivesItsParameterRecords) {
  FakeServices services;
  SetExprServices(&services);
  Record record;
  record.columns["N"] = TextCol("ab  ", 21);
  Tree t(ParseText("foo(N, 7)"));
  TVARNEXExprVerifier verifier(nullptr);
  verifier.SetOnVerifyField([&](TVARNEXExprToken* f) { return record.Verify(f); });
  verifier.VerifyExpression(t.root, false, true, false);
  auto load = [&](void*, TVARNEXExprToken* f) { record.Load(f); };
  EvaluateExpression(t.root, nullptr, 0, load);
  EXPECT_EQ(ValueText(*t.root), "42");
  EXPECT_EQ(services.name, "FOO");
  ASSERT_EQ(services.paramCount, 2);
  const uint8_t* d1 = services.definitions.data();
  const uint8_t* d2 = d1 + kParamDefinitionSize;
  EXPECT_EQ(d1[0], 1);
  // A definition holds its name as a length byte and text, the type at 164, the size at 169 and
  // the slot's offset at 172. The column's name is joined with its position, while the constant is
  // named by position alone. The second slot starts at 22, behind one indicator byte and 21 bytes
  // of text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d1 + 3), d1[2]), "_N_1");
  EXPECT_EQ(d1[164], dtString);
  EXPECT_EQ(d1[169] | (d1[170] << 8), 21);
  EXPECT_EQ(d1[172] | (d1[173] << 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d2 + 3), d2[2]), "Param_2");
  EXPECT_EQ(d2[164], dtInteger);
  EXPECT_EQ(d2[172] | (d2[173] << 8), 22);
  // Slot 1: indicator and the text without its trailing blanks; slot 2: the integer 7.
  EXPECT_EQ(services.params[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&services.params[1])), "ab");
  EXPECT_EQ(services.params[22], 1);
  EXPECT_EQ(services.params[23], 7);

  record.columns["N"] = TextCol("   ", 21);
  // The column itself is not NULL, so the indicator 0 comes from a text that is empty once its
  // blanks are cut.
  record.columns["N"].isNull = false;
  EvaluateExpression(t.root, nullptr, 0, load);
  EXPECT_EQ(services.params[0], 0);  // blanks only

  services.answer = false;
  EvaluateExpression(t.root, nullptr, 0, load);
  EXPECT_TRUE(t.root->IsNull());
  // The registered pointer refers to a local object, so it must be cleared before the function
  // ends.
  SetExprServices(nullptr);
}

// A statement layer double: "SELECT ..." up to ")" is the sub-query; it has rows when the
// node's value is 7.
struct SubQueryServices : TVARNEXExprServices {
  TVARNEXBaseObject query;
  int asked = 0;
  // Stops at the closing bracket without taking it, leaving it to the parser that called. The end
  // token stops the loop for text with no bracket.
  TVARNEXBaseObject* ParseSubQuery(TVARNEXExprParser& parser, TVARNEXBaseObject*, TVARNEXBaseObject*) override {
    while (parser.Token() != ')' && parser.Token() != tkEnd) parser.NextToken();
    return &query;
  }
  std::string SubQueryText(TVARNEXBaseObject*) override { return "SELECT x FROM t"; }
  // The left operand of IN is the node's first argument, read here as a 4-byte integer.
  bool SubSelectHasRows(TVARNEXBaseObject* subQuery, TVARNEXExprToken* node) override {
    ++asked;
    int32_t v = 0;
    std::memcpy(&v, node->GetArgumentExpToken(0)->Value(), 4);
    return subQuery == &query && v == 7;
  }
};

TEST(EvaluateTest, SubSelectsGoThroughTheStatementLayer) {
  SubQueryServices services;
  SetExprServices(&services);
  Tree in(ParseText("7 IN (SELECT x FROM t)", pmAllowExtPredicates | pmAllowSubSelects));
  Tree notIn(ParseText("7 NOT IN (SELECT x FROM t)", pmAllowExtPredicates | pmAllowSubSelects));
  ASSERT_EQ(in.root->TokenOperator(), eoSUBIN);
  EXPECT_EQ(in.root->GetArgumentExpToken(1)->TokenLiteral(), "SELECT x FROM t");
  EvaluateExpression(in.root, nullptr, 0, {});
  EvaluateExpression(notIn.root, nullptr, 0, {});
  EXPECT_EQ(ValueText(*in.root), "TRUE");
  EXPECT_EQ(ValueText(*notIn.root), "FALSE");
  // One question per evaluation. Both nodes get the same answer from the double, so NOT IN is
  // negated outside the statement layer.
  EXPECT_EQ(services.asked, 2);
  SetExprServices(nullptr);
}

TEST(EvaluateTest, CurrentDateAndTimeReadTheReplaceableClock) {
  TVARNEXDateTime now = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, now));
  now += 0.5;  // noon
  SetClockSource([now](bool) { return now; });
  Record record;
  EXPECT_EQ(RunExpression("CURRENT_DATE", record).value, "2024-02-29");
  // The time is a count of milliseconds since midnight: 12 * 3600000.
  EXPECT_EQ(RunExpression("CURRENT_TIME", record).value, "43200000");
  EXPECT_EQ(RunExpression("EXTRACT(HOUR FROM CURRENT_TIMESTAMP)", record).value, "12");
  SetClockSource({});
}

// The verifier gives a parameter the type of the other operand: I = ? makes it an integer. With a
// parameter on both sides there is nothing to go by, and the error names the context set on the
// verifier. In SUBSTRING the role decides instead: the first argument becomes a string of 512
// bytes, the other two become 4-byte integers.
TEST(VerifierTest, ParametersTakeTheirNeighboursTypes) {
  Record record;
  record.columns["I"] = IntCol(1);
  TVARNEXExprVerifier verifier(nullptr);
  verifier.SetErrorContext("SQL statement");
  verifier.SetOnVerifyField([&](TVARNEXExprToken* f) { return record.Verify(f); });
  constexpr TVARNEXParseModifiers kCondition = pmAllowExtPredicates | pmAllowParameters;
  Tree field(ParseText("I = ?", kCondition));
  verifier.VerifyExpression(field.root, true, false, true);
  EXPECT_EQ(field.root->RightExpToken()->DataType(), dtInteger);

  Tree two(ParseText("? = ?", kCondition));
  try {
    verifier.VerifyExpression(two.root, true, false, true);
    FAIL();
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.Details().Message, "Cannot infer parameter type in SQL statement");
  }

  Tree sub(ParseText("SUBSTRING(? FROM ? FOR ?)", kCondition));
  verifier.VerifyExpression(sub.root, false, false, true);
  for (int i = 0; i < 3; ++i) {
    const TVARNEXExprToken* a = sub.root->GetArgumentExpToken(i);
    EXPECT_EQ(a->DataType(), i == 0 ? dtString : dtInteger);
    EXPECT_EQ(a->DataSize(), i == 0 ? 512 : 4);
  }

  // A string literal beside a date column is turned by the verifier into a date constant holding a
  // 4-byte day number.
  Tree date(ParseText("D = '2024-02-29'"));
  // Adding the column after parsing is early enough, because it is the verifier's callback that
  // looks it up.
  record.columns["D"] = IntCol(0, dtDate);
  verifier.VerifyExpression(date.root, false, true, false);
  int32_t day = 0;
  std::memcpy(&day, date.root->RightExpToken()->Value(), 4);
  EXPECT_EQ(date.root->RightExpToken()->DataType(), dtDate);
  EXPECT_EQ(day, DayNumberOfDate(2024, 2, 29));
}

// A bare Boolean column used as a condition becomes a comparison with TRUE, under NOT and within
// AND as well. The condition inside IF stays as written, and an expression that is already a
// comparison gets no second one.
TEST(VerifierTest, BooleanConditionsBecomeComparisonsWithTrue) {
  Record record;
  record.columns["Active"] = BoolCol(true);
  struct Row {
    const char* text;
    const char* printed;
  };
  const Row rows[] = {{"Active", "Active = TRUE"},
                      {"NOT Active", "NOT Active = TRUE"},
                      {"Active AND NOT Active", "Active = TRUE AND NOT Active = TRUE"},
                      {"IF(Active, 1, 2) = 1", "IF(Active,1,2) = 1"}};
  for (const Row& r : rows) {
    Tree t(ParseText(r.text));
    TVARNEXExprVerifier verifier(nullptr);
    verifier.SetOnVerifyField([&](TVARNEXExprToken* f) { return record.Verify(f); });
    verifier.VerifyExpression(t.root, true, true, false);
    EXPECT_EQ(ExpressionToString(t.root), r.printed);
    EvaluateExpression(t.root, nullptr, 0, [&](void*, TVARNEXExprToken* f) { record.Load(f); });
    EXPECT_EQ(t.root->DataType(), dtBoolean);
  }
  EXPECT_EQ(TypeListText(TVARNEXDataTypeSet().set(dtBoolean), TVARNEXDataTypeSet().set(0)), "NULL, Boolean expression");
  TVARNEXTokenTypeSet kinds;
  kinds.set(etFIELD);
  kinds.set(etCONST);
  EXPECT_EQ(TokenTypeListText(kinds), "column name, or constant value");
}

}  // namespace
}  // namespace varnex
