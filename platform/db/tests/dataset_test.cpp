/*
 * Runs the shared data set suite against the in-memory vector data set; the factory builds one
 * from suite rows, ties a detail to its master's source and reads the detail's count of master
 * changes.
 */
#include "dataset_suite.h"
#include "vector_dataset.h"

namespace platform::db::suite {
namespace {

using testing::TVectorDataSet;

struct VectorFactory {
  static TDataSet* Make(TComponent* owner, const std::vector<SuiteRow>& rows) {
    auto* ds = new TVectorDataSet(owner, {{"ID", ftInteger, 0, true}, {"NAME", ftString, 30}, {"PARENT", ftInteger}});
    std::vector<std::vector<Variant>> values;
    for (const SuiteRow& r : rows)
      values.push_back({Variant(int32_t{r.id}), Variant(r.name), Variant(int32_t{r.parent})});
    ds->SetRows(values);
    return ds;
  }
  // The casts here and below hold only for data sets that Make built.
  static void LinkDetail(TDataSet* detail, TDataSource* source) {
    static_cast<TVectorDataSet*>(detail)->SetMaster(source, "ID", "PARENT");
  }
  static int MasterChanges(TDataSet* detail) {
    return static_cast<TVectorDataSet*>(detail)->MasterChangeCount();
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Vector, DataSetSuite, ::testing::Types<VectorFactory>);

}  // namespace platform::db::suite
