#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/fsroot.h"
#include "platform/registry.h"
#include "receiver/FtpServer.h"
#include "receiver/main.h"
#include "receiver/tests/ReceiverTestSupport.h"
#include "scan/ScanFileReader.h"
#include "service/ClientRoutines.h"
#include "service/RemoteTrivok.h"
#include "service/ServiceInstall.h"
#include "platform/tests/deadline.h"

namespace service {
namespace {

using namespace receiver::testing;

// The receiving server in this process, on 127.0.0.1.
class Receiver {
 public:
  Receiver(const std::string& root, int port = 0, uint64_t max_size = 64ull << 20) {
    receiver::FtpServerConfig c;
    c.bind_address = "127.0.0.1";
    c.port = port;
    c.user = "U";
    c.password = "P";
    c.root_dir = root;
    c.max_upload_size = max_size;
    c.login_fail_delay_ms = 10;
    server.SetConfig(c);
    receiver::FtpServerEvents ev;
    ev.on_accept = [this](const std::string&) { ++connections; };
    ev.on_put_done = [this](receiver::TransferStatus st, const std::string& name) {
      std::lock_guard<std::mutex> lock(mu);
      puts.push_back((st == receiver::TransferStatus::kSuccess ? "ok " : "fail ") + name);
    };
    server.SetEvents(ev);
  }
  bool Start() { return server.Start().ok(); }
  std::vector<std::string> Puts() {
    std::lock_guard<std::mutex> lock(mu);
    return puts;
  }
  receiver::FtpServer server;
  std::atomic<int> connections{0};
  std::mutex mu;
  std::vector<std::string> puts;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"/app", "/logs", "/scans", "/reg"}) mkdir((dir_ + d).c_str(), 0750);
    registry_ = std::make_unique<platform::ScopedRegistryStoreDir>(dir_ + "/reg");
  }
  void TearDown() override { registry_.reset(); }
  // extra lines come first: the first of two equal keys wins.
  void WriteIni(int port, const std::string& extra = "PassiveMode=1\n") {
    WriteFileBytes(dir_ + "/app/RemoteTrivok.ini",
              "[Pellith]\n" + extra + "ServerName=127.0.0.1\nServerPort=" +
                  std::to_string(port) + "\nUserName=U\nPassword=P\nRetryPeriodMs=5\n");
  }
  TRemoteTrivokSettings Settings(bool real_scan = false) {
    TRemoteTrivokSettings s;
    s.app_dir = dir_ + "/app";
    s.log_dir = dir_ + "/logs";
    s.computer_name = "PC1";
    if (!real_scan) {
      s.scan = [this](const std::function<void(std::string_view)>& message) {
        ++scans_;
        message("CPU scan error");
        return std::string("raw scan stream");
      };
    }
    return s;
  }
  // One start of the service, as the program runs it.
  void RunService(const TRemoteTrivokSettings& s) {
    TRemoteTrivok srv(s);
    srv.ServiceStart();
    srv.ServiceExecute();
    srv.ServiceStop();
  }
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    std::istringstream in(ReadFileBytes(dir_ + "/logs/RemoteTrivok.log"));
    for (std::string line; std::getline(in, line);) {
      size_t p = line.find("] ");
      out.push_back(p == std::string::npos ? line : line.substr(p + 2));
    }
    return out;
  }
  std::string Scans() { return dir_ + "/scans"; }

  const TempDir folder_;
  const std::string dir_ = folder_.path();
  std::unique_ptr<platform::ScopedRegistryStoreDir> registry_;
  std::atomic<int> scans_{0};
};

// The scan's last section is SYSTEM19, carrying the client identifier of the registry.
void ExpectScanFileEndsWithSystem19(const std::string& path) {
  std::vector<scan::ScanSection> sections;
  ASSERT_TRUE(scan::ReadScanFile(path, &sections).ok());
  ASSERT_FALSE(sections.empty());
  const scan::ScanSection& sys = sections.back();
  EXPECT_EQ(sys.name, "SYSTEM19");
  int host = sys.FieldIndex("HOSTNAME"), oid = sys.FieldIndex("TRIVOKOID");
  ASSERT_GE(host, 0);
  ASSERT_GE(oid, 0);
  EXPECT_FALSE(sys.rows.at(0).at(static_cast<size_t>(host)).empty());
  EXPECT_EQ(sys.rows.at(0).at(static_cast<size_t>(oid)), ReadClientUID());
  EXPECT_EQ(ReadClientUID().size(), 38u);
}

