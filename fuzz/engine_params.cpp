// Received parameters (server procedures, custom functions): definitions, a record buffer and
// blob buffers unpacked into a parameter collection, which is then packed again.
// Byte 0: the number of definitions (mod 5); then 768 bytes per definition; then a 16-bit
// record size and that many record bytes; the rest is one blob buffer.
// The same bytes are also scanned as SQL text for named parameters, statement by statement.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/components/varnexdb_params.h"
#include "fuzz/fuzz_target.h"
#include "platform/db/sysutils.h"

namespace {

// Every scan moves on, and a statement holds at most one mark per character.
void ScanSQL(const uint8_t* data, size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);
  varnex::TVARNEXParams params;
  std::string text;
  int pos = 1, lastColumn = 1, lastLine = 1, column = 1, line = 1;
  while (pos <= static_cast<int>(sql.size())) {
    const int before = pos;
    varnex::ParseSQL(params, sql, pos, text, true, lastColumn, lastLine, column, line);
    if (pos <= before || params.Count() > pos - before) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  ScanSQL(data, size);
  if (size < 1) return 0;
  const int count = data[0] % 5;
  size_t at = 1;
  if (size < at + static_cast<size_t>(count) * sizeof(TVARNEXFieldDefinition) + 2) return 0;
  std::vector<TVARNEXFieldDefinition> defs(static_cast<size_t>(count));
  if (count > 0) std::memcpy(defs.data(), data + at, defs.size() * sizeof(TVARNEXFieldDefinition));
  at += defs.size() * sizeof(TVARNEXFieldDefinition);
  size_t recordSize = data[at] | (size_t{data[at + 1]} << 8);
  at += 2;
  if (recordSize > size - at) recordSize = size - at;
  std::vector<uint8_t> record(data + at, data + at + recordSize);
  at += recordSize;
  std::vector<std::vector<uint8_t>> blobs{std::vector<uint8_t>(data + at, data + size)};
  TVARNEXParams params;
  try {
    params.UnpackParams(count, defs.data(), record.data(), record.size(), true, &blobs);
    TVARNEXPackedParams packed;
    params.PackParams(packed);
  } catch (const platform::db::Exception&) {
    // An error is how bad input is refused.
  }
  return 0;
}
