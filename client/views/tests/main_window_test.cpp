// The main window, its dialogs and its views offscreen: caption and status panels, one tab
// per view, closing and reopening a tab, the actions' rights on the real QActions, the
// logon dialog, the rights editor read-only without its right, the info dialog, skin and
// placement across a restart, and grabs that are not blank (saved as PNG files when
// TRIVOK_SCREENSHOT_DIR names a folder).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QTimer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>

#include <cstdlib>
#include <set>

#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "client/tests/import_test_util.h"
#include "client/views/Info.h"
#include "client/views/tests/https_test_server.h"
#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/DBWartungDialog.h"
#include "client/views/widgets/Dialogs.h"
#include "client/views/widgets/ImportScanView.h"
#include "client/views/widgets/InventarEditDialog.h"
#include "client/views/widgets/InventarSucheDialog.h"
#include "client/views/widgets/InventarNrDialog.h"
#include "client/views/widgets/PropertyEditDialog.h"
#include "client/views/widgets/MainWindow.h"
#include "client/views/widgets/UpdateCheckDialog.h"
#include "client/UpdateCheck.h"
#include "ui/Skins.h"
#include "ui/widgets/Editors.h"
#include "ui/widgets/Grid.h"
#include "ui/tests/lazy_app.h"

namespace client::views {
namespace {

// Runs fn on the next modal dialog once it shows (polled; given up after the deadline).
void WhenModal(std::function<void(QWidget*)> fn) {
  // The timer has no parent and outlives this function, which returns at once; its own callback
  // stops and deletes it.
  auto* timer = new QTimer;
  auto started = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [timer, fn = std::move(fn), started] {
    QWidget* modal = QApplication::activeModalWidget();
    // Reckoned on each tick, so a dialog that never shows ends as a test failure instead of
    // endless polling.
    const bool late = std::chrono::steady_clock::now() - started > platform::testing::kChildDeadline;
    if (!modal && !late) return;
    // Stopped before fn runs: fn may click buttons or grab the window, and if events are processed
    // meanwhile another tick would run fn a second time.
    timer->stop();
    // Deferred, because this code runs inside the timer's own signal and fn is held by that
    // timer's connection.
    timer->deleteLater();
    if (modal) fn(modal);
    else ADD_FAILURE() << "no modal dialog showed";
  });
  // The first look comes 10 ms later, from whatever event loop runs then. Callers therefore set
  // this up before the trigger that blocks in the modal dialog, and fn has to close the dialog for
  // that trigger to return.
  timer->start(10);
}

// A view with a widget of its own.
struct TLabelView : TDockedView {
  // The label starts without a parent; the tab widget takes it over when the view's page is added.
  explicit TLabelView(const char* text) : label(new QLabel(text)) {}
  // Either side may go first. If the page's parent has already deleted the label, the QPointer
  // reads null and the delete does nothing; otherwise this delete removes the label from its
  // parent.
  ~TLabelView() override { delete label; }
  QWidget* Widget() override { return label; }
  QPointer<QLabel> label;
};

// Gives each test a fresh program folder, scripted message boxes and a data module. Windows and
// dialogs are locals of the tests, so they are gone before the data module they were built on.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    // Comes first, because Qt cannot construct a widget before the application object exists.
    App();
    // The database is made before the data module gets the folder, so a later ConnectDB or
    // FormShow finds it there.
    folder_.MakeDatabase();
    dm_ = std::make_unique<TDM>(msgs_, folder_.App());
  }
  // real_import: the window's own import view instead of a stub.
  std::unique_ptr<TMainWindow> Window(bool real_import = false) {
    auto w = std::make_unique<TMainWindow>(*dm_, false);
    for (int i = 0; i < kViewCount; ++i) {
      // The import view is left out of the stubs, so the window falls back on the view it brings
      // itself.
      if (real_import && i == kImportView) continue;
      // Registers a factory, not a view. The index is captured by value because the factory is
      // called after the loop has ended. The class name as label text gives each stub page
      // something to draw.
      w->Form().RegisterView(i, [i] { return std::make_unique<TLabelView>(kViews[static_cast<size_t>(i)].FormClass); });
    }
    return w;
  }
  // Declaration order matters: members are destroyed in reverse, so the data module goes before
  // the messages and the folder it was constructed with.
  testing::TProgramFolder folder_;
  ScriptedMessages msgs_;
  std::unique_ptr<TDM> dm_;
};

