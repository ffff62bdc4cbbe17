/*
 * Shows a computed pivot as one plain table: captions, keys, cells and totals are all items of a
 * single QStandardItemModel, which is why the view's own headers are hidden. A new source or
 * layout goes through Refresh, which computes pivot_ and then lets Fill build the whole table
 * again from it. Headers take the first rows and columns of the model, so a cell sits at its key's
 * position plus header_rows_ or header_columns_.
 */
#include "ui/widgets/PivotGrid.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace ui {

namespace {

// The new item has no owner until setItem hands it to the model.
QStandardItem* HeaderItem(const QString& text) {
  auto* item = new QStandardItem(text);
  QFont f = item->font();
  f.setBold(true);
  item->setFont(f);
  item->setBackground(QColor(235, 235, 235));
  item->setEditable(false);
  return item;
}

// Two keys agree on their first `levels` texts.
bool SamePrefix(const QStringList& a, const QStringList& b, int levels) {
  // QStringList::value gives an empty string past the end, so a key shorter than `levels` can be
  // compared too.
  for (int i = 0; i < levels; ++i)
    if (a.value(i) != b.value(i)) return false;
  return true;
}

}  // namespace

TPivotGrid::TPivotGrid(QWidget* parent) : QWidget(parent), view_(new QTableView(this)), cells_(new QStandardItemModel(this)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(view_);
  view_->setObjectName("PivotView");
  view_->setModel(cells_);
  view_->horizontalHeader()->hide();
  view_->verticalHeader()->hide();
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TPivotGrid::SetSourceModel(QAbstractItemModel* source) {
  // The source is not owned and its signals are not connected: after its data changes, Refresh has
  // to be called.
  source_ = source;
  Refresh();
}

bool TPivotGrid::SetLayout(const TPivotLayout& layout, QString* error) {
  // Kept even when Refresh fails, so Layout() then returns the refused layout while the grid is
  // empty.
  layout_ = layout;
  return Refresh(error);
}

bool TPivotGrid::Refresh(QString* error) {
  QString message;
  bool ok = true;
  if (source_) {
    ok = pivot_.Compute(*source_, layout_, &message);
    // Drops whatever a failed Compute left behind, so Fill cannot draw it. Without a source
    // nothing is computed and the result is true.
    if (!ok) pivot_ = TPivot();
  }
  if (error) *error = message;
  Fill();
  return ok;
}

void TPivotGrid::Fill() {
  cells_->clear();
  // Spans belong to the view, not to the items, so clearing the model is not enough.
  view_->clearSpans();
  if (!source_) return;
  const auto& row_keys = pivot_.RowKeys();
  const auto& column_keys = pivot_.ColumnKeys();
  const int data = int(pivot_.DataCaptions().size());
  // At least one column per key, so the keys still show when there is no data field.
  const int per_key = std::max(1, data);
  const int column_levels = int(pivot_.ColumnCaptions().size());
  const int row_levels = int(pivot_.RowCaptions().size());
  const bool totals = pivot_.Layout().GrandTotals;
  // The data captions need a row of their own only when there are several. Two column fields and
  // three data fields give 3 header rows and 3 columns per key, so the second key starts at
  // header_columns_ + 3.
  header_rows_ = std::max(1, column_levels + (data > 1 ? 1 : 0));
  header_columns_ = std::max(1, row_levels);

  std::vector<int> columns, rows;
  for (int c = 0; c < int(column_keys.size()); ++c) columns.push_back(c);
  // -1 stands for the total here and in `rows`; it is tested below and passed on to Text as it is.
  if (totals && !column_keys.empty()) columns.push_back(-1);
  for (int r = 0; r < int(row_keys.size()); ++r) rows.push_back(r);
  if (totals && !row_keys.empty()) rows.push_back(-1);
  cells_->setRowCount(header_rows_ + int(rows.size()));
  cells_->setColumnCount(header_columns_ + int(columns.size()) * per_key);
  const QString total = QString::fromUtf8(kPivotTotal);

  // The corner: the column fields' captions above, the row fields' captions in the last header row.
  for (int r = 0; r < header_rows_; ++r)
    for (int c = 0; c < header_columns_; ++c) cells_->setItem(r, c, HeaderItem({}));
  for (int c = 0; c < row_levels; ++c) cells_->setItem(header_rows_ - 1, c, HeaderItem(pivot_.RowCaptions()[c]));
  if (header_rows_ > 1) {
    cells_->setItem(0, 0, HeaderItem(pivot_.ColumnCaptions().join(QStringLiteral(" / "))));
    view_->setSpan(0, 0, header_rows_ - 1, header_columns_);
  }

  // Column headers, a key spanned over the columns it heads.
  for (size_t i = 0; i < columns.size(); ++i) {
    const int x = header_columns_ + int(i) * per_key;
    if (columns[i] < 0) {
      cells_->setItem(0, x, HeaderItem(total));
      if (data > 1) {
        if (header_rows_ > 1) view_->setSpan(0, x, header_rows_ - 1, per_key);
      } else if (header_rows_ > 1 || per_key > 1) {
        view_->setSpan(0, x, header_rows_, per_key);
      }
    } else {
      const QStringList& key = column_keys[size_t(columns[i])];
      if (column_levels == 0) cells_->setItem(0, x, HeaderItem(data > 0 ? pivot_.DataCaptions()[0] : QString()));
      for (int level = 0; level < column_levels; ++level) {
        // A key that shares this level's prefix with its left neighbour is already under that
        // neighbour's span. For (A,X), (A,Y), (B,Y) level 0 spans A over two keys, while Y is
        // written twice because the whole prefix is compared. Equal prefixes merge only when they
        // stand side by side.
        if (i > 0 && columns[i - 1] >= 0 && SamePrefix(column_keys[size_t(columns[i - 1])], key, level + 1)) continue;
        size_t end = i + 1;
        while (end < columns.size() && columns[end] >= 0 && SamePrefix(column_keys[size_t(columns[end])], key, level + 1)) ++end;
        cells_->setItem(level, x, HeaderItem(key.value(level)));
        const int span = int(end - i) * per_key;
        if (span > 1) view_->setSpan(level, x, 1, span);
      }
    }
    // Without column fields there is a single header row, and these captions replace the items
    // just set in it.
    if (data > 1)
      for (int d = 0; d < data; ++d) cells_->setItem(header_rows_ - 1, x + d, HeaderItem(pivot_.DataCaptions()[d]));
  }

  // Row headers, spanned likewise, and the cells.
  for (size_t j = 0; j < rows.size(); ++j) {
    const int y = header_rows_ + int(j);
    if (rows[j] < 0) {
      cells_->setItem(y, 0, HeaderItem(total));
      if (header_columns_ > 1) view_->setSpan(y, 0, 1, header_columns_);
    } else {
      const QStringList& key = row_keys[size_t(rows[j])];
      for (int level = 0; level < row_levels; ++level) {
        if (j > 0 && rows[j - 1] >= 0 && SamePrefix(row_keys[size_t(rows[j - 1])], key, level + 1)) continue;
        size_t end = j + 1;
        while (end < rows.size() && rows[end] >= 0 && SamePrefix(row_keys[size_t(rows[end])], key, level + 1)) ++end;
        cells_->setItem(y, level, HeaderItem(key.value(level)));
        // A row key takes exactly one row, so the span needs no factor as the columns do.
        if (end - j > 1) view_->setSpan(y, level, int(end - j), 1);
      }
    }
    for (size_t i = 0; i < columns.size(); ++i)
      for (int d = 0; d < data; ++d) {
        auto* item = new QStandardItem(pivot_.Text(rows[j], columns[i], d));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        item->setEditable(false);
        if (rows[j] < 0 || columns[i] < 0) {
          QFont f = item->font();
          f.setBold(true);
          item->setFont(f);
        }
        cells_->setItem(y, header_columns_ + int(i) * per_key + d, item);
      }
  }
}

bool TPivotGrid::LoadPivotStore(std::string_view store_name) {
  const std::optional<TPivotLayout> layout = LoadPivotLayout(store_name);
  if (!layout) return false;
  // The result of computing is not passed on: true means that a layout was found and taken.
  SetLayout(*layout);
  return true;
}

void TPivotGrid::SavePivotStore(std::string_view store_name) const { SavePivotLayout(store_name, layout_); }

}  // namespace ui
