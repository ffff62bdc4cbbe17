// The table cursor: one open view of one table of one database. Every record, index, range,
// lock and table-maintenance operation of the engine goes through a cursor.
//
// Record image (every record buffer):
//
// | offset | size | content                                                   |
// |--------|------|-----------------------------------------------------------|
// |   0    |  1   | status: 0 active, 1 deleted (free slot)                   |
// |   1    |  4   | record number                                             |
// |   5    |  4   | record ID                                                 |
// |   9    |  16  | record hash (MD5)                                         |
// |  25    |  ... | per field: null flag (1 = value) and DataSize value bytes |
//
// Index positions: 0 primary, 1..30 secondary, 31 the text index, 255 physical order (no
// index), 128 while an open has not chosen yet. A sequence number is the 1-based rank of a key
// in its whole index. A bookmark is the 4-byte record number in physical order, else the
// current key of the active index (KeySize bytes).
//
// Index keys (GetKeyValues): per key field a null flag (1 = value) and the field's sortable
// bytes (PutFieldKeyValue); a non-unique index ends with the record ID as 4 big-endian bytes
// with the sign bit flipped. Keys compare as bytes field by field (descending fields flip);
// string fields of a table with a locale compare by its collation, whose version is recorded
// per index when the table is created and checked when it is opened (a changed collation
// would search an index in the wrong order).
//
// Locking frame of every local read: PrepareRead (the table read lock under strict change
// detection, else a comparison of the update stamps), the operation, ReadUnlockTable. A page
// read that finds the table changed by another process makes the walk start again from the
// root (TRestart inside the index layer).
//
// Physical order walks every record slot of the data file, free ones included: a reader that
// wants only live records skips status != 0 itself.
//
// Remote sessions: every operation keeps its IsRemote branch. Creating, opening, closing and
// freeing a cursor (140-170), moving, reading and changing records, searches, ranges, locks
// and record blocks (180-430, 710, 1270-1360) are requests to the server; the other remote
// requests are not built yet and raise 11276 (VARNEX_REMOTECOMMLOST).
//
// Thread safety: a cursor is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/varnexen_blobfile.h"
#include "engine/storage/varnexen_cursorservices.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_datafile.h"
#include "engine/storage/varnexen_filter.h"
#include "engine/storage/varnexen_indexfile.h"
#include "engine/storage/varnexen_tablemanager.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_bitmaps.h"
#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_handles.h"
#include "engine/support/varnexlb_localelist.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

inline constexpr int MaxIndexLevels = 64;
inline constexpr std::uint8_t UnchosenIndexPosition = 128;
inline constexpr std::size_t BookmarkBufferSize = MaxKeyDataSize + 1;
inline constexpr int MaxTableNameChars = 60;
inline constexpr int MaxFieldNameChars = 60;
inline constexpr std::uint32_t MaxMappedRecordSize = 65535;
inline constexpr int MaxPasswordChars = 128;
inline constexpr std::uint8_t MemoSubType = 22;

// Read results of GetNextRecord / GetPriorRecord.
inline constexpr std::uint16_t ReadOK = 0;

// Directions of the re-read and verify steps.
inline constexpr std::uint8_t DirNone = 0, DirForward = 1, DirBackward = 2;
// A blob field's entry in record-block field values.
inline constexpr std::uint32_t RecordBlockBlobEntrySize = 9;

// ---- Options of the cursor's FlushBuffers (the default: every header written, even when the
// table is open exclusively) ----
struct TVARNEXFlushOptions {
  bool EvenWhenExclusive = true;  // write also on an exclusive table (else only header stamps)
  bool AdjustBuffers = false;     // shrink the caches to their settings afterwards
  bool ForceDataHeader = true;    // write the data file's header even when nothing changed
  bool ForceIndexHeader = true;   // write the index file's header even when nothing changed
  bool ForceBlobHeader = true;    // write the blob file's header even when nothing changed
};

