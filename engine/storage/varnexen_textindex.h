// Text-index words: the default parameters of a new table's text index, the word splitter and
// the application hooks that may rewrite a field's text or veto single words.
//
// A character is a word break when it is a space character; it belongs to a word when it is an
// include character; any other character (for example "'" or "!") is dropped from the middle of
// a word. Words keep their case; stop words are removed by the searches, not here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/varnexlb_localelist.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

class TVARNEXEngineManager;

// A character set as stored: bit c mod 32 of the 32-bit little-endian word c div 32.
using TVARNEXCharSetBytes = std::array<std::uint8_t, 32>;
TVARNEXCharSetBytes CharSetToBytes(const TVARNEXCharSet& Set);
TVARNEXCharSet BytesToCharSet(const TVARNEXCharSetBytes& Bytes);

// The words of a text with a 32-bit value each: the occurrence count or the position.
// Sorted, it keeps one entry per word (case ignored, compared under LocaleID) and Add returns
// the entry already there; unsorted, every Add appends.
class TVARNEXWordList {
 public:
  struct TEntry {
    std::string Word;
    std::int32_t Value = 0;
  };

  explicit TVARNEXWordList(bool Sorted = false, std::uint32_t LocaleID = 0)
      : FSorted(Sorted), FLocaleID(LocaleID) {}

  void Clear() { FItems.clear(); }
  std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
  const TEntry& operator[](std::int32_t Index) const { return FItems[static_cast<std::size_t>(Index)]; }
  std::int32_t& Value(std::int32_t Index) { return FItems[static_cast<std::size_t>(Index)].Value; }
  // Index of the entry of Word (added with Value when new).
  std::int32_t AddObject(std::string_view Word, std::int32_t Value);
  // Index of the entry of Word, -1 when none (sorted lists: case ignored).
  std::int32_t IndexOf(std::string_view Word) const;

 private:
  int Compare(const std::string& A, std::string_view B) const;

  bool FSorted;
  std::uint32_t FLocaleID;
  std::vector<TEntry> FItems;
};

inline constexpr int MaxTextIndexWordLength = 61;
inline constexpr std::int32_t MaxTextIndexWordCount = 65535;

void GetDefaultTextIndexSpaceChars(TVARNEXCharSet& Set);
void GetDefaultTextIndexIncludeChars(TVARNEXCharSet& Set);
// Appends the 22 default stop words to the list and fills both sets.
void GetDefaultTextIndexParams(TVARNEXLocaleStringList& StopWordsList, TVARNEXCharSet& TextSpaceChars,
                               TVARNEXCharSet& TextIncludeChars);

// Splits TextLength characters of Text into WordList (cleared first). A word keeps at most
// its first 61 characters. With PartialWords a "*" belongs to the word instead of ending it.
// Occurrences: each word's value counts its occurrences (at most 65535); otherwise a word is
// added with the 0-based position of its first character. Every word passes
// TextIndexTokenFilter first.
void BuildWordList(TVARNEXEngineManager& Engine, const std::string& TableName,
                   const std::string& FieldName, const char* Text, std::int32_t TextLength,
                   TVARNEXWordList& WordList, const TVARNEXCharSet& SpaceChars,
                   const TVARNEXCharSet& IncludeChars, bool Occurrences, bool PartialWords);

// The engine's OnTextIndexFilter: true with Out holding the event's text when the event is set
// and returns normally; false (use the text unchanged) without the event or when it raises.
bool TextIndexFilter(TVARNEXEngineManager& Engine, const std::string& TableName,
                     const std::string& FieldName, std::string_view In, std::string& Out);
// Include := true unless OnTextIndexTokenFilter is set and clears it; an exception in the event
// counts as true.
void TextIndexTokenFilter(TVARNEXEngineManager& Engine, const std::string& TableName,
                          const std::string& FieldName, bool& Include, const std::string& Token);

}  // namespace varnex
