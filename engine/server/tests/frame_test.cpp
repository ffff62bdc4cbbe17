// The wire frame codec: compression choice, sizes, encryption span, items, error replies and
// the login block, with openssl, python3's zlib and md5sum as independent readers.
#include "engine/server/varnexsv_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/support/varnexcr.h"

namespace varnex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The byte at i is (7 * i) mod 23, so the run 0, 7, 14, 21, 5, 12, ... repeats every 23 bytes. A
// long body therefore shrinks under compression, while a shifted or reordered copy still compares
// unequal.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) % 23);
  return b;
}

// A scratch folder for the tool runs.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/frame-test-XXXXXX";
    // mkdtemp fills in the X's of the local array and returns a pointer to it, so the path is
    // copied into dir_ before the array goes out of scope.
    dir_ = mkdtemp(name);
  }
  ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Write(const std::string& file, const void* data, std::size_t size) {
    std::string path = dir_ + "/" + file;
    // The stream is a temporary, flushed and closed at the end of this statement, so a tool
    // started with the returned path finds the whole file.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data),
                                                static_cast<std::streamsize>(size));
    return path;
  }
  std::string Read(const std::string& file) {
    // A file that cannot be opened reads as an empty string. Tests notice a tool that wrote
    // nothing by the size or the bytes, not by an error here.
    std::ifstream in(dir_ + "/" + file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Path(const std::string& file) const { return dir_ + "/" + file; }

 private:
  std::string dir_;
};

// Collects the standard output of a shell command by byte count, so zero bytes in binary output
// survive. A non-zero exit status marks the test as failed but still returns what was read; if
// popen fails, the result is an empty string.
std::string RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Two lower-case digits per byte, high half first: 0xAF gives "af". This is the form md5sum prints
// and openssl takes after -K, so results compare as plain strings and a mismatch is readable.
std::string Hex(const void* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<const std::uint8_t*>(data)[i];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

class FrameTest : public ::testing::Test {
 protected:
  // Declared before the writer and the reader because both are constructed from it, and members
  // are initialised in the order of declaration.
  TVARNEXEngineManager engine;
  TVARNEXMessageWriter writer{engine};
  TVARNEXMessageReader reader{engine};

  // Writes one message with a body item of n pattern bytes.
  void WriteBody(std::size_t n, const TVARNEXFrameOptions& options, std::uint16_t code = 140) {
    writer.BeginPack(code);
    // n counts the whole body, including the 4-byte length in front of the item: n = 16 packs 12
    // pattern bytes, and n = 4 packs an item of length zero. Below 4 no item fits and the body
    // stays empty.
    if (n >= 4) {
      Bytes body = Pattern(n - 4);
      writer.Pack(body.data(), static_cast<std::uint32_t>(body.size()));
    }
    writer.EndPack(options);
  }
  bool DecodeWritten(TVARNEXCryptoContext* cipher = nullptr) {
    // Hands over the message as it would arrive, padding included. The cipher has to match the one
    // given to EndPack; null stands for an unencrypted message.
    return reader.DecodeBytes(writer.Data(), static_cast<std::size_t>(writer.TotalSize()), cipher);
  }
  // An error reply for the exception, decoded again.
  void ErrorReply(const std::exception& e, std::int64_t version) {
    writer.BeginPack(0);
    // The code is known only once PackException has packed the details and returned it, so the
    // message begins with 0 and gets its real code before EndPack completes it. The ASSERT below
    // leaves this helper only; the calling test goes on.
    writer.SetCode(PackException(writer, e, version));
    writer.EndPack({});
    ASSERT_TRUE(DecodeWritten());
  }
};

TEST_F(FrameTest, CompressionByteAndSizesFollowTheBodyAndThePeer) {
  struct Case {
    std::size_t body;
    int level;
    std::int64_t peer;
    std::uint8_t byte;
  };
  // In a two-digit byte the tens hold the configured level and the units the level really applied.
  // At level 6, 16 bytes go out plain as 60, 100 to 1024 bytes at level 1 as 61, and from 1028
  // bytes the full level as a plain 6. The peer at 41000 gets 6 even for 16 bytes, so it never
  // sees the two-digit form.
  const Case cases[] = {
      {16, 6, EngineWireVersion, 60},  {100, 6, EngineWireVersion, 61},
      {5000, 6, EngineWireVersion, 6}, {1024, 6, EngineWireVersion, 61},
      {1028, 6, EngineWireVersion, 6}, {16, 6, 41000, 6},
      {5000, 0, EngineWireVersion, 0}, {100, 1, EngineWireVersion, 1},
      {8, 9, EngineWireVersion, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "body " << c.body << " level " << c.level << " peer " << c.peer);
    WriteBody(c.body, {c.level, c.peer, false, nullptr});
    EXPECT_EQ(writer.Header().Compression, c.byte);
    EXPECT_EQ(writer.TotalSize() % 8, 0);
    const bool compressed = AppliedCompression(c.byte) != 0;
    const std::int32_t sent = writer.Header().ParamSize;  // a copy: the header is packed
    // An uncompressed body must keep its size exactly. A compressed one is only required to shrink
    // above 100 bytes, because the zlib framing can make a tiny body such as the 16-byte one
    // larger.
    if (!compressed) {
      EXPECT_EQ(sent, static_cast<std::int32_t>(c.body));
    } else if (c.body > 100) {
      EXPECT_LT(sent, static_cast<std::int32_t>(c.body));
    }
    ASSERT_TRUE(DecodeWritten());
    const std::int32_t received = reader.Header().ParamSize;
    // After decoding, the reader's header gives the inflated size and no longer the size that was
    // sent, so it equals the original body in both cases.
    EXPECT_EQ(received, static_cast<std::int32_t>(c.body));
    if (c.body >= 4) {
      Bytes got(c.body - 4);
      EXPECT_EQ(reader.Unpack(got.data(), static_cast<std::uint32_t>(got.size())),
                static_cast<std::int32_t>(c.body - 4));
      EXPECT_EQ(got, Pattern(c.body - 4));
    }
    // The single item used up the body. The padding that rounds the message to 8 bytes must not
    // count as remaining data.
    EXPECT_EQ(reader.RemainingSize(), 0);
  }
}

TEST_F(FrameTest, TotalIsTheHeaderAndBodyRoundedToEight) {
  writer.BeginPack(1);
  writer.EndPack({});
  EXPECT_EQ(writer.TotalSize(), 32);
  for (std::uint32_t n = 0; n <= 20; ++n) {
    writer.BeginPack(1);
    Bytes item(n);
    writer.Pack(item.data(), n);
    writer.EndPack({});
    // 27 header bytes, 4 length bytes and n data bytes, rounded up to 8. With n = 1 that is
    // exactly 32 and stays 32; n = 2 makes 33 and jumps to 40. Running n from 0 to 20 crosses that
    // step several times.
    EXPECT_EQ(writer.TotalSize(), static_cast<std::int32_t>((27 + 4 + n + 7) / 8 * 8)) << n;
  }
}

TEST_F(FrameTest, ReceiverReadsTheClampedConfiguredLevel) {
  EXPECT_EQ(ConfiguredCompression(60), 6);
  EXPECT_EQ(ConfiguredCompression(6), 6);
  // 100 would give 10 from its tens and 255 would give 25, both above zlib's highest level, so
  // they are held at 9.
  EXPECT_EQ(ConfiguredCompression(100), 9);
  EXPECT_EQ(ConfiguredCompression(255), 9);
  EXPECT_EQ(AppliedCompression(61), 1);
  EXPECT_EQ(AppliedCompression(60), 0);
  // A reply to a peer that sent 255 still compresses.
  WriteBody(5000, {ConfiguredCompression(255), EngineWireVersion, true, nullptr});
  EXPECT_EQ(writer.Header().Compression, 9);
}

TEST_F(FrameTest, EncryptionCoversWholeBlocksFromByteTwentyAndMatchesOpenssl) {
  TVARNEXCryptoContext cipher;
  MakeWireCipher(engine, "quorvanedix", cipher);
  writer.BeginPack(60);
  writer.PackString("ABCDE");
  writer.EndPack({});
  // 27 + 4 + 5 = 36, rounded to 40. From byte 20 on there are 20 bytes, which hold two whole
  // 8-byte blocks, 20 to 35. The last 4 bytes are left over, which is why this text length was
  // chosen: it shows both ends of the encrypted span.
  ASSERT_EQ(writer.TotalSize(), 40);
  // Copied out because the writer is used again for the encrypted message, and both versions are
  // needed for the comparison.
  const Bytes plain(writer.Data(), writer.Data() + 40);
  writer.BeginPack(60);
  writer.PackString("ABCDE");
  writer.EndPack({0, EngineWireVersion, false, &cipher});
  const Bytes sent(writer.Data(), writer.Data() + 40);

  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 20, sent.begin()));
  // Bytes 36 to 39 are the padding after the text. They do not fill a block and so travel as they
  // are.
  EXPECT_TRUE(std::equal(plain.begin() + 36, plain.end(), sent.begin() + 36));
  EXPECT_FALSE(std::equal(plain.begin() + 20, plain.begin() + 36, sent.begin() + 20));

  Scratch scratch;
  scratch.Write("plain", plain.data() + 20, 16);
  TMD5Digest key;
  MD5String("quorvanedix", key);
  // The key is the raw MD5 digest of the password, and the chain starts from a zero vector.
  // Blowfish lives in OpenSSL's legacy provider; naming one provider stops the default one from
  // loading by itself, so both are named. -nopad keeps the output at 16 bytes, since the input is
  // already whole blocks.
  RunTool("openssl enc -bf-cbc -provider legacy -provider default -nopad -K " + Hex(&key, 16) +
      " -iv 0000000000000000 -in " + scratch.Path("plain") + " -out " + scratch.Path("cipher"));
  const std::string oracle = scratch.Read("cipher");
  ASSERT_EQ(oracle.size(), 16u);
  EXPECT_EQ(Hex(oracle.data(), 16), Hex(sent.data() + 20, 16));

  // The chain restarts with every message: the same message encrypts the same way again.
  writer.BeginPack(60);
  writer.PackString("ABCDE");
  writer.EndPack({0, EngineWireVersion, false, &cipher});
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), writer.Data()));
  ASSERT_TRUE(reader.DecodeBytes(writer.Data(), 40, &cipher));
  EXPECT_EQ(reader.Code(), 60);
  EXPECT_EQ(reader.UnpackString(), "ABCDE");
}

