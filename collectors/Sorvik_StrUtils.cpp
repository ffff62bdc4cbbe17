#include "collectors/Sorvik_StrUtils.h"

#include <algorithm>

#include "collectors/RtlUtils.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace sorvik {
namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

constexpr size_t kMaxValueChars = 1024;

bool IsWordChar(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c > 0xFF;
}

// Letter + combining mark -> the precomposed Latin-1 letter (0 when there is none).
char16_t Compose(char16_t base, char16_t mark) {
  struct Row {
    char16_t mark;
    const char16_t* bases;
    const char16_t* composed;
  };
  static const Row kRows[] = {
      {0x0300, u"AEIOUaeiou", u"ÀÈÌÒÙàèìòù"},
      {0x0301, u"AEIOUYaeiouy", u"ÁÉÍÓÚÝáéíóúý"},
      {0x0302, u"AEIOUaeiou", u"ÂÊÎÔÛâêîôû"},
      {0x0303, u"ANOano", u"ÃÑÕãñõ"},
      {0x0308, u"AEIOUaeiouy", u"ÄËÏÖÜäëïöüÿ"},
      {0x030A, u"Aa", u"Åå"},
      {0x0327, u"Cc", u"Çç"},
  };
  for (const Row& r : kRows) {
    if (r.mark != mark) continue;
    std::u16string_view bases(r.bases);
    size_t i = bases.find(base);
    return i == std::u16string_view::npos ? 0 : r.composed[i];
  }
  return 0;
}

bool IsCombiningMark(char16_t c) { return c >= 0x0300 && c <= 0x036F; }

}  // namespace

std::string RemoveWhiteSpace(std::string_view S) {
  std::u16string out;
  for (char16_t c : Utf8ToUtf16(S))
    if (c != u' ' && c != 0xA0 && c != u'\r' && c != u'\n') out += c;
  return Utf16ToUtf8(out);
}

std::string ExtractWord(int N, std::string_view S, std::string_view Delimiters) {
  if (N < 1) return "";
  auto is_delim = [&](char16_t c) {
    return c <= 0xFF && Delimiters.find(static_cast<char>(c)) != std::string_view::npos;
  };
  const std::u16string w = Utf8ToUtf16(S);
  size_t i = 0;
  int count = 0;
  while (i < w.size()) {
    while (i < w.size() && is_delim(w[i])) ++i;
    if (i >= w.size()) break;
    size_t start = i;
    while (i < w.size() && !is_delim(w[i])) ++i;
    if (++count == N) return Utf16ToUtf8(std::u16string_view(w).substr(start, i - start));
  }
  return "";
}

std::string DequoteStr(std::string_view S, char Quote) {
  if (S.size() > 1 && S.front() == Quote && S.back() == Quote)
    return std::string(S.substr(1, S.size() - 2));
  return std::string(S);
}

std::string GetNamePart(std::string_view S, std::string_view Separator) {
  size_t p = Separator.empty() ? std::string_view::npos : S.find(Separator);
  if (p == std::string_view::npos) return std::string(S);
  return Trim(S.substr(0, p));
}

std::string GetValuePart(std::string_view S, std::string_view Separator) {
  size_t p = Separator.empty() ? std::string_view::npos : S.find(Separator);
  if (p == std::string_view::npos) return "";
  std::u16string v = Utf8ToUtf16(S.substr(p + Separator.size()));
  if (v.size() > kMaxValueChars) v.resize(kMaxValueChars);
  return Utf16ToUtf8(v);
}

std::string FindNameValue(const TStrings& List, std::string_view Name, std::string_view Separator) {
  for (const std::string& line : List)
    if (platform::SameName(GetNamePart(line, Separator), Name)) return GetValuePart(line, Separator);
  return "";
}

std::string GetListName(const TStrings& List, int Index, std::string_view Separator) {
  if (Index < 0 || static_cast<size_t>(Index) >= List.size()) return "";
  return GetNamePart(List[static_cast<size_t>(Index)], Separator);
}

std::string GetListValue(const TStrings& List, int Index, std::string_view Separator) {
  if (Index < 0 || static_cast<size_t>(Index) >= List.size()) return "";
  return GetValuePart(List[static_cast<size_t>(Index)], Separator);
}

