// The cursor object: lifecycle, guards, header properties, record and page access, change
// detection, field mapping, field definitions, buffers, locks and the active index.
#include "engine/cursor/varnexcu_cursor.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_fields.h"
#include "engine/storage/varnexen_locales.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Cursor requests whose codes all lie outside the ranges RemoteCursorRequest exempts, so creating,
// opening, closing or freeing the server's cursor each drops the entries kept from earlier
// replies.
constexpr std::uint32_t RequestCreateCursor = 140, RequestOpenCursor = 150, RequestCloseCursor = 160,
                        RequestFreeCursor = 170;

// Copies the bytes instead of casting the pointer, because record fields start at odd offsets such
// as 1 and 5, where a direct 32-bit access would be misaligned. The value is in the machine's own
// byte order.
std::int32_t Load32(const std::uint8_t* At) {
  std::int32_t v;
  std::memcpy(&v, At, 4);
  return v;
}
void Store32(std::uint8_t* At, std::int32_t Value) { std::memcpy(At, &Value, 4); }

}  // namespace

// Reads the version as one length byte followed by up to 31 characters. The clamp keeps a larger
// length byte from reading past that area, and a length of 0 gives an empty string, which
// CheckCollationVersions takes as nothing recorded.
std::string RecordedCollationVersion(const TVARNEXIndexDefinition& Definition) {
  const std::uint8_t n = std::min<std::uint8_t>(Definition.EmptySpace[0], 31);
  return std::string(reinterpret_cast<const char*>(Definition.EmptySpace + 1), n);
}

// Stores the counterpart of RecordedCollationVersion. The 32 bytes are zeroed first so that a
// shorter version leaves no tail of a longer one: a 5-character version puts 5 in byte 0, its text
// in bytes 1 to 5 and zeros after that. Text beyond 31 characters is cut.
void RecordCollationVersion(TVARNEXIndexDefinition& Definition, const std::string& Version) {
  const std::size_t n = std::min<std::size_t>(Version.size(), 31);
  std::memset(Definition.EmptySpace, 0, 32);
  Definition.EmptySpace[0] = static_cast<std::uint8_t>(n);
  std::memcpy(Definition.EmptySpace + 1, Version.data(), n);
}

// ---- Lifecycle -------------------------------------------------------------------------------

TVARNEXCursor::TVARNEXCursor(TVARNEXDatabaseManager* Owner, bool NoRemoteCall) : DatabaseManager(Owner) {
  // Sends the database's remote ID and takes back the ID of the cursor made by the server. The
  // open, close and free requests pack that ID, so it has to be in place before any of them.
  if (IsRemote() && !NoRemoteCall) {
    RemoteCursorRequest(
        RequestCreateCursor, [&](TVARNEXRemoteSession& r) { r.Pack(&DatabaseManager->RemoteID, 4); },
        [&](TVARNEXRemoteSession& r) { r.Unpack(&FRemoteID, 4); });
  }
  FTextStopWords.SetSorted(true);
  // Registering comes last: if the remote request above throws, the destructor does not run, and a
  // cursor already on the manager's list would stay there as a dangling pointer.
  DatabaseManager->AddCursor(this);
}

TVARNEXCursor::~TVARNEXCursor() {
  DatabaseManager->RemoveCursor(this);
  // Reset can throw, for instance while CloseCursor writes the text index parameters, and an
  // exception leaving a destructor would end the process. It is recorded instead.
  try {
    Reset();
  } catch (...) {
    RecordSwallowedError("TVARNEXCursor::~TVARNEXCursor: reset");
  }
}

void TVARNEXCursor::Reset() {
  // Closing comes first because the close request still packs FRemoteID, which is zeroed further
  // down.
  CloseCursor(true);
  FilterBitmap.ClearBits();
  FAllSlotsBitCount = -1;
  RangeBitmap.ClearBits();
  if (IsRemote() && !ResultSet && FRemoteID != 0) {
    // The server frees its cursor; a lost connection took it already.
    try {
      RemoteCursorRequest(RequestFreeCursor, [&](TVARNEXRemoteSession& r) { r.Pack(&FRemoteID, 4); });
    } catch (...) {
      RecordSwallowedError("TVARNEXCursor::Reset: freeing the server's cursor");
    }
    // Cleared whether or not the request succeeded, so a second Reset, such as the destructor's
    // after an explicit one, does not free the same server cursor again.
    FRemoteID = 0;
  }
}

void TVARNEXCursor::SetEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers) {
  OnLog = Handlers.OnLog;
  OnProgress = Handlers.OnProgress;
  OnSteppedProgress = Handlers.OnSteppedProgress;
}

void TVARNEXCursor::Raise(std::uint16_t Code, const std::string& FieldName, const std::string& IndexName,
                          const std::string& Message) const {
  // Adds the cursor's table and database names to the caller's details and hands them to the
  // engine manager. Callers rely on this not returning: GetFieldDefinitionByNumber and
  // GetFieldDefinitionByName end with it and have no return value after it.
  TVARNEXErrorDetails d;
  d.TableName = ProperTableName();
  d.DatabaseName = ProperDatabaseName();
  d.FieldName = FieldName;
  d.IndexName = IndexName;
  d.Message = Message;
  DatabaseManager->EngineManager()->RaiseError(Code, d);
}

void TVARNEXCursor::RemoteNotBuilt(std::uint32_t RequestCode) const {
  Raise(VARNEX_REMOTECOMMLOST, {}, {}, "Remote request " + std::to_string(RequestCode) + " is not available");
}

void TVARNEXCursor::RemoteCursorRequest(std::uint32_t Code, const std::function<void(TVARNEXRemoteSession&)>& Pack,
                                        const std::function<void(TVARNEXRemoteSession&)>& Reply) {
  // A request that may move the server's cursor leaves the records kept of an earlier reply
  // behind; flushes, unlocks, semaphores, the data header, blob, text-parameter and filter
  // requests keep them.
  const bool keeps = Code == 310 || Code == 320 || (Code >= 400 && Code <= 440) || (Code >= 640 && Code <= 730);
  // Cleared before the request is sent, so the entries are gone even if the request then fails.
  // Code 330 clears them, for example, while 420 falls in the 400 to 440 range and keeps them.
  if (!keeps) FKeptEntries.clear();
  DatabaseManager->RemoteRequest(
      Code, Pack,
      [&](TVARNEXRemoteSession& r) {
        // The close and free requests pass no reply handler, and calling an empty std::function
        // would throw.
        if (Reply) Reply(r);
      },
      [this](TVARNEXRemoteSession& r, std::uint32_t Type) { return ServeRemoteCallback(r, Type); });
}

// Takes a reply apart in a fixed sequence: position numbers, the table manager's variable part,
// the bookmark, then the begin and end flags. Each read consumes the next bytes of the stream, so
// moving one would shift everything after it.
void TVARNEXCursor::UnpackCursorInfo(TVARNEXRemoteSession& Remote) {
  std::int32_t sequence = 0, record = 0, count = 0;
  Remote.Unpack(&sequence, 4);
  Remote.Unpack(&record, 4);
  Remote.Unpack(&count, 4);
  SequenceNumber = sequence;
  CurRecordNumber = record;
  // The sequence range is 1 to the record count. With no records the end is 0, which lies below
  // the beginning.
  BeginSequenceNumber = 1;
  EndSequenceNumber = count;
  TableManager->UnpackVariableTableInfo();
  BookmarkBuffer.fill(0);
  Remote.Unpack(BookmarkBuffer.data(), static_cast<std::uint32_t>(BookmarkBuffer.size()));
  std::uint8_t bof = 0, eof = 0;
  Remote.Unpack(&bof, 1);
  Remote.Unpack(&eof, 1);
  FBOF = bof != 0;
  FEOF = eof != 0;
}

void TVARNEXCursor::SetTableName(const std::string& Value) {
  // The check precedes the comparison, so on an open cursor even setting the present name again
  // raises VARNEX_TABLEOPEN.
  CheckNotOpen();
  if (Value == FTableName) return;
  FTableName = LeftString(ExtractBaseFileName(Value, DatabaseManager->EngineManager()->DataExtension),
                          MaxTableNameChars);
}

void TVARNEXCursor::SetErrorTableName(const std::string& Value) {
  FErrorTableName = LeftString(ExtractBaseFileName(Value, DatabaseManager->EngineManager()->DataExtension),
                               MaxTableNameChars);
}

// Only ever turns ReadOnly on, so a cursor the caller asked to be read-only stays so on a writable
// table. MarkedReadOnly is copied separately because the lock methods and change detection return
// early on that flag, not on ReadOnly.
void TVARNEXCursor::ApplyReadOnlyMarks() {
  if (TableManager->ReadOnly) ReadOnly = true;
  MarkedReadOnly = TableManager->MarkedReadOnly;
  if (MarkedReadOnly) ReadOnly = true;
}

// Opens the table and, for a local cursor, builds its definitions, record buffers and page, picks
// the starting index and moves to the beginning. With InitializeOnly the table is not opened here,
// so TableManager must already be set. Opening an open cursor does nothing.
void TVARNEXCursor::OpenCursor(bool NoRemoteCall, bool InitializeOnly) {
  if (FIsOpen) return;
  FFieldDefinitions.clear();
  FIndexPos = UnchosenIndexPosition;
  if (!InitializeOnly) {
    RecoverInterruptedSwap();
    TableManager = DatabaseManager->OpenTable(FTableName, FErrorTableName,
                                              {.Exclusive = Exclusive, .Temporary = Temporary,
                                               .ResultSet = ResultSet, .SourceTable = SourceTable,
                                               .SystemOpen = SystemOpen,
                                               .HeaderChecks = !(Repairing || AlteringStructure)});
  }
  // Set before the failure guard is armed, because CloseCursor returns early on a cursor that is
  // not open and would then leave the table open after a failed open.
  FIsOpen = true;
  {
    // Covers every failure from here on. The inner catch is needed because a second exception
    // thrown while the first one is unwinding would end the process, and the caller should receive
    // the original error.
    auto closeCursor = OnFailure([&] {
      try {
        CloseCursor(true);
      } catch (...) {
        RecordSwallowedError("TVARNEXCursor::OpenCursor: closing the cursor of a failed open");
      }
    });
    ApplyReadOnlyMarks();
    if (IsRemote()) {
      OpenRemoteCursor(NoRemoteCall);
      return;
    }
    FLocaleID = TableManager->LocaleID();
    FCharMap = &DatabaseManager->EngineManager()->GetLocaleCharMap(FLocaleID);
    FFieldCount = TableManager->FieldCount();
    FRecordSize = TableManager->RecordSize();
    // Takes the stamps as this cursor's baseline; PerformChangeDetection later reports a change
    // when the table manager's stamps differ from them.
    SynchLastUpdateStamps();
    CopyFieldDefinitions();
    CurrentRecord = TableManager->CreateRecord();
    LastRecord = TableManager->CreateRecord();
    ScratchRecord = TableManager->CreateRecord();
    HashRecord = TableManager->CreateRecord();
    CurrentPage = TableManager->CreatePage(0);
    CurKeyCounter = 1;
    SequenceNumber = 1;
    BeginSequenceNumber = 1;
    EndSequenceNumber = TotalRecordCount();
    RangeInEffect = false;
    BeginBuffer.fill(0);
    EndBuffer.fill(0);
    FiltersInEffect = false;
    FilterRecordCount = 0;
    FBOF = FEOF = false;
    // Root page number 0 means the index has no tree, as GetRootPage also reads it. Once some
    // cursor has rebuilt the primary index the root is nonzero, and later opens skip this step.
    if (TableManager->MissingIndex() && TableManager->GetRootPageNumber(0) == 0)
      RebuildPrimaryIndex();
    // The error raised by this check tells the operator to repair the table, so a repairing cursor
    // must get past it.
    if (!Repairing) CheckCollationVersions();
    // A repairing cursor is left without an active index: FIndexPos keeps UnchosenIndexPosition,
    // and neither range, filters nor position is set up.
    if (Repairing) return;
    // A source table is read in physical order, other cursors start on the primary index at
    // position 0. The index has to be chosen before the range, filters and first position, which
    // depend on it.
    SwitchIndexPos(SourceTable ? PhysicalOrderPosition : 0);
    RefreshRangeAndFilters();
    SetToBegin();
  }
}

void TVARNEXCursor::OpenRemoteCursor(bool NoRemoteCall) {
  auto unpack = [&](TVARNEXRemoteSession& r) {
    // The structure comes once per table manager: with its first client cursor, or for a
    // result set or a source table but not both.
    if (ResultSet != SourceTable || TableManager->ClientUseCount == 1) TableManager->UnpackStaticTableInfo();
    ApplyReadOnlyMarks();
    UnpackCursorInfo(r);
    std::uint8_t position = 0;
    r.Unpack(&position, 1);
    // Locale, field count and record size are taken from the table manager only now, after the
    // unpacking above has had its chance to fill them.
    FLocaleID = TableManager->LocaleID();
    FCharMap = &DatabaseManager->EngineManager()->GetLocaleCharMap(FLocaleID);
    FFieldCount = TableManager->FieldCount();
    FRecordSize = TableManager->RecordSize();
    CopyFieldDefinitions();
    FiltersInEffect = false;
    RangeInEffect = false;
    // Comes after both flags are cleared, because SwitchIndexPos sets FiltersInEffect again for
    // the new position.
    SwitchIndexPos(position);
  };
  // Here nothing is sent: the opening data is read straight from the session's stream, so the
  // caller must have the stream standing at its start.
  if (NoRemoteCall) {
    unpack(*DatabaseManager->SessionManager()->Remote);
    return;
  }
  RemoteCursorRequest(
      RequestOpenCursor,
      [&](TVARNEXRemoteSession& r) {
        r.Pack(&FRemoteID, 4);
        r.PackString(FTableName);
        const std::uint8_t exclusive = Exclusive, readOnly = ReadOnly;
        r.Pack(&exclusive, 1);
        r.Pack(&readOnly, 1);
      },
      unpack);
}

