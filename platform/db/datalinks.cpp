#include "platform/db/datalinks.h"

#include <algorithm>

#include "platform/db/dbconsts.h"
#include "platform/scope_guard.h"

namespace platform::db {

// ---- TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  Destroying();
  while (!data_links_.empty()) data_links_.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  if (data_set && (IsLinkedTo(data_set) || data_set->IsLinkedTo(this))) DatabaseError(SCircularDataLink, this);
  if (data_set_) {
    TDataSet* old = data_set_;
    data_set_ = nullptr;
    RemoveFreeNotification(old);
    old->RemoveDataSource(this);
  }
  if (data_set) {
    data_set_ = data_set;
    FreeNotification(data_set);
    data_set->AddDataSource(this);
  }
  DataEvent(deUpdateState, 0);
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == data_set_) SetDataSet(nullptr);
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  DataEvent(deUpdateState, 0);
}

void TDataSource::Edit() {
  if (AutoEdit && state_ == dsBrowse && data_set_) data_set_->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* data_set) const {
  for (TDataLink* link : data_links_) {
    auto* detail = dynamic_cast<TDetailDataLink*>(link);
    if (!detail) continue;
    TDataSet* d = detail->GetDetailDataSet();
    if (d && (d == data_set || d->IsLinkedTo(const_cast<TDataSource*>(this)))) return true;
  }
  return false;
}

void TDataSource::SetState(TDataSetState value) {
  if (value == state_) return;
  TDataSetState prior = state_;
  state_ = value;
  NotifyDataLinks(deUpdateState, 0);
  if (OnStateChange && !(ComponentState() & csDestroying)) OnStateChange(this);
  if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    SetState(enabled_ && data_set_ ? data_set_->State() : dsInactive);
    return;
  }
  if (!enabled_ || state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default: break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  std::vector<TDataLink*> links = data_links_;
  for (TDataLink* link : links)
    if (std::find(data_links_.begin(), data_links_.end(), link) != data_links_.end())
      link->DataEvent(event, info);
}

void TDataSource::AddDataLink(TDataLink* link) {
  data_links_.push_back(link);
  if (data_set_) data_set_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  data_links_.erase(std::remove(data_links_.begin(), data_links_.end(), link), data_links_.end());
  if (data_set_ && !(ComponentState() & csDestroying)) data_set_->UpdateBufferCount();
}

// ---- TDataLink

TDataLink::~TDataLink() {
  // A descendant's overrides are gone by now: leave without calling them.
  if (data_source_) {
    TDataSource* s = data_source_;
    data_source_ = nullptr;
    active_ = false;
    s->RemoveDataLink(this);
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_) data_source_->RemoveDataLink(this);
  data_source_ = source;
  if (data_source_) data_source_->AddDataLink(this);
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (value == buffer_count_) return;
  buffer_count_ = value;
  if (active_ && DataSet()) {
    DataSet()->UpdateBufferCount();
    first_record_ = std::clamp(first_record_, 0, std::max(0, DataSet()->ActiveRecord()));
  }
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  return ds->ActiveRecord() - first_record_;
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  return std::min(buffer_count_, ds->BufferRecordCount() - first_record_);
}

bool TDataLink::Edit() {
  if (!ReadOnly && data_source_) data_source_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  ScopeGuard done([&] { updating_ = false; });
  UpdateData();
}

void TDataLink::UpdateState() {
  SetActive(data_source_ && data_source_->State() != dsInactive);
  TDataSetState s = data_source_ ? data_source_->State() : dsInactive;
  SetEditing((s == dsEdit || s == dsInsert || s == dsSetKey) && !ReadOnly);
}

void TDataLink::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (value) first_record_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (value == editing_) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int count = 0;
      if (data_source_->State() != dsSetKey) {
        int active = DataSet()->ActiveRecord();
        int first = first_record_ + (event == deDataSetScroll ? static_cast<int>(info) : 0);
        int last = first + buffer_count_ - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        first_record_ = std::max(0, first + count);
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    default: break;
  }
}

// ---- TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& value) {
  if (value == field_names_) return;
  field_names_ = value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    ScopeGuard clear([&] { fields_.clear(); });
    DataSet()->GetFieldList(fields_, field_names_);
    clear.Dismiss();
  }
  if (detail_->Active() && !(detail_->ComponentState() & csDestroying)) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
      OnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() != dsSetKey && detail_->Active() && !fields_.empty() &&
      (!field || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) && OnMasterChange)
    OnMasterChange(this);
}

}  // namespace platform::db
