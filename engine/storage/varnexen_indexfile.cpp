/*
 * Keeps the B-tree pages of a table's index file in memory, together with the file's header and
 * its index definitions. A page read from disk is unpacked into FEntries, a row of fixed-size
 * entries that are edited by 1-based position, and is packed again when it is written. Page
 * changes take a new change stamp, which tells later code whether a copy or a cached key count is
 * still current. Definitions live in numbered slots: 0 for the primary index, then the secondary
 * ones, and one separate slot for the text index. A definition's slot number also selects its root
 * page in the header, so the two must move together. One routine checks the header and
 * definitions, and by its mode raises, reports or repairs.
 */
#include "engine/storage/varnexen_indexfile.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// These helpers go through memcpy because the numbers lie at odd offsets inside pages and entries,
// where a direct 32-bit access could be misaligned. The bytes keep the machine's own order.
std::int32_t Load32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }
std::uint32_t LoadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void StoreU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Largest key (without the record-ID suffix) a page of that size holds three of.
std::uint32_t MaxKeyDataSizeFor(std::int32_t IndexPageSize) {
  // Without this test the unsigned subtraction below would wrap for a page no larger than its
  // header. A result of 0 leaves no key size that CheckDefinitions accepts.
  if (IndexPageSize <= static_cast<std::int32_t>(PageHeaderSize)) return 0;
  return std::min<std::uint32_t>(MaxKeyDataSize, (static_cast<std::uint32_t>(IndexPageSize) - PageHeaderSize) / 3);
}

}  // namespace

// The primary index of a table that defines none: one key field, the record ID. The size of 5 is
// what CheckDefinitions computes for that field, and a unique key carries no 4-byte record-ID
// suffix.
TVARNEXIndexDefinition AutoPrimaryIndexDefinition() {
  TVARNEXIndexDefinition d{};
  d.KeySize = 5;
  d.KeyUnique = 1;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = RecordIDFieldNum;
  return d;
}

// These four values are the ones CheckDefinitions compares against, so a change here has to be
// made there as well. The key fields stay empty.
TVARNEXIndexDefinition TextIndexDefinition() {
  TVARNEXIndexDefinition d{};
  d.IndexName.Set(TextIndexName);
  d.KeySize = TextIndexKeySize;
  d.KeyCompressionType = 3;
  d.NoKeyStatistics = 1;
  return d;
}

// ---- TVARNEXPage ---------------------------------------------------------------------------

TVARNEXPage::TVARNEXPage(TVARNEXIndexFile* Owner) : TVARNEXBuffer(Owner), FIndexFile(Owner) {}

// Empties the contents but leaves the key settings (size, uniqueness, compression) and IsDirty as
// they are; Initialize sets those.
void TVARNEXPage::Clear() {
  Touch();
  FPageType = 0;
  FNumberOfKeys = 0;
  FLeftNumber = FRightNumber = 0;
  FCompressedSize = 0;
  FEntries.clear();
}

// A page keeps its contents unpacked in FEntries: the buffer's own bytes stay unused (zero), so
// neither Initialize nor Copy touches them.
void TVARNEXPage::Initialize(int DefinitionPos) {
  IsDirty = WriteFlag = ReadFlag = false;
  Clear();
  // A position outside the slots gives no definition, and the page then gets key size 0 and no
  // compression.
  const TVARNEXIndexDefinition* d =
      DefinitionPos >= 0 && DefinitionPos < MaxIndexSlots ? FIndexFile->GetIndexDefinition(DefinitionPos) : nullptr;
  FKeySize = d ? d->KeySize : 0;
  FKeyUnique = d && d->KeyUnique != 0;
  FKeyCompressionType = d ? d->KeyCompressionType : 0;
  FNoKeyStatistics = d && d->NoKeyStatistics != 0;
}

// A buffer that is not a page has no keys to give, so only its dirty state and number are taken.
// The new stamp keeps this page from being mistaken for a copy of another.
void TVARNEXPage::Copy(const TVARNEXBuffer& ToCopy) {
  if (const auto* p = dynamic_cast<const TVARNEXPage*>(&ToCopy)) return Copy(*p);
  Touch();
  IsDirty = ToCopy.IsDirty;
  Number = ToCopy.Number;
}

// The stamp is copied along with the contents, so two pages with the same stamp hold the same
// keys. UseCount, ReadFlag and WriteFlag belong to the buffer itself and stay. The cached
// key-count sums need no copy, because they carry the stamp they were computed for.
void TVARNEXPage::Copy(const TVARNEXPage& ToCopy) {
  IsDirty = ToCopy.IsDirty;
  Number = ToCopy.Number;
  FPageType = ToCopy.FPageType;
  FNumberOfKeys = ToCopy.FNumberOfKeys;
  FLeftNumber = ToCopy.FLeftNumber;
  FRightNumber = ToCopy.FRightNumber;
  FCompressedSize = ToCopy.FCompressedSize;
  FKeySize = ToCopy.FKeySize;
  FKeyUnique = ToCopy.FKeyUnique;
  FKeyCompressionType = ToCopy.FKeyCompressionType;
  FNoKeyStatistics = ToCopy.FNoKeyStatistics;
  FEntries = ToCopy.FEntries;
  FChangeStamp = ToCopy.FChangeStamp;
}

// A cheaper Copy: equal stamps prove that the contents are already the same, so only the two
// values that change without a stamp are taken over. Stamp 0 proves nothing and forces the full
// copy.
void TVARNEXPage::Refresh(const TVARNEXPage& ToCopy) {
  if (FChangeStamp == 0 || FChangeStamp != ToCopy.FChangeStamp) return Copy(ToCopy);
  IsDirty = ToCopy.IsDirty;
  Number = ToCopy.Number;
}

