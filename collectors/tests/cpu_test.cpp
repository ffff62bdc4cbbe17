// Processor routines, identification tables, caches, feature sets and the processor
// collector: value checks over recorded CPUID answers, shape checks on this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "collectors/ORU_CPU.h"
#include "collectors/RtlUtils.h"
#include "collectors/tests/peer.h"
#include "platform/cpuid.h"
#include "platform/fsroot.h"
#include "platform/hwregistry.h"

namespace sorvik {
namespace {

// The function returns a value, so it can't use the ASSERT macros, which return void. A failed
// read or parse is recorded as a test failure, and the caller goes on with whatever rec then
// holds.
std::shared_ptr<platform::RecordedCpuid> LoadDump(const std::string& name) {
  std::string text;
  const std::string path =
      std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/cpuid/" + name;
  EXPECT_TRUE(platform::ReadWholeFile(path, &text).ok()) << path;
  std::shared_ptr<platform::RecordedCpuid> rec;
  EXPECT_TRUE(platform::RecordedCpuid::Parse(text, &rec).ok()) << path;
  return rec;
}

// Registers of "GenuineIntel" and the like in leaf-0 order (EBX, EDX, ECX).
platform::CpuidRegs VendorLeaf(uint32_t max_leaf, const char* sig) {
  // Packs four characters with the first in the lowest byte: "Genu" gives 0x756e6547, the value
  // that RegisterToStr turns back into text further down. The cast to uint8_t keeps a character
  // above 0x7F from being sign-extended into the higher bytes. The signature must have at least
  // twelve characters.
  auto word = [&](int i) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= uint32_t(uint8_t(sig[i * 4 + b])) << (8 * b);
    return v;
  };
  // The fields are EAX, EBX, ECX, EDX, while the signature is read through EBX, EDX, ECX. The last
  // two words are therefore swapped: for "GenuineIntel", "ntel" goes to ECX and "ineI" to EDX.
  return {max_leaf, word(0), word(2), word(1)};
}

// A fixture root of this test process's own, so parallel runs never share one.
std::string FixtureRoot(const std::string& name) {
  // Builds the path and creates nothing on disk. The process id separates processes, not tests, so
  // two tests of one process need different names.
  return std::filesystem::temp_directory_path().string() + "/trivok-cpu-" + name + "-" +
         std::to_string(getpid());
}

// Writes one file of a fixture tree, creating its folders.
void WriteFixture(const std::string& root, const std::string& rel, const std::string& text) {
  // Plain string concatenation, so rel has to begin with a slash, as in "/proc/cpuinfo".
  const std::filesystem::path p = root + rel;
  std::filesystem::create_directories(p.parent_path());
  FILE* f = fopen(p.c_str(), "w");
  // A failed ASSERT leaves this helper but not its caller, which then carries on with the file
  // missing.
  ASSERT_NE(f, nullptr) << p;
  fputs(text.c_str(), f);
  fclose(f);
}

// A recorded processor without topology, registry or sysfs: the CPUID answers alone.
struct RecordedMachine {
  // The comma expression creates the folder before its path is handed to the scoped root, so the
  // redirected root exists from the moment it is in force. Build this object before calling
  // RefreshData and keep it alive during the call, because both redirections end with it.
  explicit RecordedMachine(std::shared_ptr<platform::CpuidSource> src)
      : root(FixtureRoot("empty-root")),
        fs((std::filesystem::create_directories(root), root)),
        cpuid(std::move(src)) {}
  // Members are initialised in declaration order, whatever the order of the initialiser list. root
  // has to stay ahead of fs, whose initialiser reads it.
  std::string root;
  platform::ScopedFsRoot fs;
  platform::ScopedCpuidSource cpuid;
};

// ---- routines ---------------------------------------------------------------------------

TEST(CpuRoutines, NormalizeFrequency) {
  // This is not plain rounding to tens. 2394 drops to 2390 and 2445 rises to 2450, yet 3333, 2666
  // and 133 pass unchanged, and 1510 becomes 1520.
  const std::pair<int, int> cases[] = {{2394, 2390}, {1996, 2000}, {3333, 3333}, {2666, 2666},
                                       {1510, 1520}, {2445, 2450}, {2000, 2000}, {133, 133}};
  for (auto [in, out] : cases) EXPECT_EQ(NormalizeFrequency(in), out) << in;
}

TEST(CpuRoutines, CleanCPUNameOfBrandStrings) {
  // Trademark marks, the words CPU, Processor and Genuine, the clock and outer blanks go, while
  // "8-Core" stays. The third row has a clock without an "@" before it, so cutting at "@" would
  // not be enough.
  const std::pair<const char*, const char*> cases[] = {
      {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "Intel Core i7-8700"},
      {"Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz", "Intel Xeon E5-2670 0"},
      {"Intel(R) Pentium(R) 4 CPU 3.00GHz", "Intel Pentium 4"},
      {"AMD Ryzen 7 3700X 8-Core Processor", "AMD Ryzen 7 3700X 8-Core"},
      {"Genuine Intel(R) CPU T2300 @ 1.66GHz", "Intel T2300"},
      {"  AMD EPYC  ", "AMD EPYC"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(CleanCPUName(in), out) << in;
}

TEST(CpuRoutines, TextHelpers) {
  EXPECT_EQ(RegisterToStr(0x756e6547), "Genu");
  // The hyphen goes after the fourth of eight hex digits. The collector's serial number begins
  // with a group of this form.
  EXPECT_EQ(FormatSerialNo("000906EA"), "0009-06EA");
  EXPECT_FALSE(HasFDIVBug());
  // Range 1 still holds 0x80000008, but 0x80000009 already falls back to range 0, as 0x40000000
  // does, and 0x80860007 is in range 2. The range decides which highest leaf a request is compared
  // with, so a leaf in range 0 is measured against leaf 0.
  EXPECT_EQ(GetCPUIDLeafRange(0x80000008), 1);
  EXPECT_EQ(GetCPUIDLeafRange(0x80000009), 0);
  EXPECT_EQ(GetCPUIDLeafRange(0x80860007), 2);
  EXPECT_EQ(GetCPUIDLeafRange(0x40000000), 0);
}

TEST(CpuRoutines, LeafSupportByRange) {
  auto rec = std::make_shared<platform::RecordedCpuid>();
  // The highest basic leaf is 0xD and the highest extended one 0x80000008. Leaf 7 passes since 7
  // <= 0xD. 0x80000009 counts as range 0 and fails against 0xD, although it lies just one past the
  // extended maximum.
  rec->Set(0, 0, VendorLeaf(0xD, "GenuineIntel"));
  rec->Set(0x80000000, 0, {0x80000008, 0, 0, 0});
  platform::ScopedCpuidSource src(rec);
  EXPECT_TRUE(IsCPUIDLeafSupported(0, 0x80000008));
  EXPECT_FALSE(IsCPUIDLeafSupported(0, 0x80000009 - 1 + 1));  // outside the range: basic max
  EXPECT_TRUE(IsCPUIDLeafSupported(0, 7));
  EXPECT_FALSE(IsCPUIDLeafSupported(0, 0x40000000));  // compared with the highest basic leaf
  // No answer is recorded for 0x80860000, so this range has no highest leaf that could admit
  // 0x80860003.
  EXPECT_FALSE(IsCPUIDLeafSupported(0, 0x80860003));
}

TEST(CpuRoutines, RecordedAnswersAndSubLeaves) {
  auto rec = LoadDump("intel-i7-6900k.txt");
  EXPECT_EQ(rec->Execute(4, 3).ebx, 0x04c0003fu);
  EXPECT_EQ(rec->Execute(1, 5).eax, 0x000406f1u);  // single sub-leaf: the sub-leaf is ignored
  // A sub-leaf or leaf without a record answers with four zero registers instead of failing. The
  // hand-built processors below rely on this: they set a few leaves and leave the rest to read as
  // absent.
  EXPECT_EQ(rec->Execute(4, 7), platform::CpuidRegs{});
  EXPECT_EQ(rec->Execute(0x1234, 0), platform::CpuidRegs{});
  std::shared_ptr<platform::RecordedCpuid> none;
  // Text without a single usable answer is an error, so a wrong or empty fixture shows up in
  // LoadDump and does not pass as a processor with no features.
  EXPECT_FALSE(platform::RecordedCpuid::Parse("no answers here\n", &none).ok());
}

TEST(CpuRoutines, AffinityIsRestoredWhateverTheMask) {
  platform::AffinityMask before;
  ASSERT_TRUE(platform::GetThreadAffinity(&before).ok());
  std::vector<uint32_t> cpus;
  // Bytes() gives the mask's storage, so its size times eight is the number of processor indices
  // that can be tested.
  for (uint32_t i = 0; i < before.Bytes().size() * 8; ++i)
    if (before.Has(i)) cpus.push_back(i);
  ASSERT_FALSE(cpus.empty());

  // The mask found (often "all processors"), then a one-processor mask as under taskset.
  std::vector<platform::AffinityMask> masks{before};
  platform::AffinityMask single;
  // The highest allowed processor is certain to be one this thread may run on. When several are
  // allowed it also differs from processor 0, so a restore that left the thread on 0 would be
  // noticed.
  single.Add(cpus.back());
  masks.push_back(single);
  for (const auto& m : masks) {
    ASSERT_TRUE(platform::SetThreadAffinity(m).ok());
    // The indices cover the first processors and also 40, which many machines don't have. Fallback
    // bindings must be undone just like ordinary ones.
    for (uint32_t index : {0u, 1u, 7u, 40u}) {
      // Bind and restore must be paired. The call after the pair lets ExecCPUIDOnCPU do its own
      // binding, so the mask read next covers both routes.
      SetCPUAffinity(index);
      RestoreCPUAffinity();
      (void)ExecCPUIDOnCPU(static_cast<int32_t>(index), 0);
      platform::AffinityMask now;
      ASSERT_TRUE(platform::GetThreadAffinity(&now).ok());
      EXPECT_TRUE(now == m) << "index " << index;
    }
    // A full refresh runs many CPUID calls and measurements, and after it the thread must still
    // have the mask it started with, including the one-processor mask.
    TSorvik_CPU cpu;
    cpu.RefreshData(TScanObjects::All());
    platform::AffinityMask after;
    ASSERT_TRUE(platform::GetThreadAffinity(&after).ok());
    EXPECT_TRUE(after == m);
  }
  // The last pass leaves the thread confined to one processor. The following tests run on the same
  // thread, so the mask is put back here.
  ASSERT_TRUE(platform::SetThreadAffinity(before).ok());
}

TEST(CpuRoutines, BindingRunsOnTheChosenProcessor) {
  platform::AffinityMask before;
  ASSERT_TRUE(platform::GetThreadAffinity(&before).ok());
  // Binding to processor 0 can't be expected where the process was not allowed to use it, for
  // example under taskset or in a restricted container.
  if (!before.Has(0)) GTEST_SKIP() << "processor 0 not allowed";
  SetCPUAffinity(0);
  platform::AffinityMask bound;
  // The mask is copied while the binding holds and checked after the restore, so a failed check
  // can't leave the thread bound.
  ASSERT_TRUE(platform::GetThreadAffinity(&bound).ok());
  RestoreCPUAffinity();
  EXPECT_EQ(bound.Count(), 1u);
  EXPECT_TRUE(bound.Has(0));

  // An index beyond the processors of a four-processor system binds to processor 0.
  const std::string root = FixtureRoot("four");
  // The processor count comes from this fixture, while the mask still belongs to the real thread.
  // "0-3" means four processors, so index 7 is out of range even on a machine that has a real
  // processor 7.
  WriteFixture(root, "/sys/devices/system/cpu/online", "0-3\n");
  platform::ScopedFsRoot fs(root);
  SetCPUAffinity(7);
  ASSERT_TRUE(platform::GetThreadAffinity(&bound).ok());
  RestoreCPUAffinity();
  EXPECT_EQ(bound.Count(), 1u);
  EXPECT_TRUE(bound.Has(0));
  platform::AffinityMask after;
  ASSERT_TRUE(platform::GetThreadAffinity(&after).ok());
  EXPECT_TRUE(after == before);
  std::filesystem::remove_all(root);
}

// A held binding: CPUID calls and an inner bind to another processor inside it leave the
// thread on the held processor, and its end puts back the mask the thread had.
TEST(CpuRoutines, HeldBindingKeepsTheProcessorUntilItsEnd) {
  platform::AffinityMask before;
  ASSERT_TRUE(platform::GetThreadAffinity(&before).ok());
  if (!before.Has(0) || !before.Has(1)) GTEST_SKIP() << "processors 0 and 1 not both allowed";
  // EXPECT is used because the lambda returns a value. Reading the mask anew for each check shows
  // where the thread may run at that moment.
  auto mask = [] {
    platform::AffinityMask m;
    EXPECT_TRUE(platform::GetThreadAffinity(&m).ok());
    return m;
  };
  {
    TScopedCPUBinding hold(0);
    (void)ExecCPUIDOnCPU(0, 0);
    EXPECT_EQ(mask().Count(), 1u);
    EXPECT_TRUE(mask().Has(0));
    // Unlike an inner hold, an explicit bind does move the thread. Its restore goes back to the
    // mask in force just before it, which is the held processor and not the thread's original
    // mask.
    SetCPUAffinity(1);
    EXPECT_TRUE(mask().Has(1));
    RestoreCPUAffinity();
    EXPECT_EQ(mask().Count(), 1u);
    EXPECT_TRUE(mask().Has(0));
    { TScopedCPUBinding inner(1); }  // an inner hold does nothing
    // The end of the inner hold must not release the outer one. If it restored the original mask
    // here, the rest of the outer scope would be free to move between processors.
    EXPECT_TRUE(mask().Has(0));
  }
  // The comparison stands outside the block because the destructor of hold does the restoring.
  EXPECT_TRUE(mask() == before);
}

TEST(CpuRoutines, MeasuredClockAgreesWithTheKernel) {
  // grep stops at the first match, so the value belongs to the first processor listed, and the
  // measurement below is bound to processor 0 to match it.
  std::istringstream info(test::PeerOutput("grep -m1 '^cpu MHz' /proc/cpuinfo"));
  std::string line;
  std::getline(info, line);
  const size_t colon = line.find(':');
  // Some kernels and architectures print no such line. line then stays empty, the colon isn't
  // found, and the test is skipped before stod could throw on text without a number.
  if (colon == std::string::npos) GTEST_SKIP() << "no cpu MHz";
  const double kernel_mhz = std::stod(line.substr(colon + 1));
  TFreqInfo fi;
  // The binding stays in place for the whole measurement, so that the counter and the elapsed time
  // are taken on one processor.
  SetCPUAffinity(0);
  const int32_t mhz = MeasureCPUFrequency(fi);
  RestoreCPUAffinity();
  EXPECT_GT(fi.Ticks, 0);
  // The clock can change between the kernel's reading and this one, so 5 percent is allowed: at
  // 3000 MHz, 150 either way. The raw and the returned value are held to the same limit.
  EXPECT_NEAR(fi.RawFreq, kernel_mhz, kernel_mhz * 0.05);
  EXPECT_NEAR(mhz, kernel_mhz, kernel_mhz * 0.05);
}

// ---- tables -----------------------------------------------------------------------------

TEST(CpuTables, Sizes) {
  // The exact counts catch a row lost or doubled by accident. Adding a row on purpose means
  // changing the number here too.
  EXPECT_EQ(CPUDBTable().size(), 115u);
  EXPECT_EQ(FeatureDefinitions().size(), 237u);
  EXPECT_EQ(VendorFullName(cvAmd), "Advanced Micro Devices");
  EXPECT_EQ(VendorFullName(cvUnknown), "Unknown Vendor");
  EXPECT_EQ(VendorFullName(cvNone), "");
  // The remainder test accepts an empty signature, for entries that have none, as well as one of
  // twelve characters, the length leaf 0 delivers.
  for (const auto& v : CPUVendors) EXPECT_TRUE(std::string(v.Signature).size() % 12 == 0);
}

TEST(CpuTables, NoRowIsShadowedByAnEarlierAnySteppingRow) {
  // Stepping -1 matches any stepping. A lookup that meets such a row first stops there, so a later
  // row with the same vendor, family and ModelEx could not be reached. Rows for single steppings
  // therefore have to stand above the catch-all row of their model.
  const auto rows = CPUDBTable();
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(rows[j].Stepping == -1 && rows[j].Vendor == rows[i].Vendor &&
                   rows[j].Family == rows[i].Family && rows[j].ModelEx == rows[i].ModelEx)
          << "row " << i << " shadowed by " << j;
}

TEST(CpuTables, LookupCPUDB) {
  // The first two rows differ just in stepping: 10 is in the table for model 0x9E and 8 is not, so
  // a known model alone is not enough. The two leading blanks of "  Stoney Ridge" belong to the
  // table text and must come back untouched.
  struct Case {
    int vendor, family, model_ex, stepping;
    bool found;
    const char *mca, *design;
    int tech;
  } cases[] = {
      {cvIntel, 6, 0x9E, 10, true, "Coffee Lake", "S, H, E", 14},
      {cvIntel, 6, 0x9E, 8, false, "", "", 0},
      {cvAmd, 0x17, 0x20, 5, true, "Zen 2", "Raven2", 14},
      {cvAmd, 0x19, 0x01, 1, true, "Zen 3", "Milan", 7},
      {cvIntel, 6, 0x55, 7, true, "Cascade Lake", "SP, X, W", 14},
      {cvAmd, 0x15, 0x70, 0, true, "Excavator", "  Stoney Ridge", 28},
      {cvCyrix, 6, 0x01, 0, false, "", "", 0},
  };
  for (const Case& c : cases) {
    // The outputs start with values no row gives, so a miss has to clear them: the strings must
    // come back empty and the technology as 0, not "x" and -1.
    std::string mca = "x", design = "x", third = "x";
    int32_t tech = -1;
    EXPECT_EQ(LookupCPUDB(c.vendor, c.family, c.model_ex, c.stepping, mca, design, third, tech),
              c.found);
    EXPECT_EQ(mca, c.mca);
    EXPECT_EQ(design, c.design);
    EXPECT_EQ(third, "");
    EXPECT_EQ(tech, c.tech);
  }
}

TEST(CpuTables, IntelBrandSet) {
  // The same brand number and signature give different brands by L2 size: 128 KB means Celeron and
  // 256 KB Xeon. The cache sizes must therefore be known before the brands are worked out.
  EXPECT_TRUE(IntelBrandSet(3, 6, 8, 6, 128, 0, 1).Has(ibCeleron));
  EXPECT_TRUE(IntelBrandSet(3, 6, 8, 6, 256, 0, 1).Has(ibXeon));
  TIntelBrands mp = IntelBrandSet(11, 15, 2, 0, 512, 1024, 1);
  EXPECT_TRUE(mp.Has(ibXeon) && mp.Has(ibMP) && mp.Has(ibP4));
  TIntelBrands duo = IntelBrandSet(0, 6, 15, 6, 2048, 0, 2);
  // Compares the whole set, so ibDuoCore must be its sole member. A set keeps each brand as the
  // bit at that brand's ordinal.
  EXPECT_EQ(duo.Bits, 1u << ibDuoCore);
  TIntelBrands c = IntelBrandSet(15, 15, 2, 7, 128, 0, 1);
  EXPECT_TRUE(c.Has(ibCeleron) && c.Has(ibMobile));
}

// ApplyVendorNameTable takes what it needs from the inputs struct, so old processors can be
// checked without recording CPUID answers for them. Inputs a case doesn't set keep their defaults.
TEST(CpuTables, VendorNameTables) {
  struct Case {
    const char* name;
    TCPUNameInputs in;
    TCPUNames out;
  };
  auto intel = [](int f, int m, int st) {
    TCPUNameInputs in;
    in.Vendor = cvIntel, in.Family = f, in.Model = m, in.Stepping = st;
    return in;
  };
  auto amd = [](int f, int m, int st, int brand) {
    TCPUNameInputs in;
    in.Vendor = cvAmd, in.Family = f, in.Model = m, in.Stepping = st, in.Brand = brand;
    return in;
  };
  std::vector<Case> cases;
  {
    TCPUNameInputs in = intel(6, 8, 6);
    // Brand 3 with 256 KB of L2 gives the Xeon name. The recorded Pentium III Xeon of the
    // collector test reaches the same row from raw registers.
    in.Brand = 3, in.L2 = 256;
    cases.push_back({"Cascades", in, {"Pentium III Xeon", "Cascades", "0.18 µm", "C0,cC0"}});
  }
  {
    TCPUNameInputs in = intel(6, 5, 2);
    in.L2 = 512;
    cases.push_back({"Deschutes", in, {"Pentium II", "A80523, P6L Deschutes", "0.25 µm",
                                       "B0,dB0,mdB0,mmdB0"}});
  }
  {
    TCPUNameInputs in = intel(15, 2, 9);
    in.L2 = 512, in.IntelBrand.Include(ibP4);
    cases.push_back({"Northwood", in, {"Pentium 4", "Northwood", "0.13 µm", "D1"}});
  }
  {
    TCPUNameInputs in = intel(15, 4, 3);
    // Both brands are needed in the set, and the expected name is still "Pentium 4 DP".
    in.L2 = 1024, in.IntelBrand.Include(ibXeon), in.IntelBrand.Include(ibMP);
    cases.push_back({"Irwindale", in, {"Pentium 4 DP", "Irwindale", "90 nm", ""}});
  }
  // This row and the next differ in stepping alone, 0 against 8. The name stays the same and the
  // revision changes. The blank that opens " UP1-46" is part of the expected text.
  cases.push_back({"Opteron UP", amd(15, 5, 0, 100), {"Opteron", "Sledgehammer", "0.13 µm",
                                                     " UP1-46"}});
  cases.push_back({"Opteron C0", amd(15, 5, 8, 100), {"Opteron", "Sledgehammer", "0.13 µm",
                                                     "SH7-C0"}});
  {
    TCPUNameInputs in = amd(15, 4, 8, 40);
    in.L2 = 512, in.Architecture = 9;
    cases.push_back({"Newcastle", in, {"Athlon 64", "Newcastle", "0.13 µm", "SH7-C0"}});
  }
  {
    TCPUNameInputs in = amd(15, 7, 0, 0);
    // With brand 0 nothing is put in front of " 64", so the name keeps its leading blank.
    in.Architecture = 9, in.CorePerPackage = 2;
    cases.push_back({"emptied", in, {" 64", "San Diego", "90 nm", ""}});
  }
  {
    TCPUNameInputs in;
    in.Vendor = cvIDT, in.Family = 6, in.Model = 7, in.Stepping = 8;
    // The technology has no blank before the unit here, unlike the other rows. Strings are
    // compared byte for byte, so such differences in the table have to be kept.
    cases.push_back({"Ezra", in, {"VIA C3 C5C", "Ezra", "0.13µm", ""}});
  }
  {
    TCPUNameInputs in;
    in.Vendor = cvTransmeta, in.Family = 5, in.L2 = 256;
    cases.push_back({"Crusoe", in, {"Crusoe", "TM5400/TM5500", "", ""}});
  }
  for (const Case& c : cases) {
    // A fresh record for each case keeps names from leaking over from the previous one. All four
    // fields are compared, so a field the table should leave empty is checked as well.
    TCPUNames out;
    ApplyVendorNameTable(c.in, out);
    EXPECT_EQ(out.CPUName, c.out.CPUName) << c.name;
    EXPECT_EQ(out.CodeName, c.out.CodeName) << c.name;
    EXPECT_EQ(out.Technology, c.out.Technology) << c.name;
    EXPECT_EQ(out.Revision, c.out.Revision) << c.name;
  }
}

// ---- caches and features ----------------------------------------------------------------

TEST(CpuCaches, AddData) {
  TCPUCache c;
  // The arguments are type, level, ways, line size in bytes and size in KB. Type 2 at level 1 goes
  // to the data cache, and type 0 marks a unified one.
  c.AddData(2, 1, 8, 64, 32);
  c.AddData(2, 2, 1, 64, 512);
  c.AddData(0, 2, 255, 64, 512);
  c.AddData(0, 3, 16, 64, 32768);
  c.AddData(0, 4, 16, 64, 1);  // no level 4: nothing
  EXPECT_EQ(c.Level1.Data.Size(), 32);
  EXPECT_EQ(c.Level1.Data.Associativity(), ca8Way);
  EXPECT_EQ(c.Level1.Data.Descriptor(), "Data L1 32 KB, 8-way");
  // SharedWays counts the records added for a cache, not the processors sharing it. Two L2 records
  // went in above, so it is 2.
  EXPECT_EQ(c.Level2.SharedWays(), 2);
  EXPECT_EQ(c.Level2.Associativity(), caFull);  // the second record wins
  EXPECT_EQ(c.Level3.Descriptor(), "Unified L3 32768 KB, 16-way");
  // Clear must also reset the record counts. Without that, the single L2 record added next would
  // make SharedWays 3 and not 1.
  c.Clear();
  c.AddData(2, 2, 1, 64, 512);
  // One way means direct-mapped, which reads as caNone, while 255 ways above stands for fully
  // associative.
  EXPECT_EQ(c.Level2.Associativity(), caNone);
  EXPECT_EQ(c.Level2.SharedWays(), 1);
  // The argument is a code, not a number of ways: 6 stands for 8-way, and 3 has no entry and gives
  // caNone.
  EXPECT_EQ(AMDAssociativity(6), ca8Way);
  EXPECT_EQ(AMDAssociativity(3), caNone);
}

// Descriptor 0x49 counts as L2 under ibDuoCore and as L3 under ibP4.
TEST(CpuCaches, Descriptor49) {
  // The cores per package come from the top six bits of leaf 4 EAX, plus one: 0x04000000 >> 26 is
  // 1, so two cores. The last row has the same signature but one core, which gives neither brand,
  // so the descriptor is dropped and both sizes stay 0.
  struct Case {
    uint32_t signature, leaf4_eax;
    int l2, l3;
  } cases[] = {
      {0x000006F6, 0x04000000, 4096, 0},  // two cores per package: ibDuoCore
      {0x00000F41, 0x00000000, 0, 4096},  // family 15: ibP4
      {0x000006F6, 0x00000000, 0, 0},
  };
  for (const Case& c : cases) {
    auto rec = std::make_shared<platform::RecordedCpuid>();
    // The highest leaf must be at least 4, or the core count in leaf 4 would not be asked for and
    // the first row would look like the third.
    rec->Set(0, 0, VendorLeaf(4, "GenuineIntel"));
    rec->Set(1, 0, {c.signature, 0, 0, 0});
    rec->Set(2, 0, {0x00000001, 0, 0, 0x00000049});
    rec->Set(4, 0, {c.leaf4_eax, 0, 0, 0});
    RecordedMachine m(rec);
    TSorvik_CPU cpu;
    cpu.RefreshData(TScanObjects::All());
    EXPECT_EQ(cpu.Cache().Level2.Size(), c.l2) << std::hex << c.signature;
    EXPECT_EQ(cpu.Cache().Level3.Size(), c.l3) << std::hex << c.signature;
  }
}

std::vector<std::string> Names(const TCPUFeatureSet& s) {
  std::vector<std::string> n;
  // The position in the result is the feature's index in the set, so comparing whole lists checks
  // their order as well.
  for (int i = 0; i < s.Count(); ++i) n.push_back(s.GetFeature(static_cast<uint8_t>(i)).Definition.Name);
  return n;
}

bool Lists(const TCPUFeatureSet& s, const char* name) {
  const auto n = Names(s);
  // Looks for presence, whatever the value: a feature can be listed and still be off. The match is
  // case-sensitive, unlike GetFeatureByName, which finds "NX" under "nx".
  return std::find(n.begin(), n.end(), name) != n.end();
}

TEST(CpuFeatures, AvailabilityByVendor) {
  {
    // The machine must be in place before the refresh. Its block ends before the next vendor's
    // begins, so the recorded sources don't overlap.
    RecordedMachine m(LoadDump("intel-i7-6900k.txt"));
    TSorvik_CPU cpu;
    cpu.RefreshData(TScanObjects::All());
    const TCPUFeatures& f = cpu.Features();
    EXPECT_TRUE(Lists(f.Extended, "NX"));
    EXPECT_FALSE(Lists(f.Extended, "XD"));
    EXPECT_TRUE(Lists(f.Standard, "PSN"));
    EXPECT_FALSE(Lists(f.Extended, "SVM"));
    EXPECT_TRUE(f.Extended.GetFeatureByName("nx").Value);
    EXPECT_TRUE(f.Standard.GetFeatureByName("sse2").Value);
    // An index past the end yields an entry with an empty name and a false value, so callers may
    // probe without checking Count first.
    EXPECT_EQ(f.Standard.GetFeature(200).Definition.Name, std::string());
    EXPECT_FALSE(f.Standard.GetFeature(200).Value);
    EXPECT_EQ(f.Instructions(),
              "MMX, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, x86-64, VT-x, AES, AVX, AVX2, FMA3, "
              "TSX");
  }
  {
    RecordedMachine m(LoadDump("amd-epyc-milan-vm.txt"));
    TSorvik_CPU cpu;
    cpu.RefreshData(TScanObjects::All());
    // Compared with the first block the outcome is reversed: here XD is listed and NX is not, and
    // PSN is missing from the standard set. A lookup by a fixed name therefore has to allow for
    // the vendor.
    EXPECT_TRUE(Lists(cpu.Features().Extended, "XD"));
    EXPECT_FALSE(Lists(cpu.Features().Extended, "NX"));
    EXPECT_FALSE(Lists(cpu.Features().Standard, "PSN"));
  }
  {
    auto rec = std::make_shared<platform::RecordedCpuid>();
    rec->Set(0, 0, VendorLeaf(6, "CentaurHauls"));
    rec->Set(1, 0, {0x000006A9, 0, 0, 0});
    // EAX 0x4 has bit 2 set, which gives ARAT, and ECX 0x1 gives PERF. TSCIV comes from bit 8
    // (0x100) of EDX in leaf 0x80000007, reached because leaf 0x80000000 announces it as the
    // highest.
    rec->Set(6, 0, {0x4, 0, 0x1, 0});
    rec->Set(0x80000000, 0, {0x80000007, 0, 0, 0});
    rec->Set(0x80000007, 0, {0, 0, 0, 0x100});
    RecordedMachine m(rec);
    TSorvik_CPU cpu;
    cpu.RefreshData(TScanObjects::All());
    EXPECT_EQ(Names(cpu.Features().PowerManagement),
              (std::vector<std::string>{"ARAT", "PERF", "TSCIV"}));
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(cpu.Features().PowerManagement.GetFeature(static_cast<uint8_t>(i)).Value);
  }
}

// A leaf beyond the highest one must not turn into flags.
TEST(CpuFeatures, UnsupportedLeavesReadAsZero) {
  auto rec = std::make_shared<platform::RecordedCpuid>();
  // The highest leaf is 2, so leaf 7 is out of range, yet the recorded source would still return
  // its set bits. Flags can stay false just if the collector checks the range before it asks.
  rec->Set(0, 0, VendorLeaf(2, "GenuineIntel"));
  rec->Set(1, 0, {0x00000686, 0, 0, 0});
  rec->Set(7, 0, {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});  // would be answered only if asked
  RecordedMachine m(rec);
  TSorvik_CPU cpu;
  cpu.RefreshData(TScanObjects::All());
  for (int i = 0; i < cpu.Features().Extended.Count(); ++i)
    EXPECT_FALSE(cpu.Features().Extended.GetFeature(static_cast<uint8_t>(i)).Value);
}

// ---- the collector over recorded processors ---------------------------------------------

TEST(CpuCollector, RecordedProcessors) {
  struct Case {
    const char* name;
    std::shared_ptr<platform::CpuidSource> source;
    TCpuVendor vendor;
    int family, model, stepping, model_ex;
    const char *marketing, *cpu_name, *code_name, *technology, *revision;
    int l1d, l1c, l2, l3;
  };
  // The highest leaf is 3, so leaf 4 can't be used, and the 16, 16 and 256 KB come from the
  // descriptor bytes in leaf 2 EDX. That L2 size, with brand number 3 in leaf 1 EBX, then leads to
  // the Xeon name and "Cascades".
  auto p3 = std::make_shared<platform::RecordedCpuid>();  // Pentium III Xeon, no brand string
  p3->Set(0, 0, VendorLeaf(3, "GenuineIntel"));
  p3->Set(1, 0, {0x00000686, 0x00000003, 0, 0x0383FBFF});
  p3->Set(2, 0, {0x00000001, 0, 0, 0x0C040882});
  const Case cases[] = {
      {"Broadwell-E", LoadDump("intel-i7-6900k.txt"), cvIntel, 6, 19, 1, 0x4F,
       "Intel(R) Core(TM) i7-6900K CPU @ 3.20GHz", "Core i7-6900K", "Broadwel E, EP, EX",
       "14 nm", "", 32, 32, 256, 20480},
      {"Haswell", LoadDump("intel-i7-4980hq-virtualbox.txt"), cvIntel, 6, 6, 1, 0x46,
       "Intel(R) Core(TM) i7-4980HQ CPU @ 2.80GHz", "Core i7-4980HQ", "Haswell GT3E", "22 nm",
       "", 32, 32, 256, 6144},
      {"Milan", LoadDump("amd-epyc-milan-vm.txt"), cvAmd, 25, 1, 1, 0x01, "AMD EPYC", "EPYC",
       "Zen 3 Milan", "7 nm", "", 32, 32, 512, 0},
      {"Pentium III Xeon", p3, cvIntel, 6, 8, 6, 0x08, "", "Pentium III Xeon", "Cascades",
       "0.18 µm", "C0,cC0", 16, 16, 256, 0},
  };
  for (const Case& c : cases) {
    // The root is an empty folder, so no sysfs data can replace the cache sizes, and they come
    // from the recorded answers alone.
    RecordedMachine m(c.source);
    TSorvik_CPU cpu;
    cpu.RefreshData(TScanObjects::All());
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(cpu.DataAvailable());
    EXPECT_EQ(cpu.Vendor(), c.vendor);
    EXPECT_EQ(cpu.Family(), c.family);
    EXPECT_EQ(cpu.Model(), c.model);
    EXPECT_EQ(cpu.Stepping(), c.stepping);
    // Model and ModelEx differ: ModelEx puts the extended model in the upper four bits, so the
    // first processor has 0x4F. Its Model is 15 + 4 = 19.
    EXPECT_EQ(cpu.ModelEx(), c.model_ex);
    EXPECT_EQ(cpu.MarketingName(), c.marketing);
    EXPECT_EQ(cpu.CPUName(), c.cpu_name);
    EXPECT_EQ(cpu.CodeName(), c.code_name);
    EXPECT_EQ(cpu.Technology(), c.technology);
    EXPECT_EQ(cpu.Revision(), c.revision);
    EXPECT_EQ(cpu.Cache().Level1.Data.Size(), c.l1d);
    EXPECT_EQ(cpu.Cache().Level1.Code.Size(), c.l1c);
    EXPECT_EQ(cpu.Cache().Level2.Size(), c.l2);
    EXPECT_EQ(cpu.Cache().Level3.Size(), c.l3);
    // Six groups of four hex digits with five hyphens between them: 24 + 5 = 29 characters,
    // whatever the processor.
    EXPECT_EQ(cpu.SerialNumber().size(), 29u);
  }
}

TEST(CpuCollector, SignatureRules) {
  // The extended model is added when the base model is 15. 0x00020FF1 has base 15 and extended 2,
  // giving 17, while 0x000906EA has base 14 and extended 9 and stays 14. Family 15 gets an
  // extended family of 0 here and stays 15.
  const struct {
    uint32_t sig;
    int family, model, stepping;
  } cases[] = {{0x000906EA, 6, 14, 10}, {0x00000F27, 15, 2, 7}, {0x00020FF1, 15, 17, 1}};
  for (const auto& c : cases) {
    auto rec = std::make_shared<platform::RecordedCpuid>();
    // Twelve characters that match no known signature, which shows that the signature is decoded
    // even when the vendor is unknown.
    rec->Set(0, 0, VendorLeaf(1, "BadVendorXYZ"));
    rec->Set(1, 0, {c.sig, 0, 0, 0});
    RecordedMachine m(rec);
    TSorvik_CPU cpu;
    cpu.RefreshData(TScanObjects::All());
    EXPECT_EQ(cpu.Vendor(), cvUnknown);
    EXPECT_EQ(cpu.Family(), c.family);
    EXPECT_EQ(cpu.Model(), c.model);
    EXPECT_EQ(cpu.Stepping(), c.stepping);
    // The first group pair of the serial number is the leaf 1 signature: 0x000906EA becomes
    // "000906EA" and then "0009-06EA".
    EXPECT_EQ(cpu.SerialNumber().substr(0, 9), FormatSerialNo(IntToHex(c.sig, 8)));
  }
}

TEST(CpuCollector, TopologyFromSysfsFixture) {
  // One package, 4 cores, 8 threads, L2 per core, one L3.
  const std::string root =
      FixtureRoot("topology");
  // Clears what an earlier process with the same id may have left, since a stale file would add to
  // the topology.
  std::filesystem::remove_all(root);
  auto write = [&](const std::string& rel, const std::string& text) {
    WriteFixture(root, rel, text);
  };
  write("/sys/devices/system/cpu/online", "0-7\n");
  for (int cpu = 0; cpu < 8; ++cpu) {
    const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu);
    // Processors four apart share a core: 1 and 5 both get core 1 and the sibling list "1,5". Both
    // threads must show the same list, because that is how they are recognised as one core.
    const int core = cpu % 4;
    const std::string siblings = std::to_string(core) + "," + std::to_string(core + 4) + "\n";
    write(base + "/topology/core_cpus_list", siblings);
    write(base + "/topology/physical_package_id", "0\n");
    const char* types[] = {"Data", "Instruction", "Unified", "Unified"};
    const char* sizes[] = {"32K", "32K", "256K", "8192K"};
    for (int i = 0; i < 4; ++i) {
      const std::string c = base + "/cache/index" + std::to_string(i);
      // Indices 0 and 1 are the two level 1 caches. From there the index equals the level, so 2 is
      // L2 and 3 is L3.
      write(c + "/level", std::to_string(i < 2 ? 1 : i) + "\n");
      write(c + "/type", std::string(types[i]) + "\n");
      write(c + "/size", std::string(sizes[i]) + "\n");
      write(c + "/ways_of_associativity", i == 3 ? "16\n" : "8\n");
      write(c + "/coherency_line_size", "64\n");
      // The L3 is listed under all eight processors but shared by all of them, so it must count
      // once. The others are shared by the two threads of a core.
      write(c + "/shared_cpu_list", i == 3 ? "0-7\n" : siblings);
    }
  }
  platform::ScopedFsRoot fs(root);
  platform::ScopedCpuidSource src(LoadDump("intel-i7-6900k.txt"));
  TSorvik_CPU cpu;
  cpu.RefreshData(TScanObjects::All());
  EXPECT_EQ(cpu.CPUCount(), 8u);
  // Eight online processors with four different sibling lists make four cores. Two threads per
  // core and a single package id give the remaining counts.
  EXPECT_EQ(cpu.CoreCount(), 4u);
  EXPECT_EQ(cpu.ThreadCount(), 8u);
  EXPECT_EQ(cpu.CPUPhysicalCount(), 1u);
  EXPECT_EQ(cpu.LogicalPerPackage(), 8u);
  EXPECT_EQ(cpu.CorePerPackage(), 4u);
  EXPECT_EQ(cpu.LogicalPerCore(), 2u);
  EXPECT_EQ(cpu.SocketCount(), 1u);
  EXPECT_EQ(cpu.Cache().Level1.Data.Size(), 32);
  // Four separate L1 data caches, one per core. Counting each processor's entry without merging
  // the shared ones would give 8.
  EXPECT_EQ(cpu.Cache().Level1.Data.SharedWays(), 4);
  EXPECT_EQ(cpu.Cache().Level2.Size(), 256);
  // The recorded processor itself has an L3 of 20480 KB, so 8192 shows that the sysfs sizes
  // replace those from CPUID when cache folders exist.
  EXPECT_EQ(cpu.Cache().Level3.Size(), 8192);
  EXPECT_EQ(cpu.Cache().Level3.SharedWays(), 1);
  EXPECT_EQ(cpu.Cache().Level3.Associativity(), ca16Way);
  std::filesystem::remove_all(root);
}

TEST(CpuCollector, TopologyWithoutCacheFoldersKeepsTheCPUIDCaches) {
  const std::string root = FixtureRoot("nocache");
  std::filesystem::remove_all(root);
  WriteFixture(root, "/sys/devices/system/cpu/online", "0\n");
  WriteFixture(root, "/sys/devices/system/cpu/cpu0/topology/core_cpus_list", "0\n");
  WriteFixture(root, "/sys/devices/system/cpu/cpu0/topology/physical_package_id", "0\n");
  platform::ScopedFsRoot fs(root);
  platform::ScopedCpuidSource src(LoadDump("intel-i7-6900k.txt"));
  TSorvik_CPU cpu;
  cpu.RefreshData(TScanObjects::All());
  EXPECT_EQ(cpu.CoreCount(), 1u);
  EXPECT_EQ(cpu.ThreadCount(), 1u);
  // The core and thread counts come from the fixture, but the L3 size is the one in the recorded
  // answers. Missing cache folders must not clear sizes already found.
  EXPECT_EQ(cpu.Cache().Level3.Size(), 20480);
  std::filesystem::remove_all(root);
}

// ---- this machine -----------------------------------------------------------------------

std::map<std::string, std::string> CpuinfoBlock0() {
  std::map<std::string, std::string> m;
  std::istringstream in(test::PeerOutput("cat /proc/cpuinfo"));
  std::string line;
  // A blank line ends the block of one processor, so reading stops after the first.
  while (std::getline(in, line) && !line.empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    // The value begins after the colon and one blank. A line such as "power management:" ends at
    // the colon, and substr with a start past the end would throw, so it gets an empty value.
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    m[key] = value;
  }
  return m;
}

TEST(CpuLive, AgreesWithProcCpuinfoAndLscpu) {
  const auto info = CpuinfoBlock0();
  if (info.find("vendor_id") == info.end()) GTEST_SKIP() << "no /proc/cpuinfo";
  TSorvik_CPU cpu;
  cpu.RefreshData(TScanObjects::All());
  // The vendor code is used as an index, so the CPUVendors rows must stay in the order of the
  // enumeration.
  EXPECT_EQ(CPUVendors[cpu.Vendor()].Signature, info.at("vendor_id"));
  // The display family and model of the kernel are the collector's Family and ModelEx.
  EXPECT_EQ(std::to_string(cpu.Family()), info.at("cpu family"));
  EXPECT_EQ(std::to_string(cpu.ModelEx()), info.at("model"));
  EXPECT_EQ(std::to_string(cpu.Stepping()), info.at("stepping"));
  EXPECT_EQ(cpu.MarketingName(), Trim(info.at("model name")));
  EXPECT_EQ(std::to_string(cpu.CPUCount()), test::PeerOutput("getconf _NPROCESSORS_ONLN"));

  // lscpu -C in bytes: "L1d 32768", ...
  std::istringstream caches(test::PeerOutput("lscpu -C=NAME,ONE-SIZE -B"));
  std::map<std::string, long> sizes;
  std::string name, size;
  while (caches >> name >> size)
    if (name != "NAME") sizes[name] = std::stol(size) / 1024;
  EXPECT_FALSE(sizes.empty()) << "lscpu -C gave no caches";
  // With no caches reported the failure is already recorded, and comparing against zeros would
  // just add misleading ones.
  if (!sizes.empty()) {
    EXPECT_EQ(cpu.Cache().Level1.Data.Size(), sizes["L1d"]);
    EXPECT_EQ(cpu.Cache().Level2.Size(), sizes["L2"]);
    // Indexing the map yields 0 for a name lscpu didn't print, so on a machine without an L3 the
    // collector must report 0 too.
    EXPECT_EQ(cpu.Cache().Level3.Size(), sizes["L3"]);
  }

  // Features the kernel reports unmodified (not RDSEED: kernels clear it on CPUs whose RDSEED
  // is faulty, while CPUID still sets it).
  std::set<std::string> flags;
  std::istringstream fl(info.at("flags"));
  for (std::string f; fl >> f;) flags.insert(f);
  const std::pair<const char*, const char*> standard[] = {
      {"SSE2", "sse2"},   {"SSSE3", "ssse3"}, {"SSE4.1", "sse4_1"}, {"SSE4.2", "sse4_2"},
      {"AES", "aes"},     {"AVX", "avx"},     {"RDRAND", "rdrand"}, {"HVM", "hypervisor"},
      {"POPCNT", "popcnt"}, {"FMA3", "fma"},  {"MOVBE", "movbe"}};
  // The check works both ways: a flag the kernel doesn't list must read as false, not just a
  // listed one as true.
  for (auto [ours, kernel] : standard)
    EXPECT_EQ(cpu.Features().Standard.GetFeatureByName(ours).Value, flags.count(kernel) > 0)
        << ours;
  const std::pair<const char*, const char*> extended[] = {
      {"AVX2", "avx2"}, {"AVX512F", "avx512f"}, {"SHA", "sha_ni"}, {"BMI2", "bmi2"},
      {"x64", "lm"},    {"ADX", "adx"}};
  for (auto [ours, kernel] : extended)
    EXPECT_EQ(cpu.Features().Extended.GetFeatureByName(ours).Value, flags.count(kernel) > 0)
        << ours;
  // SVM is left out of the feature list for cvIntel, as checked above, so the comparison is made
  // for cvAmd alone.
  if (cpu.Vendor() == cvAmd) {
    EXPECT_EQ(cpu.Features().Extended.GetFeatureByName("SVM").Value, flags.count("svm") > 0);
  }
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

TEST(CpuStorage, EveryProcessorSavedAndOneLoadedBack) {
  const std::string root =
      FixtureRoot("storage");
  std::filesystem::remove_all(root);
  WriteFixture(root, "/sys/devices/system/cpu/online", "0-1\n");
  const std::string file = root + "/data.sif";
  platform::ScopedFsRoot fs(root);
  platform::ScopedCpuidSource src(LoadDump("intel-i7-6900k.txt"));
  TSorvik_CPU live;
  live.RefreshData(TScanObjects::All());
  ASSERT_EQ(live.CPUCount(), 2u);
  // The flag goes in and out: true asks for the header, and saving turns it to false, so further
  // collectors writing to the same file don't repeat it.
  bool header = true;
  live.SaveToStorage(file, header);
  EXPECT_FALSE(header);
  // Saving goes through both processors, so the index has to be back at the one selected before.
  EXPECT_EQ(live.CPUIndex(), 0u);
  // Level-1 caches store SharedWays before Size, the others after it; the trace cache has no
  // type; the features come last.
  TStrings lines;
  // The storage and the area are temporaries that live until the end of this expression, so the
  // read has to be part of it.
  ASSERT_TRUE(ReadStreamLines(*OpenArea(*OpenStorageFileForRead(file), "CPU"), "Item_0", lines,
                              nullptr));
  // Gives the position of the first line starting with the name and "=", or lines.size() if there
  // is none. The trace cache check below relies on that second result to prove the line is absent.
  const auto at = [&](const std::string& name) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.rfind(name + "=", 0) == 0; }) -
           lines.begin();
  };
  EXPECT_LT(at("Cache.Level1.Data.SharedWays"), at("Cache.Level1.Data.Size"));
  EXPECT_LT(at("Cache.Level2.Size"), at("Cache.Level2.SharedWays"));
  EXPECT_EQ(at("Cache.Trace.Typ"), static_cast<long>(lines.size()));
  EXPECT_EQ(lines.back().rfind("Features.PowerManagement.", 0), 0u);

