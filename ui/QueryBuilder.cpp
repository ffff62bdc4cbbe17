#include "ui/QueryBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "engine/components/varnexdb_errors.h"
#include "engine/support/varnexlb_errorhook.h"

namespace ui {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool SameName(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// ---- the tokens of the builder's SQL

struct TToken {
  enum Kind { kEnd, kWord, kName, kSymbol } kind = kEnd;
  std::string text;  // a word or name as it stands (quotes removed), or the symbol
};

class TLexer {
 public:
  explicit TLexer(const std::string& text) : s_(text) {}
  // False on a text the lexer cannot read (an open quote, a sign outside the form).
  bool Next(TToken& t) {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    t = {};
    if (i_ >= s_.size()) return true;
    const char c = s_[i_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::size_t start = i_;
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
      t = {TToken::kWord, s_.substr(start, i_ - start)};
      return true;
    }
    if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      std::string name;
      for (++i_; i_ < s_.size(); ++i_) {
        if (s_[i_] == '\r' || s_[i_] == '\n') return false;
        if (s_[i_] != close) {
          name += s_[i_];
        } else if (close == '"' && i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
          name += '"';
          ++i_;
        } else {
          ++i_;
          if (name.empty()) return false;
          t = {TToken::kName, name};
          return true;
        }
      }
      return false;
    }
    if (c == '.' || c == ',' || c == '=' || c == '*' || c == ';') {
      ++i_;
      t = {TToken::kSymbol, std::string(1, c)};
      return true;
    }
    return false;
  }

 private:
  const std::string& s_;
  std::size_t i_ = 0;
};

class TParser {
 public:
  explicit TParser(const std::string& text) : lex_(text) {}

  std::optional<TBuilderSql> Parse() {
    TBuilderSql q;
    if (!Advance() || !Word("SELECT") || !Advance()) return std::nullopt;
    if (Symbol("*")) {
      if (!Advance()) return std::nullopt;
    } else {
      do {
        std::pair<std::string, std::string> column;
        if (!Column(column)) return std::nullopt;
        q.Columns.push_back(std::move(column));
      } while (Symbol(",") && Advance());
    }
    if (!Word("FROM") || !Advance()) return std::nullopt;
    std::set<std::string> seen;
    for (;;) {
      std::string table;
      if (!Name(table) || !seen.insert(Upper(table)).second) return std::nullopt;
      q.From.push_back({table, false});
      while (Word("INNER") || Word("JOIN")) {
        if (Word("INNER") && !Advance()) return std::nullopt;
        if (!Word("JOIN") || !Advance()) return std::nullopt;
        std::string joined;
        if (!Name(joined) || !seen.insert(Upper(joined)).second) return std::nullopt;
        q.From.push_back({joined, true});
        if (!Word("ON") || !Advance()) return std::nullopt;
        do {
          TBuilderJoin j;
          std::pair<std::string, std::string> a, b;
          if (!Column(a) || !Symbol("=") || !Advance() || !Column(b)) return std::nullopt;
          // The new table on the right, a table before it on the left.
          if (SameName(a.first, joined)) std::swap(a, b);
          if (!SameName(b.first, joined) || SameName(a.first, joined) || !Before(q, a.first)) return std::nullopt;
          q.Joins.push_back({a.first, a.second, b.first, b.second});
        } while (Word("AND") && Advance());
      }
      if (!Symbol(",")) break;
      if (!Advance()) return std::nullopt;
    }
    if (Symbol(";") && !Advance()) return std::nullopt;
    if (t_.kind != TToken::kEnd) return std::nullopt;
    // Every column names a table of the FROM list.
    for (const auto& c : q.Columns)
      if (!Before(q, c.first)) return std::nullopt;
    return q;
  }

 private:
  bool Advance() { return lex_.Next(t_); }
  bool Word(const char* w) const { return t_.kind == TToken::kWord && Upper(t_.text) == w; }
  bool Symbol(const char* s) const { return t_.kind == TToken::kSymbol && t_.text == s; }
  bool Name(std::string& out) {
    static const char* const kReserved[] = {"SELECT", "FROM", "INNER", "JOIN", "ON", "AND"};
    if (t_.kind == TToken::kWord &&
        std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* r) { return Word(r); }))
      return false;
    if (t_.kind != TToken::kWord && t_.kind != TToken::kName) return false;
    out = t_.text;
    return Advance();
  }
  bool Column(std::pair<std::string, std::string>& out) {
    return Name(out.first) && Symbol(".") && Advance() && Name(out.second);
  }
  static bool Before(const TBuilderSql& q, const std::string& table) {
    return std::any_of(q.From.begin(), q.From.end(), [&](const TBuilderSql::TFrom& f) { return SameName(f.Table, table); });
  }

  TLexer lex_;
  TToken t_;
};