// One counter serves all pages, so a stamp is never given to two different contents. Only the
// uniqueness of the number matters, which is why relaxed ordering is enough. A method that changes
// page contents must call this; a needless call costs no more than a copy or a recount.
void TVARNEXPage::Touch() {
  static std::atomic<std::uint64_t> changes{0};
  FChangeStamp = changes.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Compares what the page stores, not its number, dirty state, stamp or compressed size.
bool TVARNEXPage::IsEqualTo(const TVARNEXBuffer& ToCompare) const {
  const auto* p = dynamic_cast<const TVARNEXPage*>(&ToCompare);
  return p && p->FPageType == FPageType && p->FNumberOfKeys == FNumberOfKeys &&
         p->FLeftNumber == FLeftNumber && p->FRightNumber == FRightNumber && p->FEntries == FEntries;
}

void TVARNEXPage::SetPageType(std::uint8_t Value) {
  Touch();
  if (FPageType != Value) {
    FPageType = Value;
    IsDirty = true;
  }
}

// Growing adds zeroed entries at the end and shrinking drops the last ones. FCompressedSize is not
// adjusted here.
void TVARNEXPage::SetNumberOfKeys(std::uint16_t Value) {
  Touch();
  if (FNumberOfKeys != Value) IsDirty = true;
  FNumberOfKeys = Value;
  FEntries.resize(std::size_t{Value} * EntrySize(), 0);
}

void TVARNEXPage::SetLeftNumber(std::int32_t Value) {
  Touch();
  if (FLeftNumber != Value) {
    FLeftNumber = Value;
    IsDirty = true;
  }
}

void TVARNEXPage::SetRightNumber(std::int32_t Value) {
  Touch();
  if (FRightNumber != Value) {
    FRightNumber = Value;
    IsDirty = true;
  }
}

// Turns FEntries into a plain zeroed byte area as large as a page's payload instead of a row of
// entries. This is the form in which Read and Write treat a ptParameters page.
void TVARNEXPage::AllocateBuffer() {
  Touch();
  FEntries.assign(FIndexFile->BufferSize(), 0);
}


// Inside an entry the record number follows the key bytes directly. A position outside 1 to
// FNumberOfKeys gives 0.
std::int32_t TVARNEXPage::GetRecordNumber(int Position) const {
  if (FNumberOfKeys == 0 || Position < 1 || Position > FNumberOfKeys) return 0;
  return Load32(Entry(Position) + FKeySize);
}

void TVARNEXPage::SetRecordNumber(int Position, std::int32_t Value) {
  Touch();
  if (FNumberOfKeys == 0 || Position < 1 || Position > FNumberOfKeys) return;
  Store32(Entry(Position) + FKeySize, Value);
  IsDirty = true;
}

// Position names the key to insert after, 0 meaning the front, and returns as the position of the
// new key. With 3 keys and Position 1 the new key becomes number 2 and Position returns 2. The
// record number and counts start as zero, and FCompressedSize is left to AdjustCompressedSize. Key
// must not point into this page, since the insert can move FEntries.
void TVARNEXPage::InsertKey(const void* Key, int& Position) {
  Touch();
  Position = std::clamp(Position, 0, static_cast<int>(FNumberOfKeys));
  const std::size_t at = std::size_t(Position) * EntrySize();
  FEntries.insert(FEntries.begin() + static_cast<std::ptrdiff_t>(at), EntrySize(), 0);
  std::memcpy(FEntries.data() + at, Key, FKeySize);
  ++FNumberOfKeys;
  ++Position;
  IsDirty = true;
}

// Replaces the key bytes only; the entry's record number and counts stay, and so does
// FCompressedSize.
void TVARNEXPage::UpdateKey(const void* Key, int Position) {
  Touch();
  if (Position < 1 || Position > FNumberOfKeys) return;
  std::memcpy(Entry(Position), Key, FKeySize);
  IsDirty = true;
}

// On a compressed page AdjustCompressedSize has to run before this, while the entry is still there
// to be measured.
void TVARNEXPage::DeleteKey(int& Position) {
  Touch();
  if (Position < 1 || Position > FNumberOfKeys) return;
  const std::size_t at = std::size_t(Position - 1) * EntrySize();
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(at),
                 FEntries.begin() + static_cast<std::ptrdiff_t>(at + EntrySize()));
  --FNumberOfKeys;
  // Position now names the key that moved into the gap, or the new last key: deleting key 3 of 3
  // returns 2, and deleting the only key returns 0.
  Position = std::min<int>(Position, FNumberOfKeys);
  IsDirty = true;
}

// Moves the keys from Position to the end of this page behind the last key of Target. With 10 keys
// here, Position 6 and 2 keys in Target, 5 keys move and become Target's keys 3 to 7. The caller
// sees to the key order and to the left and right links.
void TVARNEXPage::MoveKeysTo(int Position, TVARNEXPage& Target) {
  Touch();
  if (Position < 1 || Position > FNumberOfKeys) return;
  // Entries are copied as raw bytes, so both pages must have the same entry layout.
  if (Target.FKeySize != FKeySize) FIndexFile->RaiseCorruptError();
  const std::size_t entry = EntrySize();
  const int moved = FNumberOfKeys - Position + 1;
  // The packed sizes are read from the entries, so they must be subtracted before the entries are
  // cut off below.
  if (Compressed()) {
    std::int64_t size = FCompressedSize;
    for (int p = FNumberOfKeys; p >= Position; --p) size -= PackedEntrySize(p);
    FCompressedSize = static_cast<std::uint16_t>(std::clamp<std::int64_t>(size, 0, 65535));
  }
  const int first = Target.FNumberOfKeys + 1;
  Target.FEntries.insert(Target.FEntries.end(), Entry(Position), Entry(Position) + std::size_t(moved) * entry);
  Target.FNumberOfKeys = static_cast<std::uint16_t>(Target.FNumberOfKeys + moved);
  // Only a branch with key statistics keeps lower-key counts, only a compressed leaf its
  // leading and trailing counts.
  const bool counts = !Target.IsLeaf() && !Target.FNoKeyStatistics, packed = Target.Compressed();
  // The first moved key has a new predecessor, or none, so its shared prefix and packed size can
  // differ from before. The loop recounts the moved keys and adds their sizes to what Target
  // already had.
  std::int64_t size = Target.FCompressedSize;
  for (int p = first; p <= Target.FNumberOfKeys; ++p) {
    std::uint8_t* e = Target.Entry(p);
    if (!counts) StoreU32(e + FKeySize + 4, 0);
    if (packed) {
      Target.RefreshCounts(p, p > 1 ? Target.Entry(p - 1) : nullptr);
      size += Target.PackedEntrySize(p);
    } else {
      e[FKeySize + 8] = e[FKeySize + 9] = 0;
    }
  }
  // FCompressedSize has 16 bits; capping at 65535 keeps an overfull page looking large where a
  // wrapped value would look small.
  if (packed) Target.FCompressedSize = static_cast<std::uint16_t>(std::min<std::int64_t>(size, 65535));
  FEntries.resize(std::size_t(Position - 1) * entry);
  FNumberOfKeys = static_cast<std::uint16_t>(Position - 1);
  IsDirty = Target.IsDirty = true;
  // Target needs its own stamp, since on an uncompressed page nothing in the loop has given it
  // one.
  Target.Touch();
}

// A key on a leaf stands for itself, hence 1 whatever the position. On a branch the count is
// stored behind the record number.
std::uint32_t TVARNEXPage::GetLowerKeyCount(int Position) const {
  if (IsLeaf()) return 1;
  if (FNumberOfKeys == 0 || Position < 1 || Position > FNumberOfKeys) return 0;
  return LoadU32(Entry(Position) + FKeySize + 4);
}

// Leaves and branches without key statistics store no counts, so the call changes nothing there.
void TVARNEXPage::SetLowerKeyCount(int Position, std::uint32_t Value) {
  Touch();
  if (IsLeaf() || FNoKeyStatistics || FNumberOfKeys == 0 || Position < 1 || Position > FNumberOfKeys) return;
  StoreU32(Entry(Position) + FKeySize + 4, Value);
  IsDirty = true;
}

void TVARNEXPage::IncLowerKeyCount(int Position) { StepLowerKeyCount(Position, true); }

void TVARNEXPage::DecLowerKeyCount(int Position) { StepLowerKeyCount(Position, false); }