  for (uint32_t index : {0u, 1u}) {
    TSorvik_CPU stored;
    // The index selects the item to read, so it has to be set before loading. A new object each
    // time keeps values of the first item from hiding gaps in the second.
    stored.SetCPUIndex(index);
    bool read_header = true;
    ASSERT_TRUE(stored.LoadFromStorage(file, read_header));
    EXPECT_TRUE(stored.DataAvailable());
    // Loading makes data available without making it live, and that difference is what makes the
    // later attempt to save throw.
    EXPECT_FALSE(stored.LiveData());
    EXPECT_EQ(stored.Vendor(), live.Vendor());
    EXPECT_EQ(stored.CPUName(), live.CPUName());
    EXPECT_EQ(stored.MarketingName(), live.MarketingName());
    EXPECT_EQ(stored.CodeName(), live.CodeName());
    EXPECT_EQ(stored.Model(), live.Model());
    EXPECT_EQ(stored.ModelEx(), live.ModelEx());
    EXPECT_EQ(stored.SerialNumber(), live.SerialNumber());
    EXPECT_EQ(stored.IntelBrand(), live.IntelBrand());
    EXPECT_EQ(stored.Cache().Level3.Size(), live.Cache().Level3.Size());
    EXPECT_EQ(stored.Cache().Level1.Data.Associativity(),
              live.Cache().Level1.Data.Associativity());
    EXPECT_EQ(stored.Features().Extended.Count(), live.Features().Extended.Count());
    EXPECT_EQ(stored.Features().Instructions(), live.Features().Instructions());
    EXPECT_EQ(stored.Features().PowerManagement.GetFeature(0).Definition.Name,
              live.Features().PowerManagement.GetFeature(0).Definition.Name);
  }
  // No third processor in the file.
  TSorvik_CPU missing;
  missing.SetCPUIndex(2);
  bool rh = false;
  // A missing item is reported by the return value, not by an exception.
  EXPECT_FALSE(missing.LoadFromStorage(file, rh));
  // Stored data is never written back.
  TSorvik_CPU stored;
  ASSERT_TRUE(stored.LoadFromStorage(file, rh));
  bool wh = false;
  EXPECT_THROW(stored.SaveToStorage(file, wh), EAbort);
  std::filesystem::remove_all(root);
}

