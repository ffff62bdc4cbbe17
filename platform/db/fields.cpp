/*
 * Implements dataset columns at two levels: definitions, which describe fields and indexes, and
 * live fields, which read and write values through their dataset. CreateField picks a class for
 * the data type, sets the field up and attaches it to the dataset's TFields list. Values travel as
 * Variant: the typed getters and setters of TField call the virtual GetAsVariant and SetVariant,
 * which the field classes translate to and from stored bytes, or to and from a stream for blobs.
 * Name, size, kind and dataset of an attached field may change only while the dataset is inactive.
 */
#include "platform/db/fields.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace platform::db {

namespace {

// A zeroed buffer of a field's stored size (at least one byte); small ones stay on the stack.
class NativeBuffer {
 public:
  // A size of 256 still fits on the stack, 257 goes to the vector. The zeroing matters to writers:
  // a short text is copied in and ended by the zeros behind it.
  explicit NativeBuffer(const TField& field) : size_(static_cast<size_t>(std::max(field.DataSize(), 1))) {
    if (size_ > sizeof small_)
      large_.assign(size_, 0);
    else
      std::memset(small_, 0, size_);
  }
  NativeBuffer(const NativeBuffer&) = delete;
  NativeBuffer& operator=(const NativeBuffer&) = delete;
  // Repeats the size test of the constructor. The two must change together, or callers get the
  // storage that was not prepared.
  uint8_t* data() { return size_ > sizeof small_ ? large_.data() : small_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t small_[256];
  std::vector<uint8_t> large_;
};

// Reads the field's stored form into b; false when null.
bool ReadNative(const TField& field, NativeBuffer& b) { return field.GetData(b.data()); }

// Uses memcpy because the byte buffer need not be aligned for T. T must not be larger than the
// field's stored size, or v picks up bytes that were never set.
template <typename T>
T Load(NativeBuffer& b) {
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

}  // namespace

// The enumerator is the index into the table, so the names must keep the order of TFieldType, with
// ftFMTBcd last. A higher value gives "Unknown".
const char* FieldTypeName(TFieldType type) {
  static const char* const kNames[] = {
      "Unknown", "String", "Smallint", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
      "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
      "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString",
      "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant",
      "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd"};
  return type <= ftFMTBcd ? kNames[type] : "Unknown";
}

// ---- TNamedItem / TDefCollection

void TNamedItem::SetName(const std::string& name) {
  if (name == name_) return;
  // Checked before the name is stored, so a refused name leaves the item unchanged. The cast fails
  // for an item outside a TDefCollection, which then takes any name.
  if (auto* defs = dynamic_cast<TDefCollection*>(Collection())) defs->CheckName(this, name);
  name_ = name;
  Changed(false);
}

// Without an explicit owner the dataset itself becomes the owner.
TDefCollection::TDefCollection(TDataSet* data_set, TPersistent* owner)
    : TOwnedCollection(owner ? owner : data_set), data_set_(data_set) {}

TNamedItem* TDefCollection::FindItem(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(static_cast<TNamedItem*>(Items(i))->Name(), name)) return i;
  return -1;
}

void TDefCollection::GetItemNames(TStrings& list) const {
  list.BeginUpdate();
  list.Clear();
  for (int i = 0; i < Count(); ++i) {
    const std::string& n = static_cast<TNamedItem*>(Items(i))->Name();
    // Unnamed items are left out, so positions in the list can differ from item indexes.
    if (!n.empty()) list.Add(n);
  }
  list.EndUpdate();
}

// Called on a change of the collection, and not to be confused with the parameterless Update of
// the derived classes, which calls into the dataset. During destruction of the dataset the flag is
// left alone.
void TDefCollection::Update(TCollectionItem*) {
  if (!data_set_ || !(data_set_->ComponentState() & csDestroying)) updated_ = false;
}

// Accepts any name, duplicates included; TIndexDefs replaces this with a real check.
void TDefCollection::CheckName(const TNamedItem* item, const std::string& name) const {
  (void)item;
  (void)name;
}

// ---- TFieldDef

TFieldDef::TFieldDef(TCollection* owner) : TNamedItem(owner) {}

TFieldDef::TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType data_type, int size,
                     bool required, int field_no)
    : TNamedItem(owner) {
  StoreName(name);
  data_type_ = data_type;
  size_ = size;
  field_no_ = field_no;
  if (required) attributes_ |= faRequired;
}

