/*
 * Fills the device, display, monitor, printer and USB collectors with known records and checks the
 * rows their section writers produce. Four of the tests put records straight into a collector,
 * while the USB test builds a small sysfs tree and lets the collector read it. Each writer takes
 * the filled collector and a ScanContext, and the text is parsed back with Sections. Much of what
 * is pinned here is numbering: where POS starts, what skipped records do to it and how rows refer
 * to each other.
 */
#include "scan/DeviceSections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "collectors/ORU_Devices.h"
#include "collectors/ORU_Display.h"
#include "collectors/ORU_Monitor.h"
#include "collectors/ORU_Printers.h"
#include "collectors/ORU_USB.h"
#include "platform/fsroot.h"
#include "scan/ScanDispatcher.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::Sections;

using testing::FieldValue;
using testing::StringOutput;

TEST(DeviceSections, DevicesDescriptionFallsBackOnBlankFriendlyName) {
  sorvik::TSorvik_Devices d;
  sorvik::TDevice a;
  a.ClassName = "Net";
  a.FriendlyName = "  ";
  a.Description = "Virtio network device";
  a.Manufacturer = "Red Hat, Inc.";
  a.Service = "virtio-pci";
  // The copy differs from the first record only in FriendlyName, so the different DESCRIPTION of
  // the two rows can come from nothing else. Two spaces count as no name, and a real name wins
  // over Description.
  sorvik::TDevice b = a;
  b.FriendlyName = "My NIC";
  d.SetDevicesForTest({a, b});
  StringOutput out;
  ScanContext ctx(out);
  WriteDevicesSection(ctx, d);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 1u);
  EXPECT_EQ(secs[0].name, "DEVICES");
  ASSERT_EQ(secs[0].rows.size(), 2u);
  EXPECT_EQ(FieldValue(secs[0], "POS", 0), "1");
  EXPECT_EQ(FieldValue(secs[0], "DESCRIPTION", 0), "Virtio network device");
  EXPECT_EQ(FieldValue(secs[0], "DESCRIPTION", 1), "My NIC");
  EXPECT_EQ(FieldValue(secs[0], "SERVICE", 1), "virtio-pci");
  EXPECT_EQ(FieldValue(secs[0], "MANUFACTURER", 0), "Red Hat, Inc.");
}

TEST(DeviceSections, DisplayRowsFromZeroAndModes) {
  sorvik::TSorvik_Display d;
  sorvik::TDisplayAdapter a;
  a.Name = "GPU one";
  a.Location = "PCI bus 1, device 0, function 0";
  a.SymbolicLink = "one";
  // This is 2^32, one more than an unsigned 32-bit value can hold; a size cut to 32 bits would be
  // written as 0.
  a.Memory = 4294967296;
  ASSERT_TRUE(d.AddAdapter(a));
  a.Name = "GPU two";
  // The record is reused, so both adapters share Location and Memory and differ in name and link.
  // AddAdapter must accept the second one as well.
  a.SymbolicLink = "two";
  ASSERT_TRUE(d.AddAdapter(a));
  d.AddMode(800, 600, 32);
  StringOutput out;
  ScanContext ctx(out);
  ctx.Options = BuiltinScanOptions();
  WriteDisplaySections(ctx, d);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 2u);
  EXPECT_EQ(secs[0].name, "DISPLAY");
  ASSERT_EQ(secs[0].rows.size(), 2u);
  // Adapter rows count from 0, while the DISPLAYMODES rows below count from 1.
  EXPECT_EQ(FieldValue(secs[0], "POS", 0), "0");
  EXPECT_EQ(FieldValue(secs[0], "POS", 1), "1");
  EXPECT_EQ(FieldValue(secs[0], "ADAPTER", 1), "GPU two");
  EXPECT_EQ(FieldValue(secs[0], "MEMORYSIZE", 0), "4294967296");
  // The test sets no resolution on the adapters, so it only asks that both rows show the same one.
  EXPECT_EQ(FieldValue(secs[0], "HORIZONTALRESOLUTION", 0),
            FieldValue(secs[0], "HORIZONTALRESOLUTION", 1));
  EXPECT_EQ(secs[1].name, "DISPLAYMODES");
  EXPECT_EQ(FieldValue(secs[1], "MODE", 0), "800 x 600 - 32 bit");
  EXPECT_EQ(FieldValue(secs[1], "POS", 0), "1");
}

TEST(DeviceSections, MonitorGammaDatumSerial) {
  sorvik::TSorvik_Monitor m;
  sorvik::TMonitorRecord r;
  r.EDID.Gamma = 2.2;
  r.EDID.Week = 12;
  r.EDID.Year = 2019;
  // The value is above 2147483647, the largest signed 32-bit number; printed as signed it would
  // come out as -294967296.
  r.EDID.SerialNumber = 4000000000u;
  r.EDID.Version = "1.3";
  r.EDID.Name = "DELL U2415";
  m.SetMonitor(0, r);
  m.SetMonitor(5, sorvik::TMonitorRecord{});  // appended: a screen without device or EDID
  m.SetMonitor(5, r);  // appended
  StringOutput out;
  ScanContext ctx(out);
  WriteMonitorSection(ctx, m);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 1u);
  // Three monitors give two rows, because the empty one is skipped. POS counts the written rows,
  // so the last one has 2. GAMMA keeps the monitor's index from 0, which is also 2 since the
  // skipped monitor holds index 1.
  ASSERT_EQ(secs[0].rows.size(), 2u);
  EXPECT_EQ(FieldValue(secs[0], "GAMMA", 1), "2=2.20");  // the monitor's own number
  EXPECT_EQ(FieldValue(secs[0], "POS", 1), "2");
  EXPECT_EQ(FieldValue(secs[0], "DATUM", 0), "12/2019");
  EXPECT_EQ(FieldValue(secs[0], "SERIALNUMBER", 0), "4000000000");
  EXPECT_EQ(FieldValue(secs[0], "EDID", 0), "1.3");
  EXPECT_EQ(FieldValue(secs[0], "NAME", 0), "DELL U2415");
  EXPECT_EQ(GammaText(0, 2.2), "0=2.20");
}

