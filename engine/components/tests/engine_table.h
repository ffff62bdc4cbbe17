// Test tables for the data-set tests: a session and a database over a scratch folder, tables
// made through the cursor, and a data set that opens a table by name on a chosen index (what
// the table component will do), with the master link the shared data-set suite asks of every
// data set (filters, Locate and Lookup are the data set's own).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_dataset.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/db/datalinks.h"
#include "platform/db/dbcommon.h"
#include "platform/db/dbconsts.h"
#include "platform/scope_guard.h"

namespace varnex::testing {

using namespace platform::db;

// Engine data types.
inline constexpr std::uint8_t StringType = 1, BlobType = 3, IntegerType = 6;

inline TVARNEXFieldDefinition FieldDef(std::uint16_t Num, const std::string& Name, std::uint8_t Type,
                                       std::uint16_t Length = 0, bool Required = false, std::uint8_t SubType = 0) {
  TVARNEXFieldDefinition d{};
  d.FieldNum = Num;
  d.FieldName.Set(Name);
  d.DataType = Type;
  d.SubType = SubType;
  d.Length = Length;
  d.Required = Required ? 1 : 0;
  return d;
}

inline TVARNEXIndexDefinition IndexDef(const std::string& Name, std::vector<std::uint16_t> Fields, bool Unique) {
  TVARNEXIndexDefinition d{};
  d.IndexName.Set(Name);
  d.KeyUnique = Unique ? 1 : 0;
  for (std::size_t k = 0; k < Fields.size(); ++k) d.KeyFields[k] = Fields[k];
  return d;
}

// A session "Tests" and a connected database over a scratch folder.
class EngineFolder {
 public:
  EngineFolder() {
    InitializeEngineComponents();
    session = std::make_unique<TVARNEXSession>();
    session->SetSessionName("Tests" + std::to_string(++Count()));
    database = std::make_unique<TVARNEXDatabase>(session.get());
    database->SetDatabaseName("DB" + std::to_string(Count()));
    database->SetDirectory(dir.Root());
    database->SetConnected(true);
  }
  ~EngineFolder() {
    database.reset();
    session.reset();
    FinalizeEngineComponents();
  }
  // A data set component bound to this session and database.
  template <class D>
  std::unique_ptr<D> Bound() const {
    auto d = std::make_unique<D>();
    d->SetSessionName(session->SessionName());
    d->SetDatabaseName(database->DatabaseName());
    return d;
  }
  // Primary index on the first index's fields; the others secondary.
  void CreateTable(const std::string& Name, std::vector<TVARNEXFieldDefinition> Fields,
                   std::vector<TVARNEXIndexDefinition> Indexes) {
    auto* c = new TVARNEXCursor(database->Handle());
    auto free = platform::ScopeGuard([&] { delete c; });
    c->SetTableName(Name);
    c->Exclusive = true;
    std::vector<TVARNEXIndexDefinition> all;
    for (auto& d : Indexes) all.push_back(d);
    if (!all.empty()) all[0].IndexName.Set("");
    if (all.empty()) all.push_back(TVARNEXIndexDefinition{});
    const auto secondary = static_cast<std::uint8_t>(all.size() - 1);
    all.resize(32, TVARNEXIndexDefinition{});
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false,
                   static_cast<std::uint16_t>(Fields.size()), Fields, secondary, all, false);
  }
  static int& Count() {
    static int n = 0;
    return n;
  }
  ScratchDir dir;
  std::unique_ptr<TVARNEXSession> session;
  std::unique_ptr<TVARNEXDatabase> database;
};

// A data set on one table of a database, on the primary index or IndexName.
class TTestTable : public TVARNEXDataSet {
 public:
  TTestTable(TComponent* Owner, TVARNEXDatabase* Database, std::string Table, std::string Index = "")
      : TVARNEXDataSet(Owner), Index(std::move(Index)), FDatabase(Database), FTable(std::move(Table)) {
    FMasterLink.OnMasterChange = [this](TMasterDataLink*) {
      ++MasterChanges;
      if (!Active()) return;
      CheckBrowseMode();
      ApplyMaster();
      First();
    };
  }
  ~TTestTable() override {
    Destroying();
    Close();
    FMasterLink.SetDataSource(nullptr);
  }
  // The index opened on (empty: the primary index).
  std::string Index;
  bool Exclusive = false;
  int MasterChanges = 0;
  using TVARNEXDataSet::ClearCursorRange;

  void SetMaster(TDataSource* Source, const std::string& MasterFields) {
    if (Source && IsLinkedTo(Source)) DatabaseError(SCircularDataLink, this);
    FMasterLink.SetFieldNames(MasterFields);
    FMasterLink.SetDataSource(Source);
  }
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

 protected:
  TVARNEXCursor* AcquireCursor() override {
    auto* c = new TVARNEXCursor(FDatabase->Handle());
    auto free = OnFailure([&] { delete c; });
    c->SetTableName(FTable);
    c->Exclusive = Exclusive;
    c->OpenCursor();
    return c;
  }
  void ApplyIndex() override {
    if (Index.empty())
      Handle()->SetIndexPos(0);
    else
      Handle()->SetIndexName(Index);
    GetIndexInfo();
  }
  void InternalOpen() override {
    TVARNEXDataSet::InternalOpen();
    ApplyMaster();
  }

 private:
  void ApplyMaster() {
    if (!Handle() || !FMasterLink.Active() || FMasterLink.Fields().empty()) return;
    ApplyMasterRange(FMasterLink.Fields());
    ApplyCursorRange();
  }

  TVARNEXDatabase* FDatabase;
  std::string FTable;
  TMasterDataLink FMasterLink{this};
};

}  // namespace varnex::testing