TFieldDef::~TFieldDef() { delete child_defs_; }

TFieldDefs* TFieldDef::FieldDefs() const { return dynamic_cast<TFieldDefs*>(Collection()); }

void TFieldDef::SetDataType(TFieldType value) {
  data_type_ = value;
  Changed(false);
}

void TFieldDef::SetSize(int value) {
  size_ = value;
  Changed(false);
}

void TFieldDef::SetPrecision(int value) {
  precision_ = value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  // Changes the one bit, keeps the others, and goes through SetAttributes so that the change is
  // announced.
  SetAttributes(value ? attributes_ | faRequired : attributes_ & ~faRequired);
}

// Looks without creating the collection, which ChildDefs would do.
bool TFieldDef::HasChildDefs() const { return child_defs_ && child_defs_->Count() > 0; }

// Created on first use and deleted by the destructor. The children get the dataset of the
// surrounding TFieldDefs, or none if this definition is not in one.
TFieldDefs* TFieldDef::ChildDefs() {
  if (!child_defs_) {
    TFieldDefs* defs = FieldDefs();
    child_defs_ = new TFieldDefs(defs ? defs->DataSet() : nullptr, this);
    child_defs_->ParentDef = this;
  }
  return child_defs_;
}

// A dataset may choose its own class for a type; without a dataset the default table decides.
TFieldClass TFieldDef::FieldClass() const {
  TFieldDefs* defs = FieldDefs();
  TDataSet* ds = defs ? defs->DataSet() : nullptr;
  return ds ? ds->GetFieldClass(data_type_) : DefaultFieldClass(data_type_);
}

TField* TFieldDef::CreateField(TComponent* owner, TField* parent_field,
                               const std::string& field_name, bool create_children) {
  (void)parent_field;
  (void)create_children;
  TFieldClass cls = FieldClass();
  TFieldDefs* defs = FieldDefs();
  TDataSet* ds = defs ? defs->DataSet() : nullptr;
  // Must come before the call through cls, which is null for a type that has no field class.
  if (!cls) DatabaseErrorFmt(SUnknownFieldType, {DisplayName()}, ds);
  TField* field = cls(owner);
  // Deletes the unfinished field if a later step throws, for example SetDataSet on an active
  // dataset. Dismiss ends this guard once the field is complete.
  ScopeGuard drop([&] { delete field; });
  field->SetSize(size_);
  field->SetFieldName(field_name.empty() ? Name() : field_name);
  field->Required = (attributes_ & faRequired) != 0;
  field->ReadOnly = (attributes_ & faReadonly) != 0;
  if (auto* s = dynamic_cast<TStringField*>(field))
    s->FixedChar = (attributes_ & faFixed) || data_type_ == ftFixedChar;
  // A precision of 0 counts as not given and becomes 32.
  if (auto* b = dynamic_cast<TBCDField*>(field)) b->Precision = precision_ ? precision_ : 32;
  if (internal_calc_) field->SetFieldKind(fkInternalCalc);
  // Attached last, because with a dataset set the size, name and kind setters would first check
  // that it is inactive.
  field->SetDataSet(ds);
  drop.Dismiss();
  return field;
}

void TFieldDef::Assign(const TPersistent* source) {
  auto* src = dynamic_cast<const TFieldDef*>(source);
  if (!src) {
    TNamedItem::Assign(source);
    return;
  }
  TCollection* c = Collection();
  // Groups the changes below into one update of the collection.
  TUpdateLock lock(c);
  SetName(src->Name());
  data_type_ = src->data_type_;
  size_ = src->size_;
  precision_ = src->precision_;
  field_no_ = src->field_no_;
  attributes_ = src->attributes_;
  internal_calc_ = src->internal_calc_;
  // Children are copied by their own Assign. A source without children empties an existing
  // collection but keeps the object, so pointers from ChildDefs stay valid.
  if (src->HasChildDefs())
    ChildDefs()->Assign(src->child_defs_);
  else if (child_defs_)
    child_defs_->Clear();
}

// ---- TFieldDefs

TFieldDefs::TFieldDefs(TDataSet* data_set, TPersistent* owner) : TDefCollection(data_set, owner) {}

TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

