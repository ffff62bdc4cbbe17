/*
 * Wraps a file handle of the engine manager in calls that raise on failure, and builds on it a
 * cache of file blocks numbered from 1. A miss goes through ReadBuffers, which reads a run of
 * blocks and gets each buffer from AddFreeBuffer, by recycling a clean one or growing the cache. A
 * changed buffer joins the write queue when given back, and FlushBuffers writes the queue in block
 * order. While Capture is set, writes and cuts are recorded for ApplyCapture to replay. FBuffers,
 * FNumbers, FSlots and the two chains describe the same buffers and must change together.
 */
#include "engine/storage/varnexen_buffers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

// ---- TVARNEXEngineFile ---------------------------------------------------------------------

TVARNEXEngineFile::TVARNEXEngineFile(TVARNEXEngineManager* Owner) : FEngineManager(Owner) {}

// Gives the handle back when CloseFile was not called. Derived parts are already destroyed at this
// point, so a derived class has to release its buffers in its own destructor, as
// TVARNEXBufferedFile does.
TVARNEXEngineFile::~TVARNEXEngineFile() {
  if (FIsOpen && FBaseFile) FEngineManager->CloseFile(FBaseFile, InMemory, FHandle);
}

TVARNEXErrorDetails TVARNEXEngineFile::ErrorDetails() const {
  TVARNEXErrorDetails d;
  d.TableName = ProperFileName();
  return d;
}

void TVARNEXEngineFile::RaiseFileError(std::uint16_t Code) const {
  FEngineManager->RaiseError(Code, ErrorDetails());
}

// The engine manager reports a failure as the negated error code: -10029 raises 10029. Zero and
// above pass, which lets OpenFile and CreateFile use the same value as the handle.
void TVARNEXEngineFile::CheckResult(std::int32_t Result) const {
  if (Result < 0) RaiseFileError(static_cast<std::uint16_t>(-Result));
}

void TVARNEXEngineFile::OpenFile() {
  if (!Exists()) RaiseFileError(VARNEX_OSENOENT);
  MarkedReadOnly = false;
  TVARNEXFile* file = nullptr;
  std::int32_t result = FEngineManager->OpenFile(
      FileName, {.InMemory = InMemory, .Hidden = Hidden, .Temporary = Temporary, .Exclusive = Exclusive},
      ReadOnly, MarkedReadOnly, file);
  // The members below change only after this check, so a failed open does not leave FIsOpen set or
  // a handle stored.
  CheckResult(result);
  FBaseFile = file;
  FHandle = result;
  FIsOpen = true;
}

void TVARNEXEngineFile::CreateFile() {
  TVARNEXFile* file = nullptr;
  std::int32_t result = FEngineManager->CreateFile(FileName, InMemory, Hidden, Temporary, file);
  CheckResult(result);
  FBaseFile = file;
  FHandle = result;
  FIsOpen = true;
}

void TVARNEXEngineFile::CloseFile() {
  // A handle of 0 counts as no handle here. Resetting all three members afterwards makes a second
  // call harmless and keeps the destructor from closing the handle again.
  if (FHandle != 0 && FBaseFile) FEngineManager->CloseFile(FBaseFile, InMemory, FHandle);
  FBaseFile = nullptr;
  FHandle = 0;
  FIsOpen = false;
}

void TVARNEXEngineFile::DeleteFile() { CheckResult(FEngineManager->DeleteFile(FileName, InMemory)); }

void TVARNEXEngineFile::RenameFile(const std::string& NewName) {
  CheckResult(FEngineManager->RenameFile(FileName, InMemory, NewName));
  FileName = NewName;
}

void TVARNEXEngineFile::CopyToFile(const std::string& NewName, int Compression,
                                   int ProgressPercent, const TVARNEXCopyFileEvent& OnCopyFile) {
  CheckResult(FEngineManager->CopyToFile(FBaseFile, FHandle, ProgressPercent, OnCopyFile,
                                         Compression, NewName, InMemory));
}

void TVARNEXEngineFile::CopyFromFile(const std::string& FromName, int ProgressPercent,
                                     const TVARNEXCopyFileEvent& OnCopyFile) {
  CheckResult(FEngineManager->CopyFromFile(FBaseFile, FHandle, ProgressPercent, OnCopyFile,
                                           FromName, InMemory));
}

void TVARNEXEngineFile::CopyTo(TVARNEXEngineFile& EngineFile, int Compression, int ProgressPercent,
                               const TVARNEXCopyFileEvent& OnCopyFile) {
  CheckResult(FEngineManager->CopyToHandle(FBaseFile, FHandle, ProgressPercent, OnCopyFile,
                                           Compression, EngineFile.FHandle, EngineFile.FBaseFile));
}

void TVARNEXEngineFile::CopyFrom(TVARNEXEngineFile& EngineFile, int ProgressPercent,
                                 const TVARNEXCopyFileEvent& OnCopyFile, std::int64_t TotalBytes) {
  CheckResult(FEngineManager->CopyFromHandle(FBaseFile, FHandle, ProgressPercent, OnCopyFile,
                                             TotalBytes, EngineFile.FHandle, EngineFile.FBaseFile));
}

void TVARNEXEngineFile::SkipFrom(TVARNEXEngineFile& EngineFile, std::int64_t TotalBytes) {
  CheckResult(FEngineManager->SkipFromHandle(EngineFile.FBaseFile, EngineFile.FHandle, TotalBytes));
}

// Reads at the handle's current position. A short read raises unless IgnoreLessBytes is set, and
// ReadPastEnd tells the two failures apart: 100 bytes of 512 raise with it true, a negative result
// raises with it false. With IgnoreLessBytes the 100 is returned, but a negative result still
// raises.
std::int32_t TVARNEXEngineFile::Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes) {
  ReadPastEnd = false;
  if (!FIsOpen || !FBaseFile) RaiseFileError(VARNEX_READERR);
  std::int32_t got = FBaseFile->Read(FHandle, Buffer, NumBytes);
  if (got < 0 || (got < NumBytes && !IgnoreLessBytes)) {
    ReadPastEnd = got >= 0;
    RaiseFileError(VARNEX_READERR);
  }
  return got;
}

// The text is stored as one length byte and then up to 255 bytes. The result counts the length
// byte too: with IgnoreLessBytes, a length of 5 followed by only 3 bytes gives a text of 3
// characters and returns 4.
std::int32_t TVARNEXEngineFile::ReadString(std::string& Text, bool IgnoreLessBytes) {
  std::uint8_t length = 0;
  std::int32_t got = Read(&length, 1, IgnoreLessBytes);
  if (got < 1) {
    Text.clear();
    return got;
  }
  Text.assign(length, '\0');
  std::int32_t more = length ? Read(Text.data(), length, IgnoreLessBytes) : 0;
  Text.resize(static_cast<std::size_t>(std::max(more, 0)));
  return got + more;
}

