/*
 * Holds named, typed parameter values and moves them between parameters, fields and whole lists.
 * SetValue settles a type that is still unknown, while Assign copies type and value together from
 * a parameter or a field. The list methods look parameters up by name: FindParam answers null for
 * an unknown name, ParamByName raises an error.
 */
#include "platform/db/params.h"

#include "platform/db/dbcommon.h"
#include "platform/db/dbconsts.h"
#include "platform/db/fields.h"
#include "platform/text.h"

namespace platform::db {
namespace {

TFieldType TypeOfValue(const Variant& v) {
  switch (v.Type()) {
    case VarType::SmallInt:
    case VarType::Byte: return ftSmallint;
    case VarType::Integer: return ftInteger;
    case VarType::Word: return ftWord;
    case VarType::Int64: return ftLargeint;
    case VarType::Double: return ftFloat;
    case VarType::Currency: return ftBCD;
    case VarType::Date: return ftDateTime;
    case VarType::Boolean: return ftBoolean;
    case VarType::String: return ftString;
    case VarType::ByteArray: return ftBlob;
    default: return ftUnknown;
  }
}

}  // namespace

TParam::TParam(TParams* params, TParamType param_type) : TCollectionItem(params), ParamType(param_type) {}

void TParam::SetValue(const Variant& value) {
  // The first value with a known type fixes DataType: after an Integer, a later String is stored
  // but the type stays ftInteger. A value that maps to ftUnknown leaves the choice to the next
  // one.
  if (DataType == ftUnknown) DataType = TypeOfValue(value);
  value_ = value;
  Bound = true;
}

// DataType and Bound stay as they are, which AssignValues relies on.
void TParam::Clear() { value_ = Variant::Null(); }

void TParam::Assign(const TPersistent* source) {
  if (auto* p = dynamic_cast<const TParam*>(source)) {
    Name = p->Name;
    DataType = p->DataType;
    ParamType = p->ParamType;
    Size = p->Size;
    Precision = p->Precision;
    NumericScale = p->NumericScale;
    Bound = p->Bound;
    value_ = p->value_;
    return;
  }
  if (auto* f = dynamic_cast<const TField*>(source)) {
    AssignField(f);
    return;
  }
  TCollectionItem::Assign(source);
}

// ParamType, Precision and NumericScale keep their old values, since only name, type, size and
// value are taken from the field.
void TParam::AssignField(const TField* field) {
  Name = field->FieldName();
  DataType = field->DataType();
  Size = field->Size();
  value_ = field->IsNull() ? Variant::Null() : field->Value();
  Bound = true;
}

TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType param_type) {
  TParam* p = AddParam();
  p->Name = name;
  p->DataType = type;
  p->ParamType = param_type;
  return p;
}

TParam* TParams::FindParam(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(Items(i)->Name, name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* p = FindParam(name);
  // This call throws, so callers may use the result unchecked. The cast gives null if the owner is
  // no component, and the message then has no name prefix.
  if (!p) DatabaseErrorFmt(SParameterNotFound, {name}, dynamic_cast<const TComponent*>(owner_));
  return p;
}

Variant TParams::ParamValues(const std::string& names) const {
  std::vector<std::string> list = ExtractFieldNames(names);
  // One name gives the bare value; two or more give an array in the order of the names.
  if (list.size() == 1) return ParamByName(list[0])->Value();
  std::vector<Variant> values;
  for (const std::string& n : list) values.push_back(ParamByName(n)->Value());
  return Variant::FromArray(std::move(values));
}

void TParams::SetParamValues(const std::string& names, const Variant& values) {
  std::vector<std::string> list = ExtractFieldNames(names);
  // A single name with an array still takes the path below and receives only the first element.
  if (list.size() == 1 && values.Type() != VarType::Array) {
    ParamByName(list[0])->SetValue(values);
    return;
  }
  std::vector<Variant> v = values.Elements();
  // Names beyond the end of the array are set to Null and surplus values are ignored. An unknown
  // name throws after the names before it have been set.
  for (size_t i = 0; i < list.size(); ++i) ParamByName(list[i])->SetValue(i < v.size() ? v[i] : Variant::Null());
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    TParam* src = source.Items(i);
    if (TParam* p = FindParam(src->Name)) {
      p->DataType = src->DataType;
      // A null source keeps this flag through Clear, while SetValue turns it on whatever was
      // copied here.
      p->Bound = src->Bound;
      if (src->IsNull())
        p->Clear();
      else
        p->SetValue(src->Value());
    }
  }
}

// Compares position by position, so the same parameters in another order are unequal. Size,
// precision, scale and Bound do not count.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam* a = Items(i);
    const TParam* b = other.Items(i);
    if (a->Name != b->Name || a->DataType != b->DataType || a->ParamType != b->ParamType ||
        !(a->Value() == b->Value()))
      return false;
  }
  return true;
}

}  // namespace platform::db
