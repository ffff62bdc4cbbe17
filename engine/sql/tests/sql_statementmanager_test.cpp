// The statement manager (prepare, parameters, execution, masked texts) and the SQL shell
// varnexsql, whose output is compared with sqlite3's on the same script.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/sql/tests/sql_harness.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {
namespace {

class SqlStatementManagerTest : public testing::CursorFixture {
 protected:
  // Prepares and runs each statement of the list.
  void Run(std::initializer_list<const char*> statements) {
    for (const char* sql : statements) {
      TVARNEXStatementManager s(db);
      s.PrepareStatement(sql);
      s.ExecuteStatement();
    }
  }
  // "id|name" of every row of the result cursor, in its order.
  static std::vector<std::string> Rows(TVARNEXCursor* c) {
    std::vector<std::string> out;
    if (!c) return out;
    std::vector<std::uint8_t> r(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == ReadOK) {
      std::int32_t id = 0;
      char name[21] = {};
      bool blank = false;
      c->GetField(1, r.data(), &id, blank);
      c->GetField(2, r.data(), name, blank);
      out.push_back(std::to_string(id) + "|" + (blank ? "" : name));
    }
    return out;
  }
  template <typename F>
  static std::string ErrorOf(F&& f, std::uint16_t* code = nullptr) {
    return sqltest::ErrorOf(std::forward<F>(f), code);
  }
  static void PutInt(std::vector<std::uint8_t>& buffer, const TVARNEXFieldDefinition& d, std::int32_t v) {
    buffer[d.Offset] = 1;
    std::memcpy(&buffer[d.Offset + 1u], &v, 4);
  }
  static void PutText(std::vector<std::uint8_t>& buffer, const TVARNEXFieldDefinition& d, const std::string& v) {
    buffer[d.Offset] = 1;
    std::memset(&buffer[d.Offset + 1u], 0, d.DataSize);
    std::memcpy(&buffer[d.Offset + 1u], v.data(), std::min<std::size_t>(v.size(), d.DataSize - 1u));
  }
};

// Parse errors report the position in the caller's whole text: the statement's offsets
// move the first line's columns and every line number.
TEST_F(SqlStatementManagerTest, ParseErrorsCarryLineAndColumnInTheCallersText) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))"});
  struct Case {
    const char* sql;
    std::uint32_t lineOffset;
    std::int32_t columnOffset;
    std::uint32_t line, column;
  } cases[] = {
      {"SELECT * FORM t", 1, 1, 1, 15},
      {"SELECT * FORM t", 4, 7, 4, 21},
      {"SELECT *\nFROM t\nWHERE id = = 1", 1, 1, 3, 12},
      {"SELECT *\nFROM t\nWHERE id = = 1", 10, 30, 12, 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    TVARNEXStatementManager s(db);
    try {
      s.PrepareStatement(k.sql, k.lineOffset, k.columnOffset);
      ADD_FAILURE() << "prepared";
    } catch (const EVARNEXSupportError& e) {
      EXPECT_EQ(e.ErrorCode(), VARNEX_SQLPARSE_ERROR);
      EXPECT_EQ(e.Details().DatabaseName, db->ProperDatabaseName());
      EXPECT_EQ(e.Details().Line, k.line);
      EXPECT_EQ(e.Details().Column, k.column);
    }
  }
}