class TVARNEXCursor : public TVARNEXDatabaseCursor,
                      public TVARNEXCursorServices,
                      public TVARNEXFilterCursor,
                      public TVARNEXWordSearchSource {
 public:
  // Registers with the database (which owns the cursor from then on).
  TVARNEXCursor(TVARNEXDatabaseManager* Owner, bool NoRemoteCall = false);
  // Leaves the database, then Reset.
  ~TVARNEXCursor() override;

  // ---- Lifecycle and naming --------------------------------------------------------------
  void Reset() override;
  void SetEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) override;
  std::uint32_t RemoteID() const override { return FRemoteID; }

  // 10031 while open. Folder and data extension are stripped, 60 characters kept.
  void SetTableName(const std::string& Value);
  const std::string& TableName() const { return FTableName; }
  void SetErrorTableName(const std::string& Value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  std::string ProperTableName() const { return FErrorTableName.empty() ? FTableName : FErrorTableName; }
  std::string ProperDatabaseName() const { return DatabaseManager->ProperDatabaseName(); }
  bool IsRemote() const override { return DatabaseManager->IsRemote(); }
  bool IsPhysicalNavigation() const { return FIndexPos == PhysicalOrderPosition; }
  std::uint16_t ProgressPercent() const { return DatabaseManager->SessionManager()->ProgressPercent(); }

  // A failure closes the cursor again before it passes on.
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
  void CloseCursor(bool FreeIfTemporary = true);
  bool IsOpen() const { return FIsOpen; }

  // ---- Guards ----------------------------------------------------------------------------
  void CheckExclusive() const;    // 10253
  void CheckNotReadOnly() const;  // 11013
  void CheckNotOpen() const;      // 10031
  // Commits the database's active transaction (structure and maintenance operations).
  void CheckTransaction();

  // ---- Record-buffer accessors (raw record images) ---------------------------------------
  static std::uint8_t GetRecordStatus(const std::uint8_t* RecordBuffer) { return RecordBuffer[0]; }
  static void PutRecordStatus(std::uint8_t Status, std::uint8_t* RecordBuffer) { RecordBuffer[0] = Status; }
  static std::int32_t GetRecordNo(const std::uint8_t* RecordBuffer);
  static void PutRecordNo(std::int32_t Value, std::uint8_t* RecordBuffer);
  static std::int32_t GetRecordID(const std::uint8_t* RecordBuffer);
  static void PutRecordID(std::int32_t Value, std::uint8_t* RecordBuffer);
  static TMD5Digest GetRecordHash(const std::uint8_t* RecordBuffer);
  static void PutRecordHash(const TMD5Digest& Value, std::uint8_t* RecordBuffer);
  std::int32_t GetBlobSignature(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  void PutBlobSignature(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::int32_t Signature,
                        bool UsePhysicalFields);
  void ResetBlobNull(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields);

  // ---- Table properties (open or closed table) -------------------------------------------
  std::int32_t BlobBlockSize();
  std::int32_t BlobBlockBufferSize() { return BlobBlockSize() - 18; }
  std::int32_t IndexPageSize();
  std::int32_t IndexPageBufferSize() { return IndexPageSize() - static_cast<std::int32_t>(PageHeaderSize); }
  std::uint32_t GetLocaleID();
  std::uint16_t UserMajorVersion();
  std::uint16_t UserMinorVersion();
  std::string VersionNum();
  std::int32_t LastAutoIncID();
  // The data header of the table (open: the table manager's copy; closed: read from the
  // file, which must exist and be one of ours: 12036 for another version or signature, 10498
  // when no password fits an encrypted one; versions 0..5 converted). No password is given
  // out.
  TVARNEXDataHeader GetDataHeader();
  std::string Description();
  double LastUpdated();
  bool Encrypted();
  std::int64_t TableSize() const;
  std::int32_t PhysicalRecordsUsed() const { return TableManager->PhysicalRecordsUsed(); }
  std::int32_t PhysicalPagesUsed() const { return TableManager->PhysicalPagesUsed(); }
  std::int32_t PhysicalBlocksUsed() const { return TableManager->PhysicalBlocksUsed(); }
  void SynchLastUpdateStamps();

  // ---- Record, page and block access -------------------------------------------------------
  // False when the table changed on disk (the cursor was refreshed; the caller retries).
  bool GetRecord(std::int32_t RecordNum, bool ReadAhead, bool SetOriginal, TVARNEXRecord*& Record,
                 int Direction);
  // Copies the record into RecordBuffer (RecordSize bytes); one retry after a change.
  void ReadRecord(std::int32_t RecordNum, bool ReadAhead, bool SetOriginal, std::uint8_t* RecordBuffer,
                  int Direction);
  void PutRecord(TVARNEXRecord* Record) { TableManager->PutRecord(Record); }
  TVARNEXRecord* AllocateRecord();
  void ReleaseRecord(TVARNEXRecord* Record);
  TVARNEXPage* GetPage(std::int32_t PageNum);
  TVARNEXPage* GetTextPage(std::int32_t PageNum);
  void PutPage(TVARNEXPage* Page) { TableManager->PutPage(Page); }
  TVARNEXPage* AllocatePage();
  TVARNEXPage* AllocateTextPage();
  void ReleasePage(TVARNEXPage* Page);
  // False and Retry false: empty index; false and Retry true: start again. 8965 for a root of
  // another type or without keys.
  bool GetRootPage(TVARNEXPage*& Page, bool& Retry);
  // The root page, nullptr for an empty index; TRestart when the table changed meanwhile.
  TVARNEXPage* RootPageOrRestart();

  // False when the table changed on disk. ReadAheadBlocks is kept for the read-ahead count.
  bool GetBlock(std::int32_t BlockNum, bool ReadAhead, TVARNEXBlock*& Block, std::int32_t ReadAheadBlockCount);
  void PutBlock(TVARNEXBlock* Block) { TableManager->PutBlock(Block); }
  TVARNEXBlock* AllocateBlock();

  // ---- Header values of the open table ------------------------------------------------------
  std::int32_t GetNextFreePageNumber() const { return TableManager->GetNextFreePageNumber(); }
  void SetNextFreePageNumber(std::int32_t Value) { TableManager->SetNextFreePageNumber(Value); }
  std::int32_t GetNextFreeBlockNumber() const { return TableManager->GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(std::int32_t Value) { TableManager->SetNextFreeBlockNumber(Value); }
  std::int32_t GetRootPageNumber() const { return TableManager->GetRootPageNumber(FIndexPos); }
  void SetRootPageNumber(std::int32_t Value) { TableManager->SetRootPageNumber(FIndexPos, Value); }
  // Both reload the key description when Position is the active index.
  void SetIndexDefinition(int Position, const TVARNEXIndexDefinition& Definition);
  void UpdateIndexDefinition(int Position, const TVARNEXIndexDefinition& Definition);
  TVARNEXTableManager::THeaderValidity RepairHeaders(bool VerifyOnly) { return TableManager->RepairHeaders(this, VerifyOnly); }

  // ---- Change detection -------------------------------------------------------------------
  bool PerformChangeDetection() const;
  void CheckForChanges();
  void PrepareRead();
  void ForceRefresh();
  void Refresh();

  // ---- Field mapping ------------------------------------------------------------------------
  // 9492 above 1024 fields; 9477 when the mapped record would exceed 65535 bytes.
  void SetFieldMapping(std::uint16_t NewNumberOfFields, const std::vector<TVARNEXFieldDefinition>& Definitions);
  void SetDefaultFieldMapping();

  // ---- Table creation and maintenance ------------------------------------------------------
  // Definitions: Fields[0..NumberOfFields-1]; Indexes[0] primary, [1..NumberOfIndexes]
  // secondary, [31] the text index (the vector is grown to 32). The checks complete the
  // caller's definitions (trimmed names, sizes, offsets) even when a later one fails. A
  // failed create leaves no file behind.
  void CreateTable(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion, std::uint16_t NewUserMinorVersion,
                   bool NewEncrypted, const std::string& NewPassword, const std::string& NewDescription,
                   std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncID,
                   const TVARNEXLocaleStringList* NewTextIndexStopWords, const TVARNEXCharSet& NewTextIndexSpaceChars,
                   const TVARNEXCharSet& NewTextIndexIncludeChars, bool OverwriteExisting,
                   std::uint16_t NumberOfFields, std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                   std::uint8_t NumberOfIndexes, std::vector<TVARNEXIndexDefinition>& IndexDefinitions,
                   bool LeaveOpen);
  void VerifyTableDefinition(bool NewEncrypted, const std::string& NewPassword, std::uint32_t NewLocaleID,
                             std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                             std::uint16_t NumberOfFields, std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                             std::uint8_t NumberOfIndexes, std::vector<TVARNEXIndexDefinition>& IndexDefinitions);
  void VerifyFieldDefinitions(bool AssignOffsets, std::uint16_t NumberOfFields, bool AllowExpressionFields,
                              std::vector<TVARNEXFieldDefinition>& FieldDefinitions);
  void VerifyIndexDefinitions(std::int32_t NewIndexPageSize, std::vector<TVARNEXIndexDefinition>& IndexDefinitions,
                              std::uint8_t NumberOfIndexes, const std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                              std::uint16_t NumberOfFields);
  // On a closed table (exclusive, writable). Field definitions carry the number of the old
  // field they continue; old fields without one are removed. Records or values that cannot
  // be carried over go through OnDataLost (Continue starts true) and the log; a stop leaves
  // the table as it was.
  void AlterTable(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion, std::uint16_t NewUserMinorVersion,
                  bool NewEncrypted, const std::string& NewPassword, const std::string& NewDescription,
                  std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncID,
                  const TVARNEXLocaleStringList* NewTextIndexStopWords, const TVARNEXCharSet& NewTextIndexSpaceChars,
                  const TVARNEXCharSet& NewTextIndexIncludeChars, bool SuppressBackups, bool SendProgress,
                  bool SendDataLost, std::uint16_t NumberOfFields,
                  std::vector<TVARNEXFieldDefinition>& FieldDefinitions, std::uint8_t NumberOfIndexes,
                  std::vector<TVARNEXIndexDefinition>& IndexDefinitions);
  // On a closed table (exclusive, writable): the live records rewritten in the order of the
  // index (empty name: the primary index) into new files that replace the old ones, which are
  // kept under the backup names unless suppressed. Result: the records copied.
  std::int32_t OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups, bool SendProgress);
  std::int32_t CopyToNewTable(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                              std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
                              const std::string& NewDescription, std::int32_t NewIndexPageSize,
                              std::int32_t NewBlobBlockSize, std::int32_t LastAutoInc,
                              const TVARNEXLocaleStringList& StopWords, const TVARNEXCharSet& SpaceChars,
                              const TVARNEXCharSet& IncludeChars, std::uint16_t NumberOfFields,
                              std::vector<TVARNEXFieldDefinition>& FieldDefinitions, std::uint8_t NumberOfIndexes,
                              std::vector<TVARNEXIndexDefinition>& IndexDefinitions,
                              const std::vector<std::int32_t>* Order, bool SuppressBackups, bool SendProgress,
                              bool SendDataLost);
  // 11013 when another session or process has the table open.
  void DeleteTable();
  void RenameTable(const std::string& NewTableName);
  void EmptyTable();
  void EmptyIndex() { TableManager->EmptyIndex(); }
  void InternalBackupTable();
  void InternalRestoreTable(TVARNEXDatabaseManager* ActualDatabaseManager, const std::string& ActualTableName);
  void InternalBackupIndex(TVARNEXDatabaseManager* TempDatabaseManager) { TableManager->InternalBackupIndex(TempDatabaseManager); }
  void InternalRestoreIndex(TVARNEXDatabaseManager* TempDatabaseManager, bool RemoveOnly, bool RemoveBackup) {
    TableManager->InternalRestoreIndex(TempDatabaseManager, RemoveOnly, RemoveBackup);
  }
  static std::int32_t GetMaxPageSize(std::uint16_t NumberOfFields, std::vector<TVARNEXFieldDefinition> FieldDefinitions,
                                     std::uint8_t NumberOfIndexes, std::vector<TVARNEXIndexDefinition> IndexDefinitions);
  static bool FieldDefinitionChanged(const TVARNEXFieldDefinition& Current, const TVARNEXFieldDefinition& New);
  bool IndexDefinitionChanged(const TVARNEXIndexDefinition& Current, const TVARNEXIndexDefinition& New,
                              const std::vector<TVARNEXFieldDefinition>& NewFieldDefinitions,
                              std::uint16_t NewFieldCount);
  void RenumberIndexKeyFields(TVARNEXIndexDefinition& Definition);
  void RenumberDefinitions();

  // ---- Text indexing parameters ----------------------------------------------------------
  void GetTextIndexParams();
  const TVARNEXLocaleStringList& TextStopWords();
  TVARNEXCharSet TextSpaceChars();
  TVARNEXCharSet TextIncludeChars();
  void ReadTextIndexParams();
  void SetTextIndexParams(const TVARNEXLocaleStringList* StopWords, const TVARNEXCharSet& SpaceChars,
                          const TVARNEXCharSet& IncludeChars);
  void WriteTextIndexParams();
  bool TextParamsDirty() const { return FTextParamsDirty; }
  // Request payload: count (or -1 without a list), the words, both sets as member strings.
  static std::vector<std::string> PackTextIndexParams(const TVARNEXLocaleStringList* StopWords,
                                                      const TVARNEXCharSet& SpaceChars,
                                                      const TVARNEXCharSet& IncludeChars);
  std::int32_t GetTextParamsRoot() const { return TableManager->GetDataRootPageNumber(TextIndexSlot); }
  void SetTextParamsRoot(std::int32_t Value) { TableManager->SetDataRootPageNumber(TextIndexSlot, Value); }

  // ---- Index keys and search ---------------------------------------------------------------
  void GetKeyValues(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer);
  int CompareKeys(const void* A, const void* B, int CompareLength) override;

  // ---- Key comparison without the virtual call (the tree walks) ----------------------------
  // As CompareKeys. Keys whose fields all order as bytes, ascending, compare as one run.
  int CompareIndexKeys(const void* A, const void* B, int CompareLength) {
    const int n = CompareLength <= 0 || CompareLength > FKeySize ? FKeySize : CompareLength;
    if (FIndexPos != TextIndexSlot && !FKeyAnyDescending && (FLocaleID == 0 || !FKeyAnyString)) {
      const int c = n > 0 ? std::memcmp(A, B, static_cast<std::size_t>(n)) : 0;
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return CompareFieldKeys(A, B, n);
  }
  // Field by field, over Length bytes (at most the key size).
  int CompareFieldKeys(const void* A, const void* B, int Length);
  // Whether two whole keys of the current index compare equal exactly when their bytes are
  // equal (no locale text and not the text index).
  bool KeysEqualAsBytes() const { return FIndexPos != TextIndexSlot && (FLocaleID == 0 || !FKeyAnyString); }
  bool CompareCurrentRecordToKey(const std::uint8_t* Key, int CompareLength);
  void PadKeyLow(std::uint8_t* Key, int Length);
  void PadKeyHigh(std::uint8_t* Key, int Length);
  // Bytes of the first FieldCount key fields plus PartialLength + 1 of the next string.
  int PartialKeyLength(int FieldCount, int PartialLength = -1) const;
  bool FindKey(const std::uint8_t* Key, bool Nearest, bool KeepBOFEOF, int CompareLength = 0);
  bool FindExactKey(const std::uint8_t* Key);
  bool PositionOnKey(const std::uint8_t* Key, bool& Restart);
  void MoveToFirst();
  void MoveToLast();
  void MoveBy(std::int32_t Count);
  void MoveToSequenceNumber(std::int32_t RecordNum);
  void RepositionByKey();
  void RepositionPhysical();
  void CalcRangeSequenceNumbers();
  void SetBeginKey(const std::uint8_t* Key, int Length);
  void SetEndKey(const std::uint8_t* Key, int Length);
  void ActivateRange();
  void ClearRange();
  bool SearchKey(const std::uint8_t* Key);
  bool KeyExists(const std::uint8_t* Key) { return SearchKey(Key); }
  [[noreturn]] void RaiseKeyViolation();
  void AddIndexKey(const std::uint8_t* Key, std::int32_t RecordNumber);
  void DeleteIndexKey(const std::uint8_t* Key);
  void ReplaceIndexKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey, std::int32_t RecordNumber);
  bool FindKeyForRecord(const std::uint8_t* Key, std::int32_t RecordNumber);
  // First key and key count of the subtree as the parent expects them (null / -1: unchecked).
  bool VerifyIndexPage(std::int32_t PageNumber, const std::uint8_t* ExpectedFirstKey, std::int64_t ExpectedKeyCount);
  std::int32_t CountConsecutiveRecords(TVARNEXPage& Page, int Position, std::int32_t Limit, int Direction);
  void SetKeyBitsUpTo(TVARNEXPage& Page, int Position, TVARNEXSparseBitmap& Bitmap, const std::uint8_t* UpperKey);
  void SetToEmpty();
  // Keys of the range [Begin, End] of the active index (the cursor does not move).
  std::int32_t CountKeysInRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey);

  // ---- Navigation --------------------------------------------------------------------------
  void SetToBegin();
  void SetToEnd();
  // 0, or 8706 / 8705 with RecordBuffer zero-filled.
  std::uint16_t GetNextRecord(std::uint8_t* RecordBuffer);
  std::uint16_t GetPriorRecord(std::uint8_t* RecordBuffer);
  bool SetToRecordNumber(std::int32_t Value);
  void RefreshCurrentRecord(std::uint8_t Direction);
  void VerifyCurrentRecord(std::uint8_t Direction);
  void RepositionCurrentRecord();
  void SetCurrentRecord(std::int32_t RecNumber);
  void RefreshRangeAndFilters();
  void CheckError(std::uint16_t ErrorCode, const std::string& ErrorMsg);
  void VerifyBookmarkPosition(const std::uint8_t* Bookmark, bool WasBOF, bool WasEOF);
  std::int32_t RecordNumber() const;
  std::int32_t PhysicalRecordNumber() const;
  std::int32_t RecordCount() const;
  std::int32_t TotalRecordCount() const { return TableManager->RecordCount(); }
  void SetTotalRecordCount(std::int32_t Value) { TableManager->SetRecordCount(Value); }
  void IncRecordCount() { TableManager->IncRecordCount(); }
  void DecRecordCount() { TableManager->DecRecordCount(); }
  bool InTransaction() const { return TableManager && TableManager->InTransaction(); }
  // A failed write is undone step by step in memory: inside a transaction, and on a session's
  // private temporary table, which nobody else opens (its writes reach the file only when its
  // cache is full, and its file is dropped with it).
  bool UndoesWritesInMemory() const {
    return InTransaction() || (TableManager && TableManager->Exclusive && TableManager->Temporary && !IsRemote());
  }
  std::int32_t GetReadAheadCount(std::int32_t MaxRecords, int Direction) override;

  // ---- Bookmarks ---------------------------------------------------------------------------
  std::uint16_t BookmarkSize() const { return IsPhysicalNavigation() ? 4 : FKeySize; }
  void GetBookmark(std::uint8_t* Bookmark);
  void ClearBookmark(std::uint8_t* Bookmark) const;
  int CompareBookmarks(const std::uint8_t* First, const std::uint8_t* Second);
  bool SetToBookmark(const std::uint8_t* Bookmark, bool NearSet, bool SuppressChangeDetection = false);
  void SetToCursor(TVARNEXCursor& SourceCursor);
  std::uint8_t* GetCurrentRecordBuffer() { return CurrentRecord ? CurrentRecord->Buffer() : nullptr; }

  // ---- Field and index definitions ----------------------------------------------------------
  TVARNEXFieldDefinition* GetFieldDefinition(std::uint16_t FieldNum);
  TVARNEXFieldDefinition* GetFieldDefinitionByPos(int FieldIndex);             // 9985
  TVARNEXFieldDefinition* GetFieldDefinitionByNumber(std::uint16_t FieldNum);  // 9985
  TVARNEXFieldDefinition* GetFieldDefinitionByName(const std::string& Name);   // 9985
  bool FieldExists(const std::string& Name) const;
  void UpdateFieldDefinitionByPos(int FieldIndex, const TVARNEXFieldDefinition& Definition);
  TVARNEXFieldDefinition* GetPhysicalFieldDefinition(std::uint16_t FieldNum);
  TVARNEXFieldDefinition* GetPhysicalFieldDefinitionByNumber(std::uint16_t FieldNum) {
    return TableManager->GetFieldDefinitionByNumber(FieldNum);
  }
  TVARNEXFieldDefinition* GetPhysicalFieldDefinitionByPos(int FieldIndex) {
    return TableManager->GetFieldDefinitionByPos(FieldIndex);
  }
  TVARNEXFieldDefinition* GetPhysicalFieldDefinitionByName(const std::string& Name) {
    return TableManager->GetFieldDefinitionByName(Name);
  }
  std::uint16_t GetPhysicalFieldNumber(const std::string& Name) { return TableManager->GetFieldNumber(Name); }
  TVARNEXFieldDefinition* GetPhysicalFieldDefinitionForFieldName(const std::string& Name);
  TVARNEXIndexDefinition* GetIndexDefinition(int Position) { return TableManager->GetIndexDefinition(Position); }
  std::uint16_t FieldCount() const { return FFieldCount; }
  std::uint32_t RecordSize() const { return FRecordSize; }
  std::uint16_t PhysicalFieldCount() const { return TableManager->FieldCount(); }

  // ---- Buffers -------------------------------------------------------------------------------
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
  void FlushBuffers(const TVARNEXFlushOptions& Options);
  void FlushOSBuffers();

  // ---- Locks ---------------------------------------------------------------------------------
  // No effect on a table open exclusively or marked read-only.
  void LockRecord(std::int32_t RecordToLock);      // 0: the current record; 10258
  void UnlockRecord(std::int32_t RecordToUnlock, bool NoRemoteCall = false);  // 10242
  void LockTable();    // 10241
  void UnlockTable();  // 10242
  void ReadLockTable();
  void ReadUnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  bool LockTableForRead();
  bool RecordIsLocked();
  bool TableIsLocked() const { return TableManager && TableManager->TableIsLocked(); }
  bool LockSemaphore(std::int32_t Number);
  bool UnlockSemaphore(std::int32_t Number);

  // ---- Active index ----------------------------------------------------------------------------
  std::uint8_t IndexPos() const { return FIndexPos; }
  const std::string& IndexName() const { return *FIndexName; }
  // Inside the locking frame: range cleared, key definition loaded, range and filters
  // refreshed, the current record found again.
  void SetIndexPos(std::uint8_t Position);
  // 10022 for a name no index has.
  void SetIndexName(const std::string& Name);
  // Makes the position active without repositioning.
  void SwitchIndexPos(std::uint8_t Position);
  void LoadKeyDefinition();
  std::uint8_t IndexCount() const { return TableManager->IndexCount(); }
  bool AutoPrimaryIndex() const { return TableManager->AutoPrimaryIndex(); }
  bool IndexExists(const std::string& Name) const { return TableManager->IndexExists(Name); }

  // ---- Index maintenance (varnexcu_indexmaint.cpp) ------------------------------------------
  // Exclusive and writable. Built over every live slot; a duplicate key on a unique index is
  // 9729 unless SuppressKeyViolation (the record is given up) or the data-lost callback
  // answers to continue (the record is given up and logged). A stopped build restores the
  // index file byte for byte and raises the error.
  void AddPrimaryIndex(const TVARNEXIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                       bool SendProgress, bool SendDataLost);
  void AddSecondaryIndex(const TVARNEXIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                         bool SendProgress, bool SendDataLost);
  void DeleteIndex(const std::string& DeleteIndexName);  // 10022
  void DeleteIndexByPos(std::uint8_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions);
  void DeleteAllIndexes();
  // Depth first, CR LF line ends; "" for an empty index.
  std::string DumpIndex(std::int32_t IndexPosToDump);
  void GetIndexSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount, std::int64_t& InternalSpace,
                          std::int32_t& ExternalCount, std::int64_t& ExternalSpace, std::int64_t& KeyCount);
  void GetIndexFreeSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount, std::int64_t& InternalSpace,
                              std::int32_t& ExternalCount, std::int64_t& ExternalSpace);
  // Counts every live record again and gives it its primary key.
  void LoadPrimaryIndexKeys();

  // ---- Verification and repair (varnexcu_repair.cpp) ---------------------------------------
  // On a closed table opened exclusively (repair also writable). Every finding goes to OnLog
  // when SendLog, the phases to OnSteppedProgress when SendProgress. Result: the table was
  // found valid. Verification writes nothing: FixBlobSignatures and RecoverDeletedRecords act
  // only in repair, which rebuilds the free record chain from the slots that stay deleted.
  bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog, bool ForceIndexRebuild,
                   bool RecoverDeletedRecords);
  // One blob of one record against BlockOffsetBitmap; repair cuts what it cannot follow.
  bool VerifyBlobChain(bool VerifyOnly, std::int32_t& FirstBlock, bool FixBlobSignatures, std::int32_t RecordID,
                       std::int32_t PhysicalRecordNumber, std::int32_t Signature);
  // Bytes of the blocks the blobs of every slot need, plus the free block chain (open table).
  std::int64_t GetBlobSpaceUsed();
  TVARNEXSparseBitmap RecordIDBitmap{false}, BlockOffsetBitmap{false};

  // ---- Field values and record images (varnexcu_record.cpp) ---------------------------------
  // The internal fields RecordIDFieldNum / RecordHashFieldNum have no null flag. A blank
  // field's value bytes are zero. PutField: strings trimmed (not CHAR), cased, '' stored as
  // blank; booleans 0/1; a null FieldBuffer stores blank; expression fields only with
  // WriteToExpressions.
  void GetField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, void* FieldBuffer, bool& IsBlank);
  void GetPhysicalField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, void* FieldBuffer, bool& IsBlank);
  void PutField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, const void* FieldBuffer,
                bool WriteToExpressions = false, bool BlobEmpty = false);
  void PutPhysicalField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, const void* FieldBuffer,
                        bool BlobEmpty = false);
  std::uint32_t PhysicalRecordSize() const { return TableManager->RecordSize(); }
  std::uint16_t BlobFieldCount() const { return TableManager->BlobFieldCount(); }
  void ClearRecord(std::uint8_t* RecordBuffer) const;
  // Cleared, then every non-blob field's default (CURRENT_GUID/DATE/TIME/TIMESTAMP keywords).
  void InitRecord(std::uint8_t* RecordBuffer);
  void CheckRecordValidity(const std::uint8_t* RecordBuffer);  // 9732, 9730, 9731
  void SetAutoIncFields(std::uint8_t* RecordBuffer, bool Increment);
  void SetRecordID(std::uint8_t* RecordBuffer, bool Increment);
  // Bytes 25..end; on blob tables and results without blob and hidden fields.
  TMD5Digest CalcRecordHash(const std::uint8_t* RecordBuffer);
  // The record whose bytes 25..end the hash covers: RecordBuffer itself, or on blob tables and
  // results Scratch (PhysicalRecordSize bytes) filled with the fields that are neither blobs
  // nor hidden, on zeros.
  const std::uint8_t* HashedRecordImage(const std::uint8_t* RecordBuffer, std::uint8_t* Scratch);
  // Digests[k] = CalcRecordHash(Records[k]) for k < Count, hashed side by side (MD5BufferBatch).
  void CalcRecordHashes(const std::uint8_t* const* Records, TMD5Digest* Digests, std::size_t Count);
  // Changed or deleted by another: a free slot, another hash, another record ID or another
  // blob signature.
  bool ChangedSince(const std::uint8_t* Expected, const std::uint8_t* Stored);

  // ---- Record changes (varnexcu_record.cpp) -------------------------------------------------
  // 0, 8705, 8706 or 8709; with LockIt the edit starts (lock under the pessimistic protocol,
  // change test: 8708, 10258).
  std::uint16_t GetCurrentRecord(std::uint8_t* RecordBuffer, bool LockIt);
  std::uint16_t CloneCurrentRecord(std::uint8_t* RecordBuffer);
  // All or nothing: after a failure the files and the cursor's table state are as before.
  void AppendRecord(std::uint8_t* RecordBuffer, bool RefreshFilter = true, bool SetRecordHash = true,
                    bool SkipKeyChecks = false, bool SkipAutoInc = false, bool CopyRecordNo = false);
  void ModifyRecord(std::uint8_t* RecordBuffer, bool UnlockIt = true, bool RefreshFilter = true,
                    bool SkipKeyChecks = false);
  void DeleteRecord(std::uint8_t* RecordBuffer, bool RefreshFilter = true);
  void CancelRecord();
  // How often the error hook's retry answer runs a write again before the error propagates.
  std::uint32_t ErrorRetryLimit = 16;
  // Called right after the slot of a record change is written (fault tests).
  std::function<void()> OnAfterSlotWrite;

  // ---- Blob access (varnexcu_blob.cpp) -----------------------------------------------------
  // Modes: 0 and 1 read, 2 read and write, 3 a copy (never written back). Opening the field of
  // a record buffer that holds an open handle shares that buffer. The field holds the
  // negated handle while the buffer is open, and is null exactly when the blob is empty.
  // Returns the size. 9998 for a stale handle, 8708 when the record went, 8963, 8711.
  std::uint32_t OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::uint8_t Mode,
                         bool UsePhysicalFields = false, bool SystemBlob = false, bool NoRemoteCall = false);
  void FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields = false,
                bool SystemBlob = false);  // 10030
  // The bytes copied.
  std::uint32_t GetBlob(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, std::uint32_t Offset, void* Buffer,
                        std::uint32_t ReadBytes, bool UsePhysicalFields = false);
  // Mode 2 only (other modes: nothing happens).
  void PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::uint32_t Offset, const void* Buffer,
               std::uint32_t WriteBytes, bool UsePhysicalFields = false);
  void TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::uint32_t NewBytes,
                    bool UsePhysicalFields = false);
  std::uint32_t GetBlobSize(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, bool UsePhysicalFields = false);
  bool ValidBlobHandle(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, bool UsePhysicalFields = false);
  TVARNEXBlobBuffer* FindBlobBuffer(std::uint32_t Handle);  // 10030
  std::uint32_t GetBlobHandle(std::int32_t FieldValue);       // 10030
  void DeleteAllBlobs(std::uint8_t* RecordBuffer);
  void CopyBlobBlocks(const std::uint8_t* SourceRecordBuffer, std::uint8_t* DestRecordBuffer, bool UsePhysicalFields);
  void UpdateBlobSignatures(std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  bool WriteDirtyBlobs();
  // Reused: the image whose chains a buffer without a first block takes over.
  void UpdateBlobBlocks(std::uint8_t* RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields,
                        const std::uint8_t* Reused = nullptr);
  void ReleaseBlobHandles(std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  void CancelAllBlobs(std::uint8_t* RecordBuffer);
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false);
  void CreateBlobCopies(std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  std::size_t OpenBlobCount() const;

  // ---- Searches by value and ranges (varnexcu_find.cpp) -------------------------------------
  // Partial (fewer fields, a non-unique index, or a partial length): the cursor ends on the
  // nearest record; a full exact search that misses leaves the position unchanged.
  bool Find(bool KeyProvided, const std::uint8_t* Buffer, int SearchFieldCount, bool IsSoftSeek,
            std::uint16_t PartialLength, std::uint8_t* NewRecordBuffer);
  bool ExactFind(const std::uint8_t* Buffer, std::uint8_t* NewRecordBuffer);
  bool CompareFind(const std::uint8_t* Buffer, int SearchFieldCount);
  // Through an index the fields start (same case-insensitivity), else a scan of the view;
  // a miss keeps the position.
  bool Locate(std::uint16_t NumberOfFields, const std::uint16_t* Fields, const std::uint8_t* RecordBuffer,
              bool IsCaseInsensitive, std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer);
  bool IndexAvailableForFields(std::uint16_t NumberOfFields, const std::uint16_t* Fields, bool IsCaseInsensitive,
                               bool MatchDescending, std::uint8_t& AvailableIndexPos);
  bool CompareIndexDefinitions(const TVARNEXIndexDefinition& First, const TVARNEXIndexDefinition& Second,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch);
  // Field counts 1..KeyFieldCount-1 (or any count on a non-unique index, 0 = all) pad the
  // begin key low and the end key high; a null buffer is an all-zero key.
  void SetRange(bool KeysProvided, const std::uint8_t* BeginBuffer, int BeginFieldCount, const std::uint8_t* EndBuffer,
                int EndFieldCount);
  void ResetRange();

  // ---- Record blocks (varnexcu_recordblock.cpp) --------------------------------------------------
  // RecordsBuffer / BookmarksBuffer: NumRecords slots of RecordSize / BookmarkSize bytes. The
  // reading blocks return 0, or 8706 / 8705 at the end of the view (never raised), with
  // NumRecords the slots filled, in cursor order from slot 1.
  std::uint16_t ReadFirstRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                     std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadNextRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                    std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadPriorRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                     std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadLastRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                    std::uint8_t* BookmarksBuffer);
  // Slot 1 holds record number ReadOffset.
  std::uint16_t ReadAbsoluteRecordBlock(std::int32_t ReadOffset, std::int32_t& NumRecords,
                                        std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer);
  // ReadOffset 0 starts with the bookmark's record, 1 with the one after it; a bookmark not
  // found gives 0 slots and 8706.
  std::uint16_t ReadBookmarkRecordBlock(std::int32_t ReadOffset, const std::uint8_t* Bookmark, bool ResetPosition,
                                        std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                        std::uint8_t* BookmarksBuffer);
  // Per slot: status 0 (read), 1 with 8708 (not found), 2 with the error code.
  void RefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer);
  // The field-value block of the add and update blocks: per logical field a non-blob field's
  // null flag (1 = value) and DataSize bytes, a blob field's 9-byte entry (flag, length, four
  // address bytes sent as 0). In process the data of each blob field travels beside its entry,
  // one TRecordBlockBlob per blob field in field order; an entry longer than its data is 10029.
  struct TRecordBlockBlob {
    const void* Data = nullptr;
    std::uint32_t Length = 0;
  };
  std::size_t RecordBlockValuesSize();
  // The record image's status bytes carry the result (0 with the record number, 1 with 8708,
  // 2 with the error code); nothing is raised for the record's own failure.
  void AddRecordBlock(std::int32_t& RecordsAdded, const std::uint8_t* ParamRecordBuffer, std::size_t ParamSize,
                      const std::vector<TRecordBlockBlob>& BlobData, std::uint8_t* RecordBuffer,
                      std::uint8_t* BookmarkBuffer);
  void UpdateRecordBlock(std::int32_t& RecordsUpdated, const std::uint8_t* ParamRecordBuffer, std::size_t ParamSize,
                         const std::vector<TRecordBlockBlob>& BlobData, std::uint8_t* RecordBuffer,
                         std::uint8_t* BookmarkBuffer);
  // Per slot: status 1 with the record number (deleted), 1 with 8708, 2 with the error code.
  void DeleteRecordBlock(std::int32_t NumRecords, std::int32_t& RecordsDeleted, std::uint8_t* RecordsBuffer,
                         std::uint8_t* BookmarksBuffer);

  // ---- Upgrade of older table versions (varnexcu_upgrade.cpp) ----------------------------------
  // On a closed table (exclusive, writable): versions 0..5 are converted to the current
  // version, the old files kept under the upgrade extensions. A current or newer table is left
  // alone with a log line. Damaged old files raise before any file is renamed.
  void UpgradeTable(bool SendProgress, bool SendLog);
  // A default, minimum or maximum text of an old table (dates, times and numbers in the form of
  // the table locale's Settings) in today's form; texts that do not convert stay as they are.
  static void UpgradeValueText(const std::string& Value, std::uint8_t DataType, std::string& Result,
                               const TVARNEXLocaleSettings& Settings);
  // Seeds of the byte scramble (ScrambleBuffer) of encrypted tables of versions 0..5: the
  // description and password, and everything else. Used only to read that old format.
  static constexpr std::uint8_t LegacyTextScrambleUp = 0x3B, LegacyTextScrambleDown = 0xC5,
                                LegacyDataScrambleUp = 0x71, LegacyDataScrambleDown = 0x1D;

  // ---- Filters (varnexcu_filter.cpp) -----------------------------------------------------------
  // Text (parsed, verified, boolean, prepared), a ready tree (NextToken), or a callback filter;
  // added inactive. 9482 for the 65th, 10051 for a bad expression or no handler.
  std::uint32_t AddFilter(const std::string& FilterExpr, TVARNEXExprToken* NextToken, bool FreeTokens,
                          TVARNEXFilterHandler FilterHandler, bool UseExisting, bool CalculateCosts,
                          bool CaseInsensitive = false, bool NoPartialMatch = false);
  TVARNEXFilter* FindFilter(std::uint32_t FilterHandle);  // 10050
  // Handle 0: every filter.
  void ActivateFilter(std::uint32_t FilterHandle);
  void DeactivateFilter(std::uint32_t FilterHandle);
  void DropFilter(std::uint32_t FilterHandle, bool NoRemoteCall = false);
  void ResetFilter(std::uint32_t FilterHandle, void* RecordBuffer, const TVARNEXEvaluateFieldEvent& Reader,
                   std::uint32_t Locale, bool ForceReset);
  TVARNEXOptimizeLevel FilterOptimizeLevel() const;

  // ---- Filters of a tree rated just before (varnexcu_filter.cpp) ----
  // AddFilter; with Rated, the level GetExpressionOptimizeLevel(NextToken, CalculateCosts) has
  // just given the tree (the cursor unchanged since), which the filter takes without rating
  // the tree again.
  std::uint32_t AddRatedFilter(const std::string& FilterExpr, TVARNEXExprToken* NextToken, bool FreeTokens,
                               TVARNEXFilterHandler FilterHandler, bool UseExisting, bool CalculateCosts,
                               bool CaseInsensitive, bool NoPartialMatch, const TVARNEXOptimizeLevel* Rated);
  bool HasActiveCallbackFilter() const;
  std::size_t FilterCount() const { return FFilters.size(); }
  void SetFiltersInEffect();
  void BuildRangeBitmap();
  void UpdateFilter(TVARNEXFilter& Filter);
  void UpdateActiveFilters();
  void CombineFilterBitmaps();
  // After a write or delete of RecordNum: the bits of every active filter and the range.
  void UpdateRangeAndFilterBits(std::int32_t RecordNum, const std::uint8_t* RecordBuffer, bool Deleted);
  void GetFilterFieldValue(void* RecordBuffer, TVARNEXExprToken* FieldToken);
  double FilterExecutionTime = 0;
  // Records read by filter evaluation since the cursor was opened.
  std::int64_t FilterRecordsRead = 0;

  // ---- Text index (varnexcu_textindex.cpp) ------------------------------------------------------
  bool HasTextIndex();
  bool IsTextIndexField(std::uint16_t FieldNum);
  // The keys of a record's words (Old: memo contents as read when their blobs were opened).
  std::vector<std::vector<std::uint8_t>> TextKeysOf(const std::uint8_t* Image, bool Old = false);
  std::vector<std::uint8_t> TextKey(std::uint16_t FieldNum, const std::string& Word, std::int32_t ID);
  // Every search word in the value ("ab*": a word starting so; stop words skipped).
  bool TextSearch(std::uint16_t FieldNum, const std::string& FieldName, const std::string& SearchWords,
                  const std::string& Value);
  std::int32_t TextOccurs(std::uint16_t FieldNum, const std::string& FieldName, const std::string& SearchWords,
                          const std::string& Value);
  // The same for the field of that number (TEXTSEARCH and TEXTOCCURS of filters and SQL).
  bool SearchFieldWords(std::uint16_t FieldNum, const std::string& SearchWords, const std::string& Value) override;
  std::int32_t CountFieldWords(std::uint16_t FieldNum, const std::string& SearchWords,
                               const std::string& Value) override;

  // ---- Expression fields and table copies (varnexcu_record.cpp, varnexcu_alter.cpp) ---------
  // SetFieldMapping with the trees of the expression fields, by position (null: none). The
  // caller keeps the trees; they must stay valid while the mapping is set. A mapping set
  // without trees (or a close) forgets them.
  void SetFieldMapping(std::uint16_t NewNumberOfFields, const std::vector<TVARNEXFieldDefinition>& Definitions,
                       const std::vector<TVARNEXExprToken*>& ExpressionTokens);
  // Every expression field with a tree evaluated over the record (RecordSize bytes) and
  // stored; a null result stores a blank field.
  void CalculateExpressionFields(std::uint8_t* RecordBuffer);
  // The evaluator's field reader: the token's physical field of the record.
  void GetExpressionFieldValue(void* RecordBuffer, TVARNEXExprToken* Token);
  bool CalculatingFields = false;
  // A field token of an expression over this table typed from the physical field of its
  // name, with this cursor as its data source; false when the table has none.
  bool ResolveFieldToken(TVARNEXExprToken* Token);
  // The visible records (active index, range, filters) of the open cursor into a new table of
  // the non-hidden fields (calculated fields stored) in another or this database (empty name);
  // an existing table of that name is replaced. Indexes over copied fields with CopyIndexes,
  // else the automatic primary index only. Record IDs, hashes and auto-increment values kept.
  void CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName, bool CopyIndexes,
                 bool SendProgress, bool CopyData);

  // ---- Filter optimiser (varnexcu_optimize.cpp) ---------------------------------------------
  static TVARNEXOptimizeLevel EvaluateAndOptimizeLevels(TVARNEXOptimizeLevel Left, TVARNEXOptimizeLevel Right);
  static TVARNEXOptimizeLevel EvaluateOrOptimizeLevels(TVARNEXOptimizeLevel Left, TVARNEXOptimizeLevel Right);
  // The cheaper of two conditions (ties keep Left), and the cheapest condition of an AND chain.
  static TVARNEXExprToken* CompareCosts(TVARNEXExprToken* Left, TVARNEXExprToken* Right, bool UseCosts);
  TVARNEXExprToken* GetSmallestCost(TVARNEXExprToken* Upper, TVARNEXExprToken* Token, bool UseCosts);
  // Estimated records of one condition with the constant on the active index.
  std::int64_t GetOptimizationCount(TVARNEXExprOperator Operator, TVARNEXExprToken* Constant,
                                    std::int32_t PartialLength);
  // Optimised text searches have no statistics: 0.
  std::int32_t GetTextSearchOptimizationCount(std::uint16_t FieldNum, const std::string& FieldName,
                                              const std::string& Words);
  // Every callback filter asks this handler from now on (a server's link to its client).
  void SetFilterEventHandlers(const TVARNEXFilterHandler& FilterHandler);
  // ---- Table streams, cached updates, delimited text (varnexcu_stream.cpp, varnexcu_cache.cpp,
  // varnexcu_delimited.cpp) ------------------------------------------------------------------
  // Stream modes: 0 the records, 1 the records with number, ID, hash and status, 2 the changed
  // records of a cached-updates table in physical order. Result: the stream's size.
  std::uint32_t SaveToStream(std::vector<std::uint8_t>& DestBuffer, std::uint8_t Mode, bool SendProgress);
  // Values go to the fields of the same name (9985 for a name this table lacks). The whole
  // stream is checked before the first record is added: a damaged one adds the whole records
  // before the damage, then raises 11312. Mode 2 hands each failed record to CacheError.
  void LoadFromStream(const std::uint8_t* SourceBuffer, std::uint32_t SourceBufferSize, std::uint8_t Mode,
                      bool SendProgress, bool SendErrors);
  // Response: 0 raise the error, 1 end the load silently, 2 run the record again, 3 go on
  // without it (the data set's skip, or a record its handler applied itself).
  using TVARNEXCacheErrorEvent =
      std::function<void(std::int32_t RecordNumber, std::uint16_t RecordSize, std::uint8_t* RecordBuffer,
                         std::uint8_t* OldRecordBuffer, const std::exception& E, std::uint8_t OperationType,
                         bool Retrying, std::uint8_t& Response)>;
  TVARNEXCacheErrorEvent OnCacheError;
  // OperationType: 0 insert, 1 update, 2 delete. Response starts at 0.
  void CacheError(std::int32_t RecordNumber, std::uint8_t* RecordBuffer, std::uint8_t* OldRecordBuffer,
                  const std::exception& E, std::uint8_t OperationType, bool Retrying, std::uint8_t& Response);

  // The cache: a private in-memory copy of the table in a session of its own, filled from
  // this cursor. Its cursor belongs to this one and goes with CloseCursor.
  TVARNEXCursor* GetCachedUpdatesCursor();
  void PopulateCachedUpdates();
  // On a cache cursor only: its changes go into DestCursor.
  void ApplyCachedUpdatesToCursor(TVARNEXCursor* DestCursor, bool SendErrors);
  void FreeCachedUpdates();
  TVARNEXSessionManager* CacheSessionManager = nullptr;
  TVARNEXDatabaseManager* CacheDatabaseManager = nullptr;
  TVARNEXCursor* CacheCursor = nullptr;
  // On a cache cursor: the record number in the real table of each slot filled from it (the
  // slot's own number bytes stay the slot number the record layer works with).
  bool IsCacheCursor = false;
  std::map<std::int32_t, std::int32_t> CachedRecordNumbers;

  // Delimited text: one record a line, CR LF, a one-byte delimiter, values bare or in single
  // or double quotes. Import columns go to the fields whose numbers the definitions carry (a
  // definition without a name skips its column); with ReadHeaders the first line names them
  // and FieldDefinitions is filled from it. Errors 11309 (line and column), 9985 for an
  // unknown header name; export errors 11310. Results: the records added or written.
  std::int32_t ImportTable(const std::string& FileToImport, char Delimiter, std::uint16_t NumberOfFields,
                           std::vector<TVARNEXFieldDefinition>& FieldDefinitions, const std::string& DateFormat,
                           const std::string& TimeFormat, char DecSeparator, bool ReadHeaders, bool SendProgress);
  std::int32_t ExportTable(const std::string& ExportToFile, char Delimiter, std::uint16_t NumberOfFields,
                           const std::vector<TVARNEXFieldDefinition>& FieldDefinitions, const std::string& DateFormat,
                           const std::string& TimeFormat, char DecSeparator, bool WriteHeaders, bool SendProgress);

  // ---- Swapping rebuilt files in (varnexcu_swap.cpp) ------------------------------------------
  // The closed table's files replaced by those of the table TempName in the same folder,
  // through a swap marker that the next open completes after a crash.
  void SwapInNewTable(const std::string& TempName, bool SuppressBackups);
  // Target: the table whose files are replaced (blank: this one).
  void CompleteSwap(const std::string& MarkerText, const std::string& Target = {});
  // At open: completes a swap whose process died (10241 while it still runs). True when a
  // marker was found.
  bool RecoverInterruptedSwap();
  // Called before each file step of a swap (fault tests).
  std::function<void(int Step)> OnSwapStep;
  // The marker file, written, synced and held locked until removed.
  std::unique_ptr<TVARNEXEngineFile> WriteSwapMarker(const std::string& Text, const std::string& Target = {});
  void RemoveSwapMarker(std::unique_ptr<TVARNEXEngineFile>& Marker);
  // Index builds: after the index file's backup copy; the next open after a crash puts the
  // backup back.
  std::unique_ptr<TVARNEXEngineFile> BeginIndexBuild();
  void RestoreIndexBackup();
  // InternalRestoreTable within one folder on disk: through a swap marker of the target
  // table, its files (if any) kept under the backup names. False when it does not apply.
  bool RestoreTableThroughSwap(TVARNEXDatabaseManager* Target, const std::string& TargetName);

  // ---- Index builds that give records up (varnexcu_indexmaint.cpp) ---------------------------
  // One pass over the records under the build marker. Records given up are returned, with
  // the old index file back in place unless KeepWithLosses; none: the new index stays.
  std::vector<std::int32_t> BuildNewIndex(bool Primary, const TVARNEXIndexDefinition& def, bool SuppressKeyViolation,
                                          bool SendProgress, bool SendDataLost, std::uint8_t previous,
                                          bool KeepWithLosses);
  // Deletes them; Atomic: in one transaction (all or none, also after a crash).
  void DeleteGivenUpRecords(const std::vector<std::int32_t>& Lost, bool Atomic);
  // OnSwapStep's steps around those deletions.
  static constexpr int GivenUpStepBegin = 100, GivenUpStepCommit = 101, GivenUpStepEnd = 102;

  // ---- Filter keys (varnexcu_filter.cpp) -------------------------------------------------------
  // While filters are in effect in index order without a range and few records pass (at most
  // the engine's FilterIndexThreshhold percent of the slots), the keys of the active index of
  // the passing records, sorted; navigation walks them instead of the index. Speed only: a
  // list entry the index no longer holds drops the list and the index walk takes over.
  struct TFilterKeyEntry {
    std::vector<std::uint8_t> Key;
    std::int32_t RecordNumber = 0;
  };
  void BuildFilterKeys();
  void ClearFilterKeys();
  bool UsingFilterKeys() const;
  // After a write of record RecordNum: its entry goes, and comes back with its new key when
  // the record still passes.
  void UpdateFilterKey(std::int32_t RecordNum, const std::uint8_t* RecordBuffer, bool Deleted);
  // The first entry whose key is not below Key.
  std::size_t FilterKeyLowerBound(const std::uint8_t* Key);
  // Makes entry Pos current; false (the list dropped, the position unchanged) when the index
  // does not hold it.
  bool PositionOnFilterKey(std::size_t Pos);
  // MoveBy over the list; false when the list could not be used.
  bool MoveByFilterKeys(std::int32_t Count);
  // MoveToSequenceNumber over the list (RecordNum at least 1); false as above.
  bool MoveToSequenceNumberInFilterKeys(std::int32_t RecordNum);
  const std::vector<TFilterKeyEntry>& FilterKeys() const { return FFilterKeys; }
  std::int64_t FilterKeyMoves = 0;  // positionings through the list (tests)
  std::vector<TFilterKeyEntry> FFilterKeys;
  int FFilterKeyIndexPos = -1;
  std::int32_t FFilterKeyPos = 0;

  // ---- TVARNEXFilterCursor ---------------------------------------------------------------------
  std::uint32_t LocaleID() const override { return FLocaleID; }
  std::int32_t PhysicalRecordsUsed() override;
  TVARNEXOptimizeLevel GetExpressionOptimizeLevel(TVARNEXExprToken* Root, bool Costs) override;
  bool RewriteExpression(TVARNEXExprToken* Root, bool Costs) override;
  int CurrentIndexPos() const override { return FIndexPos; }
  void SwitchIndexPos(int Position) override;
  int ChangeToIndexForFields(std::uint16_t FieldNumber, bool CaseInsensitive, bool AnyIndex) override;
  void BuildRangeKeys(TVARNEXExprOperator Operator, const TVARNEXExprToken& Value, bool NullKey,
                      std::int32_t PartialLength, TVARNEXFilterKey& Lower, TVARNEXFilterKey& Upper) override;
  void BuildKeyRangeBitmap(const TVARNEXFilterKey& Lower, const TVARNEXFilterKey& Upper,
                           TVARNEXSparseBitmap& Bitmap) override;
  void EvaluateFilterBits(TVARNEXSparseBitmap& Bitmap, TVARNEXExprToken* Token, const TVARNEXFilterHandler& Handler,
                          bool Candidates) override;
  void ClearDeletedBits(TVARNEXSparseBitmap& Bitmap) override;
  bool EvaluateFilterRecord(const void* RecordBuffer, std::int32_t RecordNumber, TVARNEXExprToken* Token,
                            const TVARNEXFilterHandler& Handler, TVARNEXSparseBitmap& Bitmap) override;
  void BuildWordList(const std::string& Text, std::vector<std::string>& Words) override;
  bool IsStopWord(const std::string& Word) override;
  const TVARNEXEvaluateFieldEvent& EvaluateField() const override { return FFieldReader; }

  // ---- TVARNEXCursorServices ----------------------------------------------------------------
  bool CheckForChangesOnMiss() override;
  void DoLog(const std::string& Text) override;
  int KeySize() const override { return FKeySize; }

  // ---- Bulk reads (varnexcu_filter.cpp) -----------------------------------------------------
  // Takes the table's read lock for a run of record reads when none is held, so a buffer miss
  // inside the run finds the stamps already checked instead of checking the files again.
  // Returns whether it took the lock; pass that to EndBulkRead.
  bool BeginBulkRead();
  void EndBulkRead(bool Taken);
  // While set, the read frames of single reads leave the lock to EndBulkRead.
  bool BulkReadHeld = false;

  // ---- State (members named as the cursor's other operations use them) ----------------------
  TVARNEXDatabaseManager* DatabaseManager;
  TVARNEXTableManager* TableManager = nullptr;

  bool Exclusive = false, ReadOnly = false, MarkedReadOnly = false, ResultSet = false, SourceTable = false,
       Temporary = false, SystemOpen = false, CachedUpdates = false, Repairing = false,
       AlteringStructure = false, SuppressRecordIDs = false, SuppressTriggers = false,
       SuppressFieldTrimming = false, NoCursorChangeDetection = false;

  std::function<void(const std::string& Step, std::uint16_t PercentDone)> OnSteppedProgress;
  std::function<void(const std::string& LogMessage)> OnLog;
  std::function<void(std::uint16_t PercentDone)> OnProgress;
  std::function<void(std::uint8_t Cause, const std::string& ContextInfo, bool& Continue, bool& StopAsking)>
      OnDataLost;

  std::unique_ptr<TVARNEXRecord> CurrentRecord, LastRecord, ScratchRecord, HashRecord;
  std::unique_ptr<TVARNEXPage> CurrentPage;

  std::int32_t SequenceNumber = 0, CurKeyCounter = 0, CurRecordNumber = 0;
  std::uint8_t CurIndexLevel = 1;
  std::array<std::int32_t, MaxIndexLevels + 1> ParentPages{}, IndexKeyCounters{};
  bool FEOF = false, FBOF = false;
  std::int32_t BeginSequenceNumber = 0, EndSequenceNumber = 0, FilterRecordCount = 0;
  std::array<std::uint8_t, MaxKeyDataSize> BeginBuffer{}, EndBuffer{};
  bool RangeInEffect = false, FiltersInEffect = false, RangeFilterUpdating = false;
  TVARNEXSparseBitmap FilterBitmap{false}, RangeBitmap{false};
  // FilterBitmap holds exactly the bits 1..this (every slot, no filter nor range); -1: not so.
  std::int32_t FAllSlotsBitCount = -1;
  std::array<std::uint8_t, BookmarkBufferSize> BookmarkBuffer{};
  std::int32_t RecordsToRead = 1, ReadAheadRecords = 1, ReadAheadBlocks = 0, TotalReadAheads = 0,
               TotalSizeReadAheads = 0;
  bool ServerSynched = true;
  std::int32_t LastDataUpdateStamp = 0, LastIndexUpdateStamp = 0, LastBlobUpdateStamp = 0;
  bool HasValidityChecks = false, HasDefaultValues = false, HasExpressionFields = false, HasAutoIncFields = false;

  // ---- Callback record object ----
  // What the components layer shows engine callbacks for this cursor's record; made there on
  // first need and freed with the cursor.
  struct TCallbackObject {
    virtual ~TCallbackObject() = default;
  };
  std::unique_ptr<TCallbackObject> CallbackRecordObject;

 private:
  // ---- New records (varnexcu_record.cpp) ----
  // The stored form of a default value, kept from one new record to the next.
  std::vector<std::uint8_t> FDefaultValue;

  // ---- Default image (varnexcu_record.cpp) ----
  // The new record with every fixed default in place, built on the first InitRecord after the
  // field definitions, the record size, the locale or the table change; the defaults worked out
  // per record (the CURRENT_* keywords) are written over a copy of it, by physical position.
  void InvalidateDefaultImage() { FDefaultImageBuilt = false; }
  bool DefaultImageCurrent() const {
    return FDefaultImageBuilt && FDefaultImageTable == TableManager && FDefaultImageLocale == FLocaleID &&
           FDefaultImage.size() == FRecordSize;
  }
  void BuildDefaultImage();
  std::vector<std::uint8_t> FDefaultImage;
  std::vector<std::uint16_t> FPerRecordDefaults;
  const TVARNEXTableManager* FDefaultImageTable = nullptr;
  std::uint32_t FDefaultImageLocale = 0;
  // Usable: every default converted (else each record takes the field-by-field way).
  bool FDefaultImageBuilt = false, FDefaultImageUsable = false;

  struct TRestart {};
  class TPageRef;
  std::int32_t StepDown(TPageRef& Page, int At, std::int32_t Number);
  enum class TRule { Floor, Ceiling };

  [[noreturn]] void Raise(std::uint16_t Code, const std::string& FieldName = {}, const std::string& IndexName = {},
                          const std::string& Message = {}) const;
  [[noreturn]] void RemoteNotBuilt(std::uint32_t RequestCode) const;
  // One request of this cursor to the server (the database's request machinery).
  void RemoteCursorRequest(std::uint32_t Code, const std::function<void(TVARNEXRemoteSession&)>& Pack,
                           const std::function<void(TVARNEXRemoteSession&)>& Reply = {});
  // A server callback during one of this cursor's requests: 1 (a callback filter judges a
  // record: the filter's cursor is found among the database's own, none or no callback filter
  // rejects it), 2 (progress), 6 (data lost: Continue and StopAsking go back); other types
  // end the wait.
  bool ServeRemoteCallback(TVARNEXRemoteSession& Remote, std::uint32_t Type);
  // The cursor information of a reply: sequence number, record number and count, the table's
  // variable information, bookmark (at most BookmarkBufferSize bytes, 15002 beyond), flags.
  void UnpackCursorInfo(TVARNEXRemoteSession& Remote);
  // The remote half of OpenCursor: request 150 (unless the caller's request opened the
  // server's cursor and its reply is current), the static and cursor information, the index.
  void OpenRemoteCursor(bool NoRemoteCall);
  // 190, 200 and 210: a move on the server, then its cursor information.
  void RemoteMove(std::uint32_t Code, const std::int32_t* RecordNumber);
  // 250 and 260: the next record in that direction, from the entries kept of the last reply
  // while they last (RecordsToRead entries are asked for at a time).
  std::uint16_t RemoteStep(bool Forward, std::uint8_t* RecordBuffer);
  // The remote halves in varnexcu_remote.cpp (request codes in their names' order).
  void PackRemoteHandle(TVARNEXRemoteSession& Remote) const;
  // The reply of 350 and 360: the found flag, the cursor information, the record if asked.
  bool UnpackSearchReply(TVARNEXRemoteSession& Remote, std::uint8_t* NewRecordBuffer);
  // The position items: bookmark (BookmarkSize bytes), begin and end flags.
  void PackRemotePosition(TVARNEXRemoteSession& Remote) const;
  // A request of the handle (and the position items), replied with 0 or the cursor information.
  void RemoteHandleRequest(std::uint32_t Code, bool Position, bool InfoReply);
  void RemoteSetIndexPos(std::uint8_t Position);
  void RemoteSetToCursor(TVARNEXCursor& Source);
  std::uint16_t RemoteGetCurrentRecord(std::uint8_t* R, bool LockIt);
  void RemoteRecordChange(std::uint32_t Code, const std::uint8_t* R, bool UnlockIt, bool RefreshFilter);
  void RemoteCancelRecord();
  void RemoteFlushBuffers(const TVARNEXFlushOptions& Options);
  void RemoteFlushOSBuffers();
  bool RemoteSetToBookmark(const std::uint8_t* Bookmark, bool NearSet, bool SuppressChangeDetection);
  bool RemoteFind(bool KeyProvided, const std::uint8_t* Buffer, int SearchFieldCount, bool IsSoftSeek,
                  std::uint16_t PartialLength, std::uint8_t* NewRecordBuffer);
  bool RemoteLocate(std::uint16_t NumberOfFields, const std::uint16_t* Fields, const std::uint8_t* RecordBuffer,
                    bool IsCaseInsensitive, std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer);
  void RemoteSetRange(bool KeysProvided, const std::uint8_t* Begin, int BeginFieldCount, const std::uint8_t* End,
                      int EndFieldCount);
  void RemoteUnlockRecord(std::int32_t RecordToUnlock);
  bool RemoteSemaphore(std::uint32_t Code, std::int32_t Number);
  void RemoteTextIndexParams();
  // 1270-1320: NumRecords asked for, then the number the server read (at most that, 15002
  // beyond); the slots past it are zeroed.
  std::uint16_t RemoteReadBlock(std::uint32_t Code, std::int32_t ReadOffset, const std::uint8_t* Bookmark,
                                bool ResetPosition, std::int32_t& NumRecords, std::uint8_t* Records,
                                std::uint8_t* Bookmarks);
  // 1330 (Changed null) and 1360: the slots' images back (1330 also the bookmarks).
  void RemoteRecordBlock(std::uint32_t Code, std::int32_t NumRecords, std::int32_t* Changed, std::uint8_t* Records,
                         std::uint8_t* Bookmarks);
  // 1340 and 1350: the field values with each blob's data after its 9-byte entry.
  void RemoteChangeRecordBlock(std::uint32_t Code, std::int32_t& Changed, const std::uint8_t* Values,
                               std::size_t ValuesSize, const std::vector<TRecordBlockBlob>& BlobData,
                               std::uint8_t* RecordBuffer, std::uint8_t* Bookmark);
  void CopyFieldDefinitions();
  void FreeFieldDefinitions();
  void ApplyReadOnlyMarks();
  void RebuildPrimaryIndex();
  void WriteTextParamPages();
  void CheckCollationVersions();
  void ResetPosition();
  template <typename F>
  auto WithRestart(F&& Walk) -> decltype(Walk());
  template <typename F>
  void InReadFrame(F&& Body);
  void Resynchronise();

  // Index layer helpers (varnexcu_index.cpp).
  TVARNEXPage* FetchPage(std::int32_t PageNum);
  int SearchPage(const TVARNEXPage& Page, const std::uint8_t* Key, int Length, TRule Rule, bool& Exact);
  // Descends to the leaf for Key, filling the path; returns the leaf page number.
  std::int32_t Descend(const std::uint8_t* Key, int Length, TRule LeafRule, std::int32_t& Sequence, int& Position,
                       bool& Exact, bool Counting);
  void MakeCurrent(std::int32_t PageNum, int Position, std::int32_t Sequence);
  bool StepNext();
  bool StepPrior();
  bool InRange(const std::uint8_t* Key) const;
  bool NextKeyInView();
  bool PriorKeyInView();
  void DescendToEdge(bool Last);
  void MoveToEdge(bool Last);
  bool KeepInRange();
  void InsertEntry(int Level, std::int32_t PageNum, const std::uint8_t* Key, std::int32_t Number, std::uint32_t Count);
  void SplitPage(int Level, std::int32_t PageNum);
  void UpdateParentKey(int Level, const std::uint8_t* Key);
  void RemoveEntry(int Level, std::int32_t PageNum);
  void FreePageNumber(std::int32_t PageNum);
  void UnlinkPage(TVARNEXPage& Page);
  std::int32_t NewPage(std::uint8_t Type);
  int FieldKeyLength(int KeyFieldIndex) const;
  int CompareRangeKey(const std::uint8_t* Key, const std::array<std::uint8_t, MaxKeyDataSize>& Bound) const;
  void MovePhysical(std::int32_t Count);
  void ReadCurrentFromPosition(std::uint8_t Direction);
  bool BelongsToView();

  // Verification and repair (varnexcu_repair.cpp).
  struct TRepairRun;

  // Index maintenance (varnexcu_indexmaint.cpp).
  void AddIndex(bool Primary, const TVARNEXIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                bool SendProgress, bool SendDataLost);
  void FreeIndexPages(std::int32_t PageNum, int Depth);
  template <typename F>
  void WalkIndex(std::int32_t PageNum, int Depth, F&& Visit);
  void AfterIndexChange(std::uint8_t Active);
  // The index a record change leaves alone (the one being built), or -1.
  int FSkipIndexPos = -1;

  // Record changes (varnexcu_record.cpp).
  struct TWrite;
  const TVARNEXFieldDefinition* FieldFor(std::uint16_t FieldNum, bool Physical);
  void ReadField(const TVARNEXFieldDefinition* D, std::uint16_t FieldNum, const std::uint8_t* R, void* FieldBuffer,
                 bool& IsBlank);
  void WriteField(const TVARNEXFieldDefinition* D, std::uint8_t* R, const void* FieldBuffer, bool BlobEmpty);
  void TestForChange(const std::uint8_t* Expected, std::int32_t RecNumber, bool UnlockFirst);
  // The same test on an image of the record already read.
  void TestForChange(const std::uint8_t* Expected, const std::uint8_t* Stored, std::int32_t RecNumber,
                     bool UnlockFirst);
  template <typename F>
  void RunWrite(int ErrorType, std::uint8_t* R, std::int32_t RecNumber, F&& Body);
  template <typename F>
  void InWrite(TWrite& W, F&& Steps);
  void CheckUniqueKeys(const std::uint8_t* NewImage, const std::uint8_t* OldImage);
  void CurrentFromWritten(const std::uint8_t* Image, std::int32_t N);
  void AfterWrite(bool RefreshFilter, std::int32_t N, const std::uint8_t* Image);
  void RefreshAfterWrite(std::int32_t N, const std::uint8_t* Image, bool Deleted);
  void RepositionAfterDelete(const std::uint8_t* OldImage, std::int32_t N);
  void AddTextIndexEntries(const std::uint8_t* Image, std::int32_t N);
  bool UpdateTextIndexEntries(const std::uint8_t* OldImage, const std::uint8_t* NewImage, const std::uint8_t* Caller,
                              std::int32_t N);
  void DeleteTextIndexEntries(const std::uint8_t* Image, std::int32_t N);
  std::vector<std::string> SplitWords(const std::string& FieldName, const std::string& Text, bool Filtered,
                                      bool PartialWords, std::vector<std::int32_t>* Counts = nullptr);
  std::string TextFieldValue(const TVARNEXFieldDefinition& D, const std::uint8_t* Image, bool Old);
  template <typename F>
  void OnTextIndex(F&& Body);

  // Buffers of the record changes (varnexcu_record.cpp), kept from one write to the next so a
  // write allocates nothing; one set for each write in progress (a trigger may write again).
  struct TWriteKeyStep {
    std::uint8_t Position;
    bool Added;
    std::size_t KeyAt;  // into TWriteBuffers::KeyBytes
    std::int32_t Record;
  };
  // The path of a search for Key: page and entry of each level, 1 the root. An insert of the
  // same key into the tree unchanged since follows it instead of searching again.
  struct TKeyPath {
    int Levels = 0;
    std::array<std::int32_t, MaxIndexLevels + 1> Pages{}, At{};
    std::vector<std::uint8_t> Key;
    // The search's pages of levels 1..HeldLevels, still held (given back by ReleaseHeldPages).
    int HeldLevels = 0;
    std::array<TVARNEXPage*, MaxIndexLevels + 1> Held{};
  };
  struct TWriteBuffers {
    std::vector<std::uint8_t> Image, OldImage, KeyBytes;
    std::vector<TWriteKeyStep> Keys;
    std::vector<TKeyPath> Paths;  // by index position
    bool InUse = false;
  };
  std::deque<TWriteBuffers> FWriteBuffers;
  // Paths (when given) gets the path of each unique index's search.
  void CheckUniqueKeys(const std::uint8_t* NewImage, const std::uint8_t* OldImage, std::vector<TKeyPath>* Paths);
  bool SearchKey(const std::uint8_t* Key, TKeyPath& Path);
  void AddIndexKey(const std::uint8_t* Key, std::int32_t RecordNumber, const TKeyPath* Path);

  // Blob access (varnexcu_blob.cpp).
  TVARNEXHandleObjects& Blobs();
  const TVARNEXFieldDefinition* BlobField(std::uint16_t FieldNum, bool UsePhysicalFields);
  TVARNEXBlobBuffer* OpenBuffer(std::uint16_t FieldNum, const std::uint8_t* R, bool UsePhysicalFields);
  void StoreHandle(const TVARNEXFieldDefinition* D, std::uint8_t* R, const TVARNEXBlobBuffer& B);
  void ReadBlobContents(TVARNEXBlobBuffer& B, std::uint8_t* R, const TVARNEXFieldDefinition* D);
  void DropBuffer(TVARNEXBlobBuffer* B);
  template <typename F>
  void ForEachBlobField(bool UsePhysicalFields, F&& Body);
  template <typename F>
  void ForEachBlobBuffer(F&& Body);
  bool FieldInTextIndex(std::uint16_t FieldNum);
  bool StoreRecordBlobs(std::uint8_t* Image, std::uint8_t* R, const std::uint8_t* Reused);
  void ReleaseRecordBlobs(std::uint8_t* R);
  struct TBlobState {
    TVARNEXBlobBuffer* Buffer;
    std::int32_t BlockNumber, Signature;
    bool IsDirty;
  };
  std::vector<TBlobState> SaveBlobStates();
  void RestoreBlobStates(const std::vector<TBlobState>& States);
  std::unique_ptr<TVARNEXHandleObjects> FBlobBuffers;

  // Searches (varnexcu_find.cpp).
  int SearchLength(int SearchFieldCount, int PartialLength, bool& Partial) const;
  void SettleAfterSearch();
  bool LocateByIndex(std::uint8_t Position, std::uint16_t NumberOfFields, const std::uint8_t* RecordBuffer,
                     std::uint16_t LastPartialLength);
  bool LocateByScan(std::uint16_t NumberOfFields, const std::uint16_t* Fields, const std::uint8_t* RecordBuffer,
                    bool IsCaseInsensitive, std::uint16_t LastPartialLength);
  bool FieldMatches(const TVARNEXFieldDefinition& D, const std::uint8_t* Record, const std::uint8_t* Values,
                    bool IsCaseInsensitive, std::uint16_t PartialLength) const;
  void RangeKey(bool KeysProvided, const std::uint8_t* Buffer, int FieldCount, bool Low, std::uint8_t* Key);

  // Record blocks (varnexcu_recordblock.cpp).
  template <typename F>
  std::uint16_t ReadBlock(F&& Body);
  std::uint8_t* BlockRecord(std::uint8_t* Records, std::int32_t Slot) const;
  std::uint8_t* BlockBookmark(std::uint8_t* Bookmarks, std::int32_t Slot) const;
  std::uint16_t ReadRecordsForward(std::int32_t& NumRecords, std::uint8_t* Records, std::uint8_t* Bookmarks);
  std::uint16_t ReadRecordsBackward(std::int32_t& NumRecords, std::uint8_t* Records, std::uint8_t* Bookmarks);
  // The field values of 1340 and 1350, per logical field: Visit(field number, definition,
  // value, blob length, blob data); a blob field's value is its 9-byte entry (flag, length, 4
  // address bytes).
  template <typename F>
  void ForEachRecordBlockValue(const std::uint8_t* Values, const std::vector<TRecordBlockBlob>& BlobData, F&& Visit);
  // 10029 for values shorter than the fields or a blob entry announcing more than its data.
  void CheckRecordBlockValues(const std::uint8_t* Values, std::size_t ValuesSize,
                              const std::vector<TRecordBlockBlob>& BlobData);
  void PutRecordBlockValues(const std::uint8_t* Values, std::size_t ValuesSize,
                            const std::vector<TRecordBlockBlob>& BlobData, std::uint8_t* R);

  // Upgrade (varnexcu_upgrade.cpp): UpgradeTable runs the steps of a TUpgrade.
  class TUpgrade;
  void CompleteUpgrade(std::int32_t LastBlobSignatureValue, std::int32_t LastAutoIncValue,
                       const std::function<void(const std::string&)>& Log);

  // Filters (varnexcu_filter.cpp).
  TVARNEXHandleObjects& FilterHandles();
  bool AnyActiveFilter() const;
  void FreeAllFilters();
  TVARNEXExprToken* ParseFilter(const std::string& Text, bool CaseInsensitive, bool NoPartialMatch);
  void FiltersChanged(bool Rebuild, TVARNEXFilter* Only);
  void KeyOrderRangeBitmap(const TVARNEXFilterKey& Lower, const TVARNEXFilterKey& Upper, TVARNEXSparseBitmap& Bitmap);
  bool PassesFilters(std::int32_t RecordNum) const;
  static std::int32_t LoadBlobRef(const std::uint8_t* R, const TVARNEXFieldDefinition* D);
  std::unique_ptr<TVARNEXHandleObjects> FFilterHandles;
  std::vector<TVARNEXFilter*> FFilters;
  TVARNEXEvaluateFieldEvent FFieldReader = [this](void* R, TVARNEXExprToken* T) { GetFilterFieldValue(R, T); };

  // Filter optimiser and filters (varnexcu_optimize.cpp, varnexcu_filter.cpp).
  TVARNEXOptimizeLevel RateNode(TVARNEXExprToken* Token, bool Costs, bool UnderAnd);
  bool RateIndexed(TVARNEXExprToken* Owner, std::uint16_t FieldNumber, bool CaseInsensitive, bool Costs);
  // The index ChangeToIndexForFields would choose, or -1 (nothing switched).
  int BestIndexForField(std::uint16_t FieldNumber, bool CaseInsensitive, bool AnyIndex) const;
  std::int64_t IndexCost(std::int64_t Count) const;
  std::int64_t CountRange(TVARNEXExprOperator Operator, const TVARNEXExprToken& Value, bool NullKey,
                          std::int32_t PartialLength);
  bool RewriteNode(TVARNEXExprToken* Token, bool UseCosts);
  void TextKeyRangeBitmap(const TVARNEXFilterKey& Lower, const TVARNEXFilterKey& Upper, TVARNEXSparseBitmap& Bitmap);
  TVARNEXFilterHandler FServerFilterHandler;
  // Blob buffers left open on the trigger images of a write (varnexcu_blob.cpp).
  void ReleaseTriggerBlobs();
  // The blob blocks a write inside a transaction may change, for its undo (varnexcu_blob.cpp).
  struct TBlobUndo {
    bool Active = false;
    std::int32_t FreeHead = 0, BlocksUsed = 0;
    std::vector<std::unique_ptr<TVARNEXBuffer>> Blocks;
  };
  void SaveBlobBlocks();
  void UndoBlobBlocks();
  TBlobUndo FBlobUndo;

  // Expression fields (varnexcu_record.cpp).
  std::vector<TVARNEXExprToken*> FExpressionTokens;

  std::uint32_t FRemoteID = 0;
  // Entries of a multi-record reply not used yet, in reply order, and their direction.
  struct TKeptEntry {
    std::uint16_t Result = 0;
    std::int32_t Sequence = 0, Record = 0, Count = 0;
    std::array<std::uint8_t, 20> Variable{};  // used, auto-increment, last updated, total
    std::vector<std::uint8_t> Bookmark, Image;
    bool BOF = false, EOF_ = false;
  };
  std::deque<TKeptEntry> FKeptEntries;
  bool FKeptForward = true;
  void ApplyKeptEntry(const TKeptEntry& Entry, std::uint8_t* RecordBuffer);
  std::string FTableName, FErrorTableName;
  bool FIsOpen = false;

  // ---- Index names per position ----
  // The name of each index position as last loaded (the last entry stays empty: no index), so
  // switching between the indexes of a table does not copy names.
  std::array<std::string, MaxIndexSlots + 1> FIndexNames;
  const std::string* FIndexName = &FIndexNames.back();
  std::uint8_t FIndexPos = UnchosenIndexPosition;
  std::uint16_t FKeySize = 0;
  std::uint8_t FKeyFieldCount = 0;
  std::array<std::uint16_t, MaxKeyFields> FKeyFields{};
  std::array<const TVARNEXFieldDefinition*, MaxKeyFields> FKeyFieldDefinitions{};
  std::array<bool, MaxKeyFields> FKeyDescendingFields{};
  std::uint8_t FKeyCompressionType = 0;
  bool FKeyDescending = false, FKeyUnique = false, FKeyCaseInsensitive = false, FNoKeyStatistics = false;

  // Derived from the key definition by LoadKeyDefinition: each key field's length in the key,
  // and whether any field sorts descending or is a string (ordered by locale when one is set).
  std::array<int, MaxKeyFields> FKeyFieldLengths{};
  bool FKeyAnyDescending = false, FKeyAnyString = false;

  // ---- Key definitions by index position ----
  // What LoadKeyDefinition derived for a position, kept while the table manager's index and
  // field definitions keep the generations it was derived from (generations are unique in the
  // process, so a table manager of its own or a new one never matches).
  struct TKnownKeyField {
    std::uint16_t Number = 0;
    bool Descending = false;
    int Length = 0;
    const TVARNEXFieldDefinition* Definition = nullptr;
  };
  struct TKnownKeyDefinition {
    std::uint64_t IndexGeneration = 0, FieldGeneration = 0;
    std::uint16_t KeySize = 0;
    std::uint8_t CompressionType = 0;
    bool Descending = false, Unique = false, CaseInsensitive = false, NoKeyStatistics = false;
    bool AnyDescending = false, AnyString = false;
    std::vector<TKnownKeyField> Fields;
  };
  std::array<TKnownKeyDefinition, MaxIndexSlots> FKnownKeyDefinitions;
  // Derives the key definition of index Position (< MaxIndexSlots) from the table manager.
  void DeriveKeyDefinition(int Position, TKnownKeyDefinition& Known);
  std::int32_t FCurrentPageNumber = 0;

  std::vector<TVARNEXFieldDefinition> FFieldDefinitions;
  std::uint32_t FLocaleID = 0;
  const TVARNEXCharMap* FCharMap = nullptr;
  std::uint16_t FFieldCount = 0;
  std::uint32_t FRecordSize = 0;

  TVARNEXLocaleStringList FTextStopWords;
  TVARNEXCharSet FTextSpaceChars, FTextIncludeChars;
  bool FTextParamsDirty = false, FTextParamsRead = false;

  // Page and entry of each level (1 the root) of the last walk down an index to a key, tried
  // first by the next walk of the same kind (keys often come in order).
  static constexpr int MaxKeyHintLevels = 8;
  struct TKeyHint {
    int Levels = 0;
    std::array<std::int32_t, MaxKeyHintLevels + 1> Pages{};
    std::array<int, MaxKeyHintLevels + 1> Positions{};
  };
  // Keeps the active index's path to Leaf (ParentPages, IndexKeyCounters) in Hints.
  void KeepKeyHint(std::vector<TKeyHint>& Hints, std::int32_t Leaf);
  // The active index's hint in Hints, nullptr when none was kept.
  const TKeyHint* KeyHint(const std::vector<TKeyHint>& Hints) const {
    return FIndexPos < Hints.size() ? &Hints[FIndexPos] : nullptr;
  }
  // The floor position of Key on Page (SearchPage's over the whole key), page Number at Level
  // of a walk down the active index, trying Hint's position first.
  int FloorOnPage(const TVARNEXPage& Page, const std::uint8_t* Key, const TKeyHint* Hint, int Level,
                  std::int32_t Number);

  // Index key deletion (varnexcu_index.cpp): where the last deleted key of each index was,
  // tried first on the way down to the next one.
  std::vector<TKeyHint> FDeletePaths;
  // A delete's path held from the descent to the removal: the pages of levels 1 .. count.
  class THeldPath;
  std::int32_t DescendToDelete(const std::uint8_t* Key, THeldPath& Held);
  void RemoveEntry(int Level, std::int32_t PageNum, TVARNEXPage* Held);
  int HintedFloor(const TVARNEXPage& Page, const std::uint8_t* Key, int Hint);

  // ---- The position of a key just inserted ----
  // Where an insert put its key, when a search of the unchanged tree for that key ends there
  // (Leaf 0: not known).
  struct TInsertedKeyPlace {
    std::int32_t Leaf = 0;
    int At = 0;
    std::int32_t Sequence = 0;
    // The key inserted, when its bytes are still held by the caller (else built again).
    const std::uint8_t* Key = nullptr;
  };
  void AddIndexKey(const std::uint8_t* Key, std::int32_t RecordNumber, const TKeyPath* Path,
                   TInsertedKeyPlace* Place);
  void AfterWrite(bool RefreshFilter, std::int32_t N, const std::uint8_t* Image, const TInsertedKeyPlace* Place);
  // RepositionCurrentRecord without the search; false (nothing done) when Place may be stale.
  // CurrentRecord holds the inserted record's image as written (nothing has run since).
  bool RepositionOnInsertedKey(const TInsertedKeyPlace& Place);

  // ---- Searches that keep the leaf they reach ----
  // Descend, with the leaf reached left held in Leaf (nothing held when the index is empty).
  std::int32_t Descend(const std::uint8_t* Key, int Length, TRule LeafRule, std::int32_t& Sequence, int& Position,
                       bool& Exact, bool Counting, TPageRef& Leaf);
  // MakeCurrent from the leaf page a search holds.
  void MakeCurrent(const TVARNEXPage& Leaf, std::int32_t PageNum, int Position, std::int32_t Sequence);

  // ---- The position after a delete ----
  // RepositionAfterDelete without the read when the view keeps the deleted slot N, whose
  // image CurrentRecord holds; false (nothing done) otherwise.
  bool StayOnDeletedSlot(std::int32_t N);

  // ---- Where the last key added to each index went ----
  // Page and entry of each level (1 the root) of the last insert into each index, tried first
  // by the searches of the next key check and insert (keys often come in order).
  std::vector<TKeyHint> FInsertHints;
  // Descend's floor walk to Key over the whole key, without counting; the leaf page number (0
  // for an empty index), Exact when it holds Key.
  std::int32_t DescendForInsert(const std::uint8_t* Key, bool& Exact);

  // ---- Pages an append's key checks hold for its inserts ----
  // DescendForInsert that keeps each page of the path in Hold (given back by ReleaseHeldPages).
  std::int32_t DescendForInsert(const std::uint8_t* Key, bool& Exact, TKeyPath* Hold);
  std::int32_t StepDownKeeping(TPageRef& Page, int At, std::int32_t Number, TVARNEXPage*& Kept);
  void ReleaseHeldPages(TKeyPath& Path);
  void ReleaseHeldPages(std::vector<TKeyPath>& Paths);

  // ---- Key fields compared as record bytes ----
  // True when records A and B hold the same null flags and bytes in every key field that the
  // first Length key bytes cover, so that their keys agree there; false when they differ or
  // the index has no such fields (a key built from the record then decides).
  bool SameKeyFieldBytes(const std::uint8_t* A, const std::uint8_t* B, int Length) const;
};

