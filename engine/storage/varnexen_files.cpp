#include "engine/storage/varnexen_files.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_order.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

using Guard = std::lock_guard<std::recursive_mutex>;

// ---- TVARNEXFile -------------------------------------------------------------------------

TVARNEXFile::TVARNEXFile(TVARNEXEngineManager* Owner, std::string FileName)
    : FEngineManager(Owner), FFileName(std::move(FileName)) {
  FLocksList.reserve(8192);
  FHandlesList.reserve(64);
}

TVARNEXFile::THandleRecord* TVARNEXFile::FindHandle(std::int32_t FileHandle) {
  for (auto& h : FHandlesList) {
    if (h.Handle == FileHandle) return &h;
  }
  return nullptr;
}

std::int64_t TVARNEXFile::FileSize() {
  Guard g(FFileSection);
  return FFileSize;
}

std::int64_t TVARNEXFile::HandleSize(std::int32_t FileHandle) {
  Guard g(FFileSection);
  return FindHandle(FileHandle) ? FFileSize : 0;
}

std::int32_t TVARNEXFile::Open() {
  Guard g(FFileSection);
  ++FUseCount;
  FHandlesList.push_back({++FLastHandle, 0});
  return FLastHandle;
}

std::int32_t TVARNEXFile::CreateNew() {
  Guard g(FFileSection);
  FFileSize = 0;
  return TVARNEXFile::Open();
}

void TVARNEXFile::Close(std::int32_t FileHandle) {
  Guard g(FFileSection);
  if (FUseCount == 0) return;
  auto it = std::find_if(FHandlesList.begin(), FHandlesList.end(),
                         [&](const THandleRecord& h) { return h.Handle == FileHandle; });
  if (it == FHandlesList.end()) return;
  FHandlesList.erase(it);
  --FUseCount;
}

std::int32_t TVARNEXFile::Rename(const std::string& NewName) {
  Guard g(FFileSection);
  FFileName = NewName;
  return 0;
}

std::int32_t TVARNEXFile::Delete() { return 0; }

std::int32_t TVARNEXFile::Read(std::int32_t FileHandle, void*, std::int32_t NumBytes) {
  Guard g(FFileSection);
  THandleRecord* h = FindHandle(FileHandle);
  if (!h || NumBytes <= 0 || h->Position >= FFileSize) return 0;
  std::int64_t count = std::min<std::int64_t>(NumBytes, FFileSize - h->Position);
  h->Position += count;
  return static_cast<std::int32_t>(count);
}

std::int32_t TVARNEXFile::Write(std::int32_t FileHandle, const void*, std::int32_t NumBytes) {
  Guard g(FFileSection);
  THandleRecord* h = FindHandle(FileHandle);
  if (!h || NumBytes < 0) return 0;
  if (NumBytes == 0) {
    FFileSize = h->Position;
    return 0;
  }
  h->Position += NumBytes;
  FFileSize = std::max(FFileSize, h->Position);
  return NumBytes;
}

bool TVARNEXFile::Flush(std::int32_t) { return true; }

bool TVARNEXFile::StartWriteback(std::int32_t) { return true; }

std::int64_t TVARNEXFile::Seek(std::int32_t FileHandle, int From, std::int64_t Position) {
  Guard g(FFileSection);
  THandleRecord* h = FindHandle(FileHandle);
  if (!h) return 0;
  std::int64_t base = From == SeekFromCurrent ? h->Position : From == SeekFromEnd ? FFileSize : 0;
  h->Position = std::max<std::int64_t>(0, base + Position);
  return h->Position;
}

bool TVARNEXFile::Lock(std::int64_t Offset, std::int64_t LockLength) {
  if (LockLength <= 0) return false;
  std::lock_guard<std::mutex> g(FLockSection);
  auto it = std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                             [](const TLockRecord& r, std::int64_t o) {
                               return CompareLockOffset(r.Offset, o) < 0;
                             });
  if (it != FLocksList.end() && it->Offset == Offset) return false;
  if (it != FLocksList.begin() && std::prev(it)->End >= Offset) return false;
  const std::int64_t end = Offset + (LockLength - 1);
  if (it != FLocksList.end() && it->Offset <= end) return false;
  if (FLocksList.size() == FLocksList.capacity()) FLocksList.reserve(FLocksList.size() + 1024);
  FLocksList.insert(it, {Offset, end, LockLength});
  return true;
}

