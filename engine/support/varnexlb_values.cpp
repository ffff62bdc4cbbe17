/*
 * Turns engine values into key bytes whose plain memory order is the value order, and compares and
 * case-maps Windows-1252 text. The locale-aware routines take a locale id: 0 means byte order and
 * the Windows-1252 tables, while another id goes through ICU collators that are opened once and
 * cached for the life of the process. Comparisons yield -1, 0 or 1, and the ICU path adds -2 for a
 * locale it cannot use. The remaining helpers serve buffers, ids and flag bits, with fixed results
 * at their range limits.
 */
#include "engine/support/varnexlb_values.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/support/codepage1252.h"

namespace varnex {

namespace {

// The low byte goes last, so memcmp orders keys of equal width as unsigned numbers: 0x0102 in 2
// bytes gives 01 02.
void StoreBigEndian(void* dest, uint64_t value, int bytes) {
  auto* out = static_cast<uint8_t*>(dest);
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = uint8_t(value);
    value >>= 8;
  }
}

// ---- Collation under a Windows locale identifier (ICU) ---------------------------------

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

struct LocaleEntry {
  bool valid = false;
  std::string name;
  CollatorPtr caseSensitive;  // diacritics ignored, case significant
  CollatorPtr ignoreCase;     // diacritics and case ignored
};

// Primary strength alone ignores accents and case; the case level brings case back. Non-ignorable
// handling makes spaces and punctuation count. ICU calls do nothing once status holds a failure,
// so one test covers all three settings.
CollatorPtr OpenCollator(const std::string& name, bool ignoreCase) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr c(ucol_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  ucol_setAttribute(c.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ucol_setAttribute(c.get(), UCOL_STRENGTH, UCOL_PRIMARY, &status);
  ucol_setAttribute(c.get(), UCOL_CASE_LEVEL, ignoreCase ? UCOL_OFF : UCOL_ON, &status);
  if (U_FAILURE(status)) return nullptr;
  return c;
}

// Entries are created once per locale and never removed, so the pointer stays valid; ICU
// collators are safe for concurrent comparisons. Each thread remembers its last locale, so
// the shared table's mutex is taken only when a thread changes locale.
const LocaleEntry& LookUpLocale(uint32_t locale) {
  static std::mutex mutex;
  static std::map<uint32_t, std::unique_ptr<LocaleEntry>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = cache[locale];
  // An id that fails is cached too, with valid left false, so it is not looked up in ICU again.
  if (!slot) {
    slot = std::make_unique<LocaleEntry>();
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(locale, name, sizeof name, &status);
    // ICU reports only a warning, not a failure, when the name fills the buffer and leaves no room
    // for the terminator, hence the strict upper limit.
    if (U_SUCCESS(status) && length > 0 && length < int32_t(sizeof name)) {
      slot->name.assign(name, size_t(length));
      slot->caseSensitive = OpenCollator(slot->name, false);
      slot->ignoreCase = OpenCollator(slot->name, true);
      slot->valid = slot->caseSensitive && slot->ignoreCase;
    }
  }
  return *slot;
}

const LocaleEntry& Locale(uint32_t locale) {
  thread_local uint32_t lastLocale = 0;
  thread_local const LocaleEntry* lastEntry = nullptr;
  if (lastEntry == nullptr || lastLocale != locale) {
    lastEntry = &LookUpLocale(locale);
    lastLocale = locale;
  }
  return *lastEntry;
}

// Windows-1252 text as UTF-16, on the stack for the usual short texts.
class Utf16Text {
 public:
  // A text of 128 characters still fits the local array; one of 129 goes to the heap. FData may
  // point into the object itself, so a member-wise copy would refer to the source's array.
  Utf16Text(const char* text, size_t length) : FLength(length) {
    UChar* out = FLocal;
    if (length > sizeof FLocal / sizeof FLocal[0]) {
      FHeap.resize(length);
      out = FHeap.data();
    }
    for (size_t i = 0; i < length; ++i) out[i] = Char1252ToUnicode(text[i]);
    FData = out;
  }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;
  const UChar* Data() const { return FData; }
  int32_t Length() const { return int32_t(FLength); }

 private:
  UChar FLocal[128];
  std::vector<UChar> FHeap;
  const UChar* FData;
  size_t FLength;
};

// A maxLength of 0 or less means the text must be terminated. Otherwise the terminator is
// optional: "ab" with 4 gives 2, "abcdef" with 4 gives 4.
size_t BoundedLength(const char* text, int maxLength) {
  if (maxLength <= 0) return std::strlen(text);
  const void* end = std::memchr(text, 0, size_t(maxLength));
  return end ? size_t(static_cast<const char*>(end) - text) : size_t(maxLength);
}

int Collate(uint32_t locale, const char* s1, size_t n1, const char* s2, size_t n2,
            bool ignoreCase) {
  const LocaleEntry& entry = Locale(locale);
  if (!entry.valid) return -2;
  const Utf16Text u1(s1, n1);
  const Utf16Text u2(s2, n2);
  const UCollator* c = ignoreCase ? entry.ignoreCase.get() : entry.caseSensitive.get();
  switch (ucol_strcoll(c, u1.Data(), u1.Length(), u2.Data(), u2.Length())) {
    case UCOL_LESS: return -1;
    case UCOL_EQUAL: return 0;
    default: return 1;
  }
}

// The locale's case partner of one character, when the code page holds it.
char MapCaseByLocale(const LocaleEntry& entry, char c, bool upper) {
  const UChar in = Char1252ToUnicode(c);
  UChar out[4];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = upper ? u_strToUpper(out, 4, &in, 1, entry.name.c_str(), &status)
                          : u_strToLower(out, 4, &in, 1, entry.name.c_str(), &status);
  // Text is mapped in place, so one character must stay one: "ß" uppercases to "SS" and is left as
  // it is. So is a letter whose partner the code page lacks, such as "i" in Turkish.
  if (U_FAILURE(status) || n != 1) return c;
  const int mapped = UnicodeToChar1252(out[0]);
  return mapped < 0 ? c : char(mapped);
}

void CaseByLocale(uint32_t locale, char* text, bool upper) {
  if (locale != 0) {
    const LocaleEntry& entry = Locale(locale);
    if (entry.valid) {
      for (; *text != 0; ++text) *text = MapCaseByLocale(entry, *text, upper);
      return;
    }
  }
  upper ? UpperBuffer1252(text) : LowerBuffer1252(text);
}

}  // namespace

// Flipping the sign bit puts negatives below positives in unsigned order: -1 gives 7F FF FF FF, 0
// gives 80 00 00 00 and 1 gives 80 00 00 01.
void EncodeIntegerKey(void* dest, int32_t value) {
  StoreBigEndian(dest, uint32_t(value) ^ 0x80000000u, 4);
}

void EncodeSmallIntKey(void* dest, int16_t value) {
  StoreBigEndian(dest, uint16_t(value) ^ 0x8000u, 2);
}

void EncodeLargeIntKey(void* dest, int64_t value) {
  StoreBigEndian(dest, uint64_t(value) ^ 0x8000000000000000ull, 8);
}

void EncodeCurrencyKey(void* dest, TVARNEXCurrency value) { EncodeLargeIntKey(dest, value); }

void EncodeWordKey(void* dest, uint16_t value) { StoreBigEndian(dest, value, 2); }

void EncodeFloatKey(void* dest, double value) {
  if (value == 0) value = 0;  // -0 encodes as +0
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // Setting the sign bit lifts positives above negatives, and inverting negatives reverses their
  // magnitude order: 1.0 begins BF F0, -1.0 begins 40 0F and -2.0 begins 3F FF.
  bits = value >= 0 ? bits | 0x8000000000000000ull : ~bits;
  StoreBigEndian(dest, bits, 8);
}

// The negation of INT32_MIN does not fit in 32 bits, so it yields INT32_MAX, the same result as
// for -INT32_MAX.
int32_t NegateInteger(int32_t value) { return value == INT32_MIN ? INT32_MAX : -value; }

int CompareBuffers(const void* a, const void* b, size_t count, bool descending) {
  // A null first buffer ranks above the other, even when count is 0 or the order is descending.
  // The second buffer is not tested and must be readable when count is above 0.
  if (a == nullptr) return 1;
  if (count == 0) return 0;
  const int r = std::memcmp(a, b, count);
  if (r == 0) return 0;
  const int sign = r < 0 ? -1 : 1;
  return descending ? -sign : sign;
}

int CompareCharsByLocale(uint32_t locale, char c1, char c2) {
  if (locale == 0) return CompareBuffers(&c1, &c2, 1);
  return Collate(locale, &c1, 1, &c2, 1, false);
}

int CompareChars(uint32_t locale, char c1, char c2) {
  return CompareCharsByLocale(locale, c1, c2);
}

int CompareStringsByLocale(uint32_t locale, const char* s1, const char* s2, bool ignoreCase,
                           int maxLength) {
  const size_t n1 = BoundedLength(s1, maxLength);
  const size_t n2 = BoundedLength(s2, maxLength);
  if (locale != 0) return Collate(locale, s1, n1, s2, n2, ignoreCase);
  // Byte order up to and including the first terminator of the shorter text; beyond it
  // the result is already decided.
  const size_t limit = maxLength > 0 ? size_t(maxLength) : n1 + 1;
  // With maxLength 0, "ab" against "abc" compares 3 bytes, and the terminator against "c" gives
  // -1. With maxLength 2 only the two equal bytes are compared, giving 0.
  const size_t count = std::min(limit, std::min(n1, n2) + 1);
  if (!ignoreCase) return CompareBuffers(s1, s2, count);
  for (size_t i = 0; i < count; ++i) {
    const auto c1 = uint8_t(UpperChar1252(s1[i]));
    const auto c2 = uint8_t(UpperChar1252(s2[i]));
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
  return 0;
}

int CompareTextValues(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto c1 = uint8_t(UpperChar1252(a[i]));
    const auto c2 = uint8_t(UpperChar1252(b[i]));
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextValues(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTextValues(a, b) == 0;
}

void UpperCaseByLocale(uint32_t locale, char* text) { CaseByLocale(locale, text, true); }
void LowerCaseByLocale(uint32_t locale, char* text) { CaseByLocale(locale, text, false); }

int CountMatchingPrefixBytes(const void* a, const void* b, int count) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  // Longer equal buffers still report 254, and a count of 0 or less gives 0.
  const int limit = std::min(count, 254);
  int n = 0;
  while (n < limit && pa[n] == pb[n]) ++n;
  return n;
}

// The scan runs backwards from lastByte, so the count bytes ending there must be readable: 05 00
// 00 with count 3 gives 2.
int CountTrailingZeroBytes(const void* lastByte, int count) {
  const auto* p = static_cast<const uint8_t*>(lastByte);
  const int limit = std::min(count, 254);
  int n = 0;
  while (n < limit && *(p - n) == 0) ++n;
  return n;
}

void ClearBuffer(void* buffer, int count) {
  // At most 255 bytes are cleared; anything beyond them keeps its content.
  if (count > 0) std::memset(buffer, 0, size_t(std::min(count, 255)));
}

int32_t NextIDValue(int32_t value) { return value == INT32_MAX ? 1 : value + 1; }

// Shifting a 32-bit value by 32 or more is undefined, so bit numbers out of range read as clear
// here and are ignored by ChangeBit.
bool IsBitSet(uint32_t flags, int n) { return n >= 0 && n < 32 && (flags >> n & 1u) != 0; }

void ChangeBit(uint32_t& flags, int n, bool on) {
  if (n < 0 || n >= 32) return;
  if (on) {
    flags |= 1u << n;
  } else {
    flags &= ~(1u << n);
  }
}

// Locale 0 is answered with false although the comparisons accept it as byte order. The first
// query for another id opens and caches its collators.
bool IsValidLocaleID(uint32_t locale) { return locale != 0 && Locale(locale).valid; }

}  // namespace varnex
