// SQL statements with the engine components' hooks installed: record triggers run by an
// INSERT statement, and a custom function in a select list and a WHERE clause.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "engine/components/tests/engine_table.h"
#include "engine/components/varnexdb_events.h"
#include "engine/components/varnexdb_functions.h"
#include "engine/components/varnexdb_recorddataset.h"
#include "engine/sql/tests/sql_harness.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"

namespace varnex::testing {
namespace {

class SqlComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Declarations change only while the engine is inactive: before the folder connects.
    InitializeEngineComponents();
    GetEngineInstance()->SetActive(false);
    GetEngineInstance()->Functions().Clear();
    GetEngineInstance()->Functions().CreateFunction(ftFloat, "DOUBLEIT")->Params().CreateFunctionParam(ftInteger);
    folder = std::make_unique<EngineFolder>();
    folder->CreateTable("T", {FieldDef(1, "ID", IntegerType), FieldDef(2, "NAME", StringType, 20)},
                       {IndexDef("", {1}, true)});
  }
  void TearDown() override {
    GetEngineInstance()->Triggers = TVARNEXEngineTriggers{};
    GetEngineInstance()->SetActive(false);
    GetEngineInstance()->Functions().Clear();
    GetEngineInstance()->SetOnCustomFunction(nullptr);
    folder.reset();
    FinalizeEngineComponents();
  }
  TVARNEXDatabaseManager* Db() { return folder->database->Handle(); }
  // Runs one statement; the rows of a SELECT as "v|v", NULL as "<null>", floats as written.
  std::vector<std::string> Run(const std::string& sql) {
    TVARNEXStatementManager s(Db());
    s.PrepareStatement(sql);
    TVARNEXCursor* c = nullptr;
    s.ExecuteStatement(c);
    std::vector<std::string> rows;
    if (!c) return rows;
    std::vector<std::uint8_t> r(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == ReadOK) {
      std::string row;
      for (std::uint16_t k = 1; k <= c->PhysicalFieldCount(); ++k) {
        const TVARNEXFieldDefinition* d = c->GetPhysicalFieldDefinitionByPos(k);
        if (d->Hidden) continue;
        std::vector<char> v(std::max<std::size_t>(d->DataSize, 8) + 1, 0);
        bool blank = false;
        c->GetField(d->FieldNum, r.data(), v.data(), blank);
        std::string text = "<null>";
        if (!blank && d->DataType == dtInteger) {
          std::int32_t n = 0;
          std::memcpy(&n, v.data(), 4);
          text = std::to_string(n);
        } else if (!blank && d->DataType == dtFloat) {
          double f = 0;
          std::memcpy(&f, v.data(), 8);
          text = std::to_string(f).substr(0, std::to_string(f).find('.') + 2);
        } else if (!blank) {
          text = v.data();
        }
        row += (row.empty() ? "" : "|") + text;
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::unique_ptr<EngineFolder> folder;
};

// A before-insert trigger that sets a field changes the row an INSERT stores; a plain
// exception in it turns the INSERT into 11314 with its message, and nothing is stored.
TEST_F(SqlComponentsTest, InsertRunsTheRecordTriggers) {
  bool fail = false;
  GetEngineInstance()->Triggers.BeforeInsertTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*,
                                                          TVARNEXDatabase*, const std::string& Table,
                                                          components::TVARNEXRecord* R) {
    if (Table != "T") return;
    if (fail) throw std::runtime_error("No inserts today");
    R->SetFieldValue("NAME", Variant(R->GetFieldValue("NAME").AsString() + " (checked)"));
  };
  Run("INSERT INTO T VALUES (1, 'anna')");
  folder->CreateTable("U", {FieldDef(1, "ID", IntegerType), FieldDef(2, "NAME", StringType, 20)}, {});
  Run("INSERT INTO U VALUES (11, 'bert')");
  Run("INSERT INTO T (ID, NAME) SELECT ID, NAME FROM U");
  EXPECT_EQ(Run("SELECT * FROM T"), (std::vector<std::string>{"1|anna (checked)", "11|bert (checked)"}));

  fail = true;
  std::uint16_t code = 0;
  const std::string message = sqltest::ErrorOf([&] { Run("INSERT INTO T VALUES (2, 'bert')"); }, &code);
  EXPECT_EQ(code, VARNEX_TRIGGERERROR);
  EXPECT_EQ(message, "No inserts today");
  fail = false;
  EXPECT_EQ(Run("SELECT ID FROM T"), (std::vector<std::string>{"1", "11"}));
}

// DOUBLEIT(INTEGER) returning FLOAT: in a select list, in a WHERE clause of a canned and of
// a live result; text that does not convert gives NULL.
TEST_F(SqlComponentsTest, CustomFunctionInSelectListAndWhere) {
  for (std::int32_t id = 1; id <= 4; ++id) Run("INSERT INTO T VALUES (" + std::to_string(id) + ", 'n')");
  TVARNEXEngineInstance& engine = *GetEngineInstance();
  bool badText = false;
  engine.SetOnCustomFunction([&](TVARNEXEngineInstance*, const std::string& Name, const TVARNEXFunctionArguments& Args,
                                 Variant& Result) {
    ASSERT_EQ(Name, "DOUBLEIT");
    ASSERT_EQ(Args.size(), 1u);
    if (badText) Result = Variant("twelve");
    else if (!Args[0].Value.IsNull()) Result = Variant(std::int32_t{Args[0].Value.AsInteger() * 2});
  });
  const struct {
    const char* sql;
    bool badText;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT ID, DOUBLEIT(ID) AS D FROM T", false, {"1|2.0", "2|4.0", "3|6.0", "4|8.0"}},
      {"SELECT ID FROM T WHERE DOUBLEIT(ID) > 5", false, {"3", "4"}},
      {"SELECT ID, DOUBLEIT(ID) + 0.5 FROM T WHERE DOUBLEIT(ID) = 4.0", false, {"2|4.5"}},
      {"SELECT ID, DOUBLEIT(ID) FROM T WHERE ID < 3", true, {"1|<null>", "2|<null>"}},
      {"SELECT ID FROM T WHERE DOUBLEIT(ID) IS NULL", true, {"1", "2", "3", "4"}},
  };
  for (const auto& k : cases) {
    badText = k.badText;
    EXPECT_EQ(Run(k.sql), k.rows) << k.sql;
  }
  // The result column has the function's type.
  badText = false;
  TVARNEXStatementManager s(Db());
  s.PrepareStatement("SELECT DOUBLEIT(ID) AS D FROM T");
  TVARNEXCursor* c = nullptr;
  s.ExecuteStatement(c);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetPhysicalFieldDefinitionByPos(1)->DataType, dtFloat);
}

}  // namespace
}  // namespace varnex::testing
