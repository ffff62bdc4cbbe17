/*
 * Converts single field values between the engine's data types, in three ways that treat misfits
 * differently. ConvertFieldData works in place on one buffer: it picks a helper by source type,
 * which loads the value before writing the result over it, and a failure returns false.
 * ConvertValueForCompare reads one buffer and writes another, clamping numbers that do not fit and
 * setting a flag. EvaluateCast runs ConvertFieldData on a scratch copy of an expression token's
 * value, turns failure into NULL and handles blobs itself. BCD conversions pass through currency,
 * an integer holding the value times 10000, so at most four decimals survive.
 */
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_unaligned.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_format.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_sqltext.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// 2^63 is exact as a double, while the largest int64_t is not, so upper limits are tested as "less
// than 2^63".
constexpr double kTwoPow63 = 9223372036854775808.0;

// The load, store and bound helpers below treat a code they do not list as a 64-bit integer, so
// callers test the type here first.
bool IsIntegerType(uint8_t t) { return t == dtSmallInt || t == dtInteger || t == dtWord || t == dtLargeInt; }
bool IsRawType(uint8_t t) { return t == dtBytes || t == dtVarBytes; }

// Reads a smallint, integer, word or largeint.
int64_t LoadInteger(uint8_t type, const void* p) {
  switch (type) {
    case dtSmallInt: return LoadUnaligned<int16_t>(p);
    case dtWord: return LoadUnaligned<uint16_t>(p);
    case dtInteger: return LoadUnaligned<int32_t>(p);
    default: return LoadUnaligned<int64_t>(p);
  }
}

// Bounds are returned as int64_t whatever the type, so a candidate value is compared before it is
// narrowed.
int64_t LowerBound(uint8_t type) {
  switch (type) {
    case dtSmallInt: return -32768;
    case dtWord: return 0;
    case dtInteger: return std::numeric_limits<int32_t>::min();
    default: return std::numeric_limits<int64_t>::min();
  }
}

int64_t UpperBound(uint8_t type) {
  switch (type) {
    case dtSmallInt: return 32767;
    case dtWord: return 65535;
    case dtInteger: return std::numeric_limits<int32_t>::max();
    default: return std::numeric_limits<int64_t>::max();
  }
}

// The casts keep just the low bits of v, so callers pass a value already checked, clamped, or
// known to be 0 or 1.
void StoreIntegerUnchecked(uint8_t type, void* p, int64_t v) {
  switch (type) {
    case dtSmallInt: StoreUnaligned<int16_t>(p, int16_t(v)); break;
    case dtWord: StoreUnaligned<uint16_t>(p, uint16_t(v)); break;
    case dtInteger: StoreUnaligned<int32_t>(p, int32_t(v)); break;
    default: StoreUnaligned<int64_t>(p, v); break;
  }
}

// False when v does not fit the type.
bool StoreInteger(uint8_t type, void* p, int64_t v) {
  // The test comes before the store, so p is untouched on failure: 70000 for a word exceeds 65535
  // and returns false.
  if (v < LowerBound(type) || v > UpperBound(type)) return false;
  StoreIntegerUnchecked(type, p, v);
  return true;
}

// A float cut toward zero as a 64-bit integer; nullopt for NaN and values outside.
std::optional<int64_t> Truncated(double v) {
  // Written as a negated range test because both comparisons are false for NaN, which is thereby
  // rejected too. Casting NaN or an out-of-range double to int64_t would be undefined.
  if (!(v > -kTwoPow63 - 1024 && v < kTwoPow63)) return std::nullopt;
  const double t = std::trunc(v);
  if (t < -kTwoPow63 || t >= kTwoPow63) return std::nullopt;
  return int64_t(t);
}

// value x 10000 rounded to the nearest, halves to even; nullopt outside the currency range.
std::optional<TVARNEXCurrency> FloatToCurrency(double v) {
  // nearbyint follows the current rounding mode, by default halves to even: 0.03125 scales to
  // 312.5 and gives 312, 0.09375 scales to 937.5 and gives 938.
  const long double scaled = std::nearbyint(static_cast<long double>(v) * 10000.0L);
  // The negation also catches NaN, and infinities fail one of the two limits.
  if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) return std::nullopt;
  return TVARNEXCurrency(scaled);
}

