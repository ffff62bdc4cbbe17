/*
 * Keeps strings in locale order and finds them by binary search. FItems and FValues run in
 * parallel, so each insert, erase and sort is applied to both. The searches share Search and
 * differ only in the comparison they pass and where they start. They rely on the items being in
 * the order of the current locale, which is why a change of locale or switching sorting on sorts
 * again.
 */
#include "engine/support/varnexlb_localelist.h"

#include <algorithm>

#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

int CompareItems(uint32_t locale, const std::string& a, const std::string& b, int maxLength) {
  return CompareStringsByLocale(locale, a.c_str(), b.c_str(), true, maxLength);
}

}  // namespace

void TVARNEXLocaleStringList::SetLocaleID(uint32_t locale) {
  FLocaleID = locale;
  if (FSorted) Sort();
}

// Switching sorting off leaves the items in their present order; later additions then go to the
// end.
void TVARNEXLocaleStringList::SetSorted(bool sorted) {
  if (sorted && !FSorted) {
    FSorted = true;
    Sort();
  }
  FSorted = sorted;
}

int TVARNEXLocaleStringList::CompareStrings(const std::string& a, const std::string& b,
                                            int maxLength) const {
  return CompareItems(FLocaleID, a, b, maxLength);
}

// Duplicates are looked for only in a sorted list. When an equal item is dropped, the one present
// keeps its spelling and its value.
int32_t TVARNEXLocaleStringList::Add(std::string_view s) {
  if (!FSorted) {
    FItems.emplace_back(s);
    FValues.push_back(0);
    return Count() - 1;
  }
  int32_t index = 0;
  // With dupAccept the index is that of the first equal item, so the new one is placed before its
  // equals. In "a", "c" a new "b" gets index 1.
  if (Find(s, index) && FDuplicates == TVARNEXDuplicates::dupIgnore) return index;
  FItems.insert(FItems.begin() + index, std::string(s));
  FValues.insert(FValues.begin() + index, 0);
  return index;
}

// An index out of range is ignored.
void TVARNEXLocaleStringList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  FItems.erase(FItems.begin() + index);
  FValues.erase(FValues.begin() + index);
}

// An unsorted list is scanned from the front, since binary search needs the order.
int32_t TVARNEXLocaleStringList::IndexOf(std::string_view s) const {
  if (FSorted) {
    int32_t index = 0;
    return Find(s, index) ? index : -1;
  }
  const std::string key(s);
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[size_t(i)], key) == 0) return i;
  return -1;
}

void TVARNEXLocaleStringList::Sort() {
  // A stable merge sort stays in bounds even when a failing locale answers inconsistently.
  // The order is found on positions so that each value moves with its item.
  std::vector<size_t> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return CompareStrings(FItems[a], FItems[b]) < 0;
  });
  std::vector<std::string> items;
  std::vector<int32_t> values;
  items.reserve(order.size());
  values.reserve(order.size());
  // Strings are moved out only now that the order is complete, because the comparison above reads
  // FItems.
  for (size_t i : order) {
    items.push_back(std::move(FItems[i]));
    values.push_back(FValues[i]);
  }
  FItems = std::move(items);
  FValues = std::move(values);
}

// compare gives the sign of item against key. Items before low are known to be less than the key,
// and those after high are not less. An empty range finds nothing and returns low as it came in.
template <class Compare>
bool TVARNEXLocaleStringList::Search(int32_t low, int32_t& index, Compare compare) const {
  bool found = false;
  int32_t high = Count() - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int c = compare(FItems[size_t(middle)]);
    if (c < 0) {
      low = middle + 1;
    } else {
      // Keep narrowing on equality, so low ends on the first equal item even when several
      // compare equal (partial searches, accepted duplicates).
      high = middle - 1;
      if (c == 0) found = true;
    }
  }
  index = low;
  return found;
}

bool TVARNEXLocaleStringList::Find(std::string_view s, int32_t& index) const {
  const std::string key(s);
  return Search(0, index, [&](const std::string& item) { return CompareStrings(item, key); });
}

bool TVARNEXLocaleStringList::FindUsingPartials(std::string_view s, int32_t& index) const {
  const std::string key(s);
  return Search(0, index, [&](const std::string& item) {
    if (item.empty() || item.back() != '*') return CompareStrings(item, key);
    // A lone "*" has prefix length 0, which CompareStrings would take as the whole text, so it is
    // answered as a match directly.
    const int prefix = int(item.size()) - 1;
    return prefix == 0 ? 0 : CompareStrings(item, key, prefix);
  });
}

bool TVARNEXLocaleStringList::FindPartial(std::string_view s, int32_t& index,
                                          int32_t partialLength) const {
  const std::string key(s);
  // index is both start and result. Search takes the start by value and writes index only at its
  // end; a negative start counts as 0.
  return Search(std::max(index, 0), index, [&](const std::string& item) {
    return CompareStrings(item, key, partialLength);
  });
}

int LocaleStringListCompare(const TVARNEXLocaleStringList& list, int32_t i, int32_t j) {
  return list.CompareStrings(list[i], list[j]);
}

// Compares by position under the locale passed in, not the lists' own. The same items in another
// order are different, and the values kept with the items are not looked at.
bool LocaleStringListsEqual(uint32_t locale, const TVARNEXLocaleStringList* a,
                            const TVARNEXLocaleStringList* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Count() != b->Count()) return false;
  for (int32_t i = 0; i < a->Count(); ++i)
    if (CompareItems(locale, (*a)[i], (*b)[i], 0) != 0) return false;
  return true;
}

}  // namespace varnex