// Changes one count by 1 without throwing away the cached sums, so a run of inserts or deletes
// does not add up the whole page again after every step.
void TVARNEXPage::StepLowerKeyCount(int Position, bool Up) {
  const bool stored = !IsLeaf() && !FNoKeyStatistics && Position >= 1 && Position <= FNumberOfKeys;
  // This has to be settled before SetLowerKeyCount, which takes a new stamp and thereby makes the
  // sums look outdated.
  const bool sums = FChangeStamp != 0 && FKeyCountSumsStamp == FChangeStamp &&
                    FKeyCountSums.size() == std::size_t{FNumberOfKeys} + 1;
  const std::uint32_t n = GetLowerKeyCount(Position);
  SetLowerKeyCount(Position, Up ? n + 1 : (n > 0 ? n - 1 : 0));
  if (!sums) return;
  if (stored) {
    // A step down gives an unsigned difference of 2^32 - 1, and adding that modulo 2^32 takes 1
    // away. A count already at 0 stays there and the difference is 0. With counts 4, 2, 7 the sums
    // are 0, 4, 6, 13; a step up at position 2 makes them 0, 4, 7, 14.
    const std::uint32_t delta = GetLowerKeyCount(Position) - n;
    for (std::size_t p = static_cast<std::size_t>(Position); p < FKeyCountSums.size(); ++p) FKeyCountSums[p] += delta;
  }
  // The sums now match the new contents, or nothing was stored and they still match, so they take
  // over the current stamp.
  FKeyCountSumsStamp = FChangeStamp;
}

std::uint32_t TVARNEXPage::TotalLowerKeyCount() const {
  if (IsLeaf()) return FNumberOfKeys;
  // One position past the last key includes every entry in the sum.
  return GetPageKeyCount(FNumberOfKeys + 1);
}

// Number of keys that lie before Position: on a leaf the keys to its left, on a branch the sum of
// their lower-key counts. With counts 4, 2, 7 position 3 gives 6. A position past the end is cut
// to the last key.
std::uint32_t TVARNEXPage::GetPageKeyCount(int Position) const {
  if (IsLeaf()) return Position > 0 ? static_cast<std::uint32_t>(Position - 1) : 0;
  const int last = std::min<int>(Position - 1, FNumberOfKeys);
  if (last <= 0) return 0;
  if (FChangeStamp != 0) {
    // A descent after a descent reads one sum: appends count the same page over and over.
    if (FKeyCountSumsStamp != FChangeStamp || FKeyCountSums.size() != std::size_t{FNumberOfKeys} + 1) {
      // Element p holds the sum of entries 1 to p, and element 0 is 0, hence one element more than
      // there are keys. The method is const but may rebuild this cache.
      FKeyCountSums.assign(std::size_t{FNumberOfKeys} + 1, 0);
      for (int p = 1; p <= FNumberOfKeys; ++p)
        FKeyCountSums[std::size_t(p)] = FKeyCountSums[std::size_t(p) - 1] + LoadU32(Entry(p) + FKeySize + 4);
      FKeyCountSumsStamp = FChangeStamp;
    }
    return FKeyCountSums[std::size_t(last)];
  }
  // A page that was never stamped cannot tell whether its sums are current, so it adds them up
  // directly.
  std::uint32_t sum = 0;
  for (int p = 1; p <= last; ++p) sum += LoadU32(Entry(p) + FKeySize + 4);
  return sum;
}

// Counts by the size an entry has on disk, not in memory: key, record number, and the lower-key
// count only on a branch with statistics. For 4000 payload bytes and a key size of 12, a leaf
// holds 4000 / 16 = 250 keys and such a branch 4000 / 20 = 200.
std::uint32_t TVARNEXPage::MaximumKeys() const {
  const std::uint32_t stride = (!IsLeaf() && !FNoKeyStatistics) ? FKeySize + 8u : FKeySize + 4u;
  return FIndexFile->BufferSize() / stride;
}

// In memory a page may grow past its block, as FEntries has no such limit. This test tells when;
// PackKeys raises an error for a page that does not fit.
bool TVARNEXPage::PageDataOverflowed() const {
  if (Compressed()) return FCompressedSize > FIndexFile->BufferSize();
  return FNumberOfKeys > MaximumKeys();
}

std::uint8_t TVARNEXPage::GetLeadingCount(int Position) const {
  return Position >= 1 && Position <= FNumberOfKeys ? Entry(Position)[FKeySize + 8] : 0;
}

std::uint8_t TVARNEXPage::GetTrailingCount(int Position) const {
  return Position >= 1 && Position <= FNumberOfKeys ? Entry(Position)[FKeySize + 9] : 0;
}

// Works out how many bytes of Key packing can leave out: L bytes equal to the start of the
// previous key (types 1 and 3) and T zero bytes at the end (types 2 and 3). Prev is null for the
// first key, which therefore shares nothing.
void TVARNEXPage::CountsFor(const std::uint8_t* Key, const std::uint8_t* Prev, std::uint8_t& L,
                            std::uint8_t& T) const {
  const int ks = FKeySize;
  int l = 0, t = 0;
  const int type = FKeyCompressionType;
  if ((type == 1 || type == 3) && Prev) l = CountMatchingPrefixBytes(Key, Prev, ks);
  if (type == 2 || type == 3) {
    // Type 3 looks for zeros only behind the shared prefix, so that no byte is counted twice and L
    // + T never exceeds the key size.
    const int rest = type == 3 ? ks - l : ks;
    if (FKeyUnique) {
      t = rest > 0 ? CountTrailingZeroBytes(Key + ks - 1, rest) : 0;
    } else {
      // A key that is not unique ends in 4 record-ID bytes, and the zeros are counted in front of
      // them. With key size 12 and 3 shared bytes, rest is 9, and the scan goes from byte 7 down
      // to byte 3, at most 5 bytes. A rest below 5 has nothing in front of the suffix.
      t = rest >= 5 ? CountTrailingZeroBytes(Key + ks - 5, rest - 4) : 0;
    }
  }
  L = static_cast<std::uint8_t>(l);
  T = static_cast<std::uint8_t>(t);
}

// The remaining key bytes plus 4 for the record number and 1 for each stored count. A type 3 key
// of 12 bytes with L 3 and T 5 takes 12 - 3 - 5 + 6 = 10 bytes instead of 16.
std::uint32_t TVARNEXPage::PackedSize(std::uint8_t L, std::uint8_t T) const {
  switch (FKeyCompressionType) {
    case 1: return FKeySize - L + 5u;
    case 2: return FKeySize - T + 5u;
    case 3: return FKeySize - L - T + 6u;
    default: return FKeySize + 4u;
  }
}

std::uint32_t TVARNEXPage::PackedEntrySize(int Position) const {
  return PackedSize(GetLeadingCount(Position), GetTrailingCount(Position));
}

// Position must be valid, as it is not checked here. A count depends on the previous key, so
// changing a key means refreshing its successor too.
void TVARNEXPage::RefreshCounts(int Position, const std::uint8_t* Prev) {
  Touch();
  std::uint8_t l, t;
  CountsFor(Entry(Position), Prev, l, t);
  Entry(Position)[FKeySize + 8] = l;
  Entry(Position)[FKeySize + 9] = t;
}

// Adds up the sizes from the stored counts without refreshing them, so they must be current. An
// uncompressed page gets 0.
void TVARNEXPage::CalcCompressedSize() {
  Touch();
  std::uint32_t size = 0;
  if (Compressed()) {
    for (int p = 1; p <= FNumberOfKeys; ++p) size += PackedEntrySize(p);
  }
  FCompressedSize = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 65535));
}

