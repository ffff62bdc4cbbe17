/*
 * Keeps 64-bit integers in a vector, with a sort flag and a duplicate policy that steer the other
 * methods. Add applies both, and the bulk methods go through Add. While the flag is set, IndexOf
 * trusts the order and uses the binary search in Find. Insert, SetItem, Exchange and Move do not
 * restore that order, so callers using them on a sorted list must keep it themselves.
 */
#include "collectors/Sorvik_Lists.h"

#include <utility>

namespace sorvik {

void TIntegerList::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
}

int TIntegerList::Add(int64_t AValue) {
  if (FDuplicates != TDuplicates::dupAccept) {
    int i = IndexOf(AValue);
    if (i >= 0) {
      if (FDuplicates == TDuplicates::dupIgnore) return i;
      throw EListError("Value " + std::to_string(AValue) +
                       " already exists in the no duplicates list");
    }
  }
  FList.push_back(AValue);
  if (FSorted) {
    // Sort runs only while Sorted is off; keep the order by sorting directly.
    FSorted = false;
    Sort();
    FSorted = true;
  }
  // Gives the first match, not always the new element: adding 5 to an unsorted 5, 7 returns 0.
  return IndexOf(AValue);
}

void TIntegerList::AddIntegers(const TIntegerList& AList) {
  for (int64_t v : AList.FList) Add(v);
}

void TIntegerList::Assign(const TIntegerList& ASource) {
  if (&ASource == this) return;
  const std::vector<int64_t> values = ASource.FList;
  Clear();
  // Values pass through this list's own sorting and duplicate policy, which are not copied from
  // the source. With dupError a repeated value raises midway and leaves the earlier ones in place.
  for (int64_t v : values) Add(v);
}

void TIntegerList::AssignTo(std::vector<std::string>& ADest) const {
  ADest.clear();
  for (int64_t v : FList) ADest.push_back(std::to_string(v));
}

void TIntegerList::Clear() { FList.clear(); }

void TIntegerList::Delete(int AIndex) {
  CheckIndex(AIndex);
  FList.erase(FList.begin() + AIndex);
}

void TIntegerList::Exchange(int AIndex1, int AIndex2) {
  CheckIndex(AIndex1);
  CheckIndex(AIndex2);
  std::swap(FList[static_cast<size_t>(AIndex1)], FList[static_cast<size_t>(AIndex2)]);
}

void TIntegerList::Move(int ACurIndex, int ANewIndex) {
  if (ACurIndex == ANewIndex) return;
  CheckIndex(ACurIndex);
  CheckIndex(ANewIndex);
  int64_t v = FList[static_cast<size_t>(ACurIndex)];
  FList.erase(FList.begin() + ACurIndex);
  // ANewIndex is the final position, counted after the removal: Move(0, 2) on 10, 20, 30, 40 gives
  // 20, 30, 10, 40.
  FList.insert(FList.begin() + ANewIndex, v);
}

void TIntegerList::Insert(int AIndex, int64_t AValue) {
  // An index equal to Count is allowed and appends.
  if (AIndex < 0 || AIndex > Count())
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  FList.insert(FList.begin() + AIndex, AValue);
}

int TIntegerList::IndexOf(int64_t AValue) const {
  if (FSorted) {
    int i = 0;
    return Find(AValue, i) ? i : -1;
  }
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == AValue) return static_cast<int>(i);
  return -1;
}

void TIntegerList::SetItem(int AIndex, int64_t AValue) {
  CheckIndex(AIndex);
  FList[static_cast<size_t>(AIndex)] = AValue;
}

int64_t TIntegerList::GetItem(int AIndex) const {
  CheckIndex(AIndex);
  return FList[static_cast<size_t>(AIndex)];
}

void TIntegerList::QuickSort(int L, int R) {
  while (L < R) {
    int i = L, j = R;
    // The pivot is copied by value, since the swaps below may move its element.
    const int64_t p = FList[static_cast<size_t>((L + R) / 2)];
    while (i <= j) {
      while (FList[static_cast<size_t>(i)] < p) ++i;
      while (FList[static_cast<size_t>(j)] > p) --j;
      if (i <= j) std::swap(FList[static_cast<size_t>(i++)], FList[static_cast<size_t>(j--)]);
    }
    // Recurses into the left part only; the loop goes on with the right part.
    if (L < j) QuickSort(L, j);
    L = i;
  }
}

void TIntegerList::Sort() {
  if (!FSorted && Count() >= 2) QuickSort(0, Count() - 1);
}

void TIntegerList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  // Must come before the flag is set, because Sort does nothing on a list marked as sorted.
  if (Value) Sort();
  FSorted = Value;
}

bool TIntegerList::Find(int64_t AValue, int& AIndex) const {
  bool found = false;
  int L = 0, H = Count() - 1;
  while (L <= H) {
    int I = (L + H) / 2;
    int64_t v = FList[static_cast<size_t>(I)];
    if (v < AValue) {
      L = I + 1;
    } else {
      // Moving left even on a match leads to the first of equal values: in 5, 5, 5 the search ends
      // at index 0. When 30 is sought in 10, 20, 40, L ends at 2, the insertion position.
      H = I - 1;
      if (v == AValue) {
        found = true;
        // Without accepted duplicates one match is enough; L now exceeds H and the loop ends.
        if (FDuplicates != TDuplicates::dupAccept) L = I;
      }
    }
  }
  AIndex = L;
  return found;
}

bool TIntegerList::Equals(const TIntegerList& AList) const { return FList == AList.FList; }

double TIntegerList::Average() const {
  if (FList.empty()) throw std::domain_error("Invalid floating point operation");
  // Summing as double avoids 64-bit integer overflow, at the cost of rounding for very large
  // values.
  double sum = 0;
  for (int64_t v : FList) sum += static_cast<double>(v);
  return sum / static_cast<double>(FList.size());
}

}  // namespace sorvik
