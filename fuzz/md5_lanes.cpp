// The lane implementations of MD5 against the scalar one. The input is split into up to 20
// buffers (each length from one byte of the input, the rest the buffers' bytes); every lane
// implementation the CPU runs, called directly, and the run-time choice must give the scalar
// digests.
#include <cstdlib>
#include <vector>

#include "engine/support/varnexcr.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  if (size == 0) return 0;
  const size_t count = data[0] % 21;
  size_t at = 1 + count;
  if (at > size) return 0;
  std::vector<TMD5Input> inputs;
  for (size_t k = 0; k < count; ++k) {
    // Lengths up to 255 times 3: several blocks, every padding case.
    const size_t want = size_t(data[1 + k]) * 3 + k % 3;
    const size_t n = std::min(want, size - at);
    inputs.push_back({data + at, n});
    at += n / 2;  // buffers overlap, so short inputs still make long ones
  }
  std::vector<TMD5Digest> scalar(count), lanes(count);
  MD5BuffersScalar(inputs.data(), count, scalar.data());
  auto same = [&] {
    for (size_t k = 0; k < count; ++k)
      if (!MD5DigestsEqual(scalar[k], lanes[k])) std::abort();
  };
  if (MD5LanesAvx2Supported()) {
    MD5BuffersAvx2(inputs.data(), count, lanes.data());
    same();
  }
  MD5Buffers(inputs.data(), count, lanes.data());
  same();
  return 0;
}
