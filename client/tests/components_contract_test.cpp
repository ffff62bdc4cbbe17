// What the client relies on of the engine's data-set components, checked against the built
// components: Locate while re-synchronising, Abort in a before-event, a filter change,
// FindKey with a pending edit, the 64-bit table size.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "engine/storage/varnexen_errors.h"
#include "platform/db/sysutils.h"
#include "platform/tests/test_support.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using platform::db::EAbort;
using platform::db::Variant;
using varnex::TVARNEXTable;

// A session and database over a scratch folder with table T (ID INTEGER primary, NAME
// VARCHAR(20)) holding the rows 1 "a" .. 5 "e".
class ComponentsContract : public ::testing::Test {
 protected:
  // The order matters: Table() names its session and database as text, so both must exist, with
  // the database open, before CreateTable runs.
  ComponentsContract() {
    varnex::InitializeEngineComponents();
    // The static counter gives each fixture a session name of its own within the process:
    // Contract1, then Contract2.
    static int n = 0;
    session_ = std::make_unique<varnex::TVARNEXSession>();
    session_->SetSessionName("Contract" + std::to_string(++n));
    database_ = std::make_unique<varnex::TVARNEXDatabase>(session_.get());
    database_->SetDatabaseName("C");
    database_->SetDirectory(dir_.path());
    database_->Open();
    t_ = Table();
    t_->FieldDefs().Add("ID", platform::db::ftInteger, 0, true);
    t_->FieldDefs().Add("NAME", platform::db::ftString, 20);
    // FindKey in these tests passes a single value and names no index; it is matched against ID
    // through this primary index.
    t_->IndexDefs().Add("", "ID", platform::db::ixPrimary);
    t_->CreateTable();
    t_->Open();
    // The name follows from the number: i = 3 gives 'a' + 2, so row 3 holds "c".
    for (int i = 1; i <= 5; ++i) t_->AppendRecord({Variant(i), Variant(std::string(1, static_cast<char>('a' + i - 1)))});
    t_->First();
  }
  // Explicit resets are needed because members are destroyed after this body, which would be after
  // the engine is finalised. The table goes before the database, and the database before the
  // session whose pointer it was given.
  ~ComponentsContract() override {
    t_.reset();
    database_.reset();
    session_.reset();
    varnex::FinalizeEngineComponents();
  }
  std::unique_ptr<TVARNEXTable> Table() {
    auto t = std::make_unique<TVARNEXTable>();
    t->SetSessionName(session_->SessionName());
    t->SetDatabaseName("C");
    t->SetTableName("T");
    return t;
  }
  int Id() const { return t_->FieldByName("ID")->AsInteger(); }
  // Reads through a second table object, so it sees posted data rather than t_'s pending edit and
  // leaves t_'s position alone.
  std::string NameOf(int id) {
    auto t = Table();
    t->Open();
    return t->FindKey({Variant(id)}) ? t->FieldByName("NAME")->AsString() : "<none>";
  }

  platform::testing::TempDir dir_;
  std::unique_ptr<varnex::TVARNEXSession> session_;
  std::unique_ptr<varnex::TVARNEXDatabase> database_;
  std::unique_ptr<TVARNEXTable> t_;
};

// The search finds the row, but re-reading it fails with 8709 (the record went away
// meanwhile): Locate answers false and raises nothing.
TEST_F(ComponentsContract, LocateWhileResynchronisingGivesFalse) {
  struct TGoneTable : TVARNEXTable {
    bool Armed = false;
    platform::db::TGetResult GetRecord(platform::db::TRecordBuffer Buffer, platform::db::TGetMode Mode,
                                       bool DoCheck) override {
      if (Armed) {
        // Disarmed before the throw, so exactly one read fails and later reads reach the real
        // GetRecord.
        Armed = false;
        throw varnex::EVARNEXEngineError(varnex::VARNEX_NOCURRREC);
      }
      return TVARNEXTable::GetRecord(Buffer, Mode, DoCheck);
    }
  } t;
  t.SetSessionName(session_->SessionName());
  t.SetDatabaseName("C");
  t.SetTableName("T");
  t.Open();
  // Armed as the search starts: the next read is the re-synchronisation on the found row.
  bool searching = true;
  // The handler captures searching by reference; clearing that flag later stops the arming without
  // replacing the handler.
  t.BeforeScroll = [&](platform::db::TDataSet*) { t.Armed = searching; };
  bool found = true;
  EXPECT_NO_THROW(found = t.Locate("NAME", Variant("d"), {}));
  EXPECT_FALSE(found);
  // Proves that the injected error was reached; otherwise false could just mean that nothing was
  // found.
  EXPECT_FALSE(t.Armed);
  searching = false;
  EXPECT_TRUE(t.Locate("NAME", Variant("d"), {}));
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 4);
  t.Close();
}

