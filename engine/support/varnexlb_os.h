// Operating-system services of the engine.
//
// The engine reaches the operating system only through this interface: file handles with
// byte-range locks and share modes, file-system queries, identity, the tick clock, errors and
// two buffer routines. The free functions forward to the current TVARNEXOSServices object
// (the POSIX one unless a test installs another, usually a TVARNEXOSServicesWrapper that
// overrides a few calls; see varnexlb_osfault.h for fault injection).
//
// Conventions of every call:
// - No call raises. Failures come back as the invalid handle, false or -1, and the calling
//   thread's last error (LastOSError) holds the Windows error code of the failure. Read it,
//   or map it with OSErrorToEngineError, right after the failing call.
// - Names are engine text: 8-bit Windows-1252 with "\" or "/" as delimiter. At the
//   system-call boundary "\" becomes "/", the text becomes UTF-8, and every component that
//   exists on disk is matched without regard to case (Windows-1252 case folding); components
//   that do not exist keep the spelling given.
// - Every file is opened close-on-exec.
//
// Byte-range locks (LockFileRegion) belong to the handle, as on Windows: a lock refuses every
// overlapping lock of another handle, of this process or of another one, and of the same
// handle too; only the exact range locked can be unlocked; closing a handle releases its own
// locks and nothing else. Other processes are excluded through open-file-description locks.
//
// Share modes: a shared open lets others open, read and write the file; an exclusive open or
// a create lets nobody else open it. While any handle is open, the file cannot be deleted,
// renamed or replaced by a create (sharing violation, error 32). They are kept with an
// open-file-description lock on one reserved byte (ShareModeLockByte); byte-range locks that
// cover that byte are refused.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace varnex {

// --- Handles and constants ----------------------------------------------------------------

using TVARNEXFileHandle = std::intptr_t;
inline constexpr TVARNEXFileHandle InvalidFileHandle = -1;

enum TVARNEXSeekOrigin : int { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// The byte whose lock keeps a handle's share mode (far below the engine's lock ranges, which
// lie just under 2^63).
inline constexpr std::uint64_t ShareModeLockByte = std::uint64_t{1} << 62;

// Windows error codes that this layer sets as the last error.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr std::uint32_t ERROR_INVALID_DRIVE = 15;
inline constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr std::uint32_t ERROR_READ_FAULT = 30;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
inline constexpr std::uint32_t ERROR_NETWORK_ACCESS_DENIED = 65;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_NEGATIVE_SEEK = 131;
inline constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr std::uint32_t ERROR_NOT_LOCKED = 158;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;
inline constexpr std::uint32_t ERROR_TOO_MANY_POSTS = 298;
inline constexpr std::uint32_t ERROR_IO_DEVICE = 1117;
inline constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;
// An errno value with no Windows counterpart is kept as this bit plus the errno value
// (Windows' range of application-defined codes); its message is the C library's.
inline constexpr std::uint32_t ErrnoErrorFlag = 0x20000000;

// --- The interface ------------------------------------------------------------------------

// One piece of a gathered write.
struct TVARNEXWriteSpan {
  const void* Data = nullptr;
  std::size_t Size = 0;
};

// One implementation of the operating-system calls. Thread-safe: the engine calls it from
// many threads at once. Every call sets the last error on failure (SetLastOSError).
class TVARNEXOSServices {
 public:
  virtual ~TVARNEXOSServices() = default;

