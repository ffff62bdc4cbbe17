// The texts the autostart and package readers take from the system's files: systemd unit
// files, desktop entries, crontabs and the dpkg status file.
#include <filesystem>

#include "fuzz/fuzz_target.h"
#include "platform/autostart.h"
#include "platform/fsroot.h"
#include "platform/swregistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::Bytes(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    (void)platform::UnitExecStart(text);
    for (const char* name : {"a.timer", "a.path", "a.socket", "a.target", "a@b.timer", ".timer"})
      (void)platform::UnitTriggeredUnit(name, text);
    const platform::DesktopEntry e = platform::ParseDesktopEntry(text);
    std::string program, args;
    platform::SplitCommandLine(e.exec, &program, &args);
    platform::SplitCommandLine(text, &program, &args);
    for (const std::string& c : platform::CronRebootCommands(text, data[0] & 2))
      platform::SplitCommandLine(c, &program, &args);
    return 0;
  }
  for (const platform::DpkgPackage& p : platform::ParseDpkgStatus(text)) {
    (void)p.Installed();
    (void)p.BinaryName();
    (void)platform::UpstreamVersion(p.version);
    (void)platform::MaintainerName(p.maintainer);
  }
  // The same text as the package database of a root.
  const std::string root = fuzz::ScratchFolder() + "/root";
  std::filesystem::create_directories(root + "/var/lib/dpkg");
  (void)fuzz::WriteScratchFile("root/var/lib/dpkg/status", text);
  platform::ScopedFsRoot scoped(root);
  for (const char* package : {"libglx-mesa0", "libegl-mesa0", "a"})
    (void)platform::InstalledPackageVersion(package);
  (void)platform::SystemLibraryVersion("OpenGL32.DLL");
  return 0;
}
