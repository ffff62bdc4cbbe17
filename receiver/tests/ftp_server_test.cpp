#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <memory>

#include "receiver/SingleInstance.h"
#include "receiver/main.h"
#include "receiver/tests/ReceiverTestSupport.h"
#include "platform/tests/deadline.h"

namespace receiver {
namespace {

using namespace receiver::testing;

class FakeView : public TMainFormView {
 public:
  void SetStartEnabled(bool on) override { start_enabled = on; }
  void SetStopEnabled(bool on) override { stop_enabled = on; }
  void UpdateTrayIcon(const std::string& hint, bool active) override {
    tray_hint = hint;
    tray_active = active;
  }
  bool ConfirmStop(const std::string& question) override {
    ++questions;
    last_question = question;
    return answer;
  }
  void LogLinesPending() override { ++pending; }

  bool start_enabled = true, stop_enabled = false, tray_active = false, answer = true;
  std::string tray_hint, last_question;
  int questions = 0;
  std::atomic<int> pending{0};
};

class MardocTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override {
    form_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Starts the server on 127.0.0.1 with the given ini lines ("Port=0" picks a free port).
  void StartServer(const std::string& ini_lines = "") {
    WriteFile(dir_ + "/mardoc.ini",
              "[Server Parameters]\nUser Name=U\nPassword=P\nPort=0\n" + ini_lines);
    form_ = std::make_unique<TMainForm>(dir_, "mardoc", &view_);
    form_->Initialize("127.0.0.1");
    ASSERT_TRUE(form_->Server().Active());
    port_ = form_->Server().Port();
    url_ = "ftp://U:P@127.0.0.1:" + std::to_string(port_) + "/";
  }
  // The log file's messages (date and time cut off).
  std::vector<std::string> LogMessages() {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(dir_ + "/ScanServer.log"));
    for (std::string line; std::getline(in, line);) {
      size_t p = line.find("] ");
      out.push_back(p == std::string::npos ? line : line.substr(p + 2));
    }
    return out;
  }
  bool Logged(const std::string& msg) {
    auto lines = LogMessages();
    return std::find(lines.begin(), lines.end(), msg) != lines.end();
  }
  std::string Scans() { return dir_ + "/Scans"; }

  std::string dir_;
  FakeView view_;
  std::unique_ptr<TMainForm> form_;
  int port_ = 0;
  std::string url_;
};

TEST_F(MardocTest, CurlUploadIsStoredAndLoggedInOrder) {
  StartServer();
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 1000);
  WriteFile(dir_ + "/PC1.scan", data);
  ASSERT_EQ(Shell("curl -sS -T " + dir_ + "/PC1.scan " + url_), 0);
  ASSERT_TRUE(WaitUntil([&] { return Logged("Close Connection. Host: 127.0.0.1"); }));
  EXPECT_EQ(ReadFile(Scans() + "/PC1.scan"), data);
  EXPECT_EQ(ListDir(Scans()), std::vector<std::string>{"PC1.scan"});  // no temporary left
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{"Start Server", "New Connection. Host: 127.0.0.1",
                                      "Success: PC1.scan", "Close Connection. Host: 127.0.0.1"}));
  // The window receives the same lines.
  EXPECT_GE(view_.pending, 4);
  auto lines = form_->TakeLogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[2].find("] Success: PC1.scan"), std::string::npos);

  // curl -I: SIZE, MDTM and REST 0; an absent name gets 550 (curl exit 78).
  std::string head = dir_ + "/head.txt";
  ASSERT_EQ(Shell("curl -sI " + url_ + "PC1.scan -o " + head), 0);
  EXPECT_NE(ReadFile(head).find("Content-Length: 300000"), std::string::npos);
  EXPECT_NE(ReadFile(head).find("Last-Modified:"), std::string::npos);
  EXPECT_EQ(Shell("curl -sI " + url_ + "PC2.scan"), 78);

  // Active mode (EPRT, then PORT) and python's ftplib as a second client.
  ASSERT_EQ(Shell("curl -sS -P 127.0.0.1 -T " + dir_ + "/PC1.scan " + url_ + "PC3.scan"), 0);
  ASSERT_EQ(Shell("curl -sS -P 127.0.0.1 --disable-eprt -T " + dir_ + "/PC1.scan " + url_ +
                "PC4.scan"),
            0);
  std::string py = "import ftplib,io\n"
                   "f=ftplib.FTP(); f.connect('127.0.0.1'," + std::to_string(port_) + ")\n"
                   "f.login('U','P'); f.voidcmd('TYPE I')\n"
                   "f.storbinary('STOR PC5.scan', io.BytesIO(b'x'*70000))\n"
                   "assert f.size('PC5.scan')==70000\n"
                   "assert sorted(f.nlst())==['PC1.scan','PC3.scan','PC4.scan','PC5.scan']\n"
                   "f.set_pasv(False); f.storbinary('STOR PC6.scan', io.BytesIO(b'y'))\n"
                   "f.quit()\n";
  WriteFile(dir_ + "/client.py", py);
  EXPECT_EQ(Shell("/usr/bin/python3 " + dir_ + "/client.py"), 0);
  EXPECT_EQ(ReadFile(Scans() + "/PC3.scan"), data);
  EXPECT_EQ(ReadFile(Scans() + "/PC4.scan"), data);
  EXPECT_EQ(ReadFile(Scans() + "/PC5.scan"), std::string(70000, 'x'));
  EXPECT_EQ(ReadFile(Scans() + "/PC6.scan"), "y");
}