// String keys are stored in the order of the collation in force when they were written. If the
// collation version has changed since, searches could miss keys that are present, so the open
// stops with an error naming the index. Locale 0 and indexes with no recorded version are passed
// over.
void TVARNEXCursor::CheckCollationVersions() {
  if (FLocaleID == 0) return;
  const std::string now = icu_locale::CollationVersion(FLocaleID);
  const int last = TableManager->IndexCount();
  for (int p = 0; p <= TextIndexSlot; ++p) {
    // The text index has its own slot apart from the numbered indexes. With a last index of 2, the
    // loop examines positions 0, 1 and 2, skips the gap and examines TextIndexSlot.
    if (p > last && p != TextIndexSlot) continue;
    const TVARNEXIndexDefinition* d = TableManager->GetIndexDefinition(p);
    if (!d || d->KeySize == 0) continue;
    // A text index counts as holding strings as soon as it has a key field. For other indexes the
    // fields are searched until the first string field, and the MaxKeyFields bound keeps a larger
    // stored count from running past the array.
    bool hasString = p == TextIndexSlot && d->KeyFieldCount > 0;
    for (int k = 0; k < d->KeyFieldCount && k < MaxKeyFields && !hasString; ++k) {
      const TVARNEXFieldDefinition* f = TableManager->GetFieldDefinitionByNumber(d->KeyFields[k]);
      hasString = f && f->DataType == dtString;
    }
    const std::string recorded = RecordedCollationVersion(*d);
    if (!hasString || recorded.empty() || recorded == now) continue;
    // The primary index may have no name of its own, so the message calls it Primary.
    const std::string name = p == 0 && d->IndexName.Get().empty() ? "Primary" : d->IndexName.Get();
    Raise(VARNEX_INDEXCORRUPT, {}, name,
          "The collation of index " + name + " changed from version " + recorded + " to " + now +
              "; repair the table to rebuild it");
  }
}

void TVARNEXCursor::RebuildPrimaryIndex() {
  // Index definitions live in the index file: the operator must recreate the others or
  // repair the table.
  const std::string lost = "The index file of table " + ProperTableName() +
                           " was missing: the primary index was rebuilt, every other index of the table is lost";
  // Logged to the cursor and the database manager, because DoLog on the cursor does nothing when
  // no OnLog handler is set.
  DoLog(lost);
  DatabaseManager->DoLog(lost);
  const bool wasLocked = TableManager->WriteLockTable();
  (void)wasLocked;
  {
    // Releases the write lock only when loading or writing fails; the normal path releases it
    // after the block. Definitions and headers are thus written out while the lock is still held.
    auto unlock = OnFailure([&] { TableManager->WriteUnlockTable(); });
    LoadPrimaryIndexKeys();
    TableManager->IndexFile.WriteIndexDefinitions(true);
    TableManager->FlushBuffers({.AdjustBuffers = false, .ForceDataHeader = true, .ForceIndexHeader = true});
  }
  TableManager->WriteUnlockTable();
  // Marks the index as unchosen so that the next SwitchIndexPos sees a change of position and
  // clears CurrentPage, even when it goes to position 0. The record count is taken again for the
  // same fresh start.
  FIndexPos = UnchosenIndexPosition;
  BeginSequenceNumber = 1;
  EndSequenceNumber = TotalRecordCount();
}

// Copies the table's definitions into the cursor, so a later mapping changes only the copy, and
// derives the summary flags from them. HasExpressionFields stays false here; the two field mapping
// methods turn it on.
void TVARNEXCursor::CopyFieldDefinitions() {
  InvalidateDefaultImage();
  HasValidityChecks = HasDefaultValues = HasExpressionFields = HasAutoIncFields = false;
  const std::uint16_t n = TableManager->FieldCount();
  FFieldDefinitions.assign(n, TVARNEXFieldDefinition{});
  const bool server = DatabaseManager->SessionManager()->IsServer();
  for (std::uint16_t i = 1; i <= n; ++i) {
    TVARNEXFieldDefinition& d = FFieldDefinitions[i - 1];
    d = *TableManager->GetFieldDefinitionByPos(i);
    if (d.DataType == dtInteger && d.SubType == 29) HasAutoIncFields = true;
    if (d.Required || d.Minimum.Len || d.Maximum.Len) HasValidityChecks = true;
    if (d.Default.Len) HasDefaultValues = true;
    // Three cases. A plain table cursor makes each field its own origin, with table, field and
    // database names cut to 100 characters. A result set that is not a source table only gets its
    // own field numbers as origins. One that is both keeps the origins held in the table manager's
    // definitions.
    if (!ResultSet) {
      d.FieldOrigin.Set(LeftString(FTableName + "." + d.FieldName.Get(), 100));
      d.OriginFieldNum = d.FieldNum;
      d.FieldDatabaseOrigin.Set(LeftString(server ? DatabaseManager->Name() : DatabaseManager->Directory(), 100));
    } else if (!SourceTable) {
      d.OriginFieldNum = d.FieldNum;
    }
  }
}

void TVARNEXCursor::FreeFieldDefinitions() {
  InvalidateDefaultImage();
  FFieldDefinitions.clear();
  FExpressionTokens.clear();
}

void TVARNEXCursor::ResetPosition() {
  CurKeyCounter = SequenceNumber = BeginSequenceNumber = EndSequenceNumber = FilterRecordCount = 0;
  CurRecordNumber = 0;
  FBOF = FEOF = false;
}

// Cached updates are freed even if the cursor is not open. For an open cursor, the server is told
// first, then blobs and filters go while the table manager still exists, then the table is closed
// and the derived state reset.
void TVARNEXCursor::CloseCursor(bool FreeIfTemporary) {
  FreeCachedUpdates();
  if (!FIsOpen) return;
  if (IsRemote() && !ResultSet && FRemoteID != 0) {
    try {
      RemoteCursorRequest(RequestCloseCursor, [&](TVARNEXRemoteSession& r) { r.Pack(&FRemoteID, 4); });
    } catch (...) {
      // A failed request, such as one on a lost connection, must not stop the local cleanup below.
      RecordSwallowedError("TVARNEXCursor::CloseCursor: closing the server's cursor");
    }
  }
  FreeAllBlobs(true, true);
  FreeAllFilters();
  ClearFilterKeys();
  if (!IsRemote() && TableManager) {
    FiltersInEffect = false;
    RangeInEffect = false;
    BeginBuffer.fill(0);
    EndBuffer.fill(0);
    CurrentRecord.reset();
    LastRecord.reset();
    ScratchRecord.reset();
    HashRecord.reset();
    ResetPosition();
    {
      // Writing the text index parameters may throw. The guard then closes the table and marks the
      // cursor closed before the exception reaches the caller, so a later close does not close the
      // table a second time.
      auto closeTable = OnFailure([&] {
        FTextParamsDirty = false;
        FTextParamsRead = false;
        CurrentPage.reset();
        DatabaseManager->CloseTable(TableManager, {.FreeIfTemporary = FreeIfTemporary, .ResultSet = ResultSet,
                                                   .SourceTable = SourceTable, .SystemOpen = SystemOpen});
        TableManager = nullptr;
        FIsOpen = false;
      });
      // Needs the table manager, so it runs before the table is closed. CurrentPage is also kept
      // until it has finished.
      WriteTextIndexParams();
    }
    CurrentPage.reset();
  }
  FTextParamsDirty = false;
  FTextParamsRead = false;
  if (TableManager) {
    TVARNEXTableManager* t = TableManager;
    // The pointer is cleared before the call, so if CloseTable throws, the cursor no longer refers
    // to a table it has given up.
    TableManager = nullptr;
    DatabaseManager->CloseTable(t, {.FreeIfTemporary = FreeIfTemporary, .ResultSet = ResultSet,
                                    .SourceTable = SourceTable, .SystemOpen = SystemOpen});
  }
  FLocaleID = 0;
  FCharMap = nullptr;
  FreeFieldDefinitions();
  FFieldCount = 0;
  FRecordSize = 0;
  FIndexPos = UnchosenIndexPosition;
  // The last entry of FIndexNames stands for having no index, so FIndexName always points at a
  // string and never at null. LoadKeyDefinition uses the same entry.
  FIndexName = &FIndexNames.back();
  FKeySize = 0;
  HasValidityChecks = HasDefaultValues = HasExpressionFields = HasAutoIncFields = false;
  // Handlers do not survive a close. To receive log lines from the next open, such as the one
  // about a rebuilt primary index, the caller must set them again beforehand.
  OnSteppedProgress = nullptr;
  OnLog = nullptr;
  OnProgress = nullptr;
  OnDataLost = nullptr;
  FIsOpen = false;
}

