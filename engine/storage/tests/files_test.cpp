/*
 * Checks the engine's memory and physical files: reading and writing, byte-range locks, sharing,
 * renaming, deleting and temporary files. The engine manager hands out a file object together with
 * a handle; reads, writes and seeks need that handle, while locks take only a range. Handles on
 * the same file share one object, and they must all be closed before the file can be renamed,
 * deleted or opened exclusively. The last test starts this test program again as a child to see
 * what a second process is allowed to do.
 */
#include "engine/storage/varnexen_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen.h"
#include "engine/support/varnexlb_osfault.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteWholeFile;

// Failures come back as negative numbers. A positive result from opening or creating is a handle,
// and closing, renaming or deleting gives 0 on success.
constexpr std::int32_t ErrNotFound = -11010;
constexpr std::int32_t ErrAccess = -11013;

TEST(MemoryFile, ReadsAndWritesAcrossChunksAndCutsWithAZeroWrite) {
  TVARNEXMemoryFile f(nullptr, "m");
  std::int32_t h = f.CreateNew();
  ASSERT_EQ(h, 1);
  const char data[] = "0123456789";
  // Seeking beyond the end of the empty file is allowed. The ten bytes then cross the chunk border
  // at 65536, six before it and four after, which is why two whole chunks are counted below.
  EXPECT_EQ(f.Seek(h, SeekFromStart, 65530), 65530);
  EXPECT_EQ(f.Write(h, data, 10), 10);
  EXPECT_EQ(f.FileSize(), 65540);
  EXPECT_EQ(f.FileBufferSize(), 2 * 65536);
  char back[10] = {};
  f.Seek(h, SeekFromStart, 65530);
  // Asking for 100 bytes with a buffer of 10 works only because the read stops at the end of the
  // file.
  EXPECT_EQ(f.Read(h, back, 100), 10);  // cut to what is left
  EXPECT_EQ(std::memcmp(back, data, 10), 0);
  EXPECT_EQ(f.Read(h, back, 10), 0);  // at the end

  f.Seek(h, SeekFromEnd, -10);
  // Writing zero bytes cuts the file at the current position, here 65540 - 10 = 65530.
  EXPECT_EQ(f.Write(h, nullptr, 0), 0);
  EXPECT_EQ(f.FileSize(), 65530);
  EXPECT_EQ(f.FileBufferSize(), 2 * 65536);  // the chunks stay

  // Each handle keeps its own position; an unknown handle reads nothing.
  std::int32_t h2 = f.Open();
  EXPECT_EQ(h2, 2);
  // The new handle starts at 0, so a relative seek of 5 gives 5 although the first handle stands
  // at 65530.
  EXPECT_EQ(f.Seek(h2, SeekFromCurrent, 5), 5);
  EXPECT_EQ(f.Read(99, back, 10), 0);
  EXPECT_EQ(f.UseCount(), 2);
}

// Locks have no owner, so even the same caller is refused a range that shares a byte with a held
// one. With 100 to 109 held, 109 is refused and 110 is free, while 90 with length 10 ends just
// before it.
TEST(MemoryFile, ByteRangeLocksRefuseOverlapsWhoeverAsks) {
  TVARNEXMemoryFile f(nullptr, "m");
  EXPECT_TRUE(f.Lock(100, 10));
  EXPECT_FALSE(f.Lock(109, 1));
  EXPECT_FALSE(f.Lock(100, 1));
  EXPECT_FALSE(f.Lock(95, 5 + 1));
  EXPECT_TRUE(f.Lock(110, 1));
  EXPECT_TRUE(f.Lock(90, 10));
  // A lock is found by its starting offset. Byte 105 is covered by the lock, but no lock starts
  // there.
  EXPECT_FALSE(f.Unlock(105, 1));
  EXPECT_TRUE(f.Unlock(100, 999));  // the length is not compared
  EXPECT_TRUE(f.Lock(105, 1));
  // The last byte of this range is INT64_MAX itself, so offset plus length no longer fits in 64
  // signed bits. The overlap test must cope with that.
  EXPECT_TRUE(f.Lock(INT64_MAX - 65534, 65535));
}