TEST_F(ServiceTest, UploadsOnceAndSkipsWhileTheFileWaits) {
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    std::filesystem::remove(Scans() + "/PC1.scan");
    std::filesystem::remove(dir_ + "/logs/RemoteTrivok.log");
    Receiver recv(Scans());
    ASSERT_TRUE(recv.Start());
    WriteIni(recv.server.Port(), passive ? "PassiveMode=1\n" : "PassiveMode=0\n");
    RunService(Settings(true));
    ExpectScanFileEndsWithSystem19(Scans() + "/PC1.scan");
    EXPECT_EQ(Log(), (std::vector<std::string>{"Service started.", "Put File 127.0.0.1, PC1.scan",
                                               "Service Terminate", "Service stopped."}));
    // Two connections: the existence check, then the store after the scan.
    EXPECT_EQ(recv.connections, 2);

    RunService(Settings(true));
    auto log = Log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[5], "Skip scan, File exists, PC1.scan");
    EXPECT_EQ(recv.Puts(), std::vector<std::string>{"ok PC1.scan"});  // no second STOR
  }
}

TEST_F(ServiceTest, ClientUIDIsCreatedOnceAndWrittenIntoTheRegistry) {
  EXPECT_FALSE(ClientUIDExists());
  Receiver recv(Scans());
  ASSERT_TRUE(recv.Start());
  WriteIni(recv.server.Port());
  RunService(Settings());
  ASSERT_TRUE(ClientUIDExists());
  std::string uid = ReadClientUID();
  EXPECT_TRUE(std::regex_match(
      uid, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")))
      << uid;
  std::filesystem::remove(Scans() + "/PC1.scan");
  RunService(Settings());
  EXPECT_EQ(ReadClientUID(), uid);
  EXPECT_NE(GetGUIDString(), GetGUIDString());
  // The store is the machine registry that the scan core reads.
  platform::TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Malvorn\\ENB\\Client"));
  EXPECT_EQ(reg.ReadString("ENBClientUID"), uid);
}

TEST_F(ServiceTest, UnreachableServerIsTriedElevenTimes) {
  int port = FreePort();
  WriteIni(port);
  auto t0 = std::chrono::steady_clock::now();
  RunService(Settings());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  auto log = Log();
  ASSERT_EQ(log.size(), 14u);
  std::string prefix = "Connect fail No[";
  for (int i = 1; i <= 11; ++i)
    EXPECT_EQ(log[i].rfind(prefix + std::to_string(i) + "] to 127.0.0.1:" + std::to_string(port) +
                               ", ",
                           0),
              0u)
        << log[i];
  EXPECT_EQ(log[12], "Service Terminate");
  EXPECT_EQ(scans_, 0);
}

TEST_F(ServiceTest, ServerComingUpBetweenAttemptsGetsTheScan) {
  int port = FreePort();
  WriteIni(port, "PassiveMode=1\nRetryPeriodMs=100\n");
  Receiver recv(Scans(), port);
  std::thread later([&] {  // up after the first failed attempt
    WaitUntil([&] { return ReadFileBytes(dir_ + "/logs/RemoteTrivok.log").find("Connect fail") !=
                           std::string::npos; });
    recv.Start();
  });
  RunService(Settings());
  later.join();
  auto log = Log();
  EXPECT_GE(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("Connect fail", 0) == 0; }),
            1);
  EXPECT_NE(std::find(log.begin(), log.end(), "Put File 127.0.0.1, PC1.scan"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "CPU scan error"), log.end());  // ScanMessage
  ASSERT_TRUE(std::filesystem::exists(Scans() + "/PC1.scan"));
  scan::ScanFileReader reader;
  ASSERT_TRUE(reader.OpenFile(Scans() + "/PC1.scan").ok());
  EXPECT_EQ(reader.Raw(), "raw scan stream");
}

TEST_F(ServiceTest, StopEndsTheRetryPauseAtOnce) {
  WriteIni(FreePort(), "RetryPeriodMs=60000\n");
  TRemoteTrivok srv(Settings());
  std::thread stopper([&] {  // stop once the first attempt failed and the pause began
    WaitUntil([&] { return ReadFileBytes(dir_ + "/logs/RemoteTrivok.log").find("Connect fail") !=
                           std::string::npos; });
    srv.RequestStop();
  });
  auto t0 = std::chrono::steady_clock::now();
  platform::testing::FinishWithin(std::chrono::seconds(30), [&] { srv.ServiceExecute(); });
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  stopper.join();
  EXPECT_EQ(Log().size(), 2u);  // one failed attempt, then "Service Terminate"
}

