// varnexsrv as a child process on loopback at free ports: --init and the administration
// commands, serving with both listeners on 127.0.0.1, a client's login, SIGTERM, and the
// shipped systemd unit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/tests/loopback_settings.h"
#include "engine/server/varnexsv_config.h"
#include "engine/server/varnexsv_manager.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/storage/varnexen_errors.h"

// The C library's environment, passed on to posix_spawn so the child inherits it. It has to be
// declared outside the namespace to refer to that variable.
extern char** environ;

namespace varnex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A missing file reads as empty text. Serve depends on this when it polls a log that may not hold
// anything yet.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Password files are read this way: the first line without its newline, ready to be passed on as
// the password.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reports. The
// socket is closed before returning so that varnexsrv can bind the port itself.
std::int32_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Gives each test its own folder, ports and host.ini. child_ holds the serving process and is 0
// when there is none; a test that has waited for the server's end sets it back to 0, so that
// TearDown does not signal a process id that is already reaped.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnexsrv_host_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    mainPort_ = FreePort();
    adminPort_ = FreePort();
    std::ofstream ini(dir_ / "host.ini");
    // The file names are relative, and the child keeps the test's working directory. The tests
    // look for the files in dir_, so this also relies on the server resolving them against the
    // folder of host.ini.
    ini << "[Server]\nName=TESTSRV\nMainAddress=127.0.0.1\nMainPort=" << mainPort_
        << "\nAdminAddress=127.0.0.1\nAdminPort=" << adminPort_
        << "\nConfigFile=server.scf\nConfigPasswordFile=server.cpw\nEncryptionPasswordFile=server.epw\n";
  }
  void TearDown() override {
    // The test for a positive id matters: kill with 0 would signal the whole process group, the
    // test program included. The child is reaped before its folder is removed, so it cannot write
    // there any more.
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts varnexsrv --config host.ini with the arguments; stdin from Input, stdout and stderr
  // to files of the folder.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& input = {}) {
    // Without input the child gets an empty file and sees end of input at once, so a command that
    // reads a password never waits on a terminal.
    std::ofstream(dir_ / "stdin") << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir_ / "stdin").c_str(), O_RDONLY, 0);
    // Truncated at every start: the output and log of one run are gone once the next child is
    // spawned. Tests therefore read them before calling Run or Serve again.
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {VARNEXSRV, "--config", (dir_ / "host.ini").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of all, so they are taken only after the last insert,
    // which could move the strings. all lives until after the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, VARNEXSRV, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // The exit code, or -1 when the child does not end within the time.
  static int Wait(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    int status = 0;
    // waitpid returns 0 while the child is running. Once it reports the end, the child is reaped,
    // so a process may be waited for successfully only once.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      // The child is left running here; ending it is up to the caller, or to TearDown if it is
      // child_.
      if (Clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal gives -2, which no exit code can equal, so a crash is never
    // mistaken for an orderly refusal with 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  int Run(const std::vector<std::string>& args, const std::string& input = {}) {
    return Wait(Spawn(args, input), std::chrono::seconds(30));
  }
  // The configuration as the server's reader loads it with the key of server.cpw.
  std::unique_ptr<TVARNEXFileServerConfiguration> Load() {
    auto config = std::make_unique<TVARNEXFileServerConfiguration>(engine_, nullptr);
    config->ConfigFile = (dir_ / "server.scf").string();
    // The key has to be set before ReadFromFile, which needs it to read the file. A failed read
    // marks the test as failed, so a bare Load() also serves as a check that the file is intact.
    config->SetPassword(FirstLine(dir_ / "server.cpw"));
    std::string error;
    EXPECT_TRUE(config->ReadFromFile(error)) << error;
    return config;
  }
  // Serves (varnexsrv without a command) until its log shows Text, 10 s at most; the log.
  std::string Serve(const std::string& Text) {
    // Kept in child_ at once, so TearDown ends the server even if the test stops early.
    child_ = Spawn({});
    const auto until = Clock::now() + std::chrono::seconds(10);
    // Running out of time is not a failure here: the log is returned as it is, and the caller's
    // own checks show what is missing.
    while (ReadText(dir_ / "stderr").find(Text) == std::string::npos && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ReadText(dir_ / "stderr");
  }
  // Session logs in as "Trivok" with the encryption password of server.epw.
  TVARNEXRemoteSessionClient& LogIn(TVARNEXSessionManager& Session) {
    // Has to come before the factory is used, since it supplies the remote sessions; that is also
    // what the cast below relies on. The returned client belongs to Session and must not be used
    // after SetRemoteSession(nullptr).
    InstallRemoteTransport(engine_);
    Session.SetRemoteSession(engine_.RemoteSessionFactory(
        Session, testing::EncryptedLogin(mainPort_, "Trivok", "Trivok-pw", FirstLine(dir_ / "server.epw"))));
    auto& client = static_cast<TVARNEXRemoteSessionClient&>(*Session.Remote);
    client.Connect();
    client.Login();
    return client;
  }
  static unsigned Mode(const fs::path& file) {
    struct stat st{};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    // The mask removes the file type bits, so the result compares directly with modes such as
    // 0600.
    return st.st_mode & 0777;
  }

  fs::path dir_;
  std::int32_t mainPort_ = 0, adminPort_ = 0;
  pid_t child_ = 0;
  // Shared by the configurations and sessions of a test. Those are locals of the test body, so
  // they are gone before the fixture and its engine are destroyed.
  TVARNEXEngineManager engine_;
};

TEST_F(HostTest, InitWritesPrivatePasswordFilesAndALoadableConfiguration) {
  ASSERT_EQ(Run({"--init"}), 0) << ReadText(dir_ / "stderr");
  for (const char* name : {"server.cpw", "server.epw", "server.adm", "server.scf"})
    EXPECT_EQ(Mode(dir_ / name), 0600u) << name;
  const std::string configPassword = FirstLine(dir_ / "server.cpw");
  EXPECT_GE(configPassword.size(), 16u);
  EXPECT_NE(configPassword, DefaultEnginePassword);
  // The key of the configuration file and the password of the wire encryption are made separately,
  // so knowing one does not give the other.
  EXPECT_NE(FirstLine(dir_ / "server.epw"), configPassword);
  auto config = Load();
  config->HashIterations = 1000;
  // The administrator's first password is the one left in server.adm; the configuration has to
  // accept exactly that line.
  EXPECT_TRUE(config->LoginUser("Admin", FirstLine(dir_ / "server.adm")));
  EXPECT_TRUE(config->CheckForAdministrator("Admin"));
  // A second --init leaves the configuration alone.
  const std::string before = ReadText(dir_ / "server.scf");
  EXPECT_EQ(Run({"--init"}), 1);
  // The whole file is compared, so a refused second run may not even rewrite it with the same
  // settings under new passwords.
  EXPECT_EQ(ReadText(dir_ / "server.scf"), before);
}

TEST_F(HostTest, CommandsServeTheClientsDatabaseToTheirUser) {
  // Nothing to change before --init.
  EXPECT_EQ(Run({"--add-user", "Trivok"}, "Trivok-pw\n"), 1);
  // A refused command must not leave a new configuration behind, or the --init below would find
  // one and refuse.
  EXPECT_FALSE(fs::exists(dir_ / "server.scf"));
  ASSERT_EQ(Run({"--init"}), 0);
  fs::create_directory(dir_ / "Database");
  // Built-in passwords are refused, from standard input as from anywhere.
  EXPECT_EQ(Run({"--add-user", "Trivok"}, std::string(DefaultClientRemotePassword) + "\n"), 1);
  EXPECT_EQ(Run({"--add-user", "Trivok"}, std::string(DefaultEnginePassword) + "\n"), 1);
  ASSERT_EQ(Run({"--add-user", "Trivok"}, "Trivok-pw\n"), 0) << ReadText(dir_ / "stderr");
  EXPECT_EQ(Run({"--add-user", "Trivok"}, "again\n"), 1);  // exists
  // No password given: one is made and printed once.
  ASSERT_EQ(Run({"--add-user", "boss", "--admin"}), 0);
  // Read before the next Run, which truncates the file. This is the one place where the made
  // password can be picked up.
  const std::string printed = ReadText(dir_ / "stdout");
  const std::string prefix = "Password of boss: ";
  ASSERT_EQ(printed.rfind(prefix, 0), 0u) << printed;
  // The password lies between the prefix and the newline. The prefix is 18 characters long, so
  // with a newline at position 30 the password is the 12 characters from 18 to 29.
  const std::string bossPassword = printed.substr(prefix.size(), printed.find('\n') - prefix.size());
  // The name contains a space and arrives as one argument, since the child is started from an
  // argument list and not through a shell.
  EXPECT_EQ(Run({"--add-database", "Trivok Database", (dir_ / "Database").string()}), 0);
  EXPECT_EQ(Run({"--add-database", "Nowhere", (dir_ / "missing").string()}), 1);
  // One unknown word refuses the whole list, although read and insert are valid. The next command
  // shows that the case of the words does not matter.
  EXPECT_EQ(Run({"--grant", "Trivok", "Trivok Database", "read,insert,bogus"}), 1);
  EXPECT_EQ(Run({"--grant", "Trivok", "Trivok Database", "read,Insert"}), 0);
  EXPECT_EQ(Run({"--grant", "boss", "Trivok Database", "all"}), 0);
  EXPECT_EQ(Run({"--password", "Trivok"}, "Trivok-pw2\n"), 0);
  EXPECT_EQ(Run({"--password", "nobody"}, "whatever\n"), 1);

  // Loaded only after all commands, so the checks below see what separate runs stored in the file
  // one after the other.
  auto config = Load();
  EXPECT_TRUE(config->LoginUser("Trivok", "Trivok-pw2"));
  EXPECT_FALSE(config->CheckForAdministrator("Trivok"));
  EXPECT_TRUE(config->LoginUser("boss", bossPassword));
  EXPECT_TRUE(config->CheckForAdministrator("boss"));
  TVARNEXServerDatabase database;
  ASSERT_TRUE(config->GetDatabase("Trivok Database", database));
  TVARNEXRights rights = 0;
  ASSERT_TRUE(config->GetDatabaseUser("Trivok Database", "Trivok", rights));
  EXPECT_EQ(rights, RightBit(drRead) | RightBit(drInsert));
  ASSERT_TRUE(config->GetDatabaseUser("Trivok Database", "boss", rights));
  // One less than the bit after the last right sets every bit up to drRestore. If drRestore were
  // 3, this would be 16 - 1 = 15, four rights.
  EXPECT_EQ(rights, RightBit(drRestore + 1) - 1);
}

// Listening sockets of `ss -ltn`.
std::string Listening() {
  // -l lists listening sockets, -t limits them to TCP, and -n keeps ports as digits; a port shown
  // as a service name would not match the searched text.
  FILE* ss = ::popen("ss -ltn", "r");
  if (!ss) return {};
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), ss)) out += buffer;
  ::pclose(ss);
  return out;
}

