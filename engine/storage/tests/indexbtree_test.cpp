// The index pages under a B-tree's load: a small tree built in the test the way the cursor
// keeps one (splits at ceil(n / 2), a new root over two halves, subtree key counts, freed
// pages on the free chain) inserts and deletes keys in random order; after every 1000
// operations the pages are written, dropped and read back, and an in-order walk must equal
// a sorted reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/varnexen_indexfile.h"
#include "engine/support/varnexcn.h"

namespace varnex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Key positions in a page count from 1, and root page number 0 means an empty tree. A page
// obtained with Get is given back with PutBuffer, so whatever is needed from it later is copied
// out first.
class Tree {
 public:
  // Reads the key size from the index definition, so the index must be added to the file before
  // its Tree is built.
  Tree(TVARNEXIndexFile& file, int position) : f_(file), pos_(position), ks_(file.GetIndexDefinition(position)->KeySize) {}

  // Goes down from the root, raising the subtree count of each entry it passes, and splits on the
  // way back if the leaf overflows. The counts rise before the leaf is reached, so the key must
  // not be in the tree already.
  void Insert(const Bytes& key, std::int32_t record) {
    std::int32_t n = Root();
    if (n == 0) {
      n = NewPage(ptRootLeaf);
      f_.SetRootPageNumber(pos_, n);
    }
    std::vector<std::pair<std::int32_t, int>> path;
    for (;;) {
      TVARNEXPage* p = Get(n);
      if (p->IsLeaf()) {
        int at = LowerBound(*p, key.data());
        // InsertKey places the key after position at and moves at to the new key, which is why the
        // next calls can use it directly.
        p->InsertKey(key.data(), at);
        p->SetRecordNumber(at, record);
        p->AdjustCompressedSize(at, true);
        const bool overflow = p->PageDataOverflowed();
        f_.PutBuffer(p);
        // The page is allowed to overflow for a moment; the split follows once the page has been
        // given back.
        if (overflow) Split(n, path);
        return;
      }
      int i = ChildFor(*p, key.data());
      // The key is below all entries, so it goes to the first child and entry 1 is lowered to
      // match. With branch keys c and f, inserting a turns c into a.
      if (i == 0) {
        i = 1;
        p->UpdateKey(key.data(), 1);  // branch keys stay the least key of their subtree
      }
      p->IncLowerKeyCount(i);
      path.emplace_back(n, i);
      const std::int32_t child = p->GetRecordNumber(i);
      f_.PutBuffer(p);
      n = child;
    }
  }

  // Expects the key to be present. Branch keys are not raised when the least key of a subtree
  // goes, so a branch key may end up below all keys under it and still guides the search
  // correctly.
  void Delete(const Bytes& key) {
    std::int32_t n = Root();
    std::vector<std::pair<std::int32_t, int>> path;
    for (;;) {
      TVARNEXPage* p = Get(n);
      if (p->IsLeaf()) {
        // LowerBound counts the smaller keys, so the key itself is one further on. If it is
        // missing and above all others, the next check stops before a position past the end is
        // read.
        int at = LowerBound(*p, key.data()) + 1;
        ASSERT_LE(at, p->NumberOfKeys());
        ASSERT_EQ(std::memcmp(p->GetKey(at), key.data(), ks_), 0);
        // The size is adjusted while the key is still in the page, so before a delete but after an
        // insert.
        p->AdjustCompressedSize(at, false);
        p->DeleteKey(at);
        const bool empty = p->NumberOfKeys() == 0;
        f_.PutBuffer(p);
        // Pages are removed only when empty, never merged. An empty root leaf stays in place for
        // the next insert.
        if (empty && n != Root()) RemovePage(n, path);
        return;
      }
      const int i = ChildFor(*p, key.data());
      ASSERT_GE(i, 1);
      p->DecLowerKeyCount(i);
      path.emplace_back(n, i);
      const std::int32_t child = p->GetRecordNumber(i);
      f_.PutBuffer(p);
      n = child;
    }
  }

  // Keys in order; checks the subtree counts and the branch keys on the way.
  void Walk(std::vector<Bytes>& out) {
    if (Root() != 0) Walk(Root(), out, 0);
  }

