#include "platform/svcunits.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>

#include "platform/fsroot.h"
#include "text_lines.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

void SplitWords(std::string_view s, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out->emplace_back(s.substr(i, j - i));
    i = j;
  }
}

std::vector<std::string> DirEntries(const std::string& abs_dir) {
  std::vector<std::string> names;
  DIR* d = opendir(RootedPath(abs_dir).c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string LinkTarget(const std::string& rooted) {
  char buf[PATH_MAX];
  ssize_t n = readlink(rooted.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string BaseName(const std::string& p) { return p.substr(p.find_last_of('/') + 1); }

// Unit names linked from the *.wants / *.requires folders and the aliases of /etc and /run.
void EnabledNames(std::set<std::string>* enabled) {
  for (const char* dir : {"/etc/systemd/system", "/run/systemd/system"}) {
    for (const std::string& e : DirEntries(dir)) {
      if (e.ends_with(".wants") || e.ends_with(".requires") || e.ends_with(".upholds")) {
        for (const std::string& u : DirEntries(std::string(dir) + "/" + e)) {
          enabled->insert(u);
          const std::string t = LinkTarget(RootedPath(std::string(dir) + "/" + e + "/" + u));
          if (!t.empty()) enabled->insert(BaseName(t));
        }
      }
    }
  }
}

}  // namespace

const std::vector<std::string>& UnitSearchPath() {
  static const std::vector<std::string> dirs = {
      "/etc/systemd/system",       "/run/systemd/system",      "/run/systemd/generator",
      "/usr/local/lib/systemd/system", "/lib/systemd/system", "/usr/lib/systemd/system",
      "/run/systemd/generator.late"};
  return dirs;
}

void ParseServiceUnitText(std::string_view text, ServiceUnitInfo* info, bool* has_install) {
  *has_install = false;
  std::string section;
  bool have_exec = false;
  internal::ForEachLine(text, [&](std::string_view raw) {
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line.front() == '[' && line.back() == ']') {
      section = std::string(line.substr(1, line.size() - 2));
      return;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (section == "Unit") {
      if (key == "Description") info->description = std::string(value);
      else if (key == "Requires" || key == "Wants") SplitWords(value, &info->depends);
    } else if (section == "Service") {
      if (key == "ExecStart" && value.empty()) {
        // An empty assignment resets the list (drop-ins replace the command this way).
        info->exec_start.clear();
        info->program.clear();
        have_exec = false;
      } else if (key == "ExecStart" && !have_exec) {
        while (!value.empty() && std::string_view("@-:+!").find(value.front()) != std::string_view::npos)
          value.remove_prefix(1);
        info->exec_start = std::string(value);
        std::vector<std::string> w;
        SplitWords(value, &w);
        info->program = w.empty() ? std::string() : w.front();
        have_exec = true;
      } else if (key == "User") {
        info->user = std::string(value);
      }
    } else if (section == "Install") {
      if ((key == "WantedBy" || key == "RequiredBy" || key == "Alias" || key == "Also" ||
           key == "UpheldBy") && !value.empty())
        *has_install = true;
    }
  });
}

namespace {

// The names in each folder of the search path, read once per check period (fsroot.h): a
// scan asks for units one by one, most of them in one folder only.
std::recursive_mutex g_mu;
bool Listed(const std::string& dir, const std::string& entry) {
  static std::map<std::string, std::set<std::string>> listing;
  static uint64_t checked = 0;
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  if (FileCheckDue(&checked)) listing.clear();
  auto it = listing.find(dir);
  if (it == listing.end()) {
    const std::vector<std::string> names = DirEntries(dir);
    it = listing.emplace(dir, std::set<std::string>(names.begin(), names.end())).first;
  }
  return it->second.count(entry) > 0;
}

// The unit of that name in one folder; false when the folder has no such unit file.
bool LoadUnit(const std::string& dir, const std::string& name, const std::set<std::string>& enabled,
              ServiceUnitInfo* info) {
  if (!Listed(dir, name)) return false;
  const std::string abs = dir + "/" + name;
  const std::string rooted = RootedPath(abs);
  struct stat lst {};
  if (lstat(rooted.c_str(), &lst) != 0) return false;
  *info = ServiceUnitInfo{};
  info->name = name;
  info->path = abs;
  if (S_ISLNK(lst.st_mode)) {
    const std::string target = LinkTarget(rooted);
    if (target == "/dev/null") {
      info->state = UnitFileState::kMasked;
      return true;
    }
    if (!target.empty() && BaseName(target) != name) {
      info->state = UnitFileState::kAlias;
      return true;
    }
  }
  struct stat st = lst;  // a link is followed; a plain file is what lstat saw
  if ((S_ISLNK(lst.st_mode) && stat(rooted.c_str(), &st) != 0) || !S_ISREG(st.st_mode)) return false;
  info->mtime = st.st_mtime;
  std::string text;
  if (!ReadRootedFile(abs, &text).ok()) return false;
  bool has_install = false;
  ParseServiceUnitText(text, info, &has_install);
  // Drop-ins of every folder of the search path, in name order, after the unit file.
  std::map<std::string, std::string> dropins;  // file name -> path; the first folder wins
  for (const std::string& d : UnitSearchPath())
    if (Listed(d, name + ".d"))
      for (const std::string& f : DirEntries(d + "/" + name + ".d"))
        if (f.ends_with(".conf")) dropins.emplace(f, d + "/" + name + ".d/" + f);
  for (const auto& [f, path] : dropins) {
    std::string extra;
    bool extra_install = false;
    if (ReadRootedFile(path, &extra).ok()) ParseServiceUnitText(extra, info, &extra_install);
    has_install = has_install || extra_install;
  }
  if (dir.find("/generator") != std::string::npos)
    info->state = UnitFileState::kGenerated;
  else if (enabled.count(name))
    info->state = UnitFileState::kEnabled;
  else if (has_install)
    info->state = UnitFileState::kDisabled;
  else
    info->state = UnitFileState::kStatic;
  return true;
}

}  // namespace

namespace {

// The enabled links and the unit answers of one check period (fsroot.h): a scan lists the
// units and then asks for them one by one. Callers hold g_mu.
struct UnitAnswers {
  std::set<std::string> enabled;
  std::map<std::string, std::pair<bool, ServiceUnitInfo>> answers;  // name -> found, unit
  uint64_t checked = 0;
};

UnitAnswers& CurrentAnswers() {
  static UnitAnswers a;
  if (FileCheckDue(&a.checked)) {
    a.enabled.clear();
    a.answers.clear();
    EnabledNames(&a.enabled);
  }
  return a;
}

// The unit of the first folder of the search path that holds it.
const std::pair<bool, ServiceUnitInfo>& AnswerFor(UnitAnswers& a, const std::string& name) {
  auto it = a.answers.find(name);
  if (it == a.answers.end()) {
    std::pair<bool, ServiceUnitInfo> found{false, {}};
    for (const std::string& dir : UnitSearchPath())
      if ((found.first = LoadUnit(dir, name, a.enabled, &found.second))) break;
    it = a.answers.emplace(name, std::move(found)).first;
  }
  return it->second;
}

}  // namespace

Status ListServiceUnits(std::vector<ServiceUnitInfo>* out) {
  out->clear();
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  UnitAnswers& a = CurrentAnswers();
  std::set<std::string> names;
  for (const std::string& dir : UnitSearchPath())
    for (const std::string& name : DirEntries(dir))
      if (name.ends_with(".service")) names.insert(name);
  for (const std::string& name : names) {
    const std::pair<bool, ServiceUnitInfo>& found = AnswerFor(a, name);
    if (found.first) out->push_back(found.second);
  }
  return Status::OK();
}

Status ReadServiceUnit(const std::string& name, ServiceUnitInfo* out) {
  *out = ServiceUnitInfo{};
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return Status::InvalidArgument("no unit name: " + name);
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  const std::pair<bool, ServiceUnitInfo>& found = AnswerFor(CurrentAnswers(), name);
  if (!found.first) return Status::NotFound("no unit file " + name);
  *out = found.second;
  return Status::OK();
}

uint32_t UnitStartType(UnitFileState state) {
  switch (state) {
    case UnitFileState::kEnabled: return 2;
    case UnitFileState::kDisabled:
    case UnitFileState::kMasked: return 4;
    default: return 3;
  }
}

}  // namespace platform
