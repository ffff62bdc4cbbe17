// Grouping, aggregates, HAVING, DISTINCT, TOP and ORDER BY of canned SELECT results: the
// edge cases of each aggregate, the preparation errors, 10,000 rows against sqlite3,
// STDDEV against Python's statistics.stdev and a SMALLINT sum beyond 2^31.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "engine/sql/tests/sql_table_fixture.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_sqltext.h"

namespace varnex::sqltest {
namespace {

class SqlGrouping : public SqlTableFixture {
 protected:
  void Exec(const std::string& sql) {
    TVARNEXStatementManager m(db);
    m.PrepareStatement(sql);
    m.ExecuteStatement();
  }

  // The error message of preparing and running the statement ("" when it runs).
  std::string Error(const std::string& sql) {
    try {
      Result(sql);
    } catch (const EVARNEXSupportError& e) {
      return e.Details().Message;
    }
    return {};
  }

  void EdgeTables() {
    for (const char* sql : {
             "CREATE TABLE e (g INTEGER, x INTEGER, i INTEGER, f FLOAT, name VARCHAR(10), m MEMO)",
             "INSERT INTO e VALUES (1, NULL, 1, 1.0, NULL, 'one')",
             "INSERT INTO e VALUES (1, -5, 2, 2.0, 'b', NULL)",
             "INSERT INTO e VALUES (1, -7, NULL, NULL, 'c', 'three')",
             "INSERT INTO e VALUES (2, 4, 1, 1.0, 'd', NULL)",
             "INSERT INTO e VALUES (2, 9, 2, 2.0, 'e', NULL)",
             "INSERT INTO e VALUES (3, NULL, 6, 5.0, 'f', NULL)",
             "CREATE TABLE n (v INTEGER, w INTEGER)",
             "CREATE INDEX n_v ON n (v)",
             "CREATE INDEX n_w ON n (w DESC)",
             "INSERT INTO n VALUES (NULL, 3)",
             "INSERT INTO n VALUES (NULL, 8)",
             "CREATE TABLE d (g INTEGER, p DECIMAL(10,2))",
             "INSERT INTO d VALUES (1, 1.25)",
             "INSERT INTO d VALUES (1, 2.5)",
             "INSERT INTO d VALUES (1, 2.5)",
             "INSERT INTO d VALUES (2, -0.75)",
             "CREATE TABLE z (v INTEGER)",
             "CREATE INDEX z_v ON z (v)",
         })
      Exec(sql);
  }
};

TEST_F(SqlGrouping, AggregateEdgeCases) {
  EdgeTables();
  const struct {
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      // MIN and MAX from an index end: every value NULL, or no row at all, gives one NULL row.
      {"SELECT MIN(v) FROM n", {"NULL"}},
      {"SELECT MAX(v) FROM n", {"NULL"}},
      {"SELECT MIN(v) FROM z", {"NULL"}},
      {"SELECT MIN(w) FROM n", {"3"}},
      {"SELECT MAX(w) FROM n", {"8"}},
      {"SELECT COUNT(*) FROM z", {"0"}},
      {"SELECT COUNT(*) FROM n WHERE w > 5", {"1"}},
      // DECIMAL as currency, averages rounded and stored with the column's decimals.
      {"SELECT g, SUM(p), AVG(p), MIN(p), MAX(p) FROM d GROUP BY g", {"1|6.25|2.08|1.25|2.5", "2|-0.75|-0.75|-0.75|-0.75"}},
      // MAX after a NULL first row; AVG integer and float; STDDEV of one value and of none.
      {"SELECT g, MAX(x), MIN(x) FROM e GROUP BY g", {"1|-5|-7", "2|9|4", "3|NULL|NULL"}},
      {"SELECT AVG(i), AVG(f) FROM e WHERE g = 2", {"1|1.5"}},
      {"SELECT g, STDDEV(f) FROM e GROUP BY g", {"1|0.707106781186548", "2|0.707106781186548", "3|0"}},
      {"SELECT STDDEV(x) FROM e WHERE g = 3", {"NULL"}},
      {"SELECT AVG(x) FROM e WHERE g = 3", {"NULL"}},
      // COUNT over NULLs, over a group of one NULL, COUNT(*) and a MEMO column.
      {"SELECT g, COUNT(x), COUNT(*), COUNT(m) FROM e GROUP BY g", {"1|2|3|2", "2|2|2|0", "3|0|1|0"}},
      {"SELECT COUNT(x) FROM e WHERE x IS NULL", {"0"}},
      {"SELECT SUM(x), COUNT(*) FROM e WHERE g = 7", {"NULL|0"}},
      // LIST: "," by default, a separator given, a first NULL starting with the separator.
      {"SELECT g, LIST(name) FROM e GROUP BY g", {"1|,b,c", "2|d,e", "3|f"}},
      {"SELECT LIST(name, '; ') FROM e WHERE g = 2", {"d; e"}},
      // RUNSUM: each group adds its own sum to the groups before it in output order.
      {"SELECT g, RUNSUM(i), SUM(i) FROM e GROUP BY g", {"1|3|3", "2|6|3", "3|12|6"}},
      {"SELECT g, RUNSUM(i) FROM e GROUP BY g ORDER BY g DESC", {"3|6", "2|9", "1|12"}},
      // Aggregate expressions over hidden columns, and constants beside aggregates.
      {"SELECT SUM(i) * 10 / COUNT(i), 7 FROM e", {"24|7"}},
      {"SELECT g, MAX(x) - MIN(x) AS spread FROM e GROUP BY g HAVING MAX(x) - MIN(x) > 1", {"1|2", "2|5"}},
      // HAVING over a selected aggregate and over a grouped column.
      {"SELECT g, SUM(i) FROM e GROUP BY g HAVING SUM(i) > 3", {"3|6"}},
      {"SELECT g, SUM(i), COUNT(*) FROM e GROUP BY g HAVING g < 3 AND COUNT(*) > 2", {"1|3|3"}},
      // DISTINCT, with and without TOP and ORDER BY; DISTINCT with GROUP BY is grouped.
      {"SELECT DISTINCT g FROM e", {"1", "2", "3"}},
      {"SELECT DISTINCT i FROM e ORDER BY i DESC TOP 2", {"6", "2"}},
      {"SELECT DISTINCT g, i FROM e ORDER BY 2, 1 TOP 3", {"1|NULL", "1|1", "2|1"}},
      {"SELECT DISTINCT g FROM e GROUP BY g", {"1", "2", "3"}},
      // TOP with an ORDER BY on a column without index keeps the smallest; without ORDER BY
      // the first rows.
      {"SELECT g, x FROM e ORDER BY x TOP 2", {"1|NULL", "3|NULL"}},
      {"SELECT g, x FROM e WHERE x IS NOT NULL ORDER BY x TOP 2", {"1|-7", "1|-5"}},
      {"SELECT g, x FROM e ORDER BY x DESC TOP 2", {"2|9", "2|4"}},
      {"SELECT name FROM e TOP 2", {"NULL", "b"}},
      {"SELECT g, COUNT(*) FROM e GROUP BY g ORDER BY 2 DESC, 1 TOP 2", {"1|3", "2|2"}},
      {"SELECT g, x FROM e ORDER BY x TOP 0", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(Result(k.sql), k.rows) << k.sql;
}

TEST_F(SqlGrouping, PreparationErrors) {
  EdgeTables();
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT g, x FROM e ORDER BY 3", "Expected column number but instead found 3"},
      {"SELECT g, m FROM e ORDER BY m", "Invalid ORDER BY BLOB column name"},
      {"SELECT g, m FROM e ORDER BY 2", "Invalid ORDER BY BLOB column number"},
      {"SELECT g, SUM(x) FROM e GROUP BY g HAVING AVG(x) > 1",
       "Expression in HAVING clause not found in source columns"},
      {"SELECT g, SUM(x) FROM e GROUP BY g HAVING i > 1", "Expected"},
      {"SELECT g, SUM(i) FROM e GROUP BY g HAVING COUNT(*) > 2",
       "Expression in HAVING clause not found in source columns"},
      {"SELECT COUNT(*), name FROM e",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT SUM(MAX(x)) FROM e", "Invalid nesting of aggregate functions"},
      {"SELECT x + SUM(x) FROM e", "Invalid use of non-aggregated column in expression"},
      {"SELECT COUNT(*) FROM e HAVING COUNT(*) > 1", "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT DISTINCT g, m FROM e", "Invalid DISTINCT BLOB column"},
      {"SELECT g, m FROM e GROUP BY m", "Invalid GROUP BY BLOB column name"},
      {"SELECT g, COUNT(*) FROM e GROUP BY 2", "Expected column number but instead found 2"},
      {"SELECT g, COUNT(*) FROM e GROUP BY x", "Expected column name but instead found x"},
  };
  for (const auto& k : cases) {
    const std::string message = Error(k.sql);
    EXPECT_NE(message.find(k.message), std::string::npos) << k.sql << ": " << message;
  }
  // The error stands at the offending column: the plain column, not the aggregated one.
  try {
    Result("SELECT SUM(x) + g FROM e");
    ADD_FAILURE();
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.Details().Column, 17u) << e.Details().Message;
  }
}

// A prepared grouped statement runs again from an empty result and sees new rows.
TEST_F(SqlGrouping, PreparedGroupedStatementRunsAgain) {
  EdgeTables();
  TVARNEXStatementManager m(db);
  m.PrepareStatement("SELECT g, SUM(i), LIST(name), AVG(f) FROM e GROUP BY g HAVING SUM(i) > 2");
  TVARNEXCursor* c = nullptr;
  for (int run = 0; run < 3; ++run) {
    if (run == 2) Exec("INSERT INTO e VALUES (2, 10, 5, 6.0, 'g', NULL)");
    ASSERT_TRUE(m.ExecuteStatement(c));
    EXPECT_EQ(c->RecordCount(), 3) << run;
    EXPECT_EQ(m.RowsAffected, 3) << run;
  }
  EXPECT_EQ(Result("SELECT g, SUM(i), LIST(name), AVG(f) FROM e GROUP BY g HAVING SUM(i) > 2"),
            (std::vector<std::string>{"1|3|,b,c|1.5", "2|8|d,e,g|3", "3|6|f|5"}));
}

TEST_F(SqlGrouping, MaxNumOfRowsLimitsGroupedAndDistinctRows) {
  EdgeTables();
  EXPECT_EQ(Result("SELECT g, COUNT(*) FROM e GROUP BY g", 2), (std::vector<std::string>{"1|3", "2|2"}));
  EXPECT_EQ(Result("SELECT DISTINCT g FROM e", 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Result("SELECT COUNT(*) FROM e", 0), std::vector<std::string>{});
  EXPECT_EQ(Result("SELECT g FROM e", 2), (std::vector<std::string>{"1", "1"}));
}

// ORDER BY on an index of the table: a live result reads through that index, a canned one
// only with TOP (and then stops after n rows); a canned result is read-only to its reader.
TEST_F(SqlGrouping, OrderByIndexAndReadOnlyCopies) {
  MakeTable({"T", Rows(300, 40, 5), {2, 3}});
  const struct {
    const char* sql;
    bool live;
    bool existing;
  } cases[] = {
      {"SELECT * FROM T ORDER BY K", true, true},
      {"SELECT * FROM T ORDER BY 2", true, true},
      {"SELECT * FROM T ORDER BY K DESC", false, false},
      {"SELECT * FROM T ORDER BY Y", false, false},
      {"SELECT N, K FROM T ORDER BY K TOP 4", false, true},
      {"SELECT N, K FROM T ORDER BY K", true, true},
      {"SELECT N, K * 2 AS D FROM T ORDER BY D TOP 4", false, false},
  };
  for (const auto& k : cases) {
    TVARNEXStatementManager m(db);
    m.WantLiveResult = true;
    m.PrepareStatement(k.sql);
    EXPECT_EQ(m.IsLiveResult, k.live) << k.sql;
    EXPECT_EQ(m.QueryManager()->OrderByExistingIndex, k.existing) << k.sql;
    TVARNEXCursor* c = nullptr;
    m.ExecuteStatement(c);
    ASSERT_NE(c, nullptr);
    std::vector<std::int32_t> keys;
    std::vector<std::uint8_t> r(c->RecordSize());
    c->SetToBegin();
    const std::uint16_t key = 2;  // K in each select list
    while (c->GetNextRecord(r.data()) == ReadOK) {
      std::int32_t v = 0;
      bool blank = false;
      c->GetField(key, r.data(), &v, blank);
      keys.push_back(v);
    }
    EXPECT_EQ(keys.size(), std::string(k.sql).find("TOP") != std::string::npos ? 4u : 300u) << k.sql;
    if (std::string(k.sql).find("ORDER BY K") != std::string::npos) {
      const bool descending = std::string(k.sql).find("DESC") != std::string::npos;
      EXPECT_TRUE(descending ? std::is_sorted(keys.rbegin(), keys.rend()) : std::is_sorted(keys.begin(), keys.end()))
          << k.sql;
    }
    // A canned copy refuses changes, so no reader edits it believing the edit was saved.
    if (!k.live) {
      EXPECT_TRUE(c->ReadOnly) << k.sql;
      c->InitRecord(r.data());
      std::uint16_t code = 0;
      try {
        c->AppendRecord(r.data());
      } catch (const EVARNEXEngineError& e) {
        code = e.ErrorCode;
      }
      EXPECT_EQ(code, 11013) << k.sql;
      m.ExecuteStatement(c);
      EXPECT_EQ(c->RecordCount(), std::int32_t(keys.size())) << k.sql;
    }
  }
}

// Mutated grouping statements (tokens dropped, repeated or exchanged) either run or fail
// with an engine or SQL error; none crashes or leaks.
TEST_F(SqlGrouping, MutatedStatementsFailCleanly) {
  EdgeTables();
  const std::vector<std::string> seeds = {
      "SELECT g , SUM ( i ) * 2 / COUNT ( * ) , LIST ( name , ';' ) FROM e GROUP BY g HAVING SUM ( i ) > 1 ORDER BY 2 DESC TOP 2",
      "SELECT DISTINCT g , MAX ( x ) - MIN ( x ) FROM e WHERE x IS NOT NULL GROUP BY 1 ORDER BY g",
      "SELECT COUNT ( * ) , AVG ( f ) , STDDEV ( i ) , RUNSUM ( i ) FROM e WHERE g < 3",
      "SELECT DISTINCT name , g FROM e ORDER BY 2 , 1 DESC TOP 3",
  };
  std::mt19937 rng(99);
  int ran = 0, failed = 0;
  for (int n = 0; n < 600; ++n) {
    std::vector<std::string> words;
    std::istringstream in(seeds[n % seeds.size()]);
    for (std::string w; in >> w;) words.push_back(w);
    for (int edits = 1 + int(rng() % 3); edits > 0; --edits) {
      const size_t a = rng() % words.size(), b = rng() % words.size();
      switch (rng() % 3) {
        case 0: words.erase(words.begin() + long(a)); break;
        case 1: words.insert(words.begin() + long(a), words[b]); break;
        default: std::swap(words[a], words[b]); break;
      }
      if (words.empty()) words.push_back("SELECT");
    }
    std::string sql;
    for (const auto& w : words) sql += w + " ";
    try {
      Result(sql);
      ++ran;
    } catch (const EVARNEXSupportError&) {
      ++failed;
    } catch (const EVARNEXEngineError&) {
      ++failed;
    }
  }
  EXPECT_GT(ran, 20);
  EXPECT_GT(failed, 100);
}

TEST_F(SqlGrouping, TenThousandRowsEqualSqlite) {
  MakeTable({"T", Rows(10000, 60, 11), {2}});
  MakeTable({"U", Rows(40, 20, 12), {2}});
  const std::vector<std::string> queries = {
      "SELECT SUM(X), MIN(X), MAX(Y), COUNT(*), COUNT(K), SUM(N) FROM T",
      "SELECT MIN(K) FROM T",
      "SELECT MAX(K) FROM T",
      "SELECT COUNT(*) FROM T WHERE K = 3",
      "SELECT COUNT(*) FROM T WHERE Y = 2",
      "SELECT COUNT(*) FROM T WHERE X = 1 AND Y > 2",
      "SELECT COUNT(*) FROM T WHERE K > 40 OR Y = 0",
      "SELECT MIN(K) FROM T WHERE Y = 3",
      "SELECT MAX(K) FROM T WHERE X < 2 AND K < 30",
      "SELECT K, SUM(X), MIN(Y), MAX(X), COUNT(*) FROM T GROUP BY K",
      "SELECT X, Y, COUNT(*), SUM(N), MAX(N) FROM T GROUP BY X, Y",
      "SELECT K, SUM(Y) FROM T WHERE X > 2 GROUP BY K HAVING SUM(Y) > 20",
      "SELECT Y, X, COUNT(*) FROM T WHERE K BETWEEN 5 AND 9 GROUP BY 2, 1",
      "SELECT DISTINCT X, Y FROM T",
      "SELECT DISTINCT K FROM T WHERE Y = 1",
      "SELECT A.K, COUNT(*), SUM(B.X) FROM T A INNER JOIN U B ON A.K = B.K GROUP BY A.K",
      "SELECT K, COUNT(*) FROM T GROUP BY K ORDER BY 2 DESC, 1 LIMIT 5",
      "SELECT N, K FROM T ORDER BY K DESC, N LIMIT 7",
  };
  const auto want = Sqlite(queries);
  ASSERT_EQ(want.size(), queries.size());
  // A reader beside the statements: the scans' read locks (taken again every 4,096 rows)
  // are given back.
  std::unique_ptr<TVARNEXCursor> reader(NewCursor("T"));
  reader->OpenCursor();
  for (size_t k = 0; k < queries.size(); ++k) {
    std::string sql = queries[k];
    // TOP stands where sqlite3 has LIMIT.
    if (const size_t at = sql.find(" LIMIT "); at != std::string::npos) sql = sql.substr(0, at) + " TOP" + sql.substr(at + 6);
    EXPECT_EQ(Sorted(Result(sql)), want[k]) << sql;
    EXPECT_FALSE(want[k].empty()) << sql;
    EXPECT_FALSE(reader->TableManager->TableLockManager()->Has(TVARNEXLockState::lsReadLocked)) << sql;
  }
}

TEST_F(SqlGrouping, StdDevEqualsPythonStatistics) {
  MakeTable({"T", Rows(5000, 3, 21), {}});
  Exec("CREATE TABLE f (v FLOAT)");
  for (double v : {1.5, 2.25, -3.0, 1e6, 7.125, 0.001}) Exec("INSERT INTO f VALUES (" + std::to_string(v) + ")");
  auto python = [&](const std::string& values) {
    const std::string path = dir.Root() + "/values.txt";
    std::ofstream(path) << values;
    std::FILE* p = ::popen(("timeout 60 /usr/bin/python3 -c \"import statistics; "
                            "print(repr(statistics.stdev([float(l) for l in open('" +
                            path + "')])))\"")
                               .c_str(),
                           "r");
    char buf[64] = {};
    if (p && std::fgets(buf, sizeof buf, p) == nullptr) buf[0] = 0;
    if (p) ::pclose(p);
    return std::strtod(buf, nullptr);
  };
  auto column = [&](const std::string& sql) {
    std::string text;
    for (const std::string& row : Result(sql)) text += row + "\n";
    return text;
  };
  const struct {
    std::string values, stddev;
  } cases[] = {
      {column("SELECT X * 7 + Y FROM T"), "SELECT STDDEV(X * 7 + Y) FROM T"},
      {column("SELECT X FROM T WHERE K = 1"), "SELECT STDDEV(X) FROM T WHERE K = 1"},
      {column("SELECT v FROM f"), "SELECT STDDEV(v) FROM f"},
  };
  for (const auto& k : cases) {
    const double want = python(k.values);
    const double got = std::strtod(Result(k.stddev).at(0).c_str(), nullptr);
    EXPECT_NEAR(got, want, std::fabs(want) * 1e-12) << k.stddev;
    EXPECT_GT(want, 0) << k.stddev;
  }
}

TEST_F(SqlGrouping, SmallIntSumBeyond32BitsIsExact) {
  TVARNEXCursor* c = Create("S", {Field(1, "G", dtInteger), Field(2, "V", dtSmallInt)});
  std::vector<std::uint8_t> r(c->RecordSize());
  const std::int32_t rows = 70000;
  for (std::int32_t k = 0; k < rows; ++k) {
    c->InitRecord(r.data());
    const std::int32_t g = k % 2;
    const std::int16_t v = 32767;
    c->PutField(1, r.data(), &g);
    c->PutField(2, r.data(), &v);
    c->AppendRecord(r.data());
  }
  delete c;
  const std::int64_t total = std::int64_t(rows) * 32767;
  ASSERT_GT(total, std::int64_t(1) << 31);
  EXPECT_EQ(Result("SELECT SUM(V), AVG(V), COUNT(V) FROM S"),
            (std::vector<std::string>{std::to_string(total) + "|32767|" + std::to_string(rows)}));
  EXPECT_EQ(Result("SELECT G, SUM(V), RUNSUM(V) FROM S GROUP BY G"),
            (std::vector<std::string>{"0|" + std::to_string(total / 2) + "|" + std::to_string(total / 2),
                                      "1|" + std::to_string(total / 2) + "|" + std::to_string(total)}));
}

}  // namespace
}  // namespace varnex::sqltest