// Parameters are described, bound and bound again: one prepared INSERT fills the table,
// one prepared SELECT finds each row by its id on the same result cursor.
TEST_F(SqlStatementManagerTest, ParametersAreBoundAndTheStatementRerun) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))"});
  TVARNEXStatementManager insert(db);
  ASSERT_EQ(insert.PrepareStatement("INSERT INTO t VALUES (?, ?)"), 2);
  EXPECT_EQ(insert.ParametersCount, 2);
  EXPECT_EQ(insert.TableName, "t");
  std::vector<TVARNEXFieldDefinition> defs(2);
  std::vector<std::uint8_t> buffer;
  std::vector<void*> blobs;
  ASSERT_EQ(insert.GetStatementParameters(defs.data(), 1023, buffer, blobs), 2);
  EXPECT_TRUE(blobs.empty());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(defs[i].FieldNum, i + 1);
    EXPECT_EQ(defs[i].FieldName.Get(), "Param_" + std::to_string(i));
    EXPECT_EQ(buffer[defs[i].Offset], 0) << "null right after the prepare";
  }
  EXPECT_EQ(defs[0].DataType, dtInteger);
  EXPECT_EQ(defs[1].DataType, dtString);
  EXPECT_EQ(defs[1].Offset, defs[0].DataSize + 1);
  const char* names[] = {"anna", "bert", "carl", "dora"};
  for (int id = 1; id <= 4; ++id) {
    PutInt(buffer, defs[0], id);
    PutText(buffer, defs[1], names[id - 1]);
    TVARNEXCursor* none = nullptr;
    ASSERT_TRUE(insert.ExecuteStatement(none, 2, defs.data(), buffer.data()));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(insert.RowsAffected, 1);
  }
  // A blank-only text in a VARCHAR position is reported as null.
  PutText(buffer, defs[1], "   ");
  insert.SetStatementParameters(2, defs.data(), buffer.data());
  std::vector<std::uint8_t> again;
  insert.GetStatementParameters(defs.data(), 1023, again, blobs);
  EXPECT_EQ(again[defs[1].Offset], 0);
  EXPECT_EQ(again[defs[0].Offset], 1);

  {
    TVARNEXStatementManager all(db);
    all.PrepareStatement("SELECT * FROM t");
    TVARNEXCursor* result = nullptr;
    all.ExecuteStatement(result);
    EXPECT_EQ(Rows(result), (std::vector<std::string>{"1|anna", "2|bert", "3|carl", "4|dora"}));
  }
  // Live when asked for, else a copy; each run sees the new parameter value.
  for (bool live : {true, false}) {
    TVARNEXStatementManager select(db);
    select.WantLiveResult = live;
    ASSERT_EQ(select.PrepareStatement("SELECT * FROM t WHERE id = ?"), 1);
    EXPECT_EQ(select.IsLiveResult, live);
    EXPECT_TRUE(select.SelectAllColumns);
    std::vector<TVARNEXFieldDefinition> one(1);
    ASSERT_EQ(select.GetStatementParameters(one.data(), 1023, buffer, blobs), 1);
    TVARNEXCursor* first = nullptr;
    std::string table;
    for (int id : {3, 1, 4, 9}) {
      PutInt(buffer, one[0], id);
      TVARNEXCursor* result = nullptr;
      ASSERT_TRUE(select.ExecuteStatement(result, 1, one.data(), buffer.data()));
      ASSERT_NE(result, nullptr);
      if (!first) first = result, table = result->TableName();
      EXPECT_EQ(result, first);
      EXPECT_EQ(result->TableName(), table) << "one result table for every run";
      const std::vector<std::string> want =
          id <= 4 ? std::vector<std::string>{std::to_string(id) + "|" + names[id - 1]} : std::vector<std::string>{};
      EXPECT_EQ(Rows(result), want) << id;
      EXPECT_EQ(select.RowsAffected, int32_t(want.size()));
    }
  }

  // Without parameters nothing is described; other kinds run live and unlimited.
  TVARNEXStatementManager update(db);
  update.MaxNumOfRows = 1;
  update.PrepareStatement("UPDATE t SET name = 'x' WHERE id > 1");
  EXPECT_EQ(update.GetStatementParameters(defs.data(), 1023, buffer, blobs), 0);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(update.QueryManager()->MaxNumOfRows, -1);
  update.ExecuteStatement();
  EXPECT_EQ(update.RowsAffected, 3);
  TVARNEXStatementManager start(db);
  start.PrepareStatement("START TRANSACTION");
  EXPECT_EQ(start.TableName, "");
}

