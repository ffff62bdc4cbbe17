/*
 * Drives the table component against real files in a temporary folder, from creating and altering
 * tables through searching, filtering and maintenance to cached updates. The fixture owns the
 * folder, session and database, and its helpers hand out closed tables bound to them or filled
 * two-column ones. Many tests open a second component on the same table to see what was really
 * stored, apart from the first one's own state. Structural calls such as rename, optimize, verify
 * and repair need the table closed, which is why Close and Open frame so many steps. Expected
 * failures are checked by exception type, followed by a look at whether position, rows or files
 * stayed as they were.
 */
#include "engine/components/varnexdb_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "engine/components/tests/engine_table.h"
#include "engine/components/varnexdb_recorddataset.h"
#include "engine/storage/varnexen_errors.h"
#include "platform/db/params.h"

namespace varnex::testing {
namespace {

using namespace platform::db;

// Bare file names without their folder, not descending into subfolders. Being a sorted set, two
// snapshots of the folder can be compared with ==.
std::set<std::string> FilesIn(const std::string& Dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) names.insert(e.path().filename().string());
  return names;
}

// The folder is a fixture member while the tables are locals of the test bodies, so the tables are
// destroyed before the folder they live in.
class TableTest : public ::testing::Test {
 protected:
  // Returns a closed component that only carries names. Nothing is checked or created here, so it
  // serves equally for a table that does not exist yet and for a second view of one that does.
  std::unique_ptr<TVARNEXTable> Table(const std::string& Name) {
    auto t = std::make_unique<TVARNEXTable>();
    t->SetSessionName(f.session->SessionName());
    t->SetDatabaseName(f.database->DatabaseName());
    t->SetTableName(Name);
    return t;
  }
  // A INTEGER (primary P), B VARCHAR(20) (secondary S), rows A = 1..N, B = "name<A>".
  std::unique_ptr<TVARNEXTable> MakeAB(const std::string& Name, int Rows,
                                       const std::vector<std::string>& Names = {}) {
    auto t = Table(Name);
    t->FieldDefs().Add("A", ftInteger, 0, true);
    t->FieldDefs().Add("B", ftString, 20);
    // The secondary goes in before the primary; the creation test depends on this order to show
    // that P is moved to the front.
    t->IndexDefs().Add("S", "B", 0);
    t->IndexDefs().Add("P", "A", ixPrimary);
    t->CreateTable();
    t->Open();
    for (int i = 1; i <= Rows; ++i) {
      t->Insert();
      t->FieldByName("A")->SetAsInteger(i);
      // Given names fill the first rows and generated ones the rest. With three names and ten
      // rows, row 3 gets Names[2] and row 4 gets "name4".
      t->FieldByName("B")->SetAsString(i <= static_cast<int>(Names.size()) ? Names[i - 1] : "name" + std::to_string(i));
      t->Post();
    }
    return t;
  }
  // Counts by walking, so an active filter or range limits the result, unlike a count taken from
  // the table header. The data set is left at its end, and callers must reposition before reading
  // fields.
  int Count(TDataSet& d) {
    int n = 0;
    for (d.First(); !d.Eof(); d.Next()) ++n;
    return n;
  }
  EngineFolder f;
};

TEST_F(TableTest, CreateFromDefinitionsPutsThePrimaryFirst) {
  auto t = MakeAB("ab", 0);
  t->Close();
  const auto files = FilesIn(f.dir.Root());
  EXPECT_TRUE(files.count("ab.dat")) << *files.begin();

  // The component keeps the primary first; the engine stores the primary unnamed.
  ASSERT_EQ(t->IndexDefs().Count(), 2);
  EXPECT_EQ(t->IndexDefs().Items(0)->Name(), "P");
  EXPECT_EQ(t->IndexDefs().Items(1)->Name(), "S");
  auto again = Table("ab");
  // Header reads of a closed table go through a temporary cursor.
  EXPECT_EQ(again->IndexPageSize(), 4096);
  EXPECT_EQ(again->UserMajorVersion(), 1);
  EXPECT_FALSE(again->Encrypted());
  EXPECT_EQ(again->Database(), nullptr);
  again->Open();
  // Marking the definitions as out of date makes Update read them from the table, so the checks
  // below see what the engine stored.
  again->IndexDefs().SetUpdated(false);
  again->IndexDefs().Update();
  ASSERT_EQ(again->IndexDefs().Count(), 2);
  EXPECT_EQ(again->IndexDefs().Items(0)->Name(), "");
  // Options is a set of bits, so the primary flag is tested with a mask and not by equality.
  EXPECT_TRUE(again->IndexDefs().Items(0)->Options() & ixPrimary);
  EXPECT_EQ(again->IndexDefs().Items(0)->Fields(), "A");
  EXPECT_EQ(again->IndexDefs().Items(1)->Name(), "S");
  ASSERT_EQ(again->FieldDefs().Count(), 2);
  EXPECT_EQ(again->FieldDefs().Items(1)->Name(), "B");
  EXPECT_EQ(again->FieldDefs().Items(1)->Size(), 20);
  EXPECT_TRUE(again->Exists());
  EXPECT_GT(again->TableSize(), 0);
}

TEST_F(TableTest, LimitsRefusedBeforeAnyFileIsMade) {
  // Define only fills in the definitions; the refusal has to come from CreateTable.
  struct Case {
    const char* What;
    std::function<void(TVARNEXTable&)> Define;
  };
  const std::vector<Case> cases = {
      {"two primaries",
       [](TVARNEXTable& t) {
         t.FieldDefs().Add("A", ftInteger);
         t.IndexDefs().Add("P1", "A", ixPrimary);
         t.IndexDefs().Add("P2", "A", ixPrimary);
       }},
      {"1025 fields",
       [](TVARNEXTable& t) {
         for (int i = 0; i < 1025; ++i) t.FieldDefs().Add("F" + std::to_string(i), ftInteger);
       }},
      {"31 secondary indexes",
       [](TVARNEXTable& t) {
         t.FieldDefs().Add("A", ftInteger);
         for (int i = 0; i < 31; ++i) t.IndexDefs().Add("S" + std::to_string(i), "A", 0);
       }},
  };
  const auto before = FilesIn(f.dir.Root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto t = Table("refused");
    c.Define(*t);
    EXPECT_THROW(t->CreateTable(), EDatabaseError);
    // Comparing the whole listing also catches a stray file under another name or a table left
    // half made.
    EXPECT_EQ(FilesIn(f.dir.Root()), before);
  }
}

TEST_F(TableTest, AlterNumbersNewFieldsAfterTheHighest) {
  {
    // The creating component goes out of scope before the alteration, so the second one has to
    // learn the seven fields from the table itself.
    auto t = Table("seven");
    for (int i = 1; i <= 7; ++i) t->FieldDefs().Add("F" + std::to_string(i), ftInteger);
    t->CreateTable();
  }
  auto t = Table("seven");
  t->FieldDefs().SetUpdated(false);
  t->FieldDefs().Update();
  ASSERT_EQ(t->FieldDefs().Count(), 7);
  // The added definitions are given no number. AlterTable continues after the highest existing
  // one, so with F1 to F7 present X becomes 8 and Y becomes 9.
  t->FieldDefs().Add("X", ftInteger);
  t->FieldDefs().Add("Y", ftString, 10);
  t->AlterTable();
  EXPECT_EQ(t->FieldDefs().Find("X")->FieldNo(), 8);
  EXPECT_EQ(t->FieldDefs().Find("Y")->FieldNo(), 9);
  t->Open();
  EXPECT_EQ(t->FieldByName("Y")->FieldNo(), 9);
  EXPECT_EQ(t->Fields().Count(), 9);
}

TEST_F(TableTest, FindKeyPostsFirstAndMissesWithoutScrolling) {
  auto t = MakeAB("keys", 50);
  int scrolls = 0;
  t->AfterScroll = [&](TDataSet*) { ++scrolls; };
  EXPECT_TRUE(t->FindKey({Variant(std::int32_t{42})}));
  EXPECT_EQ(t->FieldByName("A")->AsInteger(), 42);
  EXPECT_EQ(scrolls, 1);
  // A miss leaves the current record alone and fires no scroll event, so A still reads 42 and the
  // count stays at 1.
  EXPECT_FALSE(t->FindKey({Variant(std::int32_t{4242})}));
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(t->FieldByName("A")->AsInteger(), 42);

  t->Edit();
  t->FieldByName("B")->SetAsString("edited");
  // Searching while a record is being edited posts the edit first. Going back to key 42 below
  // proves the text was stored and not dropped.
  EXPECT_TRUE(t->FindKey({Variant(std::int32_t{7})}));
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_TRUE(t->FindKey({Variant(std::int32_t{42})}));
  EXPECT_EQ(t->FieldByName("B")->AsString(), "edited");

  // On the secondary index, by field names.
  t->SetIndexFieldNames("B");
  // Choosing the order by field names clears the index name; the two ways of selecting an index
  // replace each other.
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_TRUE(t->FindKey({Variant("name17")}));
  EXPECT_EQ(t->FieldByName("A")->AsInteger(), 17);
  // No index covers A followed by B, so there is nothing to select and the call raises.
  EXPECT_THROW(t->SetIndexFieldNames("A;B"), EDatabaseError);
}

TEST_F(TableTest, FindAnsiKeyFindsWhatFindKeyFindsForTheUtf8Form) {
  // Windows-1252 names: umlaut, euro sign, an undefined byte, a name cut at the field's size.
  const std::vector<std::string> names = {"M\xFCller", "\x80 5", "x\x81y", std::string(20, '\xE9')};
  std::vector<std::string> utf8;
  // The rows are stored in UTF-8, while the searches below pass the original bytes. Both forms
  // must lead to the same record.
  for (const std::string& n : names) utf8.push_back(AnsiToUtf8(n));
  auto t = Table("ansikeys");
  t->FieldDefs().Add("A", ftInteger, 0, true);
  t->FieldDefs().Add("B", ftString, 20);
  t->IndexDefs().Add("BA", "B;A", 0);
  t->IndexDefs().Add("P", "A", ixPrimary);
  t->CreateTable();
  t->Open();
  for (int i = 1; i <= 6; ++i)
    t->AppendRecord({Variant(std::int32_t{i}), Variant(i <= 4 ? utf8[i - 1] : "name" + std::to_string(i))});
  // The index covers B and then A, so a key needs both parts and a matching name alone is not
  // enough.
  t->SetIndexName("BA");
  int scrolls = 0;
  t->AfterScroll = [&](TDataSet*) { ++scrolls; };
  struct Case {
    std::string b, a;
    int found;  // A of the row found, 0: none
  };
  // The fourth key is 22 bytes long and matches once cut to the field's 20. The sixth pairs the
  // name of row 1 with the number of row 2, and the seventh is only the beginning of a name;
  // neither finds a row.
  const Case cases[] = {
      {names[0], "1", 1}, {names[1], "2", 2}, {names[2], "3", 3}, {names[3] + "\xE9\xE9", "4", 4},
      {"name5", "5", 5},  {names[0], "2", 0}, {"M\xFC", "1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b + "/" + c.a);
    // The views point into the case's strings, which outlive the search.
    const std::array<std::string_view, 2> key{c.b, c.a};
    const int before = scrolls;
    const bool by_bytes = t->FindAnsiKey(key);
    const std::int32_t a_bytes = t->FieldByName("A")->AsInteger();
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(t->FindKey({Variant(AnsiToUtf8(c.b)), Variant(c.a)}), by_bytes);
    // After a hit both searches stand on the same row; after a miss neither has moved. The two
    // missing keys come last and leave the table on row 5.
    EXPECT_EQ(t->FieldByName("A")->AsInteger(), a_bytes);
    EXPECT_EQ(by_bytes, c.found != 0);
    if (c.found) {
      EXPECT_EQ(a_bytes, c.found);
    }
    // Each successful search scrolls once, so the pair adds 2; a pair of misses adds nothing.
    EXPECT_EQ(scrolls - before, by_bytes ? 2 : 0);
  }
  // A value the key field cannot take fails as FindKey does, and leaves browse state.
  const std::array<std::string_view, 2> bad{names[0], "x"};
  // The second key part belongs to the integer field A, and "x" does not convert.
  EXPECT_THROW(t->FindAnsiKey(bad), EConvertError);
  EXPECT_THROW(t->FindKey({Variant(utf8[0]), Variant("x")}), EConvertError);
  EXPECT_EQ(t->State(), dsBrowse);
}

TEST_F(TableTest, RangesAndMasterDetail) {
  auto master = MakeAB("master", 3);
  auto detail = Table("detail");
  detail->FieldDefs().Add("ID", ftInteger);
  detail->FieldDefs().Add("PARENT", ftInteger);
  detail->IndexDefs().Add("", "ID", ixPrimary);
  detail->IndexDefs().Add("ByParent", "PARENT", 0);
  detail->CreateTable();
  detail->Open();
  // PARENT runs 1, 2, 3, 1, 2, 3 and so on, which gives each parent three rows: parent 3 owns IDs
  // 3, 6 and 9.
  for (int i = 1; i <= 9; ++i) detail->AppendRecord({Variant(std::int32_t{i}), Variant(std::int32_t{(i - 1) % 3 + 1})});
  detail->Close();

  // The master's field A is matched against the detail's active index, so the index on PARENT has
  // to be chosen before the link is used.
  detail->SetIndexName("ByParent");
  TDataSource source;
  source.SetDataSet(master.get());
  detail->SetMasterFields("A");
  detail->SetMasterSource(&source);
  master->First();
  detail->Open();
  EXPECT_EQ(Count(*detail), 3);
  for (detail->First(); !detail->Eof(); detail->Next()) EXPECT_EQ(detail->FieldByName("PARENT")->AsInteger(), 1);
  // Moving the master to A = 2 moves the detail's range with it, without reopening the detail.
  master->Next();
  detail->First();
  EXPECT_EQ(detail->FieldByName("PARENT")->AsInteger(), 2);
  detail->Append();
  // A record appended under a master starts with the linking field filled in, so it lands inside
  // the current range. That makes four rows for parent 2 below.
  EXPECT_EQ(detail->FieldByName("PARENT")->AsInteger(), 2);
  detail->FieldByName("ID")->SetAsInteger(100);
  detail->Post();
  EXPECT_EQ(Count(*detail), 4);
  TDataSource back;
  back.SetDataSet(detail.get());
  EXPECT_THROW(master->SetMasterSource(&back), EDatabaseError);  // circular

  detail->SetMasterSource(nullptr);
  detail->CancelRange();
  // Start and end are equal, so the range holds exactly the rows of parent 3. After it is
  // cancelled, the nine original rows and the appended one make 10.
  detail->SetRange({Variant(std::int32_t{3})}, {Variant(std::int32_t{3})});
  EXPECT_TRUE(detail->Ranged());
  EXPECT_EQ(Count(*detail), 3);
  detail->CancelRange();
  EXPECT_EQ(Count(*detail), 10);
}

TEST_F(TableTest, FiltersLocateAndLookup) {
  auto t = MakeAB("filters", 10, {"Jones", "Smith", "Brown"});
  // "A + 0": the cursor's index-optimised strict comparison on A is left out here.
  t->SetFilterText("A + 0 > 5");
  t->SetFiltered(true);
  EXPECT_EQ(Count(*t), 5);
  t->Last();
  // A new filter text takes effect at once while filtering is on and moves to the first match,
  // from row 10 back to row 9.
  t->SetFilterText("A + 0 > 8");
  EXPECT_EQ(t->FieldByName("A")->AsInteger(), 9);  // the first match
  // Text that does not parse is refused and the former filter stays in force, so rows 9 and 10 are
  // still the ones counted.
  EXPECT_THROW(t->SetFilterText("A >"), EDatabaseError);
  EXPECT_EQ(Count(*t), 2);
  EXPECT_EQ(t->FilterOptimizeLevel(), foNone);  // "A + 0" has no index
  t->SetFilterText("B = 'Smith'");
  // B = 'Smith' can be answered wholly from the index on B, in contrast to the computed expression
  // above.
  EXPECT_EQ(t->FilterOptimizeLevel(), foFull);
  EXPECT_EQ(Count(*t), 1);
  t->SetFilterText("A + 0 > 8");
  EXPECT_EQ(t->RecordCount(), 2);
  // With this engine-wide setting off, RecordCount ignores the filter and reports all 10 rows
  // instead of the 2 that match. It is switched back on straight away so that the rest of the test
  // counts as before.
  DefaultEngine()->SetFilterRecordCounts(false);
  EXPECT_EQ(t->RecordCount(), 10);
  DefaultEngine()->SetFilterRecordCounts(true);
  t->SetFiltered(false);
  EXPECT_EQ(Count(*t), 10);

  // FindNext applies the filter while the data set is not filtered.
  t->SetFilterText("A + 0 > 3");
  t->First();
  EXPECT_TRUE(t->FindNext());
  EXPECT_EQ(t->FieldByName("A")->AsInteger(), 4);
  EXPECT_TRUE(t->FindLast());
  EXPECT_EQ(t->FieldByName("A")->AsInteger(), 10);
  EXPECT_EQ(Count(*t), 10);

  // The two options together let "sm" match "Smith": one ignores case, the other accepts the
  // beginning of the value.
  EXPECT_TRUE(t->Locate("B", Variant("sm"), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(t->FieldByName("B")->AsString(), "Smith");
  // Lookup returns a value from another record without moving to it, and null when no record
  // matches. The current row is still Smith after either result.
  EXPECT_TRUE(t->Lookup("B", Variant("nobody"), "A").IsNull());
  EXPECT_EQ(t->FieldByName("B")->AsString(), "Smith");
  EXPECT_EQ(t->Lookup("B", Variant("Brown"), "A").AsInteger(), 3);
  EXPECT_EQ(t->FieldByName("B")->AsString(), "Smith");

  // Starts with one name and adds 128, giving 129 names.
  std::string many = "A";
  for (int i = 1; i < 129; ++i) many += ";A";
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"", "No fields specified for locate"}, {many, "Too many fields for locate"}};
  for (const auto& [fields, message] : refusals) {
    try {
      t->Locate(fields, Variant(std::int32_t{1}), 0);
      ADD_FAILURE() << message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_EQ(t->FieldByName("B")->AsString(), "Smith");
}

TEST_F(TableTest, FilterCallbackExceptionGoesToTheApplicationHandler) {
  auto t = MakeAB("callback", 4);
  std::vector<std::string> shown;
  SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  // The handler refers to the local list, so it must be removed before that list is destroyed. The
  // guard does this even when an assertion ends the test early.
  auto reset = platform::ScopeGuard([] { SetApplicationExceptionHandler(nullptr); });
  t->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    // The exception leaves before accept is assigned. It goes to the application handler and the
    // walk continues, with row 2 kept.
    if (d->FieldByName("A")->AsInteger() == 2) throw std::runtime_error("bad row");
    accept = d->FieldByName("A")->AsInteger() % 2 == 0;
  });
  t->SetFiltered(true);
  EXPECT_EQ(Count(*t), 2);  // 2 (the failing row is kept) and 4
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "bad row");
}

TEST_F(TableTest, TableNameWithAFolderAndIndexMaintenance) {
  MakeAB("cust", 5)->Close();
  TVARNEXTable t;
  t.SetSessionName(f.session->SessionName());
  const std::string path = f.dir.Root() + "/cust";
  // A name with a folder is split: the last part becomes the table name and the folder the
  // database name, so no database has to be set here.
  t.SetTableName(path);
  EXPECT_EQ(t.TableName(), "cust");
  EXPECT_EQ(t.DatabaseName(), f.dir.Root());
  t.SetExclusive(true);
  t.Open();
  EXPECT_EQ(Count(t), 5);
  EXPECT_EQ(t.PhysicalRecordCount(), 5);

  t.AddIndex("ByBDesc", "B", ixDescending);
  t.SetIndexName("ByBDesc");
  t.First();
  // Five rows named name1 to name5 in descending order begin with name5.
  EXPECT_EQ(t.FieldByName("B")->AsString(), "name5");
  t.DeleteIndex("ByBDesc");
  // Deleting the index in use also clears the selection. The table falls back to its primary
  // order, and First finds A = 1 again.
  EXPECT_EQ(t.IndexName(), "");
  t.First();
  EXPECT_EQ(t.FieldByName("A")->AsInteger(), 1);
  t.EmptyTable();
  EXPECT_EQ(Count(t), 0);
  EXPECT_THROW(t.DeleteTable(), EDatabaseError);
  t.Close();
  t.DeleteTable();
  EXPECT_FALSE(t.Exists());

  TVARNEXTable unnamed;
  // With no name set, asking for existence answers false and does not raise.
  EXPECT_FALSE(unnamed.Exists());
  EXPECT_EQ(unnamed.Database(), nullptr);
}

TEST_F(TableTest, NearestKeysLargeKeysAndGotoCurrent) {
  auto t = Table("big");
  t->FieldDefs().Add("K", ftLargeint, 0, true);
  t->FieldDefs().Add("N", ftInteger);
  t->IndexDefs().Add("", "K", ixPrimary);
  t->CreateTable();
  t->Open();
  // Two to the 40th plus 5 is 1099511627781, too large for 32 bits. A key cut short anywhere on
  // the way would fail the search below.
  const std::int64_t big = (std::int64_t{1} << 40) + 5;
  for (std::int64_t k : {std::int64_t{10}, std::int64_t{20}, big}) {
    t->Insert();
    t->FieldByName("K")->SetAsLargeInt(k);
    // The remainder fits the integer field: 10 and 20 stay as they are, and the large key gives
    // 781.
    t->FieldByName("N")->SetAsInteger(static_cast<std::int32_t>(k % 1000));
    t->Post();
  }
  EXPECT_TRUE(t->FindKey({Variant(big)}));
  EXPECT_EQ(t->FieldByName("K")->AsLargeInt(), big);

  int before = 0, after = 0;
  t->BeforeScroll = [&](TDataSet*) { ++before; };
  t->AfterScroll = [&](TDataSet*) { ++after; };
  // There is no 15, so the search stops at the next higher key, 20. Only the event after the move
  // fires.
  t->FindNearest({Variant(std::int64_t{15})});
  EXPECT_EQ(t->FieldByName("K")->AsLargeInt(), 20);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 1);
  // After SetKey the field assignment fills the search key and not the record; GotoKey then
  // searches for it.
  t->SetKey();
  t->FieldByName("K")->SetAsLargeInt(10);
  EXPECT_TRUE(t->GotoKey());
  EXPECT_EQ(t->FieldByName("N")->AsInteger(), 10);