  // File handles.
  // Opens an existing file: read access alone when readOnly, else read and write; exclusive
  // lets no other handle open it, else others may open it shared. hidden and temporary have
  // no counterpart and are ignored. A directory gives error 5, a share conflict error 32.
  virtual TVARNEXFileHandle OpenFileHandle(std::string_view name, bool readOnly, bool exclusive,
                                           bool hidden, bool temporary) = 0;
  // Creates the file (replacing one that exists) for exclusive read and write; error 32 when
  // another handle has the file open (the existing file is then left untouched).
  virtual TVARNEXFileHandle CreateFileHandle(std::string_view name, bool temporary, bool hidden) = 0;
  // Creates a new file, refusing (error 183) when the name exists, also as a symbolic link;
  // exclusive read and write. OwnerOnly: readable and writable by the owner only (temporary
  // files); else with the permissions of a table file.
  virtual TVARNEXFileHandle CreateNewFileHandle(std::string_view name, bool ownerOnly) = 0;
  // Closes the handle and releases the byte-range locks it holds.
  virtual bool CloseFileHandle(TVARNEXFileHandle handle) = 0;
  // Deletes a file; error 32 when a handle has it open.
  virtual bool DeleteDiskFile(std::string_view name) = 0;
  // Renames or moves a file within one file system; error 183 when the new name exists
  // (a change of letter case of the same file is allowed), 32 when a handle has it open,
  // 17 across file systems.
  virtual bool RenameDiskFile(std::string_view oldName, std::string_view newName) = 0;
  // Places or removes a byte-range lock without waiting (error 33 on a conflict; unlock of a
  // range that is not exactly one held by this handle: 158). Ranges must end at or below
  // 2^63 - 1 and have a length of at least 1 (else 87).
  virtual bool LockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) = 0;
  virtual bool UnlockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) = 0;
  // Removes with one call the adjacent locks this handle placed one by one that together
  // cover exactly offset .. offset + length - 1; error 158, removing none, when they do not.
  virtual bool UnlockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset,
                                         std::uint64_t length) = 0;
  // Places with one call the count one-byte locks offset .. offset + count - 1, each of them
  // held and unlocked as if placed on its own; all or none (error 33 when any byte is locked
  // by any handle, this one included).
  virtual bool LockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset,
                                       std::uint64_t count) = 0;
  // Moves the file pointer; the new position, or -1.
  virtual std::int64_t SeekFileHandle(TVARNEXFileHandle handle, std::int64_t distance,
                                      TVARNEXSeekOrigin origin) = 0;
  // Reads up to count bytes at the file pointer (fewer only at the end of the file) and
  // writes count bytes; the bytes transferred, or -1. A write that fails part-way returns
  // the bytes written, with the last error set.
  virtual std::int32_t ReadFileHandle(TVARNEXFileHandle handle, void* buffer, std::int32_t count) = 0;
  virtual std::int32_t WriteFileHandle(TVARNEXFileHandle handle, const void* buffer,
                                       std::int32_t count) = 0;
  // Sets the end of the file at the file pointer.
  virtual bool TruncateFileHandle(TVARNEXFileHandle handle) = 0;
  // Writes the file's data through to the disk.
  virtual bool FlushFileHandle(TVARNEXFileHandle handle) = 0;
  // Starts writing the file's changed data to the disk and returns without waiting: a
  // FlushFileHandle after it waits for less. Makes nothing durable by itself.
  virtual bool StartFileHandleWriteback(TVARNEXFileHandle handle) = 0;

  // File-system queries.
  // 1 when the file has no write permission bit at all, 0 when it has one, -1 when it does
  // not exist (last error 2).
  virtual int IsReadOnlyFile(std::string_view name) = 0;
  // Last-write time of a file (not a directory) as a local DOS date-time (date in the high
  // 16 bits), or -1.
  virtual std::int32_t FileAgeDos(std::string_view name) = 0;
  // Size of a regular file, or -1 (error 2 for a directory or anything else that is no file).
  virtual std::int64_t DiskFileSize(std::string_view name) = 0;
  // A folder for this user alone: creates it (owner only) when missing; true when it is a
  // directory, not a link, owned by the effective user, with its permissions narrowed to the
  // owner's when they were wider; else false (error 5 for a foreign or wrong kind of entry).
  virtual bool UsePrivateDirectory(std::string_view name) = 0;
  // Names of the folder's regular, not hidden (dot) files that match the mask's last
  // component ("*" and "?", without regard to case); without the extension unless
  // withExtension. The list is cleared first.
  virtual void ListFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension) = 0;
  virtual std::string CurrentDirectory() = 0;
  // $TMPDIR or "/tmp/", with a trailing delimiter.
  virtual std::string TempDirectory() = 0;

  // Identity and time.
  virtual std::string LocalComputerName() = 0;
  // The effective user id.
  virtual std::uint32_t CurrentUserID() = 0;
  virtual std::uint32_t CurrentProcessID() = 0;
  virtual std::uint32_t CurrentThreadID() = 0;
  // Milliseconds of a monotonic clock, wrapping at 2^32.
  virtual std::uint32_t TickCount() = 0;
  virtual void YieldThread() = 0;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", a random (version 4) GUID.
  virtual std::string NewGUIDString() = 0;

  // Positioned transfers: they leave the file pointer where it is (this default seeks, reads
  // or writes, and puts it back; the POSIX one uses pread and pwritev).
  // Reads up to count bytes at offset (fewer only at the end of the file); the bytes read,
  // or -1.
  virtual std::int64_t ReadFileHandleAt(TVARNEXFileHandle handle, std::int64_t offset, void* buffer,
                                        std::int64_t count);
  // Writes the spans one after another from offset; the bytes written, or -1. A write that
  // fails part-way returns the bytes written, with the last error set.
  virtual std::int64_t WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset,
                                             const TVARNEXWriteSpan* spans, std::size_t count);
  // Folder sync.
  // Writes a folder's entries (files created, renamed or deleted in it) through to the disk.
  virtual bool FlushDiskFolder(std::string_view name) = 0;

  // Replacing rename and folders.
  // Renames a file over newName in one step (rename(2)): newName, when it exists, is replaced
  // and never missing on the way; error 32 when a handle has either file open, 17 across file
  // systems.
  virtual bool ReplaceDiskFile(std::string_view oldName, std::string_view newName) = 0;
  // True when the name is an existing directory (a link to one counts).
  virtual bool DirectoryExistsOnDisk(std::string_view name) = 0;
  // Creates the directory with any missing parents (mkdir -p); true when it exists afterwards.
  virtual bool CreateDirectoryPath(std::string_view name) = 0;

  // Size of an open file.
  // The file's size in bytes, or -1; the file pointer stays where it is (this default seeks to
  // the end and back, the POSIX one asks fstat).
  virtual std::int64_t FileHandleSize(TVARNEXFileHandle handle);
  // Whether an open file has lost its last name (deleted, or replaced by a rename) or cannot
  // tell; this default cannot, the POSIX one asks fstat for the link count.
  virtual bool FileHandleUnlinked(TVARNEXFileHandle handle);
};

