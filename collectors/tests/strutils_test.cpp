#include "collectors/Sorvik_StrUtils.h"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

TEST(StrUtils, WordsQuotesAndSpaces) {
  EXPECT_EQ(RemoveWhiteSpace("a b\r\nc\xC2\xA0" "d\te"), "abcd\te");
  struct Word {
    int n;
    const char* text;
    const char* delims;
    const char* expected;
  };
  const Word words[] = {
      {2, "one|two|three", "|", "two"}, {4, "one|two|three", "|", ""},
      {1, "||one|two", "|", "one"},     {2, "a, b;c", ",; ", "b"},
      {1, "äöü|x", "|", "äöü"},         {0, "a", "|", ""},
  };
  for (const Word& w : words) EXPECT_EQ(ExtractWord(w.n, w.text, w.delims), w.expected) << w.text;
  EXPECT_EQ(DequoteStr("\"abc\"", '"'), "abc");
  EXPECT_EQ(DequoteStr("\"", '"'), "\"");
  EXPECT_EQ(DequoteStr("\"\"", '"'), "");
  EXPECT_EQ(DequoteStr("'abc\"", '"'), "'abc\"");
  EXPECT_EQ(CollapseSpaces("a   b\t\tc  "), "a b\t\tc ");
  EXPECT_EQ(ByteToBinStr(5), "00000101");
  EXPECT_EQ(ByteToBinStr(0), "00000000");
  EXPECT_EQ(ByteToBinStr(0x80), "10000000");
  EXPECT_TRUE(IsEmptyStr(" \t\r\n"));
  EXPECT_FALSE(IsEmptyStr(" x "));
  EXPECT_EQ(ReplaceAllText("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAllText("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAllText("aBc abc", "b", "X"), "aBc aXc");
  EXPECT_EQ(WideArrayToStr(u"a\x01" "b\x1F" "c", u'.'), "a.b.c");
  EXPECT_EQ(WideArrayToStr(u"a\x01" "b", 0), "ab");
}

TEST(StrUtils, NameValueLines) {
  EXPECT_EQ(GetNamePart(" Name = value", "="), "Name");
  EXPECT_EQ(GetNamePart(" no separator ", "="), " no separator ");
  EXPECT_EQ(GetValuePart("Name= value=x", "="), " value=x");
  EXPECT_EQ(GetValuePart("Name", "="), "");
  std::string long_value(2000, 'v');
  EXPECT_EQ(GetValuePart("N=" + long_value, "=").size(), 1024u);
  std::string long_umlauts;
  for (int i = 0; i < 1100; ++i) long_umlauts += "ä";
  EXPECT_EQ(GetValuePart("N=" + long_umlauts, "="), long_umlauts.substr(0, 2048));  // 1024 characters
  const TStrings list = {"Vendor=Intel", "model name : Xeon", "Empty="};
  EXPECT_EQ(FindNameValue(list, "VENDOR", "="), "Intel");
  EXPECT_EQ(FindNameValue(list, "model name", ":"), " Xeon");
  EXPECT_EQ(FindNameValue(list, "missing", "="), "");
  EXPECT_EQ(GetListName(list, 1, ":"), "model name");
  EXPECT_EQ(GetListValue(list, 0, "="), "Intel");
  EXPECT_EQ(GetListValue(list, 3, "="), "");
  EXPECT_EQ(GetListName(list, -1, "="), "");
}

TEST(StrUtils, SearchText) {
  struct Case {
    const char* find;
    const char* text;
    bool match_case, whole_word;
    int expected;
  };
  const Case cases[] = {
      {"win", "Microsoft Windows", false, false, 11},
      {"win", "Microsoft Windows", true, false, 0},
      {"win", "Microsoft Windows", false, true, 0},
      {"windows", "Microsoft Windows 10", false, true, 11},
      {"an", "Man an_d", false, true, 5},     // "_" separates words
      {"ab", "äab", false, true, 3},          // "ä" (below U+0100) separates words, byte 3
      {"x", "", false, false, 0},
      {"", "abc", false, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SearchText(c.find, c.text, c.match_case, c.whole_word), c.expected)
        << c.find << " in " << c.text;
}

TEST(StrUtils, CodePages) {
  EXPECT_EQ(WideToCodePage("Grüße €", 1252), "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(WideToCodePage("Grüße", 850), "Gr\x81\xE1" "e");
  EXPECT_EQ(WideToCodePage("a\xCC\x88", 1252), "\xE4");   // a + combining diaeresis
  EXPECT_EQ(WideToCodePage("q\xCC\x88", 1252), "q");      // no composed form: mark dropped
  EXPECT_EQ(WideToCodePage("日本", 1252), "??");
  EXPECT_EQ(WideToCodePage("Grüße", 65001), "Grüße");
  EXPECT_EQ(WideToCodePage("", 1252), "");
  EXPECT_EQ(WideToCodePage("abc", 12345), "");
  const uint8_t oem[] = {' ', 'G', 'r', 0x81, 0, 'x', 0, 0, 'y'};
  EXPECT_EQ(OemBytesToStr(oem, 0, 9), "Grüx");   // one zero is skipped, two end the text
  EXPECT_EQ(OemBytesToStr(oem, 0, 3), "Gr");     // the length ends it
  const uint8_t ansi[] = {'a', 0xE4, ' ', 0, 'z'};
  EXPECT_EQ(OemBytesToStr(ansi, 0, 0), "aä");    // length 0: up to the first zero, ANSI
}

TEST(CommaText, WriteAndRead) {
  struct Case {
    TStrings list;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"say \"hi\"", "x,y"}, "\"say \"\"hi\"\"\",\"x,y\""},
      {{"a", "", "b"}, "a,,b"},
      {{"a", ""}, "a,"},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommaText(c.list), c.text);
    EXPECT_EQ(SplitCommaText(c.text), c.list) << c.text;
  }
  EXPECT_EQ(SplitCommaText("  a b,c"), (TStrings{"a", "b", "c"}));
  EXPECT_EQ(SplitCommaText("a , b"), (TStrings{"a", "b"}));
  EXPECT_EQ(SplitCommaText("\"open"), (TStrings{"open"}));
}

TEST(CommaText, EnginesLists) {
  struct Case {
    TStrings list;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b c", "d,e", "say \"hi\"", ""}, "a,\"b c\",\"d,e\",\"say \"\"hi\"\"\","},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommaText(c.list), c.text);
    EXPECT_EQ(SplitCommaText(c.text), c.list.size() == 1 && c.list[0].empty() ? TStrings{""} : c.list)
        << c.text;
  }
  EXPECT_EQ(SplitCommaText("  x ,\ty,"), (TStrings{"x", "y", ""}));
  EXPECT_EQ(SplitCommaText("a b"), (TStrings{"a", "b"}));
}

// A comma followed by blanks adds no item; a NUL byte stays inside its item.
TEST(CommaText, TrailingBlanksAndNul) {
  EXPECT_EQ(SplitCommaText("a, "), (TStrings{"a"}));
  EXPECT_EQ(SplitCommaText(", \t"), (TStrings{""}));
  EXPECT_EQ(SplitCommaText(std::string("a\0b,c", 5)), (TStrings{std::string("a\0b", 3), "c"}));
  EXPECT_EQ(SplitCommaText(std::string("\0", 1)), (TStrings{std::string("\0", 1)}));
}

}  // namespace
}  // namespace sorvik
