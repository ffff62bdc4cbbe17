// TVARNEXStatementManager (local side, parsing): owns the expression parser, the verifier
// and the query manager of one SQL statement, and collects the statement's "?"
// parameters in text order. Preparation and execution build on ParseStatement.
//
// ParseStatement loads the text, parses one statement and leaves the parser on the first
// token after it, so a caller splits a script by parsing again with Rest(). Errors raise
// 11949 (VARNEX_SQLPARSE) with the statement's database name, line and column; the
// partly built query manager stays until the next ParseStatement or Reset.
//
// One statement manager belongs to one thread; no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/varnexsq_querymanager.h"
#include "engine/storage/varnexen_database.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprverifier.h"

namespace varnex {

inline constexpr uint16_t VARNEX_SQLPARSE_ERROR = 11949;

class TVARNEXCursor;
class TVARNEXDatabaseManager;
class TVARNEXSessionManager;
struct TVARNEXFieldDefinition;

// Parameters one statement takes at most.
inline constexpr int32_t kMaxStatementParameters = 1024;
std::string MaskSQLSecrets(const std::string& text);

class TVARNEXStatementManager : public TVARNEXDatabaseStatement {
 public:
  explicit TVARNEXStatementManager(std::string databaseName = {});
  ~TVARNEXStatementManager() override;

  // Parses the first statement of text (positions count from lineOffset/columnOffset).
  // Returns its kind code.
  uint8_t ParseStatement(const std::string& text, uint32_t lineOffset = 1, int32_t columnOffset = 1);
  // Frees the query manager and the parameter list.
  void Reset() override;

  TVARNEXExprParser& ExpressionParser() { return *FParser; }
  TVARNEXExprVerifier& ExpressionVerifier() { return *FVerifier; }
  TVARNEXQueryManager* QueryManager() const { return FQueryManager.get(); }
  uint8_t StatementType() const { return FStatementType; }
  // Parameter tokens in text order; owned by the query manager's trees.
  const std::vector<TVARNEXExprToken*>& ConstantParameters() const { return FConstantParameters; }
  void AddConstantParameter(TVARNEXExprToken* token) { FConstantParameters.push_back(token); }
  // Offset of the first token not consumed by the last parse, and the text from there.
  int32_t RestOffset() const { return FParser->TokenStart(); }
  std::string Rest() const;

  // Nesting of queries and join parentheses while parsing (see kMaxQueryNesting).
  void EnterNesting();
  void LeaveNesting() { --FNesting; }

  // ---- The statement's database (local sessions) ----------------------------------------
  // Statements run against this database; its proper name goes into the error texts.
  explicit TVARNEXStatementManager(TVARNEXDatabaseManager* database);
  TVARNEXDatabaseManager* DatabaseManager() const { return FDatabase; }
  TVARNEXSessionManager* SessionManager() const;
  // Parses the first statement of text and prepares it (PrepareQuery); returns its kind.
  uint8_t PrepareStatement(const std::string& text, uint32_t lineOffset = 1, int32_t columnOffset = 1);
  // Runs the prepared statement; RowsAffected of the query manager afterwards.
  void ExecuteStatement();
  // Engine error 11950 (VARNEX_SQLEXEC) with the message, secrets masked.
  [[noreturn]] void ExecuteError(const std::string& message) const;
  // After an execution: its seconds and the rows it affected; the engine's SQL trigger has
  // seen the statement text with its secrets masked.
  double ExecutionTime = 0;
  int32_t RowsAffected = 0;
  // After VERIFY or REPAIR TABLE: the check's result (true: the table was found valid).
  // After REPAIR also the record count the table's header gave before (-1: unreadable) and
  // after the repair, and the copies of the table's files it kept before changing them.
  bool TableValid = true;
  int32_t RecordsBefore = -1, RecordsAfter = -1;
  std::vector<std::string> KeptFiles;
  // Hooks the table statements route their cursor's reports to.
  std::function<void(uint16_t PercentDone)> OnProgress;
  std::function<void(const std::string& Step, uint16_t PercentDone)> OnSteppedProgress;
  std::function<void(uint8_t Cause, const std::string& ContextInfo, bool& Continue, bool& StopAsking)> OnDataLost;
  std::function<void(const std::string& LogMessage)> OnLog;

