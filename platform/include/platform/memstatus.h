// The memory status of the system and the address space of the calling process
// (GlobalMemoryStatusEx and the application address range of the system information).
//
// Physical figures come from /proc/meminfo (MemTotal, MemAvailable or MemFree); the page file
// is the commit limit as Windows counts it, RAM plus swap (total MemTotal + SwapTotal, free
// MemAvailable + SwapFree). The virtual figures are the user address space of this 64-bit
// process (4-level paging: 0x7FFFFFFFF000 bytes) and that space less VmSize of
// /proc/self/status. All below the fixture root.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace platform {

struct MemoryStatus {
  uint32_t memory_load = 0;  // percent of physical memory in use, 0..100
  uint64_t total_phys = 0, avail_phys = 0;
  uint64_t total_page_file = 0, avail_page_file = 0;
  uint64_t total_virtual = 0, avail_virtual = 0;
};

// The top of the user address space (exclusive) and the lowest address a mapping may take.
inline constexpr uint64_t kUserAddressSpaceEnd = 0x00007FFFFFFFF000ull;

// NotFound / InvalidArgument when /proc/meminfo is missing or holds no MemTotal; the virtual
// figures are filled in any case.
Status ReadMemoryStatus(MemoryStatus* status);

// /proc/sys/vm/mmap_min_addr; the page size when it cannot be read.
uint64_t MinimumApplicationAddress();
// The last usable user address (kUserAddressSpaceEnd - 1).
uint64_t MaximumApplicationAddress();

}  // namespace platform
