/*
 * Checks the routines that turn field values into index keys, lay them out in record buffers and
 * compare them as bytes or text. Key encoders are tested by one property, that memcmp order of the
 * keys equals value order, over random and extreme values as well as a few keys written out in
 * hex. Stored layouts are compared with images built by hand, so an encoder is not checked against
 * itself. Text tests use single-byte characters above 0x7F and run both with locale 0 and with
 * Windows locale IDs.
 */
#include "engine/support/varnexlb_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_numeric.h"

namespace varnex {
namespace {

// Takes the array by reference so that N comes from its type; a plain pointer does not match. Each
// byte gives two digits, high half first.
template <size_t N>
std::string Hex(const uint8_t (&key)[N]) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : key) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Encodes every value and checks that memcmp order of the keys equals the value order.
template <size_t N, class T, class Encode>
void ExpectKeyOrder(std::vector<T> values, Encode encode) {
  // Values must not include NaN, which has no place in the order that sort needs.
  std::sort(values.begin(), values.end());
  // Checking neighbours is enough, since order carries over from pair to pair. Writing i + 1 <
  // size() also keeps an empty vector from wrapping around.
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    uint8_t a[N], b[N];
    encode(a, values[i]);
    encode(b, values[i + 1]);
    const int r = std::memcmp(a, b, N);
    // Equal values need identical keys. This covers duplicates and also 0.0 and -0.0, which
    // compare equal although their bits differ.
    if (values[i] == values[i + 1]) {
      EXPECT_EQ(r, 0) << +values[i];
    } else {
      EXPECT_LT(r, 0) << +values[i] << " vs " << +values[i + 1];
    }
  }
}

// Puts the limits, 0, 1 and, for signed types, -1 in front of the n random values, so the edges
// are tested on every run.
template <class T>
std::vector<T> RandomIntegers(std::mt19937_64& rng, size_t n) {
  std::vector<T> out = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0),
                        T(1)};
  if constexpr (std::is_signed_v<T>) out.push_back(T(-1));
  // Draws in int64_t for every T and caps the upper bound at INT64_MAX, so that converting the
  // maximum of a wider unsigned type cannot overflow. For uint16_t the range is 0 to 65535.
  std::uniform_int_distribution<int64_t> any(int64_t(std::numeric_limits<T>::min()),
                                             std::numeric_limits<T>::max() >= INT64_MAX
                                                 ? INT64_MAX
                                                 : int64_t(std::numeric_limits<T>::max()));
  for (size_t i = 0; i < n; ++i) out.push_back(T(any(rng)));
  return out;
}

// Signed keys have the sign bit flipped and the high byte first: -1 is FFFFFFFF and becomes
// 7FFFFFFF, just below 80000000 for 0. The smallint -2 goes from FFFE to 7FFE, while an unsigned
// word keeps its bits.
TEST(KeyEncoding, IntegerKeysOfMinusOneZeroOne) {
  struct Case {
    int32_t value;
    const char* key;
  } cases[] = {{-1, "7FFFFFFF"}, {0, "80000000"}, {1, "80000001"},
               {INT32_MIN, "00000000"}, {INT32_MAX, "FFFFFFFF"}};
  for (const auto& c : cases) {
    uint8_t key[4];
    EncodeIntegerKey(key, c.value);
    EXPECT_EQ(Hex(key), c.key) << c.value;
  }
  uint8_t word[2];
  EncodeWordKey(word, 0x1234);
  EXPECT_EQ(Hex(word), "1234");
  uint8_t small[2];
  EncodeSmallIntKey(small, -2);
  EXPECT_EQ(Hex(small), "7FFE");
}

