#include "platform/db/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/db/datalinks.h"
#include "platform/db/dbcommon.h"
#include "platform/db/dbconsts.h"
#include "platform/scope_guard.h"

namespace platform::db {
namespace {

bool EditModes(TDataSetState s) { return s == dsEdit || s == dsInsert || s == dsSetKey; }

}  // namespace

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner),
      field_defs_(std::make_unique<TFieldDefs>(this)),
      index_defs_(std::make_unique<TIndexDefs>(this)),
      fields_(std::make_unique<TFields>(this)) {}

TDataSet::~TDataSet() {
  Destroying();
  while (!data_sources_.empty()) data_sources_.back()->SetDataSet(nullptr);
  fields_->Clear();
}

// ---- state

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = state_;
  temp_modified_.push_back(modified_);
  state_ = value;
  ++disable_count_;
  modified_ = false;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  if (disable_count_ > 0) --disable_count_;
  if (!temp_modified_.empty()) {
    modified_ = temp_modified_.back();
    temp_modified_.pop_back();
  }
}

void TDataSet::SetActive(bool value) {
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    ScopeGuard complete([&] { OpenCursorComplete(); });
    OpenCursor(false);
    complete.Run();
  } else {
    bool destroying = (ComponentState() & csDestroying) != 0;
    if (!destroying) DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool info_query) {
  if (info_query)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  default_fields_ = fields_->Count() == 0;
  InternalOpen();
  internal_open_complete_ = true;
  UpdateBufferCount();
  bof_ = true;
}

void TDataSet::OpenCursorComplete() {
  if (internal_open_complete_) {
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    SetState(dsInactive);
    CloseCursor();
  }
}

void TDataSet::CloseCursor() {
  if (block_read_size_ != 0) SetBlockReadSize(0);
  internal_open_complete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  InternalClose();
  buffer_count_ = 0;
  default_fields_ = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // Opened for the definitions only.
  OpenCursor(true);
}

void TDataSet::UpdateFieldDefs() {
  if (field_defs_->Updated()) return;
  {
    TUpdateLock lock(field_defs_.get());
    InitFieldDefs();
  }
  field_defs_->SetUpdated(true);
}

// ---- fields

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_->Count(); ++i) {
    TFieldDef* def = field_defs_->Items(i);
    if (def->DataType() != ftUnknown && !(def->Attributes() & faHiddenCol)) def->CreateField(this);
  }
}

void TDataSet::DestroyFields() { fields_->Clear(); }

void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  for (int i = 0; i < fields_->Count(); ++i) {
    TField* f = (*fields_)[i];
    if (!binding) {
      f->field_no_ = 0;
      continue;
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      f->field_no_ = -1;
      f->offset_ = calc_fields_size_;
      calc_fields_size_ += f->DataSize() + 1;
      continue;
    }
    TFieldDef* def = static_cast<TFieldDef*>(field_defs_->FindItem(f->FieldName()));
    if (!def) DatabaseErrorFmt(SFieldNotFound, {f->DisplayName()}, this);
    if (f->FieldKind() == fkInternalCalc) {
      f->field_no_ = def->FieldNo();
      continue;
    }
    // A persistent field must match its definition's type (fixed char and string share).
    auto base = [](TFieldType t) { return t == ftFixedChar ? ftString : t; };
    if (base(f->DataType()) != base(def->DataType()))
      DatabaseErrorFmt(SFieldTypeMismatch,
                       {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType())},
                       this);
    f->field_no_ = def->FieldNo();
  }
}

void TDataSet::FreeFieldBuffers() {
  for (TField* f : *fields_) f->FreeBuffers();
}

void TDataSet::CheckRequiredFields() {
  for (TField* f : *fields_) {
    if (f->Required && !f->ReadOnly && f->FieldKind() == fkData && f->IsNull())
      DatabaseErrorFmt(SFieldRequired, {f->DisplayName()});
  }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& field_names) const {
  for (const std::string& n : ExtractFieldNames(field_names)) list.push_back(FieldByName(n));
}

void TDataSet::GetFieldNames(TStrings& list) {
  list.BeginUpdate();
  list.Clear();
  if (fields_->Count() > 0) {
    for (int i = 0; i < fields_->Count(); ++i) list.Add((*fields_)[i]->FieldName());
  } else {
    field_defs_->Update();
    field_defs_->GetItemNames(list);
  }
  list.EndUpdate();
}

