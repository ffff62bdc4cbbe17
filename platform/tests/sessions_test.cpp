/*
 * Checks who is logged on and who logged on last, as read from logind's session files, from utmp
 * when logind is absent, and from the wtmp history. A FixtureTree builds these files below a
 * temporary directory, and a ScopedFsRoot then points the readers there. The binary records use
 * the system's own utmpx layout, so the same file can be given to the last tool, whose answer one
 * test compares with the readers' results.
 */
#include "platform/sessions.h"

#include <gtest/gtest.h>
#include <utmpx.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/fsroot.h"
#include "platform/osregistry.h"
#include "test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FixtureTree {
 public:
  const std::string& root() const { return dir_.path(); }
  // The text is written by its length, so the zero bytes inside binary records are kept. The
  // stream closes at the end of the statement, before a reader opens the file.
  void Write(const std::string& rel, const std::string& text) {
    fs::path p = fs::path(root()) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void Mkdir(const std::string& rel) { fs::create_directories(fs::path(root()) / rel); }

 private:
  testing::TempDir dir_;
};

// The record is cleared first because it is later written out byte for byte, padding included.
// strncpy leaves no terminator when a text fills its field, which the utmp format allows. The pid
// follows from the time: 12 gives 112.
utmpx Rec(short type, const char* user, const char* line, const char* host, int32_t sec) {
  utmpx u;
  std::memset(&u, 0, sizeof u);
  u.ut_type = type;
  std::strncpy(u.ut_user, user, sizeof u.ut_user);
  std::strncpy(u.ut_line, line, sizeof u.ut_line);
  std::strncpy(u.ut_host, host, sizeof u.ut_host);
  u.ut_tv.tv_sec = sec;
  u.ut_pid = 100 + sec;
  return u;
}

// A utmp file is a plain run of records of fixed size, without header or separators, so appending
// their bytes is enough.
std::string Records(std::initializer_list<utmpx> recs) {
  std::string out;
  for (const utmpx& u : recs) out.append(reinterpret_cast<const char*>(&u), sizeof u);
  return out;
}

// Session 3 is local and in front on seat0; c1 is remote and has no seat. The file 3.ref is no
// session and must not be listed, so two sessions are expected.
void WriteLogind(FixtureTree& t) {
  t.Mkdir("run/systemd/system");
  t.Write("run/systemd/sessions/3",
          "# This is private data. Do not parse.\nUID=1000\nUSER=anna\nACTIVE=1\nSTATE=active\n"
          "REMOTE=0\nTYPE=x11\nCLASS=user\nSEAT=seat0\nTTY=tty2\nLEADER=812\n");
  t.Write("run/systemd/sessions/c1",
          "UID=1001\nUSER=bert\nACTIVE=0\nSTATE=online\nREMOTE=1\nREMOTE_HOST=203.0.113.9\n"
          "TYPE=tty\nCLASS=user\n");
  t.Write("run/systemd/sessions/3.ref", "");
  t.Write("run/systemd/seats/seat0", "IS_SEAT0=1\nACTIVE=3\nACTIVE_UID=1000\nSESSIONS=3\n");
}

TEST(Sessions, LogindSessionsAndTheActiveConsole) {
  FixtureTree t;
  WriteLogind(t);
  ScopedFsRoot root(t.root());
  EXPECT_EQ(CurrentSessionSource(), SessionSource::kLogind);
  std::vector<LogonSession> s;
  ASSERT_TRUE(ListLogonSessions(&s).ok());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].id, "3");
  EXPECT_EQ(s[0].number, 3u);
  EXPECT_EQ(s[0].user, "anna");
  EXPECT_EQ(s[0].uid, 1000u);
  EXPECT_FALSE(s[0].remote);
  EXPECT_EQ(s[0].seat, "seat0");
  EXPECT_EQ(s[0].tty, "tty2");
  EXPECT_EQ(s[0].leader, 812);
  EXPECT_TRUE(s[0].active);
  EXPECT_EQ(s[1].id, "c1");
  EXPECT_EQ(s[1].number, kNoSession);  // not a number: no session number
  EXPECT_TRUE(s[1].remote);
  EXPECT_EQ(s[1].remote_host, "203.0.113.9");
  // The seat file names session 3 as the active one, which makes it the console session.
  LogonSession console;
  ASSERT_TRUE(ActiveConsoleSession(&console).ok());
  EXPECT_EQ(console.user, "anna");
  EXPECT_EQ(console.number, 3u);
}