 private:
  std::int32_t Root() const { return f_.GetRootPageNumber(pos_); }
  TVARNEXPage* Get(std::int32_t n) {
    TVARNEXBuffer* b = nullptr;
    EXPECT_TRUE(f_.GetBuffer(nullptr, pos_, n, false, 0, b));
    return static_cast<TVARNEXPage*>(b);
  }
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const { return std::memcmp(a, b, ks_); }
  // Keys of the page below Key.
  int LowerBound(const TVARNEXPage& p, const std::uint8_t* key) const {
    // With keys b, d, f the result is 1 for d and 2 for e, the position after which a new key
    // belongs.
    int lo = 0, hi = p.NumberOfKeys();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (Compare(p.GetKey(mid + 1), key) < 0) lo = mid + 1; else hi = mid;
    }
    return lo;
  }
  // The last entry whose key is at most Key, 0 when none.
  int ChildFor(const TVARNEXPage& p, const std::uint8_t* key) const {
    int lo = 0, hi = p.NumberOfKeys();
    while (lo < hi) {
      // Rounds up, because lo = mid would never move on from lo = 0, hi = 1 otherwise. With keys
      // b, d, f, key e gives 2 and key a gives 0.
      const int mid = (lo + hi + 1) / 2;
      if (Compare(p.GetKey(mid), key) <= 0) lo = mid; else hi = mid - 1;
    }
    return lo;
  }
  std::int32_t NewPage(std::uint8_t type) {
    const std::int32_t n = f_.GetNextFreePageNumber();
    TVARNEXPage* p = Get(n);
    // The page is the head of the free chain, so its right link becomes the new head. The link
    // must be read before Initialize resets the page.
    if (n == f_.GetHeader().NextFreePage) {
      f_.SetNextFreePageNumber(p->RightNumber());
      p->Initialize(pos_);
    }
    p->SetPageType(type);
    p->IsDirty = true;
    f_.PutBuffer(p);
    return n;
  }
  void FreePage(std::int32_t n) {
    TVARNEXPage* p = Get(n);
    p->SetNumberOfKeys(0);
    // Links to the old head before this page becomes the head. Freeing 9 with the chain 7, 3 gives
    // 9, 7, 3.
    p->SetRightNumber(f_.GetHeader().NextFreePage);
    p->IsDirty = true;
    f_.SetNextFreePageNumber(n);
    f_.PutBuffer(p);
  }
  // Keeps the first half in page n and moves the rest to a new right page, then enters that page
  // in the parent, which may split in turn. Five keys leave three on the left and two on the
  // right.
  void Split(std::int32_t n, std::vector<std::pair<std::int32_t, int>>& path) {
    TVARNEXPage* p = Get(n);
    const bool leaf = p->IsLeaf();
    const bool root = p->PageType() == ptRootBranch || p->PageType() == ptRootLeaf;
    const int count = p->NumberOfKeys(), keep = (count + 1) / 2;
    const std::int32_t r = NewPage(leaf ? ptLeaf : ptBranch);
    TVARNEXPage* rp = Get(r);
    int at = 0;
    for (int k = keep + 1; k <= count; ++k) {
      rp->InsertKey(p->GetKey(k), at);
      rp->SetRecordNumber(at, p->GetRecordNumber(k));
      rp->SetLowerKeyCount(at, p->GetLowerKeyCount(k));
      rp->AdjustCompressedSize(at, true);
    }
    // Deletes from the end so the remaining positions do not shift, and passes a copy because
    // DeleteKey takes a variable.
    for (int k = count; k > keep; --k) {
      int d = k;
      p->AdjustCompressedSize(d, false);
      p->DeleteKey(d);
    }
    p->SetPageType(leaf ? ptLeaf : ptBranch);
    // Keys and counts are copied out while both pages are still held, since the parent is changed
    // after they are given back.
    const Bytes leftKey(p->GetKey(1), p->GetKey(1) + ks_), rightKey(rp->GetKey(1), rp->GetKey(1) + ks_);
    const std::uint32_t leftCount = p->TotalLowerKeyCount(), rightCount = rp->TotalLowerKeyCount();
    f_.PutBuffer(p);
    f_.PutBuffer(rp);
    // The old root stays as the left half under a new root, so the tree grows by one level at the
    // top.
    if (root) {
      const std::int32_t top = NewPage(ptRootBranch);
      TVARNEXPage* t = Get(top);
      int k = 0;
      t->InsertKey(leftKey.data(), k);
      t->SetRecordNumber(k, n);
      t->SetLowerKeyCount(k, leftCount);
      t->InsertKey(rightKey.data(), k);
      t->SetRecordNumber(k, r);
      t->SetLowerKeyCount(k, rightCount);
      f_.PutBuffer(t);
      f_.SetRootPageNumber(pos_, top);
      return;
    }
    const auto [pn, pi] = path.back();
    path.pop_back();
    TVARNEXPage* pp = Get(pn);
    // Page n keeps its first key, so its entry needs only the smaller count. The entry for the
    // right page goes directly after it, and the totals higher up do not change.
    pp->SetLowerKeyCount(pi, leftCount);
    int k = pi;
    pp->InsertKey(rightKey.data(), k);
    pp->SetRecordNumber(k, r);
    pp->SetLowerKeyCount(k, rightCount);
    const bool overflow = pp->PageDataOverflowed();
    f_.PutBuffer(pp);
    if (overflow) Split(pn, path);
  }
  // Frees an empty page and deletes its entry from the parent, going on upwards while parents
  // become empty. If the root empties too, the root number returns to 0 and the next insert starts
  // a new root leaf.
  void RemovePage(std::int32_t n, std::vector<std::pair<std::int32_t, int>>& path) {
    FreePage(n);
    const auto [pn, pi] = path.back();
    path.pop_back();
    TVARNEXPage* pp = Get(pn);
    int k = pi;
    pp->DeleteKey(k);
    const bool empty = pp->NumberOfKeys() == 0;
    f_.PutBuffer(pp);
    if (!empty) return;
    if (pn != Root()) {
      RemovePage(pn, path);
    } else {
      FreePage(pn);
      f_.SetRootPageNumber(pos_, 0);
    }
  }
  // Returns the number of keys found below the page, which must equal the count kept in its parent
  // entry.
  std::uint32_t Walk(std::int32_t n, std::vector<Bytes>& out, int depth) {
    EXPECT_LT(depth, 64);
    TVARNEXPage* p = Get(n);
    const int keys = p->NumberOfKeys();
    std::uint32_t total = 0;
    if (p->IsLeaf()) {
      for (int k = 1; k <= keys; ++k) out.emplace_back(p->GetKey(k), p->GetKey(k) + ks_);
      total = static_cast<std::uint32_t>(keys);
      f_.PutBuffer(p);
      return total;
    }
    // The entries are copied so the branch page can be given back before going down.
    std::vector<std::pair<std::int32_t, std::uint32_t>> children;
    std::vector<Bytes> branchKeys;
    for (int k = 1; k <= keys; ++k) {
      children.emplace_back(p->GetRecordNumber(k), p->GetLowerKeyCount(k));
      branchKeys.emplace_back(p->GetKey(k), p->GetKey(k) + ks_);
    }
    f_.PutBuffer(p);
    for (std::size_t c = 0; c < children.size(); ++c) {
      const std::size_t before = out.size();
      const std::uint32_t got = Walk(children[c].first, out, depth + 1);
      EXPECT_EQ(got, children[c].second) << "page " << children[c].first;
      if (out.size() > before) {
        // At most, not equal: deletes can leave a branch key lower than the first key under it.
        EXPECT_LE(Compare(branchKeys[c].data(), out[before].data()), 0);
      }
      total += got;
    }
    return total;
  }

  TVARNEXIndexFile& f_;
  int pos_;
  int ks_;
};

