// Device, display, monitor and printer collectors, EDID decoding and the SetupAPI helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "collectors/ORU_Devices.h"
#include "collectors/ORU_Display.h"
#include "collectors/ORU_Monitor.h"
#include "collectors/ORU_Printers.h"
#include "collectors/Sorvik_EDID.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_SetupApi.h"
#include "platform/devinfo.h"
#include "collectors/tests/temp_tree.h"
#include "platform/fsroot.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(TRIVOK_SOURCE_DIR) + "/collectors/tests/fixtures/edid/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing::ScopedNoDisplay;
using testing::TempTree;

// ---- EDID ----------------------------------------------------------------------------------

// The block-0 fields edid-decode prints.
struct PeerFields {
  std::string manufacturer, name, serial_text, version, gamma;
  long model = -1, serial = 0, week = 0, year = 0;
};

PeerFields ParsePeer(const std::string& text) {
  PeerFields p;
  std::istringstream in(text.substr(0, text.find("\nBlock 1")));
  std::string line;
  auto after = [&](const char* key, std::string& out) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return false;
    out = line.substr(at + std::strlen(key));
    return true;
  };
  auto quoted = [](const std::string& s) { return s.substr(1, s.rfind('\'') - 1); };
  std::string v;
  while (std::getline(in, line)) {
    if (after("EDID Structure Version & Revision: ", v)) p.version = v;
    else if (after("    Manufacturer: ", v)) p.manufacturer = v;
    else if (after("    Model: ", v)) p.model = std::stol(v);
    else if (after("    Serial Number: ", v)) p.serial = std::stol(v);
    else if (after("    Made in: week ", v)) {
      p.week = std::stol(v);
      p.year = std::stol(v.substr(v.find(" of ") + 4));
    } else if (after("    Made in: ", v)) p.year = std::stol(v);
    else if (after("    Gamma: ", v)) p.gamma = v;
    else if (after("Display Product Name: ", v)) p.name = quoted(v);
    else if (after("Display Product Serial Number: ", v)) p.serial_text = quoted(v);
  }
  return p;
}

TEST(EDID, AgreesWithEdidDecodeOnRealBlocks) {
  for (const char* name : {"analog-aoc-1670w", "laptop-boe-hb133wx1", "laptop-lgd-lp133wh2",
                           "monitor-dell-u2415", "monitor-lg-27gl850", "monitor-samsung-c49rg9x",
                           "tv-lg-hdmi", "tv-sharp-hdmi"}) {
    SCOPED_TRACE(name);
    const std::string bin = ReadFile(kFixtures + name + ".bin");
    ASSERT_GE(bin.size(), 128u);
    const PeerFields peer = ParsePeer(ReadFile(kFixtures + name + ".txt"));
    TEDIDRecord e;
    DecodeEDID(reinterpret_cast<const uint8_t*>(bin.data()), bin.size(), e);
    EXPECT_EQ(e.PNPID, peer.manufacturer);
    EXPECT_EQ(e.ProductCode, peer.model);
    EXPECT_EQ(e.SerialNumber, static_cast<uint32_t>(peer.serial));
    EXPECT_EQ(e.Week, peer.week);
    EXPECT_EQ(e.Year, peer.year);
    EXPECT_EQ(e.Name, peer.name);
    EXPECT_EQ(e.ProductNumber, peer.serial_text);
    EXPECT_EQ(e.Version, peer.version);
    char gamma[16];
    std::snprintf(gamma, sizeof gamma, "%.2f", e.Gamma);
    EXPECT_EQ(gamma, peer.gamma);
  }
}

// A base block with the given display descriptors in slots 1..3 (offsets 72, 90, 108).
std::vector<uint8_t> Block(std::vector<std::pair<uint8_t, std::string>> descriptors) {
  std::vector<uint8_t> b(128, 0);
  b[8] = 0x10;
  b[9] = 0xAC;
  b[10] = 0x92;
  b[11] = 0x40;
  b[12] = 0x78;
  b[13] = 0x56;
  b[14] = 0x34;
  b[15] = 0x12;
  b[16] = 12;
  b[17] = 29;
  b[18] = 1;
  b[19] = 3;
  b[21] = 60;
  b[22] = 34;
  b[23] = 120;
  size_t slot = 72;
  for (const auto& [tag, text] : descriptors) {
    b[slot + 3] = tag;
    std::string t = text.substr(0, 13);
    if (t.size() < 13) t += '\n';
    while (t.size() < 13) t += ' ';
    std::memcpy(b.data() + slot + 5, t.data(), 13);
    slot += 18;
  }
  return b;
}

TEST(EDID, FieldsAndDescriptorCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, std::string>> descriptors;
    bool byte37;
    const char* name;
    const char* serial;
  } cases[] = {
      {"plain", {{0xFF, "ABC123"}, {0xFC, "DELL U2415"}}, false, "DELL U2415", "ABC123"},
      {"byte 37 set", {{0xFF, "ABC123"}, {0xFC, "DELL U2415"}}, true, "DELL U2415", "ABC123"},
      {"split name", {{0xFC, "DELL ULTRA"}, {0xFC, "SHARP"}}, false, "DELL ULTRASHARP", ""},
      {"repeated name", {{0xFC, "DELL"}, {0xFC, "dell"}, {0xFC, "ELL"}}, false, "DELL", ""},
      {"13 bytes, no line feed", {{0xFC, "ABCDEFGHIJKLM"}, {0xFE, "XYZ"}}, false,
       "ABCDEFGHIJKLM", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = Block(c.descriptors);
    if (c.byte37) b[37] = 0x80;
    TEDIDRecord e;
    DecodeEDID(b.data(), b.size(), e);
    EXPECT_EQ(e.Name, c.name);
    EXPECT_EQ(e.ProductNumber, c.serial);
    EXPECT_EQ(e.PNPID, "DEL");
    EXPECT_EQ(e.ManufacturerCode, 0xAC10);
    EXPECT_EQ(e.ProductCode, 0x4092);
    EXPECT_EQ(e.SerialNumber, 305419896u);
    EXPECT_EQ(e.Week, 12);
    EXPECT_EQ(e.Year, 2019);
    EXPECT_DOUBLE_EQ(e.Gamma, 2.2);
    EXPECT_EQ(e.Version, "1.3");
  }
  EXPECT_NEAR(MonitorDiagonal(60, 34), 27.15, 0.01);
  // A short block reads as zeros beyond its end.
  TEDIDRecord e;
  const uint8_t tiny[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0xAC};
  DecodeEDID(tiny, sizeof tiny, e);
  EXPECT_EQ(e.PNPID, "DEL");
  EXPECT_EQ(e.Name, "");
}

// ---- DRM fixture: one card on PCI with one connected connector -----------------------------

void WriteDrmTree(const TempTree& t, const std::string& edid) {
  const std::string pci = "sys/devices/pci0000:00/0000:01:00.0";
  t.Write(pci + "/vendor", "0x1002\n");
  t.Write(pci + "/device", "0x67df\n");
  t.Write(pci + "/subsystem_vendor", "0x1458\n");
  t.Write(pci + "/subsystem_device", "0x22fc\n");
  t.Write(pci + "/revision", "0xe7\n");
  t.Write(pci + "/class", "0x030000\n");
  t.Write(pci + "/mem_info_vram_total", "8589934592\n");
  t.Link("sys/bus/pci/devices/0000:01:00.0", t.path() + "/" + pci);
  t.Link("sys/class/drm/card0/device", t.path() + "/" + pci);
  t.Write("sys/class/drm/card0-DP-1/status", "connected\n");
  t.Write("sys/class/drm/card0-DP-1/edid", edid);
  t.Write("sys/class/drm/card0-DP-1/modes", "2560x1440\n1920x1080\n");
  t.Write("sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");
  t.Write("sys/class/drm/card0-HDMI-A-1/edid", "");
}

TEST(Monitor, ConnectedDrmConnectorIsAMonitorWithItsEdid) {
  ScopedNoDisplay no_x;
  TempTree t;
  const std::string edid = ReadFile(kFixtures + "monitor-dell-u2415.bin");
  WriteDrmTree(t, edid);
  platform::ScopedFsRoot root(t.path());
  TSorvik_Monitor m;
  m.RefreshData(TScanObjects::All());
  ASSERT_EQ(m.Count(), 1);
  const TMonitorRecord r = m.GetMonitor(0);
  EXPECT_EQ(r.DeviceID, "card0-DP-1");
  EXPECT_EQ(r.Model, "DELA0BC");
  EXPECT_EQ(r.EDID.Name, "DELL U2415");
  EXPECT_EQ(r.EDID.ProductNumber, "CFV9N69N34ML");
  EXPECT_NEAR(r.Diagonal, std::sqrt(52.0 * 52 + 32 * 32) / 2.54, 1e-9);
  EXPECT_EQ(m.GetMonitor(1).DeviceID, "");
  EXPECT_EQ(m.GetMonitor(-1).EDID.Year, 0);

  // Stored and loaded again.
  const std::string file = t.path() + "/store.dat";
  bool header = true;
  m.SaveToStorage(file, header);
  TSorvik_Monitor loaded;
  bool read_header = false;
  ASSERT_TRUE(loaded.LoadFromStorage(file, read_header));
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.GetMonitor(0).EDID, r.EDID);
  EXPECT_EQ(loaded.GetMonitor(0).Model, r.Model);
}