  auto other = Table("big");
  other->Open();
  other->Last();
  // Takes over the other component's position, here the last and largest key. This needs both to
  // be on the same table, as the refusal below shows.
  t->GotoCurrent(*other);
  EXPECT_EQ(t->FieldByName("K")->AsLargeInt(), big);
  auto stranger = MakeAB("stranger", 1);
  EXPECT_THROW(t->GotoCurrent(*stranger), EDatabaseError);
}

TEST_F(TableTest, IndexProgressAndDataLossReachTheEvents) {
  // Rows 1 and 2 share the text "same" while name3 to name200 all differ, so a unique index on B
  // meets exactly one conflict.
  auto t = MakeAB("lossy", 200, {"same", "same"});
  t->Close();
  t->SetExclusive(true);
  std::vector<std::uint16_t> progress;
  std::vector<std::string> lost;
  t->OnIndexProgress = [&](TVARNEXTable* Sender, std::uint16_t Percent) {
    EXPECT_EQ(Sender, t.get());
    progress.push_back(Percent);
  };
  t->OnDataLost = [&](TVARNEXTable*, std::uint8_t, const std::string& Info, bool& Continue, bool&) {
    lost.push_back(Info);
    // Agreeing to continue lets the build go on without the duplicate record, which is how 200
    // rows become 199.
    Continue = true;
  };
  t->AddIndex("UniqueB", "B", ixUnique);  // closed: a temporary exclusive cursor
  EXPECT_EQ(lost.size(), 1u);
  EXPECT_FALSE(progress.empty());
  t->Open();
  EXPECT_EQ(t->RecordCount(), 199);  // the duplicate was given up

  // Without a handler the duplicate stops the build; the open table stays open and whole.
  auto d = MakeAB("dups", 3, {"x", "x"});
  d->Close();
  d->SetExclusive(true);
  d->Open();
  EXPECT_THROW(d->AddIndex("UniqueB", "B", ixUnique), EDatabaseError);
  EXPECT_TRUE(d->Active());
  EXPECT_EQ(Count(*d), 3);
  d->IndexDefs().Update();
  // Still just the primary and the index on B: the failed build leaves no definition behind.
  EXPECT_EQ(d->IndexDefs().Count(), 2);
}