// Count() is read before the new item joins, so numbering starts at 1 and with two definitions
// present the next gets 3. The collection takes the object over; the caller must not delete it.
TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType data_type, int size, bool required) {
  if (name.empty()) DatabaseError(SFieldNameMissing, DataSet());
  TUpdateLock lock(this);
  return new TFieldDef(this, name, data_type, size, required, Count() + 1);
}

// Throws for an unknown name, where FindItem returns nullptr.
TFieldDef* TFieldDefs::Find(const std::string& name) const {
  TNamedItem* item = FindItem(name);
  if (!item) DatabaseErrorFmt(SFieldNotFound, {name}, DataSet());
  return static_cast<TFieldDef*>(item);
}

void TFieldDefs::Update() {
  if (DataSet()) DataSet()->UpdateFieldDefs();
}

// ---- TIndexDef / TIndexDefs

TIndexDef::TIndexDef(TCollection* owner) : TNamedItem(owner) {}

// Joins the collection only after the members are filled, so that whatever SetCollection triggers
// already sees the finished index.
TIndexDef::TIndexDef(TIndexDefs* owner, const std::string& name, const std::string& fields,
                     TIndexOptions options)
    : TNamedItem(nullptr) {
  StoreName(name);
  field_expression_ = fields;
  options_ = options;
  if (owner) SetCollection(owner);
}

// One string holds either the field list or the expression, and ixExpression tells which. The
// getter for the other form returns an empty string.
std::string TIndexDef::Fields() const {
  return (options_ & ixExpression) ? std::string() : field_expression_;
}

void TIndexDef::SetFields(const std::string& value) {
  // Equal text still goes through if it was an expression until now, because the bit has to be
  // dropped.
  if (value == field_expression_ && !(options_ & ixExpression)) return;
  options_ &= ~ixExpression;
  field_expression_ = value;
  Changed(false);
}

std::string TIndexDef::Expression() const {
  return (options_ & ixExpression) ? field_expression_ : std::string();
}

void TIndexDef::SetExpression(const std::string& value) {
  // Clearing an expression that is not set must not wipe the field list, which lives in the same
  // string.
  if (value.empty() && !(options_ & ixExpression)) return;
  options_ |= ixExpression;
  field_expression_ = value;
  Changed(false);
}

// A list that is not empty also sets ixDescending; an empty one leaves that bit as it is.
void TIndexDef::SetDescFields(const std::string& value) {
  if (value == desc_fields_) return;
  if (!value.empty()) options_ |= ixDescending;
  desc_fields_ = value;
  Changed(false);
}

// Follows the pattern of SetDescFields, with ixCaseInsensitive as the bit.
void TIndexDef::SetCaseInsFields(const std::string& value) {
  if (value == case_ins_fields_) return;
  if (!value.empty()) options_ |= ixCaseInsensitive;
  case_ins_fields_ = value;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions value) {
  if (value == options_) return;
  options_ = value;
  Changed(false);
}

// Apart from the name, members are copied directly, since the setters would adjust option bits on
// the way. field_expression_ and options_ belong together, as the bits tell how to read the
// string.
void TIndexDef::Assign(const TPersistent* source) {
  auto* src = dynamic_cast<const TIndexDef*>(source);
  if (!src) {
    TNamedItem::Assign(source);
    return;
  }
  TCollection* c = Collection();
  TUpdateLock lock(c);
  SetName(src->Name());
  field_expression_ = src->field_expression_;
  desc_fields_ = src->desc_fields_;
  case_ins_fields_ = src->case_ins_fields_;
  options_ = src->options_;
  Source = src->Source;
  GroupingLevel = src->GroupingLevel;
}

TIndexDefs::TIndexDefs(TDataSet* data_set, TPersistent* owner) : TDefCollection(data_set, owner) {}

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }

void TIndexDefs::CheckName(const TNamedItem* item, const std::string& name) const {
  int i = IndexOf(name);
  // Finding the item itself is no clash, so an index can be given a name it already matches.
  // Several indexes may have an empty name.
  if (!name.empty() && i >= 0 && Items(i) != item) DatabaseErrorFmt(SDuplicateIndexName, {name}, DataSet());
}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  // With nullptr as the item, any index of that name counts as a duplicate, and the error comes
  // before an object is created.
  CheckName(nullptr, name);
  return new TIndexDef(this, name, fields, options);
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  TNamedItem* item = FindItem(name);
  if (!item) DatabaseErrorFmt(SIndexNotFound, {name}, DataSet());
  return static_cast<TIndexDef*>(item);
}

