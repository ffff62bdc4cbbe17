/*
 * Parses, binds and evaluates the expressions embedded in report texts, and formats numbers and
 * dates the German way. TText::Parse splits a text into literals and bracketed parts, and Parser
 * turns each part into a tree of TNode. Bind then resolves names to field indexes or built-in
 * variables of a TScope, and Eval walks the tree and joins the results as text. The order is
 * Parse, Bind, Eval: a name that was not bound evaluates to null. Evaluation reports no errors; an
 * operand that cannot be used gives null, which prints as nothing.
 */
#include "ui/ReportExpr.h"

#include <QLocale>

#include <cmath>

namespace ui::report {

namespace {

// Each parenthesis, function argument and minus sign adds a level; Unary stops beyond this limit,
// which bounds the recursion through them.
constexpr int kMaxDepth = 64;

enum class Var { kNone, kPage, kTotalPages, kLine, kDate, kTime, kNow };
enum class Func { kFormatFloat, kFormatDateTime, kUpper, kLower, kTrim, kSum, kCount };

struct FuncInfo {
  const char* name;
  Func func;
  int args;
};
constexpr FuncInfo kFuncs[] = {
    {"FormatFloat", Func::kFormatFloat, 2}, {"FormatDateTime", Func::kFormatDateTime, 2},
    {"Upper", Func::kUpper, 1},           {"Lower", Func::kLower, 1},
    {"Trim", Func::kTrim, 1},             {"Sum", Func::kSum, 1},
    {"Count", Func::kCount, 0},
};

struct VarInfo {
  const char* name;
  Var var;
};
constexpr VarInfo kVars[] = {{"Page", Var::kPage}, {"TotalPages", Var::kTotalPages}, {"Line", Var::kLine},
                             {"Date", Var::kDate}, {"Time", Var::kTime},             {"Now", Var::kNow}};

// Whole numbers print without decimals; the 1e15 bound also keeps the cast to qint64 in range.
// Other values get 15 significant digits, which hides binary rounding: 0.1 + 0.2 prints as "0,3".
// Infinity and NaN print as nothing.
QString GermanNumber(double n) {
  if (!std::isfinite(n)) return QString();
  if (n == std::floor(n) && std::fabs(n) < 1e15) return QString::number(qint64(n));
  return QString::number(n, 'g', 15).replace('.', ',');
}

}  // namespace

// One node of the tree, where kind decides which members count. The parser leaves field and var of
// a kName unset; BindNode fills them in. Operands and call arguments are owned through args.
struct TNode {
  enum Kind { kNumber, kText, kName, kCall, kNeg, kBinary } kind = kNumber;
  TValue value;     // kNumber, kText
  QString name;     // kName
  int field = -1;   // kName bound to a field
  Var var = Var::kNone;
  Func func = Func::kCount;
  QChar op;         // kBinary
  std::vector<std::unique_ptr<TNode>> args;
};

QString TValue::ToText() const {
  switch (kind) {
    case kNull: return QString();
    case kNumber: return GermanNumber(number);
    case kText: return text;
    // Midnight stands for "no time of day", so a date-time at exactly 00:00 prints as a date
    // alone.
    case kDate:
      return date.time() == QTime(0, 0) ? date.toString("dd.MM.yyyy") : date.toString("dd.MM.yyyy hh:mm");
  }
  return QString();
}

// ---- parser

namespace {

// Recursive descent with one method per precedence level: Sum calls Product, Product calls Unary,
// Unary calls Primary, and Primary goes back to Sum for parentheses and arguments. A null result
// means failure and is passed straight up, with the reason in error_.
class Parser {
 public:
  explicit Parser(const QString& s) : s_(s) {}

