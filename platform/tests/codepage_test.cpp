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

}  // namespace
}  // namespace platform
