// The data-access layer's behavioural suite, run on the engine's data set over real tables.
#include "platform/db/tests/dataset_suite.h"

#include "engine/components/tests/engine_table.h"
#include "engine/components/varnexdb_table.h"

namespace varnex::testing {
namespace {

using platform::db::suite::SuiteRow;

// The folder of one test: owned by the test's owner component, which frees it after the data
// sets it made (components go last to first).
class FolderHolder : public TComponent {
 public:
  using TComponent::TComponent;
  EngineFolder folder;
};

EngineFolder& FolderOf(TComponent* Owner) {
  for (int i = 0; i < Owner->ComponentCount(); ++i)
    if (auto* h = dynamic_cast<FolderHolder*>(Owner->Components(i))) return h->folder;
  return (new FolderHolder(Owner))->folder;
}

// The rows in a new table of the test's folder; its name.
std::string MakeSuiteTable(EngineFolder& f, const std::vector<SuiteRow>& Rows) {
    static int tables = 0;
    const std::string name = "suite" + std::to_string(++tables);
    f.CreateTable(name,
                  {FieldDef(1, "ID", IntegerType, 0, true), FieldDef(2, "NAME", StringType, 30),
                   FieldDef(3, "PARENT", IntegerType)},
                  {IndexDef("", {1}, true), IndexDef("ByParent", {3}, false)});
    {
      auto* c = new TVARNEXCursor(f.database->Handle());
      auto free = platform::ScopeGuard([&] { delete c; });
      c->SetTableName(name);
      c->OpenCursor();
      std::vector<std::uint8_t> r(c->RecordSize());
      for (const SuiteRow& row : Rows) {
        c->InitRecord(r.data());
        std::int32_t v = row.id;
        c->PutField(1, r.data(), &v);
        char text[31] = {};
        std::memcpy(text, row.name.data(), std::min<std::size_t>(row.name.size(), 30));
        c->PutField(2, r.data(), text);
        v = row.parent;
        c->PutField(3, r.data(), &v);
        c->AppendRecord(r.data());
      }
      c->CloseCursor();
    }
    return name;
}

struct EngineFactory {
  static TDataSet* Make(TComponent* Owner, const std::vector<SuiteRow>& Rows) {
    EngineFolder& f = FolderOf(Owner);
    return new TTestTable(Owner, f.database.get(), MakeSuiteTable(f, Rows));
  }
  // The detail follows its master through a range on the PARENT index.
  static void LinkDetail(TDataSet* Detail, TDataSource* Source) {
    auto* t = static_cast<TTestTable*>(Detail);
    t->SetMaster(Source, "ID");
    if (!t->Active()) t->Index = "ByParent";
  }
  static int MasterChanges(TDataSet* Detail) { return static_cast<TTestTable*>(Detail)->MasterChanges; }
};

// The table component, counting its master's changes.
class TSuiteTable : public TVARNEXTable {
 public:
  using TVARNEXTable::TVARNEXTable;
  int MasterChanges = 0;

 protected:
  void MasterChanged() override {
    ++MasterChanges;
    TVARNEXTable::MasterChanged();
  }
};

struct TableFactory {
  static TDataSet* Make(TComponent* Owner, const std::vector<SuiteRow>& Rows) {
    EngineFolder& f = FolderOf(Owner);
    auto* t = new TSuiteTable(Owner);
    t->SetSessionName(f.session->SessionName());
    t->SetDatabaseName(f.database->DatabaseName());
    t->SetTableName(MakeSuiteTable(f, Rows));
    return t;
  }
  static void LinkDetail(TDataSet* Detail, TDataSource* Source) {
    auto* t = static_cast<TSuiteTable*>(Detail);
    t->SetMasterFields("ID");
    t->SetMasterSource(Source);
    if (!t->Active()) t->SetIndexName("ByParent");
  }
  static int MasterChanges(TDataSet* Detail) { return static_cast<TSuiteTable*>(Detail)->MasterChanges; }
};

}  // namespace
}  // namespace varnex::testing

namespace platform::db::suite {
INSTANTIATE_TYPED_TEST_SUITE_P(Engine, DataSetSuite, ::testing::Types<varnex::testing::EngineFactory>);
INSTANTIATE_TYPED_TEST_SUITE_P(Table, DataSetSuite, ::testing::Types<varnex::testing::TableFactory>);
}