TEST_F(MardocTest, RefusedCommandsChangeNothing) {
  StartServer();
  WriteFile(Scans() + "/PC1.scan", "old");
  WriteFile(dir_ + "/new.scan", "new");
  std::string up = "curl -sS -T " + dir_ + "/new.scan ";
  struct Case {
    const char* what;
    std::string cmd;
    int exit_code;
  } cases[] = {
      {"delete", "curl -sS -Q 'DELE PC1.scan' " + url_, 21},
      {"rename", "curl -sS -Q 'RNFR PC1.scan' -Q 'RNTO PC9.scan' " + url_, 21},
      {"folder", "curl -sS -Q 'MKD sub' " + url_, 21},
      {"remove folder", "curl -sS -Q 'RMD Scans' " + url_, 21},
      {"download", "curl -sS -o " + dir_ + "/dl " + url_ + "PC1.scan", 78},
      {"parent", up + "--ftp-method nocwd '" + url_ + "..%2Fx.scan'", 25},
      {"absolute", up + "--ftp-method nocwd '" + url_ + "%2Ftmp%2Fx.scan'", 25},
      {"sub folder", up + url_ + "sub/x.scan", 9},
      {"hidden name", up + url_ + ".PC1.scan.part", 25},
      {"backslash", up + "'" + url_ + "..%5Cx.scan'", 25},
      {"replace existing", up + url_ + "PC1.scan", 25},
      {"append", "curl -sS --append -T " + dir_ + "/new.scan " + url_ + "PC1.scan", 25},
      {"wrong password", "curl -sS ftp://U:X@127.0.0.1:" + std::to_string(port_) + "/", 67},
      {"tls required", "curl -sS --ssl-reqd " + url_, 64},
  };
  for (const Case& c : cases) EXPECT_EQ(Shell(c.cmd), c.exit_code) << c.what;
  EXPECT_EQ(ListDir(Scans()), std::vector<std::string>{"PC1.scan"});
  EXPECT_EQ(ReadFile(Scans() + "/PC1.scan"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x.scan"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/dl") && !ReadFile(dir_ + "/dl").empty());
  EXPECT_FALSE(std::filesystem::exists("/tmp/x.scan"));

  // A link planted in the folder is neither followed nor listed.
  std::filesystem::create_symlink("/etc/passwd", Scans() + "/LINK.scan");
  EXPECT_EQ(Shell("curl -sI " + url_ + "LINK.scan"), 78);
  ASSERT_EQ(Shell("curl -sS -l -o " + dir_ + "/list.txt " + url_), 0);
  std::string listing = ReadFile(dir_ + "/list.txt");
  listing.erase(std::remove(listing.begin(), listing.end(), '\r'), listing.end());
  EXPECT_EQ(listing, "PC1.scan\n");
}

