// Parsers of the proc and etc texts behind the operating-system, account and mount facts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/accounts.h"
#include "platform/mounts.h"
#include "platform/osinfo.h"
#include "platform/system.h"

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

TEST(FactParsers, MeminfoAndProcessStatus) {
  MemoryInfo m;
  ASSERT_TRUE(ParseMeminfo("MemTotal: 1000 kB\nMemFree: 250 kB\n", &m).ok());
  EXPECT_EQ(m.avail_phys, 250u * 1024);  // old kernels: no MemAvailable, MemFree stands in
  EXPECT_EQ(m.load_percent, 75u);
  EXPECT_FALSE(ParseMeminfo("MemFree: 1 kB\n", &m).ok());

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

}  // namespace
}  // namespace platform