void TVARNEXEngineFile::Write(const void* Buffer, std::int32_t NumBytes) {
  if (!FIsOpen || !FBaseFile) RaiseFileError(VARNEX_WRITEERR);
  if (FBaseFile->Write(FHandle, Buffer, NumBytes) != NumBytes) RaiseFileError(VARNEX_WRITEERR);
}

// Takes its position as an argument instead of using the one Seek sets. Short and failed reads are
// treated as in Read.
std::int32_t TVARNEXEngineFile::ReadAt(std::int64_t Position, void* Buffer, std::int32_t NumBytes,
                                       bool IgnoreLessBytes) {
  ReadPastEnd = false;
  if (!FIsOpen || !FBaseFile) RaiseFileError(VARNEX_READERR);
  const std::int64_t got = FBaseFile->ReadAt(FHandle, Position, Buffer, NumBytes);
  if (got < 0 || (got < NumBytes && !IgnoreLessBytes)) {
    ReadPastEnd = got >= 0;
    RaiseFileError(VARNEX_READERR);
  }
  return static_cast<std::int32_t>(got);
}

void TVARNEXEngineFile::WriteGather(std::int64_t Position, const TVARNEXWriteSpan* Spans, std::size_t Count) {
  if (!FIsOpen || !FBaseFile) RaiseFileError(VARNEX_WRITEERR);
  std::int64_t total = 0;
  // The sizes are added up first because a partly done gather write counts as a failure: less than
  // the whole sum raises.
  for (std::size_t k = 0; k < Count; ++k) total += static_cast<std::int64_t>(Spans[k].Size);
  if (FBaseFile->WriteGather(FHandle, Position, Spans, Count) != total) RaiseFileError(VARNEX_WRITEERR);
}

void TVARNEXEngineFile::WriteString(const std::string& Text) {
  std::uint8_t buffer[256];
  // The length must fit in one byte, so a longer text is cut to its first 255 bytes; with the
  // length byte that just fills the 256-byte buffer.
  std::size_t n = std::min<std::size_t>(Text.size(), 255);
  buffer[0] = static_cast<std::uint8_t>(n);
  std::memcpy(buffer + 1, Text.data(), n);
  Write(buffer, static_cast<std::int32_t>(n + 1));
}

void TVARNEXEngineFile::Flush() {
  if (FIsOpen && FBaseFile && !FBaseFile->Flush(FHandle)) RaiseFileError(VARNEX_WRITEERR);
}

void TVARNEXEngineFile::StartWriteback() {
  // Only a head start for the Flush that follows: a refusal leaves all of it to that Flush.
  if (FIsOpen && FBaseFile) FBaseFile->StartWriteback(FHandle);
}

std::int64_t TVARNEXEngineFile::Seek(int From, std::int64_t Position) {
  return FIsOpen && FBaseFile ? FBaseFile->Seek(FHandle, From, Position) : 0;
}

std::int64_t TVARNEXEngineFile::GetPos() { return Seek(SeekFromCurrent, 0); }

std::int64_t TVARNEXEngineFile::GetSize() { return FIsOpen && FBaseFile ? FBaseFile->HandleSize(FHandle) : 0; }

bool TVARNEXEngineFile::Exists() { return FEngineManager->FileExists(FileName, InMemory, Hidden); }

bool TVARNEXEngineFile::LockRegion(bool LockIt, std::int64_t Offset, std::int64_t Length) {
  if (!FIsOpen || !FBaseFile) return false;
  return LockIt ? FBaseFile->Lock(Offset, Length) : FBaseFile->Unlock(Offset, Length);
}

void TVARNEXEngineFile::LockFile() {
  if (FBaseFile) FBaseFile->LockFileSection();
}

void TVARNEXEngineFile::UnlockFile() {
  if (FBaseFile) FBaseFile->UnlockFileSection();
}

// ---- TVARNEXBuffer -------------------------------------------------------------------------

TVARNEXBuffer::TVARNEXBuffer(TVARNEXBufferedFile* Owner) : FBufferedFile(Owner) {}

// A new size discards the old content and zeroes the whole buffer, while an equal size leaves the
// bytes as they were. A reused buffer therefore still holds old data until Initialize or Read
// replaces it.
void TVARNEXBuffer::SetSize(std::uint32_t Value) {
  if (Value != FBuffer.size()) FBuffer.assign(Value, 0);
}

// Takes over the number and the dirty state but not the size: with different sizes only the
// shorter length is copied.
void TVARNEXBuffer::Copy(const TVARNEXBuffer& ToCopy) {
  IsDirty = ToCopy.IsDirty;
  Number = ToCopy.Number;
  std::memcpy(FBuffer.data(), ToCopy.FBuffer.data(), std::min(FBuffer.size(), ToCopy.FBuffer.size()));
}

// The source must hold at least Size() bytes. The buffer becomes dirty even when the bytes are the
// same as before.
void TVARNEXBuffer::CopyBuffer(const void* BufferToCopy) {
  std::memcpy(FBuffer.data(), BufferToCopy, FBuffer.size());
  IsDirty = true;
}

void TVARNEXBuffer::CopyToBuffer(void* BufferToCopyTo) const {
  std::memcpy(BufferToCopyTo, FBuffer.data(), FBuffer.size());
}

void TVARNEXBuffer::Initialize(int) {
  if (!FSkipFill) std::fill(FBuffer.begin(), FBuffer.end(), 0);
  IsDirty = WriteFlag = ReadFlag = false;
}

// Without a decryptor the caller gets its own pointer back and nothing is copied. Otherwise the
// bytes are decrypted in Scratch, which leaves ReadBuffer unchanged, and the result is valid only
// as long as Scratch is not changed.
const std::uint8_t* TVARNEXBuffer::ClearBytes(const std::uint8_t* ReadBuffer, std::size_t Size,
                                              TVARNEXTableFileOwner* DecryptWith, std::vector<std::uint8_t>& Scratch) {
  if (!DecryptWith) return ReadBuffer;
  Scratch.assign(ReadBuffer, ReadBuffer + Size);
  DecryptWith->Decrypt(Scratch.data(), Scratch.size());
  return Scratch.data();
}

// Runs the virtual Initialize but skips the zero fill, since the block's bytes are about to be
// read over it. The guard clears FSkipFill also when Initialize throws; a flag left set would let
// a later new block start with old bytes.
void TVARNEXBuffer::InitializeForRead(int DefinitionPos) {
  FSkipFill = true;
  TVARNEXScopeGuard reset([&] { FSkipFill = false; });
  Initialize(DefinitionPos);
}

void TVARNEXBuffer::Read(const std::uint8_t* ReadBuffer) {
  // A buffer that is in use, dirty or flagged by FlushBuffers keeps its content, because the bytes
  // just read from the file may be older. ReadFlag is used up by one such call, so the next read
  // can fill the buffer again.
  if (UseCount > 0 || IsDirty || ReadFlag) {
    ReadFlag = false;
    return;
  }
  std::memcpy(FBuffer.data(), ReadBuffer, std::min<std::size_t>(FBuffer.size(), FBufferedFile->BufferSize()));
  IsDirty = false;
}

