/*
 * Answers questions about SQL text and index definitions without a full parser. Tokens cuts a
 * statement into a flat list in which each token carries its parenthesis depth, and the two SQL
 * functions walk that list with an index, matching FROM and ORDER BY at depth 0 so that subqueries
 * are passed over. GetTableNameFromSQL yields the single table a statement works on, and
 * GetIndexForOrderBy turns an ORDER BY list into an index definition. Text that does not fit gives
 * an empty string or nullptr. No state is kept between calls.
 */
#include "platform/db/dbcommon.h"

#include <cctype>

#include "platform/db/dataset.h"
#include "platform/text.h"

namespace platform::db {
namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  // Blank input must leave here, since substr with npos as its start would throw.
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

enum class Tok { Name, Quoted, Symbol, String, Number };

struct Token {
  Tok kind;
  std::string text;  // names without their quotes or brackets
  int depth;         // parenthesis depth
};

// Splits SQL into names, quoted names, strings, numbers and single-character symbols;
// comments are skipped. An unterminated quote ends the text.
std::vector<Token> Tokens(const std::string& sql) {
  std::vector<Token> out;
  int depth = 0;
  size_t i = 0, n = sql.size();
  // Expects i on the opening quote, returns the text up to the closing one and leaves i behind it.
  // If the text ends first, i stays at n.
  auto until = [&](char close) {
    size_t start = ++i;
    while (i < n && sql[i] != close) ++i;
    std::string t = sql.substr(start, i - start);
    if (i < n) ++i;
    return t;
  };
  while (i < n) {
    // The cctype functions are undefined for negative values, so bytes from 0x80 up have to be
    // passed as unsigned char.
    unsigned char c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // Starting at i + 2 keeps the star of the opening mark from also counting as part of the
      // closing one.
      size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '"') {
      out.push_back({Tok::Quoted, until('"'), depth});
    } else if (c == '[') {
      out.push_back({Tok::Quoted, until(']'), depth});
    } else if (c == '\'') {
      out.push_back({Tok::String, until('\''), depth});
    } else if (std::isdigit(c)) {
      size_t start = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      out.push_back({Tok::Number, sql.substr(start, i - start), depth});
    } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
      size_t start = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' ||
                       static_cast<unsigned char>(sql[i]) >= 0x80))
        ++i;
      out.push_back({Tok::Name, sql.substr(start, i - start), depth});
    } else {
      // Both parentheses carry the outer depth and their content is one deeper: (a) gives 0, 1, 0.
      if (c == ')') --depth;
      out.push_back({Tok::Symbol, std::string(1, static_cast<char>(c)), depth});
      if (c == '(') ++depth;
      ++i;
    }
  }
  return out;
}

// Quoted names do not match, so a column written as "ORDER" is not taken for the keyword.
bool Is(const Token& t, const char* keyword) { return t.kind == Tok::Name && SameName(t.text, keyword); }

bool IsName(const Token& t) { return t.kind == Tok::Name || t.kind == Tok::Quoted; }

// A possibly qualified name (a.b."c") starting at i: its parts, i moved past it.
std::vector<std::string> QualifiedName(const std::vector<Token>& t, size_t& i) {
  std::vector<std::string> parts;
  if (i >= t.size() || !IsName(t[i])) return parts;
  parts.push_back(t[i++].text);
  // A dot counts only with a name after it; otherwise the name ends and i stays on the dot.
  while (i + 1 < t.size() && t[i].kind == Tok::Symbol && t[i].text == "." && IsName(t[i + 1])) {
    parts.push_back(t[i + 1].text);
    i += 2;
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : ".") + p;
  return s;
}

}  // namespace

