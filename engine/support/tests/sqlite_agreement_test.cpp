// Expressions of the subset shared with standard SQL give the values sqlite3 gives for
// them. The sqlite3 program of the machine is the peer; without one the test is skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/support/tests/expr_harness.h"

namespace varnex {
namespace {

using namespace testing_expr;

struct Pair {
  const char* ours;
  // When set, this holds the sqlite3 spelling of the same calculation, since some forms differ: 7
  // MOD 3 is sent as 7 % 3, and POS('an' IN 'banana') as INSTR with its arguments swapped.
  const char* sqlite;  // nullptr: the same text
};

// clang-format off
const Pair kPairs[] = {
    {"1 + 2 * 3", nullptr}, {"(1 + 2) * 3", nullptr}, {"10 - 4 - 3", nullptr}, {"7 * -3", nullptr},
    {"-(5 - 8)", nullptr}, {"2.5 * 4", nullptr}, {"1.5 + 2.25", nullptr}, {"10.0 / 4", nullptr},
    {"100 - 2.5", nullptr}, {"1e3 + 1", nullptr}, {"7 MOD 3", "7 % 3"}, {"-7 MOD 2", "-7 % 2"},
    {"7 MOD -2", "7 % -2"}, {"ABS(-7)", nullptr}, {"ABS(-2.5)", nullptr}, {"ROUND(2.5)", nullptr},
    {"ROUND(-2.5)", nullptr}, {"ROUND(1.2345, 2)", nullptr}, {"UPPER('abc')", nullptr},
    {"LOWER('AbC')", nullptr}, {"SUBSTRING('abcdef', 2, 3)", "SUBSTR('abcdef', 2, 3)"},
    {"SUBSTRING('abcdef' FROM 3)", "SUBSTR('abcdef', 3)"},
    {"REPLACE('a' WITH 'xy' IN 'banana')", "REPLACE('banana', 'a', 'xy')"}, {"LENGTH('hello')", nullptr},
    {"'ab' || 'cd'", nullptr}, {"TRIM(BOTH ' ' FROM '  x  ')", "TRIM('  x  ')"}, {"LTRIM('  x ')", nullptr},
    {"RTRIM(' x  ')", nullptr}, {"POS('an' IN 'banana')", "INSTR('banana', 'an')"},
    {"COALESCE(NULL, 3)", nullptr}, {"NULLIF(3, 4)", nullptr}, {"IFNULL(NULL THEN 1 ELSE 2)", "IFNULL(NULL, 1)"},
    {"CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", nullptr}, {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", nullptr},
    {"3 > 2", nullptr}, {"3 < 2", nullptr}, {"2 >= 2", nullptr}, {"2 <> 2", nullptr}, {"'abc' < 'abd'", nullptr},
    {"'b' > 'abc'", nullptr}, {"'a' = 'a'", nullptr}, {"2 BETWEEN 1 AND 3", nullptr},
    {"5 NOT BETWEEN 1 AND 3", nullptr}, {"5 IN (1, 5)", nullptr}, {"5 NOT IN (1, 2)", nullptr},
    {"'abc' LIKE 'a_c'", nullptr}, {"'abc' LIKE 'a%'", nullptr}, {"'abc' NOT LIKE '%d'", nullptr},
    {"1 = 1 AND 2 = 3", nullptr}, {"1 = 1 OR 2 = 3", nullptr}, {"NOT 1 = 2", nullptr},
    {"2.5 = 2.5", nullptr}, {"1 = 1.0", nullptr}, {"POWER(2, 10)", nullptr}, {"SQRT(16)", nullptr},
    {"CEILING(2.1)", nullptr}, {"FLOOR(-2.5)", nullptr}, {"PI", "PI()"}, {"LOG10(1000)", nullptr},
    {"EXP(1)", nullptr}, {"SIN(0.5)", nullptr}, {"COS(0.5)", nullptr}, {"ATAN2(1, 2)", nullptr},
    {"DEGREES(1)", nullptr}, {"RADIANS(90)", nullptr}, {"SIGN(-3)", nullptr}, {"CAST('12' AS INTEGER)", nullptr},
    {"CAST(7 AS VARCHAR(5))", nullptr},
};
// clang-format on

// Our value in sqlite3's terms: booleans 1/0, texts without quotes.
std::string AsSQLite(const Outcome& o) {
  if (o.value == "TRUE") return "1";
  if (o.value == "FALSE") return "0";
  if (o.value.size() >= 2 && o.value.front() == '\'') return o.value.substr(1, o.value.size() - 2);
  return o.value;
}

// Equal texts pass at once. Otherwise both must be numbers that agree within 1e-12, so "10" and
// "10.0" match. The tolerance is absolute up to a magnitude of 1 and relative to y above it: for y
// = 1024 it is about 1e-9.
bool SameValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
  // The empty check is needed because strtod leaves its end pointer on the terminator of an empty
  // text, which would then count as a fully read 0. Anything left after the number makes it a
  // text, and texts had to be equal above.
  if (a.empty() || b.empty() || *endA != 0 || *endB != 0) return false;
  return std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(y));
}

TEST(SQLiteAgreement, SharedSubsetGivesTheSameValues) {
  const char* program = "/usr/bin/sqlite3";
  if (access(program, X_OK) != 0) GTEST_SKIP() << "no sqlite3 on this machine";
  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/trivok_sqlite_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner block ends the stream's life, so the script is flushed and closed before sqlite3
    // reads it.
    std::ofstream script(path);
    // Without this setting sqlite3 prints a null as an empty line.
    script << ".nullvalue NULL\n";
    // One SELECT of one value per pair prints one line, which is what ties answers[i] to kPairs[i]
    // below.
    for (const Pair& p : kPairs) script << "SELECT " << (p.sqlite ? p.sqlite : p.ours) << ";\n";
  }
  std::vector<std::string> answers;
  const std::string command = std::string(program) + " -batch :memory: < " + path;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      answers.push_back(s);
    }
    pclose(pipe);
  }
  unlink(path);
  // A statement sqlite3 rejects prints no result line, and every later answer would be compared
  // with the wrong pair. The count must therefore match before any comparison; a failed popen also
  // ends here, with no answers.
  ASSERT_EQ(answers.size(), std::size(kPairs));
  const Record none;
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(kPairs[i].ours);
    const Outcome ours = RunExpression(kPairs[i].ours, none);
    // EXPECT rather than ASSERT, so one disagreeing pair does not hide the rest; the trace names
    // the expression.
    EXPECT_EQ(ours.error, "");
    EXPECT_TRUE(SameValue(AsSQLite(ours), answers[i])) << AsSQLite(ours) << " vs sqlite3 " << answers[i];
  }
}

}  // namespace
}  // namespace varnex
