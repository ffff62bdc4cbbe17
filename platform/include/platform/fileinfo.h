// File facts by name: existence, kind, size (stat; no directory search, so wildcard characters
// in a name are plain characters).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
// True for any existing entry (file, folder, device).
bool PathExists(const std::string& path);
// Size in bytes of a regular file; -1 when it does not exist or is no regular file.
int64_t FileSizeOf(const std::string& path);


// Opens a device or file for queries: read-only, non-blocking, close-on-exec. The descriptor,
// or -1 (errno set) on failure.
int OpenDeviceReadOnly(const std::string& path);
void CloseDevice(int fd);

// Logical sector size of the block device M:m (its disk's for a partition); 0 when unknown.
uint32_t LogicalSectorSize(uint32_t major, uint32_t minor);

}  // namespace platform
