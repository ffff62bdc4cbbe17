// Behavioural tests of the data-set model, written against TDataSet only, so that every data
// set runs them. A data set joins by supplying a factory and instantiating the suite:
//
//   struct MyFactory {
//     // A closed data set owned by owner with the columns ID (integer, required),
//     // NAME (string, 30) and PARENT (integer), holding rows in this order.
//     static TDataSet* Make(TComponent* owner, const std::vector<SuiteRow>& rows);
//     // Makes detail show only its rows whose PARENT equals ID of source's data set.
//     static void LinkDetail(TDataSet* detail, TDataSource* source);
//     // How often the detail's master link reported a master change.
//     static int MasterChanges(TDataSet* detail);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, DataSetSuite, ::testing::Types<MyFactory>);
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/datalinks.h"
#include "platform/db/dbconsts.h"

namespace platform::db::suite {

struct SuiteRow {
  int id;
  std::string name;
  int parent;
};

// PARENT cycles through 1, 2, 0, so row 7 has 1 and row 9 has 0; the locate and lookup test
// depends on these values.
inline std::vector<SuiteRow> NumberedRows(int n) {
  std::vector<SuiteRow> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({i, "Row " + std::to_string(i), i % 3});
  return rows;
}

// A link that shows a number of records and counts what it is told.
class CountingLink : public TDataLink {
 public:
  explicit CountingLink(int buffers) { SetBufferCount(buffers); }
  // Detaches while the counters still exist, since a notification may otherwise reach a link that
  // is partly destroyed.
  ~CountingLink() override { SetDataSource(nullptr); }
  int changed = 0, scrolled = 0, records = 0, active_changes = 0;

 protected:
  void ActiveChanged() override { ++active_changes; }
  void DataSetChanged() override { ++changed; }
  void DataSetScrolled(int) override { ++scrolled; }
  void RecordChanged(TField*) override { ++records; }
};

// Fixture for each data set type. The component owner_ frees the data sets and sources when the
// test ends, so tests create them with new and do not delete them. The link is held separately
// because it is not owned by a component.
template <typename Factory>
class DataSetSuite : public ::testing::Test {
 protected:
  TDataSet* Make(const std::vector<SuiteRow>& rows) { return Factory::Make(&owner_, rows); }
  // An open data set of rows seen through a link of buffers records.
  TDataSet* Open(const std::vector<SuiteRow>& rows, int buffers = 1) {
    TDataSet* ds = Make(rows);
    source_ = new TDataSource(&owner_);
    source_->SetDataSet(ds);
    // A second Open in the same test replaces source_ and link_. The old link detaches itself as
    // it is destroyed, while the earlier data set and source stay alive with owner_.
    link_ = std::make_unique<CountingLink>(buffers);
    link_->SetDataSource(source_);
    // Opened last, so that the link is already connected and its buffer count is known when the
    // records are first read.
    ds->Open();
    return ds;
  }
  static int Id(TDataSet* ds) { return ds->FieldByName("ID")->AsInteger(); }
  // Records event names in order.
  void LogEvents(TDataSet* ds, bool with_scroll) {
    // Takes the event by reference and overwrites its handler, so calling LogEvents twice does not
    // log an event twice. The name pointers stay valid because they are string literals.
    auto add = [this](TDataSet::TDataSetNotifyEvent& e, const char* name) {
      e = [this, name](TDataSet*) { log_.push_back(name); };
    };
    add(ds->BeforeInsert, "BeforeInsert");
    add(ds->OnNewRecord, "OnNewRecord");
    add(ds->AfterInsert, "AfterInsert");
    add(ds->BeforeEdit, "BeforeEdit");
    add(ds->AfterEdit, "AfterEdit");
    add(ds->BeforePost, "BeforePost");
    add(ds->AfterPost, "AfterPost");
    add(ds->BeforeCancel, "BeforeCancel");
    add(ds->AfterCancel, "AfterCancel");
    add(ds->BeforeDelete, "BeforeDelete");
    add(ds->AfterDelete, "AfterDelete");
    if (with_scroll) {
      add(ds->BeforeScroll, "BeforeScroll");
      add(ds->AfterScroll, "AfterScroll");
    }
  }
  TComponent owner_;
  TDataSource* source_ = nullptr;
  std::unique_ptr<CountingLink> link_;
  std::vector<std::string> log_;
};

TYPED_TEST_SUITE_P(DataSetSuite);

TYPED_TEST_P(DataSetSuite, NavigatesAThousandRowsThroughTenBuffers) {
  TDataSet* ds = this->Open(NumberedRows(1000), 10);
  EXPECT_EQ(ds->BufferCount(), 10);
  EXPECT_EQ(ds->BufferRecordCount(), 10);
  EXPECT_EQ(ds->RecordCount(), 1000);
  ds->First();
  EXPECT_TRUE(ds->Bof());
  // 999 steps lead from row 1 to row 1000.
  for (int i = 0; i < 999; ++i) ds->Next();
  EXPECT_EQ(this->Id(ds), 1000);
  EXPECT_EQ(ds->RecNo(), 1000);
  // Standing on the last row is not yet Eof; only an attempt to move beyond it sets the flag, as
  // the next call shows.
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(ds->MoveBy(1), 0);  // nothing after the last row
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 1000);
  // The ten buffers now hold rows 991 to 1000, so the current row sits in the last slot, index 9.
  EXPECT_EQ(ds->ActiveRecord(), 9);
  ds->Prior();
  EXPECT_EQ(this->Id(ds), 999);
  EXPECT_FALSE(ds->Eof());
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(this->Id(ds), 1000);  // at Eof the last row is shown
  ds->Prior();
  EXPECT_EQ(this->Id(ds), 999);
  // MoveBy returns the distance really covered: from 999 back to 1 is 998 rows, and the rest of
  // the request is dropped. Running into the start also sets Bof.
  EXPECT_EQ(ds->MoveBy(-2000), -998);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(this->Id(ds), 1);
  EXPECT_EQ(ds->MoveBy(-1), 0);
}

