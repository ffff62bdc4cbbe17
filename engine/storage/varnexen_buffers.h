// Engine files, cached blocks and the buffered file cache of the table files.
//
// TVARNEXEngineFile: a named handle on one engine file (varnexen_files.h) that raises engine
// errors on any failure or short transfer: 9217 on a short read, 9218 on a short write.
//
// TVARNEXBufferedFile: a table file made of a header and numbered fixed-size blocks:
//
//   | file offset                                | content          |
//   |--------------------------------------------|------------------|
//   | 0                                          | header           |
//   | HeaderSize + (n - 1) x IOBlockSize         | block n (from 1) |
//
// with a per-file block cache: a most-recently-used chain split in two (the buffers queued for
// write-back apart from the rest, so that finding a clean buffer to reuse passes over none of
// them), a list of the cached buffers and a table of them by number (for the look-ups of
// GetBuffer and read-ahead's bounds), read-ahead of neighbours in the direction of travel,
// deferred write-back in runs of consecutive blocks, a size limit from the engine settings,
// and change detection through the header's update stamp.
//
// Invariants of the cache:
//   1. Every cached buffer is in FBuffers (at its CacheIndex, numbers unique), in FSlots and in
//      one of the two chains: the queued chain when Queued is set, the main chain otherwise.
//   2. A buffer in FWriteBuffers has WriteFlag set and is dirty; a buffer with WriteFlag set is
//      Queued.
//   3. Both chains are ordered by Stamp, the most recent first: merged, they are the one
//      most-recently-used chain of all cached buffers.
//   4. While the owner is in a transaction, nothing but FlushBuffers writes a block: eviction
//      grows the cache instead (up to MaxTransactionCacheBytes, then VARNEX_OSENOMEM).
//   5. A buffer a caller still holds (UseCount > 0) is never freed: FreeBuffers detaches it
//      and PutBuffer frees it.
//
// Buffer states: free -> numbered and clean (read or initialised) -> in use -> dirty ->
// queued (WriteFlag) -> written (clean) -> reused for another number or freed.
//
// Thread safety: a buffered file is used under its table manager's locks; disk transfers
// hold the base file's section from seek to read or write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_cursorservices.h"
#include "engine/support/varnexlb_base.h"

namespace varnex {

class TVARNEXEngineFile : public TVARNEXBaseObject {
 public:
  explicit TVARNEXEngineFile(TVARNEXEngineManager* Owner);
  ~TVARNEXEngineFile() override;

  // The name used in error messages.
  virtual std::string ProperFileName() const { return FileName; }
  // Raises 11010 when the file does not exist; updates ReadOnly and MarkedReadOnly.
  virtual void OpenFile();
  virtual void CloseFile();
  virtual void CreateFile();
  virtual void DeleteFile();
  virtual void RenameFile(const std::string& NewName);
  // Compressed copies (varnexen.h); a failure raises its code.
  virtual void CopyToFile(const std::string& NewName, int Compression, int ProgressPercent,
                          const TVARNEXCopyFileEvent& OnCopyFile);
  virtual void CopyFromFile(const std::string& FromName, int ProgressPercent,
                            const TVARNEXCopyFileEvent& OnCopyFile);
  virtual void CopyTo(TVARNEXEngineFile& EngineFile, int Compression, int ProgressPercent,
                      const TVARNEXCopyFileEvent& OnCopyFile);
  virtual void CopyFrom(TVARNEXEngineFile& EngineFile, int ProgressPercent,
                        const TVARNEXCopyFileEvent& OnCopyFile, std::int64_t TotalBytes);
  virtual void SkipFrom(TVARNEXEngineFile& EngineFile, std::int64_t TotalBytes);
  // At the current position. Fewer bytes than asked raise 9217 unless IgnoreLessBytes; a
  // closed file raises 9217. ReadPastEnd tells which kind of 9217 it was.
  virtual std::int32_t Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes = false);
  // One length byte, then that many characters.
  virtual std::int32_t ReadString(std::string& Text, bool IgnoreLessBytes = false);
  // Raises 9218 when fewer bytes are written or the file is closed. 0 bytes cut the file at
  // the position.
  virtual void Write(const void* Buffer, std::int32_t NumBytes);
  virtual void Flush();
  // Starts the disk writes of what was written without waiting for them; raises nothing.
  void StartWriteback();
  // At Position, as Read and Write (the position afterwards is unspecified); a write of
  // spans, one after another, raises 9218 unless every byte was written.
  std::int32_t ReadAt(std::int64_t Position, void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes);
  void WriteGather(std::int64_t Position, const TVARNEXWriteSpan* Spans, std::size_t Count);

