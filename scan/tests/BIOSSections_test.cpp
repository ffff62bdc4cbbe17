#include "scan/BIOSSections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "collectors/ORU_SMBIOS.h"
#include "collectors/RtlUtils.h"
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

const std::string kFixtures =
    std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/smbios/";

const char* const kGroup[] = {"BIOS",         "BIOS_CPU",  "BIOS_CACHE",    "MEMORYMODULE",
                              "MEMORYDEVICE", "PORTSLOT",  "SYSTEMSLOT",    "ONBOARDDEVICE",
                              "TEMPERATURE"};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// All options of the group on, the temperature probes too.
TScanOptions GroupOptions() {
  TScanOptions o = BuiltinScanOptions();
  o.Sensor = 1;
  return o;
}

TEST(ScanBIOS, MachineWithoutFirmwareTables) {
  TempDir dir;
  platform::ScopedFsRoot root(dir.path());
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  ctx.ScanSystemUUID = "stale";
  ScanBIOS(ctx);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 8u);  // TEMPERATURE is off in the built-in option set
  for (size_t i = 0; i < secs.size(); ++i) {
    EXPECT_EQ(secs[i].name, kGroup[i]);
    EXPECT_EQ(secs[i].rows.size(), i == 0 ? 1u : 0u) << secs[i].name;
  }
  const ScanSection& b = secs[0];
  EXPECT_EQ(b.fields.size(), 28u);
  EXPECT_EQ(Value(b, "POS"), "1");
  EXPECT_EQ(Value(b, "VER"), "version.dll");
  EXPECT_EQ(Value(b, "BIOSVENDOR"), "");
  EXPECT_EQ(Value(b, "BIOSSIZE"), "0");
  EXPECT_EQ(Value(b, "CHASSISMODEL"), "Unknown");
  EXPECT_EQ(Value(b, "MCSUPPORTEDINTERLEAVE"), "Unknown");
  EXPECT_EQ(Value(b, "MCMAXMODULESIZE"), "0");
  EXPECT_EQ(Value(b, "WINDOWSPRODUCTKEY"), "");
  EXPECT_EQ(ctx.ScanSystemUUID, "");
  EXPECT_EQ(out.text, "");
}

// The vmware table with the temperature probes of the Supermicro table added before its end.
std::string CombinedTable(std::string* entry_point) {
  const std::string vmware = ReadAll(kFixtures + "vm-vmware.bin");
  *entry_point = vmware.substr(0, 0x1F);
  std::string table = vmware.substr(0x20);
  const std::string eot("\x7F\x04", 2);
  const size_t end = table.rfind(eot);
  table.resize(end);
  sorvik::TSorvik_SMBIOS s;
  const std::string micro = ReadAll(kFixtures + "server-supermicro-x9dbl.bin");
  s.SMBIOS_DMA().MemorySize = static_cast<uint32_t>(micro.size() - 0x20);
  s.SMBIOS_DMA().LoadFromMemory(reinterpret_cast<const uint8_t*>(micro.data()) + 0x20, 0,
                                s.SMBIOS_DMA().MemorySize);
  s.ReadLocalMemory = false;
  s.RefreshData(sorvik::TScanObjects::All());
  for (size_t i = 0; i + 1 < s.StructTables.size(); ++i) {
    if (s.StructTables[i].Indicator != 28) continue;
    const size_t from = s.StructTables[i].Address, to = s.StructTables[i + 1].Address;
    table += micro.substr(0x20 + from, to - from);
  }
  table += eot + std::string("\xFF\xFE\0\0", 4);
  return table;
}

// Each sub-section has its own bit of the option file's main word: cleared, only that
// section is left out.
TEST(ScanBIOS, EachSubSectionHasItsOptionBit) {
  TempDir dir;
  platform::ScopedFsRoot root(dir.path());
  const struct {
    const char* section;
    int bit;
  } cases[] = {{"BIOS_CPU", 20},     {"BIOS_CACHE", 21}, {"MEMORYMODULE", 22},  {"MEMORYDEVICE", 23},
               {"PORTSLOT", 27},     {"SYSTEMSLOT", 28}, {"ONBOARDDEVICE", 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    StringOutput out;
    ScanContext ctx(out);
    ctx.Options = BuiltinScanOptions();
    ctx.Options.Main &= ~(1u << c.bit);
    ScanBIOS(ctx);
    std::vector<std::string> names;
    for (const ScanSection& sec : Sections(ctx)) names.push_back(sec.name);
    std::vector<std::string> expected;
    for (const char* name : kGroup)
      if (std::string(name) != c.section && std::string(name) != "TEMPERATURE") expected.push_back(name);
    EXPECT_EQ(names, expected);
  }
}

TEST(ScanBIOS, FixtureTablesFillTheWholeGroup) {
  TempDir dir;
  std::string ep;
  const std::string table = CombinedTable(&ep);
  ep[0x16] = static_cast<char>(table.size() & 0xFF);
  ep[0x17] = static_cast<char>(table.size() >> 8);
  Write(dir.path() + "/sys/firmware/dmi/tables/smbios_entry_point", ep);
  Write(dir.path() + "/sys/firmware/dmi/tables/DMI", table);
  Write(dir.path() + "/sys/firmware/acpi/tables/MSDM",
        std::string(56, '\0') + "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY" + std::string(1, '\0'));
  platform::ScopedFsRoot root(dir.path());
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = GroupOptions();
  sorvik::FormatSettings().DecimalSeparator = ',';
  ScanBIOS(ctx);
  sorvik::FormatSettings().DecimalSeparator = '.';
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 9u);
  for (size_t i = 0; i < secs.size(); ++i) {
    EXPECT_EQ(secs[i].name, kGroup[i]);
    EXPECT_FALSE(secs[i].rows.empty()) << secs[i].name;
  }
  const ScanSection& b = secs[0];
  EXPECT_EQ(Value(b, "SYSTEMMANUFACTURER"), "VMware, Inc.");
  EXPECT_EQ(Value(b, "SYSTEMUUID"), ctx.ScanSystemUUID);
  EXPECT_EQ(ctx.ScanSystemUUID.size(), 32u);
  EXPECT_EQ(Value(b, "WINDOWSPRODUCTKEY"), "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY");
  const ScanSection& cpu = secs[1];
  EXPECT_EQ(cpu.rows.size(), 128u);
  for (size_t r = 0; r < cpu.rows.size(); ++r) {
    EXPECT_EQ(Value(cpu, "POS", r), std::to_string(r + 1));
    EXPECT_EQ(Value(cpu, "CPU", r), Value(cpu, "CPUVERSION", r));
  }
  EXPECT_NE(Value(cpu, "CPUVOLTAGE").find(','), std::string::npos) << Value(cpu, "CPUVOLTAGE");
  const ScanSection& cache = secs[2];
  for (size_t r = 0; r < cache.rows.size(); ++r) {
    EXPECT_EQ(Value(cache, "CACHEDESIGNATION", r), Value(cache, "CACHESOCKET", r));
  }
  EXPECT_EQ(secs[4].rows.size(), 128u);  // memory devices
  EXPECT_EQ(secs[8].rows.size(), 4u);    // temperature probes
  EXPECT_EQ(Value(secs[8], "DESCRIPTION"), "LM78A");
  EXPECT_EQ(Value(secs[8], "STATUS"), "Unknown");  // dmidecode: <OUT OF SPEC>
}