TEST_F(FrameTest, CompressedBodyInflatesWithPythonZlib) {
  WriteBody(5000, {6, EngineWireVersion, false, nullptr});
  ASSERT_EQ(writer.Header().Compression, 6);
  Scratch scratch;
  // The body starts right after the 27-byte header, and ParamSize is its compressed length here,
  // so the file ends before the padding. Python reads it as a complete zlib stream and exits with
  // an error if it is damaged, which RunTool reports.
  const std::string body = scratch.Write("body", writer.Data() + 27,
                                         static_cast<std::size_t>(writer.Header().ParamSize));
  const std::string out = RunTool("python3 -c \"import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open('" +
                              body + "','rb').read()))\"");
  // Must be fatal: the reads below take 4 + 4996 bytes out of this string.
  ASSERT_EQ(out.size(), 5000u);
  std::int32_t length;
  std::memcpy(&length, out.data(), 4);
  EXPECT_EQ(length, 4996);
  const Bytes pattern = Pattern(4996);
  EXPECT_EQ(0, std::memcmp(out.data() + 4, pattern.data(), pattern.size()));
}

TEST_F(FrameTest, SignatureIsTheMd5OfTheSignatureText) {
  writer.BeginPack(1);
  writer.EndPack({});
  Scratch scratch;
  const std::string text = scratch.Write("text", DefaultEngineSignature, std::strlen(DefaultEngineSignature));
  // md5sum prints 32 hex digits followed by the file name, so only the digits are kept. They must
  // equal the first 16 bytes of any message, and the text is hashed without its terminating zero.
  const std::string sum = RunTool("md5sum " + text).substr(0, 32);
  EXPECT_EQ(Hex(writer.Data(), 16), sum);
}

