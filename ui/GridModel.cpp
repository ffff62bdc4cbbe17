/*
 * Lays filtering, sorting, grouping and pinned rows over a source table model without changing the
 * source's order. Rebuild computes the whole view into rows_, where an entry names either a source
 * row or a group, and row_of_source_ holds the way back. Setters for filter, sort, grouping and
 * pins store their setting and call Rebuild; signals from the source first correct the pins and
 * then do the same. Reads and edits of a data row go through rows_ to the source, while group rows
 * are answered here. The functions at the end collect texts from a selection and keep the search
 * history.
 */
#include "ui/GridModel.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "client/SettingsStore.h"
#include "ui/DataSetModel.h"

namespace ui {

namespace {

// Match of pattern[pi..] against text[ti..] with "*" as any run; iterative with one
// backtrack point, so no input makes it slow.
bool MatchStar(const QString& p, const QString& t) {
  // `star` is the place of the last "*" met and `mark` the text position up to which it has
  // matched.
  qsizetype pi = 0, ti = 0, star = -1, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == QLatin1Char('*')) {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star >= 0) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // "*ab" against "aab", the b meets the second a, mark goes to 1, and "ab" then matches to
      // the end.
      pi = star + 1;
      ti = ++mark;
    } else {
      // Without an earlier star nothing can stretch, so the mismatch is final.
      return false;
    }
  }
  while (pi < p.size() && p[pi] == QLatin1Char('*')) ++pi;
  // The text is used up here; the pattern matches only if nothing but stars was left of it.
  return pi == p.size();
}

// Bool counts as a number, so CompareValues orders false before true.
bool IsNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}

