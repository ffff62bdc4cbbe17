// Writer of scan files (format in scan/ScanFormat.h): section records appended to one memory
// stream, compressed as one zlib stream, saved safely under the final name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace scan {

class ScanOutput;

class ScanFileWriter {
 public:
  // Appends a 36-byte header (name cut to 25 characters, value, body length) and the body.
  void WriteScanSection(std::string_view name, int32_t value, std::string_view body);
  // The uncompressed record sequence written so far.
  const std::string& Stream() const { return stream_; }
  void Clear() { stream_.clear(); }

 private:
  std::string stream_;
};

// Deflates a record sequence into one zlib stream (level -1, window bits 15, memory level 8,
// default strategy, 32768-byte steps). This is the whole content of a scan file.
platform::Status CompressScanStream(std::string_view raw, std::string* compressed);

// Compresses the stream into the file at path. The data goes to a temporary file created
// exclusively in the same folder (no link followed, mode 0640), is synced and then renamed
// over path (platform::ReplaceFile), so path holds either the old file or the complete new
// one. On failure the temporary file is removed. Prints "Scan gespeichert unter: <path>" on success, else the
// system's message; returns whether the file was written. Never throws.
bool SaveScanFile(const ScanFileWriter& stream, const std::string& path, ScanOutput& out);
// The same without console text: the result carries the system's message.
platform::Status WriteScanFile(std::string_view raw, const std::string& path);

}  // namespace scan
