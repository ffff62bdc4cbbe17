// The SMBIOS collector against dmidecode on the same bytes: the structure list, the -s
// keywords, the memory devices and the slot types.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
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

// Runs fixture dumps through the collector by way of a temporary sysfs tree and compares the
// decoded fields with dmidecode's text for the same bytes. The structure-list tests read stored
// decodes and so work without dmidecode, while the keyword and memory-device tests run the
// installed program on the .bin and skip if its path is empty. Decoded does the reading, and the
// small converters bring a handle list, UUID or size from both sides into one spelling before the
// compare. Structures, processors and memory devices are paired by position, so counts are
// asserted before any indexing.
const std::string kFixtures = std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/smbios/";

// The dump-bin fixtures, each with its stored dmidecode 3.4 decode.
const char* const kBinFixtures[] = {
    "laptop-lenovo-thinkpad-t480", "laptop-asus-ux307la",     "desktop-gigabyte-x399",
    "desktop-gigabyte-ga-ma74gmt-s2", "server-supermicro-x9dbl", "nas-synology-rs3614xsp",
    "vm-vmware",                   "minipc-beelink-eq12"};

std::string Dmidecode() { return test::DmidecodePath(); }

// With -q dmidecode prints no "Handle 0x" lines, so this output suits keywords and field blocks
// but not PeerStructureList. The dump path goes into a single-quoted shell word and must not hold
// a quote itself.
std::string RunDmidecode(const std::string& dump, const std::string& args) {
  return test::PeerOutput(Dmidecode() + " -q --from-dump '" + dump + "' " + args + " 2>/dev/null");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Strips blanks and tabs only; a newline would stay and show up as a difference. A string of
// nothing but blanks is emptied by the first loop, and substr(0) on it is still valid.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// A collector that read the machine's firmware tables from a fixture root.
struct Decoded {
  platform::testing::TempDir dir;
  TSorvik_SMBIOS smbios;
  // The root redirect lasts only for this constructor, so everything a test needs must be decoded
  // by the one RefreshData call. The tree itself stays in dir for the life of the object.
  explicit Decoded(const Bytes& dump_bin) {
    test::DumpBinToSysfs(dump_bin, dir.path());
    platform::ScopedFsRoot root(dir.path());
    smbios.RefreshData(TScanObjects::All());
  }
};

std::string StructureList(const TSorvik_SMBIOS& s) {
  std::string out;
  char line[80];
  for (const TSMBIOS_StructTable& e : s.StructTables) {
    // Must match dmidecode's own header line character for character: handle 0x1A, type 17, length
    // 40 gives "Handle 0x001A, DMI type 17, 40 bytes".
    std::snprintf(line, sizeof line, "Handle 0x%04X, DMI type %d, %d bytes\n", e.Handle,
                  e.Indicator, e.Length);
    out += line;
  }
  return out;
}

std::string PeerStructureList(const std::string& decode) {
  std::string out;
  for (const std::string& l : Lines(decode)) {
    // rfind with position 0 is a starts-with test, so indented fields that mention a handle are
    // dropped. The newline that getline removed is put back to match StructureList.
    if (l.rfind("Handle 0x", 0) == 0) out += l + "\n";
  }
  return out;
}

TEST(SmbiosPeer, StructureListEqualsDmidecodeForBothEntryPoints) {
  for (const char* name : kBinFixtures) {
    SCOPED_TRACE(name);
    Decoded d(test::ReadBytes(kFixtures + name + ".bin"));
    std::string peer;
    ASSERT_TRUE(platform::ReadWholeFile(kFixtures + "dmidecode-3.4/" + name + ".txt", &peer).ok());
    // Comparing one joined string checks order, number, handles, types and lengths of the
    // structures together.
    EXPECT_EQ(StructureList(d.smbios), PeerStructureList(peer));
    EXPECT_TRUE(d.smbios.DataAvailable());
  }
}

// dmidecode's chassis type texts by SMBIOS code - 1.
const char* const kPeerChassis[] = {
    "Other", "Unknown", "Desktop", "Low Profile Desktop", "Pizza Box", "Mini Tower", "Tower",
    "Portable", "Laptop", "Notebook", "Hand Held", "Docking Station", "All In One",
    "Sub Notebook", "Space-saving", "Lunch Box", "Main Server Chassis", "Expansion Chassis",
    "Sub Chassis", "Bus Expansion Chassis", "Peripheral Chassis", "RAID Chassis",
    "Rack Mount Chassis", "Sealed-case PC", "Multi-system", "CompactPCI", "AdvancedTCA",
    "Blade", "Blade Enclosing"};

// Our text form of the UUID as dmidecode prints it (first three fields byte-swapped from
// SMBIOS 2.6 on, dashes).
std::string PeerUUID(const std::string& ours, bool swapped) {
  // Text that is not 32 digits long passes through unchanged and is then compared as it stands.
  if (ours.size() != 32) return ours;
  if (ours == std::string(32, '0')) return "Not Present";
  // The collector's digits must be lower case for this to match; dmidecode prints words instead of
  // digits for a UUID of all ones, as for one of all zeros.
  if (ours == std::string(32, 'f')) return "Not Settable";
  auto byte = [&](int i) { return ours.substr(2 * i, 2); };
  std::string s;
  // Output position to source byte. 00112233445566778899aabbccddeeff becomes
  // 33221100-5544-7766-8899-aabbccddeeff when swapped and 00112233-4455-6677-8899-aabbccddeeff
  // when not; the last eight bytes keep their order either way.
  const int order_swapped[] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += byte(swapped ? order_swapped[i] : i);
  }
  return s;
}

