// The main window's controller: view dispatch by index, the actions' rights, the start-up
// and logon, the maintenance question, the global close and the skin kept across a restart.
// Stub views stand for the views that are registered by index.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "client/views/Login.h"
#include "client/views/MainFm.h"
#include "client/views/tests/views_test_support.h"
#include "engine/components/varnexdb_table.h"

namespace client::views {
namespace {

using client::views::testing::TFakeMainView;
using client::views::testing::TProgramFolder;
using Kind = ScriptedMessages::Kind;

// Stands for a view and records what the controller does with it: inits shows how often it was set
// up, and its index goes into the shared log when it is freed. The filter plays the state a user
// leaves in a view, which must survive hiding and showing the tab.
struct TStubView : TViewForm {
  TStubView(int index, std::vector<int>* freed) : index(index), freed(freed) {}
  ~TStubView() override { freed->push_back(index); }
  void InitForm() override { ++inits; }
  int index;
  std::vector<int>* freed;
  int inits = 0;
  std::string filter;
};

// A shared dialog that logs its runs and, on its end, how many views were freed before it.
struct TStubDialog : TSharedDialog {
  TStubDialog(std::string name, std::vector<std::string>* runs, const std::vector<int>* freed,
              std::vector<size_t>* views_freed_before)
      : name(std::move(name)), runs(runs), freed(freed), views_freed_before(views_freed_before) {}
  // Records how many views were gone at this moment, which lets a test prove that the dialogs
  // outlive the views.
  ~TStubDialog() override { views_freed_before->push_back(freed->size()); }
  // Logs name and tag, for example "Report:2", so that two actions sharing one dialog can be told
  // apart.
  void Run(int tag) override { runs->push_back(name + ":" + std::to_string(tag)); }
  std::string name;
  std::vector<std::string>* runs;
  const std::vector<int>* freed;
  std::vector<size_t>* views_freed_before;
};

// Fixture that runs the main window's controller against a fake window, a scripted message box and
// a program folder of its own. A test prepares the folder and any stored settings, then calls
// Start, and calls FormShow if it needs the connection and the rights. Calling Start again after
// main_ is reset plays a restart on the same folder and settings.
class MainFmTest : public ::testing::Test {
 protected:
  // Questions are answered with yes unless a test queues another answer.
  MainFmTest() { msgs_.SetDefaultAnswer(true); }
  // Views and dialogs are registered before FormCreate, so the controller knows them when it first
  // sets its actions. For a second Start, main_ has to be reset first, because it refers to the
  // dm_ that is replaced here.
  void Start(bool register_all = true) {
    dm_ = std::make_unique<TDM>(msgs_, folder_.App());
    main_ = std::make_unique<TMainFm>(*dm_, view_);
    if (register_all) {
      for (int i = 0; i < kViewCount; ++i) RegisterStub(i);
      for (const char* d : {kReportDialog, kMaintenanceDialog, kUpdatesDialog, kInvImportDialog, kKontaktImportDialog})
        main_->RegisterDialog(d, [this, d] {
          // Counted inside the factory, so made_ shows real constructions and not registrations.
          ++made_[d];
          return std::make_unique<TStubDialog>(d, &dialogs_, &freed_, &dialogs_gone_);
        });
    }
    main_->FormCreate();
  }
  void RegisterStub(int index) {
    main_->RegisterView(index, [this, index] { return std::make_unique<TStubView>(index, &freed_); });
  }
  // The cast holds only for views registered by RegisterStub. A view that is not open gives a null
  // pointer.
  TStubView* Stub(int index) { return static_cast<TStubView*>(main_->View(index)); }
  // The enabled view and report actions.
  std::vector<std::string> EnabledViewActions() const {
    // The names come in the order of the Actions() table, and the expected lists in the tests rely
    // on that order. Actions of other kinds, such as acLogin or acUpdates, are left out.
    std::vector<std::string> out;
    for (const TActionDef& a : Actions())
      if ((a.Kind == TActionKind::View || a.Kind == TActionKind::Report || a.Kind == TActionKind::Pellith ||
           a.Kind == TActionKind::Rechte || a.Kind == TActionKind::ExImport) &&
          main_->ActionEnabled(a))
        out.push_back(a.Name);
    return out;
  }

