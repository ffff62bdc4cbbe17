// Source tables, joins and WHERE placement through the candidate-row inspection hook: the
// candidate rows of joined statements (cross products, outer joins, reordered joins) against
// sqlite3 on the same rows, and where each condition went (cursor filter, join, per-row test).
#include "engine/sql/tests/sql_table_fixture.h"

namespace varnex {
namespace {

using sqltest::kNull;
using sqltest::TableRows;

class SqlJoinTest : public sqltest::SqlTableFixture {};

TEST_F(SqlJoinTest, CrossProductAndOuterJoinWithoutMatches) {
  MakeTable({"A", {{1, 0, 0}, {2, 1, 1}, {3, 2, 2}}, {}});
  MakeTable({"B", {{7, 0, 0}, {8, 1, 1}, {9, 2, 2}, {9, 3, 3}}, {}});
  auto cross = Inspect("SELECT * FROM A, B");
  ASSERT_EQ(cross.Rows.size(), 12u);
  std::vector<std::string> want;
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 4; ++b) want.push_back(std::to_string(a) + "|" + std::to_string(b));
  EXPECT_EQ(cross.Rows, want);  // b restarts for every row of a
  for (const char* sql : {"SELECT * FROM A LEFT OUTER JOIN B ON A.K = B.K",
                          "SELECT * FROM A LEFT OUTER JOIN B ON A.K = B.K AND B.Y > 1"}) {
    auto outer = Inspect(sql);
    EXPECT_EQ(outer.Rows, (std::vector<std::string>{"1|NULL", "2|NULL", "3|NULL"})) << sql;
  }
  EXPECT_TRUE(Inspect("SELECT * FROM A INNER JOIN B ON A.K = B.K").Rows.empty());
}

TEST_F(SqlJoinTest, SmallTableDrivesAnIndexedJoin) {
  TableRows a{"A", Rows(1000, 50, 1), {2}};
  TableRows b{"B", Rows(10, 50, 2), {}};
  MakeTable(a);
  MakeTable(b);
  const std::string sql = "SELECT A.N, B.N FROM A INNER JOIN B ON A.K = B.K";
  auto r = Inspect(sql);
  EXPECT_EQ(r.DrivingTable, "B");
  ASSERT_EQ(r.Joins.size(), 1u);
  EXPECT_EQ(r.Joins[0], "B -> A INNER JOIN: B.K = A.K");
  const auto want = Sqlite({"SELECT a.n, b.n FROM a INNER JOIN b ON a.k = b.k"});
  ASSERT_GT(want[0].size(), 50u);
  EXPECT_EQ(Sorted(r.Rows), want[0]);
  // The join filter on A's index reads A's matches only: A's cursor read no record by scan.
  EXPECT_EQ(s->QueryManager()->SourceTables[1]->Cursor->FilterRecordsRead, 0);

  // NOJOINOPTIMIZE keeps the declared order and says so; the rows stay the same.
  s = std::make_unique<TVARNEXStatementManager>("DB");
  s->ParseStatement(sql + " NOJOINOPTIMIZE");
  s->QueryManager()->GeneratePlan = true;
  r = InspectCandidateRows(*s->QueryManager(), db);
  EXPECT_EQ(r.DrivingTable, "A");
  EXPECT_EQ(Sorted(r.Rows), want[0]);
  const auto& plan = s->QueryManager()->Plan;
  EXPECT_NE(std::find(plan.begin(), plan.end(),
                      "The joins have not been attempted to be optimized due to the inclusion of the\r\n"
                      "NOJOINOPTIMIZE clause"),
            plan.end());

  // Without an index on A the smaller table would rate worse: the declared order stays.
  s = std::make_unique<TVARNEXStatementManager>("DB");
  s->ParseStatement("SELECT A.N, B.N FROM A INNER JOIN B ON A.Y = B.Y");
  s->QueryManager()->GeneratePlan = true;
  r = InspectCandidateRows(*s->QueryManager(), db);
  EXPECT_EQ(r.DrivingTable, "B");  // both unindexed (none, none): not worse, B is smaller
  const auto& lines = s->QueryManager()->Plan;
  const auto optimized = std::find(lines.begin(), lines.end(), "Optimized Join Ordering");
  ASSERT_NE(optimized, lines.end());
  ASSERT_LT(optimized + 3, lines.end());
  EXPECT_EQ(optimized[3],
            "The driver table is the B table (B)\r\n\r\nThe B table (B) is joined to the A table (A) with the INNER "
            "JOIN expression:\r\n\r\nB.Y = A.Y");
  EXPECT_EQ(Sorted(r.Rows), Sqlite({"SELECT a.n, b.n FROM a INNER JOIN b ON a.y = b.y"})[0]);
}

TEST_F(SqlJoinTest, SmallerTableDrivesOnlyWhenTheJoinStaysOptimised) {
  // B's key is indexed, A's is not: with B driving, the join filter on A could not use an
  // index, so A keeps driving although B is smaller.
  MakeTable({"A", Rows(200, 20, 3), {}});
  MakeTable({"B", Rows(10, 20, 4), {2}});
  auto r = Inspect("SELECT A.N, B.N FROM A INNER JOIN B ON A.K = B.K");
  EXPECT_EQ(r.DrivingTable, "A");
  EXPECT_EQ(Sorted(r.Rows), Sqlite({"SELECT a.n, b.n FROM a INNER JOIN b ON a.k = b.k"})[0]);
}

TEST_F(SqlJoinTest, RightOuterJoinIsTheMirroredLeftOuterJoin) {
  MakeTable({"A", Rows(30, 12, 5), {2}});
  MakeTable({"B", Rows(20, 12, 6), {}});
  auto right = Inspect("SELECT * FROM A RIGHT OUTER JOIN B ON A.K = B.K");
  EXPECT_EQ(right.DrivingTable, "B");
  ASSERT_EQ(right.Joins.size(), 1u);
  EXPECT_EQ(right.Joins[0], "B -> A LEFT OUTER JOIN: B.K = A.K");
  auto left = Inspect("SELECT * FROM B LEFT OUTER JOIN A ON B.K = A.K");
  // Columns are in the order the statement names the tables: swap them to compare.
  std::vector<std::string> mirrored;
  for (const auto& row : left.Rows) {
    const size_t bar = row.find('|');
    mirrored.push_back(row.substr(bar + 1) + "|" + row.substr(0, bar));
  }
  EXPECT_EQ(Sorted(right.Rows), Sorted(mirrored));
  EXPECT_EQ(Sorted(right.Rows), Sqlite({"SELECT a.n, b.n FROM a RIGHT OUTER JOIN b ON a.k = b.k"})[0]);
  EXPECT_TRUE(std::any_of(right.Rows.begin(), right.Rows.end(), [](const std::string& r) { return r.rfind("NULL|", 0) == 0; }));
}

TEST_F(SqlJoinTest, JoinTreeErrors) {
  MakeTable({"A", {{1, 0, 0}}, {}});
  MakeTable({"B", {{1, 0, 0}}, {}});
  MakeTable({"C", {{1, 0, 0}}, {}});
  struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"DELETE FROM A RIGHT OUTER JOIN B ON A.K = B.K",
       "A table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement"},
      {"UPDATE A SET X = 1 FROM A RIGHT OUTER JOIN B ON A.K = B.K",
       "A table cannot be the target of a RIGHT OUTER JOIN in UPDATE SQL statement"},
      {"DELETE FROM A, B RIGHT OUTER JOIN C ON B.K = C.K",
       "A table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement"},
      {"SELECT * FROM A JOIN B ON A.K = C.K JOIN C ON B.K = C.K",
       "Table correlation name A in JOIN clause expression is invalid in SELECT SQL statement"},
      {"SELECT * FROM A JOIN B ON B.K = 1", "JOIN clause expression for table B is invalid in SELECT SQL statement"},
      {"SELECT * FROM A JOIN B ON A.K = B.K LEFT OUTER JOIN C ON B.K = C.K WHERE A.X = C.X",
       "Table correlation name C is the target of multiple join conditions in the WHERE or JOIN clause in SELECT SQL "
       "statement"},
  };
  for (const auto& k : cases) EXPECT_EQ(PrepareError(k.sql), k.message) << k.sql;
  EXPECT_EQ(PrepareError("SELECT * FROM A WHERE D.X = 1"),
            "Expected column name but instead found D.X in SELECT SQL statement");
  EXPECT_EQ(PrepareError("SELECT * FROM A JOIN B ON A.K = B.NOSUCH"),
            "Expected column name but instead found B.NOSUCH in SELECT SQL statement");
  EXPECT_EQ(PrepareError("SELECT * FROM A WHERE A.X + 1"),
            "Expected NULL, Boolean expression but instead found + in SELECT SQL statement");
  EXPECT_EQ(PrepareError("DELETE FROM A LEFT OUTER JOIN B ON A.K = B.K"), "");
}

