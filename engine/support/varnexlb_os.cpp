/*
 * Carries the engine's operating-system calls to Linux: files, byte-range locks, folders, names,
 * process facts and Windows-style error codes. Handle and file functions such as ReadFileHandle
 * forward to the current services object, the built-in POSIX one unless SetOSServices has put in
 * another. That object turns Windows-1252 names into UTF-8 paths, matching existing entries
 * without regard to case, and looks each handle up in a table of open descriptors before using it.
 * Register and CloseFileHandle maintain the table; PlaceLocks and the unlock calls keep locks_ in
 * step with the kernel. Failures leave their code in a per-thread last error.
 */
#include "engine/support/varnexlb_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "engine/support/codepage1252.h"
#include "engine/support/varnexlb_text.h"
#include "platform/guid.h"
#include "platform/machine.h"

namespace varnex {

// --- Last error ---------------------------------------------------------------------------

namespace {
// Kept per thread, so a failure elsewhere cannot replace the code a caller is about to read. The
// calls below set it on failure and do not reset it on success, so it means something only right
// after a failed call.
thread_local std::uint32_t tls_last_error = ERROR_SUCCESS;
}  // namespace

std::uint32_t LastOSError() { return tls_last_error; }
void SetLastOSError(std::uint32_t code) { tls_last_error = code; }

// Several errno values share one code, so the way back is not unique. ENOENT and ENOTDIR stay
// apart as missing file and missing path.
std::uint32_t OSErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENODEV:
    case ENXIO: return ERROR_INVALID_DRIVE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    // EAGAIN is what a non-blocking lock request reports when another holder is in the way.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EINVAL:
    case EOVERFLOW: return ERROR_INVALID_PARAMETER;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EIO: return ERROR_IO_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    // An errno without a counterpart travels inside the code under ErrnoErrorFlag, from which
    // SystemErrorMessage takes it out again.
    default: return ErrnoErrorFlag | static_cast<std::uint32_t>(err);
  }
}

void SetLastOSErrorFromErrno(int err) { SetLastOSError(OSErrorFromErrno(err)); }

std::string SystemErrorMessage(std::uint32_t code) {
  const char* text = nullptr;
  switch (code) {
    case ERROR_SUCCESS: text = "The operation completed successfully."; break;
    case ERROR_FILE_NOT_FOUND: text = "The system cannot find the file specified."; break;
    case ERROR_PATH_NOT_FOUND: text = "The system cannot find the path specified."; break;
    case ERROR_TOO_MANY_OPEN_FILES: text = "The system cannot open the file."; break;
    case ERROR_ACCESS_DENIED: text = "Access is denied."; break;
    case ERROR_INVALID_HANDLE: text = "The handle is invalid."; break;
    case ERROR_NOT_ENOUGH_MEMORY:
      text = "Not enough memory resources are available to process this command.";
      break;
    case ERROR_OUTOFMEMORY:
      text = "Not enough memory resources are available to complete this operation.";
      break;
    case ERROR_INVALID_DRIVE: text = "The system cannot find the drive specified."; break;
    case ERROR_NOT_SAME_DEVICE: text = "The system cannot move the file to a different disk drive."; break;
    case ERROR_WRITE_FAULT: text = "The system cannot write to the specified device."; break;
    case ERROR_READ_FAULT: text = "The system cannot read from the specified device."; break;
    case ERROR_SHARING_VIOLATION:
      text = "The process cannot access the file because it is being used by another process.";
      break;
    case ERROR_LOCK_VIOLATION:
      text = "The process cannot access the file because another process has locked a portion of the file.";
      break;
    case ERROR_NETWORK_ACCESS_DENIED: text = "Network access is denied."; break;
    case ERROR_INVALID_PARAMETER: text = "The parameter is incorrect."; break;
    case ERROR_DISK_FULL: text = "There is not enough space on the disk."; break;
    case ERROR_NEGATIVE_SEEK:
      text = "An attempt was made to move the file pointer before the beginning of the file.";
      break;
    case ERROR_DIR_NOT_EMPTY: text = "The directory is not empty."; break;
    case ERROR_NOT_LOCKED: text = "The segment is already unlocked."; break;
    case ERROR_ALREADY_EXISTS: text = "Cannot create a file when that file already exists."; break;
    case ERROR_FILENAME_EXCED_RANGE: text = "The filename or extension is too long."; break;
    case ERROR_FILE_TOO_LARGE: text = "The file size exceeds the limit allowed and cannot be saved."; break;
    case ERROR_TOO_MANY_POSTS: text = "Too many posts were made to a semaphore."; break;
    case ERROR_IO_DEVICE:
      text = "The request could not be performed because of an I/O device error.";
      break;
    case ERROR_CANT_RESOLVE_FILENAME: text = "The name of the file cannot be resolved by the system."; break;
    default:
      // Clearing the flag gives back the errno. strerrordesc_np returns null for a number it does
      // not know, which becomes the empty text below.
      if ((code & ErrnoErrorFlag) != 0) text = strerrordesc_np(static_cast<int>(code & ~ErrnoErrorFlag));
      break;
  }
  std::string out = text != nullptr ? text : "";
  if (out.size() > 256) out.resize(256);
  return out;
}

// Folds many system codes into few engine codes. Whatever is not listed, a full disk or a flagged
// errno for example, becomes 11047, so the detail must be read from LastOSError.
std::uint16_t OSErrorToEngineError(std::uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return 11010;  // VARNEX_OSENOENT
    case ERROR_TOO_MANY_OPEN_FILES: return 11012;  // VARNEX_OSEMFILE
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    // An existing name is reported like a refused access.
    case ERROR_ALREADY_EXISTS: return 11013;  // VARNEX_OSEACCES
    case ERROR_INVALID_HANDLE: return 11014;  // VARNEX_OSEBADF
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return 11016;  // VARNEX_OSENOMEM
    case ERROR_INVALID_DRIVE: return 11023;  // VARNEX_OSENODEV
    case ERROR_NOT_SAME_DEVICE: return 11025;  // VARNEX_OSENOTSAM
    default: return 11047;  // VARNEX_OSUNKNOWN
  }
}

std::uint16_t OSErrorToEngineError() { return OSErrorToEngineError(LastOSError()); }

// --- Buffers ------------------------------------------------------------------------------

bool ResizeBuffer(std::int64_t newSize, void*& buffer, std::int64_t& size, bool allowShrink) {
  // Zero or less releases the buffer and counts as success, leaving null and size 0.
  if (newSize <= 0) {
    std::free(buffer);
    buffer = nullptr;
    size = 0;
    return true;
  }
  // Without a buffer any size passed in is meaningless; 0 makes the whole new block get cleared
  // below.
  if (buffer == nullptr) size = 0;
  // A smaller request without allowShrink keeps buffer and size as they are, so size may stay
  // above newSize.
  if (newSize == size || (newSize < size && !allowShrink)) return true;
  // Taken into a separate pointer because a failed realloc leaves the old block valid; buffer and
  // size then still describe it.
  void* grown = std::realloc(buffer, static_cast<std::size_t>(newSize));
  if (grown == nullptr) {
    SetLastOSError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // realloc does not clear what it adds, so the new tail is zeroed: from 10 to 16 bytes, bytes 10
  // to 15.
  if (newSize > size)
    std::memset(static_cast<char*>(grown) + size, 0, static_cast<std::size_t>(newSize - size));
  buffer = grown;
  size = newSize;
  return true;
}

std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step) {
  if (step <= 0) return value;
  // The remainder has the sign of value. With step 8, 13 leaves 5 and gives 13 - 5 + 8 = 16, while
  // -13 leaves -5 and gives -8; both go up.
  std::int64_t rest = value % step;
  if (rest == 0) return value;
  return rest > 0 ? value - rest + step : value - rest;
}

