#include "engine/support/varnexcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace varnex {
namespace {

std::string Hex(const void* data, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<const uint8_t*>(data)[i];
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Runs a shell command; its standard output, or nullopt-like empty with ok = false.
bool RunCommand(const std::string& command, std::string& output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char chunk[4096];
  size_t n;
  output.clear();
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  return pclose(pipe) == 0;
}

// The engine's buffer rule: whole blocks chained from the IV, the tail left in clear, the
// chain reset after the buffer.
void EncryptBuffer(TBlowfishContext& c, uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 <= size; i += 8) BlowfishEncryptBlockCBC(c, data + i, data + i);
  BlowfishReset(c);
}

void DecryptBuffer(TBlowfishContext& c, uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 <= size; i += 8) BlowfishDecryptBlockCBC(c, data + i, data + i);
  BlowfishReset(c);
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char pattern[] = "/tmp/varnexcr_test.XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

const char* const kRfc1321[][2] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

TEST(MD5, Rfc1321VectorsAndPeer) {
  const bool havePeer = std::system("command -v md5sum >/dev/null 2>&1") == 0;
  for (const auto& [text, expected] : kRfc1321) {
    SCOPED_TRACE(text);
    TMD5Digest digest;
    MD5String(text, digest);
    EXPECT_EQ(MD5DigestToString(digest), expected);
    if (havePeer) {
      std::string out;
      ASSERT_TRUE(RunCommand("printf '%s' '" + std::string(text) + "' | md5sum", out));
      std::string peer = out.substr(0, 32);
      for (char& ch : peer) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(peer, expected);
    }
  }
}

// Every message length from 0 to 200, so each place the padding can fall in a block (and the
// lengths where the length field needs a block of its own) is compared with openssl's digest.
TEST(MD5, EveryLengthUpTo200AgreesWithOpenSsl) {
  std::string out;
  if (!RunCommand("openssl md5 -r /dev/null", out)) GTEST_SKIP() << "openssl is not available";
  TempDir dir;
  std::vector<uint8_t> message(200);
  for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 37 + 11);
  for (size_t n = 0; n <= message.size(); ++n)
    std::ofstream(dir.path / (std::to_string(n) + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(message.data()), std::streamsize(n));
  ASSERT_TRUE(RunCommand("cd " + dir.path.string() + " && openssl md5 -r *.bin", out));
  std::istringstream lines(out);
  size_t compared = 0;
  for (std::string digest, name; lines >> digest >> name;) {
    const size_t n = std::stoul(name.substr(name.find_first_of("0123456789")));
    for (char& ch : digest) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    TMD5Digest mine;
    MD5Buffer(message.data(), n, mine);
    EXPECT_EQ(MD5DigestToString(mine), digest) << n << " bytes";
    ++compared;
  }
  EXPECT_EQ(compared, message.size() + 1);
}

// Fixed digests that need no outside tool: the lengths around the padding boundary (55 is the
// last that pads within its block, 56..63 need a second block), each hashed from an odd
// address, and a long message fed in pieces that keep splitting blocks at odd offsets.
TEST(MD5, PaddingBoundariesAndLongInput) {
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "D872AA0473A24DA995CE4AC518ADE767"},  {56, "E23567645846677C205DE80F9779081B"},
      {63, "4775B66278A8FC132FF80923378216CD"},  {64, "71E123B70C7AA64826FCFE472694CD1C"},
      {65, "5949948F26E35203661075214FAA3966"},  {119, "87F72C7241C5FE218BB4DF8C0ABA3232"},
      {120, "BF240B8B7407FBA3805ADEEC63A03B77"}, {128, "3E93B378458B77DA96B2357C3BDA8CC2"},
  };
  std::vector<uint8_t> storage(1 + 200);
  uint8_t* message = storage.data() + 1;
  for (size_t i = 0; i < 200; ++i) message[i] = uint8_t(i * 37 + 11);
  for (const auto& c : cases) {
    TMD5Digest digest;
    MD5Buffer(message, c.length, digest);
    EXPECT_EQ(MD5DigestToString(digest), c.digest) << c.length << " bytes";
  }

  const std::string million(1000000, 'a');
  TMD5Digest whole;
  MD5String(million, whole);
  EXPECT_EQ(MD5DigestToString(whole), "7707D6AE4E027C70EEA2A935C2296F21");
  TMD5Context context;
  MD5Init(context);
  const size_t pieces[] = {1, 7, 61, 64, 3, 127, 200, 0, 65, 4096};
  for (size_t at = 0, k = 0; at < million.size(); ++k) {
    const size_t n = std::min(pieces[k % std::size(pieces)], million.size() - at);
    MD5Update(context, million.data() + at, n);
    at += n;
  }
  TMD5Digest chunked;
  MD5Final(chunked, context);
  EXPECT_TRUE(MD5DigestsEqual(chunked, whole));
}

