// SQL text is outside input: deep nesting, long and binary text, and a seeded run of
// mutated statements give parse errors, never a crash (run under ASan for leaks).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/tests/sql_harness.h"

// Feeds generated SQL to the parser in two ways. Most tests go through Parse and check the
// returned Outcome, while the mutation test calls the fuzz entry point and checks no result, so
// only a crash, an escaping exception or a sanitizer report fails it. Each random test owns a
// generator with a fixed seed, so a rerun of the same build replays the same texts; adding or
// moving one draw changes the inputs that follow.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace varnex::sqltest {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(SqlRobustness, DeepNestingIsAParseError) {
  // The IN shape here also parses below at 20 levels, so at 2,000 it is the depth that is refused
  // and not the syntax.
  const std::vector<std::string> texts = {
      "SELECT * FROM t WHERE " + Repeat("(", 10000) + "a = 1" + Repeat(")", 10000),
      "SELECT * FROM " + Repeat("(", 10000) + "a JOIN b ON a.x = b.x" + Repeat(")", 10000),
      "SELECT " + Repeat("(", 10000) + "1" + Repeat(")", 10000) + " FROM t",
      "SELECT a FROM t WHERE " + Repeat("a IN (SELECT a FROM t WHERE ", 2000) + "a = 1" + Repeat(")", 2000),
      "INSERT INTO t " + Repeat("(", 10000) + "SELECT a FROM u",
      "SELECT a FROM t WHERE " + Repeat("NOT ", 100000) + "a = 1",
      "SELECT a FROM t WHERE a = " + Repeat("-", 100000) + "1",
  };
  for (const std::string& sql : texts) {
    // The longest text is over 400,000 characters, so the trace shows just its head.
    SCOPED_TRACE(sql.substr(0, 60));
    const Outcome o = Parse(sql);
    // Parse leaves kind at -1 when ParseStatement throws EVARNEXSupportError; an exception of
    // another type would escape and fail the test.
    EXPECT_EQ(o.kind, -1);
    EXPECT_EQ(o.code, 11949);
    EXPECT_FALSE(o.message.empty());
  }
  // Within the limits nesting parses.
  EXPECT_EQ(Parse("SELECT a FROM t WHERE " + Repeat("a IN (SELECT a FROM t WHERE ", 20) + "a = 1" +
                  Repeat(")", 20)).kind, 1);
  // Each pass adds one join and closes one of the 20 opening parentheses, so the tree nests to the
  // left. Two levels would read ((a JOIN b0 ON a.x = b0.x) JOIN b1 ON a.x = b1.x).
  std::string chain = "SELECT * FROM " + Repeat("(", 20) + "a";
  for (int i = 0; i < 20; ++i) chain += " JOIN b" + std::to_string(i) + " ON a.x = b" + std::to_string(i) + ".x)";
  EXPECT_EQ(Parse(chain).kind, 1) << Parse(chain).message;
}

TEST(SqlRobustness, LongAndBinaryText) {
  // 50,001 columns pass while the chain of 50,000 ORs below fails: a flat list may be long, but
  // each OR deepens the expression.
  EXPECT_EQ(Parse("SELECT " + Repeat("a, ", 50000) + "a FROM t").kind, 1);
  EXPECT_EQ(Parse("SELECT a FROM t WHERE " + Repeat("a = 1 OR ", 50000) + "a = 2").kind, -1);  // tree depth
  // Text ends at its first zero byte.
  EXPECT_EQ(Parse(std::string("SELECT a FROM t\0garbage", 23)).kind, 1);
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    // Length 0 to 4095, so empty text can occur.
    std::string junk(size_t(random() % 4096), '\0');
    // Bytes run from 1 to 255. A zero would end the text early and leave the rest of the junk
    // unread.
    for (char& c : junk) c = char(random() % 255 + 1);
    const Outcome o = Parse(junk);
    // Junk could parse by chance, so the code is checked only on failure.
    if (o.kind < 0) {
      EXPECT_EQ(o.code, 11949);
    }
  }
  // Openers without their closers, bytes outside ASCII, and numbers too large for 64 bits.
  for (const char* sql : {"SELECT '", "SELECT [a", "SELECT \"a", "SELECT a FROM t /* open", "SELECT \xFF\xFE FROM t",
                          "SELECT a FROM t WHERE a = #99999999999999999999", "SELECT a FROM t TOP 99999999999999999999"}) {
    SCOPED_TRACE(sql);
    const Outcome o = Parse(sql);
    EXPECT_EQ(o.kind, -1);
    EXPECT_EQ(o.code, 11949);
  }
}

