#include "engine/server/varnexsv_frame.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "engine/support/varnexcr.h"

namespace varnex {

namespace {

constexpr std::size_t RoundUp8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }
constexpr std::size_t BufferSizeFor(std::size_t n) {
  return (n + MessageBufferStep - 1) / MessageBufferStep * MessageBufferStep;
}

// Grows a buffer to hold n bytes in whole steps, new bytes zero.
void GrowBuffer(std::vector<std::uint8_t>& buffer, std::size_t n) {
  if (buffer.size() < n) buffer.resize(BufferSizeFor(n), 0);
}

void ShrinkBuffer(std::vector<std::uint8_t>& buffer) {
  if (buffer.capacity() > MessageBufferStep) {
    std::vector<std::uint8_t>(MessageBufferStep, 0).swap(buffer);
  } else {
    buffer.resize(MessageBufferStep, 0);
  }
}

std::string BaseTableName(const std::string& name, const std::string& extension) {
  std::string base = name.substr(name.find_last_of("\\/") + 1);
  if (!extension.empty() && base.size() >= extension.size() &&
      SameTextValues(base.substr(base.size() - extension.size()), extension)) {
    base.resize(base.size() - extension.size());
  }
  return base;
}

}  // namespace

int ChooseCompression(int Configured, std::int64_t BodySize, std::int64_t PeerVersion) {
  if (PeerVersion < WireVersionSmallBodies || Configured == 0) return Configured;
  if (BodySize <= 16) return 0;
  if (BodySize <= 1024) return 1;
  return Configured;
}

std::uint8_t CompressionByte(int Applied, int Configured) {
  return static_cast<std::uint8_t>(Applied == Configured ? Applied : Applied + 10 * Configured);
}

int AppliedCompression(std::uint8_t Byte) { return Byte < 10 ? Byte : Byte % 10; }

int ConfiguredCompression(std::uint8_t Byte) {
  return Byte < 10 ? Byte : std::min(Byte / 10, 9);
}

// ---- Writer ----------------------------------------------------------------------------

TVARNEXMessageWriter::TVARNEXMessageWriter(TVARNEXEngineManager& Engine)
    : FEngine(Engine), FBuffer(MessageBufferStep, 0) {}

void TVARNEXMessageWriter::Reserve(std::size_t Bytes) {
  // The total stays a signed 32-bit size once rounded and compressed data never grows past
  // zlib's bound of it.
  if (Bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / 2) {
    FEngine.RaiseError(VARNEX_INTERNALLIMIT);
  }
  GrowBuffer(FBuffer, Bytes);
}

void TVARNEXMessageWriter::BeginPack(std::uint16_t Code) {
  FHeader = TVARNEXMessageHeader{};
  FHeader.Code = Code;
  FPackPos = MessageHeaderSize;
}

void TVARNEXMessageWriter::Pack(const void* Buffer, std::uint32_t Size) {
  Reserve(FPackPos + 4 + Size);
  const std::int32_t length = static_cast<std::int32_t>(Size);
  std::memcpy(FBuffer.data() + FPackPos, &length, 4);
  if (Size > 0) std::memcpy(FBuffer.data() + FPackPos + 4, Buffer, Size);
  FPackPos += 4 + Size;
}

void TVARNEXMessageWriter::PackString(const std::string& Text) {
  Pack(Text.data(), static_cast<std::uint32_t>(Text.size()));
}

void TVARNEXMessageWriter::EndPack(const TVARNEXFrameOptions& Options) {
  const int configured = std::clamp(Options.Compression, 0, 9);
  std::size_t body = FPackPos - MessageHeaderSize;
  const int applied = ChooseCompression(configured, static_cast<std::int64_t>(body),
                                        Options.PeerVersion);
  if (applied != 0) {
    const int level = Options.CompressAtConfigured && configured != 0 ? configured : applied;
    FEngine.Compress(FBuffer.data() + MessageHeaderSize, body, FPacked, level);
    Reserve(MessageHeaderSize + FPacked.size() + 8);
    std::memcpy(FBuffer.data() + MessageHeaderSize, FPacked.data(), FPacked.size());
    body = FPacked.size();
  }
  const std::size_t total = RoundUp8(MessageHeaderSize + body);
  Reserve(total);
  std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(MessageHeaderSize + body),
            FBuffer.begin() + static_cast<std::ptrdiff_t>(total), 0);
  std::memcpy(FHeader.Signature, FEngine.SignatureDigest().data(), 16);
  FHeader.TotalSize = static_cast<std::int32_t>(total);
  FHeader.Compression = CompressionByte(applied, configured);
  FHeader.ParamSize = static_cast<std::int32_t>(body);
  std::memcpy(FBuffer.data(), &FHeader, MessageHeaderSize);
  if (Options.Cipher) {
    FEngine.Encrypt(*Options.Cipher, FBuffer.data() + MessageEncryptOffset,
                    total - MessageEncryptOffset);
  }
}

