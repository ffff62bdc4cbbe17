// TVARNEXSourceTable, TVARNEXJoin and TVARNEXJoinExpression: every table a statement names
// (FROM, INSERT INTO, UPDATE, DELETE FROM, joins), the joins that lead from one source
// table to others, and every JOIN clause as the parser records it.
//
// A source table opens its table through a cursor of its own (physical order, read-only
// unless a live result is wanted) and holds the current record that expressions read. A
// join turns its condition into an expression filter on the target's cursor in which the
// other tables' values are constants; before each restart of the target the constants are
// computed again from the current rows (ResetFilter), so an indexable condition is
// answered from the target's index bitmaps. Terms that cannot be filtered stay on the
// target as JoinScanTokens, tested per record while it is read.
//
// Joined reading is a nested loop over the join tree: a table's joins are visited in list
// order, the last join varies fastest. An inner join without a target row skips the source
// row; a left outer join gives the row once with the target at its end (a zero-filled
// record buffer, so its fields read as blank), unless an inner join below the target
// fails for that blank row (as a left outer join followed by an inner join on the target
// drops the row).
//
// Join order optimisation (OptimizeJoinOrder, in varnexsq_where.cpp with the join tree
// queries it uses) tries smaller tables as driving table while the join conditions stay as
// well optimised, and writes its plan lines.
//
// A source table belongs to one query manager and its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/varnexsq_records.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

class TVARNEXCursor;
class TVARNEXDatabaseManager;
class TVARNEXJoin;

// root := condition (taken over, its parent link cleared) when root is empty, else an AND
// of both; parent links set.
void AndCondition(TVARNEXOwnedExpr& root, TVARNEXExprToken* condition);

