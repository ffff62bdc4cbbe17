#include "scan/DeviceSections.h"

#include <cstdio>

#include "collectors/ORU_Devices.h"
#include "collectors/ORU_Display.h"
#include "collectors/ORU_Monitor.h"
#include "collectors/ORU_Printers.h"
#include "collectors/ORU_USB.h"
#include "collectors/RtlUtils.h"
#include "scan/QV_Routines.h"
#include "scan/ScanDispatcher.h"

namespace scan {

namespace {

bool IsBlank(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

std::string GammaText(int index, double gamma) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d=%1.2f", index, gamma);
  std::string s = buf;
  const size_t eq = s.find('=');
  for (size_t i = eq; i < s.size(); ++i)
    if (s[i] == '.') s[i] = sorvik::DecimalSeparator();
  return s;
}

void WriteDevicesSection(ScanContext& ctx, const sorvik::TSorvik_Devices& devices) {
  using D = sorvik::TDevice;
  static const std::vector<ScanColumn<D>> kColumns = {
      PosColumn<D>(),
      {"CLASSNAME", "s", [](const D& d) { return d.ClassName; }},
      {"DESCRIPTION", "s", [](const D& d) { return IsBlank(d.FriendlyName) ? d.Description : d.FriendlyName; }},
      {"MANUFACTURER", "s", [](const D& d) { return d.Manufacturer; }},
      {"DRIVERVERSION", "s", [](const D& d) { return d.DriverVersion; }},
      {"SERVICE", "s", [](const D& d) { return d.Service; }},
      {"SERVICENAME", "s", [](const D& d) { return d.ServiceName; }},
  };
  WriteTableSection(ctx, "DEVICES", kColumns, static_cast<size_t>(devices.DeviceCount()),
                    [&](size_t i) { return devices.GetDevice(static_cast<int32_t>(i)); });
}

void ScanDevices(ScanContext& ctx) {
  sorvik::TSorvik_Devices devices;
  GuardRefresh(ScanStep::kScanDevices,
               [&] { devices.RefreshData(sorvik::TScanObjects::All()); });
  WriteDevicesSection(ctx, devices);
}

void WritePrinterSection(ScanContext& ctx, const sorvik::TSorvik_Printers& p) {
  // A row is the printer's index.
  using P = int32_t;
  const std::vector<ScanColumn<P>> columns = {
      PosColumn<P>(),
      {"NAME", "s", [&](P i) { return p.GetPrinterName(i); }},
      {"ISDEFAULT", "b", [&](P i) { return p.GetPrinterName(i) == p.DefaultPrinter() ? "1" : "0"; }},
      {"DRIVER", "s", [&](P i) { return p.GetDriver(i); }},
      {"PORT", "s", [&](P i) { return p.GetPort(i); }},
      {"LOCATION", "s", [&](P i) { return p.GetLocation(i); }},
      {"COMMENT", "s", [&](P i) { return p.GetComment(i); }},
      {"SHARE", "s", [&](P i) { return p.GetShare(i); }},
      {"MONITOR", "s", [&](P i) { return p.GetMonitor(i); }},
  };
  WriteTableSection(ctx, "PRINTER", columns, static_cast<size_t>(p.PrinterCount()),
                    [](size_t i) { return static_cast<P>(i); });
}

void ScanPrinters(ScanContext& ctx) {
  sorvik::TSorvik_Printers printers;
  GuardRefresh(ScanStep::kScanPrinters,
               [&] { printers.RefreshData(sorvik::TScanObjects::All()); });
  WritePrinterSection(ctx, printers);
}

void WriteDisplaySections(ScanContext& ctx, const sorvik::TSorvik_Display& d) {
  using A = sorvik::TDisplayAdapter;
  // The screen's values repeat on every adapter's row; the rows count from 0.
  const std::vector<ScanColumn<A>> columns = {
      PosColumn<A>(0),
      {"ADAPTER", "s", [](const A& a) { return a.Name; }},
      {"CHIPSET", "s", [](const A& a) { return a.Chipset; }},
      {"DAC", "s", [](const A& a) { return a.DAC; }},
      {"MEMORYSIZE", "i", [](const A& a) { return std::to_string(a.Memory); }},
      {"BIOSSTRING", "s", [](const A& a) { return a.BIOS; }},
      {"TECHNOLOGY", "s", [&](const A&) { return d.Technology(); }},
      {"DEVICEDRIVERVERSION", "i", [&](const A&) { return std::to_string(d.DeviceDriverVersion()); }},
      {"HORIZONTALRESOLUTION", "i", [&](const A&) { return std::to_string(d.HorzRes()); }},
      {"VERTICALRESOLUTION", "i", [&](const A&) { return std::to_string(d.VertRes()); }},
      {"COLORDEPTH", "i", [&](const A&) { return std::to_string(d.ColorDepth()); }},
      {"PIXELWIDTH", "i", [&](const A&) { return std::to_string(d.PixelWidth()); }},
      {"PIXELHEIGHT", "i", [&](const A&) { return std::to_string(d.PixelHeight()); }},
      {"PIXELDIAGONAL", "i", [&](const A&) { return std::to_string(d.PixelDiagonal()); }},
      {"FONTRESOLUTION", "i", [&](const A&) { return std::to_string(d.FontResolution()); }},
      {"VERTICALREFRESHRATE", "i", [&](const A&) { return std::to_string(d.VerticalRefreshRate()); }},
  };
  WriteTableSection(ctx, "DISPLAY", columns, static_cast<size_t>(d.AdapterCount()),
                    [&](size_t i) { return d.GetAdapter(static_cast<int32_t>(i)); });
  if (!ctx.Options.Has(opt::kDisplayModes)) return;
  static const std::vector<ScanColumn<std::string>> kModeColumns = {
      PosColumn<std::string>(),
      {"MODE", "s", [](const std::string& m) { return m; }},
  };
  WriteTableSection(ctx, "DISPLAYMODES", kModeColumns, d.Modes());
}

void ScanDisplay(ScanContext& ctx) {
  sorvik::TSorvik_Display display;
  GuardRefresh(ScanStep::kScanDisplay,
               [&] { display.RefreshData(sorvik::TScanObjects::All()); });
  WriteDisplaySections(ctx, display);
}

void WriteMonitorSection(ScanContext& ctx, const sorvik::TSorvik_Monitor& monitors) {
  struct M {
    sorvik::TMonitorRecord r;
    int32_t index;  // among all screens, written rows or not
  };
  static const std::vector<ScanColumn<M>> kColumns = {
      PosColumn<M>(),
      {"DESCRIPTION", "s", [](const M& m) { return m.r.DeviceDescription; }},
      {"NAME", "s", [](const M& m) { return m.r.EDID.Name; }},
      {"PRODUCTNUMBER", "s", [](const M& m) { return m.r.EDID.ProductNumber; }},
      {"PRODUCTCODE", "i", [](const M& m) { return std::to_string(m.r.EDID.ProductCode); }},
      {"MANUFACTURERCODE", "i", [](const M& m) { return std::to_string(m.r.EDID.ManufacturerCode); }},
      {"MODEL", "s", [](const M& m) { return m.r.Model; }},
      {"MANUFACTURER", "s", [](const M& m) { return m.r.Manufacturer; }},
      {"EDID", "s", [](const M& m) { return m.r.EDID.Version; }},
      {"GAMMA", "f", [](const M& m) { return GammaText(m.index, m.r.EDID.Gamma); }},
      {"SERIALNUMBER", "s", [](const M& m) { return std::to_string(m.r.EDID.SerialNumber); }},
      {"DATUM", "s",
       [](const M& m) { return std::to_string(m.r.EDID.Week) + "/" + std::to_string(m.r.EDID.Year); }},
  };
  ScanTable<M> t(kColumns);
  for (int32_t i = 0; i < monitors.Count(); ++i) {
    M m{monitors.GetMonitor(i), i};
    // A screen that names no device and gives no EDID (a virtual X server) has nothing to
    // write: no row of empty values.
    if (m.r.DeviceDescription.empty() && m.r.Model.empty() && m.r.Manufacturer.empty() &&
        m.r.EDID.Version.empty())
      continue;
    t.AddRow(m);
  }
  t.Write(ctx, "MONITOR");
}

void ScanMonitor(ScanContext& ctx) {
  sorvik::TSorvik_Monitor monitors;
  GuardRefresh(ScanStep::kScanMonitor,
               [&] { monitors.RefreshData(sorvik::TScanObjects::All()); });
  WriteMonitorSection(ctx, monitors);
}

void WriteUSBSection(ScanContext& ctx, const sorvik::TSorvik_USB& usb) {
  using N = sorvik::TUSBNode;
  static const std::vector<ScanColumn<N>> kColumns = {
      PosColumn<N>(),
      {"CONNECTIONNAME", "s", [](const N& n) { return n.ConnectionName; }},
      {"KEYNAME", "s", [](const N& n) { return n.Keyname; }},
      {"USBCLASS", "s", [](const N& n) { return sorvik::USBClassText(n.USBClass); }},
      {"MANUFACTURER", "s", [](const N& n) { return n.USBDevice.Manufacturer; }},
      {"PRODUCT", "s", [](const N& n) { return n.USBDevice.Product; }},
      {"SERIAL", "s", [](const N& n) { return n.USBDevice.Serial; }},
      {"PARENTINDEX", "i", [](const N& n) { return std::to_string(n.ParentIndex); }},
      {"USBLEVEL", "i", [](const N& n) { return std::to_string(n.Level); }},
      {"PORT", "i", [](const N& n) { return std::to_string(n.USBDevice.Port); }},
      {"DEVICEADDRESS", "i", [](const N& n) { return std::to_string(n.USBDevice.DeviceAddress); }},
      {"CONNECTIONSTATUS", "s",
       [](const N& n) { return sorvik::ConnectionStatusText(n.USBDevice.ConnectionStatus); }},
      {"MAXPOWER", "i", [](const N& n) { return std::to_string(n.USBDevice.MaxPower); }},
      {"MAJORVERSION", "i", [](const N& n) { return std::to_string(n.USBDevice.MajorVersion); }},
      {"MINORVERSION", "i", [](const N& n) { return std::to_string(n.USBDevice.MinorVersion); }},
      {"PRODUCTID", "i", [](const N& n) { return std::to_string(n.USBDevice.ProductID); }},
      {"VENDORID", "i", [](const N& n) { return std::to_string(n.USBDevice.VendorID); }},
  };
  WriteTableSection(ctx, "USB", kColumns, static_cast<size_t>(usb.USBNodeCount()),
                    [&](size_t i) { return usb.GetUSBNode(static_cast<int32_t>(i)); });
}

void ScanUSB(ScanContext& ctx) {
  sorvik::TSorvik_USB usb;
  GuardRefresh(ScanStep::kScanUSB, [&] { usb.RefreshData(sorvik::TScanObjects::All()); });
  WriteUSBSection(ctx, usb);
}

}  // namespace scan