TEST_F(ServiceTest, MissingIniIsLoggedAndNothingConnects) {
  Receiver recv(Scans());
  ASSERT_TRUE(recv.Start());
  RunService(Settings());
  EXPECT_EQ(Log(), (std::vector<std::string>{"Service started.",
                                             "Service ErrorConfig File (RemoteTrivok.ini) not found",
                                             "Service stopped."}));
  EXPECT_EQ(recv.connections, 0);
}

TEST_F(ServiceTest, IniWithOnlyServerNameUsesTheDefaults) {
  WriteFileBytes(dir_ + "/app/RemoteTrivok.ini", "[Pellith]\nServerName=scans.example\n");
  ServiceIni ini;
  ASSERT_TRUE(ReadServiceIni(dir_ + "/app", &ini));
  EXPECT_EQ(ini.server, "scans.example");
  EXPECT_EQ(ini.port, 21);
  EXPECT_EQ(ini.user, kDefaultUploadUser);
  EXPECT_EQ(ini.password, kDefaultUploadPassword);
  EXPECT_FALSE(ini.passive);
  EXPECT_FALSE(ini.tls);
  EXPECT_EQ(ini.retry_period_ms, 60000);
  // The receiving server's account has the same default.
  EXPECT_STREQ(kDefaultUploadUser, receiver::kDefaultUploadUser);
  EXPECT_STREQ(kDefaultUploadPassword, receiver::kDefaultUploadPassword);
  EXPECT_FALSE(ReadServiceIni(dir_ + "/nothing", &ini));
}

// The pause and the connect time-out keep values at their bounds; outside them the default.
TEST_F(ServiceTest, IniTimesOutsideTheirBoundsTakeTheDefaults) {
  const struct {
    const char* line;
    int retry_period_ms, connect_timeout_s;
  } cases[] = {
      {"RetryPeriodMs=0", 0, 10},          {"RetryPeriodMs=3600000", 3600000, 10},
      {"RetryPeriodMs=3600001", 60000, 10}, {"RetryPeriodMs=-1", 60000, 10},
      {"ConnectTimeout=1", 60000, 1},       {"ConnectTimeout=300", 60000, 300},
      {"ConnectTimeout=0", 60000, 10},      {"ConnectTimeout=301", 60000, 10},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_ + "/app/RemoteTrivok.ini", std::string("[Pellith]\n") + c.line + "\n");
    ServiceIni ini;
    ASSERT_TRUE(ReadServiceIni(dir_ + "/app", &ini)) << c.line;
    EXPECT_EQ(ini.retry_period_ms, c.retry_period_ms) << c.line;
    EXPECT_EQ(ini.connect_timeout_s, c.connect_timeout_s) << c.line;
  }
}

TEST_F(ServiceTest, FailedUploadsAreNotReportedAsSuccess) {
  struct Case {
    const char* what;
    std::string extra_ini;
    uint64_t max_size;
    const char* log_start;
  } cases[] = {
      // The server refuses the file (552): no "Put File".
      {"too large", "PassiveMode=1\n", 4, "DataToSend Error 127.0.0.1, "},
      // TLS required against a server without TLS: no clear-text fall-back, no upload.
      {"tls required", "PassiveMode=1\nTLS=1\n", 64u << 20, "Connect fail No[1] to 127.0.0.1:"},
      // A wrong password is a failed connection.
      {"login", "PassiveMode=1\nPassword=X\n", 64u << 20, "Connect fail No[1] to 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ + "/logs/RemoteTrivok.log");
    Receiver recv(Scans(), 0, c.max_size);
    ASSERT_TRUE(recv.Start());
    WriteIni(recv.server.Port(), c.extra_ini);
    RunService(Settings());
    auto log = Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& l) { return l.rfind(c.log_start, 0) == 0; }),
              1);
    for (const std::string& l : log) EXPECT_EQ(l.rfind("Put File", 0), std::string::npos) << l;
    EXPECT_FALSE(std::filesystem::exists(Scans() + "/PC1.scan"));
  }
}

