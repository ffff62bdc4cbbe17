// TPivotGrid: the pivot grid of the views — a QTableView over the TPivot of a flat source
// model. The column fields' keys stand in header rows above the cells and the row fields' keys
// in header columns at their left, each key spanned over the cells it heads; the totals
// "Gesamt" close the rows and columns when the layout asks for them. The layout is kept in
// GUI\PivotStore (LoadPivotLayout / SavePivotLayout).
#pragma once

#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

#include <string_view>

#include "ui/GridLayout.h"
#include "ui/Pivot.h"

namespace ui {

class TPivotGrid : public QWidget {
 public:
  explicit TPivotGrid(QWidget* parent = nullptr);

  void SetSourceModel(QAbstractItemModel* source);
  QAbstractItemModel* SourceModel() const { return source_; }
  // Takes the layout and computes the pivot again; false with `error` when a field is missing
  // (the grid is then empty).
  bool SetLayout(const TPivotLayout& layout, QString* error = nullptr);
  const TPivotLayout& Layout() const { return layout_; }
  // Computes the pivot again from the source.
  bool Refresh(QString* error = nullptr);

  const TPivot& Pivot() const { return pivot_; }
  QTableView& View() { return *view_; }
  QStandardItemModel& Cells() { return *cells_; }
  // The header rows above and header columns left of the cells.
  int HeaderRows() const { return header_rows_; }
  int HeaderColumns() const { return header_columns_; }

  // A missing or damaged layout keeps the current one.
  bool LoadPivotStore(std::string_view store_name);
  void SavePivotStore(std::string_view store_name) const;

 private:
  void Fill();

  QAbstractItemModel* source_ = nullptr;
  TPivotLayout layout_;
  TPivot pivot_;
  QTableView* view_;
  QStandardItemModel* cells_;
  int header_rows_ = 0, header_columns_ = 0;
};

}  // namespace ui