class TVARNEXSourceTable : public TVARNEXBaseObject {
 public:
  explicit TVARNEXSourceTable(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  // Frees the scan condition and the joins (dropping their filters), closes and frees the
  // cursor, closes the database.
  ~TVARNEXSourceTable() override;

  const std::string& TableName() const { return FTableName; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& AliasName() const { return FAliasName; }
  // "/" becomes "\"; a name with a path ("db\t", "C:\x\t") keeps the path as the
  // database name (trailing backslashes removed) and the file name without the data-file
  // extension as the table name; an empty alias becomes the table name. The statement
  // database's own directory is filled in when the table is opened. Ignored while open.
  void SetTableName(const std::string& value);
  void SetAliasName(const std::string& value);

  // Opens the table's database (a path through the statement database's session;
  // "Memory" the memory database; no database name the statement database itself) and
  // the table on a cursor of its own in physical order, read-only unless wantLive, and
  // reads the first record. Raises the cursor's and session's errors.
  void Open(TVARNEXDatabaseManager* statementDatabase, bool wantLive);
  bool IsOpen() const { return Cursor != nullptr; }
  // Physical field number of a column (0: none), and the first physical field.
  uint16_t FindField(const std::string& name) const;
  uint16_t FindFirstFieldName(std::string& name) const;

  // ---- Joins ---------------------------------------------------------------------------
  // ANDs the condition (owned from here) onto a join to target of the same type or of
  // no type, else appends a new join.
  void AddJoin(TVARNEXJoinType joinType, TVARNEXExprToken* condition, TVARNEXSourceTable* target);
  bool IsJoinedTo(TVARNEXJoinType joinType, const TVARNEXSourceTable* target) const;
  TVARNEXJoin* GetJoin(TVARNEXJoinType joinType, const TVARNEXSourceTable* target) const;
  // Every target of a typed join gets JoinOrder + 1, recursively.
  void BumpJoinOrders();
  void ReduceJoins();
  void BuildJoinFilters();
  void ResetJoinFilters();
  // 1 + index of the last join whose target the given join depends on; 0 when none.
  int GetJoinPosition(const TVARNEXJoin& join) const;
  void AddJoinScanTokens(TVARNEXExprToken* condition);

  // ---- Reading -------------------------------------------------------------------------
  bool FirstRecord();
  bool LastRecord();
  bool NextRecord();
  bool PriorRecord();
  bool RefreshRecord();
  bool FirstRecordRead();
  bool LastRecordRead();
  bool NextRecordRead();
  bool PriorRecordRead();
  bool RefreshRecordRead();
  bool PriorJoinReadNext(int joinPos);
  bool PriorJoinReadPrior(int joinPos);

  TVARNEXQueryManager* QueryManager;
  TVARNEXDatabaseManager* DatabaseManager = nullptr;
  TVARNEXCursor* Cursor = nullptr;
  uint16_t JoinOrder = 0;
  uint16_t OutputOrder = 0;
  bool Exclusive = false;
  uint16_t RecordSize = 0;
  std::vector<uint8_t> CurRecordBuffer;
  std::vector<std::unique_ptr<TVARNEXJoin>> Joins;
  bool BeginOfTable = false;
  bool EndOfTable = false;
  // After a read that found no row: the joins below hold for the blank row (an inner join
  // below an outer join's target rejects the row that the outer join would give).
  bool BlankRowJoinsHold = true;
  TVARNEXOwnedExpr JoinScanTokens;
  int32_t Line = 0;
  int32_t Column = 0;

 private:
  bool ReadNext();
  bool ReadPrior();
  bool PassesScan();
  bool InitializeJoins(bool stopAtFailure, bool backward = false);

  bool FOwnsDatabase = false;
  std::string FWrittenName;
  std::string FTableName;
  std::string FDatabaseName;
  std::string FAliasName;
};

// One join from SourceTable to TargetTable. The condition compares with the target's
// fields on the right of each join comparison.
// Holds the read locks of a statement's source tables over a scan of its candidate rows
// (TVARNEXCursor::BeginBulkRead), so a row read does not check the files again; given back
// and taken again every BulkReadRows rows, so another program's writer waits no longer.
class TSourceBulkRead {
 public:
  static constexpr int32_t BulkReadRows = 4096;
  explicit TSourceBulkRead(const std::vector<std::unique_ptr<TVARNEXSourceTable>>& Tables);
  ~TSourceBulkRead();
  TSourceBulkRead(const TSourceBulkRead&) = delete;
  TSourceBulkRead& operator=(const TSourceBulkRead&) = delete;
  void Step();

 private:
  void Begin();
  void End();
  const std::vector<std::unique_ptr<TVARNEXSourceTable>>& FTables;
  std::vector<TVARNEXCursor*> FTaken;
  int32_t FRows = 0;
};

class TVARNEXJoin : public TVARNEXBaseObject {
 public:
  TVARNEXJoin(TVARNEXSourceTable* source, TVARNEXSourceTable* target, TVARNEXExprToken* condition,
              TVARNEXJoinType joinType);
  // Drops the filter.
  ~TVARNEXJoin() override;

  TVARNEXExprToken* JoinTokens() const { return FJoinTokens.get(); }
  // With a condition: sets the type and ANDs the condition on (owned from here).
  void AddJoinTokens(TVARNEXJoinType joinType, TVARNEXExprToken* condition);
  // Mirrors every comparison and exchanges its operands (the join's direction reversed).
  void FlipJoinTokens();
  // Takes out the terms that do not join two tables: to the statement's WHERE condition
  // (inner joins) or to the target's scan condition.
  void ReduceJoinExpression();
  bool DependsUpon(const TVARNEXSourceTable* table) const;
  // The condition as a filter tree for the target's cursor (other tables' parts folded
  // into constants that remember their subtree); owned by the caller.
  TVARNEXExprToken* BuildFilterExpression(TVARNEXExprToken* condition) const;
  void BuildJoinFilter();
  void ResetJoinFilter();
  // Resets the filter from the current rows and reads the target's first joined record
  // (backward: its last).
  bool InitializeJoin(bool backward = false);
  // A left outer join without a target row gives the row with the target blank, unless
  // an inner join below the target fails for the blank row.
  bool BlankTargetStands() const;

  TVARNEXSourceTable* SourceTable;
  TVARNEXJoinType JoinType;
  TVARNEXSourceTable* TargetTable;
  uint32_t JoinFilterHandle = 0;
  bool JoinFilterReset = false;
  TVARNEXOptimizeLevel JoinOptimizeLevel = TVARNEXOptimizeLevel::olNone;

 private:
  friend class TVARNEXQueryManager;
  TVARNEXOwnedExpr FJoinTokens;
};

// What one JOIN clause says: its type, the table it adds and its ON condition (owned).
class TVARNEXJoinExpression : public TVARNEXBaseObject {
 public:
  explicit TVARNEXJoinExpression(TVARNEXQueryManager* queryManager) : QueryManager(queryManager) {}
  TVARNEXQueryManager* QueryManager;
  TVARNEXJoinType JoinType = TVARNEXJoinType::jtNone;
  TVARNEXSourceTable* TargetTable = nullptr;
  TVARNEXOwnedExpr JoinTokens;
};

}  // namespace varnex