// Keeps FCompressedSize right for one insert or delete without walking the page. Call it after
// InsertKey but before DeleteKey: in both cases the entry at Position has to be present.
void TVARNEXPage::AdjustCompressedSize(int Position, bool Inserted, bool SizeOnly) {
  Touch();
  if (!Compressed() || Position < 1 || Position > FNumberOfKeys) return;
  std::int64_t size = FCompressedSize;
  const std::uint8_t* prev = Position > 1 ? Entry(Position - 1) : nullptr;
  const bool hasNext = Position < FNumberOfKeys;
  if (Inserted) {
    RefreshCounts(Position, prev);
    size += PackedEntrySize(Position);
    if (hasNext) {
      // The successor's old size must go before its counts are refreshed. With type 1 and key size
      // 10, a successor that shared 4 bytes with its old neighbour took 11. If the new key shares
      // 4 bytes with its predecessor and 8 with the successor, it takes 11 itself and the
      // successor drops to 7, so the page grows by 11 - 11 + 7 = 7.
      size -= PackedEntrySize(Position + 1);
      RefreshCounts(Position + 1, Entry(Position));
      size += PackedEntrySize(Position + 1);
    }
  } else {
    size -= PackedEntrySize(Position);
    if (hasNext) {
      size -= PackedEntrySize(Position + 1);
      // The entry at Position is about to go, so the successor is measured against the key before
      // it.
      RefreshCounts(Position + 1, prev);
      size += PackedEntrySize(Position + 1);
    }
  }
  // With SizeOnly set, the counts of the entries are refreshed but FCompressedSize keeps its
  // value.
  if (!SizeOnly) FCompressedSize = static_cast<std::uint16_t>(std::clamp<std::int64_t>(size, 0, 65535));
}

// Rebuilds the entries from a page's packed bytes. The page type, number of keys, compressed size
// and key settings must already be set. The bytes are not taken on faith: each length is checked
// before it is used for a copy.
void TVARNEXPage::UnpackKeys(const std::uint8_t* Data, std::uint32_t Available) {
  Touch();
  const std::uint32_t ks = FKeySize;
  const bool branch = !IsLeaf();
  const bool stats = branch && !FNoKeyStatistics;
  const int type = branch ? 0 : FKeyCompressionType;
  auto corrupt = [&] {
    // The page is emptied first so that no half-unpacked keys remain behind. The code after each
    // call relies on the error ending the method.
    Clear();
    FIndexFile->RaiseCorruptError();
  };
  // A key may have 4 bytes more than the largest key data because of the record-ID suffix.
  if (FNumberOfKeys > 0 && (ks == 0 || ks > MaxKeyDataSize + 4u)) corrupt();
  if (type == 0 && FNumberOfKeys > MaximumKeys()) corrupt();
  // Every packed entry takes at least 5 bytes: no more keys than that fit.
  if (FNumberOfKeys > Available / 5) corrupt();
  // The zero fill is needed, not just tidy: omitted trailing zeros are never written below, they
  // are simply left as they are here.
  FEntries.assign(std::size_t{FNumberOfKeys} * EntrySize(), 0);

  if (type == 0) {
    // Unpacked entries lie back to back (key, record number, lower-key count): one size check
    // for the page and one copy for each key; the counts stay zero.
    const std::uint32_t stride = ks + (stats ? 8u : 4u);
    if (std::uint64_t{FNumberOfKeys} * stride > Available) corrupt();
    for (int p = 1; p <= FNumberOfKeys; ++p) std::memcpy(Entry(p), Data + std::size_t(p - 1) * stride, stride);
    // PackKeys stores a compressed size of 0 for an uncompressed page, so another value on such a
    // leaf means damage.
    if (FCompressedSize != 0 && !branch) corrupt();
    return;
  }
  std::uint32_t at = 0;
  auto take = [&](std::uint8_t* To, std::uint32_t Bytes) {
    // at never passes Available, so the unsigned difference cannot wrap.
    if (Bytes > Available - at) corrupt();
    std::memcpy(To, Data + at, Bytes);
    at += Bytes;
  };
  for (int p = 1; p <= FNumberOfKeys; ++p) {
    std::uint8_t* e = Entry(p);
    std::uint8_t l = 0, t = 0;
    if (type == 1 || type == 3) take(&l, 1);
    if (type == 2 || type == 3) take(&t, 1);
    // Keeps the lengths computed below from going under zero; for type 3 the two counts together
    // must also fit into the key.
    if (l > ks || t > ks || (type == 3 && l + t > ks)) corrupt();
    if (l > 0) {
      if (p > 1) std::memcpy(e, Entry(p - 1), l);  // the first key has no predecessor: zeros
    }
    const std::uint32_t rest = ks - l;
    const bool suffix = !FKeyUnique && t > 0;
    if (suffix) {
      // The trailing zeros lie before the 4 record-ID bytes.
      if (rest < 5 || t > rest - 4) corrupt();
      // The part between the shared prefix and the zeros comes first, then the suffix goes to the
      // last 4 bytes. For key size 12, L 3 and T 4, rest is 9: one byte goes to position 3, bytes
      // 4 to 7 stay zero, and 8 to 11 take the record ID.
      take(e + l, rest - t - 4);
      take(e + ks - 4, 4);
    } else {
      take(e + l, rest - t);
    }
    take(e + ks, 4);
    if (stats) take(e + ks + 4, 4);
    e[ks + 8] = l;
    e[ks + 9] = t;
  }
  // The bytes used must match the size in the page header exactly; fewer or more means that a
  // count was damaged.
  if (at != FCompressedSize) corrupt();
}

// The reverse of UnpackKeys, which must read the same order: the counts the type uses, the key
// bytes left, the record number, and the lower-key count on a branch with statistics. Returns the
// bytes written and sets FCompressedSize to match.
std::uint32_t TVARNEXPage::PackKeys(std::uint8_t* Data, std::uint32_t Available) {
  Touch();
  const std::uint32_t ks = FKeySize;
  const bool branch = !IsLeaf();
  const bool stats = branch && !FNoKeyStatistics;
  const int type = branch ? 0 : FKeyCompressionType;
  std::uint32_t at = 0;
  auto put = [&](const std::uint8_t* From, std::uint32_t Bytes) {
    if (Bytes > Available - at) FIndexFile->RaiseCorruptError();
    std::memcpy(Data + at, From, Bytes);
    at += Bytes;
  };
  for (int p = 1; p <= FNumberOfKeys; ++p) {
    // The counts are taken afresh from the keys, so what goes to disk does not depend on whether
    // they were kept up to date before. The previous entry is complete in memory, which is all the
    // comparison needs.
    if (type != 0) RefreshCounts(p, p > 1 ? Entry(p - 1) : nullptr);
    const std::uint8_t* e = Entry(p);
    const std::uint8_t l = type != 0 ? e[ks + 8] : 0;
    const std::uint8_t t = type != 0 ? e[ks + 9] : 0;
    if (type == 1 || type == 3) put(&l, 1);
    if (type == 2 || type == 3) put(&t, 1);
    const std::uint32_t rest = ks - l;
    if (!FKeyUnique && t > 0) {
      // CountsFor keeps t at most rest - 4, so this length cannot go below zero.
      put(e + l, rest - t - 4);
      put(e + ks - 4, 4);
    } else {
      put(e + l, rest - t);
    }
    put(e + ks, 4);
    if (stats) put(e + ks + 4, 4);
  }
  FCompressedSize = type != 0 ? static_cast<std::uint16_t>(at) : 0;
  return at;
}

