// Registry providers of the operating-system collectors.
#include "platform/osregistry.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "leaf_keys.h"
#include "platform/accounts.h"
#include "platform/fsroot.h"
#include "platform/osinfo.h"
#include "platform/sessions.h"

namespace platform {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string HomeDir() {
  std::string home = Env("HOME");
  if (home.empty()) {
    std::string name;
    (void)CurrentUser(&name, &home);
  }
  return home;
}

std::vector<std::string> SplitColons(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ':'))
    if (!item.empty()) out.push_back(item);
  return out;
}

// Reads a file: system folders below the fixture root, the user's as they are.
bool ReadText(const std::string& path, std::string* text) {
  const bool system = path.rfind("/etc/", 0) == 0 || path.rfind("/usr/", 0) == 0;
  if (system) return ReadRootedFile(path, text).ok();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  text->clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  std::fclose(f);
  return true;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b);
}

// The value of key in [section] of an ini-like desktop or mimeapps file.
std::string DesktopValue(const std::string& text, const std::string& section, const std::string& key) {
  std::stringstream ss(text);
  std::string line, current;
  while (std::getline(ss, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      current = line;
      continue;
    }
    if (current != "[" + section + "]") continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos && Trim(line.substr(0, eq)) == key) return Trim(line.substr(eq + 1));
  }
  return "";
}

std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  std::string data_home = Env("XDG_DATA_HOME");
  if (data_home.empty() && !HomeDir().empty()) data_home = HomeDir() + "/.local/share";
  if (!data_home.empty()) dirs.push_back(data_home);
  std::string data = Env("XDG_DATA_DIRS");
  for (const auto& d : SplitColons(data.empty() ? "/usr/local/share:/usr/share" : data)) dirs.push_back(d);
  return dirs;
}

// The desktop-file id handling a scheme; empty when none is named.
std::string SchemeHandler(const std::string& scheme) {
  std::vector<std::string> files;
  std::string config_home = Env("XDG_CONFIG_HOME");
  if (config_home.empty() && !HomeDir().empty()) config_home = HomeDir() + "/.config";
  if (!config_home.empty()) files.push_back(config_home + "/mimeapps.list");
  std::string config = Env("XDG_CONFIG_DIRS");
  for (const auto& d : SplitColons(config.empty() ? "/etc/xdg" : config)) files.push_back(d + "/mimeapps.list");
  for (const auto& d : DataDirs()) files.push_back(d + "/applications/mimeapps.list");
  for (const auto& f : files) {
    std::string text;
    if (!ReadText(f, &text)) continue;
    std::string v = DesktopValue(text, "Default Applications", "x-scheme-handler/" + scheme);
    std::string first = v.substr(0, v.find(';'));
    if (!first.empty() && first.find('/') == std::string::npos && first.find('\\') == std::string::npos)
      return first;
  }
  return "";
}

bool ReadDesktopFile(const std::string& id, std::string* text) {
  for (const auto& d : DataDirs())
    if (ReadText(d + "/applications/" + id, text)) return true;
  return false;
}

