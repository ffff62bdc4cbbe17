// Merged queries (UNION, INTERSECT, EXCEPT with and without ALL) and IN / NOT IN
// sub-selects: rows against sqlite3 and against a multiset model, the column checks, the
// conversion to the first SELECT's types, and a sub-select run once per execution.
#include <cstdio>
#include <map>
#include <set>

#include "engine/sql/tests/sql_table_fixture.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

class SqlMergeTest : public sqltest::SqlTableFixture {
 protected:
  // Runs the statement on the engine; the sqlite3 script gets it too.
  void Exec(const std::string& sql) {
    TVARNEXStatementManager m(db);
    m.PrepareStatement(sql);
    m.ExecuteStatement();
    script << sql << ";\n";
  }
  // The rows of a SELECT as "v|v" texts in result order ("NULL" for blank).
  std::vector<std::string> Query(const std::string& sql) {
    s = std::make_unique<TVARNEXStatementManager>(db);
    s->PrepareStatement(sql);
    TVARNEXCursor* c = nullptr;
    s->ExecuteStatement(c);
    return ResultRows(c);
  }
  static std::vector<std::string> ResultRows(TVARNEXCursor* c) {
    std::vector<std::string> out;
    if (!c) return out;
    std::vector<std::uint8_t> r(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == ReadOK) {
      std::string line;
      bool first = true;
      for (int k = 1; k <= c->FieldCount(); ++k) {
        const TVARNEXFieldDefinition* d = c->GetFieldDefinitionByPos(k);
        if (d->Hidden) continue;
        if (!first) line += "|";
        first = false;
        std::vector<std::uint8_t> v(1024, 0);
        bool blank = false;
        if (d->DataType == dtBlob) {
          const std::uint32_t size = c->OpenBlob(d->FieldNum, r.data(), 0);
          std::string text(size, '\0');
          if (size) c->GetBlob(d->FieldNum, r.data(), 0, text.data(), size);
          c->FreeBlob(d->FieldNum, r.data());
          line += size ? text : "NULL";
          continue;
        }
        c->GetField(d->FieldNum, r.data(), v.data(), blank);
        if (blank) {
          line += "NULL";
        } else if (d->DataType == dtInteger) {
          std::int32_t x = 0;
          std::memcpy(&x, v.data(), 4);
          line += std::to_string(x);
        } else if (d->DataType == dtFloat) {
          double x = 0;
          std::memcpy(&x, v.data(), 8);
          char text[64];
          std::snprintf(text, sizeof text, "%g", x);
          line += text;
        } else {
          line += reinterpret_cast<const char*>(v.data());
        }
      }
      out.push_back(line);
    }
    return out;
  }
  // The message of the error preparing or running the statement raises ("" when none).
  std::string ErrorOf(const std::string& sql, std::uint16_t* code = nullptr) {
    return sqltest::ErrorOf([&] { Query(sql); }, code);
  }
  void Fill(const std::string& table, const std::vector<int>& values) {
    Exec("DELETE FROM " + table);
    for (int v : values) Exec("INSERT INTO " + table + " VALUES (" + std::to_string(v) + ")");
  }
};

using Counts = std::map<int, int>;

Counts CountOf(const std::vector<int>& values) {
  Counts c;
  for (int v : values) ++c[v];
  return c;
}

// The multiset algebra of one merge kind (collections.Counter's & and - for the ALL kinds).
Counts Apply(const std::string& kind, const Counts& l, const Counts& r) {
  Counts out;
  const auto get = [](const Counts& c, int v) {
    auto it = c.find(v);
    return it == c.end() ? 0 : it->second;
  };
  Counts keys = l;
  for (auto [v, n] : r) keys[v] += 0;
  for (auto [v, unused] : keys) {
    (void)unused;
    const int a = get(l, v), b = get(r, v);
    int n = 0;
    if (kind == "UNION") n = a + b > 0;
    else if (kind == "UNION ALL") n = a + b;
    else if (kind == "INTERSECT") n = a > 0 && b > 0;
    else if (kind == "INTERSECT ALL") n = std::min(a, b);
    else if (kind == "EXCEPT") n = a > 0 && b == 0;
    else if (kind == "EXCEPT ALL") n = std::max(0, a - b);
    if (n > 0) out[v] = n;
  }
  return out;
}

