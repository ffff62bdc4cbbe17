/*
 * Checks the Windows-1252 case tables, letter classes and UTF-8 conversions through the public
 * functions. The case test first sweeps all 256 bytes for consistency between mappings and
 * classes, then pins individual pairs and exceptions. The second test covers the round trip and
 * the replacement of unmappable input.
 */
#include "engine/support/codepage1252.h"

#include <gtest/gtest.h>

namespace varnex {
namespace {

// Every byte's upper and lower case, checked against the Windows-1252 letter pairs.
TEST(CodePage1252, CaseTableIsExact) {
  // Counted from the lower-case side only, so each pair counts once.
  int pairs = 0;
  for (int i = 0; i < 256; ++i) {
    const char c = char(i);
    const char up = UpperChar1252(c);
    const char low = LowerChar1252(c);
    if (up != c) {
      ++pairs;
      EXPECT_TRUE(IsLowerChar1252(c)) << i;
      EXPECT_EQ(LowerChar1252(up), c) << i;
      EXPECT_TRUE(IsUpperChar1252(up)) << i;
    }
    if (low != c) {
      EXPECT_EQ(UpperChar1252(low), c) << i;
    }
  }
  EXPECT_EQ(pairs, 26 + 30 + 4);  // a-z, à-þ without ÷, and š œ ž ÿ
  struct Case {
    unsigned char lower, upper;
  } cases[] = {{0xE4, 0xC4}, {0xFF, 0x9F}, {0x9A, 0x8A}, {0x9C, 0x8C},
               {0x9E, 0x8E}, {0xFE, 0xDE}, {0xE0, 0xC0}};
  for (const auto& c : cases) {
    // The unary plus prints the byte as a number in a failure message.
    EXPECT_EQ(UpperChar1252(char(c.lower)), char(c.upper)) << +c.lower;
    EXPECT_EQ(LowerChar1252(char(c.upper)), char(c.lower)) << +c.upper;
  }
  // No case partner inside the code page.
  for (unsigned char same : {0xDF, 0xB5, 0x83, 0xF7, 0xD7, 0xAA, 0xBA}) {
    EXPECT_EQ(UpperChar1252(char(same)), char(same)) << +same;
    EXPECT_EQ(LowerChar1252(char(same)), char(same)) << +same;
  }
  EXPECT_TRUE(IsAlphaChar1252('\xDF'));
  EXPECT_TRUE(IsAlphaChar1252('\xAA'));
  EXPECT_FALSE(IsAlphaChar1252('\xD7'));
  EXPECT_FALSE(IsAlphaChar1252('1'));
  // The literals are split because a hex escape would otherwise swallow the following "e" or "E"
  // as another digit.
  EXPECT_EQ(UpperCase1252("stra\xDF" "e \xFF"), "STRA\xDF" "E \x9F");
}

TEST(CodePage1252, Utf8RoundTrip) {
  const std::string all = [] {
    std::string s;
    // Starts at 1 and includes the five unassigned bytes, which survive only because kHigh maps
    // them to themselves.
    for (int i = 1; i < 256; ++i) s += char(i);
    return s;
  }();
  EXPECT_EQ(Utf8To1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("\x80\xE4"), "\xE2\x82\xAC\xC3\xA4");  // € ä
  EXPECT_EQ(Utf8To1252("\xE2\x82\xAC \xC5\xB8"), "\x80 \x9F");  // € Ÿ
  // A complete but unmappable character gives one "?" whatever its byte length.
  EXPECT_EQ(Utf8To1252("\xE4\xB8\xAD|\xF0\x9F\x98\x80|\xC3"), "?|?|?");  // none, emoji, cut
}

}  // namespace
}  // namespace varnex
