// A sorted string list ordered and searched under a Windows locale, case ignored.
// The engine keeps the stop words of full-text indexes in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/varnexlb_base.h"

namespace varnex {

enum class TVARNEXDuplicates { dupIgnore, dupAccept };

class TVARNEXLocaleStringList : public TVARNEXBaseObject {
 public:
  // A new list is sorted, ignores duplicates and compares under locale 0 (bytes).
  TVARNEXLocaleStringList() = default;

  // 0 selects the plain byte comparison. A sorted list is sorted again under the new locale.
  uint32_t LocaleID() const { return FLocaleID; }
  void SetLocaleID(uint32_t locale);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted);
  TVARNEXDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TVARNEXDuplicates duplicates) { FDuplicates = duplicates; }

  int32_t Count() const { return int32_t(FItems.size()); }
  const std::string& operator[](int32_t index) const { return FItems[size_t(index)]; }
  const std::vector<std::string>& Items() const { return FItems; }

  // Sorted: inserted in order, an item equal to one present is dropped (its index is
  // returned). Unsorted: appended.
  int32_t Add(std::string_view s);
  void Delete(int32_t index);
  void Clear() {
    FItems.clear();
    FValues.clear();
  }
  // Position of an equal item, -1 when none.
  int32_t IndexOf(std::string_view s) const;

  // Item comparison: CompareStringsByLocale under LocaleID, ignoring case, over the first
  // maxLength characters (0: the whole texts). Negative, 0 or positive.
  int CompareStrings(const std::string& a, const std::string& b, int maxLength = 0) const;

  virtual void Sort();
  // Binary search of the sorted list. true when an equal item exists; index receives the
  // first equal item or, when none is equal, the insert position.
  virtual bool Find(std::string_view s, int32_t& index) const;
  // As Find, but an item ending in "*" matches every text that starts with the item's text
  // before the "*".
  bool FindUsingPartials(std::string_view s, int32_t& index) const;
  // As Find over the first partialLength characters, from the position given in index.
  bool FindPartial(std::string_view s, int32_t& index, int32_t partialLength) const;

  // A 32-bit value kept with each item (0 for an item added without one): every change of
  // the list, sorting included, moves it with its item.
  int32_t ValueAt(int32_t index) const {
    return index >= 0 && index < Count() ? FValues[size_t(index)] : 0;
  }
  void SetValueAt(int32_t index, int32_t value) {
    if (index >= 0 && index < Count()) FValues[size_t(index)] = value;
  }

 private:
  template <class Compare>
  bool Search(int32_t low, int32_t& index, Compare compare) const;

  uint32_t FLocaleID = 0;
  bool FSorted = true;
  TVARNEXDuplicates FDuplicates = TVARNEXDuplicates::dupIgnore;
  std::vector<std::string> FItems;
  std::vector<int32_t> FValues;  // one per item
};

// The list's sort order of items i and j.
int LocaleStringListCompare(const TVARNEXLocaleStringList& list, int32_t i, int32_t j);
// Both absent: equal; one absent: different; else same count and every pair equal under
// the locale, ignoring case.
bool LocaleStringListsEqual(uint32_t locale, const TVARNEXLocaleStringList* a,
                            const TVARNEXLocaleStringList* b);

}  // namespace varnex
