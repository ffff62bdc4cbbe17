// SMBIOS code tables: slot codes over the whole range against dmidecode, name-table counts,
// connector and port ranges; built tables of both entry-point kinds against dmidecode.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "collectors/ORU_SMBIOS.h"
#include "collectors/tests/peer.h"
#include "collectors/tests/smbios_builder.h"
#include "platform/fsroot.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

using test::Bytes;
using test::SmbiosBuilder;

// Checks the collector's code tables and its table walk on tables made by SmbiosBuilder. The slot
// test gives dmidecode a dump with one slot per code and the collector the same table from memory,
// then compares PCI Express generation and width. The name-table and code-rule tests need no other
// program. The last test writes one table as a dump for dmidecode and as a sysfs tree for the
// collector and compares the walks; both tests that need dmidecode skip if its path is empty.
std::string Dmidecode() { return test::DmidecodePath(); }

// Runs without -q, so the "Handle 0x" lines are there, along with dmidecode's own header lines;
// callers pick what they need by prefix.
std::vector<std::string> PeerLines(const std::string& dump, const std::string& args) {
  std::vector<std::string> out;
  std::istringstream in(
      test::PeerOutput(Dmidecode() + " --from-dump '" + dump + "' " + args + " 2>/dev/null"));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Generation and lane count of a PCI Express slot text; false for other slots.
bool PcieOf(const std::string& text, const std::regex& re, int* gen, int* width) {
  std::smatch m;
  // A search, not a full match, so text behind the width is ignored. "PCI-Express Gen 4 x16" gives
  // 4 and 16; "PCI-Express x1" names no generation and gives 1 and 1; "PCI Express Gen 4 SFF-8639
  // (U.2)" names no width and gives 4 and 0. On false the outputs are left as they were.
  if (!std::regex_search(text, m, re)) return false;
  *gen = m[1].matched ? std::stoi(m[1]) : 1;
  *width = m[2].matched ? std::stoi(m[2]) : 0;
  return true;
}

TEST(SmbiosTables, SlotCodesGiveDmidecodesWidthAndGeneration) {
  if (Dmidecode().empty()) GTEST_SKIP() << "dmidecode is not installed";
  SmbiosBuilder b(3, 4);
  for (int code = 0; code < 256; ++code) {
    // With the 4-byte header the structure is 0x1A long; body[0] is offset 4.
    Bytes body(0x16, 0);  // through the 3.4 fields, no peer groups
    body[0] = 1;          // designation: string 1
    body[1] = static_cast<uint8_t>(code);
    // dmidecode puts the bus width in front of the slot type, so a fixed x16 gives all 256 type
    // lines the same prefix to search for and cut off.
    body[2] = 0x0D;  // data bus x16
    body[3] = 3;     // available
    body[4] = 4;     // long
    b.Add(9, body, {"SLOT"});
  }
  b.End();
  platform::testing::TempDir dir;
  const std::string bin = dir.path() + "/slots.bin";
  b.WriteDumpBin(bin, SmbiosBuilder::Entry::k64);
  std::vector<std::string> peer;
  for (const std::string& l : PeerLines(bin, "-t 9")) {
    // 11 is the length of that prefix: the tab, "Type: " and "x16 ".
    if (l.rfind("\tType: x16 ", 0) == 0) peer.push_back(l.substr(11));
  }
  // With one line per slot in the order they were added, an index into peer is the slot code
  // itself.
  ASSERT_EQ(peer.size(), 256u);

  TSorvik_SMBIOS s;
  s.SMBIOS_DMA().LoadFromMemory(b.Table().data(), 0, static_cast<uint32_t>(b.Table().size()));
  s.SMBIOS_DMA().MemorySize = static_cast<uint32_t>(b.Table().size());
  // Set before RefreshData, so that it decodes the table just loaded into memory.
  s.ReadLocalMemory = false;
  s.RefreshData(TScanObjects::All());
  ASSERT_EQ(s.SystemSlotCount(), 256);

  // The collector writes "PCI-Express" or "PCI Express" and "Gen 4", dmidecode a bare digit that
  // may carry a plus sign; in both patterns group 1 is the generation and group 2 the width.
  const std::regex ours(R"(PCI[- ]Express(?: Gen (\d))?(?: x(\d+))?)");
  const std::regex theirs(R"(PCI Express(?: (\d)\+?)?(?: x(\d+))?)");
  int pcie = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const TSMBIOS_Slot slot = s.GetSlot(code);
    ASSERT_EQ(slot.Typ, SlotTypeFromCode(static_cast<uint8_t>(code)));
    const std::string name = NameOf(SlotTypeNames, slot.Typ, "unknown");
    if (name == "unknown") {
      // No member: reserved codes, or kinds newer than the table.
      continue;
    }
    // A code that the collector can name must be one that dmidecode knows as well.
    EXPECT_NE(peer[static_cast<size_t>(code)], "<OUT OF SPEC>") << name;
    int g1 = 0, w1 = 0, g2 = 0, w2 = 0;
    const bool a = PcieOf(name, ours, &g1, &w1);
    const bool c = PcieOf(peer[static_cast<size_t>(code)], theirs, &g2, &w2);
    // Both sides must also agree on which codes are PCI Express at all; generation and width are
    // compared only where both matched.
    EXPECT_EQ(a, c) << name << " / " << peer[static_cast<size_t>(code)];
    if (a && c) {
      ++pcie;
      EXPECT_EQ(g1, g2) << name << " / " << peer[static_cast<size_t>(code)];
      EXPECT_EQ(w1, w2) << name << " / " << peer[static_cast<size_t>(code)];
    }
  }
  // Without this floor the test would still pass if neither pattern matched anything.
  EXPECT_GE(pcie, 35);
  EXPECT_EQ(NameOf(SlotTypeNames, SlotTypeFromCode(0xBD), "unknown"), "PCI-Express Gen 4 x16");
  EXPECT_EQ(NameOf(SlotTypeNames, SlotTypeFromCode(0xC3), "unknown"), "PCI-Express Gen 5 x16");
  // 0xB7 is a gap inside the PCI Express range: 0xB6 is Gen 3 x16 and 0xB8 is Gen 4, so a rule
  // that only subtracts a base would shift the later names.
  EXPECT_EQ(NameOf(SlotTypeNames, SlotTypeFromCode(0xB7), "unknown"), "unknown");
}