  // 0 when not open.
  std::int64_t Seek(int From, std::int64_t Position);
  std::int64_t GetPos();
  std::int64_t GetSize();
  bool Exists();
  // false when not open.
  bool LockRegion(bool LockIt, std::int64_t Offset, std::int64_t Length);
  // Texts longer than 255 characters are cut.
  void WriteString(const std::string& Text);
  void LockFile();
  void UnlockFile();

  bool InMemory = false;
  std::string FileName;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool MarkedReadOnly = false;
  // Set with each 9217 of a read: true when the file ended before the bytes asked for, false
  // when the operating system failed the read (or the file was closed).
  bool ReadPastEnd = false;
  bool Temporary = false;
  bool Hidden = false;

  TVARNEXFile* BaseFile() const { return FBaseFile; }
  std::int32_t Handle() const { return FHandle; }
  bool IsOpen() const { return FIsOpen; }
  TVARNEXEngineManager* EngineManager() const { return FEngineManager; }

  // Raises Code with ErrorDetails.
  [[noreturn]] void RaiseFileError(std::uint16_t Code) const;

 protected:
  // Table name (ProperFileName) and, for table files, the database name.
  virtual TVARNEXErrorDetails ErrorDetails() const;
  // A negative registry result raises its code.
  void CheckResult(std::int32_t Result) const;

 private:
  TVARNEXEngineManager* FEngineManager;
  TVARNEXFile* FBaseFile = nullptr;
  std::int32_t FHandle = 0;
  bool FIsOpen = false;
};

// What the table files need of their table manager.
class TVARNEXTableFileOwner {
 public:
  virtual ~TVARNEXTableFileOwner() = default;

  virtual std::string ProperTableName() const = 0;
  virtual std::string ProperDatabaseName() const = 0;
  virtual bool InTransaction() const = 0;
  // Session settings.
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;
  // Set whenever a table file was written.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo() = 0;
  // The table's cipher over whole 8-byte blocks.
  virtual bool Encrypted() const = 0;
  virtual void Encrypt(void* Buffer, std::size_t Size) = 0;
  virtual void Decrypt(void* Buffer, std::size_t Size) = 0;
  // Finds the table password whose proof is Digest; raises when none fits.
  virtual void VerifyDigest(const std::uint8_t* Digest) = 0;
};

class TVARNEXBufferedFile;

// Writes of a table file kept back instead of made: a commit collects them first, so that it
// can save what they replace before any reaches the disk.
struct TVARNEXWriteCapture {
  struct TWrite {
    std::int64_t Position = 0;
    std::vector<std::uint8_t> Bytes;
    bool Cut = false;  // cuts the file at Position
  };
  std::vector<TWrite> Writes;
};

// One cached block.
class TVARNEXBuffer : public TVARNEXBaseObject {
 public:
  explicit TVARNEXBuffer(TVARNEXBufferedFile* Owner);