TEST_F(TableTest, MaintenanceLocksAndDefaultPrimary) {
  auto t = MakeAB("old", 20);
  EXPECT_THROW(t->RenameTable("new"), EDatabaseError);  // open
  EXPECT_THROW(t->OptimizeTable(), EDatabaseError);
  t->LockTable();
  EXPECT_TRUE(t->TableIsLocked());
  t->UnlockTable();
  EXPECT_FALSE(t->TableIsLocked());
  EXPECT_TRUE(t->LockSemaphore(3));
  EXPECT_TRUE(t->UnlockSemaphore(3));
  t->Close();
  EXPECT_THROW(t->LockTable(), EDatabaseError);  // closed

  t->RenameTable("new");
  EXPECT_EQ(t->TableName(), "new");
  // Renaming moves the files too, so the old data file must be gone.
  EXPECT_FALSE(FilesIn(f.dir.Root()).count("old.dat"));
  int steps = 0;
  t->OnOptimizeProgress = [&](TVARNEXTable*, std::uint16_t) { ++steps; };
  t->OptimizeTable("S", true);
  t->Open();
  EXPECT_EQ(Count(*t), 20);
  // A key search after the rewrite shows that the primary index still leads to the right records.
  EXPECT_TRUE(t->FindKey({Variant(std::int32_t{13})}));

  // No index definitions: the engine's own primary index.
  auto plain = Table("plain");
  plain->FieldDefs().Add("X", ftString, 8);
  plain->CreateTable();
  plain->Open();
  plain->AppendRecord({Variant("b")});
  plain->AppendRecord({Variant("a")});
  plain->IndexDefs().Update();
  ASSERT_EQ(plain->IndexDefs().Count(), 1);
  EXPECT_EQ(plain->IndexDefs().Items(0)->Fields(), "RecordID");
  plain->First();
  // The order is by RecordID, so "b", appended first, comes before "a".
  EXPECT_EQ(plain->FieldByName("X")->AsString(), "b");
}

