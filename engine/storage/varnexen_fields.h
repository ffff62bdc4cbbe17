// The field definition record of the table files and the helpers that derive its stored sizes,
// write its key bytes and check its literal texts.
//
// TVARNEXFieldDefinition (768 bytes, little-endian, no alignment). "stored" fields are kept in
// the data file; the others are zero there:
//
// | offset | size | field               | stored |
// |--------|------|---------------------|--------|
// |   0    |   2  | FieldNum            | yes    |
// |   2    |  61  | FieldName           | yes    |  length byte + up to 60 characters
// |  63    | 101  | Description         | yes    |
// | 164    |   1  | DataType            | yes    |
// | 165    |   1  | SubType             | yes    |
// | 166    |   2  | Length              | yes    |
// | 168    |   1  | Decimals            | yes    |
// | 169    |   2  | DataSize            | yes    |
// | 171    |   1  | DataDecimals        | yes    |
// | 172    |   2  | Offset              | yes    |  null flag of the field in the record
// | 174    |   1  | Required            | yes    |
// | 175    |   1  | CharCase            | yes    |  0 as entered, 1 lower, 2 upper
// | 176    | 101  | Minimum             | yes    |
// | 277    | 101  | Maximum             | yes    |
// | 378    | 101  | Default             | yes    |
// | 479    |   1  | Compression         | yes    |
// | 480    |   1  | ExpressionField     | no     |
// | 481    |   4  | ExpressionTokens    | no     |  reserved bytes; the parsed tree is kept apart
// | 485    |   1  | Hidden              | yes    |
// | 486    | 101  | FieldOrigin         | no     |
// | 587    |   2  | OriginFieldNum      | no     |
// | 589    |   2  | FieldPos            | no     |
// | 591    | 101  | FieldDatabaseOrigin | no     |
// | 692    |  76  | EmptySpace          | no     |
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace varnex {

class TVARNEXCursorServices;

#pragma pack(push, 1)
// A length-prefixed 8-bit text of at most N characters (a plain byte image: {} zeroes it).
template <std::size_t N>
struct TVARNEXShortString {
  std::uint8_t Len;
  char Text[N];

  std::string Get() const { return std::string(Text, Len > N ? N : Len); }
  // Cuts to N characters; the rest of the text bytes are zeroed.
  void Set(std::string_view Value) {
    std::size_t n = Value.size() > N ? N : Value.size();
    std::memset(Text, 0, N);
    std::memcpy(Text, Value.data(), n);
    Len = static_cast<std::uint8_t>(n);
  }
};

struct TVARNEXFieldDefinition {
  std::uint16_t FieldNum;
  TVARNEXShortString<60> FieldName;
  TVARNEXShortString<100> Description;
  std::uint8_t DataType;
  std::uint8_t SubType;
  std::uint16_t Length;
  std::uint8_t Decimals;
  std::uint16_t DataSize;
  std::uint8_t DataDecimals;
  std::uint16_t Offset;
  std::uint8_t Required;
  std::uint8_t CharCase;
  TVARNEXShortString<100> Minimum;
  TVARNEXShortString<100> Maximum;
  TVARNEXShortString<100> Default;
  std::uint8_t Compression;
  std::uint8_t ExpressionField;
  std::uint8_t ExpressionTokens[4];
  std::uint8_t Hidden;
  TVARNEXShortString<100> FieldOrigin;
  std::uint16_t OriginFieldNum;
  std::uint16_t FieldPos;
  TVARNEXShortString<100> FieldDatabaseOrigin;
  std::uint8_t EmptySpace[76];
};
#pragma pack(pop)
static_assert(sizeof(TVARNEXFieldDefinition) == 768);
static_assert(offsetof(TVARNEXFieldDefinition, DataType) == 164);
static_assert(offsetof(TVARNEXFieldDefinition, Offset) == 172);
static_assert(offsetof(TVARNEXFieldDefinition, Compression) == 479);
static_assert(offsetof(TVARNEXFieldDefinition, Hidden) == 485);
static_assert(offsetof(TVARNEXFieldDefinition, FieldDatabaseOrigin) == 591);

// A zeroed definition.
inline TVARNEXFieldDefinition EmptyFieldDefinition() { return TVARNEXFieldDefinition{}; }

// Field numbers of the pseudo fields every table has.
inline constexpr std::uint16_t RecordIDFieldNum = 65535;
inline constexpr std::uint16_t RecordHashFieldNum = 65534;

// DataSize from DataType, SubType and Length:
// string Length + 1 (wide 2 x Length + 1); date, integer, time 4; blob, float, timestamp,
// largeint 8; boolean, smallint, word 2; BCD 34; any other Length.
void SetFieldDataSize(TVARNEXFieldDefinition& FieldDefinition);
// DataDecimals := Decimals.
void SetFieldDataDecimals(TVARNEXFieldDefinition& FieldDefinition);
// Value size of a type when no length is declared (0 for an unknown type).
std::uint16_t GetDefaultDataSize(std::uint8_t DataType, std::uint8_t SubType);
// Key bytes after the null flag: 8 for a BCD field, else DataSize.
std::uint16_t GetFieldKeySize(const TVARNEXFieldDefinition& FieldDefinition);

// ---- Definition generations ----
// A new value, never given before in this process (never 0), for an index or data file whose
// definitions were (or may have been) changed.
std::uint64_t NewDefinitionGeneration();
// Writes the key bytes of a stored value (DataSize bytes at Value) at KeyPosition + 1; the
// caller sets the null flag at KeyPosition. GetFieldKeySize bytes are written. A string is
// copied up to its terminator but never beyond DataSize - 1 characters, the rest zeroed, and
// upper-cased by the locale when CaseInsensitive. A BCD value outside the currency range gives
// the smallest or largest key of its sign.
void PutFieldKeyValue(const TVARNEXFieldDefinition& FieldDefinition, const void* Value,
                      std::uint8_t* KeyPosition, std::uint32_t LocaleID, bool CaseInsensitive);
// True when Text is acceptable as a literal of the type (defaults, minimum and maximum).
bool IsValidFieldValueText(std::string_view Text, std::uint8_t DataType);
// Orders a filter's key entry against a key by the cursor's key comparison over its key
// size: -1, 0 or 1.
int CompareFilterKey(TVARNEXCursorServices& Cursor, const void* A, const void* B);

}  // namespace varnex
