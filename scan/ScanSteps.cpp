// The dispatcher's table: the fixed order of the scan steps, the option bit of each, the
// prefix of its error line and the fixed message of its refresh guard. A section writer is
// plugged in by naming it in its row (and including its header); see scan/ScanDispatcher.h.
#include "scan/BIOSSections.h"
#include "scan/BasicInfoSections.h"
#include "scan/CPUMemorySections.h"
#include "scan/DeviceSections.h"
#include "scan/DiskStorageSections.h"
#include "scan/NetworkSections.h"
#include "scan/OSSections.h"
#include "scan/ScanDispatcher.h"
#include "scan/RuntimeSections.h"
#include "scan/SoftwareSections.h"

namespace scan {

const std::vector<ScanStepEntry>& ScanSteps() {
  using S = ScanStep;
  static const std::vector<ScanStepEntry> steps = {
      {S::kScanDialog, opt::kScanDialog, false, "", "", ScanDialog},
      {S::kScanBIOS, opt::kBIOS, false, "", "Bios Scan error", ScanBIOS},
      {S::kScanMemory, opt::kMemory, false, "", "Memory scan error", ScanMemory},
      {S::kScanUSB, opt::kUSB, false, "", "USB scan error", ScanUSB},
      {S::kScanCPU, opt::kCPU, false, "", "CPU scan error", ScanCPU},
      {S::kScanStartup, opt::kStartup, false, "", "Startup scan error", ScanStartup},
      {S::kScanOS, opt::kOS, false, "", "OS scan error", ScanOS},
      {S::kScanMSProduct, opt::kMSProdukt, false, "", "MS Produkt scan error", ScanMSProduct},
      {S::kScanPrograms, opt::kPrograms, false, "", "Program scan error", ScanPrograms},
      {S::kScanEngines, opt::kEngines, false, "", "Engine Scan error", ScanEngines},
      {S::kScanDevices, opt::kDevices, false, "", "Device Scan error", ScanDevices},
      {S::kScanPrinters, opt::kPrinter, false, "", "Printer scan error", ScanPrinters},
      {S::kScanDisplay, opt::kDisplay, false, "", "Display scan error", ScanDisplay},
      {S::kScanMonitor, opt::kMonitor, false, "", "Monitor scan error", ScanMonitor},
      {S::kScanNetwork, opt::kTCPIP, false, "", "NetWork scan error", ScanNetwork},
      {S::kScanServices, opt::kServices, true, "", "Services Scan error", ScanServices},
      {S::kScanAccounts, opt::kLocalUser, false, "", "Accounts scan error", ScanAccounts},
      {S::kScanShares, opt::kNTShare, false, "", "Net Share scan error", ScanShares},
      {S::kScanConnections, opt::kNTConnect, false, "", "Connections Scan error", ScanConnections},
      {S::kScanDisks, opt::kDisk, false, "", "Disk Scan error", ScanDisks},
      {S::kScanProcesses, opt::kProzessFiles, false, "", "Prozess Scan error", ScanProcesses},
      {S::kScanSecurity, opt::kAntivirus, false, "", "Security Scan error", ScanSecurity},
      {S::kScanStorage, opt::kStorage, false, "StorageInfo:", "Storage Scan error", ScanStorage},
      {S::kScanBasicInfo, opt::kAlways, false, "BasicInfo:", "", ScanBasicInfo},
  };
  return steps;
}

}  // namespace scan