// An item of an older layout: split feature sets, a trace cache without its type, an
// associativity no table knows and no core or thread count.
TEST(CpuStorage, OlderItemReadsIntoTheCurrentRecord) {
  const std::string root = FixtureRoot("older");
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const std::string file = root + "/data.sif";
  {
    TStoragePtr stg = OpenStorageFileForWrite(file);
    WriteStreamLines(*RecreateArea(*stg, "CPU"), "Item_0",
                     {"CPUPhysicalCount=2", "CorePerPackage=4", "LogicalPerPackage=8",
                      "Cache.Level2.Size=256", "Cache.Level2.Associativity=77",
                      "Cache.Level1.Data.SharedWays=2", "Cache.Trace.LineSize=64",
                      "Features.Standard1.FPU=1", "Features.Extended2.LM=1",
                      "Features.Standard2.Unknown=0", "features.standard.SSE=1",
                      "Features.Standard.=1", "Features.PowerManagement.TS=1"},
                     nullptr);
    // The block closes the storage after the commit and before the load below, so the reader opens
    // a finished file.
    stg->Commit();
  }
  TSorvik_CPU cpu;
  bool rh = false;
  ASSERT_TRUE(cpu.LoadFromStorage(file, rh));
  // The missing counts are computed: 2 packages times 4 cores make 8, and 2 packages times 8
  // logical processors make 16.
  EXPECT_EQ(cpu.CoreCount(), 8u);
  EXPECT_EQ(cpu.ThreadCount(), 16u);
  EXPECT_EQ(cpu.Cache().Level2.Size(), 256);
  // An associativity outside the table falls back to caNone and doesn't stop the load, and the L2
  // size beside it is still read.
  EXPECT_EQ(cpu.Cache().Level2.Associativity(), caNone);
  EXPECT_EQ(cpu.Cache().Level1.Data.SharedWays(), 2);
  EXPECT_EQ(cpu.Cache().Trace.LineSize(), 64);
  EXPECT_EQ(cpu.Cache().Trace.Typ(), 0);
  const TCPUFeatureSet& std_set = cpu.Features().Standard;
  // Standard1, Standard2 and the lower-case "features.standard" all feed one set, in file order.
  // The line with no name after the last dot adds nothing, so three entries remain.
  ASSERT_EQ(std_set.Count(), 3);
  EXPECT_EQ(std_set.GetFeature(0).Definition.Name, "FPU");
  EXPECT_TRUE(std_set.GetFeature(0).Value);
  EXPECT_EQ(std_set.GetFeature(1).Definition.Name, "Unknown");
  EXPECT_FALSE(std_set.GetFeature(1).Value);
  EXPECT_EQ(std_set.GetFeature(2).Definition.Name, "SSE");
  EXPECT_EQ(cpu.Features().Extended.GetFeatureByName("lm").Definition.Name, "LM");
  EXPECT_EQ(cpu.Features().PowerManagement.Count(), 1);

  std::filesystem::remove_all(root);
}

