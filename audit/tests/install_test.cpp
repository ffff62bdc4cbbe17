#include "audit/ServiceInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audit/RemoteIni.h"
#include "audit/tests/FixtureRemoteHost.h"
#include "platform/ini.h"
#include "platform/sysunit.h"
#include "platform/tests/test_support.h"
#include "service/ServiceInstall.h"

namespace audit::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RemoteIniTest, OnlyTheServerKeysChange) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", "[Pellith]\nServerName=srv\nServerPort=2121\nPassiveMode=1\n"},
      {"[Pellith]\r\nUserName=u\r\nPassword=p\r\nServerName=old\r\nTLS=1\r\n",
       "[Pellith]\r\nUserName=u\r\nPassword=p\r\nServerName=srv\r\nTLS=1\r\nServerPort=2121\r\nPassiveMode=1\r\n"},
      {"[other]\nServerName=keep\n\n[PELLITH]\n serverport = 21\n\n[more]\nx=1",
       "[other]\nServerName=keep\n\n[PELLITH]\nServerPort=2121\nServerName=srv\nPassiveMode=1\n\n[more]\nx=1\n"},
      {"\xEF\xBB\xBF[Pellith]\nServerName=a\n[Pellith\nServerPort=1\n",
       "\xEF\xBB\xBF[Pellith]\nServerName=srv\nServerPort=2121\nPassiveMode=1\n[Pellith\nServerPort=1\n"},
      {"; comment\n[Pellith]\n;ServerName=c\nPassiveMode=0\nPassiveMode=0\n",
       "; comment\n[Pellith]\n;ServerName=c\nPassiveMode=1\nPassiveMode=0\nServerName=srv\nServerPort=2121\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(MergeServiceIni(c.in, "srv", 2121, true, &out).ok()) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
    platform::IniFile ini;
    ini.LoadText(out);
    EXPECT_EQ(ini.ReadString("Pellith", "ServerName", ""), "srv");
    EXPECT_EQ(ini.ReadInteger("Pellith", "ServerPort", 0), 2121);
    EXPECT_TRUE(ini.ReadBool("Pellith", "PassiveMode", false));
  }
  std::string out;
  EXPECT_FALSE(MergeServiceIni(std::string(kMaxRemoteIniSize + 1, 'x'), "srv", 21, true, &out).ok());
  EXPECT_FALSE(MergeServiceIni("", "srv\nUserName=evil", 21, true, &out).ok());
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc.Root = dir.path() + "/pc";
    std::filesystem::create_directories(pc.Root + "/opt/trivok");
    std::filesystem::create_directories(pc.Root + "/etc/systemd/system");
    std::filesystem::create_directories(dir.path() + "/src");
    Program("version 1");
    settings.FinishPauseMs = 0;
    settings.StopPollMs = 1;
    settings.StopTimeoutMs = 50;
  }
  void Program(const std::string& text) { std::ofstream(dir.path() + "/src/trivoksrv") << text; }
  std::vector<TInstallReport> Run(TInstMethode m) {
    pc.Calls.clear();
    TServiceInstall inst({"server", "10.0.0.9", dir.path() + "/src", 2121, m, 7, true}, settings,
                         std::make_unique<FixtureRemoteHost>(pc));
    std::vector<TInstallReport> reports;
    inst.DoInstallClient = [&](const TInstallReport& r) { reports.push_back(r); };
    inst.Execute();
    return reports;
  }
  std::string Remote(const std::string& rel) { return pc.Root + rel; }
  platform::testing::TempDir dir;
  FixturePc pc;
  TRemoteSettings settings;
};