TEST(MD5, ByteImageIsTheStandardDigest) {
  TMD5Digest digest;
  MD5String("abc", digest);
  EXPECT_EQ(Hex(&digest, 16), "900150983CD24FB0D6963F7D28E17F72");
  TMD5Digest same;
  MD5Buffer("abc", 3, same);
  EXPECT_TRUE(MD5DigestsEqual(digest, same));
  same.D ^= 1;
  EXPECT_FALSE(MD5DigestsEqual(digest, same));
}

TEST(MD5, SplitUpdatesGiveTheSameDigest) {
  std::vector<uint8_t> message(5000);
  for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 31 + 7);
  TMD5Digest whole;
  MD5Buffer(message.data(), message.size(), whole);
  EXPECT_EQ(MD5DigestToString(whole), "737E8D6936EB9EEA5A227F693AA115A1");
  for (size_t piece : {1, 63, 64, 65, 1000}) {
    SCOPED_TRACE(piece);
    TMD5Context context;
    MD5Init(context);
    for (size_t at = 0; at < message.size(); at += piece)
      MD5Update(context, message.data() + at, std::min(piece, message.size() - at));
    TMD5Digest digest;
    MD5Final(digest, context);
    EXPECT_TRUE(MD5DigestsEqual(digest, whole));
    const TMD5Context zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0) << "context not cleared";
  }
}

// A message whose tail ends in the last eight bytes of a block pads into a second block; fed
// in pieces, the buffer still holds bytes of the piece before behind that tail.
TEST(MD5, PaddingOverBytesLeftFromAnEarlierPiece) {
  std::vector<uint8_t> message(127);
  for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 31 + 7);
  for (size_t length = 121; length <= 127; ++length) {
    SCOPED_TRACE(length);
    TMD5Digest whole;
    MD5Buffer(message.data(), length, whole);
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, message.data(), 63);
    MD5Update(context, message.data() + 63, length - 63);
    TMD5Digest pieces;
    MD5Final(pieces, context);
    EXPECT_TRUE(MD5DigestsEqual(pieces, whole));
  }
}

TEST(Blowfish, PublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
  };
  auto context = std::make_unique<TBlowfishContext>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto key = Bytes(c.key);
    ASSERT_TRUE(BlowfishInit(*context, key.data(), key.size()));
    const auto plain = Bytes(c.plain);
    uint8_t out[8];
    BlowfishEncipher(*context, plain.data(), out);
    EXPECT_EQ(Hex(out, 8), c.cipher);
    uint8_t back[8];
    BlowfishDecipher(*context, out, back);
    EXPECT_EQ(Hex(back, 8), c.plain);
  }
}