TYPED_TEST_P(DataSetSuite, BookmarkReturnsCentred) {
  TDataSet* ds = this->Open(NumberedRows(1000), 10);
  ds->SetRecNo(500);
  ASSERT_EQ(this->Id(ds), 500);
  TBookmark mark = ds->GetBookmark();
  ASSERT_FALSE(mark.empty());
  EXPECT_TRUE(ds->BookmarkValid(mark));
  ds->First();
  TBookmark first = ds->GetBookmark();
  EXPECT_LT(ds->CompareBookmarks(first, mark), 0);
  EXPECT_GT(ds->CompareBookmarks(mark, first), 0);
  EXPECT_EQ(ds->CompareBookmarks(mark, mark), 0);
  // An empty bookmark compares as greater than a set one, and two empty ones are equal. These
  // results are exact, while for two set bookmarks only the sign counts.
  EXPECT_EQ(ds->CompareBookmarks(TBookmark{}, mark), 1);
  EXPECT_EQ(ds->CompareBookmarks(mark, TBookmark{}), -1);
  EXPECT_EQ(ds->CompareBookmarks(TBookmark{}, TBookmark{}), 0);
  ds->GotoBookmark(mark);
  EXPECT_EQ(this->Id(ds), 500);
  EXPECT_EQ(ds->RecNo(), 500);
  EXPECT_EQ(ds->ActiveRecord(), 4);  // (10 - 1) / 2 records above it
  // The window is full and runs from row 496 to 505, with row 500 in slot 4.
  EXPECT_EQ(ds->BufferRecordCount(), 10);
  ds->Next();
  EXPECT_EQ(this->Id(ds), 501);
  // From 501 this lands on 496, the top row of the centred window, so a wrongly filled buffer
  // above the bookmark would show up here.
  ds->MoveBy(-5);
  EXPECT_EQ(this->Id(ds), 496);  // the buffered records above were the right ones
  EXPECT_FALSE(ds->BookmarkValid(TBookmark{}));
}