// Each count is the ordinal of the last enumerator plus 1, which holds while the values run from 0
// without gaps. An enumerator added at the end needs a name in the table and has to take the place
// of the one named here.
TEST(SmbiosTables, EveryNameTableHasItsEnumerationsCount) {
  EXPECT_EQ(ChassisTypeNames.size(), static_cast<size_t>(TSMBIOS_Chassis::smchBladeEnc) + 1);
  EXPECT_EQ(UpgradeNames.size(), static_cast<size_t>(TSMBIOS_Upgrade::smuSocketLGA4189) + 1);
  EXPECT_EQ(InterleaveNames.size(), static_cast<size_t>(TSMBIOS_InterleaveSupport::smisSixteenWay) + 1);
  EXPECT_EQ(VoltageNames.size(), static_cast<size_t>(TSMBIOS_Voltage::smv29V) + 1);
  EXPECT_EQ(MemorySpeedNames.size(), static_cast<size_t>(TSMBIOS_MemorySpeed::smms50ns) + 1);
  EXPECT_EQ(MemoryTypeNames.size(), static_cast<size_t>(TSMBIOS_MemoryType::smmtSDRAM) + 1);
  EXPECT_EQ(MemoryFormFactorNames.size(), static_cast<size_t>(TSMBIOS_MemoryFormFactor::smffDie) + 1);
  EXPECT_EQ(MemoryDeviceTypeNames.size(), static_cast<size_t>(TSMBIOS_MemoryDeviceType::smmdLPDDR5) + 1);
  EXPECT_EQ(MemoryTypeDetailNames.size(), static_cast<size_t>(TSMBIOS_MemoryTypeDetail::mtdLRDIMM) + 1);
  EXPECT_EQ(SRAMTypeNames.size(), static_cast<size_t>(TSMBIOS_SRAMType::sramAsync) + 1);
  EXPECT_EQ(CacheTypeNames.size(), static_cast<size_t>(TSMBIOS_CacheType::ctUnified) + 1);
  EXPECT_EQ(CacheAssociativityNames.size(), static_cast<size_t>(TSMBIOS_CacheAssociativity::ca20Way) + 1);
  EXPECT_EQ(ConnectorTypeNames.size(), static_cast<size_t>(TSMBIOS_ConnectorType::smctOther) + 1);
  EXPECT_EQ(PortTypeNames.size(), static_cast<size_t>(TSMBIOS_PortType::smptOther) + 1);
  EXPECT_EQ(SlotTypeNames.size(), static_cast<size_t>(TSMBIOS_SlotType::smstPCIEG5X16) + 1);
  EXPECT_EQ(DataBusTypeNames.size(), static_cast<size_t>(TSMBIOS_DataBusType::smdbX32) + 1);
  EXPECT_EQ(SlotUsageNames.size(), static_cast<size_t>(TSMBIOS_SlotUsage::smsuInUse) + 1);
  EXPECT_EQ(SlotLengthNames.size(), static_cast<size_t>(TSMBIOS_SlotLength::smslLong) + 1);
  EXPECT_EQ(OnBoardDeviceTypeNames.size(), static_cast<size_t>(TSMBIOS_OnBoardDeviceType::obdSAS) + 1);
  // Compared with a plain number, as no enumeration is at hand for it here.
  EXPECT_EQ(StructTypeNames.size(), 58u);
}