bool TVARNEXFile::Unlock(std::int64_t Offset, std::int64_t) {
  std::lock_guard<std::mutex> g(FLockSection);
  auto it = std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                             [](const TLockRecord& r, std::int64_t o) {
                               return CompareLockOffset(r.Offset, o) < 0;
                             });
  if (it == FLocksList.end() || it->Offset != Offset) return false;
  FLocksList.erase(it);
  return true;
}

bool TVARNEXFile::LockAdjacent(std::int64_t Offset, std::int64_t Count) {
  if (Count <= 0) return false;
  std::lock_guard<std::mutex> g(FLockSection);
  auto it = std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                             [](const TLockRecord& r, std::int64_t o) {
                               return CompareLockOffset(r.Offset, o) < 0;
                             });
  const std::int64_t end = Offset + (Count - 1);
  if (it != FLocksList.begin() && std::prev(it)->End >= Offset) return false;
  if (it != FLocksList.end() && it->Offset <= end) return false;
  std::vector<TLockRecord> run;
  run.reserve(static_cast<std::size_t>(Count));
  for (std::int64_t at = Offset; at <= end; ++at) run.push_back({at, at, 1});
  FLocksList.insert(it, run.begin(), run.end());
  return true;
}

bool TVARNEXFile::UnlockAdjacent(std::int64_t Offset, std::int64_t LockLength) {
  if (LockLength <= 0) return false;
  std::lock_guard<std::mutex> g(FLockSection);
  const auto first = std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                                      [](const TLockRecord& r, std::int64_t o) {
                                        return CompareLockOffset(r.Offset, o) < 0;
                                      });
  auto last = first;
  for (std::int64_t covered = 0; covered < LockLength; ++last) {
    if (last == FLocksList.end() || last->Offset != Offset + covered || last->Length > LockLength - covered)
      return false;
    covered += last->Length;
  }
  FLocksList.erase(first, last);
  return true;
}

std::int64_t TVARNEXFile::ReadAt(std::int32_t FileHandle, std::int64_t Position, void* Buffer,
                                 std::int64_t NumBytes) {
  Guard g(FFileSection);
  if (Position < 0 || NumBytes < 0 || Seek(FileHandle, SeekFromStart, Position) != Position) return -1;
  return ReadInPieces(Buffer, NumBytes, [&](char* p, std::int32_t n) { return Read(FileHandle, p, n); });
}

std::int64_t TVARNEXFile::WriteGather(std::int32_t FileHandle, std::int64_t Position, const TVARNEXWriteSpan* Spans,
                                      std::size_t Count) {
  Guard g(FFileSection);
  if (Position < 0 || Seek(FileHandle, SeekFromStart, Position) != Position) return -1;
  // Empty spans are skipped: a write of 0 bytes would cut the file.
  return WriteSpansInPieces(Spans, Count, [&](const char* p, std::int32_t n) { return Write(FileHandle, p, n); });
}

// ---- TVARNEXMemoryFile -------------------------------------------------------------------

void TVARNEXMemoryFile::ResizeFileBuffer(std::int64_t NewSize) {
  if (NewSize <= 0) {
    FFileBuffers.clear();
    return;
  }
  const std::int64_t chunks = (NewSize + ChunkSize - 1) / ChunkSize;
  while (static_cast<std::int64_t>(FFileBuffers.size()) < chunks) {
    FFileBuffers.push_back(std::make_unique<std::uint8_t[]>(ChunkSize));  // zero-filled
  }
}

std::int32_t TVARNEXMemoryFile::CreateNew() {
  Guard g(FFileSection);
  ResizeFileBuffer(0);
  return TVARNEXFile::CreateNew();
}

std::int32_t TVARNEXMemoryFile::Read(std::int32_t FileHandle, void* Buffer,
                                     std::int32_t NumBytes) {
  Guard g(FFileSection);
  THandleRecord* h = FindHandle(FileHandle);
  if (!h) return 0;
  std::int64_t position = h->Position;
  std::int32_t count = TVARNEXFile::Read(FileHandle, Buffer, NumBytes);
  auto* out = static_cast<std::uint8_t*>(Buffer);
  for (std::int32_t done = 0; done < count;) {
    std::int64_t offset = position % ChunkSize;
    std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, ChunkSize - offset));
    std::memcpy(out + done, FFileBuffers[position / ChunkSize].get() + offset, n);
    done += n;
    position += n;
  }
  return count;
}

