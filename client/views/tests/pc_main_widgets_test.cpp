// The PC view's list offscreen: the rows with their styles (a deactivated PC italic and
// struck out, a linked PC's host bold), the actions by the rights.
#include <gtest/gtest.h>

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/MainWindow.h"
#include "client/views/widgets/PCMainView.h"
#include "ui/GridPrintPreview.h"
#include "ui/PageSource.h"
#include "ui/widgets/CardView.h"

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

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

// The PC view docked in the main window over this machine's scan, made by trivok and imported
// by tessira.
class PCViewWindowTest : public testing::TScannedSuite {
 protected:
  void SetUp() override {
    App();
    testing::ImportScans(folder_, *scans_);
    if (HasFatalFailure()) return;
    dm_ = std::make_unique<TDM>(msgs_, folder_.App());
    window_ = std::make_unique<TMainWindow>(*dm_, false);
    window_->resize(1400, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Keys reach the window's shortcuts only while it is active (a real display has no window
    // manager here to make it so).
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(window_->Form().FormShow());
    window_->Action("acPCSystemsShow")->trigger();
    auto* dock = dynamic_cast<TPCMainDock*>(window_->Form().View(kPCView));
    ASSERT_NE(dock, nullptr);
    view_ = dock->View();
    host_ = dm_->SqlGetStr("SELECT HOSTNAME FROM TPC_ID WHERE PC_ID = 1");
    ASSERT_FALSE(host_.empty());
  }
  void TearDown() override {
    window_.reset();
    dm_.reset();
  }
  // Shows a page and lets its reading settle.
  void ShowPage(int page) {
    view_->Pages().setCurrentIndex(page);
    QTest::qWait(150);
  }
  // The file's section rows as the Python reader prints them: field to value, first row.
  std::map<std::string, std::string> SectionRow(const std::string& section) {
    std::string file;
    for (const auto& e : std::filesystem::directory_iterator(scans_->Abs("Scans"))) file = e.path().string();
    const std::string cmd = "python3 " + std::string(TRIVOK_SOURCE_DIR) + "/importer/tests/count_scan_rows.py '" +
                            file + "' " + section;
    std::map<std::string, std::string> row;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return row;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
      std::string line = buf;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.empty()) break;
      const size_t eq = line.find('=');
      if (eq != std::string::npos) row[line.substr(0, eq)] = line.substr(eq + 1);
    }
    pclose(p);
    return row;
  }

  std::unique_ptr<TMainWindow> window_;
  TPCMainWidget* view_ = nullptr;
  std::string host_;
};

// What a person sees first: the tab "PC-Systeme" with this machine in the list, the pages on
// the left, the overview card, and on "CPU" a card with the file's CPU section.
TEST_F(PCViewWindowTest, ThePCTabShowsThisMachineWithItsPages) {
  EXPECT_EQ(window_->Pages().tabText(window_->Pages().currentIndex()), kPCMainCaption);
  const int host = view_->Form().MasterModel.ColumnOfField("HOSTNAME");
  ASSERT_GE(host, 0);
  ASSERT_EQ(view_->Grid().Model().rowCount(), 1);
  EXPECT_EQ(view_->Grid().Model().index(0, host).data().toString().toStdString(), host_);
  ASSERT_EQ(view_->Pages().count(), kPCPageCount);
  const char* const captions[] = {"PC-System", "Bios",     "CPU",     "OS",    "Memory", "Network", "Software",
                                  "Disk",      "Printer",  "Display", "Services", "Devices", "Notiz", "Inventar"};
  for (int p = 0; p < kPCPageCount; ++p) EXPECT_EQ(view_->Pages().tabText(p).toStdString(), captions[p]);
  EXPECT_EQ(view_->Pages().tabPosition(), QTabWidget::West);
  // The overview card of this machine.
  ASSERT_EQ(view_->OverviewCard().CardCount(), 1);
  QTest::qWait(50);
  ExpectNotBlank(*window_, "pc-view-overview");

  ShowPage(2);
  auto* cpu = dynamic_cast<ui::TCardView*>(view_->LevelViews(2).at(0));
  ASSERT_NE(cpu, nullptr);
  ASSERT_EQ(cpu->CardCount(), 1);
  const std::map<std::string, std::string> file = SectionRow("CPU");
  ASSERT_FALSE(file.empty());
  TPCDetail& detail = *view_->Form().PageDetails(2).at(0);
  int compared = 0;
  for (int c = 0; c < cpu->Model()->columnCount(); ++c) {
    const std::string field = detail.Model.FieldOfColumn(c)->FieldName();
    if (field == "PC_ID" || field == "POS") continue;
    ASSERT_TRUE(file.count(field)) << field;
    EXPECT_EQ(cpu->Model()->index(0, c).data().toString().toStdString(), file.at(field)) << field;
    ++compared;
  }
  EXPECT_EQ(compared, 16);
  ExpectNotBlank(*window_, "pc-view-cpu");
  EXPECT_TRUE(msgs_.All().empty());
}

