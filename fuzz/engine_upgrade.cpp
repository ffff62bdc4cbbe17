// Upgrading engine tables of the old versions 0..5. The input is split as for engine_tables:
// two 32-bit lengths, then the old data, index and blob files back to back. The table is
// upgraded through a cursor; a table that upgrades is opened and its records read.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_errorhook.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace varnex;

struct Engine {
  TVARNEXEngineManager engine;
  TVARNEXSessionManager* session = nullptr;
  std::string dir;
  Engine() {
    dir = fuzz::ScratchFolder() + "/upgrade/";
    std::filesystem::create_directories(dir);
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    session->SetLockWait(1);
    session->SetLockRetries(1);
    session->AddPassword("secret");
  }
};

Engine& Instance() {
  static Engine* e = new Engine;
  return *e;
}

uint32_t Length(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void ReadRecords(TVARNEXCursor& c) {
  std::vector<std::uint8_t> r(c.RecordSize());
  c.SetToBegin();
  for (int n = 0; n < 64 && c.GetNextRecord(r.data()) == 0; ++n) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  Engine& e = Instance();
  const std::string_view rest = fuzz::Bytes(data + 8, size - 8);
  const size_t dat = std::min<size_t>(Length(data), rest.size());
  const size_t idx = std::min<size_t>(Length(data + 4), rest.size() - dat);
  fuzz::WriteScratchFile("upgrade/T.dat", rest.substr(0, dat));
  if (idx > 0) fuzz::WriteScratchFile("upgrade/T.idx", rest.substr(dat, idx));
  if (dat + idx < rest.size()) fuzz::WriteScratchFile("upgrade/T.blb", rest.substr(dat + idx));
  TVARNEXDatabaseManager* db = nullptr;
  try {
    db = e.session->OpenDatabase("DB", e.dir, false, false, false);
    auto* c = new TVARNEXCursor(db);  // owned by the database
    c->SetTableName("T");
    c->Exclusive = true;
    c->UpgradeTable(false, false);
    c->OpenCursor();
    ReadRecords(*c);
    c->CloseCursor();
  } catch (const EVARNEXEngineError&) {
    // An error is how bad input is refused.
  } catch (const EVARNEXSupportError&) {
    // An error is how bad input is refused.
  }
  if (db != nullptr) e.session->CloseDatabase(db, false);
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(e.dir, ec)) {
    if (f.path().filename() != "varnex.lck") std::filesystem::remove(f.path(), ec);
  }
  return 0;
}
