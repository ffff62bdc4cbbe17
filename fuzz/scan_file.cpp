// The scan-file reader: the input as an inflated record stream, and as a zlib stream
// inflated under a small cap and then read.
#include <string>

#include "fuzz/fuzz_target.h"
#include "scan/ScanFileReader.h"

namespace {

void ReadAll(std::string raw) {
  scan::ScanFileReader reader;
  reader.OpenRaw(std::move(raw));
  // One section object for all, as the import reads them: the same rows as a fresh one (and
  // the same error where reading fails; what the section then holds is not used).
  scan::ScanSection section;
  platform::Status status;
  auto same_as_fresh = [&reader, &section](size_t at, const platform::Status& seen) {
    scan::ScanFileReader again;
    again.OpenRaw(reader.Raw());
    scan::ScanSection skipped, fresh;
    platform::Status s;
    for (size_t k = 0; k < at; ++k)
      if (!again.Next(&skipped, &s)) __builtin_trap();
    again.Next(&fresh, &s);
    if (s.message() != seen.message()) __builtin_trap();
    if (seen.ok() && (fresh.rows != section.rows || fresh.fields.size() != section.fields.size())) __builtin_trap();
  };
  size_t at = 0;
  while (reader.Next(&section, &status)) {
    for (const auto& row : section.rows)
      if (row.size() != section.fields.size()) __builtin_trap();
    (void)section.FieldIndex("NAME");
    if (at > 0 && at < 8) same_as_fresh(at, status);
    ++at;
  }
  if (!status.ok() && at > 0 && at < 8) same_as_fresh(at, status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  ReadAll(std::string(bytes));
  std::string raw;
  if (scan::InflateScanData(bytes, &raw, size_t{4} << 20).ok()) ReadAll(std::move(raw));
  return 0;
}
