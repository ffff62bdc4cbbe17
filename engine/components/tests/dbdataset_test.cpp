#include "engine/components/varnexdb_dbdataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/components/tests/engine_table.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_table.h"

namespace varnex::testing {
namespace {

using namespace platform::db;

class DBDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVARNEXTable t;
    t.SetSessionName(f.session->SessionName());
    t.SetDatabaseName(f.database->DatabaseName());
    t.SetTableName("t");
    t.FieldDefs().Add("A", ftInteger);
    t.CreateTable();
  }
  EngineFolder f;
};

TEST_F(DBDataSetTest, UseFlagsHoldTheDatabase) {
  TVARNEXTable t;
  t.SetSessionName(f.session->SessionName());
  t.SetDatabaseName(f.database->DatabaseName());
  t.SetTableName("t");
  EXPECT_EQ(t.Database(), nullptr);
  EXPECT_FALSE(t.SetDatabaseUse(16, true));  // no such flag
  EXPECT_EQ(t.Database(), nullptr);

  t.Open();
  EXPECT_EQ(t.Database(), f.database.get());
  EXPECT_EQ(f.database->RefCount(), 1);
  EXPECT_FALSE(t.SetDatabaseUse(6, true));
  EXPECT_EQ(f.database->RefCount(), 1);  // not opened twice
  EXPECT_TRUE(t.SetDatabaseUse(6, false));
  EXPECT_EQ(t.Database(), f.database.get());  // flag 0 still holds it
  EXPECT_THROW(t.SetDatabaseName("Other"), EDatabaseError);
  t.Close();
  EXPECT_EQ(t.Database(), nullptr);
  EXPECT_EQ(f.database->RefCount(), 0);
  EXPECT_TRUE(f.database->Connected());  // the program's database stays connected
}

TEST_F(DBDataSetTest, AFolderNameMakesATemporaryDatabaseForTheUse) {
  f.session->KeepConnections = false;
  TVARNEXTable t;
  t.SetSessionName(f.session->SessionName());
  t.SetDatabaseName(f.dir.Root());
  t.SetTableName("t");
  t.Open();
  ASSERT_NE(t.Database(), nullptr);
  EXPECT_TRUE(t.Database()->Temporary);
  EXPECT_NE(f.session->FindDatabase(f.dir.Root()), nullptr);
  t.Close();
  EXPECT_EQ(f.session->FindDatabase(f.dir.Root()), nullptr);  // freed with the last use
}

TEST_F(DBDataSetTest, ProviderTransactions) {
  TVARNEXTable t;
  t.SetSessionName(f.session->SessionName());
  t.SetDatabaseName(f.database->DatabaseName());
  t.SetTableName("t");
  EXPECT_FALSE(t.PSInTransaction());
  t.PSStartTransaction();
  EXPECT_TRUE(t.PSInTransaction());
  EXPECT_TRUE(t.DatabaseUse(6));
  t.PSEndTransaction(true);
  EXPECT_FALSE(t.PSInTransaction());
  EXPECT_FALSE(t.DatabaseUse(6));
  EXPECT_EQ(t.Database(), nullptr);
  EXPECT_EQ(t.PSGetQuoteChar(), "\"");
  EXPECT_FALSE(t.PSIsSQLBased());
  EXPECT_EQ(t.PSGetTableName(), "t");
}

TEST_F(DBDataSetTest, UpdateActionsAndProviderUpdates) {
  const std::vector<std::pair<TUpdateAction, int>> responses = {
      {uaFail, 0}, {uaAbort, 1}, {uaRetry, 2}, {uaSkip, 3}, {uaApplied, 3}};
  for (const auto& [action, response] : responses) EXPECT_EQ(UpdateActionResponse(action), response) << action;

  TVARNEXTable t;
  EXPECT_FALSE(t.PSUpdateRecord(ukModify, &t));
  TUpdateKind seen = ukDelete;
  t.OnUpdateRecord = [&](TDataSet*, TUpdateKind Kind, TUpdateAction& Action) {
    seen = Kind;
    EXPECT_EQ(Action, uaFail);
    Action = uaApplied;
  };
  EXPECT_TRUE(t.PSUpdateRecord(ukInsert, &t));
  EXPECT_EQ(seen, ukInsert);
  t.OnUpdateRecord = [](TDataSet*, TUpdateKind, TUpdateAction& Action) { Action = uaSkip; };
  EXPECT_FALSE(t.PSUpdateRecord(ukModify, &t));

  EVARNEXEngineError lock(10258);
  std::unique_ptr<EUpdateError> first(t.PSGetUpdateException(lock, nullptr));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ErrorCode, 10258);
  std::unique_ptr<EUpdateError> second(t.PSGetUpdateException(lock, first.get()));
  EXPECT_EQ(second->PreviousError, 10258);
}

// Whatever ends the database's connection closes the tables still open on it first; the
// tables are then closed and freed without touching the manager's freed cursors.
TEST_F(DBDataSetTest, EndingTheConnectionClosesOpenTablesFirst) {
  struct Case {
    const char* name;
    bool folder;  // bound to a folder path: a temporary database
    std::function<void(EngineFolder&)> end;
  };
  const std::vector<Case> cases = {
      {"disconnect", false, [](EngineFolder& e) { e.database->SetConnected(false); }},
      {"session stop", false, [](EngineFolder& e) { e.session->SetActive(false); }},
      {"database freed", false, [](EngineFolder& e) { e.database.reset(); }},
      {"temporary, session stop", true, [](EngineFolder& e) { e.session->SetActive(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFolder e;
    {
      TVARNEXTable make;
      make.SetSessionName(e.session->SessionName());
      make.SetDatabaseName(e.database->DatabaseName());
      make.SetTableName("t");
      make.FieldDefs().Add("A", ftInteger);
      make.CreateTable();
    }
    auto t = std::make_unique<TVARNEXTable>();
    t->SetSessionName(e.session->SessionName());
    t->SetDatabaseName(c.folder ? e.dir.Root() : e.database->DatabaseName());
    t->SetTableName("t");
    t->Open();
    t->Insert();
    t->FieldByName("A")->SetAsInteger(1);
    t->Post();
    // A query reading the table and an edit left pending go with the connection too.
    auto q = std::make_unique<TVARNEXQuery>();
    q->SetSessionName(e.session->SessionName());
    q->SetDatabaseName(t->DatabaseName());
    q->SQL().SetText("SELECT * FROM t");
    q->Prepare();
    q->Open();
    t->Edit();
    c.end(e);
    EXPECT_FALSE(q->Active());
    EXPECT_FALSE(q->Prepared());
    q.reset();
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(t->Database(), nullptr);
    if (e.database) {
      t->Open();  // opens again through a fresh connection
      EXPECT_EQ(t->RecordCount(), 1);
      t->Close();
    }
    t.reset();
  }
}

}  // namespace
}  // namespace varnex::testing
