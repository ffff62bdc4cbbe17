/*
 * Stores BLOB values as chains of fixed-size blocks behind a file header and reads them back.
 * WriteBlob compresses a TVARNEXBlobBuffer and spreads the bytes over linked blocks, whose first
 * one carries the signature and total length; ReadBlob checks both, collects the bytes and
 * decompresses them. Released blocks form a free chain starting at NextFreeBlock, and
 * AllocateBlock takes from it before using the number in NextEndingBlock. Block numbers start at
 * 1, and 0 ends a chain. A block obtained from GetBlock or AllocateBlock is held until it is given
 * back with PutBuffer.
 */
#include "engine/storage/varnexen_blobfile.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

// ---- TVARNEXBlock --------------------------------------------------------------------------

TVARNEXBlock::TVARNEXBlock(TVARNEXBlobFile* Owner) : TVARNEXBuffer(Owner), FBlobFile(Owner) {}

void TVARNEXBlock::Initialize(int DefinitionPos) {
  TVARNEXBuffer::Initialize(DefinitionPos);
  // The links and lengths are members apart from the buffer's bytes. AllocateBlock relies on this
  // reset, as a reused block would otherwise keep its link into the free chain.
  ClearHeader();
}

void TVARNEXBlock::Copy(const TVARNEXBuffer& ToCopy) {
  TVARNEXBuffer::Copy(ToCopy);
  // A buffer of another type has no block header, so only the base part is copied from it.
  if (const auto* b = dynamic_cast<const TVARNEXBlock*>(&ToCopy)) {
    FPrevNumber = b->FPrevNumber;
    FNextNumber = b->FNextNumber;
    FLength = b->FLength;
    FSignature = b->FSignature;
    FTotalLength = b->FTotalLength;
  }
}

void TVARNEXBlock::Read(const std::uint8_t* ReadBuffer) {
  // A copy that is in use or has unsaved changes wins over the bytes just read. Overwriting it
  // would lose changes or alter data under its user.
  if (UseCount > 0 || IsDirty || ReadFlag) {
    ReadFlag = false;
    return;
  }
  const std::uint32_t size = FBlobFile->IOBlockSize();
  std::vector<std::uint8_t> decrypted;
  const std::uint8_t* raw =
      ClearBytes(ReadBuffer, size, FBlobFile->Encrypted() ? FBlobFile->TableManager() : nullptr, decrypted);
  TVARNEXBlockHeader h;
  std::memcpy(&h, raw, BlockHeaderSize);
  FPrevNumber = h.PrevNumber;
  FNextNumber = h.NextNumber;
  FLength = h.Length;
  FSignature = h.Signature;
  FTotalLength = h.TotalLength;
  std::memcpy(Buffer(), raw + BlockHeaderSize, std::min<std::size_t>(Size(), size - BlockHeaderSize));
  IsDirty = false;
}

// Builds the whole block, header included, before encrypting, so links and lengths are encrypted
// along with the data. Read undoes this in the opposite order.
void TVARNEXBlock::Write(std::uint8_t* WriteBuffer) {
  const std::uint32_t size = FBlobFile->IOBlockSize();
  // Clears the output first, so bytes not covered by the header and data go to disk as zeros and
  // not as leftovers of an earlier block.
  std::memset(WriteBuffer, 0, size);
  TVARNEXBlockHeader h;
  h.PrevNumber = FPrevNumber;
  h.NextNumber = FNextNumber;
  h.Length = FLength;
  h.Signature = FSignature;
  h.TotalLength = FTotalLength;
  std::memcpy(WriteBuffer, &h, BlockHeaderSize);
  std::memcpy(WriteBuffer + BlockHeaderSize, Buffer(), std::min<std::size_t>(Size(), size - BlockHeaderSize));
  if (FBlobFile->Encrypted()) FBlobFile->TableManager()->Encrypt(WriteBuffer, size);
  WriteFlag = false;
  IsDirty = false;
}

std::uint32_t TVARNEXBlock::GetBlockData(std::uint32_t Offset, std::uint32_t Length, void* Destination) const {
  const std::uint32_t space = FBlobFile->BufferSize();
  // Length is tested first so that space - Length cannot wrap around in unsigned arithmetic.
  // Testing Offset + Length instead could overflow and let a huge offset through.
  if (Length > space || Offset > space - Length) FBlobFile->RaiseFileError(VARNEX_INVALIDBLOBLEN);
  const std::uint32_t n = std::min<std::uint32_t>(Length, FLength);
  const std::uint32_t copied = Offset + n > space ? space - Offset : n;
  std::memcpy(Destination, Buffer() + Offset, copied);
  return copied;
}

