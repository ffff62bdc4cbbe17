/*
 * Runs TVARNEXQuery against tables in an EngineFolder and follows it from the SQL text to the rows
 * left behind. The first two tests call ParseSQL directly; it takes one statement at a time from a
 * script and puts question marks in place of the parameters. The rest share the QueryTest fixture,
 * where MakeTable fills a table, Query supplies a query that is neither prepared nor open, and
 * Names reads the rows back through a separate table object, so that a query is not judged by its
 * own report alone. Along that path they check events, error actions, transactions, result kinds
 * and when a statement handle is kept or released.
 */
#include "engine/components/varnexdb_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/tests/engine_table.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_table.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_errorhook.h"
#include "platform/db/sysutils.h"

namespace varnex::testing {
namespace {

using namespace platform::db;

// What one ParseSQL call yields: the rewritten statement and its parameters in order of
// appearance. Pos starts at 1 because positions in the text count from 1.
struct Scan {
  std::string Text;
  std::vector<std::pair<std::string, TFieldType>> Params;
  int Pos = 1;
};

Scan ScanOne(const std::string& SQL) {
  TVARNEXParams p;
  Scan s;
  int lc = 1, ll = 1, c = 1, l = 1;
  ParseSQL(p, SQL, s.Pos, s.Text, true, lc, ll, c, l);
  for (int i = 0; i < p.Count(); ++i) s.Params.emplace_back(p.Item(i)->Name, p.Item(i)->DataType());
  return s;
}

TEST(QueryScanTest, PlaceholdersBecomeMarks) {
  struct Case {
    std::string SQL, Text;
    std::vector<std::pair<std::string, TFieldType>> Params;
  };
  const Case cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :B::INTEGER", "SELECT * FROM T WHERE A = ? AND B = ?",
       {{"A", ftUnknown}, {"B", ftInteger}}},
      {"SELECT ':x', \"a:b\", [c:d] FROM T -- :y\n/* :z */", "SELECT ':x', \"a:b\", [c:d] FROM T -- :y\n/**/", {}},
      {"WHERE T = '10:30:00' AND D = :[Order Date]", "WHERE T = '10:30:00' AND D = ?", {{"Order Date", ftUnknown}}},
      {"X = :\"a\"\"b\"::varchar", "X = ?", {{"a\"b", ftString}}},
      {":A:B", "??", {{"A", ftUnknown}, {"B", ftUnknown}}},
      {"'it''s :no' :yes::Memo", "'it''s :no' ?", {{"yes", ftMemo}}},
      {"DELETE FROM T; DELETE FROM U", "DELETE FROM T ", {}},
  };
  for (const Case& c : cases) {
    // One call stops at the end of the first statement, which is why the last case yields the
    // DELETE on T alone.
    const Scan s = ScanOne(c.SQL);
    EXPECT_EQ(s.Text, c.Text) << c.SQL;
    EXPECT_EQ(s.Params, c.Params) << c.SQL;
  }
}

TEST(QueryScanTest, WalksStatementsAndCountsLines) {
  const std::string sql = "A = :P;\r\n/* two\nlines */ B = :P; C";
  TVARNEXParams p;
  std::string text;
  // The caller keeps all of the scanner's state between calls. Passing the same variables again
  // makes the next call go on where the last one stopped.
  int pos = 1, lc = 1, ll = 1, c = 1, l = 1;
  ParseSQL(p, sql, pos, text, true, lc, ll, c, l);
  // The semicolon is dropped, and the blanks and comments after it still belong to the first
  // statement, so the next call begins right at B.
  EXPECT_EQ(text, "A = ?\r\n/**/ ");
  EXPECT_EQ(l, 3);
  ParseSQL(p, sql, pos, text, true, lc, ll, c, l);
  EXPECT_EQ(text, "B = ? ");
  EXPECT_EQ(ll, 3);
  EXPECT_EQ(lc, 10);
  ParseSQL(p, sql, pos, text, true, lc, ll, c, l);
  EXPECT_EQ(text, "C");
  // One past the last character marks the end of the script, since positions count from 1.
  EXPECT_EQ(pos, static_cast<int>(sql.size()) + 1);
}

