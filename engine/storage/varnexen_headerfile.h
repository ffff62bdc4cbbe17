// The common part of the index and blob files: a buffered table file whose header is one
// fixed struct (TVARNEXFileHeaderStart first, an in-memory IsDirty byte) read and written
// whole, encrypted as one buffer when the table is encrypted. The data file (whose header is
// never encrypted) gives the block sizes and the encrypted flag.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/storage/varnexen_datafile.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

template <typename THeader>
class TVARNEXHeaderedFile : public TVARNEXBufferedFile {
 public:
  TVARNEXHeaderedFile(TVARNEXEngineManager* Engine, TVARNEXTableFileOwner* TableManager,
                      TVARNEXDataFile* DataFile)
      : TVARNEXBufferedFile(Engine, TableManager), FDataFile(DataFile) {}

  void ReadHeader() override {
    THeader h;
    ReadAt(0, &h, sizeof h, false);
    if (Encrypted()) TableManager()->Decrypt(&h, sizeof h);
    FHeader = h;
    FHeader.IsDirty = 0;
  }
  // When forced or dirty: stamp + 1 and the header written; true when it wrote.
  bool WriteHeader(bool ForceHeader) override {
    if (!ForceHeader && !FHeader.IsDirty) return false;
    ++FHeader.Start.UpdateStamp;
    THeader h = FHeader;
    h.IsDirty = 0;
    if (Encrypted()) TableManager()->Encrypt(&h, sizeof h);
    {
      auto restoreStamp = OnFailure([&] { --FHeader.Start.UpdateStamp; });
      WriteAt(0, &h, sizeof h);
    }
    if (TableManager()) TableManager()->SetWrittenTo();
    FHeader.IsDirty = 0;
    return true;
  }
  void UpdateHeaderStamp() override {
    ++FHeader.Start.UpdateStamp;
    FHeader.IsDirty = 1;
    if (TableManager()) TableManager()->SetWrittenTo();
  }
  bool CheckForChanges() override {
    const std::int32_t stamp = FHeader.Start.UpdateStamp;
    ReadHeader();
    return FHeader.Start.UpdateStamp != stamp;
  }
  std::int32_t LastUpdateStamp() const override { return FHeader.Start.UpdateStamp; }
  // Only the file size limits these files.
  void CheckTableFull() override {
    if (FileSize() > EngineManager()->MaximumFileSize) RaiseFileError(VARNEX_TABLEFULL);
  }

  const THeader& GetHeader() const { return FHeader; }
  bool HeaderIsDirty() const { return FHeader.IsDirty != 0; }
  bool Encrypted() const { return FDataFile && FDataFile->Encrypted() && TableManager(); }
  TVARNEXDataFile* DataFile() const { return FDataFile; }

 protected:
  // Opens, reads and checks the common start, runs More; a failure closes the file again.
  template <typename F>
  void OpenAndRead(F&& More) {
    TVARNEXBufferedFile::OpenFile();
    auto closeFile = OnFailure([&] { CloseFile(); });
    FHeader = THeader{};
    ReadHeader();
    CheckTableFileStart(*this, FHeader.Start);
    More();
    InitializeBuffers();
  }
  // A new file's header: version 6, the engine's signature, dirty.
  void NewHeader() {
    TVARNEXBufferedFile::CreateFile();
    FHeader = THeader{};
    FHeader.Start.VersionNum = TableFileVersion;
    std::memcpy(FHeader.Start.FileSignature, EngineManager()->SignatureDigest().data(), 16);
    FHeader.IsDirty = 1;
  }
  // The engine's byte limit over BufferSize (the count when that is 0), at most the count,
  // at least 1.
  std::int32_t MaxBuffersFor(std::uint32_t MaxBytes, std::uint32_t MaxCount) const {
    const std::uint32_t bs = BufferSize();
    const std::uint32_t n = std::min(bs ? MaxBytes / bs : MaxCount, MaxCount);
    return static_cast<std::int32_t>(std::max<std::uint32_t>(n, 1));
  }
  // The block size from the data file when it can hold its own header, else 0.
  std::uint32_t SizeAbove(std::int32_t Size, std::uint32_t Header) const {
    return Size > static_cast<std::int32_t>(Header) ? static_cast<std::uint32_t>(Size) : 0;
  }

  TVARNEXDataFile* FDataFile;
  THeader FHeader{};
};

}  // namespace varnex
