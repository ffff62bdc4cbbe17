// The printer collector TSorvik_Printers: the CUPS destinations of the user with driver,
// port (the device URI without its user and password), location, comment, share and
// backend, and the default destination.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

struct TPrinterInfo {
  std::string PrinterName, ShareName, PortName, DriverName, Comment, Location, DriverPath,
      DriverVersion, Monitor;
};
using TPrinters = std::vector<TPrinterInfo>;

// A URI with any "user:password@" (or "user@") part of its authority removed.
std::string StripUriUserInfo(const std::string& Uri);

class TSorvik_Printers : public TSorvik_Component {
 public:
  explicit TSorvik_Printers(TSorvik_Component* AOwner = nullptr)
      : TSorvik_Component(AOwner, "Printers") {}
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored "Properties" record in storage order.
  static const TStoredRecord<TSorvik_Printers>& StoredRecord();

  int32_t PrinterCount() const { return FCount; }
  const std::string& DefaultPrinter() const { return FDefault; }
  // The indexed readers give empty texts outside the list.
  std::string GetPrinterName(int32_t I) const { return At(I).PrinterName; }
  std::string GetDriver(int32_t I) const { return At(I).DriverName; }
  std::string GetPort(int32_t I) const { return At(I).PortName; }
  std::string GetLocation(int32_t I) const { return At(I).Location; }
  std::string GetComment(int32_t I) const { return At(I).Comment; }
  std::string GetShare(int32_t I) const { return At(I).ShareName; }
  std::string GetDriverPath(int32_t I) const { return At(I).DriverPath; }
  std::string GetDriverVersion(int32_t I) const { return At(I).DriverVersion; }
  std::string GetMonitor(int32_t I) const { return At(I).Monitor; }

  // Sets the list as a refresh would have found it.
  void SetPrintersForTest(TPrinters List, std::string Default);

 private:
  const TPrinterInfo& At(int32_t I) const;
  TPrinters FList;
  int32_t FCount = 0;
  std::string FDefault;
};

}  // namespace sorvik
