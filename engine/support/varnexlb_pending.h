// Stand-in for the stored-value declarations of the support library's value unit
// until that unit is on main; replaced by its include then.
#pragma once

#include <cstdint>

namespace varnex {

inline constexpr uint8_t dtString = 1;
inline constexpr uint8_t dtDate = 2;
inline constexpr uint8_t dtBlob = 3;
inline constexpr uint8_t dtBoolean = 4;
inline constexpr uint8_t dtSmallInt = 5;
inline constexpr uint8_t dtInteger = 6;
inline constexpr uint8_t dtFloat = 7;
inline constexpr uint8_t dtBCD = 8;
inline constexpr uint8_t dtBytes = 9;
inline constexpr uint8_t dtTime = 10;
inline constexpr uint8_t dtTimeStamp = 11;
inline constexpr uint8_t dtWord = 12;
inline constexpr uint8_t dtVarBytes = 15;
inline constexpr uint8_t dtLargeInt = 18;
inline constexpr uint8_t stMoney = 21;
inline constexpr uint8_t stMemo = 22;
inline constexpr uint8_t stGraphic = 26;
inline constexpr uint8_t stAutoInc = 29;
inline constexpr uint8_t stFixedChar = 31;
inline constexpr uint8_t stWideChar = 32;
inline constexpr uint8_t stGUID = 50;

using TVARNEXCurrency = int64_t;
// A TVARNEXCurrency counts ten-thousandths in an integer, so 1.5 is held as 15000 and four
// decimals are exact.
inline constexpr int64_t CurrencyScale = 10000;
// Two single-byte fields and 32 bytes of fraction, with no padding between them. The assertion
// below stops the build when a change to a member alters the total of 34 bytes.
struct TVARNEXBCD {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TVARNEXBCD) == 34);
inline constexpr int32_t DelphiEpochDayNumber = 693594;
inline constexpr int32_t MSecsPerDay = 86400000;
// The day is widened to double before the multiplication, because the product leaves the 32-bit
// range: day 693594 alone gives 59926521600000 milliseconds. A double still holds whole numbers of
// that size exactly.
inline double MakeTimeStampValue(int32_t dayNumber, int32_t msecOfDay) {
  return double(dayNumber) * MSecsPerDay + msecOfDay;
}

}  // namespace varnex
