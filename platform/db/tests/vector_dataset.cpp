/*
 * Implements a data set whose rows live in memory. rows_ owns the records, visible_ lists the
 * indexes of those that pass the master link and the filter, and cursor_ is a position in
 * visible_, with -1 before the first and the count after the last. Reading copies a row into a
 * record buffer, field access works on the buffer chosen by the current state, and posting copies
 * the buffer back. Blob values do not fit the fixed layout and sit in buffer_blobs_, keyed by
 * buffer address. Rows given to SetRows are converted only on opening, once the fields are bound.
 */
#include "vector_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/db/dbcommon.h"
#include "platform/db/dbconsts.h"
#include "platform/text.h"

namespace platform::db::testing {

// Bytes a column takes after its presence byte: a string of size 10 needs 11, a wide string of
// size 5 needs 2 * 5 + 1 = 11. Types not listed get 0, so such a column is the presence byte
// alone, which is all a blob needs here.
int StoredSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return size + 1;
    case ftWideString: return 2 * size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    case ftBCD: return 34;
    case ftBytes:
    case ftVarBytes: return size;
    default: return 0;
  }
}

// A blob of one record buffer: reads the buffer's value, and when written stores it back
// into the buffer on destruction and tells the data set the field changed.
class VectorBlobStream : public TMemoryStream {
 public:
  VectorBlobStream(TVectorDataSet* ds, TField* field, TRecordBuffer buffer, TBlobStreamMode mode)
      : ds_(ds), field_(field), buffer_(buffer), mode_(mode) {
    if (buffer_ && mode != bmWrite) {
      const std::string& v = ds_->buffer_blobs_[buffer_][field_->FieldNo()];
      // Calls the base Write directly: the override would refuse bmRead and would set written_,
      // making a mere read store the value again. bmWrite skips the loading and so starts empty.
      if (!v.empty()) TMemoryStream::Write(v.data(), static_cast<int32_t>(v.size()));
      SetPosition(0);
    }
  }
  // The value reaches the buffer only here, so the stream must be destroyed before the record is
  // posted, and while the buffer still exists. An exception must not leave a destructor, hence the
  // catch.
  ~VectorBlobStream() override {
    if (!written_ || !buffer_) return;
    try {
      const std::vector<uint8_t>& b = Bytes();
      ds_->buffer_blobs_[buffer_][field_->FieldNo()] = std::string(b.begin(), b.end());
      // An empty blob is marked as null, so cutting the stream to size 0 clears the field.
      buffer_[ds_->ColumnOffset(field_->FieldNo())] = b.empty() ? 0 : 1;
      TDataSetState s = ds_->State();
      if (s != dsCalcFields && s != dsFilter && s != dsNewValue)
        ds_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (...) {
      HandleApplicationException();
    }
  }
  int32_t Write(const void* buffer, int32_t count) override {
    if (mode_ == bmRead || !buffer_) return 0;
    written_ = true;
    return TMemoryStream::Write(buffer, count);
  }
  void SetSize(int64_t size) override {
    if (mode_ == bmRead || !buffer_) return;
    written_ = true;
    TMemoryStream::SetSize(size);
  }

 private:
  TVectorDataSet* ds_;
  TField* field_;
  TRecordBuffer buffer_;
  TBlobStreamMode mode_;
  bool written_ = false;
};

TVectorDataSet::TVectorDataSet(TComponent* owner, std::vector<Column> columns)
    : TDataSet(owner), columns_(std::move(columns)) {
  // Both handlers capture this, and they rebuild the visible rows before moving to the first one,
  // since the old positions mean nothing under another master record. Changes are counted even
  // while the data set is closed.
  master_link_.OnMasterChange = [this](TMasterDataLink*) {
    ++master_changes_;
    if (!Active()) return;
    CheckBrowseMode();
    Rebuild();
    First();
  };
  master_link_.OnMasterDisable = [this](TMasterDataLink*) {
    if (!Active()) return;
    Rebuild();
    First();
  };
}

TVectorDataSet::~TVectorDataSet() {
  Destroying();
  // Closing has to happen here and not in the base destructor, where virtual calls would no longer
  // reach this class's InternalClose and FreeRecordBuffer.
  Close();
  master_link_.SetDataSource(nullptr);
}

// Replaces all rows, including ones posted earlier. The values wait in pending_rows_ because
// converting them needs bound fields.
void TVectorDataSet::SetRows(const std::vector<std::vector<Variant>>& rows) {
  CheckInactive();
  rows_.clear();
  pending_rows_ = rows;
}

void TVectorDataSet::SetMaster(TDataSource* source, const std::string& master_fields,
                               const std::string& detail_fields) {
  detail_fields_ = ExtractFieldNames(detail_fields);
  // A source that depends on this data set would make master and detail refresh each other in a
  // circle, so it is refused before being attached.
  if (source && IsLinkedTo(source)) DatabaseError(SCircularDataLink, this);
  master_link_.SetFieldNames(master_fields);
  master_link_.SetDataSource(source);
}

// ---- buffers

TRecordBuffer TVectorDataSet::AllocRecordBuffer() {
  // The trailing parentheses zero the memory, so every presence byte starts as null. buf_size_
  // must already be set by InternalOpen.
  auto* b = new uint8_t[static_cast<size_t>(buf_size_)]();
  return b;
}

void TVectorDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // The allocator may hand out the same address again, and a leftover entry would then give the
  // new buffer someone else's blobs.
  buffer_blobs_.erase(buffer);
  delete[] buffer;
  buffer = nullptr;
}

void TVectorDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // The bookmark is the last part of the buffer, so this clears everything: columns, calculated
  // fields, record number, flag and bookmark.
  std::memset(buffer, 0, static_cast<size_t>(bookmark_ofs_ + 4));
  buffer_blobs_[buffer].clear();
}

void TVectorDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + image_size_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TVectorDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  // A bookmark is the row's id, not its position, so it stays good when other rows are inserted,
  // deleted or filtered out.
  data.assign(buffer + bookmark_ofs_, buffer + bookmark_ofs_ + 4);
}

void TVectorDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  std::memset(buffer + bookmark_ofs_, 0, 4);
  std::memcpy(buffer + bookmark_ofs_, data.data(), std::min<size_t>(data.size(), 4));
}

TBookmarkFlag TVectorDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[rec_info_ofs_ + 4]);
}

void TVectorDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  buffer[rec_info_ofs_ + 4] = value;
}

int32_t TVectorDataSet::BufferId(TRecordBuffer buffer) const {
  int32_t id;
  std::memcpy(&id, buffer + bookmark_ofs_, 4);
  return id;
}

// Searches visible_ in order and returns -1 for a row that was deleted or is currently filtered
// out.
int TVectorDataSet::PositionOf(int32_t id) const {
  for (size_t i = 0; i < visible_.size(); ++i)
    if (rows_[visible_[i]].id == id) return static_cast<int>(i);
  return -1;
}

// Picks the buffer that field access means in the current state. Callers take nullptr as "no
// record": reads then report null. filter_buffer_ is set only while OnRow or ConvertPendingRows is
// at work.
TRecordBuffer TVectorDataSet::ActiveRecBuf() {
  switch (State()) {
    case dsInactive:
    case dsBrowse:
    case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filter_buffer_;
    case dsOldValue: return old_valid_ ? old_buffer_.data() : (IsEmpty() ? nullptr : ActiveBuffer());
    default: return nullptr;
  }
}

// ---- reading

void TVectorDataSet::FillImage(TRecordBuffer buffer, size_t row) {
  std::memcpy(buffer, rows_[row].image.data(), static_cast<size_t>(image_size_));
  buffer_blobs_[buffer] = rows_[row].blobs;
}

// cursor_ must already stand on this row, because the record number is taken from it. Calculated
// fields come last, as they are worked out from the columns just copied.
void TVectorDataSet::FillBuffer(TRecordBuffer buffer, size_t row) {
  FillImage(buffer, row);
  int32_t recno = cursor_ + 1;
  std::memcpy(buffer + rec_info_ofs_, &recno, 4);
  buffer[rec_info_ofs_ + 4] = bfCurrent;
  std::memcpy(buffer + bookmark_ofs_, &rows_[row].id, 4);
  GetCalcFields(buffer);
}

TGetResult TVectorDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  int n = static_cast<int>(visible_.size());
  switch (mode) {
    case gmCurrent:
      if (cursor_ < 0 || cursor_ >= n) {
        if (do_check) DatabaseError("Kein aktueller Datensatz", this);
        return grError;
      }
      break;
    case gmNext:
      if (cursor_ >= n - 1) {
        // Moving past the end parks the cursor on n, so a following gmPrior returns the last row:
        // with 3 rows, 2 goes to 3 and back to 2. gmPrior mirrors this with -1 at the start.
        cursor_ = n;
        return grEOF;
      }
      ++cursor_;
      break;
    case gmPrior:
      if (cursor_ <= 0) {
        cursor_ = -1;
        return grBOF;
      }
      --cursor_;
      break;
  }
  FillBuffer(buffer, visible_[static_cast<size_t>(cursor_)]);
  return grOK;
}

