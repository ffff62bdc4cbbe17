// A login block as the server splits it: any bytes, decrypted with the default key. A block
// that splits must build back to the same bytes when the texts are its only content.
#include <cstdlib>

#include "fuzz/engine_wire.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  TVARNEXEngineManager& engine = fuzz::WireEngine();
  TVARNEXCryptoContext& cipher = fuzz::WireCipher();
  std::string user, password;
  if (!SplitLoginBlock(engine, cipher, TVARNEXByteBuffer(data, data + size), user, password)) return 0;
  if (user.size() > 255 || password.size() > 255 || 2 + user.size() + password.size() > size) std::abort();
  TVARNEXByteBuffer again = BuildLoginBlock(engine, cipher, user, password);
  std::string user2, password2;
  if (!SplitLoginBlock(engine, cipher, again, user2, password2) || user2 != user || password2 != password) {
    std::abort();
  }
  return 0;
}
