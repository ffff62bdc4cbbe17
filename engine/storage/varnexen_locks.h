// Lock managers: how processes and sessions sharing a database folder coordinate.
//
// The lock file "<folder><LockFileName>" (default "varnex.lck") numbers the folder's tables and
// carries the byte-range locks. Content (little-endian, unaligned):
//
// | offset | size          | field                                                         |
// |--------|---------------|---------------------------------------------------------------|
// |   0    | 4             | update count: +1 before every write of the list, 1 after      |
// |        |               | 2147483647; the first list stores 1                           |
// |   4    | 4             | list size: 4 + sum over the entries of (1 + name length)      |
// |   8    | list size - 4 | entries in table-ID order: length byte, 8-bit name            |
//
// A table's ID is the 1-based position of its name; names are only ever appended (at most
// 4096). The locks lie far beyond the end of the file (TLB = TransLockByte, RLB = ReadLockByte
// of the engine's lock layout, n = table ID):
//
// | lock                 | bytes                                          | taken by          |
// |----------------------|------------------------------------------------|-------------------|
// | lock-file read       | 1 byte at TLB + s - 1, s random in 1..65534    | ReadLockLockFile  |
// | lock-file write      | FileLockRange bytes from TLB                   | WriteLockLockFile |
// | table n read         | 1 byte at RLB - 65535 n + s - 1                | ReadLock          |
// | table n write        | WriteLockRange bytes from RLB - 65535 n        | WriteLock         |
// | table n transaction  | 1 byte at TLB - n                              | TransLock         |
// | database transaction | TransLockRange bytes from TLB - TransLockRange | TransLockDatabase |
// | database commit      | TransWriteLockRange bytes ending at RLB - 1    | TransWriteLock... |
//
// Waiting is by polling: a refused attempt yields, backs off briefly and retries until the
// time-out (seconds). A refused lock leaves the lock states unchanged. Locks of a process
// disappear when it ends. Each session has its own lock managers, and two sessions of one
// process exclude each other as two processes do.
//
// The lock file is created whole: the list is written to a temporary file that is renamed
// into place only when no lock file exists, so a second process never sees a half-written
// list. A lock file that carries the read-only attribute makes the database read-only: every
// lock then succeeds at once and the list is neither read nor written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/varnexen_buffers.h"

namespace varnex {

// What the lock managers need of their database manager.
class TVARNEXDatabaseLockOwner {
 public:
  virtual ~TVARNEXDatabaseLockOwner() = default;
  virtual std::string ProperDatabaseName() const = 0;
  // The database folder with a trailing delimiter ("" for the in-memory database).
  virtual std::string DatabaseDirectory() const = 0;
  virtual bool InMemory() const = 0;
  // The table names of the whole folder, in the order that becomes their IDs.
  virtual void ListTableNames(std::vector<std::string>& Names) = 0;
};

enum class TVARNEXLockState : std::uint8_t { lsReadLocked = 1, lsWriteLocked = 2, lsTransLocked = 4 };

class TVARNEXDatabaseLockManager;

class TVARNEXTableLockManager : public TVARNEXBaseObject {
 public:
  explicit TVARNEXTableLockManager(TVARNEXDatabaseLockManager* Owner) : LockManager(Owner) {}

  // One list entry at Position; returns the bytes it takes. Read takes at most Available bytes.
  std::size_t Read(const std::uint8_t* Position, std::size_t Available);
  std::size_t Write(std::uint8_t* Position) const;

  // False, taking nothing, while any lock state is held; 10225 after ReadLockTimeout.
  bool ReadLock();
  // 10226 when refused.
  void ReadUnlock();
  // False when already write-locked. With TransLock also takes the transaction byte; true when
  // it took that byte now (the caller then looks for changes). 10227 after WriteLockTimeout.
  bool WriteLock(bool TransLock);
  // 10228 when refused.
  void WriteUnlock(bool TransUnlock);
  // False when already held; 10229 after TransLockTimeout.
  bool TransLock();
  // 10230 when refused.
  void TransUnlock();

  bool Has(TVARNEXLockState State) const { return (LockStates & static_cast<std::uint8_t>(State)) != 0; }
  void Add(TVARNEXLockState State) { LockStates |= static_cast<std::uint8_t>(State); }
  void Remove(TVARNEXLockState State) { LockStates &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(State)); }
  std::string ProperDatabaseName() const;

  TVARNEXDatabaseLockManager* LockManager;
  std::uint32_t TableID = 0;
  std::string TableName;
  std::uint8_t LockStates = 0;  // TVARNEXLockState bits

 private:
  [[noreturn]] void Raise(std::uint16_t Code) const;
  std::int64_t RangeStart() const;
  std::int64_t TransByte() const;
  std::uint16_t FReadLockSlot = 0;
};

class TVARNEXDatabaseLockManager : public TVARNEXBaseObject {
 public:
  TVARNEXDatabaseLockManager(TVARNEXEngineManager* Engine, TVARNEXDatabaseLockOwner* DatabaseManager);
  ~TVARNEXDatabaseLockManager() override;

  // Creates or opens the lock file and loads the list. A lock file that cannot be created or
  // opened raises its error after the retry window (the database is then not used without
  // locks); one that carries the read-only attribute sets ReadOnly.
  void Open();
  // The table's lock manager, adding the name to the lock file when new (9480 beyond 4096).
  TVARNEXTableLockManager* AddTable(const std::string& TableName);
  // 0-based position, -1 when absent; case ignored.
  int FindTable(const std::string& TableName) const;
  void CheckTableLimit() const;

  void TransLockDatabase();
  void TransUnlockDatabase();
  void TransWriteLockDatabase();
  void TransWriteUnlockDatabase();

  std::string ProperDatabaseName() const;
  TVARNEXEngineManager* EngineManager() const { return FEngine; }
  std::size_t TableCount() const { return TableLockManagers.size(); }
  TVARNEXTableLockManager* Table(std::size_t Position) const { return TableLockManagers[Position].get(); }

  // Polling primitives; all return true at once when ReadOnly.
  bool LockSlot(std::uint16_t& Slot, std::uint32_t TimeoutSeconds, std::int64_t Base);
  bool UnlockSlot(std::uint16_t Slot, std::int64_t Base);
  bool LockRange(std::uint32_t TimeoutSeconds, std::int64_t Length, std::int64_t Offset);
  bool UnlockRange(std::int64_t Length, std::int64_t Offset);

  TVARNEXDatabaseLockOwner* DatabaseManager;
  TVARNEXEngineFile LockFile;
  bool ReadOnly = false;
  // Time-out of the lock-file locks, and the window in which creating and opening the lock file
  // are retried, in seconds.
  std::uint16_t LockFileTimeout = 90;

 private:
  friend class TVARNEXTableLockManager;
  [[noreturn]] void Raise(std::uint16_t Code) const;
  void ReadLockLockFile();
  void ReadUnlockLockFile();
  void WriteLockLockFile();
  void WriteUnlockLockFile();
  void BuildTableList();
  void ReadTableList();
  void WriteTableList();
  std::vector<std::uint8_t> ListBytes() const;
  // Creates the lock file whole; true when this call created it.
  bool CreateLockFile();

  TVARNEXEngineManager* FEngine;
  std::uint32_t FUpdateCount = 0;
  std::uint16_t FLockSlot = 0;
  std::vector<std::unique_ptr<TVARNEXTableLockManager>> TableLockManagers;
};

}  // namespace varnex
