#include "platform/db/variants.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/civil.h"
#include "platform/codepage.h"
#include "platform/db/dbconsts.h"
#include "platform/db/sysutils.h"
#include "platform/text.h"

namespace platform::db {
namespace {

// DaysFromCivil counts from 1970; the day number of 1 January 1970.
constexpr int64_t kUnixDay = kDateDelta + 25569;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ParseInt64(std::string_view s, int64_t& out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseDouble(std::string_view s, double& out) {
  s = Trim(s);
  if (s.empty()) return false;
  std::string t(s);
  char sep = FormatSettings().DecimalSeparator;
  for (char& c : t) {
    if (c == sep)
      c = '.';
    else if (c == '.' && sep != '.')
      return false;
  }
  if (t.front() == '+') t.erase(0, 1);
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

std::string WithSeparator(std::string s) {
  char sep = FormatSettings().DecimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Round half to even into int64; false when out of range.
bool RoundToInt64(double v, int64_t& out) {
  if (!std::isfinite(v)) return false;
  double r = std::nearbyint(v);
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(r);
  return true;
}

int64_t RoundScaled(int64_t scaled) {  // currency to whole units, half to even
  int64_t q = scaled / 10000, r = scaled % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

}  // namespace

// ---- date and time

namespace {

// Day counts a time stamp can hold; beyond them (or NaN) the conversion would be undefined.
bool FitsTimeStampDays(double days) {
  return std::isfinite(days) && days >= -2147483647.0 + kDateDelta && days <= 2147483646.0 - kDateDelta;
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  if (!FitsTimeStampDays(value)) throw EConvertError(SDateEncodeError);
  double days = std::trunc(value);
  double frac = std::fabs(value - days);
  int64_t ms = std::llround(frac * kMSecsPerDay);
  TTimeStamp ts;
  if (ms >= kMSecsPerDay) {  // rounding reached the next day
    ms -= kMSecsPerDay;
    days += value < 0 ? -1 : 1;
  }
  ts.Date = static_cast<int32_t>(days) + kDateDelta;
  ts.Time = static_cast<int32_t>(ms);
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  double days = static_cast<double>(ts.Date) - kDateDelta;
  double frac = static_cast<double>(ts.Time) / kMSecsPerDay;
  return days < 0 ? days - frac : days + frac;
}

double TimeStampToMSecs(const TTimeStamp& ts) {
  return static_cast<double>(ts.Date) * kMSecsPerDay + ts.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  TTimeStamp ts;
  double days = std::floor(msecs / kMSecsPerDay);
  if (!FitsTimeStampDays(days)) throw EConvertError(SDateEncodeError);
  ts.Date = static_cast<int32_t>(days);
  ts.Time = static_cast<int32_t>(msecs - days * kMSecsPerDay);
  return ts;
}

TDateTime EncodeDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && leap))
    throw EConvertError(SDateEncodeError);
  return static_cast<double>(DaysFromCivil(year, month, day) + kUnixDay - kDateDelta);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    throw EConvertError(SDateEncodeError);
  return ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  TTimeStamp ts = DateTimeToTimeStamp(value);
  CivilDate c = CivilFromDays(int64_t{ts.Date} - kUnixDay);
  year = static_cast<int>(c.year);
  month = c.month;
  day = c.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t ms = DateTimeToTimeStamp(value).Time;
  hour = ms / 3600000;
  minute = ms / 60000 % 60;
  second = ms / 1000 % 60;
  msec = ms % 1000;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

std::string FloatToStr(double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return WithSeparator(buf);
}

double StrToFloat(std::string_view text) {
  double v;
  if (!ParseDouble(text, v)) throw EConvertError(Format("'%s' ist kein gültiger Gleitkommawert", {text}));
  return v;
}

std::string CurrToStr(Currency value) {
  int64_t v = value.scaled;
  bool neg = v < 0;
  uint64_t a = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string s = std::to_string(a / 10000);
  uint64_t frac = a % 10000;
  if (frac) {
    std::string f = std::to_string(frac + 10000).substr(1);
    while (f.back() == '0') f.pop_back();
    s += '.' + f;
  }
  return WithSeparator((neg ? "-" : "") + s);
}

Currency DoubleToCurr(double value) {
  int64_t scaled;
  if (!RoundToInt64(value * 10000.0, scaled))
    throw EConvertError(Format(SVarOverflow, {"Double", "Currency"}));
  return Currency{scaled};
}

double CurrToDouble(Currency value) { return static_cast<double>(value.scaled) / 10000.0; }

Currency StrToCurr(std::string_view text) {
  std::string_view s = Trim(text);
  char sep = FormatSettings().DecimalSeparator;
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  size_t dot = s.find(sep);
  std::string_view whole = s.substr(0, dot), frac = dot == s.npos ? "" : s.substr(dot + 1);
  auto digits = [](std::string_view d) {
    for (char c : d)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if ((whole.empty() && frac.empty()) || !digits(whole) || !digits(frac))
    throw EConvertError(Format("'%s' ist kein gültiger Währungswert", {text}));
  // Exact decimal arithmetic: no binary rounding of "0.1".
  __int128 v = 0;
  for (char c : whole) {
    v = v * 10 + (c - '0');
    if (v > (__int128{1} << 80)) throw EConvertError(Format(SVarOverflow, {"String", "Currency"}));
  }
  int64_t f = 0;
  for (size_t i = 0; i < 4; ++i) f = f * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  v = v * 10000 + f;
  if (frac.size() > 4 && (frac[4] > '5' || (frac[4] == '5' && ((v & 1) || frac.find_first_not_of('0', 5) != frac.npos))))
    ++v;
  if (neg) v = -v;
  if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
    throw EConvertError(Format(SVarOverflow, {"String", "Currency"}));
  return Currency{static_cast<int64_t>(v)};
}

std::string DateToStr(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  char sep = FormatSettings().DateSeparator;
  return TwoDigits(d) + sep + TwoDigits(m) + sep + std::to_string(y);
}

std::string TimeToStr(TDateTime value) {
  int h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  char sep = FormatSettings().TimeSeparator;
  return TwoDigits(h) + sep + TwoDigits(n) + sep + TwoDigits(s);
}

std::string DateTimeToStr(TDateTime value) {
  if (DateTimeToTimeStamp(value).Time == 0) return DateToStr(value);
  return DateToStr(value) + ' ' + TimeToStr(value);
}

TDateTime StrToDateTime(std::string_view text) {
  auto fail = [&]() -> TDateTime { throw EConvertError(Format(SInvalidDate, {text})); };
  std::string_view s = Trim(text);
  auto numbers = [](std::string_view part, char sep, int out[3]) {
    int n = 0;
    while (!part.empty() && n < 3) {
      size_t p = part.find(sep);
      std::string_view num = part.substr(0, p);
      int64_t v;
      if (num.empty() || num.size() > 4 || !ParseInt64(num, v) || v < 0) return 0;
      out[n++] = static_cast<int>(v);
      if (p == part.npos) return n;
      part.remove_prefix(p + 1);
    }
    return part.empty() ? n : 0;
  };
  const TFormatSettings& fs = FormatSettings();
  std::string_view date_part = s, time_part;
  size_t space = s.find(' ');
  if (space != s.npos) {
    date_part = s.substr(0, space);
    time_part = Trim(s.substr(space + 1));
  } else if (s.find(fs.TimeSeparator) != s.npos && s.find(fs.DateSeparator) == s.npos) {
    date_part = {};
    time_part = s;
  }
  double result = 0;
  if (!date_part.empty()) {
    int d[3];
    if (numbers(date_part, fs.DateSeparator, d) != 3) return fail();
    try {
      result = EncodeDate(d[2], d[1], d[0]);
    } catch (const EConvertError&) {
      return fail();
    }
  }
  if (!time_part.empty()) {
    int t[3] = {0, 0, 0};
    if (numbers(time_part, fs.TimeSeparator, t) < 2) return fail();
    try {
      double tm = EncodeTime(t[0], t[1], t[2], 0);
      result = result < 0 ? result - tm : result + tm;
    } catch (const EConvertError&) {
      return fail();
    }
  } else if (date_part.empty()) {
    return fail();
  }
  return result;
}

// ---- BCD

bool CurrToBCD(Currency value, TBcd& bcd, int precision, int decimals) {
  if (precision < 1 || precision > 64 || decimals < 0 || decimals > precision || decimals > 63)
    return false;
  bcd = TBcd{};
  bool neg = value.scaled < 0;
  unsigned __int128 a = neg ? 0 - static_cast<unsigned __int128>(static_cast<__int128>(value.scaled))
                            : static_cast<unsigned __int128>(value.scaled);
  // a is the value x 10^4; bring it to x 10^decimals.
  if (decimals < 4) {
    unsigned __int128 div = 1;
    for (int i = decimals; i < 4; ++i) div *= 10;
    unsigned __int128 q = a / div, r = a % div;
    if (r * 2 >= div) ++q;
    a = q;
  }
  std::string digits;
  while (a) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(a % 10)));
    a /= 10;
  }
  if (decimals > 4) digits.append(static_cast<size_t>(decimals - 4), '0');
  if (static_cast<int>(digits.size()) > precision) return false;
  digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  for (int i = 0; i < precision; ++i) {
    uint8_t nib = static_cast<uint8_t>(digits[static_cast<size_t>(i)] - '0');
    bcd.Fraction[i / 2] |= static_cast<uint8_t>(i % 2 ? nib : nib << 4);
  }
  bcd.Precision = static_cast<uint8_t>(precision);
  bcd.SignSpecialPlaces = static_cast<uint8_t>(decimals | (neg && value.scaled ? 0x80 : 0));
  return true;
}

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  int precision = bcd.Precision;
  int places = bcd.SignSpecialPlaces & 0x3F;
  if (precision == 0) {
    value = Currency{0};
    return true;
  }
  if (precision > 64 || places > precision) return false;
  __int128 v = 0;
  int fraction_used = 0;
  int round_digit = -1;
  bool sticky = false;
  for (int i = 0; i < precision; ++i) {
    uint8_t byte = bcd.Fraction[i / 2];
    int d = i % 2 ? byte & 0x0F : byte >> 4;
    if (d > 9) return false;
    bool in_fraction = i >= precision - places;
    if (in_fraction && fraction_used == 4) {
      if (round_digit < 0)
        round_digit = d;
      else if (d)
        sticky = true;
      continue;
    }
    v = v * 10 + d;
    if (in_fraction) ++fraction_used;
    if (v > (__int128{1} << 100)) return false;
  }
  for (; fraction_used < 4; ++fraction_used) v *= 10;
  if (round_digit > 5 || (round_digit == 5 && (sticky || (v & 1)))) ++v;
  if (bcd.SignSpecialPlaces & 0x80) v = -v;
  if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
    return false;
  value = Currency{static_cast<int64_t>(v)};
  return true;
}

// ---- text boundary

std::string AnsiToUtf8(std::string_view bytes) { return Ansi1252ToUtf8(bytes); }

std::string Utf8ToAnsi(std::string_view text) {
  std::string out;
  if (!Utf8ToAnsi1252(text, &out)) throw EConvertError(Format(SNotInCodePage, {text}));
  return out;
}

// ---- variants

const char* VarTypeName(VarType type) {
  switch (type) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::SmallInt: return "Smallint";
    case VarType::Integer: return "Integer";
    case VarType::Word: return "Word";
    case VarType::Byte: return "Byte";
    case VarType::Int64: return "Int64";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::Boolean: return "Boolean";
    case VarType::String: return "String";
    case VarType::ByteArray: return "Array Byte";
    case VarType::Array: return "Array Variant";
  }
  return "Unknown";
}

