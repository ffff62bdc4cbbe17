#include "collectors/QV_Services.h"

#include "collectors/Sorvik_AdvAPI.h"
#include "collectors/Sorvik_Routines.h"

namespace sorvik {

TServices::TServices() = default;
TServices::~TServices() = default;

void TServices::RefreshData() {
  // A second refresh replaces the list instead of appending to it.
  fServicesList.clear();
  fServiceNameList.clear();
  fCount = 0;
  if (!FModulLoaded) return;
  // Display names need not be unique here, so the service names come from the same
  // enumeration instead of a lookup by display name.
  std::vector<TServiceEntry> entries;
  EnumServices("", 1023, SERVICE_STATE_ALL, entries);
  for (const TServiceEntry& e : entries) {
    fServicesList.push_back(e.DisplayName);
    fServiceNameList.push_back(e.ServiceName);
  }
  fCount = static_cast<int>(fServicesList.size());
}

void TServices::GetService(int Index, TQSC& Rec) {
  if (Index < 0 || Index >= fCount) return;
  const std::string& name = fServiceNameList[static_cast<size_t>(Index)];
  TServiceConfig cfg;
  if (GetServiceConfig("", name, cfg)) {
    Rec.ServiceType = ServiceTypeToStr(cfg.dwServiceType);
    Rec.StartType = StartTypeToStr(cfg.dwStartType);
    Rec.ServiceName = name;
    Rec.DisplayName = cfg.DisplayName;
    Rec.BinaryPathName = cfg.BinaryPathName;
  }
  fFileVerRec = TVersionInfo{};
  const std::string program = ExtractExecPath(Rec.BinaryPathName, false);
  if (!program.empty()) ReadVersionInfo(program, fFileVerRec);
}

}  // namespace sorvik
