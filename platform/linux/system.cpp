#include "platform/system.h"

#include <dirent.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/accounts.h"
#include "platform/fsroot.h"
#include "platform/text.h"
#include "text_lines.h"

extern char** environ;

namespace platform {

std::vector<std::string> EnvironmentStrings() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::string SystemErrorMessage(int err) {
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return "Error " + std::to_string(err);
  std::string text = strerror_l(err, c);
  freelocale(c);
  return text;
}

Status ReadProcessorTopology(ProcessorTopology* topo) {
  *topo = ProcessorTopology();
  const std::string base = "/sys/devices/system/cpu";
  DIR* d = opendir(RootedPath(base).c_str());
  if (!d) return Status::NotFound(RootedPath(base) + ": no processor topology");
  std::set<std::string> packages;
  std::set<std::pair<std::string, std::string>> cores;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        !std::isdigit(static_cast<unsigned char>(name[3])))
      continue;
    bool digits = true;
    for (size_t i = 3; i < name.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) digits = false;
    if (!digits) continue;
    std::string pkg, core;
    if (!ReadRootedFile(base + "/" + name + "/topology/physical_package_id", &pkg).ok() ||
        !ReadRootedFile(base + "/" + name + "/topology/core_id", &core).ok())
      continue;  // an offline processor has no topology
    while (!pkg.empty() && std::isspace(static_cast<unsigned char>(pkg.back()))) pkg.pop_back();
    while (!core.empty() && std::isspace(static_cast<unsigned char>(core.back()))) core.pop_back();
    packages.insert(pkg);
    cores.insert({pkg, core});
    ++topo->logical;
  }
  closedir(d);
  topo->packages = static_cast<uint32_t>(packages.size());
  topo->cores = static_cast<uint32_t>(cores.size());
  if (topo->logical == 0) return Status::NotFound(RootedPath(base) + ": no processor topology");
  return Status::OK();
}

namespace {

std::string HomeFolder() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  std::string name, home;
  if (CurrentUser(&name, &home).ok()) return home;
  return "";
}

std::string ConfigHome(const std::string& home) {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && *x == '/') return x;
  return home.empty() ? "" : home + "/.config";
}

// XDG_<KEY>_DIR of user-dirs.dirs ("$HOME/Desktop" or an absolute path), else the default.
std::string UserDir(const std::string& home, const char* key, const char* fallback) {
  if (home.empty()) return "";
  std::string text;
  if (ReadWholeFile(ConfigHome(home) + "/user-dirs.dirs", &text).ok()) {
    std::string found;
    internal::ForEachKeyValue(text, '=', [&](std::string_view k, std::string_view v) {
      if (k != std::string("XDG_") + key + "_DIR") return;
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.rfind("$HOME", 0) == 0) found = home + std::string(v.substr(5));
      else if (!v.empty() && v.front() == '/') found = std::string(v);
    });
    while (found.size() > 1 && found.back() == '/') found.pop_back();
    if (!found.empty()) return found;
  }
  return home + "/" + fallback;
}

}  // namespace

std::string SpecialFolderPath(SpecialFolder folder) {
  const std::string home = HomeFolder();
  switch (folder) {
    case SpecialFolder::kDesktop: return UserDir(home, "DESKTOP", "Desktop");
    case SpecialFolder::kDocuments: return UserDir(home, "DOCUMENTS", "Documents");
    case SpecialFolder::kMusic: return UserDir(home, "MUSIC", "Music");
    case SpecialFolder::kPictures: return UserDir(home, "PICTURES", "Pictures");
    case SpecialFolder::kVideos: return UserDir(home, "VIDEOS", "Videos");
    case SpecialFolder::kTemplates: return UserDir(home, "TEMPLATES", "Templates");
    case SpecialFolder::kAppData: return ConfigHome(home);
    case SpecialFolder::kLocalAppData: {
      const char* x = std::getenv("XDG_DATA_HOME");
      if (x && *x == '/') return x;
      return home.empty() ? "" : home + "/.local/share";
    }
    case SpecialFolder::kProfile: return home;
    case SpecialFolder::kStartup: {
      const std::string c = ConfigHome(home);
      return c.empty() ? "" : c + "/autostart";
    }
    case SpecialFolder::kCommonStartup: return "/etc/xdg/autostart";
    case SpecialFolder::kFonts: return "/usr/share/fonts";
  }
  return "";
}

bool ExpandEnvironmentStrings(std::string_view text, std::string* out, size_t max_chars) {
  const std::vector<std::string> env = EnvironmentStrings();
  auto lookup = [&env](std::string_view name, std::string* value) {
    const std::string* loose = nullptr;
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      const std::string_view n(e.data(), eq);
      if (n == name) {
        *value = e.substr(eq + 1);
        return true;
      }
      if (!loose && SameName(n, name)) loose = &e;
    }
    if (!loose) return false;
    *value = loose->substr(loose->find('=') + 1);
    return true;
  };
  std::string result;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('%', pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    std::string value;
    if (close > open + 1 && lookup(text.substr(open + 1, close - open - 1), &value)) {
      result.append(text.substr(pos, open - pos));
      result += value;
      pos = close + 1;
    } else {
      result.append(text.substr(pos, close - pos));  // keep "%NAME" and look again from "%"
      pos = close;
    }
  }
  result.append(text.substr(pos));
  if (Utf8ToUtf16(result).size() > max_chars) {
    *out = std::string(text);
    return false;
  }
  *out = std::move(result);
  return true;
}

}  // namespace platform
