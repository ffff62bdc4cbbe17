/*
 * Checks that data sets, sources, links and connections stay in step while they are opened, moved,
 * edited, closed or freed, and when one of them fails. Events run from a data set through its
 * source to the link, while the number of records a link wants runs the other way and sizes the
 * data set's buffers. The data sets and sources belong to a TComponent, so freeing that frees
 * whatever is left of them. Later tests cover connections, provider defaults and process-wide
 * hooks, which a test has to reset before it ends.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dataset_suite.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "platform/absence.h"
#include "vector_dataset.h"

using namespace platform::db;
using platform::db::suite::CountingLink;
using platform::db::testing::TVectorDataSet;

namespace {

// The IDs run from 1 to n, so an ID is also the record's position. The data set is returned closed
// and belongs to the owner.
TVectorDataSet* MakeRows(TComponent* owner, int n) {
  auto* ds = new TVectorDataSet(owner, {{"ID", ftInteger}});
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({Variant(int32_t{i})});
  ds->SetRows(rows);
  return ds;
}

TEST(Lifetime, FreeingEitherSideLeavesNoDanglingReference) {
  TComponent owner;
  auto* source = new TDataSource(&owner);
  CountingLink link(1);
  link.SetDataSource(source);
  {
    TVectorDataSet* ds = MakeRows(&owner, 3);
    source->SetDataSet(ds);
    ds->Open();
    EXPECT_TRUE(link.Active());
    delete ds;  // the source and its links learn of it
  }
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_EQ(source->State(), dsInactive);
  EXPECT_FALSE(link.Active());
  // One change came from the opening and one from the deletion, which the link sees as a closing.
  EXPECT_EQ(link.active_changes, 2);

  TVectorDataSet* ds = MakeRows(&owner, 3);
  source->SetDataSet(ds);
  ds->Open();
  delete source;  // links detach, the data set forgets the source
  EXPECT_EQ(link.DataSource(), nullptr);
  ds->Next();  // no event reaches the freed source
  auto* again = new TDataSource(&owner);
  again->SetDataSet(ds);
  {
    // The link asks for 4 records, and the buffer count follows it even though the data set has
    // only 3 rows. Leaving the block detaches the link.
    CountingLink temporary(4);
    temporary.SetDataSource(again);
    EXPECT_EQ(ds->BufferCount(), 4);
  }
  EXPECT_EQ(again->DataLinkCount(), 0);
  EXPECT_EQ(ds->BufferCount(), 1);  // the ring shrinks back
  ds->Next();
}

TEST(Lifetime, MasterFreedWhileDetailFollowsIt) {
  TComponent owner;
  TVectorDataSet* master = MakeRows(&owner, 3);
  auto* detail = new TVectorDataSet(&owner, {{"PARENT", ftInteger}});
  detail->SetRows({{Variant(int32_t{1})}, {Variant(int32_t{2})}, {Variant(int32_t{2})}});
  auto* source = new TDataSource(&owner);
  source->SetDataSet(master);
  detail->SetMaster(source, "ID", "PARENT");
  master->Open();
  detail->Open();
  // The master stands on ID 1, which a single detail row has as its PARENT.
  EXPECT_EQ(detail->RecordCount(), 1);
  delete master;  // the detail shows all rows again
  EXPECT_EQ(detail->RecordCount(), 3);
  delete source;
  EXPECT_EQ(detail->GetDataSource(), nullptr);
  delete detail;
}

TEST(Lifetime, OwnerFreesDataSetSourcesAndFields) {
  auto* owner = new TComponent();
  TVectorDataSet* ds = MakeRows(owner, 2);
  auto* source = new TDataSource(owner);  // made after the data set, freed before it
  source->SetDataSet(ds);
  // The definitions are filled while the data set is still closed, so that a persistent field can
  // be made before opening. Opening then uses this field instead of creating its own.
  ds->FieldDefs().Update();
  TField* id = ds->FieldDefs().Items(0)->CreateField(owner);
  ds->Open();
  EXPECT_EQ(ds->FieldByName("ID"), id);
  ds->Close();
  delete id;  // a freed persistent field leaves the field list
  EXPECT_EQ(ds->FieldCount(), 0);
  ds->Open();
  // With the last persistent field gone, opening creates the fields itself again.
  EXPECT_TRUE(ds->DefaultFields());
  delete owner;
}

TEST(Lifetime, FailedOpenLeavesTheDataSetClosedAndReusable) {
  TComponent owner;
  auto* ds = new TVectorDataSet(&owner, {{"ID", ftInteger}});
  // The rows are accepted here; the text is converted to an integer only on opening, and that is
  // where the error arises. Further down the text "2" converts and the same data set opens.
  ds->SetRows({{Variant(int32_t{1})}, {Variant("not a number")}});
  int after_open = 0;
  ds->AfterOpen = [&](TDataSet*) { ++after_open; };
  EXPECT_THROW(ds->Open(), EConvertError);
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->FieldCount(), 0);
  EXPECT_EQ(after_open, 0);
  ds->SetRows({{Variant(int32_t{1})}, {Variant("2")}});
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(after_open, 1);
}

// A link whose change event fails once armed, as a control that cannot show the data.
class FailingLink : public TDataLink {
 public:
  FailingLink() { SetBufferCount(1); }
  // Detaching here happens while the object is still a FailingLink. Once the base destructor runs,
  // virtual calls no longer reach this class.
  ~FailingLink() override { SetDataSource(nullptr); }
  bool armed = false;

 protected:
  void DataSetChanged() override {
    if (armed) throw std::runtime_error("link failed");
  }
};

// An insert whose new-record event or post fails, with a link that fails in the clean-up's
// change event: the first error reaches the caller, the link's is noted, and the data set is
// back in browse state.
TEST(DataSet, ACleanupEventFailingWhileUnwindingLeavesTheFirstError) {
  TComponent owner;
  TVectorDataSet* ds = MakeRows(&owner, 2);
  auto* source = new TDataSource(&owner);
  source->SetDataSet(ds);
  FailingLink link;
  link.SetDataSource(source);
  ds->Open();
  (void)platform::TakeAbsentFacts();

  // Arming the link inside the event lets the earlier change events pass, so the link fails only
  // in the clean-up that follows this exception.
  ds->OnNewRecord = [&](TDataSet*) {
    link.armed = true;
    throw std::runtime_error("no new record");
  };
  try {
    ds->Append();
    ADD_FAILURE() << "Append did not fail";
  } catch (const std::runtime_error& e) {
    // Both errors are of the same type, so only the text shows which of them reached the caller.
    EXPECT_STREQ(e.what(), "no new record");
  }
  EXPECT_EQ(ds->State(), dsBrowse);
  link.armed = false;
  ds->OnNewRecord = nullptr;

  ds->FailNextPost = "post failed";
  // Arming waits until just before the post, so that the insert itself succeeds. The expected
  // EDatabaseError also tells the post's failure apart from the link's runtime_error.
  ds->BeforePost = [&](TDataSet*) { link.armed = true; };
  EXPECT_THROW(ds->AppendRecord({Variant(int32_t{3})}), EDatabaseError);
  EXPECT_EQ(ds->State(), dsBrowse);
  link.armed = false;
  EXPECT_EQ(ds->RecordCount(), 2);

  // The notes were emptied after the opening, so the two found here are one from the failed Append
  // and one from the failed AppendRecord.
  const auto notes = platform::TakeAbsentFacts();
  ASSERT_EQ(notes.size(), 2u);
  for (const auto& n : notes) EXPECT_EQ(n.reason, "link failed");
}

TEST(DataSource, CircularLinkAndAutoEdit) {
  TComponent owner;
  TVectorDataSet* a = MakeRows(&owner, 2);
  TVectorDataSet* b = MakeRows(&owner, 2);
  auto* sa = new TDataSource(&owner);
  sa->SetName("SA");
  sa->SetDataSet(a);
  // b now follows a through sa. Letting a follow sb, which shows b, would close the circle, and so
  // would letting sa show b. Both are refused, and sa keeps a.
  b->SetMaster(sa, "ID", "ID");
  auto* sb = new TDataSource(&owner);
  sb->SetDataSet(b);
  EXPECT_THROW(a->SetMaster(sb, "ID", "ID"), EDatabaseError);
  try {
    sb->SetDataSet(nullptr);
    sa->SetDataSet(b);  // b follows sa: sa cannot show b
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "SA: Zirkuläre Datenverbindungen sind nicht erlaubt");
  }
  EXPECT_EQ(sa->DataSet(), a);
  a->Open();
  sa->Edit();
  EXPECT_EQ(a->State(), dsEdit);
  a->Cancel();
  // Without AutoEdit the source's Edit leaves the data set in browse state instead of raising an
  // error.
  sa->AutoEdit = false;
  sa->Edit();
  EXPECT_EQ(a->State(), dsBrowse);
  std::vector<TDataSetState> states;
  sa->OnStateChange = [&](TDataSource* s) { states.push_back(s->State()); };
  a->Close();
  EXPECT_EQ(states, std::vector<TDataSetState>{dsInactive});
}

// The log pointer starts out null and is written through on connecting, so a test sets it first.
class TestConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  std::vector<std::string>* log = nullptr;
  bool connected = false;

 protected:
  void DoConnect() override {
    log->push_back("DoConnect");
    connected = true;
  }
  void DoDisconnect() override {
    log->push_back("DoDisconnect");
    connected = false;
  }
  bool GetConnected() override { return connected; }
};

// An open data set of numbered rows with a source and a counting link of buffers records.
struct Linked {
  Linked(int rows, int buffers) : ds(MakeRows(&owner, rows)), source(new TDataSource(&owner)), link(buffers) {
    source->SetDataSet(ds);
    link.SetDataSource(source);
    ds->Open();
  }
  // The order of the members matters: the owner is built before the objects that need it, and the
  // link is destroyed first, while its source still exists.
  TComponent owner;
  TVectorDataSet* ds;
  TDataSource* source;
  CountingLink link;
};

TEST(DataLink, WindowFollowsTheActiveRecordAndTheRingShrinksAroundIt) {
  Linked l(20, 3);
  TVectorDataSet* ds = l.ds;
  TDataSource* source = l.source;
  CountingLink& grid = l.link;
  // link_active is the position within the link's window of three records. Moving from 4 to 9
  // scrolls the window to 7..9, position 2. Going back to 8 stays inside it, position 1. Going
  // back to 6 passes its top, so the window becomes 6..8, position 0.
  struct Step {
    int move;
    int id;
    int link_active;
  } steps[] = {{0, 1, 0}, {1, 2, 1}, {1, 3, 2}, {1, 4, 2}, {5, 9, 2}, {-1, 8, 1}, {-2, 6, 0}, {-1, 5, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    ds->MoveBy(s.move);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), s.id);
    EXPECT_EQ(grid.ActiveRecord(), s.link_active);
    EXPECT_EQ(grid.RecordCount(), 3);
  }
  {
    CountingLink wide(8);
    wide.SetDataSource(source);
    EXPECT_EQ(ds->BufferCount(), 8);
    ds->MoveBy(6);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 11);
  }
  EXPECT_EQ(ds->BufferCount(), 3);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 11);  // the active record survives the shrink
  // Moving on after the shrink checks that the smaller ring still agrees with the underlying
  // cursor: 11 goes to 12, and two back gives 10.
  ds->Next();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 12);
  ds->MoveBy(-2);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 10);
}

TEST(DataLink, FieldChangesReachFieldSourceAndLink) {
  Linked l(2, 1);
  TVectorDataSet* ds = l.ds;
  TDataSource* source = l.source;
  CountingLink& link = l.link;
  TField* id = ds->FieldByName("ID");
  int changes = 0;
  id->OnChange = [&](TField* f) {
    ++changes;
    // When OnChange runs, the new value can already be read from the field.
    EXPECT_EQ(f->AsInteger(), 42);
  };
  std::vector<TField*> told;
  source->OnDataChange = [&](TDataSource*, TField* f) { told.push_back(f); };
  int validated = 0;
  id->OnValidate = [&](TField*) { ++validated; };
  ds->Edit();
  // Edit may raise events of its own, so the records are cleared to count only what setting the
  // field causes.
  told.clear();
  link.records = 0;
  id->SetAsInteger(42);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(validated, 1);
  EXPECT_EQ(told, std::vector<TField*>{id});
  EXPECT_EQ(link.records, 1);
  // Validation comes before storing, so throwing here keeps the former value.
  id->OnValidate = [](TField*) { throw EDatabaseError("refused"); };
  EXPECT_THROW(id->SetAsInteger(7), EDatabaseError);
  EXPECT_EQ(id->AsInteger(), 42);  // a refused value is not stored
  ds->Post();
}

TEST(DataSet, BlockReadHoldsBackEvents) {
  Linked l(10, 1);
  TVectorDataSet* ds = l.ds;
  CountingLink& link = l.link;
  ds->SetBlockReadSize(5);
  EXPECT_EQ(ds->State(), dsBlockRead);
  // The counters are reset after entering block read, so they cover only the loop. The IDs 1 to 10
  // add up to 55, which shows that no record was skipped.
  link.changed = link.scrolled = 0;
  int sum = 0;
  for (; !ds->Eof(); ds->Next()) sum += ds->FieldByName("ID")->AsInteger();
  EXPECT_EQ(sum, 55);
  EXPECT_EQ(link.changed + link.scrolled, 0);
  // Leaving block read keeps the last record active and sends the links the change that was held
  // back.
  ds->SetBlockReadSize(0);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 10);
  EXPECT_GT(link.changed, 0);
}

TEST(Connection, DisconnectClosesRegisteredDataSets) {
  TComponent owner;
  std::vector<std::string> log;
  auto* conn = new TestConnection(&owner);
  conn->log = &log;
  for (const char* e : {"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}) {
    // The name is captured by value because this string lives for one round of the loop only,
    // while the events fire later.
    std::string name = e;
    auto event = [&log, name](TCustomConnection*) { log.push_back(name); };
    if (name == "BeforeConnect") conn->BeforeConnect = event;
    if (name == "AfterConnect") conn->AfterConnect = event;
    if (name == "BeforeDisconnect") conn->BeforeDisconnect = event;
    if (name == "AfterDisconnect") conn->AfterDisconnect = event;
  }
  TVectorDataSet* a = MakeRows(&owner, 2);
  TVectorDataSet* b = MakeRows(&owner, 2);
  conn->RegisterClient(a);
  conn->RegisterClient(b);
  TComponent other(nullptr);
  conn->RegisterClient(&other, [&](TCustomConnection*, bool connecting) {
    log.push_back(connecting ? "client up" : "client down");
  });
  // Three clients are registered, but only data sets count here. ClientCount includes the others.
  EXPECT_EQ(conn->DataSetCount(), 2);
  EXPECT_EQ(conn->DataSets(1), b);
  EXPECT_THROW(conn->DataSets(2), EListError);
  conn->SetConnected(true);
  a->Open();
  b->Open();
  conn->SetConnected(false);
  EXPECT_FALSE(a->Active());
  EXPECT_FALSE(b->Active());
  // Clients are told after the connection is made and before it is cut, so a client can still use
  // it in both calls.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client up", "AfterConnect",
                                          "BeforeDisconnect", "client down", "DoDisconnect",
                                          "AfterDisconnect"}));
  conn->SetConnected(false);  // unchanged: nothing happens
  EXPECT_EQ(log.size(), 8u);
  delete a;  // a freed client leaves the list
  EXPECT_EQ(conn->DataSetCount(), 1);
  conn->UnRegisterClient(&other);
  EXPECT_EQ(conn->ClientCount(), 1);
}

TEST(Connection, StreamedConnectedAppliesWhenLoaded) {
  std::vector<std::string> log;
  TestConnection conn;
  conn.log = &log;
  conn.BeginLoading();
  // While loading, the wish to connect is only remembered; EndLoading carries it out.
  conn.SetConnected(true);
  EXPECT_FALSE(conn.Connected());
  conn.EndLoading();
  EXPECT_TRUE(conn.Connected());
  EXPECT_EQ(log, std::vector<std::string>{"DoConnect"});
}

TEST(Provider, ThinDefaultsAndUpdateErrors) {
  TComponent owner;
  TVectorDataSet* ds = MakeRows(&owner, 1);
  ds->SetName("T1");
  EXPECT_FALSE(ds->PSIsSQLBased());
  EXPECT_FALSE(ds->PSInTransaction());
  EXPECT_EQ(ds->PSGetQuoteChar(), "\"");
  EXPECT_EQ(ds->PSGetTableName(), "");
  EXPECT_FALSE(ds->PSUpdateRecord(ukModify, ds));
  EXPECT_EQ(ds->PSGetParams(), nullptr);
  TParams params;
  EXPECT_THROW(ds->PSExecuteStatement("DELETE FROM X", &params), EDatabaseError);
  EUpdateError prev("first", "", 8, 0);
  // The caller owns the returned exception. The error code 8 of the earlier error is carried over
  // as PreviousError.
  std::unique_ptr<EUpdateError> e(ds->PSGetUpdateException(EDatabaseError("second"), &prev));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "second");
  EXPECT_EQ(e->PreviousError, 8);
  EXPECT_EQ(ds->PSGetUpdateException(std::runtime_error("x"), nullptr), nullptr);
}

class FakeSession : public IDBSession {
 public:
  std::vector<std::string> passwords;
  void AddPassword(const std::string& p) override { passwords.push_back(p); }
  void RemovePassword(const std::string&) override {}
  void RemoveAllPasswords() override { passwords.clear(); }
};

TEST(Hooks, AbsentHooksAnswerFalseAndTheHandlerSeesErrors) {
  FakeSession session;
  std::string user = "u", password;
  EXPECT_FALSE(PasswordDialog(session));
  EXPECT_FALSE(RemoteLoginDialog(user, password));
  SetPasswordDialogHook([](IDBSession& s) {
    s.AddPassword("secret");
    return true;
  });
  SetLoginDialogHook([](std::string& u, std::string& p) {
    u = "admin";
    p = "pw";
    return true;
  });
  EXPECT_TRUE(PasswordDialog(session));
  EXPECT_EQ(session.passwords, std::vector<std::string>{"secret"});
  EXPECT_TRUE(RemoteLoginDialog(user, password));
  EXPECT_EQ(user, "admin");
  // The hooks outlive the test, so they are cleared to keep later tests from meeting them.
  SetPasswordDialogHook(nullptr);
  SetLoginDialogHook(nullptr);
  EXPECT_FALSE(PasswordDialog(session));

  std::vector<std::string> shown;
  SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not share one list.
  for (auto raise : {+[] { throw EDatabaseError("shown"); }, +[] { Abort(); }, +[] { throw 42; }}) {
    try {
      raise();
    } catch (...) {
      // The handler takes no argument and works on the exception being handled, so it has to be
      // called inside the catch block. The thrown 42 is no std::exception and is shown with a
      // general text.
      HandleApplicationException();
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"shown", "Unbekannte Ausnahme"}));  // EAbort stays silent
  SetApplicationExceptionHandler(nullptr);
}

TEST(Hooks, FailingFilterIsShownAndHidesNothing) {
  TComponent owner;
  TVectorDataSet* ds = MakeRows(&owner, 3);
  std::vector<std::string> shown;
  SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  // The filter fails once for each of the three rows. Each failure is shown and its row is kept,
  // which gives three messages and three records.
  ds->SetOnFilterRecord([](TDataSet*, bool&) { throw EConvertError("bad filter"); });
  ds->SetFiltered(true);
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(shown.size(), 3u);
  // The handler refers to the local list, so it has to go before the list does.
  SetApplicationExceptionHandler(nullptr);
}

}  // namespace
