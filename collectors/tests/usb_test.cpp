// The USB tree over sysfs fixtures made from umockdev dumps of real devices.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "collectors/ORU_Devices.h"
#include "collectors/ORU_USB.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_USB.h"
#include "collectors/tests/temp_tree.h"
#include "platform/fsroot.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

const std::string kFixtures =
    std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/sysfs-usb/";

// A USB device directory below /sys/devices with its /sys/bus/usb/devices link.
void Device(const testing::TempTree& t, const std::string& devpath) {
  const std::string name = fs::path(devpath).filename().string();
  fs::create_directories(t.path() + "/sys" + devpath);
  if (name.find(':') != std::string::npos) return;
  if (name.rfind("usb", 0) != 0 && !(name[0] >= '0' && name[0] <= '9')) return;
  t.Link("sys/bus/usb/devices/" + name, t.path() + "/sys" + devpath);
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes the attributes of a umockdev dump below the tree.
void LoadUmockdev(const TempTree& t, const std::string& file) {
  std::ifstream in(kFixtures + file);
  std::string line, devpath;
  while (std::getline(in, line)) {
    if (line.rfind("P: ", 0) == 0) {
      devpath = line.substr(3);
      Device(t, devpath);
    } else if ((line.rfind("A: ", 0) == 0 || line.rfind("H: ", 0) == 0) && !devpath.empty()) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(3, eq - 3);
      std::string value = line.substr(eq + 1);
      if (line[0] == 'H') {
        value = Unhex(value);
      } else {
        for (size_t p; (p = value.find("\\n")) != std::string::npos;) value.replace(p, 2, "\n");
      }
      t.Write("sys" + devpath + "/" + name, value);
    }
  }
}

struct Expect {
  int32_t parent, level;
  uint32_t port;
  const char* cls;
  const char* status;
};

