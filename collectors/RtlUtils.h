// Text and number helpers of the run-time library that the collector units lean on
// (trim, case-insensitive compare and search, replace ignoring case) and the program's
// format settings. Texts are UTF-8; case rules apply to ASCII letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik {

std::string Trim(std::string_view s);       // drops characters up to the blank at both ends
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// 0-based position of needle in text ignoring case, npos when absent.
size_t FindText(std::string_view text, std::string_view needle, size_t from = 0);
bool ContainsText(std::string_view text, std::string_view needle);
bool StartsText(std::string_view prefix, std::string_view text);
// Every occurrence of old_text, ignoring case, replaced by new_text (left to right).
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view old_text,
                                 std::string_view new_text);
// Eight upper-case hexadecimal digits, etc.
std::string IntToHex(uint64_t value, int digits);
// The hexadecimal number of text (no prefix), def when it is not one.
int64_t HexToIntDef(std::string_view text, int64_t def);

// The program's number and date formats (taken from the user's locale at start-up).
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  std::string ShortDateFormat = "dd/MM/yyyy";
};
TFormatSettings& FormatSettings();
inline char DecimalSeparator() { return FormatSettings().DecimalSeparator; }

}  // namespace sorvik
