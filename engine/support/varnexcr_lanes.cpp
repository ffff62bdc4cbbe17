// Batch digests: the table of implementations, the run-time choice and the scalar loop.
#include <cstring>
#include <iterator>

#include "engine/support/varnexcr.h"
#include "engine/support/varnexcr_internal.h"

namespace varnex {

size_t MD5PadTail(const uint8_t* tail, uint64_t total, uint8_t out[128]) {
  const size_t used = size_t(total % 64);
  const size_t blocks = used < 56 ? 1 : 2;
  if (used > 0) std::memcpy(out, tail, used);
  out[used] = 0x80;
  std::memset(out + used + 1, 0, 64 * blocks - 8 - used - 1);
  const uint64_t bits = total << 3;
  for (int i = 0; i < 8; ++i) out[64 * blocks - 8 + i] = uint8_t(bits >> (8 * i));
  return blocks;
}

namespace {

void MD5BatchScalar(const TMD5Input* inputs, TMD5Digest* digests, size_t count, size_t) {
  for (size_t i = 0; i < count; ++i) MD5Buffer(inputs[i].Data, inputs[i].Count, digests[i]);
}

bool Always() { return true; }

#if defined(__x86_64__)
bool HasAVX2() { return __builtin_cpu_supports("avx2"); }
#endif

// FewestLanes: an eight-lane word costs about three one-buffer blocks, a four-lane word about
// two, so the lanes stop paying below those counts.
constexpr TMD5BatchImplementation kImplementations[] = {
    {"scalar", 1, 1, Always, MD5BatchScalar},
#if defined(__x86_64__)
    {"sse2x4", 4, 2, Always, MD5BatchSSE2},
    {"avx2x8", 8, 3, HasAVX2, MD5BatchAVX2},
#endif
};

const TMD5BatchImplementation& Choose() {
  for (size_t i = std::size(kImplementations); i-- > 1;)
    if (kImplementations[i].Supported()) return kImplementations[i];
  return kImplementations[0];
}

}  // namespace

std::span<const TMD5BatchImplementation> MD5BatchImplementations() { return kImplementations; }

const TMD5BatchImplementation& MD5BatchChoice() {
  static const TMD5BatchImplementation& choice = Choose();
  return choice;
}

void MD5BufferBatch(const TMD5Input* inputs, TMD5Digest* digests, size_t count) {
  const TMD5BatchImplementation& choice = count > 1 ? MD5BatchChoice() : kImplementations[0];
  choice.Hash(inputs, digests, count, choice.FewestLanes);
}

}  // namespace varnex
