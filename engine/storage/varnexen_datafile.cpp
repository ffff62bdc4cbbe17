/*
 * Keeps the header, field definitions and record buffers of a table's data file, and turns record
 * numbers into byte-range locks. Opening reads and checks the header first, because its field
 * count, encryption flag and record length decide how the rest is read. Changes collect in memory
 * under two dirty flags, one for the header and one for the definitions, and reach the disk
 * through separate write calls. Records are numbered from 1, and the header holds both the head of
 * the free chain and the number just past the last slot. One checking routine serves for raising
 * errors, for verifying and for repairing.
 */
#include "engine/storage/varnexen_datafile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// ---- TVARNEXRecord -------------------------------------------------------------------------

TVARNEXRecord::TVARNEXRecord(TVARNEXDataFile* Owner) : TVARNEXBuffer(Owner), FDataFile(Owner) {}

// Offsets such as 1 and 5 are not aligned for a 32-bit integer, so the value is copied bytewise
// instead of being read through a cast pointer.
std::int32_t TVARNEXRecord::Load(std::size_t At) const {
  std::int32_t v;
  std::memcpy(&v, Buffer() + At, 4);
  return v;
}

void TVARNEXRecord::Store(std::size_t At, std::int32_t Value) { std::memcpy(Buffer() + At, &Value, 4); }

// The status is byte 0 of the record; the free link follows at 1, the ID at 5 and the 16-byte hash
// at 9.
void TVARNEXRecord::SetStatus(std::uint8_t Value) {
  Buffer()[0] = Value;
  IsDirty = true;
}

// The link means something only while the status is RecordFree, so a record in use reports 0, the
// same value the header uses for an empty free chain.
std::int32_t TVARNEXRecord::NextFreeNumber() const { return Status() == RecordFree ? Load(1) : 0; }

// The link is stored whatever the status is, but NextFreeNumber returns it only once the status is
// RecordFree.
void TVARNEXRecord::SetNextFreeNumber(std::int32_t Value) {
  Store(1, Value);
  IsDirty = true;
}

void TVARNEXRecord::SetID(std::int32_t Value) {
  Store(5, Value);
  IsDirty = true;
}

std::array<std::uint8_t, 16> TVARNEXRecord::Hash() const {
  std::array<std::uint8_t, 16> h;
  std::memcpy(h.data(), Buffer() + 9, 16);
  return h;
}

void TVARNEXRecord::SetHash(const std::array<std::uint8_t, 16>& Value) {
  std::memcpy(Buffer() + 9, Value.data(), 16);
  IsDirty = true;
}

// A buffer that is in use or holds unsaved changes must not be overwritten, so the incoming block
// is dropped in those cases. ReadFlag also causes one block to be dropped and is cleared in the
// same step, so it does not hold back a later read.
void TVARNEXRecord::Read(const std::uint8_t* ReadBuffer) {
  if (UseCount > 0 || IsDirty || ReadFlag) {
    ReadFlag = false;
    return;
  }
  std::memcpy(Buffer(), ReadBuffer, Size());
  TVARNEXTableFileOwner* owner = FDataFile->TableManager();
  // Decryption happens in place, so the cached record is held in plain form and the accessors can
  // read it directly.
  if (owner && owner->Encrypted()) owner->Decrypt(Buffer(), Size());
  IsDirty = false;
}

// Encryption is applied to the outgoing copy, after the memcpy. Encrypting Buffer() itself would
// leave the cached record unreadable for the accessors.
void TVARNEXRecord::Write(std::uint8_t* WriteBuffer) {
  std::memcpy(WriteBuffer, Buffer(), Size());
  TVARNEXTableFileOwner* owner = FDataFile->TableManager();
  if (owner && owner->Encrypted()) owner->Encrypt(WriteBuffer, Size());
  WriteFlag = false;
  IsDirty = false;
}

// ---- TVARNEXDataFile -----------------------------------------------------------------------

