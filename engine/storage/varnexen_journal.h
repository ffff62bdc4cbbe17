// The commit journal of a database folder: makes a commit over several tables, each with its
// data, index and blob file, all or nothing.
//
// A commit first lets its tables write their changes into a capture (TVARNEXWriteCapture)
// instead of the files, then saves in the journal the bytes those writes will replace and
// each file's size, then makes the writes and empties the journal. Emptying the journal is
// the commit. A journal left with content (the process died, or a write failed and the old
// bytes could not be put back) is rolled back by whoever finds it first: the database when it
// is opened, a table when its files are opened, and every change detection of a table.
// The journal file stays between commits (created when the database is first opened
// writable), and so do its blocks: emptying it writes a zero over its first byte in place
// (one byte is written whole or not at all), and the next commit writes over the old
// content. Looking for a leftover is a look at the file's size and first bytes, read through
// a handle kept open while the file keeps its name (a new file of that name is opened anew).
// A journal file above 16 MiB is cut back after its commit, and an emptied one when the
// database is closed.
//
// File "<folder><lock file name with .jnl>", little-endian:
//
// | size          | field                                                           |
// |---------------|-----------------------------------------------------------------|
// | 8             | "VNXJRNL3"; a first byte 0: empty                               |
// | 8             | content bytes: this field, the one before and all up to the CRC |
// | 4             | file count                                                      |
// |               | per file:                                                       |
// | 2 + n         |   name length, name (a file of the folder, no path)             |
// | 8             |   size before the commit                                        |
// | 4             |   region count                                                  |
// | 8 + 4 + len   |   per region: offset, length, the bytes before the commit;      |
// |               |   a length with bit 31 set: that many zeros, no bytes follow    |
// | 4             | CRC-32 (zlib's) of the content                                  |
// |               | anything after: left from an earlier, longer journal            |
//
// Journals of earlier builds are still rolled back: "VNXJRNL2" (the same without runs of
// zeros) and "VNXJRNL1" (no content length, the file ends in the MD5 of everything before
// it); a journal of any other "VNXJRNL" version is refused with 8961 and left alone (its
// build may still have to roll it back).
//
// A journal whose digest does not match was cut short while it was written: no table file
// had been touched yet, so it is only emptied. Rolling back writes the regions back, cuts each
// file to its old size, syncs it, and then empties the journal. A journal whose digest matches
// but whose content is not a journal's (a name with a path, a region past its file's size)
// is refused with 8961 and left alone.
//
// Writes: each file's captured writes go out sorted by position, every stretch of touching
// writes in one gathered write; the old bytes are read with one positioned read per region.
// Old bytes up to 8 MiB are read before the journal is written, and their runs of 64 zeros
// or more (the padding of fixed-length records) are stored as runs. The journal goes out in
// one write when it is below 8 MiB. Once it is (synced) in place, the
// files are written on a few threads at once, each starting its disk writes as soon as it is
// written; then they are synced, again side by side (the syncs wait mostly for writes already
// under way), and all have ended before the journal is emptied.
//
// Locks: one commit at a time per folder writes the journal. It holds the journal byte of the
// lock file (just below the database commit range) from before the journal is written until
// after it is emptied; a journal with content whose byte can be taken is a leftover. Recovery
// takes the byte without waiting, so a live commit is never disturbed and nobody waits in a
// cycle. The commit has taken its tables' write locks (or the database commit range) before.
//
// Durability: with ForceFlush (or the session's ForceBufferFlush) the journal is synced before
// the first table write, and the tables before the journal is emptied, so a commit is also
// all or nothing when the machine stops; without, it is all or nothing when the process dies.
//
// Memory: the captured writes are a copy of the changed blocks while the commit runs, and so
// are the old bytes while the journal is written (up to 8 MiB; up to 2 MiB is kept for the
// next commit); the journal holds only bytes that existed before (appended blocks cost
// nothing there).
//
// Thread safety: used by its database's session thread (a commit's helper threads touch only
// the files); other sessions and processes coordinate through the journal byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/varnexen_buffers.h"
#include "engine/storage/varnexen_locks.h"
#include "engine/support/varnexlb_os.h"

