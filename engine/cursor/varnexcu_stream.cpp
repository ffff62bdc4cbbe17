// Table streams: a cursor's records and a description of its fields in one memory buffer.
//
// Layout (integers little-endian):
//
// | offset | size | content                                                        |
// |--------|------|----------------------------------------------------------------|
// |   0    |  16  | MD5 digest of the engine signature text                        |
// |  16    |  8   | engine version (signed), written as 44900                      |
// |  24    |  2   | field count N (at most 1024)                                   |
// |  26    |      | N descriptions: type (1), size (2; 1 below version 40200),     |
// |        |      | decimals (1), name length n (1), name (n bytes)                |
//
// Then the records to the end of the buffer. In modes 1 and 2 each starts with a header:
// record number (4), record ID (4), record hash (16; none below version 41800), status (1:
// 0 unchanged, 1 deleted, other values changed). Then one value per described field: a
// presence byte (1 = value follows), then for a blob a 4-byte length L and L bytes, for any
// other type exactly the described size of stored bytes.
//
// The loader treats the buffer as outside data: every read is checked against the bytes left,
// blob lengths and stored sizes are checked before use, and the whole stream is read through
// once before the first record is added, so a damaged stream (11312) or an unknown field name
// (9985) leaves the table as it was.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"

namespace varnex {

namespace {

constexpr std::int64_t StreamVersion = 44900;
constexpr std::int64_t WordSizesVersion = 40200;
constexpr std::int64_t HashVersion = 41800;
constexpr std::uint16_t MaxStreamFields = 1024;
constexpr std::size_t StagingSize = 65536;

const char* const MsgSignature = "Invalid signature in stream data";
const char* const MsgVersion = "Invalid engine version number in stream data";
const char* const MsgFieldCount = "Invalid field count in stream data";
const char* const MsgFieldDefinitions = "Invalid field definitions in stream data";
const char* const MsgRecordHeader = "Invalid record header in stream data";
const char* const MsgNullByte = "Invalid NULL byte in stream data";
const char* const MsgDataValue = "Invalid data value in stream data";
const char* const MsgBlobSize = "Invalid BLOB field size in stream data";
const char* const MsgBlobData = "Invalid BLOB data value in stream data";

// Appends through a staging buffer; blob contents go straight to the destination.
class TStreamWriter {
 public:
  explicit TStreamWriter(std::vector<std::uint8_t>& Dest) : dest_(Dest) { staging_.reserve(StagingSize); }
  void Put(const void* Data, std::size_t Size) {
    if (staging_.size() + Size > StagingSize) Flush();
    if (Size > StagingSize) {
      Direct(Data, Size);
      return;
    }
    const auto* p = static_cast<const std::uint8_t*>(Data);
    staging_.insert(staging_.end(), p, p + Size);
  }
  template <typename T>
  void Value(T V) {
    Put(&V, sizeof V);
  }
  void Direct(const void* Data, std::size_t Size) {
    Flush();
    const auto* p = static_cast<const std::uint8_t*>(Data);
    dest_.insert(dest_.end(), p, p + Size);
  }
  void Flush() {
    dest_.insert(dest_.end(), staging_.begin(), staging_.end());
    staging_.clear();
  }

