#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "audit/tests/FixtureRemoteHost.h"
#include "audit/views/AuditWindow.h"
#include "audit/ztMain.h"
#include "client/ClientRoutines.h"
#include "platform/singleinstance.h"
#include "platform/tests/test_support.h"
#include "ui/tests/lazy_app.h"

namespace audit::testing {
namespace {

using client::ScriptedMessages;

QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StopFlag().store(false);
    setenv("XDG_CONFIG_HOME", (dir.path() + "/config").c_str(), 1);
    App();
  }
  void TearDown() override { StopFlag().store(false); }
  platform::testing::TempDir dir;
};

TEST_F(WindowTest, IpRangeDialogBoxes) {
  TfmIpRange f;
  ScriptedMessages m;
  f.SetBox(0, -5);
  EXPECT_EQ(f.Boxes[0], 0);
  f.Boxes = {192, 168, 1, 1, 192, 168, 2, 2};
  ASSERT_TRUE(f.FormCloseQuery(true, m));
  EXPECT_EQ(f.ipRange, (std::vector<std::string>{"192.168.1.1", "192.168.1.2", "192.168.2.1", "192.168.2.2"}));
  f.Boxes = {192, 168, 1, 9, 192, 168, 1, 3};
  ASSERT_TRUE(f.FormCloseQuery(true, m));
  EXPECT_TRUE(f.ipRange.empty());
  f.Boxes = {10, 0, 0, 0, 10, 255, 255, 255};
  EXPECT_FALSE(f.FormCloseQuery(true, m));
  ASSERT_EQ(m.Count(ScriptedMessages::Kind::kError), 1u);
  EXPECT_NE(m.Texts(ScriptedMessages::Kind::kError)[0].find("16777216"), std::string::npos);
  EXPECT_TRUE(f.FormCloseQuery(false, m));  // cancel closes without a list
  f.PresetIpRange({0x0A000105, 0xFFFF0000});
  EXPECT_EQ(f.Boxes, (std::array<int, 8>{10, 0, 0, 1, 10, 0, 255, 254}));

  // The spin boxes follow the same rule.
  TIpRangeDialog d(f, m);
  auto* box = d.findChild<QSpinBox*>("se1_2");
  ASSERT_NE(box, nullptr);
  box->setValue(-3);
  EXPECT_EQ(box->value(), 0);
  EXPECT_EQ(f.Boxes[1], 0);
}

TEST_F(WindowTest, SettingsStartEmptyAndPersist) {
  TDM dm(dir.path());
  {
    TScanConfigFm c(dm);
    EXPECT_EQ(dm.FTPPort, 21);
    c.FormShow();
    EXPECT_EQ(c.edFTPServer, client::ReadComputerName());
    EXPECT_EQ(c.PortSpinEdit, 21);
    c.edFTPServer = "scans.example";
    c.PortSpinEdit = 2121;
    c.FormClose();
  }
  TScanConfigFm again(dm);
  EXPECT_EQ(again.edFTPServer, "scans.example");
  EXPECT_EQ(again.PortSpinEdit, 2121);
  EXPECT_EQ(dm.FTPServer, "scans.example");
  EXPECT_EQ(dm.FTPPort, 2121);
}

TEST_F(WindowTest, RemoteSettingsFromTheStoreWithTheirRules) {
  EXPECT_EQ(ReadRemoteSettings().ProgramDir, "/opt/trivok");
  EXPECT_EQ(ReadRemoteSettings().SshPort, 22);
  using platform::HKEY_CURRENT_USER;
  client::WriteRegString(HKEY_CURRENT_USER, kRemoteSettingsKey, "RemoteUser", "audit");
  client::WriteRegString(HKEY_CURRENT_USER, kRemoteSettingsKey, "ProgramDir", "relative/dir");
  client::WriteRegString(HKEY_CURRENT_USER, kRemoteSettingsKey, "UnitDir", "/srv/units\nx");
  client::WriteRegString(HKEY_CURRENT_USER, kRemoteSettingsKey, "KnownHostsFile", "/etc/audit/known_hosts");
  client::WriteRegInteger(HKEY_CURRENT_USER, kRemoteSettingsKey, "SshPort", 70000);
  const TRemoteSettings s = ReadRemoteSettings();
  EXPECT_EQ(s.RemoteUser, "audit");
  EXPECT_EQ(s.ProgramDir, "/opt/trivok");
  EXPECT_EQ(s.UnitDir, "/etc/systemd/system");
  EXPECT_EQ(s.KnownHostsFile, "/etc/audit/known_hosts");
  EXPECT_EQ(s.SshPort, 22);
  client::WriteRegInteger(HKEY_CURRENT_USER, kRemoteSettingsKey, "SshPort", 2222);
  TDM dm(dir.path());
  EXPECT_EQ(dm.RemoteSettings.SshPort, 2222);
}

