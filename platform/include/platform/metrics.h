// GetSystemMetrics for the indexes the collectors ask.
//   SM_REMOTESESSION  1 when the calling process belongs to a remote logon session (logind
//                     REMOTE=yes, or a utmp login from another host), else 0
//   every other index 0 (no Windows edition, tablet or media-center facts here)
#pragma once

namespace platform {

inline constexpr int SM_TABLETPC = 86;
inline constexpr int SM_MEDIACENTER = 87;
inline constexpr int SM_STARTER = 88;
inline constexpr int SM_SERVERR2 = 89;
inline constexpr int SM_REMOTESESSION = 0x1000;

int GetSystemMetrics(int index);

}  // namespace platform
