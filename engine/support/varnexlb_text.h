// Text, buffer and path routines over the engine's 8-bit (Windows-1252) text.
//
// "String" routines take and return std::string values; positions are 1-based.
// "Buffer" routines work on null-terminated char arrays owned by the caller and large
// enough for the result (size them with ReplacedLength and the like).
// Nothing here touches the operating system.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnex {

// ---- Character classes -----------------------------------------------------------------

// "A"-"Z", "a"-"z", "_" and codes 128-254.
bool IsIdentStartChar(char c);
bool IsDigitChar(char c);
bool IsIdentChar(char c);       // start character or digit
bool IsIdentExtraChar(char c);  // "!", "$", "@": inside identifiers after the first character
// "*"-"/", ":"-">", "\" and "`".
bool IsDefaultSpaceChar(char c);

using TVARNEXCharSet = std::bitset<256>;

// Codes 1-32 plus every IsDefaultSpaceChar.
TVARNEXCharSet DefaultTextIndexSpaceChars();
// Codes 33-255 for which IsIdentChar holds.
TVARNEXCharSet DefaultTextIndexIncludeChars();

// Member characters in code order 1-255 (code 0 is never listed).
std::string CharSetToString(const TVARNEXCharSet& set);
TVARNEXCharSet StringToCharSet(std::string_view text);

// ---- Path constants --------------------------------------------------------------------

inline constexpr char PathDelimiter = '\\';
inline constexpr char AltPathDelimiter = '/';
inline constexpr char DriveDelimiter = ':';
inline constexpr char ExtensionDelimiter = '.';

// ---- Plan and type words ---------------------------------------------------------------

enum class TVARNEXOptimizeLevel { olNone, olPartial, olFull };
enum class TVARNEXJoinType { jtNone, jtInner, jtLeftOuter, jtRightOuter };
enum class TVARNEXMergeType {
  mtNone, mtUnion, mtUnionAll, mtIntersect, mtIntersectAll, mtExcept, mtExceptAll
};

std::string_view OptimizeLevelToString(TVARNEXOptimizeLevel level);
std::string_view JoinTypeToString(TVARNEXJoinType type);
std::string_view MergeTypeToString(TVARNEXMergeType type);

// SQL type name of a field or token ("VARCHAR(20)", "DECIMAL(0,2)", ...); empty for an
// unknown code. String lengths are dataSize - 1.
std::string DataTypeToSQLString(uint8_t dataType, uint8_t subType, int32_t dataSize,
                                int32_t decimals);

// ---- String routines -------------------------------------------------------------------

std::string PadLeft(std::string_view text, int length, char fill);
std::string PadRight(std::string_view text, int length, char fill);
std::string RepeatString(std::string_view text, int n);
std::string LeftString(std::string_view text, int n);
std::string RightString(std::string_view text, int n);
std::string MidString(std::string_view text, int start, int n);
// First / last byte-exact occurrence, 0 when none (or when sub is empty).
int SubStringPos(std::string_view sub, std::string_view text);
int LastSubStringPos(std::string_view sub, std::string_view text);
// Returns the part before the first delimiter and removes it and the delimiter from text;
// without a delimiter returns the whole text and empties it.
std::string ExtractNextItem(std::string& text, char delimiter);
// Every part in order; an empty part between two delimiters counts, a final delimiter
// adds nothing.
void StringToStrings(std::string_view text, char delimiter, std::vector<std::string>& list);
std::string RemoveLineBreaks(std::string_view text);
// From the end, each pair of adjacent quotes loses one. quote is '"' or '\''; any other
// value treats both kinds.
std::string UndoubleQuotes(char quote, std::string_view text);
// An SQL literal for any text: 'ab'+#13+#10+'cd'. Use it (or parameters) whenever SQL text
// is built from values.
std::string QuotedSQLString(std::string_view text);

// ---- Buffer routines -------------------------------------------------------------------

void TrimLeadingCharBuffer(char* buffer, char ch);
void TrimTrailingCharBuffer(char* buffer, char ch);
void TrimCharBuffer(char* buffer, char ch);
// At most n characters, stopping at the terminator; always terminates.
void CopyBufferChars(const char* source, int64_t n, char* destination);
// The last n characters, or an empty text when the buffer is shorter.
void RightOfBuffer(const char* buffer, int64_t n, char* output);
// The text n times, at least once.
void RepeatIntoBuffer(const char* text, int64_t n, char* output);
int64_t BufferSubStringPos(const char* sub, const char* buffer);
// Non-overlapping occurrences.
int64_t CountOccurrences(const char* sub, const char* buffer);
// Length of the buffer after ReplaceAllInBuffer (without the terminator), in 64 bits.
int64_t ReplacedLength(const char* oldText, const char* newText, const char* buffer);
void ReplaceAllInBuffer(const char* oldText, const char* newText, const char* buffer,
                        char* output);

// ---- Matchers --------------------------------------------------------------------------

// SQL LIKE: "%" any run, "_" one character, escape (0 = none) makes the next pattern
// character literal. Characters compare by CompareCharsByLocale (locale 0: bytes).
// Iterative with one backtrack point: linear in text x pattern at worst.
bool LikeMatch(uint32_t locale, std::string_view text, std::string_view pattern,
               char escape = 0);
// File style: "*" any run, no single-character wildcard. SQL style: "%" and "_".
// Case-insensitive by the Windows-1252 table unless caseSensitive. Iterative.
bool WildcardMatch(std::string_view text, std::string_view pattern, bool sqlStyle,
                   bool caseSensitive, char escape = 0);

// ---- Paths and file names --------------------------------------------------------------

// Removes surrounding blanks and control characters.
std::string TrimText(std::string_view text);
std::string SlashesToBackslashes(std::string_view text);
std::string AddTrailingBackslash(std::string_view text);
std::string RemoveTrailingBackslash(std::string_view text);
std::string RemoveLeadingBackslash(std::string_view text);
std::string StripTrailingBackslashes(std::string_view text);
std::string StripLeadingBackslashes(std::string_view text);
std::string StripBackslashes(std::string_view text);
// The extension including its dot ("" when the last "." is not in the file-name part).
std::string ExtractFileExtension(std::string_view name);
// Cuts the extension when extension is empty or equals it (case-insensitively).
std::string RemoveFileExtension(std::string_view name, std::string_view extension);
// Replaces the extension when it equals oldExtension, else appends newExtension.
std::string ForceFileExtension(std::string_view name, std::string_view oldExtension,
                               std::string_view newExtension);
std::string ExtractBaseFileName(std::string_view path, std::string_view extension);
// True when a database or table name holds ":", "\" or "/": a directory or file, not a
// bare name.
bool ContainsPath(std::string_view name);
// "Memory" in any case, without leading and trailing backslashes.
bool IsMemoryDatabaseName(std::string_view name);

// ---- Other -----------------------------------------------------------------------------

// Clears the variable first, then frees what it held.
template <class T>
void FreeAndNilObject(T*& variable) {
  T* object = variable;
  variable = nullptr;
  delete object;
}

// Symmetric byte scramble: byte ^= down ^ up, then up++ and down-- (8-bit). Running it again
// with the same start values restores the data. It hides nothing from a reader of the code.
void ScrambleBuffer(void* buffer, size_t length, uint8_t up, uint8_t down);

}  // namespace varnex
