/*
 * Wraps the platform layer, POSIX calls and OpenSSL in free functions that mostly report failure
 * through an empty text, zero or false. Folder functions build on one another: the archive cache
 * lies below GetTempDir, which checks owner and mode again at each call, and the print settings
 * lie below GetLocalAppDataDir. Single registry values pass through two templates that open the
 * key for one access and absorb registry exceptions. The program starters all end in
 * SpawnDetachedError, which leaves the child to a detached thread. No state is held in memory
 * between calls.
 */
#include "client/ClientRoutines.h"

#include "platform/civil.h"

#include <fcntl.h>
#include <glob.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/accounts.h"
#include "platform/fileinfo.h"
#include "platform/filewrite.h"
#include "platform/guid.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

extern char** environ;

namespace client {

namespace fs = std::filesystem;

namespace {

constexpr const char* kArchiveCache = "DataArchivCache";
constexpr const char* kPrintSettings = "Trivok_PRN";

// Creates the folder (and its parents) when missing, a new one private to its owner when
// asked; true when it is a folder afterwards.
bool EnsureDir(const std::string& dir, bool owner_only = false) {
  // A folder that already exists returns here with its mode untouched, even with owner_only; the
  // 0700 below is for one that was missing.
  if (platform::IsDirectory(dir)) return true;
  (void)platform::MakeFolders(dir);  // the check below tells
  if (!platform::IsDirectory(dir)) return false;
  if (owner_only) (void)platform::SetMode(dir, 0700);
  return true;
}

// The first regular file matching the pattern; "" when none.
std::string FirstMatch(const std::string& pattern) {
  glob_t g{};
  // Set up before glob runs, because a failed glob can leave partial results to free as well.
  platform::ScopeGuard free_glob([&] { globfree(&g); });
  if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) != 0) return "";
  std::vector<std::string> found;
  for (size_t i = 0; i < g.gl_pathc; ++i) found.emplace_back(g.gl_pathv[i]);
  // Byte order makes "first" the same in every locale: "B.txt" comes before "a.txt". GLOB_NOSORT
  // spares the locale-dependent sort that this would replace.
  std::sort(found.begin(), found.end());
  for (const std::string& f : found)
    if (platform::IsRegularFile(f)) return f;
  return "";
}

// read runs only once the key is open and the value exists. A registry exception from any step,
// read included, becomes T{}, so callers cannot tell a missing value from a stored "" or 0.
template <typename T, typename Read>
T ReadValue(platform::HKEY root, std::string_view key, std::string_view name, Read read) {
  try {
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(root);
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return T{};
    return read(reg);
  } catch (const platform::ERegistryException&) {
    return T{};
  }
}

template <typename Write>
void WriteValue(platform::HKEY root, std::string_view key, Write write) {
  try {
    platform::TRegistry reg(platform::KEY_ALL_ACCESS);
    reg.SetRootKey(root);
    if (reg.OpenKey(key, true)) write(reg);
  } catch (const platform::ERegistryException&) {
    // A key that cannot be written is skipped.
  }
}

// Deletes every non-folder entry below dir, at any depth below its sub-folders too when
// deep; links are removed, never followed.
void DeleteFiles(const fs::path& dir, bool deep) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // The status of the entry itself, not of a link's target: a link to a folder is thus removed
    // as a link and not descended into.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) {
      // The recursive call has its own error code, so a sub-folder that cannot be listed does not
      // stop the walk here.
      if (deep) DeleteFiles(it->path(), true);
    } else {
      (void)platform::RemoveFile(it->path().string());  // what cannot go stays
    }
  }
}

}  // namespace

// ---- Names ----

std::string GetGUIDString() { return platform::NewGuidText(); }

std::string GetWinUserName() {
  std::string name, home;
  if (!platform::CurrentUser(&name, &home).ok()) return "";
  if (name.size() > 255) name.resize(255);
  return name;
}

std::string ReadComputerName() {
  std::string name;
  if (!platform::MachineName(&name).ok()) return "";
  return name;
}

// ---- Registry ----

std::unique_ptr<platform::TRegistry> OpenRegistryRead() {
  return std::make_unique<platform::TRegistry>(platform::KEY_READ);
}

std::unique_ptr<platform::TRegistry> OpenRegistryFull() {
  return std::make_unique<platform::TRegistry>(platform::KEY_ALL_ACCESS);
}

