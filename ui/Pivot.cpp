#include "ui/Pivot.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <numeric>

#include "ui/DataSetModel.h"

namespace ui {

namespace {

// A masked column is no field of the pivot: its values would show as keys.
int FieldColumn(const QAbstractItemModel& model, const QString& field) {
  for (int c = 0; c < model.columnCount(); ++c) {
    if (IsMaskedColumn(model, c)) continue;
    QVariant name = model.headerData(c, Qt::Horizontal, FieldNameRole);
    if (!name.isValid()) name = model.headerData(c, Qt::Horizontal, Qt::DisplayRole);
    if (name.toString().compare(field, Qt::CaseInsensitive) == 0) return c;
  }
  return -1;
}

QVariant Raw(const QAbstractItemModel& model, int row, int column) {
  const QModelIndex index = model.index(row, column);
  QVariant raw = model.data(index, RawValueRole);
  if (!raw.isValid()) raw = model.data(index, Qt::DisplayRole);
  return raw;
}

bool Less(const QVariant& a, const QVariant& b) {
  const bool an = a.isNull(), bn = b.isNull();
  if (an || bn) return an && !bn;
  const QPartialOrdering order = QVariant::compare(a, b);
  if (order == QPartialOrdering::Less) return true;
  if (order == QPartialOrdering::Greater || order == QPartialOrdering::Equivalent) return false;
  return a.toString() < b.toString();
}

// Keys met while reading, and their order afterwards.
struct TKeys {
  QHash<QString, int> index;
  std::vector<QStringList> texts;
  std::vector<std::vector<QVariant>> raws;

  int Find(const QAbstractItemModel& model, int row, const std::vector<int>& columns) {
    QStringList text;
    for (int c : columns) text << model.data(model.index(row, c), Qt::DisplayRole).toString();
    const QString joined = text.join(QChar(0x1F));
    auto it = index.find(joined);
    if (it != index.end()) return it.value();
    std::vector<QVariant> raw;
    for (int c : columns) raw.push_back(Raw(model, row, c));
    const int at = int(texts.size());
    index.insert(joined, at);
    texts.push_back(std::move(text));
    raws.push_back(std::move(raw));
    return at;
  }
  // new index of every old one, the keys sorted by their raw values
  std::vector<int> Sort(std::vector<QStringList>* sorted) const {
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
      const auto& x = raws[size_t(a)];
      const auto& y = raws[size_t(b)];
      for (size_t i = 0; i < x.size(); ++i) {
        if (Less(x[i], y[i])) return true;
        if (Less(y[i], x[i])) return false;
      }
      return false;
    });
    std::vector<int> renamed(texts.size());
    sorted->clear();
    for (size_t i = 0; i < order.size(); ++i) {
      renamed[size_t(order[i])] = int(i);
      sorted->push_back(texts[size_t(order[i])]);
    }
    return renamed;
  }
};

size_t CellKey(int row, int column) {
  return (size_t(uint32_t(row + 1)) << 32) | size_t(uint32_t(column + 1));
}

}  // namespace

TPivot::Cell* TPivot::At(int row, int column) {
  Cell& cell = cells_[CellKey(row, column)];
  if (cell.values.empty()) cell.values.assign(layout_.Data.size(), 0.0);
  return &cell;
}

