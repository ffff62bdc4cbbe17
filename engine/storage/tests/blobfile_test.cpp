/*
 * Exercises a TVARNEXBlobFile against a real file, checking both what its calls return and the
 * bytes that reach disk. WriteBlob sets the value's BlockNumber, and a later ReadBlob needs that
 * number and the same signature to find the value again. Changes may still sit in buffers, so
 * tests save before looking at the raw file, and drop the buffers before expecting a read to
 * notice bytes written directly to it. Block numbers start at 1, and block n lies at 512 + (n - 1)
 * * 512, after the 512-byte file header.
 */
#include "engine/storage/varnexen_blobfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/support/varnexcn.h"

namespace varnex {
namespace {

using testing::CreateDataFile;
using testing::ErrorCodeOf;
using testing::MakeFields;
using testing::ReadWholeFile;
using testing::SampleBytes;
using testing::WriteWholeFile;
using Bytes = std::vector<std::uint8_t>;

// Data bytes in a block: 512 less its 18-byte header. A value of 494 bytes fills one block, and
// 495 bytes need a second.
constexpr std::uint32_t Space = 512 - 18;

class BlobFileTest : public testing::TableFileFixture {
 protected:
  void SetUp() override {
    TableFileFixture::SetUp();
    fields = MakeFields({{dtInteger, 0}, {dtBlob, 0}});
    CreateDataFile(engine, owner, path, fields, 0);  // blob blocks of 512 bytes
    file.OpenFile();
    blbPath = dir.Path("t.blb");
    blob.FileName = blbPath;
    blob.CreateFile();
    blob.WriteHeader(true);
    blob.InitializeBuffers();
  }
  // The header must go out along with the blocks: a reopened file takes its block count and free
  // chain from it.
  void Save() {
    blob.FlushBuffers();
    blob.WriteHeader(false);
  }
  void Reopen() {
    Save();
    blob.CloseFile();
    blob.OpenFile();
  }
  // Changes a copy of the field definition, so one test value can be compressed without altering
  // the shared fields.
  std::unique_ptr<TVARNEXBlobBuffer> Value(const Bytes& bytes, std::int32_t signature, std::uint8_t compression = 0) {
    TVARNEXFieldDefinition f = fields[1];
    f.Compression = compression;
    auto v = std::make_unique<TVARNEXBlobBuffer>(&engine, nullptr, f);
    v->Buffer = bytes;
    v->Signature = signature;
    return v;
  }
  Bytes ReadBack(std::int32_t first, std::int32_t signature, std::uint8_t compression = 0) {
    auto v = Value({}, signature, compression);
    v->BlockNumber = first;
    EXPECT_TRUE(blob.ReadBlob(nullptr, *v));
    return v->Buffer;
  }
  // Reads the file itself, past the buffers, so call Save or Reopen first or recent changes will
  // not show. Block n must exist, since the offset is not checked against the file size.
  TVARNEXBlockHeader BlockHeaderOnDisk(std::int32_t n) {
    const Bytes b = ReadWholeFile(blbPath);
    TVARNEXBlockHeader h;
    std::memcpy(&h, b.data() + 512 + (n - 1) * 512, sizeof h);
    return h;
  }
  // Order matters. Saving first leaves no dirty buffer that could later overwrite the patch, and
  // dropping the buffers makes the next read fetch the patched block from disk.
  void PatchBlockHeader(std::int32_t n, const TVARNEXBlockHeader& h) {
    Save();
    blob.FreeBuffers();
    int fd = ::open(blbPath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, &h, sizeof h, 512 + (n - 1) * 512), static_cast<ssize_t>(sizeof h));
    ::close(fd);
  }

