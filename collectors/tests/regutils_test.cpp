#include <gtest/gtest.h>

#include <cstdlib>

#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"

namespace sorvik {
namespace {

using platform::ERegistryException;
using platform::HKEY_LOCAL_MACHINE;
using platform::ScopedRegistryFixture;

const std::string kRegFixture = TRIVOK_SOURCE_DIR "/collectors/tests/fixtures/registry/helpers.reg";
const std::string kKey = "SOFTWARE\\Trivok\\Test";

class RegUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fx_.status().ok()) << fx_.status().message();
    setenv("TRIVOKTEST_HOME", "/opt/trivok", 1);
  }
  void TearDown() override { unsetenv("TRIVOKTEST_HOME"); }
  ScopedRegistryFixture fx_{kRegFixture};
};

TEST_F(RegUtils, ValuesAsText) {
  struct Case { const char* name; bool hex; std::string text; };
  const Case cases[] = {
      {"Str", false, "plain text"},
      {"Exp", false, "/opt/trivok\\bin"},
      {"ExpUnknown", false, "%TRIVOKTEST_NOT_SET%\\x"},
      {"Multi", false, "first"},
      {"Dw", false, "42"},
      {"Qw", true, "02 00 00 00 01 00 00 00"},
      {"Bin", true, "01 02 ff"},
      {"Bin", false, "..\u00ff"},
      {"None", false, "AB"},
      {"Missing", false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadRegValueAsStr(HKEY_LOCAL_MACHINE, kKey, c.name, c.hex), c.text) << c.name;
  EXPECT_EQ(ReadRegValueAsStr(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", "Str", false), "");
  EXPECT_THROW(ReadRegValueAsStr(HKEY_LOCAL_MACHINE, kKey, "BigEndian", false), ERegistryException);
}

TEST_F(RegUtils, StringAndDwordReadsRaiseTheRuntimeTexts) {
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kKey, "Str"), "plain text");
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kKey, "Missing"), "");
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", "Str"), "");
  try {
    ReadRegString(HKEY_LOCAL_MACHINE, kKey, "Dw");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Ung\u00fcltiger Datentyp f\u00fcr 'Dw'");
  }
  auto reg = CreateRegReader(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg->OpenKeyReadOnly(kKey));
  EXPECT_EQ(ReadRegDWORD(*reg, "Dw"), 42u);
  try {
    ReadRegDWORD(*reg, "LongDw");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Fehler beim Holen der Daten f\u00fcr 'LongDw'");
  }
  EXPECT_THROW(ReadRegDWORD(*reg, "Str"), ERegistryException);
  // The reader never writes.
  EXPECT_THROW(reg->WriteString("New", "x"), ERegistryException);
}

TEST_F(RegUtils, ResourceListOfTheFirstSortedSubKey) {
  std::string path = "stale", value = "stale";
  FindResourceListKey("\\HARDWARE\\RESOURCEMAP\\Dev", path, value);
  EXPECT_EQ(path, "\\HARDWARE\\RESOURCEMAP\\Dev\\b");
  EXPECT_EQ(value, "Raw");
  FindResourceListKey("\\HARDWARE\\RESOURCEMAP\\None", path, value);
  EXPECT_EQ(path, "");
  EXPECT_EQ(value, "");
}

TEST_F(RegUtils, MountedDevicesAndFriendlyNames) {
  std::vector<std::string> list;
  GetMountedDevices(list, true, true);
  ASSERT_EQ(list.size(), 3u);  // the volume GUID name and the empty F: are skipped
  EXPECT_EQ(list[0], "C=Z\u00a5Z\u00a5");
  EXPECT_EQ(list[1],
            "E=USBSTOR\\Disk&Ven_SanDisk&Prod_Cruzer&Rev_1.00\\1234&0\\{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_EQ(list[2], "G=\\??\\SCSI\\CdRom&Ven_QEMU\\4&1\\{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
  GetMountedDevices(list, false, false);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1].substr(0, 16), "\\??\\Volume{11111");
  EXPECT_EQ(list[2].substr(0, 10), "E=_??_USBS");
  EXPECT_EQ(GetDeviceFriendlyName("USB\\VID_046D&PID_C52B\\1"), "Logitech Receiver");
  EXPECT_EQ(GetDeviceFriendlyName("USB\\VID_0000&PID_0000\\1"), "");
  EXPECT_EQ(GetDeviceFriendlyName("USB\\VID_FFFF&PID_FFFF\\1"), "");
}