// A progress handler that aborts stops the statement: what was committed so far stays, and the
// execution reports that it did not complete.
TEST_F(SqlStatementManagerTest, AbortingProgressHandlerStopsTheStatement) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))"});
  TVARNEXStatementManager insert(db);
  insert.PrepareStatement("INSERT INTO t VALUES (?, 'n')");
  std::vector<TVARNEXFieldDefinition> defs(1);
  std::vector<std::uint8_t> buffer;
  std::vector<void*> blobs;
  insert.GetStatementParameters(defs.data(), 1023, buffer, blobs);
  TVARNEXCursor* none = nullptr;
  for (int id = 1; id <= 25; ++id) {
    PutInt(buffer, defs[0], id);
    insert.ExecuteStatement(none, 1, defs.data(), buffer.data());
  }
  TVARNEXStatementManager remove(db);
  remove.PrepareStatement("DELETE FROM t WHERE id > 0 COMMIT INTERVAL 5");
  int calls = 0;
  remove.OnAbortProgress = [&](int32_t percent, bool& abort) {
    ++calls;
    if (percent >= 20) abort = true;
  };
  EXPECT_FALSE(remove.ExecuteStatement(none));
  EXPECT_GT(calls, 0);
  EXPECT_GT(remove.RowsAffected, 0);
  EXPECT_LT(remove.RowsAffected, 25);
  TVARNEXStatementManager all(db);
  all.PrepareStatement("SELECT * FROM t");
  TVARNEXCursor* result = nullptr;
  EXPECT_TRUE(all.ExecuteStatement(result));
  EXPECT_EQ(int32_t(Rows(result).size()), 25 - remove.RowsAffected);
}

// A SELECT whose progress handler aborts at 20 % hands back the rows made so far and reports
// that it did not complete; the next run without the abort gives every row again.
TEST_F(SqlStatementManagerTest, AbortedSelectKeepsAPartialResult) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))"});
  for (int id = 1; id <= 25; ++id) Run({("INSERT INTO t VALUES (" + std::to_string(id) + ", 'n')").c_str()});
  TVARNEXStatementManager select(db);
  select.PrepareStatement("SELECT id, name FROM t WHERE id > 0");
  bool abortNow = true;
  select.OnAbortProgress = [&](int32_t percent, bool& abort) { abort = abortNow && percent >= 20; };
  TVARNEXCursor* result = nullptr;
  EXPECT_FALSE(select.ExecuteStatement(result));
  ASSERT_NE(result, nullptr);
  const std::size_t partial = Rows(result).size();
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, 25u);
  EXPECT_EQ(select.RowsAffected, int32_t(partial));
  abortNow = false;
  EXPECT_TRUE(select.ExecuteStatement(result));
  EXPECT_EQ(Rows(result).size(), 25u);
}

// SELECT @@IDENTITY gives the session's last auto-increment value; a result saved to a table
// reads back through SQL, live or canned.
TEST_F(SqlStatementManagerTest, IdentityAndSavedResults) {
  Run({"CREATE TABLE a (id AUTOINC, name VARCHAR(20))", "INSERT INTO a (name) VALUES ('anna')",
       "INSERT INTO a (name) VALUES ('bert')", "INSERT INTO a (name) VALUES ('carl')"});
  TVARNEXStatementManager identity(db);
  identity.PrepareStatement("SELECT @@IDENTITY");
  TVARNEXCursor* result = nullptr;
  ASSERT_TRUE(identity.ExecuteStatement(result));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetFieldDefinitionByPos(1)->FieldName.Get(), "Identity");
  std::vector<std::uint8_t> r(result->RecordSize());
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(r.data()), ReadOK);
  std::int32_t value = 0;
  bool blank = true;
  result->GetField(1, r.data(), &value, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(identity.RowsAffected, 1);
  // LASTAUTOINC and IDENT_CURRENT read the named table's counter at each execution.
  Run({"CREATE TABLE b (x INTEGER)", "INSERT INTO b VALUES (1)"});
  TVARNEXStatementManager last(db);
  last.PrepareStatement("SELECT x, LASTAUTOINC('a') + IDENT_CURRENT('a') FROM b");
  for (int expected : {6, 8}) {
    last.ExecuteStatement(result);
    r.resize(result->RecordSize());
    result->SetToBegin();
    ASSERT_EQ(result->GetNextRecord(r.data()), ReadOK);
    result->GetField(2, r.data(), &value, blank);
    EXPECT_EQ(value, expected);
    Run({"INSERT INTO a (name) VALUES ('dora')"});
  }
  EXPECT_NE(ErrorOf([&] { TVARNEXStatementManager(db).PrepareStatement("SELECT COUNT(*) FROM a HAVING COUNT(*) > 1"); })
                .find("A GROUP BY clause must exist in order to use the HAVING clause"),
            std::string::npos);

  for (bool live : {true, false}) {
    SCOPED_TRACE(live);
    TVARNEXStatementManager select(db);
    select.WantLiveResult = live;
    select.PrepareStatement("SELECT * FROM a WHERE id > 1 AND id < 4");
    EXPECT_NE(ErrorOf([&] { select.SaveResultToTable("", "kept"); }), "") << "nothing executed yet";
    select.ExecuteStatement(result);
    select.SaveResultToTable("", "kept");
    TVARNEXStatementManager kept(db);
    kept.PrepareStatement("SELECT * FROM kept");
    kept.ExecuteStatement(result);
    EXPECT_EQ(Rows(result), (std::vector<std::string>{"2|bert", "3|carl"}));
  }
}