  std::unique_ptr<TNode> ParseAll(QString* error) {
    auto node = Sum(0);
    Skip();
    // A complete expression followed by more text is an error too: "1 2" parses the 1 and then
    // fails at the 2.
    if (node && pos_ < s_.size()) Fail(QStringLiteral("unexpected \"%1\"").arg(s_.mid(pos_, 10)));
    // pos_ stays where parsing stopped, so the message gives that place counted from 1; "1 +" ends
    // early at 4.
    if (!error_.isEmpty()) {
      *error = QStringLiteral("%1 at %2 in \"%3\"").arg(error_).arg(pos_ + 1).arg(s_);
      return nullptr;
    }
    return node;
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
  }
  bool Eat(QChar c) {
    Skip();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Keeps the first reason and returns null, so that callers can fail in a single return
  // statement.
  std::unique_ptr<TNode> Fail(const QString& why) {
    if (error_.isEmpty()) error_ = why;
    return nullptr;
  }
  std::unique_ptr<TNode> Binary(QChar op, std::unique_ptr<TNode> a, std::unique_ptr<TNode> b) {
    auto n = std::make_unique<TNode>();
    n->kind = TNode::kBinary;
    n->op = op;
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return n;
  }
  // One level of left-associative operators over the next level.
  std::unique_ptr<TNode> Level(int depth, QChar op1, QChar op2, std::unique_ptr<TNode> (Parser::*next)(int)) {
    auto left = (this->*next)(depth);
    while (left) {
      Skip();
      if (pos_ >= s_.size() || (s_[pos_] != op1 && s_[pos_] != op2)) break;
      const QChar op = s_[pos_++];
      auto right = (this->*next)(depth);
      if (!right) return nullptr;
      // The tree so far becomes the left operand, so 8-3-2 is (8-3)-2 = 3 and not 8-(3-2) = 7.
      left = Binary(op, std::move(left), std::move(right));
    }
    return left;
  }
  std::unique_ptr<TNode> Sum(int depth) { return Level(depth, '+', '-', &Parser::Product); }
  std::unique_ptr<TNode> Product(int depth) { return Level(depth, '*', '/', &Parser::Unary); }
  // A minus sign binds tighter than * and /, and may follow them or another minus: 2*-3 and --1
  // are both valid.
  std::unique_ptr<TNode> Unary(int depth) {
    if (depth > kMaxDepth) return Fail("expression nested too deeply");
    if (Eat('-')) {
      auto inner = Unary(depth + 1);
      if (!inner) return nullptr;
      auto n = std::make_unique<TNode>();
      n->kind = TNode::kNeg;
      n->args.push_back(std::move(inner));
      return n;
    }
    return Primary(depth);
  }
  std::unique_ptr<TNode> Primary(int depth) {
    Skip();
    if (pos_ >= s_.size()) return Fail("expression ends early");
    const QChar c = s_[pos_];
    auto n = std::make_unique<TNode>();
    if (c.isDigit()) {
      const int start = pos_;
      while (pos_ < s_.size() && (s_[pos_].isDigit() || s_[pos_] == '.')) ++pos_;
      bool ok = false;
      const double v = s_.mid(start, pos_ - start).toDouble(&ok);
      if (!ok) return Fail("bad number");
      n->kind = TNode::kNumber;
      n->value = TValue::Number(v);
      return n;
    }
    if (c == '\'' || c == '"') {
      ++pos_;
      QString text;
      for (;;) {
        if (pos_ >= s_.size()) return Fail("text without its closing quote");
        // A doubled quote stands for one quote inside the text: 'it''s' gives it's. The other kind
        // of quote needs no doubling.
        if (s_[pos_] == c) {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == c) {
            text += c;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        text += s_[pos_++];
      }
      n->kind = TNode::kText;
      n->value = TValue::Text(text);
      return n;
    }
    // Angle brackets allow field names that are not identifiers, with blanks or operators in them.
    // The grammar has no comparisons, so "<" cannot mean anything else here.
    if (c == '<') {
      const int end = s_.indexOf('>', pos_ + 1);
      if (end < 0) return Fail("field without its closing \">\"");
      n->kind = TNode::kName;
      n->name = s_.mid(pos_ + 1, end - pos_ - 1).trimmed();
      pos_ = end + 1;
      if (n->name.isEmpty()) return Fail("empty field name");
      return n;
    }
    if (c == '(') {
      ++pos_;
      auto inner = Sum(depth + 1);
      if (!inner) return nullptr;
      if (!Eat(')')) return Fail("\")\" missing");
      return inner;
    }
    if (c.isLetter() || c == '_') {
      const int start = pos_;
      while (pos_ < s_.size() && (s_[pos_].isLetterOrNumber() || s_[pos_] == '_')) ++pos_;
      const QString name = s_.mid(start, pos_ - start);
      // Only an opening parenthesis makes a name a call, blanks before it allowed. "Sum" alone is
      // therefore a field or variable name, which Bind has to resolve.
      if (!Eat('(')) {
        n->kind = TNode::kName;
        n->name = name;
        return n;
      }
      const FuncInfo* info = nullptr;
      for (const FuncInfo& f : kFuncs)
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) info = &f;
      if (!info) return Fail(QStringLiteral("unknown function \"%1\"").arg(name));
      n->kind = TNode::kCall;
      n->func = info->func;
      if (!Eat(')')) {
        do {
          auto arg = Sum(depth + 1);
          if (!arg) return nullptr;
          n->args.push_back(std::move(arg));
        } while (Eat(','));
        if (!Eat(')')) return Fail("\")\" missing");
      }
      // EvalNode indexes args without looking at their number and relies on this check.
      if (int(n->args.size()) != info->args)
        return Fail(QStringLiteral("%1 takes %2 arguments").arg(QLatin1String(info->name)).arg(info->args));
      return n;
    }
    return Fail(QStringLiteral("unexpected \"%1\"").arg(c));
  }

  const QString& s_;
  int pos_ = 0;
  QString error_;
};

// Resolves the names of the whole tree and stops at the first unknown one. A field wins over a
// built-in variable of the same name, so a field called "Date" hides the current date. The indexes
// stored belong to this scope's numbering, so Eval needs a scope that numbers its fields alike.
bool BindNode(TNode& n, const TScope& scope, QString* error) {
  if (n.kind == TNode::kName) {
    n.field = scope.FindField(n.name);
    n.var = Var::kNone;
    if (n.field < 0) {
      for (const VarInfo& v : kVars)
        if (n.name.compare(QLatin1String(v.name), Qt::CaseInsensitive) == 0) n.var = v.var;
      if (n.var == Var::kNone) {
        *error = QStringLiteral("unknown field \"%1\"").arg(n.name);
        return false;
      }
    }
  }
  for (auto& a : n.args)
    if (!BindNode(*a, scope, error)) return false;
  return true;
}

// Null counts as 0 and is accepted; a date is refused. Text may use a decimal comma: "3,5" becomes
// 3.5, but "1.234,5" becomes "1.234.5" and is refused.
double AsNumber(const TValue& v, bool* ok) {
  *ok = true;
  if (v.kind == TValue::kNumber) return v.number;
  if (v.kind == TValue::kText) {
    QString t = v.text.trimmed();
    t.replace(',', '.');
    return t.toDouble(ok);
  }
  *ok = v.kind == TValue::kNull;
  return 0;
}

TValue EvalNode(const TNode& n, const TScope& scope) {
  switch (n.kind) {
    case TNode::kNumber:
    case TNode::kText: return n.value;
    case TNode::kName:
      if (n.field >= 0) return scope.Field(n.field);
      switch (n.var) {
        case Var::kPage: return TValue::Number(scope.PageNumber());
        case Var::kTotalPages: return TValue::Number(scope.TotalPages());
        case Var::kLine: return TValue::Number(scope.Line());
        case Var::kDate: return TValue::Date(QDateTime(scope.Now().date(), QTime(0, 0)));
        case Var::kTime: return TValue::Text(scope.Now().toString("hh:mm:ss"));
        case Var::kNow: return TValue::Date(scope.Now());
        case Var::kNone: return {};
      }
      return {};
    case TNode::kNeg: {
      bool ok;
      const double v = AsNumber(EvalNode(*n.args[0], scope), &ok);
      return ok ? TValue::Number(-v) : TValue{};
    }
    case TNode::kBinary: {
      const TValue a = EvalNode(*n.args[0], scope), b = EvalNode(*n.args[1], scope);
      // With text or a date on either side, + joins instead of adding. Since it works from the
      // left, 1+2+"3" gives "33" but "1"+2+3 gives "123". A date plus 1 is text as well, not the
      // next day.
      if (n.op == '+' && (a.kind == TValue::kText || b.kind == TValue::kText || a.kind == TValue::kDate ||
                          b.kind == TValue::kDate))
        return TValue::Text(a.ToText() + b.ToText());
      bool oka, okb;
      const double x = AsNumber(a, &oka), y = AsNumber(b, &okb);
      if (!oka || !okb) return {};
      if (n.op == '+') return TValue::Number(x + y);
      if (n.op == '-') return TValue::Number(x - y);
      if (n.op == '*') return TValue::Number(x * y);
      // Division by zero gives null, so the report shows a blank instead of "inf".
      return y == 0 ? TValue{} : TValue::Number(x / y);
    }
    case TNode::kCall: {
      switch (n.func) {
        case Func::kFormatFloat: {
          bool ok;
          const TValue v = EvalNode(*n.args[1], scope);
          const double x = AsNumber(v, &ok);
          // Null has to be caught apart, since AsNumber would accept it as 0: an empty field stays
          // blank instead of showing "0,00". Text that is no number passes through unformatted.
          if (!ok || v.kind == TValue::kNull) return TValue::Text(v.ToText());
          return TValue::Text(FormatFloat(EvalNode(*n.args[0], scope).ToText(), x));
        }
        case Func::kFormatDateTime: {
          const TValue v = EvalNode(*n.args[1], scope);
          // A value that is not a date, null included, passes through as its own text, and the
          // format is not evaluated.
          if (v.kind != TValue::kDate) return TValue::Text(v.ToText());
          return TValue::Text(FormatDateTime(EvalNode(*n.args[0], scope).ToText(), v.date));
        }
        case Func::kUpper: return TValue::Text(EvalNode(*n.args[0], scope).ToText().toUpper());
        case Func::kLower: return TValue::Text(EvalNode(*n.args[0], scope).ToText().toLower());
        case Func::kTrim: return TValue::Text(EvalNode(*n.args[0], scope).ToText().trimmed());
        // The argument is evaluated again in the same scope on every callback, so it differs from
        // row to row only through what the scope does while iterating. Values that are not numeric
        // are skipped; no rows give 0.
        case Func::kSum: {
          double total = 0;
          scope.ForEachAggregateRow([&] {
            bool ok;
            const double x = AsNumber(EvalNode(*n.args[0], scope), &ok);
            if (ok) total += x;
          });
          return TValue::Number(total);
        }
        case Func::kCount: {
          int count = 0;
          scope.ForEachAggregateRow([&] { ++count; });
          return TValue::Number(count);
        }
      }
      return {};
    }
  }
  return {};
}

}  // namespace

TExpr::TExpr() = default;
TExpr::~TExpr() = default;
TExpr::TExpr(TExpr&&) noexcept = default;
TExpr& TExpr::operator=(TExpr&&) noexcept = default;

// On failure out keeps its former expression. Success only proves the syntax; unknown names come
// to light in Bind.
bool TExpr::Parse(const QString& source, TExpr* out, QString* error) {
  Parser parser(source);
  auto root = parser.ParseAll(error);
  if (!root) return false;
  out->source_ = source;
  out->root_ = std::move(root);
  return true;
}

bool TExpr::Bind(const TScope& scope, QString* error) { return root_ && BindNode(*root_, scope, error); }

TValue TExpr::Eval(const TScope& scope) const { return root_ ? EvalNode(*root_, scope) : TValue{}; }

// ---- texts

bool TText::Parse(const QString& source, TText* out, QString* error) {
  // Built in a local and moved to out at the very end, so a failed parse leaves out as it was.
  TText text;
  text.source_ = source;
  QString literal;
  for (int i = 0; i < source.size(); ++i) {
    const QChar c = source[i];
    // Doubled brackets must be tested first, or "[[" would open an expression: "[[x]]" gives the
    // literal "[x]".
    if ((c == '[' || c == ']') && i + 1 < source.size() && source[i + 1] == c) {
      literal += c;
      ++i;
      continue;
    }
    if (c == ']') {
      *error = QStringLiteral("\"]\" without \"[\" in \"%1\"").arg(source);
      return false;
    }
    if (c != '[') {
      literal += c;
      continue;
    }
    // The next "]" ends the part, even one inside quotes or angle brackets.
    const int end = source.indexOf(']', i + 1);
    if (end < 0) {
      *error = QStringLiteral("\"[\" without \"]\" in \"%1\"").arg(source);
      return false;
    }
    if (!literal.isEmpty()) text.parts_.push_back({literal, nullptr, {}, {}, -1});
    literal.clear();
    Part part;
    part.raw = source.mid(i + 1, end - i - 1);
    part.expr = std::make_shared<TExpr>();
    // A syntax error is only remembered here, because the part may be a field name that is no
    // valid expression, such as "Order no."; Bind decides once it knows the fields.
    if (!TExpr::Parse(part.raw, part.expr.get(), &part.parse_error)) part.expr.reset();
    // A blank part can be neither a field name nor an expression, so it fails at once. Literal
    // parts alone thus have an empty raw, which the other methods use to tell them apart.
    if (!part.expr && part.raw.trimmed().isEmpty()) {
      *error = QStringLiteral("empty \"[]\" in \"%1\"").arg(source);
      return false;
    }
    text.parts_.push_back(std::move(part));
    i = end;
  }
  if (!literal.isEmpty()) text.parts_.push_back({literal, nullptr, {}, {}, -1});
  *out = std::move(text);
  return true;
}

bool TText::HasExpressions() const {
  for (const Part& p : parts_)
    if (!p.raw.isEmpty()) return true;
  return false;
}

bool TText::Bind(const TScope& scope, QString* error) {
  for (Part& p : parts_) {
    if (p.raw.isEmpty()) continue;
    // The whole part is tried as a field name before it counts as an expression, so a field named
    // "Net-Tax" wins over Net minus Tax.
    p.label_field = scope.FindField(p.raw.trimmed());
    if (p.label_field >= 0) continue;
    if (!p.expr) {
      *error = p.parse_error;
      return false;
    }
    // Copies of a template share expressions: bind a private copy.
    auto own = std::make_shared<TExpr>();
    // The same text has already parsed in Parse, so no new syntax message can arise here.
    QString ignored;
    TExpr::Parse(p.raw, own.get(), &ignored);
    if (!own->Bind(scope, error)) return false;
    p.expr = std::move(own);
  }
  return true;
}

QString TText::Eval(const TScope& scope) const {
  QString out;
  for (const Part& p : parts_) {
    if (p.raw.isEmpty())
      out += p.literal;
    else if (p.label_field >= 0)
      out += scope.Field(p.label_field).ToText();
    else if (p.expr)
      out += p.expr->Eval(scope).ToText();
  }
  return out;
}

// ---- formats

QString FormatFloat(const QString& format, double value) {
  // The pattern runs from the first to the last of the characters 0 # . and comma; what surrounds
  // it is kept as prefix and suffix. "#,##0.00 EUR" with 1234.5 has grouping, at least one whole
  // digit and two decimals, and gives "1.234,50 EUR".
  int first = -1, last = -1;
  for (int i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == '0' || c == '#' || c == '.' || c == ',') {
      if (first < 0) first = i;
      last = i;
    }
  }
  // Without a placeholder the format is returned as it is and the value does not appear.
  if (first < 0) return format;
  const QString pattern = format.mid(first, last - first + 1);
  const int dot = pattern.indexOf('.');
  const QString int_part = dot < 0 ? pattern : pattern.left(dot);
  const QString frac_part = dot < 0 ? QString() : pattern.mid(dot + 1);
  const bool group = int_part.contains(',');
  const int min_int = int(int_part.count('0'));
  const int max_dec = int(frac_part.count('0') + frac_part.count('#'));
  const int min_dec = int(frac_part.count('0'));