  // IsDirty, Number and min(own, other) Size bytes of another buffer.
  virtual void Copy(const TVARNEXBuffer& ToCopy);
  // Size bytes from memory; sets IsDirty.
  virtual void CopyBuffer(const void* BufferToCopy);
  virtual void CopyToBuffer(void* BufferToCopyTo) const;
  // Zero-fills and clears the three flags.
  virtual void Initialize(int DefinitionPos);
  // BufferSize bytes from a disk read; skipped (and ReadFlag cleared) while in use, dirty or
  // flagged.
  virtual void Read(const std::uint8_t* ReadBuffer);
  // BufferSize bytes out for a disk write; clears WriteFlag and IsDirty.
  virtual void Write(std::uint8_t* WriteBuffer);
  virtual bool IsEqualTo(const TVARNEXBuffer& ToCompare) const;
  virtual bool IsEqualToBuffer(const void* BufferToCompare) const;

  void IncUseCount() { ++UseCount; }
  void DecUseCount() { if (UseCount > 0) --UseCount; }
  void ClearUseCount() { UseCount = 0; }

  std::uint32_t Size() const { return static_cast<std::uint32_t>(FBuffer.size()); }
  // Reallocates when the value changes; new bytes are zero.
  void SetSize(std::uint32_t Value);
  std::uint8_t* Buffer() { return FBuffer.data(); }
  const std::uint8_t* Buffer() const { return FBuffer.data(); }
  TVARNEXBufferedFile* BufferedFile() const { return FBufferedFile; }

  bool IsDirty = false;
  bool WriteFlag = false;
  bool ReadFlag = false;
  std::uint16_t UseCount = 0;
  std::int32_t Number = 0;
  TVARNEXBuffer* NextBuffer = nullptr;  // towards the least recently used end
  TVARNEXBuffer* PrevBuffer = nullptr;  // towards the most recently used end
  bool Detached = false;                // dropped from the cache while still held
  bool Queued = false;                  // in the chain of buffers queued for write-back
  std::int32_t CacheIndex = -1;         // position in the cache's list
  std::uint64_t Stamp = 0;              // when it was last moved to the front of its chain

  // Initialize for a buffer whose bytes the next Read replaces whole: no zero-fill.
  void InitializeForRead(int DefinitionPos);

 protected:
  // Size bytes of a disk read in clear: ReadBuffer itself, or, with DecryptWith, a decrypted
  // copy in Scratch.
  static const std::uint8_t* ClearBytes(const std::uint8_t* ReadBuffer, std::size_t Size,
                                        TVARNEXTableFileOwner* DecryptWith, std::vector<std::uint8_t>& Scratch);

 private:
  TVARNEXBufferedFile* FBufferedFile;
  std::vector<std::uint8_t> FBuffer;
  bool FSkipFill = false;
};

class TVARNEXBufferedFile : public TVARNEXEngineFile {
 public:
  TVARNEXBufferedFile(TVARNEXEngineManager* Engine, TVARNEXTableFileOwner* TableManager);
  ~TVARNEXBufferedFile() override;

  std::string ProperFileName() const override;
  void OpenFile() override;
  // Drops the cache without writing it, then closes.
  void CloseFile() override;
  // Nothing while a capture is set.
  void Flush() override;