namespace varnex {

class TVARNEXTableManager;

inline constexpr char JournalFileExtension[] = ".jnl";

// A stretch of a table file whose old bytes a commit saves.
struct TVARNEXJournalRegion {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  bool operator==(const TVARNEXJournalRegion&) const = default;
};

// The stretches of the first Size bytes that Capture's writes and cuts replace: merged where
// writes overlap, nest or touch, sorted, each at most 1 GiB.
std::vector<TVARNEXJournalRegion> JournalRegionsToSave(const TVARNEXWriteCapture& Capture, std::int64_t Size);

// zlib's CRC-32 of Count bytes, continuing Crc (0 to start); libdeflate's, which uses the
// processor's carry-less multiplies where it has them.
std::uint32_t JournalCrc32(std::uint32_t Crc, const void* Data, std::size_t Count);

class TVARNEXCommitJournal {
 public:
  // Directory with a trailing delimiter, the folder of the tables and of the lock file.
  TVARNEXCommitJournal(TVARNEXEngineManager* Engine, TVARNEXDatabaseLockManager* LockManager,
                       std::string Directory);
  ~TVARNEXCommitJournal();
  TVARNEXCommitJournal(const TVARNEXCommitJournal&) = delete;
  TVARNEXCommitJournal& operator=(const TVARNEXCommitJournal&) = delete;

  const std::string& FileName() const;

  // When the database is opened: creates the empty journal where there is none yet (quietly
  // leaving it to the first commit where the folder cannot take it), then Recover.
  void Open();

  // Commits the tables as one. Each has begun its commit (TVARNEXTableManager::BeginCommit).
  // Ended tells what a failure left: false when nothing was written yet (the journal byte was
  // not obtained, or a leftover journal could not be rolled back: the transactions stay);
  // true when the tables' commits were aborted (their changes dropped, the transactions
  // ended) and the files are as before the commit, or, when even that failed, the journal is
  // left for the next one to roll back.
  void Commit(const std::vector<TVARNEXTableManager*>& Tables, bool ReleaseLocks, bool ForceFlush,
              bool& Ended);

  // When the database is closed: an emptied journal is cut back to nothing (as earlier builds
  // leave it, which write their journal over it and read it to its end). Raises nothing.
  void Close();

  // Rolls back a journal left behind; true when it did. Nothing while this journal's own
  // commit runs, while the journal is empty, or while another holds the journal byte. A
  // journal that cannot be rolled back raises (its tables may be damaged until it is).
  bool Recover();

 private:
  struct TFileWrites {
    TVARNEXBufferedFile* File = nullptr;
    std::string Name;  // without the folder
    TVARNEXWriteCapture Capture;
  };

  // The journal file begins as a journal does (or cannot be read): worth a recovery. Read
  // through a handle kept open while the file keeps its name, so that the look of every
  // change detection is one read (and a link count).
  bool HoldsCommit() const;
  void CloseCheckHandle() const;
  bool LockJournal(std::uint32_t TimeoutSeconds);
  void UnlockJournal();
  std::int64_t JournalByte() const;
  // Opens (or creates) the journal; raises 11013 when neither works.
  TVARNEXFileHandle OpenJournal();
  void EmptyJournal(TVARNEXFileHandle Handle, bool ToDisk);
  // With the byte held and the journal open; OpenFiles: the files of a commit, written
  // through their own handles. True when a whole journal was rolled back.
  bool RecoverLocked(TVARNEXFileHandle Handle, const std::vector<TFileWrites>* OpenFiles);
  void WriteJournal(TVARNEXFileHandle Handle, std::vector<TFileWrites>& Files, bool ToDisk);
  [[noreturn]] void Raise(std::uint16_t Code) const;

  TVARNEXEngineManager* FEngine;
  TVARNEXDatabaseLockManager* FLockManager;
  std::string FDirectory;
  bool FCommitting = false;
  // The journal's bytes on their way out, kept between commits of moderate size.
  std::unique_ptr<std::uint8_t[]> FWriteBuffer;
  std::size_t FWriteBufferSize = 0;
  // The old bytes of a commit, read before they are written into the journal.
  std::unique_ptr<std::uint8_t[]> FOldBytes;
  std::size_t FOldBytesSize = 0;
  // HoldsCommit's read-only handle and the name it was opened by.
  mutable TVARNEXFileHandle FCheckHandle = InvalidFileHandle;
  mutable std::string FCheckName;
  // FileName, and the lock file name it was made from.
  mutable std::string FFileName, FFileNameFrom;
};

}  // namespace varnex
