// The name of a document's extracted copy from TDOKUMENT.FILENAME, which any client writes
// (client/DM ArchivCacheFileName). Bytes 0-3: the row's ID (little endian); the rest the
// stored name. The result must stay one plain name inside the cache folder.
#include <cstdlib>
#include <cstring>

#include "client/DM.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  std::int32_t id;
  std::memcpy(&id, data, sizeof id);
  const std::string name = client::ArchivCacheFileName(id, std::string(fuzz::Bytes(data + 4, size - 4)));
  if (name.empty() || name.size() > 255 || name[0] != '[' || name == "." || name == "..") std::abort();
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  return 0;
}