// UnlockAdjacent releases a run of locks in one call, but only if they fill the range without a
// gap and none sticks out of it.
TEST(MemoryFile, AdjacentLocksGoTogetherOnlyWhenTheyCoverTheRangeExactly) {
  TVARNEXMemoryFile f(nullptr, "m");
  for (std::int64_t o : {10, 11, 12, 13}) ASSERT_TRUE(f.Lock(o, 1));
  ASSERT_TRUE(f.Lock(14, 2));
  ASSERT_TRUE(f.Lock(20, 1));
  // In order: byte 9 is not locked, 14 with length 1 would split a two-byte lock, 15 lies inside
  // that lock, 10 with length 7 runs on to the free byte 16, and the last range is empty.
  struct Case { std::int64_t offset, length; } refused[] = {{9, 3}, {14, 1}, {15, 1}, {10, 7}, {10, 0}};
  for (const Case& c : refused) EXPECT_FALSE(f.UnlockAdjacent(c.offset, c.length)) << c.offset << "+" << c.length;
  EXPECT_FALSE(f.Lock(10, 1));  // nothing went with the refusals
  // Releases 11, 12 and 13 and the lock on 14 and 15. The locks on 10 and 20 lie outside the range
  // and must stay.
  EXPECT_TRUE(f.UnlockAdjacent(11, 5));
  EXPECT_FALSE(f.Lock(10, 1));
  EXPECT_TRUE(f.Lock(11, 5));
  EXPECT_FALSE(f.Lock(20, 1));
}

// LockAdjacent places one lock on each byte of the range, or none at all if a single byte is
// taken.
TEST(MemoryFile, AdjacentLocksPlacedTogetherAreAllOrNoneAndEachItsOwn) {
  TVARNEXMemoryFile f(nullptr, "m");
  ASSERT_TRUE(f.Lock(20, 2));
  // The first range gets as far as byte 20 before it meets the held lock, so it would show locks
  // left over from a half-finished attempt.
  struct Case { std::int64_t offset, count; } refused[] = {{15, 6}, {21, 1}, {21, 5}, {10, 0}};
  for (const Case& c : refused) EXPECT_FALSE(f.LockAdjacent(c.offset, c.count)) << c.offset << "+" << c.count;
  EXPECT_TRUE(f.Lock(15, 5));  // nothing stayed from the refusals
  EXPECT_TRUE(f.Unlock(15, 5));
  ASSERT_TRUE(f.LockAdjacent(10, 10));
  EXPECT_FALSE(f.Lock(19, 1));
  EXPECT_FALSE(f.UnlockAdjacent(10, 11));  // 20-21 is one lock of its own
  // Byte 14 can be released alone, which would fail if the ten bytes were held by one lock.
  EXPECT_TRUE(f.Unlock(14, 1));
  EXPECT_TRUE(f.Lock(14, 1));
  // Bytes 10 to 21 are the ten single locks plus the older two-byte lock, so locks placed by
  // different calls can go together.
  EXPECT_TRUE(f.UnlockAdjacent(10, 12));
  EXPECT_TRUE(f.Lock(10, 12));
}

