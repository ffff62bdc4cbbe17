// Pieces shared by the row loops of SELECT and the data changes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"

namespace varnex::sqlrows {

// WHERE pass 1, join order, WHERE pass 2 and the join filters of a statement read through
// its candidate rows.
inline void PlaceConditions(TVARNEXQueryManager& q) {
  const bool joined = q.SourceTables.size() > 1;
  q.ApplyWhereExpression(1);
  if (joined) q.OptimizeJoinOrder();
  q.ApplyWhereExpression(0);
  q.WriteScanAndJoinPlan();
  if (joined) q.BuildAllJoinFilters();
}

// Progress over the target's records: a step each time the driving table's physical
// record changes.
class TRowProgress {
 public:
  TRowProgress(TVARNEXQueryManager& q, TVARNEXSourceTable& target)
      : FQuery(q), FTarget(target), FTotal(std::max(1, target.Cursor->RecordCount())),
        FStep(target.Cursor->ProgressPercent()) {
    if (target.Cursor->RecordCount() <= 0) FTotal = std::max(1, target.Cursor->TotalRecordCount());
  }
  // True when the handler asked to stop.
  bool Step() {
    const int32_t record = FTarget.Cursor->PhysicalRecordNumber();
    if (record == FLastRecord) return false;
    FLastRecord = record;
    ++FCount;
    const int32_t percent = static_cast<int32_t>(std::min<int64_t>(100, int64_t(FCount) * 100 / FTotal));
    if (percent < FLastReported + FStep) return false;
    FLastReported = percent;
    bool abort = false;
    FQuery.DoAbortProgress(percent, abort);
    return abort;
  }
  void End() {
    if (FLastReported >= 100) return;
    bool abort = false;
    FQuery.DoAbortProgress(100, abort);
  }

 private:
  TVARNEXQueryManager& FQuery;
  TVARNEXSourceTable& FTarget;
  int32_t FTotal;
  int32_t FStep;
  int32_t FCount = 0;
  int32_t FLastRecord = -1;
  int32_t FLastReported = 0;
};

}  // namespace varnex::sqlrows