// <0, 0, >0; Null (invalid) first.
int CompareValues(const QVariant& a, const QVariant& b) {
  // A Null against a value gives 0 - 1 = -1, two Nulls give 0.
  if (!a.isValid() || !b.isValid()) return (a.isValid() ? 1 : 0) - (b.isValid() ? 1 : 0);
  if (IsNumber(a) && IsNumber(b)) {
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
    const QDateTime x = a.toDateTime(), y = b.toDateTime();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate) {
    const QDate x = a.toDate(), y = b.toDate();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  // Other types and mixed pairs are compared as text, without regard to case. Texts differing only
  // in case are equal here.
  const int c = QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// A pattern without a star is a prefix search: "del" finds "Delphi". With a star the pattern must
// cover the whole text, so "*phi" finds only texts ending in "phi".
bool WildcardMatch(const QString& pattern, const QString& text) {
  if (pattern.isEmpty()) return true;
  QString p = pattern.toCaseFolded();
  if (!p.contains(QLatin1Char('*'))) p += QLatin1Char('*');
  return MatchStar(p, text.toCaseFolded());
}

// Windows keeps red in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top
// byte is ignored.
QColor ColorFromWindows(qint64 value) {
  const auto v = static_cast<quint32>(value);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// The reverse of ColorFromWindows; the alpha value is not carried.
qint64 ColorToWindows(const QColor& color) {
  return static_cast<qint64>(color.red()) | (static_cast<qint64>(color.green()) << 8) |
         (static_cast<qint64>(color.blue()) << 16);
}

TGridModel::TGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// Old connections go first, or the former source would still trigger rebuilds. Pins are dropped
// because their rows and keys belong to that source. Filter, sort and group columns stay as
// numbers; Rebuild drops those the new source does not reach.
void TGridModel::SetSourceModel(QAbstractItemModel* source) {
  for (auto& c : connections_) disconnect(c);
  connections_.clear();
  source_ = source;
  pins_.clear();
  Connect();
  Rebuild();
}

// In these handlers the pins are corrected before Rebuild, which takes the pinned rows from them.
void TGridModel::Connect() {
  if (!source_) return;
  auto rebuild = [this] { Rebuild(); };
  // The rows may stand anywhere now: pins with a key are looked for again, the others go.
  auto refind = [this] {
    // A pin without a key is known only by its row number, which means nothing after a reset or a
    // new order.
    pins_.erase(std::remove_if(pins_.begin(), pins_.end(), [](const Pin& p) { return p.key.isEmpty(); }), pins_.end());
    for (Pin& p : pins_) p.source_row = -1;
    ResolvePins(0);
    Rebuild();
  };
  connections_.push_back(connect(source_, &QAbstractItemModel::modelReset, this, refind));
  connections_.push_back(connect(source_, &QAbstractItemModel::rowsInserted, this,
                                 [this](const QModelIndex& parent, int first, int last) {
                                   if (!parent.isValid()) {
                                     // Pins at or behind the insertion move down: with rows 3 to 4
                                     // inserted, a pin on 5 goes to 7. ResolvePins then looks from
                                     // `first` on for rows that waiting pins want.
                                     for (Pin& p : pins_)
                                       if (p.source_row >= first) p.source_row += last - first + 1;
                                     ResolvePins(first);
                                   }
                                   Rebuild();
                                 }));
  connections_.push_back(connect(source_, &QAbstractItemModel::rowsRemoved, this,
                                 [this](const QModelIndex& parent, int first, int last) {
                                   if (!parent.isValid()) {
                                     for (Pin& p : pins_) {
                                       // Pins behind the removed rows move up: with rows 3 to 4
                                       // removed, 7 becomes 5. A removed row's pin waits as -1 if
                                       // it has a key, so it can return with its row; without one
                                       // it is marked -2 and erased below.
                                       if (p.source_row > last) p.source_row -= last - first + 1;
                                       else if (p.source_row >= first) p.source_row = p.key.isEmpty() ? -2 : -1;
                                     }
                                     pins_.erase(std::remove_if(pins_.begin(), pins_.end(),
                                                                [](const Pin& p) { return p.source_row == -2; }),
                                                 pins_.end());
                                   }
                                   Rebuild();
                                 }));
  connections_.push_back(connect(source_, &QAbstractItemModel::rowsMoved, this, refind));
  connections_.push_back(connect(source_, &QAbstractItemModel::layoutChanged, this, refind));
  connections_.push_back(connect(source_, &QAbstractItemModel::columnsInserted, this, rebuild));
  connections_.push_back(connect(source_, &QAbstractItemModel::columnsRemoved, this, rebuild));
  connections_.push_back(connect(source_, &QAbstractItemModel::headerDataChanged, this,
                                 [this](Qt::Orientation o, int first, int last) {
                                   if (o == Qt::Horizontal) emit headerDataChanged(o, first, last);
                                 }));
  connections_.push_back(connect(source_, &QAbstractItemModel::dataChanged, this,
                                 [this](const QModelIndex& tl, const QModelIndex& br) {
                                   // Neighbouring source rows may stand apart in the view, so each
                                   // shown row gets its own signal. There is no rebuild here: an
                                   // edited row keeps its place and group until the next one.
                                   for (int r = tl.row(); r <= br.row(); ++r) {
                                     const int row = RowOfSource(r);
                                     if (row >= 0) emit dataChanged(index(row, tl.column()), index(row, br.column()));
                                   }
                                 }));
}

// The displayed text, on which filters and group membership work; sorting and sums use SourceRaw.
QString TGridModel::SourceText(int source_row, int column) const {
  return source_->data(source_->index(source_row, column), Qt::DisplayRole).toString();
}

// Falls back to the displayed value when the source has nothing under RawValueRole.
QVariant TGridModel::SourceRaw(int source_row, int column) const {
  const QModelIndex i = source_->index(source_row, column);
  QVariant v = source_->data(i, RawValueRole);
  return v.isValid() ? v : source_->data(i, Qt::DisplayRole);
}

// A row must match every filter; without filters it passes.
bool TGridModel::Passes(int source_row) const {
  for (const auto& [column, pattern] : filters_) {
    if (!WildcardMatch(pattern, SourceText(source_row, column))) return false;
  }
  return true;
}

// Builds the view anew inside a model reset, so indexes and row numbers taken before are no longer
// valid. The order is pinned rows first, then the remaining rows, under group rows if grouping is
// on.
void TGridModel::Rebuild() {
  beginResetModel();
  rows_.clear();
  groups_.clear();
  data_rows_ = 0;
  pinned_shown_ = 0;
  const int n = source_ ? source_->rowCount() : 0;
  // Must run before pinned_ is read below; it also leaves out pins that have no row at present.
  SyncPinned();
  const int columns = source_ ? source_->columnCount() : 0;
  row_of_source_.assign(static_cast<size_t>(n), -1);
  // Settings for columns the source no longer has are dropped, so later reads stay within its
  // columns.
  if (sort_column_ >= columns) sort_column_ = -1;
  if (group_column_ >= columns) group_column_ = -1;
  for (auto it = filters_.begin(); it != filters_.end();) it = it->first >= columns ? filters_.erase(it) : std::next(it);
  if (n > 0) {
    std::vector<char> is_pinned(static_cast<size_t>(n), 0);
    // Pinned rows keep the order of pinning, stand outside the groups and are not sorted, but the
    // filter still applies to them. Marking them keeps them from appearing again below.
    for (int r : pinned_) {
      if (Passes(r)) {
        rows_.push_back({r, -1});
        ++data_rows_;
      }
      is_pinned[static_cast<size_t>(r)] = 1;
    }
    pinned_shown_ = static_cast<int>(rows_.size());
    std::vector<int> order;
    order.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
      if (!is_pinned[static_cast<size_t>(r)] && Passes(r)) order.push_back(r);
    // Counts rows of folded groups too, since it is taken before grouping.
    data_rows_ += static_cast<int>(order.size());
    if (sort_column_ >= 0) {
      // Each key is read once and stored under its source row, so the comparisons do not ask the
      // source again.
      std::vector<QVariant> keys(static_cast<size_t>(n));
      for (int r : order) keys[static_cast<size_t>(r)] = SourceRaw(r, sort_column_);
      const bool desc = sort_order_ == Qt::DescendingOrder;
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = CompareValues(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
        // Descending tests c > 0 instead of negating the ascending test: equal rows must compare
        // as false both ways, as std::stable_sort demands. They keep their source order in either
        // direction.
        return desc ? c > 0 : c < 0;
      });
    }
    if (group_column_ < 0) {
      for (int r : order) rows_.push_back({r, -1});
    } else {
      // Groups by their text, ordered by value; rows keep their sort order inside.
      std::map<QString, int> index_of;
      for (int r : order) {
        const QString text = SourceText(r, group_column_);
        auto [it, added] = index_of.emplace(text, static_cast<int>(groups_.size()));
        // The first row with a text gives the group its value for ordering. Folded groups are
        // remembered by text in collapsed_, which is how folding outlives a rebuild.
        if (added) groups_.push_back({SourceRaw(r, group_column_), text, 0, collapsed_.count(text) == 0, {}});
        groups_[static_cast<size_t>(it->second)].members.push_back(r);
      }
      // Sorts indexes and leaves groups_ in place, because index_of and the entries of rows_ refer
      // to groups by position. Groups go up by value whatever the row sort's direction; the text
      // breaks ties.
      std::vector<int> group_order(groups_.size());
      std::iota(group_order.begin(), group_order.end(), 0);
      std::stable_sort(group_order.begin(), group_order.end(), [&](int a, int b) {
        const int c = CompareValues(groups_[static_cast<size_t>(a)].value, groups_[static_cast<size_t>(b)].value);
        return c != 0 ? c < 0 : groups_[static_cast<size_t>(a)].text < groups_[static_cast<size_t>(b)].text;
      });
      for (int g : group_order) {
        Group& group = groups_[static_cast<size_t>(g)];
        group.count = static_cast<int>(group.members.size());
        // A source row of -1 marks the group row. An expanded group 0 with source rows 2 and 5
        // gives {-1, 0}, {2, 0}, {5, 0}; a folded one gives only the first entry.
        rows_.push_back({-1, g});
        if (group.expanded)
          for (int r : group.members) rows_.push_back({r, g});
      }
    }
    // Rows hidden by a filter or a folded group keep the -1 from above.
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].source_row >= 0) row_of_source_[static_cast<size_t>(rows_[i].source_row)] = static_cast<int>(i);
  }
  endResetModel();
}