// ---- Guards ----------------------------------------------------------------------------------

void TVARNEXCursor::CheckExclusive() const {
  if (!Exclusive) Raise(VARNEX_NEEDEXCLACCESS);
}
void TVARNEXCursor::CheckNotReadOnly() const {
  if (ReadOnly) Raise(VARNEX_OSEACCES);
}
void TVARNEXCursor::CheckNotOpen() const {
  if (FIsOpen) Raise(VARNEX_TABLEOPEN);
}
void TVARNEXCursor::CheckTransaction() {
  // Skips the check only for a result set that is not also a source table.
  if (!ResultSet || SourceTable) DatabaseManager->CheckTransaction();
}

// ---- Record-buffer accessors -----------------------------------------------------------------

std::int32_t TVARNEXCursor::GetRecordNo(const std::uint8_t* R) { return Load32(R + 1); }
// The record number takes bytes 1 to 4 of a record, the record ID bytes 5 to 8 and the hash bytes
// 9 to 24. The accessors here must agree on these offsets.
void TVARNEXCursor::PutRecordNo(std::int32_t Value, std::uint8_t* R) { Store32(R + 1, Value); }
std::int32_t TVARNEXCursor::GetRecordID(const std::uint8_t* R) { return Load32(R + 5); }
void TVARNEXCursor::PutRecordID(std::int32_t Value, std::uint8_t* R) { Store32(R + 5, Value); }
TMD5Digest TVARNEXCursor::GetRecordHash(const std::uint8_t* R) {
  TMD5Digest d;
  std::memcpy(&d, R + 9, 16);
  return d;
}
void TVARNEXCursor::PutRecordHash(const TMD5Digest& Value, std::uint8_t* R) { std::memcpy(R + 9, &Value, 16); }

// Hashes a batch of records in one call; Digests must have room for Count results, which come back
// in the order of the records. Bytes before RecordDataOffset are left out of the hash.
void TVARNEXCursor::CalcRecordHashes(const std::uint8_t* const* Records, TMD5Digest* Digests, std::size_t Count) {
  const std::uint32_t size = TableManager->RecordSize();
  std::vector<TMD5Input> inputs(Count);
  std::vector<std::uint8_t> copies;
  // Tables with blob fields and result sets get scratch space for altered images. It is sized once
  // in advance because the inputs point into it and growing it later would leave them dangling.
  // With 3 records of 200 bytes the slots start at 0, 200 and 400.
  if (TableManager->HasBlobFields() || ResultSet) copies.resize(Count * size);
  for (std::size_t k = 0; k < Count; ++k) {
    const std::uint8_t* hashed = HashedRecordImage(Records[k], copies.empty() ? nullptr : copies.data() + k * size);
    inputs[k] = {hashed + RecordDataOffset, size - RecordDataOffset};
  }
  MD5BufferBatch(inputs.data(), Digests, Count);
}

// The signature starts 5 bytes into the field's data: for a field at offset 40 it takes bytes 45
// to 48. UsePhysicalFields looks the field up in the table's own definitions instead of the
// cursor's mapping, so it has to match the layout that R follows.
std::int32_t TVARNEXCursor::GetBlobSignature(std::uint16_t FieldNum, const std::uint8_t* R, bool UsePhysicalFields) {
  const TVARNEXFieldDefinition* f = UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
  return Load32(R + f->Offset + 5);
}
void TVARNEXCursor::PutBlobSignature(std::uint16_t FieldNum, std::uint8_t* R, std::int32_t Signature,
                                     bool UsePhysicalFields) {
  const TVARNEXFieldDefinition* f = UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
  Store32(R + f->Offset + 5, Signature);
}
void TVARNEXCursor::ResetBlobNull(std::uint16_t FieldNum, std::uint8_t* R, bool UsePhysicalFields) {
  const TVARNEXFieldDefinition* f = UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
  R[f->Offset] = 1;
}

// ---- Table properties ------------------------------------------------------------------------

// GetDataHeader: varnexcu_repair.cpp.

std::int32_t TVARNEXCursor::BlobBlockSize() { return FIsOpen ? TableManager->BlobBlockSize() : GetDataHeader().BlobBlockSize; }
// Like its neighbours, this property also works on a closed cursor: an open one asks the table
// manager, a closed one goes through GetDataHeader.
std::int32_t TVARNEXCursor::IndexPageSize() { return FIsOpen ? TableManager->IndexPageSize() : GetDataHeader().IndexPageSize; }
std::uint32_t TVARNEXCursor::GetLocaleID() { return FIsOpen ? FLocaleID : GetDataHeader().LocaleID; }
std::uint16_t TVARNEXCursor::UserMajorVersion() {
  return FIsOpen ? TableManager->UserMajorVersion() : GetDataHeader().UserMajorVersion;
}
std::uint16_t TVARNEXCursor::UserMinorVersion() {
  return FIsOpen ? TableManager->UserMinorVersion() : GetDataHeader().UserMinorVersion;
}
std::string TVARNEXCursor::VersionNum() {
  return TVARNEXEngineManager::VersionToStr(FIsOpen ? TableManager->VersionNum() : GetDataHeader().Start.VersionNum);
}
std::int32_t TVARNEXCursor::LastAutoIncID() {
  return FIsOpen ? TableManager->GetLastAutoIncID() : GetDataHeader().LastAutoIncID;
}
std::string TVARNEXCursor::Description() { return FIsOpen ? TableManager->Description() : GetDataHeader().Description.Get(); }
double TVARNEXCursor::LastUpdated() {
  // The header's raw value needs LastUpdatedOffset added, while the table manager's value is
  // returned unchanged.
  return FIsOpen ? TableManager->LastUpdated() : GetDataHeader().LastUpdated + LastUpdatedOffset;
}
bool TVARNEXCursor::Encrypted() { return FIsOpen ? TableManager->Encrypted() : GetDataHeader().Encrypted == 1; }

std::int64_t TVARNEXCursor::TableSize() const {
  // Unlike the header properties above, a closed cursor reports 0 here and does not look at the
  // files.
  if (!FIsOpen) return 0;
  if (IsRemote()) RemoteNotBuilt(451);
  return TableManager->DataFileSize() + TableManager->IndexFileSize() + TableManager->BlobFileSize();
}

void TVARNEXCursor::SynchLastUpdateStamps() {
  LastDataUpdateStamp = TableManager->LastDataUpdateStamp();
  LastIndexUpdateStamp = TableManager->LastIndexUpdateStamp();
  LastBlobUpdateStamp = TableManager->LastBlobUpdateStamp();
}

// ---- Record, page and block access ---------------------------------------------------------------

bool TVARNEXCursor::GetRecord(std::int32_t RecordNum, bool ReadAhead, bool SetOriginal, TVARNEXRecord*& Record,
                              int Direction) {
  if (!TableManager->GetRecord(this, RecordNum, Record, ReadAhead, Direction)) return false;
  // The original number is recorded only for a record in use, and not while updates are cached.
  // AllocateRecord sets it itself, since the record it fetches may be free.
  if (SetOriginal && !CachedUpdates && Record->Status() != RecordFree) Record->SetOriginalNumber(RecordNum);
  return true;
}