TEST(RegUtilsPure, LocationInfo) {
  struct Case { const char* text; int32_t bus, dev, fn; };
  const Case cases[] = {
      {"PCI bus 3, device 0, function 1", 3, 0, 1},
      {"PCI-Bus 12, Gerät 31, Funktion 7", 12, 31, 7},
      {"@system32\\drivers\\pci.sys,#65536;PCI bus %1, device %2, function %3;(3,0,1)", 3, 0, 1},
      {"(0,28,4)", 0, 28, 4},
      {"PCI bus 123, device 4, function 5", 23, 4, 5},
      {"Port_#0001.Hub_#0004", -1, -1, -1},
      {"", -1, -1, -1},
  };
  for (const Case& c : cases) {
    int32_t b = 9, d = 9, f = 9;
    ParseLocationInfo(c.text, b, d, f);
    EXPECT_EQ(b, c.bus) << c.text;
    EXPECT_EQ(d, c.dev) << c.text;
    EXPECT_EQ(f, c.fn) << c.text;
  }
}

TEST_F(RegUtils, ValueTextOfAnOpenKey) {
  auto reg = CreateRegReader(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg->OpenKeyReadOnly("SOFTWARE\\Trivok\\Text"));
  EXPECT_EQ(GetRegValueAsText(*reg, "Str"), "text");
  EXPECT_EQ(GetRegValueAsText(*reg, "Exp"), "/opt/trivok/x");
  EXPECT_EQ(GetRegValueAsText(*reg, "Dw"), "-1");
  EXPECT_EQ(GetRegValueAsText(*reg, "Wide"), "AB");
  EXPECT_EQ(GetRegValueAsText(*reg, "Multi"), "");
  EXPECT_EQ(GetRegValueAsText(*reg, "Missing"), "");
}

TEST_F(RegUtils, WindowsFactsOfCurrentVersion) {
  EXPECT_EQ(GetOSBuildText(19045), "19045.3803");
  EXPECT_EQ(GetOSBuildLab(), "19041.1.amd64fre.vb_release.191206-1406");
  std::string type, product;
  GetInstallationTypeAndProduct(type, product);
  EXPECT_EQ(type, "Client");
  EXPECT_EQ(product, "Windows 10 Pro");
  EXPECT_TRUE(IsWinPE());
  EXPECT_EQ(GetWinPEVersion(), "10.0.19041.1");
  EXPECT_EQ(GetLiveAccountName(), "alice@example.org");
  EXPECT_EQ(GetTaskManagerPath(), "C:\\Tools\\procexp64.exe");
  EXPECT_FALSE(IsSystemDarkTheme());
  EXPECT_TRUE(IsAppsDarkTheme());
}

TEST(RegUtilsEmpty, AbsentKeysGiveTheDefaults) {
  ScopedRegistryFixture fx("[HKLM\\SOFTWARE]\n", ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(fx.status().ok());
  EXPECT_EQ(GetOSBuildText(7), "7");
  EXPECT_EQ(GetOSBuildLab(), "");
  EXPECT_FALSE(IsWinPE());
  EXPECT_EQ(GetLiveAccountName(), "");
  EXPECT_EQ(GetTaskManagerPath(), "taskmgr.exe");
  EXPECT_FALSE(IsSystemDarkTheme());
  EXPECT_EQ(GetUserProfilePath("root"), "/root");
  EXPECT_EQ(GetUserProfilePath("no-such-user-here"), "");
  std::string comment = "x";
  uint32_t type = 1, users = 1, licenses = 1;
  GetServerInfo(comment, type, users, licenses);
  EXPECT_EQ(comment + std::to_string(type + users + licenses), "0");
}

}  // namespace
}  // namespace sorvik
