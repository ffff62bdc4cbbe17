// The physical-memory reader, the firmware-table routines and the order in which the SMBIOS
// collector tries its sources.
#include <gtest/gtest.h>

#include <sstream>

#include "collectors/ORU_DMA.h"
#include "collectors/ORU_SMBIOS.h"
#include "collectors/tests/smbios_builder.h"
#include "platform/fsroot.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

using test::Bytes;
using test::SmbiosBuilder;

TEST(DMA, TypedReadsStayInsideTheHeldRange) {
  TSorvik_DMA d;
  Bytes mem(0x40000, 0);
  test::PutLE(mem, 0x3FFFC, 0x11223344, 4);
  const char strings[] = "AB\0CD\0\0_SM_";
  std::copy(strings, strings + sizeof strings, mem.begin() + 0x100);
  d.StartAddress = 0xC0000;
  d.MemorySize = 0x40000;
  d.LoadFromMemory(mem.data(), 0, 0x40000);
  EXPECT_TRUE(d.IsValidAddress(0xC0000));
  EXPECT_TRUE(d.IsValidAddress(0x100000));
  EXPECT_FALSE(d.IsValidAddress(0xBFFFF));
  EXPECT_EQ(d.GetAddressDWORDValue(0xFFFFC), 0x11223344u);
  EXPECT_EQ(d.GetAddressDWORDValue(0xFFFFD), 0u);
  EXPECT_EQ(d.GetAddressQWORDValue(0xFFFFC), 0u);
  EXPECT_EQ(d.GetAddressByteValue(0xBFFFF), 0);
  EXPECT_EQ(d.GetAddressString(0xC0100, 1), "AB");
  EXPECT_EQ(d.GetAddressString(0xC0100, 2), "CD");
  EXPECT_EQ(d.GetAddressString(0xC0100, 3), "");
  EXPECT_EQ(d.GetAddressString(0xC0100, 0), "");
  EXPECT_EQ(d.FindSequence(0, "5f534d5f"), 0xC0107u);
  EXPECT_EQ(d.FindSequence(0xC0108, "5F534D5F"), 0u);
  const TArrayBuffer tail = d.GetAddressArrayValue(0xFFFFE, 10);
  EXPECT_EQ(tail[0], 0x22);
  EXPECT_EQ(tail[1], 0x11);
  EXPECT_EQ(tail[2], 0);

  std::istringstream empty;
  d.LoadFromStream(empty);
  EXPECT_EQ(d.MemorySize, 0u);
  EXPECT_EQ(d.Memory(), nullptr);
  EXPECT_TRUE(d.DataAvailable());
  EXPECT_EQ(d.GetAddressByteValue(0), 0);
}

TEST(DMA, SaveAndLoadFile) {
  platform::testing::TempDir dir;
  TSorvik_DMA d;
  const Bytes data = {1, 2, 3};
  d.MemorySize = 3;
  d.LoadFromMemory(data.data(), 0, 3);
  ASSERT_TRUE(d.SaveToFile(dir.path() + "/t.bin", "SIG"));
  TSorvik_DMA e;
  e.LoadFromFile(dir.path() + "/t.bin");
  EXPECT_EQ(e.MemorySize, 6u);
  EXPECT_EQ(e.GetAddressString(0, 1), "SIG");  // control characters trimmed
  EXPECT_EQ(e.GetAddressByteValue(5), 3);
  e.LoadFromFile(dir.path() + "/missing");
  EXPECT_FALSE(e.DataAvailable());
  EXPECT_EQ(e.Memory(), nullptr);
  // Physical memory outside the legacy area is never read.
  TSorvik_DMA p;
  p.StartAddress = 0x1000;
  p.MemorySize = 0x1000;
  p.RefreshData(TScanObjects::All());
  EXPECT_FALSE(p.DataAvailable());
  EXPECT_EQ(p.Memory(), nullptr);
}

void WriteFile(const std::string& path, const Bytes& b) { test::WriteBytes(path, b); }

TEST(FirmwareRoutines, ProductKeyUefiIdAndRawTable) {
  platform::testing::TempDir dir;
  Bytes msdm(56, 0);
  const std::string key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY";
  msdm.insert(msdm.end(), key.begin(), key.end());
  msdm.push_back(0);
  WriteFile(dir.path() + "/sys/firmware/acpi/tables/MSDM", msdm);
  Bytes uefi(52, 0);
  for (int i = 0; i < 16; ++i) uefi[36 + i] = static_cast<uint8_t>(i + 1);
  WriteFile(dir.path() + "/sys/firmware/acpi/tables/UEFI", uefi);
  SmbiosBuilder b(3, 4);
  b.End();
  b.WriteSysfs(dir.path(), SmbiosBuilder::Entry::k64);
  platform::ScopedFsRoot root(dir.path());
  EXPECT_EQ(GetMSDMProductKey(), key);
  TGUID g;
  GetUEFITableIdentifier(g);
  EXPECT_EQ(g.D1, 0x04030201u);
  EXPECT_EQ(g.D2, 0x0605);
  EXPECT_EQ(g.D4[7], 16);
  Bytes buf(0x100, 0xEE);
  std::string version;
  uint8_t minor = 0, major = 0;
  uint32_t length = 0;
  ASSERT_TRUE(GetRawSMBIOSTable(0x100, buf.data(), version, minor, major, length));
  EXPECT_EQ(version, "0.0");
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 4);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(buf[0], 127);
  EXPECT_EQ(buf[6], 0);  // the rest of the buffer zeroed
  TSorvik_SMBIOS s;
  EXPECT_EQ(s.WindowsProductKey(), key);
  EXPECT_FALSE(ReadFirmwareMemory(0xC0000, 0x100, buf.data()));
}

