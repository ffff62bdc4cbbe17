#include "engine/storage/varnexen_buffers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen_datafile.h"
#include "engine/support/varnexlb_osfault.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using testing::CreateDataFile;
using testing::ErrorCodeOf;
using testing::MakeFields;
using testing::ScratchDir;
using testing::TestCursor;
using testing::TestTableOwner;

// A data table of 20 slots of 48 bytes (one BYTES(15) field).
class BufferedFileTest : public testing::TableFileFixture {
 protected:
  void SetUp() override {
    TableFileFixture::SetUp();
    CreateDataFile(engine, owner, path, MakeFields({{dtBytes, 15}}), 20);
  }
  void Open(bool exclusive = false) {
    file.Exclusive = exclusive;
    file.OpenFile();
  }
  // Fetches and gives back block n.
  TVARNEXBuffer* Touch(std::int32_t n, bool readAhead = false, int direction = 0) {
    TVARNEXBuffer* b = nullptr;
    EXPECT_TRUE(file.GetBuffer(&cursor, 0, n, readAhead, direction, b));
    file.PutBuffer(b);
    return b;
  }
  void Dirty(std::int32_t n, std::uint8_t value) {
    TVARNEXBuffer* b = nullptr;
    ASSERT_TRUE(file.GetBuffer(&cursor, 0, n, false, 0, b));
    std::vector<std::uint8_t> bytes(b->Buffer(), b->Buffer() + b->Size());
    std::memset(bytes.data() + 25, value, bytes.size() - 25);
    b->CopyBuffer(bytes.data());
    file.PutBuffer(b);
  }
  std::set<std::int32_t> Cached() {
    std::set<std::int32_t> s;
    for (std::int32_t n = 1; n <= 20; ++n) if (file.IsCached(n)) s.insert(n);
    return s;
  }
};

TEST_F(BufferedFileTest, ReadAheadIsBoundedByTheNearestCachedBlockAndTheFile) {
  struct Case {
    const char* name;
    std::set<std::int32_t> cached;
    std::int32_t number;
    int direction;
    std::int32_t readAhead;
    std::set<std::int32_t> read;
  } cases[] = {
      {"backward from 3, empty cache", {}, 3, ReadDirectionBackward, 8, {1, 2, 3}},
      {"backward from 3, 1 and 10 cached", {1, 10}, 3, ReadDirectionBackward, 8, {2, 3}},
      {"forward from 10, 5 and 14 cached", {5, 14}, 10, ReadDirectionForward, 8, {10, 11, 12, 13}},
      {"forward from 17 runs to the end", {}, 17, ReadDirectionForward, 8, {17, 18, 19, 20}},
      {"no direction reads one block", {}, 7, ReadDirectionNone, 8, {7}},
  };
  for (const Case& c : cases) {
    Open();
    for (std::int32_t n : c.cached) Touch(n);
    const std::int64_t reads = file.Reads, bytes = file.TotalReads;
    cursor.readAhead = c.readAhead;
    Touch(c.number, true, c.direction);
    std::set<std::int32_t> now = Cached(), expected = c.cached;
    expected.insert(c.read.begin(), c.read.end());
    EXPECT_EQ(now, expected) << c.name;
    EXPECT_EQ(file.Reads - reads, 1) << c.name;
    EXPECT_EQ(file.TotalReads - bytes, std::int64_t(c.read.size()) * 48) << c.name;
    file.CloseFile();
  }
}

TEST_F(BufferedFileTest, ADirtyBlockInsideAReadWindowKeepsItsBytes) {
  Open();
  Dirty(2, 0xAB);
  cursor.readAhead = 8;
  Touch(3, true, ReadDirectionBackward);
  TVARNEXBuffer* b = nullptr;
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 2, false, 0, b));
  EXPECT_EQ(b->Buffer()[30], 0xAB);
  EXPECT_TRUE(b->IsDirty);
  file.PutBuffer(b);
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 1, false, 0, b));
  EXPECT_EQ(b->Buffer()[30], 1);
  file.PutBuffer(b);
}