// The builtin reports overflow instead of wrapping, so whole numbers beyond 922337203685477 in
// magnitude give nullopt.
std::optional<TVARNEXCurrency> IntegerToCurrency(int64_t v) {
  TVARNEXCurrency c = 0;
  if (__builtin_mul_overflow(v, int64_t(10000), &c)) return std::nullopt;
  return c;
}

// Takes an optional so that callers can pass a currency conversion straight in. The BCD is built
// in a local and copied only on success, so p may be unaligned and keeps its bytes on failure.
bool StoreBcd(void* p, std::optional<TVARNEXCurrency> value, uint8_t decimals) {
  if (!value) return false;
  TVARNEXBCD bcd;
  if (!CurrencyToBcdValue(decimals, bcd, *value)) return false;
  std::memcpy(p, &bcd, sizeof bcd);
  return true;
}

// Copies the terminating zero as well and does no size check: the caller's buffer must have room
// for text.size() + 1 bytes. The constant result lets the converters return the call directly.
bool StoreText(uint8_t* p, const std::string& text) {
  std::memcpy(p, text.c_str(), text.size() + 1);
  return true;
}

// True is stored as 0xFFFF here, while other paths store 1, so readers must test for nonzero and
// not compare with 1.
void StoreBoolean(void* p, bool v) { StoreUnaligned<uint16_t>(p, v ? 0xFFFF : 0); }

// The currency value of a BCD with exactly `places` decimals, fixed notation, the locale
// decimal separator; halves away from zero when fewer than 4 places are asked.
std::string BcdText(TVARNEXCurrency value, int places) {
  const char separator = FormatSettings().DecimalSeparator;
  // Currency has four decimals, so rounding stops at 4 places and further places are filled with
  // zeros below.
  const TVARNEXCurrency rounded = RoundCurrency(uint8_t(places > 4 ? 4 : places), value);
  const bool negative = rounded < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the lowest 64-bit value,
  // whose signed negation would overflow.
  const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(rounded) : uint64_t(rounded);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  if (places > 0) {
    std::string fraction = std::to_string(magnitude % 10000);
    // Leading zeros lost by to_string are put back before cutting: 30500 with 2 places has
    // remainder 500, padded to "0500", cut to "05", giving 3.05 with a point as separator.
    fraction.insert(0, 4 - fraction.size(), '0');
    if (places < 4) fraction.resize(size_t(places));
    if (places > 4) fraction.append(size_t(places - 4), '0');
    text += separator;
    text += fraction;
  }
  return text;
}

// ---- Per source type ----------------------------------------------------------------------

bool FromString(uint8_t* b, uint16_t sourceSize, uint8_t destType, uint16_t destSize, uint8_t destDecimals) {
  // The text is copied out first because the cases below overwrite the same buffer. strnlen stops
  // at sourceSize when the field has no terminator.
  const std::string text(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), sourceSize));
  try {
    switch (destType) {
      case dtDate:
        StoreUnaligned<int32_t>(b, DateTimeToTimeStamp(SQLStringToDate(text)).Date);
        return true;
      case dtTime:
        StoreUnaligned<int32_t>(b, DateTimeToTimeStamp(SQLStringToTime(text)).Time);
        return true;
      case dtTimeStamp:
        StoreUnaligned<double>(b, DateTimeToMSecs(SQLStringToDateTime(text)));
        return true;
      case dtBoolean:
        StoreUnaligned<uint16_t>(b, SQLStringToBoolean(text) ? 1 : 0);
        return true;
      case dtSmallInt:
      case dtInteger:
      case dtWord:
        return StoreInteger(destType, b, StringToInteger(text));
      case dtLargeInt: {
        int64_t v = 0;
        return ParseIntegerText(text, v) && StoreInteger(destType, b, v);
      }
      case dtFloat:
        StoreUnaligned<double>(b, SQLStringToFloat(text));
        return true;
      case dtBCD: {
        TVARNEXCurrency c = 0;
        return ParseCurrencyText(text, FormatSettings().DecimalSeparator, c) && StoreBcd(b, c, destDecimals);
      }
      case dtBytes:
      case dtVarBytes: {
        // The characters are already in place, so just the tail is cleared: "abc" into 8 bytes
        // keeps 4 and zeroes the other 4. When destSize is the smaller, nothing is cleared.
        const size_t n = std::min<size_t>(text.size() + 1, destSize);
        std::memset(b + n, 0, destSize - n);
        return true;
      }
      default:
        return false;
    }
  } catch (const EVARNEXConvertError&) {
    // Text that cannot be parsed leaves a base value, the epoch day or time 0, while the result is
    // still false. ConvertFieldData knows these three types and does not wipe what is written
    // here.
    if (destType == dtDate) StoreUnaligned<int32_t>(b, DelphiEpochDayNumber);
    if (destType == dtTime) StoreUnaligned<int32_t>(b, 0);
    if (destType == dtTimeStamp) StoreUnaligned<double>(b, MakeTimeStampValue(DelphiEpochDayNumber, 0));
    return false;
  }
}