  std::vector<TVARNEXFieldDefinition> fields;
  std::string blbPath;
  // The engine, owner and file belong to the base fixture, so they are built before this member
  // and outlive it.
  TVARNEXBlobFile blob{&engine, &owner, &file};
};

TEST_F(BlobFileTest, ValuesFillBlocksToTheirDataSpace) {
  auto one = Value(SampleBytes(494), 1);
  blob.WriteBlob(nullptr, *one);
  auto two = Value(SampleBytes(495), 2);
  blob.WriteBlob(nullptr, *two);
  Reopen();
  // NextEndingBlock is one past the last block: 1 for the first value, 2 and 3 for the second. The
  // unary plus yields a temporary, so the macro binds its reference to that and not to the header
  // field.
  EXPECT_EQ(+blob.GetHeader().NextEndingBlock, 4);
  EXPECT_EQ(+BlockHeaderOnDisk(1).Length, 494);
  EXPECT_EQ(+BlockHeaderOnDisk(1).NextNumber, 0);
  const TVARNEXBlockHeader first = BlockHeaderOnDisk(two->BlockNumber), second = BlockHeaderOnDisk(3);
  EXPECT_EQ(+first.TotalLength, 495);
  EXPECT_EQ(+first.Signature, 2);
  EXPECT_EQ(+first.NextNumber, 3);
  EXPECT_EQ(+second.Length, 1);
  // Signature and total length stand only in a value's first block; a continuation block has zeros
  // there and points back through PrevNumber.
  EXPECT_EQ(+second.Signature, 0);
  EXPECT_EQ(+second.TotalLength, 0);
  EXPECT_EQ(+second.PrevNumber, 2);
  EXPECT_EQ(ReadBack(2, 2), SampleBytes(495));
}

TEST_F(BlobFileTest, ValuesOfEverySizeRoundTripWithAndWithoutCompression) {
  // Sizes sit on both sides of each block boundary: 2 * Space + 1 is 989 bytes and needs a third
  // block when uncompressed.
  const std::size_t sizes[] = {0, 1, Space - 1, Space, Space + 1, 2 * Space, 2 * Space + 1, 100000, 3 << 20};
  std::vector<std::pair<std::int32_t, std::size_t>> written;
  std::int32_t signature = 0;
  for (std::uint8_t compression : {0, 6}) {
    for (std::size_t size : sizes) {
      auto v = Value(SampleBytes(size, static_cast<unsigned>(size)), ++signature, compression);
      blob.WriteBlob(nullptr, *v);
      EXPECT_EQ(v->Buffer, SampleBytes(size, static_cast<unsigned>(size)));  // the open value stays plain
      written.emplace_back(v->BlockNumber, size);
    }
  }
  Reopen();
  // Signatures are not stored in the list, so this pass must repeat the write loops in the same
  // order to arrive at the same numbers.
  signature = 0;
  std::size_t k = 0;
  for (std::uint8_t compression : {0, 6}) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " compression " << int(compression));
      ++signature;
      EXPECT_EQ(ReadBack(written[k].first, signature, compression), SampleBytes(size, static_cast<unsigned>(size)));
      ++k;
    }
  }
}

TEST_F(BlobFileTest, FreedBlocksAreReusedAndShrinkingFreesTheTail) {
  auto v = Value(SampleBytes(3 * Space), 1);
  blob.WriteBlob(nullptr, *v);
  EXPECT_EQ(+blob.GetHeader().NextEndingBlock, 4);
  v->Buffer = SampleBytes(Space, 9);  // shorter: blocks 2 and 3 go to the free chain
  blob.WriteBlob(nullptr, *v);
  EXPECT_NE(+blob.GetHeader().NextFreeBlock, 0);
  // Two blocks are needed and two are free, so the file does not grow and the free chain ends up
  // empty.
  auto w = Value(SampleBytes(2 * Space, 4), 2);
  blob.WriteBlob(nullptr, *w);
  EXPECT_EQ(+blob.GetHeader().NextEndingBlock, 4);
  EXPECT_EQ(+blob.GetHeader().NextFreeBlock, 0);
  blob.FreeBlob(nullptr, w->BlockNumber);
  blob.FreeBlob(nullptr, v->BlockNumber);
  auto x = Value(SampleBytes(3 * Space, 5), 3);
  blob.WriteBlob(nullptr, *x);
  EXPECT_EQ(+blob.GetHeader().NextEndingBlock, 4);
  Reopen();
  EXPECT_EQ(ReadBack(x->BlockNumber, 3), SampleBytes(3 * Space, 5));
}

TEST_F(BlobFileTest, AnEmptyValueKeepsItsFirstBlock) {
  auto v = Value(SampleBytes(700), 5);
  blob.WriteBlob(nullptr, *v);
  const std::int32_t first = v->BlockNumber;
  v->Buffer.clear();
  blob.WriteBlob(nullptr, *v);
  Reopen();
  EXPECT_EQ(v->BlockNumber, first);
  EXPECT_EQ(+BlockHeaderOnDisk(first).TotalLength, 0);
  EXPECT_EQ(+BlockHeaderOnDisk(first).Signature, 5);
  EXPECT_TRUE(ReadBack(first, 5).empty());
}