TEST(ScanBIOS, TextsOfCodesWithoutEntry) {
  EXPECT_EQ(VoltageText(1.2), "1.2");
  EXPECT_EQ(VoltageText(3.3), "3.3");
  EXPECT_EQ(VoltageText(0), "0.0");
  EXPECT_EQ(TempProbeLocationName(2), "Processor");
  EXPECT_EQ(TempProbeLocationName(14), "MemoryModule");
  EXPECT_EQ(TempProbeLocationName(200), "Unknown");
  EXPECT_EQ(ProbeStatusName(5), "NonRecoverable");
  EXPECT_EQ(ProbeStatusName(6), "Unknown");

  // A memory device type, a port and a slot without entry, an on-board name with blanks.
  std::string t;
  auto add = [&](std::string body, std::string strings) {
    t += body + strings + std::string(strings.empty() ? 2 : 1, '\0');
  };
  std::string dev(0x28, '\0');
  dev[0] = 17, dev[1] = 0x28, dev[0x12] = 0x40, dev[0x0E] = 0x7F;
  add(dev, "");
  std::string port = {8, 9, 1, 0, 0, 0x24, 0, 0x30, 0x30};
  add(port, "");
  std::string slot(0x11, '\0');
  slot[0] = 9, slot[1] = 0x11, slot[5] = static_cast<char>(0xB7), slot[6] = 0x30;
  add(slot, "");
  std::string obd = {10, 6, 3, 0, static_cast<char>(0x83), 1};
  add(obd, std::string("  Video  ") + '\0');
  add(std::string("\x7F\x04\x04\x00", 4), "");
  TempDir dir;
  Write(dir.path() + "/t.bin", t);
  sorvik::TSorvik_SMBIOS s;
  s.LoadSMBIOSFromFile(dir.path() + "/t.bin");
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = GroupOptions();
  WriteBIOSSections(ctx, s);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 9u);
  EXPECT_EQ(Value(secs[4], "DEVICE"), "unknown");
  EXPECT_EQ(Value(secs[4], "DEVICEFORMFACTOR"), "unknown");
  EXPECT_EQ(Value(secs[5], "PORTSLOTTYPE"), "unknown");
  EXPECT_EQ(Value(secs[5], "PORTSLOTINTERNALCONNECTOR"), "unknown");
  EXPECT_EQ(Value(secs[5], "PORTSLOTEXTERNALCONNECTOR"), "unknown");
  EXPECT_EQ(Value(secs[6], "SYSTEMSLOTTYPE"), "unknown");
  EXPECT_EQ(Value(secs[6], "SYSTEMSLOTDATABUS"), "unknown");
  EXPECT_EQ(Value(secs[6], "SYSTEMSLOTCURRENTUSAGE"), "unknown");
  EXPECT_EQ(Value(secs[7], "ONBOARDDEVICENAME"), "Video");
  EXPECT_EQ(Value(secs[7], "ONBOARDDEVICETYPE"), "Video");
  EXPECT_EQ(Value(secs[7], "ONBOARDDEVICESTATUS"), "1");
}

TEST(ScanBIOS, RunsInItsStep) {
  TempDir dir;
  Write(dir.path() + "/proc/sys/kernel/hostname", "pc1\n");
  platform::ScopedFsRoot root(dir.path());
  StringOutput out;
  ScanContext ctx(out);
  TScanOptions o;
  o.Main = 1u << 2;  // the BIOS group alone
  RunScan(ctx, o);
  const auto secs = Sections(ctx);
  ASSERT_GE(secs.size(), 2u) << out.text;
  EXPECT_EQ(secs[0].name, "BIOS");
  EXPECT_EQ(secs.back().name, "SYSTEM19");
  EXPECT_EQ(out.text.rfind("..", 0), 0u) << out.text;
}

}  // namespace
}  // namespace scan
