// The index file of a table: index definitions and B-tree pages.
//
// Layout (little-endian, unaligned):
//
// | file offset                        | size        | content                               |
// |------------------------------------|-------------|---------------------------------------|
// | 0                                  | 512         | TVARNEXIndexHeader                    |
// | 512 + 768 x k                      | 768         | definition slot k (0 primary, 1..30   |
// |                                    |             | secondary, 31 the text index)         |
// | 25088 + (P - 1) x IndexPageSize    | IndexPage.. | page P (from 1)                       |
//
// In an encrypted table the header, the definition area and every page are each encrypted as
// one buffer. IndexPageSize comes from the data file header.
//
// Index header:
//
// | offset | size | field          | meaning                                               |
// |--------|------|----------------|-------------------------------------------------------|
// |  0     | 25   | common start   | TVARNEXFileHeaderStart                                |
// |  25    | 4    | NextFreePage   | head of the free-page chain; 0 = empty                |
// |  29    | 4    | NextEndingPage | number of the next page appended; pages used = it - 1 |
// |  33    | 1    | IndexCount     | secondary indexes, 0..30                              |
// |  34    | 128  | RootPages      | 32 int32: root page per slot (0 = empty index)        |
// |  162   | 128  | DataRootPages  | 32 int32: only slot 31, the text-index parameter chain|
// |  290   | 1    | IsDirty        | in memory only                                        |
//
// Page (IndexPageSize bytes): type (1: 0 root branch, 1 branch, 2 leaf, 3 root leaf,
// 4 text-index parameters), NumberOfKeys (2), LeftNumber (4), RightNumber (4; next free page
// on a free page, next chain page on a parameter page), CompressedSize (2), then the packed
// entries:
//
// | page kind              | packed entry                                         | bytes         |
// |------------------------|------------------------------------------------------|---------------|
// | branch                 | key, number, lower-key count (not with NoKeyStats)   | KS + 8 (+ 4)  |
// | leaf, compression 0    | key, number                                          | KS + 4        |
// | leaf, 1 (leading)      | L, key[L..KS), number                                | KS - L + 5    |
// | leaf, 2 (trailing)     | T, key[0..KS-T) (non-unique: T zeros before the      | KS - T + 5    |
// |                        | record ID, whose 4 bytes are always written), number |               |
// | leaf, 3 (both)         | L, T, key bytes from L without the T zeros, number   | KS - L - T + 6|
// | parameters             | the raw data space                                   | PageSize - 13 |
//
// L (equal leading bytes with the previous key of the page) and T (trailing zeros) are at
// most 254. In memory every entry takes KeySize + 10 bytes: key, int32 number (record number
// on leaves, child page on branches), uint32 lower-key count, leading count, trailing count.
//
// Unpacking never reads past the page: a count or size that does not fit raises 8965.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/varnexen_headerfile.h"