  // ---- Parameters, results and plans (varnexsq_statementmanager.cpp) --------------------
  // Binds paramCount values (definitions and record buffer as GetStatementParameters
  // describes them) and runs the statement. resultSet: a SELECT's result cursor (the
  // statement's), else null; planText: the plan lines when genPlan. False when a progress
  // handler stopped the statement.
  bool ExecuteStatement(TVARNEXCursor*& resultSet, uint16_t paramCount = 0,
                        const TVARNEXFieldDefinition* paramDefinitions = nullptr,
                        const uint8_t* recordBuffer = nullptr, bool genPlan = false,
                        std::string* planText = nullptr);
  // Describes the N parameters in definitions[0..N-1] ("Param_0", ...; FieldNum i + 1;
  // Offset into recordBuffer, where an indicator byte precedes DataSize value bytes) and
  // returns N. A BLOB value is its 4-byte length and the address of a copy, which is also
  // listed in blobBuffers (std::free them). More than min(maxParams,
  // kMaxStatementParameters) parameters: 11950 before anything is written.
  int32_t GetStatementParameters(TVARNEXFieldDefinition* definitions, int32_t maxParams,
                                 std::vector<uint8_t>& recordBuffer, std::vector<void*>& blobBuffers);
  // Loads the values into the parameter tokens; returns 0.
  int32_t SetStatementParameters(uint16_t paramCount, const TVARNEXFieldDefinition* definitions,
                                 const uint8_t* recordBuffer);
  // The prepared text, secrets masked.
  std::string StatementText() const { return FMaskedStatementText; }
  TVARNEXCursor* ResultCursor() const;
  // Asked for before PrepareStatement (a SELECT only; the others run live and unlimited).
  // Without it a SELECT's result is a copy of the rows.
  bool WantLiveResult = false;
  int32_t MaxNumOfRows = -1;
  // Set by PrepareStatement.
  int32_t ParametersCount = 0;
  bool IsLiveResult = false;
  bool InPlaceResult = false;
  bool SelectAllColumns = false;
  std::string TableName;
  bool GeneratePlan = false;
  // Progress of the row loops of SELECT, INSERT, UPDATE and DELETE; setting abort stops the
  // statement after the current row (ExecuteStatement then returns false).
  std::function<void(int32_t PercentDone, bool& Abort)> OnAbortProgress;

  // ---- Registration with the database and saved results (varnexsq_statementmanager.cpp) --
  // A statement made over a database is in the database's list and holds one use of it
  // until it is freed, so the database is not freed under it; the database's reset resets it
  // (and a session that ends frees its databases' statements).
  // The database's progress, stepped-progress and log handlers.
  void SetEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) override;
  // Copies the executed SELECT's result (indexes and rows) into a table of that database
  // (a directory; empty: the statement's own), replacing one of that name.
  void SaveResultToTable(const std::string& NewDatabaseName, const std::string& NewTableName,
                         bool SendProgress = false);

 private:
  std::string FDatabaseName;
  std::unique_ptr<TVARNEXExprParser> FParser;
  std::unique_ptr<TVARNEXExprVerifier> FVerifier;
  std::unique_ptr<TVARNEXQueryManager> FQueryManager;
  std::vector<TVARNEXExprToken*> FConstantParameters;
  uint8_t FStatementType = 0;
  int FNesting = 0;
  TVARNEXDatabaseManager* FDatabase = nullptr;
  bool FHoldsDatabase = false;
  std::string FStatementText;
  // ---- FStatementText masked, made once per prepared text ----
  std::string FMaskedStatementText;
  // Statement manager: the query manager's settings before PrepareQuery, its results after.
  void BeforePrepare();
  void AfterPrepare();
  // Raises the error being handled again with the statement's secrets masked in its message.
  [[noreturn]] void RaiseMasked() const;
};

// Installs the SQL layer's expression services (statement parameters and IN sub-selects)
// over the services installed before, unless they are installed already. Called by every
// statement manager; callable at any time.
void InstallSQLExprServices();

// The SQL text with the literal after every ENCRYPTED WITH replaced by '***', for every
// text the engine hands out (trigger and plan texts, error messages).
std::string MaskSQLSecrets(const std::string& text);

}  // namespace varnex