void TVARNEXPage::Read(const std::uint8_t* ReadBuffer) {
  Touch();
  // A page that is in use or has unsaved changes keeps its contents rather than losing them to the
  // disk's version. A set ReadFlag skips one read and is used up by it.
  if (UseCount > 0 || IsDirty || ReadFlag) {
    ReadFlag = false;
    return;
  }
  const std::uint32_t size = FIndexFile->IOBlockSize();
  std::vector<std::uint8_t> decrypted;
  const std::uint8_t* raw =
      ClearBytes(ReadBuffer, size, FIndexFile->Encrypted() ? FIndexFile->TableManager() : nullptr, decrypted);
  // The page header: type at byte 0, number of keys at 1, left page at 3, right page at 7,
  // compressed size at 11. Write uses the same offsets.
  FPageType = raw[0];
  std::memcpy(&FNumberOfKeys, &raw[1], 2);
  FLeftNumber = Load32(&raw[3]);
  FRightNumber = Load32(&raw[7]);
  std::memcpy(&FCompressedSize, &raw[11], 2);
  // An unknown type is refused before its bytes are interpreted as keys.
  if (FPageType > ptParameters) {
    Clear();
    FIndexFile->RaiseCorruptError();
  }
  if (FPageType == ptParameters) {
    FEntries.assign(raw + PageHeaderSize, raw + size);
  } else {
    // Relies on the type, key count and compressed size having been set from the header just
    // above.
    UnpackKeys(raw + PageHeaderSize, size - PageHeaderSize);
  }
  IsDirty = false;
}

// Fills WriteBuffer with the finished block and marks the page as unchanged; it does no file
// access itself.
void TVARNEXPage::Write(std::uint8_t* WriteBuffer) {
  Touch();
  const std::uint32_t size = FIndexFile->IOBlockSize();
  // Clears the rest of the block too, so that bytes of an earlier page do not end up behind the
  // last key.
  std::memset(WriteBuffer, 0, size);
  if (FPageType == ptParameters) {
    const std::size_t n = std::min<std::size_t>(FEntries.size(), size - PageHeaderSize);
    std::memcpy(WriteBuffer + PageHeaderSize, FEntries.data(), n);
  } else {
    // Must come before the header fields are stored, because it determines FCompressedSize.
    PackKeys(WriteBuffer + PageHeaderSize, size - PageHeaderSize);
  }
  WriteBuffer[0] = FPageType;
  std::memcpy(WriteBuffer + 1, &FNumberOfKeys, 2);
  Store32(WriteBuffer + 3, FLeftNumber);
  Store32(WriteBuffer + 7, FRightNumber);
  std::memcpy(WriteBuffer + 11, &FCompressedSize, 2);
  // Encryption covers the whole block including its header, so it has to be the last step on the
  // buffer.
  if (FIndexFile->Encrypted()) FIndexFile->TableManager()->Encrypt(WriteBuffer, size);
  WriteFlag = false;
  IsDirty = false;
}

// ---- TVARNEXIndexFile ----------------------------------------------------------------------

TVARNEXIndexFile::TVARNEXIndexFile(TVARNEXEngineManager* Engine, TVARNEXTableFileOwner* TableManager,
                                   TVARNEXDataFile* DataFile)
    : TVARNEXHeaderedFile(Engine, TableManager, DataFile) {}

// The size of a page on disk. It is 0 without a data file or when the page size does not exceed
// the page header, and BufferSize then gives 0 as well.
std::uint32_t TVARNEXIndexFile::IOBlockSize() const {
  return SizeAbove(FDataFile ? FDataFile->IndexPageSize() : 0, PageHeaderSize);
}

std::uint32_t TVARNEXIndexFile::BufferSize() const {
  const std::uint32_t s = IOBlockSize();
  return s ? s - PageHeaderSize : 0;
}

std::unique_ptr<TVARNEXBuffer> TVARNEXIndexFile::NewBuffer() { return std::make_unique<TVARNEXPage>(this); }

void TVARNEXIndexFile::RaiseCorruptError() const { RaiseFileError(VARNEX_INDEXCORRUPT); }

// NextEndingPage is the number after the last page in use, so raising it by one adds a page to the
// file's valid range.
void TVARNEXIndexFile::IncIOBlocksUsed() {
  ++FHeader.NextEndingPage;
  FHeader.IsDirty = 1;
}

std::int32_t TVARNEXIndexFile::GetMaxBuffers() const {
  return MaxBuffersFor(EngineManager()->MaxIndexBufferSize, EngineManager()->MaxIndexBufferCount);
}

void TVARNEXIndexFile::OpenFile() {
  ClearIndexDefinitions();
  OpenAndRead([&] {
    // The count is checked before the definitions are read by it. An error in here closes the file
    // again through OpenAndRead.
    if (FHeader.IndexCount > MaxSecondaryIndexes) RaiseFileError(VARNEX_HEADERCORRUPT);
    ReadIndexDefinitions();
  });
}

void TVARNEXIndexFile::CreateFile() {
  NewHeader();
  ClearIndexDefinitions();
  // Page numbers start at 1, as 0 means no page; with this value IsValidPageNumber accepts only 0.
  FHeader.NextEndingPage = 1;
  MarkDirty();
}

void TVARNEXIndexFile::CloseFile() {
  ClearIndexDefinitions();
  TVARNEXBufferedFile::CloseFile();
}

// Drops all pages and root pointers but leaves IndexCount and the definitions, so the same indexes
// can be filled again. The buffers go first, since their page numbers mean nothing afterwards.
void TVARNEXIndexFile::ClearHeader() {
  FreeBuffers();
  TVARNEXBufferedFile::ClearHeader();
  FHeader.Start.VersionNum = TableFileVersion;
  FHeader.Start.UpdateStamp = 0;
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  std::memset(FHeader.RootPages, 0, sizeof FHeader.RootPages);
  std::memset(FHeader.DataRootPages, 0, sizeof FHeader.DataRootPages);
  FHeader.IsDirty = 1;
}

// ---- Definitions ---------------------------------------------------------------------------

void TVARNEXIndexFile::ClearIndexDefinitions() {
  FDefinitions.fill(TVARNEXIndexDefinition{});
  // Methods here that replace or edit definitions take a new generation number, so that anything
  // derived from the old ones can be recognised as outdated. A new method that changes
  // FDefinitions has to do the same.
  FDefinitionGeneration = NewDefinitionGeneration();
  FIndexesAreDirty = false;
}

// The definitions lie in one area of 768-byte slots, so slot 2 starts at byte 1536. The area is
// read and decrypted as a whole, since it was encrypted as one buffer.
void TVARNEXIndexFile::ReadIndexDefinitions() {
  std::vector<std::uint8_t> area(IndexDefinitionAreaSize);
  ReadAt(IndexDefinitionAreaOffset, area.data(), static_cast<std::int32_t>(area.size()), false);
  if (Encrypted()) TableManager()->Decrypt(area.data(), area.size());
  FDefinitions.fill(TVARNEXIndexDefinition{});
  const int count = std::min<int>(FHeader.IndexCount, MaxSecondaryIndexes);
  // Only the slots the header counts are taken; the unused ones stay blank whatever the file holds
  // there. The text index has a fixed slot and is not part of the count.
  for (int k = 0; k <= count; ++k) std::memcpy(&FDefinitions[k], &area[std::size_t(k) * 768], 768);
  std::memcpy(&FDefinitions[TextIndexSlot], &area[std::size_t(TextIndexSlot) * 768], 768);
  // These two flags are working marks in memory and must not be taken over from the file.
  for (auto& d : FDefinitions) d.IndexChanged = d.RemoveIndex = 0;
  FDefinitionGeneration = NewDefinitionGeneration();
  FIndexesAreDirty = false;
}

