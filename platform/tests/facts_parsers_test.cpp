// Parsers of the proc and etc texts behind the operating-system, account and mount facts.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <iterator>
#include <random>

#include "platform/accounts.h"
#include "platform/devinfo.h"
#include "platform/mounts.h"
#include "platform/osinfo.h"
#include "platform/fsroot.h"
#include "platform/memstatus.h"
#include "platform/systime.h"
#include "platform/system.h"
#include "scoped_env.h"
#include "temp_tree.h"

namespace platform {
namespace {

TEST(FactParsers, KernelRelease) {
  struct Case { const char* release; uint32_t major, minor, patch; };
  const Case cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0}, {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153},
      {"6.18", 6, 18, 0},          {"4.19.0+", 4, 19, 0}, {"weird", 0, 0, 0}, {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    KernelInfo k;
    k.major = k.minor = k.patch = 99;
    ParseKernelRelease(c.release, &k);
    EXPECT_EQ(k.major, c.major) << c.release;
    EXPECT_EQ(k.minor, c.minor) << c.release;
    EXPECT_EQ(k.patch, c.patch) << c.release;
  }
  EXPECT_EQ(ArchitectureCode("x86_64"), 9);
  EXPECT_EQ(ArchitectureCode("i686"), 0);
  EXPECT_EQ(ArchitectureCode("aarch64"), 12);
  EXPECT_EQ(ArchitectureCode("riscv64"), 0xFFFF);
  EXPECT_FALSE(Is64BitMachine("armv7l"));
}

TEST(FactParsers, OsReleaseQuotingAndEscapes) {
  auto f = ParseOsRelease(
      "NAME='Alpine Linux'\n"
      "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"\n"
      "VERSION_ID=3.19.1\r\n"
      "  ID=alpine  \n"
      "# comment=1\n"
      "lower=no\n"
      "BROKEN=\"unterminated\n"
      "=nothing\n");
  EXPECT_EQ(f["NAME"], "Alpine Linux");
  EXPECT_EQ(f["PRETTY_NAME"], "Say \"hi\" \\ $x");
  EXPECT_EQ(f["VERSION_ID"], "3.19.1");
  EXPECT_EQ(f["ID"], "alpine");
  EXPECT_EQ(f.count("lower"), 0u);
  EXPECT_EQ(f.count("BROKEN"), 0u);
  EXPECT_EQ(f.size(), 4u);
}

TEST(FactParsers, ProductNamesCarryThePointRelease) {
  const std::map<std::string, std::string> debian = {
      {"NAME", "Debian GNU/Linux"}, {"VERSION_ID", "12"}, {"VERSION_CODENAME", "bookworm"},
      {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"}};
  const struct {
    std::map<std::string, std::string> rel;
    const char* debian_version;
    const char* name;
    const char* edition;
  } cases[] = {
      {debian, "12.11\n", "Debian GNU/Linux 12.11", "bookworm"},
      {debian, "", "Debian GNU/Linux 12", "bookworm"},
      {debian, "13.1\n", "Debian GNU/Linux 12", "bookworm"},          // another release's file
      {{{"NAME", "Ubuntu"}, {"VERSION_ID", "22.04"}}, "bookworm/sid\n", "Ubuntu 22.04", ""},
      {{{"NAME", "Fedora Linux"}, {"VERSION_ID", "40"}, {"VARIANT", "Workstation Edition"},
        {"VERSION_CODENAME", ""}},
       "", "Fedora Linux 40", "Workstation Edition"},
      {{{"NAME", "Arch Linux"}}, "", "Arch Linux", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OsProductNames n = OsProductNamesOf(c.rel, c.debian_version);
    EXPECT_EQ(n.name, c.name);
    EXPECT_EQ(n.edition, c.edition);
  }
}

// The creation time of a superblock mke2fs wrote (its clock fixed), as dumpe2fs reads it.
TEST(FactParsers, Ext4SuperblockCreationTime) {
  test::TempTree t;
  const std::string image = t.dir + "/fs.img";
  const std::string cmd = "E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext4 '" + image +
                          "' 1024 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "mke2fs missing";
  std::ifstream in(image, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 2048u);
  int64_t t0 = 0;
  ASSERT_TRUE(Ext4CreationTime(std::string_view(bytes).substr(1024, 1024), &t0));
  EXPECT_EQ(t0, 1700000000);
  std::string broken = bytes.substr(1024, 1024);
  broken[0x38] = 0;  // no magic
  EXPECT_FALSE(Ext4CreationTime(broken, &t0));
  EXPECT_FALSE(Ext4CreationTime(bytes.substr(1024, 100), &t0));
}

// Random superblocks and release texts: an answer or a refusal, never a read past the data
// (run under the sanitizers).
TEST(FactParsers, FuzzSuperblockAndReleaseTexts) {
  std::mt19937 rng(24);
  for (int round = 0; round < 2000; ++round) {
    std::string sb(rng() % 1100, '\0');
    for (char& c : sb) c = static_cast<char>(rng());
    if (sb.size() > 0x39 && rng() % 2) sb[0x38] = '\x53', sb[0x39] = '\xEF';
    int64_t t = 0;
    if (Ext4CreationTime(sb, &t)) {
      EXPECT_NE(t, 0);
    }
    std::string point(rng() % 12, '\0');
    for (char& c : point) c = "0123456789.\n x"[rng() % 15];
    const OsProductNames n = OsProductNamesOf({{"NAME", "N"}, {"VERSION_ID", point.substr(0, 2)}}, point);
    EXPECT_EQ(n.name.rfind("N", 0), 0u);
  }
}

// Under a fixture root: the root folder's birth time (as stat %W gives it) where the file
// system keeps one, else the installer's log, else the machine id; nothing at all is NotFound.
TEST(FactParsers, InstallTimeOfTheRootFileSystem) {
  test::TempTree t;
  t.Write("proc/self/mountinfo", "");
  struct statx sx {};
  const bool birth = statx(AT_FDCWD, t.dir.c_str(), 0, STATX_BTIME, &sx) == 0 &&
                     (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec > 0;
  ScopedFsRoot root(t.dir);
  int64_t when = 0;
  if (birth) {
    ASSERT_TRUE(ReadOsInstallTime(&when).ok());
    EXPECT_EQ(when, sx.stx_btime.tv_sec);
    return;
  }
  EXPECT_TRUE(ReadOsInstallTime(&when).IsNotFound());
  // The file system keeps no birth times, so the machine id answers with its modification time.
  auto set_mtime = [&](const std::string& rel, time_t secs) {
    const struct timespec times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (t.dir + "/" + rel).c_str(), times, 0), 0) << rel;
  };
  t.Write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  set_mtime("etc/machine-id", 1600000000);
  ASSERT_TRUE(ReadOsInstallTime(&when).ok());
  EXPECT_EQ(when, 1600000000);
  // The installer's log comes before the machine id.
  t.Write("var/log/installer/syslog", "Jan  5 10:00:00 main-menu: INFO\n");
  set_mtime("var/log/installer/syslog", 1500000000);
  ASSERT_TRUE(ReadOsInstallTime(&when).ok());
  EXPECT_EQ(when, 1500000000);
}

TEST(FactParsers, MeminfoAndProcessStatus) {
  MemoryInfo m;
  ASSERT_TRUE(ParseMeminfo("MemTotal: 1000 kB\nMemFree: 250 kB\n", &m).ok());
  EXPECT_EQ(m.avail_phys, 250u * 1024);  // old kernels: no MemAvailable, MemFree stands in
  EXPECT_EQ(m.load_percent, 75u);
  EXPECT_FALSE(ParseMeminfo("MemFree: 1 kB\n", &m).ok());
  EXPECT_EQ(ParseMeminfoValues("MemTotal:   8 kB\nHugePages_Total:  3\nBad: x\n"),
            (std::map<std::string, uint64_t>{{"MemTotal", 8192}, {"HugePages_Total", 3}}));

  ProcessIdentity id;
  ASSERT_TRUE(ParseProcessStatus("Name:\tx\nUid:\t1000\t0\t0\t0\nGid:\t100\t100\t100\t100\n"
                                 "Groups:\t4 24 27 \nCapEff:\t0000000000000401\n",
                                 &id)
                  .ok());
  EXPECT_EQ(id.real_uid, 1000u);
  EXPECT_EQ(id.effective_uid, 0u);
  EXPECT_EQ(id.effective_gid, 100u);
  EXPECT_EQ(id.groups, (std::vector<uint32_t>{4, 24, 27}));
  EXPECT_EQ(CapabilityNames(id.cap_effective),
            (std::vector<std::string>{"CAP_CHOWN", "CAP_NET_BIND_SERVICE"}));
  EXPECT_EQ(CapabilityNames(uint64_t{1} << 63), std::vector<std::string>{"CAP_63"});
  EXPECT_FALSE(ParseProcessStatus("Name:\tx\n", &id).ok());
}

// The kernel's CPU lists (online, present, cache siblings), one reader for all of them.
TEST(FactParsers, MemoryStatusOfMeminfoAndTheProcess) {
  test::TempTree t;
  t.Write("proc/meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 400 kB\n"
                          "SwapTotal: 300 kB\nSwapFree: 200 kB\n");
  t.Write("proc/self/status", "Name:\tx\nVmSize:\t  2048 kB\n");
  ScopedFsRoot root(t.dir);
  MemoryStatus m;
  ASSERT_TRUE(ReadMemoryStatus(&m).ok());
  EXPECT_EQ(m.memory_load, 60u);
  EXPECT_EQ(m.total_phys, 1000u * 1024);
  EXPECT_EQ(m.avail_phys, 400u * 1024);
  EXPECT_EQ(m.total_page_file, 1300u * 1024);
  EXPECT_EQ(m.avail_page_file, 600u * 1024);
  EXPECT_EQ(m.total_virtual, kUserAddressSpaceEnd);
  EXPECT_EQ(m.avail_virtual, kUserAddressSpaceEnd - 2048u * 1024);
}

// The local offset of a UTC instant follows the zone's rules; an instant no calendar can hold
// has none.
TEST(FactParsers, LocalOffsetOfAnInstant) {
  {
    testing::ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    int32_t offset = 0;
    ASSERT_TRUE(LocalOffsetAtUtc(1767225600, &offset));  // 2026-01-01
    EXPECT_EQ(offset, 3600);
    ASSERT_TRUE(LocalOffsetAtUtc(1782864000, &offset));  // 2026-07-01
    EXPECT_EQ(offset, 7200);
    offset = 99;
    EXPECT_FALSE(LocalOffsetAtUtc(INT64_MAX, &offset));
    EXPECT_EQ(offset, 99);
  }
  tzset();
}

TEST(FactParsers, CpuLists) {
  struct Case {
    const char* text;
    std::vector<uint32_t> cpus;
  };
  const Case cases[] = {
      {"0-3,5\n", {0, 1, 2, 3, 5}}, {"7", {7}},           {" 2-3 , 6 ", {2, 3, 6}},
      {"", {}},                    {"3-1,x,4-,8", {8}},  {"0-1,,9", {0, 1, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCpuList(c.text), c.cpus) << c.text;
    EXPECT_EQ(CountCpuList(c.text), c.cpus.size()) << c.text;
  }
  // A huge range is counted in full but listed only up to the limit.
  EXPECT_EQ(CountCpuList("0-99999"), 100000u);
  EXPECT_EQ(ParseCpuList("0-99999").size(), 4096u);
  EXPECT_EQ(ParseCpuList("0-4294967295", 3), (std::vector<uint32_t>{0, 1, 2}));
}

// The online processors and the mount table are read once per check period; outside
// periods at every call.
TEST(FactParsers, StepFactsOncePerCheckPeriod) {
  test::TempTree t;
  auto write = [&](const char* cpus, const char* mount_point) {
    t.Write("sys/devices/system/cpu/online", cpus);
    t.Write("proc/self/mountinfo",
            std::string("28 1 8:5 / ") + mount_point + " rw - ext4 /dev/sda5 rw\n");
  };
  auto mount_point = [] {
    std::vector<MountEntry> m;
    return ReadMountinfo(&m).ok() && m.size() == 1 ? m[0].mount_point : std::string("?");
  };
  write("0-3\n", "/");
  ScopedFsRoot root(t.dir);
  EXPECT_EQ(OnlineProcessorCount(), 4u);
  {
    ScopedCheckPeriods scan;
    EXPECT_EQ(OnlineProcessorCount(), 4u);
    EXPECT_EQ(mount_point(), "/");
    write("0-7\n", "/srv");
    EXPECT_EQ(OnlineProcessorCount(), 4u);  // the same step
    EXPECT_EQ(mount_point(), "/");
    NextCheckPeriod();
    EXPECT_EQ(OnlineProcessorCount(), 8u);
    EXPECT_EQ(mount_point(), "/srv");
  }
  write("0\n", "/home");
  EXPECT_EQ(OnlineProcessorCount(), 1u);
  EXPECT_EQ(mount_point(), "/home");
  ScopedFsRoot none(t.dir + "/sys");
  EXPECT_EQ(OnlineProcessorCount(), 0u);
  std::vector<MountEntry> m(1);
  EXPECT_TRUE(ReadMountinfo(&m).IsNotFound());
  EXPECT_TRUE(m.empty());
}

// The frequencies of the present processors below a fixture root; a processor without
// cpufreq files has zeros.
TEST(FactParsers, ProcessorFrequencies) {
  test::TempTree t;
  t.Write("sys/devices/system/cpu/present", "0-1\n");
  t.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3600000\n");
  t.Write("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "1200500\n");
  t.Write("sys/devices/system/cpu/cpu0/cpufreq/scaling_max_freq", "3000000\n");
  ScopedFsRoot root(t.dir);
  const std::vector<ProcessorFrequency> f = ReadProcessorFrequencies();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].max_mhz, 3600u);
  EXPECT_EQ(f[0].current_mhz, 1200u);
  EXPECT_EQ(f[0].limit_mhz, 3000u);
  EXPECT_EQ(f[1].number, 1u);
  EXPECT_EQ(f[1].max_mhz, 0u);
  ScopedFsRoot empty(t.dir + "/sys");
  EXPECT_TRUE(ReadProcessorFrequencies().empty());
}

TEST(FactParsers, MountinfoEscapesAndShortLines) {
  auto m = ParseMountinfo(
      "36 35 98:0 /mnt1 /mnt/with\\040blank\\011tab rw,noatime master:1 - ext3 /dev/root rw\n"
      "37 35 98:1 / /x rw - \n"
      "38 35 0:5 / /y rw shared:2 shared:3 - tmpfs none rw\n");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].root, "/mnt1");
  EXPECT_EQ(m[0].mount_point, "/mnt/with blank\ttab");
  EXPECT_EQ(m[0].fs_type, "ext3");
  EXPECT_EQ(m[0].major, 98u);
  EXPECT_EQ(m[1].fs_type, "tmpfs");
  EXPECT_EQ(m[1].source, "none");
  EXPECT_TRUE(DrivesOfMounts(m).empty());  // a bind of /mnt1 and a pseudo file system
}

TEST(FactParsers, EnvironmentStringsExpandAsWindowsDoes) {
  setenv("TRIVOK_EXPAND", "v", 1);
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"%TRIVOK_EXPAND%\\x", "v\\x"},          {"%trivok_expand%", "v"},
      {"100% %TRIVOK_EXPAND%", "100% v"},       {"%NOT_SET_HERE%", "%NOT_SET_HERE%"},
      {"%%TRIVOK_EXPAND%%", "%v%"},            {"50%", "50%"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(ExpandEnvironmentStrings(c.in, &out, 4096)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  EXPECT_FALSE(ExpandEnvironmentStrings("%TRIVOK_EXPAND%%TRIVOK_EXPAND%", &out, 1));
  EXPECT_EQ(out, "%TRIVOK_EXPAND%%TRIVOK_EXPAND%");
  unsetenv("TRIVOK_EXPAND");
  EXPECT_EQ(SystemErrorMessage(13), "Permission denied");
}

// user-dirs.dirs: "$HOME/..." and absolute values hold (without a trailing slash); a relative
// or empty value, or none, gives the default below the home folder.
TEST(FactParsers, UserFoldersOfUserDirs) {
  test::TempTree t;
  t.Write(".config/user-dirs.dirs",
          "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
          "XDG_DOCUMENTS_DIR=\"/data/docs/\"\nXDG_MUSIC_DIR=\"relative/music\"\n"
          "XDG_PICTURES_DIR=\"\"\n");
  testing::ScopedEnv home("HOME", t.dir);
  testing::ScopedEnv config("XDG_CONFIG_HOME", "");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kDesktop), t.dir + "/Schreibtisch");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kDocuments), "/data/docs");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kMusic), t.dir + "/Music");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kPictures), t.dir + "/Pictures");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kVideos), t.dir + "/Videos");
}

// Nowhere a printer could come from (no server, client.conf, lpoptions, scheduler socket or
// DNS-SD daemon below the root): no destinations, and libcups is never loaded.
TEST(CupsDestinations, WithoutASourceLibcupsStaysUnloaded) {
  testing::ScopedEnv server("CUPS_SERVER", ""), server_root("CUPS_SERVERROOT", "");
  test::TempTree t;
  t.Write("etc/cups/cupsd.conf", "Listen /run/cups/cups.sock\n");  // installed, not running
  ScopedFsRoot root(t.dir);
  EXPECT_TRUE(ListCupsDestinations().empty());
  EXPECT_EQ(dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
}  // namespace platform