TEST_F(InstallTest, InstallReinstallReplaceUninstall) {
  std::ofstream(Remote("/opt/trivok/RemoteTrivok.ini")) << "[Pellith]\nUserName=u\nPassword=secret\nTLS=1\n";
  auto r = Run(svInstallAuto);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Status, svStart);
  EXPECT_EQ(r[0].Msg, "New Scan Thread, please wait..");
  EXPECT_EQ(r[1].Msg, kMsgServiceStart);
  EXPECT_TRUE(r[1].Success);
  EXPECT_EQ(r[1].Host, "pc1");
  EXPECT_EQ(ReadAll(Remote("/opt/trivok/trivoksrv")), "version 1");
  EXPECT_EQ(ReadAll(Remote("/opt/trivok/RemoteTrivok.ini")),
            "[Pellith]\nUserName=u\nPassword=secret\nTLS=1\nServerName=server\nServerPort=2121\nPassiveMode=1\n");
  EXPECT_EQ(std::filesystem::status(Remote("/opt/trivok/RemoteTrivok.ini")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string unit;
  ASSERT_TRUE(platform::RenderServiceUnit(service::ServiceUnitFor("/opt/trivok/trivoksrv"), &unit).ok());
  EXPECT_EQ(ReadAll(Remote("/etc/systemd/system/RemoteTrivok.service")), unit);
  EXPECT_EQ(pc.Calls,
            (std::vector<std::string>{"daemon-reload", "enable RemoteTrivok.service", "restart RemoteTrivok.service"}));
  EXPECT_EQ(pc.ProgramWrites, 1);

  // The same program: nothing copied, the running service stopped and started again.
  r = Run(svInstallAuto);
  EXPECT_EQ(r[1].Msg, kMsgServiceStart);
  EXPECT_EQ(pc.ProgramWrites, 1);
  EXPECT_EQ(pc.Calls, (std::vector<std::string>{"is-active RemoteTrivok.service", "stop RemoteTrivok.service",
                                                "is-active RemoteTrivok.service", "restart RemoteTrivok.service"}));

  // Another program of the same size while it runs: replaced, then stopped and started.
  Program("version 2");
  r = Run(svInstallMan);
  EXPECT_EQ(r[1].Msg, kMsgServiceStart);
  EXPECT_EQ(pc.ProgramWrites, 2);
  EXPECT_EQ(ReadAll(Remote("/opt/trivok/trivoksrv")), "version 2");

  r = Run(svUninstall);
  EXPECT_EQ(r[0].Msg, "New uninstall Thread, please wait..");
  EXPECT_EQ(r[1].Msg, kMsgUninstalled);
  EXPECT_TRUE(r[1].Success);
  EXPECT_EQ(pc.Calls, (std::vector<std::string>{"is-active RemoteTrivok.service", "stop RemoteTrivok.service",
                                                "is-active RemoteTrivok.service", "disable RemoteTrivok.service",
                                                "daemon-reload"}));
  EXPECT_FALSE(std::filesystem::exists(Remote("/opt/trivok/trivoksrv")));
  EXPECT_FALSE(std::filesystem::exists(Remote("/etc/systemd/system/RemoteTrivok.service")));
  EXPECT_TRUE(std::filesystem::exists(Remote("/opt/trivok/RemoteTrivok.ini")));

  r = Run(svUninstall);
  EXPECT_EQ(r[1].Msg, kMsgNotInstalled);
  EXPECT_FALSE(r[1].Success);
}

TEST_F(InstallTest, FailuresGiveTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(FixturePc&)> setup;
    TInstMethode m;
    std::string msg;
    std::string host;
  };
  const Case cases[] = {
      {"no ping", [](FixturePc& p) { p.Answers = false; }, svInstallAuto, kMsgNoPing, ""},
      {"port closed", [](FixturePc& p) { p.PortOpen = false; }, svInstallAuto, kMsgNoShare, "pc1"},
      {"login uninstall", [](FixturePc& p) { p.LoginOk = false; }, svUninstall, kMsgNoRemoteService, "pc1"},
      {"login install", [](FixturePc& p) { p.LoginOk = false; }, svInstallAuto, "login refused", "pc1"},
      {"no folder", [](FixturePc& p) { std::filesystem::remove_all(p.Root + "/opt/trivok"); }, svInstallAuto,
       "Zugiff auf root@10.0.0.9:/opt/trivok nicht m\xC3\xB6glich", "pc1"},
      {"stop hangs",
       [](FixturePc& p) {
         p.Running = p.StopHangs = true;
         std::ofstream(p.Root + "/etc/systemd/system/RemoteTrivok.service") << "x";
       },
       svUninstall, kMsgCannotStop, "pc1"},
  };
  for (const Case& c : cases) {
    SetUp();
    pc.Answers = pc.PortOpen = pc.LoginOk = true;
    pc.Running = pc.StopHangs = false;
    c.setup(pc);
    const auto r = Run(c.m);
    ASSERT_EQ(r.size(), 2u) << c.name;
    EXPECT_EQ(r[1].Msg, c.msg) << c.name;
    EXPECT_FALSE(r[1].Success) << c.name;
    EXPECT_EQ(r[1].Host, c.host) << c.name;
    std::filesystem::remove_all(pc.Root);
  }
  // A host-name probe stops after the probes.
  SetUp();
  const auto r = Run(svGetHostName);
  EXPECT_EQ(r[1].Host, "pc1");
  EXPECT_TRUE(pc.Calls.empty());
}

}  // namespace
}  // namespace audit::testing