void TVARNEXBuffer::Write(std::uint8_t* WriteBuffer) {
  std::memcpy(WriteBuffer, FBuffer.data(), std::min<std::size_t>(FBuffer.size(), FBufferedFile->BufferSize()));
  // Both flags are cleared when the bytes reach the caller's memory, before they are in the file.
  // FlushBuffers sets them again if the file write then fails.
  WriteFlag = false;
  IsDirty = false;
}

bool TVARNEXBuffer::IsEqualTo(const TVARNEXBuffer& ToCompare) const {
  return FBuffer.size() == ToCompare.FBuffer.size() &&
         std::memcmp(FBuffer.data(), ToCompare.FBuffer.data(), FBuffer.size()) == 0;
}

bool TVARNEXBuffer::IsEqualToBuffer(const void* BufferToCompare) const {
  return std::memcmp(FBuffer.data(), BufferToCompare, FBuffer.size()) == 0;
}

// ---- TVARNEXBufferedFile -------------------------------------------------------------------

TVARNEXBufferedFile::TVARNEXBufferedFile(TVARNEXEngineManager* Engine,
                                         TVARNEXTableFileOwner* TableManager)
    : TVARNEXEngineFile(Engine), FTableManager(TableManager) {}

TVARNEXBufferedFile::~TVARNEXBufferedFile() {
  // FBuffers holds plain pointers to buffers it owns, so they have to be released by hand.
  // FreeBuffers moves them to the detached and free lists, which is why those are cleared after
  // it. Buffers a caller still holds are destroyed as well.
  FreeBuffers();
  FDetachedBuffers.clear();
  FFreeBuffers.clear();
}

std::string TVARNEXBufferedFile::ProperFileName() const {
  return FTableManager ? FTableManager->ProperTableName() : FileName;
}

TVARNEXErrorDetails TVARNEXBufferedFile::ErrorDetails() const {
  TVARNEXErrorDetails d = TVARNEXEngineFile::ErrorDetails();
  if (FTableManager) d.DatabaseName = FTableManager->ProperDatabaseName();
  return d;
}

void TVARNEXBufferedFile::OpenFile() {
  if (!IsOpen()) TVARNEXEngineFile::OpenFile();
}

// Writes nothing: changes still in the cache are dropped, so a caller that wants them must flush
// first. Buffers still in use move to FDetachedBuffers, which is not cleared here, so they can be
// given back after the close.
void TVARNEXBufferedFile::CloseFile() {
  if (!IsOpen()) return;
  FreeBuffers();
  FFreeBuffers.clear();
  FSpareWriteBuffers.clear();
  TVARNEXEngineFile::CloseFile();
}

std::int32_t TVARNEXBufferedFile::GetReadAheadCount(TVARNEXCursorServices*, int) { return 1; }

void TVARNEXBufferedFile::InitializeBuffers() {
  CacheHits = CacheMisses = Reads = TotalReads = Writes = 0;
  // The capacity never starts below what is already cached. The write queue gets room for a full
  // cache, so that queueing a buffer seldom has to allocate.
  FCapacity = std::max(GetMaxBuffers(), CachedBufferCount());
  FWriteBuffers.reserve(static_cast<std::size_t>(FCapacity));
  ReadAheadBuffers = GetReadAheadBuffers();
}

void TVARNEXBufferedFile::CutFileAt(std::int64_t Position) {
  // With a capture, a cut is recorded in its place among the writes, so that ApplyCapture can keep
  // the order between them.
  if (Capture) {
    Capture->Writes.push_back({Position, {}, true});
    return;
  }
  LockFile();
  TVARNEXScopeGuard unlock([&] { UnlockFile(); });
  // Seek and Write share the handle's position, so both run inside the file section: another user
  // of the handle could otherwise move it in between. The zero-byte write ends the file at that
  // position.
  Seek(SeekFromStart, Position);
  Write(nullptr, 0);
  // The section is left before the flush, so others need not wait for it. The guard still covers a
  // Seek or Write that throws.
  unlock.Run();
  if (FTableManager && FTableManager->ForceBufferFlush()) Flush();
}

void TVARNEXBufferedFile::ClearHeader() {
  CutFileAt(HeaderSize());
  if (FTableManager) FTableManager->SetWrittenTo();
}

// A capture gets its own copy of the bytes, because the caller may reuse its buffer before they
// are applied. A negative count is taken as 0. SetWrittenTo matters later: ReadBuffers accepts a
// short read only on a table that was written to.
void TVARNEXBufferedFile::WriteAt(std::int64_t Position, const void* Buffer, std::int32_t NumBytes) {
  if (Capture) {
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    Capture->Writes.push_back({Position, {bytes, bytes + std::max(NumBytes, 0)}, false});
    if (FTableManager) FTableManager->SetWrittenTo();
    return;
  }
  const TVARNEXWriteSpan span{Buffer, static_cast<std::size_t>(std::max(NumBytes, 0))};
  WriteGather(Position, &span, 1);
  if (FTableManager) FTableManager->SetWrittenTo();
}

void TVARNEXBufferedFile::Flush() {
  // During a capture the writes are still in memory, so there is nothing to force out yet.
  if (!Capture) TVARNEXEngineFile::Flush();
}

void TVARNEXBufferedFile::Apply(const TVARNEXWriteCapture::TWrite& Write) {
  if (Write.Cut) {
    CutFileAt(Write.Position);
  } else {
    WriteAt(Write.Position, Write.Bytes.data(), static_cast<std::int32_t>(Write.Bytes.size()));
  }
}

