/*
 * Turns a prepared query into readable text: its candidate rows and the places where its
 * conditions ended up. InspectCandidateRows prepares the source tables, runs the WHERE passes
 * around the join ordering, and then reads the rows through ReadCandidateRows. The reading loop
 * drives the first source table and tests both scan expressions on each step. ReadCandidateRows
 * depends on that earlier preparation and does none itself, so it can be called again on the same
 * query, in either direction.
 */
#include "engine/sql/varnexsq_candidaterows.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprtree.h"

namespace varnex {

namespace {

// The first column of the table's current record as text.
std::string FirstColumn(TVARNEXSourceTable& t) {
  if (t.EndOfTable || t.BeginOfTable) return "NULL";
  const TVARNEXFieldDefinition* d = t.Cursor->GetPhysicalFieldDefinitionByPos(1);
  // The zeroed buffer is eight bytes longer than the field, so a string that fills its whole size
  // still ends in a zero.
  std::vector<uint8_t> value(static_cast<size_t>(d->DataSize) + 8, 0);
  bool blank = false;
  t.Cursor->GetPhysicalField(d->FieldNum, t.CurRecordBuffer.data(), value.data(), blank);
  if (blank) return "NULL";
  if (d->DataType == dtInteger) {
    int32_t v = 0;
    std::memcpy(&v, value.data(), 4);
    return std::to_string(v);
  }
  return std::string(reinterpret_cast<const char*>(value.data()));
}

}  // namespace

std::vector<std::string> ReadCandidateRows(TVARNEXQueryManager& q, bool backward) {
  std::vector<std::string> rows;
  if (q.SourceTables.empty()) return rows;
  std::vector<TVARNEXSourceTable*> named;
  for (auto& t : q.SourceTables) named.push_back(t.get());
  std::sort(named.begin(), named.end(), [](auto* a, auto* b) { return a->OutputOrder < b->OutputOrder; });
  // A scan expression without fields is decided once, before the first row.
  if (q.ScanExpressionTokens && !ExpressionHasFields(q.ScanExpressionTokens.get()) && !q.EvaluateScanExpression())
    return rows;
  TVARNEXSourceTable& driving = *q.SourceTables.front();
  if (!(backward ? driving.LastRecordRead() : driving.FirstRecordRead())) return rows;
  do {
    // In a do-while loop, continue jumps to the condition, so a rejected row still moves the
    // driving table on.
    if (!q.EvaluateScanExpression() || !q.EvaluateTempScanExpression()) continue;
    std::string row;
    for (TVARNEXSourceTable* t : named) row += (row.empty() ? "" : "|") + FirstColumn(*t);
    rows.push_back(row);
  } while (backward ? driving.PriorRecordRead() : driving.NextRecordRead());
  return rows;
}

TVARNEXCandidateRows InspectCandidateRows(TVARNEXQueryManager& q, TVARNEXDatabaseManager* database) {
  q.PrepareSourceTables(database, false);

  // Execution.
  q.ResetWhereState();
  const bool joined = q.SourceTables.size() > 1;
  // The first WHERE pass comes before the join ordering and the second after it; a live result
  // skips the first pass and the ordering.
  if (!q.LiveResult) {
    q.ApplyWhereExpression(1);
    if (joined) q.OptimizeJoinOrder();
  }
  q.ApplyWhereExpression(0);
  if (joined) q.BuildAllJoinFilters();

  TVARNEXCandidateRows out;
  out.Rows = ReadCandidateRows(q, false);

  for (const auto& [alias, text] : q.AppliedWhereFilters) out.Filters.push_back(alias + ": " + text);
  for (auto& t : q.SourceTables) {
    for (auto& j : t->Joins)
      out.Joins.push_back(t->AliasName() + " -> " + j->TargetTable->AliasName() + " " +
                          std::string(JoinTypeToString(j->JoinType)) + ": " + ExpressionToString(j->JoinTokens()));
    if (t->JoinScanTokens) out.TableScans.push_back(t->AliasName() + ": " + ExpressionToString(t->JoinScanTokens.get()));
  }
  out.ScanExpression = ExpressionToString(q.ScanExpressionTokens.get());
  out.TempScanExpression = ExpressionToString(q.TempScanExpressionTokens.get());
  if (!q.SourceTables.empty()) out.DrivingTable = q.SourceTables.front()->AliasName();
  return out;
}

}  // namespace varnex
