// The database component: one database of a session, a folder of table files, the in-memory
// database "Memory" or a database the server publishes by name. Connecting it opens a
// database manager through the session's manager.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/varnexen_database.h"
#include "platform/db/connection.h"
#include "platform/db/variants.h"

namespace varnex {

class TVARNEXSession;
class TVARNEXDataSet;
class TVARNEXParams;
class TVARNEXQuery;

class TVARNEXDatabase : public platform::db::TCustomConnection {
 public:
  // Without a session set, the owner when it is a session, else the default session.
  explicit TVARNEXDatabase(platform::db::TComponent* Owner = nullptr);
  ~TVARNEXDatabase() override;
  const char* ClassName() const override { return "TVARNEXDatabase"; }

  TVARNEXDatabaseManager* Handle() const { return FHandle; }
  TVARNEXSession* Session() const { return FSession; }
  bool InTransaction() const { return FHandle && FHandle->InTransaction; }

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  const std::string& Directory() const { return FDirectory; }
  void SetDirectory(const std::string& Value);
  const std::string& RemoteDatabase() const { return FRemoteDatabase; }
  void SetRemoteDatabase(const std::string& Value);
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value);
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  bool Temporary = false;
  bool StoreConnected = true;

  // The use count the session's OpenDatabase / CloseDatabase keep.
  int RefCount() const { return FRefCount; }

  // Tables: empty means all tables of the database.
  virtual void StartTransaction(const std::vector<std::string>& Tables = {});
  virtual void Commit(bool ForceFlush = true);
  virtual void Rollback();

  // Backup and restore of the database's tables (the database manager's work). False when the
  // manager reports a failure; the progress and log events fire while the call runs.
  bool Backup(const std::string& BackupName, const std::string& BackupDescription, std::uint8_t Compression,
              const std::vector<std::string>& BackupTables);
  bool BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                  platform::db::TDateTime& BackupDateTime, std::vector<std::string>& BackupTables);
  bool Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables);
  using TSteppedProgressEvent =
      std::function<void(TVARNEXDatabase*, const std::string& Step, std::uint16_t PercentDone)>;
  using TLogEvent = std::function<void(TVARNEXDatabase*, const std::string& LogMessage)>;
  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;

  // The engine data set registered at Index (null for another kind of data set).
  TVARNEXDataSet* GetDataSet(int Index) const;

  void CloseDataSets();
  // Frees an unused temporary database of that name; any other one of that name raises.
  void ValidateName(const std::string& Name);

  std::function<void(TVARNEXDatabase*)> OnStartTransaction, OnCommit, OnRollback;

  // ---- one-call SQL
  // Connects and runs the statements of SQL on Query, or on a query of its own freed
  // afterwards, with the values of Params; returns the rows they affected. Values belong in
  // Params, never in the text.
  std::int32_t Execute(const std::string& SQL, const TVARNEXParams* Params = nullptr, TVARNEXQuery* Query = nullptr);

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override { return FHandle != nullptr; }
  void Loaded() override;

 private:
  friend class TVARNEXSession;
  friend class TVARNEXDBDataSet;
  void BindToSession(bool Strict);
  // Its session is being destroyed: a database of another session than the default one
  // closes and moves to the default session.
  void SessionGone();
  void CheckClosed();
  void CheckConnected();
  void CheckInTransaction();
  bool Loading() const;
  // Runs Body with the manager's progress and log hooks on the given events.
  template <typename F>
  bool WithHooks(const TSteppedProgressEvent& Progress, const TLogEvent& Log, F&& Body);

  TVARNEXSession* FSession = nullptr;
  TVARNEXDatabaseManager* FHandle = nullptr;
  std::string FDatabaseName, FDirectory, FRemoteDatabase, FSessionName;
  bool FKeepConnection = true, FKeepTablesOpen = false;
  int FRefCount = 0;
};

}  // namespace varnex