// Replays the recorded writes with as few file writes as it can. Cuts split the list into
// segments: a write recorded after a cut may reach past that cut, so it must not move ahead of it.
// Within a segment the order is free, as long as overlapping writes end up with the bytes of the
// later one. Capture must be null here, or CutFileAt would record each cut again instead of doing
// it.
void TVARNEXBufferedFile::ApplyCapture(const TVARNEXWriteCapture& Writes) {
  using TWrite = TVARNEXWriteCapture::TWrite;
  const std::vector<TWrite>& all = Writes.Writes;
  std::vector<std::size_t> order;
  std::vector<TVARNEXWriteSpan> spans;
  std::vector<std::uint8_t> merged;
  auto end = [&](std::size_t k) { return all[k].Position + static_cast<std::int64_t>(all[k].Bytes.size()); };
  // The writes in [First, Last), none of them a cut.
  auto writeSegment = [&](std::size_t First, std::size_t Last) {
    order.clear();
    for (std::size_t k = First; k < Last; ++k) {
      if (!all[k].Bytes.empty()) order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return all[a].Position < all[b].Position; });
    // Each round takes one stretch without gaps. Writes of 100 bytes made at 512, 612 and then 600
    // sort to 512, 600, 612: 600 lies before the end 612, so they overlap, and the stretch runs to
    // 712. The 200 bytes are merged in the order made, so 600 to 699 come from the last write.
    for (std::size_t g = 0; g < order.size();) {
      std::size_t h = g + 1;
      std::int64_t stretchEnd = end(order[g]);
      bool overlaps = false;
      while (h < order.size() && all[order[h]].Position <= stretchEnd) {
        // A write that starts exactly at the end of the stretch only touches it: it joins the same
        // gather write without a merge. One that starts earlier overlaps.
        overlaps = overlaps || all[order[h]].Position < stretchEnd;
        stretchEnd = std::max(stretchEnd, end(order[h]));
        ++h;
      }
      const std::int64_t start = all[order[g]].Position;
      spans.clear();
      if (!overlaps) {
        for (std::size_t k = g; k < h; ++k) spans.push_back({all[order[k]].Bytes.data(), all[order[k]].Bytes.size()});
      } else {
        // Overlapping writes: their bytes in the order they were made.
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(g), order.begin() + static_cast<std::ptrdiff_t>(h));
        // The stretch has no gaps, so every byte of the merged buffer is written over. The indexes
        // are back in recorded order, which lets a later write replace an earlier one's bytes.
        merged.assign(static_cast<std::size_t>(stretchEnd - start), 0);
        for (std::size_t k = g; k < h; ++k) {
          const TWrite& w = all[order[k]];
          std::memcpy(merged.data() + (w.Position - start), w.Bytes.data(), w.Bytes.size());
        }
        spans.push_back({merged.data(), merged.size()});
      }
      WriteGather(start, spans.data(), spans.size());
      g = h;
    }
  };
  std::size_t first = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (!all[k].Cut) continue;
    writeSegment(first, k);
    CutFileAt(all[k].Position);
    first = k + 1;
  }
  writeSegment(first, all.size());
}

// Moves the large byte vectors of an applied capture to FSpareWriteBuffers, where FlushBuffers
// picks them up instead of allocating. The moved writes are left empty, so the capture must not be
// needed any more. At most 2 MB of capacity is kept.
void TVARNEXBufferedFile::KeepWriteBuffers(TVARNEXWriteCapture& Writes) noexcept {
  constexpr std::size_t KeptWriteBufferBytes = 2 << 20;
  const std::size_t block = IOBlockSize();
  std::size_t kept = 0;
  for (const std::vector<std::uint8_t>& b : FSpareWriteBuffers) kept += b.capacity();
  for (TVARNEXWriteCapture::TWrite& w : Writes.Writes) {
    // Only block runs are worth keeping; the rest are small.
    if (w.Bytes.capacity() < std::max<std::size_t>(block, 1) || kept + w.Bytes.capacity() > KeptWriteBufferBytes) continue;
    try {
      FSpareWriteBuffers.push_back(std::move(w.Bytes));
    } catch (...) {
      return;  // nothing kept is nothing lost
    }
    kept += FSpareWriteBuffers.back().capacity();
    w.Bytes.clear();
  }
}

// During a transaction the changed buffers have to stay in the cache, so code that looks for room
// must not flush them.
bool TVARNEXBufferedFile::Writable() const {
  return !(FTableManager && FTableManager->InTransaction());
}

bool TVARNEXBufferedFile::IsCached(std::int32_t Number) const { return CachedBuffer(Number) != nullptr; }

// Enters a buffer in the list and the slot table; its chain place is already set by GetFreeBuffer.
// Keeps the rule that FBuffers[i]->CacheIndex is i and FNumbers[i] is that buffer's number.
// Everything that can allocate comes before the first push, and a number already cached raises.
void TVARNEXBufferedFile::Insert(std::unique_ptr<TVARNEXBuffer> Buffer) {
  const std::int32_t number = Buffer->Number;
  if (CachedBuffer(number)) RaiseCorruptError();
  ReserveSlot();
  // Room for one more in both lists, so that the pushes below cannot fail; grown by doubling
  // (room for exactly one more would copy both lists at every insert).
  if (FBuffers.size() == FBuffers.capacity()) FBuffers.reserve(std::max<std::size_t>(16, 2 * FBuffers.capacity()));
  if (FNumbers.size() == FNumbers.capacity()) FNumbers.reserve(std::max<std::size_t>(16, 2 * FNumbers.capacity()));
  if (FBuffers.empty()) {
    FLowestNumber = FHighestNumber = number;
    FExtremesStale = false;
  } else {
    FLowestNumber = std::min(FLowestNumber, number);
    FHighestNumber = std::max(FHighestNumber, number);
  }
  Buffer->CacheIndex = static_cast<std::int32_t>(FBuffers.size());
  FBuffers.push_back(Buffer.get());
  FNumbers.push_back(number);
  AddSlot(Buffer.get());
  Buffer.release();  // owned by FBuffers now
}

// Fills the gap with the last entry, so removal takes the same time at any position: removing
// index 1 of 5 moves the buffer at index 4 there. CacheIndex becomes -1 at the very end because b
// may itself be the last entry, and then the line that stores i writes to b.
void TVARNEXBufferedFile::RemoveFromList(TVARNEXBuffer* b) {
  const auto i = static_cast<std::size_t>(b->CacheIndex);
  if (FNumbers[i] == FLowestNumber || FNumbers[i] == FHighestNumber) FExtremesStale = true;
  FBuffers[i] = FBuffers.back();
  FNumbers[i] = FNumbers.back();
  FBuffers[i]->CacheIndex = static_cast<std::int32_t>(i);
  FBuffers.pop_back();
  FNumbers.pop_back();
  b->CacheIndex = -1;
}

// The lowest and highest number are searched again only when a removal or renumbering may have
// taken one of them away. On an empty list they mean nothing, so CachedBelow and CachedAbove test
// for that themselves.
void TVARNEXBufferedFile::FindExtremes() {
  if (!FExtremesStale || FNumbers.empty()) return;
  const auto [low, high] = std::minmax_element(FNumbers.begin(), FNumbers.end());
  FLowestNumber = *low;
  FHighestNumber = *high;
  FExtremesStale = false;
}

bool TVARNEXBufferedFile::CachedBelow(std::int32_t Number) {
  FindExtremes();
  return !FNumbers.empty() && FLowestNumber < Number;
}

bool TVARNEXBufferedFile::CachedAbove(std::int32_t Number) {
  FindExtremes();
  return !FNumbers.empty() && FHighestNumber > Number;
}

// Both chains run from the highest Stamp to the lowest, and a moved buffer goes in by its own
// Stamp, so moving does not make it more recent. With stamps 9, 7 and 4 in the target, a buffer of
// stamp 6 lands between 7 and 4.
void TVARNEXBufferedFile::MoveToChain(TVARNEXBuffer* b, bool Queued) {
  if (b->Queued == Queued) return;
  Unchain(b);
  b->Queued = Queued;
  TVARNEXBuffer*& first = Queued ? FFirstQueued : FFirstBuffer;
  TVARNEXBuffer*& last = Queued ? FLastQueued : FLastBuffer;
  // Mostly near the front: a buffer moves when it is given back or written.
  TVARNEXBuffer* next = first;
  while (next && next->Stamp > b->Stamp) next = next->NextBuffer;
  b->NextBuffer = next;
  b->PrevBuffer = next ? next->PrevBuffer : last;
  if (b->PrevBuffer) b->PrevBuffer->NextBuffer = b; else first = b;
  if (next) next->PrevBuffer = b; else last = b;
}

