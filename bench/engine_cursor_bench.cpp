// Per-row cost of the cursor: appending to a table with two secondary indexes (plain, with a
// forced flush after each row, and inside a transaction), a look-up by unique key, and a walk
// in index order through a selective filter, with and without the list of filter keys; record
// hashes one by one and in batches, and verification of a whole table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/tests/storage_test_util.h"

namespace varnex {
namespace {

using testing::Field;
using testing::Index;

// An engine over a scratch folder with table T: ID integer (unique primary), NAME varchar(40)
// and CODE integer, each of the two with a secondary index.
class Bench {
 public:
  explicit Bench(bool ForceFlush) {
    engine_.Initialize("varnex.lck");
    session_ = engine_.StartSession();
    session_->SetForceBufferFlush(ForceFlush);
    db_ = session_->OpenDatabase("DB", dir_.Root() + "/", false, false, false);
    std::vector<TVARNEXIndexDefinition> indexes(32, TVARNEXIndexDefinition{});
    indexes[0] = Index("", {1}, true);
    indexes[1] = Index("ByName", {2});
    indexes[2] = Index("ByCode", {3});
    cursor_ = std::make_unique<TVARNEXCursor>(db_);
    cursor_->SetTableName("T");
    cursor_->Exclusive = true;
    std::vector<TVARNEXFieldDefinition> fields = {Field(1, "ID", dtInteger),
                                                  Field(2, "NAME", dtString, 40),
                                                  Field(3, "CODE", dtInteger)};
    cursor_->CreateTable(0, 1, 0, false, "", "bench", 4096, 512, 0, nullptr, {}, {}, false,
                         static_cast<std::uint16_t>(fields.size()), fields, 2, indexes, false);
    cursor_ = std::make_unique<TVARNEXCursor>(db_);
    cursor_->SetTableName("T");
    cursor_->Exclusive = true;
    cursor_->OpenCursor();
    record_.resize(cursor_->RecordSize());
  }

  void Append(std::int32_t Id) {
    Fill(Id);
    cursor_->AppendRecord(record_.data());
  }
  bool Find(std::int32_t Id) {
    Fill(Id);
    return cursor_->ExactFind(record_.data(), nullptr);
  }
  TVARNEXDatabaseManager& Database() { return *db_; }
  TVARNEXCursor& Cursor() { return *cursor_; }
  TVARNEXEngineManager& Engine() { return engine_; }

 private:
  void Fill(std::int32_t Id) {
    cursor_->InitRecord(record_.data());
    const std::int32_t code = Id % 97;
    const std::string name = "PC-" + std::to_string(Id * 7919 % 100003);
    cursor_->PutField(1, record_.data(), &Id);
    cursor_->PutField(2, record_.data(), name.c_str());
    cursor_->PutField(3, record_.data(), &code);
  }

  testing::ScratchDir dir_;
  TVARNEXEngineManager engine_;
  TVARNEXSessionManager* session_ = nullptr;
  TVARNEXDatabaseManager* db_ = nullptr;
  std::unique_ptr<TVARNEXCursor> cursor_;
  std::vector<std::uint8_t> record_;
};

// Mode 0: plain; 1: the session forces a flush of every write; 2: rows of one transaction.
void BM_AppendRecord(benchmark::State& state) {
  const auto mode = state.range(0);
  Bench b(mode == 1);
  if (mode == 2) b.Database().StartTransaction(false, {});
  std::int32_t id = 0;
  for (auto _ : state) b.Append(++id);
  if (mode == 2) b.Database().CommitTransaction(false, true, false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendRecord)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);

void BM_FindByUniqueKey(benchmark::State& state) {
  const auto rows = static_cast<std::int32_t>(state.range(0));
  Bench b(false);
  for (std::int32_t id = 1; id <= rows; ++id) b.Append(id);
  std::int32_t id = 0;
  for (auto _ : state) {
    id = id % rows + 1;
    if (!b.Find(id)) state.SkipWithError("key not found");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindByUniqueKey)->Arg(10000);

// Every row of "CODE = 5" (about 1 % of 10,000) in NAME order, per row shown; filter keys on
// (list: 1) or off (0: the walk over the index reads every key's record).
void BM_FilteredWalkInIndexOrder(benchmark::State& state) {
  Bench b(false);
  for (std::int32_t id = 1; id <= 10000; ++id) b.Append(id);
  b.Engine().FilterIndexThreshhold = state.range(0) != 0 ? 2 : 0;
  TVARNEXCursor& c = b.Cursor();
  c.SetIndexName("ByName");
  c.ActivateFilter(c.AddFilter("CODE = 5", nullptr, false, {}, false, true));
  if ((state.range(0) != 0) == c.FilterKeys().empty()) state.SkipWithError("filter keys not as asked");
  std::vector<std::uint8_t> r(c.RecordSize());
  std::int64_t rows = 0;
  for (auto _ : state) {
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == ReadOK) ++rows;
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_FilteredWalkInIndexOrder)->ArgName("list")->Arg(0)->Arg(1);

// The record hashes of 16 rows: CalcRecordHash one by one (batch: 0) or CalcRecordHashes
// (1); time per row.
void BM_RecordHashes(benchmark::State& state) {
  Bench b(false);
  constexpr std::size_t rows = 16;
  for (std::int32_t id = 1; id <= std::int32_t(rows); ++id) b.Append(id);
  TVARNEXCursor& c = b.Cursor();
  std::vector<std::vector<std::uint8_t>> images(rows, std::vector<std::uint8_t>(c.TableManager->RecordSize()));
  const std::uint8_t* records[rows];
  for (std::size_t k = 0; k < rows; ++k) {
    c.ReadRecord(std::int32_t(k + 1), false, false, images[k].data(), ReadDirectionNone);
    records[k] = images[k].data();
  }
  TMD5Digest digests[rows];
  for (auto _ : state) {
    if (state.range(0) != 0) {
      c.CalcRecordHashes(records, digests, rows);
    } else {
      for (std::size_t k = 0; k < rows; ++k) digests[k] = c.CalcRecordHash(records[k]);
    }
    benchmark::DoNotOptimize(digests);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * rows));
}
BENCHMARK(BM_RecordHashes)->ArgName("batch")->Arg(0)->Arg(1);

// Verification of 20,000 rows: every slot's hash, its keys in the three indexes, the trees;
// per row.
void BM_VerifyTable(benchmark::State& state) {
  Bench b(false);
  constexpr std::int32_t rows = 20000;
  for (std::int32_t id = 1; id <= rows; ++id) b.Append(id);
  b.Cursor().CloseCursor();
  TVARNEXCursor verify(&b.Database());
  verify.SetTableName("T");
  verify.Exclusive = true;
  for (auto _ : state)
    if (!verify.RepairTable(true, false, false, false, false, false)) state.SkipWithError("verification failed");
  state.SetItemsProcessed(std::int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_VerifyTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnex
