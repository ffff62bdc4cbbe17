// The batch MD5: every lane implementation this CPU runs, called directly, against the
// one-buffer digest. Byte 0: the batch size (1 + b % 24); byte 1: the fewest lanes kept
// running (1 + b % 9); then a 16-bit length per buffer; the rest is the bytes the buffers
// are cut from, each from its own offset, cut short at the end of the input.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/support/varnexcr.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  if (size < 2) return 0;
  const size_t count = 1 + data[0] % 24, fewest = 1 + data[1] % 9;
  if (size < 2 + 2 * count) return 0;
  const uint8_t* pool = data + 2 + 2 * count;
  const size_t poolSize = size - 2 - 2 * count;
  std::vector<TMD5Input> inputs(count);
  std::vector<TMD5Digest> expected(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t start = poolSize == 0 ? 0 : (k * 61) % poolSize;
    const size_t wanted = size_t(data[2 + 2 * k]) | size_t(data[3 + 2 * k]) << 8;
    inputs[k] = {pool + start, std::min(wanted, poolSize - start)};
    MD5Buffer(inputs[k].Data, inputs[k].Count, expected[k]);
  }
  for (const TMD5BatchImplementation& impl : MD5BatchImplementations()) {
    if (!impl.Supported()) continue;
    std::vector<TMD5Digest> digests(count);
    impl.Hash(inputs.data(), digests.data(), count, fewest);
    for (size_t k = 0; k < count; ++k)
      if (!MD5DigestsEqual(digests[k], expected[k])) std::abort();
  }
  return 0;
}
