// INSERT, UPDATE and DELETE execution: the resulting rows and RowsAffected against sqlite3
// over the same tables, the target column and value checks, the commit interval and the
// caller's transaction; and live SELECT results.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <stdexcept>

#include "engine/sql/tests/sql_table_fixture.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using sqltest::TableRows;
using testing::Field;

class SqlDataChangeTest : public sqltest::SqlTableFixture {
 protected:
  // Parses, prepares and runs one statement; the statement manager lives on in s.
  bool Run(const std::string& sql, std::function<void(int32_t, bool&)> progress = {}) {
    s = std::make_unique<TVARNEXStatementManager>("DB");
    s->ParseStatement(sql);
    TVARNEXQueryManager& q = *s->QueryManager();
    q.OnAbortProgress = std::move(progress);
    if (q.QueryType == qtSelect) {
      q.WantLiveResult = true;
      q.PrepareSourceTables(db, q.WantLiveResult);
      if (q.CanUseLiveResult()) q.PrepareLiveResult();
    } else {
      q.PrepareDataChange(db);
    }
    TVARNEXCursor* result = nullptr;
    return q.ExecuteQuery(result);
  }
  int32_t Affected() const { return s->QueryManager()->RowsAffected; }
  std::string Error(const std::string& sql) {
    try {
      Run(sql);
    } catch (const EVARNEXSupportError& e) {
      return e.Details().Message.empty() ? e.what() : e.Details().Message;
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  // visit(cursor, record) for every live record of the table in physical order.
  void ForEachRecord(const std::string& table, const std::function<void(TVARNEXCursor&, std::uint8_t*)>& visit) {
    std::unique_ptr<TVARNEXCursor> c(NewCursor(table));
    c->OpenCursor();
    c->SetIndexPos(PhysicalOrderPosition);
    c->SetToBegin();
    std::vector<std::uint8_t> r(c->RecordSize());
    while (c->GetNextRecord(r.data()) == ReadOK)
      if (r[0] == 0) visit(*c, r.data());
  }

  // "N|K|X|Y|F" of every live record, sorted as text.
  std::vector<std::string> Contents(const std::string& table) {
    std::vector<std::string> out;
    ForEachRecord(table, [&](TVARNEXCursor& c, std::uint8_t* r) {
      std::string row;
      for (std::uint16_t f = 1; f <= 5; ++f) {
        std::int32_t v = 0;
        bool blank = false;
        c.GetField(f, r, &v, blank);
        if (f == 5) v &= 0xFFFF;
        row += (f > 1 ? "|" : "") + (blank ? std::string("NULL") : std::to_string(v));
      }
      out.push_back(row);
    });
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<TVARNEXStatementManager> s;
};

// Random INSERTs, UPDATEs and DELETEs, single-table and joined, applied in turn to the
// engine and to sqlite3: after every statement both hold the same rows, and RowsAffected
// equals sqlite3's changes() (a joined UPDATE counts its candidate rows, so it is not
// compared).
TEST_F(SqlDataChangeTest, RandomChangesLeaveSqliteRows) {
  MakeTable({"A", Rows(80, 8, 21), {2, 3}});
  MakeTable({"B", Rows(15, 8, 22), {2}});
  sqltest::RandomTerms random(23);
  auto& rng = random.rng;
  const auto pick = [&](std::initializer_list<const char*> items) { return random.Pick(items); };
  const auto term = [&](const std::string& t) { return random.Term(t); };
  struct Step {
    std::string engine, lite;
    bool countsRows;
  };
  std::vector<Step> steps;
  std::int32_t nextN = 1000;
  for (int k = 0; k < 120; ++k) {
    std::string where;
    for (int n = static_cast<int>(rng() % 3); n > 0; --n) where += (where.empty() ? "" : " AND ") + term("A");
    const int shape = static_cast<int>(rng() % 9);
    if (shape <= 1) {
      const std::string row = std::to_string(++nextN) + ", " + std::to_string(rng() % 8) + ", " +
                              std::to_string(rng() % 5) + ", " + std::to_string(rng() % 5);
      const bool flag = rng() % 2 == 0;
      steps.push_back({"INSERT INTO A VALUES (" + row + (flag ? ", TRUE)" : ", FALSE)"),
                       "INSERT INTO a VALUES (" + row + (flag ? ", 1)" : ", 0)"), true});
    } else if (shape <= 4) {
      // Single table: values read the row as it was before the statement changed it.
      const std::string set = pick({"Y = Y + 1", "X = Y, Y = X", "X = X + 1", "K = N - K * 2", "Y = 4 - X"});
      const std::string w = where.empty() ? "" : " WHERE " + where;
      steps.push_back({"UPDATE A SET " + set + w + pick({"", " COMMIT INTERVAL 7", " COMMIT INTERVAL 0"}),
                       "UPDATE a SET " + set + w, true});
    } else if (shape == 8) {
      const std::string w = " WHERE " + term("A") + " AND " + term("A");
      steps.push_back({"DELETE FROM A" + w, "DELETE FROM a" + w, true});
    } else {
      const std::string from = pick({"A INNER JOIN B ON A.K = B.K", "A, B", "A LEFT OUTER JOIN B ON A.K = B.K",
                                     "A INNER JOIN B ON A.K = B.K AND B.Y > 1"});
      if (from == "A, B") where += (where.empty() ? "" : " AND ") + std::string("A.K = B.K");
      if (rng() % 2) where += (where.empty() ? "" : " AND ") + term("B");
      if (from[2] == 'L' && where.find("B.") != std::string::npos) where = "A.X < 3";  // no WHERE on B there
      const std::string w = where.empty() ? "" : " WHERE " + where;
      const std::string chosen = "a.n IN (SELECT a.n FROM " + from + w + ")";
      if (shape <= 6) {
        const std::string set = pick({"Y = A.N + 100", "X = 3", "Y = A.N * 2, X = A.N"});
        steps.push_back({"UPDATE A SET " + set + " FROM " + from + w, "UPDATE a SET " + set + " WHERE " + chosen,
                         false});
      } else {
        steps.push_back({"DELETE FROM " + from + w, "DELETE FROM a WHERE " + chosen, true});
      }
    }
  }
  std::vector<std::string> lite;
  for (auto& step : steps) {
    std::transform(step.lite.begin(), step.lite.end(), step.lite.begin(), ::tolower);
    lite.push_back(step.lite + ";\nSELECT 'changes ' || changes();\nSELECT n, k, x, y, f FROM a");
  }
  const auto want = Sqlite(lite);
  ASSERT_EQ(want.size(), steps.size());
  size_t changed = 0;
  for (size_t k = 0; k < steps.size(); ++k) {
    ASSERT_NO_THROW(Run(steps[k].engine)) << steps[k].engine;
    std::vector<std::string> rows = want[k];
    const auto marker = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("changes ", 0) == 0; });
    ASSERT_NE(marker, rows.end());
    const int changes = std::stoi(marker->substr(8));
    rows.erase(marker);
    ASSERT_EQ(Contents("A"), rows) << steps[k].engine;
    if (steps[k].countsRows) {
      EXPECT_EQ(Affected(), changes) << steps[k].engine;
    }
    changed += changes > 0;
  }
  EXPECT_GT(changed, steps.size() / 2);
  EXPECT_GT(Contents("A").size(), 10u);
}

TEST_F(SqlDataChangeTest, TargetColumnAndValueErrors) {
  MakeTable({"A", {{1, 0, 0}}, {}});
  MakeTable({"B", {{1, 0, 0}}, {}});
  struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"INSERT INTO A VALUES (1, 2)", "The number of columns must match match the number of values"},
      {"INSERT INTO A (N, K) VALUES (1)", "The number of columns must match match the number of values"},
      {"INSERT INTO A (N) VALUES (1, 2)", "The number of columns must match match the number of values"},
      {"UPDATE A SET B.X = 1 FROM A, B", "Only columns from the table being updated can be assigned a value"},
      {"INSERT INTO A (N, NOSUCH) VALUES (1, 2)", "Expected column name but instead found NOSUCH"},
      {"INSERT INTO A (N) VALUES (K)", "Expected column name but instead found K"},
  };
  for (const auto& k : cases) EXPECT_EQ(Error(k.sql).rfind(k.message, 0), 0u) << k.sql << ": " << Error(k.sql);
  EXPECT_EQ(Contents("A"), (std::vector<std::string>{"1|1|0|0|1"}));  // nothing written
  EXPECT_EQ(Error("INSERT INTO A (N, K) VALUES (7, NULL)"), "");
  EXPECT_EQ(Affected(), 1);
  EXPECT_EQ(Contents("A"), (std::vector<std::string>{"1|1|0|0|1", "7|NULL|NULL|NULL|NULL"}));
  EXPECT_EQ(Error("UPDATE A SET X = 5, Y = NULL WHERE N = 1"), "");
  EXPECT_EQ(Contents("A"), (std::vector<std::string>{"1|1|5|NULL|1", "7|NULL|NULL|NULL|NULL"}));
}

