// Query plans against golden texts (tests/plans/*.txt, times masked): a live SELECT, a
// canned SELECT with an indexed and an unindexed WHERE term, a reordered join, NOWHEREJOINS,
// a grouped SELECT and an IN sub-select; the wrap rule of plan items.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "engine/sql/tests/sql_table_fixture.h"

namespace varnex::sqltest {
namespace {

class SqlPlan : public SqlTableFixture {
 protected:
  void SetUp() override {
    SqlTableFixture::SetUp();
    MakeTable({"A", Rows(200, 20, 3), {2}});
    MakeTable({"B", Rows(10, 20, 4), {2}});
  }
  // The plan of one run, its seconds masked as "#".
  std::string Plan(const std::string& sql, bool live = false) {
    TVARNEXStatementManager m(db);
    m.WantLiveResult = live;
    m.PrepareStatement(sql);
    TVARNEXCursor* c = nullptr;
    std::string plan;
    m.ExecuteStatement(c, 0, nullptr, nullptr, true, &plan);
    return Masked(plan);
  }
  static std::string Masked(const std::string& plan) {
    return std::regex_replace(plan, std::regex(" rows affected in [0-9.,]+ seconds"), " rows affected in # seconds");
  }
  static std::string Golden(const std::string& name) {
    std::ifstream f(std::string(SQL_PLAN_DIR) + "/" + name + ".txt", std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
  }
  void ExpectGolden(const std::string& name, const std::string& plan) {
    if (std::getenv("TRIVOK_WRITE_PLANS")) std::ofstream(std::string(SQL_PLAN_DIR) + "/" + name + ".txt", std::ios::binary) << plan;
    EXPECT_EQ(plan, Golden(name)) << name;
    // Every line is at most 80 characters and ends with CR LF.
    std::istringstream lines(plan);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_FALSE(line.empty()) << name;
      EXPECT_EQ(line.back(), '\r') << name;
      EXPECT_LE(line.size(), 81u) << name << ": " << line;
    }
  }
};

TEST_F(SqlPlan, GoldenPlans) {
  ExpectGolden("live_select", Plan("SELECT * FROM A", true));
  ExpectGolden("canned_where", Plan("SELECT N, X FROM A WHERE K = 3 AND Y > 2 ENCRYPTED WITH 'secret'"));
  ExpectGolden("reordered_join", Plan("SELECT A.N, B.N FROM A INNER JOIN B ON A.K = B.K"));
  ExpectGolden("nowherejoins", Plan("SELECT A.N, B.N FROM A, B WHERE A.K = B.K AND B.X = 1 NOWHEREJOINS"));
  ExpectGolden("grouped", Plan("SELECT K, COUNT(*) AS C FROM A WHERE X > 1 GROUP BY K HAVING COUNT(*) > 2 ORDER BY 2 DESC"));
  ExpectGolden("distinct_top", Plan("SELECT DISTINCT K FROM A ORDER BY K TOP 3"));
  ExpectGolden("update", Plan("UPDATE A SET Y = 7 WHERE K = 2"));
  // A table statement writes only the frame.
  ExpectGolden("create_index", Plan("CREATE INDEX AX ON A (X)"));
}

// Runs without a plan take no counts: a later run with one shows them as a first run does.
TEST_F(SqlPlan, PlanAfterRunsWithoutOne) {
  TVARNEXStatementManager m(db);
  m.PrepareStatement("UPDATE A SET Y = 7 WHERE K = 2");
  for (const bool generate : {false, false, true}) {
    TVARNEXCursor* c = nullptr;
    std::string plan;
    m.ExecuteStatement(c, 0, nullptr, nullptr, generate, &plan);
    if (generate) ExpectGolden("update", Masked(plan));
    else EXPECT_TRUE(plan.empty());
  }
}

// An IN sub-select: its complete plan stands before the statement's header, and its
// "Sub-Query Execution" section after the statement's scan lines, on every run.
TEST_F(SqlPlan, InSubSelectPlan) {
  TVARNEXStatementManager m(db);
  m.PrepareStatement("SELECT N, X FROM A WHERE K IN (SELECT K FROM B WHERE X = 1) AND Y > 2");
  for (int run = 0; run < 2; ++run) {
    TVARNEXCursor* c = nullptr;
    std::string plan;
    m.ExecuteStatement(c, 0, nullptr, nullptr, true, &plan);
    ExpectGolden("in_subselect", Masked(plan));
  }
  // A canned sub-select, keyed on its column.
  ExpectGolden("not_in_canned_subselect", Plan("SELECT N FROM A WHERE K NOT IN (SELECT DISTINCT K FROM B WHERE X > 1)"));
}

TEST_F(SqlPlan, SubQuerySectionLines) {
  // The section's own lines, as the sub-select's filter writes them.
  TVARNEXStatementManager m(db);
  m.ParseStatement("SELECT N FROM A WHERE K IN (1, 2)");
  TVARNEXQueryManager& q = *m.QueryManager();
  q.GeneratePlan = true;
  q.WriteSubQueryPlan(q.WhereExpressionTokens.get(), true, TVARNEXOptimizeLevel::olFull, 42);
  std::string text;
  for (const auto& line : q.Plan) text += line + "\r\n";
  EXPECT_EQ(text,
            "Sub-Query Execution\r\n-------------------\r\n\r\nThe expression:\r\n\r\nK IN (1 , 2)\r\n\r\nhas been "
            "rewritten and is OPTIMIZED and is estimated to cost 42 bytes per\r\ncandidate row\r\n\r\n");
}

TEST(SqlPlanWrap, WrapRule) {
  const struct {
    std::string text, wrapped;
  } cases[] = {
      {"", ""},
      {"short line", "short line"},
      // Breaks after the last space, comma or hyphen that fits; the breaking space goes.
      {std::string(75, 'a') + " bbbbbbbbbb", std::string(75, 'a') + "\r\nbbbbbbbbbb"},
      {std::string(78, 'a') + ",bbbb", std::string(78, 'a') + ",\r\nbbbb"},
      {std::string(79, 'a') + "-bbbb", std::string(79, 'a') + "-\r\nbbbb"},
      {std::string(80, 'a'), std::string(80, 'a')},
      // A word longer than the line stays whole; quoted text is never broken.
      {std::string(90, 'a') + " b", std::string(90, 'a') + "\r\nb"},
      {"x '" + std::string(40, 'a') + " " + std::string(40, 'b') + "' y",
       "x\r\n'" + std::string(40, 'a') + " " + std::string(40, 'b') + "'\r\ny"},
      // CR, LF and CR LF are breaks of their own.
      {"a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd"},
  };
  for (const auto& k : cases) EXPECT_EQ(TVARNEXQueryManager::WrapPlanText(k.text), k.wrapped) << k.text;
}

}  // namespace
}  // namespace varnex::sqltest
