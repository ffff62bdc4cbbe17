// The text index (position 31): the words of the indexed string and memo fields kept with
// every record change, and matching of search words against a value.
//
// Key (68 bytes): null flag 1, field number big-endian (2), the word upper-cased in the table's
// locale and zero-padded (61), the record ID big-endian with the sign bit flipped (4); stored
// with the record's physical number.
#include <algorithm>
#include <cstring>
#include <map>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_textindex.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_byteless.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Together with the three bytes before the word and the four of the ID this fills the 68-byte key.
// Words alike in their first 61 characters share one key within a record and field.
constexpr std::size_t MaxWordChars = 61;

}  // namespace

// The field list ends at the first zero or after MaxKeyFields entries, so a field number stored
// behind a zero is not found.
bool TVARNEXCursor::IsTextIndexField(std::uint16_t FieldNum) {
  const TVARNEXIndexDefinition* t = TableManager->GetIndexDefinition(TextIndexSlot);
  if (!t) return false;
  for (int k = 0; k < MaxKeyFields && t->KeyFields[k] != 0; ++k)
    if (t->KeyFields[k] == FieldNum) return true;
  return false;
}

// A definition whose first key field is zero counts as no text index; the maintenance methods
// below then return without work.
bool TVARNEXCursor::HasTextIndex() {
  const TVARNEXIndexDefinition* t = TableManager->GetIndexDefinition(TextIndexSlot);
  return t && t->KeyFields[0] != 0;
}

// Splits Text into words. With Counts given, the list's value for each word is appended in step
// with the result, so the caller passes an empty vector if it wants to index both alike.
std::vector<std::string> TVARNEXCursor::SplitWords(const std::string& FieldName, const std::string& Text,
                                                   bool Filtered, bool PartialWords,
                                                   std::vector<std::int32_t>* Counts) {
  std::string text = Text;
  if (Filtered) {
    std::string out;
    // When the filter returns false, the raw text is split instead.
    if (TextIndexFilter(*DatabaseManager->EngineManager(), ProperTableName(), FieldName, Text, out)) text = out;
  }
  TVARNEXWordList list;
  varnex::BuildWordList(*DatabaseManager->EngineManager(), ProperTableName(), FieldName, text.data(),
                        static_cast<std::int32_t>(text.size()), list, TextSpaceChars(), TextIncludeChars(),
                        Counts != nullptr, PartialWords);
  std::vector<std::string> words;
  for (std::int32_t k = 0; k < list.Count(); ++k) {
    words.push_back(list[k].Word);
    if (Counts) Counts->push_back(list[k].Value);
  }
  return words;
}

// Returns the text of a string or memo field from a record image, empty for a null string or a
// memo without a reference. Old matters only for a memo that is open in a buffer.
std::string TVARNEXCursor::TextFieldValue(const TVARNEXFieldDefinition& D, const std::uint8_t* Image, bool Old) {
  if (D.DataType == dtString) {
    if (Image[D.Offset] == 0) return {};
    const char* s = reinterpret_cast<const char*>(Image + D.Offset + 1);
    return std::string(s, strnlen(s, D.DataSize));
  }
  std::int32_t ref;
  std::memcpy(&ref, Image + D.Offset + 1, 4);
  // A negative reference stands for an open blob: its text comes from the buffer, as it was before
  // the edit (Old) or as it is now.
  if (ref < 0) {
    TVARNEXBlobBuffer* b = FindBlobBuffer(GetBlobHandle(ref));
    const std::vector<std::uint8_t>& v = Old ? b->OldBuffer : b->Buffer;
    return std::string(v.begin(), v.end());
  }
  if (ref == 0) return {};
  // The stored memo is opened, read and freed through one copy of the image, so nothing these
  // calls write there reaches the caller's record.
  std::vector<std::uint8_t> copy(Image, Image + TableManager->RecordSize());
  const std::uint32_t size = OpenBlob(D.FieldNum, copy.data(), 0, true, true);
  std::string out(size, '\0');
  if (size) GetBlob(D.FieldNum, copy.data(), 0, out.data(), size, true);
  FreeBlob(D.FieldNum, copy.data(), true, true);
  return out;
}

std::vector<std::uint8_t> TVARNEXCursor::TextKey(std::uint16_t FieldNum, const std::string& Word, std::int32_t ID) {
  std::vector<std::uint8_t> key(TextIndexKeySize, 0);
  key[0] = 1;
  EncodeWordKey(key.data() + 1, FieldNum);
  // The extra byte keeps the text zero-terminated for the upper-casing even when the word fills
  // all 61 characters. For field 3, word "cat" and ID 7 the key is 01, 00 03, "CAT" with 58 zeros,
  // then 80 00 00 07.
  std::vector<char> w(MaxWordChars + 1, 0);
  std::memcpy(w.data(), Word.data(), std::min(Word.size(), MaxWordChars));
  UpperCaseByLocale(FLocaleID, w.data());
  std::memcpy(key.data() + 3, w.data(), MaxWordChars);
  EncodeIntegerKey(key.data() + 64, ID);
  return key;
}

