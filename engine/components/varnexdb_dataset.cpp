/*
 * Implements the engine's data sets over a TVARNEXCursor: the data set keeps a ring of record
 * buffers, and FHandle does the reading, writing, filtering and searching. OpenCursor acquires the
 * cursor and InternalOpen lays out the buffers, so AllocRecordBuffer, the bookmark methods and the
 * field access all depend on the offsets from ComputeOffsets. Keys and ranges are edited in a
 * small set of key buffers, then pushed to the cursor by ApplyCursorRange. While updates are
 * cached, FHandle is the cache's cursor and FCachedHandle the source; filters and key buffers are
 * set aside at the switch and restored by EndCachedMode. Code that moves the cursor without moving
 * the data set calls CursorPosChanged, so that the next UpdateCursorPos puts it back on the active
 * record.
 */
#include "engine/components/varnexdb_dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/components/varnexdb_blobstream.h"
#include "engine/components/varnexdb_convert.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/storage/varnexen.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_errorhook.h"
#include "platform/db/dbconsts.h"
#include "platform/db/sysutils.h"
#include "platform/db/variants.h"
#include "platform/scope_guard.h"

namespace varnex {

using namespace platform::db;

namespace {

constexpr const char* SErrorCreatingHandle = "Error creating table handle";
constexpr const char* SNotIndexField = "Field '%s' is not in the current index";
constexpr const char* SFieldIndexRange = "Field index out of range";
constexpr const char* SNoIndexFields = "No fields defined for the current index";
constexpr const char* SNoIndexFieldAccess = "Cannot access index field '%s'";
// Slot 0 is the one selected on opening, 1 and 2 hold the wanted range's begin and end, 3 and 4
// the range last given to the cursor, and 5 the copy that Cancel restores.
constexpr std::size_t KeyBufferCount = 6;

// Cursor text is in the ANSI code page while the data set's names, labels and filters are UTF-8;
// text crossing that border goes through one of these two.
std::string ToUtf8(const std::string& Stored) { return AnsiToUtf8(Stored); }
std::string EngineText(const std::string& Utf8) { return Utf8ToAnsi(Utf8); }

// fkInternalCalc is left out on purpose: such a field can have a number in the cursor, as
// SetFieldData assumes.
bool IsCalculated(const TField* f) { return f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup; }

}  // namespace

// Field number, type and limits are converted as a block; the name and description then change
// from ANSI to UTF-8, so that lookups by field name work on data set text.
TFieldDescription DescribeField(const TVARNEXFieldDefinition& Definition) {
  TFieldDescription d;
  ConvertFieldDefinition(Definition, d.FieldNo, d.Name, d.DataType, d.Size, d.Required, d.DefaultValue,
                         d.MinValue, d.MaxValue, d.Description, d.CharCase, d.Compression);
  d.Name = ToUtf8(d.Name);
  d.Description = ToUtf8(d.Description);
  return d;
}

// ---- TVARNEXBaseDataSet

TVARNEXBaseDataSet::TVARNEXBaseDataSet(TComponent* Owner) : TDataSet(Owner) {}

// A type without a data set equivalent adds no definition, so the field is simply absent. An
// autoinc field is never marked required, or a new record with a blank number would be refused
// before the engine could assign one.
void TVARNEXBaseDataSet::AddFieldFromDefinition(const TFieldDescription& D) {
  if (D.DataType == ftUnknown) return;
  TUpdateLock lock(&FieldDefs());
  TFieldDef* def = FieldDefs().Add(D.Name, D.DataType, D.Size, D.DataType == ftAutoInc ? false : D.Required);
  // The cursor's number is set explicitly because a position in FieldDefs can differ from it once
  // hidden or unknown fields are skipped.
  def->SetFieldNo(D.FieldNo);
}

// Compares field numbers, not names. Calculated and lookup fields have no positive number, so they
// are never index fields. The loop is bounded by both the count and the map's capacity.
bool TVARNEXBaseDataSet::GetIsIndexField(TField* Field) {
  const int n = Field->FieldNo();
  if (n <= 0) return false;
  for (std::int32_t i = 0; i < FIndexFieldCount && i < MaxKeyFields; ++i)
    if (FIndexFieldMap[static_cast<std::size_t>(i)] == n) return true;
  return false;
}

// Caches the key layout of the index at Position for GetIsIndexField and GetIndexField. A position
// past the last slot, or one without a definition, gives the same state as no index: a count of 0.
void TVARNEXBaseDataSet::LoadIndexInfo(int Position) {
  const TVARNEXIndexDefinition* d = Position < MaxIndexSlots ? FHandle->GetIndexDefinition(Position) : nullptr;
  if (!d) {
    ResetIndexInfo();
    return;
  }
  FCaseInsIndex = d->KeyCaseInsensitive != 0;
  FIndexFieldCount = d->KeyFieldCount;
  // Copies the whole array, not just KeyFieldCount entries, so FIndexFieldMap must be at least as
  // large as KeyFields.
  std::memcpy(FIndexFieldMap.data(), d->KeyFields, sizeof d->KeyFields);
  FKeySize = d->KeySize;
}

void TVARNEXBaseDataSet::ResetIndexInfo() {
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  FIndexFieldMap.fill(0);
  FKeySize = 0;
}

// Returns the blob's length, or 0 when there is no cursor, no active record or no engine field.
// Buffer grows but never shrinks, so callers must use the result as the length: a 10-byte blob
// read into a 4096-byte buffer returns 10 and leaves the size at 4096.
int TVARNEXBaseDataSet::GetBlobFieldData(int FieldNo, std::vector<std::uint8_t>& Buffer) {
  std::uint8_t* rb = nullptr;
  if (!FHandle || !ActiveRecordBuffer(rb) || FieldNo <= 0) return 0;
  const auto n = static_cast<std::uint16_t>(FieldNo);
  std::uint32_t size;
  {
    // Set up before OpenBlob, so that the blob is freed even when opening or reading it throws.
    auto free = platform::ScopeGuard([&] { FHandle->FreeBlob(n, rb, UsePhysicalFields(), false); });
    size = FHandle->OpenBlob(n, rb, 1, UsePhysicalFields(), false);
    if (size > 0) {
      if (Buffer.size() < size) Buffer.resize(size);
      size = FHandle->GetBlob(n, rb, 0, Buffer.data(), size, UsePhysicalFields());
    }
  }
  return static_cast<int>(size);
}

// Frees the blob opened for this field in the active record buffer. Does nothing for a field
// without an engine number, or when no record is active.
void TVARNEXBaseDataSet::CloseBlob(TField* Field) {
  std::uint8_t* rb = nullptr;
  if (FHandle && Field->FieldNo() > 0 && ActiveRecordBuffer(rb))
    FHandle->FreeBlob(static_cast<std::uint16_t>(Field->FieldNo()), rb, UsePhysicalFields(), false);
}

std::unique_ptr<TStream> TVARNEXBaseDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<TVARNEXBlobStream>(Field, Mode);
}

// ---- TVARNEXDataSet: lifecycle

TVARNEXDataSet::TVARNEXDataSet(TComponent* Owner) : TVARNEXBaseDataSet(Owner) {}

// Destroying comes first: it lets InternalCancel record an error instead of throwing it out of the
// destructor when Close drops a pending edit. Virtual calls made from here reach this class's
// versions, so a derived class that overrides the closing steps has to close in its own
// destructor.
TVARNEXDataSet::~TVARNEXDataSet() {
  Destroying();
  Close();
}

// Takes the cursor before the base opens the data set, since InternalOpen and
// InternalInitFieldDefs work on FHandle. With InfoQuery the cursor is given back as soon as the
// definitions are read, also on an exception.
void TVARNEXDataSet::OpenCursor(bool InfoQuery) {
  FHandle = AcquireCursor();
  if (!FHandle) DatabaseError(SErrorCreatingHandle, this);
  if (!InfoQuery) {
    TDataSet::OpenCursor(false);
    return;
  }
  // Opened for the field definitions only.
  auto release = platform::ScopeGuard([&] { ReleaseCursor(); });
  TDataSet::OpenCursor(true);
}