TEST(Blowfish, KeyIsReadCyclically) {
  auto one = std::make_unique<TBlowfishContext>();
  auto four = std::make_unique<TBlowfishContext>();
  const uint8_t key1[] = {0x5A};
  const uint8_t key4[] = {0x5A, 0x5A, 0x5A, 0x5A};
  ASSERT_TRUE(BlowfishInit(*one, key1, 1));
  ASSERT_TRUE(BlowfishInit(*four, key4, 4));
  EXPECT_EQ(std::memcmp(one.get(), four.get(), sizeof(TBlowfishContext)), 0);
  // A 3-byte key wraps inside a word: "abc" gives the words "abca", "bcab", ...
  const uint8_t key3[] = {'a', 'b', 'c'};
  std::vector<uint8_t> key72;
  for (int i = 0; i < 72; ++i) key72.push_back(key3[i % 3]);
  ASSERT_TRUE(BlowfishInit(*one, key3, 3));
  ASSERT_TRUE(BlowfishInit(*four, key72.data(), key72.size()));
  EXPECT_EQ(std::memcmp(one.get(), four.get(), sizeof(TBlowfishContext)), 0);
}

TEST(Blowfish, ZeroLengthKeyIsRefused) {
  auto context = std::make_unique<TBlowfishContext>();
  std::memset(context.get(), 0xAB, sizeof(TBlowfishContext));
  EXPECT_FALSE(BlowfishInit(*context, nullptr, 0));
  EXPECT_EQ(context->P[0], 0xABABABABu);
}

TEST(Blowfish, BufferRuleTailStaysClearAndChainResets) {
  auto context = std::make_unique<TBlowfishContext>();
  TMD5Digest key;
  MD5String("secret", key);
  ASSERT_TRUE(BlowfishInit(*context, &key, sizeof key));

  uint8_t original[16];
  for (int i = 0; i < 16; ++i) original[i] = uint8_t(i * 17);
  uint8_t first[16], second[16];
  std::memcpy(first, original, 16);
  std::memcpy(second, original, 16);
  EncryptBuffer(*context, first, 16);
  EncryptBuffer(*context, second, 16);
  EXPECT_EQ(std::memcmp(first, second, 16), 0);
  EXPECT_NE(std::memcmp(first, original, 16), 0);
  EXPECT_NE(std::memcmp(first, first + 8, 8), 0);  // chained, not block by block
  DecryptBuffer(*context, first, 16);
  EXPECT_EQ(std::memcmp(first, original, 16), 0);

  uint8_t thirteen[13];
  std::memcpy(thirteen, original, 13);
  EncryptBuffer(*context, thirteen, 13);
  EXPECT_NE(std::memcmp(thirteen, original, 8), 0);
  EXPECT_EQ(std::memcmp(thirteen + 8, original + 8, 5), 0);

  uint8_t seven[7];
  std::memcpy(seven, original, 7);
  EncryptBuffer(*context, seven, 7);
  EXPECT_EQ(std::memcmp(seven, original, 7), 0);
}

TEST(Blowfish, CbcAgreesWithOpenSsl) {
  std::string out;
  if (!RunCommand("echo -n 0000000000000000 | openssl enc -bf-cbc -provider legacy -provider default"
           " -K 00000000000000000000000000000000 -iv 0000000000000000 -nopad >/dev/null 2>&1",
           out))
    GTEST_SKIP() << "openssl with the legacy provider is not available";
  TempDir dir;
  auto context = std::make_unique<TBlowfishContext>();
  for (const char* password : {"secret", "Trivok", "x"}) {
    SCOPED_TRACE(password);
    TMD5Digest key;
    MD5String(password, key);
    ASSERT_TRUE(BlowfishInit(*context, &key, sizeof key));
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + password[0]);
    const auto plainFile = dir.path / "plain.bin";
    std::ofstream(plainFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    ASSERT_TRUE(RunCommand("openssl enc -bf-cbc -provider legacy -provider default -nopad -K " +
                        Hex(&key, 16) + " -iv 0000000000000000 -in " + plainFile.string() +
                        " | od -An -v -tx1 | tr -d ' \\n'",
                    out));
    std::vector<uint8_t> mine = data;
    EncryptBuffer(*context, mine.data(), mine.size());
    std::string peer = out;
    for (char& ch : peer) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Hex(mine.data(), mine.size()), peer);
    DecryptBuffer(*context, mine.data(), mine.size());
    EXPECT_EQ(mine, data);
  }
}

