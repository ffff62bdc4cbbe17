// Rows per second through the table component (the importer's pattern: Insert/Post, then
// FindKey on a secondary index), next to the cursor's own append of the same rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "engine/storage/tests/storage_test_util.h"

namespace varnex {
namespace {

using namespace platform::db;

std::string NameOf(std::int32_t Id) { return "PC-" + std::to_string(Id * 7919 % 100003); }

// A session and database over a scratch folder, and table T: ID integer (primary), NAME
// varchar(40) (secondary ByName), CODE integer (secondary ByCode).
class Bench {
 public:
  Bench() {
    InitializeEngineComponents();
    session_ = std::make_unique<TVARNEXSession>();
    session_->SetSessionName("Bench");
    database_ = std::make_unique<TVARNEXDatabase>(session_.get());
    database_->SetDatabaseName("BenchDB");
    database_->SetDirectory(dir_.Root());
    database_->SetConnected(true);
    table_ = std::make_unique<TVARNEXTable>();
    table_->SetSessionName("Bench");
    table_->SetDatabaseName("BenchDB");
    table_->SetTableName("T");
    table_->FieldDefs().Add("ID", ftInteger, 0, true);
    table_->FieldDefs().Add("NAME", ftString, 40);
    table_->FieldDefs().Add("CODE", ftInteger);
    table_->IndexDefs().Add("", "ID", ixPrimary);
    table_->IndexDefs().Add("ByName", "NAME", 0);
    table_->IndexDefs().Add("ByCode", "CODE", 0);
    table_->CreateTable();
    table_->SetExclusive(true);
  }
  ~Bench() {
    table_.reset();
    database_.reset();
    session_.reset();
    FinalizeEngineComponents();
  }
  TVARNEXTable& Table() { return *table_; }
  TVARNEXDatabase& Database() { return *database_; }

 private:
  testing::ScratchDir dir_;
  std::unique_ptr<TVARNEXSession> session_;
  std::unique_ptr<TVARNEXDatabase> database_;
  std::unique_ptr<TVARNEXTable> table_;
};

void InsertRows(TVARNEXTable& t, std::int32_t From, std::int32_t Count) {
  TField* id = t.FieldByName("ID");
  TField* name = t.FieldByName("NAME");
  TField* code = t.FieldByName("CODE");
  for (std::int32_t i = From; i < From + Count; ++i) {
    t.Insert();
    id->SetAsInteger(i);
    name->SetAsString(NameOf(i));
    code->SetAsInteger(i % 97);
    t.Post();
  }
}

// Insert/Post through the table component; batches of state.range(0) rows.
void BM_TableInsertPost(benchmark::State& state) {
  Bench b;
  b.Table().Open();
  const auto batch = static_cast<std::int32_t>(state.range(0));
  std::int32_t next = 1;
  for (auto _ : state) {
    InsertRows(b.Table(), next, batch);
    next += batch;
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TableInsertPost)->Arg(1000)->Unit(benchmark::kMillisecond);

// The cursor's own append of the same rows, on the table component's cursor.
void BM_CursorAppend(benchmark::State& state) {
  Bench b;
  b.Table().Open();
  TVARNEXCursor& c = *b.Table().Handle();
  std::vector<std::uint8_t> r(c.RecordSize());
  const auto batch = static_cast<std::int32_t>(state.range(0));
  std::int32_t next = 1;
  for (auto _ : state) {
    for (std::int32_t i = next; i < next + batch; ++i) {
      c.InitRecord(r.data());
      const std::string name = NameOf(i);
      const std::int32_t code = i % 97;
      c.PutField(1, r.data(), &i);
      c.PutField(2, r.data(), name.c_str());
      c.PutField(3, r.data(), &code);
      c.AppendRecord(r.data());
    }
    next += batch;
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_CursorAppend)->Arg(1000)->Unit(benchmark::kMillisecond);

// FindKey on the secondary index ByName of a table of 10,000 rows.
void BM_TableFindKeySecondary(benchmark::State& state) {
  Bench b;
  b.Table().Open();
  constexpr std::int32_t Rows = 10000;
  InsertRows(b.Table(), 1, Rows);
  b.Table().SetIndexName("ByName");
  std::int32_t i = 0, found = 0;
  for (auto _ : state) {
    i = i % Rows + 1;
    found += b.Table().FindKey({Variant(NameOf(i))}) ? 1 : 0;
  }
  if (found != static_cast<std::int32_t>(state.iterations())) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableFindKeySecondary);

// The importer's catalogue look-up: FindKey on a two-field index that is not unique (product,
// version), table shared, inside a transaction as the import's (Arg 1) or outside one (Arg 0);
// few rows, so that the caches hold them.
void BM_TableFindKeyTwoFields(benchmark::State& state) {
  testing::ScratchDir dir;
  InitializeEngineComponents();
  {
    TVARNEXSession session;
    session.SetSessionName("Bench");
    TVARNEXDatabase database(&session);
    database.SetDatabaseName("BenchDB");
    database.SetDirectory(dir.Root());
    database.SetConnected(true);
    TVARNEXTable t;
    t.SetSessionName("Bench");
    t.SetDatabaseName("BenchDB");
    t.SetTableName("P");
    t.FieldDefs().Add("ID", ftInteger, 0, true);
    t.FieldDefs().Add("PRODUKT", ftString, 100);
    t.FieldDefs().Add("SWVERSION", ftString, 100);
    t.FieldDefs().Add("UNUSED", ftBoolean);
    t.IndexDefs().Add("", "ID", ixPrimary);
    t.IndexDefs().Add("Import", "PRODUKT;SWVERSION", 0);
    t.CreateTable();
    t.Open();
    const auto rows = static_cast<std::int32_t>(state.range(0));
    for (std::int32_t i = 1; i <= rows; ++i) {
      t.Insert();
      t.FieldByName("ID")->SetAsInteger(i);
      t.FieldByName("PRODUKT")->SetAsString("Program " + std::to_string(i));
      t.FieldByName("SWVERSION")->SetAsString(std::to_string(i % 7) + ".0");
      t.FieldByName("UNUSED")->SetAsBoolean(false);
      t.Post();
    }
    t.SetIndexName("Import");
    if (state.range(1)) database.StartTransaction();
    std::int32_t i = 0, found = 0;
    for (auto _ : state) {
      i = i % rows + 1;
      found += t.FindKey({Variant("Program " + std::to_string(i)), Variant(std::to_string(i % 7) + ".0")}) ? 1 : 0;
    }
    if (state.range(1)) database.Rollback();
    if (found != static_cast<std::int32_t>(state.iterations())) state.SkipWithError("a key was not found");
    state.SetItemsProcessed(state.iterations());
  }
  FinalizeEngineComponents();
}
BENCHMARK(BM_TableFindKeyTwoFields)->ArgNames({"rows", "transaction"})->Args({40, 0})->Args({40, 1});

}  // namespace
}  // namespace varnex