TEST(Monitor, SortedByNumberThenDriverKey) {
  TSorvik_Monitor m;
  const std::pair<int32_t, const char*> recs[] = {{2, "b"}, {0, "C"}, {1, "a"}};
  for (const auto& [num, key] : recs) {
    TMonitorRecord r;
    r.MonitorNum = num;
    r.DriverKey = key;
    m.SetMonitor(m.Count(), r);
  }
  m.SortMonitors();
  std::vector<std::pair<std::string, int32_t>> got;
  for (int i = 0; i < m.Count(); ++i)
    got.emplace_back(m.GetMonitor(i).DriverKey, m.GetMonitor(i).IdentityNum);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>{{"a", 1}, {"b", 2}, {"C", 0}}));
  EXPECT_EQ(m.PrimaryMonitorIndex(), -1);
}

TEST(Display, DrmCardIsAnAdapter) {
  ScopedNoDisplay no_x;
  TempTree t;
  WriteDrmTree(t, ReadFile(kFixtures + "monitor-dell-u2415.bin"));
  platform::ScopedFsRoot root(t.path());
  TSorvik_Display d;
  d.RefreshData(TScanObjects::All());
  ASSERT_EQ(d.AdapterCount(), 1);
  const TDisplayAdapter a = d.GetAdapter(0);
  EXPECT_EQ(a.Location, "PCI bus 1, device 0, function 0");
  EXPECT_EQ(a.PCI, 1);
  EXPECT_EQ(a.VendorID, 0x1002u);
  EXPECT_EQ(a.DeviceID, 0x67DFu);
  EXPECT_EQ(a.Memory, 8589934592);
  EXPECT_EQ(a.NodeCount, 0);
  EXPECT_FALSE(d.GPU());
  EXPECT_EQ(d.HorzRes(), 0);  // no X server
  EXPECT_TRUE(d.Modes().empty());
  EXPECT_EQ(d.GetAdapter(5).Name, "");

  // Stored and loaded again.
  d.AddMode(1920, 1080, 32);
  d.AddMode(1024, 768, 32);
  const std::string file = t.path() + "/store.dat";
  bool header = true;
  d.SaveToStorage(file, header);
  TSorvik_Display loaded;
  bool read_header = false;
  ASSERT_TRUE(loaded.LoadFromStorage(file, read_header));
  ASSERT_EQ(loaded.AdapterCount(), 1);
  EXPECT_EQ(loaded.GetAdapter(0).Memory, 8589934592);
  EXPECT_EQ(loaded.GetAdapter(0).DeviceID, 0x67DFu);
  EXPECT_EQ(loaded.GetAdapter(0).Location, a.Location);
  EXPECT_EQ(loaded.Modes(), d.Modes());
}

TEST(Display, AdapterListAndModes) {
  TSorvik_Display d;
  TDisplayAdapter a;
  a.Location = "PCI bus 0, device 2, function 0";
  a.SymbolicLink = "\\\\?\\PCI#VEN_8086&DEV_0412#x";
  EXPECT_TRUE(d.AddAdapter(a));
  a.SymbolicLink = "\\\\?\\pci#ven_8086&dev_0412#X";
  EXPECT_FALSE(d.AddAdapter(a));  // the same path
  a.SymbolicLink = "other";
  a.Flags = 4;
  EXPECT_FALSE(d.AddAdapter(a));  // software device
  a.Flags = 0;
  a.Location.clear();
  EXPECT_FALSE(d.AddAdapter(a));
  EXPECT_EQ(d.AdapterCount(), 1);
  d.AddMode(1920, 1080, 32);
  d.AddMode(1920, 1080, 32);
  d.AddMode(1024, 768, 32);
  EXPECT_EQ(d.Modes(), (std::vector<std::string>{"1920 x 1080 - 32 bit", "1024 x 768 - 32 bit"}));
  EXPECT_EQ(WDDMVersionText(2700), "2.7");
  EXPECT_EQ(WDDMVersionText(2701), "");
  EXPECT_EQ(TechnologyText(1), "Raster Display");
  EXPECT_EQ(TechnologyText(7), "");
}

TEST(Display, HeadlessGivesNothing) {
  ScopedNoDisplay no_x;
  TempTree t;
  t.Write("sys/bus/pci/devices/.keep", "");
  platform::ScopedFsRoot root(t.path());
  TSorvik_Display d;
  d.RefreshData(TScanObjects::All());
  TSorvik_Monitor m;
  m.RefreshData(TScanObjects::All());
  EXPECT_EQ(d.AdapterCount(), 0);
  EXPECT_EQ(m.Count(), 0);
  EXPECT_TRUE(d.DataAvailable());
}

// ---- devices -------------------------------------------------------------------------------

