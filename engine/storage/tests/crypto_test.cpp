/*
 * Checks the engine manager's buffer cipher, its zlib compression and the file copies that can be
 * stored plain or as compressed chunks. The cipher and compression tests work on memory buffers
 * and compare the results with a second implementation: the support library's Blowfish, the
 * openssl tool, or zlib called directly. The copy tests share a fixture that writes a source file,
 * opens it through the engine and later reads the result back from disk. Bad data is expected as
 * an engine exception, while failures to open, read or write are expected as negative return
 * values.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_osfault.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using testing::ReadWholeFile;
using testing::SampleBytes;
using testing::ScratchDir;
using testing::WriteWholeFile;

// Returns 0 when the call throws nothing. Only engine errors are caught, so an exception of
// another type leaves this helper and fails the test that used it.
std::uint16_t CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EVARNEXEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// The key is also an output: it is filled with the MD5 of "secret", so that a test can hand the
// same 16 bytes to a second cipher implementation.
TVARNEXCryptoContext KeyedContext(TVARNEXEngineManager& engine, TMD5Digest& key) {
  MD5String("secret", key);
  TVARNEXCryptoContext ctx;
  engine.CryptoInit(&key, 16, ctx);
  return ctx;
}

TEST(Cipher, EncryptsWholeBlocksOnlyAndRestartsForEveryBuffer) {
  TVARNEXEngineManager engine;
  TMD5Digest key;
  TVARNEXCryptoContext ctx = KeyedContext(engine, key);
  EXPECT_EQ(ctx.size(), 4184u);

  // Twenty bytes make two 8-byte blocks and a tail of 4. The blocks at 0 and 8 must change, and
  // bytes 16 to 19 must stay as they were. Equal results for a and b show that no chaining value
  // survives a call; otherwise the first block of b would be mixed with the last one of a.
  std::vector<std::uint8_t> plain = SampleBytes(20);
  std::vector<std::uint8_t> a = plain, b = plain;
  engine.Encrypt(ctx, a.data(), a.size());
  engine.Encrypt(ctx, b.data(), b.size());
  EXPECT_EQ(a, b);
  EXPECT_NE(0, std::memcmp(a.data(), plain.data(), 8));
  EXPECT_NE(0, std::memcmp(a.data() + 8, plain.data() + 8, 8));
  EXPECT_EQ(0, std::memcmp(a.data() + 16, plain.data() + 16, 4));
  // Decryption has to pass over the same 4-byte tail, or the buffer would not match again. The
  // comparison further down also needs a to hold the plain bytes at this point.
  engine.Decrypt(ctx, a.data(), a.size());
  EXPECT_EQ(a, plain);

  // With fewer than 8 bytes there is no whole block, so the buffer comes back unchanged.
  std::vector<std::uint8_t> small = SampleBytes(5), before = small;
  engine.Encrypt(ctx, small.data(), small.size());
  EXPECT_EQ(small, before);

  // The same as the support library's Blowfish in CBC mode with a zero IV.
  TBlowfishContext reference;
  ASSERT_TRUE(BlowfishInit(reference, &key, 16, nullptr));
  std::vector<std::uint8_t> expected = plain;
  // The reference context carries the chain from the first block into the second, so the order of
  // these two calls matters. The last 4 bytes are left plain here too, to match what Encrypt does.
  BlowfishEncryptBlockCBC(reference, expected.data(), expected.data());
  BlowfishEncryptBlockCBC(reference, expected.data() + 8, expected.data() + 8);
  engine.Encrypt(ctx, a.data(), a.size());
  EXPECT_EQ(a, expected);
}

TEST(Cipher, AgreesWithOpenSSL) {
  ScratchDir dir;
  TVARNEXEngineManager engine;
  TMD5Digest key;
  TVARNEXCryptoContext ctx = KeyedContext(engine, key);
  // 64 bytes are eight whole blocks. With -nopad, openssl refuses input that ends in a partial
  // block, so the length must stay a multiple of 8.
  std::vector<std::uint8_t> plain = SampleBytes(64, 7), cipher = plain;
  engine.Encrypt(ctx, cipher.data(), cipher.size());
  WriteWholeFile(dir.Path("plain"), plain);
  std::string command = "openssl enc -bf-cbc -provider legacy -provider default -nopad -K " +
                        MD5DigestToString(key) + " -iv 0000000000000000 -in " + dir.Path("plain") +
                        " -out " + dir.Path("cipher") + " 2>/dev/null";
  // A nonzero exit also covers a machine without the tool or without its legacy provider, so the
  // test is skipped and not failed.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl without Blowfish";
  EXPECT_EQ(ReadWholeFile(dir.Path("cipher")), cipher);
}

TEST(Cipher, EventsReplaceTheBuiltInCipherAndTheChainRestartsAfterAFailure) {
  TVARNEXEngineManager engine;
  int resets = 0;
  // The three hooks stand in for the cipher: the init hook makes a context of the single byte
  // 0x5A, the block hook XORs it over 8 bytes, and the reset hook only counts.
  engine.Events.OnCryptoInit = [](const void*, int, TVARNEXCryptoContext& d) { d.assign(1, 0x5A); };
  engine.Events.OnEncryptBlock = [](TVARNEXCryptoContext& d, std::uint8_t* block) {
    if (block[0] == 0xFF) throw std::runtime_error("bad block");
    for (int i = 0; i < 8; ++i) block[i] ^= d[0];
  };
  engine.Events.OnCryptoReset = [&](TVARNEXCryptoContext&) { ++resets; };
  TVARNEXCryptoContext ctx;
  engine.CryptoInit("k", 1, ctx);
  // Zero bytes XORed with 0x5A give 0x5A, so both blocks must have passed through the hook.
  std::vector<std::uint8_t> buf(16, 0);
  engine.Encrypt(ctx, buf.data(), buf.size());
  EXPECT_EQ(buf, std::vector<std::uint8_t>(16, 0x5A));
  // The first block starts with 0x5A and is processed; the second starts with 0xFF and makes the
  // hook throw. The expected count of 2 is one reset for each Encrypt call, including the one that
  // failed halfway.
  buf[8] = 0xFF;
  EXPECT_THROW(engine.Encrypt(ctx, buf.data(), buf.size()), std::runtime_error);
  EXPECT_EQ(resets, 2);
}

TEST(Compression, RoundTripsAndReportsFailuresWithTheirCodes) {
  TVARNEXEngineManager engine;
  std::vector<std::uint8_t> data = SampleBytes(300000);
  TVARNEXByteBuffer packed, unpacked;
  engine.Compress(data.data(), data.size(), packed, 6);
  EXPECT_LT(packed.size(), data.size());
  engine.Decompress(packed.data(), packed.size(), unpacked);
  EXPECT_EQ(unpacked, data);

  // Incompressible input grows past the first estimate of the output.
  std::vector<std::uint8_t> noise(1000);
  // The multiplication binds before the shift, and the cast keeps the low 8 bits, which gives the
  // same scattered bytes on each run.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  engine.Compress(noise.data(), noise.size(), packed, 9);
  engine.Decompress(packed.data(), packed.size(), unpacked);
  EXPECT_EQ(unpacked, noise);

  // Empty input still produces a zlib stream with a header and a checksum, so packed is not empty.
  // The truncation below relies on that when it steps back 2 bytes from the end.
  engine.Compress(nullptr, 0, packed, 1);
  engine.Decompress(packed.data(), packed.size(), unpacked);
  EXPECT_TRUE(unpacked.empty());

  // A zlib stream ends in a 4-byte checksum. Dropping 2 bytes loses no data but leaves the stream
  // without its end, which must count as a failure.
  TVARNEXByteBuffer truncated(packed.begin(), packed.end() - 2);
  EXPECT_EQ(CodeOf([&] { engine.Decompress(truncated.data(), truncated.size(), unpacked); }),
            VARNEX_UNCOMPRESS);
  // 42 lies outside the levels zlib accepts, so the error comes from setting up the stream and not
  // from the data.
  EXPECT_EQ(CodeOf([&] { engine.Compress(data.data(), data.size(), packed, 42); }), VARNEX_COMPRESS);

  // CodeOf catches engine errors only, so this passes only if the hook's runtime_error is turned
  // into an engine error with the compression code.
  engine.Events.OnCompress = [](const void*, std::size_t, TVARNEXByteBuffer&, int) -> bool {
    throw std::runtime_error("no");
  };
  EXPECT_EQ(CodeOf([&] { engine.Compress(data.data(), 10, packed, 1); }), VARNEX_COMPRESS);
  // By returning true the hook takes over the work. "abc" is no zlib stream, so the three 1 bytes
  // can only come from the hook.
  engine.Events.OnDecompress = [](const void*, std::size_t n, TVARNEXByteBuffer& out) {
    out.assign(n, 1);
    return true;
  };
  engine.Decompress("abc", 3, unpacked);
  EXPECT_EQ(unpacked, TVARNEXByteBuffer(3, 1));
}

// The thread's stream is reset between buffers: each result is what a stream of its own gives.
TEST(Compression, EachBufferAsByAStreamOfItsOwn) {
  TVARNEXEngineManager engine;
  const std::vector<std::uint8_t> large = SampleBytes(70000);
  std::vector<std::uint8_t> small(700);
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(i % 13 + 'a');
  struct Case {
    const std::vector<std::uint8_t>* Data;
    int Level;
  };
  // Sizes and levels alternate so that data, window or level left over from the previous buffer
  // would change the next result. The first case returns at the end, after the others have used
  // the stream.
  for (const Case& c : {Case{&large, 6}, Case{&small, 6}, Case{&small, 1}, Case{&large, 9}, Case{&small, 9},
                        Case{&large, 6}}) {
    SCOPED_TRACE(::testing::Message() << c.Data->size() << " bytes at level " << c.Level);
    // compressBound gives the worst case, so compress2 cannot run out of room. The variable goes
    // in as the capacity and comes back as the real length, hence the resize afterwards.
    uLongf size = compressBound(static_cast<uLong>(c.Data->size()));
    std::vector<std::uint8_t> own(size);
    ASSERT_EQ(compress2(own.data(), &size, c.Data->data(), static_cast<uLong>(c.Data->size()), c.Level), Z_OK);
    own.resize(size);
    TVARNEXByteBuffer packed;
    engine.Compress(c.Data->data(), c.Data->size(), packed, c.Level);
    EXPECT_EQ(std::vector<std::uint8_t>(packed.begin(), packed.end()), own);
  }
  // A refused level leaves the next buffer's stream sound.
  TVARNEXByteBuffer packed, unpacked;
  EXPECT_EQ(CodeOf([&] { engine.Compress(small.data(), small.size(), packed, 42); }), VARNEX_COMPRESS);
  engine.Compress(small.data(), small.size(), packed, 6);
  engine.Decompress(packed.data(), packed.size(), unpacked);
  EXPECT_EQ(std::vector<std::uint8_t>(unpacked.begin(), unpacked.end()), small);
}

// ---- Compressed file copies ---------------------------------------------------------------

class Copies : public ::testing::Test {
 protected:
  // A disk file with the bytes, opened through the registry.
  TVARNEXFile* OpenSource(const std::string& name, const std::vector<std::uint8_t>& bytes,
                          std::int32_t& handle) {
    // The bytes must be on disk before the engine opens the file. A handle above 0 means success.
    // Tests that pass an empty vector use this to create an empty target.
    WriteWholeFile(dir.Path(name), bytes);
    bool ro = false, marked = false;
    TVARNEXFile* f = nullptr;
    handle = engine.OpenFile(dir.Path(name), {}, ro, marked, f);
    EXPECT_GT(handle, 0);
    return f;
  }
  // The old bytes are what the target holds before the restore; passing more of them than the copy
  // contains shows whether the tail is cut. The target is closed before it is read back through
  // the file system.
  std::vector<std::uint8_t> Restore(const std::string& copyName, std::vector<std::uint8_t> old = {}) {
    std::int32_t h;
    TVARNEXFile* to = OpenSource("restored.dat", old, h);
    EXPECT_EQ(engine.CopyFromFile(to, h, 10, nullptr, dir.Path(copyName), false), 0);
    engine.CloseFile(to, false, h);
    return ReadWholeFile(dir.Path("restored.dat"));
  }
  // Inflates every chunk of a compressed copy with Python's zlib.
  bool PythonInflates(const std::string& copyName, const std::string& sourceName) {
    // Spells out the format independently of the engine: a 16-byte MD5 tag, one byte that is
    // skipped here, then chunks of a little-endian 32-bit length followed by that many bytes of
    // zlib data. A failed assert or a zlib error also ends the script with a nonzero exit.
    std::string script =
        "import sys,zlib,struct,hashlib\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "assert d[:16]==hashlib.md5(b'VARNEX_COMP').digest()\n"
        "p=17;out=b''\n"
        "while p<len(d):\n"
        "  n=struct.unpack('<i',d[p:p+4])[0];p+=4\n"
        "  out+=zlib.decompress(d[p:p+n]);p+=n\n"
        "sys.exit(0 if out==open(sys.argv[2],'rb').read() else 1)\n";
    WriteWholeFile(dir.Path("check.py"), std::vector<std::uint8_t>(script.begin(), script.end()));
    std::string cmd = "python3 " + dir.Path("check.py") + " " + dir.Path(copyName) + " " +
                      dir.Path(sourceName);
    return std::system(cmd.c_str()) == 0;
  }

  // Declared before the engine, so it is destroyed after it and the engine never outlives the
  // folder object its files were opened through.
  ScratchDir dir;
  TVARNEXEngineManager engine;
};

TEST_F(Copies, AnUncompressedCopyIsByteIdentical) {
  std::vector<std::uint8_t> bytes = SampleBytes(200000);
  std::int32_t h;
  TVARNEXFile* from = OpenSource("src.dat", bytes, h);
  std::vector<int> progress;
  // The callback is given the path of the source, not of the copy. The percentages must start at
  // 0, end at 100 and never fall.
  TVARNEXCopyFileEvent onCopy = [&](const std::string& name, int percent) {
    EXPECT_EQ(name, dir.Path("src.dat"));
    progress.push_back(percent);
  };
  EXPECT_EQ(engine.CopyToFile(from, h, 25, onCopy, 0, dir.Path("copy.dat"), false), 0);
  EXPECT_EQ(ReadWholeFile(dir.Path("copy.dat")), bytes);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The copy stays registered, closed; it can be opened again.
  EXPECT_EQ(Restore("copy.dat"), bytes);
  engine.CloseFile(from, false, h);
}

TEST_F(Copies, ACompressedCopyInflatesWithZlibAndRestoresOverALongerFile) {
  std::vector<std::uint8_t> bytes = SampleBytes(150000);
  std::int32_t h;
  TVARNEXFile* from = OpenSource("src.dat", bytes, h);
  ASSERT_EQ(engine.CopyToFile(from, h, 5, nullptr, 6, dir.Path("copy.cmp"), false), 0);
  engine.CloseFile(from, false, h);
  std::vector<std::uint8_t> copy = ReadWholeFile(dir.Path("copy.cmp"));
  TMD5Digest tag;
  MD5String("VARNEX_COMP", tag);
  ASSERT_GT(copy.size(), 17u);
  EXPECT_EQ(std::memcmp(copy.data(), &tag, 16), 0);
  // The byte after the tag records the level passed to CopyToFile.
  EXPECT_EQ(copy[16], 6);
  EXPECT_TRUE(PythonInflates("copy.cmp", "src.dat"));
  // The target holds 400000 bytes before the restore and must end up with just the 150000 of the
  // source.
  EXPECT_EQ(Restore("copy.cmp", SampleBytes(400000, 3)), bytes);
}

TEST_F(Copies, ChunkBoundariesAndEmptySources) {
  std::int32_t h;
  // 131072 is exactly 2 * 65536, so the source ends on a chunk boundary and the copy must stop
  // there.
  TVARNEXFile* from = OpenSource("exact.dat", SampleBytes(131072), h);
  ASSERT_EQ(engine.CopyToFile(from, h, 5, nullptr, 1, dir.Path("exact.cmp"), false), 0);
  engine.CloseFile(from, false, h);
  std::vector<std::uint8_t> copy = ReadWholeFile(dir.Path("exact.cmp"));
  // Two chunks and no empty third one.
  std::size_t p = 17;
  int chunks = 0;
  // Steps from one length field to the next. If p ends exactly at the file size, the lengths
  // account for all bytes after the 17-byte head.
  while (p < copy.size()) {
    std::int32_t n;
    std::memcpy(&n, copy.data() + p, 4);
    p += 4 + static_cast<std::size_t>(n);
    ++chunks;
  }
  EXPECT_EQ(chunks, 2);
  EXPECT_EQ(p, copy.size());

  // An empty source gives the head alone, 16 bytes of tag and 1 of level. Restoring it must still
  // cut the 3 old bytes from the target.
  from = OpenSource("empty.dat", {}, h);
  ASSERT_EQ(engine.CopyToFile(from, h, 5, nullptr, 9, dir.Path("empty.cmp"), false), 0);
  engine.CloseFile(from, false, h);
  EXPECT_EQ(ReadWholeFile(dir.Path("empty.cmp")).size(), 17u);
  EXPECT_TRUE(Restore("empty.cmp", {1, 2, 3}).empty());
}

TEST_F(Copies, CopiesBackToBackAreReadAndSkippedExactly) {
  for (int compression : {0, 4}) {
    SCOPED_TRACE(compression);
    std::vector<std::uint8_t> first = SampleBytes(70000, 1), second = SampleBytes(1000, 2);
    std::int32_t h1, h2, hb;
    TVARNEXFile* f1 = OpenSource("one.dat", first, h1);
    TVARNEXFile* f2 = OpenSource("two.dat", second, h2);
    TVARNEXFile* backup = OpenSource("backup.bin", {}, hb);
    ASSERT_EQ(engine.CopyToHandle(f1, h1, 5, nullptr, compression, hb, backup), 0);
    // Seeking by 0 from the current position changes nothing and returns where the first copy
    // ended, which is where the second begins.
    std::int64_t secondStart = backup->Seek(hb, SeekFromCurrent, 0);
    ASSERT_EQ(engine.CopyToHandle(f2, h2, 5, nullptr, compression, hb, backup), 0);

    backup->Seek(hb, SeekFromStart, 0);
    // The size passed is that of the original, 70000, also when the stored copy is compressed and
    // has another length. The skip must then follow the chunks and stop right at the second copy.
    EXPECT_EQ(engine.SkipFromHandle(backup, hb, static_cast<std::int64_t>(first.size())), 0);
    EXPECT_EQ(backup->Seek(hb, SeekFromCurrent, 0), secondStart);
    EXPECT_EQ(engine.CopyFromHandle(f1, h1, 5, nullptr, static_cast<std::int64_t>(second.size()),
                                    hb, backup),
              0);
    engine.CloseFile(f1, false, h1);
    engine.CloseFile(f2, false, h2);
    engine.CloseFile(backup, false, hb);
    EXPECT_EQ(ReadWholeFile(dir.Path("one.dat")), second);  // replaced, tail cut
  }
}

TEST_F(Copies, DamagedCopiesAreRefused) {
  TMD5Digest tag;
  MD5String("VARNEX_COMP", tag);
  std::vector<std::uint8_t> bad(17);
  std::memcpy(bad.data(), &tag, 16);
  bad[16] = 6;
  // The head is valid, but the chunk claims 200000 bytes and only 10 follow, for a file of 31
  // bytes in all.
  std::vector<std::uint8_t> oversized = bad;
  std::int32_t length = 200000;
  oversized.resize(21 + 10);
  std::memcpy(oversized.data() + 17, &length, 4);
  WriteWholeFile(dir.Path("oversized.cmp"), oversized);

  // A chunk that inflates to more than one run.
  std::vector<std::uint8_t> zeros(70000, 0);
  TVARNEXByteBuffer packed;
  engine.Compress(zeros.data(), zeros.size(), packed, 9);
  std::vector<std::uint8_t> bomb = bad;
  // The stored length is true, so only the inflated size of 70000 can give this chunk away.
  length = static_cast<std::int32_t>(packed.size());
  bomb.resize(21);
  std::memcpy(bomb.data() + 17, &length, 4);
  bomb.insert(bomb.end(), packed.begin(), packed.end());
  WriteWholeFile(dir.Path("bomb.cmp"), bomb);

  std::vector<std::uint8_t> cut = bomb;
  // The last chunk now ends 5 bytes before its stated length.
  cut.resize(cut.size() - 5);
  WriteWholeFile(dir.Path("cut.cmp"), cut);

  for (const char* name : {"oversized.cmp", "bomb.cmp", "cut.cmp"}) {
    SCOPED_TRACE(name);
    std::int32_t h;
    TVARNEXFile* to = OpenSource("target.dat", {}, h);
    EXPECT_EQ(CodeOf([&] { engine.CopyFromFile(to, h, 5, nullptr, dir.Path(name), false); }),
              VARNEX_UNCOMPRESS);
    engine.CloseFile(to, false, h);
    // The copy's source was closed on the way out.
    TVARNEXFile* again = nullptr;
    bool ro = false, marked = false;
    // Opening exclusively is the probe: a handle left behind by the failed copy would make it
    // fail.
    std::int32_t h2 = engine.OpenFile(dir.Path(name), {.Exclusive = true}, ro, marked, again);
    EXPECT_GT(h2, 0);
    engine.CloseFile(again, false, h2);
  }
  std::int32_t h;
  TVARNEXFile* to = OpenSource("target.dat", {}, h);
  // Failures to open are returned, not thrown: -11010 for a source that does not exist, -11013 for
  // a target that is the open source itself.
  EXPECT_EQ(engine.CopyFromFile(to, h, 5, nullptr, dir.Path("missing.cmp"), false), -11010);
  EXPECT_EQ(engine.CopyToFile(to, h, 5, nullptr, 0, dir.Path("target.dat"), false), -11013);
  engine.CloseFile(to, false, h);
}

TEST_F(Copies, ReadAndWriteFailuresFailTheCopy) {
  std::vector<std::uint8_t> bytes = SampleBytes(100000);
  std::int32_t h;
  TVARNEXFile* from = OpenSource("src.dat", bytes, h);
  // The source is opened before the faults go in, so that the copy alone meets them. The faults
  // object must be declared before the scope that installs it, because it has to outlive it.
  TVARNEXFaultInjectingOSServices faults;
  TVARNEXScopedOSServices use(faults);
  struct Case {
    TVARNEXFaultOp op;
    int compression;
    std::int32_t expected;
  };
  for (const Case& c : {Case{TVARNEXFaultOp::Write, 0, -VARNEX_WRITEERR},
                        Case{TVARNEXFaultOp::Write, 5, -VARNEX_WRITEERR},
                        Case{TVARNEXFaultOp::Read, 0, -VARNEX_READERR}}) {
    SCOPED_TRACE(static_cast<int>(c.op));
    faults.Reset();
    // Failing the second call lets the first succeed, so the copy is already under way when the
    // error comes.
    faults.FailNth(c.op, 2);
    EXPECT_EQ(engine.CopyToFile(from, h, 5, nullptr, c.compression, dir.Path("copy.dat"), false),
              c.expected);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("copy.dat")));  // no half-written copy
  }
  faults.Reset();
  // The failed copies left no file behind, so the restore below needs a good one made first.
  ASSERT_EQ(engine.CopyToFile(from, h, 5, nullptr, 0, dir.Path("copy.dat"), false), 0);
  std::int32_t th;
  TVARNEXFile* to = OpenSource("target.dat", {}, th);
  // A write that stores fewer bytes than asked must count as a write error too.
  faults.CutWriteShort(1, 100);
  EXPECT_EQ(engine.CopyFromFile(to, th, 5, nullptr, dir.Path("copy.dat"), false), -VARNEX_WRITEERR);
  engine.CloseFile(to, false, th);
  engine.CloseFile(from, false, h);
}

TEST_F(Copies, CopyingATableWhileAnotherThreadOpensItNeverDeadlocks) {
  std::int32_t h;
  TVARNEXFile* from = OpenSource("table.dat", SampleBytes(3000), h);
  std::atomic<bool> done{false};
  std::atomic<int> opens{0};
  // Opens and closes both the source and the copy in a loop while the main thread copies. An open
  // may be refused in between, so only a handle above 0 is closed.
  std::thread opener([&] {
    while (!done) {
      bool ro = false, marked = false;
      TVARNEXFile* f = nullptr;
      std::int32_t oh = engine.OpenFile(dir.Path("table.dat"), {}, ro, marked, f);
      if (oh > 0) {
        ++opens;
        engine.CloseFile(f, false, oh);
      }
      TVARNEXFile* c = nullptr;
      std::int32_t ch = engine.OpenFile(dir.Path("copy.dat"), {}, ro, marked, c);
      if (ch > 0) engine.CloseFile(c, false, ch);
    }
  });
  int failures = 0;
  // The join is inside the deadline as well, since a deadlock could hold either thread.
  platform::testing::FinishWithin(platform::testing::kChildDeadline, [&] {
    for (int i = 0; i < 1000; ++i) {
      // Plain and compressed copies alternate, so both ways of copying compete with the opener.
      std::int32_t r = engine.CopyToFile(from, h, 50, nullptr, i % 2, dir.Path("copy.dat"), false);
      if (r != 0 && r != -11013) ++failures;  // the other thread may hold the copy open
    }
    done = true;
    opener.join();
  });
  EXPECT_EQ(failures, 0);
  // Without a single successful open the two threads would never have met on the table, and the
  // test would prove nothing.
  EXPECT_GT(opens.load(), 0);
  engine.CloseFile(from, false, h);
}

}  // namespace
}  // namespace varnex
