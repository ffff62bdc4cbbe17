// Dense and sparse bitmaps: the engine's sets of 1-based record numbers.
//
// Bit numbers are 1-based; position 0 means "before the first bit" in forward searches.
// Neither class locks: the owner serialises access.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/support/varnexlb_base.h"

namespace varnex {

// A dense bitmap of 32-bit words. Bit N lives in word (N - 1) / 32 at bit (N - 1) % 32.
// Invariant: the bits of the last word beyond BitCount are always 0.
class TVARNEXBitmap : public TVARNEXBaseObject {
 public:
  TVARNEXBitmap() = default;
  explicit TVARNEXBitmap(int32_t bitCount) { SetBitCount(bitCount); }

  int32_t BitCount() const { return FBitCount; }
  // Resizes: words gained are zero, bits of the new last word beyond the count are cleared.
  void SetBitCount(int32_t bitCount);

  // REQUIRES: 1 <= n <= BitCount (no range check).
  bool BitSet(int32_t n) const { return (FBitmap[Word(n)] >> Shift(n) & 1u) != 0; }
  void SetBit(int32_t n) { FBitmap[Word(n)] |= 1u << Shift(n); }
  void ClearBit(int32_t n) { FBitmap[Word(n)] &= ~(1u << Shift(n)); }

  int32_t TotalBitsSet() const;
  bool AnyBitSet() const {
    uint32_t any = 0;
    for (int32_t w = 0; w < FWordCount; ++w) any |= FBitmap[size_t(w)];
    return any != 0;
  }

  // The smallest set / clear bit above n (at most BitCount): true and n moved to it, or
  // false with n unchanged.
  bool NextBitSet(int32_t& n) const;
  bool NextBitClear(int32_t& n) const;
  // The largest set / clear bit below n: false when n - 1 < 1 or there is none.
  bool PriorBitSet(int32_t& n) const;
  bool PriorBitClear(int32_t& n) const;
  // Walk over the set bits from n, moving n to each and adding one to count; true as soon
  // as count reaches maxBits; at the end true when this call walked at least one bit.
  bool NextBitsSet(int32_t& n, int32_t& count, int32_t maxBits) const;
  bool PriorBitsSet(int32_t& n, int32_t& count, int32_t maxBits) const;

  // REQUIRES: source has the same BitCount.
  void AndBits(const TVARNEXBitmap& source);
  void OrBits(const TVARNEXBitmap& source);
  void XorBits(const TVARNEXBitmap& source);
  void NotBits();
  void ClearBits();
  void SetBits();
  void Assign(const TVARNEXBitmap& source);

  int32_t Capacity() const { return FCapacity; }  // words allocated, a multiple of 8

 private:
  static int32_t Word(int32_t n) { return (n - 1) >> 5; }
  static int Shift(int32_t n) { return (n - 1) & 31; }
  // Mask of the bits in use in the last word.
  uint32_t EdgeMask() const { return FEdgeBitCount == 0 ? ~0u : (1u << FEdgeBitCount) - 1; }
  template <class Op>
  void Combine(const TVARNEXBitmap& source, Op op);

  std::vector<uint32_t> FBitmap;  // FCapacity words
  int32_t FWordCount = 0;
  int32_t FCapacity = 0;
  int32_t FBitCount = 0;
  int32_t FAllocatedBitCount = 0;
  int32_t FEdgeBitCount = 0;
};

// One node of the sparse tree: level 0 (root) to 3 (leaf). A node of level 0, 1, 2, 3 spans
// 2^31, 2^24, 2^16, 2^8 bit numbers; the root uses children 1-128, the others 1-256. In a
// leaf its 256 bits are the set's bits; in an inner node bit k says child k holds a set bit.
// All positions taken and returned by a node are relative to it (1..span).
class TVARNEXSparseBitmapNode : public TVARNEXBaseObject {
 public:
  TVARNEXSparseBitmapNode(int level, TVARNEXSparseBitmapNode* upperNode, bool minimal,
                          bool ownsObjects);
  ~TVARNEXSparseBitmapNode() override;