// A stored vendor code reads back as that vendor up to the last one; beyond it, unknown.
TEST(CpuStorage, StoredVendorCodes) {
  const std::string root = FixtureRoot("vendors");
  const std::string file = root + "/data.sif";
  // The codes sit at the edge: 11 is the last vendor and 12 the first number past it. 255 is the
  // largest value of a byte.
  const std::pair<const char*, TCpuVendor> cases[] = {
      {"2", cvIntel}, {"11", cvTransmeta}, {"12", cvUnknown}, {"255", cvUnknown}};
  for (const auto& [code, vendor] : cases) {
    SCOPED_TRACE(code);
    // Starts each round without a file, so a vendor stored in the previous round can't be read
    // back by mistake.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    {
      TStoragePtr stg = OpenStorageFileForWrite(file);
      WriteStreamLines(*RecreateArea(*stg, "CPU"), "Item_0", {std::string("Vendor=") + code}, nullptr);
      stg->Commit();
    }
    TSorvik_CPU cpu;
    bool rh = false;
    ASSERT_TRUE(cpu.LoadFromStorage(file, rh));
    EXPECT_EQ(cpu.Vendor(), vendor);
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

// The registry's processor key, served from /proc/cpuinfo.
TEST(CpuCollector, RegistryCompletesVendorNameAndMicrocode) {
  // The revision is shown byte by byte, lowest first, with the upper zero bytes left out: 0x3412
  // gives "12, 34" and 0xea gives just "EA".
  struct Case {
    const char* microcode;
    const char* expected;
  } cases[] = {{"0xea", "EA"}, {"0x3412", "12, 34"}};
  for (const Case& c : cases) {
    const std::string root =
        FixtureRoot("registry");
    std::filesystem::remove_all(root);
    const std::string info = std::string("processor\t: 0\nvendor_id\t: GenuineIntel\n") +
                             "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n" +
                             "microcode\t: " + c.microcode + "\ncpu MHz\t\t: 3192.001\n\n";
    WriteFixture(root, "/proc/cpuinfo", info);
    WriteFixture(root, "/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    WriteFixture(root, "/proc/sys/kernel/arch", "x86_64\n");
    platform::ScopedFsRoot fs(root);
    auto provider = platform::MakeCentralProcessorProvider();
    // Registration reaches beyond this object's scope, so the same pointer is kept for the removal
    // below. Nothing between the two may return early, or the provider would stay registered for
    // later tests.
    platform::AddRegistryProvider(provider);
    auto rec = std::make_shared<platform::RecordedCpuid>();
    // One letter away from a known signature, so CPUID gives no vendor and cvIntel can come from
    // the registry alone. No brand string leaves are recorded either, so the marketing name has
    // the same source.
    rec->Set(0, 0, VendorLeaf(1, "GenuineIntek"));  // not a known signature
    rec->Set(1, 0, {0x000906EA, 0, 0, 0});
    platform::ScopedCpuidSource src(rec);
    TSorvik_CPU cpu;
    cpu.RefreshData(TScanObjects::All());
    platform::RemoveRegistryProvider(provider);
    EXPECT_EQ(cpu.Vendor(), cvIntel);
    EXPECT_EQ(cpu.MicroCodeRevision(), c.expected);
    EXPECT_EQ(cpu.MarketingName(), "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(cpu.CPUName(), "Core i7-8700");
    // The signature 0x000906EA gives family 6, ModelEx 0x9E and stepping 10, and the two texts of
    // that table row are joined with a blank.
    EXPECT_EQ(cpu.CodeName(), "Coffee Lake S, H, E");
    // The model shown is ModelEx in decimal: 0x9E is 9 * 16 + 14 = 158, not the Model value of 14.
    EXPECT_EQ(cpu.GenericName(), "Intel64 Family 6 Model 158 Stepping 10");
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace sorvik
