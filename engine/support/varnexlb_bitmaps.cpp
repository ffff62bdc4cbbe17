/*
 * Implements a dense bitmap of 32-bit words and a sparse bitmap built as a tree of nodes, each
 * with a dense bitmap of its own. In a leaf a bit is a member of the set; in an inner node bit k
 * says that child k holds members. Positions are 1-based and are made relative to the child at
 * each step down, while results are shifted back on the way up. Clearing reports emptiness upwards
 * so that parents can drop children. The outer sparse class adds the bit count and two remembered
 * leaves, one from setting bits and one from searches, that spare repeated descents; bulk changes
 * call ForgetLeaf before touching the tree.
 */
#include "engine/support/varnexlb_bitmaps.h"

#include <algorithm>
#include <bit>

#include "engine/support/varnexlb_os.h"

namespace varnex {

namespace {

// Dense capacity grows in steps of 8 words, node arrays in steps of 32 entries.
constexpr int64_t kWordStep = 8;
// Child and object arrays reach only as far as the highest index used: asking for child 33 makes
// 64 slots, so readers must check the array size first.
constexpr int64_t kSlotStep = 32;
constexpr int32_t kNodeBits = 256;

}  // namespace

// ---- TVARNEXBitmap ---------------------------------------------------------------------

void TVARNEXBitmap::SetBitCount(int32_t bitCount) {
  // A negative count is treated as an empty bitmap. As an example, 40 bits on a new bitmap give 64
  // allocated bits, 2 words, a capacity of 8 words and 8 edge bits.
  bitCount = std::max(bitCount, 0);
  const int64_t allocated = RoundUpToMultiple(bitCount, 32);
  const auto words = int32_t(allocated / 32);
  // Capacity grows here but is not given back, so shrinking and regrowing within it needs no
  // allocation.
  if (words > FCapacity) {
    FCapacity = int32_t(RoundUpToMultiple(words, kWordStep));
    FBitmap.resize(size_t(FCapacity), 0);
  }
  // Words dropped by shrinking are zeroed, so growing again yields clear bits.
  for (int32_t w = words; w < FWordCount; ++w) FBitmap[size_t(w)] = 0;
  FWordCount = words;
  FBitCount = bitCount;
  // A count close to INT32_MAX rounds up to 2^31, which an int32_t cannot hold, hence the cap.
  FAllocatedBitCount = int32_t(std::min<int64_t>(allocated, INT32_MAX));
  FEdgeBitCount = bitCount % 32;
  // Bits past the count in the last word must stay zero, since TotalBitsSet counts whole words
  // without looking at the bit count.
  if (FWordCount > 0) FBitmap[size_t(FWordCount - 1)] &= EdgeMask();
}

int32_t TVARNEXBitmap::TotalBitsSet() const {
  int32_t total = 0;
  for (int32_t w = 0; w < FWordCount; ++w) {
    const uint32_t word = FBitmap[size_t(w)];
    // Full and empty words are settled by a comparison; only mixed words need a population count.
    if (word == ~0u) {
      total += 32;
    } else if (word != 0) {
      total += std::popcount(word);
    }
  }
  return total;
}

namespace {

// Forward scan over words for a set bit (invert = false) or a clear one (invert = true),
// starting at 1-based bit `from`; 0 when none up to bitCount.
int32_t ScanForward(const std::vector<uint32_t>& words, int32_t wordCount, int32_t bitCount,
                    int64_t from, bool invert) {
  // Starting points below the first bit are moved up to it, so callers may pass n + 1 for any n.
  if (from < 1) from = 1;
  if (from > bitCount) return 0;
  int32_t w = int32_t((from - 1) >> 5);
  // Bits below the start are masked off. For from = 35, w is 1 and the mask is ~0u << 2, so
  // position 35 is the first candidate.
  uint32_t word = (invert ? ~words[size_t(w)] : words[size_t(w)]) & (~0u << ((from - 1) & 31));
  for (;;) {
    if (word != 0) {
      const int64_t bit = int64_t(w) * 32 + std::countr_zero(word) + 1;
      // When inverted, the unused bits of the last word look like hits, so a position past
      // bitCount means there is none. No later word could hold a valid one.
      return bit <= bitCount ? int32_t(bit) : 0;
    }
    if (++w >= wordCount) return 0;
    word = invert ? ~words[size_t(w)] : words[size_t(w)];
  }
}

int32_t ScanBackward(const std::vector<uint32_t>& words, int32_t bitCount, int64_t from,
                     bool invert) {
  // Clamping the start keeps unused bits of the last word out of the scan, so the result needs no
  // check against bitCount as the forward scan does.
  if (from > bitCount) from = bitCount;
  if (from < 1) return 0;
  int32_t w = int32_t((from - 1) >> 5);
  const int shift = int((from - 1) & 31);
  // Keeps bits 0 to shift. For from = 35 the shift is 2 and the mask (2 << 2) - 1 = 7, leaving
  // positions 33 to 35.
  const uint32_t keep = shift == 31 ? ~0u : (2u << shift) - 1;
  uint32_t word = (invert ? ~words[size_t(w)] : words[size_t(w)]) & keep;
  for (;;) {
    // With w = 1 and word = 5, 29 leading zeros give bit 2 and so position 32 + 2 + 1 = 35.
    if (word != 0) return w * 32 + (31 - std::countl_zero(word)) + 1;
    if (--w < 0) return 0;
    word = invert ? ~words[size_t(w)] : words[size_t(w)];
  }
}

}  // namespace

// Looks strictly after n, so 0 starts at the first bit and passing the result back in walks the
// set. On failure n keeps its value; the 64-bit sum keeps n = INT32_MAX from overflowing.
bool TVARNEXBitmap::NextBitSet(int32_t& n) const {
  const int32_t bit = ScanForward(FBitmap, FWordCount, FBitCount, int64_t(n) + 1, false);
  if (bit == 0) return false;
  n = bit;
  return true;
}

bool TVARNEXBitmap::NextBitClear(int32_t& n) const {
  const int32_t bit = ScanForward(FBitmap, FWordCount, FBitCount, int64_t(n) + 1, true);
  if (bit == 0) return false;
  n = bit;
  return true;
}

// Looks strictly before n. A value past the end is clamped by the scan, so bit count + 1 starts at
// the last bit.
bool TVARNEXBitmap::PriorBitSet(int32_t& n) const {
  const int32_t bit = ScanBackward(FBitmap, FBitCount, int64_t(n) - 1, false);
  if (bit == 0) return false;
  n = bit;
  return true;
}

bool TVARNEXBitmap::PriorBitClear(int32_t& n) const {
  const int32_t bit = ScanBackward(FBitmap, FBitCount, int64_t(n) - 1, true);
  if (bit == 0) return false;
  n = bit;
  return true;
}

// Adds to the caller's count instead of resetting it, so a walk can go on from leaf to leaf. The
// limit is tested after each step, so count should come in below maxBits. Returns whether any bit
// was visited, with n on the last one.
bool TVARNEXBitmap::NextBitsSet(int32_t& n, int32_t& count, int32_t maxBits) const {
  bool walked = false;
  while (NextBitSet(n)) {
    walked = true;
    if (++count >= maxBits) return true;
  }
  return walked;
}

bool TVARNEXBitmap::PriorBitsSet(int32_t& n, int32_t& count, int32_t maxBits) const {
  bool walked = false;
  while (PriorBitSet(n)) {
    walked = true;
    if (++count >= maxBits) return true;
  }
  return walked;
}

template <class Op>
void TVARNEXBitmap::Combine(const TVARNEXBitmap& source, Op op) {
  // Where the source has fewer words it reads as zeros: AND clears the rest, while OR and XOR
  // leave it as it was. Extra source words are ignored.
  const int32_t words = std::min(FWordCount, source.FWordCount);
  for (int32_t w = 0; w < words; ++w)
    FBitmap[size_t(w)] = op(FBitmap[size_t(w)], source.FBitmap[size_t(w)]);
  for (int32_t w = words; w < FWordCount; ++w) FBitmap[size_t(w)] = op(FBitmap[size_t(w)], 0u);
  // Complementing or filling whole words also turns on the unused bits of the last one, so they
  // are cut off again here.
  if (FWordCount > 0) FBitmap[size_t(FWordCount - 1)] &= EdgeMask();
}

void TVARNEXBitmap::AndBits(const TVARNEXBitmap& source) {
  Combine(source, [](uint32_t a, uint32_t b) { return a & b; });
}

void TVARNEXBitmap::OrBits(const TVARNEXBitmap& source) {
  Combine(source, [](uint32_t a, uint32_t b) { return a | b; });
}

void TVARNEXBitmap::XorBits(const TVARNEXBitmap& source) {
  Combine(source, [](uint32_t a, uint32_t b) { return a ^ b; });
}

void TVARNEXBitmap::NotBits() {
  // Passing itself as source makes the word counts agree; the operation ignores the second
  // operand.
  Combine(*this, [](uint32_t a, uint32_t) { return ~a; });
}

void TVARNEXBitmap::ClearBits() {
  // Words beyond the count are already zero, because SetBitCount clears those it drops.
  std::fill(FBitmap.begin(), FBitmap.begin() + FWordCount, 0u);
}

void TVARNEXBitmap::SetBits() {
  Combine(*this, [](uint32_t, uint32_t) { return ~0u; });
}

void TVARNEXBitmap::Assign(const TVARNEXBitmap& source) {
  if (&source == this) return;
  // Sizing first makes room for the copy. Only the words in use are copied, as the two capacities
  // may differ.
  SetBitCount(source.FBitCount);
  std::copy(source.FBitmap.begin(), source.FBitmap.begin() + FWordCount, FBitmap.begin());
}

// ---- TVARNEXSparseBitmapNode -----------------------------------------------------------

TVARNEXSparseBitmapNode::TVARNEXSparseBitmapNode(int level, TVARNEXSparseBitmapNode* upperNode,
                                                 bool minimal, bool ownsObjects)
    : FLevel(std::clamp(level, 0, 3)),
      FUpperNode(upperNode),
      FMinimal(minimal),
      FOwnsObjects(ownsObjects) {}

// Child nodes go with their unique_ptrs, but stored objects are raw pointers and have to be freed
// by hand, which FreeObject does only for an owning node.
TVARNEXSparseBitmapNode::~TVARNEXSparseBitmapNode() { FreeObjects(); }

TVARNEXSparseBitmapNode* TVARNEXSparseBitmapNode::Node(int k) const {
  return k >= 1 && size_t(k) <= FNodes.size() ? FNodes[size_t(k - 1)].get() : nullptr;
}

// Takes k from 1 upwards. Without create the result is null for a missing slot as well as for an
// empty one.
TVARNEXSparseBitmapNode* TVARNEXSparseBitmapNode::Child(int k, bool create) {
  if (size_t(k) > FNodes.size()) {
    if (!create) return nullptr;
    FNodes.resize(size_t(RoundUpToMultiple(k, kSlotStep)));
  }
  auto& slot = FNodes[size_t(k - 1)];
  if (!slot && create) {
    // A spare child was emptied by RemoveChild and was made by this same node, so its level and
    // parent still fit. Its ownership flag is set again because Assign can switch it off in a
    // leaf.
    if (FSpare) {
      slot = std::move(FSpare);
      slot->FOwnsObjects = FOwnsObjects;
    } else {
      slot = std::make_unique<TVARNEXSparseBitmapNode>(FLevel + 1, this, FMinimal, FOwnsObjects);
    }
  }
  return slot.get();
}

void TVARNEXSparseBitmapNode::RemoveChild(int k) {
  FBitmap.ClearBit(k);
  if (size_t(k) > FNodes.size() || !FNodes[size_t(k - 1)]) return;
  // A node without bits holds no bits, children or objects below it either.
  TVARNEXSparseBitmapNode& child = *FNodes[size_t(k - 1)];
  // The child may still be full, for instance when AndBits finds no counterpart in the source. It
  // has to be emptied before being kept, or its old bits would come back with its reuse. A
  // non-minimal node leaves it in its slot.
  if (!child.Empty()) child.ClearBits();
  // Out of the tree and kept for the next child this node makes.
  if (FMinimal) FSpare = std::move(FNodes[size_t(k - 1)]);
}

// Counts the nodes below this one, including cleared children still in their slots, but neither
// the node itself nor a spare.
int64_t TVARNEXSparseBitmapNode::AllocatedNodeCount() const {
  int64_t total = 0;
  for (const auto& child : FNodes)
    if (child) total += 1 + child->AllocatedNodeCount();
  return total;
}

TVARNEXBaseObject* TVARNEXSparseBitmapNode::ObjectAt(int64_t n) const {
  return size_t(n) <= FObjects.size() ? FObjects[size_t(n - 1)] : nullptr;
}

void TVARNEXSparseBitmapNode::SetObject(int64_t n, TVARNEXBaseObject* object) {
  if (size_t(n) > FObjects.size()) FObjects.resize(size_t(RoundUpToMultiple(n, kSlotStep)), nullptr);
  TVARNEXBaseObject*& slot = FObjects[size_t(n - 1)];
  // Storing the same pointer again must not delete it; a different object replaces the old one,
  // which an owning node deletes.
  if (slot != object && FOwnsObjects) delete slot;
  slot = object;
}

void TVARNEXSparseBitmapNode::FreeObject(int64_t n) {
  if (size_t(n) > FObjects.size()) return;
  TVARNEXBaseObject* object = FObjects[size_t(n - 1)];
  // The slot is emptied before the delete, so freeing the same position again does nothing. A node
  // that does not own its objects merely forgets the pointer.
  FObjects[size_t(n - 1)] = nullptr;
  if (FOwnsObjects) delete object;
}

void TVARNEXSparseBitmapNode::FreeObjects() {
  for (int64_t n = 1; n <= int64_t(FObjects.size()); ++n) FreeObject(n);
}

bool TVARNEXSparseBitmapNode::BitSet(int64_t n) const {
  TVARNEXBaseObject* ignored;
  return BitSet(n, ignored);
}

bool TVARNEXSparseBitmapNode::BitSet(int64_t n, TVARNEXBaseObject*& object) const {
  // Set up front so that object is null on every path that returns false; a set bit without an
  // object gives null too.
  object = nullptr;
  if (n < 1 || n > Span()) return false;
  if (IsLeaf()) {
    if (!FBitmap.BitSet(int32_t(n))) return false;
    object = ObjectAt(n);
    return true;
  }
  const int64_t cs = ChildSpan();
  const int k = ChildIndex(n);
  if (!FBitmap.BitSet(k)) return false;
  const TVARNEXSparseBitmapNode* child = Node(k);
  // Just above the leaves, where a child spans 256 positions, position 300 is position 44 of child
  // 2: 300 - 1 * 256.
  return child != nullptr && child->BitSet(n - (k - 1) * cs, object);
}

// Returns the leaf that took the bit, which the outer class remembers, or null when n lies outside
// the span. Without storeObject an object already stored at n stays there.
TVARNEXSparseBitmapNode* TVARNEXSparseBitmapNode::SetBit(int64_t n, TVARNEXBaseObject* object, bool storeObject) {
  if (n < 1 || n > Span()) return nullptr;
  if (IsLeaf()) {
    FBitmap.SetBit(int32_t(n));
    if (storeObject) SetObject(n, object);
    return this;
  }
  const int64_t cs = ChildSpan();
  const int k = ChildIndex(n);
  // Own bits are set on the way down. The range check above already covers the child's position,
  // so the descent cannot fail halfway and leave a marked but empty child.
  FBitmap.SetBit(k);
  return Child(k, true)->SetBit(n - (k - 1) * cs, object, storeObject);
}

// True means this node holds no bits afterwards, which tells the parent to drop it. The check then
// repeats one level up, so a chain of emptied nodes goes in one call.
bool TVARNEXSparseBitmapNode::ClearBit(int64_t n, bool freeStoredObject) {
  if (n < 1 || n > Span()) return false;
  if (IsLeaf()) {
    FBitmap.ClearBit(int32_t(n));
    if (freeStoredObject) {
      FreeObject(n);
    } else if (size_t(n) <= FObjects.size()) {
      // Only the pointer is dropped here; the object lives on and is the caller's to look after.
      FObjects[size_t(n - 1)] = nullptr;
    }
    return Empty();
  }
  const int64_t cs = ChildSpan();
  const int k = ChildIndex(n);
  if (!FBitmap.BitSet(k)) return false;
  TVARNEXSparseBitmapNode* child = Node(k);
  if (child != nullptr && child->ClearBit(n - (k - 1) * cs, freeStoredObject)) {
    RemoveChild(k);
    return Empty();
  }
  return false;
}

// Descends by slots without testing the bits, so in a non-minimal tree it can return a leaf that
// has been cleared. A missing child on the way gives null.
const TVARNEXSparseBitmapNode* TVARNEXSparseBitmapNode::LeafAt(int64_t n) const {
  if (n < 1 || n > Span()) return nullptr;
  const TVARNEXSparseBitmapNode* node = this;
  while (node && !node->IsLeaf()) {
    const int k = node->ChildIndex(n);
    n -= int64_t(k - 1) * node->ChildSpan();
    node = node->Node(k);
  }
  return node;
}

int64_t TVARNEXSparseBitmapNode::TotalBitsSet() const {
  if (IsLeaf()) return FBitmap.TotalBitsSet();
  int64_t total = 0;
  int32_t k = 0;
  // Only children whose bit is set are entered, which skips the cleared ones a non-minimal node
  // keeps.
  while (FBitmap.NextBitSet(k))
    if (const auto* child = Node(k)) total += child->TotalBitsSet();
  return total;
}

template <bool Forward>
bool TVARNEXSparseBitmapNode::Search(int64_t& n, TVARNEXBaseObject** object) const {
  // A position of 0 means starting outside the node: before its first bit going forward, after its
  // last going backward. Real positions start at 1, so 0 is free for this. For the backward case
  // the leaf search starts from 257, making 256 the first bit tried.
  if (IsLeaf()) {
    int32_t m = int32_t(n);
    if (!Forward && m == 0) m = kNodeBits + 1;
    if (!(Forward ? FBitmap.NextBitSet(m) : FBitmap.PriorBitSet(m))) return false;
    n = m;
    if (object) *object = ObjectAt(m);
    return true;
  }
  const int64_t cs = ChildSpan();
  int32_t k = n == 0 ? (Forward ? 1 : kNodeBits) : ChildIndex(n);
  // Only the starting child is entered partway. With children of 256, n = 300 enters child 2 at
  // 44, and a hit at 50 comes back as 256 + 50 = 306.
  int64_t rel = n == 0 ? 0 : n - (k - 1) * cs;
  for (;;) {
    if (FBitmap.BitSet(k)) {
      int64_t r = rel;
      const auto* child = Node(k);
      if (child && child->Search<Forward>(r, object)) {
        n = r + (k - 1) * cs;
        return true;
      }
    }
    if (!(Forward ? FBitmap.NextBitSet(k) : FBitmap.PriorBitSet(k))) return false;
    // Later children are searched from their near edge. On failure n is left alone.
    rel = 0;
  }
}

template <bool Forward>
bool TVARNEXSparseBitmapNode::SearchClear(int64_t& n) const {
  if (IsLeaf()) {
    int32_t m = int32_t(n);
    if (!Forward && m == 0) m = kNodeBits + 1;
    if (!(Forward ? FBitmap.NextBitClear(m) : FBitmap.PriorBitClear(m))) return false;
    n = m;
    return true;
  }
  const int64_t cs = ChildSpan();
  // Unlike the search for set bits, this one steps through every child: a clear position can lie
  // in an absent child or in a partly filled one, and own bits do not tell a full child from a
  // partial one.
  int32_t k = n == 0 ? (Forward ? 1 : ChildCount()) : ChildIndex(n);
  int64_t rel = n == 0 ? 0 : n - (k - 1) * cs;
  for (;;) {
    if (!FBitmap.BitSet(k)) {
      // An empty child: every position in it is clear.
      const int64_t r = Forward ? rel + 1 : (rel == 0 ? cs : rel - 1);
      // The neighbour may fall outside this child: going backward from rel = 1 gives 0, and going
      // forward from rel = cs gives cs + 1. Both move on to the next child.
      if (r >= 1 && r <= cs) {
        n = r + (k - 1) * cs;
        return true;
      }
    } else if (const auto* child = Node(k)) {
      int64_t r = rel;
      if (child->SearchClear<Forward>(r)) {
        n = r + (k - 1) * cs;
        return true;
      }
    }
    k += Forward ? 1 : -1;
    if (k < 1 || k > ChildCount()) return false;
    rel = 0;
  }
}

template <bool Forward>
bool TVARNEXSparseBitmapNode::Walk(int64_t& n, int32_t& count, int32_t maxBits) const {
  if (IsLeaf()) {
    int32_t m = int32_t(n);
    if (!Forward && m == 0) m = kNodeBits + 1;
    const int32_t before = count;
    if (Forward) {
      FBitmap.NextBitsSet(m, count, maxBits);
    } else {
      FBitmap.PriorBitsSet(m, count, maxBits);
    }
    // The caller's position moves only when this leaf contributed a bit, so an empty remainder
    // leaves it where it was.
    if (count > before) n = m;
    // True means the limit is reached, not that bits were found; the levels above stop on it.
    return count >= maxBits;
  }
  const int64_t cs = ChildSpan();
  int32_t k = n == 0 ? (Forward ? 1 : kNodeBits) : ChildIndex(n);
  int64_t rel = n == 0 ? 0 : n - (k - 1) * cs;
  bool walked = false;
  int64_t last = 0;
  for (;;) {
    if (FBitmap.BitSet(k)) {
      if (const auto* child = Node(k)) {
        int64_t r = rel;
        const int32_t before = count;
        const bool done = child->Walk<Forward>(r, count, maxBits);
        if (count > before) {
          walked = true;
          last = r + (k - 1) * cs;
        }
        if (done) {
          // With count below maxBits on entry, reaching the limit means this child added a bit, so
          // last is already set.
          n = last;
          return true;
        }
      }
    }
    if (!(Forward ? FBitmap.NextBitSet(k) : FBitmap.PriorBitSet(k))) break;
    rel = 0;
  }
  // The bits ran out before the limit, yet n still moves to the last one visited, so the caller
  // can use what was counted.
  if (walked) n = last;
  return false;
}

bool TVARNEXSparseBitmapNode::NextBitSet(int64_t& n, TVARNEXBaseObject** object) const {
  return Search<true>(n, object);
}

bool TVARNEXSparseBitmapNode::PriorBitSet(int64_t& n, TVARNEXBaseObject** object) const {
  return Search<false>(n, object);
}

bool TVARNEXSparseBitmapNode::NextBitClear(int64_t& n) const { return SearchClear<true>(n); }
bool TVARNEXSparseBitmapNode::PriorBitClear(int64_t& n) const { return SearchClear<false>(n); }

bool TVARNEXSparseBitmapNode::NextBitsSet(int64_t& n, int32_t& count, int32_t maxBits) const {
  return Walk<true>(n, count, maxBits);
}

bool TVARNEXSparseBitmapNode::PriorBitsSet(int64_t& n, int32_t& count, int32_t maxBits) const {
  return Walk<false>(n, count, maxBits);
}

// Runs leafOp(range) at a leaf, or childOp(k, childRange) for the children 1..kLast of an
// inner node, kLast being the child that holds the range's last bit; own bit k then follows
// what childOp reports (true: child k is non-empty).
template <class LeafOp, class ChildOp>
void TVARNEXSparseBitmapNode::ForRange(int64_t range, LeafOp leafOp, ChildOp childOp) {
  range = std::min(range, Span());
  if (range < 1) return;
  if (IsLeaf()) {
    // Cut the bitmap to the range so bits above it end cleared, then restore the size.
    FBitmap.SetBitCount(int32_t(range));
    leafOp(int32_t(range));
    FBitmap.SetBitCount(kNodeBits);
    // Objects of bits that were cleared go with them.
    for (int64_t b = 1; b <= int64_t(FObjects.size()); ++b)
      if (FObjects[size_t(b - 1)] && !FBitmap.BitSet(int32_t(b))) FreeObject(b);
    return;
  }
  const int64_t cs = ChildSpan();
  // Rounded up, so a partly covered child is included. A range of 600 over children of 256 gives 3
  // children with ranges 256, 256 and 88.
  const int kLast = int((range + cs - 1) / cs);
  for (int k = 1; k <= kLast; ++k) {
    const int64_t childRange = k < kLast ? cs : range - (kLast - 1) * cs;
    // childOp runs before own bit k changes, because the callers read that bit to tell a live
    // child from a cleared one that was kept.
    if (childOp(k, childRange)) {
      FBitmap.SetBit(k);
    } else {
      RemoveChild(k);
    }
  }
}

namespace {

// The source leaf's bits cut to the range (an empty source gives no bits).
void CutLeafBits(const TVARNEXBitmap* source, int32_t range, TVARNEXBitmap& cut) {
  if (source == nullptr) {
    cut.SetBitCount(range);
    return;
  }
  // Works on a copy because the source must keep the bits beyond the range.
  cut.Assign(*source);
  cut.SetBitCount(range);
}

}  // namespace

void TVARNEXSparseBitmapNode::AndBits(const TVARNEXSparseBitmapNode* source, int64_t range) {
  // Children are paired by index, so both nodes must be on the same level. A null source counts as
  // empty.
  ForRange(
      range,
      [&](int32_t r) {
        TVARNEXBitmap cut;
        CutLeafBits(source ? &source->FBitmap : nullptr, r, cut);
        FBitmap.AndBits(cut);
      },
      [&](int k, int64_t childRange) {
        TVARNEXSparseBitmapNode* own = FBitmap.BitSet(k) ? Node(k) : nullptr;
        // Returning false makes ForRange drop the child with all its bits and objects, so a side
        // that is missing needs no descent.
        if (own == nullptr) return false;
        const TVARNEXSparseBitmapNode* other =
            source && source->FBitmap.BitSet(k) ? source->Node(k) : nullptr;
        if (other == nullptr) return false;
        own->AndBits(other, childRange);
        return !own->Empty();
      });
}

void TVARNEXSparseBitmapNode::OrBits(const TVARNEXSparseBitmapNode* source, int64_t range) {
  ForRange(
      range,
      [&](int32_t r) {
        TVARNEXBitmap cut;
        CutLeafBits(source ? &source->FBitmap : nullptr, r, cut);
        FBitmap.OrBits(cut);
      },
      [&](int k, int64_t childRange) {
        const TVARNEXSparseBitmapNode* other =
            source && source->FBitmap.BitSet(k) ? source->Node(k) : nullptr;
        // Nothing to add, so own bit k keeps its state and the subtree is not visited.
        if (other == nullptr) return FBitmap.BitSet(k);
        TVARNEXSparseBitmapNode* own = Child(k, true);
        own->OrBits(other, childRange);
        return !own->Empty();
      });
}

void TVARNEXSparseBitmapNode::NotBits(int64_t range) {
  ForRange(
      range, [&](int32_t) { FBitmap.NotBits(); },
      [&](int k, int64_t childRange) {
        // An absent child is all clear and so becomes full, which is why it is created. In turn a
        // full child ends empty and is removed.
        TVARNEXSparseBitmapNode* own = Child(k, true);
        if (!FBitmap.BitSet(k)) own->ClearBits();  // a kept, cleared child of a non-minimal set
        own->NotBits(childRange);
        return !own->Empty();
      });
}

void TVARNEXSparseBitmapNode::SetBits(int64_t range) {
  ForRange(
      range, [&](int32_t) { FBitmap.SetBits(); },
      [&](int k, int64_t childRange) {
        // Every node in the range gets allocated: 1,000,000 bits take 3907 leaves of 256.
        Child(k, true)->SetBits(childRange);
        return true;
      });
}

void TVARNEXSparseBitmapNode::ClearBits() {
  if (IsLeaf()) {
    FreeObjects();
  } else if (FMinimal) {
    // A minimal node holds a child only while the child's bit is set.
    for (int32_t k = 0; FBitmap.NextBitSet(k);)
      if (size_t(k) <= FNodes.size()) FNodes[size_t(k - 1)].reset();
  } else {
    // A non-minimal node keeps its children allocated and clears each in turn, ready for reuse.
    for (auto& child : FNodes)
      if (child) child->ClearBits();
  }
  // Comes last, since the minimal branch finds its children through these bits.
  FBitmap.ClearBits();
}

void TVARNEXSparseBitmapNode::Assign(const TVARNEXSparseBitmapNode& source) {
  if (&source == this) return;
  // Old objects are released before the array is overwritten, while the ownership flag still
  // describes them. The source must be on the same level, as its bitmap and slots are taken over
  // one to one.
  FreeObjects();
  FNodes.clear();
  FBitmap.Assign(source.FBitmap);
  if (IsLeaf()) {
    FObjects = source.FObjects;
    // Shared references: the source keeps freeing them.
    if (std::any_of(FObjects.begin(), FObjects.end(), [](auto* o) { return o != nullptr; }))
      FOwnsObjects = false;
    return;
  }
  FNodes.resize(source.FNodes.size());
  for (size_t i = 0; i < source.FNodes.size(); ++i) {
    // A cleared child kept by a non-minimal source is not copied into a minimal tree.
    if (!source.FNodes[i] || (FMinimal && !source.FBitmap.BitSet(int32_t(i + 1)))) continue;
    FNodes[i] = std::make_unique<TVARNEXSparseBitmapNode>(FLevel + 1, this, FMinimal, FOwnsObjects);
    FNodes[i]->Assign(*source.FNodes[i]);
  }
}

// ---- TVARNEXSparseBitmap ---------------------------------------------------------------

TVARNEXSparseBitmap::TVARNEXSparseBitmap(bool minimal, int initialLevel, bool ownsObjects)
    : FRootNode(std::make_unique<TVARNEXSparseBitmapNode>(initialLevel, nullptr, minimal,
                                                          ownsObjects)) {}

void TVARNEXSparseBitmap::CacheLeaf(TVARNEXSparseBitmapNode* leaf, int32_t n) {
  FLeaf = leaf;
  // The leaf's first position: n = 300 gives 299 / 256 * 256 + 1 = 257. A failed set remembers no
  // leaf.
  FLeafFirst = leaf ? int32_t((int64_t(n) - 1) / 256 * 256 + 1) : 0;
}

bool TVARNEXSparseBitmap::BitSet(int32_t n) const {
  // The offset turns n into a leaf position: 300 in the leaf starting at 257 is 44. The tree is
  // descended only when neither remembered leaf covers n.
  if (const TVARNEXSparseBitmapNode* leaf = CachedLeaf(n)) return leaf->FBitmap.BitSet(n - FLeafFirst + 1);
  if (const TVARNEXSparseBitmapNode* leaf = FoundLeaf(n)) return leaf->FBitmap.BitSet(n - FFoundLeafFirst + 1);
  return FRootNode->BitSet(n);
}

bool TVARNEXSparseBitmap::BitSet(int32_t n, TVARNEXBaseObject*& object) const {
  if (const TVARNEXSparseBitmapNode* leaf = CachedLeaf(n)) return leaf->BitSet(n - FLeafFirst + 1, object);
  if (const TVARNEXSparseBitmapNode* leaf = FoundLeaf(n)) return leaf->BitSet(n - FFoundLeafFirst + 1, object);
  return FRootNode->BitSet(n, object);
}

void TVARNEXSparseBitmap::SetBit(int32_t n) {
  if (TVARNEXSparseBitmapNode* leaf = CachedLeaf(n)) {
    // Writing to the leaf alone is enough: the descent that remembered it set its parents' bits,
    // and ClearBit forgets the leaf once it is empty.
    leaf->FBitmap.SetBit(n - FLeafFirst + 1);
    return;
  }
  CacheLeaf(FRootNode->SetBit(n), n);
}

void TVARNEXSparseBitmap::SetBit(int32_t n, TVARNEXBaseObject* object) {
  if (TVARNEXSparseBitmapNode* leaf = CachedLeaf(n)) {
    leaf->SetBit(n - FLeafFirst + 1, object, true);
    return;
  }
  CacheLeaf(FRootNode->SetBit(n, object, true), n);
}

void TVARNEXSparseBitmap::ClearBit(int32_t n, bool freeStoredObject) {
  // The search leaf is dropped first, as clearing this bit may take that very leaf out of the
  // tree.
  if (FoundLeaf(n)) FFoundLeaf = nullptr;
  TVARNEXSparseBitmapNode* leaf = CachedLeaf(n);
  if (!leaf) {
    FRootNode->ClearBit(n, freeStoredObject);
    return;
  }
  if (!leaf->ClearBit(n - FLeafFirst + 1, freeStoredObject)) return;
  // The emptied leaf leaves the tree, and so does each parent it leaves empty. Other leaves
  // may go without it; the kept one holds a bit, and so its parents.
  ForgetLeaf();
  for (TVARNEXSparseBitmapNode* node = leaf; node->FUpperNode && node->Empty();) {
    TVARNEXSparseBitmapNode* upper = node->FUpperNode;
    // Works out n's position within upper, relying on spans being powers of two. For a span of
    // 65536, n = 70000 gives (69999 & 65535) + 1 = 4464, which lies in child 18.
    upper->RemoveChild(upper->ChildIndex(((int64_t(n) - 1) & (upper->Span() - 1)) + 1));
    node = upper;
  }
}

namespace {

bool Narrow(int64_t found, int32_t& n) {
  // Tree positions are 64-bit and may pass the int32_t range; such a hit counts as none and leaves
  // n alone.
  if (found > INT32_MAX) return false;
  n = int32_t(found);
  return true;
}

}  // namespace

// Searches the found leaf when the next position in the direction of travel lies in it:
// true with n moved to the bit found there; false when it does not apply or holds no such
// bit, and the caller searches the tree.
bool TVARNEXSparseBitmap::SearchFoundLeaf(int32_t& n, bool forward) const {
  // Tests the neighbour rather than n, so stepping from 256 to 257 can already use the leaf that
  // starts at 257. In that case m becomes 0, which starts the scan at the leaf's first bit.
  if (!FoundLeaf(forward ? int64_t(n) + 1 : int64_t(n) - 1)) return false;
  int32_t m = int32_t(n - int64_t(FFoundLeafFirst) + 1);
  if (!(forward ? FFoundLeaf->FBitmap.NextBitSet(m) : FFoundLeaf->FBitmap.PriorBitSet(m))) return false;
  n = int32_t(int64_t(FFoundLeafFirst) + m - 1);
  return true;
}

void TVARNEXSparseBitmap::KeepFoundLeaf(int32_t n) const {
  // Written even by const searches, so that a loop over neighbouring bits descends the tree about
  // once per leaf.
  FFoundLeaf = FRootNode->LeafAt(n);
  FFoundLeafFirst = int32_t((int64_t(n) - 1) / kNodeBits * kNodeBits + 1);
}

bool TVARNEXSparseBitmap::NextBitSet(int32_t& n) const {
  if (n >= FBitCount) return false;
  if (SearchFoundLeaf(n, true)) return true;
  // A negative start is treated as 0, before the first bit.
  int64_t m = std::max(n, 0);
  if (!(FRootNode->NextBitSet(m) && Narrow(m, n))) return false;
  KeepFoundLeaf(n);
  return true;
}

bool TVARNEXSparseBitmap::NextBitSet(int32_t& n, TVARNEXBaseObject*& object) const {
  if (n >= FBitCount) return false;
  int64_t m = std::max(n, 0);
  // This form goes through the tree each time, and neither uses nor updates the search leaf.
  return FRootNode->NextBitSet(m, &object) && Narrow(m, n);
}

bool TVARNEXSparseBitmap::NextBitClear(int32_t& n) const {
  if (n >= FBitCount) return false;
  int64_t m = std::max(n, 0);
  // Positions past the bit count read as clear in the tree, so a hit there has to be rejected.
  return FRootNode->NextBitClear(m) && m <= FBitCount && Narrow(m, n);
}

bool TVARNEXSparseBitmap::NextBitsSet(int32_t& n, int32_t& count, int32_t maxBits) const {
  if (n >= FBitCount) return false;
  int64_t m = std::max(n, 0);
  const bool done = FRootNode->NextBitsSet(m, count, maxBits);
  // The position and count move even when false is returned; false only says that maxBits was not
  // reached.
  Narrow(m, n);
  return done;
}

bool TVARNEXSparseBitmap::PriorBitSet(int32_t& n) const {
  if (n <= 0) return false;
  if (SearchFoundLeaf(n, false)) return true;
  int64_t m = n;
  if (!(FRootNode->PriorBitSet(m) && Narrow(m, n))) return false;
  KeepFoundLeaf(n);
  return true;
}

bool TVARNEXSparseBitmap::PriorBitSet(int32_t& n, TVARNEXBaseObject*& object) const {
  if (n <= 0) return false;
  int64_t m = n;
  return FRootNode->PriorBitSet(m, &object) && Narrow(m, n);
}

bool TVARNEXSparseBitmap::PriorBitClear(int32_t& n) const {
  if (n <= 0) return false;
  // Starting no higher than the bit count + 1 makes the last valid position the first one
  // examined.
  int64_t m = std::min<int64_t>(n, int64_t(FBitCount) + 1);
  return FRootNode->PriorBitClear(m) && Narrow(m, n);
}

bool TVARNEXSparseBitmap::PriorBitsSet(int32_t& n, int32_t& count, int32_t maxBits) const {
  if (n <= 0) return false;
  int64_t m = n;
  const bool done = FRootNode->PriorBitsSet(m, count, maxBits);
  Narrow(m, n);
  return done;
}

void TVARNEXSparseBitmap::AndBits(const TVARNEXSparseBitmap& source) {
  // Combining can remove or replace nodes, so a remembered leaf pointer must not outlive this
  // point.
  ForgetLeaf();
  FRootNode->AndBits(source.FRootNode.get(), FBitCount);
}

void TVARNEXSparseBitmap::OrBits(const TVARNEXSparseBitmap& source) {
  ForgetLeaf();
  FRootNode->OrBits(source.FRootNode.get(), FBitCount);
}

void TVARNEXSparseBitmap::NotBits() {
  ForgetLeaf();
  // Limiting the range to the bit count keeps positions beyond it clear.
  FRootNode->NotBits(FBitCount);
}

void TVARNEXSparseBitmap::SetBits() {
  ForgetLeaf();
  FRootNode->SetBits(FBitCount);
}

void TVARNEXSparseBitmap::ClearBits() {
  ForgetLeaf();
  FRootNode->ClearBits();
}

void TVARNEXSparseBitmap::Assign(const TVARNEXSparseBitmap& source) {
  if (&source == this) return;
  ForgetLeaf();
  // The size comes from the source along with the bits, since later searches stop at it.
  FBitCount = source.FBitCount;
  FRootNode->Assign(*source.FRootNode);
}

}  // namespace varnex