void TVARNEXMessageWriter::Shrink() { ShrinkBuffer(FBuffer); }

void TVARNEXMessageWriter::Save(TSaved& Saved) {
  Saved.Header = FHeader;
  Saved.Buffer.swap(FBuffer);
  Saved.PackPos = FPackPos;
  FBuffer.assign(MessageBufferStep, 0);
}

void TVARNEXMessageWriter::Restore(TSaved& Saved) {
  FHeader = Saved.Header;
  FBuffer.swap(Saved.Buffer);
  FPackPos = Saved.PackPos;
  Saved.Buffer.clear();
}

// ---- Reader ----------------------------------------------------------------------------

TVARNEXMessageReader::TVARNEXMessageReader(TVARNEXEngineManager& Engine,
                                           std::int32_t MaxMessageSize)
    : FEngine(Engine), FMaxMessageSize(MaxMessageSize), FBuffer(MessageBufferStep, 0) {}

bool TVARNEXMessageReader::AcceptSignature(const std::uint8_t* Signature) const {
  if (std::memcmp(Signature, FEngine.SignatureDigest().data(), 16) == 0) return true;
  static const TMD5Digest defaultDigest = [] {
    TMD5Digest d;
    MD5String(DefaultEngineSignature, d);
    return d;
  }();
  return std::memcmp(Signature, &defaultDigest, 16) == 0;
}

bool TVARNEXMessageReader::AcceptTotalSize(std::int32_t Total) const {
  return Total >= MessageHeaderSize && Total <= FMaxMessageSize && Total % 8 == 0;
}

std::uint8_t* TVARNEXMessageReader::Prepare(std::int32_t Total) {
  if (!AcceptTotalSize(Total)) return nullptr;
  GrowBuffer(FBuffer, static_cast<std::size_t>(Total));
  FEnd = static_cast<std::size_t>(Total);
  FUnpackPos = MessageHeaderSize;
  return FBuffer.data();
}

bool TVARNEXMessageReader::Decode(TVARNEXCryptoContext* Cipher) {
  const std::size_t total = FEnd;
  if (Cipher) {
    FEngine.Decrypt(*Cipher, FBuffer.data() + MessageEncryptOffset, total - MessageEncryptOffset);
  }
  std::memcpy(&FHeader, FBuffer.data(), MessageHeaderSize);
  if (FHeader.ParamSize < 0 ||
      static_cast<std::size_t>(FHeader.ParamSize) > total - MessageHeaderSize) {
    return false;
  }
  FUnpackPos = MessageHeaderSize;
  if (AppliedCompression(FHeader.Compression) != 0) {
    try {
      FEngine.Decompress(FBuffer.data() + MessageHeaderSize,
                         static_cast<std::size_t>(FHeader.ParamSize), FInflated,
                         static_cast<std::size_t>(FMaxMessageSize - MessageHeaderSize));
    } catch (const EVARNEXEngineError&) {
      FEnd = MessageHeaderSize;
      return false;
    }
    GrowBuffer(FBuffer, MessageHeaderSize + FInflated.size());
    std::memcpy(FBuffer.data() + MessageHeaderSize, FInflated.data(), FInflated.size());
    FHeader.ParamSize = static_cast<std::int32_t>(FInflated.size());
    FInflated.clear();
    if (FInflated.capacity() > MessageBufferStep) TVARNEXByteBuffer().swap(FInflated);
  }
  FHeader.TotalSize = FHeader.ParamSize + MessageHeaderSize;
  FEnd = static_cast<std::size_t>(FHeader.TotalSize);
  return true;
}

bool TVARNEXMessageReader::DecodeBytes(const std::uint8_t* Data, std::size_t Size,
                                       TVARNEXCryptoContext* Cipher) {
  if (Size < 20) return false;
  std::int32_t total;
  std::memcpy(&total, Data + 16, 4);
  if (!AcceptSignature(Data) || static_cast<std::size_t>(std::max(total, 0)) != Size) return false;
  std::uint8_t* buffer = Prepare(total);
  if (!buffer) return false;
  std::memcpy(buffer, Data, Size);
  return Decode(Cipher);
}

std::int32_t TVARNEXMessageReader::RemainingSize() const {
  return static_cast<std::int32_t>(FEnd - std::min(FUnpackPos, FEnd));
}

