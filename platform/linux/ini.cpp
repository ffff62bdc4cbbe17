/*
 * Parses INI text into a flat list of section, key and value entries and answers typed lookups
 * from it. Load reads a file and hands it to LoadText; old entries are dropped first, so a failed
 * Load leaves the object empty. The Read methods search through Find, which ignores letter case,
 * and fall back to the caller's default when the key is absent.
 */
#include "platform/ini.h"

#include <charconv>
#include <strings.h>

#include "platform/fsroot.h"

namespace platform {
std::string_view IniTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool IniSameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

std::string_view Trim(std::string_view s) { return IniTrim(s); }
bool SameName(std::string_view a, std::string_view b) { return IniSameName(a, b); }

}  // namespace

Status IniFile::Load(const std::string& path) {
  entries_.clear();
  std::string text;
  Status s = ReadWholeFile(path, &text);
  if (!s.ok()) return s;
  LoadText(text);
  return Status::OK();
}

void IniFile::LoadText(std::string_view text) {
  entries_.clear();
  // A UTF-8 byte order mark left in place would stick to the first line and hide a section heading
  // there.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string section;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // A last line without a newline needs its own case: npos + 1 wraps to 0, which would remove
    // nothing and loop forever.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      section = std::string(Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1
                                                                                 : close - 1)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    // Quotes go after trimming, so spaces inside them survive. The size test keeps a lone quote as
    // it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The first of several equal keys in a section wins.
    if (key.empty() || Find(section, key)) continue;
    entries_.push_back({section, std::string(key), std::string(value)});
  }
}

// The pointer leads into entries_ and holds only until the next Load or LoadText.
const IniFile::Entry* IniFile::Find(std::string_view section, std::string_view key) const {
  for (const Entry& e : entries_)
    if (SameName(e.section, section) && SameName(e.key, key)) return &e;
  return nullptr;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  const Entry* e = Find(section, key);
  return std::string(e ? std::string_view(e->value) : def);
}

// "-$1F" gives -31 and "0x10" gives 16; "12ab" gives def, as does a magnitude above INT64_MAX.
// Parsing into an unsigned number refuses a second minus sign.
int64_t IniFile::ReadInteger(std::string_view section, std::string_view key, int64_t def) const {
  const Entry* e = Find(section, key);
  if (!e) return def;
  std::string_view v = e->value;
  bool neg = !v.empty() && v.front() == '-';
  if (neg || (!v.empty() && v.front() == '+')) v.remove_prefix(1);
  int base = 10;
  if (v.size() > 1 && v.front() == '$') {
    v.remove_prefix(1);
    base = 16;
  } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    v.remove_prefix(2);
    base = 16;
  }
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty() ||
      n > static_cast<uint64_t>(INT64_MAX))
    return def;
  return neg ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const Entry* e = Find(section, key);
  if (!e) return def;
  const std::string& v = e->value;
  for (const char* t : {"true", "yes", "on"})
    if (SameName(v, t)) return true;
  for (const char* f : {"false", "no", "off"})
    if (SameName(v, f)) return false;
  // Other texts count as numbers, so "2" is true and "maybe" gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

}  // namespace platform