// Returns false when there is nothing to write. Unused slots are written as zeros, and the flag is
// cleared only after the write has succeeded.
bool TVARNEXIndexFile::WriteIndexDefinitions(bool Force) {
  if (!Force && !FIndexesAreDirty) return false;
  std::vector<std::uint8_t> area(IndexDefinitionAreaSize, 0);
  const int count = std::min<int>(FHeader.IndexCount, MaxSecondaryIndexes);
  auto put = [&](int k) {
    // Works on a copy so that the working flags are left out of the file but stay set in memory.
    TVARNEXIndexDefinition d = FDefinitions[k];
    d.IndexChanged = d.RemoveIndex = 0;
    std::memcpy(&area[std::size_t(k) * 768], &d, 768);
  };
  for (int k = 0; k <= count; ++k) put(k);
  put(TextIndexSlot);
  if (Encrypted()) TableManager()->Encrypt(area.data(), area.size());
  WriteAt(IndexDefinitionAreaOffset, area.data(), static_cast<std::int32_t>(area.size()));
  if (TableManager() && TableManager()->ForceBufferFlush()) Flush();
  FIndexesAreDirty = false;
  return true;
}

TVARNEXIndexDefinition* TVARNEXIndexFile::GetIndexDefinition(int Position) {
  return Position >= 0 && Position < MaxIndexSlots ? &FDefinitions[Position] : nullptr;
}

const TVARNEXIndexDefinition* TVARNEXIndexFile::GetIndexDefinition(int Position) const {
  return Position >= 0 && Position < MaxIndexSlots ? &FDefinitions[Position] : nullptr;
}

// Puts a new definition into a slot and forgets the root page, because a tree built with other
// keys cannot be used with it. The definition is put together in a local first, so From may be the
// slot itself. DataRootPages is not touched; the Add methods reset it.
void TVARNEXIndexFile::SetIndexDefinition(int Position, const TVARNEXIndexDefinition& From) {
  TVARNEXIndexDefinition* d = GetIndexDefinition(Position);
  if (!d) return;
  TVARNEXIndexDefinition n{};
  n.IndexName = From.IndexName;
  n.KeySize = From.KeySize;
  n.KeyDescending = From.KeyDescending;
  n.KeyCaseInsensitive = From.KeyCaseInsensitive;
  n.KeyUnique = From.KeyUnique;
  n.KeyCompressionType = From.KeyCompressionType;
  n.NoKeyStatistics = From.NoKeyStatistics;
  n.KeyFieldCount = From.KeyFieldCount;
  std::memcpy(n.KeyFields, From.KeyFields, sizeof n.KeyFields);
  std::memcpy(n.KeyDescendingFields, From.KeyDescendingFields, sizeof n.KeyDescendingFields);
  *d = n;
  FDefinitionGeneration = NewDefinitionGeneration();
  FHeader.RootPages[Position] = 0;
  MarkDirty();
}

// Unlike SetIndexDefinition this keeps the key size, the settings and the root page, so the
// existing tree stays in use. It suits only changes that leave the stored keys as they are, such
// as a new name or renumbered fields.
void TVARNEXIndexFile::UpdateIndexDefinition(int Position, const TVARNEXIndexDefinition& From) {
  TVARNEXIndexDefinition* d = GetIndexDefinition(Position);
  if (!d) return;
  d->IndexName = From.IndexName;
  std::memcpy(d->KeyFields, From.KeyFields, sizeof d->KeyFields);
  std::memcpy(d->KeyDescendingFields, From.KeyDescendingFields, sizeof d->KeyDescendingFields);
  FDefinitionGeneration = NewDefinitionGeneration();
  MarkDirty();
}

void TVARNEXIndexFile::RaiseIndexError(std::uint16_t Code, const std::string& IndexName) const {
  TVARNEXErrorDetails details = ErrorDetails();
  details.IndexName = IndexName;
  EngineManager()->RaiseError(Code, details);
}

// Refuses too many key fields and blob fields. The limit comes first, as the loop would otherwise
// run past the array. A field number the data file does not know passes here and is left to
// CheckDefinitions.
void TVARNEXIndexFile::CheckKeyFields(const TVARNEXIndexDefinition& Definition, const std::string& Name) const {
  if (Definition.KeyFieldCount > MaxKeyFields) RaiseIndexError(VARNEX_INDEXLIMIT, Name);
  for (int i = 0; i < Definition.KeyFieldCount; ++i) {
    const std::uint16_t n = Definition.KeyFields[i];
    if (n == RecordIDFieldNum || n == RecordHashFieldNum || !FDataFile) continue;
    const TVARNEXFieldDefinition* f = FDataFile->GetFieldDefinitionByNumber(n);
    if (f && f->DataType == dtBlob) {
      TVARNEXErrorDetails details = ErrorDetails();
      details.IndexName = Name;
      details.FieldName = f->FieldName.Get();
      EngineManager()->RaiseError(VARNEX_SEARCHCOLREQD, details);
    }
  }
}

void TVARNEXIndexFile::AddPrimaryIndex(const TVARNEXIndexDefinition& Definition) {
  // An automatic primary index may be replaced; one that was defined explicitly must be deleted
  // first.
  if (FDefinitions[0].KeySize != 0 && !AutoPrimaryIndex()) RaiseIndexError(VARNEX_PRIMARYKEYREDEFINE, "Primary");
  CheckKeyFields(Definition, "Primary");
  TVARNEXIndexDefinition d = Definition;
  // Slot 0 must be nameless and unique, whatever the caller passed, or CheckDefinitions reports
  // it.
  d.IndexName.Set("");
  d.KeyUnique = 1;
  SetIndexDefinition(0, d);
  FHeader.DataRootPages[0] = 0;
  MarkDirty();
}

// All checks run before IndexCount is raised, so an error leaves the definitions as they were.
void TVARNEXIndexFile::AddSecondaryIndex(const TVARNEXIndexDefinition& Definition) {
  const std::string name = Definition.IndexName.Get();
  if (FHeader.IndexCount >= MaxSecondaryIndexes || Definition.KeyFieldCount > MaxKeyFields) {
    RaiseIndexError(VARNEX_INDEXLIMIT, name);
  }
  // Must precede the test of name[0], which needs a first character.
  if (name.empty()) RaiseIndexError(VARNEX_INDEXNAMEREQUIRED, name);
  if (!IsIdentStartChar(name[0])) RaiseIndexError(VARNEX_INVALIDINDEXNAME, name);
  const std::string trimmed = TrimText(name);
  for (int k = 1; k <= FHeader.IndexCount; ++k) {
    if (SameTextValues(TrimText(FDefinitions[k].IndexName.Get()), trimmed)) RaiseIndexError(VARNEX_INDEXEXISTS, name);
  }
  CheckKeyFields(Definition, name);
  const int slot = ++FHeader.IndexCount;
  SetIndexDefinition(slot, Definition);
  FHeader.DataRootPages[slot] = 0;
  MarkDirty();
}