TEST_F(TableTest, ProviderKeysOrderIndexesAndParams) {
  auto t = MakeAB("provider", 6);
  EXPECT_EQ(t->PSGetKeyFields(), "A");
  // Without a chosen index the default order is the primary's. Once S is selected, the same call
  // returns S.
  auto order = t->PSGetDefaultOrder();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->Fields(), "A");
  t->SetIndexName("S");
  order = t->PSGetDefaultOrder();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->Name(), "S");
  // The argument filters by option: ixPrimary selects the one primary, 0 returns both indexes.
  EXPECT_EQ(t->PSGetIndexDefs(ixPrimary)->Count(), 1);
  EXPECT_EQ(t->PSGetIndexDefs(0)->Count(), 2);

  // Parameters are matched against the active index, so the table goes back to the primary on A
  // before a parameter named A can narrow it to row 4. The empty list further down lifts that
  // limit.
  t->SetIndexName("");
  TParams params;
  params.CreateParam(ftInteger, "A", ptInput)->SetValue(Variant(std::int32_t{4}));
  t->PSSetParams(&params);
  EXPECT_EQ(Count(*t), 1);
  EXPECT_EQ(t->FieldByName("A")->AsInteger(), 4);
  TParams none;
  t->PSSetParams(&none);
  EXPECT_EQ(Count(*t), 6);
}

