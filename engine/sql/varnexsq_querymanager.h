// TVARNEXQueryManager: the parse tree of one SQL statement (and of each merged query and
// sub-select, which are query managers of their own), built by ParseQuery from the
// statement manager's expression parser.
//
// Grammar: SELECT (with joins, merges and trailing options), INSERT, UPDATE [FROM],
// DELETE and the transaction statements in varnexsq_querymanager.cpp; the table, index
// and maintenance statements in varnexsq_tablegrammar.cpp.
//
// Errors: every parse error raises 11949 (VARNEX_SQLPARSE) through the parser or the
// verifier, with the offending token's line and column and one of the messages
// "Expected X but instead found T in C", "Missing X in C", "Invalid expression T found
// in C" (two blanks), or a verifier message + " in C"; C is the statement's context,
// e.g. "SELECT SQL statement". Parsing stops at the first error; the records built so
// far stay with the query manager and are freed with it.
//
// SQL text is outside input: sub-selects, merged queries and parenthesised join chains
// nest at most kMaxQueryNesting levels ("Statement nested too deeply").
//
// One query manager belongs to one statement manager and its thread; no lock.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/storage/varnexen_fields.h"
#include "engine/storage/varnexen_indexfile.h"

#include "engine/sql/varnexsq_records.h"
#include "engine/sql/varnexsq_sourcetable.h"
#include "engine/support/varnexlb_evaluate.h"

namespace varnex {

class TVARNEXCursor;
class TVARNEXDatabaseManager;
class TVARNEXExprParser;
class TVARNEXExprVerifier;
class TVARNEXStatementManager;
class TVARNEXCursor;
class TVARNEXDatabaseManager;

inline constexpr int kMaxQueryNesting = 64;

// Statement kind codes.
enum TVARNEXQueryType : uint8_t {
  qtNone = 0, qtSelect = 1, qtInsert = 2, qtUpdate = 3, qtDelete = 4, qtCreateTable = 5,
  qtAlterTable = 6, qtEmptyTable = 7, qtOptimizeTable = 8, qtExportTable = 9, qtImportTable = 10,
  qtVerifyTable = 11, qtRepairTable = 12, qtUpgradeTable = 13, qtDropTable = 14, qtRenameTable = 15,
  qtCreateIndex = 16, qtDropIndex = 17, qtStartTransaction = 18, qtRollback = 19, qtCommit = 20,
  qtBackup = 21, qtRestore = 22
};

enum TVARNEXSubSelectType : uint8_t { stNone, stInsertSelect, stSubSelect };

using TVARNEXCharSet = std::bitset<256>;

class TVARNEXQueryManager : public TVARNEXBaseObject {
 public:
  explicit TVARNEXQueryManager(TVARNEXStatementManager* owner);
  ~TVARNEXQueryManager() override;

  TVARNEXStatementManager* StatementManager() const { return FOwner; }

  // Parses one statement from the parser's current token; callingQuery is null for the
  // statement itself, else the enclosing query of a merged query, INSERT ... SELECT or
  // sub-select. Leaves the parser on the first token after the statement (after a
  // closing ";"). Does nothing when already parsed.
  void ParseQuery(TVARNEXQueryManager* callingQuery);
  bool IsOpen() const { return FParsed; }

  // Nested query managers, owned.
  void AddSubQuery(TVARNEXQueryManager* query) { SubQueries.emplace_back(query); }
  void AddMergeQuery(TVARNEXQueryManager* query) { MergeQueries.emplace_back(query); }

  // ---- Parse state -------------------------------------------------------------------
  TVARNEXQueryManager* ParentQuery = nullptr;
  uint8_t QueryType = qtNone;
  bool UsingParentheses = false;
  bool UniqueIndex = false;
  bool NoCaseIndex = false;
  std::string StatementText;
  int32_t MaxNumOfRows = -1;

  bool IdentityOnly = false;
  bool DistinctResult = false;
  std::vector<std::unique_ptr<TVARNEXResultField>> ResultFields;
  std::vector<std::unique_ptr<TVARNEXResultField>> HiddenResultFields;
  bool SelectAllColumns = false;
  bool WantLiveResult = false;
  std::string ResultTableName;
  std::vector<std::unique_ptr<TVARNEXSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TVARNEXSourceTable>> ExtraTables;
  std::vector<std::unique_ptr<TVARNEXJoinExpression>> JoinExpressions;
  bool JoinedResult = false;
  bool HasWhereExpression = false;
  TVARNEXOwnedExpr WhereExpressionTokens;
  bool GroupedResult = false;
  std::vector<std::unique_ptr<TVARNEXGroupByField>> GroupByFields;
  bool HasHavingExpression = false;
  bool HavingResult = false;
  TVARNEXOwnedExpr HavingExpressionTokens;
  bool OrderedResult = false;
  bool AutoOrderedResult = false;
  bool OrderByCaseInsensitive = false;
  std::vector<std::unique_ptr<TVARNEXOrderByField>> OrderByFields;
  int32_t TopRows = -1;
  uint32_t LocaleID = 0;
  bool LocaleIDSet = false;
  bool Encrypted = false;
  std::string EncryptionPassword;
  bool EncryptedSet = false;
  bool NoJoinOptimizations = false;
  bool JoinOptimizeCosts = false;
  bool NoWhereJoins = false;
  std::vector<std::unique_ptr<TVARNEXQueryManager>> MergeQueries;
  TVARNEXMergeType MergeType = TVARNEXMergeType::mtNone;
  std::vector<std::unique_ptr<TVARNEXQueryManager>> SubQueries;
  TVARNEXSubSelectType SubSelectType = stNone;
  std::vector<std::unique_ptr<TVARNEXUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TVARNEXUpdateValue>> UpdateValues;
  int32_t CommitInterval = 0;
  bool CommitIntervalSet = false;
  bool CommitFlush = false;
  std::vector<std::string> TransactionTables;

  // ---- Table structure, table statements, transactions and result tables ---------------
  // Preparation of CREATE TABLE / CREATE INDEX / ALTER TABLE (varnexsq_tablestructure.cpp),
  // execution of the table, index and transaction statements (varnexsq_tablestatements.cpp),
  // the result or target table and result names (varnexsq_resultfields.cpp).
  //
  // Definitions: FieldDefinitions[0..FieldCount-1]; IndexDefinitions has 32 slots, 0 the
  // primary index, 1..IndexCount the secondary ones, 31 the text index. Preparation writes
  // nothing; errors of preparation are 11949 at the offending column or clause.
  std::vector<TVARNEXFieldDefinition> FieldDefinitions;
  uint16_t FieldCount = 0;
  std::vector<TVARNEXIndexDefinition> IndexDefinitions;
  uint8_t IndexCount = 0;
  // The result or target table: its database (opened through the session, closed with the
  // result) and a cursor of it (owned by that database); InPlaceResult: the cursor is a
  // source table's own and is not closed with the result.
  TVARNEXDatabaseManager* ResultDatabaseManager = nullptr;
  TVARNEXCursor* ResultCursor = nullptr;
  bool InPlaceResult = false;
  int32_t RowsAffected = 0;
  // VERIFY and REPAIR TABLE: what the check found (see TVARNEXStatementManager).
  bool TableValid = true;
  int32_t RecordsBefore = -1, RecordsAfter = -1;
  std::vector<std::string> KeptFiles;

  // Prepares the parsed statement for ExecuteQuery (the statement manager must have a
  // database). Kinds without preparation here raise 11950 "... not available".
  void PrepareQuery();
  // The statements without a result set: false when a data-lost answer stopped one.
  bool ExecuteQuery();
  void ClearDefinitions();
  // Closes and frees the result cursor (a temporary result table goes with it) and closes
  // the result database.
  void CloseResult();
  void OpenResultCursor();
  // The result table of a canned SELECT from ResultFields (ResultNum, result types),
  // created temporary in the session's private folder (or as the INTO table), left open.
  void CreateResultTable();
  // The name of result column number before + 1: the alias (its last 60 characters), else
  // from the calculation and the source name ("Sum Of x", "Expression", ...); "_1", "_2", ...
  // appended while it equals (case-insensitively) "RecordID", "RecordHash" or the result
  // name of one of the first `before` columns.
  std::string MakeResultName(const std::string& sourceName, const std::string& alias,
                             TVARNEXResultCalculation calculation, size_t before) const;
  // The source table of that correlation name (case-insensitive), the first one for an empty
  // name; null when unknown.
  TVARNEXSourceTable* FindSourceTableByAlias(const std::string& alias) const;
  // The first result column whose field name is `name` (of that correlation name when one is
  // given; without one its result name may match too); aggregate columns only when
  // includeAggregates. resultNum: its ResultNum. Null when none.
  TVARNEXResultField* FindResultField(bool includeAggregates, const std::string& name, uint16_t& resultNum,
                                      const std::string& alias) const;
  // The result column whose tree equals the expression, or null.
  TVARNEXResultField* FindResultFieldByExpression(const TVARNEXExprToken* expression) const;

  // ---- Table and index statements ----------------------------------------------------
  std::string NewResultTableName;
  std::string ResultIndexName;
  bool ResultExclusive = false;
  std::string ResultFile;
  bool OnlyIfExists = false;
  bool OnlyIfNotExists = false;
  std::vector<std::unique_ptr<TVARNEXCreateField>> CreateFields;
  std::vector<std::unique_ptr<TVARNEXCreateIndex>> CreateIndexes;
  std::unique_ptr<TVARNEXCreateIndex> CreateTextIndex;
  std::vector<std::string> StopWords;
  bool StopWordsSet = false;
  TVARNEXCharSet SpaceChars;
  bool SpaceCharsSet = false;
  TVARNEXCharSet IncludeChars;
  bool IncludeCharsSet = false;
  std::string Description;
  bool DescriptionSet = false;
  int32_t IndexPageSize = 4096;
  bool IndexPageSizeSet = false;
  int32_t BlobBlockSize = 512;
  bool BlobBlockSizeSet = false;
  int32_t UserMajorVersion = 1;
  bool UserMajorVersionSet = false;
  int32_t UserMinorVersion = 0;
  bool UserMinorVersionSet = false;
  int64_t LastAutoInc = -1;
  bool StructureAltered = false;
  bool NoBackups = false;
  bool ForceIndexRebuild = false;
  char Delimiter = ',';
  bool Headers = false;
  std::unique_ptr<std::vector<std::string>> Fields;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecSeparator = '.';

  // ---- Source tables, joins and WHERE placement (varnexsq_where.cpp) ------------------
  // The statement's database (source tables without a database name open there).
  TVARNEXDatabaseManager* DatabaseManager = nullptr;
  bool LiveResult = false;
  bool HasScanExpressions = false;
  TVARNEXOwnedExpr ScanExpressionTokens;
  bool HasTempScanExpressions = false;
  TVARNEXOwnedExpr TempScanExpressionTokens;
  bool WhereCostSet = false;
  int64_t TotalWhereCost = 0;
  uint32_t SubSelectFilterHandle = 0;
  std::vector<TVARNEXSourceTable*> LastSmallestTable;
  bool GeneratePlan = false;
  std::vector<std::string> Plan;
  // Cursor filters applied by the WHERE passes of this execution: correlation name and
  // condition text.
  std::vector<std::pair<std::string, std::string>> AppliedWhereFilters;

  void AddPlanLine(const std::string& line);
  // AND the condition (owned from here) onto the WHERE, scan or execution-time scan
  // expression.
  void AddWhereCondition(TVARNEXExprToken* condition);
  void AddScanCondition(TVARNEXExprToken* condition);
  void AddTempScanCondition(TVARNEXExprToken* condition);
  // Reads a resolved field token from its source table's current record.
  void GetSourceFieldValue(void* recordData, TVARNEXExprToken* fieldToken);
  const TVARNEXEvaluateFieldEvent& SourceFieldReader() const { return FSourceFieldReader; }
  TVARNEXSourceTable* SourceTableByAlias(const std::string& alias) const;
  [[noreturn]] void VerifierError(TVARNEXExprToken* token, const std::string& message);
  [[noreturn]] void VerifierErrorAt(int32_t line, int32_t column, const std::string& message);
  [[noreturn]] void ExecuteError(const std::string& message);

  // Field resolvers and verification.
  bool VerifySourceField(TVARNEXExprToken* fieldToken);
  bool VerifyWhereField(TVARNEXExprToken* fieldToken);
  // setupParameters: at preparation, "?" parameters take the type of what they face.
  void VerifyWhereExpression(bool setupParameters = false);
  void VerifyScanExpression();
  void VerifyJoinExpression(TVARNEXExprToken* condition, bool allowUnknownTypes, bool setupParameters);

  // Correlation-name sets ("a;b", sorted when merged).
  std::string CollectAliases(TVARNEXExprToken* expression, bool& spans);
  static std::string MergeAliasSets(const std::string& a, const std::string& b, bool& different);
  bool HasCrossTableComparison(TVARNEXExprToken* expression);

  // Preparation.
  void ChainSourceTables();
  void AddJoinExpressions();
  TVARNEXSourceTable* FindJoinDrivingTable(TVARNEXExprToken* condition, TVARNEXSourceTable* target);
  void ResolveRightOuterJoins();
  void RerootJoin(TVARNEXJoinType kind, TVARNEXSourceTable* table);
  void RemoveRedundantJoins();
  void MoveWhereJoins();
  void SortSourceTables();
  void NumberJoinOrders();
  void VerifyAllJoins();
  void ReduceAllJoins();

  // Execution.
  void ResetSourceFilters();
  void ApplyWhereExpression(int pass);
  bool EvaluateScanExpression();
  bool EvaluateTempScanExpression();
  void OptimizeJoinOrder();
  void BuildAllJoinFilters();

  // ---- Data changes and SELECT execution (varnexsq_datachange.cpp, varnexsq_select.cpp) ----
  // (ResultCursor, InPlaceResult and RowsAffected are with the result table above.)
  bool ResultIsOpen = false;
  double ExecutionTime = 0;
  bool HasBlobFields = false;
  // Index that satisfies ORDER BY (255: none found).
  uint8_t OrderByIndexPos = 255;
  // Progress of row loops (percent done; set abort to stop after the current row).
  std::function<void(int32_t percent, bool& abort)> OnAbortProgress;

  // Opens the source tables (the changed table writable when wantLive) and prepares the
  // join tree and the WHERE conditions for execution.
  void PrepareSourceTables(TVARNEXDatabaseManager* database, bool wantLive);
  // INSERT, UPDATE and DELETE: source tables, target columns and values.
  void PrepareDataChange(TVARNEXDatabaseManager* database);
  // INSERT ... SELECT over a live SELECT: one value per visible column of the SELECT.
  void BuildInsertSelectValues();
  void ResolveUpdateFields(bool allowAll);
  void VerifyUpdateValues(bool allowUnknownTypes, bool setupParameters);
  TVARNEXSourceTable* TargetTable() const;
  void ExecuteInsertValues();
  bool ExecuteInsertSelect();
  bool ExecuteUpdate();
  bool ExecuteDelete();
  void DoAbortProgress(int32_t percent, bool& abort);

  // False when a progress handler stopped the statement. A SELECT hands back its result
  // cursor (live results only so far).
  bool ExecuteQuery(TVARNEXCursor*& resultSet);
  bool CanUseLiveResult() const;
  // No DISTINCT, grouping, aggregates, HAVING, TOP, merged queries or sub-queries (unless
  // subSelects: IN sub-selects, which only test rows): every qualifying candidate row is one
  // result row.
  bool PlainRows(bool subSelects = false) const;
  // The SELECT of an INSERT ... SELECT reads the table it inserts into.
  bool TargetIsSourceTable() const;
  void PrepareLiveResult();
  void ResetWhereState();
  void RefreshSourceTables();
  bool FirstCandidateRow();
  bool NextCandidateRow();
  bool RefreshCandidateRow();
  void ReleaseSourceBlobs();

  // ---- Canned SELECT results (varnexsq_resultfields.cpp, varnexsq_select.cpp) ----------
  // Expands "*", verifies every column tree against the source tables and sets the source
  // and result types, ResultNum and the result names.
  void ResolveResultFields();
  // "*" AS name: "Invalid use of column correlation name ".
  void CheckStarAliases();
  // Each ORDER BY item's FieldNum becomes its result column number.
  void ResolveOrderByFields();
  // Every qualifying candidate row as one result row; false when a progress handler stopped.
  bool ExecuteSelectRows();
  // The values of every result column over the current candidate row.
  void FillResultRecord(uint8_t* record);
  bool RowLimitReached(int32_t count) const;
  void CutToTopRows();
  // The select list is "*" or the single source table's visible columns in order.
  bool SelectsTableColumns() const;

  // ---- Grouping, aggregates, DISTINCT, TOP and the ORDER BY index (varnexsq_grouping.cpp) ----
  bool SingleRowResult = false;
  bool SimpleFunctionResult = false;
  uint8_t SimpleFunctionIndexPos = 0;
  bool OrderByExistingIndex = false;
  bool OrderByContainsExpressions = false;
  bool HasAggregateCalcs = false;
  bool HasAvgs = false;
  bool HasStdDevs = false;
  bool HasRunSums = false;
  bool ContainsCalcFields = false;
  bool ContainsNonCalcFields = false;
  // Preparation of a SELECT's aggregates and grouping, after its source tables are open:
  // the select list classified, COUNT(*) resolved, HAVING and GROUP BY checked.
  void PrepareGrouping();
  void SetCalculationType(TVARNEXResultField& field, TVARNEXExprToken* call);
  void AddAggregateHiddenFields(TVARNEXResultField& field);
  // ResolveResultFields' steps for aggregates: the hidden columns appended, an aggregate
  // column's source and result types and name, aggregate expressions over the hidden columns.
  void AppendHiddenResultFields();
  void ResolveAggregateColumn(TVARNEXResultField& field, size_t position);
  void ReplaceAggregatesByFields();
  bool IsSingleRowResult() const;
  bool IsSimpleFunctionResult();
  void ResolveGroupByFields();
  void CheckDistinctFields();
  void ResolveHavingAggregates();
  // OrderByExistingIndex and OrderByIndexPos (255 when no index of the first source table
  // gives the ORDER BY).
  void FindOrderByIndex();
  // The active index of the result cursor and the row producer of a canned result.
  void SelectResultIndex();
  bool ProduceCannedRows();
  bool ExecuteSingleRowAggregate();
  bool ExecuteGrouped();
  bool ExecuteDistinct();
  void AddTopRow(uint8_t* record);
  // TOP n over a result without blob columns, in memory while its rows fit the engine's
  // query memory budget: the n best rows by the primary index's key, then arrival (the rows
  // AddTopRow keeps), written in arrival order by EndTopRows.
  struct TTopRow {
    std::vector<uint8_t> Key, Record;
    uint64_t Arrival = 0;
  };
  struct TTopRows {
    std::vector<TTopRow> Heap;  // a max-heap: the worst kept row first
    std::vector<TTopRow> Spare;
    std::set<std::array<uint8_t, 16>> Hashes;  // of the kept rows, under DISTINCT
    uint64_t Arrivals = 0;
    bool SourceRecordIDs = false;
  };
  std::unique_ptr<TTopRows> TopRowsKept;
  void BeginTopRows();
  void EndTopRows();
  bool KeepTopRow(uint8_t* record);
  // The most rows a finished canned result keeps (-1: no cut).
  int32_t ResultRowLimit() const;
  void PutAggregateEntry(const TVARNEXResultField& field, uint8_t* record);
  // An AVG whose column holds fewer than 64 bits keeps its sum in a hidden LARGEINT column.
  static bool NeedsWideAverageSum(const TVARNEXResultField& field);
  void MergeAggregates(uint8_t* row, uint8_t* group);
  void FinishAveragesAndDeviations(uint8_t* row);
  void CalcAggregateExpressions(uint8_t* row);
  void GetResultFieldValue(void* record, TVARNEXExprToken* fieldToken);
  // After ResolveResultFields and ResolveOrderByFields of a canned result: the ORDER BY
  // index (kept with TOP only), HAVING, GROUP BY and DISTINCT columns.
  void PrepareCannedGrouping();
  // Aggregate calls of the select list and HAVING: each call and the hidden column it reads
  // (filled while classifying); COUNT(*) calls (their argument reads the table's first field).
  std::vector<std::pair<TVARNEXExprToken*, TVARNEXResultField*>> AggregateCallFields;
  std::vector<const TVARNEXExprToken*> CountAllCalls;
  // The HAVING condition as written (for the plan), kept before its calls read result columns.
  std::string HavingText;