std::uint32_t TVARNEXBlock::PutBlockData(std::uint32_t Offset, std::uint32_t Length, const void* Source) {
  const std::uint32_t space = FBlobFile->BufferSize();
  if (Length > space || Offset > space - Length) FBlobFile->RaiseFileError(VARNEX_INVALIDBLOBLEN);
  // The used length ends where this write ends, even if the block held more before: writing 10
  // bytes at offset 0 into a block with 500 leaves a length of 10.
  FLength = static_cast<std::uint16_t>(Offset + Length);
  std::memcpy(Buffer() + Offset, Source, Length);
  IsDirty = true;
  return Length;
}

void TVARNEXBlock::TruncateBlockData(std::uint32_t Offset) {
  const std::uint32_t space = FBlobFile->BufferSize();
  if (Offset >= space) FBlobFile->RaiseFileError(VARNEX_INVALIDBLOBLEN);
  FLength = static_cast<std::uint16_t>(Offset);
  // The cut-off bytes are zeroed as well, so the old content does not stay in the block behind the
  // new length.
  std::memset(Buffer() + Offset, 0, space - Offset);
  IsDirty = true;
}

// ---- TVARNEXBlobFile -----------------------------------------------------------------------

TVARNEXBlobFile::TVARNEXBlobFile(TVARNEXEngineManager* Engine, TVARNEXTableFileOwner* TableManager,
                                 TVARNEXDataFile* DataFile)
    : TVARNEXHeaderedFile(Engine, TableManager, DataFile) {}

std::uint32_t TVARNEXBlobFile::IOBlockSize() const {
  return SizeAbove(FDataFile ? FDataFile->BlobBlockSize() : 0, BlockHeaderSize);
}

std::uint32_t TVARNEXBlobFile::BufferSize() const {
  const std::uint32_t s = IOBlockSize();
  // Keeps an unknown block size at 0, where the subtraction would wrap to a huge number. ReadBlob
  // and WriteBlob test for this 0 before dividing by it or filling blocks.
  return s ? s - BlockHeaderSize : 0;
}

std::unique_ptr<TVARNEXBuffer> TVARNEXBlobFile::NewBuffer() { return std::make_unique<TVARNEXBlock>(this); }

void TVARNEXBlobFile::RaiseCorruptError() const { RaiseFileError(VARNEX_MEMOCORRUPT); }

void TVARNEXBlobFile::IncIOBlocksUsed() {
  ++FHeader.NextEndingBlock;
  FHeader.IsDirty = 1;
}

std::int32_t TVARNEXBlobFile::GetMaxBuffers() const {
  return MaxBuffersFor(EngineManager()->MaxBlobBufferSize, EngineManager()->MaxBlobBufferCount);
}

std::int32_t TVARNEXBlobFile::GetReadAheadCount(TVARNEXCursorServices* Cursor, int Direction) {
  // Without a cursor to judge the reading direction, just one block is read.
  return Cursor ? std::min(Cursor->GetReadAheadCount(ReadAheadBuffers, Direction), ReadAheadBuffers) : 1;
}

void TVARNEXBlobFile::OpenFile() {
  OpenAndRead([] {});
}

void TVARNEXBlobFile::CreateFile() {
  NewHeader();
  FHeader.NextEndingBlock = 1;
}

void TVARNEXBlobFile::ClearHeader() {
  // Cached blocks belong to the content being dropped, so they go before the header is reset.
  FreeBuffers();
  TVARNEXBufferedFile::ClearHeader();
  FHeader.Start.VersionNum = TableFileVersion;
  FHeader.Start.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  FHeader.IsDirty = 1;
}

