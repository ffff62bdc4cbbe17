// The table file format and the data file of a table.
//
// Every table file (data, index, blob) starts with these 25 bytes (little-endian, unaligned):
//
// | offset | size | field         | meaning                                                 |
// |--------|------|---------------|---------------------------------------------------------|
// |   0    |   4  | UpdateStamp   | int32; +1 before every header write; other processes    |
// |        |      |               | compare it to see that the file changed                 |
// |   4    |   4  | EmptySpace1   | zero                                                    |
// |   8    |   1  | VersionNum    | 6                                                       |
// |   9    |  16  | FileSignature | MD5 of the engine's signature text                      |
//
// Data file header (512 bytes at offset 0):
//
// | offset | size | field             | offset | size | field              |
// |--------|------|-------------------|--------|------|--------------------|
// |  25    |  4   | NextFreeRecord    |  63    |  8   | LastUpdated (1)    |
// |  29    |  4   | NextEndingRecord  |  71    | 101  | Description        |
// |  33    |  4   | LastRecordID      | 172    |  1   | Encrypted          |
// |  37    |  4   | LastAutoIncID     | 173    | 16   | Digest (2)         |
// |  41    |  4   | RecordCount       | 189    |  4   | LocaleID           |
// |  45    |  2   | RecordLength      | 193    |  2   | UserMajorVersion   |
// |  47    |  2   | FieldCount        | 195    |  2   | UserMinorVersion   |
// |  49    |  2   | BlobFieldCount    | 197    |  1   | IsDirty (3)        |
// |  51    |  4   | BlobBlockSize     | 198    | 314  | EmptySpace2        |
// |  55    |  4   | LastBlobSignature |        |      |                    |
// |  59    |  4   | IndexPageSize     |        |      |                    |
//
// (1) local date-time of the last header write, days since 30 Dec 1899, minus 693594.
// (2) password proof: MD5 of the table password encrypted with the table's own cipher keyed
//     by that digest. It is unsalted and fast to test, so it shows a guessed password
//     quickly; it is part of the file format.
// (3) in memory only; reset to 0 after every read.
//
// Then FieldCount field definitions of 768 bytes (varnexen_fields.h) at 512, encrypted as one
// area in an encrypted table; the header itself is never encrypted. Then the record slots of
// RecordLength bytes, slot N at 512 + 768 x FieldCount + (N - 1) x RecordLength:
//
// | offset | size | content                                                            |
// |--------|------|--------------------------------------------------------------------|
// |   0    |  1   | status: 0 active, 1 free, 3 written during cached updates          |
// |   1    |  4   | free slot: next free slot (0 ends the chain); active: own number    |
// |   5    |  4   | record ID                                                          |
// |   9    |  16  | MD5 of bytes 25 to the end of the slot                             |
// |  25    |  ... | per field: null flag (1 = value) at Offset, DataSize value bytes   |
// |        |      | zero padding to a multiple of 8                                    |
//
// Byte-range locks in the data file: record N at RecordLockByte - N; the whole table
// RecordLockRange bytes from RecordLockByte - RecordLockRange; semaphore N at
// SemaphoreLockByte - N (engine lock layout, varnexen.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/varnexen_buffers.h"
#include "engine/storage/varnexen_fields.h"

