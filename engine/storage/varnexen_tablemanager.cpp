#include "engine/storage/varnexen_tablemanager.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "engine/storage/varnexen_journal.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

namespace {

constexpr std::int32_t InitialLockBits = 8192;

std::vector<std::int32_t> BitsSet(const TVARNEXSparseBitmap& Bits) {
  std::vector<std::int32_t> numbers;
  std::int32_t n = 0;
  while (Bits.NextBitSet(n)) numbers.push_back(n);
  return numbers;
}

void SleepMilliseconds(std::uint16_t ms) {
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace

bool IsSafeTableName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name.find("..") != std::string::npos) return false;
  for (unsigned char c : Name) {
    if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

TVARNEXTableManager::TVARNEXTableManager(TVARNEXEngineManager* Engine, TVARNEXTableDatabase* Database,
                                         const std::string& ATableName)
    : TableName(ATableName),
      DataFile(Engine, this),
      IndexFile(Engine, this, &DataFile),
      BlobFile(Engine, this, &DataFile),
      FEngine(Engine),
      FDatabase(Database),
      FRecordLocks(InitialLockBits),
      FDataPassword(Engine) {
  FTransactionRecordLocks.SetBitCount(InitialLockBits);
  FSemaphoreLocks.SetBitCount(static_cast<std::int32_t>(Engine->LockLayout().SemaphoreLockRange));
}

TVARNEXTableManager::~TVARNEXTableManager() {
  try {
    CloseTable({.FreeIfTemporary = true});
    // A table still in use when it is freed closes its files all the same.
    if (FIsOpen) {
      UseCount = 0;
      FInTransaction = false;
      CloseTable({.FreeIfTemporary = true, .SystemOpen = true});
    }
  } catch (...) {
    RecordSwallowedError("TVARNEXTableManager::~TVARNEXTableManager: closing the table");
  }
}

void TVARNEXTableManager::Raise(std::uint16_t Code) const {
  TVARNEXErrorDetails details;
  details.TableName = ProperTableName();
  details.DatabaseName = ProperDatabaseName();
  FEngine->RaiseError(Code, details);
}

std::string TVARNEXTableManager::ProperDatabaseName() const { return FDatabase->ProperDatabaseName(); }
bool TVARNEXTableManager::StrictChangeDetection() const { return FDatabase->StrictChangeDetection(); }
bool TVARNEXTableManager::ForceBufferFlush() const { return FDatabase->ForceBufferFlush(); }

// ---- Lifecycle -----------------------------------------------------------------------------

void TVARNEXTableManager::CheckName(const std::string& Name) const {
  if (!IsSafeTableName(Name)) Raise(VARNEX_OSEACCES);
}

std::string TVARNEXTableManager::FileNameFor(const std::string& Directory, const std::string& Name,
                                             const std::string& Extension) const {
  return Directory + ForceFileExtension(Name, FEngine->DataExtension, Extension);
}

void TVARNEXTableManager::AssignTableParams(bool UseTemporary, bool IsResultSet) {
  CheckName(TableName);
  const TVARNEXEngineManager& e = *FEngine;
  const std::string dir = FDatabase->DatabaseDirectory();
  const bool temp = UseTemporary && Temporary;
  struct {
    TVARNEXEngineFile& file;
    const std::string& extension;
    const std::string& tempExtension;
  } kinds[] = {{DataFile, e.DataExtension, e.DataTempExtension},
               {IndexFile, e.IndexExtension, e.IndexTempExtension},
               {BlobFile, e.BlobExtension, e.BlobTempExtension}};
  for (auto& k : kinds) {
    k.file.FileName = FileNameFor(dir, TableName, temp ? k.tempExtension : k.extension);
    k.file.Exclusive = Exclusive;
    k.file.ReadOnly = ReadOnly;
    k.file.InMemory = FDatabase->InMemory();
    k.file.Temporary = temp;
  }
  IndexFile.BufferAll = IsResultSet && !IndexFile.InMemory;
}

void TVARNEXTableManager::OpenTable(const TVARNEXTableOpenOptions& Options) {
  const bool SystemOpen = Options.SystemOpen, DoHeaderChecks = Options.HeaderChecks;
  if (!SystemOpen) ++UseCount;
  if (FIsOpen) return;
  if (!Local()) {
    FIsOpen = true;
    return;
  }
  auto closeAgain = OnFailure([&] {
    try {
      CloseTable({.FreeIfTemporary = true, .SystemOpen = SystemOpen});
      if (FIsOpen) CloseFiles();
    } catch (...) {
      RecordSwallowedError("TVARNEXTableManager::OpenTable: closing the table of a failed open");
    }
  });
  FMissingIndex = false;
  FIsOpen = true;
  AssignTableParams(true, false);
  RecoverCommitJournal();
  DataFile.OpenFile();
  try {
    IndexFile.OpenFile();
  } catch (const EVARNEXEngineError& e) {
    // Rebuilt when missing or cut short; a read the system failed leaves the file alone.
    const bool missing = e.ErrorCode == VARNEX_OSENOENT;
    if (!missing && !(e.ErrorCode == VARNEX_READERR && IndexFile.ReadPastEnd)) throw;
    FMissingIndex = true;
    IndexFile.CloseFile();
    if (!missing) SetAsideDamagedIndex();
    IndexFile.CreateFile();
    SetDefaultIndexDefinitions();
    IndexFile.WriteHeader(true);
    IndexFile.WriteIndexDefinitions(true);
    IndexFile.CloseFile();
    IndexFile.OpenFile();
  }
  if (HasBlobFields()) BlobFile.OpenFile();
  ReadOnly = DataFile.ReadOnly || IndexFile.ReadOnly || (HasBlobFields() && BlobFile.ReadOnly);
  MarkedReadOnly = DataFile.MarkedReadOnly || IndexFile.MarkedReadOnly || (HasBlobFields() && BlobFile.MarkedReadOnly);
  if (MarkedReadOnly) ReadOnly = true;
  FTableLockManager = nullptr;
  if (!Exclusive && !MarkedReadOnly && FDatabase->LockManager()) {
    FTableLockManager = FDatabase->LockManager()->AddTable(TableName);
  }
  const bool locked = FTableLockManager && FTableLockManager->ReadLock();
  {
    auto unlock = OnFailure([&] { if (locked) FTableLockManager->ReadUnlock(); });
    ReadHeaders();
    if (DoHeaderChecks) CheckHeaders();
  }
  if (locked) FTableLockManager->ReadUnlock();
}

std::string TVARNEXTableManager::FreeDamagedName(const std::string& name, bool memory) const {
  std::string aside = name + ".damaged";
  for (int n = 2; FEngine->FileExists(aside, memory, false); ++n) {
    if (n > 999) Raise(VARNEX_OSEACCES);
    aside = name + ".damaged" + std::to_string(n);
  }
  return aside;
}

std::vector<std::string> TVARNEXTableManager::KeepDamagedCopies() {
  std::vector<std::string> copies;
  if (!Local()) return copies;
  AssignTableParams(true, false);
  for (TVARNEXEngineFile* file : {static_cast<TVARNEXEngineFile*>(&DataFile), static_cast<TVARNEXEngineFile*>(&IndexFile),
                                  static_cast<TVARNEXEngineFile*>(&BlobFile)}) {
    if (!file->Exists()) continue;
    TVARNEXEngineFile from(FEngine), to(FEngine);
    from.FileName = file->FileName;
    from.InMemory = to.InMemory = file->InMemory;
    to.FileName = FreeDamagedName(file->FileName, file->InMemory);
    from.OpenFile();
    TVARNEXScopeGuard closeFrom([&] { from.CloseFile(); });
    to.CreateFile();
    bool done = false;
    TVARNEXScopeGuard dropPartial([&] {
      to.CloseFile();
      if (done) return;
      try {
        to.DeleteFile();
      } catch (...) {
      }
    });
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (;;) {
      const std::int32_t n = from.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()), true);
      if (n <= 0) break;
      to.Write(buffer.data(), n);
    }
    to.Flush();
    done = true;
    dropPartial.Run();
    closeFrom.Run();
    copies.push_back(to.FileName);
  }
  return copies;
}

