// Splits an SQL script at the ";" that ends each statement, reading tokens as the SQL parser
// does, so that each statement is parsed from its own slice of the text (parsing the whole
// rest for every statement made long scripts quadratic).
#include "engine/sql/varnexsq_scriptsplit.h"

#include <cstdint>

#include "engine/support/varnexlb_text.h"

namespace varnex {

namespace {

constexpr std::size_t npos = std::string::npos;

bool Blank(char c) { return c >= 1 && c <= 32; }
bool LineEnd(char c) { return c == 0 || c == '\r' || c == '\n'; }

}  // namespace

std::size_t SQLTokenStart(const std::string& t, std::size_t i) {
  for (;;) {
    while (i < t.size() && Blank(t[i])) ++i;
    if (t.compare(i, 2, "--") == 0) {
      while (i < t.size() && !LineEnd(t[i])) ++i;
    } else if (t.compare(i, 2, "/*") == 0) {
      const std::size_t end = t.find("*/", i + 2);
      if (end == npos || t.find('\0', i + 2) < end) return npos;
      i = end + 2;
    } else {
      return i;
    }
  }
}

namespace {

// Just past the token that starts at i; npos for a quoted token the parser refuses.
std::size_t TokenEnd(const std::string& t, std::size_t i) {
  const char c = t[i];
  auto at = [&](std::size_t k) { return k < t.size() ? t[k] : '\0'; };
  if (IsIdentStartChar(c) && std::uint8_t(c) != 255) {
    ++i;
    while (at(i) != 0 && std::uint8_t(at(i)) != 255 && (IsIdentChar(at(i)) || IsIdentExtraChar(at(i)))) ++i;
    return i;
  }
  if (c == '[' || c == '\'' || c == '"') {
    const char close = c == '[' ? ']' : c;
    for (++i;; ++i) {
      if (LineEnd(at(i))) return npos;
      if (at(i) != close) continue;
      if (c != '[' && at(i + 1) == close) {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  auto exponentSign = [&] { return (at(i) == '+' || at(i) == '-') && (at(i - 1) == 'E' || at(i - 1) == 'e'); };
  if (c == '#') {
    ++i;
    while (IsDigitChar(at(i))) ++i;
    return i;
  }
  if (IsDigitChar(c)) {
    while (IsDigitChar(at(i))) ++i;
    while (IsDigitChar(at(i)) || at(i) == '.' || at(i) == 'E' || at(i) == 'e' || exponentSign()) ++i;
    return i;
  }
  if (c == '.' && IsDigitChar(at(i + 1))) {
    ++i;
    while (IsDigitChar(at(i)) || at(i) == 'E' || at(i) == 'e' || exponentSign()) ++i;
    return i;
  }
  return i + 1;
}

}  // namespace

std::size_t SQLStatementEnd(const std::string& t, std::size_t from) {
  std::size_t i = from;
  for (;;) {
    i = SQLTokenStart(t, i);
    if (i == npos || i >= t.size() || t[i] == 0) return npos;
    if (t[i] == ';') return SQLTokenStart(t, i + 1);
    i = TokenEnd(t, i);
    if (i == npos) return npos;
  }
}

bool SQLHoldsStatement(const std::string& t, std::size_t from) {
  const std::size_t i = SQLTokenStart(t, from);
  return i == npos || (i < t.size() && t[i] != 0);
}

}  // namespace varnex