void TVARNEXDataSet::CloseCursor() {
  // The cache's cursor goes with the source cursor.
  if (FCachingUpdates) EndCachedMode(false);
  {
    // Releases the cursor after the base has closed, even if that throws. FHandle is cleared
    // separately because ReleaseCursor returns early for a result set and leaves the pointer set.
    auto release = platform::ScopeGuard([&] {
      if (FHandle) ReleaseCursor();
      FHandle = nullptr;
    });
    TDataSet::CloseCursor();
  }
}

// Closes and deletes a table cursor; a result set's cursor is not freed here. FHandle is cleared
// before closing, so nothing can reach the cursor through the data set meanwhile, and the guard
// deletes it even when CloseCursor throws.
void TVARNEXDataSet::ReleaseCursor() {
  if (!FHandle || FHandle->ResultSet) return;
  TVARNEXCursor* c = FHandle;
  FHandle = nullptr;
  auto free = platform::ScopeGuard([&] { delete c; });
  c->CloseCursor(true);
}

// Lays out a record buffer as engine record, calculated fields, 5 bytes of record info, bookmark.
// With a record of 100 bytes, 20 of calculated fields and a bookmark of 16, the info starts at
// 120, the bookmark at 125 and the buffer is 141 long. Buffers allocated before a change of these
// sizes must not be used after it, which is why SelectIndex empties the ring first.
void TVARNEXDataSet::ComputeOffsets() {
  FRecordSize = FHandle->RecordSize();
  FBookmarkSize = FHandle->BookmarkSize();
  SetBookmarkSize(FBookmarkSize);
  FRecInfoOfs = static_cast<std::uint16_t>(FRecordSize + static_cast<std::uint32_t>(CalcFieldsSize()));
  // The 5 bytes are a 4-byte record number and a 1-byte bookmark flag; see PutRecNo and
  // SetBookmarkFlag.
  FBookmarkOfs = static_cast<std::uint16_t>(FRecInfoOfs + 5);
  FRecBufSize = static_cast<std::uint16_t>(FBookmarkOfs + FBookmarkSize);
  FOldRecordBuffer.assign(FRecBufSize, 0);
}

// The order matters: definitions come before the fields made from them, fields are bound before
// ComputeOffsets reads CalcFieldsSize, and the key buffers need FRecordSize. Filters are added
// last, when the chosen index is in place.
void TVARNEXDataSet::InternalOpen() {
  if (!FHandle) return;
  FRecordSize = FHandle->RecordSize();
  FBookmarkSize = FHandle->BookmarkSize();
  FCanModify = !FHandle->ReadOnly;
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetDisplayLabels();
  SetFieldOrigins();
  ComputeOffsets();
  CreateKeyBuffers();
  FHandle->RecordsToRead = FRemoteReadSize;
  FHandle->ReadAheadRecords = FLocalReadSize;
  ApplyIndex();
  // A chosen index brings its own bookmark size.
  if (FHandle->BookmarkSize() != FBookmarkSize || FHandle->RecordSize() != FRecordSize) {
    ComputeOffsets();
    CreateKeyBuffers();
  }
  FHandle->SetToBegin();
  UpdateFilters();
}

// Field numbers are 1-based. Hidden fields get no definition, but the others keep their cursor
// numbers: with field 2 of 3 hidden, the definitions carry the numbers 1 and 3.
void TVARNEXDataSet::InternalInitFieldDefs() {
  ClearDefs();
  if (!FHandle) return;
  for (std::uint16_t i = 1; i <= FHandle->FieldCount(); ++i) {
    const TVARNEXFieldDefinition* d = FHandle->GetFieldDefinition(i);
    if (!d || d->Hidden) continue;
    AddFieldFromDefinition(DescribeField(*d));
  }
}

void TVARNEXDataSet::InternalClose() {
  // Only the handles are forgotten; the filters themselves are not dropped from the cursor here.
  FExprFilter = FCallbackFilter = 0;
  ReleaseKeyBuffers();
  FOldRecordBuffer.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  ResetIndexInfo();
  FCanModify = false;
}

// A result set is treated as having no index, so FIndexFieldCount is 0 and SetFieldData does not
// restrict key editing to index fields.
void TVARNEXDataSet::GetIndexInfo() {
  if (FHandle && !FHandle->ResultSet)
    LoadIndexInfo(FHandle->IndexPos());
  else
    ResetIndexInfo();
}

// ---- record buffers

TRecordBuffer TVARNEXDataSet::AllocRecordBuffer() { return new std::uint8_t[FRecBufSize](); }

// Pairs with the array new in AllocRecordBuffer, so the buffer must come from there.
void TVARNEXDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TVARNEXDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  if (FHandle) FHandle->InitRecord(Buffer);
}

// Zeroing the area also zeroes each field's leading flag byte, which GetFieldData reads as blank.
void TVARNEXDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  if (CalcFieldsSize() > 0) std::memset(Buffer + FRecordSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// The base marks the buffer inserted.
void TVARNEXDataSet::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  // A new record has no position yet, so GetRecNo reports 0 for it.
  PutRecNo(Buffer, 0);
}

void TVARNEXDataSet::PutRecNo(TRecordBuffer Buffer, std::int32_t Value) const {
  // Copied bytewise because the info area follows fields of arbitrary size and need not be aligned
  // for a 32-bit access.
  std::memcpy(RecInfo(Buffer), &Value, 4);
}

void TVARNEXDataSet::GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) {
  Data.assign(Buffer + FBookmarkOfs, Buffer + FBookmarkOfs + FBookmarkSize);
}

// Fits Data to the current bookmark size: a shorter one is padded with zeros and a longer one is
// cut. With a size of 16 and 10 bytes of data, the last 6 bytes are 0.
void TVARNEXDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) {
  std::memset(Buffer + FBookmarkOfs, 0, FBookmarkSize);
  std::memcpy(Buffer + FBookmarkOfs, Data.data(), std::min<std::size_t>(Data.size(), FBookmarkSize));
}

TBookmarkFlag TVARNEXDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(RecInfo(Buffer)[4]);
}

void TVARNEXDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { RecInfo(Buffer)[4] = Value; }

// Picks the buffer that field access works on in the current state; reads and writes of field
// values all pass through here. False means there is no record, for example when browsing an empty
// data set, and then RecBuf is null. States not listed, such as dsInternalCalc, have no buffer
// either.
bool TVARNEXDataSet::ActiveRecordBuffer(std::uint8_t*& RecBuf) {
  switch (State()) {
    case dsInactive:
    case dsBrowse:
    case dsBlockRead: RecBuf = IsEmpty() ? nullptr : ActiveBuffer(); break;
    case dsEdit:
    case dsInsert:
    case dsNewValue: RecBuf = ActiveBuffer(); break;
    case dsSetKey: RecBuf = FKeyBuffer ? FKeyBuffer->Data.data() : nullptr; break;
    case dsCalcFields: RecBuf = CalcBuffer(); break;
    case dsFilter: RecBuf = FFilterBuffer; break;
    case dsOldValue: RecBuf = FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data(); break;
    default: RecBuf = nullptr;
  }
  return RecBuf != nullptr;
}

// ---- reading