// ---- Batch digests ----------------------------------------------------------------

// Lengths where the padding changes shape (55 | 56, 63 | 64 | 65, 119 | 120), a program row's
// record (684), 1000 and a long buffer that keeps its lane busy while others turn over.
constexpr size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 684, 1000, 4097};
constexpr size_t kLongest = 4097;

// One message of kLongest bytes that every buffer of a test is a piece of, starting at an
// odd address like a record's bytes behind its 25-byte header.
struct TMessage {
  std::vector<uint8_t> Storage = std::vector<uint8_t>(kLongest + 64);
  TMessage() {
    for (size_t i = 0; i < Storage.size(); ++i) Storage[i] = uint8_t(i * 131 + (i >> 8) * 7 + 3);
  }
  // Different offsets per buffer, so lanes never see the same bytes by accident.
  const uint8_t* At(size_t k) const { return Storage.data() + 1 + k % 61; }
};

std::vector<const TMD5BatchImplementation*> Runnable() {
  std::vector<const TMD5BatchImplementation*> out;
  for (const auto& i : MD5BatchImplementations())
    if (i.Supported()) out.push_back(&i);
  return out;
}

// Hashes the batch with impl at both lane rules and checks every digest against MD5Buffer.
void ExpectScalarDigests(const TMD5BatchImplementation& impl, const std::vector<TMD5Input>& inputs) {
  for (size_t fewest : {size_t(1), impl.FewestLanes}) {
    std::vector<TMD5Digest> digests(inputs.size() + 1, TMD5Digest{0xA5A5A5A5, 1, 2, 3});
    impl.Hash(inputs.data(), digests.data(), inputs.size(), fewest);
    for (size_t k = 0; k < inputs.size(); ++k) {
      TMD5Digest expected;
      MD5Buffer(inputs[k].Data, inputs[k].Count, expected);
      EXPECT_EQ(MD5DigestToString(digests[k]), MD5DigestToString(expected))
          << impl.Name << ", fewest lanes " << fewest << ", batch of " << inputs.size() << ", buffer " << k
          << " of " << inputs[k].Count << " bytes";
    }
    // Nothing written past the batch.
    EXPECT_EQ(digests.back().A, 0xA5A5A5A5u) << impl.Name;
  }
}

TEST(MD5Batch, EveryLaneImplementationIsBuiltAndTheChoiceRunsHere) {
  const auto runnable = Runnable();
  ASSERT_GE(MD5BatchImplementations().size(), 3u);
  EXPECT_STREQ(MD5BatchImplementations()[0].Name, "scalar");
  EXPECT_TRUE(MD5BatchChoice().Supported());
  EXPECT_EQ(&MD5BatchChoice(), runnable.back()) << "the widest runnable one is chosen";
}

// Every length in batches of 1 to 17 equal buffers: partial, full and more than full lanes.
TEST(MD5Batch, SameLengthInEveryBatchSize) {
  const TMessage message;
  for (const auto* impl : Runnable()) {
    for (size_t length : kLengths) {
      for (size_t batch = 1; batch <= 17; ++batch) {
        std::vector<TMD5Input> inputs;
        for (size_t k = 0; k < batch; ++k) inputs.push_back({message.At(k), length});
        ExpectScalarDigests(*impl, inputs);
      }
    }
  }
}