// Forwards every call to a target; a test derives from it and overrides what it changes.
class TVARNEXOSServicesWrapper : public TVARNEXOSServices {
 public:
  explicit TVARNEXOSServicesWrapper(TVARNEXOSServices& target) : target_(target) {}
  TVARNEXOSServices& Target() const { return target_; }

  TVARNEXFileHandle OpenFileHandle(std::string_view name, bool readOnly, bool exclusive, bool hidden,
                                   bool temporary) override {
    return target_.OpenFileHandle(name, readOnly, exclusive, hidden, temporary);
  }
  TVARNEXFileHandle CreateFileHandle(std::string_view name, bool temporary, bool hidden) override {
    return target_.CreateFileHandle(name, temporary, hidden);
  }
  TVARNEXFileHandle CreateNewFileHandle(std::string_view name, bool ownerOnly) override {
    return target_.CreateNewFileHandle(name, ownerOnly);
  }
  bool CloseFileHandle(TVARNEXFileHandle handle) override { return target_.CloseFileHandle(handle); }
  bool DeleteDiskFile(std::string_view name) override { return target_.DeleteDiskFile(name); }
  bool RenameDiskFile(std::string_view oldName, std::string_view newName) override {
    return target_.RenameDiskFile(oldName, newName);
  }
  bool LockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    return target_.LockFileRegion(handle, offset, length);
  }
  bool UnlockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    return target_.UnlockFileRegion(handle, offset, length);
  }
  bool UnlockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset,
                                 std::uint64_t length) override {
    return target_.UnlockAdjacentFileRegions(handle, offset, length);
  }
  bool LockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t count) override {
    return target_.LockAdjacentFileRegions(handle, offset, count);
  }
  std::int64_t SeekFileHandle(TVARNEXFileHandle handle, std::int64_t distance,
                              TVARNEXSeekOrigin origin) override {
    return target_.SeekFileHandle(handle, distance, origin);
  }
  std::int32_t ReadFileHandle(TVARNEXFileHandle handle, void* buffer, std::int32_t count) override {
    return target_.ReadFileHandle(handle, buffer, count);
  }
  std::int32_t WriteFileHandle(TVARNEXFileHandle handle, const void* buffer, std::int32_t count) override {
    return target_.WriteFileHandle(handle, buffer, count);
  }
  bool TruncateFileHandle(TVARNEXFileHandle handle) override { return target_.TruncateFileHandle(handle); }
  bool FlushFileHandle(TVARNEXFileHandle handle) override { return target_.FlushFileHandle(handle); }
  bool StartFileHandleWriteback(TVARNEXFileHandle handle) override {
    return target_.StartFileHandleWriteback(handle);
  }
  int IsReadOnlyFile(std::string_view name) override { return target_.IsReadOnlyFile(name); }
  std::int32_t FileAgeDos(std::string_view name) override { return target_.FileAgeDos(name); }
  std::int64_t DiskFileSize(std::string_view name) override { return target_.DiskFileSize(name); }
  bool UsePrivateDirectory(std::string_view name) override { return target_.UsePrivateDirectory(name); }
  void ListFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension) override {
    target_.ListFiles(list, mask, withExtension);
  }
  std::string CurrentDirectory() override { return target_.CurrentDirectory(); }
  std::string TempDirectory() override { return target_.TempDirectory(); }
  std::string LocalComputerName() override { return target_.LocalComputerName(); }
  std::uint32_t CurrentUserID() override { return target_.CurrentUserID(); }
  std::uint32_t CurrentProcessID() override { return target_.CurrentProcessID(); }
  std::uint32_t CurrentThreadID() override { return target_.CurrentThreadID(); }
  std::uint32_t TickCount() override { return target_.TickCount(); }
  void YieldThread() override { target_.YieldThread(); }
  std::string NewGUIDString() override { return target_.NewGUIDString(); }
  std::int64_t ReadFileHandleAt(TVARNEXFileHandle handle, std::int64_t offset, void* buffer,
                                std::int64_t count) override {
    return target_.ReadFileHandleAt(handle, offset, buffer, count);
  }
  std::int64_t WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset, const TVARNEXWriteSpan* spans,
                                     std::size_t count) override {
    return target_.WriteFileHandleGather(handle, offset, spans, count);
  }
  bool FlushDiskFolder(std::string_view name) override { return target_.FlushDiskFolder(name); }
  bool ReplaceDiskFile(std::string_view oldName, std::string_view newName) override {
    return target_.ReplaceDiskFile(oldName, newName);
  }
  bool DirectoryExistsOnDisk(std::string_view name) override { return target_.DirectoryExistsOnDisk(name); }
  bool CreateDirectoryPath(std::string_view name) override { return target_.CreateDirectoryPath(name); }
  std::int64_t FileHandleSize(TVARNEXFileHandle handle) override { return target_.FileHandleSize(handle); }
  bool FileHandleUnlinked(TVARNEXFileHandle handle) override { return target_.FileHandleUnlinked(handle); }

 private:
  TVARNEXOSServices& target_;
};

