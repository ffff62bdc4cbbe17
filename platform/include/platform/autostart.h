// What Linux starts by itself, in the forms the autostart collector reads on Windows:
//  - startup folders: the XDG autostart folders (/etc/xdg/autostart, ~/.config/autostart);
//    a .desktop file plays a shell link (Exec gives target and arguments, Name the name);
//  - boot and logon tasks: systemd units of any type enabled into a *.wants or *.requires
//    folder of the administrator's folders (as `systemctl list-unit-files --state=enabled`
//    counts them: system units of /etc/systemd/system start at boot (also a unit enabled
//    only through an alias link of that folder, under its own name), user units of
//    ~/.config/systemd/user and /etc/systemd/user at logon; the packages' static links below
//    /lib and folders of initrd targets are left out) and the @reboot lines of the crontabs
//    (/etc/crontab, /etc/cron.d, /var/spool/cron/crontabs when readable).
// Everything is read from the files themselves; no running systemd or cron is needed.
// Paths below /etc, /var, /run, /proc, /sys, /lib and /usr/lib are read through the fixture
// root; programs named by the entries are not (they are only named, never read here).
// A folder or file that cannot be read is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The extension of a file that plays a shell link in a startup folder.
inline constexpr char kShellLinkExtension[] = ".desktop";

// The keys of the [Desktop Entry] group that matter here (unlocalised values).
struct DesktopEntry {
  std::string type, name, exec, path, icon;  // path: the working folder
  bool hidden = false;  // Hidden=true: the entry counts as deleted and is not started
};
DesktopEntry ParseDesktopEntry(std::string_view text);

// True for an entry of the common autostart folder whose file name is also in the user's
// autostart folder: the user's file stands in for it (and a Hidden one removes it).
bool ReplacedByUserEntry(const std::string& path);

// Splits an Exec or ExecStart line: field codes (%f, %U, ...) are dropped and "%%" becomes
// "%"; the program is the first word with its double quotes removed, the arguments the rest
// of the line, trimmed.
void SplitCommandLine(std::string_view line, std::string* program, std::string* args);
// A program given without folder, searched in the standard folders of programs
// (/usr/local/sbin, /usr/local/bin, /usr/sbin, /usr/bin, /sbin, /bin); the name unchanged
// when it has a folder or is not found.
std::string ResolveProgram(const std::string& program);

// The path that a read of abs_path uses: below the fixture root for the system folders
// named above, else abs_path itself.
std::string SystemFilePath(const std::string& abs_path);
// Names of the files (no folders) of a folder (read as SystemFilePath), sorted; empty when
// the folder cannot be read.
std::vector<std::string> ListFolderFiles(const std::string& folder);

// One boot or logon task.
struct BootTask {
  std::string name;      // unit name, or the program's file name for a cron line
  std::string path;      // the folder (wants folder or crontab file), "/" and the name
  std::string image, args;
  bool boot = false, logon = false;
};
// The [Service] ExecStart of a unit file text (the first non-empty one, its "-@:+!" prefixes
// removed); empty when it has none (targets, timers, sockets ...).
std::string UnitExecStart(std::string_view unit_text);
// The unit that a unit named unit_name starts when it fires: Unit= of a timer or a path unit,
// Service= of a socket (the last value), else the service of the same name ("x.timer" gives
// "x.service"); empty for every other kind of unit (targets, mounts, services ...).
std::string UnitTriggeredUnit(std::string_view unit_name, std::string_view unit_text);
// The commands of the @reboot lines of a crontab text; with_user: the system crontab form
// with a user name before the command.
std::vector<std::string> CronRebootCommands(std::string_view crontab_text, bool with_user);
// Every enabled systemd unit of any type (system units first, then user units; each unit
// once per kind, masked units left out; a template by each of its instance links), then the
// @reboot cron lines. A unit with an ExecStart gives its program and arguments; one without
// gives its own unit file as image (as SystemFilePath opens it) and the unit it starts
// (UnitTriggeredUnit) as arguments.
std::vector<BootTask> ListBootTasks();

}  // namespace platform
