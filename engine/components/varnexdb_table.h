// TVARNEXTable: one table of a database as a data set. Index choice, key search, ranges,
// master/detail, the table's field and index definitions, creating and restructuring the
// table from them, index maintenance and the cursor's table maintenance.
//
// Operations on a closed table use a temporary cursor; each one holds the database through
// a use flag: 3 maintenance and header reads, 4 field definitions, 5 index definitions and
// index maintenance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/varnexdb_dbdataset.h"
#include "engine/components/varnexdb_defs.h"
#include "platform/db/datalinks.h"

namespace varnex {

inline constexpr const char* SMissingTableName = "Missing table name";
inline constexpr const char* SOnePrimaryIndex = "Only one primary index allowed per table";
inline constexpr const char* STooManyFieldDefs = "Too many field definitions (%s), a table holds at most 1024 fields";
inline constexpr const char* STooManyIndexDefs =
    "Too many index definitions (%s), a table holds at most 30 secondary indexes";
inline constexpr const char* SIncompatibleTables = "Source and destination tables are incompatible";
inline constexpr const char* SCircularLinks = "Circular data links are not allowed";

inline constexpr int MaxTableFieldDefs = 1024;

enum TUpdateType : std::uint8_t { utInsert, utUpdate, utDelete };
namespace components {
class TVARNEXRecord;
}

// What the data file's header tells of a table's committed content: every commit and every
// write outside a transaction moves the update stamp (and the time of the last update); the
// counts and last IDs tell a table emptied and filled again up to the same stamp.
struct TVARNEXChangeMark {
  std::int32_t UpdateStamp = 0, RecordCount = 0, LastRecordID = 0, LastAutoIncID = 0, NextFreeRecord = 0,
               NextEndingRecord = 0;
  double LastUpdated = 0;
  bool operator==(const TVARNEXChangeMark&) const = default;
};
inline constexpr int MaxSecondaryIndexDefs = 30;

// The engine's 768-byte definitions from the components' definitions.
void EncodeFieldDefinition(TVARNEXFieldDefinition& Definition, const TVARNEXFieldDef& Def, int FieldNo);

class TVARNEXTable : public TVARNEXDBDataSet {
 public:
  explicit TVARNEXTable(platform::db::TComponent* Owner = nullptr);
  ~TVARNEXTable() override;
  const char* ClassName() const override { return "TVARNEXTable"; }

  // ---- names and options
  const std::string& TableName() const { return FTableName; }
  // A name with a folder sets DatabaseName to the folder ("/data/cust": "/data", "cust").
  void SetTableName(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  std::string EngineVersion() const { return "4.49 Build 4"; }
  bool StoreDefs = false;

  // ---- definitions
  TVARNEXFieldDefs& FieldDefs() { return *FFieldDefs; }
  TVARNEXIndexDefs& IndexDefs() { return *FIndexDefs; }
  void SetFieldDefs(const TVARNEXFieldDefs& Value) { FFieldDefs->Assign(&Value); }
  void SetIndexDefs(const TVARNEXIndexDefs& Value) { FIndexDefs->Assign(&Value); }
  void UpdateIndexDefs() override;
  void GetIndexNames(std::vector<std::string>& List);

  // ---- index selection
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(const std::string& Value) { SetIndex(Value, false); }
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }

  // ---- keys and ranges
  bool FindKey(const std::vector<platform::db::Variant>& KeyValues);
  void FindNearest(const std::vector<platform::db::Variant>& KeyValues);

  // The change mark of the open table as this process knows it: read from the files when a
  // transaction over all tables starts (other writers are then kept out until it ends) and
  // moved by this process's own changes. Two equal marks taken that way mean that nobody
  // changed the table in between. None for a closed or remote table.
  std::optional<TVARNEXChangeMark> ChangeMark() const;

  // ---- keys given as Windows-1252 bytes
  // FindKey with each value as AnsiToUtf8(bytes).
  bool FindAnsiKey(std::span<const std::string_view> KeyBytes);

  void SetKey() { SelectKeyBuffer(0, true); }
  void EditKey() { SelectKeyBuffer(0, false); }
  bool GotoKey();
  void GotoNearest();
  void SetRangeStart() { SelectKeyBuffer(1, true); }
  void SetRangeEnd() { SelectKeyBuffer(2, true); }
  void EditRangeStart() { SelectKeyBuffer(1, false); }
  void EditRangeEnd() { SelectKeyBuffer(2, false); }
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<platform::db::Variant>& StartValues,
                const std::vector<platform::db::Variant>& EndValues);
  bool Ranged() const;
  void GotoCurrent(TVARNEXTable& Table);