TEST_F(SqlJoinTest, WhereTermsGoToFiltersJoinsOrRowTests) {
  MakeTable({"A", Rows(40, 8, 7), {2, 3}});
  MakeTable({"B", Rows(30, 8, 8), {2, 4}});
  struct {
    const char* where;
    std::vector<std::string> filters;
    std::vector<std::string> joins;
    const char* scan;  // per candidate row
  } cases[] = {
      {"A.X = 1 OR B.Y = 2", {}, {"A -> B CARTESIAN JOIN: "}, "A.X = 1 OR B.Y = 2"},
      {"A.X = 1 OR A.X = 3", {"A: A.X = 1 OR A.X = 3"}, {"A -> B CARTESIAN JOIN: "}, ""},
      {"A.K = B.K", {}, {"A -> B INNER JOIN: A.K = B.K"}, ""},
      {"A.K = B.K AND A.X = 1", {"A: A.X = 1"}, {"A -> B INNER JOIN: A.K = B.K"}, ""},
      {"B.K = A.K AND B.Y < 3", {"B: B.Y < 3"}, {"A -> B INNER JOIN: A.K = B.K"}, ""},
  };
  for (const auto& k : cases) {
    const std::string sql = std::string("SELECT A.N, B.N FROM A, B WHERE ") + k.where + " NOJOINOPTIMIZE";
    auto r = Inspect(sql);
    EXPECT_EQ(r.Filters, k.filters) << k.where;
    EXPECT_EQ(r.Joins, k.joins) << k.where;
    EXPECT_EQ(r.ScanExpression, k.scan) << k.where;
    std::string lower = k.where;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(Sorted(r.Rows), Sqlite({"SELECT a.n, b.n FROM a, b WHERE " + lower})[0]) << k.where;
  }
  // Two terms of one table in an OR become one filter on that table (Y is indexed on B).
  auto one = Inspect("SELECT A.N, B.N FROM A, B WHERE B.K = 1 OR B.Y = 2");
  EXPECT_EQ(one.Filters, (std::vector<std::string>{"B: B.K = 1 OR B.Y = 2"}));
  EXPECT_EQ(one.ScanExpression, "");
  // One table: a condition of that table is one filter when an index serves part of it,
  // else it is tested per row.
  auto single = Inspect("SELECT A.N FROM A WHERE A.X = 2 AND A.Y = 1");
  EXPECT_EQ(single.Filters, (std::vector<std::string>{"A: A.X = 2 AND A.Y = 1"}));
  EXPECT_EQ(Sorted(single.Rows), Sqlite({"SELECT a.n FROM a WHERE a.x = 2 AND a.y = 1"})[0]);
  single = Inspect("SELECT A.N FROM A WHERE A.Y = 1");
  EXPECT_TRUE(single.Filters.empty());
  EXPECT_EQ(single.TempScanExpression, "A.Y = 1");
  EXPECT_EQ(Sorted(single.Rows), Sqlite({"SELECT a.n FROM a WHERE a.y = 1"})[0]);
  EXPECT_TRUE(Inspect("SELECT A.N FROM A WHERE 1 = 0").Rows.empty());
  EXPECT_EQ(Inspect("SELECT A.N, B.N FROM A, B WHERE 2 > 1 AND A.K = B.K").Rows.size(),
            Sqlite({"SELECT a.n FROM a, b WHERE a.k = b.k"})[0].size());
  // A live result filters its cursor with every condition.
  s = std::make_unique<TVARNEXStatementManager>("DB");
  s->ParseStatement("SELECT A.N FROM A WHERE A.Y = 1");
  s->QueryManager()->LiveResult = true;
  single = InspectCandidateRows(*s->QueryManager(), db);
  EXPECT_EQ(single.Filters, (std::vector<std::string>{"A: A.Y = 1"}));
  EXPECT_EQ(single.TempScanExpression, "");
  EXPECT_EQ(Sorted(single.Rows), Sqlite({"SELECT a.n FROM a WHERE a.y = 1"})[0]);
  // A table joined to itself reads through two cursors.
  auto self = Inspect("SELECT * FROM A A1 INNER JOIN A A2 ON A1.K = A2.K WHERE A2.Y > 2");
  EXPECT_EQ(Sorted(self.Rows), Sqlite({"SELECT a1.n, a2.n FROM a a1 INNER JOIN a a2 ON a1.k = a2.k WHERE a2.y > 2"})[0]);
  ASSERT_FALSE(self.Rows.empty());
  // NOWHEREJOINS: the comparison is tested on the cross product.
  auto cross = Inspect("SELECT A.N, B.N FROM A, B WHERE A.K = B.K NOWHEREJOINS");
  EXPECT_EQ(cross.Joins, (std::vector<std::string>{"A -> B CARTESIAN JOIN: "}));
  EXPECT_EQ(cross.ScanExpression, "A.K = B.K");
  EXPECT_EQ(Sorted(cross.Rows), Sqlite({"SELECT a.n, b.n FROM a, b WHERE a.k = b.k"})[0]);
}