Variant TDataSet::FieldValues(const std::string& field_names) const {
  std::vector<TField*> list;
  GetFieldList(list, field_names);
  if (list.size() == 1) return list[0]->Value();
  std::vector<Variant> values;
  for (TField* f : list) values.push_back(f->Value());
  return Variant::FromArray(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& field_names, const Variant& value) {
  std::vector<TField*> list;
  GetFieldList(list, field_names);
  if (list.size() == 1 && value.Type() != VarType::Array) {
    list[0]->SetValue(value);
    return;
  }
  std::vector<Variant> values = value.Elements();
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(i < values.size() ? values[i] : Variant::Null());
}

bool TDataSet::GetFieldData(TField* field, void* buffer, bool native_format) {
  return native_format ? GetFieldData(field, buffer) : GetConvertedFieldData(field, buffer);
}

bool TDataSet::GetConvertedFieldData(TField* field, void* buffer) {
  std::vector<uint8_t> native(static_cast<size_t>(std::max(field->DataSize(), 1)), 0);
  bool result = GetFieldData(field, buffer ? native.data() : nullptr);
  if (result && buffer) DataConvert(field, native.data(), buffer, false);
  return result;
}

bool TDataSet::GetFieldData(TField* field, std::vector<uint8_t>& buffer) {
  buffer.assign(static_cast<size_t>(std::max(field->DataSize(), 1)), 0);
  return GetFieldData(field, buffer.data());
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool native_format) {
  if (native_format || !buffer)
    SetFieldData(field, buffer);
  else
    SetConvertedFieldData(field, buffer);
}

void TDataSet::SetConvertedFieldData(TField* field, const void* buffer) {
  std::vector<uint8_t> native(static_cast<size_t>(std::max(field->DataSize(), 1)), 0);
  DataConvert(field, buffer, native.data(), true);
  SetFieldData(field, native.data());
}

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool to_native) {
  if (field->DataType() == ftBCD) {
    if (to_native) {
      Currency c;
      std::memcpy(&c, source, sizeof c);
      TBcd bcd{};
      std::memset(dest, 0, sizeof bcd);
      if (!CurrToBCD(c, bcd, 32, field->Size())) throw EConvertError(SBcdOverflow);
      std::memcpy(dest, &bcd, sizeof bcd);
    } else {
      TBcd bcd;
      std::memcpy(&bcd, source, sizeof bcd);
      Currency c;
      if (!BCDToCurr(bcd, c)) throw EConvertError(SBcdOverflow);
      std::memcpy(dest, &c, sizeof c);
    }
    return;
  }
  std::memcpy(dest, source, static_cast<size_t>(field->DataSize()));
}

int TDataSet::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  TField* field = FieldByNumber(field_no);
  if (!field) return 0;
  auto stream = CreateBlobStream(field, bmRead);
  if (!stream) return 0;
  int64_t size = stream->Size();
  if (size > 0) {
    if (static_cast<int64_t>(buffer.size()) < size) buffer.resize(static_cast<size_t>(size));
    stream->SetPosition(0);
    stream->ReadBuffer(buffer.data(), static_cast<int32_t>(size));
  }
  return static_cast<int>(size);
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return Variant::Null();
  TDataSetState save = state_;
  state_ = state;
  ScopeGuard restore([&] { state_ = save; });
  return field->Value();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  TDataSetState save = state_;
  state_ = state;
  ScopeGuard restore([&] { state_ = save; });
  field->SetValue(value);
}

// ---- calculated fields

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calc_fields_size_ <= 0) return;
  TDataSetState save = SetTempState(dsCalcFields);
  ScopeGuard restore([&] { RestoreState(save); });
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  ClearCalcFields(buffer);
  DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  if (state_ != dsSetKey && AutoCalcFields && calc_fields_size_ > 0) GetCalcFields(ActiveBuffer());
}

// ---- the ring

TRecordBuffer TDataSet::TempBuffer() const {
  return static_cast<size_t>(record_count_) < buffers_.size()
             ? buffers_[static_cast<size_t>(record_count_)]
             : nullptr;
}