// An empty pattern removes the filter instead of storing one that matches everything.
void TGridModel::SetFilterText(int column, const QString& pattern) {
  if (pattern.isEmpty()) filters_.erase(column);
  else filters_[column] = pattern;
  Rebuild();
}

QString TGridModel::FilterText(int column) const {
  auto it = filters_.find(column);
  return it == filters_.end() ? QString() : it->second;
}

void TGridModel::ClearFilters() {
  filters_.clear();
  Rebuild();
}

// A negative column means no sort, and the rows stand in source order.
void TGridModel::sort(int column, Qt::SortOrder order) {
  sort_column_ = column;
  sort_order_ = order;
  Rebuild();
}

// The folded texts belong to the old column, so they are forgotten when it changes. A negative
// column ends the grouping.
void TGridModel::SetGroupColumn(int column) {
  if (column != group_column_) collapsed_.clear();
  group_column_ = column;
  Rebuild();
}

void TGridModel::SetGroupExpanded(int row, bool expanded) {
  if (!IsGroupRow(row)) return;
  // This reference points into groups_, which Rebuild clears; it must not be used after that call.
  const QString& text = groups_[static_cast<size_t>(rows_[static_cast<size_t>(row)].group)].text;
  if (expanded) collapsed_.erase(text);
  else collapsed_.insert(text);
  Rebuild();
}

