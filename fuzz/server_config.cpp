// The server configuration file's sections (engine/server/varnexsv_configfile), as they stand
// after decryption and inflation. Byte 0 picks the file version (mod 7: before 4.00, 4.00,
// 4.04, 4.08, 4.21, 4.22, 4.49); the rest is the body. A body that reads must write at 4.49
// and read back to the same content.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/server/varnexsv_configfile.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace varnex;

constexpr std::int64_t kVersions[] = {30000, 40000, 40400, 40800, 42100, 42200, 44900};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::int64_t version = kVersions[data[0] % 7];
  TVARNEXConfigurationContent content;
  std::string error;
  const bool read = version < ConfigVersion400
                        ? ReadPreV4ConfigurationBody(data + 1, size - 1, content, error)
                        : ReadConfigurationBody(data + 1, size - 1, version, content, error);
  if (!read) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::vector<std::uint8_t> body = WriteConfigurationBody(content);
  TVARNEXConfigurationContent again;
  if (!ReadConfigurationBody(body.data(), body.size(), ConfigFileVersion, again, error)) std::abort();
  if (WriteConfigurationBody(again) != body) std::abort();
  return 0;
}
