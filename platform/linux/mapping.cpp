/*
 * Maps a regular file read-only into memory. Open drops an earlier mapping first, and Close can be
 * called repeatedly.
 */
#include "platform/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

Status FileMapping::Open(const std::string& path) {
  Close();
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the file type is checked
  // only afterwards.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return Status::FromErrno(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Status::InvalidArgument(path + ": not a regular file");
  }
  size_ = static_cast<int64_t>(st.st_size);
  // mmap rejects length 0, so an empty file succeeds with null data and size 0.
  if (size_ > 0) {
    void* p = mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      const int err = errno;
      close(fd);
      size_ = 0;
      return Status::FromErrno(err, "mmap " + path);
    }
    data_ = static_cast<const uint8_t*>(p);
  }
  // The mapping outlives the descriptor.
  close(fd);
  return Status::OK();
}

void FileMapping::Close() {
  if (data_) munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
