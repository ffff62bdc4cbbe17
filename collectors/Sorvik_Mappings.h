// A whole file mapped read-only into memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mapping.h"

namespace sorvik {

// Maps AFileName on construction; never raises for a missing or unreadable file (the object
// is then empty: no Content, no Filename, Size 0). An empty file has no Content and Size 0.
class TMappedFile {
 public:
  explicit TMappedFile(const std::string& AFileName);
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  const std::string& Filename() const { return FFilename; }
  const uint8_t* Content() const { return FMapping.data(); }
  int64_t Size() const { return FSize; }

 private:
  std::string FFilename;
  platform::FileMapping FMapping;
  int64_t FSize = 0;
};

}  // namespace sorvik