  TProgramFolder folder_;
  ScriptedMessages msgs_;
  TFakeMainView view_;
  std::vector<int> freed_;
  std::vector<std::string> dialogs_;
  std::map<std::string, int> made_;
  std::vector<size_t> dialogs_gone_;
  // Members are destroyed in reverse order, so main_ goes first, while dm_, the fake window and
  // the logs still exist. The stubs write to freed_ and dialogs_gone_ in their destructors, so
  // those have to stay declared above main_.
  std::unique_ptr<TDM> dm_;
  std::unique_ptr<TMainFm> main_;
};

// Tags 1 to 12 map to the views 0 to 11, and tag 15 is the odd one that maps to view 12. Any other
// tag tried here gives -1.
TEST(ViewTags, TagsMapToViewsAndRights) {
  for (int tag = 1; tag <= 12; ++tag) EXPECT_EQ(ViewIndexOfTag(tag), tag - 1);
  EXPECT_EQ(ViewIndexOfTag(15), 12);
  for (int tag : {0, 13, 14, 16}) EXPECT_EQ(ViewIndexOfTag(tag), -1);
  // Every view action's right is the one of its tag; File Archiv that of the view it opens.
  for (const TActionDef& a : Actions()) {
    if (a.Kind == TActionKind::View) {
      EXPECT_EQ(a.Right, RightOfTag(a.Tag)) << a.Name;
    }
  }
  // Several views share an image, so the image index cannot be derived from the view index; the
  // last three views all use 8.
  const int images[kViewCount] = {0, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 8, 8};
  for (int i = 0; i < kViewCount; ++i) EXPECT_EQ(kViews[static_cast<size_t>(i)].ImageIndex, images[i]);
}

TEST_F(MainFmTest, AViewOpensOnceAndComesBackWithItsState) {
  folder_.MakeDatabase();
  Start();
  ASSERT_TRUE(main_->FormShow());
  EXPECT_EQ(view_.caption, kMainCaption);
  main_->Execute("acPCSystemsShow");
  // The second call must select the existing tab: one tab and one InitForm, not two.
  main_->Execute("acPCSystemsShow");
  ASSERT_EQ(view_.tabs.size(), 1u);
  EXPECT_EQ(view_.tabs[0].caption, "PC-Systeme");
  TStubView* pc = Stub(0);
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->inits, 1);
  EXPECT_EQ(pc->currentPageIndex, 0);

  // "Schließen" hides the tab; opening again shows the same view with its filter.
  pc->filter = "Del*";
  main_->Execute("acSoftwareShow");
  // The view closes itself through its own page index. The tab is only hidden, so the object, its
  // index and its filter remain for the next request.
  pc->DoCloseFormMsg(pc->currentPageIndex);
  EXPECT_FALSE(view_.tabs[0].visible);
  main_->Execute("acPCSystemsShow");
  EXPECT_TRUE(view_.tabs[0].visible);
  EXPECT_EQ(view_.current, 0);
  EXPECT_EQ(Stub(0), pc);
  EXPECT_EQ(pc->filter, "Del*");
  EXPECT_EQ(pc->inits, 1);