void TVARNEXCursor::ReadRecord(std::int32_t RecordNum, bool ReadAhead, bool SetOriginal, std::uint8_t* RecordBuffer,
                               int Direction) {
  // Copies a record into the caller's buffer, which must hold the table's physical record size. A
  // first failure is retried once, and a second raises VARNEX_READERR.
  TVARNEXRecord* r = nullptr;
  if (!GetRecord(RecordNum, ReadAhead, SetOriginal, r, Direction)) {
    if (!GetRecord(RecordNum, ReadAhead, SetOriginal, r, Direction)) Raise(VARNEX_READERR);
  }
  const std::uint32_t physical = TableManager->RecordSize();
  // A mapping with expression fields makes a record larger than the stored one, and only the
  // smaller size is copied. With 200 physical bytes and a 230-byte record, 200 bytes reach the
  // buffer.
  std::memcpy(RecordBuffer, r->Buffer(), std::min<std::uint32_t>(physical, r->Size()));
  // Given back only after the copy, since the buffer belongs to the record.
  PutRecord(r);
}

TVARNEXRecord* TVARNEXCursor::AllocateRecord() {
  // Free records form a chain through their next-free numbers. If the head is 7 and record 7 links
  // to 3, this returns 7 and makes 3 the head. A record that is not marked free was not on the
  // chain, so the head becomes 0.
  const std::int32_t n = TableManager->GetNextFreeRecordNumber();
  TVARNEXRecord* r = nullptr;
  if (!GetRecord(n, false, false, r, ReadDirectionNone)) Raise(VARNEX_READERR);
  TableManager->SetNextFreeRecordNumber(r->Status() == RecordFree ? r->NextFreeNumber() : 0);
  r->SetOriginalNumber(n);
  return r;
}

void TVARNEXCursor::ReleaseRecord(TVARNEXRecord* Record) {
  Record->SetStatus(RecordFree);
  // With cached updates only the status changes, and the table's chain of free records is left
  // alone.
  if (CachedUpdates) return;
  const std::int32_t next = TableManager->GetNextFreeRecordNumber();
  // With an empty chain the table manager answers one past the last used record, which must not be
  // stored as a link. With 10 records used and no free one it answers 11, so 0 is written as the
  // end of the chain. The released record then becomes the head.
  Record->SetNextFreeNumber(next == PhysicalRecordsUsed() + 1 ? 0 : next);
  TableManager->SetNextFreeRecordNumber(Record->Number);
}

TVARNEXPage* TVARNEXCursor::GetPage(std::int32_t PageNum) {
  TVARNEXPage* p = nullptr;
  // A page that cannot be had throws TRestart, so callers never see null but must be able to start
  // their operation over.
  if (!TableManager->GetPage(this, FIndexPos, p, PageNum)) throw TRestart{};
  return p;
}

TVARNEXPage* TVARNEXCursor::GetTextPage(std::int32_t PageNum) {
  TVARNEXPage* p = nullptr;
  // Names the text index slot explicitly, so it works whichever index is active.
  if (!TableManager->GetPage(this, TextIndexSlot, p, PageNum)) throw TRestart{};
  return p;
}

TVARNEXPage* TVARNEXCursor::AllocatePage() {
  const std::int32_t n = TableManager->GetNextFreePageNumber();
  // The next free number may come from the chain or be a new page, and only a chained page's right
  // number is a link to the next free one.
  const bool fromChain = TableManager->GetIndexHeader().NextFreePage != 0;
  TVARNEXPage* p = GetPage(n);
  // Has to happen before Initialize prepares the page for its new use, because the link to the
  // rest of the chain is stored in the page itself.
  if (fromChain) TableManager->SetNextFreePageNumber(p->RightNumber());
  p->Initialize(FIndexPos);
  p->Number = n;
  p->IsDirty = true;
  return p;
}

TVARNEXPage* TVARNEXCursor::AllocateTextPage() {
  const std::int32_t n = TableManager->GetNextFreePageNumber();
  // Text pages draw on the same free chain as the pages of other indexes, so a page released by
  // one can be reused by the other.
  const bool fromChain = TableManager->GetIndexHeader().NextFreePage != 0;
  TVARNEXPage* p = GetTextPage(n);
  if (fromChain) TableManager->SetNextFreePageNumber(p->RightNumber());
  p->Initialize(TextIndexSlot);
  p->Number = n;
  p->IsDirty = true;
  return p;
}

// Puts the page at the head of the free chain with its right number as the link. Releasing page 12
// and then page 9 leaves 9 as the head, linked to 12.
void TVARNEXCursor::ReleasePage(TVARNEXPage* Page) {
  const std::int32_t head = TableManager->GetIndexHeader().NextFreePage;
  Page->SetNumberOfKeys(0);
  Page->SetLeftNumber(0);
  Page->SetRightNumber(head);
  Page->IsDirty = true;
  TableManager->SetNextFreePageNumber(Page->Number);
}

bool TVARNEXCursor::GetRootPage(TVARNEXPage*& Page, bool& Retry) {
  // There are three outcomes: true with a page, false with Retry unset for an index without a
  // tree, and false with Retry set when the root could not be fetched.
  Retry = false;
  Page = nullptr;
  const std::int32_t root = TableManager->GetRootPageNumber(FIndexPos);
  if (root == 0) return false;
  TVARNEXPage* p = nullptr;
  if (!TableManager->GetPage(this, FIndexPos, p, root)) {
    Retry = true;
    return false;
  }
  // An empty index has root number 0, so a root page without keys, or of a type that is not a
  // root, means corruption. The page is given back before raising, because the caller never
  // receives it.
  if ((p->PageType() != ptRootBranch && p->PageType() != ptRootLeaf) || p->NumberOfKeys() == 0) {
    PutPage(p);
    Raise(VARNEX_INDEXCORRUPT);
  }
  Page = p;
  return true;
}

TVARNEXPage* TVARNEXCursor::RootPageOrRestart() {
  TVARNEXPage* root = nullptr;
  bool retry = false;
  // A null result therefore means one thing only, an empty index; a failed fetch leaves through
  // TRestart.
  if (GetRootPage(root, retry)) return root;
  if (retry) throw TRestart{};
  return nullptr;
}

bool TVARNEXCursor::GetBlock(std::int32_t BlockNum, bool ReadAhead, TVARNEXBlock*& Block,
                             std::int32_t ReadAheadBlockCount) {
  // The block count is left on the cursor because the call below passes the cursor but has no
  // argument for it.
  ReadAheadBlocks = ReadAheadBlockCount;
  return TableManager->GetBlock(this, BlockNum, Block, ReadAhead, ReadDirectionForward);
}

TVARNEXBlock* TVARNEXCursor::AllocateBlock() {
  const std::int32_t n = TableManager->GetNextFreeBlockNumber();
  // The blob header pointer can be null, and then there is no chain to unlink from. As with pages,
  // the link is read before Initialize.
  const bool fromChain = TableManager->GetBlobHeader() && TableManager->GetBlobHeader()->NextFreeBlock != 0;
  TVARNEXBlock* b = nullptr;
  if (!TableManager->GetBlock(this, n, b, false, ReadDirectionNone)) Raise(VARNEX_READERR);
  if (fromChain) TableManager->SetNextFreeBlockNumber(b->NextNumber());
  b->Initialize(0);
  b->Number = n;
  b->IsDirty = true;
  return b;
}

void TVARNEXCursor::SetIndexDefinition(int Position, const TVARNEXIndexDefinition& Definition) {
  TableManager->SetIndexDefinition(Position, Definition);
  // The cursor holds derived values of the active index, which would go stale if its definition
  // changed underneath.
  if (Position == FIndexPos) LoadKeyDefinition();
}

