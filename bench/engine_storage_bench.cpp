// Commits of the storage engine: small and larger transactions over two tables of one
// folder, through the commit journal, with and without syncing to disk.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/tests/storage4_doubles.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_fields.h"
#include "engine/support/varnexcn.h"

namespace varnex {
namespace {

std::vector<TVARNEXFieldDefinition> Fields() {
  std::vector<TVARNEXFieldDefinition> v;
  // The first field starts right behind the 25-byte record header.
  std::uint16_t offset = 25;
  for (std::uint16_t n = 1; n <= 2; ++n) {
    TVARNEXFieldDefinition d{};
    d.FieldNum = n;
    d.FieldName.Set("F" + std::to_string(n));
    d.DataType = n == 1 ? dtInteger : dtString;
    d.Length = n == 1 ? 0 : 40;
    // Has to run before the offset moves on, because the next offset is built from DataSize. Each
    // field takes DataSize plus one byte, so a 4-byte F1 at 25 puts F2 at 30.
    SetFieldDataSize(d);
    d.Offset = offset;
    offset = static_cast<std::uint16_t>(offset + d.DataSize + 1);
    v.push_back(d);
  }
  return v;
}

// Records per table and commit; whether each commit is synced.
void BM_CommitTwoTables(benchmark::State& state) {
  const auto records = static_cast<int>(state.range(0));
  const bool sync = state.range(1) != 0;
  // mkdtemp overwrites the X's in place, so the template has to be a writable string; each run
  // gets a folder of its own.
  std::string pattern = (std::filesystem::temp_directory_path() / "varnex-bench-XXXXXX").string();
  const std::string dir = std::string(mkdtemp(pattern.data())) + "/";
  {
    // The inner block destroys the engine before remove_all deletes the folder it worked in.
    TVARNEXEngineManager engine;
    engine.Initialize("varnex.lck");
    TVARNEXSessionManager* session = engine.StartSession();
    TVARNEXDatabaseManager* db = session->OpenDatabase("DB", dir, false, false, false);
    for (const char* name : {"A", "B"}) {
      TVARNEXTableManager* t = db->CreateTable(name, 0, 1, 0, false, "", "", 4096, 512, 0, Fields(),
                                              {AutoPrimaryIndexDefinition()}, 0, false, false, false);
      db->CloseTable(t, {});
    }
    TVARNEXTableManager* a = db->OpenTable("A", "A", {});
    TVARNEXTableManager* b = db->OpenTable("B", "B", {});
    for (auto _ : state) {
      // Nothing is deleted between iterations, so both tables keep growing and later commits
      // append to larger ones.
      db->StartTransaction(false, {"A", "B"});
      for (int i = 0; i < records; ++i) {
        testing::AppendRecord(*a, static_cast<std::uint8_t>(i));
        testing::AppendRecord(*b, static_cast<std::uint8_t>(i));
      }
      db->CommitTransaction(sync, true, false);
    }
    // Both tables take the same number of records, so an argument of 100 counts 200 items per
    // commit.
    state.SetItemsProcessed(state.iterations() * records * 2);
    db->CloseTable(a, {});
    db->CloseTable(b, {});
    engine.CloseSession(session);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CommitTwoTables)->Args({1, 0})->Args({100, 0})->Args({1, 1})->Args({100, 1});

}  // namespace
}  // namespace varnex
