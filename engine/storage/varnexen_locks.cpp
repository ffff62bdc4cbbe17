#include "engine/storage/varnexen_locks.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

constexpr std::size_t MaxTables = 4096;
constexpr std::uint32_t MaxUpdateCount = 2147483647u;

std::uint16_t RandomSlot() {
  thread_local std::mt19937 generator(std::random_device{}() ^
                                      static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  std::uniform_int_distribution<int> slots(0, 65534);
  return static_cast<std::uint16_t>(std::max(1, slots(generator)));
}

// One step of waiting for a refused lock: yield first, then short sleeps.
void Backoff(unsigned attempt) {
  if (attempt < 16) {
    YieldThread();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 64 ? 100 : 1000));
  }
}

std::uint32_t LoadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A failed creation of the lock file, with the OS error.
struct TCreateFailed {
  std::uint32_t OSError;
};

// Failures of creating the lock file that no retry can mend.
bool IsPermanent(std::uint32_t osError) {
  return osError == ERROR_ACCESS_DENIED || osError == ERROR_PATH_NOT_FOUND ||
         osError == ERROR_FILE_NOT_FOUND || osError == ERROR_DISK_FULL;
}

}  // namespace

// ---- TVARNEXTableLockManager ---------------------------------------------------------------

std::size_t TVARNEXTableLockManager::Read(const std::uint8_t* Position, std::size_t Available) {
  if (Available == 0) return 0;
  std::size_t n = std::min<std::size_t>(Position[0], Available - 1);
  TableName.assign(reinterpret_cast<const char*>(Position) + 1, n);
  return 1 + n;
}

std::size_t TVARNEXTableLockManager::Write(std::uint8_t* Position) const {
  std::size_t n = std::min<std::size_t>(TableName.size(), 255);
  Position[0] = static_cast<std::uint8_t>(n);
  std::memcpy(Position + 1, TableName.data(), n);
  return 1 + n;
}

std::string TVARNEXTableLockManager::ProperDatabaseName() const { return LockManager->ProperDatabaseName(); }

void TVARNEXTableLockManager::Raise(std::uint16_t Code) const {
  TVARNEXErrorDetails d;
  d.TableName = TableName;
  d.DatabaseName = ProperDatabaseName();
  LockManager->EngineManager()->RaiseError(Code, d);
}

std::int64_t TVARNEXTableLockManager::RangeStart() const {
  const TVARNEXLockLayout& l = LockManager->EngineManager()->LockLayout();
  return l.WriteLockByte - std::int64_t{TableID} * l.WriteLockRange;
}

std::int64_t TVARNEXTableLockManager::TransByte() const {
  return LockManager->EngineManager()->LockLayout().TransLockByte - TableID;
}

bool TVARNEXTableLockManager::ReadLock() {
  if (LockStates != 0) return false;
  const TVARNEXLockLayout& l = LockManager->EngineManager()->LockLayout();
  if (!LockManager->LockSlot(FReadLockSlot, LockManager->EngineManager()->ReadLockTimeout,
                             l.ReadLockByte - std::int64_t{TableID} * l.ReadLockRange)) {
    Raise(VARNEX_READLOCK);
  }
  Add(TVARNEXLockState::lsReadLocked);
  return true;
}

void TVARNEXTableLockManager::ReadUnlock() {
  if (!Has(TVARNEXLockState::lsReadLocked)) return;
  const TVARNEXLockLayout& l = LockManager->EngineManager()->LockLayout();
  if (!LockManager->UnlockSlot(FReadLockSlot, l.ReadLockByte - std::int64_t{TableID} * l.ReadLockRange)) {
    Raise(VARNEX_READUNLOCK);
  }
  Remove(TVARNEXLockState::lsReadLocked);
}