void TVARNEXBufferedFile::SettleQueuedChain() {
  // From the most recent down, each one's place in the main chain lies past the last one's.
  TVARNEXBuffer* at = FFirstBuffer;
  for (TVARNEXBuffer* b = FFirstQueued; b;) {
    // The successor is saved first, because relinking b into the main chain overwrites its
    // NextBuffer. Buffers with WriteFlag still set stay queued.
    TVARNEXBuffer* following = b->NextBuffer;
    if (!b->WriteFlag) {
      while (at && at->Stamp > b->Stamp) at = at->NextBuffer;
      Unchain(b);
      b->Queued = false;
      b->NextBuffer = at;
      b->PrevBuffer = at ? at->PrevBuffer : FLastBuffer;
      if (b->PrevBuffer) b->PrevBuffer->NextBuffer = b; else FFirstBuffer = b;
      if (at) at->PrevBuffer = b; else FLastBuffer = b;
    }
    b = following;
  }
}

void TVARNEXBufferedFile::ReserveSlot() {
  // At least half of the slots stay free, so that a probe soon meets an empty one: 16 slots serve
  // 8 buffers, and the ninth makes it 32. The new table is allocated before the swap, so a failed
  // allocation leaves the old one in use.
  if (2 * (FBuffers.size() + 1) <= FSlots.size()) return;
  std::vector<TSlot> grown(std::max<std::size_t>(2 * FSlots.size(), 16));
  FSlots.swap(grown);
  // The size is a power of two, so the shift follows from it: 28 for 16 slots, which reduces a
  // 32-bit value to the range 0 to 15.
  FSlotShift = 32 - std::countr_zero(FSlots.size());
  for (TVARNEXBuffer* b : FBuffers) AddSlot(b);
}

// Probes from the home slot to the next empty one, wrapping at the end of the table. Number 0
// marks an empty slot, which works because blocks are numbered from 1. The loop ends only if a
// slot is free, so ReserveSlot has to make room before a buffer is added.
void TVARNEXBufferedFile::AddSlot(TVARNEXBuffer* Buffer) {
  const std::size_t mask = FSlots.size() - 1;
  std::size_t i = HomeSlot(Buffer->Number);
  while (FSlots[i].Number != 0) i = (i + 1) & mask;
  FSlots[i] = {Buffer->Number, Buffer};
}

// Closes the hole instead of leaving a marker, since a lookup stops at the first empty slot and
// would miss entries beyond it. Say two numbers share home 3 and lie in slots 3 and 4: removing
// the first moves the second to 3, and the hole is then 4. An entry in slot 5 with home 5 stays. A
// number that is not there changes nothing.
void TVARNEXBufferedFile::RemoveSlot(std::int32_t Number) {
  if (FSlots.empty()) return;
  const std::size_t mask = FSlots.size() - 1;
  std::size_t i = HomeSlot(Number);
  while (FSlots[i].Number != Number) {
    if (FSlots[i].Number == 0) return;
    i = (i + 1) & mask;
  }
  // Moves back each later slot of the run that may not stay past the hole.
  for (std::size_t j = (i + 1) & mask; FSlots[j].Number != 0; j = (j + 1) & mask) {
    const std::size_t home = HomeSlot(FSlots[j].Number);
    // Slot j stays where its home lies cyclically in (i, j].
    const bool stays = i < j ? (i < home && home <= j) : (i < home || home <= j);
    if (!stays) {
      FSlots[i] = FSlots[j];
      i = j;
    }
  }
  FSlots[i] = {};
}

void TVARNEXBufferedFile::RefillSlots() {
  // A table left large by a cache grown for a transaction is made to fit again (when that
  // fails, it stays as it is).
  const std::size_t fits = std::max<std::size_t>(16, std::bit_ceil(2 * FBuffers.size()));
  // Shrinks only above twice the fitting size, so that small changes do not resize the table back
  // and forth. For 20 buffers 64 slots fit: a table of 128 is kept, one of 256 becomes 64.
  if (FSlots.size() > 2 * fits) {
    try {
      std::vector<TSlot> smaller(fits);
      FSlots.swap(smaller);
      FSlotShift = 32 - std::countr_zero(FSlots.size());
    } catch (...) {
      // No memory for the smaller table: the large one keeps serving.
    }
  }
  std::fill(FSlots.begin(), FSlots.end(), TSlot{});
  for (TVARNEXBuffer* b : FBuffers) AddSlot(b);
}

// Walks the main chain from the least recently used end and takes the first clean buffer that
// nobody holds. Queued buffers are in the other chain and are not visited.
TVARNEXBuffer* TVARNEXBufferedFile::FindCandidate() const {
  for (TVARNEXBuffer* b = FLastBuffer; b; b = b->PrevBuffer) {
    if (!b->IsDirty && !b->WriteFlag && b->UseCount == 0) return b;
  }
  return nullptr;
}

// Hands ownership to the caller and removes the buffer from the list and the slot table, but not
// from its chain: Unchain has to be called as well. The index check catches a buffer that is not
// in this cache.
std::unique_ptr<TVARNEXBuffer> TVARNEXBufferedFile::TakeBuffer(TVARNEXBuffer* b) {
  const auto i = static_cast<std::size_t>(b->CacheIndex);
  if (b->CacheIndex < 0 || i >= FBuffers.size() || FBuffers[i] != b) RaiseCorruptError();
  std::unique_ptr<TVARNEXBuffer> owned(b);
  RemoveFromList(b);
  RemoveSlot(b->Number);
  return owned;
}

void TVARNEXBufferedFile::GrowCache() {
  // The sum is 64-bit, so the byte product cannot overflow 32 bits. A blob file grows by 32
  // buffers at a time. The byte limit counts only while the cache may not be flushed.
  std::int64_t grown = std::int64_t{FCapacity} + BufferExpand();
  if (!Writable() && grown * BufferSize() > MaxTransactionCacheBytes) {
    // The transaction's changes do not fit: fail it rather than write them before commit.
    RaiseFileError(VARNEX_OSENOMEM);
  }
  FCapacity = static_cast<std::int32_t>(grown);
}

