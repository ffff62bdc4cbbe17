// TVARNEXParams / TVARNEXParam: named, typed values for statements, custom functions and
// server procedures, and their packed form for the engine.
//
// Parameters of one name share one value: Value, DataType and Items(i) go through ParamRef,
// the first parameter of that name in the collection.
//
// Packed form (PackParams): one 768-byte field definition per parameter and one record
// buffer; each parameter has, at its Offset, an indicator byte (1 value, 0 null) and then
// DataSize bytes. A blob-typed parameter (blob types, and text longer than 512 characters)
// has DataSize 8: a 32-bit length and a 32-bit blob handle, the 1-based position of its bytes
// in Blobs (0 when null); addresses do not fit 32 bits here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/varnexen_fields.h"
#include "platform/db/classes.h"
#include "platform/db/params.h"
#include "platform/db/variants.h"

namespace platform::db {
class TField;
}

namespace varnex {

// The most parameters one packed record describes.
inline constexpr int MaxPackedParams = 1024;
inline constexpr const char* SNoParameterType = "No parameter type for parameter '%s'";
inline constexpr const char* STooManyParams = "Too many parameters (%s), at most 1024 are allowed";
inline constexpr const char* SParamDateRange = "The date or time of parameter '%s' is out of range";
inline constexpr const char* SParamOutsideRecord = "The value of parameter '%s' lies outside the parameter record";
inline constexpr const char* SParamRecordTooLarge =
    "The parameter values need %s bytes, more than the 65535 bytes a parameter record can hold";

class TVARNEXParams;

class TVARNEXParam : public platform::db::TCollectionItem {
 public:
  explicit TVARNEXParam(platform::db::TCollection* Collection);
  const char* ClassName() const override { return "TVARNEXParam"; }

  std::string Name;
  bool Bound = false;

  TVARNEXParam* ParamRef() const;
  platform::db::Variant Value() const;
  void SetValue(const platform::db::Variant& V);
  platform::db::TFieldType DataType() const;
  // At run time giving a type drops the value.
  void SetDataType(platform::db::TFieldType T);
  bool IsNull() const;
  void Clear();

  bool AsBoolean() const;
  void SetAsBoolean(bool V);
  double AsFloat() const;
  void SetAsFloat(double V);
  platform::db::Currency AsCurrency() const;
  void SetAsCurrency(platform::db::Currency V);
  platform::db::Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(platform::db::Currency V);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t V);
  std::int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(std::int32_t V);
  std::int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(std::int32_t V);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t V);
  std::string AsString() const;
  void SetAsString(const std::string& V);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& V);
  // Single-byte text of the value.
  std::string AsBlob() const;
  void SetAsBlob(const std::string& V);
  platform::db::TDateTime AsDateTime() const;
  void SetAsDateTime(platform::db::TDateTime V);
  platform::db::TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(platform::db::TDateTime V);
  platform::db::TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(platform::db::TDateTime V);
  std::string Text() const { return AsString(); }
  void SetText(const std::string& V);

  // The storage format of the value (little-endian).
  int GetDataSize() const;
  void GetData(void* Buffer) const;
  void SetData(const void* Buffer);
  void SetBlobData(const void* Buffer, int Size);

  void LoadFromStream(platform::db::TStream& Stream, platform::db::TFieldType BlobType);
  void LoadFromFile(const std::string& FileName, platform::db::TFieldType BlobType);
  void SaveToStream(platform::db::TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;

  void AssignField(const platform::db::TField* Field);
  void AssignFieldValue(const platform::db::TField* Field, const platform::db::Variant& V);
  void Assign(const platform::db::TPersistent* Source) override;
  void AssignTo(platform::db::TPersistent* Dest) const override;
  bool IsEqual(const TVARNEXParam& Other) const;
  std::string DisplayName() const override;

  // Engine data type and subtype of the value as packed.
  void EngineType(std::uint8_t& DataType, std::uint8_t& SubType) const;
  // The type from a definition's engine data type and subtype, the value kept.
  void SetDataTypeFromEngine(std::uint8_t DataType, std::uint8_t SubType);

 private:
  friend class TVARNEXParams;
  TVARNEXParams* Params() const;
  void SetTyped(platform::db::TFieldType T, const platform::db::Variant& V);
  [[noreturn]] void TypeError(const char* Message) const;
  platform::db::TTimeStamp CheckedTimeStamp(platform::db::TDateTime Value) const;
  bool IsLongText() const;

  mutable TVARNEXParam* FParamRef = nullptr;
  platform::db::Variant FData;
  bool FNull = true;
  platform::db::TFieldType FDataType = platform::db::ftUnknown;
};

