// Engine files: every table, lock, backup and configuration file the engine uses is a
// TVARNEXFile, either a file on disk (TVARNEXPhysicalFile, one OS handle per process however
// many cursors use it) or a file held only in memory (TVARNEXMemoryFile, the in-memory
// database). The engine manager registers them (TVARNEXEngineManager::CreateFile, OpenFile,
// ...), so that two sessions opening one table share one file object, and sharing and
// exclusivity are decided in one place.
//
// Results: operations that can fail return a handle or 0, or a negated engine error code;
// none raises.
//
// Concurrency: every operation below runs inside the file's section (LockFileSection). A
// caller that must seek and then read or write as one step holds the section around both,
// since a physical file has one position for all its engine handles. Lock order: a registry
// lock first, then a file's section; a copy takes the sections of both its files together.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_os.h"

namespace varnex {

class TVARNEXEngineManager;

// Origins of Seek.
inline constexpr int SeekFromStart = 0;
inline constexpr int SeekFromCurrent = 1;
inline constexpr int SeekFromEnd = 2;

class TVARNEXFile : public TVARNEXBaseObject {
 public:
  TVARNEXFile(TVARNEXEngineManager* Owner, std::string FileName);

  // Current size in bytes.
  virtual std::int64_t FileSize();
  // Size in bytes as seen through a handle (0 for an unknown handle), -1 on an OS failure;
  // positions stay as they are.
  virtual std::int64_t HandleSize(std::int32_t FileHandle);
  // Creates the file empty; a new handle, or a negated engine code.
  virtual std::int32_t CreateNew();
  // Opens the file; a new handle, or a negated engine code.
  virtual std::int32_t Open();
  // Releases a handle (unknown handles are ignored).
  virtual void Close(std::int32_t FileHandle);
  // 0 or a negated engine code.
  virtual std::int32_t Rename(const std::string& NewName);
  virtual std::int32_t Delete();
  // Bytes read (0 for an unknown handle or at the end); -1 on an OS failure.
  virtual std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes);
  // Bytes written; NumBytes 0 cuts the file at the handle's position and returns 0; -1 on an
  // OS failure.
  virtual std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes);
  virtual bool Flush(std::int32_t FileHandle);
  // Starts writing the changed data to the disk without waiting (a hint: false changes
  // nothing; a Flush after it still makes the data durable).
  virtual bool StartWriteback(std::int32_t FileHandle);
  // From SeekFromStart, SeekFromCurrent or SeekFromEnd; the new position (0 for an unknown
  // handle).
  virtual std::int64_t Seek(std::int32_t FileHandle, int From, std::int64_t Position);
  // Byte-range lock without waiting; a lock belongs to nobody in particular: an overlapping
  // request is refused whoever makes it.
  virtual bool Lock(std::int64_t Offset, std::int64_t LockLength);
  // Removes the lock that starts at Offset.
  virtual bool Unlock(std::int64_t Offset, std::int64_t LockLength);
  // Removes with one call the adjacent locks, each placed on its own, that together cover
  // exactly Offset .. Offset + LockLength - 1; false, removing none, when they do not.
  virtual bool UnlockAdjacent(std::int64_t Offset, std::int64_t LockLength);
  // Places Count one-byte locks from Offset with one call, each as if placed on its own; all
  // or none.
  virtual bool LockAdjacent(std::int64_t Offset, std::int64_t Count);

  // Positioned transfers: at Position, whatever the handle's position (which a physical file
  // leaves alone and this default moves). Bytes read (fewer only at the end), or -1.
  virtual std::int64_t ReadAt(std::int32_t FileHandle, std::int64_t Position, void* Buffer, std::int64_t NumBytes);
  // Writes the spans one after another from Position (empty spans are skipped); the bytes
  // written, fewer when it failed part-way, or -1.
  virtual std::int64_t WriteGather(std::int32_t FileHandle, std::int64_t Position, const TVARNEXWriteSpan* Spans,
                                   std::size_t Count);

  void LockFileSection() { FFileSection.lock(); }
  void UnlockFileSection() { FFileSection.unlock(); }
  std::recursive_mutex& FileSection() { return FFileSection; }

  bool Exclusive = false;
  bool ReadOnly = false;
  bool MarkedReadOnly = false;  // the file carries the read-only attribute
  bool Temporary = false;       // delete the file when its last handle closes
  bool Hidden = false;
  const std::string& FileName() const { return FFileName; }
  std::uint16_t UseCount() const { return FUseCount; }
  TVARNEXEngineManager* EngineManager() const { return FEngineManager; }

 protected:
  struct THandleRecord {
    std::int32_t Handle;
    std::int64_t Position;
  };
  struct TLockRecord {
    std::int64_t Offset;
    std::int64_t End;  // Offset + Length - 1
    std::int64_t Length;
  };

  THandleRecord* FindHandle(std::int32_t FileHandle);
  void SetFileName(std::string Name) { FFileName = std::move(Name); }

  std::int64_t FFileSize = 0;
  std::recursive_mutex FFileSection;

 private:
  TVARNEXEngineManager* FEngineManager;
  std::mutex FLockSection;
  std::string FFileName;
  std::vector<TLockRecord> FLocksList;
  std::atomic<std::uint16_t> FUseCount{0};  // read by the registry without the section
  std::vector<THandleRecord> FHandlesList;
  std::int32_t FLastHandle = 0;
};