std::int32_t TVARNEXMemoryFile::Write(std::int32_t FileHandle, const void* Buffer,
                                      std::int32_t NumBytes) {
  Guard g(FFileSection);
  THandleRecord* h = FindHandle(FileHandle);
  if (!h) return 0;
  std::int64_t position = h->Position;
  std::int32_t count = TVARNEXFile::Write(FileHandle, Buffer, NumBytes);
  if (count <= 0) return count;
  if (position + count > FileBufferSize()) ResizeFileBuffer(position + count);
  auto* in = static_cast<const std::uint8_t*>(Buffer);
  for (std::int32_t done = 0; done < count;) {
    std::int64_t offset = position % ChunkSize;
    std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, ChunkSize - offset));
    std::memcpy(FFileBuffers[position / ChunkSize].get() + offset, in + done, n);
    done += n;
    position += n;
  }
  return count;
}

// ---- TVARNEXPhysicalFile -----------------------------------------------------------------

TVARNEXPhysicalFile::~TVARNEXPhysicalFile() {
  if (FPhysicalHandle != InvalidFileHandle) CloseFileHandle(FPhysicalHandle);
}

std::int32_t TVARNEXPhysicalFile::FailWithOSError() {
  TVARNEXEngineManager* engine = EngineManager() ? EngineManager() : varnex::EngineManager();
  return -static_cast<std::int32_t>(engine->OSError());
}

std::int64_t TVARNEXPhysicalFile::FileSize() {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle) return FFileSize;
  // The shared position is left alone, so a caller between its own seek and read is not
  // disturbed.
  std::int64_t size = FileHandleSize(FPhysicalHandle);
  if (size >= 0) FFileSize = size;
  return FFileSize;
}

std::int64_t TVARNEXPhysicalFile::HandleSize(std::int32_t) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle) return 0;
  return FileHandleSize(FPhysicalHandle);
}

std::int32_t TVARNEXPhysicalFile::Open() {
  Guard g(FFileSection);
  if (UseCount() == 0) {
    MarkedReadOnly = false;
    int attr = IsReadOnlyFile(FileName());
    if (attr < 0) return FailWithOSError();
    if (attr == 1) {
      ReadOnly = true;
      MarkedReadOnly = true;
    }
    TVARNEXFileHandle handle = OpenFileHandle(FileName(), ReadOnly, Exclusive, Hidden, Temporary);
    if (handle == InvalidFileHandle && !ReadOnly) {
      handle = OpenFileHandle(FileName(), true, Exclusive, Hidden, Temporary);
      if (handle != InvalidFileHandle) ReadOnly = true;
    }
    if (handle == InvalidFileHandle) return FailWithOSError();
    FPhysicalHandle = handle;
  }
  return TVARNEXFile::Open();
}

std::int32_t TVARNEXPhysicalFile::CreateNew() {
  Guard g(FFileSection);
  if (FPhysicalHandle != InvalidFileHandle) {
    // Still open through another handle: the registry refuses that before it gets here.
    SetLastOSError(ERROR_SHARING_VIOLATION);
    return FailWithOSError();
  }
  // Temporary files never replace what is there (a name in a shared folder may be planted).
  TVARNEXFileHandle handle = Temporary ? CreateNewFileHandle(FileName())
                                       : CreateFileHandle(FileName(), Temporary, Hidden);
  if (handle == InvalidFileHandle) return FailWithOSError();
  FPhysicalHandle = handle;
  ReadOnly = false;
  MarkedReadOnly = false;
  return TVARNEXFile::CreateNew();
}

void TVARNEXPhysicalFile::Close(std::int32_t FileHandle) {
  Guard g(FFileSection);
  TVARNEXFile::Close(FileHandle);
  if (UseCount() == 0 && FPhysicalHandle != InvalidFileHandle) {
    CloseFileHandle(FPhysicalHandle);
    FPhysicalHandle = InvalidFileHandle;
  }
}

std::int32_t TVARNEXPhysicalFile::Rename(const std::string& NewName) {
  Guard g(FFileSection);
  if (!RenameDiskFile(FileName(), NewName)) return FailWithOSError();
  SetFileName(NewName);
  return 0;
}

std::int32_t TVARNEXPhysicalFile::Delete() {
  Guard g(FFileSection);
  if (!DeleteDiskFile(FileName())) return FailWithOSError();
  return 0;
}

std::int32_t TVARNEXPhysicalFile::Read(std::int32_t, void* Buffer, std::int32_t NumBytes) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle) return -1;
  if (NumBytes <= 0) return 0;
  return ReadFileHandle(FPhysicalHandle, Buffer, NumBytes);
}

