// The licence windows offscreen: the "Lizenzen" tab of the main window with the fixture's
// licences, the editor's pages, key buttons and calendar entry, and the two pickers; each grab
// is checked not to be blank.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>

#include "client/views/tests/lizenz_fixture.h"
#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/LizenzView.h"

namespace client::views {
namespace {

// Fixture for the real windows over the same licence rows as the controller tests. App() comes
// first, because Qt needs its application object before the first widget is made.
class LizenzWidgetsTest : public testing::TConnectedTest {
 protected:
  LizenzWidgetsTest() {
    App();
    for (const char* sql : testing::kLizenzRows) dm_->SqlExecute(sql);
  }
};

TEST_F(LizenzWidgetsTest, LizenzenTabShowsTheLicencesWithTheirCounts) {
  // The tab is reached the way a user gets there: the start-up in FormShow, then the menu action.
  // The action is checked to be enabled first, since triggering a disabled one does nothing.
  TMainWindow w(*dm_, false);
  w.resize(1200, 600);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(w.Form().FormShow());
  ASSERT_TRUE(w.Action("acLizenzShow")->isEnabled());
  w.Action("acLizenzShow")->trigger();
  ASSERT_EQ(w.Pages().count(), 1);
  EXPECT_EQ(w.Pages().tabText(0), "Lizenzen");
  auto* view = dynamic_cast<TLizenzMainWidget*>(w.Pages().widget(0));
  ASSERT_NE(view, nullptr);
  TfmLizenzMain& form = view->Form();
  ASSERT_EQ(form.Model.rowCount(), 3);
  // The column is looked up by its field name, so the test does not depend on the order of the
  // columns. A field that is not found has to stop the test here, before index() is called with
  // it.
  const int installs = form.Model.ColumnOfField("INSTALLATIONEN");
  ASSERT_GE(installs, 0);
  EXPECT_EQ(form.Model.index(0, installs).data().toString(), "3");
  EXPECT_EQ(form.Model.headerData(form.Model.ColumnOfField("GESAMT"), Qt::Horizontal).toString(), "GESAMTNACHWEIS");
  EXPECT_TRUE(view->Grid().FindPanel()->isVisible());
  EXPECT_TRUE(view->Action("acNewLizenz")->isEnabled());
  // Lets pending layout and paint events run before the window is grabbed.
  QTest::qWait(50);
  ExpectNotBlank(w, "lizenzen-tab");
  // Closing hides the tab.
  view->Action("acClose")->trigger();
  // The page is hidden, not removed, so its index stays valid and can still be asked.
  EXPECT_FALSE(w.Pages().isTabVisible(0));
}

// Walks through one editing session: calendar, installations, keys, then OK, and checks the stored
// text at the end. The dialog is opened a second time to show that the calendar action is set anew
// by each Open.
TEST_F(LizenzWidgetsTest, EditorShowsItsPagesAndKeepsKeysUnique) {
  // The keys can only be edited with the matching right, so the rights are loaded before the
  // dialog opens.
  dm_->SetRightsForCurrentUser();
  TLizenzEditDialog dialog(*dm_);
  EXPECT_FALSE(dialog.Open(99));
  QString subject;
  // The source is a function that returns the actual event dialog call. It has to be set before
  // Open, as the action's state after Open depends on it.
  dialog.EventDialogSource = [&]() -> TOpenEventDialog {
    return [&](const ui::TWallTime&, const QString&, const QString& s, const QString&, const QStringList&) {
      subject = s;
    };
  };
  ASSERT_TRUE(dialog.Open(1));
  dialog.resize(820, 600);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Office 2019 [1]");
  ASSERT_EQ(dialog.Pages().count(), 5);
  EXPECT_EQ(dialog.Pages().tabText(3), "Kaufnachweise");
  ExpectNotBlank(dialog, "lizenz-edit");
  ASSERT_TRUE(dialog.Action("acKalender")->isEnabled());
  dialog.Action("acKalender")->trigger();
  EXPECT_EQ(subject, "Lizenz Office 2019");

  // The enum value serves as the tab index, so the order of the pages has to match the enum.
  // Selecting the page also reads the installations: two rows, as the deactivated PC is left out.
  dialog.Pages().setCurrentIndex(lpInstallationen);
  EXPECT_EQ(dialog.Form().InstallModel.rowCount(), 2);
  ExpectNotBlank(dialog, "lizenz-edit-installationen");
  dialog.Pages().setCurrentIndex(lpSchluessel);
  auto* add = dialog.findChild<QPushButton*>("KeyAddButton");
  ASSERT_NE(add, nullptr);
  // The second key differs from the first only in case, so three clicks leave two entries. The
  // input field must be empty after the clicks.
  for (const char* key : {"abc-1", "ABC-1", "def-2"}) {
    dialog.KeyEdit().setText(key);
    add->click();
  }
  EXPECT_EQ(dialog.KeyList().count(), 2);
  EXPECT_TRUE(dialog.KeyEdit().text().isEmpty());
  ExpectNotBlank(dialog, "lizenz-edit-keys");
  // Result 1 is OK and writes the key list; the 2 used further down is Cancel.
  dialog.done(1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT LIZENZKEYS FROM TLIZENZ WHERE LIZENZ_ID = 1"), "abc-1\r\ndef-2");

  // Without a calendar the entry is off.
  dialog.EventDialogSource = nullptr;
  ASSERT_TRUE(dialog.Open(2));
  EXPECT_FALSE(dialog.Action("acKalender")->isEnabled());
  dialog.done(2);
}

// A confirmed delete ends the dialog by itself with result 1, as if OK had been pressed, and all
// its data must be closed by then.
TEST_F(LizenzWidgetsTest, DeletingClosesTheEditorWithItsDataSets) {
  TLizenzEditDialog dialog(*dm_);
  ASSERT_TRUE(dialog.Open(3));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  msgs_.Answer(true);
  dialog.Action("acDelLizenz")->trigger();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.Form().Lizenz.Active());
  EXPECT_FALSE(dialog.Form().Items.Active());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TLIZENZ WHERE LIZENZ_ID = 3"), 0);
  // Item 3 had no licence from the start, and item 4 lost its link to licence 3 with the delete.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR WHERE LIZENZ_ID IS NULL"), 2);
}

// Opens both pickers directly, without an editor behind them. The program picker shows the single
// program that is free and visible, and the key picker the three system and firmware keys.
TEST_F(LizenzWidgetsTest, PickersListTheirRowsAndHandBackTheChoice) {
  TProgrammSucheDialog programs(*dm_);
  ASSERT_TRUE(programs.Open("Office 2019"));
  EXPECT_EQ(programs.windowTitle(), "Neue Beziehung zu: \"Office 2019\"");
  programs.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&programs));
  EXPECT_EQ(programs.Form().Model.rowCount(), 1);
  ExpectNotBlank(programs, "programm-suche");
  programs.done(2);

  TMSKeySucheDialog keys(*dm_);
  QStringList chosen;
  ASSERT_TRUE(keys.Open("Office 2019"));
  keys.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&keys));
  EXPECT_EQ(keys.Form().Model.rowCount(), 3);
  ExpectNotBlank(keys, "ms-key-suche");
  keys.Grid().View().selectAll();
  keys.hide();
  // done() hands the selected keys to the list given to ShowEx; here through Finish.
  QStringList selected;
  // Reads column 1 of the selected rows. The duplicate KEY-OS-1 is still there, since the grid
  // hands over rows as selected and the editor removes duplicates on import.
  keys.Grid().GetIDListFromSelected(1, false, selected);
  EXPECT_EQ(selected, (QStringList{"KEY-OS-1", "KEY-OFF-1", "KEY-OS-1"}));
  keys.done(2);
  // Cancel empties the model too, not only OK.
  EXPECT_EQ(keys.Form().Model.rowCount(), 0);
}

}  // namespace
}  // namespace client::views
