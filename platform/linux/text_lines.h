// Line helpers of the Linux sources: proc and etc files are lines of "Key: value" or
// "KEY=value" text.
#pragma once

#include <string_view>

namespace platform::internal {

// text without the control characters and blanks at either end.
inline std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Calls f(line) for every line of text, without its "\n".
template <typename F>
void ForEachLine(std::string_view text, F f) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    f(line);
  }
}

// Calls f(key, value) for every "key<sep>value" line; value without leading blanks or tabs.
template <typename F>
void ForEachKeyValue(std::string_view text, char sep, F f) {
  ForEachLine(text, [&](std::string_view line) {
    size_t at = line.find(sep);
    if (at == std::string_view::npos) return;
    std::string_view value = line.substr(at + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    f(line.substr(0, at), value);
  });
}

}  // namespace platform::internal
