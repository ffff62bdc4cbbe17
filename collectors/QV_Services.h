// The service list of the local PC: every service and driver with its type, start type,
// names, configured command line and the version information of its image file.
#pragma once

#include <string>
#include <vector>

#include "collectors/Sorvik_CommonDefs.h"

namespace sorvik {

struct TQSC {
  std::string ServiceType, StartType, BinaryPathName, DisplayName, ServiceName;
};

// Not a collector. Usable only when the service-control functions are available
// (ModulLoaded); otherwise RefreshData leaves the count at 0.
class TServices {
 public:
  TServices();
  ~TServices();
  TServices(const TServices&) = delete;
  TServices& operator=(const TServices&) = delete;

  // Replaces the list with the services of the local computer (all types, all states).
  void RefreshData();
  int Count() const { return fCount; }
  // Fills Rec and FileVerRec for the service at Index (from 0). A service whose
  // configuration cannot be read (or an index out of range) leaves Rec unchanged. The image
  // file is the configured program, taken as it stands (Linux paths are case-sensitive).
  void GetService(int Index, TQSC& Rec);
  const TVersionInfo& FileVerRec() const { return fFileVerRec; }
  bool ModulLoaded() const { return FModulLoaded; }
  const std::vector<std::string>& ServicesList() const { return fServicesList; }

 private:
  TVersionInfo fFileVerRec;
  bool FModulLoaded = true;
  std::vector<std::string> fServicesList;
  std::vector<std::string> fServiceNameList;
  int fCount = 0;
};

}  // namespace sorvik