Variant Variant::Null() {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

Variant Variant::FromDate(TDateTime d) {
  Variant v(d);
  v.type_ = VarType::Date;
  return v;
}

Variant Variant::FromBytes(std::vector<uint8_t> bytes) {
  Variant v;
  v.type_ = VarType::ByteArray;
  v.value_ = std::move(bytes);
  return v;
}

Variant Variant::FromArray(std::vector<Variant> items) {
  Variant v;
  v.type_ = VarType::Array;
  v.value_ = std::move(items);
  return v;
}

void Variant::CastError(VarType to) const {
  throw EConvertError(Format(SVarTypeCastError, {VarTypeName(type_), VarTypeName(to)}));
}

void Variant::Overflow(VarType to) const {
  throw EConvertError(Format(SVarOverflow, {VarTypeName(type_), VarTypeName(to)}));
}

int64_t Variant::ToInt64(VarType to) const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Word:
    case VarType::Byte:
    case VarType::Int64: return std::get<int64_t>(value_);
    case VarType::Boolean: return std::get<int64_t>(value_) ? -1 : 0;
    case VarType::Currency: return RoundScaled(std::get<int64_t>(value_));
    case VarType::Double:
    case VarType::Date: {
      int64_t out;
      if (!RoundToInt64(std::get<double>(value_), out)) Overflow(to);
      return out;
    }
    case VarType::String: {
      const std::string& s = std::get<std::string>(value_);
      int64_t out;
      if (ParseInt64(s, out)) return out;
      double d;
      if (ParseDouble(s, d) && RoundToInt64(d, out)) return out;
      CastError(to);
    }
    default: CastError(to);
  }
}