  // File Archiv opens the inventory view, the patch-panel action (tag 15) view 12.
  main_->Execute("acFileArchivShow");
  main_->Execute("acInventarShow");
  main_->Execute("acPatchPanelShow");
  ASSERT_EQ(view_.tabs.size(), 4u);
  EXPECT_EQ(view_.tabs[2].caption, "Inventare");
  EXPECT_EQ(view_.tabs[3].caption, "Patchpanel");
  EXPECT_EQ(view_.tabs[3].image, 8);
}

TEST_F(MainFmTest, TheCalendarIsMadeAtStartAndDockedOnFirstRequest) {
  folder_.MakeDatabase();
  Start();
  ASSERT_TRUE(main_->FormShow());
  TStubView* calendar = Stub(kKalenderView);
  ASSERT_TRUE(calendar);
  // A page index of -1 means that the view exists and is set up but has no tab yet.
  EXPECT_EQ(calendar->currentPageIndex, -1);
  EXPECT_EQ(calendar->inits, 1);
  EXPECT_TRUE(view_.tabs.empty());
  main_->Execute("acKalenderShow");
  ASSERT_EQ(view_.tabs.size(), 1u);
  // The tab has to hold the very object made at start, and InitForm must not run a second time on
  // docking.
  EXPECT_EQ(view_.tabs[0].view, calendar);
  EXPECT_EQ(calendar->currentPageIndex, 0);
  EXPECT_EQ(calendar->inits, 1);
}

TEST_F(MainFmTest, TheGlobalCloseFreesTheViewsInTheHooksOrder) {
  folder_.MakeDatabase();
  Start();
  ASSERT_TRUE(main_->FormShow());
  // Opened out of order on purpose, so that the order of freeing cannot come from the order of
  // opening.
  for (const char* a : {"acPatchPanelShow", "acVertragShow", "acLizenzShow", "acInventarShow", "acPCSystemsShow",
                        "acKontaktShow", "acQueryBuilderShow", "acQueryShow"})
    main_->Execute(a);
  main_->FormCloseQuery();
  // In the hooks' order, whatever the order of opening; the calendar was made at start.
  EXPECT_EQ(freed_, (std::vector<int>{0, 2, 3, 5, 6, 9, 10, 11, 12}));
  for (int i = 0; i < kViewCount; ++i) EXPECT_EQ(main_->View(i), nullptr);
}

// Sets the rights mask by hand instead of logging on. ActionEnabled reads the mask at once, while
// the fake window changes only when UpdateActions runs.
TEST_F(MainFmTest, RightsEnableTheActions) {
  folder_.MakeDatabase();
  Start();
  dm_->DBRecht = 0;
  main_->UpdateActions();
  EXPECT_TRUE(EnabledViewActions().empty());
  // These work without any right, so that a user can still log on, close views or start
  // maintenance while offline.
  for (const char* always : {"acInfo", "acLogin", "acClose", "acStyle7", "acDBOptimize", "acUpdates"})
    EXPECT_TRUE(view_.Enabled(always)) << always;
  for (const char* never : {"acFileArchivShow", "acNewReport", "acEditReport"}) EXPECT_FALSE(view_.Enabled(never)) << never;

  dm_->DBRecht = VIEWPC;
  main_->UpdateActions();
  // The viewing right for PCs also enables showing reports, which is why two names are expected.
  EXPECT_EQ(EnabledViewActions(), (std::vector<std::string>{"acPCSystemsShow", "acShowReport"}));

  // One bit, one action (and File Archiv beside the inventory view; the report design with
  // EDITREPORT).
  const std::map<std::uint32_t, std::vector<std::string>> single = {
      {VIEWSOFT, {"acSoftwareShow"}},
      {VIEWINV, {"acInventarShow", "acFileArchivShow"}},
      {CANIMPORT, {"acImportShow", "acExInvImport", "acExKontaktImport"}},
      {VIEWRSCAN, {"acPellith"}},
      {RECHTEVERWALTEN, {"acRechteShow"}},
      {EDITREPORT, {"acNewReport", "acEditReport"}},
      {VIEWPATCHPANEL, {"acPatchPanelShow"}},
      {CANINSERT | CANEDIT | CANDELETE, {}},
  };
  // The last entry has the rights to insert, edit and delete but no viewing right, and these open
  // no view. No UpdateActions is needed in the loop, as the helper asks the controller directly.
  for (const auto& [bits, names] : single) {
    dm_->DBRecht = bits;
    EXPECT_EQ(EnabledViewActions(), names) << bits;
  }
  // The mask is read at every pass.
  dm_->DBRecht = kAllRights;
  main_->UpdateActions();
  EXPECT_TRUE(view_.Enabled("acVertragShow"));
  // A disabled action does nothing.
  dm_->DBRecht = 0;
  // UpdateActions has not run since the mask was cleared, so the window still shows the action as
  // enabled. Execute has to check the right itself.
  main_->Execute("acPCSystemsShow");
  EXPECT_TRUE(view_.tabs.empty());
}

// Having all rights is not enough: an action whose view or dialog is not registered stays off.
// acPellith and acRechteShow are on here although only view 0 is registered.
TEST_F(MainFmTest, ViewsAndDialogsNotBuiltStayDisabled) {
  folder_.MakeDatabase();
  Start(false);
  RegisterStub(0);
  dm_->DBRecht = kAllRights;
  main_->UpdateActions();
  EXPECT_EQ(EnabledViewActions(), (std::vector<std::string>{"acPCSystemsShow", "acPellith", "acRechteShow"}));
  for (const char* off : {"acDBOptimize", "acUpdates", "acImportShow"}) EXPECT_FALSE(view_.Enabled(off)) << off;
}

TEST_F(MainFmTest, ASharedDialogIsMadeOnFirstUseAndKeptUntilTheEnd) {
  folder_.MakeDatabase();
  Start();
  // The test does not call FormShow, so the rights are given by hand, and no calendar is made that
  // would show up in freed_ later.
  dm_->DBRecht = kAllRights;
  EXPECT_TRUE(made_.empty());  // nothing is made by registering
  main_->Execute("acInventarShow");
  main_->Execute("acUpdates");
  TSharedDialog* first = main_->Dialog(kUpdatesDialog);
  main_->Execute("acUpdates");
  main_->Execute("acNewReport");
  main_->Execute("acEditReport");
  EXPECT_EQ(made_, (std::map<std::string, int>{{kUpdatesDialog, 1}, {kReportDialog, 1}}));
  EXPECT_EQ(main_->Dialog(kUpdatesDialog), first);
  // acNewReport and acEditReport share the report dialog and differ only in the tag passed to Run,
  // 2 and 3.
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"Updates:0", "Updates:0", "Report:2", "Report:3"}));
  // An unknown name gives a null pointer and makes nothing.
  EXPECT_EQ(main_->Dialog("NoSuchDialog"), nullptr);
  EXPECT_TRUE(dialogs_gone_.empty());
  // At the end the dialogs go after the views.
  main_.reset();
  EXPECT_EQ(freed_, (std::vector<int>{5}));
  // Each of the two dialogs saw one freed view when it ended. A 0 would mean that a dialog went
  // before the inventory view, which could still be using it.
  EXPECT_EQ(dialogs_gone_, (std::vector<size_t>{1, 1}));
}

