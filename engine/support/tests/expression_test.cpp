// Expressions through parse, verify and evaluate over one record: results, result types,
// NULL rules and the type errors with their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/support/tests/expr_harness.h"
#include "engine/support/varnexlb_datetime.h"

namespace varnex {
namespace {

using namespace testing_expr;

// Checks the expression engine by table: each row of kCases is run over the record built here, and
// its result type and printed value are compared. A second table holds expressions that must be
// rejected, with the exact message and position. Aggregates have their own test because they need
// another parse option. The expected values are worked out from these columns, so changing a
// column means going through the rows that name it.
Record MakeRecord() {
  Record r;
  // An odd number, so I / 2 is 3.5 and shows that dividing integers gives a float. It also sits on
  // the upper bound of BETWEEN 1 AND 7, which is inclusive.
  r.columns["I"] = IntCol(7);
  // Fits in 16 bits, but S + S = 60000 does not fit below 32767, so the expected dtInteger shows
  // that the sum is widened. S * S = 900000000 still fits in 32 bits.
  r.columns["S"] = IntCol(30000, dtSmallInt);
  // The largest unsigned 16-bit value. Read as signed it would be -1, and then W > 0 would be
  // false and W + 1 would give 0 instead of 65536.
  r.columns["W"] = IntCol(65535, dtWord);
  // Above the 32-bit limit of 2147483647, so any step that narrows it changes the result. For L
  // MOD 7, 7 * 714285714 = 4999999998, which leaves 2.
  r.columns["L"] = LargeCol(5000000000LL);
  // Exact in binary, so the halves are true halves: ROUND(F) is 3 and ROUND(-F) is -3, away from
  // zero. FLOOR(F) gives 2 and CEILING(-F) gives -2, both as dtLargeInt.
  r.columns["F"] = FloatCol(2.5);
  // The same number as F but with the money subtype; MO * 2 is still expected as a plain dtFloat
  // 5.
  r.columns["MO"] = FloatCol(2.5, dtFloat, stMoney);
  // Holds 1.25 with two decimals, and results are rounded to that scale: B * B = 1.5625 prints as
  // 1.56, and B / 2 = 0.625 as 0.63. With one decimal ROUND gives 1.3 where TRUNC gives 1.2.
  r.columns["B"] = BcdCol(12500, 2);
  // Mixed case, because comparison, LIKE and IN are expected to respect case: 'smith' does not
  // match, while UPPER and LOWER have something to change.
  r.columns["N"] = TextCol("Smith");
  // Empty text is stored as NULL, so E IS NULL is true. In joins it adds nothing, as in N + E =
  // 'Smith'. Ordering differs from numbers: E < 'a' is true, whereas NI < 5 is false.
  r.columns["E"] = TextCol("");
  // A NULL that still has a type, so NI + 1 is a NULL of dtInteger. Comparisons give only true or
  // false: NI = NI and NI >= NI are true, NI > 5 is false, and therefore NOT (NI = 7) is true.
  r.columns["NI"] = NullCol(dtInteger, 4);
  // The day after a leap day, so D - 1 is 2020-02-29 and the day of the year is 31 + 29 + 1 = 61.
  r.columns["D"] = IntCol(DayNumberOfDate(2020, 3, 1), dtDate);
  // The first of the previous month: D - D2 counts the whole of February 2020, 29 days.
  r.columns["D2"] = IntCol(DayNumberOfDate(2020, 2, 1), dtDate);
  // A Sunday. DAYOFWEEK is expected to give 7, so the count starts with Monday as 1.
  r.columns["SUN"] = IntCol(DayNumberOfDate(2024, 3, 10), dtDate);
  // Milliseconds since midnight: 10 * 3600000 + 30 * 60000 = 37800000, or 10:30. That is why T =
  // '10:30' is true and T + 1000 moves the time on by one second.
  r.columns["T"] = IntCol(37800000, dtTime);
  // Six in the morning of the day in D. A date compared with a time stamp counts as its midnight,
  // so TS - D is 6 * 3600000 = 21600000 milliseconds, TS > D is true and D = TS is false.
  r.columns["TS"] = FloatCol(MakeTimeStampValue(DayNumberOfDate(2020, 3, 1), 6 * 3600000), dtTimeStamp);
  // Booleans compare with numbers as well: A = 1 is true. Only equality and inequality apply to
  // them; ordering such as A > Z is one of the rejected cases further down.
  r.columns["A"] = BoolCol(true);
  r.columns["Z"] = BoolCol(false);
  // Text of nine characters under a declared size of 8, so LIKE has to work on the loaded value
  // and not on the declared size.
  r.columns["M"] = TextCol("memo text", 8, dtBlob, stMemo);
  // The same data type as M, but without the memo subtype. That subtype is what matters: M is
  // accepted by LIKE, while comparing BL with 'x' is a type error.
  r.columns["BL"] = TextCol("x", 8, dtBlob, 0);
  // Built directly because TextCol would append a terminator, and a byte column here is exactly
  // its three bytes.
  Column by{dtBytes, 0, 3, 0, false, "abc"};
  r.columns["BY"] = by;
  // Differs from BY in the last byte only, so BY < BY2 is decided there, 'c' before 'd'.
  Column by2{dtBytes, 0, 3, 0, false, "abd"};
  r.columns["BY2"] = by2;
  return r;
}

// One expected result. The type is checked beside the text because the text alone can hide a wrong
// type: ROUND(F) and ROUND(2.5 TO 0) would both print 3 whether they were floats or integers, and
// 5 / 0 prints NULL whatever its type.
struct Case {
  const char* text;
  uint8_t type;
  // Written as ValueText prints it. Texts carry single quotes, which separates an empty text from
  // NULL: CONCAT(E, E) gives '' while UPPER(E) gives NULL.
  const char* value;
};

// clang-format off
const Case kCases[] = {
    // Arithmetic and its result types.
    {"1 + 2", dtInteger, "3"},
    {"7 / 2", dtFloat, "3.5"},
    {"7 MOD -2", dtInteger, "1"},
    {"-7 MOD 2", dtInteger, "-1"},
    {"5 / 0", dtFloat, "NULL"},
    {"5 MOD 0", dtInteger, "NULL"},
    {"S + S", dtInteger, "60000"},
    {"2147483647 + 1", dtInteger, "-2147483648"},
    {"L * 2", dtLargeInt, "10000000000"},
    {"L MOD 7", dtLargeInt, "2"},
    {"1 + 2.5", dtFloat, "3.5"},
    {"I / 2", dtFloat, "3.5"},
    {"I * 2 - 3", dtInteger, "11"},
    {"1 - 2 * 3", dtInteger, "-5"},
    {"(1 - 2) * 3", dtInteger, "-3"},
    {"W + 1", dtInteger, "65536"},
    {"NI + 1", dtInteger, "NULL"},
    {"B + 1", dtBCD, "2.25"},
    {"B - 2", dtBCD, "-0.75"},
    {"2 - B", dtBCD, "0.75"},
    {"I - B", dtBCD, "5.75"},
    {"2 * B", dtBCD, "2.5"},
    {"5 / B", dtBCD, "4"},
    {"B * B", dtBCD, "1.56"},
    {"B / 2", dtBCD, "0.63"},
    {"B + B", dtBCD, "2.5"},
    {"F * B", dtFloat, "3.125"},
    {"-B", dtBCD, "-1.25"},
    {"+I", dtInteger, "7"},
    {"-F", dtFloat, "-2.5"},
    {"MO * 2", dtFloat, "5"},
    {"1.5e+3", dtFloat, "1500"},
    {".5 + 1", dtFloat, "1.5"},
    {"2147483647", dtInteger, "2147483647"},
    {"2147483648", dtLargeInt, "2147483648"},
    {"12345678901234567890", dtFloat, "1.23456789012346E19"},
    {"#65", dtString, "'A'"},
    {"N + 'x'", dtString, "'Smithx'"},
    {"N + E", dtString, "'Smith'"},
    {"N || '-' || N", dtString, "'Smith-Smith'"},
    // Dates and times.
    {"D - D2", dtInteger, "29"},
    {"D + 1", dtDate, "2020-03-02"},
    {"1 + D", dtDate, "2020-03-02"},
    {"D - 1", dtDate, "2020-02-29"},
    {"TS - D", dtFloat, "21600000"},
    {"TS - TS", dtFloat, "0"},
    {"T - T", dtInteger, "0"},
    {"T + 1000", dtTime, "37801000"},
    // Comparisons and the two-valued NULL rules.
    {"NULL = NULL", dtBoolean, "TRUE"},
    {"NULL <> NULL", dtBoolean, "FALSE"},
    {"5 = NULL", dtBoolean, "FALSE"},
    {"5 <> NULL", dtBoolean, "TRUE"},
    {"NI IS NULL", dtBoolean, "TRUE"},
    {"I IS NULL", dtBoolean, "FALSE"},
    {"NI IS NOT NULL", dtBoolean, "FALSE"},
    {"E IS NULL", dtBoolean, "TRUE"},
    {"NI > 5", dtBoolean, "FALSE"},
    {"NI < 5", dtBoolean, "FALSE"},
    {"NI >= NI", dtBoolean, "TRUE"},
    {"NI <= 5", dtBoolean, "FALSE"},
    {"E < 'a'", dtBoolean, "TRUE"},
    {"N = 'Smith'", dtBoolean, "TRUE"},
    {"N = 'smith'", dtBoolean, "FALSE"},
    {"'abc' = 'abc '", dtBoolean, "FALSE"},
    {"N > 'Sm'", dtBoolean, "TRUE"},
    {"I = 7.0", dtBoolean, "TRUE"},
    {"B = 1.25", dtBoolean, "TRUE"},
    {"B < 2", dtBoolean, "TRUE"},
    {"L > I", dtBoolean, "TRUE"},
    {"W > 0", dtBoolean, "TRUE"},
    {"S >= 30000", dtBoolean, "TRUE"},
    {"A = TRUE", dtBoolean, "TRUE"},
    {"A = 1", dtBoolean, "TRUE"},
    {"I = TRUE", dtBoolean, "TRUE"},
    {"Z <> FALSE", dtBoolean, "FALSE"},
    {"D = '2020-03-01'", dtBoolean, "TRUE"},
    {"D > '2020-02-29'", dtBoolean, "TRUE"},
    {"'2020-03-02' > D", dtBoolean, "TRUE"},
    {"TS > D", dtBoolean, "TRUE"},
    {"D = TS", dtBoolean, "FALSE"},
    {"T = '10:30'", dtBoolean, "TRUE"},
    {"BY = BY", dtBoolean, "TRUE"},
    {"BY < BY2", dtBoolean, "TRUE"},
    {"BY > BY2", dtBoolean, "FALSE"},
    // Logic.
    {"A AND Z", dtBoolean, "FALSE"},
    {"A OR Z", dtBoolean, "TRUE"},
    {"NOT Z", dtBoolean, "TRUE"},
    {"NOT (I = 7)", dtBoolean, "FALSE"},
    {"I > 1 AND I < 10 OR Z", dtBoolean, "TRUE"},
    // Extended predicates.
    {"N LIKE 'Sm%'", dtBoolean, "TRUE"},
    {"N LIKE 'sm%'", dtBoolean, "FALSE"},
    {"N LIKE 'S_ith'", dtBoolean, "TRUE"},
    {"E LIKE '%'", dtBoolean, "FALSE"},
    {"E NOT LIKE 'a%'", dtBoolean, "TRUE"},
    {"N NOT LIKE '%x%'", dtBoolean, "TRUE"},
    {"'a%b' LIKE 'a!%b' ESCAPE '!'", dtBoolean, "TRUE"},
    {"M LIKE 'memo%'", dtBoolean, "TRUE"},
    {"I IN (1, 7)", dtBoolean, "TRUE"},
    {"5 IN (1, NULL)", dtBoolean, "FALSE"},
    {"NI IN (1, NULL)", dtBoolean, "TRUE"},
    {"I NOT IN (1, 2)", dtBoolean, "TRUE"},
    {"N IN ('a', 'Smith')", dtBoolean, "TRUE"},
    {"I BETWEEN 1 AND 7", dtBoolean, "TRUE"},
    {"I NOT BETWEEN 1 AND 6", dtBoolean, "TRUE"},
    {"D BETWEEN '2020-01-01' AND '2020-12-31'", dtBoolean, "TRUE"},
    // String functions.
    {"UPPER(N)", dtString, "'SMITH'"},
    {"UCASE(N)", dtString, "'SMITH'"},
    {"LOWER('AbC')", dtString, "'abc'"},
    {"LCASE(N)", dtString, "'smith'"},
    {"SUBSTRING('abcdef' FROM 0 FOR 3)", dtString, "'abc'"},
    {"SUBSTRING('abc', 5)", dtString, "NULL"},
    {"SUBSTRING(N, 2)", dtString, "'mith'"},
    {"SUBSTRING(N, 2, -1)", dtString, "NULL"},
    {"REPLACE('a' WITH 'xy' IN 'banana')", dtString, "'bxynxynxy'"},
    {"REPLACE('a', '', 'aaa')", dtString, "NULL"},
    {"POS('an' IN 'banana')", dtInteger, "2"},
    {"POSITION('z', 'banana')", dtInteger, "0"},
    {"OCCURS('an' IN 'banana')", dtInteger, "2"},
    {"OCCURS('a', E)", dtInteger, "0"},
    {"TRIM(LEADING 'x' FROM 'xxa')", dtString, "'a'"},
    {"TRIM(BOTH 'x' FROM 'xxx')", dtString, "NULL"},
    {"TRIM(TRAILING 'x', 'axx')", dtString, "'a'"},
    {"ALLTRIM('  a  ')", dtString, "'a'"},
    {"LTRIM('  a ')", dtString, "'a '"},
    {"RTRIM(' a  ')", dtString, "' a'"},
    {"LENGTH(N)", dtInteger, "5"},
    {"LENGTH(E)", dtInteger, "0"},
    {"LENGTH(NULL)", dtInteger, "0"},
    {"LEFT('ab', 5)", dtString, "'ab'"},
    {"LEFT(N, 2)", dtString, "'Sm'"},
    {"LEFT(N, -1)", dtString, "NULL"},
    {"LEFT(N, 2147483647)", dtString, "'Smith'"},
    {"RIGHT('ab', 5)", dtString, "'ab'"},
    {"RIGHT(N FOR 3)", dtString, "'ith'"},
    {"REPEAT('ab', 3)", dtString, "'ababab'"},
    {"REPEAT('ab' FOR 0)", dtString, "NULL"},
    {"REPEAT('ab', 2147483647)", dtString, "NULL"},
    {"CONCAT(N WITH '!')", dtString, "'Smith!'"},
    {"CONCAT(E, 'x')", dtString, "'x'"},
    // Casts.
    {"CAST(I AS VARCHAR(10))", dtString, "'7'"},
    {"CAST('12' AS INTEGER)", dtInteger, "12"},
    {"CAST('2020-01-02', DATE)", dtDate, "2020-01-02"},
    {"CAST(B AS FLOAT)", dtFloat, "1.25"},
    {"CAST(NULL AS INTEGER)", dtInteger, "NULL"},
    // Dates.
    {"EXTRACT(YEAR FROM D)", dtInteger, "2020"},
    {"EXTRACT(MONTH, D)", dtInteger, "3"},
    {"EXTRACT(DAY FROM TS)", dtInteger, "1"},
    {"EXTRACT(HOUR FROM D)", dtInteger, "0"},
    {"EXTRACT(HOUR FROM TS)", dtInteger, "6"},
    {"EXTRACT(MINUTE FROM T)", dtInteger, "30"},
    {"EXTRACT(YEAR FROM T)", dtInteger, "0"},
    {"EXTRACT(DAYOFWEEK FROM SUN)", dtInteger, "7"},
    {"EXTRACT(DAYOFYEAR FROM D)", dtInteger, "61"},
    {"EXTRACT(WEEK FROM D)", dtInteger, "9"},
    {"EXTRACT(YEAR FROM '2021-05-06')", dtInteger, "2021"},
    {"EXTRACT(MSECOND FROM NULL)", dtInteger, "NULL"},
    {"HOURSFROMMSECS(7200000)", dtInteger, "2"},
    {"MINSFROMMSECS(150000)", dtInteger, "2"},
    {"SECSFROMMSECS(61500)", dtInteger, "1"},
    {"DAYSFROMMSECS(172800000)", dtInteger, "2"},
    {"MSECSFROMMSECS(1500)", dtInteger, "500"},
    {"DAYSFROMMSECS(NULL)", dtInteger, "NULL"},
    // Conditionals.
    {"IF(A THEN 'y' ELSE 'n')", dtString, "'y'"},
    {"IF(I > 10, 1, 2)", dtInteger, "2"},
    {"IFNULL(NULL THEN 1 ELSE 2)", dtInteger, "1"},
    {"IFNULL(I, 0, 1)", dtInteger, "1"},
    {"COALESCE(NI, 5)", dtInteger, "5"},
    {"COALESCE(NULL, N, 'x')", dtString, "'Smith'"},
    {"NULLIF(I, 7)", dtInteger, "NULL"},
    {"NULLIF(I, 8)", dtInteger, "7"},
    {"CASE I WHEN 1 THEN 'a' WHEN 7 THEN 'b' END", dtString, "'b'"},
    {"CASE WHEN I > 10 THEN 'x' END", dtString, "NULL"},
    {"CASE WHEN I > 10 THEN 'x' ELSE 'y' END", dtString, "'y'"},
    // Numbers.
    {"ABS(-5)", dtInteger, "5"},
    {"ABS(-2.5)", dtFloat, "2.5"},
    {"ABS(-B)", dtBCD, "1.25"},
    {"ABS(NI)", dtInteger, "NULL"},
    {"ROUND(F)", dtFloat, "3"},
    {"ROUND(1.2345 TO 2)", dtFloat, "1.23"},
    {"ROUND(I, 2)", dtInteger, "7"},
    {"ROUND(B, 1)", dtBCD, "1.3"},
    {"TRUNCATE(1.239, 2)", dtFloat, "1.23"},
    {"TRUNC(B, 1)", dtBCD, "1.2"},
    {"MOD(7, 3)", dtInteger, "1"},
    {"LOG(0)", dtFloat, "NULL"},
    {"ACOS(2)", dtFloat, "NULL"},
    {"SQRT(-1)", dtFloat, "NULL"},
    {"SQRT(16)", dtFloat, "4"},
    {"EXP(0)", dtFloat, "1"},
    {"LOG10(1000)", dtFloat, "3"},
    {"LOG(EXP(1))", dtFloat, "1"},
    {"POWER(2, 10)", dtFloat, "1024"},
    {"POWER(10 TO 400)", dtFloat, "NULL"},
    {"ATAN2(1, 1)", dtFloat, "0.785398163397448"},
    {"DEGREES(PI)", dtFloat, "180"},
    {"RADIANS(180)", dtFloat, "3.14159265358979"},
    {"COS(0)", dtFloat, "1"},
    {"SIN(0)", dtFloat, "0"},
    {"TAN(0)", dtFloat, "0"},
    {"ATAN(0)", dtFloat, "0"},
    {"ASIN(1) * 2", dtFloat, "3.14159265358979"},
    {"COT(0)", dtFloat, "NULL"},
    {"SIGN(-0.5)", dtInteger, "-1"},
    {"SIGN(0)", dtInteger, "0"},
    {"SIGN(L)", dtInteger, "1"},
    {"CEILING(2.1)", dtLargeInt, "3"},
    {"FLOOR(-2.1)", dtLargeInt, "-3"},
    {"CEIL(5000000000.5)", dtLargeInt, "5000000001"},
    {"FLOOR(1e300)", dtLargeInt, "NULL"},
    {"PI()", dtFloat, "3.14159265358979"},
    {"RAND(10) < 10", dtBoolean, "TRUE"},
    {"RAND() < 1", dtBoolean, "TRUE"},
    {"RAND(RANGE 1)", dtFloat, "0"},
    // NULL inputs and mixed types.
    {"UPPER(E)", dtString, "NULL"},
    {"SUBSTRING(E, 1)", dtString, "NULL"},
    {"LEFT(E, 2)", dtString, "NULL"},
    {"E || 'a'", dtString, "'a'"},
    {"CONCAT(E, E)", dtString, "''"},
    {"ABS(NULL)", 0, "NULL"},
    {"NI * 2", dtInteger, "NULL"},
    {"NI = NI", dtBoolean, "TRUE"},
    {"NI <> 7", dtBoolean, "TRUE"},
    {"NOT (NI = 7)", dtBoolean, "TRUE"},
    {"COALESCE(E, 'x')", dtString, "'x'"},
    {"NULLIF(N, 'Smith')", dtString, "NULL"},
    {"IFNULL(NI, 1, 2)", dtInteger, "1"},
    {"CASE NI WHEN NULL THEN 'n' END", dtString, "'n'"},
    {"NI IN (NI)", dtBoolean, "TRUE"},
    {"NI BETWEEN 1 AND 5", dtBoolean, "FALSE"},
    {"E BETWEEN '' AND 'z'", dtBoolean, "TRUE"},
    {"W * 2", dtInteger, "131070"},
    {"S * S", dtInteger, "900000000"},
    {"L + 1.5", dtFloat, "5000000001.5"},
    {"L - I", dtLargeInt, "4999999993"},
    {"B * 2", dtBCD, "2.5"},
    {"5 / B", dtBCD, "4"},
    {"B / 0", dtBCD, "NULL"},
    {"B - B", dtBCD, "0"},
    {"B > 1.2", dtBoolean, "TRUE"},
    {"F / B", dtFloat, "2"},
    {"D - 1 = '2020-02-29'", dtBoolean, "TRUE"},
    {"T + 3600000", dtTime, "41400000"},
    {"TS - TS + 5", dtFloat, "5"},
    {"A <> Z", dtBoolean, "TRUE"},
    {"A = Z", dtBoolean, "FALSE"},
    {"N LIKE 'SMITH'", dtBoolean, "FALSE"},
    {"N IN ('smith')", dtBoolean, "FALSE"},
    {"LENGTH(N || N)", dtInteger, "10"},
    {"REPEAT(N, 2)", dtString, "'SmithSmith'"},
    {"POS('', N)", dtInteger, "0"},
    {"LEFT(N, 0)", dtString, "NULL"},
    {"SUBSTRING(N FROM 5 FOR 10)", dtString, "'h'"},
    {"TRIM(LEADING 'S' FROM N)", dtString, "'mith'"},
    {"CAST(F AS VARCHAR(10))", dtString, "'2.5'"},
    {"CAST(A AS INTEGER)", dtInteger, "1"},
    {"CAST(1 AS BOOLEAN)", dtBoolean, "TRUE"},
    {"EXTRACT(SECOND FROM T)", dtInteger, "0"},
    {"YEARSFROMMSECS(31536000000)", dtInteger, "1"},
    {"SIGN(B)", dtInteger, "1"},
    {"SIGN(-B)", dtInteger, "-1"},
    {"ROUND(-F)", dtFloat, "-3"},
    {"TRUNCATE(-1.239, 2)", dtFloat, "-1.23"},
    {"FLOOR(F)", dtLargeInt, "2"},
    {"CEILING(-F)", dtLargeInt, "-2"},
    {"MOD(L, 1000)", dtLargeInt, "0"},
    {"POWER(F, 2)", dtFloat, "6.25"},
    {"EXP(1000)", dtFloat, "NULL"},
    {"LOG(-1)", dtFloat, "NULL"},
    {"ASIN(-2)", dtFloat, "NULL"},
    {"ABS(S - 40000)", dtInteger, "10000"},
    {"I * 1.5 > 10 AND N LIKE '%ith' OR NI IS NULL", dtBoolean, "TRUE"},
    // Engine functions without an engine behind them.
    {"LENGTH(CURRENT_GUID)", dtInteger, "38"},
    {"CURRENT_DATE = CURRENT_DATE()", dtBoolean, "TRUE"},
    {"LASTAUTOINC('t')", dtInteger, "0"},
    {"IDENT_CURRENT('t')", dtInteger, "0"},
    {"TEXTSEARCH('x' IN N)", dtBoolean, "FALSE"},
    {"TEXTOCCURS('x', N)", dtInteger, "0"},
};
// clang-format on

TEST(ExpressionTest, EvaluatesEveryOperatorAndFunction) {
  // One record serves all rows. Loading only reads it, and each run builds its own parser,
  // verifier and tree, so the rows do not depend on their order.
  const Record record = MakeRecord();
  for (const Case& c : kCases) {
    // Every row fails at the same source line, so the expression text is added to the failure
    // message to tell them apart.
    SCOPED_TRACE(c.text);
    const Outcome out = RunExpression(c.text, record);
    // Compared first, so that a rejected expression shows the engine's message ahead of the
    // mismatches it causes. EXPECT lets the remaining rows run.
    EXPECT_EQ(out.error, "");
    // The casts make a failure print the types as numbers; a uint8_t would be shown as a
    // character.
    EXPECT_EQ(int(out.type), int(c.type));
    EXPECT_EQ(out.value, c.value);
  }
}

// Aggregates take their argument's value for the current row; summing over rows is the
// SQL layer's.
TEST(ExpressionTest, AggregatesTakeTheRowValue) {
  const Record record = MakeRecord();
  // The type is read after evaluation, when a bare aggregate has taken on its argument: RUNSUM(S)
  // is dtSmallInt and COUNT(I) is 7, the row's value and not a count. As part of a larger
  // expression it differs: SUM(I) + 1 comes out as dtLargeInt.
  const Case cases[] = {
      {"SUM(I)", dtInteger, "7"},      {"RUNSUM(S)", dtSmallInt, "30000"}, {"AVG(F)", dtFloat, "2.5"},
      {"COUNT(I)", dtInteger, "7"},    {"MIN(N)", dtString, "'Smith'"},    {"MAX(D)", dtDate, "2020-03-01"},
      {"STDDEV(F)", dtFloat, "2.5"},   {"LIST(N, ',')", dtString, "'Smith'"},
      {"SUM(I) + 1", dtLargeInt, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Passing options replaces the default, so pmAllowExtPredicates has to be named again next to
    // the aggregates.
    const Outcome out = RunExpression(c.text, record, pmAllowAggregates | pmAllowExtPredicates);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(int(out.type), int(c.type));
    EXPECT_EQ(out.value, c.value);
  }
  // Declared outside the block so that the tree outlives the parser and verifier; its type is read
  // after both are gone.
  TVARNEXExprToken* sum = nullptr;
  {
    TVARNEXExprParser parser(nullptr);
    parser.SetExpression("SUM(S)");
    parser.NextToken();
    sum = parser.ParseExpression1(pmAllowAggregates);
    TVARNEXExprVerifier verifier(nullptr);
    verifier.SetOnVerifyField([&](TVARNEXExprToken* t) { return record.Verify(t); });
    // Stops after verifying. RunExpression would go on to evaluate, and the type set by the
    // verifier could then be replaced by the row value's type, as with RUNSUM(S) above.
    verifier.VerifyExpression(sum, false, true, false);
  }
  EXPECT_EQ(sum->DataType(), dtInteger);  // the verifier's type for a sum of smallints
  // Reached even when the check above fails, since EXPECT does not leave the test.
  FreeExpression(sum);
}

// One expression that parses but must fail verification, with the complete error expected for it.
struct ErrorCase {
  const char* text;
  // Compared in full, including the list of accepted types and the closing "in filter expression"
  // that comes from the context RunExpression sets.
  const char* message;
  // Counted from 1 and pointing at the token at fault, not at the start of the expression: in I +
  // 'a' the text constant starts at column 5. For A > Z it is the left operand, column 1, and for
  // COALESCE(NULL, NULL) the first argument, column 10.
  uint32_t line, column;
};

// clang-format off
const ErrorCase kTypeErrors[] = {
    {"I + 'a'", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or "
                "Timestamp expression but instead found 'a' in filter expression", 1, 5},
    {"D = '2024-02-30'", "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-02-30' in "
                         "filter expression", 1, 5},
    {"BL = 'x'", "Expected NULL expression but instead found 'x' in filter expression", 1, 6},
    {"NOT I", "Expected NULL, Boolean expression but instead found I in filter expression", 1, 5},
    {"A > Z", "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, "
              "Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found A in filter "
              "expression", 1, 1},
    {"BY > 1", "Expected NULL, Bytes, or VarBytes expression but instead found 1 in filter expression", 1, 6},
    {"N * 2", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
              "instead found N in filter expression", 1, 1},
    {"XX = 1", "Expected column name but instead found XX in filter expression", 1, 1},
    {"UPPER(I)", "Expected NULL, Memo expression but instead found I in filter expression", 1, 7},
    {"COALESCE(NULL, NULL)", "At least one of the COALESCE expression arguments must be a non-NULL value in filter "
                             "expression", 1, 10},
    {"CAST(N AS VARCHAR(0))", "Length argument must be greater than 0 and less than or equal to 512 in filter "
                              "expression", 1, 19},
    {"CAST(N AS VARCHAR(513))", "Length argument must be greater than 0 and less than or equal to 512 in filter "
                                "expression", 1, 19},
    {"CAST(N AS WIDECHAR(257))", "Length argument must be greater than 0 and less than or equal to 512 in filter "
                                 "expression", 1, 20},
    {"CAST(B AS DECIMAL(10,5))", "Scale argument must be an integer less than or equal to 4 but greater than or equal "
                                 "to 0 in filter expression", 1, 22},
    {"EXTRACT(YEAR FROM 'soon')", "Expected NULL, Date, Time, or Timestamp expression but instead found 'soon' in "
                                  "filter expression", 1, 19},
    {"D - TS", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, or Date expression but instead found TS in "
               "filter expression", 1, 5},
};
// clang-format on

TEST(ExpressionTest, VerifierRaisesTypeErrorsWithTheirMessages) {
  // The same record as for the results above, so names such as I, BL and BY have known types and
  // only XX is an unknown column.
  const Record record = MakeRecord();
  for (const ErrorCase& c : kTypeErrors) {
    SCOPED_TRACE(c.text);
    // Runs with the default options, as the value rows do, so a text is rejected under the same
    // rules that accept those rows.
    const Outcome out = RunExpression(c.text, record);
    // If the expression were accepted, error would be empty and this comparison would fail, so no
    // separate check for a missing error is needed.
    EXPECT_EQ(out.error, c.message);
    // Line and column stay 0 when no error is raised, which cannot match a row, as positions start
    // at 1.
    EXPECT_EQ(out.line, c.line);
    EXPECT_EQ(out.column, c.column);
  }
}

}  // namespace
}  // namespace varnex
