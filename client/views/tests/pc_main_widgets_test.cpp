// The PC view's list offscreen: the rows with their styles (a deactivated PC italic and
// struck out, a linked PC's host bold), the actions by the rights.
#include <gtest/gtest.h>

#include <QAction>
#include <QFont>
#include <QTest>

#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/PCMainView.h"

namespace client::views {
namespace {

class PCMainWidgetsTest : public testing::TConnectedTest {
 protected:
  PCMainWidgetsTest() { App(); }
};

TEST_F(PCMainWidgetsTest, MasterListShowsItsRowStyles) {
  dm_->SqlExecute("INSERT INTO TPC_ID (HOSTNAME, SCANIP, ACTIVE) VALUES ('ALPHA', '10.0.0.1', True)");
  dm_->SqlExecute("INSERT INTO TPC_ID (HOSTNAME, SCANIP, ACTIVE) VALUES ('BETA', '10.0.0.2', False)");
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, PC_ID) VALUES ('A', 1)");
  dm_->DBRecht = VIEWPC;
  TPCMainWidget w(*dm_);
  ASSERT_TRUE(w.InitForm());
  w.resize(1000, 400);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.Styles().rowCount(), 2);
  const int host = w.Form().MasterModel.ColumnOfField("HOSTNAME");
  ASSERT_GE(host, 0);
  EXPECT_EQ(w.Styles().index(0, host).data().toString(), "ALPHA");
  const int ip = w.Form().MasterModel.ColumnOfField("SCANIP");
  EXPECT_EQ(w.Styles().headerData(ip, Qt::Horizontal).toString(), "IP");
  const QFont linked = w.Styles().index(0, host).data(Qt::FontRole).value<QFont>();
  EXPECT_TRUE(linked.bold());
  EXPECT_TRUE(linked.underline());
  const QFont inactive = w.Styles().index(1, 0).data(Qt::FontRole).value<QFont>();
  EXPECT_TRUE(inactive.italic());
  EXPECT_TRUE(inactive.strikeOut());
  // Only viewing: the changing actions are off.
  EXPECT_FALSE(w.findChild<QAction*>("acDeletePC")->isEnabled());
  EXPECT_FALSE(w.findChild<QAction*>("acDeactivate")->isEnabled());
  EXPECT_TRUE(w.findChild<QAction*>("acRefresh")->isEnabled());
  ExpectNotBlank(w, "pc-main");
}

}  // namespace
}  // namespace client::views