namespace varnex {

inline constexpr std::uint8_t TableFileVersion = 6;
inline constexpr std::int64_t TableFileHeaderSize = 512;
inline constexpr std::uint16_t MaxTableFields = 1024;
inline constexpr std::uint16_t MaxBlobFields = 256;
inline constexpr std::uint32_t MaxRecordLength = 65534;
inline constexpr std::uint32_t MinRecordLength = 32;
inline constexpr std::int32_t MinIndexPageSize = 1024, MaxIndexPageSize = 16384;
inline constexpr std::int32_t MinBlobBlockSize = 64, MaxBlobBlockSize = 65536;
// Difference between the stored LastUpdated and a date-time.
inline constexpr double LastUpdatedOffset = 693594.0;

#pragma pack(push, 1)
struct TVARNEXFileHeaderStart {
  std::int32_t UpdateStamp;
  std::uint8_t EmptySpace1[4];
  std::uint8_t VersionNum;
  std::uint8_t FileSignature[16];
};
static_assert(sizeof(TVARNEXFileHeaderStart) == 25);

struct TVARNEXDataHeader {
  TVARNEXFileHeaderStart Start;
  std::int32_t NextFreeRecord;
  std::int32_t NextEndingRecord;
  std::int32_t LastRecordID;
  std::int32_t LastAutoIncID;
  std::int32_t RecordCount;
  std::uint16_t RecordLength;
  std::uint16_t FieldCount;
  std::uint16_t BlobFieldCount;
  std::int32_t BlobBlockSize;
  std::int32_t LastBlobSignature;
  std::int32_t IndexPageSize;
  double LastUpdated;
  TVARNEXShortString<100> Description;
  std::uint8_t Encrypted;
  std::uint8_t Digest[16];
  std::uint32_t LocaleID;
  std::uint16_t UserMajorVersion;
  std::uint16_t UserMinorVersion;
  std::uint8_t IsDirty;
  std::uint8_t EmptySpace2[314];
};
#pragma pack(pop)
static_assert(sizeof(TVARNEXDataHeader) == 512);
static_assert(offsetof(TVARNEXDataHeader, RecordLength) == 45);
static_assert(offsetof(TVARNEXDataHeader, LastUpdated) == 63);
static_assert(offsetof(TVARNEXDataHeader, Encrypted) == 172);
static_assert(offsetof(TVARNEXDataHeader, LocaleID) == 189);
static_assert(offsetof(TVARNEXDataHeader, IsDirty) == 197);

// The common start of a table file header: version 6 (else 12035 for an older valid version,
// 12036) and the configured or default engine signature (12036).
void CheckTableFileStart(const TVARNEXEngineFile& File, const TVARNEXFileHeaderStart& Start);

// Record slot statuses.
inline constexpr std::uint8_t RecordActive = 0;
inline constexpr std::uint8_t RecordFree = 1;
inline constexpr std::uint8_t RecordCachedUpdate = 3;
inline constexpr std::uint32_t RecordDataOffset = 25;

class TVARNEXDataFile;

// One record slot in the cache; decrypted in memory, encrypted on disk.
class TVARNEXRecord : public TVARNEXBuffer {
 public:
  explicit TVARNEXRecord(TVARNEXDataFile* Owner);

  void Read(const std::uint8_t* ReadBuffer) override;
  void Write(std::uint8_t* WriteBuffer) override;

  std::uint8_t Status() const { return Buffer()[0]; }
  void SetStatus(std::uint8_t Value);
  // 0 unless the slot is free.
  std::int32_t NextFreeNumber() const;
  void SetNextFreeNumber(std::int32_t Value);
  std::int32_t OriginalNumber() const { return Load(1); }
  // Does not mark the record dirty.
  void SetOriginalNumber(std::int32_t Value) { Store(1, Value); }
  std::int32_t ID() const { return Load(5); }
  void SetID(std::int32_t Value);
  std::array<std::uint8_t, 16> Hash() const;
  void SetHash(const std::array<std::uint8_t, 16>& Value);

 private:
  std::int32_t Load(std::size_t At) const;
  void Store(std::size_t At, std::int32_t Value);
  TVARNEXDataFile* FDataFile;
};

class TVARNEXDataFile : public TVARNEXBufferedFile {
 public:
  TVARNEXDataFile(TVARNEXEngineManager* Engine, TVARNEXTableFileOwner* TableManager);

  // Opens and checks the header: version 6 (else 12035 for an older valid version, 12036),
  // the configured or default signature (12036), at most 1024 fields and sane sizes (8961),
  // the password proof of an encrypted table. A failed open leaves the file closed.
  void OpenFile() override;
  // A new, empty data file; the creator then calls UpdateHeader, SetFieldDefinitions,
  // WriteHeader(true), WriteFieldDefinitions and InitializeBuffers.
  void CreateFile() override;
  // Frees the definitions, then closes.
  void CloseFile() override;

