// 8-bit code pages (WideCharToMultiByte / MultiByteToWideChar / OemToChar).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t CP_UTF8 = 65001;

// The code pages of this system as Windows programs see them: the Western European ones.
inline constexpr uint32_t kAnsiCodePage = 1252;
inline constexpr uint32_t kOemCodePage = 850;

// True for the single-byte code pages we can convert (437, 850, 1252, 28591) and UTF-8.
bool CodePageSupported(uint32_t code_page);

// UTF-16 to bytes of the code page; a character the code page lacks becomes default_char.
// Empty for an unsupported code page.
std::string Utf16ToCodePage(std::u16string_view text, uint32_t code_page, char default_char = '?');
// Bytes of the code page to UTF-16; a byte the code page leaves undefined becomes U+FFFD.
std::u16string CodePageToUtf16(std::string_view bytes, uint32_t code_page);

// Windows-1252 bytes as UTF-8 with every byte kept: the five bytes the code page leaves
// undefined become U+0081, U+008D, U+008F, U+0090 and U+009D.
std::string Ansi1252ToUtf8(std::string_view bytes);
// UTF-8 as Windows-1252 bytes, the inverse of Ansi1252ToUtf8. False when a character (or a
// byte that is no valid UTF-8) has no byte in the code page; nothing is substituted then.
bool Utf8ToAnsi1252(std::string_view text, std::string* out);

}  // namespace platform