// Switching quickly opens only the final page's data sets; typing a note and leaving the page
// saves it with CHANGEDATE.
TEST_F(PCViewWindowTest, QuickSwitchingAndTheNote) {
  for (int p : {1, 3, 5}) view_->Pages().setCurrentIndex(p);
  view_->Pages().setCurrentIndex(7);
  QTest::qWait(150);
  for (int p = 1; p < kPCPageCount; ++p)
    for (TPCDetail* d : view_->Form().PageDetails(p)) EXPECT_EQ(d->Opens, p == 7 ? 1 : 0) << d->Level.Caption;

  ShowPage(kPCNotizPage);
  ASSERT_FALSE(view_->NoteMemo().isReadOnly());
  view_->NoteMemo().setFocus();
  QTest::keyClicks(&view_->NoteMemo(), "hello");
  ShowPage(kPCOverviewPage);
  EXPECT_EQ(dm_->SqlGetStr("SELECT NOTIZ FROM TPC_NOTIZ WHERE PC_ID = 1"), "hello");
  EXPECT_FALSE(dm_->SqlGetValue("SELECT CHANGEDATE FROM TPC_NOTIZ WHERE PC_ID = 1").IsNull());
  ShowPage(kPCNotizPage);
  EXPECT_EQ(view_->NoteMemo().toPlainText(), "hello");
  ExpectNotBlank(*window_, "pc-view-note");
}

