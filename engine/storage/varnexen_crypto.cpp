// Cipher and compression services of the engine manager and the compressed file copies.
//
// Compressed copy format (integers little-endian):
//
//   offset  size    contents
//   0       16      MD5 digest of "VARNEX_COMP" (the tag; only in a compressed copy)
//   16      1       zlib level used, 1..9
//   17      ...     chunks, one per input run of up to 65536 bytes:
//                     4       signed length of the compressed bytes that follow
//                     length  a complete zlib stream (RFC 1950) of the run
//
// An uncompressed copy is the file's bytes as they stand. A reader tells the two apart by the
// first 16 bytes. A copy ends at a chunk length of 0, at the end of the file, or once the
// known expanded size has been produced.
//
// The table and wire cipher (Blowfish-CBC, zero IV, restarted for every buffer, no integrity
// check, keys the MD5 of a password) is bound to the file and wire formats: it hides data
// from a casual reader, not from a determined one.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/storage/varnexen.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

namespace {

constexpr std::int32_t CopyRunSize = 65536;
constexpr std::int32_t MaxChunkSize = 131072;
constexpr std::size_t InflateStep = 65536;

const TMD5Digest& CompressedCopyTag() {
  static const TMD5Digest tag = [] {
    TMD5Digest d;
    MD5String("VARNEX_COMP", d);
    return d;
  }();
  return tag;
}

TBlowfishContext& BuiltInContext(TVARNEXCryptoContext& data) {
  if (data.size() != BlowfishContextSize) {
    throw std::logic_error("cipher context used before CryptoInit");
  }
  return *std::launder(reinterpret_cast<TBlowfishContext*>(data.data()));
}

// zlib inflate of one stream; false when it is damaged, truncated, or would expand beyond
// limit bytes.
bool Inflate(const void* in, std::size_t inBytes, TVARNEXByteBuffer& out, std::size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, 15) != Z_OK) return false;
  out.assign(InflateStep, 0);
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(in));
  zs.avail_in = static_cast<uInt>(inBytes);
  std::size_t produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (produced == out.size()) {
      if (out.size() >= limit) break;
      out.resize(std::min(out.size() + InflateStep, limit));
    }
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced = out.size() - zs.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END) break;  // damaged, or no progress on truncated input
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || produced > limit) return false;
  out.resize(produced);
  return true;
}

// The parts of a copy that run with both section locks held.
class CopyJob {
 public:
  CopyJob(TVARNEXEngineManager& engine, int progressPercent, const TVARNEXCopyFileEvent& onCopy,
          std::string progressName)
      : engine_(engine), step_(progressPercent), onCopy_(onCopy), name_(std::move(progressName)) {}

  void Report(int percent) {
    if (onCopy_) onCopy_(name_, percent);
  }
  void Progress(std::int64_t done, std::int64_t total) {
    if (!onCopy_ || total <= 0) return;
    int percent = static_cast<int>(std::min<std::int64_t>(done * 100 / total, 100));
    if (percent >= last_ + step_) {
      last_ = percent;
      onCopy_(name_, percent);
    }
  }

  // Writes the copy of the whole source (from its start) at the destination's position.
  std::int32_t WriteCopy(TVARNEXFile* from, std::int32_t fromHandle, TVARNEXFile* to,
                         std::int32_t toHandle, int compression) {
    if (compression != 0) {
      std::uint8_t head[17];
      std::memcpy(head, &CompressedCopyTag(), 16);
      head[16] = static_cast<std::uint8_t>(compression);
      if (to->Write(toHandle, head, 17) != 17) return -VARNEX_WRITEERR;
    }
    const std::int64_t size = from->FileSize();
    from->Seek(fromHandle, SeekFromStart, 0);
    std::vector<std::uint8_t> buffer(CopyRunSize);
    TVARNEXByteBuffer packed;
    std::int64_t done = 0;
    for (;;) {
      std::int32_t n = from->Read(fromHandle, buffer.data(), CopyRunSize);
      if (n < 0) return -VARNEX_READERR;
      if (n > 0) {
        if (compression != 0) {
          engine_.Compress(buffer.data(), static_cast<std::size_t>(n), packed, compression);
          std::int32_t length = static_cast<std::int32_t>(packed.size());
          if (to->Write(toHandle, &length, 4) != 4 ||
              to->Write(toHandle, packed.data(), length) != length) {
            return -VARNEX_WRITEERR;
          }
        } else if (to->Write(toHandle, buffer.data(), n) != n) {
          return -VARNEX_WRITEERR;
        }
        done += n;
        Progress(done, size);
      }
      if (n < CopyRunSize) break;
    }
    return 0;
  }

