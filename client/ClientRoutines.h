// The helper routines every program of the system shares: user, computer and folder names,
// registry access, file facts and digest, starting a program, file-name checks.
//
// Folders are Linux paths ("/" separators). Folder results have no trailing separator, except
// GetArchiveCacheDir, whose result ends in "/". Texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/variants.h"
#include "platform/registry.h"

namespace client {

// ---- Names ----

// A new GUID as braced upper-case text of 38 characters (version 4, kernel random source).
std::string GetGUIDString();
// The effective user's name (at most 255 characters); empty when the id has no entry.
std::string GetWinUserName();
// The machine name of the platform layer (first host-name label, upper case, at most 15
// characters), the name scans and imports use as well; empty when it is unfit. The registry
// override of Windows has no source here and is never read.
std::string ReadComputerName();

// ---- Registry ----

// Registry objects on HKEY_CURRENT_USER with read access / full access.
std::unique_ptr<platform::TRegistry> OpenRegistryRead();
std::unique_ptr<platform::TRegistry> OpenRegistryFull();
// The value; "" / 0 when the key or the value is missing or has another type.
std::string ReadRegString(platform::HKEY root, std::string_view key, std::string_view name);
int32_t ReadRegInteger(platform::HKEY root, std::string_view key, std::string_view name);
// Creates the key when missing and writes the value; nothing when the key cannot be opened
// or written.
void WriteRegString(platform::HKEY root, std::string_view key, std::string_view name,
                    std::string_view value);
void WriteRegInteger(platform::HKEY root, std::string_view key, std::string_view name,
                     int32_t value);

// ---- Folders ----

// The user's private temp folder: trivok-<uid> below $TMPDIR (when absolute) or /tmp, mode
// 0700, created when missing. An existing entry of that name that is no folder of the user's
// own (a link, another owner) is refused: "" then. A folder of the user's own with a wider
// mode is narrowed to 0700.
std::string GetTempDir();
// $XDG_DATA_HOME when it is absolute, else ~/.local/share; "" without a home folder.
std::string GetLocalAppDataDir();
// Trivok_PRN in the local application data folder, created when missing (mode 0700); ""
// when it cannot be created.
std::string GetPrintSettingsDir();
// DataArchivCache/<table>/ in the temp folder, with a trailing "/", created when missing; ""
// when it cannot be created or the table name is no plain file name.
std::string GetArchiveCacheDir(std::string_view table_name);
// Deletes every file in every subfolder (at any depth) of DataArchivCache in the temp folder;
// the folders and the files directly in DataArchivCache stay. Links are deleted, never
// followed.
void ClearArchiveCache();
// Appends every folder below folder (recursively, depth first, names sorted) to list, each
// with a trailing "/"; names beginning with "." are skipped, links to folders are not
// followed.
void ListSubfolders(const std::string& folder, std::vector<std::string>* list);
// Deletes every file (and link) directly in the folder; sub-folders stay.
void DeleteFilesInFolder(const std::string& folder);
// The folder of the running program (/proc/self/exe); every program of the build shares it.
std::string GetAppDir();
// The folder of that name in the program folder, created when missing; "" when it cannot be
// created or the name is no plain file name.
std::string GetAppSubDir(std::string_view name);
// The text without one trailing backslash ("C:\" gives "C:").
std::string StripTrailingBackslash(std::string_view text);
// The text as an SQL string literal: in single quotes, each quote doubled.
std::string QuotedSqlString(std::string_view text);

// ---- File facts ----

// Size of the first regular file matching the name (a glob pattern: *, ?, [...]); 0 when
// none matches.
int64_t FileSizeByName(const std::string& name);
// Birth time of the first matching file (statx) as a date-time in UTC; 0 when none matches
// or the file system keeps no birth time. Never the modification time.
platform::db::TDateTime FileCreationTimeByName(const std::string& name);
// SHA-1 of the file's contents as 40 upper-case hexadecimal characters; "" when the file
// cannot be read.
std::string FileSHA1Text(const std::string& file_name);

// ---- Calendar months ----

// The date-time moved by whole calendar months (negative: back): the day clamped to the
// target month's last day, the time of day kept.
platform::db::TDateTime AddCalendarMonths(platform::db::TDateTime value, int months);

// ---- Starting a program ----

// Splits a parameter text into arguments by the Windows command-line rule:
//   - blanks and tabs outside double quotes separate arguments;
//   - a double quote opens or closes a quoted run and is not copied; inside a quoted run
//     two double quotes ("") give one literal double quote;
//   - 2n backslashes before a double quote give n backslashes (the quote then acts as
//     above); 2n+1 backslashes before a double quote give n backslashes and a literal quote;
//   - every other backslash is copied as it stands (so Windows paths keep theirs).
// Example: `a "b c" d\"e "f""g"` gives a, b c, d"e, f"g.
std::vector<std::string> SplitParameters(std::string_view parameters);

// Starts the program (found through PATH when the name has no "/") with the parameters split
// by SplitParameters, in a session of its own; never through a shell. Does not wait (the
// child is reaped in the background). show_state has no meaning here. True when started.
bool RunProgram(const std::string& program, std::string_view parameters, int show_state = 1);
// RunProgram with the arguments as they are (no splitting, no shell); when the start fails,
// false and the system's error text in *error.
bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* error);
// The program args[0] (looked up in PATH without "/") with the other arguments as they are,
// in a session of its own, not waited for; true if started.
bool SpawnDetached(std::vector<std::string> args);
// The same; 0 when started, else the error number.
int SpawnDetachedError(std::vector<std::string> args);

// ---- File names ----

// False for an empty text, text that is no valid UTF-8, or text holding a forbidden
// character. With file_name_kind: " * . / : < > ? \ |; without: " ' + / ; < = > [ \ ] |.
// Characters above U+00FF are always allowed.
bool IsValidFileName(std::string_view text, bool file_name_kind);

}  // namespace client