TEST(Registry, MemoryFilesAreSharedAndOutliveTheirHandles) {
  TVARNEXEngineManager engine;
  TVARNEXFile* f = nullptr;
  std::int32_t h = engine.CreateFile("Memory\\Customer.dat", true, false, false, f);
  ASSERT_GT(h, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Write(h, "abc", 3), 3);
  // Closing the last handle keeps an ordinary memory file and its content in the registry. The
  // reopened file still has its three bytes.
  EXPECT_EQ(engine.CloseFile(f, true, h), 0);
  EXPECT_EQ(engine.MemoryFileCount(), 1u);

  bool ro = false, marked = false;
  TVARNEXFile* a = nullptr;
  TVARNEXFile* b = nullptr;
  // Names are matched without regard to case or surrounding blanks, so both calls reach the same
  // object with different handles.
  std::int32_t ha = engine.OpenFile(" memory\\CUSTOMER.DAT ", {.InMemory = true}, ro, marked, a);
  std::int32_t hb = engine.OpenFile("Memory\\customer.dat", {.InMemory = true}, ro, marked, b);
  ASSERT_GT(ha, 0);
  ASSERT_GT(hb, 0);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->FileSize(), 3);
  TVARNEXFile* c = nullptr;
  // With two handles open, the file can be neither opened exclusively nor created again, deleted
  // or renamed.
  EXPECT_EQ(engine.OpenFile("Memory\\Customer.dat", {.InMemory = true, .Exclusive = true}, ro, marked, c), ErrAccess);
  EXPECT_EQ(engine.CreateFile("Memory\\Customer.dat", true, false, false, c), ErrAccess);
  EXPECT_EQ(engine.DeleteFile("Memory\\Customer.dat", true), ErrAccess);
  EXPECT_EQ(engine.RenameFile("Memory\\Customer.dat", true, "Memory\\X.dat"), ErrAccess);
  EXPECT_EQ(engine.OpenFile("Memory\\none.dat", {.InMemory = true}, ro, marked, c), ErrNotFound);
  EXPECT_EQ(engine.CloseFile(a, true, ha), 0);
  EXPECT_EQ(engine.CloseFile(a, true, hb), 0);
  // The object is still there because the registry keeps memory files, so the pointer may be used,
  // but there is no handle left to close.
  EXPECT_EQ(engine.CloseFile(a, true, hb), ErrNotFound);  // no open handle left

  std::vector<std::string> names;
  // The two flags add the extension and the folder to the listed names. The result replaces what
  // the vector held before.
  engine.GetFileNames(true, "Memory\\*.dat", names, false, false);
  EXPECT_EQ(names, std::vector<std::string>{"Customer"});
  EXPECT_EQ(engine.RenameFile("Memory\\Customer.dat", true, "Memory\\Orders.dat"), 0);
  engine.GetFileNames(true, "memory\\*", names, true, true);
  EXPECT_EQ(names, std::vector<std::string>{"Memory\\Orders.dat"});
  EXPECT_TRUE(engine.FileExists("MEMORY\\ORDERS.DAT", true, false));
  EXPECT_EQ(engine.DeleteFile("Memory\\Orders.dat", true), 0);
  EXPECT_EQ(engine.DeleteFile("Memory\\Orders.dat", true), ErrNotFound);
  EXPECT_EQ(engine.RenameFile("Memory\\Orders.dat", true, "Memory\\Y.dat"), ErrNotFound);

  // A temporary memory file goes with its last handle.
  h = engine.CreateFile("Memory\\tmp.dat", true, false, true, f);
  EXPECT_EQ(engine.CloseFile(f, true, h), 0);
  EXPECT_EQ(engine.MemoryFileCount(), 0u);
}

TEST(Registry, CloseOfAFileNeverOpenedIsRefused) {
  TVARNEXEngineManager engine;
  TVARNEXMemoryFile stray(&engine, "x");
  // The object is a real file, but the registry does not know it, so the close is refused.
  EXPECT_EQ(engine.CloseFile(&stray, true, 1), ErrNotFound);
  EXPECT_EQ(engine.CloseFile(nullptr, false, 1), ErrNotFound);
}