namespace {

// The fields of a definition that the data file keeps.
void CopyStoredFields(const TVARNEXFieldDefinition& From, TVARNEXFieldDefinition& To) {
  // Members not listed here, such as FieldPos and ExpressionField, keep what To already had, so
  // both callers pass a freshly made definition.
  To.FieldNum = From.FieldNum;
  To.FieldName = From.FieldName;  // an over-long name stays visible to the header checks
  To.Description.Set(From.Description.Get());
  To.DataType = From.DataType;
  To.SubType = From.SubType;
  To.Length = From.Length;
  To.Decimals = From.Decimals;
  To.DataSize = From.DataSize;
  To.DataDecimals = From.DataDecimals;
  To.Offset = From.Offset;
  To.Required = From.Required;
  To.CharCase = From.CharCase;
  To.Minimum.Set(From.Minimum.Get());
  To.Maximum.Set(From.Maximum.Get());
  To.Default.Set(From.Default.Get());
  To.Compression = From.Compression;
  To.Hidden = From.Hidden;
}

// These are the types for which the header check accepts a nonzero Length; for other known types
// it must be 0.
bool IsSizedType(std::uint8_t DataType) {
  return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

}  // namespace

// Sets up two built-in fields that are not part of FFields. Their offsets 5 and 9 must match the
// positions TVARNEXRecord uses for its ID and hash.
TVARNEXDataFile::TVARNEXDataFile(TVARNEXEngineManager* Engine, TVARNEXTableFileOwner* TableManager)
    : TVARNEXBufferedFile(Engine, TableManager) {
  FRecordIDField.FieldNum = RecordIDFieldNum;
  FRecordIDField.FieldName.Set("RecordID");
  FRecordIDField.DataType = dtInteger;
  FRecordIDField.DataSize = 4;
  FRecordIDField.Offset = 5;
  FRecordHashField.FieldNum = RecordHashFieldNum;
  FRecordHashField.FieldName.Set("RecordHash");
  FRecordHashField.DataType = dtBytes;
  FRecordHashField.SubType = 100;
  FRecordHashField.Length = 16;
  FRecordHashField.DataSize = 16;
  FRecordHashField.Offset = 9;
}

std::unique_ptr<TVARNEXBuffer> TVARNEXDataFile::NewBuffer() {
  return std::make_unique<TVARNEXRecord>(this);
}

void TVARNEXDataFile::RaiseCorruptError() const { RaiseFileError(VARNEX_FILECORRUPT); }

// The block count is clamped at 0 before the unsigned cast, since a negative count would turn into
// a huge number and report the table as full. Reaching the record limit raises the error, while
// the file size has to go beyond its limit.
void TVARNEXDataFile::CheckTableFull() {
  const TVARNEXEngineManager& e = *EngineManager();
  if (static_cast<std::uint32_t>(std::max(IOBlocksUsed(), 0)) >= e.MaximumNumRecords ||
      FileSize() > e.MaximumFileSize) {
    RaiseFileError(VARNEX_TABLEFULL);
  }
}

// NextEndingRecord is one past the last slot, so raising it by one adds a slot at the end of the
// file.
void TVARNEXDataFile::IncIOBlocksUsed() {
  ++FHeader.NextEndingRecord;
  FHeader.IsDirty = 1;
}

// The cache is limited by bytes and by count, and the smaller limit wins. With 65536 bytes and
// records of 1000 bytes, 65 buffers fit. A record length of 0, as after ResetHeader, would divide
// by zero, so the count limit is used alone. The result is at least 1 even if a single record
// exceeds the byte limit.
std::int32_t TVARNEXDataFile::GetMaxBuffers() const {
  const TVARNEXEngineManager& e = *EngineManager();
  std::uint32_t n = FHeader.RecordLength ? e.MaxDataBufferSize / FHeader.RecordLength
                                         : e.MaxDataBufferCount;
  n = std::min(n, e.MaxDataBufferCount);
  return static_cast<std::int32_t>(std::max<std::uint32_t>(n, 1));
}

// A quarter of the cache, so read-ahead cannot push out the whole of a larger cache: a capacity of
// 10 gives 2, and a capacity of 3 gives 1 rather than 0.
std::int32_t TVARNEXDataFile::GetReadAheadBuffers() const { return std::max(1, CacheCapacity() / 4); }

std::int32_t TVARNEXDataFile::GetReadAheadCount(TVARNEXCursorServices* Cursor, int Direction) {
  return Cursor ? Cursor->GetReadAheadCount(ReadAheadBuffers, Direction) : 1;
}

// The empty list gets a new generation number, as it does in the other methods that replace the
// definitions, so a number remembered from before no longer matches.
void TVARNEXDataFile::ResetHeader() {
  FHeader = TVARNEXDataHeader{};
  FFields.clear();
  FDefinitionGeneration = NewDefinitionGeneration();
}

// Sizes must lie in range and be multiples of 8; a record length of 100 fails because it leaves 4.
// The BLOB block size counts only if the table has BLOB fields. NextEndingRecord is 1 for an empty
// table, so a smaller value is corrupt.
void TVARNEXDataFile::CheckSizes() {
  const TVARNEXDataHeader& h = FHeader;
  const bool recordOk = h.RecordLength >= MinRecordLength && h.RecordLength <= MaxRecordLength &&
                        h.RecordLength % 8 == 0;
  const bool pageOk = h.IndexPageSize >= MinIndexPageSize && h.IndexPageSize <= MaxIndexPageSize &&
                      h.IndexPageSize % 8 == 0;
  const bool blobOk = h.BlobFieldCount == 0 ||
                      (h.BlobBlockSize >= MinBlobBlockSize && h.BlobBlockSize <= MaxBlobBlockSize &&
                       h.BlobBlockSize % 8 == 0);
  if (!recordOk || !pageOk || !blobOk || h.NextEndingRecord < 1) RaiseFileError(VARNEX_HEADERCORRUPT);
}

// A known but older version is reported as old, while a newer or unknown one counts as a bad
// signature. The signature is compared only after the version has passed.
void CheckTableFileStart(const TVARNEXEngineFile& File, const TVARNEXFileHeaderStart& Start) {
  const std::uint8_t version = Start.VersionNum;
  if (version != TableFileVersion) {
    File.RaiseFileError(TVARNEXEngineManager::ValidVersion(version) && version < TableFileVersion
                            ? VARNEX_OLDVERSION
                            : VARNEX_BADSIGNATURE);
  }
  if (std::memcmp(Start.FileSignature, File.EngineManager()->SignatureDigest().data(), 16) != 0) {
    // A file that carries the digest of the default signature is accepted too, even when the
    // engine has been given another signature. That digest is computed only if the first
    // comparison fails.
    TMD5Digest def;
    MD5String(DefaultEngineSignature, def);
    if (std::memcmp(Start.FileSignature, &def, 16) != 0) File.RaiseFileError(VARNEX_BADSIGNATURE);
  }
}

// The steps depend on each other: the header must be read before its values are checked, and
// checked before they are used. If a step raises, the guard closes the file again, so a failed
// open does not leave it half open.
void TVARNEXDataFile::OpenFile() {
  TVARNEXBufferedFile::OpenFile();
  auto closeFile = OnFailure([&] { CloseFile(); });
  ResetHeader();
  ReadHeader();
  CheckTableFileStart(*this, FHeader.Start);
  // This limit holds in repair mode as well, because FieldCount decides how many bytes
  // ReadFieldDefinitions allocates and reads.
  if (FHeader.FieldCount > MaxTableFields) RaiseFileError(VARNEX_HEADERCORRUPT);
  // A repair has to be able to open a table with damaged sizes, since RepairHeader works on the
  // open file.
  if (!OpenForRepair) CheckSizes();
  // The digest check comes before ReadFieldDefinitions, which is the first step here to decrypt
  // anything.
  if (FHeader.Encrypted == 1 && TableManager()) TableManager()->VerifyDigest(FHeader.Digest);
  ReadFieldDefinitions();
  InitializeBuffers();
}

// The new header exists only in memory at this point; the dirty flag makes the next WriteHeader
// store it. NextEndingRecord 1 stands for no records.
void TVARNEXDataFile::CreateFile() {
  TVARNEXBufferedFile::CreateFile();
  ResetHeader();
  FHeader.Start.VersionNum = TableFileVersion;
  std::memcpy(FHeader.Start.FileSignature, EngineManager()->SignatureDigest().data(), 16);
  FHeader.NextEndingRecord = 1;
  FHeader.IsDirty = 1;
}

void TVARNEXDataFile::CloseFile() {
  FreeFieldDefinitions();
  TVARNEXBufferedFile::CloseFile();
}

// The whole header in memory is replaced, so unsaved changes to it are lost. IsDirty is part of
// the stored image and is therefore reset after the read.
void TVARNEXDataFile::ReadHeader() {
  ReadAt(0, &FHeader, sizeof FHeader, false);
  FHeader.IsDirty = 0;
}

// Returns whether a write took place. The stamp goes up with each write, which is how
// CheckForChanges in another user of the file notices it.
bool TVARNEXDataFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  ++FHeader.Start.UpdateStamp;
  FHeader.LastUpdated = LocalNow() - LastUpdatedOffset;
  // Cleared before the write because the flag is part of the bytes written. If the write raises,
  // the guard sets it again so that the change is not forgotten; the raised stamp stays.
  FHeader.IsDirty = 0;
  {
    auto stayDirty = OnFailure([&] { FHeader.IsDirty = 1; });
    WriteAt(0, &FHeader, sizeof FHeader);
  }
  return true;
}

// Marks a change without writing it. The later WriteHeader raises the stamp once more, so a stamp
// of 7 becomes 8 here and 9 on disk.
void TVARNEXDataFile::UpdateHeaderStamp() {
  ++FHeader.Start.UpdateStamp;
  FHeader.IsDirty = 1;
  if (TableManager()) TableManager()->SetWrittenTo();
}

// Any difference counts, not just a higher stamp, because ClearHeader sets the stamp back to 0.
// The header is replaced by the one on disk, so pending header changes must be written first; the
// field definitions are not read again.
bool TVARNEXDataFile::CheckForChanges() {
  const std::int32_t stamp = FHeader.Start.UpdateStamp;
  ReadHeader();
  return FHeader.Start.UpdateStamp != stamp;
}

void TVARNEXDataFile::ClearHeader() {
  // Blocks cached from before would otherwise be written past the new end.
  FreeBuffers();
  TVARNEXBufferedFile::ClearHeader();
  // Only the values that describe the contents are reset here. Record length, field count and
  // definitions stay, so the emptied table keeps its structure.
  FHeader.Start.UpdateStamp = 0;
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  FHeader.IsDirty = 1;
}

// ---- Field definitions ---------------------------------------------------------------------

void TVARNEXDataFile::SetFieldDefinitions(const std::vector<TVARNEXFieldDefinition>& Definitions) {
  // The limits are checked before anything is assigned, so a definition list that is refused
  // leaves the present one and the header untouched.
  if (Definitions.size() > MaxTableFields) RaiseFileError(VARNEX_FLDLIMIT);
  std::uint16_t blobs = 0;
  std::uint32_t size = RecordDataOffset;
  for (const TVARNEXFieldDefinition& d : Definitions) {
    if (d.DataType == dtBlob && ++blobs > MaxBlobFields) RaiseFileError(VARNEX_BLOBLIMIT);
    // Each stored field takes one byte more than its data: fields of 4 and 20 bytes add 5 and 21,
    // together 26 bytes after RecordDataOffset. Expression fields take no room in the record.
    if (!d.ExpressionField) size += d.DataSize + 1u;
  }
  // CheckSizes accepts only multiples of 8, so a sum of 51 becomes 56. The limit is tested after
  // rounding, because rounding can push the size over it.
  size = static_cast<std::uint32_t>(RoundUpToMultiple(size, 8));
  if (size > MaxRecordLength) RaiseFileError(VARNEX_RECTOOBIG);
  FFields = Definitions;
  FHeader.FieldCount = static_cast<std::uint16_t>(Definitions.size());
  FHeader.BlobFieldCount = blobs;
  FHeader.RecordLength = static_cast<std::uint16_t>(size);
  FHeader.IsDirty = 1;
  FFieldsAreDirty = true;
  FDefinitionGeneration = NewDefinitionGeneration();
}