// --- Names at the system-call boundary ----------------------------------------------------

namespace {

// Engine text to a Linux name: Windows-1252 to UTF-8, "\" to "/".
std::string ToNativeName(std::string_view name) {
  // Replacing after the conversion cannot damage a character, since every byte of a multi-byte
  // UTF-8 sequence is 0x80 or above.
  std::string out = Cp1252ToUtf8(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A Linux name (UTF-8) as engine text; nothing when it is not valid UTF-8 or holds a
// character Windows-1252 lacks (such a name could not be opened again).
std::optional<std::string> FromNativeName(std::string_view name) {
  // ASCII is the same in both (the usual case of a folder's entries).
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(name);
  std::string text = Utf8To1252(name);
  // The round trip is the test: a name that does not come back byte for byte lost something on the
  // way.
  if (Cp1252ToUtf8(text) != name) return std::nullopt;
  return text;
}

// Two names of one folder entry compare equal without regard to case (the engine's
// Windows-1252 folding, independent of the user's locale).
bool SameFileNameText(std::string_view a, std::string_view b) {
  // Windows-1252 has one byte per character, so names of different length can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar1252(a[i]) != UpperChar1252(b[i])) return false;
  return true;
}

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

std::string JoinNative(const std::string& dir, const std::string& name) {
  // An empty folder means the current one, so the name stays relative and gets no leading slash.
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a link whose target is missing still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

// The entry of a folder whose name equals the component without regard to case, the first
// in byte order when several do.
std::optional<std::string> FindEntryIgnoringCase(const std::string& dir, std::string_view component) {
  // An empty folder name is scanned as the current folder. One that cannot be opened gives no
  // match, just like one without the entry.
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    auto text = FromNativeName(entry);
    if (!text || !SameFileNameText(*text, component)) continue;
    // Choosing the smallest name makes the answer independent of the order in which readdir lists
    // entries.
    if (!best || entry < *best) best = std::string(entry);
  }
  closedir(d);
  return best;
}

// The Linux path for an engine name whose native form names no entry (name not empty):
// every existing component matched without regard to case, the rest as given.
std::string ResolveMissingName(std::string_view name) {
  // When the folder of the last component exists as given, so does every component before
  // it and only the last one is looked for.
  std::size_t last = name.size();
  while (last > 0 && IsDelimiter(name[last - 1])) --last;
  while (last > 0 && !IsDelimiter(name[last - 1])) --last;
  // last is now where the final component begins, trailing delimiters skipped: 9 for
  // data\Sub\file.dat, so data/Sub/ is tested. With its trailing slash the test succeeds only for
  // a folder, and the loop then need not look up data and Sub.
  const bool folderExists = last > 0 && EntryExists(ToNativeName(name.substr(0, last)));
  // A leading delimiter makes the path absolute; otherwise it grows from the empty, relative path.
  std::string out = IsDelimiter(name.front()) ? "/" : "";
  bool missing = false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    while (pos < name.size() && IsDelimiter(name[pos])) ++pos;
    std::size_t end = pos;
    while (end < name.size() && !IsDelimiter(name[end])) ++end;
    // Only delimiters were left, so there is no further component.
    if (end == pos) break;
    std::string_view component = name.substr(pos, end - pos);
    std::string candidate = JoinNative(out, ToNativeName(component));
    // Once a component has no match nothing below it can exist, so missing stops further lookups.
    // An exact spelling wins over one that differs in case.
    if (!missing && (!folderExists || pos >= last) && component != "." && component != ".." &&
        !EntryExists(candidate)) {
      if (auto match = FindEntryIgnoringCase(out, component)) candidate = JoinNative(out, *match);
      else missing = true;
    }
    out = std::move(candidate);
    pos = end;
  }
  // Keeps a trailing delimiter, which ListFiles relies on when it passes a folder part.
  if (IsDelimiter(name.back()) && !out.empty() && out.back() != '/') out += '/';
  return out;
}

// The Linux path for an engine name: every existing component matched without regard to
// case, the rest as given.
std::string ResolveName(std::string_view name) {
  std::string native = ToNativeName(name);
  // The exact spelling costs a single lstat. The empty name must return here too, because
  // ResolveMissingName reads its first and last character.
  if (native.empty() || EntryExists(native)) return native;
  return ResolveMissingName(name);
}

// stat of an engine name: the name as given answers when it finds the entry, else the
// name resolved without regard to case (whose errno tells the failure).
int StatName(std::string_view name, struct stat* st) {
  const std::string native = ToNativeName(name);
  // stat follows links, so callers learn about the target and not about the link.
  const int r = stat(native.c_str(), st);
  if (r == 0 || native.empty()) return r;
  return stat(ResolveMissingName(name).c_str(), st);
}

// --- Locks ---------------------------------------------------------------------------------

constexpr std::uint64_t kMaxLockEnd = static_cast<std::uint64_t>(INT64_MAX);

// Uses locks owned by the open file description. Unlike classic POSIX record locks they conflict
// between two handles of one process, and closing one descriptor leaves the locks of others alone.
// The request never waits: a conflict fails at once.
bool SetOfdLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock fl {};
  // The zeroed structure matters: l_pid must be 0 for these lock commands.
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  int r;
  // A signal may interrupt the call before it has done anything, so it is simply repeated.
  do r = fcntl(fd, F_OFD_SETLK, &fl);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

// True when no handle of any process holds a share lock on the file (it may be deleted,
// renamed or replaced). A file that cannot be opened for the probe counts as free.
bool ShareModeFree(const std::string& path) {
  // O_NONBLOCK keeps the probe from hanging on a pipe that has no writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return true;
  struct flock fl {};
  // A write lock conflicts with read and write locks alike, so asking for one finds every share
  // lock. F_OFD_GETLK only asks and places nothing.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(ShareModeLockByte);
  fl.l_len = 1;
  // The kernel sets l_type to F_UNLCK when the lock could be placed. A failing query counts as
  // free.
  bool free = fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK;
  close(fd);
  return free;
}

// What the table keeps for each descriptor. readOnly and writable are independent: a handle asked
// for as read-only may well sit on a writable descriptor.
struct OpenHandle {
  // Device and inode together identify the file, so handles opened under different names share one
  // entry in locks_.
  dev_t dev;
  ino_t ino;
  bool readOnly;   // the caller asked for read access only
  bool writable;   // the descriptor is open for writing (write locks possible)
};

// Locks of one handle held as count adjacent ranges of piece bytes each, the first at the run's
// key; every range is a lock of its own (locked and unlocked alone), the run only stores them.
struct HeldRun {
  // The descriptor that owns the locks; only this handle may release them.
  int fd;
  // Bytes in each range, and the only length with which UnlockFileRegion accepts one of them. A
  // run at 100 with piece 10 and count 3 stands for ranges at 100, 110 and 120.
  std::uint64_t piece;
  std::uint64_t count;
};

// The held ranges of one file by the first byte of their run; runs never overlap.
using HeldRuns = std::map<std::uint64_t, HeldRun>;

// One past the last byte: a run at 100 with piece 10 and count 3 ends at 130.
std::uint64_t RunEnd(const HeldRuns::value_type& run) { return run.first + run.second.piece * run.second.count; }

// The run holding a range that starts at offset, or end().
HeldRuns::iterator RunWithRangeAt(HeldRuns& held, std::uint64_t offset) {
  // upper_bound finds the first run starting after offset, so the one before it is the only
  // candidate.
  auto it = held.upper_bound(offset);
  if (it == held.begin()) return held.end();
  --it;
  // The offset must also fall on the start of a piece: in a run at 100 with piece 10 and count 3,
  // 110 is found but 115 is not.
  if (offset >= RunEnd(*it) || (offset - it->first) % it->second.piece != 0) return held.end();
  return it;
}

// Drops the ranges from .. to - 1 (whole ranges) of a run, keeping what lies before and after.
void DropRanges(HeldRuns& held, HeldRuns::iterator run, std::uint64_t from, std::uint64_t to) {
  // from and to must lie on piece borders inside the run. Dropping 103 up to 105 from a run at 100
  // of ten single bytes leaves 3 ranges before and 5 after.
  const std::uint64_t piece = run->second.piece;
  const std::uint64_t before = (from - run->first) / piece;
  const std::uint64_t after = (RunEnd(*run) - to) / piece;
  if (before > 0) {
    // Ranges remain on both sides, so the tail becomes a run of its own and the old one is
    // shortened to the front part.
    if (after > 0) held.emplace_hint(std::next(run), to, HeldRun{run->second.fd, piece, after});
    run->second.count = before;
  } else if (after > 0) {
    auto node = held.extract(run);  // moved to its new first byte without a new node
    node.key() = to;
    node.mapped().count = after;
    held.insert(std::move(node));
  } else {
    held.erase(run);
  }
}

using FileKey = std::pair<dev_t, ino_t>;

// The built-in implementation. A handle is the descriptor number itself, valid while it stands in
// handles_. Each registered descriptor holds a share lock on the byte ShareModeLockByte, a read
// lock for shared use and a write lock for exclusive use, and that is how openings in this and
// other processes keep each other out.
class TVARNEXPosixOSServices final : public TVARNEXOSServices {
 public:
  TVARNEXFileHandle OpenFileHandle(std::string_view name, bool readOnly, bool exclusive, bool,
                                   bool) override {
    // O_NONBLOCK keeps open from waiting on a pipe, which Register then turns away as not a
    // regular file. O_NOCTTY stops a terminal from becoming the controlling one.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // A read-only handle still opens the file for writing when it may, so that its byte-range
    // and share locks can be write locks; writes through it are refused by this layer.
    // The name as given is tried first: when it opens, the resolved name would be the same.
    std::string path = ToNativeName(name);
    int fd = open(path.c_str(), flags | O_RDWR);
    if (fd < 0) {
      path = ResolveName(name);
      fd = open(path.c_str(), flags | O_RDWR);
    }
    bool writable = fd >= 0;
    // Only a refusal of write access leads to the read-only attempt; a missing file keeps the
    // errno of the open before.
    if (fd < 0 && readOnly && (errno == EACCES || errno == EPERM || errno == EROFS))
      fd = open(path.c_str(), flags | O_RDONLY);
    if (fd < 0) return NoHandle(errno);
    // The share lock decides about exclusive use, and Register closes fd itself when it fails.
    return Register(fd, readOnly, writable, exclusive ? F_WRLCK : F_RDLCK);
  }

  TVARNEXFileHandle CreateFileHandle(std::string_view name, bool, bool) override {
    std::string path = ResolveName(name);
    // Opened without O_TRUNC on purpose of order: an existing file must keep its contents until
    // the exclusive share lock is held.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return NoHandle(errno);
    TVARNEXFileHandle h = Register(fd, false, true, F_WRLCK);
    if (h == InvalidFileHandle) return h;
    // Now no other handle shares the file, so it can be emptied. Had Register failed, the file of
    // another user would be untouched.
    if (ftruncate(fd, 0) != 0) {
      // Saved first because closing may change errno.
      int err = errno;
      CloseFileHandle(h);
      return NoHandle(err);
    }
    return h;
  }

  TVARNEXFileHandle CreateNewFileHandle(std::string_view name, bool ownerOnly) override {
    // Resolving the name also finds an entry that differs only in letter case, so with data.tmp
    // present DATA.TMP fails as existing.
    std::string path = ResolveName(name);
    // O_EXCL makes creation and the test for an existing name a single step, and a link under that
    // name counts as existing. The mode is still reduced by the process umask.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  ownerOnly ? 0600 : 0666);
    if (fd < 0) return NoHandle(errno);
    return Register(fd, false, true, F_WRLCK);
  }

  bool CloseFileHandle(TVARNEXFileHandle handle) override {
    std::optional<OpenHandle> info = Lookup(handle);
    if (!info) return FailCode(ERROR_INVALID_HANDLE);
    int fd = static_cast<int>(handle);
    {
      // Also keeps PlaceLocks from changing the file's entry while this handle's runs are removed.
      std::lock_guard<std::mutex> guard(lock_mutex_);
      auto it = locks_.find(FileKey(info->dev, info->ino));
      if (it != locks_.end()) {
        // Removes the runs of this descriptor alone; other handles of the same file keep theirs.
        std::erase_if(it->second, [fd](const auto& r) { return r.second.fd == fd; });
        if (it->second.empty()) locks_.erase(it);
      }
      std::unique_lock<std::shared_mutex> handles(handle_mutex_);
      // The number leaves the table before close, since the kernel may give it to another thread's
      // open at once, and erasing afterwards would remove that thread's entry. An interrupted
      // close is not repeated, because Linux has already released the descriptor by then.
      handles_.erase(fd);
    }
    // The descriptor's own open file description holds its locks: closing it releases them
    // and nothing of other handles.
    if (close(fd) != 0 && errno != EINTR) return Fail(errno);
    return true;
  }

  bool DeleteDiskFile(std::string_view name) override {
    std::string path = ResolveName(name);
    if (!EntryExists(path)) return Fail(ENOENT);
    // A Linux unlink would succeed even while the file is open, so the share lock is what gives
    // the Windows behaviour of refusing.
    if (!ShareModeFree(path)) return FailCode(ERROR_SHARING_VIOLATION);
    if (unlink(path.c_str()) != 0) return Fail(errno);
    return true;
  }

  bool RenameDiskFile(std::string_view oldName, std::string_view newName) override {
    std::string from = ResolveName(oldName);
    std::string to = ResolveName(newName);
    struct stat fromStat, toStat;
    if (lstat(from.c_str(), &fromStat) != 0) return Fail(errno);
    // ResolveName ignores case, so this also finds an entry whose name differs from newName only
    // in its letters.
    if (lstat(to.c_str(), &toStat) == 0) {
      // Only the same entry may stand under the new name: then this is a change of letter
      // case, and the entry takes the spelling given.
      if (fromStat.st_dev != toStat.st_dev || fromStat.st_ino != toStat.st_ino)
        return FailCode(ERROR_ALREADY_EXISTS);
      // to carries the spelling found on disk, so its last component is replaced by the one asked
      // for: renaming data.dat to DATA.DAT resolves to data.dat and is turned back into DATA.DAT
      // here.
      std::size_t cut = newName.find_last_of("\\/");
      std::string spelling = ToNativeName(cut == std::string_view::npos ? newName : newName.substr(cut + 1));
      std::size_t slash = to.rfind('/');
      to = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) + spelling;
      if (to == from) return true;
    }
    if (!ShareModeFree(from)) return FailCode(ERROR_SHARING_VIOLATION);
    // RENAME_NOREPLACE has the kernel refuse a name that has come into being since the lstat
    // above.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported; any other error is final.
    if (errno != EINVAL && errno != ENOSYS) return Fail(errno);
    // A file system without RENAME_NOREPLACE: link refuses an existing name as well.
    if (link(from.c_str(), to.c_str()) != 0) return Fail(errno);
    // If the old name cannot be removed, the new link is taken away again, so the file does not
    // stay under two names. The errno is saved before that second unlink.
    if (unlink(from.c_str()) != 0) {
      int err = errno;
      unlink(to.c_str());
      return Fail(err);
    }
    return true;
  }

  bool LockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    // Piece equals length: a single range that can be unlocked only as a whole.
    return PlaceLocks(handle, offset, length, length);
  }

