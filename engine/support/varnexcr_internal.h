// MD5's constants and compression function, shared by the one-buffer digest (varnexcr.cpp)
// and the batch digests that hash several buffers side by side (varnexcr_lanes*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnex {

// floor(abs(sin(i + 1)) * 2^32)
inline constexpr uint32_t kMD5Sine[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A,
    0xA8304613, 0xFD469501, 0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE,
    0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821, 0xF61E2562, 0xC040B340,
    0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8,
    0x676F02D9, 0x8D2A4C8A, 0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C,
    0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70, 0x289B7EC6, 0xEAA127FA,
    0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92,
    0xFFEFF47D, 0x85845DD1, 0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1,
    0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

inline constexpr int kMD5ShiftTable[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The RFC 1321 initial chaining values.
inline constexpr uint32_t kMD5Initial[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// Message word and shift of step i, worked out at compile time.
constexpr int MD5Word(int i) {
  return i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16;
}
constexpr int MD5Shift(int i) { return kMD5ShiftTable[i / 16][i % 4]; }

// Runs the compression function over count whole 64-byte blocks at block (any alignment).
void MD5Transform(uint32_t state[4], const uint8_t* block, size_t count);

// The last one or two blocks of a message of total bytes whose final (total mod 64) bytes are
// at tail: those bytes, 0x80, zeros and the bit count. Returns the number of blocks written
// to out (1, or 2 when the bit count does not fit behind the tail).
size_t MD5PadTail(const uint8_t* tail, uint64_t total, uint8_t out[128]);

struct TMD5Input;
struct TMD5Digest;
// The lane implementations (x86-64 only), reached through MD5BatchImplementations.
void MD5BatchSSE2(const TMD5Input* inputs, TMD5Digest* digests, size_t count, size_t fewestLanes);
void MD5BatchAVX2(const TMD5Input* inputs, TMD5Digest* digests, size_t count, size_t fewestLanes);

}  // namespace varnex