// Runs a python FTP server on port until it answers; its process id, or -1.
pid_t StartPythonServer(int port, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    // argv[0] is the full path: Python finds its prefix from it, and a bare name would pick
    // whatever python3 comes first in PATH (a venv without pyftpdlib).
    std::vector<std::string> all = {"/usr/bin/python3"};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/usr/bin/python3", argv.data());
    _exit(127);
  }
  for (int i = 0; i < 300; ++i) {
    int fd = ConnectTcp(port);
    if (fd >= 0) {
      close(fd);
      return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  platform::testing::WaitChild(pid);
  return -1;
}

void StopPythonServer(pid_t pid) {
  kill(pid, SIGTERM);
  platform::testing::WaitChild(pid);
}

// A real FTP server that nobody here wrote, in passive and active mode.
TEST_F(ServiceTest, UploadsToPyftpdlib) {
  if (Shell("/usr/bin/python3 -c 'import pyftpdlib'") != 0)
    GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/setup installs it)";
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    std::string root = dir_ + (passive ? "/py-passive" : "/py-active");
    mkdir(root.c_str(), 0755);
    int port = FreePort();
    pid_t pid = StartPythonServer(port, {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                                         std::to_string(port), "-u", "U", "-P", "P", "-d", root,
                                         "-w"});
    ASSERT_GT(pid, 0);
    WriteIni(port, passive ? "PassiveMode=1\n" : "PassiveMode=0\n");
    std::filesystem::remove(dir_ + "/logs/RemoteTrivok.log");
    RunService(Settings(true));
    RunService(Settings(true));
    StopPythonServer(pid);
    ExpectScanFileEndsWithSystem19(root + "/PC1.scan");
    auto log = Log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[1], "Put File 127.0.0.1, PC1.scan");
    EXPECT_EQ(log[5], "Skip scan, File exists, PC1.scan");
  }
}

// With TLS=1 the server must speak TLS and prove who it is; without TLS=1 nothing is sent
// to a server that requires it. The scan waits on the server, so the existence check (no
// data connection) decides: it is answered only over a verified TLS connection.
TEST_F(ServiceTest, TlsIsRequiredAndTheServerVerified) {
  if (Shell("/usr/bin/python3 -c 'import pyftpdlib, OpenSSL'") != 0)
    GTEST_SKIP() << "python3-pyftpdlib or python3-openssl is not installed";
  std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
  ASSERT_EQ(Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                  "-days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                  key + " -out " + cert),
            0);
  std::string root = dir_ + "/ftps";
  mkdir(root.c_str(), 0755);
  WriteFileBytes(root + "/PC1.scan", "waiting");
  int port = FreePort();
  pid_t pid = StartPythonServer(port, {TRIVOK_SOURCE_DIR "/service/tests/fixtures/ftps_server.py",
                                       std::to_string(port), root, cert, key});
  ASSERT_GT(pid, 0);
  struct Case {
    const char* what;
    std::string ini;
    const char* second_line;
  } cases[] = {
      {"clear text", "PassiveMode=1\n", "Connect fail No[1] to 127.0.0.1:"},
      {"unknown certificate", "PassiveMode=1\nTLS=1\n", "Connect fail No[1] to 127.0.0.1:"},
      {"verified", "PassiveMode=1\nTLS=1\nCAFile=" + cert + "\n",
       "Skip scan, File exists, PC1.scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ + "/logs/RemoteTrivok.log");
    WriteIni(port, c.ini + "RetryPeriodMs=0\n");
    RunService(Settings());
    auto log = Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1].rfind(c.second_line, 0), 0u) << log[1];
    if (std::string(c.what) == "unknown certificate") {
      EXPECT_NE(log[1].find("certificate"), std::string::npos) << log[1];
    }
  }
  StopPythonServer(pid);
  EXPECT_EQ(scans_, 0);
}

// A server that rejects SIZE: the folder listing tells whether the scan is there.
TEST_F(ServiceTest, ListingDecidesWhenSizeIsRejected) {
  if (Shell("/usr/bin/python3 -c 'import pyftpdlib'") != 0)
    GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/setup installs it)";
  std::string root = dir_ + "/nosize";
  mkdir(root.c_str(), 0755);
  WriteFileBytes(root + "/PC10.scan", "another PC");
  int port = FreePort();
  pid_t pid = StartPythonServer(
      port, {TRIVOK_SOURCE_DIR "/service/tests/fixtures/nosize_server.py", std::to_string(port),
             root});
  ASSERT_GT(pid, 0);
  WriteIni(port);
  RunService(Settings());
  RunService(Settings());
  StopPythonServer(pid);
  auto log = Log();
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[2], "Put File 127.0.0.1, PC1.scan");
  EXPECT_EQ(log[6], "Skip scan, File exists, PC1.scan");
  EXPECT_EQ(scans_, 1);
}