void WritePciFunction(const TempTree& t, const std::string& slot, const char* vendor,
                      const char* device, const char* cls, const char* driver) {
  const std::string dir = "sys/devices/pci0000:00/" + slot;
  t.Write(dir + "/vendor", vendor);
  t.Write(dir + "/device", device);
  t.Write(dir + "/subsystem_vendor", "0x1af4");
  t.Write(dir + "/subsystem_device", "0x0001");
  t.Write(dir + "/revision", "0x00");
  t.Write(dir + "/class", cls);
  if (driver) {
    t.Write(std::string("sys/bus/pci/drivers/") + driver + "/.keep", "");
    t.Link(dir + "/driver", t.path() + "/sys/bus/pci/drivers/" + driver);
  }
  t.Link("sys/bus/pci/devices/" + slot, t.path() + "/" + dir);
}

TEST(Devices, PciFunctionsFromSysfs) {
  TempTree t;
  WritePciFunction(t, "0000:00:03.0", "0x1af4", "0x1000", "0x020000", "virtio-pci");
  WritePciFunction(t, "0000:00:02.0", "0x1234", "0x1111", "0x030000", nullptr);
  WritePciFunction(t, "0000:00:05.0", "0x8086", "0x293e", "0x040300", "snd_hda_intel");
  t.Write("sys/module/snd_hda_intel/version", "1.2.3\n");
  t.Link("sys/bus/pci/drivers/snd_hda_intel/module", t.path() + "/sys/module/snd_hda_intel");
  platform::ScopedFsRoot root(t.path());
  TSorvik_Devices d;
  d.RefreshData(TScanObjects::All());
  // Sorted by class and name: Display, MEDIA, Net.
  ASSERT_EQ(d.DeviceCount(), 3);
  const TDevice display = d.GetDevice(0), media = d.GetDevice(1), net = d.GetDevice(2);
  EXPECT_EQ(display.ClassName, "Display");
  EXPECT_EQ(display.GUID, "{4D36E968-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(display.ClassDesc, "Display adapters");
  EXPECT_EQ(display.Service, "");
  EXPECT_EQ(display.Location, "PCI bus 0, device 2, function 0");
  EXPECT_EQ(display.DeviceNumber, 2);
  EXPECT_EQ(display.HardwareID, "PCI\\VEN_1234&DEV_1111&SUBSYS_00011AF4&REV_00");
  EXPECT_EQ(display.InstallID, "PCI\\VEN_1234&DEV_1111&SUBSYS_00011AF4\\0000:00:02.0");
  EXPECT_EQ(display.VendorID, 0x1234u);
  EXPECT_EQ(display.SubSysID, 0x00011AF4u);
  EXPECT_EQ(media.ClassName, "MEDIA");
  EXPECT_EQ(media.Service, "snd_hda_intel");
  EXPECT_EQ(media.DriverVersion, "1.2.3");
  EXPECT_EQ(net.ClassName, "Net");
  EXPECT_EQ(net.Service, "virtio-pci");
  EXPECT_EQ(net.Parent, "");
  EXPECT_EQ(d.GetDevice(3).Name, "");
  EXPECT_EQ(d.GetDevice(-1).PCINumber, -1);
  EXPECT_EQ(d.GetDeviceByHardwareID("pci\\ven_1af4&dev_1000&subsys_00011af4&rev_00"), 2);
  // Names come from pci.ids where it is installed.
  if (!platform::PciVendorName(0x8086).empty()) {
    EXPECT_EQ(media.Manufacturer, "Intel Corporation");
    EXPECT_FALSE(media.Name.empty());
    EXPECT_EQ(d.GetDeviceByName(media.Name).Service, "snd_hda_intel");
  }

  // Stored and loaded again.
  const std::string file = t.path() + "/store.dat";
  bool header = true;
  d.SaveToStorage(file, header);
  TSorvik_Devices loaded;
  bool read_header = false;
  ASSERT_TRUE(loaded.LoadFromStorage(file, read_header));
  ASSERT_EQ(loaded.DeviceCount(), d.DeviceCount());
  EXPECT_EQ(loaded.GetDevice(1).DriverVersion, "1.2.3");
  EXPECT_EQ(loaded.GetDevice(0).ClassGUID, display.ClassGUID);
  TResourceList rl;
  loaded.GetResourceList(rl);
  EXPECT_TRUE(rl.empty());
}

// The device kinds outside PCI, USB and SCSI that lshw lists: PnP ports and keyboard, input
// devices, a disk below its virtio function and a sound card of its own.
TEST(Devices, PnpInputDisksAndSoundCards) {
  TempTree t;
  WritePciFunction(t, "0000:00:02.0", "0x1af4", "0x1042", "0x010000", "virtio-pci");
  const std::string vda = "sys/devices/pci0000:00/0000:00:02.0/virtio0/block/vda";
  t.Write(vda + "/size", "536870912\n");
  t.Link("sys/block/vda", t.path() + "/" + vda);
  t.Write("sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/model", "Samsung SSD 980 1TB   \n");
  const std::string nvme = "sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1";
  t.Write(nvme + "/size", "1953525168\n");
  t.Link(nvme + "/device", t.path() + "/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0");
  t.Link("sys/block/nvme0n1", t.path() + "/" + nvme);
  t.Link("sys/block/loop0", t.path() + "/sys/devices/virtual/block/loop0");  // no disk
  const struct { const char* name; const char* id; const char* driver; } pnp[] = {
      {"00:00", "PNP0501\n", "serial"}, {"00:01", "PNP0303\n", nullptr},
      {"00:02", "PNP0f13\nPNP0F13\n", nullptr}, {"00:03", "PNP0b00\n", "rtc_cmos"}};
  for (const auto& d : pnp) {
    const std::string dir = std::string("sys/devices/pnp0/") + d.name;
    t.Write(dir + "/id", d.id);
    if (d.driver) {
      t.Write(std::string("sys/bus/pnp/drivers/") + d.driver + "/.keep", "");
      t.Link(dir + "/driver", t.path() + "/sys/bus/pnp/drivers/" + d.driver);
    }
    t.Link(std::string("sys/bus/pnp/devices/") + d.name, t.path() + "/" + dir);
  }
  const struct { const char* name; const char* label; const char* ev; const char* rel; } input[] = {
      {"input0", "AT Translated Set 2 keyboard", "120013", "0"},
      {"input1", "ImExPS/2 Generic Explorer Mouse", "7", "143"},
      {"input2", "Power Button", "3", "0"}};
  for (const auto& d : input) {
    const std::string dir = std::string("sys/devices/platform/i8042/") + d.name;
    t.Write(dir + "/name", std::string(d.label) + "\n");
    t.Write(dir + "/capabilities/ev", std::string(d.ev) + "\n");
    t.Write(dir + "/capabilities/rel", std::string(d.rel) + "\n");
    t.Write(dir + "/id/vendor", "0001\n");
    t.Write(dir + "/id/product", "0001\n");
    t.Link(std::string("sys/class/input/") + d.name, t.path() + "/" + dir);
  }
  t.Write("sys/class/input/event0/dev", "13:64\n");  // event nodes are no devices of their own
  t.Write("sys/devices/platform/snd_dummy.0/sound/card0/id", "Dummy\n");
  t.Link("sys/devices/platform/snd_dummy.0/sound/card0/device", t.path() + "/sys/devices/platform/snd_dummy.0");
  t.Link("sys/class/sound/card0", t.path() + "/sys/devices/platform/snd_dummy.0/sound/card0");
  platform::ScopedFsRoot root(t.path());
  TSorvik_Devices d;
  d.RefreshData(TScanObjects::All());
  std::vector<std::string> got;
  for (int i = 0; i < d.DeviceCount(); ++i) {
    const TDevice x = d.GetDevice(i);
    got.push_back(x.ClassName + "|" + x.Name + "|" + x.Service);
  }
  const std::vector<std::string> want = {
      "DiskDrive|Disk drive|", "DiskDrive|Samsung SSD 980 1TB|",
      "HIDClass|Power Button|",
      "Keyboard|AT Translated Set 2 keyboard|", "Keyboard|PnP device PNP0303|",
      "MEDIA|Dummy|",
      "Mouse|ImExPS/2 Generic Explorer Mouse|", "Mouse|PnP device PNP0f13|",
      "Ports|PnP device PNP0501|serial",
      "SCSIAdapter|" + got.at(9).substr(12, got.at(9).rfind('|') - 12) + "|virtio-pci",
      "System|PnP device PNP0b00|rtc_cmos"};
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(d.GetDevice(0).Parent, "PCI\\VEN_1AF4&DEV_1042&SUBSYS_00011AF4\\0000:00:02.0\\");
  EXPECT_EQ(d.GetDevice(8).HardwareID, "ACPI\\PNP0501");
}

TEST(Devices, SortAndSummaryTexts) {
  auto dev = [](const char* cls, const char* name, const char* hwid = "", int32_t bus = -1) {
    TDevice d;
    d.ClassName = cls;
    d.Name = name;
    d.HardwareID = hwid;
    d.PCINumber = bus;
    return d;
  };
  TSorvik_Devices d;
  d.SetDevicesForTest({dev("display", "A"), dev("Display", "B"), dev("Zeta", "Z"),
                       dev("Display", "A"), dev("computer", "First PC"), dev("Computer", "Other"),
                       dev("Media", "Sound 1", "HDAUDIO\\FUNC_01", 0),
                       dev("MEDIA", "Sound 2", "HDAUDIO\\FUNC_02", 0),
                       dev("Media", "Webcam", "USB\\VID_1", -1)});
  d.SortDevices();
  std::vector<std::string> order;
  for (int i = 0; i < d.DeviceCount(); ++i)
    order.push_back(d.GetDevice(i).ClassName + "_" + d.GetDevice(i).Name);
  EXPECT_EQ(order, (std::vector<std::string>{"Computer_Other", "Display_A", "Display_B",
                                             "MEDIA_Sound 2", "Media_Sound 1", "Media_Webcam",
                                             "Zeta_Z", "computer_First PC", "display_A"}));
  EXPECT_EQ(d.Computer(), "Other");
  EXPECT_EQ(d.SoundCard(), "Sound 1");  // the last "Media" device with AUDIO
}

// Items of older files carry "TimeStamp" in place of "LastArrivalDate"; records without a
// class name are not loaded.
TEST(Devices, LoadsOlderItems) {
  TempTree t;
  const std::string file = t.path() + "/store.dat";
  {
    TStoragePtr root = OpenStorageFileForWrite(file);
    TStoragePtr area = RecreateArea(*root, "Devices");
    TStrings a, b;
    WriteStrProperty(a, "Name", "COM1");
    WriteStrProperty(a, "ClassName", "Ports");
    WriteStrProperty(a, "GUID", "{4D36E978-E325-11CE-BFC1-08002BE10318}");
    WriteDTProperty(a, "TimeStamp", 45000.5);
    WriteStrProperty(b, "Name", "nameless class");
    WriteStrProperty(b, "ClassName", "  ");
    WriteStreamLines(*area, "Item_0", b, nullptr);
    WriteStreamLines(*area, "Item_1", a, nullptr);
    area.reset();
    root->Commit();
  }
  TSorvik_Devices d;
  bool read_header = false;
  ASSERT_TRUE(d.LoadFromStorage(file, read_header));
  ASSERT_EQ(d.DeviceCount(), 1);
  EXPECT_EQ(d.GetDevice(0).Name, "COM1");
  EXPECT_DOUBLE_EQ(d.GetDevice(0).LastArrivalDate, 45000.5);
  EXPECT_EQ(platform::GuidToText(d.GetDevice(0).ClassGUID),
            "{4D36E978-E325-11CE-BFC1-08002BE10318}");
}

TEST(Devices, ResourceListTexts) {
  std::vector<uint8_t> v(20 + 4 * 16, 0);
  auto desc = [&](int i, uint8_t type, uint32_t a, uint32_t b, uint32_t c) {
    uint8_t* p = v.data() + 20 + 16 * i;
    p[0] = type;
    p[1] = 1;
    std::memcpy(p + 4, &a, 4);
    std::memcpy(p + 8, &b, 4);
    std::memcpy(p + 12, &c, 4);
  };
  desc(0, 2, 9, 9, 0xFFFFFFFF);     // interrupt level 9, vector 9
  desc(1, 1, 0x3F8, 0, 8);          // ports 3F8..3FF
  desc(2, 5, 0, 0, 0);              // device-specific: no item
  desc(3, 3, 0xFEBC0000, 0, 0x1000);
  const platform::GUID g{1, 2, 3, {}};
  TResourceList rl;
  ParseResourceList(v.data(), v.size(), "COM1", g, rl);
  ASSERT_EQ(rl.size(), 3u);
  EXPECT_EQ(rl[0].Resource, "IRQ 09");
  EXPECT_EQ(rl[1].Resource, "Port 03F8 - 03FF");
  EXPECT_EQ(rl[2].Resource, "Memory FEBC0000 - FEBC0FFF");
  EXPECT_EQ(rl[0].Device, "COM1");
  EXPECT_EQ(rl[0].DeviceClassGUID, g);
  // A descriptor that does not fit wholly is not read.
  rl.clear();
  ParseResourceList(v.data(), v.size() - 1, "COM1", g, rl);
  EXPECT_EQ(rl.size(), 2u);
}

TEST(SetupApi, MultiStringsAndGuids) {
  const char16_t list[] = u"PCI\\A\0PCI\\B\0\0";
  std::string text;
  JoinMultiString(list, sizeof list / 2, text);
  EXPECT_EQ(text, "PCI\\A, PCI\\B");
  std::string more = "X";
  JoinMultiString(u"one\0\0", 5, more);
  EXPECT_EQ(more, "X, one");
  std::string none;
  JoinMultiString(u"\0\0", 2, none);
  EXPECT_EQ(none, "");
  platform::GUID g;
  EXPECT_TRUE(platform::TextToGuid("{4d36e968-e325-11ce-bfc1-08002be10318}", &g));
  EXPECT_EQ(platform::GuidToText(g), "{4D36E968-E325-11CE-BFC1-08002BE10318}");
  for (const char* bad : {"", "{4d36e968-e325-11ce-bfc1-08002be1031}", "4d36e968e32511cebfc108002be10318",
                          "{4d36e968-e325-11ce-bfc1-08002be1031x}"})
    EXPECT_FALSE(platform::TextToGuid(bad, &g)) << bad;
}

TEST(SetupApi, RegistryPropertiesOfASysfsDevice) {
  TempTree t;
  WritePciFunction(t, "0000:00:03.0", "0x1af4", "0x1000", "0x020000", "virtio-pci");
  platform::ScopedFsRoot root(t.path());
  platform::HDEVINFO set = platform::SetupDiGetClassDevsW(
      nullptr, nullptr, nullptr, platform::DIGCF_PRESENT | platform::DIGCF_ALLCLASSES);
  platform::SP_DEVINFO_DATA data;
  ASSERT_TRUE(platform::SetupDiEnumDeviceInfo(set, 0, &data));
  EXPECT_FALSE(platform::SetupDiEnumDeviceInfo(set, 1, &data) ||
               platform::SetupGetLastError() != 259);
  ASSERT_TRUE(platform::SetupDiEnumDeviceInfo(set, 0, &data));
  EXPECT_EQ(GetDeviceRegistryPropertyStr(set, data, platform::SPDRP_HARDWAREID),
            "PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00, PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4, "
            "PCI\\VEN_1AF4&DEV_1000");
  EXPECT_EQ(GetDeviceRegistryPropertyStr(set, data, platform::SPDRP_SERVICE), "virtio-pci");
  EXPECT_EQ(GetDeviceRegistryPropertyStr(set, data, platform::SPDRP_CLASS), "Net");
  EXPECT_EQ(GetDeviceRegistryPropertyStr(set, data, platform::SPDRP_DRIVER), "");
  EXPECT_EQ(GetDeviceRegistryPropertyDWORD(set, data, platform::SPDRP_UI_NUMBER), 0u);
  platform::GUID g;
  GetDeviceRegistryPropertyGUID(set, data, platform::SPDRP_CLASSGUID, g);
  EXPECT_EQ(platform::GuidToText(g), "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  GetDeviceRegistryPropertyGUID(set, data, platform::SPDRP_SERVICE, g);  // no GUID text
  EXPECT_EQ(g, platform::GUID{});
  uint8_t small[4];
  EXPECT_FALSE(GetDeviceRegistryPropertyBuf(set, data, platform::SPDRP_CLASS, small, 4));
  platform::SetupDiDestroyDeviceInfoList(set);
}

// The PCI functions of this machine: one record each, with the bound driver.
TEST(Devices, LiveAgreesWithSysfs) {
  std::error_code ec;
  size_t functions = 0;
  for (fs::directory_iterator it("/sys/bus/pci/devices", ec), end; !ec && it != end;
       it.increment(ec))
    ++functions;
  TSorvik_Devices d;
  d.RefreshData(TScanObjects::All());
  size_t pci = 0;
  for (int i = 0; i < d.DeviceCount(); ++i) {
    const TDevice r = d.GetDevice(i);
    if (r.InstallID.rfind("PCI\\", 0) != 0) continue;
    ++pci;
    const std::string slot = r.InstallID.substr(r.InstallID.rfind('\\') + 1);
    const fs::path drv = fs::path("/sys/bus/pci/devices") / slot / "driver";
    EXPECT_EQ(r.Service, fs::exists(drv) ? fs::read_symlink(drv).filename().string() : "") << slot;
    EXPECT_FALSE(r.Name.empty());
  }
  // A function whose ids pci.ids does not know has no name and is not listed.
  EXPECT_LE(pci, functions);
  if (!platform::PciVendorName(0x1af4).empty()) {
    EXPECT_EQ(pci, functions);
  }
}

// Peer: every function lspci lists is one record, with its ids and the driver in use.
TEST(Devices, LiveAgreesWithLspci) {
  if (access("/usr/bin/lspci", X_OK) != 0) GTEST_SKIP() << "lspci not installed";
  ScopedNoDisplay no_x;
  std::map<std::string, std::pair<std::string, std::string>> peer;  // slot -> ids, driver
  std::istringstream in(testing::RunCommand("lspci -n -k -D 2>/dev/null"));
  std::string line, slot;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '\t') {
      slot = line.substr(0, line.find(' '));
      const size_t colon = line.find(": ");
      peer[slot].first = line.substr(colon + 2, 9);
    } else if (line.find("Kernel driver in use: ") != std::string::npos) {
      peer[slot].second = line.substr(line.find(": ") + 2);
    }
  }
  TSorvik_Devices d;
  d.RefreshData(TScanObjects::All());
  std::map<std::string, std::pair<std::string, std::string>> ours;
  for (int i = 0; i < d.DeviceCount(); ++i) {
    const TDevice r = d.GetDevice(i);
    if (r.InstallID.rfind("PCI\\", 0) != 0) continue;
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", r.VendorID, r.DeviceID);
    ours[r.InstallID.substr(r.InstallID.rfind('\\') + 1)] = {ids, r.Service};
  }
  EXPECT_EQ(ours, peer);
}