TEST_F(WindowTest, MardocWarningOnceAndNotWithAMardocProcess) {
  TDM dm(dir.path());
  ScriptedMessages m;
  {
    TztMainFm f(dm, m);
    f.IsRunning = [](const std::string&) { return false; };  // other tests may run a mardoc meanwhile
    f.Timer1Timer();
    f.Timer1Timer();
    EXPECT_EQ(m.Texts(ScriptedMessages::Kind::kInformation), (std::vector<std::string>{kMsgStartMardoc}));
  }
  // A process named mardoc: no warning.
  const std::string fake = dir.path() + "/Mardoc.exe";
  std::filesystem::copy_file("/bin/sleep", fake);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(fake.c_str(), "Mardoc.exe", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ProcessRunning("mardoc") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  m.Clear();
  TztMainFm f(dm, m);
  f.Timer1Timer();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(m.All().empty());
}

TEST_F(WindowTest, CloseRefusedWhileThreadsRunThenActionsDoNothing) {
  TDM dm(dir.path());
  ScriptedMessages m;
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  FixturePc pc;
  pc.Root = dir.path();
  pc.Answers = false;
  pc.BeforePing = [&] {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return go; });
  };
  dm.RemoteSettings.FinishPauseMs = 0;
  dm.JobPauseMin = dm.JobPauseMax = 0;
  dm.RemoteHostFactory = [&](const TRemoteSettings&) { return std::make_unique<FixtureRemoteHost>(pc); };
  dm.AddIpFromList({"10.0.0.1"});
  TztMainFm f(dm, m);
  std::vector<std::pair<int, std::string>> selected = {{1, "10.0.0.1"}};
  f.SelectedRows = [&] { return selected; };
  f.StartJobsForSelection(svInstallAuto);
  EXPECT_TRUE(dm.SetPassiveMode);
  EXPECT_EQ(f.myThreadCount, 1);
  bool closed = false;
  f.CloseWindow = [&] { closed = f.FormCloseQuery(); };
  f.Execute("acClose");
  EXPECT_FALSE(closed);
  EXPECT_EQ(m.Texts(ScriptedMessages::Kind::kInformation), (std::vector<std::string>{kMsgWaitForThreads}));
  f.Execute("acScanSelectedIp");  // stopped: no new job
  EXPECT_EQ(dm.ThreadCount(), 1);
  {
    std::lock_guard lock(mu);
    go = true;
  }
  cv.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (dm.ThreadCount() > 0 && std::chrono::steady_clock::now() < deadline) dm.Calls.WaitAndProcess(20);
  EXPECT_EQ(f.myThreadCount, 0);
  f.Execute("acClose");
  EXPECT_TRUE(closed);
  m.Clear();
  f.SelectedRows = [] { return std::vector<std::pair<int, std::string>>{}; };
  StopFlag().store(false);
  f.Execute("acUninstallSelected");
  EXPECT_EQ(m.Texts(ScriptedMessages::Kind::kInformation), (std::vector<std::string>{kMsgNoSelection}));
}

TEST_F(WindowTest, MainWindowShowsTheJobGrid) {
  TDM dm(dir.path());
  dm.AddIpFromList({"192.168.1.2", "10.0.0.1"});
  TztMainWindow w(dm);
  w.Timer1.stop();
  w.show();
  QApplication::processEvents();
  QStringList headers;
  auto& view = w.Grid().View();
  for (int c = 0; c < view.model()->columnCount(); ++c)
    if (!view.isColumnHidden(c)) headers << view.model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"TCP/IP", "Host", "Date", "Message"}));
  EXPECT_EQ(view.model()->rowCount(), 2);
  EXPECT_EQ(view.model()->index(0, view.model()->columnCount() > 1 ? 1 : 0).data().toString(), "10.0.0.1");
  int panels = 0;
  for (int i = 0; i < 4; ++i) panels += w.Panel(i) && w.statusBar()->isAncestorOf(w.Panel(i));
  EXPECT_EQ(panels, 4);
  EXPECT_EQ(w.Panel(0)->text(), "Threadcount");
  const QImage img = w.grab().toImage();
  ASSERT_FALSE(img.isNull());
  const QRgb first = img.pixel(0, 0);
  bool varied = false;
  for (int y = 0; y < img.height() && !varied; y += 7)
    for (int x = 0; x < img.width() && !varied; x += 7) varied = img.pixel(x, y) != first;
  EXPECT_TRUE(varied);
  // Selecting a row and "Auswahl ausschließen" marks it.
  view.selectRow(0);
  auto rows = w.Form().SelectedRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second, "10.0.0.1");
  w.Form().Execute("acExcludeSelected");
  dm.FlushWrites();
  QTRY_VERIFY_WITH_TIMEOUT(view.model()->index(0, 4).data().toString() == "Exclude for Scanns" ||
                               view.model()->index(0, 3).data().toString() == "Exclude for Scanns",
                           5000);
}

TEST_F(WindowTest, SecondInstanceExitsWithoutAWindow) {
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  platform::TSingleInstance first;
  ASSERT_TRUE(first.Acquire("pellith", kSingleInstanceName));
  const std::string program = std::string(TRIVOK_BINARY_DIR) + "/bin/pellith";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_EQ(done, pid) << "the second instance kept running";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Its data module never started: no Database folder beside it from this start is needed;
  // the lock is still ours.
  platform::TSingleInstance third;
  EXPECT_FALSE(third.Acquire("pellith", kSingleInstanceName));
}

}  // namespace
}  // namespace audit::testing