TYPED_TEST_P(DataSetSuite, InsertAndPostFireEventsInOrder) {
  TDataSet* ds = this->Open(NumberedRows(3));
  // Scroll events are left out at first, so that the list shows just the insert and post pairs.
  this->LogEvents(ds, false);
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(10);
  ds->Post();
  EXPECT_EQ(this->log_, (std::vector<std::string>{"BeforeInsert", "OnNewRecord", "AfterInsert",
                                                 "BeforePost", "AfterPost"}));
  EXPECT_EQ(ds->RecordCount(), 4);
  this->log_.clear();
  this->LogEvents(ds, true);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(11);
  ds->Cancel();
  // The scroll pair lies inside the insert pair and again inside the cancel pair, because both
  // starting and dropping the new record change the current one.
  EXPECT_EQ(this->log_, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "OnNewRecord",
                                                 "AfterInsert", "AfterScroll", "BeforeCancel",
                                                 "BeforeScroll", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(ds->RecordCount(), 4);
  this->log_.clear();
  ds->Last();
  // Last may raise scroll events of its own, which must not mix with those of the delete.
  this->log_.clear();
  ds->Delete();
  EXPECT_EQ(this->log_, (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "AfterDelete",
                                                 "AfterScroll"}));
  EXPECT_EQ(ds->RecordCount(), 3);
}

TYPED_TEST_P(DataSetSuite, AbortInBeforeEventsCancelsSilently) {
  TDataSet* ds = this->Open(NumberedRows(3));
  ds->BeforeInsert = [](TDataSet*) { Abort(); };
  // The exception reaches the caller of Insert, and the data set has not left browsing.
  EXPECT_THROW(ds->Insert(), EAbort);
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->BeforeInsert = nullptr;
  ds->BeforePost = [](TDataSet*) { Abort(); };
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(10);
  EXPECT_THROW(ds->Post(), EAbort);
  // An aborted post keeps the insert open, so the user can correct the record and post again, as
  // happens below.
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(this->Id(ds), 10);  // the new values wait in the buffer
  ds->BeforePost = nullptr;
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 4);
  // Abort while the new record is set up: back to browsing, no row added.
  ds->OnNewRecord = [](TDataSet*) { Abort(); };
  EXPECT_THROW(ds->Append(), EAbort);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 4);
  ds->OnNewRecord = nullptr;
  ds->BeforeEdit = [](TDataSet*) { Abort(); };
  EXPECT_THROW(ds->Edit(), EAbort);
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->BeforeDelete = [](TDataSet*) { Abort(); };
  // The before event runs ahead of the deletion, so the row count stays at 4.
  EXPECT_THROW(ds->Delete(), EAbort);
  EXPECT_EQ(ds->RecordCount(), 4);
}

