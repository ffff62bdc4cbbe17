#include "platform/text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace platform {
namespace {

TEST(Text, Utf8AndUtf16RoundTripAndBadBytesBecomeReplacements) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
    bool round_trip;
  };
  const Case cases[] = {
      {"", u"", true},
      {"abc", u"abc", true},
      {"Grüße €", u"Grüße €", true},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},  // U+1F600 as a surrogate pair
      {"a\xFF" "b", u"a\xFFFD" "b", false},          // stray byte
      {"\xC0\xAF", u"\xFFFD", false},                // overlong "/"
      {"\xE2\x82", u"\xFFFD", false},                // cut short
      {"\xED\xA0\x80", u"\xFFFD", false},            // a surrogate in UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    if (c.round_trip) {
      EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"ab" + std::u16string(1, u'\xD800')), "ab\xEF\xBF\xBD");
}

TEST(Text, NamesCompareWithoutCase) {
  EXPECT_TRUE(SameName("Software\\Malvorn", "SOFTWARE\\malvorn"));
  EXPECT_TRUE(SameName("Grüße", "GRÜßE"));
  EXPECT_TRUE(SameName("Объект", "ОБЪЕКТ"));
  EXPECT_FALSE(SameName("abc", "abd"));
  EXPECT_FALSE(SameName("abc", "ab"));
  EXPECT_FALSE(SameName("ab", "abé"));
  EXPECT_TRUE(SameName("Zürich", "ZÜRICH"));
  // The quick equality agrees with the full comparison on mixes of ASCII and other letters,
  // wherever the first difference or the first other letter falls.
  const char* const kParts[] = {"a", "A", "b", "_", "ü", "Ü", "ß", "ı", "I", "é", "É", "Ж", "ж"};
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string x, y;
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) x += kParts[rng() % std::size(kParts)];
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) y += kParts[rng() % std::size(kParts)];
    if (rng() % 3 == 0) y = x.substr(0, rng() % (x.size() + 1)) + y;
    ASSERT_EQ(SameName(x, y), CompareNames(x, y) == 0) << x << " / " << y;
  }
  EXPECT_LT(CompareNames("alpha", "Zeta"), 0);
  EXPECT_EQ(NameKey("Zeta"), "ZETA");
  // ASCII names order as their upper-case code units, as names with other letters do: "_"
  // (0x5F) comes after every letter, a prefix before the longer name.
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"a_b", "aZb", 1}, {"a_b", "a^b", 1}, {"abc", "ABC", 0}, {"ab", "abc", -1},
               {"Ab1", "aB2", -1}, {"z", "Ä", -1}, {"ä_", "ÄZ", 1}, {"", "a", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(CompareNames(c.a, c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(CompareNames(c.b, c.a), -c.order) << c.b << " " << c.a;
  }
  EXPECT_EQ(NameKey("Grüße_x"), "GRÜßE_X");
}

}  // namespace
}  // namespace platform
