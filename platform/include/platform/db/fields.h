// Field definitions, index definitions and the field classes of the data-access model.
//
// A field reads and writes its data set's record buffer through the data set's GetFieldData
// and SetFieldData, in the engine's stored form of its type:
//   string, fixed char, GUID  Windows-1252 bytes and a terminating zero (Size + 1 bytes)
//   wide string               UTF-16LE code units, zero-terminated within 2 x Size + 1 bytes
//   smallint, word, boolean   16 bits (boolean 0 or 1)
//   integer, autoinc          32 bits
//   largeint                  64 bits
//   float, currency           double
//   BCD                       the 34-byte TBcd; Size is the number of decimals
//   date                      32-bit day number (1 January of year 1 is day 1)
//   time                      32-bit milliseconds of the day
//   date-time                 double: day number x 86400000 + milliseconds of the day
//   bytes, varbytes           Size bytes, copied as they are
//   blob, memo, graphic       through the data set's CreateBlobStream (memo text is
//                             Windows-1252 in the blob)
// Text crosses the boundary as UTF-8; a character outside Windows-1252 raises EConvertError
// and nothing is stored.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/classes.h"
#include "platform/db/dbtypes.h"
#include "platform/db/variants.h"

namespace platform::db {

// ---- definitions

class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  const char* ClassName() const override { return "TNamedItem"; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }

 protected:
  // Sets the name without checks or change notice (constructors of definitions).
  void StoreName(const std::string& name) { name_ = name; }

 private:
  std::string name_;
};

// A collection of named definitions of one data set.
class TDefCollection : public TOwnedCollection {
 public:
  TDefCollection(TDataSet* data_set, TPersistent* owner);
  const char* ClassName() const override { return "TDefCollection"; }
  TDataSet* DataSet() const { return data_set_; }
  // False after a change of the definitions until the data set updates them.
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // The item of that name (case-insensitive) or null.
  TNamedItem* FindItem(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  void GetItemNames(TStrings& list) const;

 protected:
  void Update(TCollectionItem* item) override;
  // Raises when a new or renamed item would take a name that is already there.
  virtual void CheckName(const TNamedItem* item, const std::string& name) const;

 private:
  friend class TNamedItem;
  TDataSet* data_set_;
  bool updated_ = false;
};

using TFieldClass = TField* (*)(TComponent* owner);

class TFieldDef : public TNamedItem {
 public:
  explicit TFieldDef(TCollection* owner);
  TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType data_type, int size,
            bool required, int field_no);
  ~TFieldDef() override;
  const char* ClassName() const override { return "TFieldDef"; }

  TFieldType DataType() const { return data_type_; }
  virtual void SetDataType(TFieldType value);
  int Size() const { return size_; }
  virtual void SetSize(int value);
  int Precision() const { return precision_; }
  void SetPrecision(int value);
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int value) { field_no_ = value; }
  TFieldAttributes Attributes() const { return attributes_; }
  virtual void SetAttributes(TFieldAttributes value);
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool value);
  bool InternalCalcField() const { return internal_calc_; }
  void SetInternalCalcField(bool value) { internal_calc_ = value; }
  bool HasChildDefs() const;
  TFieldDefs* ChildDefs();
  // The data set's field class for DataType; null without one.
  virtual TFieldClass FieldClass() const;
  // A field of FieldClass owned by owner, bound to the data set. Raises the unknown-field-type
  // error when there is no class.
  virtual TField* CreateField(TComponent* owner, TField* parent_field = nullptr,
                              const std::string& field_name = "", bool create_children = true);
  void Assign(const TPersistent* source) override;
  TFieldDefs* FieldDefs() const;

 private:
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  int field_no_ = 0;
  TFieldAttributes attributes_ = 0;
  bool internal_calc_ = false;
  TFieldDefs* child_defs_ = nullptr;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* data_set, TPersistent* owner = nullptr);
  const char* ClassName() const override { return "TFieldDefs"; }
  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }
  TFieldDef* AddFieldDef();
  // Raises "Feldname fehlt" for an empty name.
  TFieldDef* Add(const std::string& name, TFieldType data_type, int size = 0, bool required = false);
  // Raises "Das Feld '%s' wurde nicht gefunden" for a missing name.
  TFieldDef* Find(const std::string& name) const;
  // Brings the definitions up to date through the data set (UpdateFieldDefs).
  void Update();
  bool HiddenFields = false;
  TFieldDef* ParentDef = nullptr;

 protected:
  TCollectionItem* NewItem() override { return new TFieldDef(this); }
  using TDefCollection::Update;
};