class IndexBTreeTest : public testing::TableFileFixture {
 protected:
  void SetUp() override {
    TableFileFixture::SetUp();
    // VARCHAR(20): 22 key bytes; pages of 1024 bytes make deep trees.
    file.CreateFile();
    file.UpdateHeader(0, 0, 0, 512, 1024, "", nullptr, false, 0);
    file.SetFieldDefinitions(testing::MakeFields({{dtString, 20}}));
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
    file.InitializeBuffers();
    idx.FileName = dir.Path("t.idx");
    idx.CreateFile();
    // Position 0 and the text slot are defined first, so the secondary indexes of the test start
    // at position 1.
    idx.SetIndexDefinition(0, AutoPrimaryIndexDefinition());
    idx.SetIndexDefinition(TextIndexSlot, TextIndexDefinition());
    idx.WriteHeader(true);
    idx.WriteIndexDefinitions(true);
    idx.InitializeBuffers();
  }
  TVARNEXIndexFile idx{&engine, &owner, &file};
};

TEST_F(IndexBTreeTest, RandomInsertsAndDeletesKeepEveryIndexInOrder) {
  // A fixed seed repeats the same sequence of operations on each run.
  std::mt19937 rng(2024);
  int position = 0;
  for (bool unique : {true, false}) {
    for (std::uint8_t compression = 0; compression <= 3; ++compression) {
      SCOPED_TRACE(::testing::Message() << "unique " << unique << " compression " << int(compression));
      ++position;
      TVARNEXIndexDefinition d{};
      d.IndexName.Set("I" + std::to_string(position));
      // A key that need not be unique carries four more bytes at its end for a record number, so
      // equal texts still give distinct keys.
      d.KeySize = unique ? 22 : 26;
      d.KeyUnique = unique;
      d.KeyCompressionType = compression;
      d.KeyFieldCount = 1;
      d.KeyFields[0] = 1;
      idx.AddSecondaryIndex(d);
      Tree tree(idx, position);
      std::set<Bytes> reference;
      std::vector<Bytes> present;  // for picking a key to delete
      std::int32_t record = 0;
      for (int op = 1; op <= 100000; ++op) {
        // About 60 percent inserts, so the tree grows while deletes keep emptying pages.
        const bool insert = present.empty() || rng() % 100 < 60;
        if (insert) {
          Bytes key(d.KeySize, 0);
          key[0] = 1;
          // One to twelve letters from a to f, with zero bytes after them; short texts therefore
          // repeat often and share prefixes.
          const int len = 1 + static_cast<int>(rng() % 12);
          for (int i = 1; i <= len; ++i) key[i] = static_cast<std::uint8_t>('a' + rng() % 6);
          if (!unique) {
            ++record;
            // Highest byte first, so that byte comparison follows number order: 258 is stored as
            // 0, 0, 1, 2.
            for (int i = 0; i < 4; ++i) key[d.KeySize - 4 + i] = static_cast<std::uint8_t>(record >> (24 - 8 * i));
          }
          // Insert does not look for an equal key, so a repeated one has to be stopped here.
          if (!reference.insert(key).second) continue;
          present.push_back(key);
          tree.Insert(key, ++record);
        } else {
          const std::size_t i = rng() % present.size();
          // Moving the chosen key to the end makes its removal cheap, whatever its position.
          std::swap(present[i], present.back());
          tree.Delete(present.back());
          reference.erase(present.back());
          present.pop_back();
        }
        // A failed ASSERT inside Delete leaves only that method, so the test has to stop itself.
        if (::testing::Test::HasFatalFailure()) return;
        if (op % 1000 == 0) {
          // Pages and header are written before the buffers are dropped, so the walk must read
          // back what reached the file.
          idx.FlushBuffers();
          idx.WriteHeader(false);
          idx.FreeBuffers();
          std::vector<Bytes> walked;
          tree.Walk(walked);
          // The sizes are compared first because the three-iterator std::equal would run past the
          // end of a shorter reference.
          ASSERT_EQ(walked.size(), reference.size()) << "after " << op;
          ASSERT_TRUE(std::equal(walked.begin(), walked.end(), reference.begin())) << "after " << op;
        }
      }
      EXPECT_GT(idx.IOBlocksUsed(), 100);
    }
  }
}

}  // namespace
}  // namespace varnex
