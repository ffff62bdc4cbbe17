// Inspection hook for joined reading and WHERE placement, for tests and comparisons:
// prepares a parsed SELECT, UPDATE or DELETE over its source tables the way a canned
// result is prepared (join tree, RIGHT OUTER joins rerooted, WHERE joins moved, joins
// reduced), runs the WHERE passes and the join ordering, and reads every candidate row
// that passes the scan expressions. It reports the rows and where each condition went.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/varnexsq_querymanager.h"

namespace varnex {

struct TVARNEXCandidateRows {
  // One text per candidate row: the first column of every source table in the order the
  // statement names them, "|"-separated; "NULL" for a blank value (an outer join's row
  // without target).
  std::vector<std::string> Rows;
  // "alias: condition" for each cursor filter the WHERE passes applied.
  std::vector<std::string> Filters;
  // "source -> target TYPE: condition" for each join after reordering ("" for none).
  std::vector<std::string> Joins;
  // "alias: condition" for each table's join scan condition.
  std::vector<std::string> TableScans;
  // Conditions tested per candidate row (fixed at preparation, and at execution).
  std::string ScanExpression;
  std::string TempScanExpression;
  std::string DrivingTable;
};

// The candidate rows of a query prepared and executed by InspectCandidateRows, read again
// from the first row on or from the last row back.
std::vector<std::string> ReadCandidateRows(TVARNEXQueryManager& query, bool backward);

// Raises what preparation and opening raise. The query is left prepared and executed;
// its cursors stay open until it is freed.
TVARNEXCandidateRows InspectCandidateRows(TVARNEXQueryManager& query, TVARNEXDatabaseManager* database);

}  // namespace varnex
