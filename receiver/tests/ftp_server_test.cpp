#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>

#include "platform/singleinstance.h"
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
  void TearDown() override { form_.reset(); }
  // Starts the server on 127.0.0.1 with the given ini lines ("Port=0" picks a free port).
  void StartServer(const std::string& ini_lines = "") {
    WriteFileBytes(dir_ + "/mardoc.ini",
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
    std::istringstream in(ReadFileBytes(dir_ + "/ScanServer.log"));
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
  // Runs python's ftplib with f logged in as U; the exit code.
  int RunFtplib(const std::string& body) {
    WriteFileBytes(dir_ + "/client.py", "import ftplib,io\nf=ftplib.FTP(); f.connect('127.0.0.1'," +
                                       std::to_string(port_) + ")\nf.login('U','P')\n" + body +
                                       "f.quit()\n");
    return Shell("/usr/bin/python3 " + dir_ + "/client.py");
  }

  const TempDir folder_;
  const std::string dir_ = folder_.path();
  FakeView view_;
  std::unique_ptr<TMainForm> form_;
  int port_ = 0;
  std::string url_;
};

TEST_F(MardocTest, CurlUploadIsStoredAndLoggedInOrder) {
  StartServer();
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 1000);
  WriteFileBytes(dir_ + "/PC1.scan", data);
  ASSERT_EQ(Shell("curl -sS -T " + dir_ + "/PC1.scan " + url_), 0);
  ASSERT_TRUE(WaitUntil([&] { return Logged("Close Connection. Host: 127.0.0.1"); }));
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC1.scan"), data);
  EXPECT_EQ(FolderNames(Scans()), std::vector<std::string>{"PC1.scan"});  // no temporary left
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
  EXPECT_NE(ReadFileBytes(head).find("Content-Length: 300000"), std::string::npos);
  EXPECT_NE(ReadFileBytes(head).find("Last-Modified:"), std::string::npos);
  EXPECT_EQ(Shell("curl -sI " + url_ + "PC2.scan"), 78);

  // Active mode (EPRT, then PORT) and python's ftplib as a second client.
  ASSERT_EQ(Shell("curl -sS -P 127.0.0.1 -T " + dir_ + "/PC1.scan " + url_ + "PC3.scan"), 0);
  ASSERT_EQ(Shell("curl -sS -P 127.0.0.1 --disable-eprt -T " + dir_ + "/PC1.scan " + url_ +
                "PC4.scan"),
            0);
  EXPECT_EQ(RunFtplib("f.voidcmd('TYPE I')\n"
                      "f.storbinary('STOR PC5.scan', io.BytesIO(b'x'*70000))\n"
                      "assert f.size('PC5.scan')==70000\n"
                      "assert sorted(f.nlst())==['PC1.scan','PC3.scan','PC4.scan','PC5.scan']\n"
                      "f.set_pasv(False); f.storbinary('STOR PC6.scan', io.BytesIO(b'y'))\n"),
            0);
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC3.scan"), data);
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC4.scan"), data);
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC5.scan"), std::string(70000, 'x'));
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC6.scan"), "y");
}

TEST_F(MardocTest, RefusedCommandsChangeNothing) {
  StartServer();
  WriteFileBytes(Scans() + "/PC1.scan", "old");
  WriteFileBytes(dir_ + "/new.scan", "new");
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
  EXPECT_EQ(FolderNames(Scans()), std::vector<std::string>{"PC1.scan"});
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC1.scan"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x.scan"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/dl") && !ReadFileBytes(dir_ + "/dl").empty());
  EXPECT_FALSE(std::filesystem::exists("/tmp/x.scan"));

  // A link planted in the folder is neither followed nor listed.
  std::filesystem::create_symlink("/etc/passwd", Scans() + "/LINK.scan");
  EXPECT_EQ(Shell("curl -sI " + url_ + "LINK.scan"), 78);
  ASSERT_EQ(Shell("curl -sS -l -o " + dir_ + "/list.txt " + url_), 0);
  std::string listing = ReadFileBytes(dir_ + "/list.txt");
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
    ASSERT_TRUE(WaitUntil([&] { return FolderNames(Scans()).size() == 1; }));
    EXPECT_EQ(FolderNames(Scans())[0].substr(0, name.size() + 2), "." + name + ".");  // hidden while open
    if (abort_command) {
      EXPECT_EQ(ftp.Cmd("ABOR").substr(0, 3), "426");
      EXPECT_EQ(ftp.Read().substr(0, 3), "226");
      close(data);
    } else {
      ftp.Close();  // the client dies: both connections go at once
      close(data);
    }
    ASSERT_TRUE(WaitUntil([&] { return Logged("Abort: " + name); }))
        << name << ReadFileBytes(dir_ + "/ScanServer.log");
    EXPECT_TRUE(FolderNames(Scans()).empty()) << name;
  }
  EXPECT_FALSE(Logged("Success: PCA.scan"));
  EXPECT_FALSE(Logged("Success: PCB.scan"));
}