TEST_F(SqlJoinTest, SingleTableJoinTermsByJoinType) {
  // F is indexed on C, not on B.
  MakeTable({"A", Rows(20, 6, 9), {2}});
  MakeTable({"B", Rows(20, 6, 10), {2}});
  MakeTable({"C", Rows(20, 6, 11), {2, 5}});
  // Inner: the flag term moves to WHERE and becomes a filter on B before the join.
  auto inner = Inspect("SELECT A.N, B.N FROM A INNER JOIN B ON A.K = B.K AND B.F = TRUE NOJOINOPTIMIZE");
  EXPECT_EQ(inner.Filters, (std::vector<std::string>{"B: B.F = TRUE"}));
  EXPECT_EQ(inner.Joins, (std::vector<std::string>{"A -> B INNER JOIN: A.K = B.K"}));
  EXPECT_TRUE(inner.TableScans.empty());
  EXPECT_EQ(Sorted(inner.Rows), Sqlite({"SELECT a.n, b.n FROM a INNER JOIN b ON a.k = b.k AND b.f = 1"})[0]);
  // Outer, no index for the term: B's scan condition.
  auto outer = Inspect("SELECT A.N, B.N FROM A LEFT OUTER JOIN B ON A.K = B.K AND B.F = TRUE");
  EXPECT_TRUE(outer.Filters.empty());
  EXPECT_EQ(outer.Joins, (std::vector<std::string>{"A -> B LEFT OUTER JOIN: A.K = B.K"}));
  EXPECT_EQ(outer.TableScans, (std::vector<std::string>{"B: B.F = TRUE"}));
  EXPECT_EQ(Sorted(outer.Rows), Sqlite({"SELECT a.n, b.n FROM a LEFT OUTER JOIN b ON a.k = b.k AND b.f = 1"})[0]);
  // Outer with an index for the term: it stays in the join filter.
  auto indexed = Inspect("SELECT A.N, C.N FROM A LEFT OUTER JOIN C ON A.K = C.K AND C.F = TRUE");
  EXPECT_EQ(indexed.Joins, (std::vector<std::string>{"A -> C LEFT OUTER JOIN: A.K = C.K AND C.F = TRUE"}));
  EXPECT_TRUE(indexed.TableScans.empty());
  EXPECT_EQ(Sorted(indexed.Rows), Sqlite({"SELECT a.n, c.n FROM a LEFT OUTER JOIN c ON a.k = c.k AND c.f = 1"})[0]);
  // A WHERE term on the null-supplying side is tested per row, not applied before the join.
  auto where = Inspect("SELECT A.N, C.N FROM A LEFT OUTER JOIN C ON A.K = C.K WHERE C.X = 2");
  EXPECT_TRUE(where.Filters.empty());
  EXPECT_EQ(where.TempScanExpression, "C.X = 2");
  EXPECT_EQ(Sorted(where.Rows), Sqlite({"SELECT a.n, c.n FROM a LEFT OUTER JOIN c ON a.k = c.k WHERE c.x = 2"})[0]);
}