// The real implementation over POSIX (one per process).
TVARNEXOSServices& DefaultOSServices();
// The implementation the free functions use.
TVARNEXOSServices& OSServices();
// Installs an implementation (nullptr: back to the default). Set it while no other thread
// uses the layer; the object must outlive its use.
void SetOSServices(TVARNEXOSServices* services);

// Installs an implementation for the lifetime of the object (tests).
class TVARNEXScopedOSServices {
 public:
  explicit TVARNEXScopedOSServices(TVARNEXOSServices& services);
  ~TVARNEXScopedOSServices();
  TVARNEXScopedOSServices(const TVARNEXScopedOSServices&) = delete;
  TVARNEXScopedOSServices& operator=(const TVARNEXScopedOSServices&) = delete;

 private:
  TVARNEXOSServices* previous_;
};

// --- The engine's calls (forward to OSServices()) -----------------------------------------

TVARNEXFileHandle OpenFileHandle(std::string_view name, bool readOnly, bool exclusive,
                                 bool hidden = false, bool temporary = false);
TVARNEXFileHandle CreateFileHandle(std::string_view name, bool temporary = false, bool hidden = false);
TVARNEXFileHandle CreateNewFileHandle(std::string_view name, bool ownerOnly = true);
bool CloseFileHandle(TVARNEXFileHandle handle);
bool DeleteDiskFile(std::string_view name);
bool RenameDiskFile(std::string_view oldName, std::string_view newName);
bool LockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length);
bool UnlockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length);
bool UnlockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length);
bool LockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t count);
std::int64_t SeekFileHandle(TVARNEXFileHandle handle, std::int64_t distance, TVARNEXSeekOrigin origin);
std::int32_t ReadFileHandle(TVARNEXFileHandle handle, void* buffer, std::int32_t count);
std::int32_t WriteFileHandle(TVARNEXFileHandle handle, const void* buffer, std::int32_t count);
bool TruncateFileHandle(TVARNEXFileHandle handle);
bool FlushFileHandle(TVARNEXFileHandle handle);
bool StartFileHandleWriteback(TVARNEXFileHandle handle);
std::int64_t ReadFileHandleAt(TVARNEXFileHandle handle, std::int64_t offset, void* buffer, std::int64_t count);
// Size of an open file (see the interface).
std::int64_t FileHandleSize(TVARNEXFileHandle handle);
bool FileHandleUnlinked(TVARNEXFileHandle handle);
std::int64_t WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset, const TVARNEXWriteSpan* spans,
                                   std::size_t count);