class QueryTest : public ::testing::Test {
 protected:
  // Returns a new, closed table object at each call. The table itself need not exist yet, as
  // MakeTable relies on when it defines the fields and creates it.
  std::unique_ptr<TVARNEXTable> Table(const std::string& Name) {
    auto t = f.Bound<TVARNEXTable>();
    t->SetTableName(Name);
    return t;
  }
  // PC_ID INTEGER, NAME VARCHAR(20); one row per (pc, name).
  void MakeTable(const std::string& Name, const std::vector<std::pair<int, std::string>>& Rows) {
    // The field definitions must be in place before CreateTable, and the table is opened after
    // that to take the rows. An empty row list simply leaves an empty table.
    auto t = Table(Name);
    t->FieldDefs().Add("PC_ID", ftInteger, 0, false);
    t->FieldDefs().Add("NAME", ftString, 20);
    t->CreateTable();
    t->Open();
    for (const auto& [pc, name] : Rows) {
      t->Insert();
      t->FieldByName("PC_ID")->SetAsInteger(pc);
      t->FieldByName("NAME")->SetAsString(name);
      t->Post();
    }
  }
  // Gives one string per row, number and name run together, so (2, "b") becomes "2b". The rows
  // come in the table's own order, which the tests expect to be the order of insertion.
  std::vector<std::string> Names(const std::string& Name) {
    auto t = Table(Name);
    t->Open();
    std::vector<std::string> out;
    for (t->First(); !t->Eof(); t->Next())
      out.push_back(std::to_string(t->FieldByName("PC_ID")->AsInteger()) + t->FieldByName("NAME")->AsString());
    return out;
  }
  // Setting the text is enough for its parameters to exist, so tests can assign values before
  // preparing or opening.
  std::unique_ptr<TVARNEXQuery> Query(const std::string& SQL) {
    auto q = f.Bound<TVARNEXQuery>();
    q->SQL().SetText(SQL);
    return q;
  }
  EngineFolder f;
};

TEST_F(QueryTest, OneNamedValueReachesEveryStatementOfAScript) {
  MakeTable("T", {{1, "a"}, {2, "b"}, {2, "c"}});
  MakeTable("U", {{2, "d"}, {3, "e"}});
  auto q = Query("DELETE FROM T WHERE PC_ID = :PC_ID;\nDELETE FROM U WHERE PC_ID = :PC_ID");
  // Both statements name PC_ID, yet there is one parameter, so a single assignment serves the
  // whole script.
  ASSERT_EQ(q->ParamCount(), 1);
  q->ParamByName("PC_ID")->SetAsInteger(2);
  q->ExecSQL();
  // The count runs over the whole script: two rows from T and one from U.
  EXPECT_EQ(q->RowsAffected(), 3);
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a"}));
  EXPECT_EQ(Names("U"), (std::vector<std::string>{"3e"}));
  // Closed and unprepared, showing the first statement with its value again.
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(q->Prepared());
  EXPECT_EQ(q->StmtHandle(), nullptr);
  // The first statement lost its semicolon but kept the line break behind it, as in the scan
  // tests.
  EXPECT_EQ(q->Text(), "DELETE FROM T WHERE PC_ID = ?\n");
  EXPECT_EQ(q->ParamByName("PC_ID")->AsInteger(), 2);
  // A second run with another value.
  q->ParamByName("PC_ID")->SetAsInteger(1);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  EXPECT_TRUE(Names("T").empty());
}

TEST_F(QueryTest, GetParamsFillsValuesBeforeEachStatement) {
  MakeTable("T", {{1, "a"}, {2, "b"}});
  auto q = Query("DELETE FROM T WHERE PC_ID = 9; DELETE FROM T WHERE PC_ID = :P; DELETE FROM T WHERE PC_ID = 7");
  int calls = 0;
  q->OnGetParams = [&](TVARNEXQuery* Q) {
    ++calls;
    Q->ParamByName("P")->SetAsInteger(2);
  };
  q->ExecSQL();
  // The middle statement is the one with a parameter; the event is not raised for the two that
  // have nothing to fill.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(q->RowsAffected(), 1);
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a"}));
}

// The blocks share table T and build on each other: the rows one leaves behind are in the expected
// list of the next, so their order matters.
TEST_F(QueryTest, QueryErrorActions) {
  MakeTable("T", {{1, "a"}});
  const std::string script =
      "INSERT INTO T VALUES (2, 'b');\nINSERT INTO NOSUCH VALUES (1);\nINSERT INTO T VALUES (3, 'c')";
  {
    auto q = Query(script);
    std::vector<std::string> seen;
    q->OnQueryError = [&](TVARNEXQuery*, const std::exception& E, TAbortAction& Action) {
      seen.push_back(E.what());
      // Action is passed by reference, and what the handler leaves in it decides how the script
      // goes on.
      Action = aaContinue;
    };
    int before = 0, after = 0;
    q->BeforeExecute = [&](TVARNEXQuery*) { ++before; };
    q->AfterExecute = [&](TVARNEXQuery*) { ++after; };
    q->ExecSQL();
    EXPECT_EQ(seen.size(), 1u);
    // The failing statement fails to prepare: no BeforeExecute, but its AfterExecute.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 3);
    EXPECT_EQ(q->RowsAffected(), 2);
    EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a", "2b", "3c"}));
  }
  {
    // Abort ends the run silently; the statement after the failing one does not run.
    auto q = Query("INSERT INTO T VALUES (4, 'd');\nINSERT INTO NOSUCH VALUES (1);\nINSERT INTO T VALUES (5, 'e')");
    q->OnQueryError = [](TVARNEXQuery*, const std::exception&, TAbortAction& Action) { Action = aaAbort; };
    EXPECT_THROW(q->ExecSQL(), EAbort);
    EXPECT_FALSE(q->Prepared());
    // Row 4 stays, because no transaction was open and the first INSERT had already taken effect
    // when the second failed.
    EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a", "2b", "3c", "4d"}));
  }
  {
    // Without a handler the error reaches the caller.
    auto q = Query("INSERT INTO NOSUCH VALUES (1);\nINSERT INTO T VALUES (6, 'f')");
    EXPECT_THROW(q->ExecSQL(), std::exception);
    EXPECT_FALSE(q->Prepared());
    // Still the four rows from above: the INSERT of row 6 comes after the failing statement and
    // was not reached.
    EXPECT_EQ(Names("T").size(), 4u);
  }
  {
    // Retry scans and runs the failed statement again; here the handler makes it pass.
    auto q = Query("INSERT INTO T VALUES (7, 'g');\nINSERT INTO V VALUES (1, 'v')");
    int calls = 0;
    q->OnQueryError = [&](TVARNEXQuery*, const std::exception&, TAbortAction& Action) {
      ++calls;
      // The handler creates the missing table while ExecSQL is still running, so the repeated
      // statement finds V.
      MakeTable("V", {});
      Action = aaRetry;
    };
    q->ExecSQL();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Names("V"), (std::vector<std::string>{"1v"}));
    // One row in T and one in V. Had the retry started the script from the top, the INSERT into T
    // would have counted twice.
    EXPECT_EQ(q->RowsAffected(), 2);
  }
}

