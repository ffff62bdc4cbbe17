#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "collectors/Sorvik_Routines.h"
#include "collectors/tests/peer.h"
#include "platform/process.h"
#include "platform/tests/deadline.h"

namespace sorvik {
namespace {

using test::PeerOutput;

TEST(Process, IsAdminFollowsTheEffectiveUser) {
  EXPECT_EQ(IsAdmin(), geteuid() == 0);
  if (geteuid() != 0) GTEST_SKIP() << "the drop to another user needs root";
  // As setpriv --reuid=65534 --regid=65534 --clear-groups does it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(2);
    _exit(IsAdmin() ? 1 : 0);
  }
  const int status = platform::testing::WaitChild(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: still admin, 2: could not drop";
}

TEST(Process, IsAdminIsFalseUnderSetpriv) {
  if (geteuid() != 0 || PeerOutput("command -v setpriv").empty())
    GTEST_SKIP() << "needs root and setpriv";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  // The same test binary as nobody: IsAdmin must follow the dropped effective user.
  const std::string out = PeerOutput(
      std::string("setpriv --reuid=65534 --regid=65534 --clear-groups ") + self +
      " --gtest_filter=Process.IsAdminFollowsTheEffectiveUser:Process.OwnUserAgreesWithPs"
      " >/dev/null 2>&1; echo rc=$?");
  EXPECT_EQ(out, "rc=0");
}

TEST(Process, OwnUserAgreesWithPs) {
  const uintptr_t h = OpenProcessBestAccess(static_cast<uint32_t>(getpid()), 0x400, true);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(platform::ProcessIdOfHandle(h), static_cast<uint32_t>(getpid()));
  std::string user, domain;
  EXPECT_TRUE(GetProcessUserAndDomain(h, user, domain));
  EXPECT_EQ(user, PeerOutput("ps -o user= -p " + std::to_string(getpid())));
  EXPECT_EQ(domain, "");
  CloseProcessHandle(h);

  EXPECT_EQ(OpenProcessBestAccess(0, 0, true), 0u);
  EXPECT_EQ(OpenProcessBestAccess(0x7FFFFFF0, 0, true), 0u);  // no such process
  EXPECT_FALSE(GetProcessUserAndDomain(0, user, domain));
  EXPECT_EQ(user, "");
  const uintptr_t t = OpenThreadBestAccess(static_cast<uint32_t>(gettid()), 0);
  EXPECT_NE(t, 0u);
  CloseProcessHandle(t);
}

TEST(Process, OpenFilesOfAProcessThatHoldsAFileAndASocket) {
  char path[] = "/tmp/trivok-fd-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "abc", 3), 3);
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  std::vector<platform::OpenFileEntry> files;
  ASSERT_TRUE(platform::ListOpenFiles(static_cast<uint32_t>(getpid()), &files).ok());
  auto find = [&](int fd) {
    return std::find_if(files.begin(), files.end(),
                        [fd](const platform::OpenFileEntry& e) { return e.fd == static_cast<uint32_t>(fd); });
  };
  auto f = find(file);
  ASSERT_NE(f, files.end());
  EXPECT_EQ(f->target, path);
  EXPECT_EQ(f->position, 3);
  auto s = find(sock);
  ASSERT_NE(s, files.end());
  EXPECT_EQ(s->target.rfind("socket:[", 0), 0u) << s->target;
  close(sock);
  close(file);
  unlink(path);
  EXPECT_FALSE(platform::ListOpenFiles(0x7FFFFFF0, &files).ok());
}

TEST(Windows, NoWindowsAndTheStyleTables) {
  EXPECT_EQ(FindProcessWindow(static_cast<uint32_t>(getpid()), true), 0u);
  EXPECT_EQ(CountProcessWindows(static_cast<uint32_t>(getpid()), false), 0);
  EXPECT_EQ(GetWindowTextTimeout(1, 10), "");
  EXPECT_EQ(WindowStyleNames(0x10000),
            (std::vector<std::string>{"WS_MAXIMIZEBOX", "WS_TABSTOP", "WS_TABSTOP"}));
  EXPECT_EQ(WindowStyleNames(0x40000),
            (std::vector<std::string>{"WS_THICKFRAME", "WS_SIZEBOX", "WS_THICKFRAME"}));
  EXPECT_EQ(WindowStyleNames(static_cast<int32_t>(0x80000000)),
            (std::vector<std::string>{"WS_POPUP"}));
  EXPECT_TRUE(WindowExStyleNames(0).empty());
  EXPECT_TRUE(WindowExStyleNames(static_cast<int32_t>(0x80000000)).empty());
  EXPECT_EQ(WindowExStyleNames(0x1008),
            (std::vector<std::string>{"WS_EX_TOPMOST", "WS_EX_RIGHT", "WS_EX_LTRREADING",
                                      "WS_EX_RIGHTSCROLLBAR"}));
  EXPECT_EQ(ClassStyleNames(0x1003),
            (std::vector<std::string>{"CS_BYTEALIGNCLIENT", "CS_VREDRAW", "CS_HREDRAW"}));
  EXPECT_STREQ(HandleTypeNames[28], "File");
  EXPECT_STREQ(HandleTypeNames[29], "WMIGUID");
}

TEST(Process, PrivilegesGroupsAndSids) {
  const uintptr_t h = OpenProcessBestAccess(static_cast<uint32_t>(getpid()), 0, false);
  ASSERT_NE(h, 0u);
  TPrivilegeList privs;
  uint32_t elevation = 7;
  GetProcessPrivileges(h, privs, elevation);
  EXPECT_EQ(elevation, 0u);
  const std::string capeff = PeerOutput("grep CapEff /proc/" + std::to_string(getpid()) + "/status");
  const uint64_t mask = std::stoull(capeff.substr(capeff.find_first_of("0123456789abcdef", 7)), nullptr, 16);
  EXPECT_EQ(privs.size(), static_cast<size_t>(__builtin_popcountll(mask)));
  for (const TPrivilegeInfo& p : privs) EXPECT_EQ(p.Name.rfind("CAP_", 0), 0u);

  TTokenGroupList groups;
  GetProcessGroups(h, groups);
  std::string names;
  for (const TTokenGroupInfo& g : groups) {
    EXPECT_EQ(g.SID, "");
    names += (names.empty() ? "" : " ") + g.Name;
  }
  const std::string status = PeerOutput("grep '^Groups:' /proc/" + std::to_string(getpid()) + "/status");
  if (status.size() > 8) {
    EXPECT_FALSE(names.empty());
  }
  CloseProcessHandle(h);
  EXPECT_EQ(GetAccountSIDText("", "root"), "");
  EXPECT_EQ(GetAccountNameOfSID(TextToSID("S-1-5-32-544"), ""), "");
}

TEST(Handles, DescriptorsOfAProcessAsFileHandles) {
  char path[] = "/tmp/trivok-h-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "12345", 5), 5);
  THandleRecord r;
  r.PID = static_cast<uint32_t>(getpid());
  r.Handle = static_cast<uint16_t>(fd);
  r.FilePos = -1;
  EXPECT_TRUE(GetHandleInfo(0, r, nullptr, 100));
  EXPECT_EQ(r.Typ, 28);
  EXPECT_EQ(r.TypeName, "File");
  EXPECT_EQ(r.Name, path);
  EXPECT_EQ(r.FilePos, 5);

  THandleRecord other = r;
  other.Name.clear();
  other.FilePos = 0;
  const std::vector<int32_t> only_keys = {20};
  EXPECT_TRUE(GetHandleInfo(0, other, &only_keys, 100));
  EXPECT_EQ(other.Name, "");  // not a wanted type: no name
  close(fd);
  unlink(path);
  THandleRecord closed = r;
  closed.Name = "kept";
  EXPECT_FALSE(GetHandleInfo(0, closed, nullptr, 100));
  EXPECT_EQ(closed.Name, "kept");

  TWindowRecord w;
  FillWindowRecord(42, true, w);
  EXPECT_EQ(w.Handle, 42u);
  EXPECT_TRUE(w.Styles.empty());
  EXPECT_EQ(w.Text, "");
}

}  // namespace
}  // namespace sorvik