 private:
  std::vector<std::uint8_t>& dest_;
  std::vector<std::uint8_t> staging_;
};

// One field as the stream describes it, and where its values go in this table.
struct TStreamField {
  std::uint8_t DataType = 0;
  std::uint16_t DataSize = 0;
  std::uint8_t DataDecimals = 0;
  std::string Name;
  const TVARNEXFieldDefinition* Target = nullptr;
};

// Strings and byte fields hold at most the conversion buffer (the longest string and its
// zero); every other type has its one size.
bool PlausibleStoredSize(std::uint8_t DataType, std::uint16_t DataSize) {
  if (DataType == dtBlob) return true;
  if (DataType == dtString || DataType == dtBytes || DataType == dtVarBytes)
    return DataSize >= 1 && DataSize <= kConvertBufferSize;
  TVARNEXFieldDefinition d{};
  d.DataType = DataType;
  SetFieldDataSize(d);
  return d.DataSize != 0 && d.DataSize == DataSize;
}

// Progress whenever the whole percentage grew by the session's step; 100 at the end.
struct TProgress {
  const std::function<void(std::uint16_t)>* Callback;
  int Step, Reported = 0;
  void Report(std::int64_t Done, std::int64_t Total) {
    if (!*Callback || Total <= 0) return;
    const int percent = static_cast<int>(std::min<std::int64_t>(100, Done * 100 / Total));
    if (percent >= Reported + Step) {
      Reported = percent;
      (*Callback)(static_cast<std::uint16_t>(percent));
    }
  }
  void Finish() {
    if (*Callback) (*Callback)(100);
  }
};

// Mode 2 reads and writes in physical order without the range; the active index, the range
// and the filter state come back afterwards.
class TPhysicalOrder {
 public:
  TPhysicalOrder(TVARNEXCursor& C, bool On)
      : c_(C), on_(On), index_(C.IndexPos()), range_(C.RangeInEffect), filters_(C.FiltersInEffect),
        begin_(C.BeginBuffer), end_(C.EndBuffer) {
    if (on_) c_.SetIndexPos(PhysicalOrderPosition);
  }
  void Restore() {
    if (!on_) return;
    c_.SetIndexPos(index_);
    if (range_) {
      c_.BeginBuffer = begin_;
      c_.EndBuffer = end_;
      c_.ActivateRange();
    }
    c_.FiltersInEffect = filters_;
  }

