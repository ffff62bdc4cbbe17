#include "scan/CPUMemorySections.h"

#include "collectors/ORU_CPU.h"
#include "collectors/ORU_Memory.h"
#include "scan/QV_Routines.h"
#include "scan/ScanDispatcher.h"

#include <cctype>
#include <deque>

namespace scan {

std::string BytesToMiBText(int64_t bytes) { return std::to_string(bytes / 1024 / 1024); }

void WriteCPUSections(ScanContext& ctx, const sorvik::TSorvik_CPU& cpu) {
  using C = sorvik::TSorvik_CPU;
  static const std::vector<ScanColumn<C>> kColumns = {
      PosColumn<C>(),
      {"CPU_COUNT", "i", [](const C& c) { return std::to_string(c.CPUCount()); }},
      {"CPU_PHYSICALCOUNT", "i", [](const C& c) { return std::to_string(c.CPUPhysicalCount()); }},
      {"VENDOR", "s", [](const C& c) { return sorvik::VendorFullName(c.Vendor()); }},
      {"MARKETINGNAME", "s", [](const C& c) { return c.MarketingName(); }},
      {"CPUNAME", "s", [](const C& c) { return c.CPUName(); }},
      {"CODENAME", "s", [](const C& c) { return c.CodeName() + " (" + c.Technology() + ")"; }},
      {"FAMILY", "i", [](const C& c) { return std::to_string(c.Family()); }},
      {"MODEL", "i", [](const C& c) { return std::to_string(c.Model()); }},
      {"STEPPING", "i", [](const C& c) { return std::to_string(c.Stepping()); }},
      {"CPUTYPE", "i", [](const C& c) { return std::to_string(c.CPUType()); }},
      {"BRAND", "i", [](const C& c) { return std::to_string(c.Brand()); }},
      {"FREQUENCY", "i", [](const C& c) { return std::to_string(c.Frequency()); }},
      {"SERIALNUMBER", "s", [](const C& c) { return c.SerialNumber(); }},
      {"CACHE_LV1_DATA_SIZE", "i", [](const C& c) { return std::to_string(c.Cache().Level1.Data.Size()); }},
      {"CACHE_LV2_DATA_SIZE", "i", [](const C& c) { return std::to_string(c.Cache().Level2.Size()); }},
      {"CACHE_LV3_DATA_SIZE", "i", [](const C& c) { return std::to_string(c.Cache().Level3.Size()); }},
  };
  WriteTableSection(ctx, "CPU", kColumns, std::array{std::cref(cpu)});

  if (!ctx.Options.Has(opt::kCPUFeatures)) return;
  struct F {
    sorvik::TCPUFeature feature;
    const char* caption;
  };
  static const std::vector<ScanColumn<F>> kFeatureColumns = {
      PosColumn<F>(),
      {"FEATURE", "s", [](const F& f) { return f.caption; }},
      {"NAME", "s", [](const F& f) { return f.feature.Definition.Name; }},
      {"OK", "b", [](const F& f) { return f.feature.Value ? "1" : "0"; }},
  };
  ScanTable<F> t(kFeatureColumns);
  const std::pair<const sorvik::TCPUFeatureSet*, const char*> sets[] = {
      {&cpu.Features().Standard, "Standard"},
      {&cpu.Features().Extended, "Extended"},
      {&cpu.Features().PowerManagement, "Power Management"}};
  for (const auto& [set, caption] : sets)
    for (int i = 0; i < set->Count(); ++i) t.AddRow(F{set->GetFeature(static_cast<uint8_t>(i)), caption});
  t.Write(ctx, "CPU_FEATURES");
}

void ScanCPU(ScanContext& ctx) {
  sorvik::TSorvik_CPU cpu;
  GuardRefresh(ScanStep::kScanCPU, [&] { cpu.RefreshData(sorvik::TScanObjects::All()); });
  WriteCPUSections(ctx, cpu);
}

void WriteMemorySection(ScanContext& ctx, const sorvik::TSorvik_Memory& mem) {
  using M = sorvik::TSorvik_Memory;
  // The columns of the collector's record description: the facts it shows, by upper-case name.
  static const std::vector<ScanColumn<M>> kColumns = [] {
    std::vector<ScanColumn<M>> c = {PosColumn<M>()};
    static std::deque<std::string> names;  // the column names outlive the table
    for (const M::TFact& f : M::Facts()) {
      if (f.Show == M::TFact::TShow::None) continue;
      std::string name = f.Name;
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      names.push_back(std::move(name));
      const bool mib = f.Show == M::TFact::TShow::MiB;
      c.push_back({names.back().c_str(), "i", [f, mib](const M& m) {
                     return mib ? BytesToMiBText(f.Value(m)) : std::to_string(f.Value(m));
                   }});
    }
    return c;
  }();
  WriteTableSection(ctx, "MEMORY", kColumns, std::array{std::cref(mem)});
}

void ScanMemory(ScanContext& ctx) {
  sorvik::TSorvik_Memory mem;
  GuardRefresh(ScanStep::kScanMemory, [&] { mem.RefreshData(sorvik::TScanObjects::All()); });
  WriteMemorySection(ctx, mem);
}

}  // namespace scan
