#include "platform/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/fileinfo.h"
#include "platform/fsroot.h"
#include "temp_tree.h"

namespace platform {
namespace {

TEST(DesktopEntry, ReadsTheDesktopEntryGroupOnly) {
  const DesktopEntry e = ParseDesktopEntry(
      "# comment\n[Desktop Entry]\nType=Application\nName=Clock\nName[de]=Uhr\n"
      "Exec=xclock -digital %U\nPath=/tmp\nIcon=clock\nHidden=true\n[Desktop Action new]\nExec=other\nName=Other\n");
  EXPECT_EQ(e.type, "Application");
  EXPECT_EQ(e.name, "Clock");
  EXPECT_EQ(e.exec, "xclock -digital %U");
  EXPECT_TRUE(e.hidden);
  EXPECT_EQ(e.path, "/tmp");
  EXPECT_EQ(e.icon, "clock");
  EXPECT_FALSE(ParseDesktopEntry("[Desktop Entry]\nHidden=false\n").hidden);
}

TEST(CommandLine, SplitsProgramAndArguments) {
  struct Case {
    const char* line;
    const char* program;
    const char* args;
  } cases[] = {
      {"xclock -digital %U", "xclock", "-digital"},
      {"\"/opt/My App/run\" --x %f 100%%", "/opt/My App/run", "--x  100%"},
      {"  /usr/bin/tool  ", "/usr/bin/tool", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string program, args;
    SplitCommandLine(c.line, &program, &args);
    EXPECT_EQ(program, c.program) << c.line;
    EXPECT_EQ(args, c.args) << c.line;
  }
  EXPECT_EQ(ResolveProgram("sh"), IsRegularFile("/usr/sbin/sh") ? "/usr/sbin/sh" : "/usr/bin/sh");
  EXPECT_EQ(ResolveProgram("no-such-program-here"), "no-such-program-here");
  EXPECT_EQ(ResolveProgram("/x/y"), "/x/y");
}

TEST(Units, ExecStartOfTheServiceSection) {
  EXPECT_EQ(UnitExecStart("[Unit]\nExecStart=/wrong\n[Service]\nType=simple\n"
                          "ExecStart=\nExecStart=-@/usr/sbin/sshd -D \\\n  -e\nExecStart=/second\n"),
            "/usr/sbin/sshd -D  -e");
  EXPECT_EQ(UnitExecStart("[Unit]\nDescription=Daily\n[Timer]\nOnCalendar=daily\n"), "");
}

TEST(Units, TheUnitATriggerStarts) {
  struct Case {
    const char* name;
    const char* text;
    const char* started;
  } cases[] = {
      {"apt-daily.timer", "[Timer]\nOnCalendar=daily\n", "apt-daily.service"},
      {"backup.timer", "[Unit]\nUnit=wrong.service\n[Timer]\nUnit=dpkg-db-backup.service\n",
       "dpkg-db-backup.service"},
      {"a.timer", "[Timer]\nUnit=first.service\nUnit=last.service\n", "last.service"},
      {"a.timer", "[Timer]\nUnit=first.service\nUnit=\n", "a.service"},  // reset to the default
      {"getty@tty2.timer", "[Timer]\n", "getty@tty2.service"},
      {"cups.path", "[Path]\nPathExists=/var/cache/cups/org.cups.cupsd\n", "cups.service"},
      {"watch.path", "[Path]\nPathChanged=/etc/x\nUnit=reload.service\n", "reload.service"},
      {"cups.socket", "[Socket]\nListenStream=/run/cups/cups.sock\n", "cups.service"},
      {"gpg.socket", "[Socket]\nService=gpg-agent.service\n", "gpg-agent.service"},
      {"remote-fs.target", "[Unit]\nDescription=Remote File Systems\n", ""},
      {"home.mount", "[Mount]\nWhat=/dev/sdb1\n", ""},
      {"x.service", "[Service]\nType=oneshot\n", ""},
      {".timer", "[Timer]\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitTriggeredUnit(c.name, c.text), c.started) << c.name << " " << c.text;
}

TEST(Cron, RebootLines) {
  const char* system_tab =
      "SHELL=/bin/sh\n# @reboot root /commented\n17 * * * * root cd / && run-parts\n"
      "@reboot root /usr/local/bin/start --now\n@rebooted root /no\n@reboot  alone\n";
  EXPECT_EQ(CronRebootCommands(system_tab, true),
            std::vector<std::string>{"/usr/local/bin/start --now"});
  EXPECT_EQ(CronRebootCommands("@reboot /home/u/up.sh\n", false),
            std::vector<std::string>{"/home/u/up.sh"});
}

struct Tree : ::testing::Test, test::TempTree {
  Tree() {
    setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
  }
  ~Tree() override { unsetenv("XDG_CONFIG_HOME"); }
};

TEST_F(Tree, UserEntriesReplaceCommonOnes) {
  Write("etc/xdg/autostart/both.desktop", "[Desktop Entry]\n");
  Write("etc/xdg/autostart/common.desktop", "[Desktop Entry]\n");
  Write("home/.config/autostart/both.desktop", "[Desktop Entry]\nHidden=true\n");
  ScopedFsRoot root(dir);
  EXPECT_TRUE(ReplacedByUserEntry("/etc/xdg/autostart/both.desktop"));
  EXPECT_FALSE(ReplacedByUserEntry("/etc/xdg/autostart/common.desktop"));
  EXPECT_FALSE(ReplacedByUserEntry(dir + "/home/.config/autostart/both.desktop"));
}

TEST_F(Tree, EnabledUnitsAndRebootLines) {
  Write("etc/systemd/system/svc.service", "[Service]\nExecStart=/usr/bin/svcd --fg\n");
  Link("etc/systemd/system/multi-user.target.wants/svc.service", "/etc/systemd/system/svc.service");
  Link("etc/systemd/system/multi-user.target.wants/masked.service",
       "/lib/systemd/system/masked.service");
  Link("etc/systemd/system/masked.service", "/dev/null");
  Write("lib/systemd/system/masked.service", "[Service]\nExecStart=/bin/masked\n");
  Write("lib/systemd/system/getty@.service", "[Service]\nExecStart=-/sbin/agetty %I\n");
  Link("etc/systemd/system/getty.target.wants/getty@tty1.service", "/lib/systemd/system/getty@.service");
  // Static links of the packages and initrd units are enabled by nobody.
  Write("lib/systemd/system/journald.service", "[Service]\nExecStart=/lib/journald\n");
  Link("lib/systemd/system/sysinit.target.wants/journald.service", "../journald.service");
  Write("lib/systemd/system/repart.service", "[Service]\nExecStart=/bin/repart\n");
  Link("etc/systemd/system/initrd-root-fs.target.wants/repart.service", "/lib/systemd/system/repart.service");
  Write("lib/systemd/system/need.service", "[Service]\nExecStart=/bin/need\n");
  Link("etc/systemd/system/graphical.target.requires/need.service", "/lib/systemd/system/need.service");
  // Units without a program of their own: a timer, a socket, a path and a target.
  Write("lib/systemd/system/daily.timer", "[Timer]\nOnCalendar=daily\n");
  Link("etc/systemd/system/timers.target.wants/daily.timer", "/lib/systemd/system/daily.timer");
  Write("lib/systemd/system/cups.socket", "[Socket]\nListenStream=/run/cups/cups.sock\nService=cupsd.service\n");
  Link("etc/systemd/system/sockets.target.wants/cups.socket", "/lib/systemd/system/cups.socket");
  Write("lib/systemd/system/cups.path", "[Path]\nPathExists=/var/cache/cups/org.cups.cupsd\n");
  Link("etc/systemd/system/multi-user.target.wants/cups.path", "/lib/systemd/system/cups.path");
  Write("lib/systemd/system/remote-fs.target", "[Unit]\nDescription=Remote File Systems\n");
  Link("etc/systemd/system/multi-user.target.wants/remote-fs.target", "/lib/systemd/system/remote-fs.target");
  // Enabled through an alias only, and an alias of a unit already listed.
  Write("lib/systemd/system/gdm3.service", "[Service]\nExecStart=/usr/sbin/gdm3\n");
  Link("etc/systemd/system/display-manager.service", "/lib/systemd/system/gdm3.service");
  Link("etc/systemd/system/dbus-org.example.service", "/etc/systemd/system/svc.service");
  Write("home/.config/systemd/user/agent.service", "[Service]\nExecStart=/usr/bin/agent\n");
  Link("home/.config/systemd/user/default.target.wants/agent.service", "../agent.service");
  Write("etc/crontab", "@reboot root /opt/boot.sh -q\n");
  Write("etc/cron.d/backup", "@reboot root /opt/backup\n");
  Write("etc/cron.d/skip.dpkg-old", "@reboot root /opt/old\n");
  mkfifo((dir + "/etc/cron.d/fifo").c_str(), 0600);

  ScopedFsRoot root(dir);
  const std::vector<BootTask> t = ListBootTasks();
  std::vector<std::string> names, paths;
  for (const BootTask& b : t) {
    names.push_back(b.name + (b.boot ? "/boot" : "") + (b.logon ? "/logon" : ""));
    paths.push_back(b.path);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"getty@tty1.service/boot", "cups.path/boot",
                                             "remote-fs.target/boot", "svc.service/boot",
                                             "cups.socket/boot", "daily.timer/boot",
                                             "need.service/boot", "gdm3.service/boot",
                                             "agent.service/logon", "boot.sh/boot",
                                             "backup/boot"}));
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[7].path, "/etc/systemd/system/display-manager.service");
  EXPECT_EQ(t[3].path, "/etc/systemd/system/multi-user.target.wants/svc.service");
  EXPECT_EQ(t[3].image, "/usr/bin/svcd");
  EXPECT_EQ(t[3].args, "--fg");
  EXPECT_EQ(t[0].image, "/sbin/agetty");
  // Without a program: the unit's own file and what it starts.
  struct Trigger {
    size_t at;
    const char* image;
    const char* args;
  } triggers[] = {{1, "/lib/systemd/system/cups.path", "cups.service"},
                  {2, "/lib/systemd/system/remote-fs.target", ""},
                  {4, "/lib/systemd/system/cups.socket", "cupsd.service"},
                  {5, "/lib/systemd/system/daily.timer", "daily.service"}};
  for (const Trigger& g : triggers) {
    EXPECT_EQ(t[g.at].image, dir + g.image) << t[g.at].name;
    EXPECT_EQ(t[g.at].args, g.args) << t[g.at].name;
  }
  EXPECT_EQ(t[9].path, "/etc/crontab/boot.sh");
  EXPECT_EQ(t[9].args, "-q");
  EXPECT_EQ(t[10].path, "/etc/cron.d/backup/backup");
}

}  // namespace
}  // namespace platform