TEST_F(BufferedFileTest, DirtyBlocksAreWrittenInRunsOfConsecutiveBlocks) {
  TVARNEXFaultInjectingOSServices faults;
  TVARNEXScopedOSServices use(faults);
  Open();
  for (std::int32_t n : {5, 6, 7, 9}) Dirty(n, static_cast<std::uint8_t>(0xC0 + n));
  faults.Reset();
  EXPECT_TRUE(file.FlushBuffers());
  EXPECT_EQ(file.Writes, 2);
  EXPECT_EQ(faults.Calls(TVARNEXFaultOp::Write), 2u);
  EXPECT_FALSE(file.FlushBuffers());
  file.CloseFile();
  auto bytes = testing::ReadWholeFile(path);
  const std::size_t header = 512 + 768;
  for (std::int32_t n : {4, 5, 6, 7, 8, 9}) {
    const bool written = n != 4 && n != 8;
    EXPECT_EQ(bytes[header + (n - 1) * 48 + 30], written ? 0xC0 + n : n) << n;
  }
}

// A commit's captured writes, made at once, leave the file as making them one by one would:
// later bytes over earlier ones, a cut between writes, a write past the cut. Each stretch of
// touching writes goes out in one gathered write; one cut short raises 9218.
TEST_F(BufferedFileTest, CapturedWritesLeaveTheFileAsWritingThemOneByOne) {
  using W = TVARNEXWriteCapture::TWrite;
  auto fill = [](std::int64_t at, std::size_t n, std::uint8_t v) { return W{at, std::vector<std::uint8_t>(n, v), false}; };
  const std::int64_t h = 512 + 768;
  TVARNEXWriteCapture capture;
  capture.Writes = {fill(h + 480, 48, 0x44), fill(h, 96, 0x11),    fill(h + 48, 20, 0x22),
                    fill(h + 96, 48, 0x33),  fill(h + 470, 30, 0x55), fill(h + 40, 16, 0x77),
                    W{h + 600, {}, true},    fill(h + 700, 48, 0x66), fill(2, 4, 0x88)};
  std::vector<std::uint8_t> model = testing::ReadWholeFile(path);
  for (const W& w : capture.Writes) {
    if (w.Cut) {
      model.resize(static_cast<std::size_t>(w.Position));
      continue;
    }
    if (model.size() < w.Position + w.Bytes.size()) model.resize(w.Position + w.Bytes.size(), 0);
    std::copy(w.Bytes.begin(), w.Bytes.end(), model.begin() + w.Position);
  }
  TVARNEXFaultInjectingOSServices faults;
  TVARNEXScopedOSServices use(faults);
  Open();
  faults.Reset();
  file.ApplyCapture(capture);
  // Before the cut: the header bytes, blocks 1-3, the two around 470; after it: block 700.
  EXPECT_EQ(faults.Calls(TVARNEXFaultOp::Write), 4u);
  EXPECT_EQ(faults.Calls(TVARNEXFaultOp::Truncate), 1u);
  file.CloseFile();
  EXPECT_TRUE(testing::ReadWholeFile(path) == model);

  Open();
  faults.Reset();
  faults.CutWriteShort(2, 50);
  EXPECT_EQ(testing::ErrorCodeOf([&] { file.ApplyCapture(capture); }), VARNEX_WRITEERR);
  EXPECT_EQ(faults.Calls(TVARNEXFaultOp::Write), 2u);
  file.CloseFile();
}

// The byte buffers of a made commit serve the next one's runs: each captured run is exactly
// its blocks, whatever size and bytes the buffer it reuses had.
TEST_F(BufferedFileTest, KeptWriteBuffersCarryNothingIntoTheNextCommit) {
  Open();
  auto capture = [&](TVARNEXWriteCapture& c) {
    file.Capture = &c;
    file.FlushBuffers();
    file.Capture = nullptr;
  };
  for (std::int32_t n = 1; n <= 6; ++n) Dirty(n, 0xA0);
  TVARNEXWriteCapture first;
  capture(first);
  ASSERT_EQ(first.Writes.size(), 1u);
  ASSERT_EQ(first.Writes[0].Bytes.size(), 6u * 48);
  file.ApplyCapture(first);
  file.KeepWriteBuffers(first);

  Dirty(3, 0xB3);
  Dirty(4, 0xB4);
  TVARNEXWriteCapture second;
  capture(second);
  ASSERT_EQ(second.Writes.size(), 1u);
  const TVARNEXWriteCapture::TWrite& w = second.Writes[0];
  EXPECT_EQ(w.Position, 512 + 768 + 2 * 48);
  ASSERT_EQ(w.Bytes.size(), 2u * 48);
  for (std::int32_t n : {3, 4}) {
    const TVARNEXBuffer* b = Touch(n);
    EXPECT_EQ(std::memcmp(w.Bytes.data() + (n - 3) * 48, b->Buffer(), 48), 0) << n;
  }
  file.ApplyCapture(second);
  file.CloseFile();
  auto bytes = testing::ReadWholeFile(path);
  for (std::int32_t n = 1; n <= 6; ++n) {
    EXPECT_EQ(bytes[512 + 768 + (n - 1) * 48 + 30], n == 3 ? 0xB3 : n == 4 ? 0xB4 : 0xA0) << n;
  }
}