void TVARNEXDataFile::ReadFieldDefinitions() {
  // Each definition fills a slot of 768 bytes after the header, so 3 fields take 2304. The area is
  // decrypted as one piece, just as WriteFieldDefinitions encrypts it, and not slot by slot.
  const std::size_t bytes = std::size_t{768} * FHeader.FieldCount;
  std::vector<std::uint8_t> area(bytes);
  if (bytes) ReadAt(TableFileHeaderSize, area.data(), static_cast<std::int32_t>(bytes), false);
  if (FHeader.Encrypted == 1 && TableManager() && bytes) TableManager()->Decrypt(area.data(), bytes);
  FFields.assign(FHeader.FieldCount, TVARNEXFieldDefinition{});
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    // The raw slot goes into a temporary, and only the kept members are passed on; the others
    // start with their defaults instead of bytes from the file.
    TVARNEXFieldDefinition stored;
    std::memcpy(&stored, area.data() + i * 768, 768);
    CopyStoredFields(stored, FFields[i]);
  }
  FFieldsAreDirty = false;
  FDefinitionGeneration = NewDefinitionGeneration();
}

// Returns false if nothing had changed. The dirty flag is cleared last, so a write or flush that
// raises leaves the definitions marked for another try.
bool TVARNEXDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  const std::size_t bytes = std::size_t{768} * FFields.size();
  std::vector<std::uint8_t> area(bytes);
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    // Starting from a fresh definition keeps members used only in memory, such as FieldPos, from
    // being written with their current values.
    TVARNEXFieldDefinition stored{};
    CopyStoredFields(FFields[i], stored);
    std::memcpy(area.data() + i * 768, &stored, 768);
  }
  if (FHeader.Encrypted == 1 && TableManager() && bytes) TableManager()->Encrypt(area.data(), bytes);
  if (bytes) WriteAt(TableFileHeaderSize, area.data(), static_cast<std::int32_t>(bytes));
  if (TableManager() && TableManager()->ForceBufferFlush()) Flush();
  FFieldsAreDirty = false;
  return true;
}

