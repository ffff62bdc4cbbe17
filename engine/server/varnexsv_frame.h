// The engine's wire frame, one codec for the client and the server end.
//
// Message layout (requests and replies alike; integers little-endian):
//
//   offset  size  field
//   0       16    signature: MD5 digest of the engine's signature text
//   16      4     total size (signed): bytes of the whole message as sent, a multiple of 8
//   20      1     compression byte (below)
//   21      2     request code / result code (0 success, else an engine error code)
//   23      4     body size (signed): bytes that follow the header, as sent
//   27      n     body: items, each a signed 32-bit length and that many bytes
//   27+n    0..7  padding up to the total size (zero when we send it, ignored when read)
//
// Compression byte: the applied zlib level when it equals the configured one, else
// applied + 10 x configured. Encryption: Blowfish-CBC keyed with the MD5 of a password, the
// chain restarted from a zero IV for every message, over the whole 8-byte blocks from byte 20
// on; the last 4 bytes of every message travel in clear.
//
// Protection: the signature is a public constant, not a MAC; the cipher has a fixed IV and no
// integrity check, and with the default password anyone holding the program reads it. It is
// obfuscation kept for the wire's sake; confidentiality needs a tunnel around the stream.
//
// Peer data is outside input: a received message is checked before anything is allocated
// for it (total size between 27 and the cap, a multiple of 8; body size within the total;
// inflated size within the cap), and every item is checked against the message and its
// destination (error 15002).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/storage/varnexen.h"

namespace varnex {

#pragma pack(push, 1)
struct TVARNEXMessageHeader {
  std::uint8_t Signature[16] = {};
  std::int32_t TotalSize = 0;
  std::uint8_t Compression = 0;
  std::uint16_t Code = 0;
  std::int32_t ParamSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(TVARNEXMessageHeader) == 27);
using TVARNEXRequestHeader = TVARNEXMessageHeader;
using TVARNEXReplyHeader = TVARNEXMessageHeader;

inline constexpr std::int32_t MessageHeaderSize = 27;
inline constexpr std::int32_t MessageEncryptOffset = 20;
inline constexpr std::int32_t MessageSliceSize = 65536;
// Buffers grow in steps of this and shrink back to it after every request.
inline constexpr std::size_t MessageBufferStep = 65536;
// Largest message (and inflated message) accepted by default.
inline constexpr std::int32_t DefaultMaxMessageSize = 64 * 1024 * 1024;

// What this engine says of itself on the wire: version 4.49 (x 10000), build 4.
inline constexpr std::int64_t EngineWireVersion = 44900;
inline constexpr std::int32_t EngineWireBuild = 4;
inline constexpr const char* EngineBuildTag = "Trivok VARNEX engine";

// Versions (x 10000) from which the wire carries more.
inline constexpr std::int64_t WireVersionErrorPosition = 40900;  // line and column of errors
inline constexpr std::int64_t WireVersionSmallBodies = 41100;    // small bodies level 0 / 1
inline constexpr std::int64_t WireVersionDropMemTables = 42000;  // request 41
inline constexpr std::int64_t WireVersionBuildNumber = 42300;    // build number in connect
inline constexpr std::int64_t WireVersionUniqueID = 43800;       // session unique ID

// Codes of the handshake and of the callback answer.
inline constexpr std::uint16_t REQUEST_CONNECTPARAMS = 0;
inline constexpr std::uint16_t REQUEST_PING = 1;
inline constexpr std::uint16_t REQUEST_RECONNECT = 10;
inline constexpr std::uint16_t REQUEST_LOGIN = 20;
inline constexpr std::uint16_t REQUEST_LOGOUT = 30;
inline constexpr std::uint16_t REQUEST_SESSIONPARAMS = 40;
inline constexpr std::uint16_t REQUEST_DELALLMEMTABLES = 41;
inline constexpr std::uint16_t REQUEST_GETTABLENAMES = 50;
inline constexpr std::uint16_t REQUEST_OPENDATADIR = 60;
inline constexpr std::uint16_t REQUEST_CLOSEDATADIR = 70;
inline constexpr std::uint16_t REQUEST_ADDPASSWORD = 80;
inline constexpr std::uint16_t REQUEST_DELPASSWORD = 90;
inline constexpr std::uint16_t REQUEST_DELALLPASSWORDS = 100;
inline constexpr std::uint16_t REQUEST_CALLBACKRESPONSE = 780;
inline constexpr std::uint16_t REQUEST_CHANGEPASSWORD = 840;  // unnamed on the wire
inline constexpr std::uint16_t REQUEST_GETDBNAMES = 900;
inline constexpr std::uint16_t REQUEST_GETPROCNAMES = 901;
inline constexpr std::uint16_t REQUEST_GETDBUSER = 990;

// ---- Compression byte ------------------------------------------------------------------

// The level a sender applies to a body of BodySize bytes.
int ChooseCompression(int Configured, std::int64_t BodySize, std::int64_t PeerVersion);
std::uint8_t CompressionByte(int Applied, int Configured);
// The applied level a byte stands for (0 = body not compressed).
int AppliedCompression(std::uint8_t Byte);
// The sender's configured level, clamped to 0..9.
int ConfiguredCompression(std::uint8_t Byte);

// ---- Sending ---------------------------------------------------------------------------

// How one end finishes its messages.
struct TVARNEXFrameOptions {
  int Compression = 0;                       // configured level 0..9
  std::int64_t PeerVersion = EngineWireVersion;
  bool CompressAtConfigured = false;         // the server compresses at the client's level
  TVARNEXCryptoContext* Cipher = nullptr;    // nullptr: not encrypted
};

// Builds one message. REQUIRES: one thread at a time.
class TVARNEXMessageWriter {
 public:
  explicit TVARNEXMessageWriter(TVARNEXEngineManager& Engine);

