#include <gtest/gtest.h>

#include <chrono>

#include "platform/arp.h"
#include "platform/fsroot.h"
#include "test_support.h"

namespace {

TEST(Arp, MacTextCases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"aa:bb:cc:dd:ee:0f", "AA-BB-CC-DD-EE-0F"}, {"02:00:00:00:00:01", "02-00-00-00-00-01"},
      {"00:00:00:00:00:00", ""},                  {"aa:bb:cc:dd:ee", ""},
      {"aa-bb-cc-dd-ee-ff", ""},                  {"ag:bb:cc:dd:ee:ff", ""},
      {"aa:bb:cc:dd:ee:ff:", ""},                 {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::MacToHyphenText(c.in), c.out) << c.in;
  EXPECT_TRUE(platform::IsHyphenMac("02-00-00-00-00-01"));
  for (const char* bad : {"02-00-00-00-00-0a", "02:00:00:00:00:01", "../x", "02-00-00-00-00-01-", ""})
    EXPECT_FALSE(platform::IsHyphenMac(bad)) << bad;
}

TEST(Arp, TableKeepsCompleteEntriesOnly) {
  const auto entries = platform::ParseArpTable(
      "IP address HW type Flags HW address Mask Device\n"
      "10.0.0.7 0x1 0x0 00:00:00:00:00:00 * eth0\n"
      "10.0.0.8 0x1 0x2 aa:bb:cc:dd:ee:0f * eth0\n"
      "10.0.0.9 0x1 0xzz aa:bb:cc:dd:ee:10 * eth0\n"
      "garbage\n"
      "10.0.0.300 0x1 0x2 aa:bb:cc:dd:ee:11 * eth0\n"
      "10.0.0.10 0x1 0x6 aa:bb:cc:dd:ee:12 * eth1");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Address, "10.0.0.8");
  EXPECT_EQ(entries[0].Mac, "AA-BB-CC-DD-EE-0F");
  EXPECT_EQ(entries[1].Device, "eth1");
}

TEST(Arp, LoopbackFromTheFixtureTableOnly) {
  platform::ScopedFsRoot root(platform::testing::SourcePath("platform/tests/fixtures/arp"));
  EXPECT_EQ(platform::ArpLookup("10.0.0.8"), "AA-BB-CC-DD-EE-0F");
  EXPECT_EQ(platform::ArpLookup("10.0.0.7"), "");
  EXPECT_EQ(platform::ResolveMacAddress("127.0.0.1"), "02-00-00-00-00-01");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::ResolveMacAddress("127.0.0.2"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "no wait for loopback";
  EXPECT_EQ(platform::ResolveMacAddress("not an address"), "");
}

}  // namespace