void TVARNEXDataFile::FreeFieldDefinitions() {
  FFields.clear();
  FDefinitionGeneration = NewDefinitionGeneration();
}

// Positions count from 1, with -1 and -2 for the built-in fields; other values outside the list
// give null. The pointer leads into FFields and must not be kept once the definitions are replaced
// or freed.
TVARNEXFieldDefinition* TVARNEXDataFile::GetFieldDefinitionByPos(int Position) {
  if (Position == -1) return &FRecordIDField;
  if (Position == -2) return &FRecordHashField;
  if (Position < 1 || Position > static_cast<int>(FFields.size())) return nullptr;
  return &FFields[static_cast<std::size_t>(Position - 1)];
}

// FieldPos is not stored in the file, so it is filled in on a hit: the entry at index 0 gets
// position 1.
TVARNEXFieldDefinition* TVARNEXDataFile::GetFieldDefinitionByNumber(std::uint16_t Number) {
  if (Number == RecordIDFieldNum) return &FRecordIDField;
  if (Number == RecordHashFieldNum) return &FRecordHashField;
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    if (FFields[i].FieldNum == Number) {
      FFields[i].FieldPos = static_cast<std::uint16_t>(i + 1);
      return &FFields[i];
    }
  }
  return nullptr;
}

// The built-in names are tried first, so a table field with one of these names cannot be found by
// name.
TVARNEXFieldDefinition* TVARNEXDataFile::GetFieldDefinitionByName(const std::string& Name) {
  if (SameTextValues(Name, "RecordID")) return &FRecordIDField;
  if (SameTextValues(Name, "RecordHash")) return &FRecordHashField;
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    if (SameTextValues(FFields[i].FieldName.Get(), Name)) {
      FFields[i].FieldPos = static_cast<std::uint16_t>(i + 1);
      return &FFields[i];
    }
  }
  return nullptr;
}

// An unknown name gives 0, so callers have to test for 0 before using the number.
std::uint16_t TVARNEXDataFile::GetFieldNumber(const std::string& Name) {
  const TVARNEXFieldDefinition* d = GetFieldDefinitionByName(Name);
  return d ? d->FieldNum : 0;
}

// Changes only members that leave the record layout alone: type, length, data size and offset
// stay, so the record length still holds. A position outside the list, including the built-in -1
// and -2, is ignored without an error.
void TVARNEXDataFile::UpdateFieldDefinitionByPos(int Position, const TVARNEXFieldDefinition& From) {
  if (Position < 1 || Position > static_cast<int>(FFields.size())) return;
  TVARNEXFieldDefinition& d = FFields[static_cast<std::size_t>(Position - 1)];
  d.FieldNum = From.FieldNum;
  d.FieldName = From.FieldName;
  d.SubType = From.SubType;
  d.Description = From.Description;
  d.Required = From.Required;
  d.Minimum = From.Minimum;
  d.Maximum = From.Maximum;
  d.Default = From.Default;
  FFieldsAreDirty = true;
  FDefinitionGeneration = NewDefinitionGeneration();
}

// ---- Header values -------------------------------------------------------------------------

std::int32_t TVARNEXDataFile::GetNextRecordID() {
  // The ID is used up at once, even if the caller then stores no record. It is kept only in memory
  // until WriteHeader, so the header has to be written for the number not to be given out again
  // after a reread.
  FHeader.LastRecordID = NextIDValue(FHeader.LastRecordID);
  FHeader.IsDirty = 1;
  return FHeader.LastRecordID;
}

std::int32_t TVARNEXDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = NextIDValue(FHeader.LastBlobSignature);
  FHeader.IsDirty = 1;
  return FHeader.LastBlobSignature;
}

