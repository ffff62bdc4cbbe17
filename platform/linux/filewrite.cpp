#include "platform/filewrite.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform {
namespace {

std::string Quoted(std::string_view what, std::string_view path) {
  std::string s(what);
  s += " \"";
  s += path;
  s += '"';
  return s;
}

Status Fail(int err, std::string_view what, std::string_view path) {
  return Status::FromErrno(err, Quoted(what, path));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Best effort: the folder's new entries reach the disk; a failure loses nothing written.
void SyncFolderOf(const std::string& path) {
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

}  // namespace

// ---- Folder ----

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void Folder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

std::string Folder::PathOf(std::string_view name) const {
  std::string p = path_;
  if (!p.empty() && p.back() != '/') p += '/';
  p += name;
  return p;
}

Status Folder::OpenAt(int dir, const std::string& name, const std::string& shown, int flags,
                      Folder* out) {
  out->Close();
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd < 0) return Fail(errno, "Cannot open folder", shown);
  out->fd_ = fd;
  out->path_ = shown;
  return Status::OK();
}

Status Folder::Open(const std::string& path, Folder* out) {
  return OpenAt(AT_FDCWD, path, path, 0, out);
}

Status Folder::OpenNoLink(const std::string& path, Folder* out) {
  return OpenAt(AT_FDCWD, path, path, O_NOFOLLOW, out);
}

Status Folder::OpenFolder(const std::string& name, Folder* out) const {
  return OpenAt(fd_, name, PathOf(name), O_NOFOLLOW, out);
}

Status Folder::MakeFolder(const std::string& name, mode_t mode) const {
  if (::mkdirat(fd_, name.c_str(), mode) != 0)
    return Fail(errno, "Cannot create folder", PathOf(name));
  return Status::OK();
}

Status Folder::SetMode(const std::string& name, mode_t mode) const {
  if (::fchmodat(fd_, name.c_str(), mode, 0) != 0)
    return Fail(errno, "Cannot change the mode of", PathOf(name));
  return Status::OK();
}

Status Folder::SetOwnMode(mode_t mode) const {
  if (::fchmod(fd_, mode) != 0) return Fail(errno, "Cannot change the mode of", path_);
  return Status::OK();
}

Status Folder::Remove(const std::string& name) const {
  if (::unlinkat(fd_, name.c_str(), 0) != 0) return Fail(errno, "Cannot delete", PathOf(name));
  return Status::OK();
}

Status Folder::MoveNoReplace(const std::string& name, const Folder& to,
                             const std::string& target) const {
  auto fail = [&](int err) {
    return Status::FromErrno(err, Quoted("Cannot move", PathOf(name)) + " to \"" +
                                      to.PathOf(target) + "\"");
  };
  if (::renameat2(fd_, name.c_str(), to.fd_, target.c_str(), RENAME_NOREPLACE) == 0)
    return Status::OK();
  if (errno != EINVAL && errno != ENOSYS) return fail(errno);
  // A file system without the flag: a second link, which never replaces, then the old one goes.
  if (::linkat(fd_, name.c_str(), to.fd_, target.c_str(), 0) != 0) return fail(errno);
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
    const int err = errno;
    ::unlinkat(to.fd_, target.c_str(), 0);
    return fail(err);
  }
  return Status::OK();
}

Status Folder::Sync() const {
  if (::fsync(fd_) != 0) return Fail(errno, "Cannot write folder", path_);
  return Status::OK();
}

// ---- NewFile ----

NewFile::NewFile(NewFile&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      dir_path_(std::move(other.dir_path_)),
      label_(std::move(other.label_)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::exchange(other.name_, {})) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    Discard();
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    dir_path_ = std::move(other.dir_path_);
    label_ = std::move(other.label_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::exchange(other.name_, {});
  }
  return *this;
}

std::string NewFile::Shown(std::string_view name) const {
  if (dir_fd_ == AT_FDCWD || dir_path_.empty()) return std::string(name);
  std::string p = dir_path_;
  if (p.back() != '/') p += '/';
  p += name;
  return p;
}

