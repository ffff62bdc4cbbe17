// Files and folders created, written, published and removed: the error kinds and messages,
// exclusive creation, exact modes, publishing without replacing, and nothing left behind.
#include "platform/filewrite.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "deadline.h"
#include "test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempTree;
using testing::WriteFileBytes;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets the umask for one scope, so modes are shown not to depend on it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

using Names = std::vector<std::string>;

TEST(FileWrite, FailuresTellTheKindAndNameThePath) {
  TempTree t;
  t.Write("file", "keep");
  t.Dir("folder");
  t.Dir("ro");
  t.Link("link", t.Abs("file"));
  ASSERT_EQ(chmod(t.Abs("ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);  // so that another user reaches ro/
  using Code = Status::Code;
  struct Case {
    const char* name;
    std::function<Status()> call;
    Code code;
    std::string message;  // how the message begins
    bool needs_non_root = false;  // root writes into read-only folders
  };
  const std::string missing = t.Abs("missing/x");
  const Case cases[] = {
      {"folder in a missing folder", [&] { return MakeFolder(missing, 0750); }, Code::kNotFound,
       "Cannot create folder \"" + missing + "\": "},
      {"folder over a file", [&] { return MakeFolder(t.Abs("file"), 0750); },
       Code::kAlreadyExists, "Cannot create folder \"" + t.Abs("file") + "\": File exists"},
      {"folder in a read-only folder", [&] { return MakeFolder(t.Abs("ro/x"), 0750); },
       Code::kAccessDenied, "Cannot create folder \"" + t.Abs("ro/x") + "\": ", true},
      {"folders through a file", [&] { return MakeFolders(t.Abs("file/a/b")); }, Code::kNotFound,
       "Cannot create folder \"" + t.Abs("file/a/b") + "\": "},
      {"folders in a read-only folder", [&] { return MakeFolders(t.Abs("ro/a/b")); },
       Code::kAccessDenied, "Cannot create folder \"" + t.Abs("ro/a/b") + "\": ", true},
      {"mode of a missing name", [&] { return SetMode(missing, 0600); }, Code::kNotFound,
       "Cannot change the mode of \"" + missing + "\": "},
      {"owner of a missing name", [&] { return SetOwner(missing, -1, -1); }, Code::kNotFound,
       "Cannot change the owner of \"" + missing + "\": "},
      {"delete a missing file", [&] { return RemoveFile(t.Abs("gone")); }, Code::kNotFound,
       "Cannot delete \"" + t.Abs("gone") + "\": "},
      {"delete a folder", [&] { return RemoveFile(t.Abs("folder")); }, Code::kIOError,
       "Cannot delete \"" + t.Abs("folder") + "\": "},
      {"create through a link", [&] { return CreateFileIfMissing(t.Abs("link"), 0640); },
       Code::kIOError, "Cannot create file \"" + t.Abs("link") + "\": "},
      {"replace in a missing folder", [&] { return ReplaceFile(missing, "new", 0640); },
       Code::kNotFound, "Cannot create file \"" + missing + "\": "},
      {"replace in a read-only folder", [&] { return ReplaceFile(t.Abs("ro/x"), "new", 0640); },
       Code::kAccessDenied, "Cannot create file \"" + t.Abs("ro/x") + "\": ", true},
      {"replace a folder", [&] { return ReplaceFile(t.Abs("folder"), "new", 0640); },
       Code::kIOError, "Cannot create file \"" + t.Abs("folder") + "\": "},
  };
  auto told = [](const Case& c, const Status& s) {
    return s.code() == c.code && s.message().rfind(c.message, 0) == 0;
  };
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    if (c.needs_non_root && root) continue;
    const Status s = c.call();
    EXPECT_TRUE(told(c, s)) << c.name << ": " << s.message();
  }
  if (root) {
    // The read-only cases as an ordinary user: a child that gives up root first.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int wrong = 0;
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      for (const Case& c : cases)
        if (c.needs_non_root && !told(c, c.call())) ++wrong;
      _exit(wrong);
    }
    EXPECT_TRUE(testing::ChildExitsWith(pid, 0)) << "read-only cases as user 65534";
  }
  // Nothing was changed or left behind by the failures.
  EXPECT_EQ(t.Names(), (Names{"file", "folder", "link", "ro"}));
  EXPECT_EQ(ReadFileBytes(t.Abs("file")), "keep");
  EXPECT_TRUE(testing::FolderNames(t.Abs("folder")).empty());
  EXPECT_TRUE(testing::FolderNames(t.Abs("ro")).empty());
}

TEST(FileWrite, PathCallsDoWhatTheySay) {
  TempTree t;
  ScopedUmask mask(022);
  ASSERT_TRUE(MakeFolder(t.Abs("a"), 0750).ok());
  EXPECT_EQ(ModeOf(t.Abs("a")), 0750u);
  ASSERT_TRUE(MakeFolders(t.Abs("a/b/c")).ok());
  EXPECT_TRUE(MakeFolders(t.Abs("a/b/c")).ok()) << "a folder already there is fine";
  ASSERT_TRUE(SetMode(t.Abs("a/b"), 0700).ok());
  EXPECT_EQ(ModeOf(t.Abs("a/b")), 0700u);

  t.Write("a/b/c/file", "keep");
  ASSERT_TRUE(CreateFileIfMissing(t.Abs("a/b/c/file"), 0600).ok());
  EXPECT_EQ(ReadFileBytes(t.Abs("a/b/c/file")), "keep") << "an existing file is left alone";
  ASSERT_TRUE(CreateFileIfMissing(t.Abs("a/log"), 0640).ok());
  EXPECT_EQ(ModeOf(t.Abs("a/log")), 0640u);
  EXPECT_EQ(ReadFileBytes(t.Abs("a/log")), "");

  // A link is changed itself, never what it points to.
  t.Link("a/link", t.Abs("a/log"));
  ASSERT_TRUE(SetOwner(t.Abs("a/link"), geteuid(), getegid()).ok());
  ASSERT_TRUE(RemoveFile(t.Abs("a/link")).ok());
  EXPECT_TRUE(fs::exists(t.Abs("a/log")));

  std::string unique;
  ASSERT_TRUE(MakeUniqueFolder(t.Abs("u-"), &unique).ok());
  EXPECT_EQ(unique.rfind(t.Abs("u-"), 0), 0u);
  EXPECT_EQ(unique.size(), t.Abs("u-").size() + 6);
  EXPECT_EQ(ModeOf(unique), 0700u);

  // The tree goes with all it holds, links removed but not followed.
  t.Link("a/b/outside", t.Abs("outside"));
  t.Write("outside/x", "x");
  ASSERT_TRUE(RemoveTree(t.Abs("a")).ok());
  EXPECT_TRUE(RemoveTree(t.Abs("a")).ok()) << "nothing there is fine";
  EXPECT_EQ(ReadFileBytes(t.Abs("outside/x")), "x");
  EXPECT_EQ(t.Names(), (Names{"outside", unique.substr(t.path().size() + 1)}));
}

TEST(FileWrite, ReplaceFileWritesWholeFilesWithTheExactMode) {
  TempTree t;
  ScopedUmask mask(077);  // the mode asked for holds whatever the umask
  const std::string path = t.Abs("PC1.scan");
  ASSERT_TRUE(ReplaceFile(path, "first", 0640).ok());
  EXPECT_EQ(ReadFileBytes(path), "first");
  EXPECT_EQ(ModeOf(path), 0640u);
  ASSERT_TRUE(ReplaceFile(path, std::string(100000, 'x'), 0600).ok());
  EXPECT_EQ(ReadFileBytes(path), std::string(100000, 'x'));
  EXPECT_EQ(ModeOf(path), 0600u);

  // A planted link is replaced by the file, and its target is left as it was.
  t.Write("victim", "keep");
  t.Link("planted", t.Abs("victim"));
  ASSERT_TRUE(ReplaceFile(t.Abs("planted"), "new", 0640).ok());
  EXPECT_EQ(ReadFileBytes(t.Abs("victim")), "keep");
  EXPECT_EQ(ReadFileBytes(t.Abs("planted")), "new");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.Abs("planted"))));
  EXPECT_EQ(t.Names(), (Names{"PC1.scan", "planted", "victim"}));
}