// Seeded mutations of real statements through the fuzz entry point (a bounded number of
// inputs; the lead's fuzz build runs the same entry point without bound).
TEST(SqlRobustness, SeededMutations) {
  const std::vector<std::string> seeds = {
      "SELECT DISTINCT a, b AS x FROM t c LEFT OUTER JOIN u ON c.a = u.a WHERE a IN (SELECT b FROM v) "
      "GROUP BY a HAVING COUNT(*) > 1 ORDER BY 1 DESC NOCASE TOP 3",
      "SELECT a FROM t UNION ALL (SELECT b FROM u) EXCEPT SELECT c FROM v ORDER BY 1; DELETE FROM w",
      "SELECT * FROM ((a INNER JOIN b ON a.x = b.x) RIGHT JOIN c ON b.y = c.y) WHERE a.z BETWEEN ? AND 5",
      "INSERT INTO t (a, b) VALUES (1, CAST(? AS CHAR(10))) COMMIT INTERVAL 10 FLUSH",
      "INSERT INTO t (SELECT * FROM u WHERE u.a LIKE 'x%')",
      "UPDATE t x SET a = a || 'y' FROM t x, u WHERE x.k = u.k NOWHEREJOINS",
      "CREATE TABLE IF NOT EXISTS \"T\" (\"A\" INTEGER, \"B\" VARCHAR(20) NOT NULL DEFAULT 'x', "
      "PRIMARY KEY (\"A\") COMPRESS NONE TEXT INDEX (\"B\") STOP WORDS 'a b' LOCALE CODE 0 USER MAJOR VERSION 1)",
      "ALTER TABLE IF EXISTS t ADD IF NOT EXISTS c BOOLEAN DEFAULT True, REDEFINE a b VARCHAR(3) AT 2, DROP d",
      "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS i ON t (a DESC, b) COMPRESS FULL NOKEYSTATS",
      "EXPORT TABLE t TO \"x.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, b) DATE 'yyyy' TIME 'hh' DECIMAL ','",
      "DROP INDEX IF EXISTS \"T\".\"I\"; START TRANSACTION WITH a, b; COMMIT WORK FLUSH; ROLLBACK",
  };
  // Words carry blanks so they stay separate tokens wherever they land; lone quotes, brackets and
  // comment openers unbalance the text around them.
  const std::vector<std::string> pieces = {"(", ")", ",", ";", "'", "\"", "[", "]", "?", "*", ".", "\\", "@",
                                           " SELECT ", " FROM ", " JOIN ", " ON ", " IN (SELECT a FROM t) ",
                                           " UNION ", " ORDER BY ", " TOP ", " WHERE ", " AS ", " NOT ", " FULL ",
                                           " COMMIT ", " VALUES ", " DEFAULT ", " PRIMARY KEY ", "--", "/*", "\n"};
  std::mt19937 random(20261219);
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
  for (int round = 0; round < 200000; ++round) {
    // A copy, so edits never carry over to the next round.
    std::string text = seeds[pick(seeds.size())];
    const int edits = 1 + int(pick(4));
    // An edit can empty the text, and the next one would then have no position to pick.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = pick(text.size());
      switch (pick(5)) {
        case 0: text[at] = char(random() % 256); break;
        // Removes 1 to 12 bytes; erase stops at the end of the text.
        case 1: text.erase(at, pick(12) + 1); break;
        case 2: text.insert(at, pieces[pick(pieces.size())]); break;
        // Repeats up to 39 bytes of the text inside itself. The start is below size(), so substr
        // cannot throw, and it returns a copy, so inserting into the same string is fine.
        case 3: text.insert(at, text.substr(pick(text.size()), pick(40))); break;
        default: text.resize(at); break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
}

// Random statements of the dialect, keywords in random case and blanks or comments between
// tokens: every one parses as a SELECT and keeps its whole text.
TEST(SqlRobustness, GeneratedSelectsParse) {
  std::mt19937 random(33);
  // n must be at least 1, as there is no guard against zero here; the callers pass constants or
  // the table count.
  auto pick = [&](size_t n) { return size_t(random() % n); };
  // Never empty, so neighbouring words stay apart. The "--" comment carries its own newline,
  // without which it would swallow the rest of the statement.
  auto gap = [&] {
    static const char* const kGaps[] = {" ", "  ", "\n", " /* c */ ", " -- c\n", "\t"};
    return std::string(kGaps[pick(6)]);
  };
  // Used on keywords only; names and literals keep their case.
  auto word = [&](std::string w) {
    for (char& c : w)
      if (pick(2) == 0 && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return w;
  };
  // Picks among declared aliases only: with 2 tables, t0.c0 to t1.c3.
  auto column = [&](int tables) { return "t" + std::to_string(pick(size_t(tables))) + ".c" + std::to_string(pick(4)); };
  auto condition = [&](int tables) {
    switch (pick(6)) {
      case 0: return column(tables) + " = " + std::to_string(pick(100));
      case 1: return column(tables) + gap() + word("BETWEEN") + " 1 " + word("AND") + " 9";
      case 2: return column(tables) + gap() + word("IN") + " (1, 2, 'x')";
      case 3: return column(tables) + gap() + word("LIKE") + " 'a%'";
      case 4: return column(tables) + gap() + word("IS NOT NULL");
      default: return column(tables) + " <> " + column(tables);
    }
  };
  for (int round = 0; round < 3000; ++round) {
    const int tables = 1 + int(pick(4));
    std::string sql = word("SELECT") + gap() + (pick(3) == 0 ? word("DISTINCT") + gap() : "");
    const int columns = 1 + int(pick(3));
    for (int c = 0; c < columns; ++c)
      sql += (c ? ", " : "") + column(tables) + (pick(2) ? gap() + word("AS") + " r" + std::to_string(c) : "");
    // t0 is always present, so each ON below can compare against it.
    sql += gap() + word("FROM") + gap() + "a0 t0";
    for (int t = 1; t < tables; ++t) {
      if (pick(3) == 0) {
        sql += ", a" + std::to_string(t) + " t" + std::to_string(t);
      } else {
        static const char* const kJoins[] = {"JOIN", "INNER JOIN", "LEFT OUTER JOIN", "RIGHT JOIN"};
        sql += gap() + word(kJoins[pick(4)]) + gap() + "a" + std::to_string(t) + " t" + std::to_string(t) + gap() +
               word("ON") + " t0.c0 = t" + std::to_string(t) + ".c0";
      }
    }
    if (pick(2)) {
      sql += gap() + word("WHERE") + gap() + condition(tables);
      for (int n = int(pick(3)); n > 0; --n) sql += gap() + word(pick(2) ? "AND" : "OR") + gap() + condition(tables);
    }
    // Ordinal 1 is valid for any statement here, since at least one column is selected.
    if (pick(3) == 0) sql += gap() + word("GROUP BY") + " 1";
    if (pick(3) == 0) sql += gap() + word("UNION ALL") + gap() + word("SELECT") + " c0 " + word("FROM") + " b";
    // ORDER BY and TOP follow the UNION ALL branch, so they come last in the text.
    if (pick(2)) sql += gap() + word("ORDER BY") + " 1" + (pick(2) ? gap() + word("DESC") : "");
    if (pick(3) == 0) sql += gap() + word("TOP") + " " + std::to_string(1 + pick(50));
    SCOPED_TRACE(sql);
    // The manager is kept in scope because its QueryManager is read after parsing.
    TVARNEXStatementManager s("DB");
    const Outcome o = Parse(s, sql);
    // Stops at the first failure, as the checks below need a parsed SELECT.
    ASSERT_EQ(o.kind, 1) << o.message << " at " << o.line << ":" << o.column;
    EXPECT_EQ(s.QueryManager()->StatementText, sql);
    // Table b of a UNION ALL branch is not expected in this count.
    EXPECT_EQ(s.QueryManager()->SourceTables.size(), size_t(tables));
  }
}

}  // namespace
}  // namespace varnex::sqltest
