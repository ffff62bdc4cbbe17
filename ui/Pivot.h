// TPivot: the pivot grid's aggregation, without widgets. The rows of a flat source model are
// grouped by the layout's row fields and column fields (each a field name: FieldNameRole
// of the header, else its caption, without regard to case); every data field is summed or
// counted per cell, per row and per column, and over everything ("Gesamt").
//
// Keys are the fields' display texts, ordered by their raw values (RawValueRole, else the
// display value; Null first). "sum" adds the numbers of a field (texts that are no number and
// Null add nothing); "count" counts the rows whose value is not Null, as SQL's COUNT(field).
// A layout field the model lacks is an error, and so is a masked column (MaskedColumnRole):
// no pivot shows its values. Hidden fields only stay out of the grid.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/ExportTable.h"
#include "ui/GridLayout.h"

namespace ui {

inline constexpr const char* kPivotTotal = "Gesamt";

class TPivot {
 public:
  // Groups the source's rows; false with `error` naming the field the model lacks.
  bool Compute(const QAbstractItemModel& source, const TPivotLayout& layout, QString* error);

  const TPivotLayout& Layout() const { return layout_; }
  // One key per row / column: the texts of the row (column) fields, in order.
  const std::vector<QStringList>& RowKeys() const { return row_keys_; }
  const std::vector<QStringList>& ColumnKeys() const { return column_keys_; }
  // The captions of the row, column and data fields.
  const QStringList& RowCaptions() const { return row_captions_; }
  const QStringList& ColumnCaptions() const { return column_captions_; }
  const QStringList& DataCaptions() const { return data_captions_; }

  // The value of data field `data` in a cell; row or column -1 is its total ("Gesamt"), both
  // -1 the grand total. Empty when no source row falls into the cell.
  std::optional<double> Value(int row, int column, int data) const;
  // The value as the grid shows it, in the user's locale; empty for an empty cell.
  QString Text(int row, int column, int data) const;

 private:
  struct Cell {
    std::vector<double> values;  // one per data field
  };
  Cell* At(int row, int column);
  TPivotLayout layout_;
  std::vector<QStringList> row_keys_, column_keys_;
  QStringList row_captions_, column_captions_, data_captions_;
  // By (row + 1) << 32 | (column + 1): row or column 0 holds the totals.
  std::unordered_map<size_t, Cell> cells_;
};

// The pivot as a flat table for a print or an export: the row fields' captions, one column
// per column key and data field (key texts joined by " / ", the data field's caption after
// them when there are several) and the totals "Gesamt" when the layout asks for them; a row
// per row key and the totals row "Gesamt".
TExportTable PivotExportTable(const TPivot& pivot, const QString& title);

}  // namespace ui