  // Reads one stored copy at the source's position. Writes it to the start of the destination
  // when one is given (and cuts the destination behind it); with totalBytes >= 0 it stops once
  // that many bytes have been produced.
  std::int32_t ReadCopy(TVARNEXFile* from, std::int32_t fromHandle, TVARNEXFile* to,
                        std::int32_t toHandle, std::int64_t totalBytes, bool progressOverSource) {
    const std::int64_t start = from->Seek(fromHandle, SeekFromCurrent, 0);
    std::int64_t sourceSize = progressOverSource ? from->FileSize() : 0;
    TMD5Digest tag;
    bool compressed = false;
    if (from->Read(fromHandle, &tag, 16) == 16 && MD5DigestsEqual(tag, CompressedCopyTag())) {
      std::uint8_t level;
      compressed = from->Read(fromHandle, &level, 1) == 1;
      sourceSize -= 17;
    }
    if (!compressed) from->Seek(fromHandle, SeekFromStart, start);
    if (to) to->Seek(toHandle, SeekFromStart, 0);

    std::vector<std::uint8_t> buffer(MaxChunkSize);
    TVARNEXByteBuffer expanded;
    std::int64_t produced = 0, consumed = 0;
    auto more = [&] { return totalBytes < 0 || produced < totalBytes; };
    auto put = [&](const void* data, std::int32_t n) -> bool {
      produced += n;
      if (to && to->Write(toHandle, data, n) != n) return false;
      Progress(progressOverSource ? consumed : produced,
               progressOverSource ? sourceSize : totalBytes);
      return true;
    };
    while (more()) {
      if (compressed) {
        std::int32_t length = 0;
        std::int32_t got = from->Read(fromHandle, &length, 4);
        if (got < 0) return -VARNEX_READERR;
        if (got == 0 || length <= 0) break;
        if (got != 4 || length > MaxChunkSize) engine_.RaiseError(VARNEX_UNCOMPRESS);
        if (from->Read(fromHandle, buffer.data(), length) != length) {
          engine_.RaiseError(VARNEX_UNCOMPRESS);
        }
        Expand(buffer.data(), static_cast<std::size_t>(length), expanded);
        consumed += length + 4;
        if (!put(expanded.data(), static_cast<std::int32_t>(expanded.size()))) {
          return -VARNEX_WRITEERR;
        }
      } else {
        std::int64_t want = CopyRunSize;
        if (totalBytes >= 0) want = std::min<std::int64_t>(want, totalBytes - produced);
        std::int32_t n = from->Read(fromHandle, buffer.data(), static_cast<std::int32_t>(want));
        if (n < 0) return -VARNEX_READERR;
        if (n == 0) break;
        consumed += n;
        if (!put(buffer.data(), n)) return -VARNEX_WRITEERR;
        if (totalBytes < 0 && n < CopyRunSize) break;
      }
    }
    // A longer old destination must not keep a stale tail behind the copy.
    if (to && to->Write(toHandle, nullptr, 0) != 0) return -VARNEX_WRITEERR;
    return 0;
  }