// Returns a buffer to reuse, or null after raising the capacity, which tells AddFreeBuffer to make
// another. An exclusive file may flush to get clean buffers, unless BufferAll keeps everything
// cached. A shared file never flushes here and looks only while enough is unqueued: with 10 cached
// and ReadAheadBuffers 1 it looks at 8 queued writes, but grows at 9.
TVARNEXBuffer* TVARNEXBufferedFile::RecycleCandidate() {
  TVARNEXBuffer* chosen = nullptr;
  if (Exclusive) {
    if (!BufferAll) {
      chosen = FindCandidate();
      if (!chosen && Writable() && FlushBuffers()) chosen = FindCandidate();
    }
  } else if (QueuedWriteCount() + ReadAheadBuffers < CachedBufferCount()) {
    chosen = FindCandidate();
  }
  if (!chosen) GrowCache();
  return chosen;
}

// The buffer returned has its number and a place at the front of the chain but is not yet in the
// list or the slot table; Insert does that. With ForRead a kept buffer can still hold another
// block's bytes.
std::unique_ptr<TVARNEXBuffer> TVARNEXBufferedFile::GetFreeBuffer(int DefinitionPos, std::int32_t Number,
                                                                  bool ForRead) {
  std::unique_ptr<TVARNEXBuffer> b;
  if (!FFreeBuffers.empty()) {
    b = std::move(FFreeBuffers.back());
    FFreeBuffers.pop_back();
    // The kept buffers have gone cold since they were dropped (mostly at the last commit):
    // start fetching the next ones now, so that the next misses do not wait for them (the
    // next one's object was fetched by the last call: its bytes can be asked for now).
    const std::size_t n = FFreeBuffers.size();
    if (n >= 1) __builtin_prefetch(FFreeBuffers[n - 1]->Buffer(), 1);
    if (n >= 2) __builtin_prefetch(FFreeBuffers[n - 2].get(), 1);
  } else {
    b = NewBuffer();
  }
  b->SetSize(BufferSize());
  Prepare(*b, DefinitionPos, Number, ForRead);
  ChainToFront(b.get());
  return b;
}

TVARNEXBuffer* TVARNEXBufferedFile::AddFreeBuffer(int DefinitionPos, std::int32_t Number, bool ForRead) {
  if (CachedBufferCount() >= FCapacity) {
    if (TVARNEXBuffer* b = RecycleCandidate()) {
      // The buffer is renumbered in its place in the list (as TakeBuffer and Insert would
      // leave it).
      const auto at = static_cast<std::size_t>(b->CacheIndex);
      if (b->CacheIndex < 0 || at >= FBuffers.size() || FBuffers[at] != b) RaiseCorruptError();
      if (CachedBuffer(Number)) RaiseCorruptError();
      // Giving up the lowest or highest number makes the extremes stale. Otherwise taking in the
      // new number below is enough to keep them right.
      if (b->Number == FLowestNumber || b->Number == FHighestNumber) FExtremesStale = true;
      FLowestNumber = std::min(FLowestNumber, Number);
      FHighestNumber = std::max(FHighestNumber, Number);
      FNumbers[at] = Number;
      // Uses the old number, so it has to come before Prepare sets the new one, and AddSlot comes
      // after it. When Prepare throws, neither number is in the slot table, and the failure guard
      // only has to clear the list and the chain.
      RemoveSlot(b->Number);
      ChainToFront(b);
      {
        // A clean buffer that cannot be prepared leaves the cache.
        auto drop = OnFailure([&] {
          RemoveFromList(b);
          Unchain(b);
          delete b;
        });
        Prepare(*b, DefinitionPos, Number, ForRead);
      }
      AddSlot(b);
      return b;
    }
  }
  std::unique_ptr<TVARNEXBuffer> b = GetFreeBuffer(DefinitionPos, Number, ForRead);
  TVARNEXBuffer* raw = b.get();
  Insert(std::move(b));
  return raw;
}

void TVARNEXBufferedFile::Prepare(TVARNEXBuffer& Buffer, int DefinitionPos, std::int32_t Number, bool ForRead) {
  if (ForRead) {
    Buffer.InitializeForRead(DefinitionPos);
  } else {
    Buffer.Initialize(DefinitionPos);
  }
  Buffer.Number = Number;
}

void TVARNEXBufferedFile::KeepFree(std::unique_ptr<TVARNEXBuffer> Buffer) {
  constexpr std::size_t KeptFreeBufferBytes = 4 << 20;
  // The limit of 4 MB is reckoned as if all kept buffers had this one's size: 1024 buffers of 4096
  // bytes. Above it the buffer is destroyed on return. The dirty and write flags are not reset
  // here, as Initialize does that on reuse.
  if ((FFreeBuffers.size() + 1) * std::max<std::size_t>(Buffer->Size(), 1) > KeptFreeBufferBytes) return;
  Buffer->NextBuffer = Buffer->PrevBuffer = nullptr;
  Buffer->ClearUseCount();
  Buffer->Detached = Buffer->Queued = false;
  Buffer->CacheIndex = -1;
  FFreeBuffers.push_back(std::move(Buffer));
}

// Handles a number GetBuffer did not serve from the cache: the one just past the end appends a
// block, others are read from the file. True means Buffer is set and its use count raised, so the
// caller has to give it back. False with a null Buffer means the cursor found changes on the miss
// and nothing was read.
bool TVARNEXBufferedFile::GetNewOrMissedBuffer(TVARNEXCursorServices* Cursor, int DefinitionPos,
                                               std::int32_t Number, bool ReadAhead, int Direction,
                                               TVARNEXBuffer*& Buffer) {
  Buffer = nullptr;
  if (Number <= 0 || IOBlockSize() == 0) RaiseCorruptError();
  const std::int32_t used = IOBlocksUsed();

  // With 7 blocks in use, number 8 appends a block and nothing is read from the file.
  if (Number == used + 1) {
    CheckTableFull();
    if (TVARNEXBuffer* b = CachedBuffer(Number)) {
      // A block left from before the end moved back (a cleared table): start it afresh.
      if (b->UseCount > 0 || b->WriteFlag) RaiseCorruptError();
      b->Initialize(DefinitionPos);
      ChainToFront(b);
      Buffer = b;
    } else {
      Buffer = AddFreeBuffer(DefinitionPos, Number, false);
    }
    Buffer->IncUseCount();
    ++CacheHits;
    // Counted last, so a failure to get a buffer leaves the number of blocks in use unchanged.
    IncIOBlocksUsed();
    return true;
  }

  // Not cached (GetBuffer looked).
  if (Cursor && FTableManager && !FTableManager->StrictChangeDetection() &&
      Cursor->CheckForChangesOnMiss()) {
    return false;
  }

  std::int32_t count = 1;
  if (ReadAhead && Direction != ReadDirectionNone) {
    count = std::max(1, GetReadAheadCount(Cursor, Direction));
    const bool forward = Direction == ReadDirectionForward;
    // With cached blocks on both sides the run stops short of the nearest one: from block 10
    // forward with a count of 8 and block 13 cached, it reads 10 to 12. Otherwise it is cut at the
    // end of the file or at block 1: with 12 blocks in use, forward from 10 gives 3.
    if (count > 1 && CachedBelow(Number) && CachedAbove(Number)) {
      // Up to the nearest cached block in the direction of travel.
      for (std::int32_t d = 1; d < count; ++d) {
        if (CachedBuffer(forward ? Number + d : Number - d)) {
          count = d;
          break;
        }
      }
    } else {
      count = std::min(count, forward ? used + 1 - Number : Number);
    }
    count = std::max(count, 1);
  }
  Buffer = ReadBuffers(Cursor, DefinitionPos, Number, Direction, count);
  if (!Buffer || Buffer->Number != Number) {
    Buffer = nullptr;
    RaiseCorruptError();
  }
  Buffer->IncUseCount();
  return true;
}