namespace varnex {

inline constexpr int MaxIndexSlots = 32;
inline constexpr int MaxSecondaryIndexes = 30;
inline constexpr int TextIndexSlot = 31;
inline constexpr int MaxKeyFields = 128;
inline constexpr int MaxKeyDataSize = 4106;
inline constexpr std::int64_t IndexDefinitionAreaOffset = 512;
inline constexpr std::int64_t IndexDefinitionAreaSize = 768 * MaxIndexSlots;
inline constexpr std::int64_t IndexFileHeaderSize = 512 + IndexDefinitionAreaSize;
inline constexpr std::uint32_t PageHeaderSize = 13;
inline constexpr std::uint32_t PageEntryExtra = 10;
// Index positions that name no index (255: physical record order).
inline constexpr int NoIndexPosition = 128, PhysicalOrderPosition = 255;
inline constexpr const char* TextIndexName = "Sys Text";
inline constexpr std::uint16_t TextIndexKeySize = 68;

enum TVARNEXPageType : std::uint8_t {
  ptRootBranch = 0, ptBranch = 1, ptLeaf = 2, ptRootLeaf = 3, ptParameters = 4
};

#pragma pack(push, 1)
struct TVARNEXIndexDefinition {
  TVARNEXShortString<60> IndexName;
  std::uint16_t KeySize;
  std::uint8_t KeyForeign;
  std::uint8_t KeyForeignRule;
  TVARNEXShortString<60> KeyForeignTable;
  std::uint8_t KeyDescending;
  std::uint8_t KeyCaseInsensitive;
  std::uint8_t KeyUnique;
  std::uint8_t KeyCompressionType;  // 0 none, 1 leading, 2 trailing, 3 both
  std::uint8_t KeyFieldCount;
  std::uint8_t KeyDescendingFields[MaxKeyFields];
  std::uint16_t KeyFields[MaxKeyFields];
  std::uint8_t NoKeyStatistics;
  std::uint8_t IndexChanged;
  std::uint8_t RemoveIndex;
  std::uint8_t EmptySpace[250];
};

struct TVARNEXIndexHeader {
  TVARNEXFileHeaderStart Start;
  std::int32_t NextFreePage;
  std::int32_t NextEndingPage;
  std::uint8_t IndexCount;
  std::int32_t RootPages[MaxIndexSlots];
  std::int32_t DataRootPages[MaxIndexSlots];
  std::uint8_t IsDirty;
  std::uint8_t EmptySpace2[221];
};
#pragma pack(pop)
static_assert(sizeof(TVARNEXIndexDefinition) == 768);
static_assert(offsetof(TVARNEXIndexDefinition, KeySize) == 61);
static_assert(offsetof(TVARNEXIndexDefinition, KeyDescending) == 126);
static_assert(offsetof(TVARNEXIndexDefinition, KeyFields) == 259);
static_assert(offsetof(TVARNEXIndexDefinition, NoKeyStatistics) == 515);
static_assert(sizeof(TVARNEXIndexHeader) == 512);
static_assert(offsetof(TVARNEXIndexHeader, RootPages) == 34);
static_assert(offsetof(TVARNEXIndexHeader, DataRootPages) == 162);
static_assert(offsetof(TVARNEXIndexHeader, IsDirty) == 290);

// The automatic primary index (RecordID, unique, KeySize 5) and the empty text index.
TVARNEXIndexDefinition AutoPrimaryIndexDefinition();
TVARNEXIndexDefinition TextIndexDefinition();

class TVARNEXIndexFile;

// One index page in the cache, its entries unpacked at a fixed stride. Key positions count
// from 1.
class TVARNEXPage : public TVARNEXBuffer {
 public:
  explicit TVARNEXPage(TVARNEXIndexFile* Owner);

  // Header and entries cleared; KeySize, KeyUnique, KeyCompressionType and NoKeyStatistics
  // taken from the definition at DefinitionPos (zero for 128 and 255).
  void Initialize(int DefinitionPos) override;
  // Buffer, header and the four definition values.
  void Copy(const TVARNEXBuffer& ToCopy) override;
  // The same for a page known to be one (no type check).
  void Copy(const TVARNEXPage& ToCopy);
  // Copy, unless this page is a copy of ToCopy's contents as they are now.
  void Refresh(const TVARNEXPage& ToCopy);
  // A fresh number (across all pages) at every change of the contents; a copy takes its
  // source's. Equal stamps other than 0 mean equal contents.
  std::uint64_t ChangeStamp() const { return FChangeStamp; }
  // IOBlockSize bytes from disk: decrypted and unpacked. A page whose counts or sizes do not
  // fit its definition or its bytes raises 8965 and stays empty.
  void Read(const std::uint8_t* ReadBuffer) override;
  // IOBlockSize bytes to disk: header, packed entries (counts recomputed from the keys, so
  // CompressedSize is exact), encrypted. Raises 8965 when the entries do not fit the page.
  void Write(std::uint8_t* WriteBuffer) override;
  bool IsEqualTo(const TVARNEXBuffer& ToCompare) const override;

  std::uint8_t PageType() const { return FPageType; }
  void SetPageType(std::uint8_t Value);
  std::uint16_t NumberOfKeys() const { return FNumberOfKeys; }
  // Resizes the entry buffer (new entries zero).
  void SetNumberOfKeys(std::uint16_t Value);
  std::int32_t LeftNumber() const { return FLeftNumber; }
  void SetLeftNumber(std::int32_t Value);
  std::int32_t RightNumber() const { return FRightNumber; }
  void SetRightNumber(std::int32_t Value);
  std::uint16_t CompressedSize() const { return FCompressedSize; }
  bool IsLeaf() const { return FPageType == ptLeaf || FPageType == ptRootLeaf; }

  std::uint16_t KeySize() const { return FKeySize; }
  bool KeyUnique() const { return FKeyUnique; }
  std::uint8_t KeyCompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  std::uint32_t EntrySize() const { return FKeySize + PageEntryExtra; }

