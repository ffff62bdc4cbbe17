// The database component: one database of a session, a folder of table files, the in-memory
// database "Memory" or a database the server publishes by name. Connecting it opens a
// database manager through the session's manager.
#pragma once

#include <functional>
#include <string>

#include "engine/storage/varnexen_database.h"
#include "platform/db/connection.h"

namespace varnex {

class TVARNEXSession;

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

  void CloseDataSets();
  // Frees an unused temporary database of that name; any other one of that name raises.
  void ValidateName(const std::string& Name);

  std::function<void(TVARNEXDatabase*)> OnStartTransaction, OnCommit, OnRollback;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override { return FHandle != nullptr; }
  void Loaded() override;

 private:
  friend class TVARNEXSession;
  void BindToSession(bool Strict);
  // Its session is being destroyed: a database of another session than the default one
  // closes and moves to the default session.
  void SessionGone();
  void CheckClosed();
  void CheckConnected();
  void CheckInTransaction();
  bool Loading() const;

  TVARNEXSession* FSession = nullptr;
  TVARNEXDatabaseManager* FHandle = nullptr;
  std::string FDatabaseName, FDirectory, FRemoteDatabase, FSessionName;
  bool FKeepConnection = true, FKeepTablesOpen = false;
  int FRefCount = 0;
};

}  // namespace varnex