TEST(SmbiosPeer, KeywordsEqualDmidecode) {
  if (Dmidecode().empty()) GTEST_SKIP() << "dmidecode is not installed";
  for (const char* name : kBinFixtures) {
    SCOPED_TRACE(name);
    const std::string bin = kFixtures + name + ".bin";
    Decoded d(test::ReadBytes(bin));
    const TSorvik_SMBIOS& s = d.smbios;
    const std::map<std::string, std::string> ours = {
        {"bios-vendor", s.BIOSVendor},
        {"bios-version", s.BIOSVersion},
        {"bios-release-date", s.BIOSDate},
        {"system-manufacturer", s.SystemManufacturer},
        {"system-product-name", s.SystemModel},
        {"system-version", s.SystemVersion},
        {"system-serial-number", s.SystemSerial},
        {"baseboard-manufacturer", s.MainBoardManufacturer},
        {"baseboard-product-name", s.MainBoardModel},
        {"baseboard-version", s.MainBoardVersion},
        {"baseboard-serial-number", s.MainBoardSerial},
        {"baseboard-asset-tag", s.MainBoardAssetTag},
        {"chassis-manufacturer", s.ChassisManufacturer},
        {"chassis-version", s.ChassisVersion},
        {"chassis-serial-number", s.ChassisSerial},
        {"chassis-asset-tag", s.ChassisAssetTag},
    };
    for (const auto& [key, value] : ours) {
      std::string peer = Trim(RunDmidecode(bin, "-s " + key));
      // dmidecode prints this text for a string number of 0, where the collector leaves the field
      // empty. It is cleared only if our value is empty, so a collector that made up a text still
      // fails.
      if (peer == "Not Specified" && value.empty()) peer.clear();
      EXPECT_EQ(value, peer) << key;
    }
    const std::string chassis = RunDmidecode(bin, "-s chassis-type");
    // The enumeration's ordinal is the SMBIOS code - 1: Laptop, code 9, sits at index 8 of
    // kPeerChassis.
    const size_t ord = static_cast<size_t>(s.ChassisModel);
    // If the collector says Unknown, the compare runs only when dmidecode says so too. A table for
    // which dmidecode prints nothing or another text is left out.
    if (ord != static_cast<size_t>(TSMBIOS_Chassis::smchUnknown) || chassis == "Unknown") {
      EXPECT_EQ(kPeerChassis[ord], chassis);
    }
    // The minor number counts only within major 2: 2.5 is not swapped, 2.6 is, and 3.0 is although
    // its minor is 0.
    EXPECT_EQ(PeerUUID(s.SystemUUID, s.MajorVersion > 2 || (s.MajorVersion == 2 && s.MinorVersion >= 6)),
              RunDmidecode(bin, "-s system-uuid"));
    std::vector<std::string> versions = Lines(RunDmidecode(bin, "-s processor-version"));
    // dmidecode prints one line per processor structure; a differing count has to stop the test
    // before versions is indexed.
    ASSERT_EQ(versions.size(), static_cast<size_t>(s.ProcessorCount()));
    for (int i = 0; i < s.ProcessorCount(); ++i) {
      const std::string v = s.GetProc(i).Version, peer = Trim(versions[static_cast<size_t>(i)]);
      // "Processor_" plus the index is the collector's fallback name, accepted only where
      // dmidecode has no version text either.
      if (v == "Processor_" + std::to_string(i)) {
        EXPECT_TRUE(peer.empty() || peer == "Not Specified") << peer;
      } else {
        EXPECT_EQ(v, peer);
      }
    }
  }
}