bool TPivot::Compute(const QAbstractItemModel& source, const TPivotLayout& layout, QString* error) {
  layout_ = layout;
  row_keys_.clear();
  column_keys_.clear();
  row_captions_.clear();
  column_captions_.clear();
  data_captions_.clear();
  cells_.clear();

  auto columns_of = [&](const std::vector<QString>& fields, QStringList* captions, std::vector<int>* out) {
    for (const QString& f : fields) {
      const int c = FieldColumn(source, f);
      if (c < 0) {
        *error = QStringLiteral("Field %1 not found").arg(f);
        return false;
      }
      out->push_back(c);
      *captions << source.headerData(c, Qt::Horizontal).toString();
    }
    return true;
  };
  std::vector<int> row_columns, column_columns, data_columns;
  std::vector<QString> data_fields;
  for (const TGridSummary& d : layout.Data) data_fields.push_back(d.Field);
  if (!columns_of(layout.Rows, &row_captions_, &row_columns) ||
      !columns_of(layout.Columns, &column_captions_, &column_columns) ||
      !columns_of(data_fields, &data_captions_, &data_columns))
    return false;
  std::vector<bool> is_sum;
  for (const TGridSummary& d : layout.Data) is_sum.push_back(d.Kind == QLatin1String("sum"));

  TKeys rows, columns;
  std::unordered_map<size_t, Cell> raw_cells;
  std::vector<double> add(layout.Data.size());
  const int count = source.rowCount();
  for (int r = 0; r < count; ++r) {
    const int ri = rows.Find(source, r, row_columns);
    const int ci = columns.Find(source, r, column_columns);
    for (size_t d = 0; d < data_columns.size(); ++d) {
      const QVariant v = Raw(source, r, data_columns[d]);
      add[d] = 0;
      if (v.isNull()) continue;
      if (!is_sum[d]) {
        add[d] = 1;
        continue;
      }
      bool ok = false;
      const double x = v.toDouble(&ok);
      if (ok) add[d] = x;
    }
    Cell& cell = raw_cells[CellKey(ri, ci)];
    if (cell.values.empty()) cell.values.assign(add.size(), 0.0);
    for (size_t d = 0; d < add.size(); ++d) cell.values[d] += add[d];
  }

  const std::vector<int> row_order = rows.Sort(&row_keys_);
  const std::vector<int> column_order = columns.Sort(&column_keys_);
  for (const auto& [key, cell] : raw_cells) {
    const int ri = row_order[size_t((key >> 32) - 1)];
    const int ci = column_order[size_t((key & 0xFFFFFFFFu) - 1)];
    for (Cell* target : {At(ri, ci), At(ri, -1), At(-1, ci), At(-1, -1)})
      for (size_t d = 0; d < cell.values.size(); ++d) target->values[d] += cell.values[d];
  }
  return true;
}

std::optional<double> TPivot::Value(int row, int column, int data) const {
  const auto it = cells_.find(CellKey(row, column));
  if (it == cells_.end() || data < 0 || size_t(data) >= it->second.values.size()) return std::nullopt;
  return it->second.values[size_t(data)];
}

QString TPivot::Text(int row, int column, int data) const {
  const std::optional<double> v = Value(row, column, data);
  if (!v) return {};
  return QLocale().toString(*v, 'g', 15);
}

TExportTable PivotExportTable(const TPivot& pivot, const QString& title) {
  TExportTable table;
  table.Title = title;
  const int data_count = int(pivot.DataCaptions().size());
  const bool totals = pivot.Layout().GrandTotals;
  const QString total = QString::fromUtf8(kPivotTotal);
  table.Headers = pivot.RowCaptions();
  std::vector<int> columns;
  for (int c = 0; c < int(pivot.ColumnKeys().size()); ++c) columns.push_back(c);
  if (totals) columns.push_back(-1);
  for (int c : columns) {
    const QString key = c < 0 ? total : pivot.ColumnKeys()[size_t(c)].join(QStringLiteral(" / "));
    for (int d = 0; d < data_count; ++d)
      table.Headers << (data_count > 1 ? QStringLiteral("%1 %2").arg(key, pivot.DataCaptions()[d]) : key);
  }
  table.Widths.assign(size_t(table.Headers.size()), 0);

  std::vector<int> rows;
  for (int r = 0; r < int(pivot.RowKeys().size()); ++r) rows.push_back(r);
  if (totals) rows.push_back(-1);
  const qsizetype label_columns = pivot.RowCaptions().size();
  for (int r : rows) {
    TExportRow row;
    if (r < 0) {
      for (qsizetype i = 0; i < label_columns; ++i) row.Cells << (i == 0 ? total : QString());
    } else {
      row.Cells = pivot.RowKeys()[size_t(r)];
    }
    for (int c : columns)
      for (int d = 0; d < data_count; ++d) row.Cells << pivot.Text(r, c, d);
    table.Rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace ui