// The list's actions: the print preview, the groups, the context menu, Del with its question,
// Ctrl+PgDn and Ctrl+PgUp over the pages.
TEST_F(PCViewWindowTest, TheListsActionsAndKeys) {
  int previews = 0;
  ui::SetPreviewShow([&](ui::TPageSource&, QPrinter&, QString*) {
    ++previews;
    return true;
  });
  view_->Action("acPrintPreview")->trigger();
  ui::SetPreviewShow({});
  EXPECT_EQ(previews, 1);

  ui::TGrid& grid = view_->Grid();
  QAction* groups = view_->Action("acExpandGroups");
  EXPECT_FALSE(groups->isEnabled());
  grid.Model().SetGroupColumn(view_->Form().MasterModel.ColumnOfField("OSNAME"));
  EXPECT_TRUE(groups->isEnabled());
  ASSERT_EQ(grid.Model().rowCount(), 2);  // the group row and its PC
  groups->trigger();
  EXPECT_EQ(grid.Model().rowCount(), 1);
  groups->trigger();
  EXPECT_EQ(grid.Model().rowCount(), 2);
  grid.Model().SetGroupColumn(-1);

  QStringList menu;
  for (QAction* a : grid.View().actions()) menu << a->objectName();
  for (const char* name : {"acRefresh", "acExpandGroups", "acOpenInventar", "acAutoInventarLink",
                           "acChangeInventarLink", "acDeactivate", "acRename", "acUnlink"})
    EXPECT_TRUE(menu.contains(name)) << name;
  for (const char* name : {"acReport11", "acReport12", "acReport13", "acReport21", "acReport22", "acReport23",
                           "acRunApp", "acClose"})
    EXPECT_NE(view_->Action(name), nullptr) << name;

  // Del in the list asks; No keeps the PC.
  grid.View().setFocus();
  grid.View().selectRow(0);
  msgs_.Answer(false);
  QTest::keyClick(&grid.View(), Qt::Key_Delete);
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), std::vector<std::string>{kDeletePCQuestion});
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID"), 1);

  view_->Pages().setFocus();
  QTest::keyClick(&view_->Pages(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(view_->Pages().currentIndex(), 1);
  QTest::keyClick(&view_->Pages(), Qt::Key_PageUp, Qt::ControlModifier);
  QTest::keyClick(&view_->Pages(), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(view_->Pages().currentIndex(), kPCInventarPage);
}

// The "Inventar" page lists the items assigned to the PC; a card opens its item.
TEST_F(PCViewWindowTest, TheItemPageOpensItsItems) {
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, INV_MODEL, PCLINK_ID) VALUES ('Monitor', 'M24', 1)");
  const int item = dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  ShowPage(kPCInventarPage);
  auto* cards = dynamic_cast<ui::TCardView*>(view_->LevelViews(kPCInventarPage).at(0));
  ASSERT_NE(cards, nullptr);
  ASSERT_EQ(cards->CardCount(), 1);
  std::vector<std::int32_t> opened;
  view_->OpenInventar = [&](std::int32_t id) { opened.push_back(id); };
  // A double click on one of its values.
  QLabel* value = cards->Card(0)->findChild<QLabel*>();
  ASSERT_NE(value, nullptr);
  QTest::mouseDClick(value, Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_EQ(opened, std::vector<std::int32_t>{item});
  EXPECT_EQ(cards->CardCount(), 1);
  QTest::qWait(50);
  ExpectNotBlank(*window_, "pc-view-items");
}

// A table view's layout stays while its page closes and opens again, and comes back from its
// store in the next view; a grid never shown leaves its store alone.
TEST_F(PCViewWindowTest, TableLayoutsAreKeptAndStored) {
  const auto software = [this] { return dynamic_cast<ui::TGrid*>(view_->LevelViews(kPCSoftwarePage).at(0)); };
  ui::SaveGridLayout("PCView DeviceGrid", ui::TGridLayout{{{"CLASSNAME", 0, 210, true}}, {}, false, {}, {}, true, {}});
  ShowPage(kPCSoftwarePage);
  ASSERT_NE(software(), nullptr);
  const int version = view_->Form().PageDetails(kPCSoftwarePage)[0]->Model.ColumnOfField("SWVERSION");
  ASSERT_GE(version, 0);
  software()->View().setColumnWidth(version, 333);
  const int ip = view_->Form().MasterModel.ColumnOfField("SCANIP");
  view_->Grid().View().setColumnWidth(ip, 222);
  view_->Form().Refresh();
  EXPECT_EQ(view_->Grid().View().columnWidth(ip), 222);
  ShowPage(1);
  ShowPage(kPCSoftwarePage);
  EXPECT_EQ(software()->View().columnWidth(version), 333);
  // Closed by the global close, shown again.
  window_->Form().FormCloseQuery();
  window_->Action("acPCSystemsShow")->trigger();
  view_ = dynamic_cast<TPCMainDock*>(window_->Form().View(kPCView))->View();
  ShowPage(kPCSoftwarePage);
  EXPECT_EQ(software()->View().columnWidth(version), 333);
  EXPECT_EQ(view_->Grid().View().columnWidth(ip), 222);
  const std::optional<ui::TGridLayout> devices = ui::LoadGridLayout("PCView DeviceGrid");
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->Columns.size(), 1u);
  EXPECT_EQ(devices->Columns[0].Width, 210);
}

// The data module's requests reach the docked view: an unknown PC is not there, the scan
// import's update reads the list again.
TEST_F(PCViewWindowTest, TheDataModulesRequests) {
  ASSERT_TRUE(dm_->DoPCSystemOpenMsg);
  dm_->DoPCSystemOpenMsg(999);
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), std::vector<std::string>{kRecordNotFoundMessage});
  dm_->SqlExecute("INSERT INTO TPC_ID (HOSTNAME) VALUES ('AAA-FIRST')");
  ASSERT_TRUE(dm_->DoUpdateRecords);
  dm_->DoUpdateRecords();
  ASSERT_EQ(view_->Grid().Model().rowCount(), 2);
  // The current PC is kept.
  EXPECT_EQ(view_->Form().CurrentPCId(), 1);
  dm_->DoPCSystemOpenMsg(2);
  EXPECT_EQ(view_->Form().CurrentPCId(), 2);
  EXPECT_EQ(view_->Form().Overview().Query.FieldByName("HOSTNAME")->AsString(), "AAA-FIRST");
  const QModelIndexList selected = view_->Grid().View().selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(view_->Grid().Model().SourceRow(selected[0].row()), view_->Form().MasterModel.CurrentRow());
  // The view closed by the global close: the requests go nowhere.
  window_->Form().FormCloseQuery();
  EXPECT_FALSE(dm_->DoPCSystemOpenMsg);
  EXPECT_FALSE(dm_->DoUpdateRecords);
}

}  // namespace
}  // namespace client::views