// Reads Count blocks in one piece and files them in the cache. Number is the first block of the
// run going forward and the last going backward. With a 512-byte header and blocks of 4096, Number
// 10 and Count 3 going backward start at 29184, which is block 8. Returns null when the file ended
// before block Number.
TVARNEXBuffer* TVARNEXBufferedFile::ReadBuffers(TVARNEXCursorServices*, int DefinitionPos,
                                                std::int32_t Number, int Direction, std::int32_t Count) {
  ++CacheMisses;
  const std::int64_t block = IOBlockSize();
  const std::int64_t size = Count * block;
  const bool backward = Direction == ReadDirectionBackward;
  const std::int64_t position = backward ? HeaderSize() + Number * block - size
                                         : HeaderSize() + (Number - 1) * block;
  const std::int32_t first = backward ? Number - Count + 1 : Number;

  // The read buffer is kept from one miss to the next (unless large): every byte handed on is
  // read over.
  constexpr std::size_t KeptReadBufferBytes = 1 << 20;
  std::vector<std::uint8_t> readBuffer = std::move(FReadBuffer);
  struct Window {
    TVARNEXBufferedFile& f;
    std::vector<std::uint8_t>& kept;
    // Closes the window and gives the memory back on every way out, also after a throw. The struct
    // is declared after readBuffer and so is destroyed first, while the vector still exists. Above
    // 1 MB the memory is released.
    ~Window() {
      f.FReadFilePos = f.FReadSize = 0;
      if (kept.capacity() <= KeptReadBufferBytes) f.FReadBuffer = std::move(kept);
    }
  } window{*this, readBuffer};
  readBuffer.resize(static_cast<std::size_t>(size));
  // From here on FlushBuffers can tell which blocks it writes lie in the range being read.
  FReadFilePos = position;
  FReadSize = size;
  // Under these conditions appended blocks may exist only in the cache, so the file can end before
  // the last block in use and a short read is no error.
  const bool shortAllowed = FTableManager && (Exclusive || FTableManager->InTransaction()) &&
                            FTableManager->WrittenTo();
  std::int32_t got = ReadAt(position, readBuffer.data(), static_cast<std::int32_t>(size), true);
  if (got < size && !shortAllowed) {
    ReadPastEnd = true;
    RaiseFileError(VARNEX_READERR);
  }
  ++Reads;
  TotalReads += got;

  // Only whole blocks count: 10000 bytes at a block size of 4096 give 2, and the rest is ignored.
  const std::int32_t blocks = static_cast<std::int32_t>(got / block);
  auto handle = [&](std::int32_t k) {
    const std::int32_t n = first + k;
    const std::uint8_t* bytes = readBuffer.data() + k * block;
    TVARNEXBuffer* raw = CachedBuffer(n);
    if (!raw) {
      raw = AddFreeBuffer(DefinitionPos, n, true);
    }
    try {
      raw->Read(bytes);
    } catch (...) {
      // A block that fails to decode never stays cached as if it were valid.
      if (raw->UseCount == 0 && !raw->IsDirty) {
        Unchain(raw);
        TakeBuffer(raw);
      }
      throw;
    }
    return raw;
  };
  // Block Number comes last either way.
  TVARNEXBuffer* wanted = nullptr;
  // The buffers filled here have no use count yet, so a later AddFreeBuffer may recycle one of
  // them. With the wanted block handled last, no step follows that could take it.
  if (backward) {
    for (std::int32_t k = 0; k < blocks; ++k) wanted = handle(k);
  } else {
    for (std::int32_t k = blocks - 1; k >= 0; --k) wanted = handle(k);
  }
  return wanted && wanted->Number == Number ? wanted : nullptr;
}

// Sorts out a returned buffer that needs more than a lower use count. A detached one is destroyed
// with its last use. A dirty one is queued once, with WriteFlag as the mark. One that is still in
// the queued chain but has no write pending goes back to the main chain.
void TVARNEXBufferedFile::PutDetachedOrDirtyBuffer(TVARNEXBuffer* b) {
  if (b->Detached) {
    if (b->UseCount == 0) {
      auto it = std::find_if(FDetachedBuffers.begin(), FDetachedBuffers.end(),
                             [&](const std::unique_ptr<TVARNEXBuffer>& p) { return p.get() == b; });
      if (it != FDetachedBuffers.end()) FDetachedBuffers.erase(it);
    }
    return;
  }
  if (b->IsDirty && !b->WriteFlag) {
    FWriteBuffers.push_back(b);
    b->WriteFlag = true;
    MoveToChain(b, true);
  } else if (b->Queued && !b->WriteFlag) {
    MoveToChain(b, false);
  }
}