// A file of 65536-byte chunks in memory; the chunks never shrink except to none.
class TVARNEXMemoryFile : public TVARNEXFile {
 public:
  static constexpr std::int64_t ChunkSize = 65536;

  using TVARNEXFile::TVARNEXFile;

  std::int32_t CreateNew() override;
  std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes) override;
  std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes) override;

  // Bytes allocated, a multiple of ChunkSize.
  std::int64_t FileBufferSize() const {
    return static_cast<std::int64_t>(FFileBuffers.size()) * ChunkSize;
  }

 private:
  void ResizeFileBuffer(std::int64_t NewSize);

  std::vector<std::unique_ptr<std::uint8_t[]>> FFileBuffers;
};

// A file on disk through the engine's OS services, one OS handle for all engine handles.
class TVARNEXPhysicalFile : public TVARNEXFile {
 public:
  using TVARNEXFile::TVARNEXFile;
  ~TVARNEXPhysicalFile() override;

  std::int64_t FileSize() override;
  std::int64_t HandleSize(std::int32_t FileHandle) override;
  std::int32_t CreateNew() override;
  std::int32_t Open() override;
  void Close(std::int32_t FileHandle) override;
  std::int32_t Rename(const std::string& NewName) override;
  std::int32_t Delete() override;
  std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes) override;
  std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes) override;
  bool Flush(std::int32_t FileHandle) override;
  bool StartWriteback(std::int32_t FileHandle) override;
  std::int64_t Seek(std::int32_t FileHandle, int From, std::int64_t Position) override;
  bool Lock(std::int64_t Offset, std::int64_t LockLength) override;
  bool Unlock(std::int64_t Offset, std::int64_t LockLength) override;
  bool UnlockAdjacent(std::int64_t Offset, std::int64_t LockLength) override;
  bool LockAdjacent(std::int64_t Offset, std::int64_t Count) override;
  std::int64_t ReadAt(std::int32_t FileHandle, std::int64_t Position, void* Buffer, std::int64_t NumBytes) override;
  std::int64_t WriteGather(std::int32_t FileHandle, std::int64_t Position, const TVARNEXWriteSpan* Spans,
                           std::size_t Count) override;

 private:
  std::int32_t FailWithOSError();

  TVARNEXFileHandle FPhysicalHandle = InvalidFileHandle;
};

}  // namespace varnex