std::int32_t TVARNEXDataFile::GetNextFreeRecordNumber() const {
  // Freed slots are reused before the file grows. With an empty free chain and NextEndingRecord
  // 11, the answer is 11. Nothing is reserved here: two calls in a row return the same number.
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TVARNEXDataFile::UpdateHeader(std::uint32_t ALocaleID, std::uint16_t AUserMajorVersion,
                                   std::int32_t ALastAutoIncID, std::int32_t ABlobBlockSize,
                                   std::int32_t AIndexPageSize, const std::string& ADescription,
                                   const std::uint8_t* ADigest, bool AEncrypted,
                                   std::uint16_t AUserMinorVersion) {
  FHeader.LocaleID = ALocaleID;
  FHeader.UserMajorVersion = AUserMajorVersion;
  FHeader.LastAutoIncID = ALastAutoIncID;
  FHeader.BlobBlockSize = ABlobBlockSize;
  FHeader.IndexPageSize = AIndexPageSize;
  FHeader.Description.Set(ADescription);
  if (ADigest) std::memcpy(FHeader.Digest, ADigest, 16); else std::memset(FHeader.Digest, 0, 16);
  FHeader.Encrypted = AEncrypted ? 1 : 0;
  FHeader.UserMinorVersion = AUserMinorVersion;
  FHeader.IsDirty = 1;
}

void TVARNEXDataFile::UnpackStaticTableInfo(const TVARNEXDataHeader& Header,
                                            const std::vector<TVARNEXFieldDefinition>& Fields) {
  // Takes header and definitions from the caller instead of the disk and marks both as unchanged,
  // so they are not written back just for having been unpacked.
  FHeader = Header;
  FHeader.IsDirty = 0;
  FFields = Fields;
  // The list must be as long as FieldCount says; missing entries are filled with default
  // definitions and surplus ones dropped.
  FFields.resize(FHeader.FieldCount);
  FFieldsAreDirty = false;
  FDefinitionGeneration = NewDefinitionGeneration();
}

void TVARNEXDataFile::SetVariableTableInfo(std::int32_t RecordsUsed, std::int32_t ALastAutoIncID,
                                           double ALastUpdated, std::int32_t ARecordCount) {
  // 10 records in use make 11 the next slot. The header is not marked dirty here, so these values
  // alone do not cause a write.
  FHeader.NextEndingRecord = RecordsUsed + 1;
  FHeader.LastAutoIncID = ALastAutoIncID;
  FHeader.LastUpdated = ALastUpdated - LastUpdatedOffset;
  FHeader.RecordCount = ARecordCount;
}

// ---- Byte-range locks ----------------------------------------------------------------------

bool TVARNEXDataFile::LockRecord(std::int32_t N) {
  return LockRegion(true, EngineManager()->LockLayout().RecordLockByte - N, 1);
}

bool TVARNEXDataFile::UnlockRecord(std::int32_t N) {
  return LockRegion(false, EngineManager()->LockLayout().RecordLockByte - N, 1);
}

bool TVARNEXDataFile::UnlockRecords(std::int32_t First, std::int32_t Count) {
  // Record N sits at RecordLockByte - N: the run's last record has the lowest byte.
  if (!IsOpen() || !BaseFile() || Count <= 0) return false;
  // Computed in 64 bits so that a high First plus Count cannot overflow. For First 5 and Count 3
  // the last record is 7, and the run covers the bytes from RecordLockByte - 7 up to
  // RecordLockByte - 5.
  const std::int64_t last = std::int64_t(First) + (Count - 1);
  return BaseFile()->UnlockAdjacent(EngineManager()->LockLayout().RecordLockByte - last, Count);
}

bool TVARNEXDataFile::LockRecords(std::int32_t First, std::int32_t Count) {
  // An empty run returns false, the same as a lock that failed, so callers should not pass a count
  // of 0 and expect success.
  if (!IsOpen() || !BaseFile() || Count <= 0) return false;
  const std::int64_t last = std::int64_t(First) + (Count - 1);
  return BaseFile()->LockAdjacent(EngineManager()->LockLayout().RecordLockByte - last, Count);
}

// Locks the bytes that belong to records 1 to RecordLockRange in one piece, so it collides with a
// lock on any single one of these records.
bool TVARNEXDataFile::LockTable() {
  const TVARNEXLockLayout& l = EngineManager()->LockLayout();
  return LockRegion(true, l.RecordLockByte - l.RecordLockRange, l.RecordLockRange);
}

bool TVARNEXDataFile::UnlockTable() {
  const TVARNEXLockLayout& l = EngineManager()->LockLayout();
  return LockRegion(false, l.RecordLockByte - l.RecordLockRange, l.RecordLockRange);
}

// Semaphores count down from a base byte of their own, in the same way as records.
bool TVARNEXDataFile::LockSemaphore(std::int32_t N) {
  return LockRegion(true, EngineManager()->LockLayout().SemaphoreLockByte - N, 1);
}

bool TVARNEXDataFile::UnlockSemaphore(std::int32_t N) {
  return LockRegion(false, EngineManager()->LockLayout().SemaphoreLockByte - N, 1);
}

// ---- Header checks -------------------------------------------------------------------------

void TVARNEXDataFile::CheckHeader() {
  // A LocaleID of 0 is accepted without asking the engine.
  if (FHeader.LocaleID != 0 && !EngineManager()->IsValidLocale(FHeader.LocaleID)) {
    RaiseFileError(VARNEX_CANNOTLOADLDDRV);
  }
  CheckDefinitions(TCheckMode::Raise, nullptr);
}

bool TVARNEXDataFile::RepairHeader(TVARNEXCursorServices* Cursor, bool VerifyOnly) {
  return CheckDefinitions(VerifyOnly ? TCheckMode::Verify : TCheckMode::Repair, Cursor);
}

// Raise stops at the first finding, Verify only logs, and Repair fixes what it can. The result
// tells whether nothing was found, so a repair returns false even if every finding was fixed;
// another pass is needed to confirm the table.
bool TVARNEXDataFile::CheckDefinitions(TCheckMode Mode, TVARNEXCursorServices* Cursor) {
  bool valid = true;
  // One finding: raised, logged, or fixed and logged.
  auto finding = [&](const std::string& text, auto&& fix) {
    valid = false;
    if (Mode == TCheckMode::Raise) RaiseFileError(VARNEX_HEADERCORRUPT);
    std::string line = text;
    if (Mode == TCheckMode::Repair) {
      fix();
      line += ", error fixed";
    }
    if (Cursor) Cursor->DoLog(line);
  };
  // For damage whose right value cannot be worked out from the rest of the header. Repair logs it
  // and goes on, so the field stays as it is.
  auto unfixable = [&](const std::string& text) {
    valid = false;
    if (Mode == TCheckMode::Raise) RaiseFileError(VARNEX_HEADERCORRUPT);
    if (Cursor) Cursor->DoLog(Mode == TCheckMode::Repair ? text + ", error cannot be fixed" : text);
  };
  auto cut60 = [](const std::string& s) { return s.substr(0, 60); };

  std::uint32_t offset = RecordDataOffset;
  for (std::size_t p = 0; p < FFields.size(); ++p) {
    const int i = static_cast<int>(p + 1);
    const std::string n = std::to_string(i);
    // Checks and fixes work on a copy, which lets Verify leave FFields alone. Data size and
    // decimals are derived anew; a wrong stored size is not logged itself but can show up as a
    // wrong offset or record length.
    TVARNEXFieldDefinition w = FFields[p];
    SetFieldDataSize(w);
    SetFieldDataDecimals(w);

    if (w.FieldName.Len == 0) {
      finding("Invalid field name (blank) for field # " + n + " in table header",
              [&] { w.FieldName.Set("Repaired_Fld" + n); });
    } else if (!IsIdentStartChar(w.FieldName.Text[0])) {
      finding("Invalid field name (first character) for field " + w.FieldName.Get() + " in table header",
              [&] { w.FieldName.Set(cut60("_" + w.FieldName.Get())); });
    }
    if (w.FieldName.Len > 60) {
      finding("Invalid field name (too long) for field " + w.FieldName.Get() + " in table header",
              [&] { w.FieldName.Set(w.FieldName.Get()); });
    }
    // Only earlier fields are compared, so the first holder of a name keeps it. In a repair those
    // entries already carry their repaired names.
    for (std::size_t q = 0; q < p; ++q) {
      if (SameTextValues(TrimText(FFields[q].FieldName.Get()), w.FieldName.Get())) {
        finding("Invalid field name (duplicate) for field " + w.FieldName.Get() + " in table header",
                [&] { w.FieldName.Set(cut60(n + w.FieldName.Get())); });
        break;
      }
    }
    if (Mode == TCheckMode::Raise) {
      for (std::size_t q = 0; q < p; ++q) {
        if (FFields[q].FieldNum == w.FieldNum) RaiseFileError(VARNEX_HEADERCORRUPT);
      }
    }
    const std::string name = w.FieldName.Get();
    if (w.DataType == 0) {
      unfixable("Invalid field data type (Unknown) for field " + name + " in table header");
    }
    if (IsSizedType(w.DataType)) {
      // Wide strings are limited to 256 and the other sized types to 512: a Length of 300 is cut
      // to 256 for a wide string but stays for a plain one.
      const std::uint16_t max = (w.DataType == dtString && w.SubType == stWideChar) ? 256 : 512;
      const std::string text = "Invalid field length for field " + name + " in table header (" +
                               std::to_string(w.Length) + ")";
      if (w.Length > max) {
        finding(text, [&] {
          w.Length = max;
          // The data size must follow the corrected length, because the offsets of the later
          // fields are added up from it.
          SetFieldDataSize(w);
        });
      } else if (w.Length == 0 && Mode != TCheckMode::Raise) {
        unfixable(text);
      }
    } else if (w.DataType != 0 && w.Length != 0) {
      finding("Invalid field length for field " + name + " in table header", [&] {
        w.Length = 0;
        SetFieldDataSize(w);
      });
    }
    // The entries point into the working copy, so clearing a text in the loop changes the
    // definition itself.
    struct {
      TVARNEXShortString<100>* text;
      const char* word;
    } literals[] = {{&w.Default, "default"}, {&w.Minimum, "minimum"}, {&w.Maximum, "maximum"}};
    for (auto& l : literals) {
      if (!IsValidFieldValueText(l.text->Get(), w.DataType)) {
        finding(std::string("Invalid ") + l.word + " value for field " + name + " in table header",
                [&] { l.text->Set(""); });
      }
    }
    if (w.DataType != dtBCD && w.Decimals != 0) {
      finding("Invalid field decimals for field " + name + " in table header", [&] {
        w.Decimals = 0;
        w.DataDecimals = 0;
      });
    }
    // Fields must follow each other without gaps: after a first field of 4 bytes at
    // RecordDataOffset, the second has to start 5 bytes further on.
    if (w.Offset != offset) {
      finding("Invalid field offset for field " + name + " in table header",
              [&] { w.Offset = static_cast<std::uint16_t>(offset); });
    }
    if (w.FieldNum != i) {
      finding("Invalid field number for field " + name + " in table header",
              [&] { w.FieldNum = static_cast<std::uint16_t>(i); });
    }
    offset += w.DataSize + 1u;
    // Stored within the loop so that the duplicate check for later fields sees this result. Raise
    // mode gets here only if the field passed, and then stores the freshly derived sizes.
    if (Mode != TCheckMode::Verify) {
      FFields[p] = w;
      FDefinitionGeneration = NewDefinitionGeneration();
    }
  }

  const std::int64_t computed = RoundUpToMultiple(offset, 8);
  if (computed != FHeader.RecordLength) {
    finding("Invalid physical record length in table header", [&] {
      FHeader.RecordLength = static_cast<std::uint16_t>(std::min<std::int64_t>(computed, MaxRecordLength));
    });
  }
  const std::int64_t length = FHeader.RecordLength;
  // A damaged record length leaves nothing to measure the file by.
  if (length > 0 && length % 8 == 0) {
    const std::int64_t h = HeaderSize();
    std::int64_t s = GetSize();
    // With records of 56 bytes and 130 bytes after the header, 18 bytes are left over. Repair cuts
    // them off, leaving 2 slots, for which NextEndingRecord must be 3.
    if (s > h && (s - h) % length != 0) {
      const std::int64_t rest = (s - h) % length;
      finding("Physical records not aligned on even record size boundaries", [&] {
        CutFileAt(s - rest);
        // Keeps the local size in step with the shortened file for the slot count below.
        s -= rest;
      });
    }
    const std::int64_t slots = s > h ? (s - h) / length : 0;
    if (slots + 1 != FHeader.NextEndingRecord) {
      finding("Physical record count not correct",
              [&] { FHeader.NextEndingRecord = static_cast<std::int32_t>(slots + 1); });
    }
    // 0 stands for an empty free chain; a link past the last slot would lead outside the file.
    if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > slots) {
      finding("Invalid next free record pointer", [&] { FHeader.NextFreeRecord = 0; });
    }
  }
  if (Mode != TCheckMode::Raise) {
    const auto blobs = static_cast<std::uint16_t>(std::count_if(
        FFields.begin(), FFields.end(), [](const TVARNEXFieldDefinition& d) { return d.DataType == dtBlob; }));
    if (blobs != FHeader.BlobFieldCount) {
      finding("Invalid BLOB field count in table header", [&] { FHeader.BlobFieldCount = blobs; });
    }
  }
  // The free chain is dropped even if its head looked valid, so new records go to the end of the
  // file until a chain is built again. The repaired values are only in memory; WriteHeader and
  // WriteFieldDefinitions have to follow to store them.
  if (Mode == TCheckMode::Repair) {
    FHeader.Start.VersionNum = TableFileVersion;
    FHeader.NextFreeRecord = 0;
    FHeader.IsDirty = 1;
    FFieldsAreDirty = true;
  }
  return valid;
}

}  // namespace varnex
