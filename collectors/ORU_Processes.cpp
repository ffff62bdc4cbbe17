#include "collectors/ORU_Processes.h"

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Lists.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {
namespace {

template <typename T>
const T& At(const std::vector<T>& List, int Index) {
  if (Index < 0 || Index >= static_cast<int>(List.size()))
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return List[static_cast<size_t>(Index)];
}

void ProcessLines(const TProcessRecord& r, TStrings& l) {
  WriteIntProperty(l, "PID", r.PID);
  WriteStrProperty(l, "Name", r.Name);
  WriteStrProperty(l, "ImageName", r.ImageName);
  WriteStrProperty(l, "CommandLine", r.CommandLine);
  WriteStrProperty(l, "UserName", r.UserName);
  WriteIntProperty(l, "Priority", r.Priority);
  WriteIntProperty(l, "ParentPID", r.ParentPID);
  WriteIntProperty(l, "HandleCount", r.HandleCount);
  WriteIntProperty(l, "ThreadCount", r.ThreadCount);
  WriteDTProperty(l, "CreationTime", r.CreationTime);
  WriteIntProperty(l, "UserTime", static_cast<int64_t>(r.UserTime));
  WriteIntProperty(l, "KernelTime", static_cast<int64_t>(r.KernelTime));
  WriteIntProperty(l, "Platform", r.Platform);
  WriteIntProperty(l, "DPIAwareness", static_cast<int64_t>(r.DpiAwareness));
  WriteIntProperty(l, "WorkingSet", static_cast<int64_t>(r.VMCounters.WorkingSetSize));
  WriteIntProperty(l, "PeakWorkingSet", static_cast<int64_t>(r.VMCounters.PeakWorkingSetSize));
  WriteIntProperty(l, "PageFileUsage", static_cast<int64_t>(r.VMCounters.PagefileUsage));
  WriteIntProperty(l, "PeakPageFileUsage", static_cast<int64_t>(r.VMCounters.PeakPagefileUsage));
  WriteDTProperty(l, "CreationTime", r.CreationTime);
}

void ProcessOfLines(const TStrings& l, TProcessRecord& r) {
  r.Initialize();
  r.PID = static_cast<uint32_t>(ReadIntProperty(l, "PID"));
  r.Name = ReadStrProperty(l, "Name");
  r.ImageName = ReadStrProperty(l, "ImageName");
  r.CommandLine = ReadStrProperty(l, "CommandLine");
  r.UserName = ReadStrProperty(l, "UserName");
  r.Priority = static_cast<uint32_t>(ReadIntProperty(l, "Priority"));
  r.ParentPID = static_cast<uint32_t>(ReadIntProperty(l, "ParentPID"));
  r.HandleCount = static_cast<uint32_t>(ReadIntProperty(l, "HandleCount"));
  r.ThreadCount = static_cast<uint32_t>(ReadIntProperty(l, "ThreadCount"));
  const int64_t ft = ReadIntProperty(l, "CreateTime");
  if (ft != 0) {
    FILETIME f;
    f.dwLowDateTime = static_cast<uint32_t>(static_cast<uint64_t>(ft));
    f.dwHighDateTime = static_cast<uint32_t>(static_cast<uint64_t>(ft) >> 32);
    r.CreationTime = FileTimeToDateTime(f, true);
  } else {
    r.CreationTime = ReadDTProperty(l, "CreationTime");
  }
  r.UserTime = static_cast<uint64_t>(ReadIntProperty(l, "UserTime"));
  r.KernelTime = static_cast<uint64_t>(ReadIntProperty(l, "KernelTime"));
  auto has = [&](const char* name) {
    const std::string prefix = std::string(name) + "=";
    for (const std::string& line : l)
      if (StartsText(prefix, line)) return true;
    return false;
  };
  if (has("Is64"))
    r.Platform = ReadIntProperty(l, "Is64") == 1 ? 64 : 32;
  else if (has("Bits"))
    r.Platform = static_cast<uint32_t>(ReadIntProperty(l, "Bits"));
  else
    r.Platform = static_cast<uint32_t>(ReadIntProperty(l, "Platform"));
  const int64_t dpi = ReadIntProperty(l, "DPIAwareness");
  r.DpiAwareness = dpi >= 0 && dpi <= 5 ? static_cast<TDpiAwareness>(dpi) : TDpiAwareness::dpiUnavailable;
  r.VMCounters.WorkingSetSize = static_cast<uint64_t>(ReadIntProperty(l, "WorkingSet"));
  r.VMCounters.PeakWorkingSetSize = static_cast<uint64_t>(ReadIntProperty(l, "PeakWorkingSet"));
  r.VMCounters.PagefileUsage = static_cast<uint64_t>(ReadIntProperty(l, "PageFileUsage"));
  r.VMCounters.PeakPagefileUsage = static_cast<uint64_t>(ReadIntProperty(l, "PeakPageFileUsage"));
}

void ServiceLines(const TServiceRecord& r, TStrings& l) {
  WriteStrProperty(l, "Name", r.Name);
  WriteStrProperty(l, "DisplayName", r.DisplayName);
  WriteStrProperty(l, "ImageName", r.ImageName);
  WriteStrProperty(l, "ObjectName", r.ObjectName);
  WriteStrProperty(l, "Description", r.Description);
  WriteStrProperty(l, "Group", r.Group);
  WriteStrProperty(l, "DependOnService", r.DependOnService);
  WriteIntProperty(l, "Startup", r.StartUp);
  WriteIntProperty(l, "Status", r.Status);
  WriteIntProperty(l, "Tag", r.Tag);
  WriteIntProperty(l, "ErrCtrl", r.ErrCtrl);
  WriteIntProperty(l, "Typ", static_cast<int64_t>(r.Typ));
  WriteIntProperty(l, "PID", r.PID);
}

void ServiceOfLines(const TStrings& l, TServiceRecord& r) {
  r = TServiceRecord{};
  r.Name = ReadStrProperty(l, "Name");
  r.DisplayName = ReadStrProperty(l, "DisplayName");
  r.ImageName = ReadStrProperty(l, "ImageName");
  r.ObjectName = ReadStrProperty(l, "ObjectName");
  r.Description = ReadStrProperty(l, "Description");
  r.Group = ReadStrProperty(l, "Group");
  r.DependOnService = ReadStrProperty(l, "DependOnService");
  r.StartUp = static_cast<int32_t>(ReadIntProperty(l, "Startup"));
  r.Status = static_cast<uint32_t>(ReadIntProperty(l, "Status"));
  r.Tag = static_cast<int32_t>(ReadIntProperty(l, "Tag"));
  r.ErrCtrl = static_cast<int32_t>(ReadIntProperty(l, "ErrCtrl"));
  r.PID = static_cast<uint32_t>(ReadIntProperty(l, "PID"));
  const int64_t t = ReadIntProperty(l, "Typ");
  r.Typ = t >= 0 && t <= 9 ? static_cast<TServiceType>(t) : TServiceType::svcUnknown;
}

void HandleLines(const THandleRecord& r, TStrings& l) {
  WriteStrProperty(l, "Name", r.Name);
  WriteIntProperty(l, "Handle", r.Handle);
  WriteIntProperty(l, "Type", r.Typ);
  WriteIntProperty(l, "PID", r.PID);
}

void HandleOfLines(const TStrings& l, THandleRecord& r) {
  r = THandleRecord{};
  r.Name = ReadStrProperty(l, "Name");
  r.Handle = static_cast<uint16_t>(ReadIntProperty(l, "Handle"));
  r.Typ = static_cast<int32_t>(ReadIntProperty(l, "Type"));
  r.PID = static_cast<uint32_t>(ReadIntProperty(l, "PID"));
}

template <typename T, typename W>
void SaveList(TStructuredStorage& Root, const char* Area, const std::vector<T>& List, W Write,
              TCodeStreamProcedure Codec) {
  TStoragePtr area = RecreateArea(Root, Area);
  for (size_t i = 0; i < List.size(); ++i) {
    TStrings lines;
    Write(List[i], lines);
    WriteStreamLines(*area, "Item_" + std::to_string(i), lines, Codec);
  }
}

// Reads Item_0, Item_1, ... until one is missing; true when any was read.
template <typename T, typename R>
bool LoadList(TStructuredStorage& Root, const char* Area, std::vector<T>& List, R Read,
              TCodeStreamProcedure Codec) {
  TStoragePtr area = OpenArea(Root, Area);
  if (!area) return false;
  bool any = false;
  for (int i = 0;; ++i) {
    TStrings lines;
    const std::string name = "Item_" + std::to_string(i);
    if (!area->ElementExists(name)) break;
    try {
      ReadStreamLines(*area, name, lines, Codec);
    } catch (...) {
      // A codec that cannot decode the stream: the raw lines are used.
      ReadStreamLines(*area, name, lines, nullptr);
    }
    T rec;
    Read(lines, rec);
    List.push_back(std::move(rec));
    any = true;
  }
  return any;
}

}  // namespace

TSorvik_ProcessList::TSorvik_ProcessList(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)) {}