// A memory device image with an entry point at 0xF0000 and the table at 0xF1000.
Bytes LegacyImage(const SmbiosBuilder& b, bool with_sm) {
  Bytes mem(0x100000, 0);
  Bytes ep = b.EntryPoint(SmbiosBuilder::Entry::k32, 0xF1000);
  if (!with_sm) ep = Bytes(ep.begin() + 0x10, ep.end());
  std::copy(ep.begin(), ep.end(), mem.begin() + 0xF0000);
  std::copy(b.Table().begin(), b.Table().end(), mem.begin() + 0xF1000);
  return mem;
}

TEST(SmbiosAcquisition, SourcesInTheirOrder) {
  SmbiosBuilder b(2, 7);
  Bytes bios(0x14, 0);
  bios[0] = 1;
  b.Add(0, bios, {"Legacy BIOS"});
  b.End();
  for (bool with_sm : {true, false}) {
    SCOPED_TRACE(with_sm ? "_SM_ entry point" : "_DMI_ entry point alone");
    platform::testing::TempDir dir;
    WriteFile(dir.path() + "/dev/mem", LegacyImage(b, with_sm));
    platform::ScopedFsRoot root(dir.path());
    TSorvik_SMBIOS s;
    s.RefreshData(TScanObjects::All());
    EXPECT_EQ(s.BIOSVendor, "Legacy BIOS");
    EXPECT_EQ(s.StructTables.size(), 2u);
    // a "_DMI_" anchor alone stands 16 bytes into its entry point
    EXPECT_EQ(s.SMBIOSAddress, with_sm ? 0xF0000u : 0xEFFF0u);
    if (with_sm) {
      EXPECT_EQ(s.MajorVersion, 2);
      EXPECT_EQ(s.MinorVersion, 7);
    }
    EXPECT_EQ(s.RevisionMajor, 2);
    EXPECT_EQ(s.RevisionMinor, 7);
    EXPECT_EQ(s.StructCount, 2);
  }
  {
    // The firmware table wins over the legacy area.
    platform::testing::TempDir dir;
    WriteFile(dir.path() + "/dev/mem", LegacyImage(b, true));
    SmbiosBuilder fw(3, 0);
    Bytes fwbios(0x14, 0);
    fwbios[0] = 1;
    fw.Add(0, fwbios, {"Firmware table"});
    fw.End();
    fw.WriteSysfs(dir.path(), SmbiosBuilder::Entry::k64);
    platform::ScopedFsRoot root(dir.path());
    TSorvik_SMBIOS s;
    s.RefreshData(TScanObjects::All());
    EXPECT_EQ(s.BIOSVendor, "Firmware table");
    EXPECT_EQ(s.StructCount, 0);
    EXPECT_EQ(s.SMBIOSAddress, 0u);
  }
  {
    // Nothing at all: empty, and still DataAvailable.
    platform::testing::TempDir dir;
    platform::ScopedFsRoot root(dir.path());
    TSorvik_SMBIOS s;
    s.DisableWMI = true;
    s.RefreshData(TScanObjects::All());
    EXPECT_TRUE(s.DataAvailable());
    EXPECT_TRUE(s.StructTables.empty());
    EXPECT_EQ(s.BIOSVendor, "");
    EXPECT_EQ(s.ChassisModel, TSMBIOS_Chassis::smchUnknown);
  }
}

TEST(SmbiosAcquisition, TableAndImageFiles) {
  platform::testing::TempDir dir;
  SmbiosBuilder b(2, 8);
  Bytes bios(0x14, 0);
  bios[0] = 1;
  b.Add(0, bios, {"From file"});
  b.End();
  Bytes with_header = {'S', 'M', 'B', 'I', 'O', 'S', 0, 2, 8, 0x28, 2, 0, 0, 0, 0, 0};
  with_header.insert(with_header.end(), b.Table().begin(), b.Table().end());
  WriteFile(dir.path() + "/h.bin", with_header);
  WriteFile(dir.path() + "/t.bin", b.Table());
  Bytes image = LegacyImage(b, true);
  WriteFile(dir.path() + "/mem.img", Bytes(image.begin() + 0xC0000, image.end()));

  TSorvik_SMBIOS h;
  h.LoadSMBIOSFromFile(dir.path() + "/h.bin");
  EXPECT_EQ(h.BIOSVendor, "From file");
  EXPECT_EQ(h.StructCount, 2);
  EXPECT_EQ(h.MajorVersion, 2);
  EXPECT_EQ(h.MinorVersion, 8);
  EXPECT_EQ(h.RevisionMajor, 2);
  EXPECT_EQ(h.RevisionMinor, 8);
  EXPECT_FALSE(h.ReadLocalMemory);
  TSorvik_SMBIOS t;
  t.LoadSMBIOSFromFile(dir.path() + "/t.bin");
  EXPECT_EQ(t.BIOSVendor, "From file");
  EXPECT_EQ(t.StructCount, 0xFFFF);
  TSorvik_SMBIOS m;
  m.LoadRawMemoryFromFile(dir.path() + "/mem.img");
  EXPECT_EQ(m.BIOSVendor, "From file");
  EXPECT_EQ(m.StructTables.size(), 2u);
}

}  // namespace
}  // namespace sorvik
