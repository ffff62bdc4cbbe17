/*
 * Turns a grid into plain headers, rows and footer for export, leaving out masked columns.
 * GridExportTable optionally loads the remaining rows, then reads either the grid itself or an
 * expanded copy of it. The list of shown columns, fixed first, sets the order of headers, cells
 * and footer alike.
 */
#include "ui/ExportTable.h"

namespace ui {

bool IsMaskedColumn(const QAbstractItemModel& model, int column) {
  return model.headerData(column, Qt::Horizontal, MaskedColumnRole).toBool();
}

namespace {

// The same rows as `grid` with every group expanded, without touching the grid itself.
void CopyExpanded(const TGridModel& grid, TGridModel& copy) {
  copy.SetSourceModel(grid.SourceModel());
  for (const auto& [column, pattern] : grid.FilterTexts()) copy.SetFilterText(column, pattern);
  copy.SetSummaries(grid.Summaries());
  for (int row : grid.PinnedRows()) copy.SetPinned(row, true);
  copy.SetGroupColumn(grid.GroupColumn());
  copy.sort(grid.SortColumn(), grid.SortOrder());
}

}  // namespace

TExportTable GridExportTable(TGridModel& grid, const std::vector<TViewColumn>& columns,
                             const TGridExportOptions& options) {
  // Has to come first: the loops below see only rows already loaded.
  if (options.FetchAll)
    while (grid.canFetchMore({})) grid.fetchMore({});
  TGridModel expanded;
  // Without a group column there is nothing to expand, so the grid is read directly.
  const bool copy = options.Expand && grid.GroupColumn() >= 0;
  if (copy) CopyExpanded(grid, expanded);
  const TGridModel& model = copy ? expanded : grid;

  TExportTable table;
  std::vector<int> shown;
  for (const TViewColumn& c : columns) {
    if (c.Column < 0 || c.Column >= model.columnCount() || IsMaskedColumn(model, c.Column)) continue;
    shown.push_back(c.Column);
    table.Headers << model.headerData(c.Column, Qt::Horizontal).toString();
    table.Widths.push_back(c.Width);
  }

  const bool group_masked = model.GroupColumn() >= 0 && IsMaskedColumn(model, model.GroupColumn());
  std::optional<TExportRow> pending_group;
  for (int r = 0; r < model.rowCount(); ++r) {
    if (model.IsGroupRow(r)) {
      // Grouped by a masked column: the caption without the value.
      const QString caption =
          group_masked ? QStringLiteral("%1 (%2)").arg(model.headerData(model.GroupColumn(), Qt::Horizontal).toString())
                             .arg(model.GroupCount(r))
                       : model.data(model.index(r, 0)).toString();
      TExportRow group{true, {caption}};
      if (options.SourceRows)
        pending_group = std::move(group);
      else
        table.Rows.push_back(std::move(group));
      continue;
    }
    if (options.SourceRows && !options.SourceRows->count(model.SourceRow(r))) continue;
    if (pending_group) {
      table.Rows.push_back(std::move(*pending_group));
      pending_group.reset();
    }
    TExportRow row;
    for (int c : shown) {
      const QModelIndex index = model.index(r, c);
      row.Cells << (options.CellText ? options.CellText(index) : model.data(index).toString());
    }
    table.Rows.push_back(std::move(row));
  }

  bool any_summary = false;
  for (int c : shown) {
    QStringList texts;
    for (const TGridSummary& s : model.Summaries())
      if (model.ColumnOfField(s.Field) == c) texts << model.SummaryText(s);
    texts.removeAll(QString());
    any_summary = any_summary || !texts.isEmpty();
    // One cell per shown column, even an empty one, keeps the footer aligned with the headers.
    table.Footer << texts.join(QLatin1Char(' '));
  }
  // An empty Footer tells the caller that no column has a summary.
  if (!any_summary) table.Footer.clear();
  return table;
}

}  // namespace ui