 private:
  // One chunk; the writer never puts more than one run into a chunk, so more is damage.
  void Expand(const std::uint8_t* in, std::size_t length, TVARNEXByteBuffer& out) {
    if (engine_.Events.OnDecompress) {
      engine_.Decompress(in, length, out);
    } else if (!Inflate(in, length, out, CopyRunSize)) {
      engine_.RaiseError(VARNEX_UNCOMPRESS);
    }
    if (out.size() > static_cast<std::size_t>(CopyRunSize)) engine_.RaiseError(VARNEX_UNCOMPRESS);
  }

  TVARNEXEngineManager& engine_;
  int step_;
  int last_ = 0;
  const TVARNEXCopyFileEvent& onCopy_;
  std::string name_;
};

using SectionLock = std::unique_lock<std::recursive_mutex>;

// The file a copy creates: closed through the file object on every exit (it stays
// registered), and deleted again unless the copy was completed, so no half-written copy stays.
struct CreatedCopy {
  TVARNEXEngineManager& engine;
  TVARNEXFile* file;
  std::int32_t handle;
  bool isMemory;
  bool completed = false;
  ~CreatedCopy() {
    std::string name = file->FileName();
    file->Close(handle);
    if (!completed) engine.DeleteFile(name, isMemory);
  }
};

// Closes a handle through the file object (the file stays registered) on every exit.
struct HandleCloser {
  TVARNEXFile* file;
  std::int32_t handle;
  ~HandleCloser() { file->Close(handle); }
};

// Runs a copy with both files' sections held, reporting 0 % before and 100 % after a copy that
// worked. Both sections are taken together (std::scoped_lock), so a backup and a restore
// between the same two files cannot deadlock each other.
template <typename Body>
std::int32_t RunCopy(TVARNEXEngineManager& engine, TVARNEXFile* from, TVARNEXFile* to,
                     int progressPercent, const TVARNEXCopyFileEvent& onCopy,
                     const std::string& progressName, Body body) {
  std::scoped_lock sections(from->FileSection(), to->FileSection());
  CopyJob job(engine, progressPercent, onCopy, progressName);
  job.Report(0);
  std::int32_t result = body(job);
  if (result == 0) job.Report(100);
  return result;
}

}  // namespace

// ---- Cipher ------------------------------------------------------------------------------

void TVARNEXEngineManager::CryptoInit(const void* Key, int KeyLen, TVARNEXCryptoContext& Data) {
  if (Events.OnCryptoInit) {
    Events.OnCryptoInit(Key, KeyLen, Data);
    return;
  }
  Data.assign(BlowfishContextSize, 0);
  auto* context = new (Data.data()) TBlowfishContext{};
  if (KeyLen > 0) BlowfishInit(*context, Key, static_cast<std::size_t>(KeyLen), nullptr);
}

void TVARNEXEngineManager::EncryptBlock(TVARNEXCryptoContext& Data, std::uint8_t* Block) {
  if (Events.OnEncryptBlock) {
    Events.OnEncryptBlock(Data, Block);
  } else {
    BlowfishEncryptBlockCBC(BuiltInContext(Data), Block, Block);
  }
}

void TVARNEXEngineManager::DecryptBlock(TVARNEXCryptoContext& Data, std::uint8_t* Block) {
  if (Events.OnDecryptBlock) {
    Events.OnDecryptBlock(Data, Block);
  } else {
    BlowfishDecryptBlockCBC(BuiltInContext(Data), Block, Block);
  }
}

void TVARNEXEngineManager::CryptoReset(TVARNEXCryptoContext& Data) {
  if (Events.OnCryptoReset) {
    Events.OnCryptoReset(Data);
  } else {
    BlowfishReset(BuiltInContext(Data));
  }
}

namespace {

// Every whole 8-byte block in order, then the chain restarts, also when a block fails.
template <typename BlockOp, typename ResetOp>
void ForEachBlock(std::uint8_t* p, std::size_t size, BlockOp block, ResetOp reset) {
  {
    auto restart = OnFailure([&] { reset(); });
    for (std::size_t i = 0; i + 8 <= size; i += 8) block(p + i);
  }
  reset();
}

}  // namespace

