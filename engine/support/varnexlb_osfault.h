// Fault injection over the OS services, for crash and error tests.
//
//   TVARNEXFaultInjectingOSServices faults;          // forwards to the real services
//   TVARNEXScopedOSServices use(faults);             // the engine now calls through it
//   faults.FailNth(TVARNEXFaultOp::Write, 3);        // the 3rd write from now fails
//   faults.FailFrom(TVARNEXFaultOp::Sync, 1);        // every sync from now on fails
//   faults.CutWriteShort(2, 100);                    // the 2nd write stores only 100 bytes
//   ... run the engine ...
//   faults.Calls(TVARNEXFaultOp::Write);             // writes seen so far
//
// A crash loop first counts the writes of an operation, then for every N runs it again with
// FailFrom(Write, N) (nothing reaches the disk from write N on, as if the process died),
// reopens the files and checks them.
//
// Counting starts at construction and again at every Reset; arming a fault does not reset the
// counters of other operations. A failed call forwards nothing and sets the last error to the
// armed code. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/support/varnexlb_os.h"

namespace varnex {

enum class TVARNEXFaultOp : int {
  Open,      // OpenFileHandle
  Create,    // CreateFileHandle, CreateNewFileHandle
  Close,
  Read,
  Write,
  Seek,      // SeekFileHandle, FileHandleSize
  Sync,      // FlushFileHandle
  Truncate,
  Lock,      // LockFileRegion, LockAdjacentFileRegions
  Unlock,    // UnlockFileRegion, UnlockAdjacentFileRegions
  Rename,
  Delete,
  Size,      // DiskFileSize
  Folder,    // UsePrivateDirectory
};
inline constexpr int kFaultOpCount = 14;

class TVARNEXFaultInjectingOSServices : public TVARNEXOSServicesWrapper {
 public:
  explicit TVARNEXFaultInjectingOSServices(TVARNEXOSServices& target = DefaultOSServices());

  // The nth call of op counted from now (1 = the next) fails with error (0: the usual code of
  // that operation: read 30, write 29, sync 29, lock 33, open and create 32, the rest 5).
  void FailNth(TVARNEXFaultOp op, std::uint64_t n, std::uint32_t error = 0);
  // The nth call of op from now and every later one fail.
  void FailFrom(TVARNEXFaultOp op, std::uint64_t n, std::uint32_t error = 0);
  // The nth write from now stores only its first bytes (at most count) and returns that many,
  // with the last error set to 112 (disk full).
  void CutWriteShort(std::uint64_t n, std::int32_t bytes);
  // Disarms every fault and restarts all counts.
  void Reset();

  // Calls of op seen since construction or Reset (failed ones included).
  std::uint64_t Calls(TVARNEXFaultOp op) const;
  // Faults that fired since construction or Reset.
  std::uint64_t FaultsFired() const;
  // Called before each counted call with the operation and its number (1-based); a crash
  // test may copy the files here. Set it before use; it runs outside the internal lock, one
  // call at a time (a commit syncs its files on several threads at once).
  std::function<void(TVARNEXFaultOp, std::uint64_t)> OnCall;

  TVARNEXFileHandle OpenFileHandle(std::string_view name, bool readOnly, bool exclusive, bool hidden,
                                   bool temporary) override;
  TVARNEXFileHandle CreateFileHandle(std::string_view name, bool temporary, bool hidden) override;
  TVARNEXFileHandle CreateNewFileHandle(std::string_view name, bool ownerOnly) override;
  bool CloseFileHandle(TVARNEXFileHandle handle) override;
  bool DeleteDiskFile(std::string_view name) override;
  bool RenameDiskFile(std::string_view oldName, std::string_view newName) override;
  // Counted as a Rename.
  bool ReplaceDiskFile(std::string_view oldName, std::string_view newName) override;
  bool LockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) override;
  bool UnlockFileRegion(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t length) override;
  // Counted as one Unlock.
  bool UnlockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset,
                                 std::uint64_t length) override;
  // Counted as one Lock.
  bool LockAdjacentFileRegions(TVARNEXFileHandle handle, std::uint64_t offset, std::uint64_t count) override;
  std::int64_t SeekFileHandle(TVARNEXFileHandle handle, std::int64_t distance,
                              TVARNEXSeekOrigin origin) override;
  std::int32_t ReadFileHandle(TVARNEXFileHandle handle, void* buffer, std::int32_t count) override;
  std::int32_t WriteFileHandle(TVARNEXFileHandle handle, const void* buffer, std::int32_t count) override;
  bool TruncateFileHandle(TVARNEXFileHandle handle) override;
  bool FlushFileHandle(TVARNEXFileHandle handle) override;
  std::int64_t DiskFileSize(std::string_view name) override;
  bool UsePrivateDirectory(std::string_view name) override;
  // Counted as a Read and a Write; a write cut short stores the first bytes of its spans.
  std::int64_t ReadFileHandleAt(TVARNEXFileHandle handle, std::int64_t offset, void* buffer,
                                std::int64_t count) override;
  std::int64_t WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset, const TVARNEXWriteSpan* spans,
                                     std::size_t count) override;
  // Counted as one Seek (it stands for the seek to the end).
  std::int64_t FileHandleSize(TVARNEXFileHandle handle) override;

 private:
  struct Rule {
    std::uint64_t at = 0;     // call number that fails first; 0 = disarmed
    bool sticky = false;      // every call from `at` on fails
    std::uint32_t error = 0;
  };
  enum class Verdict { kPass, kFail, kCutShort };
  // Counts the call and tells what to do with it; sets the last error when it fails.
  Verdict Next(TVARNEXFaultOp op, std::int32_t* cutBytes = nullptr);

  mutable std::mutex mutex_;
  std::recursive_mutex onCallMutex_;  // OnCall may reach the services again
  std::array<std::uint64_t, kFaultOpCount> calls_{};
  std::array<Rule, kFaultOpCount> rules_{};
  std::uint64_t cutAt_ = 0;
  std::int32_t cutBytes_ = 0;
  std::uint64_t fired_ = 0;
};

}  // namespace varnex
