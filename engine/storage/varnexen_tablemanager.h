// The table manager: the shared state of one table of one database in this process — its
// data, index and blob files, the locks this process holds on it, its transaction state and
// the cipher of its password.
//
// Files: <database folder>/<table name> with the extension of each kind (".dat", ".idx",
// ".blb"; the engine's temporary extensions for temporary tables). A table name that could
// leave the folder (a path separator, "..", a drive colon, a control character) is refused
// with 11013 before any file is touched.
//
// Locks (between processes; in-process state in the bitmaps and flags):
//   record N     1 byte of the data file (RecordLocks; TransactionRecordLocks keeps those an
//                unlock inside a transaction must hold until commit or rollback)
//   table        the record range of the data file (TableLock, TransactionTableLock)
//   semaphore N  1 byte of the data file, 1 <= N <= SemaphoreLockRange
//   read, write  the table's entry in the database lock file (TVARNEXTableLockManager);
//                every newly taken one runs PerformChangeDetection
// Record, table and semaphore locks retry LockRetries times, LockWait ms apart.
//
// Invariants:
//   1. While InTransaction, FlushBuffers writes nothing but stamps; dirty buffers stay cached.
//   2. Only the data file's update stamp is compared by other processes: whenever a flush
//      writes an index or blob header and not the data header, it writes the data header too.
//   3. A record in TransactionRecordLocks is byte-locked and not in RecordLocks.
//
// States: closed -> OpenTable/CreateTable -> open (UseCount > 0) -> StartTransaction ->
// in transaction -> Commit/Rollback -> open -> CloseTable with UseCount 0 -> closed (or kept
// open when the database keeps tables open).
//
// Thread safety: used under its database manager's table list and the lock-file protocol.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/varnexen_blobfile.h"
#include "engine/storage/varnexen_indexfile.h"
#include "engine/storage/varnexen_locks.h"
#include "engine/storage/varnexen_password.h"
#include "engine/support/varnexlb_bitmaps.h"

namespace varnex {

// The values of the session's current reply (remote tables).
class TVARNEXCommitJournal;

class TVARNEXReplyReader {
 public:
  virtual ~TVARNEXReplyReader() = default;
  virtual void Unpack(void* Buffer, std::size_t Size) = 0;
  virtual std::string UnpackString() = 0;
  // True when the server's engine version puts the table password into the static info.
  virtual bool ReplyHasTablePassword() const = 0;
};

// What a table manager needs of its database manager and session.
class TVARNEXTableDatabase {
 public:
  virtual ~TVARNEXTableDatabase() = default;

  virtual std::string ProperDatabaseName() const = 0;
  // The folder with a trailing "/" ("" for the in-memory database).
  virtual std::string DatabaseDirectory() const = 0;
  virtual bool InMemory() const = 0;
  virtual bool KeepTablesOpen() const = 0;
  virtual bool RestrictedTransaction() const = 0;
  virtual bool IsRemote() const = 0;
  virtual bool Connected() const = 0;
  // The database's lock manager; nullptr for a remote database.
  virtual TVARNEXDatabaseLockManager* LockManager() = 0;

  // Session settings.
  virtual bool ForceBufferFlush() const = 0;
  virtual bool StrictChangeDetection() const = 0;
  virtual std::uint8_t LockRetries() const = 0;
  virtual std::uint16_t LockWait() const = 0;

  // Session passwords (entries live as long as the session).
  virtual void AddPassword(const std::string& Text) = 0;
  virtual TVARNEXPassword* GetDataPassword(const std::string& Text) = 0;
  virtual TVARNEXPassword* FindPasswordByDigest(const std::uint8_t* Digest) = 0;
  // The session's password handler; false when none is set.
  virtual bool AskForPassword() = 0;
  // The commit journal of the database folder; nullptr when commits go without one.
  virtual TVARNEXCommitJournal* CommitJournal() { return nullptr; }