void TVARNEXTableManager::SetAsideDamagedIndex() {
  const std::string& name = IndexFile.FileName;
  const bool memory = IndexFile.InMemory;
  const std::string aside = FreeDamagedName(name, memory);
  // The rename refuses a name that exists meanwhile; then nothing is rebuilt.
  const std::int32_t result = FEngine->RenameFile(name, memory, aside);
  if (result < 0) Raise(static_cast<std::uint16_t>(-result));
  TVARNEXLogRecord record;
  record.DateTime = LocalNow();
  record.Category = lcWarning;
  const std::string text = "The index file '" + name + "' was damaged and is kept as '" + aside +
                           "'; a new one holds the built-in index definitions";
  record.TextLength = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), sizeof record.Text));
  std::memcpy(record.Text, text.data(), record.TextLength);
  FEngine->LogServerEvent(record);
}

void TVARNEXTableManager::CloseFiles() {
  if (IndexFile.IsOpen()) IndexFile.CloseFile();
  if (BlobFile.IsOpen()) BlobFile.CloseFile();
  if (DataFile.IsOpen()) DataFile.CloseFile();
  FMissingIndex = false;
  FWrittenTo = false;
  FIsOpen = false;
}

void TVARNEXTableManager::CloseTable(const TVARNEXTableCloseOptions& Options) {
  const bool FreeIfTemporary = Options.FreeIfTemporary, SystemOpen = Options.SystemOpen;
  if (!FIsOpen) return;
  if (!SystemOpen && UseCount > 0) --UseCount;
  if (FInTransaction || UseCount > 0) return;
  try {
    RollbackTransaction();
  } catch (...) {
    RecordSwallowedError("TVARNEXTableManager::CloseTable: rolling back the transaction");
  }
  if (!Local()) {
    UnlockAll(false);
    UnlockAllSemaphores();
    FIsOpen = false;
    return;
  }
  if (Exclusive && !ReadOnly && DataFile.IsOpen()) {
    if (Temporary && FreeIfTemporary) {
      FreeBuffers(true, false, false);
    } else {
      FlushBuffers({});
    }
  }
  UnlockAll(false);
  UnlockAllSemaphores();
  ReadUnlockTable();
  WriteUnlockTable();
  if (FDatabase->KeepTablesOpen() && !SystemOpen && !Exclusive) return;
  CloseFiles();
}

void TVARNEXTableManager::DeleteFiles(bool Data, bool Index, bool Blob) {
  struct {
    bool wanted;
    TVARNEXEngineFile& file;
  } kinds[] = {{Index, IndexFile}, {Blob, BlobFile}, {Data, DataFile}};
  for (auto& k : kinds) {
    if (!k.wanted) continue;
    try {
      if (k.file.IsOpen()) k.file.CloseFile();
      if (k.file.Exists()) k.file.DeleteFile();
    } catch (...) {
      RecordSwallowedError("TVARNEXTableManager::DeleteFiles: deleting a file");
    }
  }
}

