// The database manager: one open database of one session — a folder of table files, the
// in-memory database "Memory", or a database a server knows by name (remote session).
//
// It owns the database's lock manager (local databases), answers whether a table exists,
// lists the tables, hands out temporary table names, and backs the database up into one
// backup file and restores tables from it (format in varnexen_backup.h).
//
// Table names that reach file names must stay one file name inside the database folder:
// names with "\", "/", ":", "..", or control characters are refused with 11013.
//
// Temporary table names: "<pid>_<tid>_<n>" with the full process and thread IDs, so two
// threads or processes never pick the same name; the first n whose file does not exist.
//
// Thread safety: used by one thread at a time (its session's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_locks.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_handles.h"

namespace varnex {

inline constexpr std::size_t MaxDatabaseNameLength = 60;
inline constexpr std::size_t MaxTableNameLength = 60;

// True when a table name stays one file name inside its database folder: not empty, no path
// delimiter, drive colon, ".." or control character.
bool IsSafeTableFileName(const std::string& Name);

class TVARNEXDatabaseManager : public TVARNEXHandleObject, public TVARNEXDatabaseLockOwner {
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

  // ---- Tables ----------------------------------------------------------------------------

  // Name without directory and data extension (the temporary one when IsTemporary), cut to
  // 60 characters.
  std::string BareTableName(const std::string& Name, bool IsTemporary) const;
  // 11013 with the table and database names for an unsafe name.
  void CheckTableName(const std::string& Name) const;
  bool TableExists(const std::string& SearchTableName, bool OpenOnly, bool IsTemporary);
  // A table name whose file does not exist yet, with the data (temporary) extension.
  std::string GetTempTableName();
  void ListTableNames(std::vector<std::string>& TableNameList, bool PartialDirectory);
  // 11013 when the database is read-only.
  void CheckNotReadOnly(const std::string& TableName) const;

  // ---- Transactions ----------------------------------------------------------------------
  // Commits a pending transaction (with flush and release of the locks).
  void CheckTransaction();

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
  bool IsRemote() const { return FSession->IsRemote(); }
  TVARNEXDatabaseLockManager* LockManager() const { return FLockManager.get(); }

  // TVARNEXDatabaseLockOwner
  std::string ProperDatabaseName() const override;
  std::string DatabaseDirectory() const override { return FDirectory; }
  bool InMemory() const override;
  void ListTableNames(std::vector<std::string>& Names) override { ListTableNames(Names, false); }

  std::uint32_t RemoteID = 0;
  bool ReadOnly = false;
  bool KeepTablesOpen = false;
  std::uint16_t UseCount = 0;
  bool Resetting = false, InTransaction = false, RestrictedTransaction = false,
       SuppressTriggers = false;
  std::uint32_t ServerRights = 0;
  std::unique_ptr<TVARNEXBaseObject> CallbackDatabaseObject;

 private:
  // One remote request: request lock, connection check, code, parameters, send and receive
  // (one reconnect and retry), the server's error, then Reply reads the answer.
  void RemoteRequest(std::uint32_t Code, const std::function<void(TVARNEXRemoteSession&)>& Pack,
                     const std::function<void(TVARNEXRemoteSession&)>& Reply);
  void RemoteSendReceive(TVARNEXRemoteSession& Remote);
  void RemoteReceive(TVARNEXRemoteSession& Remote);
  [[noreturn]] void RaiseTableError(std::uint16_t Code, const std::string& TableName) const;

  TVARNEXSessionManager* FSession;
  std::string FName;
  std::string FDirectory;
  std::unique_ptr<TVARNEXDatabaseLockManager> FLockManager;
};

}  // namespace varnex