void TGridModel::ExpandAll() {
  collapsed_.clear();
  Rebuild();
}

// Folds only the groups present now; one that first appears later comes up expanded.
void TGridModel::CollapseAll() {
  for (const Group& g : groups_) collapsed_.insert(g.text);
  Rebuild();
}

void TGridModel::SetPinned(int source_row, bool pinned) {
  // Pinning a pinned row again adds nothing. The key is taken now, while the row's number is
  // known, so the row can be found again later.
  auto it = std::find_if(pins_.begin(), pins_.end(), [source_row](const Pin& p) { return p.source_row == source_row; });
  if (pinned && it == pins_.end() && source_ && source_row >= 0 && source_row < source_->rowCount())
    pins_.push_back({source_row, RowKey(source_row)});
  if (!pinned && it != pins_.end()) pins_.erase(it);
  Rebuild();
}

// Answers from the list of the last Rebuild; a pinned row hidden by the filter counts as pinned
// too.
bool TGridModel::IsPinned(int source_row) const {
  return source_row >= 0 && std::find(pinned_.begin(), pinned_.end(), source_row) != pinned_.end();
}

void TGridModel::ClearPinned() {
  pins_.clear();
  Rebuild();
}

// Only pins that stand on a row get a new key; a waiting pin has no row to read and keeps its old
// one. The view does not change, so no rebuild follows.
void TGridModel::SetKeyField(const QString& field) {
  key_field_ = field;
  for (Pin& p : pins_)
    if (p.source_row >= 0) p.key = RowKey(p.source_row);
}

// Identifies a row across resets: a field value 42 gives "F42", a data set's bookmark gives "B"
// and its bytes. An empty key means the row cannot be found again.
QByteArray TGridModel::RowKey(int source_row) const {
  if (!source_ || source_row < 0 || source_row >= source_->rowCount()) return {};
  // The prefix keeps a field's value apart from a bookmark.
  if (!key_field_.isEmpty()) {
    // With a key field set, an unknown field or a Null gives an empty key; the bookmark is not
    // tried instead.
    const int c = ColumnOfField(key_field_);
    const QVariant v = c < 0 ? QVariant() : SourceRaw(source_row, c);
    return v.isValid() ? "F" + v.toString().toUtf8() : QByteArray();
  }
  if (const auto* data_set = dynamic_cast<const TDataSetModel*>(source_.data())) {
    const platform::db::TBookmark& b = data_set->BookmarkOfRow(source_row);
    if (b.empty()) return {};
    return "B" + QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  }
  return {};
}

// Gives waiting pins their row again, searching from source row `first` on. Waiting pins have a
// non-empty key, so a row without a key matches none.
void TGridModel::ResolvePins(int first) {
  std::map<QByteArray, Pin*> waiting;
  for (Pin& p : pins_)
    if (p.source_row < 0) waiting.emplace(p.key, &p);
  if (waiting.empty() || !source_) return;
  const int n = source_->rowCount();
  for (int r = std::max(first, 0); r < n && !waiting.empty(); ++r) {
    auto it = waiting.find(RowKey(r));
    // A row that already carries a pin is passed over, so two pins never share one row. Otherwise
    // the first row with the key wins.
    if (it == waiting.end() || IsPinnedRow(r)) continue;
    it->second->source_row = r;
    waiting.erase(it);
  }
}

// Looks at pins_ itself, because pinned_ is not up to date until SyncPinned has run.
bool TGridModel::IsPinnedRow(int source_row) const {
  return std::any_of(pins_.begin(), pins_.end(), [source_row](const Pin& p) { return p.source_row == source_row; });
}

void TGridModel::SyncPinned() {
  pinned_.clear();
  const int n = source_ ? source_->rowCount() : 0;
  for (const Pin& p : pins_)
    if (p.source_row >= 0 && p.source_row < n) pinned_.push_back(p.source_row);
}