TEST_F(MainWindowTest, StartsConnectedWithOneTabPerView) {
  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_EQ(w->windowTitle(), "Trivok Korvane 5.5");
  // Showing the window does not connect by itself; the panel stays on this text until FormShow is
  // called below.
  EXPECT_EQ(w->StatusText(2), "Offline");
  // Without rights every view action is off; Info and DB Logon are not.
  EXPECT_FALSE(w->Action("acPCSystemsShow")->isEnabled());
  EXPECT_TRUE(w->Action("acInfo")->isEnabled());
  EXPECT_TRUE(w->Action("acLogin")->isEnabled());
  // This step connects and brings the rights, which is why the same action is checked as off
  // before it and on after it.
  ASSERT_TRUE(w->Form().FormShow());
  EXPECT_EQ(w->StatusText(2).toStdString(), "Connect to " + folder_.App() + "/Database");
  EXPECT_TRUE(w->Action("acPCSystemsShow")->isEnabled());
  EXPECT_TRUE(w->Action("acShowReport")->isEnabled());  // the report actions are registered

  w->Action("acPCSystemsShow")->trigger();
  // Triggered twice on purpose: three triggers must give two tabs, since a view that is already
  // open is brought forward and not added again.
  w->Action("acPCSystemsShow")->trigger();
  w->Action("acInventarShow")->trigger();
  ASSERT_EQ(w->Pages().count(), 2);
  EXPECT_EQ(w->Pages().tabText(0), "PC-Systeme");
  // The view triggered last is the current one, here the second tab.
  EXPECT_EQ(w->Pages().currentIndex(), 1);
  // Kept to prove later that reopening shows this very widget and not a newly built one.
  QWidget* pc = w->Pages().widget(0);
  // The tab's close button hides it; the action shows the same page again.
  emit w->Pages().tabCloseRequested(0);
  // The page is hidden, not removed, so it keeps index 0 and can be asked for by that index.
  EXPECT_FALSE(w->Pages().isTabVisible(0));
  w->Action("acPCSystemsShow")->trigger();
  EXPECT_TRUE(w->Pages().isTabVisible(0));
  EXPECT_EQ(w->Pages().widget(0), pc);
  EXPECT_EQ(w->Pages().currentIndex(), 0);
  ExpectNotBlank(*w, "main");

  // The global close frees the views with their widgets.
  w->close();
  // The window object itself still lives in w after close(), so its form and its tabs can be asked
  // what is left.
  EXPECT_EQ(w->Form().View(0), nullptr);
  EXPECT_EQ(w->Pages().count(), 0);
}

TEST_F(MainWindowTest, SkinAndMaximisedPlacementSurviveARestart) {
  {
    // This window is destroyed at the end of the block, before the second one is built. That
    // stands for the restart: what the second window knows must come from the store.
    auto w = Window();
    w->show();
    w->Action("acStyle7")->trigger();
    EXPECT_TRUE(w->Action("acStyle7")->isChecked());
    EXPECT_FALSE(w->Action("acStyle10")->isChecked());
    w->showMaximized();
    // Waits with a timeout, since a change of window state may arrive only after events have been
    // processed.
    QTRY_VERIFY(w->isMaximized());
  }
  auto w = Window();
  // Checked before show(): the stored skin is already applied once the window is constructed.
  EXPECT_TRUE(w->Action("acStyle7")->isChecked());
  EXPECT_EQ(w->Form().StyleTag(), 7);
  // The expected colour is computed from the same style's standard palette, so the check does not
  // depend on the platform's own colours.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window),
            ui::SkinPalette(7, QApplication::style()->standardPalette()).color(QPalette::Window));
  w->show();
  EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
  // The palette belongs to the application, which outlives this test, so skin 7 must not stay
  // behind for the tests that follow.
  w->Action("acStyle10")->trigger();
}