// Writes the queued buffers in runs of neighbouring blocks and tells whether anything was written.
// On a shared file a queued buffer still in use raises; on an exclusive file it is passed over and
// stays queued.
bool TVARNEXBufferedFile::FlushBuffers() {
  if (!Exclusive && FWriteBuffers.empty()) return false;
  // The written buffers go back to the main chain, also after a failure.
  TVARNEXScopeGuard settle([&] { SettleQueuedChain(); });
  if (Exclusive) {
    // The list is rebuilt from the queued chain, since buffers in use were left out of an earlier
    // flush and are recorded only there.
    FWriteBuffers.clear();
    for (TVARNEXBuffer* b = FFirstQueued; b; b = b->NextBuffer) {
      if (b->WriteFlag && b->UseCount == 0) FWriteBuffers.push_back(b);
    }
  }
  // In block order, so that neighbours go out in one write (blocks are mostly queued in order).
  auto byNumber = [](const TVARNEXBuffer* a, const TVARNEXBuffer* b) { return a->Number < b->Number; };
  if (!std::is_sorted(FWriteBuffers.begin(), FWriteBuffers.end(), byNumber)) {
    std::sort(FWriteBuffers.begin(), FWriteBuffers.end(), byNumber);
  }
  // A queued buffer whose flags were cleared (a page freed and taken again before the flush) was
  // queued once more when it was given back: it is written once.
  FWriteBuffers.erase(std::unique(FWriteBuffers.begin(), FWriteBuffers.end()), FWriteBuffers.end());
  const std::int64_t block = IOBlockSize();
  // A buffer writes at least the smaller of its size and this at the start of its block.
  const std::size_t bufferBytes = BufferSize();
  bool wrote = false;
  std::size_t start = 0;
  std::vector<std::uint8_t> writeBuffer;
  while (start < FWriteBuffers.size()) {
    // A run covers consecutive numbers: 4, 5, 6 and 9 make two writes, the first of 12288 bytes at
    // 12800 for blocks of 4096 after a 512-byte header.
    std::size_t end = start + 1;
    while (end < FWriteBuffers.size() && FWriteBuffers[end]->Number == FWriteBuffers[end - 1]->Number + 1) ++end;
    // Checked for the whole run before its first Write, because Write clears the flags that keep a
    // buffer queued.
    for (std::size_t k = start; k < end; ++k) {
      if (FWriteBuffers[k]->UseCount > 0) RaiseCorruptError();
    }
    const std::int32_t firstNumber = FWriteBuffers[start]->Number;
    if (writeBuffer.capacity() == 0 && !FSpareWriteBuffers.empty()) {
      writeBuffer = std::move(FSpareWriteBuffers.back());
      FSpareWriteBuffers.pop_back();
    }
    // A reused buffer's old bytes are all written over: a block is zeroed first past what its
    // buffer writes.
    writeBuffer.resize(static_cast<std::size_t>((end - start) * block));
    for (std::size_t k = start; k < end; ++k) {
      TVARNEXBuffer* b = FWriteBuffers[k];
      std::uint8_t* to = writeBuffer.data() + (k - start) * block;
      const std::size_t written = std::min<std::size_t>(b->Size(), bufferBytes);
      if (written < static_cast<std::size_t>(block)) std::memset(to + written, 0, static_cast<std::size_t>(block) - written);
      b->Write(to);
      const std::int64_t at = HeaderSize() + std::int64_t{b->Number - 1} * block;
      // The read under way took this block from the file before the present write, so its copy is
      // older. The flag makes the buffer's next Read keep the newer content.
      if (FReadSize > 0 && FReadFilePos <= at && at < FReadFilePos + FReadSize) b->ReadFlag = true;
    }
    {
      auto keepQueued = OnFailure([&] {
        // The run and everything after it stay dirty and queued for the next flush.
        for (std::size_t k = start; k < end; ++k) {
          // Write has cleared these flags although the bytes did not reach the file. They must be
          // set again before the settle guard runs, and it does run later, being declared earlier;
          // it then leaves these buffers in the queued chain.
          FWriteBuffers[k]->IsDirty = FWriteBuffers[k]->WriteFlag = true;
          MoveToChain(FWriteBuffers[k], true);
        }
        FWriteBuffers.erase(FWriteBuffers.begin(), FWriteBuffers.begin() + static_cast<std::ptrdiff_t>(start));
      });
      const std::int64_t at = HeaderSize() + std::int64_t{firstNumber - 1} * block;
      if (Capture) {
        // Kept back for the commit as it is, without another copy.
        Capture->Writes.push_back({at, std::move(writeBuffer), false});
        // The moved vector gets a defined empty state. Its capacity of 0 lets the next run take
        // another spare buffer.
        writeBuffer = {};
        if (FTableManager) FTableManager->SetWrittenTo();
      } else {
        WriteAt(at, writeBuffer.data(), static_cast<std::int32_t>(writeBuffer.size()));
      }
    }
    ++Writes;
    wrote = true;
    start = end;
  }
  FWriteBuffers.clear();
  return wrote;
}

// Empties the cache without writing, so unflushed changes are lost. Unused buffers go to the free
// list for reuse.
void TVARNEXBufferedFile::FreeBuffers() {
  for (TVARNEXBuffer* raw : FBuffers) {
    std::unique_ptr<TVARNEXBuffer> b(raw);
    b->NextBuffer = b->PrevBuffer = nullptr;
    b->Queued = false;
    b->CacheIndex = -1;
    if (b->UseCount > 0) {
      // Still held by a caller: freed when given back.
      b->Detached = true;
      FDetachedBuffers.push_back(std::move(b));
    } else {
      KeepFree(std::move(b));
    }
  }
  FBuffers.clear();
  FNumbers.clear();
  RefillSlots();
  FWriteBuffers.clear();
  FFirstBuffer = FLastBuffer = FFirstQueued = FLastQueued = nullptr;
  FExtremesStale = false;
}

bool TVARNEXBufferedFile::FreeOneBuffer() {
  TVARNEXBuffer* b = FindCandidate();
  if (!b && Exclusive && Writable() && FlushBuffers()) b = FindCandidate();
  if (!b) return false;
  // TakeBuffer does not touch the chains, so the buffer is unlinked first; KeepFree then clears
  // its links.
  Unchain(b);
  KeepFree(TakeBuffer(b));
  return true;
}

// Brings the cache back to GetMaxBuffers in at most two passes, with a flush between them on an
// exclusive file that may write. With 50 cached, a limit of 20 and 12 clean buffers, the first
// pass drops 12, the flush cleans others and the second drops up to 18. What is dirty or in use
// may keep the cache above the limit.
void TVARNEXBufferedFile::AdjustBuffers() {
  // As FreeOneBuffer until the limit is met, in one pass: the free candidates from the least
  // recently used end.
  for (int pass = 0; pass < 2 && CachedBufferCount() > GetMaxBuffers(); ++pass) {
    std::size_t excess = static_cast<std::size_t>(CachedBufferCount() - GetMaxBuffers());
    std::vector<TVARNEXBuffer*> victims;
    for (TVARNEXBuffer* b = FLastBuffer; b && victims.size() < excess; b = b->PrevBuffer) {
      if (!b->IsDirty && !b->WriteFlag && b->UseCount == 0) victims.push_back(b);
    }
    if (victims.empty()) {
      if (pass == 0 && Exclusive && Writable() && FlushBuffers()) continue;
      break;
    }
    for (TVARNEXBuffer* b : victims) {
      Unchain(b);
      b->Number = 0;  // no cached block has number 0: marks it for the pass below
    }
    // Closes all gaps in one sweep and corrects each CacheIndex and number on the way. The slot
    // table is refilled afterwards as a whole, because the victims' numbers are gone and
    // RemoveSlot could not find them.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < FBuffers.size(); ++k) {
      if (FBuffers[k]->Number == 0) {
        KeepFree(std::unique_ptr<TVARNEXBuffer>(FBuffers[k]));
      } else {
        FBuffers[kept] = FBuffers[k];
        FBuffers[kept]->CacheIndex = static_cast<std::int32_t>(kept);
        FNumbers[kept] = FBuffers[kept]->Number;
        ++kept;
      }
    }
    FBuffers.resize(kept);
    FNumbers.resize(kept);
    FExtremesStale = true;
    RefillSlots();
    excess -= victims.size();
    if (excess > 0 && !(pass == 0 && Exclusive && Writable() && FlushBuffers())) break;
  }
  // Takes back the growth from GrowCache, but never to less than what is still cached.
  FCapacity = std::max(CachedBufferCount(), GetMaxBuffers());
  FWriteBuffers.reserve(static_cast<std::size_t>(FCapacity));
}

}  // namespace varnex