bool TVARNEXTableLockManager::WriteLock(bool TransLock) {
  if (Has(TVARNEXLockState::lsWriteLocked)) return false;
  const std::uint16_t timeout = LockManager->EngineManager()->WriteLockTimeout;
  bool tookTransByte = false;
  if (TransLock && !Has(TVARNEXLockState::lsTransLocked)) {
    if (!LockManager->LockRange(timeout, 1, TransByte())) Raise(VARNEX_WRITELOCK);
    Add(TVARNEXLockState::lsTransLocked);
    tookTransByte = true;
  }
  if (!LockManager->LockRange(timeout, LockManager->EngineManager()->LockLayout().WriteLockRange, RangeStart())) {
    if (tookTransByte) {
      LockManager->UnlockRange(1, TransByte());
      Remove(TVARNEXLockState::lsTransLocked);
    }
    Raise(VARNEX_WRITELOCK);
  }
  Add(TVARNEXLockState::lsWriteLocked);
  return tookTransByte;
}

void TVARNEXTableLockManager::WriteUnlock(bool TransUnlock) {
  if (!Has(TVARNEXLockState::lsWriteLocked)) return;
  if (!LockManager->UnlockRange(LockManager->EngineManager()->LockLayout().WriteLockRange, RangeStart())) {
    Raise(VARNEX_WRITEUNLOCK);
  }
  Remove(TVARNEXLockState::lsWriteLocked);
  if (TransUnlock && Has(TVARNEXLockState::lsTransLocked)) {
    if (!LockManager->UnlockRange(1, TransByte())) Raise(VARNEX_WRITEUNLOCK);
    Remove(TVARNEXLockState::lsTransLocked);
  }
}

bool TVARNEXTableLockManager::TransLock() {
  if (Has(TVARNEXLockState::lsTransLocked)) return false;
  if (!LockManager->LockRange(LockManager->EngineManager()->TransLockTimeout, 1, TransByte())) {
    LockManager->Raise(VARNEX_TRANSLOCK);
  }
  Add(TVARNEXLockState::lsTransLocked);
  return true;
}

void TVARNEXTableLockManager::TransUnlock() {
  if (!Has(TVARNEXLockState::lsTransLocked)) return;
  if (!LockManager->UnlockRange(1, TransByte())) LockManager->Raise(VARNEX_TRANSUNLOCK);
  Remove(TVARNEXLockState::lsTransLocked);
}

// ---- TVARNEXDatabaseLockManager ------------------------------------------------------------

TVARNEXDatabaseLockManager::TVARNEXDatabaseLockManager(TVARNEXEngineManager* Engine,
                                                       TVARNEXDatabaseLockOwner* Owner)
    : DatabaseManager(Owner), LockFile(Engine), FEngine(Engine) {}

TVARNEXDatabaseLockManager::~TVARNEXDatabaseLockManager() {
  TableLockManagers.clear();
  LockFile.CloseFile();
}

std::string TVARNEXDatabaseLockManager::ProperDatabaseName() const {
  return DatabaseManager ? DatabaseManager->ProperDatabaseName() : std::string();
}

void TVARNEXDatabaseLockManager::Raise(std::uint16_t Code) const {
  TVARNEXErrorDetails d;
  d.DatabaseName = ProperDatabaseName();
  FEngine->RaiseError(Code, d);
}

bool TVARNEXDatabaseLockManager::LockSlot(std::uint16_t& Slot, std::uint32_t TimeoutSeconds,
                                          std::int64_t Base) {
  if (ReadOnly) return true;
  const std::uint32_t start = TickCount();
  for (unsigned attempt = 0;; ++attempt) {
    const std::uint16_t s = RandomSlot();
    if (LockFile.LockRegion(true, Base + s - 1, 1)) {
      Slot = s;
      return true;
    }
    if (TickDifference(start, TickCount()) >= TimeoutSeconds * 1000u) return false;
    Backoff(attempt);
  }
}

bool TVARNEXDatabaseLockManager::UnlockSlot(std::uint16_t Slot, std::int64_t Base) {
  return ReadOnly || LockFile.LockRegion(false, Base + Slot - 1, 1);
}

