// MD5 of several buffers side by side: lane l of every SIMD word carries buffer l's state.
// Each lane runs its own buffer's blocks and then its padded tail; a lane whose buffer ends
// hands its digest over and takes the next waiting buffer, so buffers of any lengths share
// one batch. Lanes left without a buffer hash a zero block whose result nobody reads.
//
// Included once by each lane translation unit (varnexcr_lanes_sse2.cpp, _avx2.cpp) after it
// has defined, in namespace varnex's unnamed namespace:
//   VARNEX_LANE_TARGET  the function attribute of its instruction set (may be empty)
//   TLane, kLanes       a SIMD word of kLanes 32-bit lanes
//   LaneAdd, LaneAnd, LaneOr, LaneXor (a, b); LaneAndNot (a, b) = ~a & b; LaneSet (word)
//   LaneRotate<S> (x)   each lane rotated left by S
//   LaneLoad, LaneStore words[kLanes] in lane order
//   LaneLoadBlocks (blocks[kLanes], X[16]): X[j] lane l = little-endian word j of blocks[l]
// Everything here has internal linkage, so each unit's copy keeps its own instruction set.
#pragma once

#ifndef VARNEX_LANE_TARGET
#error "define the lane operations before including this file"
#endif

#include <algorithm>
#include <cstring>

#include "engine/support/varnexcr.h"
#include "engine/support/varnexcr_internal.h"

