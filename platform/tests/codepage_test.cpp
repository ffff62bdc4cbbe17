#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A character the code page lacks becomes one default character, whether it is one UTF-16
// unit or a surrogate pair; a lone surrogate is one character too.
TEST(CodePage, EachMissingCharacterBecomesOneDefaultCharacter) {
  struct Case {
    const char* what;
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"in the code page", u"Gr\u00FC\u00DFe \u20AC", "Gr\xFC\xDF" "e \x80"},
      {"outside it, in the BMP", u"a\u65E5b", "a#b"},
      {"outside the BMP", u"a\U0001F600b", "a#b"},
      {"two outside the BMP", u"\U0001F600\U00010348", "##"},
      {"a high surrogate at the end", u"a\xD83D", "a#"},
      {"a high surrogate before a letter", u"\xD83Dz", "#z"},
      {"a low surrogate alone", u"\xDE00z", "#z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf16ToCodePage(c.text, kAnsiCodePage, '#'), c.bytes);
  }
  EXPECT_EQ(Utf16ToCodePage(u"\U0001F600", kOemCodePage), "?");
  EXPECT_EQ(CodePageToUtf16("Gr\xFC\xDF" "e \x80", kAnsiCodePage), u"Gr\u00FC\u00DFe \u20AC");
}

// ASCII runs and the bytes after them take the same rules as text that starts with them.
TEST(CodePage, Windows1252AndUtf8BothWays) {
  struct Case {
    const char* what;
    std::string utf8;
    bool encodable;
    std::string bytes;
  };
  const Case cases[] = {
      {"ASCII only", "abc", true, "abc"},
      {"empty", "", true, ""},
      {"ASCII, then letters of the code page", "ab\u00E4\u20AC\u0081z", true, "ab\xE4\x80\x81z"},
      {"ASCII, then a letter it lacks", "ab\u0142", false, ""},
      {"ASCII, then a byte that is no UTF-8", "ab\xFF", false, ""},
      {"ASCII, then a cut sequence", "ab\xC3", false, ""},
      {"outside the BMP", "a\U0001F600", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "kept";
    EXPECT_EQ(Utf8ToAnsi1252(c.utf8, &out), c.encodable);
    EXPECT_EQ(out, c.encodable ? c.bytes : "kept");
    if (c.encodable) {
      EXPECT_EQ(Ansi1252ToUtf8(c.bytes), c.utf8);
    }
  }
}

}  // namespace
}  // namespace platform
