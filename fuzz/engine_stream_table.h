// The table of the engine_stream target (and of its seeds): A integer (unique primary),
// B varchar(10), M memo, F float, D date; created in Database and left open exclusively.
#pragma once

#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/support/varnexcn.h"

namespace fuzz {

inline varnex::TVARNEXCursor* CreateStreamTable(varnex::TVARNEXDatabaseManager* Database) {
  using namespace varnex;
  auto field = [](std::uint16_t Num, const char* Name, std::uint8_t Type, std::uint16_t Length) {
    TVARNEXFieldDefinition d{};
    d.FieldNum = Num;
    d.FieldName.Set(Name);
    d.DataType = Type;
    d.Length = Length;
    return d;
  };
  auto memo = field(3, "M", dtBlob, 0);
  memo.SubType = MemoSubType;
  std::vector<TVARNEXFieldDefinition> fields{field(1, "A", dtInteger, 0), field(2, "B", dtString, 10), memo,
                                             field(4, "F", dtFloat, 0), field(5, "D", dtDate, 0)};
  std::vector<TVARNEXIndexDefinition> indexes(32);
  indexes[0].KeyFields[0] = 1;
  indexes[0].KeyUnique = 1;
  auto* table = new TVARNEXCursor(Database);
  table->SetTableName("T");
  table->Exclusive = true;
  table->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, true, 5, fields, 0, indexes, true);
  return table;
}

}  // namespace fuzz