std::int32_t TVARNEXBlobFile::GetNextFreeBlockNumber() const {
  // The free chain is used up first; only when it is empty is the number just past the last block
  // handed out.
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TVARNEXBlobFile::SetNextFreeBlockNumber(std::int32_t Value) {
  // An unchanged value does not mark the header dirty.
  if (FHeader.NextFreeBlock != Value) {
    FHeader.NextFreeBlock = Value;
    FHeader.IsDirty = 1;
  }
}

bool TVARNEXBlobFile::IsValidBlockNumber(std::int32_t Number) const {
  // Zero counts as valid here because it means "no block". With NextEndingBlock at 4, the accepted
  // numbers are 0 to 3.
  return Number == 0 || (Number >= 1 && Number <= FHeader.NextEndingBlock - 1);
}

void TVARNEXBlobFile::UnpackStaticTableInfo(const TVARNEXBlobHeader& Header) {
  FHeader = Header;
  // The header has just been taken over from its source, so there is nothing to write back yet.
  FHeader.IsDirty = 0;
}

void TVARNEXBlobFile::CheckHeader() {
  if (!IsValidBlockNumber(FHeader.NextFreeBlock)) RaiseFileError(VARNEX_HEADERCORRUPT);
}

// Returns false when anything was wrong, even if it has been fixed. With VerifyOnly the findings
// are logged and the header and file stay unchanged.
bool TVARNEXBlobFile::RepairHeader(TVARNEXCursorServices* Cursor, bool VerifyOnly) {
  bool valid = true;
  auto finding = [&](const std::string& text, auto&& fix) {
    valid = false;
    std::string line = text;
    if (!VerifyOnly) {
      fix();
      line += ", error fixed";
    }
    if (Cursor) Cursor->DoLog(line);
  };
  const std::int64_t block = IOBlockSize();
  std::int64_t size = GetSize();
  if (block > 0) {
    if (size > TableFileHeaderSize && (size - TableFileHeaderSize) % block != 0) {
      // With 512-byte blocks and 1636 bytes after the header, 100 bytes are left over. Cutting
      // them leaves three blocks, so NextEndingBlock has to be 4. The division below drops the
      // remainder, so the count is the same when nothing is cut.
      const std::int64_t rest = (size - TableFileHeaderSize) % block;
      finding("BLOB blocks not aligned on even block size boundaries", [&] {
        CutFileAt(size - rest);
        size -= rest;
      });
    }
    const std::int64_t blocks = size > TableFileHeaderSize ? (size - TableFileHeaderSize) / block : 0;
    if (FHeader.NextEndingBlock != blocks + 1) {
      finding("Physical BLOB block count not correct",
              [&] { FHeader.NextEndingBlock = static_cast<std::int32_t>(blocks + 1); });
    }
  }
  // Follows the block count check because IsValidBlockNumber judges by NextEndingBlock. Setting
  // the pointer to 0 gives up the free chain, and new blocks are then added at the end.
  if (!IsValidBlockNumber(FHeader.NextFreeBlock)) {
    finding("Invalid free BLOB block pointer in header", [&] { FHeader.NextFreeBlock = 0; });
  }
  if (!VerifyOnly) {
    FHeader.Start.VersionNum = TableFileVersion;
    FHeader.IsDirty = 1;
  }
  return valid;
}

// ---- Chains --------------------------------------------------------------------------------

void TVARNEXBlobFile::CheckLink(std::int32_t Number) const {
  // Stricter than IsValidBlockNumber: a link that is about to be followed must name a real block,
  // so 0 is refused too.
  if (Number < 1 || Number > FHeader.NextEndingBlock - 1) RaiseCorruptError();
}

TVARNEXBlock* TVARNEXBlobFile::GetBlock(TVARNEXCursorServices* Cursor, std::int32_t Number) {
  TVARNEXBuffer* b = nullptr;
  // A change found on the way drops the cache: the second try reads the block afresh.
  if (!GetBuffer(Cursor, 0, Number, false, ReadDirectionNone, b)) GetBuffer(Cursor, 0, Number, false, ReadDirectionNone, b);
  if (!b) RaiseCorruptError();
  return static_cast<TVARNEXBlock*>(b);
}

TVARNEXBlock* TVARNEXBlobFile::AllocateBlock(TVARNEXCursorServices* Cursor) {
  const std::int32_t n = GetNextFreeBlockNumber();
  // True only for a block from the free chain: if that is empty, NextFreeBlock is 0 while n is the
  // ending number.
  if (n == FHeader.NextFreeBlock) {
    CheckLink(n);
    TVARNEXBlock* b = GetBlock(Cursor, n);
    const std::int32_t next = b->NextNumber();
    // The successor is checked before it becomes the head of the chain. A block pointing to itself
    // would otherwise be handed out again while in use.
    if (next != 0 && (next < 1 || next > FHeader.NextEndingBlock - 1 || next == n)) {
      PutBuffer(b);
      RaiseCorruptError();
    }
    SetNextFreeBlockNumber(next);
    // Comes after the next number was read, because Initialize wipes the link.
    b->Initialize(0);
    b->IsDirty = true;
    return b;
  }
  TVARNEXBlock* b = GetBlock(Cursor, n);
  b->IsDirty = true;
  return b;
}

// Puts the blocks one by one at the front of the free chain, so they end up reversed: freeing 5,
// 8, 6 with 3 as the free head gives 6, 8, 5, 3. A first block of 0 frees nothing.
void TVARNEXBlobFile::FreeBlob(TVARNEXCursorServices* Cursor, std::int32_t FirstBlock) {
  std::int32_t n = FirstBlock;
  std::int64_t visited = 0;
  while (n != 0) {
    CheckLink(n);
    // A chain longer than the number of blocks in the file must contain a cycle, so the count
    // stops an endless loop.
    if (++visited > IOBlocksUsed()) RaiseCorruptError();
    TVARNEXBlock* b = GetBlock(Cursor, n);
    const std::int32_t next = b->NextNumber();
    b->SetPrevNumber(0);
    b->SetSignature(0);
    b->SetTotalLength(0);
    b->SetNextNumber(FHeader.NextFreeBlock);
    PutBuffer(b);
    SetNextFreeBlockNumber(n);
    n = next;
  }
}

void TVARNEXBlobFile::WriteBlob(TVARNEXCursorServices* Cursor, TVARNEXBlobBuffer& Value) {
  if (Value.Size() == 0) {
    if (Value.BlockNumber != 0) {
      CheckLink(Value.BlockNumber);
      TVARNEXBlock* b = GetBlock(Cursor, Value.BlockNumber);
      // An emptied value keeps its first block, so its block number stays valid; only the blocks
      // after it are released.
      const std::int32_t rest = b->NextNumber();
      b->SetTotalLength(0);
      b->SetSignature(Value.Signature);
      b->SetNextNumber(0);
      b->TruncateBlockData(0);
      PutBuffer(b);
      // The rest of the old chain goes back to the free chain.
      FreeBlob(Cursor, rest);
    }
    Value.IsDirty = false;
    return;
  }
  // The stored form is compressed; the open value stays as it is.
  std::vector<std::uint8_t> plain = Value.Buffer;
  // Compression works on Value.Buffer in place, so the plain bytes were copied first and are put
  // back once the stored form has been moved out.
  Value.CompressBuffer();
  const std::vector<std::uint8_t> data = std::move(Value.Buffer);
  Value.Buffer = std::move(plain);
  const std::uint32_t space = BufferSize();
  if (space == 0) RaiseCorruptError();

  TVARNEXBlock* b;
  if (Value.BlockNumber != 0) {
    CheckLink(Value.BlockNumber);
    b = GetBlock(Cursor, Value.BlockNumber);
  } else {
    b = AllocateBlock(Cursor);
    Value.BlockNumber = b->Number;
  }
  b->SetPrevNumber(0);
  b->SetSignature(Value.Signature);
  // This is the compressed size, the number of bytes ReadBlob has to collect before it
  // decompresses.
  b->SetTotalLength(static_cast<std::int32_t>(data.size()));

  std::size_t written = 0;
  std::int64_t visited = 1;
  {
    // Gives back the block currently held if a step in the loop raises; b always names that one
    // block.
    auto putBack = OnFailure([&] { if (b) PutBuffer(b); });
    for (;;) {
      // With room for 1000 bytes in a block, 2500 bytes are written as 1000, 1000 and 500. Blocks
      // of the old chain are reused in turn, and new ones are allocated when it runs out.
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(space, data.size() - written));
      written += b->PutBlockData(0, n, data.data() + written);
      if (written >= data.size()) break;
      std::int32_t next = b->NextNumber();
      TVARNEXBlock* nb;
      if (next != 0) {
        CheckLink(next);
        if (++visited > IOBlocksUsed()) RaiseCorruptError();
        nb = GetBlock(Cursor, next);
      } else {
        nb = AllocateBlock(Cursor);
        next = nb->Number;
        b->SetNextNumber(next);
      }
      nb->SetPrevNumber(b->Number);
      nb->SetSignature(0);
      nb->SetTotalLength(0);
      PutBuffer(b);
      b = nb;
    }
    // A shorter value leaves old blocks behind the last one used. The link to them is read before
    // it is cleared, since it is the only way to find them.
    const std::int32_t rest = b->NextNumber();
    b->SetNextNumber(0);
    PutBuffer(b);
    // Tells the guard that the block has already been given back, in case FreeBlob raises.
    b = nullptr;
    FreeBlob(Cursor, rest);
  }
  if (written < data.size()) RaiseFileError(VARNEX_ENDOFBLOB);
  Value.IsDirty = false;
}

