#include <gtest/gtest.h>

#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/hwregistry.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

const std::string kFixtures = TRIVOK_SOURCE_DIR "/collectors/tests/fixtures";

// The hardware providers and an empty fixture registry for one test.
class SessionKind : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry_.status().ok());
    platform::AddRegistryProvider(storage_);
    platform::AddRegistryProvider(bios_);
  }
  void TearDown() override {
    platform::RemoveRegistryProvider(storage_);
    platform::RemoveRegistryProvider(bios_);
  }
  platform::ScopedRegistryFixture registry_{"[HKLM\\SOFTWARE]\n",
                                            platform::ScopedRegistryFixture::From::kText};
  std::shared_ptr<platform::RegistryProvider> storage_ = platform::MakeStorageEnumProvider();
  std::shared_ptr<platform::RegistryProvider> bios_ = platform::MakeBiosDescriptionProvider();
};

TEST_F(SessionKind, SysfsFactsAppearAsTheWindowsKeys) {
  platform::ScopedFsRoot root(kFixtures + "/vm-vbox");
  const platform::HKEY hklm = platform::HKEY_LOCAL_MACHINE;
  const std::string disk = "SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum";
  EXPECT_EQ(ReadRegValueAsStr(hklm, disk, "Count", false), "1");
  EXPECT_EQ(ReadRegValueAsStr(hklm, disk, "0", false), "SCSI\\Disk&Ven_ATA&Prod_VBOX_HARDDISK");
  EXPECT_EQ(ReadRegValueAsStr(hklm, "SYSTEM\\CurrentControlSet\\Services\\cdrom\\Enum", "0", false),
            "SCSI\\CdRom&Ven_VBOX&Prod_CD-ROM");
  EXPECT_EQ(ReadRegValueAsStr(hklm, "HARDWARE\\DESCRIPTION\\System", "SystemBiosVersion", false),
            "VirtualBox");
  EXPECT_EQ(ReadRegString(hklm, "HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemManufacturer"),
            "innotek GmbH");
  auto reg = CreateRegReader(hklm);
  ASSERT_TRUE(reg->OpenKeyReadOnly("SYSTEM\\CurrentControlSet\\Services"));
  EXPECT_EQ(reg->GetKeyNames(), (std::vector<std::string>{"cdrom", "Disk"}));
}

TEST_F(SessionKind, VirtualMachineTestsOnSysfsFixtures) {
  struct Case { const char* root; const char* text; };
  const Case cases[] = {
      {"vm-vbox", "Local+VirtualBox"},
      {"vm-vmware-qemu", "Local+VMWare"},  // the first match wins: no QEMU
      {"vm-hyperv", "Terminal"},           // a virtual disk without the "VRTUAL" BIOS; remote
      {"does-not-exist", "Local"},
  };
  for (const Case& c : cases) {
    platform::ScopedFsRoot root(kFixtures + "/" + c.root);
    EXPECT_EQ(SessionTypesToText(GetSessionType()), c.text) << c.root;
  }
  platform::ScopedFsRoot root(kFixtures + "/vm-vmware-qemu");
  EXPECT_TRUE(IsQEMU());
  EXPECT_TRUE(IsDiskIDPresent("vmware"));
  EXPECT_FALSE(IsBIOSTextPresent("VirtualBox"));
  platform::ScopedFsRoot vbox(kFixtures + "/vm-vbox");
  EXPECT_FALSE(IsBIOSTextPresent("virtualbox"));  // the version text is case-sensitive
  EXPECT_TRUE(IsBIOSTextPresent("INNOTEK GMBH"));  // the manufacturer is not
}

TEST_F(SessionKind, VirtualMachineTestedOncePerScan) {
  platform::testing::TempTree pc;
  pc.Write("sys/block/sda/device/model", "VBOX HARDDISK\n");
  pc.Write("sys/class/dmi/id/bios_version", "VirtualBox\n");
  platform::ScopedFsRoot root(pc.path());
  {
    platform::ScopedCheckPeriods scan;
    EXPECT_EQ(SessionTypesToText(GetSessionType()), "Local+VirtualBox");
    pc.Write("sys/block/sda/device/model", "QEMU HARDDISK\n");
    platform::NextCheckPeriod();  // the next scan step keeps the answer
    EXPECT_EQ(SessionTypesToText(GetSessionType()), "Local+VirtualBox");
    platform::SetFsRoot(pc.path());  // another root is another PC
    EXPECT_EQ(SessionTypesToText(GetSessionType()), "Local+QEMU");
    pc.Write("sys/block/sda/device/model", "VBOX HARDDISK\n");
  }
  {
    platform::ScopedCheckPeriods next_scan;
    EXPECT_EQ(SessionTypesToText(GetSessionType()), "Local+VirtualBox");
  }
  pc.Write("sys/block/sda/device/model", "QEMU HARDDISK\n");
  EXPECT_EQ(SessionTypesToText(GetSessionType()), "Local+QEMU");  // outside a scan: every call
}

TEST_F(SessionKind, CitrixAndGlassSessionFromTheRegistry) {
  platform::ScopedRegistryFixture fx(
      "[HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
      "\"GinaDLL\"=\"C:\\\\Windows\\\\system32\\\\CtxGina.dll\"\n"
      "[HKLM\\System\\CurrentControlSet\\Control\\Terminal Server]\n"
      "\"GlassSessionId\"=dword:00000007\n",
      platform::ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(fx.status().ok());
  platform::ScopedFsRoot root(kFixtures + "/vm-hyperv");  // own session 3, not local
  EXPECT_TRUE(IsCitrixSession());
  EXPECT_EQ(SessionTypesToText(GetSessionType()), "Terminal+Citrix");
}

TEST_F(SessionKind, ProductKeysAbsentHereAndReadFromAFixtureKey) {
  EXPECT_EQ(GetWindowsProductKey(), "");
  EXPECT_EQ(GetGenuineState(), -1);
  std::string text = "[HKLM\\SOFTWARE\\Microsoft\\Office\\Registration\\X]\n\"DigitalProductId\"=hex:";
  for (int i = 0; i < 164; ++i) text += i ? ",00" : "00";
  text += "\n\"Other\"=\"x\"\n";
  platform::ScopedRegistryFixture fx(text, platform::ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(fx.status().ok());
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg->OpenKeyReadOnly("SOFTWARE\\Microsoft\\Office\\Registration\\X"));
  std::vector<uint8_t> data;
  EXPECT_TRUE(ReadDigitalProductId(*reg, data));
  EXPECT_EQ(data.size(), 164u);
  const std::string key = GetProductKeyFromRegistry(*reg);
  EXPECT_TRUE(key == "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB" || key == "NBBBB-BBBBB-BBBBB-BBBBB-BBBBB")
      << key;
}

TEST(SessionKindLive, AgreesWithSystemdDetectVirt) {
  const std::string virt = test::PeerOutput("systemd-detect-virt 2>/dev/null");
  const TSessionTypes t = GetSessionType();
  EXPECT_TRUE(t.Has(TSessionType::stLocal) != t.Has(TSessionType::stTerminal));
  if (virt == "oracle") {
    EXPECT_TRUE(t.Has(TSessionType::stVBOX));
  } else if (virt == "vmware") {
    EXPECT_TRUE(t.Has(TSessionType::stVMWare));
  } else if (virt == "none") {
    EXPECT_EQ(t.Bits & 0x1E, 0);
  }
}

}  // namespace
}  // namespace sorvik