TEST_F(TableTest, TextIndexDefinitionAndParameters) {
  auto t = Table("notes");
  t->FieldDefs().Add("ID", ftInteger);
  t->FieldDefs().Add("NOTE", ftString, 100);
  t->FieldDefs().Add("MEMO", ftMemo);
  const std::vector<std::string> stop = {"and", "the"};
  t->CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "NOTE;MEMO", &stop, " ,.", "");
  EXPECT_EQ(t->TextIndexFields(), "NOTE;MEMO");
  EXPECT_EQ(t->TextIndexStopWords(), stop);
  // Checked by membership and not as a whole string: the comma must separate words and a letter
  // must not.
  const std::string spaces = t->TextIndexSpaceChars();
  EXPECT_NE(spaces.find(','), std::string::npos);
  EXPECT_EQ(spaces.find('a'), std::string::npos);

  auto plain = MakeAB("plainnotes", 1);
  EXPECT_EQ(plain->TextIndexFields(), "");
}

TEST_F(TableTest, ReadOnlyAndNamesOfAnOpenTable) {
  MakeAB("ro", 2)->Close();
  auto t = Table("ro");
  t->SetReadOnly(true);
  t->Open();
  // Read-only was set while the table was closed and takes effect with the open. Name and
  // exclusive mode are likewise fixed until it is closed again.
  EXPECT_FALSE(t->CanModify());
  EXPECT_THROW(t->Edit(), EDatabaseError);
  EXPECT_THROW(t->SetTableName("other"), EDatabaseError);
  EXPECT_THROW(t->SetExclusive(true), EDatabaseError);
  t->SetTableName("ro");  // the same name: nothing to check
  EXPECT_EQ(t->FullTableName(), AddTrailingBackslash(f.database->Directory()) + "ro");
  t->Close();
  t->SetTableName("");
  EXPECT_THROW(t->Open(), EDatabaseError);  // "Missing table name"
}