int64_t Variant::AsInt64() const { return ToInt64(VarType::Int64); }

int32_t Variant::AsInteger() const {
  int64_t v = ToInt64(VarType::Integer);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    Overflow(VarType::Integer);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  switch (type_) {
    case VarType::Double:
    case VarType::Date: return std::get<double>(value_);
    case VarType::Currency: return CurrToDouble(Currency{std::get<int64_t>(value_)});
    case VarType::String: {
      double d;
      if (!ParseDouble(std::get<std::string>(value_), d)) CastError(VarType::Double);
      return d;
    }
    case VarType::Empty:
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Word:
    case VarType::Byte:
    case VarType::Int64:
    case VarType::Boolean: return static_cast<double>(AsInt64());
    default: CastError(VarType::Double);
  }
}

Currency Variant::AsCurrency() const {
  switch (type_) {
    case VarType::Currency: return Currency{std::get<int64_t>(value_)};
    case VarType::String:
      try {
        return StrToCurr(std::get<std::string>(value_));
      } catch (const EConvertError&) {
        CastError(VarType::Currency);
      }
    case VarType::Double:
    case VarType::Date: {
      int64_t scaled;
      if (!RoundToInt64(std::get<double>(value_) * 10000.0, scaled)) Overflow(VarType::Currency);
      return Currency{scaled};
    }
    case VarType::Null:
    case VarType::ByteArray:
    case VarType::Array: CastError(VarType::Currency);
    default: {
      int64_t v = AsInt64();
      if (v > std::numeric_limits<int64_t>::max() / 10000 ||
          v < std::numeric_limits<int64_t>::min() / 10000)
        Overflow(VarType::Currency);
      return Currency{v * 10000};
    }
  }
}

