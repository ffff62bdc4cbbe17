// The machine collector and its BIOS and TPM sub-collectors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "collectors/ORU_Machine.h"
#include "collectors/Sorvik_SS.h"
#include "platform/fsroot.h"
#include "platform/hwregistry.h"
#include "platform/keyboard.h"
#include "platform/registry.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

// Creates the missing folders first, since an ofstream does not, and replaces a file that already
// exists.
void Write(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

TEST(TPM, SpecVersionSplit) {
  struct Case {
    const char* spec;
    const char* iface;
    // Items are split at commas: the first is the interface version, the third the specification
    // version, and the middle one is skipped. Line breaks and blanks around an item are dropped,
    // so "\r\n 3" gives 3.
    const char* version;
  } cases[] = {{"2.0, 0, 1.38", "2.0", "1.38"}, {"1.2", "1.2", ""}, {"1.2, 2,\r\n 3", "1.2", "3"},
               {"", "", ""}};
  for (const Case& c : cases) {
    std::string iface, version;
    TSorvik_TPM::SplitSpecVersion(c.spec, iface, version);
    EXPECT_EQ(iface, c.iface) << c.spec;
    EXPECT_EQ(version, c.version) << c.spec;
  }
  platform::testing::TempDir dir;
  // Declared after the folder and so destroyed before it: the root is switched back while the
  // folder still exists.
  platform::ScopedFsRoot root(dir.path());
  TSorvik_TPM tpm;
  tpm.RefreshData(TScanObjects::All());  // no WMI and no TPM here: empty
  EXPECT_EQ(tpm.Version, "");
  EXPECT_FALSE(tpm.Enabled);
  EXPECT_EQ(tpm.ManufacturerId, 0);
  // The same object is refreshed again after the files appear, so the values must come from the
  // second pass.
  Write(dir.path() + "/sys/class/tpm/tpm0/tpm_version_major", "1\n");
  Write(dir.path() + "/sys/class/tpm/tpm0/device/caps",
        "Manufacturer: 0x49465800\nTCG version: 1.2\nFirmware version: 6.40\n");
  Write(dir.path() + "/sys/class/tpm/tpm0/device/enabled", "1\n");
  tpm.RefreshData(TScanObjects::All());
  EXPECT_EQ(tpm.InterfaceVersion, "1.2");
  EXPECT_EQ(tpm.Version, "");
  // The number 0x49465800 holds the characters I, F and X in its upper three bytes; the zero byte
  // at the end is left out of the text.
  EXPECT_EQ(tpm.Manufacturer, "IFX");
  EXPECT_EQ(tpm.ManufacturerId, 0x49465800);
  EXPECT_EQ(tpm.ManufacturerVersion, "6.40");
  EXPECT_TRUE(tpm.Enabled);
  // No file for the active state was written, and its absence counts as false.
  EXPECT_FALSE(tpm.Activated);
}

TEST(BIOS, TextsAndValueListFromTheRegistry) {
  // The registry contents come from this text while the object lives, so it must stand before the
  // refresh.
  platform::ScopedRegistryFixture reg(
      "Trivok Registry 1\n"
      "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System]\n"
      "\"SystemBiosVersion\"=multi:\"LENOVO - 1270\",\"N24ET56W\"\n"
      "\"SystemBiosDate\"=\"05/19/20\"\n"
      "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS]\n"
      "\"X\"=dword:00000005\n"
      "\"BIOSVendor\"=\"LENOVO\"\n"
      "\"Bin\"=hex:41,00,42,00\n",
      platform::ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(reg.status().ok()) << reg.status().message();
  TSorvik_BIOS b;
  b.RefreshData(TScanObjects::All());
  EXPECT_TRUE(b.DataAvailable());
  // The value is a list of several strings, and the first of them is used.
  EXPECT_EQ(b.Copyright, "LENOVO - 1270");
  EXPECT_EQ(b.Date, "05/19/20");
  EXPECT_EQ(b.NameString, "");
  // The values keep their order in the key and become Name=Value texts: the dword is written in
  // decimal, and the bytes 41 00 42 00 give AB without the zeros.
  EXPECT_EQ(b.BIOSData(), (TStrings{"X=5", "BIOSVendor=LENOVO", "Bin=AB"}));
  // Names are found without regard to case. An unknown name or an index past the end gives an
  // empty pair, not an error.
  EXPECT_EQ(b.GetNameValue("biosvendor").Value, "LENOVO");
  EXPECT_EQ(b.GetNameValue("none").Value, "");
  EXPECT_EQ(b.GetValue(0).Name, "X");
  EXPECT_EQ(b.GetValue(9).Name, "");
}

TEST(BIOS, DmiFactsAsTheRegistryKeys) {
  platform::testing::TempDir dir;
  const std::pair<const char*, const char*> facts[] = {
      {"bios_vendor", "LENOVO\n"}, {"bios_version", "N24ET56W (1.31 )\n"},
      {"bios_date", "05/19/2020\n"}, {"bios_release", "1.31\n"}, {"board_version", "SDK0J40697\n"},
      {"ec_firmware_release", "1.14\n"}};
  for (const auto& [file, text] : facts) Write(dir.path() + "/sys/class/dmi/id/" + file, text);
  platform::ScopedFsRoot root(dir.path());
  auto provider = platform::MakeBiosDescriptionProvider();
  // The provider serves the DMI files as registry values, so the collector runs the same code as
  // in the test above.
  platform::AddRegistryProvider(provider);
  TSorvik_BIOS b;
  b.RefreshData(TScanObjects::All());
  // Taken out right after the refresh so that later tests don't see it. The checks below work on
  // what the collector has already stored.
  platform::RemoveRegistryProvider(provider);
  EXPECT_EQ(b.Copyright, "N24ET56W (1.31 )");
  EXPECT_EQ(b.Date, "05/19/2020");
  EXPECT_EQ(b.GetNameValue("BIOSVendor").Value, "LENOVO");
  EXPECT_EQ(b.GetNameValue("BaseBoardVersion").Value, "SDK0J40697");
  // The release 1.31 is split at the dot into two values, 1 and 31; the one of the embedded
  // controller is split alike.
  EXPECT_EQ(b.GetNameValue("BiosMajorRelease").Value, "1");
  EXPECT_EQ(b.GetNameValue("BiosMinorRelease").Value, "31");
  EXPECT_EQ(b.GetNameValue("ECFirmwareMinorRelease").Value, "14");
}

TEST(Machine, KeyboardLocksBootTimeAndStorage) {
  platform::testing::TempDir dir;
  Write(dir.path() + "/sys/class/leds/input3::capslock/brightness", "1\n");
  Write(dir.path() + "/sys/class/leds/input3::numlock/brightness", "0\n");
  {
    platform::ScopedFsRoot root(dir.path());
    // Starts out all zero. A lit lock lamp sets the key's byte to 1, and a missing lamp, as for
    // scroll lock, reads as 0.
    std::array<uint8_t, 256> keys{};
    platform::GetKeyboardState(keys);
    EXPECT_EQ(keys[platform::VK_CAPITAL], 1);
    EXPECT_EQ(keys[platform::VK_NUMLOCK], 0);
    EXPECT_EQ(keys[platform::VK_SCROLL], 0);
  }
  // 1.5 days of uptime keep the half day.
  EXPECT_DOUBLE_EQ(TSorvik_Machine::BootTime(100.75, 129600000), 99.25);

  TSorvik_Machine m;
  EXPECT_EQ(m.SMBIOS().Name(), "SMBIOS");
  EXPECT_EQ(m.BIOS().Name(), "BIOS");
  EXPECT_EQ(m.TPM().Name(), "TPM");
  {
    // The refresh runs below the fixture root, so the lock states come from the lamp files and not
    // from the real keyboard.
    platform::ScopedFsRoot root(dir.path());
    m.RefreshData(TScanObjects::All());
  }
  EXPECT_TRUE(m.DataAvailable());
  EXPECT_TRUE(m.CapsLock);
  EXPECT_FALSE(m.NumLock);
  EXPECT_FALSE(m.IsInDomain);
  EXPECT_EQ(m.JoinedTo, "");
  EXPECT_TRUE(m.SMBIOS().DataAvailable());
  EXPECT_EQ(m.LastShutdown, 0);
  // Without a known uptime there is no boot time to check. The added 1 is a whole day, as a
  // TDateTime counts days.
  if (m.SystemUpTime > 0) {
    EXPECT_LT(m.LastBoot, UnixToDateTime(time(nullptr)) + 1);
  }

  const std::string file = dir.path() + "/m.cf";
  bool header = true;
  m.SaveToStorage(file, header);
  TStoragePtr st = OpenStorageFileForRead(file);
  ASSERT_TRUE(st);
  TStoragePtr area = OpenArea(*st, "Machine");
  ASSERT_TRUE(area);
  TStrings props;
  ASSERT_TRUE(ReadStreamLines(*area, "Properties", props, nullptr));
  // A machine outside a domain writes no Domain line at all, not even an empty one. A nonzero
  // rfind result means that the line doesn't begin with that text.
  for (const std::string& l : props) EXPECT_NE(l.rfind("Domain=", 0), 0u) << l;
  EXPECT_TRUE(st->ElementExists("SMBIOS"));
  EXPECT_TRUE(st->ElementExists("BIOS"));
  EXPECT_TRUE(st->ElementExists("TPM"));
  // The area is released before the storage it was opened from, and both before the file is loaded
  // again below.
  area.reset();
  st.reset();

  // A fresh object that was never refreshed, so matching values can only come from the file.
  TSorvik_Machine loaded;
  bool read_header = true;
  ASSERT_TRUE(loaded.LoadFromStorage(file, read_header));
  EXPECT_EQ(loaded.MachineName, m.MachineName);
  EXPECT_EQ(loaded.User, m.User);
  EXPECT_TRUE(loaded.CapsLock);
  EXPECT_EQ(loaded.SystemUpTime, m.SystemUpTime);
  // The tolerance is in days: 1e-8 of a day is just under a millisecond.
  EXPECT_NEAR(loaded.LastBoot, m.LastBoot, 1e-8);
  EXPECT_EQ(loaded.SessionTypes, m.SessionTypes);
}

}  // namespace
}  // namespace sorvik