TRecordBuffer TDataSet::Buffers(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= buffers_.size())
    throw EListError(Format(SListIndexError, {std::to_string(index)}));
  return buffers_[static_cast<size_t>(index)];
}

void TDataSet::SetBufListSize(int value) {
  size_t n = static_cast<size_t>(std::max(value, 0));
  while (buffers_.size() < n) buffers_.push_back(AllocRecordBuffer());
  while (buffers_.size() > n) {
    TRecordBuffer b = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(b);
  }
}

void TDataSet::SetBufferCount(int value) {
  if (value == buffer_count_) return;
  if (buffer_count_ > value && record_count_ > 0) {
    // Keep the active record inside the smaller ring.
    int delta = std::max(0, active_record_ - (value - 1));
    for (int i = 0; i < value; ++i) MoveBuffer(i + delta, i);
    active_record_ -= delta;
    if (record_count_ > value) record_count_ = value;
    // The cursor may sit on a record that left the ring: then its place is unknown.
    if (current_record_ != -1) current_record_ -= delta;
    if (current_record_ < 0 || current_record_ > record_count_ - 1) current_record_ = -1;
  }
  SetBufListSize(value + 1);
  buffer_count_ = value;
  if (!(ComponentState() & csDestroying)) {
    GetNextRecords();
    if (record_count_ < buffer_count_) GetPriorRecords();
  }
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int max = 1;
  for (TDataSource* ds : data_sources_)
    for (TDataLink* link : ds->data_links_) max = std::max(max, link->BufferCount());
  SetBufferCount(max);
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::MoveBuffer(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  TRecordBuffer b = buffers_[static_cast<size_t>(cur_index)];
  if (new_index < cur_index)
    for (int i = cur_index; i > new_index; --i) buffers_[static_cast<size_t>(i)] = buffers_[static_cast<size_t>(i - 1)];
  else
    for (int i = cur_index; i < new_index; ++i) buffers_[static_cast<size_t>(i)] = buffers_[static_cast<size_t>(i + 1)];
  buffers_[static_cast<size_t>(new_index)] = b;
}

void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer b = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    if (state_ == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  bool result = GetRecord(buffers_[static_cast<size_t>(record_count_)], mode, true) == grOK;
  if (result) {
    if (record_count_ == 0)
      ActivateBuffers();
    else if (record_count_ < buffer_count_)
      ++record_count_;
    else
      MoveBuffer(0, record_count_);
    current_record_ = record_count_ - 1;
  } else {
    CursorPosChanged();
  }
  return result;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  bool result = GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) == grOK;
  if (result) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return result;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(TResyncMode mode) {
  if (buffers_.empty()) return;
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  if (mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  int count = (mode & rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  ScopeGuard changed([&] { DataEvent(deDataSetChange, 0); });
  while (count > 0 && GetPriorRecord()) --count;
  GetNextRecords();
  GetPriorRecords();
  changed.Run();
}

// ---- navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  ScopeGuard changed([&] {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
  });
  InternalFirst();
  GetNextRecord();
  GetNextRecords();
  changed.Run();
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  ScopeGuard changed([&] {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
  });
  InternalLast();
  GetPriorRecord();
  GetPriorRecords();
  changed.Run();
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int scroll_count = 0;
    ScopeGuard scrolled([&] { DataEvent(deDataSetScroll, scroll_count); });
    while (distance > 0) {
      if (active_record_ < record_count_ - 1) {
        ++active_record_;
      } else {
        int i = record_count_ < buffer_count_ ? 0 : 1;
        if (GetNextRecord()) {
          scroll_count -= i;
        } else {
          eof_ = true;
          break;
        }
      }
      --distance;
      ++result;
    }
    while (distance < 0) {
      if (active_record_ > 0) {
        --active_record_;
      } else {
        int i = record_count_ < buffer_count_ ? 0 : 1;
        if (GetPriorRecord()) {
          scroll_count += i;
        } else {
          bof_ = true;
          break;
        }
      }
      ++distance;
      --result;
    }
    scrolled.Run();
    DoAfterScroll();
  }
  return result;
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  DoAfterRefresh();
}

// ---- bookmarks

bool TDataSet::BookmarkAvailable() {
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark b;
  if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), b);
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// ---- editing