// A live result of a column list shows the select list through a field mapping: plain
// columns read (and write) their table's fields, expressions are calculated.
TEST_F(SqlStatementManagerTest, LiveColumnListIsAFieldMapping) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))", "INSERT INTO t VALUES (1, 'anna')",
       "INSERT INTO t VALUES (2, 'bert')", "INSERT INTO t VALUES (3, 'carl')"});
  TVARNEXStatementManager s(db);
  s.WantLiveResult = true;
  s.PrepareStatement("SELECT name AS who, id * 10 FROM t WHERE id > 1");
  EXPECT_TRUE(s.IsLiveResult);
  TVARNEXCursor* c = nullptr;
  ASSERT_TRUE(s.ExecuteStatement(c));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->FieldCount(), 2);
  EXPECT_EQ(c->GetFieldDefinitionByPos(1)->FieldName.Get(), "who");
  EXPECT_EQ(c->GetFieldDefinitionByPos(1)->FieldOrigin.Get(), "t.name");
  EXPECT_EQ(c->GetFieldDefinitionByPos(2)->FieldName.Get(), "Expression");
  std::vector<std::string> rows;
  std::vector<std::uint8_t> r(c->RecordSize());
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == ReadOK) {
    char name[21] = {};
    std::int32_t tenfold = 0;
    bool blank = false;
    c->GetField(1, r.data(), name, blank);
    c->GetField(2, r.data(), &tenfold, blank);
    rows.push_back(std::string(name) + "|" + std::to_string(tenfold));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"bert|20", "carl|30"}));
  EXPECT_EQ(s.RowsAffected, 2);
  // A change through the mapped field reaches the table.
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(r.data()), ReadOK);
  ASSERT_EQ(c->GetCurrentRecord(r.data(), true), ReadOK);
  c->PutField(1, r.data(), "berta");
  c->ModifyRecord(r.data());
  TVARNEXStatementManager all(db);
  all.PrepareStatement("SELECT * FROM t");
  all.ExecuteStatement(c);
  EXPECT_EQ(Rows(c), (std::vector<std::string>{"1|anna", "2|berta", "3|carl"}));
}

// A live result counts as a client of its table while it lives: freeing it leaves the other
// clients' count as it was.
TEST_F(SqlStatementManagerTest, LiveResultKeepsTheTablesClientCount) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))", "INSERT INTO t VALUES (1, 'anna')"});
  TVARNEXCursor* other = NewCursor("t");
  other->OpenCursor();
  const auto clients = other->TableManager->ClientUseCount;
  ASSERT_GT(clients, 0);
  for (int run = 0; run < 2; ++run) {
    TVARNEXStatementManager s(db);
    s.WantLiveResult = true;
    s.PrepareStatement("SELECT * FROM t");
    TVARNEXCursor* c = nullptr;
    s.ExecuteStatement(c);
    EXPECT_TRUE(s.IsLiveResult);
  }
  EXPECT_EQ(other->TableManager->ClientUseCount, clients);
  other->CloseCursor();
  delete other;
}