// Has two ways of working. With AdjustDefinitions a secondary index disappears and the later ones
// move down. Otherwise only the tree is dropped: a secondary index keeps its definition, and an
// explicit primary index gives way to the automatic one. An automatic primary index stays as it
// is.
void TVARNEXIndexFile::DeleteIndex(int Position, bool AdjustDefinitions) {
  if (Position < 0 || Position >= MaxIndexSlots) return;
  if (AdjustDefinitions && Position >= 1 && Position <= MaxSecondaryIndexes) {
    // Definition and root pages move together, as they share the slot number. Deleting 2 of 4 puts
    // 3 into 2 and 4 into 3, and IndexCount becomes 3. Slot numbers above Position held elsewhere
    // are no longer right afterwards.
    for (int k = Position; k < MaxSecondaryIndexes; ++k) {
      FDefinitions[k] = FDefinitions[k + 1];
      FHeader.RootPages[k] = FHeader.RootPages[k + 1];
      FHeader.DataRootPages[k] = FHeader.DataRootPages[k + 1];
    }
    FDefinitions[MaxSecondaryIndexes] = TVARNEXIndexDefinition{};
    FHeader.RootPages[MaxSecondaryIndexes] = FHeader.DataRootPages[MaxSecondaryIndexes] = 0;
    if (FHeader.IndexCount > 0 && Position <= FHeader.IndexCount) --FHeader.IndexCount;
  } else if (Position != 0 || !AutoPrimaryIndex()) {
    FHeader.RootPages[Position] = 0;
    if (Position == 0) FDefinitions[0] = AutoPrimaryIndexDefinition();
  }
  FDefinitionGeneration = NewDefinitionGeneration();
  MarkDirty();
}

// Looks through the primary and secondary slots, not the text index.
bool TVARNEXIndexFile::IndexExists(const std::string& Name) const {
  for (int k = 0; k <= std::min<int>(FHeader.IndexCount, MaxSecondaryIndexes); ++k) {
    if (SameTextValues(FDefinitions[k].IndexName.Get(), Name)) return true;
  }
  return false;
}

// ---- Header values -------------------------------------------------------------------------

std::int32_t TVARNEXIndexFile::GetRootPageNumber(int Position) const {
  return Position >= 0 && Position < MaxIndexSlots ? FHeader.RootPages[Position] : 0;
}

void TVARNEXIndexFile::SetRootPageNumber(int Position, std::int32_t Value) {
  // Setting the same value again is ignored so that the header is not marked for writing without
  // need.
  if (Position < 0 || Position >= MaxIndexSlots || FHeader.RootPages[Position] == Value) return;
  FHeader.RootPages[Position] = Value;
  FHeader.IsDirty = 1;
}

std::int32_t TVARNEXIndexFile::GetDataRootPageNumber(int Position) const {
  return Position >= 0 && Position < MaxIndexSlots ? FHeader.DataRootPages[Position] : 0;
}

void TVARNEXIndexFile::SetDataRootPageNumber(int Position, std::int32_t Value) {
  if (Position < 0 || Position >= MaxIndexSlots || FHeader.DataRootPages[Position] == Value) return;
  FHeader.DataRootPages[Position] = Value;
  FHeader.IsDirty = 1;
}

