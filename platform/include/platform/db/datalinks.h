// Data sources and data links: how controls, detail data sets and other observers follow a
// data set. A data source connects one data set to any number of data links; the data set
// sends its data events through the source to every link.
//
// Lifetime: a link detaches from its source when either is deleted; a source detaches from
// its data set when either is deleted (the data set tells its sources, and the source asks
// for the data set's free notification).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace platform::db {

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;
  const char* ClassName() const override { return "TDataSource"; }
  TDataSet* DataSet() const { return data_set_; }
  // Raises "Zirkuläre Datenverbindungen sind nicht erlaubt" when the data set is linked back
  // to this source.
  void SetDataSet(TDataSet* data_set);
  TDataSetState State() const { return state_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit = true;
  // Puts the data set into edit state when AutoEdit is set and it is browsing.
  void Edit();
  bool IsLinkedTo(TDataSet* data_set) const;
  int DataLinkCount() const { return static_cast<int>(data_links_.size()); }

  std::function<void(TDataSource*, TField*)> OnDataChange;
  std::function<void(TDataSource*)> OnStateChange;
  std::function<void(TDataSource*)> OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void SetState(TDataSetState value);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  TDataSet* data_set_ = nullptr;
  TDataSetState state_ = dsInactive;
  bool enabled_ = true;
  std::vector<TDataLink*> data_links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return data_source_ ? data_source_->DataSet() : nullptr; }
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  // Records this link shows; the data set's ring is at least as large.
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int value);
  // The data set's active record relative to the first record this link shows.
  int ActiveRecord() const;
  int RecordCount() const;
  bool ReadOnly = false;
  bool Edit();
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  TDataSource* data_source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
  int buffer_count_ = 1;
  int first_record_ = 0;
};

// A link through which a data set follows another one (its detail data set).
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

// The master link of a detail data set: Fields are the master fields named in FieldNames;
// OnMasterChange runs when the master moves to another record (once per move) or one of
// those fields changes, OnMasterDisable when the master closes.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}
  TDataSet* GetDetailDataSet() const override { return detail_; }
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& value);
  const std::vector<TField*>& Fields() const { return fields_; }
  std::function<void(TMasterDataLink*)> OnMasterChange;
  std::function<void(TMasterDataLink*)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace platform::db