// A queued block whose flags were cleared and that was given back dirty again (as an index page
// freed and taken again before the flush) goes out once, in one run with its neighbour.
TEST_F(BufferedFileTest, ABlockQueuedTwiceIsWrittenOnce) {
  Open();
  Dirty(3, 0xA3);
  Dirty(4, 0xA4);
  TVARNEXBuffer* b = nullptr;
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 3, false, 0, b));
  b->Initialize(0);
  b->Number = 3;
  const std::vector<std::uint8_t> bytes(b->Size(), 0xB3);
  b->CopyBuffer(bytes.data());
  file.PutBuffer(b);
  const std::int64_t writes = file.Writes;
  TVARNEXWriteCapture capture;
  file.Capture = &capture;
  file.FlushBuffers();
  file.Capture = nullptr;
  EXPECT_EQ(file.Writes - writes, 1);
  ASSERT_EQ(capture.Writes.size(), 1u);
  const TVARNEXWriteCapture::TWrite& w = capture.Writes[0];
  EXPECT_EQ(w.Position, 512 + 768 + 2 * 48);
  ASSERT_EQ(w.Bytes.size(), 2u * 48);
  EXPECT_EQ(w.Bytes[30], 0xB3);
  EXPECT_EQ(w.Bytes[48 + 30], 0xA4);
  EXPECT_EQ(file.QueuedWriteCount(), 0);
  file.CloseFile();
}

TEST_F(BufferedFileTest, AFailedFlushKeepsItsBlocksForTheNextFlush) {
  TVARNEXFaultInjectingOSServices faults;
  TVARNEXScopedOSServices use(faults);
  Open();
  Dirty(5, 0x55);
  Dirty(9, 0x99);
  faults.FailNth(TVARNEXFaultOp::Write, 2);
  try {
    file.FlushBuffers();
    FAIL() << "the flush should fail";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_WRITEERR);
  }
  EXPECT_EQ(file.QueuedWriteCount(), 1);
  EXPECT_TRUE(file.FlushBuffers());
  file.CloseFile();
  auto bytes = testing::ReadWholeFile(path);
  EXPECT_EQ(bytes[512 + 768 + 4 * 48 + 30], 0x55);
  EXPECT_EQ(bytes[512 + 768 + 8 * 48 + 30], 0x99);
}

class SmallCacheTest : public BufferedFileTest {
 protected:
  void SetUp() override {
    BufferedFileTest::SetUp();
    engine.MaxDataBufferSize = 4 * 48;  // a cache of 4 slots
  }
  void FillDirty() {
    for (std::int32_t n = 1; n <= 4; ++n) Dirty(n, 0xEE);
    ASSERT_EQ(file.CachedBufferCount(), 4);
  }
};

TEST_F(SmallCacheTest, AnExclusiveFileFlushesOrGrowsWhenEveryBufferIsDirty) {
  Open(true);
  FillDirty();
  Touch(10);
  EXPECT_EQ(file.Writes, 1);
  EXPECT_EQ(file.CacheCapacity(), 4);
  file.CloseFile();

  file.BufferAll = true;
  Open(true);
  FillDirty();
  Touch(10);
  EXPECT_EQ(file.Writes, 0);
  EXPECT_EQ(file.CacheCapacity(), 4 + 64);
}

TEST_F(SmallCacheTest, ATransactionNeverSpillsAndFailsCleanlyBeyondItsBound) {
  const auto before = testing::ReadWholeFile(path);
  Open(true);
  owner.inTransaction = true;
  FillDirty();
  Touch(10);
  EXPECT_EQ(file.Writes, 0);
  EXPECT_EQ(file.CacheCapacity(), 4 + 64);
  file.AdjustBuffers();
  EXPECT_EQ(file.Writes, 0);

  file.MaxTransactionCacheBytes = (4 + 64) * 48;
  for (std::int32_t n = 5; n <= 20; ++n) Dirty(n, 0xEE);
  TVARNEXBuffer* b = nullptr;
  for (std::int32_t n = 21; file.CachedBufferCount() < file.CacheCapacity(); ++n) {
    ASSERT_TRUE(file.GetBuffer(&cursor, 0, n, false, 0, b));
    b->IsDirty = true;
    file.PutBuffer(b);
  }
  try {
    file.GetBuffer(&cursor, 0, file.IOBlocksUsed() + 1, false, 0, b);
    FAIL() << "the cache should refuse to grow";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_OSENOMEM);
  }
  // Rollback: the cache is dropped and the files are as before.
  file.CloseFile();
  EXPECT_EQ(testing::ReadWholeFile(path), before);
}