bool FromDate(uint8_t* b, uint8_t destType) {
  const int32_t day = LoadUnaligned<int32_t>(b);
  int y, m, d;
  switch (destType) {
    case dtString:
      // Called for its validity check alone; the year, month and day it fills in are not used.
      if (!DateOfDayNumber(day, y, m, d)) return false;
      return StoreText(b, DateToSQLString(DayNumberToDateTime(day)));
    case dtTimeStamp:
      StoreUnaligned<double>(b, MakeTimeStampValue(day, 0));
      return true;
    default:
      return false;
  }
}

bool FromBoolean(uint8_t* b, uint8_t destType, uint8_t destDecimals) {
  const bool v = LoadUnaligned<uint16_t>(b) != 0;
  if (destType == dtString) return StoreText(b, BooleanToString(v));
  if (IsIntegerType(destType)) return StoreInteger(destType, b, v ? 1 : 0);
  if (destType == dtFloat) {
    StoreUnaligned<double>(b, v ? 1.0 : 0.0);
    return true;
  }
  // 10000 is the currency form of 1.
  if (destType == dtBCD) return StoreBcd(b, v ? 10000 : 0, destDecimals);
  return false;
}

bool FromInteger(uint8_t* b, uint8_t sourceType, uint8_t destType, uint8_t destDecimals) {
  const int64_t v = LoadInteger(sourceType, b);
  if (destType == dtString) return StoreText(b, std::to_string(v));
  if (destType == dtBoolean) {
    StoreBoolean(b, v != 0);
    return true;
  }
  // A value too large for a narrower type fails rather than wraps: 40000 into a smallint returns
  // false.
  if (IsIntegerType(destType)) return StoreInteger(destType, b, v);
  if (destType == dtFloat) {
    StoreUnaligned<double>(b, double(v));
    return true;
  }
  if (destType == dtBCD) return StoreBcd(b, IntegerToCurrency(v), destDecimals);
  return false;
}

bool FromFloat(uint8_t* b, uint8_t destType, uint8_t destDecimals) {
  const double v = LoadUnaligned<double>(b);
  if (destType == dtString) return StoreText(b, FloatToSQLString(v));
  if (destType == dtBoolean) {
    StoreBoolean(b, v != 0);
    return true;
  }
  if (IsIntegerType(destType)) {
    const std::optional<int64_t> t = Truncated(v);
    // The optional is tested first, so NaN and values outside 64 bits never reach the store. The
    // fraction is dropped: 2.9 gives 2 and -2.9 gives -2.
    return t && StoreInteger(destType, b, *t);
  }
  if (destType == dtBCD) return StoreBcd(b, FloatToCurrency(v), destDecimals);
  return false;
}

bool FromBcd(uint8_t* b, uint8_t sourceDecimals, uint8_t destType) {
  TVARNEXCurrency c = 0;
  // The BCD is loaded as a value, so writing the result over the same bytes is harmless.
  if (!BcdToCurrency(LoadUnaligned<TVARNEXBCD>(b), c)) return false;
  if (destType == dtString) return StoreText(b, BcdText(c, sourceDecimals));
  if (destType == dtBoolean) {
    StoreBoolean(b, c != 0);
    return true;
  }
  // Integer division cuts toward zero: 2.9999 is held as 29999 and gives 2.
  if (IsIntegerType(destType)) return StoreInteger(destType, b, c / 10000);
  if (destType == dtFloat) {
    StoreUnaligned<double>(b, double(c) / 10000.0);
    return true;
  }
  return false;
}