  // ---- Query plans (varnexsq_plan.cpp) ----------------------------------------------------
  // Plan lines of nested queries go to the statement's own query (the plan root). Each plan
  // item is wrapped at 80 columns with CR LF (WrapPlanText).
  static std::string WrapPlanText(const std::string& text);
  TVARNEXQueryManager* PlanRoot();
  bool PlanRequested();
  void WritePlanHeader();
  void WritePlanTables();
  void WriteResultSetPlan();
  // The scan expression and, for a canned joined SELECT, the "Join Execution" section.
  void WriteScanAndJoinPlan();
  void WritePlanFooter();
  // "Sub-Query Execution": written by an IN sub-select the first time its filter is built.
  void WriteSubQueryPlan(const TVARNEXExprToken* condition, bool rewritten, TVARNEXOptimizeLevel level, int64_t cost);
  // ---- Merged queries and IN sub-selects (varnexsq_merge.cpp, varnexsq_subselect.cpp) ----
  // Preparation: the merged queries' visible columns against the statement's (count, BLOB
  // columns without ALL, compatible types); 11949 at the offending column.
  void CheckMergeColumns();
  // Combines the merged queries' rows into the result table, left to right, then cuts to
  // TopRows. 11950 when a value does not convert to the statement's column type.
  void MergeResults();
  void AddMergeIndex(TVARNEXMergeType kind);
  void DropMergeIndex();
  // On an IN sub-select: restricts its result cursor to the rows equal to the outer row's
  // tested value of node (the IN or NOT IN node); the first call adds the filter, later
  // calls recompute its constant from the outer row.
  void BuildSubSelectFilter(TVARNEXExprToken* node);
  // After BuildSubSelectFilter: whether the result holds a row equal to the tested value.
  bool SubSelectHasRows();
  // Whether the result holds a row equal to the tested value of node: over a canned result
  // (which stays as it is for the whole execution), or a live one under a SELECT that writes
  // nothing, the answer for a tested field's value is kept for the execution, so each value
  // sets the filter once; otherwise BuildSubSelectFilter and SubSelectHasRows for every
  // outer row.
  bool SubSelectHolds(TVARNEXExprToken* node);
  std::unordered_map<std::string, bool> SubSelectAnswers;
  int32_t SubSelectAnswersRun = -1;
  // The filter tree for BuildSubSelectFilter (a new tree, freed by the cursor).
  TVARNEXExprToken* RewriteSubSelectCondition(TVARNEXExprToken* token);
  // Resolves the sub-select side of an IN (sub-select) of another query: false when
  // the token does not refer to an IN sub-select.
  bool VerifySubSelectField(TVARNEXExprToken* fieldToken);
  // Executions of this query and filter builds of BuildSubSelectFilter since it was made.
  int32_t ExecutionCount = 0;
  int32_t SubSelectFilterBuilds = 0;

  // ---- Statement preparation leftovers (varnexsq_preparation.cpp) ----------------------
  // SELECT @@IDENTITY: one row, "Identity" = the session's last auto-increment value.
  bool ExecuteIdentity();
  // Copies the result (the live source cursor's view, or the result table) with its indexes
  // into NewTableName of NewDatabaseName; progress goes to the statement's OnProgress.
  void SaveResultToTable(const std::string& NewDatabaseName, const std::string& NewTableName, bool SendProgress);
  // The tables named by LASTAUTOINC() and IDENT_CURRENT(): opened at preparation (never
  // live), refreshed at each execution (11950 "Illegal use of ..." for one never opened).
  void OpenExtraTables();
  void RefreshExtraTables();
  // The source table that has the field: of that correlation name when one is given ("*"
  // names the table itself), else the first one in list order ("*": the first table).
  // fieldNum: the field's number (0 for "*"). Null when none.
  TVARNEXSourceTable* FindSourceTable(const std::string& alias, const std::string& fieldName,
                                      uint16_t& fieldNum) const;
  // A live result shows the select list: one mapped field per result column (plain columns
  // read their source field, expression columns are calculated).
  void BuildLiveFieldMapping();

