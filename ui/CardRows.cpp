#include "ui/CardRows.h"

#include <algorithm>

namespace ui {

std::vector<TCardRow> CardRows(const QAbstractItemModel& model, int row, const TCardOptions& options) {
  std::vector<TCardRow> rows;
  if (row < 0 || row >= model.rowCount()) return rows;
  for (int c = 0; c < model.columnCount(); ++c) {
    if (options.HiddenColumns.count(c)) continue;
    const QModelIndex index = model.index(row, c);
    TCardRow r;
    r.Column = c;
    r.Caption = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const QVariant check = model.data(index, Qt::CheckStateRole);
    if (check.isValid()) {
      r.CheckBox = true;
      r.Checked = check.value<Qt::CheckState>() == Qt::Checked;
    } else {
      r.Text = model.data(index, Qt::DisplayRole).toString();
      if (options.HideEmptyRows && r.Text.isEmpty()) continue;
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

int CardColumns(int width, int card_width, int spacing) {
  if (card_width <= 0) return 1;
  return std::max(1, (width + spacing) / (card_width + spacing));
}

}  // namespace ui