// Updates the definitions, then searches twice: an exact field list wins over an index that merely
// begins with these fields, wherever the two stand in the collection. Returns nullptr if neither
// exists.
TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool case_insensitive) {
  Update();
  auto usable = [&](TIndexDef* d) {
    // Expression indexes have no field list to compare. Without case_insensitive, both kinds of
    // the remaining indexes are accepted.
    return !(d->Options() & ixExpression) && (!case_insensitive || (d->Options() & ixCaseInsensitive));
  };
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* d = Items(i);
    if (usable(d) && SameName(d->Fields(), fields)) return d;
  }
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* d = Items(i);
    std::string f = d->Fields();
    // For "A;B" the index "A;B;C" fits, because a semicolon follows the prefix. "A;BC" does not,
    // as its second field is a different one.
    if (usable(d) && f.size() >= fields.size() && SameName(f.substr(0, fields.size()), fields) &&
        (f.size() == fields.size() || f[fields.size()] == ';'))
      return d;
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) {
  TIndexDef* d = GetIndexForFields(fields, false);
  if (!d) DatabaseErrorFmt(SNoIndexForFields, {fields}, DataSet());
  return d;
}

void TIndexDefs::Update() {
  if (DataSet()) DataSet()->UpdateIndexDefs();
}

// ---- TField

TField::TField(TComponent* owner) : TComponent(owner) {}

// Leaves the dataset's list so that no dangling pointer stays behind. TFields::Clear resets
// data_set_ beforehand, which skips this step.
TField::~TField() {
  Destroying();
  if (data_set_) {
    data_set_->fields_->Remove(this);
    data_set_ = nullptr;
  }
}

// Keeps data_set_ and the lists of both datasets in step. Setting the current dataset again does
// nothing, even while it is active.
void TField::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  if (data_set_) {
    data_set_->CheckInactive();
    data_set_->fields_->Remove(this);
  }
  if (data_set) {
    data_set->CheckInactive();
    data_set->fields_->Add(this);
  }
  data_set_ = data_set;
}

void TField::SetFieldName(const std::string& value) {
  if (data_set_) data_set_->CheckInactive();
  field_name_ = value;
}

void TField::SetSize(int value) {
  if (data_set_) data_set_->CheckInactive();
  size_ = value;
}

void TField::SetFieldKind(TFieldKind value) {
  if (data_set_) data_set_->CheckInactive();
  field_kind_ = value;
}

// A field without a positive number is answered here, without asking the dataset.
bool TField::IsIndexField() const { return data_set_ && field_no_ > 0 && data_set_->GetIsIndexField(const_cast<TField*>(this)); }

// Read-only, detached and lookup fields are refused at once; for the others the dataset decides.
bool TField::CanModify() const {
  if (ReadOnly || !data_set_ || field_kind_ == fkLookup) return false;
  return data_set_->CanModify();
}

int TField::Index() const { return data_set_ ? data_set_->fields_->IndexOf(this) : -1; }

void TField::CheckDataSet() const {
  if (!data_set_) DatabaseErrorFmt(SDataSetMissing, {DisplayName()}, this);
}

// buffer may be nullptr when only the result matters, as in IsNull. With native false the buffer
// holds an exchange type, such as Currency in TBCDField, instead of the stored form.
bool TField::GetData(void* buffer, bool native) const {
  CheckDataSet();
  return data_set_->GetFieldData(const_cast<TField*>(this), buffer, native);
}

void TField::SetData(const void* buffer, bool native) {
  CheckDataSet();
  data_set_->SetFieldData(this, buffer, native);
}

// A field without a dataset counts as null, where GetData would throw.
bool TField::IsNull() const {
  if (!data_set_) return true;
  return !GetData(nullptr);
}

void TField::Validate(const void* buffer) {
  (void)buffer;
  if (OnValidate) OnValidate(this);
}

// Does not return, which is why the base GetAsVariant gets by without a return value. A class that
// overrides neither it nor SetVariant ends up here on access.
void TField::AccessError(const char* type_name) const {
  DatabaseErrorFmt("Zugriff auf Feld '%s' als Typ %s nicht möglich", {DisplayName(), type_name});
}

Variant TField::GetAsVariant() const { AccessError("Variant"); }