TEST_F(MardocTest, CutOffOrAbortedUploadLeavesNothing) {
  StartServer();
  for (bool abort_command : {false, true}) {
    RawFtp ftp(port_);
    ASSERT_TRUE(ftp.Login("U", "P"));
    int data_port = RawFtp::EpsvPort(ftp.Cmd("EPSV"));
    int data = ConnectTcp(data_port);
    ASSERT_GE(data, 0);
    std::string name = abort_command ? "PCA.scan" : "PCB.scan";
    EXPECT_EQ(ftp.Cmd("STOR " + name).substr(0, 3), "150");
    std::string half(20000, 'h');
    send(data, half.data(), half.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(WaitUntil([&] { return ListDir(Scans()).size() == 1; }));
    EXPECT_EQ(ListDir(Scans())[0].substr(0, name.size() + 2), "." + name + ".");  // hidden while open
    if (abort_command) {
      EXPECT_EQ(ftp.Cmd("ABOR").substr(0, 3), "426");
      EXPECT_EQ(ftp.Read().substr(0, 3), "226");
      close(data);
    } else {
      ftp.Close();  // the client dies: both connections go at once
      close(data);
    }
    ASSERT_TRUE(WaitUntil([&] { return Logged("Abort: " + name); })) << name;
    EXPECT_TRUE(ListDir(Scans()).empty()) << name;
  }
  EXPECT_FALSE(Logged("Success: PCA.scan"));
  EXPECT_FALSE(Logged("Success: PCB.scan"));
}

TEST_F(MardocTest, UploadOverTheSizeLimitFails) {
  StartServer("Max Upload Size=1000\n");
  WriteFile(dir_ + "/big.scan", std::string(5000, 'b'));
  WriteFile(dir_ + "/small.scan", std::string(1000, 's'));
  EXPECT_NE(Shell("curl -sS -T " + dir_ + "/big.scan " + url_), 0);
  EXPECT_EQ(Shell("curl -sS -T " + dir_ + "/small.scan " + url_), 0);
  ASSERT_TRUE(WaitUntil([&] { return Logged("Fail: big.scan"); }));
  EXPECT_EQ(ListDir(Scans()), std::vector<std::string>{"small.scan"});
}

TEST_F(MardocTest, DataConnectionsOnlyWithTheClient) {
  StartServer();
  RawFtp ftp(port_);
  ASSERT_TRUE(ftp.Login("U", "P"));
  // No data connection to a third host (FTP bounce), nor to a privileged port.
  EXPECT_EQ(ftp.Cmd("PORT 10,1,2,3,200,1").substr(0, 3), "501");
  EXPECT_EQ(ftp.Cmd("EPRT |1|192.0.2.1|5000|").substr(0, 3), "501");
  EXPECT_EQ(ftp.Cmd("EPRT |1|127.0.0.1|25|").substr(0, 3), "501");
  EXPECT_EQ(ftp.Cmd("PORT 127,0,0,1,19,137").substr(0, 3), "200");
  // A passive connection from another address is dropped; the client's own is served.
  int data_port = RawFtp::EpsvPort(ftp.Cmd("EPSV"));
  int stranger = ConnectTcp(data_port, "127.0.0.2");
  ASSERT_GE(stranger, 0);
  int data = ConnectTcp(data_port);
  EXPECT_EQ(ftp.Cmd("STOR PC7.scan").substr(0, 3), "150");
  char c;
  EXPECT_EQ(recv(stranger, &c, 1, 0), 0);  // closed by the server
  send(data, "ok", 2, MSG_NOSIGNAL);
  close(data);
  EXPECT_EQ(ftp.Read().substr(0, 3), "226");
  close(stranger);
  EXPECT_EQ(ReadFile(Scans() + "/PC7.scan"), "ok");
}

TEST_F(MardocTest, DialogueOfTheScanService) {
  StartServer();
  WriteFile(Scans() + "/PC1.scan", "12345");
  RawFtp ftp(port_);
  struct Step {
    const char* cmd;
    const char* reply;
  } steps[] = {
      {"SIZE PC1.scan", "530"}, {"AUTH TLS", "502"},      {"USER U", "331"},
      {"PASS P", "230"},        {"PWD", "257 \"/\""},     {"SYST", "215 Windows_NT"},
      {"OPTS UTF8 ON", "200"},  {"TYPE I", "200"},        {"SIZE PC1.scan", "213 5"},
      {"SIZE PC2.scan", "550"}, {"MDTM PC1.scan", "213"}, {"REST 0", "350"},
      {"NLST PC2.scan", "550"}, {"CWD /", "250"},         {"CWD Scans", "550"},
      {"STOU", "550"},          {"STOR a\x01b.scan", "553"}, {"STOR ../x.scan", "553"},
      {"STOR /x.scan", "553"},  {"RETR PC1.scan", "550"}, {"STOR PC3.scan", "425"},
      {"LIST", "425"},          {"XYZ", "500"},           {"NOOP", "200"},
      {"QUIT", "221"},
  };
  for (const Step& s : steps)
    EXPECT_EQ(ftp.Cmd(s.cmd).substr(0, strlen(s.reply)), s.reply) << s.cmd;
  EXPECT_FALSE(Logged("Fail: PC3.scan"));
  EXPECT_EQ(ListDir(Scans()), std::vector<std::string>{"PC1.scan"});
  RawFtp feat(port_);
  std::string f = feat.Cmd("FEAT");
  EXPECT_EQ(f, "211 End");
}

TEST_F(MardocTest, StopAsksWhileConnectedAndLogsNoCloseLines) {
  StartServer();
  EXPECT_FALSE(view_.start_enabled);
  EXPECT_TRUE(view_.stop_enabled);
  EXPECT_EQ(form_->IconHint(), "Server Connections: 0");
  RawFtp ftp(port_);
  ASSERT_TRUE(WaitUntil([&] { return form_->Server().ConnectionCount() == 1; }));
  size_t lines = LogMessages().size();
  view_.answer = false;
  bool stopped = true;
  ASSERT_TRUE(form_->StopButtonClick(&stopped).ok());
  EXPECT_FALSE(stopped);
  EXPECT_EQ(view_.questions, 1);
  EXPECT_EQ(view_.last_question, kStopQuestion);
  EXPECT_TRUE(form_->Server().Active());
  EXPECT_EQ(LogMessages().size(), lines);  // No: nothing happened

  view_.answer = true;
  ASSERT_TRUE(form_->StopButtonClick(&stopped).ok());
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(form_->Server().Active());
  EXPECT_EQ(form_->IconHint(), "Server Stopped");
  EXPECT_TRUE(view_.start_enabled);
  EXPECT_FALSE(view_.stop_enabled);
  EXPECT_FALSE(view_.tray_active);
  EXPECT_EQ(LogMessages().back(), "Stop Server");
  EXPECT_FALSE(Logged("Close Connection. Host: 127.0.0.1"));

  // Started again it serves again; a second server on the same port fails to start.
  ASSERT_TRUE(form_->StartButtonClick().ok());
  FakeView other_view;
  std::string other = MakeTempDir();
  WriteFile(other + "/mardoc.ini", "[Server Parameters]\nPort=" +
                                       std::to_string(form_->Server().Port()) + "\n");
  TMainForm second(other, "mardoc", &other_view);
  second.Initialize("127.0.0.1");
  EXPECT_FALSE(second.Server().Active());
  EXPECT_EQ(second.IconHint(), "Server Stopped");
  EXPECT_TRUE(other_view.start_enabled);
  std::filesystem::remove_all(other);
}

TEST_F(MardocTest, IniWithoutAccountUsesTheDefaultAccount) {
  WriteFile(dir_ + "/mardoc.ini", "[Server Parameters]\nPort=0\n");
  TMainForm form(dir_, "mardoc.exe", nullptr);
  EXPECT_EQ(form.IniPath(), dir_ + "/mardoc.ini");
  form.Initialize("127.0.0.1");
  ASSERT_TRUE(form.Server().Active());
  RawFtp ftp(form.Server().Port());
  EXPECT_TRUE(ftp.Login(kDefaultUploadUser, kDefaultUploadPassword));
}

TEST(SingleInstance, OnePerExecutablePath) {
  std::string dir = MakeTempDir();
  TSingleInstance a, b, c;
  EXPECT_TRUE(a.Acquire("/opt/x/mardoc", dir));
  EXPECT_FALSE(b.Acquire("/opt/x/mardoc", dir));
  EXPECT_TRUE(c.Acquire("/opt/y/mardoc", dir));
  EXPECT_NE(TSingleInstance::LockPath("/opt/x/mardoc", dir),
            TSingleInstance::LockPath("/opt/y/mardoc", dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace receiver

namespace receiver {
namespace {

using namespace receiver::testing;

// The program itself, without a display: one instance per path, serving until SIGTERM.
TEST(MardocProgram, RunsWithoutWindowUntilTerminated) {
  std::string dir = MakeTempDir();
  std::filesystem::copy_file(TRIVOK_BINARY_DIR "/bin/mardoc", dir + "/mardoc");
  int port = FreePort();
  WriteFile(dir + "/mardoc.ini",
            "[Server Parameters]\nUser Name=U\nPassword=P\nPort=" + std::to_string(port) + "\n");
  std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u INVOCATION_ID "
                    "XDG_RUNTIME_DIR=" + dir + " ";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + env + dir + "/mardoc").c_str(), nullptr);
    _exit(127);
  }
  auto log = [&] { return ReadFile(dir + "/ScanServer.log"); };
  if (!WaitUntil([&] { return log().find("Start Server") != std::string::npos; })) {
    kill(pid, SIGKILL);
    platform::testing::WaitChild(pid);
    FAIL() << "mardoc did not start";
  }
  EXPECT_EQ(Shell(env + dir + "/mardoc"), 0);  // a second instance ends at once
  WriteFile(dir + "/PC1.scan", "scan");
  EXPECT_EQ(Shell("curl -sS -T " + dir + "/PC1.scan ftp://U:P@127.0.0.1:" +
                  std::to_string(port) + "/"),
            0);
  EXPECT_EQ(ReadFile(dir + "/Scans/PC1.scan"), "scan");
  kill(pid, SIGTERM);
  EXPECT_TRUE(platform::testing::ChildExitsWith(pid, 0));
  EXPECT_NE(log().find("Success: PC1.scan"), std::string::npos);
  EXPECT_NE(log().find("Stop Server"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace receiver