// DELETE of 25 rows with COMMIT INTERVAL 10: an abort keeps what the intermediate commits
// wrote; interval 0 commits only at the end; inside the caller's transaction nothing is
// committed by the statement.
TEST_F(SqlDataChangeTest, CommitIntervalsAndTheCallersTransaction) {
  const TableRows a{"A", Rows(25, 5, 24), {}};
  const auto abortAt = [](int32_t at) {
    return [at](int32_t percent, bool& abort) { abort = percent >= at; };
  };
  MakeTable(a);
  EXPECT_FALSE(Run("DELETE FROM A COMMIT INTERVAL 10", abortAt(70)));
  const int32_t committed = Affected();
  EXPECT_TRUE(committed == 10 || committed == 20) << committed;
  EXPECT_EQ(Contents("A").size(), 25u - static_cast<size_t>(committed));
  EXPECT_TRUE(Run("DELETE FROM A COMMIT INTERVAL 10"));
  EXPECT_EQ(Affected(), 25 - committed);
  EXPECT_TRUE(Contents("A").empty());

  s.reset();
  db->DeleteTable("A");
  MakeTable(a);
  EXPECT_FALSE(Run("UPDATE A SET Y = 9 COMMIT INTERVAL 0", abortAt(50)));
  EXPECT_EQ(Affected(), 0);
  for (const auto& row : Contents("A")) EXPECT_NE(row.substr(row.rfind('|') - 1, 1), "9");
  EXPECT_TRUE(Run("UPDATE A SET Y = 9 COMMIT INTERVAL 0"));
  EXPECT_EQ(Affected(), 25);

  db->StartTransaction(true, {});
  EXPECT_FALSE(Run("DELETE FROM A COMMIT INTERVAL 10", abortAt(70)));
  EXPECT_GT(Affected(), 10);  // counted row by row, nothing committed
  EXPECT_TRUE(db->InTransaction);
  db->RollbackTransaction(true);
  EXPECT_EQ(Contents("A").size(), 25u);
}

