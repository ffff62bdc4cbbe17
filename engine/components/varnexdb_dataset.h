// The engine's data sets: an engine cursor shown through the data-access layer's data-set model.
//
// Record buffer (one per buffer of the ring, zero-filled when allocated):
//
// | part            | starts at                       | size                          |
// |-----------------|---------------------------------|-------------------------------|
// | record image    | 0                               | the cursor's record size      |
// | calculated area | FRecordSize                     | CalcFieldsSize()              |
// | record info     | FRecInfoOfs                     | record number (4), flag (1)   |
// | bookmark        | FBookmarkOfs                    | the cursor's bookmark size    |
//
// Field access reads and writes the buffer the state selects (ActiveRecordBuffer): the ring's
// active buffer, a key buffer in set-key state, the calculation buffer, the record a filter
// tests, or the record as it was before an edit (old values).
//
// Key buffers (set-key state edits them through the ordinary fields): 0 the lookup key, 1 and
// 2 the range start and end being edited, 3 and 4 the range applied to the cursor, 5 the copy
// restored by Cancel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "platform/db/dataset.h"
#include "platform/scope_guard.h"

namespace varnex {

// The data sets' own refusals.
inline constexpr const char* SNotEditMode = "Dataset is not in edit or insert mode";
inline constexpr const char* SCannotModify = "Field '%s' cannot be modified";
inline constexpr const char* STooManyTransferFields = "Too many fields (%s), a transfer takes at most 1024";
inline constexpr int MaxTransferFields = 1024;
inline constexpr const char* SNoLocateFields = "No fields specified for locate";
inline constexpr const char* STooManyLocateFields = "Too many fields for locate";
inline constexpr const char* SBlobInLocate = "Blob field '%s' not allowed in locate or lookup";

enum TFilterOptimizeLevel : std::uint8_t { foNone, foPartial, foFull };

// An engine field definition as the data set adds it to its field definitions.
struct TFieldDescription {
  std::int32_t FieldNo = 0;
  std::string Name;
  platform::db::TFieldType DataType = platform::db::ftUnknown;
  std::uint16_t Size = 0;
  bool Required = false;
  std::string DefaultValue, MinValue, MaxValue, Description;
  std::uint8_t CharCase = 0, Compression = 0;
};
TFieldDescription DescribeField(const TVARNEXFieldDefinition& Definition);

using TVARNEXKeyFields = std::array<std::uint16_t, MaxKeyFields>;

class TVARNEXBaseDataSet : public platform::db::TDataSet {
 public:
  explicit TVARNEXBaseDataSet(platform::db::TComponent* Owner = nullptr);
  const char* ClassName() const override { return "TVARNEXBaseDataSet"; }
  TVARNEXCursor* Handle() const { return FHandle; }

  // The buffer field access works on in the current state; false when there is none.
  virtual bool ActiveRecordBuffer(std::uint8_t*& RecBuf) = 0;
  // Blob calls of this data set address the table's physical fields.
  virtual bool UsePhysicalFields() const { return false; }

  int GetBlobFieldData(int FieldNo, std::vector<std::uint8_t>& Buffer) override;
  void CloseBlob(platform::db::TField* Field) override;
  std::unique_ptr<platform::db::TStream> CreateBlobStream(platform::db::TField* Field,
                                                          platform::db::TBlobStreamMode Mode) override;

 protected:
  // Adds a field definition unless the type is unknown (an auto-increment is never required).
  virtual void AddFieldFromDefinition(const TFieldDescription& Description);
  bool GetIsIndexField(platform::db::TField* Field) override;
  // From the index definition at Position (beyond the indexes: no index fields).
  void LoadIndexInfo(int Position);
  void ResetIndexInfo();
  void InternalHandleException() override { platform::db::HandleApplicationException(); }

  TVARNEXCursor* FHandle = nullptr;
  std::int32_t FIndexFieldCount = 0;
  TVARNEXKeyFields FIndexFieldMap{};
  std::uint16_t FKeySize = 0;
  bool FCaseInsIndex = false;
};

struct TKeyBuffer {
  bool Modified = false;
  std::int32_t FieldCount = 0;
  std::vector<std::uint8_t> Data;  // one record image
  bool operator==(const TKeyBuffer&) const = default;
};

class TVARNEXDataSet : public TVARNEXBaseDataSet {
 public:
  explicit TVARNEXDataSet(platform::db::TComponent* Owner = nullptr);
  ~TVARNEXDataSet() override;
  const char* ClassName() const override { return "TVARNEXDataSet"; }

  bool ActiveRecordBuffer(std::uint8_t*& RecBuf) override;

  // ---- reading and writing fields
  bool GetFieldData(platform::db::TField* Field, void* Buffer) override;
  bool GetFieldData(int FieldNo, void* Buffer) override;
  using platform::db::TDataSet::GetFieldData;
  void SetFieldData(platform::db::TField* Field, const void* Buffer) override;
  using platform::db::TDataSet::SetFieldData;
  void SetStateFieldValue(platform::db::TDataSetState State, platform::db::TField* Field,
                          const platform::db::Variant& Value) override;
  bool GetCurrentRecord(platform::db::TRecordBuffer Buffer) override;

