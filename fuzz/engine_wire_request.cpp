// A request as a connection thread receives it: byte 0 bit 0 chooses an encrypted
// connection (the default key); the rest is the message, checked, decoded within a 1 MiB cap
// and read item by item as the handlers read them (strings, fixed fields, skips).
#include "fuzz/engine_wire.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  TVARNEXMessageReader reader(fuzz::WireEngine(), 1 << 20);
  if (!fuzz::DecodeWire(reader, data, size)) return 0;
  (void)ConfiguredCompression(reader.Header().Compression);
  try {
    for (int i = 0; reader.RemainingSize() > 0; ++i) {
      switch (i % 3) {
        case 0: (void)reader.UnpackString(); break;
        case 1: (void)reader.UnpackValue<std::int64_t>(); break;
        default: reader.SkipUnpack(); break;
      }
    }
  } catch (const EVARNEXEngineError&) {
  }
  return 0;
}