// Empty entries are dropped: "A; B;;" gives A and B.
std::vector<std::string> ExtractFieldNames(const std::string& field_names) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = field_names.find(';', start);
    std::string n = Trim(field_names.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (!n.empty()) out.push_back(n);
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

// With types 0 each definition is copied; otherwise one shared option bit is enough. The copies
// belong to the returned collection, so changing them leaves defs alone.
std::unique_ptr<TIndexDefs> GetIndexDefs(TIndexDefs& defs, TIndexOptions types) {
  auto out = std::make_unique<TIndexDefs>(defs.DataSet());
  for (int i = 0; i < defs.Count(); ++i) {
    TIndexDef* d = defs.Items(i);
    if (types == 0 || (d->Options() & types)) out->AddIndexDef()->Assign(d);
  }
  return out;
}

std::string GetTableNameFromSQL(const std::string& sql) {
  std::vector<Token> t = Tokens(sql);
  if (t.empty()) return "";
  size_t i = 0;
  if (Is(t[0], "SELECT")) {
    while (i < t.size() && !(t[i].depth == 0 && Is(t[i], "FROM"))) ++i;
    // Steps over FROM. Without one, i ends past the list and QualifiedName returns no parts.
    ++i;
  } else if (Is(t[0], "DELETE")) {
    i = 1;
    if (i < t.size() && Is(t[i], "FROM")) ++i;
  } else if (Is(t[0], "INSERT")) {
    i = 1;
    if (i < t.size() && Is(t[i], "INTO")) ++i;
  } else if (Is(t[0], "UPDATE")) {
    i = 1;
  } else {
    return "";
  }
  std::vector<std::string> name = QualifiedName(t, i);
  if (name.empty()) return "";
  // An alias may follow; a second table or a join means there is no single table.
  if (i < t.size() && Is(t[i], "AS")) ++i;
  // Words that may directly follow the table. Without this list, WHERE in "FROM t WHERE" would be
  // skipped as an alias.
  static const char* const kEnd[] = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "SET", "VALUES", "SELECT",
                                     "INNER", "LEFT", "RIGHT", "FULL", "JOIN", "CROSS", "OUTER", "NATURAL"};
  bool keyword = false;
  if (i < t.size())
    for (const char* k : kEnd) keyword = keyword || Is(t[i], k);
  if (i < t.size() && IsName(t[i]) && !keyword) ++i;
  if (i < t.size()) {
    const Token& next = t[i];
    // In "FROM a x, b" the alias x is already skipped, so the comma shows a second table.
    if (next.kind == Tok::Symbol && next.text == "," && Is(t[0], "SELECT")) return "";
    for (const char* k : {"INNER", "LEFT", "RIGHT", "FULL", "JOIN", "CROSS", "NATURAL"})
      if (Is(next, k)) return "";
  }
  return Joined(name);
}

// "ORDER BY t.a DESC, b" gives the fields "a;b" and the descending fields "a"; the qualifier is
// dropped. An entry that is no field of data_set, such as a column number, makes the whole result
// nullptr. The definition belongs to no collection and is owned by the caller.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& sql, const TDataSet& data_set) {
  std::vector<Token> t = Tokens(sql);
  size_t i = 0;
  while (i + 1 < t.size() && !(t[i].depth == 0 && Is(t[i], "ORDER") && Is(t[i + 1], "BY"))) ++i;
  if (i + 1 >= t.size()) return nullptr;
  i += 2;
  std::string fields, desc;
  for (;;) {
    std::vector<std::string> name = QualifiedName(t, i);
    if (name.empty() || !data_set.FindField(name.back())) return nullptr;
    fields += (fields.empty() ? "" : ";") + name.back();
    if (i < t.size() && (Is(t[i], "DESC") || Is(t[i], "DESCENDING"))) {
      desc += (desc.empty() ? "" : ";") + name.back();
      ++i;
    } else if (i < t.size() && (Is(t[i], "ASC") || Is(t[i], "ASCENDING"))) {
      ++i;
    }
    if (i < t.size() && t[i].kind == Tok::Symbol && t[i].text == ",") {
      ++i;
      continue;
    }
    break;
  }
  auto def = std::make_unique<TIndexDef>(nullptr);
  def->SetFields(fields);
  if (!desc.empty()) def->SetDescFields(desc);
  return def;
}

}  // namespace platform::db
