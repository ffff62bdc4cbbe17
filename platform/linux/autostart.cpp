#include "platform/autostart.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <set>

#include "platform/fileinfo.h"
#include "platform/fsroot.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace platform {
namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

bool ReadSystemFile(const std::string& abs_path, std::string* out) {
  // Only regular files: a FIFO or device named here never blocks the scan.
  const std::string path = SystemFilePath(abs_path);
  return IsRegularFile(path) && ReadWholeFile(path, out).ok();
}

// Names of the entries of a folder, sorted: the folders whose name ends in suffix, or
// (folders false) every entry that is no folder.
std::vector<std::string> ListNames(const std::string& folder, bool folders,
                                   std::string_view suffix = {}) {
  std::vector<std::string> names;
  const std::string dir = SystemFilePath(folder);
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == ".." || n.size() < suffix.size() ||
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    if (IsDirectory(dir + "/" + n) == folders) names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListSubFolders(const std::string& folder, std::string_view suffix) {
  return ListNames(folder, true, suffix);
}

std::vector<std::string> ListEntries(const std::string& folder) { return ListNames(folder, false); }

std::string ReadLink(const std::string& abs_path) {
  const std::string path = SystemFilePath(abs_path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

bool IsMasked(const std::string& abs_path) { return ReadLink(abs_path) == "/dev/null"; }

// The text of a unit named in a wants folder and the path of the file it came from: the
// file the entry links to, else the unit (or its template) from the unit folders.
bool ReadUnit(const std::string& wants_dir, const std::string& name,
              const std::vector<std::string>& unit_dirs, std::string* text, std::string* file) {
  const std::string entry = wants_dir + "/" + name;
  std::string target = ReadLink(entry);
  if (!target.empty()) {
    if (target[0] != '/') target = std::filesystem::path(wants_dir + "/" + target).lexically_normal();
    *file = target;
    if (ReadSystemFile(target, text)) return true;
  } else if (ReadSystemFile(entry, text)) {
    *file = entry;
    return true;
  }
  std::vector<std::string> candidates = {name};
  const size_t at = name.find('@'), dot = name.rfind('.');
  if (at != std::string::npos && dot != std::string::npos && dot > at)
    candidates.push_back(name.substr(0, at + 1) + name.substr(dot));
  for (const std::string& c : candidates)
    for (const std::string& dir : unit_dirs) {
      *file = dir + "/" + c;
      if (ReadSystemFile(*file, text)) return true;
    }
  return false;
}

// The task of a unit named `link` in folder `dir` (a wants entry or an alias), listed under
// `unit`; false when it cannot be read. A unit that runs no program of its own names its file
// and the unit it starts.
bool AddUnitTask(const std::string& dir, const std::string& link, const std::string& unit,
                 const std::vector<std::string>& unit_dirs, bool boot, std::set<std::string>* seen,
                 std::vector<BootTask>* out) {
  std::string text, file;
  if (!ReadUnit(dir, link, unit_dirs, &text, &file)) return false;
  seen->insert(unit);
  BootTask t;
  t.name = unit;
  t.path = dir + "/" + link;
  const std::string exec = UnitExecStart(text);
  if (exec.empty()) {
    t.image = SystemFilePath(file);  // a file that opens, as the program of a task does
    t.args = UnitTriggeredUnit(unit, text);
  } else {
    std::string program;
    SplitCommandLine(exec, &program, &t.args);
    t.image = ResolveProgram(program);
  }
  t.boot = boot;
  t.logon = !boot;
  out->push_back(std::move(t));
  return true;
}

void AddUnits(const std::vector<std::string>& wants_roots, const std::vector<std::string>& unit_dirs,
              bool boot, std::vector<BootTask>* out) {
  std::set<std::string> seen;
  for (const std::string& root : wants_roots) {
    std::vector<std::string> folders = ListSubFolders(root, ".wants");
    for (const std::string& r : ListSubFolders(root, ".requires")) folders.push_back(r);
    for (const std::string& wants : folders) {
      // Units pulled in only while the initrd runs never start on the running system.
      if (wants.rfind("initrd", 0) == 0) continue;
      const std::string dir = root + "/" + wants;
      for (const std::string& name : ListEntries(dir)) {
        if (seen.count(name) || IsMasked(dir + "/" + name)) continue;
        bool masked = false;
        for (const std::string& u : unit_dirs) masked = masked || IsMasked(u + "/" + name);
        if (!masked) AddUnitTask(dir, name, name, unit_dirs, boot, &seen, out);
      }
    }
    // A unit enabled through an alias only ("display-manager.service" -> gdm3.service): the
    // unit under its own name, found at the alias.
    for (const std::string& name : ListEntries(root)) {
      const std::string target = ReadLink(root + "/" + name);
      if (target.empty() || target == "/dev/null") continue;
      const std::string unit = target.substr(target.rfind('/') + 1);
      if (unit == name || seen.count(unit) || unit.find('.') == std::string::npos ||
          IsMasked(root + "/" + unit))
        continue;
      AddUnitTask(root, name, unit, unit_dirs, boot, &seen, out);
    }
  }
}

void AddCronFile(const std::string& file, bool with_user, std::vector<BootTask>* out) {
  std::string text;
  if (!ReadSystemFile(file, &text)) return;
  for (const std::string& command : CronRebootCommands(text, with_user)) {
    BootTask t;
    std::string program;
    SplitCommandLine(command, &program, &t.args);
    if (program.empty()) continue;
    t.image = ResolveProgram(program);
    t.name = program.substr(program.rfind('/') + 1);
    t.path = file + "/" + t.name;
    t.boot = true;
    out->push_back(std::move(t));
  }
}

// cron reads only files of cron.d whose names are letters, digits, "_" and "-".
bool CronFileName(const std::string& n) {
  return !n.empty() && std::all_of(n.begin(), n.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

}  // namespace

std::string SystemFilePath(const std::string& abs_path) {
  static const char* const kRooted[] = {"/etc/", "/var/", "/run/", "/proc/",
                                        "/sys/", "/lib/", "/usr/lib/"};
  for (const char* p : kRooted) {
    const std::string_view prefix(p);
    if (abs_path.compare(0, prefix.size(), prefix) == 0 ||
        abs_path == prefix.substr(0, prefix.size() - 1))
      return RootedPath(abs_path);
  }
  return abs_path;
}

std::vector<std::string> ListFolderFiles(const std::string& folder) { return ListEntries(folder); }

DesktopEntry ParseDesktopEntry(std::string_view text) {
  DesktopEntry e;
  bool in_group = false;
  for (std::string_view line : Lines(text)) {
    line = Trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = Trimmed(line.substr(0, eq));
    const std::string value(Trimmed(line.substr(eq + 1)));
    if (key == "Type") e.type = value;
    else if (key == "Name") e.name = value;
    else if (key == "Exec") e.exec = value;
    else if (key == "Path") e.path = value;
    else if (key == "Icon") e.icon = value;
    else if (key == "Hidden") e.hidden = value == "true";
  }
  return e;
}

bool ReplacedByUserEntry(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  std::string folder = path.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != SpecialFolderPath(SpecialFolder::kCommonStartup)) return false;
  const std::string user = SpecialFolderPath(SpecialFolder::kStartup);
  return !user.empty() && IsRegularFile(SystemFilePath(user + path.substr(slash)));
}

void SplitCommandLine(std::string_view line, std::string* program, std::string* args) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 1 < line.size()) {
      if (line[i + 1] == '%') text += '%';
      ++i;  // a field code is dropped
      continue;
    }
    text += line[i];
  }
  std::string_view t = Trimmed(text);
  program->clear();
  size_t i = 0;
  bool quoted = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && i + 1 < t.size()) {
      *program += t[++i];
    } else if (!quoted && (c == ' ' || c == '\t')) {
      break;
    } else {
      *program += c;
    }
  }
  *args = std::string(Trimmed(t.substr(i)));
}