// The importer's path: CSV rows through Insert/Post give what sqlite3 holds after .import.
TEST_F(TableTest, BulkInsertMatchesSqliteImportOfTheSameCsv) {
  // The comparison needs the sqlite3 command line tool; without it the test is skipped and not
  // failed.
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 missing";
  const std::string csv = f.dir.Root() + "/rows.csv";
  {
    std::ofstream out(csv);
    // Row 13 becomes "13,PC-2944,13", since 13 * 7919 = 102947 and the remainder by 100003 is
    // 2944. As 100003 is prime, no two of the 10000 names are equal, which the search by name at
    // the end depends on. The largest product, 79190000, fits an int.
    for (int i = 1; i <= 10000; ++i)
      out << i << ",PC-" << (i * 7919 % 100003) << "," << (i % 97) << "\n";
  }
  auto t = Table("bulk");
  t->FieldDefs().Add("ID", ftInteger, 0, true);
  t->FieldDefs().Add("NAME", ftString, 40);
  t->FieldDefs().Add("QTY", ftInteger);
  t->IndexDefs().Add("", "ID", ixPrimary);
  t->IndexDefs().Add("ByName", "NAME", 0);
  t->CreateTable();
  t->Open();
  {
    std::ifstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
      // Splitting at the first two commas is enough because the generated rows contain no quotes
      // and no commas inside a value.
      const std::size_t a = line.find(','), b = line.find(',', a + 1);
      t->Insert();
      t->FieldByName("ID")->SetAsInteger(std::stoi(line.substr(0, a)));
      t->FieldByName("NAME")->SetAsString(line.substr(a + 1, b - a - 1));
      t->FieldByName("QTY")->SetAsInteger(std::stoi(line.substr(b + 1)));
      t->Post();
    }
  }
  std::vector<std::string> ours;
  for (t->First(); !t->Eof(); t->Next())
    ours.push_back(t->FieldByName("ID")->AsString() + "|" + t->FieldByName("NAME")->AsString() + "|" +
                   t->FieldByName("QTY")->AsString());
  // Both sides are sorted as text, so the comparison does not depend on the order in which either
  // store returns its rows.
  std::sort(ours.begin(), ours.end());

  const std::string db = f.dir.Root() + "/peer.sqlite";
  // CSV mode governs how the file is read. Switching to list mode afterwards prints the columns
  // separated by "|", the same form as the rows collected above.
  const std::string cmd = "sqlite3 " + db + " 'CREATE TABLE r(ID INTEGER, NAME TEXT, QTY INTEGER);' '.mode csv' '.import " +
                          csv + " r' '.mode list' 'SELECT ID, NAME, QTY FROM r;'";
  std::vector<std::string> theirs;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  // fgets keeps the line end, which is stripped before the comparison. A row such as
  // "13|PC-2944|13" is far shorter than the buffer, so one read gives one whole row.
  while (std::fgets(buf, sizeof buf, p)) {
    std::string l(buf);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    theirs.push_back(l);
  }
  ASSERT_EQ(pclose(p), 0);
  std::sort(theirs.begin(), theirs.end());
  ASSERT_EQ(ours.size(), 10000u);
  EXPECT_EQ(ours, theirs);
  t->SetIndexName("ByName");
  // 4242 * 7919 leaves 91393, so this looks for PC-91393 and must arrive at ID 4242.
  EXPECT_TRUE(t->FindKey({Variant("PC-" + std::to_string(4242 * 7919 % 100003))}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 4242);
}

// One "A|B" string per visible row in the current order, so it needs a table with those two
// fields. Like Count, it leaves the data set at its end.
std::vector<std::string> Rows(TDataSet& d) {
  std::vector<std::string> rows;
  for (d.First(); !d.Eof(); d.Next())
    rows.push_back(d.FieldByName("A")->AsString() + "|" + d.FieldByName("B")->AsString());
  return rows;
}