TEST(USB, TreeOfRealHubsKeyboardAndCamera) {
  TempTree t;
  LoadUmockdev(t, "thinkpad-ehci-hub-kinesis-keyboard.umockdev");
  LoadUmockdev(t, "thinkpad-ehci-hub-canon-camera.umockdev");
  // A composite device on root port 2: an interface association comes before the first
  // interface (audio), the serial is the hex text of "ABC1".
  const std::string dev = "/devices/pci0000:00/0000:00:1a.0/usb1/1-2";
  Device(t, dev);
  const std::string desc = Unhex(
      "12010002EF020140341278560001010203"  "01"                      // device, bcdUSB 2.00
      "09021F00020100803C"                                           // config, 120 mA
      "080B000201000000"                                             // interface association
      "090400000001010000"                                           // interface: audio
      "0904010000FF000000");                                         // vendor interface
  t.Write("sys" + dev + "/descriptors", desc);
  t.Write("sys" + dev + "/devnum", "12\n");
  t.Write("sys" + dev + "/product", "Headset\n");
  t.Write("sys" + dev + "/manufacturer", "ACME\n");
  t.Write("sys" + dev + "/serial", "41424331\n");
  t.Write("sys" + dev + "/maxchild", "0\n");
  platform::ScopedFsRoot root(t.path());

  TSorvik_USB usb;
  usb.RefreshData(TScanObjects::All());
  const Expect expect[] = {
      {-1, 0, 0, "Host Controller", "Device connected"},  // 0 HCD0
      {0, 1, 0, "Root Hub", "Device connected"},          // 1 usb1
      {1, 2, 1, "External Hub", "Device connected"},      // 2 1-1
      {2, 3, 1, "Reserved", "No device connected"},
      {2, 3, 2, "Reserved", "No device connected"},
      {2, 3, 3, "Reserved", "No device connected"},
      {2, 3, 4, "Reserved", "No device connected"},
      {2, 3, 5, "External Hub", "Device connected"},      // 7 1-1.5
      {7, 4, 1, "Reserved", "No device connected"},
      {7, 4, 2, "External Hub", "Device connected"},      // 9 1-1.5.2 (NEC hub)
      {9, 5, 1, "Reserved", "No device connected"},
      {9, 5, 2, "Reserved", "No device connected"},
      {9, 5, 3, "Power", "Device connected"},             // 12 camera (still image)
      {9, 5, 4, "Reserved", "No device connected"},
      {7, 4, 3, "Reserved", "No device connected"},
      {7, 4, 4, "External Hub", "Device connected"},      // 15 1-1.5.4 (Kinesis hub)
      {15, 5, 1, "Reserved", "No device connected"},
      {15, 5, 2, "Human interface", "Device connected"},  // 17 keyboard
      {15, 5, 3, "Reserved", "No device connected"},
      {15, 5, 4, "Reserved", "No device connected"},
      {2, 3, 6, "Reserved", "No device connected"},
      {1, 2, 2, "Audio", "Device connected"},             // 21 composite
      {1, 2, 3, "Reserved", "No device connected"},
  };
  ASSERT_EQ(usb.USBNodeCount(), static_cast<int32_t>(std::size(expect)));
  for (size_t i = 0; i < std::size(expect); ++i) {
    SCOPED_TRACE(i);
    const TUSBNode n = usb.GetUSBNode(static_cast<int32_t>(i));
    EXPECT_EQ(n.ParentIndex, expect[i].parent);
    EXPECT_EQ(n.Level, expect[i].level);
    EXPECT_EQ(n.USBDevice.Port, expect[i].port);
    EXPECT_EQ(USBClassText(n.USBClass), expect[i].cls);
    EXPECT_EQ(ConnectionStatusText(n.USBDevice.ConnectionStatus), expect[i].status);
  }
  // The kernel's run-time power state of a device, asked by its instance id (separators
  // doubled as the tree walk keeps them): suspended is D3, active D0.
  t.Write("sys" + dev + "/power/runtime_status", "suspended\n");
  const std::string id = "USB\\\\VID_0000&PID_0000\\\\1-2";
  EXPECT_EQ(usb.GetDevicePowerState(id, ""), 4);
  t.Write("sys" + dev + "/power/runtime_status", "active\n");
  EXPECT_EQ(usb.GetDevicePowerState(id, ""), 1);
  EXPECT_EQ(usb.GetDevicePowerState("USB\\VID_FFFF&PID_FFFF\\9-9", ""), 0);
  EXPECT_EQ(usb.GetDevicePowerState("", ""), 0);
  EXPECT_EQ(usb.GetUSBNode(0).ConnectionName, "HCD0");
  EXPECT_EQ(usb.GetUSBNode(1).ConnectionName, "usb1");
  EXPECT_EQ(usb.GetUSBNode(15).USBDevice.Product, "Kinesis Keyboard Hub");
  EXPECT_EQ(usb.GetUSBNode(15).USBDevice.Manufacturer, "PI Engineering");
  const TUSBNode kbd = usb.GetUSBNode(17);
  EXPECT_EQ(kbd.USBDevice.VendorID, 0x05F3);
  EXPECT_EQ(kbd.USBDevice.ProductID, 0x0007);
  EXPECT_EQ(kbd.USBDevice.DeviceAddress, 9u);
  const TUSBNode cam = usb.GetUSBNode(12);
  EXPECT_EQ(cam.USBDevice.VendorID, 0x04A9);
  EXPECT_EQ(cam.USBDevice.ProductID, 0x31C0);
  EXPECT_EQ(cam.USBDevice.MajorVersion, 2);
  EXPECT_EQ(cam.USBDevice.MinorVersion, 0);
  EXPECT_EQ(cam.USBDevice.Product, "Canon Digital Camera");
  EXPECT_EQ(cam.USBDevice.MaxPower, 2u);
  const TUSBNode comp = usb.GetUSBNode(21);
  EXPECT_EQ(comp.USBDevice.Serial, "ABC1");
  EXPECT_EQ(comp.USBDevice.MaxPower, 120u);
  EXPECT_EQ(comp.USBDevice.DeviceAddress, 12u);
  EXPECT_EQ(comp.Keyname, "");
  EXPECT_EQ(comp.ConnectionName, "");
  EXPECT_EQ(usb.GetUSBNode(99).USBClass, TUSBClass::usbUnknown);

  // The same devices in the device list, each under its hub.
  TSorvik_Devices devices;
  devices.RefreshData(TScanObjects::All());
  TDevice keyboard, kinesis_hub;
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    const TDevice x = devices.GetDevice(i);
    if (x.InstallID.size() > 10 && x.InstallID.substr(x.InstallID.size() - 10) == "\\1-1.5.4.2")
      keyboard = x;
    if (x.InstallID.size() > 8 && x.InstallID.substr(x.InstallID.size() - 8) == "\\1-1.5.4")
      kinesis_hub = x;
  }
  EXPECT_EQ(keyboard.ClassName, "HIDClass");
  EXPECT_EQ(keyboard.HardwareID.rfind("USB\\VID_05F3&PID_0007&REV_", 0), 0u) << keyboard.HardwareID;
  EXPECT_EQ(keyboard.VendorID, 0x05F3u);
  EXPECT_EQ(keyboard.Parent, kinesis_hub.InstallID + "\\");
  EXPECT_FALSE(kinesis_hub.InstallID.empty());

  // Stored and loaded again.
  const std::string file = t.path() + "/store.dat";
  bool header = true;
  usb.SaveToStorage(file, header);
  TSorvik_USB loaded;
  bool read_header = false;
  ASSERT_TRUE(loaded.LoadFromStorage(file, read_header));
  ASSERT_EQ(loaded.USBNodeCount(), usb.USBNodeCount());
  EXPECT_EQ(loaded.GetUSBNode(21).USBDevice.Serial, "ABC1");
  EXPECT_EQ(loaded.GetUSBNode(17).USBClass, TUSBClass::usbHID);
  EXPECT_EQ(loaded.GetUSBNode(0).ParentIndex, -1);
}

