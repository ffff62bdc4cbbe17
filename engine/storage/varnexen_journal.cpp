#include "engine/storage/varnexen_journal.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_tablemanager.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_unaligned.h"

namespace varnex {

namespace {

// "VNXJRNL3" journals give the length of their content, may hold runs of zeros without their
// bytes, and end in the CRC-32 of the content; "VNXJRNL2" ones, left by earlier builds, are
// the same without zero runs, and "VNXJRNL1" ones fill the file and end in its MD5. Only the
// current form is written.
constexpr char Magic[8] = {'V', 'N', 'X', 'J', 'R', 'N', 'L', '3'};
constexpr char PlainMagic[8] = {'V', 'N', 'X', 'J', 'R', 'N', 'L', '2'};
constexpr char LegacyMagic[8] = {'V', 'N', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t MagicFamily = 7;  // "VNXJRNL": a journal of some version
// Journal bytes are written in pieces of about this size.
constexpr std::size_t ChunkBytes = std::size_t{8} << 20;
constexpr std::size_t ReadChunkBytes = 65536;
// Far more than three files of every table a folder can number.
constexpr std::uint32_t MaxJournalFiles = 3 * 4096 + 16;
constexpr std::uint32_t MaxRegionBytes = 1u << 30;
// In a region's length: its old bytes were all zero and are not stored.
constexpr std::uint32_t ZeroRunFlag = 1u << 31;
// Zeros in old bytes shorter than this stay among the bytes stored (a region costs 12 bytes).
constexpr std::size_t MinZeroRun = 64;
// The journal's write buffer is kept for the next commit up to this size.
constexpr std::size_t KeptWriteBufferBytes = std::size_t{2} << 20;
// A journal file larger than this is cut back to nothing after its commit.
constexpr std::int64_t KeptJournalBytes = std::int64_t{16} << 20;

// The first bytes of a file are a journal's of some version.
bool IsJournalMagic(const char* Bytes) { return std::memcmp(Bytes, Magic, MagicFamily) == 0; }

// Runs the jobs of a commit on a few threads of its own besides the caller's: a table's sync
// mostly waits for the disk, which takes several at once about as fast as one. One per
// process; a child made by fork starts a new one (the threads stay with the parent).
class TCommitPool {
 public:
  static TCommitPool& Get() {
    static std::mutex guard;
    static TCommitPool* pool = nullptr;
    std::lock_guard<std::mutex> g(guard);
    // Never freed: its threads wait on it until the process ends.
    if (!pool) {
      pool = new TCommitPool;
    } else if (pool->FPid != getpid()) {
      new (pool) TCommitPool;  // the parent's threads and locks are not in this process
    }
    return *pool;
  }

  // Job(0) .. Job(Count - 1), each once; returns when all have ended. Job must not throw.
  void RunAll(std::size_t Count, const std::function<void(std::size_t)>& Job) {
    if (Count == 0) return;
    TBatch batch{&Job, Count};
    std::unique_lock<std::mutex> lock(FMutex);
    if (Count > 1) {
      TBatch** tail = &FBatches;
      while (*tail) tail = &(*tail)->Later;
      *tail = &batch;
      const std::size_t wanted = std::min(Count - 1, MaxThreads);
      try {
        for (; FThreads < wanted; ++FThreads) std::thread([this] { Work(); }).detach();
      } catch (const std::system_error&) {
        // Fewer threads: the caller takes the rest.
      }
      // A thread for each job besides the caller's, where it has them.
      for (std::size_t k = 1; k < Count && k <= FThreads; ++k) FWork.notify_one();
    } else {
      batch.Queued = false;
    }
    while (batch.Done < batch.Count) {
      if (batch.Next < batch.Count) {
        RunOne(lock, batch);
      } else {
        FDone.wait(lock);
      }
    }
  }

 private:
  static constexpr std::size_t MaxThreads = 7;

  struct TBatch {
    const std::function<void(std::size_t)>* Job;
    std::size_t Count, Next = 0, Done = 0;
    bool Queued = true;
    TBatch* Later = nullptr;
  };

  TCommitPool() : FPid(getpid()) {}

  // Takes the batch's next job and runs it without the lock; a batch leaves the queue with
  // its last job taken, and its caller returns once all have ended.
  void RunOne(std::unique_lock<std::mutex>& Lock, TBatch& Batch) {
    const std::size_t k = Batch.Next++;
    if (Batch.Next == Batch.Count && Batch.Queued) {
      TBatch** at = &FBatches;
      while (*at != &Batch) at = &(*at)->Later;
      *at = Batch.Later;
      Batch.Queued = false;
    }
    Lock.unlock();
    (*Batch.Job)(k);
    Lock.lock();
    if (++Batch.Done == Batch.Count) FDone.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FWork.wait(lock, [&] { return FBatches != nullptr; });
      RunOne(lock, *FBatches);
    }
  }

  std::mutex FMutex;
  std::condition_variable FWork, FDone;
  TBatch* FBatches = nullptr;  // with jobs not yet taken, oldest first
  std::size_t FThreads = 0;
  pid_t FPid;
};

// Job(0) .. Job(Count - 1) on the pool; once all have ended, raises what the first that
// failed raised.
void RunAllOrRaise(std::size_t Count, const std::function<void(std::size_t)>& Job) {
  std::vector<std::exception_ptr> failures(Count);
  TCommitPool::Get().RunAll(Count, [&](std::size_t k) {
    try {
      Job(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// The running digest of a journal's content: CRC-32, or MD5 for a legacy journal.
class TJournalDigest {
 public:
  explicit TJournalDigest(bool Legacy) : FLegacy(Legacy) {
    if (FLegacy) MD5Init(FMD5);
  }
  void Update(const void* Data, std::size_t Count) {
    if (FLegacy) {
      MD5Update(FMD5, Data, Count);
    } else {
      FCrc = JournalCrc32(FCrc, Data, Count);
    }
  }
  std::size_t Size() const { return FLegacy ? sizeof(TMD5Digest) : 4; }
  // The digest as stored, little-endian for the CRC.
  std::vector<std::uint8_t> Final() {
    std::vector<std::uint8_t> out(Size());
    if (FLegacy) {
      TMD5Digest d;
      MD5Final(d, FMD5);
      std::memcpy(out.data(), &d, sizeof d);
    } else {
      for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(FCrc >> (8 * k));
    }
    return out;
  }

 private:
  bool FLegacy;
  TMD5Context FMD5{};
  std::uint32_t FCrc = 0;
};

// Journal bytes out through one OS handle, with the running digest; written in chunks, a
// journal that fits in one with its digest in a single write. Old bytes of the tables are
// read straight into the chunk (AddFrom). The chunk's memory is the caller's, kept between
// commits.
class TJournalWriter {
 public:
  TJournalWriter(TVARNEXFileHandle Handle, std::int64_t Total, std::unique_ptr<std::uint8_t[]>& Memory,
                 std::size_t& MemorySize)
      : FHandle(Handle), FDigest(false) {
    // In steps of powers of two, so that a kept buffer is seldom replaced (fresh memory costs
    // a page fault per page on its first use).
    std::size_t wanted = std::size_t{64} << 10;
    while (wanted < static_cast<std::size_t>(std::min<std::int64_t>(Total, ChunkBytes)) + 4096) wanted *= 2;
    wanted = std::min(wanted, ChunkBytes + 4096);
    if (MemorySize < wanted) {
      Memory.reset();
      MemorySize = 0;
      Memory.reset(new std::uint8_t[wanted]);
      MemorySize = wanted;
    }
    FBuffer = Memory.get();
    FCapacity = MemorySize;
  }
  template <typename T>
  void Put(const T& Value) {
    Add(&Value, sizeof Value);
  }
  void Add(const void* Data, std::size_t Count) {
    const auto* p = static_cast<const std::uint8_t*>(Data);
    while (Count > 0) {
      if (FUsed == FCapacity) Drain();
      const std::size_t n = std::min(Count, FCapacity - FUsed);
      std::memcpy(FBuffer + FUsed, p, n);
      FUsed += n;
      p += n;
      Count -= n;
    }
    if (FUsed >= ChunkBytes) Drain();
  }
  // Count bytes of File from Position (Count at most ChunkBytes) more at the end.
  void AddFrom(TVARNEXEngineFile* File, std::int64_t Position, std::int32_t Count) {
    if (FUsed + static_cast<std::size_t>(Count) > ChunkBytes) Drain();
    File->ReadAt(Position, FBuffer + FUsed, Count, false);
    FUsed += static_cast<std::size_t>(Count);
  }
  // Appends the digest and writes what is left.
  bool Finish() {
    if (FCapacity - FUsed < FDigest.Size()) Drain();
    FDigest.Update(FBuffer, FUsed);
    const std::vector<std::uint8_t> digest = FDigest.Final();
    std::memcpy(FBuffer + FUsed, digest.data(), digest.size());
    FUsed += digest.size();
    return Write() && FOk;
  }

 private:
  bool Drain() {
    FDigest.Update(FBuffer, FUsed);
    return Write();
  }
  bool Write() {
    if (FOk && FUsed > 0) {
      const TVARNEXWriteSpan span{FBuffer, FUsed};
      const auto n = static_cast<std::int64_t>(FUsed);
      FOk = WriteFileHandleGather(FHandle, FWritten, &span, 1) == n;
      FWritten += n;
    }
    FUsed = 0;
    return FOk;
  }
  TVARNEXFileHandle FHandle;
  std::int64_t FWritten = 0;
  TJournalDigest FDigest;
  std::uint8_t* FBuffer = nullptr;
  std::size_t FCapacity = 0, FUsed = 0;
  bool FOk = true;
};

// Journal bytes in, with the running digest and the count of bytes left before the digest.
class TJournalReader {
 public:
  TJournalReader(TVARNEXFileHandle Handle, std::int64_t ContentBytes, bool Legacy)
      : FHandle(Handle), FTotal(ContentBytes), FLeft(ContentBytes), FDigest(Legacy) {}
  bool Get(void* Data, std::int64_t Count) {
    if (Count < 0 || Count > FLeft) return false;
    auto* p = static_cast<std::uint8_t*>(Data);
    while (Count > 0) {
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(Count, ReadChunkBytes));
      if (ReadFileHandle(FHandle, p, n) != n) return false;
      FDigest.Update(p, static_cast<std::size_t>(n));
      p += n;
      Count -= n;
      FLeft -= n;
    }
    return true;
  }
  template <typename T>
  bool Get(T& Value) {
    return Get(&Value, sizeof Value);
  }
  // Reads past Count bytes (into the digest).
  bool Skip(std::int64_t Count) {
    const std::int64_t first = std::clamp<std::int64_t>(Count, 0, ReadChunkBytes);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(first));
    while (Count > 0) {
      const std::int64_t n = std::min<std::int64_t>(Count, ReadChunkBytes);
      if (!Get(chunk.data(), n)) return false;
      Count -= n;
    }
    return Count == 0;
  }
  bool AtEnd() const { return FLeft == 0; }
  std::int64_t Position() const { return FTotal - FLeft; }
  bool SkipRest() { return Skip(FLeft); }
  // True when the stored digest follows and matches.
  bool DigestMatches() {
    std::vector<std::uint8_t> stored(FDigest.Size());
    const auto n = static_cast<std::int32_t>(stored.size());
    return ReadFileHandle(FHandle, stored.data(), n) == n && stored == FDigest.Final();
  }

 private:
  TVARNEXFileHandle FHandle;
  std::int64_t FTotal, FLeft;
  TJournalDigest FDigest;
};

struct TJournalRegion {
  std::int64_t Offset = 0;
  std::uint32_t Length = 0;
  bool Zeros = false;   // old bytes all zero, none stored
  std::int64_t At = 0;  // where its bytes start in the journal
};

struct TJournalFile {
  std::string Name;
  std::int64_t Size = 0;
  std::vector<TJournalRegion> Regions;
};

// The entries of a journal, checked whole: false when it was cut short (digest), raises
// nothing; Malformed is set when the digest matches but the content is not a journal's.
bool ParseJournal(TVARNEXFileHandle Handle, std::vector<TJournalFile>& Files, bool& Malformed) {
  Malformed = false;
  const std::int64_t size = SeekFileHandle(Handle, 0, soFromEnd);
  char magic[sizeof Magic] = {};
  if (size < static_cast<std::int64_t>(sizeof Magic) || SeekFileHandle(Handle, 0, soFromBeginning) != 0 ||
      ReadFileHandle(Handle, magic, sizeof magic) != static_cast<std::int32_t>(sizeof magic)) {
    return false;
  }
  const bool legacy = std::memcmp(magic, LegacyMagic, sizeof magic) == 0;
  const bool plain = std::memcmp(magic, PlainMagic, sizeof magic) == 0;
  if (!legacy && !plain && std::memcmp(magic, Magic, sizeof magic) != 0) {
    // Another version's journal may still have to be rolled back: it is left to that build.
    Malformed = std::memcmp(magic, Magic, MagicFamily) == 0;
    return false;
  }
  const std::int64_t digestBytes = legacy ? 16 : 4;
  // The current form says how long it is (the file may hold more, left from larger ones).
  std::int64_t content = size - digestBytes;
  if (!legacy && (ReadFileHandle(Handle, &content, sizeof content) != static_cast<std::int32_t>(sizeof content) ||
                  content < 0 || content > size - digestBytes)) {
    return false;
  }
  const std::int64_t heading = static_cast<std::int64_t>(sizeof Magic + 4) + (legacy ? 0 : 8);
  if (content < heading || SeekFileHandle(Handle, 0, soFromBeginning) != 0) return false;
  TJournalReader in(Handle, content, legacy);
  std::uint32_t count = 0;
  std::int64_t stated = 0;
  bool ok = in.Get(magic, sizeof magic) && (legacy || (in.Get(stated) && stated == content)) && in.Get(count) && count <= MaxJournalFiles;
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    TJournalFile f;
    std::uint16_t length = 0;
    std::uint32_t regions = 0;
    ok = in.Get(length) && length > 0 && length <= 255;
    if (ok) {
      f.Name.resize(length);
      ok = in.Get(f.Name.data(), length) && IsSafeTableName(f.Name) && in.Get(f.Size) && f.Size >= 0 &&
           in.Get(regions);
    }
    for (std::uint32_t k = 0; ok && k < regions; ++k) {
      TJournalRegion r;
      std::uint32_t length = 0;
      ok = in.Get(r.Offset) && in.Get(length);
      r.Zeros = !legacy && !plain && (length & ZeroRunFlag) != 0;
      r.Length = length & ~(r.Zeros ? ZeroRunFlag : 0u);
      ok = ok && r.Offset >= 0 && r.Length <= MaxRegionBytes && r.Offset <= f.Size - r.Length;
      r.At = in.Position();
      ok = ok && in.Skip(r.Zeros ? 0 : r.Length);
      f.Regions.push_back(r);
    }
    Files.push_back(std::move(f));
  }
  ok = ok && in.AtEnd();
  // Only a whole journal is trusted; one cut short is no journal at all.
  if (!in.SkipRest() || !in.DigestMatches()) return false;
  Malformed = !ok;
  return ok;
}

// A stretch of old bytes as a journal entry stores it: the bytes, or a run of zeros.
struct TJournalPiece {
  std::int64_t Offset;
  std::uint32_t Length;
  const std::uint8_t* Bytes;  // nullptr: all zero
};

// Splits the Length old bytes from Offset into stored stretches and runs of at least
// MinZeroRun zeros. Runs are found 32 bytes at a time and then widened to their exact ends.
void SplitZeroRuns(std::int64_t Offset, const std::uint8_t* Bytes, std::size_t Length,
                   std::vector<TJournalPiece>& Out) {
  auto add = [&](std::size_t From, std::size_t To, bool Zeros) {
    Out.push_back({Offset + static_cast<std::int64_t>(From), static_cast<std::uint32_t>(To - From),
                   Zeros ? nullptr : Bytes + From});
  };
  auto zeroBlock = [&](std::size_t At) {
    return (LoadUnaligned<std::uint64_t>(Bytes + At) | LoadUnaligned<std::uint64_t>(Bytes + At + 8) |
            LoadUnaligned<std::uint64_t>(Bytes + At + 16) | LoadUnaligned<std::uint64_t>(Bytes + At + 24)) == 0;
  };
  std::size_t stored = 0, i = 0;
  while (i + 32 <= Length) {
    if (!zeroBlock(i)) {
      i += 32;
      continue;
    }
    std::size_t start = i;
    while (start > stored && Bytes[start - 1] == 0) --start;
    for (i += 32; i + 32 <= Length && zeroBlock(i);) i += 32;
    while (i < Length && Bytes[i] == 0) ++i;
    if (i - start >= MinZeroRun) {
      if (start > stored) add(stored, start, false);
      add(start, i, true);
      stored = i;
    }
  }
  if (Length > stored) add(stored, Length, false);
}

}  // namespace

std::uint32_t JournalCrc32(std::uint32_t Crc, const void* Data, std::size_t Count) {
  return libdeflate_crc32(Crc, Data, Count);
}

std::vector<TVARNEXJournalRegion> JournalRegionsToSave(const TVARNEXWriteCapture& Capture, std::int64_t Size) {
  std::vector<TVARNEXJournalRegion> all;
  all.reserve(Capture.Writes.size());
  for (const TVARNEXWriteCapture::TWrite& w : Capture.Writes) {
    const std::int64_t end =
        w.Cut ? Size : std::min<std::int64_t>(Size, w.Position + static_cast<std::int64_t>(w.Bytes.size()));
    if (w.Position < end) all.push_back({w.Position, end - w.Position});
  }
  std::sort(all.begin(), all.end(),
            [](const TVARNEXJournalRegion& a, const TVARNEXJournalRegion& b) { return a.Offset < b.Offset; });
  // Merged in place.
  std::size_t merged = 0;
  bool large = false;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const TVARNEXJournalRegion r = all[k];
    if (merged > 0 && r.Offset <= all[merged - 1].Offset + all[merged - 1].Length) {
      TVARNEXJournalRegion& last = all[merged - 1];
      last.Length = std::max(last.Length, r.Offset + r.Length - last.Offset);
    } else {
      all[merged++] = r;
    }
    large = large || all[merged - 1].Length > MaxRegionBytes;
  }
  all.resize(merged);
  if (!large) return all;
  // Regions stay below the size a journal entry can give them.
  std::vector<TVARNEXJournalRegion> out;
  for (const TVARNEXJournalRegion& r : all) {
    for (std::int64_t at = 0; at < r.Length; at += MaxRegionBytes) {
      out.push_back({r.Offset + at, std::min<std::int64_t>(MaxRegionBytes, r.Length - at)});
    }
  }
  return out;
}

TVARNEXCommitJournal::TVARNEXCommitJournal(TVARNEXEngineManager* Engine, TVARNEXDatabaseLockManager* LockManager,
                                           std::string Directory)
    : FEngine(Engine), FLockManager(LockManager), FDirectory(std::move(Directory)) {}

TVARNEXCommitJournal::~TVARNEXCommitJournal() { CloseCheckHandle(); }

void TVARNEXCommitJournal::CloseCheckHandle() const {
  if (FCheckHandle != InvalidFileHandle && !CloseFileHandle(FCheckHandle))
    RecordSwallowedError("TVARNEXCommitJournal: closing the journal's check handle");
  FCheckHandle = InvalidFileHandle;
  FCheckName.clear();
}

const std::string& TVARNEXCommitJournal::FileName() const {
  // Made again only when the lock file's name changed.
  if (FFileName.empty() || FFileNameFrom != FEngine->LockFileName) {
    FFileName = FDirectory + ForceFileExtension(FEngine->LockFileName, ExtractFileExtension(FEngine->LockFileName),
                                                JournalFileExtension);
    FFileNameFrom = FEngine->LockFileName;
  }
  return FFileName;
}

void TVARNEXCommitJournal::Raise(std::uint16_t Code) const {
  TVARNEXErrorDetails details;
  details.TableName = FileName();
  details.DatabaseName = FLockManager->ProperDatabaseName();
  FEngine->RaiseError(Code, details);
}

std::int64_t TVARNEXCommitJournal::JournalByte() const {
  const TVARNEXLockLayout& l = FEngine->LockLayout();
  return l.ReadLockByte - l.TransWriteLockRange - 1;
}

bool TVARNEXCommitJournal::LockJournal(std::uint32_t TimeoutSeconds) {
  return FLockManager->LockRange(TimeoutSeconds, 1, JournalByte());
}

void TVARNEXCommitJournal::UnlockJournal() { FLockManager->UnlockRange(1, JournalByte()); }

void TVARNEXCommitJournal::Open() {
  if (FLockManager->ReadOnly) return;
  // Created once and kept, so that looking for a leftover is a look at its first bytes.
  if (DiskFileSize(FileName()) < 0) {
    TVARNEXFileHandle h = CreateNewFileHandle(FileName(), false);
    if (h != InvalidFileHandle) CloseFileHandle(h);
  }
  Recover();
}

bool TVARNEXCommitJournal::Recover() {
  if (FCommitting || FLockManager->ReadOnly || !HoldsCommit()) return false;
  if (!LockJournal(0)) return false;
  bool recovered = false;
  TVARNEXFileHandle h = InvalidFileHandle;
  {
    auto release = OnFailure([&] {
      if (h != InvalidFileHandle) CloseFileHandle(h);
      UnlockJournal();
    });
    h = OpenJournal();
    recovered = RecoverLocked(h, nullptr);
  }
  CloseFileHandle(h);
  UnlockJournal();
  return recovered;
}

TVARNEXFileHandle TVARNEXCommitJournal::OpenJournal() {
  const std::string& name = FileName();
  TVARNEXFileHandle h = OpenFileHandle(name, false, false);
  if (h == InvalidFileHandle && DiskFileSize(name) < 0) h = CreateNewFileHandle(name, false);
  if (h == InvalidFileHandle) Raise(VARNEX_OSEACCES);
  return h;
}

void TVARNEXCommitJournal::Close() {
  CloseCheckHandle();
  if (FCommitting || FLockManager->ReadOnly || DiskFileSize(FileName()) <= 0) return;
  try {
    if (!LockJournal(0)) return;  // another's commit runs
    TVARNEXFileHandle h = OpenFileHandle(FileName(), false, false);
    if (h != InvalidFileHandle) {
      char magic[sizeof Magic] = {};
      const bool holds = ReadFileHandleAt(h, 0, magic, sizeof magic) == static_cast<std::int64_t>(sizeof magic) &&
                         IsJournalMagic(magic);
      // Not synced: an emptied journal that comes back is still empty.
      if (!holds && (SeekFileHandle(h, 0, soFromBeginning) != 0 || !TruncateFileHandle(h))) {
        RecordSwallowedError("TVARNEXCommitJournal::Close: cutting the emptied journal");
      }
      CloseFileHandle(h);
    }
    UnlockJournal();
  } catch (...) {
    RecordSwallowedError("TVARNEXCommitJournal::Close");
  }
}

bool TVARNEXCommitJournal::HoldsCommit() const {
  const std::string& name = FileName();
  constexpr auto magicBytes = static_cast<std::int64_t>(sizeof Magic);
  // A handle whose file lost its name (or that was opened by another name) is opened again.
  if (FCheckHandle != InvalidFileHandle && (FCheckName != name || FileHandleUnlinked(FCheckHandle)))
    CloseCheckHandle();
  if (FCheckHandle == InvalidFileHandle) {
    FCheckHandle = OpenFileHandle(name, true, false);
    // None, or too short for a journal; else let the recovery tell.
    if (FCheckHandle == InvalidFileHandle) return DiskFileSize(name) >= magicBytes;
    FCheckName = name;
  }
  char magic[sizeof Magic] = {};
  const std::int64_t read = ReadFileHandleAt(FCheckHandle, 0, magic, sizeof magic);
  if (read < 0) CloseCheckHandle();
  return read < 0 || (read == magicBytes && IsJournalMagic(magic));
}

void TVARNEXCommitJournal::EmptyJournal(TVARNEXFileHandle Handle, bool ToDisk) {
  // A zero over the first byte, in place: no block of the file is given back or allocated
  // anew, and one byte is written whole or not at all.
  const char zero = 0;
  const TVARNEXWriteSpan none{&zero, 1};
  if (WriteFileHandleGather(Handle, 0, &none, 1) != 1) Raise(VARNEX_WRITEERR);
  if (ToDisk && !FlushFileHandle(Handle)) {
    // Not known to be on the disk: the journal is given its first byte back and still holds
    // the commit, so the failure's rollback (or the next one who finds it) undoes it.
    const TVARNEXWriteSpan first{Magic, 1};
    if (WriteFileHandleGather(Handle, 0, &first, 1) != 1) {
      RecordSwallowedError("TVARNEXCommitJournal: giving an unsynced emptied journal its content back");
    }
    Raise(VARNEX_WRITEERR);
  }
  // A journal of a very large commit is not kept; cutting an emptied one needs no sync.
  const std::int64_t size = SeekFileHandle(Handle, 0, soFromEnd);
  if (size > KeptJournalBytes && (SeekFileHandle(Handle, 0, soFromBeginning) != 0 || !TruncateFileHandle(Handle))) {
    RecordSwallowedError("TVARNEXCommitJournal: cutting an emptied journal");
  }
}

bool TVARNEXCommitJournal::RecoverLocked(TVARNEXFileHandle h, const std::vector<TFileWrites>* OpenFiles) {
  char magic[sizeof Magic] = {};
  if (ReadFileHandleAt(h, 0, magic, sizeof magic) != static_cast<std::int64_t>(sizeof magic) ||
      !IsJournalMagic(magic)) {
    return false;  // empty, emptied, or no journal at all (the next commit writes over it)
  }
  std::vector<TJournalFile> files;
  bool malformed = false;
  const bool whole = ParseJournal(h, files, malformed);
  if (malformed) Raise(VARNEX_HEADERCORRUPT);
  std::vector<std::uint8_t> bytes;
  for (const TJournalFile& f : files) {
    if (!whole) break;
    // The commit's own handles where it has them (an exclusive table admits no other).
    TVARNEXEngineFile opened(FEngine);
    TVARNEXEngineFile* table = &opened;
    if (OpenFiles) {
      for (const TFileWrites& w : *OpenFiles) {
        if (w.Name == f.Name) table = w.File;
      }
    }
    if (table == &opened) {
      opened.FileName = FDirectory + f.Name;
      if (!opened.Exists()) continue;  // deleted since
      opened.OpenFile();
    }
    table->LockFile();
    {
      auto unlock = OnFailure([&] { table->UnlockFile(); });
      for (const TJournalRegion& r : f.Regions) {
        if (r.Length == 0) continue;  // (a write of nothing would cut the file there)
        table->Seek(SeekFromStart, r.Offset);
        if (r.Zeros) {
          // A piece of zeros at a time: the journal does not say how long a run is by its size.
          bytes.assign(std::min<std::size_t>(r.Length, ReadChunkBytes), 0);
          for (std::uint32_t left = r.Length; left > 0;) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(left, bytes.size()));
            table->Write(bytes.data(), n);
            left -= static_cast<std::uint32_t>(n);
          }
          continue;
        }
        bytes.resize(r.Length);
        if (SeekFileHandle(h, r.At, soFromBeginning) != r.At ||
            ReadFileHandle(h, bytes.data(), static_cast<std::int32_t>(r.Length)) !=
                static_cast<std::int32_t>(r.Length)) {
          Raise(VARNEX_READERR);
        }
        table->Write(bytes.data(), static_cast<std::int32_t>(r.Length));
      }
      table->Seek(SeekFromStart, f.Size);
      table->Write(nullptr, 0);
      table->TVARNEXEngineFile::Flush();
    }
    table->UnlockFile();
  }
  // Rolled back, or cut short before any table was touched.
  EmptyJournal(h, true);
  return whole;
}