TEST(KeyEncoding, ByteOrderEqualsValueOrder) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(42);
  // integer, date and time share the 32-bit encoder.
  ExpectKeyOrder<4>(RandomIntegers<int32_t>(rng, 2000), EncodeIntegerKey);
  ExpectKeyOrder<2>(RandomIntegers<int16_t>(rng, 2000), EncodeSmallIntKey);
  ExpectKeyOrder<2>(RandomIntegers<uint16_t>(rng, 2000), EncodeWordKey);
  ExpectKeyOrder<8>(RandomIntegers<int64_t>(rng, 2000), EncodeLargeIntKey);
  ExpectKeyOrder<8>(RandomIntegers<int64_t>(rng, 2000), EncodeCurrencyKey);

  // float and timestamp share the double encoder.
  std::vector<double> floats = {-std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::denorm_min(),
                                -2.0, -1.0, 0.0, -0.0, 0.5,
                                MakeTimeStampValue(DelphiEpochDayNumber, 0),
                                MakeTimeStampValue(DelphiEpochDayNumber, 1)};
  std::uniform_real_distribution<double> any(-1e12, 1e12);
  std::uniform_int_distribution<int> exponent(-300, 300);
  // The exponent is divided as an integer, so -300 to 300 becomes -30 to 30 and magnitudes stay
  // below about 1e42, far from overflow.
  for (int i = 0; i < 2000; ++i) floats.push_back(any(rng) * std::pow(10.0, exponent(rng) / 10));
  // Flipping only the sign bit would sort negatives backwards: -1.0 (BFF0...) would become 3FF0...
  // and -2.0 (C000...) 4000..., putting -2.0 last. Their other bits need reversing too.
  ExpectKeyOrder<8>(floats, EncodeFloatKey);

  uint8_t plus[8], minus[8];
  EncodeFloatKey(plus, 0.0);
  EncodeFloatKey(minus, -0.0);
  // The two zeros differ in their sign bit, so the encoder has to fold them into one key or equal
  // values would get separate index positions.
  EXPECT_EQ(Hex(plus), Hex(minus));
  EXPECT_EQ(Hex(plus), "8000000000000000");
}

TEST(StoredForms, LayoutsAreByteExact) {
  // Record-buffer images written from the documented layouts (little-endian).
  const int32_t date = DelphiEpochDayNumber;  // 30 December 1899
  uint8_t dateBytes[4];
  std::memcpy(dateBytes, &date, 4);
  // Read low byte first, this is 0x000A955A, or 693594 days. The image is copied from memory, so
  // the check assumes a little-endian host.
  EXPECT_EQ(Hex(dateBytes), "5A950A00");

  const double stamp = MakeTimeStampValue(1, 0);  // start of 1 January of year 1
  uint8_t stampBytes[8];
  std::memcpy(stampBytes, &stamp, 8);
  // Day 1 times 86400000 plus 0 milliseconds.
  EXPECT_EQ(stamp, 86400000.0);
  EXPECT_EQ(Hex(stampBytes), "0000000070999441");

  TVARNEXBCD bcd;
  bcd.Precision = 32;
  bcd.SignSpecialPlaces = 0x80 | 2;  // -12.34 with 2 places
  // With 32 digits packed two to a byte, the last four fill Fraction[14] and Fraction[15].
  // Fraction starts at byte 2 of the record, hence raw[16] and raw[17].
  bcd.Fraction[14] = 0x12;
  bcd.Fraction[15] = 0x34;
  const auto* raw = reinterpret_cast<const uint8_t*>(&bcd);
  EXPECT_EQ(raw[0], 32);
  EXPECT_EQ(raw[1], 0x82);
  EXPECT_EQ(raw[16], 0x12);
  EXPECT_EQ(raw[17], 0x34);
}

// A BCD record written by hand from the layout: precision 32, the digits right-aligned.
TVARNEXBCD HandBcd(const char* digits, int places, bool negative) {
  TVARNEXBCD bcd;
  bcd.Precision = 32;
  bcd.SignSpecialPlaces = uint8_t((negative ? 0x80 : 0) | places);
  // Pads on the left to 32 digits, so "1234" gets 28 zeros in front. More than 32 digits would
  // make the unsigned count wrap.
  const std::string text = std::string(32 - std::strlen(digits), '0') + digits;
  for (int i = 0; i < 32; ++i) {
    const auto nibble = uint8_t(text[size_t(i)] - '0');
    // Even positions fill the high half of a byte and odd ones the low half: '1' at 28 and '2' at
    // 29 make Fraction[14] 0x12. The |= relies on Fraction starting out as zeros.
    bcd.Fraction[i / 2] |= uint8_t(i % 2 == 0 ? nibble << 4 : nibble);
  }
  return bcd;
}

TEST(KeyEncoding, BcdKeysFollowTheValueOrder) {
  // Currency counts ten-thousandths: 1234 with 2 places is 12.34, stored as 123400. Keep the rows
  // in ascending order of value, because the loop expects each key to be greater than the one
  // before.
  struct Case {
    const char* digits;
    int places;
    bool negative;
    TVARNEXCurrency currency;
  } cases[] = {
      {"92233720368547", 0, true, -922337203685470000},
      {"123456", 2, true, -12345600},
      {"1234", 2, true, -123400},
      {"1", 4, true, -1},
      {"0", 2, false, 0},
      {"1", 4, false, 1},
      {"5", 1, false, 5000},
      {"1234", 2, false, 123400},
      {"12345678", 4, false, 12345678},
      {"92233720368547", 0, false, 922337203685470000},
  };
  std::string previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    const TVARNEXBCD bcd = HandBcd(c.digits, c.places, c.negative);
    // None of the rows expects -42, so a conversion that reports success without writing a value
    // is caught.
    TVARNEXCurrency value = -42;
    ASSERT_TRUE(BcdToCurrency(bcd, value));
    EXPECT_EQ(value, c.currency);
    TVARNEXBCD written;
    // Converts back with the row's own number of places, since the currency value does not carry
    // it. All bytes of the record must match, including unused ones.
    ASSERT_TRUE(CurrencyToBcdValue(uint8_t(c.places), written, value));
    EXPECT_EQ(std::memcmp(&written, &bcd, sizeof bcd), 0) << "stored form differs";
    uint8_t key[8];
    EncodeCurrencyKey(key, value);
    // The length is given because keys can contain zero bytes. std::string compares chars as
    // unsigned, so < gives the same order as memcmp.
    const std::string current(reinterpret_cast<const char*>(key), 8);
    if (!previous.empty()) {
      EXPECT_LT(previous, current);
    }
    previous = current;
  }
}

TEST(Compare, Buffers) {
  const uint8_t a[] = {1, 2, 0xF0};
  const uint8_t b[] = {1, 2, 0x10};
  EXPECT_EQ(CompareBuffers(a, b, 0), 0);
  // A null buffer gives 1 even for length 0, where two real buffers compare equal.
  EXPECT_EQ(CompareBuffers(nullptr, b, 0), 1);
  EXPECT_EQ(CompareBuffers(nullptr, b, 3), 1);
  EXPECT_EQ(CompareBuffers(a, b, 2), 0);
  // 0xF0 is 240 against 16; read as signed chars it would be -16 and sort first.
  EXPECT_EQ(CompareBuffers(a, b, 3), 1);  // unsigned bytes
  EXPECT_EQ(CompareBuffers(b, a, 3), -1);
  // The last argument reverses the result, as for a descending key.
  EXPECT_EQ(CompareBuffers(a, b, 3, true), -1);
  EXPECT_EQ(NegateInteger(1), -1);
}

TEST(Compare, StringsWithoutLocale) {
  // A maxLength of 0 means no limit. Case matters unless ignored, so "abc" against "ABC" gives 1
  // because 0x61 is above 0x41. The literal with \xDF is split in two because the hex escape would
  // otherwise take in the following e.
  struct Case {
    const char* a;
    const char* b;
    bool ignoreCase;
    int maxLength;
    int expected;
  } cases[] = {
      {"abc", "abcd", false, 0, -1},  // the terminator takes part
      {"abcd", "abc", false, 0, 1},
      {"abc", "abc", false, 0, 0},
      {"abc", "ABC", false, 0, 1},
      {"abc", "ABC", true, 0, 0},
      {"\xE4pfel", "\xC4PFEL", true, 0, 0},  // ä / Ä
      {"\xFF", "\x9F", true, 0, 0},          // ÿ / Ÿ
      {"stra\xDF" "e", "STRASSE", true, 0, 1},  // ß is not expanded
      {"abcx", "abcy", false, 3, 0},
      {"abcx", "abcy", false, 4, -1},
      {"ab", "ab", false, 8, 0},  // common terminator ends the comparison
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStringsByLocale(0, c.a, c.b, c.ignoreCase, c.maxLength), c.expected)
        << c.a << " / " << c.b;
  }
  EXPECT_EQ(CompareCharsByLocale(0, 'a', 'b'), -1);
  // Where char is signed, \xE4 is negative; the expected 1 requires comparing it as 228 against
  // 97.
  EXPECT_EQ(CompareChars(0, '\xE4', 'a'), 1);
}

TEST(Compare, TextValuesIgnoreCase) {
  EXPECT_EQ(CompareTextValues("customer.DAT", "CUSTOMER.dat"), 0);
  EXPECT_EQ(CompareTextValues("\xE4", "\xC4"), 0);
  // By raw bytes 'a' (0x61) would come after 'B' (0x42); only folding the case gives -1.
  EXPECT_EQ(CompareTextValues("a", "B"), -1);
  EXPECT_EQ(CompareTextValues("ab", "A"), 1);
  EXPECT_TRUE(SameTextValues("Memory", "MEMORY"));
}

constexpr uint32_t kGerman = 0x0407;
constexpr uint32_t kEnglishUS = 0x0409;

TEST(Compare, UnderAWindowsLocale) {
  // Stops the test here if German is not usable, since the comparisons below depend on it.
  ASSERT_TRUE(IsValidLocaleID(kGerman));
  EXPECT_TRUE(IsValidLocaleID(kEnglishUS));
  // 0 is not a valid locale ID, although the comparison routines accept it and then work without a
  // locale.
  EXPECT_FALSE(IsValidLocaleID(0));
  EXPECT_FALSE(IsValidLocaleID(0x7FFF));
  // Diacritics are ignored; case counts unless ignored.
  EXPECT_EQ(CompareCharsByLocale(kGerman, 'a', '\xE4'), 0);
  EXPECT_NE(CompareCharsByLocale(kGerman, 'a', 'A'), 0);
  EXPECT_EQ(CompareStringsByLocale(kGerman, "apfel", "\xC4PFEL", true), 0);
  // By bytes 'B' (0x42) would come before 'a' (0x61), so this passes only if the locale's own
  // order is used.
  EXPECT_LT(CompareStringsByLocale(kGerman, "apfel", "Birne", false), 0);  // not byte order
  EXPECT_GT(CompareStringsByLocale(kGerman, "Birne", "apfel", false), 0);
  EXPECT_LT(CompareStringsByLocale(kGerman, "abc", "abcd", false), 0);
  EXPECT_EQ(CompareStringsByLocale(kGerman, "abcx", "abcy", false, 3), 0);
  // A locale that cannot compare yields -2.
  EXPECT_EQ(CompareStringsByLocale(0x7FFF, "a", "b", false), -2);
}

