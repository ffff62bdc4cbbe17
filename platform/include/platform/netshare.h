// The shares of this computer as the network management call NetShareEnum (level 2) gives
// them, answered from Samba's configuration when Samba is installed (/usr/sbin/smbd present):
// the sections of /etc/samba/smb.conf other than [global] and the usershare files of
// /var/lib/samba/usershares. Without Samba there is no server to ask: ERROR_NOT_SUPPORTED.
// Files are read below the fixture root (platform/fsroot.h).
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

inline constexpr DWORD NERR_Success = 0;

inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_NOT_SUPPORTED_NET = 50;

inline constexpr DWORD STYPE_DISKTREE = 0, STYPE_PRINTQ = 1, STYPE_DEVICE = 2, STYPE_IPC = 3;

// SHARE_INFO_2. Samba runs with user-level security, so the share-level permissions are 0
// and there is no share password.
struct SHARE_INFO_2 {
  std::string shi2_netname;
  DWORD shi2_type = STYPE_DISKTREE;
  std::string shi2_remark;
  DWORD shi2_permissions = 0;
  DWORD shi2_max_uses = 0xFFFFFFFFu;  // "max connections" 0 or unset: no limit
  DWORD shi2_current_uses = 0;
  std::string shi2_path;
  std::string shi2_passwd;
};

// Every share in one answer (the preferred length is "all"): NERR_Success with the entries
// and *resume_handle set to 0. server: empty, "\\.", or this computer's name with or without
// the leading "\\"; any other server gives ERROR_BAD_NETPATH.
DWORD NetShareEnum(const std::string& server, std::vector<SHARE_INFO_2>* entries,
                   DWORD* resume_handle);

// Parses smb.conf text (sections, "key = value", ";" and "#" comments, "\" continuation
// lines; later keys win) into the shares it defines; disabled ("available = no") sections
// are left out. Share parameters set in [global] are the defaults of every share.
std::vector<SHARE_INFO_2> ParseSambaShares(const std::string& text);

}  // namespace platform
