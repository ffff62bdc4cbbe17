// Read-only registry provider that presents the installed Debian packages as the uninstall
// keys of HKEY_LOCAL_MACHINE that the installed-software collector reads:
//
//   SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<package>   one key per package whose
//       dpkg status word is "installed" (/var/lib/dpkg/status below the fixture root); the key
//       name is the package as dpkg-query's ${binary:Package} names it ("libc6:amd64" for a
//       Multi-Arch: same package, else the bare name). Values, each only when the package
//       has the field:
//         DisplayName     Package
//         DisplayVersion  Version
//         Publisher       Maintainer without its "<mail address>"
//         HelpLink, URLInfoAbout   Homepage
//       The key's last-write time is the modification time of the package's file list
//       /var/lib/dpkg/info/<key>.list (zero when it is missing), which is when dpkg last
//       installed or upgraded it. No uninstall command and no install source are presented.
// The keys above Uninstall exist while the status file does (they are answered without
// parsing it); Uninstall and its package keys need an installed package.
// The status file is parsed again whenever its size or modification time (or the fixture
// root) changes. A malformed paragraph (no Package line) is skipped.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform {

// One paragraph of the dpkg status file (only the fields the provider uses).
struct DpkgPackage {
  std::string package, status, architecture, multi_arch, version, maintainer, homepage;
  // The third word of Status is "installed".
  bool Installed() const;
  // "pkg:arch" for a Multi-Arch: same package, else "pkg".
  std::string BinaryName() const;
};

// Parses the text of a dpkg status file; paragraphs without a Package field are dropped.
std::vector<DpkgPackage> ParseDpkgStatus(std::string_view text);
// "GNU Libc Maintainers <debian-glibc@lists.debian.org>" -> "GNU Libc Maintainers".
std::string MaintainerName(std::string_view maintainer);

std::shared_ptr<RegistryProvider> MakeInstalledProgramsProvider();

// The upstream part of a Debian version: without the epoch ("1:") and the Debian revision
// (from the last "-"): "22.3.6-1+deb12u1" -> "22.3.6".
std::string UpstreamVersion(std::string_view debian_version);
// The Version of the first installed paragraph of `package` in the dpkg status file (below
// the fixture root); empty when the package is not installed or the file cannot be read.
std::string InstalledPackageVersion(std::string_view package);
// The file version that a library of the Windows system folder carries, from the package of
// its Linux counterpart: "opengl32.dll" (any case) is the Mesa GL driver, the upstream version
// of libglx-mesa0, else of libegl-mesa0 (libGL.so.1 itself is only libgl1's dispatcher).
// Empty for every other name and when no such package is installed.
std::string SystemLibraryVersion(std::string_view name);

}  // namespace platform
