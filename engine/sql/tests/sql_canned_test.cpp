// Canned results of large SELECTs: what they write, how a failed row write is undone in a
// session's private table, and what a process killed during one leaves behind; TOP rows kept
// in memory against the rows the result table keeps.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/sql/tests/sql_table_fixture.h"
#include "engine/support/varnexlb_osfault.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex::sqltest {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

class SqlCanned : public SqlTableFixture {
 protected:
  void SetUp() override {
    SqlTableFixture::SetUp();
    session->SetPrivateDirectory(priv.Root() + "/");
  }

  // Programs of many hosts: Host INTEGER, Name VARCHAR(40), Size INTEGER, written in one
  // transaction.
  void MakePrograms(std::int32_t rows) {
    delete Create("P", {Field(1, "Host", dtInteger), Field(2, "Name", dtString, 40), Field(3, "Size", dtInteger)}, {},
                  false);
    std::unique_ptr<TVARNEXCursor> c(NewCursor("P"));
    c->OpenCursor();
    db->StartTransaction(false, {});
    std::vector<std::uint8_t> r(c->RecordSize());
    for (std::int32_t k = 0; k < rows; ++k) {
      c->InitRecord(r.data());
      const std::int32_t host = k / 900, size = (k * 7919) % 100000;
      const std::string name = "Program " + std::to_string(k % 900) + " of vendor " + std::to_string(k % 900 % 37);
      c->PutField(1, r.data(), &host);
      c->PutField(2, r.data(), name.c_str());
      c->PutField(3, r.data(), &size);
      c->AppendRecord(r.data());
    }
    db->CommitTransaction(false, true, false);
  }

  // Runs the SELECT; the number of rows of its result.
  std::int32_t CountRows(const std::string& sql) {
    TVARNEXStatementManager m(db);
    m.PrepareStatement(sql);
    TVARNEXCursor* c = nullptr;
    m.ExecuteStatement(c);
    return c ? c->RecordCount() : -1;
  }

  // The statement's rows under a query memory budget of Budget bytes.
  std::vector<std::string> ResultWithin(const std::string& sql, std::uint64_t budget) {
    const std::uint64_t before = engine.QueryMemoryBudget;
    engine.QueryMemoryBudget = budget;
    TVARNEXScopeGuard back([&] { engine.QueryMemoryBudget = before; });
    return Result(sql);
  }
  // The same statement's rows held in memory and, with no memory budget, looked up in the
  // result table.
  std::pair<std::vector<std::string>, std::vector<std::string>> InMemoryAndTable(const std::string& sql) {
    return {Result(sql), ResultWithin(sql, 0)};
  }

  std::vector<std::string> PrivateFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(priv.Root())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  ScratchDir priv;
};

// A plain two-column SELECT is canned into a private table: its rows stay in the cache and
// reach the file only when it is full, not one flush per row.
TEST_F(SqlCanned, LargeCannedResultWritesLittle) {
  constexpr std::int32_t rows = 180000;
  MakePrograms(rows);
  // The private folder's lock file is made by the first result.
  EXPECT_EQ(CountRows("SELECT Host, Name FROM P WHERE Host = 3"), 900);
  TVARNEXFaultInjectingOSServices counter;
  {
    TVARNEXScopedOSServices use(counter);
    EXPECT_EQ(CountRows("SELECT Host, Name FROM P"), rows);
  }
  EXPECT_LT(counter.Calls(TVARNEXFaultOp::Write), 1000u);
  EXPECT_EQ(counter.Calls(TVARNEXFaultOp::Sync), 0u);
  // The result's files go with it.
  EXPECT_EQ(PrivateFiles(), (std::vector<std::string>{"varnex.jnl", "varnex.lck"}));
}