TEST_F(HostTest, AdministratorWorksOverTheAdminPort) {
  ASSERT_EQ(Run({"--init"}), 0);
  ASSERT_EQ(Run({"--add-user", "boss", "--admin"}, "Boss-pw-1\n"), 0);
  // The admin listener logs "Starting admin server on", which does not contain this text. It
  // therefore waits for the main listener, which starts after the admin one.
  Serve("Starting server on");
  TVARNEXSessionManager admin{&engine_};
  InstallRemoteTransport(engine_);
  admin.SetRemoteSession(engine_.RemoteSessionFactory(
      admin, testing::EncryptedLogin(adminPort_, "boss", "Boss-pw-1", FirstLine(dir_ / "server.epw"))));
  admin.Remote->Connect();
  admin.Remote->Login();
  EXPECT_EQ(admin.GetRemoteEngineVersion(), "4.49 Build 4");
  EXPECT_EQ(admin.GetRemoteMainPort(), mainPort_);
  EXPECT_EQ(admin.GetRemoteAdminPort(), adminPort_);

  TVARNEXServerUser user;
  user.Password = "Carl-pw-1";
  user.Description = "Carl";
  user.MaxConnections = 3;
  admin.AddRemoteUser("carl", user);
  TVARNEXServerEvent event;
  event.RunType = rtMonthly;
  // Beyond the days of a month on purpose: the value has to pass over the wire, into the file and
  // back from a restarted server unchanged.
  event.DayOfMonth = 36;
  event.DayOfWeek = 6;
  admin.AddRemoteEvent("Count", event);
  TVARNEXServerUser read;
  admin.GetRemoteUser("carl", read);
  // The server never hands a password back, so the field is empty although the user was stored
  // with one.
  EXPECT_EQ(read.Password, "");

  // The host's kept log through the hooks, whole records.
  const std::int32_t count = admin.GetRemoteLogCount();
  ASSERT_GT(count, 0);
  TVARNEXLogRecord first, again;
  admin.GetRemoteLogRecord(0, first);
  admin.GetRemoteLogRecord(0, again);
  // Compares the whole record, unused bytes included, so reading the same index twice must give
  // identical contents and not just the same text.
  EXPECT_EQ(std::memcmp(&first, &again, sizeof(first)), 0);
  EXPECT_NE(ReadText(dir_ / "stderr").find(GetLogText(first.TextLength, first.Text)), std::string::npos);

  // The main listener goes and comes back while the admin connection stays.
  const std::string main = "127.0.0.1:" + std::to_string(mainPort_) + " ";
  admin.StopRemoteServer();
  EXPECT_EQ(Listening().find(main), std::string::npos);
  // With the main listener stopped the uptime is -1. That the answer arrives at all shows that the
  // admin connection outlived the stop.
  EXPECT_EQ(admin.GetRemoteUpTime(), -1);
  admin.StartRemoteServer();
  EXPECT_NE(Listening().find(main), std::string::npos);
  EXPECT_GE(admin.GetRemoteUpTime(), 0);
  admin.Remote->Logout();
  admin.SetRemoteSession(nullptr);

  // Every change is in the .scf the restarted server reads.
  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  ASSERT_EQ(Wait(child_, std::chrono::seconds(5)), 0);
  child_ = 0;
  auto config = Load();
  EXPECT_TRUE(config->LoginUser("carl", "Carl-pw-1"));
  TVARNEXServerEvent stored;
  ASSERT_TRUE(config->GetEvent("Count", stored));
  EXPECT_EQ(stored.DayOfMonth, 36);
  // The next Serve empties this log, so the first server's output is searched for passwords now;
  // the loop at the end of the test covers the second run.
  const std::string firstLog = ReadText(dir_ / "stderr");
  EXPECT_EQ(firstLog.find("Carl-pw-1"), std::string::npos);
  EXPECT_EQ(firstLog.find("Boss-pw-1"), std::string::npos);
  // The restarted server serves them.
  Serve("Starting server on");
  TVARNEXSessionManager restarted{&engine_};
  restarted.SetRemoteSession(engine_.RemoteSessionFactory(
      restarted, testing::EncryptedLogin(adminPort_, "boss", "Boss-pw-1", FirstLine(dir_ / "server.epw"))));
  restarted.Remote->Connect();
  restarted.Remote->Login();
  // Cleared first, so the description and the connection limit below can only come from the
  // restarted server.
  read = {};
  restarted.GetRemoteUser("carl", read);
  EXPECT_EQ(read.Description, "Carl");
  EXPECT_EQ(read.MaxConnections, 3);
  TVARNEXServerEvent served;
  restarted.GetRemoteEvent("Count", served);
  EXPECT_EQ(served.DayOfMonth, 36);
  EXPECT_EQ(served.DayOfWeek, 6);
  restarted.Remote->Logout();
  restarted.SetRemoteSession(nullptr);
  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  ASSERT_EQ(Wait(child_, std::chrono::seconds(5)), 0);
  child_ = 0;
  // No password in clear in the log, the printed output or the file.
  for (const char* file : {"stderr", "stdout", "server.scf"}) {
    const std::string text = ReadText(dir_ / file);
    EXPECT_EQ(text.find("Carl-pw-1"), std::string::npos) << file;
    EXPECT_EQ(text.find("Boss-pw-1"), std::string::npos) << file;
  }
}