  // Address of the key at Position (1..NumberOfKeys); read only: keys change through the
  // setters (which keep the change stamp).
  std::uint8_t* GetKey(int Position) { return const_cast<std::uint8_t*>(std::as_const(*this).Entry(Position)); }
  const std::uint8_t* GetKey(int Position) const { return Entry(Position); }
  // 0 / no effect when the page is empty.
  std::int32_t GetRecordNumber(int Position) const;
  void SetRecordNumber(int Position, std::int32_t Value);
  // Inserts after Position (0 = first) and advances Position to the new key.
  void InsertKey(const void* Key, int& Position);
  void UpdateKey(const void* Key, int Position);
  // Removes the key; Position is clamped to the new key count.
  void DeleteKey(int& Position);
  // Moves the keys from Position on to the end of Target (a page of the same index): Target
  // gets them as InsertKey, SetRecordNumber, SetLowerKeyCount and AdjustCompressedSize would
  // give them one after another, and this page loses them as AdjustCompressedSize and
  // DeleteKey from the last one down would.
  void MoveKeysTo(int Position, TVARNEXPage& Target);

  // Leaf pages read 1 and ignore the setters; the setters also do nothing with
  // NoKeyStatistics or on an empty page.
  std::uint32_t GetLowerKeyCount(int Position) const;
  void SetLowerKeyCount(int Position, std::uint32_t Value);
  void IncLowerKeyCount(int Position);
  void DecLowerKeyCount(int Position);
  std::uint32_t TotalLowerKeyCount() const;
  // Keys before Position.
  std::uint32_t GetPageKeyCount(int Position) const;

  std::uint32_t MaximumKeys() const;
  bool PageDataOverflowed() const;

  std::uint8_t GetLeadingCount(int Position) const;
  std::uint8_t GetTrailingCount(int Position) const;
  // After InsertKey (Inserted) at Position, or BEFORE DeleteKey of Position (not Inserted):
  // refreshes the counts of that key and its successor and changes CompressedSize by the
  // difference, unless SizeOnly. Only compressed leaf pages keep a CompressedSize.
  void AdjustCompressedSize(int Position, bool Inserted, bool SizeOnly = false);
  // CompressedSize from the stored counts.
  void CalcCompressedSize();
  // Working size := BufferSize (parameter pages).
  void AllocateBuffer();
  // The entry bytes (parameter pages: the data space).
  std::uint8_t* Entries() {
    Touch();
    return FEntries.data();
  }
  std::size_t EntriesSize() const { return FEntries.size(); }

 private:
  bool Compressed() const { return IsLeaf() && FKeyCompressionType != 0; }
  std::uint8_t* Entry(int Position) { return FEntries.data() + std::size_t(Position - 1) * EntrySize(); }
  const std::uint8_t* Entry(int Position) const {
    return FEntries.data() + std::size_t(Position - 1) * EntrySize();
  }
  // Leading and trailing counts of Key after Prev (null for the first key).
  void CountsFor(const std::uint8_t* Key, const std::uint8_t* Prev, std::uint8_t& L, std::uint8_t& T) const;
  std::uint32_t PackedSize(std::uint8_t L, std::uint8_t T) const;
  std::uint32_t PackedEntrySize(int Position) const;
  void RefreshCounts(int Position, const std::uint8_t* Prev);
  void UnpackKeys(const std::uint8_t* Data, std::uint32_t Available);
  std::uint32_t PackKeys(std::uint8_t* Data, std::uint32_t Available);
  void Clear();
  void Touch();
  // The stored lower key count at Position moved by Step (+1 or -1, not below 0).
  void StepLowerKeyCount(int Position, bool Up);

  TVARNEXIndexFile* FIndexFile;
  std::uint64_t FChangeStamp = 0;
  std::uint8_t FPageType = 0;
  std::uint16_t FNumberOfKeys = 0;
  std::int32_t FLeftNumber = 0;
  std::int32_t FRightNumber = 0;
  std::uint16_t FCompressedSize = 0;
  std::uint16_t FKeySize = 0;
  bool FKeyUnique = false;
  std::uint8_t FKeyCompressionType = 0;
  bool FNoKeyStatistics = false;
  std::vector<std::uint8_t> FEntries;
  // GetPageKeyCount's sums of a branch page: at p the lower key counts of entries 1..p; valid
  // while FKeyCountSumsStamp is the change stamp (a count's step keeps them in step).
  mutable std::vector<std::uint32_t> FKeyCountSums;
  mutable std::uint64_t FKeyCountSumsStamp = 0;
};

class TVARNEXIndexFile : public TVARNEXHeaderedFile<TVARNEXIndexHeader> {
 public:
  // The data file gives IndexPageSize, the fields and the encrypted flag.
  TVARNEXIndexFile(TVARNEXEngineManager* Engine, TVARNEXTableFileOwner* TableManager,
                   TVARNEXDataFile* DataFile);

