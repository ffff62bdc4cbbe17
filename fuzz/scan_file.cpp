// The scan-file reader: the input as an inflated record stream, and as a zlib stream
// inflated under a small cap and then read.
#include <string>

#include "fuzz/fuzz_target.h"
#include "scan/ScanFileReader.h"

namespace {

void ReadAll(std::string raw) {
  scan::ScanFileReader reader;
  reader.OpenRaw(std::move(raw));
  scan::ScanSection section;
  platform::Status status;
  while (reader.Next(&section, &status)) {
    for (const auto& row : section.rows)
      if (row.size() != section.fields.size()) __builtin_trap();
    (void)section.FieldIndex("NAME");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  ReadAll(std::string(bytes));
  std::string raw;
  if (scan::InflateScanData(bytes, &raw, size_t{4} << 20).ok()) ReadAll(std::move(raw));
  return 0;
}