bool ExactKeys(const QJsonObject& o, std::initializer_list<const char*> keys) {
  if (o.size() != static_cast<qsizetype>(keys.size())) return false;
  return std::all_of(keys.begin(), keys.end(), [&](const char* k) { return o.contains(QLatin1String(k)); });
}

bool Coordinate(const QJsonValue& v, double& out) {
  if (!v.isDouble()) return false;
  out = v.toDouble();
  return std::isfinite(out) && std::fabs(out) <= 1e6;
}

bool Text(const QJsonValue& v, std::string& out) {
  if (!v.isString()) return false;
  out = v.toString().toStdString();
  return !out.empty();
}

constexpr double kBoxStep = 220, kBoxMargin = 20;

}  // namespace

// ---- The engine's SQL errors

namespace {

// The code, line and column of an engine error (the parser raises its own kind); false for
// any other error.
bool SqlErrorPosition(const std::exception& e, std::uint16_t& code, std::uint32_t& line, std::uint32_t& column) {
  if (const auto* engine = dynamic_cast<const varnex::EVARNEXEngineError*>(&e)) {
    code = engine->ErrorCode;
    line = engine->ErrorLine;
    column = engine->ErrorColumn;
    return true;
  }
  if (const auto* support = dynamic_cast<const varnex::EVARNEXSupportError*>(&e)) {
    code = support->ErrorCode();
    line = support->Details().Line;
    column = support->Details().Column;
    return true;
  }
  return false;
}

}  // namespace

bool IsSqlSyntaxError(const std::exception& e) {
  std::uint16_t code = 0;
  std::uint32_t line = 0, column = 0;
  return SqlErrorPosition(e, code, line, column) && code == kSqlParseError;
}