TEST(FileWrite, AFailingReplaceKeepsTheOldFileAndLeavesNoTemporary) {
  TempTree t;
  const std::string path = t.Write("settings", "old");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    const Status s = ReplaceFile(path, std::string(4096, 'n'), 0600);
    const bool told = s.message().rfind("Cannot write file \"" + path + "\": ", 0) == 0;
    _exit(!s.ok() && told ? 0 : 1);
  }
  EXPECT_TRUE(testing::ChildExitsWith(pid, 0));
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_EQ(t.Names(), Names{"settings"});
}

TEST(FileWrite, NewFilesAreExclusiveAndGoUnlessPublished) {
  TempTree t;
  ScopedUmask mask(077);
  t.Write("taken", "keep");
  t.Write("victim", "keep");
  t.Link("planted", t.Abs("victim"));
  Folder dir;
  ASSERT_TRUE(Folder::Open(t.path(), &dir).ok());

  // A name already there, file or link, is never opened.
  for (const char* name : {"taken", "planted"}) {
    NewFile f;
    const Status s = NewFile::Create(dir, name, 0640, &f);
    EXPECT_TRUE(s.IsAlreadyExists()) << name << ": " << s.message();
    EXPECT_EQ(s.message().rfind("Cannot create file \"" + t.Abs(name) + "\": ", 0), 0u)
        << s.message();
    EXPECT_FALSE(f.is_open());
  }
  EXPECT_EQ(ReadFileBytes(t.Abs("victim")), "keep");

  {
    NewFile f;
    ASSERT_TRUE(NewFile::Create(dir, ".a.part", 0640, &f).ok());
    EXPECT_EQ(ModeOf(t.Abs(".a.part")), 0640u);
    ASSERT_TRUE(f.SetGroup(getegid()).ok());
    ASSERT_TRUE(f.Write("scan ").ok());
    ASSERT_TRUE(f.Write("data").ok());
    ASSERT_TRUE(f.Sync().ok());
    const Status taken = f.LinkAs("taken");
    EXPECT_TRUE(taken.IsAlreadyExists()) << taken.message();
    ASSERT_TRUE(f.LinkAs("a.scan").ok());
    NewFile moved = std::move(f);  // the name moves along and goes with the new owner
    EXPECT_EQ(moved.name(), ".a.part");
    EXPECT_TRUE(f.name().empty());
  }
  EXPECT_EQ(ReadFileBytes(t.Abs("a.scan")), "scan data");
  EXPECT_EQ(ReadFileBytes(t.Abs("taken")), "keep");

  {
    NewFile f;
    ASSERT_TRUE(NewFile::Create(dir, "kept", 0600, &f).ok());
    ASSERT_TRUE(f.Write("k").ok());
    ASSERT_TRUE(f.Close().ok());
    f.Release();
    NewFile dropped;
    ASSERT_TRUE(NewFile::Create(dir, "dropped", 0600, &dropped).ok());
  }
  EXPECT_EQ(ReadFileBytes(t.Abs("kept")), "k");
  EXPECT_EQ(t.Names(), (Names{"a.scan", "kept", "planted", "taken", "victim"}));
}

