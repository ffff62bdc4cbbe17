// Object list and object stack: the engine's array-backed collections of objects.
//
// Both grow their arrays in steps of CapacityIncrement() (256) entries and never shrink
// them. A list either owns its objects (it frees what it drops) or only refers to them
// (argument lists holding references); the stack always owns. Neither locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_os.h"

namespace varnex {

template <class T>
class TVARNEXObjectListOf : public TVARNEXBaseObject {
 public:
  explicit TVARNEXObjectListOf(bool ownsObjects = false) : FOwnsObjects(ownsObjects) {}
  ~TVARNEXObjectListOf() override { Clear(); }

  virtual int32_t CapacityIncrement() const { return 256; }

  bool OwnsObjects() const { return FOwnsObjects; }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  // Shrinking frees the dropped entries (last first) when owning; growing adds nullptr.
  void SetCount(int32_t count) {
    if (count < 0) count = 0;
    while (FCount > count) {
      T* object = FObjects[size_t(--FCount)];
      FObjects[size_t(FCount)] = nullptr;
      if (FOwnsObjects) delete object;
    }
    Grow(count);
    FCount = count;
  }

  // Plain access, no range check. SetObject does not free what it overwrites.
  T* GetObject(int32_t index) const { return FObjects[size_t(index)]; }
  T* operator[](int32_t index) const { return GetObject(index); }
  void SetObject(int32_t index, T* value) { FObjects[size_t(index)] = value; }

  int32_t Add(T* value) {
    Grow(FCount + 1);
    FObjects[size_t(FCount)] = value;
    return FCount++;
  }
  void Insert(int32_t index, T* value) {
    Grow(FCount + 1);
    for (int32_t i = FCount; i > index; --i) FObjects[size_t(i)] = FObjects[size_t(i - 1)];
    FObjects[size_t(index)] = value;
    ++FCount;
  }
  // Removes the entry and hands it back without freeing it.
  T* Extract(int32_t index) {
    T* object = FObjects[size_t(index)];
    for (int32_t i = index; i + 1 < FCount; ++i) FObjects[size_t(i)] = FObjects[size_t(i + 1)];
    FObjects[size_t(--FCount)] = nullptr;
    return object;
  }
  // Frees the entry when owning.
  void Delete(int32_t index) {
    T* object = Extract(index);
    if (FOwnsObjects) delete object;
  }
  // Delete of the first entry that is this object; false when absent.
  bool Remove(const T* value) {
    const int32_t index = Find(value);
    if (index < 0) return false;
    Delete(index);
    return true;
  }
  void Clear() { SetCount(0); }

  int32_t Find(const T* value) const {
    for (int32_t i = 0; i < FCount; ++i)
      if (FObjects[size_t(i)] == value) return i;
    return -1;
  }
  T* First() const { return FCount > 0 ? FObjects[0] : nullptr; }
  T* Last() const { return FCount > 0 ? FObjects[size_t(FCount - 1)] : nullptr; }

  // Moves the entry at index to newIndex (not a swap).
  void Exchange(int32_t index, int32_t newIndex) {
    if (index == newIndex) return;
    T* object = Extract(index);
    Insert(newIndex, object);
  }
  // Clear, then the source's entries, sharing the same objects.
  // REQUIRES: this list does not own them when the source does.
  void Assign(const TVARNEXObjectListOf& source) {
    if (&source == this) return;
    Clear();
    for (int32_t i = 0; i < source.FCount; ++i) Add(source.FObjects[size_t(i)]);
  }
  // In-place quicksort; compare(a, b) returns -1, 0 or 1 (other values count as 0).
  // Not stable.
  template <class Compare>
  void Sort(Compare compare) {
    if (FCount > 1) QuickSort(0, FCount - 1, compare);
  }

 private:
  void Grow(int32_t count) {
    if (count <= FCapacity) return;
    FCapacity = int32_t(RoundUpToMultiple(count, CapacityIncrement()));
    FObjects.resize(size_t(FCapacity), nullptr);
  }

  template <class Compare>
  void QuickSort(int32_t l, int32_t r, Compare& compare) {
    int32_t i;
    do {
      i = l;
      int32_t j = r;
      T* pivot = FObjects[size_t((l + r) >> 1)];
      do {
        while (compare(FObjects[size_t(i)], pivot) == -1) ++i;
        while (compare(FObjects[size_t(j)], pivot) == 1) --j;
        if (i <= j) {
          if (i != j) std::swap(FObjects[size_t(i)], FObjects[size_t(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (l < j) QuickSort(l, j, compare);
      l = i;
    } while (i < r);
  }

  bool FOwnsObjects;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  std::vector<T*> FObjects;  // FCapacity entries
};

using TVARNEXObjectList = TVARNEXObjectListOf<TVARNEXBaseObject>;

// Last in, first out. Owns what it holds: destroying it frees every object still on it,
// from the top down.
template <class T>
class TVARNEXObjectStackOf : public TVARNEXBaseObject {
 public:
  TVARNEXObjectStackOf() = default;
  ~TVARNEXObjectStackOf() override {
    while (FCount > 0) delete Pop();
  }

  virtual int32_t CapacityIncrement() const { return 256; }

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }

  void Push(T* value) {
    if (FCount + 1 > FCapacity) {
      FCapacity = int32_t(RoundUpToMultiple(int64_t(FCount) + 1, CapacityIncrement()));
      FObjects.resize(size_t(FCapacity), nullptr);
    }
    FObjects[size_t(FCount++)] = value;
  }
  // In order: the last one ends on top.
  void Push(std::initializer_list<T*> values) {
    for (T* value : values) Push(value);
  }
  // The top object (removed), nullptr when empty.
  T* Pop() {
    if (FCount == 0) return nullptr;
    T* object = FObjects[size_t(--FCount)];
    FObjects[size_t(FCount)] = nullptr;
    return object;
  }
  T* Peek() const { return FCount > 0 ? FObjects[size_t(FCount - 1)] : nullptr; }

 private:
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  std::vector<T*> FObjects;
};

using TVARNEXObjectStack = TVARNEXObjectStackOf<TVARNEXBaseObject>;

}  // namespace varnex