// dmidecode's memory device type texts by SMBIOS code - 1.
const char* const kPeerMemoryTypes[] = {
    "Other", "Unknown", "DRAM", "EDRAM", "VRAM", "SRAM", "RAM", "ROM", "Flash", "EEPROM",
    "FEPROM", "EPROM", "CDRAM", "3DRAM", "SDRAM", "SGRAM", "RDRAM", "DDR", "DDR2",
    "DDR2 FB-DIMM", "Reserved", "Reserved", "Reserved", "DDR3", "FBD2", "DDR4", "LPDDR",
    "LPDDR2", "LPDDR3", "LPDDR4", "Logical non-volatile device", "HBM", "HBM2", "DDR5",
    "LPDDR5"};

// A dmidecode size text in kilobytes; -1 for "No Module Installed" and the like.
int64_t PeerSizeKB(const std::string& text) {
  // The first number followed by a unit counts: "8 GB" gives 8 << 20 = 8388608, "16384 MB" gives
  // 16777216, and "512 bytes" gives 0 through the integer division.
  std::smatch m;
  static const std::regex re(R"((\d+) (bytes|kB|MB|GB|TB))");
  if (!std::regex_search(text, m, re)) return -1;
  const int64_t v = std::stoll(m[1]);
  const std::string u = m[2];
  return u == "bytes" ? v / 1024 : u == "kB" ? v : u == "MB" ? v << 10 : u == "GB" ? v << 20 : v << 30;
}

int64_t OurSizeKB(uint32_t size, bool extended) {
  // Both values mean that no size is known, and -1 is also what PeerSizeKB returns for a text
  // without a number and unit.
  if (size == 0 || size == 0xFFFF) return -1;
  // In the plain 16-bit form bit 15 says that the rest counts kilobytes: 0x8200 is 512 KB, while
  // 0x2000 is 8192 MB, or 8388608 KB. In the extended form the bit belongs to the number.
  if (!extended && (size & 0x8000)) return size & 0x7FFF;
  return int64_t{size} << 10;
}