void TField::SetVariant(const Variant&) { AccessError("Variant"); }

std::string TField::AsString() const { return VarToStr(GetAsVariant()); }
void TField::SetAsString(const std::string& value) { SetVariant(Variant(value)); }

// Null reads as 0, so a caller who must tell it from a stored zero has to ask IsNull. The other
// numeric, boolean and date getters follow the same pattern.
int32_t TField::AsInteger() const {
  Variant v = GetAsVariant();
  return VarIsClear(v) ? 0 : v.AsInteger();
}
void TField::SetAsInteger(int32_t value) { SetVariant(Variant(value)); }

int64_t TField::AsLargeInt() const {
  Variant v = GetAsVariant();
  return VarIsClear(v) ? 0 : v.AsInt64();
}
void TField::SetAsLargeInt(int64_t value) { SetVariant(Variant(value)); }

double TField::AsFloat() const {
  Variant v = GetAsVariant();
  return VarIsClear(v) ? 0.0 : v.AsDouble();
}
void TField::SetAsFloat(double value) { SetVariant(Variant(value)); }

Currency TField::AsCurrency() const {
  Variant v = GetAsVariant();
  return VarIsClear(v) ? Currency{} : v.AsCurrency();
}
void TField::SetAsCurrency(Currency value) { SetVariant(Variant(value)); }

bool TField::AsBoolean() const {
  Variant v = GetAsVariant();
  return VarIsClear(v) ? false : v.AsBoolean();
}
void TField::SetAsBoolean(bool value) { SetVariant(Variant(value)); }

TDateTime TField::AsDateTime() const {
  Variant v = GetAsVariant();
  return VarIsClear(v) ? 0.0 : v.AsDateTime();
}
void TField::SetAsDateTime(TDateTime value) { SetVariant(Variant::FromDate(value)); }

// Variants carry text as UTF-8, so ANSI bytes are converted first. TStringField has its own
// version that stores the bytes unconverted.
void TField::SetAsAnsiString(std::string_view bytes) { SetVariant(Variant(AnsiToUtf8(bytes))); }

// The old, new and current values go through the dataset with a state as selector, so each of
// these needs an attached dataset.
Variant TField::OldValue() const {
  CheckDataSet();
  return data_set_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  CheckDataSet();
  return data_set_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& value) {
  CheckDataSet();
  data_set_->SetStateFieldValue(dsNewValue, this, value);
}

Variant TField::CurValue() const {
  CheckDataSet();
  return data_set_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

// A null source clears the field. From another field the value passes through a Variant, so the
// two may differ in type as long as SetVariant can convert it.
void TField::Assign(const TPersistent* source) {
  if (!source) {
    Clear();
    return;
  }
  if (auto* f = dynamic_cast<const TField*>(source)) {
    if (f->IsNull())
      Clear();
    else
      SetVariant(f->GetAsVariant());
    return;
  }
  TComponent::Assign(source);
}

// T must be the type the field stores, since the bytes are reinterpreted and not converted.
template <typename T>
Variant TField::NativeValue() const {
  NativeBuffer b(*this);
  if (!ReadNative(*this, b)) return Variant::Null();
  return Variant(Load<T>(b));
}

template <typename T>
void TField::StoreNative(const Variant& value, VarType type) {
  // Null clears the field; going on would store a converted value instead.
  if (VarIsClear(value)) return Clear();
  // A value of the stored type is taken as it is.
  Variant converted;
  // converted is declared outside the expression so that c can refer to it. If the type already
  // fits, c refers to value and no conversion takes place.
  const Variant& c = value.Type() == type ? value : (converted = value.ConvertTo(type));
  T v;
  // Integers go through int64_t, because a double holds them exactly only up to 2^53.
  if constexpr (std::is_floating_point_v<T>)
    v = static_cast<T>(c.AsDouble());
  else
    v = static_cast<T>(c.AsInt64());
  SetData(&v);
}

// ---- strings

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
}

Variant TStringField::GetAsVariant() const {
  NativeBuffer b(*this);
  if (!ReadNative(*this, b)) return Variant::Null();
  // A text that fills the field may have no zero within Size() bytes, so the length is capped
  // there.
  size_t n = strnlen(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(Size()));
  return Variant(AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), n)));
}