// VIEWRSCAN alone enables the action, but the import view behind it needs CANIMPORT as well.
// Without that the call opens no tab.
TEST_F(MainFmTest, PellithOpensTheImportViewOnlyWithItsRight) {
  folder_.MakeDatabase();
  Start();
  dm_->DBRecht = VIEWRSCAN;
  main_->Execute("acPellith");
  EXPECT_TRUE(view_.tabs.empty());
  dm_->DBRecht = VIEWRSCAN | CANIMPORT;
  main_->Execute("acPellith");
  ASSERT_EQ(view_.tabs.size(), 1u);
  EXPECT_EQ(view_.tabs[0].caption, "Import Scans");
}

TEST_F(MainFmTest, MaintenanceAnsweredNoChangesNothingOtherwiseTheProgramEnds) {
  folder_.MakeDatabase();
  Start();
  ASSERT_TRUE(main_->FormShow());
  main_->Execute("acInventarShow");
  // The queued no serves only the next question, acDBOptimize. acDBRepair then gets the default
  // yes.
  msgs_.Answer(false);
  main_->Execute("acDBOptimize");
  EXPECT_EQ(view_.quit, 0);
  EXPECT_TRUE(dm_->DBSession.Active());
  EXPECT_TRUE(dialogs_.empty());
  main_->Execute("acDBRepair");
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"Maintenance:2"}));
  EXPECT_FALSE(dm_->DBSession.Active());
  // The inventory view (5) and the calendar made at start (6): the views are freed and the session
  // is closed as part of the maintenance run, after which the program quits.
  EXPECT_EQ(freed_, (std::vector<int>{5, 6}));
  EXPECT_EQ(msgs_.Texts(Kind::kInformation).back(), kApplicationClosingMessage);
  EXPECT_EQ(view_.quit, 1);
  EXPECT_EQ(view_.status[2], kOfflineText);
}

// FormCreate alone leaves the program offline with no rights. FormShow connects, writes one logon
// row to SYSTEMLOG and loads the rights, all without a message when it succeeds.
TEST_F(MainFmTest, StartUpConnectsToTheDatabaseFolderAndLoadsTheRights) {
  folder_.MakeDatabase();
  Start();
  EXPECT_EQ(view_.status[2], kOfflineText);
  EXPECT_EQ(dm_->DBRecht, 0u);
  EXPECT_TRUE(EnabledViewActions().empty());
  ASSERT_TRUE(main_->FormShow());
  EXPECT_EQ(view_.status[2], "Connect to " + folder_.App() + "/Database");
  EXPECT_EQ(dm_->DBRecht, kAllRights);
  EXPECT_TRUE(view_.Enabled("acPCSystemsShow"));
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM SYSTEMLOG WHERE USERNAME = '" + dm_->UserName + "' AND LOGON = True"),
            1);
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(view_.quit, 0);
}

