#include <gtest/gtest.h>

#include <algorithm>

#include "collectors/ORU_SvcListMon.h"
#include "collectors/QV_Services.h"
#include "collectors/Sorvik_AdvAPI.h"
#include "collectors/tests/fixture_tree.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/svcunits.h"

namespace sorvik {
namespace {

TEST(ServiceTexts, TypeAndStartTypeTables) {
  const std::pair<uint32_t, const char*> types[] = {
      {1, "Kernel Driver"}, {2, "File System Driver"}, {4, "Adapter"}, {8, "Recognizer Driver"},
      {16, "Own Process"},  {32, "Shared Process"},    {256, "Desktop Interactive Driver"},
      {272, "<unknown>"},   {0, "<unknown>"}};
  for (auto [v, text] : types) EXPECT_EQ(ServiceTypeToStr(v), text) << v;
  const char* starts[] = {"Boot", "System", "Automatic", "Manual", "Disabled", "<unknown>",
                          "<unknown>", "<unknown>"};
  for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(StartTypeToStr(v), starts[v]) << v;
  EXPECT_EQ(ServiceTypeOfBits(0x110), TServiceType::svcOwnInteractiveProcess);
  EXPECT_EQ(ServiceTypeOfBits(0x111), TServiceType::svcUnknown);
  EXPECT_EQ(ServiceTypesToBits(TServiceTypes::All()), 0x13Fu);
}

// Units: enabled (wants link), disabled ([Install] without link), static, masked, alias; one
// loaded kernel module.
struct UnitFixture {
  UnitFixture() {
    tree.Write("usr/lib/systemd/system/ssh.service",
               "[Unit]\nDescription=OpenBSD Secure Shell server\nWants=network.target\n"
               "Requires=sys.mount\n[Service]\nExecStart=-/usr/sbin/sshd -D $SSHD_OPTS\n"
               "User=sshd\n[Install]\nWantedBy=multi-user.target\n");
    tree.Write("usr/lib/systemd/system/cups.service",
               "[Unit]\nDescription=CUPS Scheduler\n[Service]\nExecStart=/usr/sbin/cupsd -l\n"
               "[Install]\nWantedBy=printer.target\n");
    tree.Write("usr/lib/systemd/system/fsck@.service",
               "[Unit]\nDescription=File System Check on %f\n[Service]\nExecStart=/lib/fsck %f\n");
    tree.Write("usr/lib/systemd/system/net.service",
               "[Unit]\nDescription=Net\nRequires=ssh.service\n[Service]\nExecStart=/bin/true\n");
    tree.Link("/dev/null", "etc/systemd/system/cups.service");
    tree.Link("/usr/lib/systemd/system/ssh.service",
              "etc/systemd/system/multi-user.target.wants/ssh.service");
    tree.Link("/usr/lib/systemd/system/ssh.service", "etc/systemd/system/sshd.service");
    tree.Write("proc/modules", "ext4 1036288 1 - Live 0x0000000000000000\n");
    tree.Write("etc/systemd/system/net.service.d/override.conf",
               "[Service]\nExecStart=\nExecStart=/usr/bin/netd --fg\n");
  }
  test::FixtureTree tree;
};

TEST(Services, UnitsAndModulesOfTheFixture) {
  UnitFixture fx;
  platform::ScopedFsRoot root(fx.tree.path());
  TServices s;
  s.RefreshData();
  s.RefreshData();  // a second refresh replaces the list
  ASSERT_EQ(s.Count(), 6);
  struct Want {
    const char* name;
    const char* type;
    const char* start;
    const char* display;
    const char* path;
  } want[] = {
      {"cups.service", "Own Process", "Disabled", "cups.service", ""},
      {"fsck@.service", "Own Process", "Manual", "File System Check on %f", "/lib/fsck %f"},
      {"net.service", "Own Process", "Manual", "Net", "/usr/bin/netd --fg"},  // drop-in
      {"ssh.service", "Own Process", "Automatic", "OpenBSD Secure Shell server",
       "/usr/sbin/sshd -D $SSHD_OPTS"},
      {"sshd.service", "Own Process", "Manual", "sshd.service", ""},  // alias
      {"ext4", "Kernel Driver", "System", "ext4", ""},
  };
  for (int i = 0; i < 6; ++i) {
    TQSC q;
    s.GetService(i, q);
    EXPECT_EQ(q.ServiceName, want[i].name);
    EXPECT_EQ(q.ServiceType, want[i].type) << want[i].name;
    EXPECT_EQ(q.StartType, want[i].start) << want[i].name;
    EXPECT_EQ(q.DisplayName, want[i].display) << want[i].name;
    EXPECT_EQ(q.BinaryPathName, want[i].path) << want[i].name;
    EXPECT_TRUE(s.FileVerRec().FileVersion.empty());
  }
  TQSC untouched{"a", "b", "c", "d", "e"};
  s.GetService(6, untouched);
  EXPECT_EQ(untouched.ServiceName, "e");
  TServiceConfig cfg;
  ASSERT_TRUE(GetServiceConfig("", "ssh.service", cfg));
  EXPECT_EQ(cfg.Dependencies, "network.target sys.mount");
  EXPECT_EQ(cfg.ServiceStartName, "sshd");
  EXPECT_FALSE(GetServiceConfig("", "../etc/passwd", cfg));
  EXPECT_FALSE(GetServiceConfig("OTHERPC", "ssh.service", cfg));
  std::vector<std::string> names;
  EXPECT_EQ(EnumServiceNames("OTHERPC", 1023, 3, names), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_TRUE(names.empty());
}

// Within a scan step the listed units answer the look-ups one by one; the next step reads
// the files again.
TEST(Services, ListedUnitsAnswerTheLookUpsOfTheirStep) {
  UnitFixture fx;
  platform::ScopedFsRoot root(fx.tree.path());
  platform::ScopedCheckPeriods scan;
  std::vector<platform::ServiceUnitInfo> units;
  ASSERT_TRUE(platform::ListServiceUnits(&units).ok());
  ASSERT_EQ(units.size(), 5u);
  fx.tree.Write("usr/lib/systemd/system/net.service",
                "[Unit]\nDescription=Changed\n[Service]\nExecStart=/bin/false\n");
  platform::ServiceUnitInfo u;
  ASSERT_TRUE(platform::ReadServiceUnit("net.service", &u).ok());
  EXPECT_EQ(u.description, "Net");
  platform::NextCheckPeriod();
  ASSERT_TRUE(platform::ReadServiceUnit("net.service", &u).ok());
  EXPECT_EQ(u.description, "Changed");
  ASSERT_TRUE(platform::ListServiceUnits(&units).ok());
  EXPECT_EQ(units[2].name, "net.service");
  EXPECT_EQ(units[2].description, "Changed");
}

TEST(ServiceMonitor, PassKeepsRecordsAndMatchesDependantsWhole) {
  UnitFixture fx;
  platform::ScopedFsRoot root(fx.tree.path());
  TSvcListMonThread t;
  t.RefreshPass();
  ASSERT_EQ(t.RecordCount(), 6);
  TServiceRecord r;
  t.GetRecordByName("SSH.SERVICE", r);
  EXPECT_EQ(r.DependOnService, "network.target,sys.mount");
  EXPECT_EQ(r.ObjectName, "sshd");
  EXPECT_EQ(r.Typ, TServiceType::svcOwnProcess);
  EXPECT_EQ(r.StartUp, 2);
  EXPECT_TRUE(r.New);
  EXPECT_GT(r.Installed, 0);
  t.GetRecordByName("cups.service", r);
  EXPECT_EQ(r.ImageName, " ");  // masked: no image
  t.RefreshPass();
  t.GetRecordByName("ssh.service", r);
  EXPECT_FALSE(r.New);
  std::vector<std::string> deps;
  t.GetServiceDependants("ssh.service", deps);
  EXPECT_EQ(deps, (std::vector<std::string>{"net.service=Net"}));
  t.GetServiceDependants("ssh", deps);  // no substring matches
  EXPECT_TRUE(deps.empty());
  t.GetRecord(t.RecordCount(), r);
  EXPECT_TRUE(r.Name.empty());
  TServiceTypes drivers;
  drivers.Include(TServiceType::svcKernelDriver);
  EXPECT_EQ(t.GetRecordCount(drivers), 1);
}

TEST(ServiceMonitor, CommandLineCleanup) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\\SystemRoot\\system32\\drivers\\x.sys", "C:\\Windows\\system32\\drivers\\x.sys"},
      {"System32\\svchost.exe -k net", "C:\\Windows\\System32\\svchost.exe -k net"},
      {"\\??\\C:\\Tools\\a.sys", "C:\\Tools\\a.sys"},
      {"/usr/sbin/sshd -D", "/usr/sbin/sshd -D"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TSvcListMonThread::CleanCmdLine(c.in, "C:\\Windows\\"), c.out) << c.in;
}

TEST(Services, AgreeWithSystemctlOnThisMachine) {
  const std::string peer =
      test::PeerOutput("systemctl list-unit-files --type=service --no-legend 2>/dev/null | awk '{print $1}'");
  if (peer.empty()) GTEST_SKIP() << "no systemctl";
  TServices s;
  s.RefreshData();
  std::vector<std::string> mine, theirs;
  for (int i = 0; i < s.Count(); ++i) {
    TQSC q;
    s.GetService(i, q);
    if (q.ServiceType == "Own Process") mine.push_back(q.ServiceName);
  }
  size_t pos = 0;
  while (pos < peer.size()) {
    size_t nl = peer.find('\n', pos);
    if (nl == std::string::npos) nl = peer.size();
    theirs.push_back(peer.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(mine, theirs);
  // The drivers are the loaded modules, as lsmod lists them.
  const std::string mods = test::PeerOutput("cut -d' ' -f1 /proc/modules 2>/dev/null");
  std::string drivers;
  for (int i = 0; i < s.Count(); ++i) {
    TQSC q;
    s.GetService(i, q);
    if (q.ServiceType == "Kernel Driver") drivers += (drivers.empty() ? "" : "\n") + q.ServiceName;
  }
  EXPECT_EQ(drivers, mods);
}

}  // namespace
}  // namespace sorvik
