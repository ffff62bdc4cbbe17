// The partition table read from a disk (MBR, extended boot record chain, GPT). The input
// is a sparse 64 MiB disk as the disk fixtures keep one: records of an 8-byte
// little-endian sector number and the 512 bytes of that sector; other sectors read as
// zeros, reads past the disk fail.
#include <cstring>
#include <map>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/storagedev.h"

namespace {

constexpr uint64_t kDiskBytes = uint64_t{64} << 20;

struct SparseDisk {
  std::map<uint64_t, std::vector<uint8_t>> sectors;
};

bool ReadDisk(void* ctx, uint64_t offset, uint8_t* buf, uint32_t size) {
  const auto& disk = *static_cast<const SparseDisk*>(ctx);
  if (offset > kDiskBytes || size > kDiskBytes - offset) return false;
  for (uint32_t done = 0; done < size;) {
    const uint64_t at = offset + done;
    const uint64_t lba = at / 512;
    const uint32_t in = static_cast<uint32_t>(at % 512);
    const uint32_t n = std::min<uint32_t>(512 - in, size - done);
    const auto it = disk.sectors.find(lba);
    if (it == disk.sectors.end())
      std::memset(buf + done, 0, n);
    else
      std::memcpy(buf + done, it->second.data() + in, n);
    done += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SparseDisk disk;
  for (size_t at = 0; at + 8 <= size; at += 8 + 512) {
    uint64_t lba;
    std::memcpy(&lba, data + at, 8);
    std::vector<uint8_t> sector(512, 0);
    std::memcpy(sector.data(), data + at + 8, std::min<size_t>(512, size - at - 8));
    disk.sectors[lba] = std::move(sector);
  }
  const platform::RawPartitionTable table = platform::ReadPartitionTable(ReadDisk, &disk, kDiskBytes);
  if (table.entries.size() > 256 + 4 + 2 * 128) __builtin_trap();
  return 0;
}