std::int32_t TVARNEXMessageReader::ItemLength() {
  if (RemainingSize() < 4) FEngine.RaiseError(VARNEX_UNCOMPRESS);
  std::int32_t length;
  std::memcpy(&length, FBuffer.data() + FUnpackPos, 4);
  if (length < 0 || length > RemainingSize() - 4) FEngine.RaiseError(VARNEX_UNCOMPRESS);
  return length;
}

std::int32_t TVARNEXMessageReader::Unpack(void* Buffer, std::uint32_t Capacity) {
  const std::int32_t length = ItemLength();
  if (static_cast<std::uint32_t>(length) > Capacity) FEngine.RaiseError(VARNEX_UNCOMPRESS);
  if (length > 0) std::memcpy(Buffer, FBuffer.data() + FUnpackPos + 4, static_cast<std::size_t>(length));
  FUnpackPos += 4 + static_cast<std::size_t>(length);
  return length;
}

std::string TVARNEXMessageReader::UnpackString() {
  const std::int32_t length = ItemLength();
  std::string text(reinterpret_cast<const char*>(FBuffer.data() + FUnpackPos + 4),
                   static_cast<std::size_t>(length));
  FUnpackPos += 4 + static_cast<std::size_t>(length);
  return text;
}

void TVARNEXMessageReader::SkipUnpack() {
  FUnpackPos += 4 + static_cast<std::size_t>(ItemLength());
}

void TVARNEXMessageReader::Shrink() { ShrinkBuffer(FBuffer); }

// ---- Transfer --------------------------------------------------------------------------

bool SendMessage(TVARNEXSocketWrapper& Socket, const std::uint8_t* Data, std::int32_t Total,
                 const std::function<bool()>& KeepGoing, const TVARNEXTransferProgress& Progress) {
  std::int32_t sent = 0;
  try {
    while (sent < Total && Socket.Connected() && (!KeepGoing || KeepGoing())) {
      const std::int32_t n = Socket.SendBuffer(Data + sent, std::min(Total - sent, MessageSliceSize));
      if (n <= 0) break;
      sent += n;
      if (Progress) Progress(sent, Total);
    }
  } catch (const std::exception&) {
    return false;
  }
  return sent == Total;
}

TVARNEXReceiveResult ReceiveMessage(TVARNEXSocketWrapper& Socket, TVARNEXMessageReader& Reader,
                                    std::uint32_t TimeoutMilliseconds,
                                    const std::function<bool()>& KeepGoing,
                                    const TVARNEXTransferProgress& Progress) {
  using Clock = std::chrono::steady_clock;
  try {
    // True while the socket is known to hold bytes: the next read needs no wait.
    bool readable = false;
    if (Reader.KeptBytes() == 0) {
      if (!Socket.WaitForData(TimeoutMilliseconds)) return rrTimeout;
      readable = true;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TimeoutMilliseconds);
    std::vector<std::uint8_t>& kept = Reader.FKept;
    std::size_t& keptPos = Reader.FKeptPos;
    std::int32_t progressTotal = 0, progressDone = 0;
    // Reads exactly count bytes before the deadline: kept bytes first, then the socket. A
    // short want reads whatever the socket holds and keeps the rest.
    auto readExactly = [&](std::uint8_t* into, std::int32_t count) {
      std::int32_t done = 0;
      auto advance = [&](std::int32_t n) {
        done += n;
        progressDone += n;
        if (Progress && progressTotal > 0) Progress(progressDone, progressTotal);
      };
      if (const std::size_t have = kept.size() - keptPos; have > 0) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(have, static_cast<std::size_t>(count)));
        std::memcpy(into, kept.data() + keptPos, static_cast<std::size_t>(n));
        keptPos += static_cast<std::size_t>(n);
        if (keptPos == kept.size()) Reader.DropKept();
        advance(n);
      }
      while (done < count) {
        if (KeepGoing && !KeepGoing()) return false;
        if (!readable) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
          if (left.count() <= 0 || !Socket.WaitForData(static_cast<std::uint32_t>(left.count()))) return false;
        }
        readable = false;
        const std::int32_t want = count - done;
        if (want >= MessageSliceSize) {
          const std::int32_t n = Socket.ReceiveBuffer(into + done, MessageSliceSize);
          if (n <= 0) return false;
          advance(n);
          continue;
        }
        kept.resize(MessageSliceSize);
        const std::int32_t n = Socket.ReceiveBuffer(kept.data(), MessageSliceSize);
        if (n <= 0) {
          Reader.DropKept();
          return false;
        }
        const std::int32_t used = std::min(n, want);
        std::memcpy(into + done, kept.data(), static_cast<std::size_t>(used));
        kept.resize(static_cast<std::size_t>(n));
        keptPos = static_cast<std::size_t>(used);
        if (keptPos == kept.size()) Reader.DropKept();
        advance(used);
      }
      return true;
    };
    std::uint8_t start[20];
    if (!readExactly(start, 20) || !Reader.AcceptSignature(start)) return rrBroken;
    std::int32_t total;
    std::memcpy(&total, start + 16, 4);
    std::uint8_t* buffer = Reader.Prepare(total);
    if (!buffer) return rrBroken;
    std::memcpy(buffer, start, 20);
    progressTotal = total;
    if (!readExactly(buffer + 20, total - 20)) return rrBroken;
    if (Progress) Progress(total, total);
    return rrComplete;
  } catch (const std::exception&) {
    return rrBroken;
  }
}