template <typename F>
void TVARNEXCursor::OnTextIndex(F&& Body) {
  const std::uint8_t active = FIndexPos;
  // The range flag is saved before the switch and put back only after the switch back, so the
  // caller finds both its index position and its range as they were.
  const bool range = RangeInEffect;
  SwitchIndexPos(static_cast<std::uint8_t>(TextIndexSlot));
  TVARNEXScopeGuard switchBack([&] {
    SwitchIndexPos(active);
    RangeInEffect = range;
  });
  Body();
  switchBack.Run();
}

// Builds the keys one record should have in the text index. They are sorted and unique within a
// field, but fields follow in physical order, so the whole list need not be sorted.
std::vector<std::vector<std::uint8_t>> TVARNEXCursor::TextKeysOf(const std::uint8_t* Image, bool Old) {
  std::vector<std::vector<std::uint8_t>> keys;
  if (!HasTextIndex()) return keys;
  const std::int32_t id = GetRecordID(Image);
  for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
    const bool memo = d->DataType == dtBlob && d->SubType == stMemo;
    if ((d->DataType != dtString && !memo) || !IsTextIndexField(d->FieldNum)) continue;
    // While the structure is being altered the key carries the field's position, if it has one;
    // the test above still goes by the field number.
    const std::uint16_t number = AlteringStructure && d->FieldPos ? d->FieldPos : d->FieldNum;
    std::vector<std::string> words = SplitWords(d->FieldName.Get(), TextFieldValue(*d, Image, Old), true, false);
    // Sorting by key rather than by word puts words next to each other that differ only in case or
    // after character 61. Comparing with the last key is then enough to drop repeats: "Cat" and
    // "CAT" give one key.
    std::sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
      return TextKey(number, a, id) < TextKey(number, b, id);
    });
    std::vector<std::uint8_t> last;
    for (const std::string& w : words) {
      if (IsStopWord(w)) continue;
      auto key = TextKey(number, w, id);
      if (key == last) continue;
      last = key;
      keys.push_back(key);
    }
  }
  return keys;
}

void TVARNEXCursor::AddTextIndexEntries(const std::uint8_t* Image, std::int32_t N) {
  if (!HasTextIndex()) return;
  // The keys are built before the index is switched, so memos are read at the caller's index
  // position.
  const auto keys = TextKeysOf(Image, false);
  OnTextIndex([&] {
    for (const auto& key : keys)
      if (!SearchKey(key.data())) AddIndexKey(key.data(), N);
  });
}

// Changes only the keys that differ between the old and new record, and returns whether there were
// any. Going from "red cat" to "red dog" deletes CAT, adds DOG and leaves RED alone.
bool TVARNEXCursor::UpdateTextIndexEntries(const std::uint8_t* OldImage, const std::uint8_t* NewImage,
                                           const std::uint8_t* Caller, std::int32_t N) {
  if (!HasTextIndex()) return false;
  // Old words: the stored strings, and the memos as the caller's open blobs read them (a memo
  // not opened is unchanged).
  std::vector<std::uint8_t> before(Caller, Caller + TableManager->RecordSize());
  for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
    // The extra byte is the null flag in front of the string.
    if (d->DataType == dtString) std::memcpy(&before[d->Offset], OldImage + d->Offset, d->DataSize + 1u);
  }
  // Bytes 5 to 8 hold the record ID. It must be the old one, or the old keys would not match those
  // stored.
  std::memcpy(&before[5], OldImage + 5, 4);
  auto oldKeys = TextKeysOf(before.data(), true), newKeys = TextKeysOf(NewImage, false);
  const TVARNEXByteStringLess less;
  // set_difference needs both lists in the same order, and TextKeysOf sorts only within each
  // field.
  std::sort(oldKeys.begin(), oldKeys.end(), less);
  std::sort(newKeys.begin(), newKeys.end(), less);
  std::vector<std::vector<std::uint8_t>> gone, added;
  std::set_difference(oldKeys.begin(), oldKeys.end(), newKeys.begin(), newKeys.end(), std::back_inserter(gone),
                      less);
  std::set_difference(newKeys.begin(), newKeys.end(), oldKeys.begin(), oldKeys.end(), std::back_inserter(added),
                      less);
  if (gone.empty() && added.empty()) return false;
  OnTextIndex([&] {
    for (const auto& key : gone)
      if (SearchKey(key.data())) DeleteIndexKey(key.data());
    for (const auto& key : added)
      if (!SearchKey(key.data())) AddIndexKey(key.data(), N);
  });
  return true;
}

// The record number is not needed, since the ID inside each key already singles out the record's
// entries. Keys not found are passed over.
void TVARNEXCursor::DeleteTextIndexEntries(const std::uint8_t* Image, std::int32_t) {
  if (!HasTextIndex()) return;
  const auto keys = TextKeysOf(Image, false);
  OnTextIndex([&] {
    for (const auto& key : keys)
      if (SearchKey(key.data())) DeleteIndexKey(key.data());
  });
}

