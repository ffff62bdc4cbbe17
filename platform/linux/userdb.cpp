#include "platform/userdb.h"

#include <grp.h>
#include <lastlog.h>
#include <pwd.h>
#include <shadow.h>
#include <stdio.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform/fsroot.h"

namespace platform {
namespace {

// A database file below the root, opened close-on-exec.
class DbFile {
 public:
  explicit DbFile(const char* abs_path) : path_(RootedPath(abs_path)) {
    f_ = fopen(path_.c_str(), "re");
    err_ = f_ ? 0 : errno;
  }
  ~DbFile() {
    if (f_) fclose(f_);
  }
  DbFile(const DbFile&) = delete;
  DbFile& operator=(const DbFile&) = delete;
  FILE* get() const { return f_; }
  Status status() const { return f_ ? Status::OK() : Status::FromErrno(err_, path_); }

 private:
  std::string path_;
  FILE* f_ = nullptr;
  int err_ = 0;
};

}  // namespace

Status ListLocalUsers(std::vector<LocalUser>* out) {
  out->clear();
  DbFile f("/etc/passwd");
  if (!f.get()) return f.status();
  while (struct passwd* pw = fgetpwent(f.get()))
    out->push_back({pw->pw_name ? pw->pw_name : "", static_cast<uint32_t>(pw->pw_uid),
                    static_cast<uint32_t>(pw->pw_gid), pw->pw_gecos ? pw->pw_gecos : "",
                    pw->pw_dir ? pw->pw_dir : "", pw->pw_shell ? pw->pw_shell : ""});
  return Status::OK();
}

Status ListLocalGroups(std::vector<LocalGroup>* out) {
  out->clear();
  DbFile f("/etc/group");
  if (!f.get()) return f.status();
  while (struct group* gr = fgetgrent(f.get())) {
    LocalGroup g;
    g.name = gr->gr_name ? gr->gr_name : "";
    g.gid = static_cast<uint32_t>(gr->gr_gid);
    for (char** m = gr->gr_mem; m && *m; ++m) g.members.emplace_back(*m);
    out->push_back(std::move(g));
  }
  return Status::OK();
}

Status ListShadowStatus(std::vector<ShadowStatus>* out) {
  out->clear();
  DbFile f("/etc/shadow");
  if (!f.get()) return f.status();
  while (struct spwd* sp = fgetspent(f.get())) {
    ShadowStatus s;
    s.name = sp->sp_namp ? sp->sp_namp : "";
    s.locked = sp->sp_pwdp && (sp->sp_pwdp[0] == '!' || sp->sp_pwdp[0] == '*');
    s.expire_day = sp->sp_expire >= 0 ? sp->sp_expire : -1;
    if (sp->sp_pwdp) explicit_bzero(sp->sp_pwdp, strlen(sp->sp_pwdp));
    out->push_back(std::move(s));
  }
  return Status::OK();
}

Status ReadLastLogTime(uint32_t uid, int64_t* seconds) {
  *seconds = 0;
  const std::string path = RootedPath("/var/log/lastlog");
  std::ifstream f(path, std::ios::binary);
  if (!f) return Status::FromErrno(errno ? errno : ENOENT, path);
  struct lastlog ll {};
  f.seekg(static_cast<std::streamoff>(uid) * static_cast<std::streamoff>(sizeof ll));
  if (f && f.read(reinterpret_cast<char*>(&ll), sizeof ll)) *seconds = ll.ll_time;
  return Status::OK();
}

}  // namespace platform