TEST(PhysicalFile, OpensUnderAnyCaseAndSharesOneObject) {
  ScratchDir dir;
  TVARNEXEngineManager engine;
  TVARNEXFile* f = nullptr;
  std::int32_t h = engine.CreateFile(dir.Path("Customer.dat"), false, false, false, f);
  ASSERT_GT(h, 0) << h;
  // A newly created file is held exclusively, so it has to be closed and opened again before it
  // can be shared.
  EXPECT_TRUE(f->Exclusive);
  EXPECT_EQ(f->Write(h, "hello world", 11), 11);
  EXPECT_EQ(f->Seek(h, SeekFromStart, 6), 6);
  EXPECT_EQ(f->FileSize(), 11);
  char buf[5];
  EXPECT_EQ(f->Read(h, buf, 5), 5);  // the size query left the position alone
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_TRUE(f->Flush(h));
  EXPECT_EQ(engine.CloseFile(f, false, h), 0);
  // Unlike a memory file, a physical file leaves the registry with its last handle.
  EXPECT_EQ(engine.PhysicalFileCount(), 0u);

  bool ro = false, marked = false;
  TVARNEXFile* a = nullptr;
  TVARNEXFile* b = nullptr;
  // The name differs in case from the one on disk, so the engine has to find the real entry even
  // on a case-sensitive file system.
  std::int32_t ha = engine.OpenFile(dir.Path("CUSTOMER.DAT"), {}, ro, marked, a);
  ASSERT_GT(ha, 0) << ha;
  EXPECT_FALSE(ro);
  std::int32_t hb = engine.OpenFile(dir.Path("customer.dat"), {}, ro, marked, b);
  ASSERT_GT(hb, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->UseCount(), 2);
  EXPECT_EQ(a->FileSize(), 11);
  TVARNEXFile* c = nullptr;
  EXPECT_EQ(engine.OpenFile(dir.Path("Customer.dat"), {.Exclusive = true}, ro, marked, c), ErrAccess);
  EXPECT_EQ(engine.DeleteFile(dir.Path("Customer.dat"), false), ErrAccess);
  EXPECT_EQ(engine.RenameFile(dir.Path("Customer.dat"), false, dir.Path("New.dat")), ErrAccess);

  // Two sessions on one file object exclude each other's byte ranges.
  EXPECT_TRUE(a->Lock(1000, 10));
  EXPECT_FALSE(b->Lock(1005, 1));
  // The lock was taken through the other pointer. Both point to one object, so either may release
  // it.
  EXPECT_TRUE(b->Unlock(1000, 10));
  EXPECT_TRUE(b->Lock(1005, 1));
  EXPECT_TRUE(a->Unlock(1005, 1));

  EXPECT_EQ(engine.CloseFile(a, false, ha), 0);
  EXPECT_EQ(engine.CloseFile(a, false, hb), 0);
  EXPECT_EQ(engine.RenameFile(dir.Path("customer.DAT"), false, dir.Path("New.dat")), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("New.dat")));
  EXPECT_EQ(engine.DeleteFile(dir.Path("NEW.dat"), false), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("New.dat")));
  EXPECT_EQ(engine.DeleteFile(dir.Path("New.dat"), false), ErrNotFound);
}

TEST(PhysicalFile, RenameOntoAnExistingFileIsRefusedAndTouchesNeither) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("a.dat"), {1, 2, 3});
  WriteWholeFile(dir.Path("b.dat"), {4, 5});
  TVARNEXEngineManager engine;
  // The target is written in another case than the existing b.dat and must still count as taken,
  // otherwise two names differing only in case could exist side by side.
  EXPECT_EQ(engine.RenameFile(dir.Path("a.dat"), false, dir.Path("B.DAT")), ErrAccess);
  EXPECT_EQ(ReadWholeFile(dir.Path("a.dat")), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadWholeFile(dir.Path("b.dat")), (std::vector<std::uint8_t>{4, 5}));
}

TEST(PhysicalFile, AReadOnlyFileOpensReadOnlyAndMarked) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("ro.dat"), {1, 2, 3});
  chmod(dir.Path("ro.dat").c_str(), 0444);
  TVARNEXEngineManager engine;
  bool ro = false, marked = false;
  TVARNEXFile* f = nullptr;
  std::int32_t h = engine.OpenFile(dir.Path("ro.dat"), {}, ro, marked, f);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(ro);
  // The mark tells a file with the read-only attribute from one that merely refused to open for
  // writing, where only the first flag is set.
  EXPECT_TRUE(marked);
  EXPECT_EQ(engine.CloseFile(f, false, h), 0);
  EXPECT_EQ(engine.OpenFile(dir.Path("missing.dat"), {}, ro, marked, f),
            ErrNotFound);
  EXPECT_EQ(engine.PhysicalFileCount(), 0u);
}