TDateTime Variant::AsDateTime() const {
  switch (type_) {
    case VarType::String:
      try {
        return StrToDateTime(std::get<std::string>(value_));
      } catch (const EConvertError&) {
        CastError(VarType::Date);
      }
    case VarType::Null:
    case VarType::ByteArray:
    case VarType::Array: CastError(VarType::Date);
    default: return AsDouble();
  }
}

bool Variant::AsBoolean() const {
  switch (type_) {
    case VarType::Empty: return false;
    case VarType::Boolean: return std::get<int64_t>(value_) != 0;
    case VarType::Double:
    case VarType::Date: return std::get<double>(value_) != 0;
    case VarType::Currency: return std::get<int64_t>(value_) != 0;
    case VarType::String: {
      const std::string& s = std::get<std::string>(value_);
      if (SameName(s, "True")) return true;
      if (SameName(s, "False")) return false;
      double d;
      if (ParseDouble(s, d)) return d != 0;
      CastError(VarType::Boolean);
    }
    case VarType::Null:
    case VarType::ByteArray:
    case VarType::Array: CastError(VarType::Boolean);
    default: return AsInt64() != 0;
  }
}

std::string Variant::AsString() const {
  switch (type_) {
    case VarType::Empty: return "";
    case VarType::String: return std::get<std::string>(value_);
    case VarType::Boolean: return std::get<int64_t>(value_) ? "True" : "False";
    case VarType::Double: return FloatToStr(std::get<double>(value_));
    case VarType::Date: return DateTimeToStr(std::get<double>(value_));
    case VarType::Currency: return CurrToStr(Currency{std::get<int64_t>(value_)});
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Word:
    case VarType::Byte:
    case VarType::Int64: return std::to_string(std::get<int64_t>(value_));
    default: CastError(VarType::String);
  }
}