TEST_F(SqlDataChangeTest, LiveSelectIsTheTableSeenThroughItsFilters) {
  MakeTable({"A", Rows(40, 6, 25), {2}});
  MakeTable({"B", Rows(5, 6, 26), {}});
  struct {
    const char* sql;
    bool live;
  } cases[] = {
      {"SELECT * FROM A", true},
      {"SELECT N, X FROM A WHERE A.Y = 1", true},  // a column subset through a field mapping
      {"SELECT DISTINCT X FROM A", false},
      {"SELECT * FROM A, B", false},
      {"SELECT * FROM A TOP 3", false},
      {"SELECT * INTO C FROM A", false},
      {"SELECT X, COUNT(*) FROM A GROUP BY X", false},
      {"SELECT * FROM A UNION SELECT * FROM B", false},
  };
  for (const auto& k : cases) {
    s = std::make_unique<TVARNEXStatementManager>("DB");
    s->ParseStatement(k.sql);
    s->QueryManager()->WantLiveResult = true;
    EXPECT_EQ(s->QueryManager()->CanUseLiveResult(), k.live) << k.sql;
  }
  s = std::make_unique<TVARNEXStatementManager>("DB");
  s->ParseStatement("SELECT * FROM A ORDER BY X");
  s->QueryManager()->WantLiveResult = true;
  s->QueryManager()->OrderByIndexPos = PhysicalOrderPosition;  // no index orders by X
  EXPECT_FALSE(s->QueryManager()->CanUseLiveResult());

  ASSERT_TRUE(Run("SELECT * FROM A WHERE A.Y = 1 AND A.K > 2"));
  const auto want = Sqlite({"SELECT n FROM a WHERE y = 1 AND k > 2"})[0];
  EXPECT_EQ(Affected(), static_cast<int32_t>(want.size()));
  TVARNEXCursor* live = s->QueryManager()->ResultCursor;
  ASSERT_NE(live, nullptr);
  // A change through the result cursor changes the table.
  std::vector<std::uint8_t> r(live->RecordSize());
  live->SetToBegin();
  ASSERT_EQ(live->GetNextRecord(r.data()), ReadOK);
  ASSERT_EQ(live->GetCurrentRecord(r.data(), true), ReadOK);
  const std::int32_t y = 4;
  live->PutField(4, r.data(), &y);
  live->ModifyRecord(r.data());
  const auto after = Sqlite({"SELECT n FROM a WHERE y = 4"})[0];
  size_t fours = 0;
  for (const auto& row : Contents("A")) fours += row.substr(row.size() - 3, 1) == "4";
  EXPECT_EQ(fours, after.size() + 1);
  // Run again: the filters of the last execution go, the new ones count.
  ASSERT_TRUE(Run("SELECT * FROM A"));
  EXPECT_EQ(Affected(), 40);
  // Primary index order (record IDs), whichever slot a new record took.
  ASSERT_TRUE(Run("DELETE FROM A WHERE N = 1"));
  ASSERT_TRUE(Run("INSERT INTO A VALUES (99, 1, 1, 1, TRUE)"));
  ASSERT_TRUE(Run("SELECT * FROM A"));
  live = s->QueryManager()->ResultCursor;
  live->SetToBegin();
  std::vector<std::int32_t> order;
  while (live->GetNextRecord(r.data()) == ReadOK) {
    std::int32_t n = 0;
    bool blank = false;
    live->GetField(1, r.data(), &n, blank);
    order.push_back(n);
  }
  std::vector<std::int32_t> want2;
  for (std::int32_t n = 2; n <= 40; ++n) want2.push_back(n);
  want2.push_back(99);
  EXPECT_EQ(order, want2);
}

