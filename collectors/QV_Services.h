// The service list of the local PC (the part the scan core uses).
#pragma once

#include <string>

namespace sorvik {

struct TQSC {
  std::string ServiceType, StartType, BinaryPathName, DisplayName, ServiceName;
};

// Not a collector. Usable only when the service-control API is available; otherwise
// RefreshData leaves the count at 0.
class TServices {
 public:
  TServices();
  ~TServices();
  void RefreshData();
  int Count() const;
  // Fills Rec for the service at Index (from 0) and, as a side effect, the version record of
  // its image file, whose name comes from BinaryPathName through ServiceImageToFile.
  void GetService(int Index, TQSC& Rec);
};

}  // namespace sorvik
