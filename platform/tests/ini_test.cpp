#include "platform/ini.h"

#include <gtest/gtest.h>

#include "platform/logfile.h"
#include "platform/sysunit.h"
#include "test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

TEST(IniFile, ReadsWindowsStyleText) {
  IniFile ini;
  ini.LoadText(
      "\xEF\xBB\xBF; comment\r\n[Pellith]\r\n ServerName = scans.example \r\n"
      "ServerPort=2121\r\nPassiveMode=1\r\nTLS=true\r\nUserName=\"a b\"\r\n"
      "ServerPort=99\r\nBad=12x\r\nHex=0x1F\r\n[Other]\r\nServerName=x\r\n");
  EXPECT_EQ(ini.ReadString("pellith", "servername", "d"), "scans.example");
  EXPECT_EQ(ini.ReadInteger("Pellith", "ServerPort", 21), 2121);  // first of two wins
  EXPECT_TRUE(ini.ReadBool("Pellith", "PassiveMode", false));
  EXPECT_TRUE(ini.ReadBool("Pellith", "TLS", false));
  EXPECT_EQ(ini.ReadString("Pellith", "UserName", ""), "a b");
  EXPECT_EQ(ini.ReadInteger("Pellith", "Bad", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Pellith", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadString("Pellith", "Missing", "def"), "def");
  EXPECT_FALSE(ini.HasKey("Pellith", "Missing"));
  EXPECT_EQ(ini.ReadString("Other", "ServerName", ""), "x");
}

TEST(IniFile, MissingFileIsNotFound) {
  IniFile ini;
  EXPECT_TRUE(ini.Load("/nonexistent/dir/x.ini").IsNotFound());
}

TEST(LogFile, AppendsLinesAndNeverFollowsALink) {
  testing::TempDir temp;
  const std::string& dir = temp.path();
  ASSERT_TRUE(AppendLogLine(dir + "/a.log", "one").ok());
  ASSERT_TRUE(AppendLogLine(dir + "/a.log", "two").ok());
  std::ifstream in(dir + "/a.log");
  std::string l1, l2;
  std::getline(in, l1);
  std::getline(in, l2);
  EXPECT_EQ(l1.substr(0, 1), "[");
  EXPECT_EQ(l1.substr(l1.size() - 5), "] one");
  EXPECT_EQ(l2.substr(l2.size() - 5), "] two");
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/link.log").c_str()), 0);
  EXPECT_FALSE(AppendLogLine(dir + "/link.log", "x").ok());
  struct stat st;
  EXPECT_NE(stat((dir + "/target").c_str(), &st), 0);
}

TEST(ServiceUnit, RendersQuotedExecAndRefusesControlCharacters) {
  ServiceUnit u;
  u.name = "RemoteTrivok";
  u.description = "Malvorns Trivok Service.";
  u.exec_path = "/opt/tri vok/trivoksrv";
  u.args = {"100%"};
  u.service_lines = {"LogsDirectory=RemoteTrivok"};
  std::string text;
  ASSERT_TRUE(RenderServiceUnit(u, &text).ok());
  EXPECT_NE(text.find("ExecStart=\"/opt/tri vok/trivoksrv\" \"100%%\"\n"), std::string::npos);
  EXPECT_NE(text.find("Type=exec\n"), std::string::npos);
  EXPECT_NE(text.find("Restart=no\n"), std::string::npos);
  EXPECT_NE(text.find("LogsDirectory=RemoteTrivok\n"), std::string::npos);
  EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
  u.description = "x\nExecStartPre=/bin/evil";
  EXPECT_FALSE(RenderServiceUnit(u, &text).ok());

  testing::TempDir temp;
  const char* tmpl = temp.path().c_str();
  u.description = "d";
  ASSERT_TRUE(InstallServiceUnit(u, tmpl, false).ok());
  struct stat st;
  EXPECT_EQ(stat((std::string(tmpl) + "/RemoteTrivok.service").c_str(), &st), 0);
  EXPECT_TRUE(UninstallServiceUnit("RemoteTrivok", tmpl, false).ok());
  EXPECT_NE(stat((std::string(tmpl) + "/RemoteTrivok.service").c_str(), &st), 0);
  EXPECT_TRUE(UninstallServiceUnit("RemoteTrivok", tmpl, false).ok());
}

}  // namespace
}  // namespace platform
