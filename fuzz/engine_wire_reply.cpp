// A reply as a remote session reads it: byte 0 bit 0 chooses an encrypted connection; then
// the message is decoded and read with the item reader the way a connect reply is (session
// ID, version, build, tag, unique ID), then as buffers of the capacities in byte 0's high
// bits, until the reply runs out.
#include <cstring>

#include "fuzz/engine_wire.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  TVARNEXMessageReader reader(fuzz::WireEngine(), 1 << 20);
  if (!fuzz::DecodeWire(reader, data, size)) return 0;
  try {
    (void)reader.UnpackValue<std::int32_t>();
    (void)reader.UnpackValue<std::int64_t>();
    (void)reader.UnpackValue<std::int32_t>();
    reader.SkipUnpack();
    (void)reader.UnpackString();
    std::uint8_t field[256];
    const std::uint32_t capacity = data[0] & 0xFE;
    while (reader.RemainingSize() > 0) {
      const std::int32_t n = reader.Unpack(field, capacity);
      if (n < 0 || static_cast<std::uint32_t>(n) > capacity) __builtin_trap();
    }
  } catch (const EVARNEXEngineError&) {
  }
  return 0;
}