  // The join tree.
  TVARNEXSourceTable* FindJoiningTable(TVARNEXJoinType kind, const TVARNEXSourceTable* target) const;
  bool IsInnerJoinTarget(const TVARNEXSourceTable* table) const;
  bool IsOnOuterSide(TVARNEXJoinType kind, const TVARNEXSourceTable* table) const;
  TVARNEXSourceTable* FindJoinRoot(TVARNEXSourceTable* table) const;
  bool HasTypedJoinTo(const TVARNEXJoin* join, const TVARNEXSourceTable* target) const;
  bool ReachesByJoins(const TVARNEXSourceTable* from, const TVARNEXSourceTable* to) const;
  bool FieldsWithinJoinOrder(TVARNEXExprToken* expression, uint16_t order) const;
  bool CanReorderJoins();
  TVARNEXSourceTable* ReorderToSmallestTable();
  void MakeDrivingTable(TVARNEXSourceTable* table);
  TVARNEXOptimizeLevel RateJoinOptimization();
  bool JoinConditionsValid() const;
  std::string JoinDescription() const;

  // ---- WHERE conditions the first pass made filters ----
  // Of a statement on one table (the second pass then rates them no more); cleared with the
  // filters.
  std::vector<const TVARNEXExprToken*> FilteredWhereConditions;

 private:
  TVARNEXExprParser& P() const;
  TVARNEXExprVerifier& V() const;
  bool IsNested() const { return ParentQuery != nullptr; }
  bool IsMerged() const { return MergeType != TVARNEXMergeType::mtNone; }

  // ---- Shared pieces (varnexsq_querymanager.cpp) --------------------------------------
  [[noreturn]] void Expected(const std::string& what);
  [[noreturn]] void ErrorAt(int32_t line, int32_t column, const std::string& message);
  bool AtSymbol(const char* keyword) const;
  void RequireSymbol(const char* keyword);
  bool SkipSymbol(const char* keyword);
  bool AtName() const;
  std::string ParseName(const std::string& what);
  std::string ParseTableName();
  int32_t ParseInteger();
  void ParseEndOfStatement();
  TVARNEXExprToken* ParseFieldName(uint8_t options);
  TVARNEXSourceTable* AddSourceTable(const std::string& name, int32_t line, int32_t column);
  void CheckDuplicateAlias(TVARNEXSourceTable* table);
  void ParseCorrelation(TVARNEXSourceTable* table, const std::vector<const char*>& stopWords);
  void ParseLocale();
  void ParseEncrypted();

  // ---- Query, data-change and transaction statements ----------------------------------
  void ParseSelect();
  void ParseSelectColumns();
  void ParseFrom(const std::vector<const char*>& stopWords, TVARNEXSourceTable* updateTable);
  void ParseTableReference(const std::vector<const char*>& stopWords, bool updateFirst,
                           TVARNEXSourceTable* updateTable);
  bool AtJoin() const;
  void ParseJoins(TVARNEXSourceTable* source, int& openParentheses);
  void ParseWhere();
  template <class Item>
  void ParseColumnReference(Item& item);
  void ParseUpdateField();
  void ParseGroupBy();
  void ParseHaving();
  void ParseOrderBy();
  void ParseSelectOptions();
  void ParseMergeQueries();
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseCommitClause();
  void ParseJoinOptions();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();

  // ---- Table and index statements (varnexsq_tablegrammar.cpp) --------------------------
  void ParseIfExists();
  void ParseIfNotExists();
  TVARNEXExprToken* ParseColumnName();
  void ParseDataType(TVARNEXCreateField& field, bool required);
  void ParseColumnOptions(TVARNEXCreateField& field);
  std::string ParseConstraintValue(const std::string& what);
  void ParseIndexColumns(TVARNEXCreateIndex& index);
  void ParseIndexOptions(TVARNEXCreateIndex& index);
  void ParsePrimaryKey(TVARNEXCreateIndex& index);
  void ParseTableOptions(bool alter);
  void ParseTextIndex();
  std::string ParseConstantText();
  char ParseCharacter();
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseDropIndex();
  void ParseTableMaintenance();
  void ParseRenameTable();
  void ParseTransfer();

  TVARNEXStatementManager* FOwner;
  bool FParsed = false;
  TVARNEXEvaluateFieldEvent FSourceFieldReader;
  uint16_t FNextOutputOrder = 1;

  // Closes the result when the query manager goes (after its records and nested queries).
  struct TResultCloser {
    TVARNEXQueryManager* Query;
    ~TResultCloser() { Query->CloseResult(); }
  } FResultCloser{this};
};

}  // namespace varnex
