/*
 * Splits a text into words for a text index, collects them with a 32-bit value each, and runs the
 * application's hooks guarded against exceptions. BuildWordList drives the work: it scans byte by
 * byte, passes each finished word through TextIndexTokenFilter and stores the accepted ones
 * through AddObject. TextIndexFilter is a separate step that this splitter does not call, so a
 * caller wanting the rewritten text must run it beforehand.
 */
#include "engine/storage/varnexen_textindex.h"

#include <algorithm>

#include "engine/storage/varnexen.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// Packs eight characters to a byte, lowest bit first: 'A' (65) becomes bit 1 of byte 8.
// BytesToCharSet must keep the same order, or stored sets would change meaning.
TVARNEXCharSetBytes CharSetToBytes(const TVARNEXCharSet& Set) {
  TVARNEXCharSetBytes bytes{};
  for (std::size_t c = 0; c < 256; ++c) {
    if (Set[c]) bytes[c / 8] = static_cast<std::uint8_t>(bytes[c / 8] | (1u << (c % 8)));
  }
  return bytes;
}

TVARNEXCharSet BytesToCharSet(const TVARNEXCharSetBytes& Bytes) {
  TVARNEXCharSet set;
  for (std::size_t c = 0; c < 256; ++c) set[c] = (Bytes[c / 8] >> (c % 8)) & 1;
  return set;
}

int TVARNEXWordList::Compare(const std::string& A, std::string_view B) const {
  std::string b(B);
  return CompareStringsByLocale(FLocaleID, A.c_str(), b.c_str(), true);
}

// Scans linearly even when sorted and returns the first match; unsorted lists compare bytes
// exactly, so case matters there.
std::int32_t TVARNEXWordList::IndexOf(std::string_view Word) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FSorted ? Compare(FItems[i].Word, Word) == 0 : FItems[i].Word == Word) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

std::int32_t TVARNEXWordList::AddObject(std::string_view Word, std::int32_t Value) {
  if (!FSorted) {
    FItems.push_back({std::string(Word), Value});
    return Count() - 1;
  }
  // The binary search relies on the entries being ordered by this same Compare. A duplicate keeps
  // its first spelling and value; a new word shifts the later entries, so indexes obtained earlier
  // may go stale.
  auto it = std::lower_bound(FItems.begin(), FItems.end(), Word,
                             [&](const TEntry& e, std::string_view w) { return Compare(e.Word, w) < 0; });
  if (it != FItems.end() && Compare(it->Word, Word) == 0) {
    return static_cast<std::int32_t>(it - FItems.begin());
  }
  it = FItems.insert(it, {std::string(Word), Value});
  return static_cast<std::int32_t>(it - FItems.begin());
}

void GetDefaultTextIndexSpaceChars(TVARNEXCharSet& Set) { Set = DefaultTextIndexSpaceChars(); }

void GetDefaultTextIndexIncludeChars(TVARNEXCharSet& Set) { Set = DefaultTextIndexIncludeChars(); }

void GetDefaultTextIndexParams(TVARNEXLocaleStringList& StopWordsList,
                               TVARNEXCharSet& TextSpaceChars, TVARNEXCharSet& TextIncludeChars) {
  for (std::string_view w : DefaultTextIndexStopWords) StopWordsList.Add(w);
  GetDefaultTextIndexSpaceChars(TextSpaceChars);
  GetDefaultTextIndexIncludeChars(TextIncludeChars);
}

void BuildWordList(TVARNEXEngineManager& Engine, const std::string& TableName,
                   const std::string& FieldName, const char* Text, std::int32_t TextLength,
                   TVARNEXWordList& WordList, const TVARNEXCharSet& SpaceChars,
                   const TVARNEXCharSet& IncludeChars, bool Occurrences, bool PartialWords) {
  WordList.Clear();
  std::string word;
  std::int32_t wordStart = -1;
  auto finishWord = [&] {
    if (word.empty()) return;
    bool include = true;
    TextIndexTokenFilter(Engine, TableName, FieldName, include, word);
    if (include) {
      if (Occurrences) {
        // Starting at 0 and then incrementing handles new and repeated words alike. Adding up
        // repeats needs a sorted list, since an unsorted one appends a fresh entry each time.
        std::int32_t& count = WordList.Value(WordList.AddObject(word, 0));
        if (count < MaxTextIndexWordCount) ++count;
      } else {
        // In a sorted list a repeated word keeps the position of its first occurrence.
        WordList.AddObject(word, wordStart);
      }
    }
    word.clear();
    wordStart = -1;
  };
  for (std::int32_t i = 0; i < TextLength; ++i) {
    // The unsigned cast keeps bytes from 0x80 up from becoming negative indexes where char is
    // signed.
    const auto c = static_cast<std::uint8_t>(Text[i]);
    const bool star = c == '*' && PartialWords;
    if (SpaceChars[c] && !star) {
      finishWord();
      continue;
    }
    // Once a word is full, further characters are skipped without ending it, so an overlong word
    // yields one truncated entry, not two.
    if ((IncludeChars[c] || star) && word.size() < MaxTextIndexWordLength) {
      if (word.empty()) wordStart = i;
      word.push_back(static_cast<char>(c));
    }
  }
  // The last word has no break after it and would be lost without this call.
  finishWord();
}

bool TextIndexFilter(TVARNEXEngineManager& Engine, const std::string& /*TableName*/,
                     const std::string& FieldName, std::string_view In, std::string& Out) {
  const auto& hook = Engine.Events.OnTextIndexFilter;
  if (!hook) return false;
  // The hook works on a copy, so Out stays untouched if it throws.
  std::string text(In);
  try {
    hook(FieldName, text);
  } catch (...) {
    return false;
  }
  Out = std::move(text);
  return true;
}

void TextIndexTokenFilter(TVARNEXEngineManager& Engine, const std::string& /*TableName*/,
                          const std::string& FieldName, bool& Include, const std::string& Token) {
  Include = true;
  const auto& hook = Engine.Events.OnTextIndexTokenFilter;
  if (!hook) return;
  bool include = true;
  try {
    hook(FieldName, Token, include);
  } catch (...) {
    // The hook may have cleared the flag before throwing, so it is set again.
    include = true;
  }
  Include = include;
}

}  // namespace varnex