void TVARNEXTableManager::CreateTable(std::uint32_t LocaleID, std::uint16_t UserMajorVersion, bool IsResultSet,
                                      bool UseTemporary, const std::vector<TVARNEXIndexDefinition>& IndexDefinitions,
                                      int SecondaryCount, const std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                                      std::int32_t LastAutoIncValue, std::int32_t BlobBlockSize,
                                      std::int32_t IndexPageSize, const std::string& Description,
                                      const std::string& Password, bool Encrypted, std::uint16_t UserMinorVersion) {
  ++UseCount;
  FIsOpen = true;
  if (!Local()) return;
  bool madeData = false, madeIndex = false, madeBlob = false;
  auto removeFiles = OnFailure([&] {
    DeleteFiles(madeData, madeIndex, madeBlob);
    FIsOpen = false;
    FWrittenTo = false;
    DecUseCount();
  });
  AssignTableParams(UseTemporary, IsResultSet);
  DataFile.CreateFile();
  madeData = true;
  UpdateDataHeader(LocaleID, UserMajorVersion, LastAutoIncValue < 0 ? 0 : LastAutoIncValue, BlobBlockSize,
                   IndexPageSize, Description, Password, Encrypted, UserMinorVersion);
  DataFile.SetFieldDefinitions(FieldDefinitions);
  DataFile.WriteHeader(true);
  DataFile.WriteFieldDefinitions();
  DataFile.InitializeBuffers();

  IndexFile.CreateFile();
  madeIndex = true;
  IndexFile.AddPrimaryIndex(IndexDefinitions.empty() ? AutoPrimaryIndexDefinition() : IndexDefinitions[0]);
  for (int k = 1; k <= SecondaryCount && k < static_cast<int>(IndexDefinitions.size()); ++k) {
    IndexFile.AddSecondaryIndex(IndexDefinitions[static_cast<std::size_t>(k)]);
  }
  IndexFile.SetIndexDefinition(TextIndexSlot, IndexDefinitions.size() > TextIndexSlot
                                                  ? IndexDefinitions[TextIndexSlot]
                                                  : TextIndexDefinition());
  IndexFile.WriteHeader(true);
  IndexFile.WriteIndexDefinitions(true);
  IndexFile.InitializeBuffers();

  if (HasBlobFields()) {
    BlobFile.CreateFile();
    madeBlob = true;
    BlobFile.WriteHeader(true);
    BlobFile.InitializeBuffers();
  }
  if (ForceBufferFlush()) FlushOSBuffers();
}

void TVARNEXTableManager::DeleteTable() {
  if (!Local()) return;
  AssignTableParams(true, false);
  DataFile.DeleteFile();
  IndexFile.DeleteFile();
  if (BlobFile.Exists()) BlobFile.DeleteFile();
}

void TVARNEXTableManager::RenameTable(TVARNEXTableDatabase* NewDatabase, const std::string& NewName,
                                      bool BackupExtensions) {
  if (!Local()) return;
  AssignTableParams(true, false);
  const std::size_t slash = NewName.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? NewName : NewName.substr(slash + 1);
  CheckName(base);
  const TVARNEXEngineManager& e = *FEngine;
  struct {
    TVARNEXEngineFile& file;
    const std::string& extension;
    const std::string& backup;
  } kinds[] = {{DataFile, e.DataExtension, e.DataBackupExtension},
               {IndexFile, e.IndexExtension, e.IndexBackupExtension},
               {BlobFile, e.BlobExtension, e.BlobBackupExtension}};
  const std::string dir = (NewDatabase ? NewDatabase : FDatabase)->DatabaseDirectory();
  for (auto& k : kinds) {
    const std::string target = FileNameFor(dir, base, BackupExtensions ? k.backup : k.extension);
    if (BackupExtensions && FEngine->FileExists(target, k.file.InMemory, false)) {
      const std::int32_t r = FEngine->DeleteFile(target, k.file.InMemory);
      if (r < 0) Raise(static_cast<std::uint16_t>(-r));
    }
    if (k.file.Exists()) k.file.RenameFile(target);
  }
}

void TVARNEXTableManager::StartTransaction() {
  if (ReadOnly || FInTransaction) return;
  if (Local()) {
    if (Exclusive) FlushBuffers({});
    if (FTableLockManager) {
      if (FDatabase->RestrictedTransaction()) {
        if (FTableLockManager->TransLock()) PerformChangeDetection();
      } else {
        FTableLockManager->Add(TVARNEXLockState::lsTransLocked);
        PerformChangeDetection();
      }
    }
  }
  FInTransaction = true;
}

void TVARNEXTableManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (!BeginCommit()) return;
  TVARNEXCommitJournal* journal = Local() ? FDatabase->CommitJournal() : nullptr;
  if (journal) {
    bool ended = false;
    auto cancel = OnFailure([&] { if (!ended) CancelCommit(); });
    journal->Commit({this}, ReleaseLocks, ForceFlush, ended);
  } else {
    auto abortCommit = OnFailure([&] { AbortCommit(); });
    WriteCommit(ReleaseLocks, ForceFlush);
  }
  EndCommit(ReleaseLocks);
}

bool TVARNEXTableManager::BeginCommit() {
  if (ReadOnly || !FInTransaction) return false;
  if (RestrictedCommit()) FTableLockManager->WriteLock(false);
  return true;
}

void TVARNEXTableManager::WriteCommit(bool ReleaseLocks, bool ForceFlush) {
  if (!Local()) return;
  FInTransaction = false;
  {
    auto restore = OnFailure([&] { FInTransaction = true; });
    FlushBuffers({.AdjustBuffers = ReleaseLocks, .ToDisk = ForceFlush});
  }
  FInTransaction = true;
}