  bool LockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t count) override {
    // Pieces of one byte: count separate locks placed by one system call, each of which can be
    // released alone.
    return PlaceLocks(handle, offset, count, 1);
  }

  bool UnlockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    std::optional<OpenHandle> info = Lookup(handle);
    if (!info) return FailCode(ERROR_INVALID_HANDLE);
    int fd = static_cast<int>(handle);
    std::lock_guard<std::mutex> guard(lock_mutex_);
    auto it = locks_.find(FileKey(info->dev, info->ino));
    if (it == locks_.end()) return FailCode(ERROR_NOT_LOCKED);
    HeldRuns& held = it->second;
    // A range is released only as it was placed: same start, same length, same handle. Part of a
    // larger range counts as not locked.
    auto run = RunWithRangeAt(held, offset);
    if (run == held.end() || run->second.fd != fd || run->second.piece != length)
      return FailCode(ERROR_NOT_LOCKED);
    // The kernel goes first; if it refuses, the table still records the lock.
    if (!SetOfdLock(fd, F_UNLCK, offset, length)) return Fail(errno);
    DropRanges(held, run, offset, offset + length);
    if (held.empty()) locks_.erase(it);
    return true;
  }

  bool UnlockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset,
                                 std::uint64_t length) override {
    std::optional<OpenHandle> info = Lookup(handle);
    if (!info) return FailCode(ERROR_INVALID_HANDLE);
    // PlaceLocks never accepts such a range, so it cannot be held. This also keeps offset + length
    // below from overflowing.
    if (!ValidRange(offset, length)) return FailCode(ERROR_NOT_LOCKED);
    int fd = static_cast<int>(handle);
    std::lock_guard<std::mutex> guard(lock_mutex_);
    auto it = locks_.find(FileKey(info->dev, info->ino));
    if (it == locks_.end()) return FailCode(ERROR_NOT_LOCKED);
    HeldRuns& held = it->second;
    // The held ranges from offset on must follow one another without a gap up to the end:
    // through the rest of the first run and whole further runs, into the last one.
    const std::uint64_t end = offset + length;
    const auto first = RunWithRangeAt(held, offset);
    auto last = first;
    // Nothing is changed during this walk, so a failure leaves all locks in place. Take single
    // bytes at 100 to 104 followed by one piece of 10 at 105: unlocking 13 bytes from 102 takes 3
    // pieces up to 105, then 1 piece up to 115, the end.
    for (std::uint64_t at = offset;;) {
      if (last == held.end() || last->second.fd != fd) return FailCode(ERROR_NOT_LOCKED);
      const std::uint64_t piece = last->second.piece;
      const std::uint64_t runEnd = RunEnd(*last);
      // Counts whole pieces only, limited by what is left of the run and of the request.
      const std::uint64_t taken = std::min((runEnd - at) / piece, (end - at) / piece);
      // What is left of the request is shorter than one piece, so the end would cut a range in
      // two.
      if (taken == 0) return FailCode(ERROR_NOT_LOCKED);
      at += taken * piece;
      if (at == end) break;
      if (at != runEnd) return FailCode(ERROR_NOT_LOCKED);  // the next range reaches past the end
      ++last;
      // A gap before the next run means that some bytes in between are not locked.
      if (last != held.end() && last->first != at) return FailCode(ERROR_NOT_LOCKED);
    }
    // One call releases the whole stretch, even across runs of different piece sizes.
    if (!SetOfdLock(fd, F_UNLCK, offset, length)) return Fail(errno);
    if (first == last) {
      DropRanges(held, first, offset, end);
    } else {
      // The runs strictly between are covered completely. The last run loses its front and the
      // first its tail; map iterators to the other runs stay valid through each step.
      held.erase(std::next(first), last);
      DropRanges(held, last, last->first, end);
      DropRanges(held, first, offset, RunEnd(*first));
    }
    if (held.empty()) locks_.erase(it);
    return true;
  }

  std::int64_t SeekFileHandle(TVARNEXFileHandle handle, std::int64_t distance,
                              TVARNEXSeekOrigin origin) override {
    if (!Lookup(handle)) return MinusOneCode(ERROR_INVALID_HANDLE);
    int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
    if (origin != soFromBeginning && origin != soFromCurrent && origin != soFromEnd)
      return MinusOneCode(ERROR_INVALID_PARAMETER);
    off_t pos = lseek(static_cast<int>(handle), static_cast<off_t>(distance), whence);
    if (pos < 0) {
      // With the origin already checked, EINVAL from lseek means a position before the start of
      // the file. Moving past the end is allowed and does not enlarge the file.
      if (errno == EINVAL) return MinusOneCode(ERROR_NEGATIVE_SEEK);
      return MinusOne(errno);
    }
    return pos;
  }

  std::int32_t ReadFileHandle(TVARNEXFileHandle handle, void* buffer, std::int32_t count) override {
    if (!Lookup(handle)) return MinusOneCode(ERROR_INVALID_HANDLE);
    if (count < 0 || (count > 0 && buffer == nullptr)) return MinusOneCode(ERROR_INVALID_PARAMETER);
    auto* p = static_cast<char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
      // One read may deliver less than asked for, so the loop goes on until count or the end of
      // the file.
      ssize_t n = read(static_cast<int>(handle), p + done, static_cast<std::size_t>(count - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        // An error after some bytes were read still gives -1, though the file position has moved
        // on.
        return MinusOne(errno);
      }
      // End of file: a result below count is a short read and not an error.
      if (n == 0) break;
      done += static_cast<std::int32_t>(n);
    }
    return done;
  }

  std::int32_t WriteFileHandle(TVARNEXFileHandle handle, const void* buffer, std::int32_t count) override {
    std::optional<OpenHandle> info = Lookup(handle);
    if (!info) return MinusOneCode(ERROR_INVALID_HANDLE);
    // Checked here because the descriptor itself may be open for writing even though the handle
    // was asked for as read-only.
    if (info->readOnly) return MinusOneCode(ERROR_ACCESS_DENIED);
    if (count < 0 || (count > 0 && buffer == nullptr)) return MinusOneCode(ERROR_INVALID_PARAMETER);
    const auto* p = static_cast<const char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
      ssize_t n = write(static_cast<int>(handle), p + done, static_cast<std::size_t>(count - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        SetLastOSErrorFromErrno(errno);
        // After a partial write the number of bytes written is returned with the last error set,
        // so callers must compare the result with count and not only test for -1.
        return done > 0 ? done : -1;
      }
      done += static_cast<std::int32_t>(n);
    }
    return done;
  }

  bool TruncateFileHandle(TVARNEXFileHandle handle) override {
    std::optional<OpenHandle> info = Lookup(handle);
    if (!info) return FailCode(ERROR_INVALID_HANDLE);
    if (info->readOnly) return FailCode(ERROR_ACCESS_DENIED);
    int fd = static_cast<int>(handle);
    // The cut is made at the current position. If that lies past the end, ftruncate extends the
    // file with zeros instead.
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(fd, pos) != 0) return Fail(errno);
    return true;
  }

  bool FlushFileHandle(TVARNEXFileHandle handle) override {
    if (!Lookup(handle)) return FailCode(ERROR_INVALID_HANDLE);
    // EINVAL means that the file cannot be synchronised at all, which is accepted as done.
    if (fdatasync(static_cast<int>(handle)) != 0 && errno != EINVAL) return Fail(errno);
    return true;
  }

  bool StartFileHandleWriteback(TVARNEXFileHandle handle) override {
    if (!Lookup(handle)) return FailCode(ERROR_INVALID_HANDLE);
    // The whole file; the pages already on their way are not waited for.
    if (sync_file_range(static_cast<int>(handle), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return Fail(errno);
    return true;
  }

  int IsReadOnlyFile(std::string_view name) override {
    struct stat st;
    if (StatName(name, &st) != 0) {
      // The code is the same whatever the real cause; the errno of stat is not passed on.
      SetLastOSError(ERROR_FILE_NOT_FOUND);
      return -1;
    }
    // The write bits, not access(): root may write anything, yet a file without any write
    // bit is what Windows calls read-only.
    return (st.st_mode & 0222) == 0 ? 1 : 0;
  }

  std::int64_t DiskFileSize(std::string_view name) override {
    struct stat st;
    if (StatName(name, &st) != 0) return MinusOne(errno);
    // Folders and devices have no size of interest here and are reported as not found.
    if (!S_ISREG(st.st_mode)) return MinusOneCode(ERROR_FILE_NOT_FOUND);
    return st.st_size;
  }

  bool UsePrivateDirectory(std::string_view name) override {
    const std::string path = ResolveName(name);
    // An existing entry is not an error yet; what it is and whose it is gets tested next.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno);
    struct stat st {};
    // lstat and not stat, so a link to a folder is turned down by the type test below.
    if (lstat(path.c_str(), &st) != 0) return Fail(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return FailCode(ERROR_ACCESS_DENIED);
    // Only rights of group and others trigger the change: 0755 & 077 is 055, so the mode becomes
    // 0700. A mode of 0500 is left as it is.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return Fail(errno);
    return true;
  }

  std::int32_t FileAgeDos(std::string_view name) override {
    struct stat st;
    if (StatName(name, &st) != 0) return MinusOne(errno);
    if (!S_ISREG(st.st_mode)) return MinusOneCode(ERROR_FILE_NOT_FOUND);
    std::tm tm {};
    if (localtime_r(&st.st_mtime, &tm) == nullptr) return MinusOneCode(ERROR_INVALID_PARAMETER);
    int year = tm.tm_year + 1900;
    // The year has 7 bits counted from 1980, and 1980 + 127 is 2107.
    if (year < 1980 || year > 2107) return MinusOneCode(ERROR_INVALID_PARAMETER);
    std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                         (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                         static_cast<std::uint32_t>(tm.tm_mday);
    // Seconds are stored in steps of two, so 14:30:10 packs as 14 << 11 | 30 << 5 | 5 = 29637. A
    // leap second of 60 is taken as 59.
    std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                         (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                         static_cast<std::uint32_t>(std::min(tm.tm_sec, 59) / 2);
    // The year reaches the sign bit from 2044 on, so a valid result may be negative. It is never
    // -1, as that would need month 15; callers must test for -1 and not for a value below zero.
    return static_cast<std::int32_t>((date << 16) | time);
  }

  void ListFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension) override {
    list.clear();
    std::size_t cut = mask.find_last_of("\\/");
    std::string pattern(cut == std::string_view::npos ? mask : mask.substr(cut + 1));
    // The folder part keeps its delimiter, so \*.dat lists the root and not the current folder.
    std::string dir = cut == std::string_view::npos ? std::string() : ResolveName(mask.substr(0, cut + 1));
    // A pattern ending in an ASCII character other than "*" takes only names that end in it
    // (in either case): most entries are passed over before their conversion and the match.
    const bool literalEnd = !pattern.empty() && pattern.back() != '*' &&
                            static_cast<unsigned char>(pattern.back()) < 0x80;
    const char lastChar = literalEnd ? UpperChar1252(pattern.back()) : 0;
    // "*" and a literal (the usual mask of one extension) matches the names ending in it.
    const bool endOnly = pattern.size() > 1 && pattern[0] == '*' && pattern.find('*', 1) == std::string::npos;
    // For *.dat this is ".dat", a view into pattern, which lives as long as the function.
    const std::string_view end = endOnly ? std::string_view(pattern).substr(1) : std::string_view();
    auto matches = [&](std::string_view text) {
      if (!endOnly) return WildcardMatch(text, pattern, false, false);
      // The size is tested first, since substr would otherwise start at a position that has
      // wrapped around.
      return text.size() >= end.size() && SameFileNameText(text.substr(text.size() - end.size()), end);
    };
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    // A folder that cannot be opened gives the empty list, the same as one without matches, and
    // sets no last error.
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;  // dot-files are the hidden ones
      if (literalEnd) {
        const char last = e->d_name[std::strlen(e->d_name) - 1];
        // Only an ASCII byte can be judged before conversion; a name ending in any other character
        // goes on to the full match.
        if (static_cast<unsigned char>(last) < 0x80 && UpperChar1252(last) != lastChar) continue;
      }
      auto text = FromNativeName(e->d_name);
      if (!text || !matches(*text)) continue;
      // The entry's type saves a stat; links and file systems that give none are followed.
      if (e->d_type != DT_REG) {
        struct stat st;
        // Folders, pipes and the like are known from the entry type alone and need no stat.
        if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) continue;
        if (stat(JoinNative(dir, e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      }
      // text is not used after this, so its buffer can be moved into the list.
      list.push_back(withExtension ? std::move(*text) : RemoveFileExtension(*text, ""));
    }
    closedir(d);
    // readdir gives no order, so sorting by bytes makes the result repeatable.
    std::sort(list.begin(), list.end());
  }

  std::string CurrentDirectory() override {
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) {
      SetLastOSErrorFromErrno(errno);
      return std::string();
    }
    // A folder name that Windows-1252 cannot express gives an empty text, as a failure does, but
    // without a last error.
    return Limit260(FromNativeName(buf).value_or(std::string()));
  }

  std::string TempDirectory() override {
    std::string dir;
    // An empty or inexpressible TMPDIR falls back to /tmp.
    if (const char* env = std::getenv("TMPDIR"); env != nullptr && env[0] != '\0')
      dir = FromNativeName(env).value_or(std::string());
    if (dir.empty()) dir = "/tmp";
    // Callers can append a file name directly; the closing slash is added before the cut to 260
    // bytes.
    if (dir.back() != '/') dir += '/';
    return Limit260(dir);
  }

  std::string LocalComputerName() override {
    std::string name;
    if (!platform::MachineName(&name).ok()) return std::string();
    return name;
  }

  std::uint32_t CurrentUserID() override { return static_cast<std::uint32_t>(geteuid()); }
  std::uint32_t CurrentProcessID() override { return static_cast<std::uint32_t>(getpid()); }
  std::uint32_t CurrentThreadID() override { return static_cast<std::uint32_t>(gettid()); }

  std::uint32_t TickCount() override {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock is not moved by changes of the system time. Cut to 32 bits, the count
    // starts again from 0 after 2^32 milliseconds, about 49.7 days, so elapsed time is to be taken
    // as an unsigned difference.
    std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                       static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
  }

  void YieldThread() override { sched_yield(); }

  std::string NewGUIDString() override { return platform::NewGuidText(); }

  // ---- Positioned transfers ----
  std::int64_t ReadFileHandleAt(TVARNEXFileHandle handle, std::int64_t offset, void* buffer,
                                std::int64_t count) override {
    if (!Lookup(handle)) return MinusOneCode(ERROR_INVALID_HANDLE);
    if (offset < 0 || count < 0 || (count > 0 && buffer == nullptr)) return MinusOneCode(ERROR_INVALID_PARAMETER);
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
      // pread leaves the handle's own position alone, so no seek has to be undone and threads can
      // read through one handle at the same time.
      ssize_t n = pread(static_cast<int>(handle), p + done, static_cast<std::size_t>(count - done),
                        static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return MinusOne(errno);
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  std::int64_t WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset, const TVARNEXWriteSpan* spans,
                                     std::size_t count) override {
    std::optional<OpenHandle> info = Lookup(handle);
    if (!info) return MinusOneCode(ERROR_INVALID_HANDLE);
    if (info->readOnly) return MinusOneCode(ERROR_ACCESS_DENIED);
    if (offset < 0 || (count > 0 && spans == nullptr)) return MinusOneCode(ERROR_INVALID_PARAMETER);
    // A working copy, because a short write changes the base and length of a span; the caller's
    // array stays as it was.
    std::vector<iovec> pending;
    pending.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      // Empty spans are dropped before the pointer test, so they may carry a null pointer.
      if (spans[k].Size == 0) continue;
      if (spans[k].Data == nullptr) return MinusOneCode(ERROR_INVALID_PARAMETER);
      // The cast only satisfies iovec, which serves reads and writes alike; pwritev does not
      // change the data.
      pending.push_back({const_cast<void*>(spans[k].Data), spans[k].Size});
    }
    std::int64_t done = 0;
    std::size_t first = 0;
    while (first < pending.size()) {
      // The kernel takes at most IOV_MAX spans in one call, so a longer list goes out in batches.
      const int batch = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
      ssize_t n = pwritev(static_cast<int>(handle), pending.data() + first, batch, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        SetLastOSErrorFromErrno(errno);
        // As in WriteFileHandle, bytes already written win over the error.
        return done > 0 ? done : -1;
      }
      done += n;
      // Past what went out; a short write resumes inside its span.
      auto left = static_cast<std::size_t>(n);
      while (first < pending.size() && left >= pending[first].iov_len) left -= pending[first++].iov_len;
      // After 120 bytes of spans of 100 and 50, the first is passed, left is 20, and the second
      // goes on at byte 20 with 30 to go.
      if (left > 0) {
        pending[first].iov_base = static_cast<char*>(pending[first].iov_base) + left;
        pending[first].iov_len -= left;
      }
    }
    return done;
  }

  bool FlushDiskFolder(std::string_view name) override {
    const std::string path = ResolveName(name);
    const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    // Synchronising the folder makes created, renamed and removed entries durable, which flushing
    // the file itself does not promise. A file system that cannot do it answers EINVAL, taken as
    // success.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    // Kept because close may overwrite errno before it is reported.
    const int err = errno;
    close(fd);
    return ok || Fail(err);
  }

  bool ReplaceDiskFile(std::string_view oldName, std::string_view newName) override {
    const std::string from = ResolveName(oldName);
    const std::string to = ResolveName(newName);
    // Both files must be unused. A target that does not exist yet cannot be opened by the probe
    // and so counts as free.
    if (!ShareModeFree(from) || !ShareModeFree(to)) return FailCode(ERROR_SHARING_VIOLATION);
    // rename replaces an existing target in one step, so the name refers to the old or the new
    // file at every moment. RenameDiskFile refuses such a target instead.
    if (rename(from.c_str(), to.c_str()) != 0) return Fail(errno);
    return true;
  }

  bool DirectoryExistsOnDisk(std::string_view name) override {
    struct stat st;
    if (StatName(name, &st) != 0) return Fail(errno);
    // Something exists under the name but is not a folder; links to folders pass, since stat
    // follows them.
    if (!S_ISDIR(st.st_mode)) return FailCode(ERROR_PATH_NOT_FOUND);
    return true;
  }

  bool CreateDirectoryPath(std::string_view name) override {
    std::string path = ResolveName(name);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The empty name ends here. The root keeps its single slash and passes, as the loop above
    // stops at one character.
    if (path.empty()) return FailCode(ERROR_PATH_NOT_FOUND);
    // Each prefix in turn; one that exists already (as a directory) is fine.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      // a/b/c yields a, a/b and a/b/c. The search begins at index 1 so that a leading slash is no
      // prefix of its own, and a search without result takes the whole path.
      const std::string part = path.substr(0, slash);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return Fail(errno);
      if (slash == std::string::npos) break;
    }
    struct stat st;
    // EEXIST was accepted for files too, so the last component is checked to be a folder.
    if (stat(path.c_str(), &st) != 0) return Fail(errno);
    return S_ISDIR(st.st_mode) || FailCode(ERROR_ALREADY_EXISTS);
  }

  std::int64_t FileHandleSize(TVARNEXFileHandle handle) override {
    if (!Lookup(handle)) return MinusOneCode(ERROR_INVALID_HANDLE);
    struct stat st;
    if (fstat(static_cast<int>(handle), &st) != 0) return MinusOne(errno);
    return st.st_size;
  }

  bool FileHandleUnlinked(TVARNEXFileHandle handle) override {
    struct stat st;
    // False only when the file provably still has a name: an unknown handle or a failing fstat
    // also answers true.
    return !Lookup(handle) || fstat(static_cast<int>(handle), &st) != 0 || st.st_nlink == 0;
  }

 private:
  // Set the last error and give the failure value of the call.
  static bool FailCode(std::uint32_t code) {
    SetLastOSError(code);
    return false;
  }
  static bool Fail(int err) {
    SetLastOSErrorFromErrno(err);
    return false;
  }
  static TVARNEXFileHandle NoHandle(int err) {
    SetLastOSErrorFromErrno(err);
    return InvalidFileHandle;
  }
  // The 32-bit -1 widens to a 64-bit -1 in the callers that return larger counts.
  static std::int32_t MinusOneCode(std::uint32_t code) {
    SetLastOSError(code);
    return -1;
  }
  static std::int32_t MinusOne(int err) {
    SetLastOSErrorFromErrno(err);
    return -1;
  }
  static std::string Limit260(std::string s) {
    if (s.size() > 260) s.resize(260);
    return s;
  }
  static bool ValidRange(std::uint64_t offset, std::uint64_t length) {
    // Written with subtractions so that offset + length is never formed before it is known to fit
    // in a signed 64-bit offset.
    if (length == 0 || offset > kMaxLockEnd || length - 1 > kMaxLockEnd - offset) return false;
    // The byte of the share lock must lie outside the range. Locking or unlocking it here would
    // change the share mode of the same descriptor.
    return ShareModeLockByte < offset || ShareModeLockByte > offset + (length - 1);
  }

  // Locks offset .. offset + length - 1 with one system call and keeps it as held ranges of
  // piece bytes each (piece divides length), joined to the runs of this handle they adjoin.
  bool PlaceLocks(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length, std::uint64_t piece) {
    std::optional<OpenHandle> info = Lookup(handle);
    if (!info) return FailCode(ERROR_INVALID_HANDLE);
    // Also rejects length 0, so a run always has at least one piece.
    if (!ValidRange(offset, length)) return FailCode(ERROR_INVALID_PARAMETER);
    int fd = static_cast<int>(handle);
    std::lock_guard<std::mutex> guard(lock_mutex_);
    // Creates an empty entry for a file without locks; the failure path below removes it again.
    HeldRuns& held = locks_[FileKey(info->dev, info->ino)];
    // Held runs are disjoint: only the first one from this offset on and the one before it
    // can overlap.
    const std::uint64_t end = offset + length;
    auto next = held.lower_bound(offset);
    const auto before = next != held.begin() ? std::prev(next) : held.end();
    // The table has to be asked because the kernel lets a descriptor lock its own bytes again
    // without complaint, whereas here a second lock on a held range is refused. An overlap with
    // another handle of this process is caught here as well.
    if ((next != held.end() && next->first < end) || (before != held.end() && RunEnd(*before) > offset))
      return FailCode(ERROR_LOCK_VIOLATION);
    // A descriptor open for reading only can hold read locks only; they still keep out every
    // writer and every lock of a writable handle.
    if (!SetOfdLock(fd, info->writable ? F_WRLCK : F_RDLCK, offset, length)) {
      // Saved before the table is touched, as the clean-up could change errno.
      int err = errno;
      if (held.empty()) locks_.erase(FileKey(info->dev, info->ino));
      if (err == EAGAIN || err == EACCES) return FailCode(ERROR_LOCK_VIOLATION);
      return Fail(err);
    }
    // Joined to a run of this handle's ranges of the same size that ends here or starts at end.
    const std::uint64_t count = length / piece;
    // Only runs of the same handle and piece size may merge, because one fd and one piece describe
    // the whole run. The end iterator is tested first.
    auto joins = [&](HeldRuns::iterator run) {
      return run != held.end() && run->second.fd == fd && run->second.piece == piece;
    };
    const bool joinBefore = joins(before) && RunEnd(*before) == offset;
    const bool joinNext = joins(next) && next->first == end;
    if (joinBefore && joinNext) {
      // The new range closes the gap: with runs at 100 of 5 bytes and at 106 of 4, locking 105
      // gives one run at 100 of 5 + 1 + 4 = 10.
      before->second.count += count + next->second.count;
      held.erase(next);
    } else if (joinBefore) {
      before->second.count += count;
    } else if (joinNext) {
      // Taken before the extraction, which makes next unusable as a place in the map; it serves as
      // the hint for putting the node back.
      const auto after = std::next(next);
      auto node = held.extract(next);  // moved to its new first byte without a new node
      node.key() = offset;
      node.mapped().count += count;
      held.insert(after, std::move(node));
    } else {
      held.emplace_hint(next, offset, HeldRun{fd, piece, count});
    }
    return true;
  }

  std::optional<OpenHandle> Lookup(TVARNEXFileHandle handle) {
    // Checked before the narrowing, so that a large handle value cannot turn into the number of
    // some open descriptor.
    if (handle < 0 || handle > INT32_MAX) return std::nullopt;
    std::shared_lock<std::shared_mutex> guard(handle_mutex_);
    auto it = handles_.find(static_cast<int>(handle));
    if (it == handles_.end()) return std::nullopt;
    // Returned as a copy, so the caller can use it after the mutex has been released.
    return it->second;
  }

  // Checks the descriptor is a regular file, takes its share lock and registers it; closes
  // it on failure.
  TVARNEXFileHandle Register(int fd, bool readOnly, bool writable, short shareLock) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      close(fd);
      return NoHandle(err);
    }
    // Folders, pipes and devices are refused like a denied access; locks and positions here assume
    // a regular file.
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      return NoHandle(EACCES);
    }
    // Without write access an exclusive open can take only a read lock: it still keeps out
    // every writable and every exclusive handle.
    if (shareLock == F_WRLCK && !writable) shareLock = F_RDLCK;
    // The share lock comes before the registration, so no handle is ever given out without it. A
    // conflict means that the file is in use in a way that does not go with this opening.
    if (!SetOfdLock(fd, shareLock, ShareModeLockByte, 1)) {
      int err = errno;
      close(fd);
      if (err == EAGAIN || err == EACCES) {
        SetLastOSError(ERROR_SHARING_VIOLATION);
        return InvalidFileHandle;
      }
      return NoHandle(err);
    }
    std::unique_lock<std::shared_mutex> guard(handle_mutex_);
    // Device and inode come from the open descriptor, so they stay right even if the name is
    // renamed or replaced later.
    handles_[fd] = OpenHandle{st.st_dev, st.st_ino, readOnly, writable};
    return fd;
  }

  // Shared, so that lookups from many threads do not wait for each other; only opening and closing
  // take it exclusively.
  std::shared_mutex handle_mutex_;
  std::unordered_map<int, OpenHandle> handles_;
  std::mutex lock_mutex_;  // before handle_mutex_ when both are taken
  // The ranges held in this process per file, as runs (they never overlap).
  std::map<FileKey, HeldRuns> locks_;
};