void TVARNEXCursor::UpdateIndexDefinition(int Position, const TVARNEXIndexDefinition& Definition) {
  TableManager->UpdateIndexDefinition(Position, Definition);
  if (Position == FIndexPos) LoadKeyDefinition();
}

// ---- Change detection ----------------------------------------------------------------------------

bool TVARNEXCursor::PerformChangeDetection() const {
  // Neither kind of cursor looks for changes. The lock methods skip their work under the same
  // condition.
  if (Exclusive || MarkedReadOnly) return false;
  return TableManager->LastDataUpdateStamp() != LastDataUpdateStamp ||
         TableManager->LastIndexUpdateStamp() != LastIndexUpdateStamp ||
         TableManager->LastBlobUpdateStamp() != LastBlobUpdateStamp;
}

void TVARNEXCursor::Resynchronise() {
  // The stamps are brought up to date first, so the steps below do not run into the same
  // difference again. Range and filters follow, and the record is then placed within them.
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TVARNEXCursor::CheckForChanges() {
  if (NoCursorChangeDetection) return;
  TVARNEXTableLockManager* locks = TableManager->TableLockManager();
  // Runs only while no table, read or write lock is held. Otherwise the lock already present is
  // left untouched and only the stamps in memory are compared.
  if (!Exclusive && !MarkedReadOnly && locks && !TableManager->TableIsLocked() &&
      !locks->Has(TVARNEXLockState::lsReadLocked) && !locks->Has(TVARNEXLockState::lsWriteLocked)) {
    // Brings in the stamps on disk: taking the read lock runs the table manager's change
    // detection, which drops its buffers on a change.
    TableManager->ReadLockTable();
    TableManager->ReadUnlockTable();
  }
  if (PerformChangeDetection()) Resynchronise();
}

void TVARNEXCursor::PrepareRead() {
  // Under strict change detection this returns with the read lock still held, so the caller must
  // pair it with ReadUnlockTable. Otherwise the cursor only looks for changes and holds nothing
  // new.
  if (DatabaseManager->StrictChangeDetection()) {
    ReadLockTable();
  } else {
    CheckForChanges();
  }
}

void TVARNEXCursor::ForceRefresh() { Resynchronise(); }

void TVARNEXCursor::Refresh() {
  if (IsRemote()) return RemoteHandleRequest(330, true, true);
  // Taking the lock is what refreshes: ReadLockTable resynchronises the cursor when something
  // changed. For an exclusive or marked read-only cursor both calls return at once.
  ReadLockTable();
  ReadUnlockTable();
}

bool TVARNEXCursor::CheckForChangesOnMiss() {
  if (Exclusive || MarkedReadOnly) return false;
  TVARNEXTableLockManager* locks = TableManager->TableLockManager();
  // Noted before locking, since afterwards a lock that was already there could not be told from
  // the new one. The method only reports a change; resynchronising is left to the caller.
  const bool held = locks && locks->Has(TVARNEXLockState::lsReadLocked);
  const bool changed = TableManager->ReadLockTable();
  // A read lock taken only for this look is not kept: outside a read frame nothing would
  // give it back.
  if (!held) TableManager->ReadUnlockTable();
  return changed;
}

void TVARNEXCursor::DoLog(const std::string& Text) {
  if (OnLog) OnLog(Text);
}

// ---- Field mapping -------------------------------------------------------------------------------

void TVARNEXCursor::SetFieldMapping(std::uint16_t NewNumberOfFields,
                                    const std::vector<TVARNEXFieldDefinition>& Definitions) {
  // The list may be longer than the number of fields used, but not shorter. Checks and layout work
  // on copies, so a failure leaves the present mapping untouched.
  if (NewNumberOfFields > MaxTableFields || Definitions.size() < NewNumberOfFields) Raise(VARNEX_FLDLIMIT);
  std::vector<TVARNEXFieldDefinition> copies(Definitions.begin(), Definitions.begin() + NewNumberOfFields);
  VerifyFieldDefinitions(false, NewNumberOfFields, true, copies);
  // Expression fields have no place in the stored record and are laid out behind it, each taking
  // its data size plus one byte. With 100 stored bytes and expression fields of 4 and 20 bytes,
  // the offsets are 100 and 105 and the record size is 126.
  std::uint32_t size = TableManager ? TableManager->RecordSize() : 0;
  bool expressions = false;
  for (auto& d : copies) {
    if (!d.ExpressionField) continue;
    expressions = true;
    d.Offset = static_cast<std::uint16_t>(size);
    size += std::uint32_t{d.DataSize} + 1;
    if (size > MaxMappedRecordSize) Raise(VARNEX_RECTOOBIG, d.FieldName.Get());
  }
  FFieldDefinitions = std::move(copies);
  InvalidateDefaultImage();
  FExpressionTokens.clear();
  FFieldCount = NewNumberOfFields;
  FRecordSize = size;
  HasExpressionFields = expressions;
  // The buffers must grow with the mapping, or the expression values would fall outside them. They
  // may be null, as for a remote cursor, for which OpenCursor does not create them.
  for (auto* r : {CurrentRecord.get(), LastRecord.get(), ScratchRecord.get(), HashRecord.get()}) {
    if (r) r->SetSize(FRecordSize);
  }
}

void TVARNEXCursor::SetDefaultFieldMapping() {
  InvalidateDefaultImage();
  HasExpressionFields = false;
  std::uint32_t size = TableManager->RecordSize();
  const bool server = DatabaseManager->SessionManager()->IsServer();
  // Lays expression fields out behind the stored record as SetFieldMapping does, and makes each
  // field its own origin, overwriting any earlier one.
  for (auto& d : FFieldDefinitions) {
    if (d.ExpressionField) {
      HasExpressionFields = true;
      if (size + d.DataSize + 1 > MaxMappedRecordSize) Raise(VARNEX_RECTOOBIG, d.FieldName.Get());
      d.Offset = static_cast<std::uint16_t>(size);
      size += std::uint32_t{d.DataSize} + 1;
    }
    d.FieldOrigin.Set(LeftString(FTableName + "." + d.FieldName.Get(), 100));
    d.OriginFieldNum = d.FieldNum;
    d.FieldDatabaseOrigin.Set(LeftString(server ? DatabaseManager->Name() : DatabaseManager->Directory(), 100));
  }
  FRecordSize = size;
}

// ---- Field and index definitions -------------------------------------------------------------------

TVARNEXFieldDefinition* TVARNEXCursor::GetFieldDefinition(std::uint16_t FieldNum) {
  // While a local cursor alters the structure, a field is found by its number; otherwise the
  // number is taken as a position counted from 1.
  return AlteringStructure && !IsRemote() ? GetFieldDefinitionByNumber(FieldNum) : GetFieldDefinitionByPos(FieldNum);
}

TVARNEXFieldDefinition* TVARNEXCursor::GetFieldDefinitionByPos(int FieldIndex) {
  // Positions start at 1, so 0 is refused as well. Both the field count and the vector's size are
  // tested, because the vector is what gets indexed.
  if (FieldIndex < 1 || FieldIndex > FFieldCount || FieldIndex > static_cast<int>(FFieldDefinitions.size()))
    Raise(VARNEX_OUTOFRANGE, {}, std::to_string(FieldIndex));
  // Points into the vector, so it must not be kept across a reopening, a close or SetFieldMapping,
  // which replace or clear the contents.
  return &FFieldDefinitions[static_cast<std::size_t>(FieldIndex - 1)];
}

TVARNEXFieldDefinition* TVARNEXCursor::GetFieldDefinitionByNumber(std::uint16_t FieldNum) {
  for (auto& d : FFieldDefinitions)
    if (d.FieldNum == FieldNum) return &d;
  Raise(VARNEX_OUTOFRANGE, std::to_string(FieldNum));
}

TVARNEXFieldDefinition* TVARNEXCursor::GetFieldDefinitionByName(const std::string& Name) {
  for (auto& d : FFieldDefinitions)
    if (SameTextValues(d.FieldName.Get(), Name)) return &d;
  Raise(VARNEX_OUTOFRANGE, Name);
}

bool TVARNEXCursor::FieldExists(const std::string& Name) const {
  return std::any_of(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                     [&](const TVARNEXFieldDefinition& d) { return SameTextValues(d.FieldName.Get(), Name); });
}

void TVARNEXCursor::UpdateFieldDefinitionByPos(int FieldIndex, const TVARNEXFieldDefinition& Definition) {
  *GetFieldDefinitionByPos(FieldIndex) = Definition;
  // A new definition may carry another default or offset, so the image built from the old ones is
  // dropped.
  InvalidateDefaultImage();
}

TVARNEXFieldDefinition* TVARNEXCursor::GetPhysicalFieldDefinition(std::uint16_t FieldNum) {
  return AlteringStructure && !IsRemote() ? TableManager->GetFieldDefinitionByNumber(FieldNum)
                                          : TableManager->GetFieldDefinitionByPos(FieldNum);
}

TVARNEXFieldDefinition* TVARNEXCursor::GetPhysicalFieldDefinitionForFieldName(const std::string& Name) {
  const TVARNEXFieldDefinition* d = GetFieldDefinitionByName(Name);
  // Null means that the field has no physical origin, which callers must handle; an unknown name
  // raises an error before that.
  return d->OriginFieldNum != 0 ? GetPhysicalFieldDefinition(d->OriginFieldNum) : nullptr;
}

// ---- Buffers ----------------------------------------------------------------------------------------

void TVARNEXCursor::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  TableManager->FreeBuffers(AdjustBuffers, ReadHeaders, ReadIndexes);
}