void TVARNEXTableManager::EndCommit(bool ReleaseLocks) {
  const bool restricted = RestrictedCommit();
  if (restricted) FTableLockManager->WriteUnlock(false);
  if (!ReleaseLocks) return;
  FInTransaction = false;
  if (restricted) {
    FTableLockManager->TransUnlock();
  } else if (Local() && FTableLockManager) {
    FTableLockManager->Remove(TVARNEXLockState::lsTransLocked);
  }
  UnlockAll(true);
}

void TVARNEXTableManager::CancelCommit() {
  try {
    if (RestrictedCommit()) FTableLockManager->WriteUnlock(false);
  } catch (...) {
    RecordSwallowedError("TVARNEXTableManager::CancelCommit: releasing the write lock");
  }
}

void TVARNEXTableManager::AbortCommit() {
  if (!FInTransaction) return;
  CancelCommit();
  FInTransaction = false;
  // What is on disk now is what the table holds.
  try {
    if (Local()) FreeBuffers(true, true, true);
  } catch (...) {
    if (Local()) FreeBuffers(true, false, false);
  }
  try {
    UnlockAll(true);
  } catch (...) {
    RecordSwallowedError("TVARNEXTableManager::AbortCommit: releasing the record locks");
  }
  try {
    if (Local() && FTableLockManager) {
      if (FDatabase->RestrictedTransaction()) {
        FTableLockManager->TransUnlock();
      } else {
        FTableLockManager->Remove(TVARNEXLockState::lsTransLocked);
      }
    }
  } catch (...) {
    RecordSwallowedError("TVARNEXTableManager::AbortCommit: releasing the transaction lock");
  }
}

void TVARNEXTableManager::RollbackTransaction() {
  if (ReadOnly || !FInTransaction) return;
  FInTransaction = false;
  if (Local()) FreeBuffers(true, true, false);
  UnlockAll(true);
  if (Local() && FTableLockManager) {
    if (FDatabase->RestrictedTransaction()) {
      FTableLockManager->TransUnlock();
    } else {
      FTableLockManager->Remove(TVARNEXLockState::lsTransLocked);
    }
  }
}

// ---- Contents ------------------------------------------------------------------------------

void TVARNEXTableManager::EmptyTable() {
  ClearHeaders();
  FreeBuffers(true, false, false);
}

void TVARNEXTableManager::EmptyIndex() {
  IndexFile.ClearHeader();
  IndexFile.FreeBuffers();
  IndexFile.AdjustBuffers();
}

void TVARNEXTableManager::InternalBackupIndex(TVARNEXTableDatabase* TemporaryDatabase) {
  FlushBuffers({});
  const std::string target =
      FileNameFor(TemporaryDatabase->DatabaseDirectory(), TableName, FEngine->IndexBackupExtension);
  IndexFile.CopyToFile(target, 0, 0, nullptr);
}

void TVARNEXTableManager::InternalRestoreIndex(TVARNEXTableDatabase* TemporaryDatabase, bool RemoveOnly,
                                               bool RemoveBackup) {
  TVARNEXEngineFile backup(FEngine);
  backup.InMemory = TemporaryDatabase->InMemory();
  backup.FileName = FileNameFor(TemporaryDatabase->DatabaseDirectory(), TableName, FEngine->IndexBackupExtension);
  if (!RemoveOnly) {
    backup.OpenFile();
    const std::int64_t size = backup.GetSize();
    backup.CloseFile();
    IndexFile.CopyFromFile(backup.FileName, 0, nullptr);
    // A longer index file would keep its old tail after the copy.
    IndexFile.LockFile();
    {
      auto unlock = OnFailure([&] { IndexFile.UnlockFile(); });
      IndexFile.Seek(SeekFromStart, size);
      IndexFile.Write(nullptr, 0);
    }
    IndexFile.UnlockFile();
    IndexFile.FreeBuffers();
    IndexFile.ReadHeader();
    IndexFile.ReadIndexDefinitions();
  }
  if (RemoveBackup) {
    if (backup.Exists()) backup.DeleteFile();
  } else if (TemporaryDatabase != FDatabase && backup.Exists()) {
    TVARNEXEngineFile moved(FEngine);
    moved.InMemory = IndexFile.InMemory;
    moved.FileName = FileNameFor(FDatabase->DatabaseDirectory(), TableName, FEngine->IndexBackupExtension);
    backup.OpenFile();
    backup.CopyToFile(moved.FileName, 0, 0, nullptr);
    backup.CloseFile();
    backup.DeleteFile();
  }
}

// ---- Locks ---------------------------------------------------------------------------------

namespace {

// Each(first, count) for every run of consecutive records set in Bits, in ascending order.
template <typename F>
void ForEachRun(const TVARNEXSparseBitmap& Bits, F&& Each) {
  // A run ends at the first clear bit after its first one (or with the bitmap): two searches
  // a run, not one a record.
  for (std::int32_t n = 0; Bits.NextBitSet(n);) {
    const std::int32_t first = n;
    if (!Bits.NextBitClear(n)) {
      Each(first, Bits.BitCount() - first + 1);
      return;
    }
    Each(first, n - first);
  }
}

// Unlocks a run of records locked one by one; a run the file refuses goes record by record.
void GiveBackRecordLocks(TVARNEXDataFile& File, std::int32_t First, std::int32_t Count) {
  if (File.UnlockRecords(First, Count)) return;
  for (std::int32_t n = First; n - First < Count; ++n) File.UnlockRecord(n);
}

}  // namespace