std::int32_t TVARNEXPhysicalFile::Write(std::int32_t, const void* Buffer, std::int32_t NumBytes) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle) return -1;
  if (NumBytes == 0) return TruncateFileHandle(FPhysicalHandle) ? 0 : -1;
  return WriteFileHandle(FPhysicalHandle, Buffer, NumBytes);
}

bool TVARNEXPhysicalFile::Flush(std::int32_t) {
  Guard g(FFileSection);
  return FPhysicalHandle != InvalidFileHandle && FlushFileHandle(FPhysicalHandle);
}

bool TVARNEXPhysicalFile::StartWriteback(std::int32_t) {
  Guard g(FFileSection);
  return FPhysicalHandle != InvalidFileHandle && StartFileHandleWriteback(FPhysicalHandle);
}

std::int64_t TVARNEXPhysicalFile::Seek(std::int32_t, int From, std::int64_t Position) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle) return 0;
  auto origin = From == SeekFromCurrent ? soFromCurrent
                                        : From == SeekFromEnd ? soFromEnd : soFromBeginning;
  return SeekFileHandle(FPhysicalHandle, Position, origin);
}

bool TVARNEXPhysicalFile::Lock(std::int64_t Offset, std::int64_t LockLength) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle || Offset < 0 || LockLength <= 0) return false;
  return LockFileRegion(FPhysicalHandle, static_cast<std::uint64_t>(Offset),
                        static_cast<std::uint64_t>(LockLength));
}

bool TVARNEXPhysicalFile::Unlock(std::int64_t Offset, std::int64_t LockLength) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle || Offset < 0 || LockLength <= 0) return false;
  return UnlockFileRegion(FPhysicalHandle, static_cast<std::uint64_t>(Offset),
                          static_cast<std::uint64_t>(LockLength));
}

bool TVARNEXPhysicalFile::LockAdjacent(std::int64_t Offset, std::int64_t Count) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle || Offset < 0 || Count <= 0) return false;
  return LockAdjacentFileRegions(FPhysicalHandle, static_cast<std::uint64_t>(Offset),
                                 static_cast<std::uint64_t>(Count));
}

bool TVARNEXPhysicalFile::UnlockAdjacent(std::int64_t Offset, std::int64_t LockLength) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle || Offset < 0 || LockLength <= 0) return false;
  return UnlockAdjacentFileRegions(FPhysicalHandle, static_cast<std::uint64_t>(Offset),
                                   static_cast<std::uint64_t>(LockLength));
}

std::int64_t TVARNEXPhysicalFile::ReadAt(std::int32_t, std::int64_t Position, void* Buffer, std::int64_t NumBytes) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle) return -1;
  if (NumBytes <= 0) return 0;
  return ReadFileHandleAt(FPhysicalHandle, Position, Buffer, NumBytes);
}

std::int64_t TVARNEXPhysicalFile::WriteGather(std::int32_t, std::int64_t Position, const TVARNEXWriteSpan* Spans,
                                              std::size_t Count) {
  Guard g(FFileSection);
  if (FPhysicalHandle == InvalidFileHandle) return -1;
  return WriteFileHandleGather(FPhysicalHandle, Position, Spans, Count);
}

// ---- The registry of the engine manager --------------------------------------------------

namespace {

using FileList = std::vector<std::unique_ptr<TVARNEXFile>>;

// Position of the file of that name, or where it would be inserted.
bool FindInList(const FileList& list, const std::string& name, std::size_t& pos) {
  auto it = std::lower_bound(list.begin(), list.end(), name,
                             [](const std::unique_ptr<TVARNEXFile>& f, const std::string& n) {
                               return CompareFileName(f->FileName(), n) < 0;
                             });
  pos = static_cast<std::size_t>(it - list.begin());
  return it != list.end() && CompareFileName((*it)->FileName(), name) == 0;
}

void InsertSorted(FileList& list, std::unique_ptr<TVARNEXFile> file) {
  std::size_t pos;
  FindInList(list, file->FileName(), pos);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), std::move(file));
}

std::unique_ptr<TVARNEXFile> MakeFile(TVARNEXEngineManager* owner, const std::string& name,
                                      bool isMemory) {
  if (isMemory) return std::make_unique<TVARNEXMemoryFile>(owner, name);
  return std::make_unique<TVARNEXPhysicalFile>(owner, name);
}

