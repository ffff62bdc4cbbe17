// The main server's session: one engine session of the server's engine, the client's cursor
// and statement handles, and the rights checks of the logged-in user.
//
// Handles: the client names its databases, cursors and statements by numbers that are looked
// up only in this session's own tables (the engine session's databases, the cursor table of
// 4096 and the statement table of 2048), so another session's number finds nothing (11308).
//
// Rights: every open database carries the user's rights on it (ServerRights): all eleven for
// "Memory", else the configuration's. "Memory" is the in-memory folder of the user and the
// process text of the handshake at login (TVARNEXTCPServerManager::MemoryDirectory), so no
// other user reaches it.
//
// Hooks: the engine session's path, rights, password, procedure-progress, removal and
// database event hooks run on the thread of the request that holds the session lock and go to
// the connection the session is bound to; a session without one gets the refusing answers.
//
// Lifetime: made by the server manager at connect; freed by it (logout, removal, dead-session
// pass) while it holds the session lock. Freeing frees the cursors except result-set cursors
// (their statements own them), then the statements, then closes the engine session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/varnexsv_manager.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_session.h"

namespace varnex {

inline constexpr std::int32_t MaxSessionCursors = 4096;
inline constexpr std::int32_t MaxSessionStatements = 2048;

// Numbers 1..Capacity for objects the table does not own; the lowest free number first.
template <typename T>
class TVARNEXHandleTable {
 public:
  explicit TVARNEXHandleTable(std::int32_t Capacity) : FCapacity(Capacity) {}
  // The object's number; raises "Handle objects container capacity (<n>) exceeded" when full.
  std::int32_t Add(T* Object, bool Flag = false);
  // nullptr for a number not in use.
  T* Find(std::int32_t Handle) const;
  bool Flag(std::int32_t Handle) const;
  // Forgets the object; false when it was not in the table.
  bool Remove(const T* Object);
  // The objects in number order, with their flags.
  std::vector<std::pair<T*, bool>> Objects() const;
  std::int32_t Count() const;
  std::int32_t Capacity() const { return FCapacity; }

 private:
  std::int32_t FCapacity;
  std::vector<std::pair<T*, bool>> FSlots;  // index = number - 1
};

class TVARNEXServerSession : public TVARNEXBaseSession {
 public:
  // Starts the engine session (private folder: the configuration's temporary folder; backup
  // and exchange folders from the server's settings) and installs its hooks.
  explicit TVARNEXServerSession(TVARNEXTCPServerManager& Manager);
  ~TVARNEXServerSession() override;
  bool IncludeInScans() const override { return true; }

  TVARNEXSessionManager& EngineSession() { return *FSessionManager; }
  // This session's database of that handle; nullptr when it has none.
  TVARNEXDatabaseManager* FindDatabase(std::uint32_t Handle) const;

  std::int32_t AddCursor(TVARNEXDatabaseCursor* Cursor, bool ResultSet);
  TVARNEXDatabaseCursor* FindCursor(std::int32_t Handle) const { return FCursors.Find(Handle); }
  std::int32_t AddStatementManager(TVARNEXDatabaseStatement* Statement);
  TVARNEXDatabaseStatement* FindStatementManager(std::int32_t Handle) const {
    return FStatementManagers.Find(Handle);
  }
  const TVARNEXHandleTable<TVARNEXDatabaseCursor>& Cursors() const { return FCursors; }
  const TVARNEXHandleTable<TVARNEXDatabaseStatement>& StatementManagers() const { return FStatementManagers; }

  // ---- Rights ---------------------------------------------------------------------------
  // Raises 11288 with user and database names when the database lacks right Right (0..10).
  void CheckRight(const TVARNEXDatabaseManager& Database, std::uint8_t Right) const;
  void CheckRead(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drRead); }
  void CheckInsert(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drInsert); }
  void CheckUpdate(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drUpdate); }
  void CheckDelete(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drDelete); }
  void CheckCreate(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drCreate); }
  void CheckAlter(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drAlter); }
  void CheckDrop(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drDrop); }
  void CheckRename(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drRename); }
  void CheckMaintain(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drMaintain); }
  void CheckBackup(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drBackup); }
  void CheckRestore(const TVARNEXDatabaseManager& Database) const { CheckRight(Database, drRestore); }

  // The path hook: "Memory" (any case) is the session's in-memory folder; another name the
  // configured database's folder when the user is an administrator or has drRead on it,
  // else 11294 with the name.
  void DoGetPath(const std::string& DatabaseName, std::string& Path);
  // The rights hook: "Memory" all eleven, else the configuration's rights of the user.
  void DoGetRights(const std::string& DatabaseName, TVARNEXRights& Rights);
  // Gives every open database the progress, log and data-lost handlers that call back the
  // bound connection.
  void ApplyEventHandlers();

 private:
  TVARNEXBaseServerThread* BoundThread() const;
  void InstallHooks();

  TVARNEXSessionManager* FSessionManager = nullptr;
  TVARNEXDatabaseEventHandlers FEventHandlers;
  TVARNEXHandleTable<TVARNEXDatabaseStatement> FStatementManagers{MaxSessionStatements};
  TVARNEXHandleTable<TVARNEXDatabaseCursor> FCursors{MaxSessionCursors};
};

// All eleven database rights.
inline constexpr TVARNEXRights AllDatabaseRights = RightBit(drRestore + 1) - 1;

}  // namespace varnex
