// TDataSet: the platform's data-set model. A descendant supplies the overridable operations
// (record buffers, GetRecord, the Internal* operations, bookmarks, field data); this class
// keeps the state machine, the record-buffer ring, navigation, editing, events and the
// notification of data sources.
//
// Record-buffer ring: BufferCount buffers (the largest BufferCount of the attached data
// links, at least 1) plus one spare at index RecordCount (the temporary buffer). Buffers
// 0..RecordCount-1 hold consecutive records, ActiveRecord is the current one, and the
// descendant's cursor sits on CurrentRecord (-1: unknown, re-positioned by UpdateCursorPos).
//
// Event order (each After* event only when the operation succeeded):
//   Open     BeforeOpen, AfterOpen, AfterScroll (when not empty)
//   Close    BeforeClose, AfterClose
//   Insert   BeforeInsert, BeforeScroll, OnNewRecord, AfterInsert, AfterScroll
//   Edit     BeforeEdit, AfterEdit
//   Post     BeforePost, AfterPost
//   Cancel   BeforeCancel, [BeforeScroll], AfterCancel, [AfterScroll] (scroll when inserting)
//   Delete   BeforeDelete, BeforeScroll, AfterDelete, AfterScroll
//   Refresh  BeforeRefresh, AfterRefresh
//   moves    BeforeScroll, AfterScroll
// Abort (EAbort) in a Before* event cancels the operation silently. A failing InternalPost,
// InternalEdit or InternalDelete (EDatabaseError) asks OnPostError / OnEditError /
// OnDeleteError: daFail raises the error, daAbort aborts silently, daRetry tries again.
// DisableControls holds back data events to data sources until the matching EnableControls,
// which sends one data-set-changed event.
//
// A descendant's destructor calls Destroying() and Close(): the overridable operations are
// gone once this class's destructor runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/classes.h"
#include "platform/db/fields.h"