TEST_F(MardocTest, UploadOverTheSizeLimitFails) {
  StartServer("Max Upload Size=1000\n");
  WriteFileBytes(dir_ + "/big.scan", std::string(5000, 'b'));
  WriteFileBytes(dir_ + "/small.scan", std::string(1000, 's'));
  EXPECT_NE(Shell("curl -sS -T " + dir_ + "/big.scan " + url_), 0);
  EXPECT_EQ(Shell("curl -sS -T " + dir_ + "/small.scan " + url_), 0);
  ASSERT_TRUE(WaitUntil([&] { return Logged("Fail: big.scan"); }));
  EXPECT_EQ(FolderNames(Scans()), std::vector<std::string>{"small.scan"});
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
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC7.scan"), "ok");
}

TEST_F(MardocTest, DialogueOfTheScanService) {
  StartServer();
  WriteFileBytes(Scans() + "/PC1.scan", "12345");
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
      // A restart position holds across the set-up commands up to the next transfer.
      {"REST 5", "350"},        {"TYPE I", "200"},        {"STOR PC4.scan", "554"},
      {"REST 5", "350"},        {"NOOP", "200"},          {"STOR PC4.scan", "425"},
      {"QUIT", "221"},
  };
  for (const Step& s : steps)
    EXPECT_EQ(ftp.Cmd(s.cmd).substr(0, strlen(s.reply)), s.reply) << s.cmd;
  EXPECT_FALSE(Logged("Fail: PC3.scan"));
  EXPECT_EQ(FolderNames(Scans()), std::vector<std::string>{"PC1.scan"});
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
  const TempDir other_folder;
  const std::string other = other_folder.path();
  WriteFileBytes(other + "/mardoc.ini", "[Server Parameters]\nPort=" +
                                       std::to_string(form_->Server().Port()) + "\n");
  TMainForm second(other, "mardoc", &other_view);
  second.Initialize("127.0.0.1");
  EXPECT_FALSE(second.Server().Active());
  EXPECT_EQ(second.IconHint(), "Server Stopped");
  EXPECT_TRUE(other_view.start_enabled);
}