void TVARNEXCursor::FlushBuffers(const TVARNEXFlushOptions& Options) {
  if (IsRemote()) return RemoteFlushBuffers(Options);
  // On a table opened exclusively the buffers are not flushed unless the caller insists. Only the
  // header stamps are updated.
  if (Options.EvenWhenExclusive || !TableManager->Exclusive) {
    TableManager->FlushBuffers({.AdjustBuffers = Options.AdjustBuffers,
                                .ForceDataHeader = Options.ForceDataHeader,
                                .ForceBlobHeader = Options.ForceBlobHeader,
                                .ForceIndexHeader = Options.ForceIndexHeader});
  } else {
    TableManager->UpdateHeaderStamps(Options.ForceDataHeader, Options.ForceIndexHeader,
                                     Options.ForceBlobHeader);
  }
  // Without this, the cursor's own flush would look like a change by somebody else at the next
  // check.
  SynchLastUpdateStamps();
}

void TVARNEXCursor::FlushOSBuffers() {
  if (IsRemote()) return RemoteFlushOSBuffers();
  TableManager->FlushOSBuffers();
}

// ---- Locks ---------------------------------------------------------------------------------------------

void TVARNEXCursor::LockRecord(std::int32_t RecordToLock) {
  if (Exclusive || MarkedReadOnly) return;
  // 0 stands for the current record.
  const std::int32_t n = RecordToLock == 0 ? PhysicalRecordNumber() : RecordToLock;
  // The result tells whether a change was seen while locking. The trigger, called with 0 for a
  // lock and 1 for an unlock, runs before the cursor resynchronises.
  const bool seen = TableManager->LockRecord(n);
  if (!IsRemote() && !SuppressTriggers) {
    DatabaseManager->EngineManager()->RecordLockTrigger(0, DatabaseManager->SessionManager(), n, this,
                                                        DatabaseManager);
  }
  if (IsRemote()) return;
  if (seen || PerformChangeDetection()) Resynchronise();
}

void TVARNEXCursor::UnlockRecord(std::int32_t RecordToUnlock, bool NoRemoteCall) {
  if (Exclusive || MarkedReadOnly) return;
  if (IsRemote()) {
    // The server holds the lock; its cursor knows the record.
    if (!NoRemoteCall) RemoteUnlockRecord(RecordToUnlock);
    return;
  }
  const std::int32_t n = RecordToUnlock == 0 ? PhysicalRecordNumber() : RecordToUnlock;
  TableManager->UnlockRecord(n);
  if (!IsRemote() && !SuppressTriggers) {
    DatabaseManager->EngineManager()->RecordLockTrigger(1, DatabaseManager->SessionManager(), n, this,
                                                        DatabaseManager);
  }
}

void TVARNEXCursor::LockTable() {
  if (Exclusive || MarkedReadOnly) return;
  if (IsRemote()) return RemoteHandleRequest(390, false, true);
  // The stamp comparison also catches changes that the table manager had taken in before this
  // lock, which its own result need not report. The other lock methods use the same pair of tests.
  if (TableManager->LockTable() || PerformChangeDetection()) Resynchronise();
}

void TVARNEXCursor::UnlockTable() {
  if (Exclusive || MarkedReadOnly) return;
  if (IsRemote()) return RemoteHandleRequest(400, false, false);
  TableManager->UnlockTable();
}

void TVARNEXCursor::ReadLockTable() {
  if (Exclusive || MarkedReadOnly || IsRemote()) return;
  if (TableManager->ReadLockTable() || PerformChangeDetection()) Resynchronise();
}

void TVARNEXCursor::ReadUnlockTable() {
  // While BulkReadHeld is set the read lock stays, so the paired calls within a bulk read do not
  // release it.
  if (Exclusive || MarkedReadOnly || IsRemote() || BulkReadHeld) return;
  TableManager->ReadUnlockTable();
}

void TVARNEXCursor::WriteLockTable() {
  if (Exclusive || MarkedReadOnly || IsRemote()) return;
  if (TableManager->WriteLockTable() || PerformChangeDetection()) Resynchronise();
}

void TVARNEXCursor::WriteUnlockTable() {
  if (Exclusive || MarkedReadOnly || IsRemote()) return;
  TableManager->WriteUnlockTable();
}

bool TVARNEXCursor::LockTableForRead() {
  if (Exclusive || MarkedReadOnly || IsRemote()) return false;
  // Unlike ReadLockTable, this passes the change result on and does not reposition the cursor.
  // False can also mean that no lock was needed.
  return TableManager->ReadLockTable();
}

bool TVARNEXCursor::RecordIsLocked() {
  // A remote cursor uses the record number from the server's last reply. A number of 0 means no
  // current record and is never reported as locked.
  const std::int32_t n = IsRemote() ? CurRecordNumber : PhysicalRecordNumber();
  return n != 0 && TableManager->RecordIsLocked(n);
}

bool TVARNEXCursor::LockSemaphore(std::int32_t Number) {
  if (Exclusive || MarkedReadOnly) return false;
  if (IsRemote()) return RemoteSemaphore(420, Number);
  return TableManager->LockSemaphore(Number);
}

bool TVARNEXCursor::UnlockSemaphore(std::int32_t Number) {
  if (Exclusive || MarkedReadOnly) return false;
  if (IsRemote()) return RemoteSemaphore(430, Number);
  return TableManager->UnlockSemaphore(Number);
}