TEST_F(QueryTest, AbortRollsBackOnlyTheScriptsTransaction) {
  MakeTable("T", {{1, "a"}});
  auto abort = [](TVARNEXQuery*, const std::exception&, TAbortAction& Action) { Action = aaAbort; };
  {
    // The transaction is opened by the script itself, so the abort takes it back, and row 2 with
    // it.
    auto q = Query("START TRANSACTION;\nINSERT INTO T VALUES (2, 'b');\nINSERT INTO NOSUCH VALUES (1)");
    q->OnQueryError = abort;
    EXPECT_THROW(q->ExecSQL(), EAbort);
    EXPECT_FALSE(f.database->InTransaction());
    EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a"}));
  }
  {
    // Without a handler the script's transaction is rolled back before the error goes on.
    auto q = Query("START TRANSACTION;\nINSERT INTO T VALUES (2, 'b');\nINSERT INTO NOSUCH VALUES (1)");
    EXPECT_THROW(q->ExecSQL(), EVARNEXEngineError);
    EXPECT_FALSE(f.database->InTransaction());
    EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a"}));
  }
  {
    // Here the program opened the transaction before the script ran. The abort must leave it open,
    // with row 3 in it, for the program to commit or roll back.
    f.database->StartTransaction();
    auto q = Query("INSERT INTO T VALUES (3, 'c');\nINSERT INTO NOSUCH VALUES (1)");
    q->OnQueryError = abort;
    EXPECT_THROW(q->ExecSQL(), EAbort);
    EXPECT_TRUE(f.database->InTransaction());
    f.database->Commit();
    EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a", "3c"}));
  }
}