TEST_F(MainFmTest, ABaseDatabaseIsRaisedAndATooNewOneEndsTheProgram) {
  ASSERT_EQ(folder_.MakeBaseDatabase(), 0);
  Start();
  ASSERT_TRUE(main_->FormShow());
  // Each question is answered by the default yes; a no would keep the database from being raised
  // to 5200.
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 24u);
  EXPECT_EQ(dm_->SqlGetInt(kDBVersionQuery), 5200);
  // 5300 is above the 5200 that this program raises to, so the next start has to refuse the
  // database.
  dm_->SqlExecute("INSERT INTO DBVERSION VALUES (5300)");
  // The controller goes before the data module it refers to. Both are gone before Start, so the
  // second run reads the version afresh.
  main_.reset();
  dm_.reset();
  msgs_.Clear();
  Start();
  EXPECT_FALSE(main_->FormShow());
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kDBVersionTooNewMessage}));
  EXPECT_EQ(view_.quit, 1);
}

TEST_F(MainFmTest, AFailedStartStaysOfflineAndDBLogonConnectsLater) {
  folder_.MakeDatabase();
  // The stored logon is written before Start, so the start-up tries the server "dbhost" instead of
  // the local folder. Its failure shows one error, but FormShow still returns true and the program
  // stays open offline.
  client::WriteRegString(platform::HKEY_CURRENT_USER, kUserKey, kLogonValue, "SRV=dbhost,DBSRV=1");
  Start();
  EXPECT_TRUE(main_->FormShow());
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_NE(msgs_.Texts(Kind::kError)[0].find("11280"), std::string::npos) << msgs_.Texts(Kind::kError)[0];
  EXPECT_EQ(view_.status[2], kOfflineText);
  EXPECT_EQ(dm_->DBRecht, 0u);
  EXPECT_TRUE(EnabledViewActions().empty());
  EXPECT_EQ(view_.quit, 0);

  // The logon dialog with the server box cleared and "Anmeldung speichern" unchecked.
  view_.login = [this] {
    TfmLogin login(*dm_);
    login.FormCreate();
    EXPECT_EQ(login.edServerName, "dbhost");
    EXPECT_TRUE(login.ConnectToSrvCheckBox);
    EXPECT_TRUE(login.ServerNameEnabled());
    // Still the server: the error, the dialog stays.
    EXPECT_FALSE(login.AnmeldenClick());
    login.ConnectToSrvCheckBox = false;
    EXPECT_FALSE(login.ServerNameEnabled());
    login.SaveLoginCheckBox = false;
    return login.AnmeldenClick();
  };
  main_->Execute("acLogin");
  EXPECT_EQ(msgs_.Count(Kind::kError), 2u);
  EXPECT_TRUE(dm_->myDatabase.Connected());
  EXPECT_EQ(view_.status[2], "Connect to " + folder_.App() + "/Database");
  EXPECT_EQ(dm_->DBRecht, kAllRights);
  EXPECT_TRUE(view_.Enabled("acPCSystemsShow"));
  main_->Execute("acPCSystemsShow");
  EXPECT_EQ(view_.tabs.size(), 1u);
  // Saving was unchecked, so the stored choice is still the server although the logon was local.
  EXPECT_EQ(client::ReadRegString(platform::HKEY_CURRENT_USER, kUserKey, kLogonValue), "SRV=dbhost,DBSRV=1");
}

// A view that reads a table when it is made.
struct TTableView : TViewForm {
  // Only names the session, database and table. Opening is left to InitForm, so a failure comes up
  // when the controller sets up the view.
  TTableView(TDM& dm, const char* table) : dm(dm) {
    data.SetSessionName(dm.DBSession.SessionName());
    data.SetDatabaseName(dm.myDatabase.DatabaseName());
    data.SetTableName(table);
  }
  // Opened through the data module and not directly, so that a failure runs through its handling
  // of a lost database.
  void InitForm() override { dm.OpenData(&data); }
  TDM& dm;
  varnex::TVARNEXTable data;
};