// A full exclusive cache reuses its least recently used clean buffer past the dirty ones
// without writing them; written blocks take their old places in the recency order again.
TEST_F(SmallCacheTest, ReuseFollowsRecencyAcrossDirtyAndWrittenBuffers) {
  Open(true);
  Touch(1);
  Dirty(2, 0x22);
  Dirty(3, 0x33);
  Touch(4);
  Touch(10);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{2, 3, 4, 10}));
  Touch(11);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{2, 3, 10, 11}));
  EXPECT_EQ(file.Writes, 0);

  Dirty(10, 0xAA);
  TVARNEXBuffer* held = nullptr;
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 11, false, 0, held));
  // Recency, least first: 2, 3, 10 (dirty), 11 (held). Nothing is free: the flush writes the
  // three, and block 2 goes first, then 3 (11 is still held).
  Touch(12);
  EXPECT_EQ(file.Writes, 2);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{3, 10, 11, 12}));
  Touch(13);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{10, 11, 12, 13}));
  file.PutBuffer(held);
  Touch(14);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{11, 12, 13, 14}));
  file.CloseFile();
  auto bytes = testing::ReadWholeFile(path);
  for (auto [n, value] : {std::pair{2, 0x22}, {3, 0x33}, {10, 0xAA}})
    EXPECT_EQ(bytes[512 + 768 + (n - 1) * 48 + 30], value) << n;
}

// Back to its limit, the cache drops the least recently used buffers that are clean and not
// held; an exclusive file writes its dirty ones when that is not enough.
TEST_F(SmallCacheTest, AdjustingDropsTheLeastRecentlyUsedFreeBuffers) {
  file.BufferAll = true;
  Open(true);
  Dirty(1, 0x11);
  Dirty(2, 0x22);
  TVARNEXBuffer* held = nullptr;
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 3, false, 0, held));
  for (std::int32_t n = 5; n <= 10; ++n) Touch(n);
  ASSERT_EQ(file.CachedBufferCount(), 9);
  file.AdjustBuffers();
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{1, 2, 3, 10}));
  EXPECT_EQ(file.Writes, 0);
  file.PutBuffer(held);
  engine.MaxDataBufferSize = 48;
  file.AdjustBuffers();
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{2}));
  EXPECT_EQ(file.Writes, 1);
  EXPECT_EQ(file.CacheCapacity(), 1);
  file.CloseFile();
}

// Buffers dropped by AdjustBuffers come back for later blocks with none of their old bytes: an
// appended block is zero, a block read (alone or with read-ahead) has the bytes on disk.
TEST_F(SmallCacheTest, BuffersDroppedAndTakenAgainCarryNoOldBytes) {
  file.BufferAll = true;
  Open(true);
  for (std::int32_t n = 1; n <= 12; ++n) Dirty(n, 0xAB);
  ASSERT_TRUE(file.FlushBuffers());
  file.AdjustBuffers();
  ASSERT_EQ(file.CachedBufferCount(), 4);
  for (std::int32_t n = 1; n <= 12; ++n) Dirty(n, 0xCD);  // the dropped buffers, dirtied again in memory
  file.FreeBuffers();
  const auto disk = testing::ReadWholeFile(path);
  const std::size_t header = static_cast<std::size_t>(file.HeaderSize());
  cursor.readAhead = 3;
  for (std::int32_t n : {14, 13, 17}) {
    TVARNEXBuffer* b = nullptr;
    ASSERT_TRUE(file.GetBuffer(&cursor, 0, n, n != 13, ReadDirectionForward, b));
    EXPECT_EQ(0, std::memcmp(b->Buffer(), disk.data() + header + (n - 1) * 48u, 48)) << n;
    file.PutBuffer(b);
  }
  TVARNEXBuffer* b = nullptr;
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, file.IOBlocksUsed() + 1, false, 0, b));
  EXPECT_EQ(std::vector<std::uint8_t>(b->Buffer(), b->Buffer() + b->Size()), std::vector<std::uint8_t>(48, 0));
  file.PutBuffer(b);
  file.CloseFile();
}