// True when every search word is found in Value. Stop words are skipped, so a search made up only
// of them, or an empty one, is true.
bool TVARNEXCursor::TextSearch(std::uint16_t, const std::string& FieldName, const std::string& SearchWords,
                               const std::string& Value) {
  // The search words skip the filter and are split with partial words on, as the '*' test below
  // expects; the value is split just as TextKeysOf does for the index.
  const std::vector<std::string> search = SplitWords(FieldName, SearchWords, false, true);
  const std::vector<std::string> values = SplitWords(FieldName, Value, true, false);
  for (const std::string& s : search) {
    if (!s.empty() && s.back() == '*') {
      const std::string prefix = s.substr(0, s.size() - 1);
      const bool hit = std::any_of(values.begin(), values.end(), [&](const std::string& v) {
        // The length test keeps a shorter word from matching: for "cat*" the first three
        // characters of "catalog" are compared, while "ca" is refused.
        return v.size() >= prefix.size() &&
               CompareStringsByLocale(FLocaleID, v.substr(0, prefix.size()).c_str(), prefix.c_str(), true) == 0;
      });
      if (!hit) return false;
      continue;
    }
    if (IsStopWord(s)) continue;
    const bool hit = std::any_of(values.begin(), values.end(), [&](const std::string& v) {
      return CompareStringsByLocale(FLocaleID, v.c_str(), s.c_str(), true) == 0;
    });
    if (!hit) return false;
  }
  return true;
}

// Adds up the counts of the value's words that match, word by word of the search. A missing word
// adds nothing instead of ending the search, and a value word matched by both "cat" and "cat*" is
// counted twice.
std::int32_t TVARNEXCursor::TextOccurs(std::uint16_t, const std::string& FieldName, const std::string& SearchWords,
                                       const std::string& Value) {
  const std::vector<std::string> search = SplitWords(FieldName, SearchWords, false, true);
  std::vector<std::int32_t> counts;
  const std::vector<std::string> values = SplitWords(FieldName, Value, true, false, &counts);
  std::int32_t total = 0;
  for (const std::string& s : search) {
    const bool prefix = !s.empty() && s.back() == '*';
    const std::string stem = prefix ? s.substr(0, s.size() - 1) : s;
    if (!prefix && IsStopWord(s)) continue;
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::string& v = values[k];
      const std::string head = prefix ? v.substr(0, std::min(v.size(), stem.size())) : v;
      if ((!prefix || v.size() >= stem.size()) && CompareStringsByLocale(FLocaleID, head.c_str(), stem.c_str(), true) == 0)
        total += counts[k];
    }
  }
  return total;
}

bool TVARNEXCursor::SearchFieldWords(std::uint16_t FieldNum, const std::string& SearchWords, const std::string& Value) {
  const TVARNEXFieldDefinition* d = TableManager->GetFieldDefinitionByNumber(FieldNum);
  // An unknown field number is searched under an empty field name, not refused.
  return TextSearch(FieldNum, d ? d->FieldName.Get() : std::string(), SearchWords, Value);
}

std::int32_t TVARNEXCursor::CountFieldWords(std::uint16_t FieldNum, const std::string& SearchWords,
                                            const std::string& Value) {
  const TVARNEXFieldDefinition* d = TableManager->GetFieldDefinitionByNumber(FieldNum);
  return TextOccurs(FieldNum, d ? d->FieldName.Get() : std::string(), SearchWords, Value);
}

// A word search's bounds: null flag, field number and the word (at most 61 characters); an
// upper bound longer than the lower one asks for every word starting so. The keys of the
// words found run from the word with the lowest ID to the word (or prefix) with the highest.
void TVARNEXCursor::TextKeyRangeBitmap(const TVARNEXFilterKey& Lower, const TVARNEXFilterKey& Upper,
                                       TVARNEXSparseBitmap& Bitmap) {
  constexpr std::size_t wordStart = 3, idStart = wordStart + MaxWordChars;
  // Without the null flag and field number there is no range, and the bitmap stays as it was.
  if (Lower.size() < wordStart) return;
  // Only the length of the upper bound is used; its bytes are never read.
  const bool prefix = Upper.size() > Lower.size();
  const std::size_t end = std::min(Lower.size(), idStart);
  TVARNEXFilterKey low(TextIndexKeySize, 0), high(TextIndexKeySize, 0);
  std::copy(Lower.begin(), Lower.begin() + static_cast<std::ptrdiff_t>(end), low.begin());
  std::copy(low.begin(), low.begin() + static_cast<std::ptrdiff_t>(end), high.begin());
  // With a lower bound of 5 bytes, an exact word keeps zeros up to byte 63 and gets FF in the ID
  // only, bytes 64 to 67. A prefix gets FF from byte 5 on, which takes in every longer word.
  std::fill(high.begin() + static_cast<std::ptrdiff_t>(prefix ? end : idStart), high.end(), 0xFF);
  KeyOrderRangeBitmap(low, high, Bitmap);
}

}  // namespace varnex