template <typename F, typename G>
bool TVARNEXTableManager::Retry(F&& Attempt, G&& Between) {
  const int retries = FDatabase->LockRetries();
  for (int i = 0;; ++i) {
    if (Attempt()) return true;
    Between();
    if (i >= retries) return false;
    SleepMilliseconds(FDatabase->LockWait());
  }
}

void TVARNEXRecordLockSet::Add(std::int32_t N) {
  if (FBits.BitCount() < N) FBits.SetBitCount(N);
  if (FLatest != 0) FBits.SetBit(FLatest);
  FLatest = N;
}

bool TVARNEXRecordLockSet::NextAbove(std::int32_t& N) const {
  std::int32_t m = N;
  const bool found = FBits.NextBitSet(m);
  if (FLatest > N && (!found || FLatest < m)) {
    m = FLatest;
  } else if (!found) {
    return false;
  }
  N = m;
  return true;
}

void TVARNEXRecordLockSet::Remove(std::int32_t N) {
  if (N == FLatest) {
    FLatest = 0;
  } else {
    FBits.ClearBit(N);
  }
}

const TVARNEXSparseBitmap& TVARNEXRecordLockSet::Bits() {
  if (FLatest != 0) FBits.SetBit(FLatest);
  FLatest = 0;
  return FBits;
}

void TVARNEXRecordLockSet::Clear() {
  FLatest = 0;
  FBits.ClearBits();
}

bool TVARNEXTableManager::RecordIsLocked(std::int32_t N) const { return FRecordLocks.Has(N) || IsKept(N); }

bool TVARNEXTableManager::LockRecord(std::int32_t N) {
  if (FTableLock || FTransactionTableLock) return false;
  if (N <= 0 || FRecordLocks.Has(N)) Raise(VARNEX_RECLOCKFAILED);
  if (FTransactionRecordLocks.BitCount() < N) FTransactionRecordLocks.SetBitCount(N);
  const bool kept = FTransactionRecordLocks.BitSet(N);
  bool dropped = false;
  if (!kept && Local()) {
    const bool readLock = !StrictChangeDetection();
    bool held = false;
    const bool ok = Retry(
        [&] {
          if (readLock && !held) {
            dropped = ReadLockTable() || dropped;
            held = true;
          }
          return UseClaimedRecordLock(N) || DataFile.LockRecord(N);
        },
        [&] {
          if (readLock && held) {
            ReadUnlockTable();
            held = false;
          }
        });
    if (!ok) Raise(VARNEX_RECLOCKFAILED);
  }
  FRecordLocks.Add(N);
  if (kept) FTransactionRecordLocks.ClearBit(N);
  return dropped;
}

std::int64_t TVARNEXTableManager::NextHeldRecord(std::int32_t First, std::int64_t End) const {
  std::int64_t held = End;
  std::int32_t n = First - 1;
  if (FRecordLocks.NextAbove(n)) held = std::min<std::int64_t>(held, n);
  n = First - 1;
  if (FTransactionRecordLocks.NextBitSet(n)) held = std::min<std::int64_t>(held, n);
  for (std::int64_t c = First; FClaimedCount > 0 && c < held; ++c) {
    if (IsClaimed(std::int32_t(c))) return c;
  }
  return held;
}

void TVARNEXTableManager::ClaimRecordLocks(const TVARNEXSparseBitmap& Records) {
  if (FTableLock || FTransactionTableLock || !Local()) return;
  auto claim = [&](std::int32_t first, std::int64_t count) {
    // A single record gains nothing from a claim.
    if (count <= 1) return;
    // Room first: a lock taken is always written down.
    const std::size_t end = std::size_t(first) + std::size_t(count);
    if (FClaimedRecordLocks.size() < end) FClaimedRecordLocks.resize(end);
    FClaimedRuns.reserve(FClaimedRuns.size() + 1);
    if (DataFile.LockRecords(first, std::int32_t(count))) {
      std::fill(FClaimedRecordLocks.begin() + first, FClaimedRecordLocks.begin() + std::ptrdiff_t(end), true);
      FClaimedRuns.emplace_back(first, std::int32_t(count));
      FClaimedCount += count;
    }
  };
  // Each run of Records, split at the records held already.
  ForEachRun(Records, [&](std::int32_t first, std::int32_t count) {
    const std::int64_t end = std::int64_t(first) + count;
    for (std::int64_t n = first; n < end;) {
      const std::int64_t held = NextHeldRecord(std::int32_t(n), end);
      claim(std::int32_t(n), held - n);
      n = held + 1;
    }
  });
}

void TVARNEXTableManager::ReleaseClaimedRecordLocks() noexcept {
  if (FClaimedCount > 0) {
    // The records of each claimed run still claimed, in runs of their own.
    for (const auto& [runFirst, runCount] : FClaimedRuns) {
      const std::int32_t runEnd = runFirst + runCount;
      for (std::int32_t n = runFirst; n < runEnd;) {
        if (!FClaimedRecordLocks[std::size_t(n)]) {
          ++n;
          continue;
        }
        const std::int32_t first = n;
        while (n < runEnd && FClaimedRecordLocks[std::size_t(n)]) FClaimedRecordLocks[std::size_t(n++)] = false;
        GiveBackRecordLocks(DataFile, first, n - first);
      }
    }
  }
  FClaimedRuns.clear();
  FClaimedCount = 0;
}

bool TVARNEXTableManager::IsClaimed(std::int32_t N) const {
  return FClaimedCount > 0 && N > 0 && std::size_t(N) < FClaimedRecordLocks.size() && FClaimedRecordLocks[std::size_t(N)];
}

bool TVARNEXTableManager::UseClaimedRecordLock(std::int32_t N) {
  if (!IsClaimed(N)) return false;
  FClaimedRecordLocks[std::size_t(N)] = false;
  --FClaimedCount;
  return true;
}

