// Index keys and the B+tree walks of the active index: key building and comparison, searches
// with the running sequence number, stepping along the leaf chain, ranges, and inserting and
// removing keys with the subtree key counts kept.
//
// Tree invariants kept by every operation:
//   1. Leaf keys ascend in CompareKeys order along the whole leaf chain.
//   2. A branch entry's key equals the first key of its child; its lower-key count is the number
//      of keys in the child's subtree (unless NoKeyStatistics).
//   3. Sibling links agree both ways on every level; depth is at most 64.
//   4. An empty index has root 0; a root has at least one key and type 0 or 3.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_fields.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// A page held from the cache, given back on every path.
class TVARNEXCursor::TPageRef {
 public:
  // Takes over a page the caller already holds. Null is allowed and means nothing is held, which
  // lets a walk declare the reference before its descent fills it.
  TPageRef(TVARNEXCursor& Cursor, TVARNEXPage* Page) : FCursor(Cursor), FPage(Page) {}
  // Fetches by number, so a number the index file does not have raises here, before there is an
  // object that would have to give a page back.
  TPageRef(TVARNEXCursor& Cursor, std::int32_t Number) : FCursor(Cursor), FPage(Cursor.FetchPage(Number)) {}
  ~TPageRef() {
    if (FPage) FCursor.PutPage(FPage);
  }
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;
  TVARNEXPage* operator->() const { return FPage; }
  TVARNEXPage& operator*() const { return *FPage; }
  TVARNEXPage* Get() const { return FPage; }
  // Clears the pointer after giving the page back, so a second Release, or the destructor after a
  // Release, does not give the same page back twice.
  void Release() {
    if (FPage) FCursor.PutPage(FPage);
    FPage = nullptr;
  }
  // An argument such as FetchPage(child) is evaluated before the old page is given back, so a
  // caller that wants one page held at a time calls Release first, as StepDown does.
  void Reset(TVARNEXPage* Page) {
    Release();
    FPage = Page;
  }
  // The page handed over, no longer given back here.
  TVARNEXPage* Take() {
    TVARNEXPage* p = FPage;
    FPage = nullptr;
    return p;
  }

 private:
  TVARNEXCursor& FCursor;
  TVARNEXPage* FPage;
};

namespace {

// Limit on repeated walks: attempts 0 to 999 may restart, and a restart in attempt 1000, the
// 1001st run, raises the corrupt-index error.
constexpr int MaxRestarts = 1000;

bool IsRoot(std::uint8_t Type) { return Type == ptRootBranch || Type == ptRootLeaf; }

}  // namespace

// Runs Walk again from its beginning when it throws TRestart; other exceptions pass through. A
// walk must therefore set its own starting values on every run and keep its pages in references or
// guards that give them back while the exception unwinds.
template <typename F>
auto TVARNEXCursor::WithRestart(F&& Walk) -> decltype(Walk()) {
  for (int attempt = 0;; ++attempt) {
    try {
      return Walk();
    } catch (const TRestart&) {
      // The stamps stay behind: the next read frame sees the change and refreshes the range.
      if (attempt >= MaxRestarts) Raise(VARNEX_INDEXCORRUPT);
    }
  }
}

// Numbers read from branch entries and sibling links come through here, so a bad link ends in an
// error and not in a read of a page that does not exist.
TVARNEXPage* TVARNEXCursor::FetchPage(std::int32_t PageNum) {
  if (!TableManager->IndexFile.IsValidPageNumber(PageNum)) Raise(VARNEX_INDEXCORRUPT);
  return GetPage(PageNum);
}

// ---- Keys ------------------------------------------------------------------------------------------

int TVARNEXCursor::FieldKeyLength(int K) const { return FKeyFieldLengths[static_cast<std::size_t>(K)]; }

// Key layout: for each field one flag byte (1 when there is a value) and then the value, and in a
// non-unique index the record ID at the end. A null field stays all zero, so it sorts before any
// value of an ascending field. The initial clearing matters because keys are compared byte by
// byte, unused tails included. For the text index the result is just the cleared key.
void TVARNEXCursor::GetKeyValues(const std::uint8_t* Record, std::uint8_t* Key) {
  std::memset(Key, 0, FKeySize);
  if (FIndexPos == TextIndexSlot) return;
  int at = 0;
  for (int k = 0; k < FKeyFieldCount; ++k) {
    const std::uint16_t n = FKeyFields[static_cast<std::size_t>(k)];
    const int len = FieldKeyLength(k);
    // A field that no longer fits whole is left out together with those after it, which keeps the
    // writes within FKeySize.
    if (at + len > FKeySize) break;
    if (n == RecordIDFieldNum) {
      Key[at] = 1;
      EncodeIntegerKey(Key + at + 1, GetRecordID(Record));
    } else if (n == RecordHashFieldNum) {
      Key[at] = 1;
      std::memcpy(Key + at + 1, Record + 9, 16);
    } else if (const TVARNEXFieldDefinition* f = FKeyFieldDefinitions[static_cast<std::size_t>(k)]) {
      // The byte at a field's offset in the record is its null flag and the value follows it,
      // hence the + 1 when the value is read.
      if (Record[f->Offset]) {
        Key[at] = 1;
        PutFieldKeyValue(*f, Record + f->Offset + 1, Key + at, FLocaleID, FKeyCaseInsensitive);
      }
    }
    at += len;
  }
  // The record ID makes equal field values of different records into different keys, so each
  // record's entry can be found and deleted exactly. FindExactKey drops these 4 bytes again when
  // it compares.
  if (!FKeyUnique && at + 4 <= FKeySize) EncodeIntegerKey(Key + at, GetRecordID(Record));
}

