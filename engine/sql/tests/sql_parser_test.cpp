#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/tests/sql_harness.h"

namespace varnex::sqltest {
namespace {

// Kind code, or the exact message with its position (line, column).
struct Golden {
  const char* sql;
  int kind;
  const char* message;
  uint32_t line;
  uint32_t column;
};

const Golden kGolden[] = {
    {"select * from customer", 1, "", 0, 0},
    {"SELECT * FROM [select]", 1, "", 0, 0},
    {"SELECT @@IDENTITY", 1, "", 0, 0},
    {"SELECT DISTINCT a, b AS x, c y FROM t WHERE a = ? GROUP BY a, 2 HAVING COUNT(*) > 1", 1, "", 0, 0},
    {"SELECT * FROM t ORDER BY a DESC, 2 NOCASE TOP 10 LOCALE CODE 0 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE "
     "JOINOPTIMIZECOSTS NOWHEREJOINS",
     1, "", 0, 0},
    {"SELECT TOP 10 * FROM t", -1, "Expected FROM but instead found 10 in SELECT SQL statement", 1, 12},
    {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u", -1,
     "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
    {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", 1, "", 0, 0},
    {"SELECT a FROM t UNION ALL SELECT b FROM u INTERSECT SELECT c FROM v EXCEPT DISTINCT SELECT d FROM w", 1, "",
     0, 0},
    {"(SELECT a FROM t) UNION (SELECT b FROM u) ORDER BY 1", 1, "", 0, 0},
    {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 UNION SELECT c FROM v", -1,
     "Invalid expression UNION found  in SELECT SQL statement", 1, 50},
    {"SELECT * FROM t1 a, t2 a", -1, "Duplicate table or table correlation name a in SELECT SQL statement", 1, 15},
    {"SELECT * FROM t INNER JOIN u ON t.a = u.a FULL OUTER JOIN v ON u.b = v.b", -1,
     "Invalid expression FULL found  in SELECT SQL statement", 1, 43},
    {"SELECT * FROM t FULL OUTER JOIN u ON t.a = u.a", -1,
     "Expected end of statement but instead found OUTER in SELECT SQL statement", 1, 22},
    {"SELECT * FROM (t) WHERE a = 1", -1, "Expected end of statement but instead found ) in SELECT SQL statement", 1,
     17},
    {"SELECT * FROM ((a INNER JOIN b ON a.x = b.x) LEFT OUTER JOIN c ON b.y = c.y)", 1, "", 0, 0},
    {"SELECT * FROM ((a INNER JOIN b ON a.x = b.x) LEFT OUTER JOIN c ON b.y = c.y", -1,
     "Missing ) in SELECT SQL statement", 1, 76},
    {"SELECT * FROM a RIGHT JOIN b ON a.x = b.x, c JOIN d ON c.k = d.k", 1, "", 0, 0},
    {"SELECT * FROM a LEFT b ON a.x = b.x", -1, "Expected JOIN but instead found b in SELECT SQL statement", 1, 22},
    {"SELECT * FROM a JOIN b x y", -1, "Expected ON but instead found y in SELECT SQL statement", 1, 26},
    {"SELECT a INTO n FROM t", 1, "", 0, 0},
    {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)", -1,
     "Invalid expression INTO found  in SELECT SQL statement", 1, 38},
    {"SELECT a FROM t WHERE a NOT IN (SELECT b FROM u WHERE b IN (SELECT c FROM v))", 1, "", 0, 0},
    {"SELECT a FROM t TOP x", -1, "Expected Integer but instead found x in SELECT SQL statement", 1, 21},
    {"SELECT a FROM t ENCRYPTED 'x'", -1, "Expected WITH but instead found 'x' in SELECT SQL statement", 1, 27},
    {"SELECT a FROM t ENCRYPTED WITH x", -1, "Expected String but instead found x in SELECT SQL statement", 1, 32},
    {"SELECT a FROM t LOCALE CODE 999999", -1,
     "Expected locale code but instead found 999999 in SELECT SQL statement", 1, 29},
    {"SELECT a FROM t GROUP a", -1, "Expected BY but instead found a in SELECT SQL statement", 1, 23},
    {"SELECT a FROM t WHERE a = 1 b", -1, "Expected end of statement but instead found b in SELECT SQL statement",
     1, 29},
    {"SELECT @x", -1, "Expected @ but instead found x in SELECT SQL statement", 1, 9},
    {"SELECT a FROM t; DELETE FROM u", 1, "", 0, 0},
    {"INSERT INTO t VALUES (1, ?)", 2, "", 0, 0},
    {"INSERT INTO t (a, b) VALUES (1, 'x') COMMIT INTERVAL 100 FLUSH", 2, "", 0, 0},
    {"INSERT INTO t SELECT * FROM u", 2, "", 0, 0},
    {"INSERT INTO t (SELECT * FROM u)", 2, "", 0, 0},
    {"INSERT t VALUES (1)", -1, "Expected INTO but instead found t in INSERT SQL statement", 1, 8},
    {"INSERT INTO t x SET a = 1", -1, "Expected VALUES or SELECT but instead found SET in INSERT SQL statement", 1,
     17},
    {"INSERT INTO t VALUES (1) COMMIT 5", -1,
     "Expected INTERVAL and/or FLUSH but instead found 5 in INSERT SQL statement", 1, 33},
    {"UPDATE t SET a = 1, b = b || 'x' WHERE c = ?", 3, "", 0, 0},
    {"UPDATE t x SET a = 1 FROM t x INNER JOIN u ON x.k = u.k WHERE u.z = 2", 3, "", 0, 0},
    {"UPDATE t SET a = 1 FROM u WHERE u.a = 2", -1,
     "Expected UPDATE table name but instead found u in UPDATE SQL statement", 1, 25},
    {"UPDATE t x SET a = 1 FROM t y", -1,
     "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement", 1, 29},
    {"UPDATE t SET a 1", -1, "Expected = but instead found 1 in UPDATE SQL statement", 1, 16},
    {"DELETE FROM t, u WHERE t.k = u.k COMMIT FLUSH NOWHEREJOINS", 4, "", 0, 0},
    {"DELETE t", -1, "Expected FROM but instead found t in DELETE SQL statement", 1, 8},
    {"START TRANSACTION WITH a, b", 18, "", 0, 0},
    {"START WORK", -1, "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
    {"ROLLBACK WORK", 19, "", 0, 0},
    {"COMMIT WORK FLUSH", 20, "", 0, 0},
    {"COMMIT NOW", -1, "Expected end of statement but instead found NOW in COMMIT SQL statement", 1, 8},
    {"SHOW TABLES", -1,
     "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, "
     "VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found SHOW in SQL statement",
     1, 1},
    {"DROP VIEW v", -1, "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6},
    {"SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE c = ?)", 1, "", 0, 0},
    {"SELECT a, ? FROM t", -1, "Invalid expression ? found  in SELECT SQL statement", 1, 11},
    {"SELECT a FROM t\n  WHERE a =\n  = 3", -1, "", 3, 3},
    {"SELECT 1", -1, "Missing FROM in SELECT SQL statement", 1, 9},
    {"SELECT a FROM", -1, "Missing table name in SELECT SQL statement", 1, 14},
    {"DELETE FROM t WHERE", -1, "Missing expression in DELETE SQL statement", 1, 20},
    {"INSERT INTO t VALUES (1", -1, "Missing ) in INSERT SQL statement", 1, 24},
    {"SELECT a FROM t WHERE a IN (SELECT b FROM u", -1, "Missing ) in SELECT SQL statement", 1, 44},
    // One comparison per level; ORDER BY takes names and numbers only.
    {"SELECT a FROM t WHERE a = 1 = 2", -1, "Expected end of statement but instead found = in SELECT SQL statement", 1,
     29},
    {"SELECT a FROM t ORDER BY a + 1", -1, "Expected end of statement but instead found + in SELECT SQL statement", 1,
     28},
    {"SELECT a FROM t UNION DELETE FROM u", -1, "Expected SELECT but instead found DELETE in SELECT SQL statement", 1,
     23},
    {"SELECT a FROM t LOCALE xyz", -1, "Expected locale constant but instead found xyz in SELECT SQL statement", 1,
     24},
};

TEST(SqlParser, GoldenStatements) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.sql);
    const Outcome o = Parse(g.sql);
    EXPECT_EQ(o.kind, g.kind) << o.message;
    if (g.kind < 0) {
      EXPECT_EQ(o.code, 11949);
      if (g.message[0] != 0) {
        EXPECT_EQ(o.message, g.message);
      }
      EXPECT_EQ(o.line, g.line);
      EXPECT_EQ(o.column, g.column);
    }
  }
}

TEST(SqlParser, TextEndingAfterSelectIsMissing) {
  const Outcome o = Parse("SELECT");
  EXPECT_EQ(o.message.rfind("Missing ", 0), 0u) << o.message;
  EXPECT_NE(o.message.find(" in SELECT SQL statement"), std::string::npos) << o.message;
  EXPECT_EQ(o.line, 1u);
  EXPECT_EQ(o.column, 7u);
  EXPECT_EQ(o.database, "DB");
}

// Positions count from the caller's offsets: the first line from the column offset.
TEST(SqlParser, PositionsFollowTheCallersOffsets) {
  TVARNEXStatementManager s("DB");
  try {
    s.ParseStatement("SELECT a\nFROM t WHERE", 10, 5);
    FAIL() << "parsed";
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.Details().Line, 11u);
    EXPECT_EQ(e.Details().Column, 13u);
  }
  // After an error the same statement manager parses the next text.
  EXPECT_EQ(s.ParseStatement("COMMIT"), 20);
}

}  // namespace
}  // namespace varnex::sqltest