bool TVARNEXDatabaseLockManager::LockRange(std::uint32_t TimeoutSeconds, std::int64_t Length,
                                           std::int64_t Offset) {
  if (ReadOnly) return true;
  const std::uint32_t start = TickCount();
  for (unsigned attempt = 0;; ++attempt) {
    if (LockFile.LockRegion(true, Offset, Length)) return true;
    if (TickDifference(start, TickCount()) >= TimeoutSeconds * 1000u) return false;
    Backoff(attempt);
  }
}

bool TVARNEXDatabaseLockManager::UnlockRange(std::int64_t Length, std::int64_t Offset) {
  return ReadOnly || LockFile.LockRegion(false, Offset, Length);
}

void TVARNEXDatabaseLockManager::ReadLockLockFile() {
  if (!LockSlot(FLockSlot, LockFileTimeout, FEngine->LockLayout().TransLockByte)) Raise(VARNEX_LOCKREADLOCK);
}

void TVARNEXDatabaseLockManager::ReadUnlockLockFile() {
  if (!UnlockSlot(FLockSlot, FEngine->LockLayout().TransLockByte)) Raise(VARNEX_LOCKREADUNLOCK);
}

void TVARNEXDatabaseLockManager::WriteLockLockFile() {
  const TVARNEXLockLayout& l = FEngine->LockLayout();
  if (!LockRange(LockFileTimeout, l.FileLockRange, l.TransLockByte)) Raise(VARNEX_LOCKWRITELOCK);
}

void TVARNEXDatabaseLockManager::WriteUnlockLockFile() {
  const TVARNEXLockLayout& l = FEngine->LockLayout();
  if (!UnlockRange(l.FileLockRange, l.TransLockByte)) Raise(VARNEX_LOCKWRITEUNLOCK);
}

void TVARNEXDatabaseLockManager::BuildTableList() {
  TableLockManagers.clear();
  std::vector<std::string> names;
  if (DatabaseManager) DatabaseManager->ListTableNames(names);
  for (const std::string& name : names) {
    if (TableLockManagers.size() >= MaxTables) break;
    if (FindTable(name) >= 0) continue;
    auto t = std::make_unique<TVARNEXTableLockManager>(this);
    t->TableID = static_cast<std::uint32_t>(TableLockManagers.size() + 1);
    t->TableName = name.substr(0, 255);
    TableLockManagers.push_back(std::move(t));
  }
}

std::vector<std::uint8_t> TVARNEXDatabaseLockManager::ListBytes() const {
  std::uint32_t size = 4;
  for (const auto& t : TableLockManagers) size += 1 + static_cast<std::uint32_t>(std::min<std::size_t>(t->TableName.size(), 255));
  std::vector<std::uint8_t> bytes(size);
  std::memcpy(bytes.data(), &size, 4);
  std::size_t at = 4;
  for (const auto& t : TableLockManagers) at += t->Write(bytes.data() + at);
  return bytes;
}

void TVARNEXDatabaseLockManager::ReadTableList() {
  if (ReadOnly) return;
  std::lock_guard<std::recursive_mutex> g(LockFile.BaseFile()->FileSection());
  LockFile.Seek(SeekFromStart, 0);
  std::uint8_t head[8] = {};
  const std::int32_t got = LockFile.Read(head, 8, true);
  const std::uint32_t count = got >= 4 ? LoadU32(head) : 0;
  if (count == FUpdateCount) return;
  FUpdateCount = count;
  // A damaged size never reads more than the largest possible list.
  std::uint32_t size = got >= 8 ? LoadU32(head + 4) : 4;
  size = std::clamp<std::uint32_t>(size, 4, 4 + MaxTables * 256);
  std::vector<std::uint8_t> entries(size - 4);
  const std::int32_t n =
      entries.empty() ? 0 : LockFile.Read(entries.data(), static_cast<std::int32_t>(entries.size()), true);
  std::size_t at = 0;
  for (std::size_t i = 1; at < static_cast<std::size_t>(std::max(n, 0)) && i <= MaxTables; ++i) {
    if (TableLockManagers.size() < i) {
      auto t = std::make_unique<TVARNEXTableLockManager>(this);
      t->TableID = static_cast<std::uint32_t>(i);
      at += t->Read(entries.data() + at, static_cast<std::size_t>(n) - at);
      TableLockManagers.push_back(std::move(t));
    } else {
      at += 1 + TableLockManagers[i - 1]->TableName.size();
    }
  }
}

