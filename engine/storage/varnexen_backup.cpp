// Backup, backup information and restore of a database (format in varnexen_backup.h).
#include "engine/storage/varnexen_backup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/storage/varnexen_buffers.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

constexpr std::uint32_t REQUEST_BACKUP = 131;
constexpr std::uint32_t REQUEST_BACKUPINFO = 132;
constexpr std::uint32_t REQUEST_RESTORE = 133;

// The current local date and time in the short date and long time formats.
std::string NowText(TVARNEXEngineManager& Engine) {
  // The settings are copied under the lock and the formatting runs after it is released, so the
  // lock is held only for the copy. If either format is empty, the whole set is replaced, so date
  // and time come from the same settings.
  TVARNEXLocaleSettings settings;
  Engine.LockLocaleSettings();
  Engine.GetLocaleSettings(settings);
  Engine.UnlockLocaleSettings();
  if (settings.ShortDateFormat.empty() || settings.LongTimeFormat.empty()) settings = AnsiLocaleSettings();
  return FormatDateTimeText(settings.ShortDateFormat + " " + settings.LongTimeFormat, LocalNow());
}

// The pointer form of dynamic_cast yields null for other exception types, so those fall through to
// what() instead of raising a second error inside a catch block.
std::string ErrorMessage(const std::exception& E) {
  if (const auto* engine = dynamic_cast<const EVARNEXEngineError*>(&E)) return engine->ErrorText;
  return E.what();
}

// Holds a database lock of the lock manager until the end of the scope.
class DatabaseLock {
 public:
  using Method = void (TVARNEXDatabaseLockManager::*)();
  // If Lock throws, the object was never constructed, so the destructor does not run and a lock
  // that was not obtained is not released. A null manager makes both ends do nothing.
  DatabaseLock(TVARNEXDatabaseLockManager* Manager, Method Lock, Method Unlock)
      : manager_(Manager), unlock_(Unlock) {
    if (manager_) (manager_->*Lock)();
  }
  // The destructor may run while another exception unwinds the stack, and one escaping from here
  // would end the process, so a failed unlock is recorded and dropped.
  ~DatabaseLock() {
    if (!manager_) return;
    try {
      (manager_->*unlock_)();
    } catch (...) {
      // A lock that cannot be released goes with the process or the lock file's handle.
      RecordSwallowedError("DatabaseLock: releasing the lock");
    }
  }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  TVARNEXDatabaseLockManager* manager_;
  Method unlock_;
};

// Closes an engine file when the scope ends.
struct FileCloser {
  // Holds a reference, so the closer must be declared after its file: locals are destroyed in
  // reverse order, and the file is then closed while the object still exists.
  TVARNEXEngineFile& file;
  ~FileCloser() { file.CloseFile(); }
};

// Callers name T explicitly because its size is the field's size in the file. A uint16 passed to
// WriteValue<std::uint32_t> takes four bytes, which is how the BLOB field count is stored.
template <typename T>
void WriteValue(TVARNEXEngineFile& File, T Value) {
  File.Write(&Value, sizeof(T));
}

// Must be called with the same T as the matching WriteValue, or every later field is read from the
// wrong position. Restore also calls it just to step over a field, dropping the result.
template <typename T>
T ReadValue(TVARNEXEngineFile& File) {
  T value{};
  File.Read(&value, sizeof(T));
  return value;
}

std::string ReadShortString(TVARNEXEngineFile& File) {
  std::string text;
  File.ReadString(text);
  return text;
}

// Reads the signature and checks it against the configured and the default signature.
void CheckSignature(TVARNEXEngineManager& Engine, TVARNEXEngineFile& File, const std::string& Name) {
  // Reading the 16 bytes also moves the file on to the version field, so this has to be the first
  // read after opening the backup.
  std::array<std::uint8_t, 16> stored{};
  File.Read(stored.data(), 16);
  TMD5Digest fallback;
  MD5String(DefaultEngineSignature, fallback);
  // A backup is accepted under the configured signature or the default one, so files written
  // before a custom signature was configured still open.
  if (stored == Engine.SignatureDigest() || std::memcmp(stored.data(), &fallback, 16) == 0) return;
  TVARNEXErrorDetails details;
  details.TableName = Name;
  Engine.RaiseError(VARNEX_BADSIGNATURE, details);
}