bool FromTime(uint8_t* b, uint8_t destType) {
  const int32_t ms = LoadUnaligned<int32_t>(b);
  // A time is a count of milliseconds since midnight, so it must lie within one day.
  if (ms < 0 || ms >= MSecsPerDay) return false;
  if (destType == dtString) return StoreText(b, TimeToSQLString(true, double(ms) / MSecsPerDay));
  if (destType == dtTimeStamp) {
    StoreUnaligned<double>(b, MakeTimeStampValue(DateTimeToTimeStamp(LocalNow()).Date, ms));
    // A time has no date, so today's local date is used and the same time gives another timestamp
    // tomorrow.
    return true;
  }
  return false;
}

bool FromTimeStamp(uint8_t* b, uint8_t destType) {
  const double ms = LoadUnaligned<double>(b);
  // Rejects NaN and infinities before rounding, and the upper limit keeps the day number below
  // well within 32 bits.
  if (!std::isfinite(ms) || ms < 0 || ms > 4.0e14) return false;
  const int64_t total = std::llround(ms);
  // Splits the count into whole days and the rest: three days and 1500 ms give day 3 and time
  // 1500.
  const int32_t day = int32_t(total / MSecsPerDay);
  const int32_t time = int32_t(total % MSecsPerDay);
  int y, m, d;
  if (!DateOfDayNumber(day, y, m, d)) return false;
  switch (destType) {
    case dtString:
      return StoreText(b, DateTimeToSQLString(true, TimeStampToDateTime({day, time})));
    case dtDate:
      StoreUnaligned<int32_t>(b, day);
      return true;
    case dtTime:
      StoreUnaligned<int32_t>(b, time);
      return true;
    default:
      return false;
  }
}

}  // namespace

// The buffer holds the source on entry and the result on return, so it must be large enough for
// both. The order of the early tests matters: equal types first, then raw bytes, then the typed
// helpers.
bool ConvertFieldData(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals, uint8_t* buffer,
                      uint8_t destDecimals, uint16_t destSize, uint8_t destType) {
  if (sourceType == destType) {
    // A string moved to a shorter field is cut by placing a terminator in the last byte that fits;
    // other equal types need no change.
    if (sourceType == dtString && destSize < sourceSize && destSize > 0) buffer[destSize - 1] = 0;
    return true;
  }
  // Bytes keep what they hold toward anything but a blob.
  if (IsRawType(sourceType)) {
    if (destType == dtBlob) {
      std::memset(buffer, 0, destSize);
      return false;
    }
    if (destSize < sourceSize && destSize > 0) buffer[destSize - 1] = 0;
    return true;
  }
  // Every other typed source copies its raw bytes into bytes and varbytes.
  if (IsRawType(destType) && sourceType != dtString && sourceType != dtBlob) return true;
  bool ok = false;
  switch (sourceType) {
    case dtString: ok = FromString(buffer, sourceSize, destType, destSize, destDecimals); break;
    case dtDate: ok = FromDate(buffer, destType); break;
    case dtBoolean: ok = FromBoolean(buffer, destType, destDecimals); break;
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: ok = FromInteger(buffer, sourceType, destType, destDecimals); break;
    case dtFloat: ok = FromFloat(buffer, destType, destDecimals); break;
    case dtBCD: ok = FromBcd(buffer, sourceDecimals, destType); break;
    case dtTime: ok = FromTime(buffer, destType); break;
    case dtTimeStamp: ok = FromTimeStamp(buffer, destType); break;
    default: return true;  // blobs and unknown codes stay as they are
  }
  // FromString has already stored a base value for these targets when parsing failed, so the
  // clearing below must skip them.
  const bool keepsDateTimeZero =
      sourceType == dtString && (destType == dtDate || destType == dtTime || destType == dtTimeStamp);
  if (!ok && !keepsDateTimeZero) std::memset(buffer, 0, destSize);
  return ok;
}