TEST_F(ComponentsContract, AbortInABeforeEventIsSilent) {
  int postErrors = 0;
  t_->OnPostError = [&](platform::db::TDataSet*, platform::db::EDatabaseError&, platform::db::TDataAction&) {
    ++postErrors;
  };
  t_->BeforePost = [](platform::db::TDataSet*) { platform::db::Abort(); };
  t_->Edit();
  t_->FieldByName("NAME")->SetAsString("x");
  EXPECT_THROW(t_->Post(), EAbort);
  // The aborted Post leaves the edit pending, which is why Cancel must come before the Delete
  // below.
  EXPECT_EQ(t_->State(), platform::db::dsEdit);
  t_->Cancel();
  t_->BeforePost = nullptr;
  t_->BeforeDelete = [](platform::db::TDataSet*) { platform::db::Abort(); };
  EXPECT_THROW(t_->Delete(), EAbort);
  EXPECT_EQ(postErrors, 0);
  EXPECT_EQ(t_->RecordCount(), 5);
  EXPECT_EQ(NameOf(1), "a");
  // The application's handler shows nothing for it.
  std::string shown;
  platform::db::SetApplicationExceptionHandler([&](const std::exception& e) {
    if (!dynamic_cast<const EAbort*>(&e)) shown = e.what();
  });
  try {
    // BeforeDelete is still set, so this aborts again. The handler is invoked within the catch
    // block, while the exception is still current.
    t_->Delete();
  } catch (...) {
    platform::db::HandleApplicationException();
  }
  // The handler refers to the local variable shown, so it must be removed before this function
  // returns.
  platform::db::SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(shown, "");
}

TEST_F(ComponentsContract, AFilterChangeEndsTheEditAndMovesToTheFirstRow) {
  t_->SetFilterText("ID > 1");
  t_->SetFiltered(true);
  EXPECT_EQ(Id(), 2);
  t_->Last();
  t_->Edit();
  t_->FieldByName("NAME")->SetAsString("E");
  // Changed while row 5 has an unposted "E": the edit is posted, not dropped, and the position
  // becomes ID 3, the first row above 2.
  t_->SetFilterText("ID > 2");
  EXPECT_EQ(t_->State(), platform::db::dsBrowse);
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(NameOf(5), "E");
  t_->Last();
  // Filtered stays true, but an empty text restricts nothing: all five rows are back and the
  // position goes from 5 to 1.
  t_->SetFilterText("");
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(t_->RecordCount(), 5);
}

TEST_F(ComponentsContract, FindKeyPostsAPendingEditAndCancelsAnUnchangedInsert) {
  t_->Edit();
  t_->FieldByName("NAME")->SetAsString("A");
  EXPECT_TRUE(t_->FindKey({Variant(4)}));
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(NameOf(1), "A");
  t_->Insert();
  // Leaves insert mode even though key 9 does not exist. The untouched new row is dropped, so the
  // count stays 5 instead of 6.
  EXPECT_FALSE(t_->FindKey({Variant(9)}));
  EXPECT_EQ(t_->State(), platform::db::dsBrowse);
  EXPECT_EQ(t_->RecordCount(), 5);
}

TEST_F(ComponentsContract, TableSizeIs64BitAndCountsEveryFileOfTheTable) {
  static_assert(std::is_same_v<decltype(t_->TableSize()), std::int64_t>);
  std::int64_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    if (e.path().stem() == "T" && e.path().extension() != ".lck") files += static_cast<std::int64_t>(e.file_size());
  // Without this check, a name pattern matching no file could let 0 equal 0 below.
  EXPECT_GT(files, 0);
  EXPECT_EQ(t_->TableSize(), files);
}

}  // namespace
}  // namespace client