void TVARNEXDatabaseLockManager::WriteTableList() {
  if (ReadOnly) return;
  std::lock_guard<std::recursive_mutex> g(LockFile.BaseFile()->FileSection());
  FUpdateCount = FUpdateCount >= MaxUpdateCount ? 1 : FUpdateCount + 1;
  // The entries first and the count last, each made durable, so that a torn write never
  // shows a new count with an old list.
  const std::vector<std::uint8_t> bytes = ListBytes();
  LockFile.Seek(SeekFromStart, 4);
  LockFile.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  LockFile.Flush();
  LockFile.Seek(SeekFromStart, 0);
  LockFile.Write(&FUpdateCount, 4);
  LockFile.Flush();
}

bool TVARNEXDatabaseLockManager::CreateLockFile() {
  BuildTableList();
  if (LockFile.InMemory) {
    LockFile.CreateFile();
    {
      auto closeFile = OnFailure([&] { LockFile.CloseFile(); });
      FUpdateCount = 0;
      WriteTableList();
    }
    LockFile.CloseFile();
    return true;
  }
  // The whole list goes into a file of our own, which then takes the lock file's name unless
  // another process was quicker.
  const std::string temp = DatabaseManager->DatabaseDirectory() + "." + FEngine->LockFileName + "." +
                           std::to_string(CurrentProcessID()) + "." + std::to_string(CurrentThreadID()) + ".tmp";
  FUpdateCount = 1;
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &FUpdateCount, 4);
  const std::vector<std::uint8_t> list = ListBytes();
  bytes.insert(bytes.end(), list.begin(), list.end());
  DeleteDiskFile(temp);  // left by a process of the same number that died
  // Shared like the table files: every user of the database opens it.
  TVARNEXFileHandle h = CreateNewFileHandle(temp, false);
  std::uint32_t error = ERROR_SUCCESS;
  if (h == InvalidFileHandle) {
    error = LastOSError();
  } else {
    const bool ok = WriteFileHandle(h, bytes.data(), static_cast<std::int32_t>(bytes.size())) ==
                        static_cast<std::int32_t>(bytes.size()) &&
                    FlushFileHandle(h);
    if (!ok) error = LastOSError();
    CloseFileHandle(h);
    if (ok && RenameDiskFile(temp, LockFile.FileName)) return true;
    if (ok) error = LastOSError();
    DeleteDiskFile(temp);
  }
  TableLockManagers.clear();
  FUpdateCount = 0;
  if (error == ERROR_ALREADY_EXISTS) return false;  // another process created it
  throw TCreateFailed{error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error};
}

void TVARNEXDatabaseLockManager::Open() {
  LockFile.CloseFile();
  LockFile.InMemory = DatabaseManager->InMemory();
  LockFile.Hidden = true;
  LockFile.FileName = DatabaseManager->DatabaseDirectory() + FEngine->LockFileName;
  ReadOnly = false;
  const std::uint32_t start = TickCount();
  std::uint16_t failure = 0;
  for (unsigned attempt = 0;; ++attempt) {
    bool permanent = false;
    try {
      if (!LockFile.Exists()) CreateLockFile();
    } catch (const EVARNEXEngineError& e) {
      failure = e.ErrorCode;
    } catch (const TCreateFailed& e) {
      failure = OSErrorToEngineError(e.OSError);
      permanent = IsPermanent(e.OSError);
    }
    if (!permanent && LockFile.Exists()) {
      try {
        LockFile.Exclusive = false;
        LockFile.ReadOnly = false;
        LockFile.OpenFile();
        ReadOnly = LockFile.MarkedReadOnly || LockFile.ReadOnly;
        if (TableLockManagers.empty() && !ReadOnly) {
          ReadLockLockFile();
          {
            auto unlock = OnFailure([&] { ReadUnlockLockFile(); });
            ReadTableList();
          }
          ReadUnlockLockFile();
        }
        return;
      } catch (const EVARNEXEngineError& e) {
        LockFile.CloseFile();
        failure = e.ErrorCode;
        permanent = failure == VARNEX_LOCKREADLOCK;  // already waited the whole time-out
      }
    }
    if (permanent || TickDifference(start, TickCount()) >= LockFileTimeout * 1000u) break;
    Backoff(attempt);
  }
  // Working without the lock file would let writers of other processes corrupt the tables:
  // the database cannot be used.
  TVARNEXErrorDetails d;
  d.TableName = LockFile.FileName;
  d.DatabaseName = ProperDatabaseName();
  FEngine->RaiseError(failure ? failure : VARNEX_LOCKREADLOCK, d);
}