template <typename F>
void TVARNEXCursor::InReadFrame(F&& Body) {
  PrepareRead();
  {
    auto unlock = OnFailure([&] { ReadUnlockTable(); });
    Body();
  }
  ReadUnlockTable();
}

// The 512-byte header built from the 127-byte header of table versions 0..5 (password and
// description as stored; the signature given).
TVARNEXDataHeader ConvertOldDataHeader(const std::uint8_t* Old, const std::array<std::uint8_t, 16>& Signature);

// Where the collation version of an index is kept: a length byte and up to 31 characters at
// the start of the definition's spare bytes.
std::string RecordedCollationVersion(const TVARNEXIndexDefinition& Definition);
void RecordCollationVersion(TVARNEXIndexDefinition& Definition, const std::string& Version);

template <typename F>
void TVARNEXCursor::ForEachRecordBlockValue(const std::uint8_t* Values, const std::vector<TRecordBlockBlob>& BlobData,
                                            F&& Visit) {
  const std::uint8_t* at = Values;
  std::size_t blob = 0;
  for (std::uint16_t k = 1; k <= FFieldCount; ++k) {
    const TVARNEXFieldDefinition* d = GetFieldDefinition(k);
    if (d->DataType != dtBlob) {
      Visit(k, *d, at, 0u, TRecordBlockBlob{});
      at += d->DataSize + 1u;
      continue;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, at + 1, 4);
    const TRecordBlockBlob data = blob < BlobData.size() ? BlobData[blob] : TRecordBlockBlob{};
    ++blob;
    Visit(k, *d, at, length, data);
    at += RecordBlockBlobEntrySize;
  }
}

}  // namespace varnex
