// Text conversions between Linux UTF-8 and the UTF-16 that Windows code is defined on.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to UTF-16. A byte that starts no valid sequence (and overlong forms, surrogates
// encoded in UTF-8) becomes U+FFFD; characters above U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Upper case of one UTF-16 code unit as Windows' case-insensitive name comparison sees it
// (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters; others stay as they are).
char16_t UpperWide(char16_t c);
std::u16string UpperWide(std::u16string_view text);

// Case-insensitive equality and order of two UTF-8 names (compared as upper-case UTF-16).
bool SameName(std::string_view a, std::string_view b);
int CompareNames(std::string_view a, std::string_view b);
// The form under which a name is looked up: upper-case UTF-16 re-encoded as UTF-8.
std::string NameKey(std::string_view name);

}  // namespace platform