// Damage is raised under the same code as a foreign signature, with the backup's name in the
// details. Being noreturn, it lets callers go on without handling the failed case.
[[noreturn]] void RaiseDamaged(TVARNEXEngineManager& Engine, const std::string& BackupName) {
  TVARNEXErrorDetails details;
  details.TableName = BackupName;
  Engine.RaiseError(VARNEX_BADSIGNATURE, details);
}


// Parameters and replies shared by the remote requests.
void PackTables(TVARNEXRemoteSession& Remote, const std::vector<std::string>& Tables) {
  // The count goes first so that the receiver knows how many strings follow; an empty list is sent
  // as a zero count alone.
  const auto count = static_cast<std::int32_t>(Tables.size());
  Remote.Pack(&count, 4);
  for (const std::string& name : Tables) Remote.PackString(name);
}

void PackCallbackFlags(TVARNEXRemoteSession& Remote, bool SendProgress, bool SendLog) {
  // The flags are copied into single bytes because the size of bool is up to the compiler, while
  // the message needs exactly one byte for each.
  const std::uint8_t progress = SendProgress, log = SendLog;
  Remote.Pack(&progress, 1);
  Remote.Pack(&log, 1);
}

bool UnpackBoolean(TVARNEXRemoteSession& Remote) {
  // The byte is read into an integer and compared, since loading a value other than 0 or 1
  // straight into a bool is undefined.
  std::uint8_t b = 0;
  Remote.Unpack(&b, 1);
  return b != 0;
}

}  // namespace

// ---- Backup -----------------------------------------------------------------------------