TEST_F(BlobFileTest, BlockDataBoundsAndTruncation) {
  TVARNEXBlock* b = blob.AllocateBlock(nullptr);
  const Bytes big(Space + 1, 7);
  EXPECT_EQ(ErrorCodeOf([&] { b->PutBlockData(0, Space + 1, big.data()); }), VARNEX_INVALIDBLOBLEN);
  // Offset and length count together: 10 + 485 is 495, one byte past the data space.
  EXPECT_EQ(ErrorCodeOf([&] { b->PutBlockData(10, Space - 9, big.data()); }), VARNEX_INVALIDBLOBLEN);
  EXPECT_EQ(b->PutBlockData(0, Space, big.data()), Space);
  Bytes out(Space);
  EXPECT_EQ(ErrorCodeOf([&] { b->GetBlockData(0, Space + 1, out.data()); }), VARNEX_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { b->TruncateBlockData(Space); }), VARNEX_INVALIDBLOBLEN);
  b->TruncateBlockData(0);
  EXPECT_EQ(b->Length(), 0);
  EXPECT_EQ(b->GetBlockData(0, Space, out.data()), 0u);
  // Truncating also zeroes the dropped bytes, so old data does not linger in the block.
  EXPECT_TRUE(std::all_of(b->Buffer(), b->Buffer() + Space, [](std::uint8_t c) { return c == 0; }));
  blob.PutBuffer(b);
}

TEST_F(BlobFileTest, AnotherSignatureNeverShowsTheChain) {
  auto v = Value(SampleBytes(100), 41);
  blob.WriteBlob(nullptr, *v);
  auto other = Value({}, 42);
  other->BlockNumber = v->BlockNumber;
  // A signature mismatch is an ordinary false, not a corruption error.
  EXPECT_FALSE(blob.ReadBlob(nullptr, *other));
  EXPECT_TRUE(other->Buffer.empty());
}

