// The expression parser: token rules, node shapes, error messages with their positions,
// nesting limits, and parse -> print -> parse round trips.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprverifier.h"

namespace varnex {
namespace {

// Parse runs with pmAllowExtPredicates alone unless told otherwise, so a parameter or a qualified
// name needs this set; under the default, "a = ?" and "t.a = 1" are rows of the error table below.
constexpr TVARNEXParseModifiers kSQLCondition = pmAllowExtPredicates | pmAllowParameters | pmAllowTableQualifier;
constexpr TVARNEXParseModifiers kAll = pmAllowAggregates | pmAllowAllFields | pmAllowExtPredicates |
                                       pmAllowParameters | pmAllowTableQualifier;

// Holds the result of one parse and owns the tree. Pass it by reference: a copy would hold the
// same root and free it a second time. A failed parse leaves root null and fills error, line and
// column instead.
struct Parsed {
  TVARNEXExprToken* root = nullptr;
  uint8_t next = 0;  // the token left for the caller
  std::string nextText;
  std::string error;
  uint32_t line = 0, column = 0;
  ~Parsed() { FreeExpression(root); }
};

// Turns the parser's own exception into fields a test can compare; another exception type would
// escape and fail the test. The parser is local, so the tree in out.root has to outlive it.
void Parse(Parsed& out, const std::string& text, TVARNEXParseModifiers options = pmAllowExtPredicates,
           uint32_t lineOffset = 1, int32_t columnOffset = 1) {
  TVARNEXExprParser parser(nullptr);
  parser.SetErrorCode(kInvalidFilterError);
  parser.SetErrorContext("filter expression");
  try {
    parser.SetExpression(text, lineOffset, columnOffset);
    parser.NextToken();
    out.root = parser.ParseExpression1(options);
    // ParseExpression1 returns at the first token it cannot use and does not insist on the end of
    // the text. Whoever needs the whole text consumed has to compare this with tkEnd.
    out.next = parser.Token();
    out.nextText = parser.TokenLiteralString();
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.ErrorCode(), kInvalidFilterError);
    out.error = e.Details().Message;
    out.line = e.Details().Line;
    out.column = e.Details().Column;
  }
}

const TVARNEXExprToken* Arg(const TVARNEXExprToken* t, int i) { return t->GetArgumentExpToken(i); }

TEST(ExprParserTest, NotEqualWrittenThreeWays) {
  for (const char* text : {"a <> b", "a >< b", "a < > b", "a </* c */> b"}) {
    SCOPED_TRACE(text);
    Parsed p;
    Parse(p, text);
    ASSERT_NE(p.root, nullptr) << p.error;
    EXPECT_EQ(p.root->TokenType(), etBINARY);
    EXPECT_EQ(p.root->TokenOperator(), eoNE);
    EXPECT_EQ(p.root->LeftExpToken()->FieldName(), "a");
    EXPECT_EQ(p.root->RightExpToken()->FieldName(), "b");
    EXPECT_EQ(p.next, tkEnd);
  }
  Parsed le;
  Parse(le, "a <= b");
  EXPECT_EQ(le.root->TokenOperator(), eoLE);
  EXPECT_EQ(le.root->TokenLiteral(), "<=");
  // To tell < from < > the parser has to look past the blank, yet the literal must come back as
  // the bare operator with nothing of that lookahead in it.
  Parsed lt;
  Parse(lt, "a < b");
  EXPECT_EQ(lt.root->TokenOperator(), eoLT);
  EXPECT_EQ(lt.root->TokenLiteral(), "<");
}

TEST(ExprParserTest, ComparisonIsNotAssociativeAndNotTakesOneComparison) {
  Parsed p;
  Parse(p, "a = b = c");
  ASSERT_NE(p.root, nullptr);
  // The first comparison is complete after b, so the parse ends there and the second = is left for
  // the caller.
  EXPECT_EQ(ExpressionToString(p.root), "a = b");
  EXPECT_EQ(p.next, '=');

  Parsed n;
  Parse(n, "NOT NOT a");
  ASSERT_NE(n.root, nullptr);
  // Only the first NOT is an operator. Its operand is a comparison, not another NOT, so the second
  // word is taken as a field name and a is left unread.
  EXPECT_EQ(n.root->TokenOperator(), eoNOT);
  EXPECT_EQ(n.root->LeftExpToken()->TokenType(), etFIELD);
  EXPECT_EQ(n.root->LeftExpToken()->FieldName(), "NOT");
  EXPECT_EQ(n.next, tkIdentifier);
  EXPECT_EQ(n.nextText, "a");
}

TEST(ExprParserTest, LiteralsAndNames) {
  struct Row {
    const char* text;
    TVARNEXExprTokenType type;
    uint8_t dataType;
    const char* valueOrName;
    bool isNull;
  };
  // The first closing bracket ends a bracketed name and the blank before it is dropped, while a
  // doubled double quote stands for one quote inside the name. #65 is the character with code 65,
  // an A. Brackets turn the keyword LEFT into a plain name.
  const Row rows[] = {
      {"'it''s'", etCONST, dtString, "it's", false},
      {"''", etCONST, dtString, "", true},
      {"#65", etCONST, dtString, "A", false},
      {"[my ]]name]", etFIELD, 0, "my", false},
      {"\"a \"\"b\"\"\"", etFIELD, 0, "a \"b\"", false},
      {"[LEFT]", etFIELD, 0, "LEFT", false},
      {"\xC4rger", etFIELD, 0, "\xC4rger", false},
      {"a$b@c!", etFIELD, 0, "a$b@c!", false},
      {"TRUE", etCONST, dtBoolean, "", false},
      {"NULL", etCONST, 0, "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Parsed p;
    Parse(p, r.text);
    ASSERT_NE(p.root, nullptr) << p.error;
    EXPECT_EQ(p.root->TokenType(), r.type);
    EXPECT_EQ(p.root->DataType(), r.dataType);
    EXPECT_EQ(p.root->IsNull(), r.isNull);
    if (r.type == etFIELD) {
      EXPECT_EQ(p.root->FieldName(), r.valueOrName);
    }
    if (r.type == etCONST && r.dataType == dtString) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.root->Value())), r.valueOrName);
    }
  }
  Parsed bracket;
  Parse(bracket, "[my ]]name]");
  EXPECT_EQ(bracket.next, ']');
}