TEST_F(TableTest, VerifyFindsDamageThatRepairFixes) {
  auto t = MakeAB("damaged", 5);
  EXPECT_THROW(t->VerifyTable(), EDatabaseError);  // open
  EXPECT_THROW(t->RepairTable(), EDatabaseError);
  EXPECT_THROW(t->UpgradeTable(), EDatabaseError);
  t->Close();
  std::vector<std::string> log;
  std::vector<std::string> steps;
  t->OnVerifyLog = [&](TVARNEXTable* Sender, const std::string& Line) {
    EXPECT_EQ(Sender, t.get());
    log.push_back(Line);
  };
  t->OnVerifyProgress = [&](TVARNEXTable*, const std::string& Step, std::uint16_t) { steps.push_back(Step); };
  EXPECT_TRUE(t->VerifyTable());
  // Counts over everything logged so far, so the log has to be cleared before each new
  // verification.
  auto findings = [&] {
    return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("corrupt") != l.npos; });
  };
  EXPECT_EQ(findings(), 0);
  EXPECT_FALSE(log.empty());
  EXPECT_FALSE(steps.empty());
  EXPECT_FALSE(t->DatabaseUse(3));

  // Flip a byte of the last record's text.
  const std::string path = f.dir.Root() + "/damaged.dat";
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t at = bytes.rfind("name5");
  ASSERT_NE(at, std::string::npos);
  // Offset 4 is the digit, turning "name5" into "name9". The length stays the same, so nothing
  // else in the file moves and only the content is wrong.
  bytes[at + 4] = '9';
  // The temporary stream closes at the end of the statement, so the damaged bytes are written out
  // before the table is verified.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  log.clear();
  EXPECT_FALSE(t->VerifyTable());
  EXPECT_EQ(findings(), 1);
  std::vector<std::string> repairLog;
  t->OnRepairLog = [&](TVARNEXTable*, const std::string& Line) { repairLog.push_back(Line); };
  t->RepairTable();
  EXPECT_EQ(std::count_if(repairLog.begin(), repairLog.end(),
                          [](const std::string& l) { return l.find("error fixed") != l.npos; }),
            1);
  log.clear();
  EXPECT_TRUE(t->VerifyTable());
  EXPECT_EQ(findings(), 0);
  t->Open();
  // The repair keeps the damaged record: all five rows are still there.
  EXPECT_EQ(Count(*t), 5);

  // A current table is left alone by the upgrade.
  t->Close();
  std::vector<std::string> upgradeLog;
  t->OnUpgradeLog = [&](TVARNEXTable*, const std::string& Line) { upgradeLog.push_back(Line); };
  t->UpgradeTable();
  EXPECT_FALSE(upgradeLog.empty());
  t->Open();
  EXPECT_EQ(Count(*t), 5);
}

TEST_F(TableTest, CopyStreamsAndDelimitedFilesCarryTheRows) {
  auto t = MakeAB("source", 6);
  const std::vector<std::string> rows = Rows(*t);
  int copySteps = 0;
  t->OnCopyProgress = [&](TVARNEXTable*, std::uint16_t) { ++copySteps; };
  t->CopyTable("", "copied");
  EXPECT_GT(copySteps, 0);
  auto copied = Table("copied");
  copied->SetExclusive(true);
  copied->Open();
  EXPECT_EQ(Rows(*copied), rows);
  copied->EmptyTable();

  // A stream replaces what the stream held; loading resynchronises the open table.
  TMemoryStream stream;
  // The old content is deliberately longer than the saved table. If saving merely wrote over the
  // beginning, the size would stay at 5000.
  const std::string junk(5000, 'x');
  stream.WriteBuffer(junk.data(), static_cast<std::int32_t>(junk.size()));
  t->SaveToStream(stream);
  EXPECT_LT(stream.Size(), 5000);
  copied->First();
  EXPECT_TRUE(copied->Eof());
  copied->LoadFromStream(stream);
  EXPECT_FALSE(copied->Eof());
  EXPECT_EQ(Rows(*copied), rows);

  // A closed table saves through a temporary cursor.
  t->Close();
  TMemoryStream again;
  t->SaveToStream(again);
  // Saving the same rows from an open and from a closed table must give identical bytes.
  EXPECT_EQ(again.Bytes(), stream.Bytes());

  // Export read back by import into an empty copy.
  const std::string file = f.dir.Root() + "/rows.txt";
  t->ExportTable(file, ',', true);
  copied->EmptyTable();
  copied->ImportTable(file, ',', true);
  EXPECT_EQ(Rows(*copied), rows);

  // An import list naming a field the table lacks leaves that column unassigned.
  const std::string bare = f.dir.Root() + "/bare.txt";
  // Values go to the listed names by position: 7 to A, "zzz" to a name without a field, "seven" to
  // B. Key 7 is free, as the imported rows end at 6.
  std::ofstream(bare) << "7,zzz,seven\r\n";
  const std::vector<std::string> names{"A", "NOPE", "B"};
  copied->ImportTable(bare, ',', false, &names);
  EXPECT_TRUE(copied->FindKey({Variant(std::int32_t{7})}));
  EXPECT_EQ(copied->FieldByName("B")->AsString(), "seven");

  // Field lists above 1024 names are refused before the file is touched.
  std::vector<std::string> many(1025, "A");
  const std::string untouched = f.dir.Root() + "/never.txt";
  EXPECT_THROW(copied->ExportTable(untouched, ',', false, &many), EDatabaseError);
  EXPECT_FALSE(std::filesystem::exists(untouched));
  const int before = Count(*copied);
  EXPECT_THROW(copied->ImportTable(bare, ',', false, &many), EDatabaseError);
  EXPECT_EQ(Count(*copied), before);
  EXPECT_FALSE(copied->DatabaseUse(3));
}