// ---- Error replies ---------------------------------------------------------------------

std::uint16_t PackException(TVARNEXMessageWriter& Writer, const std::exception& E,
                            std::int64_t ClientVersion) {
  const auto* engineError = dynamic_cast<const EVARNEXEngineError*>(&E);
  std::uint32_t line = 0, column = 0;
  std::uint16_t code = VARNEX_REMOTEUNKNOWN;
  if (engineError) {
    code = engineError->ErrorCode;
    Writer.PackString(engineError->ErrorUserName);
    Writer.PackString(engineError->ErrorDatabaseName);
    Writer.PackString(BaseTableName(engineError->ErrorTableName, ".dat"));
    Writer.PackString(engineError->ErrorFieldName);
    Writer.PackString(engineError->ErrorIndexName);
    Writer.PackString(engineError->ErrorMessage);
    Writer.PackString(engineError->ErrorProcedureName);
    Writer.PackString(engineError->ErrorEventName);
    line = engineError->ErrorLine;
    column = engineError->ErrorColumn;
  } else {
    for (int i = 0; i < 5; ++i) Writer.PackString({});
    Writer.PackString(E.what());
    Writer.PackString({});
    Writer.PackString({});
  }
  if (ClientVersion >= WireVersionErrorPosition) {
    Writer.PackValue(line);
    Writer.PackValue(column);
  }
  return code;
}

void UnpackException(TVARNEXMessageReader& Reader, std::int64_t ServerVersion,
                     TVARNEXErrorDetails& Details) {
  Details.UserName = Reader.UnpackString();
  Details.DatabaseName = Reader.UnpackString();
  Details.TableName = Reader.UnpackString();
  Details.FieldName = Reader.UnpackString();
  Details.IndexName = Reader.UnpackString();
  Details.Message = Reader.UnpackString();
  Details.ProcedureName = Reader.UnpackString();
  Details.EventName = Reader.UnpackString();
  Details.Line = Details.Column = 0;
  if (ServerVersion >= WireVersionErrorPosition) {
    Details.Line = Reader.UnpackValue<std::uint32_t>();
    Details.Column = Reader.UnpackValue<std::uint32_t>();
  }
}

// ---- Login block -----------------------------------------------------------------------

TVARNEXByteBuffer BuildLoginBlock(TVARNEXEngineManager& Engine, TVARNEXCryptoContext& Cipher,
                                  const std::string& UserName, const std::string& Password) {
  const std::size_t userLength = std::min<std::size_t>(UserName.size(), 255);
  const std::size_t passwordLength = std::min<std::size_t>(Password.size(), 255);
  TVARNEXByteBuffer block(RoundUp8(2 + userLength + passwordLength), 0);
  block[0] = static_cast<std::uint8_t>(userLength);
  std::memcpy(block.data() + 1, UserName.data(), userLength);
  block[1 + userLength] = static_cast<std::uint8_t>(passwordLength);
  std::memcpy(block.data() + 2 + userLength, Password.data(), passwordLength);
  Engine.Encrypt(Cipher, block.data(), block.size());
  return block;
}

bool SplitLoginBlock(TVARNEXEngineManager& Engine, TVARNEXCryptoContext& Cipher,
                     TVARNEXByteBuffer Block, std::string& UserName, std::string& Password) {
  if (Block.empty() || Block.size() % 8 != 0) return false;
  Engine.Decrypt(Cipher, Block.data(), Block.size());
  const std::size_t userLength = Block[0];
  if (1 + userLength >= Block.size()) return false;
  const std::size_t passwordLength = Block[1 + userLength];
  if (2 + userLength + passwordLength > Block.size()) return false;
  UserName.assign(reinterpret_cast<const char*>(Block.data() + 1), userLength);
  Password.assign(reinterpret_cast<const char*>(Block.data() + 2 + userLength), passwordLength);
  return true;
}

void MakeWireCipher(TVARNEXEngineManager& Engine, const std::string& Password,
                    TVARNEXCryptoContext& Cipher) {
  TMD5Digest digest;
  MD5String(Password, digest);
  Engine.CryptoInit(&digest, 16, Cipher);
}

}  // namespace varnex
