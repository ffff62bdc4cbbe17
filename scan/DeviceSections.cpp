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

void AddFields(TMemFields& f, std::initializer_list<const char*> defs) {
  for (const char* d : defs) f.AddField(d);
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
  TMemFields f;
  AddFields(f, {"POS=i", "CLASSNAME=s", "DESCRIPTION=s", "MANUFACTURER=s", "DRIVERVERSION=s",
                "SERVICE=s", "SERVICENAME=s"});
  for (int32_t i = 0; i < devices.DeviceCount(); ++i) {
    const sorvik::TDevice d = devices.GetDevice(i);
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue("CLASSNAME", d.ClassName);
    f.AddFieldValue("DESCRIPTION", IsBlank(d.FriendlyName) ? d.Description : d.FriendlyName);
    f.AddFieldValue("MANUFACTURER", d.Manufacturer);
    f.AddFieldValue("DRIVERVERSION", d.DriverVersion);
    f.AddFieldValue("SERVICE", d.Service);
    f.AddFieldValue("SERVICENAME", d.ServiceName);
  }
  WriteScanSection(ctx, "DEVICES", f);
}

void ScanDevices(ScanContext& ctx) {
  sorvik::TSorvik_Devices devices;
  GuardRefresh(ScanStep::kScanDevices,
               [&] { devices.RefreshData(sorvik::TScanObjects::All()); });
  WriteDevicesSection(ctx, devices);
}

void WritePrinterSection(ScanContext& ctx, const sorvik::TSorvik_Printers& p) {
  TMemFields f;
  AddFields(f, {"POS=i", "NAME=s", "ISDEFAULT=b", "DRIVER=s", "PORT=s", "LOCATION=s",
                "COMMENT=s", "SHARE=s", "MONITOR=s"});
  for (int32_t i = 0; i < p.PrinterCount(); ++i) {
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue("NAME", p.GetPrinterName(i));
    f.AddFieldValue("ISDEFAULT", p.GetPrinterName(i) == p.DefaultPrinter() ? "1" : "0");
    f.AddFieldValue("DRIVER", p.GetDriver(i));
    f.AddFieldValue("PORT", p.GetPort(i));
    f.AddFieldValue("LOCATION", p.GetLocation(i));
    f.AddFieldValue("COMMENT", p.GetComment(i));
    f.AddFieldValue("SHARE", p.GetShare(i));
    f.AddFieldValue("MONITOR", p.GetMonitor(i));
  }
  WriteScanSection(ctx, "PRINTER", f);
}

void ScanPrinters(ScanContext& ctx) {
  sorvik::TSorvik_Printers printers;
  GuardRefresh(ScanStep::kScanPrinters,
               [&] { printers.RefreshData(sorvik::TScanObjects::All()); });
  WritePrinterSection(ctx, printers);
}

void WriteDisplaySections(ScanContext& ctx, const sorvik::TSorvik_Display& d) {
  TMemFields f;
  AddFields(f, {"POS=i", "ADAPTER=s", "CHIPSET=s", "DAC=s", "MEMORYSIZE=i", "BIOSSTRING=s",
                "TECHNOLOGY=s", "DEVICEDRIVERVERSION=i", "HORIZONTALRESOLUTION=i",
                "VERTICALRESOLUTION=i", "COLORDEPTH=i", "PIXELWIDTH=i", "PIXELHEIGHT=i",
                "PIXELDIAGONAL=i", "FONTRESOLUTION=i", "VERTICALREFRESHRATE=i"});
  for (int32_t i = 0; i < d.AdapterCount(); ++i) {
    const sorvik::TDisplayAdapter a = d.GetAdapter(i);
    f.AddFieldValue("POS", std::to_string(i));
    f.AddFieldValue("ADAPTER", a.Name);
    f.AddFieldValue("CHIPSET", a.Chipset);
    f.AddFieldValue("DAC", a.DAC);
    f.AddFieldValue("MEMORYSIZE", std::to_string(a.Memory));
    f.AddFieldValue("BIOSSTRING", a.BIOS);
    f.AddFieldValue("TECHNOLOGY", d.Technology());
    f.AddFieldValue("DEVICEDRIVERVERSION", std::to_string(d.DeviceDriverVersion()));
    f.AddFieldValue("HORIZONTALRESOLUTION", std::to_string(d.HorzRes()));
    f.AddFieldValue("VERTICALRESOLUTION", std::to_string(d.VertRes()));
    f.AddFieldValue("COLORDEPTH", std::to_string(d.ColorDepth()));
    f.AddFieldValue("PIXELWIDTH", std::to_string(d.PixelWidth()));
    f.AddFieldValue("PIXELHEIGHT", std::to_string(d.PixelHeight()));
    f.AddFieldValue("PIXELDIAGONAL", std::to_string(d.PixelDiagonal()));
    f.AddFieldValue("FONTRESOLUTION", std::to_string(d.FontResolution()));
    f.AddFieldValue("VERTICALREFRESHRATE", std::to_string(d.VerticalRefreshRate()));
  }
  WriteScanSection(ctx, "DISPLAY", f);
  if (!ctx.Options.Has(opt::kDisplayModes)) return;
  TMemFields m;
  AddFields(m, {"POS=i", "MODE=s"});
  for (size_t i = 0; i < d.Modes().size(); ++i) {
    m.AddFieldValue("POS", std::to_string(i + 1));
    m.AddFieldValue("MODE", d.Modes()[i]);
  }
  WriteScanSection(ctx, "DISPLAYMODES", m);
}