TEST_F(TableTest, CachedEditsReachTheTableOnlyWhenApplied) {
  auto t = MakeAB("cached", 3);
  // A second, uncached view of the same table; after Refresh it shows what has really been stored.
  auto other = Table("cached");
  other->Open();
  const std::vector<std::string> original = Rows(*other);

  t->ApplyCachedUpdates();  // not caching: nothing
  // Three edits: a change, an insert, a delete.
  auto edit = [&] {
    t->First();
    t->Edit();
    t->FieldByName("B")->SetAsString("changed");
    t->Post();
    t->InsertRecord({Variant(std::int32_t{10}), Variant("ten")});
    ASSERT_TRUE(t->FindKey({Variant(std::int32_t{3})}));
    t->Delete();
  };
  t->BeginCachedUpdates();
  ASSERT_TRUE(t->CachingUpdates());
  EXPECT_FALSE(t->CachedUpdatesModified());
  EXPECT_EQ(Count(*t), 3);
  edit();
  EXPECT_TRUE(t->CachedUpdatesModified());
  other->Refresh();
  EXPECT_EQ(Rows(*other), original);

  // Cancel: the table as it was.
  t->CancelCachedUpdates();
  EXPECT_FALSE(t->CachingUpdates());
  EXPECT_EQ(Rows(*t), original);

  // A conflict while applying: nothing reaches the table, the edits stay cached.
  t->BeginCachedUpdates();
  edit();
  // Takes key 10 in the real table, so the cached insert of key 10 collides when it is applied.
  other->InsertRecord({Variant(std::int32_t{10}), Variant("taken")});
  EXPECT_THROW(t->ApplyCachedUpdates(), EDatabaseError);
  EXPECT_TRUE(t->CachingUpdates());
  EXPECT_TRUE(t->CachedUpdatesModified());
  const std::vector<std::string> edited{"1|changed", "2|name2", "10|ten"};
  EXPECT_EQ(Rows(*t), edited);
  other->Refresh();
  // Row 1 still reads name1 and row 3 still exists, although neither of those edits conflicts by
  // itself. Applying is all or nothing.
  EXPECT_EQ(Rows(*other), (std::vector<std::string>{"1|name1", "2|name2", "3|name3", "10|taken"}));

  // The conflict removed, the same edits apply.
  ASSERT_TRUE(other->FindKey({Variant(std::int32_t{10})}));
  other->Delete();
  t->ApplyCachedUpdates();
  EXPECT_FALSE(t->CachingUpdates());
  EXPECT_EQ(Rows(*t), edited);
  other->Refresh();
  EXPECT_EQ(Rows(*other), edited);
}

TEST_F(TableTest, CachedModeKeepsTheFiltersOfTheTable) {
  auto t = MakeAB("cachefilter", 10);
  t->SetFilterText("A + 0 > 5");
  t->SetFiltered(true);
  EXPECT_EQ(Count(*t), 5);
  t->BeginCachedUpdates();
  // Caching switches the filter off for its duration, and both cancelling and closing restore it
  // along with its text.
  EXPECT_FALSE(t->Filtered());
  t->CancelCachedUpdates();
  EXPECT_TRUE(t->Filtered());
  EXPECT_EQ(t->Filter(), "A + 0 > 5");
  EXPECT_EQ(Count(*t), 5);
  // Closing while caching ends cached mode without applying.
  t->BeginCachedUpdates();
  t->First();
  t->Delete();
  t->Close();
  EXPECT_FALSE(t->CachingUpdates());
  t->Open();
  // The delete was only cached, so closing drops it: five filtered rows here and all ten once the
  // filter is off.
  EXPECT_EQ(Count(*t), 5);
  t->SetFiltered(false);
  EXPECT_EQ(Count(*t), 10);
}

TEST_F(TableTest, CachedUpdateErrorsReachTheHandler) {
  auto t = MakeAB("cacheerror", 2);
  auto other = Table("cacheerror");
  other->Open();
  t->BeginCachedUpdates();
  t->InsertRecord({Variant(std::int32_t{10}), Variant("ten")});
  other->InsertRecord({Variant(std::int32_t{10}), Variant("taken")});
  // The handler moves the record to a free key and retries.
  std::vector<TUpdateType> seen;
  t->OnCachedUpdateError = [&](TVARNEXTable* Sender, components::TVARNEXRecord& Record, const std::exception&,
                               TUpdateType Type, TUpdateAction& Action) {
    EXPECT_EQ(Sender, t.get());
    seen.push_back(Type);
    EXPECT_EQ(Record.GetFieldValue("A").AsInteger(), 10);
    // Changing the record alone settles nothing; the retry action makes the engine try the insert
    // again, now with key 11. The handler is therefore called once and "11|ten" ends up beside
    // "10|taken".
    Record.SetFieldValue("A", Variant(std::int32_t{11}));
    Action = uaRetry;
  };
  t->ApplyCachedUpdates();
  EXPECT_EQ(seen, std::vector<TUpdateType>{utInsert});
  EXPECT_FALSE(t->CachingUpdates());
  other->Refresh();
  EXPECT_EQ(Rows(*other), (std::vector<std::string>{"1|name1", "2|name2", "10|taken", "11|ten"}));
}

// A password handler that continues without adding a password is not asked again for ever:
// the open ends with the missing-rights error; one that adds the password opens the table.
TEST_F(TableTest, APasswordHandlerThatAddsNothingEndsTheOpen) {
  auto t = Table("secret");
  t->FieldDefs().Add("A", ftInteger);
  t->CreateTable(0, 1, 0, true, "pw");
  // Clears the session's passwords so that the open has to ask the handler.
  f.session->RemoveAllPasswords();
  int asked = 0;
  bool add = false;
  f.session->OnPassword = [&](TVARNEXSession* s, bool& Continue) {
    // Turns an endless round of questions into a failing test instead of a hang.
    if (++asked > 5) throw std::runtime_error("asked again and again");
    if (add) s->AddPassword("pw");
    Continue = true;
  };
  std::uint16_t code = 0;
  try {
    t->Open();
  } catch (const EVARNEXEngineError& e) {
    code = e.ErrorCode;
  }
  EXPECT_EQ(code, VARNEX_NOTSUFFTABLERIGHTS);
  // One question only: continuing without a new password ends the open with the rights error.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(t->Active());
  asked = 0;
  add = true;
  t->Open();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(t->Active());
  t->Close();
}

}  // namespace
}  // namespace varnex::testing
