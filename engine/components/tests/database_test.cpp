#include "engine/components/varnexdb_database.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/components/varnexdb_session.h"
#include "engine/components/tests/refusal.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/db/sysutils.h"

namespace varnex {
namespace {

using platform::db::EDatabaseError;

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeEngineComponents();
    session = std::make_unique<TVARNEXSession>();
    session->SetSessionName("Work");
  }
  void TearDown() override {
    session.reset();
    FinalizeEngineComponents();
  }
  std::unique_ptr<TVARNEXDatabase> MemoryDatabase(const std::string& Name = "Memory") {
    auto db = std::make_unique<TVARNEXDatabase>(session.get());
    db->SetDatabaseName(Name);
    return db;
  }
  std::unique_ptr<TVARNEXSession> session;
};

TEST_F(DatabaseTest, NamesAndFoldersAreNormalised) {
  TVARNEXDatabase db(session.get());
  EXPECT_EQ(db.Session(), session.get());
  EXPECT_EQ(db.SessionName(), "Work");
  EXPECT_EQ(RefusalOf([&] { db.SetDatabaseName("C:/Data/Stock"); }),
            "Database name 'C:\\Data\\Stock' is not valid");
  EXPECT_EQ(db.DatabaseName(), "");
  db.Temporary = true;
  db.SetDatabaseName("C:/Data/Stock");
  EXPECT_EQ(db.DatabaseName(), "C:\\Data\\Stock");
  db.SetDirectory("C:\\Data\\\\");
  EXPECT_EQ(db.Directory(), "C:\\Data");
  db.SetRemoteDatabase("\\Stock/");
  EXPECT_EQ(db.RemoteDatabase(), "Stock");
}

TEST_F(DatabaseTest, ConnectsAndGuardsTransactions) {
  TVARNEXDatabase unnamed(session.get());
  EXPECT_EQ(RefusalOf([&] { unnamed.SetConnected(true); }), "Database name is missing");
  EXPECT_FALSE(session->Active());

  auto db = MemoryDatabase();
  int commits = 0;
  db->OnCommit = [&](TVARNEXDatabase*) { ++commits; };
  EXPECT_EQ(RefusalOf([&] { db->Commit(); }),
            "Cannot perform this operation on a closed database");
  db->SetConnected(true);
  ASSERT_NE(db->Handle(), nullptr);
  EXPECT_TRUE(session->Active());
  EXPECT_EQ(RefusalOf([&] { db->SetKeepTablesOpen(false); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(RefusalOf([&] { db->SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(RefusalOf([&] { db->Commit(); }), "Database 'Memory' has no active transaction");
  EXPECT_EQ(RefusalOf([&] { db->Rollback(); }), "Database 'Memory' has no active transaction");
  EXPECT_EQ(commits, 0);
  db->StartTransaction();
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(RefusalOf([&] { db->StartTransaction(); }),
            "Database 'Memory' already has an active transaction");
  db->Commit();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(commits, 1);
  db->SetConnected(false);
  EXPECT_EQ(db->Handle(), nullptr);
}

TEST_F(DatabaseTest, AnUnknownSessionNameFailsOnlyWhenConnecting) {
  auto db = MemoryDatabase();
  db->SetSessionName("Nope");
  EXPECT_EQ(db->Session(), session.get());
  EXPECT_EQ(RefusalOf([&] { db->SetConnected(true); }), "Session name 'Nope' is not valid");
  EXPECT_FALSE(db->Connected());
}

TEST_F(DatabaseTest, OpenDatabaseMakesTemporaryDatabasesThatCloseDatabaseFrees) {
  session->KeepConnections = false;
  TVARNEXDatabase* temp = session->OpenDatabase("Memory");
  EXPECT_TRUE(temp->Temporary);
  EXPECT_TRUE(temp->Connected());
  EXPECT_EQ(temp->Directory(), "");
  EXPECT_EQ(temp->RefCount(), 1);
  EXPECT_EQ(session->OpenDatabase("MEMORY"), temp);
  EXPECT_EQ(session->DatabaseCount(), 1);
  session->CloseDatabase(temp);
  EXPECT_EQ(session->DatabaseCount(), 1);
  session->CloseDatabase(temp);
  EXPECT_EQ(session->DatabaseCount(), 0);

  session->KeepConnections = true;
  temp = session->OpenDatabase("Memory");
  session->CloseDatabase(temp);
  EXPECT_TRUE(temp->Connected());
  EXPECT_TRUE(session->GetDatabaseNames().empty());
  session->DropConnections();
  EXPECT_EQ(session->DatabaseCount(), 0);

  EXPECT_TRUE(session->GetTableNames("Memory").empty());
  EXPECT_EQ(session->DatabaseCount(), 1);  // kept connected
}

TEST_F(DatabaseTest, OpenDatabaseOfAFolderMakesATemporaryDatabase) {
  testing::ScratchDir dir;
  session->KeepConnections = false;
  TVARNEXDatabase* temp = session->OpenDatabase(dir.Root());
  EXPECT_TRUE(temp->Temporary);
  EXPECT_TRUE(temp->Connected());
  EXPECT_EQ(session->FindDatabase(dir.Root()), temp);
  EXPECT_TRUE(session->GetTableNames(dir.Root()).empty());
  session->CloseDatabase(temp);
  EXPECT_EQ(session->DatabaseCount(), 0);
}

TEST_F(DatabaseTest, ANameTakesOverAnUnusedTemporaryDatabaseOnly) {
  TVARNEXDatabase* temp = session->OpenDatabase("Memory");
  session->CloseDatabase(temp);
  auto db = MemoryDatabase();
  EXPECT_EQ(session->DatabaseCount(), 1);
  EXPECT_EQ(session->FindDatabase("memory"), db.get());
  EXPECT_EQ(session->GetDatabaseNames(), std::vector<std::string>{"Memory"});
  TVARNEXDatabase second(session.get());
  EXPECT_EQ(RefusalOf([&] { second.SetDatabaseName("MEMORY"); }),
            "Database name 'MEMORY' already exists");
}

TEST_F(DatabaseTest, StoppingTheSessionClosesOrdinaryAndFreesTemporaryDatabases) {
  auto db = MemoryDatabase();
  db->SetConnected(true);
  (new TVARNEXDatabase(session.get()))->Temporary = true;
  EXPECT_EQ(session->DatabaseCount(), 2);
  session->SetActive(false);
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(session->DatabaseCount(), 1);
}

TEST_F(DatabaseTest, ADatabaseOutlivingItsSessionMovesToTheDefaultSession) {
  TVARNEXDatabase db0;  // bound to its session by name, not owned by it
  TVARNEXDatabase* db = &db0;
  EXPECT_EQ(db->Session(), DefaultSession());
  db->SetSessionName("Work");
  EXPECT_EQ(db->Session(), session.get());
  db->SetDatabaseName("Memory");
  db->SetConnected(true);
  session.reset();
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->Session(), DefaultSession());
  EXPECT_EQ(db->SessionName(), "");
  EXPECT_EQ(DefaultSession()->FindDatabase("Memory"), db);
}

}  // namespace
}  // namespace varnex