TEST_F(QueryTest, SelectOpensAndBrowsesThroughTheDataSet) {
  MakeTable("T", {{1, "a"}, {2, "b"}, {2, "c"}, {3, "d"}});
  // A live result; canned ones are below.
  auto q = Query("SELECT NAME FROM T WHERE PC_ID = :PC_ID::INTEGER");
  q->RequestLive = true;
  q->ParamByName("PC_ID")->SetAsInteger(2);
  q->Open();
  std::vector<std::string> names;
  for (q->First(); !q->Eof(); q->Next()) names.push_back(q->FieldByName("NAME")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(q->SQLStatementType(), stSelect);
  EXPECT_TRUE(q->Prepared());
  // Open prepared the statement by itself, so Close releases it as well. After an explicit Prepare
  // the statement outlasts Close, as the last test of the file shows.
  q->Close();
  EXPECT_FALSE(q->Prepared());

  // ExecSQL of a SELECT leaves it open; the last statement's result is the data set's.
  auto e = Query("DELETE FROM T WHERE PC_ID = 3; SELECT PC_ID FROM T");
  e->RequestLive = true;
  e->ExecSQL();
  ASSERT_TRUE(e->Active());
  // The DELETE ran first and took row 3, so the rows 1, 2 and 2 remain and the last one has PC_ID
  // 2.
  EXPECT_EQ(e->RecordCount(), 3);
  e->Last();
  EXPECT_EQ(e->FieldByName("PC_ID")->AsInteger(), 2);
  e->Close();
  EXPECT_FALSE(e->Prepared());

  // Open of text without a result fails after running it.
  auto d = Query("DELETE FROM T WHERE PC_ID = 1");
  EXPECT_THROW(d->Open(), EDatabaseError);
  EXPECT_FALSE(d->Active());
  // The DELETE did take effect although Open threw: of the three rows left, the two with PC_ID 2
  // remain.
  EXPECT_EQ(Names("T").size(), 2u);

  auto empty = Query("");
  EXPECT_THROW(empty->ExecSQL(), EDatabaseError);
}

// Texts in a statement are the program's UTF-8, as field values are: a literal is stored as a
// field write stores it, and the two compare equal.
TEST_F(QueryTest, ResultsAreSearchedAndFilteredAsTablesAre) {
  // The names sort as ax, by, cx, which is the order 2, 3, 1 of the ids, so sorted and unsorted
  // results differ. Row 1 has no partner in U and reaches the first result through the outer join
  // alone.
  MakeTable("T", {{1, "cx"}, {2, "ax"}, {3, "by"}});
  MakeTable("U", {{2, "d"}, {3, "e"}});
  const char* const statements[] = {
      "SELECT T.PC_ID, T.NAME, U.NAME AS UN FROM T LEFT OUTER JOIN U ON (T.PC_ID = U.PC_ID) ORDER BY T.NAME",
      "SELECT PC_ID, NAME FROM T ORDER BY NAME",
      "SELECT PC_ID, NAME FROM T",  // a live result
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    auto q = Query(sql);
    q->Open();
    // The ids are asked for out of order, so Locate has to find rows before the current one as
    // well as after it.
    for (int id : {3, 1, 2}) {
      ASSERT_TRUE(q->Locate("PC_ID", Variant(std::int32_t{id}), 0)) << id;
      EXPECT_EQ(q->FieldByName("PC_ID")->AsInteger(), id);
    }
    // "B" finds "by" because case is ignored and the start of the value is enough.
    ASSERT_TRUE(q->Locate("NAME", Variant("B"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(q->FieldByName("PC_ID")->AsInteger(), 3);
    EXPECT_FALSE(q->Locate("PC_ID", Variant(std::int32_t{9}), 0));
    EXPECT_EQ(q->FieldByName("PC_ID")->AsInteger(), 3);  // where it was
    // Lookup returns the value of another row without moving to it; the check after it still finds
    // row 3.
    EXPECT_EQ(q->Lookup("PC_ID", Variant(std::int32_t{1}), "NAME").AsString(), "cx");
    EXPECT_EQ(q->FieldByName("PC_ID")->AsInteger(), 3);
    EXPECT_THROW(q->Locate("", Variant(std::int32_t{1}), 0), EDatabaseError);

    q->SetFilterText("NAME LIKE '%x'");
    q->SetFiltered(true);
    std::vector<int> shown;
    for (q->First(); !q->Eof(); q->Next()) shown.push_back(q->FieldByName("PC_ID")->AsInteger());
    // Sorted because the three statements deliver their rows in different orders, while the filter
    // should let the same two through in each.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<int>{1, 2}));
    q->SetFiltered(false);
    q->SetFilterText("PC_ID = 3");
    // FindFirst and FindNext use the filter text even with filtering switched off, so they move
    // among the matches while the record count still covers all rows.
    EXPECT_TRUE(q->FindFirst());
    EXPECT_EQ(q->FieldByName("PC_ID")->AsInteger(), 3);
    EXPECT_FALSE(q->FindNext());
    EXPECT_EQ(q->RecordCount(), 3);  // not filtered
    // A reopened result keeps its filter.
    q->SetFiltered(true);
    q->Close();
    q->Open();
    EXPECT_EQ(q->RecordCount(), 1);
  }
}

TEST_F(QueryTest, TextLiteralsAreStoredAsFieldValuesAre) {
  MakeTable("T", {{1, "B\xC3\xBCro"}});
  auto q = Query("INSERT INTO T (PC_ID, NAME) VALUES (2, 'B\xC3\xBCro')");
  q->ExecSQL();
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"1B\xC3\xBCro", "2B\xC3\xBCro"}));
  // The name is five bytes of UTF-8 but four characters, so LENGTH must count characters for the
  // row to match.
  auto count = Query("SELECT COUNT(*) FROM T WHERE NAME = 'B\xC3\xBCro' AND LENGTH(NAME) = 4");
  count->Open();
  EXPECT_EQ(count->Fields()[0]->AsInteger(), 2);
  count->Close();
  auto upper = Query("SELECT UPPER(NAME) FROM T WHERE PC_ID = 2");
  upper->Open();
  // The two-byte letter is raised too, from C3 BC to C3 9C; a conversion limited to ASCII would
  // leave it as it was.
  EXPECT_EQ(upper->Fields()[0]->AsString(), "B\xC3\x9CRO");
}

TEST_F(QueryTest, LiveResultEditsTheTable) {
  MakeTable("T", {{1, "a"}, {2, "b"}});
  auto q = Query("SELECT * FROM T WHERE PC_ID = 2");
  q->RequestLive = true;
  q->Open();
  EXPECT_TRUE(q->ResultIsLive());
  ASSERT_TRUE(q->CanModify());
  q->Edit();
  q->FieldByName("NAME")->SetAsString("z");
  q->Post();
  q->Close();
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a", "2z"}));
  // ReadOnly keeps a live result from edits.
  q->SetReadOnly(true);
  q->Open();
  EXPECT_FALSE(q->CanModify());
  EXPECT_THROW(q->SetReadOnly(false), EDatabaseError);
}

TEST_F(QueryTest, PrepareHoldsTheStatementAcrossRuns) {
  MakeTable("T", {{1, "a"}, {2, "b"}});
  auto q = Query("UPDATE T SET NAME = 'x' WHERE PC_ID = :P");
  q->Prepare();
  const TVARNEXStatementManager* stmt = q->StmtHandle();
  ASSERT_NE(stmt, nullptr);
  // The parameter was given no type in the text; preparing derives it from the integer column it
  // is compared with.
  EXPECT_EQ(q->ParamByName("P")->DataType(), ftInteger);
  q->ParamByName("P")->SetAsInteger(1);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  // The same handle after a run means ExecSQL used the statement already prepared and did not
  // release it, in contrast to a query prepared by ExecSQL itself.
  EXPECT_EQ(q->StmtHandle(), stmt);
  q->ParamByName("P")->SetAsInteger(2);
  q->ExecSQL();
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"1x", "2x"}));
  // An equal text keeps it prepared; another text unprepares.
  auto same = std::make_unique<TStringList>();
  same->SetText(q->SQL().Text());
  q->SetSQL(*same);
  EXPECT_TRUE(q->Prepared());
  q->SQL().SetText("DELETE FROM T");
  EXPECT_FALSE(q->Prepared());
  // Calling UnPrepare on a query that is no longer prepared is allowed and does nothing harmful.
  q->UnPrepare();
}

