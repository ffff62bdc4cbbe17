#include "engine/support/varnexlb_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using ::testing::ElementsAre;

constexpr std::uint64_t kTop = static_cast<std::uint64_t>(INT64_MAX);  // 2^63 - 1

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = ::testing::TempDir() + "varnexos.XXXXXX";
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs fn in a forked child process and returns its result (the child's exit status).
bool InChild(const std::function<bool()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  return platform::testing::ChildExitsWith(pid, 0);
}

// In a child process: can a new handle of the file lock the range?
bool OtherProcessCanLock(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  return InChild([&] {
    TVARNEXFileHandle h = OpenFileHandle(path, false, false);
    if (h == InvalidFileHandle) return false;
    bool ok = LockFileRegion(h, offset, length);
    return ok;
  });
}

// A child process that runs setup, reports its result and then holds what it opened until
// Release (or the object's end).
class ChildHolding {
 public:
  explicit ChildHolding(const std::function<bool()>& setup) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      char byte = setup() ? 'y' : 'n';
      (void)!write(ready_[1], &byte, 1);
      (void)!read(done_[0], &byte, 1);
      _exit(0);
    }
    char byte = 0;
    ok_ = platform::testing::ReadWithin(ready_[0], &byte, 1) == 1 && byte == 'y';
  }
  ~ChildHolding() {
    Release();
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) close(fd);
  }
  bool ok() const { return ok_; }
  void Release() {
    if (pid_ <= 0) return;
    char byte = 0;
    (void)!write(done_[1], &byte, 1);
    platform::testing::WaitChild(pid_);
    pid_ = -1;
  }

 private:
  int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ok_ = false;
};

TEST(OSBuffers, RoundUpToMultiple) {
  struct Case { std::int64_t value, step, expected; } cases[] = {
      {0, 256, 0}, {1, 256, 256}, {256, 256, 256}, {257, 256, 512}, {15, 8, 16}, {-5, 8, 0}, {7, 0, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundUpToMultiple(c.value, c.step), c.expected) << c.value << " step " << c.step;
}

TEST(OSBuffers, ResizeBufferGrowsWithZeroesAndShrinksOnlyWhenAsked) {
  char* buffer = nullptr;
  std::int32_t size = 0;
  ASSERT_TRUE(ResizeBuffer(10, buffer, size, false));
  ASSERT_EQ(size, 10);
  std::memset(buffer, 'x', 10);
  ASSERT_TRUE(ResizeBuffer(20, buffer, size, false));
  EXPECT_EQ(size, 20);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, 'x'));
  EXPECT_EQ(std::string(buffer + 10, 10), std::string(10, '\0'));

  char* before = buffer;
  ASSERT_TRUE(ResizeBuffer(5, buffer, size, false));
  EXPECT_EQ(size, 20);
  EXPECT_EQ(buffer, before);

  ASSERT_TRUE(ResizeBuffer(5, buffer, size, true));
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::string(buffer, 5), "xxxxx");

  ASSERT_TRUE(ResizeBuffer(0, buffer, size, false));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
}

TEST(OSTime, TickDifferenceSurvivesOneWrap) {
  EXPECT_EQ(TickDifference(4294967290u, 5u), 11u);
  EXPECT_EQ(TickDifference(100u, 250u), 150u);
  std::uint32_t a = TickCount();
  usleep(20000);
  std::uint32_t elapsed = TickDifference(a, TickCount());
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 2000u);
}