TYPED_TEST_P(DataSetSuite, PostErrorAnswersRetryAbortAndFail) {
  // Each case gives the handler's answer with the state and row count expected afterwards. Only
  // the retry gets the row in: 3 rows become 4.
  struct Case {
    TDataAction answer;
    TDataSetState state_after;
    int rows_after;
  } cases[] = {{daRetry, dsBrowse, 4}, {daAbort, dsInsert, 3}, {daFail, dsInsert, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    TDataSet* ds = this->Open(NumberedRows(3));
    int calls = 0;
    std::string message;
    ds->OnPostError = [&](TDataSet* d, EDatabaseError& e, TDataAction& action) {
      ++calls;
      message = e.Message();
      // A retry posts again, so the handler must remove the cause first. Without an ID the second
      // attempt would fail and call the handler once more.
      if (c.answer == daRetry) d->FieldByName("ID")->SetAsInteger(77);
      action = c.answer;
    };
    ds->Insert();  // without the required ID the post fails
    ds->FieldByName("NAME")->SetAsString("x");
    bool aborted = false, failed = false;
    try {
      ds->Post();
    } catch (const EAbort&) {
      aborted = true;
    } catch (const EDatabaseError& e) {
      failed = true;
      EXPECT_EQ(e.Message(), message);
    }
    EXPECT_EQ(calls, 1);
    // The message must name the field that was left empty.
    EXPECT_NE(message.find("ID"), std::string::npos) << message;
    EXPECT_EQ(aborted, c.answer == daAbort);
    EXPECT_EQ(failed, c.answer == daFail);
    EXPECT_EQ(ds->State(), c.state_after);
    EXPECT_EQ(ds->RecordCount(), c.rows_after);
    if (c.answer == daRetry) {
      EXPECT_EQ(this->Id(ds), 77);
    }
    // After daAbort and daFail the data set is still inserting at this point, so closing must also
    // cope with an unposted record.
    ds->Close();
  }
}

TYPED_TEST_P(DataSetSuite, EditCancelRestoresAndOldNewValues) {
  TDataSet* ds = this->Open(NumberedRows(3));
  ds->SetRecNo(2);
  TField* name = ds->FieldByName("NAME");
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  // Entering edit mode alone does not count as a change; the first assignment to a field does.
  EXPECT_FALSE(ds->Modified());
  name->SetAsString("Changed");
  EXPECT_TRUE(ds->Modified());
  // During an edit the old value comes from the record as it was before, while the field itself
  // already shows the new text.
  EXPECT_EQ(name->OldValue(), Variant("Row 2"));
  EXPECT_EQ(name->NewValue(), Variant("Changed"));
  EXPECT_EQ(name->AsString(), "Changed");
  EXPECT_TRUE(ds->Modified());  // reading old and new values keeps the edit
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(name->AsString(), "Row 2");
  ds->Edit();
  name->SetAsString("Kept");
  ds->Next();  // leaving a modified record posts it
  ds->Prior();
  EXPECT_EQ(name->AsString(), "Kept");
  ds->Edit();
  ds->Next();  // leaving an unmodified record cancels
  EXPECT_EQ(ds->State(), dsBrowse);
  // Fields can be written only while the record is being edited or inserted.
  EXPECT_THROW(name->SetAsString("outside edit"), EDatabaseError);
}

TYPED_TEST_P(DataSetSuite, DisableControlsSendsOneChange) {
  TDataSet* ds = this->Open(NumberedRows(200), 5);
  CountingLink* link = this->link_.get();
  // Clears whatever opening the data set has counted, so that only the moves below are measured.
  link->changed = link->scrolled = 0;
  int source_changes = 0;
  this->source_->OnDataChange = [&](TDataSource*, TField*) { ++source_changes; };
  // The calls nest: two disables need two enables before anything is sent.
  ds->DisableControls();
  ds->DisableControls();
  for (int i = 0; i < 100; ++i) ds->Next();
  ds->EnableControls();
  EXPECT_EQ(link->changed + link->scrolled + source_changes, 0);  // still one level held
  ds->EnableControls();
  // The hundred moves arrive as one general change and not as scrolling, because the link has to
  // reload its view anyway.
  EXPECT_EQ(link->changed, 1);
  EXPECT_EQ(link->scrolled, 0);
  EXPECT_EQ(source_changes, 1);
  // The moves themselves were carried out: 1 + 100 = 101.
  EXPECT_EQ(this->Id(ds), 101);
  ds->Next();
  // With controls enabled again, a single step is reported as a scroll.
  EXPECT_EQ(link->scrolled, 1);
}

TYPED_TEST_P(DataSetSuite, DetailFollowsMaster) {
  TDataSet* master = this->Open({{1, "A", 0}, {2, "B", 0}, {3, "C", 0}});
  TDataSet* detail = this->Make({{10, "a1", 1}, {11, "a2", 1}, {20, "b1", 2}, {30, "c1", 3},
                                 {31, "c2", 3}, {32, "c3", 3}});
  TypeParam::LinkDetail(detail, this->source_);
  detail->Open();
  // Walks the detail from its first visible row to Eof, so each call leaves it at the end and the
  // next one has to start over with First.
  auto ids = [&] {
    std::vector<int> out;
    for (detail->First(); !detail->Eof(); detail->Next()) out.push_back(this->Id(detail));
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<int>{10, 11}));
  // Linking and opening may already have reported changes, so the test counts from here.
  int before = TypeParam::MasterChanges(detail);
  master->Next();
  // One move of the master gives exactly one report, and the detail has its new rows without being
  // reopened by the test.
  EXPECT_EQ(TypeParam::MasterChanges(detail), before + 1);
  EXPECT_EQ(ids(), (std::vector<int>{20}));
  master->Next();
  EXPECT_EQ(TypeParam::MasterChanges(detail), before + 2);
  EXPECT_EQ(ids(), (std::vector<int>{30, 31, 32}));
  // Only the rows of the current master count, 3 of the 6 the detail holds.
  EXPECT_EQ(detail->RecordCount(), 3);
  // A data set cannot be its own master's master.
  TDataSource* detail_source = new TDataSource(&this->owner_);
  detail_source->SetDataSet(detail);
  // Linking the master to its own detail would close a circle in which each move triggers the
  // other, so it must be refused.
  EXPECT_THROW(TypeParam::LinkDetail(master, detail_source), EDatabaseError);
}