std::vector<std::string> Listed(const Counts& c) {
  std::vector<std::string> out;
  for (auto [v, n] : c)
    for (int k = 0; k < n; ++k) out.push_back(std::to_string(v));
  return out;
}

// Python's collections.Counter: the elements of t & u and of t - u, sorted, one per line.
std::vector<std::vector<std::string>> PythonCounter(const std::vector<int>& t, const std::vector<int>& u) {
  const auto list = [](const std::vector<int>& v) {
    std::string out = "[";
    for (int x : v) out += std::to_string(x) + ",";
    return out + "]";
  };
  const std::string program = "from collections import Counter\nt = Counter(" + list(t) + ")\nu = Counter(" +
                              list(u) + ")\nfor r in (t & u, t - u):\n    print(*sorted(r.elements()), sep=',')\n";
  std::FILE* p = ::popen(("timeout 60 python3 -c \"" + program + "\"").c_str(), "r");
  std::vector<std::vector<std::string>> out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) {
    std::vector<std::string> row;
    std::stringstream line(std::string(buf).substr(0, std::strcspn(buf, "\r\n")));
    for (std::string item; std::getline(line, item, ',');) row.push_back(item);
    out.push_back(row);
  }
  if (p) ::pclose(p);
  return out;
}

const char* const kKinds[] = {"UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};

// t = (1, 1, 2) and u = (2, 3): the kinds without ALL as sqlite3 gives them, the ALL kinds
// as the multiset algebra gives them; ORDER BY and TOP after the last query order and cut
// the whole merged result.
TEST_F(SqlMergeTest, KindsOverTheFixedTables) {
  Exec("CREATE TABLE t (a INTEGER)");
  Exec("CREATE TABLE u (b INTEGER)");
  Fill("t", {1, 1, 2});
  Fill("u", {2, 3});
  const std::vector<std::string> plain = {"UNION", "INTERSECT", "EXCEPT", "UNION ALL"};
  std::vector<std::string> lite;
  for (const auto& k : plain) lite.push_back("SELECT a FROM t " + k + " SELECT b FROM u");
  const auto want = Sqlite(lite);
  for (size_t k = 0; k < plain.size(); ++k) EXPECT_EQ(Sorted(Query(lite[k])), want[k]) << lite[k];
  EXPECT_EQ(want[0], (std::vector<std::string>{"1", "2", "3"}));
  const auto counter = PythonCounter({1, 1, 2}, {2, 3});
  ASSERT_EQ(counter.size(), 2u);
  EXPECT_EQ(counter[0], (std::vector<std::string>{"2"}));
  EXPECT_EQ(Sorted(Query("SELECT a FROM t INTERSECT ALL SELECT b FROM u")), counter[0]);
  EXPECT_EQ(Sorted(Query("SELECT a FROM t EXCEPT ALL SELECT b FROM u")), counter[1]);
  EXPECT_EQ(Query("SELECT a FROM t INTERSECT ALL SELECT a FROM t"), (std::vector<std::string>{"1", "1", "2"}));
  EXPECT_EQ(Query("SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1 DESC TOP 3"),
            (std::vector<std::string>{"3", "2", "2"}));
  EXPECT_EQ(Query("SELECT a FROM t UNION SELECT b FROM u ORDER BY a DESC"), (std::vector<std::string>{"3", "2", "1"}));
  // A chain applies left to right; a chain ending in UNION ALL keeps the earlier UNION's rows distinct.
  EXPECT_EQ(Query("SELECT a FROM t UNION SELECT b FROM u EXCEPT SELECT a FROM t ORDER BY 1"),
            (std::vector<std::string>{"3"}));
  EXPECT_EQ(Query("SELECT a FROM t UNION SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1"),
            (std::vector<std::string>{"1", "2", "2", "3"}));
  // A prepared merge runs again into the same result.
  TVARNEXCursor* first = nullptr;
  for (int run = 0; run < 2; ++run) {
    TVARNEXCursor* c = nullptr;
    if (run == 0) {
      Query("SELECT a FROM t INTERSECT SELECT b FROM u");
      first = s->ResultCursor();
    }
    ASSERT_TRUE(s->ExecuteStatement(c));
    EXPECT_EQ(c, first);
    EXPECT_EQ(ResultRows(c), (std::vector<std::string>{"2"}));
    EXPECT_EQ(s->RowsAffected, 1);
  }
}

// Random multisets, every kind and chains of two kinds: the rows equal the multiset algebra
// applied left to right (checked against Python's Counter for the ALL kinds).
TEST_F(SqlMergeTest, RandomMultisetsFollowTheAlgebra) {
  Exec("CREATE TABLE t (a INTEGER)");
  Exec("CREATE TABLE u (b INTEGER)");
  Exec("CREATE TABLE w (c INTEGER)");
  std::mt19937 rng(35);
  const auto values = [&] {
    std::vector<int> v(rng() % 8);
    for (int& x : v) x = int(rng() % 5);
    return v;
  };
  for (int round = 0; round < 25; ++round) {
    const std::vector<int> a = values(), b = values(), c = values();
    Fill("t", a);
    Fill("u", b);
    Fill("w", c);
    // The model's ALL kinds are Python's Counter & and -.
    const auto counter = PythonCounter(a, b);
    ASSERT_EQ(counter.size(), 2u);
    EXPECT_EQ(Listed(Apply("INTERSECT ALL", CountOf(a), CountOf(b))), counter[0]);
    EXPECT_EQ(Listed(Apply("EXCEPT ALL", CountOf(a), CountOf(b))), counter[1]);
    for (const char* k1 : kKinds) {
      const std::string one = std::string("SELECT a FROM t ") + k1 + " SELECT b FROM u";
      EXPECT_EQ(Sorted(Query(one)), Listed(Apply(k1, CountOf(a), CountOf(b)))) << one;
      const char* k2 = kKinds[rng() % 6];
      const std::string two = one + " " + k2 + " SELECT c FROM w";
      EXPECT_EQ(Sorted(Query(two)), Listed(Apply(k2, Apply(k1, CountOf(a), CountOf(b)), CountOf(c)))) << two;
    }
  }
}

// Several columns, a join and WHERE in a merged query; types are the first SELECT's
// (FLOAT values truncate into INTEGER, INTEGER into FLOAT); a value that does not fit is
// the type-mismatch error; counts and BLOB columns without ALL are refused at preparation.
TEST_F(SqlMergeTest, ColumnsTypesAndRefusals) {
  Exec("CREATE TABLE p (id INTEGER, name VARCHAR(10), price FLOAT, note MEMO)");
  Exec("CREATE TABLE q (id INTEGER, name VARCHAR(20), qty INTEGER)");
  Exec("INSERT INTO p VALUES (1, 'cpu', 2.75, 'fast')");
  Exec("INSERT INTO p VALUES (2, 'ram', 40.5, NULL)");
  Exec("INSERT INTO q VALUES (2, 'ram', 7)");
  Exec("INSERT INTO q VALUES (3, 'fan', 1)");
  EXPECT_EQ(Query("SELECT id, name FROM p UNION SELECT id, name FROM q WHERE qty > 0 ORDER BY 1"),
            (std::vector<std::string>{"1|cpu", "2|ram", "3|fan"}));
  EXPECT_EQ(Query("SELECT p.id, q.qty FROM p, q WHERE p.id = q.id UNION ALL SELECT id, qty FROM q ORDER BY 1, 2"),
            (std::vector<std::string>{"2|7", "2|7", "3|1"}));
  EXPECT_EQ(Query("SELECT id, price FROM p UNION ALL SELECT id, qty FROM q ORDER BY 1, 2"),
            (std::vector<std::string>{"1|2.75", "2|7", "2|40.5", "3|1"}));
  EXPECT_EQ(Query("SELECT qty FROM q UNION SELECT price FROM p ORDER BY 1"),
            (std::vector<std::string>{"1", "2", "7", "40"}));
  EXPECT_EQ(Query("SELECT id, note FROM p UNION ALL SELECT id, note FROM p WHERE id = 1 ORDER BY 1"),
            (std::vector<std::string>{"1|fast", "1|fast", "2|NULL"}));
  Exec("INSERT INTO p VALUES (4, 'big', 3000000000.0, NULL)");
  std::uint16_t code = 0;
  EXPECT_EQ(ErrorOf("SELECT qty FROM q UNION ALL SELECT price FROM p", &code),
            "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
  EXPECT_EQ(code, VARNEX_SQLEXEC);

  struct Case {
    const char* sql;
    const char* message;
    std::uint32_t column;
  } cases[] = {
      {"SELECT id, name FROM p UNION SELECT id FROM q", "The number of columns in queries involved in a UNION, "
                                                        "INTERSECT, or EXCEPT operation must match", 37},
      {"SELECT id FROM p UNION SELECT id, name FROM q", "The number of columns in queries involved in a UNION, "
                                                        "INTERSECT, or EXCEPT operation must match", 35},
      {"SELECT note FROM p UNION SELECT note FROM p", "You cannot perform a UNION, INTERSECT, or EXCEPT operation "
                                                      "without the ALL clause on queries containing BLOB columns", 8},
      {"SELECT id, note FROM p EXCEPT SELECT id, note FROM p", "You cannot perform a UNION, INTERSECT, or EXCEPT "
                                                               "operation without the ALL clause on queries containing "
                                                               "BLOB columns", 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    TVARNEXStatementManager m(db);
    try {
      m.PrepareStatement(k.sql);
      ADD_FAILURE() << "prepared";
    } catch (const EVARNEXSupportError& e) {
      EXPECT_EQ(e.ErrorCode(), VARNEX_SQLPARSE_ERROR);
      EXPECT_NE(e.Details().Message.find(k.message), std::string::npos) << e.Details().Message;
      EXPECT_EQ(e.Details().Column, k.column);
    }
  }
  // Incompatible types are refused too.
  EXPECT_NE(ErrorOf("SELECT id FROM p UNION SELECT name FROM q"), "");
  EXPECT_NE(ErrorOf("SELECT note FROM p UNION ALL SELECT id FROM p"), "");
}

// x IN (SELECT y FROM u) over 1,000 outer rows: one run of the sub-select per execution, one
// filter reset per outer row, sqlite3's rows; the same for NOT IN, for a DELETE and after the
// sub-select's table changed between two executions.
TEST_F(SqlMergeTest, InSubSelectRunsOnce) {
  const auto rowsOfA = Rows(1000, 40, 7);
  std::set<std::int32_t> valuesOfK;
  for (const auto& row : rowsOfA) valuesOfK.insert(row[0]);
  MakeTable({"A", rowsOfA, {2}});
  MakeTable({"B", Rows(30, 60, 8), {}});
  struct Case {
    const char* sql;
  } cases[] = {
      {"SELECT N FROM A WHERE K IN (SELECT K FROM B)"},
      {"SELECT N FROM A WHERE K NOT IN (SELECT K FROM B WHERE X > 1)"},
      {"SELECT N, K FROM A WHERE X = 2 AND K IN (SELECT K + 1 FROM B WHERE Y < 3)"},
      {"SELECT N FROM A WHERE K IN (SELECT K FROM B) OR X = 4"},
  };
  std::vector<std::string> lite;
  for (const Case& k : cases) {
    std::string sql = k.sql;
    std::transform(sql.begin(), sql.end(), sql.begin(), ::tolower);
    lite.push_back(sql);
  }
  const auto want = Sqlite(lite);
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].sql);
    const auto got = Query(cases[k].sql);
    EXPECT_EQ(Sorted(got), want[k]);
    EXPECT_FALSE(want[k].empty());
    TVARNEXQueryManager& outer = *s->QueryManager();
    ASSERT_EQ(outer.SubQueries.size(), 1u);
    const TVARNEXQueryManager& sub = *outer.SubQueries.front();
    EXPECT_EQ(sub.ExecutionCount, 1);
    // Each value of A.K sets the filter once (the canned result's answer for a value is kept
    // for the run), unless a filter on A took its rows out first.
    if (k < 2) {
      EXPECT_EQ(sub.SubSelectFilterBuilds, std::int32_t(valuesOfK.size()));
    }
    EXPECT_GT(sub.SubSelectFilterBuilds, 0);
    EXPECT_LE(sub.SubSelectFilterBuilds, 1000);
  }
  // Run again after the sub-select's table changed: a fresh run and a fresh filter.
  Query("SELECT N FROM A WHERE K IN (SELECT K FROM B)");
  const size_t before = s->RowsAffected;
  TVARNEXStatementManager clear(db);
  clear.PrepareStatement("DELETE FROM B WHERE K < 20");
  clear.ExecuteStatement();
  script << "DELETE FROM b WHERE k < 20;\n";
  TVARNEXCursor* c = nullptr;
  ASSERT_TRUE(s->ExecuteStatement(c));
  EXPECT_EQ(Sorted(ResultRows(c)), Sqlite({"SELECT n FROM a WHERE k IN (SELECT k FROM b)"})[0]);
  EXPECT_LT(size_t(s->RowsAffected), before);
  EXPECT_EQ(s->QueryManager()->SubQueries.front()->ExecutionCount, 2);
  // A DELETE with NOT IN leaves sqlite3's rows.
  Exec("DELETE FROM A WHERE K NOT IN (SELECT K FROM B)");
  EXPECT_EQ(Sorted(Query("SELECT N FROM A")), Sqlite({"SELECT n FROM a"})[0]);
}

