// TVARNEXQuery: a data set that runs SQL text. The text may hold several statements separated
// by ";"; each is scanned for ":name" placeholders, prepared with "?" in their places on a
// statement manager of the query's database and run with the values of Params (same-named
// values reach every statement). The result cursor of a SELECT that ran last becomes the data
// set's cursor; it stays with its statement, which the query frees when it unprepares.
//
// Database use flags: 0 while ExecSQL runs or the query is open, 1 while Prepare holds the
// statement. Clearing the last flag unprepares.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/varnexdb_convert.h"
#include "engine/components/varnexdb_dbdataset.h"
#include "engine/components/varnexdb_params.h"
#include "platform/db/classes.h"
#include "platform/db/datalinks.h"
#include "platform/db/params.h"

namespace varnex {

class TVARNEXStatementManager;
class TVARNEXQuery;

// The link from a detail query to its master data source: a new master record or a master
// that opens runs the open query again with the master's values.
class TVARNEXQueryDataLink : public platform::db::TDetailDataLink {
 public:
  explicit TVARNEXQueryDataLink(TVARNEXQuery* Query) : FQuery(Query) {}
  platform::db::TDataSet* GetDetailDataSet() const override;
  TVARNEXQuery* Query() const { return FQuery; }

 protected:
  void ActiveChanged() override;
  void RecordChanged(platform::db::TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TVARNEXQuery* FQuery;
};

inline constexpr const char* SNoSQLStatement = "No SQL statement available";

enum TAbortAction : std::uint8_t { aaContinue, aaRetry, aaAbort };

class TVARNEXQuery : public TVARNEXDBDataSet {
 public:
  explicit TVARNEXQuery(platform::db::TComponent* Owner = nullptr);
  ~TVARNEXQuery() override;
  const char* ClassName() const override { return "TVARNEXQuery"; }

  // The SQL text; changing it closes and unprepares the query and scans the first statement.
  platform::db::TStringList& SQL() { return *FSQL; }
  // Replaces the lines when their text differs.
  void SetSQL(const platform::db::TStrings& Value);
  TVARNEXParams& Params() { return *FParams; }
  // Copies the values of same-named parameters.
  void SetParams(const TVARNEXParams& Value) { FParams->AssignValues(Value); }
  int ParamCount() const { return FParams->Count(); }
  TVARNEXParam* ParamByName(const std::string& Value) const { return FParams->ParamByName(Value); }
  // The current statement as the statement manager gets it.
  const std::string& Text() const { return FText; }
  TVARNEXStatementManager* StmtHandle() const { return FStmtHandle.get(); }
  platform::db::TStringList& Plan() { return *FPlan; }

  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  void Prepare();
  void UnPrepare();
  // Runs every statement of the text; the query is open afterwards when the last was a SELECT.
  void ExecSQL();
  void Disconnect() override;
  bool SetDatabaseUse(int Flag, bool Value) override;

  bool GeneratePlan = false;
  bool RequestLive = false;
  bool ParamCheck = true;
  std::int32_t MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(std::int32_t Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Sums over the statements of the last run.
  std::int32_t RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }
  bool ResultIsLive() const;
  TSQLStatementType SQLStatementType() const;
  std::string TableName() const;
  const char* EngineVersion() const { return "4.49 Build 4"; }

  using TNotifyEvent = std::function<void(TVARNEXQuery*)>;
  using TAbortProgressEvent = std::function<void(TVARNEXQuery*, std::uint16_t PercentDone, bool& Abort)>;
  using TAbortErrorEvent = std::function<void(TVARNEXQuery*, const std::exception& E, TAbortAction& Action)>;
  TNotifyEvent OnSQLChanged, OnGetParams, BeforeExecute, AfterExecute;
  TAbortProgressEvent OnQueryProgress;
  TAbortErrorEvent OnQueryError;