  // ---- Per file kind ------------------------------------------------------------------
  virtual std::unique_ptr<TVARNEXBuffer> NewBuffer() = 0;
  [[noreturn]] virtual void RaiseCorruptError() const = 0;
  // Raises 9479 when no block may be appended.
  virtual void CheckTableFull() = 0;
  virtual void IncIOBlocksUsed() = 0;
  virtual std::int32_t GetMaxBuffers() const = 0;
  virtual std::int32_t GetReadAheadBuffers() const = 0;
  virtual std::uint32_t IOBlockSize() const = 0;
  virtual std::uint32_t BufferSize() const = 0;
  virtual std::int64_t HeaderSize() const = 0;
  virtual std::int32_t IOBlocksUsed() const = 0;
  virtual std::int32_t LastUpdateStamp() const = 0;
  virtual int MRUBuffers() const = 0;
  virtual std::int32_t BufferExpand() const = 0;
  virtual std::int32_t GetReadAheadCount(TVARNEXCursorServices* Cursor, int Direction);
  virtual void InitializeBuffers();
  virtual void ReadHeader() = 0;
  // True when it wrote.
  virtual bool WriteHeader(bool ForceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // Cuts the file after the header.
  virtual void ClearHeader();
  virtual void CheckHeader() = 0;
  // True when the header was found valid.
  virtual bool RepairHeader(TVARNEXCursorServices* Cursor, bool VerifyOnly) = 0;
  // Re-reads the header; true when the stamp on disk differs from the one in memory.
  virtual bool CheckForChanges() = 0;

  // ---- The cache ----------------------------------------------------------------------

  // Block Number in a cached buffer with its use count raised (Direction: ReadDirection*).
  // False when the table changed on disk: every buffer was dropped and Buffer is null.
  bool GetBuffer(TVARNEXCursorServices* Cursor, int DefinitionPos, std::int32_t Number,
                 bool ReadAhead, int Direction, TVARNEXBuffer*& Buffer) {
    // A hit below the end (a cached block was made with a positive number and block size).
    TVARNEXBuffer* hit = CachedBuffer(Number);
    if (hit && Number != IOBlocksUsed() + 1) [[likely]] {
      ChainToFront(hit);
      ++CacheHits;
      hit->IncUseCount();
      Buffer = hit;
      return true;
    }
    return GetNewOrMissedBuffer(Cursor, DefinitionPos, Number, ReadAhead, Direction, Buffer);
  }
  // Gives a buffer back; a dirty one is queued for write-back.
  void PutBuffer(TVARNEXBuffer* BufferToRelease) {
    if (!BufferToRelease) return;
    BufferToRelease->DecUseCount();
    if (BufferToRelease->Detached ||
        (!BufferToRelease->WriteFlag && (BufferToRelease->IsDirty || BufferToRelease->Queued))) {
      PutDetachedOrDirtyBuffer(BufferToRelease);
    }
  }
  // Writes the queued buffers in runs of consecutive blocks; true when anything was written.
  // On a failure the blocks not written stay dirty and queued, and 9218 is raised.
  bool FlushBuffers();
  // Drops every cached buffer (buffers still held are freed when given back).
  void FreeBuffers();
  // After the engine's buffer limits changed.
  void AdjustBuffers();

  TVARNEXTableFileOwner* TableManager() const { return FTableManager; }
  std::int64_t FileSize() const { return HeaderSize() + std::int64_t{IOBlocksUsed()} * IOBlockSize(); }

  std::int32_t CacheCapacity() const { return FCapacity; }
  std::int32_t CachedBufferCount() const { return static_cast<std::int32_t>(FBuffers.size()); }
  std::int32_t QueuedWriteCount() const { return static_cast<std::int32_t>(FWriteBuffers.size()); }
  bool IsCached(std::int32_t Number) const;

  std::int64_t CacheHits = 0, CacheMisses = 0, Reads = 0, TotalReads = 0, Writes = 0;
  std::int32_t ReadAheadBuffers = 1;
  bool BufferAll = false;
  // Cache bytes a transaction may grow to before it fails.
  std::int64_t MaxTransactionCacheBytes = std::int64_t{256} * 1024 * 1024;
  // While set, header, definition and block writes and cuts go here instead of to the disk.
  TVARNEXWriteCapture* Capture = nullptr;
  // Makes one captured write.
  void Apply(const TVARNEXWriteCapture::TWrite& Write);
  // Makes all of them, as if one after another: between cuts, sorted by position, later bytes
  // over earlier ones, each stretch of touching writes in one gathered write. A failure
  // raises 9218 with any part of them made. Touches nothing of the table manager but its
  // settings, so that the files of a commit can be written on several threads at once (the
  // caller marks the table written).
  void ApplyCapture(const TVARNEXWriteCapture& Writes);

  // ---- Write buffers kept from one commit to the next ------------------------------------
  // Takes the byte buffers of writes that were made (emptying them), up to a byte limit, so
  // that the next captured block writes allocate nothing. Never raises.
  void KeepWriteBuffers(TVARNEXWriteCapture& Writes) noexcept;

 protected:
  TVARNEXErrorDetails ErrorDetails() const override;
  void WriteAt(std::int64_t Position, const void* Buffer, std::int32_t NumBytes);
  // Cuts the file at Position under the file's section; flushed when the session asks for it.
  void CutFileAt(std::int64_t Position);

 private:
  // The buffer of block Number when it was read, else null.
  TVARNEXBuffer* ReadBuffers(TVARNEXCursorServices* Cursor, int DefinitionPos, std::int32_t Number,
                             int Direction, std::int32_t Count);
  // A buffer of the free pool, or a new one, for block Number, chained at the front (ForRead:
  // the caller fills it with Read next). AddFreeBuffer has made room for it.
  std::unique_ptr<TVARNEXBuffer> GetFreeBuffer(int DefinitionPos, std::int32_t Number, bool ForRead);
  // Recycling of a full cache: the buffer to reuse, or null after growing the cache.
  TVARNEXBuffer* RecycleCandidate();
  // GetFreeBuffer and Insert in one: a recycled buffer is renumbered in place.
  TVARNEXBuffer* AddFreeBuffer(int DefinitionPos, std::int32_t Number, bool ForRead);
  void Prepare(TVARNEXBuffer& Buffer, int DefinitionPos, std::int32_t Number, bool ForRead);
  TVARNEXBuffer* FindCandidate() const;
  std::unique_ptr<TVARNEXBuffer> TakeBuffer(TVARNEXBuffer* Buffer);
  void GrowCache();
  bool FreeOneBuffer();
  void Insert(std::unique_ptr<TVARNEXBuffer> Buffer);
  // Out of FBuffers (in any order: the last one takes its place); never raises.
  void RemoveFromList(TVARNEXBuffer* Buffer);
  void ChainToFront(TVARNEXBuffer* Buffer);
  void Unchain(TVARNEXBuffer* Buffer);
  // From one chain to the other at its place by Stamp.
  void MoveToChain(TVARNEXBuffer* Buffer, bool Queued);
  // Every queued buffer whose WriteFlag is clear back to the main chain; never raises.
  void SettleQueuedChain();
  bool Writable() const;
  // Whether a cached block lies below, or above, Number.
  bool CachedBelow(std::int32_t Number);
  bool CachedAbove(std::int32_t Number);
  void FindExtremes();

  TVARNEXTableFileOwner* FTableManager;
  std::int64_t FReadFilePos = 0;
  std::int64_t FReadSize = 0;
  // The main chain: every cached buffer not queued for write-back.
  TVARNEXBuffer* FFirstBuffer = nullptr;
  TVARNEXBuffer* FLastBuffer = nullptr;
  // The queued chain: the buffers with WriteFlag set (and any whose flag was cleared since,
  // until they are given back or flushed).
  TVARNEXBuffer* FFirstQueued = nullptr;
  TVARNEXBuffer* FLastQueued = nullptr;
  std::uint64_t FClock = 0;
  // Owns its buffers, in no order; every path that drops one from the list takes its ownership.
  std::vector<TVARNEXBuffer*> FBuffers;
  std::vector<TVARNEXBuffer*> FWriteBuffers;
  std::vector<std::unique_ptr<TVARNEXBuffer>> FDetachedBuffers;
  std::int32_t FCapacity = 0;

  // The numbers of FBuffers, in step with it, for scans that touch no buffer.
  std::vector<std::int32_t> FNumbers;
  // The lowest and highest cached numbers, unless FExtremesStale (one of them left the cache).
  std::int32_t FLowestNumber = 0, FHighestNumber = 0;
  bool FExtremesStale = false;
  // ReadBuffers' transfer buffer, kept for the next miss.
  std::vector<std::uint8_t> FReadBuffer;

  // Buffer objects dropped from the cache, kept (up to a byte limit) for the next new buffer,
  // so that regrowing the cache allocates nothing. Not part of the cache.
  std::vector<std::unique_ptr<TVARNEXBuffer>> FFreeBuffers;
  void KeepFree(std::unique_ptr<TVARNEXBuffer> Buffer);

  // Byte buffers of made writes, for FlushBuffers' next runs (KeepWriteBuffers).
  std::vector<std::vector<std::uint8_t>> FSpareWriteBuffers;

  // ---- GetBuffer's paths ----
  // The cached buffer of block Number, else null.
  TVARNEXBuffer* CachedBuffer(std::int32_t Number) const {
    if (Number <= 0 || FSlots.empty()) return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = HomeSlot(Number);; i = (i + 1) & mask) {
      if (FSlots[i].Number == Number) return FSlots[i].Buffer;
      if (FSlots[i].Number == 0) return nullptr;
    }
  }
  // The cached buffers by number: open addressing, linear probing, a power-of-two table at most
  // half full (or empty); Number 0 marks a free slot (cached numbers are positive).
  struct TSlot {
    std::int32_t Number = 0;
    TVARNEXBuffer* Buffer = nullptr;
  };
  std::vector<TSlot> FSlots;
  int FSlotShift = 32;  // 32 - log2 of the table's size
  std::size_t HomeSlot(std::int32_t Number) const {
    return static_cast<std::size_t>((static_cast<std::uint32_t>(Number) * 0x9E3779B1u) >> FSlotShift);
  }
  // Makes room for one more (may raise; changes nothing then).
  void ReserveSlot();
  // After ReserveSlot; never raises.
  void AddSlot(TVARNEXBuffer* Buffer);
  void RemoveSlot(std::int32_t Number);
  // Anew from FBuffers, in a table made smaller first when it is more than twice the smallest
  // that holds them; never raises.
  void RefillSlots();
  // PutBuffer past its use count: frees a detached buffer no longer held, queues a dirty one,
  // takes a queued one whose flags were cleared back to the main chain.
  void PutDetachedOrDirtyBuffer(TVARNEXBuffer* Buffer);
  // GetBuffer past its hits: an appended block or a miss.
  bool GetNewOrMissedBuffer(TVARNEXCursorServices* Cursor, int DefinitionPos, std::int32_t Number, bool ReadAhead,
                            int Direction, TVARNEXBuffer*& Buffer);
};

inline void TVARNEXBufferedFile::Unchain(TVARNEXBuffer* b) {
  TVARNEXBuffer*& first = b->Queued ? FFirstQueued : FFirstBuffer;
  TVARNEXBuffer*& last = b->Queued ? FLastQueued : FLastBuffer;
  if (b->PrevBuffer) b->PrevBuffer->NextBuffer = b->NextBuffer; else if (first == b) first = b->NextBuffer;
  if (b->NextBuffer) b->NextBuffer->PrevBuffer = b->PrevBuffer; else if (last == b) last = b->PrevBuffer;
  b->NextBuffer = b->PrevBuffer = nullptr;
}

inline void TVARNEXBufferedFile::ChainToFront(TVARNEXBuffer* b) {
  b->Stamp = ++FClock;
  TVARNEXBuffer*& first = b->Queued ? FFirstQueued : FFirstBuffer;
  if (first == b) return;
  Unchain(b);
  TVARNEXBuffer*& last = b->Queued ? FLastQueued : FLastBuffer;
  b->NextBuffer = first;
  if (first) first->PrevBuffer = b;
  first = b;
  if (!last) last = b;
}

}  // namespace varnex