// A sub-select ordered by an index of its table is live: its filter goes on the table's own
// cursor (through the result's field mapping), with the same rows as the canned one.
TEST_F(SqlMergeTest, LiveSubSelectGivesTheCannedRows) {
  const auto rowsOfA = Rows(300, 40, 9);
  std::set<std::int32_t> valuesOfK;
  for (const auto& row : rowsOfA) valuesOfK.insert(row[0]);
  MakeTable({"A", rowsOfA, {2}});
  MakeTable({"B", Rows(30, 60, 10), {2}});
  for (const char* sql : {"SELECT N FROM A WHERE K IN (SELECT K FROM B WHERE X > 1)",
                          "SELECT N FROM A WHERE K NOT IN (SELECT K FROM B)"}) {
    SCOPED_TRACE(sql);
    // The index on B.K orders the sub-select, so it is live; a canned one is asked for.
    TVARNEXStatementManager copy(db);
    copy.ParseStatement(sql);
    TVARNEXQueryManager& cq = *copy.QueryManager();
    cq.SubQueries.front()->WantLiveResult = false;
    cq.DatabaseManager = db;
    cq.PrepareQuery();
    ASSERT_FALSE(cq.SubQueries.front()->InPlaceResult);
    TVARNEXCursor* cc = nullptr;
    ASSERT_TRUE(cq.ExecuteQuery(cc));
    const auto canned = Sorted(ResultRows(cc));
    TVARNEXStatementManager live(db);
    live.ParseStatement(sql);
    TVARNEXQueryManager& q = *live.QueryManager();
    TVARNEXQueryManager& sub = *q.SubQueries.front();
    q.DatabaseManager = db;
    q.PrepareQuery();
    ASSERT_TRUE(sub.InPlaceResult);
    TVARNEXCursor* c = nullptr;
    ASSERT_TRUE(q.ExecuteQuery(c));
    EXPECT_EQ(Sorted(ResultRows(c)), canned);
    EXPECT_EQ(sub.ExecutionCount, 1);
    // Under a SELECT the live result's answer for a value is kept too: one build a value.
    EXPECT_EQ(sub.SubSelectFilterBuilds, std::int32_t(valuesOfK.size()));
  }
}

