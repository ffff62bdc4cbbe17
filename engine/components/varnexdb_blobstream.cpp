#include "engine/components/varnexdb_blobstream.h"

#include <algorithm>
#include <limits>

#include "engine/components/varnexdb_dataset.h"
#include "engine/support/varnexlb_errorhook.h"
#include "platform/db/fields.h"
#include "platform/db/sysutils.h"

namespace varnex {

using namespace platform::db;

namespace {

constexpr const char* SInvalidTypeCast = "Ungültige Typumwandlung";

bool BlobModified(const TField* Field) {
  auto* b = dynamic_cast<const TBlobField*>(Field);
  return b && b->Modified;
}

std::uint32_t ClampOffset(std::int64_t Value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(Value, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

TVARNEXBlobStream::TVARNEXBlobStream(TField* Field, TBlobStreamMode Mode) : FField(Field) {
  FDataSet = dynamic_cast<TVARNEXBaseDataSet*>(Field->DataSet());
  if (!FDataSet) throw EConvertError(SInvalidTypeCast);
  FFieldNo = static_cast<std::uint16_t>(std::max(Field->FieldNo(), 0));
  if (!FDataSet->ActiveRecordBuffer(FBuffer)) return;
  const TDataSetState s = FDataSet->State();
  if (s == dsFilter || s == dsOldValue || !BlobModified(Field)) {
    std::uint8_t mode = 1;
    if (Mode != bmRead) {
      if (Field->ReadOnly) DatabaseErrorFmt(SCannotModify, {Field->DisplayName()}, FDataSet);
      const bool editing = s == dsEdit || s == dsInsert || s == dsSetKey;
      if (dynamic_cast<TVARNEXDataSet*>(FDataSet)) {
        if (!editing) DatabaseError(SNotEditMode, FDataSet);
        mode = 2;
      } else if (editing) {
        mode = 2;
      } else {
        Mode = bmRead;
      }
    }
    if (TVARNEXCursor* c = FDataSet->Handle()) c->OpenBlob(FFieldNo, FBuffer, mode, Physical(), false);
  }
  FOpened = true;
  if (Mode == bmWrite) Truncate();
}

TVARNEXBlobStream::~TVARNEXBlobStream() {
  if (FOpened) {
    try {
      if (FModified)
        if (auto* b = dynamic_cast<TBlobField*>(FField)) b->Modified = true;
      const TDataSetState s = FDataSet->State();
      if ((s == dsFilter || s == dsOldValue || !BlobModified(FField)) && FDataSet->Handle())
        FDataSet->Handle()->FreeBlob(FFieldNo, FBuffer, Physical(), false);
    } catch (...) {
      RecordSwallowedError("TVARNEXBlobStream: releasing the blob");
    }
  }
  if (!FModified) return;
  try {
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (...) {
    HandleApplicationException();
  }
}

bool TVARNEXBlobStream::Physical() const { return FDataSet->UsePhysicalFields(); }

std::uint32_t TVARNEXBlobStream::BlobSize() {
  if (!FOpened || !FDataSet->Handle()) return 0;
  return FDataSet->Handle()->GetBlobSize(FFieldNo, FBuffer, Physical());
}

std::int32_t TVARNEXBlobStream::Read(void* Buffer, std::int32_t Count) {
  if (!FOpened || !FDataSet->Handle() || Count <= 0) return 0;
  const std::uint32_t actual = FDataSet->Handle()->GetBlob(FFieldNo, FBuffer, ClampOffset(FPosition), Buffer,
                                                           static_cast<std::uint32_t>(Count), Physical());
  FPosition += actual;
  return static_cast<std::int32_t>(actual);
}

std::int32_t TVARNEXBlobStream::Write(const void* Buffer, std::int32_t Count) {
  if (!FOpened || Count < 0) return 0;
  if (TVARNEXCursor* c = FDataSet->Handle())
    c->PutBlob(FFieldNo, FBuffer, ClampOffset(FPosition), Buffer, static_cast<std::uint32_t>(Count), Physical());
  FPosition += Count;
  FModified = true;
  return Count;
}

std::int64_t TVARNEXBlobStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case TSeekOrigin::soBeginning: FPosition = Offset; break;
    case TSeekOrigin::soCurrent: FPosition += Offset; break;
    case TSeekOrigin::soEnd: FPosition = static_cast<std::int64_t>(BlobSize()) + Offset; break;
  }
  FPosition = std::max<std::int64_t>(FPosition, 0);
  return FPosition;
}

void TVARNEXBlobStream::SetSize(std::int64_t NewSize) {
  TVARNEXCursor* c = FDataSet->Handle();
  if (!FOpened || !c) return;
  const std::uint32_t target = ClampOffset(NewSize);
  const std::uint32_t size = BlobSize();
  if (size < target) {
    const std::uint8_t none = 0;
    c->PutBlob(FFieldNo, FBuffer, target, &none, 0, Physical());
  } else if (size > target) {
    c->TruncateBlob(FFieldNo, FBuffer, target, Physical());
  } else {
    return;
  }
  FModified = true;
}

void TVARNEXBlobStream::Truncate() {
  if (!FOpened) return;
  if (TVARNEXCursor* c = FDataSet->Handle()) c->TruncateBlob(FFieldNo, FBuffer, ClampOffset(FPosition), Physical());
  FModified = true;
}

}  // namespace varnex
