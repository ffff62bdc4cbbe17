/*
 * Checks that the startup collector lists the right autostart entries in a fixed order, with the
 * right program, digest and size. A fixture builds a small file tree and a matching registry text;
 * its tests redirect both, refresh the collector and compare rows by index, so a new fixture entry
 * shifts the indexes used in the checks. File digests are compared with sha1sum rather than with
 * the collector's own code. A last test runs without redirection and compares the live machine
 * with systemctl, the autostart folders and cron.
 */
#include "collectors/ORU_Startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/registry.h"
#include "platform/tests/temp_tree.h"

namespace sorvik {
namespace {

// Upper case, because BytesToHex writes upper-case digits and the strings are compared as they
// are. The path goes into single quotes for the shell, so it must not contain one.
std::string PeerSHA1(const std::string& file) {
  std::string out = test::PeerOutput("sha1sum '" + file + "' | cut -d' ' -f1");
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(Digest, HexAndBufferHash) {
  EXPECT_EQ(BytesToHex({0x00, 0xAB, 0x7F}), "00AB7F");
  const std::string abc = "abc";
  const auto* p = reinterpret_cast<const uint8_t*>(abc.data());
  EXPECT_EQ(BytesToHex(GetBufferHash(p, CALG_SHA1, 1, 3)),
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(BytesToHex(GetBufferHash(p, CALG_MD5, 1024, 3)), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_TRUE(GetBufferHash(p, 0x1234, 1024, 3).empty());
  EXPECT_TRUE(GetFileHash("/no/such/file", CALG_SHA1, 1024).empty());
  // This device never reaches an end, so hashing has to refuse it instead of reading on.
  EXPECT_TRUE(GetFileHash("/dev/zero", CALG_SHA1, 1024).empty());
}

// A machine with autostart entries in the registry, both startup folders, an enabled unit,
// a timer and an @reboot line.
struct StartupTree : ::testing::Test, platform::test::TempTree {
  StartupTree() {
    // The user's folder is found through the environment and needs the full path, unlike the
    // system folders, which are reached through the redirected root.
    setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
    Write("bin/tool", "hello tool\n");
    Write("bin/empty", "");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // refresh that simply opened it would hang.
    mkfifo((dir + "/fifo").c_str(), 0600);
    Write("etc/xdg/autostart/a-tool.desktop",
          "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + dir + "/bin/tool --start %U\n");
    Write("etc/xdg/autostart/b-hidden.desktop",
          "[Desktop Entry]\nType=Application\nExec=" + dir + "/bin/tool\nHidden=true\n");
    Write("etc/xdg/autostart/c-fifo.desktop", "[Desktop Entry]\nExec=" + dir + "/fifo\n");
    // The .ini file must be left out, while the script below, though no .desktop file, is listed
    // under its own name.
    Write("etc/xdg/autostart/d-notes.ini", "[x]\n");
    Write("etc/xdg/autostart/e-script", "#!/bin/sh\n");
    // The user's hidden copy removes the common entry.
    Write("etc/xdg/autostart/f-shadowed.desktop", "[Desktop Entry]\nExec=" + dir + "/bin/tool\n");
    Write("home/.config/autostart/f-shadowed.desktop", "[Desktop Entry]\nHidden=true\n");
    Write("home/.config/autostart/u-bare.desktop", "[Desktop Entry]\nExec=sh -c true\n");
    Write("home/.config/autostart/u-empty.desktop", "[Desktop Entry]\nExec=" + dir + "/bin/empty\n");
    Write("etc/systemd/system/svc.service", "[Service]\nExecStart=" + dir + "/bin/tool --daemon\n");
    // The system would follow an absolute target to the host's own /etc, so the collector must
    // resolve it inside the tree. The relative links below cover the other form.
    Link("etc/systemd/system/multi-user.target.wants/svc.service", "/etc/systemd/system/svc.service");
    Write("etc/systemd/system/daily.timer", "[Timer]\nOnCalendar=daily\n");
    Link("etc/systemd/system/timers.target.wants/daily.timer", "../daily.timer");
    Write("etc/systemd/system/cups.socket", "[Socket]\nListenStream=/run/cups/cups.sock\n");
    Link("etc/systemd/system/sockets.target.wants/cups.socket", "../cups.socket");
    // Unit= names the unit to start, so this command ends in cupsd.service. The timer and the
    // socket have no such line and give their own name instead, as daily.timer gives
    // daily.service.
    Write("etc/systemd/system/cups.path", "[Path]\nPathExists=/var/cache/cups\nUnit=cupsd.service\n");
    Link("etc/systemd/system/multi-user.target.wants/cups.path", "/etc/systemd/system/cups.path");
    Write("etc/systemd/system/remote-fs.target", "[Unit]\nDescription=Remote File Systems\n");
    Link("etc/systemd/system/multi-user.target.wants/remote-fs.target", "../remote-fs.target");
    Write("etc/crontab", "@reboot root " + dir + "/missing/prog -x\n");
  }
  // The environment belongs to the whole process, so a value left here would send later tests to
  // this tree.
  ~StartupTree() override { unsetenv("XDG_CONFIG_HOME"); }
  // Values that must be dropped sit beside ones that must stay: the second BootExecute string, the
  // Depend subkey, the default value and the number give no row. In the RunOnceEx line
  // "||tool|/q|z" the leading bars go, the next bar becomes a blank and the last one stays, which
  // gives "tool /q|z".
  std::string Registry() const {
    return "[HKLM\\System\\CurrentControlSet\\Control\\Session Manager]\n"
           "\"BootExecute\"=multi:\"autocheck autochk *\",\"second\"\n"
           "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\0001]\n"
           "\"a\"=\"||" + dir + "/bin/tool|/q|z\"\n"
           "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\Depend]\n"
           "\"d\"=\"skipped\"\n"
           "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
           "@=\"default value\"\n\"Num\"=dword:00000001\n"
           "\"Agent\"=\"" + dir + "/bin/tool /bg\"\n";
  }
};

TEST_F(StartupTree, EntriesInOrderWithDigests) {
  platform::ScopedRegistryFixture reg(Registry(), platform::ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  platform::ScopedFsRoot root(dir);
  TSorvik_Startup s;
  s.RefreshData();  // must come back although an entry names a FIFO
  EXPECT_TRUE(s.DataAvailable());

  struct Want {
    const char* path;
    std::string name, cmd;
    TAutorunLocation kind;
  };
  // The rows below keep a bare pointer into this string, so it must outlive them.
  const std::string user = dir + "/home/.config/autostart";
  // Registry first, then the common and the user's folder, then units by wants folder and name,
  // then cron. b-hidden, d-notes.ini and both f-shadowed files have no row. A desktop command
  // without arguments keeps a trailing blank.
  const std::vector<Want> want = {
      {"HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "BootExecute",
       "autocheck autochk *", TAutorunLocation::arlRegistry},
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx", "a",
       dir + "/bin/tool /q|z", TAutorunLocation::arlRegistry},
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Agent", dir + "/bin/tool /bg",
       TAutorunLocation::arlRegistry},
      {"/etc/xdg/autostart", "a-tool.desktop", dir + "/bin/tool --start",
       TAutorunLocation::arlFolder},
      {"/etc/xdg/autostart", "c-fifo.desktop", dir + "/fifo ", TAutorunLocation::arlFolder},
      {"/etc/xdg/autostart", "e-script", "e-script", TAutorunLocation::arlFolder},
      {user.c_str(), "u-bare.desktop", "", TAutorunLocation::arlFolder},
      {user.c_str(), "u-empty.desktop", dir + "/bin/empty ", TAutorunLocation::arlFolder},
      {"/etc/systemd/system/multi-user.target.wants/", "cups.path",
       dir + "/etc/systemd/system/cups.path cupsd.service", TAutorunLocation::arlTaskScheduler},
      {"/etc/systemd/system/multi-user.target.wants/", "remote-fs.target",
       dir + "/etc/systemd/system/remote-fs.target ", TAutorunLocation::arlTaskScheduler},
      {"/etc/systemd/system/multi-user.target.wants/", "svc.service", dir + "/bin/tool --daemon",
       TAutorunLocation::arlTaskScheduler},
      {"/etc/systemd/system/sockets.target.wants/", "cups.socket",
       dir + "/etc/systemd/system/cups.socket cups.service", TAutorunLocation::arlTaskScheduler},
      {"/etc/systemd/system/timers.target.wants/", "daily.timer",
       dir + "/etc/systemd/system/daily.timer daily.service", TAutorunLocation::arlTaskScheduler},
      {"/etc/crontab/", "prog", dir + "/missing/prog -x", TAutorunLocation::arlTaskScheduler},
  };
  ASSERT_EQ(s.Count(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const TAutorun a = s.GetAutorun(static_cast<uint32_t>(i));
    EXPECT_EQ(a.Path, want[i].path) << i;
    EXPECT_EQ(a.Name, want[i].name) << i;
    // Only u-bare has no command to compare, since the place of sh depends on the machine; the
    // start of its path is checked further down.
    if (!want[i].cmd.empty()) {
      EXPECT_EQ(a.CmdLine, want[i].cmd) << i;
    }
    EXPECT_EQ(a.Location, want[i].kind) << i;
  }
  const std::string tool_sha = PeerSHA1(dir + "/bin/tool");
  // Without this, a failed sha1sum would give an empty string, which could match an empty digest.
  ASSERT_EQ(tool_sha.size(), 40u);
  // The same program reached through RunOnceEx, Run, a desktop file and a service. Its size is the
  // 10 characters of "hello tool" plus the newline.
  for (uint32_t i : {1u, 2u, 3u, 10u}) {
    EXPECT_EQ(s.GetAutorun(i).ImageName, dir + "/bin/tool") << i;
    EXPECT_EQ(s.GetAutorun(i).SHA1, tool_sha) << i;
    EXPECT_EQ(s.GetAutorun(i).Size, 11) << i;
  }
  // A file of the folder itself is hashed through the root; a bare program is resolved.
  EXPECT_EQ(s.GetAutorun(5).SHA1, PeerSHA1(dir + "/etc/xdg/autostart/e-script"));
  EXPECT_TRUE(s.GetAutorun(6).CmdLine.rfind("/usr/", 0) == 0 || s.GetAutorun(6).CmdLine.rfind("/bin/", 0) == 0)
      << s.GetAutorun(6).CmdLine;
  // A unit without a program is its own unit file, read through the root.
  EXPECT_EQ(s.GetAutorun(12).ImageName, dir + "/etc/systemd/system/daily.timer");
  EXPECT_EQ(s.GetAutorun(12).SHA1, PeerSHA1(dir + "/etc/systemd/system/daily.timer"));
  // 8 bytes for "[Timer]" with its newline and 17 for "OnCalendar=daily" with its own.
  EXPECT_EQ(s.GetAutorun(12).Size, 25);
  // The FIFO, the empty file and the missing program: no digest, size 0.
  for (uint32_t i : {4u, 7u, 13u}) {
    EXPECT_EQ(s.GetAutorun(i).SHA1, "") << i;
    EXPECT_EQ(s.GetAutorun(i).Size, 0) << i;
  }
  EXPECT_EQ(s.GetAutorun(13).ImageName, "");
}

TEST_F(StartupTree, AnUnreadableFolderIsSkipped) {
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  std::filesystem::remove_all(dir + "/etc/systemd");
  std::filesystem::remove(dir + "/etc/crontab");
  std::filesystem::permissions(dir + "/etc/xdg/autostart", std::filesystem::perms::none);
  // Permission bits do not hold back root, so the count depends on who runs the test: a-tool,
  // c-fifo and e-script plus the two user entries, or just those two.
  const bool root_user = geteuid() == 0;
  platform::ScopedFsRoot root(dir);
  TSorvik_Startup s;
  s.RefreshData();
  std::filesystem::permissions(dir + "/etc/xdg/autostart", std::filesystem::perms::owner_all);
  // Root reads the folder anyway; otherwise only the user's entries remain.
  EXPECT_EQ(s.Count(), root_user ? 5u : 2u);
  EXPECT_EQ(s.GetAutorun(s.Count() - 1).Name, "u-empty.desktop");
}

// On this machine: the folder and task rows are what systemctl calls enabled (units of any type
// of the system and of every user), the XDG autostart entries and the @reboot lines.
TEST(StartupLive, AgreesWithSystemctlAndTheAutostartFolders) {
  if (test::PeerOutput("command -v systemctl").empty()) GTEST_SKIP() << "no systemctl";
  const std::string listed = test::PeerOutput(
      "{ systemctl list-unit-files --state=enabled --no-legend; "
      "systemctl --global list-unit-files --state=enabled --no-legend; } "
      "2>/dev/null | awk '{print $1}'; "
      "for d in /etc/xdg/autostart \"${XDG_CONFIG_HOME:-$HOME/.config}/autostart\"; do "
      "ls \"$d\" 2>/dev/null; done; "
      "cat /etc/crontab /etc/cron.d/* /var/spool/cron/crontabs/* 2>/dev/null | "
      "awk '$1 == \"@reboot\" {print \"@reboot\"}'");
  std::multiset<std::string> want, got;
  std::istringstream in(listed);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) want.insert(line);
  TSorvik_Startup s;
  s.RefreshData();
  for (uint32_t i = 0; i < s.Count(); ++i) {
    const TAutorun a = s.GetAutorun(i);
    if (a.Location == TAutorunLocation::arlFolder) {
      got.insert(a.Name);
    } else if (a.Location == TAutorunLocation::arlTaskScheduler) {
      // systemctl names an enabled instance by its template; cron lines count as lines.
      std::string n = a.Name;
      const size_t at = n.find('@'), dot = n.rfind('.');
      if (at != std::string::npos && dot > at) n = n.substr(0, at + 1) + n.substr(dot);
      got.insert(a.Path.find("cron") != std::string::npos ? "@reboot" : n);
    }
  }
  // A template enabled for several instances is one line of systemctl.
  std::set<std::string> want_set(want.begin(), want.end()), got_set(got.begin(), got.end());
  EXPECT_EQ(got_set, want_set);
}

}  // namespace
}  // namespace sorvik