  void BeginPack(std::uint16_t Code);
  void Pack(const void* Buffer, std::uint32_t Size);
  void PackString(const std::string& Text);
  template <typename T>
  void PackValue(T Value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Pack(&Value, sizeof(T));
  }
  // Compresses, fills the header and encrypts; raises 15001 when compressing fails.
  void EndPack(const TVARNEXFrameOptions& Options);

  const std::uint8_t* Data() const { return FBuffer.data(); }
  std::int32_t TotalSize() const { return FHeader.TotalSize; }
  // The header as it was before encryption.
  const TVARNEXMessageHeader& Header() const { return FHeader; }
  std::uint16_t Code() const { return FHeader.Code; }
  void SetCode(std::uint16_t Code) { FHeader.Code = Code; }
  std::int32_t BodySize() const { return static_cast<std::int32_t>(FPackPos) - MessageHeaderSize; }
  // Back to one buffer step.
  void Shrink();

  // Around a server callback: the reply being built is kept aside and put back.
  struct TSaved {
    TVARNEXMessageHeader Header;
    std::vector<std::uint8_t> Buffer;
    std::size_t PackPos = 0;
  };
  void Save(TSaved& Saved);
  void Restore(TSaved& Saved);

 private:
  void Reserve(std::size_t Bytes);

  TVARNEXEngineManager& FEngine;
  TVARNEXMessageHeader FHeader;
  std::vector<std::uint8_t> FBuffer;
  std::size_t FPackPos = MessageHeaderSize;
  TVARNEXByteBuffer FPacked;
};

// ---- Receiving -------------------------------------------------------------------------

enum TVARNEXReceiveResult : int { rrTimeout = 0, rrComplete = 1, rrBroken = 2 };
// Progress of a transfer: bytes so far and the total.
using TVARNEXTransferProgress = std::function<void(std::int32_t Done, std::int32_t Total)>;
class TVARNEXSocketWrapper;

// Holds one received message and reads its items. REQUIRES: one thread at a time.
class TVARNEXMessageReader {
 public:
  explicit TVARNEXMessageReader(TVARNEXEngineManager& Engine,
                                std::int32_t MaxMessageSize = DefaultMaxMessageSize);

  std::int32_t MaxMessageSize() const { return FMaxMessageSize; }
  void SetMaxMessageSize(std::int32_t Value) { FMaxMessageSize = Value; }

  // The first 16 bytes of a message: the digest of the engine's signature or of the default.
  bool AcceptSignature(const std::uint8_t* Signature) const;
  // 27 <= Total <= the cap and a multiple of 8.
  bool AcceptTotalSize(std::int32_t Total) const;
  // Room for a message of Total bytes (checked first); the bytes are read into it.
  std::uint8_t* Prepare(std::int32_t Total);
  // Decrypts (with a cipher), takes the header, checks the body size and inflates within
  // the cap; false leaves a broken message the caller drops with its connection.
  bool Decode(TVARNEXCryptoContext* Cipher);
  // A whole message from bytes (Prepare, copy, Decode); false when it is refused.
  bool DecodeBytes(const std::uint8_t* Data, std::size_t Size, TVARNEXCryptoContext* Cipher);