TEST(Sessions, UtmpWhenLogindIsAbsent) {
  FixtureTree t;
  t.Mkdir("run/systemd/sessions");  // present but empty, as on a machine without logind
  // Of the six records the three of type USER_PROCESS are sessions; the boot, the waiting login
  // prompt and the ended session are left out.
  t.Write("run/utmp", Records({Rec(BOOT_TIME, "reboot", "~", "6.1.0", 10),
                               Rec(LOGIN_PROCESS, "LOGIN", "tty3", "", 11),
                               Rec(USER_PROCESS, "carl", "tty1", "", 12),
                               Rec(USER_PROCESS, "dora", "pts/0", "198.51.100.4", 13),
                               Rec(USER_PROCESS, "emil", "pts/1", ":0", 14),
                               Rec(DEAD_PROCESS, "", "pts/2", "", 15)}));
  // Names the terminal in front, which makes carl on tty1 the active console user.
  t.Write("sys/class/tty/tty0/active", "tty1\n");
  ScopedFsRoot root(t.root());
  EXPECT_EQ(CurrentSessionSource(), SessionSource::kUtmp);
  std::vector<LogonSession> s;
  ASSERT_TRUE(ListLogonSessions(&s).ok());
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].user, "carl");
  EXPECT_TRUE(s[0].active);
  EXPECT_EQ(s[0].number, kNoSession);
  EXPECT_EQ(s[1].user, "dora");
  EXPECT_TRUE(s[1].remote);
  EXPECT_FALSE(s[2].remote);  // an X display is local
  LogonSession console;
  ASSERT_TRUE(ActiveConsoleSession(&console).ok());
  EXPECT_EQ(console.user, "carl");
}

// Missing files are no error for the list, which is empty, but a question for one session or login
// answers "not found".
TEST(Sessions, NothingToReadMeansNoSessions) {
  FixtureTree t;
  ScopedFsRoot root(t.root());
  std::vector<LogonSession> s;
  ASSERT_TRUE(ListLogonSessions(&s).ok());
  EXPECT_TRUE(s.empty());
  LogonSession console;
  EXPECT_TRUE(ActiveConsoleSession(&console).IsNotFound());
  LoginRecord last;
  EXPECT_TRUE(LastInteractiveLogin(&last).IsNotFound());
  EXPECT_EQ(ProcessSessionNumber(0), kNoSession);
}

TEST(Sessions, LastInteractiveLoginSkipsBootAndLogoutRecords) {
  FixtureTree t;
  t.Write("var/log/wtmp", Records({Rec(USER_PROCESS, "carl", "tty1", "", 20),
                                   Rec(USER_PROCESS, "dora", "pts/0", "198.51.100.4", 21),
                                   Rec(DEAD_PROCESS, "", "pts/0", "", 22),
                                   Rec(BOOT_TIME, "reboot", "~", "6.1.0", 23)}));
  t.Write("proc/self/sessionid", "7");
  // 4294967295 is -1 as an unsigned 32-bit number, the kernel's mark for a process without a login
  // session.
  t.Write("proc/42/sessionid", "4294967295");
  ScopedFsRoot root(t.root());
  LoginRecord last;
  ASSERT_TRUE(LastInteractiveLogin(&last).ok());
  // dora's login at 21 is the newest one, and the later logout on the same line and the boot do
  // not hide it.
  EXPECT_EQ(last.user, "dora");
  EXPECT_EQ(last.line, "pts/0");
  EXPECT_EQ(last.host, "198.51.100.4");
  EXPECT_EQ(last.time, 21);
  // Process 0 stands for the caller and is read from proc/self.
  EXPECT_EQ(ProcessSessionNumber(0), 7u);
  EXPECT_EQ(ProcessSessionNumber(42), kNoSession);
}

