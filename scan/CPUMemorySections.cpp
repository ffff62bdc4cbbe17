#include "scan/CPUMemorySections.h"

#include "collectors/ORU_CPU.h"
#include "collectors/ORU_Memory.h"
#include "scan/QV_Routines.h"
#include "scan/ScanDispatcher.h"

namespace scan {

std::string BytesToMiBText(int64_t bytes) { return std::to_string(bytes / 1024 / 1024); }

void WriteCPUSections(ScanContext& ctx, const sorvik::TSorvik_CPU& cpu) {
  TMemFields f;
  for (const char* d :
       {"POS=i", "CPU_COUNT=i", "CPU_PHYSICALCOUNT=i", "VENDOR=s", "MARKETINGNAME=s",
        "CPUNAME=s", "CODENAME=s", "FAMILY=i", "MODEL=i", "STEPPING=i", "CPUTYPE=i", "BRAND=i",
        "FREQUENCY=i", "SERIALNUMBER=s", "CACHE_LV1_DATA_SIZE=i", "CACHE_LV2_DATA_SIZE=i",
        "CACHE_LV3_DATA_SIZE=i"})
    f.AddField(d);
  f.AddFieldValue("POS", "1");
  f.AddFieldValue("CPU_COUNT", std::to_string(cpu.CPUCount()));
  f.AddFieldValue("CPU_PHYSICALCOUNT", std::to_string(cpu.CPUPhysicalCount()));
  f.AddFieldValue("VENDOR", sorvik::VendorFullName(cpu.Vendor()));
  f.AddFieldValue("MARKETINGNAME", cpu.MarketingName());
  f.AddFieldValue("CPUNAME", cpu.CPUName());
  f.AddFieldValue("CODENAME", cpu.CodeName() + " (" + cpu.Technology() + ")");
  f.AddFieldValue("FAMILY", std::to_string(cpu.Family()));
  f.AddFieldValue("MODEL", std::to_string(cpu.Model()));
  f.AddFieldValue("STEPPING", std::to_string(cpu.Stepping()));
  f.AddFieldValue("CPUTYPE", std::to_string(cpu.CPUType()));
  f.AddFieldValue("BRAND", std::to_string(cpu.Brand()));
  f.AddFieldValue("FREQUENCY", std::to_string(cpu.Frequency()));
  f.AddFieldValue("SERIALNUMBER", cpu.SerialNumber());
  f.AddFieldValue("CACHE_LV1_DATA_SIZE", std::to_string(cpu.Cache().Level1.Data.Size()));
  f.AddFieldValue("CACHE_LV2_DATA_SIZE", std::to_string(cpu.Cache().Level2.Size()));
  f.AddFieldValue("CACHE_LV3_DATA_SIZE", std::to_string(cpu.Cache().Level3.Size()));
  WriteScanSection(ctx, "CPU", f);

  if (!ctx.Options.Has(opt::kCPUFeatures)) return;
  TMemFields ff;
  ff.AddField("POS=i");
  ff.AddField("FEATURE=s");
  ff.AddField("NAME=s");
  ff.AddField("OK=b");
  int pos = 1;
  const std::pair<const sorvik::TCPUFeatureSet*, const char*> sets[] = {
      {&cpu.Features().Standard, "Standard"},
      {&cpu.Features().Extended, "Extended"},
      {&cpu.Features().PowerManagement, "Power Management"}};
  for (const auto& [set, caption] : sets) {
    for (int i = 0; i < set->Count(); ++i) {
      const sorvik::TCPUFeature feat = set->GetFeature(static_cast<uint8_t>(i));
      ff.AddFieldValue("POS", std::to_string(pos++));
      ff.AddFieldValue("FEATURE", caption);
      ff.AddFieldValue("NAME", feat.Definition.Name);
      ff.AddFieldValue("OK", feat.Value ? "1" : "0");
    }
  }
  WriteScanSection(ctx, "CPU_FEATURES", ff);
}

void ScanCPU(ScanContext& ctx) {
  sorvik::TSorvik_CPU cpu;
  GuardRefresh(ScanStep::kScanCPU, [&] { cpu.RefreshData(sorvik::TScanObjects::All()); });
  WriteCPUSections(ctx, cpu);
}

void WriteMemorySection(ScanContext& ctx, const sorvik::TSorvik_Memory& mem) {
  using M = sorvik::TSorvik_Memory;
  static const std::vector<ScanColumn<M>> kColumns = {
      {"POS", "i", [](const M&) { return std::string("1"); }},
      {"PHYSICALTOTAL", "i", [](const M& m) { return BytesToMiBText(m.PhysicalTotal()); }},
      {"PHYSICALFREE", "i", [](const M& m) { return BytesToMiBText(m.PhysicalFree()); }},
      {"PAGEFILETOTAL", "i", [](const M& m) { return BytesToMiBText(m.PageFileTotal()); }},
      {"PAGEFILEFREE", "i", [](const M& m) { return BytesToMiBText(m.PageFileFree()); }},
      {"VIRTUALTOTAL", "i", [](const M& m) { return BytesToMiBText(m.VirtualTotal()); }},
      {"VIRTUALFREE", "i", [](const M& m) { return BytesToMiBText(m.VirtualFree()); }},
      {"PAGESIZE", "i", [](const M& m) { return std::to_string(m.PageSize()); }},
  };
  WriteTableSection(ctx, "MEMORY", kColumns, std::array{std::cref(mem)});
}

void ScanMemory(ScanContext& ctx) {
  sorvik::TSorvik_Memory mem;
  GuardRefresh(ScanStep::kScanMemory, [&] { mem.RefreshData(sorvik::TScanObjects::All()); });
  WriteMemorySection(ctx, mem);
}

}  // namespace scan