bool SqlErrorSpan(const std::string& sql, const std::exception& e, std::size_t& start, std::size_t& length) {
  std::uint16_t code = 0;
  std::uint32_t line_of = 0, column = 0;
  if (!SqlErrorPosition(e, code, line_of, column) || line_of == 0 || column == 0) return false;
  std::size_t at = 0;
  for (std::uint32_t line = 1; line < line_of; ++line) {
    at = sql.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  at += column - 1;
  if (at >= sql.size()) return false;
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t end = at + 1;
  if (word(sql[at]))
    while (end < sql.size() && word(sql[end])) ++end;
  start = at;
  length = end - at;
  return true;
}

std::string SqlErrorToken(const std::string& sql, const std::exception& e) {
  std::size_t start = 0, length = 0;
  return SqlErrorSpan(sql, e, start, length) ? sql.substr(start, length) : std::string();
}

// ---- The builder's SQL

std::string QuoteSqlName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string FormatBuilderSql(const TBuilderSql& sql) {
  std::string out = "SELECT ";
  if (sql.Columns.empty()) out += "*";
  for (std::size_t i = 0; i < sql.Columns.size(); ++i)
    out += (i ? ", " : "") + QuoteSqlName(sql.Columns[i].first) + "." + QuoteSqlName(sql.Columns[i].second);
  for (std::size_t i = 0; i < sql.From.size(); ++i) {
    const TBuilderSql::TFrom& f = sql.From[i];
    if (!f.Joined) {
      out += (i ? "\n, " : "\nFROM ") + QuoteSqlName(f.Table);
      continue;
    }
    out += "\nINNER JOIN " + QuoteSqlName(f.Table) + " ON ";
    bool first = true;
    for (const TBuilderJoin& j : sql.Joins) {
      if (!SameName(j.RightTable, f.Table)) continue;
      out += (first ? "" : " AND ") + QuoteSqlName(j.LeftTable) + "." + QuoteSqlName(j.LeftField) + " = " +
             QuoteSqlName(j.RightTable) + "." + QuoteSqlName(j.RightField);
      first = false;
    }
  }
  return out;
}

std::optional<TBuilderSql> ParseBuilderSql(const std::string& text) {
  std::optional<TBuilderSql> q = TParser(text).Parse();
  if (!q) return q;
  // A joined table has terms of its own; FormatBuilderSql lists them in the order given.
  for (const TBuilderSql::TFrom& f : q->From)
    if (f.Joined && std::none_of(q->Joins.begin(), q->Joins.end(),
                                 [&](const TBuilderJoin& j) { return SameName(j.RightTable, f.Table); }))
      return std::nullopt;
  return q;
}

std::string FormatBuilderLayout(const TBuilderLayout& layout) {
  QJsonArray tables, joins;
  for (const TBuilderLayout::TBox& b : layout.Boxes)
    tables.append(QJsonObject{{"name", QString::fromStdString(b.Name)}, {"x", b.X}, {"y", b.Y}});
  for (const TBuilderJoin& j : layout.Joins)
    joins.append(QJsonObject{{"left", QString::fromStdString(j.LeftTable)},
                             {"leftField", QString::fromStdString(j.LeftField)},
                             {"right", QString::fromStdString(j.RightTable)},
                             {"rightField", QString::fromStdString(j.RightField)}});
  const QJsonObject root{{"version", 1}, {"tables", tables}, {"joins", joins}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<TBuilderLayout> ParseBuilderLayout(const std::string& text) {
  QJsonParseError error;
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject root = doc.object();
  if (!ExactKeys(root, {"version", "tables", "joins"}) || root["version"] != QJsonValue(1) ||
      !root["tables"].isArray() || !root["joins"].isArray())
    return std::nullopt;
  TBuilderLayout layout;
  for (const QJsonValue& v : root["tables"].toArray()) {
    if (!v.isObject() || !ExactKeys(v.toObject(), {"name", "x", "y"})) return std::nullopt;
    const QJsonObject o = v.toObject();
    TBuilderLayout::TBox b;
    if (!Text(o["name"], b.Name) || !Coordinate(o["x"], b.X) || !Coordinate(o["y"], b.Y)) return std::nullopt;
    layout.Boxes.push_back(std::move(b));
  }
  for (const QJsonValue& v : root["joins"].toArray()) {
    if (!v.isObject() || !ExactKeys(v.toObject(), {"left", "leftField", "right", "rightField"})) return std::nullopt;
    const QJsonObject o = v.toObject();
    TBuilderJoin j;
    if (!Text(o["left"], j.LeftTable) || !Text(o["leftField"], j.LeftField) || !Text(o["right"], j.RightTable) ||
        !Text(o["rightField"], j.RightField))
      return std::nullopt;
    layout.Joins.push_back(std::move(j));
  }
  return layout;
}

// ---- TQueryBuilderModel

int TQueryBuilderModel::IndexOf(const std::string& table) const {
  for (std::size_t i = 0; i < tables_.size(); ++i)
    if (SameName(tables_[i].Name, table)) return static_cast<int>(i);
  return -1;
}

TBuilderTable* TQueryBuilderModel::Find(const std::string& table) {
  const int i = IndexOf(table);
  return i < 0 ? nullptr : &tables_[static_cast<std::size_t>(i)];
}

void TQueryBuilderModel::Clear() {
  tables_.clear();
  joins_.clear();
  Changed();
}

bool TQueryBuilderModel::AddTable(const std::string& table, const TFieldLookup& lookup) {
  return AddTable(table, lookup, kBoxMargin + kBoxStep * static_cast<double>(tables_.size()), kBoxMargin);
}

bool TQueryBuilderModel::AddTable(const std::string& table, const TFieldLookup& lookup, double x, double y) {
  if (IndexOf(table) >= 0) return false;
  std::vector<std::string> fields = lookup(table);
  if (fields.empty()) return false;
  TBuilderTable t;
  t.Name = table;
  t.Checked.assign(fields.size(), false);
  t.Fields = std::move(fields);
  t.X = x;
  t.Y = y;
  tables_.push_back(std::move(t));
  Changed();
  return true;
}

void TQueryBuilderModel::RemoveTable(const std::string& table) {
  const int i = IndexOf(table);
  if (i < 0) return;
  const std::string name = tables_[static_cast<std::size_t>(i)].Name;
  tables_.erase(tables_.begin() + i);
  std::erase_if(joins_, [&](const TBuilderJoin& j) { return SameName(j.LeftTable, name) || SameName(j.RightTable, name); });
  Changed();
}

void TQueryBuilderModel::MoveTable(const std::string& table, double x, double y) {
  if (TBuilderTable* t = Find(table)) {
    t->X = x;
    t->Y = y;
  }
}

bool TQueryBuilderModel::SetChecked(const std::string& table, const std::string& field, bool checked) {
  TBuilderTable* t = Find(table);
  if (!t) return false;
  for (std::size_t i = 0; i < t->Fields.size(); ++i)
    if (SameName(t->Fields[i], field)) {
      if (t->Checked[i] == checked) return true;
      t->Checked[i] = checked;
      Changed();
      return true;
    }
  return false;
}

bool TQueryBuilderModel::ValidJoin(const TBuilderJoin& join) const {
  const auto has = [&](const std::string& table, const std::string& field) {
    const int i = IndexOf(table);
    if (i < 0) return false;
    const auto& fields = tables_[static_cast<std::size_t>(i)].Fields;
    return std::any_of(fields.begin(), fields.end(), [&](const std::string& f) { return SameName(f, field); });
  };
  return !SameName(join.LeftTable, join.RightTable) && has(join.LeftTable, join.LeftField) &&
         has(join.RightTable, join.RightField);
}

bool TQueryBuilderModel::AddJoin(const TBuilderJoin& join) {
  if (!ValidJoin(join)) return false;
  const TBuilderJoin turned{join.RightTable, join.RightField, join.LeftTable, join.LeftField};
  for (const TBuilderJoin& j : joins_)
    if (j == join || j == turned) return false;
  joins_.push_back(join);
  Changed();
  return true;
}

void TQueryBuilderModel::RemoveJoin(int index) {
  if (index < 0 || index >= static_cast<int>(joins_.size())) return;
  joins_.erase(joins_.begin() + index);
  Changed();
}

TBuilderSql TQueryBuilderModel::Query() const {
  TBuilderSql q;
  for (const TBuilderTable& t : tables_)
    for (std::size_t i = 0; i < t.Fields.size(); ++i)
      if (t.Checked[i]) q.Columns.emplace_back(t.Name, t.Fields[i]);
  std::vector<bool> placed(tables_.size(), false);
  const auto is_placed = [&](const std::string& name) {
    const int i = IndexOf(name);
    return i >= 0 && placed[static_cast<std::size_t>(i)];
  };
  for (std::size_t start = 0; start < tables_.size(); ++start) {
    if (placed[start]) continue;
    placed[start] = true;
    q.From.push_back({tables_[start].Name, false});
    // The boxes joined to those placed, one at a time in box order, with their terms.
    for (bool more = true; more;) {
      more = false;
      for (std::size_t i = 0; i < tables_.size() && !more; ++i) {
        if (placed[i]) continue;
        const std::string& name = tables_[i].Name;
        std::vector<TBuilderJoin> terms;
        for (const TBuilderJoin& j : joins_) {
          if (SameName(j.RightTable, name) && is_placed(j.LeftTable)) terms.push_back(j);
          else if (SameName(j.LeftTable, name) && is_placed(j.RightTable))
            terms.push_back({j.RightTable, j.RightField, j.LeftTable, j.LeftField});
        }
        if (terms.empty()) continue;
        placed[i] = more = true;
        q.From.push_back({name, true});
        q.Joins.insert(q.Joins.end(), terms.begin(), terms.end());
      }
    }
  }
  return q;
}

bool TQueryBuilderModel::ReadSql(const std::string& text, const TFieldLookup& lookup) {
  const std::optional<TBuilderSql> q = ParseBuilderSql(text);
  if (!q) return false;
  TQueryBuilderModel read;
  for (const TBuilderSql::TFrom& f : q->From)
    if (!read.AddTable(f.Table, lookup)) return false;
  for (const auto& [table, field] : q->Columns)
    if (!read.SetChecked(table, field, true)) return false;
  for (const TBuilderJoin& j : q->Joins)
    if (!read.ValidJoin(j)) return false;
  for (const TBuilderJoin& j : q->Joins) read.AddJoin(j);
  tables_ = std::move(read.tables_);
  joins_ = std::move(read.joins_);
  Changed();
  return true;
}

std::string TQueryBuilderModel::Layout() const {
  TBuilderLayout layout;
  for (const TBuilderTable& t : tables_) layout.Boxes.push_back({t.Name, t.X, t.Y});
  layout.Joins = joins_;
  return FormatBuilderLayout(layout);
}

bool TQueryBuilderModel::ReadLayout(const std::string& text) {
  const std::optional<TBuilderLayout> layout = ParseBuilderLayout(text);
  if (!layout) return false;
  for (const TBuilderLayout::TBox& b : layout->Boxes) MoveTable(b.Name, b.X, b.Y);
  if (joins_.empty())
    for (const TBuilderJoin& j : layout->Joins) AddJoin(j);
  Changed();
  return true;
}

}  // namespace ui
