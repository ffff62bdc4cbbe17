/*
 * Checks a flat bitmap and a sparse, tree-shaped one, both numbering bits from 1, against
 * hand-worked results and, at the end, against a std::set. Searches take n by reference, start
 * just beyond it and move it to the bit found, so one variable drives a whole walk up from 0 or
 * down from past the end. Expected values often sit on an edge: 32 bits for a flat word, 256 for a
 * sparse leaf, 65536 for a level 2 node. Node counts show when the sparse tree grows and when it
 * gives nodes back.
 */
#include "engine/support/varnexlb_bitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace varnex {
namespace {

TEST(Bitmap, EdgeBitsOfTheLastWordNeverCount) {
  TVARNEXBitmap bits(40);
  // The capacities in this test cannot be bytes, since 300 bits need 38 and get 16. They fit
  // 32-bit words handed out in eights: 40 bits need 2 words and get 8, 300 need 10 and get 16.
  EXPECT_EQ(bits.Capacity(), 8);
  bits.SetBits();
  int32_t n = 0;
  EXPECT_FALSE(bits.NextBitClear(n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(bits.TotalBitsSet(), 40);
  bits.NotBits();
  EXPECT_EQ(bits.TotalBitsSet(), 0);

  bits.SetBits();
  // Bits 34 to 40 share a word with bit 33, so shrinking has to clear them there; otherwise
  // growing back to 40 would bring them back.
  bits.SetBitCount(33);
  EXPECT_EQ(bits.TotalBitsSet(), 33);
  bits.SetBitCount(40);
  EXPECT_EQ(bits.TotalBitsSet(), 33);
  for (int32_t b = 34; b <= 40; ++b) EXPECT_FALSE(bits.BitSet(b)) << b;
  bits.SetBitCount(10);
  bits.SetBitCount(300);  // words dropped by shrinking come back clear
  EXPECT_EQ(bits.TotalBitsSet(), 10);
  EXPECT_EQ(bits.Capacity(), 16);
}

TEST(Bitmap, SearchesAndCountedWalks) {
  TVARNEXBitmap bits(100);
  for (int32_t b : {1, 32, 33, 64, 100}) bits.SetBit(b);
  std::vector<int32_t> forward, backward;
  for (int32_t n = 0; bits.NextBitSet(n);) forward.push_back(n);
  // 101 is one past the last bit: a search leaves its start out, so beginning at 100 would miss
  // bit 100.
  for (int32_t n = 101; bits.PriorBitSet(n);) backward.push_back(n);
  EXPECT_EQ(forward, (std::vector<int32_t>{1, 32, 33, 64, 100}));
  EXPECT_EQ(backward, (std::vector<int32_t>{100, 64, 33, 32, 1}));

  int32_t n = 1;
  EXPECT_FALSE(bits.PriorBitSet(n));  // n - 1 below 1
  n = 31;
  EXPECT_TRUE(bits.NextBitClear(n));
  EXPECT_EQ(n, 34);
  n = 34;
  EXPECT_TRUE(bits.PriorBitClear(n));
  EXPECT_EQ(n, 31);
  n = 100;
  EXPECT_FALSE(bits.NextBitClear(n));

  int32_t count = 0;
  n = 0;
  // count is a running total and the last argument the total to stop at, not a number of further
  // bits. From 0 the walk passes 1, 32 and 33 and stops at 3; the next call goes on with count 3,
  // passes 64 and 100 and ends at 5.
  EXPECT_TRUE(bits.NextBitsSet(n, count, 3));
  EXPECT_EQ(n, 33);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(bits.NextBitsSet(n, count, 10));  // ran out, but walked
  EXPECT_EQ(n, 100);
  EXPECT_EQ(count, 5);
  EXPECT_FALSE(bits.NextBitsSet(n, count, 10));
  count = 0;
  n = 64;
  EXPECT_TRUE(bits.PriorBitsSet(n, count, 2));
  EXPECT_EQ(n, 32);
}

TEST(Bitmap, SetOperations) {
  TVARNEXBitmap a(70), b(70);
  for (int32_t i : {1, 2, 40, 70}) a.SetBit(i);
  for (int32_t i : {2, 3, 70}) b.SetBit(i);
  // x starts without a size; Assign gives it the 70 bits of a, so NotBits later yields 70 - 3 =
  // 67.
  TVARNEXBitmap x;
  x.Assign(a);
  x.AndBits(b);
  EXPECT_EQ(x.TotalBitsSet(), 2);
  x.Assign(a);
  x.OrBits(b);
  EXPECT_EQ(x.TotalBitsSet(), 5);
  x.Assign(a);
  x.XorBits(b);
  EXPECT_EQ(x.TotalBitsSet(), 3);
  EXPECT_TRUE(x.BitSet(1) && x.BitSet(3) && x.BitSet(40) && !x.BitSet(2));
  x.NotBits();
  EXPECT_EQ(x.TotalBitsSet(), 67);
  x.ClearBits();
  EXPECT_EQ(x.TotalBitsSet(), 0);
}

// Neighbours across a leaf edge (256 and 257), the last bit of the first level 2 node (65536) and
// the highest bit an int32_t can number.
const std::vector<int32_t> kSparseBits = {1, 256, 257, 65536, 2147483647};

TEST(SparseBitmap, WalksAcrossTheWholeRange) {
  TVARNEXSparseBitmap bits;
  bits.SetBitCount(2147483647);
  for (int32_t b : kSparseBits) bits.SetBit(b);
  std::vector<int32_t> forward;
  for (int32_t n = 0; bits.NextBitSet(n);) forward.push_back(n);
  EXPECT_EQ(forward, kSparseBits);
  EXPECT_EQ(bits.TotalBitsSet(), 5);
  int32_t n = 0;
  EXPECT_FALSE(bits.PriorBitSet(n));
  // No start above 2147483647 fits in an int32_t, so a backward search cannot report that bit and
  // finds 65536 first.
  n = 2147483647;
  EXPECT_TRUE(bits.PriorBitSet(n));
  EXPECT_EQ(n, 65536);
  std::vector<int32_t> backward;
  for (int32_t m = 2147483647; bits.PriorBitSet(m);) backward.push_back(m);
  EXPECT_EQ(backward, (std::vector<int32_t>{65536, 257, 256, 1}));
  n = 256;
  EXPECT_TRUE(bits.NextBitClear(n));
  EXPECT_EQ(n, 258);
  n = 257;
  EXPECT_TRUE(bits.PriorBitClear(n));
  EXPECT_EQ(n, 255);
  EXPECT_TRUE(bits.BitSet(65536));
  EXPECT_FALSE(bits.BitSet(65537));
}

TEST(SparseBitmap, MinimalFreesEmptyNodesNonMinimalKeepsThem) {
  for (bool minimal : {true, false}) {
    SCOPED_TRACE(minimal);
    TVARNEXSparseBitmap bits(minimal);
    bits.SetBitCount(1 << 30);
    bits.SetBit(70000);
    EXPECT_EQ(bits.RootNode().AllocatedNodeCount(), 3);  // levels 1, 2 and the leaf
    bits.ClearBit(70000);
    EXPECT_EQ(bits.TotalBitsSet(), 0);
    // The root is not counted, so a minimal set drops to 0 once its last bit goes. The other kind
    // keeps the whole path, and the search below must then pass through empty nodes without
    // reporting a bit.
    EXPECT_EQ(bits.RootNode().AllocatedNodeCount(), minimal ? 0 : 3);
    int32_t n = 0;
    EXPECT_FALSE(bits.NextBitSet(n));
    bits.SetBit(70001);
    EXPECT_EQ(bits.TotalBitsSet(), 1);
    EXPECT_EQ(bits.RootNode().AllocatedNodeCount(), 3);
  }
}

// A minimal set holds a node only for a set bit, also when copied from a non-minimal one
// that keeps cleared nodes; clearing it frees every node.
TEST(SparseBitmap, MinimalCopyOfAKeepingSet) {
  TVARNEXSparseBitmap kept(false), copy(true);
  kept.SetBitCount(1 << 20);
  kept.SetBit(70000);
  kept.ClearBit(70000);
  kept.SetBit(5);
  ASSERT_EQ(kept.RootNode().AllocatedNodeCount(), 5);  // level 1, two of level 2, two leaves
  copy.Assign(kept);
  // Just the path to bit 5 is copied: level 1, one level 2 node and one leaf. Setting 70001 then
  // adds a second level 2 node and its leaf, which makes 5 again.
  EXPECT_EQ(copy.RootNode().AllocatedNodeCount(), 3);
  EXPECT_TRUE(copy.BitSet(5));
  EXPECT_FALSE(copy.BitSet(70000));
  copy.SetBit(70001);
  EXPECT_EQ(copy.RootNode().AllocatedNodeCount(), 5);
  copy.ClearBits();
  EXPECT_EQ(copy.RootNode().AllocatedNodeCount(), 0);
  EXPECT_EQ(copy.TotalBitsSet(), 0);
  copy.SetBit(70000);
  EXPECT_EQ(copy.TotalBitsSet(), 1);
}

TEST(SparseBitmap, CountedWalks) {
  TVARNEXSparseBitmap bits;
  bits.SetBitCount(1000);
  for (int32_t b : {5, 9, 700, 800}) bits.SetBit(b);
  int32_t n = 0, count = 0;
  EXPECT_TRUE(bits.NextBitsSet(n, count, 3));
  EXPECT_EQ(n, 700);
  EXPECT_EQ(count, 3);
  n = 0;
  count = 0;
  // Unlike the flat bitmap, the sparse one answers false when the bits run out before the wanted
  // total, yet n and count still tell how far it got: the fourth bit, at 800.
  EXPECT_FALSE(bits.NextBitsSet(n, count, 10));
  EXPECT_EQ(n, 800);
  EXPECT_EQ(count, 4);
  n = 801;
  count = 0;
  EXPECT_TRUE(bits.PriorBitsSet(n, count, 2));
  EXPECT_EQ(n, 700);
  EXPECT_EQ(count, 2);
}

TEST(SparseBitmap, RangeOperations) {
  TVARNEXSparseBitmap bits;
  bits.SetBitCount(300);
  // 300 bits fill the first leaf and 44 bits of the second. NotBits must stop there, or the total
  // would be too high and bit 301 would read as set.
  bits.NotBits();
  EXPECT_EQ(bits.TotalBitsSet(), 300);
  int32_t n = 0;
  EXPECT_TRUE(bits.NextBitSet(n));
  EXPECT_EQ(n, 1);
  n = 301;
  EXPECT_TRUE(bits.PriorBitSet(n));
  EXPECT_EQ(n, 300);
  EXPECT_FALSE(bits.BitSet(301));

  TVARNEXSparseBitmap other;
  other.SetBitCount(300);
  for (int32_t b : {3, 299, 300}) other.SetBit(b);
  bits.AndBits(other);
  EXPECT_EQ(bits.TotalBitsSet(), 3);
  bits.NotBits();
  EXPECT_EQ(bits.TotalBitsSet(), 297);
  bits.OrBits(other);
  EXPECT_EQ(bits.TotalBitsSet(), 300);
  bits.ClearBits();
  EXPECT_EQ(bits.TotalBitsSet(), 0);
  bits.SetBits();
  EXPECT_EQ(bits.TotalBitsSet(), 300);

  TVARNEXSparseBitmap copy;
  copy.Assign(other);
  EXPECT_EQ(copy.BitCount(), 300);
  EXPECT_EQ(copy.TotalBitsSet(), 3);
  other.ClearBit(3);
  EXPECT_TRUE(copy.BitSet(3));
}

// The record lock sets' pattern: rising numbers locked, then moved one by one to the kept set.
TEST(SparseBitmap, BitsMovedOneByOneBetweenTwoSets) {
  TVARNEXSparseBitmap locks, kept;
  locks.SetBitCount(100000);
  kept.SetBitCount(100000);
  for (int32_t n = 1; n <= 1000; ++n) {
    ASSERT_FALSE(locks.BitSet(n) || kept.BitSet(n)) << n;
    locks.SetBit(n);
    kept.ClearBit(n);
    ASSERT_TRUE(locks.BitSet(n)) << n;
    kept.SetBit(n);
    locks.ClearBit(n);
    // locks holds one bit at a time, so each ClearBit empties its tree and has to free level 1,
    // level 2 and leaf alike.
    ASSERT_EQ(locks.RootNode().AllocatedNodeCount(), 0) << n;
    ASSERT_TRUE(kept.BitSet(n) && !locks.BitSet(n)) << n;
  }
  EXPECT_EQ(kept.TotalBitsSet(), 1000);
  // A leaf holds 256 bits, so 1 to 1000 reach into a fourth one that starts at 769; clearing 769
  // to 1000 below removes just that leaf and leaves 768 bits.
  EXPECT_EQ(kept.RootNode().AllocatedNodeCount(), 2 + 4);  // levels 1 and 2, four leaves
  std::vector<int32_t> walked;
  for (int32_t n = 0; kept.NextBitSet(n);) walked.push_back(n);
  EXPECT_EQ(walked.size(), 1000u);
  EXPECT_EQ(walked.back(), 1000);
  // A leaf emptied bit by bit leaves the tree.
  for (int32_t n = 769; n <= 1000; ++n) kept.ClearBit(n);
  EXPECT_EQ(kept.RootNode().AllocatedNodeCount(), 2 + 3);
  EXPECT_FALSE(kept.BitSet(800));
  kept.SetBit(800);
  EXPECT_TRUE(kept.BitSet(800));
  EXPECT_EQ(kept.TotalBitsSet(), 769);

  // Operations on many bits leave no stale leaf behind.
  kept.ClearBits();
  EXPECT_FALSE(kept.BitSet(800));
  kept.SetBit(801);
  EXPECT_EQ(kept.TotalBitsSet(), 1);
  kept.ClearBit(801);
  kept.SetBitCount(300);
  kept.SetBit(3);
  kept.NotBits();
  EXPECT_FALSE(kept.BitSet(3));
  EXPECT_TRUE(kept.BitSet(4));
  kept.SetBit(3);
  EXPECT_EQ(kept.TotalBitsSet(), 300);
  kept.Assign(locks);
  EXPECT_FALSE(kept.BitSet(4));
  kept.SetBit(4);
  EXPECT_EQ(kept.TotalBitsSet(), 1);
}

TEST(SparseBitmap, SearchesAfterTheLeafOfTheLastFindChanges) {
  for (bool minimal : {true, false}) {
    SCOPED_TRACE(minimal);
    TVARNEXSparseBitmap bits(minimal), none(minimal);
    bits.SetBitCount(100000);
    none.SetBitCount(100000);
    // The bit found from n, 0 for none.
    auto next = [&](int32_t n) { return bits.NextBitSet(n) ? n : 0; };
    auto prior = [&](int32_t n) { return bits.PriorBitSet(n) ? n : 0; };
    for (int32_t b : {1, 2, 3, 300, 70000}) bits.SetBit(b);
    EXPECT_EQ(next(0), 1);
    EXPECT_EQ(next(1), 2);
    EXPECT_TRUE(bits.BitSet(3));
    EXPECT_FALSE(bits.BitSet(4));
    // The leaf of the last find empties (and leaves the tree when minimal).
    for (int32_t b : {1, 2, 3}) bits.ClearBit(b);
    EXPECT_FALSE(bits.BitSet(3));
    EXPECT_EQ(next(0), 300);
    EXPECT_EQ(prior(256), 0);
    bits.SetBit(200);
    EXPECT_EQ(prior(299), 200);
    EXPECT_EQ(next(300), 70000);
    // Bits set near the last find after it are found.
    bits.SetBit(70001);
    bits.SetBit(69999);
    EXPECT_EQ(next(70000), 70001);
    EXPECT_EQ(prior(70001), 70000);
    EXPECT_EQ(prior(70000), 69999);
    // Operations on many bits.
    bits.AndBits(none);
    // none holds no bits, so AND empties the set. The search starts next to the old finds, where a
    // leaf left over would still show 69999 or 70000.
    EXPECT_EQ(next(69998), 0);
    bits.SetBit(69990);
    EXPECT_EQ(prior(70010), 69990);
    bits.Assign(none);
    EXPECT_EQ(next(69980), 0);
  }
  // A tree of one leaf.
  TVARNEXSparseBitmap leaf(true, 3);
  leaf.SetBitCount(1000);
  leaf.SetBit(5);
  int32_t n = 0;
  ASSERT_TRUE(leaf.NextBitSet(n));
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(leaf.BitSet(5));
  leaf.ClearBit(5);
  n = 0;
  EXPECT_FALSE(leaf.NextBitSet(n));
}

// Raises a shared counter when built and lowers it when destroyed, so alive is the number of
// objects not yet freed. The counter must outlive them, since they hold a reference to it.
struct Counted : TVARNEXBaseObject {
  explicit Counted(int& alive) : alive(alive) { ++alive; }
  ~Counted() override { --alive; }
  int& alive;
};

TEST(SparseBitmap, StoredObjects) {
  int alive = 0;
  {
    TVARNEXSparseBitmap bits;
    bits.SetBitCount(100000);
    auto* a = new Counted(alive);
    auto* b = new Counted(alive);
    bits.SetBit(10, a);
    bits.SetBit(99999, b);
    TVARNEXBaseObject* found = nullptr;
    EXPECT_TRUE(bits.BitSet(99999, found));
    EXPECT_EQ(found, b);
    int32_t n = 10;
    EXPECT_TRUE(bits.NextBitSet(n, found));
    EXPECT_EQ(n, 99999);
    EXPECT_EQ(found, b);
    n = 99999;
    EXPECT_TRUE(bits.PriorBitSet(n, found));
    EXPECT_EQ(found, a);
    {
      TVARNEXSparseBitmap copy;
      copy.Assign(bits);  // shares, never frees
    }
    EXPECT_EQ(alive, 2);
    // false takes the bit out but leaves the object to the caller, who deletes it below; true,
    // used for 99999, has the bitmap delete it.
    bits.ClearBit(10, false);
    EXPECT_EQ(alive, 2);
    delete a;
    bits.ClearBit(99999, true);
    EXPECT_EQ(alive, 0);
    bits.SetBit(5, new Counted(alive));
  }
  EXPECT_EQ(alive, 0);  // freed with the bitmap
}

// Thousands of random operations against a std::set model.
TEST(SparseBitmap, AgreesWithASetModel) {
  for (bool minimal : {true, false}) {
    SCOPED_TRACE(minimal);
    std::mt19937 rng(minimal ? 11 : 12);
    const int32_t bitCount = 5000000;
    TVARNEXSparseBitmap bits(minimal), other(minimal);
    bits.SetBitCount(bitCount);
    other.SetBitCount(bitCount);
    std::set<int32_t> model, otherModel;
    // Clustered numbers hit shared leaves and node edges.
    auto pick = [&] {
      // The casts make the arithmetic signed: rng() is unsigned, and 0 - 300 would wrap to a huge
      // number instead of landing below the node edge. The highest result is 19 * 65536 + 512 +
      // 299 = 1245995, well under bitCount, so NextBitClear always has a clear bit to find.
      const int32_t base = int32_t(rng() % 20) * 65536 + int32_t(rng() % 3) * 256;
      return std::clamp<int32_t>(base + int32_t(rng() % 600) - 300, 1, bitCount);
    };
    for (int step = 0; step < 6000; ++step) {
      const int32_t b = pick();
      switch (rng() % 10) {
        case 0: case 1: case 2: case 3:
          bits.SetBit(b);
          model.insert(b);
          break;
        case 4: case 5:
          bits.ClearBit(b);
          model.erase(b);
          break;
        case 6:
          other.SetBit(b);
          otherModel.insert(b);
          break;
        case 7: {
          int32_t n = b;
          // upper_bound gives the first number above b, and the element before lower_bound is the
          // last one below it, which matches searches that leave their start out.
          const auto it = model.upper_bound(b);
          ASSERT_EQ(bits.NextBitSet(n), it != model.end()) << b;
          if (it != model.end()) {
            ASSERT_EQ(n, *it);
          }
          n = b;
          const auto below = model.lower_bound(b);
          ASSERT_EQ(bits.PriorBitSet(n), below != model.begin()) << b;
          if (below != model.begin()) {
            ASSERT_EQ(n, *std::prev(below));
          }
          n = b;
          int32_t expected = b + 1;
          while (model.count(expected)) ++expected;
          ASSERT_TRUE(bits.NextBitClear(n));
          ASSERT_EQ(n, expected);
          break;
        }
        case 8: {
          // Bulk operations change much of the state at once, so about one step in 200 gets past
          // this line, some 30 in 6000.
          if (rng() % 20 != 0) break;
          if (rng() % 5 == 0) {
            bits.ClearBits();
            model.clear();
          } else if (rng() % 2) {
            bits.OrBits(other);
            model.insert(otherModel.begin(), otherModel.end());
          } else {
            bits.AndBits(other);
            std::set<int32_t> both;
            for (int32_t v : model)
              if (otherModel.count(v)) both.insert(v);
            model.swap(both);
          }
          break;
        }
        default:
          ASSERT_EQ(bits.BitSet(b), model.count(b) == 1) << b;
          break;
      }
    }
    ASSERT_EQ(bits.TotalBitsSet(), int64_t(model.size()));
    std::vector<int32_t> walked;
    for (int32_t n = 0; bits.NextBitSet(n);) walked.push_back(n);
    EXPECT_EQ(walked, std::vector<int32_t>(model.begin(), model.end()));
  }
}

}  // namespace
}  // namespace varnex
