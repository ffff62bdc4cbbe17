#include "platform/swregistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <unordered_map>

#include "platform/fsroot.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr const char* kUninstallPath[] = {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion",
                                          "Uninstall"};
constexpr size_t kUninstallDepth = sizeof(kUninstallPath) / sizeof(kUninstallPath[0]);
constexpr char kStatusFile[] = "/var/lib/dpkg/status";
constexpr char kInfoDir[] = "/var/lib/dpkg/info/";

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string* FieldOf(DpkgPackage& p, std::string_view name) {
  struct Entry {
    std::string_view name;
    std::string DpkgPackage::*field;
  };
  static const Entry kFields[] = {
      {"Package", &DpkgPackage::package},       {"Status", &DpkgPackage::status},
      {"Architecture", &DpkgPackage::architecture}, {"Multi-Arch", &DpkgPackage::multi_arch},
      {"Version", &DpkgPackage::version},       {"Maintainer", &DpkgPackage::maintainer},
      {"Homepage", &DpkgPackage::homepage},
  };
  // Field names are ASCII, and no other letter upper-cases to an ASCII one: names of another
  // length never match.
  for (const Entry& e : kFields)
    if (name.size() == e.name.size() && SameName(name, e.name)) return &(p.*e.field);
  return nullptr;
}

FILETIME FileTimeOfMtime(const struct stat& st) {
  constexpr QWORD kEpochDiff = 11644473600ull;  // seconds from 1601 to 1970
  if (st.st_mtim.tv_sec < 0) return FILETIME{};
  const QWORD ticks = (static_cast<QWORD>(st.st_mtim.tv_sec) + kEpochDiff) * 10000000ull +
                      static_cast<QWORD>(st.st_mtim.tv_nsec) / 100;
  return U64ToFileTime(ticks);
}