TEST_F(MardocTest, IniWithoutAccountUsesTheDefaultAccount) {
  WriteFileBytes(dir_ + "/mardoc.ini", "[Server Parameters]\nPort=0\n");
  TMainForm form(dir_, "mardoc.exe", nullptr);
  EXPECT_EQ(form.IniPath(), dir_ + "/mardoc.ini");
  form.Initialize("127.0.0.1");
  ASSERT_TRUE(form.Server().Active());
  RawFtp ftp(form.Server().Port());
  EXPECT_TRUE(ftp.Login(kDefaultUploadUser, kDefaultUploadPassword));
  // Every start says that the built-in password is in use, and where to set another.
  std::string log = ReadFileBytes(dir_ + "/ScanServer.log");
  EXPECT_NE(log.find("] Warning: the upload account has the built-in default password; set "
                     "User Name and Password in " + dir_ + "/mardoc.ini\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(kDefaultUploadPassword), std::string::npos);
}

TEST(SingleInstance, OnePerExecutablePath) {
  const TempDir dir_folder;
  const std::string dir = dir_folder.path();
  platform::TSingleInstance a, b, c, d;
  EXPECT_TRUE(a.Acquire("mardoc", "/opt/x/mardoc", dir));
  EXPECT_FALSE(b.Acquire("mardoc", "/opt/x/mardoc", dir));
  EXPECT_TRUE(c.Acquire("mardoc", "/opt/y/mardoc", dir));
  EXPECT_TRUE(d.Acquire("pellith", "/opt/x/mardoc", dir));
  EXPECT_NE(platform::TSingleInstance::LockPath("mardoc", "/opt/x/mardoc", dir),
            platform::TSingleInstance::LockPath("mardoc", "/opt/y/mardoc", dir));
  EXPECT_EQ(platform::TSingleInstance::LockPath("mardoc", "/opt/x/mardoc", dir).rfind(dir + "/mardoc-", 0), 0u);
}


// Idle connections hold no worker: with 300 of them (10 from each of 30 addresses, the cap
// per address) and five idle logged-in sessions on two workers an upload still goes through;
// the caps refuse with 421 and a log line.
TEST_F(MardocTest, IdleConnectionsCannotBlockUploads) {
  StartServer("Max Connections=306\nWorker Threads=2\n");
  std::vector<std::unique_ptr<RawFtp>> idle;
  for (int a = 0; a < 30; ++a) {
    std::string ip = "127.0.1." + std::to_string(a + 1);
    for (int i = 0; i < 10; ++i) {
      idle.push_back(std::make_unique<RawFtp>(port_, ip.c_str()));
      ASSERT_EQ(idle.back()->greeting().substr(0, 3), "220") << ip << " #" << i;
    }
  }
  RawFtp over_address(port_, "127.0.1.1");
  EXPECT_EQ(over_address.greeting().substr(0, 3), "421");
  EXPECT_TRUE(over_address.ClosedByServer());
  ASSERT_TRUE(WaitUntil([&] {
    return Logged("Refused Connection. Host: 127.0.1.1, too many connections from this address");
  }));
  std::vector<std::unique_ptr<RawFtp>> sessions;
  for (int i = 0; i < 5; ++i) {
    sessions.push_back(std::make_unique<RawFtp>(port_));
    ASSERT_TRUE(sessions.back()->Login("U", "P"));
    EXPECT_EQ(sessions.back()->Cmd("TYPE I").substr(0, 3), "200");
  }

  WriteFileBytes(dir_ + "/PC1.scan", "scan");
  EXPECT_EQ(Shell("curl -sS --max-time 10 -T " + dir_ + "/PC1.scan " + url_), 0);
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC1.scan"), "scan");
  // curl's connection counts until the server has seen it close.
  ASSERT_TRUE(WaitUntil([&] { return form_->Server().ConnectionCount() == 305; }));
  RawFtp last(port_, "127.0.2.2");  // the 306th
  EXPECT_EQ(last.greeting().substr(0, 3), "220");
  RawFtp over_total(port_, "127.0.2.1");
  EXPECT_EQ(over_total.greeting().substr(0, 3), "421");
  ASSERT_TRUE(WaitUntil([&] {
    return Logged("Refused Connection. Host: 127.0.2.1, too many connections");
  }));
  for (auto& s : sessions) EXPECT_EQ(s->Cmd("NOOP").substr(0, 3), "200");  // state kept
  EXPECT_EQ(sessions[0]->Cmd("SIZE PC1.scan"), "213 4");
  EXPECT_EQ(form_->Server().ConnectionCount(), 306);
  idle.clear();
  ASSERT_TRUE(WaitUntil([&] { return form_->Server().ConnectionCount() == 6; }));
  RawFtp again(port_, "127.0.1.1");  // closed connections no longer count
  EXPECT_EQ(again.greeting().substr(0, 3), "220");
}

// Before login a connection has its time-out however busy it keeps; after login the longer
// idle time-out holds.
TEST_F(MardocTest, LoginTimeoutIsNotExtendedByCommands) {
  StartServer("Login Timeout=1\n");
  RawFtp ftp(port_);
  RawFtp logged_in(port_);
  ASSERT_TRUE(logged_in.Login("U", "P"));
  std::string reply;
  int noops = 0;
  for (int i = 0; i < 40; ++i) {  // at most 4 s
    reply = ftp.Cmd("NOOP");
    if (reply.rfind("200", 0) != 0) break;
    ++noops;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(reply.substr(0, 3), "421");
  EXPECT_GE(noops, 3);
  EXPECT_LT(noops, 40);
  EXPECT_TRUE(ftp.ClosedByServer());
  EXPECT_EQ(logged_in.Cmd("NOOP").substr(0, 3), "200");
}

// A logged-in session that sends nothing is closed after the idle time-out.
TEST_F(MardocTest, IdleSessionTimesOut) {
  StartServer("Idle Timeout=1\n");
  RawFtp ftp(port_);
  ASSERT_TRUE(ftp.Login("U", "P"));
  EXPECT_EQ(ftp.Read().substr(0, 3), "421");  // within the 5 s receive time-out
  EXPECT_TRUE(ftp.ClosedByServer());
  ASSERT_TRUE(WaitUntil([&] { return form_->Server().ConnectionCount() == 0; }));
}

// Each wrong password waits before its 530, three close the connection, the address is
// locked out after Lockout Failures, and the log names address and user, never the password.
TEST_F(MardocTest, FailedLoginsAreDelayedLimitedAndLockedOut) {
  StartServer("Login Failure Delay=300\nLockout Failures=7\n");
  auto fail = [&](RawFtp& ftp) {
    ftp.Cmd("USER mallory");
    return ftp.Cmd("PASS secret-guess");
  };
  for (int round = 0; round < 2; ++round) {
    RawFtp ftp(port_);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fail(ftp).substr(0, 3), "530");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_TRUE(ftp.ClosedByServer());
  }
  // While one reply waits, the server answers everybody else.
  RawFtp slow(port_), other(port_, "127.0.3.1");
  slow.Cmd("USER mallory");
  send(slow.fd(), "PASS secret-guess\r\n", 19, MSG_NOSIGNAL);
  EXPECT_EQ(other.Cmd("USER U").substr(0, 3), "331");
  char c;
  EXPECT_EQ(recv(slow.fd(), &c, 1, MSG_DONTWAIT), -1);  // the 530 is not there yet
  EXPECT_EQ(slow.Read().substr(0, 3), "530");  // the seventh failure: locked out
  EXPECT_TRUE(slow.ClosedByServer());

  RawFtp refused(port_);
  EXPECT_EQ(refused.greeting().substr(0, 3), "421");
  EXPECT_TRUE(other.Cmd("PASS P").rfind("230", 0) == 0);  // another address is not locked
  ASSERT_TRUE(WaitUntil([&] { return Logged("Refused Connection. Host: 127.0.0.1, locked out"); }));
  auto lines = LogMessages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Login failed. Host: 127.0.0.1, User: mallory"),
            7);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Locked Out. Host: 127.0.0.1, too many failed logins"),
            lines.end());
  EXPECT_EQ(ReadFileBytes(dir_ + "/ScanServer.log").find("secret-guess"), std::string::npos);
}

