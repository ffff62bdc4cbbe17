// Opening engine table files. The input is split into a data file (header, field
// definitions, records), an index file (header, definitions, pages) and a blob file
// (header, blocks): two 32-bit lengths, then the three files back to back. They are
// opened through the database as a table, and their records, index pages and blob
// chains read; a table that opens is closed again and opened once more.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_session.h"
#include "engine/storage/varnexen_tablemanager.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"
#include "fuzz/engine_table_files.h"

namespace {

using namespace varnex;

fuzz::TableEngine& Instance() {
  static auto* e = new fuzz::TableEngine("tables");
  return *e;
}

void ReadEverything(TVARNEXTableManager& t) {
  (void)t.RepairHeaders(nullptr, true);
  const std::int32_t records = std::min(t.PhysicalRecordsUsed(), 64);
  for (std::int32_t n = 1; n <= records; ++n) {
    TVARNEXRecord* r = nullptr;
    if (t.GetRecord(nullptr, n, r, n == 1, 1) && r != nullptr) t.PutRecord(r);
  }
  const std::int32_t pages = std::min(t.IndexFile.IOBlocksUsed(), 32);
  for (int slot = 0; slot < 32; ++slot) {
    if (slot > t.IndexFile.IndexCount() && slot != 31) continue;
    std::set<std::int32_t> numbers;
    if (t.IndexFile.GetRootPageNumber(slot) > 0) numbers.insert(t.IndexFile.GetRootPageNumber(slot));
    for (std::int32_t n = 1; n <= pages; ++n) numbers.insert(n);
    for (std::int32_t n : numbers) {
      TVARNEXPage* page = nullptr;
      if (!t.GetPage(nullptr, slot, page, n) || page == nullptr) continue;
      for (int k = 1; k <= page->NumberOfKeys() && k <= 512; ++k) {
        (void)page->GetKey(k);
        (void)page->GetRecordNumber(k);
      }
      t.PutPage(page);
    }
  }
  if (!t.HasBlobFields()) return;
  const TVARNEXFieldDefinition* blob_field = nullptr;
  for (int f = 1; f <= t.FieldCount() && blob_field == nullptr; ++f) {
    const TVARNEXFieldDefinition* d = t.GetFieldDefinitionByPos(f);
    if (d != nullptr && d->DataType == dtBlob) blob_field = d;
  }
  if (blob_field == nullptr) return;
  const std::int32_t blocks = std::min(t.PhysicalBlocksUsed(), 32);
  for (std::int32_t n = 1; n <= blocks; ++n) {
    TVARNEXBlock* block = nullptr;
    if (!t.GetBlock(nullptr, n, block, false, 0) || block == nullptr) continue;
    const std::int32_t signature = block->Signature();
    t.PutBlock(block);
    TVARNEXBlobBuffer value(&Instance().engine, nullptr, *blob_field);
    value.BlockNumber = n;
    value.Signature = signature;
    (void)t.BlobFile.ReadBlob(nullptr, value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TableEngine& e = Instance();
  if (!fuzz::WriteTableFiles(data, size, "tables")) return 0;
  TVARNEXDatabaseManager* db = nullptr;
  try {
    db = e.session->OpenDatabase("DB", e.dir, false, false, false);
    for (int round = 0; round < 2; ++round) {
      TVARNEXTableManager* t = db->OpenTable("T", "T", {});
      try {
        ReadEverything(*t);
      } catch (...) {
        db->CloseTable(t, {});
        throw;
      }
      db->CloseTable(t, {});
    }
  } catch (const EVARNEXEngineError&) {
    // An error is how bad input is refused.
  } catch (const EVARNEXSupportError&) {
    // An error is how bad input is refused.
  }
  if (db != nullptr) e.session->CloseDatabase(db, false);
  std::error_code ec;
  for (const char* name : {"T.dat", "T.idx", "T.blb", "T.idx.damaged"})
    std::filesystem::remove(e.dir + name, ec);
  return 0;
}