// Freed pages are used before the file grows. Nothing is reserved: the same number comes back
// until SetNextFreePageNumber or IncIOBlocksUsed changes the header.
std::int32_t TVARNEXIndexFile::GetNextFreePageNumber() const {
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TVARNEXIndexFile::SetNextFreePageNumber(std::int32_t Value) {
  if (FHeader.NextFreePage != Value) {
    FHeader.NextFreePage = Value;
    FHeader.IsDirty = 1;
  }
}

void TVARNEXIndexFile::SetIndexCount(std::uint8_t Value) {
  if (FHeader.IndexCount != Value) {
    FHeader.IndexCount = std::min<std::uint8_t>(Value, MaxSecondaryIndexes);
    MarkDirty();
  }
}

// 0 is valid because it stands for no page. With NextEndingPage 8 the valid numbers are 0 to 7.
bool TVARNEXIndexFile::IsValidPageNumber(std::int32_t Number) const {
  if (Number == 0) return true;
  return Number >= 1 && Number <= FHeader.NextEndingPage - 1;
}

// Takes the header and definitions from the caller instead of the file and leaves them unmarked,
// so they are not written back. Definitions beyond the header's count are ignored.
void TVARNEXIndexFile::UnpackStaticTableInfo(const TVARNEXIndexHeader& Header,
                                             const std::vector<TVARNEXIndexDefinition>& Definitions,
                                             const TVARNEXIndexDefinition& TextIndex) {
  FHeader = Header;
  FHeader.IsDirty = 0;
  if (FHeader.IndexCount > MaxSecondaryIndexes) FHeader.IndexCount = MaxSecondaryIndexes;
  FDefinitions.fill(TVARNEXIndexDefinition{});
  for (std::size_t k = 0; k < Definitions.size() && k <= FHeader.IndexCount; ++k) FDefinitions[k] = Definitions[k];
  FDefinitions[TextIndexSlot] = TextIndex;
  FDefinitionGeneration = NewDefinitionGeneration();
  FIndexesAreDirty = false;
}

// ---- Header checks -------------------------------------------------------------------------

void TVARNEXIndexFile::CheckHeader() { CheckDefinitions(TCheckMode::Raise, nullptr); }

// Returns true only when nothing was found; a header that was repaired still gives false.
// VerifyOnly logs the findings without changing anything.
bool TVARNEXIndexFile::RepairHeader(TVARNEXCursorServices* Cursor, bool VerifyOnly) {
  return CheckDefinitions(VerifyOnly ? TCheckMode::Verify : TCheckMode::Repair, Cursor);
}

bool TVARNEXIndexFile::CheckDefinitions(TCheckMode Mode, TVARNEXCursorServices* Cursor) {
  bool valid = true;
  // Every finding passes through here. Raise mode stops at the first one, Verify only logs it, and
  // Repair applies the fix and adds the suffix to the logged line.
  auto finding = [&](const std::string& text, const std::string& suffix, auto&& fix) {
    valid = false;
    if (Mode == TCheckMode::Raise) RaiseFileError(VARNEX_HEADERCORRUPT);
    std::string line = text;
    if (Mode == TCheckMode::Repair) {
      fix();
      line += suffix;
    }
    if (Cursor) Cursor->DoLog(line);
  };
  auto nothing = [] {};
  auto cut60 = [](const std::string& s) { return s.substr(0, 60); };
  const std::uint32_t maxKey = MaxKeyDataSizeFor(FDataFile ? FDataFile->IndexPageSize() : 0);

  if (!IsValidPageNumber(FHeader.NextFreePage)) {
    finding("Invalid free index page pointer", ", error fixed", nothing);
  }

  // Walks the key fields of d: gaps and unknown fields are findings; returns the key size
  // without the record-ID suffix and the fields walked.
  auto walkFields = [&](TVARNEXIndexDefinition& d, const std::string& name, bool textIndex,
                        std::uint32_t& size, int& walked) {
    size = 0;
    walked = 0;
    int i = 0;
    while (i < MaxKeyFields) {
      const std::uint16_t n = d.KeyFields[i];
      if (n == 0) {
        bool more = false;
        // A zero with a later field behind it is a gap and counts as an invalid field; zeros up to
        // the end just close the list. For 3, 0, 5 the zero is reported, and repair gives 3, 5.
        for (int j = i + 1; j < MaxKeyFields; ++j) more = more || d.KeyFields[j] != 0;
        if (!more) break;
      }
      const TVARNEXFieldDefinition* f = nullptr;
      bool ok = n != 0;
      std::uint32_t add = 0;
      if (ok && !textIndex && n == RecordIDFieldNum) {
        add = 5;
      } else if (ok && !textIndex && n == RecordHashFieldNum) {
        add = 17;
      } else if (ok) {
        f = FDataFile && n != RecordIDFieldNum && n != RecordHashFieldNum ? FDataFile->GetFieldDefinitionByNumber(n) : nullptr;
        // Blob columns may appear only in the text index, where the check of the field type below
        // then decides.
        ok = f && (textIndex || f->DataType != dtBlob);
        if (ok) add = 1u + GetFieldKeySize(*f);
      }
      bool removed = false;
      // Later entries move up; the last becomes 0.
      auto removeField = [&] {
        std::memmove(&d.KeyFields[i], &d.KeyFields[i + 1], sizeof(std::uint16_t) * (MaxKeyFields - 1 - i));
        std::memmove(&d.KeyDescendingFields[i], &d.KeyDescendingFields[i + 1], MaxKeyFields - 1 - i);
        d.KeyFields[MaxKeyFields - 1] = 0;
        d.KeyDescendingFields[MaxKeyFields - 1] = 0;
        removed = true;
      };
      if (!ok) {
        finding("Invalid field number " + std::to_string(n) + " in index " + name,
                ", error fixed and field removed from index", removeField);
      } else if (textIndex && !(f->DataType == dtString || (f->DataType == dtBlob && f->SubType == stMemo))) {
        finding("Invalid field type " + DataTypeToSQLString(f->DataType, f->SubType, f->DataSize, f->DataDecimals) +
                    " in index " + name,
                ", error fixed and field removed from index", removeField);
      }
      // After a removal the next field has moved to position i, so i must not advance or that
      // field would be skipped.
      if (removed) continue;
      if (ok) {
        size += add;
        ++walked;
      }
      ++i;
    }
  };

  const int count = std::min<int>(FHeader.IndexCount, MaxSecondaryIndexes);
  for (int k = 0; k <= count; ++k) {
    // Checks and fixes work on a copy, which is stored only in Repair mode at the end of the loop.
    TVARNEXIndexDefinition w = FDefinitions[k];
    std::string name = w.IndexName.Get();
    if (k > 0) {
      if (name.empty() || !IsIdentStartChar(name[0])) {
        finding("Invalid index name for index " + name, ", error fixed", [&] { w.IndexName.Set(cut60("_" + name)); });
      }
      if (w.IndexName.Len > 60) {
        finding("Invalid index name (too long) for index " + name, ", error fixed",
                [&] { w.IndexName.Set(cut60(w.IndexName.Get())); });
      }
      // Only lower slots are compared, so of two equal names the later one is changed. In Repair
      // mode the lower slots already hold their repaired names.
      for (int q = 1; q < k; ++q) {
        if (SameTextValues(TrimText(FDefinitions[q].IndexName.Get()), TrimText(w.IndexName.Get()))) {
          finding("Duplicate index name for index " + name, ", error fixed",
                  [&] { w.IndexName.Set(cut60("_" + w.IndexName.Get())); });
          break;
        }
      }
    } else if (w.IndexName.Len != 0 || w.KeyUnique != 1 || w.KeyFields[0] == 0) {
      finding("Invalid primary index definition", ", error fixed", [&] {
        w.IndexName.Set("");
        w.KeyUnique = 1;
        if (w.KeyFields[0] == 0) w = AutoPrimaryIndexDefinition();
      });
    }
    // The name is read again, since a fix above may have changed it and the messages below use it.
    name = w.IndexName.Get();
    std::uint32_t size = 0;
    int walked = 0;
    walkFields(w, name, false, size, walked);
    if (size < 1 || size > maxKey) {
      // The index is only marked here. Deleting it now would move the later slots while the loop
      // is still going through them.
      finding("Invalid key size of " + std::to_string(size) + " for index " + name,
              ", error fixed and index removed", [&] { w.RemoveIndex = 1; });
    } else {
      // An index that is not unique carries the 4-byte record ID behind its fields: fields of 11
      // bytes give a key size of 11 when unique and 15 otherwise.
      const std::uint32_t expected = size + (w.KeyUnique ? 0 : 4);
      if (w.KeySize != expected) {
        finding("Invalid key size of " + std::to_string(w.KeySize) + " for index " + name, ", error fixed",
                [&] { w.KeySize = static_cast<std::uint16_t>(expected); });
      }
    }
    if (w.KeyFieldCount < 1 || w.KeyFieldCount > MaxKeyFields || w.KeyFieldCount != walked) {
      finding("Invalid key field count of " + std::to_string(w.KeyFieldCount) + " for index " + name,
              ", error fixed", [&] { w.KeyFieldCount = static_cast<std::uint8_t>(walked); });
    }
    if (!IsValidPageNumber(FHeader.RootPages[k])) {
      finding("Invalid root page pointer for index " + name, ", error fixed", nothing);
    }
    if (!IsValidPageNumber(FHeader.DataRootPages[k])) {
      finding("Invalid data root page pointer for index " + name, ", error fixed", nothing);
    }
    if (Mode == TCheckMode::Repair) {
      FDefinitions[k] = w;
      FDefinitionGeneration = NewDefinitionGeneration();
    }
  }

  TVARNEXIndexDefinition t = FDefinitions[TextIndexSlot];
  const std::string tname = t.IndexName.Get();
  if (t.KeyFieldCount > MaxKeyFields || tname != TextIndexName || t.KeySize != TextIndexKeySize ||
      t.KeyCompressionType != 3 || t.NoKeyStatistics != 1) {
    finding("Invalid index definition for index " + tname, ", error fixed", [&] {
      t.IndexName.Set(TextIndexName);
      t.KeySize = TextIndexKeySize;
      t.KeyCompressionType = 3;
      t.NoKeyStatistics = 1;
    });
  }
  {
    std::uint32_t size = 0;
    int walked = 0;
    walkFields(t, t.IndexName.Get(), true, size, walked);
    // The text index's field count is set from the walk without a finding of its own.
    if (Mode == TCheckMode::Repair) t.KeyFieldCount = static_cast<std::uint8_t>(walked);
  }
  if (!IsValidPageNumber(FHeader.RootPages[TextIndexSlot])) {
    finding("Invalid root page pointer for index " + t.IndexName.Get(), ", error fixed", nothing);
  }
  if (!IsValidPageNumber(FHeader.DataRootPages[TextIndexSlot])) {
    finding("Invalid data root page pointer for index " + t.IndexName.Get(), ", error fixed", nothing);
  }
  if (Mode == TCheckMode::Repair) {
    FDefinitions[TextIndexSlot] = t;
    // Goes from the last slot to the first because DeleteIndex moves later slots down. With 2 and
    // 4 marked, deleting 4 first leaves 2 in its place.
    for (int k = count; k >= 1; --k) {
      if (FDefinitions[k].RemoveIndex) DeleteIndex(k, true);
    }
    // Slot 0 cannot be left empty, so an unusable primary index is replaced by the automatic one.
    if (FDefinitions[0].RemoveIndex) FDefinitions[0] = AutoPrimaryIndexDefinition();
    FDefinitionGeneration = NewDefinitionGeneration();
    FHeader.Start.VersionNum = TableFileVersion;
    MarkDirty();
  }
  return valid;
}

}  // namespace varnex