namespace varnex {
namespace {

constexpr size_t kIdleLane = ~size_t(0);
alignas(64) constexpr uint8_t kIdleBlock[64] = {};

// One lane's buffer.
struct TLaneSlot {
  size_t Job = kIdleLane;  // index of the buffer, or kIdleLane
  const uint8_t* Data = nullptr;
  size_t FullBlocks = 0;  // whole blocks read in place from Data
  size_t Blocks = 0;      // FullBlocks and the padded tail's one or two
  size_t Done = 0;        // blocks run so far
  uint8_t Tail[128];
};

VARNEX_LANE_TARGET inline const uint8_t* NextBlock(const TLaneSlot& s) {
  return s.Done < s.FullBlocks ? s.Data + 64 * s.Done : s.Tail + 64 * (s.Done - s.FullBlocks);
}

VARNEX_LANE_TARGET void StartLane(TLaneSlot& s, size_t job, const TMD5Input& input, uint32_t words[4][kLanes],
                                  size_t lane) {
  s.Job = job;
  s.Data = static_cast<const uint8_t*>(input.Data);
  s.FullBlocks = input.Count / 64;
  s.Blocks = s.FullBlocks + MD5PadTail(s.Data == nullptr ? nullptr : s.Data + 64 * s.FullBlocks, input.Count, s.Tail);
  s.Done = 0;
  for (int w = 0; w < 4; ++w) words[w][lane] = kMD5Initial[w];
}

// The rest of one lane's blocks through the one-buffer compression function.
VARNEX_LANE_TARGET void FinishLane(TLaneSlot& s, const uint32_t words[4][kLanes], size_t lane, TMD5Digest& digest) {
  uint32_t state[4] = {words[0][lane], words[1][lane], words[2][lane], words[3][lane]};
  if (s.Done < s.FullBlocks) {
    MD5Transform(state, s.Data + 64 * s.Done, s.FullBlocks - s.Done);
    s.Done = s.FullBlocks;
  }
  MD5Transform(state, s.Tail + 64 * (s.Done - s.FullBlocks), s.Blocks - s.Done);
  digest = {state[0], state[1], state[2], state[3]};
  s.Job = kIdleLane;
}

VARNEX_LANE_TARGET inline TLane LaneF(TLane b, TLane c, TLane d) { return LaneXor(d, LaneAnd(b, LaneXor(c, d))); }
VARNEX_LANE_TARGET inline TLane LaneG(TLane b, TLane c, TLane d) { return LaneOr(LaneAnd(b, d), LaneAndNot(d, c)); }
VARNEX_LANE_TARGET inline TLane LaneH(TLane b, TLane c, TLane d) { return LaneXor(LaneXor(b, c), d); }
VARNEX_LANE_TARGET inline TLane LaneI(TLane b, TLane c, TLane d) {
  return LaneXor(c, LaneOr(b, LaneXor(d, LaneSet(0xFFFFFFFF))));
}

// Steps i .. i+3 of one round on every lane, as the one-buffer transform writes them.
#define VARNEX_LANE_STEP(f, i, a, b, c, d)                                                                 \
  a = LaneAdd(b, LaneRotate<MD5Shift(i)>(LaneAdd(LaneAdd(a, LaneAdd(X[MD5Word(i)], LaneSet(kMD5Sine[i]))), \
                                                 f(b, c, d))))
#define VARNEX_LANE_STEPS(f, i)             \
  VARNEX_LANE_STEP(f, i, a, b, c, d);       \
  VARNEX_LANE_STEP(f, i + 1, d, a, b, c);   \
  VARNEX_LANE_STEP(f, i + 2, c, d, a, b);   \
  VARNEX_LANE_STEP(f, i + 3, b, c, d, a)

VARNEX_LANE_TARGET inline void CompressLanes(TLane state[4], const TLane X[16]) {
  TLane a = state[0], b = state[1], c = state[2], d = state[3];
  VARNEX_LANE_STEPS(LaneF, 0);
  VARNEX_LANE_STEPS(LaneF, 4);
  VARNEX_LANE_STEPS(LaneF, 8);
  VARNEX_LANE_STEPS(LaneF, 12);
  VARNEX_LANE_STEPS(LaneG, 16);
  VARNEX_LANE_STEPS(LaneG, 20);
  VARNEX_LANE_STEPS(LaneG, 24);
  VARNEX_LANE_STEPS(LaneG, 28);
  VARNEX_LANE_STEPS(LaneH, 32);
  VARNEX_LANE_STEPS(LaneH, 36);
  VARNEX_LANE_STEPS(LaneH, 40);
  VARNEX_LANE_STEPS(LaneH, 44);
  VARNEX_LANE_STEPS(LaneI, 48);
  VARNEX_LANE_STEPS(LaneI, 52);
  VARNEX_LANE_STEPS(LaneI, 56);
  VARNEX_LANE_STEPS(LaneI, 60);
  state[0] = LaneAdd(state[0], a);
  state[1] = LaneAdd(state[1], b);
  state[2] = LaneAdd(state[2], c);
  state[3] = LaneAdd(state[3], d);
}

#undef VARNEX_LANE_STEP
#undef VARNEX_LANE_STEPS

VARNEX_LANE_TARGET void HashLanes(const TMD5Input* inputs, TMD5Digest* digests, size_t count, size_t fewestLanes) {
  TLaneSlot slots[kLanes];
  alignas(64) uint32_t words[4][kLanes];
  size_t next = 0, running = 0;
  for (size_t l = 0; l < kLanes && next < count; ++l, ++next, ++running) StartLane(slots[l], next, inputs[next], words, l);
  while (running > 0) {
    if (next == count && running < fewestLanes) {
      for (size_t l = 0; l < kLanes; ++l)
        if (slots[l].Job != kIdleLane) FinishLane(slots[l], words, l, digests[slots[l].Job]);
      return;
    }
    // As many blocks as every running lane still has.
    size_t run = ~size_t(0);
    for (const TLaneSlot& s : slots)
      if (s.Job != kIdleLane) run = std::min(run, s.Blocks - s.Done);
    TLane state[4];
    for (int w = 0; w < 4; ++w) state[w] = LaneLoad(words[w]);
    for (; run > 0; --run) {
      const uint8_t* blocks[kLanes];
      for (size_t l = 0; l < kLanes; ++l) {
        TLaneSlot& s = slots[l];
        if (s.Job == kIdleLane) {
          blocks[l] = kIdleBlock;
        } else {
          blocks[l] = NextBlock(s);
          ++s.Done;
        }
      }
      TLane X[16];
      LaneLoadBlocks(blocks, X);
      CompressLanes(state, X);
    }
    for (int w = 0; w < 4; ++w) LaneStore(words[w], state[w]);
    for (size_t l = 0; l < kLanes; ++l) {
      TLaneSlot& s = slots[l];
      if (s.Job == kIdleLane || s.Done < s.Blocks) continue;
      digests[s.Job] = {words[0][l], words[1][l], words[2][l], words[3][l]};
      s.Job = kIdleLane;
      --running;
      if (next < count) {
        StartLane(s, next, inputs[next], words, l);
        ++next;
        ++running;
      }
    }
  }
}

}  // namespace
}  // namespace varnex