TEST(SmbiosTables, CodeRulesStayInsideTheirTables) {
  // One byte is read by three separate rules: 0x12 is a connector "Access Bus (USB)", a port
  // "PCMCIA Type I" and a slot "PCI-X". Many rows sit at the edge of a range: connectors end at
  // 0x23, with 0x24 unknown, and start again at 0xA0, while 0xFF is "Other" for connectors and
  // ports but unknown for slots.
  struct Case {
    uint8_t code;
    std::string connector, port, slot;
  } cases[] = {
      {0x00, "None", "None", "unknown"},
      {0x0B, "RJ-45", "MIDI Port", "Proprietary Memory Card"},
      {0x10, "Infrared", "USB", "AGP 2X"},
      {0x12, "Access Bus (USB)", "PCMCIA Type I", "PCI-X"},
      {0x13, "SSA SCSI", "PCMCIA Type II", "AGP 8X"},
      {0x17, "On Board Floppy", "SCSI II", "M.2 Socket 3 (Mechanical Key M)"},
      {0x22, "SAS/SATA Plug Receptacle", "unknown", "PCI Express Mini 52-pin 2"},
      {0x23, "USB Type-C Receptacle", "unknown", "PCI Express Mini 76-pin"},
      {0x24, "unknown", "unknown", "PCI Express Gen 4 SFF-8639 (U.2)"},
      {0x28, "unknown", "unknown", "unknown"},
      {0x2F, "unknown", "unknown", "unknown"},
      {0x30, "unknown", "unknown", "CXL Flexbus 1.0"},
      {0xA0, "PC-98", "8251 Compatible", "PC-98/C20"},
      {0xA1, "PC-98Hireso", "8251 FIFO Compatible", "PC-98/C24"},
      {0xA4, "PC-98Full", "unknown", "PC-98/Card"},
      {0xA6, "unknown", "unknown", "PCI-Express x1"},
      {0xB6, "unknown", "unknown", "PCI-Express Gen 3 x16"},
      {0xB8, "unknown", "unknown", "PCI-Express Gen 4"},
      {0xFF, "Other", "Other", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(NameOf(ConnectorTypeNames, ConnectorTypeFromCode(c.code), "unknown"), c.connector);
    EXPECT_EQ(NameOf(PortTypeNames, PortTypeFromCode(c.code), "unknown"), c.port);
    EXPECT_EQ(NameOf(SlotTypeNames, SlotTypeFromCode(c.code), "unknown"), c.slot);
  }
  // The rows above check chosen texts; this sweep checks that every byte value gives either an
  // index inside its table or kNoMember, so that a name lookup cannot run past the end.
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<size_t>(ConnectorTypeFromCode(static_cast<uint8_t>(code)));
    const auto p = static_cast<size_t>(PortTypeFromCode(static_cast<uint8_t>(code)));
    const auto s = static_cast<size_t>(SlotTypeFromCode(static_cast<uint8_t>(code)));
    EXPECT_TRUE(c < ConnectorTypeNames.size() || c == kNoMember);
    EXPECT_TRUE(p < PortTypeNames.size() || p == kNoMember);
    EXPECT_TRUE(s < SlotTypeNames.size() || s == kNoMember);
  }
}