  // ---- master/detail
  platform::db::TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  void SetMasterSource(platform::db::TDataSource* Value);
  const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const std::string& Value) { FMasterLink.SetFieldNames(Value); }
  platform::db::TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

  // ---- creating and restructuring
  void CreateTable(std::uint32_t NewLocaleID = 0, std::uint16_t NewUserMajorVersion = 1,
                   std::uint16_t NewUserMinorVersion = 0, bool NewEncrypted = false, const std::string& NewPassword = "",
                   const std::string& NewDescription = "", std::int32_t NewIndexPageSize = 4096,
                   std::int32_t NewBlobBlockSize = 512, std::int32_t NewLastAutoIncValue = -1,
                   const std::string& NewTextIndexFields = "", const std::vector<std::string>* NewTextIndexStopWords = nullptr,
                   const std::string& NewTextIndexSpaceChars = "", const std::string& NewTextIndexIncludeChars = "");
  void AlterTable(std::uint32_t NewLocaleID = 0, std::uint16_t NewUserMajorVersion = 1,
                  std::uint16_t NewUserMinorVersion = 0, bool NewEncrypted = false, const std::string& NewPassword = "",
                  const std::string& NewDescription = "", std::int32_t NewIndexPageSize = 4096,
                  std::int32_t NewBlobBlockSize = 512, std::int32_t NewLastAutoIncValue = -1,
                  const std::string& NewTextIndexFields = "", const std::vector<std::string>* NewTextIndexStopWords = nullptr,
                  const std::string& NewTextIndexSpaceChars = "", const std::string& NewTextIndexIncludeChars = "",
                  bool SuppressBackups = false);

  // ---- indexes
  void AddIndex(const std::string& Name, const std::string& Fields, platform::db::TIndexOptions Options,
                const std::string& DescFields = "", TIndexCompression Compression = icNone,
                bool NoKeyStatistics = false);
  void DeleteIndex(const std::string& Name);
  void DeleteAllIndexes();

  // ---- maintenance
  void DeleteTable();
  void RenameTable(const std::string& NewTableName);
  void EmptyTable();
  void OptimizeTable(const std::string& OptimizeIndexName = "", bool SuppressBackups = false);
  // Verify, repair and upgrade need a closed table; copy and the transfers use the own cursor
  // when open. True: the table was found valid.
  bool VerifyTable();
  bool RepairTable(bool ForceIndexRebuild = false);
  void UpgradeTable();
  void CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName, bool CopyData = true);
  // Null field lists: every field (import with ReadHeaders: the file's header line).
  void ImportTable(const std::string& FileToImport, char Delimiter = ',', bool ReadHeaders = false,
                   const std::vector<std::string>* FieldsToImport = nullptr, const std::string& DateFormat = "yyyy-mm-dd",
                   const std::string& TimeFormat = "hh:nn:ss", char DecSeparator = '.');
  void ExportTable(const std::string& ExportToFile, char Delimiter = ',', bool WriteHeaders = false,
                   const std::vector<std::string>* FieldsToExport = nullptr, const std::string& DateFormat = "yyyy-mm-dd",
                   const std::string& TimeFormat = "hh:nn:ss", char DecSeparator = '.');
  void LoadFromStream(platform::db::TStream& SourceStream);
  void SaveToStream(platform::db::TStream& DestStream);
  void LockTable();
  void UnlockTable();
  bool RecordIsLocked();
  bool TableIsLocked();
  bool LockSemaphore(std::int32_t Value);
  bool UnlockSemaphore(std::int32_t Value);

  // ---- header and state
  bool Exists();
  std::string FullTableName();
  std::int64_t TableSize();
  std::int32_t PhysicalRecordCount();
  std::int32_t IndexPageSize();
  std::int32_t BlobBlockSize();
  std::int32_t LastAutoIncValue();
  std::string VersionNum();
  std::uint16_t UserMajorVersion();
  std::uint16_t UserMinorVersion();
  std::uint32_t LocaleID();
  std::string Description();
  double LastUpdated();
  bool Encrypted();
  std::string TextIndexFields();
  std::vector<std::string> TextIndexStopWords();
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();

  using TSteppedProgressEvent = std::function<void(TVARNEXTable*, const std::string& Step, std::uint16_t PercentDone)>;
  using TProgressEvent = std::function<void(TVARNEXTable*, std::uint16_t PercentDone)>;
  using TDataLostEvent = std::function<void(TVARNEXTable*, std::uint8_t Cause, const std::string& ContextInfo,
                                            bool& Continue, bool& StopAsking)>;
  TProgressEvent OnIndexProgress, OnOptimizeProgress, OnAlterProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  using TLogEvent = std::function<void(TVARNEXTable*, const std::string& LogMessage)>;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TProgressEvent OnCopyProgress, OnImportProgress, OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TDataLostEvent OnDataLost;

  // A record the cache could not apply: CurrentRecord shows it in edit state (changes go back
  // to the cursor); Action starts at uaFail (uaRetry runs the record again).
  using TCachedUpdateErrorEvent =
      std::function<void(TVARNEXTable* Sender, components::TVARNEXRecord& CurrentRecord, const std::exception& E,
                         TUpdateType UpdateType, TUpdateAction& Action)>;
  TCachedUpdateErrorEvent OnCachedUpdateError;

  std::string PSGetTableName() override { return FTableName; }
  std::string PSGetKeyFields() override;
  std::unique_ptr<platform::db::TIndexDef> PSGetDefaultOrder() override;
  std::unique_ptr<platform::db::TIndexDefs> PSGetIndexDefs(platform::db::TIndexOptions IndexTypes) override;
  // Values by field name (unnamed: the index fields in order) become a range of equal start
  // and end; no values cancel the range.
  void PSSetParams(platform::db::TParams* Params) override;
  void PSReset() override;
  void PSSetCommandText(const std::string& Text) override {
    if (!Text.empty()) SetTableName(Text);
  }

 protected:
  TVARNEXCursor* AcquireCursor() override;
  void ApplyIndex() override;
  void InternalOpen() override;
  void InternalInitFieldDefs() override;
  void AddFieldFromDefinition(const TFieldDescription& Description) override;
  void ClearDefs() override;
  void DataEvent(platform::db::TDataEvent Event, intptr_t Info) override;
  void DoOnNewRecord() override;
  bool GetCanModify() override { return TVARNEXDBDataSet::GetCanModify() && !FReadOnly; }
  // Inside a transaction of the database unless one runs: a failed apply changes nothing.
  void ApplyCacheToSource(TVARNEXCursor& Cache, TVARNEXCursor& Source) override;
  // The master moved / went away.
  virtual void MasterChanged();
  virtual void MasterDisabled() { CancelRange(); }

 private:
  TVARNEXCursor* GetTempCursor(bool Open, bool Exclusive);
  void FreeTempCursor(TVARNEXCursor* Cursor);
  // The database use WithCursor holds while its body runs, and how a temporary cursor opens
  // the table: opened (else only its header is read), exclusively.
  enum TDatabaseUseFlag { duMaintenance = 3, duFieldDefinitions = 4, duIndexDefinitions = 5 };
  struct TCursorUse {
    TDatabaseUseFlag Flag = duMaintenance;
    bool Open = false;
    bool Exclusive = false;
  };
  // The own cursor when open, else a temporary one; released when the scope ends.
  template <typename F>
  auto WithCursor(TCursorUse Use, F&& Body) -> decltype(Body(std::declval<TVARNEXCursor&>()));
  std::string GetIndexParams(const std::string& Value, bool FieldsIndex);
  void SetIndex(const std::string& Value, bool FieldsIndex);
  void CheckMasterRange();
  void CheckDefinitionLimits();
  void EncodeIndexDefinition(TVARNEXIndexDefinition& Definition, const std::string& Name, const std::string& Fields,
                             platform::db::TIndexOptions Options, const std::string& DescFields,
                             TIndexCompression Compression, bool NoKeyStatistics);
  void DecodeIndexDefinition(const TVARNEXIndexDefinition& Definition, int Position, std::string& Name,
                             std::string& Fields, platform::db::TIndexOptions& Options, std::string& DescFields,
                             TIndexCompression& Compression, bool& NoKeyStatistics);
  std::uint16_t FieldNumberOf(const std::string& Name);
  // A closed table on a temporary exclusive cursor whose stepped progress and log lines reach
  // the events (verify, repair, upgrade).
  template <typename F>
  auto WithLoggedCursor(const TSteppedProgressEvent& Progress, const TLogEvent& Log, F&& Body)
      -> decltype(Body(std::declval<TVARNEXCursor&>()));
  TVARNEXDataSet::TProgressHook ProgressOf(const TProgressEvent& Event);
  void PutPrimaryFirst(bool Altering);
  void BuildDefinitions(std::vector<TVARNEXFieldDefinition>& Fields, std::vector<TVARNEXIndexDefinition>& Indexes,
                        std::uint8_t& IndexCount, const std::string& TextIndexFields);
  bool FieldsExist(const TVARNEXIndexDef& Def);

  std::unique_ptr<TVARNEXFieldDefs> FFieldDefs;
  std::unique_ptr<TVARNEXIndexDefs> FIndexDefs;
  platform::db::TMasterDataLink FMasterLink{this};
  bool FAddingTableDef = false, FClearingTableDef = false;
  bool FExclusive = false, FReadOnly = false, FFieldsIndex = false;
  std::string FTableName, FIndexName;
  std::unique_ptr<components::TVARNEXRecord> FCacheErrorRecord;
};

}  // namespace varnex
