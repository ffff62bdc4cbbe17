// The table component on a remote database against the same folder opened locally: browse,
// index switches, FindKey, Locate, ranges and edits give what the local table gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "engine/server/tests/server_fixture.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {
namespace {

using namespace platform::db;

// Runs one sequence of table operations on two table components and compares their position and
// fields as it goes. One table reaches the served folder through a loopback server and an
// encrypted remote session, the other opens the same folder directly. The fixture starts the
// server, then opens a session and a database for each side, and the tables find theirs by name.
// Rows are created through the local side, and since both tables work on one set of files, edits
// posted remotely can be read back locally.
constexpr const char* Served = "Stock";
constexpr int Rows = 10000;

class RemoteTable : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Start inside this call fills port_, so it must run before the remote session gets its port.
    served_ = StartServing(Served);
    InitializeEngineComponents();
    // The base fixture installed the transport only in its own engine_, which the server uses; the
    // engine behind the components is a different one.
    InstallRemoteTransport(*GetEngineInstance()->Handle());

    localSession_ = std::make_unique<TVARNEXSession>();
    localSession_->SetSessionName("Local");
    localDatabase_ = std::make_unique<TVARNEXDatabase>(localSession_.get());
    localDatabase_->SetDatabaseName("LocalDB");
    localDatabase_->SetDirectory(served_.string());
    localDatabase_->SetConnected(true);

    remoteSession_ = std::make_unique<TVARNEXSession>();
    remoteSession_->SetSessionName("Remote");
    remoteSession_->SetSessionType(stRemote);
    remoteSession_->SetRemotePort(port_);
    remoteSession_->SetRemoteUser("ann");
    remoteSession_->SetRemotePassword("pw-ann");
    remoteSession_->SetRemoteEncryption(true);
    // Must be the password Start gives the server as EncryptionPassword, because the login block
    // is ciphered with it.
    remoteSession_->SetRemoteEncryptionPassword(testing::WirePassword);
    remoteSession_->SetRemotePing(false);
    remoteSession_->Open();
    remoteDatabase_ = std::make_unique<TVARNEXDatabase>(remoteSession_.get());
    remoteDatabase_->SetDatabaseName("RemoteDB");
    // The remote side is addressed by the name the server knows the database by, not by a folder;
    // "RemoteDB" is only the name tables on this side use.
    remoteDatabase_->SetRemoteDatabase(Served);
    remoteDatabase_->SetConnected(true);
  }
  void TearDown() override {
    // Each database was built on a raw pointer to its session, so it goes first. All four go
    // before the base TearDown, which destroys the server and deletes the folder.
    remoteDatabase_.reset();
    remoteSession_.reset();
    localDatabase_.reset();
    localSession_.reset();
    FinalizeEngineComponents();
    ServerTest::TearDown();
  }
  // Returns a closed table, so that MakeItems can still define fields and indexes on it before
  // creating the files.
  std::unique_ptr<TVARNEXTable> Table(bool remote) {
    auto t = std::make_unique<TVARNEXTable>();
    t->SetSessionName(remote ? "Remote" : "Local");
    t->SetDatabaseName(remote ? "RemoteDB" : "LocalDB");
    t->SetTableName("Items");
    return t;
  }
  // A INTEGER (primary), B VARCHAR(20) (secondary S): A = 1..Rows, B = "name<A mod 997>".
  void MakeItems() {
    auto t = Table(false);
    t->FieldDefs().Add("A", ftInteger, 0, true);
    t->FieldDefs().Add("B", ftString, 20);
    t->IndexDefs().Add("S", "B", 0);
    t->IndexDefs().Add("P", "A", ixPrimary);
    t->CreateTable();
    t->Open();
    // 10000 = 10 * 997 + 30, so "name1" to "name30" occur 11 times and the other values 10 times.
    // Index S therefore holds runs of equal keys, whose order must also agree on both sides.
    for (int i = 1; i <= Rows; ++i) {
      t->Insert();
      t->FieldByName("A")->SetAsInteger(i);
      t->FieldByName("B")->SetAsString("name" + std::to_string(i % 997));
      t->Post();
    }
  }

  std::filesystem::path served_;
  std::unique_ptr<TVARNEXSession> localSession_, remoteSession_;
  std::unique_ptr<TVARNEXDatabase> localDatabase_, remoteDatabase_;
};