std::string ResolveProgram(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return program;
  static const char* const kFolders[] = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                                         "/usr/bin",       "/sbin",           "/bin"};
  for (const char* f : kFolders) {
    const std::string candidate = JoinPath(f, program);
    if (IsRegularFile(candidate)) return candidate;
  }
  return program;
}

namespace {

// Each value of `key` in `section` of a unit text, in file order, continuation lines joined
// and the value trimmed; `take` returns true to stop.
template <typename Take>
void ForEachUnitValue(std::string_view unit_text, std::string_view section, std::string_view key,
                      Take take) {
  bool in_section = false;
  std::string pending;  // a value continued with a trailing backslash
  bool continuing = false;
  for (std::string_view line : Lines(unit_text)) {
    line = Trimmed(line);
    if (!continuing) {
      if (line.empty() || line.front() == '#' || line.front() == ';') continue;
      if (line.front() == '[') {
        in_section = line.size() == section.size() + 2 && line.substr(1, section.size()) == section &&
                     line.back() == ']';
        continue;
      }
      const size_t eq = line.find('=');
      if (!in_section || eq == std::string_view::npos || Trimmed(line.substr(0, eq)) != key) continue;
      line = Trimmed(line.substr(eq + 1));
      pending.clear();
    }
    continuing = !line.empty() && line.back() == '\\';
    if (continuing) line.remove_suffix(1);
    pending += std::string(line);
    if (continuing) {
      pending += ' ';
      continue;
    }
    if (take(Trimmed(pending))) return;
  }
}

}  // namespace

