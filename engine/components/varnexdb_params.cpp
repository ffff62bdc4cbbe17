#include "engine/components/varnexdb_params.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>

#include "engine/components/varnexdb_convert.h"
#include "platform/db/dbcommon.h"
#include "platform/db/dbconsts.h"
#include "platform/db/fields.h"
#include "platform/db/sysutils.h"
#include "platform/text.h"

namespace varnex {

using namespace platform::db;

namespace {

constexpr int LongTextLength = 512;

bool IsTextType(TFieldType T) {
  return T == ftString || T == ftFixedChar || T == ftWideString || T == ftGuid;
}
bool IsBlobType(TFieldType T) { return T == ftBlob || (T >= ftGraphic && T <= ftTypedBinary); }

TFieldType TypeOfVariant(const Variant& V) {
  switch (V.Type()) {
    case VarType::SmallInt: case VarType::Byte: return ftSmallint;
    case VarType::Integer: return ftInteger;
    case VarType::Double: return ftFloat;
    case VarType::Currency: return ftBCD;
    case VarType::Date: return ftDateTime;
    case VarType::String: return ftString;
    case VarType::Boolean: return ftBoolean;
    case VarType::Word: return ftWord;
    case VarType::Int64: return ftLargeint;
    default: return ftUnknown;
  }
}

template <typename T>
void Put(void* Buffer, T V) {
  std::memcpy(Buffer, &V, sizeof V);
}
template <typename T>
T Get(const void* Buffer) {
  T V;
  std::memcpy(&V, Buffer, sizeof V);
  return V;
}

// Day numbers of 1 January 0001 and 31 December 9999.
constexpr double FirstDay = 1, LastDay = 3652059;

std::string BytesToText(const std::vector<std::uint8_t>& Bytes) {
  return std::string(Bytes.begin(), Bytes.end());
}

}  // namespace

// ---- TVARNEXParam

TVARNEXParam::TVARNEXParam(TCollection* Collection) : TCollectionItem(Collection) {}

TVARNEXParams* TVARNEXParam::Params() const { return dynamic_cast<TVARNEXParams*>(Collection()); }

TVARNEXParam* TVARNEXParam::ParamRef() const {
  if (!FParamRef) {
    TVARNEXParams* P = Params();
    FParamRef = (!Name.empty() && P) ? P->FindParam(Name) : nullptr;
    if (!FParamRef) FParamRef = const_cast<TVARNEXParam*>(this);
  }
  return FParamRef;
}

Variant TVARNEXParam::Value() const { return ParamRef()->FData; }

void TVARNEXParam::SetValue(const Variant& V) {
  TVARNEXParam* R = ParamRef();
  R->Bound = !V.IsEmpty();
  R->FNull = VarIsClear(V);
  if (R->FDataType == ftUnknown) R->FDataType = TypeOfVariant(V);
  R->FData = V;
}

TFieldType TVARNEXParam::DataType() const { return ParamRef()->FDataType; }

void TVARNEXParam::SetDataType(TFieldType T) {
  TVARNEXParam* R = ParamRef();
  R->FDataType = T;
  // No designer here: a new type always drops the value.
  R->FData = Variant();
  R->FNull = true;
}

bool TVARNEXParam::IsNull() const {
  const TVARNEXParam* R = ParamRef();
  return R->FNull || VarIsClear(R->FData);
}

void TVARNEXParam::Clear() {
  TVARNEXParam* R = ParamRef();
  R->FNull = true;
  R->FData = Variant();
}

void TVARNEXParam::SetTyped(TFieldType T, const Variant& V) {
  ParamRef()->FDataType = T;
  SetValue(V);
}

void TVARNEXParam::SetAsBoolean(bool V) { SetTyped(ftBoolean, Variant(V)); }
void TVARNEXParam::SetAsFloat(double V) { SetTyped(ftFloat, Variant(V)); }
void TVARNEXParam::SetAsCurrency(Currency V) { SetTyped(ftCurrency, Variant(V)); }
void TVARNEXParam::SetAsBCD(Currency V) { SetTyped(ftBCD, Variant(V)); }
void TVARNEXParam::SetAsInteger(std::int32_t V) { SetTyped(ftInteger, Variant(V)); }
void TVARNEXParam::SetAsSmallInt(std::int32_t V) { SetTyped(ftSmallint, Variant(V)); }
void TVARNEXParam::SetAsWord(std::int32_t V) { SetTyped(ftWord, Variant(V)); }
void TVARNEXParam::SetAsLargeInt(std::int64_t V) { SetTyped(ftLargeint, Variant(V)); }
void TVARNEXParam::SetAsString(const std::string& V) { SetTyped(ftString, Variant(V)); }
void TVARNEXParam::SetAsMemo(const std::string& V) { SetTyped(ftMemo, Variant(V)); }
void TVARNEXParam::SetAsBlob(const std::string& V) { SetTyped(ftBlob, Variant(V)); }
void TVARNEXParam::SetAsDateTime(TDateTime V) { SetTyped(ftDateTime, Variant::FromDate(V)); }
void TVARNEXParam::SetAsDate(TDateTime V) { SetTyped(ftDate, Variant::FromDate(V)); }
void TVARNEXParam::SetAsTime(TDateTime V) { SetTyped(ftTime, Variant::FromDate(V)); }
void TVARNEXParam::SetText(const std::string& V) { SetValue(Variant(V)); }

bool TVARNEXParam::AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
double TVARNEXParam::AsFloat() const { return IsNull() ? 0.0 : Value().AsDouble(); }
Currency TVARNEXParam::AsCurrency() const { return IsNull() ? Currency{} : Value().AsCurrency(); }
std::int32_t TVARNEXParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
std::int64_t TVARNEXParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
TDateTime TVARNEXParam::AsDateTime() const { return IsNull() ? 0.0 : Value().AsDateTime(); }

std::string TVARNEXParam::AsString() const {
  if (IsNull()) return {};
  const Variant V = Value();
  if (V.Type() == VarType::ByteArray) return BytesToText(V.AsBytes());
  if (DataType() == ftBoolean) return V.AsBoolean() ? "True" : "False";
  return V.AsString();
}

std::string TVARNEXParam::AsBlob() const {
  if (IsNull()) return {};
  const Variant V = Value();
  if (V.IsArray()) return BytesToText(V.AsBytes());
  return V.AsString();
}

void TVARNEXParam::TypeError(const char* Message) const {
  TVARNEXParams* P = Params();
  DatabaseErrorFmt(Message, {Name}, P ? P->Owner() : nullptr);
}

// The single-byte text of a text value: the layer's texts are UTF-8, the engine's
// Windows-1252. Blob bytes are passed as they are.
static std::string EngineText(const TVARNEXParam& P) {
  return P.DataType() == ftBlob || P.Value().IsArray() ? P.AsBlob() : Utf8ToAnsi(P.AsString());
}

// The time stamp of a date value; a value outside the years 1 to 9999 is refused.
TTimeStamp TVARNEXParam::CheckedTimeStamp(TDateTime Value) const {
  const double day = std::trunc(Value) + kDateDelta;
  if (!std::isfinite(Value) || day < FirstDay || day > LastDay) TypeError(SParamDateRange);
  return DateTimeToTimeStamp(Value);
}

int TVARNEXParam::GetDataSize() const {
  const TFieldType T = DataType();
  switch (T) {
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return static_cast<int>(sizeof(TBcd));
    case ftBytes: case ftVarBytes: {
      const Variant V = Value();
      return V.IsArray() ? static_cast<int>(V.Elements().size()) : 0;
    }
    case ftMemo: return static_cast<int>(EngineText(*this).size()) + 1;
    case ftUnknown: TypeError(SUnknownFieldType);
    default: break;
  }
  if (IsBlobType(T)) return static_cast<int>(AsBlob().size());
  if (IsTextType(T)) return static_cast<int>(EngineText(*this).size()) + 1;
  TypeError(SUnsupportedFieldType);
}

void TVARNEXParam::GetData(void* Buffer) const {
  const TFieldType T = DataType();
  auto* B = static_cast<std::uint8_t*>(Buffer);
  switch (T) {
    case ftSmallint: case ftWord: Put(B, static_cast<std::int16_t>(AsInteger())); return;
    case ftBoolean: Put(B, static_cast<std::int16_t>(AsBoolean() ? 1 : 0)); return;
    case ftInteger: case ftAutoInc: Put(B, AsInteger()); return;
    case ftDate: Put(B, CheckedTimeStamp(AsDateTime()).Date); return;
    case ftTime: Put(B, CheckedTimeStamp(AsDateTime()).Time); return;
    case ftFloat: case ftCurrency: Put(B, AsFloat()); return;
    case ftDateTime: Put(B, TimeStampToMSecs(CheckedTimeStamp(AsDateTime()))); return;
    case ftLargeint: Put(B, AsLargeInt()); return;
    case ftBCD: {
      TBcd Bcd;
      if (!CurrToBCD(AsCurrency(), Bcd, 32, 4)) DatabaseError(SBcdOverflow, Params() ? Params()->Owner() : nullptr);
      std::memcpy(B, &Bcd, sizeof Bcd);
      return;
    }
    case ftBytes: case ftVarBytes: {
      const Variant V = Value();
      if (!V.IsArray()) return;
      const std::vector<std::uint8_t> Bytes = V.AsBytes();
      if (!Bytes.empty()) std::memcpy(B, Bytes.data(), Bytes.size());
      return;
    }
    case ftUnknown: TypeError(SUnknownFieldType);
    default: break;
  }
  if (IsBlobType(T)) {
    const std::string Bytes = AsBlob();
    if (!Bytes.empty()) std::memcpy(B, Bytes.data(), Bytes.size());
    return;
  }
  if (IsTextType(T) || T == ftMemo) {
    const std::string Text = EngineText(*this);
    std::memcpy(B, Text.c_str(), Text.size() + 1);
    return;
  }
  TypeError(SUnsupportedFieldType);
}

void TVARNEXParam::SetData(const void* Buffer) {
  const TFieldType T = DataType();
  const auto* B = static_cast<const std::uint8_t*>(Buffer);
  const auto ZText = [&] { return std::string(reinterpret_cast<const char*>(B)); };
  switch (T) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid:
      SetValue(Variant(AnsiToUtf8(ZText())));
      return;
    case ftSmallint: SetAsSmallInt(Get<std::int16_t>(B)); return;
    case ftWord: SetAsWord(Get<std::uint16_t>(B)); return;
    case ftInteger: case ftAutoInc: SetAsInteger(Get<std::int32_t>(B)); ParamRef()->FDataType = T; return;
    case ftBoolean: SetAsBoolean(Get<std::int16_t>(B) != 0); return;
    case ftFloat: SetAsFloat(Get<double>(B)); return;
    case ftCurrency: SetAsCurrency(Currency::FromScaled(std::llround(Get<double>(B) * 10000.0))); return;
    case ftBCD: {
      TBcd Bcd;
      std::memcpy(&Bcd, B, sizeof Bcd);
      Currency C{};
      if (!BCDToCurr(Bcd, C)) C = Currency{};
      SetAsBCD(C);
      return;
    }
    case ftDate: {
      const auto day = Get<std::int32_t>(B);
      if (day < FirstDay || day > LastDay) TypeError(SParamDateRange);
      SetAsDate(TimeStampToDateTime(TTimeStamp{0, day}));
      return;
    }
    case ftTime: {
      const auto ms = Get<std::int32_t>(B);
      if (ms < 0 || ms >= kMSecsPerDay) TypeError(SParamDateRange);
      SetAsTime(TimeStampToDateTime(TTimeStamp{ms, kDateDelta}));
      return;
    }
    case ftDateTime: {
      const double ms = std::round(Get<double>(B));
      if (!std::isfinite(ms) || ms < FirstDay * kMSecsPerDay || ms >= (LastDay + 1) * kMSecsPerDay)
        TypeError(SParamDateRange);
      SetAsDateTime(TimeStampToDateTime(MSecsToTimeStamp(ms)));
      return;
    }
    case ftLargeint: SetAsLargeInt(Get<std::int64_t>(B)); return;
    case ftMemo: SetAsMemo(AnsiToUtf8(ZText())); return;
    case ftBytes: case ftVarBytes: return;
    case ftUnknown: TypeError(SUnknownFieldType);
    default: break;
  }
  if (IsBlobType(T)) {
    SetBlobData(B, static_cast<int>(std::strlen(reinterpret_cast<const char*>(B))));
    ParamRef()->FDataType = T;
    return;
  }
  TypeError(SUnsupportedFieldType);
}