// INSERT ... SELECT over a live SELECT of another table: the rows sqlite3 inserts.
TEST_F(SqlDataChangeTest, InsertSelectCopiesTheSelectedRows) {
  MakeTable({"A", Rows(10, 4, 27), {}});
  MakeTable({"B", Rows(30, 4, 28), {3}});
  MakeTable({"C", Rows(8, 4, 30), {2}});
  const char* statements[][2] = {
      {"INSERT INTO A SELECT B.N + 100, B.K, C.X, C.Y, B.F FROM B INNER JOIN C ON B.K = C.K WHERE C.Y < 3",
       "INSERT INTO a SELECT b.n + 100, b.k, c.x, c.y, b.f FROM b INNER JOIN c ON b.k = c.k WHERE c.y < 3"},
      {"INSERT INTO A (N, X) SELECT B.N + 2000, C.N FROM B, C WHERE B.X = C.X AND B.Y > 2 COMMIT INTERVAL 3",
       "INSERT INTO a (n, x) SELECT b.n + 2000, c.n FROM b, c WHERE b.x = c.x AND b.y > 2"},
      {"INSERT INTO A SELECT * FROM B WHERE B.X < 3", "INSERT INTO a SELECT * FROM b WHERE x < 3"},
      {"INSERT INTO A (N, K, X, Y, F) SELECT N + 500, K, X * 2, Y, F FROM B WHERE Y = 1 COMMIT INTERVAL 2",
       "INSERT INTO a (n, k, x, y, f) SELECT n + 500, k, x * 2, y, f FROM b WHERE y = 1"},
      // COMMIT right after the source table ends the SELECT: no correlation name.
      {"INSERT INTO A (Y, N) SELECT X, N + 900 FROM B COMMIT INTERVAL 4",
       "INSERT INTO a (y, n) SELECT x, n + 900 FROM b"},
  };
  std::vector<std::string> lite;
  for (const auto& k : statements) lite.push_back(std::string(k[1]) + ";\nSELECT 'changes ' || changes();\nSELECT n, k, x, y, f FROM a");
  const auto want = Sqlite(lite);
  for (size_t k = 0; k < std::size(statements); ++k) {
    ASSERT_TRUE(Run(statements[k][0])) << statements[k][0];
    std::vector<std::string> rows = want[k];
    const auto marker = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("changes ", 0) == 0; });
    ASSERT_NE(marker, rows.end());
    EXPECT_EQ(Affected(), std::stoi(marker->substr(8))) << statements[k][0];
    rows.erase(marker);
    EXPECT_EQ(Contents("A"), rows) << statements[k][0];
  }
  // A SELECT that needs a result table of its own (here: its source is the target) is refused
  // before anything is written.
  const size_t before = Contents("A").size();
  EXPECT_NE(Error("INSERT INTO A SELECT * FROM A"), "");
  EXPECT_NE(Error("INSERT INTO A SELECT DISTINCT * FROM B"), "");
  EXPECT_NE(Error("INSERT INTO A SELECT * FROM B ORDER BY X"), "");
  EXPECT_NE(Error("INSERT INTO A SELECT B.* FROM B, A"), "");
  EXPECT_EQ(Error("INSERT INTO A SELECT * FROM B, C").rfind("The number of columns must match match", 0), 0u);

  EXPECT_EQ(Contents("A").size(), before);
}