  // Opens, reads and checks the header (12035, 12036; IndexCount above 30: 8961), reads the
  // definitions. A failed open leaves the file closed.
  void OpenFile() override;
  // A new, empty index file: stamp 0, version 6, NextEndingPage 1, no definitions, dirty.
  void CreateFile() override;
  // Clears the definitions, then closes.
  void CloseFile() override;

  // ---- Buffered-file values ------------------------------------------------------------
  std::unique_ptr<TVARNEXBuffer> NewBuffer() override;
  [[noreturn]] void RaiseCorruptError() const override;
  void IncIOBlocksUsed() override;
  std::int32_t GetMaxBuffers() const override;
  std::int32_t GetReadAheadBuffers() const override { return 1; }
  std::uint32_t IOBlockSize() const override;
  std::uint32_t BufferSize() const override;
  std::int64_t HeaderSize() const override { return IndexFileHeaderSize; }
  std::int32_t IOBlocksUsed() const override { return FHeader.NextEndingPage - 1; }
  int MRUBuffers() const override { return 2; }
  std::int32_t BufferExpand() const override { return 4; }

  // ---- Header --------------------------------------------------------------------------
  // Empties every index (pages, roots, free chain); the definitions stay.
  void ClearHeader() override;
  // Raises 8961 for the first finding.
  void CheckHeader() override;
  bool RepairHeader(TVARNEXCursorServices* Cursor, bool VerifyOnly) override;

  // ---- Definitions ---------------------------------------------------------------------
  void ReadIndexDefinitions();
  // Only when forced or dirty; true when it wrote.
  bool WriteIndexDefinitions(bool Force);
  void ClearIndexDefinitions();
  bool IndexesAreDirty() const { return FIndexesAreDirty; }

  // Slot 0..31; out of range gives nullptr.
  TVARNEXIndexDefinition* GetIndexDefinition(int Position);
  const TVARNEXIndexDefinition* GetIndexDefinition(int Position) const;
  // Stores the definition (flags cleared), the slot's root page := 0, dirty.
  void SetIndexDefinition(int Position, const TVARNEXIndexDefinition& Definition);
  // Replaces name, key fields and descending flags only.
  void UpdateIndexDefinition(int Position, const TVARNEXIndexDefinition& Definition);
  // 9993, 9487, 12292.
  void AddPrimaryIndex(const TVARNEXIndexDefinition& Definition);
  // 9487, 10010, 10022, 10027, 12292.
  void AddSecondaryIndex(const TVARNEXIndexDefinition& Definition);
  void DeleteIndex(int Position, bool AdjustDefinitions);
  bool IndexExists(const std::string& Name) const;
  // Changes with every change of the definitions (read, set, added, deleted, repaired).
  std::uint64_t DefinitionGeneration() const { return FDefinitionGeneration; }

  // ---- Header values -------------------------------------------------------------------
  std::int32_t GetRootPageNumber(int Position) const;
  void SetRootPageNumber(int Position, std::int32_t Value);
  std::int32_t GetDataRootPageNumber(int Position) const;
  void SetDataRootPageNumber(int Position, std::int32_t Value);
  // NextFreePage when the chain is not empty, else NextEndingPage.
  std::int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(std::int32_t Value);
  std::uint8_t IndexCount() const { return FHeader.IndexCount; }
  void SetIndexCount(std::uint8_t Value);
  bool AutoPrimaryIndex() const { return FDefinitions[0].KeyFields[0] == RecordIDFieldNum; }
  bool IsValidPageNumber(std::int32_t Number) const;

  // Remote tables: the header and definitions 0..IndexCount and 31 as a server sent them.
  void UnpackStaticTableInfo(const TVARNEXIndexHeader& Header,
                             const std::vector<TVARNEXIndexDefinition>& Definitions,
                             const TVARNEXIndexDefinition& TextIndex);

 private:
  enum class TCheckMode { Raise, Verify, Repair };
  bool CheckDefinitions(TCheckMode Mode, TVARNEXCursorServices* Cursor);
  [[noreturn]] void RaiseIndexError(std::uint16_t Code, const std::string& IndexName) const;
  void CheckKeyFields(const TVARNEXIndexDefinition& Definition, const std::string& Name) const;
  void MarkDirty() { FHeader.IsDirty = 1; FIndexesAreDirty = true; }

  std::array<TVARNEXIndexDefinition, MaxIndexSlots> FDefinitions{};
  std::uint64_t FDefinitionGeneration = NewDefinitionGeneration();
  bool FIndexesAreDirty = false;
};

}  // namespace varnex