std::string ReadRegString(platform::HKEY root, std::string_view key, std::string_view name) {
  return ReadValue<std::string>(root, key, name,
                                [&](platform::TRegistry& r) { return r.ReadString(name); });
}

int32_t ReadRegInteger(platform::HKEY root, std::string_view key, std::string_view name) {
  return ReadValue<int32_t>(root, key, name,
                            [&](platform::TRegistry& r) { return r.ReadInteger(name); });
}

void WriteRegString(platform::HKEY root, std::string_view key, std::string_view name,
                    std::string_view value) {
  WriteValue(root, key, [&](platform::TRegistry& r) { r.WriteString(name, value); });
}

void WriteRegInteger(platform::HKEY root, std::string_view key, std::string_view name,
                     int32_t value) {
  WriteValue(root, key, [&](platform::TRegistry& r) { r.WriteInteger(name, value); });
}

// ---- Folders ----

std::string GetTempDir() {
  std::string base = "/tmp";
  // A relative TMPDIR is ignored, since the folder would then change with the working directory.
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') base = t;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The effective id names the folder and is compared with its owner below. With uid 1000 and no
  // TMPDIR the result is /tmp/trivok-1000.
  const uid_t uid = geteuid();
  const std::string dir = platform::JoinPath(base, "trivok-" + std::to_string(uid));
  // An existing entry is the normal case after the first call; whether it may be used is decided
  // by the checks below.
  if (const platform::Status made = platform::MakeFolder(dir, 0700);
      !made.ok() && !made.IsAlreadyExists())
    return "";
  // Checked on an open descriptor, so a link swapped in after the check cannot be narrowed.
  platform::Folder folder;
  if (!platform::Folder::OpenNoLink(dir, &folder).ok()) return "";
  struct stat st {};
  if (fstat(folder.fd(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return "";
  // The mode has to be exactly 0700: 0755 and 01700 are reset, and so is a tighter 0500, which
  // would keep the owner from creating files.
  if ((st.st_mode & 07777) != 0700 && !folder.SetOwnMode(0700).ok()) return "";
  return dir;
}

std::string GetLocalAppDataDir() {
  // Returned as it stands, neither created nor checked for existence; callers that need the folder
  // create it themselves.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return x;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else {
    // HOME is unset or not absolute here, so the home folder CurrentUser reports is used instead.
    std::string name;
    if (!platform::CurrentUser(&name, &home).ok() || home.empty()) return "";
  }
  return platform::JoinPath(home, ".local/share");
}

std::string GetPrintSettingsDir() {
  const std::string base = GetLocalAppDataDir();
  if (base.empty()) return "";
  const std::string dir = platform::JoinPath(base, kPrintSettings);
  return EnsureDir(dir, true) ? dir : "";
}

std::string GetArchiveCacheDir(std::string_view table_name) {
  // The name becomes one step of the path, so it is checked before joining; a name with separators
  // could lead out of the cache folder.
  if (!platform::IsSafePathComponent(table_name)) return "";
  const std::string temp = GetTempDir();
  if (temp.empty()) return "";
  const std::string dir =
      platform::JoinPath(platform::JoinPath(temp, kArchiveCache), table_name);
  // No owner-only mode is asked for, because the temp folder above is already closed to other
  // users.
  return EnsureDir(dir) ? dir + "/" : "";
}

void ClearArchiveCache() {
  const std::string temp = GetTempDir();
  if (temp.empty()) return;
  const fs::path cache = platform::JoinPath(temp, kArchiveCache);
  std::error_code ec;
  // A cache folder that does not exist sets ec, so the loop does not run and nothing is created in
  // its place.
  fs::directory_iterator it(cache, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (!ec && fs::is_directory(st)) DeleteFiles(it->path(), true);
  }
}

void ListSubfolders(const std::string& folder, std::vector<std::string>* list) {
  std::vector<fs::path> subs;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const fs::file_status st = it->symlink_status(ec);
    // An entry whose status cannot be read is skipped and the walk goes on, because increment sets
    // ec anew. DeleteFiles differs: it stops at such an entry.
    if (!ec && fs::is_directory(st)) subs.push_back(it->path());
  }
  // Directory order is unspecified, so each level is sorted before descending. Sub-folders b, a
  // and a/x are listed as a/, a/x/, b/.
  std::sort(subs.begin(), subs.end());
  for (const fs::path& p : subs) {
    const std::string dir = p.string() + "/";
    list->push_back(dir);
    ListSubfolders(dir, list);
  }
}

void DeleteFilesInFolder(const std::string& folder) { DeleteFiles(folder, false); }

std::string GetAppDir() { return platform::ExecutableDir(); }

std::string GetAppSubDir(std::string_view name) {
  if (!platform::IsSafePathComponent(name)) return "";
  const std::string app = GetAppDir();
  if (app.empty()) return "";
  const std::string dir = platform::JoinPath(app, name);
  return EnsureDir(dir) ? dir : "";
}

std::string QuotedSqlString(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    // Doubling keeps the quote from ending the literal: O'Brien becomes 'O''Brien', and an empty
    // text becomes ''.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string StripTrailingBackslash(std::string_view text) {
  // One backslash at most is removed: a text ending in two keeps one, and a lone backslash becomes
  // empty.
  if (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  return std::string(text);
}

// ---- File facts ----

int64_t FileSizeByName(const std::string& name) {
  const std::string file = FirstMatch(name);
  if (file.empty()) return 0;
  const int64_t size = platform::FileSizeOf(file);
  // A size that cannot be read counts as 0, so 0 may mean no match, a failure or an empty file.
  return size < 0 ? 0 : size;
}

platform::db::TDateTime FileCreationTimeByName(const std::string& name) {
  const std::string file = FirstMatch(name);
  if (file.empty()) return 0;
  struct statx sx {};
  if (statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &sx) != 0) return 0;
  // The mask tells whether the file system supplied a birth time at all. A stamp of zero is taken
  // as missing too, so it gives 0 and not 25569.
  if (!(sx.stx_mask & STATX_BTIME) || (sx.stx_btime.tv_sec == 0 && sx.stx_btime.tv_nsec == 0))
    return 0;
  constexpr double kUnixEpoch = 25569.0;  // 1 January 1970 as a date-time
  // Seconds become days and fractions of a day: 129600 seconds are 1.5 days, which gives 25570.5,
  // noon on 2 January 1970.
  return kUnixEpoch + (static_cast<double>(sx.stx_btime.tv_sec) +
                       static_cast<double>(sx.stx_btime.tv_nsec) / 1e9) /
                          86400.0;
}

std::string FileSHA1Text(const std::string& file_name) {
  const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  platform::ScopeGuard close_fd([&] { close(fd); });
  struct stat st {};
  // Checked on the open descriptor, so it is the file read below that is judged. A folder can also
  // be opened read-only and is turned away here.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return "";
  platform::ScopeGuard free_ctx([&] { EVP_MD_CTX_free(ctx); });
  if (EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) != 1) return "";
  std::vector<unsigned char> block(64 * 1024);
  for (;;) {
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0) {
      // An interrupted read has delivered nothing, so repeating it neither skips nor doubles bytes
      // in the digest.
      if (errno == EINTR) continue;
      return "";
    }
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx, block.data(), static_cast<size_t>(n)) != 1) return "";
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) return "";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    // The high half comes first: 0x3F gives "3F", and the 20 bytes of SHA-1 give 40 characters.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

