#include "engine/components/varnexdb_defs.h"

#include "engine/components/varnexdb_convert.h"
#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/db/sysutils.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace varnex {

using namespace platform::db;

// ---- TVARNEXFieldDef

TVARNEXFieldDef::TVARNEXFieldDef(TCollection* Owner) : TNamedItem(Owner) {}

TVARNEXFieldDef::TVARNEXFieldDef(TVARNEXFieldDefs* Owner, const std::string& Name, TFieldType DataType, int Size,
                                 bool Required, const std::string& ADefaultValue, const std::string& AMinValue,
                                 const std::string& AMaxValue, const std::string& ADescription,
                                 TFieldCharCase ACharCase, std::uint8_t ACompression, int AFieldNo)
    : TNamedItem(nullptr) {
  CheckSize(DataType, Size);
  StoreName(Name);
  FDataType = DataType;
  FSize = Size;
  if (Required) FAttributes |= faRequired;
  DefaultValue = ADefaultValue;
  MinValue = AMinValue;
  MaxValue = AMaxValue;
  Description = ADescription;
  CharCase = ACharCase;
  Compression = ACompression;
  FFieldNo = AFieldNo;
  if (Owner) SetCollection(Owner);
}

int TVARNEXFieldDef::DefaultSize(TFieldType Type) {
  switch (Type) {
    case ftString: case ftFixedChar: case ftWideString: return 20;
    case ftBCD: return 4;
    case ftBytes: case ftVarBytes: return 16;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

void TVARNEXFieldDef::CheckSize(TFieldType Type, int Size) {
  if (Size < 0 || Size > 0xFFFF) throw EDatabaseError(SInvalidFieldSize);
  CheckFieldSize(Type, static_cast<std::uint16_t>(Size));
}

TVARNEXFieldDefs* TVARNEXFieldDef::FieldDefs() const { return dynamic_cast<TVARNEXFieldDefs*>(Collection()); }

void TVARNEXFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

void TVARNEXFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FSize = DefaultSize(Value);
  Changed(false);
}

void TVARNEXFieldDef::SetSize(int Value) {
  if (FDataType != ftUnknown) CheckSize(FDataType, Value);
  FSize = Value;
  Changed(false);
}

void TVARNEXFieldDef::SetRequired(bool Value) {
  SetAttributes(Value ? FAttributes | faRequired : FAttributes & ~faRequired);
}

TFieldClass TVARNEXFieldDef::FieldClass() const {
  TVARNEXFieldDefs* defs = FieldDefs();
  if (!defs) return nullptr;
  return defs->DataSet() ? defs->DataSet()->GetFieldClass(FDataType) : DefaultFieldClass(FDataType);
}

TField* TVARNEXFieldDef::CreateField(TComponent* Owner, TField* ParentField, const std::string& FieldName,
                                     bool CreateChildren) {
  (void)ParentField;
  (void)CreateChildren;
  TFieldClass cls = FieldClass();
  TVARNEXFieldDefs* defs = FieldDefs();
  TDataSet* ds = defs ? defs->DataSet() : nullptr;
  if (!cls) DatabaseErrorFmt(SUnknownFieldType, {DisplayName()}, ds);
  TField* field = cls(Owner);
  platform::ScopeGuard drop([&] { delete field; });
  field->SetSize(FSize);
  field->SetFieldName(FieldName.empty() ? Name() : FieldName);
  field->Required = (FAttributes & faRequired) != 0;
  field->ReadOnly = (FAttributes & faReadonly) != 0;
  if (auto* s = dynamic_cast<TStringField*>(field)) s->FixedChar = (FAttributes & faFixed) || FDataType == ftFixedChar;
  field->SetDataSet(ds);
  drop.Dismiss();
  return field;
}

void TVARNEXFieldDef::Assign(const TPersistent* Source) {
  if (auto* v = dynamic_cast<const TVARNEXFieldDef*>(Source)) {
    TUpdateLock lock(Collection());
    FFieldNo = v->FFieldNo;
    SetName(v->Name());
    FDataType = v->FDataType;
    FSize = v->FSize;
    FAttributes = v->FAttributes;
    DefaultValue = v->DefaultValue;
    MinValue = v->MinValue;
    MaxValue = v->MaxValue;
    Description = v->Description;
    CharCase = v->CharCase;
    Compression = v->Compression;
    Changed(false);
    return;
  }
  if (auto* p = dynamic_cast<const TFieldDef*>(Source)) {
    TUpdateLock lock(Collection());
    FFieldNo = p->FieldNo();
    SetName(p->Name());
    FDataType = p->DataType();
    FSize = p->Size();
    FAttributes = p->Attributes();
    Changed(false);
    return;
  }
  TNamedItem::Assign(Source);
}

void TVARNEXFieldDef::AssignTo(TPersistent* Dest) const {
  auto* d = dynamic_cast<TFieldDef*>(Dest);
  if (!d) {
    TNamedItem::AssignTo(Dest);
    return;
  }
  TUpdateLock lock(d->Collection());
  d->SetFieldNo(FFieldNo);
  d->SetName(Name());
  d->SetDataType(FDataType);
  d->SetSize(FSize);
  d->SetPrecision(0);
  d->SetAttributes(FAttributes);
  d->SetInternalCalcField(false);
  if (d->HasChildDefs()) d->ChildDefs()->Clear();
}

// ---- TVARNEXFieldDefs

TVARNEXFieldDefs::TVARNEXFieldDefs(TDataSet* Owner) : TDefCollection(Owner, Owner) {}

TVARNEXFieldDef* TVARNEXFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required,
                                       const std::string& DefaultValue, const std::string& MinValue,
                                       const std::string& MaxValue, const std::string& Description,
                                       TFieldCharCase CharCase, std::uint8_t Compression, int FieldNo) {
  return Insert(-1, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue, Description, CharCase,
                Compression, FieldNo);
}

