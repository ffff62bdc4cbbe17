/*
 * Lists the machine's Samba shares in the form of the Windows NetShareEnum call. ParseSambaShares
 * gathers the sections of smb.conf, lays each share's parameters over those of [global] and has
 * ToShare build the entry. NetShareEnum first checks the server name and that Samba is installed,
 * then adds the usershare files to the parsed shares, skipping names already taken.
 */
#include "platform/netshare.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "text_lines.h"
#include "platform/fsroot.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Samba's parameter names ignore case, blanks and "_".
std::string KeyName(std::string_view k) {
  std::string out;
  for (char c : k)
    if (c != ' ' && c != '\t' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Text that is neither a yes nor a no word, the empty string included, makes both IsYes and IsNo
// false, so one is not the negation of the other.
bool IsYes(const std::string& v) {
  std::string l = KeyName(v);
  return l == "yes" || l == "true" || l == "1" || l == "on";
}
bool IsNo(const std::string& v) {
  std::string l = KeyName(v);
  return l == "no" || l == "false" || l == "0" || l == "off";
}

// Holds parameters in file order with repeats kept; Get relies on that order to let later values
// override earlier ones.
struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;  // key name, value
  std::string Get(std::string_view key) const {
    std::string value;
    for (const auto& [k, v] : params)
      if (k == key) value = v;  // the last one wins
    return value;
  }
  // Get returns an empty string both for a missing key and for an empty value; this tells them
  // apart.
  bool Has(std::string_view key) const {
    return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == key; });
  }
};

// Expects parameters that already include the [global] defaults, since it looks nowhere else.
SHARE_INFO_2 ToShare(const Section& s) {
  SHARE_INFO_2 e;
  e.shi2_netname = s.name;
  e.shi2_remark = s.Get("comment");
  e.shi2_path = s.Get("path");
  // Two spellings of one setting: "printable" decides if it is present at all, even when "printok"
  // comes later.
  const std::string printable = s.Has("printable") ? s.Get("printable") : s.Get("printok");
  if (SameName(s.name, "IPC$"))
    e.shi2_type = STYPE_IPC;
  else if (IsYes(printable) || SameName(s.name, "printers"))
    e.shi2_type = STYPE_PRINTQ;
  DWORD max = 0;
  const std::string m = s.Get("maxconnections");
  auto r = std::from_chars(m.data(), m.data() + m.size(), max);
  // Zero, a missing value or one too large for a DWORD leaves shi2_max_uses at its default.
  if (r.ec == std::errc() && max > 0) e.shi2_max_uses = max;
  return e;
}

bool SambaInstalled() {
  struct stat st;
  return stat(RootedPath("/usr/sbin/smbd").c_str(), &st) == 0;
}

}  // namespace

std::vector<SHARE_INFO_2> ParseSambaShares(const std::string& text) {
  std::vector<Section> sections;
  std::string pending;
  auto handle = [&](std::string line) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') return;
    if (line[0] == '[') {
      size_t end = line.find(']');
      // For "[data]" the bracket is at 5, so 4 characters from index 1 give "data". Without a
      // closing bracket the rest of the line is the name.
      sections.push_back({Trim(line.substr(1, end == std::string::npos ? end : end - 1)), {}});
      return;
    }
    size_t eq = line.find('=');
    // A parameter ahead of the first section header has no section to go to and is dropped.
    if (eq == std::string::npos || sections.empty()) return;
    sections.back().params.emplace_back(KeyName(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  };
  internal::ForEachLine(text, [&](std::string_view raw) {
    std::string line(raw);
    // The carriage return must go first, or a continuation backslash before a Windows line end
    // would not be the last character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
      // Joins continued lines: "path = /srv/\" followed by "data" reaches handle as "path =
      // /srv/data".
      pending += line;
      return;
    }
    handle(pending + line);
    pending.clear();
  });
  // The text may end in a continued line, which no later line would flush.
  if (!pending.empty()) handle(pending);

  std::vector<SHARE_INFO_2> out;
  for (const Section& s : sections) {
    if (s.name.empty() || SameName(s.name, "global")) continue;
    if (s.Has("available") && IsNo(s.Get("available"))) continue;
    // A later section of the same name adds to the first.
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const SHARE_INFO_2& e) { return SameName(e.shi2_netname, s.name); });
    if (it != out.end()) continue;
    // Share parameters of [global] are the defaults of every share.
    Section merged{s.name, {}};
    // The [global] pass runs first, because Get takes the last match: "printable = yes" in
    // [global] and "printable = no" in the share end up as no.
    for (bool global : {true, false})
      for (const Section& t : sections)
        if (SameName(t.name, global ? std::string_view("global") : std::string_view(s.name)))
          merged.params.insert(merged.params.end(), t.params.begin(), t.params.end());
    out.push_back(ToShare(merged));
  }
  return out;
}

// Serves the local machine only: an empty name, "." or its own name, each with or without leading
// backslashes. The full list comes back in one call, so the resume handle is always 0.
DWORD NetShareEnum(const std::string& server, std::vector<SHARE_INFO_2>* entries,
                   DWORD* resume_handle) {
  entries->clear();
  *resume_handle = 0;
  std::string name = server;
  while (!name.empty() && name.front() == '\\') name.erase(0, 1);
  std::string local;
  if (!name.empty() && name != "." && !(MachineName(&local).ok() && SameName(name, local)))
    return ERROR_BAD_NETPATH;
  if (!SambaInstalled()) return ERROR_NOT_SUPPORTED_NET;
  std::string text;
  // An unreadable smb.conf is no error; the list then holds only usershares.
  if (ReadRootedFile("/etc/samba/smb.conf", &text).ok()) *entries = ParseSambaShares(text);
  // Usershares: one file per share, "key=value" lines.
  if (DIR* dir = opendir(RootedPath("/var/lib/samba/usershares").c_str())) {
    std::vector<std::string> files;
    // The name becomes part of a path below, so hidden files and unsafe names are left out.
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.' && IsSafePathComponent(e->d_name)) files.push_back(e->d_name);
    closedir(dir);
    // readdir returns entries in no fixed order; sorting makes the result repeatable and decides
    // which of two files with the same share name wins.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      std::string body;
      if (!ReadRootedFile("/var/lib/samba/usershares/" + f, &body).ok()) continue;
      SHARE_INFO_2 e;
      // The file name serves as the share name unless a "sharename" line replaces it.
      e.shi2_netname = f;
      internal::ForEachKeyValue(body, '=', [&](std::string_view k, std::string_view v) {
        if (k == "path") e.shi2_path = Trim(v);
        else if (k == "comment") e.shi2_remark = Trim(v);
        else if (k == "sharename") e.shi2_netname = Trim(v);
      });
      if (std::none_of(entries->begin(), entries->end(),
                       [&](const SHARE_INFO_2& x) { return SameName(x.shi2_netname, e.shi2_netname); }))
        entries->push_back(std::move(e));
    }
  }
  return NERR_Success;
}

}  // namespace platform
