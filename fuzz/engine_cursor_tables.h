// Tables of the engine cursor targets (and of their seeds), created in a database and left
// open exclusively.
#pragma once

#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/support/varnexcn.h"

namespace fuzz {

inline varnex::TVARNEXFieldDefinition EngineField(std::uint16_t Num, const char* Name, std::uint8_t Type,
                                                  std::uint16_t Length = 0, std::uint8_t SubType = 0) {
  varnex::TVARNEXFieldDefinition d{};
  d.FieldNum = Num;
  d.FieldName.Set(Name);
  d.DataType = Type;
  d.SubType = SubType;
  d.Length = Length;
  return d;
}

// Fields with no index but the primary one the definitions ask for (none: the automatic one).
inline varnex::TVARNEXCursor* CreateEngineTable(varnex::TVARNEXDatabaseManager* Database,
                                                std::vector<varnex::TVARNEXFieldDefinition> Fields,
                                                std::vector<varnex::TVARNEXIndexDefinition> Indexes) {
  using namespace varnex;
  Indexes.resize(32);
  auto* table = new TVARNEXCursor(Database);
  table->SetTableName("T");
  table->Exclusive = true;
  table->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, true,
                     static_cast<std::uint16_t>(Fields.size()), Fields, 0, Indexes, true);
  return table;
}

// engine_stream: A integer (unique primary), B varchar(10), M memo, F float, D date.
inline varnex::TVARNEXCursor* CreateStreamTable(varnex::TVARNEXDatabaseManager* Database) {
  using namespace varnex;
  std::vector<TVARNEXIndexDefinition> indexes(1);
  indexes[0].KeyFields[0] = 1;
  indexes[0].KeyUnique = 1;
  return CreateEngineTable(Database,
                           {EngineField(1, "A", dtInteger), EngineField(2, "B", dtString, 10),
                            EngineField(3, "M", dtBlob, 0, MemoSubType), EngineField(4, "F", dtFloat),
                            EngineField(5, "D", dtDate)},
                           indexes);
}

// engine_delimited: ID integer, NAME varchar(20), AMOUNT float, DAY date, AT timestamp, NOTE
// memo.
inline std::vector<varnex::TVARNEXFieldDefinition> DelimitedFields() {
  using namespace varnex;
  return {EngineField(1, "ID", dtInteger),    EngineField(2, "NAME", dtString, 20),
          EngineField(3, "AMOUNT", dtFloat),  EngineField(4, "DAY", dtDate),
          EngineField(5, "AT", dtTimeStamp), EngineField(6, "NOTE", dtBlob, 0, MemoSubType)};
}

}  // namespace fuzz