// lshw's device list on this machine: every disk, PnP device, input device and sound card it
// names has a row of its class. Bridges, memory, the processors' summary, virtio children of
// PCI functions and network interfaces (the adapter is the PCI row) are no device nodes here.
TEST(Devices, LiveHoldsWhatLshwLists) {
  if (access("/usr/bin/lshw", X_OK) != 0) GTEST_SKIP() << "lshw not installed";
  ScopedNoDisplay no_x;
  std::istringstream in(testing::RunCommand("lshw -short -quiet 2>/dev/null"));
  TSorvik_Devices d;
  d.RefreshData(TScanObjects::All());
  auto count = [&](const std::string& cls, const std::string& name) {
    int n = 0;
    for (int i = 0; i < d.DeviceCount(); ++i)
      if (d.GetDevice(i).ClassName == cls && (name.empty() || d.GetDevice(i).Name == name)) ++n;
    return n;
  };
  int disks = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string path, dev, cls;
    f >> path;
    if (path.empty() || path[0] != '/') continue;
    f >> dev;
    if (dev.rfind("/dev/", 0) == 0 || dev.find_first_of("0123456789") != std::string::npos) {
      f >> cls;
    } else {
      cls = dev;
      dev.clear();
    }
    std::string desc;
    std::getline(f, desc);
    desc = desc.substr(std::min(desc.size(), desc.find_first_not_of(' ')));
    SCOPED_TRACE(line);
    if (cls == "disk" && dev.rfind("/dev/", 0) == 0) ++disks;
    if (desc.rfind("PnP device ", 0) == 0) {
      int n = 0;
      for (const char* c : {"Ports", "Keyboard", "Mouse", "System"}) n += count(c, desc);
      EXPECT_EQ(n, 1);
    }
    if (cls == "multimedia") {
      EXPECT_GE(count("MEDIA", ""), 1);
    }
  }
  EXPECT_EQ(count("DiskDrive", "") - count("CDROM", ""), disks);
}

