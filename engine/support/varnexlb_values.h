// Stored value forms, order-preserving key encodings and the comparison primitives that
// order keys, names and text.
//
// Key bytes built by the encoders compare correctly with a plain unsigned byte comparison:
//
// | data type             | encoder              | key bytes  |
// |-----------------------|----------------------|------------|
// | string                | none (copied; upper-cased when the index ignores case) | text |
// | date, integer, time   | EncodeIntegerKey     | 4          |
// | boolean, word         | EncodeWordKey        | 2          |
// | smallint              | EncodeSmallIntKey    | 2          |
// | float, timestamp      | EncodeFloatKey       | 8          |
// | BCD                   | EncodeCurrencyKey    | 8          |
// | largeint              | EncodeLargeIntKey    | 8          |
// | bytes, varbytes, other| none (raw copy)      | field size |
//
// None of these routines raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnex {

// ---- Stored forms ----------------------------------------------------------------------

// Scaled currency: the value times 10000, as a 64-bit integer.
using TVARNEXCurrency = int64_t;
inline constexpr int64_t CurrencyScale = 10000;

// The 34-byte BCD record.
//   byte 0      precision (number of digits; the engine writes 32)
//   byte 1      bit 7: negative; bits 0-5: number of decimal places
//   bytes 2-33  digits as packed nibbles, high nibble first, most significant digit first;
//               the last `places` digits are the fraction
struct TVARNEXBCD {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TVARNEXBCD) == 34);

// Day number of 30 December 1899 (1 January of year 1 is day 1).
inline constexpr int32_t DelphiEpochDayNumber = 693594;
inline constexpr int32_t MSecsPerDay = 86400000;

// Timestamp form: day number x 86400000 + milliseconds of the day.
inline double MakeTimeStampValue(int32_t dayNumber, int32_t msecOfDay) {
  return double(dayNumber) * MSecsPerDay + msecOfDay;
}

// ---- Key encoders (destination, value; big-endian) -------------------------------------

void EncodeIntegerKey(void* dest, int32_t value);    // 4 bytes, top bit flipped
void EncodeSmallIntKey(void* dest, int16_t value);   // 2 bytes, top bit flipped
void EncodeLargeIntKey(void* dest, int64_t value);   // 8 bytes, top bit flipped
void EncodeCurrencyKey(void* dest, TVARNEXCurrency value);  // 8 bytes, top bit flipped
void EncodeWordKey(void* dest, uint16_t value);      // 2 bytes
// >= 0: the double's bytes with the top bit set; < 0: all bytes inverted. +0 and -0 equal.
void EncodeFloatKey(void* dest, double value);

// Turns an ascending compare result into a descending one.
int32_t NegateInteger(int32_t value);

// ---- Comparison ------------------------------------------------------------------------

// count unsigned bytes; -1/0/1, signs swapped when descending. An absent a gives 1.
int CompareBuffers(const void* a, const void* b, size_t count, bool descending = false);

// One character each. Locale 0: byte order. Otherwise the locale's collation with case
// significant and diacritics ignored; -2 when the locale cannot compare.
int CompareCharsByLocale(uint32_t locale, char c1, char c2);
int CompareChars(uint32_t locale, char c1, char c2);

// Null-terminated strings. maxLength 0: whole strings; otherwise at most maxLength bytes of
// each (a common terminator ends the comparison early).
// Locale 0: unsigned byte order, the terminator taking part; ignoreCase upper-cases both
// with the Windows-1252 table first. Otherwise the locale's collation (diacritics ignored,
// case ignored when asked).
// Result: -1/0/1, or -2 when the locale cannot compare. Callers test < 0, never == -1.
int CompareStringsByLocale(uint32_t locale, const char* s1, const char* s2, bool ignoreCase,
                           int maxLength = 0);

// Case-insensitive comparison of names (databases, sessions, tables, file extensions) by
// the engine's own case folding; -1/0/1.
int CompareTextValues(std::string_view a, std::string_view b);
bool SameTextValues(std::string_view a, std::string_view b);

// In place over a null-terminated text: the locale's linguistic casing, or the Windows-1252
// table for locale 0. Characters whose case partner lies outside the code page stay.
void UpperCaseByLocale(uint32_t locale, char* text);
void LowerCaseByLocale(uint32_t locale, char* text);

// ---- Key compression counts ------------------------------------------------------------

// Equal leading bytes, at most count and at most 254.
int CountMatchingPrefixBytes(const void* a, const void* b, int count);
// Zero bytes counted backwards from lastByte, at most count and at most 254.
int CountTrailingZeroBytes(const void* lastByte, int count);
// Zero-fills min(count, 255) bytes.
void ClearBuffer(void* buffer, int count);

// ---- Small routines --------------------------------------------------------------------

// value + 1, and 1 after INT32_MAX.
int32_t NextIDValue(int32_t value);
bool IsBitSet(uint32_t flags, int n);
void ChangeBit(uint32_t& flags, int n, bool on);

inline int32_t MaxInteger(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t MinInteger(int32_t a, int32_t b) { return a < b ? a : b; }
inline int64_t MaxLargeInt(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t MinLargeInt(int64_t a, int64_t b) { return a < b ? a : b; }
inline uint16_t MaxWordValue(uint16_t a, uint16_t b) { return a > b ? a : b; }
inline uint16_t MinWordValue(uint16_t a, uint16_t b) { return a < b ? a : b; }
inline int16_t MaxSmallIntValue(int16_t a, int16_t b) { return a > b ? a : b; }
inline int16_t MinSmallIntValue(int16_t a, int16_t b) { return a < b ? a : b; }
inline TVARNEXCurrency MaxCurrency(TVARNEXCurrency a, TVARNEXCurrency b) { return a > b ? a : b; }
inline TVARNEXCurrency MinCurrency(TVARNEXCurrency a, TVARNEXCurrency b) { return a < b ? a : b; }
inline double MaxFloat(double a, double b) { return a > b ? a : b; }
inline double MinFloat(double a, double b) { return a < b ? a : b; }
inline uint8_t MaxByteValue(uint8_t a, uint8_t b) { return a > b ? a : b; }
inline uint8_t MinByteValue(uint8_t a, uint8_t b) { return a < b ? a : b; }

// ---- Locale identifiers ----------------------------------------------------------------

inline uint32_t MakeLocaleID(uint16_t language, uint16_t sort) {
  return uint32_t(sort) << 16 | language;
}
inline uint16_t MakeLanguageID(uint16_t primary, uint16_t sub) {
  return uint16_t(sub << 10 | (primary & 0xFF));
}
inline uint16_t PrimaryLanguageID(uint16_t language) { return language & 0x3FF; }
inline uint16_t SubLanguageID(uint16_t language) { return uint16_t(language >> 10) & 0x3F; }
// The locale is known to the collation library.
bool IsValidLocaleID(uint32_t locale);

}  // namespace varnex