// ---- Starting a program ----

std::vector<std::string> SplitParameters(std::string_view p) {
  std::vector<std::string> args;
  size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < p.size()) {
    while (i < p.size() && blank(p[i])) ++i;
    if (i >= p.size()) break;
    std::string arg;
    bool quoted = false;
    // A blank ends the argument only outside quotes, so a quote left open runs to the end of the
    // text. An argument of just "" adds no characters but is still pushed, as an empty one.
    while (i < p.size() && (quoted || !blank(p[i]))) {
      if (p[i] == '\\') {
        size_t n = 0;
        while (i < p.size() && p[i] == '\\') ++n, ++i;
        if (i < p.size() && p[i] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote. Two give one
          // backslash and leave i on the quote, which the next round treats as opening or closing.
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (p[i] == '"') {
        // Only inside a quoted run do two quotes make a literal one, and the run stays open after
        // them: "f""g" gives f"g. Outside, the same pair opens and closes an empty run.
        if (quoted && i + 1 < p.size() && p[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += p[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

bool RunProgram(const std::string& program, std::string_view parameters, int /*show_state*/) {
  if (program.empty()) return false;
  std::vector<std::string> args = SplitParameters(parameters);
  // The program goes in after the split, so blanks in its path do not break it into arguments.
  args.insert(args.begin(), program);
  return SpawnDetached(args);
}

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* error) {
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // *error is written only on failure; after a successful start it keeps its earlier content.
  const int code = SpawnDetachedError(std::move(args));
  if (code != 0 && error) *error = std::strerror(code);
  return code == 0;
}

bool SpawnDetached(std::vector<std::string> args) { return SpawnDetachedError(std::move(args)) == 0; }

int SpawnDetachedError(std::vector<std::string> args) {
  if (args.empty() || args[0].empty()) return ENOENT;
  std::vector<char*> argv;
  // argv points into the strings of args, which must not change or go away before the spawn below
  // has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  if (const int error = posix_spawnattr_init(&attr); error != 0) return error;
  platform::ScopeGuard destroy_attr([&] { posix_spawnattr_destroy(&attr); });
  // A session of its own (the Windows "new console"), default signal handling.
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  // Ignored and blocked signals pass through exec to the new program, so both are reset; otherwise
  // a caller that ignores SIGPIPE would start programs that ignore it too.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // The signal set and mask stored above take effect only with their flags given here.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // posix_spawnp reports failure through its return value and not through errno, so that value is
  // passed on.
  if (const int error = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ); error != 0)
    return error;
  // Not waited for; a background thread reaps it so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    // Only an interrupted wait is repeated; any other failure, such as ECHILD for a child already
    // reaped, ends the thread.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

// ---- File names ----

bool IsValidFileName(std::string_view text, bool file_name_kind) {
  if (text.empty()) return false;
  const std::u16string wide = platform::Utf8ToUtf16(text);
  // The conversion there and back reproduces only valid UTF-8, so a difference exposes malformed
  // input.
  if (platform::Utf16ToUtf8(wide) != text) return false;  // not UTF-8
  static constexpr std::u16string_view kWithFlag = u"\"*./:<>?\\|";
  static constexpr std::u16string_view kWithout = u"\"'+/;<=>[\\]|";
  // Neither set contains the other: "report.txt" fails with the flag and passes without it, while
  // "a+b" does the reverse.
  const std::u16string_view forbidden = file_name_kind ? kWithFlag : kWithout;
  for (char16_t c : wide)
    if (c <= 0xFF && forbidden.find(c) != std::u16string_view::npos) return false;
  return true;
}

// ---- Calendar months ----

platform::db::TDateTime AddCalendarMonths(platform::db::TDateTime value, int months) {
  // Day 0 is 30 December 1899, 25569 days before 1 January 1970; before it the fraction's
  // size is the time of day.
  constexpr int64_t kUnixDay = 25569;
  const double whole = std::trunc(value);
  // For -1.25 this gives whole -1 and time 0.25: 6 o'clock on 29 December 1899.
  const double time = std::fabs(value - whole);
  const platform::CivilDate date = platform::CivilFromDays(static_cast<int64_t>(whole) - kUnixDay);
  // Counts months from January of year 0, so that adding months carries into the year: January
  // 2024 plus 1 is 2024 * 12 + 0 + 1 = 24289, which splits into 2024 and February.
  const int64_t index = date.year * 12 + (date.month - 1) + months;
  // Integer division rounds toward zero, so negative indexes need rounding down by hand: -1 gives
  // year -1 and month 12, and -12 gives year -1 and month 1.
  const int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  const int month = static_cast<int>(index - year * 12) + 1;
  const int64_t first = platform::DaysFromCivil(year, month, 1);
  const int64_t next = month == 12 ? platform::DaysFromCivil(year + 1, 1, 1) : platform::DaysFromCivil(year, month + 1, 1);
  // The distance between two first days is the month's length: 31 January 2024 plus one month
  // becomes min(31, 29), the 29th. Moving back again gives 29 January, so the clamp cannot be
  // undone.
  const int day = static_cast<int>(std::min<int64_t>(date.day, next - first));
  const double days = static_cast<double>(platform::DaysFromCivil(year, month, day) + kUnixDay);
  // Below day 0 the time is subtracted, matching how it was taken apart: day -1 at 6 o'clock is
  // -1.25. A move across day 0 switches the sign: -1.25 plus one month is 30.25, 29 January 1900.
  return days >= 0 ? days + time : days - time;
}

}  // namespace client