// A statement over a database is in its list while it lives; the database's reset resets it
// and its handlers reach it.
TEST_F(SqlStatementManagerTest, StatementsAreRegisteredWithTheirDatabase) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))"});
  const std::int32_t before = db->StatementCount();
  const auto uses = db->UseCount;
  {
    TVARNEXStatementManager s(db);
    EXPECT_EQ(db->StatementCount(), before + 1);
    EXPECT_EQ(db->UseCount, uses + 1);
    s.PrepareStatement("SELECT * FROM t");
    std::vector<std::string> logged;
    TVARNEXDatabaseEventHandlers handlers;
    handlers.OnLog = [&](const std::string& text) { logged.push_back(text); };
    db->SetStatementEventHandlers(handlers);
    ASSERT_TRUE(s.OnLog);
    s.OnLog("x");
    EXPECT_EQ(logged, (std::vector<std::string>{"x"}));
    db->Reset(false);
    EXPECT_EQ(s.QueryManager(), nullptr);
    EXPECT_NE(ErrorOf([&] { s.ExecuteStatement(); }), "");
  }
  EXPECT_EQ(db->StatementCount(), before);
  EXPECT_EQ(db->UseCount, uses);
  // A database closed by its last other user stays while a statement lives, and goes with it.
  const std::string other = dir.Root() + "/other";
  std::filesystem::create_directories(other);
  TVARNEXDatabaseManager* second = session->OpenDatabase("", other + "/", false, false, false);
  const std::size_t open = session->DatabaseCount();
  auto s = std::make_unique<TVARNEXStatementManager>(second);
  session->CloseDatabase(second, false);
  EXPECT_EQ(session->DatabaseCount(), open);
  s->PrepareStatement("CREATE TABLE x (id INTEGER)");
  s->ExecuteStatement();
  s->PrepareStatement("SELECT * FROM x");
  TVARNEXCursor* c = nullptr;
  EXPECT_TRUE(s->ExecuteStatement(c));
  s.reset();
  EXPECT_EQ(session->DatabaseCount(), open - 1);
}

// More parameters than 1024 (or than the caller's arrays hold) are refused before anything
// is written.
TEST_F(SqlStatementManagerTest, ParametersBeyondTheBoundAreRefusedBeforeAnythingIsWritten) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))"});
  auto inList = [](int n) {
    std::string sql = "SELECT * FROM t WHERE id IN (";
    for (int k = 0; k < n; ++k) sql += k ? ", ?" : "?";
    return sql + ")";
  };
  struct Case {
    int parameters;
    int maxParams;
    bool refused;
  } cases[] = {{1024, 1024, false}, {1025, 2000, true}, {3, 2, true}, {3, 3, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.parameters);
    TVARNEXStatementManager s(db);
    s.PrepareStatement(inList(k.parameters));
    EXPECT_EQ(s.ParametersCount, k.parameters);
    TVARNEXFieldDefinition sentinel{};
    std::memset(&sentinel, 0xAB, sizeof sentinel);
    std::vector<TVARNEXFieldDefinition> defs(2048, sentinel);
    std::vector<std::uint8_t> buffer;
    std::vector<void*> blobs;
    std::uint16_t code = 0;
    const std::string error = ErrorOf([&] { s.GetStatementParameters(defs.data(), k.maxParams, buffer, blobs); }, &code);
    EXPECT_EQ(!error.empty(), k.refused) << error;
    if (!k.refused) continue;
    EXPECT_EQ(code, VARNEX_SQLEXEC);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(std::memcmp(&defs[0], &sentinel, sizeof sentinel), 0);
    EXPECT_EQ(std::memcmp(&defs[2047], &sentinel, sizeof sentinel), 0);
  }
  TVARNEXStatementManager s(db);
  s.PrepareStatement(inList(2));
  std::vector<TVARNEXFieldDefinition> defs(1025);
  std::vector<std::uint8_t> buffer(1025 * 5);
  EXPECT_NE(ErrorOf([&] { s.SetStatementParameters(1025, defs.data(), buffer.data()); }), "");
}

