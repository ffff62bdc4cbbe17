// Accounts and process identities: the administrator test, user and group names of ids, the
// identity of a running process from /proc/<pid>/status. Linux accounts have no SIDs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// True when the effective user id is 0 (the counterpart of an elevated administrator).
bool IsEffectiveRoot();

// Name and home folder of the effective user (getpwuid_r). NotFound when the id has no entry.
Status CurrentUser(std::string* name, std::string* home);
// Name of a user or group id; NotFound when the id has no entry.
Status UserNameOfUid(uint32_t uid, std::string* name);
Status GroupNameOfGid(uint32_t gid, std::string* name);
// Id and home folder of a user name; NotFound when there is no such user.
Status UidOfUserName(std::string_view name, uint32_t* uid);
Status HomeOfUserName(std::string_view name, std::string* home);

// The identity lines of /proc/<pid>/status.
struct ProcessIdentity {
  uint32_t real_uid = 0, effective_uid = 0;
  uint32_t real_gid = 0, effective_gid = 0;
  std::vector<uint32_t> groups;  // supplementary groups
  uint64_t cap_effective = 0;    // CapEff bit mask
};
Status ParseProcessStatus(std::string_view text, ProcessIdentity* id);
// pid 0 means the calling process (/proc/self). Below the fixture root.
Status ReadProcessIdentity(uint32_t pid, ProcessIdentity* id);

// Names of the capabilities set in a CapEff mask ("CAP_CHOWN", ...), lowest bit first;
// unnamed bits as "CAP_<n>".
std::vector<std::string> CapabilityNames(uint64_t mask);

}  // namespace platform
