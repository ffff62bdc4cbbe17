/*
 * Checks how text is cut into words for a text index: which characters separate words, which may
 * belong to one, and how hooks alter the result. A small fixture feeds text through BuildWordList
 * with the default character sets, and the tests compare the resulting words and their values. The
 * hook tests set engine events between calls, so a hook stays active for later calls on the same
 * engine.
 */
#include "engine/storage/varnexen_textindex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/varnexen.h"

namespace varnex {
namespace {

struct Split {
  TVARNEXEngineManager engine;
  TVARNEXCharSet space, include;
  Split() {
    GetDefaultTextIndexSpaceChars(space);
    GetDefaultTextIndexIncludeChars(include);
  }
  TVARNEXWordList Run(const std::string& text, bool occurrences = false, bool partial = false,
                      bool sorted = false) {
    TVARNEXWordList list(sorted);
    // Seeded so that a run which failed to clear the list first would show up, even for empty
    // text.
    list.AddObject("stale", 1);
    BuildWordList(engine, "T", "F", text.data(), static_cast<std::int32_t>(text.size()), list,
                  space, include, occurrences, partial);
    return list;
  }
  static std::vector<std::string> Words(const TVARNEXWordList& list) {
    std::vector<std::string> w;
    for (std::int32_t i = 0; i < list.Count(); ++i) w.push_back(list[i].Word);
    return w;
  }
};

using Words = std::vector<std::string>;

TEST(TextIndexTest, DefaultParameters) {
  TVARNEXLocaleStringList stops;
  TVARNEXCharSet space, include;
  GetDefaultTextIndexParams(stops, space, include);
  ASSERT_EQ(stops.Count(), 22);
  EXPECT_EQ(stops[0], "A");
  EXPECT_EQ(stops[21], "WILL");
  for (int c = 1; c <= 32; ++c) EXPECT_TRUE(space[c]) << c;
  for (char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(space[static_cast<std::uint8_t>(c)]) << c;
  EXPECT_FALSE(space[0]);
  EXPECT_FALSE(space['\'']);
  // 32 control and blank codes plus the 13 punctuation marks above; the total rules out extra
  // separators.
  EXPECT_EQ(space.count(), 32u + 13u);
  EXPECT_EQ(include.count(), 26u * 2 + 1 + 10 + 127);
  EXPECT_TRUE(include[254]);
  EXPECT_FALSE(include[255]);
  EXPECT_FALSE(include['!']);
  EXPECT_EQ(BytesToCharSet(CharSetToBytes(include)), include);
  EXPECT_EQ(CharSetToBytes(space)[4], 0x01);  // code 32: bit 0 of word 1
}

TEST(TextIndexTest, SplitsWords) {
  Split s;
  // An apostrophe is no separator, so it drops out without splitting the word, while the hyphen
  // splits.
  EXPECT_EQ(Split::Words(s.Run("don't stop-me now")), (Words{"dont", "stop", "me", "now"}));
  // With partial set, a trailing asterisk survives although it is a separator by default.
  EXPECT_EQ(Split::Words(s.Run("data* x", false, true)), (Words{"data*", "x"}));
  EXPECT_EQ(Split::Words(s.Run("data* x", false, false)), (Words{"data", "x"}));
  EXPECT_EQ(s.Run("").Count(), 0);
  EXPECT_EQ(s.Run(" ! ?").Count(), 0);

  std::string longWord(70, 'q');
  TVARNEXWordList list = s.Run(longWord + " tail");
  ASSERT_EQ(list.Count(), 2);
  // The nine characters past 61 are dropped, not turned into a second word.
  EXPECT_EQ(list[0].Word, std::string(61, 'q'));

  TVARNEXWordList positions = s.Run(" ab  'cd");
  ASSERT_EQ(positions.Count(), 2);
  // Without occurrences, Value is the word's zero-based offset in the text.
  EXPECT_EQ(positions[0].Value, 1);
  EXPECT_EQ(positions[1].Value, 6);  // the apostrophe is not part of the word

  TVARNEXWordList counts = s.Run("a b A", true, false, true);
  ASSERT_EQ(counts.Count(), 2);
  // With occurrences, Value is a count, and "a" and "A" share one entry.
  EXPECT_EQ(counts[counts.IndexOf("a")].Value, 2);
  EXPECT_EQ(counts[counts.IndexOf("b")].Value, 1);
}

TEST(TextIndexTest, HooksFilterWordsAndTheirFailuresAreSwallowed) {
  Split s;
  s.engine.Events.OnTextIndexTokenFilter = [](const std::string&, const std::string& word,
                                              bool& include) {
    if (word == "boom") throw std::runtime_error("hook failed");
    include = word != "skip";
  };
  // The hook throws on "boom" before assigning include, and the word is kept.
  EXPECT_EQ(Split::Words(s.Run("keep skip boom")), (Words{"keep", "boom"}));

  std::string out;
  // With no hook assigned the result is false, as it is when the hook throws.
  EXPECT_FALSE(TextIndexFilter(s.engine, "T", "F", "text", out));
  s.engine.Events.OnTextIndexFilter = [](const std::string& field, std::string& text) {
    if (field == "bad") throw std::runtime_error("no");
    text += "!";
  };
  EXPECT_TRUE(TextIndexFilter(s.engine, "T", "F", "text", out));
  EXPECT_EQ(out, "text!");
  EXPECT_FALSE(TextIndexFilter(s.engine, "T", "bad", "text", out));
}

}  // namespace
}  // namespace varnex
