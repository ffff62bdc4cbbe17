// The database manager: one open database of one session — a folder of table files, the
// in-memory database "Memory", or a database a server knows by name (remote session).
//
// It keeps the open tables (one shared table manager per table, sorted by name), creates,
// opens, closes, renames and deletes tables, runs the database's transactions, owns the
// database's lock manager (local databases), answers whether a table exists, lists the
// tables, hands out temporary table names, and backs the database up into one backup file
// and restores tables from it (format in varnexen_backup.h).
//
// Transactions: a restricted one takes the transaction bytes of its listed tables in
// ascending table-ID order; an unrestricted one takes the database transaction range and, at
// commit, the commit range. Either way two transactions never wait for each other in a
// cycle. A local commit writes all its tables as one through the folder's commit journal
// (varnexen_journal.h): a failure or crash in the middle leaves every table as it was before
// the commit. A commit that fails before writing (a lock not obtained) leaves the transaction
// as it was; one that fails while writing rolls the transaction back and raises.
//
// States: none -> StartTransaction -> InTransaction -> Commit with ReleaseLocks, or Rollback
// -> none; a commit without ReleaseLocks writes the changes and stays in the transaction.
//
// Table names that reach file names must stay one file name inside the database folder:
// names with "\", "/", ":", "..", or control characters are refused with 11013.
//
// Temporary table names: "<pid>_<tid>_<n>" with the full process and thread IDs, so two
// threads or processes never pick the same name; the first n none of whose data, index and
// blob files exists (a killed process leaves its files behind).
//
// Thread safety: used by one thread at a time (its session's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_journal.h"
#include "engine/storage/varnexen_locks.h"
#include "engine/storage/varnexen_session.h"
#include "engine/storage/varnexen_tablemanager.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_lists.h"
#include "engine/support/varnexlb_handles.h"

namespace varnex {

inline constexpr std::size_t MaxDatabaseNameLength = 60;
inline constexpr std::size_t MaxTableNameLength = 60;

// ---- Options of the database's OpenTable and CloseTable ----
// The defaults are a client's shared open with the header checks, and its close.
struct TVARNEXOpenTableOptions {
  bool Exclusive = false;     // no other open of the table at the same time
  bool Temporary = false;     // a temporary table
  bool ResultSet = false;     // a query's result table: outside the database's transaction
  bool SourceTable = false;   // a query's source table
  bool SystemOpen = false;    // the engine's own open: an open manager is returned as it is
  bool HeaderChecks = true;   // check the file headers on opening
};
struct TVARNEXCloseTableOptions {
  bool FreeIfTemporary = false;  // a temporary exclusive table's buffers dropped unwritten
  bool ResultSet = false;        // as the table was opened
  bool SourceTable = false;      // as the table was opened
  bool SystemOpen = false;       // as the table was opened
};

// What a database needs of its cursors (the cursor layer implements it). A cursor adds itself
// when created (AddCursor) and removes itself when freed (RemoveCursor).
class TVARNEXDatabaseCursor : public TVARNEXBaseObject {
 public:
  // Closes the cursor (a remote one tells its server, swallowing errors).
  virtual void Reset() = 0;
  virtual void SetEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) = 0;
  // The number the server gave a remote cursor.
  virtual std::uint32_t RemoteID() const = 0;
};

// What a database needs of its statement managers (the SQL layer implements it).
class TVARNEXDatabaseStatement : public TVARNEXBaseObject {
 public:
  // Frees the statement's query, parser and plan (a remote one tells its server).
  virtual void Reset() = 0;
  virtual void SetEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) = 0;
};

