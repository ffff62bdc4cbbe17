// The process list collector: a one-time list of the running processes for the scan, and on
// request of the services and of the open handles. It owns one process snapshot thread, one
// service list thread and one handle list thread, runs them until each has finished its
// work, and copies their tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/ORU_HndListMon.h"
#include "collectors/ORU_SvcListMon.h"
#include "collectors/ORU_SysProcMon.h"

namespace sorvik {

enum class TDetectionType : uint8_t { dtProcesses, dtServices, dtHandles };
struct TDetectionRange {
  uint8_t Bits = 0b011;  // processes and services
  constexpr bool Has(TDetectionType t) const { return Bits & (1u << static_cast<unsigned>(t)); }
};

class TSorvik_ProcessList : public TSorvik_Component {
 public:
  explicit TSorvik_ProcessList(TSorvik_Component* AOwner = nullptr,
                               std::string AName = "ProcessList");
  ~TSorvik_ProcessList() override;

  // Runs the threads of the detection range until each has suspended itself (the first
  // refresh takes at least one second: the snapshot thread measures over one interval) and
  // copies their tables.
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  int ProcessCount() const { return static_cast<int>(FProcesses.size()); }
  int ServiceCount() const { return static_cast<int>(FServices.size()); }
  int HandleCount() const { return static_cast<int>(FHandles.size()); }
  // Copies; an index out of range raises EListError.
  TProcessRecord GetProcess(int Index) const;
  // The scan core's form of the call.
  void GetProcess(int Index, TProcessRecord& Rec) const { Rec = GetProcess(Index); }
  TServiceRecord GetService(int Index) const;
  THandleRecord GetHandle(int Index) const;
  // Zeroed records when none matches.
  TProcessRecord GetProcessByPID(uint32_t APID) const;
  TServiceRecord GetServiceByName(const std::string& Name) const;

  TDetectionRange DetectionRange() const { return FDetectionRange; }
  void SetDetectionRange(TDetectionRange Value) { FDetectionRange = Value; }
  TSystemHandleTypes HandleTypes() const { return FHandleTypes; }
  void SetHandleTypes(TSystemHandleTypes Value) { FHandleTypes = Value; }

 private:
  std::unique_ptr<TSysProcMonThread> FProcThread;
  std::unique_ptr<TSvcListMonThread> FSvcThread;
  std::unique_ptr<THndListMonThread> FHndThread;
  std::vector<TProcessRecord> FProcesses;
  std::vector<TServiceRecord> FServices;
  std::vector<THandleRecord> FHandles;
  TDetectionRange FDetectionRange;
  TSystemHandleTypes FHandleTypes;
};

}  // namespace sorvik
