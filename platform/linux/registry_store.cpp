// The store of the registry: one text file per root key, or a fixture tree in memory.
#include "registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fsroot.h"

namespace platform::reg {
namespace {

constexpr const char* kStoreFile = "registry.txt";
constexpr const char* kLockFile = "registry.lock";

// mkdir -p with mode 0700 for the folders it creates.
bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// True when dir exists and can be written, or could be created.
bool CanWriteDir(std::string dir) {
  while (!dir.empty()) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) == 0;
    if (errno != ENOENT) return false;
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) return false;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  return false;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---- FileHive ----

FileHive::FileHive(HKEY root, std::string dir)
    : root_(root), dir_(std::move(dir)), path_(dir_ + "/" + kStoreFile) {}

void FileHive::Refresh() {
  const bool due = FileCheckDue(&checked_);
  if (loaded_ && !due) return;
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    tree_ = Node();
    loaded_ = true;
    corrupt_ = false;
    sig_ = {};
    return;
  }
  Signature sig{st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  if (loaded_ && sig == sig_) return;
  sig_ = sig;
  loaded_ = true;
  tree_ = Node();
  corrupt_ = false;
  std::string text;
  Status s = ReadWholeFile(path_, &text);
  if (!s.ok()) return;  // unreadable: nothing of it is visible
  Forest forest;
  if (!ParseRegistryText(text, &forest).ok()) {
    corrupt_ = true;
    return;
  }
  auto it = forest.find(root_);
  if (it != forest.end()) tree_ = std::move(it->second);
}

Node* FileHive::Root() {
  Refresh();
  return &tree_;
}

LONG FileHive::CheckWritable() {
  Refresh();
  if (corrupt_) return ERROR_BADDB;
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0 && access(path_.c_str(), W_OK) != 0) return ERROR_ACCESS_DENIED;
  return CanWriteDir(dir_) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG FileHive::Modify(const std::function<LONG(Node&)>& change) {
  if (!MakeDirs(dir_)) return ERROR_ACCESS_DENIED;
  int lock = open((dir_ + "/" + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  loaded_ = false;  // another process may have written since
  Refresh();
  LONG rc = corrupt_ ? ERROR_BADDB : ERROR_SUCCESS;
  Node copy;
  if (rc == ERROR_SUCCESS) {
    copy = tree_;
    rc = change(copy);
  }
  if (rc == ERROR_SUCCESS) rc = Save(copy);
  if (rc == ERROR_SUCCESS) {
    tree_ = std::move(copy);
    loaded_ = false;  // take the new file's signature on the next read
  }
  close(lock);
  return rc;
}

LONG FileHive::Save(const Node& tree) {
  std::string text = FormatRegistryText(root_, tree);
  std::string tmp = path_ + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return ERROR_CANTWRITE;
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(tmp.c_str(), path_.c_str()) != 0) {
    unlink(tmp.c_str());
    return ERROR_CANTWRITE;
  }
  int dfd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ERROR_SUCCESS;
}

// ---- MemoryHive ----

LONG MemoryHive::Modify(const std::function<LONG(Node&)>& change) {
  Node copy = tree_;
  LONG rc = change(copy);
  if (rc == ERROR_SUCCESS) tree_ = std::move(copy);
  return rc;
}

// ---- Default folders ----

std::string DefaultStoreDir(HKEY root) {
  if (const char* env = std::getenv("TRIVOK_REGISTRY_DIR"); env && *env)
    return std::string(env) + (root == HKEY_LOCAL_MACHINE ? "/machine" : "/user");
  if (root == HKEY_LOCAL_MACHINE) return "/var/lib/trivok";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return std::string(xdg) + "/trivok";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
      home = found->pw_dir;
  }
  if (home.empty()) return "";
  return home + "/.config/trivok";
}

}  // namespace platform::reg
