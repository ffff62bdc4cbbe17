/*
 * Checks the SQL and index helpers: the table name found in a statement, the index derived from an
 * ORDER BY clause, filtered copies of index definitions and the splitting of field lists. The
 * ORDER BY cases need a data set because the names are matched against its fields.
 */
#include <gtest/gtest.h>

#include "platform/db/dbcommon.h"
#include "vector_dataset.h"

using namespace platform::db;
using platform::db::testing::TVectorDataSet;

namespace {

TEST(DbCommon, TableNameFromSQL) {
  // Two tables, by comma or join, give an empty name. A FROM inside a literal, a comment or a
  // nested SELECT does not count.
  struct Case {
    const char* sql;
    const char* table;
  } cases[] = {
      {"SELECT * FROM Customers", "Customers"},
      {"select a, b from \"Order Items\" o where o.a = 1", "Order Items"},
      {"SELECT x FROM [My Table] AS t ORDER BY x", "My Table"},
      {"SELECT * FROM db.Customers c", "db.Customers"},
      {"SELECT (SELECT MAX(y) FROM Other) FROM Main", "Main"},  // the outer FROM
      {"SELECT * FROM A, B", ""},
      {"SELECT * FROM A INNER JOIN B ON A.x = B.x", ""},
      {"SELECT * FROM A a JOIN B b ON a.x = b.x", ""},
      {"UPDATE Stock SET n = 1", "Stock"},
      {"INSERT INTO Log (a) VALUES (1)", "Log"},
      {"DELETE FROM PCs WHERE PC_ID = 'FROM X'", "PCs"},
      {"/* FROM Nope */ SELECT 1 FROM -- comment\n Real", "Real"},
      {"CREATE TABLE T (a INTEGER)", ""},
      {"SELECT 1", ""},
      {"SELECT * FROM \"unterminated", "unterminated"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(GetTableNameFromSQL(c.sql), c.table);
  }
}

TEST(DbCommon, IndexForOrderByAndIndexCopies) {
  TVectorDataSet ds(nullptr, {{"A", ftInteger}, {"B", ftString, 10}});
  ds.Open();
  // The qualifier and the quotes are dropped. DescFields singles out B, while ixDescending marks
  // the whole index.
  auto idx = GetIndexForOrderBy("SELECT * FROM T WHERE (x) ORDER BY t.A, \"B\" DESC", ds);
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->Fields(), "A;B");
  EXPECT_EQ(idx->DescFields(), "B");
  EXPECT_TRUE(idx->Options() & ixDescending);
  EXPECT_FALSE(GetIndexForOrderBy("SELECT * FROM T ORDER BY 1", ds));
  EXPECT_FALSE(GetIndexForOrderBy("SELECT * FROM T ORDER BY C", ds));
  EXPECT_FALSE(GetIndexForOrderBy("SELECT * FROM T", ds));
  auto plain = GetIndexForOrderBy("SELECT * FROM T ORDER BY B ASC", ds);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Options(), 0u);

  ds.IndexDefs().Add("P", "A", ixPrimary | ixUnique);
  ds.IndexDefs().Add("S", "B", ixCaseInsensitive);
  // A mask of 0 selects all definitions; ixUnique also matches P, which has a further option set.
  EXPECT_EQ(ds.PSGetIndexDefs(0)->Count(), 2);
  auto unique = ds.PSGetIndexDefs(ixUnique);
  ASSERT_EQ(unique->Count(), 1);
  EXPECT_EQ(unique->Items(0)->Name(), "P");
  EXPECT_EQ(ExtractFieldNames(" A ; ;B"), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
