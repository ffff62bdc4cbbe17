// Creating, writing, publishing and removing files and folders: the one place the programs
// create, write, sync, rename, unlink, mkdir and chmod.
//
// Every error carries the path and the system's text: "Cannot <what> \"<path>\": <reason>".
// A missing name (or folder on the way) is NotFound, a name already taken AlreadyExists,
// missing rights AccessDenied, anything else IOError (Status::FromErrno).
//
// Two ways to name things:
//   - by path (the free functions below), resolved afresh at each call;
//   - inside a Folder held open, so that a series of calls (create, link, move, remove) acts
//     on one and the same folder even when its path is renamed or replaced meanwhile.
//
//   Folder dir;  Status s = Folder::Open("/srv/Scans", &dir);
//   NewFile f;   s = NewFile::Create(dir, ".a.scan.part", 0640, &f);
//   s = f.Write(bytes);  s = f.Sync();  s = f.LinkAs("a.scan");   // never replaces
//   f.Discard();                                              // the temporary name goes
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// An open folder. Move-only; closed by its destructor. Not thread-safe for changes of the
// object itself; its calls may run from several threads at once.
class Folder {
 public:
  Folder() = default;
  ~Folder() { Close(); }
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder at path (links on the way are followed). On failure *out is closed.
  static Status Open(const std::string& path, Folder* out);
  // The same, but a link as the last component is refused instead of followed.
  static Status OpenNoLink(const std::string& path, Folder* out);
  // Opens the folder `name` of this one; a link there is refused.
  Status OpenFolder(const std::string& name, Folder* out) const;

  // Creates the folder `name` with mode (less the umask). AlreadyExists when the name is
  // taken, by a folder or anything else.
  Status MakeFolder(const std::string& name, mode_t mode) const;
  // Sets the mode of `name` (a link there is followed, as chmod does).
  Status SetMode(const std::string& name, mode_t mode) const;
  // Sets the mode of this folder itself.
  Status SetOwnMode(mode_t mode) const;
  // Removes the file (or link) `name`; NotFound when it is not there. Folders are refused.
  Status Remove(const std::string& name) const;
  // Moves `name` to `target` in the folder `to` (this one or another on the same file
  // system), never replacing: AlreadyExists when target is taken, and then nothing moved.
  // Where the file system has no such rename, a second link and the removal of the first.
  Status MoveNoReplace(const std::string& name, const Folder& to,
                       const std::string& target) const;
  // Makes the folder's entries (new names, renames, removals) durable.
  Status Sync() const;

  bool is_open() const { return fd_ >= 0; }
  // The descriptor, for reads (stat, listing) the caller makes itself; -1 when closed.
  int fd() const { return fd_; }
  // The path it was opened under (for messages).
  const std::string& path() const { return path_; }
  // path()/name, for messages.
  std::string PathOf(std::string_view name) const;
  void Close();

 private:
  static Status OpenAt(int dir, const std::string& name, const std::string& shown, int flags,
                       Folder* out);
  int fd_ = -1;
  std::string path_;
};

// A file this object created exclusively and is writing. Unless Release()d, its name is
// removed again by Discard() or the destructor; a file published by LinkAs keeps its
// second name. Move-only.
// REQUIRES: the Folder it was created in stays open while this object holds a name.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { Discard(); }
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates `name` in dir for writing: exclusively (AlreadyExists when the name is taken; a
  // link there is never followed), close-on-exec, with exactly mode (the umask does not
  // apply). On failure nothing is left behind and *out holds no file.
  static Status Create(const Folder& dir, const std::string& name, mode_t mode, NewFile* out);
  // Creates a file of a fresh name "<prefix>XXXXXX" (six random characters; prefix is a path),
  // as Create does; the name is name(). Messages name `shown` when given (the final name of a
  // temporary file), else the file's own name.
  static Status CreateUnique(const std::string& prefix, mode_t mode, NewFile* out,
                             std::string_view shown = {});

  // Gives the file the group (the owner stays).
  Status SetGroup(gid_t group);
  // Writes all of data at the current end.
  Status Write(std::string_view data);
  // Makes the data durable (fsync).
  Status Sync();
  // Closes the descriptor; reports the close's error. The name stays until Discard.
  Status Close();
  // Gives the file the name target in its folder as well, never replacing: AlreadyExists
  // when target is taken. The name it was created under stays until Discard.
  Status LinkAs(const std::string& target);
  // Renames the file over target in its folder (an existing target is replaced at once);
  // afterwards this object holds no name, so Discard removes nothing.
  Status RenameOver(const std::string& target);
  // Closes (when open) and removes the name it was created under (unless released).
  void Discard();
  // Keeps the file: neither Discard nor the destructor removes it.
  void Release() { name_.clear(); }

  bool is_open() const { return fd_ >= 0; }
  // The name it was created under (a path for CreateUnique); empty once released.
  const std::string& name() const { return name_; }

 private:
  std::string Shown(std::string_view name) const;
  int dir_fd_ = -1;       // the folder's descriptor, or AT_FDCWD for a path
  std::string dir_path_;  // for messages
  std::string label_;     // the name messages show
  int fd_ = -1;
  std::string name_;
};

// ---- By path ----

// Creates the folder with mode (less the umask); AlreadyExists when the name is taken.
Status MakeFolder(const std::string& path, mode_t mode);
// Creates the folder and the missing ones above it (mode 0777 less the umask); OK when it is
// a folder already. A name on the way that is no folder: NotFound (not a directory).
Status MakeFolders(const std::string& path);
// Creates a folder of a fresh name "<prefix>XXXXXX", mode 0700; its path goes to *path.
Status MakeUniqueFolder(const std::string& prefix, std::string* path);
// Sets the mode (a link is followed, as chmod does).
Status SetMode(const std::string& path, mode_t mode);
// Sets owner and group; -1 keeps one. A link is changed itself, never what it points to.
Status SetOwner(const std::string& path, uid_t owner, gid_t group);
// Removes the file (or link); NotFound when it is not there.
Status RemoveFile(const std::string& path);
// Removes the file or the folder with all it holds; links are removed, never followed. OK
// when nothing is there.
Status RemoveTree(const std::string& path);
// Creates an empty file with mode (less the umask) when the name is free; an existing file is
// left as it is. A link as the last component is refused.
Status CreateFileIfMissing(const std::string& path, mode_t mode);
// Replaces the file at path as a whole: data goes to a temporary file created exclusively
// beside it (exactly mode), is synced and renamed over path, and the folder is synced. path
// holds the old content or the whole new one, never part; a link at path is replaced, not
// followed. On failure the temporary file is removed. Messages name path: creating and
// renaming fail with "Cannot create file", writing and syncing with "Cannot write file".
Status ReplaceFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace platform
