// Values of the data-access layer: currency, date-time, BCD, the text boundary to the
// engine's Windows-1252 bytes, and variants.
//
// Forms:
//   TDateTime  double, days since 30 December 1899 (fraction: time of day).
//   Currency   signed 64-bit integer in ten-thousandths.
//   TTimeStamp the engine's stored date and time: Date = day number (1 January of year 1 is
//              day 1), Time = milliseconds of the day.
//   TBcd       the 34-byte BCD record: precision, sign bit 7 and decimals bits 0-5, then 32
//              bytes of packed digits, high nibble first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/db/sysutils.h"

namespace platform::db {

using TDateTime = double;

struct Currency {
  int64_t scaled = 0;  // value x 10000
  static constexpr Currency FromScaled(int64_t v) { return Currency{v}; }
  friend constexpr bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
};

// Days from 1 January of year 1 (day 1) to 30 December 1899.
inline constexpr int32_t kDateDelta = 693594;
inline constexpr int32_t kMSecsPerDay = 86400000;

struct TTimeStamp {
  int32_t Time = 0;  // ms of the day
  int32_t Date = 0;  // day number, 1 January 0001 = 1
};
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// The engine's timestamp: Date x 86400000 + Time.
double TimeStampToMSecs(const TTimeStamp& ts);
TTimeStamp MSecsToTimeStamp(double msecs);

// Calendar parts; Encode* raise EConvertError for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

// How numbers and dates appear as text. Defaults: "." decimals, "dd.mm.yyyy" dates and
// "hh:nn:ss" times (date separator ".", time separator ":"). One setting for the process:
// change it at start-up, before other threads convert values.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '.';
  char TimeSeparator = ':';
};
TFormatSettings& FormatSettings();

std::string FloatToStr(double value);
double StrToFloat(std::string_view text);  // EConvertError when not a number
std::string CurrToStr(Currency value);
Currency StrToCurr(std::string_view text);
std::string DateTimeToStr(TDateTime value);  // the time is left out when it is midnight
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
// "d.m.yyyy", "d.m.yyyy h:n[:s]" or "h:n[:s]"; EConvertError for anything else.
TDateTime StrToDateTime(std::string_view text);
Currency DoubleToCurr(double value);  // EConvertError when out of range
double CurrToDouble(Currency value);

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);
// The currency as a BCD record of the given precision and decimals (digits beyond the
// decimals are rounded); false when the value does not fit.
bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);
// The BCD record as currency (rounded to four decimals); a record of precision 0 is zero.
// False when the value does not fit or the record is malformed.
bool BCDToCurr(const TBcd& bcd, Currency& value);

// The boundary to engine text. Engine bytes are Windows-1252; the layer's text is UTF-8.
std::string AnsiToUtf8(std::string_view bytes);
// Raises EConvertError naming the text when a character is not in Windows-1252.
std::string Utf8ToAnsi(std::string_view text);

enum class VarType : uint8_t {
  Empty,  // unassigned
  Null,
  SmallInt,
  Integer,
  Word,
  Byte,
  Int64,
  Double,
  Currency,
  Date,
  Boolean,
  String,
  ByteArray,  // array of bytes
  Array,      // array of variants
};
const char* VarTypeName(VarType type);

// A value with its type. Unassigned (Empty), Null and the empty string are three values.
// Conversions follow the platform: Empty reads as 0, false or ""; Null and impossible
// conversions raise EConvertError; numbers round half to even into integers.
class Variant {
 public:
  Variant() = default;
  Variant(int16_t v) : type_(VarType::SmallInt), value_(int64_t{v}) {}
  Variant(int32_t v) : type_(VarType::Integer), value_(int64_t{v}) {}
  Variant(uint16_t v) : type_(VarType::Word), value_(int64_t{v}) {}
  Variant(uint8_t v) : type_(VarType::Byte), value_(int64_t{v}) {}
  Variant(int64_t v) : type_(VarType::Int64), value_(v) {}
  Variant(double v) : type_(VarType::Double), value_(v) {}
  Variant(Currency v) : type_(VarType::Currency), value_(v.scaled) {}
  Variant(bool v) : type_(VarType::Boolean), value_(int64_t{v}) {}
  Variant(std::string v) : type_(VarType::String), value_(std::move(v)) {}
  Variant(const char* v) : Variant(std::string(v)) {}
  static Variant Null();
  static Variant FromDate(TDateTime v);
  static Variant FromBytes(std::vector<uint8_t> bytes);
  static Variant FromArray(std::vector<Variant> items);

  VarType Type() const { return type_; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsArray() const { return type_ == VarType::Array || type_ == VarType::ByteArray; }

  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsString() const;
  std::vector<uint8_t> AsBytes() const;
  // Elements of an array (a byte array gives Byte variants); EConvertError otherwise.
  std::vector<Variant> Elements() const;
  // This value as the given type (EConvertError when it cannot be made).
  Variant ConvertTo(VarType type) const;

  // Same type and value.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  int64_t ToInt64(VarType to) const;
  [[noreturn]] void CastError(VarType to) const;
  [[noreturn]] void Overflow(VarType to) const;
  VarType type_ = VarType::Empty;
  std::variant<std::monostate, int64_t, double, std::string, std::vector<uint8_t>,
               std::vector<Variant>>
      value_;
};

// The text of a value; Null and Empty give "".
std::string VarToStr(const Variant& v);
// Null or Empty.
bool VarIsClear(const Variant& v);

}  // namespace platform::db
