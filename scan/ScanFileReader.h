// Reader of scan files (format in scan/ScanFormat.h), for the importers, the viewer and
// tests. A scan file is outside input from any PC: names are checked, lengths are bounded,
// and a damaged file gives a clear error, never a read past the data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "scan/ScanFormat.h"

namespace scan {

struct ScanField {
  std::string name;  // [A-Z0-9_]{1,25}
  std::string type;  // the letters after "=" as written: s, i, b, f, ts
};

struct ScanSection {
  std::string name;                           // [A-Z0-9_]{1,25}
  std::vector<ScanField> fields;              // declaration order
  std::vector<std::vector<std::string>> rows;  // one value per field, Windows-1252 bytes

  // Index of the field of that name (exact, as the file spells it), or -1.
  int FieldIndex(std::string_view field_name) const;
};

// Parses one section body (declaration line, then rows). Errors name the section.
platform::Status ParseScanSectionBody(std::string_view name, std::string_view body,
                                      ScanSection* section);

// Reads a scan file section by section:
//   ScanFileReader r;  Status s = r.OpenFile(path);  ScanSection sec;
//   while (s.ok() && r.Next(&sec, &s)) { ... }   // s tells whether the loop ended on an error
class ScanFileReader {
 public:
  // Inflates the whole file. Fails (InvalidArgument) when it is not one complete zlib stream
  // or inflates beyond MaxInflatedSize (refused as soon as the output passes it, so reading
  // costs about that much memory at most); IOError/NotFound when it cannot be read.
  platform::Status OpenFile(const std::string& path);
  platform::Status OpenBytes(std::string_view compressed);
  // The inflated record sequence as written, no zlib involved (for in-memory streams).
  void OpenRaw(std::string raw);

  // Reads the next section. Returns false at the end of the data (status OK) or on a
  // corrupt record (status InvalidArgument naming the section and what is wrong).
  bool Next(ScanSection* section, platform::Status* status);

  const std::string& Raw() const { return raw_; }

  // The cap on the inflated size of a file (and on the size of the file itself).
  size_t MaxInflatedSize() const { return max_inflated_size_; }
  void SetMaxInflatedSize(size_t bytes) { max_inflated_size_ = bytes; }

 private:
  size_t max_inflated_size_ = kMaxInflatedSize;
  std::string raw_;
  size_t pos_ = 0;
  size_t count_ = 0;
};

// Inflates one zlib stream, refusing more than limit bytes of output and trailing data. raw
// never takes more than limit bytes of memory.
platform::Status InflateScanData(std::string_view compressed, std::string* raw,
                                 size_t limit);

// Reads every section of a file (convenience over ScanFileReader).
platform::Status ReadScanFile(const std::string& path, std::vector<ScanSection>* sections,
                              size_t max_inflated_size = kMaxInflatedSize);

}  // namespace scan