// A row write that fails in a private table (here a cache block's write-back) is undone in
// memory: the rows before it stay whole and readable, the counters and keys as they were.
TEST_F(SqlCanned, FailedWriteInPrivateTableIsUndoneInMemory) {
  engine.MaxDataBufferCount = 4;
  engine.MaxIndexBufferCount = 4;
  TVARNEXDatabaseManager* own = session->OpenDatabase("", session->PrivateDirectory(), false, false, false);
  std::unique_ptr<TVARNEXCursor> c(new TVARNEXCursor(own));
  c->SetTableName(own->BareTableName(own->GetTempTableName(), true));
  c->Exclusive = true;
  c->Temporary = true;
  std::vector<TVARNEXIndexDefinition> indexes(32);
  indexes[0].KeyFieldCount = 1;
  indexes[0].KeyFields[0] = 1;
  indexes[0].KeyUnique = 1;
  indexes[1].IndexName.Set("ByText");
  indexes[1].KeyFieldCount = 1;
  indexes[1].KeyFields[0] = 2;
  std::vector<TVARNEXFieldDefinition> fields = {Field(1, "N", dtInteger), Field(2, "T", dtString, 200)};
  c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, true, 2, fields, 1, indexes, true);
  ASSERT_TRUE(c->TableManager->Temporary);
  TVARNEXFaultInjectingOSServices faults;
  TVARNEXScopedOSServices use(faults);
  std::vector<std::uint8_t> r(c->RecordSize());
  auto append = [&](std::int32_t n) {
    c->InitRecord(r.data());
    const std::string text = "row " + std::to_string(n * 7 % 1000);
    c->PutField(1, r.data(), &n);
    c->PutField(2, r.data(), text.c_str());
    c->AppendRecord(r.data());
  };
  // The cache holds the first rows; writes start once it is full.
  std::int32_t n = 1;
  while (faults.Calls(TVARNEXFaultOp::Write) == 0 && n < 5000) append(n++);
  ASSERT_LT(n, 5000) << "the cache never wrote";
  std::int32_t failed = 0;
  faults.FailFrom(TVARNEXFaultOp::Write, 1);
  for (int k = 0; k < 200 && failed == 0; ++k) {
    try {
      append(n);
      ++n;
    } catch (const EVARNEXEngineError&) {
      failed = n;
    }
  }
  ASSERT_NE(failed, 0) << "no write failed";
  faults.Reset();
  // The failed row is not there; every earlier row is, in both indexes.
  EXPECT_EQ(c->RecordCount(), failed - 1);
  for (std::uint8_t index : {0, 1}) {
    c->SetIndexPos(index);
    c->SetToBegin();
    std::vector<bool> seen(static_cast<std::size_t>(failed), false);
    std::int32_t count = 0;
    while (c->GetNextRecord(r.data()) == ReadOK) {
      std::int32_t v = 0;
      bool blank = false;
      c->GetField(1, r.data(), &v, blank);
      ASSERT_TRUE(v >= 1 && v < failed) << v;
      EXPECT_FALSE(seen[static_cast<std::size_t>(v)]) << v;
      seen[static_cast<std::size_t>(v)] = true;
      ++count;
    }
    EXPECT_EQ(count, failed - 1) << int(index);
  }
  // And the table takes rows again.
  c->SetIndexPos(0);
  append(failed);
  EXPECT_EQ(c->RecordCount(), failed);
  c->CloseCursor(true);
  c.reset();
  session->CloseDatabase(own, false);
}