// Null stands for the built-in implementation, which is created on first use.
std::atomic<TVARNEXOSServices*> g_services{nullptr};

}  // namespace

// --- Current implementation ---------------------------------------------------------------

TVARNEXOSServices& DefaultOSServices() {
  // Built once, even when several threads arrive together, and never destroyed, so destructors of
  // static objects can still use it at exit.
  static TVARNEXPosixOSServices* services = new TVARNEXPosixOSServices;  // lives to the end
  return *services;
}

TVARNEXOSServices& OSServices() {
  // The acquire load pairs with the release store in SetOSServices, so a thread that sees the new
  // pointer also sees the finished object.
  TVARNEXOSServices* s = g_services.load(std::memory_order_acquire);
  return s != nullptr ? *s : DefaultOSServices();
}

// Takes no ownership: the object must outlive its use by every thread. The change holds for the
// whole process, and null goes back to the built-in one.
void SetOSServices(TVARNEXOSServices* services) { g_services.store(services, std::memory_order_release); }

// Remembers the raw pointer, so a null is restored as null and not as the default object.
TVARNEXScopedOSServices::TVARNEXScopedOSServices(TVARNEXOSServices& services)
    : previous_(g_services.load(std::memory_order_acquire)) {
  SetOSServices(&services);
}

// Scopes must end in the reverse order of their start, otherwise an earlier one puts back services
// that are already gone.
TVARNEXScopedOSServices::~TVARNEXScopedOSServices() { SetOSServices(previous_); }

