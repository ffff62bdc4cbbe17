// What a card view shows without widgets: one card per row of a model, each card a caption
// and value row per shown column (check-box rows for columns answering Qt::CheckStateRole),
// and how many cards fit side by side.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <set>
#include <vector>

namespace ui {

struct TCardRow {
  int Column = 0;
  QString Caption;  // the column's header
  QString Text;     // DisplayRole; empty for a check-box row
  bool CheckBox = false;
  bool Checked = false;
};

struct TCardOptions {
  std::set<int> HiddenColumns;
  // A row with neither text nor check box is left out.
  bool HideEmptyRows = false;
};

// The rows of the card of the model's row, in column order.
std::vector<TCardRow> CardRows(const QAbstractItemModel& model, int row, const TCardOptions& options);

// Cards of card_width with spacing between them that fit side by side in width; at least 1.
int CardColumns(int width, int card_width, int spacing);

// The next visible page after current (forward) or before it, wrapping; current itself when
// no other is visible, -1 when none is.
template <typename Visible>
int NextVisiblePage(int current, int count, bool forward, Visible visible) {
  for (int step = 1; step <= count; ++step) {
    const int i = ((current + (forward ? step : -step)) % count + count) % count;
    if (visible(i)) return i;
  }
  return -1;
}

}  // namespace ui
