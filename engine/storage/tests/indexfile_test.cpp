/*
 * Drives index files and their pages on real files and compares what comes back with worked bytes
 * or with a simple model kept beside them: a sorted set, a key-by-key move or a running sum. The
 * fixture puts one index file on a data file with an integer, a string and a BLOB field, and the
 * tests add secondary indexes from slot 1 up. A page is fetched with GetBuffer, changed in memory
 * and handed back with PutBuffer; its contents reach the file at a flush, so tests that look at
 * the disk save, flush or close first. Pages and the keys in them are numbered from 1.
 */
#include "engine/storage/varnexen_indexfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_byteless.h"

namespace varnex {
namespace {

using testing::CreateDataFile;
using testing::ErrorCodeOf;
using testing::MakeFields;
using testing::ReadWholeFile;
using Bytes = std::vector<std::uint8_t>;

using KeySet = std::set<Bytes, TVARNEXByteStringLess>;

// Field numbers count from 1 in the fixture's table: 1 is the integer, 2 the string, 3 the BLOB.
// The key size is taken as given and not worked out from the fields, which lets a test store a
// definition whose size is wrong.
TVARNEXIndexDefinition MakeIndex(const std::string& name, std::uint16_t keySize, bool unique,
                                 std::uint8_t compression, std::vector<std::uint16_t> keyFields = {1}) {
  // The empty braces zero whatever is not set below, such as NoKeyStatistics and the unused key
  // field slots.
  TVARNEXIndexDefinition d{};
  d.IndexName.Set(name);
  d.KeySize = keySize;
  d.KeyUnique = unique ? 1 : 0;
  d.KeyCompressionType = compression;
  d.KeyFieldCount = static_cast<std::uint8_t>(keyFields.size());
  for (std::size_t i = 0; i < keyFields.size(); ++i) d.KeyFields[i] = keyFields[i];
  return d;
}

// Overwrites bytes of a file in place (the engine keeps its own descriptor open).
void PatchFile(const std::string& path, std::int64_t offset, const Bytes& bytes) {
  // Opened without O_CREAT or O_TRUNC: the file must exist already, and the bytes outside the
  // patched range stay as they are.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class IndexFileTest : public testing::TableFileFixture {
 protected:
  void SetUp() override {
    TableFileFixture::SetUp();
    // INTEGER, VARCHAR(20), BLOB: key sizes 5, 22.
    CreateDataFile(engine, owner, path, MakeFields({{dtInteger, 0}, {dtString, 20}, {dtBlob, 0}}), 0);
    file.OpenFile();
    idxPath = dir.Path("t.idx");
    // The definitions are set and saved before the buffers are initialized, so a test starts with
    // the automatic primary index in slot 0 and the text index in its own slot, and can add
    // indexes at once.
    idx.FileName = idxPath;
    idx.CreateFile();
    idx.SetIndexDefinition(0, AutoPrimaryIndexDefinition());
    idx.SetIndexDefinition(TextIndexSlot, TextIndexDefinition());
    Save();
    idx.InitializeBuffers();
  }
  void Save() {
    idx.FlushBuffers();
    idx.WriteHeader(false);
    idx.WriteIndexDefinitions(false);
  }
  // Saves first, so what a test reads afterwards comes from the file and not from state left in
  // memory.
  void Reopen() {
    Save();
    idx.CloseFile();
    idx.OpenFile();
  }
  // The caller hands the page back with PutBuffer before it flushes or frees the buffers, and
  // fetches it anew afterwards.
  TVARNEXPage* Page(int position, std::int32_t number) {
    TVARNEXBuffer* b = nullptr;
    EXPECT_TRUE(idx.GetBuffer(nullptr, position, number, false, 0, b));
    return static_cast<TVARNEXPage*>(b);
  }
  // Page 1 starts right behind the header area, page 2 is 4096 bytes further on. PageOffset(2) is
  // therefore also the size of a file with a single page.
  std::int64_t PageOffset(std::int32_t number) const { return IndexFileHeaderSize + (number - 1) * 4096; }

  std::string idxPath;
  TVARNEXIndexFile idx{&engine, &owner, &file};
};

TEST_F(IndexFileTest, PageCapacitiesFollowKeySizeAndPageSize) {
  idx.AddSecondaryIndex(MakeIndex("ByInt", 9, false, 0));
  TVARNEXPage* p = Page(1, 1);
  EXPECT_EQ(p->KeySize(), 9);
  // The page type decides the room per entry. A page of 4096 bytes less its 13-byte header leaves
  // 4083; a branch entry takes 8 bytes beside the 9-byte key, a leaf entry 4.
  p->SetPageType(ptBranch);
  EXPECT_EQ(p->MaximumKeys(), 240u);  // 4083 div 17
  p->SetPageType(ptLeaf);
  EXPECT_EQ(p->MaximumKeys(), 314u);  // 4083 div 13
  idx.PutBuffer(p);
  // The unary plus hands the macro a promoted value instead of a reference to the definition's
  // field.
  EXPECT_EQ(+AutoPrimaryIndexDefinition().KeySize, 5);
  EXPECT_TRUE(idx.AutoPrimaryIndex());
}

TEST_F(IndexFileTest, BothCompressionPacksTheExampleByteForByte) {
  idx.AddSecondaryIndex(MakeIndex("Words", 8, true, 3, {2}));
  TVARNEXPage* p = Page(1, 1);
  p->SetPageType(ptRootLeaf);
  const std::uint8_t k1[8] = {'A', 'B', 'C', 'D', 0, 0, 0, 0}, k2[8] = {'A', 'B', 'C', 'E', 0, 0, 0, 0};
  // InsertKey takes the number of keys in front of the new one and moves pos on to the new key. So
  // pos goes from 0 to 1 for the first key and from 1 to 2 for the second, and the calls after
  // each insert address the key just added.
  int pos = 0;
  p->InsertKey(k1, pos);
  p->SetRecordNumber(pos, 7);
  p->AdjustCompressedSize(pos, true);
  p->InsertKey(k2, pos);
  p->SetRecordNumber(pos, 9);
  p->AdjustCompressedSize(pos, true);
  // The first key takes 2 count bytes, 4 key bytes and a 4-byte record number, 10 in all; the
  // second shares "ABC" and keeps only 'E', so 2 + 1 + 4 = 7. The 13 header bytes are not part of
  // this size.
  EXPECT_EQ(p->CompressedSize(), 17);
  idx.PutBuffer(p);
  Reopen();

  const Bytes b = ReadWholeFile(idxPath);
  // Must hold before the iterator arithmetic below, which reaches into page 1.
  ASSERT_EQ(b.size(), static_cast<std::size_t>(PageOffset(2)));
  const Bytes expected = {3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 0,          // header
                          0, 4, 'A', 'B', 'C', 'D', 7, 0, 0, 0,            // L 0, T 4
                          3, 4, 'E', 9, 0, 0, 0};                          // L 3, T 4
  EXPECT_EQ(Bytes(b.begin() + PageOffset(1), b.begin() + PageOffset(1) + 30), expected);
  // The rest of the block is written as zeros, so no leftover memory gets into the file.
  EXPECT_TRUE(std::all_of(b.begin() + PageOffset(1) + 30, b.end(), [](std::uint8_t c) { return c == 0; }));

  // Read back, the keys have their full 8 bytes again: the second is made of 3 bytes of its
  // predecessor, the stored 'E' and 4 zeros.
  p = Page(1, 1);
  ASSERT_EQ(p->NumberOfKeys(), 2);
  EXPECT_EQ(std::memcmp(p->GetKey(1), k1, 8), 0);
  EXPECT_EQ(std::memcmp(p->GetKey(2), k2, 8), 0);
  EXPECT_EQ(p->GetRecordNumber(2), 9);
  EXPECT_EQ(p->GetLeadingCount(2), 3);
  EXPECT_EQ(p->GetTrailingCount(2), 4);
  idx.PutBuffer(p);
}

// Random keys with shared prefixes and zero tails, every compression and uniqueness, written
// and read back; CompressedSize kept incrementally equals the packed size.
TEST_F(IndexFileTest, EveryCompressionRoundTripsRandomInsertsAndDeletes) {
  struct Case {
    bool unique;
    std::uint8_t compression;
  };
  std::mt19937 rng(11);
  int position = 0;
  for (Case c : {Case{true, 0}, Case{true, 1}, Case{true, 2}, Case{true, 3}, Case{false, 0},
                 Case{false, 1}, Case{false, 2}, Case{false, 3}}) {
    SCOPED_TRACE(::testing::Message() << "unique " << c.unique << " compression " << int(c.compression));
    ++position;
    // A key is a leading 1 and up to 20 letters, so of 22 bytes at least the last stays zero. The
    // keys of a non-unique index carry 4 more bytes at the end, which makes 26.
    const std::uint16_t ks = c.unique ? 22 : 26;
    idx.AddSecondaryIndex(MakeIndex("I" + std::to_string(position), ks, c.unique, c.compression, {2}));
    // Each case works on a page of its own, so the pages of earlier indexes are left alone.
    const std::int32_t number = idx.GetNextFreePageNumber();
    TVARNEXPage* p = Page(position, number);
    p->SetPageType(ptRootLeaf);
    KeySet reference;
    for (int op = 0; op < 3000; ++op) {
      // Inserts win two times in three until 120 keys are reached, then a delete is forced. Even
      // uncompressed, with 2 count bytes and a 4-byte record number, 120 keys of 26 bytes take
      // 3840 bytes, which still fits the 4083 of a page. An empty set forces an insert, so the
      // remainder by its size below never divides by zero.
      if (reference.size() < 120 && (rng() % 3 != 0 || reference.empty())) {
        Bytes key(ks, 0);
        key[0] = 1;
        const int len = 1 + static_cast<int>(rng() % 20);
        // Only three letters are used, so neighbouring keys often share a prefix.
        for (int i = 1; i <= len; ++i) key[i] = static_cast<std::uint8_t>('a' + rng() % 3);
        if (!c.unique) for (int i = 0; i < 4; ++i) key[ks - 4 + i] = static_cast<std::uint8_t>(rng());
        // A repeated key leaves the page untouched and skips the rest of this pass, the checks
        // included.
        if (!reference.insert(key).second) continue;
        // The set sorts as the page is meant to, so the number of smaller keys in it is the insert
        // position.
        int pos = static_cast<int>(std::distance(reference.begin(), reference.find(key)));
        p->InsertKey(key.data(), pos);
        p->SetRecordNumber(pos, static_cast<std::int32_t>(rng() % 100000));
        p->AdjustCompressedSize(pos, true);
      } else {
        auto it = reference.begin();
        std::advance(it, rng() % reference.size());
        int pos = static_cast<int>(std::distance(reference.begin(), it)) + 1;
        // The size is adjusted before the delete but after an insert: in both cases the key has to
        // be on the page for its share to be measured.
        p->AdjustCompressedSize(pos, false);
        p->DeleteKey(pos);
        reference.erase(it);
      }
      // Taken before CalcCompressedSize, which works the size out afresh and overwrites the one
      // kept step by step.
      const std::uint16_t incremental = p->CompressedSize();
      p->CalcCompressedSize();
      ASSERT_EQ(p->CompressedSize(), incremental) << "op " << op;
      if (op % 500 == 499) {
        // The page is put back, flushed and freed so that the next fetch has to unpack it from the
        // file; the old pointer must not be used after that.
        idx.PutBuffer(p);
        idx.FlushBuffers();
        idx.FreeBuffers();
        p = Page(position, number);
        ASSERT_EQ(p->NumberOfKeys(), reference.size());
        int k = 1;
        for (const Bytes& key : reference) ASSERT_EQ(std::memcmp(p->GetKey(k++), key.data(), ks), 0) << "op " << op;
        ASSERT_EQ(p->CompressedSize(), incremental);
      }
    }
    idx.PutBuffer(p);
  }
}

// Moving the tail of a page in one step leaves both pages as moving its keys one by one does:
// every compression on leaves, branches with and without key statistics, into an empty page
// and behind keys already there.
TEST_F(IndexFileTest, MovingKeysEqualsMovingThemOneByOne) {
  struct Case {
    bool unique;
    std::uint8_t compression;
    std::uint8_t type;
    bool noStatistics;
  };
  std::mt19937 rng(17);
  int position = 0;
  for (Case c : {Case{true, 0, ptLeaf, false}, Case{true, 1, ptLeaf, false}, Case{true, 2, ptLeaf, false},
                 Case{true, 3, ptLeaf, false}, Case{false, 1, ptLeaf, false}, Case{false, 2, ptLeaf, false},
                 Case{false, 3, ptLeaf, false}, Case{false, 3, ptBranch, false}, Case{true, 0, ptBranch, true},
                 Case{false, 2, ptBranch, true}}) {
    ++position;
    const std::uint16_t ks = c.unique ? 22 : 26;
    TVARNEXIndexDefinition d = MakeIndex("M" + std::to_string(position), ks, c.unique, c.compression, {2});
    d.NoKeyStatistics = c.noStatistics ? 1 : 0;
    idx.AddSecondaryIndex(d);
    // Builds a page from distinct random keys in ascending order; with 0 keys it stays empty. The
    // keys of source and target are drawn independently, so moved keys need not sort behind those
    // already there: the move goes by position alone.
    auto fill = [&](TVARNEXPage& P, int Keys) {
      P.Initialize(position);
      P.SetPageType(c.type);
      KeySet keys;
      while (static_cast<int>(keys.size()) < Keys) {
        Bytes key(ks, 0);
        key[0] = 1;
        const int len = 1 + static_cast<int>(rng() % 20);
        for (int i = 1; i <= len; ++i) key[i] = static_cast<std::uint8_t>('a' + rng() % 3);
        if (!c.unique) for (int i = 0; i < 4; ++i) key[ks - 4 + i] = static_cast<std::uint8_t>(rng());
        keys.insert(key);
      }
      int pos = 0;
      for (const Bytes& key : keys) {
        P.InsertKey(key.data(), pos);
        P.SetRecordNumber(pos, static_cast<std::int32_t>(rng() % 100000));
        P.SetLowerKeyCount(pos, static_cast<std::uint32_t>(1 + rng() % 500));
        P.AdjustCompressedSize(pos, true);
      }
    };
    for (const int before : {0, 5}) {
      // These starts move 80, 41, 2 and 1 of the 80 keys, from the whole page down to its last
      // key.
      for (const int from : {1, 40, 79, 80}) {
        SCOPED_TRACE(::testing::Message() << "case " << position << " target keys " << before << " from " << from);
        TVARNEXPage source(&idx), target(&idx), oneByOne(&idx), oneByOneTarget(&idx);
        fill(source, 80);
        fill(target, before);
        // The copies are made before MoveKeysTo runs, because it changes both of its pages.
        oneByOne.Copy(source);
        oneByOneTarget.Copy(target);
        for (int k = from; k <= oneByOne.NumberOfKeys(); ++k) {
          int at = oneByOneTarget.NumberOfKeys();
          oneByOneTarget.InsertKey(oneByOne.GetKey(k), at);
          oneByOneTarget.SetRecordNumber(at, oneByOne.GetRecordNumber(k));
          oneByOneTarget.SetLowerKeyCount(at, oneByOne.GetLowerKeyCount(k));
          oneByOneTarget.AdjustCompressedSize(at, true);
        }
        // Goes from the back so that the numbers of the keys still to be deleted do not shift. The
        // calls get a copy of k because DeleteKey may change the position it is given, which would
        // upset the loop.
        for (int k = oneByOne.NumberOfKeys(); k >= from; --k) {
          int at = k;
          oneByOne.AdjustCompressedSize(at, false);
          oneByOne.DeleteKey(at);
        }
        source.MoveKeysTo(from, target);
        EXPECT_TRUE(source.IsEqualTo(oneByOne));
        EXPECT_TRUE(target.IsEqualTo(oneByOneTarget));
        EXPECT_EQ(source.CompressedSize(), oneByOne.CompressedSize());
        EXPECT_EQ(target.CompressedSize(), oneByOneTarget.CompressedSize());
        // With 5 keys in front and a move from 79, the target ends up with 5 + 81 - 79 = 7 keys.
        EXPECT_EQ(target.NumberOfKeys(), before + 81 - from);
        EXPECT_TRUE(source.IsDirty && target.IsDirty);
      }
    }
  }
}

// Every change of a page's contents gives it a new change stamp, so that a copy refreshed from
// it is copied again; a copy of the unchanged page keeps its stamp, a changed copy is mended.
TEST_F(IndexFileTest, ARefreshedCopyFollowsEveryChangeOfItsSource) {
  idx.AddSecondaryIndex(MakeIndex("Stamped", 8, true, 0, {2}));
  TVARNEXPage source(&idx), copy(&idx), other(&idx);
  const std::uint8_t a[8] = {'A'}, b[8] = {'B'}, c[8] = {'C'}, d[8] = {'D'};
  auto fill = [&](TVARNEXPage& P, std::initializer_list<const std::uint8_t*> Keys) {
    P.Initialize(1);
    P.SetPageType(ptBranch);
    int pos = 0;
    for (const std::uint8_t* k : Keys) {
      P.InsertKey(k, pos);
      P.SetRecordNumber(pos, pos * 10);
      P.SetLowerKeyCount(pos, 3);
    }
  };
  fill(source, {a, b, c});
  copy.Refresh(source);
  EXPECT_TRUE(copy.IsEqualTo(source));
  EXPECT_NE(source.ChangeStamp(), 0u);
  EXPECT_EQ(copy.ChangeStamp(), source.ChangeStamp());
  // The changes build on one another in this order, each starting from the page the one before
  // left. The page begins as A, B, C; the insert makes it A, D, B, C, and the update then puts C
  // in first place. The keys are thus not in sorted order, which does not matter here, since only
  // the stamp and the equality of the copy are compared.
  const struct {
    const char* name;
    std::function<void(TVARNEXPage&)> change;
  } changes[] = {
      {"InsertKey", [&](TVARNEXPage& P) { int at = 1; P.InsertKey(d, at); }},
      {"UpdateKey", [&](TVARNEXPage& P) { P.UpdateKey(c, 1); }},
      {"SetRecordNumber", [](TVARNEXPage& P) { P.SetRecordNumber(2, 77); }},
      {"SetLowerKeyCount", [](TVARNEXPage& P) { P.SetLowerKeyCount(1, 9); }},
      {"DeleteKey", [](TVARNEXPage& P) { int at = 2; P.DeleteKey(at); }},
      {"SetLeftNumber", [](TVARNEXPage& P) { P.SetLeftNumber(5); }},
      {"SetRightNumber", [](TVARNEXPage& P) { P.SetRightNumber(6); }},
      {"MoveKeysTo, source", [&](TVARNEXPage& P) { fill(other, {}); P.MoveKeysTo(2, other); }},
      {"MoveKeysTo, target", [&](TVARNEXPage& P) { fill(other, {b, d}); other.MoveKeysTo(1, P); }},
      {"SetNumberOfKeys", [](TVARNEXPage& P) { P.SetNumberOfKeys(P.NumberOfKeys() + 1); }},
      {"SetPageType", [](TVARNEXPage& P) { P.SetPageType(ptLeaf); }},
      {"Initialize", [&](TVARNEXPage& P) { fill(P, {d}); }},
  };
  for (const auto& k : changes) {
    // Only a difference is asked for; nothing here relies on stamps growing.
    const std::uint64_t before = source.ChangeStamp();
    k.change(source);
    EXPECT_NE(source.ChangeStamp(), before) << k.name;
    copy.Refresh(source);
    EXPECT_TRUE(copy.IsEqualTo(source)) << k.name;
  }
  // This time the copy is changed while the source keeps the stamp of the last refresh. The
  // refresh can only notice it if the copy's own change gave the copy another stamp as well.
  copy.SetRecordNumber(1, 1234);
  copy.Refresh(source);
  EXPECT_TRUE(copy.IsEqualTo(source));
}

// The keys before a position of a branch page are the sum of the lower key counts before it,
// through every step, change and copy of the page (the sums are kept between descents).
TEST_F(IndexFileTest, PageKeyCountsFollowEveryChange) {
  idx.AddSecondaryIndex(MakeIndex("Counted", 8, true, 0, {2}));
  TVARNEXPage page(&idx), copy(&idx);
  page.Initialize(1);
  page.SetPageType(ptBranch);
  std::mt19937 rng(11);
  auto check = [](const TVARNEXPage& P, const char* after) {
    std::uint32_t sum = 0;
    // Runs one position past the last key, where the answer is the total. Lower key counts of 3, 5
    // and 2 give 0, 3, 8 and 10 for positions 1 to 4.
    for (int at = 1; at <= P.NumberOfKeys() + 1; ++at) {
      ASSERT_EQ(P.GetPageKeyCount(at), sum) << after << " at " << at;
      if (at <= P.NumberOfKeys()) sum += P.GetLowerKeyCount(at);
    }
    EXPECT_EQ(P.TotalLowerKeyCount(), sum) << after;
  };
  for (int step = 0; step < 2000; ++step) {
    const int n = page.NumberOfKeys();
    // A position from 1 to n, or 0 on an empty page, where only the insert below is possible.
    const int at = n ? 1 + static_cast<int>(rng() % static_cast<unsigned>(n)) : 0;
    const char* what = "";
    // Below 4 keys the step is an insert, so the other steps always find the key they address. The
    // random keys are not kept in order, as only the counts matter.
    switch (n < 4 ? 0 : rng() % 8) {
      case 0: {
        std::uint8_t key[8] = {};
        const std::uint32_t v = rng();
        std::memcpy(key, &v, 4);
        int pos = at;
        page.InsertKey(key, pos);
        page.SetLowerKeyCount(pos, rng() % 50);
        what = "InsertKey";
        break;
      }
      case 1: case 2: page.IncLowerKeyCount(at); what = "IncLowerKeyCount"; break;
      case 3: page.DecLowerKeyCount(at); what = "DecLowerKeyCount"; break;
      case 4: page.SetLowerKeyCount(at, rng() % 3); what = "SetLowerKeyCount"; break;
      case 5: {
        int pos = at;
        page.DeleteKey(pos);
        what = "DeleteKey";
        break;
      }
      // Position n + 1 has no key and no count of its own, yet the sums must still agree with the
      // stored counts after a step there.
      case 6: page.IncLowerKeyCount(n + 1); what = "IncLowerKeyCount past the end"; break;
      default:
        // The copy takes over the page's contents and then goes its own way. The check of the page
        // after the switch shows that the copy's step did not reach the sums of its source.
        copy.Refresh(page);
        check(copy, "Refresh");
        copy.IncLowerKeyCount(1);
        check(copy, "a step of the copy");
        what = "a copy's step";
        break;
    }
    check(page, what);
    if (n > 60) {
      // DeleteKey is counted on to move pos to the new last key, so the loop cuts the page back to
      // 10 keys from its end.
      int pos = page.NumberOfKeys();
      while (page.NumberOfKeys() > 10) page.DeleteKey(pos);
    }
  }
}

TEST_F(IndexFileTest, ACompressedLeafOverflowsBySizeBeforeItsKeyCount) {
  idx.AddSecondaryIndex(MakeIndex("Dense", 8, true, 3, {2}));
  TVARNEXPage* p = Page(1, 1);
  p->SetPageType(ptRootLeaf);
  std::mt19937 rng(5);
  int pos = 0;
  for (int i = 0; i < 300; ++i) {
    std::uint8_t key[8];
    key[0] = static_cast<std::uint8_t>(i);  // no shared prefix with the neighbour
    // Bytes from 1 to 200 leave no zero tail, and the first byte always differs from the
    // neighbour's, so nothing can be packed. Each entry takes 2 + 8 + 4 = 14 bytes, and 300 of
    // them 4200, more than the page has. Entries of 8 + 4 bytes would fit 4083 / 12 = 340 times,
    // so the key count is not what stops the page.
    for (int j = 1; j < 8; ++j) key[j] = static_cast<std::uint8_t>(1 + rng() % 200);
    p->InsertKey(key, pos);
    p->AdjustCompressedSize(pos, true);
  }
  EXPECT_LT(p->NumberOfKeys(), p->MaximumKeys());
  EXPECT_GT(p->CompressedSize(), idx.BufferSize());
  EXPECT_TRUE(p->PageDataOverflowed());
  idx.PutBuffer(p);
  // Such a page cannot be written: it would pass the end of its block.
  EXPECT_EQ(ErrorCodeOf([&] { idx.FlushBuffers(); }), VARNEX_INDEXCORRUPT);
  // Drops the page that cannot be written, so that no later flush meets it.
  idx.FreeBuffers();
}

TEST_F(IndexFileTest, AddingIndexesChecksNamesLimitsAndKeyFields) {
  EXPECT_EQ(ErrorCodeOf([&] { idx.AddSecondaryIndex(MakeIndex("", 5, true, 0)); }), VARNEX_INDEXNAMEREQUIRED);
  EXPECT_EQ(ErrorCodeOf([&] { idx.AddSecondaryIndex(MakeIndex("1st", 5, true, 0)); }), VARNEX_INVALIDINDEXNAME);
  EXPECT_EQ(ErrorCodeOf([&] { idx.AddSecondaryIndex(MakeIndex("OnBlob", 9, true, 0, {3})); }), VARNEX_SEARCHCOLREQD);
  // Together with the two lines below this shows that names are compared without regard to case or
  // trailing spaces.
  idx.AddSecondaryIndex(MakeIndex("NAME ", 5, true, 0));
  EXPECT_EQ(ErrorCodeOf([&] { idx.AddSecondaryIndex(MakeIndex("Name", 5, true, 0)); }), VARNEX_INDEXEXISTS);
  EXPECT_TRUE(idx.IndexExists("name "));
  // These 29 and the one named above fill slots 1 to 30; slot 0 and the text index do not count
  // towards the limit.
  for (int i = 2; i <= 30; ++i) idx.AddSecondaryIndex(MakeIndex("I" + std::to_string(i), 5, true, 0));
  EXPECT_EQ(idx.IndexCount(), 30);
  EXPECT_EQ(ErrorCodeOf([&] { idx.AddSecondaryIndex(MakeIndex("I31", 5, true, 0)); }), VARNEX_INDEXLIMIT);

  // The name and the missing uniqueness are deliberately wrong for a primary index: it is stored
  // without a name and as unique. It takes the place of the automatic one, and a second is refused
  // until it is deleted.
  idx.AddPrimaryIndex(MakeIndex("ignored", 5, false, 0));
  EXPECT_EQ(idx.GetIndexDefinition(0)->IndexName.Len, 0);
  EXPECT_EQ(idx.GetIndexDefinition(0)->KeyUnique, 1);
  EXPECT_FALSE(idx.AutoPrimaryIndex());
  EXPECT_EQ(ErrorCodeOf([&] { idx.AddPrimaryIndex(MakeIndex("", 5, true, 0)); }), VARNEX_PRIMARYKEYREDEFINE);
  idx.DeleteIndex(0, false);
  EXPECT_TRUE(idx.AutoPrimaryIndex());

  Reopen();
  EXPECT_EQ(idx.IndexCount(), 30);
  EXPECT_EQ(idx.GetIndexDefinition(30)->IndexName.Get(), "I30");
  EXPECT_EQ(idx.GetIndexDefinition(TextIndexSlot)->IndexName.Get(), TextIndexName);
  EXPECT_NO_THROW(idx.CheckHeader());
}

TEST_F(IndexFileTest, DeletingWithAdjustMovesSlotsAndRootPages) {
  for (int i = 1; i <= 30; ++i) {
    idx.AddSecondaryIndex(MakeIndex("I" + std::to_string(i), 5, true, 0));
    // The root numbers carry the original slot number, so it can be seen which index a root page
    // came from after the slots have moved.
    idx.SetRootPageNumber(i, 100 + i);
    idx.SetDataRootPageNumber(i, 200 + i);
  }
  idx.DeleteIndex(5, true);
  EXPECT_EQ(idx.IndexCount(), 29);
  EXPECT_EQ(idx.GetIndexDefinition(29)->IndexName.Get(), "I30");
  // The root pages have to move along with the definitions: I30 now sits in slot 29 and must still
  // lead to its own pages, 130 and 230. The freed slot 30 is cleared.
  EXPECT_EQ(idx.GetRootPageNumber(29), 130);
  EXPECT_EQ(idx.GetDataRootPageNumber(29), 230);
  EXPECT_EQ(idx.GetIndexDefinition(5)->IndexName.Get(), "I6");
  EXPECT_EQ(idx.GetRootPageNumber(30), 0);
  EXPECT_EQ(+idx.GetIndexDefinition(30)->KeySize, 0);

  while (idx.IndexCount() > 4) idx.DeleteIndex(idx.IndexCount(), true);
  idx.DeleteIndex(2, true);  // I1 I2 I3 I4 -> I1 I3 I4
  EXPECT_EQ(idx.IndexCount(), 3);
  EXPECT_EQ(idx.GetIndexDefinition(2)->IndexName.Get(), "I3");
  EXPECT_EQ(idx.GetRootPageNumber(2), 103);
  EXPECT_EQ(idx.GetIndexDefinition(3)->IndexName.Get(), "I4");
  EXPECT_EQ(idx.GetRootPageNumber(3), 104);
}

TEST_F(IndexFileTest, HeaderChecksFindAndRepairDamage) {
  idx.AddSecondaryIndex(MakeIndex("Good", 5, true, 0));
  idx.AddSecondaryIndex(MakeIndex("Wrong", 9, true, 0));  // computed 5
  idx.AddSecondaryIndex(MakeIndex("Gap", 5, true, 0, {1, 0, 2}));
  // The file has no pages yet, so a free list starting at page 7 points to nothing.
  idx.SetNextFreePageNumber(7);
  EXPECT_EQ(ErrorCodeOf([&] { idx.CheckHeader(); }), VARNEX_HEADERCORRUPT);
  testing::TestCursor log;
  // With true the errors are only reported, and the next run finds them again; with false they are
  // mended as well. Both return false, because errors were found.
  EXPECT_FALSE(idx.RepairHeader(&log, true));
  const std::vector<std::string> verify = log.log;
  EXPECT_NE(std::find(verify.begin(), verify.end(), "Invalid free index page pointer"), verify.end());
  EXPECT_NE(std::find(verify.begin(), verify.end(), "Invalid key size of 9 for index Wrong"), verify.end());
  EXPECT_NE(std::find(verify.begin(), verify.end(), "Invalid field number 0 in index Gap"), verify.end());

  log.log.clear();
  EXPECT_FALSE(idx.RepairHeader(&log, false));
  EXPECT_NE(std::find(log.log.begin(), log.log.end(), "Invalid key size of 9 for index Wrong, error fixed"), log.log.end());
  EXPECT_NE(std::find(log.log.begin(), log.log.end(),
                      "Invalid field number 0 in index Gap, error fixed and field removed from index"),
            log.log.end());
  EXPECT_EQ(+idx.GetIndexDefinition(2)->KeySize, 5);
  EXPECT_EQ(+idx.GetIndexDefinition(3)->KeyFields[1], 2);
  // With field 0 removed the index is on fields 1 and 2, and its key size is worked out anew as 5
  // + 22 = 27 in place of the 5 it was given.
  EXPECT_EQ(+idx.GetIndexDefinition(3)->KeySize, 27);
  // With no free page named and the definitions mended, a reporting run has to come back without
  // errors.
  idx.SetNextFreePageNumber(0);
  log.log.clear();
  EXPECT_TRUE(idx.RepairHeader(&log, true)) << (log.log.empty() ? "" : log.log.front());
}

TEST_F(IndexFileTest, AnEncryptedIndexKeepsNothingInClear) {
  // A second table, encrypted.
  owner.password = "secret";
  // Created after the password is set, so this table and its index are encrypted, unlike the ones
  // the fixture made.
  TVARNEXDataFile data(&engine, &owner);
  const std::string p = dir.Path("e.dat");
  CreateDataFile(engine, owner, p, MakeFields({{dtString, 20}}), 0);
  data.FileName = p;
  data.OpenFile();
  TVARNEXIndexFile e(&engine, &owner, &data);
  e.FileName = dir.Path("e.idx");
  e.CreateFile();
  e.SetIndexDefinition(0, AutoPrimaryIndexDefinition());
  e.SetIndexDefinition(TextIndexSlot, TextIndexDefinition());
  // The index is not compressed, so without encryption the letters of the key below would stand in
  // the file as they are.
  e.AddSecondaryIndex(MakeIndex("Visible", 22, true, 0));
  e.InitializeBuffers();
  TVARNEXBuffer* b = nullptr;
  e.GetBuffer(nullptr, 1, 1, false, 0, b);
  auto* page = static_cast<TVARNEXPage*>(b);
  page->SetPageType(ptRootLeaf);
  std::uint8_t key[22] = {1, 'P', 'L', 'A', 'I', 'N'};
  int pos = 0;
  page->InsertKey(key, pos);
  e.PutBuffer(b);
  e.FlushBuffers();
  e.WriteHeader(true);
  e.WriteIndexDefinitions(true);
  e.CloseFile();
  const Bytes raw = ReadWholeFile(dir.Path("e.idx"));
  const std::string text(raw.begin(), raw.end());
  EXPECT_EQ(text.find("Visible"), std::string::npos);
  EXPECT_EQ(text.find("PLAIN"), std::string::npos);
  EXPECT_EQ(text.find("Sys Text"), std::string::npos);
  // Finding no clear text would also be true of a file that lacks the data, so the name and the
  // key are read back through the engine too.
  e.OpenFile();
  EXPECT_EQ(e.GetIndexDefinition(1)->IndexName.Get(), "Visible");
  e.GetBuffer(nullptr, 1, 1, false, 0, b);
  EXPECT_EQ(std::memcmp(static_cast<TVARNEXPage*>(b)->GetKey(1), key, 22), 0);
  e.PutBuffer(b);
  e.CloseFile();
  data.CloseFile();
}

// Damaged pages raise 8965 and never read past their block (run under the sanitizers).
TEST_F(IndexFileTest, RandomlyDamagedPagesRaiseCorruptionAndNeverCrash) {
  const std::uint8_t types[] = {0, 1, 2, 3};
  for (int c = 0; c < 4; ++c) {
    idx.AddSecondaryIndex(MakeIndex("C" + std::to_string(c), 26, false, static_cast<std::uint8_t>(c), {2}));
  }
  // Page n (1..8): index 1 + (n - 1) % 4, leaf or branch.
  std::mt19937 rng(3);
  for (std::int32_t n = 1; n <= 8; ++n) {
    TVARNEXPage* p = Page(1 + (n - 1) % 4, n);
    // Pages 1 to 4 get the second value of the array and pages 5 to 8 the last, so each of the
    // four compressions is met with both page types.
    p->SetPageType(types[(n - 1) / 4 * 2 + 1]);
    int pos = 0;
    for (int k = 0; k < 60; ++k) {
      Bytes key(26, 0);
      key[0] = 1;
      // The counter in the second byte makes the 60 keys distinct and ascending, so each can go in
      // behind the one before.
      key[1] = static_cast<std::uint8_t>(k);
      for (int i = 2; i < 2 + static_cast<int>(rng() % 12); ++i) key[i] = static_cast<std::uint8_t>(rng());
      key[25] = static_cast<std::uint8_t>(k);
      p->InsertKey(key.data(), pos);
      p->AdjustCompressedSize(pos, true);
    }
    idx.PutBuffer(p);
  }
  Save();
  const Bytes pristine = ReadWholeFile(idxPath);
  int corrupt = 0, clean = 0;
  for (int round = 0; round < 10000; ++round) {
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 8);
    // Starts from the undamaged bytes in each round, so damage does not add up. Other pages may
    // still be damaged in the file from earlier rounds, but only page n is read, and it is
    // overwritten whole.
    Bytes page(pristine.begin() + PageOffset(n), pristine.begin() + PageOffset(n + 1));
    const int hits = 1 + static_cast<int>(rng() % 4);
    for (int h = 0; h < hits; ++h) {
      // Mostly the header and the first entries, where counts and sizes live.
      const std::size_t at = rng() % 2 ? rng() % 40 : rng() % page.size();
      page[at] = static_cast<std::uint8_t>(rng());
    }
    PatchFile(idxPath, PageOffset(n), page);
    // Without this the page could come from memory and the damage in the file would go unseen.
    idx.FreeBuffers();
    TVARNEXBuffer* b = nullptr;
    const std::uint16_t code = ErrorCodeOf([&] {
      idx.GetBuffer(nullptr, 1 + (n - 1) % 4, n, false, 0, b);
      auto* p = static_cast<TVARNEXPage*>(b);
      // Touches the last byte of each key, so that a wrong key count or size that got through
      // would show up as a read outside the block.
      for (int k = 1; k <= p->NumberOfKeys(); ++k) (void)p->GetKey(k)[p->KeySize() - 1];
      idx.PutBuffer(b);
    });
    if (code == VARNEX_INDEXCORRUPT) ++corrupt; else if (code == 0) ++clean; else FAIL() << code;
    // A page that was refused must not stay cached, or the next fetch would be handed it without a
    // check.
    EXPECT_FALSE(idx.IsCached(n) && code != 0);
  }
  // Makes sure both outcomes really occur in the 10000 rounds. A page can still be accepted when a
  // hit stores the value that was there or falls into bytes that no check depends on.
  EXPECT_GT(corrupt, 1000);
  EXPECT_GT(clean, 100);
  // Puts the header and all eight pages back as they were before the first round.
  PatchFile(idxPath, 0, pristine);
}

TEST_F(IndexFileTest, ClearingKeepsDefinitionsAndEmptiesPages) {
  idx.AddSecondaryIndex(MakeIndex("ByInt", 5, true, 0));
  TVARNEXPage* p = Page(1, 1);
  p->SetPageType(ptRootLeaf);
  idx.PutBuffer(p);
  idx.SetRootPageNumber(1, 1);
  Save();
  // One past the last page in use: 2 with one page, and 1 again once there is none.
  EXPECT_EQ(+idx.GetHeader().NextEndingPage, 2);
  idx.ClearHeader();
  Reopen();
  EXPECT_EQ(+idx.GetHeader().NextEndingPage, 1);
  EXPECT_EQ(idx.GetRootPageNumber(1), 0);
  EXPECT_EQ(idx.IndexCount(), 1);
  // Only the header area is left, and as the index is still counted after the reopen, its
  // definition is kept within that area.
  EXPECT_EQ(ReadWholeFile(idxPath).size(), static_cast<std::size_t>(IndexFileHeaderSize));
}

}  // namespace
}  // namespace varnex