// Random joins and WHERE terms over the shared subset: the engine's candidate rows equal
// sqlite3's rows for every statement, whatever order and placement the engine chose.
TEST_F(SqlJoinTest, RandomStatementsGiveSqliteRows) {
  MakeTable({"A", Rows(60, 10, 12), {2, 3}});
  MakeTable({"B", Rows(12, 10, 13), {2}});
  MakeTable({"C", Rows(8, 10, 14), {3}});
  sqltest::RandomTerms random(15);
  auto& rng = random.rng;
  const auto pick = [&](std::initializer_list<const char*> items) { return random.Pick(items); };
  const auto term = [&](const std::string& t) { return random.Term(t); };
  const int kStatements = 400;
  std::vector<std::string> statements, lite;
  for (int k = 0; k < kStatements; ++k) {
    std::string from, where;
    std::vector<std::string> notNull{"A"};
    const int shape = static_cast<int>(rng() % 10);
    const std::string on1 = pick({"A.K = B.K", "B.K = A.K", "A.X = B.X", "A.K = B.K AND B.Y > 1"});
    const std::string on2 = pick({"B.X = C.X", "A.X = C.X", "C.K = B.K"});
    switch (shape) {
      case 0: from = "A, B"; where = pick({"A.K = B.K", "B.K = A.K AND A.Y = B.Y", "A.X < B.X"}); notNull = {"A", "B"}; break;
      case 1: from = "A INNER JOIN B ON " + on1; notNull = {"A", "B"}; break;
      case 2: from = "A LEFT OUTER JOIN B ON " + on1; break;
      case 3: from = "A RIGHT OUTER JOIN B ON " + on1; notNull = {"B"}; break;
      case 4: from = "A INNER JOIN B ON " + on1 + " INNER JOIN C ON " + on2; notNull = {"A", "B", "C"}; break;
      case 5: from = "A, B, C"; where = "A.K = B.K AND " + pick({"B.X = C.X", "C.X = A.X"}); notNull = {"A", "B", "C"}; break;
      case 6: from = "A LEFT OUTER JOIN B ON " + on1 + " LEFT OUTER JOIN C ON " + on2; break;
      case 7: from = "A INNER JOIN B ON " + on1 + " LEFT OUTER JOIN C ON " + on2; notNull = {"A", "B"}; break;
      case 8: from = "A, B LEFT OUTER JOIN C ON B.X = C.X"; where = "A.K = B.K"; notNull = {"A", "B"}; break;
      default: from = "B RIGHT OUTER JOIN A ON " + on1 + " INNER JOIN C ON " + on2; notNull = {"A", "C"}; break;
    }
    if (notNull.size() > 1 && rng() % 4 == 0)
      where += (where.empty() ? "(" : " AND (") + notNull[0] + ".X = 1 OR " + notNull[1] + ".Y = 2)";
    for (int n = static_cast<int>(rng() % 3); n > 0; --n)
      where += (where.empty() ? "" : " AND ") + term(notNull[rng() % notNull.size()]);
    // Columns in the order the tables are named (the candidate rows' order).
    const std::string cols = from.find("C") == std::string::npos ? "A.N, B.N"
                             : from[0] == 'B'                    ? "B.N, A.N, C.N"
                                                                 : "A.N, B.N, C.N";
    std::string sql = "SELECT " + cols + " FROM " + from + (where.empty() ? "" : " WHERE " + where);
    // Some become DELETEs of A: the same candidate rows, with A read first.
    const bool change = from[0] == 'A' && shape != 3 && rng() % 4 == 0;
    const std::string tail = pick({"", "", " NOJOINOPTIMIZE", " NOWHEREJOINS"});
    statements.push_back(change ? "DELETE FROM " + from + (where.empty() ? "" : " WHERE " + where) : sql + tail);
    std::transform(sql.begin(), sql.end(), sql.begin(), ::tolower);
    lite.push_back(sql);
  }
  const auto want = Sqlite(lite);
  ASSERT_EQ(want.size(), statements.size());
  size_t nonEmpty = 0, changes = 0;
  for (size_t k = 0; k < statements.size(); ++k) {
    const auto r = Inspect(statements[k]);
    EXPECT_EQ(Sorted(r.Rows), want[k]) << statements[k];
    if (statements[k].rfind("DELETE", 0) == 0) {
      EXPECT_EQ(r.DrivingTable, "A") << statements[k];
      ++changes;
    }
    auto backward = ReadCandidateRows(*s->QueryManager(), true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, r.Rows) << statements[k];
    nonEmpty += !want[k].empty();
    if (statements[k].rfind("SELECT", 0) == 0) {
      // The same rows as a canned result of the statement.
      TVARNEXStatementManager canned(db);
      canned.PrepareStatement(statements[k]);
      TVARNEXCursor* c = nullptr;
      canned.ExecuteStatement(c);
      ASSERT_NE(c, nullptr) << statements[k];
      std::vector<std::string> got;
      std::vector<std::uint8_t> record(c->RecordSize());
      c->SetToBegin();
      while (c->GetNextRecord(record.data()) == ReadOK) {
        std::string line;
        for (std::uint16_t f = 1; f <= c->FieldCount(); ++f) {
          std::int32_t v = 0;
          bool blank = false;
          c->GetPhysicalField(f, record.data(), &v, blank);
          line += (f > 1 ? "|" : "") + (blank ? std::string("NULL") : std::to_string(v));
        }
        got.push_back(line);
      }
      EXPECT_EQ(Sorted(got), want[k]) << "canned: " << statements[k];
    }
  }
  EXPECT_GT(nonEmpty, statements.size() / 2);
  EXPECT_GT(changes, 30u);
}

