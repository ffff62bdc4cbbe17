// TInfoFm's texts: caption "Info", the group "Trivok SysInfo" with the version, the maker's
// contact lines and the link to the maker's web site (settings of the deployment).
#pragma once

namespace client::views {

inline constexpr const char* kInfoCaption = "Info";
inline constexpr const char* kInfoGroup = "Trivok SysInfo";
inline constexpr const char* kInfoVersion = "Malvorns Trivok 5.5";
inline constexpr const char* kInfoContact = "Malvorn Software\nTrivok Inventar\nSupport: " "https://www.malvorn.de";

}  // namespace client::views