void TStringField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) {
    Clear();
    return;
  }
  // The qualified name rules out virtual dispatch: the converted bytes go to exactly this class's
  // routine.
  TStringField::SetAsAnsiString(Utf8ToAnsi(value.AsString()));
}

// Longer text is cut at Size() bytes: at size 20, a text of 25 bytes loses its last 5. Empty text
// is written as zeros and does not go through Clear.
void TStringField::SetAsAnsiString(std::string_view bytes) {
  NativeBuffer b(*this);
  if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), std::min(bytes.size(), static_cast<size_t>(Size())));
  SetData(b.data());
}

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

Variant TWideStringField::GetAsVariant() const {
  NativeBuffer nb(*this);
  if (!ReadNative(*this, nb)) return Variant::Null();
  const uint8_t* b = nb.data();
  std::u16string w;
  // Ends at the buffer, at Size() units or at a zero unit, whichever comes first. Testing i + 1
  // keeps an odd last byte from being read as half a unit.
  for (size_t i = 0; i + 1 < nb.size() && static_cast<int>(w.size()) < Size(); i += 2) {
    // The low byte comes first: 0xAC, 0x20 gives 0x20AC.
    char16_t c = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
    if (!c) break;
    w += c;
  }
  return Variant(Utf16ToUtf8(w));
}

void TWideStringField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) {
    Clear();
    return;
  }
  std::u16string w = Utf8ToUtf16(value.AsString());
  NativeBuffer nb(*this);
  uint8_t* b = nb.data();
  // Size() counts UTF-16 units here, and units beyond it are dropped. The bytes must be written in
  // the order GetAsVariant reads them, low byte first.
  for (size_t i = 0; i < w.size() && static_cast<int>(i) < Size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(w[i] & 0xFF);
    b[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
  }
  SetData(b);
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  SetSize(38);
}

// ---- numbers

TSmallintField::TSmallintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftSmallint); }

Variant TSmallintField::GetAsVariant() const { return NativeValue<int16_t>(); }

void TSmallintField::SetVariant(const Variant& value) { StoreNative<int16_t>(value, VarType::SmallInt); }

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); }

Variant TIntegerField::GetAsVariant() const { return NativeValue<int32_t>(); }

// Reads the 32-bit value directly, without a Variant in between; null gives 0 as in the base
// version.
int32_t TIntegerField::AsInteger() const {
  int32_t v = 0;
  return GetData(&v) ? v : 0;
}

void TIntegerField::SetVariant(const Variant& value) { StoreNative<int32_t>(value, VarType::Integer); }

TWordField::TWordField(TComponent* owner) : TNumericField(owner) { SetDataType(ftWord); }

Variant TWordField::GetAsVariant() const { return NativeValue<uint16_t>(); }

void TWordField::SetVariant(const Variant& value) { StoreNative<uint16_t>(value, VarType::Word); }

// Reading and writing come from TIntegerField, so the stored form is the same 32-bit integer.
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

Variant TLargeintField::GetAsVariant() const { return NativeValue<int64_t>(); }

void TLargeintField::SetVariant(const Variant& value) { StoreNative<int64_t>(value, VarType::Int64); }

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

Variant TFloatField::GetAsVariant() const { return NativeValue<double>(); }

void TFloatField::SetVariant(const Variant& value) { StoreNative<double>(value, VarType::Double); }

// Stored as a double like its base class, unlike TBCDField, which exchanges a Currency with the
// dataset.
TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  Currency = true;
}

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftBCD);
  SetSize(4);
}

Variant TBCDField::GetAsVariant() const {
  Currency c;
  // With native false the dataset fills a Currency, so no buffer of the stored size is needed.
  return GetData(&c, false) ? Variant(c) : Variant::Null();
}

void TBCDField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) return Clear();
  Currency c = value.AsCurrency();
  SetData(&c, false);
}

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

Variant TBooleanField::GetAsVariant() const {
  NativeBuffer b(*this);
  // The stored form has 16 bits. Any value other than zero reads as true, while SetVariant writes
  // just 1 or 0.
  return ReadNative(*this, b) ? Variant(Load<int16_t>(b) != 0) : Variant::Null();
}

void TBooleanField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) return Clear();
  // An empty string counts as no value and must not reach AsBoolean.
  if (value.Type() == VarType::String && value.AsString().empty()) return Clear();
  int16_t v = value.AsBoolean() ? 1 : 0;
  SetData(&v);
}