  int Level() const { return FLevel; }
  TVARNEXSparseBitmapNode* UpperNode() const { return FUpperNode; }
  // Child k (1-based), nullptr when not allocated.
  TVARNEXSparseBitmapNode* Node(int k) const;
  // Nodes allocated below this one.
  int64_t AllocatedNodeCount() const;
  bool Empty() const { return !FBitmap.AnyBitSet(); }

  bool BitSet(int64_t n) const;
  bool BitSet(int64_t n, TVARNEXBaseObject*& object) const;
  // The leaf that holds the bit, nullptr when n is outside the node.
  TVARNEXSparseBitmapNode* SetBit(int64_t n, TVARNEXBaseObject* object = nullptr, bool storeObject = false);
  // Reports whether this node became empty.
  bool ClearBit(int64_t n, bool freeStoredObject);
  int64_t TotalBitsSet() const;

  // n == 0 starts before the first bit (forward) or after the last (backward).
  bool NextBitSet(int64_t& n, TVARNEXBaseObject** object = nullptr) const;
  bool NextBitClear(int64_t& n) const;
  bool PriorBitSet(int64_t& n, TVARNEXBaseObject** object = nullptr) const;
  bool PriorBitClear(int64_t& n) const;
  bool NextBitsSet(int64_t& n, int32_t& count, int32_t maxBits) const;
  bool PriorBitsSet(int64_t& n, int32_t& count, int32_t maxBits) const;

  // Over the bits 1..range of this node; source may be nullptr (an empty node).
  void AndBits(const TVARNEXSparseBitmapNode* source, int64_t range);
  void OrBits(const TVARNEXSparseBitmapNode* source, int64_t range);
  void NotBits(int64_t range);
  void SetBits(int64_t range);
  // Frees the children when minimal, else keeps them allocated and clears them.
  void ClearBits();
  // A copy of source's tree; stored objects are shared, never freed by the copy.
  void Assign(const TVARNEXSparseBitmapNode& source);

  int64_t Span() const { return FLevel == 0 ? int64_t(1) << 31 : int64_t(1) << (ChildShift() + 8); }

 private:
  friend class TVARNEXSparseBitmap;
  // A child of level 1, 2, 3 spans 2^24, 2^16, 2^8 bit numbers; a leaf's "child" is one bit.
  int ChildShift() const { return 24 - 8 * FLevel; }
  int64_t ChildSpan() const { return int64_t(1) << ChildShift(); }
  // The child (1-based) that holds position n.
  int ChildIndex(int64_t n) const { return int((n - 1) >> ChildShift()) + 1; }
  int ChildCount() const { return FLevel == 0 ? 128 : 256; }
  bool IsLeaf() const { return FLevel == 3; }
  TVARNEXSparseBitmapNode* Child(int k, bool create);
  // Frees (minimal) or clears child k and clears own bit k.
  void RemoveChild(int k);
  void SetObject(int64_t n, TVARNEXBaseObject* object);
  void FreeObject(int64_t n);
  TVARNEXBaseObject* ObjectAt(int64_t n) const;
  void FreeObjects();
  template <bool Forward>
  bool Search(int64_t& n, TVARNEXBaseObject** object) const;
  template <bool Forward>
  bool SearchClear(int64_t& n) const;
  template <bool Forward>
  bool Walk(int64_t& n, int32_t& count, int32_t maxBits) const;
  template <class LeafOp, class ChildOp>
  void ForRange(int64_t range, LeafOp leafOp, ChildOp childOp);
  // The leaf that holds position n, nullptr when n is outside the node or none is allocated.
  const TVARNEXSparseBitmapNode* LeafAt(int64_t n) const;