  const TVARNEXMessageHeader& Header() const { return FHeader; }
  std::uint16_t Code() const { return FHeader.Code; }

  // Items. Every read raises 15002 when the item runs past the message or, for Unpack, its
  // length is negative or above Capacity; Unpack returns the length.
  std::int32_t Unpack(void* Buffer, std::uint32_t Capacity);
  std::string UnpackString();
  void SkipUnpack();
  // A fixed-width value: a shorter item fills the first bytes of a zeroed value.
  template <typename T>
  T UnpackValue() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    Unpack(&value, sizeof(T));
    return value;
  }
  std::int32_t RemainingSize() const;
  // Back to one buffer step.
  void Shrink();
  // Bytes read past the last message (the start of the next one); dropped with a connection.
  std::size_t KeptBytes() const { return FKept.size() - FKeptPos; }
  void DropKept() {
    FKept.clear();
    FKeptPos = 0;
  }

 private:
  friend TVARNEXReceiveResult ReceiveMessage(TVARNEXSocketWrapper&, TVARNEXMessageReader&, std::uint32_t,
                                             const std::function<bool()>&, const TVARNEXTransferProgress&);
  std::int32_t ItemLength();

  TVARNEXEngineManager& FEngine;
  std::int32_t FMaxMessageSize;
  TVARNEXMessageHeader FHeader;
  std::vector<std::uint8_t> FBuffer;
  std::size_t FUnpackPos = MessageHeaderSize;
  std::size_t FEnd = MessageHeaderSize;
  TVARNEXByteBuffer FInflated;
  std::vector<std::uint8_t> FKept;  // read ahead of the message being received
  std::size_t FKeptPos = 0;
};

// ---- Transfer --------------------------------------------------------------------------

// Sends the message in slices of at most 64 KiB while KeepGoing (may be empty) says so; true
// when all of it went out. Socket errors give false.
bool SendMessage(TVARNEXSocketWrapper& Socket, const std::uint8_t* Data, std::int32_t Total,
                 const std::function<bool()>& KeepGoing = {},
                 const TVARNEXTransferProgress& Progress = {});
// Receives one message into Reader (not decoded). rrTimeout when nothing arrived within
// TimeoutMilliseconds; from the first byte on, the whole message must arrive within that
// same time, else rrBroken. Small reads take what the socket holds (up to 64 KiB) and keep
// the bytes past the message for the next call. A foreign signature, a refused size, a closed peer or a socket
// error give rrBroken. Progress reports from the first byte.
TVARNEXReceiveResult ReceiveMessage(TVARNEXSocketWrapper& Socket, TVARNEXMessageReader& Reader,
                                    std::uint32_t TimeoutMilliseconds,
                                    const std::function<bool()>& KeepGoing = {},
                                    const TVARNEXTransferProgress& Progress = {});

// ---- Error replies ---------------------------------------------------------------------

// Packs the body of an error reply for the exception and returns its result code: the engine
// error's code, else 11279 with the exception's text as the message.
std::uint16_t PackException(TVARNEXMessageWriter& Writer, const std::exception& E,
                            std::int64_t ClientVersion);
// Reads the eight texts and (for servers from 4.09 on) line and column of an error reply.
void UnpackException(TVARNEXMessageReader& Reader, std::int64_t ServerVersion,
                     TVARNEXErrorDetails& Details);

// ---- Login block -----------------------------------------------------------------------

// Length byte and user name, length byte and password (each at most 255 bytes), zeros to a
// multiple of 8, encrypted as a whole with the connection's cipher.
TVARNEXByteBuffer BuildLoginBlock(TVARNEXEngineManager& Engine, TVARNEXCryptoContext& Cipher,
                                  const std::string& UserName, const std::string& Password);
// Decrypts a login block and splits it; false when it is not a whole number of blocks or a
// length runs past its end.
bool SplitLoginBlock(TVARNEXEngineManager& Engine, TVARNEXCryptoContext& Cipher,
                     TVARNEXByteBuffer Block, std::string& UserName, std::string& Password);

// The cipher context of a password: Blowfish keyed with its MD5 digest.
void MakeWireCipher(TVARNEXEngineManager& Engine, const std::string& Password,
                    TVARNEXCryptoContext& Cipher);

}  // namespace varnex