// ---- dates

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }

Variant TDateTimeField::GetAsVariant() const {
  NativeBuffer b(*this);
  if (!ReadNative(*this, b)) return Variant::Null();
  // The stored form is a double of milliseconds, which is split into day number and time of day
  // before it becomes a TDateTime.
  return Variant::FromDate(TimeStampToDateTime(MSecsToTimeStamp(Load<double>(b))));
}

void TDateTimeField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) return Clear();
  TTimeStamp ts = DateTimeToTimeStamp(value.AsDateTime());
  // Day 1 of a time stamp is 1 January of year 1. Earlier dates are refused before anything is
  // written.
  if (ts.Date < 1) throw EConvertError(SDateEncodeError);
  double ms = TimeStampToMSecs(ts);
  SetData(&ms);
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }

Variant TDateField::GetAsVariant() const {
  NativeBuffer b(*this);
  if (!ReadNative(*this, b)) return Variant::Null();
  // The initializer gives the time first and the day second, so the result is midnight of the
  // stored day.
  return Variant::FromDate(TimeStampToDateTime(TTimeStamp{0, Load<int32_t>(b)}));
}

void TDateField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) return Clear();
  // Keeps just the day number; a time of day in the value is dropped without an error.
  int32_t day = DateTimeToTimeStamp(value.AsDateTime()).Date;
  if (day < 1) throw EConvertError(SDateEncodeError);
  SetData(&day);
}

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

Variant TTimeField::GetAsVariant() const {
  NativeBuffer b(*this);
  if (!ReadNative(*this, b)) return Variant::Null();
  // A TDateTime counts in days: 21600000 ms divided by 86400000 ms per day gives 0.25, which is
  // 06:00.
  return Variant::FromDate(static_cast<double>(Load<int32_t>(b)) / kMSecsPerDay);
}

void TTimeField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) return Clear();
  // Here the day is dropped, so the date range check of the other two classes has nothing to test.
  int32_t ms = DateTimeToTimeStamp(value.AsDateTime()).Time;
  SetData(&ms);
}

// ---- bytes

TBytesField::TBytesField(TComponent* owner) : TField(owner) {
  SetDataType(ftBytes);
  SetSize(16);
}

Variant TBytesField::GetAsVariant() const {
  std::vector<uint8_t> b(static_cast<size_t>(std::max(DataSize(), 1)), 0);
  if (!GetData(b.data())) return Variant::Null();
  // The read needs room for the full stored size; the result is then brought to Size() bytes.
  b.resize(static_cast<size_t>(Size()));
  return Variant::FromBytes(b);
}

void TBytesField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) return Clear();
  std::vector<uint8_t> v = value.AsBytes();
  std::vector<uint8_t> b(static_cast<size_t>(DataSize()), 0);
  // Shorter input keeps zeros behind it, and longer input is cut at DataSize().
  std::memcpy(b.data(), v.data(), std::min(v.size(), b.size()));
  SetData(b.data());
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBytesField(owner) { SetDataType(ftVarBytes); }

// ---- blobs

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }

int64_t TBlobField::BlobSize() const {
  CheckDataSet();
  auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return s ? s->Size() : 0;
}

// No stream and an empty blob both give an empty vector; IsNull has to tell null apart.
std::vector<uint8_t> TBlobField::AsBytes() const {
  CheckDataSet();
  auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  std::vector<uint8_t> out;
  if (!s) return out;
  int64_t n = s->Size();
  out.resize(static_cast<size_t>(n));
  s->SetPosition(0);
  if (n) s->ReadBuffer(out.data(), static_cast<int32_t>(n));
  return out;
}

void TBlobField::SetAsBytes(const std::vector<uint8_t>& bytes) {
  CheckDataSet();
  auto s = DataSet()->CreateBlobStream(this, bmWrite);
  // Without a stream nothing is written and Modified keeps its value.
  if (!s) return;
  // Emptied first so that no tail of a longer old value survives: 3 bytes written over 10 would
  // leave 7 old ones.
  s->SetSize(0);
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  Modified = true;
}

// Takes the whole stream from its beginning, whatever its position was, and replaces the blob's
// content.
void TBlobField::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  SetAsBytes(bytes);
}