void TVARNEXParam::SetBlobData(const void* Buffer, int Size) {
  SetAsBlob(Size > 0 ? std::string(static_cast<const char*>(Buffer), static_cast<std::size_t>(Size)) : std::string());
}

void TVARNEXParam::LoadFromStream(TStream& Stream, TFieldType BlobType) {
  Stream.Seek(0, TSeekOrigin::soBeginning);
  std::string Bytes(static_cast<std::size_t>(Stream.Size()), '\0');
  if (!Bytes.empty()) Stream.ReadBuffer(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
  SetTyped(BlobType, Variant(Bytes));
}

void TVARNEXParam::LoadFromFile(const std::string& FileName, TFieldType BlobType) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(Stream, BlobType);
}

void TVARNEXParam::SaveToStream(TStream& Stream) const {
  const std::string Bytes = AsBlob();
  Stream.Seek(0, TSeekOrigin::soBeginning);
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
}

void TVARNEXParam::SaveToFile(const std::string& FileName) const {
  TFileStream Stream(FileName, fmCreate);
  SaveToStream(Stream);
}

void TVARNEXParam::AssignFieldValue(const TField* Field, const Variant& V) {
  if (!Field) return;
  TFieldType T = Field->DataType();
  if (auto* S = dynamic_cast<const TStringField*>(Field); S && S->FixedChar) T = ftFixedChar;
  else if (T == ftMemo && Field->Size() > LongTextLength) T = ftString;
  ParamRef()->FDataType = T;
  if (VarIsClear(V)) Clear();
  else SetValue(V);
  ParamRef()->Bound = true;
}