TEST(ExprParserTest, NumberBoundaries) {
  struct Row {
    const char* text;
    uint8_t type;
  };
  // Size decides the type of a whole number: 2147483647 is the largest signed 32 bit value and one
  // more moves to 64 bits, while a number beyond 9223372036854775807 falls to floating point. A
  // decimal point or an exponent gives dtFloat however small the value.
  const Row rows[] = {{"2147483647", dtInteger},           {"2147483648", dtLargeInt},
                      {"9223372036854775807", dtLargeInt}, {"12345678901234567890", dtFloat},
                      {"1.5e+3", dtFloat},                 {".5", dtFloat},
                      {"1E-2", dtFloat}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Parsed p;
    Parse(p, r.text);
    ASSERT_NE(p.root, nullptr) << p.error;
    EXPECT_EQ(p.root->DataType(), r.type);
    EXPECT_EQ(p.next, tkEnd);
  }
  Parsed minus;
  Parse(minus, "1-2");
  ASSERT_NE(minus.root, nullptr);
  EXPECT_EQ(minus.root->TokenOperator(), eoSUB);
  EXPECT_EQ(minus.root->LeftExpToken()->DataType(), dtInteger);
}

TEST(ExprParserTest, NodeShapes) {
  Parsed c;
  Parse(c, "CASE x WHEN 1 THEN 'a' END");
  ASSERT_NE(c.root, nullptr) << c.error;
  EXPECT_EQ(c.root->TokenOperator(), eoCASE);
  // Argument 0 holds the conditions and argument 1 the results. The form with an operand is
  // rewritten, so WHEN 1 becomes x = 1. The results have one entry more for the ELSE value; with
  // no ELSE written a NULL constant fills it, giving 1 and 2 here.
  const TVARNEXExprToken* options = Arg(c.root, 0);
  const TVARNEXExprToken* results = Arg(c.root, 1);
  ASSERT_EQ(options->ArgumentCount(), 1);
  EXPECT_EQ(Arg(options, 0)->TokenOperator(), eoEQ);
  EXPECT_EQ(Arg(options, 0)->LeftExpToken()->FieldName(), "x");
  ASSERT_EQ(results->ArgumentCount(), 2);
  EXPECT_TRUE(Arg(results, 1)->IsNull());
  EXPECT_EQ(Arg(results, 1)->TokenLiteral(), "NULL");

  Parsed like;
  Parse(like, "a NOT LIKE 'x%' ESCAPE '!'");
  ASSERT_NE(like.root, nullptr) << like.error;
  EXPECT_EQ(like.root->TokenOperator(), eoNOTLIKE);
  EXPECT_EQ(like.root->TokenLiteral(), "NOT LIKE");
  EXPECT_EQ(like.root->ArgumentCount(), 3);

  Parsed is;
  Parse(is, "a IS  NOT NULL");
  ASSERT_NE(is.root, nullptr);
  // IS NOT NULL becomes an ordinary inequality with a null constant on the right. The literal
  // keeps the source text, both blanks included, so code must go by the operator and not by the
  // literal.
  EXPECT_EQ(is.root->TokenOperator(), eoNE);
  EXPECT_EQ(is.root->TokenLiteral(), "IS  NOT NULL");
  EXPECT_TRUE(is.root->RightExpToken()->IsNull());

  Parsed trim;
  Parse(trim, "RTRIM(a)");
  ASSERT_NE(trim.root, nullptr);
  EXPECT_EQ(trim.root->TokenOperator(), eoTRIMTRAILING);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Arg(trim.root, 0)->Value())), " ");

  Parsed q;
  Parse(q, "\"t.dat\".a = ?", kSQLCondition);
  ASSERT_NE(q.root, nullptr) << q.error;
  // The extension is dropped from a quoted table name: "t.dat" gives the alias t. The literal
  // still shows the qualifier as written.
  EXPECT_EQ(q.root->LeftExpToken()->SourceAlias(), "t");
  EXPECT_EQ(q.root->LeftExpToken()->FieldName(), "a");
  EXPECT_EQ(q.root->LeftExpToken()->TokenLiteral(), "\"t.dat\".a");
  EXPECT_TRUE(q.root->RightExpToken()->IsParameter());

  Parsed sign;
  Parse(sign, "-a");
  EXPECT_EQ(sign.root->TokenLiteral(), "-a");

  Parsed count;
  Parse(count, "COUNT(*)", kAll);
  ASSERT_NE(count.root, nullptr) << count.error;
  // The star of COUNT(*) is kept as a field of that name. It needs kAll, since a bare * is an
  // error under the default options.
  EXPECT_EQ(Arg(count.root, 0)->FieldName(), "*");

  Parsed cast;
  Parse(cast, "CAST(a AS DECIMAL(10, 2))");
  ASSERT_NE(cast.root, nullptr) << cast.error;
  EXPECT_EQ(cast.root->DataType(), dtBCD);
  EXPECT_EQ(cast.root->ArgumentCount(), 3);
  Parsed ident;
  Parse(ident, "CAST(a AS INTEGER IDENTITY)");
  ASSERT_NE(ident.root, nullptr) << ident.error;
  EXPECT_EQ(ident.root->SubType(), stAutoInc);
}