// A node stored with its registry records (and the older class GUID name) comes back whole
// and is stored again in the current layout.
TEST(USB, StoredNodeWithRegistryRecordsRoundTrips) {
  TempTree t;
  const std::string file = t.path() + "/old.dat";
  {
    TStoragePtr root = OpenStorageFileForWrite(file);
    TStoragePtr sub = RecreateArea(*RecreateArea(*root, "USB"), "0");
    WriteStreamLines(*sub, "Properties",
                     {"ConnectionName=Port 2", "Timestamp=45000.250000000", "KeyName=k",
                      "USBClassname=Mass Storage", "ClassGUID={4D36E967-E325-11CE-BFC1-08002BE10318}",
                      "HardwareID=USB\\VID_0781&PID_5567&REV_0100", "USBClass=99",
                      "Manufacturer=SanDisk", "Product=Cruzer", "Serial=4C53", "ParentIndex=-1",
                      "Level=2", "Port=3", "DeviceAddress=7", "ConnectionStatus=1",
                      "MaxPower=200", "MajorVersion=2", "MinorVersion=0", "ProductID=21863",
                      "VendorID=1921"},
                     nullptr);
    for (const char* drive : {"E", "F"})
      WriteStreamLines(*sub, std::string("Item_") + (drive[0] == 'E' ? "0" : "1"),
                       {"Name=Disk", "Timestamp=45000.500000000", "USBClass=Storage",
                        "DeviceClassGUID={4D36E967-E325-11CE-BFC1-08002BE10318}",
                        "DeviceClass=DiskDrive", "IntfGUID=x", std::string("Drive=") + drive},
                       nullptr);
    root->Commit();
  }
  // Loaded data saved again as if it were live.
  struct Resaved : TSorvik_USB {
    void MakeLive() { SetLiveData(true); }
  } usb;
  bool rh = false;
  ASSERT_TRUE(usb.LoadFromStorage(file, rh));
  ASSERT_EQ(usb.USBNodeCount(), 1);
  const TUSBNode n = usb.GetUSBNode(0);
  EXPECT_EQ(n.USBClass, TUSBClass::usbUnknown);
  EXPECT_EQ(n.VendorID, 0x0781u);
  EXPECT_EQ(n.USBDevice.MaxPower, 200);
  ASSERT_EQ(n.USBDevice.Registry.size(), 2u);
  EXPECT_EQ(usb.FindDisk('F').USBDevice.Serial, "4C53");
  EXPECT_EQ(usb.FindDevice("4c53").ConnectionName, "Port 2");

  const std::string again = t.path() + "/again.dat";
  bool wh = false;
  usb.MakeLive();
  usb.SaveToStorage(again, wh);
  TStoragePtr root = OpenStorageFileForRead(again);
  TStoragePtr sub = OpenArea(*OpenArea(*root, "USB"), "0");
  TStrings p, item;
  ASSERT_TRUE(ReadStreamLines(*sub, "Properties", p, nullptr));
  EXPECT_FALSE(ReadStreamLines(*sub, "Item_2", item, nullptr));
  ASSERT_TRUE(ReadStreamLines(*sub, "Item_1", item, nullptr));
  const TStrings props = {
      "ConnectionName=Port 2", "Timestamp=45000.250000000", "KeyName=k",
      "USBClassname=Mass Storage", "USBClassGUID={4D36E967-E325-11CE-BFC1-08002BE10318}",
      "HardwareID=USB\\VID_0781&PID_5567&REV_0100", "USBClass=13", "Manufacturer=SanDisk",
      "Product=Cruzer", "Serial=4C53", "ParentIndex=-1", "Level=2", "Port=3",
      "DeviceAddress=7", "ConnectionStatus=1", "MaxPower=200", "MajorVersion=2",
      "MinorVersion=0", "ProductID=21863", "VendorID=1921"};
  EXPECT_EQ(p, props);
  const TStrings registry = {"Name=Disk", "Timestamp=45000.500000000", "USBClass=Storage",
                             "DeviceClassGUID={4D36E967-E325-11CE-BFC1-08002BE10318}",
                             "DeviceClass=DiskDrive", "IntfGUID=x", "Drive=F"};
  EXPECT_EQ(item, registry);
}