  const bool negative = value < 0;
  // Rounds to the most decimals allowed; zeros beyond the required ones are cut off afterwards.
  // The sign is left out until the rounded digits are known.
  QString digits = QString::number(std::fabs(value), 'f', std::min(max_dec, 15));
  QString whole = digits, frac;
  if (const int p = digits.indexOf('.'); p >= 0) {
    whole = digits.left(p);
    frac = digits.mid(p + 1);
  }
  while (frac.size() > min_dec && frac.endsWith('0')) frac.chop(1);
  // Without a 0 before the dot, a zero whole part disappears: 0.5 in "#.00" gives ",50".
  if (whole == "0" && min_int == 0) whole.clear();
  while (whole.size() < min_int) whole.prepend('0');
  // Inserting from the right leaves the positions further left valid: 1234567 becomes 1234.567,
  // then 1.234.567.
  if (group)
    for (int i = int(whole.size()) - 3; i > 0; i -= 3) whole.insert(i, '.');
  QString number = whole;
  if (!frac.isEmpty()) number += ',' + frac;
  // Zero in "#.##" loses both its parts above and would otherwise print as nothing.
  if (number.isEmpty()) number = "0";
  // True when only zeros and separators are left, so -0.004 in "0.00" prints as "0,00" without a
  // minus sign.
  const bool zero = number.count('0') + number.count('.') + number.count(',') == number.size();
  return format.left(first) + (negative && !zero ? "-" : "") + number + format.mid(last + 1);
}

QString FormatDateTime(const QString& format, const QDateTime& value) {
  // A fixed locale, so day and month names stay German whatever the system's language.
  static const QLocale german(QLocale::German, QLocale::Germany);
  QString out;
  // Tells the two meanings of m apart: minutes in "hh:mm", the month in "dd.mm". Three or more m's
  // give the month's name even after an hour.
  bool after_hour = false;
  for (int i = 0; i < format.size();) {
    const QChar c = format[i].toLower();
    if (format[i] == '\'' || format[i] == '"') {
      const int end = format.indexOf(format[i], i + 1);
      // A quote that is not closed takes the rest of the format as literal text.
      const int stop = end < 0 ? int(format.size()) : end;
      out += format.mid(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    // Equal letters in a row, upper or lower case, form one field whose length picks its form: d
    // gives 5, dd 05, ddd the short day name and dddd the full one.
    int run = 1;
    while (i + run < format.size() && format[i + run].toLower() == c) ++run;
    const QDate d = value.date();
    const QTime t = value.time();
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); };
    if (c == 'd') {
      out += run >= 4 ? german.dayName(d.dayOfWeek()) : run == 3 ? german.dayName(d.dayOfWeek(), QLocale::ShortFormat)
             : run == 2 ? two(d.day()) : QString::number(d.day());
    } else if (c == 'm' && after_hour && run <= 2) {
      out += run == 2 ? two(t.minute()) : QString::number(t.minute());
    } else if (c == 'm') {
      out += run >= 4 ? german.monthName(d.month()) : run == 3 ? german.monthName(d.month(), QLocale::ShortFormat)
             : run == 2 ? two(d.month()) : QString::number(d.month());
    } else if (c == 'y') {
      out += run <= 2 ? two(d.year() % 100) : QString::number(d.year());
    } else if (c == 'h') {
      out += run >= 2 ? two(t.hour()) : QString::number(t.hour());
    } else if (c == 'n') {
      out += run >= 2 ? two(t.minute()) : QString::number(t.minute());
    } else if (c == 's') {
      out += run >= 2 ? two(t.second()) : QString::number(t.second());
    } else {
      out += format.mid(i, run);
    }
    // Only letters change the flag, so the colon in "hh:mm" keeps it, while in "hh:ss mm" the
    // seconds clear it and mm is the month.
    if (c.isLetter()) after_hour = c == 'h';
    i += run;
  }
  return out;
}

}  // namespace ui::report
