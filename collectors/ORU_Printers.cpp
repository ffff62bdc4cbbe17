#include "collectors/ORU_Printers.h"


#include "collectors/Sorvik_SS.h"
#include "platform/devinfo.h"
#include "platform/fsroot.h"
#include "platform/paths.h"

namespace sorvik {

std::string StripUriUserInfo(const std::string& Uri) {
  const size_t scheme = Uri.find("://");
  if (scheme == std::string::npos) return Uri;
  const size_t start = scheme + 3;
  const size_t end = Uri.find_first_of("/?#", start);
  const size_t at = Uri.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
  if (at == std::string::npos || at < start) return Uri;
  return Uri.substr(0, start) + Uri.substr(at + 1);
}

namespace {

const TPrinterInfo kEmptyPrinter;

// The "*FileVersion" of a PPD file; empty when it has none.
std::string PpdFileVersion(const std::string& ppd) {
  std::string text;
  if (!platform::ReadRootedFile(ppd, &text).ok()) return {};
  const size_t at = text.find("\n*FileVersion:");
  if (at == std::string::npos) return {};
  const size_t q1 = text.find('"', at);
  const size_t eol = text.find('\n', at + 1);
  if (q1 == std::string::npos || q1 > eol) return {};
  const size_t q2 = text.find('"', q1 + 1);
  if (q2 == std::string::npos || q2 > eol) return {};
  return text.substr(q1 + 1, q2 - q1 - 1);
}

}  // namespace

const TPrinterInfo& TSorvik_Printers::At(int32_t I) const {
  if (I < 0 || static_cast<size_t>(I) >= FList.size()) return kEmptyPrinter;
  return FList[I];
}

void TSorvik_Printers::Clear() {
  FCount = 0;
  FList.clear();
}

void TSorvik_Printers::SetPrintersForTest(TPrinters List, std::string Default) {
  FList = std::move(List);
  FCount = static_cast<int32_t>(FList.size());
  FDefault = std::move(Default);
}

void TSorvik_Printers::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  FDefault.clear();
  const std::vector<platform::CupsDestination> dests = platform::ListCupsDestinations();
  if (dests.empty()) return;
  for (const platform::CupsDestination& d : dests) {
    TPrinterInfo p;
    p.PrinterName = d.Name;
    p.Comment = d.Option("printer-info");
    p.Location = d.Option("printer-location");
    p.PortName = StripUriUserInfo(d.Option("device-uri"));
    p.DriverName = d.Option("printer-make-and-model");
    if (d.Option("printer-is-shared") == "true") p.ShareName = d.Name;
    const size_t colon = p.PortName.find(':');
    if (colon != std::string::npos) p.Monitor = p.PortName.substr(0, colon);
    const std::string ppd = platform::CupsPpdFile(d.Name);
    if (!ppd.empty()) {
      p.DriverPath = ppd;
      p.DriverVersion = PpdFileVersion(ppd);
    }
    if (d.IsDefault && FDefault.empty()) FDefault = d.Name;
    FList.push_back(std::move(p));
  }
  FCount = static_cast<int32_t>(FList.size());
  SetDataAvailable(true);
}

namespace {

// One "Item_N" stream of the Printers area.
const TStoredRecord<TPrinterInfo>& PrinterRecord() {
  using P = TPrinterInfo;
  static const TStoredRecord<P> k = {
      StoredProp("PrinterName", &P::PrinterName),
      StoredProp("Driver", &P::DriverName),
      StoredProp("Port", &P::PortName),
      StoredProp("Location", &P::Location),
      StoredProp("Comment", &P::Comment),
      StoredProp("Share", &P::ShareName),
      StoredProp("DriverPath", &P::DriverPath),
      StoredProp("DriverVersion", &P::DriverVersion),
      StoredProp("Monitor", &P::Monitor),
  };
  return k;
}

}  // namespace

const TStoredRecord<TSorvik_Printers>& TSorvik_Printers::StoredRecord() {
  using P = TSorvik_Printers;
  static const TStoredRecord<P> k = {
      StoredProp("DefaultPrinter", &P::FDefault),
      StoredProp("PrinterCount", &P::FCount),
  };
  return k;
}

void TSorvik_Printers::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                     int32_t AFormat, const std::string& AComment,
                                     TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Printers", [&](TStructuredStorage& area) {
    TStrings props;
    WriteStoredRecord(props, StoredRecord(), *this);
    WriteStreamLines(area, "Properties", props, ACodeStream);
    WriteStoredItems(area, FList, PrinterRecord(), ACodeStream);
  });
}

bool TSorvik_Printers::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                       TCodeStreamProcedure ACodeStream) {
  Clear();
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "Printers");
  if (!area) return false;
  bool result = false;
  TStrings l;
  if (ReadStreamLines(*area, "Properties", l, StreamCodeProc())) {
    ReadStoredRecord(l, StoredRecord(), *this);
    SetDataAvailable(true);
    result = true;
  }
  for (int i = 0; ReadStreamLines(*area, "Item_" + std::to_string(i), l, StreamCodeProc()); ++i) {
    TPrinterInfo p;
    ReadStoredRecord(l, PrinterRecord(), p);
    FList.push_back(std::move(p));
    result = true;
  }
  return result;
}

}  // namespace sorvik
