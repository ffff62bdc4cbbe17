// A whole file mapped read-only into memory.
//
// Only regular files are mapped: the name is opened non-blocking (a FIFO or device never
// blocks) and its size taken from the open descriptor. Note: a file truncated by another
// process while mapped raises SIGBUS on access; callers that only stream a file read it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping() { Close(); }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // NotFound / AccessDenied / IOError from open; InvalidArgument for no regular file;
  // an empty file opens with size 0 and no data (nothing to map).
  Status Open(const std::string& path);
  void Close();
  const uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
};

}  // namespace platform