void TVARNEXTableManager::UnlockRecord(std::int32_t N) {
  if (FTableLock) return;
  const bool locked = FRecordLocks.Has(N);
  const bool kept = !locked && IsKept(N);  // never both
  if (!locked && !kept) Raise(VARNEX_UNLOCKFAILED);
  if (FInTransaction) {
    FTransactionRecordLocks.SetBit(N);
  } else {
    if (Local() && !DataFile.UnlockRecord(N)) Raise(VARNEX_UNLOCKFAILED);
    if (kept) FTransactionRecordLocks.ClearBit(N);
  }
  if (locked) FRecordLocks.Remove(N);
}

void TVARNEXTableManager::UnlockAll(bool TransactionLocksOnly) {
  // Inside a transaction every lock is kept until it ends.
  if (FInTransaction) return;
  const TVARNEXSparseBitmap& set = TransactionLocksOnly ? FTransactionRecordLocks : FRecordLocks.Bits();
  if (Local()) {
    // One call for each run of consecutive records: every byte of a run is this table's own,
    // so the locks of other sessions of this process, which share the handle, stay.
    ForEachRun(set, [&](std::int32_t first, std::int32_t count) { GiveBackRecordLocks(DataFile, first, count); });
  }
  if (TransactionLocksOnly) {
    FTransactionRecordLocks.ClearBits();
  } else {
    FRecordLocks.Clear();
  }
  bool& table = TransactionLocksOnly ? FTransactionTableLock : FTableLock;
  if (table) {
    if (Local()) DataFile.UnlockTable();
    table = false;
  }
}

void TVARNEXTableManager::UnlockAllSemaphores() {
  for (std::int32_t n : BitsSet(FSemaphoreLocks)) {
    if (Local()) DataFile.UnlockSemaphore(n);
    FSemaphoreLocks.ClearBit(n);
  }
}

bool TVARNEXTableManager::LockTable() {
  // A table lock holds every record byte: claims give way to it as if never taken.
  ReleaseClaimedRecordLocks();
  if (FTableLock || !FRecordLocks.Empty() || FTransactionRecordLocks.TotalBitsSet() > 0) {
    Raise(VARNEX_LOCKED);
  }
  bool dropped = false;
  if (!FTransactionTableLock) {
    if (Local() && !Retry([&] { return DataFile.LockTable(); }, [] {})) Raise(VARNEX_LOCKED);
    if (!(FTableLockManager && FTableLockManager->LockStates != 0)) dropped = PerformChangeDetection();
  }
  FTableLock = true;
  return dropped;
}