// A process killed in the middle of a large canned query leaves its result's files; the next
// session over the same private folder runs queries as before, also when the name it picks
// is the one of a left file (a process ID used again).
TEST_F(SqlCanned, KilledQueryLeavesNothingTheNextOpenTripsOver) {
  MakePrograms(30000);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    TVARNEXFaultInjectingOSServices faults;
    // Dies in the middle of reading the source rows.
    faults.OnCall = [](TVARNEXFaultOp op, std::uint64_t n) {
      if (op == TVARNEXFaultOp::Read && n == 40) ::raise(SIGKILL);
    };
    TVARNEXScopedOSServices use(faults);
    TVARNEXEngineManager e;
    e.Initialize("varnex.lck");
    TVARNEXSessionManager* s = e.StartSession();
    s->SetPrivateDirectory(priv.Root() + "/");
    TVARNEXStatementManager m(s->OpenDatabase("DB", dir.Root() + "/", false, false, false));
    m.PrepareStatement("SELECT Name, Size FROM P ORDER BY Size DESC");
    TVARNEXCursor* c = nullptr;
    m.ExecuteStatement(c);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const std::vector<std::string> left = PrivateFiles();
  ASSERT_FALSE(left.empty());
  // The left files, under the names this process takes next: one with all its files, one with
  // its index file alone.
  const std::string mine = std::to_string(::getpid()) + "_" + std::to_string(CurrentThreadID()) + "_";
  for (const std::string& name : left) {
    const std::string extension = fs::path(name).extension().string();
    fs::copy_file(priv.Path(name), priv.Path(mine + "0" + extension));
    if (extension == ".idx") fs::copy_file(priv.Path(name), priv.Path(mine + "1" + extension));
  }
  EXPECT_EQ(CountRows("SELECT Name, Size FROM P ORDER BY Size DESC"), 30000);
  EXPECT_EQ(CountRows("SELECT Host, COUNT(*) FROM P GROUP BY Host"), 34);
  EXPECT_EQ(CountRows("SELECT DISTINCT Name FROM P"), 900);
  // Only the left files remain.
  std::vector<std::string> now = PrivateFiles();
  EXPECT_EQ(now.size(), left.size() * 2 + 1);
}

// TOP n in memory keeps exactly the rows the result table keeps: ties of the ORDER BY
// columns go to the first arrival, also under DISTINCT; and it equals sqlite3 ordering ties by
// arrival (N).
TEST_F(SqlCanned, TopRowsInMemoryEqualTheTablesOnTies) {
  MakeTable({"T", Rows(3000, 50, 7), {2}});
  const struct {
    const char* sql;
    const char* sqlite;  // "" when not compared
  } cases[] = {
      {"SELECT N, X FROM T ORDER BY X TOP 7", "SELECT n, x FROM T ORDER BY x, n LIMIT 7"},
      {"SELECT N, X, Y FROM T ORDER BY X DESC, Y TOP 9", "SELECT n, x, y FROM T ORDER BY x DESC, y, n LIMIT 9"},
      {"SELECT N, X FROM T ORDER BY X DESC TOP 5", "SELECT n, x FROM T ORDER BY x DESC, n LIMIT 5"},
      {"SELECT X * 3 - Y AS V, N FROM T WHERE K < 20 ORDER BY V TOP 11",
       "SELECT x * 3 - y AS v, n FROM T WHERE k < 20 ORDER BY v, n LIMIT 11"},
      {"SELECT DISTINCT X, Y FROM T ORDER BY X TOP 6", ""},
      {"SELECT DISTINCT X, Y FROM T ORDER BY X, Y DESC TOP 6", "SELECT DISTINCT x, y FROM T ORDER BY x, y DESC LIMIT 6"},
      {"SELECT DISTINCT K FROM T ORDER BY K DESC TOP 4", "SELECT DISTINCT k FROM T ORDER BY k DESC LIMIT 4"},
      {"SELECT DISTINCT X, Y FROM T TOP 4", ""},
      {"SELECT N, Y FROM T TOP 3", "SELECT n, y FROM T ORDER BY n LIMIT 3"},
      {"SELECT N, X FROM T ORDER BY X TOP 2999", ""},
      {"SELECT N, X FROM T ORDER BY X TOP 0", ""},
  };
  std::vector<std::string> queries;
  for (const auto& k : cases)
    if (*k.sqlite) queries.push_back(k.sqlite);
  const auto want = Sqlite(queries);
  ASSERT_EQ(want.size(), queries.size());
  std::size_t compared = 0;
  for (const auto& k : cases) {
    const auto [memory, table] = InMemoryAndTable(k.sql);
    EXPECT_EQ(memory, table) << k.sql;
    if (*k.sqlite) {
      EXPECT_EQ(Sorted(memory), want[compared]) << k.sql;
      EXPECT_FALSE(memory.empty()) << k.sql;
      ++compared;
    }
  }
}

