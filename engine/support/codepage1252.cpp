/*
 * Converts case, classifies letters and translates between Windows-1252 bytes and Unicode or
 * UTF-8. Case and class lookups read one table set built at compile time, so results depend on
 * neither locale nor start-up order. Both UTF-8 converters go through the single-character
 * conversions, which share kHigh for the range 0x80 to 0x9F and treat it in opposite directions.
 */
#include "engine/support/codepage1252.h"

#include <array>

namespace varnex {

namespace {

// 0x80..0x9F of Windows-1252 (the rest of the page equals Latin-1).
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

enum : uint8_t { kAlpha = 1, kUpper = 2, kLower = 4 };

// Indexed by the unsigned byte value; a zero class means the byte is not a letter.
struct Tables {
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
  std::array<uint8_t, 256> cls{};
};

constexpr Tables MakeTables() {
  Tables t;
  // Identity comes first, so bytes without a case partner map to themselves.
  for (int i = 0; i < 256; ++i) {
    t.upper[i] = uint8_t(i);
    t.lower[i] = uint8_t(i);
  }
  // Fills both directions at once, which keeps upper and lower inverse for paired letters:
  // pair(0x41, 0x61) links 'A' and 'a'.
  auto pair = [&t](int up, int low) {
    t.upper[low] = uint8_t(up);
    t.lower[up] = uint8_t(low);
    t.cls[up] = kAlpha | kUpper;
    t.cls[low] = kAlpha | kLower;
  };
  for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) pair(c, c + 32);  // not the multiplication and division signs
  pair(0x8A, 0x9A);                  // S/s with caron
  pair(0x8C, 0x9C);                  // OE ligature
  pair(0x8E, 0x9E);                  // Z/z with caron
  pair(0x9F, 0xFF);                  // Y/y with diaeresis
  // Lower-case letters without an upper case in the code page.
  for (int c : {0x83, 0xB5, 0xDF}) t.cls[c] = kAlpha | kLower;
  // Ordinal indicators: letters without case.
  t.cls[0xAA] = kAlpha;
  t.cls[0xBA] = kAlpha;
  return t;
}

constexpr Tables kTables = MakeTables();

inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// Three bytes are enough because callers pass only code points from Char1252ToUnicode, the largest
// being U+2122. For example, U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

char UpperChar1252(char c) { return char(kTables.upper[Byte(c)]); }
char LowerChar1252(char c) { return char(kTables.lower[Byte(c)]); }

// Stops at the first zero byte, whereas UpperCase1252 also passes over embedded zeros.
void UpperBuffer1252(char* text) {
  for (; *text != 0; ++text) *text = UpperChar1252(*text);
}

void LowerBuffer1252(char* text) {
  for (; *text != 0; ++text) *text = LowerChar1252(*text);
}

std::string UpperCase1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar1252(c);
  return out;
}

std::string LowerCase1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar1252(c);
  return out;
}

bool IsAlphaChar1252(char c) { return (kTables.cls[Byte(c)] & kAlpha) != 0; }
bool IsUpperChar1252(char c) { return (kTables.cls[Byte(c)] & kUpper) != 0; }
// A lower-case letter need not change when upper-cased: 0xDF, 0xB5 and 0x83 are lower case but
// have no partner.
bool IsLowerChar1252(char c) { return (kTables.cls[Byte(c)] & kLower) != 0; }

char16_t Char1252ToUnicode(char c) {
  const uint8_t b = Byte(c);
  return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
}

int UnicodeToChar1252(char32_t cp) {
  // Code points U+0080 to U+009F must go through the table: U+0081 is found there, but U+0080 is
  // not and gives -1, because byte 0x80 stands for U+20AC.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

std::string Utf8To1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t b = Byte(utf8[i]);
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // sequence.
    const int extra = b < 0x80             ? 0
                      : (b & 0xE0) == 0xC0 ? 1
                      : (b & 0xF0) == 0xE0 ? 2
                      : (b & 0xF8) == 0xF0 ? 3
                                           : -1;
    // Checking the length here keeps the continuation loop from reading past the end of a cut
    // sequence.
    if (extra < 0 || i + size_t(extra) >= utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t cont = Byte(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (!valid) {
      out += '?';
      // Only the lead byte is skipped, so valid text right after it survives: E2 'A' 'B' becomes
      // "?AB".
      ++i;
      continue;
    }
    i += size_t(extra) + 1;
    const int c = UnicodeToChar1252(cp);
    out += c < 0 ? '?' : char(c);
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  // Only a lower bound, as one byte can grow to three.
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Char1252ToUnicode(c));
  return out;
}

}  // namespace varnex