// A created file is always exclusive.
std::int32_t CreateWithFlags(TVARNEXFile& f, bool hidden, bool temporary) {
  f.Exclusive = true;
  f.Hidden = hidden;
  f.Temporary = temporary;
  return f.CreateNew();
}

// An opened file takes the flags of the call that opens it first.
void SetOpenFlags(TVARNEXFile& f, bool exclusive, bool temporary, bool hidden, bool readOnly) {
  f.Exclusive = exclusive;
  f.Temporary = temporary;
  f.Hidden = hidden;
  f.ReadOnly = readOnly;
}

constexpr std::int32_t ErrAccess = -static_cast<std::int32_t>(VARNEX_OSEACCES);
constexpr std::int32_t ErrNotFound = -static_cast<std::int32_t>(VARNEX_OSENOENT);

}  // namespace

std::int32_t TVARNEXEngineManager::CreateFile(const std::string& FileName, bool IsMemory,
                                              bool IsHidden, bool IsTemporary,
                                              TVARNEXFile*& File) {
  auto& list = IsMemory ? FMemoryFileList : FPhysicalFileList;
  std::unique_lock<std::shared_mutex> g(IsMemory ? FMemoryFileListSection
                                                 : FPhysicalFileListSection);
  std::size_t pos;
  if (FindInList(list, FileName, pos)) {
    TVARNEXFile* f = list[pos].get();
    if (f->UseCount() > 0) return ErrAccess;
    std::int32_t result = CreateWithFlags(*f, IsHidden, IsTemporary);
    if (result > 0) File = f;
    return result;
  }
  auto f = MakeFile(this, FileName, IsMemory);
  std::int32_t result = CreateWithFlags(*f, IsHidden, IsTemporary);
  if (result <= 0) return result;
  File = f.get();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), std::move(f));
  return result;
}

std::int32_t TVARNEXEngineManager::OpenFile(const std::string& FileName,
                                            const TVARNEXOpenFileOptions& Options,
                                            bool& ReadOnly, bool& MarkedReadOnly,
                                            TVARNEXFile*& File) {
  const bool IsMemory = Options.InMemory, IsHidden = Options.Hidden,
             IsTemporary = Options.Temporary, IsExclusive = Options.Exclusive;
  auto& list = IsMemory ? FMemoryFileList : FPhysicalFileList;
  std::unique_lock<std::shared_mutex> g(IsMemory ? FMemoryFileListSection
                                                 : FPhysicalFileListSection);
  std::size_t pos;
  TVARNEXFile* f = nullptr;
  std::int32_t result;
  if (FindInList(list, FileName, pos)) {
    f = list[pos].get();
    if (f->UseCount() > 0) {
      if (f->Exclusive || IsExclusive) return ErrAccess;
    } else {
      SetOpenFlags(*f, IsExclusive, IsTemporary, IsHidden, ReadOnly);
    }
    result = f->Open();
    if (result <= 0) return result;
  } else {
    if (IsMemory) return ErrNotFound;
    auto made = MakeFile(this, FileName, false);
    SetOpenFlags(*made, IsExclusive, IsTemporary, IsHidden, ReadOnly);
    result = made->Open();
    if (result <= 0) return result;
    f = made.get();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), std::move(made));
  }
  ReadOnly = f->ReadOnly;
  MarkedReadOnly = f->MarkedReadOnly;
  File = f;
  return result;
}

std::int32_t TVARNEXEngineManager::CloseFile(TVARNEXFile* File, bool IsMemory,
                                             std::int32_t FileHandle) {
  if (!File) return ErrNotFound;
  auto& list = IsMemory ? FMemoryFileList : FPhysicalFileList;
  std::unique_lock<std::shared_mutex> g(IsMemory ? FMemoryFileListSection
                                                 : FPhysicalFileListSection);
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const std::unique_ptr<TVARNEXFile>& f) { return f.get() == File; });
  if (it == list.end() || File->UseCount() == 0) return ErrNotFound;
  File->Close(FileHandle);
  if (File->UseCount() == 0) {
    if (IsMemory) {
      if (File->Temporary) {
        File->Delete();
        list.erase(it);
      }
    } else {
      if (File->Temporary) File->Delete();
      list.erase(it);
    }
  }
  return 0;
}