TEST(PhysicalFile, AFileThatDeniesWritingOpensReadOnlyOnTheSecondTry) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("deny.dat"), {1, 2, 3});
  TVARNEXFaultInjectingOSServices faults;
  // The injected services apply for as long as this object lives. The injector is declared before
  // it and so is destroyed after it.
  TVARNEXScopedOSServices use(faults);
  // Only the first open fails, so the engine's second attempt succeeds read-only. The call count
  // of 2 below confirms the retry.
  faults.FailNth(TVARNEXFaultOp::Open, 1, ERROR_ACCESS_DENIED);
  TVARNEXEngineManager engine;
  bool ro = false, marked = false;
  TVARNEXFile* f = nullptr;
  std::int32_t h = engine.OpenFile(dir.Path("deny.dat"), {}, ro, marked, f);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(ro);
  EXPECT_FALSE(marked);
  EXPECT_EQ(faults.Calls(TVARNEXFaultOp::Open), 2u);
  engine.CloseFile(f, false, h);

  faults.FailFrom(TVARNEXFaultOp::Open, 1, ERROR_SHARING_VIOLATION);
  // A sharing violation fails the second attempt too, and the caller gets it as a return value,
  // with no object left in the registry.
  EXPECT_EQ(engine.OpenFile(dir.Path("deny.dat"), {}, ro, marked, f),
            ErrAccess);
  EXPECT_EQ(engine.LastError().ErrorNumber, 0);  // nothing raised
  EXPECT_EQ(engine.PhysicalFileCount(), 0u);
}

TEST(PhysicalFile, ATemporaryFileGoesWithItsLastHandleAndNeverReplacesAFile) {
  ScratchDir dir;
  TVARNEXEngineManager engine;
  TVARNEXFile* f = nullptr;
  std::int32_t h = engine.CreateFile(dir.Path("t.dat"), false, false, true, f);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("t.dat")));
  EXPECT_EQ(engine.CloseFile(f, false, h), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("t.dat")));

  WriteWholeFile(dir.Path("planted.dat"), {9});
  // Creation must fail here, since a temporary file is deleted on its last close and would take
  // the existing file with it.
  EXPECT_LT(engine.CreateFile(dir.Path("planted.dat"), false, false, true, f), 0);
  EXPECT_EQ(ReadWholeFile(dir.Path("planted.dat")), std::vector<std::uint8_t>{9});
}

TEST(PhysicalFile, TempFileNamesSkipExistingOnesAndListsFindFiles) {
  ScratchDir dir;
  TVARNEXEngineManager engine;
  std::string first = engine.GetTempFileName(dir.Root(), ".dat", false, false);
  EXPECT_EQ(first.rfind(dir.Root() + "\\", 0), 0u);
  EXPECT_EQ(first.substr(first.size() - 5), "0.dat");
  // The returned name joins folder and file with a backslash, so the path on disk is rebuilt from
  // the part after the folder.
  std::string onDisk = dir.Path(first.substr(dir.Root().size() + 1));
  WriteWholeFile(onDisk, {});
  // The first name now exists on disk, so the counter moves from 0 to 1 while the rest of the name
  // stays the same.
  std::string second = engine.GetTempFileName(dir.Root(), ".dat", false, false);
  EXPECT_EQ(second.substr(second.size() - 5), "1.dat");
  EXPECT_EQ(second.substr(0, second.size() - 5), first.substr(0, first.size() - 5));

  WriteWholeFile(dir.Path("Orders.DAT"), {});
  std::vector<std::string> names;
  // The pattern is matched without regard to case, but the name is returned as it is written on
  // disk.
  engine.GetFileNames(false, dir.Path("orders.*"), names, true, false);
  EXPECT_EQ(names, std::vector<std::string>{"Orders.DAT"});
}