// ---- printers ------------------------------------------------------------------------------

TEST(Printers, UriUserInfoIsStripped) {
  const std::pair<const char*, const char*> cases[] = {
      {"ipp://user:secret@host:631/printers/T1", "ipp://host:631/printers/T1"},
      {"smb://DOMAIN;user:pa@ss@server/queue", "smb://server/queue"},
      {"socket://10.0.0.5:9100", "socket://10.0.0.5:9100"},
      {"file:///dev/null", "file:///dev/null"},
      {"ipp://host/printers/a@b", "ipp://host/printers/a@b"},
      {"usb://HP/LaserJet?serial=1", "usb://HP/LaserJet?serial=1"},
      {"lpd://bob@host/q", "lpd://host/q"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripUriUserInfo(in), out) << in;
}

TEST(Printers, IndexedReadersAndStorage) {
  TSorvik_Printers p;
  p.SetPrintersForTest({{"T1", "", "file:///dev/null", "Generic", "first", "room 1", "", "", "file"},
                        {"t1", "t1", "socket://h", "", "", "", "", "", "socket"}},
                       "T1");
  EXPECT_EQ(p.PrinterCount(), 2);
  EXPECT_EQ(p.GetPort(0), "file:///dev/null");
  EXPECT_EQ(p.GetShare(1), "t1");
  EXPECT_EQ(p.GetPrinterName(2), "");
  EXPECT_EQ(p.GetMonitor(-1), "");
  TempTree t;
  const std::string file = t.path() + "/store.dat";
  bool header = true;
  p.SaveToStorage(file, header);
  TSorvik_Printers loaded;
  bool read_header = false;
  ASSERT_TRUE(loaded.LoadFromStorage(file, read_header));
  EXPECT_EQ(loaded.PrinterCount(), 2);
  EXPECT_EQ(loaded.DefaultPrinter(), "T1");
  EXPECT_EQ(loaded.GetLocation(0), "room 1");
  EXPECT_EQ(loaded.GetMonitor(1), "socket");
}

TEST(Printers, NoCupsdGivesNoPrinters) {
  // Point libcups at a server that is not there.
  TempTree t;
  const char* old = getenv("CUPS_SERVER");
  const std::string saved = old ? old : "";
  setenv("CUPS_SERVER", (t.path() + "/no-such-socket").c_str(), 1);
  TSorvik_Printers p;
  p.RefreshData(TScanObjects::All());
  if (old) setenv("CUPS_SERVER", saved.c_str(), 1);
  else unsetenv("CUPS_SERVER");
  EXPECT_EQ(p.PrinterCount(), 0);
  EXPECT_EQ(p.DefaultPrinter(), "");
}

}  // namespace
}  // namespace sorvik