std::vector<uint8_t> Variant::AsBytes() const {
  if (type_ == VarType::ByteArray) return std::get<std::vector<uint8_t>>(value_);
  if (type_ == VarType::Array) {
    std::vector<uint8_t> out;
    for (const Variant& e : std::get<std::vector<Variant>>(value_)) {
      int64_t b = e.AsInt64();
      if (b < 0 || b > 255) Overflow(VarType::ByteArray);
      out.push_back(static_cast<uint8_t>(b));
    }
    return out;
  }
  if (type_ == VarType::Empty) return {};
  CastError(VarType::ByteArray);
}

std::vector<Variant> Variant::Elements() const {
  if (type_ == VarType::Array) return std::get<std::vector<Variant>>(value_);
  if (type_ == VarType::ByteArray) {
    std::vector<Variant> out;
    for (uint8_t b : std::get<std::vector<uint8_t>>(value_)) out.emplace_back(b);
    return out;
  }
  CastError(VarType::Array);
}

Variant Variant::ConvertTo(VarType type) const {
  if (type == type_) return *this;
  switch (type) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Null();
    case VarType::SmallInt: {
      int64_t v = AsInt64();
      if (v < INT16_MIN || v > INT16_MAX) Overflow(type);
      return Variant(static_cast<int16_t>(v));
    }
    case VarType::Integer: return Variant(AsInteger());
    case VarType::Word: {
      int64_t v = AsInt64();
      if (v < 0 || v > UINT16_MAX) Overflow(type);
      return Variant(static_cast<uint16_t>(v));
    }
    case VarType::Byte: {
      int64_t v = AsInt64();
      if (v < 0 || v > UINT8_MAX) Overflow(type);
      return Variant(static_cast<uint8_t>(v));
    }
    case VarType::Int64: return Variant(AsInt64());
    case VarType::Double: return Variant(AsDouble());
    case VarType::Currency: return Variant(AsCurrency());
    case VarType::Date: return FromDate(AsDateTime());
    case VarType::Boolean: return Variant(AsBoolean());
    case VarType::String: return Variant(AsString());
    case VarType::ByteArray: return FromBytes(AsBytes());
    case VarType::Array: return FromArray(Elements());
  }
  CastError(type);
}

bool operator==(const Variant& a, const Variant& b) {
  return a.type_ == b.type_ && a.value_ == b.value_;
}

std::string VarToStr(const Variant& v) { return VarIsClear(v) ? std::string() : v.AsString(); }

bool VarIsClear(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

}  // namespace platform::db