  // The current reply of a remote session; nullptr locally.
  virtual TVARNEXReplyReader* Reply() = 0;
};

// True when a table name stays one file name inside its database folder.
bool IsSafeTableName(const std::string& Name);

// ---- Options of the table manager's OpenTable, CloseTable and FlushBuffers ----
// The defaults are a client's open with the header checks, a client's close, and a flush of
// the changed blocks and headers to the system with the buffers adjusted.
struct TVARNEXTableOpenOptions {
  bool SystemOpen = false;    // the engine's own open: not counted in UseCount
  bool HeaderChecks = true;   // check the file headers on opening
};
struct TVARNEXTableCloseOptions {
  bool FreeIfTemporary = false;  // a temporary exclusive table's buffers dropped unwritten
  bool SystemOpen = false;       // closes a system open: UseCount unchanged, files closed
};
struct TVARNEXTableFlushOptions {
  bool AdjustBuffers = true;      // shrink the caches to their settings afterwards
  bool ForceDataHeader = false;   // write the data file's header even when nothing changed
  bool ToDisk = false;            // flush the written files to disk
  bool ForceBlobHeader = false;   // write the blob file's header even when nothing changed
  bool ForceIndexHeader = false;  // write the index file's header even when nothing changed
};

// The records a table manager has locked now: a sparse bitmap, and the latest lock beside it.
// A write locks one record and unlocks it again; beside the bitmap, such a lock never builds
// and tears down a path of the tree.
class TVARNEXRecordLockSet {
 public:
  explicit TVARNEXRecordLockSet(std::int32_t BitCount) { FBits.SetBitCount(BitCount); }
  bool Has(std::int32_t N) const {
    return N > 0 && (N == FLatest || (N <= FBits.BitCount() && FBits.BitSet(N)));
  }
  bool Empty() const { return FLatest == 0 && FBits.TotalBitsSet() == 0; }
  // REQUIRES: N > 0 and not in the set.
  void Add(std::int32_t N);
  void Remove(std::int32_t N);
  // The smallest record of the set above N: true and N moved to it, or false.
  bool NextAbove(std::int32_t& N) const;
  // Every record of the set, for walks over all of them.
  const TVARNEXSparseBitmap& Bits();
  void Clear();

 private:
  TVARNEXSparseBitmap FBits;
  std::int32_t FLatest = 0;  // 0: none; never also in FBits
};

class TVARNEXTableManager : public TVARNEXBaseObject, public TVARNEXTableFileOwner {
 public:
  TVARNEXTableManager(TVARNEXEngineManager* Engine, TVARNEXTableDatabase* DatabaseManager,
                      const std::string& TableName);
  ~TVARNEXTableManager() override;

  // ---- Lifecycle -------------------------------------------------------------------------
  // File names, temporary flags and caching; 11013 for an unsafe table name.
  void AssignTableParams(bool UseTemporary, bool IsResultSet);
  // Counts the use (unless a system open); opens the files when closed. A missing index file,
  // or one that ends before its header does, is recreated with the built-in definitions
  // (MissingIndex); the short one is first renamed aside (SetAsideDamagedIndex). A read the
  // system fails raises 9217 and leaves the file alone. On any error every file is closed again.
  void OpenTable(const TVARNEXTableOpenOptions& Options);
  void CloseTable(const TVARNEXTableCloseOptions& Options);
  // Definition 0 is the primary index, 1..SecondaryCount the secondary ones, 31 (when
  // present) the text index. A failure removes every file it created.
  void CreateTable(std::uint32_t LocaleID, std::uint16_t UserMajorVersion, bool IsResultSet,
                   bool UseTemporary, const std::vector<TVARNEXIndexDefinition>& IndexDefinitions,
                   int SecondaryCount, const std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                   std::int32_t LastAutoIncValue, std::int32_t BlobBlockSize, std::int32_t IndexPageSize,
                   const std::string& Description, const std::string& Password, bool Encrypted,
                   std::uint16_t UserMinorVersion);
  void DeleteTable();
  void RenameTable(TVARNEXTableDatabase* NewDatabase, const std::string& NewName, bool BackupExtensions);
  // Copies each file of the closed table (data, index, blob, when there) to "<file>.damaged",
  // or "<file>.damagedN" with the first free N from 2, before a repair changes them; no file
  // is overwritten. Returns the copies' names; a failure removes the copy it was making and
  // raises. Remote tables: nothing.
  std::vector<std::string> KeepDamagedCopies();
  void IncUseCount() { ++UseCount; }
  void DecUseCount() { if (UseCount > 0) --UseCount; }
  void IncClientUseCount() { ++ClientUseCount; }
  void DecClientUseCount() { if (ClientUseCount > 0) --ClientUseCount; }
  void StartTransaction();
  // Through the database's commit journal when it has one, so the table's files change as
  // one. A write lock that cannot be taken leaves the transaction as it was; a failure while
  // writing drops the changes and ends the transaction.
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
  void RollbackTransaction();
  // A commit in steps, for a database that writes several tables as one (varnexen_journal.h).
  // False when there is nothing to commit; takes a restricted transaction's write lock (its
  // error passes on, the transaction stays).
  bool BeginCommit();
  // Writes the changes (into the files' captures while they are set); the transaction stays.
  void WriteCommit(bool ReleaseLocks, bool ForceFlush);
  // Gives back the write lock and, with ReleaseLocks, ends the transaction and its locks.
  void EndCommit(bool ReleaseLocks);
  // Before anything was written: gives back the write lock; the transaction stays.
  void CancelCommit();
  // After the changes could not be written: drops them and ends the transaction; never raises.
  void AbortCommit();
  void Reset() {}