bool IsEmptyStr(std::string_view S) {
  return std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

int SearchText(std::string_view Find, std::string_view S, bool MatchCase, bool WholeWord) {
  if (Find.empty() || S.empty()) return 0;
  std::u16string hay = Utf8ToUtf16(S), needle = Utf8ToUtf16(Find);
  if (!MatchCase) {
    hay = platform::UpperWide(hay);
    needle = platform::UpperWide(needle);
  }
  for (size_t p = hay.find(needle); p != std::u16string::npos; p = hay.find(needle, p + 1)) {
    if (WholeWord) {
      const size_t end = p + needle.size();
      if ((p > 0 && IsWordChar(hay[p - 1])) || (end < hay.size() && IsWordChar(hay[end])))
        continue;
    }
    // Back to a byte position in the UTF-8 text.
    return static_cast<int>(Utf16ToUtf8(std::u16string_view(Utf8ToUtf16(S)).substr(0, p)).size()) + 1;
  }
  return 0;
}

std::string WideArrayToStr(std::u16string_view Chars, char16_t Replacement) {
  std::u16string out;
  for (char16_t c : Chars) {
    if (c < 0x20) {
      if (Replacement) out += Replacement;
    } else {
      out += c;
    }
  }
  return Utf16ToUtf8(out);
}

std::string ByteToBinStr(uint8_t B) {
  std::string out(8, '0');
  for (int i = 0; i < 8; ++i)
    if (B & (0x80 >> i)) out[static_cast<size_t>(i)] = '1';
  return out;
}

std::string CollapseSpaces(std::string_view S) {
  std::string out;
  for (char c : S)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

std::string WideToCodePage(std::string_view S, uint32_t CodePage) {
  if (S.empty()) return "";
  if (CodePage == platform::CP_UTF8) return std::string(S);
  if (!platform::CodePageSupported(CodePage)) return "";
  std::u16string composed;
  for (char16_t c : Utf8ToUtf16(S)) {
    if (IsCombiningMark(c)) {
      char16_t pre = composed.empty() ? 0 : Compose(composed.back(), c);
      if (pre) composed.back() = pre;  // else the mark is discarded
      continue;
    }
    composed += c;
  }
  return platform::Utf16ToCodePage(composed, CodePage, '?');
}

std::string ReplaceAllText(std::string_view S, std::string_view Old, std::string_view New) {
  if (Old.empty()) return std::string(S);
  std::string out;
  size_t start = 0;
  for (size_t p = S.find(Old); p != std::string_view::npos; p = S.find(Old, start)) {
    out.append(S.substr(start, p - start));
    out.append(New);
    start = p + Old.size();
  }
  out.append(S.substr(start));
  return out;
}

std::string OemBytesToStr(const uint8_t* Buffer, int /*Unused*/, int Length) {
  if (!Buffer) return "";
  std::string bytes;
  int zeros = 0;
  for (int i = 0; Length == 0 || i < Length; ++i) {
    if (Buffer[i] != 0) {
      bytes += static_cast<char>(Buffer[i]);
      zeros = 0;
      continue;
    }
    if (Length == 0 || ++zeros == 2) break;
  }
  size_t b = 0, e = bytes.size();
  while (b < e && static_cast<unsigned char>(bytes[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(bytes[e - 1]) <= 32) --e;
  bytes = bytes.substr(b, e - b);
  if (Length > 0) {
    std::u16string w = platform::CodePageToUtf16(bytes, platform::kOemCodePage);
    if (w.size() > 256) w.resize(256);
    return Utf16ToUtf8(w);
  }
  return Utf16ToUtf8(platform::CodePageToUtf16(bytes, platform::kAnsiCodePage));
}

namespace {

bool IsBlankOrControl(char c) { return c >= 1 && c <= ' '; }

}  // namespace

std::string CommaText(const TStrings& List) {
  if (List.size() == 1 && List[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < List.size(); ++i) {
    if (i) out += ',';
    const std::string& item = List[i];
    bool quote = false;
    for (char c : item) quote = quote || IsBlankOrControl(c) || c == ',' || c == '"';
    if (!quote) {
      out += item;
      continue;
    }
    out += '"';
    for (char c : item) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

TStrings SplitCommaText(std::string_view Text) {
  TStrings out;
  size_t i = 0;
  const size_t n = Text.size();
  auto skip = [&] {
    while (i < n && IsBlankOrControl(Text[i])) ++i;
  };
  skip();
  while (i < n) {
    std::string item;
    if (Text[i] == '"') {
      ++i;
      while (i < n) {
        if (Text[i] == '"') {
          if (i + 1 < n && Text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += Text[i++];
      }
    } else {
      // A NUL byte belongs to the item: only a comma or a blank ends it.
      while (i < n && Text[i] != ',' && !IsBlankOrControl(Text[i])) item += Text[i++];
    }
    out.push_back(std::move(item));
    skip();
    if (i < n && Text[i] == ',') {
      if (i + 1 == n) out.emplace_back();
      ++i;
      skip();
    }
  }
  return out;
}

}  // namespace sorvik