TEST_F(SqlJoinTest, TableNamesWithAFolderOrTheMemoryDatabase) {
  MakeTable({"A", {{1, 0, 0}, {2, 1, 1}}, {}});
  std::filesystem::create_directory(dir.Root() + "/sub");
  TVARNEXDatabaseManager* sub = session->OpenDatabase("SUB", dir.Root() + "/sub/", false, false, false);
  TVARNEXDatabaseManager* memory = session->OpenDatabase("Memory", "", false, false, false);
  for (TVARNEXDatabaseManager* where : {sub, memory}) {
    std::swap(db, where);
    MakeTable({"S", {{1, 0, 0}, {9, 1, 1}, {2, 2, 2}}, {}});
    std::swap(db, where);
  }
  const std::size_t databases = session->DatabaseCount();
  for (const std::string& name : {dir.Root() + "/sub/S", dir.Root() + "\\sub\\S.dat", std::string("Memory\\S")}) {
    auto r = Inspect("SELECT * FROM A INNER JOIN \"" + name + "\" ON A.K = S.K");
    EXPECT_EQ(r.Rows, (std::vector<std::string>{"1|1", "2|3"})) << name;
    s.reset();
    EXPECT_EQ(session->DatabaseCount(), databases) << name;  // the statement's uses are given back
  }
  session->CloseDatabase(sub, false);
  session->CloseDatabase(memory, false);
}

