// The backup file of a database: chosen tables in one file (TVARNEXDatabaseManager::Backup,
// BackupInfo, Restore). Little-endian, unaligned; a short string is one length byte (texts
// longer than 255 characters are cut) and that many 8-bit characters.
//
// Header:
//
// | size     | field        | content                                                   |
// |----------|--------------|-----------------------------------------------------------|
// | 16       | signature    | MD5 of the engine's signature text                        |
// | 8        | version      | int64: writing engine's version x 10000; ignored on read  |
// | 8        | date-time    | double: local date-time of the backup, days since         |
// |          |              | 30 Dec 1899                                               |
// | 1 + n    | description  | short string                                              |
// | 4        | table count  | int32 N                                                   |
// | N(1 + n) | table names  | short strings, without folder and data extension          |
//
// Then N table sections, in the order of the names:
//
// | size     | field            | content                                               |
// |----------|------------------|-------------------------------------------------------|
// | 1 + n    | data file name   | short string: table name + data extension             |
// | 4        | blob field count | uint16 in 4 bytes (the data header's BlobFieldCount)  |
// | 8        | data size        | int64                                                 |
// | ...      | data payload     |                                                       |
// | 1 + n    | index file name  | short string                                          |
// | 8        | index size       | int64                                                 |
// | ...      | index payload    |                                                       |
// | 1 + n    | blob file name   | only when the blob field count is above 0             |
// | 8        | blob size        | only with blobs                                       |
// | ...      | blob payload     | only with blobs                                       |
//
// Payload of one file: compressed (level 1..9): MD5 of "VARNEX_COMP" (16), the level (1),
// then chunks of int32 length L and L bytes of zlib data of at most 65536 source bytes;
// uncompressed (level 0): the file's bytes as they are. A reader tells them apart by the
// first 16 bytes (engine manager CopyToHandle / CopyFromHandle / SkipFromHandle).
//
// On restore the names stored in a section are only checked: the files restored are always
// named after the requested table with the engine's extensions.
#pragma once

#include <cstdint>

namespace varnex {

// The version written into backup headers (x 10000).
inline constexpr std::int64_t BackupEngineVersion = 44900;
inline constexpr int MaxBackupCompression = 9;
// Offset of BlobFieldCount (uint16) in the data file header; of UpdateStamp (int32).
inline constexpr std::int64_t DataHeaderBlobFieldCountOffset = 49;
inline constexpr std::int64_t TableHeaderUpdateStampOffset = 0;

}  // namespace varnex