TEST_F(HostTest, ServesOnLoopbackAndStopsCleanlyOnSigterm) {
  ASSERT_EQ(Run({"--init"}), 0);
  ASSERT_EQ(Run({"--add-user", "Trivok"}, "Trivok-pw\n"), 0);
  const auto scfTime = fs::last_write_time(dir_ / "server.scf");
  const std::string starting = "Starting server on address 127.0.0.1 and port " + std::to_string(mainPort_);
  const std::string log = Serve(starting);
  ASSERT_NE(log.find(starting), std::string::npos) << log;
  EXPECT_NE(log.find("Starting admin server on address 127.0.0.1 and port " + std::to_string(adminPort_)),
            std::string::npos);
  // After --init both password files hold made passwords, so the warning about built-in ones must
  // be absent.
  EXPECT_EQ(log.find("built-in password"), std::string::npos) << log;

  FILE* ss = ::popen("ss -ltn", "r");
  ASSERT_NE(ss, nullptr);
  std::string listening;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), ss)) listening += buffer;
  ::pclose(ss);
  EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(mainPort_) + " "), std::string::npos) << listening;
  EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(adminPort_) + " "), std::string::npos) << listening;

  // A client logs in with the encryption password of server.epw and stays connected.
  TVARNEXSessionManager session{&engine_};
  ASSERT_TRUE(LogIn(session).LoggedIn());

  const auto stopAt = Clock::now();
  // The client is still logged in at this point. The server has to close that connection itself
  // within the two seconds, and the log line checked below shows that it did.
  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  EXPECT_EQ(Wait(child_, std::chrono::milliseconds(2000)), 0) << ReadText(dir_ / "stderr");
  EXPECT_LT(Clock::now() - stopAt, std::chrono::milliseconds(2000));
  child_ = 0;
  const std::string stopped = ReadText(dir_ / "stderr");
  EXPECT_NE(stopped.find("Stopping server on address 127.0.0.1"), std::string::npos);
  EXPECT_NE(stopped.find("Stopping admin server on address 127.0.0.1"), std::string::npos);
  EXPECT_NE(stopped.find("Connection closed"), std::string::npos);
  EXPECT_GE(fs::last_write_time(dir_ / "server.scf"), scfTime);
  // The result is not needed: the checks inside show that the file can still be read with its key
  // after the shutdown.
  Load();
  session.SetRemoteSession(nullptr);
}

