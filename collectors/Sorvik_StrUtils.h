// Text routines of the collectors: clean-up of registry, firmware and WMI texts and
// name=value lookups. Texts are UTF-8; lengths, positions and character classes follow the
// UTF-16 text that Windows works on, except that SearchText returns a byte position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik {

using TStrings = std::vector<std::string>;

// Without any blank, no-break space, CR or LF.
std::string RemoveWhiteSpace(std::string_view S);
// The N-th (from 1) maximal run of characters that are not in Delimiters (8-bit characters;
// characters above U+00FF are never delimiters); empty when there are fewer words.
std::string ExtractWord(int N, std::string_view S, std::string_view Delimiters);
// The text between a first and last Quote when it is longer than one character and both
// ends are the quote; else the text unchanged.
std::string DequoteStr(std::string_view S, char Quote);
// Before the first Separator, trimmed; the whole text untrimmed when it does not occur.
std::string GetNamePart(std::string_view S, std::string_view Separator);
// After the first Separator, at most 1024 characters; empty when it does not occur.
std::string GetValuePart(std::string_view S, std::string_view Separator);
// GetValuePart of the first line whose name part equals Name ignoring case; empty if none.
std::string FindNameValue(const TStrings& List, std::string_view Name, std::string_view Separator);
// Name and value part of the line at Index; empty for an index outside the list.
std::string GetListName(const TStrings& List, int Index, std::string_view Separator);
std::string GetListValue(const TStrings& List, int Index, std::string_view Separator);
// True when nothing is left after trimming blanks and control characters.
bool IsEmptyStr(std::string_view S);
// 1-based byte position of the first occurrence of Find in S; 0 when not found. WholeWord:
// the match is neither preceded nor followed by a letter A-Z/a-z, a digit or a character
// above U+00FF.
int SearchText(std::string_view Find, std::string_view S, bool MatchCase, bool WholeWord);
// The characters in order; one below U+0020 becomes Replacement, or is dropped when that is 0.
std::string WideArrayToStr(std::u16string_view Chars, char16_t Replacement);
// Eight "0"/"1", highest bit first.
std::string ByteToBinStr(uint8_t B);
// Every run of blanks (U+0020 only) as one blank.
std::string CollapseSpaces(std::string_view S);
// The text as bytes of the code page: UTF-8 (65001) as is; for the others combining marks are
// composed with the letter before them where the code page has the composed letter and
// dropped where not, and characters the code page lacks become the default character "?".
// Empty for an empty text or an unsupported code page.
std::string WideToCodePage(std::string_view S, uint32_t CodePage);
// Comma text of a string list: items joined by ","; an item holding a character from 1 to 32,
// a '"' or a "," is quoted (inner quotes doubled); a single empty item is written as "\"\"",
// an empty list as "".
std::string CommaText(const TStrings& List);
// The reverse: characters 1 to 32 skipped before and between items; a quoted item runs to its
// closing quote, any other to a "," or a character 1 to 32; a "," that is the last character
// adds an empty item.
TStrings SplitCommaText(std::string_view Text);
// Every occurrence of Old (case-sensitive, left to right) replaced by New.
std::string ReplaceAllText(std::string_view S, std::string_view Old, std::string_view New);
// Bytes up to two zero bytes in a row (or the first zero byte when Length is 0) or Length,
// trimmed of bytes 0 to 32; then decoded from the OEM code page (Length above 0, at most 256
// characters) or the ANSI code page (Length 0).
std::string OemBytesToStr(const uint8_t* Buffer, int Unused, int Length);

}  // namespace sorvik