  // ---- counts, positions, bookmarks
  bool IsSequenced() override;
  void SetRecNo(int Value) override;
  bool BookmarkValid(const platform::db::TBookmark& Bookmark) override;
  int CompareBookmarks(const platform::db::TBookmark& A, const platform::db::TBookmark& B) override;
  std::int32_t FilterRecordCount();
  std::int32_t RecordID();
  void SetRecordID(std::int32_t Value);
  std::string RecordHash();
  std::uint16_t KeySize() const { return FKeySize; }
  void FlushBuffers();
  void GetIndexInfo();

  // ---- settings
  std::int32_t RemoteReadSize() const { return FRemoteReadSize; }
  void SetRemoteReadSize(std::int32_t Value);
  std::int32_t LocalReadSize() const { return FLocalReadSize; }
  void SetLocalReadSize(std::int32_t Value);
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);
  bool CopyOnAppend = false;
  bool StoreActive = true;
  void SetBlockReadSize(int Value) override;

  // ---- filters and searches: the Filter text and OnFilterRecord as filters of the cursor
  void SetFiltered(bool Value) override;
  void SetFilterText(const std::string& Value) override;
  void SetFilterOptions(platform::db::TFilterOptions Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Value) override;
  // How far the cursor's index ranges answer the active filters.
  TFilterOptimizeLevel FilterOptimizeLevel() const;
  bool Locate(const std::string& KeyFields, const platform::db::Variant& KeyValues,
              platform::db::TLocateOptions Options) override;
  platform::db::Variant Lookup(const std::string& KeyFields, const platform::db::Variant& KeyValues,
                               const std::string& ResultFields) override;

  // ---- editing; Post and Cancel in set-key state commit or restore the key buffer
  void Post() override;
  void Cancel() override;

  // ---- key buffers and ranges
  platform::db::TField* GetIndexField(int Index);
  void SetIndexField(int Index, platform::db::TField* Value);
  std::int32_t IndexFieldCount() const { return FIndexFieldCount; }
  std::int32_t KeyFieldCount();
  void SetKeyFieldCount(std::int32_t Value);
  void CheckKeyEditMode();
  // Starts set-key state on key buffer KeyIndex (cleared with Clear).
  TKeyBuffer* SelectKeyBuffer(int KeyIndex, bool Clear);
  TKeyBuffer* KeyBufferOf(int KeyIndex) { return &FKeyBuffers[static_cast<std::size_t>(KeyIndex)]; }
  void CommitKeyBuffer(bool Commit);
  // The values go into the leading index fields of key buffer KeyIndex.
  void StoreKeyFields(int KeyIndex, const std::vector<platform::db::Variant>& Values);

  // ---- keys given as Windows-1252 bytes
  // The same as StoreKeyFields with each value as AnsiToUtf8(bytes), without the round trip
  // through UTF-8 and Variant.
  void StoreAnsiKeyFields(int KeyIndex, std::span<const std::string_view> Values);
  // Clears key buffer KeyIndex and lets Set(field, i) fill its first Count index fields.
  template <class SetField>
  void StoreKeyValues(int KeyIndex, std::size_t Count, SetField Set);

  // Start and end of the range are the master fields' values on the leading index fields.
  void ApplyMasterRange(const std::vector<platform::db::TField*>& MasterFields);
  // True when the range changed.
  bool ApplyCursorRange();
  // True when a range was removed.
  bool ClearCursorRange();
  void SelectIndex(const std::string& IndexName);
  TKeyBuffer& ClearKeyBuffer(TKeyBuffer& Buffer);
  void SaveKeyBuffers();
  void RestoreKeyBuffers();

  // ---- cached updates: edits go to a private copy of the records until they are applied or
  // cancelled. An apply that fails stays in cached mode with every edit, so the caller can
  // apply again or cancel.
  bool CachingUpdates() const { return FCachingUpdates; }
  bool CachedUpdatesModified() const { return FCachedUpdatesModified; }
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();

  // ---- transfers through a cursor (this data set's or a temporary one); Progress, when set,
  // becomes the cursor's progress hook for the call. Field lists hold at most 1024 names.
  using TProgressHook = std::function<void(std::uint16_t PercentDone)>;
  void ImportFromCursorFile(TVARNEXCursor& Cursor, const std::string& FileToImport, char Delimiter, bool ReadHeaders,
                            const std::vector<std::string>* FieldsToImport, const std::string& DateFormat,
                            const std::string& TimeFormat, char DecSeparator, const TProgressHook& Progress);
  void ExportFromCursor(TVARNEXCursor& Cursor, const std::string& ExportToFile, char Delimiter, bool WriteHeaders,
                        const std::vector<std::string>* FieldsToExport, const std::string& DateFormat,
                        const std::string& TimeFormat, char DecSeparator, const TProgressHook& Progress);
  void LoadCursorFromStream(TVARNEXCursor& Cursor, platform::db::TStream& SourceStream, const TProgressHook& Progress);
  void SaveCursorToStream(TVARNEXCursor& Cursor, platform::db::TStream& DestStream, const TProgressHook& Progress);

