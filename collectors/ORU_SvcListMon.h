// The service list thread: a table of the installed services and drivers with their
// configuration, state and image file, kept by passes on a worker thread.
//
// Linux: services are the systemd units and drivers the loaded kernel modules
// (Sorvik_AdvAPI); run states and main process ids come from the system bus when one
// answers (else 0); triggers and accepted controls stay 0. Installed is the unit file's
// modification time.
//
// Thread-safety: InternalLock guards the table and the settings; a pass holds it throughout,
// so copies are always of a finished pass.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "collectors/ORU_MonitorThread.h"
#include "collectors/Sorvik_AdvAPI.h"
#include "collectors/Sorvik_CommonDefs.h"

namespace sorvik {

struct TServiceRecord {
  std::string DependOnService;  // joined by ","
  std::string DisplayName, Name, CmdLine;
  std::string ImageName;        // " " when none was found
  std::string ObjectName, Group, Description;
  int32_t StartUp = 0;
  bool Delayed = false, TriggerStart = false;
  uint32_t Status = 0;
  int32_t Tag = 0, ErrCtrl = 0;
  uint32_t PID = 0, ControlsAccepted = 0;
  int64_t Size = 0;
  TDateTime Installed = 0;  // UTC
  TDateTime Started = 0;
  uint32_t _Typ = 0;
  TServiceType Typ = TServiceType::svcUnknown;
  TVersionInfo VersionInfo;
  bool New = false, _Exists = false;
  int32_t _ImageIndex = 0;
  bool _ForceRefresh = false;
};

class TSvcListMonThread;
using TSvcListMonNotifyEvent = std::function<void(TSvcListMonThread* Sender)>;

class TSvcListMonThread : public TMonitorThread {
 public:
  TSvcListMonThread();
  ~TSvcListMonThread() override;

  uint32_t Interval() const;
  void SetInterval(uint32_t Value);
  bool AutoSuspend() const;
  void SetAutoSuspend(bool Value);
  TServiceTypes Types() const;
  void SetTypes(TServiceTypes Value);
  void SetOnInterval(TSvcListMonNotifyEvent Value);
  int RecordCount() const;

  void GetList(std::vector<TServiceRecord>& AList) const;
  // Zeroed records when the index or name matches nothing.
  void GetRecord(int AIndex, TServiceRecord& ARecord) const;
  void GetRecordByName(const std::string& AName, TServiceRecord& ARecord) const;
  void GetRecordByDisplayName(const std::string& AName, TServiceRecord& ARecord) const;
  int GetRecordCount(TServiceTypes ATypes) const;
  // "%s=%s" (Name, DisplayName) of the services of that process.
  void GetServicesByPID(uint32_t APID, std::vector<std::string>& AList) const;
  // Name=DisplayName of the services that name AName among their dependencies (whole names,
  // ignoring case).
  void GetServiceDependants(const std::string& AName, std::vector<std::string>& AList) const;
  void SetServiceRefresh(int AIndex);
  void Clear();

  // One pass in the calling thread.
  void RefreshPass();

  // The cleaned command line: every "\??\" removed, "\SystemRoot\" replaced by the Windows
  // folder, a leading "system32\" (any case) put below it. WinDir ends with a separator.
  static std::string CleanCmdLine(const std::string& CmdLine, const std::string& WinDir);

 protected:
  void Execute() override;

 private:
  void ReadConfig(TServiceRecord& R);

  mutable std::recursive_mutex InternalLock;
  TSvcListMonNotifyEvent FOnInterval;
  uint32_t FInterval = 1000;
  std::vector<TServiceRecord> FList;
  bool FAutoSuspend = false;
  TServiceTypes FTypes = TServiceTypes::All();
  int32_t FDefaultIcon = 0;
  std::string FWinDir;
};

// "System Idle Process" / "System" for the pseudo processes of Windows (none here), else
// the executable name of the process; empty when not found.
std::string GetProcessNameByPID(uint32_t APID);

}  // namespace sorvik