std::string FindOnPath(const std::string& word) {
  if (word.empty() || word.find('/') != std::string::npos) return word;
  for (const auto& d : SplitColons(Env("PATH"))) {
    std::string p = d + "/" + word;
    if (::access(RootedPath(p).c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::string ProxyEntry(const char* lower, const char* upper) {
  std::string v = Env(lower);
  if (v.empty()) v = Env(upper);
  v = StripUrlUserInfo(Trim(v));
  size_t s = v.find("://");
  if (s != std::string::npos) v = v.substr(s + 3);
  size_t at = v.rfind('@', v.find('/'));
  if (at != std::string::npos) v = v.substr(at + 1);  // user:password@host without a scheme
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

std::string ProxyServerText() {
  std::string out;
  const struct {
    const char* scheme;
    const char* lower;
    const char* upper;
  } kinds[] = {{"http", "http_proxy", "HTTP_PROXY"},
               {"https", "https_proxy", "HTTPS_PROXY"},
               {"ftp", "ftp_proxy", "FTP_PROXY"}};
  for (const auto& k : kinds) {
    std::string v = ProxyEntry(k.lower, k.upper);
    if (v.empty()) continue;
    if (!out.empty()) out += ";";
    out += std::string(k.scheme) + "=" + v;
  }
  return out;
}

constexpr const char* kUrlAssoc = "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\";
constexpr const char* kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

class InternetSettingsProvider : public RegistryProvider {
 public:
  bool ReadKey(HKEY root, std::string_view path, RegKeyContent* out) override {
    if (root != HKEY_CURRENT_USER && root != HKEY_CLASSES_ROOT) return false;
    // Keys that cannot be ours are answered without reading the desktop files.
    if (!MayHold(root, path)) return false;
    // The keys are built from the desktop files once per check period (fsroot.h).
    const int k = root == HKEY_CURRENT_USER ? 0 : 1;
    std::lock_guard<std::mutex> lock(mu_);
    if (FileCheckDue(&checked_[k]) || !built_[k]) built_[k] = Build(root);
    return built_[k]->ReadKey(root, path, out);
  }

 private:
  std::mutex mu_;
  uint64_t checked_[2] = {0, 0};
  std::unique_ptr<LeafKeysProvider> built_[2];

  // True when path is a key the built tree may hold: under the current user one of the fixed
  // leaves or a key on the way to them; under the classes root the root itself or a key of a
  // desktop file's id ("firefox-esr.desktop\\...").
  static bool MayHold(HKEY root, std::string_view path) {
    if (path.empty()) return true;
    if (root == HKEY_CLASSES_ROOT) {
      const std::string_view id = path.substr(0, path.find('\\'));
      constexpr std::string_view kDesktop = ".desktop";
      return id.size() > kDesktop.size() && SameName(id.substr(id.size() - kDesktop.size()), kDesktop);
    }
    const std::string leaves[] = {std::string(kUrlAssoc) + "http\\UserChoice",
                                  std::string(kUrlAssoc) + "mailto\\UserChoice", kInternetSettings};
    for (const std::string& leaf : leaves)
      if (leaf.size() >= path.size() && SameName(std::string_view(leaf).substr(0, path.size()), path) &&
          (leaf.size() == path.size() || leaf[path.size()] == '\\'))
        return true;
    return false;
  }

  static std::unique_ptr<LeafKeysProvider> Build(HKEY root) {
    auto owned = std::make_unique<LeafKeysProvider>(root);
    LeafKeysProvider& leaves = *owned;
    const std::string ids[] = {SchemeHandler("http"), SchemeHandler("mailto")};
    if (root == HKEY_CURRENT_USER) {
      const char* schemes[] = {"http", "mailto"};
      for (int i = 0; i < 2; ++i) {
        std::string id = ids[i];
        leaves.Add(std::string(kUrlAssoc) + schemes[i] + "\\UserChoice", [id](RegKeyContent* c) {
          if (id.empty()) return false;
          c->values.push_back({"ProgId", RegValue::String(id)});
          return true;
        });
      }
      leaves.Add(kInternetSettings, [](RegKeyContent* c) {
        std::string proxy = ProxyServerText();
        if (proxy.empty()) return false;
        c->values.push_back({"ProxyEnable", RegValue::Dword(1)});
        c->values.push_back({"ProxyServer", RegValue::String(proxy)});
        return true;
      });
    } else {
      for (const std::string& id : ids) {
        if (id.empty()) continue;
        std::string text;
        if (!ReadDesktopFile(id, &text)) continue;
        std::string name = DesktopValue(text, "Desktop Entry", "Name");
        std::string exec = DesktopValue(text, "Desktop Entry", "Exec");
        std::string program = FindOnPath(exec.substr(0, exec.find(' ')));
        leaves.Add(id + "\\Application", [name](RegKeyContent* c) {
          if (name.empty()) return false;
          c->values.push_back({"AppUserModelID", RegValue::String(name)});
          return true;
        });
        leaves.Add(id + "\\shell\\open\\command", [program](RegKeyContent* c) {
          if (program.empty()) return false;
          c->values.push_back({"", RegValue::String(program)});
          return true;
        });
      }
    }
    return owned;
  }
};

}  // namespace

std::shared_ptr<RegistryProvider> MakeMachineGuidProvider() {
  auto p = std::make_shared<LeafKeysProvider>(HKEY_LOCAL_MACHINE);
  p->Add("SOFTWARE\\Microsoft\\Cryptography", [](RegKeyContent* c) {
    std::string id;
    if (!ReadMachineId(&id).ok()) return false;
    c->values.push_back({"MachineGuid", RegValue::String(id)});
    return true;
  });
  // Windows writes this key at shutdown: its time is that of the last shutdown record of
  // the login history.
  p->Add("SYSTEM\\CurrentControlSet\\Control\\Windows", [](RegKeyContent* c) {
    std::vector<LoginEvent> ev;
    if (!ReadLoginHistory(&ev).ok()) return false;
    for (auto it = ev.rbegin(); it != ev.rend(); ++it) {
      if (it->kind != LoginEvent::Kind::kShutdown || it->record.time <= 0) continue;
      constexpr QWORD kEpochDiff = 11644473600ull;  // 1601 to 1970, seconds
      c->last_write = U64ToFileTime((static_cast<QWORD>(it->record.time) + kEpochDiff) * 10000000ull);
      return true;
    }
    return false;
  });
  p->Add("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", [](RegKeyContent* c) {
    int64_t t = 0;
    if (!ReadOsInstallTime(&t).ok() || t <= 0 || t > 0xFFFFFFFF) return false;
    c->values.push_back({"InstallDate", RegValue::Dword(static_cast<uint32_t>(t))});
    return true;
  });
  return p;
}

std::shared_ptr<RegistryProvider> MakeInternetSettingsProvider() {
  return std::make_shared<InternetSettingsProvider>();
}

int DialupConnectionCount() {
  int count = 0;
  DIR* d = ::opendir(RootedPath("/sys/class/net").c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind("ppp", 0) != 0) continue;
    std::string flags;
    if (!ReadRootedFile("/sys/class/net/" + name + "/flags", &flags).ok()) continue;
    if (std::strtoul(flags.c_str(), nullptr, 16) & 0x1) ++count;
  }
  ::closedir(d);
  return count;
}

std::string StripUrlUserInfo(const std::string& text) {
  std::string out = text;
  for (size_t s = out.find("://"); s != std::string::npos; s = out.find("://", s + 3)) {
    const size_t a = s + 3;
    size_t e = out.find_first_of("/?#,; \t\"'", a);
    if (e == std::string::npos) e = out.size();
    if (e == a) continue;
    size_t at = out.rfind('@', e - 1);
    if (at != std::string::npos && at >= a) out.erase(a, at + 1 - a);
  }
  return out;
}

}  // namespace platform