TEST_F(QueryTest, BlobAndLongTextParametersReachTheRow) {
  auto t = Table("M");
  t->FieldDefs().Add("ID", ftInteger, 0, false);
  t->FieldDefs().Add("NOTE", ftMemo, 0);
  t->CreateTable();
  const std::string longText(700, 'x');
  // EMPTY is deliberately given no value, and an unset parameter goes into the row as null.
  auto q = Query("INSERT INTO M VALUES (:ID, :NOTE); INSERT INTO M VALUES (2, :EMPTY)");
  q->ParamByName("ID")->SetAsInteger(1);
  q->ParamByName("NOTE")->SetAsMemo(longText);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 2);
  t->Open();
  t->First();
  EXPECT_EQ(t->FieldByName("NOTE")->AsString(), longText);
  t->Next();
  EXPECT_TRUE(t->FieldByName("NOTE")->IsNull());
}

TEST_F(QueryTest, ErrorPositionsCountInTheWholeText) {
  MakeTable("T", {});
  auto q = Query("DELETE FROM T;\n\n  SELEC PC_ID FROM T");
  try {
    q->ExecSQL();
    FAIL() << "no error";
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.ErrorCode(), VARNEX_SQLPARSE_ERROR);
    EXPECT_EQ(e.Details().Line, 3u);
    EXPECT_EQ(e.Details().Column, 3u);
  }
}

TEST_F(QueryTest, TooManyParametersRunNothing) {
  MakeTable("T", {{1, "a"}});
  std::string in;
  // Builds ":P0, :P1, ..." with one name more than can be packed. The names differ, because
  // repeated ones would count as one parameter.
  for (int i = 0; i < MaxPackedParams + 1; ++i) in += (i ? ", :P" : ":P") + std::to_string(i);
  // The first statement is fine; the refusal comes before it runs.
  auto q = Query("DELETE FROM T; DELETE FROM T WHERE PC_ID IN (" + in + ")");
  EXPECT_THROW(q->ExecSQL(), EDatabaseError);
  EXPECT_EQ(Names("T").size(), 1u);
  EXPECT_FALSE(q->Prepared());
}

// ---- master/detail, canned results, saving, table statements, transfers, providers