void TVARNEXParam::AssignField(const TField* Field) {
  if (!Field) return;
  AssignFieldValue(Field, Field->Value());
  Name = Field->FieldName();
  if (auto* P = Params()) P->Update(nullptr);
}

void TVARNEXParam::Assign(const TPersistent* Source) {
  if (auto* P = dynamic_cast<const TVARNEXParam*>(Source)) {
    ParamRef()->FDataType = P->DataType();
    if (P->IsNull()) Clear();
    else SetValue(P->Value());
    Bound = P->Bound;
    Name = P->Name;
    return;
  }
  if (auto* P = dynamic_cast<const TParam*>(Source)) {
    ParamRef()->FDataType = P->DataType;
    if (P->IsNull()) Clear();
    else if (P->Value().IsArray()) SetValue(Variant(BytesToText(P->Value().AsBytes())));
    else SetValue(P->Value());
    Bound = P->Bound;
    Name = P->Name;
    return;
  }
  if (auto* F = dynamic_cast<const TField*>(Source)) {
    AssignField(F);
    return;
  }
  if (auto* S = dynamic_cast<const TStrings*>(Source)) {
    SetAsMemo(S->Text());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TVARNEXParam::AssignTo(TPersistent* Dest) const {
  if (auto* F = dynamic_cast<TField*>(Dest)) {
    F->SetValue(Value());
    return;
  }
  if (auto* P = dynamic_cast<TParam*>(Dest)) {
    TUpdateLock<TCollection> Lock(P->Collection());
    P->DataType = DataType();
    if (IsNull()) P->Clear();
    else P->SetValue(Value());
    P->Bound = Bound;
    P->Name = Name;
    return;
  }
  TCollectionItem::AssignTo(Dest);
}

bool TVARNEXParam::IsEqual(const TVARNEXParam& O) const {
  const Variant A = Value(), B = O.Value();
  return A.Type() == B.Type() && (A.IsEmpty() || A == B) && Name == O.Name &&
         DataType() == O.DataType() && IsNull() == O.IsNull() && Bound == O.Bound;
}

std::string TVARNEXParam::DisplayName() const {
  return Name.empty() ? TCollectionItem::DisplayName() : Name;
}

bool TVARNEXParam::IsLongText() const {
  const TFieldType T = DataType();
  if (T != ftString && T != ftFixedChar && T != ftWideString) return false;
  return !IsNull() && EngineText(*this).size() > static_cast<std::size_t>(LongTextLength);
}

void TVARNEXParam::EngineType(std::uint8_t& DataType_, std::uint8_t& SubType) const {
  const TFieldType T = DataType();
  FieldTypeToEngine(T, DataType_, SubType);
  if (IsBlobType(T) || T == ftMemo) DataType_ = 3;
  if (IsLongText()) {
    DataType_ = 3;
    SubType = 22;
  }
}

void TVARNEXParam::SetDataTypeFromEngine(std::uint8_t DataType_, std::uint8_t SubType) {
  TVARNEXFieldDefinition D{};
  D.DataType = DataType_;
  D.SubType = (DataType_ == 9 || DataType_ == 15) ? 0 : SubType;
  std::int32_t No;
  std::string Text;
  TFieldType T;
  std::uint16_t Size;
  bool Required;
  std::uint8_t Byte;
  ConvertFieldDefinition(D, No, Text, T, Size, Required, Text, Text, Text, Text, Byte, Byte);
  ParamRef()->FDataType = T;
}

// ---- TVARNEXParams

TVARNEXParam* TVARNEXParams::Items(int Index) const { return Item(Index)->ParamRef(); }

void TVARNEXParams::Update(TCollectionItem*) {
  // An item still being made is not a parameter yet: it has no cached reference.
  for (int i = 0; i < Count(); ++i)
    if (auto* P = dynamic_cast<TVARNEXParam*>(TCollection::Items(i))) P->FParamRef = nullptr;
}

TVARNEXParam* TVARNEXParams::CreateParam(TFieldType FldType, const std::string& ParamName) {
  TVARNEXParam* P = AddParam();
  P->Name = ParamName;
  Update(nullptr);
  P->SetDataType(FldType);
  return P;
}

TVARNEXParam* TVARNEXParams::FindParam(const std::string& Value) const {
  for (int i = 0; i < Count(); ++i)
    if (platform::SameName(Item(i)->Name, Value)) return Item(i);
  return nullptr;
}

TVARNEXParam* TVARNEXParams::ParamByName(const std::string& Value) const {
  if (TVARNEXParam* P = FindParam(Value)) return P;
  DatabaseErrorFmt(SParameterNotFound, {Value}, FOwner);
}

Variant TVARNEXParams::ParamValues(const std::string& ParamName) const {
  if (ParamName.find(';') == std::string::npos) return ParamByName(ParamName)->Value();
  std::vector<Variant> Values;
  for (const std::string& N : ExtractFieldNames(ParamName)) Values.push_back(ParamByName(N)->Value());
  return Variant::FromArray(std::move(Values));
}

void TVARNEXParams::SetParamValues(const std::string& ParamName, const Variant& Values) {
  if (ParamName.find(';') == std::string::npos) {
    ParamByName(ParamName)->SetValue(Values);
    return;
  }
  const std::vector<std::string> Names = ExtractFieldNames(ParamName);
  const std::vector<Variant> V = Values.Elements();
  for (std::size_t i = 0; i < Names.size(); ++i)
    ParamByName(Names[i])->SetValue(i < V.size() ? V[i] : Variant::Null());
}

void TVARNEXParams::AssignValues(const TVARNEXParams& Value) {
  for (int i = 0; i < Value.Count(); ++i)
    if (TVARNEXParam* P = FindParam(Value.Item(i)->Name)) P->Assign(Value.Item(i));
}

void TVARNEXParams::AssignValues(const TParams& Value) {
  for (int i = 0; i < Value.Count(); ++i)
    if (TVARNEXParam* P = FindParam(Value.Items(i)->Name)) P->Assign(Value.Items(i));
}

bool TVARNEXParams::IsEqual(const TVARNEXParams& Value) const {
  if (Count() != Value.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!Item(i)->IsEqual(*Value.Item(i))) return false;
  return true;
}

void TVARNEXParams::Assign(const TPersistent* Source) {
  if (auto* P = dynamic_cast<const TVARNEXParams*>(Source)) {
    TUpdateLock<TCollection> Lock(this);
    Clear();
    for (int i = 0; i < P->Count(); ++i) AddParam()->Assign(P->Item(i));
    Update(nullptr);
    return;
  }
  TCollection::Assign(Source);
}

void TVARNEXParams::AssignTo(TPersistent* Dest) const {
  if (auto* P = dynamic_cast<TVARNEXParams*>(Dest)) {
    P->Assign(this);
    return;
  }
  TCollection::AssignTo(Dest);
}

int TVARNEXParams::PackParams(TVARNEXPackedParams& Packed) const {
  Packed = TVARNEXPackedParams{};
  const int N = Count();
  if (N == 0) return 0;
  if (N > MaxPackedParams) DatabaseErrorFmt(STooManyParams, {std::to_string(N)}, FOwner);

  // Types, sizes and the record size first: nothing is written before all of them fit.
  struct Slot {
    std::uint8_t Type = 0, Sub = 0;
    std::uint16_t Size = 0;
    bool Blob = false;
  };
  std::vector<Slot> Slots(static_cast<std::size_t>(N));
  std::size_t RecordSize = 0;
  for (int i = 0; i < N; ++i) {
    const TVARNEXParam* P = Items(i);
    Slot& S = Slots[static_cast<std::size_t>(i)];
    P->EngineType(S.Type, S.Sub);
    if (S.Type == 0) DatabaseErrorFmt(SNoParameterType, {Item(i)->Name}, FOwner);
    S.Blob = S.Type == 3;
    const int Size = S.Blob ? 8 : P->GetDataSize();
    RecordSize += static_cast<std::size_t>(Size) + 1;
    if (RecordSize > 65535) DatabaseErrorFmt(SParamRecordTooLarge, {std::to_string(RecordSize)}, FOwner);
    S.Size = static_cast<std::uint16_t>(Size);
  }

  Packed.Definitions.assign(static_cast<std::size_t>(N), TVARNEXFieldDefinition{});
  Packed.Record.assign(RecordSize, 0);
  std::uint16_t Offset = 0;
  for (int i = 0; i < N; ++i) {
    const TVARNEXParam* P = Items(i);
    const Slot& S = Slots[static_cast<std::size_t>(i)];
    TVARNEXFieldDefinition& D = Packed.Definitions[static_cast<std::size_t>(i)];
    D.FieldNum = static_cast<std::uint16_t>(i + 1);
    D.FieldName.Set(Utf8ToAnsi(Item(i)->Name));
    D.DataType = S.Type;
    D.SubType = S.Sub;
    D.DataSize = S.Size;
    if (S.Type == 8) D.DataDecimals = 4;
    D.Offset = Offset;
    std::uint8_t* Value = Packed.Record.data() + Offset + 1;
    if (S.Blob) {
      if (!P->IsNull()) {
        const std::string Bytes = P->DataType() == ftBlob || IsBlobType(P->DataType()) ? P->AsBlob() : EngineText(*P);
        Packed.Blobs.emplace_back(Bytes.begin(), Bytes.end());
        Put(Value, static_cast<std::uint32_t>(Bytes.size()));
        Put(Value + 4, static_cast<std::uint32_t>(Packed.Blobs.size()));
      }
    } else {
      P->GetData(Value);
    }
    std::uint8_t Indicator = P->IsNull() ? 0 : 1;
    if (Indicator && S.Type == 1 && S.Sub != 31) {
      std::size_t Len = std::strlen(reinterpret_cast<char*>(Value));
      while (Len > 0 && Value[Len - 1] == ' ') Value[--Len] = 0;
      Indicator = Len > 0 ? 1 : 0;
    }
    Packed.Record[Offset] = Indicator;
    Offset = static_cast<std::uint16_t>(Offset + S.Size + 1);
  }
  return N;
}

void TVARNEXParams::UnpackParams(int N, const TVARNEXFieldDefinition* Definitions, const std::uint8_t* Record,
                                 std::size_t RecordSize, bool AssignValues_,
                                 const std::vector<std::vector<std::uint8_t>>* Blobs) {
  if (N < 0 || N > MaxPackedParams) DatabaseErrorFmt(STooManyParams, {std::to_string(N)}, FOwner);
  if (AssignValues_) Clear();
  for (int i = 0; i < N; ++i) {
    const TVARNEXFieldDefinition& D = Definitions[i];
    TVARNEXParam* P = i < Count() ? Items(i) : nullptr;
    if (!P) {
      P = AddParam();
      P->Name = AnsiToUtf8(D.FieldName.Get());
      Update(nullptr);
    }
    P->SetDataTypeFromEngine(D.DataType, D.SubType);
    if (!AssignValues_) continue;
    const std::size_t end = std::size_t{D.Offset} + 1 + D.DataSize;
    if (end > RecordSize) DatabaseErrorFmt(SParamOutsideRecord, {P->Name}, FOwner);
    if (Record[D.Offset] == 0) {
      P->Clear();
      continue;
    }
    // The value in a zero-padded copy: every reader stays inside it and texts end in it.
    std::vector<std::uint8_t> value(std::max<std::size_t>(D.DataSize, sizeof(TBcd)) + 1, 0);
    std::memcpy(value.data(), Record + D.Offset + 1, D.DataSize);
    if (IsBlobType(P->DataType()) || D.DataType == 3) {
      const auto Length = Get<std::uint32_t>(value.data());
      const auto Handle = Get<std::uint32_t>(value.data() + 4);
      if (!Blobs || Handle == 0 || Handle > Blobs->size() || (*Blobs)[Handle - 1].size() < Length)
        DatabaseErrorFmt(SParamOutsideRecord, {P->Name}, FOwner);
      const std::vector<std::uint8_t>& Bytes = (*Blobs)[Handle - 1];
      if (P->DataType() == ftMemo) P->SetAsMemo(AnsiToUtf8(std::string(Bytes.begin(), Bytes.begin() + Length)));
      else P->SetBlobData(Bytes.data(), static_cast<int>(Length));
    } else {
      P->SetData(value.data());
    }
  }
}

}  // namespace varnex

// ---- Scanning SQL text for named parameters -----------------------------------------------
namespace varnex {

namespace {

bool IsNameChar(char C) {
  const auto c = static_cast<unsigned char>(C);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == 33 ||
         c == 36 || c == 64 || (c >= 128 && c <= 254);
}

platform::db::TFieldType ParamTypeOfWord(std::string Word) {
  using namespace platform::db;
  for (char& c : Word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, TFieldType> Types[] = {
      {"SMALLINT", ftSmallint}, {"WORD", ftWord},         {"INTEGER", ftInteger},     {"INT", ftInteger},
      {"LARGEINT", ftLargeint}, {"AUTOINC", ftAutoInc},   {"DECIMAL", ftBCD},         {"NUMERIC", ftBCD},
      {"FLOAT", ftFloat},       {"MONEY", ftCurrency},    {"CHARACTER", ftFixedChar}, {"CHAR", ftFixedChar},
      {"VARCHAR", ftString},    {"WIDECHAR", ftWideString}, {"GUID", ftGuid},       {"BYTES", ftBytes},
      {"BINARY", ftBytes},      {"VARBYTES", ftVarBytes}, {"VARBINARY", ftVarBytes},  {"DATE", ftDate},
      {"TIME", ftTime},         {"TIMESTAMP", ftDateTime}, {"BOOLEAN", ftBoolean},    {"BOOL", ftBoolean},
      {"BIT", ftBoolean},       {"LONGVARBINARY", ftBlob}, {"BLOB", ftBlob},          {"LONGVARCHAR", ftMemo},
      {"MEMO", ftMemo},         {"GRAPHIC", ftGraphic}};
  for (const auto& [word, type] : Types)
    if (Word == word) return type;
  return ftUnknown;
}

}  // namespace

void ParseSQL(TVARNEXParams& Params, const std::string& SQL, int& Pos, std::string& Text, bool CreateParams,
              int& LastColumn, int& LastLine, int& Column, int& Line) {
  if (CreateParams) Params.Clear();
  LastLine = Line;
  LastColumn = Column;
  const std::size_t n = SQL.size();
  std::size_t p = Pos > 0 ? static_cast<std::size_t>(Pos - 1) : 0;
  std::size_t lineStart = p;
  Text.clear();
  auto at = [&](std::size_t i) { return i < n ? SQL[i] : '\0'; };
  // Blanks and comments; false at the end of the text.
  auto skipBlanks = [&]() {
    while (p < n) {
      const char c = SQL[p];
      if (static_cast<unsigned char>(c) <= 32) {
        Text += c;
        ++p;
        if (c == '\r' && at(p) == '\n') Text += SQL[p++];
        if (c == '\r' || c == '\n') {
          ++Line;
          lineStart = p;
        }
      } else if (c == '-' && at(p + 1) == '-') {
        const std::size_t e = SQL.find_first_of("\r\n", p);
        const std::size_t end = e == std::string::npos ? n : e;
        Text.append(SQL, p, end - p);
        p = end;
      } else if (c == '/' && at(p + 1) == '*') {
        Text += "/*";
        p += 2;
        while (p < n && !(SQL[p] == '*' && at(p + 1) == '/')) {
          const char b = SQL[p++];
          if (b == '\r' && at(p) == '\n') ++p;
          if (b == '\r' || b == '\n') {
            ++Line;
            lineStart = p;
          }
        }
        if (p < n) {
          Text += "*/";
          p += 2;
        }
      } else {
        break;
      }
    }
    return p < n;
  };
  while (p < n) {
    if (!skipBlanks()) break;
    const char c = SQL[p];
    if (c == '\'' || c == '"') {
      Text += SQL[p++];
      while (p < n) {
        Text += SQL[p];
        if (SQL[p++] != c) continue;
        if (at(p) != c) break;
        Text += SQL[p++];
      }
    } else if (c == '[') {
      const std::size_t e = SQL.find(']', p);
      const std::size_t end = e == std::string::npos ? n : e + 1;
      Text.append(SQL, p, end - p);
      p = end;
    } else if (c == ';') {
      ++p;
      skipBlanks();
      break;
    } else if (c == ':') {
      ++p;
      std::string name;
      if (at(p) == '"') {
        for (++p; p < n; ++p) {
          if (SQL[p] != '"') {
            name += SQL[p];
          } else if (at(p + 1) == '"') {
            name += '"';
            ++p;
          } else {
            ++p;
            break;
          }
        }
      } else if (at(p) == '[') {
        const std::size_t e = SQL.find(']', p + 1);
        const std::size_t end = e == std::string::npos ? n : e;
        name.assign(SQL, p + 1, end - p - 1);
        p = end < n ? end + 1 : n;
      } else {
        while (p < n && IsNameChar(SQL[p])) name += SQL[p++];
      }
      std::string typeWord;
      if (at(p) == ':' && at(p + 1) == ':') {
        p += 2;
        while (p < n && IsNameChar(SQL[p])) typeWord += SQL[p++];
      }
      if (CreateParams && !name.empty()) Params.CreateParam(ParamTypeOfWord(typeWord), name);
      Text += '?';
    } else {
      Text += SQL[p++];
    }
  }
  Pos = static_cast<int>(p) + 1;
  Column = static_cast<int>(p - lineStart) + 1;
}

}  // namespace varnex