std::int32_t TVARNEXEngineManager::RenameFile(const std::string& OldName, bool IsMemory,
                                              const std::string& NewName) {
  auto& list = IsMemory ? FMemoryFileList : FPhysicalFileList;
  std::unique_lock<std::shared_mutex> g(IsMemory ? FMemoryFileListSection
                                                 : FPhysicalFileListSection);
  std::size_t newPos;
  // A change of letter case only renames the file itself.
  if (FindInList(list, NewName, newPos) && CompareFileName(OldName, NewName) != 0) {
    return ErrAccess;
  }
  std::size_t pos;
  if (FindInList(list, OldName, pos)) {
    if (list[pos]->UseCount() > 0) return ErrAccess;
    std::int32_t result = list[pos]->Rename(NewName);
    if (result < 0) return result;
    std::unique_ptr<TVARNEXFile> f = std::move(list[pos]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(pos));
    InsertSorted(list, std::move(f));
    return 0;
  }
  if (IsMemory) return ErrNotFound;
  TVARNEXPhysicalFile f(this, OldName);
  return f.Rename(NewName);
}

std::int32_t TVARNEXEngineManager::DeleteFile(const std::string& FileName, bool IsMemory) {
  auto& list = IsMemory ? FMemoryFileList : FPhysicalFileList;
  std::unique_lock<std::shared_mutex> g(IsMemory ? FMemoryFileListSection
                                                 : FPhysicalFileListSection);
  std::size_t pos;
  if (FindInList(list, FileName, pos)) {
    if (list[pos]->UseCount() > 0) return ErrAccess;
    std::int32_t result = list[pos]->Delete();
    if (result < 0) return result;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(pos));
    return 0;
  }
  if (IsMemory) return ErrNotFound;
  TVARNEXPhysicalFile f(this, FileName);
  return f.Delete();
}

bool TVARNEXEngineManager::FindFile(const std::string& Name, bool IsMemory,
                                    std::size_t& IndexPos) {
  std::shared_lock<std::shared_mutex> g(IsMemory ? FMemoryFileListSection
                                                 : FPhysicalFileListSection);
  return FindInList(IsMemory ? FMemoryFileList : FPhysicalFileList, Name, IndexPos);
}

bool TVARNEXEngineManager::FileExists(const std::string& Name, bool IsMemory, bool) {
  if (IsMemory) {
    std::shared_lock<std::shared_mutex> g(FMemoryFileListSection);
    std::size_t pos;
    return FindInList(FMemoryFileList, Name, pos);
  }
  return FileExistsOnDisk(Name);
}

void TVARNEXEngineManager::GetFileNames(bool IsMemory, const std::string& DirMask,
                                        std::vector<std::string>& List, bool WithExtension,
                                        bool WithPath) {
  List.clear();
  if (!IsMemory) {
    ListFiles(List, DirMask, WithExtension);
    return;
  }
  std::shared_lock<std::shared_mutex> g(FMemoryFileListSection);
  for (const auto& f : FMemoryFileList) {
    const std::string& name = f->FileName();
    if (!WildcardMatch(name, DirMask, false, false)) continue;
    std::string item = name;
    if (!WithPath) {
      std::size_t cut = item.find_last_of("\\/:");
      if (cut != std::string::npos) item.erase(0, cut + 1);
    }
    if (!WithExtension) item = RemoveFileExtension(item, "");
    List.push_back(std::move(item));
  }
}

std::string TVARNEXEngineManager::GetTempFileName(const std::string& TempDirectory,
                                                  const std::string& Extension, bool IsHidden,
                                                  bool IsMemory) {
  // The thread ID is unique in the whole system on Linux, so its full text keeps the names
  // of different threads and processes apart.
  const std::string prefix = AddTrailingBackslash(TrimText(TempDirectory)) +
                             std::to_string(CurrentThreadID());
  for (std::uint32_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + Extension;
    if (!FileExists(name, IsMemory, IsHidden)) return name;
  }
}

std::size_t TVARNEXEngineManager::PhysicalFileCount() {
  std::shared_lock<std::shared_mutex> g(FPhysicalFileListSection);
  return FPhysicalFileList.size();
}

std::size_t TVARNEXEngineManager::MemoryFileCount() {
  std::shared_lock<std::shared_mutex> g(FMemoryFileListSection);
  return FMemoryFileList.size();
}

void TVARNEXEngineManager::ClearFileLists() {
  {
    std::unique_lock<std::shared_mutex> g(FPhysicalFileListSection);
    FPhysicalFileList.clear();
  }
  std::unique_lock<std::shared_mutex> g(FMemoryFileListSection);
  FMemoryFileList.clear();
}

}  // namespace varnex