std::string UnitExecStart(std::string_view unit_text) {
  std::string exec;
  ForEachUnitValue(unit_text, "Service", "ExecStart", [&](std::string_view v) {
    while (!v.empty() && std::string_view("-@:+!").find(v.front()) != std::string_view::npos)
      v.remove_prefix(1);
    exec = std::string(v);
    return !exec.empty();
  });
  return exec;
}

std::string UnitTriggeredUnit(std::string_view unit_name, std::string_view unit_text) {
  struct Trigger {
    std::string_view suffix, section, key;
  };
  static constexpr Trigger kTriggers[] = {
      {".timer", "Timer", "Unit"}, {".path", "Path", "Unit"}, {".socket", "Socket", "Service"}};
  for (const Trigger& t : kTriggers) {
    if (unit_name.size() <= t.suffix.size() ||
        unit_name.substr(unit_name.size() - t.suffix.size()) != t.suffix)
      continue;
    std::string unit;
    // The last value counts; an empty one resets it.
    ForEachUnitValue(unit_text, t.section, t.key, [&](std::string_view v) {
      unit = std::string(v);
      return false;
    });
    if (unit.empty())
      unit = std::string(unit_name.substr(0, unit_name.size() - t.suffix.size())) + ".service";
    return unit;
  }
  return "";
}

std::vector<std::string> CronRebootCommands(std::string_view crontab_text, bool with_user) {
  std::vector<std::string> out;
  for (std::string_view line : Lines(crontab_text)) {
    line = Trimmed(line);
    constexpr std::string_view kReboot = "@reboot";
    if (line.substr(0, kReboot.size()) != kReboot || line.size() == kReboot.size() ||
        (line[kReboot.size()] != ' ' && line[kReboot.size()] != '\t'))
      continue;
    line = Trimmed(line.substr(kReboot.size()));
    if (with_user) {
      const size_t blank = line.find_first_of(" \t");
      if (blank == std::string_view::npos) continue;
      line = Trimmed(line.substr(blank));
    }
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

std::vector<BootTask> ListBootTasks() {
  std::vector<BootTask> out;
  const std::vector<std::string> system_dirs = {"/etc/systemd/system", "/run/systemd/system",
                                                "/lib/systemd/system", "/usr/lib/systemd/system"};
  // Enabled means linked into a wants or requires folder of the administrator's folder; the
  // links the packages ship below /lib are static parts of the system, not enabled by anyone.
  AddUnits({"/etc/systemd/system"}, system_dirs, true, &out);

  const std::string config = SpecialFolderPath(SpecialFolder::kAppData);
  std::vector<std::string> user_wants;
  if (!config.empty()) user_wants.push_back(config + "/systemd/user");
  user_wants.push_back("/etc/systemd/user");
  std::vector<std::string> user_dirs = user_wants;
  user_dirs.push_back("/usr/lib/systemd/user");
  AddUnits(user_wants, user_dirs, false, &out);

  AddCronFile("/etc/crontab", true, &out);
  for (const std::string& n : ListEntries("/etc/cron.d"))
    if (CronFileName(n)) AddCronFile("/etc/cron.d/" + n, true, &out);
  for (const std::string& n : ListEntries("/var/spool/cron/crontabs"))
    AddCronFile("/var/spool/cron/crontabs/" + n, false, &out);
  return out;
}

}  // namespace platform
