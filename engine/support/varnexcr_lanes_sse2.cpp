// MD5 of four buffers at a time in the SSE2 words every x86-64 CPU has.
#include "engine/support/varnexcr_internal.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace varnex {
namespace {

#define VARNEX_LANE_TARGET

using TLane = __m128i;
// The shared header sizes its slots and word arrays by this count: a 128-bit word holds four
// 32-bit states, so four buffers advance per compression.
constexpr size_t kLanes = 4;

inline TLane LaneAdd(TLane a, TLane b) { return _mm_add_epi32(a, b); }
inline TLane LaneAnd(TLane a, TLane b) { return _mm_and_si128(a, b); }
inline TLane LaneOr(TLane a, TLane b) { return _mm_or_si128(a, b); }
inline TLane LaneXor(TLane a, TLane b) { return _mm_xor_si128(a, b); }
// The intrinsic complements its first operand, which is the ~a & b order LaneG depends on.
inline TLane LaneAndNot(TLane a, TLane b) { return _mm_andnot_si128(a, b); }
inline TLane LaneSet(uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }
template <int S>
inline TLane LaneRotate(TLane x) {
  // SSE2 has no rotate instruction, so two shifts are joined; S runs from 4 to 23 here, which
  // keeps both shift counts within 1 to 31.
  return _mm_or_si128(_mm_slli_epi32(x, S), _mm_srli_epi32(x, 32 - S));
}
inline TLane LaneLoad(const uint32_t* words) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words)); }
inline void LaneStore(uint32_t* words, TLane v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(words), v); }

// Four 4x4 transposes: X[4q + j] lane l = word 4q + j of blocks[l].
inline void LaneLoadBlocks(const uint8_t* const* blocks, TLane* X) {
  for (int q = 0; q < 4; ++q) {
    const TLane r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[0] + 16 * q));
    const TLane r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[1] + 16 * q));
    const TLane r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[2] + 16 * q));
    const TLane r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[3] + 16 * q));
    // With rows r0 to r3, t0 becomes r0[0] r1[0] r0[1] r1[1] and t1 carries words 2 and 3 the same
    // way.
    const TLane t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
    const TLane t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
    // The low halves of t0 and t2 give word 0 of r0, r1, r2, r3, in lane order.
    X[4 * q] = _mm_unpacklo_epi64(t0, t2);
    X[4 * q + 1] = _mm_unpackhi_epi64(t0, t2);
    X[4 * q + 2] = _mm_unpacklo_epi64(t1, t3);
    X[4 * q + 3] = _mm_unpackhi_epi64(t1, t3);
  }
}

}  // namespace
}  // namespace varnex

#include "engine/support/varnexcr_lanes_internal.h"

namespace varnex {

void MD5BatchSSE2(const TMD5Input* inputs, TMD5Digest* digests, size_t count, size_t fewestLanes) {
  // HashLanes here is this unit's own copy, built on the four-lane operations above.
  HashLanes(inputs, digests, count, fewestLanes);
}

}  // namespace varnex
#endif