// Groups and distinct rows found in memory, past a small budget (a few dozen groups: the
// scan goes on in the result table) and in the table alone give the same rows, sqlite3's.
TEST_F(SqlCanned, GroupsAndDistinctRowsPastTheMemoryBudget) {
  MakeTable({"T", Rows(6000, 400, 3), {2}});
  MakeTable({"U", Rows(300, 60, 4), {2}});
  const std::vector<std::string> queries = {
      "SELECT K, COUNT(*), SUM(X), MIN(Y), MAX(N) FROM T GROUP BY K",
      "SELECT K, X, COUNT(*), SUM(Y) FROM T GROUP BY K, X HAVING COUNT(*) > 3",
      "SELECT X, Y, COUNT(*) FROM T WHERE K > 100 GROUP BY X, Y",
      "SELECT A.K, COUNT(*), SUM(B.Y) FROM T A INNER JOIN U B ON A.K = B.K GROUP BY A.K",
      "SELECT K, COUNT(*) FROM T GROUP BY K ORDER BY 2 DESC, 1",
      "SELECT DISTINCT K, X FROM T",
      "SELECT DISTINCT Y, K FROM T WHERE X < 3 ORDER BY K DESC, Y",
      "SELECT DISTINCT A.X, B.K FROM T A INNER JOIN U B ON A.K = B.K",
  };
  // The engine's own aggregates (an integer AVG stays integer), compared across budgets only.
  const std::vector<std::string> own = {
      "SELECT K, AVG(Y), STDDEV(X), RUNSUM(X) FROM T GROUP BY K HAVING AVG(Y) > 1",
  };
  const auto want = Sqlite(queries);
  ASSERT_EQ(want.size(), queries.size());
  for (std::size_t k = 0; k < queries.size() + own.size(); ++k) {
    const std::string& sql = k < queries.size() ? queries[k] : own[k - queries.size()];
    const std::vector<std::string> memory = Result(sql);
    EXPECT_EQ(ResultWithin(sql, 4096), memory) << sql;
    EXPECT_EQ(ResultWithin(sql, 0), memory) << sql;
    if (k < queries.size()) {
      EXPECT_EQ(Sorted(memory), want[k]) << sql;
    }
    EXPECT_GT(memory.size(), 20u) << sql;
  }
}

// Text groups under a locale are found in memory by the locale's comparison, as the result
// table's index finds them; without one, by their bytes: both give the table's rows.
TEST_F(SqlCanned, TextGroupsInMemoryEqualTheTablesWithAndWithoutALocale) {
  for (const char* sql : {"CREATE TABLE L (G VARCHAR(12), V INTEGER)", "CREATE INDEX L_G ON L (G)"}) {
    TVARNEXStatementManager m(db);
    m.PrepareStatement(sql);
    m.ExecuteStatement();
  }
  const char* const names[] = {"apple", "Apple", "APPLE", "\xe4pfel", "\xc4pfel", "birne", "Birne", "zebra", "", "a b"};
  for (int k = 0; k < 400; ++k) {
    TVARNEXStatementManager m(db);
    m.PrepareStatement("INSERT INTO L VALUES ('" + std::string(names[(k * 7) % 10]) + "', " + std::to_string(k % 13) + ")");
    m.ExecuteStatement();
  }
  for (const char* sql : {"SELECT G, COUNT(*), SUM(V), MIN(V) FROM L GROUP BY G",
                          "SELECT G, COUNT(*), MAX(V) FROM L GROUP BY G LOCALE CODE 1031",
                          "SELECT G, V, COUNT(*) FROM L GROUP BY G, V HAVING COUNT(*) > 2 LOCALE CODE 1031"}) {
    const auto [memory, table] = InMemoryAndTable(sql);
    EXPECT_EQ(memory, table) << sql;
    EXPECT_GT(memory.size(), 5u) << sql;
  }
}

}  // namespace
}  // namespace varnex::sqltest
