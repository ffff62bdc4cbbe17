// The process-list collector (the part the scan core uses; base TSorvik_Component).
#pragma once

namespace sorvik {

struct TProcessRecord;  // shared record of the collectors: Name, UserName, ImageName, ...

class TSorvik_ProcessList {
 public:
  TSorvik_ProcessList();
  ~TSorvik_ProcessList();
  void RefreshData();
  int ProcessCount() const;
  // A copy of process Index; ImageName is empty for pseudo processes.
  void GetProcess(int Index, TProcessRecord& Rec) const;
};

}  // namespace sorvik