  int FLevel;
  TVARNEXBitmap FBitmap{256};
  TVARNEXSparseBitmapNode* FUpperNode;
  bool FMinimal;
  bool FOwnsObjects;
  std::vector<std::unique_ptr<TVARNEXSparseBitmapNode>> FNodes;  // child k at k - 1
  std::vector<TVARNEXBaseObject*> FObjects;                       // leaf bit n at n - 1
  // Minimal mode: the last child removed, empty, reused by the next child made here (it is
  // not part of the tree and AllocatedNodeCount leaves it out).
  std::unique_ptr<TVARNEXSparseBitmapNode> FSpare;
};

// A set of up to 2^31 - 1 bit numbers as a fixed 4-level tree of 256-bit nodes.
class TVARNEXSparseBitmap : public TVARNEXBaseObject {
 public:
  // The engine passes level 0 and owning; minimal for lock, record-identifier, block and
  // expression-result sets, non-minimal for sets that are cleared and refilled often.
  explicit TVARNEXSparseBitmap(bool minimal = true, int initialLevel = 0,
                               bool ownsObjects = true);

  int32_t BitCount() const { return FBitCount; }
  void SetBitCount(int32_t bitCount) { FBitCount = bitCount; }
  const TVARNEXSparseBitmapNode& RootNode() const { return *FRootNode; }

  bool BitSet(int32_t n) const;
  bool BitSet(int32_t n, TVARNEXBaseObject*& object) const;
  void SetBit(int32_t n);
  void SetBit(int32_t n, TVARNEXBaseObject* object);  // stores the object at the bit
  void ClearBit(int32_t n, bool freeStoredObject = true);
  int64_t TotalBitsSet() const { return FRootNode->TotalBitsSet(); }

  // Searched only when n < BitCount, else false at once.
  bool NextBitSet(int32_t& n) const;
  bool NextBitSet(int32_t& n, TVARNEXBaseObject*& object) const;
  bool NextBitClear(int32_t& n) const;
  // true only when count reached maxBits; n then stands on the last bit walked.
  bool NextBitsSet(int32_t& n, int32_t& count, int32_t maxBits) const;
  // Searched only when n > 0, else false.
  bool PriorBitSet(int32_t& n) const;
  bool PriorBitSet(int32_t& n, TVARNEXBaseObject*& object) const;
  bool PriorBitClear(int32_t& n) const;
  bool PriorBitsSet(int32_t& n, int32_t& count, int32_t maxBits) const;

  // Over 1..BitCount.
  void AndBits(const TVARNEXSparseBitmap& source);
  void OrBits(const TVARNEXSparseBitmap& source);
  void NotBits();
  void SetBits();
  void ClearBits();
  // BitCount and the whole tree; stored objects are shared, not owned by the copy.
  void Assign(const TVARNEXSparseBitmap& source);

 private:
  // The leaf of the last bit set, so that bits near it need no walk down the tree. It always
  // holds a bit, so every node above it has its bit set; forgotten when a ClearBit empties it
  // and by every operation on many bits.
  // Leaf when it is set and holds position n, its first position being First.
  template <class Node>
  static Node* LeafHolding(Node* Leaf, int32_t First, int64_t n) {
    return Leaf && n >= First && n - First < 256 ? Leaf : nullptr;
  }
  TVARNEXSparseBitmapNode* CachedLeaf(int32_t n) const { return LeafHolding(FLeaf, FLeafFirst, n); }
  void CacheLeaf(TVARNEXSparseBitmapNode* leaf, int32_t n);
  void ForgetLeaf() {
    FLeaf = nullptr;
    FFoundLeaf = nullptr;
  }
  // The leaf of the last bit a NextBitSet / PriorBitSet found, so that a walk over the set
  // searches the tree once per leaf. It holds a bit while kept: forgotten with FLeaf and by
  // a ClearBit in its range.
  const TVARNEXSparseBitmapNode* FoundLeaf(int64_t n) const { return LeafHolding(FFoundLeaf, FFoundLeafFirst, n); }
  bool SearchFoundLeaf(int32_t& n, bool forward) const;
  void KeepFoundLeaf(int32_t n) const;

  int32_t FBitCount = 0;
  std::unique_ptr<TVARNEXSparseBitmapNode> FRootNode;
  TVARNEXSparseBitmapNode* FLeaf = nullptr;
  int32_t FLeafFirst = 0;  // the bit number of the leaf's first position
  mutable const TVARNEXSparseBitmapNode* FFoundLeaf = nullptr;
  mutable int32_t FFoundLeafFirst = 0;
};

}  // namespace varnex