TYPED_TEST_P(DataSetSuite, CalculatedFieldsAndFilterHook) {
  TDataSet* ds = this->Make(NumberedRows(6));
  ds->FieldDefs().Update();
  // Creates the fields by hand before opening. The data set then uses these instead of making its
  // own, which is why DefaultFields is false below.
  for (int i = 0; i < ds->FieldDefs().Count(); ++i) ds->FieldDefs().Items(i)->CreateField(&this->owner_);
  auto* calc = new TStringField(&this->owner_);
  calc->SetFieldName("LABEL");
  calc->SetSize(40);
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(ds);
  // The handler may write to the calculated field while the data set is browsing, where a write to
  // an ordinary field would be refused.
  ds->OnCalcFields = [](TDataSet* d) {
    d->FieldByName("LABEL")->SetAsString("#" + d->FieldByName("ID")->AsString());
  };
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  // A calculated field has no column behind it, which the field number -1 shows.
  EXPECT_EQ(calc->FieldNo(), -1);
  EXPECT_EQ(ds->CalcFieldsSize(), 42);
  ds->SetRecNo(3);
  EXPECT_EQ(calc->AsString(), "#3");
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(33);
  EXPECT_EQ(calc->AsString(), "#33");  // recalculated on each change
  ds->Cancel();
  // Cancel brings back ID 3, and the label follows because it is calculated again from the
  // restored value.
  EXPECT_EQ(calc->AsString(), "#3");
  std::vector<TDataSetState> states;
  // The handler sees each candidate row as the current record and decides by reference. It also
  // notes the state, to prove that it runs in dsFilter.
  ds->SetOnFilterRecord([&](TDataSet* d, bool& accept) {
    states.push_back(d->State());
    accept = d->FieldByName("ID")->AsInteger() % 2 == 0;
  });
  ds->SetFiltered(true);
  std::vector<int> seen;
  for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(ds->FieldByName("ID")->AsInteger());
  // The current row 3 is itself filtered out, and the walk still starts correctly at row 2.
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), dsFilter);
  ds->SetFiltered(false);
  // The filter only hid rows; all six are back once it is switched off.
  EXPECT_EQ(ds->RecordCount(), 6);
}