void TVARNEXTableManager::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) Raise(VARNEX_UNLOCKFAILED);
  if (FInTransaction) {
    FTransactionTableLock = true;
  } else {
    if (Local() && !DataFile.UnlockTable()) Raise(VARNEX_UNLOCKFAILED);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

bool TVARNEXTableManager::LockSemaphore(std::int32_t N) {
  if (N < 1 || N > FSemaphoreLocks.BitCount()) return false;
  if (FSemaphoreLocks.BitSet(N)) return true;
  if (Local() && !Retry([&] { return DataFile.LockSemaphore(N); }, [] {})) return false;
  FSemaphoreLocks.SetBit(N);
  return true;
}

bool TVARNEXTableManager::UnlockSemaphore(std::int32_t N) {
  if (N < 1 || N > FSemaphoreLocks.BitCount() || !FSemaphoreLocks.BitSet(N)) return false;
  if (Local() && !DataFile.UnlockSemaphore(N)) return false;
  FSemaphoreLocks.ClearBit(N);
  return true;
}

bool TVARNEXTableManager::ReadLockTable() {
  if (!FTableLockManager || FTableLock) return false;
  if (!FTableLockManager->ReadLock()) return false;
  FReadLocked = true;
  return PerformChangeDetection();
}

bool TVARNEXTableManager::WriteLockTable() {
  if (!FTableLockManager || FTableLock) return false;
  const bool wasWriteLocked = FTableLockManager->Has(TVARNEXLockState::lsWriteLocked);
  const bool fresh = FTableLockManager->WriteLock(!FInTransaction);
  if (!wasWriteLocked && FTableLockManager->Has(TVARNEXLockState::lsWriteLocked)) FWriteLocked = true;
  return fresh && PerformChangeDetection();
}

void TVARNEXTableManager::ReadUnlockTable() {
  if (!FTableLockManager || FTableLock || !FReadLocked) return;
  FTableLockManager->ReadUnlock();
  FReadLocked = false;
}

void TVARNEXTableManager::WriteUnlockTable() {
  if (!FTableLockManager || FTableLock || !FWriteLocked) return;
  FTableLockManager->WriteUnlock(!FInTransaction);
  FWriteLocked = false;
}

void TVARNEXTableManager::RecoverCommitJournal() {
  if (!Local()) return;
  if (TVARNEXCommitJournal* journal = FDatabase->CommitJournal()) journal->Recover();
}

bool TVARNEXTableManager::PerformChangeDetection() {
  if (!Local() || !DataFile.IsOpen()) return false;
  // A commit that died half-way is rolled back before anything is read.
  RecoverCommitJournal();
  if (!DataFile.CheckForChanges()) return false;
  DataFile.FreeBuffers();
  if (IndexFile.IsOpen()) {
    IndexFile.ReadHeader();
    IndexFile.FreeBuffers();
  }
  if (BlobFile.IsOpen()) {
    BlobFile.ReadHeader();
    BlobFile.FreeBuffers();
  }
  return true;
}

// ---- Buffers and headers -------------------------------------------------------------------

void TVARNEXTableManager::FlushBuffers(const TVARNEXTableFlushOptions& Options) {
  const bool AdjustBuffers = Options.AdjustBuffers, ForceDataHeader = Options.ForceDataHeader,
             ForceFlush = Options.ToDisk, ForceBlobHeader = Options.ForceBlobHeader,
             ForceIndexHeader = Options.ForceIndexHeader;
  if (ReadOnly || !Local()) return;
  if (FInTransaction) {
    UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    return;
  }
  const bool toDisk = ForceFlush || ForceBufferFlush();
  bool dataHeader = false, otherHeader = false;
  if (DataFile.IsOpen()) {
    const bool blocks = DataFile.FlushBuffers();
    dataHeader = DataFile.WriteHeader(ForceDataHeader || blocks);
    const bool fields = DataFile.WriteFieldDefinitions();
    if ((blocks || dataHeader || fields) && toDisk) DataFile.Flush();
    if (AdjustBuffers) DataFile.AdjustBuffers();
  }
  if (IndexFile.IsOpen()) {
    const bool blocks = IndexFile.FlushBuffers();
    const bool header = IndexFile.WriteHeader(ForceIndexHeader || blocks);
    const bool definitions = IndexFile.WriteIndexDefinitions(false);
    otherHeader = otherHeader || header;
    if ((blocks || header || definitions) && toDisk) IndexFile.Flush();
    if (AdjustBuffers) IndexFile.AdjustBuffers();
  }
  if (HasBlobFields() && BlobFile.IsOpen()) {
    const bool blocks = BlobFile.FlushBuffers();
    const bool header = BlobFile.WriteHeader(ForceBlobHeader || blocks);
    otherHeader = otherHeader || header;
    if ((blocks || header) && toDisk) BlobFile.Flush();
    if (AdjustBuffers) BlobFile.AdjustBuffers();
  }
  if (DataFile.IsOpen() && !dataHeader && otherHeader) {
    DataFile.WriteHeader(true);
    if (toDisk) DataFile.Flush();
  }
}

void TVARNEXTableManager::UpdateHeaderStamps(bool Data, bool Index, bool Blob) {
  if (Data && DataFile.IsOpen()) DataFile.UpdateHeaderStamp();
  if (Index && IndexFile.IsOpen()) IndexFile.UpdateHeaderStamp();
  if (Blob && HasBlobFields() && BlobFile.IsOpen()) BlobFile.UpdateHeaderStamp();
}

void TVARNEXTableManager::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexDefinitions) {
  TVARNEXBufferedFile* files[] = {&DataFile, &IndexFile, &BlobFile};
  for (TVARNEXBufferedFile* f : files) {
    if (!f->IsOpen()) continue;
    f->FreeBuffers();
    if (AdjustBuffers) f->AdjustBuffers();
    if (ReadHeaders) f->ReadHeader();
  }
  if (ReadIndexDefinitions && IndexFile.IsOpen()) IndexFile.ReadIndexDefinitions();
}

void TVARNEXTableManager::FlushOSBuffers() {
  if (ReadOnly) return;
  TVARNEXBufferedFile* files[] = {&DataFile, &IndexFile, &BlobFile};
  for (TVARNEXBufferedFile* f : files) {
    if (f->IsOpen()) f->Flush();
  }
}

void TVARNEXTableManager::ReadHeaders() {
  if (DataFile.IsOpen()) DataFile.ReadHeader();
  if (IndexFile.IsOpen()) IndexFile.ReadHeader();
  if (HasBlobFields() && BlobFile.IsOpen()) BlobFile.ReadHeader();
}

void TVARNEXTableManager::CheckHeaders() {
  DataFile.CheckHeader();
  if (!FMissingIndex) IndexFile.CheckHeader();
  if (HasBlobFields()) BlobFile.CheckHeader();
}

TVARNEXTableManager::THeaderValidity TVARNEXTableManager::RepairHeaders(TVARNEXCursorServices* Cursor,
                                                                          bool VerifyOnly) {
  THeaderValidity v;
  v.Data = DataFile.RepairHeader(Cursor, VerifyOnly);
  v.Index = IndexFile.RepairHeader(Cursor, VerifyOnly);
  v.Blob = HasBlobFields() ? BlobFile.RepairHeader(Cursor, VerifyOnly) : true;
  return v;
}

void TVARNEXTableManager::ClearHeaders() {
  if (DataFile.IsOpen()) DataFile.ClearHeader();
  if (IndexFile.IsOpen()) IndexFile.ClearHeader();
  if (HasBlobFields() && BlobFile.IsOpen()) BlobFile.ClearHeader();
}

void TVARNEXTableManager::ClearIndexHeader() { IndexFile.ClearHeader(); }

void TVARNEXTableManager::UpdateDataHeader(std::uint32_t LocaleID, std::uint16_t UserMajorVersion,
                                           std::int32_t LastAutoIncValue, std::int32_t BlobBlockSize,
                                           std::int32_t IndexPageSize, const std::string& Description,
                                           const std::string& Password, bool Encrypted,
                                           std::uint16_t UserMinorVersion) {
  std::uint8_t digest[16] = {};
  if (Encrypted) {
    FDatabase->AddPassword(Password);
    GetDigestForPassword(Password, digest);
  } else {
    FDataPassword.Clear();
  }
  DataFile.UpdateHeader(LocaleID, UserMajorVersion, LastAutoIncValue, BlobBlockSize, IndexPageSize, Description,
                        digest, Encrypted, UserMinorVersion);
}