void TVARNEXCommitJournal::WriteJournal(TVARNEXFileHandle h, std::vector<TFileWrites>& Files, bool ToDisk) {
  std::vector<std::int64_t> sizes;
  std::vector<std::vector<TVARNEXJournalRegion>> saved;
  sizes.reserve(Files.size());
  saved.reserve(Files.size());
  std::int64_t oldBytes = 0;
  for (TFileWrites& f : Files) {
    sizes.push_back(f.File->GetSize());
    saved.push_back(JournalRegionsToSave(f.Capture, sizes.back()));
    for (const TVARNEXJournalRegion& r : saved.back()) oldBytes += r.Length;
  }
  // Old bytes up to a chunk are read first, so that their runs of zeros (the padding of
  // fixed-length records, mostly) can be left out; more stream through as they are.
  const bool split = oldBytes <= static_cast<std::int64_t>(ChunkBytes);
  std::vector<std::vector<TJournalPiece>> pieces(split ? Files.size() : 0);
  if (split) {
    if (FOldBytesSize < static_cast<std::size_t>(oldBytes)) {
      FOldBytes.reset();
      FOldBytesSize = 0;
      FOldBytes.reset(new std::uint8_t[static_cast<std::size_t>(oldBytes)]);
      FOldBytesSize = static_cast<std::size_t>(oldBytes);
    }
    std::uint8_t* at = FOldBytes.get();
    for (std::size_t i = 0; i < Files.size(); ++i) {
      for (const TVARNEXJournalRegion& r : saved[i]) {
        const auto length = static_cast<std::size_t>(r.Length);
        Files[i].File->ReadAt(r.Offset, at, static_cast<std::int32_t>(length), false);
        SplitZeroRuns(r.Offset, at, length, pieces[i]);
        at += length;
      }
    }
  }
  std::int64_t content = static_cast<std::int64_t>(sizeof Magic) + 8 + 4;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    content += 2 + static_cast<std::int64_t>(Files[i].Name.size()) + 8 + 4;
    if (split) {
      for (const TJournalPiece& p : pieces[i]) content += 8 + 4 + (p.Bytes ? p.Length : 0);
    } else {
      for (const TVARNEXJournalRegion& r : saved[i]) content += 8 + 4 + r.Length;
    }
  }
  TJournalWriter out(h, content + 4, FWriteBuffer, FWriteBufferSize);
  out.Add(Magic, sizeof Magic);
  out.Put(content);
  out.Put(static_cast<std::uint32_t>(Files.size()));
  for (std::size_t i = 0; i < Files.size(); ++i) {
    TFileWrites& f = Files[i];
    out.Put(static_cast<std::uint16_t>(f.Name.size()));
    out.Add(f.Name.data(), f.Name.size());
    out.Put(sizes[i]);
    if (split) {
      out.Put(static_cast<std::uint32_t>(pieces[i].size()));
      for (const TJournalPiece& p : pieces[i]) {
        out.Put(p.Offset);
        out.Put(p.Bytes ? p.Length : p.Length | ZeroRunFlag);
        if (p.Bytes) out.Add(p.Bytes, p.Length);
      }
      continue;
    }
    out.Put(static_cast<std::uint32_t>(saved[i].size()));
    for (const TVARNEXJournalRegion& r : saved[i]) {
      out.Put(r.Offset);
      out.Put(static_cast<std::uint32_t>(r.Length));
      // Straight from the file into the journal's chunk, one positioned read per piece.
      for (std::int64_t at = 0; at < r.Length; at += ChunkBytes) {
        out.AddFrom(f.File, r.Offset + at, static_cast<std::int32_t>(std::min<std::int64_t>(r.Length - at, ChunkBytes)));
      }
    }
  }
  const bool written = out.Finish();
  if (FWriteBufferSize > KeptWriteBufferBytes) {
    FWriteBuffer.reset();
    FWriteBufferSize = 0;
  }
  if (FOldBytesSize > KeptWriteBufferBytes) {
    FOldBytes.reset();
    FOldBytesSize = 0;
  }
  if (!written || (ToDisk && !FlushFileHandle(h))) Raise(VARNEX_WRITEERR);
}