TYPED_TEST_P(DataSetSuite, LocateLookupAndFieldValues) {
  TDataSet* ds = this->Open(NumberedRows(50), 4);
  EXPECT_TRUE(ds->Locate("NAME", Variant("row 42"), loCaseInsensitive));
  EXPECT_EQ(this->Id(ds), 42);
  EXPECT_FALSE(ds->Locate("NAME", Variant("row 42"), 0));  // case matters without the option
  // A failed search leaves the current record where it was.
  EXPECT_EQ(this->Id(ds), 42);
  // Several key fields need an array of values in the same order. Row 7 matches because 7 % 3 is
  // 1.
  EXPECT_TRUE(ds->Locate("ID;PARENT", Variant::FromArray({Variant(int32_t{7}), Variant(int32_t{1})}), 0));
  EXPECT_EQ(this->Id(ds), 7);
  EXPECT_TRUE(ds->Locate("NAME", Variant("Row 1"), loPartialKey));
  // With loPartialKey "Row 1" also fits rows 10 to 19. The first match counts, and it is found
  // although the search began from row 7.
  EXPECT_EQ(this->Id(ds), 1);
  EXPECT_EQ(ds->Lookup("ID", Variant(int32_t{9}), "NAME"), Variant("Row 9"));
  // Several result fields come back as an array, a single one as the plain value; 9 % 3 gives the
  // 0.
  EXPECT_EQ(ds->Lookup("ID", Variant(int32_t{9}), "NAME;PARENT"),
            Variant::FromArray({Variant("Row 9"), Variant(int32_t{0})}));
  EXPECT_TRUE(ds->Lookup("ID", Variant(int32_t{999}), "NAME").IsNull());
  EXPECT_EQ(this->Id(ds), 1);  // lookup does not move
  EXPECT_EQ(ds->FieldValues("ID;NAME"), Variant::FromArray({Variant(int32_t{1}), Variant("Row 1")}));
  ds->Edit();
  // A Null in the array empties its field instead of leaving it unchanged.
  ds->SetFieldValues("NAME;PARENT", Variant::FromArray({Variant("One"), Variant::Null()}));
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "One");
  EXPECT_TRUE(ds->FieldByName("PARENT")->IsNull());
  // One unknown name in the list makes the whole call fail.
  EXPECT_THROW(ds->FieldValues("ID;MISSING"), EDatabaseError);
}

TYPED_TEST_P(DataSetSuite, EmptyDataSetAndClosedErrors) {
  TDataSet* ds = this->Make({});
  EXPECT_THROW(ds->First(), EDatabaseError);  // closed
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  // Without rows the data set is at its beginning and its end at once, so a loop that runs until
  // Eof does nothing.
  EXPECT_TRUE(ds->Bof() && ds->Eof());
  EXPECT_TRUE(ds->GetBookmark().empty());
  EXPECT_THROW(ds->Delete(), EDatabaseError);
  // The fields exist even without a row and read as null, so callers need no special case.
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->Edit();  // on an empty data set: insert
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->Post();
  EXPECT_FALSE(ds->IsEmpty());
  EXPECT_EQ(ds->RecordCount(), 1);
  // A field's name ties it to its column, so it cannot change while the data set is open.
  EXPECT_THROW(ds->FieldByName("ID")->SetFieldName("X"), EDatabaseError);  // open
  ds->Close();
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_THROW(ds->RecordCount(), EDatabaseError);
}

// GoogleTest needs each test of the suite listed here by name; a new TYPED_TEST_P that is missing
// from the list is reported as an error.
REGISTER_TYPED_TEST_SUITE_P(DataSetSuite, NavigatesAThousandRowsThroughTenBuffers,
                            BookmarkReturnsCentred, InsertAndPostFireEventsInOrder,
                            AbortInBeforeEventsCancelsSilently, PostErrorAnswersRetryAbortAndFail,
                            EditCancelRestoresAndOldNewValues, DisableControlsSendsOneChange,
                            DetailFollowsMaster, CalculatedFieldsAndFilterHook,
                            LocateLookupAndFieldValues, EmptyDataSetAndClosedErrors);

}  // namespace platform::db::suite