bool TVARNEXDatabaseManager::Backup(const std::string& BackupName,
                                    const std::string& BackupDescription, int Compression,
                                    const std::vector<std::string>& BackupTables,
                                    bool SendProgress, bool SendLog) {
  // Runs ahead of the split into remote and local work and outside the try block, so an error
  // raised here reaches the caller instead of turning into a false result.
  CheckTransaction();
  TVARNEXEngineManager& engine = *EngineManager();
  if (IsRemote()) {
    bool result = false;
    // The other side unpacks in the order used here, so fields cannot be swapped or inserted on
    // one side only. SendProgress and SendLog matter just for this request; the local path below
    // makes its log and progress calls regardless.
    RemoteRequest(
        REQUEST_BACKUP,
        [&](TVARNEXRemoteSession& r) {
          r.Pack(&RemoteID, 4);
          r.PackString(BackupName);
          r.PackString(BackupDescription);
          const auto level = static_cast<std::uint8_t>(Compression);
          r.Pack(&level, 1);
          PackTables(r, BackupTables);
          PackCallbackFlags(r, SendProgress, SendLog);
        },
        [&](TVARNEXRemoteSession& r) { result = UnpackBoolean(r); });
    return result;
  }
  DoLog("Backup of database " + ProperDatabaseName() + " started at " + NowText(engine));
  try {
    const std::string fileName = FSession->ResolveBackupName(BackupName);
    // Raised inside the try block, so the caller sees a log line and false, not an exception.
    if (fileName.empty()) RaiseTableError(VARNEX_OSEACCES, BackupName);
    // Out-of-range levels are pulled to the nearest end: 12 becomes 9 and -1 becomes 0, which
    // stores the files uncompressed.
    const int level = std::clamp(Compression, 0, MaxBackupCompression);
    // Taken before the first table is opened and kept until the try block ends, so the copies of
    // all the tables belong to one state of the database.
    DatabaseLock transLock(LockManager(), &TVARNEXDatabaseLockManager::TransLockDatabase,
                           &TVARNEXDatabaseLockManager::TransUnlockDatabase);
    TVARNEXEngineFile backup(&engine);
    backup.FileName = fileName;
    backup.CreateFile();
    DoLog("Backup file " + BackupName + " created");
    {
      // Set up only after CreateFile has returned, so a failed creation deletes nothing. The file
      // is closed before it is deleted because some platforms refuse to delete an open file. The
      // inner catch keeps a second exception from escaping while the first one unwinds.
      auto removeBackup = OnFailure([&] {
        backup.CloseFile();
        try {
          backup.DeleteFile();
        } catch (...) {
          RecordSwallowedError("TVARNEXDatabaseManager::Backup: deleting the file of a failed backup");
        }
      });
      // From here the write order is the file format: BackupInfo and Restore read the same fields
      // in the same sequence, with no tags to find them by.
      backup.Write(engine.SignatureDigest().data(), 16);
      WriteValue<std::int64_t>(backup, BackupEngineVersion);
      WriteValue<double>(backup, LocalNow());
      backup.WriteString(BackupDescription);
      // An empty table list is allowed and gives a backup of a header with count 0 and no
      // sections.
      WriteValue<std::int32_t>(backup, static_cast<std::int32_t>(BackupTables.size()));
      // The checked names are kept for the second loop, because the complete name list stands in
      // the header before the first section. A bad name is therefore found before any table data
      // is copied.
      std::vector<std::string> names;
      for (const std::string& table : BackupTables) {
        names.push_back(BareTableName(table, false));
        CheckTableName(names.back());
        backup.WriteString(names.back());
      }
      // These arrays and files[] below share the index k. Data, index, BLOB is also the order
      // within a section, so all three must be rearranged together or not at all.
      const std::string* extensions[3] = {&engine.DataExtension, &engine.IndexExtension,
                                          &engine.BlobExtension};
      const char* parts[3] = {" (data) ", " (index) ", " (BLOBs) "};
      for (const std::string& name : names) {
        DoLog("Starting backup of table " + name);
        // Open as any user opens it (header checks, the table's password); no writer can
        // change its files while the transaction lock is held.
        TVARNEXTableManager* table = OpenTable(name, name, {});
        // Closes the table at the end of each pass and also when a copy throws, so a failed backup
        // does not leave tables open. The destructor swallows errors because it may run during
        // unwinding.
        struct TableCloser {
          TVARNEXDatabaseManager& database;
          TVARNEXTableManager* table;
          ~TableCloser() {
            try {
              database.CloseTable(table, {});
            } catch (...) {
              RecordSwallowedError("TVARNEXDatabaseManager::Backup: closing a backed-up table");
            }
          }
        } closer{*this, table};
        TVARNEXEngineFile* files[3] = {&table->DataFile, &table->IndexFile, &table->BlobFile};
        const std::uint16_t blobFields = table->DataFile.BlobFieldCount();
        // Restore repeats this test on the stored field count to learn whether a third file
        // follows, so the two must stay the same.
        const int count = blobFields > 0 ? 3 : 2;
        for (int k = 0; k < count; ++k) {
          const std::string fileOnly = name + *extensions[k];
          // This is the size of the table file itself, not of the payload. With compression the
          // payload has another length, and Restore compares this number with the file it has
          // unpacked.
          const std::int64_t size = files[k]->GetSize();
          backup.WriteString(fileOnly);
          // Only the data entry carries the field count, between its name and its size; the index
          // and BLOB entries go straight from name to size.
          if (k == 0) WriteValue<std::uint32_t>(backup, blobFields);
          WriteValue<std::int64_t>(backup, size);
          DoLog("Backing up table " + name + parts[k] + std::to_string(size) + " bytes");
          files[k]->CopyTo(backup, level, FSession->ProgressPercent(),
                          [&](const std::string&, int percent) { DoSteppedProgress(fileOnly, percent); });
        }
        DoLog("Backup of table " + name + " completed");
      }
      // Flushing and closing stay inside the guarded block, so an error while the last bytes go
      // out also removes the file.
      backup.Flush();
      backup.CloseFile();
    }
    DoLog("Backup of database " + ProperDatabaseName() + " completed at " + NowText(engine));
    return true;
  } catch (const std::exception& e) {
    DoLog("Error during backup of database " + ProperDatabaseName() + " - " + ErrorMessage(e));
    return false;
  }
}

// ---- Backup information -----------------------------------------------------------------

bool TVARNEXDatabaseManager::BackupInfo(const std::string& BackupName,
                                        std::string& BackupDescription, double& BackupDateTime,
                                        std::vector<std::string>& BackupTables) {
  // Cleared before anything can fail, so a false result does not leave names from an earlier call.
  // In the local path the description and date keep their old values on failure.
  BackupTables.clear();
  TVARNEXEngineManager& engine = *EngineManager();
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_BACKUPINFO,
        [&](TVARNEXRemoteSession& r) {
          r.Pack(&RemoteID, 4);
          r.PackString(BackupName);
        },
        [&](TVARNEXRemoteSession& r) {
          // The whole reply is unpacked whatever the result says, so on this path the description
          // and date are overwritten even when false is returned.
          result = UnpackBoolean(r);
          BackupDescription = r.UnpackString();
          r.Unpack(&BackupDateTime, 8);
          std::int32_t count = 0;
          r.Unpack(&count, 4);
          for (std::int32_t i = 0; i < count; ++i) BackupTables.push_back(r.UnpackString());
        });
    return result;
  }
  try {
    const std::string fileName = FSession->ResolveBackupName(BackupName);
    if (fileName.empty()) RaiseTableError(VARNEX_OSEACCES, BackupName);
    TVARNEXEngineFile backup(&engine);
    backup.FileName = fileName;
    // Must be set before OpenFile. The open is then refused while another handle has the backup,
    // such as one still writing it.
    backup.Exclusive = true;
    backup.OpenFile();
    FileCloser closer{backup};
    CheckSignature(engine, backup, BackupName);
    // The version is read only to move past its eight bytes; its value decides nothing.
    ReadValue<std::int64_t>(backup);
    const double dateTime = ReadValue<double>(backup);
    std::string description = ReadShortString(backup);
    const std::int32_t count = ReadValue<std::int32_t>(backup);
    if (count < 0) RaiseDamaged(engine, BackupName);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) names.push_back(ReadShortString(backup));
    // The outputs are set after the last read has succeeded, so a header that breaks off midway
    // does not hand back half its fields.
    BackupDescription = std::move(description);
    BackupDateTime = dateTime;
    BackupTables = std::move(names);
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Restore ----------------------------------------------------------------------------