TEST_F(FrameTest, LoginBlockIsTheOpensslEncryptionOfTheNamesBlock) {
  TVARNEXCryptoContext cipher;
  MakeWireCipher(engine, "secret key", cipher);
  const TVARNEXByteBuffer block = BuildLoginBlock(engine, cipher, "Admin", "pw");
  ASSERT_EQ(block.size(), 16u);
  // Each text follows a single length byte: 1 + 5 + 1 + 2 = 9 bytes. The rest of the array is
  // zero-initialised, which gives the zero padding up to the 16 bytes expected of the block.
  const std::uint8_t plain[16] = {5, 'A', 'd', 'm', 'i', 'n', 2, 'p', 'w'};
  Scratch scratch;
  scratch.Write("plain", plain, 16);
  TMD5Digest key;
  MD5String("secret key", key);
  RunTool("openssl enc -bf-cbc -provider legacy -provider default -nopad -K " + Hex(&key, 16) +
      " -iv 0000000000000000 -in " + scratch.Path("plain") + " -out " + scratch.Path("cipher"));
  const std::string oracle = scratch.Read("cipher");
  EXPECT_EQ(Hex(oracle.data(), oracle.size()), Hex(block.data(), block.size()));

  std::string user, password;
  ASSERT_TRUE(SplitLoginBlock(engine, cipher, block, user, password));
  EXPECT_EQ(user, "Admin");
  EXPECT_EQ(password, "pw");
}