TVARNEXFieldDef* TVARNEXFieldDefs::Insert(int InsertPos, const std::string& Name, TFieldType DataType, int Size,
                                          bool Required, const std::string& DefaultValue,
                                          const std::string& MinValue, const std::string& MaxValue,
                                          const std::string& Description, TFieldCharCase CharCase,
                                          std::uint8_t Compression, int FieldNo) {
  if (Name.empty()) DatabaseError(SFieldNameMissing, DataSet());
  TUpdateLock lock(this);
  TVARNEXFieldDef* d = InsertPos < 0 ? AddFieldDef() : InsertFieldDef(InsertPos);
  platform::ScopeGuard drop([&] { delete d; });
  d->SetFieldNo(FieldNo);
  d->SetName(Name);
  d->SetDataType(DataType);
  d->SetSize(Size);
  d->SetRequired(Required);
  d->DefaultValue = DefaultValue;
  d->MinValue = MinValue;
  d->MaxValue = MaxValue;
  d->Description = Description;
  d->CharCase = CharCase;
  d->Compression = Compression;
  drop.Dismiss();
  return d;
}

TVARNEXFieldDef* TVARNEXFieldDefs::AddFieldDef() { return static_cast<TVARNEXFieldDef*>(TCollection::Add()); }

TVARNEXFieldDef* TVARNEXFieldDefs::InsertFieldDef(int InsertPos) {
  return static_cast<TVARNEXFieldDef*>(TCollection::Insert(InsertPos));
}

TVARNEXFieldDef* TVARNEXFieldDefs::Find(const std::string& Name) const {
  TNamedItem* item = FindItem(Name);
  if (!item) DatabaseErrorFmt(SFieldNotFound, {Name}, DataSet());
  return static_cast<TVARNEXFieldDef*>(item);
}

void TVARNEXFieldDefs::Update() {
  if (!DataSet()) return;
  TFieldDefs& own = DataSet()->FieldDefs();
  own.SetUpdated(Updated());
  own.Update();
  SetUpdated(own.Updated());
}

// ---- TVARNEXIndexDef

TVARNEXIndexDef::TVARNEXIndexDef(TCollection* Owner) : TNamedItem(Owner) {}

TVARNEXIndexDef::TVARNEXIndexDef(TVARNEXIndexDefs* Owner, const std::string& Name, const std::string& Fields,
                                 TIndexOptions Options, const std::string& DescFields,
                                 TIndexCompression ACompression, bool NoKeyStats)
    : TNamedItem(nullptr) {
  StoreName(Name);
  FFieldExpression = Fields;
  FOptions = Options;
  FDescFields = DescFields;
  Compression = ACompression;
  NoKeyStatistics = NoKeyStats;
  if (Owner) SetCollection(Owner);
}

std::string TVARNEXIndexDef::Fields() const { return (FOptions & ixExpression) ? std::string() : FFieldExpression; }

void TVARNEXIndexDef::SetFields(const std::string& Value) {
  if (Value == FFieldExpression && !(FOptions & ixExpression)) return;
  FOptions &= ~ixExpression;
  FFieldExpression = Value;
  Changed(false);
}

void TVARNEXIndexDef::SetDescFields(const std::string& Value) {
  if (Value == FDescFields) return;
  if (!Value.empty()) FOptions |= ixDescending;
  FDescFields = Value;
  Changed(false);
}