// A packed collection: definitions, the record buffer and the bytes of blob parameters.
struct TVARNEXPackedParams {
  std::vector<TVARNEXFieldDefinition> Definitions;
  std::vector<std::uint8_t> Record;
  std::vector<std::vector<std::uint8_t>> Blobs;
};

class TVARNEXParams : public platform::db::TCollection {
 public:
  explicit TVARNEXParams(platform::db::TComponent* Owner = nullptr) : FOwner(Owner) {}
  const char* ClassName() const override { return "TVARNEXParams"; }
  platform::db::TPersistent* GetOwner() const override { return FOwner; }
  platform::db::TComponent* Owner() const { return FOwner; }

  // The item resolved through its ParamRef.
  TVARNEXParam* Items(int Index) const;
  // The item itself.
  TVARNEXParam* Item(int Index) const {
    return static_cast<TVARNEXParam*>(platform::db::TCollection::Items(Index));
  }
  TVARNEXParam* AddParam() { return static_cast<TVARNEXParam*>(Add()); }
  TVARNEXParam* CreateParam(platform::db::TFieldType FldType, const std::string& ParamName);
  TVARNEXParam* FindParam(const std::string& Value) const;
  // Raises "Parameter '%s' nicht gefunden" naming Owner.
  TVARNEXParam* ParamByName(const std::string& Value) const;
  platform::db::Variant ParamValues(const std::string& ParamName) const;
  void SetParamValues(const std::string& ParamName, const platform::db::Variant& Values);
  void AssignValues(const TVARNEXParams& Value);
  void AssignValues(const platform::db::TParams& Value);
  bool IsEqual(const TVARNEXParams& Value) const;
  void Assign(const platform::db::TPersistent* Source) override;
  void AssignTo(platform::db::TPersistent* Dest) const override;

  // The count; limits are checked before anything is written.
  int PackParams(TVARNEXPackedParams& Packed) const;
  // Received definitions and values (RecordSize bytes at Record); Blobs resolve the handles of
  // blob parameters. A value outside the record, a handle outside Blobs or more than 1024
  // definitions are refused.
  void UnpackParams(int Count, const TVARNEXFieldDefinition* Definitions, const std::uint8_t* Record,
                    std::size_t RecordSize, bool AssignValues,
                    const std::vector<std::vector<std::uint8_t>>* Blobs = nullptr);
  void UnpackParams(const TVARNEXPackedParams& Packed, bool AssignValues) {
    UnpackParams(static_cast<int>(Packed.Definitions.size()), Packed.Definitions.data(), Packed.Record.data(),
                 Packed.Record.size(), AssignValues, &Packed.Blobs);
  }

 protected:
  friend class TVARNEXParam;
  platform::db::TCollectionItem* NewItem() override { return new TVARNEXParam(this); }
  void Update(platform::db::TCollectionItem* Item) override;

 private:
  platform::db::TComponent* FOwner;
};

}  // namespace varnex

// ---- Scanning SQL text for named parameters -----------------------------------------------
namespace varnex {

// One statement of SQL from Pos (1-based): Text gets the statement with "?" for each ":name"
// (the ";" that ends it dropped, the blanks and comments after it kept); Pos moves past it.
// With CreateParams, Params is cleared and gets one parameter per placeholder in order
// (":name::TYPE" gives the type). LastLine/LastColumn take Line/Column as they were; Line and
// Column follow the scan.
void ParseSQL(TVARNEXParams& Params, const std::string& SQL, int& Pos, std::string& Text, bool CreateParams,
              int& LastColumn, int& LastLine, int& Column, int& Line);

}  // namespace varnex
