// The expression language of report templates: values, texts with [expressions], and the
// few functions a report needs. It reads fields and report variables and computes; it has
// no way to run a program, open a file or a connection, or change anything.
//
//   text     := { literal | "[" expr "]" }        "[[" and "]]" stand for "[" and "]"
//   expr     := sum
//   sum      := product { ("+" | "-") product }    "+" adds numbers, else joins texts
//   product  := unary { ("*" | "/") unary }
//   unary    := "-" unary | primary
//   primary  := number | 'text' | "text" | "<" label ">" | name | name "(" [expr {"," expr}] ")"
//             | "(" expr ")"
//
// A name or <label> is a field by its display label or field name (any case), or one of the
// variables Page, TotalPages, Line (number of the record, from 1), Date, Time, Now. A bracket
// whose whole content is a field's label ("[Inventar Nr]") is that field.
// Functions: FormatFloat(format, x) ("0", "0.00", "#,##0.00"), FormatDateTime(format, d)
// (d, dd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss), Upper(s), Lower(s), Trim(s),
// Sum(x) and Count() over the rows of the group (in a group footer) or of the report.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui::report {

struct TValue {
  enum Kind { kNull, kNumber, kText, kDate };
  Kind kind = kNull;
  double number = 0;
  QString text;
  QDateTime date;

  static TValue Number(double n) { return {kNumber, n, {}, {}}; }
  static TValue Text(QString t) { return {kText, 0, std::move(t), {}}; }
  static TValue Date(QDateTime d) { return {kDate, 0, {}, std::move(d)}; }
  // Numbers without needless decimals, dates as dd.MM.yyyy (with hh:mm when not midnight).
  QString ToText() const;
};

// What an expression may read while it is evaluated.
class TScope {
 public:
  virtual ~TScope() = default;
  // Field number of a label or field name (any case), -1 when there is none.
  virtual int FindField(const QString& name) const = 0;
  virtual TValue Field(int field) const = 0;
  virtual int PageNumber() const = 0;  // from 1
  virtual int TotalPages() const = 0;
  virtual int Line() const = 0;  // from 1
  virtual QDateTime Now() const = 0;
  // Calls `each` for every row the aggregates of this place run over, with the row current.
  virtual void ForEachAggregateRow(const std::function<void()>& each) const = 0;
};

struct TNode;

// A parsed expression. Evaluating it never raises: a field or function problem found at
// bind time is an error then; arithmetic on texts gives a null value.
class TExpr {
 public:
  TExpr();
  ~TExpr();
  TExpr(TExpr&&) noexcept;
  TExpr& operator=(TExpr&&) noexcept;
  // False with `error` on a syntax error.
  static bool Parse(const QString& source, TExpr* out, QString* error);
  // Resolves field names against the scope's fields; false with the unknown name.
  bool Bind(const TScope& scope, QString* error);
  TValue Eval(const TScope& scope) const;
  const QString& Source() const { return source_; }

 private:
  QString source_;
  std::unique_ptr<TNode> root_;
};

// A text with [expressions].
class TText {
 public:
  static bool Parse(const QString& source, TText* out, QString* error);
  bool Bind(const TScope& scope, QString* error);
  QString Eval(const TScope& scope) const;
  const QString& Source() const { return source_; }
  bool HasExpressions() const;

 private:
  struct Part {
    QString literal;              // when expr is empty
    std::shared_ptr<TExpr> expr;  // shared so that copies of a template stay cheap
    QString raw;                  // the bracket's content
    QString parse_error;          // a content that is no expression: must be a whole label
    int label_field = -1;
  };
  QString source_;
  std::vector<Part> parts_;
};

// Delphi-style number and date formats.
QString FormatFloat(const QString& format, double value);
QString FormatDateTime(const QString& format, const QDateTime& value);

}  // namespace ui::report
