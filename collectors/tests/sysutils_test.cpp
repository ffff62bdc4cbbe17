#include "collectors/Sorvik_SysUtils.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "collectors/Sorvik_WtsApi32.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/netif.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

using Tree = platform::testing::TempTree;

// A logind machine: anna on the console (session 3), bert remote (session 5); the program
// runs in session 5; process 200 is "Explorer.EXE" (by its command name) in session 3.
void WriteMachine(Tree& t) {
  t.Write("run/systemd/system/.keep", "");
  t.Write("run/systemd/sessions/3", "UID=1000\nUSER=anna\nACTIVE=1\nSTATE=active\nSEAT=seat0\nTTY=tty2\n");
  t.Write("run/systemd/sessions/5",
          "UID=1001\nUSER=bert\nSTATE=active\nREMOTE=1\nREMOTE_HOST=198.51.100.4\nTTY=pts/0\n");
  t.Write("run/systemd/seats/seat0", "ACTIVE=3\n");
  t.Write("proc/self/sessionid", "5");
  t.Write("proc/100/comm", "bash\n");
  t.Write("proc/100/sessionid", "5");
  t.Write("proc/200/comm", "Explorer.EXE\n");
  t.Write("proc/200/sessionid", "3");
}

TEST(SysUtils, SessionsFromLogind) {
  Tree t;
  WriteMachine(t);
  platform::ScopedFsRoot root(t.path());
  EXPECT_EQ(GetLoggedUser(3), "anna");
  EXPECT_EQ(GetLoggedUser(kNoSessionID), "bert");  // the program's own session
  EXPECT_EQ(GetCurrentSessionID(), 5u);
  EXPECT_EQ(GetActiveConsoleSessionID(), 3u);
  EXPECT_EQ(GetSessionProtocolType(3, 0), 0);
  EXPECT_EQ(GetSessionProtocolType(5, 0), -1);  // a remote login's protocol is not claimed
  EXPECT_EQ(GetSessionProtocolType(9, 0), -1);
  EXPECT_EQ(GetSessionProtocolType(3, 1234), -1);
  uint32_t session = kNoSessionID;
  EXPECT_EQ(FindSessionProcess("BASH", session), 100u);
  EXPECT_EQ(session, 5u);  // the own session handed back
  session = 5;
  EXPECT_EQ(FindSessionProcess("explorer.exe", session), kNoSessionID);
  session = 3;
  EXPECT_EQ(FindSessionProcess("explorer.exe", session), 200u);
  EXPECT_EQ(GetProcessBaseName(100), "bash");
  EXPECT_EQ(GetProcessImagePath(100), "");  // no exe link to read
  EXPECT_EQ(GetProcessBaseName(999), "");
  std::vector<WTS_SESSION_INFO> all;
  ASSERT_TRUE(WTSEnumerateSessions(WTS_CURRENT_SERVER_HANDLE, all));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].pWinStationName, "pts/0");
  EXPECT_EQ(GetWorkstationDomain(""), "");
}

TEST(SysUtils, NoSessionMeansTheProgramsOwnUser) {
  Tree t;  // no logind, no utmp, no console
  platform::ScopedFsRoot root(t.path());
  std::string me = test::PeerOutput("id -un");
  EXPECT_EQ(GetLoggedUser(kNoSessionID), me);
  EXPECT_EQ(GetLoggedUser(1), me);  // session 1 is not assumed to be anyone's
  EXPECT_EQ(GetActiveConsoleSessionID(), kNoSessionID);
  EXPECT_EQ(GetCurrentSessionID(), kNoSessionID);
}

TEST(SysUtils, WithoutLogindTheSessionsExplorerOwnerIsTheUser) {
  Tree t;  // no logind: the owner of the session's explorer process answers
  t.Write("proc/200/comm", "explorer.exe\n");
  t.Write("proc/200/sessionid", "3");
  t.Write("proc/200/status", "Name:\texplorer.exe\nUid:\t65534\t65534\t65534\t65534\n");
  platform::ScopedFsRoot root(t.path());
  std::string nobody = test::PeerOutput("id -un 65534");
  ASSERT_FALSE(nobody.empty());
  EXPECT_EQ(GetLoggedUser(3), nobody);
  EXPECT_EQ(GetLoggedUser(4), test::PeerOutput("id -un"));  // no explorer there
}

TEST(SysUtils, LiveProcessNames) {
  const uint32_t me = static_cast<uint32_t>(getpid());
  EXPECT_EQ(GetProcessBaseName(me), "collectors_base_tests");
  EXPECT_EQ(GetProcessImagePath(me), fs::read_symlink("/proc/self/exe").string());
}

TEST(SysUtils, LocalIPListFromTheInterfaces) {
  struct Case {
    std::vector<platform::InterfaceAddress> entries;
    const char* expected;
  };
  const Case cases[] = {
      {{{"lo", true, "127.0.0.1", IFF_UP | IFF_LOOPBACK}}, ""},
      {{{"eth0", true, "192.0.2.2", IFF_UP}}, "192.0.2.2"},
      {{{"eth0", true, "192.0.2.2", IFF_UP}, {"eth1", true, "203.0.113.7", IFF_UP}},
       "192.0.2.2,203.0.113.7"},
  };
  for (const Case& c : cases) {
    platform::ScopedInterfaceAddresses fake(c.entries);
    EXPECT_EQ(GetLocalIPList(), c.expected);
  }
}

}  // namespace
}  // namespace sorvik
