// A list of 64-bit integers with optional sorting and duplicate control.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvik {

enum class TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// The list error ("Value %d already exists in the no duplicates list", index errors).
class EListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIntegerList {
 public:
  TIntegerList() = default;
  virtual ~TIntegerList() = default;
  TIntegerList(const TIntegerList&) = default;
  TIntegerList& operator=(const TIntegerList&) = default;

  // With Duplicates other than dupAccept and the value present: dupIgnore returns its index,
  // dupError raises EListError. Otherwise appends (and sorts again when Sorted); returns
  // IndexOf of the value.
  virtual int Add(int64_t AValue);
  virtual void AddIntegers(const TIntegerList& AList);
  virtual void Assign(const TIntegerList& ASource);
  // The values as decimal texts; the list is cleared first.
  virtual void AssignTo(std::vector<std::string>& ADest) const;
  virtual void Clear();
  virtual void Delete(int AIndex);
  virtual void Exchange(int AIndex1, int AIndex2);
  virtual void Move(int ACurIndex, int ANewIndex);
  // At the index, sort state and duplicates not looked at.
  virtual void Insert(int AIndex, int64_t AValue);
  // Unsorted: first index by linear search; sorted: by Find. -1 when absent.
  virtual int IndexOf(int64_t AValue) const;
  virtual void SetItem(int AIndex, int64_t AValue);
  // Quicksort ascending, only while Sorted is False and at least two values are held.
  virtual void Sort();

  // Binary search over the sorted list; when not found AIndex is the insertion position.
  // With dupAccept the first of equal values is found.
  bool Find(int64_t AValue, int& AIndex) const;
  bool Equals(const TIntegerList& AList) const;
  // Sum / count; an empty list raises std::domain_error (invalid floating-point operation).
  double Average() const;
  // REQUIRES nothing; an index out of range raises EListError.
  int64_t GetItem(int AIndex) const;
  int64_t operator[](int AIndex) const { return GetItem(AIndex); }
  int Count() const { return static_cast<int>(FList.size()); }

  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);

 private:
  void CheckIndex(int AIndex) const;
  void QuickSort(int L, int R);

  std::vector<int64_t> FList;
  TDuplicates FDuplicates = TDuplicates::dupAccept;
  bool FSorted = false;
};

}  // namespace sorvik
