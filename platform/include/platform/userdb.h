// The local account database (the counterpart of the local SAM): the passwd, group and shadow
// files and the lastlog file, read directly below the fixture root (never through NSS, so
// directory services are not enumerated). Accounts are never changed here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

struct LocalUser {
  std::string name;
  uint32_t uid = 0, gid = 0;
  std::string gecos, home, shell;
};
struct LocalGroup {
  std::string name;
  uint32_t gid = 0;
  std::vector<std::string> members;
};
// Status and expiry of a shadow entry; the password hash is never kept.
struct ShadowStatus {
  std::string name;
  bool locked = false;        // the password field starts with "!" or "*"
  int64_t expire_day = -1;    // days since 1970-01-01; -1 never
};

// /etc/passwd and /etc/group in file order. NotFound when the file is missing.
Status ListLocalUsers(std::vector<LocalUser>* out);
Status ListLocalGroups(std::vector<LocalGroup>* out);
// /etc/shadow; AccessDenied unless the caller may read it (root).
Status ListShadowStatus(std::vector<ShadowStatus>* out);
// The last login time of a user id from /var/log/lastlog (seconds since 1970); 0 when the
// user never logged in; NotFound when the file is missing.
Status ReadLastLogTime(uint32_t uid, int64_t* seconds);

}  // namespace platform
