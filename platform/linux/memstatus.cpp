/*
 * Gathers memory figures from procfs and ReadMemoryInfo, and gives the bounds of the user address
 * space.
 */
#include "platform/memstatus.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/fsroot.h"
#include "platform/osinfo.h"

namespace platform {

namespace {

// "VmSize:	  123456 kB" of /proc/self/status, in bytes; 0 when absent.
uint64_t ProcessVirtualSize() {
  std::string text;
  if (!ReadRootedFile("/proc/self/status", &text).ok()) return 0;
  // The name counts only at a line start: at the beginning of the text or after a newline, which
  // is then skipped.
  size_t pos = text.rfind("VmSize:", 0) == 0 ? 0 : text.find("\nVmSize:");
  if (pos == std::string::npos) return 0;
  if (text[pos] == '\n') ++pos;
  size_t i = pos + 7;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  uint64_t kb = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), kb);
  // 123456 kB gives 126418944 bytes. kb stays 0 when no number can be read.
  return kb * 1024;
}

}  // namespace

Status ReadMemoryStatus(MemoryStatus* status) {
  *status = MemoryStatus();
  status->total_virtual = kUserAddressSpaceEnd;
  const uint64_t used = ProcessVirtualSize();
  // Clamped at 0, as the unsigned difference would wrap around.
  status->avail_virtual = used < kUserAddressSpaceEnd ? kUserAddressSpaceEnd - used : 0;
  MemoryInfo mem;
  Status s = ReadMemoryInfo(&mem);
  // On this failure the virtual figures are already set and the others keep their defaults.
  if (!s.ok()) return s;
  status->memory_load = mem.load_percent;
  status->total_phys = mem.total_phys;
  status->avail_phys = mem.avail_phys;
  // The page file figures count RAM plus swap, as Windows does for its commit limit.
  status->total_page_file = mem.total_phys + mem.total_swap;
  status->avail_page_file = mem.avail_phys + mem.free_swap;
  return Status::OK();
}

uint64_t MinimumApplicationAddress() {
  std::string text;
  uint64_t v = 0;
  if (ReadRootedFile("/proc/sys/vm/mmap_min_addr", &text).ok() &&
      std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc())
    return v;
  return PageSize();
}

// The last address inside the range, hence one less than its end.
uint64_t MaximumApplicationAddress() { return kUserAddressSpaceEnd - 1; }

}  // namespace platform