TEST_F(QueryTest, DetailQueryFollowsTheMastersRow) {
  MakeTable("PCS", {{1, "a"}, {2, "b"}, {3, "c"}});
  MakeTable("T", {{1, "x"}, {2, "y"}, {2, "z"}, {3, "w"}});
  auto master = Table("PCS");
  master->Open();
  // Declared after the master and before the query, so that on leaving the test the query is
  // destroyed first, then the source, then the master.
  TDataSource source;
  source.SetDataSet(master.get());
  // NAME is bound by the program and keeps its value; PC_ID follows the master.
  auto q = Query("SELECT NAME FROM T WHERE PC_ID = :PC_ID AND NAME <> :NAME");
  // PCS has a NAME column as well, so this parameter could also be filled from the master. The
  // value bound here must win: with the master's "b" in its place, row 2 would show z too.
  q->ParamByName("NAME")->SetAsString("z");
  q->SetDataSource(&source);
  auto names = [&] {
    std::vector<std::string> out;
    for (q->First(); !q->Eof(); q->Next()) out.push_back(q->FieldByName("NAME")->AsString());
    return out;
  };
  q->Open();
  EXPECT_EQ(names(), (std::vector<std::string>{"x"}));
  // Moving the master runs the detail again with PC_ID 2. Of y and z only y appears, since the
  // bound NAME excludes z.
  master->Next();
  EXPECT_EQ(names(), (std::vector<std::string>{"y"}));
  EXPECT_EQ(q->ParamByName("NAME")->AsString(), "z");
  EXPECT_EQ(q->ParamByName("PC_ID")->AsInteger(), 2);
  master->Last();
  EXPECT_EQ(names(), (std::vector<std::string>{"w"}));

  std::vector<TField*> masterFields, detailFields;
  q->GetDetailLinkFields(masterFields, detailFields);
  // Both parameters have a column of the same name in PCS, hence two master fields. On the detail
  // side the link needs a column in the result, and the SELECT list contains NAME alone.
  ASSERT_EQ(masterFields.size(), 2u);
  EXPECT_EQ(masterFields[0], master->FieldByName("PC_ID"));
  ASSERT_EQ(detailFields.size(), 1u) << "the detail shows NAME only";
  EXPECT_EQ(detailFields[0], q->FieldByName("NAME"));

  // A master that opens again runs the open detail again.
  master->Close();
  // The row is added while the master is closed. Seeing v afterwards proves that the detail was
  // run again and not merely shown again.
  auto insert = Query("INSERT INTO T VALUES (1, 'v')");
  insert->ExecSQL();
  master->Open();
  EXPECT_EQ(names(), (std::vector<std::string>{"x", "v"}));

  // A master linked back to the query is refused.
  TDataSource own;
  own.SetDataSet(q.get());
  EXPECT_THROW(q->SetDataSource(&own), EDatabaseError);
  // The refused assignment leaves the earlier link in place.
  EXPECT_EQ(q->DataSource(), &source);
  q->Close();
}

TEST_F(QueryTest, CannedResultsAreNotModifiable) {
  MakeTable("T", {{1, "a"}, {2, "b"}});
  MakeTable("U", {{2, "c"}});
  struct Case {
    std::string SQL;
    bool Live;
  };
  // The first case asks for no live result. The others ask for one but cannot have it, because
  // they join two tables or sort the rows; the request is then dropped without an error.
  const Case cases[] = {
      {"SELECT * FROM T", false},
      {"SELECT T.NAME, U.NAME FROM T JOIN U ON T.PC_ID = U.PC_ID", true},
      {"SELECT T.NAME FROM T, U WHERE T.PC_ID = U.PC_ID", true},
      {"SELECT * FROM T ORDER BY NAME", true},
  };
  for (const Case& c : cases) {
    auto q = Query(c.SQL);
    q->RequestLive = c.Live;
    q->ExecSQL();
    ASSERT_TRUE(q->Active()) << c.SQL;
    EXPECT_TRUE(q->ResultIsCanned()) << c.SQL;
    EXPECT_FALSE(q->ResultIsLive()) << c.SQL;
    EXPECT_FALSE(q->CanModify()) << c.SQL;
    EXPECT_THROW(q->Edit(), EDatabaseError) << c.SQL;
    EXPECT_THROW(q->Append(), EDatabaseError) << c.SQL;
    q->Close();
    // A canned result refuses edits by itself and does not use the ReadOnly property for it, so
    // the next statement is not affected.
    EXPECT_FALSE(q->ReadOnly()) << "ReadOnly stays the program's";
  }
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a", "2b"}));
  auto live = Query("SELECT * FROM T");
  live->RequestLive = true;
  live->Open();
  EXPECT_FALSE(live->ResultIsCanned());
  EXPECT_TRUE(live->CanModify());

  // ExecSQL of an UPDATE leaves the query closed and unprepared.
  auto u = Query("UPDATE T SET NAME = 'q' WHERE PC_ID = 1");
  u->ExecSQL();
  EXPECT_FALSE(u->Active());
  EXPECT_FALSE(u->Prepared());
  EXPECT_EQ(u->RowsAffected(), 1);
}

TEST_F(QueryTest, SaveToTableCopiesTheVisibleRows) {
  MakeTable("T", {{1, "a"}, {2, "b"}, {2, "c"}, {3, "d"}});
  // Saves once from a canned and once from a live result, under separate names because both target
  // tables end up in the same folder.
  for (const bool live : {false, true}) {
    const std::string name = live ? "SAVEDLIVE" : "SAVED";
    auto q = Query("SELECT * FROM T WHERE PC_ID = 2");
    q->RequestLive = live;
    std::vector<std::uint16_t> percents;
    q->OnSaveProgress = [&](TVARNEXQuery*, std::uint16_t p) { percents.push_back(p); };
    // The destination database: empty for the query's own, else a folder.
    const std::string into = live ? std::string() : f.dir.Root();
    q->SaveToTable(into, name);  // not open: nothing
    EXPECT_FALSE(Table(name)->Exists());
    q->Open();
    // Moves to the second row before saving. The copy must still contain both rows, so saving
    // starts from the first and afterwards returns to this one.
    q->Next();
    q->SaveToTable(into, name);
    EXPECT_EQ(q->FieldByName("NAME")->AsString(), "c") << "the data set keeps its row";
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    q->Close();
    EXPECT_EQ(Names(name), (std::vector<std::string>{"2b", "2c"}));
  }
}