// A joined UPDATE changes a target row once per qualifying candidate row (the last values
// win); a single-table UPDATE changes each row once even when the change keeps it in the scan.
TEST_F(SqlDataChangeTest, JoinedUpdateCountsEveryCandidateRow) {
  MakeTable({"A", {{1, 0, 0}, {2, 0, 0}}, {2}});
  MakeTable({"B", {{1, 0, 5}, {1, 0, 6}, {1, 0, 7}, {3, 0, 0}}, {2}});
  ASSERT_TRUE(Run("UPDATE A SET X = X + 1, Y = B.Y FROM A INNER JOIN B ON A.K = B.K"));
  EXPECT_EQ(Affected(), 3);
  EXPECT_EQ(Contents("A"), (std::vector<std::string>{"1|1|3|7|1", "2|2|0|0|1"}));
  ASSERT_TRUE(Run("UPDATE A SET X = X + 10 WHERE X >= 0"));
  EXPECT_EQ(Affected(), 2);
  EXPECT_EQ(Contents("A"), (std::vector<std::string>{"1|1|13|7|1", "2|2|10|0|1"}));
  // A value of another type is refused at preparation; one that does not convert to the
  // column's type at execution; nothing changes either way.
  EXPECT_EQ(Error("UPDATE A SET X = 'abc'").rfind("Expected NULL, Boolean, SmallInt", 0), 0u);
  EXPECT_EQ(Error("UPDATE A SET X = 70000000000 WHERE N = 2"),
            "Internal error: type mismatch between column X and constant value 70000000000 in UPDATE statement");
  EXPECT_EQ(Error("INSERT INTO A (N) VALUES (70000000000)"),
            "Internal error: type mismatch between column N and constant value 70000000000 in INSERT statement");
  EXPECT_EQ(Contents("A"), (std::vector<std::string>{"1|1|13|7|1", "2|2|10|0|1"}));
}

// BLOB columns: INSERT writes the text without its terminator and leaves a NULL blank; UPDATE
// replaces the blob, and NULL makes it empty.
TEST_F(SqlDataChangeTest, BlobValues) {
  auto memo = Field(2, "T", dtBlob);
  memo.SubType = stMemo;
  delete Create("M", {Field(1, "N", dtInteger), memo, Field(3, "S", dtString, 10)});
  const auto text = [&](std::int32_t n) {
    std::string out = "missing";
    ForEachRecord("M", [&](TVARNEXCursor& c, std::uint8_t* r) {
      std::int32_t v = 0;
      bool blank = false;
      c.GetField(1, r, &v, blank);
      if (v != n) return;
      c.GetField(2, r, &v, blank);
      if (blank) {
        out = "NULL";
        return;
      }
      out.assign(c.OpenBlob(2, r, 0), '\0');
      c.GetBlob(2, r, 0, out.data(), static_cast<std::uint32_t>(out.size()));
      c.FreeBlob(2, r);
    });
    return out;
  };
  ASSERT_EQ(Error("INSERT INTO M (N, T) VALUES (1, 'first text')"), "");
  ASSERT_EQ(Error("INSERT INTO M VALUES (2, NULL, NULL)"), "");
  EXPECT_EQ(text(1), "first text");
  EXPECT_EQ(text(2), "NULL");
  ASSERT_EQ(Error("UPDATE M SET T = 'second' WHERE N = 1"), "");
  EXPECT_EQ(text(1), "second");
  ASSERT_EQ(Error("UPDATE M SET T = T || '!' WHERE N = 1"), "");
  EXPECT_EQ(text(1), "second!");
  ASSERT_EQ(Error("UPDATE M SET T = NULL WHERE N = 1"), "");
  EXPECT_EQ(text(1), "NULL");
  // A shorter text from a wider column or a cast keeps its own length.
  ASSERT_EQ(Error("UPDATE M SET S = 'y' WHERE N = 2"), "");
  ASSERT_EQ(Error("UPDATE M SET T = S WHERE N = 2"), "");
  EXPECT_EQ(text(2), "y");
  ASSERT_EQ(Error("UPDATE M SET T = CAST(S AS MEMO) || 'z' WHERE N = 2"), "");
  EXPECT_EQ(text(2), "yz");
  ASSERT_EQ(Error("UPDATE M SET T = CAST(S AS MEMO) WHERE N = 2"), "");
  EXPECT_EQ(text(2), "y");
}

// Another session sees the commits: after 10 and 20 deleted rows, and at the end.
TEST_F(SqlDataChangeTest, AnotherSessionSeesEachIntermediateCommit) {
  MakeTable({"A", Rows(25, 5, 29), {}});
  TVARNEXSessionManager* other = engine.StartSession();
  other->SetLockRetries(50);
  other->SetLockWait(10);
  TVARNEXDatabaseManager* otherDb = other->OpenDatabase("DB", dir.Root() + "/", false, false, false);
  std::unique_ptr<TVARNEXCursor> watcher(new TVARNEXCursor(otherDb));
  watcher->SetTableName("A");
  watcher->OpenCursor();
  std::set<std::int32_t> seen;
  ASSERT_TRUE(Run("DELETE FROM A COMMIT INTERVAL 10", [&](int32_t, bool&) {
    watcher->Refresh();
    seen.insert(watcher->TotalRecordCount());
  }));
  watcher->Refresh();
  seen.insert(watcher->TotalRecordCount());
  EXPECT_EQ(seen, (std::set<std::int32_t>{25, 15, 5, 0}));
  EXPECT_EQ(Affected(), 25);
}

