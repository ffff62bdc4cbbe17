// The blob file of a table: every blob value as a chain of fixed-size blocks.
//
// Layout (little-endian, unaligned): the 512-byte header at 0, block B (from 1) at
// 512 + (B - 1) x BlobBlockSize (BlobBlockSize from the data file header). In an encrypted
// table the header and every block are each encrypted as one buffer.
//
// | header offset | size | field           | meaning                                       |
// |---------------|------|-----------------|-----------------------------------------------|
// |  0            | 25   | common start    | TVARNEXFileHeaderStart                        |
// |  25           | 4    | NextFreeBlock   | head of the free-block chain; 0 = empty       |
// |  29           | 4    | NextEndingBlock | number of the next block appended             |
// |  33           | 1    | IsDirty         | in memory only                                |
//
// | block offset  | size | field           | meaning                                       |
// |---------------|------|-----------------|-----------------------------------------------|
// |  0            | 4    | PrevNumber      | previous block of the value (0 on the first)  |
// |  4            | 4    | NextNumber      | next block (0 on the last); next free block   |
// |  8            | 2    | Length          | data bytes used                               |
// |  10           | 4    | Signature       | first block: the value's signature; else 0    |
// |  14           | 4    | TotalLength     | first block: stored length of the value       |
// |  18           | ...  | data            | BlobBlockSize - 18 bytes                       |
//
// A value's record field names its first block and its signature; a chain is read only when
// the first block carries that signature. Reading a chain is bounded: a block longer than the
// data space, a block that adds nothing, more blocks than the length needs, a length larger
// than the blocks in use hold, or a link outside the file raise 8963.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/varnexen_headerfile.h"
#include "engine/support/varnexlb_handles.h"

namespace varnex {

inline constexpr std::uint32_t BlockHeaderSize = 18;

#pragma pack(push, 1)
struct TVARNEXBlobHeader {
  TVARNEXFileHeaderStart Start;
  std::int32_t NextFreeBlock;
  std::int32_t NextEndingBlock;
  std::uint8_t IsDirty;
  std::uint8_t EmptySpace[478];
};

struct TVARNEXBlockHeader {
  std::int32_t PrevNumber;
  std::int32_t NextNumber;
  std::uint16_t Length;
  std::int32_t Signature;
  std::int32_t TotalLength;
};
#pragma pack(pop)
static_assert(sizeof(TVARNEXBlobHeader) == 512);
static_assert(offsetof(TVARNEXBlobHeader, IsDirty) == 33);
static_assert(sizeof(TVARNEXBlockHeader) == BlockHeaderSize);

class TVARNEXBlobFile;

// One block in the cache; its buffer is the whole data space.
class TVARNEXBlock : public TVARNEXBuffer {
 public:
  explicit TVARNEXBlock(TVARNEXBlobFile* Owner);

  // Zeroes header and data.
  void Initialize(int DefinitionPos) override;
  void Copy(const TVARNEXBuffer& ToCopy) override;
  void Read(const std::uint8_t* ReadBuffer) override;
  void Write(std::uint8_t* WriteBuffer) override;

  std::int32_t PrevNumber() const { return FPrevNumber; }
  void SetPrevNumber(std::int32_t Value) { Set(FPrevNumber, Value); }
  std::int32_t NextNumber() const { return FNextNumber; }
  void SetNextNumber(std::int32_t Value) { Set(FNextNumber, Value); }
  std::uint16_t Length() const { return FLength; }
  void SetLength(std::uint16_t Value) { Set(FLength, Value); }
  std::int32_t Signature() const { return FSignature; }
  void SetSignature(std::int32_t Value) { Set(FSignature, Value); }
  std::int32_t TotalLength() const { return FTotalLength; }
  void SetTotalLength(std::int32_t Value) { Set(FTotalLength, Value); }

  // Copies min(Length, this Length) bytes from Offset; returns them. 10029 when Length is
  // above the data space or Offset + Length passes it.
  std::uint32_t GetBlockData(std::uint32_t Offset, std::uint32_t Length, void* Destination) const;
  // Length := Offset + Length; 10029 as above. Returns Length.
  std::uint32_t PutBlockData(std::uint32_t Offset, std::uint32_t Length, const void* Source);
  // Length := Offset and the data space after it zeroed; 10029 when Offset is at or above the
  // data space.
  void TruncateBlockData(std::uint32_t Offset);