TGetResult TVARNEXDataSet::GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) {
  if (!FHandle) return grError;
  std::uint16_t code;
  std::string message;
  try {
    switch (Mode) {
      case gmCurrent: code = FHandle->GetCurrentRecord(Buffer, false); break;
      case gmNext: code = FHandle->GetNextRecord(Buffer); break;
      default: code = FHandle->GetPriorRecord(Buffer); break;
    }
  } catch (const std::exception& e) {
    // An exception is turned into an engine code so that both ways of failing take the same path
    // below, where DoCheck decides whether to raise.
    code = TVARNEXEngineManager::ConvertExceptionToCode(e);
    message = e.what();
  }
  switch (code) {
    case 0:
      SetBookmarkFlag(Buffer, bfCurrent);
      // The record number is stored before the calculated fields are worked out, because code
      // running in dsCalcFields reads RecNo from this buffer through InfoBuffer.
      PutRecNo(Buffer, FHandle->RecordNumber());
      GetCalcFields(Buffer);
      FHandle->GetBookmark(Buffer + FBookmarkOfs);
      return grOK;
    // Reaching either end is a normal result, not an error, so DoCheck has no effect on it.
    case VARNEX_BOF:
      PutRecNo(Buffer, FHandle->RecordNumber());
      return grBOF;
    case VARNEX_EOF:
      PutRecNo(Buffer, FHandle->RecordNumber());
      return grEOF;
    case VARNEX_NOCURRREC: PutRecNo(Buffer, FHandle->RecordNumber()); break;
    default: break;
  }
  if (DoCheck) FHandle->CheckError(code, message);
  return grError;
}

// Reads the active record afresh into Buffer. Only a record flagged bfCurrent exists in the
// cursor; an inserted one yields false. The cursor is moved back to the active record first, since
// filling the ring may have left it elsewhere.
bool TVARNEXDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (!FHandle || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return FHandle->GetCurrentRecord(Buffer, false) == 0;
}

// Lets one fill of the ring ask for at least a ring's worth of records, then restores the user's
// setting, also on an exception. With RecordsToRead at 1 and 20 buffers the fill runs with 20; a
// setting of 50 stays 50.
template <typename F>
int TVARNEXDataSet::WithRingReadSize(F&& Fill) {
  if (!FHandle) return 0;
  const std::int32_t saved = FHandle->RecordsToRead;
  FHandle->RecordsToRead = std::max(saved, BufferCount());
  auto restore = platform::ScopeGuard([&] { FHandle->RecordsToRead = saved; });
  return Fill();
}

// A full ring reads nothing (Resync after each post, with one buffer).
int TVARNEXDataSet::GetNextRecords() {
  if (BufferRecordCount() >= BufferCount()) return 0;
  return WithRingReadSize([&] { return TDataSet::GetNextRecords(); });
}

int TVARNEXDataSet::GetPriorRecords() {
  if (BufferRecordCount() >= BufferCount()) return 0;
  return WithRingReadSize([&] { return TDataSet::GetPriorRecords(); });
}

void TVARNEXDataSet::InternalFirst() {
  if (FHandle) FHandle->SetToBegin();
}

void TVARNEXDataSet::InternalLast() {
  if (FHandle) FHandle->SetToEnd();
}

// Positions by the bookmark stored in the buffer, so the buffer must have been filled by GetRecord
// or SetBookmarkData.
void TVARNEXDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  if (FHandle) FHandle->SetToBookmark(Buffer + FBookmarkOfs, false);
}

void TVARNEXDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  // A bookmark shorter than the current size, for instance one taken under an index with smaller
  // bookmarks, is refused, since the cursor would read past its end.
  if (!FHandle || Bookmark.size() < FBookmarkSize) DatabaseError(SRecordNotFound, this);
  FHandle->SetToBookmark(Bookmark.data(), false);
}

// ---- editing

void TVARNEXDataSet::InternalEdit() {
  if (!FHandle) return;
  TRecordBuffer b = ActiveBuffer();
  // Reads the record again so that editing starts from the stored values. The result becomes the
  // old record for dsOldValue, and only then is a failure raised.
  const std::uint16_t code = FHandle->GetCurrentRecord(b, true);
  std::memcpy(FOldRecordBuffer.data(), b, FRecordSize);
  FHandle->CheckError(code, "");
}

void TVARNEXDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (!FHandle) return;
  // Set before the write, so the cache counts as modified even if the write then fails.
  if (FCachingUpdates) FCachedUpdatesModified = true;
  if (State() == dsEdit)
    FHandle->ModifyRecord(ActiveBuffer(), true, true, false);
  else if (State() == dsInsert)
    FHandle->AppendRecord(ActiveBuffer(), true, true, false, false, false);
}

// Append makes no difference: as in InternalPost, a new record always goes through AppendRecord.
void TVARNEXDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  (void)Append;
  if (FHandle) FHandle->AppendRecord(Buffer, true, true, false, false, false);
}

// Only an edit has a record to cancel in the cursor, while blobs can be open in any state. Errors
// are passed on, except during destruction, where they are recorded instead.
void TVARNEXDataSet::InternalCancel() {
  if (!FHandle) return;
  try {
    if (State() == dsEdit) FHandle->CancelRecord();
    FHandle->CancelAllBlobs(ActiveBuffer());
  } catch (...) {
    if (!(ComponentState() & csDestroying)) throw;
    RecordSwallowedError("TVARNEXDataSet::InternalCancel");
  }
}

void TVARNEXDataSet::InternalDelete() {
  // Cancelling first drops a pending edit and the open blobs of the record that is about to go.
  InternalCancel();
  FreeFieldBuffers();
  if (FHandle) FHandle->DeleteRecord(ActiveBuffer(), true);
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TVARNEXDataSet::InternalRefresh() {
  if (FHandle) FHandle->Refresh();
}

void TVARNEXDataSet::DoBeforeClose() {
  TDataSet::DoBeforeClose();
  // A pending edit is discarded, not posted. This comes after the base has run the BeforeClose
  // event, so a handler can still post it.
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
}

void TVARNEXDataSet::DoBeforeDelete() {
  // Taken before the event runs, so that a BeforeDelete handler can read the old values of the
  // record being deleted.
  if (!FOldRecordBuffer.empty() && ActiveBuffer()) std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
  TDataSet::DoBeforeDelete();
}

// Fills the new record before the base runs the OnNewRecord event, so a handler's values win over
// copied ones. With CopyOnAppend the record under the cursor is cloned and the clone also serves
// as the old record; otherwise the old record is blank.
void TVARNEXDataSet::DoOnNewRecord() {
  std::uint8_t* rb = nullptr;
  if (CopyOnAppend && FHandle && ActiveRecordBuffer(rb)) {
    // The clone is made from the cursor's own position, which must first be put back on the active
    // record.
    UpdateCursorPos();
    FHandle->CloneCurrentRecord(rb);
    std::memcpy(FOldRecordBuffer.data(), rb, FRecordSize);
  } else if (FHandle && !FOldRecordBuffer.empty()) {
    FHandle->ClearRecord(FOldRecordBuffer.data());
  }
  TDataSet::DoOnNewRecord();
}

void TVARNEXDataSet::Post() {
  // The state is read before the base call, which may change it. Cancel does the same; leaving
  // dsSetKey then keeps or undoes the key buffer instead of writing a record.
  const bool set_key = State() == dsSetKey;
  TDataSet::Post();
  if (set_key) CommitKeyBuffer(true);
}

void TVARNEXDataSet::Cancel() {
  const bool set_key = State() == dsSetKey;
  TDataSet::Cancel();
  if (set_key) CommitKeyBuffer(false);
}

// ---- field values

bool TVARNEXDataSet::GetFieldData(int FieldNo, void* Buffer) {
  std::uint8_t* rb = nullptr;
  if (!FHandle || FieldNo <= 0 || !ActiveRecordBuffer(rb)) return false;
  // A null buffer asks only whether the value is blank.
  bool blank = true;
  FHandle->GetField(static_cast<std::uint16_t>(FieldNo), rb, Buffer, blank);
  return !blank;
}

// Fields with a positive number are read by the cursor. The others live behind the engine record
// as a flag byte followed by the value: with a record size of 100 and an offset of 5, the flag is
// at 105 and the data starts at 106. A flag of 0 means blank.
bool TVARNEXDataSet::GetFieldData(TField* Field, void* Buffer) {
  if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
  const TDataSetState s = State();
  if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsBlockRead) return false;
  std::uint8_t* rb = nullptr;
  if (!ActiveRecordBuffer(rb)) return false;
  const std::uint8_t* p = rb + FRecordSize + Field->Offset();
  if (!p[0]) return false;
  if (Buffer) std::memcpy(Buffer, p + 1, static_cast<std::size_t>(Field->DataSize()));
  return true;
}