TEST(FileWrite, AnOpenFolderStaysTheSameFolder) {
  TempTree t;
  t.Dir("Scans");
  t.Write("Scans/a.scan", "a");
  t.Write("Scans/b.scan", "b");
  t.Dir("elsewhere");
  Folder scans;
  ASSERT_TRUE(Folder::Open(t.Abs("Scans"), &scans).ok());
  EXPECT_EQ(scans.PathOf("a.scan"), t.Abs("Scans/a.scan"));

  ASSERT_TRUE(scans.MakeFolder("Rejected", 0700).ok());
  EXPECT_TRUE(scans.MakeFolder("Rejected", 0700).IsAlreadyExists());
  ASSERT_TRUE(scans.SetMode("Rejected", 0750).ok());
  EXPECT_EQ(ModeOf(t.Abs("Scans/Rejected")), 0750u);
  Folder rejected;
  ASSERT_TRUE(scans.OpenFolder("Rejected", &rejected).ok());

  // Moves never replace; a taken target leaves both files as they were.
  ASSERT_TRUE(scans.MoveNoReplace("a.scan", rejected, "a.scan").ok());
  t.Write("Scans/a.scan", "a2");
  const Status taken = scans.MoveNoReplace("a.scan", rejected, "a.scan");
  EXPECT_TRUE(taken.IsAlreadyExists()) << taken.message();
  EXPECT_EQ(taken.message().rfind("Cannot move \"" + t.Abs("Scans/a.scan") + "\" to \"" +
                                      t.Abs("Scans/Rejected/a.scan") + "\": ",
                                  0),
            0u)
      << taken.message();
  EXPECT_EQ(ReadFileBytes(t.Abs("Scans/a.scan")), "a2");
  EXPECT_EQ(ReadFileBytes(t.Abs("Scans/Rejected/a.scan")), "a");
  EXPECT_TRUE(scans.MoveNoReplace("gone.scan", rejected, "gone.scan").IsNotFound());

  // A link in place of a folder is refused.
  ASSERT_EQ(symlink(t.Abs("elsewhere").c_str(), t.Abs("Scans/Linked").c_str()), 0);
  Folder linked;
  EXPECT_FALSE(scans.OpenFolder("Linked", &linked).ok());
  EXPECT_FALSE(linked.is_open());
  EXPECT_FALSE(Folder::OpenNoLink(t.Abs("Scans/Linked"), &linked).ok());
  EXPECT_TRUE(Folder::Open(t.Abs("Scans/Linked"), &linked).ok());

  // Renamed away, and another folder put under its old path: the calls still act on it.
  ASSERT_EQ(rename(t.Abs("Scans").c_str(), t.Abs("Moved").c_str()), 0);
  t.Dir("Scans");
  ASSERT_TRUE(scans.Remove("b.scan").ok());
  EXPECT_TRUE(scans.Remove("b.scan").IsNotFound());
  ASSERT_TRUE(scans.SetOwnMode(0700).ok());
  EXPECT_EQ(ModeOf(t.Abs("Moved")), 0700u);
  EXPECT_TRUE(scans.Sync().ok());
  EXPECT_EQ(testing::FolderNames(t.Abs("Moved")), (Names{"Linked", "Rejected", "a.scan"}));
  EXPECT_TRUE(testing::FolderNames(t.Abs("Scans")).empty());
}

}  // namespace
}  // namespace platform