TEST(USB, NoBusGivesNoNodes) {
  TempTree t;
  t.Write("sys/bus/.keep", "");
  platform::ScopedFsRoot root(t.path());
  TSorvik_USB usb;
  usb.RefreshData(TScanObjects::All());
  EXPECT_EQ(usb.USBNodeCount(), 0);
  EXPECT_EQ(usb.ConnectedDevices(), 0);
}

TEST(USB, DescriptorsSerialsAndTexts) {
  // Interface class by walking each descriptor's own length.
  const uint8_t iad_video[] = {9, 2, 26, 0, 1, 1, 0, 0x80, 250,  // config
                               8, 0x0B, 0, 2, 0x0E, 3, 0, 0,      // association
                               9, 4, 0, 0, 1, 0x0E, 1, 0, 0};     // interface: video
  EXPECT_EQ(InterfaceClassOf(iad_video, sizeof iad_video), 11);
  const uint8_t vendor[] = {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0xFF, 0, 0, 0};
  EXPECT_EQ(InterfaceClassOf(vendor, sizeof vendor), 10);
  // wTotalLength ends the walk before the interface.
  const uint8_t cut[] = {9, 2, 9, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 3, 0, 0, 0};
  EXPECT_EQ(InterfaceClassOf(cut, sizeof cut), 14);
  // A zero length stops the walk.
  const uint8_t zero[] = {9, 2, 20, 0, 1, 1, 0, 0x80, 50, 0, 4, 0, 0, 1, 3, 0, 0, 0, 0, 0};
  EXPECT_EQ(InterfaceClassOf(zero, sizeof zero), 14);
  EXPECT_EQ(InterfaceClassOf(zero, 2), 14);
  EXPECT_EQ(MaxPowerOf(vendor, sizeof vendor, 0x0200), 100);
  EXPECT_EQ(MaxPowerOf(vendor, sizeof vendor, 0x0310), 400);

  const std::pair<const char*, const char*> serials[] = {
      {"41424331", "ABC1"}, {" 414243314 ", "ABC1"}, {"0123456789", "0123456789"},
      {"A1B2C3", "A1B2C3"}, {"caf\xC3\xA9", ""}, {"  SN 12  ", "SN 12"}, {"", ""}};
  for (const auto& [in, out] : serials) EXPECT_EQ(CleanSerial(in), out) << in;

  EXPECT_EQ(USBClassText(TUSBClass::usbVendorSpec), "Vendor Specific");
  EXPECT_EQ(USBClassText(TUSBClass::usbError), "<unknown>");
  EXPECT_EQ(USBClassText(TUSBClass::usbUnknown), "<error>");
  EXPECT_EQ(ConnectionStatusText(5), "Not enough power for device");
  EXPECT_EQ(ConnectionStatusText(6), "");
}

}  // namespace
}  // namespace sorvik