// The literal after ENCRYPTED WITH never leaves the engine in clear: not in the statement
// text, the SQL trigger's text or an error message.
TEST_F(SqlStatementManagerTest, EncryptedWithLiteralIsMaskedInEveryText) {
  Run({"CREATE TABLE t (id INTEGER, name VARCHAR(20))"});
  std::vector<std::string> seen;
  engine.Events.OnSQLTrigger = [&](TVARNEXSessionManager*, TVARNEXDatabaseManager*, std::int32_t, double, double,
                                   const std::string& sql, int) { seen.push_back(sql); };
  TVARNEXStatementManager s(db);
  s.PrepareStatement("SELECT * FROM t /* 'x' */ ENCRYPTED  WITH 'geheim' NOJOINOPTIMIZE");
  EXPECT_EQ(s.StatementText(), "SELECT * FROM t /* 'x' */ ENCRYPTED  WITH '***' NOJOINOPTIMIZE");
  s.ExecuteStatement();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], s.StatementText());
  engine.Events.OnSQLTrigger = nullptr;

  // The verifier quotes the offending constant, here the same text as the password.
  const std::string parse =
      ErrorOf([&] { TVARNEXStatementManager(db).PrepareStatement("SELECT * FROM t WHERE id = 'geheim' ENCRYPTED WITH 'geheim'"); });
  EXPECT_NE(parse, "");
  EXPECT_EQ(parse.find("geheim"), std::string::npos) << parse;
  EXPECT_NE(parse.find("'***'"), std::string::npos) << parse;
  const std::string exec = ErrorOf([&] { s.ExecuteError("bad CREATE TABLE u ENCRYPTED WITH \"pw\""); });
  EXPECT_EQ(exec, "bad CREATE TABLE u ENCRYPTED WITH \"***\"");
  // Quoted text and other words are left alone.
  EXPECT_EQ(MaskSQLSecrets("SELECT 'ENCRYPTED WITH ''a''' FROM t ENCRYPTEDX WITH 'b'"),
            "SELECT 'ENCRYPTED WITH ''a''' FROM t ENCRYPTEDX WITH 'b'");
}

// ---- The SQL shell ----------------------------------------------------------------------

struct ShellRun {
  int code = -1;
  std::string out, err;
};

class SqlShellTest : public ::testing::Test {
 protected:
  std::string Slurp(const std::string& path) { return testing::FileBytes(path); }
  // Runs command with input on standard input.
  ShellRun Sh(const std::string& command, const std::string& input) {
    { std::ofstream(dir.Path("in.sql"), std::ios::binary) << input; }
    const std::string line = "timeout 60 " + command + " < '" + dir.Path("in.sql") + "' > '" + dir.Path("out.txt") +
                             "' 2> '" + dir.Path("err.txt") + "'";
    const int status = std::system(line.c_str());
    ShellRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir.Path("out.txt"));
    r.err = Slurp(dir.Path("err.txt"));
    return r;
  }
  ShellRun Shell(const std::string& input, const std::string& args = {}) {
    std::filesystem::create_directories(db.Root());
    return Sh(std::string(VARNEXSQL) + " '" + db.Root() + "'" + args, input);
  }
  testing::ScratchDir dir;
  testing::ScratchDir db;
};

// A script of CREATE TABLE, CREATE INDEX, INSERT, SELECT, UPDATE and DELETE in the shared
// subset prints byte for byte what sqlite3 prints for it.
TEST_F(SqlShellTest, OutputEqualsSqlite3ListMode) {
  std::ostringstream script;
  script << "CREATE TABLE t (id INTEGER, name VARCHAR(20), qty INTEGER);\n"
            "CREATE INDEX by_name ON t (name);\n"
            "CREATE INDEX by_id ON t (id);\n";
  const char* names[] = {"pear", "apple", "fig", "kiwi", "lime", "date", "plum", "quince", "grape", "mango"};
  for (int k = 0; k < 10; ++k)
    script << "INSERT INTO t VALUES (" << k + 1 << ", '" << names[k] << "', " << (k * 7) % 5 << ");\n";
  script << "INSERT INTO t (id, qty) VALUES (11, 3);\n"
            "SELECT * FROM t;\n"
            "SELECT * FROM t WHERE qty BETWEEN 1 AND 3 AND name LIKE '%e%';\n"
            "UPDATE t SET qty = qty + 10, name = name || 's' WHERE id IN (2, 4, 6) OR qty = 0;\n"
            "SELECT * FROM t WHERE qty > 2;\n"
            "DELETE FROM t WHERE id > 8 OR name = 'figs';\n"
            "SELECT * FROM t; -- the end\n";
  const ShellRun peer = Sh("sqlite3 -list :memory:", "PRAGMA case_sensitive_like=ON;\n" + script.str());
  ASSERT_EQ(peer.code, 0) << peer.err;
  const ShellRun ours = Shell(script.str());
  EXPECT_EQ(ours.code, 0) << ours.err;
  EXPECT_EQ(ours.err, "");
  EXPECT_EQ(ours.out, peer.out);
  EXPECT_GT(std::count(ours.out.begin(), ours.out.end(), '\n'), 25);
  // The same statements as arguments, one text each.
  const ShellRun args = Shell("", " 'SELECT * FROM t WHERE id = 3' 'SELECT * FROM t WHERE id = 5; SELECT * FROM t WHERE qty = 2'");
  EXPECT_EQ(args.code, 0) << args.err;
  EXPECT_EQ(args.out, "3|fig|4\n5|lime|3\n7|plum|2\n");
}

