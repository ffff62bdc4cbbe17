#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

#include "client/ClientMessages.h"
#include "platform/fsroot.h"
#include "snmp/tests/snmp_peers.h"
#include "snmp/tests/snmp_test_util.h"
#include "snmp/views/TarvishWindow.h"
#include "ui/tests/lazy_app.h"

namespace tarvish::testing {
namespace {

QApplication& QtApp() { return ui::testing::LazyApp<QApplication>(); }

class WindowTest : public TarvishFixture {
 protected:
  WindowTest() { QtApp(); }
  std::string LogFile() const { return t_.Abs("Snmp.log"); }
};

TEST_F(WindowTest, ScanShowsTheRowWithTheCommunityMaskedAndNoSecretIsLogged) {
  TSnmpd snmpd(t_.Dir("snmpd"));
  WriteSnmpPassword(kV3Password);
  auto dm = Make();
  TTarvishWindow w(*dm, LogFile());
  EXPECT_EQ(w.windowTitle().toStdString(), "Malvorns SNMP Connect to " + App() + "/Database");
  TConfigEditFm& cfg = w.Config();
  cfg.FormShow();
  cfg.SetValue("COMMUNITY", kCommunity);
  cfg.SetValue("SNMPPORT", std::to_string(snmpd.Port()));
  cfg.SetValue("SNMPVERSION", "1");
  client::ScriptedMessages m;
  ASSERT_TRUE(cfg.FormClose(true, m));
  {
    platform::ScopedFsRoot arp(platform::testing::SourcePath("platform/tests/fixtures/arp"));
    dm->StartTarvish(TScanType::fromSelect, {"02-00-00-00-00-01=127.0.0.1"});
  }
  w.Form().OnRowsChanged();
  w.show();
  QApplication::processEvents();
  auto& model = w.Model();
  ASSERT_EQ(model.rowCount(), 1);
  const int community = model.ColumnOfField("SNMPCOMMUNITY");
  ASSERT_GE(community, 0);
  EXPECT_EQ(model.data(model.index(0, community)).toString().toStdString(), "***");
  EXPECT_EQ(model.data(model.index(0, model.ColumnOfField("SNMPNAME"))).toString().toStdString(), "TestName");
  EXPECT_EQ(model.headerData(community, Qt::Horizontal).toString().toStdString(), "COMMUNITY");

  const QImage grab = w.grab().toImage();
  ASSERT_FALSE(grab.isNull());
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) grab.save(QString(dir) + "/tarvish-scan.png");
  int differing = 0;
  for (int y = 0; y < grab.height(); y += 7)
    for (int x = 0; x < grab.width(); x += 7) differing += grab.pixel(x, y) != grab.pixel(0, 0);
  EXPECT_GT(differing, 100) << "the window is not blank";

  ASSERT_GT(w.LogList().count(), 2);
  for (int i = 0; i < w.LogList().count(); ++i) {
    const std::string line = w.LogList().item(i)->text().toStdString();
    EXPECT_EQ(line.find(kCommunity), std::string::npos) << line;
    EXPECT_EQ(line.find(kV3Password), std::string::npos) << line;
  }
  const std::string log = platform::testing::ReadFileBytes(LogFile());
  EXPECT_NE(log.find("] Response Data from 127.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find(kCommunity), std::string::npos);
  EXPECT_EQ(log.find(kV3Password), std::string::npos);
  EXPECT_EQ(w.Panel(1)->text().toStdString(), "Scan finish");
}

TEST_F(WindowTest, ActionsWhileIdleAndSelectionNeeded) {
  auto dm = Make();
  client::ScriptedMessages m;
  TMainFm form(*dm, m, LogFile());
  EXPECT_TRUE(form.Enabled("acIPScan"));
  EXPECT_FALSE(form.Enabled("acCancelScan"));
  EXPECT_TRUE(form.Enabled("acClose"));
  form.SelectedRows = [] { return std::vector<std::pair<std::string, std::string>>{}; };
  for (const char* a : {"acIPScanSelect", "acWalkSelectet"}) {
    EXPECT_TRUE(form.Execute(a));
  }
  EXPECT_EQ(m.Texts(client::ScriptedMessages::Kind::kInformation),
            (std::vector<std::string>{kMsgNoSelection, kMsgNoSelection}));
  EXPECT_FALSE(form.Execute("acNoSuchAction"));
  // While a scan runs only the cancel action of the scan actions is enabled.
  bool checked = false;
  dm->SNMPProzess = [&](bool running) {
    if (!running || checked) return;
    checked = true;
    EXPECT_FALSE(form.Enabled("acIPScan"));
    EXPECT_TRUE(form.Enabled("acCancelScan"));
    EXPECT_FALSE(form.Enabled("acClose"));
  };
  TMainFm* f = &form;
  auto prozess = dm->SNMPProzess;
  dm->SNMPProzess = [f, prozess](bool running) {
    f->Running = running;
    prozess(running);
  };
  dm->StartTarvish(TScanType::fromSelect, {});
  EXPECT_TRUE(checked);
}

TEST_F(WindowTest, CancelledSettingsDialogKeepsTheChangePendingForTheNextScan) {
  auto dm = Make();
  TTarvishWindow w(*dm, LogFile());
  QTimer::singleShot(200, [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(top);
      if (!d || !d->isVisible()) continue;
      auto* edit = d->findChild<QLineEdit*>("edCOMMUNITY");
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      edit->setText("pending-community");
      emit edit->editingFinished();
      d->reject();
    }
  });
  w.Form().Execute("acConfigEdit");
  EXPECT_NE(dm->SnmpConfigTable.State(), platform::db::dsBrowse) << "the change is pending in the row";
  dm->InitSnmpMGR();
  EXPECT_EQ(dm->ipnSNMPMgr.Community, "pending-community");
  {
    auto other = std::make_unique<varnex::TVARNEXTable>();
    other->SetSessionName(dm->DBSession.SessionName());
    other->SetDatabaseName(dm->myDatabase.DatabaseName());
    other->SetTableName(kConfigTable);
    other->Open();
    EXPECT_EQ(other->FieldByName("COMMUNITY")->AsString(), "public") << "nothing saved";
  }
  client::ScriptedMessages m;
  ASSERT_TRUE(w.Config().FormClose(true, m));
  EXPECT_EQ(dm->SnmpConfigTable.State(), platform::db::dsBrowse);
}

}  // namespace
}  // namespace tarvish::testing