TSorvik_ProcessList::~TSorvik_ProcessList() {
  FProcThread.reset();
  FSvcThread.reset();
  FHndThread.reset();
  Clear();
}

void TSorvik_ProcessList::Clear() {
  FProcesses.clear();
  FServices.clear();
  FHandles.clear();
}

void TSorvik_ProcessList::RefreshData(TScanObjects AScanObjects) {
  if (!FProcThread) {
    FProcThread = std::make_unique<TSysProcMonThread>();
    FProcThread->SetAutoSuspend(true);
  }
  if (!FSvcThread) {
    FSvcThread = std::make_unique<TSvcListMonThread>();
    FSvcThread->SetTypes(TServiceTypes::All());
    FSvcThread->SetAutoSuspend(true);
  }
  if (!FHndThread) {
    FHndThread = std::make_unique<THndListMonThread>();
    FHndThread->SetAutoSuspend(true);
  }
  FHndThread->SetTypes(FHandleTypes);
  TSorvik_Component::RefreshData(AScanObjects);

  std::vector<TMonitorThread*> running;
  if (FDetectionRange.Has(TDetectionType::dtProcesses)) running.push_back(FProcThread.get());
  if (FDetectionRange.Has(TDetectionType::dtServices)) running.push_back(FSvcThread.get());
  if (FDetectionRange.Has(TDetectionType::dtHandles)) running.push_back(FHndThread.get());
  for (TMonitorThread* t : running) t->Resume();
  // Each thread parks itself when its work is done (or ends on an error).
  for (TMonitorThread* t : running)
    while (!t->WaitUntilSuspended(1000)) {
    }

  FProcThread->GetProcessList(FProcesses);
  FSvcThread->GetList(FServices);
  FHndThread->GetList(FHandles);
  FProcThread->Clear();
  FSvcThread->Clear();
  FHndThread->Clear();
  SetDataAvailable(true);
}

