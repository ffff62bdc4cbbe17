// The visual query builder's model without widgets: table boxes with their fields (the
// checked ones are the result's columns), inner joins from field to field, the SQL written
// from them, the SQL of that form read back, and the layout kept in QBUILDER.
//
// SQL the builder writes (names always in double quotes, a quote inside doubled):
//
//   SELECT "T1"."A", "T2"."B"            (or SELECT * when no field is checked)
//   FROM "T1"
//   INNER JOIN "T2" ON "T1"."X" = "T2"."Y" AND "T1"."Z" = "T2"."W"
//   , "T3"                               (a table joined to none of the ones before)
//
// Boxes follow the FROM order: each FROM item's first table, then the tables joined to it
// in turn. ParseBuilderSql reads exactly this form (any case of the words, blanks and line
// ends anywhere, unquoted or [bracketed] names too, an ON term's sides in either order, a
// trailing ";"); anything else is not read and the diagram stays empty.
//
// Layout (QBUILDER), our own JSON, version 1:
//
//   {"version": 1,
//    "tables": [{"name": "T1", "x": 20, "y": 20}, ...],        box positions
//    "joins":  [{"left": "T1", "leftField": "X", "right": "T2", "rightField": "Y"}, ...]}
//
// Every key is required and no other is allowed; x and y are numbers within ±1,000,000.
// ParseBuilderLayout refuses anything else (fuzz target builder_layout). Layouts of the
// former builder are not of this form: such a row opens from its SQL alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

struct TBuilderJoin {
  std::string LeftTable, LeftField, RightTable, RightField;
  bool operator==(const TBuilderJoin&) const = default;
};

// A query of the builder's form, as written.
struct TBuilderSql {
  struct TFrom {
    std::string Table;
    bool Joined = false;  // INNER JOIN (its terms in Joins, RightTable = Table), else a FROM item
    bool operator==(const TFrom&) const = default;
  };
  std::vector<std::pair<std::string, std::string>> Columns;  // (table, field); empty: *
  std::vector<TFrom> From;
  std::vector<TBuilderJoin> Joins;
  bool operator==(const TBuilderSql&) const = default;
};

// What a query window says of SQL that is not one SELECT.
inline constexpr const char* kQueryRefusedMessage =
    "Nur eine einzelne SELECT Abfrage kann ausgef\xC3\xBChrt werden.";
// The engine's parse error (VARNEX_SQLPARSE).
inline constexpr std::uint16_t kSqlParseError = 11949;
bool IsSqlSyntaxError(const std::exception& e);
// Where an SQL error's token sits in the SQL (bytes): the word or sign at the error's line
// and column; false when the error carries no position inside the text.
bool SqlErrorSpan(const std::string& sql, const std::exception& e, std::size_t& start, std::size_t& length);
// That token's text; "" when there is none.
std::string SqlErrorToken(const std::string& sql, const std::exception& e);

// A name in double quotes, inner quotes doubled.
std::string QuoteSqlName(const std::string& name);
std::string FormatBuilderSql(const TBuilderSql& sql);
// The builder's form only; nullopt for anything else (also a table twice, a join term
// naming a later table or none of its own).
std::optional<TBuilderSql> ParseBuilderSql(const std::string& text);

struct TBuilderLayout {
  struct TBox {
    std::string Name;
    double X = 0, Y = 0;
    bool operator==(const TBox&) const = default;
  };
  std::vector<TBox> Boxes;
  std::vector<TBuilderJoin> Joins;
  bool operator==(const TBuilderLayout&) const = default;
};
std::string FormatBuilderLayout(const TBuilderLayout& layout);
std::optional<TBuilderLayout> ParseBuilderLayout(const std::string& text);

struct TBuilderTable {
  std::string Name;
  std::vector<std::string> Fields;
  std::vector<bool> Checked;
  double X = 0, Y = 0;
};

class TQueryBuilderModel {
 public:
  // The fields of a table; empty for a table that is not there.
  using TFieldLookup = std::function<std::vector<std::string>(const std::string& table)>;

  const std::vector<TBuilderTable>& Tables() const { return tables_; }
  const std::vector<TBuilderJoin>& Joins() const { return joins_; }
  int IndexOf(const std::string& table) const;

  void Clear();
  // A box for the table (its fields from the lookup) at the next free place, or at (x, y);
  // false when it is there already or has no fields.
  bool AddTable(const std::string& table, const TFieldLookup& lookup);
  bool AddTable(const std::string& table, const TFieldLookup& lookup, double x, double y);
  // The box and its joins.
  void RemoveTable(const std::string& table);
  void MoveTable(const std::string& table, double x, double y);
  bool SetChecked(const std::string& table, const std::string& field, bool checked);
  // A join between fields of two different boxes; false when one is missing or it is there.
  bool AddJoin(const TBuilderJoin& join);
  void RemoveJoin(int index);

  TBuilderSql Query() const;
  std::string Sql() const { return FormatBuilderSql(Query()); }
  // The SQL's boxes, checks and joins in place of the current ones; false (nothing changed)
  // when the text is not of the builder's form or names a table or field the lookup lacks.
  bool ReadSql(const std::string& text, const TFieldLookup& lookup);

  std::string Layout() const;
  // Box positions by name, and the layout's joins between the boxes there when the diagram
  // has none yet; false (nothing changed) when the text is no layout of ours.
  bool ReadLayout(const std::string& text);

  // After every change.
  std::function<void()> OnChanged;

 private:
  TBuilderTable* Find(const std::string& table);
  bool ValidJoin(const TBuilderJoin& join) const;
  void Changed() {
    if (OnChanged) OnChanged();
  }
  std::vector<TBuilderTable> tables_;
  std::vector<TBuilderJoin> joins_;
};

}  // namespace ui
