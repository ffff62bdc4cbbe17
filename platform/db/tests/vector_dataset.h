// TVectorDataSet: a data set over rows kept in memory, for tests of the data-access model
// and of code that uses data sets without the engine.
//
// Record buffer: for each column a null-flag byte and the column's stored form, then the
// calculated-fields area, the record info (32-bit record number, bookmark flag byte) and a
// 32-bit bookmark (the row's id, stable across inserts and deletes). Blob values of a buffer
// are kept beside it.
//
// Rows are shown in order; a master link (SetMaster) shows only the rows whose detail
// fields equal the master's fields, and OnFilterRecord hides rows (tested in filter state).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/datalinks.h"

namespace platform::db::testing {

struct Column {
  std::string name;
  TFieldType type;
  int size = 0;
  bool required = false;
};

// Bytes of a column's stored form in a record buffer (blobs: none).
int StoredSize(TFieldType type, int size);

class TVectorDataSet : public TDataSet {
 public:
  TVectorDataSet(TComponent* owner, std::vector<Column> columns);
  ~TVectorDataSet() override;
  const char* ClassName() const override { return "TVectorDataSet"; }

  // Rows as values in column order (Null for none); the data set must be closed.
  void SetRows(const std::vector<std::vector<Variant>>& rows);
  int StoredRowCount() const { return static_cast<int>(rows_.size()); }
  bool ReadOnlyData = false;

  // Master-detail: detail_fields of this data set follow master_fields of the source's data
  // set (";"-separated lists of equal length).
  void SetMaster(TDataSource* source, const std::string& master_fields, const std::string& detail_fields);
  TDataSource* GetDataSource() const override { return master_link_.DataSource(); }
  int MasterChangeCount() const { return master_changes_; }

  // Test hook: raise this database error from the next InternalPost (once).
  std::optional<std::string> FailNextPost;

  bool Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options) override;
  Variant Lookup(const std::string& key_fields, const Variant& key_values,
                 const std::string& result_fields) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldData(int field_no, void* buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::SetFieldData;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool IsSequenced() override { return true; }
  void SetRecNo(int value) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  int GetRecordSize() override { return image_size_; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(visible_.size()); }
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override { old_valid_ = false; }
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override { Rebuild(); }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  bool GetCanModify() override { return !ReadOnlyData; }
  void DoBeforeClose() override;

 private:
  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
    std::map<int, std::string> blobs;
  };
  friend class VectorBlobStream;
  TRecordBuffer ActiveRecBuf();
  void Rebuild();
  bool Accept(size_t row);
  // Runs f with row in the filter buffer and the data set in filter state.
  template <typename F>
  auto OnRow(size_t row, F&& f) -> decltype(f());
  void FillImage(TRecordBuffer buffer, size_t row);
  void FillBuffer(TRecordBuffer buffer, size_t row);
  void ConvertPendingRows();
  void StoreBuffer(TRecordBuffer buffer, Row& row);
  int PositionOf(int32_t id) const;
  int32_t BufferId(TRecordBuffer buffer) const;
  size_t ColumnOffset(int field_no) const { return offsets_[static_cast<size_t>(field_no - 1)]; }
  int FindRow(const std::vector<TField*>& fields, const std::vector<Variant>& values, TLocateOptions options);

  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::vector<std::vector<Variant>> pending_rows_;
  std::vector<uint8_t> filter_storage_;
  bool old_valid_ = false;
  std::vector<size_t> visible_;
  int cursor_ = -1;
  int32_t next_id_ = 1;
  bool open_ = false;
  std::vector<size_t> offsets_;
  int image_size_ = 0;
  int rec_info_ofs_ = 0;
  int bookmark_ofs_ = 0;
  int buf_size_ = 0;
  std::vector<uint8_t> old_buffer_;
  TRecordBuffer filter_buffer_ = nullptr;
  std::map<TRecordBuffer, std::map<int, std::string>> buffer_blobs_;
  TMasterDataLink master_link_{this};
  std::vector<std::string> detail_fields_;
  int master_changes_ = 0;
};

}  // namespace platform::db::testing
