// The memory collector: figures from a fixture /proc, and agreement with this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "collectors/ORU_CPU.h"
#include "collectors/ORU_Memory.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"

namespace sorvik {
namespace {

TEST(MemoryCollector, FiguresFromMeminfo) {
  const std::string root = std::filesystem::temp_directory_path().string() + "/trivok-mem-root-" + std::to_string(getpid());
  std::filesystem::create_directories(root + "/proc/self");
  std::filesystem::create_directories(root + "/proc/sys/vm");
  auto write = [&](const std::string& rel, const char* text) {
    FILE* f = fopen((root + rel).c_str(), "w");
    fputs(text, f);
    fclose(f);
  };
  write("/proc/meminfo",
        "MemTotal:       16777216 kB\nMemFree:         1000000 kB\n"
        "MemAvailable:    4194304 kB\nSwapTotal:       2097152 kB\nSwapFree:        1048576 kB\n");
  write("/proc/self/status", "Name:\ttest\nVmPeak:\t 9000 kB\nVmSize:\t    8192 kB\n");
  write("/proc/sys/vm/mmap_min_addr", "65536\n");
  platform::ScopedFsRoot fs(root);
  TSorvik_Memory m;
  m.RefreshData(TScanObjects::All());
  EXPECT_TRUE(m.DataAvailable());
  EXPECT_EQ(m.PhysicalTotal(), 17179869184);
  EXPECT_EQ(m.PhysicalFree(), 4294967296);
  EXPECT_EQ(m.PageFileTotal(), 17179869184 + 2147483648);
  EXPECT_EQ(m.PageFileFree(), 4294967296 + 1073741824);
  EXPECT_EQ(m.MemoryLoad(), 75);
  EXPECT_EQ(m.VirtualTotal(), 0x7FFFFFFFF000);
  EXPECT_EQ(m.VirtualFree(), 0x7FFFFFFFF000 - 8192 * 1024);
  EXPECT_EQ(m.MinAppAddress(), 65536);
  EXPECT_EQ(m.MaxAppAddress(), 0x7FFFFFFFEFFF);
  m.Clear();  // keeps the values
  EXPECT_EQ(m.PhysicalTotal(), 17179869184);
  std::filesystem::remove_all(root);
}

TEST(MemoryCollector, MissingMeminfoLeavesPhysicalFiguresZero) {
  const std::string root = std::filesystem::temp_directory_path().string() + "/trivok-mem-none-" + std::to_string(getpid());
  std::filesystem::create_directories(root);
  platform::ScopedFsRoot fs(root);
  TSorvik_Memory m;
  m.RefreshData(TScanObjects::All());
  EXPECT_EQ(m.PhysicalTotal(), 0);
  EXPECT_EQ(m.MemoryLoad(), 0);
  EXPECT_EQ(m.VirtualTotal(), 0x7FFFFFFFF000);
}

TEST(MemoryCollector, AgreesWithThisMachine) {
  TSorvik_Memory m;
  m.RefreshData(TScanObjects::All());
  std::istringstream in(test::PeerOutput("grep '^MemTotal:' /proc/meminfo"));
  std::string key;
  long long kb = 0;
  in >> key >> kb;
  EXPECT_EQ(m.PhysicalTotal(), kb * 1024);
  EXPECT_EQ(std::to_string(m.PageSize()), test::PeerOutput("getconf PAGESIZE"));
  EXPECT_GE(m.MemoryLoad(), 0);
  EXPECT_LE(m.MemoryLoad(), 100);
  EXPECT_LE(m.PhysicalFree(), m.PhysicalTotal());
  EXPECT_GT(m.VirtualFree(), 0);
  EXPECT_LT(m.VirtualFree(), m.VirtualTotal());
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

TEST(MemoryStorage, RoundTripAndMissingArea) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/trivok-mem-sif-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/data.sif";
  TSorvik_Memory live;
  live.RefreshData(TScanObjects::All());
  bool header = true;
  live.SaveToStorage(file, header);
  TSorvik_Memory stored;
  bool rh = true;
  ASSERT_TRUE(stored.LoadFromStorage(file, rh));
  EXPECT_TRUE(stored.DataAvailable());
  EXPECT_EQ(stored.PhysicalTotal(), live.PhysicalTotal());
  EXPECT_EQ(stored.VirtualFree(), live.VirtualFree());
  EXPECT_EQ(stored.MaxAppAddress(), live.MaxAppAddress());
  EXPECT_EQ(stored.PageSize(), live.PageSize());
  EXPECT_EQ(stored.MemoryLoad(), live.MemoryLoad());

  // A compound file written by another collector only: False, values kept.
  const std::string other = dir + "/cpu-only.sif";
  TSorvik_CPU cpu;
  cpu.RefreshData(TScanObjects::All());
  bool wh = true;
  cpu.SaveToStorage(other, wh);
  rh = false;
  EXPECT_FALSE(stored.LoadFromStorage(other, rh));
  EXPECT_EQ(stored.PhysicalTotal(), live.PhysicalTotal());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sorvik