class TIndexDef : public TNamedItem {
 public:
  explicit TIndexDef(TCollection* owner);
  TIndexDef(TIndexDefs* owner, const std::string& name, const std::string& fields,
            TIndexOptions options);
  const char* ClassName() const override { return "TIndexDef"; }
  // ";"-separated field list; empty while ixExpression is set.
  std::string Fields() const;
  virtual void SetFields(const std::string& value);
  // The expression while ixExpression is set, else empty.
  std::string Expression() const;
  void SetExpression(const std::string& value);
  // The stored text behind Fields and Expression.
  const std::string& FieldExpression() const { return field_expression_; }
  const std::string& DescFields() const { return desc_fields_; }
  virtual void SetDescFields(const std::string& value);
  const std::string& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(const std::string& value);
  TIndexOptions Options() const { return options_; }
  virtual void SetOptions(TIndexOptions value);
  std::string Source;
  int GroupingLevel = 0;
  void Assign(const TPersistent* source) override;

 protected:
  // Direct stores for descendants' constructors and setters.
  void StoreFieldExpression(const std::string& v) { field_expression_ = v; }
  void StoreDescFields(const std::string& v) { desc_fields_ = v; }
  void StoreOptions(TIndexOptions v) { options_ = v; }

 private:
  std::string field_expression_;
  std::string desc_fields_;
  std::string case_ins_fields_;
  TIndexOptions options_ = 0;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* data_set, TPersistent* owner = nullptr);
  const char* ClassName() const override { return "TIndexDefs"; }
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(TCollection::Items(index)); }
  TIndexDef* AddIndexDef();
  // Raises "Doppelter Indexname '%s'" when the name is taken.
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // Raises "Index '%s' wurde nicht gefunden".
  TIndexDef* Find(const std::string& name) const;
  // The first definition whose fields are exactly Fields, else the first whose field list
  // starts with them (ending at a ";"); expression indexes are skipped, and without
  // ixCaseInsensitive when case_insensitive is asked. Null when none.
  TIndexDef* GetIndexForFields(const std::string& fields, bool case_insensitive);
  // As GetIndexForFields (case-sensitive); raises "Kein Index für die Felder '%s' vorhanden".
  TIndexDef* FindIndexForFields(const std::string& fields);
  // Brings the definitions up to date through the data set (UpdateIndexDefs).
  void Update();

 protected:
  TCollectionItem* NewItem() override { return new TIndexDef(this); }
  void CheckName(const TNamedItem* item, const std::string& name) const override;
  using TDefCollection::Update;
};

// ---- fields

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner);
  ~TField() override;
  const char* ClassName() const override { return "TField"; }

  TDataSet* DataSet() const { return data_set_; }
  // Adds the field to the data set's field list (which must be closed) and removes it from
  // the old one.
  void SetDataSet(TDataSet* data_set);
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& value);
  // Field number of a data field (set while bound), -1 for calculated and lookup fields.
  int FieldNo() const { return field_no_; }
  TFieldType DataType() const { return data_type_; }
  // Bytes of the stored form in a record buffer.
  virtual int DataSize() const { return 0; }
  int Size() const { return size_; }
  virtual void SetSize(int value);
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind value);
  // Place of a calculated or lookup field in the calculated-fields area.
  int Offset() const { return offset_; }
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  virtual bool IsBlob() const { return false; }
  bool IsIndexField() const;
  bool CanModify() const;
  int Index() const;

  bool Required = false;
  bool ReadOnly = false;
  bool Visible = true;
  std::string Origin;
  std::string DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(const std::string& value) { display_label_ = value; }
  std::string DisplayName() const { return DisplayLabel(); }

  bool IsNull() const;
  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  Variant AsVariant() const { return GetAsVariant(); }
  void SetAsVariant(const Variant& value) { SetVariant(value); }
  // A null value reads as "", 0, false or 0.0; impossible conversions raise EConvertError.
  std::string AsString() const;
  void SetAsString(const std::string& value);
  // Integer fields read and store the value as it is, without the way through Variant.
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  // Windows-1252 bytes: the same as SetAsString(AnsiToUtf8(bytes)). String fields store the
  // bytes as they are, without the way through UTF-8.
  virtual void SetAsAnsiString(std::string_view bytes);
  // The value before editing, the value being written, the value in the database.
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);
  Variant CurValue() const;
  void Clear() { SetData(nullptr); }

  // Copies the stored form (native) or the field's own form into buffer (may be null to ask
  // only for non-null); false when the value is null.
  bool GetData(void* buffer, bool native = true) const;
  // Writes buffer (null clears the value).
  void SetData(const void* buffer, bool native = true);
  // Runs OnValidate; a data set calls it before storing a value.
  void Validate(const void* buffer);
  // The field changed: OnChange.
  void Change() {
    if (OnChange) OnChange(this);
  }
  // Drops cached values (blob fields) when the record is left.
  virtual void FreeBuffers() {}
  void Assign(const TPersistent* source) override;

  std::function<void(TField*)> OnValidate;
  std::function<void(TField*)> OnChange;

 protected:
  virtual Variant GetAsVariant() const;
  virtual void SetVariant(const Variant& value);
  void SetDataType(TFieldType value) { data_type_ = value; }
  // The stored form read as, or written from, a number of type T.
  template <typename T>
  Variant NativeValue() const;
  template <typename T>
  void StoreNative(const Variant& value, VarType type);
  [[noreturn]] void AccessError(const char* type_name) const;
  void CheckDataSet() const;

 private:
  friend class TDataSet;
  friend class TFields;
  TDataSet* data_set_ = nullptr;
  std::string field_name_;
  std::string display_label_;
  int field_no_ = 0;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  TFieldKind field_kind_ = fkData;
  int offset_ = 0;
};

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner);
  const char* ClassName() const override { return "TStringField"; }
  int DataSize() const override { return Size() + 1; }
  // A fixed-width (CHAR) value; it is read as stored, blanks included.
  bool FixedChar = false;
  void SetAsAnsiString(std::string_view bytes) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* owner);
  const char* ClassName() const override { return "TWideStringField"; }
  int DataSize() const override { return 2 * Size() + 1; }
  void SetAsAnsiString(std::string_view bytes) override { TField::SetAsAnsiString(bytes); }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner);
  const char* ClassName() const override { return "TGuidField"; }
};