// Only names a scan can have are stored; a stray name in the folder does not break listings.
TEST_F(MardocTest, NamesOutsideTheRulesGet553) {
  StartServer();
  WriteFileBytes(Scans() + "/bad\xff.scan", "planted");
  RawFtp ftp(port_);
  ASSERT_TRUE(ftp.Login("U", "P"));
  for (const char* name : {"bad\xc3(.scan", "PC1.scan ", " PC1.scan", "-rf.scan", "a*.scan",
                           "PC?.scan", "a:b.scan", "a|b.scan", "a\"b.scan", " ", ".hidden"})
    EXPECT_EQ(ftp.Cmd(std::string("STOR ") + name).substr(0, 3), "553") << name;
  EXPECT_EQ(RunFtplib("for n in ['PC-1.scan','My PC.scan','a_b.c~1']:\n"
                      "  f.storbinary('STOR '+n, io.BytesIO(b'x'))\n"
                      "assert sorted(f.nlst())==['My PC.scan','PC-1.scan','a_b.c~1'], f.nlst()\n"),
            0);
}

// Scans are private: 0640 files in a 0750 folder, with the configured group.
TEST_F(MardocTest, ReceivedFilesArePrivateToTheConfiguredGroup) {
  mkdir(Scans().c_str(), 0755);  // an older, open folder is closed at start
  StartServer("Scans Group=nogroup\n");
  WriteFileBytes(dir_ + "/PC1.scan", "scan");
  ASSERT_EQ(Shell("curl -sS -T " + dir_ + "/PC1.scan " + url_), 0);
  struct stat dir_st {}, file_st {};
  ASSERT_EQ(stat(Scans().c_str(), &dir_st), 0);
  ASSERT_EQ(stat((Scans() + "/PC1.scan").c_str(), &file_st), 0);
  EXPECT_EQ(dir_st.st_mode & 07777, 0750u);
  EXPECT_EQ(file_st.st_mode & 07777, 0640u);
  group* g = getgrnam("nogroup");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(file_st.st_gid, g->gr_gid);
  EXPECT_EQ(dir_st.st_gid, g->gr_gid);
}

