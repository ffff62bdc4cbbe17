// The scan file: one zlib stream (RFC 1950) and nothing else. Inflated, it is a run of
// section records back to back, with no count and no terminator.
//
// Section record = 36-byte header + body:
//
//   offset  size  content
//   ------  ----  --------------------------------------------------------------
//        0     1  name length n, 0..25
//        1    25  name, n ANSI characters; the bytes after it mean nothing (we write 0)
//       26     2  padding, means nothing (we write 0)
//       28     4  int32 little-endian, always 1 (readers do not depend on it)
//       32     4  int32 little-endian: body length in bytes
//       36     *  body
//
// Body: Windows-1252 text, no BOM, CR LF after every line including the last.
//   line 1   declarations NAME=t joined by "," (t: s text, i integer, b boolean "0"/"1",
//            f number with fraction, ts timestamp "D:M")
//   line 2.. one row each: every value in double quotes, inner quotes doubled, joined by ","
//
// Readers never look at the meaningless bytes and never compare whole headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scan {

inline constexpr size_t kSectionHeaderSize = 36;
inline constexpr size_t kSectionNameMax = 25;
inline constexpr size_t kSectionValueOffset = 28;
inline constexpr size_t kSectionLengthOffset = 32;
inline constexpr int32_t kSectionValue = 1;

// The writer's stream: one zlib stream (RFC 1950, 32 KiB window) at zlib's default level 6.
inline constexpr int kDeflateLevel = 6;
// The reader's step: the least room it inflates into, and its buffer past the size cap.
inline constexpr size_t kDeflateChunk = 32768;

// Reader limits against hostile files (a scan file is outside input from any PC). A real scan
// inflates to a few hundred KiB; kMaxInflatedSize is the reader's default cap.
inline constexpr size_t kMaxInflatedSize = size_t{64} << 20;
inline constexpr size_t kMaxSections = 10000;

}  // namespace scan