  // ---- master/detail, saving, table statements' events, transfers, providers
  // The master: parameters not bound by the program take the values of its same-named fields
  // before each SELECT, INSERT, UPDATE or DELETE; a master that moves or opens re-runs an open
  // query.
  platform::db::TDataSource* DataSource() const { return FDataLink->DataSource(); }
  void SetDataSource(platform::db::TDataSource* Value);
  platform::db::TDataSource* GetDataSource() const override { return FDataLink->DataSource(); }
  TVARNEXQueryDataLink& DataLink() { return *FDataLink; }
  // Master fields named by the parameters, and those of them this query has too.
  void GetDetailLinkFields(std::vector<platform::db::TField*>& MasterFields,
                           std::vector<platform::db::TField*>& DetailFields);
  // A canned result (a copy of the rows: joins, grouping, DISTINCT, merges, an ORDER BY no
  // index answers, or no live result asked for) is not modifiable, so no edit of the copy
  // looks saved.
  bool ResultIsCanned() const;
  std::uint32_t LocaleID() const;
  // Copies the open result (its visible rows) into a new table; nothing without a statement
  // or a cursor.
  void SaveToTable(const std::string& NewDatabaseName, const std::string& NewTableName);
  // On the open result's cursor.
  void ImportTable(const std::string& FileToImport, char Delimiter = ',', bool ReadHeaders = false,
                   const std::vector<std::string>* FieldsToImport = nullptr, const std::string& DateFormat = "yyyy-mm-dd",
                   const std::string& TimeFormat = "hh:nn:ss", char DecSeparator = '.');
  void ExportTable(const std::string& ExportToFile, char Delimiter = ',', bool WriteHeaders = false,
                   const std::vector<std::string>* FieldsToExport = nullptr, const std::string& DateFormat = "yyyy-mm-dd",
                   const std::string& TimeFormat = "hh:nn:ss", char DecSeparator = '.');
  void LoadFromStream(platform::db::TStream& SourceStream);
  void SaveToStream(platform::db::TStream& DestStream);

  using TProgressEvent = std::function<void(TVARNEXQuery*, std::uint16_t PercentDone)>;
  using TSteppedProgressEvent = std::function<void(TVARNEXQuery*, const std::string& Step, std::uint16_t PercentDone)>;
  using TLogEvent = std::function<void(TVARNEXQuery*, const std::string& LogMessage)>;
  using TDataLostEvent = std::function<void(TVARNEXQuery*, std::uint8_t Cause, const std::string& ContextInfo,
                                            bool& Continue, bool& StopAsking)>;
  TProgressEvent OnSaveProgress;
  TProgressEvent OnIndexProgress, OnOptimizeProgress, OnAlterProgress, OnImportProgress, OnExportProgress,
      OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

  void PSExecute() override { ExecSQL(); }
  platform::db::TParams* PSGetParams() override;
  void PSSetParams(platform::db::TParams* AParams) override;
  void PSSetCommandText(const std::string& Text) override;
  std::string PSGetTableName() override;
  std::unique_ptr<platform::db::TIndexDef> PSGetDefaultOrder() override;

 protected:
  TVARNEXCursor* AcquireCursor() override;
  bool GetCanModify() override { return TVARNEXDBDataSet::GetCanModify() && !FReadOnly && !ResultIsCanned(); }

 private:
  struct TTextPosition {
    int Pos = 1, Line = 1, Column = 1, LastLine = 1, LastColumn = 1;
  };
  void SQLChanged();
  void ParseStatementText(bool CreateParams);
  bool CreatingParams() const;
  void SetPrepare(bool Value);
  void PrepareSQL(const std::string& SQLText);
  TVARNEXCursor* CheckAndExecute();
  TVARNEXCursor* ExecuteStatements();
  // Runs the prepared statement with the packed values of Params.
  TVARNEXCursor* ExecuteCurrent();
  // Refuses a text with a statement of more placeholders than one statement takes.
  void CheckParamCounts() const;
  // Master/detail.
  friend class TVARNEXQueryDataLink;
  void SetParamsFromMaster();
  void RefreshParams();
  // The statement's hooks by its kind, cleared again by ClearStatementHooks.
  void RouteStatementHooks();
  void ClearStatementHooks();
  TVARNEXDataSet::TProgressHook ProgressOf(const TProgressEvent& Event);

  std::unique_ptr<platform::db::TStringList> FSQL, FPlan;
  std::unique_ptr<TVARNEXParams> FParams;
  std::unique_ptr<TVARNEXStatementManager> FStmtHandle;
  std::string FText;
  TTextPosition FPosition, FSavePosition;
  bool FPrepared = false;
  bool FReadOnly = false;
  bool FUseExistingHandle = false;
  TVARNEXCursor* FExistingHandle = nullptr;
  std::int32_t FMaxRowCount = -1;
  std::int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  std::uint8_t FLastKind = 0;
  std::unique_ptr<TVARNEXQueryDataLink> FDataLink;
  std::unique_ptr<platform::db::TParams> FPSParams;

  // ---- The last text CheckParamCounts passed ----
  mutable std::string FCountedSQL;
};

}  // namespace varnex