// The look-ups by number follow the cache through evictions, read-ahead, growth, adjusting
// and dropping: a block cached is found (a hit), any other is read (a miss), and each comes
// back with its own bytes.
TEST_F(SmallCacheTest, LookUpsFollowTheCacheThroughEvictionsGrowthAndDrops) {
  Open(true);
  cursor.readAhead = 3;
  std::vector<std::uint8_t> value(21, 0);  // the byte a block was last dirtied with
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t Bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>((seed >> 16) % Bound);
  };
  for (int step = 0; step < 4000; ++step) {
    const std::int32_t n = 1 + next(20);
    switch (next(12)) {
      case 0:
        value[n] = static_cast<std::uint8_t>(1 + next(250));
        Dirty(n, value[n]);
        break;
      case 1:
        file.FlushBuffers();
        break;
      case 2:
        file.AdjustBuffers();
        break;
      case 3:
        file.BufferAll = !file.BufferAll;  // grows the cache instead of reusing its buffers
        break;
      case 4:
        if (next(4) == 0) {
          file.FlushBuffers();
          file.FreeBuffers();
        }
        break;
      default: {
        const bool cached = file.IsCached(n);
        const std::int64_t hits = file.CacheHits, misses = file.CacheMisses;
        TVARNEXBuffer* b = nullptr;
        ASSERT_TRUE(file.GetBuffer(&cursor, 0, n, true, next(2) ? ReadDirectionForward : ReadDirectionBackward, b));
        ASSERT_EQ(b->Number, n) << step;
        EXPECT_EQ(file.CacheHits - hits, cached ? 1 : 0) << step;
        EXPECT_EQ(file.CacheMisses - misses, cached ? 0 : 1) << step;
        if (value[n] != 0) {
          EXPECT_EQ(b->Buffer()[30], value[n]) << step;
        }
        file.PutBuffer(b);
      }
    }
    std::int32_t found = 0;
    for (std::int32_t k = 1; k <= 20; ++k) found += file.IsCached(k) ? 1 : 0;
    ASSERT_EQ(found, file.CachedBufferCount()) << step;
  }
  EXPECT_GT(file.CacheHits, 0);
  EXPECT_GT(file.CacheMisses, 0);
  file.CloseFile();
}

TEST_F(BufferedFileTest, BuffersStillHeldSurviveTheCacheBeingDropped) {
  Open();
  TVARNEXBuffer* held = nullptr;
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 3, false, 0, held));
  Touch(4);
  file.FreeBuffers();
  EXPECT_EQ(file.CachedBufferCount(), 0);
  EXPECT_EQ(held->Buffer()[30], 3);  // still readable
  file.PutBuffer(held);
  Touch(3);
  EXPECT_EQ(file.CachedBufferCount(), 1);
}

TEST_F(BufferedFileTest, AStampChangedByAnotherProcessDropsTheCacheOnTheNextMiss) {
  owner.strict = false;
  Open();
  Touch(1);
  Touch(2);
  cursor.onMiss = [&] {
    if (!file.CheckForChanges()) return false;
    file.FreeBuffers();
    return true;
  };
  Touch(3);  // nothing changed yet: an ordinary miss
  EXPECT_EQ(file.CachedBufferCount(), 3);

  pid_t child = fork();
  if (child == 0) {
    TVARNEXEngineManager other;
    TestTableOwner otherOwner(other);
    TVARNEXDataFile f(&other, &otherOwner);
    f.FileName = path;
    int rc = 0;
    try {
      f.OpenFile();
      TVARNEXBuffer* b = nullptr;
      f.GetBuffer(nullptr, 0, f.IOBlocksUsed() + 1, false, 0, b);
      b->IsDirty = true;
      f.PutBuffer(b);
      f.FlushBuffers();
      f.WriteHeader(true);
      f.CloseFile();
    } catch (...) {
      rc = 1;
    }
    _exit(rc);
  }
  ASSERT_TRUE(platform::testing::ChildExitsWith(child, 0));

  TVARNEXBuffer* b = reinterpret_cast<TVARNEXBuffer*>(1);
  EXPECT_FALSE(file.GetBuffer(&cursor, 0, 5, false, 0, b));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(file.CachedBufferCount(), 0);
  EXPECT_EQ(file.IOBlocksUsed(), 21);
}

