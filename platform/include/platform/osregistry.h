// Read-only registry providers for the operating-system collectors, and the dial-up count.
//
//   HKEY_LOCAL_MACHINE SOFTWARE\Microsoft\Cryptography          MachineGuid: /etc/machine-id
//   HKEY_LOCAL_MACHINE SYSTEM\CurrentControlSet\Control\Windows   no values; its time is
//       that of the last shutdown record of /var/log/wtmp (the key exists only with one)
//   HKEY_LOCAL_MACHINE SOFTWARE\Microsoft\Windows NT\CurrentVersion
//       InstallDate (seconds since 1970): ReadOsInstallTime (osinfo.h)
//   HKEY_CURRENT_USER  Software\Microsoft\Windows\Shell\Associations\UrlAssociations
//                      \{http,mailto}\UserChoice                 ProgId: the desktop-file id
//       of x-scheme-handler/http and x-scheme-handler/mailto in the XDG mimeapps.list files
//       ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications,
//       $XDG_DATA_DIRS/applications; the first that names one wins);
//   HKEY_CLASSES_ROOT  <desktop-file id>\Application              AppUserModelID: its Name=
//                      <desktop-file id>\shell\open\command       @: the first word of its
//       Exec=, found on PATH when it names no path;
//   HKEY_CURRENT_USER  Software\Microsoft\Windows\CurrentVersion\Internet Settings
//       ProxyEnable (1) and ProxyServer ("http=host:port;https=...;ftp=...") from the
//       http_proxy, https_proxy and ftp_proxy variables (or their upper-case forms), without
//       the scheme and without any user name and password.
// System folders are read below the fixture root; the user's folders come from the
// environment (HOME and the XDG variables). Facts are read at each request, at most once
// per check period (fsroot.h).
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace platform {

std::shared_ptr<RegistryProvider> MakeMachineGuidProvider();
std::shared_ptr<RegistryProvider> MakeInternetSettingsProvider();

// The dial-up connections that are up (ppp interfaces with IFF_UP in /sys/class/net).
int DialupConnectionCount();

// "user:password@" removed from every URL authority of the text ("scheme://user@host").
std::string StripUrlUserInfo(const std::string& text);

}  // namespace platform