void ScanDisplay(ScanContext& ctx) {
  sorvik::TSorvik_Display display;
  GuardRefresh(ScanStep::kScanDisplay,
               [&] { display.RefreshData(sorvik::TScanObjects::All()); });
  WriteDisplaySections(ctx, display);
}

void WriteMonitorSection(ScanContext& ctx, const sorvik::TSorvik_Monitor& monitors) {
  TMemFields f;
  AddFields(f, {"POS=i", "DESCRIPTION=s", "NAME=s", "PRODUCTNUMBER=s", "PRODUCTCODE=i",
                "MANUFACTURERCODE=i", "MODEL=s", "MANUFACTURER=s", "EDID=s", "GAMMA=f",
                "SERIALNUMBER=s", "DATUM=s"});
  int32_t pos = 0;
  for (int32_t i = 0; i < monitors.Count(); ++i) {
    const sorvik::TMonitorRecord r = monitors.GetMonitor(i);
    // A screen that names no device and gives no EDID (a virtual X server) has nothing to
    // write: no row of empty values.
    if (r.DeviceDescription.empty() && r.Model.empty() && r.Manufacturer.empty() &&
        r.EDID.Version.empty())
      continue;
    f.AddFieldValue("POS", std::to_string(++pos));
    f.AddFieldValue("DESCRIPTION", r.DeviceDescription);
    f.AddFieldValue("NAME", r.EDID.Name);
    f.AddFieldValue("PRODUCTNUMBER", r.EDID.ProductNumber);
    f.AddFieldValue("PRODUCTCODE", std::to_string(r.EDID.ProductCode));
    f.AddFieldValue("MANUFACTURERCODE", std::to_string(r.EDID.ManufacturerCode));
    f.AddFieldValue("MODEL", r.Model);
    f.AddFieldValue("MANUFACTURER", r.Manufacturer);
    f.AddFieldValue("EDID", r.EDID.Version);
    f.AddFieldValue("GAMMA", GammaText(i, r.EDID.Gamma));
    f.AddFieldValue("SERIALNUMBER", std::to_string(r.EDID.SerialNumber));
    f.AddFieldValue("DATUM", std::to_string(r.EDID.Week) + "/" + std::to_string(r.EDID.Year));
  }
  WriteScanSection(ctx, "MONITOR", f);
}

void ScanMonitor(ScanContext& ctx) {
  sorvik::TSorvik_Monitor monitors;
  GuardRefresh(ScanStep::kScanMonitor,
               [&] { monitors.RefreshData(sorvik::TScanObjects::All()); });
  WriteMonitorSection(ctx, monitors);
}

void WriteUSBSection(ScanContext& ctx, const sorvik::TSorvik_USB& usb) {
  TMemFields f;
  AddFields(f, {"POS=i", "CONNECTIONNAME=s", "KEYNAME=s", "USBCLASS=s", "MANUFACTURER=s",
                "PRODUCT=s", "SERIAL=s", "PARENTINDEX=i", "USBLEVEL=i", "PORT=i",
                "DEVICEADDRESS=i", "CONNECTIONSTATUS=s", "MAXPOWER=i", "MAJORVERSION=i",
                "MINORVERSION=i", "PRODUCTID=i", "VENDORID=i"});
  for (int32_t i = 0; i < usb.USBNodeCount(); ++i) {
    const sorvik::TUSBNode n = usb.GetUSBNode(i);
    const sorvik::TUSBDevice& d = n.USBDevice;
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue("CONNECTIONNAME", n.ConnectionName);
    f.AddFieldValue("KEYNAME", n.Keyname);
    f.AddFieldValue("USBCLASS", sorvik::USBClassText(n.USBClass));
    f.AddFieldValue("MANUFACTURER", d.Manufacturer);
    f.AddFieldValue("PRODUCT", d.Product);
    f.AddFieldValue("SERIAL", d.Serial);
    f.AddFieldValue("PARENTINDEX", std::to_string(n.ParentIndex));
    f.AddFieldValue("USBLEVEL", std::to_string(n.Level));
    f.AddFieldValue("PORT", std::to_string(d.Port));
    f.AddFieldValue("DEVICEADDRESS", std::to_string(d.DeviceAddress));
    f.AddFieldValue("CONNECTIONSTATUS", sorvik::ConnectionStatusText(d.ConnectionStatus));
    f.AddFieldValue("MAXPOWER", std::to_string(d.MaxPower));
    f.AddFieldValue("MAJORVERSION", std::to_string(d.MajorVersion));
    f.AddFieldValue("MINORVERSION", std::to_string(d.MinorVersion));
    f.AddFieldValue("PRODUCTID", std::to_string(d.ProductID));
    f.AddFieldValue("VENDORID", std::to_string(d.VendorID));
  }
  WriteScanSection(ctx, "USB", f);
}

void ScanUSB(ScanContext& ctx) {
  sorvik::TSorvik_USB usb;
  GuardRefresh(ScanStep::kScanUSB, [&] { usb.RefreshData(sorvik::TScanObjects::All()); });
  WriteUSBSection(ctx, usb);
}

}  // namespace scan