bool TVectorDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // Brings cursor_ to the active record first, since fetching neighbouring rows may have left it
  // elsewhere. The image then comes from the stored row, not from the active buffer.
  UpdateCursorPos();
  if (cursor_ < 0 || cursor_ >= static_cast<int>(visible_.size())) return false;
  FillImage(buffer, visible_[static_cast<size_t>(cursor_)]);
  return true;
}

void TVectorDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  int p = PositionOf(BufferId(buffer));
  // A row no longer visible leaves the cursor where it is, whereas InternalGotoBookmark raises in
  // that case.
  if (p >= 0) cursor_ = p;
}

void TVectorDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  int32_t id = 0;
  std::memcpy(&id, bookmark.data(), std::min<size_t>(bookmark.size(), 4));
  int p = PositionOf(id);
  if (p < 0) DatabaseError(SRecordNotFound, this);
  cursor_ = p;
}

// ---- opening

void TVectorDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Column& c = columns_[i];
    TFieldDef* d = FieldDefs().Add(c.name, c.type, c.size, c.required);
    // Field numbers start at 1, so field n belongs to columns_[n - 1]. Numbers below 1 are left
    // for fields without a stored column.
    d->SetFieldNo(static_cast<int>(i) + 1);
  }
}

void TVectorDataSet::InternalOpen() {
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Lays out the buffer as columns, calculated fields, 4 bytes of record number, 1 byte of flag
  // and 4 bytes of bookmark. An integer followed by a string of size 10 gets offsets 0 and 5 and
  // an image of 5 + 12 = 17 bytes. Without calculated fields the bookmark is then at 22 and the
  // buffer has 26 bytes.
  offsets_.clear();
  size_t at = 0;
  for (const Column& c : columns_) {
    offsets_.push_back(at);
    at += 1 + static_cast<size_t>(StoredSize(c.type, c.size));
  }
  image_size_ = static_cast<int>(at);
  rec_info_ofs_ = image_size_ + CalcFieldsSize();
  bookmark_ofs_ = rec_info_ofs_ + 5;
  buf_size_ = bookmark_ofs_ + 4;
  SetBookmarkSize(4);
  old_buffer_.assign(static_cast<size_t>(buf_size_), 0);
  filter_storage_.assign(static_cast<size_t>(buf_size_), 0);
  open_ = true;
  try {
    ConvertPendingRows();
  } catch (...) {
    // The fields are already bound at this point, so a value that cannot be converted must undo
    // that before the error goes on.
    InternalClose();
    throw;
  }
  Rebuild();
  cursor_ = -1;
}

void TVectorDataSet::ConvertPendingRows() {
  if (pending_rows_.empty()) return;
  filter_buffer_ = filter_storage_.data();
  // dsFilter makes ActiveRecBuf return the scratch buffer and lets SetFieldData write to it,
  // read-only fields included, without change events.
  TDataSetState save = SetTempState(dsFilter);
  try {
    for (const std::vector<Variant>& values : pending_rows_) {
      InternalInitRecord(filter_buffer_);
      // Surplus values are ignored, and columns without a value stay null from InternalInitRecord.
      for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
        TField* f = FieldByNumber(static_cast<int>(i) + 1);
        if (f && !VarIsClear(values[i])) f->SetValue(values[i]);
      }
      Row r{next_id_++, std::vector<uint8_t>(filter_buffer_, filter_buffer_ + image_size_),
            buffer_blobs_[filter_buffer_]};
      rows_.push_back(std::move(r));
    }
  } catch (...) {
    RestoreState(save);
    buffer_blobs_.erase(filter_buffer_);
    filter_buffer_ = nullptr;
    // Loading is all or nothing. pending_rows_ is kept on failure, so another attempt to open
    // starts again from the full list.
    rows_.clear();
    throw;
  }
  RestoreState(save);
  buffer_blobs_.erase(filter_buffer_);
  filter_buffer_ = nullptr;
  pending_rows_.clear();
}

