// The engine's 8-bit text is Windows-1252. Case-insensitive index keys are stored upper-cased
// with this table, so the mapping here is part of the file format and must never follow the
// user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnex {

// Windows CharUpper / CharLower of one Windows-1252 byte (no expansion: "ß" stays "ß").
char UpperChar1252(char c);
char LowerChar1252(char c);
// In place over a null-terminated buffer / over a whole string.
void UpperBuffer1252(char* text);
void LowerBuffer1252(char* text);
std::string UpperCase1252(std::string_view text);
std::string LowerCase1252(std::string_view text);

// Windows character classes (IsCharAlpha, IsCharUpper, IsCharLower) under Windows-1252.
bool IsAlphaChar1252(char c);
bool IsUpperChar1252(char c);
bool IsLowerChar1252(char c);

// Code point of one Windows-1252 byte; the five unassigned bytes map to U+0081 and so on,
// as Windows does.
char16_t Char1252ToUnicode(char c);
// The Windows-1252 byte of a code point, or -1 when the code page has none.
int UnicodeToChar1252(char32_t codePoint);

// UTF-8 at the programs' boundary. Characters the code page lacks (and invalid UTF-8)
// become "?".
std::string Utf8To1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace varnex