namespace {

// The files of one table being restored: each copied under a temporary name beside its
// final one, then all of them put in place together.
class RestoredTable {
 public:
  RestoredTable(TVARNEXEngineManager& Engine, bool InMemory) : engine_(Engine), memory_(InMemory) {
    // Process and thread IDs keep two restores of the same table from sharing a temporary name.
    // With process 120 and thread 7, "T.dat" is copied to "T.dat.~120-7" and the old file waits as
    // "T.dat.~120-7-old".
    suffix_ = ".~" + std::to_string(CurrentProcessID()) + "-" + std::to_string(CurrentThreadID());
  }
  ~RestoredTable() {
    // Whatever was not put in place goes.
    for (const Entry& e : entries_)
      if (!e.placed) engine_.DeleteFile(e.target + suffix_, memory_);
  }

  // Creates the temporary file of Target and copies TotalBytes of the payload into it.
  void Copy(const std::string& Target, TVARNEXEngineFile& Backup, std::int64_t TotalBytes,
            int ProgressPercent, const TVARNEXCopyFileEvent& OnCopy, const std::string& BackupName) {
    // Registered before the file exists, so the destructor also removes a copy that failed
    // halfway. The closer below has released the handle by then.
    entries_.push_back({Target, false, true});
    TVARNEXEngineFile file(&engine_);
    file.FileName = Target + suffix_;
    file.InMemory = memory_;
    file.CreateFile();
    FileCloser closer{file};
    file.CopyFrom(Backup, ProgressPercent, OnCopy, TotalBytes);
    // A payload that ends early is damage, not a shorter table.
    if (file.GetSize() != TotalBytes) RaiseDamaged(engine_, BackupName);
    file.Flush();
  }
  // A file of the table that the backup has none of (an old blob file) is removed.
  void Remove(const std::string& Target) { entries_.push_back({Target, false, false}); }

  // The new data file's update stamp goes above the stamp of the file it replaces, so every
  // process that cached the old table sees a change.
  void RaiseStamp(const std::string& DataTarget) {
    // Into an empty place the copy stays as it was backed up.
    if (!engine_.FileExists(DataTarget, memory_, false)) return;
    // Needs both the old file and the finished copy under its temporary name, so it has to run
    // after Copy and before PutInPlace.
    const std::int32_t oldStamp = ReadStamp(DataTarget);
    const std::string temp = DataTarget + suffix_;
    const std::int32_t newStamp = ReadStamp(temp);
    std::int32_t stamp = std::max(oldStamp, newStamp);
    // With an old stamp of 40 and a backed-up one of 25 the result is 41. At the int32 maximum
    // adding one would overflow, so counting starts again at 1, as it does for a negative stamp.
    stamp = stamp == std::numeric_limits<std::int32_t>::max() || stamp < 0 ? 1 : stamp + 1;
    TVARNEXEngineFile file(&engine_);
    file.FileName = temp;
    file.InMemory = memory_;
    file.Exclusive = true;
    file.OpenFile();
    FileCloser closer{file};
    file.Seek(SeekFromStart, TableHeaderUpdateStampOffset);
    file.Write(&stamp, 4);
    file.Flush();
  }