// Serving makes the backup and exchange folders of the host file (0700, parents included) for
// the sessions' engine sessions, and leaves existing folders as they are; a file in a
// folder's place ends the start before any listener opens.
TEST_F(HostTest, ServingMakesTheBackupAndExchangeFoldersPrivate) {
  ASSERT_EQ(Run({"--init"}), 0);
  ASSERT_EQ(Run({"--add-user", "Trivok"}, "Trivok-pw\n"), 0);
  fs::create_directory(dir_ / "Exchange");
  // Set to something other than 0700, so the later check can tell a folder left alone from one the
  // server has tightened.
  fs::permissions(dir_ / "Exchange", fs::perms(0750));
  // Appended lines fall into [Server], the last section of the file. state/Backup names two levels
  // that do not exist yet, while Exchange was made above.
  std::ofstream(dir_ / "host.ini", std::ios::app) << "BackupDirectory=state/Backup\nExchangeDirectory=Exchange\n";
  const std::string started = Serve("Starting server on");
  ASSERT_NE(started.find("Starting server on"), std::string::npos) << started;
  EXPECT_EQ(Mode(dir_ / "state"), 0700u);
  EXPECT_EQ(Mode(dir_ / "state" / "Backup"), 0700u);
  EXPECT_EQ(Mode(dir_ / "Exchange"), 0750u);
  // A client's session starts, its engine session with those folders.
  TVARNEXSessionManager session{&engine_};
  auto& client = LogIn(session);
  EXPECT_TRUE(client.LoggedIn());
  client.Logout();
  session.SetRemoteSession(nullptr);
  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  EXPECT_EQ(Wait(child_, std::chrono::milliseconds(2000)), 0) << ReadText(dir_ / "stderr");
  child_ = 0;

  // The folder has to go before a file can take its name. host.ini still asks for state/Backup,
  // which can now no longer be created.
  fs::remove_all(dir_ / "state");
  std::ofstream(dir_ / "state") << "a file";
  EXPECT_EQ(Wait(Spawn({}), std::chrono::seconds(10)), 1);
  const std::string log = ReadText(dir_ / "stderr");
  EXPECT_NE(log.find((dir_ / "state").string() + " is no folder"), std::string::npos) << log;
  // Without "admin" or an address the text matches the start line of either listener, so neither
  // may have been opened.
  EXPECT_EQ(log.find("Starting"), std::string::npos) << log;
}