TEST_F(RemoteTable, BrowsesSearchesRangesAndEditsAsTheLocalTable) {
  MakeItems();
  auto remote = Table(true), local = Table(false);
  remote->Open();
  local->Open();
  std::vector<TVARNEXTable*> both = {remote.get(), local.get()};
  int differences = 0;
  // Reports a mismatch without ending the test and counts it, so that browse can stop early.
  auto same = [&](const char* what) {
    if (remote->Eof() != local->Eof() || remote->Bof() != local->Bof() || remote->RecNo() != local->RecNo() ||
        remote->FieldByName("A")->AsInteger() != local->FieldByName("A")->AsInteger() ||
        remote->FieldByName("B")->AsString() != local->FieldByName("B")->AsString()) {
      ADD_FAILURE() << what << ": remote A " << remote->FieldByName("A")->AsInteger() << " #" << remote->RecNo()
                    << ", local A " << local->FieldByName("A")->AsInteger() << " #" << local->RecNo();
      ++differences;
    }
  };
  auto browse = [&](const char* what, int limit) {
    for (TVARNEXTable* t : both) t->First();
    // Stops at the limit, at the local end, or once five differences have been counted over all
    // calls, which keeps a broken order from reporting thousands of rows. The check after the loop
    // compares the final state, such as Eof on both sides.
    for (int n = 0; n < limit && !local->Eof() && differences < 5; ++n) {
      same(what);
      for (TVARNEXTable* t : both) t->Next();
    }
    same(what);
  };
  EXPECT_EQ(remote->RecordCount(), Rows);
  browse("primary order", Rows + 1);
  // Index switches, then FindKey and Locate on each.
  for (TVARNEXTable* t : both) t->SetIndexName("S");
  browse("by B", 300);
  // "name77" is also the start of "name770", and "nothing" is in no row, so the result and
  // position after a failed search are compared too.
  for (const char* key : {"name77", "name770", "nothing"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(remote->FindKey({Variant(std::string(key))}), local->FindKey({Variant(std::string(key))}));
    same("FindKey by B");
  }
  for (TVARNEXTable* t : both) t->SetIndexName("");
  // First, middle and last key, then 10001, which does not exist.
  for (std::int32_t key : {1, 5000, Rows, Rows + 1}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(remote->FindKey({Variant(key)}), local->FindKey({Variant(key)}));
    same("FindKey by A");
  }
  // "NAME12" matches only when case is ignored. With loPartialKey "name120" to "name129" match as
  // well, yet in the order of A the first candidate stays A = 12.
  for (const char* value : {"NAME12", "name99"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(remote->Locate("B", Variant(std::string(value)), loCaseInsensitive),
              local->Locate("B", Variant(std::string(value)), loCaseInsensitive));
    same("Locate");
    EXPECT_EQ(remote->Locate("B", Variant(std::string(value)), loCaseInsensitive | loPartialKey),
              local->Locate("B", Variant(std::string(value)), loCaseInsensitive | loPartialKey));
    same("partial Locate");
  }
  // A range of A.
  for (TVARNEXTable* t : both) {
    // From here until ApplyRange the assignments to A set the bounds of the range, not a record.
    t->SetRangeStart();
    t->FieldByName("A")->SetAsInteger(100);
    t->SetRangeEnd();
    t->FieldByName("A")->SetAsInteger(200);
    t->ApplyRange();
  }
  // Both bounds belong to the range: 200 - 100 + 1 = 101.
  EXPECT_EQ(remote->RecordCount(), 101);
  EXPECT_EQ(remote->RecordCount(), local->RecordCount());
  browse("in the range", 200);
  for (TVARNEXTable* t : both) t->CancelRange();
  EXPECT_EQ(remote->RecordCount(), Rows);
  // An edit and an insert through the remote table are what the local one reads.
  ASSERT_TRUE(remote->FindKey({Variant(std::int32_t{42})}));
  remote->Edit();
  remote->FieldByName("B")->SetAsString("edited");
  remote->Post();
  remote->Insert();
  // 10005 lies beyond the keys MakeItems used, so the primary index has no duplicate.
  remote->FieldByName("A")->SetAsInteger(Rows + 5);
  remote->FieldByName("B")->SetAsString("inserted");
  remote->Post();
  // The local table stayed open while the remote one posted, so it is refreshed before it is
  // searched.
  local->Refresh();
  ASSERT_TRUE(local->FindKey({Variant(std::int32_t{42})}));
  EXPECT_EQ(local->FieldByName("B")->AsString(), "edited");
  ASSERT_TRUE(local->FindKey({Variant(std::int32_t{Rows + 5})}));
  EXPECT_EQ(local->FieldByName("B")->AsString(), "inserted");
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace varnex