TEST_F(QueryTest, TableStatementsReportThroughTheQuerysEvents) {
  auto t = Table("T");
  t->FieldDefs().Add("PC_ID", ftInteger, 0, false);
  t->FieldDefs().Add("CODE", ftString, 10);
  t->CreateTable();
  t->Open();
  // "x" is no number, so the change of CODE to INTEGER in the first case has a value to lose.
  for (const char* v : {"12", "x", "7"}) {
    t->Insert();
    t->FieldByName("CODE")->SetAsString(v);
    t->Post();
  }
  t->Close();
  std::vector<std::string> seen;
  auto q = f.Bound<TVARNEXQuery>();
  q->OnAlterProgress = [&](TVARNEXQuery*, std::uint16_t) { seen.push_back("alter"); };
  q->OnIndexProgress = [&](TVARNEXQuery*, std::uint16_t) { seen.push_back("index"); };
  q->OnOptimizeProgress = [&](TVARNEXQuery*, std::uint16_t) { seen.push_back("optimize"); };
  q->OnExportProgress = [&](TVARNEXQuery*, std::uint16_t) { seen.push_back("export"); };
  q->OnVerifyProgress = [&](TVARNEXQuery*, const std::string&, std::uint16_t) { seen.push_back("verify"); };
  q->OnVerifyLog = [&](TVARNEXQuery*, const std::string&) { seen.push_back("verifylog"); };
  q->OnUpgradeLog = [&](TVARNEXQuery*, const std::string&) { seen.push_back("upgradelog"); };
  q->OnImportProgress = [&](TVARNEXQuery*, std::uint16_t) { seen.push_back("import"); };
  q->OnRepairProgress = [&](TVARNEXQuery*, const std::string&, std::uint16_t) { seen.push_back("repair"); };
  q->OnDataLost = [&](TVARNEXQuery*, std::uint8_t, const std::string&, bool& Continue, bool&) {
    seen.push_back("lost");
    // Lets the statement go on after the loss, so the later cases find the table altered.
    Continue = true;
  };
  const std::string csv = f.dir.Path("t.csv");
  struct Case {
    std::string SQL, Event;
  };
  // The cases run in this order on one table, and the IMPORT reads the file the EXPORT wrote.
  // VERIFY appears twice because a case checks for a single event.
  const Case cases[] = {
      {"ALTER TABLE T REDEFINE CODE INTEGER", "lost"},
      {"ALTER TABLE T ADD NOTE VARCHAR(5)", "alter"},
      {"CREATE INDEX IC ON T (CODE)", "index"},
      {"OPTIMIZE TABLE T", "optimize"},
      {"EXPORT TABLE T TO \"" + csv + "\"", "export"},
      {"IMPORT TABLE T FROM \"" + csv + "\"", "import"},
      {"REPAIR TABLE T", "repair"},
      {"VERIFY TABLE T", "verify"},
      {"VERIFY TABLE T", "verifylog"},
      {"UPGRADE TABLE T", "upgradelog"},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that an event from an earlier statement cannot satisfy the check.
    seen.clear();
    q->SQL().SetText(c.SQL);
    // Prepared explicitly so that the statement handle is still there after ExecSQL, when its
    // hooks are examined.
    q->Prepare();
    q->ExecSQL();
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.Event), seen.end()) << c.SQL;
    ASSERT_NE(q->StmtHandle(), nullptr);
    // The hooks are set for the length of a run. Any left behind would tie the statement to the
    // query's events after the run is over.
    EXPECT_FALSE(q->StmtHandle()->OnProgress || q->StmtHandle()->OnLog || q->StmtHandle()->OnDataLost ||
                 q->StmtHandle()->OnSteppedProgress)
        << "hooks cleared after " << c.SQL;
    q->UnPrepare();
  }
}

