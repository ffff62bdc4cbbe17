#include "engine/support/varnexlb_osfault.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varnex {
namespace {

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "varnexfault.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/t.dat";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Content() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_, file_;
  TVARNEXFaultInjectingOSServices faults_;
};

TEST_F(FaultTest, FailsTheNthCallOfAnOperationOnly) {
  TVARNEXScopedOSServices use(faults_);
  TVARNEXFileHandle h = CreateFileHandle(file_);
  ASSERT_NE(h, InvalidFileHandle);
  faults_.FailNth(TVARNEXFaultOp::Write, 2);
  EXPECT_EQ(WriteFileHandle(h, "aa", 2), 2);
  EXPECT_EQ(WriteFileHandle(h, "bb", 2), -1);
  EXPECT_EQ(LastOSError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(WriteFileHandle(h, "cc", 2), 2);
  EXPECT_EQ(faults_.Calls(TVARNEXFaultOp::Write), 3u);
  EXPECT_EQ(faults_.FaultsFired(), 1u);

  faults_.FailNth(TVARNEXFaultOp::Sync, 1, ERROR_DISK_FULL);
  EXPECT_FALSE(FlushFileHandle(h));
  EXPECT_EQ(LastOSError(), ERROR_DISK_FULL);
  EXPECT_TRUE(FlushFileHandle(h));

  faults_.FailNth(TVARNEXFaultOp::Lock, 1);
  EXPECT_FALSE(LockFileRegion(h, 1, 1));
  EXPECT_EQ(LastOSError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(LockFileRegion(h, 1, 1));
  EXPECT_TRUE(LockFileRegion(h, 2, 1));
  faults_.FailNth(TVARNEXFaultOp::Unlock, 1);
  EXPECT_FALSE(UnlockAdjacentFileRegions(h, 1, 2));
  EXPECT_EQ(LastOSError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(UnlockAdjacentFileRegions(h, 1, 2));
  EXPECT_EQ(faults_.Calls(TVARNEXFaultOp::Unlock), 2u);
  faults_.FailNth(TVARNEXFaultOp::Lock, 1);  // a run of locks is one Lock
  EXPECT_FALSE(LockAdjacentFileRegions(h, 1, 3));
  EXPECT_EQ(LastOSError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(LockAdjacentFileRegions(h, 1, 3));
  EXPECT_EQ(faults_.Calls(TVARNEXFaultOp::Lock), 5u);  // with the three above
  EXPECT_TRUE(UnlockAdjacentFileRegions(h, 1, 3));

  SeekFileHandle(h, 0, soFromBeginning);
  char buf[8] = {};
  faults_.FailNth(TVARNEXFaultOp::Read, 1);
  EXPECT_EQ(ReadFileHandle(h, buf, 8), -1);
  EXPECT_EQ(LastOSError(), ERROR_READ_FAULT);
  EXPECT_EQ(ReadFileHandle(h, buf, 8), 4);
  EXPECT_EQ(std::string(buf), "aacc");
  EXPECT_TRUE(CloseFileHandle(h));

  faults_.FailNth(TVARNEXFaultOp::Rename, 1);
  EXPECT_FALSE(RenameDiskFile(file_, dir_ + "/u.dat"));
  EXPECT_TRUE(RenameDiskFile(file_, dir_ + "/u.dat"));
}

TEST_F(FaultTest, FailFromStopsEveryLaterCallAndCutShortTearsAWrite) {
  TVARNEXScopedOSServices use(faults_);
  TVARNEXFileHandle h = CreateFileHandle(file_);
  ASSERT_NE(h, InvalidFileHandle);
  faults_.CutWriteShort(1, 3);
  EXPECT_EQ(WriteFileHandle(h, "abcdef", 6), 3);
  EXPECT_EQ(LastOSError(), ERROR_DISK_FULL);
  faults_.FailFrom(TVARNEXFaultOp::Write, 2);
  EXPECT_EQ(WriteFileHandle(h, "gh", 2), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WriteFileHandle(h, "xy", 2), -1);
  EXPECT_TRUE(CloseFileHandle(h));
  EXPECT_EQ(Content(), "abcgh");
  faults_.Reset();
  EXPECT_EQ(faults_.Calls(TVARNEXFaultOp::Write), 0u);
}

TEST_F(FaultTest, CrashLoopShape) {
  // Count the writes of an operation, then replay it with the disk "gone" from write N on.
  auto operation = [&] {
    TVARNEXFileHandle h = CreateFileHandle(file_);
    if (h == InvalidFileHandle) return false;
    bool ok = true;
    for (const char* part : {"one;", "two;", "three;"}) ok = ok && WriteFileHandle(h, part, 4) == 4;
    CloseFileHandle(h);
    return ok;
  };
  TVARNEXScopedOSServices use(faults_);
  ASSERT_TRUE(operation());
  std::uint64_t writes = faults_.Calls(TVARNEXFaultOp::Write);
  ASSERT_EQ(writes, 3u);
  std::vector<std::string> states;
  for (std::uint64_t n = 1; n <= writes; ++n) {
    faults_.Reset();
    faults_.FailFrom(TVARNEXFaultOp::Write, n);
    EXPECT_FALSE(operation());
    states.push_back(Content());
  }
  EXPECT_EQ(states, (std::vector<std::string>{"", "one;", "one;two;"}));
}

TEST_F(FaultTest, OnCallSeesEveryCountedCall) {
  std::vector<std::pair<TVARNEXFaultOp, std::uint64_t>> seen;
  faults_.OnCall = [&](TVARNEXFaultOp op, std::uint64_t n) { seen.emplace_back(op, n); };
  TVARNEXScopedOSServices use(faults_);
  TVARNEXFileHandle h = CreateFileHandle(file_);
  WriteFileHandle(h, "a", 1);
  WriteFileHandle(h, "b", 1);
  CloseFileHandle(h);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, TVARNEXFaultOp::Create);
  EXPECT_EQ(seen[2], std::make_pair(TVARNEXFaultOp::Write, std::uint64_t{2}));
  EXPECT_EQ(seen[3].first, TVARNEXFaultOp::Close);
}

// File sizes and the private-folder check go through the services too, so faults reach them.
TEST_F(FaultTest, SizesAndPrivateFoldersAreCountedAndCanFail) {
  TVARNEXScopedOSServices use(faults_);
  std::ofstream(file_) << "abcde";
  EXPECT_EQ(DiskFileSize(file_), 5);
  EXPECT_EQ(DiskFileSize(dir_), -1);  // no file
  EXPECT_EQ(LastOSError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DiskFileSize(dir_ + "/missing"), -1);
  EXPECT_EQ(LastOSError(), ERROR_FILE_NOT_FOUND);
  faults_.FailNth(TVARNEXFaultOp::Size, 1);
  EXPECT_EQ(DiskFileSize(file_), -1);
  EXPECT_EQ(LastOSError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(faults_.Calls(TVARNEXFaultOp::Size), 4u);

  faults_.FailNth(TVARNEXFaultOp::Folder, 1);
  EXPECT_FALSE(UsePrivateDirectory(dir_ + "/own"));
  EXPECT_TRUE(UsePrivateDirectory(dir_ + "/own"));
  EXPECT_FALSE(UsePrivateDirectory(file_));  // not a directory
  EXPECT_EQ(LastOSError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(faults_.Calls(TVARNEXFaultOp::Folder), 3u);
  EXPECT_EQ(CurrentUserID(), static_cast<std::uint32_t>(geteuid()));
}

TEST_F(FaultTest, AWrapperOverridesOneCall) {
  struct FrozenClock : TVARNEXOSServicesWrapper {
    using TVARNEXOSServicesWrapper::TVARNEXOSServicesWrapper;
    std::uint32_t TickCount() override { return 4242; }
  } clock(DefaultOSServices());
  {
    TVARNEXScopedOSServices use(clock);
    EXPECT_EQ(TickCount(), 4242u);
    EXPECT_EQ(CurrentProcessID(), static_cast<std::uint32_t>(getpid()));
  }
  EXPECT_NE(&OSServices(), &clock);
}

// Positioned transfers, through the POSIX calls and through the interface's own seek-based
// form: they leave the file pointer alone, gather more spans than one system call takes, skip
// empty spans, and read short only at the end of the file.
TEST_F(FaultTest, PositionedReadsAndGatheredWrites) {
  struct SeekBased : TVARNEXOSServicesWrapper {
    using TVARNEXOSServicesWrapper::TVARNEXOSServicesWrapper;
    std::int64_t ReadFileHandleAt(TVARNEXFileHandle h, std::int64_t at, void* b, std::int64_t n) override {
      return TVARNEXOSServices::ReadFileHandleAt(h, at, b, n);
    }
    std::int64_t WriteFileHandleGather(TVARNEXFileHandle h, std::int64_t at, const TVARNEXWriteSpan* s,
                                       std::size_t n) override {
      return TVARNEXOSServices::WriteFileHandleGather(h, at, s, n);
    }
  } seekBased(DefaultOSServices());
  for (TVARNEXOSServices* os : {&DefaultOSServices(), static_cast<TVARNEXOSServices*>(&seekBased)}) {
    SCOPED_TRACE(os == &seekBased ? "seek-based" : "posix");
    TVARNEXScopedOSServices use(*os);
    TVARNEXFileHandle h = CreateFileHandle(file_);
    ASSERT_NE(h, InvalidFileHandle);
    ASSERT_EQ(WriteFileHandle(h, "0123456789", 10), 10);
    ASSERT_EQ(SeekFileHandle(h, 3, soFromBeginning), 3);
    // 3000 spans of 0, 1 or 2 bytes (IOV_MAX is 1024), from offset 8 on, past the end.
    std::string expected = "01234567";
    std::vector<std::string> pieces;
    for (int k = 0; k < 3000; ++k) pieces.push_back(std::string(static_cast<std::size_t>(k % 3), static_cast<char>('a' + k % 26)));
    std::vector<TVARNEXWriteSpan> spans;
    for (const std::string& p : pieces) {
      spans.push_back({p.data(), p.size()});
      expected += p;
    }
    EXPECT_EQ(WriteFileHandleGather(h, 8, spans.data(), spans.size()), static_cast<std::int64_t>(expected.size() - 8));
    EXPECT_EQ(SeekFileHandle(h, 0, soFromCurrent), 3);
    std::string back(expected.size() + 10, '\0');
    EXPECT_EQ(ReadFileHandleAt(h, 0, back.data(), static_cast<std::int64_t>(back.size())),
              static_cast<std::int64_t>(expected.size()));
    back.resize(expected.size());
    EXPECT_EQ(back, expected);
    char two[2] = {};
    EXPECT_EQ(ReadFileHandleAt(h, 1, two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "12");
    EXPECT_EQ(SeekFileHandle(h, 0, soFromCurrent), 3);
    EXPECT_EQ(ReadFileHandleAt(h, static_cast<std::int64_t>(expected.size()), two, 2), 0);
    EXPECT_TRUE(CloseFileHandle(h));
  }
}

// The twin counts them as reads and writes; a gathered write cut short stores the first bytes
// of its spans, across span boundaries.
TEST_F(FaultTest, GatheredWritesFailOrAreCutShort) {
  TVARNEXScopedOSServices use(faults_);
  TVARNEXFileHandle h = CreateFileHandle(file_);
  ASSERT_NE(h, InvalidFileHandle);
  const TVARNEXWriteSpan spans[] = {{"abc", 3}, {"def", 3}, {"ghi", 3}};
  faults_.CutWriteShort(1, 5);
  EXPECT_EQ(WriteFileHandleGather(h, 0, spans, 3), 5);
  EXPECT_EQ(LastOSError(), ERROR_DISK_FULL);
  faults_.FailNth(TVARNEXFaultOp::Write, 1);
  EXPECT_EQ(WriteFileHandleGather(h, 5, spans, 3), -1);
  EXPECT_EQ(LastOSError(), ERROR_WRITE_FAULT);
  faults_.FailNth(TVARNEXFaultOp::Read, 1);
  char buf[4] = {};
  EXPECT_EQ(ReadFileHandleAt(h, 0, buf, 4), -1);
  EXPECT_EQ(ReadFileHandleAt(h, 0, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(faults_.Calls(TVARNEXFaultOp::Write), 2u);
  EXPECT_EQ(faults_.Calls(TVARNEXFaultOp::Read), 2u);
  EXPECT_TRUE(CloseFileHandle(h));
  EXPECT_EQ(Content(), "abcde");
}

}  // namespace
}  // namespace varnex