  // ---- Contents --------------------------------------------------------------------------
  void EmptyTable();
  void EmptyIndex();
  void InternalBackupIndex(TVARNEXTableDatabase* TemporaryDatabase);
  void InternalRestoreIndex(TVARNEXTableDatabase* TemporaryDatabase, bool RemoveOnly, bool RemoveBackup);

  // ---- Locks -----------------------------------------------------------------------------
  // 10258 for 0, a record locked twice, or a byte not obtained within the retries. Returns
  // whether change detection dropped the buffers; false at once under a table lock.
  bool LockRecord(std::int32_t RecordNumber);
  // 10242 for a record that is not locked or a refused release.
  void UnlockRecord(std::int32_t RecordNumber);
  void UnlockAll(bool TransactionLocksOnly);
  void UnlockAllSemaphores();
  // 10241 while this process holds the table or any record, or after the retries.
  bool LockTable();
  void UnlockTable();
  bool LockSemaphore(std::int32_t Number);
  bool UnlockSemaphore(std::int32_t Number);
  bool ReadLockTable();
  bool WriteLockTable();
  void ReadUnlockTable();
  void WriteUnlockTable();
  bool RecordIsLocked(std::int32_t RecordNumber) const;
  bool TableIsLocked() const { return FTableLock; }

  // ---- Record locks claimed ahead ----
  // Takes, with one call per run of consecutive records, the byte locks of the records set in
  // Records that LockRecord would have to place (neither locked nor kept); a run the file
  // refuses is left to LockRecord. A claimed lock is not a record lock: the next LockRecord of
  // its record uses it in place of a new byte lock. Nothing under a table lock or remote.
  void ClaimRecordLocks(const TVARNEXSparseBitmap& Records);
  // Gives back every claimed lock that LockRecord did not use.
  void ReleaseClaimedRecordLocks() noexcept;

  // True when the data file's stamp changed: every cache was dropped and the headers re-read.
  bool PerformChangeDetection();

  // ---- Buffers and headers ---------------------------------------------------------------
  void FlushBuffers(const TVARNEXTableFlushOptions& Options);
  void UpdateHeaderStamps(bool Data, bool Index, bool Blob);
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexDefinitions);
  void FlushOSBuffers();
  void ReadHeaders();
  void CheckHeaders();
  struct THeaderValidity {
    bool Data = true, Index = true, Blob = true;
  };
  THeaderValidity RepairHeaders(TVARNEXCursorServices* Cursor, bool VerifyOnly);
  void ClearHeaders();
  void ClearIndexHeader();
  void UpdateDataHeader(std::uint32_t LocaleID, std::uint16_t UserMajorVersion, std::int32_t LastAutoIncValue,
                        std::int32_t BlobBlockSize, std::int32_t IndexPageSize, const std::string& Description,
                        const std::string& Password, bool Encrypted, std::uint16_t UserMinorVersion);
  void SetDefaultIndexDefinitions();

