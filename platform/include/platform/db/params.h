// TParam / TParams: named, typed values (the provider interface's parameters).
#pragma once

#include <string>

#include "platform/db/classes.h"
#include "platform/db/dbtypes.h"
#include "platform/db/variants.h"

namespace platform::db {

// Holds named parameter values for passing to the provider interface. A TParams collection creates
// its TParam items through NewItem and finds them by name, while each item keeps a variant
// together with its declared type and direction. Values enter through SetValue or the typed
// setters, all of which mark the item bound, and leave through As getters that turn a cleared
// value into zero, false or empty.
class TField;

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
 public:
  explicit TParam(TCollection* params) : TCollectionItem(params) {}
  TParam(TParams* params, TParamType param_type);
  const char* ClassName() const override { return "TParam"; }

  std::string Name;
  TFieldType DataType = ftUnknown;
  TParamType ParamType = ptUnknown;
  int Size = 0;
  int Precision = 0;
  int NumericScale = 0;
  // The application gave a value.
  bool Bound = false;

  const Variant& Value() const { return value_; }
  // Stores the value and marks it bound; an ftUnknown parameter takes the value's type.
  void SetValue(const Variant& value);
  // True for Null and for unassigned, whatever Bound says: a parameter given Null through SetValue
  // is bound and null at once.
  bool IsNull() const { return VarIsClear(value_); }
  void Clear();

  std::string AsString() const { return VarToStr(value_); }
  void SetAsString(const std::string& v) { SetTyped(ftString, Variant(v)); }
  void SetAsMemo(const std::string& v) { SetTyped(ftMemo, Variant(v)); }
  // The IsNull test comes first because a Null variant raises EConvertError on conversion; the
  // numeric, date and blob getters below rely on it too. Other values convert by the variant's
  // rules, so a stored 2.5 reads as 2 (half to even).
  int32_t AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
  void SetAsInteger(int32_t v) { SetTyped(ftInteger, Variant(v)); }
  void SetAsSmallInt(int16_t v) { SetTyped(ftSmallint, Variant(v)); }
  void SetAsWord(uint16_t v) { SetTyped(ftWord, Variant(v)); }
  int64_t AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
  void SetAsLargeInt(int64_t v) { SetTyped(ftLargeint, Variant(v)); }
  double AsFloat() const { return IsNull() ? 0.0 : value_.AsDouble(); }
  void SetAsFloat(double v) { SetTyped(ftFloat, Variant(v)); }
  Currency AsCurrency() const { return IsNull() ? Currency{} : value_.AsCurrency(); }
  void SetAsCurrency(Currency v) { SetTyped(ftCurrency, Variant(v)); }
  // The value is held as Currency, not as a TBcd record, so it carries four decimals: 12.5 is kept
  // as 125000. Only DataType sets it apart from SetAsCurrency.
  void SetAsBCD(Currency v) { SetTyped(ftBCD, Variant(v)); }
  bool AsBoolean() const { return IsNull() ? false : value_.AsBoolean(); }
  void SetAsBoolean(bool v) { SetTyped(ftBoolean, Variant(v)); }
  TDateTime AsDateTime() const { return IsNull() ? 0.0 : value_.AsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetTyped(ftDateTime, Variant::FromDate(v)); }
  // Date, time and date-time setters all store a date variant; DataType alone records which was
  // meant.
  void SetAsDate(TDateTime v) { SetTyped(ftDate, Variant::FromDate(v)); }
  void SetAsTime(TDateTime v) { SetTyped(ftTime, Variant::FromDate(v)); }
  std::vector<uint8_t> AsBlob() const { return IsNull() ? std::vector<uint8_t>{} : value_.AsBytes(); }
  void SetAsBlob(const std::vector<uint8_t>& v) { SetTyped(ftBlob, Variant::FromBytes(v)); }

  // From a TParam: everything; from a TField: name, type and value.
  void Assign(const TPersistent* source) override;
  void AssignField(const TField* field);
  std::string DisplayName() const override { return Name.empty() ? TCollectionItem::DisplayName() : Name; }

 private:
  // Replaces the declared type, unlike SetValue: on an ftSmallint parameter SetAsInteger(5) leaves
  // ftInteger, while SetValue keeps ftSmallint.
  void SetTyped(TFieldType type, const Variant& v) {
    DataType = type;
    value_ = v;
    Bound = true;
  }
  // Starts unassigned, so a new parameter is null and not bound.
  Variant value_;
};

class TParams : public TCollection {
 public:
  // owner names the component in error messages.
  explicit TParams(TPersistent* owner = nullptr) : owner_(owner) {}
  const char* ClassName() const override { return "TParams"; }
  TPersistent* GetOwner() const override { return owner_; }
  // The cast is unchecked and relies on the collection holding nothing but TParam items, the kind
  // NewItem creates.
  TParam* Items(int index) const { return static_cast<TParam*>(TCollection::Items(index)); }
  TParam* AddParam() { return static_cast<TParam*>(Add()); }
  TParam* CreateParam(TFieldType type, const std::string& name, TParamType param_type);
  TParam* FindParam(const std::string& name) const;
  // Raises "Parameter '%s' nicht gefunden" with the owning component.
  TParam* ParamByName(const std::string& name) const;
  // One value or, for several ";"-separated names, an array.
  Variant ParamValues(const std::string& names) const;
  void SetParamValues(const std::string& names, const Variant& values);
  // Copies the values of same-named parameters of source.
  void AssignValues(const TParams& source);
  bool IsEqual(const TParams& other) const;

 protected:
  TCollectionItem* NewItem() override { return new TParam(this); }

 private:
  // Not owned and may be null; a given owner must outlive its use here.
  TPersistent* owner_;
};

}  // namespace platform::db