TEST_F(ServiceTest, LogNeverFollowsALinkNorUsesAnOpenFolder) {
  std::filesystem::create_symlink(dir_ + "/victim", dir_ + "/logs/RemoteTrivok.log");
  TRemoteTrivok srv(Settings());
  srv.WriteLog("x");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/victim"));
  std::filesystem::remove(dir_ + "/logs/RemoteTrivok.log");
  chmod((dir_ + "/logs").c_str(), 0777);  // anybody could plant a link here: not used
  srv.WriteLog("y");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/logs/RemoteTrivok.log"));
}

TEST_F(ServiceTest, ComputerNamePrefersTheStaticHostName) {
  std::string root = dir_ + "/root";
  std::filesystem::create_directories(root + "/etc");
  std::filesystem::create_directories(root + "/proc/sys/kernel");
  WriteFileBytes(root + "/proc/sys/kernel/hostname", "live-name\n");
  platform::ScopedFsRoot fs(root);
  EXPECT_EQ(ReadComputerName(), "LIVE-NAME");
  WriteFileBytes(root + "/etc/hostname", "static-name.example.org\n");
  EXPECT_EQ(ReadComputerName(), "STATIC-NAME");
}

TEST_F(ServiceTest, InstallWritesTheUnitAndUninstallRemovesProgramAndIni) {
  std::string exe = dir_ + "/app/trivoksrv";
  WriteFileBytes(exe, "program");
  WriteFileBytes(dir_ + "/app/RemoteTrivok.ini", "[Pellith]\n");
  ASSERT_TRUE(InstallService(exe, dir_, false).ok());
  std::string unit = ReadFileBytes(dir_ + "/RemoteTrivok.service");
  for (const char* line : {"Description=Malvorns Trivok Service. ", "Type=exec\n", "Restart=no\n",
                           "LogsDirectory=RemoteTrivok\n", "WantedBy=multi-user.target\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  EXPECT_NE(unit.find("ExecStart=\"" + exe + "\"\n"), std::string::npos);
  ASSERT_TRUE(UninstallService(exe, dir_, false).ok());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/RemoteTrivok.service"));
  EXPECT_FALSE(std::filesystem::exists(exe));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/app/RemoteTrivok.ini"));
}