bool TVARNEXBlobFile::ReadBlob(TVARNEXCursorServices* Cursor, TVARNEXBlobBuffer& Value) {
  Value.Buffer.clear();
  if (Value.BlockNumber == 0) return true;
  CheckLink(Value.BlockNumber);
  const std::uint32_t space = BufferSize();
  if (space == 0) RaiseCorruptError();
  TVARNEXBlock* b = GetBlock(Cursor, Value.BlockNumber);
  // A different signature means the block no longer holds the value this buffer refers to. The
  // result is then false with an empty buffer, not an error.
  if (b->Signature() != Value.Signature) {
    PutBuffer(b);
    return false;
  }
  const std::int64_t total = b->TotalLength();
  // Computed in 64 bits, since block count times block space can exceed 32 bits.
  if (total < 0 || total > std::int64_t{IOBlocksUsed()} * space) {
    PutBuffer(b);
    RaiseCorruptError();
  }
  // Rounds up: 2500 bytes at 1000 a block need 3 blocks, and an empty value needs 0, so the loop
  // below is skipped.
  const std::int64_t maxBlocks = (total + space - 1) / space;
  // The value grows with the blocks actually read: a damaged length or block count in a
  // header never allocates more than the file holds.
  std::vector<std::uint8_t> data;
  // Reserves at most 1 MiB ahead; longer values grow as their blocks arrive.
  data.reserve(static_cast<std::size_t>(std::min<std::int64_t>(total, std::int64_t{1} << 20)));
  const std::size_t wanted = static_cast<std::size_t>(total);
  std::size_t got = 0;
  std::int64_t blocks = 0;
  std::unordered_set<std::int32_t> visited;
  {
    auto putBack = OnFailure([&] { if (b) PutBuffer(b); });
    while (got < wanted) {
      // A block seen twice is a cycle, even when the lengths add up.
      if (++blocks > maxBlocks || b->Length() > space || b->Length() == 0 || !visited.insert(b->Number).second) {
        RaiseCorruptError();
      }
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(b->Length(), wanted - got));
      data.resize(got + n);
      got += b->GetBlockData(0, n, data.data() + got);
      if (got >= wanted) break;
      const std::int32_t next = b->NextNumber();
      CheckLink(next);
      PutBuffer(b);
      // GetBlock may raise, and the guard must not give back a block that was already returned.
      b = nullptr;
      b = GetBlock(Cursor, next);
    }
  }
  PutBuffer(b);
  Value.Buffer = std::move(data);
  Value.DecompressBuffer();
  Value.IsDirty = false;
  return true;
}