TEST_F(QueryTest, TransfersRunOnTheResult) {
  MakeTable("T", {{1, "a"}, {2, "b"}, {2, "c"}});
  auto q = Query("SELECT NAME, PC_ID FROM T WHERE PC_ID = 2");
  const std::string csv = f.dir.Path("out.csv");
  EXPECT_THROW(q->ExportTable(csv), EDatabaseError) << "needs an open query";
  q->Open();
  int progress = 0;
  q->OnExportProgress = [&](TVARNEXQuery*, std::uint16_t) { ++progress; };
  q->ExportTable(csv, ';', true);
  std::ifstream in(csv);
  std::stringstream text;
  text << in.rdbuf();
  // Columns come in the order of the SELECT, not of the table. Text is quoted and numbers are not,
  // the chosen semicolon separates them, and lines end in CR LF.
  EXPECT_EQ(text.str(), "NAME;PC_ID\r\n\"b\";2\r\n\"c\";2\r\n");
  EXPECT_GT(progress, 0);

  // A stream of the result loads into a table of the same columns.
  TMemoryStream stream;
  q->SaveToStream(stream);
  EXPECT_GT(stream.Size(), 0);
  auto copy = f.Bound<TVARNEXTable>();
  copy->SetTableName("COPY");
  // Defined in the order of the result, NAME before PC_ID, since the stream is loaded into a table
  // with the same columns.
  copy->FieldDefs().Add("NAME", ftString, 20);
  copy->FieldDefs().Add("PC_ID", ftInteger, 0, false);
  copy->CreateTable();
  copy->LoadFromStream(stream);
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 2);
}

TEST_F(QueryTest, ProviderSupport) {
  MakeTable("T", {{1, "a"}, {2, "b"}});
  auto q = Query("SELECT * FROM T WHERE PC_ID = :P ORDER BY NAME");
  q->ParamByName("P")->SetAsInteger(2);
  TParams* ps = q->PSGetParams();
  ASSERT_EQ(ps->Count(), 1);
  EXPECT_EQ(ps->Items(0)->Name, "P");
  EXPECT_EQ(ps->Items(0)->Value().AsInteger(), 2);
  // The table name is available while the query is still closed.
  EXPECT_EQ(q->PSGetTableName(), "T");
  q->Open();
  auto order = q->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  // The default order is taken from the ORDER BY of the statement.
  EXPECT_EQ(order->Fields(), "NAME");

  TParams in;
  in.CreateParam(ftInteger, "P", ptInput)->SetValue(Variant(1));
  q->PSSetParams(&in);
  // Taking over new parameters closes the open query, whose rows belonged to the old value.
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(q->ParamByName("P")->AsInteger(), 1);
  q->PSSetCommandText("");
  EXPECT_EQ(q->PSGetTableName(), "T");
  q->PSSetCommandText("DELETE FROM T WHERE PC_ID = :P");
  // Assigned after the text was replaced, so that the value belongs to the parameter of the new
  // statement.
  q->ParamByName("P")->SetAsInteger(1);
  q->PSExecute();
  EXPECT_EQ(q->RowsAffected(), 1);
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"2b"}));
}

TEST_F(QueryTest, DatabaseExecuteRunsOneCallSQL) {
  MakeTable("T", {{1, "a"}, {2, "b"}, {2, "c"}});
  TVARNEXParams params;
  params.CreateParam(ftInteger, "P")->SetAsInteger(2);
  // The result adds up the whole script: two rows updated and one deleted. The parameter list
  // serves both statements, although the second has no use for P.
  EXPECT_EQ(f.database->Execute("UPDATE T SET NAME = 'x' WHERE PC_ID = :P; DELETE FROM T WHERE PC_ID = 1", &params),
            3);
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"2x", "2x"}));
  EXPECT_EQ(f.database->Execute("DELETE FROM T WHERE PC_ID = 9"), 0);
  EXPECT_THROW(f.database->Execute("DELETE FROM NOSUCH"), EVARNEXEngineError);

  // A given query takes the database's names and stays the caller's, open after a SELECT.
  TVARNEXQuery q;
  EXPECT_EQ(f.database->Execute("SELECT * FROM T", nullptr, &q), 2) << "a SELECT counts its rows";
  EXPECT_EQ(q.DatabaseName(), f.database->DatabaseName());
  EXPECT_EQ(q.SessionName(), f.database->SessionName());
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 2);
  // Using the query again closes the result of the SELECT, and a DELETE leaves no new one open.
  f.database->Execute("DELETE FROM T", nullptr, &q);
  EXPECT_FALSE(q.Active());
  EXPECT_TRUE(Names("T").empty());
}

}  // namespace
}  // namespace varnex::testing

// ---- closing a database's data sets

namespace varnex::testing {
namespace {

// A prepared query stays registered with its database while closed; CloseDataSets
// disconnects it (closed and unprepared) instead of closing it for ever.
TEST_F(QueryTest, CloseDataSetsEndsWithAPreparedQuery) {
  MakeTable("T", {{1, "a"}});
  auto q = Query("SELECT PC_ID FROM T");
  q->Prepare();
  q->ExecSQL();
  // Closes the rows but keeps the statement, because Prepare was called explicitly. The query
  // therefore still counts as one of the database's data sets.
  q->Close();
  ASSERT_TRUE(q->Prepared());
  ASSERT_EQ(f.database->DataSetCount(), 1);
  f.database->CloseDataSets();
  EXPECT_EQ(f.database->DataSetCount(), 0);
  EXPECT_FALSE(q->Prepared());
  EXPECT_FALSE(q->Active());
}

}  // namespace
}  // namespace varnex::testing