int TVARNEXDatabaseLockManager::FindTable(const std::string& TableName) const {
  for (std::size_t i = 0; i < TableLockManagers.size(); ++i) {
    if (SameTextValues(TableLockManagers[i]->TableName, TableName)) return static_cast<int>(i);
  }
  return -1;
}

void TVARNEXDatabaseLockManager::CheckTableLimit() const {
  if (TableLockManagers.size() > MaxTables - 1) Raise(VARNEX_DATABASEFULL);
}

TVARNEXTableLockManager* TVARNEXDatabaseLockManager::AddTable(const std::string& TableName) {
  WriteLockLockFile();
  TVARNEXTableLockManager* result = nullptr;
  {
    auto unlockRange = OnFailure([&] {
      const TVARNEXLockLayout& l = FEngine->LockLayout();
      UnlockRange(l.FileLockRange, l.TransLockByte);
    });
    ReadTableList();
    int pos = FindTable(TableName);
    if (pos >= 0) {
      result = TableLockManagers[static_cast<std::size_t>(pos)].get();
    } else {
      CheckTableLimit();
      auto t = std::make_unique<TVARNEXTableLockManager>(this);
      t->TableID = static_cast<std::uint32_t>(TableLockManagers.size() + 1);
      t->TableName = TableName.substr(0, 255);
      result = t.get();
      TableLockManagers.push_back(std::move(t));
      auto forget = OnFailure([&] { TableLockManagers.pop_back(); });
      WriteTableList();
    }
  }
  WriteUnlockLockFile();
  return result;
}

void TVARNEXDatabaseLockManager::TransLockDatabase() {
  const TVARNEXLockLayout& l = FEngine->LockLayout();
  if (!LockRange(FEngine->TransLockTimeout, l.TransLockRange, l.TransLockByte - l.TransLockRange)) {
    Raise(VARNEX_TRANSLOCK);
  }
  for (auto& t : TableLockManagers) t->Add(TVARNEXLockState::lsTransLocked);
}

void TVARNEXDatabaseLockManager::TransUnlockDatabase() {
  const TVARNEXLockLayout& l = FEngine->LockLayout();
  if (!UnlockRange(l.TransLockRange, l.TransLockByte - l.TransLockRange)) Raise(VARNEX_TRANSUNLOCK);
  for (auto& t : TableLockManagers) t->Remove(TVARNEXLockState::lsTransLocked);
}

void TVARNEXDatabaseLockManager::TransWriteLockDatabase() {
  const TVARNEXLockLayout& l = FEngine->LockLayout();
  if (!LockRange(FEngine->WriteLockTimeout, l.TransWriteLockRange, l.WriteLockByte - l.TransWriteLockRange)) {
    Raise(VARNEX_TRANSLOCK);
  }
  for (auto& t : TableLockManagers) t->Add(TVARNEXLockState::lsWriteLocked);
}

void TVARNEXDatabaseLockManager::TransWriteUnlockDatabase() {
  const TVARNEXLockLayout& l = FEngine->LockLayout();
  if (!UnlockRange(l.TransWriteLockRange, l.WriteLockByte - l.TransWriteLockRange)) Raise(VARNEX_TRANSUNLOCK);
  for (auto& t : TableLockManagers) t->Remove(TVARNEXLockState::lsWriteLocked);
}

}  // namespace varnex
