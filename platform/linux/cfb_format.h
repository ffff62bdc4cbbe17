// The compound-file format (CFB) as this layer reads and writes it.
//
// Header, 512 bytes at offset 0 (little endian):
//   offset size  field
//        0    8  signature D0 CF 11 E0 A1 B1 1A E1
//        8   16  class id (zero)
//       24    2  minor version 0x003E
//       26    2  major version 3 (512-byte sectors) or 4 (4096-byte sectors, read only)
//       28    2  byte order 0xFFFE
//       30    2  sector shift (9 or 12)
//       32    2  mini sector shift 6
//       34    6  reserved
//       40    4  directory sector count (0 in version 3)
//       44    4  FAT sector count
//       48    4  first directory sector
//       52    4  transaction signature (0)
//       56    4  mini stream cut-off 4096
//       60    4  first mini FAT sector (ENDOFCHAIN when none)
//       64    4  mini FAT sector count
//       68    4  first DIFAT sector (ENDOFCHAIN when none)
//       72    4  DIFAT sector count
//       76  436  the first 109 FAT sector numbers (FREESECT when unused)
// Sector n starts at (n + 1) * sector size. A DIFAT sector holds 127 FAT sector numbers and
// the number of the next DIFAT sector.
//
// Directory entry, 128 bytes:
//        0   64  name, UTF-16 with its terminating zero
//       64    2  name length in bytes with the zero
//       66    1  type: 0 unused, 1 storage, 2 stream, 5 root
//       67    1  colour: 0 red, 1 black
//       68    4  left sibling, 72: right sibling, 76: child (NOSTREAM when none)
//       80   16  class id
//       96    4  state bits
//      100    8  creation time, 108: modification time (FILETIME)
//      116    4  first sector (root: of the mini stream)
//      120    8  size (version 3: only the low 32 bits count)
// The children of a storage form a red-black tree ordered by name length, then by the
// upper-case names unit by unit. Streams shorter than the cut-off live in the mini stream
// (64-byte mini sectors, chained by the mini FAT), the others in sectors chained by the FAT.
#pragma once

#include <cstdint>

namespace platform::cfb {

inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::uint32_t kHeaderSize = 512;
inline constexpr std::uint32_t kSectorSize = 512;
inline constexpr std::uint32_t kMiniSectorSize = 64;
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;
inline constexpr std::uint32_t kDirEntrySize = 128;
inline constexpr std::uint32_t kHeaderDifatCount = 109;

inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFAu;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFCu;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFDu;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFFu;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

inline constexpr std::uint8_t kTypeUnused = 0, kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5;
inline constexpr std::uint8_t kRed = 0, kBlack = 1;
inline constexpr unsigned kMaxNameUnits = 31;

}  // namespace platform::cfb
