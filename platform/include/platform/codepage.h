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

}  // namespace platform