// rows_ is left alone, so rows edited while open are still there after reopening.
void TVectorDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
  old_valid_ = false;
  visible_.clear();
}

void TVectorDataSet::DoBeforeClose() {
  TDataSet::DoBeforeClose();
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
}

// ---- rows shown

template <typename F>
auto TVectorDataSet::OnRow(size_t row, F&& f) -> decltype(f()) {
  // Runs f with the fields reading from the given row, without moving the cursor. There is a
  // single scratch buffer, so f must not start another OnRow on this data set. Only stored columns
  // are filled in, and calculated fields read as null in this state.
  filter_buffer_ = filter_storage_.data();
  FillImage(filter_buffer_, row);
  TDataSetState save = SetTempState(dsFilter);
  auto done = [&] {
    RestoreState(save);
    buffer_blobs_.erase(filter_buffer_);
    filter_buffer_ = nullptr;
  };
  try {
    // The result is held by value, because done() gives up the buffer and its blobs before the
    // return.
    auto result = f();
    done();
    return result;
  } catch (...) {
    done();
    throw;
  }
}

bool TVectorDataSet::Accept(size_t row) {
  bool by_master = master_link_.Active() && !master_link_.Fields().empty();
  bool by_filter = Filtered() && OnFilterRecord();
  if (!by_master && !by_filter) return true;
  return OnRow(row, [&] {
    // Starts as true, so a filter handler that never touches it keeps the row. The handler runs
    // only for rows that match the master, whose fields pair with detail_fields_ by position.
    bool accept = true;
    if (by_master) {
      const auto& masters = master_link_.Fields();
      for (size_t i = 0; i < masters.size() && i < detail_fields_.size() && accept; ++i)
        accept = FieldByName(detail_fields_[i])->Value() == masters[i]->Value();
    }
    if (accept && by_filter) {
      try {
        OnFilterRecord()(this, accept);
      } catch (...) {
        InternalHandleException();  // a failing filter hides nothing and stops nothing
      }
    }
    return accept;
  });
}

// visible_ holds indexes into rows_, so this must run after every insert or erase. The cursor
// keeps its number and is only capped: at 4 with 2 rows left it becomes 2, which is after the
// last.
void TVectorDataSet::Rebuild() {
  visible_.clear();
  for (size_t i = 0; i < rows_.size(); ++i)
    if (Accept(i)) visible_.push_back(i);
  cursor_ = std::min(cursor_, static_cast<int>(visible_.size()));
}

void TVectorDataSet::SetFiltered(bool value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetFiltered(value);
  if (Active()) {
    Rebuild();
    First();
  }
}

void TVectorDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  // The browse check comes before the new handler is installed, so an open edit is dealt with
  // under the old one. Without Filtered the handler has no effect on the rows, and no rebuild is
  // needed.
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(value));
  if (Active() && Filtered()) {
    Rebuild();
    First();
  }
}

// ---- editing

void TVectorDataSet::InternalEdit() {
  std::memcpy(old_buffer_.data(), ActiveBuffer(), static_cast<size_t>(buf_size_));
  old_valid_ = true;
}

// Keeps only the columns and blobs. Calculated fields, record number and flag are produced anew
// whenever a buffer is filled.
void TVectorDataSet::StoreBuffer(TRecordBuffer buffer, Row& row) {
  row.image.assign(buffer, buffer + image_size_);
  row.blobs = buffer_blobs_[buffer];
}

void TVectorDataSet::InternalPost() {
  TDataSet::InternalPost();
  // Lets a caller provoke one failing post. The message is reset before raising, so the next
  // attempt goes through, and rows_ is still unchanged.
  if (FailNextPost) {
    std::string message = *FailNextPost;
    FailNextPost.reset();
    DatabaseError(message, this);
  }
  TRecordBuffer buffer = ActiveBuffer();
  if (State() == dsEdit) {
    // An edit overwrites the row in place and does not rebuild visible_, so a row that stopped
    // matching the filter stays until the next Rebuild.
    StoreBuffer(buffer, rows_[visible_[static_cast<size_t>(cursor_)]]);
    old_valid_ = false;
    return;
  }
  InternalAddRecord(buffer, GetBookmarkFlag(buffer) == bfEOF);
}

void TVectorDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  Row r{next_id_++, {}, {}};
  StoreBuffer(buffer, r);
  int n = static_cast<int>(visible_.size());
  size_t at;
  // With visible_ = {1, 4}, appending inserts at index 5 of rows_, while inserting with the cursor
  // on position 1 uses index 4, just before that row. If nothing is visible the row goes to the
  // end.
  if (append || cursor_ >= n)
    at = visible_.empty() ? rows_.size() : visible_.back() + 1;
  else
    at = visible_.empty() ? rows_.size() : visible_[static_cast<size_t>(std::max(cursor_, 0))];
  int32_t id = r.id;
  rows_.insert(rows_.begin() + static_cast<long>(at), std::move(r));
  Rebuild();
  int p = PositionOf(id);
  // The filter or the master may hide the new row, and then the cursor takes the insertion index,
  // capped at the number of visible rows.
  cursor_ = p >= 0 ? p : std::min(static_cast<int>(at), static_cast<int>(visible_.size()));
}

void TVectorDataSet::InternalDelete() {
  if (cursor_ < 0 || cursor_ >= static_cast<int>(visible_.size())) DatabaseError("Kein aktueller Datensatz", this);
  std::memcpy(old_buffer_.data(), ActiveBuffer(), static_cast<size_t>(buf_size_));
  rows_.erase(rows_.begin() + static_cast<long>(visible_[static_cast<size_t>(cursor_)]));
  // The cursor keeps its position and so lands on the row after the deleted one, or after the end
  // if the last was removed.
  Rebuild();
}

// ---- field data

bool TVectorDataSet::GetFieldData(int field_no, void* buffer) {
  TRecordBuffer rb = ActiveRecBuf();
  if (!rb || field_no < 1 || field_no > static_cast<int>(columns_.size())) return false;
  const uint8_t* p = rb + ColumnOffset(field_no);
  if (!p[0]) return false;
  const Column& c = columns_[static_cast<size_t>(field_no - 1)];
  // A null buffer only asks whether the field has a value. Otherwise it must have room for the
  // full stored size, whatever the length of the text in it.
  if (buffer) std::memcpy(buffer, p + 1, static_cast<size_t>(StoredSize(c.type, c.size)));
  return true;
}

bool TVectorDataSet::GetFieldData(TField* field, void* buffer) {
  if (field->FieldNo() > 0) return GetFieldData(field->FieldNo(), buffer);
  TDataSetState s = State();
  // Fields without a column live behind the image, each with its own presence byte, and are
  // readable only in these states. In others, such as dsFilter, they count as null.
  if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsBlockRead) return false;
  TRecordBuffer rb = ActiveRecBuf();
  if (!rb) return false;
  const uint8_t* p = rb + image_size_ + field->Offset();
  if (!p[0]) return false;
  if (buffer) std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TVectorDataSet::SetFieldData(TField* field, const void* buffer) {
  TDataSetState s = State();
  if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter &&
      s != dsNewValue && s != dsInternalCalc)
    DatabaseError(SNotEditing, this);
  TRecordBuffer rb = ActiveRecBuf();
  if (!rb) return;
  if (field->FieldNo() < 1) {
    uint8_t* p = rb + image_size_ + field->Offset();
    p[0] = buffer ? 1 : 0;
    size_t n = static_cast<size_t>(field->DataSize());
    if (buffer)
      std::memcpy(p + 1, buffer, n);
    else
      std::memset(p + 1, 0, n);
  } else {
    // While calculated fields are being computed only they may change. Writing a stored column
    // would alter the record behind the user's back.
    if (s == dsCalcFields) DatabaseError(SNotEditing, this);
    if (field->ReadOnly && s != dsSetKey && s != dsFilter) DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
    // Validation comes before the first byte is written, so a rejected value leaves the buffer as
    // it was.
    field->Validate(buffer);
    if (field->FieldKind() != fkInternalCalc) {
      const Column& c = columns_[static_cast<size_t>(field->FieldNo() - 1)];
      uint8_t* p = rb + ColumnOffset(field->FieldNo());
      p[0] = buffer ? 1 : 0;
      size_t n = static_cast<size_t>(StoredSize(c.type, c.size));
      if (buffer)
        std::memcpy(p + 1, buffer, n);
      else
        std::memset(p + 1, 0, n);
    }
  }
  if (s != dsCalcFields && s != dsFilter && s != dsNewValue) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

