#include "audit/RemoteIni.h"

#include <array>
#include <vector>

#include "platform/ini.h"

namespace audit {
namespace {

std::string_view Trim(std::string_view s) { return platform::IniTrim(s); }
bool SameText(std::string_view a, std::string_view b) { return platform::IniSameName(a, b); }

// The section name of a "[name]" line (as the reader takes it: up to "]" or the line's end),
// or false.
bool SectionOf(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  const auto close = line.find(']');
  *name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
  return true;
}

std::string_view KeyOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return {};
  const auto eq = t.find('=');
  return eq == std::string_view::npos ? std::string_view{} : Trim(t.substr(0, eq));
}

}  // namespace

platform::Status MergeServiceIni(std::string_view text, std::string_view server_name, std::int32_t server_port,
                                 bool passive_mode, std::string* out) {
  out->clear();
  if (text.size() > kMaxRemoteIniSize)
    return platform::Status::InvalidArgument("RemoteTrivok.ini is larger than " +
                                             std::to_string(kMaxRemoteIniSize) + " bytes");
  for (char c : server_name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return platform::Status::InvalidArgument("the server name holds a control character");

  const std::array<std::string_view, 3> keys = {"ServerName", "ServerPort", "PassiveMode"};
  const std::array<std::string, 3> values = {std::string(server_name), std::to_string(server_port),
                                             passive_mode ? "1" : "0"};
  // Lines without their line feed; a CR stays with its line.
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lf = text.find('\n', pos);
    const auto end = lf == std::string_view::npos ? text.size() : lf;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  const bool crlf = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r';

  std::vector<std::string> result;
  std::array<bool, 3> written{};
  bool in_section = false, found_section = false;
  std::size_t section_end = 0;  // where missing keys go: after the section's last non-empty line
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    std::string_view name;
    // The reader skips a byte-order mark before the first line.
    const std::string_view bare = n == 0 && line.starts_with("\xEF\xBB\xBF") ? line.substr(3) : line;
    if (SectionOf(bare, &name)) {
      in_section = SameText(name, "Pellith") && !found_section;
      if (in_section) {
        found_section = true;
        section_end = result.size() + 1;
      }
      result.emplace_back(line);
      continue;
    }
    if (in_section) {
      const std::string_view key = KeyOf(line);
      bool replaced = false;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (!key.empty() && SameText(key, keys[k]) && !written[k]) {
          result.push_back(std::string(keys[k]) + "=" + values[k] + (crlf ? "\r" : ""));
          written[k] = replaced = true;
        }
      }
      if (!replaced) result.emplace_back(line);
      if (!Trim(line).empty()) section_end = result.size();
      continue;
    }
    result.emplace_back(line);
  }
  std::vector<std::string> missing;
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (!written[k]) missing.push_back(std::string(keys[k]) + "=" + values[k] + (crlf ? "\r" : ""));
  if (!found_section) {
    if (!result.empty() && !Trim(result.back()).empty()) result.emplace_back(crlf ? "\r" : "");
    result.push_back(std::string("[Pellith]") + (crlf ? "\r" : ""));
    result.insert(result.end(), missing.begin(), missing.end());
  } else {
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(section_end), missing.begin(), missing.end());
  }
  for (const std::string& line : result) {
    out->append(line);
    out->append("\n");
  }
  return platform::Status::OK();
}

}  // namespace audit