// line and column count from 1 and mark the start of the offending token. At the end of the text
// that is one past the last character: "UPPER(a" has 7 characters, so its missing parenthesis is
// reported at column 8.
struct ErrorRow {
  const char* text;
  const char* message;
  uint32_t line, column;
};

TEST(ExprParserTest, ErrorsGiveTheMessageAndPosition) {
  // clang-format off
  const ErrorRow rows[] = {
      {"a = ", "Missing expression in filter expression", 1, 5},
      {"UPPER(a", "Missing ) in filter expression", 1, 8},
      {"UPPER(a, b)", "Expected ) but instead found , in filter expression", 1, 8},
      {"'abc", "Expected ' but instead found 'abc in filter expression", 1, 1},
      {"[abc\n]", "Expected ] but instead found [abc in filter expression", 1, 1},
      {"#256", "Expected character constant but instead found #256 in filter expression", 1, 1},
      {"#", "Expected character constant but instead found # in filter expression", 1, 1},
      {"1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 1},
      {"a = ?", "Invalid expression ? found  in filter expression", 1, 5},
      {"t.a = 1", "Invalid expression . found  in filter expression", 1, 2},
      {"x IN (SELECT a FROM t)", "Invalid expression SELECT found  in filter expression", 1, 7},
      {"a = 1 /* open", "Expected / but instead found /* open in filter expression", 1, 7},
      {"SUM(a) > 1", "Invalid expression SUM found  in filter expression", 1, 1},
      {"a NOT b", "Expected expression but instead found b in filter expression", 1, 7},
      {"a IS 5", "Expected NULL or NOT but instead found 5 in filter expression", 1, 6},
      {"a IS NOT 5", "Expected NULL but instead found 5 in filter expression", 1, 10},
      {"a BETWEEN 1 OR 2", "Expected AND but instead found OR in filter expression", 1, 13},
      {"CASE WHEN a THEN 1", "Missing END in filter expression", 1, 19},
      {"CASE a END", "Expected WHEN but instead found END in filter expression", 1, 8},
      {"EXTRACT(CENTURY FROM d)", "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or "
                                  "MSECOND but instead found CENTURY in filter expression", 1, 9},
      {"LEFT(a; 2)", "Expected FOR or , but instead found ; in filter expression", 1, 7},
      {"MOD(a 2)", "Expected , but instead found 2 in filter expression", 1, 7},
      {"a | b", "Expected | but instead found b in filter expression", 1, 5},
      {"CAST(a AS TEXT)", "Expected SQL data type but instead found TEXT in filter expression", 1, 11},
      {"- - 1", "Expected expression but instead found - in filter expression", 1, 3},
      {"*", "Invalid expression * found  in filter expression", 1, 1},
      {"a = 1\r\nAND\n  b = ", "Missing expression in filter expression", 3, 7},
  };
  // clang-format on
  for (const ErrorRow& r : rows) {
    SCOPED_TRACE(r.text);
    Parsed p;
    Parse(p, r.text);
    EXPECT_EQ(p.root, nullptr);
    EXPECT_EQ(p.error, r.message);
    EXPECT_EQ(p.line, r.line);
    EXPECT_EQ(p.column, r.column);
  }
}

TEST(ExprParserTest, LinesAndColumnsCountFromTheCallersOffsets) {
  Parsed first;
  Parse(first, "  = 1", pmAllowExtPredicates, 5, 10);
  EXPECT_EQ(first.line, 5u);
  // The column offset counts on the first line only. The = stands 2 characters in, giving 10 + 2 =
  // 12.
  EXPECT_EQ(first.column, 12u);
  Parsed later;
  Parse(later, "a = 1 AND\r\n\r\n   b = ", pmAllowExtPredicates, 5, 10);
  EXPECT_EQ(later.error, "Missing expression in filter expression");
  EXPECT_EQ(later.line, 7u);
  EXPECT_EQ(later.column, 8u);
  // A line comment runs to the end of its line.
  Parsed comment;
  Parse(comment, "a = 1 -- and more\r\nOR b", pmAllowExtPredicates);
  ASSERT_NE(comment.root, nullptr);
  EXPECT_EQ(comment.root->TokenOperator(), eoOR);
  EXPECT_EQ(comment.root->RightExpToken()->Line(), 2);
  EXPECT_EQ(comment.root->RightExpToken()->Column(), 4);
}

// Depth can come from parentheses, from calls, or from a long flat sum, where each operator adds a
// level to the tree. All of these have to end in an ordinary error before recursion exhausts the
// stack.
TEST(ExprParserTest, DeepNestingIsAParseErrorNotACrash) {
  for (const std::string& text : {std::string(100000, '(') + "1" + std::string(100000, ')'),
                                  "1" + std::string() + [] {
                                    std::string s;
                                    for (int i = 0; i < 5000; ++i) s += " + 1";
                                    return s;
                                  }(),
                                  [] {
                                    std::string s;
                                    // None of these calls is closed, so the depth limit has to
                                    // strike first; reaching the end of the text would give
                                    // another message.
                                    for (int i = 0; i < 3000; ++i) s += "UPPER(";
                                    return s + "a";
                                  }(),
                                  [] {
                                    std::string s;
                                    for (int i = 0; i < 3000; ++i) s += "- ";
                                    return s + "1";
                                  }()}) {
    Parsed p;
    Parse(p, text);
    EXPECT_EQ(p.root, nullptr);
    // The row of minus signs is refused at its second sign, as "- - 1" is in the error table, so
    // it does not get deep and that message is accepted as well.
    EXPECT_TRUE(p.error == "Expression nested too deeply in filter expression" ||
                p.error == "Expected expression but instead found - in filter expression")
        << p.error;
  }
  // Within the limits a long chain parses and its tree stays packable.
  std::string chain = "a = 0";
  for (int i = 1; i < 500; ++i) chain += " OR a = " + std::to_string(i);
  Parsed ok;
  Parse(ok, chain);
  ASSERT_NE(ok.root, nullptr) << ok.error;
  std::vector<uint8_t> packed;
  ASSERT_GT(PackExpression(ok.root, packed), 0);
  TVARNEXExprToken* back = nullptr;
  UnpackExpression(packed.data(), packed.size(), back);
  EXPECT_TRUE(ExpressionsEqual(ok.root, back));
  FreeExpression(back);
}

// The printer writes no parentheses, no ESCAPE word and no CASE form, so the round trip covers the trees
// it can write back; both sides are verified so that CAST prints its sized type.
TEST(ExprParserTest, PrintedTreesParseBackToTheSameTree) {
  const char* texts[] = {
      "a = 1 AND b <> 'x' OR NOT c > 2.5",
      "a + b * c - d / e MOD 3",
      "-a + +b",
      "x IN (1, 2, 3) AND y NOT IN ('a')",
      "n LIKE 'ab%' OR n NOT LIKE '%c'",
      "d BETWEEN 1 AND 5",
      "a IS NULL OR b IS NOT NULL",
      "UPPER(n) = LOWER(m)",
      "SUBSTRING(n FROM 2 FOR 3)",
      "TRIM(LEADING 'x' FROM n)",
      "EXTRACT(YEAR FROM d) = 2020",
      "CAST(a AS VARCHAR(20))",
      "IF(a > 1 THEN 'y' ELSE 'n')",
      "COALESCE(a, b, 0)",
      "REPLACE('a' WITH 'b' IN n) || 'x'",
      "POS('a' IN n) + LENGTH(n)",
      "ROUND(f, 2) + TRUNC(f) + ABS(f) + SIGN(f)",
      "POWER(2, 3) + ATAN2(1, 2) + MOD(7, 2) + PI",
      "LEFT(n, 2) + RIGHT(n, 2) + REPEAT(n, 2) + CONCAT(n, m)",
      "IFNULL(a, 1, 2) + 1",
      "CURRENT_DATE + 1",
      "#65 = 'A'",
      "[my field] = \"other field\"",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Parsed first;
    Parse(first, text);
    ASSERT_NE(first.root, nullptr) << first.error;
    // Without this check a text read only in part could pass: "a = b = c" would yield a = b, print
    // as that and match itself.
    EXPECT_EQ(first.next, tkEnd);
    TVARNEXExprVerifier verifier(nullptr);
    verifier.VerifyExpression(first.root, false, true, false);
    const std::string printed = ExpressionToString(first.root);
    Parsed second;
    Parse(second, printed);
    ASSERT_NE(second.root, nullptr) << printed << ": " << second.error;
    verifier.VerifyExpression(second.root, false, true, false);
    // Trees are compared, not texts, so the printer may choose another spelling as long as it
    // reads back as the same tree.
    EXPECT_TRUE(ExpressionsEqual(first.root, second.root)) << printed;
  }
}

// Random bytes and random soups of the language's tokens: a tree or a parse error,
// never a crash, a hang or a leak (the suite also runs this under AddressSanitizer).
TEST(ExprParserTest, RandomInputGivesATreeOrAParseError) {
  std::mt19937 random(12345);
  const char* words[] = {"(", ")", "a", "1", "2.5", "'x'", "'", "\"", "[", "]", "NOT", "AND", "OR", "=", "<", ">",
                         "+", "-", "*", "/", "|", "LIKE", "IN", "BETWEEN", "IS", "NULL", "CASE", "WHEN", "THEN",
                         "ELSE", "END", "UPPER", "SUBSTRING", "FROM", "FOR", ",", "CAST", "AS", "VARCHAR",
                         "EXTRACT", "YEAR", "?", ".", "#", "#65", "/*", "*/", "--", "\r\n", "\n", "IF", "TRIM",
                         "LEADING", "COUNT", "*", "SELECT", "ESCAPE", "E", "1e", "1.2.3", "\x01", "\xFF"};
  int trees = 0, errors = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = int(random() % 40);
    if (round % 3 == 0) {
      // One round in three uses up to 39 * 4 = 156 arbitrary bytes, zero bytes among them; the
      // others string together up to 39 words.
      for (int i = 0; i < n * 4; ++i) text += char(random() % 256);
    } else {
      for (int i = 0; i < n; ++i) {
        text += words[random() % std::size(words)];
        // A blank follows only about half of the words, so neighbours can merge into new tokens: 1
        // and 2.5 become 12.5.
        if (random() % 2) text += ' ';
      }
    }
    Parsed p;
    // With kAll the parameter, aggregate, qualifier and star branches are reachable too.
    Parse(p, text, kAll);
    (p.root != nullptr ? trees : errors)++;
    if (p.root != nullptr) ExpressionToString(p.root);
  }
  EXPECT_GT(trees, 0);
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace varnex
