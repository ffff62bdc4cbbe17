#include "collectors/Sorvik_Windows.h"
#include "collectors/Sorvik_Routines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

TSID Sid(uint8_t authority, std::vector<uint32_t> subs) {
  TSID s(8 + 4 * subs.size(), 0);
  s[0] = 1;
  s[1] = static_cast<uint8_t>(subs.size());
  s[7] = authority;
  for (size_t i = 0; i < subs.size(); ++i)
    for (int b = 0; b < 4; ++b) s[8 + 4 * i + b] = static_cast<uint8_t>(subs[i] >> (8 * b));
  return s;
}

TEST(Windows, SidTexts) {
  EXPECT_EQ(SIDToText(Sid(5, {32, 544})), "S-1-5-32-544");
  EXPECT_EQ(SIDToText(Sid(0, {0})), "S-1-0-0");
  EXPECT_EQ(SIDToText(Sid(5, {21, 4000000000u, 1, 2, 500})), "S-1-5-21-4000000000-1-2-500");
  TSID bad = Sid(5, {32, 544});
  bad[0] = 2;  // wrong revision
  EXPECT_EQ(SIDToText(bad), "");
  EXPECT_EQ(SIDToText(TSID{1, 2, 0, 0}), "");  // too short for what it counts
  EXPECT_EQ(SIDToStr(bad), "S-1-5-32-544");    // no validity test

  EXPECT_EQ(TextToSID("S-1-5-32-544"), Sid(5, {32, 544}));
  EXPECT_EQ(TextToSID("S-1-261-x"), Sid(5, {0}));  // authority modulo 256, unparsable 0
  EXPECT_EQ(TextToSID("S-1-5-1-2-3-4-5-6-7-8"), Sid(5, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(TextToSID("S-1-5-1-2-3-4-5-6-7-8-9").empty());  // nine sub-authorities
  EXPECT_EQ(SIDToText(TextToSID("S-1-5-21-1-2-3-1001")), "S-1-5-21-1-2-3-1001");
}

TEST(Windows, UnboundFacilitiesAnswerAsWindowsWithoutThem) {
  EXPECT_FALSE(IsWow64());
  EXPECT_FALSE(InitNetAPI());
  EXPECT_FALSE(InitNativeAPI());
  EXPECT_FALSE(InitPSAPI());
  EXPECT_EQ(GetDPIAwarenessContextKind(0), TDpiAwareness::dpiUnavailable);
  EXPECT_EQ(GetProcessDPIAwarenessLevel(0), TDpiAwareness::dpiUnavailable);
}

TEST(Windows, TerminalServicesNeedASessionSource) {
  platform::testing::TempDir dir;
  const std::string& root = dir.path();
  {
    platform::ScopedFsRoot fs(root);
    EXPECT_FALSE(TerminalServicesAvailable());
    std::filesystem::create_directories(root + "/run/systemd/system");
    EXPECT_TRUE(TerminalServicesAvailable());
  }
}

TEST(Windows, ClockAndMachineFacts) {
  const uint64_t a = TickCount64();
  usleep(2000);
  const uint64_t b = TickCount64();
  EXPECT_GE(b, a + 2);
  std::string uptime = test::PeerOutput("cut -d' ' -f1 /proc/uptime");
  if (!uptime.empty()) {
    EXPECT_NEAR(static_cast<double>(b) / 1000, std::stod(uptime), 5.0);
  }

  TSystemInfo info;
  GetNativeSysInfo(info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(info.dwPageSize, static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
  std::string nproc = test::PeerOutput("getconf _NPROCESSORS_ONLN");
  if (!nproc.empty()) {
    EXPECT_EQ(info.dwNumberOfProcessors, std::stoul(nproc));
  }
}

}  // namespace
}  // namespace sorvik
