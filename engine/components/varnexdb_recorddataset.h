// One engine record shown to application callbacks (triggers, error events) as a data set of
// exactly one record. The fields read and write the engine's own record buffer in place:
// whatever a handler writes is in that buffer when the callback returns, without a post.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/varnexdb_dataset.h"

namespace varnex {

namespace components {
class TVARNEXRecord;
}

class TVARNEXRecordDataSet : public TVARNEXBaseDataSet {
 public:
  explicit TVARNEXRecordDataSet(platform::db::TComponent* Owner = nullptr);
  ~TVARNEXRecordDataSet() override;
  const char* ClassName() const override { return "TVARNEXRecordDataSet"; }

  // Old-value state reads the record as it was before the change; every other state the record.
  bool ActiveRecordBuffer(std::uint8_t*& RecBuf) override;
  bool UsePhysicalFields() const override { return FPhysicalFields; }

  bool GetFieldData(platform::db::TField* Field, void* Buffer) override;
  bool GetFieldData(int FieldNo, void* Buffer) override;
  using platform::db::TDataSet::GetFieldData;
  // Only in edit, insert or set-key state; no read-only check and no validation here.
  void SetFieldData(platform::db::TField* Field, const void* Buffer) override;
  using platform::db::TDataSet::SetFieldData;
  // Writing an old value is ignored.
  void SetStateFieldValue(platform::db::TDataSetState State, platform::db::TField* Field,
                          const platform::db::Variant& Value) override;

  std::int32_t RecordID() const;
  std::string RecordHash() const;

 protected:
  friend class components::TVARNEXRecord;
  virtual void ClearDefs() { FieldDefs().Clear(); }
  void GetIndexInfo();

  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  platform::db::TRecordBuffer AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(platform::db::TRecordBuffer& Buffer) override { Buffer = nullptr; }
  platform::db::TGetResult GetRecord(platform::db::TRecordBuffer Buffer, platform::db::TGetMode Mode,
                                     bool DoCheck) override;
  int GetRecordCount() override { return 1; }
  int GetRecNo() override { return FRecordNumber; }
  int GetRecordSize() override;
  bool GetCanModify() override { return true; }
  platform::db::TBookmarkFlag GetBookmarkFlag(platform::db::TRecordBuffer) override { return platform::db::bfCurrent; }
  // The one record is reached again from the start or the end.
  void InternalFirst() override { FPosition = 0; }
  void InternalLast() override { FPosition = 2; }
  void InternalPost() override {}

  bool FPhysicalFields = false;
  std::int32_t FPosition = 0;
  std::int32_t FRecordNumber = 0;
  std::uint8_t* FRecordBuffer = nullptr;
  std::uint8_t* FOldRecordBuffer = nullptr;
};

// The storage layer's TVARNEXRecord is the record buffer of a data file; this one lives apart.
namespace components {

// The object an engine callback receives for its record.
class TVARNEXRecord {
 public:
  TVARNEXRecord();
  ~TVARNEXRecord();
  TVARNEXRecord(const TVARNEXRecord&) = delete;
  TVARNEXRecord& operator=(const TVARNEXRecord&) = delete;

  platform::db::TField* FieldByName(const std::string& FieldName) const;
  platform::db::TField* FindField(const std::string& FieldName) const;
  void GetFieldNames(platform::db::TStrings& List);
  platform::db::Variant GetFieldValue(const std::string& FieldName) const;
  void SetFieldValue(const std::string& FieldName, const platform::db::Variant& Value);
  std::unique_ptr<platform::db::TStream> CreateBlobStream(platform::db::TField* Field,
                                                          platform::db::TBlobStreamMode Mode);
  int GetBlobFieldData(int FieldNo, std::vector<std::uint8_t>& Buffer);
  int FieldCount() const { return FRecordDataSet->FieldCount(); }
  platform::db::TFields& Fields() { return FRecordDataSet->Fields(); }
  bool Modified() const { return FRecordDataSet->Modified(); }
  int RecNo() { return FRecordDataSet->RecNo(); }
  std::int32_t RecordID() const { return FRecordDataSet->RecordID(); }
  std::string RecordHash() const { return FRecordDataSet->RecordHash(); }
  int RecordSize() { return FRecordDataSet->GetRecordSize(); }
  TVARNEXRecordDataSet* DataSet() const { return FRecordDataSet.get(); }

  // ---- engine side
  // Shows RecordBuffer (and OldRecordBuffer in old-value state) of Cursor; the buffers stay the
  // engine's and must outlive the binding.
  void BindRecord(TVARNEXCursor* Cursor, std::int32_t RecordNumber, bool PhysicalFields, std::uint8_t* RecordBuffer,
                  std::uint8_t* OldRecordBuffer);
  void BeginEdit() { FRecordDataSet->Edit(); }
  // Posts a modified edit, cancels an unmodified one.
  void EndEdit();
  bool IsEditing() const { return FRecordDataSet->State() == platform::db::dsEdit; }

 private:
  std::unique_ptr<TVARNEXRecordDataSet> FRecordDataSet;
};

}  // namespace components
}  // namespace varnex
