// Translation between the engine's codes and the data-access vocabulary: field definition
// records to field types, rights words to right sets, statement kinds to statement types.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/varnexen_fields.h"
#include "engine/storage/varnexen_server.h"
#include "platform/db/dbtypes.h"

namespace varnex {

// A set of TDatabaseRight: bit i set holds right i.
using TDatabaseRights = std::uint16_t;
constexpr TDatabaseRights DatabaseRight(TDatabaseRight r) {
  return static_cast<TDatabaseRights>(1u << r);
}

using TProcedureRights = std::uint8_t;
constexpr TProcedureRights ProcedureRight(TProcedureRight r) {
  return static_cast<TProcedureRights>(1u << r);
}

enum TSQLStatementType : std::uint8_t {
  stUnknown, stSelect, stInsert, stUpdate, stDelete, stCreateTable, stCreateIndex,
  stAlterTable, stEmptyTable, stOptimizeTable, stExportTable, stImportTable, stVerifyTable,
  stRepairTable, stUpgradeTable, stDropIndex, stDropTable, stRenameTable, stStartTransaction,
  stRollbackTransaction, stCommitTransaction, stBackup, stRestore
};

// Raises EDatabaseError "Ungültige Feldgröße" when the size does not suit the type.
void CheckFieldSize(platform::db::TFieldType DataType, std::uint16_t Size);

// The field type and attributes of an engine field definition. Texts are as stored.
void ConvertFieldDefinition(const TVARNEXFieldDefinition& Definition, std::int32_t& FieldNo,
                            std::string& FieldName, platform::db::TFieldType& DataType,
                            std::uint16_t& Size, bool& Required, std::string& DefaultValue,
                            std::string& MinValue, std::string& MaxValue,
                            std::string& Description, std::uint8_t& CharCase,
                            std::uint8_t& Compression);

// ---- field types to engine types
// The engine data type and subtype of a field type (0 and 0 for a type without one).
void FieldTypeToEngine(platform::db::TFieldType DataType, std::uint8_t& EngineType,
                       std::uint8_t& SubType);

TDatabaseRights EngineToDatabaseRights(std::uint16_t Rights);
std::uint16_t DatabaseRightsToEngine(TDatabaseRights Rights);
TProcedureRights EngineToProcedureRights(std::uint16_t Rights);
std::uint16_t ProcedureRightsToEngine(TProcedureRights Rights);

TSQLStatementType EngineToSQLStatementType(std::uint8_t StatementKind);

}  // namespace varnex