// Where a DELETE of 25 rows commits, as another session reads the table at every progress
// step (at least every third row): at each multiple of the interval and at the end; with
// interval 0, or one above the row count, only at the end. The counts seen pin the rows.
TEST_F(SqlDataChangeTest, CommitPointsFollowTheInterval) {
  const TableRows a{"A", Rows(25, 5, 30), {}};
  TVARNEXSessionManager* other = engine.StartSession();
  other->SetLockRetries(50);
  other->SetLockWait(10);
  TVARNEXDatabaseManager* otherDb = other->OpenDatabase("DB", dir.Root() + "/", false, false, false);
  const struct {
    const char* clause;
    std::vector<std::int32_t> seen;  // the other session's counts, in order, repeats dropped
  } cases[] = {
      {" COMMIT INTERVAL 10", {25, 15, 5, 0}},
      {" COMMIT INTERVAL 7", {25, 18, 11, 4, 0}},
      {" COMMIT INTERVAL 25", {25, 0}},
      {" COMMIT INTERVAL 0", {25, 0}},
      {" COMMIT INTERVAL 100", {25, 0}},
      {"", {25, 0}},  // the default interval is above 25 rows of this size
  };
  for (const auto& k : cases) {
    s.reset();
    if (db->TableExists("A", false, false)) db->DeleteTable("A");
    MakeTable(a);
    std::unique_ptr<TVARNEXCursor> watcher(new TVARNEXCursor(otherDb));
    watcher->SetTableName("A");
    watcher->OpenCursor();
    std::vector<std::int32_t> seen;
    auto look = [&] {
      watcher->Refresh();
      const std::int32_t n = watcher->TotalRecordCount();
      if (seen.empty() || seen.back() != n) seen.push_back(n);
    };
    int calls = 0;
    ASSERT_TRUE(Run(std::string("DELETE FROM A") + k.clause, [&](int32_t, bool&) { ++calls, look(); })) << k.clause;
    look();
    EXPECT_GE(calls, 10) << k.clause;
    EXPECT_EQ(seen, k.seen) << k.clause;
    EXPECT_EQ(Affected(), 25) << k.clause;
  }
}

// An error in the middle of an UPDATE rolls back the rows since the last intermediate
// commit and passes on; the record lock of the failed row is given back.
TEST_F(SqlDataChangeTest, ErrorRollsBackToTheLastCommit) {
  for (const char* interval : {"", " COMMIT INTERVAL 1"}) {
    s.reset();
    if (db->TableExists("U", false, false)) db->DeleteTable("U");
    MakeTable({"U", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {}});
    {
      std::unique_ptr<TVARNEXCursor> c(NewCursor("U", true));
      c->OpenCursor();
      c->AddSecondaryIndex(testing::Index("UK", {2}, true), false, false, false);
    }
    EXPECT_NE(Error(std::string("UPDATE U SET K = 5") + interval).find("# 9729"), std::string::npos) << interval;
    const std::vector<std::string> want =
        *interval ? std::vector<std::string>{"1|5|0|0|1", "2|2|0|0|1", "3|3|0|0|1"}
                  : std::vector<std::string>{"1|1|0|0|1", "2|2|0|0|1", "3|3|0|0|1"};
    EXPECT_EQ(Contents("U"), want) << interval;
    EXPECT_FALSE(db->InTransaction);
    // No lock is left behind: the rows can be changed again.
    EXPECT_EQ(Error("UPDATE U SET Y = 1"), "") << interval;
  }
}

