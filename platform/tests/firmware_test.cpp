// Firmware tables over the fixture root: the raw SMBIOS data of the sysfs pair, ACPI tables
// by id, the legacy BIOS area of the memory device and nothing beyond it.
#include "platform/firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fsroot.h"
#include "test_support.h"

namespace platform {
namespace {

void Write(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string Table(DWORD provider, DWORD id) {
  const DWORD size = GetSystemFirmwareTable(provider, id, nullptr, 0);
  std::string out(size, '\0');
  if (size != 0) {
    EXPECT_EQ(GetSystemFirmwareTable(provider, id, out.data(), size), size);
  }
  return out;
}

TEST(Firmware, RawSmbiosDataFromTheSysfsPair) {
  struct Case {
    const char* name;
    std::string entry;
    uint8_t major, minor, revision;
  } cases[] = {
      {"32-bit", [] { std::string e(0x1F, '\0'); e.replace(0, 4, "_SM_"); e[6] = 2; e[7] = 8;
                      e.replace(0x10, 5, "_DMI_"); e[0x1E] = 0x28; return e; }(), 2, 8, 0x28},
      {"64-bit", [] { std::string e(0x18, '\0'); e.replace(0, 5, "_SM3_"); e[7] = 3; e[8] = 2;
                      e[9] = 1; return e; }(), 3, 2, 1},
      {"legacy DMI", [] { std::string e(0x0F, '\0'); e.replace(0, 5, "_DMI_"); e[0x0E] = 0x21;
                          return e; }(), 2, 1, 0x21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    Write(dir.path() + "/sys/firmware/dmi/tables/smbios_entry_point", c.entry);
    Write(dir.path() + "/sys/firmware/dmi/tables/DMI", std::string("\x7F\x04\x00\x00\x00\x00", 6));
    ScopedFsRoot root(dir.path());
    const std::string raw = Table(kFirmwareProviderRSMB, 0);
    ASSERT_EQ(raw.size(), 14u);
    EXPECT_EQ(static_cast<uint8_t>(raw[1]), c.major);
    EXPECT_EQ(static_cast<uint8_t>(raw[2]), c.minor);
    EXPECT_EQ(static_cast<uint8_t>(raw[3]), c.revision);
    EXPECT_EQ(raw.substr(4, 4), std::string("\x06\x00\x00\x00", 4));
    EXPECT_EQ(raw[8], '\x7F');
    DWORD id = 1;
    EXPECT_EQ(EnumSystemFirmwareTables(kFirmwareProviderRSMB, &id, 4), 4u);
    EXPECT_EQ(id, 0u);
  }
}

TEST(Firmware, AbsentTablesGiveZero) {
  testing::TempDir dir;
  ScopedFsRoot root(dir.path());
  EXPECT_EQ(GetSystemFirmwareTable(kFirmwareProviderRSMB, 0, nullptr, 0), 0u);
  EXPECT_EQ(GetSystemFirmwareTable(kFirmwareProviderACPI, 0x4D44534D, nullptr, 0), 0u);
  EXPECT_EQ(EnumSystemFirmwareTables(kFirmwareProviderFIRM, nullptr, 0), 0u);
  EXPECT_EQ(EnumSystemFirmwareTables(kFirmwareProviderRSMB, nullptr, 0), 0u);
  EXPECT_FALSE(FirmwareIsUEFI());
  // An id whose characters are no table name never becomes a path.
  Write(dir.path() + "/sys/firmware/acpi/tables/..", "x");
  EXPECT_EQ(GetSystemFirmwareTable(kFirmwareProviderACPI, 0x00002E2E, nullptr, 0), 0u);
}

TEST(Firmware, AcpiTableById) {
  testing::TempDir dir;
  Write(dir.path() + "/sys/firmware/acpi/tables/MSDM", std::string(56, 'h') + "KEY");
  std::filesystem::create_directories(dir.path() + "/sys/firmware/efi");
  ScopedFsRoot root(dir.path());
  EXPECT_EQ(Table(kFirmwareProviderACPI, 0x4D44534D), std::string(56, 'h') + "KEY");
  char small[4];
  EXPECT_EQ(GetSystemFirmwareTable(kFirmwareProviderACPI, 0x4D44534D, small, 4), 59u);
  EXPECT_TRUE(FirmwareIsUEFI());
}

TEST(Firmware, PhysicalMemoryOnlyInTheLegacyArea) {
  testing::TempDir dir;
  std::string mem(0x100000, '\0');
  mem.replace(0xF0000, 4, "_SM_");
  Write(dir.path() + "/dev/mem", mem);
  ScopedFsRoot root(dir.path());
  std::vector<uint8_t> out;
  ASSERT_TRUE(ReadPhysicalMemory(0xC0000, 0x40000, &out).ok());
  ASSERT_EQ(out.size(), 0x40000u);
  EXPECT_EQ(std::string(out.begin() + 0x30000, out.begin() + 0x30004), "_SM_");
  ASSERT_TRUE(ReadPhysicalMemory(0xF0001, 3, &out).ok());
  EXPECT_EQ(std::string(out.begin(), out.end()), "SM_");
  const struct {
    uint64_t address;
    uint32_t size;
  } refused[] = {{0, 0x1000}, {0xBFFFF, 2}, {0xFFFFF, 2}, {0x100000, 1}, {0xC0000, 0x40001},
                 {0xFFFFFFFFFFFFF000ull, 0x2000}, {0xC0000, 0}};
  for (const auto& r : refused) {
    EXPECT_EQ(ReadPhysicalMemory(r.address, r.size, &out).code(), Status::Code::kInvalidArgument)
        << std::hex << r.address;
    EXPECT_TRUE(out.empty());
  }
}

TEST(Firmware, MissingMemoryDeviceIsNotFound) {
  testing::TempDir dir;
  ScopedFsRoot root(dir.path());
  std::vector<uint8_t> out;
  EXPECT_TRUE(ReadPhysicalMemory(0xC0000, 0x40000, &out).IsNotFound());
}

}  // namespace
}  // namespace platform
