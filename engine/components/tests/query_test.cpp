#include "engine/components/varnexdb_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/tests/engine_table.h"
#include "engine/components/varnexdb_table.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_errorhook.h"
#include "platform/db/sysutils.h"

namespace varnex::testing {
namespace {

using namespace platform::db;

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
    const Scan s = ScanOne(c.SQL);
    EXPECT_EQ(s.Text, c.Text) << c.SQL;
    EXPECT_EQ(s.Params, c.Params) << c.SQL;
  }
}

TEST(QueryScanTest, WalksStatementsAndCountsLines) {
  const std::string sql = "A = :P;\r\n/* two\nlines */ B = :P; C";
  TVARNEXParams p;
  std::string text;
  int pos = 1, lc = 1, ll = 1, c = 1, l = 1;
  ParseSQL(p, sql, pos, text, true, lc, ll, c, l);
  EXPECT_EQ(text, "A = ?\r\n/**/ ");
  EXPECT_EQ(l, 3);
  ParseSQL(p, sql, pos, text, true, lc, ll, c, l);
  EXPECT_EQ(text, "B = ? ");
  EXPECT_EQ(ll, 3);
  EXPECT_EQ(lc, 10);
  ParseSQL(p, sql, pos, text, true, lc, ll, c, l);
  EXPECT_EQ(text, "C");
  EXPECT_EQ(pos, static_cast<int>(sql.size()) + 1);
}

class QueryTest : public ::testing::Test {
 protected:
  std::unique_ptr<TVARNEXTable> Table(const std::string& Name) {
    auto t = f.Bound<TVARNEXTable>();
    t->SetTableName(Name);
    return t;
  }
  // PC_ID INTEGER, NAME VARCHAR(20); one row per (pc, name).
  void MakeTable(const std::string& Name, const std::vector<std::pair<int, std::string>>& Rows) {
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
  std::vector<std::string> Names(const std::string& Name) {
    auto t = Table(Name);
    t->Open();
    std::vector<std::string> out;
    for (t->First(); !t->Eof(); t->Next())
      out.push_back(std::to_string(t->FieldByName("PC_ID")->AsInteger()) + t->FieldByName("NAME")->AsString());
    return out;
  }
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
  ASSERT_EQ(q->ParamCount(), 1);
  q->ParamByName("PC_ID")->SetAsInteger(2);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 3);
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a"}));
  EXPECT_EQ(Names("U"), (std::vector<std::string>{"3e"}));
  // Closed and unprepared, showing the first statement with its value again.
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(q->Prepared());
  EXPECT_EQ(q->StmtHandle(), nullptr);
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
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(q->RowsAffected(), 1);
  EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a"}));
}

TEST_F(QueryTest, QueryErrorActions) {
  MakeTable("T", {{1, "a"}});
  const std::string script =
      "INSERT INTO T VALUES (2, 'b');\nINSERT INTO NOSUCH VALUES (1);\nINSERT INTO T VALUES (3, 'c')";
  {
    auto q = Query(script);
    std::vector<std::string> seen;
    q->OnQueryError = [&](TVARNEXQuery*, const std::exception& E, TAbortAction& Action) {
      seen.push_back(E.what());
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
    EXPECT_EQ(Names("T"), (std::vector<std::string>{"1a", "2b", "3c", "4d"}));
  }
  {
    // Without a handler the error reaches the caller.
    auto q = Query("INSERT INTO NOSUCH VALUES (1);\nINSERT INTO T VALUES (6, 'f')");
    EXPECT_THROW(q->ExecSQL(), std::exception);
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(Names("T").size(), 4u);
  }
  {
    // Retry scans and runs the failed statement again; here the handler makes it pass.
    auto q = Query("INSERT INTO T VALUES (7, 'g');\nINSERT INTO V VALUES (1, 'v')");
    int calls = 0;
    q->OnQueryError = [&](TVARNEXQuery*, const std::exception&, TAbortAction& Action) {
      ++calls;
      MakeTable("V", {});
      Action = aaRetry;
    };
    q->ExecSQL();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Names("V"), (std::vector<std::string>{"1v"}));
    EXPECT_EQ(q->RowsAffected(), 2);
  }
}

TEST_F(QueryTest, AbortRollsBackOnlyTheScriptsTransaction) {
  MakeTable("T", {{1, "a"}});
  auto abort = [](TVARNEXQuery*, const std::exception&, TAbortAction& Action) { Action = aaAbort; };
  {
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
  // Canned results come with the SQL layer's next step; live ones run now.
  auto q = Query("SELECT NAME FROM T WHERE PC_ID = :PC_ID::INTEGER");
  q->RequestLive = true;
  q->ParamByName("PC_ID")->SetAsInteger(2);
  q->Open();
  std::vector<std::string> names;
  for (q->First(); !q->Eof(); q->Next()) names.push_back(q->FieldByName("NAME")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(q->SQLStatementType(), stSelect);
  EXPECT_TRUE(q->Prepared());
  q->Close();
  EXPECT_FALSE(q->Prepared());

  // ExecSQL of a SELECT leaves it open; the last statement's result is the data set's.
  auto e = Query("DELETE FROM T WHERE PC_ID = 3; SELECT PC_ID FROM T");
  e->RequestLive = true;
  e->ExecSQL();
  ASSERT_TRUE(e->Active());
  EXPECT_EQ(e->RecordCount(), 3);
  e->Last();
  EXPECT_EQ(e->FieldByName("PC_ID")->AsInteger(), 2);
  e->Close();
  EXPECT_FALSE(e->Prepared());

  // Open of text without a result fails after running it.
  auto d = Query("DELETE FROM T WHERE PC_ID = 1");
  EXPECT_THROW(d->Open(), EDatabaseError);
  EXPECT_FALSE(d->Active());
  EXPECT_EQ(Names("T").size(), 2u);

  auto empty = Query("");
  EXPECT_THROW(empty->ExecSQL(), EDatabaseError);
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
  EXPECT_EQ(q->ParamByName("P")->DataType(), ftInteger);
  q->ParamByName("P")->SetAsInteger(1);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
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
  q->UnPrepare();
}

TEST_F(QueryTest, BlobAndLongTextParametersReachTheRow) {
  auto t = Table("M");
  t->FieldDefs().Add("ID", ftInteger, 0, false);
  t->FieldDefs().Add("NOTE", ftMemo, 0);
  t->CreateTable();
  const std::string longText(700, 'x');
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
  for (int i = 0; i < MaxPackedParams + 1; ++i) in += (i ? ", :P" : ":P") + std::to_string(i);
  // The first statement is fine; the refusal comes before it runs.
  auto q = Query("DELETE FROM T; DELETE FROM T WHERE PC_ID IN (" + in + ")");
  EXPECT_THROW(q->ExecSQL(), EDatabaseError);
  EXPECT_EQ(Names("T").size(), 1u);
  EXPECT_FALSE(q->Prepared());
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