// Returns what the command prints. Its exit code is not looked at, and a pipe that cannot be
// opened gives an empty text, which the caller treats as "tool not there".
std::string PeerText(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

// The offset is a fixed +00:00, which is right because gmtime_r gives UTC. 1700000400 becomes
// 2023-11-14T22:20:00+00:00, the form last prints when TZ is UTC.
std::string IsoUtc(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  tm parts{};
  gmtime_r(&tt, &parts);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &parts);
  return buf;
}

// A login history with logins, a logout, a shutdown and a boot, as `last` reads the same file:
// the newest user login and the newest shutdown agree, and the shutdown dates the key
// Windows writes at shutdown.
TEST(Sessions, LoginHistoryAgreesWithLast) {
  if (PeerText("command -v last").empty()) GTEST_SKIP() << "no last tool";
  FixtureTree t;
  t.Write("var/log/wtmp",
          Records({Rec(BOOT_TIME, "reboot", "~", "6.1.0-18-amd64", 1700000000),
                   Rec(USER_PROCESS, "carl", "tty1", "", 1700000100),
                   Rec(USER_PROCESS, "dora", "pts/0", "198.51.100.4", 1700000200),
                   Rec(DEAD_PROCESS, "", "pts/0", "", 1700000300),
                   Rec(RUN_LVL, "shutdown", "~~", "6.1.0-18-amd64", 1700000400),
                   Rec(BOOT_TIME, "reboot", "~", "6.1.0-18-amd64", 1700000500)}));
  const std::string file = t.root() + "/var/log/wtmp";
  const std::string peer =
      PeerText("TZ=UTC last -x -w --time-format iso -f '" + file + "' 2>/dev/null");
  std::string first_user, shutdown_time;
  std::istringstream in(peer);
  // last prints the newest entry first, so the first match of each kind is the one to keep. Blank
  // lines and the closing "wtmp begins" line are passed over.
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string user;
    f >> user;
    if (user == "shutdown" && shutdown_time.empty()) {
      // The year is the first "20" in the line, since the words and the kernel version before it
      // contain none. The date, time and offset are 19 + 6 = 25 characters long.
      const size_t at = line.find("20");
      shutdown_time = line.substr(at, 25);
    } else if (!user.empty() && user != "reboot" && user != "runlevel" && user != "wtmp" &&
               first_user.empty()) {
      first_user = line;
    }
  }
  ASSERT_FALSE(first_user.empty()) << peer;
  ScopedFsRoot root(t.root());
  LoginRecord last;
  ASSERT_TRUE(LastInteractiveLogin(&last).ok());
  EXPECT_EQ(first_user.substr(0, first_user.find(' ')), last.user);
  EXPECT_NE(first_user.find(last.host), std::string::npos) << first_user;
  EXPECT_NE(first_user.find(IsoUtc(last.time)), std::string::npos) << first_user;

  std::vector<LoginEvent> ev;
  ASSERT_TRUE(ReadLoginHistory(&ev).ok());
  int64_t down = 0;
  for (const LoginEvent& e : ev)
    if (e.kind == LoginEvent::Kind::kShutdown) down = e.record.time;
  EXPECT_EQ(IsoUtc(down), shutdown_time) << peer;
  RegKeyContent key;
  ASSERT_TRUE(MakeMachineGuidProvider()->ReadKey(
      HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Windows", &key));
  // A FILETIME counts steps of 100 ns from 1601, which is 11644473600 seconds before 1970:
  // (1700000400 + 11644473600) * 10000000 = 133444740000000000.
  EXPECT_EQ(FileTimeToU64(key.last_write), (uint64_t{1700000400} + 11644473600ull) * 10000000ull);
}

}  // namespace
}  // namespace platform
