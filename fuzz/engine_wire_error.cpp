// An error reply as a remote session unpacks it: byte 0 bit 0 chooses a server from before
// or after 4.09 (line and column); the rest is the reply's message.
#include "fuzz/engine_wire.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  if (size < 1) return 0;
  TVARNEXEngineManager& engine = fuzz::WireEngine();
  TVARNEXMessageReader reader(engine, 1 << 20);
  if (!reader.DecodeBytes(data + 1, size - 1, nullptr)) return 0;
  TVARNEXErrorDetails details;
  try {
    UnpackException(reader, (data[0] & 1) ? EngineWireVersion : 40800, details);
  } catch (const EVARNEXEngineError&) {
  }
  return 0;
}