TEST_F(HostTest, APortInUseEndsTheStartWithAnError) {
  ASSERT_EQ(Run({"--init"}), 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The test holds the server's main port itself until the child has ended. The admin port stays
  // free, so the start gets halfway before it fails.
  a.sin_port = htons(static_cast<std::uint16_t>(mainPort_));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_EQ(Wait(Spawn({}), std::chrono::seconds(10)), 1);
  ::close(fd);
  const std::string log = ReadText(dir_ / "stderr");
  EXPECT_NE(log.find("varnexsrv: cannot start"), std::string::npos) << log;
  EXPECT_NE(log.find("Internal error starting server ["), std::string::npos) << log;
  // The admin listener that had started is closed again.
  EXPECT_NE(log.find("Stopping admin server"), std::string::npos) << log;
}

TEST_F(HostTest, BuiltInPasswordsWarnAtEveryStart) {
  // No password files: the built-in passwords are in force.
  std::ofstream ini(dir_ / "host.ini");
  ini << "[Server]\nMainAddress=127.0.0.1\nMainPort=" << mainPort_ << "\nAdminAddress=0.0.0.0\nAdminPort="
      << adminPort_ << "\nConfigFile=server.scf\nConfigPasswordFile=\nEncryptionPasswordFile=\n";
  // Closed explicitly because the stream lives until the end of the test, and the server must find
  // the complete file when it starts.
  ini.close();
  Serve("Starting server on");
  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  EXPECT_EQ(Wait(child_, std::chrono::milliseconds(2000)), 0);
  child_ = 0;
  const std::string log = ReadText(dir_ / "stderr");
  EXPECT_NE(log.find("A built-in password is in force"), std::string::npos) << log;
  EXPECT_NE(log.find("Starting admin server on address 127.0.0.1 and port " + std::to_string(adminPort_)),
            std::string::npos)
      << log;
}

TEST_F(HostTest, SystemdAcceptsTheShippedUnit) {
  std::string unit = ReadText(VARNEXSRV_UNIT);
  const std::string key = "ExecStart=";
  const auto at = unit.find(key);
  ASSERT_NE(at, std::string::npos);
  const auto end = unit.find('\n', at);
  // Points the unit at the built program and this test's host.ini, as systemd-analyze also checks
  // that the command exists. Only the one line is replaced; if it is the last and has no newline,
  // end is npos and the replacement runs to the end of the text.
  unit.replace(at, end - at, key + VARNEXSRV + " --config " + (dir_ / "host.ini").string());
  EXPECT_NE(unit.find("Type=exec"), std::string::npos);
  std::ofstream(dir_ / "varnexsrv.service") << unit;
  // systemd-analyze writes its findings to standard error, so this is redirected into the pipe to
  // show them when the check below fails.
  const std::string command = "systemd-analyze verify " + (dir_ / "varnexsrv.service").string() + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), p)) output += buffer;
  EXPECT_EQ(::pclose(p), 0) << output;
}

}  // namespace
}  // namespace varnex