 protected:
  // The cursor the data set opens (null: "Error creating table handle"); the table and the
  // query supply it.
  virtual TVARNEXCursor* AcquireCursor() { return nullptr; }
  // Closes and frees the cursor unless it is a statement's result set.
  virtual void ReleaseCursor();
  virtual void ClearDefs() { FieldDefs().Clear(); }
  // Runs after the cursor is open (the table selects its index here).
  virtual void ApplyIndex() {}
  virtual void SetDisplayLabels();
  virtual void SetFieldOrigins();

  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  platform::db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::db::TRecordBuffer& Buffer) override;
  void InternalInitRecord(platform::db::TRecordBuffer Buffer) override;
  void ClearCalcFields(platform::db::TRecordBuffer Buffer) override;
  void InitRecord(platform::db::TRecordBuffer Buffer) override;
  platform::db::TGetResult GetRecord(platform::db::TRecordBuffer Buffer, platform::db::TGetMode Mode,
                                     bool DoCheck) override;
  int GetRecordSize() override { return static_cast<int>(FRecordSize); }
  bool GetCanModify() override { return FCanModify; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(platform::db::TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const platform::db::TBookmark& Bookmark) override;
  void GetBookmarkData(platform::db::TRecordBuffer Buffer, platform::db::TBookmark& Data) override;
  void SetBookmarkData(platform::db::TRecordBuffer Buffer, const platform::db::TBookmark& Data) override;
  platform::db::TBookmarkFlag GetBookmarkFlag(platform::db::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(platform::db::TRecordBuffer Buffer, platform::db::TBookmarkFlag Value) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(platform::db::TRecordBuffer Buffer, bool Append) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  bool FindRecord(bool Restart, bool GoForward) override;
  // Resync on the record a search found; false when it has gone meanwhile.
  bool ResyncFound();
  void DoBeforeClose() override;
  void DoBeforeDelete() override;
  void DoOnNewRecord() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  int GetNextRecords() override;
  int GetPriorRecords() override;

  // The record a filter is testing (filter state).
  std::uint8_t* FFilterBuffer = nullptr;
  // Body run with field reads seeing Record (the filter state), the state put back after.
  template <typename F>
  auto OnRecord(std::uint8_t* Record, F&& Body) -> decltype(Body()) {
    FFilterBuffer = Record;
    const platform::db::TDataSetState save = SetTempState(platform::db::dsFilter);
    auto restore = platform::ScopeGuard([&] {
      RestoreState(save);
      FFilterBuffer = nullptr;
    });
    return Body();
  }

  // Filters and ranges around cached mode: saved and cleared from the data set (the source
  // cursor keeps its own), and put back when cached mode ends.
  virtual void SaveFilterState();
  virtual void ClearFilters();
  virtual void RestoreFilterState();
  // The cache's edits into the source cursor.
  virtual void ApplyCacheToSource(TVARNEXCursor& Cache, TVARNEXCursor& Source);
  // The source cursor while cached updates run (Handle is the cache's cursor).
  TVARNEXCursor* FCachedHandle = nullptr;

 private:
  // The cursor's filters of Filter and OnFilterRecord, made again.
  void UpdateFilters();
  bool FilterAccepts();
  bool Search(const std::string& KeyFields, const platform::db::Variant& KeyValues,
              platform::db::TLocateOptions Options, std::vector<std::uint8_t>& Found);
  std::uint32_t FExprFilter = 0, FCallbackFilter = 0;
  struct TSavedFilters {
    bool Filtered = false;
    std::string Text;
    platform::db::TFilterOptions Options{};
    std::uint32_t ExprFilter = 0, CallbackFilter = 0;
  } FSavedFilters;
  void ComputeOffsets();
  void RepositionAfterTransfer(bool ResyncBuffers);
  // Back to the source cursor; Refresh: the source cursor reads the table again.
  void EndCachedMode(bool Refresh);
  bool FCachingUpdates = false, FCachedUpdatesModified = false;
  void CreateKeyBuffers();
  void ReleaseKeyBuffers();
  std::uint8_t* RecInfo(platform::db::TRecordBuffer Buffer) const { return Buffer + FRecInfoOfs; }
  void PutRecNo(platform::db::TRecordBuffer Buffer, std::int32_t Value) const;
  std::uint8_t* InfoBuffer();
  template <typename F>
  int WithRingReadSize(F&& Fill);

  std::uint32_t FRecordSize = 0;
  std::uint16_t FRecInfoOfs = 0, FBookmarkOfs = 0, FRecBufSize = 0, FBookmarkSize = 0;
  bool FCanModify = false;
  std::vector<std::uint8_t> FOldRecordBuffer;
  std::int32_t FRemoteReadSize = 1, FLocalReadSize = 1;
  bool FAutoDisplayLabels = false;
  std::vector<TKeyBuffer> FKeyBuffers, FSaveKeyBuffers;
  TKeyBuffer* FKeyBuffer = nullptr;
};

}  // namespace varnex