// Positioned transfers over a sequential call that moves at most 2^31 - 1 bytes at a time:
// read(p, n) gives the bytes read or -1, write(p, n) the bytes written (fewer or -1 on a
// failure). Results as ReadFileHandleAt and WriteFileHandleGather; empty spans are skipped.
template <typename TRead>
std::int64_t ReadInPieces(void* buffer, std::int64_t count, TRead&& read) {
  auto* p = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, INT32_MAX));
    const std::int32_t got = read(p + done, n);
    if (got < 0) return -1;
    done += got;
    if (got < n) break;
  }
  return done;
}
template <typename TWrite>
std::int64_t WriteSpansInPieces(const TVARNEXWriteSpan* spans, std::size_t count, TWrite&& write) {
  std::int64_t done = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const auto* p = static_cast<const char*>(spans[k].Data);
    for (std::size_t at = 0; at < spans[k].Size;) {
      const auto n = static_cast<std::int32_t>(std::min<std::size_t>(spans[k].Size - at, INT32_MAX));
      const std::int32_t put = write(p + at, n);
      if (put > 0) done += put;
      if (put != n) return done > 0 ? done : -1;
      at += static_cast<std::size_t>(n);
    }
  }
  return done;
}

int IsReadOnlyFile(std::string_view name);
std::int32_t FileAgeDos(std::string_view name);
// FileAgeDos is not -1.
bool FileExistsOnDisk(std::string_view name);
// An entry's device, inode, size and modification time (nanoseconds), resolved as every file
// call resolves its name; false when it cannot be looked at.
struct TVARNEXDiskEntryStamp {
  std::uint64_t Device = 0, Inode = 0, Size = 0;
  std::int64_t ModifiedSec = 0, ModifiedNsec = 0;
  bool operator==(const TVARNEXDiskEntryStamp&) const = default;
};
bool DiskEntryStamp(std::string_view name, TVARNEXDiskEntryStamp* stamp);
std::int64_t DiskFileSize(std::string_view name);
bool UsePrivateDirectory(std::string_view name);
void ListFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension);
std::string CurrentDirectory();
std::string TempDirectory();

std::string LocalComputerName();
std::uint32_t CurrentUserID();
std::uint32_t CurrentProcessID();
std::uint32_t CurrentThreadID();
std::uint32_t TickCount();
// now - start in 32-bit arithmetic: an elapsed time that survives one wrap of TickCount.
inline std::uint32_t TickDifference(std::uint32_t start, std::uint32_t now) { return now - start; }
void YieldThread();
std::string NewGUIDString();

// Folder sync (see the interface).
bool FlushDiskFolder(std::string_view name);
bool ReplaceDiskFile(std::string_view oldName, std::string_view newName);
bool DirectoryExistsOnDisk(std::string_view name);
bool CreateDirectoryPath(std::string_view name);

// --- Errors -------------------------------------------------------------------------------

// The calling thread's last Windows error code.
std::uint32_t LastOSError();
void SetLastOSError(std::uint32_t code);
// Sets the last error from an errno value (the mapping of this layer).
void SetLastOSErrorFromErrno(int err);
std::uint32_t OSErrorFromErrno(int err);
// The English system message for a Windows code, at most 256 characters.
std::string SystemErrorMessage(std::uint32_t code);
// The engine error code (11010 and up) for the thread's last error.
std::uint16_t OSErrorToEngineError();
std::uint16_t OSErrorToEngineError(std::uint32_t code);

// --- Buffers ------------------------------------------------------------------------------

// Keeps a heap buffer (malloc family) and its size together: newSize <= 0 frees it (size 0);
// a larger size grows it with the new bytes zeroed; a smaller one reallocates only when
// allowShrink. False (buffer and size unchanged, last error 8) when memory runs out.
bool ResizeBuffer(std::int64_t newSize, void*& buffer, std::int64_t& size, bool allowShrink);
template <typename T, typename S>
bool ResizeBuffer(std::int64_t newSize, T*& buffer, S& size, bool allowShrink) {
  if (newSize > static_cast<std::int64_t>(std::numeric_limits<S>::max())) {
    SetLastOSError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  void* raw = buffer;
  std::int64_t rawSize = size;
  bool ok = ResizeBuffer(newSize, raw, rawSize, allowShrink);
  buffer = static_cast<T*>(raw);
  size = static_cast<S>(rawSize);
  return ok;
}
// The smallest multiple of step that is at least value (value itself when step <= 0).
std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step);

}  // namespace varnex