TEST_F(MainWindowTest, LogonDialogKeepsTheStoredChoiceUnlessAsked) {
  // Written before the dialog is constructed, because the dialog fills its fields from it: SRV
  // becomes the server's name and DBSRV=1 enables the server field.
  client::WriteRegString(platform::HKEY_CURRENT_USER, kUserKey, kLogonValue, "SRV=dbhost,DBSRV=1");
  TLoginDialog dialog(*dm_);
  dialog.show();
  auto* server = dialog.findChild<QLineEdit*>("edServerName");
  auto* remote = dialog.findChild<QCheckBox*>("ConnectToSrvCheckBox");
  auto* save = dialog.findChild<QCheckBox*>("SaveLoginCheckBox");
  ASSERT_TRUE(server && remote && save);
  EXPECT_EQ(server->text(), "dbhost");
  EXPECT_TRUE(server->isEnabled());
  EXPECT_TRUE(save->isChecked());
  ExpectNotBlank(dialog, "login");
  // The server fails (no transport yet): its message, the dialog stays.
  QTest::mouseClick(dialog.findChild<QPushButton*>("LoginButton"), Qt::LeftButton);
  // One error and no second one; the failed logon is reported through the scripted messages, so no
  // real message box blocks the test.
  EXPECT_EQ(msgs_.Count(ScriptedMessages::Kind::kError), 1u);
  EXPECT_TRUE(dialog.isVisible());
  // Takes the tick off, which switches to the local database; the server field is disabled with
  // it.
  remote->click();
  EXPECT_FALSE(server->isEnabled());
  // With this tick off, the logon that follows must not write its choice to the store.
  save->click();
  QTest::mouseClick(dialog.findChild<QPushButton*>("LoginButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dm_->myDatabase.Connected());
  // The logon that worked was a local one, yet the stored text still says DBSRV=1. Had the dialog
  // saved its choice, the text would differ.
  EXPECT_EQ(client::ReadRegString(platform::HKEY_CURRENT_USER, kUserKey, kLogonValue), "SRV=dbhost,DBSRV=1");
}

TEST_F(MainWindowTest, RightsEditorIsReadOnlyWithoutItsRight) {
  ASSERT_TRUE(dm_->ConnectDB());
  // Puts one row into the table for the grid to show; it belongs to a made-up user, not to the one
  // running the test.
  dm_->SqlExecute("INSERT INTO TRECHTE (USERNAME, RECHTEVERWALTEN, VIEWPC) VALUES ('anna', True, True)");
  // Set by hand after connecting, and without the managing right, so that the dialog opens
  // read-only even though the row above grants that right to its user.
  dm_->DBRecht = VIEWPC;
  {
    TRechteDialog dialog(*dm_);
    ASSERT_TRUE(dialog.Open());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Rechte verwalten");
    EXPECT_TRUE(dialog.Form().ReadOnly());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("AddButton")->isEnabled());
    ASSERT_EQ(dialog.Grid().Model().rowCount(), 1);
    // Read-only has to reach the cells too: without this flag a click cannot toggle a right in the
    // grid.
    EXPECT_FALSE(dialog.Grid().Model().flags(dialog.Grid().Model().index(0, 0)) & Qt::ItemIsUserCheckable);
    // The managing right is the second column shown.
    const int manager = dialog.Form().Model.ColumnOfField("RECHTEVERWALTEN");
    ASSERT_GE(manager, 0);
    // ColumnOfField gives the column's number in the model, visualIndex its place on screen. The
    // two differ once columns are moved, so the header is asked.
    EXPECT_EQ(dialog.Grid().View().horizontalHeader()->visualIndex(manager), 1);
    ExpectNotBlank(dialog, "rechte");
    // Closing has two effects that are checked after the block: the rights are loaded again and
    // the grid's layout is stored.
    dialog.reject();
  }
  // Closing loaded the mask of the process user, who has no row.
  EXPECT_EQ(dm_->DBRecht & kAllRights, 0u);
  std::string layout;
  EXPECT_TRUE(client::LoadGridStore(kRechteGridStore, &layout));
}

TEST_F(MainWindowTest, InfoDialogShowsTheVersion) {
  TInfoDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Info");
  EXPECT_EQ(dialog.findChild<QLabel*>("VersionLabel")->text(), kInfoVersion);
  ExpectNotBlank(dialog, "info");
}

TEST_F(MainWindowTest, ScanImportShowsTheWaitingFilesAndImportsThem) {
  namespace fs = std::filesystem;
  const std::string scans = folder_.App() + "/Scans";
  fs::create_directories(scans);
  // The files are written before the view is opened, so that its list finds them waiting.
  client::testing::WriteScan(scans + "/WS-ALPHA.scan", {client::testing::BasicSection("WS-ALPHA")});
  client::testing::WriteScan(scans + "/WS-BETA.scan", {client::testing::BasicSection("WS-BETA", "10.0.0.8")});
  auto w = Window(true);
  int updates = 0;
  // Counts how often the data module reports changed records. Two files are imported below and the
  // count must be 1: one report for the run, not one for each file.
  dm_->DoUpdateRecords = [&updates] { ++updates; };
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_FALSE(w->Action("acImportShow")->isEnabled());
  ASSERT_TRUE(w->Form().FormShow());
  ASSERT_TRUE(w->Action("acImportShow")->isEnabled());
  w->Action("acImportShow")->trigger();
  ASSERT_EQ(w->Pages().count(), 1);
  EXPECT_EQ(w->Pages().tabText(0), "Import Scans");
  // The page is the view's own widget. The cast fails if a stub label was registered in its place.
  auto* view = dynamic_cast<TImportScanWidget*>(w->Pages().widget(0));
  ASSERT_NE(view, nullptr);
  QListWidget& files = view->FileList();
  ASSERT_EQ(files.count(), 2);
  QStringList names;
  for (int i = 0; i < files.count(); ++i) {
    names << files.item(i)->text();
    EXPECT_EQ(files.item(i)->checkState(), Qt::Checked) << i;
  }
  // Sorted so that the check does not depend on the order in which the folder lists its files.
  names.sort();
  EXPECT_EQ(names, QStringList({"WS-ALPHA.scan", "WS-BETA.scan"}));
  ExpectNotBlank(*w, "import-waiting");

  // The import runs to its end inside this call, so the log, the list and the folder can be
  // checked straight after it.
  view->Action("acImport")->trigger();
  QListWidget& log = view->Log();
  ASSERT_EQ(log.count(), 2);
  // The time differs from run to run, so any number passes, also one with an exponent: "Import
  // WS-BETA.scan (1.5e-02 Sec.)" matches.
  const std::regex line(R"(Import WS-(ALPHA|BETA)\.scan \([0-9.e+-]+ Sec\.\))");
  for (int i = 0; i < log.count(); ++i)
    EXPECT_TRUE(std::regex_match(log.item(i)->text().toStdString(), line)) << log.item(i)->text().toStdString();
  // An imported file leaves the list as well as the disk, so a second run would not take it again.
  EXPECT_EQ(files.count(), 0);
  EXPECT_FALSE(fs::exists(scans + "/WS-ALPHA.scan"));
  EXPECT_FALSE(fs::exists(scans + "/WS-BETA.scan"));
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID WHERE HOSTNAME IN ('WS-ALPHA', 'WS-BETA')"), 2);
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(msgs_.All().empty());
  ExpectNotBlank(*w, "import-done");

  // "Schließen" hides the tab; the action brings the same view back.
  view->Action("acClose")->trigger();
  EXPECT_FALSE(w->Pages().isTabVisible(0));
  w->Action("acImportShow")->trigger();
  EXPECT_TRUE(w->Pages().isTabVisible(0));
  EXPECT_EQ(w->Pages().widget(0), view);
  // The log is still filled because hiding the tab kept the widget, and the reference taken before
  // stays valid for the same reason.
  EXPECT_EQ(log.count(), 2);
}

TEST_F(MainWindowTest, DatabaseOptimisationRunsInItsDialogThenTheProgramEnds) {
  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ASSERT_TRUE(w->Form().FormShow());
  // Opens a view so that there is one to close when the optimisation starts.
  w->Action("acInventarShow")->trigger();
  ASSERT_TRUE(w->Action("acDBOptimize")->isEnabled());
  // In the modal dialog: "Starten", a look at the log, "Schließen".
  QStringList log;
  QString caption;
  // Starts as true, the failing value: if the handler never reaches the dialog, the check below
  // fails instead of passing by chance.
  bool views_open = true;
  WhenModal([&](QWidget* modal) {
    auto* dialog = dynamic_cast<TDBWartungDialog*>(modal);
    if (!dialog) return;
    caption = dialog->windowTitle();
    // Read while the dialog is still open; after the trigger returns one could no longer tell
    // whether the views were closed before it or after it.
    views_open = w->Form().View(5) != nullptr;
    // The maintenance runs within this click, so the log is complete when the next line reads it.
    dialog->findChild<QPushButton*>("StartButton")->click();
    for (int i = 0; i < dialog->LogBox().count(); ++i) log << dialog->LogBox().item(i)->text();
    // The log keeps its last line selected, and so in sight, while lines are added.
    EXPECT_EQ(dialog->LogBox().currentRow(), dialog->LogBox().count() - 1);
    EXPECT_EQ(dialog->ProgressBar().value(), 0);
    ExpectNotBlank(*dialog, "maintenance");
    dialog->findChild<QPushButton*>("CloseButton")->click();
  });
  // The answer has to be ready before the trigger, since the question comes up during it.
  msgs_.Answer(true);
  // Returns only after the handler above has pressed the dialog's close button; the captured
  // locals are valid until then and are read afterwards.
  w->Action("acDBOptimize")->trigger();
  EXPECT_EQ(caption, "DB Optimierung");
  EXPECT_FALSE(views_open);  // the views were closed first
  // An assertion that ends the test, because back() below must not be called on an empty list.
  ASSERT_GT(log.size(), 20);
  EXPECT_TRUE(log.contains("TINVENTAR OK"));
  EXPECT_TRUE(log.contains("SYSTEMLOG OK"));
  EXPECT_EQ(log.back(), "FERTIG");
  EXPECT_EQ(msgs_.Texts(ScriptedMessages::Kind::kInformation).back(), kApplicationClosingMessage);
}

TEST_F(MainWindowTest, UpdateDialogShowsANewerBuildAndTheTimerOpensItAfterTwoDays) {
  namespace fs = std::filesystem;
  using platform::HKEY_CURRENT_USER;
  using platform::HKEY_LOCAL_MACHINE;
  const std::string root = folder_.Tree().Dir("www");
  fs::create_directories(root + "/info");
  // What the local server hands out: a build higher than the running program's, with the version
  // and the message that the log must show.
  testing::WriteFile(root + "/info/trivok.info",
                     "[Trivok 5.5]\nBuild=5501\nVersion=5.6.0.1\nUpdateMsg=Neue Berichte und Exporte\n"
                     "Url=https://127.0.0.1/dl/TrivokSetup.sh\n");
  testing::TLocalHttpsServer server(root, folder_.Tree().Dir("tls"));
  // Stops the test here if the server did not start, before any setting points to it.
  ASSERT_GT(server.Port(), 0);
  // Moves the machine's settings into the test's own folder, so that the two writes below do not
  // touch the real ones.
  platform::SetRegistryStoreDir(HKEY_LOCAL_MACHINE, folder_.Tree().Dir("machine"));
  WriteRegString(HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "Server", server.Host());
  // The check goes over HTTPS, so the client needs the local server's certificate to accept the
  // connection.
  WriteRegString(HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "CAFile", server.Cert());

  auto w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // "Auf Updates prüfen": the dialog, modal; "Nach Updates suchen" finds the newer build.
  QString log;
  bool update_enabled = false;
  WhenModal([&](QWidget* modal) {
    auto* dialog = dynamic_cast<TUpdateCheckDialog*>(modal);
    if (!dialog) return;
    EXPECT_EQ(dialog->windowTitle(), "Suche nach Updates");
    dialog->findChild<QPushButton*>("CheckButton")->click();
    // Copied out while the dialog is open, as its log box cannot be relied on once the trigger has
    // returned.
    log = dialog->Log().toPlainText();
    update_enabled = dialog->findChild<QPushButton*>("UpdateButton")->isEnabled();
    ExpectNotBlank(*dialog, "update-check");
    dialog->findChild<QPushButton*>("CancelButton")->click();
  });
  w->Action("acUpdates")->trigger();
  EXPECT_TRUE(log.contains("Neuere Version: 5.6.0.1")) << log.toStdString();
  EXPECT_TRUE(log.contains("Neue Berichte und Exporte"));
  EXPECT_TRUE(update_enabled);
  // One click makes one request; opening the dialog by the action asks nothing by itself.
  EXPECT_EQ(server.Requests().size(), 1u);

  // The timer's check: a day stored three days ago, the dialog shows the silent check's log.
  const std::int32_t today = UpdateDayNumber(std::time(nullptr));
  // Makes the check due: if today were day 20000, the stored day would be 19997, three days back
  // and so past the two-day limit.
  WriteRegInteger(HKEY_CURRENT_USER, kUpdateKey, kUpdateCheckValue, today - 3);
  // Emptied so that the text from the first dialog cannot satisfy the check after the second one.
  log.clear();
  WhenModal([&](QWidget* modal) {
    auto* dialog = dynamic_cast<TUpdateCheckDialog*>(modal);
    if (!dialog) return;
    log = dialog->Log().toPlainText();
    dialog->findChild<QPushButton*>("CancelButton")->click();
  });
  w->AutoCheckUpdate();
  EXPECT_TRUE(log.contains("Neuere Version: 5.6.0.1")) << log.toStdString();
  // The check moves the stored day on to today, which is what keeps the next call quiet.
  EXPECT_EQ(ReadRegInteger(HKEY_CURRENT_USER, kUpdateKey, kUpdateCheckValue), today);
  EXPECT_EQ(server.Requests().size(), 2u);
  // Again the same day: nothing asked.
  w->AutoCheckUpdate();
  // Still two requests. No handler is set up for this call, as no dialog may open.
  EXPECT_EQ(server.Requests().size(), 2u);
  platform::SetRegistryStoreDir(HKEY_LOCAL_MACHINE, "");
}

TEST_F(MainWindowTest, InventarNrDialogEditsTheRangeRow) {
  ASSERT_TRUE(dm_->ConnectDB());
  // Set after connecting, because the rights in force are otherwise those loaded for the process
  // user.
  dm_->DBRecht = kAllRights;
  dm_->SqlExecute("INSERT INTO TINVENTAR_NR (PRAEFIX, STELLEN, INKREMENT, INVENTARNR, AUTO) VALUES ('INV-', 5, 1, 41, True)");
  {
    TInventarNrDialog dialog(*dm_);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Inventar Nummer");
    auto* prefix = dialog.findChild<QLineEdit*>("PRAEFIX");
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->text(), "INV-");
    EXPECT_EQ(prefix->maxLength(), 5);
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("AUTO")->isChecked());
    ExpectNotBlank(dialog, "inventar-nr");
    // Selecting all lets the typed text replace the old prefix; the field takes five characters at
    // most, so text added to "INV-" would be cut off.
    prefix->selectAll();
    QTest::keyClicks(prefix, "NEU-");
    QTest::keyClick(&dialog, Qt::Key_Escape);
  }
  // Read from the table and not from the field: Escape must drop the edit that was under way.
  EXPECT_EQ(dm_->SqlGetStr("SELECT PRAEFIX FROM TINVENTAR_NR"), "INV-");
  {
    TInventarNrDialog dialog(*dm_);
    dialog.show();
    auto* prefix = dialog.findChild<QLineEdit*>("PRAEFIX");
    prefix->selectAll();
    QTest::keyClicks(prefix, "NEU-");
    // The same edit as before, ended with OK this time, so the pair shows that the button alone
    // makes the difference.
    dialog.findChild<QPushButton*>("OkButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(dm_->SqlGetStr("SELECT PRAEFIX FROM TINVENTAR_NR"), "NEU-");
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(MainWindowTest, PropertyEditorShowsSetsAndNamesAndAssignsOnOk) {
  ASSERT_TRUE(dm_->ConnectDB());
  dm_->DBRecht = kAllRights;
  dm_->SqlExecute("INSERT INTO TPROPERTY (NAME) VALUES ('Notebook')");
  dm_->SqlExecute("INSERT INTO TPROPERTY (NAME) VALUES ('Drucker')");
  // The key is given by the database, so it is read back by name and not assumed.
  const int set = dm_->SqlGetInt("SELECT PROPERTY_ID FROM TPROPERTY WHERE NAME = 'Drucker'");
  dm_->SqlExecute("INSERT INTO TPROPERTYNAMES (PROPERTY_ID, NAME, VALUELIST) VALUES (" + std::to_string(set) +
                  ", 'Farbe', 'rot')");
  dm_->SqlExecute("INSERT INTO TPROPERTYNAMES (PROPERTY_ID, NAME) VALUES (" + std::to_string(set) + ", 'Toner')");
  {
    TPropertyEditDialog dialog(*dm_);
    // Opens with the "Drucker" set chosen, for item 9. That number needs no row in TINVENTAR here;
    // it only marks the values written on OK.
    ASSERT_TRUE(dialog.Open(set, 9));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Property Editor");
    EXPECT_EQ(dialog.SetGrid().Model().rowCount(), 2);
    EXPECT_EQ(dialog.NameGrid().Model().rowCount(), 2);
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("NameEdit")->text().isEmpty());
    ExpectNotBlank(dialog, "property-editor");
    dialog.findChild<QPushButton*>("OkButton")->click();
    EXPECT_EQ(dialog.result(), 1);
  }
  // The set has two names, "Farbe" and "Toner", and each gives one value row for the item.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROPERTYVALUES WHERE INV_ID = 9"), 2);
  // The text after << is evaluated only when the check fails, and then the list is not empty, so
  // index 0 exists.
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

TEST_F(MainWindowTest, InventarEditorOnANewItemShowsItsPagesAndStoresOnOk) {
  ASSERT_TRUE(dm_->ConnectDB());
  dm_->DBRecht = kAllRights;
  {
    TInventarEditDialog dialog(*dm_);
    // Key 0 opens the editor on a new item.
    ASSERT_TRUE(dialog.Open(0));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Neues Inventar");
    QTabWidget& pages = dialog.Pages();
    ASSERT_EQ(pages.count(), 12);
    EXPECT_EQ(pages.tabText(0), "Adresse");
    // The two escaped bytes are the UTF-8 form of "ä". The escape ends properly because the "g"
    // after it is not a hexadecimal digit.
    EXPECT_EQ(pages.tabText(11), QString::fromUtf8("Vertr\xC3\xA4ge"));
    EXPECT_EQ(dialog.findChild<QWidget*>("INV_STATUS_RADIO")->findChildren<QRadioButton*>().size(), 11);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("INV_NAME")->text(), "Neues Inventar");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("INV_NAME")->maxLength(), 100);
    ExpectNotBlank(dialog, "inventar-edit");
    // The pages' data sets open while shown; the picture search shows on page 4 only.
    EXPECT_FALSE(dialog.Action("acGoogleImage")->isVisible());
    pages.setCurrentIndex(pgKontakt);
    EXPECT_TRUE(dialog.Form().Contacts.Active());
    auto* contacts = dialog.findChild<ui::TGrid*>("KontaktViewGrid");
    ASSERT_EQ(contacts->Model().columnCount(), 4);
    // An unusual width, easy to recognise when the second dialog below must bring it back from the
    // store.
    contacts->View().setColumnWidth(2, 321);
    // Qt delivers a shortcut only to the active window, so Ctrl+PageDown would be lost without
    // this and the wait after it.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(pages.currentIndex(), pgKosten);
    // Leaving a page closes its data set again, so no more than the shown page's data is held
    // open.
    EXPECT_FALSE(dialog.Form().Contacts.Active());
    pages.setCurrentIndex(pgBild);
    EXPECT_TRUE(dialog.Action("acGoogleImage")->isVisible());
    EXPECT_EQ(dialog.Form().OpenPageDataSets(), 0);
    // "C" and "D" without a selected link change nothing; "A" adds one.
    pages.setCurrentIndex(pgVerknuepfung);
    auto* links = dialog.findChild<ui::TDBLinkList*>("INV_LINK");
    links->Edit().setText("/srv/handbuch.pdf");
    links->findChild<QPushButton*>("LinkChange")->click();
    links->findChild<QPushButton*>("LinkDelete")->click();
    // The text is in the edit box, but the field stays null: text alone is not a link until it is
    // added.
    EXPECT_TRUE(dialog.Form().Items.FieldByName("INV_LINK")->IsNull());
    links->Edit().setText("/srv/handbuch.pdf");
    links->findChild<QPushButton*>("LinkAdd")->click();
    EXPECT_EQ(dialog.Form().Items.FieldByName("INV_LINK")->AsString(), "/srv/handbuch.pdf");
    // The warranty's end follows the purchase date and the months.
    auto* end = dialog.findChild<QLabel*>("GARANTIE_ENDE");
    EXPECT_TRUE(end->text().isEmpty());
    // The field is changed, not a widget; the label has to follow the record by itself.
    dialog.Form().Items.FieldByName("INV_KAUFDATUM")->SetAsDateTime(46000);
    const QString bought = end->text();
    // A purchase date alone is enough for a text, even before any months are entered.
    EXPECT_FALSE(bought.isEmpty());
    dialog.Form().Items.FieldByName("GARANTIE_ZEIT")->SetAsInteger(12);
    EXPECT_NE(end->text(), bought);
    dialog.Form().Items.FieldByName("INV_KAUFDATUM")->Clear();
    // The months are still 12, but without a purchase date there is no end to show.
    EXPECT_TRUE(end->text().isEmpty());
    pages.setCurrentIndex(pgAdresse);
    auto* name = dialog.findChild<QLineEdit*>("INV_NAME");
    name->selectAll();
    QTest::keyClicks(name, "Drucker");
    dialog.findChild<QPushButton*>("OkButton")->click();
    EXPECT_EQ(dialog.result(), 1);
  }
  EXPECT_EQ(dm_->SqlGetStr("SELECT INV_NAME FROM TINVENTAR"), "Drucker");
  {
    // The contacts' grid layout came back from the user's store.
    TInventarEditDialog dialog(*dm_);
    ASSERT_TRUE(dialog.Open(0));
    dialog.Pages().setCurrentIndex(pgKontakt);
    // The first dialog stored the width when it closed, and this one is a new object, so the 321
    // can only come from the store.
    EXPECT_EQ(dialog.findChild<ui::TGrid*>("KontaktViewGrid")->View().columnWidth(2), 321);
    // Leaves with the result that Escape gives too, so this second new item is not stored and the
    // table keeps its single row.
    dialog.done(2);
  }
  const int id = dm_->SqlGetInt("SELECT INVENTAR_ID FROM TINVENTAR");
  {
    // Escape cancels what was typed; an unknown item shows nothing.
    TInventarEditDialog dialog(*dm_);
    // No item has this key. The call returns 0 without waiting in a modal loop, and the dialog can
    // still be opened on a real item afterwards.
    EXPECT_EQ(dialog.ShowEx(id + 1), 0);
    ASSERT_TRUE(dialog.Open(id));
    dialog.show();
    // A stored item shows its name and key, as in "Drucker [1]" for key 1.
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Drucker [" + std::to_string(id) + "]");
    auto* name = dialog.findChild<QLineEdit*>("INV_NAME");
    name->selectAll();
    QTest::keyClicks(name, "Anders");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // The dialogs' own code for cancel is 2, not Qt's Rejected, which is 0; callers must compare
    // with the right one.
    EXPECT_EQ(dialog.result(), 2);
  }
  EXPECT_EQ(dm_->SqlGetStr("SELECT INV_NAME FROM TINVENTAR"), "Drucker");
  {
    // The page and report actions by their rights.
    dm_->DBRecht = kAllRights & ~(CANDELETE | EDITREPORT);
    TInventarEditDialog dialog(*dm_);
    ASSERT_TRUE(dialog.Open(id));
    EXPECT_TRUE(dialog.Action("acNeueBeziehung")->isEnabled());
    EXPECT_TRUE(dialog.Action("acGeheZuBeziehung")->isEnabled());
    EXPECT_FALSE(dialog.Action("acDelBeziehung")->isEnabled());
    EXPECT_FALSE(dialog.Action("acDelPropertys")->isEnabled());
    EXPECT_FALSE(dialog.Action("acReport11")->isEnabled());
    EXPECT_TRUE(dialog.Action("acReport12")->isEnabled());
    dialog.done(2);
    dm_->DBRecht = kAllRights;
  }
  // One shared editor for every view.
  auto w = Window();
  TSharedDialog* shared = w->Form().Dialog(kInventarEditDialog);
  ASSERT_NE(shared, nullptr);
  // Asked twice, the form must return the same object and not build a second editor.
  EXPECT_EQ(w->Form().Dialog(kInventarEditDialog), shared);
  EXPECT_NE(dynamic_cast<TInventarEditShared*>(shared), nullptr);
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

TEST_F(MainWindowTest, InventarEditorPropertyPageOffersTheNamesValueList) {
  ASSERT_TRUE(dm_->ConnectDB());
  dm_->DBRecht = kAllRights;
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME) VALUES ('Drucker')");
  const int id = dm_->SqlGetInt("SELECT INVENTAR_ID FROM TINVENTAR");
  // The value list holds one value per line; these two lines become the two entries of the combo
  // box below.
  const int farbe = testing::AddPropertyName(*dm_, 0, "Farbe", "rot\r\ngelb");
  // The value row starts without a VALUE, so what the table holds at the end must come from the
  // editor.
  dm_->SqlExecute("INSERT INTO TPROPERTYVALUES (INV_ID, PROPERTYNAMES_ID) VALUES (" + std::to_string(id) + ", " + std::to_string(farbe) + ")");
  {
    TInventarEditDialog dialog(*dm_);
    ASSERT_TRUE(dialog.Open(id));
    dialog.show();
    dialog.Pages().setCurrentIndex(pgPropertys);
    auto* grid = dialog.findChild<ui::TGrid*>("PropertyViewGrid");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->Model().rowCount(), 1);
    const int name = grid->Model().ColumnOfField("PROPERTYNAMES_ID"), value = grid->Model().ColumnOfField("VALUE");
    // The field stores the name's key; the column turns it into the text the user sees.
    EXPECT_EQ(grid->Columns().Text(grid->Model().index(0, name)), "Farbe");
    const QModelIndex cell = grid->Model().index(0, value);
    QAbstractItemDelegate* delegate = grid->View().itemDelegateForColumn(value);
    ASSERT_NE(delegate, nullptr);
    // The cell's editor is made directly through the delegate, without starting an edit in the
    // view. The view does not know it, so the test must delete it itself.
    QWidget* editor = delegate->createEditor(grid->View().viewport(), QStyleOptionViewItem(), cell);
    auto* box = qobject_cast<QComboBox*>(editor);
    ASSERT_NE(box, nullptr);
    // The user may choose from the list but not type a value of his own.
    EXPECT_FALSE(box->isEditable());
    ASSERT_EQ(box->count(), 2);
    box->setCurrentIndex(1);
    // Moves the choice, "gelb" at index 1, from the box into the grid's record. The OK button
    // below stores it in the table.
    delegate->setModelData(editor, &grid->Model(), cell);
    delete editor;
    ExpectNotBlank(dialog, "inventar-edit-properties");
    dialog.findChild<QPushButton*>("OkButton")->click();
  }
  EXPECT_EQ(dm_->SqlGetStr("SELECT VALUE FROM TPROPERTYVALUES"), "gelb");
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