  // Moves the old files aside (refusing files another handle holds), the new ones in, and
  // deletes the old ones; any failure puts everything back as it was.
  void PutInPlace() {
    std::vector<std::pair<std::string, std::string>> done;  // renames made, to undo
    {
      auto undoRenames = OnFailure([&] {
        // Undone from the last rename to the first, because a new file may occupy the name its old
        // file has to return to. With data moved aside and the new data moved in, the new one
        // leaves first, then the old one comes back.
        for (auto it = done.rbegin(); it != done.rend(); ++it) engine_.RenameFile(it->second, memory_, it->first);
        // Marks the copies as not placed, so the destructor deletes them from the temporary names
        // they have just returned to.
        for (Entry& e : entries_) e.placed = false;
      });
      for (const Entry& e : entries_) {
        if (!engine_.FileExists(e.target, memory_, false)) continue;
        // Checked file by file, so a busy index file may be found after the data file was moved
        // aside; the guard then moves the data file back.
        CheckNotInUse(e.target);
        Rename(e.target, e.target + oldSuffix(), done);
      }
      for (Entry& e : entries_) {
        // Entries made by Remove have no copy to move in; moving their old file aside is all they
        // need here.
        if (!e.restored) continue;
        Rename(e.target + suffix_, e.target, done);
        e.placed = true;
      }
    }
    // The undo guard has ended, so the new files stay from this point on. The old ones are deleted
    // only now because until here they were the way back.
    for (Entry& e : entries_) {
      e.placed = true;
      engine_.DeleteFile(e.target + oldSuffix(), memory_);
    }
  }

 private:
  struct Entry {
    std::string target;
    // True once the temporary file has its final name, which tells the destructor to leave it
    // alone.
    bool placed;
    // False for an entry that only takes an old file away and has no temporary copy.
    bool restored;
  };

  std::string oldSuffix() const { return suffix_ + "-old"; }

  std::int32_t ReadStamp(const std::string& Name) {
    TVARNEXEngineFile file(&engine_);
    file.FileName = Name;
    file.InMemory = memory_;
    file.OpenFile();
    FileCloser closer{file};
    // Reads the first four bytes after opening, which fits because TableHeaderUpdateStampOffset is
    // 0. A different offset would need a seek here, as in RaiseStamp.
    std::int32_t stamp = 0;
    file.Read(&stamp, 4, true);
    return stamp;
  }

  void CheckNotInUse(const std::string& Name) {
    TVARNEXEngineFile file(&engine_);
    file.FileName = Name;
    file.InMemory = memory_;
    file.Exclusive = true;
    file.OpenFile();  // refused while any other handle has it open
    // The probing handle must be gone before the caller renames the file.
    file.CloseFile();
  }

  void Rename(const std::string& From, const std::string& To,
              std::vector<std::pair<std::string, std::string>>& Done) {
    const std::int32_t result = engine_.RenameFile(From, memory_, To);
    // A negative result is the error code with its sign turned: -5 is raised as error 5. Only
    // renames that succeeded are added to Done, so the undo does not touch files that never moved.
    if (result < 0) {
      TVARNEXErrorDetails details;
      details.TableName = From;
      engine_.RaiseError(static_cast<std::uint16_t>(-result), details);
    }
    Done.emplace_back(From, To);
  }

  TVARNEXEngineManager& engine_;
  bool memory_;
  std::string suffix_;
  std::vector<Entry> entries_;
};

}  // namespace