  // ---- Buffered-file values ------------------------------------------------------------
  std::unique_ptr<TVARNEXBuffer> NewBuffer() override;
  [[noreturn]] void RaiseCorruptError() const override;
  void CheckTableFull() override;
  void IncIOBlocksUsed() override;
  std::int32_t GetMaxBuffers() const override;
  std::int32_t GetReadAheadBuffers() const override;
  std::uint32_t IOBlockSize() const override { return FHeader.RecordLength; }
  std::uint32_t BufferSize() const override { return FHeader.RecordLength; }
  std::int64_t HeaderSize() const override {
    return TableFileHeaderSize + std::int64_t{768} * FHeader.FieldCount;
  }
  std::int32_t IOBlocksUsed() const override { return FHeader.NextEndingRecord - 1; }
  std::int32_t LastUpdateStamp() const override { return FHeader.Start.UpdateStamp; }
  int MRUBuffers() const override { return 4; }
  std::int32_t BufferExpand() const override { return 64; }
  std::int32_t GetReadAheadCount(TVARNEXCursorServices* Cursor, int Direction) override;

  // ---- Header --------------------------------------------------------------------------
  void ReadHeader() override;
  bool WriteHeader(bool ForceHeader) override;
  void UpdateHeaderStamp() override;
  // Empties the table; the definitions stay. The next WriteHeader stores stamp 1.
  void ClearHeader() override;
  // Raises 15878 for a locale that is not installed, 8961 for any other finding.
  void CheckHeader() override;
  // The checks of CheckHeader as log lines through Cursor; in repair mode each finding is
  // fixed. True when nothing was found.
  bool RepairHeader(TVARNEXCursorServices* Cursor, bool VerifyOnly) override;
  bool CheckForChanges() override;
  const TVARNEXDataHeader& GetHeader() const { return FHeader; }

  // ---- Field definitions ---------------------------------------------------------------
  // Replaces every definition (offsets as given) and derives FieldCount, BlobFieldCount and
  // RecordLength: 9498 at the 257th blob field, 9477 above 65534 bytes.
  void SetFieldDefinitions(const std::vector<TVARNEXFieldDefinition>& Definitions);
  void ReadFieldDefinitions();
  // Only when changed; true when it wrote.
  bool WriteFieldDefinitions();
  void FreeFieldDefinitions();
  bool FieldsAreDirty() const { return FFieldsAreDirty; }
  // Changes with every change of the definitions (read, set, updated, freed, repaired).
  std::uint64_t DefinitionGeneration() const { return FDefinitionGeneration; }
  // 1-based; -1 and -2 give the RecordID and RecordHash pseudo fields; nullptr when absent.
  TVARNEXFieldDefinition* GetFieldDefinitionByPos(int Position);
  // Sets the definition's FieldPos; nullptr when absent.
  TVARNEXFieldDefinition* GetFieldDefinitionByNumber(std::uint16_t Number);
  // Case-insensitive; "RecordID" and "RecordHash" give the pseudo fields.
  TVARNEXFieldDefinition* GetFieldDefinitionByName(const std::string& Name);
  // 65535 and 65534 for the pseudo names; 0 when absent.
  std::uint16_t GetFieldNumber(const std::string& Name);
  // Replaces FieldNum, FieldName, SubType, Description, Required, Minimum, Maximum, Default.
  void UpdateFieldDefinitionByPos(int Position, const TVARNEXFieldDefinition& Definition);