// ---- TVARNEXBlobBuffer ---------------------------------------------------------------------

TVARNEXBlobBuffer::TVARNEXBlobBuffer(TVARNEXEngineManager* Engine, void* ACursor,
                                     const TVARNEXFieldDefinition& AFieldDefinition)
    : Cursor(ACursor), FieldDefinition(AFieldDefinition), FEngine(Engine) {}

void TVARNEXBlobBuffer::SetSize(std::uint32_t Value) {
  // Setting the same size does not mark the value as changed. Growing fills the new bytes with
  // zeros.
  if (Value == Buffer.size()) return;
  Buffer.resize(Value, 0);
  IsDirty = true;
}

void TVARNEXBlobBuffer::SaveBuffer() { OldBuffer = Buffer; }

void TVARNEXBlobBuffer::CompressBuffer() {
  // DecompressBuffer makes the same test, so the field's Compression must be zero or nonzero alike
  // on writing and reading. An empty buffer stays empty both ways.
  if (FieldDefinition.Compression == 0 || Buffer.empty()) return;
  TVARNEXByteBuffer out;
  FEngine->Compress(Buffer.data(), Buffer.size(), out, FieldDefinition.Compression);
  Buffer = std::move(out);
}

void TVARNEXBlobBuffer::DecompressBuffer() {
  if (FieldDefinition.Compression == 0 || Buffer.empty()) return;
  TVARNEXByteBuffer out;
  FEngine->Decompress(Buffer.data(), Buffer.size(), out);
  Buffer = std::move(out);
}

}  // namespace varnex
