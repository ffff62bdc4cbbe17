#include "platform/fsroot.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace platform {
namespace {

TEST(FsRoot, DefaultsToLiveRootAndScopesFixtureRoots) {
  EXPECT_TRUE(FsRootIsLive());
  EXPECT_EQ(RootedPath("/proc/cpuinfo"), "/proc/cpuinfo");
  {
    ScopedFsRoot root("/tmp/fixture/");
    EXPECT_FALSE(FsRootIsLive());
    EXPECT_EQ(RootedPath("/proc/cpuinfo"), "/tmp/fixture/proc/cpuinfo");
  }
  EXPECT_TRUE(FsRootIsLive());
}

TEST(FsRoot, MissingFileIsNotFoundWithPath) {
  ScopedFsRoot root(TRIVOK_SOURCE_DIR "/platform/tests/fixtures/host-dotted");
  std::string text;
  Status s = ReadRootedFile("/etc/nothing-here", &text);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_NE(s.message().find("/etc/nothing-here"), std::string::npos);
  EXPECT_TRUE(ReadRootedFile("/proc/sys/kernel/hostname", &text).ok());
  EXPECT_EQ(text, "web-01.example.org\n");
}

TEST(Paths, SafeComponentsAndJoins) {
  struct Case { const char* name; bool safe; };
  for (const Case& c : {Case{"PC01", true}, Case{"", false}, Case{"..", false}, Case{".", false},
                        Case{"a/b", false}, Case{"a\\b", false}, Case{"a\tb", false},
                        Case{"..x", true}}) {
    EXPECT_EQ(IsSafePathComponent(c.name), c.safe) << c.name;
  }
  EXPECT_EQ(JoinPath("/tmp/out/", "PC.scan"), "/tmp/out/PC.scan");
  EXPECT_EQ(JoinPath("/tmp/out", "PC.scan"), "/tmp/out/PC.scan");
  EXPECT_EQ(ToNativePath("Reports\\Rep_1.rep"), "Reports/Rep_1.rep");
}

}  // namespace
}  // namespace platform