// Restores the requested tables by walking through the sections of the backup in file order.
// Tables are put in place one at a time, so if the third fails, the first two stay restored
// although the result is false. A requested table that the backup does not hold raises no error.
bool TVARNEXDatabaseManager::Restore(const std::string& BackupName,
                                     const std::vector<std::string>& BackupTables,
                                     bool SendProgress, bool SendLog) {
  CheckTransaction();
  TVARNEXEngineManager& engine = *EngineManager();
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_RESTORE,
        [&](TVARNEXRemoteSession& r) {
          r.Pack(&RemoteID, 4);
          r.PackString(BackupName);
          PackTables(r, BackupTables);
          PackCallbackFlags(r, SendProgress, SendLog);
        },
        [&](TVARNEXRemoteSession& r) { result = UnpackBoolean(r); });
    return result;
  }
  DoLog("Restore of database " + ProperDatabaseName() + " started at " + NowText(engine));
  try {
    const std::string fileName = FSession->ResolveBackupName(BackupName);
    if (fileName.empty()) RaiseTableError(VARNEX_OSEACCES, BackupName);
    std::vector<std::string> wanted;
    for (const std::string& table : BackupTables) {
      wanted.push_back(BareTableName(table, false));
      CheckTableName(wanted.back());
    }
    // An empty list has no front(), so the backup's name is passed instead.
    CheckNotReadOnly(wanted.empty() ? BackupName : wanted.front());
    // Tables kept open without a user would hold their files.
    CloseUnusedTables();
    DatabaseLock transLock(LockManager(), &TVARNEXDatabaseLockManager::TransLockDatabase,
                           &TVARNEXDatabaseLockManager::TransUnlockDatabase);
    TVARNEXEngineFile backup(&engine);
    backup.FileName = fileName;
    backup.Exclusive = true;
    backup.OpenFile();
    FileCloser closer{backup};
    DoLog("Backup file " + BackupName + " read");
    // Requested after the backup has been opened, so a file that cannot be opened fails before the
    // write lock is asked for. Being declared last, it is released first.
    DatabaseLock writeLock(LockManager(), &TVARNEXDatabaseLockManager::TransWriteLockDatabase,
                           &TVARNEXDatabaseLockManager::TransWriteUnlockDatabase);
    CheckSignature(engine, backup, BackupName);
    ReadValue<std::int64_t>(backup);
    ReadValue<double>(backup);
    ReadShortString(backup);
    const std::int32_t count = ReadValue<std::int32_t>(backup);
    if (count < 0) RaiseDamaged(engine, BackupName);
    // The name list is read only to reach the first section; tables are chosen by the name inside
    // each section.
    for (std::int32_t i = 0; i < count; ++i) ReadShortString(backup);

    const std::string* extensions[3] = {&engine.DataExtension, &engine.IndexExtension,
                                        &engine.BlobExtension};
    const char* parts[3] = {" (data) ", " (indexes) ", " (BLOBs) "};
    for (std::int32_t section = 0; section < count; ++section) {
      const std::string dataName = ReadShortString(backup);
      const std::uint32_t blobFields = ReadValue<std::uint32_t>(backup);
      std::int64_t size = ReadValue<std::int64_t>(backup);
      const std::string stored = RemoveFileExtension(dataName, engine.DataExtension);
      // Points into wanted, which no longer changes, so the pointer stays valid. A table requested
      // twice is still restored once, since the loop runs over sections.
      const std::string* name = nullptr;
      for (const std::string& w : wanted)
        if (SameTextValues(w, stored)) name = &w;
      const int files = blobFields > 0 ? 3 : 2;
      if (!name) {
        for (int k = 0; k < files; ++k) {
          if (size < 0) RaiseDamaged(engine, BackupName);
          // An unwanted section still has to be passed to reach the next one. Since size is that
          // of the unpacked file, a plain seek by it would miss the end of a compressed payload.
          backup.SkipFrom(backup, size);
          // After the last file the next string belongs to the following section and must be left
          // for the outer loop.
          if (k + 1 < files) {
            ReadShortString(backup);
            size = ReadValue<std::int64_t>(backup);
          }
        }
        continue;
      }
      // The files take the spelling of the backup, which matches a checked name.
      CheckTableName(stored);
      DoLog("Starting restore of table " + *name);
      // One object for each table: leaving the loop body, normally or by an exception, removes
      // whatever copies were not put in place.
      RestoredTable restored(engine, InMemory());
      for (int k = 0; k < files; ++k) {
        if (k > 0) {
          // The stored names only confirm the section; the files get the table's own names.
          const std::string storedName = ReadShortString(backup);
          if (!SameTextValues(storedName, stored + *extensions[k])) RaiseDamaged(engine, BackupName);
          size = ReadValue<std::int64_t>(backup);
        }
        if (size < 0) RaiseDamaged(engine, BackupName);
        const std::string fileOnly = stored + *extensions[k];
        DoLog("Restoring table " + *name + parts[k] + std::to_string(size) + " bytes");
        restored.Copy(FDirectory + fileOnly, backup, size, FSession->ProgressPercent(),
                      [&](const std::string&, int percent) { DoSteppedProgress(fileOnly, percent); },
                      BackupName);
      }
      // Without this, a BLOB file of the table being replaced would stay beside a data file that
      // has no BLOB fields.
      if (files == 2) restored.Remove(FDirectory + stored + engine.BlobExtension);
      restored.RaiseStamp(FDirectory + stored + engine.DataExtension);
      restored.PutInPlace();
      DoLog("Restore of table " + *name + " completed");
    }
    DoLog("Restore of database " + ProperDatabaseName() + " completed at " + NowText(engine));
    return true;
  } catch (const std::exception& e) {
    DoLog("Error during restore of database " + ProperDatabaseName() + " - " + ErrorMessage(e));
    return false;
  }
}

}  // namespace varnex