  // ---- Header values (setters mark the header dirty when the value changes) -------------
  std::int32_t RecordCount() const { return FHeader.RecordCount; }
  void SetRecordCount(std::int32_t Value) {
    MarkDirtyIf(FHeader.RecordCount != Value);
    FHeader.RecordCount = Value;
  }
  void IncRecordCount() { ++FHeader.RecordCount; FHeader.IsDirty = 1; }
  void DecRecordCount() { --FHeader.RecordCount; FHeader.IsDirty = 1; }
  std::uint16_t FieldCount() const { return FHeader.FieldCount; }
  std::uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
  std::uint16_t RecordLength() const { return FHeader.RecordLength; }
  std::int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
  std::int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
  std::uint32_t LocaleID() const { return FHeader.LocaleID; }
  std::uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
  std::uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
  std::uint8_t VersionNum() const { return FHeader.Start.VersionNum; }
  std::string Description() const { return FHeader.Description.Get(); }
  // Local date-time of the last header write.
  double LastUpdated() const { return FHeader.LastUpdated + LastUpdatedOffset; }
  bool Encrypted() const { return FHeader.Encrypted == 1; }
  bool HeaderIsDirty() const { return FHeader.IsDirty != 0; }
  std::int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(std::int32_t Value) {
    MarkDirtyIf(FHeader.LastRecordID != Value);
    FHeader.LastRecordID = Value;
  }
  std::int32_t GetNextRecordID();
  std::int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(std::int32_t Value) {
    MarkDirtyIf(FHeader.LastAutoIncID != Value);
    FHeader.LastAutoIncID = Value;
  }
  std::int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(std::int32_t Value) {
    MarkDirtyIf(FHeader.LastBlobSignature != Value);
    FHeader.LastBlobSignature = Value;
  }
  std::int32_t GetNextBlobSignature();
  // NextFreeRecord when the chain is not empty, else NextEndingRecord.
  std::int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(std::int32_t Value) {
    MarkDirtyIf(FHeader.NextFreeRecord != Value);
    FHeader.NextFreeRecord = Value;
  }
  // Description cut to 100 characters; Digest is 16 bytes (or null for zeros).
  void UpdateHeader(std::uint32_t LocaleID, std::uint16_t UserMajorVersion,
                    std::int32_t LastAutoIncID, std::int32_t BlobBlockSize,
                    std::int32_t IndexPageSize, const std::string& Description,
                    const std::uint8_t* Digest, bool Encrypted, std::uint16_t UserMinorVersion);

  // Remote tables: the header and definitions as the server sent them.
  void UnpackStaticTableInfo(const TVARNEXDataHeader& Header, const std::vector<TVARNEXFieldDefinition>& Fields);
  // Remote tables: the values that change while the table is open (LastUpdated as a local
  // date-time).
  void SetVariableTableInfo(std::int32_t RecordsUsed, std::int32_t LastAutoIncID, double LastUpdated,
                            std::int32_t RecordCount);

  // Set before OpenFile when the table is opened to check or repair it: the sizes in the header
  // are then left to RepairHeader instead of failing the open.
  bool OpenForRepair = false;

  // ---- Byte-range locks ------------------------------------------------------------------
  bool LockRecord(std::int32_t RecordNumber);
  bool UnlockRecord(std::int32_t RecordNumber);
  // Records First .. First + Count - 1, each locked on its own, with one call.
  bool UnlockRecords(std::int32_t First, std::int32_t Count);
  // Locks records First .. First + Count - 1 with one call, each as if locked on its own; all
  // or none.
  bool LockRecords(std::int32_t First, std::int32_t Count);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(std::int32_t Number);
  bool UnlockSemaphore(std::int32_t Number);

 private:
  enum class TCheckMode { Raise, Verify, Repair };
  // The header is packed: its fields are set by name, never through references.
  void MarkDirtyIf(bool Changed) {
    if (Changed) FHeader.IsDirty = 1;
  }
  bool CheckDefinitions(TCheckMode Mode, TVARNEXCursorServices* Cursor);
  void CheckSizes();
  void ResetHeader();

  TVARNEXDataHeader FHeader{};
  std::vector<TVARNEXFieldDefinition> FFields;
  std::uint64_t FDefinitionGeneration = NewDefinitionGeneration();
  TVARNEXFieldDefinition FRecordIDField{};
  TVARNEXFieldDefinition FRecordHashField{};
  bool FFieldsAreDirty = false;
};

}  // namespace varnex