TEST_F(SqlJoinTest, ChangedTableKeepsDriving) {
  // DELETE and UPDATE read their target first, whatever the sizes.
  MakeTable({"A", Rows(100, 10, 16), {2}});
  MakeTable({"B", Rows(5, 10, 17), {2}});
  for (const char* sql : {"DELETE FROM A, B WHERE A.K = B.K", "UPDATE A SET X = 1 FROM A INNER JOIN B ON A.K = B.K"}) {
    auto r = Inspect(sql);
    EXPECT_EQ(r.DrivingTable, "A") << sql;
    EXPECT_EQ(Sorted(r.Rows), Sqlite({"SELECT a.n, b.n FROM a, b WHERE a.k = b.k"})[0]) << sql;
  }
  EXPECT_EQ(Inspect("SELECT A.N, B.N FROM A, B WHERE A.K = B.K").DrivingTable, "B");
  // A smaller table joined further down is not re-rooted above the changed table either
  // (re-rooting follows the chaining joins up to it).
  MakeTable({"C", Rows(3, 10, 18), {2}});
  for (const char* sql : {"DELETE FROM A, B, C WHERE B.K = C.K AND A.X = C.X",
                          "UPDATE A SET X = 1 FROM A, B INNER JOIN C ON B.K = C.K WHERE A.X = C.X"}) {
    auto r = Inspect(sql);
    EXPECT_EQ(r.DrivingTable, "A") << sql;
    EXPECT_EQ(Sorted(r.Rows), Sqlite({"SELECT a.n, b.n, c.n FROM a, b, c WHERE b.k = c.k AND a.x = c.x"})[0]) << sql;
  }
  // A SELECT may turn the joins around.
  const auto select = Inspect("SELECT A.N, B.N, C.N FROM A, B, C WHERE B.K = C.K AND A.X = C.X");
  EXPECT_NE(select.DrivingTable, "A");
  EXPECT_EQ(Sorted(select.Rows), Sqlite({"SELECT a.n, b.n, c.n FROM a, b, c WHERE b.k = c.k AND a.x = c.x"})[0]);
}