Status NewFile::Create(const Folder& dir, const std::string& name, mode_t mode, NewFile* out) {
  out->Discard();
  NewFile f;
  f.dir_fd_ = dir.fd();
  f.dir_path_ = dir.path();
  f.label_ = f.Shown(name);
  f.fd_ = ::openat(dir.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   mode);
  if (f.fd_ < 0) return Fail(errno, "Cannot create file", f.label_);
  f.name_ = name;
  if (::fchmod(f.fd_, mode) != 0) return Fail(errno, "Cannot create file", f.label_);
  *out = std::move(f);
  return Status::OK();
}

Status NewFile::CreateUnique(const std::string& prefix, mode_t mode, NewFile* out,
                             std::string_view shown) {
  out->Discard();
  NewFile f;
  f.dir_fd_ = AT_FDCWD;
  std::string name = prefix + "XXXXXX";
  f.label_ = shown.empty() ? name : std::string(shown);
  // mkostemp opens with O_CREAT | O_EXCL: a planted link or file is never followed.
  f.fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (f.fd_ < 0) return Fail(errno, "Cannot create file", f.label_);
  f.name_ = name;
  if (shown.empty()) f.label_ = name;
  if (::fchmod(f.fd_, mode) != 0) return Fail(errno, "Cannot create file", f.label_);
  *out = std::move(f);
  return Status::OK();
}

Status NewFile::SetGroup(gid_t group) {
  if (::fchown(fd_, static_cast<uid_t>(-1), group) != 0)
    return Fail(errno, "Cannot change the group of", label_);
  return Status::OK();
}

Status NewFile::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno, "Cannot write file", label_);
    }
    if (n == 0) return Fail(EIO, "Cannot write file", label_);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::OK();
}

Status NewFile::Sync() {
  if (::fsync(fd_) != 0) return Fail(errno, "Cannot write file", label_);
  return Status::OK();
}

Status NewFile::Close() {
  if (fd_ < 0) return Status::OK();
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return Fail(errno, "Cannot write file", label_);
  return Status::OK();
}

Status NewFile::LinkAs(const std::string& target) {
  if (::linkat(dir_fd_, name_.c_str(), dir_fd_, target.c_str(), 0) != 0)
    return Fail(errno, "Cannot create file", Shown(target));
  return Status::OK();
}

Status NewFile::RenameOver(const std::string& target) {
  if (::renameat(dir_fd_, name_.c_str(), dir_fd_, target.c_str()) != 0)
    return Fail(errno, "Cannot create file", Shown(target));
  name_.clear();
  return Status::OK();
}

void NewFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!name_.empty()) ::unlinkat(dir_fd_, name_.c_str(), 0);
  name_.clear();
}

// ---- By path ----

Status MakeFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return Fail(errno, "Cannot create folder", path);
  return Status::OK();
}

Status MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!ec) return Status::OK();
  return Status::FromErrno(ec.value(), Quoted("Cannot create folder", path));
}

Status MakeUniqueFolder(const std::string& prefix, std::string* path) {
  std::string name = prefix + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return Fail(errno, "Cannot create folder", name);
  *path = std::move(name);
  return Status::OK();
}

Status SetMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return Fail(errno, "Cannot change the mode of", path);
  return Status::OK();
}

Status SetOwner(const std::string& path, uid_t owner, gid_t group) {
  if (::fchownat(AT_FDCWD, path.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(errno, "Cannot change the owner of", path);
  return Status::OK();
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Fail(errno, "Cannot delete", path);
  return Status::OK();
}

Status RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Status::FromErrno(ec.value(), Quoted("Cannot delete", path));
  return Status::OK();
}

Status CreateFileIfMissing(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Fail(errno, "Cannot create file", path);
  ::close(fd);
  return Status::OK();
}

Status ReplaceFile(const std::string& path, std::string_view data, mode_t mode) {
  NewFile tmp;
  Status s = NewFile::CreateUnique(path + ".", mode, &tmp, path);
  if (s.ok()) s = tmp.Write(data);
  if (s.ok()) s = tmp.Sync();
  if (s.ok()) s = tmp.Close();
  if (s.ok()) s = tmp.RenameOver(path);
  if (!s.ok()) return s;  // tmp removes the temporary file
  // Make the new name durable as well; a failure here no longer loses the file.
  SyncFolderOf(path);
  return Status::OK();
}

}  // namespace platform