// Writes a value into the buffer of the current state and reports the change. A null Buffer makes
// the field blank.
void TVARNEXDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState s = State();
  if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue &&
      s != dsInternalCalc)
    DatabaseError(SNotEditMode, this);
  // A key may only be made of the current index's fields. Without index information, as for a
  // result set, any field with a number that is not negative is accepted.
  if (s == dsSetKey && (Field->FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(Field))))
    DatabaseErrorFmt(SNotIndexField, {Field->DisplayName()}, this);
  std::uint8_t* rb = nullptr;
  if (!ActiveRecordBuffer(rb)) return;
  // Calculated and lookup values have the layout that GetFieldData reads: flag byte first, then
  // the data, zeroed when blank.
  if (Field->FieldNo() < 1) {
    std::uint8_t* p = rb + FRecordSize + Field->Offset();
    p[0] = Buffer ? 1 : 0;
    const auto n = static_cast<std::size_t>(Field->DataSize());
    if (Buffer)
      std::memcpy(p + 1, Buffer, n);
    else
      std::memset(p + 1, 0, n);
  } else {
    // A handler that calculates fields may set calculated fields only, not those of the record
    // itself.
    if (s == dsCalcFields) DatabaseError(SNotEditMode, this);
    // Key and filter buffers are scratch records, so a read-only field can be filled there.
    if (Field->ReadOnly && s != dsSetKey && s != dsFilter)
      DatabaseErrorFmt(SCannotModify, {Field->DisplayName()}, this);
    // Validation comes before PutField, so a refused value leaves the buffer unchanged.
    Field->Validate(Buffer);
    if (Field->FieldKind() != fkInternalCalc && FHandle)
      FHandle->PutField(static_cast<std::uint16_t>(Field->FieldNo()), rb, Buffer, false, false);
  }
  // No change events in these states: they work on a buffer other than the one being edited by the
  // user, or are in the middle of computing it.
  if (s == dsCalcFields || s == dsFilter || s == dsNewValue) return;
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
  // Changing a data field can alter the value of expression fields, so each bound one is reported
  // as changed too. Only numbered fields are looked up, as the definition is found by that number.
  if (Field->FieldKind() != fkData || !FHandle || !FHandle->HasExpressionFields) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* f = Fields()[i];
    if (f == Field || f->FieldNo() <= 0) continue;
    if (f->FieldKind() != fkData && f->FieldKind() != fkInternalCalc && f->FieldKind() != fkAggregate) continue;
    const TVARNEXFieldDefinition* d = FHandle->GetFieldDefinition(static_cast<std::uint16_t>(f->FieldNo()));
    if (d && d->ExpressionField) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(f));
  }
}

// The old values are a snapshot and cannot be assigned; other states go to the base.
void TVARNEXDataSet::SetStateFieldValue(TDataSetState S, TField* Field, const Variant& Value) {
  if (S == dsOldValue) DatabaseErrorFmt(SCannotModify, {Field->DisplayName()}, this);
  TDataSet::SetStateFieldValue(S, Field, Value);
}

// ---- counts and positions

int TVARNEXDataSet::GetRecordCount() {
  CheckActive();
  if (!FHandle) return 0;
  // A live result set, one that still has a source table, is treated like a filtered table. With
  // the engine's FilterRecordCounts off, either one reports TotalRecordCount instead of the
  // cursor's RecordCount.
  const bool live = FHandle->ResultSet && FHandle->SourceTable;
  if (!GetEngineInstance()->FilterRecordCounts && (FHandle->FiltersInEffect || live))
    return FHandle->TotalRecordCount();
  return FHandle->RecordCount();
}

// Returns the cursor's RecordCount whatever FilterRecordCounts says, so it can differ from
// GetRecordCount.
std::int32_t TVARNEXDataSet::FilterRecordCount() {
  CheckActive();
  return FHandle ? FHandle->RecordCount() : 0;
}

// Tells whether record numbers can serve as positions. With FilterRecordCounts on they cannot
// while a filter is in effect or the result set is live; with it off they can.
bool TVARNEXDataSet::IsSequenced() {
  if (!FHandle) return false;
  if (!GetEngineInstance()->FilterRecordCounts) return true;
  return !FHandle->FiltersInEffect && !(FHandle->ResultSet && FHandle->SourceTable);
}

// The buffer whose record number, ID and hash are reported: the one being calculated in
// dsCalcFields, else the active one. Null when the ring holds no records, and the callers then
// return 0 or an empty string.
std::uint8_t* TVARNEXDataSet::InfoBuffer() {
  if (State() == dsCalcFields) return CalcBuffer();
  return BufferRecordCount() > 0 ? ActiveBuffer() : nullptr;
}

int TVARNEXDataSet::GetRecNo() {
  CheckActive();
  std::uint8_t* b = InfoBuffer();
  if (!b) return 0;
  std::int32_t n;
  std::memcpy(&n, RecInfo(b), 4);
  return n;
}

void TVARNEXDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  // Setting the current number again is not a move, so no scroll events fire.
  if (Value == RecNo() || !FHandle) return;
  DoBeforeScroll();
  FHandle->SetToRecordNumber(Value);
  Resync(rmCenter);
  DoAfterScroll();
}

std::int32_t TVARNEXDataSet::RecordID() {
  CheckActive();
  std::uint8_t* b = InfoBuffer();
  return b ? TVARNEXCursor::GetRecordID(b) : 0;
}

void TVARNEXDataSet::SetRecordID(std::int32_t Value) {
  CheckActive();
  // Changes the ID in the buffer only; nothing is written to the cursor here.
  if (std::uint8_t* b = InfoBuffer()) TVARNEXCursor::PutRecordID(Value, b);
}

std::string TVARNEXDataSet::RecordHash() {
  CheckActive();
  std::uint8_t* b = InfoBuffer();
  return b ? MD5DigestToString(TVARNEXCursor::GetRecordHash(b)) : std::string();
}

// Tests a bookmark by moving the cursor to it. CursorPosChanged is called first, so the next
// UpdateCursorPos brings the cursor back to the active record, which itself does not change.
bool TVARNEXDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!FHandle || Bookmark.empty() || Bookmark.size() < FBookmarkSize) return false;
  CursorPosChanged();
  return FHandle->SetToBookmark(Bookmark.data(), false);
}

int TVARNEXDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) {
  // An empty bookmark sorts after a real one: empty against real gives 1, real against empty gives
  // -1, and two empty ones are equal.
  if (A.empty() || B.empty()) return A.empty() ? (B.empty() ? 0 : 1) : -1;
  // Bookmarks too short for the current size cannot be compared and count as equal, as does the
  // cursor's result 2.
  if (!FHandle || A.size() < FBookmarkSize || B.size() < FBookmarkSize) return 0;
  const int r = FHandle->CompareBookmarks(A.data(), B.data());
  return r == 2 ? 0 : r;
}

void TVARNEXDataSet::FlushBuffers() {
  CheckActive();
  if (!FHandle) return;
  // The cursor's own buffers are flushed only for an exclusive table outside a transaction; the
  // operating system's buffers are flushed in every case.
  if (FHandle->Exclusive && !FHandle->InTransaction())
    FHandle->FlushBuffers({.ForceDataHeader = false, .ForceIndexHeader = false, .ForceBlobHeader = false});
  FHandle->FlushOSBuffers();
}

