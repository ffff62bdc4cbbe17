// The engine's table streams: byte 0 % 3 is the mode, the rest a stream loaded into a table
// of three records (A integer unique, B varchar(10), M memo, F float, D date). Mode 2 deletes
// and changes those records. Afterwards the table is checked to hold only whole records.
#include <cstring>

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
  Engine() {
    engine.Initialize("varnex.lck");
    TVARNEXSessionManager* session = engine.StartSession();
    // In memory: no file writes per input.
    TVARNEXDatabaseManager* db = session->OpenDatabase("Memory", "", false, false, false);
    table = fuzz::CreateStreamTable(db);
  }
  // Three records: slots 1..3, made again for every input so that each input is replayed
  // alone (a table kept from the last input would carry its changes over).
  void Reset() {
    table->EmptyTable();
    std::vector<std::uint8_t> r(table->RecordSize());
    for (std::int32_t a = 1; a <= 3; ++a) {
      table->InitRecord(r.data());
      table->PutField(1, r.data(), &a);
      table->PutField(2, r.data(), "text");
      table->AppendRecord(r.data());
    }
  }
};

Engine& Instance() {
  static Engine* e = new Engine;
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Engine& e = Instance();
  e.Reset();
  try {
    e.table->LoadFromStream(data + 1, static_cast<std::uint32_t>(size - 1), data[0] % 3, false, false);
  } catch (const EVARNEXEngineError&) {
    // An error is how bad input is refused.
  }
  // What was loaded reads back whole.
  std::vector<std::uint8_t> r(e.table->RecordSize());
  std::vector<std::uint8_t> blob;
  e.table->SetToBegin();
  while (e.table->GetNextRecord(r.data()) == ReadOK) {
    const std::uint32_t n = e.table->OpenBlob(3, r.data(), 1);
    blob.resize(n);
    if (n) e.table->GetBlob(3, r.data(), 0, blob.data(), n);
    e.table->FreeBlob(3, r.data());
  }
  return 0;
}
