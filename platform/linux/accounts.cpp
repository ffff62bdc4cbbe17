/*
 * Answers who an account or a process is, from two sources. Names, homes and ids come from the C
 * library's reentrant passwd and group calls, all made through LookUp; a process's ids, groups and
 * capabilities come from its /proc status file, which ReadProcessIdentity reads and
 * ParseProcessStatus takes apart. A failed account lookup leaves its output empty or zero beside
 * the returned Status. CurrentUser alone keeps its answer between calls, in a memo that its
 * callers share.
 */
#include "platform/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "platform/fsroot.h"
#include "period_memo.h"
#include "text_lines.h"

namespace platform {
namespace {

// Runs a getpw*_r / getgr*_r call with a growing buffer.
template <typename Entry, typename Call>
Status LookUp(Call call, Entry* entry, std::vector<char>* buf, const std::string& what) {
  // The strings of the entry point into buf, so the caller must keep buf alive and unchanged for
  // as long as it reads the entry.
  buf->resize(1024);
  for (;;) {
    Entry* result = nullptr;
    int rc = call(entry, buf->data(), buf->size(), &result);
    // Doubling goes from 1024 bytes to at most 1 MiB; ERANGE at that size is returned as an error,
    // which bounds the loop.
    if (rc == ERANGE && buf->size() < (1u << 20)) {
      buf->resize(buf->size() * 2);
      continue;
    }
    if (rc != 0) return Status::FromErrno(rc, what);
    // These calls report a missing entry as return code 0 with a null result, so it needs its own
    // check.
    if (!result) return Status::NotFound(what + ": no such entry");
    return Status::OK();
  }
}

// Reads blank-separated decimal numbers up to the first text that is none or does not fit 32 bits,
// keeping those before it: "4 24 x 27" gives 4 and 24.
std::vector<uint32_t> Numbers(std::string_view s) {
  std::vector<uint32_t> out;
  const char* p = s.data();
  const char* end = s.data() + s.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    uint32_t v = 0;
    auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc()) break;
    out.push_back(v);
    p = r.ptr;
  }
  return out;
}

Status PasswdOfUid(uid_t uid, struct passwd* pw, std::vector<char>* buf) {
  return LookUp<struct passwd>(
      [uid](struct passwd* e, char* b, size_t n, struct passwd** r) {
        return getpwuid_r(uid, e, b, n, r);
      },
      pw, buf, "getpwuid_r " + std::to_string(uid));
}

}  // namespace

bool IsEffectiveRoot() { return geteuid() == 0; }

Status CurrentUser(std::string* name, std::string* home) {
  struct Entry {
    uid_t uid = 0;
    std::string name, home;
  };
  // Every collector asks as it is made: the account file is read once per check period.
  static internal::PeriodMemo<Entry> memo;
  const uid_t uid = geteuid();
  Entry e;
  auto look_up = [uid](Entry* out) {
    // The uid is stored with the names so that an entry made for another user is noticed: filled
    // as 1000 and asked as 0, the uids differ and the lookup runs again past the memo.
    out->uid = uid;
    struct passwd pw {};
    std::vector<char> buf;
    Status s = PasswdOfUid(uid, &pw, &buf);
    if (!s.ok()) return s;
    out->name = pw.pw_name ? pw.pw_name : "";
    out->home = pw.pw_dir ? pw.pw_dir : "";
    return Status::OK();
  };
  Status s = memo.Get(&e, look_up);
  if (e.uid != uid) s = look_up(&e);  // the effective user changed within the period
  *name = s.ok() ? e.name : "";
  *home = s.ok() ? e.home : "";
  return s;
}

Status UserNameOfUid(uint32_t uid, std::string* name) {
  name->clear();
  struct passwd pw {};
  std::vector<char> buf;
  Status s = PasswdOfUid(uid, &pw, &buf);
  if (s.ok()) *name = pw.pw_name ? pw.pw_name : "";
  return s;
}

Status GroupNameOfGid(uint32_t gid, std::string* name) {
  name->clear();
  struct group gr {};
  std::vector<char> buf;
  Status s = LookUp<struct group>(
      [gid](struct group* e, char* b, size_t n, struct group** r) {
        return getgrgid_r(gid, e, b, n, r);
      },
      &gr, &buf, "getgrgid_r " + std::to_string(gid));
  if (s.ok()) *name = gr.gr_name ? gr.gr_name : "";
  return s;
}

