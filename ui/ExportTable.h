// TExportTable: what a grid or pivot grid shows, taken once for a print or an export — the
// visible columns in view order with their captions, the rows as display texts (group rows
// as one caption), and the footer's summaries. Writers (ExportWriters.h) and the print's page
// source (GridPrint.h) read only this, never the view.
//
// A column whose header answers true for MaskedColumnRole holds a secret the grid shows
// masked; it is left out of every table, so no print or export carries it.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "ui/GridModel.h"

namespace ui {

inline constexpr int MaskedColumnRole = Qt::UserRole + 20;

struct TExportRow {
  bool Group = false;  // a group row: Cells holds its one caption
  QStringList Cells;
};

struct TExportTable {
  QString Title;
  QStringList Headers;
  std::vector<int> Widths;  // each column's width in the view (pixels), 0 when unknown
  std::vector<TExportRow> Rows;
  QStringList Footer;  // one text per column; empty without summaries
};

// A column of the view: its logical index and width, in view order.
struct TViewColumn {
  int Column = 0;
  int Width = 0;
};

struct TGridExportOptions {
  // Every group expanded; otherwise folded groups show their group row only.
  bool Expand = true;
  // Only these source rows (with the group rows over them); nothing set: every row.
  std::optional<std::set<int>> SourceRows;
  // Reads the rows the source has not fetched yet first.
  bool FetchAll = true;
  // A cell's display text (a column kind's own text); unset: the model's DisplayRole.
  std::function<QString(const QModelIndex&)> CellText;
};

// True when the header of the model's column is marked masked.
bool IsMaskedColumn(const QAbstractItemModel& model, int column);

// The grid's rows as shown by `grid` (filter, sort, grouping with captions, summaries),
// over `columns` less the masked ones.
TExportTable GridExportTable(TGridModel& grid, const std::vector<TViewColumn>& columns,
                             const TGridExportOptions& options);

}  // namespace ui
