// The database server's configuration content and its ".scf" file layout.
//
// File (numbers little-endian):
//
// | offset | size | content                                                            |
// |--------|------|--------------------------------------------------------------------|
// | 0      | 8    | format version, signed 64-bit, version x 10000 (written: 44900)    |
// | 8      | rest | body                                                               |
//
// Body from 4.00 on: the serialised sections, one zlib stream (level 9), then Blowfish-CBC
// with a zero IV keyed with MD5(configuration password) over the whole 8-byte blocks; the
// last (length mod 8) bytes stay clear. Before 4.00: the sections 1-7 in clear, every text a
// 1-byte length and characters passed through ScrambleBuffer(PreV4ScrambleUp, ...Down).
//
// Sections (a text: 32-bit length + 8-bit characters; a count: signed 32-bit):
//
// | # | content                                                     | versions       |
// |---|-------------------------------------------------------------|----------------|
// | 1 | count, texts: authorised address patterns                   | all            |
// | 2 | count, texts: blocked address patterns                      | all            |
// | 3 | DenyLogins, 1 byte                                          | all            |
// | 4 | MaxConnections, Timeout, DeadSessionInterval,               | all            |
// |   | DeadSessionExpires, MaxDeadSessions: 5 x unsigned 16-bit    |                |
// | 5 | TemporaryDirectory, text                                    | all            |
// | 6 | count, per user: name text, user record                     | all            |
// | 7 | count, per database: name text, database record             | all            |
// | 8 | count, per procedure: name text, procedure record           | above 4.04     |
// | 9 | count, per event: name text, event record                   | from 4.00      |
//
// User record: FullName, Password, Description texts; Administrator 1 byte; MaxConnections
//   u16 (from 4.09; older: 100). Before 4.00 no MaxConnections.
// Database record: Description text (from 4.22), Path text, count, per entry: user pattern
//   text, Rights i32 (before 4.00: 1 byte).
// Procedure record: Description text (from 4.23), count, per entry: pattern text, Rights i32.
// Event record: Description text, then 66 bytes:
//
// | offset | size | content                                                            |
// |--------|------|--------------------------------------------------------------------|
// | 0      | 1    | RunType                                                            |
// | 1      | 32   | StartDate, EndDate, StartTime, EndTime: doubles (day counts)       |
// | 33     | 4    | Interval u16, then the Sunday and Monday flags (ignored on read)   |
// | 37     | 7    | day flags, Sunday first                                            |
// | 44     | 1    | DayOfMonth (1-31, 32-35 n-th, 36 last DayOfWeek)                   |
// | 45     | 1    | DayOfWeek (1 Sunday .. 7 Saturday)                                 |
// | 46     | 12   | month flags, January first                                         |
// | 58     | 8    | LastRun, double (0 = never)                                        |
//
// A password text that starts with PasswordHashPrefix is a hash (HashServerPassword), any
// other text a clear password (older files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/varnexen_server.h"

namespace varnex {

inline constexpr std::int64_t ConfigFileVersion = 44900;
inline constexpr std::int64_t ConfigVersion400 = 40000;
inline constexpr std::int64_t ConfigVersion404 = 40400;
inline constexpr std::int64_t ConfigVersion409 = 40900;
inline constexpr std::int64_t ConfigVersion422 = 42200;
inline constexpr std::int64_t ConfigVersion423 = 42300;
inline constexpr std::uint8_t PreV4ScrambleUp = 0x5B;
inline constexpr std::uint8_t PreV4ScrambleDown = 0xC6;
inline constexpr std::size_t EventRecordSize = 66;

// Names compared without regard to letter case (Windows-1252).
bool SameName(std::string_view a, std::string_view b);
struct TVARNEXNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
template <typename T>
using TVARNEXNameMap = std::map<std::string, T, TVARNEXNameLess>;

struct TVARNEXConfigUser {
  std::string FullName;
  std::string Password;  // a hash, or clear text read from an older file
  std::string Description;
  bool Administrator = false;
  std::uint16_t MaxConnections = 100;
  std::uint16_t CurConnections = 0;  // run time only
};

struct TVARNEXConfigDatabase {
  std::string Path;  // as entered, "/" turned into "\"
  std::string Description;
  TVARNEXNameMap<TVARNEXRights> AuthorizedUsers;  // user name pattern -> rights
};

struct TVARNEXConfigProcedure {
  std::string Description;
  TVARNEXNameMap<TVARNEXRights> AuthorizedUsers;
};

struct TVARNEXConfigEvent {
  std::string Description;
  std::uint8_t RunType = rtOnce;
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
  std::uint16_t Interval = 0;
  bool Days[7] = {};
  std::uint8_t DayOfMonth = 0;
  std::uint8_t DayOfWeek = 0;
  bool Months[12] = {};
  double LastRun = 0;
  bool InProgress = false;  // run time only
  double StartRun = 0;      // run time only
};

// Everything the file holds, with the defaults of a new configuration (no address patterns,
// no entries; SetDefault of the configuration adds "*" and the administrator).
struct TVARNEXConfigurationContent {
  std::vector<std::string> AuthorizedAddresses;
  std::vector<std::string> BlockedAddresses;
  bool DenyLogins = false;
  std::uint16_t MaxConnections = 100;
  std::uint16_t Timeout = 300;
  std::uint16_t DeadSessionInterval = 30;
  std::uint16_t DeadSessionExpires = 43200;
  std::uint16_t MaxDeadSessions = 64;
  std::string TemporaryDirectory;
  TVARNEXNameMap<TVARNEXConfigUser> Users;
  TVARNEXNameMap<TVARNEXConfigDatabase> Databases;
  TVARNEXNameMap<TVARNEXConfigProcedure> Procedures;
  TVARNEXNameMap<TVARNEXConfigEvent> Events;
};

// The serialised sections 1-9 at 4.49.
std::vector<std::uint8_t> WriteConfigurationBody(const TVARNEXConfigurationContent& Content);
// Reads the serialised sections of a file of version Version (4.00 and later) into Content
// (emptied first). False with Error set when a length, a count or a field runs past the end
// of the bytes; Content is then partial and must be dropped.
bool ReadConfigurationBody(const std::uint8_t* Data, std::size_t Size, std::int64_t Version,
                           TVARNEXConfigurationContent& Content, std::string& Error);
// The same for the clear, scrambled body of a file before 4.00 (the bytes after the version).
bool ReadPreV4ConfigurationBody(const std::uint8_t* Data, std::size_t Size,
                                TVARNEXConfigurationContent& Content, std::string& Error);

// ---- Password hashes ---------------------------------------------------------------------

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
inline constexpr std::string_view PasswordHashPrefix = "pbkdf2-sha256$";
inline constexpr std::uint32_t DefaultPasswordHashIterations = 100000;
// PBKDF2-HMAC-SHA256 of the password with 16 random salt bytes; throws std::runtime_error when
// the system has no random bytes.
std::string HashServerPassword(std::string_view Password, std::uint32_t Iterations);
bool IsServerPasswordHash(std::string_view Stored);
// True when Password matches the stored hash (or, for a clear stored text, equals it). The
// final compare takes constant time.
bool VerifyServerPassword(std::string_view Stored, std::string_view Password);
// A random password of 24 characters.
std::string RandomServerPassword();

}  // namespace varnex