void TDataSet::CheckOperation(Operation op, const TDataSetErrorEvent& error_event) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*op)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (error_event) error_event(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  {
    ScopeGuard undo([&] {
      UpdateCursorPos();
      FreeFieldBuffers();
      SetState(dsBrowse);
      Resync(0);
    });
    DoOnNewRecord();
    undo.Dismiss();
  }
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  insert_bookmark_.clear();
  if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), insert_bookmark_);
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, insert_bookmark_);
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::UpdateRecord() {
  if (!EditModes(state_)) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  bool scroll_events = state_ == dsInsert;
  if (scroll_events) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scroll_events) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::ClearFields() {
  if (!EditModes(state_)) DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

void TDataSet::SetRecordValues(const std::vector<Variant>& values, bool append) {
  if (append)
    Append();
  else
    Insert();
  auto cancel = OnFailure([&] {
    if (state_ == dsInsert) Cancel();
  });
  for (size_t i = 0; i < values.size() && static_cast<int>(i) < fields_->Count(); ++i) {
    TField* f = (*fields_)[static_cast<int>(i)];
    if (values[i].IsEmpty() || !f->CanModify()) continue;
    f->SetValue(values[i]);
  }
  Post();
}

// ---- controls and events

void TDataSet::DisableControls() {
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0) {
    if (disable_state_ != state_) DataEvent(deUpdateState, 0);
    if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
  }
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      if (calc_fields_size_ > 0) UpdateCalcFields();
      if (state_ != dsSetKey) field->Change();
      break;
    }
    case dePropertyChange: field_defs_->SetUpdated(false); break;
    default: break;
  }
  if (!ControlsDisabled() && state_ != dsBlockRead) {
    if (!data_sources_.empty()) NotifyDataSources(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enable_event_ = deLayoutChange;
  }
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A source may leave (or be freed) while another handles the event.
  std::vector<TDataSource*> sources = data_sources_;
  for (TDataSource* ds : sources)
    if (std::find(data_sources_.begin(), data_sources_.end(), ds) != data_sources_.end())
      ds->DataEvent(event, info);
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source), data_sources_.end());
  if (!(ComponentState() & csDestroying)) UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(TDataSource* data_source) const {
  for (int guard = 0; data_source && guard < 1000; ++guard) {
    TDataSet* ds = data_source->DataSet();
    if (!ds) break;
    if (ds == this) return true;
    data_source = ds->GetDataSource();
  }
  return false;
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
}

// ---- filter and block reading

void TDataSet::SetFilterText(const std::string& value) { filter_text_ = value; }
void TDataSet::SetFiltered(bool value) { filtered_ = value; }
void TDataSet::SetFilterOptions(TFilterOptions value) { filter_options_ = value; }
void TDataSet::SetOnFilterRecord(TFilterRecordEvent value) { on_filter_record_ = std::move(value); }

void TDataSet::SetBlockReadSize(int value) {
  if (value == block_read_size_) return;
  if (value > 0) {
    CheckActive();
    if (state_ != dsBlockRead) {
      CheckBrowseMode();
      UpdateCursorPos();
      block_read_size_ = value;
      SetState(dsBlockRead);
    } else {
      block_read_size_ = value;
    }
  } else {
    block_read_size_ = 0;
    if (state_ == dsBlockRead) {
      SetState(dsBrowse);
      CursorPosChanged();
      Resync(0);
    }
  }
}

// ---- provider interface

int TDataSet::PSExecuteStatement(const std::string& sql, TParams* params, TDataSet** result_set) {
  (void)sql;
  (void)params;
  if (result_set) *result_set = nullptr;
  DatabaseError("SQL-Anweisungen werden von dieser Datenmenge nicht unterstützt", this);
}

EUpdateError* TDataSet::PSGetUpdateException(const std::exception& e, EUpdateError* prev) {
  if (!dynamic_cast<const EDatabaseError*>(&e)) return nullptr;
  return new EUpdateError(e.what(), "", 0, prev ? prev->ErrorCode : 0);
}

std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions options) {
  index_defs_->Update();
  return GetIndexDefs(*index_defs_, options);
}

std::string TDataSet::PSGetKeyFields() {
  for (int i = 0; i < index_defs_->Count(); ++i)
    if (index_defs_->Items(i)->Options() & ixPrimary) return index_defs_->Items(i)->Fields();
  return "";
}

}  // namespace platform::db