void TVARNEXTableManager::SetDefaultIndexDefinitions() {
  IndexFile.SetIndexDefinition(0, AutoPrimaryIndexDefinition());
  IndexFile.SetIndexDefinition(TextIndexSlot, TextIndexDefinition());
}

bool TVARNEXTableManager::GetBlock(TVARNEXCursorServices* Cursor, std::int32_t Number, TVARNEXBlock*& Block,
                                   bool ReadAhead, int Direction) {
  TVARNEXBuffer* b = nullptr;
  const bool ok = BlobFile.GetBuffer(Cursor, 0, Number, ReadAhead, Direction, b);
  Block = static_cast<TVARNEXBlock*>(b);
  return ok;
}

std::unique_ptr<TVARNEXRecord> TVARNEXTableManager::CreateRecord() {
  auto r = std::make_unique<TVARNEXRecord>(&DataFile);
  r->SetSize(DataFile.RecordLength());
  r->Initialize(0);
  return r;
}

std::unique_ptr<TVARNEXPage> TVARNEXTableManager::CreatePage(int IndexPosition) {
  auto p = std::make_unique<TVARNEXPage>(&IndexFile);
  p->SetSize(IndexFile.BufferSize());
  p->Initialize(IndexPosition);
  return p;
}

// ---- Passwords -----------------------------------------------------------------------------

bool TVARNEXTableManager::AskForPassword() { return FDatabase->AskForPassword(); }

void TVARNEXTableManager::VerifyDigest(const std::uint8_t* Digest) {
  TVARNEXPassword* p = FDatabase->FindPasswordByDigest(Digest);
  while (!p) {
    if (!AskForPassword()) Raise(VARNEX_NOTSUFFTABLERIGHTS);
    p = FDatabase->FindPasswordByDigest(Digest);
  }
  FDataPassword.Copy(*p);
}

void TVARNEXTableManager::GetDigestForPassword(const std::string& Password, std::uint8_t* Digest) {
  TVARNEXPassword* p = FDatabase->GetDataPassword(Password);
  while (!p) {
    if (!AskForPassword()) Raise(VARNEX_NOTSUFFTABLERIGHTS);
    p = FDatabase->GetDataPassword(Password);
  }
  FDataPassword.Copy(*p);
  p->GetProof(Digest);
}

TVARNEXPassword* TVARNEXTableManager::CheckForDigest(const std::uint8_t* Digest) {
  return FDatabase->FindPasswordByDigest(Digest);
}

TVARNEXPassword* TVARNEXTableManager::GetDataPassword(const std::string& Password) {
  return FDatabase->GetDataPassword(Password);
}

// ---- Remote tables -------------------------------------------------------------------------

void TVARNEXTableManager::UnpackStaticTableInfo() {
  TVARNEXReplyReader* r = FDatabase->Reply();
  if (!r) return;
  // Flags are bytes from the peer: any value but 0 is true.
  std::uint8_t readOnly = 0, marked = 0;
  r->Unpack(&readOnly, 1);
  r->Unpack(&marked, 1);
  MarkedReadOnly = marked != 0;
  ReadOnly = readOnly != 0 || marked != 0;
  TVARNEXDataHeader data;
  r->Unpack(&data, sizeof data);
  if (r->ReplyHasTablePassword()) {
    // No password travels: the item is read past (and wiped should a server send one).
    std::string text = r->UnpackString();
    std::fill(text.begin(), text.end(), '\0');
  }
  // The records arrive decrypted; the cipher of an encrypted table is keyed from the
  // session's own password that matches the header's digest.
  FDataPassword.Clear();
  if (data.Encrypted == 1) {
    if (TVARNEXPassword* own = CheckForDigest(data.Digest)) FDataPassword.Copy(*own);
  }
  std::vector<TVARNEXFieldDefinition> fields(std::min(static_cast<std::uint16_t>(data.FieldCount), MaxTableFields));
  for (TVARNEXFieldDefinition& f : fields) r->Unpack(&f, sizeof f);
  DataFile.UnpackStaticTableInfo(data, fields);
  TVARNEXIndexHeader index;
  r->Unpack(&index, sizeof index);
  std::vector<TVARNEXIndexDefinition> definitions(std::min<int>(index.IndexCount, MaxSecondaryIndexes) + 1u);
  for (TVARNEXIndexDefinition& d : definitions) r->Unpack(&d, sizeof d);
  TVARNEXIndexDefinition text;
  r->Unpack(&text, sizeof text);
  IndexFile.UnpackStaticTableInfo(index, definitions, text);
  TVARNEXBlobHeader blob;
  r->Unpack(&blob, sizeof blob);
  BlobFile.UnpackStaticTableInfo(blob);
}

void TVARNEXTableManager::UnpackVariableTableInfo() {
  TVARNEXReplyReader* r = FDatabase->Reply();
  if (!r) return;
  std::int32_t used = 0, autoInc = 0, count = 0;
  double updated = 0;
  r->Unpack(&used, 4);
  r->Unpack(&autoInc, 4);
  r->Unpack(&updated, 8);
  r->Unpack(&count, 4);
  DataFile.SetVariableTableInfo(used, autoInc, updated, count);
}

void TVARNEXTableManager::LocalUnpackVariableTableInfo(const std::uint8_t* Packed) {
  std::int32_t used, autoInc, count;
  double updated;
  std::memcpy(&used, Packed, 4);
  std::memcpy(&autoInc, Packed + 4, 4);
  std::memcpy(&updated, Packed + 8, 8);
  std::memcpy(&count, Packed + 16, 4);
  DataFile.SetVariableTableInfo(used, autoInc, updated, count);
}

}  // namespace varnex