namespace {
Status PasswdOfName(std::string_view name, struct passwd* pw, std::vector<char>* buf) {
  // getpwnam_r needs a terminating NUL, which a string_view does not promise.
  const std::string n(name);
  return LookUp<struct passwd>(
      [&n](struct passwd* e, char* b, size_t size, struct passwd** r) {
        return getpwnam_r(n.c_str(), e, b, size, r);
      },
      pw, buf, "getpwnam_r " + n);
}
}  // namespace

Status UidOfUserName(std::string_view name, uint32_t* uid) {
  *uid = 0;
  struct passwd pw {};
  std::vector<char> buf;
  Status s = PasswdOfName(name, &pw, &buf);
  if (s.ok()) *uid = pw.pw_uid;
  return s;
}

Status HomeOfUserName(std::string_view name, std::string* home) {
  home->clear();
  struct passwd pw {};
  std::vector<char> buf;
  Status s = PasswdOfName(name, &pw, &buf);
  if (s.ok()) *home = pw.pw_dir ? pw.pw_dir : "";
  return s;
}

Status ParseProcessStatus(std::string_view text, ProcessIdentity* id) {
  *id = ProcessIdentity();
  bool have_uid = false;
  internal::ForEachKeyValue(text, ':', [&](std::string_view key, std::string_view rest) {
    if (key == "Uid" || key == "Gid") {
      std::vector<uint32_t> v = Numbers(rest);
      // The first two numbers are the real and the effective id: "1000 0 0 0" is user 1000 running
      // as root. A shorter line is ignored, so a short Uid line ends in InvalidArgument below.
      if (v.size() < 2) return;
      if (key == "Uid") {
        id->real_uid = v[0], id->effective_uid = v[1];
        have_uid = true;
      } else {
        id->real_gid = v[0], id->effective_gid = v[1];
      }
    } else if (key == "Groups") {
      id->groups = Numbers(rest);
    } else if (key == "CapEff") {
      // The mask is hexadecimal without a "0x" prefix; text that is no number leaves the field as
      // it was.
      std::from_chars(rest.data(), rest.data() + rest.size(), id->cap_effective, 16);
    }
  });
  if (!have_uid) return Status::InvalidArgument("process status holds no Uid line");
  return Status::OK();
}

Status ReadProcessIdentity(uint32_t pid, ProcessIdentity* id) {
  const std::string path = pid == 0 ? "/proc/self/status" : "/proc/" + std::to_string(pid) + "/status";
  std::string text;
  Status s = ReadRootedFile(path, &text);
  if (!s.ok()) {
    *id = ProcessIdentity();
    return s;
  }
  return ParseProcessStatus(text, id);
}

std::vector<std::string> CapabilityNames(uint64_t mask) {
  // The index in this table is the capability's bit number, so the order must stay and new names
  // go at the end. Mask 0x2001 has bits 0 and 13: CAP_CHOWN and CAP_NET_RAW. A bit past the table
  // is named by its number, as "CAP_41".
  static const char* const kNames[] = {
      "CAP_CHOWN", "CAP_DAC_OVERRIDE", "CAP_DAC_READ_SEARCH", "CAP_FOWNER", "CAP_FSETID",
      "CAP_KILL", "CAP_SETGID", "CAP_SETUID", "CAP_SETPCAP", "CAP_LINUX_IMMUTABLE",
      "CAP_NET_BIND_SERVICE", "CAP_NET_BROADCAST", "CAP_NET_ADMIN", "CAP_NET_RAW",
      "CAP_IPC_LOCK", "CAP_IPC_OWNER", "CAP_SYS_MODULE", "CAP_SYS_RAWIO", "CAP_SYS_CHROOT",
      "CAP_SYS_PTRACE", "CAP_SYS_PACCT", "CAP_SYS_ADMIN", "CAP_SYS_BOOT", "CAP_SYS_NICE",
      "CAP_SYS_RESOURCE", "CAP_SYS_TIME", "CAP_SYS_TTY_CONFIG", "CAP_MKNOD", "CAP_LEASE",
      "CAP_AUDIT_WRITE", "CAP_AUDIT_CONTROL", "CAP_SETFCAP", "CAP_MAC_OVERRIDE",
      "CAP_MAC_ADMIN", "CAP_SYSLOG", "CAP_WAKE_ALARM", "CAP_BLOCK_SUSPEND", "CAP_AUDIT_READ",
      "CAP_PERFMON", "CAP_BPF", "CAP_CHECKPOINT_RESTORE"};
  std::vector<std::string> out;
  for (unsigned bit = 0; bit < 64; ++bit) {
    if (!(mask & (uint64_t{1} << bit))) continue;
    out.push_back(bit < std::size(kNames) ? kNames[bit] : "CAP_" + std::to_string(bit));
  }
  return out;
}

}  // namespace platform