 private:
  template <typename T>
  void Set(T& Field, T Value) {
    if (Field != Value) {
      Field = Value;
      IsDirty = true;
    }
  }
  void ClearHeader() { FPrevNumber = FNextNumber = FSignature = FTotalLength = 0; FLength = 0; }
  TVARNEXBlobFile* FBlobFile;
  std::int32_t FPrevNumber = 0, FNextNumber = 0, FSignature = 0, FTotalLength = 0;
  std::uint16_t FLength = 0;
};

class TVARNEXBlobBuffer;

class TVARNEXBlobFile : public TVARNEXHeaderedFile<TVARNEXBlobHeader> {
 public:
  TVARNEXBlobFile(TVARNEXEngineManager* Engine, TVARNEXTableFileOwner* TableManager,
                  TVARNEXDataFile* DataFile);

  // Opens and checks the header start (12035, 12036). A failed open leaves the file closed.
  void OpenFile() override;
  void CreateFile() override;

  // ---- Buffered-file values ------------------------------------------------------------
  std::unique_ptr<TVARNEXBuffer> NewBuffer() override;
  [[noreturn]] void RaiseCorruptError() const override;
  void IncIOBlocksUsed() override;
  std::int32_t GetMaxBuffers() const override;
  std::int32_t GetReadAheadBuffers() const override { return 1; }
  std::int32_t GetReadAheadCount(TVARNEXCursorServices* Cursor, int Direction) override;
  std::uint32_t IOBlockSize() const override;
  std::uint32_t BufferSize() const override;
  std::int64_t HeaderSize() const override { return TableFileHeaderSize; }
  std::int32_t IOBlocksUsed() const override { return FHeader.NextEndingBlock - 1; }
  int MRUBuffers() const override { return 4; }
  std::int32_t BufferExpand() const override { return 32; }

  // ---- Header --------------------------------------------------------------------------
  void ClearHeader() override;
  // 8961 for a bad NextFreeBlock.
  void CheckHeader() override;
  bool RepairHeader(TVARNEXCursorServices* Cursor, bool VerifyOnly) override;
  std::int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(std::int32_t Value);
  bool IsValidBlockNumber(std::int32_t Number) const;
  // Remote tables: the header as the server sent it.
  void UnpackStaticTableInfo(const TVARNEXBlobHeader& Header);

  // ---- Chains (what a cursor does with a value) ------------------------------------------
  // A block for a new link: the head of the free chain (which moves on) or a new one at the
  // end; its header is zeroed. The caller gives it back with PutBuffer.
  TVARNEXBlock* AllocateBlock(TVARNEXCursorServices* Cursor);
  // Writes Value (compressed first) into its chain, reusing the blocks it has and freeing
  // those it no longer needs; an empty value keeps its first block with TotalLength 0.
  void WriteBlob(TVARNEXCursorServices* Cursor, TVARNEXBlobBuffer& Value);
  // Reads Value's chain (empty for block 0) and decompresses it. False, leaving the value
  // empty, when the first block carries another signature.
  bool ReadBlob(TVARNEXCursorServices* Cursor, TVARNEXBlobBuffer& Value);
  // Puts every block of the chain from FirstBlock on the free chain.
  void FreeBlob(TVARNEXCursorServices* Cursor, std::int32_t FirstBlock);

 private:
  TVARNEXBlock* GetBlock(TVARNEXCursorServices* Cursor, std::int32_t Number);
  // A link read from a block: within the file, else 8963.
  void CheckLink(std::int32_t Number) const;

};

// One open blob value of a cursor's record.
class TVARNEXBlobBuffer : public TVARNEXHandleObject {
 public:
  TVARNEXBlobBuffer(TVARNEXEngineManager* Engine, void* Cursor,
                    const TVARNEXFieldDefinition& FieldDefinition);

  std::uint32_t Size() const { return static_cast<std::uint32_t>(Buffer.size()); }
  // A change resizes the buffer (new bytes zero) and marks it dirty.
  void SetSize(std::uint32_t Value);
  void IncUseCount() { ++UseCount; }
  void DecUseCount() { if (UseCount > 0) --UseCount; }
  // OldBuffer := a copy of Buffer.
  void SaveBuffer();
  // The field's zlib level when Compression is not 0 and the value not empty.
  void CompressBuffer();
  void DecompressBuffer();

  void* Cursor;
  bool IsDirty = false;
  std::int32_t Signature = 0;
  TVARNEXFieldDefinition FieldDefinition;
  std::int32_t BlockNumber = 0;
  std::int32_t RecordNumber = 0;
  std::vector<std::uint8_t> Buffer;
  std::vector<std::uint8_t> OldBuffer;
  std::uint8_t OpenMode = 0;
  std::uint16_t UseCount = 0;
  bool EngineAllocated = false;
  std::uint32_t RemoteID = 0;

 private:
  TVARNEXEngineManager* FEngine;
};

}  // namespace varnex
