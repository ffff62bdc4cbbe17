// The engine's delimited text import: byte 0 is the delimiter, byte 1 bit 0 reads a header
// line; the rest is the file, imported into a table (ID integer, NAME varchar(20), AMOUNT
// float, DAY date, AT timestamp, NOTE memo) in date format "yyyy-mm-dd", time "hh:nn:ss" and
// the decimal point. What was imported is exported again.
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"
#include "fuzz/engine_cursor_tables.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace varnex;

struct Engine {
  TVARNEXEngineManager engine;
  TVARNEXCursor* table = nullptr;
  std::vector<TVARNEXFieldDefinition> fields;
  Engine() {
    engine.Initialize("varnex.lck");
    TVARNEXDatabaseManager* db = engine.StartSession()->OpenDatabase("Memory", "", false, false, false);
    table = fuzz::CreateEngineTable(db, fuzz::DelimitedFields(), {});
    for (int pos = 1; pos <= table->FieldCount(); ++pos) fields.push_back(*table->GetFieldDefinitionByPos(pos));
  }
};

Engine& Instance() {
  static Engine* e = new Engine;
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Engine& e = Instance();
  const std::string path = fuzz::WriteScratchFile("import.txt", fuzz::Bytes(data + 2, size - 2));
  const bool headers = (data[1] & 1) != 0;
  std::vector<TVARNEXFieldDefinition> fields = e.fields;
  try {
    e.table->ImportTable(path, static_cast<char>(data[0]), static_cast<std::uint16_t>(fields.size()), fields,
                         "yyyy-mm-dd", "hh:nn:ss", '.', headers, false);
  } catch (const EVARNEXEngineError&) {
    // An error is how bad input is refused.
  }
  if (e.table->TotalRecordCount() > 0) {
    try {
      e.table->ExportTable(fuzz::ScratchFolder() + "/export.txt", static_cast<char>(data[0]),
                           static_cast<std::uint16_t>(e.fields.size()), e.fields, "yyyy-mm-dd", "hh:nn:ss", '.', true,
                           false);
    } catch (const EVARNEXEngineError&) {
      // An error is how bad input is refused.
    }
    e.table->EmptyTable();
  }
  return 0;
}