bool TGridModel::IsGroupRow(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<size_t>(row)].source_row < 0;
}

// Group rows and rows outside the view both give -1.
int TGridModel::SourceRow(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return -1;
  return rows_[static_cast<size_t>(row)].source_row;
}

int TGridModel::RowOfSource(int source_row) const {
  if (source_row < 0 || source_row >= static_cast<int>(row_of_source_.size())) return -1;
  return row_of_source_[static_cast<size_t>(source_row)];
}

int TGridModel::GroupCount(int row) const {
  if (!IsGroupRow(row)) return 0;
  return groups_[static_cast<size_t>(rows_[static_cast<size_t>(row)].group)].count;
}

double TGridModel::Sum(int column) const {
  // Rows of collapsed groups count too.
  double sum = 0;
  const int n = source_ ? source_->rowCount() : 0;
  // Goes over the source rows instead of rows_, so folded and pinned rows are included. Values
  // that are not numbers add 0.
  for (int r = 0; r < n; ++r)
    if (Passes(r)) sum += SourceRaw(r, column).toDouble();
  return sum;
}

// Pinned rows belong to no group, so the group sums can add up to less than Sum.
double TGridModel::GroupSum(int row, int column) const {
  if (!IsGroupRow(row)) return 0;
  double sum = 0;
  for (int r : groups_[static_cast<size_t>(rows_[static_cast<size_t>(row)].group)].members)
    sum += SourceRaw(r, column).toDouble();
  return sum;
}

void TGridModel::SetSummaries(std::vector<TGridSummary> summaries) {
  summaries_ = std::move(summaries);
  // Group captions contain the summaries, so the views have to read them again.
  Rebuild();
}

// Uses the caption where the source has no field name for the column.
QString TGridModel::FieldName(int column) const {
  QVariant name = headerData(column, Qt::Horizontal, FieldNameRole);
  if (!name.isValid()) name = headerData(column, Qt::Horizontal, Qt::DisplayRole);
  return name.toString();
}

int TGridModel::ColumnOfField(const QString& field) const {
  for (int c = 0; c < columnCount(); ++c)
    if (FieldName(c).compare(field, Qt::CaseInsensitive) == 0) return c;
  return -1;
}

// A negative row asks for the whole grid, otherwise the row must be a group row. A count needs no
// existing column, a sum does.
QString TGridModel::SummaryText(const TGridSummary& summary, int row) const {
  const int c = ColumnOfField(summary.Field);
  if (row >= 0 && !IsGroupRow(row)) return {};
  if (summary.Kind == "count") return QLocale().toString(row < 0 ? DataRowCount() : GroupCount(row));
  if (summary.Kind != "sum" || c < 0) return {};
  const double sum = row < 0 ? Sum(c) : GroupSum(row, c);
  // Whole sums show no decimals, others two: 12 gives "12" and 12.5 gives "12.50", with the
  // locale's own separators.
  return QLocale().toString(sum, 'f', sum == std::floor(sum) ? 0 : 2);
}

int TGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !source_ ? 0 : source_->columnCount();
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const Entry& e = rows_[static_cast<size_t>(index.row())];
  // The two group roles answer in each column, the caption and bold font only in the first.
  if (e.source_row < 0) {
    const Group& g = groups_[static_cast<size_t>(e.group)];
    if (role == GroupRowRole) return true;
    if (role == GroupCountRole) return g.count;
    if (index.column() != 0) return {};
    if (role == Qt::DisplayRole) {
      const QString caption = source_->headerData(group_column_, Qt::Horizontal).toString();
      QString text = QStringLiteral("%1: %2 (%3)").arg(caption, g.text).arg(g.count);
      // The finished caption reads like "Dept: Sales (3)  Price: 12.50". Summaries whose field has
      // no column are left out.
      for (const TGridSummary& s : summaries_) {
        const QString value = SummaryText(s, index.row());
        const int c = ColumnOfField(s.Field);
        if (value.isEmpty() || c < 0) continue;
        text += QStringLiteral("  %1: %2").arg(source_->headerData(c, Qt::Horizontal).toString(), value);
      }
      return text;
    }
    if (role == Qt::FontRole) {
      QFont f;
      f.setBold(true);
      return f;
    }
    return {};
  }
  if (role == GroupRowRole) return false;
  // Pinned rows stand at the top, so a comparison with their number is enough.
  if (role == PinnedRowRole) return index.row() < pinned_shown_;
  if (role == Qt::BackgroundRole && index.row() < pinned_shown_) {
    // A background set by the source wins over the pin colour.
    const QVariant own = source_->data(source_->index(e.source_row, index.column()), role);
    return own.isValid() ? own : QVariant(QColor(255, 248, 200));
  }
  // RowStyle is optional and is asked with the source row. Where it sets no colour or font, the
  // source answers at the end.
  if ((role == Qt::ForegroundRole || role == Qt::FontRole) && RowStyle) {
    const TRowStyle style = RowStyle(e.source_row);
    if (role == Qt::ForegroundRole) {
      if (style.TextColor) return *style.TextColor;
    } else if (style.Bold || style.Inactive) {
      QFont f;
      f.setBold(style.Bold);
      f.setUnderline(style.Bold);
      f.setItalic(style.Inactive);
      f.setStrikeOut(style.Inactive);
      return f;
    }
  }
  return source_->data(source_->index(e.source_row, index.column()), role);
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && source_) return source_->headerData(section, orientation, role);
  return QAbstractTableModel::headerData(section, orientation, role);
}