class InstalledProgramsProvider : public RegistryProvider {
 public:
  bool ReadKey(HKEY root, std::string_view path, RegKeyContent* out) override {
    if (root != HKEY_LOCAL_MACHINE) return false;
    std::vector<std::string_view> names;
    for (size_t pos = 0; !path.empty() && pos <= path.size();) {
      size_t end = path.find('\\', pos);
      if (end == std::string_view::npos) end = path.size();
      names.push_back(path.substr(pos, end - pos));
      pos = end + 1;
    }
    if (names.size() > kUninstallDepth + 1) return false;
    for (size_t i = 0; i < names.size() && i < kUninstallDepth; ++i)
      if (!SameName(names[i], kUninstallPath[i])) return false;
    if (names.size() < kUninstallDepth) {
      // The keys above the list stand for the database being there: a walk through
      // them (SOFTWARE\Microsoft, ...) costs no parse.
      struct stat st {};
      if (::stat(RootedPath(kStatusFile).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
      out->subkeys.push_back(kUninstallPath[names.size()]);
      return true;
    }
    Refresh();
    if (installed_.empty()) return false;
    if (names.size() == kUninstallDepth) {
      for (const DpkgPackage* p : installed_) out->subkeys.push_back(p->BinaryName());
      return true;
    }
    auto it = by_key_.find(NameKey(names.back()));
    if (it == by_key_.end()) return false;
    // A collector asks one key for value after value: its content is built once.
    if (last_ != it->second) {
      last_content_ = RegKeyContent();
      Fill(*installed_[it->second], list_times_[it->second], &last_content_);
      last_ = it->second;
    }
    for (const RegNamedValue& v : last_content_.values) out->values.push_back(v);
    out->last_write = last_content_.last_write;
    return true;
  }

 private:
  static void Fill(const DpkgPackage& p, const FILETIME& list_time, RegKeyContent* out) {
    auto add = [&](const char* name, const std::string& text) {
      if (!text.empty()) out->values.push_back({name, RegValue::String(text)});
    };
    add("DisplayName", p.package);
    add("DisplayVersion", p.version);
    add("Publisher", MaintainerName(p.maintainer));
    add("HelpLink", p.homepage);
    add("URLInfoAbout", p.homepage);
    out->last_write = list_time;
  }

  // Parses the status file again when it (or the root) changed since the last parse.
  void Refresh() {
    const bool due = FileCheckDue(&checked_);
    if (parsed_ && !due) return;
    const std::string file = RootedPath(kStatusFile);
    struct stat st {};
    const bool have = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const Stamp now{file, have ? st.st_size : -1, have ? st.st_mtim.tv_sec : 0,
                    have ? st.st_mtim.tv_nsec : 0};
    if (parsed_ && now == stamp_) return;
    stamp_ = now;
    parsed_ = true;
    packages_.clear();
    installed_.clear();
    list_times_.clear();
    last_ = SIZE_MAX;
    by_key_.clear();
    std::string text;
    if (!have || !ReadWholeFile(file, &text).ok()) return;
    packages_ = ParseDpkgStatus(text);
    // The file lists are looked up in their folder, opened once.
    const int info = ::open(RootedPath(kInfoDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const DpkgPackage& p : packages_) {
      if (!p.Installed()) continue;
      if (by_key_.emplace(NameKey(p.BinaryName()), installed_.size()).second) {
        // The time of the package's file list, taken once per parse.
        struct stat ls {};
        const std::string list = p.BinaryName() + ".list";
        const bool listed = info >= 0 && list.find('/') == std::string::npos &&
                            ::fstatat(info, list.c_str(), &ls, 0) == 0;
        list_times_.push_back(listed ? FileTimeOfMtime(ls) : FILETIME{});
        installed_.push_back(&p);
      }
    }
    if (info >= 0) ::close(info);
  }

  struct Stamp {
    std::string file;
    long long size = -1, sec = 0, nsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  bool parsed_ = false;
  uint64_t checked_ = 0;  // check period of the last look at the status file (fsroot.h)
  Stamp stamp_;
  std::vector<DpkgPackage> packages_;
  std::vector<const DpkgPackage*> installed_;
  std::vector<FILETIME> list_times_;  // mtime of each installed package's .list file
  size_t last_ = SIZE_MAX;            // the package last filled, and its content
  RegKeyContent last_content_;
  std::unordered_map<std::string, size_t> by_key_;
};

}  // namespace

bool DpkgPackage::Installed() const {
  // "want ok status": the status word is the last of the three.
  std::string_view s = TrimView(status);
  const size_t blank = s.find_last_of(" \t");
  return blank != std::string_view::npos && s.substr(blank + 1) == "installed";
}

std::string DpkgPackage::BinaryName() const {
  if (SameName(multi_arch, "same") && !architecture.empty()) return package + ":" + architecture;
  return package;
}

std::vector<DpkgPackage> ParseDpkgStatus(std::string_view text) {
  std::vector<DpkgPackage> out;
  DpkgPackage cur;
  auto flush = [&] {
    if (!cur.package.empty()) out.push_back(std::move(cur));
    cur = DpkgPackage{};
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (TrimView(line).empty()) {
      flush();
      if (end == text.size()) break;
      continue;
    }
    // A continuation line belongs to a multi-line field; the fields kept are single-line.
    // Most of the text is continuation lines (descriptions): they are passed over unsearched.
    if (line.front() != ' ' && line.front() != '\t') {
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos)
        if (std::string* field = FieldOf(cur, TrimView(line.substr(0, colon))))
          *field = std::string(TrimView(line.substr(colon + 1)));
    }
    if (end == text.size()) break;
  }
  flush();
  return out;
}

std::string UpstreamVersion(std::string_view debian_version) {
  std::string_view v = TrimView(debian_version);
  const size_t colon = v.find(':');
  if (colon != std::string_view::npos) v.remove_prefix(colon + 1);
  const size_t dash = v.rfind('-');
  if (dash != std::string_view::npos) v = v.substr(0, dash);
  return std::string(v);
}

std::string InstalledPackageVersion(std::string_view package) {
  if (package.empty()) return "";
  std::string text;
  if (!ReadRootedFile(kStatusFile, &text).ok()) return "";
  // Only the package's own paragraphs are parsed.
  const std::string key = "Package: " + std::string(package) + "\n";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const size_t end = text.find("\n\n", at);
    const std::string_view paragraph =
        std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (const DpkgPackage& p : ParseDpkgStatus(paragraph))
      if (p.package == package && p.Installed() && !p.version.empty()) return p.version;
  }
  return "";
}

std::string SystemLibraryVersion(std::string_view name) {
  struct Counterpart {
    const char* library;
    const char* packages[2];
  };
  static const Counterpart kLibraries[] = {{"opengl32.dll", {"libglx-mesa0", "libegl-mesa0"}}};
  for (const Counterpart& c : kLibraries) {
    if (!SameName(name, c.library)) continue;
    for (const char* package : c.packages) {
      const std::string version = InstalledPackageVersion(package);
      if (!version.empty()) return UpstreamVersion(version);
    }
  }
  return "";
}

std::string MaintainerName(std::string_view maintainer) {
  const size_t lt = maintainer.find('<');
  return std::string(TrimView(lt == std::string_view::npos ? maintainer : maintainer.substr(0, lt)));
}

std::shared_ptr<RegistryProvider> MakeInstalledProgramsProvider() {
  return std::make_shared<InstalledProgramsProvider>();
}

}  // namespace platform