TProcessRecord TSorvik_ProcessList::GetProcess(int Index) const { return At(FProcesses, Index); }
TServiceRecord TSorvik_ProcessList::GetService(int Index) const { return At(FServices, Index); }
THandleRecord TSorvik_ProcessList::GetHandle(int Index) const { return At(FHandles, Index); }

TProcessRecord TSorvik_ProcessList::GetProcessByPID(uint32_t APID) const {
  for (const TProcessRecord& r : FProcesses)
    if (r.PID == APID) return r;
  return TProcessRecord{};
}

TServiceRecord TSorvik_ProcessList::GetServiceByName(const std::string& Name) const {
  for (const TServiceRecord& r : FServices)
    if (SameText(r.Name, Name)) return r;
  return TServiceRecord{};
}

void TSorvik_ProcessList::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                        int32_t AFormat, const std::string& AComment,
                                        TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStoragePtr root = OpenStorageFileForWrite(AFilename);
  SaveList(*root, "ProcessList", FProcesses, ProcessLines, ACodeStream);
  SaveList(*root, "ServiceList", FServices, ServiceLines, ACodeStream);
  SaveList(*root, "HandleList", FHandles, HandleLines, ACodeStream);
  root->Commit();
}

bool TSorvik_ProcessList::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                          TCodeStreamProcedure ACodeStream) {
  Clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (!root) return result;
  bool any = LoadList(*root, "ProcessList", FProcesses, ProcessOfLines, ACodeStream);
  any = LoadList(*root, "ServiceList", FServices, ServiceOfLines, ACodeStream) || any;
  any = LoadList(*root, "HandleList", FHandles, HandleOfLines, ACodeStream) || any;
  if (any) SetDataAvailable(true);
  return result || any;
}

}  // namespace sorvik