class TVARNEXDatabaseManager : public TVARNEXHandleObject,
                               public TVARNEXDatabaseLockOwner,
                               public TVARNEXTableDatabase {
 public:
  // Name cut to 60 characters; Directory kept as given (trailing delimiter). A local database
  // opens its lock manager here (raising its errors).
  TVARNEXDatabaseManager(TVARNEXSessionManager* Owner, const std::string& Directory,
                         const std::string& Name);
  ~TVARNEXDatabaseManager() override;

  // ---- Life ------------------------------------------------------------------------------
  void Reset(bool ResetCursors);
  void IncUseCount() { ++UseCount; }
  void DecUseCount() { if (UseCount > 0) --UseCount; }

  // ---- Cursors and statements (owned; freed with the database) ----------------------------
  void AddCursor(TVARNEXDatabaseCursor* Cursor) { FCursors.Add(Cursor); }
  // The session's hook first; the cursor leaves the list (not freed).
  void RemoveCursor(TVARNEXDatabaseCursor* Cursor);
  void AddStatementManager(TVARNEXDatabaseStatement* Statement) { FStatements.Add(Statement); }
  void RemoveStatementManager(TVARNEXDatabaseStatement* Statement);
  // nullptr when none has that number.
  TVARNEXDatabaseCursor* FindCursorByRemoteID(std::uint32_t RemoteID) const;
  void SetCursorEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers);
  void SetStatementEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers);
  std::int32_t CursorCount() const { return FCursors.Count(); }
  std::int32_t StatementCount() const { return FStatements.Count(); }

  // ---- Tables ----------------------------------------------------------------------------

  // The shared table manager of the table, opened once more. 11013 when it or this open is
  // exclusive and the table is in use; a new one that fails to open is freed.
  TVARNEXTableManager* OpenTable(const std::string& ExistingTableName,
                                 const std::string& ExistingErrorTableName,
                                 const TVARNEXOpenTableOptions& Options);
  // 11010 for a table manager that is not open here.
  void CloseTable(TVARNEXTableManager* ExistingTableManager,
                  const TVARNEXCloseTableOptions& Options);
  // The new table open exclusive (in use once). 11013 for a read-only database or a table in
  // use.
  TVARNEXTableManager* CreateTable(const std::string& NewTableName, std::uint32_t NewLocaleID,
                                   std::uint16_t NewUserMajorVersion,
                                   std::uint16_t NewUserMinorVersion, bool NewEncrypted,
                                   const std::string& NewPassword,
                                   const std::string& NewDescription,
                                   std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                                   std::int32_t NewLastAutoIncID,
                                   const std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                                   const std::vector<TVARNEXIndexDefinition>& IndexDefinitions,
                                   int SecondaryIndexCount, bool IsTemporary,
                                   bool UseTemporaryFlag, bool IsResultSet);
  void RenameTable(const std::string& ExistingTableName, TVARNEXDatabaseManager* NewDatabaseManager,
                   const std::string& NewTableName, bool BackupExtensions);
  void DeleteTable(const std::string& ExistingTableName);
  // Copies of the closed table's files before a repair (TVARNEXTableManager::KeepDamagedCopies);
  // 11013 when the table is in use.
  std::vector<std::string> KeepDamagedCopies(const std::string& TableName);
  // Found: true and its position; else false and the position it belongs at.
  bool FindTableManager(const std::string& TableName, std::int32_t& Index) const;
  const TVARNEXObjectListOf<TVARNEXTableManager>& TableManagers() const { return FTableManagers; }
  bool HasOpenTables() const { return FTableManagers.Count() > 0; }
  // Closes the tables nobody uses (those a restricted transaction opened).
  void CloseUnusedTables();

  // Name without directory and data extension (the temporary one when IsTemporary), cut to
  // 60 characters.
  std::string BareTableName(const std::string& Name, bool IsTemporary) const;
  // 11013 with the table and database names for an unsafe name.
  void CheckTableName(const std::string& Name) const;
  bool TableExists(const std::string& SearchTableName, bool OpenOnly, bool IsTemporary);
  // A table name whose file does not exist yet, with the data (temporary) extension.
  std::string GetTempTableName();
  void ListTableNames(std::vector<std::string>& TableNameList, bool PartialDirectory);
  // The database folder's stamp (varnexlb_os.h), which changes with its entries: false for a
  // remote or in-memory database or a folder that cannot be looked at.
  bool DirectoryStamp(TVARNEXDiskEntryStamp& Stamp) const;
  // 11013 when the database is read-only.
  void CheckNotReadOnly(const std::string& TableName) const;

  // ---- Transactions ----------------------------------------------------------------------
  // Nothing when read-only or already in a transaction. A non-empty list makes a restricted
  // transaction over those tables (opening the ones not open); on failure everything taken is
  // given back and the error passes on.
  void StartTransaction(bool NoRemoteCall, const std::vector<std::string>& TablesList);
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall);
  void RollbackTransaction(bool NoRemoteCall);
  // Commits a pending transaction (with flush and release of the locks).
  void CheckTransaction();
  const std::vector<TVARNEXTableManager*>& TransactionTableManagers() const { return FTransactionTables; }

  // ---- Backup and restore (varnexen_backup.cpp) ------------------------------------------
  // Errors become a false result and a log line ("Error during backup of database ...").
  bool Backup(const std::string& BackupName, const std::string& BackupDescription,
              int Compression, const std::vector<std::string>& BackupTables, bool SendProgress,
              bool SendLog);
  // False for any failure; the out parameters are then left alone.
  bool BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                  double& BackupDateTime, std::vector<std::string>& BackupTables);
  // Restores the listed tables (every section is read); an empty list restores nothing. The
  // files of a table are restored under temporary names and put in place only when all of
  // its files are complete, so a failed restore leaves the table as it was.
  bool Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables,
               bool SendProgress, bool SendLog);

  // ---- Progress and log ------------------------------------------------------------------
  void DoSteppedProgress(const std::string& Step, int PercentDone);
  void DoLog(const std::string& Text);
  std::function<void(const std::string& Step, std::uint16_t PercentDone)> OnSteppedProgress;
  std::function<void(const std::string& Text)> OnLog;

  // ---- Properties ------------------------------------------------------------------------
  TVARNEXSessionManager* SessionManager() const { return FSession; }
  TVARNEXEngineManager* EngineManager() const;
  const std::string& Name() const { return FName; }
  const std::string& Directory() const { return FDirectory; }
  void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }

  // TVARNEXDatabaseLockOwner and TVARNEXTableDatabase
  std::string ProperDatabaseName() const override;
  std::string DatabaseDirectory() const override { return FDirectory; }
  bool InMemory() const override;
  void ListTableNames(std::vector<std::string>& Names) override { ListTableNames(Names, false); }
  bool IsRemote() const override { return FSession->IsRemote(); }
  bool KeepTablesOpen() const override { return FKeepTablesOpen; }
  bool RestrictedTransaction() const override { return FRestrictedTransaction; }
  bool Connected() const override { return !IsRemote() || FSession->Remote->LoggedIn(); }
  TVARNEXDatabaseLockManager* LockManager() override { return FLockManager.get(); }
  TVARNEXDatabaseLockManager* LockManager() const { return FLockManager.get(); }
  bool ForceBufferFlush() const override { return FSession->ForceBufferFlush(); }
  bool StrictChangeDetection() const override { return FSession->StrictChangeDetection(); }
  std::uint8_t LockRetries() const override { return FSession->LockRetries(); }
  std::uint16_t LockWait() const override { return FSession->LockWait(); }
  void AddPassword(const std::string& Text) override { FSession->AddPassword(Text); }
  TVARNEXPassword* GetDataPassword(const std::string& Text) override {
    return FSession->GetDataPassword(Text);
  }
  TVARNEXPassword* FindPasswordByDigest(const std::uint8_t* Digest) override {
    return FSession->FindPasswordByDigest(Digest);
  }
  bool AskForPassword() override { return FSession->AskForPassword(); }
  TVARNEXCommitJournal* CommitJournal() override { return FJournal.get(); }
  TVARNEXReplyReader* Reply() override { return FSession->Reply(); }

  std::uint32_t RemoteID = 0;
  bool ReadOnly = false;
  std::uint16_t UseCount = 0;
  bool Resetting = false, InTransaction = false, SuppressTriggers = false;
  std::uint32_t ServerRights = 0;
  std::unique_ptr<TVARNEXBaseObject> CallbackDatabaseObject;

  // A server callback of the request's own types (the database serves 4 and 5 itself), on
  // the requesting thread under the session's request lock: true when served (answered with
  // 780 where its type wants one), false ends the wait.
  using TRemoteCallback = std::function<bool(TVARNEXRemoteSession& Remote, std::uint32_t Type)>;
  // One remote request: request lock, connection check, code, parameters, send and receive
  // (one reconnect and retry), the server's callbacks, the server's error, then Reply reads
  // the answer (the cursors of a remote database send theirs through it too).
  void RemoteRequest(std::uint32_t Code, const std::function<void(TVARNEXRemoteSession&)>& Pack,
                     const std::function<void(TVARNEXRemoteSession&)>& Reply, const TRemoteCallback& Callback = {});

 private:
  void RemoteSendReceive(TVARNEXRemoteSession& Remote, const TRemoteCallback& Callback);
  void RemoteReceive(TVARNEXRemoteSession& Remote, const TRemoteCallback& Callback);
  [[noreturn]] void RaiseTableError(std::uint16_t Code, const std::string& TableName) const;
  void InsertTableManager(std::unique_ptr<TVARNEXTableManager> Manager);
  void FreeTableManager(std::int32_t Index);
  // A table kept open after its last user is closed (freeing temporary files).
  void CloseKeptTable(TVARNEXTableManager& Table);
  void RollbackTables(const std::vector<TVARNEXTableManager*>& Tables);
  // Commits the tables through the journal. On failure the error passes on; Ended: the
  // failure came while writing and every table's transaction was ended.
  void CommitLocalTables(const std::vector<TVARNEXTableManager*>& Tables, bool ForceFlush, bool ReleaseLocks,
                         bool& Ended);
  // The end of a transaction whose commit failed while writing.
  void EndFailedCommit();
  void RunTransactionTrigger(int Type, const std::vector<std::string>* Tables);
  // Exactly one of the two flags: such opens do not count as a client of the table.
  static bool CountsAsClient(bool IsSourceTable, bool IsResultSet) { return IsSourceTable == IsResultSet; }

  TVARNEXSessionManager* FSession;
  std::string FName;
  std::string FDirectory;
  std::unique_ptr<TVARNEXDatabaseLockManager> FLockManager;
  std::unique_ptr<TVARNEXCommitJournal> FJournal;  // local folders only
  bool FKeepTablesOpen = false;
  bool FRestrictedTransaction = false;
  bool FFreeing = false;
  TVARNEXObjectListOf<TVARNEXTableManager> FTableManagers{true};
  TVARNEXObjectListOf<TVARNEXDatabaseCursor> FCursors{true};
  TVARNEXObjectListOf<TVARNEXDatabaseStatement> FStatements{true};
  std::vector<TVARNEXTableManager*> FTransactionTables;
};

}  // namespace varnex