  // ---- Buffers of the files (false: the table changed on disk, every buffer dropped) -----
  bool GetRecord(TVARNEXCursorServices* Cursor, std::int32_t Number, TVARNEXRecord*& Record, bool ReadAhead,
                 int Direction) {
    TVARNEXBuffer* b = nullptr;
    const bool ok = DataFile.GetBuffer(Cursor, 0, Number, ReadAhead, Direction, b);
    Record = static_cast<TVARNEXRecord*>(b);
    return ok;
  }
  void PutRecord(TVARNEXRecord* Record) { DataFile.PutBuffer(Record); }
  bool GetPage(TVARNEXCursorServices* Cursor, int IndexPosition, TVARNEXPage*& Page, std::int32_t Number) {
    TVARNEXBuffer* b = nullptr;
    const bool ok = IndexFile.GetBuffer(Cursor, IndexPosition, Number, false, ReadDirectionNone, b);
    Page = static_cast<TVARNEXPage*>(b);
    return ok;
  }
  void PutPage(TVARNEXPage* Page) { IndexFile.PutBuffer(Page); }
  bool GetBlock(TVARNEXCursorServices* Cursor, std::int32_t Number, TVARNEXBlock*& Block, bool ReadAhead,
                int Direction);
  void PutBlock(TVARNEXBlock* Block) { BlobFile.PutBuffer(Block); }
  std::unique_ptr<TVARNEXRecord> CreateRecord();
  std::unique_ptr<TVARNEXPage> CreatePage(int IndexPosition);

  // ---- Passwords -------------------------------------------------------------------------
  // Finds the session password whose proof is Digest, asking the session's handler while
  // none fits; 10498 when it gives up.
  void VerifyDigest(const std::uint8_t* Digest) override;
  // The proof of Password (16 bytes); the entry becomes the table's cipher. 10498 when the
  // session does not know the password and the handler gives up.
  void GetDigestForPassword(const std::string& Password, std::uint8_t* Digest);
  TVARNEXPassword* CheckForDigest(const std::uint8_t* Digest);
  TVARNEXPassword* GetDataPassword(const std::string& Password);
  bool AskForPassword();
  bool HasPassword() const { return !FDataPassword.Empty(); }
  // True when Password is the table's password (digests compared).
  bool IsTablePassword(const std::string& Password) const { return FDataPassword.ComparePassword(Password); }

  // ---- Remote tables ---------------------------------------------------------------------
  // From the session's current reply: flags, data header, fields, index header and
  // definitions, blob header.
  void UnpackStaticTableInfo();
  // Records in use, last autoincrement value, last update time, record count.
  void UnpackVariableTableInfo();
  void LocalUnpackVariableTableInfo(const std::uint8_t* Packed);

  // ---- TVARNEXTableFileOwner -------------------------------------------------------------
  std::string ProperTableName() const override { return ErrorTableName.empty() ? TableName : ErrorTableName; }
  std::string ProperDatabaseName() const override;
  bool InTransaction() const override { return FInTransaction; }
  bool StrictChangeDetection() const override;
  bool ForceBufferFlush() const override;
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo() override { FWrittenTo = true; }
  bool Encrypted() const override { return DataFile.Encrypted(); }
  void Encrypt(void* Buffer, std::size_t Size) override { FDataPassword.Encrypt(Buffer, Size); }
  void Decrypt(void* Buffer, std::size_t Size) override { FDataPassword.Decrypt(Buffer, Size); }

  // ---- State -----------------------------------------------------------------------------
  TVARNEXTableDatabase* DatabaseManager() const { return FDatabase; }
  TVARNEXEngineManager* EngineManager() const { return FEngine; }
  bool IsOpen() const { return FIsOpen; }
  bool IsRemote() const { return FDatabase->IsRemote(); }
  bool MissingIndex() const { return FMissingIndex; }
  bool HasBlobFields() const { return DataFile.BlobFieldCount() != 0; }
  TVARNEXTableLockManager* TableLockManager() const { return FTableLockManager; }
  std::int32_t RecordCount() const { return DataFile.RecordCount(); }
  std::int32_t PhysicalRecordsUsed() const { return DataFile.IOBlocksUsed(); }
  std::int32_t PhysicalPagesUsed() const { return IndexFile.IOBlocksUsed(); }
  std::int32_t PhysicalBlocksUsed() const { return HasBlobFields() ? BlobFile.IOBlocksUsed() : 0; }
  std::int32_t LastDataUpdateStamp() const { return DataFile.LastUpdateStamp(); }
  std::int32_t LastIndexUpdateStamp() const { return IndexFile.LastUpdateStamp(); }
  std::int32_t LastBlobUpdateStamp() const { return HasBlobFields() ? BlobFile.LastUpdateStamp() : 0; }

