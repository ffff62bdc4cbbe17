/*
 * Presents one engine record as a data set of a single row, so field access, blobs and record
 * identity go through the ordinary data set calls. The wrapper class is bound to a cursor and one
 * or two caller-owned buffers by BindRecord, which opens, refreshes or rebuilds the data set.
 * Field reads and writes then pass through ActiveRecordBuffer, which picks the buffer, and on to
 * the cursor, which does the encoding and decoding. Nothing here allocates or frees a record
 * buffer, so a binding is valid just as long as the caller's memory.
 */
#include "engine/components/varnexdb_recorddataset.h"

#include "engine/support/varnexcr.h"

namespace varnex {

using namespace platform::db;

TVARNEXRecordDataSet::TVARNEXRecordDataSet(TComponent* Owner) : TVARNEXBaseDataSet(Owner) {}

TVARNEXRecordDataSet::~TVARNEXRecordDataSet() {
  // Closing here, not in the base destructor, lets the virtual calls still reach this class's
  // InternalClose.
  Destroying();
  Close();
}

bool TVARNEXRecordDataSet::ActiveRecordBuffer(std::uint8_t*& RecBuf) {
  RecBuf = State() == dsOldValue ? FOldRecordBuffer : FRecordBuffer;
  return RecBuf != nullptr;
}

void TVARNEXRecordDataSet::InternalInitFieldDefs() {
  ClearDefs();
  if (!FHandle) return;
  const std::uint16_t count = FPhysicalFields ? FHandle->PhysicalFieldCount() : FHandle->FieldCount();
  for (std::uint16_t i = 1; i <= count; ++i) {
    const TVARNEXFieldDefinition* d =
        FPhysicalFields ? FHandle->GetPhysicalFieldDefinition(i) : FHandle->GetFieldDefinition(i);
    // Hidden definitions get no field, so the number of fields can be smaller than count.
    if (!d || d->Hidden) continue;
    AddFieldFromDefinition(DescribeField(*d));
  }
}

void TVARNEXRecordDataSet::GetIndexInfo() {
  if (!FHandle) {
    ResetIndexInfo();
    return;
  }
  const int pos = FHandle->IndexPos();
  // Physical order is passed on as index 0; other positions go through unchanged.
  LoadIndexInfo(pos == PhysicalOrderPosition ? 0 : pos);
}

void TVARNEXRecordDataSet::InternalOpen() {
  if (!FHandle) return;
  // Clearing the updated mark makes Update describe the fields afresh, since the cursor or the
  // physical flag may differ from the last opening.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FPosition = 0;
}

void TVARNEXRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  ResetIndexInfo();
}

int TVARNEXRecordDataSet::GetRecordSize() {
  if (!FHandle) return 0;
  return static_cast<int>(FPhysicalFields ? FHandle->PhysicalRecordSize() : FHandle->RecordSize());
}

TGetResult TVARNEXRecordDataSet::GetRecord(TRecordBuffer, TGetMode Mode, bool) {
  if (!FHandle) return grError;
  // Position 0 is before the record, 1 on it and 2 after it. From 0, gmNext moves to 1 and returns
  // grOK, and a second gmNext moves to 2 and returns grEOF. From 2, gmPrior returns to 1 with
  // grOK. The buffer argument is not filled, because the fields read the bound buffer directly.
  switch (Mode) {
    case gmCurrent: return FPosition == 1 ? grOK : (FPosition <= 0 ? grBOF : grEOF);
    case gmNext: ++FPosition; return FPosition <= 1 ? grOK : grEOF;
    case gmPrior: --FPosition; return FPosition < 1 ? grBOF : grOK;
  }
  return grError;
}

bool TVARNEXRecordDataSet::GetFieldData(int FieldNo, void* Buffer) {
  std::uint8_t* rb = nullptr;
  // Engine fields count from 1. The test has to precede the cast below, where -1 would turn into
  // 65535.
  if (!FHandle || FieldNo <= 0 || !ActiveRecordBuffer(rb)) return false;
  std::vector<std::uint8_t> scratch;
  // A null Buffer only asks whether the field has a value; the cursor still needs somewhere to
  // write, so a scratch area of the record size plus one byte takes the data.
  if (!Buffer) {
    scratch.assign(static_cast<std::size_t>(GetRecordSize()) + 1, 0);
    Buffer = scratch.data();
  }
  bool blank = true;
  const auto n = static_cast<std::uint16_t>(FieldNo);
  if (FPhysicalFields)
    FHandle->GetPhysicalField(n, rb, Buffer, blank);
  else
    FHandle->GetField(n, rb, Buffer, blank);
  return !blank;
}