 private:
  TVARNEXCursor& c_;
  bool on_;
  std::uint8_t index_;
  bool range_, filters_;
  std::array<std::uint8_t, MaxKeyDataSize> begin_, end_;
};

}  // namespace

std::uint32_t TVARNEXCursor::SaveToStream(std::vector<std::uint8_t>& DestBuffer, std::uint8_t Mode,
                                          bool SendProgress) {
  (void)SendProgress;  // only a server sends progress on
  DestBuffer.clear();
  if (IsRemote()) RemoteNotBuilt(590);
  TPhysicalOrder order(*this, Mode == 2);
  TVARNEXScopeGuard restore([&] { order.Restore(); });

  TStreamWriter out(DestBuffer);
  const auto& digest = DatabaseManager->EngineManager()->SignatureDigest();
  out.Put(digest.data(), digest.size());
  out.Value<std::int64_t>(StreamVersion);
  // Hidden fields stay out of the stream.
  std::vector<const TVARNEXFieldDefinition*> described;
  for (std::uint16_t pos = 1; pos <= FFieldCount; ++pos)
    if (!GetFieldDefinitionByPos(pos)->Hidden) described.push_back(GetFieldDefinitionByPos(pos));
  out.Value<std::uint16_t>(static_cast<std::uint16_t>(described.size()));
  for (const TVARNEXFieldDefinition* field : described) {
    const TVARNEXFieldDefinition& d = *field;
    out.Value<std::uint8_t>(d.DataType);
    out.Value<std::uint16_t>(d.DataSize);
    out.Value<std::uint8_t>(d.DataDecimals);
    const std::string name = d.FieldName.Get();
    out.Value<std::uint8_t>(static_cast<std::uint8_t>(name.size()));
    out.Put(name.data(), name.size());
  }

  std::vector<std::uint8_t> r(std::max(FRecordSize, PhysicalRecordSize()));
  std::vector<std::uint8_t> value, contents;
  TProgress progress{&OnProgress, std::max<int>(1, ProgressPercent())};
  auto writeRecord = [&](std::int32_t Number, bool Header, bool Deleted) {
    if (Header) {
      out.Value<std::int32_t>(Number);
      out.Value<std::int32_t>(GetRecordID(r.data()));
      const TMD5Digest hash = GetRecordHash(r.data());
      out.Put(&hash, sizeof hash);
      out.Value<std::uint8_t>(GetRecordStatus(r.data()));
    }
    for (const TVARNEXFieldDefinition* field : described) {
      const TVARNEXFieldDefinition& d = *field;
      const bool present = r[d.Offset] != 0;
      if (d.DataType == dtBlob) {
        // A deleted record's chains were emptied with it.
        if (!present || Deleted) {
          out.Value<std::uint8_t>(0);
          continue;
        }
        const std::uint32_t size = OpenBlob(d.FieldNum, r.data(), 1);
        contents.assign(size, 0);
        {
          auto free = OnFailure([&] { FreeBlob(d.FieldNum, r.data()); });
          if (size) GetBlob(d.FieldNum, r.data(), 0, contents.data(), size);
        }
        FreeBlob(d.FieldNum, r.data());
        out.Value<std::uint8_t>(1);
        out.Value<std::uint32_t>(size);
        out.Direct(contents.data(), contents.size());
        continue;
      }
      out.Value<std::uint8_t>(present ? 1 : 0);
      if (present) out.Put(r.data() + d.Offset + 1, d.DataSize);
    }
  };

  if (Mode == 2) {
    const std::int32_t used = PhysicalRecordsUsed();
    for (std::int32_t n = 1; n <= used; ++n) {
      ReadRecord(n, true, false, r.data(), ReadDirectionForward);
      const std::uint8_t status = GetRecordStatus(r.data());
      if (status != RecordActive) {
        const auto known = CachedRecordNumbers.find(n);
        writeRecord(known == CachedRecordNumbers.end() ? 0 : known->second, true, status == RecordFree);
      }
      if (SendProgress) progress.Report(n, used);
    }
  } else {
    const std::int32_t total = RecordCount();
    std::int32_t done = 0;
    SetToBegin();
    while (GetNextRecord(r.data()) == ReadOK) {
      const std::int32_t n = PhysicalRecordNumber();
      PutRecordNo(n, r.data());
      writeRecord(n, Mode == 1, false);
      if (SendProgress) progress.Report(++done, total);
    }
  }
  out.Flush();
  if (SendProgress) progress.Finish();
  return static_cast<std::uint32_t>(DestBuffer.size());
}

void TVARNEXCursor::CacheError(std::int32_t RecordNumber, std::uint8_t* RecordBuffer, std::uint8_t* OldRecordBuffer,
                               const std::exception& E, std::uint8_t OperationType, bool Retrying,
                               std::uint8_t& Response) {
  Response = 0;
  TVARNEXScopeGuard release([&] {
    if (BlobFieldCount() > 0 && OldRecordBuffer) ReleaseBlobHandles(OldRecordBuffer, false);
  });
  if (OnCacheError)
    OnCacheError(RecordNumber, static_cast<std::uint16_t>(FRecordSize), RecordBuffer, OldRecordBuffer, E,
                 OperationType, Retrying, Response);
}

void TVARNEXCursor::LoadFromStream(const std::uint8_t* SourceBuffer, std::uint32_t SourceBufferSize,
                                   std::uint8_t Mode, bool SendProgress, bool SendErrors) {
  (void)SendErrors;  // only a server asks the client's handler
  TProgress progress{&OnProgress, std::max<int>(1, ProgressPercent())};
  if (SourceBufferSize < 1 || !SourceBuffer) {
    if (SendProgress) progress.Finish();
    return;
  }
  if (IsRemote()) RemoteNotBuilt(580);

  auto fail = [&](const char* Message, const std::string& Field = {}) { Raise(VARNEX_LOADSTREAMERROR, Field, {}, Message); };
  std::size_t at = 0;
  std::size_t size = SourceBufferSize;
  auto left = [&] { return size - at; };
  auto take = [&](void* Dest, std::size_t Count) {
    std::memcpy(Dest, SourceBuffer + at, Count);
    at += Count;
  };

  // Header and field descriptions.
  if (left() < 16) fail(MsgSignature);
  {
    TMD5Digest defaultDigest;
    MD5String(DefaultEngineSignature, defaultDigest);
    const auto& configured = DatabaseManager->EngineManager()->SignatureDigest();
    if (std::memcmp(SourceBuffer, configured.data(), 16) != 0 && std::memcmp(SourceBuffer, &defaultDigest, 16) != 0)
      fail(MsgSignature);
    at = 16;
  }
  if (left() < 8) fail(MsgVersion);
  std::int64_t version = 0;
  take(&version, 8);
  if (left() < 2) fail(MsgFieldCount);
  std::uint16_t count = 0;
  take(&count, 2);
  if (count > MaxStreamFields) fail(MsgFieldCount);
  const std::size_t sizeBytes = version < WordSizesVersion ? 1 : 2;
  std::vector<TStreamField> fields(count);
  std::vector<bool> described(65536, false);
  for (TStreamField& f : fields) {
    if (left() < 1 + sizeBytes + 2) fail(MsgFieldDefinitions);
    take(&f.DataType, 1);
    if (sizeBytes == 1) {
      std::uint8_t small = 0;
      take(&small, 1);
      f.DataSize = small;
    } else {
      take(&f.DataSize, 2);
    }
    take(&f.DataDecimals, 1);
    std::uint8_t length = 0;
    take(&length, 1);
    if (left() < length) fail(MsgFieldDefinitions);
    f.Name.assign(reinterpret_cast<const char*>(SourceBuffer + at), length);
    at += length;
    if (!PlausibleStoredSize(f.DataType, f.DataSize)) fail(MsgFieldDefinitions, f.Name);
    f.Target = GetFieldDefinitionByName(f.Name);
    described[f.Target->FieldNum] = true;
    if (SendProgress) progress.Report(static_cast<std::int64_t>(at), static_cast<std::int64_t>(size));
  }
  const std::size_t recordsStart = at;
  // Records of no fields and no header would never end.
  if (Mode == 0 && count == 0 && left() > 0) fail(MsgFieldCount);
  const std::size_t headerSize = Mode == 0 ? 0 : 4 + 4 + (version < HashVersion ? 0 : 16) + 1;

  std::vector<std::uint8_t> r(std::max(FRecordSize, PhysicalRecordSize()));
  std::vector<std::uint8_t> old(r.size());
  std::vector<std::uint8_t> value(static_cast<std::size_t>(kConvertBufferSize) + 64);

  struct THeader {
    std::int32_t Number = 0, ID = 0;
    TMD5Digest Hash{};
    bool HasHash = false;
    std::uint8_t Status = 0;
  };
  auto readHeader = [&](THeader& H) {
    if (left() < headerSize) fail(MsgRecordHeader);
    take(&H.Number, 4);
    take(&H.ID, 4);
    H.HasHash = version >= HashVersion;
    if (H.HasHash) take(&H.Hash, 16);
    take(&H.Status, 1);
  };
  // Reads one record's values; with Apply into r (blobs written into open buffers).
  auto readValues = [&](bool Apply) {
    for (const TStreamField& f : fields) {
      const TVARNEXFieldDefinition& t = *f.Target;
      if (left() < 1) fail(MsgNullByte, t.FieldName.Get());
      std::uint8_t presence = 0;
      take(&presence, 1);
      if (presence == 0) {
        if (Apply) PutField(t.FieldNum, r.data(), nullptr);
        continue;
      }
      if (f.DataType == dtBlob || t.DataType == dtBlob) {
        if (f.DataType != dtBlob || t.DataType != dtBlob) fail(MsgDataValue, t.FieldName.Get());
        if (left() < 4) fail(MsgBlobSize, t.FieldName.Get());
        std::int32_t length = 0;
        take(&length, 4);
        if (length < 0 || static_cast<std::size_t>(length) > left()) fail(MsgBlobData, t.FieldName.Get());
        if (Apply) {
          OpenBlob(t.FieldNum, r.data(), 2, false, true);
          if (length > 0) PutBlob(t.FieldNum, r.data(), 0, SourceBuffer + at, static_cast<std::uint32_t>(length));
        }
        at += static_cast<std::size_t>(length);
        continue;
      }
      if (left() < f.DataSize) fail(MsgDataValue, t.FieldName.Get());
      std::fill(value.begin(), value.end(), 0);
      take(value.data(), f.DataSize);
      if ((f.DataType != t.DataType || f.DataSize != t.DataSize) &&
          !ConvertFieldData(f.DataType, f.DataSize, f.DataDecimals, value.data(), t.DataDecimals, t.DataSize,
                            t.DataType))
        fail(MsgDataValue, t.FieldName.Get());
      if (Apply) PutField(t.FieldNum, r.data(), value.data());
    }
  };

  // First pass: the whole stream is read and checked; nothing is written. A damaged record
  // ends the stream there: the whole records before it are added, then its error is raised.
  std::exception_ptr damaged;
  std::size_t whole = recordsStart;
  try {
    while (left() > 0) {
      THeader h;
      if (Mode != 0) readHeader(h);
      readValues(false);
      whole = at;
    }
  } catch (const EVARNEXEngineError&) {
    damaged = std::current_exception();
  }
  size = whole;
  at = recordsStart;
  if (recordsStart == size) {
    if (damaged) std::rethrow_exception(damaged);
    if (SendProgress) progress.Finish();
    return;
  }

  // Second pass: the records are added.
  at = recordsStart;
  const bool savedSuppress = SuppressRecordIDs;
  TPhysicalOrder order(*this, Mode == 2);
  if (Mode == 1) SuppressRecordIDs = true;
  TVARNEXScopeGuard restore([&] {
    SuppressRecordIDs = savedSuppress;
    FreeAllBlobs(false, true);
    order.Restore();
    if (Mode != 1) ForceRefresh();
  });

  while (left() > 0) {
    THeader h;
    if (Mode != 0) readHeader(h);
    auto putHeader = [&] {
      PutRecordID(h.ID, r.data());
      if (h.HasHash) PutRecordHash(h.Hash, r.data());
    };
    if (Mode == 0) {
      InitRecord(r.data());
      readValues(true);
      AppendRecord(r.data(), true, true);
    } else if (Mode == 1) {
      InitRecord(r.data());
      readValues(true);
      PutRecordNo(h.Number, r.data());
      putHeader();
      AppendRecord(r.data(), true, !h.HasHash, false, false, true);
      if (IsCacheCursor) CachedRecordNumbers[GetRecordNo(r.data())] = h.Number;
    } else {
      // Deleted, changed or inserted in the cache; failures go to the cache-error handler.
      const bool deleted = h.Status == RecordFree;
      if (h.Number == 0 && deleted) {
        readValues(false);
      } else {
        const std::uint8_t operation = h.Number == 0 ? 0 : deleted ? 2 : 1;
        InitRecord(r.data());
        readValues(true);
        putHeader();
        if (operation == 0) std::memcpy(old.data(), r.data(), r.size());
        // The stream has no blob signatures: the change test takes the stored ones (a change
        // of blob contents alone is not seen).
        auto storedBlobSignatures = [&](std::uint8_t* Image) {
          if (BlobFieldCount() == 0 || h.Number < 1 || h.Number > PhysicalRecordsUsed()) return;
          std::vector<std::uint8_t> stored(PhysicalRecordSize());
          ReadRecord(h.Number, false, false, stored.data(), ReadDirectionNone);
          for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
            const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
            if (d->DataType == dtBlob) std::memcpy(Image + d->Offset + 5, stored.data() + d->Offset + 5, 4);
          }
        };
        bool retrying = false, locked = false;
        std::uint32_t retries = 0;
        for (;;) {
          try {
            if (operation == 0) {
              AppendRecord(r.data());
            } else {
              // A record number the table does not hold names no record of it.
              if (h.Number < 1 || h.Number > PhysicalRecordsUsed()) Raise(VARNEX_KEYORRECDELETED);
              SetCurrentRecord(h.Number);
              if (operation == 2) {
                storedBlobSignatures(r.data());
                DeleteRecord(r.data());
              } else {
                // Once per record: the change test against the stream's ID and hash, the
                // record lock, and the record as read kept as the old record.
                if (!locked) {
                  std::memcpy(old.data(), r.data(), r.size());
                  storedBlobSignatures(old.data());
                  if (GetCurrentRecord(old.data(), true) != ReadOK) Raise(VARNEX_KEYORRECDELETED);
                  locked = true;
                  // Fields the stream does not describe keep their stored values.
                  if (!retrying)
                    for (std::uint16_t pos = 1; pos <= FFieldCount; ++pos) {
                      const TVARNEXFieldDefinition& d = *GetFieldDefinitionByPos(pos);
                      if (!described[d.FieldNum])
                        std::memcpy(r.data() + d.Offset, old.data() + d.Offset, d.DataSize + 1u);
                    }
                }
                ModifyRecord(r.data(), true);
              }
            }
            break;
          } catch (const EVARNEXEngineError& e) {
            std::uint8_t response = 0;
            CacheError(h.Number, r.data(), old.data(), e, operation, retrying, response);
            if (response == 1) return;
            if (response == 3) break;  // skipped, or applied by the handler itself
            if (response != 2 || ++retries > ErrorRetryLimit) throw;
            retrying = true;
          }
        }
      }
    }
    FreeAllBlobs(false, true);
    if (SendProgress) progress.Report(static_cast<std::int64_t>(at), static_cast<std::int64_t>(size));
  }
  if (damaged) std::rethrow_exception(damaged);
  if (SendProgress) progress.Finish();
}

}  // namespace varnex