// Integer-valued fields with a native width.
class TNumericField : public TField {
 public:
  using TField::TField;
  std::string DisplayFormat;
};

class TSmallintField : public TNumericField {
 public:
  explicit TSmallintField(TComponent* owner);
  const char* ClassName() const override { return "TSmallintField"; }
  int DataSize() const override { return 2; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* owner);
  const char* ClassName() const override { return "TIntegerField"; }
  int DataSize() const override { return 4; }
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetData(&value); }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TWordField : public TNumericField {
 public:
  explicit TWordField(TComponent* owner);
  const char* ClassName() const override { return "TWordField"; }
  int DataSize() const override { return 2; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner);
  const char* ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TNumericField {
 public:
  explicit TLargeintField(TComponent* owner);
  const char* ClassName() const override { return "TLargeintField"; }
  int DataSize() const override { return 8; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner);
  const char* ClassName() const override { return "TFloatField"; }
  int DataSize() const override { return 8; }
  bool Currency = false;
  int Precision = 15;

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner);
  const char* ClassName() const override { return "TCurrencyField"; }
};

// BCD: the stored form is the 34-byte TBcd, the field's own form Currency; the two meet in
// the data set's DataConvert. Size is the number of decimals.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* owner);
  const char* ClassName() const override { return "TBCDField"; }
  int DataSize() const override { return static_cast<int>(sizeof(TBcd)); }
  int Precision = 32;

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);
  const char* ClassName() const override { return "TBooleanField"; }
  int DataSize() const override { return 2; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner);
  const char* ClassName() const override { return "TDateTimeField"; }
  int DataSize() const override { return 8; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner);
  const char* ClassName() const override { return "TDateField"; }
  int DataSize() const override { return 4; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner);
  const char* ClassName() const override { return "TTimeField"; }
  int DataSize() const override { return 4; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner);
  const char* ClassName() const override { return "TBytesField"; }
  int DataSize() const override { return Size(); }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

// The engine keeps varbytes as the declared number of bytes, like bytes.
class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner);
  const char* ClassName() const override { return "TVarBytesField"; }
};

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner);
  const char* ClassName() const override { return "TBlobField"; }
  bool IsBlob() const override { return true; }
  TFieldType BlobType() const { return DataType(); }
  // The field's value was written for the current record (cleared when it is left).
  bool Modified = false;
  int64_t BlobSize() const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  std::vector<uint8_t> AsBytes() const;
  void SetAsBytes(const std::vector<uint8_t>& bytes);
  void FreeBuffers() override { Modified = false; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
  void SetBlobType(TFieldType type) { SetDataType(type); }
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner);
  const char* ClassName() const override { return "TMemoField"; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariant(const Variant& value) override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner);
  const char* ClassName() const override { return "TGraphicField"; }
};

// The field class of each type this layer maps; null for the others.
TFieldClass DefaultFieldClass(TFieldType type);

// The fields of one data set, in order. Does not own them.
class TFields {
 public:
  explicit TFields(TDataSet* data_set) : data_set_(data_set) {}
  int Count() const { return static_cast<int>(list_.size()); }
  TField* operator[](int index) const;
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  TField* FindField(const std::string& name) const;
  // Raises "Das Feld '%s' wurde nicht gefunden" with the data set.
  TField* FieldByName(const std::string& name) const;
  TField* FieldByNumber(int field_no) const;
  int IndexOf(const TField* field) const;
  void Add(TField* field);
  void Remove(TField* field);
  // Deletes the fields the data set owns (default fields) and forgets all.
  void Clear();
  TDataSet* DataSet() const { return data_set_; }

 private:
  TDataSet* data_set_;
  std::vector<TField*> list_;
};

}  // namespace platform::db