// Sessions compare keys under their tables' locales from many threads at once.
TEST(Compare, LocalesFromManyThreads) {
  const uint32_t locales[] = {kGerman, kEnglishUS, 0x040C, 0x0410};
  // One slot per thread, allocated before any thread starts, so no lock is needed. The slots are
  // read only after all threads have been joined.
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < failures.size(); ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Adding t shifts the starting point, so threads at the same step use different locales:
        // at i = 0, thread 1 takes index 1 and thread 5 also wraps to 1.
        const uint32_t locale = locales[(t + size_t(i)) % 4];
        // A failed comparison returns -2, which counts here but would pass as "less" in the check
        // below.
        if (CompareStringsByLocale(locale, "apfel", "\xC4PFEL", true) != 0) ++failures[t];
        if (CompareStringsByLocale(locale, "apfel", "birne", false) >= 0) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

TEST(Compare, CaseMappingByLocale) {
  for (uint32_t locale : {0u, kGerman}) {
    SCOPED_TRACE(locale);
    // A writable array, because the text is changed in place and keeps its length. \xDF and \xB5
    // stay as they are, while \xFF becomes \x9F and \x9A becomes \x8A.
    char upper[] = "abc \xE4\xF6\xFC\xDF\xFF\x9A\xB5";
    UpperCaseByLocale(locale, upper);
    EXPECT_STREQ(upper, "ABC \xC4\xD6\xDC\xDF\x9F\x8A\xB5");
    char lower[] = "ABC \xC4\xD6\xDC\x9F\x8A";
    LowerCaseByLocale(locale, lower);
    EXPECT_STREQ(lower, "abc \xE4\xF6\xFC\xFF\x9A");
  }
}

TEST(SmallRoutines, CountsIdsBitsAndLocaleIds) {
  std::vector<uint8_t> key(300, 'k');
  // All 300 bytes match, but the count stops at 254.
  EXPECT_EQ(CountMatchingPrefixBytes(key.data(), key.data(), 300), 254);
  std::vector<uint8_t> other = key;
  other[10] = 'x';
  EXPECT_EQ(CountMatchingPrefixBytes(key.data(), other.data(), 300), 10);
  EXPECT_EQ(CountMatchingPrefixBytes(key.data(), key.data(), 5), 5);

  std::vector<uint8_t> zeros(300, 0);
  zeros[0] = 1;
  // Counts backwards from the byte it is given: indexes 299 down to 1 are zero, and the result is
  // again capped at 254.
  EXPECT_EQ(CountTrailingZeroBytes(&zeros[299], 299), 254);
  // Indexes 3, 2 and 1 are zero and index 0 holds 1, so the count ends at 3. That non-zero byte
  // also keeps a limit of 10 from running past the start of the buffer.
  EXPECT_EQ(CountTrailingZeroBytes(&zeros[3], 10), 3);

  std::vector<uint8_t> buffer(300, 0xEE);
  ClearBuffer(buffer.data(), 300);
  // At most 255 bytes are cleared, indexes 0 to 254, whatever larger size is passed.
  EXPECT_EQ(buffer[254], 0);
  EXPECT_EQ(buffer[255], 0xEE);

  // After the largest int32 the sequence restarts at 1, so it skips 0 and the negative numbers.
  EXPECT_EQ(NextIDValue(2147483647), 1);
  EXPECT_EQ(NextIDValue(41), 42);

  uint32_t flags = 0;
  ChangeBit(flags, 18, true);
  ChangeBit(flags, 0, true);
  EXPECT_TRUE(IsBitSet(flags, 18));
  ChangeBit(flags, 18, false);
  EXPECT_FALSE(IsBitSet(flags, 18));
  // Clearing bit 18 must leave bit 0 alone, so the value is exactly 1.
  EXPECT_EQ(flags, 1u);

  // The sublanguage sits above the 10 bits of the primary language: 1 << 10 is 0x400, plus 0x07
  // gives 0x0407. A locale ID adds the sort ID from bit 16 up, giving 0x10407.
  EXPECT_EQ(MakeLanguageID(0x07, 0x01), 0x0407);
  EXPECT_EQ(MakeLocaleID(0x0407, 1), 0x10407u);
  EXPECT_EQ(PrimaryLanguageID(0x0407), 0x07);
  EXPECT_EQ(SubLanguageID(0x0407), 0x01);
  EXPECT_EQ(MaxCurrency(-5, 3), 3);
  EXPECT_EQ(MinSmallIntValue(-5, 3), -5);
}

}  // namespace
}  // namespace varnex