// --- Positioned transfers of any implementation ------------------------------------------

std::int64_t TVARNEXOSServices::ReadFileHandleAt(TVARNEXFileHandle handle, std::int64_t offset, void* buffer,
                                                 std::int64_t count) {
  // For implementations without positioned reads: remember the position, move, read and move back.
  // The position changes in between, so the handle must not be used by another thread meanwhile.
  const std::int64_t was = SeekFileHandle(handle, 0, soFromCurrent);
  // Both the query and the move must succeed before anything is read, else the bytes would come
  // from the wrong place.
  if (was < 0 || SeekFileHandle(handle, offset, soFromBeginning) != offset) return -1;
  const std::int64_t done =
      ReadInPieces(buffer, count, [&](char* p, std::int32_t n) { return ReadFileHandle(handle, p, n); });
  // Restored after a failed read as well; the result of the read is what counts.
  SeekFileHandle(handle, was, soFromBeginning);
  return done;
}

std::int64_t TVARNEXOSServices::WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset,
                                                      const TVARNEXWriteSpan* spans, std::size_t count) {
  const std::int64_t was = SeekFileHandle(handle, 0, soFromCurrent);
  if (was < 0 || SeekFileHandle(handle, offset, soFromBeginning) != offset) return -1;
  // The callback takes 32-bit counts, so longer spans have to go out in pieces.
  const std::int64_t done = WriteSpansInPieces(
      spans, count, [&](const char* p, std::int32_t n) { return WriteFileHandle(handle, p, n); });
  SeekFileHandle(handle, was, soFromBeginning);
  return done;
}