TEST_F(SqlJoinTest, ReadingBackwardGivesTheRowsInReverse) {
  MakeTable({"A", Rows(25, 6, 18), {2}});
  MakeTable({"B", Rows(15, 6, 19), {}});
  MakeTable({"C", Rows(6, 6, 20), {3}});
  for (const char* sql : {"SELECT * FROM A, B",
                          "SELECT * FROM A LEFT OUTER JOIN B ON A.K = B.K AND B.Y > 2 WHERE A.X < 3",
                          "SELECT * FROM A INNER JOIN B ON A.K = B.K LEFT OUTER JOIN C ON B.X = C.X",
                          "SELECT * FROM A, B, C WHERE A.K = B.K AND C.X = A.X"}) {
    const auto r = Inspect(sql);
    ASSERT_FALSE(r.Rows.empty()) << sql;
    auto backward = ReadCandidateRows(*s->QueryManager(), true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, r.Rows) << sql;
    EXPECT_EQ(ReadCandidateRows(*s->QueryManager(), false), r.Rows) << sql;  // and again forward
  }
}

// The engine's own answers with NULL keys (two-valued: NULL = NULL is true): every
// placement of the comparison gives the same rows.
TEST_F(SqlJoinTest, NullKeysJoinAlikeWhereverTheComparisonGoes) {
  MakeTable({"A", {{1, 0, 0}, {kNull, 1, 1}, {2, 2, 2}}, {}});
  MakeTable({"B", {{kNull, 0, 0}, {2, 1, 1}, {3, 2, 2}, {kNull, 3, 3}}, {2}});
  const std::vector<std::string> want{"2|1", "2|4", "3|2"};
  for (const char* sql : {"SELECT * FROM A, B WHERE A.K = B.K", "SELECT * FROM A, B WHERE A.K = B.K NOWHEREJOINS",
                          "SELECT * FROM A INNER JOIN B ON A.K = B.K", "SELECT * FROM B INNER JOIN A ON B.K = A.K",
                          "SELECT * FROM A INNER JOIN B ON A.K = B.K NOJOINOPTIMIZE"}) {
    auto r = Inspect(sql);
    std::vector<std::string> rows;
    for (const auto& row : r.Rows) {
      const size_t bar = row.find('|');
      rows.push_back(sql[14] == 'B' ? row.substr(bar + 1) + "|" + row.substr(0, bar) : row);
    }
    EXPECT_EQ(Sorted(rows), want) << sql;
  }
  auto outer = Inspect("SELECT * FROM A LEFT OUTER JOIN B ON A.K = B.K");
  EXPECT_EQ(Sorted(outer.Rows), (std::vector<std::string>{"1|NULL", "2|1", "2|4", "3|2"}));
}

TEST(SqlAliasSets, MergeAndCollect) {
  struct {
    const char *a, *b, *merged;
    bool different;
  } cases[] = {
      {"", "b", "b", false},          {"a", "", "a", false},        {"a", "A", "a", false},
      {"a", "b", "a;b", true},        {"a;b", "b;a", "a;b", false}, {"a;b;c", "b", "a;b;c", false},
      {"c", "a;c", "a;c", false},     {"a;b", "b;c", "", true},
  };
  for (const auto& k : cases) {
    bool different = false;
    EXPECT_EQ(TVARNEXQueryManager::MergeAliasSets(k.a, k.b, different), k.merged) << k.a << " + " << k.b;
    EXPECT_EQ(different, k.different) << k.a << " + " << k.b;
  }
}

}  // namespace
}  // namespace varnex