// ---- Active index ----------------------------------------------------------------------------------------

void TVARNEXCursor::DeriveKeyDefinition(int Position, TKnownKeyDefinition& Known) {
  // Both generations are recorded because the entry holds pointers to the table's field
  // definitions as well as index data. LoadKeyDefinition derives the entry again when either has
  // moved on.
  Known.IndexGeneration = TableManager->IndexFile.DefinitionGeneration();
  Known.FieldGeneration = TableManager->DataFile.DefinitionGeneration();
  const TVARNEXIndexDefinition& d = *TableManager->GetIndexDefinition(Position);
  // The length byte is limited to the size of the text, so a larger value cannot read beyond it.
  // The stored string is assigned only if it differs, which spares repeated copying.
  const std::string_view name(d.IndexName.Text, std::min<std::size_t>(d.IndexName.Len, sizeof d.IndexName.Text));
  std::string& knownName = FIndexNames[static_cast<std::size_t>(Position)];
  if (knownName != name) knownName.assign(name);
  Known.KeySize = d.KeySize;
  Known.CompressionType = d.KeyCompressionType;
  Known.Descending = d.KeyDescending != 0;
  Known.Unique = d.KeyUnique != 0;
  Known.CaseInsensitive = d.KeyCaseInsensitive != 0;
  Known.NoKeyStatistics = d.NoKeyStatistics != 0;
  Known.AnyDescending = Known.AnyString = false;
  Known.Fields.resize(std::min<std::uint8_t>(d.KeyFieldCount, MaxKeyFields));
  for (std::size_t k = 0; k < Known.Fields.size(); ++k) {
    TKnownKeyField& field = Known.Fields[k];
    field.Number = d.KeyFields[k];
    field.Definition = TableManager->GetFieldDefinitionByNumber(field.Number);
    field.Descending = d.KeyDescendingFields[k] != 0;
    // Each key part takes one byte more than its value: 5 for the record ID, 17 for the 16-byte
    // hash, and the key size plus 1 for an ordinary field. A field whose definition is not found
    // counts as 1.
    field.Length = field.Number == RecordIDFieldNum     ? 5
                   : field.Number == RecordHashFieldNum ? 17
                   : field.Definition                   ? GetFieldKeySize(*field.Definition) + 1
                                                        : 1;
    Known.AnyDescending = Known.AnyDescending || field.Descending;
    Known.AnyString = Known.AnyString || (field.Definition && field.Definition->DataType == dtString);
  }
}

void TVARNEXCursor::LoadKeyDefinition() {
  // Every write switches through all indexes: a position's key definition is derived once per
  // generation of the definitions, only the entries of the previous definition's fields are
  // cleared, and each position keeps its name.
  const int previousCount = FKeyFieldCount;
  // Positions at or above MaxIndexSlots have no entry in the table of known definitions, so they
  // get an empty key definition instead of an out-of-range access.
  if (FIndexPos >= MaxIndexSlots) {
    FIndexName = &FIndexNames.back();
    FKeySize = 0;
    FKeyFieldCount = 0;
    FKeyCompressionType = 0;
    FKeyDescending = FKeyUnique = FKeyCaseInsensitive = FNoKeyStatistics = false;
    FKeyAnyDescending = FKeyAnyString = false;
  } else {
    TKnownKeyDefinition& known = FKnownKeyDefinitions[FIndexPos];
    if (known.IndexGeneration != TableManager->IndexFile.DefinitionGeneration() ||
        known.FieldGeneration != TableManager->DataFile.DefinitionGeneration())
      DeriveKeyDefinition(FIndexPos, known);
    FIndexName = &FIndexNames[FIndexPos];
    FKeySize = known.KeySize;
    FKeyFieldCount = static_cast<std::uint8_t>(known.Fields.size());
    FKeyCompressionType = known.CompressionType;
    FKeyDescending = known.Descending;
    FKeyUnique = known.Unique;
    FKeyCaseInsensitive = known.CaseInsensitive;
    FNoKeyStatistics = known.NoKeyStatistics;
    FKeyAnyDescending = known.AnyDescending;
    FKeyAnyString = known.AnyString;
    for (std::size_t k = 0; k < known.Fields.size(); ++k) {
      const TKnownKeyField& field = known.Fields[k];
      FKeyFields[k] = field.Number;
      FKeyDescendingFields[k] = field.Descending;
      FKeyFieldDefinitions[k] = field.Definition;
      FKeyFieldLengths[k] = field.Length;
    }
  }
  // Entries beyond the new field count are leftovers of the previous index. Going from 5 key
  // fields to 2 clears entries 2, 3 and 4; entries 0 and 1 have just been overwritten.
  for (int k = FKeyFieldCount; k < previousCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    FKeyFields[i] = 0;
    FKeyFieldDefinitions[i] = nullptr;
    FKeyDescendingFields[i] = false;
    FKeyFieldLengths[i] = 0;
  }
}

void TVARNEXCursor::SwitchIndexPos(std::uint8_t Position) {
  // The active index again: the position on it stays.
  const bool same = Position == FIndexPos;
  // The key definition is loaded even when the position is unchanged, so a definition altered
  // since then is picked up.
  FIndexPos = Position;
  LoadKeyDefinition();
  if (!same && CurrentPage && Position != PhysicalOrderPosition && Position != UnchosenIndexPosition) {
    // The cursor's own page copy is cleared for the other index, not allocated again (every
    // write switches through all indexes).
    CurrentPage->SetSize(TableManager->IndexFile.BufferSize());
    CurrentPage->Number = 0;
    CurrentPage->Initialize(Position);
    FCurrentPageNumber = 0;
  }
  // Physical order always counts as filtered, even with no filter active. An index position does
  // so only when a filter is active.
  FiltersInEffect = Position == PhysicalOrderPosition || AnyActiveFilter();
}

void TVARNEXCursor::SetIndexPos(std::uint8_t Position) {
  if (Position == FIndexPos) return;
  // Valid positions are 0 to IndexCount, the text index slot and physical order. The active
  // position has already returned above without this check.
  if (Position != PhysicalOrderPosition && Position != TextIndexSlot && Position > IndexCount())
    Raise(VARNEX_INVALIDINDEXNAME, {}, std::to_string(Position));
  if (IsRemote()) return RemoteSetIndexPos(Position);
  InReadFrame([&] {
    // The record stays current: its image is in CurrentRecord.
    const std::int32_t record = PhysicalRecordNumber();
    // A range belongs to the keys of the old index and cannot carry over, so it is dropped before
    // the switch.
    RangeInEffect = false;
    SwitchIndexPos(Position);
    // The saved record number is put back before repositioning, so the cursor looks for the same
    // record in the new order.
    CurRecordNumber = record;
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  });
}

void TVARNEXCursor::SetIndexName(const std::string& Name) {
  // In physical navigation the shortcut is not taken, so naming an index always searches for it
  // and leaves physical order. The search includes position 0, and the first matching name wins.
  if (!IsPhysicalNavigation() && SameTextValues(Name, IndexName()) && FIndexPos != UnchosenIndexPosition) return;
  for (int p = 0; p <= IndexCount(); ++p) {
    const TVARNEXIndexDefinition* d = TableManager->GetIndexDefinition(p);
    if (d && SameTextValues(d->IndexName.Get(), Name)) {
      SetIndexPos(static_cast<std::uint8_t>(p));
      return;
    }
  }
  Raise(VARNEX_INVALIDINDEXNAME, {}, Name);
}

}  // namespace varnex