TEST_F(MainFmTest, ALostDatabaseIsShownOnceGoesOfflineAndDBLogonReconnects) {
  folder_.MakeDatabase();
  Start(false);
  main_->RegisterView(0, [this] { return std::make_unique<TTableView>(*dm_, "TPC_ID"); });
  main_->RegisterView(1, [this] { return std::make_unique<TTableView>(*dm_, "TPROGRAMS"); });
  ASSERT_TRUE(main_->FormShow());
  ASSERT_TRUE(view_.Enabled("acPCSystemsShow"));
  msgs_.Clear();

  const std::string db = dm_->DatabaseDir();
  // The database folder is away as long as this object lives, and reset() further down brings it
  // back.
  auto lost = std::make_unique<testing::TLostFolder>(db);
  // One failed read shows one error naming the table, disconnects the database and clears the
  // rights, so acSoftwareShow below does nothing and adds no second error.
  main_->Execute("acPCSystemsShow");
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_NE(msgs_.Texts(Kind::kError)[0].find("TPC_ID"), std::string::npos) << msgs_.Texts(Kind::kError)[0];
  EXPECT_EQ(view_.status[2], kOfflineText);
  EXPECT_FALSE(dm_->myDatabase.Connected());
  // The view keeps its tab; no other view can be asked for until the next logon.
  EXPECT_EQ(view_.tabs.size(), 1u);
  EXPECT_TRUE(EnabledViewActions().empty());
  EXPECT_TRUE(view_.Enabled("acLogin"));
  main_->Execute("acSoftwareShow");
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);

  lost.reset();
  // The logon is reduced to the connection itself, which must restore the status text, the rights
  // and the views.
  view_.login = [this] { return dm_->ConnectDB(); };
  main_->Execute("acLogin");
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_EQ(view_.status[2], "Connect to " + db);
  EXPECT_EQ(dm_->DBRecht, kAllRights);
  main_->Execute("acSoftwareShow");
  EXPECT_EQ(view_.tabs.size(), 2u);
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  // View 1 is made only after the reconnect, and its table opens in the new connection.
  EXPECT_TRUE(static_cast<TTableView*>(main_->View(1))->data.Active());
}

TEST_F(MainFmTest, LogonWithSaveStoresTheChoice) {
  folder_.MakeDatabase();
  Start();
  TfmLogin login(*dm_);
  login.FormCreate();
  // Without a stored logon the dialog starts with "Localhost", the server box cleared and saving
  // checked.
  EXPECT_EQ(login.edServerName, "Localhost");
  EXPECT_FALSE(login.ConnectToSrvCheckBox);
  EXPECT_TRUE(login.SaveLoginCheckBox);
  login.edServerName = "other";
  ASSERT_TRUE(login.AnmeldenClick());
  // The server name is stored even though the logon was local; DBSRV=0 keeps the two apart.
  EXPECT_EQ(client::ReadRegString(platform::HKEY_CURRENT_USER, kUserKey, kLogonValue), "SRV=other,DBSRV=0");
}

// Changes the style, ends the controller and starts it again on the same settings. The second part
// of each action's entry in the fake window is its check mark, and exactly the chosen style should
// carry it.
TEST_F(MainFmTest, TheSkinSurvivesARestart) {
  folder_.MakeDatabase();
  Start();
  EXPECT_EQ(main_->StyleTag(), 10);
  EXPECT_TRUE(view_.actions["acStyle10"].second);
  main_->Execute("acStyle7");
  EXPECT_EQ(view_.skins.back(), 7);
  EXPECT_TRUE(view_.actions["acStyle7"].second);
  EXPECT_FALSE(view_.actions["acStyle10"].second);
  main_->FormDestroy();
  main_.reset();
  // A fresh fake window forgets the skins applied so far, so the list shows that the second start
  // applies skin 7 once and no default before it.
  view_ = TFakeMainView();
  Start();
  EXPECT_EQ(main_->StyleTag(), 7);
  EXPECT_EQ(view_.skins, (std::vector<int>{7}));
  EXPECT_TRUE(view_.actions["acStyle7"].second);
  EXPECT_EQ(client::ReadRegString(platform::HKEY_CURRENT_USER, kDataFormKey, "SkinName"), "Coffee");

  // Tag 8: the native style, the skin name kept.
  main_->Execute("acStyle8");
  EXPECT_EQ(client::ReadRegString(platform::HKEY_CURRENT_USER, kDataFormKey, "SkinName"), "Coffee");
  EXPECT_EQ(client::ReadRegInteger(platform::HKEY_CURRENT_USER, kDataFormKey, "NativeStyle"), 1);
  main_.reset();
  view_ = TFakeMainView();
  Start();
  // The flag wins over the stored skin name: the restart gives 8, although "Coffee" alone led to 7
  // before.
  EXPECT_EQ(main_->StyleTag(), 8);
}

}  // namespace
}  // namespace client::views
