/*
 * Runs the memory and CPU section writers against a made-up machine and reads their output back as
 * named rows. A test first prepares the source, a temporary proc tree or a CPUID source, and
 * installs it through a scoped object that must stay alive while the writer runs. It then gives
 * the writer a ScanContext over a StringOutput and parses the result with Sections. The last test
 * installs no replacement, so its expected values come from the running system.
 */
#include "scan/CPUMemorySections.h"

#include <gtest/gtest.h>

#include <fstream>

#include "collectors/ORU_CPU.h"
#include "platform/cpuid.h"
#include "platform/fsroot.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::Sections;
using testing::Value;

using testing::StringOutput;
using testing::TempDir;

// The parent folders are made first because ofstream does not create them. The temporary stream
// closes at the end of its statement, so the data is in the file before a scan reads it.
void Write(const std::string& root, const std::string& rel, const std::string& data) {
  const std::filesystem::path p = std::filesystem::path(root) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

TEST(ScanMemory, SizesInMiB) {
  // The division rounds down: 17179869184 / 1048576 is exactly 16384, while 1048575 is one byte
  // short of a MiB and gives 0.
  EXPECT_EQ(BytesToMiBText(17179869184), "16384");
  EXPECT_EQ(BytesToMiBText(1048575), "0");
  EXPECT_EQ(BytesToMiBText(1048576), "1");
  TempDir dir;
  // These values are in kB, so 16777216 / 1024 gives 16384, and 1048575 / 1024 is cut to 1023.
  // With no swap, the page file total equals the physical total.
  Write(dir.path(), "proc/meminfo",
        "MemTotal:       16777216 kB\nMemAvailable:    1048575 kB\n"
        "SwapTotal:       0 kB\nSwapFree:       0 kB\n");
  Write(dir.path(), "proc/self/status", "VmSize:\t 1024 kB\n");
  platform::ScopedFsRoot root(dir.path());
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  ScanMemory(ctx);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 1u);
  const ScanSection& s = secs[0];
  EXPECT_EQ(s.name, "MEMORY");
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(Value(s, "POS"), "1");
  EXPECT_EQ(Value(s, "PHYSICALTOTAL"), "16384");
  EXPECT_EQ(Value(s, "PHYSICALFREE"), "1023");
  EXPECT_EQ(Value(s, "PAGEFILETOTAL"), "16384");
  EXPECT_EQ(Value(s, "VIRTUALTOTAL"), "134217727");
  // The VmSize of 1024 kB is 1 MiB, so the free value lies one below the total: 134217727 - 1 =
  // 134217726.
  EXPECT_EQ(Value(s, "VIRTUALFREE"), "134217726");
  EXPECT_EQ(Value(s, "PAGESIZE"), std::to_string(sysconf(_SC_PAGESIZE)));
}

TEST(ScanCPU, SectionsOfARecordedProcessor) {
  std::string dump;
  ASSERT_TRUE(platform::ReadWholeFile(std::string(TRIVOK_SOURCE_DIR) +
                                          "/collectors/tests/fixtures/cpuid/intel-i7-6900k.txt",
                                      &dump)
                  .ok());
  std::shared_ptr<platform::RecordedCpuid> rec;
  ASSERT_TRUE(platform::RecordedCpuid::Parse(dump, &rec).ok());
  TempDir dir;
  platform::ScopedFsRoot root(dir.path());
  platform::ScopedCpuidSource src(rec);
  for (bool features : {true, false}) {
    StringOutput out;
    ScanContext ctx(out);
    ctx.Options = TScanOptions{};
    // The value 3 sets bits 0 and 1, and 1 leaves bit 1 clear. The CPU section must be the same in
    // both passes; only CPU_FEATURES depends on bit 1.
    ctx.Options.Main = features ? 3u : 1u;
    ScanCPU(ctx);
    const auto secs = Sections(ctx);
    ASSERT_EQ(secs.size(), features ? 2u : 1u);
    const ScanSection& c = secs[0];
    EXPECT_EQ(c.name, "CPU");
    EXPECT_EQ(c.fields.size(), 17u);
    EXPECT_EQ(Value(c, "VENDOR"), "Intel Corporation");
    EXPECT_EQ(Value(c, "CPUNAME"), "Core i7-6900K");
    EXPECT_EQ(Value(c, "CODENAME"), "Broadwel E, EP, EX (14 nm)");
    EXPECT_EQ(Value(c, "FAMILY"), "6");
    EXPECT_EQ(Value(c, "MODEL"), "19");
    EXPECT_EQ(Value(c, "CACHE_LV3_DATA_SIZE"), "20480");
    EXPECT_EQ(Value(c, "SERIALNUMBER"), "0004-06F1-BFEB-FBFF-7FFE-FBBF");
    // The pass without features has one section, so secs[1] would be out of range.
    if (!features) continue;
    const ScanSection& f = secs[1];
    EXPECT_EQ(f.name, "CPU_FEATURES");
    // POS runs over the three sets in order; Secure Virtual Machine is not written.
    std::string last = "Standard";
    for (size_t r = 0; r < f.rows.size(); ++r) {
      EXPECT_EQ(Value(f, "POS", r), std::to_string(r + 1));
      const std::string set = Value(f, "FEATURE", r);
      // Only the two forward steps are accepted, so a set that is skipped or comes back fails.
      // Ending on Power Management shows that both steps were taken.
      if (set != last) {
        EXPECT_TRUE((last == "Standard" && set == "Extended") ||
                    (last == "Extended" && set == "Power Management"))
            << last << " -> " << set;
        last = set;
      }
    }
    EXPECT_EQ(last, "Power Management");
    EXPECT_EQ(Value(f, "NAME", 0), "FPU");
    EXPECT_EQ(Value(f, "OK", 0), "1");
  }
}

// Reports no CPUID and returns zeroed registers, so a reader finds neither a vendor nor a feature
// bit whether or not it asks Available first.
class NoCpuid : public platform::CpuidSource {
 public:
  bool Available() const override { return false; }
  platform::CpuidRegs Execute(uint32_t, uint32_t) const override { return {}; }
};

TEST(ScanCPU, ProcessorWithoutIdentification) {
  TempDir dir;
  platform::ScopedFsRoot root(dir.path());
  platform::ScopedCpuidSource src(std::make_shared<NoCpuid>());
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  ScanCPU(ctx);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 2u);
  EXPECT_EQ(Value(secs[0], "VENDOR"), "");
  EXPECT_EQ(Value(secs[0], "CODENAME"), "()");  // values are trimmed by the builder
  for (size_t r = 0; r < secs[1].rows.size(); ++r) EXPECT_EQ(Value(secs[1], "OK", r), "0");
}

TEST(ScanCPU, DispatcherRunsBothWritersOnThisMachine) {
  StringOutput out;
  ScanContext ctx(out);
  TScanOptions o;
  o.Main = (1u << 0) | (1u << 1) | (1u << 12);
  RunScan(ctx, o);
  const auto secs = Sections(ctx);
  std::vector<std::string> names;
  for (const auto& s : secs) names.push_back(s.name);
  // The comparison also fixes the order of the stream: MEMORY comes before CPU, although bits 0
  // and 1 select the CPU sections. SYSTEM19 closes the scan.
  EXPECT_EQ(names, (std::vector<std::string>{"MEMORY", "CPU", "CPU_FEATURES", "SYSTEM19"}));
  const long nproc = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(Value(secs[1], "CPU_COUNT"), std::to_string(nproc));
  EXPECT_NE(Value(secs[1], "VENDOR"), "");
}

}  // namespace
}  // namespace scan
