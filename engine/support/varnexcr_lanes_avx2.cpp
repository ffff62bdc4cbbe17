// MD5 of eight buffers at a time in AVX2 words. Every function here carries the avx2 target
// attribute, so nothing of it runs unless MD5BatchImplementations' check has found AVX2.
#include "engine/support/varnexcr_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace varnex {
namespace {

#define VARNEX_LANE_TARGET __attribute__((target("avx2")))

using TLane = __m256i;
constexpr size_t kLanes = 8;

VARNEX_LANE_TARGET inline TLane LaneAdd(TLane a, TLane b) { return _mm256_add_epi32(a, b); }
VARNEX_LANE_TARGET inline TLane LaneAnd(TLane a, TLane b) { return _mm256_and_si256(a, b); }
VARNEX_LANE_TARGET inline TLane LaneOr(TLane a, TLane b) { return _mm256_or_si256(a, b); }
VARNEX_LANE_TARGET inline TLane LaneXor(TLane a, TLane b) { return _mm256_xor_si256(a, b); }
VARNEX_LANE_TARGET inline TLane LaneAndNot(TLane a, TLane b) { return _mm256_andnot_si256(a, b); }
VARNEX_LANE_TARGET inline TLane LaneSet(uint32_t w) { return _mm256_set1_epi32(static_cast<int>(w)); }
template <int S>
VARNEX_LANE_TARGET inline TLane LaneRotate(TLane x) {
  return _mm256_or_si256(_mm256_slli_epi32(x, S), _mm256_srli_epi32(x, 32 - S));
}
VARNEX_LANE_TARGET inline TLane LaneLoad(const uint32_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}
VARNEX_LANE_TARGET inline void LaneStore(uint32_t* words, TLane v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), v);
}

// Two 8x8 transposes: X[8h + j] lane l = word 8h + j of blocks[l].
VARNEX_LANE_TARGET inline void LaneLoadBlocks(const uint8_t* const* blocks, TLane* X) {
  for (int h = 0; h < 2; ++h) {
    TLane r[8];
    for (int l = 0; l < 8; ++l) r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[l] + 32 * h));
    // Pairs of rows interleaved, then pairs of pairs: u[k] holds word k (low half) and word
    // k + 4 (high half) of four rows.
    TLane t[8], u[8];
    for (int p = 0; p < 4; ++p) {
      t[2 * p] = _mm256_unpacklo_epi32(r[2 * p], r[2 * p + 1]);
      t[2 * p + 1] = _mm256_unpackhi_epi32(r[2 * p], r[2 * p + 1]);
    }
    for (int g = 0; g < 2; ++g) {
      u[4 * g] = _mm256_unpacklo_epi64(t[4 * g], t[4 * g + 2]);
      u[4 * g + 1] = _mm256_unpackhi_epi64(t[4 * g], t[4 * g + 2]);
      u[4 * g + 2] = _mm256_unpacklo_epi64(t[4 * g + 1], t[4 * g + 3]);
      u[4 * g + 3] = _mm256_unpackhi_epi64(t[4 * g + 1], t[4 * g + 3]);
    }
    for (int k = 0; k < 4; ++k) {
      X[8 * h + k] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x20);
      X[8 * h + k + 4] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x31);
    }
  }
}

}  // namespace
}  // namespace varnex

#include "engine/support/varnexcr_lanes_internal.h"

namespace varnex {

VARNEX_LANE_TARGET void MD5BatchAVX2(const TMD5Input* inputs, TMD5Digest* digests, size_t count,
                                     size_t fewestLanes) {
  HashLanes(inputs, digests, count, fewestLanes);
}

}  // namespace varnex
#endif
