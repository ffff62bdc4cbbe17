// Engine constants shared by every layer: data type codes and default word lists.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace varnex {

// ---- Data type codes (one byte, with a subtype byte beside it) -------------------------
//
// | code | type      | stored form in a record buffer or token value                     |
// |------|-----------|-------------------------------------------------------------------|
// |  1   | string    | null-terminated text in a field of declared length + 1            |
// |  2   | date      | int32 day number, 1 January of year 1 = day 1                      |
// |  3   | blob      | blob reference                                                     |
// |  4   | boolean   | 16-bit value                                                       |
// |  5   | smallint  | int16                                                              |
// |  6   | integer   | int32                                                              |
// |  7   | float     | IEEE 754 double                                                    |
// |  8   | BCD       | 34-byte TVARNEXBCD                                                 |
// |  9   | bytes     | raw bytes, the declared length                                     |
// | 10   | time      | int32 milliseconds since midnight                                  |
// | 11   | timestamp | double: day number * 86400000 + milliseconds of the day            |
// | 12   | word      | uint16                                                             |
// | 15   | varbytes  | raw bytes, the declared length                                     |
// | 18   | largeint  | int64                                                              |
// All integers and floats are little-endian in buffers and files.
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

inline constexpr uint8_t stMoney = 21;      // float
inline constexpr uint8_t stMemo = 22;       // blob
inline constexpr uint8_t stGraphic = 26;    // blob
inline constexpr uint8_t stAutoInc = 29;    // integer
inline constexpr uint8_t stFixedChar = 31;  // string
inline constexpr uint8_t stWideChar = 32;   // string, 2 x length + 1 bytes
inline constexpr uint8_t stGUID = 50;       // string

// ---- Default text-index word lists -----------------------------------------------------

inline constexpr std::array<std::string_view, 22> DefaultTextIndexStopWords = {
    "A",  "AN", "AND", "BE",  "FOR",  "HOW",  "IN",   "IS",    "IT",  "OF",   "ON",
    "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

}  // namespace varnex