// Past the folder's limit (files, or free space) uploads get 452 and nothing is stored.
TEST_F(MardocTest, FullFolderRefusesUploadsWith452) {
  struct Case {
    const char* ini;
    int stored_before;
  } cases[] = {{"Max Files=2\n", 2}, {"Min Free Space=1000000000\n", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    form_.reset();
    std::filesystem::remove_all(Scans());
    StartServer(c.ini);
    RawFtp ftp(port_);
    ASSERT_TRUE(ftp.Login("U", "P"));
    for (int i = 0; i <= c.stored_before; ++i) {
      int data = ConnectTcp(RawFtp::EpsvPort(ftp.Cmd("EPSV")));
      std::string reply = ftp.Cmd("STOR PC" + std::to_string(i) + ".scan");
      if (i < c.stored_before) {
        ASSERT_EQ(reply.substr(0, 3), "150");
        close(data);
        EXPECT_EQ(ftp.Read().substr(0, 3), "226");
      } else {
        EXPECT_EQ(reply.substr(0, 3), "452");
        close(data);
      }
    }
    EXPECT_EQ(FolderNames(Scans()).size(), static_cast<size_t>(c.stored_before));
  }
}

// A client that leaves while the server awaits its data connection frees the worker at once,
// not after the data time-out.
TEST_F(MardocTest, ClientLeavingBeforeItsDataConnectionFreesTheWorker) {
  StartServer("Worker Threads=1\nData Timeout=60\n");
  {
    RawFtp ftp(port_);
    ASSERT_TRUE(ftp.Login("U", "P"));
    ASSERT_GT(RawFtp::EpsvPort(ftp.Cmd("EPSV")), 0);
    EXPECT_EQ(ftp.Cmd("STOR PC1.scan").substr(0, 3), "150");
  }  // gone without connecting
  ASSERT_TRUE(WaitUntil([&] { return Logged("Abort: PC1.scan"); }));
  WriteFileBytes(dir_ + "/PC2.scan", "scan");
  EXPECT_EQ(Shell("curl -sS --max-time 5 -T " + dir_ + "/PC2.scan " + url_), 0);
  EXPECT_EQ(FolderNames(Scans()), std::vector<std::string>{"PC2.scan"});
}

// An upload under way from ip: logged in, EPSV, STOR answered 150; with a data connection
// (also from ip) that has sent one byte, or without one.
struct StalledUpload {
  StalledUpload(int port, const std::string& ip, const std::string& name, bool connect_data)
      : ftp(port, ip.c_str()) {
    timeval tv{15, 0};  // longer than any data time-out of the tests
    setsockopt(ftp.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (!ftp.Login("U", "P")) return;
    int data_port = RawFtp::EpsvPort(ftp.Cmd("EPSV"));
    if (connect_data) data = ConnectTcp(data_port, ip.c_str());
    started = ftp.Cmd("STOR " + name).substr(0, 3) == "150";
    if (data >= 0) started = started && send(data, "x", 1, MSG_NOSIGNAL) == 1;
  }
  ~StalledUpload() {
    if (data >= 0) close(data);
  }
  bool NoReplyYet() {
    char c;
    return recv(ftp.fd(), &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }
  RawFtp ftp;
  int data = -1;
  bool started = false;
};

// Stalled uploads hold no worker: with 30 of them from 30 addresses, each past its data
// connection with one byte sent, and 5 more that never open one (35 in all, 25 workers),
// another client's upload is served at once. After the data time-out each stalled data
// connection is closed with 426 (425 for those never opened), nothing of them is stored, and
// the sessions go on.
TEST_F(MardocTest, StalledUploadsHoldNoWorker) {
  StartServer("Data Timeout=4\n");
  std::vector<std::unique_ptr<StalledUpload>> stalled;
  for (int a = 1; a <= 35; ++a) {
    stalled.push_back(std::make_unique<StalledUpload>(port_, "127.0.4." + std::to_string(a),
                                                      "S" + std::to_string(a) + ".scan", a <= 30));
    ASSERT_TRUE(stalled.back()->started) << a;
  }
  WriteFileBytes(dir_ + "/PC1.scan", "scan");
  EXPECT_EQ(Shell("curl -sS --max-time 10 -T " + dir_ + "/PC1.scan " + url_), 0);
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC1.scan"), "scan");
  for (auto& s : stalled) EXPECT_TRUE(s->NoReplyYet());  // still stalled meanwhile

  for (size_t i = 0; i < stalled.size(); ++i) {
    StalledUpload& s = *stalled[i];
    if (s.data >= 0) {
      EXPECT_EQ(s.ftp.Read(), "426 Data connection timed out.") << i;
      char c;
      EXPECT_EQ(recv(s.data, &c, 1, 0), 0) << i;  // closed by the server
    } else {
      EXPECT_EQ(s.ftp.Read(), "425 Can't open data connection.") << i;
    }
    EXPECT_EQ(s.ftp.Cmd("NOOP").substr(0, 3), "200") << i;
  }
  EXPECT_EQ(FolderNames(Scans()), std::vector<std::string>{"PC1.scan"});
  ASSERT_TRUE(WaitUntil([&] { return Logged("Abort: S1.scan") && Logged("Fail: S35.scan"); }));
}

// A client that sends commands but reads none of the replies holds no worker either: once
// its replies fill the connection it waits in the loop, and the only worker serves others.
TEST_F(MardocTest, ClientReadingNoRepliesHoldsNoWorker) {
  StartServer("Worker Threads=1\n");
  RawFtp flood(port_);
  ASSERT_TRUE(flood.Login("U", "P"));
  fcntl(flood.fd(), F_SETFL, fcntl(flood.fd(), F_GETFL) | O_NONBLOCK);
  std::string noops;
  for (int i = 0; i < 10000; ++i) noops += "NOOP\r\n";
  // About 2.5 MB of replies per 10,000 commands; sent until the server stops reading.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t sent = 0, stuck = 0;
  while (std::chrono::steady_clock::now() < end && stuck < 20) {
    ssize_t n = send(flood.fd(), noops.data(), noops.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      stuck = 0;
    } else {
      ++stuck;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_GE(stuck, 20u) << sent << " bytes sent, the server still reads";
  WriteFileBytes(dir_ + "/PC1.scan", "scan");
  EXPECT_EQ(Shell("curl -sS --max-time 10 -T " + dir_ + "/PC1.scan " + url_), 0);
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC1.scan"), "scan");
}

// Max Transfers Per Address: one transfer more from that address gets 421 and loses its
// connection; other addresses are not counted with it, and a transfer that ends, however
// it ends, frees its place.
TEST_F(MardocTest, TransfersPerAddressAreCapped) {
  StartServer("Max Transfers Per Address=2\nMax Connections Per Address=5\n");
  auto a = std::make_unique<StalledUpload>(port_, "127.0.5.1", "A.scan", true);
  auto b = std::make_unique<StalledUpload>(port_, "127.0.5.1", "B.scan", false);
  ASSERT_TRUE(a->started && b->started);
  for (const char* cmd : {"STOR C.scan", "NLST"}) {
    RawFtp third(port_, "127.0.5.1");
    ASSERT_TRUE(third.Login("U", "P"));
    ASSERT_GT(RawFtp::EpsvPort(third.Cmd("EPSV")), 0);
    EXPECT_EQ(third.Cmd(cmd), "421 Too many transfers from this address, try again later.")
        << cmd;
    EXPECT_TRUE(third.ClosedByServer()) << cmd;
  }
  StalledUpload other(port_, "127.0.5.2", "D.scan", true);
  EXPECT_TRUE(other.started);

  close(a->data);  // a completes
  a->data = -1;
  EXPECT_EQ(a->ftp.Read().substr(0, 3), "226");
  b.reset();  // b's client is gone
  ASSERT_TRUE(WaitUntil([&] { return Logged("Abort: B.scan"); }));
  StalledUpload e(port_, "127.0.5.1", "E.scan", true), f(port_, "127.0.5.1", "F.scan", true);
  EXPECT_TRUE(e.started && f.started);
  for (StalledUpload* s : {&other, &e, &f}) {
    close(s->data);
    s->data = -1;
    EXPECT_EQ(s->ftp.Read().substr(0, 3), "226");
  }
  EXPECT_EQ(FolderNames(Scans()), (std::vector<std::string>{"A.scan", "D.scan", "E.scan", "F.scan"}));
  EXPECT_TRUE(Logged("Refused Connection. Host: 127.0.5.1, too many transfers from this address"));
}

// Subfolders of Scans (such as the importers' Rejected) are no scans: not listed, not
// counted against Max Files, and left alone by the clean-up at start.
TEST_F(MardocTest, SubfoldersOfScansAreIgnored) {
  std::filesystem::create_directories(Scans() + "/Rejected");
  WriteFileBytes(Scans() + "/Rejected/PC1.scan", "rejected");
  WriteFileBytes(Scans() + "/Rejected/.PC2.scan.0123456789abcdef.part", "kept");
  WriteFileBytes(Scans() + "/.PC3.scan.0123456789abcdef.part", "stale");
  StartServer("Max Files=1\n");
  EXPECT_EQ(FolderNames(Scans()), std::vector<std::string>{"Rejected"});  // the stale part went
  EXPECT_EQ(FolderNames(Scans() + "/Rejected"),
            (std::vector<std::string>{".PC2.scan.0123456789abcdef.part", "PC1.scan"}));
  EXPECT_EQ(RunFtplib("assert f.nlst()==[], f.nlst()\n"
                      "lines=[]; f.retrlines('LIST', lines.append); assert lines==[], lines\n"
                      "f.storbinary('STOR PC4.scan', io.BytesIO(b'x'))\n"
                      "try:\n  f.storbinary('STOR PC5.scan', io.BytesIO(b'y')); assert False\n"
                      "except ftplib.error_temp as e: assert str(e).startswith('452'), e\n"
                      "assert f.nlst()==['PC4.scan'], f.nlst()\n"
                      "for c in ['SIZE Rejected', 'CWD Rejected']:\n"
                      "  try: f.sendcmd(c); assert False, c\n"
                      "  except ftplib.error_perm as e: assert str(e).startswith('550'), e\n"),
            0);
  EXPECT_EQ(ReadFileBytes(Scans() + "/Rejected/PC1.scan"), "rejected");
}

// A flood of refused connections from one address adds one log line, not one per refusal.
TEST_F(MardocTest, RefusedFloodAddsOneLogLine) {
  StartServer("Max Connections Per Address=1\n");
  RawFtp held(port_, "127.0.6.1");
  ASSERT_EQ(held.greeting().substr(0, 3), "220");
  const size_t before = ReadFileBytes(dir_ + "/ScanServer.log").size();
  for (int i = 0; i < 2000; ++i) {
    RawFtp refused(port_, "127.0.6.1");
    ASSERT_EQ(refused.greeting(), "421 Too many connections, try again later.") << i;
  }
  RawFtp other(port_, "127.0.6.2");  // the log's lines come in order: this one is after all
  ASSERT_TRUE(WaitUntil([&] { return Logged("New Connection. Host: 127.0.6.2"); }));
  auto lines = LogMessages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Refused Connection. Host: 127.0.6.1, too many connections from this address"),
            1);
  EXPECT_LT(ReadFileBytes(dir_ + "/ScanServer.log").size() - before, 500u);
}

// The refusals that were held back are reported once the interval is over, with their
// count; each address has an interval of its own.
TEST(RefusalLog, HeldBackRefusalsAreReportedWithTheirCount) {
  const TempDir root;
  FtpServer server;
  FtpServerConfig config = LoopbackConfig(root.path());
  config.max_per_address = 1;
  config.refusal_log_interval_ms = 400;
  server.SetConfig(config);
  struct Report {
    std::string ip, reason;
    uint64_t count;
  };
  std::mutex mu;
  std::vector<Report> reports;
  FtpServerEvents events;
  events.on_refuse = [&](const std::string& ip, const std::string& reason, uint64_t count) {
    std::lock_guard<std::mutex> lock(mu);
    reports.push_back({ip, reason, count});
  };
  server.SetEvents(events);
  ASSERT_TRUE(server.Start().ok());
  auto counts = [&](const std::string& ip) {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<uint64_t> out;
    for (const Report& r : reports)
      if (r.ip == ip) out.push_back(r.count);
    return out;
  };
  auto refuse = [&](const char* ip, int n) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(RawFtp(server.Port(), ip).greeting().substr(0, 3), "421");
  };
  RawFtp a(server.Port(), "127.0.7.1"), b(server.Port(), "127.0.7.2");
  const auto t0 = std::chrono::steady_clock::now();
  refuse("127.0.7.1", 5);
  refuse("127.0.7.2", 1);  // another address: reported at once
  ASSERT_TRUE(WaitUntil([&] { return counts("127.0.7.2").size() == 1; }));
  if (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(300)) {
    EXPECT_EQ(counts("127.0.7.1"), std::vector<uint64_t>{1});
  }
  // Without any further refusal the four held back are reported after the interval.
  ASSERT_TRUE(WaitUntil([&] { return counts("127.0.7.1").size() == 2; }));
  EXPECT_EQ(counts("127.0.7.1"), (std::vector<uint64_t>{1, 4}));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
  // A refusal once the interval since the last report is over is reported at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  const auto t1 = std::chrono::steady_clock::now();
  refuse("127.0.7.1", 1);
  ASSERT_TRUE(WaitUntil([&] { return counts("127.0.7.1").size() == 3; }));
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(300));
  EXPECT_EQ(counts("127.0.7.1"), (std::vector<uint64_t>{1, 4, 1}));
  EXPECT_EQ(counts("127.0.7.2"), std::vector<uint64_t>{1});
  std::lock_guard<std::mutex> lock(mu);
  for (const Report& r : reports) EXPECT_EQ(r.reason, "too many connections from this address");
}

// The listening address is a setting, IPv6 included (EPSV there, and the log names ::1).
TEST_F(MardocTest, ListensOnAnIPv6Address) {
  WriteFileBytes(dir_ + "/mardoc.ini",
            "[Server Parameters]\nUser Name=U\nPassword=P\nPort=0\nListen Address=::1\n");
  form_ = std::make_unique<TMainForm>(dir_, "mardoc", &view_);
  form_->Initialize("127.0.0.1");
  ASSERT_TRUE(form_->Server().Active()) << form_->StartStatus().message();
  WriteFileBytes(dir_ + "/PC1.scan", "v6");
  EXPECT_EQ(Shell("curl -sS --max-time 5 -T " + dir_ + "/PC1.scan ftp://U:P@[::1]:" +
                  std::to_string(form_->Server().Port()) + "/"),
            0);
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC1.scan"), "v6");
  EXPECT_TRUE(WaitUntil([&] { return Logged("Success: PC1.scan"); }));
  EXPECT_TRUE(Logged("New Connection. Host: ::1"));
  EXPECT_EQ(OwnListenAddresses(form_->Server().Port()), std::vector<std::string>{"::1"});  // not on IPv4
}

TEST_F(MardocTest, EpsvAllRefusesEveryOtherDataSetUp) {
  StartServer();
  RawFtp ftp(port_);
  ASSERT_TRUE(ftp.Login("U", "P"));
  EXPECT_EQ(ftp.Cmd("PASV").substr(0, 3), "227");
  EXPECT_EQ(ftp.Cmd("EPSV ALL").substr(0, 3), "200");
  for (const char* cmd : {"PASV", "PORT 127,0,0,1,19,137", "EPRT |1|127.0.0.1|5001|"})
    EXPECT_EQ(ftp.Cmd(cmd).substr(0, 3), "503") << cmd;
  int data = ConnectTcp(RawFtp::EpsvPort(ftp.Cmd("EPSV")));
  ASSERT_GE(data, 0);
  EXPECT_EQ(ftp.Cmd("STOR PC1.scan").substr(0, 3), "150");
  send(data, "ok", 2, MSG_NOSIGNAL);
  close(data);
  EXPECT_EQ(ftp.Read().substr(0, 3), "226");
}

// Random command sessions (pipelined, cut off at any point, with garbage bytes) before and
// after login: the server answers a normal client afterwards, every connection is released
// and nothing but well-named, complete files is in the folder.
TEST_F(MardocTest, RandomSessionsLeaveTheServerSound) {
  StartServer("Login Failure Delay=0\nLockout Failures=0\nMax Connections Per Address=1000\n"
              "Data Timeout=1\nLogin Timeout=2\n");
  const std::vector<std::string> words = {
      "USER U", "PASS P", "PASS x", "USER", "PASS", "NOOP", "FEAT", "SYST", "EPSV", "EPSV ALL",
      "EPSV 2", "PASV", "PORT 127,0,0,1,200,10", "PORT 1,2,3", "EPRT |2|::1|5000|", "EPRT |||",
      "STOR PC1.scan", "STOR ../x.scan", "STOR \xff\xf4PC2.scan", "SIZE PC1.scan", "MDTM x",
      "LIST -la", "NLST *", "REST 5", "REST -1", "ABOR", "TYPE I", "OPTS UTF8 ON", "CWD ..",
      "RETR PC1.scan", "DELE PC1.scan", "QUIT", "", "\xff\xf4\xff\xf2", std::string(5000, 'A')};
  std::mt19937 rng(25);
  for (int session = 0; session < 200; ++session) {
    int fd = ConnectTcp(port_);
    ASSERT_GE(fd, 0);
    std::string batch = session % 2 == 0 ? "USER U\r\nPASS P\r\n" : "";  // half logged in
    int n = 1 + static_cast<int>(rng() % 15);
    for (int i = 0; i < n; ++i) {
      if (rng() % 8 == 0) {
        for (int k = static_cast<int>(rng() % 40); k > 0; --k) batch += static_cast<char>(rng());
      } else {
        batch += words[rng() % words.size()];
      }
      batch += rng() % 5 == 0 ? "\n" : "\r\n";
    }
    if (rng() % 3 == 0) batch.resize(rng() % (batch.size() + 1));  // cut off anywhere
    send(fd, batch.data(), batch.size(), MSG_NOSIGNAL);
    if (rng() % 2 == 0) {
      char buf[4096];
      recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    }
    close(fd);
  }
  WriteFileBytes(dir_ + "/PC9.scan", "after");
  EXPECT_EQ(Shell("curl -sS --max-time 10 -T " + dir_ + "/PC9.scan " + url_), 0);
  EXPECT_EQ(ReadFileBytes(Scans() + "/PC9.scan"), "after");
  for (int i = 0; i < 100 && form_->Server().ConnectionCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(form_->Server().ConnectionCount(), 0);
  for (const std::string& name : FolderNames(Scans()))
    EXPECT_TRUE(name == "PC9.scan" || name == "PC1.scan") << name;
}

// The service unit: its own user, only the capability for port 21, a read-only system but
// for Scans and the log; systemd itself checks it where it is installed.
TEST(MardocUnit, RunsHardenedAsItsOwnUser) {
  const TempDir dir_folder;
  const std::string dir = dir_folder.path();
  std::string exe = dir + "/opt/mardoc";
  std::filesystem::create_directories(dir + "/opt");
  WriteFileBytes(dir + "/opt/mardoc.ini", "[Server Parameters]\nScans Group=a b\n");
  EXPECT_FALSE(InstallReceiverService(exe, "mardoc", dir, false).ok());
  // The group of the scans becomes the service's, so it may give the files that group.
  WriteFileBytes(dir + "/opt/mardoc.ini", "[Server Parameters]\nScans Group=adm\n");
  ASSERT_TRUE(InstallReceiverService(exe, "mardoc", dir, false).ok());
  std::string unit = ReadFileBytes(dir + "/mardoc.service");
  for (const std::string& line : std::vector<std::string>{
           "User=mardoc\n", "AmbientCapabilities=CAP_NET_BIND_SERVICE\n",
        "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n", "NoNewPrivileges=yes\n",
        "ProtectSystem=strict\n", "PrivateTmp=yes\n", "Restart=on-failure\n",
        "ReadWritePaths=\"" + dir + "/opt/Scans\" \"" + dir + "/opt/ScanServer.log\"\n",
        "Description=Trivok FTP Srv\n", "SupplementaryGroups=adm\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  if (Shell("systemd-analyze --version") == 0) {
    std::filesystem::copy_file("/bin/true", exe);
    EXPECT_EQ(Shell("sh -c 'cd " + dir + " && systemd-analyze verify ./mardoc.service'"), 0);
    std::string out = dir + "/security.txt";
    Shell("sh -c 'cd " + dir + " && systemd-analyze security --offline=true ./mardoc.service > " +
          out + "'");
    std::string text = ReadFileBytes(out);
    size_t p = text.find("Overall exposure level");
    ASSERT_NE(p, std::string::npos) << text;
    std::string verdict = text.substr(p);
    EXPECT_TRUE(verdict.find(" OK") != std::string::npos ||
                verdict.find(" SAFE") != std::string::npos)
        << verdict;
  }
}

}  // namespace
}  // namespace receiver

namespace receiver {
namespace {

using namespace receiver::testing;

// The program itself, without a display: one instance per path, serving until SIGTERM.
TEST(MardocProgram, RunsWithoutWindowUntilTerminated) {
  const TempDir dir_folder;
  const std::string dir = dir_folder.path();
  std::filesystem::copy_file(TRIVOK_BINARY_DIR "/bin/mardoc", dir + "/mardoc");
  std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u INVOCATION_ID "
                    "XDG_RUNTIME_DIR=" + dir + " ";
  auto log = [&] { return ReadFileBytes(dir + "/ScanServer.log"); };
  int port = 0;
  pid_t pid = -1;
  bool started = false;
  // A port found free may be taken by another program before the server binds it: then
  // the server exits at once, and the next try takes another port.
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    port = FreePort();
    WriteFileBytes(dir + "/mardoc.ini", "[Server Parameters]\nUser Name=U\nPassword=P\nPort=" +
                                       std::to_string(port) + "\n");
    pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c",
            ("exec " + env + dir + "/mardoc 2>" + dir + "/stderr.txt").c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200 && !started; ++i) {  // at most 10 s on a busy machine
      started = log().find("Start Server") != std::string::npos;
      if (!started && waitpid(pid, nullptr, WNOHANG) == pid) break;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!started && waitpid(pid, nullptr, WNOHANG) == 0) {  // still running, never started
      kill(pid, SIGKILL);
      platform::testing::WaitChild(pid);
      pid = -1;
    }
  }
  ASSERT_TRUE(started) << "mardoc did not start: " << ReadFileBytes(dir + "/stderr.txt");
  EXPECT_EQ(Shell(env + dir + "/mardoc"), 0);  // a second instance ends at once
  // A copy elsewhere cannot listen on the taken port: it fails at once, saying why.
  const TempDir other_folder;
  const std::string other = other_folder.path();
  std::filesystem::copy_file(dir + "/mardoc", other + "/mardoc");
  std::filesystem::copy_file(dir + "/mardoc.ini", other + "/mardoc.ini");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Shell("sh -c 'exec timeout 10 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                  "-u INVOCATION_ID XDG_RUNTIME_DIR=" + other + " " + other + "/mardoc 2>" +
                  other + "/stderr.txt'"),
            1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_NE(ReadFileBytes(other + "/stderr.txt").find("could not start"), std::string::npos);
  kill(pid, SIGHUP);  // logrotate: the server goes on
  WriteFileBytes(dir + "/PC1.scan", "scan");
  EXPECT_EQ(Shell("curl -sS -T " + dir + "/PC1.scan ftp://U:P@127.0.0.1:" +
                  std::to_string(port) + "/"),
            0);
  EXPECT_EQ(ReadFileBytes(dir + "/Scans/PC1.scan"), "scan");
  kill(pid, SIGTERM);
  EXPECT_TRUE(platform::testing::ChildExitsWith(pid, 0));
  EXPECT_NE(log().find("Success: PC1.scan"), std::string::npos);
  EXPECT_NE(log().find("Stop Server"), std::string::npos);
  // The same lines went to stderr, for journald.
  EXPECT_NE(ReadFileBytes(dir + "/stderr.txt").find("Success: PC1.scan\n"), std::string::npos);
}

}  // namespace
}  // namespace receiver