namespace platform::db {

class TParams;
class TCustomConnection;

// The platform's update error of the provider interface.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(const std::string& message, const std::string& context, int error_code,
               int previous_error)
      : EDatabaseError(message), Context(context), ErrorCode(error_code),
        PreviousError(previous_error) {}
  std::string Context;
  int ErrorCode;
  int PreviousError;
};

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet*)>;
  using TDataSetErrorEvent = std::function<void(TDataSet*, EDatabaseError&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet*, bool& accept)>;

  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;
  const char* ClassName() const override { return "TDataSet"; }

  // ---- opening and state
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool DefaultFields() const { return default_fields_; }
  void CheckActive() const;    // raises when closed
  void CheckInactive() const;  // raises when open
  void CheckBrowseMode();      // posts or cancels a pending edit
  void CheckCanModify();       // raises for a read-only data set
  bool IsEmpty() const { return Active() && record_count_ == 0 && bof_ && eof_; }
  bool CanModify() { return GetCanModify(); }
  virtual bool IsSequenced() { return true; }
  bool IsLinkedTo(TDataSource* data_source) const;
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // ---- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool FindFirst() { return Found(FindRecord(true, true)); }
  bool FindLast() { return Found(FindRecord(true, false)); }
  bool FindNext() { return Found(FindRecord(false, true)); }
  bool FindPrior() { return Found(FindRecord(false, false)); }
  bool IsFound() const { return found_; }
  int RecordCount() { return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int value) { (void)value; }
  void Resync(TResyncMode mode);
  void Refresh();

  // ---- bookmarks
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  TBookmark Bookmark() { return GetBookmark(); }
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  bool BookmarkAvailable();
  virtual bool BookmarkValid(const TBookmark& bookmark) { (void)bookmark; return false; }
  // <0, 0, >0 in the data set's order.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) { (void)a; (void)b; return 0; }

  // ---- editing
  void Insert();
  void Append();
  void Edit();
  // Descendants add their own handling (a key buffer in set-key state) around these.
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void ClearFields();
  void UpdateRecord();  // raises unless editing; tells data links to write pending values
  void InsertRecord(const std::vector<Variant>& values) { SetRecordValues(values, false); }
  void AppendRecord(const std::vector<Variant>& values) { SetRecordValues(values, true); }

  // ---- controls
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }

  // ---- fields
  TFieldDefs& FieldDefs() { return *field_defs_; }
  TIndexDefs& IndexDefs() { return *index_defs_; }
  TFields& Fields() { return *fields_; }
  int FieldCount() const { return fields_->Count(); }
  TField* FindField(const std::string& name) const { return fields_->FindField(name); }
  TField* FieldByName(const std::string& name) const { return fields_->FieldByName(name); }
  TField* FieldByNumber(int field_no) const { return fields_->FieldByNumber(field_no); }
  // The fields named in a ";"-separated list; raises for an unknown name.
  void GetFieldList(std::vector<TField*>& list, const std::string& field_names) const;
  void GetFieldNames(TStrings& list);
  // One value or, for several ";"-separated names, an array of values.
  Variant FieldValues(const std::string& field_names) const;
  void SetFieldValues(const std::string& field_names, const Variant& value);
  virtual TFieldClass GetFieldClass(TFieldType type) const { return DefaultFieldClass(type); }
  // Fills FieldDefs from the descendant when they are not up to date.
  virtual void UpdateFieldDefs();
  virtual void UpdateIndexDefs() {}
  bool AutoCalcFields = true;
  int CalcFieldsSize() const { return calc_fields_size_; }

  // ---- search and filter
  virtual bool Locate(const std::string& key_fields, const Variant& key_values,
                      TLocateOptions options) {
    (void)key_fields; (void)key_values; (void)options;
    return false;
  }
  virtual Variant Lookup(const std::string& key_fields, const Variant& key_values,
                         const std::string& result_fields) {
    (void)key_fields; (void)key_values; (void)result_fields;
    return Variant::Null();
  }
  const std::string& Filter() const { return filter_text_; }
  virtual void SetFilterText(const std::string& value);
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions value);
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value);

  // ---- blobs and field data (called by the fields)
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) {
    (void)field; (void)mode;
    return nullptr;
  }
  virtual int GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer);
  virtual void CloseBlob(TField* field) { (void)field; }
  // Copies the field's stored form into buffer (null: only asks); false when null.
  virtual bool GetFieldData(TField* field, void* buffer) { (void)field; (void)buffer; return false; }
  virtual bool GetFieldData(int field_no, void* buffer) { (void)field_no; (void)buffer; return false; }
  virtual bool GetFieldData(TField* field, void* buffer, bool native_format);
  bool GetFieldData(TField* field, std::vector<uint8_t>& buffer);
  virtual void SetFieldData(TField* field, const void* buffer) { (void)field; (void)buffer; }
  virtual void SetFieldData(TField* field, const void* buffer, bool native_format);
  // Converts between a field's stored form and its own form (BCD: TBcd and Currency).
  virtual void DataConvert(TField* field, const void* source, void* dest, bool to_native);
  virtual bool GetCurrentRecord(TRecordBuffer buffer) { (void)buffer; return false; }
  // Read in a temporary state (old, new or current value).
  Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);

  // ---- block reading
  int BlockReadSize() const { return block_read_size_; }
  virtual void SetBlockReadSize(int value);

  // ---- data sources and links (called by TDataSource)
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void UpdateBufferCount();
  int BufferCount() const { return buffer_count_; }
  int ActiveRecord() const { return active_record_; }
  int BufferRecordCount() const { return record_count_; }
  virtual void DataEvent(TDataEvent event, intptr_t info);

  // ---- provider interface (thin: the defaults do nothing or answer false, 0 or empty)
  virtual int PSExecuteStatement(const std::string& sql, TParams* params,
                                 TDataSet** result_set = nullptr);
  virtual std::string PSGetQuoteChar() { return "\""; }
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool commit) { (void)commit; }
  virtual bool PSUpdateRecord(TUpdateKind kind, TDataSet* delta) { (void)kind; (void)delta; return false; }
  // The update error for an exception (null: not a database error); the caller owns it.
  virtual EUpdateError* PSGetUpdateException(const std::exception& e, EUpdateError* prev);
  virtual std::string PSGetTableName() { return ""; }
  virtual std::string PSGetKeyFields();
  // A new definition of the default order, or null.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  // A copy of IndexDefs filtered to the options (GetIndexDefs).
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions options);
  virtual void PSSetParams(TParams* params) { (void)params; }
  virtual void PSSetCommandText(const std::string& text) { (void)text; }
  virtual void PSReset() {}
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSExecute() {}

  // ---- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert,
      AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel,
      BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh,
      OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

  // ---- the ring, for descendants and tests
  TRecordBuffer ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(active_record_)];
  }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  TRecordBuffer Buffers(int index) const;
  int CurrentRecord() const { return current_record_; }
  int BookmarkSize() const { return bookmark_size_; }

 protected:
  // ---- the overridable operations
  virtual TRecordBuffer AllocRecordBuffer() { return nullptr; }
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) { buffer = nullptr; }
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual int GetRecordSize() { return 0; }
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException() { HandleApplicationException(); }
  virtual void InternalFirst() {}
  virtual void InternalLast() {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) { (void)buffer; }
  virtual void InternalGotoBookmark(const TBookmark& bookmark) { (void)bookmark; }
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) { (void)buffer; (void)append; }
  virtual void InternalRefresh() {}
  virtual void InternalInitRecord(TRecordBuffer buffer) { (void)buffer; }
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) { (void)buffer; data.clear(); }
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) { (void)buffer; (void)data; }
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) { (void)buffer; return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) { (void)buffer; (void)value; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual bool GetCanModify() { return true; }
  virtual bool GetIsIndexField(TField* field) { (void)field; return false; }
  virtual bool FindRecord(bool restart, bool go_forward) { (void)restart; (void)go_forward; return false; }
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  void Notification(TComponent* component, TOperation operation) override;

  // ---- helpers for descendants
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void SetBookmarkSize(int value) { bookmark_size_ = value; }
  void ClearBuffers();
  void CursorPosChanged() { current_record_ = -1; }
  void UpdateCursorPos();
  void SetBufListSize(int value);
  void SetBufferCount(int value);
  void SetCurrentRecord(int index);
  void MoveBuffer(int cur_index, int new_index);
  void ActivateBuffers();
  // Computes the calculated fields of buffer (calc-fields state, OnCalcFields).
  void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  void CreateFields();
  void DestroyFields();
  // Binds (numbers and places) or unbinds the fields; calculated fields get their Offset in
  // the calculated-fields area (one flag byte and the value each).
  void BindFields(bool binding);
  void FreeFieldBuffers();
  // Raises the required-field error for a required data field without a value.
  void CheckRequiredFields();
  void InitFieldDefs();
  void SetFound(bool value) { found_ = value; }
  void SetBofEof(bool bof, bool eof) { bof_ = bof; eof_ = eof; }
  bool InfoQueryOpen() const { return internal_open_complete_; }
  // The plain stores behind Filter, Filtered and FilterOptions, for overriding setters.
  void StoreFilterText(const std::string& v) { filter_text_ = v; }
  void StoreFiltered(bool v) { filtered_ = v; }
  void StoreFilterOptions(TFilterOptions v) { filter_options_ = v; }
  void StoreOnFilterRecord(TFilterRecordEvent v) { on_filter_record_ = std::move(v); }

 private:
  using Operation = void (TDataSet::*)();
  void CheckOperation(Operation op, const TDataSetErrorEvent& error_event);
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }
  bool Found(bool value) { found_ = value; return value; }
  void DoInternalOpen();
  void OpenCursorComplete();
  void BeginInsertAppend();
  void EndInsertAppend();
  void SetRecordValues(const std::vector<Variant>& values, bool append);
  // Get/SetFieldData of a value in the field's own form (the conversion kept off the common path).
  [[gnu::noinline]] bool GetConvertedFieldData(TField* field, void* buffer);
  [[gnu::noinline]] void SetConvertedFieldData(TField* field, const void* buffer);
  // DataEvent's part for the attached data sources.
  [[gnu::noinline]] void NotifyDataSources(TDataEvent event, intptr_t info);
  void UpdateCalcFields();
  void FreeBuffers();

  TDataSetState state_ = dsInactive;
  std::vector<bool> temp_modified_;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
  int disable_count_ = 0;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool default_fields_ = false;
  bool internal_open_complete_ = false;
  bool filtered_ = false;
  std::string filter_text_;
  TFilterOptions filter_options_ = 0;
  TFilterRecordEvent on_filter_record_;
  int block_read_size_ = 0;
  int bookmark_size_ = 0;
  int calc_fields_size_ = 0;
  std::vector<TRecordBuffer> buffers_;
  // The bookmark of the record an insert leaves, kept from insert to insert.
  TBookmark insert_bookmark_;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  TRecordBuffer calc_buffer_ = nullptr;
  std::unique_ptr<TFieldDefs> field_defs_;
  std::unique_ptr<TIndexDefs> index_defs_;
  std::unique_ptr<TFields> fields_;
  std::vector<TDataSource*> data_sources_;
  friend class TField;
  friend class TDataSource;
};

}  // namespace platform::db
