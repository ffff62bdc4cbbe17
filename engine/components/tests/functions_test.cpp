// Custom function declarations, their definition records, and calls from filters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/tests/engine_table.h"
#include "engine/components/tests/refusal.h"
#include "engine/components/varnexdb_events.h"
#include "engine/components/varnexdb_functions.h"
#include "engine/sql/varnexsq_candidaterows.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/support/varnexcn.h"

namespace varnex::testing {
namespace {

// The process's engine, inactive, with no declarations; left so afterwards.
class FunctionsTest : public ::testing::Test {
 protected:
  // Deactivates before clearing, because declarations may change only while the engine is
  // inactive.
  void SetUp() override {
    InitializeEngineComponents();
    Engine().SetActive(false);
    Engine().Functions().Clear();
  }
  // A test may end with the engine active, so it is deactivated first again. The handler is
  // dropped because it holds references to locals of the test body.
  void TearDown() override {
    Engine().SetActive(false);
    Engine().Functions().Clear();
    Engine().SetOnCustomFunction(nullptr);
    FinalizeEngineComponents();
  }
  static TVARNEXEngineInstance& Engine() { return *GetEngineInstance(); }
  static TVARNEXFunctions& Functions() { return Engine().Functions(); }
};

TEST_F(FunctionsTest, DefinitionsCarryTheEngineTypesOfResultAndParameters) {
  Functions().CreateFunction(ftMemo, "NOTE");
  TVARNEXFunction* f = Functions().CreateFunction(ftInteger, "ADDUP");
  f->Params().CreateFunctionParam(ftString);
  f->Params().CreateFunctionParam(ftBCD);
  f->Params().CreateFunctionParam(ftGraphic);
  Functions().CreateFunction(ftFloat, std::string(200, 'N'));

  std::vector<TVARNEXFunctionDefinition> d(3);
  // Filled with 0xAA so that the zeros expected below can only come from BuildDefinitions.
  std::memset(static_cast<void*>(d.data()), 0xAA, d.size() * sizeof d[0]);
  ASSERT_EQ(Functions().BuildDefinitions(d.data(), 3), 3);
  EXPECT_EQ(d[0].Name(), "NOTE");
  EXPECT_EQ(d[0].ResultType, 3);
  // A memo has no type of its own: it is type 3 with subtype 22.
  EXPECT_EQ(d[0].ResultSubType, 22);
  EXPECT_EQ(d[0].ParamCount, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(d[0].ParamDefinitions, d[0].ParamDefinitions + 128),
            std::vector<std::uint8_t>(128, 0));
  EXPECT_EQ(d[1].ResultType, 6);
  EXPECT_EQ(d[1].ResultSubType, 0);
  EXPECT_EQ(d[1].ParamCount, 3);
  // Each parameter takes two bytes, type and subtype: string 1,0, then BCD 8,0, then graphic 3,26.
  // The fourth pair is unused and zero. The 128 bytes hold 64 such pairs.
  EXPECT_EQ(std::vector<std::uint8_t>(d[1].ParamDefinitions, d[1].ParamDefinitions + 8),
            (std::vector<std::uint8_t>{1, 0, 8, 0, 3, 26, 0, 0}));
  // The name of 200 characters is cut to 128 without an error.
  EXPECT_EQ(d[2].Name(), std::string(128, 'N'));
}

TEST_F(FunctionsTest, BadDeclarationsAreRefusedBeforeAnyRecordIsWritten) {
  struct Case {
    const char* name;
    std::function<void()> declare;
    int capacity;
    const char* message;
  };
  // Each case adds to the valid function "FIRST" declared in the loop below, which is why two more
  // functions exceed a capacity of 2.
  const Case cases[] = {
      {"65 parameters",
       [] {
         TVARNEXFunction* f = Functions().CreateFunction(ftInteger, "WIDE");
         for (int i = 0; i < 65; ++i) f->Params().CreateFunctionParam(ftInteger);
       },
       10, "Too many parameters for function 'WIDE', at most 64 are allowed"},
      {"more than the array holds",
       [] {
         Functions().CreateFunction(ftInteger, "B");
         Functions().CreateFunction(ftInteger, "C");
       },
       2, "Too many custom functions (3), the engine takes at most 2"},
      {"no result type", [] { Functions().CreateFunction(ftUnknown, "NONE"); }, 10,
       "No function result type for function 'NONE'"},
      {"parameter without type",
       [] { Functions().CreateFunction(ftInteger, "P")->Params().CreateFunctionParam(ftVariant); }, 10,
       "Function parameter data type missing for function 'P'"},
  };
  {
    // 64 parameters are the most a function takes.
    Functions().Clear();
    TVARNEXFunction* f = Functions().CreateFunction(ftInteger, "WIDE");
    for (int i = 0; i < 64; ++i) f->Params().CreateFunctionParam(ftInteger);
    TVARNEXFunctionDefinition d{};
    ASSERT_EQ(Functions().BuildDefinitions(&d, 1), 1);
    EXPECT_EQ(d.ParamCount, 64);
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Functions().Clear();
    // Valid and in first place, so it would be written before the bad one if records were checked
    // and stored one at a time.
    Functions().CreateFunction(ftInteger, "FIRST");
    k.declare();
    std::vector<TVARNEXFunctionDefinition> d(static_cast<std::size_t>(k.capacity));
    std::memset(static_cast<void*>(d.data()), 0xAA, d.size() * sizeof d[0]);
    EXPECT_EQ(RefusalOf([&] { Functions().BuildDefinitions(d.data(), k.capacity); }), k.message);
    // The fill byte is still there, so not even the valid first function was written.
    EXPECT_EQ(d[0].FunctionNameLength, 0xAA);
  }
  // The engine does not start on such a declaration.
  Functions().Clear();
  Functions().CreateFunction(ftUnknown, "NONE");
  EXPECT_EQ(RefusalOf([] { Engine().SetActive(true); }), "No function result type for function 'NONE'");
  EXPECT_FALSE(Engine().Active());
}

TEST_F(FunctionsTest, DeclarationsChangeOnlyWhileTheEngineIsInactive) {
  TVARNEXFunction* f = Functions().CreateFunction(ftInteger, "F");
  TVARNEXFunctionParam* p = f->Params().CreateFunctionParam(ftInteger);
  Engine().SetActive(true);
  const std::string refused = "Cannot perform this operation when the engine is active";
  EXPECT_EQ(RefusalOf([&] { Functions().CreateFunction(ftInteger, "G"); }), refused);
  EXPECT_EQ(RefusalOf([&] { f->Params().CreateFunctionParam(ftInteger); }), refused);
  EXPECT_EQ(RefusalOf([&] { f->SetName("H"); }), refused);
  EXPECT_EQ(RefusalOf([&] { f->SetResultType(ftFloat); }), refused);
  EXPECT_EQ(RefusalOf([&] { p->SetDataType(ftString); }), refused);
  // Belongs to no engine and is empty; assigning even that is refused.
  TVARNEXFunctions other(nullptr, nullptr);
  EXPECT_EQ(RefusalOf([&] { Functions().Assign(&other); }), refused);
  // The values in force pass.
  EXPECT_EQ(RefusalOf([&] {
              f->SetName("F");
              f->SetResultType(ftInteger);
              p->SetDataType(ftInteger);
            }),
            "");
  // The refused CreateFunction left no entry behind.
  EXPECT_EQ(Functions().Count(), 1);
}

TEST_F(FunctionsTest, FunctionsOfOneNameShareTheFirstDeclaration) {
  TVARNEXFunction* first = Functions().CreateFunction(ftInteger, "Twin");
  TVARNEXFunction* second = Functions().CreateFunction(ftFloat, "TWIN");
  // The second place in the list yields the first declaration, as names are matched without regard
  // to case.
  EXPECT_EQ(Functions().Items(1), first);
  // The ftFloat given with the second declaration has no effect; reads and writes through second
  // reach the first.
  EXPECT_EQ(second->ResultType(), ftInteger);
  second->SetResultType(ftString);
  EXPECT_EQ(first->ResultType(), ftString);
  EXPECT_EQ(Functions().FindFunction("twin"), first);
  EXPECT_EQ(RefusalOf([] { Functions().FunctionByName("none"); }), "Function 'none' not found");

  // IsEqual compares names and result types only.
  TVARNEXFunctions a(nullptr, nullptr), b(nullptr, nullptr);
  a.CreateFunction(ftInteger, "F")->Params().CreateFunctionParam(ftInteger);
  b.CreateFunction(ftInteger, "F")->Params().CreateFunctionParam(ftString);
  EXPECT_TRUE(a.IsEqual(&b));
  b.Items(0)->SetName("f");
  // Unlike FindFunction, IsEqual does tell "f" from "F".
  EXPECT_FALSE(a.IsEqual(&b));
  b.Assign(&a);
  // Assign copies the parameters too: b's string parameter has become a's integer one.
  EXPECT_TRUE(b.Items(0)->Params().IsEqual(&a.Items(0)->Params()));
}

// DoCustomFunction's conversion of the handler's Result into the declared type.
TEST_F(FunctionsTest, ResultsAreStoredInTheDeclaredTypeOrGiveNull) {
  struct Case {
    const char* name;
    std::uint8_t type, subType;
    Variant result;
    std::vector<std::uint8_t> want;  // empty: NULL
  };
  auto bytesOf = [](auto v) {
    std::vector<std::uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  const std::string longText(600, 'x');
  std::vector<std::uint8_t> longWant(longText.begin(), longText.end());
  // Text results end with a zero byte. In the cases below a memo has it as well, while a plain
  // blob does not.
  longWant.push_back(0);
  const Case cases[] = {
      {"integer as float", dtFloat, 0, Variant(std::int32_t{21}), bytesOf(21.0)},
      {"number text as integer", dtInteger, 0, Variant("42"), bytesOf(std::int32_t{42})},
      {"bad text as integer", dtInteger, 0, Variant("abc"), {}},
      {"untouched", dtInteger, 0, Variant::Null(), {}},
      {"unassigned", dtInteger, 0, Variant(), {}},
      {"long text", dtString, 0, Variant(longText), longWant},
      {"text as blob", dtBlob, 0, Variant("ab"), {'a', 'b'}},
      {"text as memo", dtBlob, 22, Variant("ab"), {'a', 'b', 0}},
      {"number as memo", dtBlob, 22, Variant(std::int32_t{1}), {}},
      {"boolean as smallint", dtSmallInt, 0, Variant(true), bytesOf(std::int16_t{1})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Engine().SetOnCustomFunction([&](TVARNEXEngineInstance*, const std::string& Name,
                                     const TVARNEXFunctionArguments& Args, Variant& Result) {
      EXPECT_EQ(Name, "F");
      EXPECT_TRUE(Args.empty());
      // Result starts as Null, so a handler that leaves it alone makes the function return NULL.
      EXPECT_TRUE(Result.IsNull());
      Result = k.result;
    });
    // Starts with one byte in it, so an empty buffer afterwards must be the work of the call.
    TVARNEXByteBuffer result{9};
    DoCustomFunction(Engine(), "F", 0, {}, k.type, k.subType, result);
    if (k.want.empty()) {
      EXPECT_TRUE(result.empty());
    } else {
      // The buffer may be longer than the value, so only its leading bytes are compared.
      ASSERT_GE(result.size(), k.want.size());
      EXPECT_EQ(std::vector<std::uint8_t>(result.begin(), result.begin() + static_cast<long>(k.want.size())), k.want);
    }
  }
  // Without a handler the engine manager leaves every call NULL.
  Engine().SetOnCustomFunction(nullptr);
  TVARNEXByteBuffer result{9};
  Engine().Handle()->CustomFunction("F", 0, nullptr, dtInteger, 0, result);
  EXPECT_TRUE(result.empty());
}

TEST_F(FunctionsTest, ACustomFunctionWorksInATableFilter) {
  Functions().CreateFunction(ftFloat, "DOUBLEIT")->Params().CreateFunctionParam(ftInteger);
  TVARNEXFunction* tag = Functions().CreateFunction(ftString, "TAG");
  tag->Params().CreateFunctionParam(ftString);
  tag->Params().CreateFunctionParam(ftFloat);
  std::vector<std::string> argNames;
  bool badText = false;
  Engine().SetOnCustomFunction([&](TVARNEXEngineInstance*, const std::string& Name,
                                   const TVARNEXFunctionArguments& Args, Variant& Result) {
    if (Name == "TAG") {
      // Texts arrive as UTF-8, blank arguments as Null.
      ASSERT_EQ(Args.size(), 2u);
      EXPECT_EQ(Args[0].Name, "Param_1");
      EXPECT_EQ(Args[1].DataType, ftFloat);
      // to_string gives "1.500000" for 1.5, and its first three characters are "1.5".
      Result = Variant((Args[0].Value.IsNull() ? std::string("null") : Args[0].Value.AsString()) + "|" +
                       std::to_string(Args[1].Value.AsDouble()).substr(0, 3));
      return;
    }
    EXPECT_EQ(Name, "DOUBLEIT");
    EXPECT_EQ(Args.size(), 1u);
    // The EXPECT above does not stop the handler, so an empty list has to be left before Args[0]
    // is read.
    if (Args.empty()) return;
    EXPECT_EQ(Args[0].DataType, ftInteger);
    argNames.push_back(Args[0].Name);
    // This text cannot be converted to the declared ftFloat, so the function gives NULL for each
    // row.
    if (badText)
      Result = Variant("not a number");
    else if (!Args[0].Value.IsNull())
      Result = Variant(std::int32_t{Args[0].Value.AsInteger() * 2});
  });
  EngineFolder folder;
  folder.CreateTable("T", {FieldDef(1, "ID", IntegerType)}, {IndexDef("", {1}, true)});
  TVARNEXCursor c(folder.database->Handle());
  c.SetTableName("T");
  c.OpenCursor();
  for (std::int32_t id = 1; id <= 5; ++id) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &id);
    c.AppendRecord(r.data());
  }
  struct Case {
    const char* filter;
    bool badText;
    std::int32_t count;
  };
  // The ids are 1 to 5. For DOUBLEIT(ID + 1) = 12 only ID 5 fits, since (5 + 1) * 2 is 12. The TAG
  // case with the umlaut holds for each row, so ID >= 4 leaves rows 4 and 5. The empty text
  // reaches the handler as Null and matches all five.
  const Case cases[] = {
      {"DOUBLEIT(ID) > 5", false, 3},   // 6, 8, 10
      {"DOUBLEIT(ID) = 4.0", false, 1},
      {"DOUBLEIT(ID + 1) = 12", false, 1},
      {"DOUBLEIT(ID) IS NULL", true, 5},
      {"TAG('M\xFC', 1.5) = 'M\xFC|1.5' AND ID >= 4", false, 2},
      {"TAG('', 2.5) = 'null|2.5'", false, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.filter);
    // Set before the filter is used, because the handler reads it at each call.
    badText = k.badText;
    const std::uint32_t h = c.AddFilter(k.filter, nullptr, false, {}, false, true);
    c.SetIndexPos(0);
    c.ActivateFilter(h);
    EXPECT_EQ(c.RecordCount(), k.count);
    // Dropped after each case so that the next count depends on one filter only.
    c.DropFilter(h);
  }
  ASSERT_FALSE(argNames.empty());
  // An argument takes its name from the expression passed in, here the column ID, while the text
  // constant given to TAG was called "Param_1".
  EXPECT_NE(argNames.front().find("ID"), std::string::npos) << argNames.front();

  // The SQL layer's WHERE placement reaches the same function (SELECT execution is not
  // there yet: the candidate rows are what the WHERE passes let through).
  badText = false;
  // With DOUBLEIT(ID) + ID = 9, three times the ID must be 9, so only row 3 is left.
  for (const char* sql : {"SELECT ID FROM T WHERE DOUBLEIT(ID) > 5", "SELECT ID FROM T WHERE DOUBLEIT(ID) + ID = 9"}) {
    SCOPED_TRACE(sql);
    TVARNEXStatementManager statement(folder.database->DatabaseName());
    statement.ParseStatement(sql);
    const TVARNEXCandidateRows rows = InspectCandidateRows(*statement.QueryManager(), folder.database->Handle());
    // The expected rows are chosen by the text of the query, so a further query in the list would
    // need its own branch here.
    EXPECT_EQ(rows.Rows, std::string(sql).find("> 5") != std::string::npos
                             ? (std::vector<std::string>{"3", "4", "5"})
                             : (std::vector<std::string>{"3"}));
  }
}

}  // namespace
}  // namespace varnex::testing
