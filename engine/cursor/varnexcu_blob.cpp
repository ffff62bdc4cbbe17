// Blob access: open blob buffers of record buffers, reading, writing and cutting them, and the
// steps by which a record write stores them as block chains.
//
// A blob field holds a reference (first block, or the negated handle of an open buffer) and
// the blob's signature. Buffers hold the whole value in memory; sizes are checked in 64 bits
// before anything is allocated.
#include <algorithm>
#include <set>
#include <cstring>
#include <limits>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

namespace {

constexpr std::int32_t MaxBlobHandles = 256;
// ModeWrite is the one mode in which PutBlob and TruncateBlob change a buffer. Buffers in ModeCopy
// are passed over by the signature, block and write steps, so they never reach the file from here.
constexpr std::uint8_t ModeWrite = 2, ModeCopy = 3;

// Copied byte by byte because the reference sits one byte behind the field's offset, after the
// flag byte, and so has no guaranteed alignment. StoreRef writes it the same way.
std::int32_t LoadRef(const std::uint8_t* P) {
  std::int32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
void StoreRef(std::uint8_t* P, std::int32_t V) { std::memcpy(P, &V, 4); }

}  // namespace

// The handle table is made at the first call. The methods that only look things up test
// FBlobBuffers instead, so that a cursor without open blobs does not create one.
TVARNEXHandleObjects& TVARNEXCursor::Blobs() {
  if (!FBlobBuffers) FBlobBuffers = std::make_unique<TVARNEXHandleObjects>(MaxBlobHandles, false);
  return *FBlobBuffers;
}

// UsePhysicalFields has to match the layout of the record image the caller works on: the returned
// definition's Offset is applied to that image directly, and the logical and physical lists may
// place a field differently.
const TVARNEXFieldDefinition* TVARNEXCursor::BlobField(std::uint16_t FieldNum, bool UsePhysicalFields) {
  const TVARNEXFieldDefinition* d =
      UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
  if (d->DataType != dtBlob) Raise(VARNEX_INVALIDBLOBHANDLE, d->FieldName.Get());
  return d;
}

TVARNEXBlobBuffer* TVARNEXCursor::FindBlobBuffer(std::uint32_t Handle) {
  auto* b = FBlobBuffers ? static_cast<TVARNEXBlobBuffer*>(FBlobBuffers->FindObject(Handle)) : nullptr;
  if (!b) Raise(VARNEX_INVALIDBLOBHANDLE);
  return b;
}

// Turns a negative reference back into its handle: -3 gives 3. Zero and positive values are block
// references and raise. The value is widened before it is negated because the lowest 32-bit value
// has no positive 32-bit counterpart.
std::uint32_t TVARNEXCursor::GetBlobHandle(std::int32_t FieldValue) {
  if (FieldValue >= 0) Raise(VARNEX_INVALIDBLOBHANDLE);
  return static_cast<std::uint32_t>(-static_cast<std::int64_t>(FieldValue));
}

TVARNEXBlobBuffer* TVARNEXCursor::OpenBuffer(std::uint16_t FieldNum, const std::uint8_t* R, bool UsePhysicalFields) {
  const TVARNEXFieldDefinition* d = BlobField(FieldNum, UsePhysicalFields);
  return FindBlobBuffer(GetBlobHandle(LoadRef(R + d->Offset + 1)));
}

// Writes the negated handle over the block number and derives the flag byte from the size, 0 for
// an empty value and 1 otherwise. The four signature bytes at Offset + 5 are left alone. It must
// be called again after a size change, or the flag no longer fits the contents.
void TVARNEXCursor::StoreHandle(const TVARNEXFieldDefinition* D, std::uint8_t* R, const TVARNEXBlobBuffer& B) {
  StoreRef(R + D->Offset + 1, -static_cast<std::int32_t>(B.Handle()));
  R[D->Offset] = B.Size() == 0 ? 0 : 1;
}

// A query that does not raise for a field without an open buffer. The sign is tested first because
// GetBlobHandle raises for references that are not handles.
bool TVARNEXCursor::ValidBlobHandle(std::uint16_t FieldNum, const std::uint8_t* R, bool UsePhysicalFields) {
  const TVARNEXFieldDefinition* d = BlobField(FieldNum, UsePhysicalFields);
  const std::int32_t ref = LoadRef(R + d->Offset + 1);
  return ref < 0 && FBlobBuffers && FBlobBuffers->FindObject(GetBlobHandle(ref)) != nullptr;
}

// Makes at most two attempts. When the first read fails, block number and signature are fetched
// again from the stored record, into both the buffer and R, and the read is repeated. A second
// failure is reported as corruption.
void TVARNEXCursor::ReadBlobContents(TVARNEXBlobBuffer& B, std::uint8_t* R, const TVARNEXFieldDefinition* D) {
  for (int attempt = 0;; ++attempt) {
    if (TableManager->BlobFile.ReadBlob(this, B)) return;
    if (attempt == 1) Raise(VARNEX_MEMOCORRUPT, D->FieldName.Get());
    // Another session rewrote the blob: the record as stored now names the chain.
    LockTableForRead();
    if (B.RecordNumber < 1 || B.RecordNumber > PhysicalRecordsUsed()) Raise(VARNEX_KEYORRECDELETED);
    std::vector<std::uint8_t> stored(TableManager->RecordSize());
    ReadRecord(B.RecordNumber, false, false, stored.data(), ReadDirectionNone);
    // The slot may have been freed, or filled with a different record, since R was read. Without
    // comparing the record IDs, the contents of another record's blob would be returned.
    if (stored[0] == RecordFree || GetRecordID(stored.data()) != GetRecordID(R)) Raise(VARNEX_KEYORRECDELETED);
    // The stored record has the physical layout while D may come from the logical one, so the
    // source offset is looked up by field number and D->Offset is used only for R.
    const TVARNEXFieldDefinition* p = TableManager->GetFieldDefinitionByNumber(D->FieldNum);
    const std::uint16_t at = p ? p->Offset : D->Offset;
    // These 8 bytes are the block number and the signature. The flag byte in front of them is not
    // copied; OpenBlob sets it from the size once the contents are loaded.
    std::memcpy(R + D->Offset + 1, stored.data() + at + 1, 8);
    B.BlockNumber = LoadRef(stored.data() + at + 1);
    B.Signature = LoadRef(stored.data() + at + 5);
  }
}

// Returns the size of the value. If the field already holds a handle, the same buffer is shared
// and its use count raised; otherwise a buffer is made, loaded, and its handle put into R. Each
// counted open needs one FreeBlob or ReleaseBlobHandles before the buffer goes away.
std::uint32_t TVARNEXCursor::OpenBlob(std::uint16_t FieldNum, std::uint8_t* R, std::uint8_t Mode,
                                      bool UsePhysicalFields, bool SystemBlob, bool NoRemoteCall) {
  const TVARNEXFieldDefinition* d = BlobField(FieldNum, UsePhysicalFields);
  const std::int32_t ref = LoadRef(R + d->Offset + 1);
  if (ref < 0) {
    auto* b = FBlobBuffers ? static_cast<TVARNEXBlobBuffer*>(FBlobBuffers->FindObject(GetBlobHandle(ref))) : nullptr;
    if (!b) Raise(VARNEX_INVALIDBLOBOFFSET, d->FieldName.Get());
    // A caller opening for writing takes over a buffer the engine opened for itself. The count
    // stays as it is, since the engine's use becomes the caller's, and with EngineAllocated
    // cleared FreeAllBlobs no longer drops the buffer unless forced.
    if (Mode == ModeWrite && b->EngineAllocated && !SystemBlob) b->EngineAllocated = false;
    else b->IncUseCount();
    return b->Size();
  }
  if (IsRemote() && !NoRemoteCall) RemoteNotBuilt(640);
  auto owned = std::make_unique<TVARNEXBlobBuffer>(DatabaseManager->EngineManager(), this, *d);
  TVARNEXBlobBuffer* b = owned.get();
  b->BlockNumber = ref;
  b->RecordNumber = GetRecordNo(R);
  b->OpenMode = Mode;
  b->EngineAllocated = SystemBlob;
  b->Signature = LoadRef(R + d->Offset + 5);
  Blobs().AddObject(owned.release(), false);
  {
    // The buffer is already in the handle table while it is being loaded, so a failed read has to
    // take it out and delete it. R holds no handle yet, so no reference to the deleted buffer
    // remains.
    auto drop = OnFailure([&] {
      FBlobBuffers->RemoveObject(b, false);
      delete b;
    });
    InReadFrame([&] { ReadBlobContents(*b, R, d); });
    // Filling the buffer from the file is no edit. Left dirty, the value would be written back by
    // the next WriteDirtyBlobs.
    b->IsDirty = false;
    b->UseCount = 1;
    if (FieldInTextIndex(d->FieldNum)) b->SaveBuffer();
  }
  StoreHandle(d, R, *b);
  return b->Size();
}

void TVARNEXCursor::DropBuffer(TVARNEXBlobBuffer* B) {
  FBlobBuffers->RemoveObject(B, false);
  delete B;
}

// Gives back one use. Only the last one closes the buffer, and changes that were not written by
// then are discarded with it.
void TVARNEXCursor::FreeBlob(std::uint16_t FieldNum, std::uint8_t* R, bool UsePhysicalFields, bool SystemBlob) {
  (void)SystemBlob;
  const TVARNEXFieldDefinition* d = BlobField(FieldNum, UsePhysicalFields);
  TVARNEXBlobBuffer* b = FindBlobBuffer(GetBlobHandle(LoadRef(R + d->Offset + 1)));
  b->DecUseCount();
  if (b->UseCount > 0) return;
  if (IsRemote()) RemoteNotBuilt(650);
  // The block number must be stored before DropBuffer: it is read from the buffer, and R would
  // otherwise keep the handle of a buffer that no longer exists.
  StoreRef(R + d->Offset + 1, b->BlockNumber);
  DropBuffer(b);
}

// Copies what is available and returns that count. With a size of 10, Offset 8 and ReadBytes 5,
// the end 13 lies past the value and 2 bytes are copied; Offset 10 gives 0. The sum is formed in
// 64 bits so that large arguments cannot wrap around.
std::uint32_t TVARNEXCursor::GetBlob(std::uint16_t FieldNum, const std::uint8_t* R, std::uint32_t Offset, void* Buffer,
                                     std::uint32_t ReadBytes, bool UsePhysicalFields) {
  TVARNEXBlobBuffer* b = OpenBuffer(FieldNum, R, UsePhysicalFields);
  const std::uint64_t size = b->Size();
  std::uint32_t n = 0;
  if (std::uint64_t{Offset} + ReadBytes <= size) n = ReadBytes;
  else if (Offset < size) n = static_cast<std::uint32_t>(size - Offset);
  if (n) std::memcpy(Buffer, b->Buffer.data() + Offset, n);
  return n;
}

void TVARNEXCursor::PutBlob(std::uint16_t FieldNum, std::uint8_t* R, std::uint32_t Offset, const void* Buffer,
                            std::uint32_t WriteBytes, bool UsePhysicalFields) {
  const TVARNEXFieldDefinition* d = BlobField(FieldNum, UsePhysicalFields);
  TVARNEXBlobBuffer* b = OpenBuffer(FieldNum, R, UsePhysicalFields);
  // A buffer not opened for writing is left unchanged without an error, so the caller gets no sign
  // that nothing was stored.
  if (b->OpenMode != ModeWrite) return;
  const std::uint64_t end = std::uint64_t{Offset} + WriteBytes;
  if (end > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    Raise(VARNEX_INVALIDBLOBLEN, d->FieldName.Get());
  // Writing grows the value when needed but never shortens it: 10 bytes at offset 6 of an 8-byte
  // value give 16 bytes, while 2 bytes at offset 0 leave it at 8. A write of no bytes beyond the
  // end still extends it to Offset.
  if (end > b->Size()) b->SetSize(static_cast<std::uint32_t>(end));
  if (WriteBytes) std::memcpy(b->Buffer.data() + Offset, Buffer, WriteBytes);
  b->IsDirty = true;
  StoreHandle(d, R, *b);
}

void TVARNEXCursor::TruncateBlob(std::uint16_t FieldNum, std::uint8_t* R, std::uint32_t NewBytes,
                                 bool UsePhysicalFields) {
  const TVARNEXFieldDefinition* d = BlobField(FieldNum, UsePhysicalFields);
  TVARNEXBlobBuffer* b = OpenBuffer(FieldNum, R, UsePhysicalFields);
  if (b->OpenMode != ModeWrite) return;
  if (NewBytes > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    Raise(VARNEX_INVALIDBLOBLEN, d->FieldName.Get());
  // NewBytes becomes the new size in either direction, so a larger number extends the value.
  // Cutting to 0 keeps the buffer open and dirty with the flag byte at 0.
  b->SetSize(NewBytes);
  b->IsDirty = true;
  StoreHandle(d, R, *b);
}

std::uint32_t TVARNEXCursor::GetBlobSize(std::uint16_t FieldNum, const std::uint8_t* R, bool UsePhysicalFields) {
  return OpenBuffer(FieldNum, R, UsePhysicalFields)->Size();
}

// ---- Record-write steps ---------------------------------------------------------------------------

template <typename F>
void TVARNEXCursor::ForEachBlobField(bool UsePhysicalFields, F&& Body) {
  const std::uint16_t count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (std::uint16_t k = 1; k <= count; ++k) {
    const TVARNEXFieldDefinition* d =
        UsePhysicalFields ? GetPhysicalFieldDefinitionByPos(k) : GetFieldDefinitionByPos(k);
    if (d->DataType == dtBlob) Body(k, d);
  }
}

template <typename F>
void TVARNEXCursor::ForEachBlobBuffer(F&& Body) {
  if (!FBlobBuffers) return;
  std::uint32_t h = 0;
  TVARNEXHandleObject* o = nullptr;
  // The buffers are collected before Body sees the first one, because Body may drop the buffer it
  // is given, as in FreeAllBlobs, and that would disturb a running walk of the handle table. Body
  // must not delete a buffer whose turn is still to come.
  std::vector<TVARNEXBlobBuffer*> all;
  while (FBlobBuffers->NextObject(h, o)) all.push_back(static_cast<TVARNEXBlobBuffer*>(o));
  for (TVARNEXBlobBuffer* b : all) Body(b);
}

// Nothing is removed from the file here. The blobs become empty, dirty buffers marked as the
// engine's own, and a later write step has to carry the change out.
void TVARNEXCursor::DeleteAllBlobs(std::uint8_t* R) {
  ForEachBlobField(true, [&](std::uint16_t k, const TVARNEXFieldDefinition*) {
    OpenBlob(k, R, ModeWrite, true, true);
    TruncateBlob(k, R, 0, true);
  });
}

void TVARNEXCursor::CopyBlobBlocks(const std::uint8_t* Source, std::uint8_t* Dest, bool UsePhysicalFields) {
  ForEachBlobField(UsePhysicalFields, [&](std::uint16_t, const TVARNEXFieldDefinition* d) {
    std::memcpy(Dest + d->Offset + 1, Source + d->Offset + 1, 8);
    // When the source reference is a handle, the copy is marked empty through its flag byte,
    // although it receives the same handle.
    if (LoadRef(Source + d->Offset + 1) < 0) Dest[d->Offset] = 0;
  });
}

// Gives each changed buffer of the image a new signature, in the buffer and in the image alike. It
// has to run before WriteDirtyBlobs, so that chain and record end up with the same signature.
void TVARNEXCursor::UpdateBlobSignatures(std::uint8_t* R, bool UsePhysicalFields) {
  ForEachBlobField(UsePhysicalFields, [&](std::uint16_t, const TVARNEXFieldDefinition* d) {
    const std::int32_t ref = LoadRef(R + d->Offset + 1);
    if (ref >= 0) return;
    auto* b = static_cast<TVARNEXBlobBuffer*>(Blobs().FindObject(GetBlobHandle(ref)));
    if (!b || !b->IsDirty || b->OpenMode == ModeCopy) return;
    b->Signature = TableManager->GetNextBlobSignature();
    StoreRef(R + d->Offset + 5, b->Signature);
  });
}

bool TVARNEXCursor::WriteDirtyBlobs() {
  if (IsRemote()) RemoteNotBuilt(270);
  bool any = false, first = true;
  std::int32_t previous = 0;
  ForEachBlobBuffer([&](TVARNEXBlobBuffer* b) {
    if (!b->IsDirty || b->OpenMode == ModeCopy) return;
    // All dirty buffers of the cursor are written, not just those of one image, so they must
    // belong to one record. Record numbers 5, 5, 9 raise at the third buffer. A preceding number
    // of 0 is not compared.
    if (!first && previous != 0 && b->RecordNumber != previous) Raise(VARNEX_MEMOCORRUPT);
    first = false;
    previous = b->RecordNumber;
    TableManager->BlobFile.WriteBlob(this, *b);
    any = true;
  });
  return any;
}

// Used twice in a record write. With ReuseBlockNumbers, buffers without a chain take over the one
// in Reused, and the image keeps its handles. Without it, the handles in the image are replaced by
// the buffers' block numbers, after which the image no longer leads to its buffers.
void TVARNEXCursor::UpdateBlobBlocks(std::uint8_t* R, bool ReuseBlockNumbers, bool UsePhysicalFields,
                                     const std::uint8_t* Reused) {
  ForEachBlobField(UsePhysicalFields, [&](std::uint16_t, const TVARNEXFieldDefinition* d) {
    const std::int32_t ref = LoadRef(R + d->Offset + 1);
    if (ref >= 0) return;
    auto* b = static_cast<TVARNEXBlobBuffer*>(Blobs().FindObject(GetBlobHandle(ref)));
    if (!b || b->OpenMode == ModeCopy) return;
    if (ReuseBlockNumbers) {
      if (b->BlockNumber == 0 && Reused) {
        // A negative value in the former image is a handle and not a block number, so it counts as
        // no chain.
        b->BlockNumber = std::max(0, LoadRef(Reused + d->Offset + 1));
        // A buffer nothing was written into still writes the chain it takes over: the chain
        // then carries the signature the record is given.
        if (b->BlockNumber != 0) b->IsDirty = true;
      }
      return;
    }
    StoreRef(R + d->Offset + 1, b->BlockNumber);
    R[d->Offset] = b->Size() == 0 ? 0 : 1;
  });
}

// Unlike FreeBlob this raises nothing for fields that hold a block reference or an unknown handle,
// so it can be run over an image where only some blobs are open.
void TVARNEXCursor::ReleaseBlobHandles(std::uint8_t* R, bool UsePhysicalFields) {
  ForEachBlobField(UsePhysicalFields, [&](std::uint16_t, const TVARNEXFieldDefinition* d) {
    const std::int32_t ref = LoadRef(R + d->Offset + 1);
    if (ref >= 0) return;
    auto* b = static_cast<TVARNEXBlobBuffer*>(Blobs().FindObject(GetBlobHandle(ref)));
    if (!b) return;
    b->DecUseCount();
    if (b->UseCount > 0) return;
    StoreRef(R + d->Offset + 1, b->BlockNumber);
    DropBuffer(b);
  });
}

void TVARNEXCursor::CancelAllBlobs(std::uint8_t* R) {
  ForEachBlobField(false, [&](std::uint16_t k, const TVARNEXFieldDefinition* d) {
    const std::int32_t ref = LoadRef(R + d->Offset + 1);
    if (ref >= 0) return;
    auto* b = static_cast<TVARNEXBlobBuffer*>(Blobs().FindObject(GetBlobHandle(ref)));
    // Buffers a caller has changed stay open with their contents. Unchanged ones and those of the
    // engine lose one use.
    if (b && (!b->IsDirty || b->EngineAllocated)) FreeBlob(k, R, false, true);
  });
}

// Drops buffers whatever their use count and updates no record image. A handle left in an image is
// then unknown: ValidBlobHandle answers false and OpenBlob raises.
void TVARNEXCursor::FreeAllBlobs(bool ForceFree, bool NoRemoteCall) {
  if (IsRemote() && !NoRemoteCall && FIsOpen) RemoteNotBuilt(660);
  ForEachBlobBuffer([&](TVARNEXBlobBuffer* b) {
    if (ForceFree || b->EngineAllocated) DropBuffer(b);
  });
}

void TVARNEXCursor::CreateBlobCopies(std::uint8_t* R, bool UsePhysicalFields) {
  ForEachBlobField(UsePhysicalFields, [&](std::uint16_t k, const TVARNEXFieldDefinition* d) {
    // A field that is already open keeps its buffer, and its use count is not raised.
    if (LoadRef(R + d->Offset + 1) < 0) return;
    OpenBlob(k, R, ModeCopy, UsePhysicalFields, false, true);
  });
}

bool TVARNEXCursor::FieldInTextIndex(std::uint16_t FieldNum) { return IsTextIndexField(FieldNum); }

// Blob steps of a record write: the chains written, the image's references set, the buffers
// of the caller's image released. Reused: the slot's former image (its chains are reused).
bool TVARNEXCursor::StoreRecordBlobs(std::uint8_t* Image, std::uint8_t* R, const std::uint8_t* Reused) {
  if (!TableManager->HasBlobFields()) return false;
  // This comes before the signatures because taking over a chain can mark a buffer dirty, and only
  // dirty buffers are given a new signature.
  if (Reused) UpdateBlobBlocks(Image, true, true, Reused);
  UpdateBlobSignatures(Image, true);
  // The old blocks have to be kept before WriteDirtyBlobs overwrites them.
  if (UndoesWritesInMemory()) SaveBlobBlocks();
  const bool any = WriteDirtyBlobs();
  // Signatures and chains now belong to the caller's image as well.
  ForEachBlobField(true, [&](std::uint16_t, const TVARNEXFieldDefinition* d) {
    if (LoadRef(Image + d->Offset + 1) < 0 && R) std::memcpy(R + d->Offset + 5, Image + d->Offset + 5, 4);
  });
  // This must be the last step: the ones above find their buffers through the handles in Image,
  // which are replaced here.
  UpdateBlobBlocks(Image, false, true, nullptr);
  return any;
}

std::size_t TVARNEXCursor::OpenBlobCount() const {
  if (!FBlobBuffers) return 0;
  std::size_t n = 0;
  std::uint32_t h = 0;
  TVARNEXHandleObject* o = nullptr;
  while (FBlobBuffers->NextObject(h, o)) ++n;
  return n;
}

// Records the block number, signature and dirty flag of each open buffer, not its contents.
// Restoring them after a failed write leaves the edited data in place to be written again.
std::vector<TVARNEXCursor::TBlobState> TVARNEXCursor::SaveBlobStates() {
  std::vector<TBlobState> out;
  ForEachBlobBuffer([&](TVARNEXBlobBuffer* b) { out.push_back({b, b->BlockNumber, b->Signature, b->IsDirty}); });
  return out;
}

void TVARNEXCursor::RestoreBlobStates(const std::vector<TBlobState>& States) {
  for (const TBlobState& s : States) {
    if (!FBlobBuffers || FBlobBuffers->FindObject(s.Buffer->Handle()) != s.Buffer) continue;
    s.Buffer->BlockNumber = s.BlockNumber;
    s.Buffer->Signature = s.Signature;
    s.Buffer->IsDirty = s.IsDirty;
  }
}

void TVARNEXCursor::ReleaseRecordBlobs(std::uint8_t* R) {
  if (!FBlobBuffers) return;
  if (R) ReleaseBlobHandles(R, true);
  FreeAllBlobs(false, true);
}

// Buffers a trigger opened on the images it was given (old, new, deleted) go with the write.
void TVARNEXCursor::ReleaseTriggerBlobs() {
  if (!FBlobBuffers) return;
  for (TVARNEXRecord* r : {LastRecord.get(), CurrentRecord.get(), ScratchRecord.get()})
    if (r) ReleaseBlobHandles(r->Buffer(), false);
}

// Where a failed write is undone in memory it cannot drop the buffers: the blocks the blob writes may
// touch are kept as they were (the chains being rewritten, and as many blocks of the free
// chain as the new contents could take), with the free chain's head and the block count.
void TVARNEXCursor::SaveBlobBlocks() {
  FBlobUndo = {};
  FBlobUndo.Active = true;
  const TVARNEXBlobHeader* header = TableManager->GetBlobHeader();
  FBlobUndo.FreeHead = header ? header->NextFreeBlock : 0;
  FBlobUndo.BlocksUsed = PhysicalBlocksUsed();
  std::set<std::int32_t> seen;
  // The block's image is kept; the next block of its chain.
  auto save = [&](std::int32_t N) -> std::int32_t {
    // Returning 0 ends the caller's walk. That happens for numbers outside the file as it was
    // before the write, and for a block already kept, so a chain that loops back on itself cannot
    // run forever.
    if (N < 1 || N > FBlobUndo.BlocksUsed || !seen.insert(N).second) return 0;
    TVARNEXBlock* b = nullptr;
    if (!GetBlock(N, false, b, 0)) Raise(VARNEX_READERR);
    auto copy = TableManager->BlobFile.NewBuffer();
    copy->SetSize(b->Size());
    copy->Copy(*b);
    const std::int32_t next = b->NextNumber();
    PutBlock(b);
    FBlobUndo.Blocks.push_back(std::move(copy));
    return next;
  };
  const std::int64_t space = std::max(1, BlobBlockBufferSize());
  std::int64_t fresh = 0;
  ForEachBlobBuffer([&](TVARNEXBlobBuffer* b) {
    if (!b->IsDirty || b->OpenMode == ModeCopy) return;
    for (std::int32_t n = b->BlockNumber; n != 0;) n = save(n);
    // Compression may grow a value a little.
    const std::int64_t bytes = static_cast<std::int64_t>(b->Size());
    // An upper estimate of the blocks needed. With 500 bytes per block, a value of 1000 bytes
    // counts as (1000 + 10 + 64) / 500 + 1 = 3 blocks. That many blocks are then kept from the
    // front of the free chain.
    fresh += (bytes + bytes / 100 + 64) / space + 1;
  });
  for (std::int32_t n = FBlobUndo.FreeHead; n != 0 && fresh-- > 0;) n = save(n);
}

void TVARNEXCursor::UndoBlobBlocks() {
  if (!FBlobUndo.Active) return;
  for (const auto& saved : FBlobUndo.Blocks) {
    TVARNEXBlock* b = nullptr;
    if (!GetBlock(saved->Number, false, b, 0)) Raise(VARNEX_READERR);
    b->Copy(*saved);
    b->IsDirty = true;
    PutBlock(b);
  }
  // Blocks added at the end of the file go to the free chain.
  std::int32_t head = FBlobUndo.FreeHead;
  // Each added block is emptied and put in front of the free chain. If the file had 10 blocks and
  // now has 12, block 11 points to the old head, block 12 to 11, and 12 becomes the head.
  for (std::int32_t n = FBlobUndo.BlocksUsed + 1; n <= PhysicalBlocksUsed(); ++n) {
    TVARNEXBlock* b = nullptr;
    if (!GetBlock(n, false, b, 0)) Raise(VARNEX_READERR);
    b->SetPrevNumber(0);
    b->SetSignature(0);
    b->SetTotalLength(0);
    b->TruncateBlockData(0);
    b->SetNextNumber(head);
    b->IsDirty = true;
    PutBlock(b);
    head = n;
  }
  if (TableManager->HasBlobFields()) SetNextFreeBlockNumber(head);
  // Clears Active as well, so a second call does nothing.
  FBlobUndo = {};
}

}  // namespace varnex