// A prepared statement runs again: INSERT with new parameter values, UPDATE and DELETE with
// the filters of the last run replaced.
TEST_F(SqlDataChangeTest, PreparedStatementsRunAgain) {
  MakeTable({"A", {{1, 1, 0}, {2, 2, 0}, {3, 1, 0}}, {3}});
  s = std::make_unique<TVARNEXStatementManager>("DB");
  s->ParseStatement("INSERT INTO A (N, K) VALUES (?, ?)");
  TVARNEXQueryManager& insert = *s->QueryManager();
  insert.PrepareDataChange(db);
  ASSERT_EQ(s->ConstantParameters().size(), 2u);
  TVARNEXCursor* result = nullptr;
  for (std::int32_t n : {7, 8}) {
    for (std::size_t k = 0; k < 2; ++k) {
      TVARNEXExprToken* p = s->ConstantParameters()[k];
      const std::int32_t v = k == 0 ? n : n * 10;
      std::memcpy(p->Value(), &v, 4);
      p->SetIsNull(false);
    }
    ASSERT_TRUE(insert.ExecuteQuery(result));
  }
  EXPECT_EQ(Contents("A"), (std::vector<std::string>{"1|1|1|0|0", "2|2|2|0|1", "3|3|1|0|0", "7|70|NULL|NULL|NULL",
                                                     "8|80|NULL|NULL|NULL"}));
  s = std::make_unique<TVARNEXStatementManager>("DB");
  s->ParseStatement("UPDATE A SET Y = Y + 1 WHERE X = 1");
  TVARNEXQueryManager& update = *s->QueryManager();
  update.PrepareDataChange(db);
  ASSERT_TRUE(update.ExecuteQuery(result));
  ASSERT_TRUE(update.ExecuteQuery(result));
  EXPECT_EQ(update.RowsAffected, 2);
  EXPECT_EQ(Contents("A")[0], "1|1|1|2|0");
  EXPECT_EQ(Contents("A")[2], "3|3|1|2|0");
  s = std::make_unique<TVARNEXStatementManager>("DB");
  s->ParseStatement("DELETE FROM A WHERE Y = 2");
  TVARNEXQueryManager& remove = *s->QueryManager();
  remove.PrepareDataChange(db);
  ASSERT_TRUE(remove.ExecuteQuery(result));
  EXPECT_EQ(remove.RowsAffected, 2);
  ASSERT_TRUE(remove.ExecuteQuery(result));
  EXPECT_EQ(remove.RowsAffected, 0);
  EXPECT_EQ(Contents("A").size(), 3u);

  // An indexed condition (a filter each run) beside one tested row by row, new values each run.
  MakeTable({"B", {{1, 1, 0}, {2, 1, 0}, {3, 2, 0}, {4, 2, 0}}, {3}});
  s = std::make_unique<TVARNEXStatementManager>("DB");
  s->ParseStatement("DELETE FROM B WHERE X = ? AND N > ?");
  TVARNEXQueryManager& mixed = *s->QueryManager();
  mixed.PrepareDataChange(db);
  ASSERT_EQ(s->ConstantParameters().size(), 2u);
  for (const auto& [x, n] : {std::pair{1, 1}, std::pair{2, 3}}) {
    for (std::size_t k = 0; k < 2; ++k) {
      TVARNEXExprToken* p = s->ConstantParameters()[k];
      const std::int32_t v = k == 0 ? x : n;
      std::memcpy(p->Value(), &v, 4);
      p->SetIsNull(false);
    }
    ASSERT_TRUE(mixed.ExecuteQuery(result));
    EXPECT_EQ(mixed.RowsAffected, 1);
  }
  EXPECT_EQ(Contents("B"), (std::vector<std::string>{"1|1|1|0|0", "3|3|2|0|1"}));
}

// ---- Record locks of a DELETE ----------------------------------------------------------------

// Byte-range locks of records First .. Last of a table, taken by another process with its own
// descriptor (the engine's lock byte of record N is RecordLockByte - N).
struct RecordBytes {
  std::string path;
  std::int64_t lockByte;
  bool Lock(int fd, std::int32_t first, std::int32_t last) const {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(lockByte - last);
    fl.l_len = last - first + 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
  }
  // Can another process lock them all?
  bool Free(std::int32_t first, std::int32_t last) const {
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(path.c_str(), O_RDWR);
      _exit(fd >= 0 && Lock(fd, first, last) ? 0 : 1);
    }
    return platform::testing::ChildExitsWith(pid, 0);
  }
};

// Another process holding one record until the object ends.
class HeldByChild {
 public:
  HeldByChild(const RecordBytes& bytes, std::int32_t record) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(bytes.path.c_str(), O_RDWR);
      char byte = fd >= 0 && bytes.Lock(fd, record, record) ? 'y' : 'n';
      (void)!write(ready_[1], &byte, 1);
      (void)!read(done_[0], &byte, 1);
      _exit(0);
    }
    char byte = 0;
    ok_ = platform::testing::ReadWithin(ready_[0], &byte, 1) == 1 && byte == 'y';
  }
  ~HeldByChild() {
    if (pid_ > 0) {
      char byte = 0;
      (void)!write(done_[1], &byte, 1);
      platform::testing::WaitChild(pid_);
    }
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) close(fd);
  }
  bool ok() const { return ok_; }

 private:
  int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ok_ = false;
};