TEST_F(FrameTest, LoginBlockCutsLongTextsAndRefusesBrokenBlocks) {
  TVARNEXCryptoContext cipher;
  MakeWireCipher(engine, "k", cipher);
  const std::string longName(300, 'u');
  TVARNEXByteBuffer block = BuildLoginBlock(engine, cipher, longName, "");
  EXPECT_EQ(block.size(), 264u);  // 2 + 255, rounded to 8
  std::string user, password;
  ASSERT_TRUE(SplitLoginBlock(engine, cipher, block, user, password));
  // One length byte can express at most 255, so the 300-character name loses its last 45
  // characters instead of making the block unreadable.
  EXPECT_EQ(user, std::string(255, 'u'));
  EXPECT_EQ(password, "");

  // A length byte running past the block, a block that is not whole blocks, an empty one.
  const std::uint8_t pastEnd[8] = {3, 'a', 'b', 'c', 9, 'x', 'y', 'z'};
  TVARNEXByteBuffer bad(pastEnd, pastEnd + 8);
  engine.Encrypt(cipher, bad.data(), bad.size());
  EXPECT_FALSE(SplitLoginBlock(engine, cipher, bad, user, password));
  EXPECT_FALSE(SplitLoginBlock(engine, cipher, TVARNEXByteBuffer(7, 0), user, password));
  EXPECT_FALSE(SplitLoginBlock(engine, cipher, {}, user, password));
  // With another key the block is garbage, never a crash.
  TVARNEXCryptoContext other;
  MakeWireCipher(engine, "other", other);
  block = BuildLoginBlock(engine, cipher, "Admin", "pw");
  // Garbage can by chance form two lengths that fit, so both outcomes are accepted; only
  // recovering the real name would be wrong.
  if (SplitLoginBlock(engine, other, block, user, password)) {
    EXPECT_NE(user, "Admin");
  }
}

// A message with the given header fields and raw body bytes, padded to total.
Bytes RawMessage(const TVARNEXEngineManager& engine, std::int32_t total, std::uint8_t compression,
                 std::int32_t paramSize, const Bytes& body, std::size_t physical) {
  // physical is the number of bytes really present, total the size the header claims. Keeping them
  // apart lets a header announce 2^31-8 bytes over a 32-byte buffer.
  Bytes m(physical, 0);
  TVARNEXMessageHeader h;
  // The signature is the engine's own, so a message built here is refused for the field under test
  // and not for being foreign.
  std::memcpy(h.Signature, engine.SignatureDigest().data(), 16);
  h.TotalSize = total;
  h.Compression = compression;
  h.Code = 140;
  h.ParamSize = paramSize;
  // Both copies are cut to the buffer, so a message of 24 bytes holds the front of a header and
  // nothing is written past its end.
  std::memcpy(m.data(), &h, std::min<std::size_t>(27, physical));
  if (physical > 27 && !body.empty()) std::memcpy(m.data() + 27, body.data(), std::min(body.size(), physical - 27));
  return m;
}