// Unlike ConvertFieldData this never reports failure: a type pair without a branch leaves dest as
// the caller had it, with overflow false. An integer of 40000 for a smallint stores 32767 and sets
// overflow.
void ConvertValueForCompare(uint8_t sourceType, const void* source, uint8_t destType, bool& overflow, void* dest,
                            uint8_t destDecimals) {
  overflow = false;
  // Clamps an exact integer into the destination's range.
  auto clampInto = [&](int64_t v) {
    const int64_t low = LowerBound(destType), high = UpperBound(destType);
    if (v < low || v > high) {
      overflow = true;
      v = v < low ? low : high;
    }
    StoreIntegerUnchecked(destType, dest, v);
  };
  // A float cut toward zero, then clamped; NaN counts as 0 and as clamped.
  auto clampFloat = [&](double v) {
    if (std::isnan(v)) {
      overflow = true;
      clampInto(0);
      return;
    }
    const std::optional<int64_t> t = Truncated(v);
    if (!t) {
      overflow = true;
      // The 64-bit extreme is passed on so that clampInto narrows it to the destination's own
      // limit: 1e30 for an integer stores 2147483647. The flag is set here because for a largeint
      // the extreme itself is in range.
      clampInto(v < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max());
      return;
    }
    clampInto(*t);
  };
  // A lambda so that source is read as a BCD only in the branches that know it is one.
  auto currency = [&]() { return BcdToCurrencyValue(LoadUnaligned<TVARNEXBCD>(source)); };
  const bool fromBoolean = sourceType == dtBoolean;
  switch (destType) {
    case dtDate:
      if (sourceType == dtTimeStamp) {
        const double ms = LoadUnaligned<double>(source);
        // Rounds to whole milliseconds, then floors, so that a negative count falls in the earlier
        // day rather than being cut toward day 0.
        const double day = std::floor(std::nearbyint(ms) / MSecsPerDay);
        StoreUnaligned<int32_t>(dest, std::isfinite(day) && std::fabs(day) < 2.0e9 ? int32_t(day) : 0);
      }
      return;
    case dtBoolean:
      if (IsIntegerType(sourceType)) StoreUnaligned<uint16_t>(dest, LoadInteger(sourceType, source) != 0 ? 1 : 0);
      return;
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
      if (fromBoolean) {
        StoreIntegerUnchecked(destType, dest, LoadUnaligned<uint16_t>(source) != 0 ? 1 : 0);
      } else if (destType == dtWord && sourceType == dtSmallInt) {
        // Must precede the general integer branch: -1 from a smallint becomes 65535 without
        // overflow, while -1 from an integer is clamped to 0 with it.
        StoreUnaligned<uint16_t>(dest, uint16_t(LoadUnaligned<int16_t>(source)));  // the same 16 bits
      } else if (IsIntegerType(sourceType)) {
        clampInto(LoadInteger(sourceType, source));
      } else if (sourceType == dtFloat) {
        clampFloat(LoadUnaligned<double>(source));
      } else if (sourceType == dtBCD) {
        clampInto(currency() / 10000);
      }
      return;
    case dtFloat:
      if (IsIntegerType(sourceType)) StoreUnaligned<double>(dest, double(LoadInteger(sourceType, source)));
      if (sourceType == dtBCD) StoreUnaligned<double>(dest, double(currency()) / 10000.0);
      return;
    case dtBCD: {
      std::optional<TVARNEXCurrency> c;
      if (IsIntegerType(sourceType)) c = IntegerToCurrency(LoadInteger(sourceType, source));
      else if (sourceType == dtFloat) c = FloatToCurrency(LoadUnaligned<double>(source));
      else return;
      if (!c) {
        overflow = true;
        // An empty optional no longer tells the sign, so it is read again from the source to
        // choose the limit.
        const bool negative = IsIntegerType(sourceType) ? LoadInteger(sourceType, source) < 0 : LoadUnaligned<double>(source) < 0;
        c = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      }
      TVARNEXBCD bcd;
      if (CurrencyToBcdValue(destDecimals, bcd, *c)) std::memcpy(dest, &bcd, sizeof bcd);
      return;
    }
    case dtTimeStamp:
      if (sourceType == dtDate) StoreUnaligned<double>(dest, MakeTimeStampValue(LoadUnaligned<int32_t>(source), 0));
      return;
    default:
      return;
  }
}

