// TPivotChart: a chart of a pivot grid's first data field (QtCharts). A pie shows one series —
// a column key of the pivot, or its totals "Gesamt" — as a slice per row key; the series is
// chosen in the box `SeriesBox`. Bars show every column key as a bar set over the row keys.
#pragma once

#include <QComboBox>
#include <QWidget>

#include "ui/Pivot.h"

class QChartView;

namespace ui {

enum class TChartKind { Pie, Bar };

class TPivotChart : public QWidget {
 public:
  explicit TPivotChart(QWidget* parent = nullptr);

  // Shows the pivot (read now; call again after the pivot changed).
  void SetPivot(const TPivot& pivot);
  void SetKind(TChartKind kind);
  TChartKind Kind() const { return kind_; }
  // The pie's series: a column key's index, or -1 for the totals.
  void SetSeries(int column);
  int Series() const;
  QComboBox& SeriesBox() { return *series_; }
  QChartView& ChartView() { return *view_; }

  // What the chart holds: the pie's slices or the bar sets' values, as label and value.
  std::vector<std::pair<QString, double>> Slices() const;

 private:
  void Build();
  TChartKind kind_ = TChartKind::Pie;
  std::vector<QString> row_labels_, column_labels_;
  // values_[column + 1][row]: column -1 holds the totals
  std::vector<std::vector<double>> values_;
  QComboBox* series_;
  QChartView* view_;
};

}  // namespace ui