void TVARNEXIndexDef::SetOptions(TIndexOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  if ((FOptions & ixDescending) && FDescFields.empty()) FDescFields = Fields();
  Changed(false);
}

std::string TVARNEXIndexDef::DisplayName() const {
  if (Name().empty() && (FOptions & ixPrimary)) return "<Primary>";
  return Name();
}

void TVARNEXIndexDef::Assign(const TPersistent* Source) {
  if (auto* v = dynamic_cast<const TVARNEXIndexDef*>(Source)) {
    TUpdateLock lock(Collection());
    SetName(v->Name());
    FFieldExpression = v->FFieldExpression;
    FDescFields = v->FDescFields;
    FOptions = v->FOptions;
    Compression = v->Compression;
    NoKeyStatistics = v->NoKeyStatistics;
    Changed(false);
    return;
  }
  if (auto* p = dynamic_cast<const TIndexDef*>(Source)) {
    TUpdateLock lock(Collection());
    SetName(p->Name());
    FFieldExpression = p->FieldExpression();
    FDescFields = p->DescFields();
    FOptions = p->Options();
    Compression = icNone;
    NoKeyStatistics = false;
    Changed(false);
    return;
  }
  TNamedItem::Assign(Source);
}

void TVARNEXIndexDef::AssignTo(TPersistent* Dest) const {
  auto* d = dynamic_cast<TIndexDef*>(Dest);
  if (!d) {
    TNamedItem::AssignTo(Dest);
    return;
  }
  TUpdateLock lock(d->Collection());
  d->SetName(Name());
  if (FOptions & ixExpression)
    d->SetExpression(FFieldExpression);
  else
    d->SetFields(FFieldExpression);
  d->SetDescFields(FDescFields);
  d->SetOptions(FOptions);
}

// ---- TVARNEXIndexDefs

TVARNEXIndexDefs::TVARNEXIndexDefs(TDataSet* Owner) : TDefCollection(Owner, Owner) {}

void TVARNEXIndexDefs::CheckName(const TNamedItem* Item, const std::string& Name) const {
  int i = IndexOf(Name);
  if (!Name.empty() && i >= 0 && Items(i) != Item) DatabaseErrorFmt(SDuplicateIndexName, {Name}, DataSet());
}

TVARNEXIndexDef* TVARNEXIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                                       const std::string& DescFields, TIndexCompression Compression,
                                       bool NoKeyStatistics) {
  CheckName(nullptr, Name);
  TUpdateLock lock(this);
  auto* d = new TVARNEXIndexDef(this, Name, Fields, 0, "", icNone, false);
  d->SetDescFields(DescFields);  // a descending list adds ixDescending
  d->SetOptions(Options | (d->Options() & ixDescending));
  d->Compression = Compression;
  d->NoKeyStatistics = NoKeyStatistics;
  return d;
}

TVARNEXIndexDef* TVARNEXIndexDefs::AddIndexDef() { return static_cast<TVARNEXIndexDef*>(TCollection::Add()); }

TVARNEXIndexDef* TVARNEXIndexDefs::Find(const std::string& Name) const {
  TNamedItem* item = FindItem(Name);
  if (!item) DatabaseErrorFmt(SIndexNotFound, {Name}, DataSet());
  return static_cast<TVARNEXIndexDef*>(item);
}

void TVARNEXIndexDefs::Update() {
  if (DataSet()) DataSet()->UpdateIndexDefs();
}

TVARNEXIndexDef* TVARNEXIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) {
  Update();
  auto usable = [&](const TVARNEXIndexDef* d) {
    return !(d->Options() & ixExpression) && (!CaseInsensitive || (d->Options() & ixCaseInsensitive));
  };
  for (int i = 0; i < Count(); ++i) {
    TVARNEXIndexDef* d = Items(i);
    if (usable(d) && platform::SameName(d->Fields(), Fields)) return d;
  }
  for (int i = 0; i < Count(); ++i) {
    TVARNEXIndexDef* d = Items(i);
    const std::string f = d->Fields();
    if (usable(d) && f.size() >= Fields.size() && platform::SameName(f.substr(0, Fields.size()), Fields) &&
        (f.size() == Fields.size() || f[Fields.size()] == ';'))
      return d;
  }
  return nullptr;
}

TVARNEXIndexDef* TVARNEXIndexDefs::FindIndexForFields(const std::string& Fields) {
  TVARNEXIndexDef* d = GetIndexForFields(Fields, false);
  if (!d) DatabaseErrorFmt(SNoIndexForFields, {Fields}, DataSet());
  return d;
}

}  // namespace varnex