// Casts source into target. A null source gives a null target, types other than blobs go through
// ConvertFieldData, and blobs are copied as bytes.
void EvaluateCast(TVARNEXExprToken* target, const TVARNEXExprToken* source) {
  // The destructor runs on every return path, so a boolean target with a value buffer ends as 0 or
  // 1, even where StoreBoolean wrote 0xFFFF.
  struct NormaliseBoolean {
    TVARNEXExprToken* t;
    ~NormaliseBoolean() {
      if (t->DataType() == dtBoolean && t->Value() != nullptr) StoreUnaligned<uint16_t>(t->Value(), LoadUnaligned<uint16_t>(t->Value()) != 0);
    }
  } normalise{target};
  // Clears the full value buffer and not just the data size, so no bytes of an earlier value
  // remain behind a shorter one.
  auto zeroValue = [](TVARNEXExprToken* t) {
    if (t->Value() != nullptr) std::memset(t->Value(), 0, size_t(t->ValueBufferSize()));
  };
  if (source->IsNull()) {
    target->SetIsNull(true);
    if (target->DataType() == dtBlob) target->SetDataSize(1);
    zeroValue(target);
    return;
  }
  const bool targetBlob = target->DataType() == dtBlob, sourceBlob = source->DataType() == dtBlob;
  if (!targetBlob && !sourceBlob) {
    // Conversion is in place, so it runs on a copy and the source token stays unchanged. The zero
    // fill defines the bytes beyond a short source.
    uint8_t work[kConvertBufferSize] = {};
    const int32_t n = std::min(source->DataSize(), kConvertBufferSize);
    if (n > 0) std::memcpy(work, source->Value(), size_t(n));
    const int32_t size = std::min(target->DataSize(), kConvertBufferSize);
    if (ConvertFieldData(source->DataType(), uint16_t(std::min(source->DataSize(), 65535)), source->DataDecimals(), work,
                         target->DataDecimals(), uint16_t(std::max(size, 0)), target->DataType())) {
      if (size > 0) {
        std::memcpy(target->Value(), work, size_t(size));
        // The result may have been cut to the target's size, so the last byte is forced to zero to
        // keep the string terminated.
        if (target->DataType() == dtString) target->Value()[size - 1] = 0;
      }
    } else {
      // A value that cannot be converted becomes NULL; no error is raised.
      zeroValue(target);
      target->SetIsNull(true);
    }
    return;
  }
  if (target->DataType() == dtString && sourceBlob) {
    zeroValue(target);
    // One byte is held back, so the zero written by zeroValue stays as terminator: a target of 10
    // bytes takes at most 9.
    const int32_t n = std::min(source->DataSize(), target->DataSize() - 1);
    if (n > 0) std::memcpy(target->Value(), source->Value(), size_t(n));
    return;
  }
  // A memo ends in a zero byte. A source that is neither string nor memo gets one more byte for
  // it, so 5 bytes become 6; otherwise the zero written at the end would replace the last data
  // byte.
  const bool extra = target->SubType() == stMemo && source->DataType() != dtString && target->SubType() != source->SubType();
  target->SetDataSize(source->DataSize() + (extra ? 1 : 0));
  // Comes after SetDataSize so that it clears the buffer as sized for the new value, and before
  // the copy so that it does not erase it.
  zeroValue(target);
  if (source->DataSize() > 0) std::memcpy(target->Value(), source->Value(), size_t(source->DataSize()));
  if (target->SubType() == stMemo && target->DataSize() > 0) target->Value()[target->DataSize() - 1] = 0;
}

// Types other than integers, floats and BCD give 0. Largeints beyond 2^53 in magnitude may be
// rounded, since a double has 53 significant bits.
double NumericValueAsFloat(uint8_t dataType, const void* value) {
  if (IsIntegerType(dataType)) return double(LoadInteger(dataType, value));
  if (dataType == dtFloat) return LoadUnaligned<double>(value);
  if (dataType == dtBCD) return double(BcdToCurrencyValue(LoadUnaligned<TVARNEXBCD>(value))) / 10000.0;
  return 0;
}

// Handles the integer types alone; a float or BCD gives 0 here, not its whole part.
int32_t NumericValueAsInteger(uint8_t dataType, const void* value) {
  if (IsIntegerType(dataType)) return int32_t(LoadInteger(dataType, value));
  return 0;
}

}  // namespace varnex
