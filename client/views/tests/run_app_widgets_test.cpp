// The external programs' dialog offscreen: the entries listed by name, the editors on the
// current entry, OK storing what was typed.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/RunAppEditDialog.h"

namespace client::views {
namespace {

class RunAppWidgetsTest : public testing::TConnectedTest {
 protected:
  // Qt needs its application object before the first widget, and this constructor runs before the
  // test body builds the dialog.
  RunAppWidgetsTest() { App(); }
};

TEST_F(RunAppWidgetsTest, RunAppDialogListsAndEditsTheEntries) {
  dm_->SqlExecute("INSERT INTO TRUNAPP (NAME, APPLICATION, APPPARAM) VALUES ('Ping', '/usr/bin/ping', '-c 1 #IP')");
  dm_->SqlExecute("INSERT INTO TRUNAPP (NAME, APPLICATION, APPPARAM) VALUES ('SSH', '/usr/bin/ssh', '#USER@#HOST')");
  TRunAppEditDialog dialog(*dm_);
  ASSERT_TRUE(dialog.Open({"WS01", "10.0.0.5", "SN1", "anna"}));
  EXPECT_EQ(dialog.windowTitle(), "WS01");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.Grid().Model().rowCount(), 2);
  // The editors are found by their object names, which equal the field names; renaming one makes
  // findChild return null.
  auto* param = dialog.findChild<QLineEdit*>("APPPARAM");
  ASSERT_NE(param, nullptr);
  // "Ping" sorts before "SSH", so it is the current entry on opening and its parameter stands in
  // the editor.
  EXPECT_EQ(param->text(), "-c 1 #IP");
  ExpectNotBlank(dialog, "run-app-edit");

  dialog.findChild<QAction*>("acNewApp")->trigger();
  auto* name = dialog.findChild<QLineEdit*>("NAME");
  ASSERT_NE(name, nullptr);
  QTest::keyClicks(name, "Konsole");
  name->clearFocus();
  // APPLICATION is typed last and nothing takes the focus from it afterwards, so accept has to
  // bring its text into the table itself.
  QTest::keyClicks(dialog.findChild<QLineEdit*>("APPLICATION"), "/usr/bin/true");
  dialog.accept();
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TRUNAPP"), 3);
  // Finding the row by its name proves that both typed texts went into the same new entry.
  EXPECT_EQ(dm_->SqlGetStr("SELECT APPLICATION FROM TRUNAPP WHERE NAME = 'Konsole'"), "/usr/bin/true");
}

}  // namespace
}  // namespace client::views