// ---- settings

void TVARNEXDataSet::SetRemoteReadSize(std::int32_t Value) {
  if (Value <= 0 || Value == FRemoteReadSize) return;
  if (!Active()) {
    FRemoteReadSize = Value;
  } else if (FHandle) {
    FRemoteReadSize = Value;
    FHandle->RecordsToRead = Value;
  }
}

void TVARNEXDataSet::SetLocalReadSize(std::int32_t Value) {
  if (Value <= 0 || Value == FLocalReadSize) return;
  if (!Active()) {
    FLocalReadSize = Value;
  } else if (FHandle) {
    FLocalReadSize = Value;
    FHandle->ReadAheadRecords = Value;
  }
}

void TVARNEXDataSet::SetBlockReadSize(int Value) {
  TDataSet::SetBlockReadSize(Value);
  // A block size of 0 is ignored by SetRemoteReadSize, so ending block reads leaves the last read
  // size in place.
  SetRemoteReadSize(Value);
}

void TVARNEXDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = Value;
  // Acts only when the property is switched on; switching it off keeps the labels already set.
  SetDisplayLabels();
}

void TVARNEXDataSet::SetDisplayLabels() {
  if (!FHandle || !FAutoDisplayLabels) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* f = Fields()[i];
    if (IsCalculated(f) || f->FieldNo() <= 0) continue;
    const TVARNEXFieldDefinition* d = FHandle->GetFieldDefinition(static_cast<std::uint16_t>(f->FieldNo()));
    // Fields without a description keep the label they have.
    if (d && d->Description.Len > 0) f->SetDisplayLabel(ToUtf8(d->Description.Get()));
  }
}

void TVARNEXDataSet::SetFieldOrigins() {
  if (!FHandle) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* f = Fields()[i];
    if (IsCalculated(f) || f->FieldNo() <= 0) continue;
    const TVARNEXFieldDefinition* d = FHandle->GetFieldDefinition(static_cast<std::uint16_t>(f->FieldNo()));
    if (d) f->Origin = ToUtf8(d->FieldOrigin.Get());
  }
}

// ---- key buffers

void TVARNEXDataSet::CreateKeyBuffers() {
  FKeyBuffers.assign(KeyBufferCount, TKeyBuffer{});
  FSaveKeyBuffers.assign(KeyBufferCount, TKeyBuffer{});
  for (std::size_t i = 0; i < KeyBufferCount; ++i) {
    FKeyBuffers[i].Data.assign(FRecordSize, 0);
    FSaveKeyBuffers[i].Data.assign(FRecordSize, 0);
    ClearKeyBuffer(FKeyBuffers[i]);
    ClearKeyBuffer(FSaveKeyBuffers[i]);
  }
  // Points into the vector, so FKeyBuffers must not be resized without setting FKeyBuffer again.
  FKeyBuffer = &FKeyBuffers[0];
}

void TVARNEXDataSet::ReleaseKeyBuffers() {
  FKeyBuffers.clear();
  FSaveKeyBuffers.clear();
  FKeyBuffer = nullptr;
}

// Zeroes the bytes and then lets the cursor build its own blank record, when there is one. Returns
// the same buffer so that a caller can select it in one step.
TKeyBuffer& TVARNEXDataSet::ClearKeyBuffer(TKeyBuffer& Buffer) {
  Buffer.Modified = false;
  Buffer.FieldCount = 0;
  std::fill(Buffer.Data.begin(), Buffer.Data.end(), 0);
  if (FHandle && !Buffer.Data.empty()) FHandle->ClearRecord(Buffer.Data.data());
  return Buffer;
}

// Copies all key buffers aside and zeroes the originals in place, keeping their size. Slots 3 and
// 4 are blanked too, as the cache's cursor starts without a range from this data set.
void TVARNEXDataSet::SaveKeyBuffers() {
  for (std::size_t i = 0; i < FKeyBuffers.size(); ++i) {
    FSaveKeyBuffers[i] = FKeyBuffers[i];
    TKeyBuffer& k = FKeyBuffers[i];
    k.Modified = false;
    k.FieldCount = 0;
    std::fill(k.Data.begin(), k.Data.end(), 0);
  }
}

void TVARNEXDataSet::RestoreKeyBuffers() {
  for (std::size_t i = 0; i < FKeyBuffers.size(); ++i) FKeyBuffers[i] = FSaveKeyBuffers[i];
  // The saved copy of the last applied range is blanked, so that a restored range differs from it
  // and ApplyCursorRange sets it on the cursor again instead of returning early.
  for (std::size_t i : {3u, 4u}) {
    if (i >= FKeyBuffers.size()) break;
    TKeyBuffer& k = FKeyBuffers[i];
    k.Modified = false;
    k.FieldCount = 0;
    std::fill(k.Data.begin(), k.Data.end(), 0);
  }
}

// Starts editing a key: the data set enters dsSetKey and field access goes to the chosen buffer.
// Post or Cancel ends it through CommitKeyBuffer.
TKeyBuffer* TVARNEXDataSet::SelectKeyBuffer(int KeyIndex, bool Clear) {
  CheckBrowseMode();
  FKeyBuffer = KeyBufferOf(KeyIndex);
  // The undo copy is taken before the buffer is cleared, so Cancel brings back the earlier key
  // even after a Clear.
  FKeyBuffers[5] = *FKeyBuffer;
  if (Clear) ClearKeyBuffer(*FKeyBuffer);
  SetState(dsSetKey);
  SetModified(FKeyBuffer->Modified);
  DataEvent(deDataSetChange, 0);
  return FKeyBuffer;
}

