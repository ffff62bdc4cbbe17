// The admin server's request items: one message, decoded as engine_wire_request does, then its
// items read as a user (with and without the connection limit), an event and the server
// settings. No read may run past the message; an address list holds no more entries than
// the message has items.
#include <cstdlib>

#include "engine/server/varnexsv_adminthread.h"
#include "fuzz/engine_wire.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  TVARNEXEngineManager& engine = fuzz::WireEngine();
  const std::int64_t version = (size >= 1 && (data[0] & 2)) ? 40800 : EngineWireVersion;
  for (int kind = 0; kind < 3; ++kind) {
    TVARNEXMessageReader reader(engine, 1 << 20);
    if (!fuzz::DecodeWire(reader, data, size)) return 0;
    try {
      if (kind == 0) {
        reader.UnpackString();
        UnpackAdminUser(reader, version);
      } else if (kind == 1) {
        reader.UnpackString();
        UnpackAdminEvent(reader);
      } else {
        const TVARNEXServerConfig config = UnpackAdminConfig(reader);
        if ((config.AuthorizedAddresses.size() + config.BlockedAddresses.size()) * 4 > size) std::abort();
      }
    } catch (const EVARNEXEngineError&) {
      // A short or oversized item.
    }
  }
  return 0;
}
