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

// One "Item_N" stream of a process: "CreationTime" is written first and last; a read file of
// older versions may give "CreateTime" (a FILETIME) and "Is64" or "Bits" instead of "Platform".
const TStoredRecord<TProcessRecord>& ProcessRecord() {
  using R = TProcessRecord;
  using V = TVMCounters;
  static const TStoredRecord<R> k = {
      StoredProp("PID", &R::PID),
      StoredProp("Name", &R::Name),
      StoredProp("ImageName", &R::ImageName),
      StoredProp("CommandLine", &R::CommandLine),
      StoredProp("UserName", &R::UserName),
      StoredProp("Priority", &R::Priority),
      StoredProp("ParentPID", &R::ParentPID),
      StoredProp("HandleCount", &R::HandleCount),
      StoredProp("ThreadCount", &R::ThreadCount),
      {"CreationTime",
       [](TStrings& l, const std::string& n, const R& r) { WriteDTProperty(l, n, r.CreationTime); },
       [](const TStrings& l, const std::string& n, R& r) {
         const int64_t ft = ReadIntProperty(l, "CreateTime");
         if (ft != 0) {
           FILETIME f;
           f.dwLowDateTime = static_cast<uint32_t>(static_cast<uint64_t>(ft));
           f.dwHighDateTime = static_cast<uint32_t>(static_cast<uint64_t>(ft) >> 32);
           r.CreationTime = FileTimeToDateTime(f, true);
         } else {
           r.CreationTime = ReadDTProperty(l, n);
         }
       }},
      StoredProp("UserTime", &R::UserTime),
      StoredProp("KernelTime", &R::KernelTime),
      {"Platform",
       [](TStrings& l, const std::string& n, const R& r) { WriteIntProperty(l, n, r.Platform); },
       [](const TStrings& l, const std::string& n, R& r) {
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
           r.Platform = static_cast<uint32_t>(ReadIntProperty(l, n));
       }},
      StoredOrdinalProp("DPIAwareness", &R::DpiAwareness, 5),
      StoredProp("WorkingSet", &R::VMCounters, &V::WorkingSetSize),
      StoredProp("PeakWorkingSet", &R::VMCounters, &V::PeakWorkingSetSize),
      StoredProp("PageFileUsage", &R::VMCounters, &V::PagefileUsage),
      StoredProp("PeakPageFileUsage", &R::VMCounters, &V::PeakPagefileUsage),
      {"CreationTime",
       [](TStrings& l, const std::string& n, const R& r) { WriteDTProperty(l, n, r.CreationTime); },
       [](const TStrings&, const std::string&, R&) {}},
  };
  return k;
}

void ProcessLines(const TProcessRecord& r, TStrings& l) {
  WriteStoredRecord(l, ProcessRecord(), r);
}

void ProcessOfLines(const TStrings& l, TProcessRecord& r) {
  r.Initialize();
  ReadStoredRecord(l, ProcessRecord(), r);
}

// One "Item_N" stream of a service.
const TStoredRecord<TServiceRecord>& ServiceRecord() {
  using R = TServiceRecord;
  static const TStoredRecord<R> k = {
      StoredProp("Name", &R::Name),
      StoredProp("DisplayName", &R::DisplayName),
      StoredProp("ImageName", &R::ImageName),
      StoredProp("ObjectName", &R::ObjectName),
      StoredProp("Description", &R::Description),
      StoredProp("Group", &R::Group),
      StoredProp("DependOnService", &R::DependOnService),
      StoredProp("Startup", &R::StartUp),
      StoredProp("Status", &R::Status),
      StoredProp("Tag", &R::Tag),
      StoredProp("ErrCtrl", &R::ErrCtrl),
      StoredOrdinalProp("Typ", &R::Typ, 9),
      StoredProp("PID", &R::PID),
  };
  return k;
}

void ServiceLines(const TServiceRecord& r, TStrings& l) {
  WriteStoredRecord(l, ServiceRecord(), r);
}

void ServiceOfLines(const TStrings& l, TServiceRecord& r) {
  r = TServiceRecord{};
  ReadStoredRecord(l, ServiceRecord(), r);
}

// One "Item_N" stream of a handle.
const TStoredRecord<THandleRecord>& HandleRecord() {
  using R = THandleRecord;
  static const TStoredRecord<R> k = {
      StoredProp("Name", &R::Name),
      StoredProp("Handle", &R::Handle),
      StoredProp("Type", &R::Typ),
      StoredProp("PID", &R::PID),
  };
  return k;
}

void HandleLines(const THandleRecord& r, TStrings& l) { WriteStoredRecord(l, HandleRecord(), r); }

void HandleOfLines(const TStrings& l, THandleRecord& r) {
  r = THandleRecord{};
  ReadStoredRecord(l, HandleRecord(), r);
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
  WriteStorageFile(AFilename, [&](TStructuredStorage& root) {
    SaveList(root, "ProcessList", FProcesses, ProcessLines, ACodeStream);
    SaveList(root, "ServiceList", FServices, ServiceLines, ACodeStream);
    SaveList(root, "HandleList", FHandles, HandleLines, ACodeStream);
  });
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
