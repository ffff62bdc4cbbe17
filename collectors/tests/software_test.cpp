#include "collectors/ORU_Software.h"

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace sorvik {
namespace {

const std::string kFixture =
    std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/registry/software.reg";

std::vector<std::string> Names(const TSorvik_Software& s) {
  std::vector<std::string> n;
  for (int i = 0; i < s.Count(); ++i) n.push_back(s.GetIR(i).Name);
  return n;
}

TEST(InstallDate, ParsesYearMonthDay) {
  TDateTime d = 0;
  ASSERT_TRUE(TryEncodeDate(2023, 7, 15, d));
  struct Case {
    const char* text;
    TDateTime want;
  } cases[] = {{"20230715", d}, {"2023", 0}, {"", 0}, {"20230230", 0}, {"2023x715", 0},
               {"202307151200", d}};
  for (const Case& c : cases) EXPECT_EQ(ParseInstallDate(c.text), c.want) << c.text;
}

TEST(Software, DefaultFiltersAndAddByName) {
  platform::ScopedRegistryFixture reg(kFixture);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  TSorvik_Software s;
  s.RefreshData();
  EXPECT_TRUE(s.DataAvailable());
  // Components and recognised security updates are left out; a knowledge-base link without
  // ReleaseType is no security update; an entry without DisplayName is none.
  EXPECT_EQ(Names(s), (std::vector<std::string>{"TOOL", "ZeroDate", "Hotfix KB2", "Odd Types",
                                                "User Only"}));
  // The later entry with a date replaced the first in its place; the user's entry of the
  // same name has no date of its own and did not.
  const TInstallRecord tool = s.GetIR(0);
  EXPECT_EQ(tool.Version, "2.0");
  EXPECT_EQ(tool.Uninstall, "C:\\Tool\\uninst.exe");
  TDateTime d = 0;
  ASSERT_TRUE(TryEncodeDate(2023, 7, 15, d));
  EXPECT_EQ(tool.InstallDate, d);
  EXPECT_FALSE(tool.NoRemove);
  // An impossible date without a last-write time gives 0; values of other types count as
  // missing instead of ending the refresh.
  EXPECT_EQ(s.GetIR(1).InstallDate, 0);
  EXPECT_EQ(s.GetIR(3).Uninstall, "");
  EXPECT_EQ(s.GetIR(3).InstallSource, "");
  EXPECT_FALSE(s.GetIR(3).SystemComponent);
  EXPECT_EQ(s.GetIR(99).Name, "");
  // An empty or "blank" default value names the key itself; equal lines are kept once.
  EXPECT_EQ(s.AppPaths(), (std::vector<std::string>{"C:\\Bar\\bar.exe=C:\\Bar", "FOO.EXE=c:\\foo",
                                                    "zed.exe="}));
  s.SetLegal(0, true);
  EXPECT_TRUE(s.GetIR(0).Legal);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_TRUE(s.AppPaths().empty());
}

TEST(Software, LastWriteTimeWhenTheDateIsNoDate) {
  platform::ScopedRegistryFixture reg(
      "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A]\n"
      "!lastwrite=133350000000000000\n\"DisplayName\"=\"Tool\"\n\"InstallDate\"=\"2023\"\n",
      platform::ScopedRegistryFixture::From::kText);
  TSorvik_Software s;
  s.RefreshData();
  ASSERT_EQ(s.Count(), 1);
  EXPECT_EQ(s.GetIR(0).InstallDate, FileTimeToDateTime(platform::U64ToFileTime(133350000000000000ull), false));
  EXPECT_NE(s.GetIR(0).InstallDate, 0);
}

TEST(Software, OptionsListComponentsUpdatesAndActiveSetup) {
  platform::ScopedRegistryFixture reg(kFixture);
  TSorvik_Software s;
  s.SystemComponents = true;
  s.SecurityUpdates = true;
  s.RefreshData();
  EXPECT_EQ(Names(s), (std::vector<std::string>{"TOOL", "ZeroDate", "Hidden component",
                                                "Security Update for Thing (KB1)", "Hotfix KB2",
                                                "Hotfix KB3", "Odd Types", "Setup Part",
                                                "User Only"}));
  // The Active Setup "Tool" (no date) never replaced the listed program.
  EXPECT_EQ(s.GetIR(0).Version, "2.0");
  EXPECT_EQ(s.GetIR(7).Uninstall, "C:\\Setup\\part.exe");
  EXPECT_TRUE(s.GetIR(7).SystemComponent);
  EXPECT_TRUE(s.GetIR(3).SecurityUpdate);
  EXPECT_TRUE(s.GetIR(5).SecurityUpdate);
  EXPECT_FALSE(s.GetIR(4).SecurityUpdate);
}

TEST(Software, NoKeysGiveAnEmptyList) {
  platform::ScopedRegistryFixture reg("", platform::ScopedRegistryFixture::From::kText);
  TSorvik_Software s;
  s.RefreshData();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_TRUE(s.DataAvailable());
}

}  // namespace
}  // namespace sorvik