  // ---- Header values and definitions, forwarded to the files ------------------------------
  std::uint16_t FieldCount() const { return DataFile.FieldCount(); }
  std::uint16_t BlobFieldCount() const { return DataFile.BlobFieldCount(); }
  std::int32_t BlobBlockSize() const { return DataFile.BlobBlockSize(); }
  std::int32_t IndexPageSize() const { return DataFile.IndexPageSize(); }
  std::uint32_t LocaleID() const { return DataFile.LocaleID(); }
  std::uint16_t UserMajorVersion() const { return DataFile.UserMajorVersion(); }
  std::uint16_t UserMinorVersion() const { return DataFile.UserMinorVersion(); }
  std::uint8_t VersionNum() const { return DataFile.VersionNum(); }
  std::string Description() const { return DataFile.Description(); }
  double LastUpdated() const { return DataFile.LastUpdated(); }
  void SetRecordCount(std::int32_t Value) { DataFile.SetRecordCount(Value); }
  std::uint16_t RecordSize() const { return DataFile.RecordLength(); }
  std::uint16_t RecordBufferSize() const { return DataFile.RecordLength(); }
  std::uint32_t BlobBlockBufferSize() const { return BlobFile.BufferSize(); }
  std::uint32_t IndexPageBufferSize() const { return IndexFile.BufferSize(); }
  std::uint8_t IndexCount() const { return IndexFile.IndexCount(); }
  void SetIndexCount(std::uint8_t Value) { IndexFile.SetIndexCount(Value); }
  bool AutoPrimaryIndex() const { return IndexFile.AutoPrimaryIndex(); }
  std::int64_t DataFileSize() const { return DataFile.FileSize(); }
  std::int64_t IndexFileSize() const { return IndexFile.FileSize(); }
  std::int64_t BlobFileSize() const { return HasBlobFields() ? BlobFile.FileSize() : 0; }
  const TVARNEXDataHeader& GetDataHeader() const { return DataFile.GetHeader(); }
  const TVARNEXIndexHeader& GetIndexHeader() const { return IndexFile.GetHeader(); }
  // Only with blob fields.
  const TVARNEXBlobHeader* GetBlobHeader() const { return HasBlobFields() ? &BlobFile.GetHeader() : nullptr; }