std::unique_ptr<TStream> TVectorDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TDataSetState s = State();
  // dsFilter is allowed for writing because ConvertPendingRows loads blob values in that state,
  // and the read-only check makes the same exception.
  if (mode != bmRead && s != dsEdit && s != dsInsert && s != dsFilter) DatabaseError(SNotEditing, this);
  if (mode != bmRead && field->ReadOnly && s != dsFilter) DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
  return std::make_unique<VectorBlobStream>(this, field, ActiveRecBuf(), mode);
}

// ---- counting, positions, bookmarks

int TVectorDataSet::GetRecordCount() {
  CheckActive();
  return static_cast<int>(visible_.size());
}

int TVectorDataSet::GetRecNo() {
  CheckActive();
  // The number comes from the buffer, not from cursor_, which may be on another row while buffers
  // are being filled. A newly initialised record reads 0.
  TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
  if (!b) return 0;
  int32_t n;
  std::memcpy(&n, b + rec_info_ofs_, 4);
  return n;
}

void TVectorDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (value == RecNo()) return;
  DoBeforeScroll();
  // Record numbers start at 1 and out-of-range ones are capped: with 5 rows, 99 gives position 4.
  // The inner max keeps the upper bound from falling below 0 when there are no rows.
  cursor_ = std::clamp(value - 1, 0, std::max(0, static_cast<int>(visible_.size()) - 1));
  Resync(rmCenter);
  DoAfterScroll();
}

bool TVectorDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() != 4) return false;
  int32_t id;
  std::memcpy(&id, bookmark.data(), 4);
  return PositionOf(id) >= 0;
}

int TVectorDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts after any other, and two empty ones are equal. The rest compare by
  // visible position, with vanished rows at -1 and so first.
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : 1) : -1;
  int32_t ia = 0, ib = 0;
  std::memcpy(&ia, a.data(), std::min<size_t>(a.size(), 4));
  std::memcpy(&ib, b.data(), std::min<size_t>(b.size(), 4));
  int pa = PositionOf(ia), pb = PositionOf(ib);
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

// ---- search

int TVectorDataSet::FindRow(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                            TLocateOptions options) {
  for (size_t pos = 0; pos < visible_.size(); ++pos) {
    bool match = OnRow(visible_[pos], [&] {
      for (size_t i = 0; i < fields.size(); ++i) {
        Variant have = fields[i]->Value();
        const Variant& want = i < values.size() ? values[i] : Variant::Null();
        bool same;
        // A null matches only a null, and a key without a value counts as null. Settling this
        // first also keeps nulls away from AsString and AsDouble, which would raise.
        if (VarIsClear(want) || VarIsClear(have)) {
          same = VarIsClear(want) && VarIsClear(have);
        } else if (have.Type() == VarType::String || want.Type() == VarType::String) {
          std::string h = have.AsString(), w = want.AsString();
          // Shortens the stored text to the length sought, so "Sch" finds "Schmidt". A stored text
          // shorter than the key is left alone and does not match.
          if ((options & loPartialKey) && h.size() > w.size()) h.resize(w.size());
          same = (options & loCaseInsensitive) ? SameName(h, w) : h == w;
        } else {
          // Comparing as double lets different numeric types match, such as an integer 3 and a
          // currency 3.
          same = have.AsDouble() == want.AsDouble();
        }
        if (!same) return false;
      }
      return true;
    });
    if (match) return static_cast<int>(pos);
  }
  return -1;
}

bool TVectorDataSet::Locate(const std::string& key_fields, const Variant& key_values,
                            TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, key_fields);
  std::vector<Variant> values = key_values.Type() == VarType::Array ? key_values.Elements()
                                                                    : std::vector<Variant>{key_values};
  DoBeforeScroll();
  int pos = FindRow(fields, values, options);
  // FindRow does not touch cursor_, so a failed search leaves the position unchanged, although the
  // before-scroll event has already fired.
  if (pos < 0) return false;
  cursor_ = pos;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

Variant TVectorDataSet::Lookup(const std::string& key_fields, const Variant& key_values,
                               const std::string& result_fields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, key_fields);
  std::vector<Variant> values = key_values.Type() == VarType::Array ? key_values.Elements()
                                                                    : std::vector<Variant>{key_values};
  int pos = FindRow(fields, values, 0);
  if (pos < 0) return Variant::Null();
  // Reads the result fields from the found row through the scratch buffer, so unlike Locate there
  // is no move, no refetch and no scroll event.
  return OnRow(visible_[static_cast<size_t>(pos)], [&] { return FieldValues(result_fields); });
}

}  // namespace platform::db::testing