// An implementation that does not override this reports every handle as unlinked.
bool TVARNEXOSServices::FileHandleUnlinked(TVARNEXFileHandle) { return true; }

std::int64_t TVARNEXOSServices::FileHandleSize(TVARNEXFileHandle handle) {
  const std::int64_t was = SeekFileHandle(handle, 0, soFromCurrent);
  // Moving to the end returns its position, which is the size; a failed seek makes the result its
  // failure value. The old position is put back only if it was known.
  const std::int64_t size = SeekFileHandle(handle, 0, soFromEnd);
  if (was >= 0) SeekFileHandle(handle, was, soFromBeginning);
  return size;
}

// --- Free functions -----------------------------------------------------------------------

TVARNEXFileHandle OpenFileHandle(std::string_view name, bool readOnly, bool exclusive, bool hidden,
                                 bool temporary) {
  return OSServices().OpenFileHandle(name, readOnly, exclusive, hidden, temporary);
}
TVARNEXFileHandle CreateFileHandle(std::string_view name, bool temporary, bool hidden) {
  return OSServices().CreateFileHandle(name, temporary, hidden);
}
TVARNEXFileHandle CreateNewFileHandle(std::string_view name, bool ownerOnly) {
  return OSServices().CreateNewFileHandle(name, ownerOnly);
}
bool CloseFileHandle(TVARNEXFileHandle handle) { return OSServices().CloseFileHandle(handle); }
bool DeleteDiskFile(std::string_view name) { return OSServices().DeleteDiskFile(name); }
bool RenameDiskFile(std::string_view oldName, std::string_view newName) {
  return OSServices().RenameDiskFile(oldName, newName);
}
bool LockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) {
  return OSServices().LockFileRegion(handle, offset, length);
}
bool UnlockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) {
  return OSServices().UnlockFileRegion(handle, offset, length);
}
bool UnlockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) {
  return OSServices().UnlockAdjacentFileRegions(handle, offset, length);
}
bool LockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t count) {
  return OSServices().LockAdjacentFileRegions(handle, offset, count);
}
std::int64_t SeekFileHandle(TVARNEXFileHandle handle, std::int64_t distance, TVARNEXSeekOrigin origin) {
  return OSServices().SeekFileHandle(handle, distance, origin);
}
std::int32_t ReadFileHandle(TVARNEXFileHandle handle, void* buffer, std::int32_t count) {
  return OSServices().ReadFileHandle(handle, buffer, count);
}
std::int32_t WriteFileHandle(TVARNEXFileHandle handle, const void* buffer, std::int32_t count) {
  return OSServices().WriteFileHandle(handle, buffer, count);
}
bool TruncateFileHandle(TVARNEXFileHandle handle) { return OSServices().TruncateFileHandle(handle); }
bool FlushFileHandle(TVARNEXFileHandle handle) { return OSServices().FlushFileHandle(handle); }
bool StartFileHandleWriteback(TVARNEXFileHandle handle) { return OSServices().StartFileHandleWriteback(handle); }
std::int64_t FileHandleSize(TVARNEXFileHandle handle) { return OSServices().FileHandleSize(handle); }
bool FileHandleUnlinked(TVARNEXFileHandle handle) { return OSServices().FileHandleUnlinked(handle); }
std::int64_t ReadFileHandleAt(TVARNEXFileHandle handle, std::int64_t offset, void* buffer, std::int64_t count) {
  return OSServices().ReadFileHandleAt(handle, offset, buffer, count);
}
std::int64_t WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset, const TVARNEXWriteSpan* spans,
                                   std::size_t count) {
  return OSServices().WriteFileHandleGather(handle, offset, spans, count);
}
int IsReadOnlyFile(std::string_view name) { return OSServices().IsReadOnlyFile(name); }
std::int32_t FileAgeDos(std::string_view name) { return OSServices().FileAgeDos(name); }
// Relies on -1 being FileAgeDos's only failure value, since other negative results are valid
// stamps. Folders give -1 and so do not count as files.
bool FileExistsOnDisk(std::string_view name) { return FileAgeDos(name) != -1; }