// A small table of every structure kind the decoders know, written with each entry-point
// kind: the structure list equals dmidecode's on the same bytes.
TEST(SmbiosTables, BuiltTablesOfBothEntryPointsWalkAsDmidecode) {
  if (Dmidecode().empty()) GTEST_SKIP() << "dmidecode is not installed";
  for (auto kind : {SmbiosBuilder::Entry::k32, SmbiosBuilder::Entry::k64}) {
    // The 32-bit entry point goes with version 2.8, the 64-bit one with 3.3.
    SmbiosBuilder b(kind == SmbiosBuilder::Entry::k32 ? 2 : 3, kind == SmbiosBuilder::Entry::k32 ? 8 : 3);
    Bytes bios(0x18 - 4, 0), system(0x1B - 4, 0);
    // String numbers count from 1: the vendor is the first string of the set, the version the
    // second.
    bios[0] = 1;
    bios[1] = 2;
    system[0] = 1;
    b.Add(0, bios, {"Vendor", "1.0"});
    b.Add(1, system, {"Maker"});
    b.Add(5, Bytes(0x0F - 4, 0));
    // Type 126 marks an inactive structure. It must be listed and must not end the walk, as
    // structures follow it; the end mark is type 127.
    b.Add(126, Bytes(4, 0), {});
    b.Add(17, Bytes(0x28 - 4, 0), {"DIMM A"});
    // An OEM type whose layout the walk need not know: its length and the two strings behind it
    // are enough to find the next structure.
    b.Add(200, Bytes(6, 0x55), {"x", "y"});
    b.End();
    platform::testing::TempDir dir;
    const std::string bin = dir.path() + "/t.bin";
    b.WriteDumpBin(bin, kind);
    std::string peer;
    // No keyword or type filter, so dmidecode prints each structure's handle line.
    for (const std::string& l : PeerLines(bin, "")) {
      if (l.rfind("Handle 0x", 0) == 0) peer += l + "\n";
    }
    b.WriteSysfs(dir.path(), kind);
    // Must stand before RefreshData, which then reads the tree just written rather than the
    // machine's own tables.
    platform::ScopedFsRoot root(dir.path());
    TSorvik_SMBIOS s;
    s.RefreshData(TScanObjects::All());
    std::string ours;
    char line[80];
    for (const TSMBIOS_StructTable& e : s.StructTables) {
      std::snprintf(line, sizeof line, "Handle 0x%04X, DMI type %d, %d bytes\n", e.Handle,
                    e.Indicator, e.Length);
      ours += line;
    }
    EXPECT_EQ(ours, peer);
    // Catches the case where both programs stop early at the same structure and their lists still
    // agree.
    EXPECT_EQ(s.StructTables.size(), b.Count());
    EXPECT_EQ(s.BIOSVendor, "Vendor");
    EXPECT_EQ(s.SystemManufacturer, "Maker");
  }
}

}  // namespace
}  // namespace sorvik