TEST_F(MainWindowTest, InventarSucheChoosesOneItemAndRelatesIt) {
  ASSERT_TRUE(dm_->ConnectDB());
  dm_->DBRecht = kAllRights;
  // The UID is the name in braces, so that the results further down can be read at a glance:
  // choosing "Monitor" must yield "{Monitor}".
  for (const char* name : {"Monitor", "Drucker", "Switch"})
    dm_->SqlExecute(std::string("INSERT INTO TINVENTAR (INV_NAME, INV_MODEL, UID) VALUES ('") + name +
                    "', 'M', '{" + name + "}')");
  std::vector<std::string> list;
  {
    TInventarSucheDialog dialog(*dm_);
    ASSERT_TRUE(dialog.Open("PC 1", TMultiSelect::msOff, false));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Neue Beziehung zu: \"PC 1\"");
    ASSERT_EQ(dialog.Grid().Model().rowCount(), 3);
    EXPECT_TRUE(dialog.Grid().FindPanel()->isVisible());
    // The search panel is a fixed part of this dialog, so the button that would close it is
    // hidden.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("FindCloseButton")->isVisible());
    EXPECT_EQ(dialog.Grid().View().selectionMode(), QAbstractItemView::SingleSelection);
    // "Switch" pinned on top; a search remembered for the next opening.
    ASSERT_TRUE(dialog.Grid().RowPinning());
    // The rows are sorted by name, so row 2 is "Switch"; pinned, it must move to row 0.
    dialog.Grid().View().selectRow(2);
    dialog.Grid().PinAction()->trigger();
    EXPECT_EQ(dialog.Grid().Model().data(dialog.Grid().Model().index(0, 1)).toString(), "Switch");
    dialog.Grid().FindBox()->setEditText("Monitor");
    EXPECT_TRUE(dialog.Grid().Search());
    EXPECT_EQ(dialog.Grid().FindHistory(), QStringList{"Monitor"});
    ExpectNotBlank(dialog, "inventar-suche");
    // Hidden first, because ShowEx shows the same dialog as a modal one and Qt ignores a change of
    // modality while a window is visible.
    dialog.hide();
    // Rows by name: Drucker, Monitor, Switch; the second chosen.
    WhenModal([](QWidget* modal) {
      auto* d = static_cast<TInventarSucheDialog*>(modal);
      // Row 1 is "Monitor", so the earlier pin no longer counts. With "Switch" still on top, row 1
      // would be "Drucker" and the result below would differ.
      d->Grid().View().selectRow(1);
      d->findChild<QPushButton*>("OkButton")->click();
    });
    EXPECT_EQ(dialog.ShowEx(list, "{PC}", "PC 1", TMultiSelect::msOff, false, false), 1);
  }
  EXPECT_EQ(list, (std::vector<std::string>{"{Monitor}"}));
  {
    TInventarSucheDialog again(*dm_);
    // A new dialog that was never searched in already knows the term, so the history comes from
    // the store.
    EXPECT_EQ(again.Grid().FindHistory(), QStringList{"Monitor"});
    EXPECT_EQ(again.Grid().FindBox()->count(), 1);
  }
  // The call also wrote the relation itself: the chosen item now carries the UID that was passed
  // in.
  EXPECT_EQ(dm_->SqlGetStr("SELECT BEZIEHUNG FROM TINVENTAR WHERE INV_NAME = 'Monitor'"), "{PC}");
  EXPECT_EQ(dm_->SqlGetStr("SELECT BEZIEHUNG FROM TINVENTAR WHERE INV_NAME = 'Drucker'"), "");
  auto w = Window();
  EXPECT_NE(dynamic_cast<TInventarSucheShared*>(w->Form().Dialog(kInventarSucheDialog)), nullptr);
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

}  // namespace
}  // namespace client::views