void TVARNEXDataSet::CommitKeyBuffer(bool Commit) {
  DataEvent(deCheckBrowseMode, 0);
  if (Commit)
    FKeyBuffer->Modified = Modified();
  else
    *FKeyBuffer = FKeyBuffers[5];
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TVARNEXDataSet::CheckKeyEditMode() {
  if (State() != dsSetKey) DatabaseError(SNotEditMode, this);
}

std::int32_t TVARNEXDataSet::KeyFieldCount() {
  CheckKeyEditMode();
  return FKeyBuffer->FieldCount;
}

void TVARNEXDataSet::SetKeyFieldCount(std::int32_t Value) {
  CheckKeyEditMode();
  FKeyBuffer->FieldCount = Value;
}

TField* TVARNEXDataSet::GetIndexField(int Index) {
  // Index counts fields within the current index, from 0; it is not a field number.
  if (Index < 0 || Index >= FIndexFieldCount) DatabaseError(SFieldIndexRange, this);
  const std::uint16_t n = FIndexFieldMap[static_cast<std::size_t>(Index)];
  if (TField* f = FieldByNumber(n)) return f;
  // The index contains a field for which the data set has no TField. The error names it; the
  // record ID and hash have reserved numbers and no definition, so their names are given here.
  std::string name;
  if (n == RecordIDFieldNum)
    name = "RecordID";
  else if (n == RecordHashFieldNum)
    name = "RecordHash";
  else if (const TVARNEXFieldDefinition* d = FHandle ? FHandle->GetFieldDefinition(n) : nullptr)
    name = ToUtf8(d->FieldName.Get());
  DatabaseErrorFmt(SNoIndexFieldAccess, {name}, this);
}

void TVARNEXDataSet::SetIndexField(int Index, TField* Value) { GetIndexField(Index)->Assign(Value); }

// Fills the key buffer of KeyIndex from Count values in index field order. It uses a temporary
// dsSetKey state, so unlike SelectKeyBuffer it takes no undo copy and needs no Post. More values
// than the index has fields raise an error in GetIndexField, and the guard restores the state.
template <class SetField>
void TVARNEXDataSet::StoreKeyValues(int KeyIndex, std::size_t Count, SetField Set) {
  if (FIndexFieldCount == 0) DatabaseError(SNoIndexFields, this);
  const TDataSetState save = SetTempState(dsSetKey);
  auto restore = platform::ScopeGuard([&] { RestoreState(save); });
  FKeyBuffer = &ClearKeyBuffer(*KeyBufferOf(KeyIndex));
  for (std::size_t i = 0; i < Count; ++i) Set(GetIndexField(static_cast<int>(i)), i);
  // Only the fields given take part in the key: 2 values for an index of 3 fields give a
  // FieldCount of 2.
  FKeyBuffer->FieldCount = static_cast<std::int32_t>(Count);
  FKeyBuffer->Modified = Modified();
}

void TVARNEXDataSet::StoreKeyFields(int KeyIndex, const std::vector<Variant>& Values) {
  StoreKeyValues(KeyIndex, Values.size(), [&](TField* f, std::size_t i) {
    // A 64-bit value for a large integer field is passed on as such, without going through the
    // general Variant assignment.
    if (f->DataType() == ftLargeint && Values[i].Type() == VarType::Int64)
      f->SetAsLargeInt(Values[i].AsInt64());
    else
      f->SetValue(Values[i]);
  });
}

void TVARNEXDataSet::StoreAnsiKeyFields(int KeyIndex, std::span<const std::string_view> Values) {
  StoreKeyValues(KeyIndex, Values.size(), [&](TField* f, std::size_t i) { f->SetAsAnsiString(Values[i]); });
}

// Prepares a range covering the records whose leading index fields equal the master's values:
// begin and end are the same key. The cursor is untouched until ApplyCursorRange is called.
void TVARNEXDataSet::ApplyMasterRange(const std::vector<TField*>& MasterFields) {
  {
    const TDataSetState save = SetTempState(dsSetKey);
    auto restore = platform::ScopeGuard([&] { RestoreState(save); });
    FKeyBuffer = &ClearKeyBuffer(FKeyBuffers[1]);
    // Marked as modified by hand, since ApplyCursorRange passes no key at all for a buffer that is
    // not.
    FKeyBuffer->Modified = true;
    for (std::size_t i = 0; i < MasterFields.size(); ++i)
      GetIndexField(static_cast<int>(i))->Assign(MasterFields[i]);
    FKeyBuffer->FieldCount = static_cast<std::int32_t>(MasterFields.size());
  }
  FKeyBuffers[2] = FKeyBuffers[1];
}

// Gives the wanted range in slots 1 and 2 to the cursor. Returns true only if a range was set, so
// a caller can tell whether the records need to be read again.
bool TVARNEXDataSet::ApplyCursorRange() {
  if (!FHandle || FKeyBuffers.size() < KeyBufferCount) return false;
  // The same range is already in effect, so the cursor is left alone.
  if (FKeyBuffers[1] == FKeyBuffers[3] && FKeyBuffers[2] == FKeyBuffers[4]) return false;
  std::vector<std::uint8_t> begin(MaxKeyDataSize, 0), end(MaxKeyDataSize, 0);
  const TKeyBuffer& b = FKeyBuffers[1];
  const TKeyBuffer& e = FKeyBuffers[2];
  if (b.Modified) FHandle->GetKeyValues(b.Data.data(), begin.data());
  if (e.Modified) FHandle->GetKeyValues(e.Data.data(), end.data());
  // An unmodified bound is passed as null: with only the begin key set, the end carries no key.
  FHandle->SetRange(true, b.Modified ? begin.data() : nullptr, b.FieldCount, e.Modified ? end.data() : nullptr,
                    e.FieldCount);
  // Recorded only after SetRange has succeeded, so a failed range is tried again on the next call.
  FKeyBuffers[3] = FKeyBuffers[1];
  FKeyBuffers[4] = FKeyBuffers[2];
  return true;
}

// Clears slots 1 to 4 along with the cursor's range; the search key in slot 0 and the undo copy
// stay. Without a range in effect nothing is touched, not even a range being prepared.
bool TVARNEXDataSet::ClearCursorRange() {
  if (!FHandle || !FHandle->RangeInEffect) return false;
  FHandle->ResetRange();
  for (std::size_t i = 1; i <= 4 && i < FKeyBuffers.size(); ++i) ClearKeyBuffer(FKeyBuffers[i]);
  return true;
}

// Switches the index of an open data set; a cursor is required. The range goes first because its
// keys are built for the old index, and the cursor is put on the active record before the switch.
void TVARNEXDataSet::SelectIndex(const std::string& IndexName) {
  ClearCursorRange();
  UpdateCursorPos();
  FHandle->SetIndexName(IndexName);
  ResetIndexInfo();
  // The old buffers are freed before ComputeOffsets, as another index can change the bookmark size
  // and with it the length of every buffer.
  SetBufListSize(0);
  ClearBuffers();  // the new buffers hold no records yet
  ComputeOffsets();
  {
    // Without its ring the data set cannot go on, so a failed allocation closes it.
    auto close = platform::OnFailure([&] { SetState(dsInactive); CloseCursor(); });
    SetBufListSize(BufferCount() + 1);
  }
  GetIndexInfo();
}

}  // namespace varnex

// ---- cached updates and transfers

namespace varnex {

void TVARNEXDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  // Settles a pending edit while FHandle is still the source cursor, so it does not end up in the
  // cache.
  CheckBrowseMode();
  FCachedHandle = FHandle;
  {
    // If no cache cursor can be had, the data set goes on with its source cursor as before.
    auto restore = platform::OnFailure([&] { FHandle = FCachedHandle; FCachedHandle = nullptr; });
    FHandle = FCachedHandle->GetCachedUpdatesCursor();
  }
  FCachingUpdates = true;
  FCachedUpdatesModified = false;
  // The cache's cursor has none of the source's filters, so the properties and key buffers start
  // blank and are kept for EndCachedMode.
  SaveFilterState();
  CursorPosChanged();
  // The ring still holds records of the source cursor; First fills it again from the cache.
  ClearBuffers();
  First();
}

void TVARNEXDataSet::ApplyCacheToSource(TVARNEXCursor& Cache, TVARNEXCursor& Source) {
  Cache.ApplyCachedUpdatesToCursor(&Source, false);
}

void TVARNEXDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  // During caching FHandle is the cache and FCachedHandle the source. If applying throws,
  // CancelCachedUpdates is not reached, so the data set stays in cached mode with its updates.
  ApplyCacheToSource(*FHandle, *FCachedHandle);
  CancelCachedUpdates();
}

void TVARNEXDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  // Must come before EndCachedMode: the current filter handles belong to the cache's cursor, and
  // RestoreFilterState overwrites them with those of the source.
  ClearFilters();
  EndCachedMode(true);
  CursorPosChanged();
  ClearBuffers();
  First();
}

void TVARNEXDataSet::EndCachedMode(bool Refresh) {
  // The source cursor has to be back in FHandle before RestoreFilterState, which sets the range on
  // it.
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  FCachedUpdatesModified = false;
  RestoreFilterState();
  if (Refresh && FHandle) FHandle->Refresh();
}

// ---- filters and searches

bool TVARNEXDataSet::FilterAccepts() {
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    // The application's handler shows it; the record counts as accepted.
    InternalHandleException();
  }
  return accept;
}

