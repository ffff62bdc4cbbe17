// The device, display, monitor, USB and printer sections: DEVICES (ScanDevices), PRINTER
// (ScanPrinters), DISPLAY and DISPLAYMODES (ScanDisplay), MONITOR (ScanMonitor), USB
// (ScanUSB).
#pragma once

#include <string>

namespace sorvik {
class TSorvik_Devices;
class TSorvik_Display;
class TSorvik_Monitor;
class TSorvik_Printers;
class TSorvik_USB;
}  // namespace sorvik

namespace scan {

struct ScanContext;

void ScanDevices(ScanContext& ctx);
void ScanPrinters(ScanContext& ctx);
void ScanDisplay(ScanContext& ctx);
void ScanMonitor(ScanContext& ctx);
void ScanUSB(ScanContext& ctx);

// The sections of a refreshed collector.
void WriteDevicesSection(ScanContext& ctx, const sorvik::TSorvik_Devices& devices);
void WritePrinterSection(ScanContext& ctx, const sorvik::TSorvik_Printers& printers);
void WriteDisplaySections(ScanContext& ctx, const sorvik::TSorvik_Display& display);
void WriteMonitorSection(ScanContext& ctx, const sorvik::TSorvik_Monitor& monitors);
void WriteUSBSection(ScanContext& ctx, const sorvik::TSorvik_USB& usb);

// "%d=%1.2f" of the monitor index and the gamma, with the decimal separator of the locale.
std::string GammaText(int index, double gamma);

}  // namespace scan