// Statements end at a ";" the parser reads as one: not inside strings, names or comments;
// errors keep their line and column in the whole text, and a text the parser refuses past
// a statement's ";" (an open comment) stops before that statement runs.
TEST_F(SqlShellTest, StatementsSplitWhereTheParserEndsThem) {
  ASSERT_EQ(Shell("CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1);").code, 0);
  struct Case {
    std::string input;
    int code;
    std::string out, err;
  } cases[] = {
      {"SELECT * FROM t WHERE id = 1 /* ; */; SELECT id + 1 FROM t; -- x;y", 0, "1\n2\n", ""},
      {"SELECT * FROM t WHERE 'a;b' <> 'a''b;'; SELECT id FROM [t]\n;SELECT * FROM t WHERE id = 2E-1 ;\n"
       " SELECT * FROM t WHERE id = ;",
       1, "1\n1\n", "Expected expression but instead found ; in SELECT SQL statement at line 3, column 29"},
      {"SELECT * FROM t;;SELECT id + 1 FROM t", 1, "1\n", "found ; in SQL statement at line 1, column 17"},
      {"SELECT * FROM t; /* open", 1, "", "Expected / but instead found /* open in SELECT SQL statement at line 1, column 18"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input);
    const ShellRun r = Shell(k.input);
    EXPECT_EQ(r.code, k.code) << r.err;
    EXPECT_EQ(r.out, k.out);
    EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
  }
}

// Bad command lines and bad SQL end with a clear message and a non-zero exit code; the
// statements before the bad one have run and printed.
TEST_F(SqlShellTest, BadInputGivesAnErrorAndExitCode) {
  ASSERT_EQ(Shell("CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1);").code, 0);
  struct Case {
    std::string input;
    std::string args;
    int code;
    std::string err;  // a part of the message
    std::string out;
  } cases[] = {
      {"SELECT * FROM t;\nSELEC id FROM t;", "", 1, "SQL parsing error - Expected SELECT", "1\n"},
      {"SELECT * FROM t;\nSELECT * FROM t WHERE id = 'abc", "", 1, "at line 2, column", "1\n"},
      {"SELECT * FROM nosuch", "", 1, "nosuch", ""},
      {std::string("\xff\xfe\0garbage;;", 12), "", 1, "SQL parsing error", ""},
      {"SELECT * FROM t WHERE id = ? ", "", 1, "parameters", ""},
      {"", " 'DELETE FROM t WHERE'", 1, "SQL parsing error", ""},
      {"SELECT COUNT(*) FROM t", "", 0, "", "1\n"},
      {"SELECT id + 1 FROM t", "", 0, "", "2\n"},
      {"SELECT id + NULL FROM t", "", 1, "Invalid column expression", ""},
      {"SELECT id AS x FROM t", "", 0, "", "1\n"},
      {"SELECT t.id FROM t", "", 0, "", "1\n"},
      {"", "", 0, "", ""},
      {"  -- only a comment\n", "", 0, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input + k.args);
    const ShellRun r = Shell(k.input, k.args);
    EXPECT_EQ(r.code, k.code) << r.err;
    EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
    EXPECT_EQ(r.code == 0, r.err.empty()) << r.err;
    EXPECT_EQ(r.out, k.out);
  }
  // A table in a folder that does not exist: the engine's message shows the path with "/".
  const ShellRun folder = Shell("SELECT * FROM [" + dir.Path("none") + "/x]");
  EXPECT_EQ(folder.code, 1);
  EXPECT_NE(folder.err.find("'" + dir.Path("none") + "/varnex.lck' does not exist"), std::string::npos)
      << folder.err;
}