// Rebuilds the cursor's filters from the properties: drops both old ones, then adds the expression
// and the callback if the data set is filtered. A handle of 0 means there is none. With both
// present, each is a separate filter on the cursor.
void TVARNEXDataSet::UpdateFilters() {
  if (!Handle()) return;
  for (std::uint32_t* h : {&FExprFilter, &FCallbackFilter})
    if (*h) {
      Handle()->DropFilter(*h);
      *h = 0;
    }
  if (!Filtered()) return;
  if (!Filter().empty()) {
    FExprFilter = Handle()->AddFilter(EngineText(Filter()), nullptr, false, {}, false, false,
                                      (FilterOptions() & foCaseInsensitive) != 0,
                                      (FilterOptions() & foNoPartialCompare) != 0);
    Handle()->ActivateFilter(FExprFilter);
  }
  if (OnFilterRecord()) {
    // The callback captures this data set, so the filter must not outlive it on the cursor.
    // OnRecord makes the tested record the one the handler sees in the fields.
    FCallbackFilter = Handle()->AddFilter("", nullptr, false,
                                          [this](std::int32_t, std::int32_t, const void* Record) {
                                            return OnRecord(static_cast<std::uint8_t*>(const_cast<void*>(Record)),
                                                            [&] { return FilterAccepts(); });
                                          },
                                          false, false);
    Handle()->ActivateFilter(FCallbackFilter);
  }
}

void TVARNEXDataSet::SaveFilterState() {
  FSavedFilters = {Filtered(), Filter(), FilterOptions(), FExprFilter, FCallbackFilter};
  // The handles stay on the source cursor.
  FExprFilter = FCallbackFilter = 0;
  // The Store methods change only the properties. The setters would rebuild the filters on the
  // cursor, which has already been switched at this point.
  StoreFiltered(false);
  StoreFilterText("");
  StoreFilterOptions({});
  SaveKeyBuffers();
}

void TVARNEXDataSet::ClearFilters() {
  // Filters made on the cache's cursor go with it; OnFilterRecord stays assigned.
  StoreFiltered(false);
  UpdateFilters();
  StoreFilterText("");
  StoreFilterOptions({});
  ClearCursorRange();
}

void TVARNEXDataSet::RestoreFilterState() {
  // The saved handles are still good because the filters were never dropped from the source
  // cursor; no UpdateFilters is needed.
  FExprFilter = FSavedFilters.ExprFilter;
  FCallbackFilter = FSavedFilters.CallbackFilter;
  StoreFilterText(FSavedFilters.Text);
  StoreFilterOptions(FSavedFilters.Options);
  StoreFiltered(FSavedFilters.Filtered);
  FSavedFilters = {};
  RestoreKeyBuffers();
  ApplyCursorRange();
}

void TVARNEXDataSet::SetFiltered(bool Value) {
  if (Active()) CheckBrowseMode();
  if (Value == Filtered()) return;
  TVARNEXBaseDataSet::SetFiltered(Value);
  if (Active()) {
    UpdateFilters();
    // The active record may be hidden by the new filter, so the data set starts again at the first
    // visible one. The other filter setters do the same.
    First();
  }
}

void TVARNEXDataSet::SetFilterText(const std::string& Value) {
  if (Active()) CheckBrowseMode();
  if (Value == Filter()) return;
  // A bad expression is refused by the cursor before the old filter goes.
  if (Active() && Filtered() && !Value.empty()) {
    const std::uint32_t probe = Handle()->AddFilter(EngineText(Value), nullptr, false, {}, false, false,
                                                    (FilterOptions() & foCaseInsensitive) != 0,
                                                    (FilterOptions() & foNoPartialCompare) != 0);
    Handle()->DropFilter(probe);
  }
  TVARNEXBaseDataSet::SetFilterText(Value);
  if (Active() && Filtered()) {
    UpdateFilters();
    First();
  }
}

void TVARNEXDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active()) CheckBrowseMode();
  if (Value == FilterOptions()) return;
  TVARNEXBaseDataSet::SetFilterOptions(Value);
  if (Active() && Filtered()) {
    UpdateFilters();
    First();
  }
}

// There is no test for an unchanged value, as in the other setters, because two std::function
// objects cannot be compared.
void TVARNEXDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (Active()) CheckBrowseMode();
  TVARNEXBaseDataSet::SetOnFilterRecord(std::move(Value));
  if (Active() && Filtered()) {
    UpdateFilters();
    First();
  }
}

TFilterOptimizeLevel TVARNEXDataSet::FilterOptimizeLevel() const {
  if (!Handle()) return foNone;
  switch (Handle()->FilterOptimizeLevel()) {
    case TVARNEXOptimizeLevel::olPartial: return foPartial;
    case TVARNEXOptimizeLevel::olFull: return foFull;
    default: return foNone;
  }
}

// Moves to the first, last, next or prior record that passes the filter. An unfiltered data set
// gets its filters just for the search; they are removed before the ring is read again, so the
// neighbours shown are unfiltered.
bool TVARNEXDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  bool found = false;
  {
    // The filter applies to the search even when the data set is not filtered.
    const bool forced = !Filtered();
    bool onNext = false;  // the cursor already stands on the following record
    std::vector<std::uint8_t> here(BookmarkBufferSize);
    if (!Restart) Handle()->GetBookmark(here.data());
    if (forced) {
      StoreFiltered(true);
      UpdateFilters();
      // Adding the filters moves the cursor off a record they hide: back to where it was.
      if (!Restart) {
        Handle()->SetToBookmark(here.data(), true);
        std::vector<std::uint8_t> now(BookmarkBufferSize);
        Handle()->GetBookmark(now.data());
        // A different position means the filter hides the starting record and the cursor has
        // slipped forward. Starting on record 2 with a filter passing 1 and 4, it now stands on 4:
        // a forward search must read the current record, as reading the next would skip 4. A
        // backward search reads the prior one in either case.
        onNext = Handle()->CompareBookmarks(now.data(), here.data()) != 0;
      }
    }
    auto restore = platform::ScopeGuard([&] {
      if (!forced) return;
      StoreFiltered(false);
      UpdateFilters();
    });
    if (Restart) {
      if (GoForward) Handle()->SetToBegin();
      else Handle()->SetToEnd();
    }
    std::vector<std::uint8_t> r(Handle()->RecordSize());
    if (GoForward) found = (onNext ? Handle()->GetCurrentRecord(r.data(), false) : Handle()->GetNextRecord(r.data())) == 0;
    else found = Handle()->GetPriorRecord(r.data()) == 0;
  }
  found = found && ResyncFound();
  if (found) DoAfterScroll();
  SetFound(found);
  return found;
}

// Builds a key record from the values and lets the cursor locate it, copying the match into Found.
// It moves the cursor but not the data set; Locate and Lookup decide what to do with that.
bool TVARNEXDataSet::Search(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                          std::vector<std::uint8_t>& Found) {
  CursorPosChanged();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  if (fields.empty()) throw EDatabaseError(SNoLocateFields);
  if (fields.size() > MaxKeyFields) throw EDatabaseError(STooManyLocateFields);
  std::vector<Variant> values =
      KeyValues.Type() == VarType::Array ? KeyValues.Elements() : std::vector<Variant>{KeyValues};
  std::vector<std::uint8_t> key(Handle()->RecordSize());
  // Affects the key built below as well as the search, and is switched off again on every way out.
  Handle()->SuppressFieldTrimming = (Options & loPartialKey) != 0;
  auto trimming = platform::ScopeGuard([&] { Handle()->SuppressFieldTrimming = false; });
  Handle()->ClearRecord(key.data());
  std::vector<std::uint16_t> numbers;
  OnRecord(key.data(), [&] {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TField* f = fields[i];
      if (f->IsBlob()) DatabaseErrorFmt(SBlobInLocate, {f->FieldName()}, this);
      // Missing values count as null: two key fields with a single value search for a blank second
      // field.
      const Variant v = i < values.size() ? values[i] : Variant::Null();
      if (VarIsClear(v)) f->Clear();
      else if (f->DataType() == ftLargeint) f->SetAsLargeInt(v.AsInt64());
      else if (f->DataType() == ftString) f->SetAsString(v.AsString());
      else f->SetValue(v);
      numbers.push_back(static_cast<std::uint16_t>(f->FieldNo()));
    }
    return 0;
  });
  std::uint16_t partial = 0;
  // Partial matching applies to the last key field only, if it is a string with a value of its
  // own. The length is counted in engine bytes: 5 and "Sm" for two fields give 2. Otherwise it
  // stays 0.
  if ((Options & loPartialKey) && fields.back()->DataType() == ftString && fields.size() <= values.size())
    partial = static_cast<std::uint16_t>(EngineText(values[fields.size() - 1].AsString()).size());
  return Handle()->Locate(static_cast<std::uint16_t>(numbers.size()), numbers.data(), key.data(),
                          (Options & loCaseInsensitive) != 0, partial, Found.data());
}

