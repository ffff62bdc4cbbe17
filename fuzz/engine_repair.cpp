// Verifying and repairing engine table files. The input has the layout of the engine_tables
// target: two 32-bit lengths, then the .dat, .idx and .blb bytes back to back. The closed
// table's data header is read, then the table is verified, repaired and verified again
// through a cursor, as the table component's maintenance calls do.
#include <filesystem>
#include <memory>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_errorhook.h"
#include "fuzz/engine_table_files.h"

namespace {

using namespace varnex;

fuzz::TableEngine& Instance() {
  static auto* e = new fuzz::TableEngine("repair");
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TableEngine& e = Instance();
  if (!fuzz::WriteTableFiles(data, size, "repair")) return 0;
  TVARNEXDatabaseManager* db = nullptr;
  std::unique_ptr<TVARNEXCursor> c;
  try {
    db = e.session->OpenDatabase("DB", e.dir, false, false, false);
    c = std::make_unique<TVARNEXCursor>(db);
    c->SetTableName("T");
    c->Exclusive = true;
    (void)c->GetDataHeader();
    c->OnLog = [](const std::string&) {};
    (void)c->RepairTable(true, false, false, true, false, false);
    c->OnLog = [](const std::string&) {};
    (void)c->RepairTable(false, true, false, true, false, true);
    (void)c->RepairTable(true, false, false, false, false, false);
  } catch (const EVARNEXEngineError&) {
    // An error is how bad input is refused.
  } catch (const EVARNEXSupportError&) {
    // An error is how bad input is refused.
  }
  c.reset();
  if (db != nullptr) e.session->CloseDatabase(db, false);
  std::error_code ec;
  for (const char* name : {"T.dat", "T.idx", "T.blb", "T.idx.damaged", "T.dbk", "T.ibk"})
    std::filesystem::remove(e.dir + name, ec);
  return 0;
}
