#include "engine/components/varnexdb_convert.h"

#include <array>

#include "platform/db/dbconsts.h"
#include "platform/db/sysutils.h"

namespace varnex {

using namespace platform::db;

namespace {

constexpr std::uint16_t DatabaseRightsMask = (1u << (drRestore + 1)) - 1;
constexpr std::uint16_t ProcedureRightsMask = 1u << prExecute;

constexpr std::array<TFieldType, 24> TypeOfCode = {
    ftUnknown, ftString,  ftDate,    ftBlob,     ftBoolean, ftSmallint, ftInteger, ftFloat,
    ftBCD,     ftBytes,   ftTime,    ftDateTime, ftWord,    ftInteger,  ftUnknown, ftVarBytes,
    ftUnknown, ftUnknown, ftLargeint, ftLargeint, ftADT,    ftArray,    ftReference, ftDataSet};

bool IsSizedCode(std::uint8_t code) { return code == 1 || code == 9 || code == 15; }

}  // namespace

void CheckFieldSize(TFieldType DataType, std::uint16_t Size) {
  bool ok;
  switch (DataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: case ftBytes:
    case ftVarBytes:
      ok = Size >= 1 && Size <= 512;
      break;
    case ftBCD:
      ok = Size <= 32;
      break;
    default:
      ok = Size == 0;
  }
  if (!ok) throw EDatabaseError(SInvalidFieldSize);
}

void ConvertFieldDefinition(const TVARNEXFieldDefinition& d, std::int32_t& FieldNo,
                            std::string& FieldName, TFieldType& DataType, std::uint16_t& Size,
                            bool& Required, std::string& DefaultValue, std::string& MinValue,
                            std::string& MaxValue, std::string& Description,
                            std::uint8_t& CharCase, std::uint8_t& Compression) {
  FieldNo = d.FieldNum;
  FieldName = d.FieldName.Get();
  Required = d.Required != 0;
  DefaultValue = d.Default.Get();
  MinValue = d.Minimum.Get();
  MaxValue = d.Maximum.Get();
  Description = d.Description.Get();
  CharCase = d.CharCase;
  Compression = d.Compression;

  const std::uint8_t code = d.DataType;
  const std::uint8_t sub = d.SubType;
  DataType = code < TypeOfCode.size() ? TypeOfCode[code] : ftUnknown;
  if (IsSizedCode(code)) {
    if (sub == 31) DataType = ftFixedChar;
    else if (sub == 50) DataType = ftGuid;
  } else if (code == 3) {
    if (sub == 22 || sub == 24 || sub == 33) DataType = ftMemo;
    else if (sub == 26) DataType = ftGraphic;
  } else if (code == 6 && sub == 29) {
    DataType = ftAutoInc;
  } else if (code == 7 && sub == 21) {
    DataType = ftCurrency;
  }

  if (IsSizedCode(code)) Size = d.Length;
  else if (code == 8) Size = d.Decimals;
  else Size = 0;
}

void FieldTypeToEngine(TFieldType DataType, std::uint8_t& EngineType, std::uint8_t& SubType) {
  SubType = 0;
  switch (DataType) {
    case ftString: case ftWideString: EngineType = 1; break;
    case ftFixedChar: EngineType = 1; SubType = 31; break;
    case ftGuid: EngineType = 1; SubType = 50; break;
    case ftDate: EngineType = 2; break;
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
    case ftOraClob: EngineType = 3; break;
    case ftMemo: case ftFmtMemo: EngineType = 3; SubType = 22; break;
    case ftGraphic: EngineType = 3; SubType = 26; break;
    case ftBoolean: EngineType = 4; break;
    case ftSmallint: EngineType = 5; break;
    case ftInteger: EngineType = 6; break;
    case ftAutoInc: EngineType = 6; SubType = 29; break;
    case ftFloat: EngineType = 7; break;
    case ftCurrency: EngineType = 7; SubType = 21; break;
    case ftBCD: EngineType = 8; break;
    case ftBytes: EngineType = 9; break;
    case ftTime: EngineType = 10; break;
    case ftDateTime: EngineType = 11; break;
    case ftWord: EngineType = 12; break;
    case ftVarBytes: EngineType = 15; break;
    case ftCursor: EngineType = 17; break;
    case ftLargeint: EngineType = 18; break;
    case ftADT: EngineType = 20; break;
    case ftArray: EngineType = 21; break;
    case ftReference: EngineType = 22; break;
    case ftDataSet: EngineType = 23; break;
    default: EngineType = 0; break;
  }
}

TDatabaseRights EngineToDatabaseRights(std::uint16_t Rights) {
  return static_cast<TDatabaseRights>(Rights & DatabaseRightsMask);
}
std::uint16_t DatabaseRightsToEngine(TDatabaseRights Rights) {
  return static_cast<std::uint16_t>(Rights & DatabaseRightsMask);
}
TProcedureRights EngineToProcedureRights(std::uint16_t Rights) {
  return static_cast<TProcedureRights>(Rights & ProcedureRightsMask);
}
std::uint16_t ProcedureRightsToEngine(TProcedureRights Rights) {
  return static_cast<std::uint16_t>(Rights & ProcedureRightsMask);
}

TSQLStatementType EngineToSQLStatementType(std::uint8_t kind) {
  // Kinds 1 to 22 in order; the two numberings differ from kind 6 to kind 17.
  static constexpr std::array<TSQLStatementType, 23> TypeOfKind = {
      stUnknown,      stSelect,        stInsert,        stUpdate,        stDelete,
      stCreateTable,  stAlterTable,    stEmptyTable,    stOptimizeTable, stExportTable,
      stImportTable,  stVerifyTable,   stRepairTable,   stUpgradeTable,  stDropTable,
      stRenameTable,  stCreateIndex,   stDropIndex,     stStartTransaction,
      stRollbackTransaction, stCommitTransaction, stBackup, stRestore};
  return kind < TypeOfKind.size() ? TypeOfKind[kind] : stUnknown;
}

}  // namespace varnex