TEST_F(FrameTest, HostileFramesAreRefusedBeforeAnyAllocation) {
  reader.SetMaxMessageSize(1 << 20);
  // A deflated megabyte of zeros and a bit: inflates past a 1 MiB cap.
  TVARNEXByteBuffer bomb;
  // 2 << 20 is 2,097,152 zero bytes, twice the cap set above, and they deflate to far less than
  // the cap. The message itself thus passes every size check, and only the inflated size gives it
  // away.
  engine.Compress(Bytes(2 << 20, 0).data(), 2 << 20, bomb, 9);
  const std::int32_t bombTotal = static_cast<std::int32_t>((27 + bomb.size() + 7) / 8 * 8);
  struct Case {
    const char* name;
    Bytes message;
  };
  Bytes foreign = RawMessage(engine, 32, 0, 0, {}, 32);
  foreign[3] ^= 1;
  // 27 + 13 = 40, so the sizes agree and only the inflating can fail.
  Bytes damaged = RawMessage(engine, 40, 6, 13, Bytes(13, 0x55), 40);
  // Each entry breaks one rule and keeps the others where it can: 24 is a multiple of 8 but
  // shorter than the header, the cap plus 8 is still a multiple of 8, and a 6-byte body ends at 33
  // in a message of 32.
  const Case cases[] = {
      {"foreign signature", foreign},
      {"total below 27", RawMessage(engine, 24, 0, 0, {}, 24)},
      {"total not a multiple of 8", RawMessage(engine, 36, 0, 0, {}, 36)},
      {"total 2^31-8", RawMessage(engine, 0x7FFFFFF8, 0, 0, {}, 32)},
      {"total above the cap", RawMessage(engine, (1 << 20) + 8, 0, 0, {}, 32)},
      {"negative total", RawMessage(engine, -8, 0, 0, {}, 32)},
      {"body past the total", RawMessage(engine, 32, 0, 6, {}, 32)},
      {"negative body", RawMessage(engine, 32, 0, -1, {}, 32)},
      {"body that does not inflate", damaged},
      {"zip bomb", RawMessage(engine, bombTotal, 9, static_cast<std::int32_t>(bomb.size()),
                              Bytes(bomb.begin(), bomb.end()), static_cast<std::size_t>(bombTotal))},
      {"short message", Bytes(12, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(reader.DecodeBytes(c.message.data(), c.message.size(), nullptr)) << c.name;
  }
  // The same reader still decodes a sound message afterwards.
  WriteBody(100, {});
  EXPECT_TRUE(DecodeWritten());
}

TEST_F(FrameTest, ItemsOutsideTheMessageOrTheirFieldRaise15002) {
  struct Case {
    const char* name;
    Bytes body;
    std::uint32_t capacity;
    bool skipRaises;
  };
  // The length written in front is independent of the bytes that follow, so an item can claim 40
  // bytes and carry 8.
  auto item = [](std::int32_t length, std::size_t bytes) {
    Bytes b(4 + bytes, 'x');
    std::memcpy(b.data(), &length, 4);
    return b;
  };
  // Skipping has no target field, so the 8-byte item that overflows a 4-byte field can still be
  // skipped. The other three are wrong in themselves and must raise either way. The 2-byte body
  // sits in a 32-byte message with 3 bytes of padding behind it, which must not be borrowed to
  // complete the length.
  const Case cases[] = {
      {"negative length", item(-5, 8), 64, true},
      {"length past the message", item(40, 8), 64, true},
      {"item longer than its field", item(8, 8), 4, false},
      {"fewer than 4 bytes left", Bytes{1, 0}, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t total = static_cast<std::int32_t>((27 + c.body.size() + 7) / 8 * 8);
    Bytes m = RawMessage(engine, total, 0, static_cast<std::int32_t>(c.body.size()), c.body,
                         static_cast<std::size_t>(total));
    ASSERT_TRUE(reader.DecodeBytes(m.data(), m.size(), nullptr));
    std::uint8_t field[64];
    try {
      reader.Unpack(field, c.capacity);
      ADD_FAILURE() << "no error";
    } catch (const EVARNEXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, VARNEX_UNCOMPRESS);
    }
    // Decoded again so that the skip starts at the first item, wherever the failed Unpack left the
    // read position.
    ASSERT_TRUE(reader.DecodeBytes(m.data(), m.size(), nullptr));
    if (c.skipRaises) {
      EXPECT_THROW(reader.SkipUnpack(), EVARNEXEngineError) << "skip";
    } else {
      EXPECT_NO_THROW(reader.SkipUnpack()) << "skip";
    }
  }
  // Padding is not read as items, and a shorter item fills the front of a fixed field.
  writer.BeginPack(1);
  std::uint8_t one = 7;
  writer.Pack(&one, 1);
  writer.EndPack({});
  ASSERT_TRUE(reader.DecodeBytes(writer.Data(), 32, nullptr));
  // The one byte lands at the front of a 4-byte value whose other bytes are zero, which reads as 7
  // on a little-endian machine.
  EXPECT_EQ(reader.UnpackValue<std::uint32_t>(), 7u);
  EXPECT_THROW(reader.SkipUnpack(), EVARNEXEngineError);
}

TEST_F(FrameTest, ErrorRepliesCarryTheDetailsAndThePositionForNewerPeers) {
  TVARNEXLastError details;
  details.UserName = "u";
  details.DatabaseName = "db";
  // The reply carries the bare table name: folder and extension are dropped, so this arrives as
  // "Items".
  details.TableName = "c:\\data\\Items.dat";
  details.FieldName = "f";
  details.IndexName = "i";
  details.Message = "m";
  details.ProcedureName = "p";
  details.EventName = "e";
  details.Line = 3;
  details.Column = 9;
  const EVARNEXEngineError error(VARNEX_KEYVIOL, details);
  // 40800 lies below 40900, from where line and column are sent. An older peer gets a reply
  // without them, and the reader, told the same version, leaves both at 0.
  for (std::int64_t version : {EngineWireVersion, std::int64_t{40800}}) {
    SCOPED_TRACE(version);
    ErrorReply(error, version);
    EXPECT_EQ(reader.Code(), VARNEX_KEYVIOL);
    TVARNEXErrorDetails got;
    UnpackException(reader, version, got);
    EXPECT_EQ(got.UserName, "u");
    EXPECT_EQ(got.TableName, "Items");
    EXPECT_EQ(got.EventName, "e");
    EXPECT_EQ(got.Line, version >= 40900 ? 3u : 0u);
    EXPECT_EQ(got.Column, version >= 40900 ? 9u : 0u);
    // Nothing may be left over: if writer and reader disagreed about the fields of a version,
    // either bytes would remain here or the unpacking would have raised.
    EXPECT_EQ(reader.RemainingSize(), 0);
  }
  // An exception that is not the engine's own gets the general remote code, with its what() text
  // as the message and the other names empty.
  ErrorReply(std::runtime_error("boom"), EngineWireVersion);
  EXPECT_EQ(reader.Code(), VARNEX_REMOTEUNKNOWN);
  TVARNEXErrorDetails got;
  UnpackException(reader, EngineWireVersion, got);
  EXPECT_EQ(got.Message, "boom");
  EXPECT_EQ(got.UserName, "");
  // A reply cut short raises 15002 rather than reading past it.
  writer.BeginPack(VARNEX_KEYVIOL);
  writer.PackString("only one");
  writer.EndPack({});
  ASSERT_TRUE(DecodeWritten());
  EXPECT_THROW(UnpackException(reader, EngineWireVersion, got), EVARNEXEngineError);
}

}  // namespace
}  // namespace varnex
