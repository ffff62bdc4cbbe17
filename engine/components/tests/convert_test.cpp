#include "engine/components/varnexdb_convert.h"

#include <gtest/gtest.h>

#include "platform/db/sysutils.h"

namespace varnex {
namespace {

using namespace platform::db;

TEST(CheckFieldSize, AcceptsOnlyTheSizesOfTheType) {
  struct Case {
    TFieldType type;
    std::uint16_t size;
    bool ok;
  } cases[] = {
      {ftString, 0, false},  {ftString, 1, true},     {ftString, 512, true},
      {ftString, 513, false}, {ftGuid, 38, true},     {ftVarBytes, 0, false},
      {ftBCD, 0, true},      {ftBCD, 32, true},       {ftBCD, 33, false},
      {ftInteger, 0, true},  {ftInteger, 4, false},   {ftBlob, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FieldTypeName(c.type)) + " " + std::to_string(c.size));
    if (c.ok) {
      EXPECT_NO_THROW(CheckFieldSize(c.type, c.size));
    } else {
      try {
        CheckFieldSize(c.type, c.size);
        ADD_FAILURE() << "accepted";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Ungültige Feldgröße");
      }
    }
  }
}

struct Converted {
  std::int32_t no = -1;
  std::string name, def, min, max, desc;
  TFieldType type = ftUnknown;
  std::uint16_t size = 999;
  bool required = false;
  std::uint8_t charCase = 0, compression = 0;
};

Converted Convert(const TVARNEXFieldDefinition& d) {
  Converted c;
  ConvertFieldDefinition(d, c.no, c.name, c.type, c.size, c.required, c.def, c.min, c.max,
                         c.desc, c.charCase, c.compression);
  return c;
}

TVARNEXFieldDefinition Def(std::uint8_t code, std::uint8_t sub = 0) {
  TVARNEXFieldDefinition d{};
  d.DataType = code;
  d.SubType = sub;
  d.Length = 40;
  d.Decimals = 4;
  return d;
}

TEST(ConvertFieldDefinition, MapsCodesAndSubTypesToTypesAndSizes) {
  struct Case {
    std::uint8_t code, sub;
    TFieldType type;
    std::uint16_t size;
  } cases[] = {
      {0, 0, ftUnknown, 0},   {1, 0, ftString, 40},     {1, 31, ftFixedChar, 40},
      {1, 50, ftGuid, 40},    {2, 0, ftDate, 0},        {3, 0, ftBlob, 0},
      {3, 22, ftMemo, 0},     {3, 24, ftMemo, 0},       {3, 33, ftMemo, 0},
      {3, 26, ftGraphic, 0},  {3, 25, ftBlob, 0},       {3, 36, ftBlob, 0},
      {4, 0, ftBoolean, 0},   {5, 0, ftSmallint, 0},    {6, 0, ftInteger, 0},
      {6, 29, ftAutoInc, 0},  {7, 0, ftFloat, 0},       {7, 21, ftCurrency, 0},
      {8, 0, ftBCD, 4},       {9, 0, ftBytes, 40},      {9, 31, ftFixedChar, 40},
      {10, 0, ftTime, 0},     {11, 0, ftDateTime, 0},   {12, 0, ftWord, 0},
      {13, 0, ftInteger, 0},  {14, 0, ftUnknown, 0},    {15, 0, ftVarBytes, 40},
      {15, 50, ftGuid, 40},   {16, 0, ftUnknown, 0},    {17, 0, ftUnknown, 0},
      {18, 0, ftLargeint, 0}, {19, 0, ftLargeint, 0},   {20, 0, ftADT, 0},
      {21, 0, ftArray, 0},    {22, 0, ftReference, 0},  {23, 0, ftDataSet, 0},
      {24, 0, ftUnknown, 0},  {255, 0, ftUnknown, 0},
      // sub-types only refine their own codes
      {6, 21, ftInteger, 0},  {7, 29, ftFloat, 0},      {2, 31, ftDate, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.sub));
    Converted r = Convert(Def(c.code, c.sub));
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.size, c.size);
  }
}

TEST(ConvertFieldDefinition, CopiesTheAttributes) {
  TVARNEXFieldDefinition d = Def(1);
  d.FieldNum = 7;
  d.FieldName.Set("Name");
  d.Description.Set("Customer name");
  d.Required = 1;
  d.CharCase = 2;
  d.Compression = 5;
  d.Default.Set("'x'");
  d.Minimum.Set("'a'");
  d.Maximum.Set("'z'");
  Converted r = Convert(d);
  EXPECT_EQ(r.no, 7);
  EXPECT_EQ(r.name, "Name");
  EXPECT_EQ(r.desc, "Customer name");
  EXPECT_TRUE(r.required);
  EXPECT_EQ(r.charCase, 2);
  EXPECT_EQ(r.compression, 5);
  EXPECT_EQ(r.def, "'x'");
  EXPECT_EQ(r.min, "'a'");
  EXPECT_EQ(r.max, "'z'");
}

TEST(Rights, BitIMeansRightIAndOtherBitsAreIgnored) {
  const TDatabaseRights readRestore = DatabaseRight(drRead) | DatabaseRight(drRestore);
  EXPECT_EQ(EngineToDatabaseRights(0x0401), readRestore);
  EXPECT_EQ(DatabaseRightsToEngine(readRestore), 0x0401);
  EXPECT_EQ(EngineToDatabaseRights(0xF801), DatabaseRight(drRead));
  EXPECT_EQ(EngineToDatabaseRights(0xFFFF), 0x07FF);
  EXPECT_EQ(EngineToProcedureRights(0xFFFF), ProcedureRight(prExecute));
  EXPECT_EQ(ProcedureRightsToEngine(ProcedureRight(prExecute)), 1);
  EXPECT_EQ(EngineToProcedureRights(0xFFFE), 0);
}

TEST(EngineToSQLStatementType, FollowsTheKindTable) {
  const TSQLStatementType expected[] = {
      stUnknown,      stSelect,        stInsert,        stUpdate,        stDelete,
      stCreateTable,  stAlterTable,    stEmptyTable,    stOptimizeTable, stExportTable,
      stImportTable,  stVerifyTable,   stRepairTable,   stUpgradeTable,  stDropTable,
      stRenameTable,  stCreateIndex,   stDropIndex,     stStartTransaction,
      stRollbackTransaction, stCommitTransaction, stBackup, stRestore};
  // The statement types are numbered 0 to 22 in their own order.
  EXPECT_EQ(stCreateIndex, 6);
  EXPECT_EQ(stRestore, 22);
  for (int kind = 0; kind <= 22; ++kind) {
    EXPECT_EQ(EngineToSQLStatementType(static_cast<std::uint8_t>(kind)), expected[kind])
        << kind;
  }
  EXPECT_EQ(EngineToSQLStatementType(23), stUnknown);
  EXPECT_EQ(EngineToSQLStatementType(255), stUnknown);
}

}  // namespace
}  // namespace varnex