  void IncRecordCount() { DataFile.IncRecordCount(); }
  void DecRecordCount() { DataFile.DecRecordCount(); }
  std::int32_t GetLastRecordID() const { return DataFile.GetLastRecordID(); }
  void SetLastRecordID(std::int32_t Value) { DataFile.SetLastRecordID(Value); }
  std::int32_t GetNextRecordID() { return DataFile.GetNextRecordID(); }
  std::int32_t GetLastAutoIncID() const { return DataFile.GetLastAutoIncID(); }
  void SetLastAutoIncID(std::int32_t Value) { DataFile.SetLastAutoIncID(Value); }
  std::int32_t GetLastBlobSignature() const { return DataFile.GetLastBlobSignature(); }
  void SetLastBlobSignature(std::int32_t Value) { DataFile.SetLastBlobSignature(Value); }
  std::int32_t GetNextBlobSignature() { return DataFile.GetNextBlobSignature(); }
  std::int32_t GetNextFreeRecordNumber() const { return DataFile.GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(std::int32_t Value) { DataFile.SetNextFreeRecordNumber(Value); }
  std::int32_t GetNextFreePageNumber() const { return IndexFile.GetNextFreePageNumber(); }
  void SetNextFreePageNumber(std::int32_t Value) { IndexFile.SetNextFreePageNumber(Value); }
  std::int32_t GetNextFreeBlockNumber() const { return BlobFile.GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(std::int32_t Value) { BlobFile.SetNextFreeBlockNumber(Value); }

  TVARNEXFieldDefinition* GetFieldDefinitionByPos(int Position) { return DataFile.GetFieldDefinitionByPos(Position); }
  void UpdateFieldDefinitionByPos(int Position, const TVARNEXFieldDefinition& Definition) {
    DataFile.UpdateFieldDefinitionByPos(Position, Definition);
  }
  TVARNEXFieldDefinition* GetFieldDefinitionByNumber(std::uint16_t Number) {
    return DataFile.GetFieldDefinitionByNumber(Number);
  }
  TVARNEXFieldDefinition* GetFieldDefinitionByName(const std::string& Name) {
    return DataFile.GetFieldDefinitionByName(Name);
  }
  std::uint16_t GetFieldNumber(const std::string& Name) { return DataFile.GetFieldNumber(Name); }
  TVARNEXIndexDefinition* GetIndexDefinition(int Position) { return IndexFile.GetIndexDefinition(Position); }
  void SetIndexDefinition(int Position, const TVARNEXIndexDefinition& Definition) {
    IndexFile.SetIndexDefinition(Position, Definition);
  }
  void UpdateIndexDefinition(int Position, const TVARNEXIndexDefinition& Definition) {
    IndexFile.UpdateIndexDefinition(Position, Definition);
  }
  bool IndexExists(const std::string& Name) const { return IndexFile.IndexExists(Name); }
  void AddPrimaryIndex(const TVARNEXIndexDefinition& Definition) { IndexFile.AddPrimaryIndex(Definition); }
  void AddSecondaryIndex(const TVARNEXIndexDefinition& Definition) { IndexFile.AddSecondaryIndex(Definition); }
  void DeleteIndex(int Position, bool AdjustDefinitions) { IndexFile.DeleteIndex(Position, AdjustDefinitions); }
  std::int32_t GetRootPageNumber(int Position) const { return IndexFile.GetRootPageNumber(Position); }
  void SetRootPageNumber(int Position, std::int32_t Value) { IndexFile.SetRootPageNumber(Position, Value); }
  std::int32_t GetDataRootPageNumber(int Position) const { return IndexFile.GetDataRootPageNumber(Position); }
  void SetDataRootPageNumber(int Position, std::int32_t Value) { IndexFile.SetDataRootPageNumber(Position, Value); }

  std::uint16_t UseCount = 0, ClientUseCount = 0;
  std::string TableName, ErrorTableName;
  bool Exclusive = false, ReadOnly = false, MarkedReadOnly = false, Temporary = false;

  TVARNEXDataFile DataFile;
  TVARNEXIndexFile IndexFile;
  TVARNEXBlobFile BlobFile;

 private:
  [[noreturn]] void Raise(std::uint16_t Code) const;
  bool Local() const { return !FDatabase->IsRemote(); }
  bool RestrictedCommit() const { return Local() && FTableLockManager && FDatabase->RestrictedTransaction(); }
  void RecoverCommitJournal();
  // Renames the index file to "<name>.damaged" (or "<name>.damagedN", a free name) and logs it
  // (engine log, a warning); raises when it cannot.
  void SetAsideDamagedIndex();
  // "<name>.damaged", or "<name>.damagedN" with the first free N from 2.
  std::string FreeDamagedName(const std::string& name, bool memory) const;
  // Tries Attempt up to LockRetries + 1 times, LockWait ms apart; Between runs after each
  // failure before the wait.
  template <typename F, typename G>
  bool Retry(F&& Attempt, G&& Between);
  void CloseFiles();
  void DeleteFiles(bool Data, bool Index, bool Blob);
  std::string FileNameFor(const std::string& Directory, const std::string& Name, const std::string& Extension) const;
  void CheckName(const std::string& Name) const;

  TVARNEXEngineManager* FEngine;
  TVARNEXTableDatabase* FDatabase;
  TVARNEXTableLockManager* FTableLockManager = nullptr;
  TVARNEXRecordLockSet FRecordLocks;
  TVARNEXSparseBitmap FTransactionRecordLocks, FSemaphoreLocks;
  bool IsKept(std::int32_t N) const {
    return N > 0 && N <= FTransactionRecordLocks.BitCount() && FTransactionRecordLocks.BitSet(N);
  }
  bool FTableLock = false, FTransactionTableLock = false;
  // Claimed locks by record number (a flag each, looked up per LockRecord) and the runs claimed.
  std::vector<bool> FClaimedRecordLocks;
  std::vector<std::pair<std::int32_t, std::int32_t>> FClaimedRuns;  // first, count
  std::int64_t FClaimedCount = 0;
  bool IsClaimed(std::int32_t N) const;
  // The first record of First .. End - 1 that is locked, kept or claimed; End when none is.
  std::int64_t NextHeldRecord(std::int32_t First, std::int64_t End) const;
  // Uses the claimed lock of record N, if there is one.
  bool UseClaimedRecordLock(std::int32_t N);
  bool FIsOpen = false, FMissingIndex = false, FInTransaction = false, FWrittenTo = false;
  bool FReadLocked = false, FWriteLocked = false;
  TVARNEXPassword FDataPassword;
};

}  // namespace varnex