bool TVARNEXRecordDataSet::GetFieldData(TField* Field, void* Buffer) { return GetFieldData(Field->FieldNo(), Buffer); }

void TVARNEXRecordDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState s = State();
  if (s != dsEdit && s != dsInsert && s != dsSetKey) return;
  std::uint8_t* rb = nullptr;
  if (Field->FieldNo() > 0 && FHandle && ActiveRecordBuffer(rb)) {
    const auto n = static_cast<std::uint16_t>(Field->FieldNo());
    if (FPhysicalFields)
      FHandle->PutPhysicalField(n, rb, Buffer, false);
    else
      FHandle->PutField(n, rb, Buffer, false, false);
  }
  // Sent even when nothing was stored above, for example for a field number of 0, so that
  // listeners still hear of the change.
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TVARNEXRecordDataSet::SetStateFieldValue(TDataSetState S, TField* Field, const Variant& Value) {
  if (S == dsOldValue) return;
  TDataSet::SetStateFieldValue(S, Field, Value);
}

// Reads the current buffer even in old-value state; 0 means that no buffer is bound.
std::int32_t TVARNEXRecordDataSet::RecordID() const {
  return FRecordBuffer ? TVARNEXCursor::GetRecordID(FRecordBuffer) : 0;
}

std::string TVARNEXRecordDataSet::RecordHash() const {
  return FRecordBuffer ? MD5DigestToString(TVARNEXCursor::GetRecordHash(FRecordBuffer)) : std::string();
}

// ---- TVARNEXRecord

namespace components {

TVARNEXRecord::TVARNEXRecord() : FRecordDataSet(std::make_unique<TVARNEXRecordDataSet>()) {}

TVARNEXRecord::~TVARNEXRecord() = default;

TField* TVARNEXRecord::FieldByName(const std::string& FieldName) const { return FRecordDataSet->FieldByName(FieldName); }
TField* TVARNEXRecord::FindField(const std::string& FieldName) const { return FRecordDataSet->FindField(FieldName); }
void TVARNEXRecord::GetFieldNames(TStrings& List) { FRecordDataSet->GetFieldNames(List); }

Variant TVARNEXRecord::GetFieldValue(const std::string& FieldName) const {
  return FRecordDataSet->FieldValues(FieldName);
}

void TVARNEXRecord::SetFieldValue(const std::string& FieldName, const Variant& Value) {
  FRecordDataSet->SetFieldValues(FieldName, Value);
}

std::unique_ptr<TStream> TVARNEXRecord::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return FRecordDataSet->CreateBlobStream(Field, Mode);
}

int TVARNEXRecord::GetBlobFieldData(int FieldNo, std::vector<std::uint8_t>& Buffer) {
  return FRecordDataSet->GetBlobFieldData(FieldNo, Buffer);
}

void TVARNEXRecord::BindRecord(TVARNEXCursor* Cursor, std::int32_t RecordNumber, bool PhysicalFields,
                               std::uint8_t* RecordBuffer, std::uint8_t* OldRecordBuffer) {
  TVARNEXRecordDataSet& ds = *FRecordDataSet;
  // The field definitions come from the cursor and the physical flag, so a change of either needs
  // a full reopening. Close has to run before the members are replaced, while the old cursor is
  // still set. New buffers alone need just a refresh.
  const bool rebuild = ds.Active() && (ds.FHandle != Cursor || ds.FPhysicalFields != PhysicalFields);
  if (rebuild) ds.Close();
  ds.FHandle = Cursor;
  ds.FPhysicalFields = PhysicalFields;
  ds.FRecordNumber = RecordNumber;
  ds.FRecordBuffer = RecordBuffer;
  ds.FOldRecordBuffer = OldRecordBuffer;
  if (ds.Active())
    ds.Refresh();
  else
    ds.Open();
}

void TVARNEXRecord::EndEdit() {
  if (FRecordDataSet->State() != dsEdit) return;
  // Post writes no data to the engine, as InternalPost is empty and the values are already in the
  // bound buffer; it ends the edit state.
  if (FRecordDataSet->Modified())
    FRecordDataSet->Post();
  else
    FRecordDataSet->Cancel();
}

}  // namespace components
}  // namespace varnex