void TVARNEXCommitJournal::Commit(const std::vector<TVARNEXTableManager*>& Tables, bool ReleaseLocks,
                                  bool ForceFlush, bool& Ended) {
  Ended = false;
  if (!LockJournal(FEngine->WriteLockTimeout)) Raise(VARNEX_TRANSLOCK);
  FCommitting = true;
  TVARNEXFileHandle h = InvalidFileHandle;
  auto abort = [&] {
    for (TVARNEXTableManager* t : Tables) t->AbortCommit();
    Ended = true;
  };
  auto release = [&] {
    if (h != InvalidFileHandle) CloseFileHandle(h);
    FCommitting = false;
    UnlockJournal();
  };
  std::vector<TFileWrites> files;
  files.reserve(3 * Tables.size());
  {
    auto releaseJournal = OnFailure([&] { release(); });
    h = OpenJournal();
    // Anything in it now is a leftover: the byte is ours.
    RecoverLocked(h, nullptr);
    for (TVARNEXTableManager* t : Tables) {
      TVARNEXBufferedFile* own[] = {&t->DataFile, &t->IndexFile, &t->BlobFile};
      for (TVARNEXBufferedFile* f : own) {
        if (!f->IsOpen()) continue;
        if (f->FileName.compare(0, FDirectory.size(), FDirectory) != 0) Raise(VARNEX_OSEACCES);
        std::string name = f->FileName.substr(FDirectory.size());
        if (!IsSafeTableName(name)) Raise(VARNEX_OSEACCES);
        files.push_back({f, std::move(name), {}});
      }
    }
  }
  bool toDisk = ForceFlush;
  {
    auto discard = OnFailure([&] {
      for (TFileWrites& f : files) f.File->Capture = nullptr;
      // Nothing of the tables was touched; a part-written journal does not count.
      try {
        EmptyJournal(h, false);
      } catch (...) {
        RecordSwallowedError("TVARNEXCommitJournal::Commit: emptying the journal of a failed commit");
      }
      abort();
      release();
    });
    for (TFileWrites& f : files) f.File->Capture = &f.Capture;
    for (TVARNEXTableManager* t : Tables) {
      t->WriteCommit(ReleaseLocks, ForceFlush);
      toDisk = toDisk || t->ForceBufferFlush();
    }
    for (TFileWrites& f : files) f.File->Capture = nullptr;
    std::erase_if(files, [](const TFileWrites& f) { return f.Capture.Writes.empty(); });
    if (!files.empty()) WriteJournal(h, files, toDisk);
  }
  if (files.empty()) {
    release();
    return;
  }
  {
    auto recover = OnFailure([&] {
      try {
        RecoverLocked(h, &files);
      } catch (...) {
        // Left for the next one who finds it.
        RecordSwallowedError("TVARNEXCommitJournal::Commit: recovering a failed apply");
      }
      abort();
      release();
    });
    // The files written at once, each starting its disk writes when it is done; only then
    // are they synced (side by side), so that no sync waits while other files are still
    // being written and not yet on their way to the disk.
    auto apply = [&](std::size_t k) {
      files[k].File->ApplyCapture(files[k].Capture);
      if (toDisk) files[k].File->StartWriteback();
    };
    for (TFileWrites& f : files) {
      if (f.File->TableManager()) f.File->TableManager()->SetWrittenTo();
    }
    RunAllOrRaise(files.size(), apply);
    if (toDisk) RunAllOrRaise(files.size(), [&](std::size_t k) { files[k].File->Flush(); });
    // The commit point.
    EmptyJournal(h, toDisk);
  }
  for (TFileWrites& f : files) f.File->KeepWriteBuffers(f.Capture);
  release();
}

}  // namespace varnex