// The other process of the two-process test: opens the file named by TRIVOK_CHILD_FILE with a
// fresh engine and reports what it was refused in its exit code.
TEST(PhysicalFileChild, ReportsWhatAnotherProcessMayDo) {
  const char* path = std::getenv("TRIVOK_CHILD_FILE");
  if (!path) GTEST_SKIP() << "runs only as the child of the two-process test";
  TVARNEXEngineManager engine;
  // Each granted or refused step sets its own bit. All six add up to 63, which fits in the eight
  // bits of an exit status.
  int result = 0;
  bool ro = false, marked = false;
  TVARNEXFile* f = nullptr;
  std::int32_t h = engine.OpenFile(path, {}, ro, marked, f);
  if (h > 0) {
    result |= 1;                          // shared open granted
    if (!f->Lock(1000, 10)) result |= 2;  // range held by the parent refused
    if (f->Lock(2000, 10)) result |= 4;   // a free range granted
    char buf[4] = {};
    f->Seek(h, SeekFromStart, 0);
    if (f->Read(h, buf, 4) == 4 && std::memcmp(buf, "data", 4) == 0) result |= 8;
    // Offset 100 leaves the first four bytes alone and lies outside the range locked by the
    // parent, which later reads the text back from there.
    f->Seek(h, SeekFromStart, 100);
    if (f->Write(h, "child", 5) == 5) result |= 32;
    engine.CloseFile(f, false, h);
  }
  // The child has closed its own handle by now, so a refusal can only come from the parent's open
  // file.
  if (engine.DeleteFile(path, false) == ErrAccess) result |= 16;
  // Ends the process at once, so the bits become the exit status in place of the test runner's own
  // result.
  std::_Exit(result);
}

TEST(PhysicalFile, AnotherProcessSharesTheFileButNotItsLocksNorItsDeletion) {
  ScratchDir dir;
  std::string path = dir.Path("shared.dat");
  TVARNEXEngineManager engine;
  TVARNEXFile* f = nullptr;
  std::int32_t h = engine.CreateFile(path, false, false, false, f);
  ASSERT_GT(h, 0);
  f->Write(h, "data", 4);
  // Created files are held exclusively, so the parent opens the file again in shared mode.
  // Otherwise the child could not open it at all.
  engine.CloseFile(f, false, h);
  bool ro = false, marked = false;
  h = engine.OpenFile(path, {}, ro, marked, f);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(f->Lock(1000, 10));

  auto runChild = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      // Set after the fork, so the variable exists only in the child and the parent's later tests
      // are not affected.
      setenv("TRIVOK_CHILD_FILE", path.c_str(), 1);
      // Starts the same program afresh, limited to the child test, so it has an engine of its own
      // and not a copy of the parent's state. If the start fails, 127 matches neither expected
      // result.
      execl("/proc/self/exe", "child", "--gtest_filter=PhysicalFileChild.*", nullptr);
      _exit(127);
    }
    const int status = platform::testing::WaitChild(pid);
    // A child ended by a signal gives -1, which no combination of the bits can produce.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(runChild(), 1 | 2 | 4 | 8 | 16 | 32);
  EXPECT_TRUE(std::filesystem::exists(path));
  char buf[5] = {};
  f->Seek(h, SeekFromStart, 100);
  EXPECT_EQ(f->Read(h, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "child");
  EXPECT_TRUE(f->Lock(2000, 10));  // the child's locks went with its handle
  engine.CloseFile(f, false, h);

  // Held exclusively here, the file cannot even be opened there.
  h = engine.OpenFile(path, {.Exclusive = true}, ro, marked, f);
  ASSERT_GT(h, 0);
  // The open fails, so the child skips its whole block and only the refused deletion sets a bit.
  EXPECT_EQ(runChild(), 16);
  engine.CloseFile(f, false, h);
}

}  // namespace
}  // namespace varnex
