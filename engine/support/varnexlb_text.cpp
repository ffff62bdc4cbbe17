#include "engine/support/varnexlb_text.h"

#include <algorithm>
#include <cstring>

#include "engine/support/codepage1252.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// Position of the last "." of the file-name part, or npos.
size_t ExtensionDot(std::string_view name) {
  const size_t dot = name.rfind(ExtensionDelimiter);
  if (dot == std::string_view::npos) return dot;
  const size_t delimiter = name.find_last_of("\\/:");
  if (delimiter != std::string_view::npos && delimiter > dot) return std::string_view::npos;
  return dot;
}

std::string_view FileNamePart(std::string_view path) {
  const size_t delimiter = path.find_last_of("\\/:");
  return delimiter == std::string_view::npos ? path : path.substr(delimiter + 1);
}

// One iterative matcher for LIKE and wildcard patterns: a single backtrack point at the last
// any-run wildcard, so the cost is bounded by text length x pattern length.
template <class Equal>
bool MatchPattern(std::string_view text, std::string_view pattern, char anyRun, char anyOne,
                  char escape, Equal equal) {
  auto isAnyRun = [&](size_t p) { return pattern[p] == anyRun; };
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  for (;;) {
    if (p + 1 == pattern.size() && isAnyRun(p)) return true;
    if (t == text.size()) {
      // Only any-run wildcards may remain.
      while (p < pattern.size() && isAnyRun(p)) ++p;
      return p == pattern.size();
    }
    bool matched = false;
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (escape != 0 && pc == escape && p + 1 < pattern.size()) {
        if (equal(text[t], pattern[p + 1])) {
          p += 2;
          ++t;
          continue;
        }
      } else if (isAnyRun(p)) {
        starP = p;
        starT = t;
        ++p;
        continue;
      } else if ((anyOne != 0 && pc == anyOne) || equal(text[t], pc)) {
        matched = true;
      }
    }
    if (matched) {
      ++p;
      ++t;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    p = starP + 1;
    t = ++starT;
  }
}

}  // namespace

// ---- Character classes -----------------------------------------------------------------