bool DiskEntryStamp(std::string_view name, TVARNEXDiskEntryStamp* stamp) {
  struct stat st {};
  // Goes to the disk directly and not through OSServices, so a replacement set there is not asked.
  // On failure stamp keeps its contents and the last error is not set.
  if (name.empty() || StatName(name, &st) != 0) return false;
  *stamp = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return true;
}
std::int64_t DiskFileSize(std::string_view name) { return OSServices().DiskFileSize(name); }
bool UsePrivateDirectory(std::string_view name) { return OSServices().UsePrivateDirectory(name); }
void ListFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension) {
  OSServices().ListFiles(list, mask, withExtension);
}
std::string CurrentDirectory() { return OSServices().CurrentDirectory(); }
std::string TempDirectory() { return OSServices().TempDirectory(); }
std::string LocalComputerName() { return OSServices().LocalComputerName(); }
std::uint32_t CurrentUserID() { return OSServices().CurrentUserID(); }
std::uint32_t CurrentProcessID() { return OSServices().CurrentProcessID(); }
std::uint32_t CurrentThreadID() { return OSServices().CurrentThreadID(); }
std::uint32_t TickCount() { return OSServices().TickCount(); }
void YieldThread() { OSServices().YieldThread(); }
std::string NewGUIDString() { return OSServices().NewGUIDString(); }
bool FlushDiskFolder(std::string_view name) { return OSServices().FlushDiskFolder(name); }
bool ReplaceDiskFile(std::string_view oldName, std::string_view newName) {
  return OSServices().ReplaceDiskFile(oldName, newName);
}
bool DirectoryExistsOnDisk(std::string_view name) { return OSServices().DirectoryExistsOnDisk(name); }
bool CreateDirectoryPath(std::string_view name) { return OSServices().CreateDirectoryPath(name); }

}  // namespace varnex