// Group rows can be selected but not edited; data rows take the source's flags.
Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const int r = SourceRow(index.row());
  if (r < 0) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  return source_->flags(source_->index(r, index.column())) | Qt::ItemNeverHasChildren;
}

bool TGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  const int r = SourceRow(index.row());
  return r >= 0 && source_->setData(source_->index(r, index.column()), value, role);
}

bool TGridModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && source_ && source_->canFetchMore({});
}

// Rows fetched here enter the view through the source's rowsInserted signal, which calls Rebuild.
void TGridModel::fetchMore(const QModelIndex& parent) {
  if (!parent.isValid() && source_) source_->fetchMore({});
}

void GetIDListFromSelected(QItemSelectionModel* selection, const TGridModel& grid, int column,
                           bool clear_selection, QStringList& list) {
  if (!selection) return;
  // The selection has one index per cell; the set leaves each row once, in view order. Group rows
  // are skipped, and the texts are added to what `list` already holds.
  std::set<int> rows;
  for (const QModelIndex& i : selection->selectedIndexes()) rows.insert(i.row());
  for (int row : rows) {
    const int source_row = grid.SourceRow(row);
    if (source_row < 0) continue;
    list.append(grid.SourceModel()->data(grid.SourceModel()->index(source_row, column), Qt::DisplayRole).toString());
  }
  if (clear_selection) selection->clearSelection();
}

void AddFindHistory(QStringList& history, const QString& text, int max_entries) {
  if (text.isEmpty()) return;
  // A text searched again moves to the front instead of standing twice; the oldest entries fall
  // off the end.
  history.removeAll(text);
  history.prepend(text);
  while (history.size() > std::max(max_entries, 0)) history.removeLast();
}

// The line feed separates entries, so an entry containing one would come back as two.
QString FormatFindHistory(const QStringList& history) { return history.join(QLatin1Char('\n')); }

QStringList ParseFindHistory(const QString& text, int max_entries) {
  QStringList history;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (history.size() >= max_entries) break;
    QString entry = line;
    // Accepts lines ending in CR LF as well. Empty and repeated entries are skipped and do not
    // count towards the limit.
    if (entry.endsWith(QLatin1Char('\r'))) entry.chop(1);
    if (!entry.isEmpty() && !history.contains(entry)) history.append(entry);
  }
  return history;
}

namespace {
// The suffix keeps the history apart from the layout stored under the same name.
std::string FindHistoryName(std::string_view store_name) { return std::string(store_name) + ".FindHistory"; }
}  // namespace

QStringList LoadFindHistory(std::string_view store_name, int max_entries) {
  std::string text;
  if (store_name.empty() || !client::LoadGridStore(FindHistoryName(store_name), &text)) return {};
  return ParseFindHistory(QString::fromStdString(text), max_entries);
}

void SaveFindHistory(std::string_view store_name, const QStringList& history) {
  // A grid without a store name keeps no history; LoadFindHistory answers an empty list for it.
  if (store_name.empty()) return;
  const std::string text = FormatFindHistory(history).toStdString();
  client::SaveGridStore(FindHistoryName(store_name), &text);
}

}  // namespace ui