// "/INSTALL" and "-uninstall" of the program itself, in a mount namespace of its own whose
// /etc/systemd/system is an empty tmpfs; systemctl's answer depends on the machine.
TEST_F(ServiceTest, ProgramInstallsAndUninstallsItsUnit) {
  if (Shell("unshare -m --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace here (needs root)";
  std::filesystem::copy_file(TRIVOK_BINARY_DIR "/bin/trivoksrv", dir_ + "/app/trivoksrv");
  const std::string exe = dir_ + "/app/trivoksrv", out = dir_ + "/out";
  const std::string script =
      "mount -t tmpfs none /etc/systemd/system && " + exe + " /INSTALL 2>/dev/null; "
      "cp /etc/systemd/system/RemoteTrivok.service " + out + "/unit 2>/dev/null; " +
      exe + " -uninstall 2>/dev/null; ls /etc/systemd/system > " + out + "/left";
  std::filesystem::create_directories(out);
  ASSERT_EQ(Shell("unshare -m --propagation private sh -c '" + script + "'"), 0);
  EXPECT_NE(ReadFileBytes(out + "/unit").find("ExecStart=\"" + exe + "\"\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(out + "/left"), "");
  EXPECT_FALSE(std::filesystem::exists(exe));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/app/RemoteTrivok.ini"));
}

// The program itself against the receiving server; python's zlib reads what arrived.
TEST_F(ServiceTest, ProgramUploadsAnInflatableScan) {
  Receiver recv(Scans());
  ASSERT_TRUE(recv.Start());
  std::filesystem::copy_file(TRIVOK_BINARY_DIR "/bin/trivoksrv", dir_ + "/app/trivoksrv");
  WriteIni(recv.server.Port());
  std::string env = "env LOGS_DIRECTORY=" + dir_ + "/logs TRIVOK_REGISTRY_DIR=" + dir_ + "/reg ";
  ASSERT_EQ(Shell(env + dir_ + "/app/trivoksrv"), 0) << ReadFileBytes(dir_ + "/logs/RemoteTrivok.log");
  auto files = FolderNames(Scans());
  ASSERT_EQ(files.size(), 1u);
  WriteFileBytes(dir_ + "/inflate.py",
            "import sys,zlib,struct\n"
            "d=zlib.decompress(open(sys.argv[1],'rb').read()); i=0; names=[]\n"
            "while i<len(d):\n"
            "  n=d[i]; names.append(d[i+1:i+1+n].decode())\n"
            "  i+=36+struct.unpack('<I',d[i+32:i+36])[0]\n"
            "sys.exit(0 if i==len(d) and names[-1]=='SYSTEM19' else 1)\n");
  EXPECT_EQ(Shell("/usr/bin/python3 " + dir_ + "/inflate.py " + Scans() + "/" + files[0]), 0);
  auto log = Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "Put File 127.0.0.1, " + files[0]);
}


// The server vanishes between the existence check and the upload: the failed STOR is
// retried within the attempt budget, with the one scan made, and arrives once it is back.
TEST_F(ServiceTest, UploadFailingAfterTheCheckIsRetried) {
  Receiver recv(Scans(), FreePort());  // back on the same port
  ASSERT_TRUE(recv.Start());
  int port = recv.server.Port();
  WriteIni(port, "PassiveMode=1\nRetryPeriodMs=50\n");
  auto s = Settings();
  auto scan = s.scan;
  s.scan = [&](const std::function<void(std::string_view)>& message) {
    recv.server.Stop();  // gone after SIZE
    return scan(message);
  };
  std::thread back([&] {
    WaitUntil([&] { return ReadFileBytes(dir_ + "/logs/RemoteTrivok.log").find("DataToSend Error") !=
                           std::string::npos; });
    recv.server.Start().ok();
  });
  TRemoteTrivok srv(s);
  srv.ServiceExecute();
  back.join();
  EXPECT_TRUE(srv.Delivered()) << srv.Failure();
  EXPECT_EQ(scans_, 1);
  auto log = Log();
  EXPECT_EQ(log.front().rfind("CPU scan error", 0), 0u);
  EXPECT_EQ(log[1].rfind("DataToSend Error 127.0.0.1, ", 0), 0u) << log[1];
  EXPECT_NE(std::find(log.begin(), log.end(), "Put File 127.0.0.1, PC1.scan"), log.end());
  scan::ScanFileReader reader;
  ASSERT_TRUE(reader.OpenFile(Scans() + "/PC1.scan").ok());
  EXPECT_EQ(reader.Raw(), "raw scan stream");
}

// A peer that accepts and never greets costs ConnectTimeout per attempt, not more.
TEST_F(ServiceTest, SilentServerCostsOnlyTheConnectTimeout) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(listen(fd, 16), 0);  // the kernel completes connections; nobody answers
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  WriteIni(ntohs(a.sin_port), "ConnectTimeout=1\n");
  ServiceIni ini;
  ASSERT_TRUE(ReadServiceIni(dir_ + "/app", &ini));
  EXPECT_EQ(ini.connect_timeout_s, 1);
  FtpTarget t;
  t.host = "127.0.0.1";
  t.port = ini.port;
  t.connect_timeout_s = ini.connect_timeout_s;
  TScanFtpClient client(t);
  std::string error;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Exists("PC1.scan", &error), ExistsResult::kConnectFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << error;
  close(fd);
  WriteFileBytes(dir_ + "/app/RemoteTrivok.ini", "[Pellith]\n");
  ASSERT_TRUE(ReadServiceIni(dir_ + "/app", &ini));
  EXPECT_EQ(ini.connect_timeout_s, 10);
}

// The program's exit status says whether the PC's scan is on the server: 0 when it arrived
// or was waiting there, 1 (with the reason on stderr) when nothing arrived.
TEST_F(ServiceTest, ProgramFailsWhenNoScanArrives) {
  std::filesystem::copy_file(TRIVOK_BINARY_DIR "/bin/trivoksrv", dir_ + "/app/trivoksrv");
  std::string run = "sh -c 'env LOGS_DIRECTORY=" + dir_ + "/logs TRIVOK_REGISTRY_DIR=" + dir_ +
                    "/reg " + dir_ + "/app/trivoksrv 2>" + dir_ + "/stderr.txt'";
  Receiver recv(Scans());
  ASSERT_TRUE(recv.Start());
  struct Case {
    const char* what;
    int port;
    std::string ini;
    std::string err;
  } cases[] = {
      {"no server", FreePort(), "", "no scan reached the server: Connect fail No[11] to 127.0.0.1:"},
      // A refused login is not retried.
      {"wrong password", recv.server.Port(), "Password=X\n",
       "no scan reached the server: Connect fail No[1] to 127.0.0.1:" + std::to_string(recv.server.Port()) +
           ", 530 Login incorrect.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni(c.port, c.ini + "PassiveMode=1\n");
    EXPECT_EQ(Shell(run), 1);
    std::string err = ReadFileBytes(dir_ + "/stderr.txt");
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
  EXPECT_TRUE(FolderNames(Scans()).empty());
  // Waiting on the server already: nothing to send, success.
  WriteFileBytes(Scans() + "/" + ReadComputerName() + ".scan", "waiting");
  WriteIni(recv.server.Port());
  EXPECT_EQ(Shell(run), 0);
  EXPECT_TRUE(ReadFileBytes(dir_ + "/stderr.txt").empty());
}

// A wrong password at a real FTP server: one login attempt, exit 1 at once with the server's
// reply on stderr and in the log. A 421 after the login is passing: the next attempt uploads.
TEST_F(ServiceTest, RefusedLoginIsOneAttemptAndABusyServerIsRetried) {
  if (Shell("/usr/bin/python3 -c 'import pyftpdlib'") != 0)
    GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/setup installs it)";
  std::filesystem::copy_file(TRIVOK_BINARY_DIR "/bin/trivoksrv", dir_ + "/app/trivoksrv");
  const std::string run = "sh -c 'env LOGS_DIRECTORY=" + dir_ + "/logs TRIVOK_REGISTRY_DIR=" + dir_ +
                          "/reg " + dir_ + "/app/trivoksrv 2>" + dir_ + "/stderr.txt'";
  const std::string root = dir_ + "/py", count = dir_ + "/logins";
  mkdir(root.c_str(), 0755);
  struct Case {
    const char* what;
    std::string ini;
    std::vector<std::string> mode;
    int status;
    size_t logins;
  } cases[] = {
      {"wrong password", "Password=X\n", {}, 1, 1},
      // The check that met 421, the check again, the upload: each its own connection.
      {"busy once", "", {"busy-once"}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(count);
    std::filesystem::remove(dir_ + "/logs/RemoteTrivok.log");
    const int port = FreePort();
    std::vector<std::string> args = {TRIVOK_SOURCE_DIR "/service/tests/fixtures/counting_server.py",
                                     std::to_string(port), root, count};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    const pid_t pid = StartPythonServer(port, args);
    ASSERT_GT(pid, 0);
    WriteIni(port, c.ini + "PassiveMode=1\nRetryPeriodMs=50\n");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Shell(run), c.status);
    const auto took = std::chrono::steady_clock::now() - t0;
    StopPythonServer(pid);
    std::string logins = ReadFileBytes(count);
    EXPECT_EQ(static_cast<size_t>(std::count(logins.begin(), logins.end(), '\n')), c.logins);
    const std::string err = ReadFileBytes(dir_ + "/stderr.txt");
    const auto log = Log();
    if (c.status == 1) {
      const std::string line = "Connect fail No[1] to 127.0.0.1:" + std::to_string(port) + ", 530 Authentication failed.";
      EXPECT_NE(err.find(line), std::string::npos) << err;
      EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << ReadFileBytes(dir_ + "/logs/RemoteTrivok.log");
      EXPECT_LT(took, std::chrono::seconds(30));
    } else {
      EXPECT_TRUE(err.empty()) << err;
      EXPECT_EQ(log[0].rfind("Service started.", 0), 0u);
      EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Connect fail No[1] to", 0) == 0; }), 1);
      EXPECT_TRUE(std::filesystem::exists(root + "/" + ReadComputerName() + ".scan"));
    }
  }
}

}  // namespace
}  // namespace service