// Writes at the target's current position, without rewinding or truncating it.
void TBlobField::SaveToStream(TStream& stream) const {
  std::vector<uint8_t> bytes = AsBytes();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

Variant TBlobField::GetAsVariant() const {
  // Has to be asked first, because AsBytes would turn null into an empty byte array.
  if (IsNull()) return Variant::Null();
  return Variant::FromBytes(AsBytes());
}

void TBlobField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) {
    // A cleared value is written as an empty blob through the stream, not by way of Clear.
    SetAsBytes({});
    return;
  }
  if (value.Type() == VarType::String) {
    std::string s = value.AsString();
    // Text goes in as the bytes of the Variant's string, without the ANSI conversion that
    // TMemoField makes.
    SetAsBytes(std::vector<uint8_t>(s.begin(), s.end()));
    return;
  }
  SetAsBytes(value.AsBytes());
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetBlobType(ftMemo); }

Variant TMemoField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  std::vector<uint8_t> b = AsBytes();
  return Variant(AnsiToUtf8(std::string(b.begin(), b.end())));
}

void TMemoField::SetVariant(const Variant& value) {
  if (VarIsClear(value)) {
    SetAsBytes({});
    return;
  }
  // GetAsVariant converts back from ANSI, so the two conversions must stay a pair.
  std::string bytes = Utf8ToAnsi(value.AsString());
  SetAsBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner) { SetBlobType(ftGraphic); }

// ---- classes per type

namespace {

// Turns a constructor, whose address cannot be taken, into a plain function that fits TFieldClass.
template <typename T>
TField* Make(TComponent* owner) {
  return new T(owner);
}

// Makes the same class as ftString; FixedChar sets it apart, while the data type remains the one
// set by the constructor.
TField* MakeFixedChar(TComponent* owner) {
  auto* f = new TStringField(owner);
  f->FixedChar = true;
  return f;
}

}  // namespace

// Returns a function that makes the field, not a field. A type without an entry gives nullptr,
// which CreateField reports as an unknown field type.
TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString: return Make<TStringField>;
    case ftFixedChar: return MakeFixedChar;
    case ftWideString: return Make<TWideStringField>;
    case ftGuid: return Make<TGuidField>;
    case ftSmallint: return Make<TSmallintField>;
    case ftInteger: return Make<TIntegerField>;
    case ftWord: return Make<TWordField>;
    case ftAutoInc: return Make<TAutoIncField>;
    case ftLargeint: return Make<TLargeintField>;
    case ftFloat: return Make<TFloatField>;
    case ftCurrency: return Make<TCurrencyField>;
    case ftBCD: return Make<TBCDField>;
    case ftBoolean: return Make<TBooleanField>;
    case ftDate: return Make<TDateField>;
    case ftTime: return Make<TTimeField>;
    case ftDateTime: return Make<TDateTimeField>;
    case ftBytes: return Make<TBytesField>;
    case ftVarBytes: return Make<TVarBytesField>;
    case ftBlob: return Make<TBlobField>;
    case ftMemo: return Make<TMemoField>;
    case ftGraphic: return Make<TGraphicField>;
    default: return nullptr;
  }
}

// ---- TFields

TField* TFields::operator[](int index) const {
  // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
  if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, {std::to_string(index)}));
  return list_[static_cast<size_t>(index)];
}

TField* TFields::FindField(const std::string& name) const {
  for (TField* f : list_)
    if (SameName(f->FieldName(), name)) return f;
  return nullptr;
}

// For names that must exist: throws where FindField returns nullptr.
TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(SFieldNotFound, {name}, data_set_);
  return f;
}

TField* TFields::FieldByNumber(int field_no) const {
  for (TField* f : list_)
    if (f->FieldNo() == field_no) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(list_.begin(), list_.end(), field);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// Does not touch the field's data_set_. TField::SetDataSet keeps both sides in step and is the way
// to attach a field.
void TFields::Add(TField* field) { list_.push_back(field); }

// Unlinks without deleting; a field that is not in the list changes nothing.
void TFields::Remove(TField* field) { list_.erase(std::remove(list_.begin(), list_.end(), field), list_.end()); }

// Deletes the fields from last to first. Each is taken off the list and detached before the
// delete, since its destructor would otherwise call Remove on the dataset's list.
void TFields::Clear() {
  while (!list_.empty()) {
    TField* f = list_.back();
    list_.pop_back();
    f->data_set_ = nullptr;
    delete f;
  }
}

}  // namespace platform::db
