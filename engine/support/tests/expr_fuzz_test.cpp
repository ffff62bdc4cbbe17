// Random text through the parser, verifier, evaluator and filter preparation, built with
// AddressSanitizer and UndefinedBehaviorSanitizer: every input gives a result or an engine
// error, never a crash, an overflow or a leak.
#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <string>

#include "engine/support/tests/expr_harness.h"
#include "engine/support/varnexlb_filterprep.h"
#include "engine/support/varnexlb_importparser.h"

namespace varnex {
namespace {

using namespace testing_expr;

// Drives the expression code and the import tokenizer with generated, damaged or oversized input,
// where an EVARNEXSupportError is as acceptable as a result. One test joins random picks from this
// word list, or raw bytes, and takes them through parsing, verifying, evaluating and filter
// preparation. Another overwrites bytes in packed trees before unpacking them, and the last two
// cover extreme nesting and import text. Trees are declared outside the try blocks so they can be
// freed after an error. The first two tests also count their successes, because rejecting every
// input would otherwise pass.
const char* const kWords[] = {
    "(", ")", ",", "I", "S", "L", "F", "B", "N", "E", "D", "T", "TS", "A", "M", "1", "0", "-1", "2147483647",
    "9223372036854775807", "1e308", "2.5", "'x'", "'%a_'", "''", "NULL", "TRUE", "NOT", "AND", "OR", "=", "<>",
    "<", ">", "<=", ">=", "+", "-", "*", "/", "MOD", "||", "LIKE", "ESCAPE", "'!'", "IN", "BETWEEN", "IS", "CASE",
    "WHEN", "THEN", "ELSE", "END", "UPPER(", "LOWER(", "SUBSTRING(", "FROM", "FOR", "REPLACE(", "WITH", "POS(",
    "OCCURS(", "TRIM(", "LEADING", "BOTH", "LENGTH(", "LEFT(", "RIGHT(", "REPEAT(", "CONCAT(", "CAST(", "AS",
    "VARCHAR(10)", "INTEGER", "DATE", "DECIMAL(10,2)", "EXTRACT(", "YEAR", "HOUR", "ABS(", "ROUND(", "TRUNC(",
    "MOD(", "SQRT(", "LOG(", "POWER(", "CEILING(", "FLOOR(", "SIGN(", "RAND(", "PI", "IF(", "IFNULL(", "NULLIF(",
    "COALESCE(", "CURRENT_DATE", "CURRENT_GUID", "#65", "?", "*", "'2020-01-01'", "DAYSFROMMSECS(", "ACOS(",
    "W", "-2147483648", "'2147483647'", "SMALLINT", "WORD", "LARGEINT", "TIMESTAMP", "TIME", "BOOLEAN", "MONEY",
    "BYTES(4)", "CHAR(3)", "YEARSFROMMSECS(", "MSECSFROMMSECS(", "ATAN2(", "DEGREES(", "TRUNCATE(", "TRAILING",
    "LTRIM(", "9223372036854775808", "'10:30'", "'2020-01-01 10:00'", "DAYOFWEEK", "WEEK", "MSECOND", "TO",
};

TEST(ExprFuzz, RandomExpressionsNeverCrash) {
  const Record record = EveryTypeRecord();
  auto load = [&](void*, TVARNEXExprToken* t) { record.Load(t); };
  // The seed is fixed and the draws are reduced with %, not with a library distribution, so each
  // run produces the same texts and a failing round can be repeated.
  std::mt19937 random(20261219);
  int evaluated = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int n = 1 + int(random() % 30);
    // Every fifth round, 800 of the 4000, uses raw bytes instead of words. With n from 1 to 30
    // that gives 3 to 90 bytes, zero bytes included.
    if (round % 5 == 0) {
      for (int i = 0; i < n * 3; ++i) text += char(random() % 256);
    } else {
      for (int i = 0; i < n; ++i) {
        text += kWords[random() % std::size(kWords)];
        // The space keeps neighbours apart: without it the picks "1" and "0" would read as the
        // single number 10.
        text += ' ';
      }
    }
    // Both stay null until their step returns, so the frees after the catch match whatever was
    // built before an error.
    TVARNEXExprToken* root = nullptr;
    TVARNEXExprToken* prepared = nullptr;
    try {
      TVARNEXExprParser parser(nullptr);
      parser.SetExpression(text);
      parser.NextToken();
      // Tokens left over after the expression are not rejected here, so a random text with a
      // usable beginning still reaches the later steps.
      root = parser.ParseExpression1(pmAllowExtPredicates | pmAllowAggregates | pmAllowParameters);
      TVARNEXExprVerifier verifier(nullptr);
      verifier.SetOnVerifyField([&](TVARNEXExprToken* t) { return record.Verify(t); });
      // The flags follow round % 2 and round % 3, and raw text follows round % 5. These share no
      // factor, so both kinds of text meet all four flag combinations.
      verifier.VerifyExpression(root, true, true, round % 2 == 0);
      EvaluateExpression(root, nullptr, 0, load);
      ValueText(*root);
      prepared = PrepareFilterExpression(root, 0, round % 3 == 0, round % 2 == 0, load);
      // Preparation may return null. A returned tree is freed separately from root below, so the
      // two must not share tokens.
      if (prepared != nullptr) EvaluateExpression(prepared, nullptr, 0, load);
      ++evaluated;
    } catch (const EVARNEXSupportError&) {
    }
    FreeExpression(root);
    FreeExpression(prepared);
  }
  EXPECT_GT(evaluated, 100);
}

// Trees as a peer might send them: packed, bytes changed, unpacked, then evaluated with
// and without verifying (a server verifies; evaluation must stay memory-safe either way).
TEST(ExprFuzz, DamagedPackedTreesEvaluateSafely) {
  const Record record = EveryTypeRecord();
  auto load = [&](void*, TVARNEXExprToken* t) { record.Load(t); };
  const char* sources[] = {"N = 'Smith' AND I > 2", "UPPER(N) LIKE 'S%' OR D < '2021-01-01'",
                           "SUBSTRING(N FROM I FOR 2) || LEFT(N, 3)", "CAST(B AS VARCHAR(20)) = '1'",
                           "CASE I WHEN 7 THEN F * 2 ELSE -F END > 1", "COALESCE(E, N, 'x') IN ('a', 'b')",
                           "EXTRACT(YEAR FROM TS) + ABS(S) - ROUND(F, 1)"};
  std::mt19937 random(5);
  int unpacked = 0;
  for (const char* source : sources) {
    TVARNEXExprParser parser(nullptr);
    parser.SetExpression(source);
    parser.NextToken();
    TVARNEXExprToken* root = parser.ParseExpression1(pmAllowExtPredicates);
    TVARNEXExprVerifier verifier(nullptr);
    verifier.SetOnVerifyField([&](TVARNEXExprToken* t) { return record.Verify(t); });
    // The tree is verified before packing, so it is packed in its typed state.
    verifier.VerifyExpression(root, true, true, false);
    std::vector<uint8_t> packed;
    PackExpression(root, packed);
    FreeExpression(root);
    for (int round = 0; round < 300; ++round) {
      // Each round starts from the intact bytes, so damage does not build up. Between 1 and 4
      // bytes are overwritten and the length stays the same. Two writes may hit one position, or
      // write the value already there.
      std::vector<uint8_t> damaged = packed;
      for (int i = 0, n = 1 + int(random() % 4); i < n; ++i) damaged[random() % damaged.size()] = uint8_t(random());
      // The same damaged bytes are used twice, first evaluated directly and then verified
      // beforehand. Seven sources, 300 rounds and two passes make 4200 attempts.
      for (bool verify : {false, true}) {
        TVARNEXExprToken* tree = nullptr;
        try {
          UnpackExpression(damaged.data(), damaged.size(), tree);
          // Counted as soon as unpacking succeeds, so trees that the verifier or evaluator then
          // rejects are included.
          ++unpacked;
          if (verify) verifier.VerifyExpression(tree, true, true, false);
          EvaluateExpression(tree, nullptr, 0, load);
          ValueText(*tree);
        } catch (const EVARNEXSupportError&) {
        }
        // Unpacking can throw after it has started, so tree must be null or a freeable tree at
        // that point too.
        FreeExpression(tree);
      }
    }
  }
  EXPECT_GT(unpacked, 100);
}

// Each text must end in an engine error instead of exhausting the stack. The long product is well
// formed, so only a limit on size or depth can reject it; the others are also incomplete, or end
// in an unclosed quote.
TEST(ExprFuzz, DeepAndLongInputIsAParseError) {
  const std::string texts[] = {std::string(200000, '('), std::string(100000, '-') + "1",
                               [] {
                                 std::string s = "1";
                                 // Gives 1 + 20000 * 2 = 40001 characters.
                                 for (int i = 0; i < 20000; ++i) s += "*1";
                                 return s;
                               }(),
                               [] {
                                 std::string s;
                                 for (int i = 0; i < 20000; ++i) s += "CASE WHEN ";
                                 return s;
                               }(),
                               std::string(1 << 20, 'x') + "'"};
  for (const std::string& text : texts) {
    TVARNEXExprParser parser(nullptr);
    parser.SetExpression(text);
    TVARNEXExprToken* root = nullptr;
    EXPECT_THROW(
        {
          parser.NextToken();
          root = parser.ParseExpression1(pmAllowExtPredicates);
        },
        EVARNEXSupportError);
    // Normally null here. If parsing unexpectedly succeeds, EXPECT_THROW records the failure and
    // carries on, and the tree is still freed.
    FreeExpression(root);
  }
}

TEST(ExprFuzz, RandomImportText) {
  std::mt19937 random(99);
  const char alphabet[] = "ab, '\"\r\n;";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Subtracting 1 leaves out the array's terminating zero. A zero drawn into the text would cut
    // it short, since it is passed on through c_str(). Lengths run from 0 to 39.
    for (int i = 0, n = int(random() % 40); i < n; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    TVARNEXImportParser parser(nullptr);
    parser.SetExpression(text.c_str());
    try {
      // The guard stops after 200 tokens, so a tokenizer that makes no progress cannot hang the
      // test.
      for (int guard = 0; guard < 200 && parser.NextToken() != itEnd; ++guard) parser.TokenAsString();
    } catch (const EVARNEXSupportError&) {
    }
  }
}

}  // namespace
}  // namespace varnex