TEST_F(BlobFileTest, BrokenChainsRaiseCorruption) {
  auto v = Value(SampleBytes(3 * Space), 1);
  blob.WriteBlob(nullptr, *v);
  Save();
  const TVARNEXBlockHeader good = BlockHeaderOnDisk(2);
  // Byte counting alone would miss some of these. With 494 bytes a block, following 1, 2, 2 or 1,
  // 2, 1 still adds up to the expected 1482, so the links themselves have to be checked.
  struct Case {
    const char* name;
    std::function<void(TVARNEXBlockHeader&)> damage;
  } cases[] = {
      {"self link, no bytes", [](TVARNEXBlockHeader& h) { h.NextNumber = 2; h.Length = 0; }},
      {"self link", [](TVARNEXBlockHeader& h) { h.NextNumber = 2; }},
      {"back to the first block", [](TVARNEXBlockHeader& h) { h.NextNumber = 1; }},
      {"length beyond the data space", [](TVARNEXBlockHeader& h) { h.Length = 600; }},
      {"link beyond the file", [](TVARNEXBlockHeader& h) { h.NextNumber = 99; }},
      {"negative link", [](TVARNEXBlockHeader& h) { h.NextNumber = -3; }},
      {"chain ends early", [](TVARNEXBlockHeader& h) { h.NextNumber = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVARNEXBlockHeader h = good;
    c.damage(h);
    PatchBlockHeader(2, h);
    auto r = Value({}, 1);
    r->BlockNumber = 1;
    EXPECT_EQ(ErrorCodeOf([&] { blob.ReadBlob(nullptr, *r); }), VARNEX_MEMOCORRUPT);
  }
  PatchBlockHeader(2, good);
  TVARNEXBlockHeader first = BlockHeaderOnDisk(1);
  first.TotalLength = 2000000000;  // far more than the file holds
  PatchBlockHeader(1, first);
  auto r = Value({}, 1);
  r->BlockNumber = 1;
  EXPECT_EQ(ErrorCodeOf([&] { blob.ReadBlob(nullptr, *r); }), VARNEX_MEMOCORRUPT);
  // Blocks 1 to 3 exist, so 4 is just past the end.
  r->BlockNumber = 4;
  EXPECT_EQ(ErrorCodeOf([&] { blob.ReadBlob(nullptr, *r); }), VARNEX_MEMOCORRUPT);

  // A damaged block count in the header as well: the read still allocates only what it reads.
  const std::int32_t huge = 1 << 30;
  int fd = ::open(blbPath.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(::pwrite(fd, &huge, 4, 29), 4);
  ::close(fd);
  // Loads the huge count into memory. Against 1 << 30 blocks, a total length of 2000000000 looks
  // plausible, so the header can no longer rule it out.
  blob.ReadHeader();
  r->BlockNumber = 1;
  EXPECT_EQ(ErrorCodeOf([&] { blob.ReadBlob(nullptr, *r); }), VARNEX_MEMOCORRUPT);
  EXPECT_TRUE(r->Buffer.empty());
}

TEST_F(BlobFileTest, RandomlyDamagedBlocksRaiseCorruptionAndNeverCrash) {
  std::vector<std::int32_t> firsts;
  for (int i = 0; i < 6; ++i) {
    // Value i takes i + 1 blocks, 21 in all, and has signature i + 1.
    auto v = Value(SampleBytes(static_cast<std::size_t>(Space) * (1 + i) - 3 * i, i + 1), i + 1);
    blob.WriteBlob(nullptr, *v);
    firsts.push_back(v->BlockNumber);
  }
  Save();
  const Bytes pristine = ReadWholeFile(blbPath);
  const std::int32_t blocks = blob.GetHeader().NextEndingBlock - 1;
  std::mt19937 rng(8);
  int corrupt = 0, clean = 0;
  for (int round = 0; round < 10000; ++round) {
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % blocks);
    Bytes block(pristine.begin() + 512 + (n - 1) * 512, pristine.begin() + 512 + n * 512);
    // Hits one to three bytes, all within the 18-byte block header; data bytes stay intact.
    for (int h = 0; h < 1 + static_cast<int>(rng() % 3); ++h) block[rng() % 18] = static_cast<std::uint8_t>(rng());
    int fd = ::open(blbPath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 512 + (n - 1) * 512), 512);
    blob.FreeBuffers();
    const int which = static_cast<int>(rng() % firsts.size());
    auto r = Value({}, which + 1);
    r->BlockNumber = firsts[static_cast<std::size_t>(which)];
    const std::uint16_t code = ErrorCodeOf([&] { blob.ReadBlob(nullptr, *r); });
    // Clean means that nothing was raised: the hit block may belong to another value, or a changed
    // signature may just give false.
    if (code == VARNEX_MEMOCORRUPT) ++corrupt; else if (code == 0) ++clean; else FAIL() << code;
    ASSERT_EQ(::pwrite(fd, pristine.data() + 512 + (n - 1) * 512, 512, 512 + (n - 1) * 512), 512);
    ::close(fd);
  }
  EXPECT_GT(corrupt, 500);
  EXPECT_GT(clean, 500);
}

TEST_F(BlobFileTest, RepairCutsAPartialBlockAndCountsBlocks) {
  blob.CloseFile();
  Bytes b = ReadWholeFile(blbPath);
  b.resize(512 + 3 * 512 + 7, 0);
  WriteWholeFile(blbPath, b);
  blob.OpenFile();
  testing::TestCursor log;
  EXPECT_FALSE(blob.RepairHeader(&log, true));
  EXPECT_EQ(log.log, (std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries",
                                               "Physical BLOB block count not correct"}));
  // Still false, because the errors remained after the reporting call; this call repairs them.
  EXPECT_FALSE(blob.RepairHeader(&log, false));
  EXPECT_EQ(+blob.GetHeader().NextEndingBlock, 4);
  EXPECT_EQ(ReadWholeFile(blbPath).size(), 512u + 3 * 512);
  // With three blocks, a free pointer of 9 is out of range.
  blob.SetNextFreeBlockNumber(9);
  EXPECT_EQ(ErrorCodeOf([&] { blob.CheckHeader(); }), VARNEX_HEADERCORRUPT);
  log.log.clear();
  EXPECT_FALSE(blob.RepairHeader(&log, false));
  EXPECT_EQ(log.log, std::vector<std::string>{"Invalid free BLOB block pointer in header, error fixed"});
  EXPECT_EQ(+blob.GetHeader().NextFreeBlock, 0);
  EXPECT_TRUE(blob.RepairHeader(&log, true));
}

}  // namespace
}  // namespace varnex