// Resync on the record a search found; false when it has gone meanwhile.
bool TVARNEXDataSet::ResyncFound() {
  try {
    Resync(rmExact | rmCenter);
  } catch (const EVARNEXEngineError& e) {
    if (e.ErrorCode != VARNEX_NOCURRREC) throw;
    return false;
  }
  return true;
}

bool TVARNEXDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<std::uint8_t> found(Handle()->RecordSize());
  DoBeforeScroll();
  // Starts the search from the active record's position. BeforeScroll has fired by now even if
  // nothing is found; AfterScroll fires only on success.
  UpdateCursorPos();
  if (!Search(KeyFields, KeyValues, Options, found) || !ResyncFound()) {
    SetFound(false);
    return false;
  }
  DoAfterScroll();
  SetFound(true);
  return true;
}

// Reads the result fields from the found record without moving the data set: no scroll events, no
// resync. Null when there is no match.
Variant TVARNEXDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) {
  CheckBrowseMode();
  std::vector<std::uint8_t> found(Handle()->RecordSize());
  UpdateCursorPos();
  if (!Search(KeyFields, KeyValues, 0, found)) return Variant::Null();
  // The search left the cursor on the match, so it is marked as moved and will return to the
  // active record.
  CursorPosChanged();
  return OnRecord(found.data(), [&] { return FieldValues(ResultFields); });
}

namespace {

// The cursor's hook for the scope of one transfer.
class TProgressScope {
 public:
  TProgressScope(TVARNEXCursor& Cursor, const TVARNEXDataSet::TProgressHook& Progress) : FCursor(Cursor) {
    FCursor.OnProgress = Progress;
  }
  // Resets the hook to empty, not to an earlier value. Declared after the reposition guards, it is
  // destroyed before them, so repositioning runs without progress calls.
  ~TProgressScope() { FCursor.OnProgress = nullptr; }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TVARNEXCursor& FCursor;
};

void CheckTransferFields(const std::vector<std::string>* Fields, TComponent* Component) {
  if (Fields && Fields->size() > static_cast<std::size_t>(MaxTransferFields))
    DatabaseErrorFmt(STooManyTransferFields, {std::to_string(Fields->size())}, Component);
}

}  // namespace

// Puts the data set's cursor back on the active record after a transfer has moved it. Imports and
// loads also resync, because the records may have changed. A closed data set has nothing to
// reposition.
void TVARNEXDataSet::RepositionAfterTransfer(bool ResyncBuffers) {
  if (!Active()) return;
  CursorPosChanged();
  UpdateCursorPos();
  if (ResyncBuffers) Resync(0);
}

void TVARNEXDataSet::ImportFromCursorFile(TVARNEXCursor& Cursor, const std::string& FileToImport, char Delimiter,
                                          bool ReadHeaders, const std::vector<std::string>* FieldsToImport,
                                          const std::string& DateFormat, const std::string& TimeFormat,
                                          char DecSeparator, const TProgressHook& Progress) {
  // With headers the field list is not used, so it is not checked; an empty definition list is
  // then passed to ImportTable.
  if (!ReadHeaders) CheckTransferFields(FieldsToImport, this);
  if (Active()) CheckBrowseMode();
  std::vector<TVARNEXFieldDefinition> defs;
  if (!ReadHeaders) {
    if (!FieldsToImport) {
      for (int pos = 1; pos <= Cursor.FieldCount(); ++pos) defs.push_back(*Cursor.GetFieldDefinitionByPos(pos));
    } else {
      // A name the table lacks leaves its column unassigned.
      defs.resize(FieldsToImport->size(), TVARNEXFieldDefinition{});
      for (std::size_t k = 0; k < FieldsToImport->size(); ++k) {
        const std::string name = Utf8ToAnsi((*FieldsToImport)[k]);
        if (Cursor.FieldExists(name)) defs[k] = *Cursor.GetFieldDefinitionByName(name);
      }
    }
  }
  auto resync = platform::ScopeGuard([&] { RepositionAfterTransfer(true); });
  TProgressScope hook(Cursor, Progress);
  Cursor.ImportTable(Utf8ToAnsi(FileToImport), Delimiter, static_cast<std::uint16_t>(defs.size()), defs, DateFormat,
                     TimeFormat, DecSeparator, ReadHeaders, static_cast<bool>(Progress));
}

void TVARNEXDataSet::ExportFromCursor(TVARNEXCursor& Cursor, const std::string& ExportToFile, char Delimiter,
                                      bool WriteHeaders, const std::vector<std::string>* FieldsToExport,
                                      const std::string& DateFormat, const std::string& TimeFormat, char DecSeparator,
                                      const TProgressHook& Progress) {
  // The limit is checked before any work, which also keeps the count within the 16 bits it is
  // passed in.
  CheckTransferFields(FieldsToExport, this);
  if (Active()) CheckBrowseMode();
  std::vector<TVARNEXFieldDefinition> defs;
  if (!FieldsToExport) {
    for (int pos = 1; pos <= Cursor.FieldCount(); ++pos) defs.push_back(*Cursor.GetFieldDefinitionByPos(pos));
  } else {
    for (const std::string& name : *FieldsToExport) defs.push_back(*Cursor.GetFieldDefinitionByName(Utf8ToAnsi(name)));
  }
  auto position = platform::ScopeGuard([&] { RepositionAfterTransfer(false); });
  TProgressScope hook(Cursor, Progress);
  Cursor.ExportTable(Utf8ToAnsi(ExportToFile), Delimiter, static_cast<std::uint16_t>(defs.size()), defs, DateFormat,
                     TimeFormat, DecSeparator, WriteHeaders, static_cast<bool>(Progress));
}

void TVARNEXDataSet::LoadCursorFromStream(TVARNEXCursor& Cursor, TStream& SourceStream, const TProgressHook& Progress) {
  if (Active()) CheckBrowseMode();
  const std::int64_t size = SourceStream.Size();
  // ReadBuffer takes a signed 32-bit count, so a larger stream cannot be read in one call.
  if (size > INT32_MAX) DatabaseError("Stream too large to load", this);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  // The whole stream is read, whatever its position was on entry.
  SourceStream.SetPosition(0);
  if (size > 0) SourceStream.ReadBuffer(buffer.data(), static_cast<std::int32_t>(size));
  auto resync = platform::ScopeGuard([&] { RepositionAfterTransfer(true); });
  TProgressScope hook(Cursor, Progress);
  Cursor.LoadFromStream(buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0, static_cast<bool>(Progress), false);
}

void TVARNEXDataSet::SaveCursorToStream(TVARNEXCursor& Cursor, TStream& DestStream, const TProgressHook& Progress) {
  if (Active()) CheckBrowseMode();
  auto position = platform::ScopeGuard([&] { RepositionAfterTransfer(false); });
  std::vector<std::uint8_t> buffer;
  {
    TProgressScope hook(Cursor, Progress);
    Cursor.SaveToStream(buffer, 0, static_cast<bool>(Progress));
  }
  // The target is emptied only after the cursor has been saved to memory, so a failing save leaves
  // its old contents in place.
  DestStream.SetSize(0);
  DestStream.SetPosition(0);
  if (!buffer.empty()) DestStream.WriteBuffer(buffer.data(), static_cast<std::int32_t>(buffer.size()));
}

}  // namespace varnex