bool IsIdentStartChar(char c) {
  const uint8_t b = Byte(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }
bool IsIdentExtraChar(char c) { return c == '!' || c == '$' || c == '@'; }

bool IsDefaultSpaceChar(char c) {
  return (c >= '*' && c <= '/') || (c >= ':' && c <= '>') || c == '\\' || c == '`';
}

TVARNEXCharSet DefaultTextIndexSpaceChars() {
  TVARNEXCharSet set;
  for (int i = 1; i < 256; ++i)
    if (i <= 32 || IsDefaultSpaceChar(char(i))) set.set(size_t(i));
  return set;
}

TVARNEXCharSet DefaultTextIndexIncludeChars() {
  TVARNEXCharSet set;
  for (int i = 33; i < 256; ++i)
    if (IsIdentChar(char(i))) set.set(size_t(i));
  return set;
}

std::string CharSetToString(const TVARNEXCharSet& set) {
  std::string out;
  for (int i = 1; i < 256; ++i)
    if (set.test(size_t(i))) out += char(i);
  return out;
}

TVARNEXCharSet StringToCharSet(std::string_view text) {
  TVARNEXCharSet set;
  for (char c : text) set.set(Byte(c));
  return set;
}

// ---- Plan and type words ---------------------------------------------------------------

std::string_view OptimizeLevelToString(TVARNEXOptimizeLevel level) {
  switch (level) {
    case TVARNEXOptimizeLevel::olNone: return "UN-OPTIMIZED";
    case TVARNEXOptimizeLevel::olPartial: return "PARTIALLY-OPTIMIZED";
    case TVARNEXOptimizeLevel::olFull: return "OPTIMIZED";
  }
  return {};
}

std::string_view JoinTypeToString(TVARNEXJoinType type) {
  switch (type) {
    case TVARNEXJoinType::jtNone: return "CARTESIAN JOIN";
    case TVARNEXJoinType::jtInner: return "INNER JOIN";
    case TVARNEXJoinType::jtLeftOuter: return "LEFT OUTER JOIN";
    default: return {};
  }
}

std::string_view MergeTypeToString(TVARNEXMergeType type) {
  switch (type) {
    case TVARNEXMergeType::mtUnion: return "UNION";
    case TVARNEXMergeType::mtUnionAll: return "UNION ALL";
    case TVARNEXMergeType::mtIntersect: return "INTERSECT";
    case TVARNEXMergeType::mtIntersectAll: return "INTERSECT ALL";
    case TVARNEXMergeType::mtExcept: return "EXCEPT";
    case TVARNEXMergeType::mtExceptAll: return "EXCEPT ALL";
    default: return {};
  }
}

std::string DataTypeToSQLString(uint8_t dataType, uint8_t subType, int32_t dataSize,
                                int32_t decimals) {
  const auto sized = [](const char* name, int64_t n) {
    return std::string(name) + std::to_string(n) + ")";
  };
  switch (dataType) {
    case dtString:
      if (subType == stGUID) return "GUID";
      return sized(subType == stFixedChar  ? "CHAR("
                   : subType == stWideChar ? "WIDECHAR("
                                           : "VARCHAR(",
                   int64_t(dataSize) - 1);
    case dtDate: return "DATE";
    case dtBlob: return subType == stMemo ? "MEMO" : subType == stGraphic ? "GRAPHIC" : "BLOB";
    case dtBoolean: return "BOOLEAN";
    case dtSmallInt: return "SMALLINT";
    case dtInteger: return subType == stAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat: return subType == stMoney ? "MONEY" : "FLOAT";
    case dtBCD: return sized("DECIMAL(0,", decimals);
    case dtBytes: return sized("BYTES(", dataSize);
    case dtTime: return "TIME";
    case dtTimeStamp: return "TIMESTAMP";
    case dtWord: return "WORD";
    case dtVarBytes: return sized("VARBYTES(", dataSize);
    case dtLargeInt: return "LARGEINT";
    default: return {};
  }
}

// ---- String routines -------------------------------------------------------------------

std::string PadLeft(std::string_view text, int length, char fill) {
  std::string out(text);
  if (int64_t(out.size()) < length) out.insert(0, size_t(length) - out.size(), fill);
  return out;
}

std::string PadRight(std::string_view text, int length, char fill) {
  std::string out(text);
  if (int64_t(out.size()) < length) out.append(size_t(length) - out.size(), fill);
  return out;
}

std::string RepeatString(std::string_view text, int n) {
  std::string out;
  if (n < 1) return out;
  out.reserve(text.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

std::string LeftString(std::string_view text, int n) {
  return n <= 0 ? std::string() : std::string(text.substr(0, size_t(n)));
}

std::string RightString(std::string_view text, int n) {
  if (n <= 0) return {};
  return size_t(n) >= text.size() ? std::string(text) : std::string(text.substr(text.size() - size_t(n)));
}

std::string MidString(std::string_view text, int start, int n) {
  if (start < 1) {
    n += start - 1;
    start = 1;
  }
  if (n <= 0 || size_t(start) > text.size()) return {};
  return std::string(text.substr(size_t(start) - 1, size_t(n)));
}

int SubStringPos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const size_t at = text.find(sub);
  return at == std::string_view::npos ? 0 : int(at) + 1;
}

int LastSubStringPos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const size_t at = text.rfind(sub);
  return at == std::string_view::npos ? 0 : int(at) + 1;
}

std::string ExtractNextItem(std::string& text, char delimiter) {
  const size_t at = text.find(delimiter);
  std::string item;
  if (at == std::string::npos) {
    item.swap(text);
  } else {
    item = text.substr(0, at);
    text.erase(0, at + 1);
  }
  return item;
}

void StringToStrings(std::string_view text, char delimiter, std::vector<std::string>& list) {
  list.clear();
  std::string rest(text);
  while (!rest.empty()) list.push_back(ExtractNextItem(rest, delimiter));
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string UndoubleQuotes(char quote, std::string_view text) {
  const bool any = quote != '"' && quote != '\'';
  auto isQuote = [&](char c) { return any ? (c == '"' || c == '\'') : c == quote; };
  std::string out(text);
  size_t i = out.size();
  while (i >= 2) {
    if (isQuote(out[i - 1]) && out[i - 2] == out[i - 1]) {
      out.erase(i - 1, 1);
      i -= 2;
    } else {
      --i;
    }
  }
  return out;
}

std::string QuotedSQLString(std::string_view text) {
  std::string out = "'";
  bool inQuote = true;
  for (char c : text) {
    if (Byte(c) < 32) {
      if (inQuote) out += '\'';
      inQuote = false;
      out += "+#";
      out += std::to_string(Byte(c));
    } else {
      if (!inQuote) out += "+'";
      inQuote = true;
      out += c;
      if (c == '\'') out += c;
    }
  }
  if (inQuote) out += '\'';
  return out;
}

// ---- Buffer routines -------------------------------------------------------------------

void TrimLeadingCharBuffer(char* buffer, char ch) {
  size_t skip = 0;
  while (buffer[skip] != 0 && buffer[skip] == ch) ++skip;
  if (skip > 0) std::memmove(buffer, buffer + skip, std::strlen(buffer + skip) + 1);
}

void TrimTrailingCharBuffer(char* buffer, char ch) {
  size_t n = std::strlen(buffer);
  while (n > 0 && buffer[n - 1] == ch) --n;
  buffer[n] = 0;
}

void TrimCharBuffer(char* buffer, char ch) {
  TrimTrailingCharBuffer(buffer, ch);
  TrimLeadingCharBuffer(buffer, ch);
}

void CopyBufferChars(const char* source, int64_t n, char* destination) {
  int64_t i = 0;
  for (; i < n && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
}

void RightOfBuffer(const char* buffer, int64_t n, char* output) {
  const auto length = int64_t(std::strlen(buffer));
  if (n < 0 || length < n) {
    output[0] = 0;
    return;
  }
  std::memmove(output, buffer + (length - n), size_t(n) + 1);
}

void RepeatIntoBuffer(const char* text, int64_t n, char* output) {
  const size_t length = std::strlen(text);
  const int64_t times = std::max<int64_t>(n, 1);
  for (int64_t i = 0; i < times; ++i) std::memcpy(output + size_t(i) * length, text, length);
  output[size_t(times) * length] = 0;
}

int64_t BufferSubStringPos(const char* sub, const char* buffer) {
  if (*sub == 0) return 0;
  const char* at = std::strstr(buffer, sub);
  return at ? int64_t(at - buffer) + 1 : 0;
}

int64_t CountOccurrences(const char* sub, const char* buffer) {
  const size_t length = std::strlen(sub);
  if (length == 0) return 0;
  int64_t count = 0;
  for (const char* at = std::strstr(buffer, sub); at; at = std::strstr(at + length, sub)) ++count;
  return count;
}

int64_t ReplacedLength(const char* oldText, const char* newText, const char* buffer) {
  const auto length = int64_t(std::strlen(buffer));
  if (std::strcmp(oldText, newText) == 0) return length;
  return length + CountOccurrences(oldText, buffer) *
                      (int64_t(std::strlen(newText)) - int64_t(std::strlen(oldText)));
}

void ReplaceAllInBuffer(const char* oldText, const char* newText, const char* buffer,
                        char* output) {
  const size_t oldLength = std::strlen(oldText);
  if (oldLength == 0 || std::strcmp(oldText, newText) == 0) {
    std::memmove(output, buffer, std::strlen(buffer) + 1);
    return;
  }
  const size_t newLength = std::strlen(newText);
  const char* from = buffer;
  char* to = output;
  for (const char* at = std::strstr(from, oldText); at; at = std::strstr(from, oldText)) {
    const size_t keep = size_t(at - from);
    std::memcpy(to, from, keep);
    to += keep;
    std::memcpy(to, newText, newLength);
    to += newLength;
    from = at + oldLength;
  }
  const size_t rest = std::strlen(from);
  std::memcpy(to, from, rest + 1);
}

// ---- Matchers --------------------------------------------------------------------------

bool LikeMatch(uint32_t locale, std::string_view text, std::string_view pattern, char escape) {
  if (locale == 0)
    return MatchPattern(text, pattern, '%', '_', escape, [](char a, char b) { return a == b; });
  return MatchPattern(text, pattern, '%', '_', escape, [locale](char a, char b) {
    return CompareCharsByLocale(locale, a, b) == 0;
  });
}

bool WildcardMatch(std::string_view text, std::string_view pattern, bool sqlStyle,
                   bool caseSensitive, char escape) {
  const char anyRun = sqlStyle ? '%' : '*';
  const char anyOne = sqlStyle ? '_' : 0;
  if (caseSensitive)
    return MatchPattern(text, pattern, anyRun, anyOne, escape,
                        [](char a, char b) { return a == b; });
  return MatchPattern(text, pattern, anyRun, anyOne, escape,
                      [](char a, char b) { return UpperChar1252(a) == UpperChar1252(b); });
}

// ---- Paths and file names --------------------------------------------------------------

std::string TrimText(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && Byte(text[begin]) <= ' ') ++begin;
  while (end > begin && Byte(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string SlashesToBackslashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), AltPathDelimiter, PathDelimiter);
  return out;
}

std::string AddTrailingBackslash(std::string_view text) {
  std::string out = TrimText(text);
  if (!out.empty() && out.back() != PathDelimiter) out += PathDelimiter;
  return out;
}

std::string RemoveTrailingBackslash(std::string_view text) {
  std::string out = TrimText(text);
  if (!out.empty() && out.back() == PathDelimiter) out.pop_back();
  return out;
}

std::string RemoveLeadingBackslash(std::string_view text) {
  std::string out = TrimText(text);
  if (!out.empty() && out.front() == PathDelimiter) out.erase(0, 1);
  return out;
}

std::string StripTrailingBackslashes(std::string_view text) {
  const size_t end = text.find_last_not_of(PathDelimiter);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string StripLeadingBackslashes(std::string_view text) {
  const size_t begin = text.find_first_not_of(PathDelimiter);
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin));
}

std::string StripBackslashes(std::string_view text) {
  return StripLeadingBackslashes(StripTrailingBackslashes(text));
}

std::string ExtractFileExtension(std::string_view name) {
  const size_t dot = ExtensionDot(name);
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string RemoveFileExtension(std::string_view name, std::string_view extension) {
  const size_t dot = ExtensionDot(name);
  if (dot == std::string_view::npos) return std::string(name);
  if (!extension.empty() && !SameTextValues(name.substr(dot), extension))
    return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ForceFileExtension(std::string_view name, std::string_view oldExtension,
                               std::string_view newExtension) {
  const std::string trimmed = TrimText(name);
  const size_t dot = ExtensionDot(trimmed);
  const std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(trimmed).substr(dot);
  if (SameTextValues(extension, oldExtension))
    return trimmed.substr(0, trimmed.size() - extension.size()) + std::string(newExtension);
  return trimmed + std::string(newExtension);
}

std::string ExtractBaseFileName(std::string_view path, std::string_view extension) {
  return RemoveFileExtension(FileNamePart(path), extension);
}

bool ContainsPath(std::string_view name) {
  return name.find_first_of(":\\/") != std::string_view::npos;
}

bool IsMemoryDatabaseName(std::string_view name) {
  return SameTextValues(StripBackslashes(name), "Memory");
}

// ---- Other -----------------------------------------------------------------------------

void ScrambleBuffer(void* buffer, size_t length, uint8_t up, uint8_t down) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = uint8_t(bytes[i] ^ down ^ up);
    ++up;
    --down;
  }
}

}  // namespace varnex
