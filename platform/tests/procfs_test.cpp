/*
 * Checks the readers of Linux process and machine facts. The stat and maps parsers get their text
 * straight from the test, while the other readers work on a small proc and sys tree below a
 * temporary directory. A ScopedFsRoot makes that directory the root the readers look under, so it
 * has to be alive while they run.
 */
#include "platform/procfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fsroot.h"
#include "test_support.h"

namespace platform {
namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// reader can open it at once. Parent folders are made first because an ofstream does not create
// them.
void Put(const std::string& root, const std::string& rel, const std::string& text) {
  const std::filesystem::path p = std::filesystem::path(root) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(ProcStat, NamesWithBlanksAndParentheses) {
  // The name ends at the last closing parenthesis, not the first, so the second case gives "a) (b
  // c" with the state R right after it. With the pid as field 1, utime is field 14 and starttime
  // field 22: 77 and 12 in the first case.
  const struct {
    const char* text;
    const char* comm;
    char state;
    uint32_t ppid;
    uint64_t utime, starttime;
  } cases[] = {
      {"1 (systemd) S 0 1 1 0 -1 4194560 1 2 3 4 77 9 0 0 20 0 1 0 12 100 3", "systemd", 'S', 0,
       77, 12},
      {"42 (a) (b c) R 7 42 42 0 -1 0 0 0 0 0 5 6 0 0 20 0 2 0 99 1 1", "a) (b c", 'R', 7, 5, 99},
  };
  for (const auto& c : cases) {
    ProcStat st;
    ASSERT_TRUE(ParseProcStat(c.text, &st).ok()) << c.text;
    EXPECT_EQ(st.comm, c.comm);
    EXPECT_EQ(st.state, c.state);
    EXPECT_EQ(st.ppid, c.ppid);
    EXPECT_EQ(st.utime, c.utime);
    EXPECT_EQ(st.starttime, c.starttime);
  }
  ProcStat st;
  EXPECT_FALSE(ParseProcStat("12 (short) S 1 2", &st).ok());
  EXPECT_FALSE(ParseProcStat("garbage", &st).ok());
}

TEST(ProcMaps, FileMappingsMergedPerFile) {
  std::vector<ProcModule> mods;
  ASSERT_TRUE(ParseProcMaps("55d0-55e0 r--p 00000000 08:01 10 /usr/bin/my prog\n"
                            "55e0-5600 r-xp 00001000 08:01 10 /usr/bin/my prog\n"
                            "7f00-7f10 rw-p 00000000 00:00 0 \n"
                            "7f10-7f20 r--p 00000000 00:00 0 [heap]\n"
                            "7f20-7f30 r-xp 00000000 08:01 11 /lib/libc.so.6\n",
                            &mods)
                  .ok());
  // The unnamed mapping and [heap] have no file behind them and give no module.
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0].path, "/usr/bin/my prog");
  EXPECT_EQ(mods[0].base, 0x55d0u);
  // Two adjoining ranges of one file become one module: 0x5600 - 0x55d0 = 0x30.
  EXPECT_EQ(mods[0].size, 0x30u);
  EXPECT_EQ(mods[1].path, "/lib/libc.so.6");
}

TEST(ProcFacts, ModulesStatAndPowerOfAFixture) {
  testing::TempDir d;
  Put(d.path(), "proc/modules",
      "ext4 1036288 1 - Live 0x0\nmbcache 16384 2 ext4,jbd2, Live 0x0\n"
      "short 8192 0 -\nshorter 4096 0\nbroken 1\n");
  Put(d.path(), "proc/stat", "cpu  1 2 3 4 5 6 7 8 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\nbtime 1700000000\n");
  Put(d.path(), "sys/class/power_supply/AC/type", "Mains\n");
  Put(d.path(), "sys/class/power_supply/AC/online", "0\n");
  Put(d.path(), "sys/class/power_supply/BAT0/type", "Battery\n");
  Put(d.path(), "sys/class/power_supply/BAT0/capacity", "20\n");
  Put(d.path(), "sys/class/power_supply/BAT0/status", "Charging\n");
  ScopedFsRoot root(d.path());
  std::vector<KernelModule> mods;
  ASSERT_TRUE(ListKernelModules(&mods).ok());
  ASSERT_EQ(mods.size(), 4u);
  // The comma after the last user must not add an empty third name.
  EXPECT_EQ(mods[1].used_by, (std::vector<std::string>{"ext4", "jbd2"}));
  EXPECT_EQ(mods[1].state, "Live");
  // Lines cut short keep what they have; one without its use count is no module.
  for (size_t i : {2u, 3u}) {
    EXPECT_TRUE(mods[i].used_by.empty()) << mods[i].name;
    EXPECT_EQ(mods[i].state, "") << mods[i].name;
  }
  EXPECT_EQ(mods[2].size, 8192u);
  EXPECT_EQ(mods[3].name, "shorter");
  SystemStat st;
  ASSERT_TRUE(ReadSystemStat(&st).ok());
  EXPECT_EQ(st.boot_time, 1700000000);
  // The "cpu" line is the sum over the processors and does not count as one itself.
  ASSERT_EQ(st.cpus.size(), 1u);
  EXPECT_EQ(st.cpus[0].idle, 4u);
  PowerStatus ps;
  ReadPowerStatus(&ps);
  EXPECT_EQ(ps.ac_line_status, 0);
  EXPECT_EQ(ps.battery_life_percent, 20);
  EXPECT_EQ(ps.battery_flag, 2 | 8);  // low, charging
}

// With nothing under the root, the battery fields take the Win32 codes for "no battery" (128) and
// "unknown" (255 and 0xFFFFFFFF), and mains power is assumed.
TEST(ProcFacts, MachineWithoutBatteryAnswersAsWindows) {
  testing::TempDir d;
  ScopedFsRoot root(d.path());
  PowerStatus ps;
  ReadPowerStatus(&ps);
  EXPECT_EQ(ps.ac_line_status, 1);
  EXPECT_EQ(ps.battery_flag, 128);
  EXPECT_EQ(ps.battery_life_percent, 255);
  EXPECT_EQ(ps.battery_life_time, 0xFFFFFFFFu);
  EXPECT_EQ(ReadUidMin(), 1000u);
}

}  // namespace
}  // namespace platform