void TVARNEXEngineManager::Encrypt(TVARNEXCryptoContext& Data, void* Buffer,
                                   std::size_t BufferSize) {
  ForEachBlock(
      static_cast<std::uint8_t*>(Buffer), BufferSize,
      [&](std::uint8_t* b) { EncryptBlock(Data, b); }, [&] { CryptoReset(Data); });
}

void TVARNEXEngineManager::Decrypt(TVARNEXCryptoContext& Data, void* Buffer,
                                   std::size_t BufferSize) {
  ForEachBlock(
      static_cast<std::uint8_t*>(Buffer), BufferSize,
      [&](std::uint8_t* b) { DecryptBlock(Data, b); }, [&] { CryptoReset(Data); });
}

// ---- Compression -------------------------------------------------------------------------

namespace {

// A thread's deflate stream, reset between buffers so that its state is allocated once per
// level; a reset stream compresses exactly as a new one.
class TDeflateStream {
 public:
  TDeflateStream() = default;
  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;
  ~TDeflateStream() { Close(); }

  // nullptr when the level is refused.
  z_stream* Start(int Level) {
    if (FOpen && FLevel == Level && deflateReset(&FStream) == Z_OK) return &FStream;
    Close();
    if (deflateInit2(&FStream, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    FOpen = true;
    FLevel = Level;
    return &FStream;
  }

 private:
  void Close() {
    if (FOpen) deflateEnd(&FStream);
    FStream = {};
    FOpen = false;
  }

  z_stream FStream{};
  bool FOpen = false;
  int FLevel = 0;
};

}  // namespace

void TVARNEXEngineManager::Compress(const void* InBuffer, std::size_t InBytes,
                                    TVARNEXByteBuffer& OutBuffer, int Level) {
  bool ok = false;
  try {
    if (Events.OnCompress) {
      ok = Events.OnCompress(InBuffer, InBytes, OutBuffer, Level);
    } else {
      std::size_t size = InBytes + InBytes / 10 + 12;
      size = (size + 255) / 256 * 256;
      OutBuffer.assign(size, 0);
      thread_local TDeflateStream stream;
      if (z_stream* started = stream.Start(Level)) {
        z_stream& zs = *started;
        zs.next_in = static_cast<Bytef*>(const_cast<void*>(InBuffer));
        zs.avail_in = static_cast<uInt>(InBytes);
        zs.next_out = OutBuffer.data();
        zs.avail_out = static_cast<uInt>(OutBuffer.size());
        int rc;
        while ((rc = deflate(&zs, Z_FINISH)) == Z_OK || rc == Z_BUF_ERROR) {
          if (zs.avail_out != 0) break;  // no progress possible
          std::size_t used = OutBuffer.size();
          OutBuffer.resize(used + 256);
          zs.next_out = OutBuffer.data() + used;
          zs.avail_out = 256;
        }
        std::size_t produced = OutBuffer.size() - zs.avail_out;
        ok = rc == Z_STREAM_END;
        OutBuffer.resize(produced);
      }
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    OutBuffer.clear();
    RaiseError(VARNEX_COMPRESS);
  }
}

void TVARNEXEngineManager::Decompress(const void* InBuffer, std::size_t InBytes,
                                      TVARNEXByteBuffer& OutBuffer, std::size_t Limit) {
  bool ok = false;
  try {
    ok = Events.OnDecompress ? Events.OnDecompress(InBuffer, InBytes, OutBuffer) &&
                                   OutBuffer.size() <= Limit
                             : Inflate(InBuffer, InBytes, OutBuffer, Limit);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    OutBuffer.clear();
    RaiseError(VARNEX_UNCOMPRESS);
  }
}

// ---- Compressed file copies --------------------------------------------------------------
// Each copy gets (creates or opens) the other file through the registry before it takes any
// section lock: the registry locks before a file's section, never after, so a copy never
// deadlocks against an open.

std::int32_t TVARNEXEngineManager::CopyToFile(TVARNEXFile* FromFile, std::int32_t FromHandle,
                                              int ProgressPercent,
                                              const TVARNEXCopyFileEvent& OnCopyFile,
                                              int Compression, const std::string& ToName,
                                              bool ToIsMemory) {
  TVARNEXFile* to = nullptr;
  std::int32_t toHandle = CreateFile(ToName, ToIsMemory, false, false, to);
  if (toHandle < 0) return toHandle;
  CreatedCopy created{*this, to, toHandle, ToIsMemory};
  std::int32_t result =
      RunCopy(*this, FromFile, to, ProgressPercent, OnCopyFile, FromFile->FileName(),
              [&](CopyJob& job) {
                return job.WriteCopy(FromFile, FromHandle, to, toHandle, Compression);
              });
  created.completed = result == 0;
  return result;
}

std::int32_t TVARNEXEngineManager::CopyToHandle(TVARNEXFile* FromFile, std::int32_t FromHandle,
                                                int ProgressPercent,
                                                const TVARNEXCopyFileEvent& OnCopyFile,
                                                int Compression, std::int32_t ToHandle,
                                                TVARNEXFile* ToFile) {
  return RunCopy(*this, FromFile, ToFile, ProgressPercent, OnCopyFile, FromFile->FileName(),
                 [&](CopyJob& job) {
                   return job.WriteCopy(FromFile, FromHandle, ToFile, ToHandle, Compression);
                 });
}

std::int32_t TVARNEXEngineManager::CopyFromFile(TVARNEXFile* ToFile, std::int32_t ToHandle,
                                                int ProgressPercent,
                                                const TVARNEXCopyFileEvent& OnCopyFile,
                                                const std::string& FromName, bool FromIsMemory) {
  TVARNEXFile* from = nullptr;
  bool readOnly = false, markedReadOnly = false;
  std::int32_t fromHandle =
      OpenFile(FromName, {.InMemory = FromIsMemory, .Exclusive = true}, readOnly, markedReadOnly, from);
  if (fromHandle < 0) return fromHandle;
  HandleCloser closer{from, fromHandle};
  return RunCopy(*this, from, ToFile, ProgressPercent, OnCopyFile, ToFile->FileName(),
                 [&](CopyJob& job) {
                   from->Seek(fromHandle, SeekFromStart, 0);
                   return job.ReadCopy(from, fromHandle, ToFile, ToHandle, -1, true);
                 });
}

std::int32_t TVARNEXEngineManager::CopyFromHandle(TVARNEXFile* ToFile, std::int32_t ToHandle,
                                                  int ProgressPercent,
                                                  const TVARNEXCopyFileEvent& OnCopyFile,
                                                  std::int64_t TotalBytes,
                                                  std::int32_t FromHandle, TVARNEXFile* FromFile) {
  return RunCopy(*this, FromFile, ToFile, ProgressPercent, OnCopyFile, ToFile->FileName(),
                 [&](CopyJob& job) {
                   return job.ReadCopy(FromFile, FromHandle, ToFile, ToHandle,
                                       std::max<std::int64_t>(TotalBytes, 0), false);
                 });
}

std::int32_t TVARNEXEngineManager::SkipFromHandle(TVARNEXFile* FromFile, std::int32_t FromHandle,
                                                  std::int64_t TotalBytes) {
  SectionLock fromLock(FromFile->FileSection());
  static const TVARNEXCopyFileEvent none;
  CopyJob job(*this, 0, none, FromFile->FileName());
  return job.ReadCopy(FromFile, FromHandle, nullptr, 0, std::max<std::int64_t>(TotalBytes, 0),
                      false);
}

}  // namespace varnex