TEST(SmbiosPeer, MemoryDevicesEqualDmidecode) {
  if (Dmidecode().empty()) GTEST_SKIP() << "dmidecode is not installed";
  for (const char* name : kBinFixtures) {
    SCOPED_TRACE(name);
    const std::string bin = kFixtures + name + ".bin";
    Decoded d(test::ReadBytes(bin));
    // One map of field -> value per "Memory Device" block.
    std::vector<std::map<std::string, std::string>> peer;
    for (const std::string& l : Lines(RunDmidecode(bin, "-t 17"))) {
      if (l == "Memory Device") peer.emplace_back();
      const size_t colon = l.find(':');
      // Takes the fields indented by exactly one tab, so list items below them and lines before
      // the first block are passed over. The first colon splits: "\tLocator: DIMM A" gives key
      // "Locator" and value "DIMM A", and later colons stay in the value.
      if (!peer.empty() && l.size() > 1 && l[0] == '\t' && l[1] != '\t' && colon != std::string::npos) {
        peer.back()[l.substr(1, colon - 1)] = Trim(l.substr(colon + 1));
      }
    }
    ASSERT_EQ(peer.size(), static_cast<size_t>(d.smbios.MemoryDeviceCount()));
    const bool v23 = d.smbios.MajorVersion > 2 || d.smbios.MinorVersion >= 3;
    for (int i = 0; i < d.smbios.MemoryDeviceCount(); ++i) {
      SCOPED_TRACE(i);
      const TSMBIOS_MemoryDevice m = d.smbios.GetMemoryDevice(i);
      // Not const, because p[key] adds an empty value for a line that dmidecode left out, which
      // then compares equal to an empty field of ours.
      auto& p = peer[static_cast<size_t>(i)];
      auto text = [&](const std::string& key) {
        const std::string v = p[key];
        return v == "Not Specified" ? std::string() : v;
      };
      const bool extended = (d.smbios.MajorVersion > 2 || d.smbios.MinorVersion >= 7) &&
                            m.Size != 0 && (m.Size & 0x8000) == 0 && m.Size > 0x7FFF;
      EXPECT_EQ(OurSizeKB(m.Size, extended), PeerSizeKB(p["Size"])) << p["Size"];
      EXPECT_EQ(m.DeviceLocator, text("Locator"));
      EXPECT_EQ(m.BankLocator, text("Bank Locator"));
      const size_t dev = static_cast<size_t>(m.Device);
      // Guards the lookup below; the ordinal is again the code - 1, so DDR4, code 26, is index 25.
      ASSERT_LT(dev, std::size(kPeerMemoryTypes));
      EXPECT_EQ(kPeerMemoryTypes[dev], p["Type"]);
      // dmidecode leaves out what lies beyond a short structure; we read it whatever the
      // length.
      if (v23 && p.count("Speed")) {
        EXPECT_EQ(m.MaxSpeed == 0 ? "Unknown" : std::to_string(m.MaxSpeed) + " MT/s", p["Speed"]);
        EXPECT_EQ(m.Manufacturer, text("Manufacturer"));
        EXPECT_EQ(m.SerialNumber, text("Serial Number"));
        EXPECT_EQ(m.PartNumber, text("Part Number"));
      }
    }
  }
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

// The raw tables without entry point (the content of the sysfs DMI file) behind a _SM3_ 3.0
// entry point. Hyper-V's table is damaged: stray zero bytes after its OEM strings.
TEST(SmbiosPeer, RawTablesAndADamagedOne) {
  struct Case {
    const char* name;
    // Keeps the prefix compare below from passing on an empty or much shortened list.
    size_t first_structures;  // dmidecode's list up to where it stops
  } cases[] = {{"server-dell-poweredge-r630", 72}, {"vm-hyperv", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes table = test::ReadBytes(kFixtures + c.name + ".DMI");
    platform::testing::TempDir dir;
    SmbiosBuilder ep(3, 0);
    Bytes e = ep.EntryPoint(SmbiosBuilder::Entry::k64, 0x20);
    // The builder holds no structures of its own, so the table size, four little-endian bytes at
    // 0x0C of a _SM3_ entry point, is set to the fixture's length.
    test::PutLE(e, 0x0C, table.size(), 4);
    test::WriteBytes(dir.path() + "/sys/firmware/dmi/tables/smbios_entry_point", e);
    test::WriteBytes(dir.path() + "/sys/firmware/dmi/tables/DMI", table);
    platform::ScopedFsRoot root(dir.path());
    TSorvik_SMBIOS s;
    s.RefreshData(TScanObjects::All());
    std::string peer;
    ASSERT_TRUE(platform::ReadWholeFile(
                    kFixtures + "dmidecode-3.4/" + c.name + ".synthetic-ep.txt", &peer)
                    .ok());
    const std::string ours = StructureList(s), theirs = PeerStructureList(peer);
    ASSERT_GE(ours.size(), theirs.size());
    // Only the common start has to agree: on a damaged table dmidecode may stop while the
    // collector goes on listing.
    EXPECT_EQ(ours.substr(0, theirs.size()), theirs);
    EXPECT_GE(s.StructTables.size(), c.first_structures);
    for (const TSMBIOS_StructTable& t : s.StructTables) {
      // Address counts from the start of the table. Each listed structure's formatted part must
      // end inside it, also past the point of damage.
      EXPECT_LE(t.Address + t.Length, table.size());
    }
  }
}

}  // namespace
}  // namespace sorvik
