// What the parser records: statement records, source tables, joins, nested queries and
// the table grammar's definitions.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/tests/sql_harness.h"
#include "engine/storage/varnexen.h"
#include "engine/support/varnexcn.h"

namespace varnex::sqltest {
namespace {

TVARNEXQueryManager& Parsed(TVARNEXStatementManager& s, const std::string& sql) {
  const Outcome o = Parse(s, sql);
  EXPECT_GE(o.kind, 0) << o.message << " at " << o.line << ":" << o.column;
  return *s.QueryManager();
}

TEST(SqlRecords, SelectColumnsAndNames) {
  TVARNEXStatementManager s;
  TVARNEXQueryManager& q = Parsed(s, "SELECT * FROM t");
  ASSERT_EQ(q.ResultFields.size(), 1u);
  EXPECT_EQ(q.ResultFields[0]->FieldName(), "*");
  EXPECT_EQ(q.ResultFields[0]->ResultName, "*");
  EXPECT_TRUE(q.SelectAllColumns);

  TVARNEXQueryManager& r = Parsed(s, "SELECT DISTINCT c.a, b AS x, a + 1 y, COUNT(*) FROM t c");
  EXPECT_TRUE(r.DistinctResult);
  EXPECT_FALSE(r.SelectAllColumns);
  ASSERT_EQ(r.ResultFields.size(), 4u);
  EXPECT_EQ(r.ResultFields[0]->FieldName(), "a");
  EXPECT_EQ(r.ResultFields[0]->AliasName, "c");
  EXPECT_TRUE(r.ResultFields[0]->AutoResultName);
  EXPECT_EQ(r.ResultFields[1]->ResultName, "x");
  EXPECT_FALSE(r.ResultFields[1]->AutoResultName);
  EXPECT_TRUE(r.ResultFields[2]->IsExpression);
  EXPECT_EQ(r.ResultFields[2]->ResultName, "y");
  EXPECT_EQ(r.ResultFields[2]->ExpressionLiteral, "a + 1");
  ASSERT_EQ(r.SourceTables.size(), 1u);
  EXPECT_EQ(r.SourceTables[0]->TableName(), "t");
  EXPECT_EQ(r.SourceTables[0]->AliasName(), "c");
}

TEST(SqlRecords, SourceTablesJoinsAndOptions) {
  TVARNEXStatementManager s;
  TVARNEXQueryManager& q = Parsed(
      s, "SELECT * FROM ((a INNER JOIN \"b.dat\" EXCLUSIVE ON a.x = b.x) LEFT OUTER JOIN db\\c cc ON b.y = cc.y), "
         "d RIGHT JOIN e ON d.k = e.k WHERE a.x = ? ORDER BY a.x DESC, 2 NOCASE TOP 5 NOWHEREJOINS");
  ASSERT_EQ(q.SourceTables.size(), 5u);
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(q.SourceTables[i]->TableName(), names[i]);
    EXPECT_EQ(q.SourceTables[i]->OutputOrder, i + 1);
  }
  EXPECT_TRUE(q.SourceTables[1]->Exclusive);
  EXPECT_EQ(q.SourceTables[2]->DatabaseName(), "db");
  EXPECT_EQ(q.SourceTables[2]->AliasName(), "cc");
  EXPECT_EQ(q.SourceTables[3]->Column, 102);
  ASSERT_EQ(q.JoinExpressions.size(), 3u);
  EXPECT_EQ(q.JoinExpressions[0]->JoinType, TVARNEXJoinType::jtInner);
  EXPECT_EQ(q.JoinExpressions[1]->JoinType, TVARNEXJoinType::jtLeftOuter);
  EXPECT_EQ(q.JoinExpressions[2]->JoinType, TVARNEXJoinType::jtRightOuter);
  EXPECT_EQ(q.JoinExpressions[1]->TargetTable, q.SourceTables[2].get());
  EXPECT_TRUE(q.JoinedResult);
  EXPECT_TRUE(q.HasWhereExpression);
  EXPECT_EQ(s.ConstantParameters().size(), 1u);
  ASSERT_EQ(q.OrderByFields.size(), 2u);
  EXPECT_EQ(q.OrderByFields[0]->FieldName, "x");
  EXPECT_TRUE(q.OrderByFields[0]->Descending);
  EXPECT_EQ(q.OrderByFields[1]->FieldNum, 2);
  EXPECT_TRUE(q.OrderByCaseInsensitive);
  EXPECT_EQ(q.TopRows, 5);
  EXPECT_TRUE(q.NoWhereJoins);
  EXPECT_FALSE(q.NoJoinOptimizations);
}

TEST(SqlRecords, LocalesByCodeAndName) {
  if (EngineManager()->LocaleList().empty()) EngineManager()->PopulateLocales();
  TVARNEXStatementManager s;
  TVARNEXQueryManager& code = Parsed(s, "SELECT a FROM t LOCALE CODE 1031");
  EXPECT_TRUE(code.LocaleIDSet);
  EXPECT_EQ(code.LocaleID, 1031u);
  const std::string german = EngineManager()->ConvertIDToLocaleConstant(1031);
  ASSERT_FALSE(german.empty());
  TVARNEXQueryManager& name = Parsed(s, "SELECT a FROM t LOCALE \"" + german + "\"");
  EXPECT_EQ(name.LocaleID, 1031u);
  TVARNEXQueryManager& ansi = Parsed(s, "CREATE TABLE t (a INTEGER, LOCALE \"ANSI Standard\")");
  EXPECT_TRUE(ansi.LocaleIDSet);
  EXPECT_EQ(ansi.LocaleID, 0u);
}

TEST(SqlRecords, MergesAndSubSelects) {
  TVARNEXStatementManager s;
  TVARNEXQueryManager& q = Parsed(
      s, "SELECT a FROM t WHERE a IN (SELECT b FROM u) UNION ALL SELECT c FROM v EXCEPT SELECT d FROM w ORDER BY 1");
  ASSERT_EQ(q.MergeQueries.size(), 2u);
  EXPECT_EQ(q.MergeQueries[0]->MergeType, TVARNEXMergeType::mtUnionAll);
  EXPECT_EQ(q.MergeQueries[1]->MergeType, TVARNEXMergeType::mtExcept);
  EXPECT_EQ(q.MergeQueries[0]->ParentQuery, &q);
  EXPECT_TRUE(q.OrderedResult);
  EXPECT_FALSE(q.AutoOrderedResult);
  ASSERT_EQ(q.SubQueries.size(), 1u);
  TVARNEXQueryManager& sub = *q.SubQueries[0];
  EXPECT_EQ(sub.SubSelectType, stSubSelect);
  EXPECT_EQ(sub.StatementText, "SELECT b FROM u");
  // A sub-select without ORDER BY is ordered by its first column.
  ASSERT_EQ(sub.OrderByFields.size(), 1u);
  EXPECT_EQ(sub.OrderByFields[0]->FieldNum, 1);
  EXPECT_TRUE(sub.AutoOrderedResult);
  // The sub-select's tree node names the sub-query manager.
  const TVARNEXExprToken* in = q.WhereExpressionTokens.get();
  ASSERT_EQ(in->ArgumentCount(), 2);
  EXPECT_EQ(in->GetArgumentExpToken(1)->SourceObject(), &sub);
  EXPECT_EQ(in->GetArgumentExpToken(1)->TokenLiteral(), "SELECT b FROM u");
}

// LASTAUTOINC('t') opens t as an extra table of the statement when verified.
TEST(SqlRecords, ExtraTablesOfTheVerifier) {
  TVARNEXStatementManager s;
  TVARNEXQueryManager& q = Parsed(s, "SELECT LASTAUTOINC('db\\t.dat') FROM u");
  TVARNEXExprToken* call = q.ResultFields[0]->ExpressionTokens.get();
  s.ExpressionVerifier().VerifyExpression(call, false, true, false);
  ASSERT_EQ(q.ExtraTables.size(), 1u);
  EXPECT_EQ(q.ExtraTables[0]->TableName(), "t");
  EXPECT_EQ(q.ExtraTables[0]->DatabaseName(), "db");
  EXPECT_EQ(call->DataSource(), q.ExtraTables[0].get());
}

TEST(SqlRecords, InsertUpdateDeleteAndTransactions) {
  TVARNEXStatementManager s;
  TVARNEXQueryManager& i = Parsed(s, "INSERT INTO t VALUES (1, ?)");
  EXPECT_EQ(s.ConstantParameters().size(), 1u);
  ASSERT_EQ(i.UpdateFields.size(), 1u);
  EXPECT_EQ(i.UpdateFields[0]->FieldName, "*");
  EXPECT_EQ(i.UpdateValues.size(), 2u);
  EXPECT_TRUE(i.WantLiveResult);

  for (const char* sql : {"INSERT INTO t SELECT * FROM u", "INSERT INTO t (SELECT * FROM u)"}) {
    SCOPED_TRACE(sql);
    TVARNEXQueryManager& q = Parsed(s, sql);
    ASSERT_EQ(q.UpdateFields.size(), 1u);
    EXPECT_EQ(q.UpdateFields[0]->FieldName, "*");
    ASSERT_EQ(q.SubQueries.size(), 1u);
    EXPECT_EQ(q.SubQueries[0]->SubSelectType, stInsertSelect);
    EXPECT_TRUE(q.SubQueries[0]->OrderByFields.empty());
  }

  TVARNEXQueryManager& c = Parsed(s, "INSERT INTO t (a, b) VALUES (1, 2) COMMIT INTERVAL 50 FLUSH");
  ASSERT_EQ(c.UpdateFields.size(), 2u);
  EXPECT_EQ(c.UpdateFields[1]->FieldName, "b");
  EXPECT_EQ(c.CommitInterval, 50);
  EXPECT_TRUE(c.CommitIntervalSet && c.CommitFlush);

  TVARNEXQueryManager& u = Parsed(s, "UPDATE t x EXCLUSIVE SET a = 1 FROM t x EXCLUSIVE, u WHERE x.k = u.k");
  ASSERT_EQ(u.SourceTables.size(), 2u);  // the repeated UPDATE table adds none
  EXPECT_EQ(u.SourceTables[0]->AliasName(), "x");
  EXPECT_TRUE(u.SourceTables[0]->Exclusive);
  EXPECT_TRUE(u.JoinedResult);

  TVARNEXQueryManager& d = Parsed(s, "DELETE FROM t, u WHERE t.k = u.k");
  EXPECT_EQ(d.SourceTables.size(), 2u);

  TVARNEXQueryManager& st = Parsed(s, "START TRANSACTION WITH a, db\\b");
  EXPECT_EQ(st.TransactionTables, (std::vector<std::string>{"a", "db\\b"}));
  EXPECT_TRUE(Parsed(s, "COMMIT FLUSH").CommitFlush);
}

TEST(SqlRecords, CreateTable) {
  TVARNEXStatementManager s;
  TVARNEXQueryManager& q = Parsed(
      s, "CREATE TABLE t (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', c DECIMAL(10,2) MIN -5 MAX 100, "
         "d AUTOINC DESCRIPTION 'id' CHARCASE UPPER COMPRESS 6, PRIMARY KEY (a) COMPRESS NONE "
         "LOCALE CODE 0 USER MAJOR VERSION 1 USER MINOR VERSION 2)");
  EXPECT_EQ(q.ResultTableName, "t");
  ASSERT_EQ(q.CreateFields.size(), 4u);
  const TVARNEXCreateField& b = *q.CreateFields[1];
  EXPECT_EQ(b.DataType, dtString);
  EXPECT_EQ(b.Length, 20);
  EXPECT_TRUE(b.Required && b.RequiredSet);
  EXPECT_EQ(b.DefaultValue, "x");
  const TVARNEXCreateField& c = *q.CreateFields[2];
  EXPECT_EQ(c.DataType, dtBCD);
  EXPECT_EQ(c.Decimals, 2);
  EXPECT_EQ(c.MinimumValue, "-5");
  EXPECT_EQ(c.MaximumValue, "100");
  const TVARNEXCreateField& d = *q.CreateFields[3];
  EXPECT_EQ(d.SubType, stAutoInc);
  EXPECT_EQ(d.Description, "id");
  EXPECT_EQ(d.CharCase, 2);
  EXPECT_EQ(d.Compression, 6);
  ASSERT_EQ(q.CreateIndexes.size(), 1u);
  EXPECT_EQ(q.CreateIndexes[0]->IndexName, "");
  ASSERT_EQ(q.CreateIndexes[0]->FieldsList.size(), 1u);
  EXPECT_EQ(q.CreateIndexes[0]->FieldsList[0]->FieldName, "a");
  EXPECT_TRUE(q.LocaleIDSet);
  EXPECT_EQ(q.UserMajorVersion, 1);
  EXPECT_EQ(q.UserMinorVersion, 2);

  // A column's PRIMARY KEY is the same key as the table-level clause.
  TVARNEXQueryManager& k = Parsed(s, "CREATE TABLE t (a INTEGER PRIMARY KEY, b GUID UNIQUE)");
  ASSERT_EQ(k.CreateIndexes.size(), 2u);
  EXPECT_EQ(k.CreateIndexes[0]->IndexName, "");
  EXPECT_EQ(k.CreateIndexes[0]->FieldsList[0]->FieldName, "a");
  EXPECT_TRUE(k.CreateIndexes[1]->Unique);
  EXPECT_EQ(k.CreateIndexes[1]->IndexName, "b");

  TVARNEXQueryManager& x = Parsed(s, "CREATE TABLE t (a MEMO, TEXT INDEX (a) STOP WORDS 'der die das' "
                                     "SPACE CHARS ' -' INDEX PAGE SIZE 8192 LAST AUTOINC 7)");
  ASSERT_NE(x.CreateTextIndex, nullptr);
  EXPECT_EQ(x.CreateTextIndex->FieldsList.size(), 1u);
  EXPECT_EQ(x.StopWords, (std::vector<std::string>{"der", "die", "das"}));
  EXPECT_TRUE(x.SpaceChars.test('-') && x.SpaceChars.test(' ') && !x.SpaceChars.test('a'));
  EXPECT_EQ(x.IndexPageSize, 8192);
  EXPECT_EQ(x.LastAutoInc, 7);
  EXPECT_TRUE(x.StructureAltered);
}

TEST(SqlRecords, IndexAndAlterStatements) {
  TVARNEXStatementManager s;
  for (const char* sql : {"CREATE NOCASE UNIQUE INDEX i ON t (a DESC)", "CREATE UNIQUE NOCASE INDEX i ON t (a DESC)"}) {
    SCOPED_TRACE(sql);
    TVARNEXQueryManager& q = Parsed(s, sql);
    EXPECT_EQ(q.QueryType, qtCreateIndex);
    ASSERT_EQ(q.CreateIndexes.size(), 1u);
    EXPECT_TRUE(q.CreateIndexes[0]->Unique);
    EXPECT_TRUE(q.CreateIndexes[0]->CaseInsensitive);
    EXPECT_TRUE(q.CreateIndexes[0]->FieldsList[0]->Descending);
    EXPECT_EQ(q.CreateIndexes[0]->IndexName, "i");
    EXPECT_EQ(q.ResultTableName, "t");
  }

  TVARNEXQueryManager& r = Parsed(s, "ALTER TABLE t REDEFINE a b VARCHAR(30), ADD c INTEGER AT 1, DROP COLUMN d, "
                                     "ADD PRIMARY KEY (c) NOBACKUP");
  ASSERT_EQ(r.CreateFields.size(), 3u);
  EXPECT_TRUE(r.CreateFields[0]->RedefineField);
  EXPECT_EQ(r.CreateFields[0]->FieldName, "a");
  EXPECT_EQ(r.CreateFields[0]->NewFieldName, "b");
  EXPECT_EQ(r.CreateFields[0]->Length, 30);
  EXPECT_TRUE(r.CreateFields[1]->AddField);
  EXPECT_EQ(r.CreateFields[1]->AtPos, 1);
  EXPECT_TRUE(r.CreateFields[2]->DropField);
  ASSERT_EQ(r.CreateIndexes.size(), 1u);
  EXPECT_TRUE(r.CreateIndexes[0]->AddIndex);
  EXPECT_TRUE(r.NoBackups);

  TVARNEXQueryManager& g = Parsed(s, "ALTER TABLE IF EXISTS \"T\" ADD IF NOT EXISTS \"A\" BOOLEAN DEFAULT True");
  EXPECT_TRUE(g.OnlyIfExists);
  ASSERT_EQ(g.CreateFields.size(), 1u);
  EXPECT_TRUE(g.CreateFields[0]->OnlyIfNotExists);
  EXPECT_EQ(g.CreateFields[0]->DefaultValue, "True");

  EXPECT_EQ(Parsed(s, "DROP INDEX t.i").ResultIndexName, "i");
  EXPECT_EQ(Parsed(s, "DROP INDEX t").ResultIndexName, "");
  TVARNEXQueryManager& o = Parsed(s, "OPTIMIZE TABLE t ON i NOBACKUP");
  EXPECT_EQ(o.ResultIndexName, "i");
  EXPECT_TRUE(o.NoBackups);
  EXPECT_TRUE(Parsed(s, "REPAIR TABLE t FORCEINDEXREBUILD").ForceIndexRebuild);
  EXPECT_EQ(Parsed(s, "RENAME TABLE a TO b").NewResultTableName, "b");

  TVARNEXQueryManager& e = Parsed(s, "EXPORT TABLE t EXCLUSIVE TO \"/tmp/x.csv\" DELIMITER ';' WITH HEADERS "
                                     "COLUMNS (a, b) DATE 'dd.mm.yyyy' DECIMAL ','");
  EXPECT_EQ(e.ResultFile, "/tmp/x.csv");
  EXPECT_TRUE(e.ResultExclusive);
  EXPECT_EQ(e.Delimiter, ';');
  EXPECT_TRUE(e.Headers);
  ASSERT_NE(e.Fields, nullptr);
  EXPECT_EQ(*e.Fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(e.DateFormat, "dd.mm.yyyy");
  EXPECT_EQ(e.DecSeparator, ',');
  EXPECT_EQ(Parsed(s, "IMPORT TABLE t FROM [c:\\in.txt]").ResultFile, "c:\\in.txt");
}

// Table grammar errors: exact message and position.
TEST(SqlRecords, TableGrammarErrors) {
  struct Case {
    const char* sql;
    const char* message;
    uint32_t column;
  };
  const Case cases[] = {
      {"EXPORT TABLE t TO '/tmp/x'", "Expected file name but instead found '/tmp/x' in EXPORT TABLE SQL statement",
       19},
      {"CREATE TABLE t (a)", "Expected SQL data type but instead found ) in CREATE TABLE SQL statement", 18},
      {"CREATE TABLE t a INTEGER", "Expected ( but instead found a in CREATE TABLE SQL statement", 16},
      {"CREATE VIEW v", "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 8},
      {"CREATE UNIQUE i ON t (a)", "Expected INDEX but instead found i in CREATE UNIQUE SQL statement", 15},
      {"CREATE INDEX i t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement", 16},
      {"CREATE TABLE t (a INTEGER DEFAULT x)",
       "Expected default expression but instead found x in CREATE TABLE SQL statement", 35},
      {"CREATE TABLE t (a INTEGER CHARCASE BIG)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found BIG in CREATE TABLE SQL statement", 36},
      {"CREATE INDEX i ON t (a) COMPRESS ALL",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found ALL in CREATE INDEX SQL statement", 34},
      {"RENAME TABLE a b", "Expected TO but instead found b in RENAME TABLE SQL statement", 16},
      {"EMPTY t", "Expected TABLE but instead found t in SQL statement", 7},
      {"DROP TABLE IF t", "Expected EXISTS but instead found t in DROP TABLE SQL statement", 15},
      {"CREATE TABLE t (a INTEGER) USER VERSION 1",
       "Expected end of statement but instead found USER in CREATE TABLE SQL statement", 28},
      {"CREATE TABLE t (a INTEGER, USER VERSION 1)",
       "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", 33},
      // NOBACKUP is an ALTER TABLE option only.
      {"CREATE TABLE t (a INTEGER LAST AUTOINC 7 NOBACKUP)",
       "Expected ) but instead found NOBACKUP in CREATE TABLE SQL statement", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Outcome o = Parse(c.sql);
    EXPECT_EQ(o.kind, -1);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.line, 1u);
    EXPECT_EQ(o.column, c.column);
  }
  // The size of a VARCHAR is required; the verifier checks it.
  EXPECT_EQ(Parse("CREATE TABLE t (a VARCHAR)").kind, -1);
  EXPECT_EQ(Parse("CREATE TABLE t (a VARCHAR(0))").kind, -1);
}

}  // namespace
}  // namespace varnex::sqltest