namespace {

// Reduces the result to -1, 0 or 1, because memcmp promises no more than a sign and
// CompareFieldKeys negates the value for descending fields. A length of zero or less counts as
// equal.
int CompareBytes(const std::uint8_t* A, const std::uint8_t* B, int N) {
  const int c = N > 0 ? std::memcmp(A, B, static_cast<std::size_t>(N)) : 0;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The key bytes need not end in a zero, so they are copied into terminated strings, cut at the
// first zero. Padding after the text therefore has no part in the comparison.
int CompareLocaleText(std::uint32_t Locale, const std::uint8_t* A, const std::uint8_t* B, int N) {
  if (N <= 0) return 0;
  std::string a(reinterpret_cast<const char*>(A), static_cast<std::size_t>(N));
  std::string b(reinterpret_cast<const char*>(B), static_cast<std::size_t>(N));
  a.resize(std::strlen(a.c_str()));
  b.resize(std::strlen(b.c_str()));
  const int c = CompareStringsByLocale(Locale, a.c_str(), b.c_str(), false, 0);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

int TVARNEXCursor::CompareKeys(const void* A, const void* B, int Length) { return CompareIndexKeys(A, B, Length); }

// Orders keys by their first Length bytes, which may end inside a field. With fields of 5 and 11
// bytes and Length 8, the first field is compared whole and the second on 3 bytes. This is what
// lets a search use a partial key.
int TVARNEXCursor::CompareFieldKeys(const void* AV, const void* BV, int Length) {
  const auto* A = static_cast<const std::uint8_t*>(AV);
  const auto* B = static_cast<const std::uint8_t*>(BV);
  const int n = Length;
  // Text index keys have three zones: bytes 0 to 2 raw, bytes 3 to 63 as text under the locale,
  // and the rest raw. A Length of 70 compares 3, 61 and 6 bytes. PadKey fills the same zones and
  // must stay in step with them.
  if (FIndexPos == TextIndexSlot) {
    int c = CompareBytes(A, B, std::min(n, 3));
    if (c || n <= 3) return c;
    const int w = std::min(n, 64) - 3;
    c = FLocaleID ? CompareLocaleText(FLocaleID, A + 3, B + 3, w) : CompareBytes(A + 3, B + 3, w);
    if (c || n <= 64) return c;
    return CompareBytes(A + 64, B + 64, n - 64);
  }
  int at = 0;
  for (int k = 0; k < FKeyFieldCount && at < n; ++k) {
    const int len = FKeyFieldLengths[static_cast<std::size_t>(k)];
    const int m = std::min(len, n - at);
    const TVARNEXFieldDefinition* f = FKeyFieldDefinitions[static_cast<std::size_t>(k)];
    int c;
    if (FLocaleID == 0 || !f || f->DataType != dtString) {
      c = CompareBytes(A + at, B + at, m);
    } else {
      // The flag byte is compared on its own first, so a null against a value is settled before
      // the locale comparison sees any text.
      c = CompareBytes(A + at, B + at, 1);
      if (!c) c = CompareLocaleText(FLocaleID, A + at + 1, B + at + 1, m - 1);
    }
    // The flag byte's result is turned round as well, so nulls come last in a descending field.
    if (c) return FKeyDescendingFields[static_cast<std::size_t>(k)] ? -c : c;
    at += len;
  }
  // Bytes after the fields, such as the record ID of a non-unique key, compare ascending whatever
  // the direction of the fields.
  return at < n ? CompareBytes(A + at, B + at, n - at) : 0;
}

// Builds the key of the record in CurrentRecord and compares its first Length bytes, so a partial
// key can be tested. The cursor's position is not used.
bool TVARNEXCursor::CompareCurrentRecordToKey(const std::uint8_t* Key, int Length) {
  std::array<std::uint8_t, MaxKeyDataSize> own;  // GetKeyValues fills the key's bytes
  GetKeyValues(CurrentRecord->Buffer(), own.data());
  return CompareKeys(own.data(), Key, Length) == 0;
}

// A and B are records, not keys. True means that both would build the same first Length key bytes,
// found without building them. False only means that this was not shown: fields with different
// bytes may still build equal keys, and the text index and the record ID and hash columns give
// false at once.
bool TVARNEXCursor::SameKeyFieldBytes(const std::uint8_t* A, const std::uint8_t* B, int Length) const {
  if (FIndexPos == TextIndexSlot) return false;
  if (Length <= 0 || Length > FKeySize) Length = FKeySize;  // as CompareIndexKeys reads it
  int at = 0;
  for (int k = 0; k < FKeyFieldCount && at < Length; ++k) {
    const std::uint16_t n = FKeyFields[static_cast<std::size_t>(k)];
    const TVARNEXFieldDefinition* f = FKeyFieldDefinitions[static_cast<std::size_t>(k)];
    const int len = FieldKeyLength(k);
    if (n == RecordIDFieldNum || n == RecordHashFieldNum || !f || at + len > FKeySize) return false;
    // DataSize + 1 takes in the null flag in front of the value.
    if (std::memcmp(A + f->Offset, B + f->Offset, std::size_t{f->DataSize} + 1) != 0) return false;
    at += len;
  }
  // False when Length reaches past the fields. With fields of 5 and 11 bytes in a non-unique key
  // of 20 bytes, Length 16 can give true, while Length 20 cannot, as the last 4 bytes hold the
  // record ID.
  return at >= Length;
}

// Key bytes covered by the first Fields fields and, when PartialLength is not negative, by that
// many bytes of the next field plus its flag byte. With field lengths 5 and 21, one field and a
// PartialLength of 3 give 5 + 3 + 1 = 9. The result is capped at the key size.
int TVARNEXCursor::PartialKeyLength(int Fields, int PartialLength) const {
  int len = 0;
  for (int k = 0; k < Fields && k < FKeyFieldCount; ++k) len += FieldKeyLength(k);
  if (PartialLength >= 0 && Fields < FKeyFieldCount) len += PartialLength + 1;
  return std::min<int>(len, FKeySize);
}

namespace {

// Fills Key from Length on: Low with the lowest values of each field, else the highest.
template <typename FieldLengthF, typename IsStringF, typename DescendingF>
void PadKey(std::uint8_t* Key, int Length, bool Low, int KeySize, int FieldCount, const FieldLengthF& FieldLength,
            const IsStringF& IsString, const DescendingF& Descending, const TVARNEXCharMap* Map, bool TextIndex) {
  // In string values the lowest and highest fill bytes come from the character map when there is
  // one, because 0 and 255 need not be the ends of its order.
  const std::uint8_t lowChar = Map ? (*Map)[0] : 0, highChar = Map ? (*Map)[255] : 255;
  if (TextIndex) {
    for (int i = std::max(Length, 0); i < KeySize; ++i) {
      if (i >= 3 && i < 64) Key[i] = Low ? lowChar : highChar;
      else Key[i] = Low ? 0 : 255;
    }
    return;
  }
  int at = 0;
  for (int k = 0; k < FieldCount; ++k) {
    const int len = FieldLength(k);
    // A descending field turns the fill round: its lowest place in key order is held by the
    // highest bytes.
    const bool low = Descending(k) ? !Low : Low;
    // Starting at the larger of the two keeps the bytes before Length as the caller set them, also
    // when Length ends inside this field.
    for (int i = std::max(at, Length); i < at + len && i < KeySize; ++i) {
      // The flag byte at the start of a string field gets 0 or 255 and not a character. As written
      // keys have 0 or 1 there, 0 reaches down to the nulls and 255 lies above every value.
      Key[i] = IsString(k) && i > at ? (low ? lowChar : highChar) : (low ? 0 : 255);
    }
    at += len;
  }
  // The tail after the fields has no direction of its own, just as CompareFieldKeys compares it
  // ascending.
  for (int i = std::max(at, Length); i < KeySize; ++i) Key[i] = Low ? 0 : 255;
}

}  // namespace

// Turns a partial key into the lowest full key that begins with it. PadKeyHigh gives the highest,
// and between them the two enclose all keys with that beginning.
void TVARNEXCursor::PadKeyLow(std::uint8_t* Key, int Length) {
  PadKey(
      Key, Length, true, FKeySize, FKeyFieldCount, [&](int k) { return FieldKeyLength(k); },
      [&](int k) {
        const auto* f = FKeyFieldDefinitions[static_cast<std::size_t>(k)];
        return f && f->DataType == dtString;
      },
      [&](int k) { return FKeyDescendingFields[static_cast<std::size_t>(k)]; }, FCharMap, FIndexPos == TextIndexSlot);
}

void TVARNEXCursor::PadKeyHigh(std::uint8_t* Key, int Length) {
  PadKey(
      Key, Length, false, FKeySize, FKeyFieldCount, [&](int k) { return FieldKeyLength(k); },
      [&](int k) {
        const auto* f = FKeyFieldDefinitions[static_cast<std::size_t>(k)];
        return f && f->DataType == dtString;
      },
      [&](int k) { return FKeyDescendingFields[static_cast<std::size_t>(k)]; }, FCharMap, FIndexPos == TextIndexSlot);
}

// ---- Searching ---------------------------------------------------------------------------------------

int TVARNEXCursor::SearchPage(const TVARNEXPage& Page, const std::uint8_t* Key, int Length, TRule Rule, bool& Exact) {
  const int n = Page.NumberOfKeys();
  // An empty page has no position to return, and pages in the tree hold at least one key, so this
  // is treated as damage.
  if (n == 0) Raise(VARNEX_INDEXCORRUPT);
  Exact = false;
  // With keys 10, 20, 30: key 25 gives ceiling 3 and floor 2; key 35 gives 3 for both rules; key 5
  // gives 1 for both. The result is thus always a valid position, but not always one that
  // satisfies the rule, so without Exact the caller has to compare the key found there. When
  // several keys match on Length bytes, Ceiling gives the first of them and Floor the last.
  int lo = 1, hi = n, result;
  int found = 1;  // the comparison at result
  if (Rule == TRule::Ceiling) {
    // The first key not below Key; the last position when every key is below it.
    result = n + 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      const int c = CompareIndexKeys(Page.GetKey(mid), Key, Length);
      if (c >= 0) {
        result = mid;
        found = c;
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
    if (result > n) return n;
  } else {
    // The last key not above Key; 1 when every key is above it.
    result = 0;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      const int c = CompareIndexKeys(Page.GetKey(mid), Key, Length);
      if (c <= 0) {
        result = mid;
        found = c;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (result == 0) return 1;
  }
  Exact = found == 0;
  return result;
}

// From branch Page (numbered Number) down to the child of its entry At, one level deeper;
// Page then holds the child, whose number is returned.
std::int32_t TVARNEXCursor::StepDown(TPageRef& Page, int At, std::int32_t Number) {
  // The child's number has to be read before the page is given back below.
  const std::int32_t child = Page->GetRecordNumber(At);
  // Keeps CurIndexLevel within the per-level arrays and ends a descent whose child links run in a
  // circle.
  if (CurIndexLevel >= MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
  ++CurIndexLevel;
  ParentPages[CurIndexLevel] = Number;
  // The parent goes back before the child is fetched, so a search holds one page at a time.
  Page.Release();
  Page.Reset(FetchPage(child));
  if (Page->NumberOfKeys() == 0) Raise(VARNEX_INDEXCORRUPT);
  return child;
}

// For callers that need no more than the leaf's number: the leaf itself goes back to the cache on
// return.
std::int32_t TVARNEXCursor::Descend(const std::uint8_t* Key, int Length, TRule LeafRule, std::int32_t& Sequence,
                                    int& Position, bool& Exact, bool Counting) {
  TPageRef leaf(*this, nullptr);
  return Descend(Key, Length, LeafRule, Sequence, Position, Exact, Counting, leaf);
}

// Walks from the root to the leaf for Key and returns its page number, or 0 for an empty index. It
// leaves the path in ParentPages and IndexKeyCounters up to CurIndexLevel, where ParentPages[l] is
// the page above level l. Sequence is the running number of the key at Position, but only when
// Counting is set and the branches keep counts. Leaf comes back holding the leaf page.
std::int32_t TVARNEXCursor::Descend(const std::uint8_t* Key, int Length, TRule LeafRule, std::int32_t& Sequence,
                                    int& Position, bool& Exact, bool Counting, TPageRef& Leaf) {
  Leaf.Release();
  Sequence = 0;
  Position = 0;
  Exact = false;
  TVARNEXPage* root = RootPageOrRestart();
  if (!root) return 0;
  TPageRef page(*this, root);
  std::int32_t number = TableManager->GetRootPageNumber(FIndexPos);
  Sequence = 1;
  CurIndexLevel = 1;
  ParentPages[1] = 0;
  for (;;) {
    if (page->IsLeaf()) {
      Position = SearchPage(*page, Key, Length, LeafRule, Exact);
      IndexKeyCounters[CurIndexLevel] = Position;
      // Sequence began at 1 and has gathered the keys left of the path. If the branches added 40
      // and the position here is 7, the key is number 1 + 40 + 6 = 47.
      Sequence += Position - 1;
      Leaf.Reset(page.Take());
      return number;
    }
    // Branches: ceiling searches take the last entry below Key (the first key at or after it
    // is in that subtree or starts the next one), floor searches the last entry not above it.
    int at;
    // An entry equal to Key is not taken here: when Length covers part of the key, the subtree
    // before it may end in keys that match as well. The price is that the walk can end on a leaf
    // whose keys are all below Key, and callers then look at the next leaf.
    if (LeafRule == TRule::Ceiling) {
      // Stays 1 when no entry is below Key, so the walk goes down the leftmost child.
      at = 1;
      int lo = 1, hi = page->NumberOfKeys();
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (CompareIndexKeys(page->GetKey(mid), Key, Length) < 0) {
          at = mid;
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
    } else {
      bool exact = false;
      at = SearchPage(*page, Key, Length, TRule::Floor, exact);
    }
    if (Counting && !FNoKeyStatistics) Sequence += static_cast<std::int32_t>(page->GetPageKeyCount(at));
    IndexKeyCounters[CurIndexLevel] = at;
    number = StepDown(page, at, number);
  }
}

void TVARNEXCursor::MakeCurrent(std::int32_t PageNum, int Position, std::int32_t Sequence) {
  TPageRef page(*this, PageNum);
  MakeCurrent(*page, PageNum, Position, Sequence);
}

// The cursor works on its own copy of the leaf, so the cached page can be given back while the
// cursor stands on it. Position must be a key of that leaf, because the record number is read from
// it.
void TVARNEXCursor::MakeCurrent(const TVARNEXPage& Leaf, std::int32_t PageNum, int Position, std::int32_t Sequence) {
  CurrentPage->Copy(Leaf);
  FCurrentPageNumber = PageNum;
  CurKeyCounter = Position;
  SequenceNumber = Sequence;
  CurRecordNumber = CurrentPage->GetRecordNumber(Position);
  FBOF = FEOF = false;
}

// BOF and EOF together mark an empty view, and a FCurrentPageNumber of 0 tells MoveBy and
// MoveToSequenceNumber that there is no leaf to walk from.
void TVARNEXCursor::SetToEmpty() {
  SequenceNumber = BeginSequenceNumber = EndSequenceNumber = FilterRecordCount = CurRecordNumber = 0;
  FBOF = FEOF = true;
  if (CurrentPage) {
    CurrentPage->Initialize(FIndexPos);
    CurrentPage->SetNumberOfKeys(0);
  }
  FCurrentPageNumber = 0;
  CurKeyCounter = 0;
}

// Moves one key on, over to the next leaf when needed, without looking at the range. At the end of
// the chain it returns false and leaves the position as it was.
bool TVARNEXCursor::StepNext() {
  if (CurKeyCounter < CurrentPage->NumberOfKeys()) {
    ++CurKeyCounter;
  } else {
    const std::int32_t right = CurrentPage->RightNumber();
    if (right == 0) return false;
    TPageRef page(*this, right);
    // Leaves in the chain hold at least one key, so an empty one means the walk no longer matches
    // the tree and has to start again.
    if (page->NumberOfKeys() == 0) throw TRestart{};
    CurrentPage->Copy(*page);
    FCurrentPageNumber = right;
    CurKeyCounter = 1;
  }
  ++SequenceNumber;
  CurRecordNumber = CurrentPage->GetRecordNumber(CurKeyCounter);
  return true;
}

// The mirror of StepNext: going over to the left leaf it lands on that leaf's last key and counts
// the sequence number down.
bool TVARNEXCursor::StepPrior() {
  if (CurKeyCounter > 1) {
    --CurKeyCounter;
  } else {
    const std::int32_t left = CurrentPage->LeftNumber();
    if (left == 0) return false;
    TPageRef page(*this, left);
    if (page->NumberOfKeys() == 0) throw TRestart{};
    CurrentPage->Copy(*page);
    FCurrentPageNumber = left;
    CurKeyCounter = page->NumberOfKeys();
  }
  --SequenceNumber;
  CurRecordNumber = CurrentPage->GetRecordNumber(CurKeyCounter);
  return true;
}

int TVARNEXCursor::CompareRangeKey(const std::uint8_t* Key, const std::array<std::uint8_t, MaxKeyDataSize>& Bound) const {
  return const_cast<TVARNEXCursor*>(this)->CompareKeys(Key, Bound.data(), FKeySize);
}

// Both bounds belong to the range, and without a range every key does.
bool TVARNEXCursor::InRange(const std::uint8_t* Key) const {
  return !RangeInEffect || (CompareRangeKey(Key, BeginBuffer) >= 0 && CompareRangeKey(Key, EndBuffer) <= 0);
}

// Steps on and takes the step back when the new key lies above the range. Only the upper bound is
// tested, so the cursor is expected to stand at or after the lower one.
bool TVARNEXCursor::NextKeyInView() {
  const std::int32_t page = FCurrentPageNumber, counter = CurKeyCounter, seq = SequenceNumber, rec = CurRecordNumber;
  if (!StepNext()) return false;
  if (RangeInEffect && CompareRangeKey(CurrentPage->GetKey(CurKeyCounter), EndBuffer) > 0) {
    // The step may have replaced CurrentPage by the next leaf, so the old leaf is fetched again.
    // MakeCurrent reads the record number from the page as it is now, which is why the saved one
    // is put back after it.
    MakeCurrent(page, counter, seq);
    CurRecordNumber = rec;
    return false;
  }
  return true;
}

bool TVARNEXCursor::PriorKeyInView() {
  const std::int32_t page = FCurrentPageNumber, counter = CurKeyCounter, seq = SequenceNumber, rec = CurRecordNumber;
  if (!StepPrior()) return false;
  if (RangeInEffect && CompareRangeKey(CurrentPage->GetKey(CurKeyCounter), BeginBuffer) < 0) {
    MakeCurrent(page, counter, seq);
    CurRecordNumber = rec;
    return false;
  }
  return true;
}

// With Nearest the cursor goes to the first key at or after Key; without it, a key that is not
// found leaves the cursor where it was. A CompareLength of zero or less compares the whole key.
bool TVARNEXCursor::FindKey(const std::uint8_t* Key, bool Nearest, bool KeepBOFEOF, int CompareLength) {
  const int len = CompareLength > 0 ? CompareLength : FKeySize;
  if (TotalRecordCount() == 0 || RecordCount() == 0) {
    SetToEmpty();
    return false;
  }
  // Saved now because positioning clears both flags, while KeepBOFEOF needs the old ones at the
  // end.
  const bool wasBOF = FBOF, wasEOF = FEOF;
  // Filter keys: a binary search of the list (nothing when the list is out of step).
  int listed = -1;
  if (UsingFilterKeys()) {
    const auto at = static_cast<std::size_t>(
        std::lower_bound(FFilterKeys.begin(), FFilterKeys.end(), Key,
                         [&](const TFilterKeyEntry& E, const std::uint8_t* K) {
                           return CompareKeys(E.Key.data(), K, len) < 0;
                         }) -
        FFilterKeys.begin());
    const bool hit = at < FFilterKeys.size() && CompareKeys(FFilterKeys[at].Key.data(), Key, len) == 0;
    const bool past = at >= FFilterKeys.size();
    // When the list cannot place the cursor, listed stays -1 and the tree search below takes over.
    if (!hit && !Nearest) {
      listed = 0;
    } else if (PositionOnFilterKey(past ? FFilterKeys.size() - 1 : at)) {
      listed = hit ? 1 : 0;
      FEOF = past;
    }
  }
  const bool found = listed >= 0 ? listed == 1 : WithRestart([&] {
    // The nearest key of the view to a key before the range is the range's first. A key after the
    // range puts the cursor on the last one, with FEOF set.
    if (RangeInEffect && CompareKeys(Key, BeginBuffer.data(), len) < 0) {
      if (!Nearest) return false;
      MoveToFirst();
      return false;
    }
    if (RangeInEffect && CompareKeys(Key, EndBuffer.data(), len) > 0) {
      if (!Nearest) return false;
      MoveToLast();
      FEOF = true;
      return false;
    }
    std::int32_t seq = 0;
    int pos = 0;
    bool exact = false;
    TPageRef page(*this, nullptr);
    const std::int32_t leaf =
        Descend(Key, len, Nearest ? TRule::Ceiling : TRule::Floor, seq, pos, exact, true, page);
    if (leaf == 0) {
      SetToEmpty();
      return false;
    }
    // Leaves before MakeCurrent, so a failed exact search does not move the cursor.
    if (!exact && !Nearest) return false;
    // Every key of the leaf below Key: the first key of the next leaf, when the view has it,
    // without making the leaf current first.
    if (!exact && pos == page->NumberOfKeys() && page->RightNumber() != 0 &&
        CompareKeys(page->GetKey(pos), Key, len) < 0) {
      const std::int32_t right = page->RightNumber();
      TPageRef next(*this, right);
      if (next->NumberOfKeys() == 0) throw TRestart{};
      if (!RangeInEffect || CompareRangeKey(next->GetKey(1), EndBuffer) <= 0) {
        page.Release();
        MakeCurrent(*next, right, 1, seq + 1);
        return false;
      }
    }
    MakeCurrent(*page, leaf, pos, seq);
    page.Release();
    if (exact) return true;
    // Reached on a key below Key when no later leaf was usable: if the view has no key after it,
    // the cursor stays here and FEOF says that the place for Key is past the end.
    if (CompareKeys(CurrentPage->GetKey(CurKeyCounter), Key, len) < 0 && !NextKeyInView()) FEOF = true;
    return false;
  });
  if (KeepBOFEOF) {
    // BOF is kept only if it still holds. On the first key, MoveBy(-1) cannot move and sets FBOF
    // again; on a later key it does move, and MoveBy(1) goes back. EOF is tried the same way in
    // the other direction.
    if (wasBOF) {
      MoveBy(-1);
      if (!FBOF) MoveBy(1);
    } else if (wasEOF) {
      MoveBy(1);
      if (!FEOF) MoveBy(-1);
    }
  }
  return found;
}

// Goes to the first key with the same field values as Key, without regard to a range. No counts
// are gathered on the way, so the sequence number is set to 0.
bool TVARNEXCursor::FindExactKey(const std::uint8_t* Key) {
  // Without the 4 bytes of the record ID, a non-unique index matches any record that has these
  // field values.
  const int len = FKeyUnique ? FKeySize : FKeySize - 4;
  return WithRestart([&] {
    std::int32_t seq = 0;
    int pos = 0;
    bool exact = false;
    TPageRef page(*this, nullptr);
    const std::int32_t leaf = Descend(Key, len, TRule::Ceiling, seq, pos, exact, false, page);
    if (leaf == 0) return false;
    if (exact) {
      MakeCurrent(*page, leaf, pos, 0);
      return true;
    }
    // Every key of the leaf is below Key: the first key at or after it starts the next leaf.
    if (pos != page->NumberOfKeys() || page->RightNumber() == 0 || CompareKeys(page->GetKey(pos), Key, len) >= 0)
      return false;
    // With leaves 10, 20 and 30, 40, a search for 30 takes the entry before 30, ends on 20 and
    // finds its key as the first of the next leaf.
    const std::int32_t next = page->RightNumber();
    TPageRef right(*this, next);
    if (right->NumberOfKeys() == 0 || CompareKeys(right->GetKey(1), Key, len) != 0) return false;
    MakeCurrent(*right, next, 1, 0);
    return true;
  });
}

// Tries the full key once and hands a restart to the caller through Restart instead of repeating
// the walk. The cursor moves only when the key is found.
bool TVARNEXCursor::PositionOnKey(const std::uint8_t* Key, bool& Restart) {
  Restart = false;
  try {
    std::int32_t seq = 0;
    int pos = 0;
    bool exact = false;
    TPageRef page(*this, nullptr);
    const std::int32_t leaf = Descend(Key, FKeySize, TRule::Floor, seq, pos, exact, true, page);
    if (leaf == 0 || !exact) return false;
    MakeCurrent(*page, leaf, pos, seq);
    return true;
  } catch (const TRestart&) {
    Restart = true;
    return false;
  }
}

// Goes to the first or last key of the index by taking the first or last entry on each level, with
// no key comparisons, and adds up the sequence number on the way.
void TVARNEXCursor::DescendToEdge(bool Last) {
  TVARNEXPage* root = RootPageOrRestart();
  if (!root) {
    SetToEmpty();
    return;
  }
  std::int32_t number = TableManager->GetRootPageNumber(FIndexPos);
  std::int32_t seq = 1;
  TVARNEXPage* page = root;
  {
    // Gives the current page back if something below raises. For that reason page is set to null
    // after each PutPage, before the next fetch can fail.
    auto putPage = OnFailure([&] { if (page) PutPage(page); });
    for (int level = 1;; ++level) {
      if (level > MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
      const int at = Last ? page->NumberOfKeys() : 1;
      if (page->IsLeaf()) {
        seq += at - 1;
        PutPage(page);
        page = nullptr;
        MakeCurrent(number, at, seq);
        return;
      }
      if (!FNoKeyStatistics) seq += static_cast<std::int32_t>(page->GetPageKeyCount(at));
      const std::int32_t child = page->GetRecordNumber(at);
      PutPage(page);
      page = nullptr;
      page = FetchPage(child);
      if (page->NumberOfKeys() == 0) Raise(VARNEX_INDEXCORRUPT);
      number = child;
    }
  }
}

// A descent for a bound can stop one key outside the range, and one step then reaches the
// neighbour that may be inside. With leaves 10, 20 and 30, 40 and the range 25 to 35, the descent
// stops on 20 and the step gives 30. With 22 to 28 the step gives 30 as well, the last test fails
// and the range is empty.
bool TVARNEXCursor::KeepInRange() {
  const std::uint8_t* key = CurrentPage->GetKey(CurKeyCounter);
  if (CompareRangeKey(key, BeginBuffer) < 0) {
    if (!StepNext()) return false;
  } else if (CompareRangeKey(key, EndBuffer) > 0) {
    if (!StepPrior()) return false;
  }
  return InRange(CurrentPage->GetKey(CurKeyCounter));
}

void TVARNEXCursor::MoveToFirst() { MoveToEdge(false); }
void TVARNEXCursor::MoveToLast() { MoveToEdge(true); }

void TVARNEXCursor::MoveToEdge(bool Last) {
  if (IsPhysicalNavigation()) {
    SequenceNumber = 0;
    // Starts outside the record numbers in use, at 0 or one past the last, so the first bit found
    // can be the very first or last record.
    std::int32_t n = Last ? PhysicalRecordsUsed() + 1 : 0;
    if (!(Last ? FilterBitmap.PriorBitSet(n) : FilterBitmap.NextBitSet(n))) return SetToEmpty();
    CurRecordNumber = n;
    FBOF = FEOF = false;
    return;
  }
  if (TotalRecordCount() == 0) return SetToEmpty();
  // If the list cannot be used for positioning, the tree walk below does the work.
  if (UsingFilterKeys() && PositionOnFilterKey(Last ? FFilterKeys.size() - 1 : 0)) {
    FBOF = FEOF = false;
    return;
  }
  WithRestart([&] {
    if (RangeInEffect) {
      std::int32_t seq = 0;
      int pos = 0;
      bool exact = false;
      const std::int32_t leaf = Last ? Descend(EndBuffer.data(), FKeySize, TRule::Floor, seq, pos, exact, true)
                                     : Descend(BeginBuffer.data(), FKeySize, TRule::Ceiling, seq, pos, exact, true);
      if (leaf == 0) return SetToEmpty();
      MakeCurrent(leaf, pos, seq);
      if (!KeepInRange()) return SetToEmpty();
    } else {
      DescendToEdge(Last);
    }
    FBOF = FEOF = false;
  });
}

// Moves over the set bits of the filter bitmap. When there are fewer than Count, it stops on the
// last record found and sets the flag for that end.
void TVARNEXCursor::MovePhysical(std::int32_t Count) {
  std::int32_t n = CurRecordNumber;
  const std::int32_t steps = Count < 0 ? -Count : Count;
  for (std::int32_t i = 0; i < steps; ++i) {
    // The search works on m, so n still holds the last good record when no further bit is found.
    std::int32_t m = n;
    const bool ok = Count > 0 ? FilterBitmap.NextBitSet(m) : FilterBitmap.PriorBitSet(m);
    if (!ok) {
      if (Count > 0) FEOF = true;
      else FBOF = true;
      CurRecordNumber = n;
      return;
    }
    n = m;
    FBOF = FEOF = false;
  }
  CurRecordNumber = n;
}

void TVARNEXCursor::MoveBy(std::int32_t Count) {
  if (Count == 0) return;
  if (IsPhysicalNavigation()) return MovePhysical(Count);
  // With no current leaf there is nothing to step over, so just the flag for the direction is set.
  if (FCurrentPageNumber == 0) {
    if (Count > 0) FEOF = true;
    else FBOF = true;
    return;
  }
  if (MoveByFilterKeys(Count)) return;
  // Has its own loop in place of WithRestart, because the leaf number itself may be out of date:
  // before another attempt the cursor has to be placed again by its key.
  for (int attempt = 0;; ++attempt) {
    try {
      {
        TPageRef page(*this, FCurrentPageNumber);
        // The page number was kept from an earlier move, so the page may since have been emptied
        // or put to another use.
        if (page->NumberOfKeys() == 0 || !page->IsLeaf()) throw TRestart{};
        // Copied again only when it changed since the last copy.
        CurrentPage->Refresh(*page);
      }
      // The leaf may have lost keys since the last move: counter 9 on a leaf that now has 6 keys
      // becomes 6.
      CurKeyCounter = std::min<std::int32_t>(std::max<std::int32_t>(CurKeyCounter, 1), CurrentPage->NumberOfKeys());
      const std::int32_t steps = Count < 0 ? -Count : Count;
      for (std::int32_t i = 0; i < steps; ++i) {
        const bool ok = Count > 0 ? NextKeyInView() : PriorKeyInView();
        if (!ok) {
          if (Count > 0) FEOF = true;
          else FBOF = true;
          return;
        }
        FBOF = FEOF = false;
      }
      return;
    } catch (const TRestart&) {
      if (attempt >= MaxRestarts) Raise(VARNEX_INDEXCORRUPT);
      RepositionByKey();
      // The index or view turned out empty while repositioning, so there is nothing left to move
      // over.
      if (FCurrentPageNumber == 0) return;
    }
  }
}

// RecordNum counts from 1 within the view. A number below 1 ends on the first key with FBOF set,
// one past the end on the last key with FEOF set.
void TVARNEXCursor::MoveToSequenceNumber(std::int32_t RecordNum) {
  if (IsPhysicalNavigation()) {
    FBOF = FEOF = false;
    std::int32_t n = 0, count = 0;
    if (RecordNum < 1 || !FilterBitmap.NextBitsSet(n, count, RecordNum)) {
      FEOF = RecordNum >= 1;
      FBOF = RecordNum < 1;
      // MoveToLast clears FEOF, so it is set again afterwards.
      if (FEOF) MoveToLast(), FEOF = true;
      return;
    }
    CurRecordNumber = n;
    return;
  }
  MoveToFirst();
  if (FCurrentPageNumber == 0) return;
  if (RecordNum < 1) {
    FBOF = true;
    return;
  }
  if (UsingFilterKeys() && MoveToSequenceNumberInFilterKeys(RecordNum)) return;
  MoveToLast();
  // The cursor stands on the last key, so the right side is the size of the view. With a range
  // that begins at 11 and a last key numbered 30 there are 20 keys, and 21 is past the end.
  if (RecordNum > SequenceNumber - BeginSequenceNumber + 1) {
    FEOF = true;
    return;
  }
  // Turns the number within the view into one within the index: with a range beginning at 11,
  // record 5 is key 15.
  const std::int32_t target = BeginSequenceNumber + RecordNum - 1;
  // Branches without counts cannot guide a descent, so the keys are stepped through from the first
  // one.
  if (FNoKeyStatistics) {
    MoveToFirst();
    MoveBy(RecordNum - 1);
    return;
  }
  WithRestart([&] {
    TVARNEXPage* root = RootPageOrRestart();
    if (!root) return SetToEmpty();
    std::int32_t number = TableManager->GetRootPageNumber(FIndexPos);
    std::int32_t running = 0;  // keys before the current subtree
    TVARNEXPage* page = root;
    {
      auto putPage = OnFailure([&] { if (page) PutPage(page); });
      for (int level = 1;; ++level) {
        if (level > MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
        if (page->IsLeaf()) {
          // The clamp keeps the position on the leaf even if the counts above it do not add up to
          // its keys.
          const int at = std::clamp<int>(target - running, 1, page->NumberOfKeys());
          PutPage(page);
          page = nullptr;
          MakeCurrent(number, at, running + at);
          return;
        }
        int at = 1;
        // Skips whole subtrees that end before the target. With counts 40, 50, 30 and target 95,
        // the first two are passed, running becomes 90, and key 5 of the third subtree is wanted.
        // The last entry is not skipped, so at stays valid.
        while (at < page->NumberOfKeys() && running + static_cast<std::int32_t>(page->GetLowerKeyCount(at)) < target) {
          running += static_cast<std::int32_t>(page->GetLowerKeyCount(at));
          ++at;
        }
        const std::int32_t child = page->GetRecordNumber(at);
        PutPage(page);
        page = nullptr;
        page = FetchPage(child);
        number = child;
      }
    }
  });
}

// Finds the place of the record in CurrentRecord again, or the nearest key after it if its key is
// gone, and keeps BOF or EOF where they still hold. Without a record it does nothing.
void TVARNEXCursor::RepositionByKey() {
  if (!CurrentRecord) return;
  std::array<std::uint8_t, MaxKeyDataSize> key;  // GetKeyValues fills the key's bytes
  GetKeyValues(CurrentRecord->Buffer(), key.data());
  FindKey(key.data(), true, true);
}

// Stays on the current record if its bit is still set, else takes the next set one, else the one
// before, and only then makes the view empty.
void TVARNEXCursor::RepositionPhysical() {
  SequenceNumber = 0;
  // One less than the current number, so the search for the next bit can return the current record
  // itself.
  std::int32_t n = CurRecordNumber - 1;
  if (n >= 0 && FilterBitmap.NextBitSet(n)) {
    CurRecordNumber = n;
  } else {
    n = CurRecordNumber;
    if (FilterBitmap.PriorBitSet(n)) {
      CurRecordNumber = n;
    } else {
      SetToEmpty();
    }
  }
}

// ---- Ranges ----------------------------------------------------------------------------------------------

void TVARNEXCursor::SetBeginKey(const std::uint8_t* Key, int Length) {
  // Bytes after Length get the lowest values, so a partial key as the lower bound lets in every
  // key that begins with it. SetEndKey pads upwards for the same reason.
  std::memcpy(BeginBuffer.data(), Key, static_cast<std::size_t>(std::min<int>(Length, FKeySize)));
  PadKeyLow(BeginBuffer.data(), Length);
}

void TVARNEXCursor::SetEndKey(const std::uint8_t* Key, int Length) {
  std::memcpy(EndBuffer.data(), Key, static_cast<std::size_t>(std::min<int>(Length, FKeySize)));
  PadKeyHigh(EndBuffer.data(), Length);
}

// Computes the numbers of the range but does not move the cursor, which may stand outside it until
// the next positioning.
void TVARNEXCursor::ActivateRange() {
  RangeInEffect = true;
  CalcRangeSequenceNumbers();
}

void TVARNEXCursor::ClearRange() {
  RangeInEffect = false;
  BeginBuffer.fill(0);
  EndBuffer.fill(0);
  CalcRangeSequenceNumbers();
}

// Finds the sequence numbers of the first and last key in the range with two counting descents. A
// 0 stands for no such key. If the range falls in a gap, the end comes out below the beginning:
// with keys 10, 20, 30, 40 and the range 22 to 28 they are 3 and 2.
void TVARNEXCursor::CalcRangeSequenceNumbers() {
  if (!RangeInEffect || IsPhysicalNavigation() || FiltersInEffect) {
    BeginSequenceNumber = 1;
    EndSequenceNumber = TotalRecordCount();
    return;
  }
  if (CompareKeys(BeginBuffer.data(), EndBuffer.data(), FKeySize) > 0) {
    BeginSequenceNumber = EndSequenceNumber = 0;
    return;
  }
  WithRestart([&] {
    std::int32_t seq = 0;
    int pos = 0;
    bool exact = false;
    std::int32_t leaf = Descend(BeginBuffer.data(), FKeySize, TRule::Ceiling, seq, pos, exact, true);
    if (leaf == 0) {
      BeginSequenceNumber = EndSequenceNumber = 0;
      return;
    }
    {
      TPageRef page(*this, leaf);
      // The ceiling descent may have stopped on a key below the bound, at the end of its leaf. The
      // first key of the next leaf, one number higher, is then the beginning.
      if (CompareRangeKey(page->GetKey(pos), BeginBuffer) >= 0) {
        BeginSequenceNumber = seq;
      } else if (page->RightNumber() != 0) {
        TPageRef right(*this, page->RightNumber());
        BeginSequenceNumber = right->NumberOfKeys() && CompareRangeKey(right->GetKey(1), BeginBuffer) >= 0 ? seq + 1 : 0;
      } else {
        BeginSequenceNumber = 0;
      }
    }
    leaf = Descend(EndBuffer.data(), FKeySize, TRule::Floor, seq, pos, exact, true);
    TPageRef page(*this, leaf);
    // A floor search gives position 1 also when every key lies above the bound, so the key found
    // has to be tested.
    if (CompareRangeKey(page->GetKey(pos), EndBuffer) <= 0) {
      EndSequenceNumber = seq;
    } else if (page->LeftNumber() != 0) {
      TPageRef left(*this, page->LeftNumber());
      const int last = left->NumberOfKeys();
      EndSequenceNumber = last && CompareRangeKey(left->GetKey(last), EndBuffer) <= 0 ? seq - 1 : 0;
    } else {
      EndSequenceNumber = 0;
    }
  });
}

// Borrows the cursor's range members for the calculation and puts the old values back, so the
// cursor's own range and position are unchanged afterwards. Both keys must be full keys of
// FKeySize bytes.
std::int32_t TVARNEXCursor::CountKeysInRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey) {
  const bool range = RangeInEffect;
  const auto begin = BeginBuffer, end = EndBuffer;
  const std::int32_t b = BeginSequenceNumber, e = EndSequenceNumber;
  std::memcpy(BeginBuffer.data(), BeginKey, FKeySize);
  std::memcpy(EndBuffer.data(), EndKey, FKeySize);
  RangeInEffect = true;
  const bool filters = FiltersInEffect;
  // With filters on, CalcRangeSequenceNumbers would number the whole index instead of these
  // bounds.
  FiltersInEffect = false;
  CalcRangeSequenceNumbers();
  // max turns the crossed numbers of a gap into 0: beginning 3 and end 2 give 2 - 3 + 1 = 0.
  const std::int32_t count =
      BeginSequenceNumber > 0 && EndSequenceNumber > 0 ? std::max(0, EndSequenceNumber - BeginSequenceNumber + 1) : 0;
  RangeInEffect = range;
  FiltersInEffect = filters;
  BeginBuffer = begin;
  EndBuffer = end;
  BeginSequenceNumber = b;
  EndSequenceNumber = e;
  return count;
}

// ---- Existence -------------------------------------------------------------------------------------------

bool TVARNEXCursor::SearchKey(const std::uint8_t* Key) {
  // For a full key the floor search is enough: if the key is in the index, it is the last one not
  // above itself.
  return WithRestart([&] {
    std::int32_t seq = 0;
    int pos = 0;
    bool exact = false;
    return Descend(Key, FKeySize, TRule::Floor, seq, pos, exact, false) != 0 && exact;
  });
}

// Searches and keeps the way it took, so that AddIndexKey can insert the same key without
// comparing its way down again. The pages stay held in Path until ReleaseHeldPages is called.
bool TVARNEXCursor::SearchKey(const std::uint8_t* Key, TKeyPath& Path) {
  Path.Levels = 0;
  return WithRestart([&] {
    // A repeated run first gives back what the interrupted one had collected.
    ReleaseHeldPages(Path);
    bool exact = false;
    const std::int32_t leaf = DescendForInsert(Key, exact, &Path);
    if (leaf == 0) return false;
    Path.Levels = CurIndexLevel;
    // ParentPages is shifted by one level against Pages. In a tree of three levels, Pages[1] and
    // Pages[2] come from ParentPages[2] and ParentPages[3], and the leaf is added as Pages[3].
    for (int l = 1; l < CurIndexLevel; ++l) Path.Pages[l] = ParentPages[l + 1];
    Path.Pages[CurIndexLevel] = leaf;
    std::copy_n(IndexKeyCounters.begin() + 1, CurIndexLevel, Path.At.begin() + 1);
    // AddIndexKey compares this copy with its own key and drops the path when they differ.
    Path.Key.assign(Key, Key + FKeySize);
    return exact;
  });
}

// Remembers the pages and positions of the last descent for each index slot, for use by
// FloorOnPage in the next one. Keys that arrive in order tend to land beside the last.
void TVARNEXCursor::KeepKeyHint(std::vector<TKeyHint>& Hints, std::int32_t Leaf) {
  if (FIndexPos > TextIndexSlot) return;
  if (Hints.size() <= FIndexPos) Hints.resize(FIndexPos + 1u);
  TKeyHint& hint = Hints[FIndexPos];
  // A tree deeper than the hint can store gets 0 levels, which switches the hint off.
  hint.Levels = CurIndexLevel <= MaxKeyHintLevels ? CurIndexLevel : 0;
  for (int level = 1; level <= hint.Levels; ++level) {
    hint.Pages[level] = level < CurIndexLevel ? ParentPages[level + 1] : Leaf;
    hint.Positions[level] = IndexKeyCounters[level];
  }
}

// The hint counts only if this level of the last descent was on the same page, and HintedFloor
// checks it against the keys. An outdated hint therefore costs a few comparisons and does not
// change the result.
int TVARNEXCursor::FloorOnPage(const TVARNEXPage& Page, const std::uint8_t* Key, const TKeyHint* Hint, int Level,
                               std::int32_t Number) {
  if (Hint && Level <= Hint->Levels && Hint->Pages[Level] == Number) {
    const int at = HintedFloor(Page, Key, Hint->Positions[Level]);
    if (at != 0) return at;
  }
  bool exact = false;
  return SearchPage(Page, Key, FKeySize, TRule::Floor, exact);
}

std::int32_t TVARNEXCursor::DescendForInsert(const std::uint8_t* Key, bool& Exact) {
  return DescendForInsert(Key, Exact, nullptr);
}

std::int32_t TVARNEXCursor::StepDownKeeping(TPageRef& Page, int At, std::int32_t Number, TVARNEXPage*& Kept) {
  const std::int32_t child = Page->GetRecordNumber(At);
  if (CurIndexLevel >= MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
  ++CurIndexLevel;
  ParentPages[CurIndexLevel] = Number;
  // The parent is handed to Kept before the child is fetched, so if the fetch raises, the page is
  // still found by ReleaseHeldPages.
  Kept = Page.Take();
  Page.Reset(FetchPage(child));
  if (Page->NumberOfKeys() == 0) Raise(VARNEX_INDEXCORRUPT);
  return child;
}

// Goes from the deepest page up and leaves HeldLevels at 0, so a second call does nothing.
void TVARNEXCursor::ReleaseHeldPages(TKeyPath& Path) {
  for (; Path.HeldLevels > 0; --Path.HeldLevels) {
    TVARNEXPage*& p = Path.Held[static_cast<std::size_t>(Path.HeldLevels)];
    if (p) PutPage(p);
    p = nullptr;
  }
}

void TVARNEXCursor::ReleaseHeldPages(std::vector<TKeyPath>& Paths) {
  for (TKeyPath& path : Paths)
    if (path.HeldLevels > 0) ReleaseHeldPages(path);
}

// The floor descent for a full key, on the same path AddIndexKey takes. With Hold, the pages are
// kept there instead of being given back level by level.
std::int32_t TVARNEXCursor::DescendForInsert(const std::uint8_t* Key, bool& Exact, TKeyPath* Hold) {
  Exact = false;
  TVARNEXPage* root = RootPageOrRestart();
  if (!root) return 0;
  TPageRef page(*this, root);
  const TKeyHint* hint = KeyHint(FInsertHints);
  std::int32_t number = TableManager->GetRootPageNumber(FIndexPos);
  CurIndexLevel = 1;
  ParentPages[1] = 0;
  for (;;) {
    const int at = FloorOnPage(*page, Key, hint, CurIndexLevel, number);
    IndexKeyCounters[CurIndexLevel] = at;
    if (page->IsLeaf()) {
      Exact = CompareKeys(page->GetKey(at), Key, FKeySize) == 0;
      if (Hold) {
        Hold->HeldLevels = CurIndexLevel;
        Hold->Held[static_cast<std::size_t>(CurIndexLevel)] = page.Take();
      }
      return number;
    }
    if (!Hold) {
      number = StepDown(page, at, number);
      continue;
    }
    const int level = CurIndexLevel;
    // Set before the step down, so that the page of this level is already counted if the step
    // raises.
    Hold->HeldLevels = level;
    number = StepDownKeeping(page, at, number, Hold->Held[static_cast<std::size_t>(level)]);
  }
}

void TVARNEXCursor::RaiseKeyViolation() { Raise(VARNEX_KEYVIOL, {}, IndexName().empty() ? "Primary" : IndexName()); }

// True only if the index leads from Key to exactly this record. On the way it also checks that
// each child begins with the key of its branch entry, and gives false where that does not hold.
bool TVARNEXCursor::FindKeyForRecord(const std::uint8_t* Key, std::int32_t RecordNumber) {
  return WithRestart([&] {
    TVARNEXPage* root = RootPageOrRestart();
    if (!root) return false;
    TVARNEXPage* page = root;
    {
      auto putPage = OnFailure([&] { if (page) PutPage(page); });
      for (int level = 1;; ++level) {
        if (level > MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
        bool exact = false;
        const int at = SearchPage(*page, Key, FKeySize, TRule::Floor, exact);
        if (page->IsLeaf()) {
          const bool ok = exact && page->GetRecordNumber(at) == RecordNumber;
          PutPage(page);
          return ok;
        }
        // The entry's key is copied because its page is given back before the child's first key is
        // compared with it.
        std::vector<std::uint8_t> entry(page->GetKey(at), page->GetKey(at) + FKeySize);
        const std::int32_t child = page->GetRecordNumber(at);
        PutPage(page);
        page = nullptr;
        page = FetchPage(child);
        if (page->NumberOfKeys() == 0 || CompareKeys(page->GetKey(1), entry.data(), FKeySize) != 0) {
          PutPage(page);
          return false;
        }
      }
    }
  });
}

// Checks a subtree against what its parent says: the first key, the number of keys, and record
// numbers on the leaves that exist in the table. A null key or a negative count skips that check,
// as for a root that has no parent entry.
bool TVARNEXCursor::VerifyIndexPage(std::int32_t PageNumber, const std::uint8_t* ExpectedFirstKey,
                                    std::int64_t ExpectedKeyCount) {
  std::vector<std::pair<std::int32_t, std::int64_t>> children;
  std::vector<std::vector<std::uint8_t>> keys;
  {
    if (!TableManager->IndexFile.IsValidPageNumber(PageNumber)) return false;
    TPageRef page(*this, PageNumber);
    if (page->NumberOfKeys() == 0) return false;
    if (ExpectedFirstKey && CompareKeys(page->GetKey(1), ExpectedFirstKey, FKeySize) != 0) return false;
    if (page->IsLeaf()) {
      for (int k = 1; k <= page->NumberOfKeys(); ++k) {
        const std::int32_t r = page->GetRecordNumber(k);
        if (r < 1 || r > PhysicalRecordsUsed()) return false;
      }
      return ExpectedKeyCount < 0 || FNoKeyStatistics || ExpectedKeyCount == page->NumberOfKeys();
    }
    std::int64_t sum = 0;
    for (int k = 1; k <= page->NumberOfKeys(); ++k) {
      children.emplace_back(page->GetRecordNumber(k), FNoKeyStatistics ? -1 : page->GetLowerKeyCount(k));
      keys.emplace_back(page->GetKey(k), page->GetKey(k) + FKeySize);
      sum += page->GetLowerKeyCount(k);
    }
    if (ExpectedKeyCount >= 0 && !FNoKeyStatistics && sum != ExpectedKeyCount) return false;
  }
  // The children were copied out and the page given back above, so the recursion does not hold a
  // page for each level.
  for (std::size_t c = 0; c < children.size(); ++c) {
    if (!VerifyIndexPage(children[c].first, keys[c].data(), children[c].second)) return false;
  }
  return true;
}

// Length of the run of neighbouring record numbers from Position. Forward from 7 in 7, 8, 9, 12 it
// is 3, unless Limit is smaller; backward, the numbers must fall by one as the position does.
std::int32_t TVARNEXCursor::CountConsecutiveRecords(TVARNEXPage& Page, int Position, std::int32_t Limit, int Direction) {
  std::int32_t count = 0;
  std::int32_t expected = Page.GetRecordNumber(Position);
  for (int k = Position; k >= 1 && k <= Page.NumberOfKeys() && count < Limit;
       k += Direction == ReadDirectionBackward ? -1 : 1) {
    if (Page.GetRecordNumber(k) != expected) break;
    ++count;
    expected += Direction == ReadDirectionBackward ? -1 : 1;
  }
  return count;
}

void TVARNEXCursor::SetKeyBitsUpTo(TVARNEXPage& Page, int Position, TVARNEXSparseBitmap& Bitmap,
                                   const std::uint8_t* UpperKey) {
  TVARNEXPage* page = &Page;
  // The first page belongs to the caller and is not given back here; held refers to pages fetched
  // further along the chain.
  TVARNEXPage* held = nullptr;
  int at = Position;
  {
    auto putPage = OnFailure([&] { if (held) PutPage(held); });
    for (;;) {
      const int n = page->NumberOfKeys();
      // If the page's last key is within the bound, so are those before it, and one comparison
      // replaces one per key.
      const bool wholeRest = n > 0 && CompareKeys(page->GetKey(n), UpperKey, FKeySize) <= 0;
      for (int k = at; k <= n; ++k) {
        if (!wholeRest && CompareKeys(page->GetKey(k), UpperKey, FKeySize) > 0) {
          if (held) PutPage(held);
          return;
        }
        Bitmap.SetBit(page->GetRecordNumber(k));
      }
      const std::int32_t right = page->RightNumber();
      if (held) PutPage(held);
      // Set to null before the next fetch, so the guard does not give the same page back again if
      // that fetch raises.
      held = nullptr;
      if (right == 0) return;
      held = FetchPage(right);
      page = held;
      at = 1;
    }
  }
}

// ---- Inserting and removing ---------------------------------------------------------------------------------

std::int32_t TVARNEXCursor::NewPage(std::uint8_t Type) {
  // Returns a number and not the page, which has already been given back; callers fetch it again
  // under a TPageRef.
  TVARNEXPage* p = AllocatePage();
  p->SetPageType(Type);
  p->SetNumberOfKeys(0);
  p->SetLeftNumber(0);
  p->SetRightNumber(0);
  p->IsDirty = true;
  const std::int32_t n = p->Number;
  PutPage(p);
  return n;
}

void TVARNEXCursor::FreePageNumber(std::int32_t PageNum) {
  TPageRef page(*this, PageNum);
  ReleasePage(page.Get());
}

// Joins the two neighbours on the page's level. It has to run before the page is released, since
// it reads the links from the page.
void TVARNEXCursor::UnlinkPage(TVARNEXPage& Page) {
  const std::int32_t left = Page.LeftNumber(), right = Page.RightNumber();
  if (left) {
    TPageRef l(*this, left);
    l->SetRightNumber(right);
    l->IsDirty = true;
  }
  if (right) {
    TPageRef r(*this, right);
    r->SetLeftNumber(left);
    r->IsDirty = true;
  }
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
}

// Carries a page's new first key up the path of the last descent. A parent's own first key changes
// only if the entry was its first, so the walk stops at the first entry that was not. With entry 1
// on level 2 and entry 4 on level 1, both are updated and the walk ends there.
void TVARNEXCursor::UpdateParentKey(int Level, const std::uint8_t* Key) {
  for (int l = Level; l > 1; --l) {
    const int at = IndexKeyCounters[l - 1];
    TPageRef parent(*this, ParentPages[l]);
    parent->UpdateKey(Key, at);
    parent->IsDirty = true;
    if (at != 1) return;
  }
}

void TVARNEXCursor::AddIndexKey(const std::uint8_t* Key, std::int32_t RecordNumber) {
  AddIndexKey(Key, RecordNumber, nullptr);
}

void TVARNEXCursor::AddIndexKey(const std::uint8_t* Key, std::int32_t RecordNumber, const TKeyPath* Path) {
  AddIndexKey(Key, RecordNumber, Path, nullptr);
}

// Inserts in a single descent and raises the branch counts on the way down. It does not look for
// an equal key, so uniqueness must be settled beforehand. Path saves the comparisons of that
// earlier search; Place receives the new key's leaf, position and sequence number where they are
// certain, and is otherwise left cleared.
void TVARNEXCursor::AddIndexKey(const std::uint8_t* Key, std::int32_t RecordNumber, const TKeyPath* Path,
                                TInsertedKeyPlace* Place) {
  if (Place) *Place = {};
  const std::int32_t root = TableManager->GetRootPageNumber(FIndexPos);
  if (root == 0) {
    const std::int32_t n = NewPage(ptRootLeaf);
    TPageRef page(*this, n);
    // InsertKey puts the key after position at and moves at to the new key, so 0 makes it the
    // first one.
    int at = 0;
    page->InsertKey(Key, at);
    page->SetRecordNumber(at, RecordNumber);
    page->AdjustCompressedSize(at, true);
    page->IsDirty = true;
    TableManager->SetRootPageNumber(FIndexPos, n);
    return;
  }
  // The path is the one these searches take (floor searches of the same key), when it is of
  // this key and its pages are still where it went.
  if (Path && (Path->Levels < 1 || Path->Pages[1] != root || Path->Key.size() != static_cast<std::size_t>(FKeySize) ||
               std::memcmp(Path->Key.data(), Key, Path->Key.size()) != 0))
    Path = nullptr;
  const TKeyHint* hint = KeyHint(FInsertHints);
  CurIndexLevel = 1;
  ParentPages[1] = 0;
  std::int32_t number = root;
  // For Place: the sequence number a counting search finds, and whether every entry taken is
  // below Key (a ceiling search then takes the same ones).
  std::int32_t sequence = 1;
  bool below = true;
  for (;;) {
    // A page the path's search still holds is used as it is.
    TVARNEXPage* held = Path && CurIndexLevel <= Path->HeldLevels && Path->Pages[CurIndexLevel] == number
                            ? Path->Held[static_cast<std::size_t>(CurIndexLevel)]
                            : nullptr;
    TPageRef fetched(*this, held ? nullptr : FetchPage(number));
    TVARNEXPage* page = held ? held : fetched.Get();
    if (page->NumberOfKeys() == 0) Raise(VARNEX_INDEXCORRUPT);
    // From the first level where the path no longer fits, the descent goes on with its own
    // searches; the levels above stay as they were.
    if (Path && (Path->Pages[CurIndexLevel] != number || page->IsLeaf() != (CurIndexLevel == Path->Levels) ||
                 Path->At[CurIndexLevel] < 1 || Path->At[CurIndexLevel] > page->NumberOfKeys()))
      Path = nullptr;
    if (page->IsLeaf()) {
      // Keys not above Key; the floor search gives 1 also when every key is above Key.
      int at = Path ? Path->At[CurIndexLevel] : FloorOnPage(*page, Key, hint, CurIndexLevel, number);
      // Inserting 10 before 20 and 30: the floor is 1, but 20 is above 10, so at becomes 0 and the
      // key goes in front. Inserting 25 leaves at on 20 and the key goes in after it.
      if (at == 1 && CompareKeys(page->GetKey(1), Key, FKeySize) > 0) at = 0;
      page->InsertKey(Key, at);
      page->SetRecordNumber(at, RecordNumber);
      page->AdjustCompressedSize(at, true);
      page->IsDirty = true;
      IndexKeyCounters[CurIndexLevel] = at;
      KeepKeyHint(FInsertHints, number);
      // The key is inserted first and may overfill the page for the moment; SplitPage below then
      // brings it back within its size.
      const bool overflow = page->PageDataOverflowed();
      // Place is filled only if a counting ceiling search would end in this same spot: no split,
      // the same entry on every branch, and a lower key just before the new one on the leaf.
      if (Place && !overflow && below && at > 1 && CompareKeys(page->GetKey(at - 1), Key, FKeySize) < 0)
        *Place = {number, at, sequence + at - 1};
      // Has to come before the split: splitting can move the parents' entries to other pages, and
      // the recorded positions would then point to the wrong ones.
      if (at == 1 && CurIndexLevel > 1) UpdateParentKey(CurIndexLevel, Key);
      if (overflow) SplitPage(CurIndexLevel, number);
      return;
    }
    const int at = Path ? Path->At[CurIndexLevel] : FloorOnPage(*page, Key, hint, CurIndexLevel, number);
    if (Place) {
      // A floor search also accepts an entry equal to Key, while a ceiling search goes to the one
      // before. The two agree when this entry is below Key and the next one is not.
      below = below && CompareKeys(page->GetKey(at), Key, FKeySize) < 0 &&
              (at == page->NumberOfKeys() || CompareKeys(page->GetKey(at + 1), Key, FKeySize) >= 0);
      if (!FNoKeyStatistics) sequence += static_cast<std::int32_t>(page->GetPageKeyCount(at));
    }
    page->IncLowerKeyCount(at);
    page->IsDirty = true;
    IndexKeyCounters[CurIndexLevel] = at;
    const std::int32_t child = page->GetRecordNumber(at);
    if (CurIndexLevel >= MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
    ++CurIndexLevel;
    ParentPages[CurIndexLevel] = number;
    number = child;
  }
}

// Adds the entry for the right half of a split just after that of the left half, whose position is
// still in IndexKeyCounters[Level]. If the branch overflows in turn, the split goes on upwards.
void TVARNEXCursor::InsertEntry(int Level, std::int32_t PageNum, const std::uint8_t* Key, std::int32_t Number,
                                std::uint32_t Count) {
  bool overflow = false;
  {
    TPageRef page(*this, PageNum);
    int at = IndexKeyCounters[Level];
    page->InsertKey(Key, at);
    page->SetRecordNumber(at, Number);
    page->SetLowerKeyCount(at, Count);
    page->IsDirty = true;
    overflow = page->PageDataOverflowed();
  }
  if (overflow) SplitPage(Level, PageNum);
}

namespace {

// Moves entry From of Source to position At (1-based, inserted before the key there) of Target.
void MoveEntry(TVARNEXPage& Source, int From, TVARNEXPage& Target, int At) {
  // InsertKey inserts after the position it is given, so one less puts the entry before the key
  // now at At.
  int after = At - 1;
  Target.InsertKey(Source.GetKey(From), after);
  Target.SetRecordNumber(after, Source.GetRecordNumber(From));
  Target.SetLowerKeyCount(after, Source.GetLowerKeyCount(From));
  Target.AdjustCompressedSize(after, true);
  int d = From;
  // The entry's size is taken off while the entry is still there to be measured; on Target it is
  // added after the insert.
  Source.AdjustCompressedSize(d, false);
  Source.DeleteKey(d);
  Source.IsDirty = Target.IsDirty = true;
}

}  // namespace

// Moves the upper half of a page to a new right sibling, links it in and records it in the parent,
// or under a new root when the page was the root. It relies on ParentPages and IndexKeyCounters
// from the descent that led here.
void TVARNEXCursor::SplitPage(int Level, std::int32_t PageNum) {
  std::vector<std::uint8_t> leftKey(FKeySize), rightKey(FKeySize);
  std::uint32_t leftCount = 0, rightCount = 0;
  bool wasRoot = false;
  std::int32_t right = 0;
  {
    TPageRef page(*this, PageNum);
    const bool leaf = page->IsLeaf();
    wasRoot = IsRoot(page->PageType());
    if (wasRoot && Level != 1) Raise(VARNEX_TABLEFULL);
    right = NewPage(leaf ? ptLeaf : ptBranch);
    TPageRef fresh(*this, right);
    const int count = page->NumberOfKeys();
    // With an odd number the left page keeps one more: of 7 keys, 4 stay and 3 move.
    const int keep = count - count / 2;
    page->MoveKeysTo(keep + 1, *fresh);
    // The page is about to get a sibling, so a former root becomes an ordinary leaf or branch.
    page->SetPageType(leaf ? ptLeaf : ptBranch);
    while (page->PageDataOverflowed() && page->NumberOfKeys() > 1) MoveEntry(*page, page->NumberOfKeys(), *fresh, 1);
    // Halving by number can leave one side too large in bytes, so entries move across one at a
    // time until it fits. If one side still overflows after both loops, the split has failed.
    while (fresh->PageDataOverflowed() && fresh->NumberOfKeys() > 1)
      MoveEntry(*fresh, 1, *page, page->NumberOfKeys() + 1);
    if (page->PageDataOverflowed() || fresh->PageDataOverflowed()) Raise(VARNEX_INDEXCORRUPT);
    const std::int32_t oldRight = page->RightNumber();
    fresh->SetLeftNumber(PageNum);
    fresh->SetRightNumber(oldRight);
    page->SetRightNumber(right);
    if (oldRight) {
      TPageRef next(*this, oldRight);
      next->SetLeftNumber(right);
      next->IsDirty = true;
    }
    page->IsDirty = fresh->IsDirty = true;
    // Copied here because the parent is updated after both pages have been given back.
    std::memcpy(leftKey.data(), page->GetKey(1), FKeySize);
    std::memcpy(rightKey.data(), fresh->GetKey(1), FKeySize);
    leftCount = page->TotalLowerKeyCount();
    rightCount = fresh->TotalLowerKeyCount();
  }
  if (wasRoot) {
    // The old root keeps its page number as the left child, and the tree grows by one level at the
    // top.
    const std::int32_t top = NewPage(ptRootBranch);
    TPageRef t(*this, top);
    int at = 0;
    t->InsertKey(leftKey.data(), at);
    t->SetRecordNumber(at, PageNum);
    t->SetLowerKeyCount(at, leftCount);
    t->InsertKey(rightKey.data(), at);
    t->SetRecordNumber(at, right);
    t->SetLowerKeyCount(at, rightCount);
    t->IsDirty = true;
    TableManager->SetRootPageNumber(FIndexPos, top);
    return;
  }
  if (Level <= 1 || ParentPages[Level] == 0) Raise(VARNEX_INDEXCORRUPT);
  const std::int32_t parent = ParentPages[Level];
  {
    TPageRef p(*this, parent);
    // The parent's count covered both halves until now. A leaf of 81 keys leaves 41 here and 40
    // for the new entry. It is set before InsertEntry, which may split the parent and move the
    // entry.
    p->SetLowerKeyCount(IndexKeyCounters[Level - 1], leftCount);
    p->IsDirty = true;
  }
  InsertEntry(Level - 1, parent, rightKey.data(), right, rightCount);
}

// The pages of a delete's path, root first, each held once and given back on every path.
class TVARNEXCursor::THeldPath {
 public:
  explicit THeldPath(TVARNEXCursor& Cursor) : FCursor(Cursor) {}
  ~THeldPath() { Release(); }
  THeldPath(const THeldPath&) = delete;
  THeldPath& operator=(const THeldPath&) = delete;
  // Pages are added from the root down, so the page of level l is at index l - 1. The depth check
  // in DescendToDelete keeps the count within the array.
  void Hold(TVARNEXPage* Page) { FPages[static_cast<std::size_t>(FCount++)] = Page; }
  TVARNEXPage& operator[](int Level) const { return *FPages[static_cast<std::size_t>(Level - 1)]; }
  // The deepest page, no longer given back here.
  TVARNEXPage* TakeLast() { return FPages[static_cast<std::size_t>(--FCount)]; }
  void Release() {
    while (FCount > 0) FCursor.PutPage(FPages[static_cast<std::size_t>(--FCount)]);
  }

 private:
  TVARNEXCursor& FCursor;
  std::array<TVARNEXPage*, MaxIndexLevels> FPages;
  int FCount = 0;
};

// A missing key raises the corrupt-index error, as a key to be deleted is expected to be in the
// index.
void TVARNEXCursor::DeleteIndexKey(const std::uint8_t* Key) {
  // One descent finds the key and holds its path (nothing changes when it is missing); the
  // counts of the branches above it are then lowered on the held pages.
  THeldPath held(*this);
  const std::int32_t leaf = WithRestart([&] { return DescendToDelete(Key, held); });
  if (leaf == 0) Raise(VARNEX_INDEXCORRUPT);
  KeepKeyHint(FDeletePaths, leaf);
  // Stops above the leaf: the leaf loses the key itself in RemoveEntry.
  for (int level = 1; level < CurIndexLevel; ++level) {
    TVARNEXPage& page = held[level];
    page.DecLowerKeyCount(IndexKeyCounters[level]);
    page.IsDirty = true;
  }
  TVARNEXPage* page = held.TakeLast();
  // The branches go back before RemoveEntry, which fetches the parents it needs by number; the
  // leaf is handed on still held.
  held.Release();
  RemoveEntry(CurIndexLevel, leaf, page);
}

// Descend's floor walk to Key (the same path), trying the positions of the index's last
// deleted key first; Held gets the pages of the path. Returns the leaf page number when the
// leaf holds Key, else 0.
std::int32_t TVARNEXCursor::DescendToDelete(const std::uint8_t* Key, THeldPath& Held) {
  // A repeated run under WithRestart begins with no pages left from the one before.
  Held.Release();
  TVARNEXPage* root = RootPageOrRestart();
  if (!root) return 0;
  Held.Hold(root);
  const TKeyHint* hint = KeyHint(FDeletePaths);
  std::int32_t number = TableManager->GetRootPageNumber(FIndexPos);
  CurIndexLevel = 1;
  ParentPages[1] = 0;
  for (;;) {
    const int level = CurIndexLevel;
    const TVARNEXPage& page = Held[level];
    const int at = FloorOnPage(page, Key, hint, level, number);
    IndexKeyCounters[level] = at;
    if (page.IsLeaf()) return CompareKeys(page.GetKey(at), Key, FKeySize) == 0 ? number : 0;
    const std::int32_t child = page.GetRecordNumber(at);
    if (CurIndexLevel >= MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
    ++CurIndexLevel;
    ParentPages[CurIndexLevel] = number;
    Held.Hold(FetchPage(child));
    if (Held[CurIndexLevel].NumberOfKeys() == 0) Raise(VARNEX_INDEXCORRUPT);
    number = child;
  }
}

// The floor position of Key on Page when it is Hint or the one before it (the neighbours of
// a deleted key), else 0.
int TVARNEXCursor::HintedFloor(const TVARNEXPage& Page, const std::uint8_t* Key, int Hint) {
  // With keys 10, 20, 30 and hint 2: key 25 gives 2, because 20 is not above it and 30 is; key 15
  // gives 1; key 35 gives 0, and FloorOnPage then searches the whole page.
  const int n = Page.NumberOfKeys();
  auto above = [&](int At) { return CompareKeys(Page.GetKey(At), Key, FKeySize) > 0; };
  // The hint lies one past the end after the page's last key was deleted, so the last key left is
  // the only candidate.
  if (Hint == n + 1) return n >= 1 && (n == 1 || !above(n)) ? n : 0;
  if (Hint < 1 || Hint > n) return 0;
  // The hint's own key tells which of the two it can be; the other neighbour decides.
  if (Hint == 1 || !above(Hint)) return Hint == n || above(Hint + 1) ? Hint : 0;
  // Position 1 is accepted even if its key is above Key, as the floor rule of SearchPage does too.
  return Hint - 1 == 1 || !above(Hint - 1) ? Hint - 1 : 0;
}

void TVARNEXCursor::RemoveEntry(int Level, std::int32_t PageNum) { RemoveEntry(Level, PageNum, nullptr); }

// Held: page PageNum already fetched, given back here.
void TVARNEXCursor::RemoveEntry(int Level, std::int32_t PageNum, TVARNEXPage* Held) {
  // Removes the entry at IndexKeyCounters[Level] and repairs the tree upwards along ParentPages:
  // an empty page leaves its level, a root with one child hands over to it, and a branch below
  // half full is evened out with a sibling.
  int remaining = 0;
  std::uint8_t type = 0;
  std::uint32_t maxKeys = 0;
  {
    TPageRef page(*this, Held ? Held : FetchPage(PageNum));
    int at = IndexKeyCounters[Level];
    // Remembered before the delete, because a new first key has to be passed on to the parents.
    const bool first = at == 1;
    page->AdjustCompressedSize(at, false);
    page->DeleteKey(at);
    page->IsDirty = true;
    remaining = page->NumberOfKeys();
    type = page->PageType();
    if (type == ptBranch) maxKeys = page->MaximumKeys();  // only a branch is merged
    if (remaining > 0 && first && Level > 1) UpdateParentKey(Level, page->GetKey(1));
    if (remaining == 0) {
      if (IsRoot(type)) {
        ReleasePage(page.Get());
        TableManager->SetRootPageNumber(FIndexPos, 0);
        return;
      }
      // The order matters: the links are read from the page before it is released. The entry that
      // still points to it goes in the recursive call below.
      UnlinkPage(*page);
      ReleasePage(page.Get());
    } else if (type == ptRootBranch && remaining == 1) {
      // A root branch with a single child is not needed: the child becomes the root, in the
      // matching root type and without siblings, and the tree loses a level.
      const std::int32_t child = page->GetRecordNumber(1);
      ReleasePage(page.Get());
      TPageRef c(*this, child);
      c->SetPageType(c->IsLeaf() ? ptRootLeaf : ptRootBranch);
      c->SetLeftNumber(0);
      c->SetRightNumber(0);
      c->IsDirty = true;
      TableManager->SetRootPageNumber(FIndexPos, child);
      return;
    }
  }
  if (remaining == 0) return RemoveEntry(Level - 1, ParentPages[Level]);
  // Leaves and root branches end here. A leaf is not merged however few keys it has; it goes when
  // its last key does.
  if (type != ptBranch || remaining >= static_cast<int>(maxKeys / 2)) return;

  // A branch below half full: merge with or borrow from a sibling under the same parent.
  const std::int32_t parentNum = ParentPages[Level];
  const int at = IndexKeyCounters[Level - 1];
  TPageRef parent(*this, parentNum);
  const int siblings = parent->NumberOfKeys();
  // Without another entry under this parent there is no sibling to merge with, so the branch stays
  // small.
  if (siblings < 2) return;
  TPageRef page(*this, PageNum);
  if (at > 1) {
    const std::int32_t leftNum = parent->GetRecordNumber(at - 1);
    TPageRef left(*this, leftNum);
    const int total = left->NumberOfKeys() + page->NumberOfKeys();
    if (total < static_cast<int>(maxKeys)) {
      while (page->NumberOfKeys() > 0) MoveEntry(*page, 1, *left, left->NumberOfKeys() + 1);
      UnlinkPage(*page);
      ReleasePage(page.Get());
      parent->SetLowerKeyCount(at - 1, left->TotalLowerKeyCount());
      parent->IsDirty = true;
      // The merged page is empty, so its entry in the parent goes next, by the same routine one
      // level up.
      IndexKeyCounters[Level - 1] = at;
      // Given back before the recursion, which fetches the parent again and may release it.
      page.Release();
      left.Release();
      parent.Release();
      return RemoveEntry(Level - 1, parentNum);
    }
    // Shares the entries out evenly, the odd one to the left: of 9, the left page gets 5 and this
    // one 4. One of the two loops below does the moving, whichever direction is needed.
    const int keepLeft = (total + 1) / 2;
    while (left->NumberOfKeys() > keepLeft) MoveEntry(*left, left->NumberOfKeys(), *page, 1);
    while (left->NumberOfKeys() < keepLeft) MoveEntry(*page, 1, *left, left->NumberOfKeys() + 1);
    // Entries came in at or left from the front of this page, so its key in the parent and both
    // counts have to follow.
    parent->UpdateKey(page->GetKey(1), at);
    parent->SetLowerKeyCount(at, page->TotalLowerKeyCount());
    parent->SetLowerKeyCount(at - 1, left->TotalLowerKeyCount());
    parent->IsDirty = true;
    return;
  }
  // The page is its parent's first child, and with at least two entries a right sibling exists.
  const std::int32_t rightNum = parent->GetRecordNumber(at + 1);
  TPageRef right(*this, rightNum);
  const int total = right->NumberOfKeys() + page->NumberOfKeys();
  if (total < static_cast<int>(maxKeys)) {
    while (page->NumberOfKeys() > 0) MoveEntry(*page, page->NumberOfKeys(), *right, 1);
    UnlinkPage(*page);
    ReleasePage(page.Get());
    // The right page now begins with the keys of this one. Its entry takes over the lower key
    // before the entry at is removed.
    parent->UpdateKey(right->GetKey(1), at + 1);
    parent->SetLowerKeyCount(at + 1, right->TotalLowerKeyCount());
    parent->IsDirty = true;
    IndexKeyCounters[Level - 1] = at;
    page.Release();
    right.Release();
    parent.Release();
    return RemoveEntry(Level - 1, parentNum);
  }
  // The page is below half full, so entries need moving only from right to left: of 9, this page
  // ends with 4 and the right one with 5.
  const int keepPage = total / 2;
  while (page->NumberOfKeys() < keepPage) MoveEntry(*right, 1, *page, page->NumberOfKeys() + 1);
  parent->UpdateKey(right->GetKey(1), at + 1);
  parent->SetLowerKeyCount(at + 1, right->TotalLowerKeyCount());
  parent->SetLowerKeyCount(at, page->TotalLowerKeyCount());
  parent->IsDirty = true;
}

// The old key goes first, so if it is missing the error comes before the new key is added.
void TVARNEXCursor::ReplaceIndexKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey, std::int32_t RecordNumber) {
  DeleteIndexKey(OldKey);
  AddIndexKey(NewKey, RecordNumber);
}

// Sets the bits of the records whose keys lie from Lower to Upper (the cursor does not move).
void TVARNEXCursor::BuildKeyRangeBitmap(const TVARNEXFilterKey& Lower, const TVARNEXFilterKey& Upper,
                                        TVARNEXSparseBitmap& Bitmap) {
  if (FIndexPos == TextIndexSlot) return TextKeyRangeBitmap(Lower, Upper, Bitmap);
  // The bounds come in the order of the values (BuildRangeKeys): a descending first field
  // has them the other way round in its keys.
  if (FKeyFieldCount > 0 && FKeyDescendingFields[0]) KeyOrderRangeBitmap(Upper, Lower, Bitmap);
  else KeyOrderRangeBitmap(Lower, Upper, Bitmap);
}

// Adds bits for the keys from Lower to Upper and clears none, so several ranges can be gathered in
// one bitmap. Bounds in the wrong order add nothing.
void TVARNEXCursor::KeyOrderRangeBitmap(const TVARNEXFilterKey& Lower, const TVARNEXFilterKey& Upper,
                                        TVARNEXSparseBitmap& Bitmap) {
  if (CompareKeys(Lower.data(), Upper.data(), FKeySize) > 0) return;
  WithRestart([&] {
    std::int32_t seq = 0;
    int pos = 0;
    bool exact = false;
    const std::int32_t leaf = Descend(Lower.data(), FKeySize, TRule::Ceiling, seq, pos, exact, false);
    if (leaf == 0) return 0;
    TVARNEXPage* page = FetchPage(leaf);
    TVARNEXScopeGuard putBack([&] { PutPage(page); });
    // Past every key of the leaf the descent stops on its last one.
    while (pos >= 1 && pos <= page->NumberOfKeys() && CompareKeys(page->GetKey(pos), Lower.data(), FKeySize) < 0) ++pos;
    if (pos < 1) pos = 1;
    // pos may be one past the leaf's end: with keys 10, 20 and Lower 25 it is 3, no bit is set on
    // this leaf, and the walk begins with the next one.
    SetKeyBitsUpTo(*page, pos, Bitmap, Upper.data());
    putBack.Run();
    return 0;
  });
}

}  // namespace varnex