TEST(DeviceSections, PrinterDefaultOnlyForTheExactName) {
  sorvik::TSorvik_Printers p;
  // The two names differ only in case, and the default name must mark just the first. The third
  // value of a record is read back as PORT and the last as MONITOR.
  p.SetPrintersForTest({{"Office", "", "ipp://host/q", "Generic", "", "", "", "", "ipp"},
                        {"office", "", "", "", "", "", "", "", ""}},
                       "Office");
  StringOutput out;
  ScanContext ctx(out);
  WritePrinterSection(ctx, p);
  sorvik::TSorvik_Printers none;
  // A collector without printers still writes its section, only without rows. Both sections come
  // from the same writer, so they are told apart by their position in the stream.
  WritePrinterSection(ctx, none);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 2u);
  ASSERT_EQ(secs[0].rows.size(), 2u);
  EXPECT_EQ(FieldValue(secs[0], "ISDEFAULT", 0), "1");
  EXPECT_EQ(FieldValue(secs[0], "ISDEFAULT", 1), "0");
  EXPECT_EQ(FieldValue(secs[0], "PORT", 0), "ipp://host/q");
  EXPECT_EQ(FieldValue(secs[0], "MONITOR", 0), "ipp");
  EXPECT_TRUE(secs[1].rows.empty());
}

// A bus with a root hub of two ports and a mouse on port 2.
TEST(DeviceSections, UsbRowsPointToTheirParents) {
  testing::TempDir dir;
  auto write = [&](const std::string& rel, const std::string& data) {
    const std::filesystem::path p = std::filesystem::path(dir.path()) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  };
  // Two ports on the root hub give two port rows, one of which stays empty because only port 2 has
  // a device.
  write("sys/bus/usb/devices/usb1/maxchild", "2\n");
  write("sys/bus/usb/devices/usb1/devnum", "1\n");
  // The length is passed explicitly because the data contains zero bytes; without it the string
  // would end at the first one. The literal is split into pieces of 18, 9 and 9 bytes, 36
  // together.
  const std::string mouse_desc(
      "\x12\x01\x10\x01\x00\x00\x00\x08\x6d\x04\x4d\xc0\x00\x01\x01\x02\x00\x01"
      "\x09\x02\x22\x00\x01\x01\x00\xa0\x32"
      "\x09\x04\x00\x00\x01\x03\x01\x02\x00",
      36);
  write("sys/bus/usb/devices/1-2/descriptors", mouse_desc);
  write("sys/bus/usb/devices/1-2/devnum", "3\n");
  write("sys/bus/usb/devices/1-2/product", "USB Optical Mouse\n");
  platform::ScopedFsRoot root(dir.path());
  sorvik::TSorvik_USB usb;
  // The refresh must come after the root is installed, since this is where the collector reads the
  // tree.
  usb.RefreshData(sorvik::TScanObjects::All());
  StringOutput out;
  ScanContext ctx(out);
  WriteUSBSection(ctx, usb);
  const auto secs = Sections(ctx);
  ASSERT_EQ(secs.size(), 1u);
  const ScanSection& s = secs[0];
  EXPECT_EQ(s.name, "USB");
  // The rows are the host controller, the root hub, the empty port 1 and the mouse on port 2.
  // PARENTINDEX is a row index from 0, with -1 for the controller, which has no parent.
  ASSERT_EQ(s.rows.size(), 4u);
  EXPECT_EQ(FieldValue(s, "PARENTINDEX", 0), "-1");
  EXPECT_EQ(FieldValue(s, "USBCLASS", 0), "Host Controller");
  EXPECT_EQ(FieldValue(s, "USBCLASS", 1), "Root Hub");
  EXPECT_EQ(FieldValue(s, "CONNECTIONSTATUS", 2), "No device connected");
  // The mouse's parent is the root hub: the row whose POS is PARENTINDEX + 1.
  EXPECT_EQ(FieldValue(s, "PARENTINDEX", 3), "1");
  EXPECT_EQ(FieldValue(s, "POS", 1), "2");
  EXPECT_EQ(FieldValue(s, "USBLEVEL", 3), "2");
  // The port is the 2 in the folder name 1-2, whereas the address is the 3 from devnum. The
  // different numbers would reveal a mix-up of the two.
  EXPECT_EQ(FieldValue(s, "PORT", 3), "2");
  EXPECT_EQ(FieldValue(s, "DEVICEADDRESS", 3), "3");
  EXPECT_EQ(FieldValue(s, "USBCLASS", 3), "Human interface");
  EXPECT_EQ(FieldValue(s, "PRODUCT", 3), "USB Optical Mouse");
  EXPECT_EQ(FieldValue(s, "MAXPOWER", 3), "100");
  EXPECT_EQ(FieldValue(s, "MAJORVERSION", 3), "1");
  EXPECT_EQ(FieldValue(s, "MINORVERSION", 3), "16");
  // The ids are written in decimal: 1133 is 046D in hexadecimal, and 49229 is C04D.
  EXPECT_EQ(FieldValue(s, "VENDORID", 3), "1133");
  EXPECT_EQ(FieldValue(s, "PRODUCTID", 3), "49229");
}

}  // namespace
}  // namespace scan