// --help and -h print the usage on standard output; no arguments print it on standard error
// (exit 2); a database folder that does not exist is named, and nothing is created there.
TEST_F(SqlShellTest, CommandLine) {
  const std::string none = dir.Path("none");
  struct Case {
    std::string args;
    int code;
    bool usageOut, usageErr;
    std::string err;
  } cases[] = {
      {" --help", 0, true, false, ""},
      {" -h", 0, true, false, ""},
      {"", 2, false, true, "usage: varnexsql DIR"},
      {" ''", 2, false, true, "usage: varnexsql DIR"},
      {" '" + none + "' 'SELECT * FROM t'", 1, false, false,
       "varnexsql: database folder " + none + " does not exist\n"},
      {" '" + dir.Path("in.sql") + "' 'SELECT * FROM t'", 1, false, false, "does not exist"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    const ShellRun r = Sh(VARNEXSQL + k.args, "");
    EXPECT_EQ(r.code, k.code) << r.err;
    EXPECT_EQ(r.out.rfind("usage: varnexsql DIR [SQL...]\n", 0) == 0, k.usageOut) << r.out;
    EXPECT_EQ(r.err.rfind("usage: varnexsql DIR [SQL...]\n", 0) == 0, k.usageErr) << r.err;
    if (k.err.empty()) EXPECT_EQ(r.err, "");
    else EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(none));
}

// VERIFY and REPAIR speak: a sound table verifies without a word and exit 0; garbage in the data
// file is printed line by line with exit 1 (and stops the run); REPAIR keeps the files as they
// were and says what it kept and dropped.
TEST_F(SqlShellTest, VerifyAndRepairSayWhatTheyFound) {
  std::ostringstream script;
  script << "CREATE TABLE t (id INTEGER, name VARCHAR(40), PRIMARY KEY (id));\n";
  for (int k = 1; k <= 300; ++k) script << "INSERT INTO t VALUES (" << k << ", 'name " << k << "');\n";
  ASSERT_EQ(Shell(script.str()).code, 0);
  ShellRun r = Shell("VERIFY TABLE t");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  const std::string data = db.Path("t.dat");
  std::string bytes = Slurp(data);
  ASSERT_GT(bytes.size(), 12288u);
  std::fill(bytes.begin() + 8192, bytes.begin() + 12288, '\xab');
  { std::ofstream(data, std::ios::binary | std::ios::trunc) << bytes; }

  r = Shell("VERIFY TABLE t; SELECT COUNT(*) FROM t");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Verification of table t started at ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" is invalid\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nVerification of table t completed at "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n300\n"), std::string::npos) << "the run stops at the damaged table";
  EXPECT_EQ(Slurp(data), bytes);

  r = Shell("REPAIR TABLE t");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Repair of table t started at ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(", error fixed\n"), std::string::npos) << r.out;
  const ShellRun count = Shell("SELECT COUNT(*) FROM t");
  const std::string kept = count.out.substr(0, count.out.find('\n'));
  ASSERT_LT(std::stoi(kept), 300);
  EXPECT_NE(r.out.find("\nRecords kept: " + kept + ", dropped: " + std::to_string(300 - std::stoi(kept)) + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nThe files before the repair are kept as: t.dat.damaged t.idx.damaged\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Slurp(db.Path("t.dat.damaged")), bytes);

  r = Shell("VERIFY TABLE t");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // A repair that cannot run: the error and exit 1.
  r = Shell("REPAIR TABLE nosuch");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("varnexsql: "), std::string::npos);
}

}  // namespace
}  // namespace varnex