// NULLs: the engine's rule. NOT IN is true when no row of the sub-select equals the value, so
// NULLs in the sub-select do not make it unknown, and a NULL value equals a NULL row.
TEST_F(SqlMergeTest, NotInWithNullsFollowsTheEngineRule) {
  Exec("CREATE TABLE t (a INTEGER)");
  Exec("CREATE TABLE u (b INTEGER)");
  Exec("INSERT INTO t VALUES (1)");
  Exec("INSERT INTO t VALUES (2)");
  Exec("INSERT INTO t VALUES (NULL)");
  Exec("INSERT INTO u VALUES (2)");
  Exec("INSERT INTO u VALUES (3)");
  Exec("INSERT INTO u VALUES (NULL)");
  EXPECT_EQ(Query("SELECT a FROM t WHERE a NOT IN (SELECT b FROM u)"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Query("SELECT a FROM t WHERE a IN (SELECT b FROM u)"), (std::vector<std::string>{"2", "NULL"}));
  // sqlite3 answers unknown for every NOT IN row here: the engine's rule differs on purpose.
  EXPECT_TRUE(Sqlite({"SELECT a FROM t WHERE a NOT IN (SELECT b FROM u)"})[0].empty());
  // Without NULLs in the sub-select, a NULL value equals no row.
  EXPECT_EQ(Query("SELECT a FROM t WHERE a NOT IN (SELECT b FROM u WHERE b > 0)"), (std::vector<std::string>{"1", "NULL"}));
  // More than one column is refused.
  EXPECT_NE(ErrorOf("SELECT a FROM t WHERE a IN (SELECT b, b FROM u)")
                .find("The number of columns in an IN sub-query cannot be more than 1"),
            std::string::npos);
}

}  // namespace
}  // namespace varnex