// A file shorter than its blocks used: a read that ends early is an error outside a
// transaction; inside one that wrote it keeps the whole blocks it got, and a requested block
// it did not get is an error.
TEST_F(BufferedFileTest, AReadCutShortByTheFileEndKeepsOnlyWholeBlocks) {
  Open();
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(file.HeaderSize() + 4 * 48 + 10));
  TVARNEXBuffer* b = nullptr;
  cursor.readAhead = 3;
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(&cursor, 0, 5, true, ReadDirectionBackward, b); }), VARNEX_READERR);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{}));

  owner.inTransaction = owner.written = true;
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(&cursor, 0, 5, true, ReadDirectionBackward, b); }), VARNEX_FILECORRUPT);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{3, 4}));
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(&cursor, 0, 6, true, ReadDirectionForward, b); }), VARNEX_FILECORRUPT);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{3, 4}));
  file.FreeBuffers();
  ASSERT_TRUE(file.GetBuffer(&cursor, 0, 4, true, ReadDirectionForward, b));
  EXPECT_EQ(b->Number, 4);
  EXPECT_EQ(b->Buffer()[30], 4);
  file.PutBuffer(b);
  EXPECT_EQ(Cached(), (std::set<std::int32_t>{4}));
  EXPECT_EQ(file.CacheMisses, 4);
  EXPECT_EQ(file.Reads, 3);  // the failed read is a miss but no read
}

TEST_F(BufferedFileTest, AFullTableAddsNoBlock) {
  Open();
  engine.MaximumNumRecords = 20;
  TVARNEXBuffer* b = nullptr;
  try {
    file.GetBuffer(&cursor, 0, 21, false, 0, b);
    FAIL() << "the table should be full";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_TABLEFULL);
  }
  EXPECT_EQ(file.IOBlocksUsed(), 20);
  EXPECT_FALSE(file.IsCached(21));
  EXPECT_THROW(file.GetBuffer(&cursor, 0, 0, false, 0, b), EVARNEXEngineError);
}

TEST(EngineFileTest, ShortReadsAndStrings) {
  ScratchDir dir;
  TVARNEXEngineManager engine;
  testing::WriteWholeFile(dir.Path("s.bin"), {5, 'a', 'b'});
  TVARNEXEngineFile f(&engine);
  f.FileName = dir.Path("s.bin");
  f.OpenFile();
  std::string text;
  try {
    f.ReadString(text);
    FAIL() << "a short string should fail";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_READERR);
    EXPECT_NE(std::string(e.what()).find("s.bin"), std::string::npos);
  }
  f.Seek(SeekFromStart, 0);
  EXPECT_EQ(f.ReadString(text, true), 3);
  EXPECT_EQ(text, "ab");
  f.Seek(SeekFromEnd, 0);
  f.WriteString(std::string(300, 'x'));
  EXPECT_EQ(f.GetSize(), 3 + 256);
  f.CloseFile();
  EXPECT_THROW(f.Write("x", 1), EVARNEXEngineError);

  TVARNEXEngineFile missing(&engine);
  missing.FileName = dir.Path("none.bin");
  try {
    missing.OpenFile();
    FAIL();
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_OSENOENT);
  }
}

TEST(EngineFileTest, CopiesRenamesAndDeletesRaiseOnFailure) {
  ScratchDir dir;
  TVARNEXEngineManager engine;
  const auto bytes = testing::SampleBytes(70000);
  testing::WriteWholeFile(dir.Path("a.dat"), bytes);
  TVARNEXEngineFile a(&engine), b(&engine);
  a.FileName = dir.Path("a.dat");
  a.OpenFile();
  a.CopyToFile(dir.Path("a.cmp"), 6, 10, nullptr);
  a.CloseFile();
  b.FileName = dir.Path("b.dat");
  b.CreateFile();
  b.CopyFromFile(dir.Path("a.cmp"), 10, nullptr);
  b.CloseFile();
  EXPECT_EQ(testing::ReadWholeFile(dir.Path("b.dat")), bytes);
  b.RenameFile(dir.Path("c.dat"));
  EXPECT_EQ(b.FileName, dir.Path("c.dat"));
  EXPECT_TRUE(b.Exists());
  b.DeleteFile();
  EXPECT_FALSE(b.Exists());
  EXPECT_THROW(b.DeleteFile(), EVARNEXEngineError);
  b.CreateFile();
  EXPECT_THROW(b.CopyFromFile(dir.Path("missing.cmp"), 10, nullptr), EVARNEXEngineError);
}

}  // namespace
}  // namespace varnex