TEST(OSIdentity, NamesAndIds) {
  std::string expected;
  ASSERT_TRUE(platform::MachineName(&expected).ok());
  EXPECT_EQ(LocalComputerName(), expected);
  EXPECT_LE(LocalComputerName().size(), 15u);
  EXPECT_EQ(CurrentProcessID(), static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(CurrentThreadID(), static_cast<std::uint32_t>(gettid()));

  std::string a = NewGUIDString(), b = NewGUIDString();
  std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_EQ(a.size(), 38u);
  EXPECT_NE(a, b);
}

TEST(OSErrors, MappingToEngineCodes) {
  struct Case { std::uint32_t os; std::uint16_t engine; } cases[] = {
      {2, 11010}, {3, 11010}, {4, 11012}, {5, 11013}, {32, 11013}, {65, 11013}, {183, 11013},
      {6, 11014}, {8, 11016}, {14, 11016}, {15, 11023}, {17, 11025}, {33, 11047}, {0, 11047},
  };
  for (const Case& c : cases) {
    SetLastOSError(c.os);
    EXPECT_EQ(OSErrorToEngineError(), c.engine) << c.os;
  }
  struct ErrnoCase { int err; std::uint32_t os; } errnos[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EBADF, 6}, {ENOMEM, 8},
      {EXDEV, 17}, {EEXIST, 183}, {EAGAIN, 33},
  };
  for (const ErrnoCase& c : errnos) EXPECT_EQ(OSErrorFromErrno(c.err), c.os) << c.err;
  EXPECT_EQ(OSErrorFromErrno(EPROTO), ErrnoErrorFlag | EPROTO);

  EXPECT_EQ(SystemErrorMessage(2), "The system cannot find the file specified.");
  EXPECT_EQ(SystemErrorMessage(32),
            "The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(SystemErrorMessage(ErrnoErrorFlag | EPROTO), "Protocol error");
}

TEST(OSErrors, LastErrorIsPerThread) {
  SetLastOSError(5);
  std::uint32_t seen = 99;
  std::thread([&] {
    SetLastOSError(2);
    seen = LastOSError();
  }).join();
  EXPECT_EQ(seen, 2u);
  EXPECT_EQ(LastOSError(), 5u);
}

TEST(OSQueries, ReadOnlyAgeAndExistence) {
  TempFolder dir;
  SetLastOSError(0);
  EXPECT_EQ(IsReadOnlyFile(dir / "missing.dat"), -1);
  EXPECT_EQ(LastOSError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FileExistsOnDisk(dir / "missing.dat"));
  EXPECT_FALSE(FileExistsOnDisk(dir.path()));  // a folder is no file

  WriteFile(dir / "a.dat", "x");
  EXPECT_EQ(IsReadOnlyFile(dir / "a.dat"), 0);
  chmod((dir / "a.dat").c_str(), 0444);
  EXPECT_EQ(IsReadOnlyFile(dir / "a.dat"), 1);
  chmod((dir / "a.dat").c_str(), 0644);

  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;
  tm.tm_isdst = -1;
  utimbuf times{mktime(&tm), mktime(&tm)};
  ASSERT_EQ(utime((dir / "a.dat").c_str(), &times), 0);
  std::int32_t expected = static_cast<std::int32_t>(((44u << 9 | 3u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u));
  EXPECT_EQ(FileAgeDos(dir / "a.dat"), expected);
  EXPECT_TRUE(FileExistsOnDisk(dir / "A.DAT"));
}

// The stamp of an engine name: resolved as the file calls resolve it, and changed with the
// entry's modification time.
TEST(OSQueries, DiskEntryStampOfAFolder) {
  TempFolder dir;
  TVARNEXDiskEntryStamp a, b;
  EXPECT_FALSE(DiskEntryStamp(dir / "missing", &a));
  EXPECT_FALSE(DiskEntryStamp("", &a));
  ASSERT_TRUE(DiskEntryStamp(dir.path(), &a));
  struct stat st {};
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  EXPECT_EQ(a.Inode, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(a.ModifiedNsec, st.st_mtim.tv_nsec);
  // The engine's form: backslashes, a trailing one, another case of the folder's name.
  const std::size_t cut = dir.path().rfind('/');
  std::string engine = dir.path().substr(0, cut + 1);
  for (char c : dir.path().substr(cut + 1)) engine += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::replace(engine.begin(), engine.end(), '/', '\\');
  ASSERT_TRUE(DiskEntryStamp(engine + "\\", &b)) << engine;
  EXPECT_EQ(a, b);
  const timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path().c_str(), later, 0), 0);
  ASSERT_TRUE(DiskEntryStamp(dir.path(), &b));
  EXPECT_NE(a, b);
  EXPECT_EQ(b.ModifiedSec, a.ModifiedSec + 1);
}

TEST(OSQueries, ListFilesOfAMask) {
  TempFolder dir;
  WriteFile(dir / "Customer.DAT", "");
  WriteFile(dir / "orders.dat", "");
  WriteFile(dir / "orders.idx", "");
  WriteFile(dir / ".hidden.dat", "");
  mkdir((dir / "sub.dat").c_str(), 0755);
  std::vector<std::string> list{"stale"};
  ListFiles(list, dir.path() + "\\*.dat", true);
  EXPECT_THAT(list, ElementsAre("Customer.DAT", "orders.dat"));
  // Links count by what they point at.
  ASSERT_EQ(symlink("orders.dat", (dir / "linked.dat").c_str()), 0);
  ASSERT_EQ(symlink("sub.dat", (dir / "linkdir.dat").c_str()), 0);
  ASSERT_EQ(symlink("gone.dat", (dir / "dangling.dat").c_str()), 0);
  ListFiles(list, dir.path() + "/*.dat", true);
  EXPECT_THAT(list, ElementsAre("Customer.DAT", "linked.dat", "orders.dat"));
  unlink((dir / "linked.dat").c_str());
  unlink((dir / "linkdir.dat").c_str());
  unlink((dir / "dangling.dat").c_str());
  ListFiles(list, dir.path() + "/*.*", false);
  EXPECT_THAT(list, ElementsAre("Customer", "orders", "orders"));
  ListFiles(list, dir.path() + "/nothing/*.dat", false);
  EXPECT_TRUE(list.empty());
  // The last character of the pattern matches in either case, also beyond ASCII; names
  // that are not UTF-8 or lack a Windows-1252 character are left out.
  WriteFile(dir / "B\xC3\xBC" "cher.dat", "");
  WriteFile(dir / "gr\xC3\xBC\xC3\x9F", "");
  WriteFile(dir / "GRU\xC3\x9F", "");
  WriteFile(dir / "bad\xFF.dat", "");
  WriteFile(dir / "han\xE4\xB8\xADt", "");
  ListFiles(list, dir.path() + "/*.DaT", true);
  EXPECT_THAT(list, ElementsAre("B\xFC" "cher.dat", "Customer.DAT", "orders.dat"));
  ListFiles(list, dir.path() + "/gr*\xDF", true);
  EXPECT_THAT(list, ElementsAre("GRU\xDF", "gr\xFC\xDF"));
  ListFiles(list, dir.path() + "/*T", true);
  EXPECT_THAT(list, ElementsAre("B\xFC" "cher.dat", "Customer.DAT", "orders.dat"));
}

TEST(OSQueries, Directories) {
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(CurrentDirectory(), buf);
  const char* saved = std::getenv("TMPDIR");
  std::string keep = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(TempDirectory(), "/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(TempDirectory(), "/tmp/");
  if (saved) setenv("TMPDIR", keep.c_str(), 1);
}

TEST(OSFiles, ReadWriteSeekTruncateFlush) {
  TempFolder dir;
  TVARNEXFileHandle h = CreateFileHandle(dir / "t.dat");
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(WriteFileHandle(h, "hello world", 11), 11);
  EXPECT_EQ(SeekFileHandle(h, 0, soFromCurrent), 11);
  EXPECT_EQ(SeekFileHandle(h, -5, soFromEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(ReadFileHandle(h, buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(ReadFileHandle(h, buf, 16), 0);  // at the end
  EXPECT_EQ(SeekFileHandle(h, 5, soFromBeginning), 5);
  EXPECT_TRUE(TruncateFileHandle(h));
  EXPECT_TRUE(StartFileHandleWriteback(h));
  EXPECT_TRUE(FlushFileHandle(h));
  EXPECT_EQ(SeekFileHandle(h, -1, soFromBeginning), -1);
  EXPECT_EQ(LastOSError(), ERROR_NEGATIVE_SEEK);
  EXPECT_TRUE(CloseFileHandle(h));
  EXPECT_EQ(ReadFile(dir / "t.dat"), "hello");

  // Invalid handles fail with error 6, also a descriptor this layer did not open.
  EXPECT_FALSE(CloseFileHandle(h));
  EXPECT_EQ(LastOSError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReadFileHandle(0, buf, 1), -1);
  EXPECT_EQ(LastOSError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(StartFileHandleWriteback(h));
  EXPECT_EQ(LastOSError(), ERROR_INVALID_HANDLE);

  // A read-only handle reads and refuses writes.
  h = OpenFileHandle(dir / "t.dat", true, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(WriteFileHandle(h, "x", 1), -1);
  EXPECT_EQ(LastOSError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(TruncateFileHandle(h));
  EXPECT_EQ(ReadFileHandle(h, buf, 16), 5);
  EXPECT_TRUE(CloseFileHandle(h));

  // Opening: a missing file, a folder.
  EXPECT_EQ(OpenFileHandle(dir / "none.dat", false, false), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OSErrorToEngineError(), 11010);
  EXPECT_EQ(OpenFileHandle(dir.path(), true, false), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), ERROR_ACCESS_DENIED);
}

// The size of an open file: what another handle wrote is seen, the position stays; the
// seeking default of the interface agrees with fstat.
class SeekingSize : public TVARNEXOSServicesWrapper {
 public:
  using TVARNEXOSServicesWrapper::TVARNEXOSServicesWrapper;
  std::int64_t FileHandleSize(TVARNEXFileHandle handle) override {
    return TVARNEXOSServices::FileHandleSize(handle);
  }
};

TEST(OSFiles, FileHandleSizeFollowsOtherHandles) {
  TempFolder dir;
  ASSERT_TRUE(CloseFileHandle(CreateFileHandle(dir / "s.dat")));
  TVARNEXFileHandle h = OpenFileHandle(dir / "s.dat", true, false);
  ASSERT_NE(h, InvalidFileHandle);
  TVARNEXFileHandle other = OpenFileHandle(dir / "s.dat", false, false);
  ASSERT_NE(other, InvalidFileHandle);
  SeekingSize seeking(DefaultOSServices());
  for (TVARNEXOSServices* services : {&DefaultOSServices(), static_cast<TVARNEXOSServices*>(&seeking)}) {
    SCOPED_TRACE(services == &seeking ? "seeking" : "fstat");
    ASSERT_EQ(SeekFileHandle(other, 0, soFromBeginning), 0);
    ASSERT_TRUE(TruncateFileHandle(other));
    EXPECT_EQ(services->FileHandleSize(h), 0);
    EXPECT_EQ(WriteFileHandle(other, "0123456789", 10), 10);
    EXPECT_EQ(SeekFileHandle(h, 3, soFromBeginning), 3);
    EXPECT_EQ(services->FileHandleSize(h), 10);
    EXPECT_EQ(SeekFileHandle(h, 0, soFromCurrent), 3);
    EXPECT_EQ(services->FileHandleSize(0), -1);  // a descriptor this layer did not open
    EXPECT_EQ(LastOSError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_TRUE(CloseFileHandle(other));
  EXPECT_TRUE(CloseFileHandle(h));
}

// An open file loses its name by a delete or by a rename over it (as another process may do
// them); the interface's default cannot tell and says so.
TEST(OSFiles, FileHandleUnlinkedAfterADeleteOrARenameOverIt) {
  TempFolder dir;
  for (bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed over" : "deleted");
    ASSERT_TRUE(CloseFileHandle(CreateFileHandle(dir / "j.dat")));
    TVARNEXFileHandle h = OpenFileHandle(dir / "j.dat", true, false);
    ASSERT_NE(h, InvalidFileHandle);
    EXPECT_FALSE(FileHandleUnlinked(h));
    ASSERT_TRUE(CloseFileHandle(CreateFileHandle(dir / "other.dat")));
    EXPECT_FALSE(FileHandleUnlinked(h));
    if (renamed) ASSERT_EQ(std::rename((dir / "other.dat").c_str(), (dir / "j.dat").c_str()), 0);
    else ASSERT_EQ(std::remove((dir / "j.dat").c_str()), 0);  // by another process
    EXPECT_TRUE(FileHandleUnlinked(h));
    EXPECT_TRUE(CloseFileHandle(h));
    DeleteDiskFile(dir / "j.dat");
    DeleteDiskFile(dir / "other.dat");
  }
  EXPECT_TRUE(FileHandleUnlinked(0));  // a descriptor this layer did not open
  SeekingSize plain(DefaultOSServices());
  ASSERT_TRUE(CloseFileHandle(CreateFileHandle(dir / "k.dat")));
  TVARNEXFileHandle h = OpenFileHandle(dir / "k.dat", true, false);
  EXPECT_TRUE(plain.TVARNEXOSServices::FileHandleUnlinked(h));
  EXPECT_TRUE(CloseFileHandle(h));
}

TEST(OSFiles, DescriptorsAreCloseOnExec) {
  TempFolder dir;
  TVARNEXFileHandle h = CreateFileHandle(dir / "t.dat");
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_NE(fcntl(static_cast<int>(h), F_GETFD) & FD_CLOEXEC, 0);
  CloseFileHandle(h);
}

TEST(OSFiles, NamesAreFoundWithoutRegardToCase) {
  TempFolder dir;
  mkdir((dir / "Data").c_str(), 0755);
  WriteFile(dir / "Data/customer.dat", "rows");
  // Engine names with "\" and another letter case reach the existing entries.
  std::string name = dir.path() + "\\DATA\\CUSTOMER.DAT";
  TVARNEXFileHandle h = OpenFileHandle(name, true, false);
  ASSERT_NE(h, InvalidFileHandle);
  char buf[8] = {};
  EXPECT_EQ(ReadFileHandle(h, buf, 8), 4);
  EXPECT_STREQ(buf, "rows");
  CloseFileHandle(h);
  // A create over another spelling replaces the existing file and keeps its name.
  h = CreateFileHandle(dir.path() + "\\data\\Customer.Dat");
  ASSERT_NE(h, InvalidFileHandle);
  CloseFileHandle(h);
  EXPECT_EQ(ReadFile(dir / "Data/customer.dat"), "");
  EXPECT_FALSE(Exists(dir / "Data/Customer.Dat"));
  // A new file takes the given spelling.
  h = CreateFileHandle(dir.path() + "\\DATA\\New.Idx");
  ASSERT_NE(h, InvalidFileHandle);
  CloseFileHandle(h);
  EXPECT_TRUE(Exists(dir / "Data/New.Idx"));
  EXPECT_TRUE(DeleteDiskFile(dir.path() + "/data/NEW.IDX"));
  EXPECT_FALSE(Exists(dir / "Data/New.Idx"));

  // Queries by name: the name as given, another case in the folder, the last component or
  // the path before it, a file taken for a folder, dot components.
  WriteFile(dir / "Data/customer.dat", "rows");
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"/Data/customer.dat", true},       {"/Data/CUSTOMER.dat", true},
               {"/data/customer.dat", true},       {"/dATA//Customer.DAT", true},
               {"/Data/../Data/Customer.dat", true}, {"/./DATA/./customer.DAT", true},
               {"/Data/orders.dat", false},        {"/Data/customer.dat/x", false},
               {"/Missing/customer.dat", false},   {"/Data", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string engineName = dir.path() + c.name;
    EXPECT_EQ(FileExistsOnDisk(engineName), c.exists);
    EXPECT_EQ(DiskFileSize(engineName), c.exists ? 4 : -1);
    SetLastOSError(0);
    EXPECT_EQ(IsReadOnlyFile(engineName), std::string_view(c.name) == "/Data" ? 0 : c.exists ? 0 : -1);
    h = OpenFileHandle(engineName, true, false);
    EXPECT_EQ(h != InvalidFileHandle, c.exists);
    if (h != InvalidFileHandle) CloseFileHandle(h);
  }
}

TEST(OSFiles, EngineTextIsWindows1252) {
  TempFolder dir;
  // "Müller €.dat" in Windows-1252 becomes the UTF-8 name on disk, and back.
  std::string engineName = dir.path() + "/M\xFCller \x80.dat";
  TVARNEXFileHandle h = CreateFileHandle(engineName);
  ASSERT_NE(h, InvalidFileHandle);
  CloseFileHandle(h);
  EXPECT_TRUE(Exists(dir / "M\xC3\xBCller \xE2\x82\xAC.dat"));
  // The engine's own folding finds it under upper case: "\xDC" is the capital of "\xFC".
  EXPECT_TRUE(FileExistsOnDisk(dir.path() + "/M\xDCLLER \x80.DAT"));
  std::vector<std::string> list;
  ListFiles(list, dir.path() + "/*.dat", true);
  EXPECT_THAT(list, ElementsAre("M\xFCller \x80.dat"));
  // A name that is no Windows-1252 text is left out.
  WriteFile(dir / "\xE2\x98\x83.dat", "");
  ListFiles(list, dir.path() + "/*.dat", true);
  EXPECT_EQ(list.size(), 1u);
}

TEST(OSShareModes, ExclusiveAndSharedOpens) {
  TempFolder dir;
  std::string file = dir / "t.dat";
  WriteFile(file, "data");
  TVARNEXFileHandle a = OpenFileHandle(file, false, false);
  TVARNEXFileHandle b = OpenFileHandle(file, true, false);
  ASSERT_NE(a, InvalidFileHandle);
  ASSERT_NE(b, InvalidFileHandle);
  // Exclusive opens and creates are refused while shared handles are open.
  EXPECT_EQ(OpenFileHandle(file, false, true), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(CreateFileHandle(file), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadFile(file), "data");  // not truncated
  EXPECT_FALSE(InChild([&] { return OpenFileHandle(file, false, true) != InvalidFileHandle; }));
  CloseFileHandle(a);
  CloseFileHandle(b);

  TVARNEXFileHandle x = OpenFileHandle(file, false, true);
  ASSERT_NE(x, InvalidFileHandle);
  EXPECT_EQ(OpenFileHandle(file, true, false), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(InChild([&] { return OpenFileHandle(file, true, false) != InvalidFileHandle; }));
  CloseFileHandle(x);
  EXPECT_TRUE(InChild([&] { return OpenFileHandle(file, false, true) != InvalidFileHandle; }));
}

TEST(OSShareModes, OpenFilesAreNeitherDeletedNorRenamed) {
  TempFolder dir;
  std::string file = dir / "t.dat";
  WriteFile(file, "data");
  TVARNEXFileHandle h = OpenFileHandle(file, true, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_FALSE(DeleteDiskFile(file));
  EXPECT_EQ(LastOSError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(RenameDiskFile(file, dir / "u.dat"));
  EXPECT_EQ(LastOSError(), ERROR_SHARING_VIOLATION);
  // Another process is refused too.
  EXPECT_FALSE(InChild([&] { return DeleteDiskFile(file); }));
  EXPECT_TRUE(Exists(file));
  CloseFileHandle(h);

  // Held by another process.
  {
    ChildHolding child([&] { return OpenFileHandle(file, false, false) != InvalidFileHandle; });
    ASSERT_TRUE(child.ok());
    EXPECT_FALSE(DeleteDiskFile(file));
    EXPECT_EQ(LastOSError(), ERROR_SHARING_VIOLATION);
  }

  EXPECT_TRUE(RenameDiskFile(file, dir / "u.dat"));
  EXPECT_TRUE(DeleteDiskFile(dir / "U.DAT"));
  EXPECT_FALSE(DeleteDiskFile(dir / "u.dat"));
  EXPECT_EQ(LastOSError(), ERROR_FILE_NOT_FOUND);
}

TEST(OSFiles, RenameNeverReplaces) {
  TempFolder dir;
  WriteFile(dir / "a.dat", "A");
  WriteFile(dir / "b.dat", "B");
  EXPECT_FALSE(RenameDiskFile(dir / "a.dat", dir / "B.DAT"));
  EXPECT_EQ(LastOSError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(ReadFile(dir / "a.dat"), "A");
  EXPECT_EQ(ReadFile(dir / "b.dat"), "B");
  // A change of letter case only is a rename of the same file.
  EXPECT_TRUE(RenameDiskFile(dir / "a.dat", dir / "A.Dat"));
  EXPECT_FALSE(Exists(dir / "a.dat"));
  EXPECT_EQ(ReadFile(dir / "A.Dat"), "A");
  EXPECT_FALSE(RenameDiskFile(dir / "missing.dat", dir / "c.dat"));
  EXPECT_EQ(LastOSError(), ERROR_FILE_NOT_FOUND);
}

// ReplaceDiskFile takes the place of an existing file in one step; open files on either
// side are refused.
TEST(OSFiles, ReplaceTakesThePlaceOfTheTarget) {
  TempFolder dir;
  WriteFile(dir / "new.tmp", "new");
  WriteFile(dir / "cfg.scf", "old");
  TVARNEXFileHandle h = OpenFileHandle(dir / "cfg.scf", true, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_FALSE(ReplaceDiskFile(dir / "new.tmp", dir / "cfg.scf"));
  EXPECT_EQ(LastOSError(), ERROR_SHARING_VIOLATION);
  CloseFileHandle(h);
  EXPECT_EQ(ReadFile(dir / "cfg.scf"), "old");
  EXPECT_TRUE(ReplaceDiskFile(dir / "new.tmp", dir / "CFG.SCF"));  // the existing entry, by case
  EXPECT_EQ(ReadFile(dir / "cfg.scf"), "new");
  EXPECT_FALSE(Exists(dir / "new.tmp"));
  EXPECT_TRUE(ReplaceDiskFile(dir / "cfg.scf", dir / "fresh.scf"));  // no target: a rename
  EXPECT_EQ(ReadFile(dir / "fresh.scf"), "new");
  EXPECT_FALSE(ReplaceDiskFile(dir / "missing", dir / "fresh.scf"));
  EXPECT_EQ(LastOSError(), ERROR_FILE_NOT_FOUND);
}

TEST(OSFiles, DirectoriesAreFoundAndMadeWithTheirParents) {
  TempFolder dir;
  EXPECT_TRUE(DirectoryExistsOnDisk(dir.path()));
  EXPECT_FALSE(DirectoryExistsOnDisk(dir / "a"));
  EXPECT_TRUE(CreateDirectoryPath(dir / "a/b\\c/"));
  EXPECT_TRUE(DirectoryExistsOnDisk(dir / "a/b/c"));
  EXPECT_TRUE(CreateDirectoryPath(dir / "A/B"));  // exists, by case
  EXPECT_FALSE(Exists(dir / "A"));
  WriteFile(dir / "f", "x");
  EXPECT_FALSE(DirectoryExistsOnDisk(dir / "f"));
  EXPECT_FALSE(CreateDirectoryPath(dir / "f"));
  EXPECT_FALSE(CreateDirectoryPath(dir / "f/sub"));
  EXPECT_FALSE(CreateDirectoryPath(""));
}

// A folder's entries are synced, with the folder named in the engine's form too; a missing
// folder or a file is refused.
TEST(OSFiles, FlushDiskFolder) {
  TempFolder dir;
  WriteFile(dir / "a.dat", "A");
  EXPECT_TRUE(FlushDiskFolder(dir.path()));
  EXPECT_TRUE(FlushDiskFolder(dir.path() + "/"));
  std::string engineForm = dir.path() + "\\";
  EXPECT_TRUE(FlushDiskFolder(engineForm));
  EXPECT_FALSE(FlushDiskFolder(dir / "missing"));
  EXPECT_EQ(LastOSError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FlushDiskFolder(dir / "a.dat"));
}

TEST(OSFiles, CreateNewRefusesExistingNames) {
  TempFolder dir;
  WriteFile(dir / "target", "keep");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link.tmp").c_str()), 0);
  EXPECT_EQ(CreateNewFileHandle(dir / "LINK.TMP"), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(CreateNewFileHandle(dir / "link.tmp"), InvalidFileHandle);
  EXPECT_EQ(ReadFile(dir / "target"), "keep");
  TVARNEXFileHandle h = CreateNewFileHandle(dir / "new.tmp");
  ASSERT_NE(h, InvalidFileHandle);
  struct stat st;
  ASSERT_EQ(fstat(static_cast<int>(h), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(OpenFileHandle(dir / "new.tmp", true, false), InvalidFileHandle);  // exclusive
  CloseFileHandle(h);
}

class OSLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "lock.dat";
    WriteFile(file_, "");
    a_ = OpenFileHandle(file_, false, false);
    b_ = OpenFileHandle(file_, false, false);
    ASSERT_NE(a_, InvalidFileHandle);
    ASSERT_NE(b_, InvalidFileHandle);
  }
  void TearDown() override {
    CloseFileHandle(a_);
    CloseFileHandle(b_);
  }
  TempFolder dir_;
  std::string file_;
  TVARNEXFileHandle a_ = InvalidFileHandle, b_ = InvalidFileHandle;
};

TEST_F(OSLocks, HandlesOfOneProcessExcludeEachOther) {
  ASSERT_TRUE(LockFileRegion(a_, 100, 10));
  struct Case { TVARNEXFileHandle* h; std::uint64_t offset, length; bool granted; } cases[] = {
      {&b_, 100, 10, false}, {&b_, 109, 1, false}, {&b_, 95, 6, false},
      {&a_, 105, 1, false},  // the same handle too
      {&b_, 110, 5, true},   {&a_, 90, 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LockFileRegion(*c.h, c.offset, c.length), c.granted) << c.offset << "+" << c.length;
    if (!c.granted) {
      EXPECT_EQ(LastOSError(), ERROR_LOCK_VIOLATION);
    }
  }
  // Only the exact range, and only by its handle, is unlocked.
  EXPECT_FALSE(UnlockFileRegion(a_, 100, 5));
  EXPECT_EQ(LastOSError(), ERROR_NOT_LOCKED);
  EXPECT_FALSE(UnlockFileRegion(b_, 100, 10));
  EXPECT_TRUE(UnlockFileRegion(a_, 100, 10));
  EXPECT_FALSE(UnlockFileRegion(a_, 100, 10));
  EXPECT_TRUE(LockFileRegion(b_, 100, 10));
  // Adjacent ranges of one handle stay separate locks.
  EXPECT_TRUE(UnlockFileRegion(a_, 90, 10));
  EXPECT_FALSE(OtherProcessCanLock(file_, 110, 1));
  EXPECT_TRUE(OtherProcessCanLock(file_, 90, 10));
}

TEST_F(OSLocks, AdjacentLocksGoWithOneCallOnlyWhenTheyCoverTheRangeExactly) {
  // a_ holds 10, 11, 12 and 14-15; b_ holds 13.
  for (std::uint64_t o : {10, 11, 12}) ASSERT_TRUE(LockFileRegion(a_, o, 1));
  ASSERT_TRUE(LockFileRegion(a_, 14, 2));
  ASSERT_TRUE(LockFileRegion(b_, 13, 1));
  struct Case { std::uint64_t offset, length; } refused[] = {
      {10, 4},   // 13 is the other handle's
      {9, 3},    // 9 is not held
      {14, 1},   {15, 1},  // cuts a held lock short or in two
      {11, 5},   {16, 1}, {10, 0},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(UnlockAdjacentFileRegions(a_, c.offset, c.length)) << c.offset << "+" << c.length;
    EXPECT_EQ(LastOSError(), ERROR_NOT_LOCKED);
  }
  EXPECT_FALSE(UnlockAdjacentFileRegions(InvalidFileHandle, 10, 3));
  EXPECT_EQ(LastOSError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(OtherProcessCanLock(file_, 10, 1));  // nothing went with the refusals

  EXPECT_TRUE(UnlockAdjacentFileRegions(a_, 10, 3));
  EXPECT_FALSE(UnlockFileRegion(a_, 11, 1));
  EXPECT_TRUE(OtherProcessCanLock(file_, 10, 3));
  EXPECT_FALSE(OtherProcessCanLock(file_, 13, 1));
  EXPECT_FALSE(OtherProcessCanLock(file_, 14, 1));
  EXPECT_TRUE(UnlockAdjacentFileRegions(a_, 14, 2));  // one lock is a run too
  EXPECT_TRUE(OtherProcessCanLock(file_, 14, 2));
  EXPECT_TRUE(LockFileRegion(b_, 10, 3));
  EXPECT_TRUE(UnlockFileRegion(b_, 13, 1));
}

TEST_F(OSLocks, AdjacentLocksPlacedWithOneCallAreAllOrNone) {
  ASSERT_TRUE(LockFileRegion(a_, 25, 1));
  ASSERT_TRUE(LockFileRegion(b_, 35, 1));
  ChildHolding child([&] {
    TVARNEXFileHandle c = OpenFileHandle(file_, false, false);
    return c != InvalidFileHandle && LockFileRegion(c, 45, 1);
  });
  ASSERT_TRUE(child.ok());
  // Refused when any byte is held: by this handle, another handle, another process.
  struct Case { std::uint64_t offset, count; } refused[] = {{20, 6}, {25, 1}, {30, 10}, {40, 10}, {10, 0}};
  for (const Case& c : refused) {
    EXPECT_FALSE(LockAdjacentFileRegions(a_, c.offset, c.count)) << c.offset << "+" << c.count;
    EXPECT_NE(LastOSError(), ERROR_SUCCESS);
  }
  EXPECT_TRUE(OtherProcessCanLock(file_, 20, 5));  // nothing stayed from the refusals
  EXPECT_TRUE(OtherProcessCanLock(file_, 40, 5));
  child.Release();

  // Each byte is then a lock of its own: unlocked alone, in runs, refused twice.
  ASSERT_TRUE(LockAdjacentFileRegions(a_, 10, 10));
  EXPECT_FALSE(OtherProcessCanLock(file_, 10, 1));
  EXPECT_FALSE(OtherProcessCanLock(file_, 19, 1));
  EXPECT_FALSE(LockFileRegion(a_, 15, 1));
  EXPECT_FALSE(UnlockFileRegion(a_, 10, 10));
  EXPECT_TRUE(UnlockFileRegion(a_, 14, 1));
  EXPECT_TRUE(OtherProcessCanLock(file_, 14, 1));
  EXPECT_FALSE(OtherProcessCanLock(file_, 13, 1));
  EXPECT_FALSE(OtherProcessCanLock(file_, 15, 1));
  EXPECT_TRUE(UnlockAdjacentFileRegions(a_, 10, 4));
  EXPECT_TRUE(UnlockAdjacentFileRegions(a_, 15, 5));
  EXPECT_TRUE(OtherProcessCanLock(file_, 10, 10));
  EXPECT_FALSE(OtherProcessCanLock(file_, 25, 1));  // the lock placed before stays
}

// Random locks and unlocks of two handles on a small window, against a plain list of the
// ranges each call must hold: every result, error and locked byte must agree, however the
// ranges were placed (alone or in one call) and taken apart (alone, in runs, from the middle).
TEST_F(OSLocks, RandomLocksAgreeWithAListOfHeldRanges) {
  struct Held { int handle; std::uint64_t offset, length; };
  std::vector<Held> model;
  TVARNEXFileHandle* handles[] = {&a_, &b_};
  auto at = [&](std::uint64_t offset) {
    return std::find_if(model.begin(), model.end(), [&](const Held& r) { return r.offset == offset; });
  };
  auto free = [&](std::uint64_t offset, std::uint64_t length) {
    return std::none_of(model.begin(), model.end(), [&](const Held& r) {
      return r.offset < offset + length && offset < r.offset + r.length;
    });
  };
  const int probe = open(file_.c_str(), O_RDWR | O_CLOEXEC);  // its own open file description
  ASSERT_GE(probe, 0);
  constexpr std::uint64_t kWindow = 48;
  std::mt19937 random(38);
  auto pick = [&](std::uint64_t n) { return static_cast<std::uint64_t>(random() % n); };
  for (int step = 0; step < 3000; ++step) {
    int h = static_cast<int>(pick(2));
    std::uint64_t offset = pick(kWindow), length = 1 + pick(pick(4) == 0 ? 12 : 3);
    const int op = static_cast<int>(pick(5));
    if ((op == 2 || op == 3) && !model.empty() && pick(2) == 0) {  // mostly from a held range on
      const Held& r = model[pick(model.size())];
      h = r.handle;
      offset = r.offset;
      length = r.length + (op == 3 ? pick(5) : 0);
    }
    SCOPED_TRACE(testing::Message() << "step " << step << " op " << op << " handle " << h << " " << offset
                                    << "+" << length);
    bool ok = false, expected = false;
    std::uint32_t error = 0;
    if (op <= 1) {  // one lock, or one-byte locks placed with one call
      ok = op == 0 ? LockFileRegion(*handles[h], offset, length) : LockAdjacentFileRegions(*handles[h], offset, length);
      expected = free(offset, length);
      error = ERROR_LOCK_VIOLATION;
      if (expected && op == 0) model.push_back({h, offset, length});
      for (std::uint64_t k = 0; expected && op == 1 && k < length; ++k) model.push_back({h, offset + k, 1});
    } else if (op == 2) {  // one lock: the exact range
      ok = UnlockFileRegion(*handles[h], offset, length);
      auto r = at(offset);
      expected = r != model.end() && r->handle == h && r->length == length;
      error = ERROR_NOT_LOCKED;
      if (expected) model.erase(r);
    } else if (op == 3) {  // adjacent locks covering the range exactly
      ok = UnlockAdjacentFileRegions(*handles[h], offset, length);
      std::uint64_t covered = 0;
      for (auto r = at(offset); r != model.end() && r->handle == h && r->length <= length - covered;
           r = at(offset + covered)) {
        covered += r->length;
        if (covered == length) break;
      }
      expected = covered == length;
      error = ERROR_NOT_LOCKED;
      if (expected)
        std::erase_if(model, [&](const Held& r) { return r.offset >= offset && r.offset < offset + length; });
    } else if (pick(20) == 0) {  // now and then a handle closes and opens again
      ok = expected = CloseFileHandle(*handles[h]);
      std::erase_if(model, [&](const Held& r) { return r.handle == h; });
      *handles[h] = OpenFileHandle(file_, false, false);
      ASSERT_NE(*handles[h], InvalidFileHandle);
    } else {
      continue;
    }
    ASSERT_EQ(ok, expected);
    if (!ok) {
      ASSERT_EQ(LastOSError(), error);
    }
    for (std::uint64_t byte = 0; byte < kWindow + 16; ++byte) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>(byte);
      fl.l_len = 1;
      ASSERT_EQ(fcntl(probe, F_OFD_GETLK, &fl), 0);
      ASSERT_EQ(fl.l_type != F_UNLCK, !free(byte, 1)) << "byte " << byte;
    }
  }
  close(probe);
}

TEST_F(OSLocks, AnotherProcessIsRefusedUntilRelease) {
  ASSERT_TRUE(LockFileRegion(a_, 1000, 100));
  EXPECT_FALSE(OtherProcessCanLock(file_, 1050, 1));
  EXPECT_TRUE(OtherProcessCanLock(file_, 1100, 1));
  ASSERT_TRUE(UnlockFileRegion(a_, 1000, 100));
  EXPECT_TRUE(OtherProcessCanLock(file_, 1050, 1));
  // A lock held by the child process refuses this process's handles.
  ChildHolding child([&] {
    TVARNEXFileHandle c = OpenFileHandle(file_, false, false);
    return c != InvalidFileHandle && LockFileRegion(c, 7, 1);
  });
  ASSERT_TRUE(child.ok());
  EXPECT_FALSE(LockFileRegion(a_, 0, 100));
  EXPECT_EQ(LastOSError(), ERROR_LOCK_VIOLATION);
  child.Release();
  EXPECT_TRUE(LockFileRegion(a_, 0, 100));  // the child's exit released its lock
}

TEST_F(OSLocks, ClosingAnotherDescriptorReleasesNothing) {
  ASSERT_TRUE(LockFileRegion(a_, 500, 1));
  ASSERT_TRUE(LockFileRegion(b_, 600, 1));
  ASSERT_TRUE(CloseFileHandle(b_));  // its own lock goes, a's stays
  b_ = InvalidFileHandle;
  int raw = open(file_.c_str(), O_RDONLY);  // a plain descriptor of the same file
  ASSERT_GE(raw, 0);
  close(raw);
  EXPECT_FALSE(OtherProcessCanLock(file_, 500, 1));
  EXPECT_TRUE(OtherProcessCanLock(file_, 600, 1));
  TVARNEXFileHandle c = OpenFileHandle(file_, false, false);
  EXPECT_FALSE(LockFileRegion(c, 500, 1));
  EXPECT_TRUE(LockFileRegion(c, 600, 1));
  CloseFileHandle(c);
}

TEST_F(OSLocks, HighestOffsets) {
  // The engine's ranges lie right under 2^63: the lock-file range ends at 2^63 - 2, record 1
  // is the byte 2^63 - 2, a whole-table lock covers 10^9 bytes below 2^63 - 1.
  struct Case { std::uint64_t offset, length; bool valid; } cases[] = {
      {kTop, 1, true},
      {kTop - 65535, 65535, true},
      {kTop - 1000000000, 1000000000, true},
      {kTop, 2, false},                   // would end beyond 2^63 - 1
      {kTop + 1, 1, false},
      {~std::uint64_t{0}, 1, false},
      {10, 0, false},                     // empty range
      {ShareModeLockByte - 5, 10, false}, // covers the share-mode byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    EXPECT_EQ(LockFileRegion(a_, c.offset, c.length), c.valid);
    if (!c.valid) {
      EXPECT_EQ(LastOSError(), ERROR_INVALID_PARAMETER);
      continue;
    }
    EXPECT_FALSE(LockFileRegion(b_, c.offset + c.length - 1, 1));
    EXPECT_FALSE(OtherProcessCanLock(file_, c.offset + c.length - 1, 1));
    EXPECT_TRUE(UnlockFileRegion(a_, c.offset, c.length));
    EXPECT_TRUE(OtherProcessCanLock(file_, c.offset + c.length - 1, 1));
  }
}

TEST_F(OSLocks, ReadOnlyFilesStillLock) {
  TempFolder dir;
  std::string ro = dir / "ro.dat";
  WriteFile(ro, "");
  chmod(ro.c_str(), 0444);
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  TVARNEXFileHandle h = OpenFileHandle(ro, true, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(OpenFileHandle(ro, false, false), InvalidFileHandle);  // no write access
  EXPECT_TRUE(LockFileRegion(h, 1, 1));
  CloseFileHandle(h);
}

}  // namespace
}  // namespace varnex