// Different lengths side by side, each rotation of the length table in batches of 1 to 17, so
// every lane ends at a different block and takes over the next buffer at different times.
TEST(MD5Batch, MixedLengthsInOneBatch) {
  const TMessage message;
  constexpr size_t n = std::size(kLengths);
  for (const auto* impl : Runnable()) {
    for (size_t rotation = 0; rotation < n; ++rotation) {
      for (size_t batch = 1; batch <= 17; ++batch) {
        std::vector<TMD5Input> inputs;
        for (size_t k = 0; k < batch; ++k) inputs.push_back({message.At(k), kLengths[(k + rotation) % n]});
        ExpectScalarDigests(*impl, inputs);
      }
    }
    // One long buffer last, behind many short ones, and a long one at each end of the batch.
    std::vector<TMD5Input> tail(30, TMD5Input{message.At(3), 7});
    tail.push_back({message.At(4), kLongest});
    ExpectScalarDigests(*impl, tail);
    std::vector<TMD5Input> ends(20, TMD5Input{message.At(5), 64});
    ends.front() = ends.back() = {message.At(6), kLongest};
    ExpectScalarDigests(*impl, ends);
  }
}

TEST(MD5Batch, EmptyBatchesAndEmptyBuffers) {
  const TMD5Input none[3] = {{nullptr, 0}, {"", 0}, {nullptr, 0}};
  for (const auto* impl : Runnable()) {
    TMD5Digest digest{1, 2, 3, 4};
    impl->Hash(none, &digest, 0, 1);
    EXPECT_EQ(digest.A, 1u) << impl->Name << " wrote a digest for an empty batch";
    TMD5Digest digests[3];
    impl->Hash(none, digests, 3, 1);
    for (const auto& d : digests) EXPECT_EQ(MD5DigestToString(d), "D41D8CD98F00B204E9800998ECF8427E") << impl->Name;
  }
  TMD5Digest digest;
  MD5BufferBatch(none, &digest, 1);
  EXPECT_EQ(MD5DigestToString(digest), "D41D8CD98F00B204E9800998ECF8427E");
}

// The RFC 1321 texts and the length table's buffers in one batch, through MD5BufferBatch and
// every implementation, next to the digests openssl gives for the same bytes in files.
TEST(MD5Batch, AgreesWithOpenSsl) {
  std::string out;
  if (!RunCommand("openssl md5 -r /dev/null", out)) GTEST_SKIP() << "openssl is not available";
  const TMessage message;
  std::vector<TMD5Input> inputs;
  for (const auto& [text, digest] : kRfc1321) inputs.push_back({text, std::strlen(text)});
  for (size_t k = 0; k < std::size(kLengths); ++k) inputs.push_back({message.At(k), kLengths[k]});

  TempDir dir;
  for (size_t k = 0; k < inputs.size(); ++k)
    std::ofstream(dir.path / (std::to_string(k) + ".bin"), std::ios::binary)
        .write(static_cast<const char*>(inputs[k].Data), std::streamsize(inputs[k].Count));
  ASSERT_TRUE(RunCommand("cd " + dir.path.string() + " && openssl md5 -r *.bin", out));
  std::vector<std::string> peer(inputs.size());
  std::istringstream lines(out);
  for (std::string digest, name; lines >> digest >> name;) {
    for (char& ch : digest) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    peer.at(std::stoul(name.substr(name.find_first_of("0123456789")))) = digest;
  }

  std::vector<TMD5Digest> digests(inputs.size());
  MD5BufferBatch(inputs.data(), digests.data(), inputs.size());
  for (size_t k = 0; k < inputs.size(); ++k) EXPECT_EQ(MD5DigestToString(digests[k]), peer[k]) << "buffer " << k;
  for (const auto* impl : Runnable()) {
    impl->Hash(inputs.data(), digests.data(), inputs.size(), 1);
    for (size_t k = 0; k < inputs.size(); ++k)
      EXPECT_EQ(MD5DigestToString(digests[k]), peer[k]) << impl->Name << ", buffer " << k;
  }
}

}  // namespace
}  // namespace varnex