class SqlDeleteLocksTest : public SqlDataChangeTest {
 protected:
  // Records 1-2 have K 0, 3-12 K 1, 13-15 K 2; K is indexed.
  void MakeKTable() {
    s.reset();
    if (db->TableExists("A", false, false)) db->DeleteTable("A");
    std::vector<std::array<std::int32_t, 3>> rows;
    for (std::int32_t n = 1; n <= 15; ++n) rows.push_back({n <= 2 ? 0 : n <= 12 ? 1 : 2, 0, 0});
    MakeTable({"A", rows, {2}});
  }
  RecordBytes Bytes() const { return {dir.Root() + "/A.dat", engine.LockLayout().RecordLockByte}; }
  // The N of every live record, ascending.
  std::vector<std::int32_t> Numbers() {
    std::vector<std::int32_t> out;
    ForEachRecord("A", [&](TVARNEXCursor& c, std::uint8_t* r) {
      std::int32_t v = 0;
      bool blank = false;
      c.GetField(1, r, &v, blank);
      out.push_back(v);
    });
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::int32_t> Span(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> out;
    for (std::int32_t n = first; n <= last; ++n) out.push_back(n);
    return out;
  }
};

// A DELETE locks its rows one by one as before: the record-lock triggers come in row order, and
// every lock is gone when the statement ends.
TEST_F(SqlDeleteLocksTest, RowsAreLockedInOrderAndAllGiveBack) {
  for (const char* clause : {"", " COMMIT INTERVAL 3"}) {
    MakeKTable();
    std::vector<std::int32_t> locked;
    engine.Events.OnRecordLockTrigger = [&](int type, TVARNEXSessionManager*, std::int32_t n, TVARNEXCursor*,
                                            TVARNEXDatabaseManager*) {
      if (type == 0) locked.push_back(n);
    };
    EXPECT_TRUE(Run(std::string("DELETE FROM A WHERE K = 1") + clause)) << clause;
    engine.Events.OnRecordLockTrigger = nullptr;
    EXPECT_EQ(Affected(), 10) << clause;
    EXPECT_EQ(locked, Span(3, 12)) << clause;
    EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{1, 2, 13, 14, 15})) << clause;
    EXPECT_TRUE(Bytes().Free(1, 15)) << clause;
  }
}

// A record of the rows held by another process or another session of this process: the DELETE
// fails at that record, after deleting (and here committing) the rows before it, and leaves no
// lock of its own behind.
TEST_F(SqlDeleteLocksTest, ARecordHeldElsewhereStopsTheDeleteAtThatRecord) {
  for (bool otherProcess : {true, false}) {
    MakeKTable();
    std::unique_ptr<HeldByChild> child;
    std::unique_ptr<TVARNEXCursor> holder;
    if (otherProcess) {
      child = std::make_unique<HeldByChild>(Bytes(), 7);
      ASSERT_TRUE(child->ok());
    } else {
      TVARNEXSessionManager* other = engine.StartSession();
      holder.reset(new TVARNEXCursor(other->OpenDatabase("DB", dir.Root() + "/", false, false, false)));
      holder->SetTableName("A");
      holder->OpenCursor();
      holder->LockRecord(7);
      holder->ReadUnlockTable();  // the record lock alone
    }
    const std::string error = Error("DELETE FROM A WHERE K = 1 COMMIT INTERVAL 1");
    EXPECT_NE(error.find("10258"), std::string::npos) << otherProcess << " " << error;
    std::vector<std::int32_t> left{1, 2};
    for (std::int32_t n = 7; n <= 15; ++n) left.push_back(n);
    EXPECT_EQ(Numbers(), left) << otherProcess;
    EXPECT_TRUE(Bytes().Free(1, 6)) << otherProcess;
    EXPECT_TRUE(Bytes().Free(8, 15)) << otherProcess;
    EXPECT_FALSE(Bytes().Free(7, 7)) << otherProcess;
    child.reset();
    if (holder) holder->UnlockRecord(7);
    holder.reset();
    EXPECT_TRUE(Bytes().Free(1, 15)) << otherProcess;
  }
}

// A DELETE that stops part-way, by a trigger's error or by the progress handler, gives back the
// locks of the rows it did not reach.
TEST_F(SqlDeleteLocksTest, AStatementStoppedPartWayLeavesNoLock) {
  for (bool byError : {true, false}) {
    MakeKTable();
    engine.Events.OnTrigger = [&](int type, TVARNEXSessionManager*, const void*, void*, std::int32_t n, TVARNEXCursor*,
                                  TVARNEXDatabaseManager*) {
      if (byError && type == 4 && n == 6) throw std::runtime_error("stop");
    };
    bool ran = true, failed = false;
    try {
      ran = Run("DELETE FROM A WHERE K = 1 COMMIT INTERVAL 1",
                [&](int32_t, bool& abort) { abort = !byError && Contents("A").size() <= 12; });
    } catch (...) {
      failed = true;
    }
    engine.Events.OnTrigger = nullptr;
    EXPECT_EQ(failed, byError);
    EXPECT_FALSE(ran && !failed) << byError;
    EXPECT_LT(Numbers().size(), 15u) << byError;
    EXPECT_GT(Numbers().size(), 5u) << byError;
    EXPECT_TRUE(Bytes().Free(1, 15)) << byError;
  }
}

}  // namespace
}  // namespace varnex
